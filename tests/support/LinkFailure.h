#pragma once

#include "goldmine/Errors.h"

#include <optional>

// The code of a failed DDE link, or nothing when it linked.
inline std::optional<goldmine::ErrorCode> failureOf(const goldmine::Result<void> &linked)
{
    if (linked)
        return std::nullopt;
    return linked.error().code;
}
