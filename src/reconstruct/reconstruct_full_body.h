// SPDX-License-Identifier: BSD-2-Clause
// The walk of full-size reconstruction, written once for both code paths over
// the block kernels of one target: a macroblock's blocks go in groups that
// share their weights (the luma blocks; the Cb and Cr blocks together), and
// each group is classified once by the union of its coefficients, so that
// every block of it takes the same kernel and the choice between sparse
// shapes is made once per group rather than once per block.
//
// Include this file inside namespace vintrel::sse2 or vintrel::avx2, after
// <cstring>, core/reconstruct.h, the target's `ShapeUnion` (made from the
// coefficients of one block, add(c) takes in those of another, shape() gives
// the narrowest shape that holds all it took in) and its template `withKernels(weights, f)`, which
// calls f(kernels) with a kernel set for those weights:
//   weights               the weights; zeroAware says whether they allow the
//                         shortened transforms
//   block<shape>(c, out)  one block of at most that shape (kConstant, kRow0,
//                         kRows01 or kCorner) to 64 samples
//   denseBlocks(c, left, out)  the first of `left` blocks (or more of them)
//                         through the whole transform; the blocks done
// The shortened kernels give bit for bit the samples of the full transform
// for every block within their shape, so a block may take the kernel of a
// wider shape than its own. The routines of core/reconstruct.h are defined in
// the including target's namespace.
#ifndef VINTREL_RECONSTRUCT_RECONSTRUCT_FULL_BODY_H
#define VINTREL_RECONSTRUCT_RECONSTRUCT_FULL_BODY_H

namespace {

// Sets the elements a block of `shape` can hold (transform order) to zero.
template <BlockShape shape>
inline void clearBlock(int16_t* c) {
    switch (shape) {
        case kConstant: c[0] = 0; break;
        case kRow0:
        case kRows01:  // elements 0-3 and 16-19
            std::memset(c, 0, 4 * sizeof(int16_t));
            std::memset(c + 16, 0, 4 * sizeof(int16_t));
            break;
        case kCorner:  // elements 0-7 and 16-23
            std::memset(c, 0, 8 * sizeof(int16_t));
            std::memset(c + 16, 0, 8 * sizeof(int16_t));
            break;
        default: std::memset(c, 0, 64 * sizeof(int16_t)); break;
    }
}

// The widest shape among the blocks of the runs (that of the union of their
// coefficients), kAny when the weights do not allow the shortened transforms
// (or the first run is empty).
template <class Kernels>
inline BlockShape shapeOf(const Kernels& k, const BlockRun* runs, unsigned count) {
    if (!k.weights.zeroAware || runs[0].blocks == 0) return kAny;
    ShapeUnion u(runs[0].coefficients);
    for (unsigned r = 0; r < count; ++r)
        for (unsigned b = r == 0 ? 1 : 0; b < runs[r].blocks; ++b)
            u.add(runs[r].coefficients + size_t(b) * 64);
    return u.shape();
}

// One block through the shortened kernel of `shape`; false for kAny.
template <class Kernels>
inline bool shortenedBlock(const Kernels& k, BlockShape shape, const int16_t* c, float* out) {
    switch (shape) {
        case kConstant: k.template block<kConstant>(c, out); return true;
        case kRow0: k.template block<kRow0>(c, out); return true;
        case kRows01: k.template block<kRows01>(c, out); return true;
        case kCorner: k.template block<kCorner>(c, out); return true;
        default: return false;
    }
}

// n blocks of any shape, each taking the kernel of its own.
template <class Kernels>
inline void anyBlocks(const Kernels& k, const int16_t* coefficients, unsigned blockCount,
                      float* output) {
    for (unsigned b = 0; b < blockCount; ++b) {
        const int16_t* c = coefficients + size_t(b) * 64;
        float* out = output + size_t(b) * 64;
        if (k.weights.zeroAware && shortenedBlock(k, ShapeUnion(c).shape(), c, out)) continue;
        b += k.denseBlocks(c, blockCount - b, out) - 1;
    }
}

template <BlockShape shape, class Kernels>
inline void runsOfShape(const Kernels& k, const BlockRun* runs, unsigned count) {
    for (unsigned r = 0; r < count; ++r)
        for (unsigned b = 0; b < runs[r].blocks; ++b) {
            int16_t* c = runs[r].coefficients + size_t(b) * 64;
            k.template block<shape>(c, runs[r].samples + size_t(b) * 64);
            clearBlock<shape>(c);
        }
}

// The blocks of the runs, all with the same weights, to samples; their
// coefficients are left zero.
template <class Kernels>
inline void reconstructRuns(const Kernels& k, const BlockRun* runs, unsigned count) {
    switch (shapeOf(k, runs, count)) {
        case kConstant: runsOfShape<kConstant>(k, runs, count); break;
        case kRow0: runsOfShape<kRow0>(k, runs, count); break;
        case kRows01: runsOfShape<kRows01>(k, runs, count); break;
        case kCorner: runsOfShape<kCorner>(k, runs, count); break;
        default:
            for (unsigned r = 0; r < count; ++r) {
                anyBlocks(k, runs[r].coefficients, runs[r].blocks, runs[r].samples);
                std::memset(runs[r].coefficients, 0, size_t(runs[r].blocks) * 64 * sizeof(int16_t));
            }
            break;
    }
}

}  // namespace

void reconstructFullBlocksPrepared(int16_t* coefficients, unsigned blockCount,
                                   const FullSizeWeights& weights, float* output) {
    const BlockRun run{coefficients, blockCount, output};
    withKernels(weights, [&](const auto& k) { reconstructRuns(k, &run, 1); });
}

void reconstructFullMacroblock(int16_t* y, int16_t* cb, int16_t* cr, unsigned chromaBlocks,
                               const FullSizeWeights& lumaWeights,
                               const FullSizeWeights& chromaWeights, float* yOut, float* cbOut,
                               float* crOut) {
    const BlockRun luma{y, 4, yOut};
    withKernels(lumaWeights, [&](const auto& k) { reconstructRuns(k, &luma, 1); });
    const BlockRun chroma[2] = {{cb, chromaBlocks, cbOut}, {cr, chromaBlocks, crOut}};
    withKernels(chromaWeights, [&](const auto& k) { reconstructRuns(k, chroma, 2); });
}

#endif
