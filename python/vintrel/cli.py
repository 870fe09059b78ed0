# SPDX-License-Identifier: BSD-2-Clause
"""The vintrel command:

    vintrel export CLIP OUTDIR [--frames A:B[:STEP]] [--size half] [--format png16|png8|tiff16]
                   [--alpha] [--jobs N]
    vintrel info CLIP [--json]

export writes the frames as a numbered image sequence (CLIPNAME_000123.png,
numbered by frame), decoding them in parallel; info describes the clip and
its first frame. Errors are one line on stderr and a non-zero exit status: 1
for a clip that cannot be read or frames that could not be written (the
others are written, a warning for each that was not), 2 for a wrong command
line. A frame of which some slices did not decode, or one cut short, is
written (the missing slices black) with a warning.
"""
import argparse
import concurrent.futures
import json
import os
import sys
import threading
import warnings

PROG = "vintrel"
EXTENSIONS = {"png16": "png", "png8": "png", "tiff16": "tif"}


def _say(kind, text):
    print(f"{PROG}: {kind}: {text}", file=sys.stderr)


def _frames(spec, n):
    """The frame numbers of A:B[:STEP] (Python's slice rules: B excluded,
    negative numbers from the end) or of one number A."""
    parts = spec.split(":")
    if len(parts) > 3 or not all(p.strip().lstrip("-").isdigit() or p.strip() == ""
                                 for p in parts):
        raise ValueError(f"--frames {spec}: expected A:B[:STEP] or A")
    values = [int(p) if p.strip() else None for p in parts]
    if len(values) == 1:
        k = values[0]
        if k is None or not -n <= k < n:
            raise ValueError(f"--frames {spec}: the clip has frames 0 to {n - 1}")
        return [k % n]
    if len(values) == 3 and values[2] is not None and values[2] <= 0:
        raise ValueError(f"--frames {spec}: STEP must be positive")
    return list(range(*slice(*values).indices(n)))


def _write_png(path, image):
    import numpy as np
    import png
    h, w, c = image.shape
    bitdepth = 16 if image.dtype == np.uint16 else 8
    data = image.astype(">u2") if bitdepth == 16 else image
    rows = np.ascontiguousarray(data).view(np.uint8).reshape(h, -1)
    writer = png.Writer(w, h, greyscale=False, alpha=c == 4, bitdepth=bitdepth)
    with open(path, "wb") as f:
        writer.write_packed(f, rows)


def _write_tiff(path, image):
    import tifffile
    extra = {"extrasamples": ["unassalpha"]} if image.shape[2] == 4 else {}
    tifffile.imwrite(path, image, photometric="rgb", **extra)


def rgb(decoder, data, size="full", bits=16, alpha=False, notes=None):
    """The frame at the start of data as the library's full-range R'G'B'
    (RGBA64_LE, or RGBA at 8 bits, of every frame): (H, W, 3), or (H, W, 4)
    with alpha (opaque for frames without alpha). A frame cut short or with
    failed slices decodes with those slices black, noted in `notes` (a
    list: safe in threads, which warnings filters are not; without one, a
    PartialFrameWarning)."""
    import vintrel
    fmt = "RGBA" if bits == 8 else "RGBA64_LE"
    try:
        image = decoder.decode(data, fmt, size, accept_truncated=True, strict=notes is not None)
    except vintrel.PartialFrameError as e:
        notes.append(f"partial frame: {e.detail}")
        image = e.frame
    return image if alpha else image[..., :3]


class _Exporter:
    def __init__(self, clip, outdir, size, fmt, alpha):
        self.clip, self.outdir, self.size, self.fmt, self.alpha = clip, outdir, size, fmt, alpha
        self.stem = os.path.splitext(os.path.basename(clip.path))[0]
        self.local = threading.local()
        self.width = len(str(max(len(clip) - 1, 0)))

    def _decoder(self):
        # One decoder per worker thread, one thread per frame: the frames,
        # not the slices of one frame, are what runs in parallel.
        d = getattr(self.local, "decoder", None)
        if d is None:
            import vintrel
            d = self.local.decoder = vintrel.Decoder(threads=1)
        return d

    def name(self, k):
        return os.path.join(self.outdir, f"{self.stem}_{k:0{max(self.width, 6)}d}."
                                         f"{EXTENSIONS[self.fmt]}")

    def export(self, k):
        """Writes frame k; returns the warnings it gave (texts)."""
        data = self.clip.bits(k)
        notes = []
        image = rgb(self._decoder(), data, self.size, 8 if self.fmt == "png8" else 16,
                    self.alpha, notes)
        path = self.name(k)
        part = path + ".part"
        (_write_tiff if self.fmt == "tiff16" else _write_png)(part, image)
        os.replace(part, path)
        return notes


