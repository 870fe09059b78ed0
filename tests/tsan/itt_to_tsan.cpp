// SPDX-License-Identifier: BSD-2-Clause
// Gives ThreadSanitizer the happens-before edges of the task scheduler.
//
// Debian's oneTBB is not built with ThreadSanitizer, so the hand-over of a
// task from the thread that spawns it to the thread that runs it, of a
// finished loop back to the thread waiting for it, and of a recycled task
// object from the thread that freed it to the thread that reuses it, all go
// through atomics that ThreadSanitizer never sees: every access in a slice
// task would look like a race with the thread that set the slice up. This
// library restores those edges, and only those, so that two slice tasks that
// touch the same memory with nothing of their own ordering them are still
// reported.
//
// It is used in two ways at once (scripts/test.sh):
// - as the ITT collector (INTEL_LIBITTNOTIFY64 names it,
//   INTEL_ITTNOTIFY_GROUPS=sync): oneTBB announces its hand-overs to
//   profiling tools as "releasing" on an object before another thread may
//   take it over and "acquired" once this thread has; they become
//   ThreadSanitizer release and acquire operations on the same address. The
//   notifications made by the oneTBB headers (task spawn, loop completion)
//   need the TSan build to define TBB_USE_PROFILING_TOOLS=2.
// - preloaded (LD_PRELOAD), in front of four entry points of the library:
//   the small-object pool that recycles task and tree-node memory between
//   threads (a release when a block is freed, an acquire when it is handed
//   out again), and the two waits of a loop (an acquire on the reference
//   count the finishing tasks decrement, which the waiting thread reads inside
//   the library, also when the wait ends with a task's exception).
//
// The library itself is built without ThreadSanitizer instrumentation.
#include <dlfcn.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include <oneapi/tbb/detail/_small_object_pool.h>
#include <oneapi/tbb/detail/_task.h>

extern "C" {

// Weak, so that the library also loads into a process without
// ThreadSanitizer, where it does nothing.
void __tsan_acquire(void* addr) __attribute__((weak));
void __tsan_release(void* addr) __attribute__((weak));

}  // extern "C"

namespace {

void acquire(void* addr) {
    if (__tsan_acquire) __tsan_acquire(addr);
}
void release(void* addr) {
    if (__tsan_release) __tsan_release(addr);
}

// The next definition of a symbol after this library's own: oneTBB's.
template <typename F>
F next(const char* mangledName) {
    void* f = dlsym(RTLD_NEXT, mangledName);
    if (!f) {
        std::fprintf(stderr, "itt_to_tsan: %s not found\n", mangledName);
        std::abort();
    }
    return reinterpret_cast<F>(f);
}

// The address the reference count of a wait context's atomic operations
// synchronise on: it follows the context's 64-bit version and traits word.
static_assert(sizeof(tbb::detail::d1::wait_context) == 2 * sizeof(std::uint64_t),
              "the wait context is a traits word and a 64-bit reference count");
void* referenceCount(tbb::detail::d1::wait_context& w) {
    return reinterpret_cast<char*>(&w) + sizeof(std::uint64_t);
}

}  // namespace

extern "C" {

// Its presence makes the ITT loader look up every notification by name.
__attribute__((visibility("default"))) void __itt_api_version() {}

__attribute__((visibility("default"))) void __itt_sync_acquired(void* addr) { acquire(addr); }
__attribute__((visibility("default"))) void __itt_sync_releasing(void* addr) { release(addr); }
__attribute__((visibility("default"))) void __itt_sync_prepare(void*) {}
__attribute__((visibility("default"))) void __itt_sync_cancel(void*) {}
__attribute__((visibility("default"))) void __itt_sync_destroy(void*) {}

}  // extern "C"

namespace tbb {
namespace detail {
namespace r1 {

using d1::execution_data;
using d1::small_object_pool;
using d1::task;
using d1::task_group_context;
using d1::wait_context;

__attribute__((visibility("default"))) void* allocate(small_object_pool*& pool, std::size_t bytes) {
    static const auto real = next<void* (*)(small_object_pool*&, std::size_t)>(
        "_ZN3tbb6detail2r18allocateERPNS0_2d117small_object_poolEm");
    void* p = real(pool, bytes);
    acquire(p);
    return p;
}

__attribute__((visibility("default"))) void* allocate(small_object_pool*& pool, std::size_t bytes,
                                                      const execution_data& ed) {
    static const auto real =
        next<void* (*)(small_object_pool*&, std::size_t, const execution_data&)>(
            "_ZN3tbb6detail2r18allocateERPNS0_2d117small_object_poolEmRKNS2_14execution_dataE");
    void* p = real(pool, bytes, ed);
    acquire(p);
    return p;
}

__attribute__((visibility("default"))) void deallocate(small_object_pool& pool, void* p,
                                                       std::size_t bytes) {
    static const auto real = next<void (*)(small_object_pool&, void*, std::size_t)>(
        "_ZN3tbb6detail2r110deallocateERNS0_2d117small_object_poolEPvm");
    release(p);
    real(pool, p, bytes);
}

__attribute__((visibility("default"))) void deallocate(small_object_pool& pool, void* p,
                                                       std::size_t bytes,
                                                       const execution_data& ed) {
    static const auto real =
        next<void (*)(small_object_pool&, void*, std::size_t, const execution_data&)>(
            "_ZN3tbb6detail2r110deallocateERNS0_2d117small_object_poolEPvmRKNS2_14execution_dataE");
    release(p);
    real(pool, p, bytes, ed);
}

__attribute__((visibility("default"))) void execute_and_wait(task& t, task_group_context& tctx,
                                                             wait_context& w,
                                                             task_group_context& wctx) {
    static const auto real =
        next<void (*)(task&, task_group_context&, wait_context&, task_group_context&)>(
            "_ZN3tbb6detail2r116execute_and_waitERNS0_2d14taskERNS2_18task_group_contextERNS2_"
            "12wait_contextES6_");
    try {
        real(t, tctx, w, wctx);
    } catch (...) {
        // An exception from a task, rethrown here: the task that stored it
        // finished before the wait ended.
        acquire(referenceCount(w));
        throw;
    }
    acquire(referenceCount(w));
}

__attribute__((visibility("default"))) void wait(wait_context& w, task_group_context& ctx) {
    static const auto real = next<void (*)(wait_context&, task_group_context&)>(
        "_ZN3tbb6detail2r14waitERNS0_2d112wait_contextERNS2_18task_group_contextE");
    try {
        real(w, ctx);
    } catch (...) {
        acquire(referenceCount(w));
        throw;
    }
    acquire(referenceCount(w));
}

}  // namespace r1
}  // namespace detail
}  // namespace tbb
