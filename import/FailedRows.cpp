#include "import/FailedRows.h"

#include "excel/CellText.h"
#include "excel/Table.h"
#include "import/RowReport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>

#include <xlsxwriter.h>

namespace import {

namespace {

// A row's message as the report words it, without the log's brackets:
// " (WriteContact failed with GoldMine result -3)." reads as a sentence.
QString problemText(const QString &message)
{
    QString text = message.trimmed();
    if (text.startsWith(QLatin1Char('(')) && text.endsWith(QLatin1String(").")))
        text = text.mid(1, text.size() - 3) + QLatin1Char('.');
    return text;
}

Error notWritten(const QString &path, const QString &why)
{
    return Error{QStringLiteral("The failed rows cannot be written to %1: %2.").arg(path, why)};
}

} // namespace

const QString FailedRows::ProblemColumn = QStringLiteral("Problem");

void FailedRows::add(const excel::SheetTable &table, const QString &problem)
{
    // The table adds a column when a row brings one: the latest names cover
    // every row kept so far.
    m_columns = table.columnNames();
    QStringList row;
    row.reserve(qsizetype(table.values().size()) + 1);
    for (const QVariant &value : table.values())
        row.append(excel::VariantToText(value));
    row.append(problemText(problem));
    m_rows.append(row);
}

Result<void> FailedRows::write(const QString &path) const
{
    const qsizetype width = m_columns.size();
    const QStringList header = m_columns + QStringList{ProblemColumn};
    // A row read before a later column was met has fewer values: the problem
    // goes in its own column all the same.
    const auto cells = [width](const QStringList &row) {
        QStringList padded = row.first(row.size() - 1);
        while (padded.size() < width)
            padded.append(QString());
        padded.append(row.constLast());
        return padded;
    };

    if (!path.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive)) {
        // No formula guard: the values go back into an import as they were.
        QByteArray bytes("\xEF\xBB\xBF");
        bytes += csvRecord(header, false).toUtf8();
        for (const QStringList &row : m_rows)
            bytes += csvRecord(cells(row), false).toUtf8();
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
            return notWritten(path, file.errorString());
        return {};
    }

    // Made beside the target and renamed into place, so a failed save loses nothing.
    const QFileInfo target(path);
    QTemporaryDir scratch(target.absoluteDir().filePath(QStringLiteral(".ruvelo-XXXXXX")));
    if (!scratch.isValid())
        return notWritten(path, scratch.errorString());
    const QString partial = scratch.filePath(QStringLiteral("failed-rows.xlsx"));
    lxw_workbook *workbook = workbook_new(QFile::encodeName(partial).constData());
    if (!workbook)
        return notWritten(path, QStringLiteral("the workbook could not be made"));
    lxw_worksheet *sheet = workbook_add_worksheet(workbook, "Failed rows");
    lxw_error cellError = LXW_NO_ERROR;
    const auto line = [sheet, &cellError](lxw_row_t row, const QStringList &fields) {
        for (qsizetype column = 0; column < fields.size(); ++column) {
            if (fields.at(column).isEmpty())
                continue;
            const lxw_error written =
                worksheet_write_string(sheet, row, static_cast<lxw_col_t>(column),
                                       fields.at(column).toUtf8().constData(), nullptr);
            if (written != LXW_NO_ERROR && cellError == LXW_NO_ERROR)
                cellError = written;
        }
    };
    line(0, header);
    lxw_row_t next = 1;
    for (const QStringList &row : m_rows)
        line(next++, cells(row));
    const lxw_error closed = workbook_close(workbook);
    // A value a workbook cannot hold would otherwise be left out unseen.
    if (cellError != LXW_NO_ERROR || closed != LXW_NO_ERROR)
        return notWritten(
            path, QString::fromUtf8(lxw_strerror(cellError != LXW_NO_ERROR ? cellError : closed)));
    QFile::remove(path);
    if (!QFile::rename(partial, path))
        return notWritten(path, QStringLiteral("the finished file could not be put in its place"));
    return {};
}

} // namespace import
