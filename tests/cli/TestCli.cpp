/*
 * Drives ruvelo-import through CliFixture and checks its exit codes, its standard output and error
 * text, and the rows it leaves in the stores. As asserted case by case, exit 0 is success, 1 means
 * some rows failed or would fail, and 2 means the run could not start or was refused. Several
 * tests import into the shared m_store one after another, each with its own e-mail addresses and
 * values, so their counts do not collide. Tests that need exact counts or an empty store make
 * their own with newStore or createStore. Results are read from common.db through storeCount or
 * direct sqlite3 queries.
 */
#include "CliFixture.h"

#include "standin/gm7s32/Store.h"
#include "support/StoreSql.h"
#include "support/XlsxBuilder.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <sqlite3.h>

// ruvelo-import as a user runs it, on every platform: usage, workbooks,
// imports, reports, profiles, two imports at once. (TestCliTerminal: the
// terminal and signals on POSIX systems; TestCliConsole: the console on
// Windows.)
class TestCli : public QObject, protected CliFixture
{
    Q_OBJECT

private Q_SLOTS:
    // A failed prepare() stops the whole test case, since every run needs the run folder and most
    // use m_store.
    void initTestCase() { QVERIFY(prepare()); }

    void usageErrors_data()
    {
        // Each row is a command line that must be refused as a usage error; x.xlsx is never
        // created.
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("no workbook") << QStringList{"--email-column", "Email"};
        QTest::newRow("unknown option") << QStringList{"--workbook", "x.xlsx", "--frobnicate"};
        QTest::newRow("map without field") << QStringList{"--workbook", "x.xlsx", "--map", "Name="};
        QTest::newRow("map without column")
            << QStringList{"--workbook", "x.xlsx", "--map", "=CITY"};
        QTest::newRow("fixed without field")
            << QStringList{"--workbook", "x.xlsx", "--fixed", "Fair"};
        // Only --sysdir is given, without --golddir, --commondir or --user.
        QTest::newRow("half a connection")
            << QStringList{"--workbook", "x.xlsx", "--sysdir", "/tmp"};
    }

    void usageErrors()
    {
        QFETCH(QStringList, arguments);
        const Outcome outcome = run(arguments);
        // A usage error exits 2, says something on standard error and writes nothing to standard
        // output.
        QCOMPARE(outcome.exitCode, 2);
        QVERIFY(!outcome.err.isEmpty());
        QVERIFY(outcome.out.isEmpty());
    }

    void shippedProgramHasNoTestHooks()
    {
        // The kill switch of the kill-and-rerun tests lives in a test-only build.
        QFile file(program() + QStringLiteral(RUVELO_EXE_SUFFIX));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Lowercased once so each trace is found regardless of case; the third trace is searched
        // as literal bytes, not as a pattern.
        const QByteArray bytes = file.readAll().toLower();
        QVERIFY(!bytes.isEmpty());
        for (const char *trace : {"kill switch", "ruvelo_test", "lookup|contact|notes|group"})
            QVERIFY2(!bytes.contains(trace), trace);
    }

    void helpListsTheOptions()
    {
        // --help needs no workbook or connection; it must exit 0 and name every option below,
        // along with the password variable.
        const Outcome outcome = run({"--help"});
        QCOMPARE(outcome.exitCode, 0);
        for (const char *option :
             {"--workbook", "--email-column", "--map", "--fixed", "--no-match", "--update",
              "--group", "--password-file", "--columns", "--dump", "RUVELO_PASSWORD"})
            QVERIFY2(outcome.out.contains(QLatin1String(option)), option);
    }

    void columnsAndDump()
    {
        // The header "Name=Full" contains '=', and the cells hold a newline, a tab, a backslash,
        // an empty cell and a number, to show how --columns and --dump print each of them.
        const QString path = book("dump.xlsx", {{"Email", "Name=Full", "Note"},
                                                {"a@x.com", "Ann", "two\nlines\tand \\ slash"},
                                                {"b@x.com", QVariant(), 42}});
        Outcome outcome = run({"--workbook", path, "--columns"});
        QCOMPARE(outcome.exitCode, 0);
        QCOMPARE(outcome.out, QStringLiteral("Email\nName=Full\nNote\n"));
        outcome = run({"--workbook", path, "--dump"});
        QCOMPARE(outcome.exitCode, 0);
        // --dump separates cells with tabs and escapes a newline as backslash n, a tab as
        // backslash t and a backslash as two backslashes; the empty cell prints as nothing and 42
        // as 42.
        QCOMPARE(outcome.out, QStringLiteral("Email\tName=Full\tNote\n"
                                             "a@x.com\tAnn\ttwo\\nlines\\tand \\\\ slash\n"
                                             "b@x.com\t\t42\n"));
    }

