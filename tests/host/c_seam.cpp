// SPDX-License-Identifier: BSD-2-Clause
// The seam of the C test program's second build: slice tasks that throw, to
// reach the out-of-memory and internal-error statuses, through the writer
// factory's test hook.
#include <new>

#include "decode/slice.h"
#include "host/c_test_support.h"

namespace {

int throwKind = 0;

template <OptimizationTarget Target>
std::unique_ptr<vintrel::SliceMacroblockWriter<Target, float>> throwing(const PixelBuffer&,
                                                                        unsigned, size_t) {
    if (throwKind == 1) throw std::bad_alloc();
    throw 7;
}

}  // namespace

extern "C" void vintrel_test_throw_in_slices(int kind) {
    throwKind = kind;
    vintrel::WriterFactoryHooks<SSE2>::hook.store(kind ? throwing<SSE2> : nullptr);
    vintrel::WriterFactoryHooks<AVX2>::hook.store(kind ? throwing<AVX2> : nullptr);
}
