// How the store compares e-mail references: as GoldMine's SQL Server does,
// without regard to the case of any letter.
#pragma once

#include "goldmine/gm7s32.h"

#include <string_view>

struct sqlite3;

namespace gm7s32 {

// The collation's name in the store's schema.
inline constexpr const char *kFoldCollation = "GMFOLD";

// Unicode's simple case folding of one code point.
char32_t foldCase(char32_t code);

// Orders two texts by their code points, each case-folded: zero when they
// differ only in case.
int compareFolded(std::string_view left, std::string_view right);

// Makes the collation known to db; every connection that writes the store, or
// compares its references, needs it.
GMW_EXPORT bool registerFoldCollation(sqlite3 *db);

} // namespace gm7s32
