// SPDX-License-Identifier: BSD-2-Clause
/* Helpers of the C interface test program, written in C++ and callable from
 * C: the decode call of the C++ interface, for byte-for-byte comparisons,
 * and (in the build linked with the library's objects) a way to make every
 * slice task throw. */
#ifndef VINTREL_TESTS_HOST_C_TEST_SUPPORT_H
#define VINTREL_TESTS_HOST_C_TEST_SUPPORT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ProResDecoderInterface::DecompressFrameFromBits with these arguments
 * (target 0 SSE2, 1 AVX2): 1 when it returned true, 0 when false, -1 when it
 * threw, with the exception's text copied to error. */
int vintrel_test_cpp_decode(const void* bits, size_t size, unsigned downscale_log2, unsigned coding,
                            unsigned bits_per_sample, void* dest, int32_t row_bytes, int target,
                            char* error, size_t error_bytes);

/* From now on every slice task throws: 1 std::bad_alloc, 2 an exception of
 * no standard type, 0 nothing (the normal decoder). */
void vintrel_test_throw_in_slices(int kind);

#ifdef __cplusplus
}
#endif

#endif
