/*
 * Tests the import's check mode against its real run, using ImportHarness over a store held in
 * SQLite files. A check must write nothing, must predict the outcome the run then gives each row,
 * and must name each problem by the workbook row and column the operator sees. Further tests cover
 * CSV and XLSX input with hidden or malformed content, settings both modes refuse, CSV and XLSX
 * report files including the partial file written during a run, and saving, reading and fitting
 * mapping profiles. Records keeps what a run hands its RowReport, and storeContents dumps every
 * store row, so a check can be compared with the store's state before it.
 */
#include "Builders.h"
#include "ReadTable.h"
#include "import/ImportRun.h"
#include "import/RowReport.h"
#include "mapping/EntryList.h"
#include "mapping/Profile.h"
#include "support/ImportHarness.h"
#include "support/ScriptedPrompts.h"
#include "support/StoreSql.h"
#include "support/XlsxBuilder.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

using namespace goldmine;
using namespace import;
using namespace mapping;

namespace {

// Keeps the records a run hands over, as a report file would.
class Records : public RowReport
{
public:
    // Keeps each record in arrival order, and finish always succeeds, so tests compare records by
    // index.
    void write(const RowRecord &record) override { records.append(record); }
    ::import::Result<void> finish() override { return {}; }
    QList<RowRecord> records;
};

// An unreadable file gives an empty array, so a missing report shows up as a failed comparison.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns the path only when every byte was written; otherwise the empty string leaves the
// workbook path empty.
QString writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size())
        return {};
    return path;
}

// Each problem becomes "row|column|message|failsRow"; the two-string arg fills %2 and %3 together,
// and failsRow appears as 1 or 0.
QStringList problemTexts(const ImportSummary &summary)
{
    QStringList problems;
    for (const Problem &problem : summary.problems)
        problems.append(QStringLiteral("%1|%2|%3|%4")
                            .arg(problem.row)
                            .arg(problem.column, problem.message)
                            .arg(problem.failsRow));
    return problems;
}

// Every row of every table of a store's two databases. (Their files are no
// measure: a mere read updates the shared-memory index of a WAL database.)
QStringList storeContents(const QString &directory)
{
    QStringList contents;
    for (const char *name : {"/store/common.db", "/store/goldmine.db"}) {
        sqlite3 *db = nullptr;
        const QByteArray path = (directory + QLatin1String(name)).toUtf8();
        // A store that cannot be opened gives a single line naming it, so any comparison with a
        // real dump fails visibly.
        if (openStore(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            return {QStringLiteral("cannot open ") + QLatin1String(name)};
        }
        QStringList tables;
        sqlite3_stmt *statement = nullptr;
        // Table names are sorted so that two dumps of the same store list their rows in the same
        // order.
        sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name",
                           -1, &statement, nullptr);
        while (sqlite3_step(statement) == SQLITE_ROW)
            tables.append(QString::fromUtf8(
                reinterpret_cast<const char *>(sqlite3_column_text(statement, 0))));
        sqlite3_finalize(statement);
        for (const QString &table : tables) {
            const QByteArray sql =
                QStringLiteral("SELECT * FROM \"%1\" ORDER BY rowid").arg(table).toUtf8();
            sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr);
            while (sqlite3_step(statement) == SQLITE_ROW) {
                QStringList row{table};
                for (int column = 0; column < sqlite3_column_count(statement); ++column)
                    row.append(QString::fromUtf8(
                        reinterpret_cast<const char *>(sqlite3_column_text(statement, column))));
                contents.append(row.join(QLatin1Char('|')));
            }
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
    }
    return contents;
}

// Every harness here reads e-mail addresses from the "Email" column unless a test changes it.
class TestCheckAndReport : public QObject
{
    Q_OBJECT

    struct Harness : ImportHarness
    {
        Harness() { options.emailColumn = QStringLiteral("Email"); }
        // The report is set before each pass, and the same harness serves both passes, so a run
        // after a check starts from the store the check left.
        ImportSummary go(bool isCheck, RowReport *rowReport)
        {
            report = rowReport;
            return isCheck ? check() : run();
        }
    };

