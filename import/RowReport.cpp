/*
 * Writes the per-row report of a run or check, either as CSV or, for an .xlsx name, as CSV first
 * and a workbook at the end. openReport picks the writer. CsvReport writes each RowRecord as one
 * guarded, quoted line and flushes it at once. XlsxReport passes every record to a CsvReport on a
 * ".partial.csv" file, and in finish converts that file with convertReportToXlsx, which reads it
 * back through parseCsv and writes it with libxlsxwriter. A failed write is only reported when
 * finish is called.
 */
#include "import/RowReport.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <xlsxwriter.h>

namespace import {

namespace {

// The column order must match cellsOf, since the header and the rows share one line format.
const QStringList Header{
    QStringLiteral("Row"),       QStringLiteral("E-mail"),         QStringLiteral("Outcome"),
    QStringLiteral("Record id"), QStringLiteral("Account number"), QStringLiteral("In group"),
    QStringLiteral("Message"),   QStringLiteral("Changes")};

// A spreadsheet runs a cell that begins like a formula (TAB and CR included,
// which some take for blanks before one); a leading apostrophe makes it text.
// A text's own leading apostrophe gets one more, so that taking one away
// always gives the text back.
QString guarded(const QString &cell)
{
    // Only the first character is tested: "-5" becomes "'-5", "'abc" becomes "''abc", "it's" is
    // left alone, and an empty cell is never guarded.
    if (!cell.isEmpty() && QStringLiteral("=+-@\t\r'").contains(cell.front()))
        return QLatin1Char('\'') + cell;
    return cell;
}

QString csvField(const QString &cell)
{
    QString text = guarded(cell);
    // Guarding comes before quoting, so the apostrophe ends up inside any quotes. Quoting is
    // needed only for a comma, quote, CR or LF: a"b becomes "a""b".
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\r')) && !text.contains(QLatin1Char('\n')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

QString csvLine(const QStringList &cells)
{
    QStringList fields;
    fields.reserve(cells.size());
    for (const QString &cell : cells)
        fields.append(csvField(cell));
    // Each line ends with CR LF, the only sequence parseCsv takes as the end of a row.
    return fields.join(QLatin1Char(',')) + QStringLiteral("\r\n");
}

namespace {

QStringList cellsOf(const RowRecord &record)
{
    // A row of 0 or less shows as an empty cell, not 0.
    return {record.row > 0 ? QString::number(record.row) : QString(),
            record.email,
            outcomeText(record.outcome),
            record.recid,
            record.accountNo,
            record.joinedGroup ? QStringLiteral("yes") : QStringLiteral("no"),
            record.message,
            changesText(record.changes)};
}

class CsvReport : public RowReport
{
public:
    static Result<std::unique_ptr<CsvReport>> open(const QString &path, bool append)
    {
        // The object is built with new because the constructor is private, and std::make_unique
        // could not reach it.
        auto report = std::unique_ptr<CsvReport>(new CsvReport(path));
        const QIODevice::OpenMode mode =
            append ? QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate;
        if (!report->m_file.open(mode))
            return Error{QStringLiteral("The report %1 cannot be written: %2.")
                             .arg(path, report->m_file.errorString())};
        // The byte-order mark and header go only into an empty file. Appending to an existing
        // report adds rows without a second header, while a truncated file always gets them.
        if (report->m_file.size() == 0) {
            // This is the UTF-8 byte-order mark. The header after it goes through line(), so a
            // failure there sets m_failed.
            report->m_file.write("\xEF\xBB\xBF");
            report->line(Header);
        }
        return report;
    }

    void write(const RowRecord &record) override { line(cellsOf(record)); }

    Result<void> finish() override
    {
        m_file.close();
        // m_failed is set by any line that could not be written or flushed, and it is the only
        // thing that makes finish fail.
        if (m_failed)
            return Error{QStringLiteral("The report %1 could not be written whole: %2.")
                             .arg(m_file.fileName(), m_file.errorString())};
        return {};
    }

private:
    explicit CsvReport(const QString &path)
        : m_file(path)
    {}

    void line(const QStringList &cells)
    {
        const QByteArray bytes = csvLine(cells).toUtf8();
        // Kept safe row by row: an interrupted run leaves every row it began.
        if (m_file.write(bytes) != bytes.size() || !m_file.flush())
            m_failed = true;
    }

    QFile m_file;
    bool m_failed = false;
};

// Written as CSV beside the workbook while the run goes, converted at its end.
class XlsxReport : public RowReport
{
public:
    XlsxReport(QString path, std::unique_ptr<CsvReport> partial, QString partialPath)
        : m_path(std::move(path))
        , m_partial(std::move(partial))
        , m_partialPath(std::move(partialPath))
    {}

    // Rows go only to the partial CSV; the .xlsx file is made only in finish.
    void write(const RowRecord &record) override { m_partial->write(record); }

    Result<void> finish() override
    {
        // The CSV must be complete and closed before it is read back. If it failed, no workbook is
        // made and the partial file stays.
        if (Result<void> written = m_partial->finish(); !written)
            return written;
        Result<void> converted = convertReportToXlsx(m_partialPath, m_path);
        // The partial CSV is removed only after a successful conversion, so a failed conversion
        // keeps the rows.
        if (converted)
            QFile::remove(m_partialPath);
        return converted;
    }

private:
    QString m_path;
    std::unique_ptr<CsvReport> m_partial;
    QString m_partialPath;
};

// Reads the CSV this file writes: quoted fields may hold commas, quotes and
// line breaks.
QList<QStringList> parseCsv(const QString &text)
{
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    // A quote switches quoted mode wherever it appears, and inside quotes a doubled quote is one
    // literal quote. Outside quotes only CR LF ends a row, so a lone CR or LF stays in the field.
    // For example, "a,""b""",c followed by CR LF gives one row with a,"b" and c.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == QLatin1Char('"') && i + 1 < text.size() &&
                text.at(i + 1) == QLatin1Char('"')) {
                field += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            row.append(field);
            field.clear();
        } else if (c == QLatin1Char('\r') && i + 1 < text.size() &&
                   text.at(i + 1) == QLatin1Char('\n')) {
            row.append(field);
            rows.append(row);
            row.clear();
            field.clear();
            ++i;
        } else {
            field += c;
        }
    }
    // A last line without CR LF is still kept. Text that ends in CR LF leaves field and row empty
    // here, so no empty row is added.
    if (!field.isEmpty() || !row.isEmpty()) {
        row.append(field);
        rows.append(row);
    }
    return rows;
}

} // namespace

RowReport::~RowReport() = default;

QString outcomeText(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Created:
        return QStringLiteral("created");
    case Outcome::Matched:
        return QStringLiteral("matched");
    case Outcome::Updated:
        return QStringLiteral("updated");
    case Outcome::Failed:
        return QStringLiteral("failed");
    case Outcome::WouldCreate:
        return QStringLiteral("would create");
    case Outcome::WouldMatch:
        return QStringLiteral("would match");
    case Outcome::WouldUpdate:
        return QStringLiteral("would update");
    case Outcome::WouldFail:
        return QStringLiteral("would fail");
    }
    // This is reached only for a value that is none of the enumerators, and it gives empty text.
    return {};
}

