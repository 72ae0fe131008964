#include "standin/gm7s32/Store.h"
#include "support/StoreSql.h"
#include "support/XlsxBuilder.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

// An import killed at any step of any row and then resumed leaves the store
// exactly as one run that was never interrupted: every contact once, each
// with its notes, all in one group, in an intact store.
class TestKilledImport : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_book;
    int m_stores = 0;

    // Rows with notes; some addresses repeat in another case or with spaces.
    QString makeWorkbook(int rows)
    {
        const QString path = m_dir.filePath(QStringLiteral("book-%1.xlsx").arg(rows));
        QList<QVariantList> cells = {{"Email", "Name", "Remark"}};
        for (int row = 1; row <= rows; ++row) {
            QString address = QStringLiteral("person%1@example.com").arg(row);
            if (row % 10 == 0) // repeats an earlier address, written differently
                address = QStringLiteral(" PERSON%1@Example.com ").arg(row - 7);
            cells.append({address, QStringLiteral("Person %1").arg(row),
                          QStringLiteral("note of row %1").arg(row)});
        }
        return writeXlsx(path, cells) ? path : QString();
    }

    QString newStore()
    {
        const QString path = m_dir.filePath(QStringLiteral("store-%1").arg(++m_stores));
        std::string error;
        return gm7s32::createStore(path.toStdString(), "MASTER", "secret", &error) ? path
                                                                                   : QString();
    }

    // Runs ruvelo-import (or, armed with "step:n", the test build that kills
    // itself after that step) into the store, keeping its history in the
    // store's own folder; update and group as the round asks.
    int import(const QString &store, const QStringList &what, const QString &killAfter = {})
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("RUVELO_PASSWORD"), QStringLiteral("secret"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), store + QStringLiteral("-home"));
        environment.remove(QStringLiteral("RUVELO_NO_HISTORY"));
        process.setProcessEnvironment(environment);
        process.setStandardInputFile(QProcess::nullDevice());
        process.setStandardOutputFile(QProcess::nullDevice());
        const QStringList arguments =
            what + QStringList{"--sysdir",    store,
                               "--golddir",   QString::fromStdString(gm7s32::goldMineAlias()),
                               "--commondir", QString::fromStdString(gm7s32::commonAlias()),
                               "--user",      "MASTER"};
        if (killAfter.isEmpty())
            process.start(QStringLiteral(RUVELO_BIN_DIR "/ruvelo-import"), arguments);
        else
            process.start(QStringLiteral(RUVELO_BIN_DIR "/ruvelo-import-killable"),
                          QStringList{killAfter} + arguments);
        if (!process.waitForFinished(300000))
            return -1;
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    }

    QStringList run(bool update, bool group) const
    {
        QStringList arguments{"--workbook", m_book,         "--email-column", "Email",
                              "--map",      "Name=CONTACT", "--map",          "Remark=NOTES"};
        if (update)
            arguments << "--update";
        if (group)
            arguments << "--group"
                      << "Run";
        return arguments;
    }

    // The run folder the killed run left in the store's history.
    static QString runFolder(const QString &store)
    {
        const QDir runs(store + QStringLiteral("-home/Ruvelo/runs"));
        const QStringList entries = runs.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        return entries.size() == 1 ? runs.filePath(entries.first()) : QString();
    }

    static QList<QStringList> query(sqlite3 *db, const char *sql)
    {
        QList<QStringList> rows;
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
            return {{QStringLiteral("error: ") + QString::fromUtf8(sqlite3_errmsg(db))}};
        while (sqlite3_step(statement) == SQLITE_ROW) {
            QStringList row;
            for (int column = 0; column < sqlite3_column_count(statement); ++column)
                row.append(QString::fromUtf8(
                    reinterpret_cast<const char *>(sqlite3_column_text(statement, column))));
            rows.append(row);
        }
        sqlite3_finalize(statement);
        return rows;
    }

    // What the store holds, without its generated ids: per address, its
    // contact's name, its notes and how often it is in a group; then the
    // groups; then the integrity check.
    static QString snapshot(const QString &store)
    {
        sqlite3 *db = nullptr;
        const QByteArray file = (store + QStringLiteral("/common.db")).toUtf8();
        if (openStore(file.constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            return QStringLiteral("cannot open the store");
        }
        QStringList lines;
        for (const QStringList &row :
             query(db, "SELECT lower(s.CONTSUPREF), c.CONTACT, (SELECT group_concat(NOTE, '|') "
                       "FROM (SELECT NOTE FROM NOTES n WHERE n.ACCOUNTNO = c.ACCOUNTNO ORDER BY "
                       "NOTE)), (SELECT COUNT(*) FROM CONTGRPS g WHERE g.ACCOUNTNO = c.ACCOUNTNO) "
                       "FROM CONTACT1 c LEFT JOIN CONTSUPP s ON s.ACCOUNTNO = c.ACCOUNTNO AND "
                       "s.RECTYPE = 'P' AND s.CONTACT = 'E-mail Address' ORDER BY 1, 2"))
            lines.append(row.join(QLatin1Char('\t')));
        for (const QStringList &row :
             query(db, "SELECT REF, CODE FROM CONTGRPS WHERE ACCOUNTNO = '' ORDER BY 1"))
            lines.append(QStringLiteral("group ") + row.join(QLatin1Char('\t')));
        lines.append(query(db, "PRAGMA integrity_check").value(0).join(QLatin1Char(' ')));
        sqlite3_close(db);
        return lines.join(QLatin1Char('\n'));
    }

    // Kills a run after the step, resumes it, and compares with the clean run.
    void killAndResume(bool update, bool group, const QString &killAfter, const QString &clean)
    {
        const QString store = newStore();
        QVERIFY(!store.isEmpty());
        QCOMPARE(import(store, run(update, group), killAfter), -2);
        const QString folder = runFolder(store);
        QVERIFY2(!folder.isEmpty(), qPrintable(killAfter));
        QCOMPARE(import(store, {"--resume", folder}), 0);
        const QString resumed = snapshot(store);
        QVERIFY2(resumed == clean, qPrintable(QStringLiteral("killed at %1, update %2, group %3:\n"
                                                             "%4\nthe clean run:\n%5")
                                                  .arg(killAfter)
                                                  .arg(update)
                                                  .arg(group)
                                                  .arg(resumed, clean)));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_book = makeWorkbook(12);
        QVERIFY(!m_book.isEmpty());
    }

    void killedAtEachWriteStepAndResumed_data()
    {
        QTest::addColumn<bool>("update");
        QTest::addColumn<QString>("step");
        QTest::addColumn<int>("n");
        // The n-th step is row n's for the first nine rows; row 10 repeats row 3.
        for (const bool update : {true, false}) {
            for (const char *step : {"lookup", "contact", "notes", "group"}) {
                for (const int n : {1, 5, 9})
                    QTest::addRow("%s, %s %d", update ? "update" : "no update", step, n)
                        << update << QString::fromLatin1(step) << n;
            }
        }
    }
    void killedAtEachWriteStepAndResumed()
    {
        QFETCH(bool, update);
        QFETCH(QString, step);
        QFETCH(int, n);
        const QString cleanStore = newStore();
        QCOMPARE(import(cleanStore, run(update, true)), 0);
        killAndResume(update, true, step + QLatin1Char(':') + QString::number(n),
                      snapshot(cleanStore));
    }

    // Kills at random steps, resumes each, and shows once that a further run
    // of the whole workbook finds every row's contact.
    void killedAtRandomStepsAndResumed()
    {
        const int rounds = qEnvironmentVariableIsSet("RUVELO_KILL_ROUNDS")
                               ? qEnvironmentVariableIntValue("RUVELO_KILL_ROUNDS")
                               : 6;
        QRandomGenerator random(20261213);
        const QStringList steps{"lookup", "contact", "notes", "group"};
        QHash<int, QString> clean; // by update + 2 * group
        for (int round = 0; round < rounds; ++round) {
            const bool update = random.bounded(2) == 1;
            const bool group = random.bounded(2) == 1;
            const int kind = int(update) + 2 * int(group);
            if (!clean.contains(kind)) {
                const QString store = newStore();
                QCOMPARE(import(store, run(update, group)), 0);
                clean.insert(kind, snapshot(store));
            }
            // A step the run really takes: without a group, none joins one.
            QString step = steps.at(int(random.bounded(qsizetype(group ? 4 : 3))));
            killAndResume(update, group,
                          step + QLatin1Char(':') + QString::number(random.bounded(1, 12)),
                          clean.value(kind));
        }
        // The workbook imported again writes no contact: every row finds its own.
        const QString store = newStore();
        QCOMPARE(import(store, run(false, false)), 0);
        const QString once = snapshot(store);
        QCOMPARE(import(store, run(false, false)), 0);
        QCOMPARE(snapshot(store), once);
    }
};

QTEST_GUILESS_MAIN(TestKilledImport)
#include "TestKilledImport.moc"
