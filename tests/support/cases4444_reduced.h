// The reduced-size kernels of the 4:4:4:4 writer (frames with alpha) as test
// cases, shared by the tests against the references and sweeps
// (writers4444_reduced_test.cpp) and the tests of slots, pixel pairs, worked
// values and operations (writers4444_reduced_ops_test.cpp): the list of
// kernels, what kind of output each writes, and the sample blocks they read.
#ifndef VINTREL_TESTS_SUPPORT_CASES4444_REDUCED_H
#define VINTREL_TESTS_SUPPORT_CASES4444_REDUCED_H

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

#include "core/writer.h"
#include "support/reference4444_reduced.h"
#include "writers/4444/kernels4444.h"

namespace vintrel_test {
namespace reduced4444 {

struct KernelCase {
    const char* name;
    RefKind kind;
    vintrel::MacroblockKernel<SSE2> sse2;
    vintrel::MacroblockKernel<AVX2> avx2;
    int slot;  // 3..8
};

#define VINTREL_CASE(name, kind, slot) {#name, RefKind::kind, vintrel::sse2::name, vintrel::avx2::name, slot}
inline const KernelCase kCases[] = {
    VINTREL_CASE(Write4444HalfARGBU8A16FromInt16, HalfARGBU8, 3),
    VINTREL_CASE(Write4444HalfARGBU8A8FromInt16, HalfARGBU8, 3),
    VINTREL_CASE(Write4444HalfAYCbCrU8A16FromInt16, HalfAYCbCrU8, 3),
    VINTREL_CASE(Write4444HalfAYCbCrU8A8FromInt16, HalfAYCbCrU8, 3),
    VINTREL_CASE(Write4444QuarterARGBU8A16FromInt16, QuarterARGBU8A16, 4),
    VINTREL_CASE(Write4444QuarterARGBU8A8FromInt16, QuarterARGBU8A8, 4),
    VINTREL_CASE(Write4444QuarterAYCbCrU8FromInt16, QuarterAYCbCrU8, 4),
    VINTREL_CASE(Write4444EighthARGBU8FromInt16, EighthARGBU8, 5),
    VINTREL_CASE(Write4444EighthAYCbCrU8FromInt16, EighthAYCbCrU8, 5),
    VINTREL_CASE(Write4444HalfAYCbCrU16, HalfAYCbCrU16, 6),
    VINTREL_CASE(Write4444QuarterAYCbCrU16, QuarterAYCbCrU16, 7),
    VINTREL_CASE(Write4444EighthAYCbCrU16, EighthAYCbCrU16, 8),
};
#undef VINTREL_CASE

inline void PrintTo(const KernelCase& k, std::ostream* os) { *os << k.name; }

inline bool isDeep(RefKind k) {
    return k == RefKind::HalfAYCbCrU16 || k == RefKind::QuarterAYCbCrU16 ||
           k == RefKind::EighthAYCbCrU16;
}
inline bool isARGB(RefKind k) {
    return k == RefKind::HalfARGBU8 || k == RefKind::QuarterARGBU8A16 ||
           k == RefKind::QuarterARGBU8A8 || k == RefKind::EighthARGBU8;
}
inline uint32_t sizeLog2(int slot) { return slot == 3 || slot == 6 ? 1 : (slot == 4 || slot == 7 ? 2 : 3); }

// Heap blocks of exactly the kernel's sample count, so that a read past them
// shows under AddressSanitizer.
struct Samples {
    std::vector<int16_t> i16[3];
    std::vector<float> f32[3];
    const void* ptr(bool deep, int c) const {
        return deep ? static_cast<const void*>(f32[c].data()) : static_cast<const void*>(i16[c].data());
    }
};

// Pointers the kernels must never read through.
inline const uint16_t* alphaPlaneFor(int variant) {
    return variant == 0 ? nullptr : reinterpret_cast<const uint16_t*>(static_cast<uintptr_t>(0x10));
}

}  // namespace reduced4444
}  // namespace vintrel_test

#endif
