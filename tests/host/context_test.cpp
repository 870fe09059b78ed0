// SPDX-License-Identifier: BSD-2-Clause
// Decoder contexts: decodes through a context equal the stateless calls' on
// every fixture, thread count, path and size, also when one context decodes
// other frames in between (its scratch is reused); cut frames; the fill and
// whole-last-pair flags; the versioned structs; many contexts at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "support/fixtures.h"
#include "vintrel/decoder.hpp"
#include "vintrel/vintrel_c.h"

using vintrel_test::Fixture;
using vintrel_test::Fixtures;

namespace {

constexpr uint8_t kMarker = 0xC3;

struct Request {
    unsigned size, coding, bits, flags;
};

vintrel_frame_info probe(const std::vector<uint8_t>& frame) {
    vintrel_frame_info info;
    EXPECT_EQ(vintrel_probe(frame.data(), frame.size(), &info), VINTREL_OK);
    return info;
}

// The stateless call's bytes for a request, in a tight buffer.
std::vector<uint8_t> statelessDecode(const std::vector<uint8_t>& frame, const Request& q,
                                     unsigned path, int* status = nullptr) {
    const vintrel_frame_info info = probe(frame);
    vintrel_request r = {};
    r.size = q.size, r.coding = q.coding, r.bits_per_sample = q.bits, r.path = path;
    vintrel_geometry g;
    vintrel_output_size(&info, &r, &g);
    std::vector<uint8_t> out(size_t(g.min_buffer_bytes), kMarker);
    const int s = vintrel_decode(frame.data(), frame.size(), &r, out.data(), out.size(),
                                 int32_t(g.min_row_bytes), nullptr);
    if (status) *status = s;
    return out;
}

// A context's bytes for a request, in a tight buffer pre-filled with the
// marker.
std::vector<uint8_t> contextDecode(vintrel::Decoder& decoder, const std::vector<uint8_t>& frame,
                                   size_t size, const Request& q,
                                   vintrel_frame_result* result = nullptr) {
    vintrel_frame_info info;
    vintrel_probe(frame.data(), size, &info);
    vintrel::Output out;
    out.size = q.size, out.coding = q.coding, out.bits_per_sample = q.bits, out.flags = q.flags;
    EXPECT_EQ(out.Layout(info), VINTREL_OK);
    std::vector<uint8_t> pixels(size_t(out.planes[0].bytes), kMarker);
    out.planes[0].data = pixels.data();
    const vintrel_frame_result r = decoder.Decode(frame.data(), size, out);
    if (result) *result = r;
    return pixels;
}

std::vector<unsigned> paths() {
    std::vector<unsigned> p{VINTREL_PATH_SSE2};
    if (ProResDecoderInterface::GetMaxOptType() == AVX2) p.push_back(VINTREL_PATH_AVX2);
    return p;
}

const Request kRequests[] = {
    {VINTREL_SIZE_FULL, VINTREL_CODING_YCBCR, 16, 0},
    {VINTREL_SIZE_FULL, VINTREL_CODING_YCBCR, 8, 0},
    {VINTREL_SIZE_HALF, VINTREL_CODING_YCBCR, 8, 0},
    {VINTREL_SIZE_QUARTER, VINTREL_CODING_YCBCR444_REDUCED_DEEP, 16, 0},
    {VINTREL_SIZE_EIGHTH, VINTREL_CODING_YCBCR422_REDUCED_DEEP, 16, 0},
};

}  // namespace

// One context per thread count and path decodes every fixture and request,
// one after another (so each decode finds the scratch the one before left),
// to the stateless call's bytes.
TEST(ContextDecode, EqualsTheStatelessCallsWithItsScratchReused) {
    for (unsigned threads : {0u, 1u, 4u})
        for (unsigned path : paths()) {
            vintrel::Decoder decoder(vintrel::Decoder::Settings().Threads(threads).Path(path));
            ASSERT_TRUE(decoder.IsOpen());
            for (int round = 0; round < 2; ++round)
                for (const Fixture& f : Fixtures())
                    for (const Request& q : kRequests) {
                        if (f.chroma == 444 && q.coding == VINTREL_CODING_YCBCR422_REDUCED_DEEP)
                            continue;
                        if (f.chroma == 422 && q.coding == VINTREL_CODING_YCBCR444_REDUCED_DEEP)
                            continue;
                        int status;
                        const std::vector<uint8_t> expected =
                            statelessDecode(f.frame, q, path, &status);
                        vintrel_frame_result r;
                        const std::vector<uint8_t> got =
                            contextDecode(decoder, f.frame, f.frame.size(), q, &r);
                        EXPECT_EQ(r.status, status) << f.name;
                        EXPECT_EQ(r.path, path) << f.name;
                        EXPECT_TRUE(got == expected)
                            << f.name << " threads " << threads << " path " << path << " size "
                            << q.size << " bits " << q.bits;
                    }
        }
}

