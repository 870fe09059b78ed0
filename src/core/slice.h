// A Slice decodes and writes one slice: writer first, then the slice header,
// the three components, the alpha plane and the reconstruction.
#ifndef VINTREL_CORE_SLICE_H
#define VINTREL_CORE_SLICE_H

#include <cstdint>
#include <cstring>
#include <atomic>
#include <memory>

#include "core/entropy.h"
#include "core/picture.h"
#include "core/reconstruct.h"
#include "core/writer.h"

namespace vintrel {

// Builds a slice's writer in place of the three writer classes when set; a
// seam for tests that record what reaches the writers. Null in production.
template <OptimizationTarget Target>
using WriterFactoryHook = std::unique_ptr<SliceMacroblockWriter<Target, float>> (*)(
    const PixelBuffer& sliceView, unsigned alphaBits, size_t alphaRowStride);
template <OptimizationTarget Target>
struct WriterFactoryHooks {
    static std::atomic<WriterFactoryHook<Target>> hook;
};
extern template struct WriterFactoryHooks<SSE2>;
extern template struct WriterFactoryHooks<AVX2>;

// Coefficients of the largest slice (8 macroblocks of 4:4:4: 96 blocks of 64)
// and its alpha plane (8 x 16 x 16 values).
constexpr size_t kMaxCoefficients = 96 * 64;
constexpr size_t kMaxAlphaValues = 8 * 16 * 16;

// The working memory of the slices one task decodes one after another (16
// KiB, on that task's stack). Its coefficients are zero between slices: a
// slice decodes into zeros, writing only the coefficients its data codes,
// and leaves zeros behind (full-size reconstruction clears each block as far
// as its shape reaches, anything else clears the slice's part at once). So
// the buffer is cleared once per task, as far as its largest slice reaches,
// rather than once per slice.
class SliceScratch : NonCopyable {
public:
    // The first n coefficients (at most kMaxCoefficients), all zero.
    int16_t* zeroCoefficients(size_t n) {
        if (n > zeroed_) {
            std::memset(coefficients_ + zeroed_, 0, (n - zeroed_) * sizeof(int16_t));
            zeroed_ = n;
        }
        return coefficients_;
    }

    alignas(kSampleAlignment) uint16_t alpha[kMaxAlphaValues];

    // The full-size weights prepared for one quantisation index, kept for the
    // slices after it with the same index (most slices of a frame share a
    // few): all slices of one scratch belong to one picture, whose frame
    // gives the weights, and to one code path.
    struct PreparedWeights {
        uint32_t quantizationIndex = 256;  // none yet
        FullSizeWeights luma, chroma;
    } prepared;

private:
    size_t zeroed_ = 0;  // the coefficients known to be zero
    alignas(kSampleAlignment) int16_t coefficients_[kMaxCoefficients];
};

template <OptimizationTarget Target>
class Slice : NonCopyable {
public:
    // `scratch` holds zero coefficients, and does so again afterwards.
    Slice(unsigned mbRow, unsigned indexInRow, const Picture<Target>& picture,
          const Bitstream& data, SliceScratch& scratch);

    uint32_t sliceHeaderSize = 0;
    uint32_t quantizationIndex = 0;
    uint32_t codedSizeOfYData = 0;
    uint32_t codedSizeOfCbData = 0;
    uint32_t codedSizeOfCrData = 0;
    uint32_t mbRow;
    uint32_t indexInRow;
    const Picture<Target>* picture;
    Bitstream bitstream;
    std::unique_ptr<SliceMacroblockWriter<Target, float>> writer;
    // True once the slice's data has decoded (and its pixels, if it has any
    // in the output, are written). A slice fails, and stays unwritten, when
    // its fixed header is not wholly in the data or a component's
    // coefficients do not decode.
    bool decoded = false;

    // The slice's writer, or null when its rectangle lies wholly outside the
    // output. Throws "Unsupported bit depth in PixelBuffer".
    std::unique_ptr<SliceMacroblockWriter<Target, float>> createMacroblockWriter() const;
    bool decodeCoefficients(int16_t* out, unsigned blockCount, uint64_t codedSize,
                            unsigned log2BlockCount) const;
    void decodeAlpha(uint16_t* plane, unsigned valueCount) const;
    // Leaves the full-size coefficients zero.
    void reconstructMacroblocks(int16_t* y, int16_t* cb, int16_t* cr, const uint16_t* alpha,
                                SliceScratch::PreparedWeights& prepared) const;

private:
    unsigned macroblockCount() const { return picture->sliceWidths[indexInRow]; }
    unsigned coefficientsPerBlock = 64;
};

extern template class Slice<SSE2>;
extern template class Slice<AVX2>;

}  // namespace vintrel

#endif
