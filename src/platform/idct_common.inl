// Shared text of the two transform files, included inside each target's
// namespace (and an anonymous namespace there), after the intrinsic headers.
// O supplies the vector type V and add / sub / mul / set1 for one target; every
// lane runs exactly the same operations in the same order on both targets, so
// the two targets give bit-identical results. No fused multiply-adds.

// 1-D 8-point inverse DCT of eight vectors (index in: frequency, index out:
// position), each lane independently, scaled by sqrt(8): the 2-D transform
// comes out multiplied by 8, so every caller multiplies its input by 1/8 first
// (exact). Even part: F0 +- F4 and one rotation of F2, F6; odd part: two
// butterflies (F3 and F5 taken times sqrt(2)) and two rotations. 10
// multiplications and 30 additions; every constant is positive.
template <class O>
inline void inverseDCT8(typename O::V (&v)[8]) {
    using V = typename O::V;
    const V r2 = O::set1(0x1.6a09e6p+0f);  // sqrt(2)
    const V k2 = O::set1(0x1.4e7aeap+0f);  // sqrt(2) cos(2 pi/16)
    const V k6 = O::set1(0x1.1517a8p-1f);  // sqrt(2) cos(6 pi/16)
    const V c1 = O::set1(0x1.f6297cp-1f);  // cos(1 pi/16)
    const V s1 = O::set1(0x1.8f8b84p-3f);  // sin(1 pi/16)
    const V c3 = O::set1(0x1.a9b662p-1f);  // cos(3 pi/16)
    const V s3 = O::set1(0x1.1c73b4p-1f);  // sin(3 pi/16)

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
    const V r2 = O::set1(0x1.6a09e6p+0f);
    const V k2 = O::set1(0x1.4e7aeap+0f);
    const V k6 = O::set1(0x1.1517a8p-1f);
    const V c1 = O::set1(0x1.f6297cp-1f);
    const V s1 = O::set1(0x1.8f8b84p-3f);
    const V c3 = O::set1(0x1.a9b662p-1f);
    const V s3 = O::set1(0x1.1c73b4p-1f);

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
    const V c1 = O::set1(0x1.f6297cp-1f);
    const V s1 = O::set1(0x1.8f8b84p-3f);
    const V c3 = O::set1(0x1.a9b662p-1f);
    const V s3 = O::set1(0x1.1c73b4p-1f);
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
    {0x1.6a09e6p-2f, 0x1.6a09e6p-2f},  {0x1.480d9ep-2f, -0x1.480d9ep-2f},
    {0.0f, 0.0f},                      {-0x1.ccc9aep-4f, 0x1.ccc9aep-4f},
    {0.0f, 0.0f},                      {0x1.33e37ap-4f, -0x1.33e37ap-4f},
    {0.0f, 0.0f},                      {-0x1.0503eep-4f, 0x1.0503eep-4f},
};
// Frequencies with non-zero weight, in summation order.
constexpr int kPairFrequencies[7] = {0, 1, 2, 3, 5, 6, 7};
constexpr int kQuadFrequencies[5] = {0, 1, 3, 5, 7};
