// Reads a workbook as the import does (first table, every cell as text) and
// prints the failure's description on standard error, then its own peak
// memory in kilobytes on standard output. Exit 0 when it read, 2 when it
// failed.
#include "excel/Workbook.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

using namespace excel;

namespace {

// The peak resident memory of this program since it started (VmHWM).
long peakKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

int readWorkbook(const QString &path)
{
    const auto fail = [](const Error &error) {
        std::fprintf(stderr, "%s\n", error.message.toLocal8Bit().constData());
        return 2;
    };
    auto workbook = OpenWorkbook(path);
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

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 64;
    const int code = readWorkbook(QString::fromLocal8Bit(argv[1]));
    std::printf("%ld\n", peakKilobytes());
    return code;
}
