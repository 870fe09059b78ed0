// SPDX-License-Identifier: BSD-2-Clause
// Coefficient entropy decoding on both targets: fixed bit vectors, round
// trips through the test-side encoder, and differential runs on corrupt data
// against the bit-by-bit reference.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/entropy_harness.h"
#include "support/entropy_reference.h"
#include "support/fixtures.h"
#include "support/frame_reader.h"
#include "support/test_encoder.h"

namespace vintrel_test {
namespace {

constexpr int16_t kGuardValue = 0x5A5A;

// Decodes on one target into a buffer with guard values after the
// component's part; fails the test if a guard changed.
bool Decode(OptimizationTarget t, const std::vector<uint8_t>& viewBytes, uint64_t codedSize,
            const vintrel::ComponentLayout& layout, std::vector<int16_t>& out) {
    ExactBuffer data(viewBytes);
    const size_t n = size_t(layout.blockCount) * layout.coefficientsPerBlock;
    std::vector<int16_t> buffer(n + 16, kGuardValue);
    const bool ok = DecodeCoefficientsOn(t, data.view(), codedSize, buffer.data(), layout);
    for (size_t i = n; i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], kGuardValue) << "guard " << i - n;
    out.assign(buffer.begin(), buffer.begin() + n);
    return ok;
}

ReferenceOutcome DecodeReference(PrefixRule rule, const std::vector<uint8_t>& viewBytes,
                                 uint64_t codedSize, const vintrel::ComponentLayout& layout,
                                 std::vector<int16_t>& out) {
    ExactBuffer data(viewBytes);
    out.assign(size_t(layout.blockCount) * layout.coefficientsPerBlock, 0);
    return ReferenceDecodeCoefficients(data.data(), data.size(), codedSize, out.data(),
                                       layout.blockCount, layout.log2BlockCount,
                                       layout.coefficientsPerBlock, layout.downscaleLog2, rule);
}

// ---------------------------------------------------------------------------
// Fixed vectors: bytes of the view, the component's coded size, the layout,
// and per target whether it decodes and which elements are not zero.

struct Expectation {
    bool ok;
    std::map<unsigned, int> values;  // element -> value; all others 0
};

struct Vector {
    std::string name;
    std::vector<uint8_t> view;
    uint64_t codedSize;
    unsigned blockCount, coefficientsPerBlock, downscaleLog2;
    Expectation sse2, avx2;
};

std::vector<uint8_t> Padded(std::vector<uint8_t> bytes, size_t size) {
    bytes.resize(size, 0);
    return bytes;
}

// GCC 12 reports a maybe-uninitialized read inside std::map's destructor
// for the temporaries of the big initializer list below, which is not so
// (a known false report of that compiler); Clang and the sanitizers agree.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
const std::vector<Vector>& Vectors() {
    static const std::vector<Vector> v = [] {
        const Expectation chroma2 = {true, {{0, 3}, {64, 4}}};
        const Expectation luma4 = {true,
                                   {{0, -3}, {64, -5}, {128, -4}, {192, -4}, {1, -1}, {129, 1}}};
        const Expectation luma4Half = {true,
                                       {{0, -3}, {16, -5}, {32, -4}, {48, -4}, {1, -1}, {33, 1}}};
        const Expectation luma4Eighth = {true, {{0, -3}, {1, -5}, {2, -4}, {3, -4}}};
        const Expectation fail = {false, {}};
        std::vector<Vector> t = {
            // first DC: prefix 1, 5 bits 6, fold 3; difference: codebook {0, 3, 4},
            // value 2, fold 1, positive after the initial previous difference 3
            {"chroma 0x9A 0x80", {0x9A, 0x80}, 2, 2, 64, 0, chroma2, chroma2},
            {"luma 0x96 0xED 0xD8 full", {0x96, 0xED, 0xD8}, 3, 4, 64, 0, luma4, luma4},
            {"luma 0x96 0xED 0xD8 half", {0x96, 0xED, 0xD8}, 3, 4, 16, 1, luma4Half, luma4Half},
            {"luma 0x96 0xED 0xD8 eighth",
             {0x96, 0xED, 0xD8},
             3,
             4,
             1,
             3,
             luma4Eighth,
             luma4Eighth},
            {"luma 0x96 0xED 0xD8 interlaced eighth",
             {0x96, 0xED, 0xD8},
             3,
             4,
             64,
             3,
             {true, {{0, -3}, {64, -5}, {128, -4}, {192, -4}}},
             {true, {{0, -3}, {64, -5}, {128, -4}, {192, -4}}}},
            // 62 unread zero bits are the end; 70 are not, and the next prefix fails
            {"9 bytes: 62 zero bits end", Padded({0x9A, 0x80}, 9), 9, 2, 64, 0, chroma2, chroma2},
            {"10 bytes: 70 zero bits fail", Padded({0x9A, 0x80}, 10), 10, 2, 64, 0, fail, fail},
            // the coded size bounds the data even when the view holds more
            {"coded size 2 of 10 bytes", Padded({0x9A, 0x80}, 10), 2, 2, 64, 0, chroma2, chroma2},
            // DC 0, 0 (100000 1000), run 0 (1), level code 101 (0000000 1100101) cut
            // after 24 bits: the missing bit reads as 0, the sign too: +101
            {"data ends inside the last level code",
             {0x82, 0x20, 0x32},
             3,
             2,
             64,
             0,
             {true, {{1, 101}}},
             {true, {{1, 101}}}},
            // DC 16, 16 (0 1000000, 1000), run 5 (00110) cut in its last bit; the
            // level code after it finds only zero bits
            {"data ends inside a run codeword", {0x40, 0x83}, 2, 2, 64, 0, fail, fail},
            // exactly 30 zeros, 1, 35 zero bits (first DC (2^35 - 32) mod 2^32 folds
            // to -16), then difference 0: decoded on SSE2, a codeword error on AVX2
            {"prefix of exactly 30 zeros",
             {0, 0, 0, 0x02, 0, 0, 0, 0, 0x20},
             9,
             2,
             64,
             0,
             {true, {{0, -16}, {64, -16}}},
             fail},
            // the difference's prefix runs out of the component's single byte:
            // zero bits on SSE2 (31 of them fail), the following byte 0x20 on
            // AVX2 (q = 4: value 120, fold 60)
            {"prefix runs past the component", {0x80, 0x20}, 1, 2, 64, 0, fail, {true, {{64, 60}}}},
            {"prefix runs past the component at the end of the data",
             {0x80},
             1,
             2,
             64,
             0,
             fail,
             fail},
            {"empty component", {}, 0, 2, 64, 0, fail, fail},
            {"coded size beyond the data", {0x9A, 0x80}, ~uint64_t(0), 2, 64, 0, chroma2, chroma2},
        };

        // A run that reaches the last position + 1 fails; one that reaches the
        // last position decodes (2 blocks: positions 2 .. 127).
        for (uint32_t run : {125u, 126u}) {
            BitWriter w;
            PutCodeword(w, 0, FirstDCBook());
            PutCodeword(w, 0, DCBook(3));
            PutCodeword(w, run, RunBook(4));
            PutCodeword(w, 0, LevelBook(1));
            w.put(1, 1);
            const std::vector<uint8_t> bytes = w.finish();
            const Expectation e = run == 125 ? Expectation{true, {{64 + 63, -1}}} : fail;
            t.push_back({"run to position " + std::to_string(2 + run), bytes, bytes.size(), 2, 64,
                         0, e, e});
        }
        // Every AC position of 2 blocks holds +-1 (or all but one: an odd
        // count of triples): short triples that the table decodes two at a
        // time, the last pair ending at the last position.
        for (unsigned gap : {0u, 77u}) {
            std::vector<int16_t> blocks(2 * 64, 0);
            Expectation e = {true, {}};
            for (unsigned p = 2; p < 128; ++p) {
                if (p == gap) continue;
                const int16_t c = (p * 7) % 3 == 0 ? -1 : 1;
                blocks[(p & 1) * 64 + p / 2] = c;
                e.values[(p & 1) * 64 + p / 2] = c;
            }
            const std::vector<uint8_t> bytes = EncodeComponent(blocks.data(), 2);
            t.push_back({"+-1 at every position" + std::string(gap ? " but one" : ""), bytes,
                         bytes.size(), 2, 64, 0, e, e});
        }
        // The same up to position 126, then a triple of run 1: its position
        // 128 lies past the last one, after a first triple of run 0 that the
        // table may decode with it. At the end of the data, and followed by
        // more data (where the table decoding does not test the end).
        for (unsigned trailing : {0u, 40u}) {
            BitWriter w;
            PutCodeword(w, 0, FirstDCBook());
            PutCodeword(w, 0, DCBook(3));
            uint32_t previousRun = 4, previousLevel = 1;
            auto triple = [&](uint32_t run, uint32_t sign) {
                PutCodeword(w, run, RunBook(previousRun));
                PutCodeword(w, 0, LevelBook(previousLevel));
                w.put(sign, 1);
                previousRun = run;
                previousLevel = 0;
            };
            for (unsigned p = 2; p <= 126; ++p) triple(0, p & 1);
            triple(1, 0);
            for (unsigned i = 0; i < trailing; ++i) w.put(0xA5, 8);
            const std::vector<uint8_t> bytes = w.finish();
            t.push_back({"run past the last position after a short triple" +
                             std::string(trailing ? ", more data after it" : ""),
                         bytes, bytes.size(), 2, 64, 0, fail, fail});
        }
        // Quarter size keeps scan indexes 0 to 3: coefficients at 4 and beyond
        // are consumed and dropped without moving later positions.
        {
            std::vector<int16_t> blocks(2 * 64, 0);
            blocks[0 * 64 + 4] = 7;
            blocks[1 * 64 + 3] = -9;
            blocks[1 * 64 + 5] = 11;
            blocks[0 * 64 + 2] = 5;
            const std::vector<uint8_t> bytes = EncodeComponent(blocks.data(), 2);
            const Expectation e = {true, {{2, 5}, {4 + 3, -9}}};
            t.push_back({"quarter size drops scan index 4 on", bytes, bytes.size(), 2, 4, 2, e, e});
        }
        return t;
    }();
    return v;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

TEST(CoefficientDecoding, FixedVectorsOnBothTargetsAndReference) {
    for (const Vector& v : Vectors()) {
        const vintrel::ComponentLayout layout =
            Layout(v.blockCount, v.coefficientsPerBlock, v.downscaleLog2);
        for (OptimizationTarget t : vintrel_test::kTargets) {
            const Expectation& e = t == SSE2 ? v.sse2 : v.avx2;
            std::vector<int16_t> ref;
            const ReferenceOutcome r =
                DecodeReference(t == SSE2 ? PrefixRule::BitByBit : PrefixRule::Window32, v.view,
                                v.codedSize, layout, ref);
            EXPECT_EQ(r.ok, e.ok) << v.name << " reference, target " << t;
            if (!targetAvailable(t)) continue;
            std::vector<int16_t> out;
            const bool ok = Decode(t, v.view, v.codedSize, layout, out);
            EXPECT_EQ(ok, e.ok) << v.name << " target " << t;
            if (!ok || !e.ok) continue;
            for (size_t i = 0; i < out.size(); ++i) {
                const auto it = e.values.find(unsigned(i));
                EXPECT_EQ(out[i], it == e.values.end() ? 0 : it->second)
                    << v.name << " target " << t << " element " << i;
                EXPECT_EQ(out[i], ref[i]) << v.name << " reference, element " << i;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Round trips of random sparse blocks through the encoder and both decoders.

struct LayoutCase {
    unsigned coefficientsPerBlock, downscaleLog2;
};
// Progressive frames at the four sizes, interlaced ones (64 per block) at
// reduced sizes.
const LayoutCase kLayouts[] = {{64, 0}, {16, 1}, {4, 2}, {1, 3}, {64, 1}, {64, 2}, {64, 3}};
const unsigned kBlockCounts[] = {2, 4, 8, 16, 32};

std::vector<int16_t> RandomBlocks(std::mt19937& rng, unsigned blockCount) {
    static const double densities[] = {0.0, 0.01, 0.05, 0.2, 0.6, 1.0};
    const double density = densities[rng() % 6];
    std::uniform_real_distribution<double> unit(0, 1);
    auto value = [&]() -> int16_t {
        const unsigned kind = rng() % 16;
        int v;
        if (kind < 10)
            v = 1 + int(rng() % 3);
        else if (kind < 14)
            v = 1 + int(rng() % 200);
        else if (kind < 15)
            v = 1 + int(rng() % 32768);
        else
            v = 32768;
        if (rng() & 1) return int16_t(-v);
        return int16_t(v == 32768 ? 32767 : v);
    };
    std::vector<int16_t> blocks(size_t(blockCount) * 64, 0);
    const unsigned dcKind = rng() % 3;
    for (unsigned b = 0; b < blockCount; ++b) {
        int dc = dcKind == 0   ? int(rng() % 5) - 2
                 : dcKind == 1 ? int(rng() % 2048) - 1024
                               : int(rng() % 65536) - 32768;
        blocks[size_t(b) * 64] = int16_t(dc);
        for (unsigned k = 1; k < 64; ++k)
            if (unit(rng) < density) blocks[size_t(b) * 64 + k] = value();
    }
    return blocks;
}

std::vector<int16_t> Kept(const std::vector<int16_t>& blocks, unsigned blockCount,
                          const LayoutCase& l) {
    std::vector<int16_t> kept(size_t(blockCount) * l.coefficientsPerBlock, 0);
    for (unsigned b = 0; b < blockCount; ++b)
        for (unsigned k = 0; k < l.coefficientsPerBlock; ++k)
            if (k == 0 || l.downscaleLog2 <= 2)
                kept[size_t(b) * l.coefficientsPerBlock + k] = blocks[size_t(b) * 64 + k];
    return kept;
}

TEST(CoefficientDecoding, RandomSparseRoundTripsEveryBlockCountAndSize) {
    std::mt19937 rng(20240611);
    for (unsigned blockCount : kBlockCounts) {
        for (const LayoutCase& l : kLayouts) {
            const vintrel::ComponentLayout layout =
                Layout(blockCount, l.coefficientsPerBlock, l.downscaleLog2);
            for (int iteration = 0; iteration < 30; ++iteration) {
                const std::vector<int16_t> blocks = RandomBlocks(rng, blockCount);
                const std::vector<uint8_t> bytes = EncodeComponent(blocks.data(), blockCount);
                const std::vector<int16_t> expected = Kept(blocks, blockCount, l);
                // Three placements: the component ends the data; other bytes
                // follow it; its coded size reaches past the data.
                std::vector<uint8_t> followed = bytes;
                for (int i = 0; i < 11; ++i) followed.push_back(uint8_t(rng()));
                const struct {
                    const std::vector<uint8_t>* view;
                    uint64_t codedSize;
                } placements[] = {{&bytes, bytes.size()},
                                  {&followed, bytes.size()},
                                  {&bytes, bytes.size() + 1000}};
                for (const auto& p : placements) {
                    for (OptimizationTarget t : vintrel_test::kTargets) {
                        if (!targetAvailable(t)) continue;
                        std::vector<int16_t> out;
                        ASSERT_TRUE(Decode(t, *p.view, p.codedSize, layout, out))
                            << "blocks " << blockCount << " cpb " << l.coefficientsPerBlock
                            << " target " << t;
                        ASSERT_EQ(out, expected) << "blocks " << blockCount << " cpb "
                                                 << l.coefficientsPerBlock << " target " << t;
                    }
                }
            }
        }
    }
}

// Zero bytes after a component's codewords, counted in its coded size: up
// to 64 unread zero bits are its end, more are not. The end test can come
// due anywhere in a run of triples decoded together, so every amount of
// padding and every component length is tried against the reference.
TEST(CoefficientDecoding, TrailingZeroBytesEndTheComponentAsTheReferenceSays) {
    std::mt19937 rng(2606);
    for (int iteration = 0; iteration < 600; ++iteration) {
        const unsigned blockCount = 2u << (rng() % 5);
        const vintrel::ComponentLayout layout = Layout(blockCount, 64, 0);
        const std::vector<int16_t> blocks = RandomBlocks(rng, blockCount);
        std::vector<uint8_t> bytes = EncodeComponent(blocks.data(), blockCount);
        // Cut the codewords at a random bit: the end can then fall at any
        // bit position in the last bytes.
        if (!bytes.empty() && rng() % 2) {
            const unsigned keep = rng() % 8;
            bytes.back() &= uint8_t(0xFF00u >> keep);
        }
        for (unsigned zeros = 0; zeros <= 12; ++zeros) {
            std::vector<uint8_t> padded = bytes;
            padded.resize(bytes.size() + zeros, 0);
            for (const bool followed : {false, true}) {
                std::vector<uint8_t> view = padded;
                if (followed) view.push_back(0xFF);
                for (OptimizationTarget t : vintrel_test::kTargets) {
                    std::vector<int16_t> ref;
                    const ReferenceOutcome r =
                        DecodeReference(t == SSE2 ? PrefixRule::BitByBit : PrefixRule::Window32,
                                        view, padded.size(), layout, ref);
                    if (!targetAvailable(t)) continue;
                    std::vector<int16_t> out;
                    const bool ok = Decode(t, view, padded.size(), layout, out);
                    ASSERT_EQ(ok, r.ok)
                        << "iteration " << iteration << " zeros " << zeros << " target " << t;
                    if (ok) {
                        ASSERT_EQ(out, ref) << "iteration " << iteration << " zeros " << zeros;
                    }
                }
            }
        }
    }
}

// Found by fuzzing: the data's last 62 bits are zero and fall due as the end
// in the middle of triples that are decoded after one refill.
TEST(CoefficientDecoding, EndFallsDueInsideTriplesDecodedTogether) {
    const std::vector<uint8_t> view = {0x01, 0x6a, 0x01, 0x07, 0x00, 0x61, 0x27, 0x00,
                                       0x00, 0x00, 0x0d, 0x00, 0x00, 0x00, 0xff, 0x23,
                                       0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    const vintrel::ComponentLayout layout = Layout(2, 64, 0);
    for (OptimizationTarget t : vintrel_test::kTargets) {
        std::vector<int16_t> ref;
        const ReferenceOutcome r =
            DecodeReference(t == SSE2 ? PrefixRule::BitByBit : PrefixRule::Window32, view,
                            ~uint64_t(0) - 60, layout, ref);
        EXPECT_TRUE(r.ok);
        if (!targetAvailable(t)) continue;
        std::vector<int16_t> out;
        ASSERT_TRUE(Decode(t, view, ~uint64_t(0) - 60, layout, out)) << "target " << t;
        EXPECT_EQ(out, ref) << "target " << t;
    }
}

// ---------------------------------------------------------------------------
// Corrupt data: each target matches the reference under its own prefix rule,
// and the two targets agree unless a prefix had exactly 30 zeros or ran past
// the component's bytes.

std::vector<uint8_t> RandomCorruptBytes(std::mt19937& rng) {
    const size_t n = rng() % 48;
    std::vector<uint8_t> bytes(n);
    const unsigned zeroBias = rng() % 4;  // many zero bytes make long prefixes
    for (auto& b : bytes) {
        const unsigned r = rng();
        b = (r % 4) < zeroBias ? (r & 0x100 ? 0 : uint8_t(1u << (r % 8))) : uint8_t(r >> 8);
    }
    return bytes;
}

TEST(CoefficientDecoding, CorruptDataMatchesReferenceAndTargetsDifferOnlyAsDocumented) {
    std::mt19937 rng(77);
    unsigned differing = 0;
    for (int iteration = 0; iteration < 20000; ++iteration) {
        std::vector<uint8_t> view = RandomCorruptBytes(rng);
        // Sometimes a valid component with damage: flipped bits, cut short.
        if (rng() % 3 == 0) {
            const unsigned bc = 2u << (rng() % 5);
            std::vector<int16_t> blocks = RandomBlocks(rng, bc);
            view = EncodeComponent(blocks.data(), bc);
            const unsigned flips = rng() % 3;
            for (unsigned f = 0; f < flips && !view.empty(); ++f)
                view[rng() % view.size()] ^= uint8_t(1u << (rng() % 8));
        }
        const unsigned choice = rng() % 4;
        const uint64_t codedSize = choice == 0   ? view.size()
                                   : choice == 1 ? rng() % (view.size() + 1)
                                   : choice == 2 ? view.size() + rng() % 9
                                                 : ~uint64_t(0) - rng() % 5;
        const unsigned blockCount = 2u << (rng() % 5);
        const LayoutCase& l = kLayouts[rng() % 7];
        const vintrel::ComponentLayout layout =
            Layout(blockCount, l.coefficientsPerBlock, l.downscaleLog2);

        std::vector<int16_t> refOut[2], out[2];
        const ReferenceOutcome ref[2] = {
            DecodeReference(PrefixRule::BitByBit, view, codedSize, layout, refOut[0]),
            DecodeReference(PrefixRule::Window32, view, codedSize, layout, refOut[1])};
        bool ok[2] = {false, false};
        for (OptimizationTarget t : vintrel_test::kTargets) {
            if (!targetAvailable(t)) continue;
            const int i = int(t);
            ok[i] = Decode(t, view, codedSize, layout, out[i]);
            ASSERT_EQ(ok[i], ref[i].ok) << "iteration " << iteration << " target " << t;
            if (ok[i]) {
                ASSERT_EQ(out[i], refOut[i]) << "iteration " << iteration << " target " << t;
            }
        }
        const bool same = ref[0].ok == ref[1].ok && (!ref[0].ok || refOut[0] == refOut[1]);
        if (!same) {
            ++differing;
            EXPECT_TRUE(ref[0].prefixRuleMatters) << "iteration " << iteration;
        }
    }
    // The generator must reach the documented differences at all.
    EXPECT_GT(differing, 0u);
}

// ---------------------------------------------------------------------------
// Real components: every component of the benchmark frames and the fixture
// frames (dense and sparse, short and long codewords, so both the table
// loop alone and the table loop with the leading-zero decoder), each target
// against the reference under its own prefix rule at every size; then the
// same components cut short and with flipped bits.

struct RealComponent {
    std::vector<uint8_t> view;  // the component's bytes and the few after it
    uint64_t codedSize;
    unsigned blockCount;
};

const std::vector<RealComponent>& RealComponents() {
    static const std::vector<RealComponent> components = [] {
        std::vector<std::string> files = {"bench/422hq_3840x2160", "bench/4444a16_1920x1080",
                                          "bench/422proxy_1920x1080", "bench/422lt_1920x1080"};
        for (const Fixture& f : Fixtures()) files.push_back("fixtures/" + f.name);
        std::vector<RealComponent> all;
        for (const std::string& file : files) {
            const std::vector<uint8_t> frame = ReadFile(DataPath(file + ".prores"));
            EXPECT_FALSE(frame.empty()) << file;
            const FrameLayout layout = ReadFrameLayout(frame.data(), frame.size());
            for (const SliceRef& s : layout.slices)
                for (const ComponentRef& c : s.component) {
                    if (c.offset >= frame.size()) continue;
                    const size_t end =
                        size_t(std::min<uint64_t>(frame.size(), c.offset + c.codedSize + 8));
                    all.push_back(
                        {std::vector<uint8_t>(frame.begin() + c.offset, frame.begin() + end),
                         c.codedSize, c.blockCount});
                }
        }
        return all;
    }();
    return components;
}

// Decodes `view` on every available target and checks the outcome and, when
// it decodes, every value against the reference under that target's rule.
void ExpectAsReference(const std::vector<uint8_t>& view, uint64_t codedSize,
                       const vintrel::ComponentLayout& layout, const std::string& what) {
    for (OptimizationTarget t : vintrel_test::kTargets) {
        if (!targetAvailable(t)) continue;
        std::vector<int16_t> ref, out;
        const ReferenceOutcome r = DecodeReference(
            t == SSE2 ? PrefixRule::BitByBit : PrefixRule::Window32, view, codedSize, layout, ref);
        const bool ok = Decode(t, view, codedSize, layout, out);
        ASSERT_EQ(ok, r.ok) << what << " target " << t;
        if (ok) {
            ASSERT_EQ(out, ref) << what << " target " << t;
        }
    }
}

TEST(CoefficientDecoding, RealComponentsDecodeAsTheReferenceAtEverySize) {
    const std::vector<RealComponent>& components = RealComponents();
    ASSERT_GT(components.size(), 20000u);
    for (size_t i = 0; i < components.size(); ++i) {
        const RealComponent& c = components[i];
        // Full size on every component, the reduced sizes on a quarter of them.
        for (const LayoutCase& l : kLayouts) {
            if (l.coefficientsPerBlock != 64 && i % 4 != 0) continue;
            if (l.coefficientsPerBlock == 64 && l.downscaleLog2 != 0 && i % 4 != 1) continue;
            ExpectAsReference(c.view, c.codedSize,
                              Layout(c.blockCount, l.coefficientsPerBlock, l.downscaleLog2),
                              "component " + std::to_string(i));
        }
    }
}

TEST(CoefficientDecoding, RealComponentsCutShortOrFlippedDecodeAsTheReference) {
    const std::vector<RealComponent>& components = RealComponents();
    std::mt19937 rng(4242);
    for (size_t i = 0; i < components.size(); i += 3) {
        const RealComponent& c = components[i];
        const vintrel::ComponentLayout layout = Layout(c.blockCount, 64, 0);
        const std::string what = "component " + std::to_string(i);
        // Cut: the coded size, and the data itself (the view ends there).
        const uint64_t cut = rng() % (c.codedSize + 1);
        ExpectAsReference(c.view, cut, layout, what + " coded size " + std::to_string(cut));
        std::vector<uint8_t> shorter(c.view.begin(),
                                     c.view.begin() + std::min<size_t>(c.view.size(), cut));
        ExpectAsReference(shorter, c.codedSize, layout,
                          what + " data cut at " + std::to_string(cut));
        // Flipped bits, and a run of zero bytes (long prefixes) inside.
        if (c.view.empty()) continue;
        std::vector<uint8_t> flipped = c.view;
        for (unsigned f = 0, n = 1 + rng() % 3; f < n; ++f)
            flipped[rng() % flipped.size()] ^= uint8_t(1u << (rng() % 8));
        ExpectAsReference(flipped, c.codedSize, layout, what + " flipped");
        std::vector<uint8_t> zeroed = c.view;
        const size_t at = rng() % zeroed.size();
        for (size_t k = at; k < std::min(zeroed.size(), at + 1 + rng() % 6); ++k) zeroed[k] = 0;
        ExpectAsReference(zeroed, c.codedSize, layout,
                          what + " zero bytes at " + std::to_string(at));
    }
}

}  // namespace
}  // namespace vintrel_test
