#pragma once

#include "session/session_format.h"

namespace pravik::session {

// The "limits" member as limitsJson writes it: at most kMaxSavedLimits, each read in full.
[[nodiscard]] Decoded<SavedLimits> decodeLimits(const Json& list);

}  // namespace pravik::session
