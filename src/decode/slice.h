// SPDX-License-Identifier: BSD-2-Clause
// The slice step: a Slice describes one slice of a picture (its place, its
// bytes and its header, a plain value); decodeSlice decodes and writes it:
// writer first, then the slice header, the three components, the alpha
// plane and the reconstruction.
#ifndef VINTREL_DECODE_SLICE_H
#define VINTREL_DECODE_SLICE_H

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "bitstream/slice_header.h"
#include "decode/picture.h"
#include "reconstruct/reconstruct.h"
#include "writers/formats/format_writer.h"
#include "writers/writer.h"

namespace vintrel {

// Alignment of every sample and coefficient array handed between stages.
constexpr size_t kSampleAlignment = 32;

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

// Room for one writer of any of the three classes or the format writer, on
// either path.
constexpr size_t kWriterBytes = std::max(
    {kFormatWriterBytes, sizeof(Slice422MacroblockWriter<SSE2, float>),
     sizeof(Slice444MacroblockWriter<SSE2, float>), sizeof(Slice4444MacroblockWriter<SSE2, float>),
     sizeof(Slice422MacroblockWriter<AVX2, float>), sizeof(Slice444MacroblockWriter<AVX2, float>),
     sizeof(Slice4444MacroblockWriter<AVX2, float>)});
constexpr size_t kWriterAlignment = std::max(
    {kFormatWriterAlignment, alignof(Slice422MacroblockWriter<SSE2, float>),
     alignof(Slice444MacroblockWriter<SSE2, float>),
     alignof(Slice4444MacroblockWriter<SSE2, float>),
     alignof(Slice422MacroblockWriter<AVX2, float>), alignof(Slice444MacroblockWriter<AVX2, float>),
     alignof(Slice4444MacroblockWriter<AVX2, float>)});

// The working memory of the slices one thread decodes one after another
// (about 18 KiB). Its coefficients are zero between slices: a slice decodes into
// zeros, writing only the coefficients its data codes, and leaves zeros
// behind (full-size reconstruction clears each block as far as its shape
// reaches, anything else clears the slice's part at once). So the buffer is
// cleared once per scratch, as far as its largest slice reaches, rather than
// once per slice.
class SliceScratch {
public:
    SliceScratch() = default;
    SliceScratch(const SliceScratch&) = delete;
    SliceScratch& operator=(const SliceScratch&) = delete;

    // The first n coefficients (at most kMaxCoefficients), all zero.
    int16_t* zeroCoefficients(size_t n) {
        if (n > zeroed_) {
            std::memset(coefficients_ + zeroed_, 0, (n - zeroed_) * sizeof(int16_t));
            zeroed_ = n;
        }
        return coefficients_;
    }

    // Before the first slice a loop decodes with this scratch: the prepared
    // weights belong to the frame (or code path) before.
    void startPicture() { prepared.quantizationIndex = 256; }
    // After a slice that threw: its coefficients may be left non-zero.
    void forgetZeros() { zeroed_ = 0; }

    alignas(kSampleAlignment) uint16_t alpha[kMaxAlphaValues];

    // Where each slice's writer is built (SliceWriter), so that a slice
    // allocates nothing.
    void* writerStorage() { return writerStorage_; }

    // The full-size weights prepared for one quantisation index, kept for the
    // slices after it with the same index (most slices of a frame share a
    // few): the slices of one scratch between two calls of startPicture
    // belong to one frame (both its pictures), which gives the weights, and
    // to one code path.
    struct PreparedWeights {
        uint32_t quantizationIndex = 256;  // none yet
        FullSizeWeights luma, chroma;
    } prepared;

private:
    size_t zeroed_ = 0;  // the coefficients known to be zero
    alignas(kWriterAlignment) unsigned char writerStorage_[kWriterBytes];
    alignas(kSampleAlignment) int16_t coefficients_[kMaxCoefficients];
};

struct Slice {
    uint32_t mbRow = 0;
    uint32_t indexInRow = 0;
    const Picture* picture = nullptr;
    Bitstream bitstream{nullptr, 0};  // from the slice's first byte to the end of the data
    SliceHeader header;

    unsigned macroblockCount() const { return picture->sliceWidths[indexInRow]; }
};

// One slice's writer, destroyed with this holder: built in place in a
// scratch's writer storage, or made by the test seam's factory.
template <OptimizationTarget Target>
class SliceWriter {
public:
    using Writer = SliceMacroblockWriter<Target, float>;
    SliceWriter() = default;
    ~SliceWriter() {
        if (placed_) writer_->~Writer();
    }
    SliceWriter(const SliceWriter&) = delete;
    SliceWriter& operator=(const SliceWriter&) = delete;

    // Builds a W in `storage` (a scratch's writerStorage()); no writer may be
    // held yet.
    template <class W, class... Args>
    void build(void* storage, Args&&... args) {
        static_assert(sizeof(W) <= kWriterBytes && alignof(W) <= kWriterAlignment,
                      "the writer storage holds every writer class");
        writer_ = new (storage) W(std::forward<Args>(args)...);
        placed_ = true;
    }
    // Holds a writer that a builder made in a scratch's writer storage; no
    // writer may be held yet.
    void place(Writer* writer) {
        writer_ = writer;
        placed_ = true;
    }
    void adopt(std::unique_ptr<Writer> writer) {
        owned_ = std::move(writer);
        writer_ = owned_.get();
    }

    Writer* get() const { return writer_; }
    explicit operator bool() const { return writer_ != nullptr; }
    Writer& operator*() const { return *writer_; }
    Writer* operator->() const { return writer_; }

private:
    Writer* writer_ = nullptr;
    bool placed_ = false;
    std::unique_ptr<Writer> owned_;
};

// The kernels of every slice writer of the frame: its writer class, output
// coding and depth, and stream alpha depth.
template <OptimizationTarget Target>
WriterKernels<Target> chooseSliceKernels(const Frame& frame);

// Builds the slice's writer into `writer` (left empty when the slice's
// rectangle lies wholly outside the output), with the frame's kernels, in
// the scratch's writer storage. Throws "Unsupported bit depth in
// PixelBuffer".
template <OptimizationTarget Target>
void createMacroblockWriter(const Slice& slice, const WriterKernels<Target>& kernels,
                            SliceScratch& scratch, SliceWriter<Target>& writer);

// Decodes and writes slice k of macroblock row `row`, whose bytes start
// offsetInRow bytes into the row, with the frame's writer kernels. False
// when the slice's data did not decode (the slice is left unwritten): its
// fixed header is not wholly in the data, or a component's coefficients do
// not decode. `scratch` holds zero coefficients, and does so again
// afterwards.
template <OptimizationTarget Target>
bool decodeSlice(const Picture& picture, uint32_t row, uint32_t k, uint32_t offsetInRow,
                 const WriterKernels<Target>& kernels, SliceScratch& scratch);

extern template bool decodeSlice<SSE2>(const Picture&, uint32_t, uint32_t, uint32_t,
                                       const WriterKernels<SSE2>&, SliceScratch&);
extern template bool decodeSlice<AVX2>(const Picture&, uint32_t, uint32_t, uint32_t,
                                       const WriterKernels<AVX2>&, SliceScratch&);

}  // namespace vintrel

#endif
