/*
 * Runs the import through BridgeGoldMineApi against stores freshly created on disk, then reads
 * their SQLite contents directly. initTestCase writes a 120-row workbook in which every tenth row
 * repeats an earlier address with different case and spacing, and it records the distinct
 * addresses expected. runImport loads a store and runs ImportRun with fixed mappings and matching
 * on Email; problems and contents read the result back through query. The tests compare the
 * bridged result with DirectGoldMineApi, kill the bridge's process after a chosen write or at a
 * random moment, and then require a second run on the same store to finish cleanly.
 */
#include "goldmine/ApiFactory.h"
#include "goldmine/BridgeGoldMineApi.h"
#include "import/ImportRun.h"
#include "mapping/EntryList.h"
#include "standin/gm7s32/Store.h"
#include "support/DirectGoldMineApi.h"
#include "support/ForwardingGoldMineApi.h"
#include "support/Processes.h"
#include "support/ScriptedPrompts.h"
#include "support/StoreSql.h"
#include "support/XlsxBuilder.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace goldmine;

namespace {

// Path of the built bridge executable, assembled from build-time macros.
const QString kBridge = QStringLiteral(RUVELO_BIN_DIR "/gm7bridge" RUVELO_EXE_SUFFIX);
const char *const kPassword = "secret";

// Keeps only the log text; progress, busy state and event pumping do nothing, since the test has
// no GUI.
class RecordingSink : public import::ImportSink
{
public:
    void appendLog(const QString &piece) override { log += piece; }
    void setProgress(const QString &) override {}
    void processEvents() override {}
    void setBusy(bool) override {}
    QString log;
};

// Passes every call on, and ends the bridge's process right after the n-th
// "WriteContact" has come back, as a crash inside GoldMine's library would.
class KillAfterWrite : public ForwardingGoldMineApi
{
public:
    // Keeps the bridge reference as well as passing it to the base, because only BridgeGoldMineApi
    // exposes the process id to kill.
    KillAfterWrite(BridgeGoldMineApi &api, int after)
        : ForwardingGoldMineApi(api)
        , m_bridge(api)
        , m_after(after)
    {}
    int32_t GMW_Execute(const QString &call, int32_t c) override
    {
        // The call is forwarded first, so the n-th write completes and its answer is returned; the
        // run only notices the dead process at its next call.
        const int32_t result = m_api.GMW_Execute(call, c);
        // The counter only advances for WriteContact, because of short-circuiting, and the
        // equality test means the process is killed once.
        if (call == QLatin1String("WriteContact") && ++m_writes == m_after)
            killProcess(m_bridge.bridgeProcessId());
        return result;
    }

private:
    BridgeGoldMineApi &m_bridge;
    int m_after;
    int m_writes = 0;
};

// Opens the store's common.db read-only and returns every result row as strings. On an open or
// prepare failure it returns one row holding the error message, so callers comparing against "ok"
// or a count see a mismatch.
QList<QStringList> query(const QString &store, const QString &sql)
{
    QList<QStringList> rows;
    sqlite3 *db = nullptr;
    sqlite3_stmt *statement = nullptr;
    if (openStore((store + "/common.db").toUtf8().constData(), &db, SQLITE_OPEN_READONLY,
                  nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            QStringList row;
            // The API's 8-bit text: UTF-8 here, the ANSI code page on Windows.
            for (int column = 0; column < sqlite3_column_count(statement); ++column)
                row.append(QString::fromLocal8Bit(
                    reinterpret_cast<const char *>(sqlite3_column_text(statement, column))));
            rows.append(row);
        }
    } else {
        rows.append({"error: " + QString::fromUtf8(sqlite3_errmsg(db))});
    }
    // Runs on both paths; finalizing a null statement is harmless, and closing releases a handle
    // even when the open failed.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

// Returns the first column of the first row, an empty string when there are no rows, or the error
// text when the query failed.
QString scalar(const QString &store, const QString &sql)
{
    return query(store, sql).value(0).value(0);
}

} // namespace

// The choice between the bridge and the library in process, as the platform
// makes it (FactoryChoicePosix.cpp, FactoryChoiceWindows.cpp).
void checkFactoryChoice(const QString &bridge);

// The import through gm7bridge into a real store: the same result as in
// process, and a bridge that dies mid-run stops the run, loses nothing that
// was committed and leaves a store that a second run completes.
class TestBridgeImport : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_book;
    QSet<QString> m_addresses; // lower case, spaces removed
    int m_runs = 0;

