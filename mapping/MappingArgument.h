#pragma once

#include "mapping/Errors.h"
#include "mapping/Mapping.h"

#include <QString>

namespace mapping {

// One mapping as a command line or a script gives it: "COLUMN=FIELD" (a column
// entry, with fixed false) or "TEXT=FIELD" (a fixed text). Split at the last
// "=", so that column names and fixed texts may hold "=" (field names never
// do). A column entry needs a column; a fixed text may be empty; both need a
// field.
Result<Mapping> parseMappingArgument(const QString &argument, bool fixed);

} // namespace mapping
