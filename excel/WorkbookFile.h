#pragma once

#include "excel/Errors.h"
#include "excel/SheetCells.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

namespace excel {

// A workbook file opened for reading: its worksheets in tab order.
class WorkbookFile
{
public:
    virtual ~WorkbookFile() = default;
    virtual const QStringList &sheetNames() const = 0;
    virtual Result<std::unique_ptr<SheetCells>> openSheet(int index) = 0;
};

// Refuses an empty path, a path with nothing there and a folder, with the
// descriptions the readers give.
Result<void> checkWorkbookPath(const QString &path);

// Opens a workbook by its content (a compound document is read as an Excel
// 97-2003 workbook, a zip package as an Excel 2007 one), whatever its name.
Result<std::unique_ptr<WorkbookFile>> openWorkbookFile(const QString &path);

// The readers, by path or from memory (the label names the data in messages).
Result<std::unique_ptr<WorkbookFile>> openXlsxFile(const QString &path);
Result<std::unique_ptr<WorkbookFile>>
openXlsxBuffer(const QByteArray &data, const QString &label = QStringLiteral("(memory)"));
Result<std::unique_ptr<WorkbookFile>> openXlsFile(const QString &path);
Result<std::unique_ptr<WorkbookFile>>
openXlsBuffer(const QByteArray &data, const QString &label = QStringLiteral("(memory)"));
// A CSV file: one sheet, named by the file's name (or the label).
Result<std::unique_ptr<WorkbookFile>> openCsvFile(const QString &path);
Result<std::unique_ptr<WorkbookFile>>
openCsvBuffer(const QByteArray &data, const QString &label = QStringLiteral("(memory)"));

} // namespace excel
