// SPDX-License-Identifier: BSD-2-Clause
// Replays every whole-frame fuzz input that ever found a fault (and the seed
// frames in the same form) with the fuzz target's own check: no byte outside
// the picture's rows may change, none at all for a refused request. Also
// shows that the check sees a single stray byte wherever it lands.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/fuzz_input.h"

namespace {

std::vector<uint8_t> BehindRequest(const uint8_t (&prefix)[vintrel_test::FuzzRequest::kBytes],
                                   const std::vector<uint8_t>& frame) {
    std::vector<uint8_t> input(vintrel_test::FuzzRequest::kBytes + frame.size());
    std::copy(prefix, prefix + vintrel_test::FuzzRequest::kBytes, input.begin());
    std::copy(frame.begin(), frame.end(), input.begin() + vintrel_test::FuzzRequest::kBytes);
    return input;
}

}  // namespace

TEST(FuzzRegressions, EverySavedInputDecodesCleanly) {
    const std::string dir = vintrel_test::DataPath("fuzz-regressions");
    DIR* d = opendir(dir.c_str());
    ASSERT_NE(d, nullptr) << dir;
    size_t replayed = 0;
    while (const dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        const std::vector<uint8_t> input = vintrel_test::ReadFile(dir + "/" + e->d_name);
        EXPECT_EQ(vintrel_test::CheckedDecodeFuzzInput(input.data(), input.size()), "")
            << e->d_name;
        ++replayed;
    }
    closedir(d);
    RecordProperty("replayed", int(replayed));
}

TEST(FuzzRegressions, RealFramesBehindEveryRequestStayInTheirRows) {
    for (const vintrel_test::Fixture& f : vintrel_test::Fixtures()) {
        // The requests the whole-frame fuzzer is seeded with.
        const std::vector<vintrel_test::FuzzRequest>& requests = vintrel_test::FuzzSeedRequests();
        for (size_t i = 0; i < requests.size(); ++i) {
            uint8_t prefix[vintrel_test::FuzzRequest::kBytes];
            requests[i].Encode(prefix);
            const std::vector<uint8_t> input = BehindRequest(prefix, f.frame);
            EXPECT_EQ(vintrel_test::CheckedDecodeFuzzInput(input.data(), input.size()), "")
                << f.name << " seed request " << i;
        }
        // A spread of every request the first byte can choose, with varied
        // paths, pitch signs and paddings, and depths the writers refuse.
        for (unsigned request = 0; request < 128; request += 5) {
            const uint8_t prefix[] = {uint8_t(request), uint8_t(request >> 3),
                                      uint8_t(request % 3 == 0 ? 0x80 | (request & 31) : 0)};
            const std::vector<uint8_t> input = BehindRequest(prefix, f.frame);
            EXPECT_EQ(vintrel_test::CheckedDecodeFuzzInput(input.data(), input.size()), "")
                << f.name << " request bytes " << unsigned(prefix[0]) << " " << unsigned(prefix[1])
                << " " << unsigned(prefix[2]);
        }
    }
}

TEST(FuzzRegressions, SeedRequestsRoundTripThroughTheirBytes) {
    for (const vintrel_test::FuzzRequest& r : vintrel_test::FuzzSeedRequests()) {
        uint8_t bytes[vintrel_test::FuzzRequest::kBytes];
        r.Encode(bytes);
        const vintrel_test::FuzzRequest back = vintrel_test::FuzzRequest::Parse(bytes);
        EXPECT_EQ(back.downscaleLog2, r.downscaleLog2);
        EXPECT_EQ(back.coding, r.coding);
        EXPECT_EQ(back.bitsPerSample(), r.bitsPerSample());
        EXPECT_EQ(back.avx2, r.avx2);
        EXPECT_EQ(back.negativePitch, r.negativePitch);
        EXPECT_EQ(back.padding, r.padding);
    }
}

