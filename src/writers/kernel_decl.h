// SPDX-License-Identifier: BSD-2-Clause
// The kernel lists of the writer families. A family's list is an X-macro of
// its kernel names; VINTREL_DECLARE_KERNELS(Id, LIST) makes of it the
// family's kernel ids (enum class Id: None, then every name in list order,
// the values the family's kernel rule returns) and declares every kernel of
// the MacroblockKernel form in both target namespaces, each with its target's
// Writer type. VINTREL_DEFINE_KERNEL defines one kernel in a kernel file.
#ifndef VINTREL_WRITERS_KERNEL_DECL_H
#define VINTREL_WRITERS_KERNEL_DECL_H

#include "writers/writer.h"

#define VINTREL_DECLARE_KERNEL(name)                                                        \
    void name(const Writer* writer, uint32_t mbIndexInSlice, const void* y, const void* cb, \
              const void* cr, const uint16_t* alphaPlane)

// Defines kernel `name` as a call of the walk given after it (a function or
// template instance taking the kernel's own arguments).
#define VINTREL_DEFINE_KERNEL(name, ...) \
    VINTREL_DECLARE_KERNEL(name) { __VA_ARGS__(writer, mbIndexInSlice, y, cb, cr, alphaPlane); }

namespace vintrel {
namespace {
// The operation from 16-bit samples exists for full-size writers only: a
// walk that writes nothing for a reduced-size view. Internal linkage, so each
// target's translation unit has its own copy.
template <auto Walk, typename W>
inline void fullSizeOnly(const W* w, uint32_t mb, const void* y, const void* cb, const void* cr,
                         const uint16_t* alphaPlane) {
    if (w->output.downscaleLog2 == 0) Walk(w, mb, y, cb, cr, alphaPlane);
}

// The kernel's three sample planes, typed: float or int16_t samples.
template <typename In>
struct Planes {
    const In* y;
    const In* cb;
    const In* cr;
    Planes(const void* yv, const void* cbv, const void* crv)
        : y(static_cast<const In*>(yv)),
          cb(static_cast<const In*>(cbv)),
          cr(static_cast<const In*>(crv)) {}
};
}  // namespace
}  // namespace vintrel

#define VINTREL_DECLARE_KERNEL_X(name) VINTREL_DECLARE_KERNEL(name);
#define VINTREL_KERNEL_ID_X(name) name,
#define VINTREL_DECLARE_KERNELS(Id, LIST)                        \
    namespace vintrel {                                          \
    enum class Id : uint8_t { None, LIST(VINTREL_KERNEL_ID_X) }; \
    namespace sse2 {                                             \
    using Writer = SliceMacroblockWriter<SSE2, float>;           \
    LIST(VINTREL_DECLARE_KERNEL_X)                               \
    }                                                            \
    namespace avx2 {                                             \
    using Writer = SliceMacroblockWriter<AVX2, float>;           \
    LIST(VINTREL_DECLARE_KERNEL_X)                               \
    }                                                            \
    }

#endif
