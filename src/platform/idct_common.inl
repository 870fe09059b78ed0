// Shared text of the two transform files, included inside each target's
// namespace (and an anonymous namespace there), after the intrinsic headers.
// O supplies the vector type V and add / sub / mul / set1 for one target; every
// lane runs exactly the same operations in the same order on both targets, so
// the two targets give bit-identical results. No fused multiply-adds.

// 1-D orthonormal 8-point inverse DCT of eight vectors (index in: frequency,
// index out: position), each lane independently. Even/odd split: the even
// part is a 4-point transform of F0, F2, F4, F6, the odd part a 4x4 product.
template <class O>
inline void inverseDCT8(typename O::V (&v)[8]) {
    using V = typename O::V;
    const V k4 = O::set1(0x1.6a09e6p-2f);  // cos(4 pi/16) / 2 = 1/sqrt(8)
    const V a2 = O::set1(0x1.d906bcp-2f);  // cos(2 pi/16) / 2
    const V a6 = O::set1(0x1.87de2ap-3f);  // cos(6 pi/16) / 2
    const V b1 = O::set1(0x1.f6297cp-2f);  // cos(1 pi/16) / 2
    const V b3 = O::set1(0x1.a9b662p-2f);  // cos(3 pi/16) / 2
    const V b5 = O::set1(0x1.1c73b4p-2f);  // cos(5 pi/16) / 2
    const V b7 = O::set1(0x1.8f8b84p-4f);  // cos(7 pi/16) / 2

    const V e0 = O::mul(k4, O::add(v[0], v[4]));
    const V e1 = O::mul(k4, O::sub(v[0], v[4]));
    const V o0 = O::add(O::mul(a2, v[2]), O::mul(a6, v[6]));
    const V o1 = O::sub(O::mul(a6, v[2]), O::mul(a2, v[6]));
    const V E0 = O::add(e0, o0), E3 = O::sub(e0, o0);
    const V E1 = O::add(e1, o1), E2 = O::sub(e1, o1);

    const V O0 = O::add(O::add(O::mul(b1, v[1]), O::mul(b3, v[3])),
                        O::add(O::mul(b5, v[5]), O::mul(b7, v[7])));
    const V O1 = O::sub(O::sub(O::mul(b3, v[1]), O::mul(b7, v[3])),
                        O::add(O::mul(b1, v[5]), O::mul(b5, v[7])));
    const V O2 = O::add(O::sub(O::mul(b5, v[1]), O::mul(b1, v[3])),
                        O::add(O::mul(b7, v[5]), O::mul(b3, v[7])));
    const V O3 = O::add(O::sub(O::mul(b7, v[1]), O::mul(b5, v[3])),
                        O::sub(O::mul(b3, v[5]), O::mul(b1, v[7])));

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
// positive, so no intermediate of the full form is then -0, and each skipped
// term is an exact +0 addition or subtraction: the results are bit for bit
// those of inverseDCT8. (e0 and e1 coincide: k4 x (v0 + 0) = k4 x (v0 - 0).)
template <class O>
inline void inverseDCT8Low4(typename O::V (&v)[8]) {
    using V = typename O::V;
    const V k4 = O::set1(0x1.6a09e6p-2f);
    const V a2 = O::set1(0x1.d906bcp-2f);
    const V a6 = O::set1(0x1.87de2ap-3f);
    const V b1 = O::set1(0x1.f6297cp-2f);
    const V b3 = O::set1(0x1.a9b662p-2f);
    const V b5 = O::set1(0x1.1c73b4p-2f);
    const V b7 = O::set1(0x1.8f8b84p-4f);

    const V e = O::mul(k4, v[0]);
    const V o0 = O::mul(a2, v[2]);
    const V o1 = O::mul(a6, v[2]);
    const V E0 = O::add(e, o0), E3 = O::sub(e, o0);
    const V E1 = O::add(e, o1), E2 = O::sub(e, o1);

    const V O0 = O::add(O::mul(b1, v[1]), O::mul(b3, v[3]));
    const V O1 = O::sub(O::mul(b3, v[1]), O::mul(b7, v[3]));
    const V O2 = O::sub(O::mul(b5, v[1]), O::mul(b1, v[3]));
    const V O3 = O::sub(O::mul(b7, v[1]), O::mul(b5, v[3]));

    v[0] = O::add(E0, O0);
    v[7] = O::sub(E0, O0);
    v[1] = O::add(E1, O1);
    v[6] = O::sub(E1, O1);
    v[2] = O::add(E2, O2);
    v[5] = O::sub(E2, O2);
    v[3] = O::add(E3, O3);
    v[4] = O::sub(E3, O3);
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
