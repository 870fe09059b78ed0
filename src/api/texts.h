// SPDX-License-Identifier: BSD-2-Clause
// Every fixed text the library gives a host: the refusals' texts (the what()
// of the exported call's exceptions and the texts of the host interfaces'
// refusal statuses) and the texts of the host interfaces' statuses.
#ifndef VINTREL_API_TEXTS_H
#define VINTREL_API_TEXTS_H

#include "decode/request.h"

namespace vintrel {

// The text of a refusal; "" for Refusal::None.
const char* refusalText(Refusal refusal);

// The text of a host-interface status code (the VINTREL_* values); "unknown
// status" for other values.
const char* statusText(int status);

}  // namespace vintrel

#endif