    // A workbook with every kind of row a check tells about.
    static void fillWorkbook(Harness &h)
    {
        // The seed is the store's only contact: one WriteContact call, and the 1 in the final
        // count of 1 + 3.
        h.store.addContact({{"Email", "known@x.org"}, {"Company", "Old"}});
        // The header is row 1, so data rows run from 2 to 7; row 4 repeats row 2 with a different
        // case, and 41 characters exceed COMPANY's 40.
        h.workbook({{"Email", "Company", "Remark"},
                    {"new@x.org", "New", "hello"},
                    {"known@x.org", "Known", ""},
                    {"NEW@x.org", "Again", ""},                        // repeats row 2
                    {"wide@x.org", QString(41, QLatin1Char('w')), ""}, // too long
                    {"not an address", "Odd", ""},
                    {"", "Nobody", ""}});
        h.entries.addColumnEntry(QStringLiteral("Company"), QStringLiteral("COMPANY"));
        h.entries.addColumnEntry(QStringLiteral("Remark"), QStringLiteral("NOTES"));
        // Matched rows are updated too, which is why every match in the check is counted as an
        // update.
        h.options.updateMatches = true;
    }

private Q_SLOTS:
    void checkWritesNothingAndPredictsTheRun()
    {
        Harness h;
        fillWorkbook(h);
        const QStringList before = storeContents(h.store.directory());
        // A dump with more than ten rows proves that the store was read before it is compared.
        QVERIFY(before.size() > 10);
        const int queriesBefore = h.store.api().queryCount();
        Records predicted;
        const ImportSummary check = h.go(true, &predicted);
        QVERIFY(check.started);
        QVERIFY(check.check);
        QCOMPARE(storeContents(h.store.directory()), before);
        QCOMPARE(h.store.api().executeCount(QStringLiteral("WriteContact")), 1); // the seed
        QVERIFY(h.store.api().queryCount() > queriesBefore); // it did look GoldMine up
        QCOMPARE(h.sink.total, 6);
        QCOMPARE(check.rows, 6);
        // 3 created, 2 matched and 1 failed make the 6 rows; row 4 matches the contact that row 2
        // would create.
        QCOMPARE(check.created, 3); // new, not an address, nobody
        QCOMPARE(check.matched, 2); // known, and NEW@ repeating row 2
        QCOMPARE(check.updated, 2);
        QCOMPARE(check.failedRows, 1);

        // The problems, by the row the workbook shows them in.
        QStringList problems;
        for (const Problem &problem : check.problems)
            problems.append(QStringLiteral("%1|%2|%3|%4")
                                .arg(problem.row)
                                .arg(problem.column, problem.message)
                                .arg(problem.failsRow));
        // The address in row 6 is quoted with its spaces removed, and only the too-long company
        // sets failsRow, since only it stops the row.
        QCOMPARE(problems,
                 QStringList({"4|Email|The address is in row 2 too: this row would match that "
                              "row's contact.|0",
                              "5|Company|Company: 41 characters, COMPANY holds 40.|1",
                              "6|Email|\"notanaddress\" is not an e-mail address: the row would "
                              "be imported as a new contact without one.|0",
                              "7|Email|The e-mail address is empty: the row would be imported "
                              "as a new contact.|0"}));
        QCOMPARE(check.problemRows, 4);
        QVERIFY2(check.checkText().startsWith(QStringLiteral("Checked 6 rows: would create 3, "
                                                             "would match 2 (2 of them updated), "
                                                             "would fail 1.\n4 problems in 4 "
                                                             "rows.")),
                 qPrintable(check.checkText()));

        // The run then does row by row what the check said it would.
        Records happened;
        const ImportSummary run = h.go(false, &happened);
        QCOMPARE(run.rows, 6);
        QCOMPARE(happened.records.size(), predicted.records.size());
        // Each outcome the check predicts must turn into its real counterpart in the run, for the
        // same row and e-mail address.
        const QHash<Outcome, Outcome> realised{{Outcome::WouldCreate, Outcome::Created},
                                               {Outcome::WouldMatch, Outcome::Matched},
                                               {Outcome::WouldUpdate, Outcome::Updated},
                                               {Outcome::WouldFail, Outcome::Failed}};
        for (qsizetype i = 0; i < happened.records.size(); ++i) {
            const RowRecord &p = predicted.records.at(i);
            const RowRecord &r = happened.records.at(i);
            QCOMPARE(r.row, p.row);
            QCOMPARE(r.email, p.email);
            QVERIFY2(realised.value(p.outcome) == r.outcome,
                     qPrintable(QStringLiteral("row %1: %2 then %3")
                                    .arg(r.row)
                                    .arg(outcomeText(p.outcome), outcomeText(r.outcome))));
        }
        // The seed plus the three created rows; matches and failures add no contact.
        QCOMPARE(h.store.count(QStringLiteral("select count(*) from contact1")), 1 + 3);
    }

