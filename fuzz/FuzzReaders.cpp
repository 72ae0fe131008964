/*
 * Fuzzing harnesses for the workbook readers and for the compound-document layer. readAll opens
 * the input through one of three buffer openers and reads the first sheet's column names. It then
 * opens a table over that sheet and pulls rows until next reports the end, converting every value
 * to text. Any error ends the reading, with its message stored in the outcome.
 * readCompoundDocument reads the root's raw streams instead. The fuzz wrappers drop the outcome
 * and return 0.
 */
#include "fuzz/FuzzReaders.h"

#include "excel/CellText.h"
#include "excel/Table.h"
#include "excel/WorkbookFile.h"
#include "excel/xls/CompoundDocument.h"

#include <QByteArray>

#include <algorithm>

namespace {

using Opener = excel::Result<std::unique_ptr<excel::WorkbookFile>> (*)(const QByteArray &,
                                                                       const QString &);

ReadOutcome readAll(Opener open, const uint8_t *data, size_t size)
{
    ReadOutcome outcome;
    const auto failed = [&outcome](const excel::Error &error) {
        outcome.failure = error.message;
        return outcome;
    };
    // fromRawData wraps the fuzzer's bytes without copying; they stay valid for the whole call,
    // which is as long as the QByteArray lives.
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    auto workbook = open(bytes, QStringLiteral("fuzz"));
    if (!workbook)
        return failed(workbook.error());
    // A workbook without sheets counts as read with zero rows, because there is no sheet 0 to
    // open.
    if (workbook.value()->sheetNames().isEmpty()) {
        outcome.read = true;
        return outcome;
    }
    // The column names as the windows list them, then the rows as an import
    // reads them.
    const auto names = excel::SheetTable::readColumnNames(*workbook.value(), 0);
    if (!names)
        return failed(names.error());
    auto table = excel::SheetTable::open(*workbook.value(), 0);
    if (!table)
        return failed(table.error());
    for (;;) {
        // next yields true for each row, false at the end, or an error, which stops the loop with
        // its message.
        const excel::Result<bool> row = table.value()->next();
        if (!row)
            return failed(row.error());
        if (!row.value())
            break;
        ++outcome.rows;
        // Converting each value runs the same text conversion that cells go through elsewhere.
        for (const QVariant &value : table.value()->values())
            (void)excel::VariantToText(value);
    }
    outcome.read = true;
    return outcome;
}

} // namespace

ReadOutcome readXlsx(const uint8_t *data, size_t size)
{
    return readAll(&excel::openXlsxBuffer, data, size);
}

ReadOutcome readXls(const uint8_t *data, size_t size)
{
    return readAll(&excel::openXlsBuffer, data, size);
}

ReadOutcome readCsv(const uint8_t *data, size_t size)
{
    return readAll(&excel::openCsvBuffer, data, size);
}

ReadOutcome readCompoundDocument(const uint8_t *data, size_t size)
{
    ReadOutcome outcome;
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const auto document = excel::CompoundDocument::openMemory(bytes);
    if (!document) {
        outcome.failure = document.error().message;
        return outcome;
    }
    // Streams may share their sectors: a bounded number of them keeps one
    // input's work in proportion to its size.
    constexpr size_t maxStreams = 64;
    quint8 buffer[4096];
    for (const excel::CompoundDocument::Entry &entry : document->rootEntries()) {
        // Once maxStreams streams have been read, the remaining entries are skipped rather than
        // the loop broken; rows doubles as the stream count.
        if (!entry.stream || outcome.rows == maxStreams)
            continue;
        excel::CompoundStream stream = document->openStream(entry);
        // Reads in pieces of at most 4096 bytes until the stated size is reached; for example, a
        // 10000-byte stream takes reads of 4096, 4096 and 1808.
        while (stream.position() < stream.size()) {
            const size_t step = static_cast<size_t>(
                std::min<quint64>(sizeof buffer, stream.size() - stream.position()));
            const excel::Result<void> read = stream.read(buffer, step);
            if (!read) {
                outcome.failure = read.error().message;
                return outcome;
            }
        }
        ++outcome.rows;
    }
    outcome.read = true;
    return outcome;
}

int fuzzXlsx(const uint8_t *data, size_t size)
{
    (void)readXlsx(data, size);
    return 0;
}

int fuzzXls(const uint8_t *data, size_t size)
{
    (void)readXls(data, size);
    return 0;
}

int fuzzCsv(const uint8_t *data, size_t size)
{
    (void)readCsv(data, size);
    return 0;
}

// Exercises the compound-document layer on its own, without a workbook built over it.
int fuzzCompoundDocument(const uint8_t *data, size_t size)
{
    (void)readCompoundDocument(data, size);
    return 0;
}
