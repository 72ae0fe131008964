// The workbook operations as their callers use them: the reader the name
// chooses, the
// first table, its column names and its rows, on .xlsx files written by
// libxlsxwriter and on raw packages that hold what other writers produce.
#include "Builders.h"

#include "ReadTable.h"
#include "excel/Duration.h"
#include "excel/Workbook.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTime>

#include <xlsxwriter.h>

using namespace excel;

namespace {

// Maps each value through VariantToText in order, so index i of the result is the text of column
// i; tests use it to check the text form of a row, which depends on the locale, instead of the raw
// variants.
QStringList texts(const QVariantList &row)
{
    QStringList result;
    for (const QVariant &value : row)
        result.append(VariantToText(value));
    return result;
}

// The attributes are appended straight after the closing quote of r, so they must start with a
// space: cellXml("B1", "<v>1</v>", " t=\"b\"") gives <c r="B1" t="b"><v>1</v></c>, and with the
// default empty attributes the cell has only its reference.
QByteArray cellXml(const QByteArray &reference, const QByteArray &body,
                   const QByteArray &attributes = {})
{
    return "<c r=\"" + reference + "\"" + attributes + ">" + body + "</c>";
}

// A small BIFF8 workbook: one sheet, one text cell "Name" over the number 7.
QByteArray smallXls()
{
    using namespace builders;
    // The two records differ in their first field, 0 against 1, and in their payload, a BIFF
    // string against an f64; the remaining two u16 fields are zero in both.
    const QByteArray cells = record(0x0204, u16(0) + u16(0) + u16(0) + biffString("Name")) +
                             record(0x0203, u16(1) + u16(0) + u16(0) + f64(7));
    // The one stream is named "Workbook"; biffWorkbook takes sheet names and cell blocks that line
    // up by index, one block per name, as sheetVisibility also does with three of each.
    return compoundDocument({{"Workbook", biffWorkbook({}, {"Sheet1"}, {cells})}});
}

} // namespace

// Each private slot is a QTest case, and each slot ending in _data fills the table its partner
// reads with QFETCH, one run per newRow. All cases share m_dir, which holds every file written,
// and m_decimal, which is set once in initTestCase.
class TestWorkbookAccess : public QObject
{
    Q_OBJECT

private:
    // A single temporary directory for the whole run; data rows that reuse a file name overwrite
    // the earlier file, because write truncates.
    QTemporaryDir m_dir;
    // The decimal separator expected inside number texts. Cases splice it into their expected
    // strings rather than writing a literal point, so the same checks pass under the German run.
    QString m_decimal = QStringLiteral(".");

    // Opens with Truncate so a name reused across data rows never keeps stale trailing bytes. A
    // failure to open ends the whole process through qFatal, not just the current case.
    QString write(const QString &name, const QByteArray &data)
    {
        QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write %s", qPrintable(path));
        file.write(data);
        return path;
    }

