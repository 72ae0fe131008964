#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace import {

struct PreparedMapping;

// A field an update of a contact changes.
struct FieldChange
{
    QString field;
    QString before; // GoldMine's value until now
    QString after;  // what the row writes

    bool toEmpty() const { return after.isEmpty(); }
    bool spacesOnly() const { return !after.isEmpty() && after.trimmed().isEmpty(); }
    // PHONE1 "555-1" -> "" (empty cell)
    QString text() const;
};

// Whether an update leaves the field as it is for this value: with
// keepValuesForEmptyCells, an empty or all-space cell writes nothing.
bool keepsGoldMineValue(const QString &value, bool keepValuesForEmptyCells);

// What writing values (one per mapping, in list order) to a contact whose
// fields now hold current (one per mapping) would change, field by field; of
// two mappings to one field the later one's value is what stays.
QList<FieldChange> changesOf(const QList<PreparedMapping> &mappings, const QStringList &current,
                             const QStringList &values, bool keepValuesForEmptyCells);

// The changes as one line: PHONE1 "555-1" -> "" (empty cell); CITY ...
QString changesText(const QList<FieldChange> &changes);

} // namespace import
