# SPDX-License-Identifier: BSD-2-Clause
"""vintrel.dask.frames on a two-worker LocalCluster: the array equals the
frames decoded directly, its tasks carry paths and offsets only, and bad
frames fail the computation or turn black as asked."""
import numpy as np
import pytest

import vintrel
import vintrel.dask
from conftest import DATA

XQ = DATA / "fixtures" / "4444xqa8_144x80.prores"
HQ = DATA / "fixtures" / "422hq_176x112.prores"


@pytest.fixture(scope="module")
def client():
    distributed = pytest.importorskip("distributed")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=2, processes=False,
                                  dashboard_address=None) as cluster:
        with distributed.Client(cluster) as c:
            yield c


@pytest.fixture(scope="module")
def clips(make_clip):
    return [make_clip("xq-a.mov", [XQ] * 11), make_clip("xq-b.mov", [XQ] * 5)]


def test_frames_of_many_clips_equal_direct_decodes(client, clips):
    a = vintrel.dask.frames(clips, size="half", step=3, chunk=2)
    want = np.stack([vintrel.open(p).frame(k, size="half")
                     for p in clips for k in range(0, len(vintrel.open(p)), 3)])
    # Per clip: frames 0, 3, 6, 9 and 0, 3, in chunks of at most two.
    assert a.shape == want.shape == (6, 40, 72, 4) and a.dtype == np.uint16
    assert a.chunks[0] == (2, 2, 2)
    got = client.compute(a).result()
    assert np.array_equal(got, want)
    luma = a[..., 1].mean(axis=(1, 2)).compute()
    assert np.allclose(luma, want[..., 1].mean(axis=(1, 2)))

    rgb = vintrel.dask.frames(clips[1], format="ARGB", size="eighth", chunk=16)
    assert rgb.chunks[0] == (5,)
    assert np.array_equal(rgb.compute(), vintrel.open(clips[1]).frames(range(5), "ARGB", "eighth"))


def test_tasks_carry_paths_and_offsets_not_bytes(clips):
    a = vintrel.dask.frames(clips, chunk=4)

    def leaves(x):
        if isinstance(x, (list, tuple)):
            for y in x:
                yield from leaves(y)
        elif isinstance(x, dict):
            for y in x.values():
                yield from leaves(y)
        else:
            yield x

    for task in dict(a.__dask_graph__()).values():
        for leaf in leaves(task):
            assert not isinstance(leaf, np.ndarray)
            assert not isinstance(leaf, (bytes, bytearray)) or len(leaf) <= 8


def test_frames_of_other_shapes_and_bad_frames(client, make_clip):
    xq = make_clip("xq-one.mov", [XQ])
    hq = make_clip("hq-one.mov", [HQ])
    with pytest.raises(ValueError, match="shape"):
        vintrel.dask.frames([xq, hq])
    damaged = make_clip("damaged.mov", [XQ, "junk:500", XQ])
    with pytest.raises(vintrel.NotAFrame):
        client.compute(vintrel.dask.frames(damaged, chunk=1)).result()
    got = client.compute(vintrel.dask.frames(damaged, on_error="black")).result()
    assert (got[1] == vintrel.FORMATS["AYUV64"]["black"][0]).all()
    assert np.array_equal(got[0], vintrel.decode(XQ.read_bytes()))


def test_frames_in_the_library_s_rgb_and_v210(client, make_clip):
    hq = make_clip("hq-damaged.mov", [HQ, "junk:300", HQ])
    data = HQ.read_bytes()
    for fmt, video_range in [("RGBA64_LE", False), ("RGBA", True), ("v210", False)]:
        a = vintrel.dask.frames(hq, format=fmt, size="half", video_range=video_range,
                                on_error="black")
        want = vintrel.decode(data, fmt, "half", video_range=video_range)
        assert a.shape == (3,) + want.shape and a.dtype == want.dtype, fmt
        got = client.compute(a).result()
        assert np.array_equal(got[0], want) and np.array_equal(got[2], want), fmt
        # The frame that is not one: black as the library fills a failed slice.
        black = vintrel._vintrel.blank(data, fmt, "half", video_range)
        assert np.array_equal(got[1], black), fmt
    with pytest.raises(ValueError, match="planar"):
        vintrel.dask.frames(hq, format="I422_10LE")