    // On Windows too, where the ANSI code page lacks most of these letters.
    void workbookNamedInAnyScript()
    {
        // The book is written under a plain name and then renamed, so only the program itself has
        // to open the non-ASCII path.
        const QString written = book("named.xlsx", {{"Email", "Név"}, {"a@x.com", "Ann"}});
        const QString path = m_dir.filePath(QStringLiteral("Kunden März Łódź 東京.xlsx"));
        QVERIFY(QFile::rename(written, path));
        const Outcome outcome = run({"--workbook", path, "--columns"});
        // Standard error is compared first so that a failure shows the program's message.
        QCOMPARE(outcome.err, QString());
        QCOMPARE(outcome.out, QStringLiteral("Email\nNév\n"));
    }

    void workbookErrorsCannotStart()
    {
        // A missing workbook and a book.txt that was never made both give the same message and
        // exit 2, the second even with a full connection.
        Outcome outcome = run({"--workbook", m_dir.filePath("absent.xlsx"), "--columns"});
        QCOMPARE(outcome.exitCode, 2);
        QVERIFY(outcome.err.contains("Can't find the specified file!"));
        outcome = run(QStringList{"--workbook", m_dir.filePath("book.txt"), "--email-column", "E"} +
                      connection());
        QCOMPARE(outcome.exitCode, 2);
        QVERIFY(outcome.err.contains("Can't find the specified file!"));
    }

    void goldMineErrorsCannotStart()
    {
        // Without connection() there is no --sysdir, so the program looks for a GoldMine client
        // over DDE, and the fixture's run folder has none.
        const QString path = book("one.xlsx", {{"Email"}, {"a@x.com"}});
        // Nobody answers over DDE.
        Outcome outcome = run({"--workbook", path, "--email-column", "Email"});
        QCOMPARE(outcome.exitCode, 2);
        QVERIFY(outcome.err.contains("GoldMine is not running!"));
        // A wrong password.
        outcome = run(QStringList{"--workbook", path, "--email-column", "Email"} + connection(),
                      QStringLiteral("wrong"));
        QCOMPARE(outcome.exitCode, 2);
        QVERIFY(outcome.err.contains(
            "Error#: -4\n  GoldMine API cannot validate the GoldMine username/password."));
        // The rejected password must not be echoed back in the error text.
        QVERIFY(!outcome.err.contains("wrong"));
        // The password from a file; a missing file cannot start.
        outcome = run(QStringList{"--workbook", path, "--email-column", "Email", "--password-file",
                                  m_dir.filePath("no-such-file")} +
                          connection(),
                      QString());
        QCOMPARE(outcome.exitCode, 2);
    }

    void importsAndReports()
    {
        // c2's 300-character firm overflows COMPANY; c1 appears twice, so its second row matches
        // the contact the first row created and, with --update, updates it. The map
        // "City=Town=CITY" ties the header "City=Town" to CITY.
        const QString path = book("import.xlsx", {{"Email", "Firm", "City=Town"},
                                                  {"c1@x.com", "One", "Oslo"},
                                                  {"c2@x.com", QString(300, 'x'), "Rome"},
                                                  {"c1@x.com", "One again", "Bergen"}});
        QFile passwordFile(m_dir.filePath("password"));
        QVERIFY(passwordFile.open(QIODevice::WriteOnly));
        // The trailing newline still gives a working password, as the run gets past the
        // connection.
        passwordFile.write("secret\n");
        passwordFile.close();
        // A null password leaves the file as the only source of the password.
        const Outcome outcome =
            run(QStringList{"--workbook", path, "--email-column", "Email", "--map", "Firm=COMPANY",
                            "--map", "City=Town=CITY", "--fixed", "Fair=SOURCE", "--update",
                            "--group", "Autumn", "--password-file", passwordFile.fileName()} +
                    connection(),
                QString());
        // The 300-character company does not fit its field: that row fails.
        QCOMPARE(outcome.exitCode, 1);
        const QStringList lines = outcome.out.split('\n');
        QCOMPARE(lines.value(0), QStringLiteral("c1@x.com Imported.... and added to group."));
        // Said before anything is sent: which column, how long, and what fits.
        QCOMPARE(lines.value(1),
                 QStringLiteral("c2@x.com NOT imported (Firm: 300 characters, COMPANY holds 40)."));
        // The second c1 row prints the match and the update on one line, with no newline between
        // the two messages.
        QCOMPARE(lines.value(2), QStringLiteral("c1@x.com already in database.c1@x.com "
                                                "Updated....and added to group."));
        QCOMPARE(lines.value(3), QStringLiteral(" 3 records processed!"));
        QCOMPARE(lines.value(4), QStringLiteral(" 1 of them failed; see the log."));
        // 3 rows come out as 1 created (the first c1), 1 updated (the second c1) and 1 failed
        // (c2).
        QCOMPARE(lines.value(5), QStringLiteral("Created 1, updated 1, matched 0 unchanged, failed "
                                                "1; group \"Autumn\" (2 members)."));
    }

