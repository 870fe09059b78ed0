// SPDX-License-Identifier: BSD-2-Clause
// Double-precision references of the 8x8 inverse DCT and of its 2x2 and 4x4
// group means, and the code-path table the transform and reconstruction tests
// share.
#ifndef VINTREL_TESTS_SUPPORT_IDCT_REFERENCE_H
#define VINTREL_TESTS_SUPPORT_IDCT_REFERENCE_H

#include <cmath>
#include <cstdint>

namespace vintrel_test {

// f(y, x) = sum over v, u of C(v) C(u) / 4 F(v, u) cos((2y+1) v pi/16) cos((2x+1) u pi/16).
template <class T>
inline void ReferenceInverseDCT(const T* src, double* dst) {
    const double pi = 3.14159265358979323846;
    double basis[8][8];  // [position][frequency]
    for (int y = 0; y < 8; ++y)
        for (int v = 0; v < 8; ++v)
            basis[y][v] = (v == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * y + 1) * v * pi / 16);
    double tmp[64];
    for (int y = 0; y < 8; ++y)
        for (int u = 0; u < 8; ++u) {
            double s = 0;
            for (int v = 0; v < 8; ++v) s += basis[y][v] * double(src[8 * v + u]);
            tmp[8 * y + u] = s;
        }
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            double s = 0;
            for (int u = 0; u < 8; ++u) s += basis[x][u] * tmp[8 * y + u];
            dst[8 * y + x] = s;
        }
}

// Plain scalar model of the float 8x8 inverse transform of both code paths,
// operation for operation in the same order (each a single float rounding):
// inputs times 1/8, then an 8-point flowgraph scaled by sqrt(8) along each
// coefficient row, then along each column. The SIMD transforms must give
// exactly these bits.
inline void ModelInverseDCT8(float* v, int stride) {
    const float r2 = 0x1.6a09e6p+0f, k2 = 0x1.4e7aeap+0f, k6 = 0x1.1517a8p-1f;
    const float c1 = 0x1.f6297cp-1f, s1 = 0x1.8f8b84p-3f, c3 = 0x1.a9b662p-1f, s3 = 0x1.1c73b4p-1f;
    float f[8];
    for (int i = 0; i < 8; ++i) f[i] = v[i * stride];
    const float e0 = f[0] + f[4], e1 = f[0] - f[4];
    const float o0 = k2 * f[2] + k6 * f[6], o1 = k6 * f[2] - k2 * f[6];
    const float E0 = e0 + o0, E3 = e0 - o0, E1 = e1 + o1, E2 = e1 - o1;
    const float b7 = f[1] + f[7], b4 = f[1] - f[7], b5 = r2 * f[3], b6 = r2 * f[5];
    const float a4 = b4 + b6, a6 = b4 - b6, a7 = b7 + b5, a5 = b7 - b5;
    const float O0 = s3 * a4 + c3 * a7, O3 = c3 * a4 - s3 * a7;
    const float O1 = s1 * a5 + c1 * a6, O2 = c1 * a5 - s1 * a6;
    const float out[8] = {E0 + O0, E1 + O1, E2 + O2, E3 + O3, E3 - O3, E2 - O2, E1 - O1, E0 - O0};
    for (int i = 0; i < 8; ++i) v[i * stride] = out[i];
}
inline void ModelInverseDCT8x8(const float* src, float* dst) {
    for (int i = 0; i < 64; ++i) dst[i] = src[i] * 0.125f;
    for (int r = 0; r < 8; ++r) ModelInverseDCT8(dst + 8 * r, 1);
    for (int c = 0; c < 8; ++c) ModelInverseDCT8(dst + c, 8);
}

// Means of (8 / n) x (8 / n) groups of the inverse DCT, n x n outputs.
inline void ReferenceGroupMeans(const int16_t* src, int n, double* dst) {
    double f[64];
    ReferenceInverseDCT(src, f);
    const int g = 8 / n;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double s = 0;
            for (int y = 0; y < g; ++y)
                for (int x = 0; x < g; ++x) s += f[8 * (g * i + y) + g * j + x];
            dst[n * i + j] = s / (g * g);
        }
}

}  // namespace vintrel_test

#endif
