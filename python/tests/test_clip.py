# SPDX-License-Identifier: BSD-2-Clause
"""Clips: .mov files muxed by qtmux (vintrel-make-clip), the same remuxed
to .mkv and to a .mov with its index first, frame files; frames by number
equal the library's decode of the frame files they were made from, and
damaged, cut and foreign files give what they can with warnings, or one
error."""
import threading
import warnings
from fractions import Fraction

import numpy as np
import pytest

import vintrel
from conftest import DATA, frame_bytes, gst_launch

HQ = DATA / "fixtures" / "422hq_176x112.prores"
A16 = DATA / "fixtures" / "4444a16_162x94.prores"
XQ = DATA / "fixtures" / "4444xqa8_144x80.prores"
PROXY = DATA / "fixtures" / "422proxy_150x90.prores"

# A clip's samples, and the bytes each sample is.
SAMPLES = [HQ, f"{HQ}@9000", "junk:300", HQ]


def sample_bytes(sample):
    s = str(sample)
    if s.startswith("junk:"):
        return None
    path, _, cut = s.partition("@")
    data = open(path, "rb").read()
    return data[:int(cut)] if cut else data


@pytest.fixture(scope="module")
def mov(make_clip):
    return make_clip("hq.mov", SAMPLES, "--fps", "30000/1001")


@pytest.fixture(scope="module")
def mkv(mov):
    path = mov.with_suffix(".mkv")
    gst_launch(f"filesrc location={mov} ! qtdemux ! matroskamux ! filesink location={path}")
    return path


@pytest.fixture(scope="module")
def index_first(make_clip):
    """A 20-frame .mov with its index at the start (qtmux faststart)."""
    plain = make_clip("xq.mov", [XQ], "--repeat", "20")
    path = plain.with_name("xq-faststart.mov")
    gst_launch(f"filesrc location={plain} ! qtdemux ! qtmux faststart=true ! "
               f"filesink location={path}")
    return path