Result<std::unique_ptr<RowReport>> openReport(const QString &path, bool append)
{
    // The test ignores case, so "Report.XLSX" is a workbook too. append applies only to CSV: an
    // .xlsx report always starts a fresh partial file, such as "run.xlsx.partial.csv".
    if (!path.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive)) {
        Result<std::unique_ptr<CsvReport>> csv = CsvReport::open(path, append);
        if (!csv)
            return csv.error();
        return std::unique_ptr<RowReport>(std::move(*csv));
    }
    const QString partialPath = path + QStringLiteral(".partial.csv");
    Result<std::unique_ptr<CsvReport>> partial = CsvReport::open(partialPath, false);
    if (!partial)
        return partial.error();
    return std::unique_ptr<RowReport>(
        std::make_unique<XlsxReport>(path, std::move(*partial), partialPath));
}

Result<void> convertReportToXlsx(const QString &csvPath, const QString &xlsxPath)
{
    QFile csv(csvPath);
    if (!csv.open(QIODevice::ReadOnly))
        return Error{
            QStringLiteral("The report %1 cannot be read: %2.").arg(csvPath, csv.errorString())};
    QByteArray bytes = csv.readAll();
    // The mark CsvReport::open wrote is removed, so the first header cell does not begin with it.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    const QList<QStringList> rows = parseCsv(QString::fromUtf8(bytes));

    const QByteArray target = QFile::encodeName(xlsxPath);
    // libxlsxwriter takes a byte path, so the name is encoded for the file system first.
    lxw_workbook *workbook = workbook_new(target.constData());
    if (!workbook)
        return Error{QStringLiteral("The report %1 cannot be written.").arg(xlsxPath)};
    // All rows go onto one sheet named Report.
    lxw_worksheet *sheet = workbook_add_worksheet(workbook, "Report");
    for (qsizetype r = 0; r < rows.size(); ++r) {
        for (qsizetype c = 0; c < rows.at(r).size(); ++c) {
            QString cell = rows.at(r).at(c);
            // The CSV's guard is for CSV readers; a workbook cell of text is
            // never run, so it gets the text as it was.
            if (cell.startsWith(QLatin1Char('\'')))
                cell.remove(0, 1);
            const QByteArray utf8 = cell.toUtf8();
            // The row number as a number, everything else as text.
            bool isNumber = false;
            const double number = (c == 0 && r > 0) ? cell.toDouble(&isNumber) : 0;
            if (isNumber)
                worksheet_write_number(sheet, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c),
                                       number, nullptr);
            else
                worksheet_write_string(sheet, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c),
                                       utf8.constData(), nullptr);
        }
    }
    // workbook_close is where the file is written, and its result is the only sign that the
    // workbook was saved.
    if (workbook_close(workbook) != LXW_NO_ERROR)
        return Error{QStringLiteral("The report %1 cannot be written.").arg(xlsxPath)};
    return {};
}

} // namespace import