    // Rows are named as the operator sees them in the workbook, blank rows and
    // all, so that a problem can be found there.
    void rowNumbersAreTheWorkbooksOwn()
    {
        Harness h;
        // Row 1 is blank, the header is row 2, and data rows 3 and 6 sit around two blank rows;
        // the two rows' addresses differ only in case.
        h.workbook({{},
                    {"Email", "Company"},
                    {"a@x.org", "A"},
                    {},
                    {},
                    {"A@x.org", QString(41, QLatin1Char('w'))}});
        h.entries.addColumnEntry(QStringLiteral("Company"), QStringLiteral("COMPANY"));
        h.options.updateMatches = true;
        Records predicted;
        const ImportSummary check = h.go(true, &predicted);
        QStringList problems;
        for (const Problem &problem : check.problems)
            problems.append(QStringLiteral("%1|%2").arg(problem.row).arg(problem.message));
        QCOMPARE(problems, QStringList({"6|The address is in row 3 too: this row would match "
                                        "that row's contact.",
                                        "6|Company: 41 characters, COMPANY holds 40."}));
        Records happened;
        h.go(false, &happened);
        // Neither pass gives a record for a blank row, and both name the rows 3 and 6.
        for (const Records *records : {&predicted, &happened}) {
            QCOMPARE(records->records.size(), 2);
            QCOMPARE(records->records.at(0).row, 3);
            QCOMPARE(records->records.at(1).row, 6);
        }
    }

    // What the workbook holds beyond the text a run writes, and what it
    // hides from the operator, by row and column before anything is written.
    void checkTellsWhatTheWorkbookHides()
    {
        Harness h;
        // Builds one inline-string cell; the row lambda adds hidden="1" when asked.
        const auto text = [](const char *reference, const char *value) {
            return QByteArray("<c r=\"") + reference + "\" t=\"inlineStr\"><is><t>" + value +
                   "</t></is></c>";
        };
        const auto row = [](int number, bool hidden, const QByteArray &cells) {
            return "<row r=\"" + QByteArray::number(number) + "\"" +
                   (hidden ? " hidden=\"1\"" : "") + ">" + cells + "</row>";
        };
        builders::Xlsx book;
        // The hidden first sheet still supplies the data, while the second sheet holds only a
        // header.
        book.hiddenSheets = {"Template"};
        // Marks the sheet as filtered, so its hidden rows count as hidden by a filter.
        book.sheetPrefix = "<sheetPr filterMode=\"1\"/>";
        book.sheets = {
            {"Template",
             row(1, false, text("A1", "Email") + text("B1", "Company") + text("C1", "City")) +
                 row(2, false,
                     text("A2", "a@x.org") + text("B2", "ACME") + "<c r=\"C2\"><f>D2</f></c>") +
                 row(3, true, text("A3", "b@x.org") + text("B3", "Beta") + text("C3", "Bonn")) +
                 row(4, false,
                     text("A4", "c@x.org") + "<c r=\"B4\" t=\"e\"><v>#N/A</v></c>" +
                         text("C4", "Köln")) +
                 row(5, true, text("A5", "d@x.org") + text("B5", "Delta") + text("C5", "Ulm"))},
            {"Contacts", row(1, false, text("A1", "Email"))}};
        h.options.workbookPath = writeFile(h.dir.filePath("hidden.xlsx"), book.build());
        h.entries.addColumnEntry(QStringLiteral("Company"), QStringLiteral("COMPANY"));
        h.entries.addColumnEntry(QStringLiteral("City"), QStringLiteral("CITY"));
        const ImportSummary check = h.go(true, nullptr);
        QVERIFY(check.started);
        // The four data rows include the two hidden ones, which are still imported.
        QCOMPARE(check.rows, 4);
        // Row 0 with no column marks problems of the workbook as a whole; the two rows hidden by
        // the filter are rows 3 and 5.
        QCOMPARE(problemTexts(check),
                 QStringList({"2|City|Formula without a saved result: imports as empty.|0",
                              "4|Company|Error value #N/A: imports as the text #N/A.|0",
                              "0||The first sheet, Template, is hidden.|0",
                              "0||2 rows are hidden by a filter.|0"}));
    }

