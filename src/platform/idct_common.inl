// SPDX-License-Identifier: BSD-2-Clause
// Shared text of the two transform files, included inside each target's
// namespace (and an anonymous namespace there), after the intrinsic headers;
// at the end, the 128-bit steps both targets take alike.
// O supplies the vector type V and add / sub / mul / set1 for one target; every
// lane runs exactly the same operations in the same order on both targets, so
// the two targets give bit-identical results. No fused multiply-adds.

// The transform's constants, written once for every form below and both
// targets (all positive).
constexpr float kSqrt2 = 0x1.6a09e6p+0f;  // sqrt(2)
constexpr float kK2 = 0x1.4e7aeap+0f;     // sqrt(2) cos(2 pi/16)
constexpr float kK6 = 0x1.1517a8p-1f;     // sqrt(2) cos(6 pi/16)
constexpr float kC1 = 0x1.f6297cp-1f;     // cos(1 pi/16)
constexpr float kS1 = 0x1.8f8b84p-3f;     // sin(1 pi/16)
constexpr float kC3 = 0x1.a9b662p-1f;     // cos(3 pi/16)
constexpr float kS3 = 0x1.1c73b4p-1f;     // sin(3 pi/16)

// 1-D 8-point inverse DCT of eight vectors (index in: frequency, index out:
// position), each lane independently, scaled by sqrt(8): the 2-D transform
// comes out multiplied by 8, so every caller multiplies its input by 1/8 first
// (exact). Even part: F0 +- F4 and one rotation of F2, F6; odd part: two
// butterflies (F3 and F5 taken times sqrt(2)) and two rotations. 10
// multiplications and 30 additions; every constant is positive.
template <class O>
inline void inverseDCT8(typename O::V (&v)[8]) {
    using V = typename O::V;
    const V r2 = O::set1(kSqrt2), k2 = O::set1(kK2), k6 = O::set1(kK6);
    const V c1 = O::set1(kC1), s1 = O::set1(kS1), c3 = O::set1(kC3), s3 = O::set1(kS3);

    const V e0 = O::add(v[0], v[4]);
    const V e1 = O::sub(v[0], v[4]);
    const V o0 = O::add(O::mul(k2, v[2]), O::mul(k6, v[6]));
    const V o1 = O::sub(O::mul(k6, v[2]), O::mul(k2, v[6]));
    const V E0 = O::add(e0, o0), E3 = O::sub(e0, o0);
    const V E1 = O::add(e1, o1), E2 = O::sub(e1, o1);

    const V b7 = O::add(v[1], v[7]), b4 = O::sub(v[1], v[7]);
    const V b5 = O::mul(r2, v[3]), b6 = O::mul(r2, v[5]);
    const V a4 = O::add(b4, b6), a6 = O::sub(b4, b6);
    const V a7 = O::add(b7, b5), a5 = O::sub(b7, b5);
    const V O0 = O::add(O::mul(s3, a4), O::mul(c3, a7));
    const V O3 = O::sub(O::mul(c3, a4), O::mul(s3, a7));
    const V O1 = O::add(O::mul(s1, a5), O::mul(c1, a6));
    const V O2 = O::sub(O::mul(c1, a5), O::mul(s1, a6));

    v[0] = O::add(E0, O0);
    v[7] = O::sub(E0, O0);
    v[1] = O::add(E1, O1);
    v[6] = O::sub(E1, O1);
    v[2] = O::add(E2, O2);
    v[5] = O::sub(E2, O2);
    v[3] = O::add(E3, O3);
    v[4] = O::sub(E3, O3);
}

// The same when inputs 4 to 7 are +0 and no input is -0. Every constant is
// positive, so no intermediate of the full form is then -0 (a sum is -0 only
// from -0 operands, a product only from a -0 factor), and each skipped term is
// x + (+0) or x - (+0) with x not -0, which gives x: the results are bit for
// bit those of inverseDCT8 (e0 = e1 = F0, b7 = b4 = a4 = k6 = F1).
template <class O>
inline void inverseDCT8Low4(typename O::V (&v)[8]) {
    using V = typename O::V;
    const V r2 = O::set1(kSqrt2), k2 = O::set1(kK2), k6 = O::set1(kK6);
    const V c1 = O::set1(kC1), s1 = O::set1(kS1), c3 = O::set1(kC3), s3 = O::set1(kS3);

    const V e = v[0];
    const V o0 = O::mul(k2, v[2]);
    const V o1 = O::mul(k6, v[2]);
    const V E0 = O::add(e, o0), E3 = O::sub(e, o0);
    const V E1 = O::add(e, o1), E2 = O::sub(e, o1);

    const V b = v[1];
    const V b5 = O::mul(r2, v[3]);
    const V a7 = O::add(b, b5), a5 = O::sub(b, b5);
    const V O0 = O::add(O::mul(s3, b), O::mul(c3, a7));
    const V O3 = O::sub(O::mul(c3, b), O::mul(s3, a7));
    const V O1 = O::add(O::mul(s1, a5), O::mul(c1, b));
    const V O2 = O::sub(O::mul(c1, a5), O::mul(s1, b));

    v[0] = O::add(E0, O0);
    v[7] = O::sub(E0, O0);
    v[1] = O::add(E1, O1);
    v[6] = O::sub(E1, O1);
    v[2] = O::add(E2, O2);
    v[5] = O::sub(E2, O2);
    v[3] = O::add(E3, O3);
    v[4] = O::sub(E3, O3);
}

