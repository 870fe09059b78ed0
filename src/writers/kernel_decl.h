// Declares a writer kernel of the MacroblockKernel form for one target; the
// including header opens the target's namespace and names its Writer type.
#ifndef VINTREL_WRITERS_KERNEL_DECL_H
#define VINTREL_WRITERS_KERNEL_DECL_H

#include "core/writer.h"

#define VINTREL_DECLARE_KERNEL(name)                                                      \
    void name(const Writer* writer, uint32_t mbIndexInSlice, const void* y, const void* cb, \
              const void* cr, const uint16_t* alphaPlane)

#endif
