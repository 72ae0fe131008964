// Reads a workbook as the import does (first table, every cell as text) and
// prints the failure's description. Exit 0 when it read, 2 when it failed.
#include "excel/Workbook.h"

#include <QCoreApplication>

#include <cstdio>

using namespace excel;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 64;
    const auto fail = [](const Error &error) {
        std::fprintf(stderr, "%s\n", error.message.toLocal8Bit().constData());
        return 2;
    };
    auto workbook = OpenWorkbook(QString::fromLocal8Bit(argv[1]));
    if (!workbook)
        return fail(workbook.error());
    const auto sheet = GetFirstTableName(*workbook.value());
    if (!sheet)
        return fail(sheet.error());
    auto rows = OpenSheetRows(*workbook.value(), sheet.value());
    if (!rows)
        return fail(rows.error());
    SheetTable &table = *rows.value();
    for (;;) {
        const Result<bool> more = table.next();
        if (!more)
            return fail(more.error());
        if (!*more)
            return 0;
        for (const QVariant &value : table.values())
            VariantToText(value);
    }
}