    // The rows a run failed come back as a file of the workbook's own
    // columns and a "Problem": fixed there, it imports with the same options.
    void failedRowsGoBackToTheOperator()
    {
        // f2 and f4 carry firms of 41 and 50 characters, one and ten over COMPANY's 40; f4's note
        // holds a comma and quotes to exercise CSV quoting.
        const QString path = book("fix-me.xlsx", {{"Email", "Firm", "Note"},
                                                  {"f1@x.com", "One", "plain"},
                                                  {"f2@x.com", QString(41, 'x'), "+49 30 1"},
                                                  {"f3@x.com", "Three", QVariant()},
                                                  {"f4@x.com", QString(50, 'y'), "a, \"b\""}});
        const QString failed = m_dir.filePath("fix-me failed.csv");
        const QStringList options{"--email-column", "Email", "--map",
                                  "Firm=COMPANY",   "--map", "Note=KEY1"};
        Outcome outcome =
            run(QStringList{"--workbook", path, "--failed-rows", failed} + options + connection());
        QCOMPARE(outcome.exitCode, 1);
        QFile file(failed);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        file.close();
        // The failed-rows file begins with a UTF-8 byte order mark, which is stripped before the
        // text is compared.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        QString text = QString::fromUtf8(bytes.mid(3));
        // In row order, each value as it was read, nothing guarded.
        QCOMPARE(text, QStringLiteral("Email,Firm,Note,Problem\r\n"
                                      "f2@x.com,%1,+49 30 1,\"Firm: 41 characters, COMPANY holds "
                                      "40\"\r\n"
                                      "f4@x.com,%2,\"a, \"\"b\"\"\",\"Firm: 50 characters, COMPANY "
                                      "holds 40\"\r\n")
                           .arg(QString(41, 'x'), QString(50, 'y')));

        // Fixed by the operator, imported with the same options.
        text.replace(QString(41, 'x'), QStringLiteral("Two"));
        text.replace(QString(50, 'y'), QStringLiteral("Four"));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
        file.close();
        outcome = run(QStringList{"--workbook", failed} + options + connection());
        QCOMPARE(outcome.exitCode, 0);
        // Both repaired rows land in the shared store, and f2's note "+49 30 1" is stored as that
        // exact text in KEY1.
        QCOMPARE(storeCount(m_store, "SELECT COUNT(*) FROM CONTACT1 WHERE COMPANY IN ('Two', "
                                     "'Four')"),
                 2);
        QCOMPARE(storeCount(m_store, "SELECT COUNT(*) FROM CONTACT1 WHERE KEY1 = '+49 30 1'"), 1);
    }