    // Returns an empty path when the store cannot be created, and the error text is dropped;
    // callers check with isEmpty.
    QString newStore(const QString &name)
    {
        QString path = m_dir.filePath(name);
        std::string error;
        if (!gm7s32::createStore(path.toStdString(), "MASTER", kPassword, &error))
            return {};
        return path;
    }

    // What one run produced, gathered for comparison between APIs and between runs.
    struct Outcome
    {
        import::ImportSummary summary;
        QString log;
        QList<ScriptedPrompts::Shown> messages;
        QString stoppedReason;
    };

    Outcome runImport(GoldMineApi &api, const QString &store)
    {
        // If GMW_LoadBDE fails, the default-constructed Outcome is returned without running the
        // import.
        Outcome outcome;
        ScriptedPrompts prompts;
        RecordingSink sink;
        if (api.GMW_LoadBDE(store, QString::fromStdString(gm7s32::goldMineAlias()),
                            QString::fromStdString(gm7s32::commonAlias()), "MASTER", kPassword) < 0)
            return outcome;
        mapping::EntryList entries;
        // Three columns map to contact fields; Email is used only for matching, and updateMatches
        // makes a repeated address update the contact that already has it.
        entries.addColumnEntry("Name", "CONTACT");
        entries.addColumnEntry("Firm", "COMPANY");
        entries.addColumnEntry("Remark", "NOTES");
        import::ImportOptions options;
        options.workbookPath = m_book;
        options.emailColumn = "Email";
        options.updateMatches = true;
        options.group = true;
        // Each run gets its own group name, so problems can identify the group of the latest run.
        options.groupName = QStringLiteral("Bridge run %1").arg(++m_runs);
        import::ImportRun run(api, prompts, sink);
        outcome.summary = run.run(options, [&entries] { return entries.mappings(); });
        outcome.log = sink.log;
        outcome.messages = prompts.messages();
        outcome.stoppedReason = api.stoppedReason();
        return outcome;
    }

    // What a store must hold after a complete run; "" when it does.
    QString problems(const QString &store)
    {
        QStringList found;
        // Every check below appends a description, and the empty join means the store is complete.
        if (scalar(store, "PRAGMA integrity_check") != "ok")
            found << "integrity check failed";
        // Because duplicate addresses update an existing contact, the contact count must equal the
        // number of distinct addresses, which is 108 for this workbook.
        const int contacts = scalar(store, "select count(*) from contact1").toInt();
        if (contacts != m_addresses.size())
            found << QStringLiteral("%1 contacts for %2 addresses")
                         .arg(contacts)
                         .arg(m_addresses.size());
        QSet<QString> addresses;
        // Every address must belong to exactly one contact, and the set of addresses must match
        // the workbook's.
        for (const QStringList &row :
             query(store, "select lower(s.contsupref), count(distinct c.accountno) from contact1 "
                          "c join contsupp s on s.accountno=c.accountno and s.contact='E-mail "
                          "Address' group by 1")) {
            addresses.insert(row.value(0));
            if (row.value(1) != "1")
                found << row.value(1) + " contacts own " + row.value(0);
        }
        if (addresses != m_addresses)
            found << QStringLiteral("%1 addresses found").arg(addresses.size());
        // Every contact must have a note, which the Remark column always supplies.
        if (scalar(store, "select count(*) from contact1 c where not exists (select 1 from notes "
                          "n where n.accountno=c.accountno)") != "0")
            found << "contacts without notes";
        // Group header rows have an empty accountno, and the last one by rowid belongs to the
        // latest run; every address's contact must be a member, including contacts a rerun only
        // updated.
        const int members = scalar(store, "select count(distinct accountno) from contgrps where "
                                          "userid=(select recid from contgrps where accountno='' "
                                          "order by rowid desc limit 1)")
                                .toInt();
        if (members != m_addresses.size())
            found << QStringLiteral("%1 members in the last run's group").arg(members);
        return found.join("; ");
    }

