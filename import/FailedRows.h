#pragma once

#include "import/Errors.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace excel {
class SheetTable;
}

namespace import {

// The rows a run failed (or a check found would fail), as the workbook holds
// them, each with why: the operator fixes them in Excel and imports the file
// with the same profile. Kept in memory as the run goes, in row order.
class FailedRows
{
public:
    static const QString ProblemColumn;

    // Keeps the table's current row, every value as the run read it.
    void add(const excel::SheetTable &table, const QString &problem);
    int64_t count() const { return m_rows.size(); }

    // Writes the rows under the table's column names, in the table's order,
    // and a last column "Problem": an .xlsx workbook when the name ends so,
    // else CSV (UTF-8 with a byte-order mark). Every value is written as text
    // exactly as it was read, so that importing the file reads it the same
    // way. The file is replaced whole, or left as it was.
    Result<void> write(const QString &path) const;

private:
    QStringList m_columns;
    QList<QStringList> m_rows; // the values, then the problem
};

} // namespace import
