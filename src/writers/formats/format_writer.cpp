// SPDX-License-Identifier: BSD-2-Clause
// The format writer: a slice's band, its row steps into the planes, the
// direct steps of full-size 4:2:2, and the boundaries it shares with its
// neighbours. Compiled once, for the SSE2 path, and instantiated for both
// targets: the kernels that fill a packed band (chosen as the packed writers
// choose them) and the direct steps are the target's own, the band's row
// steps exact and shared.
#include "writers/formats/format_writer.h"

#include <emmintrin.h>

#include <cstring>
#include <new>

#include "writers/fill.h"
#include "writers/formats/direct.h"
#include "writers/formats/rows.h"
#include "writers/reduced_alpha.h"

namespace vintrel {

namespace {

// The calling thread's band: the rows of the slice it is writing, from the
// slice's first macroblock to its EndSlice. Slices decode one after another on
// a thread, so one band per thread serves them all, and no slice allocates
// one. The largest band is a slice of 8 macroblocks of 16-bit 4:4:4 pixels,
// or of float 4:2:2 samples: 16 KiB.
constexpr size_t kBandBytes = 16384;
unsigned char* threadBand() {
    alignas(64) static thread_local unsigned char band[kBandBytes];
    return band;
}

enum class BandKind : uint8_t {
    Packed,  // the packed output of a packed writer's kernels
    Float,   // the float samples: Y' rows, then Cb and Cr rows
    Direct,  // none: full-size 4:2:2 macroblocks go straight into the planes
};

// Float band samples of black, as the fill stores them: code 64 of 1024 for
// Y', the neutral chroma.
constexpr float kBlackLuma = -224.0f;

struct BandPlan {
    BandKind kind = BandKind::Packed;
    uint32_t width = 0;  // pixels; a 4:2:2 frame's whole last pair
    uint32_t coding = YCbCr;
    uint32_t bits = 8;  // the packed kernels' depth, or the R'G'B' depth
    PixelBuffer view;   // the band as the packed writers see it
};

BandPlan planBand(const FormatSlice& slice, const FormatTraits& t) {
    BandPlan plan;
    const PixelBuffer& frame = slice.frameOutput;
    const uint32_t s = frame.downscaleLog2;
    const bool is422 = slice.chromaFormat != 3;
    const uint32_t u = 16u >> s;
    plan.width = slice.width + (is422 && (slice.width & 1) ? 1 : 0);
    const uint32_t argb = slice.videoRange ? VideoRangeARGB : FullRangeARGB;
    if (t.family == FormatFamily::RGB) {
        plan.kind = is422 || (s != 0 && t.bits > 8) ? BandKind::Float : BandKind::Packed;
        plan.coding = argb;
        plan.bits = t.bits;
    } else {
        plan.coding = t.bits == 8 ? YCbCr : is422 ? YCbCr422ReducedDeep : YCbCr444ReducedDeep;
        plan.bits = t.bits == 8 ? 8 : t.bits == 10 ? 10 : 16;
    }
    // Full-size 4:2:2 macroblocks into planar Y'CbCr, 4:2:0 and R'G'B' take
    // the target's direct steps (writers/formats/direct.h).
    const bool direct = t.family == FormatFamily::Planar422 ||
                        t.family == FormatFamily::Planar420 || t.family == FormatFamily::RGB;
    if (s == 0 && is422 && direct) plan.kind = BandKind::Direct;
    PixelBuffer& v = plan.view;
    v = frame;
    v.width = plan.width;
    v.height = slice.height;
    v.baseAddress = threadBand();
    v.colorCoding = plan.coding;
    v.bitsPerSample = plan.bits;
    v.samplesPerPixel = is422 ? 2 : 4;
    v.rowBytes = int32_t(8 * u * v.samplesPerPixel * BytesPerSample(plan.bits));
    v.alphaChannelType = slice.alphaChannelType;
    return plan;
}

// Where an output value lies: byte `offset` of row `row` of a plane.
inline uint8_t* planeAt(const FormatPlanes& p, uint32_t plane, uint32_t row, size_t offset) {
    return p.top[plane] + ptrdiff_t(p.pitch[plane]) * ptrdiff_t(row) + ptrdiff_t(offset);
}

template <OptimizationTarget Target>
class FormatWriter final : public SliceMacroblockWriter<Target, float> {
    using Base = SliceMacroblockWriter<Target, float>;

public:
    FormatWriter(const FormatSlice& slice, const FormatTraits& traits, const BandPlan& plan);
    ~FormatWriter() override {
        if (inner_) inner_->~Base();
    }
    FormatWriter(const FormatWriter&) = delete;
    FormatWriter& operator=(const FormatWriter&) = delete;

#define VINTREL_FORMAT_OPERATION(name, type)                                                     \
    void name(uint32_t mb, const type* y, const type* cb, const type* cr, const uint16_t* alpha) \
        const override {                                                                         \
        if (inner_) {                                                                            \
            inner_->name(mb, y, cb, cr, alpha);                                                  \
            prefetchPlanes(mb);                                                                  \
        } else if (kind_ == BandKind::Direct)                                                    \
            directMacroblock(mb, y, cb, cr, alpha);                                              \
        else                                                                                     \
            copyMacroblock(mb, y, cb, cr, alpha);                                                \
    }
    VINTREL_FORMAT_OPERATION(WriteMacroblock, float)
    VINTREL_FORMAT_OPERATION(WriteMacroblockInt16, int16_t)
    VINTREL_FORMAT_OPERATION(WriteHalfMacroblockInt16, int16_t)
    VINTREL_FORMAT_OPERATION(WriteQuarterMacroblockInt16, int16_t)
    VINTREL_FORMAT_OPERATION(WriteEighthMacroblockInt16, int16_t)
    VINTREL_FORMAT_OPERATION(WriteHalfMacroblock, float)
    VINTREL_FORMAT_OPERATION(WriteQuarterMacroblock, float)
    VINTREL_FORMAT_OPERATION(WriteEighthMacroblock, float)
#undef VINTREL_FORMAT_OPERATION

