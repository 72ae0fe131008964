#pragma once

#include "goldmine/gm7s32.h"

namespace goldmine {

// The API library's functions as bound by name at run time, each on its first
// use: in process (LibraryGoldMineApi) and in gm7bridge's process.
struct Gm7s32Functions
{
    GMW_LoadBDE_Fn loadBde = nullptr;
    GMW_DS_Query_Fn dsQuery = nullptr;
    GMW_DS_Fetch_Fn dsFetch = nullptr;
    GMW_DS_Close_Fn dsClose = nullptr;
    GMW_NV_Create_Fn nvCreate = nullptr;
    GMW_NV_SetValue_Fn nvSetValue = nullptr;
    GMW_NV_AppendNvValue_Fn nvAppendNvValue = nullptr;
    GMW_NV_GetValue_Fn nvGetValue = nullptr;
    GMW_NV_EraseAll_Fn nvEraseAll = nullptr;
    GMW_NV_Delete_Fn nvDelete = nullptr;
    GMW_Execute_Fn execute = nullptr;
    // The stand-in's own: why GMW_LoadBDE failed (the real library has none).
    GM7S32_LoadFailureReason_Fn loadFailureReason = nullptr;
};

} // namespace goldmine