// The first half of a real frame: the probe describes it as cut, a decode
// refuses it unless asked, and with the flag decodes the slices that are
// there to the whole frame's bytes, leaving the others unwritten or, asked
// to, black.
TEST(ContextDecode, CutFrameDecodesTheSlicesThatAreThere) {
    const std::vector<uint8_t> whole =
        vintrel_test::ReadFile(vintrel_test::DataPath("bench/422proxy_1920x1080.prores"));
    const size_t cut = whole.size() / 2;
    vintrel_frame_info info;
    ASSERT_EQ(vintrel_probe(whole.data(), cut, &info), VINTREL_TRUNCATED);
    EXPECT_EQ(info.frame_bytes, whole.size());
    EXPECT_EQ(info.width, 1920u);
    EXPECT_TRUE(vintrel_status_is_error(VINTREL_TRUNCATED));

    for (unsigned path : paths()) {
        vintrel::Decoder decoder(vintrel::Decoder::Settings().Path(path));
        const Request plain{VINTREL_SIZE_FULL, VINTREL_CODING_YCBCR, 16, 0};
        const std::vector<uint8_t> reference = contextDecode(decoder, whole, whole.size(), plain);

        vintrel_frame_result r;
        const std::vector<uint8_t> refused = contextDecode(decoder, whole, cut, plain, &r);
        EXPECT_EQ(r.status, VINTREL_TRUNCATED);
        EXPECT_TRUE(
            std::all_of(refused.begin(), refused.end(), [](uint8_t b) { return b == kMarker; }));

        const Request accept{VINTREL_SIZE_FULL, VINTREL_CODING_YCBCR, 16,
                             VINTREL_FLAG_ACCEPT_TRUNCATED};
        const std::vector<uint8_t> partial = contextDecode(decoder, whole, cut, accept, &r);
        EXPECT_EQ(r.status, VINTREL_PARTIAL);
        EXPECT_GT(r.slices_failed, 0u);
        EXPECT_LT(r.slices_failed, r.slices_total);
        // Each 16-bit sample is the whole frame's or untouched; the written
        // ones are the first rows.
        size_t written = 0, untouched = 0;
        for (size_t i = 0; i < partial.size(); i += 2) {
            const bool marker = partial[i] == kMarker && partial[i + 1] == kMarker;
            if (marker) {
                ++untouched;
                continue;
            }
            ++written;
            ASSERT_TRUE(partial[i] == reference[i] && partial[i + 1] == reference[i + 1]) << i;
        }
        EXPECT_GT(written, partial.size() / 8);
        EXPECT_GT(untouched, partial.size() / 8);

        const Request fill{VINTREL_SIZE_FULL, VINTREL_CODING_YCBCR, 16,
                           VINTREL_FLAG_ACCEPT_TRUNCATED | VINTREL_FLAG_FILL_FAILED};
        const std::vector<uint8_t> filled = contextDecode(decoder, whole, cut, fill, &r);
        EXPECT_EQ(r.status, VINTREL_PARTIAL);
        for (size_t i = 0; i < filled.size(); i += 8) {
            uint16_t got[4], black[4] = {32768, 4096, 32768, 4096};
            std::memcpy(got, &filled[i], 8);
            if (partial[i] == kMarker && partial[i + 1] == kMarker)
                ASSERT_EQ(std::memcmp(got, black, 8), 0) << i;
            else
                ASSERT_EQ(std::memcmp(&filled[i], &reference[i], 8), 0) << i;
        }
    }
}

