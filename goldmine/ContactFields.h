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

// Where a contact field is kept and how many characters it holds.
struct FieldInfo
{
    enum class Place { Contact1, Contact2, WebSiteRecord, Unknown };
    Place place = Place::Unknown;
    QString name;        // the field as GoldMine names it
    qsizetype width = 0; // 0: no limit (a memo)
};

// A contact field's place and width from GoldMine's field definitions;
// "Website" lives in its own support record, with the e-mail record's room.
Result<FieldInfo> ReadFieldInfo(GoldMineApi &api, const QString &field);

// The contact's values of the fields as they stand, in the fields' order,
// with one query; nothing when no contact has the record id. A field of an
// unknown place reads as empty.
Result<std::optional<QStringList>> ReadContactValues(GoldMineApi &api, const RecordId &recid,
                                                     const QList<FieldInfo> &fields);

} // namespace goldmine