    // A CSV row whose values an unquoted separator shifted fails, in the
    // check and in the run, rather than writing them to the wrong fields;
    // stray bytes and a file read as Windows-1252 are said; a quote that
    // never closes stops both before anything is written.
    void csvTheRunCannotTakeAsItStands()
    {
        Harness h;
        // Row 3's unquoted comma gives it four fields against the header's three, and row 4's city
        // holds a byte that is not valid UTF-8.
        h.options.workbookPath = writeFile(h.dir.filePath("contacts.csv"),
                                           "Email,Company,City\n"
                                           "a@x.org,\"ACME, Inc\",K\xC3\xB6ln\n"
                                           "b@x.org,ACME, Inc,Berlin\n"
                                           "c@x.org,Gamma,M\xFCnchen\n"
                                           "d@x.org,Zo\xC3\xAB GmbH,D\xC3\xBCsseldorf\n");
        h.entries.addColumnEntry(QStringLiteral("Company"), QStringLiteral("COMPANY"));
        h.entries.addColumnEntry(QStringLiteral("City"), QStringLiteral("CITY"));
        const ImportSummary check = h.go(true, nullptr);
        QStringList texts = problemTexts(check);
#ifdef _WIN32
        // The ANSI code page cannot hold U+FFFD either, which the check says too.
        QCOMPARE(texts.removeAll(QStringLiteral("4|City|Characters the code page cannot hold would "
                                                "be written as \"?\".|0")),
                 1);
#endif
        QCOMPARE(texts,
                 QStringList({"3||The row would not be imported: row 3 has 4 fields, the header "
                              "3.|1",
                              QStringLiteral("4|City|The value held bytes that are not UTF-8; "
                                             "each reads as \"\uFFFD\".|0")}));
        QCOMPARE(check.failedRows, 1);
        const ImportSummary run = h.go(false, nullptr);
        QCOMPARE(run.failedRows, 1);
        QVERIFY2(h.sink.log.contains(
                     QStringLiteral("b@x.org NOT imported (row 3 has 4 fields, the header 3).")),
                 qPrintable(h.sink.log));
        // Rows 2, 4 and 5 are imported; row 3 fails in the run just as the check said.
        QCOMPARE(h.contacts(), 3);
        // The quoted company keeps its comma as part of one field.
        QCOMPARE(h.field(QStringLiteral("COMPANY"), QStringLiteral("a@x.org")),
                 QStringLiteral("ACME, Inc"));

        Harness latin;
        latin.options.workbookPath =
            writeFile(latin.dir.filePath("latin.csv"), "Email;City\na@x.org;M\xFCnchen\n");
        // A file that is not UTF-8 as a whole gets one file-wide problem rather than one per
        // value.
        QCOMPARE(problemTexts(latin.go(true, nullptr)),
                 QStringList({"0||The file is not UTF-8 text: it was read as Windows-1252.|0"}));

        Harness unclosed;
        unclosed.options.workbookPath = writeFile(unclosed.dir.filePath("unclosed.csv"),
                                                  "Email,City\na@x.org,\"Berlin\nb@x.org,Bonn\n");
        QVERIFY(!unclosed.go(true, nullptr).started);
        QVERIFY(!unclosed.go(false, nullptr).started);
        // The check and the run each show one message, and both give the line of the unclosed
        // quote.
        QCOMPARE(unclosed.prompts.messages().size(), 2);
        for (const auto &message : unclosed.prompts.messages())
            QVERIFY2(message.text.contains(QStringLiteral("line 2: a quoted field is not closed")),
                     qPrintable(message.text));
        QCOMPARE(unclosed.contacts(), 0);
    }

