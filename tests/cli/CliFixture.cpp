/*
 * Runs ruvelo-import as a child process against stores made by gm7s32::createStore inside the
 * temporary folder m_dir, and reads results back from each store's common.db. prepare() must come
 * first: it makes the "run" folder that environment() points XDG_RUNTIME_DIR at, and the shared
 * store m_store that connection() names. run() applies the caller's changes on top of
 * environment(), starts program(), waits up to a minute and turns CR LF into LF. book() and
 * bigBook() write workbooks into m_dir, and storeCount() reads a single integer back from a store.
 */
#include "CliFixture.h"

#include "standin/gm7s32/Store.h"
#include "support/StoreSql.h"
#include "support/XlsxBuilder.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <sqlite3.h>

bool CliFixture::prepare()
{
    if (!m_dir.isValid() || !QDir().mkpath(m_dir.filePath(QStringLiteral("run"))))
        return false;
    // The XDG base directory rules expect a runtime folder that only its owner can enter, mode
    // 0700; the result of setPermissions is not checked.
    QFile::setPermissions(m_dir.filePath(QStringLiteral("run")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The shared store's user and password are MASTER and secret, which match connection()'s
    // --user and the default password of run() and environment().
    m_store = newStore(QStringLiteral("store"));
    return !m_store.isEmpty();
}

QString CliFixture::program()
{
    return QStringLiteral(RUVELO_BIN_DIR "/ruvelo-import");
}

QProcessEnvironment CliFixture::environment(const QString &password) const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Removed first so that an inherited RUVELO_PASSWORD never reaches a run given a null
    // password; an empty but non-null string still sets the variable.
    environment.remove(QStringLiteral("RUVELO_PASSWORD"));
    if (!password.isNull())
        environment.insert(QStringLiteral("RUVELO_PASSWORD"), password);
    // No GoldMine client runs here: the DDE link must find nobody.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("run")));
    return environment;
}

CliFixture::Outcome CliFixture::run(const QStringList &arguments, const QString &password,
                                    const QStringList &changes)
{
    QProcess process;
    QProcessEnvironment changed = environment(password);
    // Changes apply in order after environment(), so they can override the password or the runtime
    // folder; "XDG_DATA_HOME=/d" splits at its first '=' into XDG_DATA_HOME and /d, while a bare
    // "RUVELO_NO_HISTORY" removes that name.
    for (const QString &change : changes) {
        const qsizetype equals = change.indexOf(QLatin1Char('='));
        if (equals < 0)
            changed.remove(change);
        else
            changed.insert(change.left(equals), change.mid(equals + 1));
    }
    process.setProcessEnvironment(changed);
    // The program never gets a terminal or any typed input on standard input.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program(), arguments);
    Outcome outcome;
    // On a timeout or a failed start, the default Outcome comes back with exitCode -1 and empty
    // output.
    if (!process.waitForFinished(60000))
        return outcome;
    // A crash maps to -2, which keeps it apart from the -1 of a timeout and from the program's own
    // exit codes.
    outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    // The C runtime on Windows ends text lines with CR LF.
    outcome.out = QString::fromLocal8Bit(process.readAllStandardOutput())
                      .replace(QLatin1String("\r\n"), QLatin1String("\n"));
    outcome.err = QString::fromLocal8Bit(process.readAllStandardError())
                      .replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return outcome;
}

QStringList CliFixture::connectionTo(const QString &store) const
{
    // The store folder goes in as --sysdir, and the user is always MASTER, as in newStore().
    return {QStringLiteral("--sysdir"),    store,
            QStringLiteral("--golddir"),   QString::fromStdString(gm7s32::goldMineAlias()),
            QStringLiteral("--commondir"), QString::fromStdString(gm7s32::commonAlias()),
            QStringLiteral("--user"),      QStringLiteral("MASTER")};
}

QString CliFixture::book(const QString &name, const QList<QVariantList> &rows)
{
    const QString path = m_dir.filePath(name);
    // An empty path means writeXlsx failed.
    return writeXlsx(path, rows) ? path : QString();
}

QString CliFixture::bigBook(const QString &name, int rows)
{
    QList<QVariantList> cells{{QStringLiteral("Email"), QStringLiteral("Name")}};
    for (int row = 1; row <= rows; ++row)
        cells.append({QStringLiteral("%1%2@x.com").arg(name).arg(row), QStringLiteral("N")});
    return book(name + QStringLiteral(".xlsx"), cells);
}

QString CliFixture::newStore(const QString &name)
{
    const QString store = m_dir.filePath(name);
    std::string error;
    // Returns the store folder, or an empty string when creation fails; the error text is dropped.
    return gm7s32::createStore(store.toStdString(), "MASTER", "secret", &error) ? store : QString();
}

int CliFixture::storeCount(const QString &store, const char *sql)
{
    sqlite3 *db = nullptr;
    // The contacts live in common.db inside the store folder, and it is opened read-only so that
    // counting never changes what the program wrote.
    const QByteArray file = (store + QStringLiteral("/common.db")).toUtf8();
    if (openStore(file.constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // Closed on failure too, in case openStore left a handle; sqlite3_close on null does
        // nothing.
        sqlite3_close(db);
        return -1;
    }
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    // -1 covers both no row and a failed prepare, because stepping a null statement never yields
    // SQLITE_ROW and finalizing null is harmless.
    const int value = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int(statement, 0) : -1;
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return value;
}
