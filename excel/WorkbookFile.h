#pragma once

#include "excel/Errors.h"
#include "excel/SheetCells.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

namespace excel {

// Whether Excel shows a sheet's tab: a hidden sheet can be shown again from
// Excel's menu, a very hidden one only by a macro.
enum class SheetVisibility { Visible, Hidden, VeryHidden };

// A workbook file opened for reading: its worksheets in tab order.
class WorkbookFile
{
public:
    virtual ~WorkbookFile() = default;
    virtual const QStringList &sheetNames() const = 0;
    // A CSV file's one sheet is always in sight.
    virtual SheetVisibility sheetVisibility(int /*index*/) const
    {
        return SheetVisibility::Visible;
    }
    virtual Result<std::unique_ptr<SheetCells>> openSheet(int index) = 0;
    // Whether the workbook hides the sheet from its tabs.
    bool sheetHidden(int index) const { return sheetVisibility(index) != SheetVisibility::Visible; }
    // A text file read as Windows-1252 because its bytes are no UTF-8.
    virtual bool readAsWindows1252() const { return false; }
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