    // Contacts by address with the fields the run writes, for comparing stores.
    QStringList contents(const QString &store)
    {
        QStringList lines;
        // Ordered by address, with notes joined by '|', so two stores compare line by line
        // whatever account numbers they assigned.
        for (const QStringList &row :
             query(store, "select lower(s.contsupref), c.contact, c.company, "
                          "(select group_concat(n.notes, '|') from notes n where "
                          "n.accountno=c.accountno) from contact1 c join contsupp s on "
                          "s.accountno=c.accountno and s.contact='E-mail Address' order by 1"))
            lines << row.join('\t');
        return lines;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_book = m_dir.filePath("book.xlsx");
        QList<QVariantList> rows = {{"Email", "Name", "Firm", "Remark"}};
        // The non-ASCII names and firms check that 8-bit text survives the trip through the
        // bridge.
        for (int row = 1; row <= 120; ++row) {
            QString address = QStringLiteral("person%1@bridge.example").arg(row);
            if (row % 10 == 0) // an earlier address again, written differently
                address = QStringLiteral(" PERSON%1@Bridge.example ").arg(row - 7);
            rows.append({address, QStringLiteral("Zoë Ørsted %1").arg(row),
                         QStringLiteral("Łódź Works %1").arg(row % 7),
                         QStringLiteral("note of row %1").arg(row)});
            // The address is appended above before being normalised here, so the workbook keeps
            // the spaced, upper-case form; 12 rows repeat an address, leaving 108 distinct ones.
            m_addresses.insert(address.remove(' ').toLower());
        }
        QVERIFY(writeXlsx(m_book, rows));
    }

    void factoryChoosesTheBridge() { checkFactoryChoice(kBridge); }

    void loadFailureReasons()
    {
        BridgeGoldMineApi api(kBridge);
        // Three separate failures: a store directory that does not exist, a library file that is
        // absent (second constructor argument, load result -2), and a bridge executable that
        // cannot be started.
        QVERIFY(api.GMW_LoadBDE(m_dir.filePath("nowhere"), "GoldMine:", "Common:", "MASTER",
                                kPassword) < 0);
        QVERIFY2(api.loadFailureReason().contains("nowhere is not a directory"),
                 qPrintable(api.loadFailureReason()));
        BridgeGoldMineApi noLibrary(kBridge, m_dir.filePath("absent.so"));
        QCOMPARE(noLibrary.GMW_LoadBDE("x", "GoldMine:", "Common:", "MASTER", kPassword), -2);
        QVERIFY2(noLibrary.loadFailureReason().contains("absent.so"),
                 qPrintable(noLibrary.loadFailureReason()));
        BridgeGoldMineApi noBridge(m_dir.filePath("no-bridge"));
        QVERIFY(noBridge.GMW_LoadBDE("x", "GoldMine:", "Common:", "MASTER", kPassword) < 0);
        QVERIFY(noBridge.loadFailureReason().startsWith("The GoldMine API stopped: gm7bridge could "
                                                        "not be started"));
    }

    void sameStoreAsInProcess()
    {
        const QString inProcess = newStore("in-process");
        const QString bridged = newStore("bridged");
        QVERIFY(!inProcess.isEmpty() && !bridged.isEmpty());
        DirectGoldMineApi direct;
        // The same import through DirectGoldMineApi gives the log and contents the bridged run
        // must reproduce exactly.
        const Outcome expected = runImport(direct, inProcess);
        BridgeGoldMineApi api(kBridge);
        const Outcome outcome = runImport(api, bridged);
        QVERIFY(outcome.summary.started);
        QCOMPARE(outcome.summary.rows, 120);
        QCOMPARE(outcome.summary.failedRows, 0);
        QVERIFY(!outcome.summary.stopped);
        QCOMPARE(outcome.log, expected.log);
        QCOMPARE(outcome.stoppedReason, QString());
        QCOMPARE(contents(bridged), contents(inProcess));
        QCOMPARE(problems(bridged), QString());
        // Spot check that a non-ASCII name written through the bridge reads back unchanged.
        QCOMPARE(scalar(bridged, "select c.contact from contact1 c join contsupp s on "
                                 "s.accountno=c.accountno where s.contsupref='person4@bridge."
                                 "example'"),
                 QStringLiteral("Zoë Ørsted 4"));
    }