// Black is the format's: video-range Y'CbCr and ARGB, 0 for full-range ARGB,
// opaque alpha, at every depth.
TEST(ContextDecode, FillFailedStoresTheFormatsBlack) {
    struct Case {
        const char* fixture;
        unsigned coding, bits;
        uint32_t pixel[4];  // one pixel group as the output stores it
    } cases[] = {
        {"422hq_176x112", VINTREL_CODING_YCBCR, 8, {128, 16, 128, 16}},
        {"422hq_176x112", VINTREL_CODING_YCBCR, 10, {512, 64, 512, 64}},
        {"4444_160x96", VINTREL_CODING_YCBCR, 16, {65535, 4096, 32768, 32768}},
        {"4444_160x96", VINTREL_CODING_FULL_RANGE_ARGB, 8, {255, 0, 0, 0}},
        {"4444_160x96", VINTREL_CODING_VIDEO_RANGE_ARGB, 10, {1023, 64, 64, 64}},
    };
    for (const Case& c : cases) {
        const Fixture* f = nullptr;
        for (const Fixture& x : Fixtures())
            if (x.name == c.fixture) f = &x;
        ASSERT_NE(f, nullptr) << c.fixture;
        // The leading words and header alone: every slice is cut away.
        const size_t header = 8 + (size_t(f->frame[8]) << 8 | f->frame[9]);
        vintrel::Decoder decoder;
        vintrel_frame_result r;
        const std::vector<uint8_t> out = contextDecode(
            decoder, f->frame, header,
            {0, c.coding, c.bits, VINTREL_FLAG_ACCEPT_TRUNCATED | VINTREL_FLAG_FILL_FAILED}, &r);
        EXPECT_EQ(r.status, VINTREL_NOTHING_DECODED) << c.fixture;
        const size_t bytes = c.bits > 8 ? 2 : 1;
        for (size_t i = 0; i < out.size() / bytes; ++i) {
            uint32_t v = out[i * bytes];
            if (bytes == 2) v |= uint32_t(out[i * bytes + 1]) << 8;
            ASSERT_EQ(v, c.pixel[i % 4]) << c.fixture << " coding " << c.coding << " sample " << i;
        }
    }
}

// An odd 4:2:2 output width: with the flag the row is one pixel longer and
// its last pair is whole; the pixels before are the plain decode's.
TEST(ContextDecode, WholeLastPairOfAnOddWidth) {
    for (const Fixture& f : Fixtures()) {
        if (f.chroma != 422) continue;
        for (unsigned s = 0; s <= 3; ++s) {
            const unsigned width = f.width >> s;
            if (width % 2 == 0) continue;
            vintrel::Decoder decoder;
            const vintrel_frame_info info = probe(f.frame);
            vintrel::Output out;
            out.size = s, out.bits_per_sample = 8, out.flags = VINTREL_FLAG_WHOLE_LAST_PAIR;
            ASSERT_EQ(out.Layout(info), VINTREL_OK);
            EXPECT_EQ(out.width, width + 1) << f.name;
            EXPECT_EQ(out.planes[0].pitch, int32_t((width + 1) * 2)) << f.name;
            const std::vector<uint8_t> whole = contextDecode(
                decoder, f.frame, f.frame.size(), {s, 0, 8, VINTREL_FLAG_WHOLE_LAST_PAIR});
            const std::vector<uint8_t> plain =
                contextDecode(decoder, f.frame, f.frame.size(), {s, 0, 8, 0});
            const size_t rows = f.height >> s;
            for (size_t row = 0; row < rows; ++row) {
                const uint8_t* a = &whole[row * (width + 1) * 2];
                const uint8_t* b = &plain[row * width * 2];
                ASSERT_EQ(std::memcmp(a, b, width * 2), 0) << f.name << " s " << s << " " << row;
                // The pair's Cr and second Y' are written.
                EXPECT_FALSE(a[width * 2] == kMarker && a[width * 2 + 1] == kMarker)
                    << f.name << " s " << s << " row " << row;
            }
        }
    }
}

