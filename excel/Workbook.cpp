#include "excel/Workbook.h"

#include "excel/Faults.h"

#include <QFileInfo>

namespace excel {

Workbook::Workbook(std::unique_ptr<WorkbookFile> file)
    : m_file(std::move(file))
{}

Workbook::~Workbook() = default;

Result<std::unique_ptr<Workbook>> OpenWorkbook(const QString &path)
{
    const QString ending = path.right(4).toLower();
    Result<std::unique_ptr<WorkbookFile>> file = Error{};
    if (ending == QLatin1String(".csv")) {
        file = openCsvFile(path);
    } else if (ending == QLatin1String(".xls") || ending == QLatin1String("xlsx")) {
        file = openWorkbookFile(path);
    } else if (!QFileInfo::exists(path)) {
        return Error{fault::missing(path), ErrorCode::Missing};
    } else {
        return Error{QStringLiteral("The file name must end in .xls, .xlsx or .csv: %1").arg(path),
                     ErrorCode::WrongEnding};
    }
    if (!file)
        return file.error();
    return std::make_unique<Workbook>(std::move(file.value()));
}

namespace {

Result<int> sheetIndex(Workbook &workbook, const QString &sheetName)
{
    const qsizetype index = workbook.sheetNames().indexOf(sheetName);
    if (index < 0)
        return Error{QStringLiteral("The workbook has no sheet named %1.").arg(sheetName),
                     ErrorCode::NoTable};
    return int(index);
}

} // namespace

Result<QString> GetFirstTableName(Workbook &workbook)
{
    if (workbook.sheetNames().isEmpty())
        return Error{QStringLiteral("The workbook has no worksheet."), ErrorCode::NoTable};
    return workbook.sheetNames().first();
}

Result<QStringList> GetColumnNames(Workbook &workbook, const QString &sheetName)
{
    const Result<int> sheet = sheetIndex(workbook, sheetName);
    if (!sheet)
        return sheet.error();
    return SheetTable::readColumnNames(workbook.file(), *sheet);
}

Result<std::unique_ptr<SheetTable>> OpenSheetRows(Workbook &workbook, const QString &sheetName)
{
    const Result<int> sheet = sheetIndex(workbook, sheetName);
    if (!sheet)
        return sheet.error();
    return SheetTable::open(workbook.file(), *sheet);
}

Result<int64_t> CountRows(const QString &path)
{
    Result<std::unique_ptr<Workbook>> workbook = OpenWorkbook(path);
    if (!workbook)
        return workbook.error();
    const Result<QString> sheet = GetFirstTableName(**workbook);
    if (!sheet)
        return sheet.error();
    Result<std::unique_ptr<SheetTable>> rows = OpenSheetRows(**workbook, *sheet);
    if (!rows)
        return rows.error();
    int64_t count = 0;
    for (;;) {
        const Result<bool> more = (*rows)->next();
        if (!more)
            return more.error();
        if (!*more)
            return count;
        ++count;
    }
}

QString OpenFailureText(const Error &error)
{
    if (error.code == ErrorCode::Missing)
        return QStringLiteral("Can't find the specified file!") + error.message;
    return QStringLiteral("Can't read the workbook.\n\n") + error.message;
}

Result<QStringList> ReadFirstTableColumns(const QString &path)
{
    Result<std::unique_ptr<Workbook>> workbook = OpenWorkbook(path);
    if (!workbook)
        return workbook.error();
    const Result<QString> sheet = GetFirstTableName(**workbook);
    if (!sheet)
        return sheet.error();
    return GetColumnNames(**workbook, *sheet);
}

} // namespace excel