    void EndSlice(bool decoded, bool fillFailed) const override;

private:
    template <typename In>
    void copyMacroblock(uint32_t mb, const In* y, const In* cb, const In* cr,
                        const uint16_t* alpha) const;
    void fillFloatBand() const;
    // Asks for the lines of the planes that the band's macroblock mb will be
    // stored into when the slice ends, so that they are cached by then.
    void prefetchPlanes(uint32_t mb) const;
    // The direct steps: one full-size macroblock into the planes, and the
    // slice's end (its black, its boundaries).
    void directMacroblock(uint32_t mb, const float* y, const float* cb, const float* cr,
                          const uint16_t* alpha) const;
    void directMacroblock(uint32_t mb, const int16_t* y, const int16_t* cb, const int16_t* cr,
                          const uint16_t* alpha) const;
    void endDirect(FormatEdges::State state) const;
    void storeRGBColumn(const float* y, const float* cb, const float* cr, const uint16_t* alpha,
                        uint32_t n, uint8_t* dst) const;
    void storeBand(FormatEdges::State state) const;
    void storePlanar422() const;
    void storePlanar420() const;
    void storePlanar444() const;
    void storeARGB() const;
    void storeV210(FormatEdges::State state) const;
    void storeRGB(FormatEdges::State state) const;
    // The edge on the left of this slice, and the one on its right; null
    // when that side is the picture's edge.
    FormatEdges::Edge* leftEdge() const;
    FormatEdges::Edge* rightEdge() const;
    // Hands the edge on as one of its sides; the second side to arrive
    // stores the values of the boundary at output column boundaryX.
    void arrive(FormatEdges::Edge& e, uint32_t boundaryX) const;
    // After its boundary values are staged: the slice's state handed on to
    // the edge on its left (as that edge's right side) and the one on its
    // right (as its left side), either null where the picture ends.
    void handOn(FormatEdges::Edge* left, FormatEdges::Edge* right, FormatEdges::State state) const;
    void finishV210(const FormatEdges::Edge& e, uint32_t boundaryX) const;
    void finishRGB(const FormatEdges::Edge& e, uint32_t boundaryX) const;
    // The output alpha values of band row r (pixels [0, n)), or null for
    // opaque pixels.
    const uint16_t* alphaRow(uint32_t r, uint32_t n, uint16_t* out) const;

    const unsigned char* packedRow(uint32_t r) const {
        return band_ + size_t(r) * size_t(this->output.rowBytes);
    }

