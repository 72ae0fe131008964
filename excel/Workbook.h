#pragma once

#include "excel/CellError.h"
#include "excel/CellText.h"
#include "excel/Errors.h"
#include "excel/Table.h"
#include "excel/WorkbookFile.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace excel {

// An open workbook: the file read by the reader its name chooses.
class Workbook
{
public:
    explicit Workbook(std::unique_ptr<WorkbookFile> file);
    ~Workbook();
    Workbook(const Workbook &) = delete;
    Workbook &operator=(const Workbook &) = delete;

    // The sheets in tab order; a CSV file's one sheet is named by the file.
    const QStringList &sheetNames() const { return m_file->sheetNames(); }
    WorkbookFile &file() { return *m_file; }

private:
    std::unique_ptr<WorkbookFile> m_file;
};

// Opens the workbook with the reader its last four characters (lower-cased)
// choose: ".xls" and "xlsx" an Excel workbook (read by its content), ".csv" a
// delimited text file. Any other ending opens nothing.
Result<std::unique_ptr<Workbook>> OpenWorkbook(const QString &path);

// The name of the workbook's first sheet.
Result<QString> GetFirstTableName(Workbook &workbook);

// The sheet's column names, in the sheet's order; every cell is read, so a
// column without a header cell is listed too.
Result<QStringList> GetColumnNames(Workbook &workbook, const QString &sheetName);

// The sheet's rows, read-only and forward, positioned before the first row.
Result<std::unique_ptr<SheetTable>> OpenSheetRows(Workbook &workbook, const QString &sheetName);

// The operator's message for a workbook that could not be opened or read:
// "Can't find the specified file!" directly followed by the description when
// there is no such file, otherwise "Can't read the workbook." and the
// description on a paragraph of its own.
QString OpenFailureText(const Error &error);

// Opens the workbook for one read of its first sheet's column names and
// closes it again: what the windows list before an import.
Result<QStringList> ReadFirstTableColumns(const QString &path);

// The rows OpenSheetRows would give, counted with a reading pass of their own.
Result<int64_t> CountRows(const QString &path);

} // namespace excel
