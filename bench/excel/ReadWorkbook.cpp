// Reads every cell of a workbook's first table the way the import does: row
// by row, each value turned into text. Prints a summary, or every row.
#include "excel/CellText.h"
#include "excel/Table.h"
#include "excel/Workbook.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

using namespace excel;

// Times the whole read, from opening the workbook to the last row. It exits with 2 on a wrong call
// and with 1, after printing the message, on any error.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 2) {
        std::fprintf(stderr, "usage: %s workbook [--print]\n", argv[0]);
        return 2;
    }
    // --print may come anywhere among the arguments, but the workbook is always taken from the
    // first one.
    const bool print = arguments.contains(QStringLiteral("--print"));
    QElapsedTimer timer;
    timer.start();
    auto connection = OpenWorkbook(arguments.at(1));
    if (!connection) {
        std::printf("error: %s\n", qPrintable(connection.error().message));
        return 1;
    }
    auto table = GetFirstTableName(*connection.value());
    if (!table) {
        std::printf("error: %s\n", qPrintable(table.error().message));
        return 1;
    }
    auto rows = OpenSheetRows(*connection.value(), table.value());
    if (!rows) {
        std::printf("error: %s\n", qPrintable(rows.error().message));
        return 1;
    }
    SheetTable &sheet = *rows.value();
    const QStringList names = sheet.columnNames();
    if (print)
        std::printf("table %s: %s\n", qPrintable(table.value()), qPrintable(names.join(u'|')));
    qint64 count = 0;
    qint64 characters = 0;
    for (;;) {
        // next() yields an error, false at the end of the table, or true with a new row in
        // values().
        const Result<bool> more = sheet.next();
        if (!more) {
            std::printf("error: %s\n", qPrintable(more.error().message));
            return 1;
        }
        if (!*more)
            break;
        QStringList texts;
        const std::vector<QVariant> &values = sheet.values();
        for (qsizetype i = 0; i < names.size(); ++i) {
            // A row with fewer values than columns reads as empty text for the columns it lacks.
            const QString text =
                size_t(i) < values.size() ? VariantToText(values[size_t(i)]) : QString();
            // Characters are counted whether or not rows are printed, so the summary reports the
            // converted text in both modes.
            characters += text.size();
            if (print)
                texts.append(text);
        }
        if (print)
            std::printf("%s\n", qPrintable(texts.join(u'|')));
        ++count;
    }
    std::printf("%lld rows, %lld columns, %lld characters in %lld ms\n", count,
                qint64(names.size()), characters, timer.elapsed());
    return 0;
}
