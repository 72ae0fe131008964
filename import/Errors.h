#pragma once

#include "util/Result.h"

namespace import {

enum class ErrorCode {
    Failed,
    DataError, // the workbook, its columns or the mappings: shown under "Data Error"
    Refused,   // the run cannot start as asked: shown under the application's title
    Declined,  // the operator chose not to go on: nothing more to show
};

using Error = util::Error<ErrorCode>;
template <typename T> using Result = util::Result<T, ErrorCode>;

} // namespace import
