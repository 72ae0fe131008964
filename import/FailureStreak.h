#pragma once

#include <QString>

#include <cstdint>

namespace import {

// Tells from the rows' failed GoldMine writes when no later row can fare
// better: the database itself failed, the API stopped, or the same number of
// rows in a row failed with the same result.
class FailureStreak
{
public:
    static constexpr int kFailuresInARowToStop = 5;

    // A row's first failed write, with GoldMine's result. Returns why the run
    // has to stop after this row, or empty text when it may go on.
    QString failed(int32_t result, int64_t row, const QString &apiStoppedReason);
    // A row whose writes all went through.
    void succeeded() { m_streak = 0; }

private:
    int32_t m_result = 0;
    int m_streak = 0;
};

} // namespace import
