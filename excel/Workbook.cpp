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

Result<QString> ChooseSheet(Workbook &workbook, const QString &sheetName)
{
    if (sheetName.isEmpty())
        return GetFirstTableName(workbook);
    const Result<int> sheet = sheetIndex(workbook, sheetName);
    if (!sheet)
        return sheet.error();
    return sheetName;
}

bool IsSheetHidden(const Workbook &workbook, const QString &sheetName)
{
    const qsizetype index = workbook.sheetNames().indexOf(sheetName);
    return index >= 0 && workbook.sheetVisibility(int(index)) != SheetVisibility::Visible;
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

Result<int64_t> CountRows(const QString &path, const QString &sheetName)
{
    Result<std::unique_ptr<Workbook>> workbook = OpenWorkbook(path);
    if (!workbook)
        return workbook.error();
    const Result<QString> sheet = ChooseSheet(**workbook, sheetName);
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
        return QStringLiteral("Can't find the specified file!\n") + error.message;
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

QStringList SheetColumns::names() const
{
    QStringList names;
    names.reserve(columns.size());
    for (const ColumnSample &column : columns)
        names.append(column.name);
    return names;
}

Result<SheetColumns> ReadSheetColumns(const QString &path, const QString &sheetName,
                                      const SampleRequest &request)
{
    Result<std::unique_ptr<Workbook>> workbook = OpenWorkbook(path);
    if (!workbook)
        return workbook.error();
    SheetColumns read;
    for (int index = 0; index < (*workbook)->sheetNames().size(); ++index)
        read.sheets.append(
            {(*workbook)->sheetNames().at(index), (*workbook)->sheetVisibility(index)});
    const Result<QString> sheet = ChooseSheet(**workbook, sheetName);
    if (!sheet)
        return sheet.error();
    read.sheet = *sheet;
    Result<QList<ColumnSample>> columns = SheetTable::readColumnSamples(
        (*workbook)->file(), int((*workbook)->sheetNames().indexOf(*sheet)), request);
    if (!columns)
        return columns.error();
    read.columns = std::move(*columns);
    return read;
}

} // namespace excel