// Structs carry their size: a smaller one than the first version is
// refused, a larger one (a newer host's) is read for the fields this version
// knows and written no further; unknown flags and settings are refused.
TEST(ContextDecode, VersionedStructs) {
    vintrel_settings settings;
    vintrel_default_settings(&settings);
    EXPECT_EQ(settings.struct_size, sizeof(vintrel_settings));
    vintrel_decoder* decoder = reinterpret_cast<vintrel_decoder*>(1);
    settings.struct_size = 8;
    EXPECT_EQ(vintrel_open(&decoder, &settings), VINTREL_INVALID_ARGUMENT);
    EXPECT_EQ(decoder, nullptr);
    vintrel_default_settings(&settings);
    settings.flags = 1;
    EXPECT_EQ(vintrel_open(&decoder, &settings), VINTREL_INVALID_ARGUMENT);
    vintrel_default_settings(&settings);
    settings.path = 7;
    EXPECT_EQ(vintrel_open(&decoder, &settings), VINTREL_INVALID_ARGUMENT);
    EXPECT_EQ(vintrel_open(nullptr, &settings), VINTREL_INVALID_ARGUMENT);

    // A newer host's settings: 32 more bytes after the known fields.
    struct {
        vintrel_settings s;
        uint8_t newer[32];
    } bigger = {};
    vintrel_default_settings(&bigger.s);
    bigger.s.struct_size = sizeof bigger;
    ASSERT_EQ(vintrel_open(&decoder, &bigger.s), VINTREL_OK);

    const Fixture& f = Fixtures().front();
    const vintrel_frame_info info = probe(f.frame);
    vintrel_output out;
    vintrel_default_output(&out);
    out.flags = 1u << 20;
    EXPECT_EQ(vintrel_output_layout(&info, &out), VINTREL_INVALID_ARGUMENT);
    out.flags = 0;
    out.format = 99;
    EXPECT_EQ(vintrel_output_layout(&info, &out), VINTREL_INVALID_ARGUMENT);
    vintrel_default_output(&out);
    ASSERT_EQ(vintrel_output_layout(&info, &out), VINTREL_OK);
    std::vector<uint8_t> pixels(size_t(out.planes[0].bytes));
    out.planes[0].data = pixels.data();

    struct {
        vintrel_frame_result r;
        uint8_t newer[16];
    } result;
    std::memset(&result, 0xAB, sizeof result);
    result.r.struct_size = sizeof result;
    EXPECT_EQ(vintrel_decode_frame(decoder, f.frame.data(), f.frame.size(), &out, &result.r),
              VINTREL_OK);
    EXPECT_EQ(result.r.struct_size, sizeof result);
    EXPECT_EQ(result.r.status, VINTREL_OK);
    EXPECT_GT(result.r.slices_total, 0u);
    for (uint8_t b : result.newer) EXPECT_EQ(b, 0xAB);
    result.r.struct_size = 4;
    EXPECT_EQ(vintrel_decode_frame(decoder, f.frame.data(), f.frame.size(), &out, &result.r),
              VINTREL_INVALID_ARGUMENT);
    EXPECT_EQ(vintrel_decode_frame(nullptr, f.frame.data(), f.frame.size(), &out, nullptr),
              VINTREL_INVALID_ARGUMENT);
    EXPECT_EQ(vintrel_decode_frame(decoder, f.frame.data(), f.frame.size(), &out, nullptr),
              VINTREL_OK);

    vintrel_close(&decoder);
    EXPECT_EQ(decoder, nullptr);
    vintrel_close(&decoder);
    vintrel_close(nullptr);
}

// Many contexts decode at once, each from its own thread, each to the bytes
// one context gives alone.
TEST(ContextDecode, ConcurrentContexts) {
    const std::vector<uint8_t> frame =
        vintrel_test::ReadFile(vintrel_test::DataPath("bench/422proxy_1920x1080.prores"));
    const Request q{VINTREL_SIZE_FULL, VINTREL_CODING_YCBCR, 16, 0};
    vintrel::Decoder alone;
    const std::vector<uint8_t> expected = contextDecode(alone, frame, frame.size(), q);
    std::vector<std::thread> threads;
    std::vector<int> same(6, 0);
    for (unsigned t = 0; t < same.size(); ++t)
        threads.emplace_back([&, t] {
            vintrel::Decoder decoder(vintrel::Decoder::Settings().Threads(t % 3 == 0 ? 0 : t));
            bool ok = true;
            for (int i = 0; i < 4; ++i)
                ok = ok && contextDecode(decoder, frame, frame.size(), q) == expected;
            same[t] = ok;
        });
    for (std::thread& t : threads) t.join();
    for (unsigned t = 0; t < same.size(); ++t) EXPECT_TRUE(same[t]) << t;
}