    // --sheet reads another sheet for every action, and a profile remembers it.
    void theSheetToRead()
    {
        const QString path = m_dir.filePath("sheets.xlsx");
        // The data is on the second sheet, Leads, so a run that ignored --sheet would see only
        // Total.
        QVERIFY(writeXlsx(path, {XlsxSheet{"Summary", {{"Total"}, {3}}},
                                 XlsxSheet{"Leads", {{"Mail", "Who"}, {"lead1@x.com", "Lee"}}}}));
        Outcome outcome = run({"--workbook", path, "--sheet", "Leads", "--columns"});
        QCOMPARE(outcome.out, QStringLiteral("Mail\nWho\n"));
        // A misspelled sheet name is refused with exit 2, and the message names the sheet that was
        // asked for.
        outcome = run({"--workbook", path, "--sheet", "Leeds", "--dump"});
        QCOMPARE(outcome.exitCode, 2);
        QVERIFY2(outcome.err.contains("The workbook has no sheet named Leeds."),
                 qPrintable(outcome.err));

        const QString profile = m_dir.filePath("leads.json");
        outcome = run(QStringList{"--workbook", path, "--sheet", "Leads", "--email-column", "Mail",
                                  "--map", "Who=CONTACT", "--save-profile", profile} +
                      connection());
        QCOMPARE(outcome.exitCode, 0);
        QCOMPARE(storeCount(m_store, "SELECT COUNT(*) FROM CONTACT1 WHERE CONTACT = 'Lee'"), 1);
        outcome =
            run(QStringList{"--workbook", path, "--profile", profile, "--dry-run"} + connection());
        QCOMPARE(outcome.exitCode, 0);
        QVERIFY2(outcome.out.contains("would match 1"), qPrintable(outcome.out));
    }

    // An exported contact list: semicolons, a quoted value with the separator,
    // and numbers that must stay text.

