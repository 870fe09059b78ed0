// SPDX-License-Identifier: BSD-2-Clause
#include "decode/slice.h"

#include <cstring>

#include "decode/path_table.h"
#include "writers/reduced_alpha.h"

namespace vintrel {

namespace {

unsigned log2Of(unsigned powerOfTwo) { return unsigned(__builtin_ctz(powerOfTwo)); }

// One component's coefficients from data[0, codedSize); false when they do
// not decode.
template <OptimizationTarget Target>
bool decodeComponent(const Slice& slice, const Bitstream& data, int16_t* out, unsigned blockCount,
                     uint64_t codedSize, unsigned coefficientsPerBlock) {
    const Frame& frame = *slice.picture->frame;
    const unsigned s = frame.request.downscaleLog2;
    // Full size: in the order the transform reads them, whatever the scan.
    const CoefficientOrder order = s != 0 ? CoefficientOrder::Scan
                                   : frame.interlaceMode == 0
                                       ? CoefficientOrder::ProgressiveTransform
                                       : CoefficientOrder::InterlacedTransform;
    const ComponentLayout layout{blockCount, log2Of(blockCount), coefficientsPerBlock, s, order,
                                 true};
    return PathTable<Target>::decodeCoefficients(data, codedSize, out, layout);
}

// Reconstructs every macroblock of the slice and hands it to the writer's
// operation for the output's size and depth. Leaves the full-size
// coefficients zero.
template <OptimizationTarget Target>
void reconstructMacroblocks(const Slice& slice, const SliceMacroblockWriter<Target, float>& w,
                            int16_t* y, int16_t* cb, int16_t* cr, const uint16_t* alpha, size_t cpb,
                            SliceScratch::PreparedWeights& prepared) {
    using D = PathTable<Target>;
    const Picture& picture = *slice.picture;
    const Frame& frame = *picture.frame;
    // 0 to 3: the frame refuses every other reduction before any slice.
    const unsigned s = frame.request.downscaleLog2;
    const uint32_t q = slice.header.quantizationIndex;
    const float qs = static_cast<float>(q <= 128 ? int(q) : 4 * int(q) - 384);
    const unsigned nc = frame.chromaFormat == 3 ? 4 : 2;
    const bool progressive = frame.interlaceMode == 0;
    const bool eightBit = BytesPerSample(picture.output.bitsPerSample) == 1;
    const float* lw = frame.lumaWeights;
    const float* cw = frame.chromaWeights;

    alignas(kSampleAlignment) float yf[256], cbf[256], crf[256];
    alignas(kSampleAlignment) int16_t yi[64], cbi[64], cri[64];
    using W = SliceMacroblockWriter<Target, float>;
    const unsigned mbCount = slice.macroblockCount();
    // Every macroblock: Y through luma(coefficients, blockCount, out), Cb and
    // Cr through chroma(...), then the writer's operation `write`.
    auto forEachMacroblock = [&](auto luma, auto chroma, auto* outY, auto* outCb, auto* outCr,
                                 auto write) {
        for (unsigned m = 0; m < mbCount; ++m) {
            luma(y + size_t(m) * 4 * cpb, 4u, outY);
            chroma(cb + size_t(m) * nc * cpb, nc, outCb);
            chroma(cr + size_t(m) * nc * cpb, nc, outCr);
            (w.*write)(m, outY, outCb, outCr, alpha);
        }
    };
    if (s == 0) {
        if (prepared.quantizationIndex == 256) {
            D::prepareFullSizeWeights(lw, qs, prepared.luma);
            D::prepareFullSizeWeights(cw, qs, prepared.chroma);
            prepared.quantizationIndex = q;
        } else if (prepared.quantizationIndex != q) {
            D::rescaleFullSizeWeights(lw, qs, prepared.luma);
            D::rescaleFullSizeWeights(cw, qs, prepared.chroma);
            prepared.quantizationIndex = q;
        }
        for (unsigned m = 0; m < mbCount; ++m) {
            D::reconstructFullMacroblock(y + size_t(m) * 4 * 64, cb + size_t(m) * nc * 64,
                                         cr + size_t(m) * nc * 64, nc, prepared.luma,
                                         prepared.chroma, yf, cbf, crf);
            w.WriteMacroblock(m, yf, cbf, crf, alpha);
        }
        return;
    }
    // Reduced sizes: one routine for Y and one for Cb and Cr, with the
    // weights of each.
    auto reduced = [&](auto lumaRoutine, auto chromaRoutine, auto* outY, auto* outCb, auto* outCr,
                       auto write) {
        forEachMacroblock([&](const int16_t* c, unsigned n,
                              auto* out) { lumaRoutine(c, n, lw, out, qs, progressive); },
                          [&](const int16_t* c, unsigned n, auto* out) {
                              chromaRoutine(c, n, cw, out, qs, progressive);
                          },
                          outY, outCb, outCr, write);
    };
    if (eightBit) {
        if (s == 1)
            reduced(D::reconstructHalfBlocksInt16, D::reconstructHalfBlocksInt16, yi, cbi, cri,
                    &W::WriteHalfMacroblockInt16);
        else if (s == 2)
            reduced(D::reconstructQuarterBlocksInt16, D::reconstructQuarterBlocksInt16, yi, cbi,
                    cri, &W::WriteQuarterMacroblockInt16);
        else
            reduced(D::reconstructEighthBlocksInt16, D::reconstructEighthBlocksInt16, yi, cbi, cri,
                    &W::WriteEighthMacroblockInt16);
    } else if (s == 1) {
        reduced(D::reconstructHalfBlocks, D::reconstructHalfBlocks, yf, cbf, crf,
                &W::WriteHalfMacroblock);
    } else if (s == 2) {
        reduced(D::reconstructQuarterBlocks, D::reconstructQuarterBlocks, yf, cbf, crf,
                &W::WriteQuarterMacroblock);
    } else {
        // The SSE2 path multiplies in another order for Cb and Cr.
        reduced(D::reconstructEighthBlocks, D::reconstructEighthChromaBlocks, yf, cbf, crf,
                &W::WriteEighthMacroblock);
    }
}

}  // namespace

template <OptimizationTarget Target>
bool decodeSlice(const Picture& picture, uint32_t row, uint32_t k, uint32_t offsetInRow,
                 const WriterKernels<Target>& kernels, SliceScratch& scratch) {
    const uint64_t off = picture.rowOffsets[row] + offsetInRow;
    const uint64_t n = off < picture.slices.size ? off : picture.slices.size;
    Slice slice;
    slice.mbRow = row;
    slice.indexInRow = k;
    slice.picture = &picture;
    slice.bitstream = Bitstream{picture.slices.bits + n, picture.slices.size - n};

    // The writer comes first, so whether a request is refused never depends
    // on the slice's data.
    SliceWriter<Target> writer;
    createMacroblockWriter<Target>(slice, kernels, scratch, writer);

    const Frame& frame = *picture.frame;
    const bool decoded = [&] {
        const bool hasAlpha = frame.alphaChannelType != 0;
        SliceHeader& h = slice.header;
        if (!readSliceHeader(slice.bitstream, hasAlpha, h)) return false;
        Bitstream data = slice.bitstream;
        data.advance(h.sliceHeaderSize);

        const unsigned mbCount = slice.macroblockCount();
        const unsigned lumaBlocks = 4 * mbCount;
        const unsigned chromaBlocks = (frame.chromaFormat == 3 ? 4 : 2) * mbCount;
        const unsigned s = frame.request.downscaleLog2;
        const unsigned cpb = frame.interlaceMode != 0 ? 64 : 64u >> (2 * s);

        uint64_t crSize;
        if (hasAlpha) {
            crSize = h.codedSizeOfCrData;
        } else {
            // Whatever the slice holds after the header, Y and Cb; a corrupt slice
            // can make this wrap to a huge length, which the readers bound by the
            // bytes actually left.
            const uint32_t afterHeader = uint32_t(picture.sliceSize(row, k)) - h.sliceHeaderSize;
            crSize = uint64_t(afterHeader) - h.codedSizeOfYData - h.codedSizeOfCbData;
        }

        const size_t coefficientCount = size_t(lumaBlocks + 2 * chromaBlocks) * cpb;
        int16_t* y = scratch.zeroCoefficients(coefficientCount);
        int16_t* cb = y + size_t(lumaBlocks) * cpb;
        int16_t* cr = cb + size_t(chromaBlocks) * cpb;
        uint16_t* alpha = scratch.alpha;
        // What the decoding wrote, back to zero at once (a slice that does not
        // decode or is not written, or a reduced size).
        auto clearCoefficients = [&] { std::memset(y, 0, coefficientCount * sizeof(int16_t)); };

        if (!decodeComponent<Target>(slice, data, y, lumaBlocks, h.codedSizeOfYData, cpb)) {
            clearCoefficients();
            return false;
        }
        data.advance(h.codedSizeOfYData);
        if (!decodeComponent<Target>(slice, data, cb, chromaBlocks, h.codedSizeOfCbData, cpb)) {
            clearCoefficients();
            return false;
        }
        data.advance(h.codedSizeOfCbData);
        if (!decodeComponent<Target>(slice, data, cr, chromaBlocks, crSize, cpb)) {
            clearCoefficients();
            return false;
        }
        data.advance(crSize);

        // At reduced sizes the alpha plane is decoded only when the request asks
        // for the frame's alpha there (4:4:4 output has an A sample to carry it).
        const bool reducedAlpha =
            hasAlpha && frame.chromaFormat == 3 && s != 0 && frame.request.decodeReducedAlpha;
        const uint32_t lines =
            row == picture.mbRows - 1 ? picture.pictureHeight - 16 * (picture.mbRows - 1) : 16;
        if (hasAlpha && (s == 0 || reducedAlpha)) {
            const unsigned alphaBits = frame.alphaChannelType == 1 ? 8 : 16;
            PathTable<Target>::decodeAlpha(data, alphaBits, alpha, mbCount * 16 * lines);
        }
        if (writer)
            reconstructMacroblocks<Target>(slice, *writer, y, cb, cr, hasAlpha ? alpha : nullptr,
                                           cpb, scratch.prepared);
        if (reducedAlpha && writer)
            StoreReducedAlpha(writer->output, s, alpha, size_t(mbCount) * 16, lines,
                              uint32_t(writer->maxSample),
                              frame.alphaChannelType == 2 ? 65535u : 255u);
        if (s != 0 || !writer) clearCoefficients();
        return true;
    }();
    if (writer) writer->EndSlice(decoded, frame.request.fillFailed);
    return decoded;
}

template <OptimizationTarget Target>
WriterKernels<Target> chooseSliceKernels(const Frame& frame) {
    const unsigned alphaBits = frame.alphaChannelType == 2 ? 16 : 8;
    const WriterClass writerClass = WriterClassOf(frame.chromaFormat, frame.alphaChannelType);
    return ChooseWriterKernels<Target>(writerClass, frame.output.colorCoding,
                                       frame.output.bitsPerSample,
                                       writerClass == WriterClass::Slice4444 ? alphaBits : 0);
}

template <OptimizationTarget Target>
void createMacroblockWriter(const Slice& slice, const WriterKernels<Target>& kernels,
                            SliceScratch& scratch, SliceWriter<Target>& writer) {
    const Picture& picture = *slice.picture;
    const Frame& frame = *picture.frame;
    const uint32_t k = slice.indexInRow;
    const uint32_t s = frame.request.downscaleLog2;
    const uint32_t u = 16u >> s;
    int64_t width = uint32_t(picture.sliceWidths[k] * u);
    if (k == picture.slicesPerRow - 1)
        width -= uint32_t(picture.mbColumns * u - frame.output.width);
    int64_t height = u;
    if (slice.mbRow == picture.mbRows - 1)
        height -= uint32_t(picture.mbRows * u - picture.outputRows);
    if (width <= 0 || height <= 0) return;

    const uint64_t firstColumn = picture.sliceFirstColumns[k];

    PixelBuffer view = picture.output;
    view.width = size_t(width);
    view.height = size_t(height);
    const uint64_t x = u * firstColumn;
    const uint32_t yRow = u * slice.mbRow;
    view.baseAddress = static_cast<uint8_t*>(view.baseAddress) +
                       ptrdiff_t(view.rowBytes) * ptrdiff_t(yRow) +
                       ptrdiff_t(x * view.samplesPerPixel * BytesPerSample(view.bitsPerSample));

    const unsigned alphaBits = frame.alphaChannelType == 2 ? 16 : 8;
    const size_t alphaRowStride = uint32_t(picture.sliceWidths[k] * u);
    if (frame.request.format != 0) {
        FormatSlice f;
        f.format = frame.request.format;
        f.videoRange = frame.request.videoRange;
        f.chromaFormat = frame.chromaFormat;
        f.alphaChannelType = frame.alphaChannelType;
        f.reducedAlpha = frame.alphaChannelType != 0 && frame.chromaFormat == 3 && s != 0 &&
                         frame.request.decodeReducedAlpha;
        f.planes = picture.planes;
        f.x = uint32_t(x);
        f.y = yRow;
        f.width = uint32_t(width);
        f.height = uint32_t(height);
        f.pictureWidth = uint32_t(frame.output.width);
        f.chromaRows = picture.chromaRows;
        f.alphaRowStride = alphaRowStride;
        f.alphaRows = slice.mbRow == picture.mbRows - 1
                          ? picture.pictureHeight - 16 * (picture.mbRows - 1)
                          : 16;
        f.edges = picture.edges.get();
        f.mbRow = slice.mbRow;
        f.sliceIndex = k;
        f.frameOutput = frame.output;
        writer.place(BuildFormatWriter<Target>(scratch.writerStorage(), f));
        return;
    }
    if (const WriterFactoryHook<Target> hook =
            WriterFactoryHooks<Target>::hook.load(std::memory_order_relaxed)) {
        writer.adopt(hook(view, frame.alphaChannelType ? alphaBits : 0, alphaRowStride));
        return;
    }
    void* storage = scratch.writerStorage();
    switch (WriterClassOf(frame.chromaFormat, frame.alphaChannelType)) {
        case WriterClass::Slice422:
            writer.template build<Slice422MacroblockWriter<Target, float>>(storage, view, kernels);
            return;
        case WriterClass::Slice444:
            writer.template build<Slice444MacroblockWriter<Target, float>>(storage, view, kernels);
            return;
        case WriterClass::Slice4444: break;
    }
    writer.template build<Slice4444MacroblockWriter<Target, float>>(storage, view, alphaRowStride,
                                                                    kernels);
}

template <OptimizationTarget Target>
std::atomic<WriterFactoryHook<Target>> WriterFactoryHooks<Target>::hook{nullptr};
template struct WriterFactoryHooks<SSE2>;
template struct WriterFactoryHooks<AVX2>;

template bool decodeSlice<SSE2>(const Picture&, uint32_t, uint32_t, uint32_t,
                                const WriterKernels<SSE2>&, SliceScratch&);
template bool decodeSlice<AVX2>(const Picture&, uint32_t, uint32_t, uint32_t,
                                const WriterKernels<AVX2>&, SliceScratch&);
template WriterKernels<SSE2> chooseSliceKernels<SSE2>(const Frame&);
template WriterKernels<AVX2> chooseSliceKernels<AVX2>(const Frame&);
template void createMacroblockWriter<SSE2>(const Slice&, const WriterKernels<SSE2>&, SliceScratch&,
                                           SliceWriter<SSE2>&);
template void createMacroblockWriter<AVX2>(const Slice&, const WriterKernels<AVX2>&, SliceScratch&,
                                           SliceWriter<AVX2>&);

}  // namespace vintrel
