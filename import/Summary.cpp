/*
 * Builds the closing messages for a run (closingText) and for a check (checkText) from an
 * ImportSummary's counters, together with the changed-fields tally that a check adds when
 * updating. numberText formats the counts in the run's message.
 */
#include "import/Summary.h"

namespace import {

QString numberText(int64_t number)
{
    // A non-negative number gets one leading space and a negative one none: 5 gives " 5", -5 gives
    // "-5".
    return (number < 0 ? QString() : QStringLiteral(" ")) + QString::number(number);
}

QString ImportSummary::closingText() const
{
    QString text = numberText(rows) + QStringLiteral(" records processed!");
    // Each further line is added only when its count is above zero.
    if (failedRows > 0) {
        text += QLatin1Char('\n') + numberText(failedRows) +
                QStringLiteral(" of them failed; see the log.");
    }
    if (resumedAfter > 0) {
        text += QLatin1Char('\n') + numberText(resumedAfter) +
                QStringLiteral(" of them the interrupted run had done.");
    }
    // A stop reason is shown only when the run stopped and a reason was given.
    if (stopped && !stopReason.isEmpty())
        text += QLatin1Char('\n') + stopReason;
    return text;
}

QString ImportSummary::checkText() const
{
    QString text = QStringLiteral("Checked %1 rows: would create %2, would match %3 (%4 of them "
                                  "updated), would fail %5.")
                       .arg(rows)
                       .arg(created)
                       .arg(matched)
                       .arg(updated)
                       .arg(failedRows);
    // problems counts each problem and problemRows counts the rows they fall in, so a message like
    // "3 problems in 2 rows" can occur.
    text += problems.isEmpty()
                ? QStringLiteral("\nNo problems found.")
                : QStringLiteral("\n%1 problems in %2 rows.").arg(problems.size()).arg(problemRows);
    if (updating)
        text += QLatin1Char('\n') + changesCount() + QLatin1Char('.');
    if (stopped && !stopReason.isEmpty())
        text += QLatin1Char('\n') + stopReason;
    return text;
}

QString ContactChanges::text() const
{
    return QStringLiteral("row %1, %2: %3").arg(row).arg(email, changesText(changes));
}

QString ImportSummary::changesCount() const
{
    int64_t fields = 0;
    int64_t toEmpty = 0;
    for (const ContactChanges &contact : changes) {
        // Each field change counts once, and those that empty a field also count toward the last
        // number. For example, two contacts with 3 and 1 changes, one of them to empty, give 4
        // fields in 2 contacts, 1 of them to empty.
        fields += contact.changes.size();
        for (const FieldChange &change : contact.changes)
            toEmpty += change.toEmpty() ? 1 : 0;
    }
    // The verb follows check: "Would change" for a check, "Changed" for a run.
    return QStringLiteral("%1 %2 fields in %3 contacts, %4 of them to empty")
        .arg(check ? QStringLiteral("Would change") : QStringLiteral("Changed"))
        .arg(fields)
        .arg(changes.size())
        .arg(toEmpty);
}

} // namespace import