// Three rows of six picture bytes, tight or padded by four, top-down or
// bottom-up: one byte written at (row, column) relative to that row's
// address, where column -1 is the byte before the row and 6 the one after.
TEST(FuzzOutputCheck, SeesOneStrayByteOutsideThePicturesRows) {
    struct Case {
        bool negative;
        unsigned padding;
        int row, column;
        bool stray;
    };
    const Case cases[] = {
        {false, 0, 2, 6, true},    // one byte past the last row
        {false, 0, 0, -1, true},   // one byte before the first row
        {false, 0, 0, 6, false},   // row 1's first byte
        {false, 0, 2, 5, false},   // the last row's last byte
        {false, 4, 0, 6, true},    // row 0's padding
        {false, 4, 1, 9, true},    // row 1's last padding byte
        {false, 4, 1, 10, false},  // row 2's first byte
        {false, 4, 1, -1, true},   // row 0's last padding byte, from row 1
        {false, 4, 2, 6, true},    // the last row's padding
        {true, 0, 0, 6, true},     // bottom-up: row 0 lies last in memory
        {true, 0, 2, -1, true},    // bottom-up: row 2 lies first
        {true, 0, 2, 6, false},    // row 1's first byte
        {true, 4, 2, 6, true},     // row 2's padding, below row 1
        {true, 4, 0, 6, true},     // row 0's padding, the last bytes before the guard
        {true, 4, 0, 5, false},
    };
    for (const Case& c : cases) {
        vintrel_test::FuzzOutput out(6, 3, c.padding, c.negative);
        out.base()[ptrdiff_t(c.row) * out.pitch() + c.column] = 0;
        EXPECT_EQ(!out.strayByte(false).empty(), c.stray)
            << "negative " << c.negative << " padding " << c.padding << " row " << c.row
            << " column " << c.column;
        // For a refused request every byte counts.
        EXPECT_NE(out.strayByte(true), "");
    }
}

TEST(FuzzOutputCheck, AllowsEveryPictureByteAndSeesTheGuards) {
    for (const bool negative : {false, true}) {
        for (const unsigned padding : {0u, 15u}) {
            vintrel_test::FuzzOutput out(40, 5, padding, negative);
            EXPECT_EQ(out.strayByte(false), "");
            EXPECT_EQ(out.strayByte(true), "");
            for (int r = 0; r < 5; ++r)
                for (int x = 0; x < 40; ++x)
                    out.base()[ptrdiff_t(r) * out.pitch() + x] = uint8_t(r + x);
            EXPECT_EQ(out.strayByte(false), "");
            EXPECT_NE(out.strayByte(true), "");

            for (const size_t at : {size_t(0), out.allocationSize() - 1}) {
                vintrel_test::FuzzOutput guarded(40, 5, padding, negative);
                guarded.allocation()[at] = 0;
                EXPECT_NE(guarded.strayByte(false), "") << at;
            }
        }
    }
    // No rows at all (a picture narrower than the reduction): every byte is
    // outside them.
    vintrel_test::FuzzOutput empty(0, 4, 3, false);
    empty.base()[0] = 0;
    EXPECT_NE(empty.strayByte(false), "");
}

// The host interface's form: an allocation larger than the rows (slack after
// them), whose rows are named after the call; bottom-up, the top row lies at
// the end of what the rows need. Three rows of six bytes, pitch 10, in 31
// bytes: the rows need 26. Offsets are from the allocation's start.
TEST(FuzzOutputCheck, AllocationSeesSlackPaddingAndTheTopRowsPlace) {
    struct Case {
        bool negative;
        size_t at;
        bool stray;
    };
    const Case cases[] = {
        {false, 0, false},   // row 0's first byte
        {false, 25, false},  // row 2's last byte
        {false, 6, true},    // row 0's padding
        {false, 26, true},   // the first byte of slack
        {false, 30, true},   // the last byte of slack
        {true, 20, false},   // the top row, at the end of what the rows need
        {true, 0, false},    // row 2, first in memory
        {true, 25, false},   // the top row's last byte
        {true, 16, true},    // row 1's padding
        {true, 26, true},    // slack after the top row
        {true, 30, true},
    };
    for (const Case& c : cases) {
        vintrel_test::FuzzOutput out(31);
        out.buffer()[c.at] = 0;
        // Until the rows are named, every byte counts.
        EXPECT_NE(out.strayByte(false), "");
        out.setRows(c.negative ? 20 : 0, c.negative ? -10 : 10, 3, 6);
        EXPECT_EQ(out.base(), out.buffer() + (c.negative ? 20 : 0));
        EXPECT_EQ(!out.strayByte(false).empty(), c.stray)
            << "negative " << c.negative << " at " << c.at;
        // When nothing was written, every byte counts.
        EXPECT_NE(out.strayByte(true), "");
    }

    // Rows that do not lie in the buffer are a fault of the caller of the
    // check, never a pass.
    vintrel_test::FuzzOutput out(31);
    out.setRows(0, -10, 3, 6);  // bottom-up with the top row at the start
    EXPECT_NE(out.strayByte(false), "");
    out.setRows(6, 10, 3, 6);  // past the end
    EXPECT_NE(out.strayByte(false), "");
    out.setRows(0, 4, 3, 6);  // overlapping
    EXPECT_NE(out.strayByte(false), "");

    // Two allocations are the same only with every byte, guards included.
    vintrel_test::FuzzOutput a(31), b(31);
    EXPECT_TRUE(a.sameBytes(b));
    b.allocation()[0] = 0;
    EXPECT_FALSE(a.sameBytes(b));
}
