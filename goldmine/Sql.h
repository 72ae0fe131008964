#pragma once

#include <QString>

#include <cstdint>

namespace goldmine {

// The record count the sizing call of a fetch announces room for: a few
// records for a lookup by key, many for a list.
inline constexpr int32_t kFetchFewRecords = 20;
inline constexpr int32_t kFetchManyRecords = 2000;

// The text between the apostrophes of an SQL string literal: an apostrophe
// inside would end it early, so it is doubled.
QString sqlLiteral(const QString &text);

// The SQL texts the program sends to GoldMine, in one place.
namespace sql {

// The contacts that own an e-mail address: the first characters of the
// address in the support record's reference, the rest in its overflow.
QString contactsWithEmail(const QString &reference, const QString &overflow);
QString accountNumberOf(const QString &recid);
// The contact fields GoldMine offers for mapping, by name.
extern const QString contactFieldNames;
// A contact field's width; a memo lists no row.
QString contactFieldWidth(const QString &field);
// Notes of a contact that hold exactly this text.
QString notesWithText(const QString &accountNo, const QString &note);
// Groups of this name, in any case.
QString groupsNamed(const QString &name);

} // namespace sql

} // namespace goldmine
