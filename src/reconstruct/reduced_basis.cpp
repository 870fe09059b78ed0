// SPDX-License-Identifier: BSD-2-Clause
#include "reconstruct/reduced_basis.h"

namespace vintrel {

extern const float dcBasis = 0x1.6a09e6p-2f;  // 0x3eb504f3

extern const float quarterSizeBasis[2][2] = {
    {0x1.6a09e6p-2f, 0x1.6a09e6p-2f},   // 0x3eb504f3 0x3eb504f3
    {0x1.6a09e6p-2f, -0x1.6a09e6p-2f},  // 0x3eb504f3 0xbeb504f3
};

extern const float halfSizeBasis[4][4] = {
    {0x1.6a09e6p-2f, 0x1.d906bcp-2f, 0x1.6a09e6p-2f,
     0x1.87de2ap-3f},  // 3eb504f3 3eec835e 3eb504f3 3e43ef15
    {0x1.6a09e6p-2f, 0x1.87de2ap-3f, -0x1.6a09e6p-2f,
     -0x1.d906bcp-2f},  // 3eb504f3 3e43ef15 beb504f3 beec835e
    {0x1.6a09e6p-2f, -0x1.87de30p-3f, -0x1.6a09e2p-2f,
     0x1.d906bep-2f},  // 3eb504f3 be43ef18 beb504f1 3eec835f
    {0x1.6a09e6p-2f, -0x1.d906c0p-2f, 0x1.6a09eep-2f,
     -0x1.87de4ap-3f},  // 3eb504f3 beec8360 3eb504f7 be43ef25
};

}  // namespace vintrel
