#!/usr/bin/python3
"""An application that exits while its pipeline plays, run again and again.

    exit_while_playing.py CLIP [RUNS]

Runs RUNS (default 20) child processes, each of which plays
filesrc ! qtdemux ! vintreldec ! fakesink sync=true with PyGObject (the
decoder on all cores through the process's scheduler in even runs, on an
arena of 4 threads of its own in odd ones) and
returns from its main function while the decoder is busy (after its first
frames, without setting the pipeline to NULL), the way an application that
is closed mid-playback ends. Each child must exit with status 0: a decoder
thread still running when the process tears down must not bring it down.
"""
import subprocess
import sys


def child(clip, threads):
    import gi

    gi.require_version("Gst", "1.0")
    from gi.repository import Gst

    Gst.init(None)
    pipeline = Gst.parse_launch(
        "filesrc location=%s ! qtdemux ! vintreldec max-threads=%s ! fakesink name=sink sync=true"
        % (clip, threads)
    )
    frames = []
    sink = pipeline.get_by_name("sink")
    sink.get_static_pad("sink").add_probe(
        Gst.PadProbeType.BUFFER, lambda pad, info: frames.append(1) or Gst.PadProbeReturn.OK
    )
    pipeline.set_state(Gst.State.PLAYING)
    bus = pipeline.get_bus()
    deadline = 10 * Gst.SECOND
    while len(frames) < 3 and deadline > 0:
        msg = bus.timed_pop_filtered(20 * Gst.MSECOND, Gst.MessageType.ERROR | Gst.MessageType.EOS)
        deadline -= 20 * Gst.MSECOND
        if msg:
            print("child: %s before exiting" % msg.type, file=sys.stderr)
            return 3
    if len(frames) < 3:
        print("child: no frames", file=sys.stderr)
        return 4
    return 0  # the pipeline still PLAYING


def main():
    if len(sys.argv) >= 4 and sys.argv[1] == "--child":
        sys.exit(child(sys.argv[2], sys.argv[3]))
    clip = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    failed = 0
    for i in range(runs):
        p = subprocess.run(
            [sys.executable, __file__, "--child", clip, "4" if i % 2 else "0"],
            capture_output=True,
            text=True,
            timeout=60,
        )
        if p.returncode != 0:
            failed += 1
            print("run %d: exit status %d\n%s" % (i, p.returncode, p.stderr[-2000:]), file=sys.stderr)
    print("%d passed, %d failed" % (runs - failed, failed))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
