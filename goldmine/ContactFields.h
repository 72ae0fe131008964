#pragma once

#include "goldmine/Lookups.h"

#include <QString>
#include <QStringList>

namespace goldmine {

// The field the mapping window lists last, beside GoldMine's contact fields.
extern const QString WebsiteField;

// The contact fields GoldMine offers for mapping, in the field-list query's
// order; "Website" is not part of the answer. Fails when the query failed or
// its answer was cut short before naming a field.
Result<QStringList> ReadContactFieldNames(GoldMineApi &api, const LetEventsRun &letEventsRun = {});

// How many characters a contact field holds: the field's length in GoldMine's
// field definitions, the e-mail record's room for "Email" and "Website", and 0
// (no limit) for a memo.
Result<qsizetype> ReadFieldWidth(GoldMineApi &api, const QString &field);

} // namespace goldmine
