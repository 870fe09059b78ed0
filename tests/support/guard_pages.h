// SPDX-License-Identifier: BSD-2-Clause
// Memory regions that end (or begin) at an inaccessible page, so any access
// one byte outside faults at once.
#ifndef VINTREL_TESTS_SUPPORT_GUARD_PAGES_H
#define VINTREL_TESTS_SUPPORT_GUARD_PAGES_H

#include <cstddef>
#include <cstdint>

namespace vintrel_test {

class GuardedRegion {
public:
    // `bytes` usable bytes placed so that the byte after the last one (or,
    // with atStart, the byte before the first one) lies on a PROT_NONE page.
    explicit GuardedRegion(size_t bytes, bool atStart = false);
    ~GuardedRegion();
    GuardedRegion(const GuardedRegion&) = delete;
    GuardedRegion& operator=(const GuardedRegion&) = delete;
    uint8_t* data() { return data_; }
    size_t size() const { return size_; }

private:
    uint8_t* mapping_ = nullptr;
    size_t mappingSize_ = 0;
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace vintrel_test

#endif
