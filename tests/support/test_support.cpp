// SPDX-License-Identifier: BSD-2-Clause
#include "support/test_support.h"

namespace vintrel_test {

PixelBuffer MakeView(void* base, int32_t rowBytes, size_t width, size_t height,
                     uint32_t samplesPerPixel, uint32_t bitsPerSample, uint32_t colorCoding,
                     uint32_t matrixCoefficients, size_t frameHeight, uint32_t downscaleLog2,
                     uint32_t alphaChannelType) {
    // The view only stores the base pointer, so the caller keeps that memory alive.
    PixelBuffer p;
    p.width = width;
    p.height = height;
    p.frameHeight = frameHeight;
    p.baseAddress = base;
    p.rowBytes = rowBytes;
    p.downscaleLog2 = downscaleLog2;
    p.colorCoding = colorCoding;
    p.colorPrimaries = 1;
    p.transferCharacteristic = 1;
    p.matrixCoefficients = matrixCoefficients;
    p.samplesPerPixel = samplesPerPixel;
    p.bitsPerSample = bitsPerSample;
    p.endianness = 3;
    p.alphaChannelType = alphaChannelType;
    return p;
}

GuardedImage::GuardedImage(size_t rowBytesUsed, size_t rows, bool negativePitch, size_t guard)
    : used_(rowBytesUsed), rows_(rows), guard_(guard) {
    const size_t pitch = rowBytesUsed + 2 * guard;
    // One whole pitch of guard bytes lies before the first row and one after the last;
    // neighbouring rows are 2 * guard bytes apart.
    storage_.assign(pitch * (rows + 2), kGuard);
    pitch_ = static_cast<int32_t>(pitch);
    uint8_t* first = storage_.data() + pitch + guard;  // row nearest the start
    if (negativePitch) {
        // Row 0 moves to the last physical row; the test on rows keeps rows - 1 from wrapping when
        // there are none.
        base_ = first + pitch * (rows ? rows - 1 : 0);
        pitch_ = -pitch_;
    } else {
        base_ = first;
    }
}

uint8_t* GuardedImage::row(size_t r) {
    return base_ + static_cast<ptrdiff_t>(pitch_) * ptrdiff_t(r);
}
const uint8_t* GuardedImage::row(size_t r) const {
    return base_ + static_cast<ptrdiff_t>(pitch_) * ptrdiff_t(r);
}

bool GuardedImage::untouchedOutside(size_t bytes, size_t rows) const {
    const size_t pitch = used_ + 2 * guard_;
    for (size_t i = 0; i < storage_.size(); ++i) {
        // Map the storage byte back to (image row, column) and skip the
        // rectangle that may be written.
        const size_t storageRow = i / pitch;
        const size_t col = i % pitch;
        if (storageRow >= 1 && storageRow <= rows_ && col >= guard_ && col < guard_ + bytes) {
            const size_t physical = storageRow - 1;
            // Undoes the flip: with 3 rows and a negative pitch, physical row 2 is image row 0.
            const size_t imageRow = pitch_ < 0 ? rows_ - 1 - physical : physical;
            if (imageRow < rows) continue;
        }
        if (storage_[i] != kGuard) return false;
    }
    return true;
}

}  // namespace vintrel_test
