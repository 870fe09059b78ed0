// SPDX-License-Identifier: BSD-2-Clause
#include "support/guard_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <stdexcept>

namespace vintrel_test {

GuardedRegion::GuardedRegion(size_t bytes, bool atStart) : size_(bytes) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    // Rounds up: with 4096-byte pages, 5000 bytes take 2 data pages, so 4 are mapped.
    const size_t dataPages = (bytes + page - 1) / page;
    mappingSize_ = (dataPages + 2) * page;
    void* m =
        mmap(nullptr, mappingSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) throw std::runtime_error("mmap failed");
    mapping_ = static_cast<uint8_t*>(m);
    mprotect(mapping_, page, PROT_NONE);
    mprotect(mapping_ + (dataPages + 1) * page, page, PROT_NONE);
    // Ending at the upper guard, those 5000 bytes start 3192 into the first data page, so the
    // pointer's alignment depends on the size.
    data_ = atStart ? mapping_ + page : mapping_ + (dataPages + 1) * page - bytes;
}

GuardedRegion::~GuardedRegion() {
    if (mapping_) munmap(mapping_, mappingSize_);
}

}  // namespace vintrel_test
