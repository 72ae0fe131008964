/*
 * Works out which contact fields a row would change and words them for the operator. changesOf
 * compares each mapped value with GoldMine's current one, a later mapping to the same field
 * replacing an earlier change; changesText joins the changes into one line.
 */
#include "import/Changes.h"

#include "import/Preflight.h"

namespace import {

QString FieldChange::text() const
{
    QString line = QStringLiteral("%1 \"%2\" -> \"%3\"").arg(field, before, after);
    if (toEmpty())
        line += QStringLiteral(" (empty cell)");
    else if (spacesOnly())
        line += QStringLiteral(" (spaces only)");
    return line;
}

bool keepsGoldMineValue(const QString &value, bool keepValuesForEmptyCells)
{
    return keepValuesForEmptyCells && value.trimmed().isEmpty();
}

QList<FieldChange> changesOf(const QList<PreparedMapping> &mappings, const QStringList &current,
                             const QStringList &values, bool keepValuesForEmptyCells)
{
    QList<FieldChange> changes;
    for (qsizetype i = 0; i < mappings.size(); ++i) {
        const QString &field = mappings.at(i).mapping.field;
        // value() gives an empty string past the end, so a short row reads as empty cells.
        const QString &value = values.value(i);
        if (keepsGoldMineValue(value, keepValuesForEmptyCells))
            continue;
        // A later mapping to the same field decides; GoldMine compares field
        // names without regard to case.
        for (qsizetype k = 0; k < changes.size(); ++k) {
            // Example: CITY then city with "Oslo" then "Rome" keeps only the "Rome" change; if
            // "Rome" equals the current value, neither change stays.
            if (changes.at(k).field.compare(field, Qt::CaseInsensitive) == 0) {
                changes.removeAt(k);
                break;
            }
        }
        if (current.value(i) != value)
            changes.append({field, current.value(i), value});
    }
    return changes;
}

QString changesText(const QList<FieldChange> &changes)
{
    QStringList lines;
    for (const FieldChange &change : changes)
        lines.append(change.text());
    return lines.join(QStringLiteral("; "));
}

} // namespace import