    void importsACsvFile()
    {
        const QString path = m_dir.filePath(QStringLiteral("export.CSV"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Fields are separated by semicolons after a byte order mark; 00471234 has a leading zero
        // and the 20-digit number exceeds the signed 64-bit range, so reading either as a number
        // would change it. The upper-case .CSV extension must still be read as CSV.
        file.write("\xEF\xBB\xBFMail;Firm;Phone\r\n"
                   "csv1@x.com;\"Smith; Jones & Co\";00471234\r\n"
                   "csv2@x.com;\"Say \"\"hi\"\"\";12345678901234567890\r\n");
        file.close();
        const Outcome outcome = run(QStringList{"--workbook", path, "--email-column", "Mail",
                                                "--map", "Firm=COMPANY", "--map", "Phone=PHONE1"} +
                                    connection());
        QCOMPARE(outcome.exitCode, 0);
        QVERIFY2(outcome.out.startsWith("csv1@x.com Imported.\ncsv2@x.com Imported.\n"),
                 qPrintable(outcome.out));

        sqlite3 *db = nullptr;
        const QByteArray store = (m_store + QStringLiteral("/common.db")).toUtf8();
        QCOMPARE(openStore(store.constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt *statement = nullptr;
        // CONTSUPP holds the addresses and joins CONTACT1 on ACCOUNTNO; ordering by address puts
        // csv1 before csv2, as in the expected list.
        sqlite3_prepare_v2(db,
                           "SELECT COMPANY, PHONE1 FROM CONTACT1 JOIN CONTSUPP USING (ACCOUNTNO) "
                           "WHERE CONTSUPREF LIKE 'csv%' ORDER BY CONTSUPREF",
                           -1, &statement, nullptr);
        QStringList stored;
        while (sqlite3_step(statement) == SQLITE_ROW)
            stored << QString::fromUtf8(
                          reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)))
                   << QString::fromUtf8(
                          reinterpret_cast<const char *>(sqlite3_column_text(statement, 1)));
        sqlite3_finalize(statement);
        sqlite3_close(db);
        QCOMPARE(stored, QStringList({"Smith; Jones & Co", "00471234", "Say \"hi\"",
                                      "12345678901234567890"}));
    }

    void laterEntryWinsAcrossMapAndFixed()
    {
        const QString path = book("order.xlsx", {{"Email", "Town"}, {"o1@x.com", "Oslo"}});
        // For each field the later entry wins: CITY takes the Town column over the --fixed
        // Nowhere, and STATE takes the --fixed=Fixed=STATE value over the Town mapping, which also
        // exercises the option=value form.
        const Outcome outcome =
            run(QStringList{"--workbook", path, "--email-column", "Email", "--fixed",
                            "Nowhere=CITY", "--map", "Town=CITY", "--map", "Town=STATE",
                            "--fixed=Fixed=STATE", "--no-match"} +
                connection());
        QCOMPARE(outcome.exitCode, 0);
        sqlite3 *db = nullptr;
        const QByteArray file = (m_store + QStringLiteral("/common.db")).toUtf8();
        QCOMPARE(openStore(file.constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt *statement = nullptr;
        QCOMPARE(sqlite3_prepare_v2(db,
                                    "SELECT c.CITY, c.STATE FROM CONTACT1 c JOIN CONTSUPP s ON "
                                    "s.ACCOUNTNO = c.ACCOUNTNO WHERE s.CONTSUPREF = 'o1@x.com'",
                                    -1, &statement, nullptr),
                 SQLITE_OK);
        QCOMPARE(sqlite3_step(statement), SQLITE_ROW);
        const QString city =
            QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
        const QString state =
            QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 1)));
        sqlite3_finalize(statement);
        sqlite3_close(db);
        QCOMPARE(city, QStringLiteral("Oslo"));
        QCOMPARE(state, QStringLiteral("Fixed"));
    }

    void twoImportsAtOnceLeaveOneContactPerAddress()
    {
        // A store of its own, so the counts below cover only this test's 1500 rows.
        const QString store = m_dir.filePath("twice-store");
        std::string error;
        QVERIFY2(gm7s32::createStore(store.toStdString(), "MASTER", "secret", &error),
                 error.c_str());
        QList<QVariantList> rows{{"Email", "Name"}};
        for (int row = 1; row <= 1500; ++row)
            rows.append(
                {QStringLiteral("twice%1@x.com").arg(row), QStringLiteral("N %1").arg(row)});
        const QString path = book("twice.xlsx", rows);
        QStringList arguments{"--workbook",     path,
                              "--email-column", "Email",
                              "--map",          "Name=CONTACT",
                              "--sysdir",       store,
                              "--golddir",      QString::fromStdString(gm7s32::goldMineAlias()),
                              "--commondir",    QString::fromStdString(gm7s32::commonAlias()),
                              "--user",         "MASTER"};
        // Built by hand rather than with environment(), so RUVELO_PASSWORD is overwritten but the
        // other inherited variables stay.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("RUVELO_PASSWORD", "secret");
        environment.insert("XDG_RUNTIME_DIR", m_dir.filePath("run"));
        QProcess first;
        QProcess second;
        // Both are started before either is awaited, so the two imports run at the same time on
        // one store.
        for (QProcess *process : {&first, &second}) {
            process->setProcessEnvironment(environment);
            process->setStandardInputFile(QProcess::nullDevice());
            process->start(QStringLiteral(RUVELO_BIN_DIR "/ruvelo-import"), arguments);
        }
        QVERIFY(first.waitForFinished(120000));
        QVERIFY(second.waitForFinished(120000));
        // Whichever came second either waited its turn and matched everything,
        // or was refused before it wrote anything.
        QStringList refusals;
        for (QProcess *process : {&first, &second}) {
            const QString err = QString::fromLocal8Bit(process->readAllStandardError());
            // Each run must either succeed or be refused with 2; any other exit code fails the
            // test and shows the error text.
            QVERIFY2(process->exitCode() == 0 || process->exitCode() == 2, qPrintable(err));
            if (process->exitCode() == 2)
                refusals.append(err);
        }
        // At most one may be refused; when both succeed, the later one matched every address the
        // other had created.
        QVERIFY(refusals.size() <= 1);
        for (const QString &refusal : refusals)
            QVERIFY2(refusal.contains("Another import into this GoldMine database is running "
                                      "(MASTER, since "),
                     qPrintable(refusal));

        sqlite3 *db = nullptr;
        const QByteArray file = (store + QStringLiteral("/common.db")).toUtf8();
        QCOMPARE(openStore(file.constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        // Counts like storeCount but on the open handle, giving -1 when no row comes back.
        const auto number = [db](const char *sql) {
            sqlite3_stmt *statement = nullptr;
            sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
            const int value =
                sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int(statement, 0) : -1;
            sqlite3_finalize(statement);
            return value;
        };
        const int contacts = number("SELECT COUNT(*) FROM CONTACT1");
        // Addresses are compared lower-cased, so two that differ only in case count once; shared
        // counts the addresses that belong to more than one contact.
        const int addresses = number("SELECT COUNT(DISTINCT lower(CONTSUPREF)) FROM CONTSUPP");
        const int shared = number("SELECT COUNT(*) FROM (SELECT lower(CONTSUPREF) FROM CONTSUPP "
                                  "GROUP BY 1 HAVING COUNT(DISTINCT ACCOUNTNO) > 1)");
        sqlite3_close(db);
        // One contact per address and no shared address: the concurrent runs made no duplicates.
        QCOMPARE(contacts, 1500);
        QCOMPARE(addresses, 1500);
        QCOMPARE(shared, 0);
    }

    void noPasswordSaysSoOnce()
    {
        const QString path = book("nopassword.xlsx", {{"Email"}, {"n@x.com"}});
        // A null password, no --password-file and the null device on standard input leave the
        // program no way to get a password.
        const Outcome outcome = run(
            QStringList{"--workbook", path, "--email-column", "Email"} + connection(), QString());
        QCOMPARE(outcome.exitCode, 2);
        // The whole of standard error is this single line, so the message appears exactly once.
        QCOMPARE(outcome.err, QStringLiteral("ruvelo-import: No GoldMine password: set "
                                             "RUVELO_PASSWORD, use --password-file, or run on a "
                                             "terminal.\n"));
        QVERIFY(outcome.out.isEmpty());
    }

    void usageRefusals_data()
    {
        // Each row pairs options that cannot be combined with a fragment the refusal must contain.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("says");
        QTest::newRow("no-match with update")
            << QStringList{"--workbook", "b.xlsx", "--no-match", "--update"} << "--no-match";
        QTest::newRow("columns with dump")
            << QStringList{"--workbook", "b.xlsx", "--columns", "--dump"} << "cannot go together";
        QTest::newRow("dry run with columns")
            << QStringList{"--workbook", "b.xlsx", "--columns", "--dry-run"} << "--dry-run";
    }

    void usageRefusals()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, says);
        const Outcome outcome = run(arguments);
        QCOMPARE(outcome.exitCode, 2);
        QVERIFY(outcome.err.startsWith("ruvelo-import: "));
        QVERIFY2(outcome.err.contains(says), qPrintable(outcome.err));
    }

    void versionAndMessagesNameTheProgram()
    {
        Outcome outcome = run({"--version"});
        QCOMPARE(outcome.exitCode, 0);
        // The version output must be the program's name and three dot-separated numbers, alone on
        // one line.
        QVERIFY(QRegularExpression(QStringLiteral("^ruvelo-import \\d+\\.\\d+\\.\\d+\\n$"))
                    .match(outcome.out)
                    .hasMatch());
        // Every message the program writes starts with its name.
        const QString path = book("names.xlsx", {{"Email"}, {"n@x.com"}});
        // Three runs that must each exit 2: a missing workbook, an e-mail column Mail that the
        // book lacks, and a map onto RECID.
        for (const QStringList &arguments :
             {QStringList{"--workbook", m_dir.filePath("absent.xlsx"), "--email-column", "E"} +
                  connection(),
              QStringList{"--workbook", path, "--email-column", "Mail"} + connection(),
              QStringList{"--workbook", path, "--email-column", "Email", "--map", "Email=RECID"} +
                  connection()}) {
            outcome = run(arguments);
            QCOMPARE(outcome.exitCode, 2);
            // A message's further lines are indented under its first.
            for (const QString &line : outcome.err.split('\n', Qt::SkipEmptyParts))
                QVERIFY2(line.startsWith("ruvelo-import: ") || line.startsWith("  "),
                         qPrintable(outcome.err));
        }
    }

    void dryRunWritesNothingAndSaysWhatItFound()
    {
        // A fresh store, so any contact written by the dry run would show as a count above 0.
        const QString store = newStore(QStringLiteral("dry"));
        const QString path = book("dry.xlsx", {{"Email", "Company"},
                                               {"a@x.com", "Fine"},
                                               {"a@x.com", "Twice"},
                                               {"b@x.com", QString(41, 'w')}});
        const QString report = m_dir.filePath("dry-report.csv");
        Outcome outcome = run(QStringList{"--workbook", path, "--email-column", "Email", "--map",
                                          "Company=COMPANY", "--dry-run", "--report", report} +
                              connectionTo(store));
        QCOMPARE(outcome.exitCode, 1); // a row would fail
        // Row 2 would be created, row 3 would match it and row 4 would fail: three rows checked,
        // with one problem in each of rows 3 and 4.
        QCOMPARE(outcome.out,
                 QStringLiteral("row 3, Email: The address is in row 2 too: this row would match "
                                "that row's contact.\n"
                                "row 4, Company: Company: 41 characters, COMPANY holds 40.\n"
                                "Checked 3 rows: would create 1, would match 1 (0 of them "
                                "updated), would fail 1.\n2 problems in 2 rows.\n"));
        QCOMPARE(storeCount(store, "SELECT COUNT(*) FROM CONTACT1"), 0);
        QFile file(report);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("3,a@x.com,would match,"));
        // Nothing that would fail a row: exit 0.
        outcome = run(QStringList{"--workbook", path, "--email-column", "Email", "--dry-run"} +
                      connectionTo(store));
        QCOMPARE(outcome.exitCode, 0);
    }

