// The Excel 97-2003 reader: committed files saved by gnumeric, and workbook
// streams built record by record for the cases writers rarely produce.
#include "Builders.h"

#include "excel/Table.h"
#include "excel/Workbook.h"
#include "excel/WorkbookFile.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTime>
#include <QtEndian>

using namespace excel;

using namespace builders;

namespace {

// Holds what readFirstSheet collects: every sheet name of the workbook, plus the column names and
// data rows of sheet 0.
struct Rows
{
    QStringList sheets;
    QStringList columns;
    QList<QVariantList> rows;
};

// Passes on an open failure unchanged, then opens sheet 0 as a SheetTable and reads its column
// names. It then calls next() until it reports no more rows, copying values() after each step. An
// error from any step ends the read and is returned instead of the rows.
Result<Rows> readFirstSheet(Result<std::unique_ptr<excel::WorkbookFile>> opened)
{
    if (!opened)
        return opened.error();
    Rows result;
    result.sheets = opened.value()->sheetNames();
    auto table = excel::SheetTable::open(*opened.value(), 0);
    if (!table)
        return table.error();
    result.columns = table.value()->columnNames();
    // next() must succeed and return true before values() describes a row. A false value ends the
    // loop, while an error result ends the whole read.
    for (;;) {
        Result<bool> more = table.value()->next();
        if (!more)
            return more.error();
        if (!more.value())
            break;
        QVariantList row;
        for (const QVariant &value : table.value()->values())
            row.append(value);
        result.rows.append(row);
    }
    return result;
}

// Wraps a bare BIFF stream in a compound document as the only stream, named "Workbook", and reads
// it from memory.
Result<Rows> readStream(const QByteArray &workbookStream)
{
    return readFirstSheet(excel::openXlsBuffer(compoundDocument({{"Workbook", workbookStream}})));
}

// Writes the three 16-bit fields every cell record starts with: row, column and style. The style
// is an index into the XF records, and 0 picks the first one.
QByteArray cellHead(int row, int column, int style = 0)
{
    return u16(quint16(row)) + u16(quint16(column)) + u16(quint16(style));
}

// Builds a LABEL record (0x0204), a cell holding literal text.
QByteArray label(int row, int column, const QString &text)
{
    return record(0x0204, cellHead(row, column) + biffString(text));
}

// Returns the 32-bit RK value unchanged; callers set the flags themselves. Bit 0 means divide by
// 100, and bit 1 means the upper 30 bits are an integer rather than the high bits of a double.
QByteArray rk(quint32 value)
{
    return u32(value);
}

// An SST record of the given strings (all 8-bit), split into CONTINUE records
// at the given offsets of the string data; the flag byte is inserted where a
// split falls inside a string's characters.
QByteArray sharedStringRecords(const QStringList &strings, const QList<int> &splits,
                               bool wideAfterSplit)
{
    // Each string is written as a 16-bit character count, a flag byte of 0 for 8-bit characters,
    // and then its characters. "Email" therefore takes bytes 0 to 7, with its characters in [3,
    // 8).
    QByteArray data;
    QList<QPair<int, int>> characterRanges; // [start, end) of each string's characters
    for (const QString &text : strings) {
        data += u16(quint16(text.size())) + QByteArray(1, 0);
        // The range starts after the three header bytes, so a split that falls inside a header is
        // not treated as falling inside the string's characters.
        characterRanges.append({int(data.size()), int(data.size() + text.size())});
        data += text.toLatin1();
    }
    QByteArray out;
    int from = 0;
    // The first chunk goes in an SST record (0x00FC); every later chunk goes in a CONTINUE record
    // (0x003C).
    quint16 type = 0x00FC;
    // The SST body starts with the total and unique string counts, both equal here. head is
    // cleared after the first record, so no CONTINUE repeats the counts.
    QByteArray head = u32(quint32(strings.size())) + u32(quint32(strings.size()));
    // The total data size is appended as the last end, so the final chunk runs to the end of the
    // data.
    QList<int> ends = splits;
    ends.append(int(data.size()));
    for (int end : std::as_const(ends)) {
        QByteArray chunk = data.mid(from, end - from);
        // A chunk counts as inside only if its start lies strictly within a string's characters.
        // With splits {6, 14}, offset 6 lies in "Email" [3, 8) and 14 lies in "Alphabet" [11, 19).
        // With split {9}, the chunk starts in the header of "Alphabet" and gets no flag byte.
        bool inside = false;
        for (const auto &range : std::as_const(characterRanges))
            inside = inside || (from > range.first && from < range.second);
        // Only CONTINUE records that resume a string's characters carry a flag byte; the SST chunk
        // always starts at offset 0.
        if (type == 0x003C && inside) {
            // With split {13}, the characters from 13 up to 19 ("phabet") get a zero byte after
            // each and the flag byte 1. The header and character of "x" after them stay single
            // bytes, since "x" has its own flag of 0.
            if (wideAfterSplit) {
                // Characters up to the string's end are written two bytes wide.
                int stringEnd = 0;
                for (const auto &range : std::as_const(characterRanges)) {
                    if (from > range.first && from < range.second)
                        stringEnd = range.second;
                }
                QByteArray wide;
                for (int i = from; i < end; ++i) {
                    wide += data.at(i);
                    if (i < stringEnd)
                        wide += char(0);
                }
                chunk = QByteArray(1, 1) + wide;
            } else {
                // Without the wide option, the resumed characters keep 8-bit form but still need
                // the flag byte 0 ahead of them.
                chunk = QByteArray(1, 0) + chunk;
            }
        }
        out += record(type, head + chunk);
        head.clear();
        type = 0x003C;
        from = end;
    }
    return out;
}

} // namespace