    // Serialises the builder with build() and writes the bytes under name in m_dir; returns the
    // full path for the reader under test.
    QString xlsx(const QString &name, const builders::Xlsx &book)
    {
        return write(name, book.build());
    }

private Q_SLOTS:
    // Runs once before any case, so m_decimal is settled before any text comparison. QVERIFY on
    // isValid stops the run if the temporary directory could not be made, since every case writes
    // into it.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The same checks run once more under a German locale (see CMakeLists).
        if (qgetenv("LC_ALL").startsWith("de"))
            m_decimal = QStringLiteral(",");
    }

    // The rows show that the ending is matched without regard to case and must be last. "bookxlsx"
    // still opens as xlsx but "bookcsv" does not, .xlsm and .xlsb are refused even with xlsx
    // content, and a trailing blank is refused too.
    void readerChoice_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("opens");
        QTest::newRow("xlsx") << "book.xlsx"
                              << "xlsx" << true;
        QTest::newRow("XLSX in capitals") << "BOOK.XLSX"
                                          << "xlsx" << true;
        QTest::newRow("xlsx without a dot") << "bookxlsx"
                                            << "xlsx" << true;
        QTest::newRow("XLS in capitals") << "book.XLS"
                                         << "xls" << true;
        QTest::newRow("xls") << "book.xls"
                             << "xls" << true;
        QTest::newRow("xlsm") << "book.xlsm"
                              << "xlsx" << false;
        QTest::newRow("xlsb") << "book.xlsb"
                              << "xlsx" << false;
        QTest::newRow("csv") << "book.csv"
                             << "csv" << true;
        QTest::newRow("CSV in capitals") << "BOOK.CSV"
                                         << "csv" << true;
        QTest::newRow("csv without a dot") << "bookcsv"
                                           << "csv" << false;
        QTest::newRow("xls and a blank") << "book.xls "
                                         << "xls" << false;
        QTest::newRow("empty path") << ""
                                    << "" << false;
    }

    // For content "" none of the three branches runs, so path stays empty and no file is written;
    // that is the "empty path" row. Each content kind writes a header cell "Name", which the
    // success branch checks.
    void readerChoice()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, content);
        QFETCH(bool, opens);
        QString path;
        if (content == QLatin1String("xlsx")) {
            builders::Xlsx book;
            book.sheets = {{"Sheet1", "<row><c t=\"inlineStr\"><is><t>Name</t></is></c></row>"}};
            path = xlsx(fileName, book);
        } else if (content == QLatin1String("xls")) {
            path = write(fileName, smallXls());
        } else if (content == QLatin1String("csv")) {
            path = write(fileName, "Name\nAnn\n");
        }
        // The result converts to bool, gives error() when it holds no workbook and value() when it
        // does; every check below keeps to that split.
        auto workbook = OpenWorkbook(path);
        if (!opens) {
            QVERIFY(!workbook);
            // An ending no reader takes; with no file at all it is missing.
            QCOMPARE(workbook.error().code,
                     path.isEmpty() ? ErrorCode::Missing : ErrorCode::WrongEnding);
            QVERIFY(workbook.error().message.contains(path));
            return;
        }
        // The ternary reads error() only when the result holds no workbook; on success the message
        // argument is an empty string.
        QVERIFY2(workbook, qPrintable(workbook ? QString() : workbook.error().message));
        // The first table's name is taken from the opened workbook and handed back to
        // GetColumnNames together with that same workbook.
        auto table = GetFirstTableName(*workbook.value());
        QVERIFY(table);
        QCOMPARE(GetColumnNames(*workbook.value(), table.value()).value(), QStringList{"Name"});
    }

    // A null QByteArray in content means no file is written at all. QByteArray("") is empty but
    // not null, so the "empty file" row does write a zero-byte file. Each description keeps a %1
    // for the path.
    void openFailures_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("content"); // null: no file at all
        QTest::addColumn<QString>("description");
        QTest::addColumn<ErrorCode>("code");
        QTest::newRow("missing") << "missing.xlsx" << QByteArray() << "The file does not exist: %1"
                                 << ErrorCode::Missing;
        QTest::newRow("text named xlsx")
            << "text.xlsx" << QByteArray("Name,Email\n") << "The file is not an Excel workbook: %1"
            << ErrorCode::NotWorkbook;
        QTest::newRow("text named xls")
            << "text.xls" << QByteArray("Name,Email\n") << "The file is not an Excel workbook: %1"
            << ErrorCode::NotWorkbook;
        QTest::newRow("empty file")
            << "empty.xlsx" << QByteArray("") << "The file is not an Excel workbook: %1"
            << ErrorCode::NotWorkbook;
        QTest::newRow("zip without workbook")
            << "other.xlsx" << builders::zipArchive({{"readme.txt", "hello"}})
            << "The file is not an Excel workbook: %1" << ErrorCode::NotWorkbook;
    }

    void openFailures()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, content);
        QFETCH(QString, description);
        QFETCH(ErrorCode, code);
        // isNull separates the "missing" row, which only builds a path inside m_dir, from the
        // others, including the zero-byte file, which are written first.
        const QString path = content.isNull() ? m_dir.filePath(fileName) : write(fileName, content);
        auto connection = OpenWorkbook(path);
        QVERIFY(!connection);
        QCOMPARE(connection.error().code, code);
        // The message is compared whole, after %1 is replaced by the path, so its wording is fixed
        // by this table.
        QCOMPARE(connection.error().message, description.arg(path));
    }

    // Only the bytes decide which reader runs. Zip content under .xls and BIFF content under .xlsx
    // both read, and the ending merely has to be one the readers accept.
    void contentDecidesTheReader()
    {
        // A workbook saved under the other format's ending still reads.
        builders::Xlsx book;
        book.sheets = {{"Sheet1", "<row><c t=\"inlineStr\"><is><t>Name</t></is></c></row>"
                                  "<row><c><v>3</v></c></row>"}};
        // The header row gives the column and the second row gives the one data row, so exactly
        // one row is expected.
        auto fromXlsx = readFirstTable(write("renamed.xls", book.build()));
        QVERIFY(fromXlsx);
        QCOMPARE(fromXlsx->rows.size(), 1);
        auto fromXls = readFirstTable(write("renamed.xlsx", smallXls()));
        QVERIFY(fromXls);
        // The BIFF cell holds a double, so the 7 comes back as 7.0 and not as an int.
        QCOMPARE(fromXls->rows, (QList<QVariantList>{{7.0}}));
    }

    // The chartsheet is added first and the worksheets after it in the order Zeta then Alpha. The
    // first table must be Zeta: the chartsheet is passed over, and tab order wins over
    // alphabetical order.
    void firstWorksheetInTabOrder()
    {
        const QString path = m_dir.filePath("sheets.xlsx");
        lxw_workbook *workbook = workbook_new(path.toUtf8().constData());
        lxw_chartsheet *charts = workbook_add_chartsheet(workbook, "Chart");
        lxw_worksheet *zeta = workbook_add_worksheet(workbook, "Zeta");
        lxw_worksheet *alpha = workbook_add_worksheet(workbook, "Alpha");
        worksheet_write_string(zeta, 0, 0, "Zeta name", nullptr);
        worksheet_write_string(zeta, 1, 0, "z", nullptr);
        worksheet_write_string(alpha, 0, 0, "Alpha name", nullptr);
        worksheet_write_string(alpha, 1, 0, "a", nullptr);
        worksheet_write_string(alpha, 2, 0, "b", nullptr);
        // The chart gets a series on Zeta's one data cell and is set on the chartsheet, so the
        // chartsheet has real content in the file.
        lxw_chart *chart = workbook_add_chart(workbook, LXW_CHART_COLUMN);
        chart_add_series(chart, nullptr, "=Zeta!$A$2:$A$2");
        chartsheet_set_chart(charts, chart);
        // workbook_close writes the file and frees the lxw objects, so it must come before any
        // read, and the lxw pointers must not be touched after it.
        QCOMPARE(workbook_close(workbook), LXW_NO_ERROR);

        auto table = readFirstTable(path);
        QVERIFY2(table, qPrintable(table ? QString() : table.error().message));
        QCOMPARE(table->name, QStringLiteral("Zeta"));
        QCOMPARE(table->columns, QStringList{"Zeta name"});
        QCOMPARE(table->rows, (QList<QVariantList>{{QStringLiteral("z")}}));

        auto opened = OpenWorkbook(path);
        QVERIFY(opened);
        // sheetNames lists only the two worksheets, in tab order; the chartsheet does not appear.
        QCOMPARE(opened.value()->sheetNames(), (QStringList{"Zeta", "Alpha"}));
        // The second sheet is readable by its name too.
        auto rows = OpenSheetRows(*opened.value(), "Alpha");
        QVERIFY(rows);
        // next() gives a result whose value is true when a row was read; values() then holds that
        // row, here Alpha's first data row "a".
        QVERIFY(rows.value()->next().value());
        QCOMPARE(rows.value()->values().at(0).toString(), QStringLiteral("a"));
        // An unknown sheet name fails with NoTable, the same code as a workbook without
        // worksheets.
        QCOMPARE(OpenSheetRows(*opened.value(), "Other").error().code, ErrorCode::NoTable);
    }

    // Rows fix the naming rules. A blank header cell becomes "F" plus its 1-based column. A
    // repeated name gets the next numeric suffix not already taken: A Name, B blank gives F2, C
    // Name skips Name1 (held by D) and gives Name2, D keeps Name1, E gives Name3.
    void columnNames_data()
    {
        QTest::addColumn<QByteArray>("headerRow");
        QTest::addColumn<QByteArray>("prefix");
        QTest::addColumn<QStringList>("columns");
        // Builds an inline-string cell at the given reference, so each header row can leave gaps
        // between its columns.
        const auto text = [](const char *reference, const char *value) {
            return cellXml(reference, QByteArray("<is><t>") + value + "</t></is>",
                           " t=\"inlineStr\"");
        };
        QTest::newRow("column order, not sorted")
            << text("A1", "Zip") + text("B1", "Email") + text("C1", "Address") << QByteArray()
            << QStringList{"Zip", "Email", "Address"};
        QTest::newRow("empty header cells")
            << text("A1", "Email") + text("C1", "Name") + text("E1", "Phone") << QByteArray()
            << QStringList{"Email", "F2", "Name", "F4", "Phone"};
        QTest::newRow("repeated names")
            << text("A1", "Name") + text("C1", "Name") + text("D1", "Name1") + text("E1", "Name")
            << QByteArray() << QStringList{"Name", "F2", "Name2", "Name1", "Name3"};
        // The number 2024 gives the name "2024", and a boolean 1 gives "TRUE", the same text
        // VariantToText gives a true value.
        QTest::newRow("numbers and booleans as names")
            << cellXml("A1", "<v>2024</v>") + cellXml("B1", "<v>1</v>", " t=\"b\"") << QByteArray()
            << QStringList{"2024", "TRUE"};
        // The dimension declares A to D, so the table is four columns wide even though the header
        // fills only B: F1, Email, F3, F4.
        QTest::newRow("declared columns wider than the header")
            << text("B1", "Email") << QByteArray("<dimension ref=\"A1:D3\"/>")
            << QStringList{"F1", "Email", "F3", "F4"};
        // A dimension covering every column does not set the width; only the two header cells do.
        QTest::newRow("whole-width range does not make 16384 columns")
            << text("A1", "Email") + text("B1", "Name")
            << QByteArray("<dimension ref=\"A1:XFD1048576\"/>") << QStringList{"Email", "Name"};
        // The empty header row makes columnNames use its own sheet data, described there.
        QTest::newRow("no header row at the top")
            << QByteArray() << QByteArray() << QStringList{"F1", "Late"};
    }

    // prefix goes into sheetPrefix and carries the dimension element for the rows that set one.
    // With no header row, the first row found is row 3 with B3 "Late", and the A5 cell below
    // widens the table to column A, which has no header text and becomes F1.
    void columnNames()
    {
        QFETCH(QByteArray, headerRow);
        QFETCH(QByteArray, prefix);
        QFETCH(QStringList, columns);
        builders::Xlsx book;
        QByteArray data = "<row r=\"1\">" + headerRow + "</row>";
        if (headerRow.isEmpty()) {
            // Header in row 3; a data cell left of it in row 5 widens the table.
            data = "<row r=\"3\"><c r=\"B3\" t=\"inlineStr\"><is><t>Late</t></is></c></row>"
                   "<row r=\"5\"><c r=\"A5\"><v>1</v></c></row>";
        }
        book.sheetPrefix = prefix;
        book.sheets = {{"Sheet1", data}};
        auto table = readFirstTable(xlsx("columns.xlsx", book));
        QVERIFY2(table, qPrintable(table ? QString() : table.error().message));
        QCOMPARE(table->columns, columns);
    }

    // Row 2 holds one value of each kind under eight headers, row 3 is left empty, and row 4 has a
    // merged range and a negative number; exactly two rows are expected because the empty row is
    // skipped.
    void valuesFromLibxlsxwriter()
    {
        const QString path = m_dir.filePath("values.xlsx");
        lxw_workbook *workbook = workbook_new(path.toUtf8().constData());
        lxw_worksheet *sheet = workbook_add_worksheet(workbook, "Contacts");
        lxw_format *date = workbook_add_format(workbook);
        format_set_num_format(date, "dd/mm/yyyy");
        lxw_format *stamp = workbook_add_format(workbook);
        format_set_num_format(stamp, "yyyy-mm-dd hh:mm:ss");
        lxw_format *clock = workbook_add_format(workbook);
        format_set_num_format(clock, "h:mm AM/PM");
        // Eight headers, matching the loop bound and the columns.size check below.
        const char *headers[] = {"Name", "Phone", "Sum", "Born", "Seen", "At", "Active", "Total"};
        for (int c = 0; c < 8; ++c)
            worksheet_write_string(sheet, 0, lxw_col_t(c), headers[c], nullptr);
        worksheet_write_string(sheet, 1, 0, "Ann Lee", nullptr);
        // A phone-like number stored as a double must come back as "5551234567", with no exponent
        // and no decimals.
        worksheet_write_number(sheet, 1, 1, 5551234567.0, nullptr);
        // 0.1 + 0.2 is 0.30000000000000004 as a double; its text is expected as "0" separator "3",
        // which is the value rounded to fifteen significant digits.
        worksheet_write_number(sheet, 1, 2, 0.1 + 0.2, nullptr);
        // lxw_datetime runs year, month, day, hour, minute, second; under dd/mm/yyyy this date
        // reads "04/07/1985".
        lxw_datetime born = {1985, 7, 4, 0, 0, 0};
        worksheet_write_datetime(sheet, 1, 3, &born, date);
        lxw_datetime seen = {2024, 2, 29, 13, 45, 30};
        worksheet_write_datetime(sheet, 1, 4, &seen, stamp);
        // A zero date holds only a time of day; 18:30 under "h:mm AM/PM" must read "6:30 PM".
        lxw_datetime at = {0, 0, 0, 18, 30, 0};
        worksheet_write_datetime(sheet, 1, 5, &at, clock);
        worksheet_write_boolean(sheet, 1, 6, 1, nullptr);
        // The formula is saved with the result 11102469134, twice B2; the reader uses the saved
        // result, and its text has no exponent.
        worksheet_write_formula_num(sheet, 1, 7, "=B2*2", nullptr, 11102469134.0);
        // Row 3 is empty and is no row; row 4 merges B4:C4.
        worksheet_write_string(sheet, 3, 0, "Bo", nullptr);
        // The merged range B4:C4 puts "merged" in B4 only, so C4 reads as null.
        worksheet_merge_range(sheet, 3, 1, 3, 2, "merged", nullptr);
        worksheet_write_number(sheet, 3, 7, -2.5, nullptr);
        QCOMPARE(workbook_close(workbook), LXW_NO_ERROR);

        auto table = readFirstTable(path);
        QVERIFY2(table, qPrintable(table ? QString() : table.error().message));
        QCOMPARE(table->name, QStringLiteral("Contacts"));
        QCOMPARE(table->columns.size(), 8);
        QCOMPARE(table->rows.size(), 2);
        const QVariantList &first = table->rows.at(0);
        QCOMPARE(first.at(0), QVariant(QStringLiteral("Ann Lee")));
        // The phone cell has no format, so it stays a double; only its text form is checked.
        QCOMPARE(first.at(1).typeId(), QMetaType::Double);
        // Dates in the workbook's own formats: as Excel shows them, whatever
        // the locale.
        QCOMPARE(first.at(3), QVariant(QStringLiteral("04/07/1985")));
        QCOMPARE(first.at(4), QVariant(QStringLiteral("2024-02-29 13:45:30")));
        QCOMPARE(first.at(5), QVariant(QStringLiteral("6:30 PM")));
        QCOMPARE(first.at(6), QVariant(true));
        const QStringList firstTexts = texts(first);
        QCOMPARE(firstTexts.at(1), QStringLiteral("5551234567"));
        // 0.1 + 0.2 prints as "0.3", with m_decimal as the separator.
        QCOMPARE(firstTexts.at(2), QStringLiteral("0") + m_decimal + QStringLiteral("3"));
        QCOMPARE(firstTexts.at(6), QStringLiteral("TRUE"));
        QCOMPARE(firstTexts.at(7), QStringLiteral("11102469134"));
        const QVariantList &second = table->rows.at(1);
        QCOMPARE(second.at(1), QVariant(QStringLiteral("merged")));
        QVERIFY(second.at(2).isNull()); // the merged range's other cell
        // Column D, Born, has nothing in row 4.
        QVERIFY(second.at(3).isNull());
        QCOMPARE(texts(second).at(7), QStringLiteral("-2") + m_decimal + QStringLiteral("5"));
    }

    // Rows fix the text rules. Null and invalid dates or times give "". Negative zero gives "0".
    // Large and small numbers are written out with no exponent. Values keep fifteen significant
    // digits: 123456789012345678 becomes 123456789012346 followed by zeros. A missing formula
    // result gives "", and an error cell gives its code.
    void variantToText_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("text"); // "." stands for the decimal separator
        QTest::newRow("null") << QVariant() << "";
        QTest::newRow("invalid date") << QVariant(QDate()) << "";
        QTest::newRow("invalid time") << QVariant(QTime()) << "";
        QTest::newRow("invalid date-time") << QVariant(QDateTime()) << "";
        QTest::newRow("text") << QVariant(QStringLiteral(" Ann ")) << " Ann ";
        QTest::newRow("phone number") << QVariant(5551234567.0) << "5551234567";
        QTest::newRow("sum of tenths") << QVariant(0.1 + 0.2) << "0.3";
        QTest::newRow("zero") << QVariant(0.0) << "0";
        QTest::newRow("negative zero") << QVariant(-0.0) << "0";
        QTest::newRow("negative fraction") << QVariant(-1234.5) << "-1234.5";
        QTest::newRow("large, no exponent") << QVariant(1e20) << "100000000000000000000";
        // Fifteen significant digits of 123456789012345678 are 123456789012346; the last three
        // places are filled with zeros, not digits of the double.
        QTest::newRow("fifteen digits kept")
            << QVariant(123456789012345678.0) << "123456789012346000";
        QTest::newRow("small, no exponent") << QVariant(0.00000015) << "0.00000015";
        QTest::newRow("rounded to fifteen digits") << QVariant(2.0 / 3.0) << "0.666666666666667";
        QTest::newRow("integer") << QVariant(42) << "42";
        QTest::newRow("true") << QVariant(true) << "TRUE";
        QTest::newRow("false") << QVariant(false) << "FALSE";
        QTest::newRow("formula without a result") << QVariant::fromValue(NoSavedResult{}) << "";
        QTest::newRow("error") << QVariant::fromValue(CellError{"#N/A"}) << "#N/A";
        QTest::newRow("division error") << QVariant::fromValue(CellError{"#DIV/0!"}) << "#DIV/0!";
    }

    // Every '.' in the expected text becomes m_decimal, so no expected text may hold a point that
    // is not a decimal separator.
    void variantToText()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, text);
        text.replace(QLatin1Char('.'), m_decimal);
        QCOMPARE(VariantToText(value), text);
    }

    // Dates must equal the system's ShortFormat exactly. A date-time must start with that date
    // text and a space and show the minutes "05". A time with seconds must show them ("07") even
    // where the short form has none, and times without seconds must equal the short form.
    void datesInTextForm()
    {
        const QLocale system = QLocale::system();
        const QDate date(2024, 3, 9);
        const QString dateText = VariantToText(date);
        QCOMPARE(dateText, system.toString(date, QLocale::ShortFormat));
        const QString stamp = VariantToText(QDateTime(date, QTime(14, 5, 0), Qt::UTC));
        QVERIFY2(stamp.startsWith(dateText + QLatin1Char(' ')), qPrintable(stamp));
        QVERIFY2(stamp.contains(QLatin1String("05")), qPrintable(stamp));
        // Seconds are shown when there are any, even if the short form has none.
        const QString withSeconds = VariantToText(QTime(9, 8, 7));
        QVERIFY2(withSeconds.contains(QLatin1String("07")), qPrintable(withSeconds));
        for (const QTime &time : {QTime(9, 8), QTime(21, 5), QTime(0, 0)})
            QCOMPARE(VariantToText(time), system.toString(time, QLocale::ShortFormat));
        for (const QDate &day : {QDate(1900, 1, 1), QDate(2031, 12, 31), QDate(1999, 7, 4)})
            QCOMPARE(VariantToText(day), system.toString(day, QLocale::ShortFormat));
    }

    // An elapsed time reads like a time of day in the system's format, but its
    // hours run on past 24 and it has no AM/PM marker.
    void durationsInTextForm_data()
    {
        // Each row's likeTime is nine o'clock with the duration's own minutes and seconds, so the
        // expected text can be made from the system's time format by swapping only the hour.
        QTest::addColumn<qint64>("milliseconds");
        QTest::addColumn<int>("hours");      // -1: one hour, and the duration negative
        QTest::addColumn<QTime>("likeTime"); // the same minutes and seconds
        // One day is 24 × 3,600,000 = 86,400,000 ms, which must read with an hour of 24, not roll
        // over to 0.
        QTest::newRow("a day") << qint64(24) * 3600000 << 24 << QTime(9, 0);
        QTest::newRow("past a day, with seconds")
            << (qint64{26} * 3600 + qint64{30} * 60 + 15) * 1000 << 26 << QTime(9, 30, 15);
        QTest::newRow("a hundred hours and a minute")
            << (qint64(100) * 3600 + 60) * 1000 << 100 << QTime(9, 1);
        QTest::newRow("under an hour") << qint64(45) * 60000 << 0 << QTime(9, 45);
        // Minus ninety minutes is one hour and thirty minutes, negative; hours -1 marks it, and
        // the expected text takes "1" as its hour and a leading '-'.
        QTest::newRow("a negative one") << -qint64(90) * 60000 << -1 << QTime(9, 30);
    }

    // Builds the expected text from the system's form of likeTime. With "09:30:15" the '9' sits
    // after a '0', so the two digits become "26"; with "9:30:15 AM" the marker is removed and the
    // one digit becomes "26". Either way the result is "26:30:15".
    void durationsInTextForm()
    {
        QFETCH(qint64, milliseconds);
        QFETCH(int, hours);
        QFETCH(QTime, likeTime);
        // The time at 9 o'clock in the system's form, without its AM/PM marker.
        const QLocale system = QLocale::system();
        QString nine = VariantToText(likeTime);
        nine.remove(system.amText()).remove(system.pmText());
        nine = nine.trimmed();
        // The first '9' is the hour only because no row puts a 9 in its minutes or seconds; the
        // QVERIFY stops the case if no '9' is found.
        const qsizetype hourAt = nine.indexOf(QLatin1Char('9'));
        QVERIFY(hourAt >= 0);
        // A '0' just before the 9 means a two-digit hour field. hourStart steps back to its first
        // digit: with "09", hourAt 1 gives hourStart 0.
        const qsizetype hourLength = hourAt > 0 && nine.at(hourAt - 1) == QLatin1Char('0') ? 2 : 1;
        const qsizetype hourStart = hourAt - hourLength + 1;
        // A negative row always shows hour 1. A single digit is padded to two when the format's
        // hour field is two wide, so 0 hours under "09:45" gives "00:45".
        QString hourText = QString::number(hours < 0 ? 1 : hours);
        if (hourLength == 2 && hourText.size() < 2)
            hourText.prepend(QLatin1Char('0'));
        QString expected = nine;
        expected.replace(hourStart, hourLength, hourText);
        if (hours < 0)
            expected.prepend(QLatin1Char('-'));
        QCOMPARE(VariantToText(QVariant::fromValue(Duration{milliseconds})), expected);
    }

    // Extensions reuse SpreadsheetML's local names in their own namespaces;
    // only SpreadsheetML's elements are read as what their names say.
    void otherVocabulariesIgnored_data()
    {
        // Each row supplies extra workbook XML, a styles part, the one data cell, and the value
        // that cell must read as.
        QTest::addColumn<QByteArray>("workbookExtra");
        QTest::addColumn<QByteArray>("styles");
        QTest::addColumn<QByteArray>("cell");
        QTest::addColumn<QVariant>("expected");
        // The default namespace is SpreadsheetML's, and the prefix o is bound to a foreign
        // namespace, so o: elements reuse local names outside that vocabulary.
        const QByteArray open =
            "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
            "xmlns:o=\"urn:other\">";
        // The real workbookPr sets date1904 and is followed by an extension workbookPr without it.
        // Serial 0 under format 14 reads as 1 January 1904 only if the 1904 flag from the real
        // element still holds.
        QTest::newRow("extension workbookPr after the real one")
            << QByteArray("<workbookPr date1904=\"1\"/><extLst><ext><x15:workbookPr "
                          "xmlns:x15=\"http://schemas.microsoft.com/office/spreadsheetml/2010/11/"
                          "main\" chartTrackingRefBase=\"1\"/></ext></extLst>")
            << builders::stylesPart({0, 14}) << QByteArray("<c s=\"1\"><v>0</v></c>")
            << QVariant(QDate(1904, 1, 1));
        // Two formats share id 164; the main one is yyyy-mm-dd and the o: one is 0.00. Serial
        // 45000 in the 1900 system is 15 March 2023, so "2023-03-15" shows the main one was used.
        QTest::newRow("number format of another vocabulary")
            << QByteArray()
            << QByteArray(open + "<numFmts><numFmt numFmtId=\"164\" formatCode=\"yyyy-mm-dd\"/>"
                                 "<o:numFmt numFmtId=\"164\" formatCode=\"0.00\"/></numFmts>"
                                 "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/></cellXfs>"
                                 "</styleSheet>")
            << QByteArray("<c s=\"1\"><v>45000</v></c>") << QVariant(QStringLiteral("2023-03-15"));
        // If the o:xf were counted, s=1 would land on it, with format 0, and give a number.
        // Counting only main xf elements, index 1 is the one with format 14, a date.
        QTest::newRow("cell format of another vocabulary")
            << QByteArray()
            << QByteArray(open + "<cellXfs><xf numFmtId=\"0\"/><o:xf numFmtId=\"0\"/>"
                                 "<xf numFmtId=\"14\"/></cellXfs></styleSheet>")
            << QByteArray("<c s=\"1\"><v>45000</v></c>") << QVariant(QDate(2023, 3, 15));
        // The shared string holds t "Ann" and o:t "Lee"; only "Ann" may be read.
        QTest::newRow("text of another vocabulary in a shared string")
            << QByteArray() << QByteArray() << QByteArray("<c t=\"s\"><v>0</v></c>")
            << QVariant(QStringLiteral("Ann"));
    }

    // A shared strings part is added for every row, so the shared-string row finds entry 0 while
    // the other rows simply leave it unused.
    void otherVocabulariesIgnored()
    {
        QFETCH(QByteArray, workbookExtra);
        QFETCH(QByteArray, styles);
        QFETCH(QByteArray, cell);
        QFETCH(QVariant, expected);
        builders::Xlsx book;
        book.workbookExtra = workbookExtra;
        book.styles = styles;
        book.sheets = {{"Sheet1", "<row><c t=\"inlineStr\"><is><t>Value</t></is></c></row>"
                                  "<row>" +
                                      cell + "</row>"}};
        book.extraParts = {
            {"xl/sharedStrings.xml",
             "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
             "xmlns:o=\"urn:other\"><si><t>Ann</t><o:t>Lee</o:t></si></sst>"}};
        auto table = readFirstTable(xlsx("vocabularies.xlsx", book));
        QVERIFY2(table, qPrintable(table ? QString() : table.error().message));
        QCOMPARE(table->rows, (QList<QVariantList>{{expected}}));
    }

    void dateSystems_data()
    {
        QTest::addColumn<bool>("date1904");
        QTest::addColumn<QByteArray>("serial");
        QTest::addColumn<int>("style");
        QTest::addColumn<QVariant>("expected");
        // Styles: 0 general, 1 date (14), 2 date-time (22), 3 time (21), 4 custom date-time,
        // 5 the system's time.
        const QDate march15(2023, 3, 15);
        // The 1900 system starts with serial 1 on 1 January 1900.
        QTest::newRow("1900: day 1")
            << false << QByteArray("1") << 1 << QVariant(QDate(1900, 1, 1));
        // Serial 60 is Excel's 29 February 1900, a day that does not exist, so 59 is still 28
        // February and 61 must be 1 March rather than 2 March.
        QTest::newRow("1900: before the missing leap day")
            << false << QByteArray("59") << 1 << QVariant(QDate(1900, 2, 28));
        QTest::newRow("1900: after the missing leap day")
            << false << QByteArray("61") << 1 << QVariant(QDate(1900, 3, 1));
        QTest::newRow("1900: recent") << false << QByteArray("45000") << 1 << QVariant(march15);
        // The fraction .5 is noon, and the result is a QDateTime in UTC.
        QTest::newRow("1900: date and time") << false << QByteArray("45000.5") << 2
                                             << QVariant(QDateTime(march15, QTime(12, 0), Qt::UTC));
        // Style 3 is built-in format 21; 0.75 of a day, eighteen hours, comes back as the text
        // "18:00:00".
        QTest::newRow("1900: built-in time format")
            << false << QByteArray("0.75") << 3 << QVariant(QStringLiteral("18:00:00"));
        // Style 4's code escapes its hyphens; .25 of a day is 06:00, so the result is "2023-03-15
        // 06:00".
        QTest::newRow("1900: custom format")
            << false << QByteArray("45000.25") << 4 << QVariant(QStringLiteral("2023-03-15 06:00"));
        // Style 5's [$-F400] code means the system's time form, so the value stays a QTime for the
        // system to format.
        QTest::newRow("1900: a time of day in the system's form")
            << false << QByteArray("0.75") << 5 << QVariant(QTime(18, 0));
        QTest::newRow("1900: general stays a number")
            << false << QByteArray("45000") << 0 << QVariant(45000.0);
        // A negative serial under a date format has no date and stays the number -3.0.
        QTest::newRow("1900: negative stays a number")
            << false << QByteArray("-3") << 1 << QVariant(-3.0);
        // The 1904 system starts at serial 0. 43538 is 45000 minus 1462, the days between the two
        // systems' starts, so both name 15 March 2023.
        QTest::newRow("1904: day 0") << true << QByteArray("0") << 1 << QVariant(QDate(1904, 1, 1));
        QTest::newRow("1904: recent") << true << QByteArray("43538") << 1 << QVariant(march15);
        QTest::newRow("1904: custom format")
            << true << QByteArray("43538.5") << 4 << QVariant(QStringLiteral("2023-03-15 12:00"));
    }

    // The styles part has six xfs in the order the data rows index them, and the two custom codes
    // take ids 164 and 165 in turn. A1 holds the header "When", and A2 holds the serial with s set
    // to the row's style.
    void dateSystems()
    {
        QFETCH(bool, date1904);
        QFETCH(QByteArray, serial);
        QFETCH(int, style);
        QFETCH(QVariant, expected);
        builders::Xlsx book;
        book.styles = builders::stylesPart({0, 14, 22, 21, 164, 165},
                                           {"yyyy\\-mm\\-dd hh:mm", "[$-F400]h:mm:ss AM/PM"});
        if (date1904)
            book.workbookExtra = "<workbookPr date1904=\"1\"/>";
        book.sheets = {
            {"Sheet1", "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>When</t></is></c>"
                       "</row><row r=\"2\"><c r=\"A2\" s=\"" +
                           QByteArray::number(style) + "\"><v>" + serial + "</v></c></row>"}};
        auto table = readFirstTable(xlsx("dates.xlsx", book));
        QVERIFY2(table, qPrintable(table ? QString() : table.error().message));
        QCOMPARE(table->rows.size(), 1);
        QCOMPARE(table->rows.at(0).at(0), expected);
    }

    void cellForms_data()
    {
        QTest::addColumn<QByteArray>("cell");
        QTest::addColumn<QVariant>("expected");
        // Shared string 0 is "ab_x000D_\ncd": the escape gives a carriage return and the literal
        // newline stays, giving "ab\r\ncd".
        QTest::newRow("shared string")
            << QByteArray("<c t=\"s\"><v>0</v></c>") << QVariant(QStringLiteral("ab\r\ncd"));
        // Shared string 1 joins its two runs, "Bold" and " plain" with its space kept, and leaves
        // out the rPh phonetic text.
        QTest::newRow("rich text without its reading aid")
            << QByteArray("<c t=\"s\"><v>1</v></c>") << QVariant(QStringLiteral("Bold plain"));
        QTest::newRow("shared string escaping a lone surrogate")
            << QByteArray("<c t=\"s\"><v>2</v></c>")
            << QVariant(QStringLiteral("a") + QChar(0xd800) + QStringLiteral("b"));
        // _x000D_ becomes a carriage return, while _x005F_ stands for the underscore itself, so
        // "_x005F_x0041_" reads as the literal "_x0041_", not "A".
        QTest::newRow("inline string with escape")
            << QByteArray("<c t=\"inlineStr\"><is><t>x_x000D_y_x005F_x0041_</t></is></c>")
            << QVariant(QStringLiteral("x\ry_x0041_"));
        QTest::newRow("formula text") << QByteArray("<c t=\"str\"><f>A1&amp;\"\"</f><v>Hi</v></c>")
                                      << QVariant(QStringLiteral("Hi"));
        QTest::newRow("formula number") << QByteArray("<c><f>1+1</f><v>2</v></c>") << QVariant(2.0);
        // A formula with no <v> reads as NoSavedResult, which differs from null; a saved but empty
        // text result at 555 reads as null.
        QTest::newRow("formula without a saved result")
            << QByteArray("<c><f>A1*2</f></c>") << QVariant::fromValue(NoSavedResult{});
        QTest::newRow("formula whose saved result is empty text")
            << QByteArray("<c t=\"str\"><f>\"\"</f><v></v></c>") << QVariant();
        QTest::newRow("error") << QByteArray("<c t=\"e\"><v>#N/A</v></c>")
                               << QVariant::fromValue(CellError{"#N/A"});
        QTest::newRow("boolean false") << QByteArray("<c t=\"b\"><v>0</v></c>") << QVariant(false);
        QTest::newRow("ISO date") << QByteArray("<c t=\"d\"><v>2021-01-02</v></c>")
                                  << QVariant(QDate(2021, 1, 2));
        QTest::newRow("ISO date-time")
            << QByteArray("<c t=\"d\"><v>2021-01-02T03:04:05</v></c>")
            << QVariant(QDateTime(QDate(2021, 1, 2), QTime(3, 4, 5), Qt::UTC));
        // A shared-string cell with no <v> is empty, not a reference to string 0.
        QTest::newRow("empty value") << QByteArray("<c t=\"s\"></c>") << QVariant();
        // Elements are matched by namespace, not by prefix: a prefixed main namespace and the
        // strict namespace both read, while c or v in any other namespace are ignored.
        QTest::newRow("prefixed elements")
            << QByteArray("<x:c xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/"
                          "main\"><x:v>12.5</x:v></x:c>")
            << QVariant(12.5);
        QTest::newRow("strict namespace")
            << QByteArray("<s:c xmlns:s=\"http://purl.oclc.org/ooxml/spreadsheetml/main\">"
                          "<s:v>12.5</s:v></s:c>")
            << QVariant(12.5);
        QTest::newRow("an element of another vocabulary is no cell")
            << QByteArray("<x:c xmlns:x=\"urn:x\"><x:v>12.5</x:v></x:c>") << QVariant();
        QTest::newRow("a value of another vocabulary is no value")
            << QByteArray("<c xmlns:x=\"urn:x\"><x:v>12.5</x:v></c>") << QVariant();
        // A t="d" cell may hold only a time, which reads as QTime, or an ISO duration, which reads
        // as a Duration: PT24H is 86,400,000 ms.
        QTest::newRow("ISO time") << QByteArray("<c t=\"d\"><v>10:10:10</v></c>")
                                  << QVariant(QTime(10, 10, 10));
        QTest::newRow("ISO duration past a day")
            << QByteArray("<c t=\"d\"><v>PT24H0M0.000S</v></c>")
            << QVariant::fromValue(Duration{qint64{24} * 3600000});
        // An ISO-looking text that names no real day, 30 February, is kept as the text it is.
        QTest::newRow("ISO text that is no date") << QByteArray("<c t=\"d\"><v>2021-02-30</v></c>")
                                                  << QVariant(QStringLiteral("2021-02-30"));
    }

    // The header row names Key and Value. In the data row "k" fills column A, so the tested cell,
    // which has no reference, falls in column B, read as index 1 of the one row.
    void cellForms()
    {
        QFETCH(QByteArray, cell);
        QFETCH(QVariant, expected);
        builders::Xlsx book;
        // Rows and cells without references follow the one before.
        book.sheets = {{"Sheet1", "<row><c t=\"inlineStr\"><is><t>Key</t></is></c>"
                                  "<c t=\"inlineStr\"><is><t>Value</t></is></c></row>"
                                  "<row><c t=\"inlineStr\"><is><t>k</t></is></c>" +
                                      cell + "</row>"}};
        // The part holds three strings, indices 0 to 2, which the shared-string rows of
        // cellForms_data refer to.
        book.extraParts = {
            {"xl/sharedStrings.xml",
             "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
             "<si><t>ab_x000D_\ncd</t></si>"
             "<si><r><rPr><b/></rPr><t>Bold</t></r><r><t xml:space=\"preserve\"> "
             "plain</t></r><rPh sb=\"0\" eb=\"1\"><t>ふり</t></rPh></si>"
             "<si><t>a_xD800_b</t></si></sst>"}};
        // No relationship names the strings part: it is found where Excel puts it.
        auto table = readFirstTable(xlsx("forms.xlsx", book));
        QVERIFY2(table, qPrintable(table ? QString() : table.error().message));
        QCOMPARE(table->columns, (QStringList{"Key", "Value"}));
        QCOMPARE(table->rows.size(), 1);
        QCOMPARE(table->rows.at(0).at(1), expected);
    }

    // A sheet name with brackets and spaces must come back unchanged as the table name and still
    // lead to its rows.
    void sheetNamesWithBracketsAndSpaces()
    {
        builders::Xlsx book;
        book.sheets = {{"Sales ]Q1 [x]",
                        "<row><c t=\"inlineStr\"><is><t>Email</t></is></c></row>"
                        "<row><c t=\"inlineStr\"><is><t>a@b.c</t></is></c></row>"}};
        auto table = readFirstTable(xlsx("names.xlsx", book));
        QVERIFY2(table, qPrintable(table ? QString() : table.error().message));
        QCOMPARE(table->name, QStringLiteral("Sales ]Q1 [x]"));
        QCOMPARE(table->rows, (QList<QVariantList>{{QStringLiteral("a@b.c")}}));
    }

    // An empty first sheet is still the first table: readFirstTable succeeds with no columns and
    // no rows and does not move on to "Full".
    void emptySheet()
    {
        builders::Xlsx book;
        book.sheets = {{"Empty", ""}, {"Full", "<row><c><v>1</v></c></row>"}};
        const QString path = xlsx("empty.xlsx", book);
        auto table = readFirstTable(path);
        QVERIFY(table);
        QCOMPARE(table->name, QStringLiteral("Empty"));
        QVERIFY(table->columns.isEmpty());
        QVERIFY(table->rows.isEmpty());
    }

    // Opening succeeds with no sheets, and the failure comes only when the first table is asked
    // for.
    void noWorksheet()
    {
        builders::Xlsx book; // a workbook whose sheets are all missing
        auto workbook = OpenWorkbook(xlsx("none.xlsx", book));
        QVERIFY(workbook);
        auto table = GetFirstTableName(*workbook.value());
        QVERIFY(!table);
        QCOMPARE(table.error().code, ErrorCode::NoTable);
    }

    // findColumn prefers an exact match: "Name" gives 1 although "name" is also there. Without one
    // it matches ignoring case, so "e-mail" gives 0. "NAME" matches two columns and fails as
    // AmbiguousColumn, naming them in column order, and "Phone" fails as NoSuchColumn.
    void columnsByName()
    {
        builders::Xlsx book;
        book.sheets = {{"Sheet1",
                        "<row><c t=\"inlineStr\"><is><t>E-Mail</t></is></c>"
                        "<c t=\"inlineStr\"><is><t>Name</t></is></c>"
                        "<c t=\"inlineStr\"><is><t>name</t></is></c></row>"
                        "<row><c><v>1</v></c><c t=\"inlineStr\"><is><t>n</t></is></c></row>"}};
        auto workbook = OpenWorkbook(xlsx("fields.xlsx", book));
        QVERIFY(workbook);
        auto rows = OpenSheetRows(*workbook.value(), "Sheet1");
        QVERIFY(rows);
        SheetTable &table = *rows.value();
        QCOMPARE(table.columnNames(), (QStringList{"E-Mail", "Name", "name"}));
        QCOMPARE(findColumn(table, "Name").value(), 1);
        QCOMPARE(findColumn(table, "e-mail").value(), 0); // one column in other case
        QCOMPARE(findColumn(table, "NAME").error().code, ErrorCode::AmbiguousColumn);
        QCOMPARE(findColumn(table, "NAME").error().message, QStringLiteral("Name, name"));
        QCOMPARE(findColumn(table, "Phone").error().code, ErrorCode::NoSuchColumn);
        // The sheet has one data row, so the first next() reads it and the second reports no more
        // rows.
        QVERIFY(table.next().value());
        QCOMPARE(table.values().at(1), QVariant(QStringLiteral("n")));
        QVERIFY(!table.next().value());
    }

    // value() holds the workbook in a smart pointer; reset() releases it while the row reader is
    // still in use, and both remaining rows, 1.0 and 2.0, must still be read.
    void rowsOutliveTheirWorkbook()
    {
        builders::Xlsx book;
        book.sheets = {{"Sheet1", "<row><c t=\"inlineStr\"><is><t>N</t></is></c></row>"
                                  "<row><c><v>1</v></c></row><row><c><v>2</v></c></row>"}};
        auto workbook = OpenWorkbook(xlsx("outlive.xlsx", book));
        QVERIFY(workbook);
        auto rows = OpenSheetRows(*workbook.value(), "Sheet1");
        QVERIFY(rows);
        workbook.value().reset();
        QVERIFY(rows.value()->next().value());
        QCOMPARE(rows.value()->values().at(0), QVariant(1.0));
        QVERIFY(rows.value()->next().value());
        QCOMPARE(rows.value()->values().at(0), QVariant(2.0));
    }

    // A number with its own format arrives as Excel shows it, the same on
    // every machine (this runs under other locales too); the formats that
    // follow the system in Excel, General and text keep the system's forms.
    void numberFormatsAsExcelShowsThem_data()
    {
        QTest::addColumn<QString>("code"); // "#14": the built-in format 14, spelled out by none
        QTest::addColumn<double>("number");
        QTest::addColumn<QVariant>("expected");
        // Five zero places pad 1067 to "01067".
        QTest::newRow("ZIP code") << "00000" << 1067.0 << QVariant("01067");
        // The quoted "0" is a literal in front of the digits, so the leading zero of the phone
        // number comes back.
        QTest::newRow("phone with a leading zero")
            << "\"0\"#" << 15112345678.0 << QVariant("015112345678");
        // The percent sign multiplies by 100: 0.15 reads "15%".
        QTest::newRow("percent") << "0%" << 0.15 << QVariant("15%");
        // The thousands comma and the point are fixed by the code, not by the locale, so 1234.5
        // reads "1,234.50 €" on every machine.
        QTest::newRow("money") << "#,##0.00 \"€\"" << 1234.5 << QVariant("1,234.50 €");
        // A whole-number format rounds 1.5 up to "2".
        QTest::newRow("rounded") << "0" << 1.5 << QVariant("2");
        QTest::newRow("built-in decimals") << "0.00" << 3.0 << QVariant("3.00");
        // Serial 19057 is 4 March 1952, shown through the code as "04.03.1952".
        QTest::newRow("date") << "dd.mm.yyyy" << 19057.0 << QVariant("04.03.1952");
        // [h] lets hours run past a day: 1.5 days is 36 hours, "36:00".
        QTest::newRow("elapsed hours") << "[h]:mm" << 1.5 << QVariant("36:00");
        // Three empty sections show nothing, so the value is null.
        QTest::newRow("nothing shown") << ";;;" << 5.0 << QVariant();
        // Built-in format 14, a system-following date, [$-F800] and an era code with [$-411] all
        // leave a QDate for the system to show.
        QTest::newRow("short date follows the system")
            << "#14" << 19057.0 << QVariant(QDate(1952, 3, 4));
        QTest::newRow("system's long date")
            << "[$-F800]dddd\\, mmmm dd\\, yyyy" << 19057.0 << QVariant(QDate(1952, 3, 4));
        QTest::newRow("era from the system's calendar")
            << "[$-411]ggge\"年\"m\"月\"d\"日\"" << 19057.0 << QVariant(QDate(1952, 3, 4));
        // General and the text format "@" leave the number as a double.
        QTest::newRow("General") << "General" << 1234.5 << QVariant(1234.5);
        QTest::newRow("text format") << "@" << 42.0 << QVariant(42.0);
    }

    // A code that is '#' followed by a whole number is a built-in index. "#14" parses, so builtin
    // becomes true and format_set_num_format_index is used. "#,##0.00 …" also starts with '#', but
    // ",##0.00 …" fails toInt, so builtin stays false and the full code is used.
    void numberFormatsAsExcelShowsThem()
    {
        QFETCH(QString, code);
        QFETCH(double, number);
        QFETCH(QVariant, expected);
        const QString path = m_dir.filePath("formats.xlsx");
        lxw_workbook *workbook = workbook_new(path.toUtf8().constData());
        lxw_worksheet *sheet = workbook_add_worksheet(workbook, "Sheet1");
        lxw_format *format = workbook_add_format(workbook);
        bool builtin = false;
        const int index = code.startsWith(QLatin1Char('#')) ? code.mid(1).toInt(&builtin) : 0;
        if (builtin)
            format_set_num_format_index(format, uint8_t(index));
        else
            format_set_num_format(format, code.toUtf8().constData());
        worksheet_write_string(sheet, 0, 0, "Value", nullptr);
        worksheet_write_string(sheet, 0, 1, "Key", nullptr);
        // The number goes to A2 under "Value". The "k" in B2 keeps the row even when the format
        // shows nothing, so rows.at(0) exists and its first value is null.
        worksheet_write_number(sheet, 1, 0, number, format);
        worksheet_write_string(sheet, 1, 1, "k", nullptr);
        QCOMPARE(workbook_close(workbook), LXW_NO_ERROR);
        auto table = readFirstTable(path);
        QVERIFY2(table, qPrintable(table ? QString() : table.error().message));
        QCOMPARE(table->rows.at(0).at(0), expected);
    }

    // A t="d" cell holds a date as text; its style's format shows it as it
    // would show the date's serial number.
    void isoDatesThroughTheirFormat()
    {
        builders::Xlsx book;
        // Styles index 1 is dd.mm.yyyy with id 164 and index 2 is [h]:mm with id 165; index 0 has
        // format 0.
        book.styles = builders::stylesPart({0, 164, 165}, {"dd.mm.yyyy", "[h]:mm"});
        book.sheets = {{"Sheet1", "<row><c t=\"inlineStr\"><is><t>When</t></is></c></row>"
                                  "<row><c t=\"d\" s=\"1\"><v>2021-01-02</v></c></row>"
                                  "<row><c t=\"d\" s=\"2\"><v>PT26H30M</v></c></row>"
                                  "<row><c t=\"d\" s=\"1\"><v>soon</v></c></row>"
                                  "<row><c t=\"d\"><v>2021-01-02</v></c></row>"}};
        auto table = readFirstTable(xlsx("iso.xlsx", book));
        QVERIFY2(table, qPrintable(table ? QString() : table.error().message));
        // The date through dd.mm.yyyy reads "02.01.2021". PT26H30M through [h]:mm reads "26:30".
        // "soon" is no date and stays text. A t="d" cell with no style stays a QDate.
        QCOMPARE(table->rows, (QList<QVariantList>{{QStringLiteral("02.01.2021")},
                                                   {QStringLiteral("26:30")},
                                                   {QStringLiteral("soon")},
                                                   {QDate(2021, 1, 2)}}));
    }

    // A cell naming a shared string the table does not hold would read as
    // empty and empty a contact's field: the file is damaged, said where.
    void sharedStringPastTheTable()
    {
        builders::Xlsx book;
        // The table holds two strings, indices 0 and 1, so A3's index 9 lies outside it.
        book.sharedStrings = {"Phone", "555-0100"};
        book.sheets = {{"Sheet1", "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>"
                                  "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>1</v></c></row>"
                                  "<row r=\"3\"><c r=\"A3\" t=\"s\"><v>9</v></c></row>"}};
        const QString path = xlsx("strings.xlsx", book);
        auto table = readFirstTable(path);
        QVERIFY(!table);
        QCOMPARE(table.error().code, ErrorCode::Damaged);
        // The whole message is fixed: the path, the cell reference A3, the index 9 and the count
        // 2.
        QCOMPARE(table.error().message,
                 QStringLiteral("The workbook is damaged and cannot be read: %1 (the cell A3 "
                                "refers to shared string 9, but the workbook holds 2)")
                     .arg(path));
    }

    // The first sheet is the table even when hidden; the workbook says so,
    // and rows a filter hides are counted as they are read (rows hidden by
    // hand are no filter's). Formulas without results alone make no row.
    void hiddenSheetAndFilteredRows_data()
    {
        // With a filter, the two hand-hidden rows 3 and 4 count as hidden by the filter; without
        // one the count is 0.
        QTest::addColumn<bool>("filtered");
        QTest::addColumn<int>("hiddenRows");
        QTest::newRow("a filter hides rows") << true << 2;
        QTest::newRow("rows hidden by hand") << false << 0;
    }

    void hiddenSheetAndFilteredRows()
    {
        QFETCH(bool, filtered);
        QFETCH(int, hiddenRows);
        // Builds one inline-string row at row number, with hidden="1" added only when hidden is
        // true.
        const auto row = [](int number, const char *text, bool hidden) {
            return "<row r=\"" + QByteArray::number(number) + "\"" +
                   (hidden ? " hidden=\"1\"" : "") + "><c t=\"inlineStr\"><is><t>" + text +
                   "</t></is></c></row>";
        };
        builders::Xlsx book;
        // Template is hidden yet is still the first sheet, and so the first table.
        book.hiddenSheets = {"Template"};
        if (filtered)
            book.sheetPrefix = "<sheetPr filterMode=\"1\"/>";
        // Template has a header and four emails in rows 2 to 5, with 3 and 4 hidden, then row 6
        // holding only a formula with no result. Four rows are expected: hidden rows are still
        // read, and the formula row is not.
        book.sheets = {{"Template", row(1, "Email", false) + row(2, "a@x.org", false) +
                                        row(3, "b@x.org", true) + row(4, "c@x.org", true) +
                                        row(5, "d@x.org", false) +
                                        "<row r=\"6\"><c r=\"A6\"><f>A5</f></c></row>"},
                       {"Contacts", row(1, "Email", false)}};
        auto workbook = OpenWorkbook(xlsx("hidden.xlsx", book));
        QVERIFY(workbook);
        QVERIFY((*workbook)->sheetHidden("Template"));
        QVERIFY(!(*workbook)->sheetHidden("Contacts"));
        QCOMPARE(GetFirstTableName(**workbook).value(), QStringLiteral("Template"));
        auto rows = OpenSheetRows(**workbook, "Template");
        QVERIFY(rows);
        int count = 0;
        // next() reports true while rows remain, so count ends at the number of data rows read.
        while ((*rows)->next().value())
            ++count;
        QCOMPARE(count, 4);
        QCOMPARE((*rows)->rowsHiddenByFilter(), hiddenRows);
    }

    // Hidden sheets are sheets all the same, and say so; a CSV file's one
    // sheet is always in sight.
    void sheetVisibility()
    {
        using V = SheetVisibility;
        const QByteArray row = "<row><c t=\"inlineStr\"><is><t>Email</t></is></c></row>";
        builders::Xlsx book;
        book.sheets = {{"Shown", row}, {"Hidden", row}, {"Macro", row}};
        // States line up with the sheets by index; an empty state leaves a sheet visible.
        book.sheetStates = {"", "hidden", "veryHidden"};
        using namespace builders;
        // A single text cell "Email", reused as the cell block of all three sheets.
        const QByteArray cells = record(0x0204, u16(0) + u16(0) + u16(0) + biffString("Email"));
        QByteArray stream = biffWorkbook({}, {"Shown", "Hidden", "Macro"}, {cells, cells, cells});
        // Each sheet entry's state byte follows its offset.
        qsizetype entry = -1;
        for (const char state : {0, 1, 2}) {
            entry = stream.indexOf(QByteArray("\x85\x00", 2), entry + 1);
            QVERIFY(entry > 0);
            stream[entry + 4 + 4] = state;
        }
        // The same checks run on the zip workbook and on the BIFF one.
        for (const QString &path :
             {xlsx("states.xlsx", book),
              write("states.xls", compoundDocument({{"Workbook", stream}}))}) {
            // Reading the hidden sheet by name works, and sheets still lists all three with their
            // visibility.
            const auto read = ReadSheetColumns(path, "Hidden");
            QVERIFY2(read, qPrintable(read ? QString() : read.error().message));
            QCOMPARE(read->sheet, QStringLiteral("Hidden"));
            QCOMPARE(read->names(), QStringList{"Email"});
            QList<V> states;
            for (const SheetInfo &sheet : read->sheets)
                states.append(sheet.visibility);
            QCOMPARE(states, (QList<V>{V::Visible, V::Hidden, V::VeryHidden}));
            // An unknown sheet name fails with this exact message in both formats.
            QCOMPARE(ReadSheetColumns(path, "Nowhere").error().message,
                     QStringLiteral("The workbook has no sheet named Nowhere."));
        }
        // Without a sheet name the CSV's single sheet is read, and it is never hidden.
        const auto csv = ReadSheetColumns(write("one.csv", "Email\r\na@b.c\r\n"));
        QVERIFY(csv);
        QCOMPARE(csv->sheets.size(), 1);
        QVERIFY(!csv->sheets.first().hidden());
    }

    // One reading gives the columns, each with its first values that are not
    // empty and how many of its values pass a test: for a sheet held whole as
    // for one read past what is read ahead.
    void columnSamples_data()
    {
        // Five rows fit in what the reader holds at once; 40000 rows make it read past what it
        // holds ahead.
        QTest::addColumn<int>("rows");
        QTest::newRow("held whole") << 5;
        QTest::newRow("streamed") << 40000;
    }
    void columnSamples()
    {
        QFETCH(int, rows);
        // Three header names. The Name field is empty in row 1, every row's third field is empty
        // except in the last row, and the last row adds a fourth field with no header.
        QByteArray text = "Email,Name,Late\r\n";
        for (int row = 1; row <= rows; ++row) {
            // Every fifth email is "n/a", which fails the test: 5 rows give 4 passing, and 40000
            // give 32000.
            const QByteArray email =
                row % 5 == 0 ? "n/a" : "a" + QByteArray::number(row) + "@x.com";
            text += email + "," + (row == 1 ? "" : "N" + QByteArray::number(row)) + ",";
            // A value below the header's last column, in the last row only.
            text += row == rows ? "late,stray\r\n" : "\r\n";
        }
        // firstValues asks for at most two non-empty values per column, and test counts the values
        // that contain '@'.
        SampleRequest request;
        request.firstValues = 2;
        request.test = [](const QString &value) {
            return value.contains(QLatin1Char('@'));
        };
        // An empty sheet name reads the CSV's one sheet.
        const auto read = ReadSheetColumns(write("samples.csv", text), QString(), request);
        QVERIFY2(read, qPrintable(read ? QString() : read.error().message));
        // The stray fourth value widens the table, and its column gets the name F4.
        QCOMPARE(read->names(), (QStringList{"Email", "Name", "Late", "F4"}));
        const ColumnSample &email = read->columns.at(0);
        // values and passing count only non-empty values, so Name's count is rows - 1 and its
        // first values skip the empty row 1.
        QCOMPARE(email.firstValues, (QStringList{"a1@x.com", "a2@x.com"}));
        QCOMPARE(email.values, rows);
        QCOMPARE(email.passing, rows - rows / 5);
        QCOMPARE(read->columns.at(1).firstValues, (QStringList{"N2", "N3"}));
        QCOMPARE(read->columns.at(1).values, rows - 1);
        QCOMPARE(read->columns.at(2).firstValues, QStringList{"late"});
        QCOMPARE(read->columns.at(3).firstValues, QStringList{"stray"});
        QCOMPARE(read->columns.at(3).values, 1);
        // F4 holds only "stray", one value, which fails the test.
        QCOMPARE(read->columns.at(3).passing, 0);
    }

    // A semicolon in the file name must not stop the open; the one row is the header, so the
    // number 1 becomes the column name "1".
    void pathWithSemicolonOpens()
    {
        builders::Xlsx book;
        book.sheets = {{"Sheet1", "<row><c><v>1</v></c></row>"}};
        auto table = readFirstTable(xlsx("odd;name.xlsx", book));
        QVERIFY2(table, qPrintable(table ? QString() : table.error().message));
        QCOMPARE(table->columns, QStringList{"1"});
    }
};

// Builds main on QCoreApplication with no GUI; the moc include is needed because the Q_OBJECT
// class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestWorkbookAccess)
#include "TestWorkbookAccess.moc"
