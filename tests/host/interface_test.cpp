// SPDX-License-Identifier: BSD-2-Clause
// The exported surface: PixelBuffer members, version queries, assignment.
#include <gtest/gtest.h>

#include <stdexcept>

#include "vintrel/vintrel.h"

// The byte count only splits at 8 bits: 0 and 7 still give 1, while 9 and 17 give 2, and no depth
// makes it throw. The maximum exists for 8, 10, 15 and 16 bits alone, and at 15 it is 32768, a
// full power of two, not 32767.
TEST(PixelBuffer, BytesAndMaxSamplePerDepth) {
    struct Case {
        unsigned bits, bytes;
        int max;  // -1: throws
    } cases[] = {{0, 1, -1},  {7, 1, -1},     {8, 1, 255},    {9, 2, -1}, {10, 2, 1023},
                 {12, 2, -1}, {15, 2, 32768}, {16, 2, 65535}, {17, 2, -1}};
    for (const Case& c : cases) {
        PixelBuffer p;
        p.bitsPerSample = c.bits;
        EXPECT_EQ(p.GetBytesPerSample(), c.bytes) << c.bits;
        if (c.max < 0) {
            // Caught by hand so that the message text is compared too; reaching the line after the
            // call means nothing was thrown.
            try {
                p.GetMaxSampleValue();
                ADD_FAILURE() << c.bits;
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Unsupported bit depth in PixelBuffer");
            }
        } else {
            EXPECT_EQ(p.GetMaxSampleValue(), unsigned(c.max)) << c.bits;
        }
    }
}

TEST(PixelBuffer, SubViewMovesByPitchAndSamplesWithNegativeStride) {
    static unsigned char storage[4];
    PixelBuffer parent;
    parent.width = 1920;
    parent.height = 1080;
    parent.frameHeight = 1080;
    parent.baseAddress = storage;
    parent.rowBytes = -7680;
    parent.downscaleLog2 = 0;
    parent.colorCoding = YCbCr;
    parent.colorPrimaries = 1;
    parent.transferCharacteristic = 2;
    parent.matrixCoefficients = 6;
    parent.samplesPerPixel = 4;
    parent.bitsPerSample = 16;
    parent.endianness = 3;
    parent.alphaChannelType = 2;
    PixelBuffer sub(parent, 16, 8, 3, 2);
    // Two rows down and three pixels across: 2 * -7680 + 3 * (4 samples * 2 bytes) = -15360 + 24 =
    // -15336.
    EXPECT_EQ(static_cast<unsigned char*>(sub.baseAddress) - storage, -15336);
    EXPECT_EQ(sub.width, 16u);
    EXPECT_EQ(sub.height, 8u);
    EXPECT_EQ(sub.rowBytes, -7680);
    EXPECT_EQ(sub.matrixCoefficients, 6u);
    EXPECT_EQ(sub.alphaChannelType, 2u);
    PixelBuffer copy;
    copy = sub;
    // Assignment copies the pointer, so both views name the same pixels.
    EXPECT_EQ(copy.baseAddress, sub.baseAddress);
    EXPECT_EQ(copy.samplesPerPixel, 4u);
}

TEST(Interface, VersionQueriesAreStable) {
    int c1 = 0, r1 = 0, c2 = 0, r2 = 0;
    ProResDecoderInterface::GetTBBVersionInfo(c1, r1);
    ProResDecoderInterface::GetTBBVersionInfo(c2, r2);
    // Both start at zero, so a query that leaves its outputs unwritten fails here.
    EXPECT_GT(c1, 0);
    EXPECT_GT(r1, 0);
    EXPECT_EQ(c1, c2);
    EXPECT_EQ(r1, r2);
    const IppLibraryVersion* v = ProResDecoderInterface::GetIPPLibVersion();
    // Fatal, because the checks below dereference the pointer.
    ASSERT_NE(v, nullptr);
    // Compares addresses: repeated calls must return the same object.
    EXPECT_EQ(v, ProResDecoderInterface::GetIPPLibVersion());
    EXPECT_NE(v->Name, nullptr);
    EXPECT_NE(v->Version, nullptr);
    EXPECT_NE(v->BuildDate, nullptr);
}

TEST(Interface, AssignmentChangesNothing) {
    ProResDecoderInterface a, b;
    EXPECT_EQ(&(a = b), &a);
    // A temporary must also be accepted as the source.
    EXPECT_EQ(&(a = ProResDecoderInterface()), &a);
}