    void bridgeKilledAfterWrite_data()
    {
        QTest::addColumn<int>("after");
        QTest::newRow("first contact") << 1;
        QTest::newRow("fortieth contact") << 40;
    }
    // The kill lands right after the first or the fortieth contact is written.
    void bridgeKilledAfterWrite()
    {
        QFETCH(int, after);
        const QString store = newStore(QStringLiteral("killed-after-%1").arg(after));
        QVERIFY(!store.isEmpty());
        BridgeGoldMineApi bridged(kBridge);
        KillAfterWrite api(bridged, after);
        const Outcome outcome = runImport(api, store);
        QVERIFY(outcome.summary.started);
        QVERIFY(outcome.summary.stopped);
        const QString stopped = "The GoldMine API stopped: gm7bridge " + killedWording();
        // The reason names the bridge and how it died, using the wording killedWording gives for
        // this platform.
        QVERIFY2(outcome.stoppedReason == stopped + ".", qPrintable(outcome.stoppedReason));
        // The run stopped at the first call the dead API could not answer,
        // saying why in the log, its closing text and the lookup's box.
        QVERIFY2(outcome.log.endsWith(". " + stopped + ".\r\n"),
                 qPrintable(outcome.log.right(300)));
        QVERIFY(outcome.summary.closingText().contains(stopped));
        bool said = false;
        for (const ScriptedPrompts::Shown &box : outcome.messages)
            said = said || box.text.startsWith("The GoldMine API stopped:");
        QVERIFY(said);
        // Every contact written before the kill is there with its e-mail record.
        // Every tenth row updates an earlier contact rather than adding one.
        QCOMPARE(scalar(store, "select count(*) from contact1").toInt(), after - after / 10);
        // No contact may be left without its e-mail record, so a contact and its address are
        // committed together.
        QCOMPARE(scalar(store, "select count(*) from contact1 c where not exists (select 1 from "
                               "contsupp s where s.accountno=c.accountno)"),
                 QStringLiteral("0"));
        QCOMPARE(scalar(store, "PRAGMA integrity_check"), QStringLiteral("ok"));

        // A fresh bridge on the same store must finish all 120 rows, updating the contacts that
        // are already there.
        BridgeGoldMineApi again(kBridge);
        const Outcome rerun = runImport(again, store);
        QVERIFY(rerun.summary.started);
        QCOMPARE(rerun.summary.rows, 120);
        QCOMPARE(rerun.summary.failedRows, 0);
        QVERIFY(!rerun.summary.stopped);
        QCOMPARE(problems(store), QString());
    }

    // The kill lands wherever the run happens to be: inside a call, between
    // the halves of a request, while the bridge writes an answer.
    void bridgeKilledAtRandomMoments()
    {
        // A fixed seed, so each round's delay is the same every time the test runs.
        QRandomGenerator random(20261207);
        for (int round = 0; round < 4; ++round) {
            const QString store = newStore(QStringLiteral("random-%1").arg(round));
            QVERIFY(!store.isEmpty());
            BridgeGoldMineApi api(kBridge);
            std::atomic<bool> done{false};
            // The delay is between 50 and 449 milliseconds.
            const auto delay = std::chrono::milliseconds(50 + random.bounded(400));
            // The killer checks done every millisecond and gives up if the run has finished;
            // otherwise it kills every child gm7bridge process.
            std::thread killer([&]() {
                const auto until = std::chrono::steady_clock::now() + delay;
                while (!done && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                if (!done) {
                    for (const qint64 bridge : childProcesses("gm7bridge"))
                        killProcess(bridge);
                }
            });
            const Outcome outcome = runImport(api, store);
            // Set only after the run returns; a run that finishes before the delay expires is
            // never killed.
            done = true;
            killer.join();
            // A stop is not required, because the kill may miss the run; when one happens, it must
            // carry the API's stop wording.
            if (outcome.summary.stopped)
                QVERIFY(outcome.stoppedReason.startsWith("The GoldMine API stopped: "));
            QCOMPARE(scalar(store, "PRAGMA integrity_check"), QStringLiteral("ok"));
            // Wherever the kill landed, a second run must complete the store.
            BridgeGoldMineApi again(kBridge);
            const Outcome rerun = runImport(again, store);
            QVERIFY(rerun.summary.started);
            QCOMPARE(rerun.summary.rows, 120);
            QVERIFY(!rerun.summary.stopped);
            QCOMPARE(problems(store), QString());
        }
    }
};

QTEST_GUILESS_MAIN(TestBridgeImport)
#include "TestBridgeImport.moc"
