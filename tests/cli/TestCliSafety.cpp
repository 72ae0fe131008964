// ruvelo-import never writes its own files over what it reads or keeps, makes
// none of them for a run it then refuses, takes the command line's word over a
// profile's, and keeps the password to itself.
#include "standin/gm7s32/Store.h"
#include "support/RunProgram.h"
#include "support/StoreSql.h"
#include "support/XlsxBuilder.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <unistd.h>

namespace {

// Password the store is created with in initTestCase and that import() hands every run through
// RUVELO_PASSWORD; thePasswordStaysWithTheProgram searches the program's environment for these
// exact bytes.
const QString Password = QStringLiteral("Pw-7f3a-secret");

// SHA-256 of the whole file, compared before and after a run to show a file is byte-for-byte
// unchanged; a file that cannot be opened gives an empty array, so two failed reads compare equal.
QByteArray digest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

} // namespace

class TestCliSafety : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Store directory inside m_dir, made once in initTestCase, passed to every run as --sysdir and
    // read back by contacts().
    QString m_store;

    // Runs ruvelo-import with the caller's arguments followed by the fixed store options and user
    // MASTER, so each test passes only the options its case is about.
    ProgramOutcome import(const QStringList &arguments, const QMap<QString, QString> &extra = {})
    {
        // Each run gets the store's real password and an XDG_RUNTIME_DIR pointing into the
        // temporary directory.
        QMap<QString, QString> environment{
            {QStringLiteral("RUVELO_PASSWORD"), Password},
            {QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("run"))}};
        // Keys given in extra replace these defaults; aRefusedRunWritesNothing sends a wrong
        // RUVELO_PASSWORD this way, and thePasswordStaysWithTheProgram adds RUVELO_GM7BRIDGE.
        environment.insert(extra);
        return runProgram(QStringLiteral(RUVELO_BIN_DIR "/ruvelo-import"),
                          arguments + QStringList{"--sysdir", m_store, "--golddir",
                                                  QString::fromStdString(gm7s32::goldMineAlias()),
                                                  "--commondir",
                                                  QString::fromStdString(gm7s32::commonAlias()),
                                                  "--user", "MASTER"},
                          environment);
    }

    // Rows in contact1 of the store's common.db, opened read-only; -1 when the database cannot be
    // opened or no row comes back, so tests can compare counts before and after a run.
    int contacts() const
    {
        sqlite3 *db = nullptr;
        const QByteArray file = (m_store + QStringLiteral("/common.db")).toUtf8();
        int count = -1;
        if (openStore(file.constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt *statement = nullptr;
            sqlite3_prepare_v2(db, "select count(*) from contact1", -1, &statement, nullptr);
            if (sqlite3_step(statement) == SQLITE_ROW)
                count = sqlite3_column_int(statement, 0);
            sqlite3_finalize(statement);
        }
        // Closed whether or not the open succeeded.
        sqlite3_close(db);
        return count;
    }

    // Writes content to name inside the temporary directory, truncating any earlier file there,
    // and returns its path; returns an empty string when the file cannot be opened.
    QString file(const QString &name, const QByteArray &content)
    {
        const QString path = m_dir.filePath(name);
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {};
        out.write(content);
        return path;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Every path below lives in m_dir, so a failed temporary directory would make all later
        // checks meaningless.
        QVERIFY(m_dir.isValid());
        m_store = m_dir.filePath(QStringLiteral("store"));
        std::string error;
        QVERIFY(
            gm7s32::createStore(m_store.toStdString(), "MASTER", Password.toStdString(), &error));
        // Two one-row workbooks, an .xlsx for Ann and a CSV for Bob; the CSV then gets a symbolic
        // link and a hard link, giving other paths to the very same file.
        QVERIFY(writeXlsx(m_dir.filePath(QStringLiteral("book.xlsx")),
                          {{"Email", "Name"}, {"a@x.org", "Ann"}}));
        file(QStringLiteral("book.csv"), "Email,Name\r\nb@x.org,Bob\r\n");
        QVERIFY(QFile::link(m_dir.filePath(QStringLiteral("book.csv")),
                            m_dir.filePath(QStringLiteral("linked.csv"))));
        // POSIX link returns 0 when the hard link is made.
        QCOMPARE(::link(QFile::encodeName(m_dir.filePath(QStringLiteral("book.csv"))).constData(),
                        QFile::encodeName(m_dir.filePath(QStringLiteral("hard.csv"))).constData()),
                 0);
    }

    // Each row names the workbook read, the option whose output path is tried, that path, and the
    // file that must survive; every output resolves to something the run reads or keeps: a
    // relative spelling, a symbolic link, a hard link, the workbook itself, the store's database
    // or its configuration.
    void outputsNeverReplaceWhatIsRead_data()
    {
        QTest::addColumn<QString>("workbook");
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<bool>("dryRun");
        // Only this row adds --dry-run, showing the refusal holds even when nothing would be
        // imported.
        QTest::newRow("report: the workbook, spelled otherwise") << "book.csv"
                                                                 << "--report"
                                                                 << "./sub/../book.csv"
                                                                 << "book.csv" << true;
        QTest::newRow("report: a symbolic link to the workbook") << "book.csv"
                                                                 << "--report"
                                                                 << "linked.csv"
                                                                 << "book.csv" << false;
        QTest::newRow("report: a hard link to the workbook") << "book.csv"
                                                             << "--report"
                                                             << "hard.csv"
                                                             << "book.csv" << false;
        QTest::newRow("report .xlsx: the workbook") << "book.xlsx"
                                                    << "--report"
                                                    << "book.xlsx"
                                                    << "book.xlsx" << false;
        QTest::newRow("profile: the workbook") << "book.xlsx"
                                               << "--save-profile"
                                               << "book.xlsx"
                                               << "book.xlsx" << false;
        QTest::newRow("report: the store's database") << "book.xlsx"
                                                      << "--report"
                                                      << "store/common.db"
                                                      << "store/common.db" << false;
        QTest::newRow("profile: the store's configuration") << "book.xlsx"
                                                            << "--save-profile"
                                                            << "store/gm7s32.ini"
                                                            << "store/gm7s32.ini" << false;
    }
    void outputsNeverReplaceWhatIsRead()
    {
        QFETCH(QString, workbook);
        QFETCH(QString, option);
        QFETCH(QString, output);
        QFETCH(QString, kept);
        QFETCH(bool, dryRun);
        // Creates sub so that ./sub/../book.csv resolves through an existing directory to
        // book.csv.
        QDir(m_dir.path()).mkpath(QStringLiteral("sub"));
        const QString keptPath = m_dir.filePath(kept);
        // Fingerprint and contact count taken before the run; both must be the same afterwards.
        const QByteArray before = digest(keptPath);
        const int contactsBefore = contacts();
        QStringList arguments{
            "--workbook", m_dir.filePath(workbook), "--email-column", "Email",
            "--map",      "Name=CONTACT",           option,           m_dir.filePath(output)};
        if (dryRun)
            arguments << "--dry-run";
        const ProgramOutcome outcome = import(arguments);
        // Refused with exit code 2, and the message must name both the output path as given and
        // the file it would have replaced.
        QCOMPARE(outcome.exitCode, 2);
        QVERIFY2(outcome.err.contains(m_dir.filePath(output)) && outcome.err.contains(keptPath),
                 qPrintable(outcome.err));
        QCOMPARE(digest(keptPath), before);
        QCOMPARE(contacts(), contactsBefore);
    }

    // One path given for both --report and --save-profile: the run is refused with 2, the message
    // says "are one file", and nothing is created there.
    void twoOutputsOfOneRunAreTwoFiles()
    {
        const QString same = m_dir.filePath(QStringLiteral("out.json"));
        const ProgramOutcome outcome =
            import({"--workbook", m_dir.filePath(QStringLiteral("book.xlsx")), "--email-column",
                    "Email", "--report", same, "--save-profile", same});
        QCOMPARE(outcome.exitCode, 2);
        QVERIFY(outcome.err.contains(QStringLiteral("are one file")));
        QVERIFY(!QFile::exists(same));
    }

    // Three causes of refusal: a wrong password, a group name that already exists, and a mapping
    // from a column the workbook lacks.
    void aRefusedRunWritesNothing_data()
    {
        QTest::addColumn<QStringList>("why");
        QTest::addColumn<QString>("password");
        QTest::newRow("wrong password") << QStringList() << "wrong";
        QTest::newRow("group name already taken") << QStringList{"--group", "Taken"} << Password;
        QTest::newRow("no such column") << QStringList{"--map", "Phone=PHONE1"} << Password;
    }
    void aRefusedRunWritesNothing()
    {
        QFETCH(QStringList, why);
        QFETCH(QString, password);
        const QString book = m_dir.filePath(QStringLiteral("book.xlsx"));
        // This first run creates group Taken so the second row finds it taken; --group-exists=add
        // lets it proceed when an earlier row already made it, and exit codes 0 and 1 both count
        // as done.
        QVERIFY(import({"--workbook", book, "--email-column", "Email", "--group", "Taken",
                        "--group-exists=add"})
                    .exitCode <= 1);
        // A report left by an earlier run must keep its text, and the profile must not appear,
        // showing the refused run opened neither output for writing.
        const QString report = file(QStringLiteral("last-report.csv"), "the last run's report\n");
        const QString profile = m_dir.filePath(QStringLiteral("never.json"));
        const ProgramOutcome outcome =
            import(QStringList{"--workbook", book, "--email-column", "Email", "--report", report,
                               "--save-profile", profile} +
                       why,
                   {{QStringLiteral("RUVELO_PASSWORD"), password}});
        QCOMPARE(outcome.exitCode, 2);
        QFile last(report);
        QVERIFY(last.open(QIODevice::ReadOnly));
        QCOMPARE(last.readAll(), QByteArray("the last run's report\n"));
        QVERIFY(!QFile::exists(profile));
    }

    void aReportThatCannotBeWrittenFailsTheRun()
    {
        // /dev/full opens but fails every write; where it is missing the case is skipped.
        if (!QFile::exists(QStringLiteral("/dev/full")))
            QSKIP("no /dev/full here");
        const ProgramOutcome outcome =
            import({"--workbook", m_dir.filePath(QStringLiteral("book.xlsx")), "--email-column",
                    "Email", "--report", "/dev/full"});
        // Exit code 1 here, unlike the 2 of the refused runs above, and the message names the
        // path.
        QCOMPARE(outcome.exitCode, 1);
        QVERIFY2(outcome.err.contains(QStringLiteral("/dev/full")), qPrintable(outcome.err));
    }

    // The first run saves --no-match in the profile after importing one contact; the second loads
    // that profile but adds --update, and an unchanged contact count plus an "Updated." line show
    // the command line prevailed.
    void theCommandLineWinsOverAProfile()
    {
        const QString book = m_dir.filePath(QStringLiteral("winner.xlsx"));
        QVERIFY(writeXlsx(book, {{"Email", "Name"}, {"win@x.org", "First"}}));
        const QString profile = m_dir.filePath(QStringLiteral("no-match.json"));
        QCOMPARE(import({"--workbook", book, "--email-column", "Email", "--no-match", "--map",
                         "Name=CONTACT", "--save-profile", profile})
                     .exitCode,
                 0);
        const int afterFirst = contacts();
        // Same email, new name, so an update has a difference to write.
        QVERIFY(writeXlsx(book, {{"Email", "Name"}, {"win@x.org", "Second"}}));
        const ProgramOutcome outcome =
            import({"--workbook", book, "--profile", profile, "--update"});
        QCOMPARE(outcome.exitCode, 0);
        QCOMPARE(contacts(), afterFirst);
        QVERIFY(outcome.out.contains(QStringLiteral("win@x.org Updated.")));
    }

    void aProfileKeyOfTheWrongKindIsRefused_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("named");
        // A valid profile opening with format and version; each row completes it with one key of
        // the wrong type, an unknown key, or a stray key inside the first mapping, and the error
        // must name that key or "mapping 1".
        const QByteArray head = R"({"format": "ruvelo-mapping-profile", "version": 1, )";
        QTest::newRow("text for true or false") << head + R"("match": "true"})"
                                                << "match";
        QTest::newRow("an object for the list") << head + R"("mappings": {}})"
                                                << "mappings";
        QTest::newRow("a key no profile holds") << head + R"("mach": true})"
                                                << "mach";
        QTest::newRow("a mapping with a stray key")
            << head + R"("mappings": [{"column": "Name", "field": "CONTACT", "fixed": 1}]})"
            << "mapping 1";
    }
    void aProfileKeyOfTheWrongKindIsRefused()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, named);
        const QString profile = file(QStringLiteral("odd.json"), json);
        const ProgramOutcome outcome =
            import({"--workbook", m_dir.filePath(QStringLiteral("book.xlsx")), "--email-column",
                    "Email", "--profile", profile});
        QCOMPARE(outcome.exitCode, 2);
        QVERIFY2(outcome.err.contains(named), qPrintable(outcome.err));
    }

    // RUVELO_GM7BRIDGE points the program at a shell script that saves its own environment and its
    // parent's /proc environ, then execs the real gm7bridge with the same arguments.
    void thePasswordStaysWithTheProgram()
    {
        // A bridge that notes what it was given and what its parent still holds.
        const QString seen = m_dir.filePath(QStringLiteral("bridge-environment"));
        const QString parents = m_dir.filePath(QStringLiteral("parent-environment"));
        const QString wrapper = file(
            QStringLiteral("bridge.sh"),
            QStringLiteral("#!/bin/sh\nenv > '%1'\ncat /proc/$PPID/environ > '%2' 2>/dev/null\n"
                           "exec '%3' \"$@\"\n")
                .arg(seen, parents, QStringLiteral(RUVELO_BIN_DIR "/gm7bridge"))
                .toUtf8());
        // Owner read, write and execute only, so the script can be run.
        QVERIFY(
            QFile::setPermissions(wrapper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const ProgramOutcome outcome = import(
            {"--workbook", m_dir.filePath(QStringLiteral("book.xlsx")), "--email-column", "Email"},
            {{QStringLiteral("RUVELO_GM7BRIDGE"), wrapper}});
        // Exit codes 0 and 1 are both accepted; only the saved environments matter here.
        QVERIFY2(outcome.exitCode <= 1, qPrintable(outcome.err));
        QFile noted(seen);
        QVERIFY(noted.open(QIODevice::ReadOnly));
        const QByteArray environment = noted.readAll();
        // Finding PATH shows env really wrote the file, so a missing password is not merely an
        // empty file.
        QVERIFY(environment.contains("PATH="));
        QVERIFY(!environment.contains("RUVELO_PASSWORD"));
        // The program's own environment no longer holds it either (where this
        // test may read it: the program keeps its memory from other users).
        QFile parent(parents);
        // Skipped when the parent's environ could not be read or came back empty.
        if (parent.open(QIODevice::ReadOnly) && parent.size() > 0)
            QVERIFY(!parent.readAll().contains(Password.toUtf8()));
    }
};

QTEST_GUILESS_MAIN(TestCliSafety)
#include "TestCliSafety.moc"
