#pragma once

#include "standin/gm7s32/CaseFolding.h"

#include <sqlite3.h>

// sqlite3_open_v2 for a stand-in store's database file: with the collation its
// e-mail references compare by, which any statement that compares them, or
// checks the store's integrity, needs.
inline int openStore(const char *file, sqlite3 **db, int flags, const char *vfs = nullptr)
{
    const int opened = sqlite3_open_v2(file, db, flags, vfs);
    if (opened == SQLITE_OK && !gm7s32::registerFoldCollation(*db))
        return SQLITE_ERROR;
    return opened;
}