// The same when inputs 2 to 7 are +0 and neither input is -0, F0 and F1 given
// separately: e0 = e1 = E0 = E1 = E2 = E3 = F0 and b7 = b4 = a4 to a7 = F1 in
// the full form (each step adds or subtracts an exact +0), so the eight
// results are F0 +- the four products of the rotations on F1.
template <class O>
inline void inverseDCT8Low2(typename O::V f0, typename O::V f1, typename O::V (&v)[8]) {
    using V = typename O::V;
    const V c1 = O::set1(kC1), s1 = O::set1(kS1), c3 = O::set1(kC3), s3 = O::set1(kS3);
    const V O0 = O::add(O::mul(s3, f1), O::mul(c3, f1));
    const V O3 = O::sub(O::mul(c3, f1), O::mul(s3, f1));
    const V O1 = O::add(O::mul(s1, f1), O::mul(c1, f1));
    const V O2 = O::sub(O::mul(c1, f1), O::mul(s1, f1));
    v[0] = O::add(f0, O0);
    v[7] = O::sub(f0, O0);
    v[1] = O::add(f0, O1);
    v[6] = O::sub(f0, O1);
    v[2] = O::add(f0, O2);
    v[5] = O::sub(f0, O2);
    v[3] = O::add(f0, O3);
    v[4] = O::sub(f0, O3);
}

// Mean of two rows (To4x4) or four rows (To2x2) of the 1-D inverse transform,
// as weights on the eight frequencies: row v = frequency, column = output
// position. Frequency 4 (and 2 and 6 for the 4-row means) has weight zero and
// is skipped.
constexpr float kPairMean[8][4] = {
    {0x1.6a09e6p-2f, 0x1.6a09e6p-2f, 0x1.6a09e6p-2f, 0x1.6a09e6p-2f},
    {0x1.cfeff0p-2f, 0x1.805694p-3f, -0x1.805694p-3f, -0x1.cfeff0p-2f},
    {0x1.4e7aeap-2f, -0x1.4e7aeap-2f, -0x1.4e7aeap-2f, 0x1.4e7aeap-2f},
    {0x1.45d382p-3f, -0x1.894e98p-2f, 0x1.894e98p-2f, -0x1.45d382p-3f},
    {0.0f, 0.0f, 0.0f, 0.0f},
    {-0x1.b36b92p-4f, 0x1.06cca2p-2f, -0x1.06cca2p-2f, 0x1.b36b92p-4f},
    {-0x1.1517a8p-3f, 0x1.1517a8p-3f, 0x1.1517a8p-3f, -0x1.1517a8p-3f},
    {-0x1.7121a6p-4f, -0x1.31cc6ap-5f, 0x1.31cc6ap-5f, 0x1.7121a6p-4f},
};
constexpr float kQuadMean[8][2] = {
    {0x1.6a09e6p-2f, 0x1.6a09e6p-2f},
    {0x1.480d9ep-2f, -0x1.480d9ep-2f},
    {0.0f, 0.0f},
    {-0x1.ccc9aep-4f, 0x1.ccc9aep-4f},
    {0.0f, 0.0f},
    {0x1.33e37ap-4f, -0x1.33e37ap-4f},
    {0.0f, 0.0f},
    {-0x1.0503eep-4f, 0x1.0503eep-4f},
};
// Frequencies with non-zero weight, in summation order.
constexpr int kPairFrequencies[7] = {0, 1, 2, 3, 5, 6, 7};
constexpr int kQuadFrequencies[5] = {0, 1, 3, 5, 7};

// Round to nearest (halves up) inside [-limit, limit - 1]: clamped in float,
// then offset so that truncation is a floor; independent of the rounding mode.
inline __m128i roundClamp(__m128 x, float limit) {
    x = _mm_min_ps(_mm_max_ps(x, _mm_set1_ps(-limit)), _mm_set1_ps(limit - 1.0f));
    const __m128i t = _mm_cvttps_epi32(_mm_add_ps(x, _mm_set1_ps(2.0f * limit + 0.5f)));
    return _mm_sub_epi32(t, _mm_set1_epi32(int(2.0f * limit)));
}

// The row pass of the 2x2 means, the same four lanes on both targets: from
// T(i, u) of rows i = 0, 1 (u 0-3 in tLo[i], 4-7 in tHi[i]), out(i, j) = the
// sum over the listed frequencies u, in their order, of T(i, u) x w(u, j),
// stored as the 2x2 block of 16-bit values.
template <int frequencies>
inline void quadMeanRows(const __m128 (&tLo)[2], const __m128 (&tHi)[2], int16_t* dst) {
    __m128 acc = _mm_setzero_ps();
    for (int n = 0; n < frequencies; ++n) {
        const int u = kQuadFrequencies[n];
        const __m128 a = u < 4 ? tLo[0] : tHi[0];
        const __m128 b = u < 4 ? tLo[1] : tHi[1];
        __m128 t;
        switch (u & 3) {  // lanes T(0,u) T(0,u) T(1,u) T(1,u)
            case 0: t = _mm_shuffle_ps(a, b, 0x00); break;
            case 1: t = _mm_shuffle_ps(a, b, 0x55); break;
            case 2: t = _mm_shuffle_ps(a, b, 0xaa); break;
            default: t = _mm_shuffle_ps(a, b, 0xff); break;
        }
        const __m128 w =
            _mm_setr_ps(kQuadMean[u][0], kQuadMean[u][1], kQuadMean[u][0], kQuadMean[u][1]);
        const __m128 p = _mm_mul_ps(t, w);
        acc = n == 0 ? p : _mm_add_ps(acc, p);
    }
    const __m128i r = roundClamp(acc, 256.0f);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_packs_epi32(r, r));
}