    // The operator sees what an update would change, runs it, and takes it back
    // from the run history.
    void changesShownThenUndone()
    {
        const QString store = newStore(QStringLiteral("undo"));
        const QString first =
            book("undo1.xlsx", {{"Email", "Company", "Town"}, {"u@x.com", "Acme", "Oslo"}});
        const QStringList args{"--email-column",  "Email", "--map",
                               "Company=COMPANY", "--map", "Town=CITY"};
        QCOMPARE(run(QStringList{"--workbook", first} + args + connectionTo(store)).exitCode, 0);
        // Town is spaces only, which an update writes over Oslo unless empty cells keep their
        // values.
        const QString second =
            book("undo2.xlsx", {{"Email", "Company", "Town"}, {"u@x.com", "Acme", "  "}});
        // A bare RUVELO_NO_HISTORY removes that variable if it is inherited, and XDG_DATA_HOME is
        // set to a folder inside m_dir for these runs.
        const QStringList history{"RUVELO_NO_HISTORY", "XDG_DATA_HOME=" + m_dir.filePath("data")};
        Outcome outcome =
            run(QStringList{"--workbook", second, "--update", "--dry-run", "--show-changes"} +
                    args + connectionTo(store),
                QStringLiteral("secret"), history);
        QCOMPARE(outcome.exitCode, 0);
        QVERIFY2(outcome.out.contains("CITY \"Oslo\" -> \"  \" (spaces only)") &&
                     outcome.out.contains("Would change 1 fields in 1 contacts"),
                 qPrintable(outcome.out));
        // Keeping values: the blank cell changes nothing.
        outcome = run(QStringList{"--workbook", second, "--update", "--dry-run",
                                  "--keep-values-for-empty-cells"} +
                          args + connectionTo(store),
                      QStringLiteral("secret"), history);
        QVERIFY2(outcome.out.contains("The update would change no field."),
                 qPrintable(outcome.out));
        outcome = run(QStringList{"--workbook", second, "--update"} + args + connectionTo(store),
                      QStringLiteral("secret"), history);
        QCOMPARE(outcome.exitCode, 0);
        // The real update wrote the spaces, so no contact has CITY Oslo any more.
        QCOMPARE(storeCount(store, "SELECT COUNT(*) FROM CONTACT1 WHERE CITY='Oslo'"), 0);
        // The run says where its record is.
        const QString said = QStringLiteral("The run's report, log and journal are in ");
        const qsizetype at = outcome.err.indexOf(said);
        QVERIFY2(at >= 0, qPrintable(outcome.err));
        // The folder is the rest of that line after the sentence, trimmed.
        const QString folder =
            outcome.err.mid(at + said.size()).section(QLatin1Char('\n'), 0, 0).trimmed();
        QVERIFY2(QFileInfo(folder).isDir(), qPrintable(folder));
        // --undo needs only that folder and a connection; afterwards CITY is Oslo again and
        // COMPANY is still Acme.
        outcome = run(QStringList{"--undo", folder} + connectionTo(store), QStringLiteral("secret"),
                      history);
        QCOMPARE(outcome.exitCode, 0);
        QVERIFY2(outcome.out.contains("restored 1 fields in 1 contacts"), qPrintable(outcome.out));
        QCOMPARE(storeCount(store, "SELECT COUNT(*) FROM CONTACT1 WHERE CITY='Oslo' AND "
                                   "COMPANY='Acme'"),
                 1);
    }