def test_a_mov_clip_frame_by_frame(lib, mov):
    clip = vintrel.open(mov)
    assert (len(clip), clip.width, clip.height, clip.container) == (4, 176, 112, "quicktime")
    assert clip.frame_rate == Fraction(30000, 1001)
    assert clip.duration == 4 / Fraction(30000, 1001)
    assert list(clip.timestamps) == [k * 1001 * 10**9 // 30000 for k in range(4)]
    assert clip.info == vintrel.probe(HQ.read_bytes())
    for k, sample in enumerate(SAMPLES):
        assert clip.bits(k) == (sample_bytes(sample) or clip.bits(k)), k
    assert len(clip.bits(2)) == 300
    assert clip.bits(-1) == clip.bits(3)
    _, want, _ = lib.decode(HQ.read_bytes(), "v216")
    assert np.array_equal(clip[0], want) and np.array_equal(clip[-1], want)
    _, want_half, _ = lib.decode(HQ.read_bytes(), "UYVY", "half")
    assert np.array_equal(clip.frame(3, format="UYVY", size="half"), want_half)
    with pytest.raises(IndexError):
        clip[4]


def test_damaged_samples_give_errors_or_partial_frames(mov):
    clip = vintrel.open(mov)
    with pytest.raises(vintrel.NotAFrame) as e:
        clip[2]
    assert e.value.status == 11
    with pytest.raises(vintrel.NotAFrame) as e:
        clip[1]
    assert e.value.status == 14
    with pytest.warns(vintrel.PartialFrameWarning):
        assert clip.frame(1, accept_truncated=True).shape == (112, 176, 2)


def test_slices_and_iteration_stack_the_frames(lib, make_clip):
    clip = vintrel.open(make_clip("a16.mov", [A16] * 6))
    _, want, _ = lib.decode(A16.read_bytes(), "AYUV64")
    stack = clip[1:6:2]
    assert stack.shape == (3,) + want.shape and all(np.array_equal(f, want) for f in stack)
    planes = clip.frames([5, 0], format="ARGB", size="quarter")
    _, quarter, _ = lib.decode(A16.read_bytes(), "ARGB", "quarter")
    assert planes.shape == (2,) + quarter.shape and np.array_equal(planes[1], quarter)
    assert sum(1 for _ in clip) == 6 and all(np.array_equal(f, want) for f in clip)


def test_a_mkv_clip_gives_the_mov_s_frames(mov, mkv):
    a, b = vintrel.open(mov), vintrel.open(mkv)
    assert (len(b), b.container, b.frame_rate) == (4, "matroska", Fraction(30000, 1001))
    # The whole frames are the same bytes (matroska stores a frame without
    # its first eight bytes; the index puts them back with the right length),
    # and decode whole.
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        for k in (0, 3):
            assert b.bits(k) == a.bits(k)
            assert np.array_equal(b[k], a[k])


def test_a_clip_cut_short_gives_the_frames_before_the_cut(index_first, tmp_path):
    whole = index_first.read_bytes()
    full = vintrel.open(index_first)
    assert len(full) == 20
    cut = tmp_path / "cut.mov"
    end = int(full._index.offsets[12]) + 100  # inside frame 12
    cut.write_bytes(whole[:end])
    with pytest.warns(vintrel.ClipWarning, match="12 of the 20 frames"):
        clip = vintrel.open(cut)
    assert len(clip) == 12
    assert all(clip.bits(k) == full.bits(k) for k in range(12))


def test_files_that_are_not_prores_clips_raise_clip_error(make_clip, tmp_path):
    plain = make_clip("cut-index.mov", [XQ] * 3)
    no_index = tmp_path / "no-index.mov"
    no_index.write_bytes(plain.read_bytes()[:-200])  # qtmux writes its index last
    jpeg = tmp_path / "jpeg.mov"
    gst_launch(f"videotestsrc num-buffers=3 ! video/x-raw,width=64,height=48 ! jpegenc ! "
               f"qtmux ! filesink location={jpeg}")
    text = tmp_path / "notes.txt"
    text.write_text("a text file, not a clip\n" * 20)
    cases = [(tmp_path / "missing.mov", "No such file"), (tmp_path, "not a file"),
             (jpeg, "no ProRes track"), (no_index, ""), (text, "")]
    for path, words in cases:
        with pytest.raises(vintrel.ClipError, match=words) as e:
            vintrel.open(path)
        assert str(path) in str(e.value) and "\n" not in str(e.value)


def test_a_frame_file_is_a_clip_of_its_frames(lib, tmp_path):
    frames = [frame_bytes("422hq_176x112"), frame_bytes("422proxy_150x90"),
              frame_bytes("422hq_176x112")]
    path = tmp_path / "frames.prores"
    path.write_bytes(b"".join(frames) + frames[0][:5000])
    with pytest.warns(vintrel.ClipWarning, match="cut short"):
        clip = vintrel.open(path)
    assert (len(clip), clip.container, clip.width) == (4, "frames", 176)
    assert [clip.bits(k) for k in range(4)] == frames + [frames[0][:5000]]
    _, want, _ = lib.decode(frames[1], "v216", "eighth")
    assert np.array_equal(clip.frame(1, size="eighth"), want)
    single = vintrel.open(PROXY)
    assert len(single) == 1 and single.bits(0) == PROXY.read_bytes()
    junk_after = tmp_path / "junk-after.prores"
    junk_after.write_bytes(frames[1] + b"\0" * 64)
    with pytest.warns(vintrel.ClipWarning, match="not a frame"):
        assert len(vintrel.open(junk_after)) == 1


def test_frames_are_read_by_offset_without_gstreamer(mov, monkeypatch):
    vintrel.open(mov)  # indexed once

    def no_gstreamer():
        raise AssertionError("GStreamer used after the index was made")

    monkeypatch.setattr(vintrel._index, "_gst", no_gstreamer)
    clip = vintrel.open(mov)  # the same file: its index is kept
    order = [3, 0, 3, 1, 0, 2, 3]
    assert [clip.bits(k) for k in order] == [clip.bits(k) for k in order[::-1]][::-1]
    assert np.array_equal(clip[3], clip[0])


def test_one_clip_read_from_many_threads(lib, make_clip):
    clip = vintrel.open(make_clip("threads.mov", [A16] * 16))
    _, want, _ = lib.decode(A16.read_bytes(), "ARGB64")
    results = []

    def work(start):
        results.append(all(np.array_equal(clip.frame(k, "ARGB64"), want)
                           for k in range(start, len(clip), 4)))

    threads = [threading.Thread(target=work, args=(i,)) for i in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == [True] * 4


def test_samples_found_by_their_bytes_sit_where_the_demuxer_read_them(make_clip, monkeypatch):
    # Identical frames one after another: each found after the one before.
    path = make_clip("search.mov", [XQ, PROXY, XQ, XQ, "junk:64", XQ])
    by_buffer = vintrel._index._build(str(path), 10)
    monkeypatch.setattr(vintrel._index, "_address", lambda memory: None)
    by_search = vintrel._index._build(str(path), 10)
    assert list(by_search.offsets) == list(by_buffer.offsets)
    assert list(by_search.sizes) == list(by_buffer.sizes) and len(by_buffer) == 6
