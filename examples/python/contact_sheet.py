#!/usr/bin/python3
# SPDX-License-Identifier: BSD-2-Clause
"""A contact sheet of many ProRes clips, decoded on a Dask cluster.

    contact_sheet.py CLIP... [--every N] [--out sheet.png] [--columns C]
                     [--scheduler ADDRESS | --workers W [--threads T] | --no-cluster]

Every Nth frame of each clip is decoded at eighth size on the workers
(vintrel.dask.frames: only paths and offsets travel; the workers read the
files themselves) as the library's 8-bit R'G'B' (RGBx, of 4:2:2 and 4:4:4
frames alike), and the tiles come back to be laid out, one band of rows per
clip, in one PNG. For each clip it prints the mean luma of each frame taken
(from the frame's Y'CbCr, decoded beside the tiles, in 8-bit code values:
16 is video black, 235 white) and their range. By default it starts a
LocalCluster of two worker processes; --scheduler uses a running one (the
clips must be at the same paths on its workers), --no-cluster computes in
this process on one thread.
"""
import argparse
import math
import sys
import time

import dask
import numpy as np

import vintrel
import vintrel.dask


def sheet_of(bands, columns, margin=2):
    """One image of each clip's tiles, `columns` to a row, a band per clip."""
    cell_h = max(t.shape[1] for t in bands) + margin
    cell_w = max(t.shape[2] for t in bands) + margin
    rows = sum(math.ceil(len(t) / columns) for t in bands)
    sheet = np.full((rows * cell_h + margin, columns * cell_w + margin, 3), 24, np.uint8)
    row = 0
    for tiles in bands:
        for i, tile in enumerate(tiles):
            top = (row + i // columns) * cell_h + margin
            left = (i % columns) * cell_w + margin
            sheet[top:top + tile.shape[0], left:left + tile.shape[1]] = tile
        row += math.ceil(len(tiles) / columns)
    return sheet


def write_png(path, image):
    import png
    h, w, _ = image.shape
    with open(path, "wb") as f:
        png.Writer(w, h, greyscale=False, bitdepth=8).write_packed(f, image.reshape(h, -1))


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("clips", nargs="+")
    p.add_argument("--every", type=int, default=10, help="take every Nth frame (default 10)")
    p.add_argument("--out", default="contact_sheet.png")
    p.add_argument("--columns", type=int, default=10)
    p.add_argument("--chunk", type=int, default=8, help="frames per task")
    p.add_argument("--scheduler", help="address of a running Dask scheduler")
    p.add_argument("--workers", type=int, default=2, help="LocalCluster worker processes")
    p.add_argument("--threads", type=int, default=1, help="threads per worker")
    p.add_argument("--no-cluster", action="store_true", help="compute here, on one thread")
    args = p.parse_args(argv)

    started = time.perf_counter()
    client = cluster = None
    if args.scheduler:
        from distributed import Client
        client = Client(args.scheduler)
    elif not args.no_cluster:
        from distributed import Client, LocalCluster
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=args.threads,
                               dashboard_address=None)
        client = Client(cluster)
    ready = time.perf_counter()

    try:
        plans = []
        for path in args.clips:
            clip = vintrel.open(path)
            taken = dict(size="eighth", step=args.every, chunk=args.chunk, on_error="black")
            tiles = vintrel.dask.frames([path], format="RGBx", **taken)[..., :3]
            ycbcr = vintrel.dask.frames([path], **taken)  # v216 or AYUV64: Y' is [..., 1]
            luma = ycbcr[..., 1].mean(axis=(1, 2)) / 256.0
            plans.append((clip, tiles, luma))
            clip.close()
        indexed = time.perf_counter()
        computed = dask.compute(*[(t, m) for _, t, m in plans],
                                scheduler="synchronous" if args.no_cluster else None)
        done = time.perf_counter()

        for (clip, _, _), (tiles, luma) in zip(plans, computed):
            taken = range(0, len(clip), args.every)
            print(f"{clip.path}: {len(tiles)} of {len(clip)} frames, {clip.width}x{clip.height} "
                  f"({tiles.shape[2]}x{tiles.shape[1]} tiles); mean luma min {luma.min():.1f} "
                  f"mean {luma.mean():.1f} max {luma.max():.1f}")
            print("  " + " ".join(f"{k}:{v:.1f}" for k, v in zip(taken, luma)))
        write_png(args.out, sheet_of([t for t, _ in computed], args.columns))
        where = (args.scheduler or ("one thread" if args.no_cluster else
                                    f"LocalCluster of {args.workers} workers"))
        print(f"{args.out}: {sum(len(t) for t, _ in computed)} tiles; clips indexed in "
              f"{indexed - ready:.2f} s, frames decoded in {done - indexed:.2f} s on {where} "
              f"({ready - started:.2f} s to start it)")
    finally:
        if client is not None:
            client.close()
        if cluster is not None:
            cluster.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
