// The store's tables, shaped like GoldMine's with its field names and widths.
#pragma once

#include <string>
#include <vector>

namespace gm7s32 {

// Statements that create the contact set database: CONTACT1, CONTACT2,
// CONTSUPP, CONTUDEF (with a row per user-visible contact field), CONTGRPS,
// NOTES and their indexes.
std::vector<std::string> contactSetSchema();

// Statements that rebuild CONTSUPP of a contact set made before its references
// compared every letter without regard to case (they compared ASCII letters
// only): the table with its rows, under the new collation, and its indexes.
std::vector<std::string> foldedReferencesUpgrade();

// Statements that create the GoldMine database: USERS and CAL.
std::vector<std::string> goldMineSchema();

} // namespace gm7s32