class TestXlsReader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Reads a workbook saved by gnumeric, checking every cell type the reader converts. That
    // covers text, empty cells, numbers, dates, date-times, times, booleans, formula results,
    // errors and long shared strings.
    void savedByGnumeric()
    {
        auto rows = readFirstSheet(excel::openXlsFile(RUVELO_TEST_DATA "/types.xls"));
        QVERIFY2(rows, qPrintable(rows ? QString() : rows.error().message));
        QCOMPARE(rows->sheets, (QStringList{"Contacts", "Second"}));
        // F3 is the name given to the third column, whose header cell is empty.
        QCOMPARE(rows->columns, (QStringList{"Name", "Email", "F3", "Phone", "Born", "Seen", "At",
                                             "Active", "Total", "Ratio"}));
        QCOMPARE(rows->rows.size(), 2); // the empty row is no row
        const QVariantList &ann = rows->rows.at(0);
        QCOMPARE(ann.at(0), QVariant(QStringLiteral("Ann Lee")));
        QVERIFY(ann.at(2).isNull());
        // The phone number is compared as text, so the check does not depend on the numeric type
        // the variant holds.
        QCOMPARE(VariantToText(ann.at(3)), QStringLiteral("5551234567"));
        QCOMPARE(ann.at(4), QVariant(QDate(2023, 3, 15)));
        // Seen holds a date with a time of day and comes back as a UTC QDateTime, while At holds
        // only a time and comes back as a QTime.
        QCOMPARE(ann.at(5), QVariant(QDateTime(QDate(2023, 3, 15), QTime(12, 0), Qt::UTC)));
        QCOMPARE(ann.at(6), QVariant(QTime(18, 0)));
        QCOMPARE(ann.at(7), QVariant(true));
        QCOMPARE(ann.at(8), QVariant(11102469134.0)); // a formula's cached value
        const QVariantList &zoe = rows->rows.at(1);
        QCOMPARE(zoe.at(0), QVariant(QStringLiteral("Zoë Ünal")));
        // Serial 1 in the 1900 date system is the first day of 1900.
        QCOMPARE(zoe.at(4), QVariant(QDate(1900, 1, 1)));
        QCOMPARE(zoe.at(7), QVariant(false));
        // An error cell is compared through VariantToText, which gives the error's name.
        QCOMPARE(VariantToText(zoe.at(8)), QStringLiteral("#DIV/0!"));
        // Longer than one record: the shared strings go on in CONTINUE records.
        const QString longText = zoe.at(9).toString();
        // The expected length is 10 + 1800 × 6 = 10,810 characters, more than one record holds.
        QCOMPARE(longText.size(), 10 + 1800 * 6);
        QVERIFY(longText.endsWith(QLatin1String("01799 ")));
    }

    // A workbook in the 1904 date system must yield the same dates as the xlsx layout test, so the
    // reader must count serials from 1904.
    void dateSystem1904()
    {
        auto rows = readFirstSheet(excel::openXlsFile(RUVELO_TEST_DATA "/date1904.xls"));
        QVERIFY2(rows, qPrintable(rows ? QString() : rows.error().message));
        QCOMPARE(rows->rows, (QList<QVariantList>{{QDate(1904, 1, 1)}, {QDate(2023, 3, 15)}}));
    }

    // Each row gives records for row 1 only, so one reader path at a time is checked against the
    // value expected in column 0.
    void cellRecords_data()
    {
        QTest::addColumn<QByteArray>("cells"); // records for row 1 (row 0 is the header "H")
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("NUMBER") << record(0x0203, cellHead(1, 0) + f64(3.25)) << QVariant(3.25);
        // (5000 << 2) | 2 is 20002; bit 1 marks an integer, so the upper 30 bits give 5000.
        QTest::newRow("RK integer")
            << record(0x027E, cellHead(1, 0) + rk((5000u << 2) | 2)) << QVariant(5000.0);
        // -1234 × 4 in two's complement with both flags set is read as the integer -1234 divided
        // by 100, which gives -12.34.
        QTest::newRow("RK negative integer times 100")
            << record(0x027E, cellHead(1, 0) + rk(quint32(-1234 * 4) | 3)) << QVariant(-12.34);
        // Neither flag bit is set, so 0x3FF00000 becomes the high 32 bits of a double with zero
        // low bits, which is 1.0.
        QTest::newRow("RK float") << record(0x027E, cellHead(1, 0) + rk(0x3FF00000)) // 1.0
                                  << QVariant(1.0);
        QTest::newRow("LABEL wide")
            << record(0x0204, cellHead(1, 0) + biffString(QStringLiteral("Grüße €")))
            << QVariant(QStringLiteral("Grüße €"));
        QTest::newRow("LABEL compressed")
            << record(0x0204, cellHead(1, 0) + biffString(QStringLiteral("plain"), false, false))
            << QVariant(QStringLiteral("plain"));
        // An RSTRING body is the text followed by its count of formatting runs, zero here.
        QTest::newRow("RSTRING") << record(0x00D6,
                                           cellHead(1, 0) +
                                               biffString(QStringLiteral("rich"), false, false) +
                                               u16(0))
                                 << QVariant(QStringLiteral("rich"));
        // A BOOLERR record holds a value byte and a flag byte; flag 0 makes the value a boolean.
        QTest::newRow("BOOLERR true")
            << record(0x0205, cellHead(1, 0) + "\x01" + QByteArray(1, 0)) << QVariant(true);
        // Flag 1 makes the value an error code; 0x2A is expected as #N/A.
        QTest::newRow("BOOLERR error") << record(0x0205, cellHead(1, 0) + "\x2A\x01")
                                       << QVariant::fromValue(CellError{"#N/A"});
        // The eight result bytes hold the double 42, followed by six zero bytes. No formula tokens
        // are written, since only the cached result is read.
        QTest::newRow("FORMULA number")
            << record(0x0006, cellHead(1, 0) + f64(42) + QByteArray(6, 0)) << QVariant(42.0);
        // A result whose last two bytes are 0xFFFF is not a double, and type byte 0 means the text
        // follows in a STRING record (0x0207). The SHRFMLA record (0x04BC) between the FORMULA and
        // its STRING must be passed over.
        QTest::newRow("FORMULA text after a shared formula")
            << record(0x0006, cellHead(1, 0) + QByteArray(6, 0) + "\xFF\xFF" + QByteArray(6, 0)) +
                   record(0x04BC, QByteArray(10, 0)) +
                   record(0x0207, biffString(QStringLiteral("made")))
            << QVariant(QStringLiteral("made"));
        // Type byte 1 marks a boolean result, with its value in the third byte.
        QTest::newRow("FORMULA boolean")
            << record(0x0006, cellHead(1, 0) + QByteArray("\x01\x00\x01\x00\x00\x00\xFF\xFF", 8) +
                                  QByteArray(6, 0))
            << QVariant(true);
        // Type byte 2 marks an error result; code 7 is expected as #DIV/0!.
        QTest::newRow("FORMULA error")
            << record(0x0006, cellHead(1, 0) + QByteArray("\x02\x00\x07\x00\x00\x00\xFF\xFF", 8) +
                                  QByteArray(6, 0))
            << QVariant::fromValue(CellError{"#DIV/0!"});
        // Type byte 3 marks an empty text result, which reads as an empty cell.
        QTest::newRow("FORMULA empty text")
            << record(0x0006, cellHead(1, 0) + QByteArray("\x03\x00\x00\x00\x00\x00\xFF\xFF", 8) +
                                  QByteArray(6, 0))
            << QVariant();
        // When the next record is a cell instead of a STRING record, the formula cell stays empty,
        // and that next cell must still be read.
        QTest::newRow("FORMULA text without its STRING record")
            << record(0x0006, cellHead(1, 0) + QByteArray(6, 0) + "\xFF\xFF" + QByteArray(6, 0)) +
                   record(0x0203, cellHead(1, 1) + f64(1))
            << QVariant();
        // Index 7 has no shared string behind it, since no SST is written, so the cell reads as
        // empty instead of failing the read.
        QTest::newRow("LABELSST out of range")
            << record(0x00FD, cellHead(1, 0) + u32(7)) << QVariant();
        QTest::newRow("FORMULA under the Excel 4.0 id")
            << record(0x0406, cellHead(1, 0) + f64(42) + QByteArray(6, 0)) << QVariant(42.0);
        // The declared length of 6 outruns the STRING record's three characters. The CONTINUE
        // carries its own flag byte before "def".
        QTest::newRow("FORMULA text continued, compressed throughout")
            << record(0x0006, cellHead(1, 0) + QByteArray(6, 0) + "\xFF\xFF" + QByteArray(6, 0)) +
                   record(0x0207, u16(6) + QByteArray(1, 0) + "abc") +
                   record(0x003C, QByteArray(1, 0) + "def")
            << QVariant(QStringLiteral("abcdef"));
        // The empty CONTINUE carries no flag byte. The next one switches to two-byte characters
        // with flag 1, so the width may change between pieces of one string.
        QTest::newRow("FORMULA text continued after an empty CONTINUE")
            << record(0x0006, cellHead(1, 0) + QByteArray(6, 0) + "\xFF\xFF" + QByteArray(6, 0)) +
                   record(0x0207, u16(4) + QByteArray(1, 0) + "ab") + record(0x003C, {}) +
                   record(0x003C, QByteArray(1, 1) + QByteArray("c\0d\0", 4))
            << QVariant(QStringLiteral("abcd"));
        // When the declared characters never arrive, the cell reads as empty while the rest of the
        // sheet is still read.
        QTest::newRow("FORMULA text cut short")
            << record(0x0006, cellHead(1, 0) + QByteArray(6, 0) + "\xFF\xFF" + QByteArray(6, 0)) +
                   record(0x0207, u16(6) + QByteArray(1, 0) + "abc")
            << QVariant();
    }

    void cellRecords()
    {
        QFETCH(QByteArray, cells);
        QFETCH(QVariant, expected);
        // Column I keeps row 1 a row even when the cell under test holds nothing.
        const QByteArray sheet =
            label(0, 0, "H") + label(0, 1, "I") + cells + record(0x0203, cellHead(1, 1) + f64(1));
        // biffWorkbook takes the global records, the sheet names and one record stream per sheet.
        auto rows = readStream(biffWorkbook({}, {"Sheet1"}, {sheet}));
        QVERIFY2(rows, qPrintable(rows ? QString() : rows.error().message));
        QCOMPARE(rows->columns, (QStringList{"H", "I"}));
        QCOMPARE(rows->rows.size(), 1);
        QCOMPARE(rows->rows.at(0).at(0), expected);
    }

    void mulRkSpreadsOverColumns()
    {
        // The MULRK body holds row 1, first column 1, and then an XF index and RK value per cell.
        // The last column, 3, comes after the cells, so the three values 1, 2 and 3 land in
        // columns 1 to 3.
        const QByteArray mulRk =
            record(0x00BD, u16(1) + u16(1) + u16(0) + rk((1u << 2) | 2) + u16(0) +
                               rk((2u << 2) | 2) + u16(0) + rk((3u << 2) | 2) + u16(3));
        const QByteArray sheet = label(0, 0, "A") + label(0, 1, "B") + label(0, 2, "C") +
                                 label(0, 3, "D") + mulRk + label(2, 0, "next");
        auto rows = readStream(biffWorkbook({}, {"Sheet1"}, {sheet}));
        QVERIFY2(rows, qPrintable(rows ? QString() : rows.error().message));
        // Column 0 of row 1 holds nothing, and the later row is padded to the header's four
        // columns.
        QCOMPARE(rows->rows, (QList<QVariantList>{
                                 {QVariant(), 1.0, 2.0, 3.0},
                                 {QStringLiteral("next"), QVariant(), QVariant(), QVariant()}}));
    }

    void sharedStringsAcrossContinue_data()
    {
        QTest::addColumn<QList<int>>("splits");
        QTest::addColumn<bool>("wide");
        // Strings: "Email" (3+5 bytes), "Alphabet" (3+8), "x" (3+1).
        QTest::newRow("whole strings per record") << QList<int>{8} << false;
        QTest::newRow("split inside characters") << QList<int>{6, 14} << false;
        QTest::newRow("split inside, then wide") << QList<int>{13} << true;
        QTest::newRow("split in a string's header") << QList<int>{9} << false;
    }

    // The first shared string becomes the header through the LABELSST cell in row 0. The other two
    // become the data rows, so every split layout must restore all three strings.
    void sharedStringsAcrossContinue()
    {
        QFETCH(QList<int>, splits);
        QFETCH(bool, wide);
        const QStringList strings{"Email", "Alphabet", "x"};
        const QByteArray globals = sharedStringRecords(strings, splits, wide);
        const QByteArray sheet = record(0x00FD, cellHead(0, 0) + u32(0)) +
                                 record(0x00FD, cellHead(1, 0) + u32(1)) +
                                 record(0x00FD, cellHead(2, 0) + u32(2));
        auto rows = readStream(biffWorkbook(globals, {"Sheet1"}, {sheet}));
        QVERIFY2(rows, qPrintable(rows ? QString() : rows.error().message));
        QCOMPARE(rows->columns, QStringList{"Email"});
        QCOMPARE(rows->rows,
                 (QList<QVariantList>{{QStringLiteral("Alphabet")}, {QStringLiteral("x")}}));
    }

    void formatsAndDates_data()
    {
        QTest::addColumn<QByteArray>("globals");
        QTest::addColumn<int>("style");
        QTest::addColumn<QVariant>("expected");
        // The second field of each XF record is its number format: 0 is General, 14 is a built-in
        // date format, and 164 refers to a custom FORMAT record.
        const QByteArray xfs = record(0x00E0, u16(0) + u16(0) + QByteArray(16, 0))      // general
                               + record(0x00E0, u16(0) + u16(14) + QByteArray(16, 0))   // date
                               + record(0x00E0, u16(0) + u16(164) + QByteArray(16, 0)); // custom
        // The FORMAT record (0x041E) gives format 164 a pattern with hours and minutes, so values
        // in that style become date-times.
        const QByteArray custom = record(0x041E, u16(164) + biffString("dd/mm/yyyy hh:mm"));
        QTest::newRow("general") << xfs << 0 << QVariant(45000.0);
        // Serial 45000 in the 1900 system is 15 March 2023.
        QTest::newRow("built-in date") << xfs << 1 << QVariant(QDate(2023, 3, 15));
        QTest::newRow("custom date-time")
            << QByteArray(custom + xfs) << 2
            << QVariant(QDateTime(QDate(2023, 3, 15), QTime(0, 0), Qt::UTC));
        // The DATEMODE record (0x0022) set to 1 moves the same serial 1462 days later, to 16 March
        // 2027.
        QTest::newRow("1904 system")
            << QByteArray(record(0x0022, u16(1)) + xfs) << 1 << QVariant(QDate(2027, 3, 16));
    }

    void formatsAndDates()
    {
        QFETCH(QByteArray, globals);
        QFETCH(int, style);
        QFETCH(QVariant, expected);
        // The style field picks the XF record by position, 0 to 2, for the one number cell.
        const QByteArray sheet =
            label(0, 0, "When") + record(0x0203, cellHead(1, 0, style) + f64(45000));
        auto rows = readStream(biffWorkbook(globals, {"Sheet1"}, {sheet}));
        QVERIFY2(rows, qPrintable(rows ? QString() : rows.error().message));
        QCOMPARE(rows->rows.at(0).at(0), expected);
    }

    // A sheet marked as a chart must be left out of the sheet names, so the first table comes from
    // the Data sheet.
    void chartSheetsAreNotTables()
    {
        QByteArray stream =
            biffWorkbook({}, {"Chart1", "Data"}, {label(0, 0, "c"), label(0, 0, "d")});
        // Mark the first sheet entry as a chart (its type byte follows the offset and visibility).
        const qsizetype entry = stream.indexOf(QByteArray("\x85\x00", 2));
        QVERIFY(entry > 0);
        // The four bytes of record id and length come first, then the four-byte stream offset and
        // the visibility byte, so the type byte sits at entry + 9; value 2 marks a chart.
        stream[entry + 4 + 5] = 0x02;
        auto rows = readStream(stream);
        QVERIFY2(rows, qPrintable(rows ? QString() : rows.error().message));
        QCOMPARE(rows->sheets, QStringList{"Data"});
        QCOMPARE(rows->columns, QStringList{"d"});
    }

    void biff5Strings()
    {
        // Excel 5/95: 8-bit text in the workbook's code page (here Windows-1252).
        const QByteArray text = "\x80 5";
        // A BIFF5 LABEL has a 16-bit length and no flag byte, so the text bytes follow the length
        // directly.
        const QByteArray sheet = record(0x0204, cellHead(0, 0) + u16(quint16(text.size())) + text) +
                                 record(0x0203, cellHead(1, 0) + f64(9));
        // The CODEPAGE record (0x0042) gives 1252, in which byte 0x80 is the euro sign. Version
        // 0x0500 makes the stream BIFF5, and it is stored under the name Book.
        const QByteArray stream =
            biffWorkbook(record(0x0042, u16(1252)), {"Blatt"}, {sheet}, 0x0500);
        auto rows = readFirstSheet(excel::openXlsBuffer(compoundDocument({{"Book", stream}})));
        QVERIFY2(rows, qPrintable(rows ? QString() : rows.error().message));
        QCOMPARE(rows->sheets, QStringList{"Blatt"});
        QCOMPARE(rows->columns, QStringList{QStringLiteral("€ 5")});
        QCOMPARE(rows->rows, (QList<QVariantList>{{9.0}}));
    }

    // Each stream's header cell holds its own stream name, so the column name shows which stream
    // was read.
    void workbookStreamChosen_data()
    {
        QTest::addColumn<QStringList>("streams"); // stream names, in the order written
        QTest::addColumn<QString>("header");      // the header the chosen stream holds
        QTest::newRow("Workbook only") << QStringList{"Workbook"} << "Workbook";
        QTest::newRow("Book only") << QStringList{"Book"} << "Book";
        // Workbook is chosen over Book whichever is written first, and the name match ignores
        // letter case.
        QTest::newRow("Book beside Workbook") << QStringList{"Book", "Workbook"} << "Workbook";
        QTest::newRow("Workbook beside Book") << QStringList{"Workbook", "Book"} << "Workbook";
        QTest::newRow("BOOK beside WorkBook") << QStringList{"BOOK", "WorkBook"} << "WorkBook";
    }

    void workbookStreamChosen()
    {
        QFETCH(QStringList, streams);
        QFETCH(QString, header);
        Parts parts;
        for (const QString &name : std::as_const(streams))
            parts.emplace_back(name, biffWorkbook({}, {"S"}, {label(0, 0, name)}));
        auto rows = readFirstSheet(excel::openXlsBuffer(compoundDocument(parts)));
        QVERIFY2(rows, qPrintable(rows ? QString() : rows.error().message));
        QCOMPARE(rows->columns, QStringList{header});
    }

    // Excel 2.x to 4.0 saved bare record streams: told apart from other
    // files by their first record, and refused with advice.
    void bareOldFormats_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<ErrorCode>("code");
        // The cells are a single LABEL and an EOF record (0x000A) after the BOF under test.
        const QByteArray cells = record(0x0204, cellHead(0, 0) + u16(1) + "x") + record(0x000A, {});
        // A BOF record (0x0009) with version 2 and sheet type 0x0010 makes the file an Excel 2.1
        // worksheet.
        QTest::newRow("Excel 2.1 worksheet")
            << QByteArray(record(0x0009, u16(2) + u16(0x0010)) + cells) << ErrorCode::OldFormat;
        QTest::newRow("Excel 3.0 chart")
            << QByteArray(record(0x0209, u16(0) + u16(0x0020) + u16(0)) + cells)
            << ErrorCode::OldFormat;
        QTest::newRow("Excel 4.0 workbook")
            << QByteArray(record(0x0409, u16(0) + u16(0x0100) + u16(0)) + cells)
            << ErrorCode::OldFormat;
        // A 200-byte body is longer than any BOF, so the file is not recognized as an old workbook
        // at all.
        QTest::newRow("a long first record is no BOF")
            << QByteArray(record(0x0409, QByteArray(200, 0x10)) + cells) << ErrorCode::NotWorkbook;
        QTest::newRow("an unknown sheet type is no BOF")
            << QByteArray(record(0x0009, u16(2) + u16(0x7777)) + cells) << ErrorCode::NotWorkbook;
        QTest::newRow("text") << QByteArray("Name;Email\n") << ErrorCode::NotWorkbook;
    }

    // The bytes are written to a temporary file because openWorkbookFile takes a path. Every error
    // must name that path, and only OldFormat must add the advice to resave.
    void bareOldFormats()
    {
        QFETCH(QByteArray, file);
        QFETCH(ErrorCode, code);
        QTemporaryDir dir;
        const QString path = dir.filePath("old.xls");
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file);
        out.close();
        auto opened = excel::openWorkbookFile(path);
        QVERIFY(!opened);
        QCOMPARE(opened.error().code, code);
        QVERIFY(opened.error().message.contains(path));
        if (code == ErrorCode::OldFormat)
            QVERIFY2(opened.error().message.contains(QLatin1String("save it as .xls or .xlsx")),
                     qPrintable(opened.error().message));
    }

    // The workbook stream in each place a compound document may keep it,
    // beside other streams.
    void containerLayouts_data()
    {
        QTest::addColumn<int>("sectorShift");
        QTest::addColumn<qsizetype>("streamBytes"); // at least
        QTest::newRow("512-byte sectors, in the mini stream") << 9 << qsizetype(0);
        QTest::newRow("512-byte sectors, in sectors of its own") << 9 << qsizetype(5000);
        QTest::newRow("4096-byte sectors, in the mini stream") << 12 << qsizetype(0);
        QTest::newRow("4096-byte sectors, in sectors of its own") << 12 << qsizetype(50000);
        // The header lists at most 109 FAT sectors. With 512-byte sectors each FAT sector maps 128
        // sectors (64 KiB), so 109 of them reach about 6.8 MiB, and an 8 MiB stream needs a DIFAT
        // sector.
        QTest::newRow("a FAT listed in a DIFAT sector") << 9 << qsizetype(8 << 20);
    }

    void containerLayouts()
    {
        QFETCH(int, sectorShift);
        QFETCH(qsizetype, streamBytes);
        const QByteArray stream = paddedWorkbook(streamBytes, builders::cellRecords(60));
        QCOMPARE(stream.size() < 4096, streamBytes == 0);
        // The other streams span both size classes: 200 and 100 bytes in the mini stream, 5000
        // bytes in regular sectors.
        const QByteArray file = compoundDocument({{"\x05SummaryInformation", QByteArray(200, 1)},
                                                  {"Workbook", stream},
                                                  {"Ole", QByteArray(5000, 2)},
                                                  {"CompObj", QByteArray(100, 3)}},
                                                 sectorShift);
        auto rows = readFirstSheet(excel::openXlsBuffer(file));
        QVERIFY2(rows, qPrintable(rows ? QString() : rows.error().message));
        QCOMPARE(rows->columns, QStringList{"Name"});
        // The 60 rows of cell records give a Name header and 59 data rows, the last holding 59.
        QCOMPARE(rows->rows.size(), 59);
        QCOMPARE(rows->rows.last(), QVariantList{59.0});
    }

    void streamNameCase()
    {
        const QByteArray stream = biffWorkbook({}, {"S"}, {label(0, 0, "h")});
        // A stream named WORKBOOK in capitals is still found.
        auto rows = readFirstSheet(excel::openXlsBuffer(compoundDocument({{"WORKBOOK", stream}})));
        QVERIFY2(rows, qPrintable(rows ? QString() : rows.error().message));
        QCOMPARE(rows->columns, QStringList{"h"});
    }

    void rootEntryWithSiblingsRefused()
    {
        // The root entry heads the directory and has no siblings: a root
        // that names one (found by fuzzing) marks the directory as damaged.
        const QByteArray stream = biffWorkbook({}, {"S"}, {label(0, 0, "h")});
        QByteArray file = compoundDocument({{"Workbook", stream}});
        const auto at = [&file](qsizetype offset) {
            return qFromLittleEndian<quint32>(file.constData() + offset);
        };
        // The sector size is 1 shifted by the 16-bit value at header offset 0x1E: 9 gives 512, 12
        // gives 4096.
        const qsizetype sector = qsizetype(1)
                                 << qFromLittleEndian<quint16>(file.constData() + 0x1e);
        // The header fills the first 512 bytes or a whole 4096-byte sector. The directory starts
        // at the sector given at offset 0x30, and the root is its first entry.
        const qsizetype rootEntry = std::max<qsizetype>(512, sector) + at(0x30) * sector;
        // Offset 0x44 of a directory entry is its left sibling, and 0xFFFFFFFF means none. The
        // unchanged file must read without error.
        QCOMPARE(at(rootEntry + 0x44), 0xffffffffu);
        QVERIFY(readFirstSheet(excel::openXlsBuffer(file)));

        // Entry 1 is the Workbook stream; naming it as the root's left sibling must make the open
        // fail with a message about the damaged root entry.
        qToLittleEndian<quint32>(1, file.data() + rootEntry + 0x44); // the Workbook entry
        auto rows = readFirstSheet(excel::openXlsBuffer(file));
        QVERIFY(!rows);
        QVERIFY2(rows.error().message.contains(QStringLiteral("root entry is damaged")),
                 qPrintable(rows.error().message));
    }
};

QTEST_GUILESS_MAIN(TestXlsReader)
#include "TestXlsReader.moc"
