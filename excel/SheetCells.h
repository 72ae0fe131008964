#pragma once

#include "excel/Errors.h"

#include <QString>
#include <QVariant>

#include <memory>
#include <optional>
#include <vector>

namespace excel {

// One non-empty cell of a row: its 0-based column and its value.
struct Cell
{
    int column = 0;
    QVariant value;
};

// Columns a sheet declares it uses (0-based, inclusive).
struct ColumnSpan
{
    int first = 0;
    int last = -1;
};

// Cells of one row of a sheet: its number as the sheet shows it (from 1) and
// its non-empty cells.
struct RowCells
{
    int row = 0;
    std::vector<Cell> cells;
};

// A sheet's cells as the file stores them: runs of cells that share a row
// number, in file order. A row usually comes as one run and rows come in
// order, but a file may split a row into several runs or store rows out of
// order; SheetRows puts them together.
class SheetCells
{
public:
    virtual ~SheetCells() = default;
    // Fills run with the next run of cells (at least one); false at the end
    // of the sheet.
    virtual Result<bool> nextRun(RowCells &run) = 0;
    // The sheet's own note of its used columns, once the first run (or the
    // end) has been read; empty when the file gives none worth trusting. A
    // hint only: cells outside it are cells all the same.
    virtual std::optional<ColumnSpan> declaredColumns() const = 0;
    // The same sheet again from its start, read independently of this one.
    virtual Result<std::unique_ptr<SheetCells>> reopen() const = 0;
    // The path (or label) that messages about the sheet name.
    virtual const QString &path() const = 0;
};

} // namespace excel
