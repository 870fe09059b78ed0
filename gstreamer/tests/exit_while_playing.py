# SPDX-License-Identifier: BSD-2-Clause
"""An application that leaves its pipeline playing and exits.

    exit_while_playing.py CLIP [THREADS [FRAMES_IN_FLIGHT]]

Plays filesrc ! qtdemux ! vintreldec ! fakesink (sync=false, so that the
decoder's streaming thread decodes frame after frame), waits until the first
frame is through, and exits without stopping the pipeline: the interpreter's
teardown and exit() run while the element decodes. The process must end with
status 0. THREADS is the element's `max-threads` property (default 0, the
scheduler's default), FRAMES_IN_FLIGHT its `frames-in-flight` (default 0,
the element's choice). Needs GST_PLUGIN_PATH to find the plugin.
"""
import sys

import gi

gi.require_version("Gst", "1.0")
from gi.repository import Gst  # noqa: E402


# Module-level, as an application's pipeline object often is.
pipeline = None


def main():
    global pipeline
    if len(sys.argv) not in (2, 3, 4):
        sys.stderr.write(__doc__)
        return 2
    threads = int(sys.argv[2]) if len(sys.argv) >= 3 else 0
    in_flight = int(sys.argv[3]) if len(sys.argv) == 4 else 0
    Gst.init(None)
    pipeline = Gst.Pipeline.new("exit")
    src = Gst.ElementFactory.make("filesrc")
    demux = Gst.ElementFactory.make("qtdemux")
    dec = Gst.ElementFactory.make("vintreldec")
    sink = Gst.ElementFactory.make("fakesink")
    if not all((src, demux, dec, sink)):
        sys.stderr.write("an element is missing (is GST_PLUGIN_PATH set?)\n")
        return 2
    src.set_property("location", sys.argv[1])
    dec.set_property("max-threads", threads)
    dec.set_property("frames-in-flight", in_flight)
    sink.set_property("sync", False)
    for e in (src, demux, dec, sink):
        pipeline.add(e)
    src.link(demux)
    dec.link(sink)
    demux.connect("pad-added", lambda _demux, pad: pad.link(dec.get_static_pad("sink")))

    pipeline.set_state(Gst.State.PLAYING)
    # Prerolled: the first frame has reached the sink, and the decoder goes on.
    ret, state, _ = pipeline.get_state(10 * Gst.SECOND)
    if ret == Gst.StateChangeReturn.FAILURE:
        sys.stderr.write("the pipeline did not start\n")
        return 2
    # Left playing on purpose.
    return 0


if __name__ == "__main__":
    sys.exit(main())
