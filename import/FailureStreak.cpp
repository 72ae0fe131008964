/*
 * Counts consecutive failed rows that share one GoldMine result, and words why the run must stop
 * after a row.
 */
#include "import/FailureStreak.h"

#include "goldmine/WriteResults.h"

namespace import {

QString FailureStreak::failed(int32_t result, int64_t row, const QString &apiStoppedReason)
{
    // A different result starts over at 1: -3 five times reaches 5 and stops, while -3, -3, -4
    // leaves the streak at 1.
    m_streak = result == m_result ? m_streak + 1 : 1;
    m_result = result;
    const QString words = goldmine::describeWriteResult(result);
    const QString code =
        QString::number(result) + (words.isEmpty() ? QString() : QStringLiteral(": ") + words);
    // An API stop reason goes before the database check and the streak, though the streak is still
    // counted.
    if (!apiStoppedReason.isEmpty())
        return QStringLiteral("The import stopped at row %1. %2").arg(row).arg(apiStoppedReason);
    if (goldmine::isDatabaseFailure(result))
        return QStringLiteral("The import stopped at row %1: the GoldMine database failed "
                              "(GoldMine result %2).")
            .arg(row)
            .arg(code);
    if (m_streak >= kFailuresInARowToStop)
        return QStringLiteral("The import stopped at row %1: %2 rows in a row failed with "
                              "GoldMine result %3.")
            .arg(row)
            .arg(m_streak)
            .arg(code);
    return {};
}

} // namespace import