    void profilesSaveAndLoad()
    {
        const QString store = newStore(QStringLiteral("profile"));
        const QString path =
            book("profile.xlsx", {{"Email", "Company", "Town"}, {"p@x.com", "Acme", "Oslo"}});
        const QString profile = m_dir.filePath("fair-profile.json");
        Outcome outcome = run(QStringList{"--workbook", path, "--email-column", "Email", "--map",
                                          "Company=COMPANY", "--fixed", "Sales/EMEA=SOURCE",
                                          "--update", "--save-profile", profile} +
                              connectionTo(store));
        QCOMPARE(outcome.exitCode, 0);
        QVERIFY(QFile::exists(profile));
        // The profile alone gives the same mappings and options; the command
        // line adds to them and wins.
        const QString next =
            book("profile2.xlsx", {{"Email", "Company", "Town"}, {"p@x.com", "Acme Two", "Rome"}});
        // The run names no e-mail column, no Company map, no --fixed SOURCE and no --update: all
        // of these come from the profile, and Town=CITY is added on the command line.
        outcome = run(QStringList{"--workbook", next, "--profile", profile, "--map", "Town=CITY"} +
                      connectionTo(store));
        QCOMPARE(outcome.exitCode, 0);
        QVERIFY2(outcome.out.startsWith("p@x.com already in database.p@x.com Updated."),
                 qPrintable(outcome.out));
        QCOMPARE(storeCount(store, "SELECT COUNT(*) FROM CONTACT1 WHERE COMPANY='Acme Two' AND "
                                   "CITY='Rome' AND SOURCE='Sales/EMEA'"),
                 1);
        // A profile whose column the workbook lacks: nothing starts.
        const QString other = book("profile3.xlsx", {{"Email", "Firm"}, {"q@x.com", "Q"}});
        // profile3 has Firm instead of Company, so the saved map's column is missing; the run
        // exits 2 and lists the column indented under the message.
        outcome = run(QStringList{"--workbook", other, "--profile", profile} + connectionTo(store));
        QCOMPARE(outcome.exitCode, 2);
        QVERIFY2(outcome.err.contains("no column named:\n  Company"), qPrintable(outcome.err));
    }

