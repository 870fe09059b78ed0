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
        for (int v = 0; v < 8; ++v) basis[y][v] = (v == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * y + 1) * v * pi / 16);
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

inline bool HasAVX2() {
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

}  // namespace vintrel_test

#endif
