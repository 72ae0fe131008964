#include "import/Summary.h"

namespace import {

QString numberText(int64_t number)
{
    return (number < 0 ? QString() : QStringLiteral(" ")) + QString::number(number);
}

QString ImportSummary::closingText() const
{
    QString text = numberText(rows) + QStringLiteral(" records processed!");
    if (failedRows > 0) {
        text += QLatin1Char('\n') + numberText(failedRows) +
                QStringLiteral(" of them failed; see the log.");
    }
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
    text += problems.isEmpty()
                ? QStringLiteral("\nNo problems found.")
                : QStringLiteral("\n%1 problems in %2 rows.").arg(problems.size()).arg(problemRows);
    if (stopped && !stopReason.isEmpty())
        text += QLatin1Char('\n') + stopReason;
    return text;
}

} // namespace import