    FormatSlice slice_;
    FormatTraits traits_;
    BandKind kind_;
    unsigned s_;
    uint32_t bandWidth_;
    unsigned char* band_;
    // The packed writer over a packed band, built in innerStorage_.
    Base* inner_ = nullptr;
    alignas(kPackedBandWriterAlignment<
            Target>) unsigned char innerStorage_[kPackedBandWriterBytes<Target>];
    // A float band: rows yPitch_ and cPitch_ floats apart.
    float* bandY_ = nullptr;
    float* bandCb_ = nullptr;
    float* bandCr_ = nullptr;
    uint32_t yPitch_ = 0, cPitch_ = 0;
    RGBConversion rgb_;
    mutable const uint16_t* alphaPlane_ = nullptr;
    // Direct R'G'B': a whole macroblock waits (in the thread's band) until
    // the next one gives its last pixels' chroma neighbours; the slice's
    // first chroma column is its left neighbour's.
    struct Pending {
        float y[256], cb[128], cr[128];
        uint16_t alpha[256];
    };
    Pending* pending() const { return reinterpret_cast<Pending*>(band_); }
    void storePending(const ChromaColumn* next) const;
    mutable uint32_t pendingMb_ = 0;
    mutable bool pendingValid_ = false, pendingAlpha_ = false;
    mutable float firstCb_[16], firstCr_[16];
};

// The packed writer over the band, built in `storage`.
template <OptimizationTarget Target>
SliceMacroblockWriter<Target, float>* buildInner(void* storage, const FormatSlice& slice,
                                                 const BandPlan& plan) {
    switch (WriterClassOf(slice.chromaFormat, slice.alphaChannelType)) {
        case WriterClass::Slice422:
            return new (storage) Slice422MacroblockWriter<Target, float>(plan.view);
        case WriterClass::Slice444:
            return new (storage) Slice444MacroblockWriter<Target, float>(plan.view);
        case WriterClass::Slice4444: break;
    }
    return new (storage) Slice4444MacroblockWriter<Target, float>(
        plan.view, slice.alphaChannelType == 2 ? 16u : 8u, slice.alphaRowStride);
}

template <OptimizationTarget Target>
FormatWriter<Target>::FormatWriter(const FormatSlice& slice, const FormatTraits& traits,
                                   const BandPlan& plan)
    : Base(plan.view),
      slice_(slice),
      traits_(traits),
      kind_(plan.kind),
      s_(slice.frameOutput.downscaleLog2),
      bandWidth_(plan.width),
      band_(static_cast<unsigned char*>(plan.view.baseAddress)) {
    const auto twelveBits = [](Base& w) {
        // The 16-bit steps with 4095 as the largest value.
        w.maxSample = 4095;
        w.maxSampleFloat = 4095.0f;
        w.ycbcrScale = static_cast<float>(4096.0 * 0.001953125);
    };
    if (kind_ == BandKind::Packed) {
        inner_ = buildInner<Target>(innerStorage_, slice, plan);
        if (traits.bits == 12) twelveBits(*inner_);
        return;
    }
    rgb_ = RGBConversion(this->gFromCb, this->bFromCb, this->rFromCr, this->gFromCr, this->rgbScale,
                         this->rgbOffset, this->maxSampleFloat);
    // The slice step's reduced alpha stores into the packed band only.
    this->output.height = 0;
    if (kind_ == BandKind::Direct) {
        if (traits.bits == 12) twelveBits(*this);
        return;
    }
    const uint32_t u = 16u >> s_;
    yPitch_ = 8 * u;
    cPitch_ = slice.chromaFormat == 3 ? 8 * u : 4 * u;
    bandY_ = reinterpret_cast<float*>(band_);
    bandCb_ = bandY_ + size_t(u) * yPitch_;
    bandCr_ = bandCb_ + size_t(u) * cPitch_;
}

template <OptimizationTarget Target>
template <typename In>
void FormatWriter<Target>::copyMacroblock(uint32_t mb, const In* y, const In* cb, const In* cr,
                                          const uint16_t* alpha) const {
    alphaPlane_ = alpha;
    const uint32_t n = 8u >> s_, u = 2 * n;
    const uint64_t x0 = uint64_t(mb) * u;
    if (x0 >= bandWidth_) return;
    const size_t block = size_t(n) * n;
    const bool is422 = slice_.chromaFormat != 3;
    for (uint32_t r = 0; r < u; ++r) {
        const uint32_t half = r / n, rr = r % n;
        const In* yl = y + half * 2 * block + rr * n;
        const In* yr = yl + block;
        float* dy = bandY_ + size_t(r) * yPitch_ + x0;
        for (uint32_t i = 0; i < n; ++i) {
            dy[i] = static_cast<float>(yl[i]);
            dy[n + i] = static_cast<float>(yr[i]);
        }
        float* db = bandCb_ + size_t(r) * cPitch_;
        float* dr = bandCr_ + size_t(r) * cPitch_;
        if (is422) {
            // Chroma blocks top, bottom, n samples a row.
            const In* b = cb + half * block + rr * n;
            const In* c = cr + half * block + rr * n;
            db += uint64_t(mb) * n;
            dr += uint64_t(mb) * n;
            for (uint32_t i = 0; i < n; ++i) {
                db[i] = static_cast<float>(b[i]);
                dr[i] = static_cast<float>(c[i]);
            }
        } else {
            // Chroma blocks top-left, bottom-left, top-right, bottom-right.
            const In* bl = cb + half * block + rr * n;
            const In* cl = cr + half * block + rr * n;
            db += x0;
            dr += x0;
            for (uint32_t i = 0; i < n; ++i) {
                db[i] = static_cast<float>(bl[i]);
                db[n + i] = static_cast<float>(bl[2 * block + i]);
                dr[i] = static_cast<float>(cl[i]);
                dr[n + i] = static_cast<float>(cl[2 * block + i]);
            }
        }
    }
}

template <OptimizationTarget Target>
void FormatWriter<Target>::prefetchPlanes(uint32_t mb) const {
    if (traits_.family != FormatFamily::V210) return;
    const uint32_t u = 16u >> s_;
    const uint64_t first = (uint64_t(slice_.x) + uint64_t(mb) * u) * 8 / 3;  // v210 bytes
    if (uint64_t(mb) * u >= slice_.width) return;
    const uint64_t end = first + u * 8 / 3 + 4;
    for (uint32_t r = 0; r < slice_.height; ++r) {
        const uintptr_t row =
            reinterpret_cast<uintptr_t>(planeAt(slice_.planes, 0, slice_.y + r, 0));
        for (uint64_t b = first & ~uint64_t(63); b < end; b += 64)
            __builtin_prefetch(reinterpret_cast<const void*>(row + b), 1);
    }
}

template <OptimizationTarget Target>
void FormatWriter<Target>::fillFloatBand() const {
    const uint32_t chroma = slice_.chromaFormat == 3 ? bandWidth_ : bandWidth_ / 2;
    for (uint32_t r = 0; r < slice_.height; ++r) {
        for (uint32_t i = 0; i < bandWidth_; ++i) bandY_[size_t(r) * yPitch_ + i] = kBlackLuma;
        for (uint32_t i = 0; i < chroma; ++i) {
            bandCb_[size_t(r) * cPitch_ + i] = 0.0f;
            bandCr_[size_t(r) * cPitch_ + i] = 0.0f;
        }
    }
    alphaPlane_ = nullptr;
}

template <OptimizationTarget Target>
void FormatWriter<Target>::EndSlice(bool decoded, bool fillFailed) const {
    FormatEdges::State state = FormatEdges::Decoded;
    if (!decoded) {
        state = fillFailed ? FormatEdges::Filled : FormatEdges::Untouched;
        if (fillFailed) {
            // The direct steps store their black at the slice's end.
            if (inner_)
                FillBlack(*inner_);
            else if (kind_ == BandKind::Float)
                fillFloatBand();
        }
    }
    storeBand(state);
}

template <OptimizationTarget Target>
void FormatWriter<Target>::storeBand(FormatEdges::State state) const {
    if (kind_ == BandKind::Direct) return endDirect(state);
    switch (traits_.family) {
        case FormatFamily::V210: return storeV210(state);
        case FormatFamily::RGB:
            if (kind_ == BandKind::Float) return storeRGB(state);
            if (state != FormatEdges::Untouched) storeARGB();
            return;
        case FormatFamily::Planar422:
            if (state != FormatEdges::Untouched) storePlanar422();
            return;
        case FormatFamily::Planar420:
            if (state != FormatEdges::Untouched) storePlanar420();
            return;
        case FormatFamily::Planar444:
            if (state != FormatEdges::Untouched) storePlanar444();
            return;
    }
}

template <OptimizationTarget Target>
void FormatWriter<Target>::storePlanar422() const {
    const FormatPlanes& p = slice_.planes;
    const uint32_t b = traits_.sampleBytes(), x = slice_.x;
    for (uint32_t r = 0; r < slice_.height; ++r) {
        const uint32_t row = slice_.y + r;
        uint8_t* y = planeAt(p, 0, row, size_t(x) * b);
        uint8_t* cb = planeAt(p, 1, row, size_t(x / 2) * b);
        uint8_t* cr = planeAt(p, 2, row, size_t(x / 2) * b);
        if (b == 1)
            SplitCbYCrY(packedRow(r), slice_.width, y, cb, cr);
        else
            SplitCbYCrY(reinterpret_cast<const uint16_t*>(packedRow(r)), slice_.width, y, cb, cr);
    }
}

template <OptimizationTarget Target>
void FormatWriter<Target>::storePlanar420() const {
    const FormatPlanes& p = slice_.planes;
    const uint32_t b = traits_.sampleBytes(), x = slice_.x;
    // Chroma rows past the picture's (a field's last row beyond the chroma
    // plane) go to scratch.
    alignas(16) uint8_t discard[2][128 * 2 * 2];
    for (uint32_t r = 0; r < slice_.height; r += 2) {
        const uint32_t row = slice_.y + r;
        const bool second = r + 1 < slice_.height;
        const uint32_t chromaRow = row / 2;
        uint8_t* ya = planeAt(p, 0, row, size_t(x) * b);
        uint8_t* yb = second ? planeAt(p, 0, row + 1, size_t(x) * b) : nullptr;
        uint8_t *cb, *cr;
        if (chromaRow >= slice_.chromaRows) {
            cb = discard[0];
            cr = traits_.pairs ? nullptr : discard[1];
        } else if (traits_.pairs) {
            cb = planeAt(p, 1, chromaRow, size_t(x) * b);
            cr = nullptr;
        } else {
            cb = planeAt(p, 1, chromaRow, size_t(x / 2) * b);
            cr = planeAt(p, 2, chromaRow, size_t(x / 2) * b);
        }
        if (b == 1) {
            SplitCbYCrY420(packedRow(r), second ? packedRow(r + 1) : nullptr, slice_.width, ya, yb,
                           cb, cr);
        } else {
            const auto* a = reinterpret_cast<const uint16_t*>(packedRow(r));
            const auto* c = second ? reinterpret_cast<const uint16_t*>(packedRow(r + 1)) : nullptr;
            SplitCbYCrY420(a, c, slice_.width, traits_.shift, ya, yb, cb, cr);
        }
    }
}

template <OptimizationTarget Target>
void FormatWriter<Target>::storePlanar444() const {
    const FormatPlanes& p = slice_.planes;
    const uint32_t b = traits_.sampleBytes(), x = slice_.x;
    for (uint32_t r = 0; r < slice_.height; ++r) {
        const uint32_t row = slice_.y + r;
        uint8_t* y = planeAt(p, 0, row, size_t(x) * b);
        uint8_t* cb = planeAt(p, 1, row, size_t(x) * b);
        uint8_t* cr = planeAt(p, 2, row, size_t(x) * b);
        uint8_t* a = traits_.alphaPlane ? planeAt(p, 3, row, size_t(x) * b) : nullptr;
        if (b == 1)
            SplitAYCbCr(packedRow(r), slice_.width, y, cb, cr, a);
        else
            SplitAYCbCr(reinterpret_cast<const uint16_t*>(packedRow(r)), slice_.width, y, cb, cr,
                        a);
    }
}

template <OptimizationTarget Target>
void FormatWriter<Target>::storeARGB() const {
    const uint32_t b = traits_.sampleBytes(), x = slice_.x;
    for (uint32_t r = 0; r < slice_.height; ++r) {
        uint8_t* d = planeAt(slice_.planes, 0, slice_.y + r, size_t(x) * 4 * b);
        if (b == 1)
            ReorderARGB(packedRow(r), slice_.width, traits_, d);
        else
            ReorderARGB(reinterpret_cast<const uint16_t*>(packedRow(r)), slice_.width, traits_, d);
    }
}

template <OptimizationTarget Target>
FormatEdges::Edge* FormatWriter<Target>::leftEdge() const {
    if (!slice_.edges || slice_.x == 0 || slice_.sliceIndex == 0) return nullptr;
    return &slice_.edges->leftOf(slice_.mbRow, slice_.sliceIndex);
}

template <OptimizationTarget Target>
FormatEdges::Edge* FormatWriter<Target>::rightEdge() const {
    if (!slice_.edges || slice_.x + slice_.width >= slice_.pictureWidth) return nullptr;
    return &slice_.edges->leftOf(slice_.mbRow, slice_.sliceIndex + 1);
}

template <OptimizationTarget Target>
void FormatWriter<Target>::handOn(FormatEdges::Edge* left, FormatEdges::Edge* right,
                                  FormatEdges::State state) const {
    if (left) {
        left->rightState = state;
        arrive(*left, slice_.x);
    }
    if (right) {
        right->leftState = state;
        arrive(*right, slice_.x + slice_.width);
    }
}

template <OptimizationTarget Target>
void FormatWriter<Target>::arrive(FormatEdges::Edge& e, uint32_t boundaryX) const {
    if (e.arrived.fetch_add(1, std::memory_order_acq_rel) != 1) return;
    if (traits_.family == FormatFamily::V210)
        finishV210(e, boundaryX);
    else
        finishRGB(e, boundaryX);
}

// --- v210 ---------------------------------------------------------------------
//
// A row is the packed output's CbY'CrY' samples, three to a word: sample i
// lies in word i / 3. A slice whose first sample S = 2x is not the first of
// a word shares that word with the slice on its left; the left slice hands
// on its S mod 3 samples of it, the right one its other samples.

template <OptimizationTarget Target>
void FormatWriter<Target>::storeV210(FormatEdges::State state) const {
    const uint32_t first = 2 * slice_.x;          // the slice's first sample
    const uint32_t end = first + 2 * bandWidth_;  // past its last
    FormatEdges::Edge* left = first % 3 ? leftEdge() : nullptr;
    FormatEdges::Edge* right = end % 3 ? rightEdge() : nullptr;
    const bool last = slice_.x + slice_.width >= slice_.pictureWidth;
    const uint32_t wordFirst = (first + 2) / 3;  // the first word wholly its own
    // Past the last word it stores: the row's last (its group completed with
    // zeros) for the last slice of the row.
    const uint32_t wordEnd = last ? V210GroupBytes(slice_.pictureWidth) / 4 : end / 3;
    const uint32_t wordsInBand = end / 3 > wordFirst ? end / 3 - wordFirst : 0;
    const uint32_t whole = wordEnd - wordFirst < wordsInBand ? wordEnd - wordFirst : wordsInBand;
    const bool store = state != FormatEdges::Untouched;
    for (uint32_t r = 0; r < slice_.height && store; ++r) {
        const uint16_t* samples = reinterpret_cast<const uint16_t*>(packedRow(r));
        uint8_t* d = planeAt(slice_.planes, 0, slice_.y + r, 0);
        uint8_t* words = d + 4 * size_t(wordFirst);
        if constexpr (Target == AVX2)
            avx2::PackV210Words(samples + (3 * wordFirst - first), whole, words);
        else
            sse2::PackV210Words(samples + (3 * wordFirst - first), whole, words);
        // The row's last words: its samples, then zeros.
        for (uint32_t w = wordFirst + whole; w < wordEnd; ++w) {
            uint32_t v[3];
            for (uint32_t i = 0; i < 3; ++i) {
                const uint32_t at = 3 * w + i;
                v[i] = at < end ? samples[at - first] : 0;
            }
            const uint32_t word = V210Word(v[0], v[1], v[2]);
            std::memcpy(d + 4 * size_t(w), &word, 4);
        }
        if (left) std::memcpy(left->right[r], samples, 2 * (3 - first % 3));
        if (right) std::memcpy(right->left[r], samples + (end - end % 3 - first), 2 * (end % 3));
    }
    handOn(left, right, state);
}

template <OptimizationTarget Target>
void FormatWriter<Target>::finishV210(const FormatEdges::Edge& e, uint32_t boundaryX) const {
    const bool haveLeft = e.leftState != FormatEdges::Untouched;
    const bool haveRight = e.rightState != FormatEdges::Untouched;
    if (!haveLeft && !haveRight) return;
    const uint32_t at = 2 * boundaryX, word = at / 3, leftCount = at % 3;
    for (uint32_t r = 0; r < slice_.height; ++r) {
        uint8_t* d = planeAt(slice_.planes, 0, slice_.y + r, 4 * size_t(word));
        uint32_t old;
        std::memcpy(&old, d, 4);
        uint32_t v[3];
        for (uint32_t i = 0; i < 3; ++i) v[i] = (old >> (10 * i)) & 0x3FF;
        uint16_t l[2], g[2];
        std::memcpy(l, e.left[r], sizeof l);
        std::memcpy(g, e.right[r], sizeof g);
        for (uint32_t i = 0; i < 3; ++i) {
            if (i < leftCount && haveLeft) v[i] = l[i];
            if (i >= leftCount && haveRight) v[i] = g[i - leftCount];
        }
        const uint32_t out = V210Word(v[0], v[1], v[2]);
        std::memcpy(d, &out, 4);
    }
}

// --- R'G'B' from float samples ------------------------------------------------
//
// Pixel i of a 4:2:2 row takes chroma sample i / 2 when i is even, and the
// mean of samples (i - 1) / 2 and (i + 1) / 2 when odd; the row's last pixel,
// when odd, repeats its own pair's sample. The last pixel of a slice with a
// slice on its right needs that slice's first sample: the left slice hands
// on the pixel's Y', its pair's chroma and its A, the right slice its first
// chroma sample, and the second to arrive converts the pixel.

struct RGBLeftSide {
    float y, cb, cr;
    uint16_t alpha;
};
struct RGBRightSide {
    float cb, cr;
};

template <OptimizationTarget Target>
const uint16_t* FormatWriter<Target>::alphaRow(uint32_t r, uint32_t n, uint16_t* out) const {
    if (!alphaPlane_ || traits_.opaque) return nullptr;
    const uint32_t top = uint32_t(this->maxSample);
    const uint32_t divisor = slice_.alphaChannelType == 2 ? 65535u : 255u;
    if (s_ == 0) {
        const uint16_t* a = alphaPlane_ + size_t(r) * slice_.alphaRowStride;
        for (uint32_t i = 0; i < n; ++i) out[i] = uint16_t(uint32_t(a[i]) * top / divisor);
        return out;
    }
    if (!slice_.reducedAlpha) return nullptr;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t mean =
            ReducedAlphaMean(alphaPlane_, slice_.alphaRowStride, slice_.alphaRows, s_, i, r);
        out[i] = uint16_t(mean * top / divisor);
    }
    return out;
}

template <OptimizationTarget Target>
void FormatWriter<Target>::storeRGB(FormatEdges::State state) const {
    const bool is422 = slice_.chromaFormat != 3;
    FormatEdges::Edge* left = is422 ? leftEdge() : nullptr;
    FormatEdges::Edge* right = is422 ? rightEdge() : nullptr;
    const uint32_t width = slice_.width;
    // The last pixel of a slice with a right neighbour is the boundary's.
    const uint32_t n = right ? width - 1 : width;
    const uint32_t b = traits_.sampleBytes();
    alignas(16) float cbUp[128], crUp[128];
    alignas(16) uint16_t alpha[128];
    for (uint32_t r = 0; r < slice_.height && state != FormatEdges::Untouched; ++r) {
        const float* y = bandY_ + size_t(r) * yPitch_;
        const float* cb = bandCb_ + size_t(r) * cPitch_;
        const float* cr = bandCr_ + size_t(r) * cPitch_;
        const uint16_t* a = alphaRow(r, width, alpha);
        if (is422) {
            const uint32_t pairs = (width + 1) / 2;
            for (uint32_t i = 0; i < pairs; ++i) {
                cbUp[2 * i] = cb[i];
                crUp[2 * i] = cr[i];
                const bool next = i + 1 < pairs;
                cbUp[2 * i + 1] = next ? (cb[i] + cb[i + 1]) * 0.5f : cb[i];
                crUp[2 * i + 1] = next ? (cr[i] + cr[i + 1]) * 0.5f : cr[i];
            }
            cb = cbUp;
            cr = crUp;
        }
        uint8_t* d = planeAt(slice_.planes, 0, slice_.y + r, size_t(slice_.x) * 4 * b);
        ConvertRGB(rgb_, y, cb, cr, a, n, traits_, d);
        if (right) {
            RGBLeftSide side{y[width - 1], cb[width - 2], cr[width - 2],
                             uint16_t(a ? a[width - 1] : this->maxSample)};
            std::memcpy(right->left[r], &side, sizeof side);
        }
        if (left) {
            const RGBRightSide side{cb[0], cr[0]};
            std::memcpy(left->right[r], &side, sizeof side);
        }
    }
    handOn(left, right, state);
}

template <OptimizationTarget Target>
void FormatWriter<Target>::finishRGB(const FormatEdges::Edge& e, uint32_t boundaryX) const {
    if (e.leftState == FormatEdges::Untouched) return;
    const bool mean = e.leftState == FormatEdges::Decoded && e.rightState == FormatEdges::Decoded;
    const uint32_t b = traits_.sampleBytes();
    float y[16], cb[16], cr[16];
    uint16_t alpha[16];
    for (uint32_t r = 0; r < slice_.height; ++r) {
        RGBLeftSide l;
        RGBRightSide g;
        std::memcpy(&l, e.left[r], sizeof l);
        std::memcpy(&g, e.right[r], sizeof g);
        y[r] = l.y;
        cb[r] = mean ? (l.cb + g.cb) * 0.5f : l.cb;
        cr[r] = mean ? (l.cr + g.cr) * 0.5f : l.cr;
        alpha[r] = l.alpha;
    }
    storeRGBColumn(y, cb, cr, alpha, slice_.height,
                   planeAt(slice_.planes, 0, slice_.y, size_t(boundaryX - 1) * 4 * b));
}

// --- the direct steps ------------------------------------------------------

// A full-size 4:2:2 macroblock of black: code 64 of 1024 for Y', neutral
// chroma.
struct BlackMacroblock {
    float y[256], cb[128], cr[128];
    BlackMacroblock() {
        for (float& v : y) v = kBlackLuma;
        for (float& v : cb) v = 0.0f;
        for (float& v : cr) v = 0.0f;
    }
};
const BlackMacroblock& blackMacroblock() {
    static const BlackMacroblock black;
    return black;
}

template <OptimizationTarget Target>
void FormatWriter<Target>::storeRGBColumn(const float* y, const float* cb, const float* cr,
                                          const uint16_t* alpha, uint32_t n, uint8_t* dst) const {
    const ptrdiff_t pitch = slice_.planes.pitch[0];
    if constexpr (Target == AVX2)
        avx2::StoreRGBColumn(rgb_, traits_, y, cb, cr, alpha, n, dst, pitch);
    else
        sse2::StoreRGBColumn(rgb_, traits_, y, cb, cr, alpha, n, dst, pitch);
}

template <OptimizationTarget Target>
void FormatWriter<Target>::directMacroblock(uint32_t mb, const int16_t* y, const int16_t* cb,
                                            const int16_t* cr, const uint16_t* alpha) const {
    // Full-size samples as 16-bit values (an operation the slice step does
    // not call): through the float steps.
    alignas(32) float yf[256], cbf[128], crf[128];
    for (size_t i = 0; i < 256; ++i) yf[i] = y[i];
    for (size_t i = 0; i < 128; ++i) cbf[i] = cb[i], crf[i] = cr[i];
    directMacroblock(mb, yf, cbf, crf, alpha);
}

template <OptimizationTarget Target>
void FormatWriter<Target>::directMacroblock(uint32_t mb, const float* y, const float* cb,
                                            const float* cr, const uint16_t* alpha) const {
    const uint64_t x0 = uint64_t(mb) * 16;
    if (x0 >= slice_.width || slice_.height == 0) return;
    const uint32_t columns = slice_.width - x0 < 16 ? uint32_t(slice_.width - x0) : 16;
    const uint32_t rows = slice_.height, row0 = slice_.y;
    const size_t x = slice_.x + x0;
    const FormatPlanes& p = slice_.planes;
    const uint32_t b = traits_.sampleBytes();
    if (traits_.family == FormatFamily::RGB) {
        // Output alpha from the alpha plane, 16 values a row.
        alignas(32) uint16_t a[256];
        const uint16_t* scaled = nullptr;
        if (alpha && !traits_.opaque) {
            const uint32_t top = uint32_t(this->maxSample);
            const uint32_t divisor = slice_.alphaChannelType == 2 ? 65535u : 255u;
            for (uint32_t r = 0; r < rows; ++r)
                for (uint32_t i = 0; i < 16; ++i)
                    a[16 * r + i] =
                        uint16_t(uint32_t(alpha[size_t(r) * slice_.alphaRowStride + x0 + i]) * top /
                                 divisor);
            scaled = a;
        }
        ChromaColumn first;
        for (uint32_t r = 0; r < rows; ++r) {
            first.cb[r] = cb[(r / 8) * 64 + (r % 8) * 8];
            first.cr[r] = cr[(r / 8) * 64 + (r % 8) * 8];
        }
        if (mb == 0) {
            std::memcpy(firstCb_, first.cb, sizeof firstCb_);
            std::memcpy(firstCr_, first.cr, sizeof firstCr_);
        }
        // The macroblock before, now that its right neighbour is known.
        if (pendingValid_) storePending(&first);
        if (columns == 16) {
            Pending& w = *pending();
            if constexpr (Target == AVX2) {
                avx2::CopyFloats(w.y, y, 256);
                avx2::CopyFloats(w.cb, cb, 128);
                avx2::CopyFloats(w.cr, cr, 128);
            } else {
                sse2::CopyFloats(w.y, y, 256);
                sse2::CopyFloats(w.cb, cb, 128);
                sse2::CopyFloats(w.cr, cr, 128);
            }
            if (scaled) std::memcpy(w.alpha, scaled, sizeof w.alpha);
            pendingMb_ = mb;
            pendingAlpha_ = scaled != nullptr;
            pendingValid_ = true;
            return;
        }
        // The macroblock that the picture's right edge cuts: no neighbour.
        uint8_t* d = planeAt(p, 0, row0, x * 4 * b);
        if constexpr (Target == AVX2)
            avx2::StoreRGB422(rgb_, traits_, y, cb, cr, scaled, d, p.pitch[0], columns, rows,
                              nullptr);
        else
            sse2::StoreRGB422(rgb_, traits_, y, cb, cr, scaled, d, p.pitch[0], columns, rows,
                              nullptr);
        // Cut after an odd pixel: that pixel repeats its own pair's chroma.
        if ((columns & 1) == 0) {
            const uint32_t c = columns - 1;
            float ys[16], bs[16], rs[16];
            uint16_t as[16];
            for (uint32_t r = 0; r < rows; ++r) {
                const size_t band = r / 8, rr = r % 8;
                ys[r] = y[band * 128 + (c / 8) * 64 + rr * 8 + c % 8];
                bs[r] = cb[band * 64 + rr * 8 + c / 2];
                rs[r] = cr[band * 64 + rr * 8 + c / 2];
                as[r] = scaled ? scaled[16 * r + c] : uint16_t(this->maxSample);
            }
            storeRGBColumn(ys, bs, rs, as, rows, d + size_t(c) * 4 * b);
        }
        return;
    }
    MacroblockPlanes d;
    d.y = planeAt(p, 0, row0, x * b);
    d.yPitch = p.pitch[0];
    d.cPitch = p.pitch[1];
    const bool wide = b == 2;
    if (traits_.family == FormatFamily::Planar422) {
        d.cb = planeAt(p, 1, row0, (x / 2) * b);
        d.cr = planeAt(p, 2, row0, (x / 2) * b);
        if constexpr (Target == AVX2)
            avx2::StorePlanar422(this, y, cb, cr, d, columns, rows, wide);
        else
            sse2::StorePlanar422(this, y, cb, cr, d, columns, rows, wide);
        return;
    }
    // 4:2:0: the chroma rows from row0 / 2 on that the picture has.
    const uint32_t chromaRow = row0 / 2;
    const uint32_t chromaRows = slice_.chromaRows > chromaRow ? slice_.chromaRows - chromaRow : 0;
    const uint32_t at = chromaRows ? chromaRow : 0;
    d.cb = planeAt(p, 1, at, (traits_.pairs ? x : x / 2) * b);
    d.cr = traits_.pairs ? nullptr : planeAt(p, 2, at, (x / 2) * b);
    if constexpr (Target == AVX2)
        avx2::StorePlanar420(this, y, cb, cr, d, columns, rows, chromaRows, wide, traits_.shift);
    else
        sse2::StorePlanar420(this, y, cb, cr, d, columns, rows, chromaRows, wide, traits_.shift);
}

template <OptimizationTarget Target>
void FormatWriter<Target>::storePending(const ChromaColumn* next) const {
    const Pending& w = *pending();
    const uint32_t b = traits_.sampleBytes();
    uint8_t* d =
        planeAt(slice_.planes, 0, slice_.y, (size_t(slice_.x) + size_t(pendingMb_) * 16) * 4 * b);
    const uint16_t* a = pendingAlpha_ ? w.alpha : nullptr;
    if constexpr (Target == AVX2)
        avx2::StoreRGB422(rgb_, traits_, w.y, w.cb, w.cr, a, d, slice_.planes.pitch[0], 16,
                          slice_.height, next);
    else
        sse2::StoreRGB422(rgb_, traits_, w.y, w.cb, w.cr, a, d, slice_.planes.pitch[0], 16,
                          slice_.height, next);
    pendingValid_ = false;
}

template <OptimizationTarget Target>
void FormatWriter<Target>::endDirect(FormatEdges::State state) const {
    if (state == FormatEdges::Filled) {
        const BlackMacroblock& black = blackMacroblock();
        pendingValid_ = false;
        for (uint32_t mb = 0; uint64_t(mb) * 16 < slice_.width; ++mb)
            directMacroblock(mb, black.y, black.cb, black.cr, nullptr);
    }
    if (traits_.family != FormatFamily::RGB) return;
    FormatEdges::Edge* left = leftEdge();
    FormatEdges::Edge* right = rightEdge();
    // The slice's last macroblock: its last pixels with their own chroma,
    // those at a boundary again when the neighbour's is known.
    const bool last = pendingValid_;
    if (pendingValid_) storePending(nullptr);
    for (uint32_t r = 0; r < slice_.height && state != FormatEdges::Untouched; ++r) {
        if (right && last) {
            const Pending& w = *pending();
            const size_t band = r / 8, rr = r % 8;
            const RGBLeftSide side{
                w.y[band * 128 + 64 + rr * 8 + 7], w.cb[band * 64 + rr * 8 + 7],
                w.cr[band * 64 + rr * 8 + 7],
                pendingAlpha_ ? w.alpha[16 * r + 15] : uint16_t(this->maxSample)};
            std::memcpy(right->left[r], &side, sizeof side);
        }
        if (left) {
            const RGBRightSide side{firstCb_[r], firstCr_[r]};
            std::memcpy(left->right[r], &side, sizeof side);
        }
    }
    handOn(left, right, state);
}

}  // namespace

template <OptimizationTarget Target>
SliceMacroblockWriter<Target, float>* BuildFormatWriter(void* storage, const FormatSlice& slice) {
    static_assert(sizeof(FormatWriter<Target>) <= kFormatWriterBytes &&
                      alignof(FormatWriter<Target>) <= kFormatWriterAlignment,
                  "kFormatWriterBytes holds the format writer");
    FormatTraits traits;
    FormatTraitsOf(slice.format, traits);
    return new (storage) FormatWriter<Target>(slice, traits, planBand(slice, traits));
}

template SliceMacroblockWriter<SSE2, float>* BuildFormatWriter<SSE2>(void*, const FormatSlice&);
template SliceMacroblockWriter<AVX2, float>* BuildFormatWriter<AVX2>(void*, const FormatSlice&);

}  // namespace vintrel