def _export(args):
    import vintrel
    clip = vintrel.open(args.clip)
    if len(clip) == 0:
        raise vintrel.ClipError(f"{args.clip}: no frames")
    frames = _frames(args.frames, len(clip)) if args.frames else list(range(len(clip)))
    os.makedirs(args.outdir, exist_ok=True)
    exporter = _Exporter(clip, args.outdir, args.size, args.format, args.alpha)
    jobs = args.jobs or os.cpu_count() or 1
    bar = None
    if sys.stdout.isatty():
        from tqdm import tqdm
        bar = tqdm(total=len(frames), unit="frame", file=sys.stdout, desc=exporter.stem)
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        pending = {}
        queue = iter(frames)
        # A bounded number of frames in flight keeps memory flat.
        for k in queue:
            pending[pool.submit(exporter.export, k)] = k
            if len(pending) >= 2 * jobs:
                break
        while pending:
            done, _ = concurrent.futures.wait(pending, return_when="FIRST_COMPLETED")
            for future in done:
                k = pending.pop(future)
                try:
                    for text in future.result():
                        _say("warning", f"frame {k}: {text}")
                except (vintrel.Error, OSError, ValueError) as e:
                    failed += 1
                    _say("warning", f"frame {k} not written: {e}")
                if bar is not None:
                    bar.update(1)
                nxt = next(queue, None)
                if nxt is not None:
                    pending[pool.submit(exporter.export, nxt)] = nxt
    if bar is not None:
        bar.close()
    written = len(frames) - failed
    print(f"{args.outdir}: {written} of {len(frames)} frames written as {args.format} "
          f"({exporter.name(frames[0]) if written else 'none'}{' ...' if written > 1 else ''})")
    if failed:
        _say("error", f"{failed} of {len(frames)} frames could not be decoded")
        return 1
    return 0


def _describe(clip):
    info = clip.info
    rate = clip.frame_rate
    d = {"path": clip.path, "container": clip.container, "frames": len(clip),
         "width": clip.width, "height": clip.height,
         "frame_rate": None if rate is None else str(rate),
         "duration": None if clip.duration is None else float(clip.duration),
         "frame0": None if info is None else info.as_dict()}
    return d


def _info(args):
    import vintrel
    clip = vintrel.open(args.clip)
    d = _describe(clip)
    if args.json:
        json.dump(d, sys.stdout, indent=2)
        print()
        return 0
    rate = "unknown" if d["frame_rate"] is None else f"{d['frame_rate']} fps"
    duration = "" if d["duration"] is None else f", {d['duration']:.3f} s"
    print(f"{clip.path}: {clip.container}, {len(clip)} frames, {clip.width}x{clip.height}, "
          f"{rate}{duration}")
    info = clip.info
    if info is None:
        print("  no frame of the clip is a ProRes frame")
        return 1
    print(f"  frame 0: {info.summary()}")
    print(f"  colour: primaries {info.primaries}, transfer {info.transfer}, matrix {info.matrix}")
    print(f"  aspect ratio {info.aspect_ratio}, bitstream version {info.bitstream_version}, "
          f"{info.frame_bytes} bytes")
    return 0


def _parser():
    p = argparse.ArgumentParser(prog=PROG, description="ProRes clips as images and numbers.")
    sub = p.add_subparsers(dest="command", required=True)
    e = sub.add_parser("export", help="write a clip's frames as numbered images")
    e.add_argument("clip")
    e.add_argument("outdir")
    e.add_argument("--frames", metavar="A:B[:STEP]",
                   help="frames A to B (B not included), every STEP-th; or one frame A")
    e.add_argument("--size", choices=["full", "half", "quarter", "eighth"], default="full")
    e.add_argument("--format", choices=sorted(EXTENSIONS), default="png16")
    e.add_argument("--alpha", action="store_true",
                   help="RGBA: the frame's alpha (opaque for frames without alpha)")
    e.add_argument("--jobs", type=int, default=0, help="frames decoded at once (default: cores)")
    e.set_defaults(run=_export)
    i = sub.add_parser("info", help="describe a clip and its first frame")
    i.add_argument("clip")
    i.add_argument("--json", action="store_true")
    i.set_defaults(run=_info)
    return p


def main(argv=None):
    args = _parser().parse_args(argv)
    try:
        import vintrel
    except ImportError as e:
        _say("error", f"the vintrel package does not load: {e}")
        return 1
    def show(message, category, filename, lineno, file=None, line=None):
        _say("warning", str(message))

    warnings.showwarning = show
    warnings.simplefilter("always", vintrel.ClipWarning)
    try:
        return args.run(args)
    except (vintrel.Error, OSError, ValueError, ImportError) as e:
        _say("error", str(e))
        return 1
    except KeyboardInterrupt:
        return 130
