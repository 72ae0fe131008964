#pragma once

#include <QList>
#include <QString>

#include <cstdint>

namespace goldmine {

struct FieldInfo;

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
// address in the e-mail record's reference, the rest in its overflow. The
// oldest contact (the lowest record id) comes last.
QString contactsWithEmail(const QString &reference, const QString &overflow);
QString accountNumberOf(const QString &recid);
// The contact fields GoldMine offers for mapping, by name.
extern const QString contactFieldNames;
// A contact field's table, type and width.
QString contactFieldDefinition(const QString &field);
// A contact's values of the fields, in their order; a web site record gives
// its reference and its overflow as two columns.
QString contactValues(const QString &recid, const QList<FieldInfo> &fields);
// Notes of a contact that hold exactly this text, whatever their date.
QString notesWithText(const QString &accountNo, const QString &note);
// Groups of this name, in any case.
QString groupsNamed(const QString &name);
// The contact's membership of the group (a member record points at the
// group's record by its USERID).
QString groupMembership(const QString &groupNo, const QString &accountNo);
// The group's members' account numbers.
QString groupMembers(const QString &groupNo);

} // namespace sql

} // namespace goldmine