    void checkRefusesWhatTheRunRefuses_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("fixedText");
        QTest::addColumn<bool>("group");
        QTest::addColumn<QString>("message");
        // Rows cover a missing column, a key field, a fixed text too long for its field, a group
        // without a name and a mistyped e-mail column.
        QTest::newRow("missing column") << "City"
                                        << "CITY" << QString() << false << "no column named:\nCity";
        QTest::newRow("a key field") << "Town"
                                     << "RECID" << QString() << false << "RECID";
        QTest::newRow("fixed text too long") << QString() << "COMPANY" << QString(41, 'f') << false
                                             << "41 characters; COMPANY holds 40";
        QTest::newRow("group without a name") << QString() << QString() << QString() << true
                                              << "Please type a name for the new group.";
        QTest::newRow("mistyped e-mail column")
            << QString() << QString() << QString() << false << "no column named:\nEmial";
    }

    void checkRefusesWhatTheRunRefuses()
    {
        QFETCH(QString, column);
        QFETCH(QString, field);
        QFETCH(QString, fixedText);
        QFETCH(bool, group);
        QFETCH(QString, message);
        Harness h;
        h.workbook({{"Email", "Town"}, {"a@x.org", "Oslo"}});
        if (!column.isEmpty())
            h.entries.addColumnEntry(column, field);
        if (!fixedText.isEmpty())
            h.entries.addFixedText(fixedText, field);
        // The e-mail column is chosen by the row's tag, since it has no column of its own.
        if (QString(QTest::currentDataTag()).startsWith("mistyped"))
            h.options.emailColumn = QStringLiteral("Emial");
        h.options.group = group;
        // The check says what the run would say, and starts no more than it.
        const ImportSummary check = h.go(true, nullptr);
        const ImportSummary run = h.go(false, nullptr);
        QVERIFY(!check.started && !run.started);
        // One message per pass, the same text and title both times, and nothing written.
        QCOMPARE(h.prompts.messages().size(), 2);
        QVERIFY2(h.prompts.messages().at(0).text.contains(message),
                 qPrintable(h.prompts.messages().at(0).text));
        QCOMPARE(h.prompts.messages().at(0).text, h.prompts.messages().at(1).text);
        QCOMPARE(h.prompts.messages().at(0).title, h.prompts.messages().at(1).title);
        QCOMPARE(h.contacts(), 0);
    }

    void reportFilesSayWhatHappened()
    {
        Harness h;
        // The seed contact, mappings and update setting are kept, and the workbook is replaced
        // below.
        fillWorkbook(h);
        // A fixed text that a spreadsheet would take for a formula.
        h.entries.addFixedText(QStringLiteral("=HYPERLINK(\"x\")"), QStringLiteral("SOURCE"));
        const QString csvPath = h.dir.filePath(QStringLiteral("report.csv"));
        // The report is opened before the run and handed to it; its rows reach the file only as
        // the run writes them.
        auto report = openReport(csvPath);
        QVERIFY(report);
        h.workbook({{"Email", "Company", "Remark"},
                    {"=cmd@x.org", "Formula", "x"},
                    {"known@x.org", "Known, Ltd", "line one\nline \"two\""},
                    {"wide@x.org", QString(41, QLatin1Char('w')), ""},
                    {"'quote@x.org", "Own apostrophe", ""}});
        h.go(false, report->get());
        QVERIFY((*report)->finish());
        const QByteArray csv = readFile(csvPath);
        // The report starts with the UTF-8 byte order mark; its lines end in CR LF.
        QVERIFY(csv.startsWith("\xEF\xBB\xBF"));
        const QStringList lines =
            QString::fromUtf8(csv.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(lines.value(0),
                 QStringLiteral("Row,E-mail,Outcome,Record id,Account number,In group,Message,"
                                "Changes"));
        // A value a spreadsheet would take for a formula is written with a leading apostrophe.
        QVERIFY2(lines.value(1).startsWith(QStringLiteral("2,'=cmd@x.org,created,")),
                 qPrintable(lines.value(1)));
        QVERIFY2(lines.value(2).startsWith(QStringLiteral("3,known@x.org,updated,")),
                 qPrintable(lines.value(2)));
        // Updated: its company changed from the seed's.
        QVERIFY2(lines.value(2).contains(QStringLiteral(",no,,\"COMPANY \"\"Old\"\" -> "
                                                        "\"\"Known, Ltd\"\";")),
                 qPrintable(lines.value(2)));
        // A failed row has no record id or account number; its message is quoted because it holds
        // a comma.
        QCOMPARE(lines.value(3),
                 QStringLiteral("4,wide@x.org,failed,,,no,\"Company: 41 characters, COMPANY "
                                "holds 40\","));
        // The record id and account number are the contact's own.
        const QStringList known = lines.value(2).split(QLatin1Char(','));
        QCOMPARE(known.value(4), h.store.value(QStringLiteral("select accountno from contsupp "
                                                              "where contsupref='known@x.org'")));

        // The same as a workbook: text stays text, with nothing to run.
        const QString xlsxPath = h.dir.filePath(QStringLiteral("report.xlsx"));
        QVERIFY(convertReportToXlsx(csvPath, xlsxPath));
        const excel::Result<WorkbookTable> table = readFirstTable(xlsxPath);
        QVERIFY(table);
        // Table rows start after the header, so index 0 is the "=cmd" row; the guard is gone and
        // the value stays text.
        QCOMPARE(table->rows.at(0).at(1).toString(), QStringLiteral("=cmd@x.org"));
        // A text's own apostrophe stays; only the guard goes.
        QVERIFY(lines.value(4).startsWith(QStringLiteral("5,''quote@x.org,")));
        QCOMPARE(table->rows.at(3).at(1).toString(), QStringLiteral("'quote@x.org"));
    }

    void anInterruptedRunLeavesItsRowsInTheReport()
    {
        Harness h;
        QList<QVariantList> rows{{"Email"}};
        for (int i = 1; i <= 6; ++i)
            rows.append({QStringLiteral("p%1@x.org").arg(i)});
        h.workbook(rows);
        const QString path = h.dir.filePath(QStringLiteral("partial.xlsx"));
        auto report = openReport(path);
        QVERIFY(report);
        // The sink stops the run after two of the six rows.
        h.sink.stopAfter = 2;
        const ImportSummary summary = h.go(false, report->get());
        QVERIFY(summary.stopped);
        QCOMPARE(summary.rows, 2);
        QVERIFY(h.sink.log.endsWith(QStringLiteral("Stopped by the user after row 2 of 6.\r\n")));
        // The closing text keeps its leading blank before the count.
        QCOMPARE(summary.closingText(),
                 QStringLiteral(" 2 records processed!\nThe import was stopped."));
        // Before the report is finished (as if the process had died), its rows
        // are already on disk beside it.
        const QStringList partial = QString::fromUtf8(readFile(path + ".partial.csv"))
                                        .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        // The header and two rows; the second data row is workbook row 3, because the header is
        // row 1.
        QCOMPARE(partial.size(), 3);
        QVERIFY(partial.at(2).startsWith(QStringLiteral("3,p2@x.org,created,")));
        QVERIFY((*report)->finish());
        // Finishing writes the XLSX, a zip file that starts with "PK", and deletes the partial
        // file.
        QVERIFY(readFile(path).startsWith("PK"));
        QVERIFY(!QFile::exists(path + ".partial.csv"));
    }

    void profilesRoundTripAndFit()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("fair.json"));
        Profile saved;
        saved.emailColumn = QStringLiteral("Email");
        saved.match = true;
        saved.updateMatches = true;
        saved.group = true;
        saved.groupName = QStringLiteral("Fair 2026");
        // The last two mappings are meant to be refused when the profile is fitted.
        saved.mappings = {Mapping::column("Company", "COMPANY"),
                          Mapping::fixedText("Sales/EMEA", "SOURCE"), Mapping::column("Fax", "FAX"),
                          Mapping::column("Town", "SHOESIZE")};
        QVERIFY(writeProfile(path, saved));
        const mapping::Result<Profile> read = readProfile(path);
        QVERIFY2(read, qPrintable(read ? QString() : read.error().message));
        QCOMPARE(read->emailColumn, saved.emailColumn);
        QCOMPARE(read->updateMatches, true);
        QCOMPARE(read->groupName, saved.groupName);
        QCOMPARE(read->mappings.size(), 4);
        QVERIFY(read->mappings.at(1).isFixedText());
        QCOMPARE(read->mappings.at(1).source, QStringLiteral("Sales/EMEA"));

        // Company maps to an existing column and field; a fixed text needs no column; Fax lacks a
        // column, and SHOESIZE is not a field.
        const ProfileFit fit =
            fitProfile(*read, {"Email", "Company", "Town"}, {"COMPANY", "SOURCE", "FAX"});
        QCOMPARE(fit.taken.size(), 2);
        QCOMPARE(fit.refused,
                 QStringList({"Fax to FAX: the workbook has no column Fax.",
                              "Town to SHOESIZE: GoldMine has no contact field SHOESIZE."}));

        // Not a profile at all, or damaged: said, never half read.
        QFile other(dir.filePath(QStringLiteral("other.json")));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("{\"mappings\": []}");
        other.close();
        QVERIFY(!readProfile(other.fileName()));
        QVERIFY(readProfile(other.fileName())
                    .error()
                    .message.contains(QStringLiteral("not a Ruvelo mapping profile")));
        // A file that does not exist is an error too, not an empty profile.
        QVERIFY(!readProfile(dir.filePath(QStringLiteral("missing.json"))));
    }
};

} // namespace

// Creates a QCoreApplication without a GUI before running the test slots.
QTEST_GUILESS_MAIN(TestCheckAndReport)
#include "TestCheckAndReport.moc"