    void bridgeOptionReachesTheApiThroughGm7bridge()
    {
        const QString store = newStore(QStringLiteral("bridged"));
        // Zoë has a non-ASCII letter, so the way the bridge converts text shows up in the stored
        // value.
        const QString path = book("bridged.xlsx", {{"Email", "Name"}, {"b1@x.com", "Zoë"}});
        Outcome outcome = run(
            QStringList{"--workbook", path, "--email-column", "Email", "--map", "Name=CONTACT",
                        "--bridge", QStringLiteral(RUVELO_BIN_DIR "/gm7bridge" RUVELO_EXE_SUFFIX)} +
            connectionTo(store));
        QCOMPARE(outcome.exitCode, 0);
        // The store holds the API's 8-bit text: UTF-8 here, the ANSI code page
        // on Windows.
        const QByteArray zoe = "SELECT COUNT(*) FROM CONTACT1 WHERE CONTACT = '" +
                               QStringLiteral("Zoë").toLocal8Bit() + "'";
        QCOMPARE(storeCount(store, zoe.constData()), 1);
        // A bridge that is not there: said, nothing written.
        outcome = run(QStringList{"--workbook", path, "--email-column", "Email", "--bridge",
                                  m_dir.filePath("no-such-bridge")} +
                      connectionTo(store));
        // A bridge path that does not exist is refused with exit 2 and a message carrying the
        // program's name.
        QCOMPARE(outcome.exitCode, 2);
        QVERIFY2(outcome.err.startsWith("ruvelo-import: "), qPrintable(outcome.err));
    }

    void missingEmailColumnCannotStart()
    {
        const QString path = book("nocolumn.xlsx", {{"Email"}, {"n@x.com"}});
        // The workbook and connection are valid; only --email-column is missing, and the error
        // must begin by naming it.
        const Outcome outcome = run(QStringList{"--workbook", path} + connection());
        QCOMPARE(outcome.exitCode, 2);
        QVERIFY2(outcome.err.startsWith("ruvelo-import: --email-column NAME is required"),
                 qPrintable(outcome.err));
        QVERIFY(outcome.out.isEmpty());
    }
};

// QTEST_GUILESS_MAIN runs the test slots under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestCli)
#include "TestCli.moc"
