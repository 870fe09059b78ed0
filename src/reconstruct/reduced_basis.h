// SPDX-License-Identifier: BSD-2-Clause
// Constant bases of reduced-size reconstruction, shared by both code paths.
// Plain constant data: nothing to initialise, safe to read from any task.
#ifndef VINTREL_RECONSTRUCT_REDUCED_BASIS_H
#define VINTREL_RECONSTRUCT_REDUCED_BASIS_H

namespace vintrel {

// 1/sqrt(8) correctly rounded (0x3eb504f3); its float square is 0x3dffffff.
extern const float dcBasis;
// Row k = output position, column n = frequency.
extern const float quarterSizeBasis[2][2];
// The 4-point orthonormal inverse DCT scaled by 1/sqrt(2); rows 2 and 3 hold
// the values in use, not the correctly rounded cosines.
extern const float halfSizeBasis[4][4];

}  // namespace vintrel

#endif
