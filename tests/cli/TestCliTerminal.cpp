/*
 * Runs ruvelo-import as a child process and checks how it behaves at a terminal, under signals,
 * and with a file name that is not valid UTF-8. The signal tests start it through QProcess, signal
 * it in the middle of an import, then compare the exit code, the closing lines and the rows in the
 * store. The terminal tests go through runOnTerminal, which forks onto a pseudo-terminal and polls
 * its master side, handing the output so far to a callback that may type a password or stop the
 * process. While the process is stopped, writableMemory reads its writable mappings from /proc.
 * baseEnvironment removes any inherited RUVELO_PASSWORD so the program has to prompt, unless a
 * test adds one back.
 */
#include "CliFixture.h"

#include "standin/gm7s32/Store.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <csignal>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// ruvelo-import on a terminal and under signals, on POSIX systems: the
// progress line, the password typed without echo and kept out of memory and
// core dumps, the interrupt that lets the row finish, file names that are no
// text.
class TestCliTerminal : public QObject, protected CliFixture
{
    Q_OBJECT

    // Runs ruvelo-import with its standard input, output and error on a
    // pseudo-terminal, as a person at a terminal would; onOutput sees all it
    // has written so far and may type into it or act on the process.
    struct TerminalRun
    {
        // Everything read from the master side, in order, including progress escapes and anything
        // the terminal echoed.
        QByteArray output;
        // Stays -1 when forkpty fails; read it with WIFEXITED and WEXITSTATUS.
        int status = -1; // waitpid's status
    };
    TerminalRun runOnTerminal(const QStringList &arguments, const QStringList &environment,
                              const std::function<void(pid_t, int, const QByteArray &)> &onOutput)
    {
        TerminalRun result;
        // argv[0] is the binary's full path, since execve does no PATH search.
        std::vector<QByteArray> argv{QByteArray(RUVELO_BIN_DIR "/ruvelo-import")};
        for (const QString &argument : arguments)
            argv.push_back(argument.toLocal8Bit());
        std::vector<QByteArray> envp;
        envp.reserve(size_t(environment.size()));
        for (const QString &entry : environment)
            envp.push_back(entry.toLocal8Bit());
        // These pointer arrays point into argv and envp, which must stay alive and unchanged until
        // execve; each ends with the null pointer execve expects.
        std::vector<char *> argPointers;
        argPointers.reserve(argv.size() + 1);
        for (QByteArray &argument : argv)
            argPointers.push_back(argument.data());
        argPointers.push_back(nullptr);
        std::vector<char *> envPointers;
        envPointers.reserve(envp.size() + 1);
        for (QByteArray &entry : envp)
            envPointers.push_back(entry.data());
        envPointers.push_back(nullptr);
        int master = -1;
        // forkpty makes the pseudo-terminal the child's controlling terminal and standard streams,
        // and puts the parent's master descriptor in master.
        const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
        if (pid == 0) {
            // The child runs only execve and _exit, so a failed exec shows up as exit status 127.
            execve(argPointers[0], argPointers.data(), envPointers.data());
            _exit(127);
        }
        // fork failed: the result has empty output and status -1.
        if (pid < 0)
            return result;
        QElapsedTimer timer;
        timer.start();
        // The loop ends after 120 seconds, or when a read on the master fails or returns nothing.
        // poll waits at most 50 ms, so onOutput is also called while the program is silent.
        while (timer.elapsed() < 120000) {
            pollfd ready{master, POLLIN, 0};
            if (poll(&ready, 1, 50) > 0) {
                char buffer[4096];
                const ssize_t got = read(master, buffer, sizeof buffer);
                if (got <= 0)
                    break; // the terminal closed: the program has ended
                result.output.append(buffer, got);
            }
            // onOutput gets the whole output so far on every pass, not only the new bytes, so a
            // callback that must act once needs its own flag.
            if (onOutput)
                onOutput(pid, master, result.output);
        }
        // Reaps the child so its exit status can be checked.
        waitpid(pid, &result.status, 0);
        close(master);
        return result;
    }

    QStringList baseEnvironment() const
    {
        QStringList environment;
        // An inherited RUVELO_PASSWORD is dropped, so a test either appends its own or leaves the
        // program to prompt on the terminal.
        for (const QString &entry : QProcessEnvironment::systemEnvironment().toStringList()) {
            if (!entry.startsWith("RUVELO_PASSWORD="))
                environment.append(entry);
        }
        // The same runtime directory under the fixture's directory that the signal test sets.
        environment.append("XDG_RUNTIME_DIR=" + m_dir.filePath("run"));
        return environment;
    }

    // What another process running as root could read of a live process's
    // writable memory.
    static QByteArray writableMemory(pid_t pid)
    {
        QByteArray memory;
        // maps gives each mapping as a hex start-end range followed by its permissions, and mem is
        // read at those same addresses; the caller stops the process so nothing changes during the
        // read.
        QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
        QFile mem(QStringLiteral("/proc/%1/mem").arg(pid));
        // If either file cannot be opened the result is empty, and the caller's size check rejects
        // it.
        if (!maps.open(QIODevice::ReadOnly) || !mem.open(QIODevice::ReadOnly))
            return memory;
        for (const QByteArray &line : maps.readAll().split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            // Keeps only readable and writable mappings, e.g. a line like '7f00-7f80 rw-p ...'.
            if (fields.size() < 2 || !fields.at(1).startsWith("rw"))
                continue;
            const QList<QByteArray> range = fields.at(0).split('-');
            // A line without a '-' gives end 0, so the end <= start check drops it.
            const quint64 start = range.value(0).toULongLong(nullptr, 16);
            const quint64 end = range.value(1).toULongLong(nullptr, 16);
            // Sanitizer shadow memory is huge and never holds program data.
            if (end <= start || end - start > (quint64(1) << 31))
                continue;
            QByteArray chunk(static_cast<qsizetype>(end - start), '\0');
            // Reads at the region's own address as the file offset. A region that cannot be read
            // gives got <= 0 and is left out; a short read keeps only what came back.
            const ssize_t got = pread(mem.handle(), chunk.data(), static_cast<size_t>(end - start),
                                      static_cast<off_t>(start));
            if (got > 0)
                memory.append(chunk.constData(), got);
        }
        return memory;
    }

private Q_SLOTS:
    // If CliFixture's setup fails, the whole run stops here.
    void initTestCase() { QVERIFY(prepare()); }

    void interruptLetsTheRowFinish_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("status");
        // The expected status is 128 plus the signal number: SIGINT (2) gives 130 and SIGTERM (15)
        // gives 143.
        QTest::newRow("interrupt") << int(SIGINT) << 130;
        QTest::newRow("termination") << int(SIGTERM) << 143;
    }

    void interruptLetsTheRowFinish()
    {
        QFETCH(int, signal);
        QFETCH(int, status);
        const QString store = newStore(QStringLiteral("signal-%1").arg(signal));
        // 3000 rows keep the import running long enough to be interrupted part-way.
        const QString path = bigBook(QStringLiteral("signal%1-").arg(signal), 3000);
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("RUVELO_PASSWORD", "secret");
        environment.insert("XDG_RUNTIME_DIR", m_dir.filePath("run"));
        process.setProcessEnvironment(environment);
        // Standard input comes from the null device, so the password can only come from
        // RUVELO_PASSWORD.
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(
            QStringLiteral(RUVELO_BIN_DIR "/ruvelo-import"),
            QStringList{"--workbook", path, "--email-column", "Email", "--map", "Name=CONTACT"} +
                connectionTo(store));
        QByteArray out;
        // Waits for at least 20 log lines, so rows are being imported when the signal arrives; 30
        // seconds without output ends the wait early.
        while (out.count('\n') < 20 && process.waitForReadyRead(30000))
            out += process.readAllStandardOutput();
        QVERIFY(process.state() == QProcess::Running);
        ::kill(static_cast<pid_t>(process.processId()), signal);
        QVERIFY(process.waitForFinished(60000));
        out += process.readAllStandardOutput();
        // A normal exit with this code shows the program caught the signal and ended on its own.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), status);
        const QStringList lines = QString::fromLocal8Bit(out).split('\n', Qt::SkipEmptyParts);
        // At least 20 row lines plus the four closing lines.
        QVERIFY(lines.size() >= 24);
        const QRegularExpression stopped(
            QStringLiteral("^Stopped by the user after row (\\d+) of 3000\\.$"));
        // Counted from the end, the closing lines are the stopped notice, the processed count, the
        // stopped message and the totals; the created count uses the locale's digit grouping.
        const QRegularExpressionMatch match = stopped.match(lines.at(lines.size() - 4));
        QVERIFY2(match.hasMatch(), qPrintable(lines.at(lines.size() - 4)));
        const int rows = match.captured(1).toInt();
        QCOMPARE(lines.at(lines.size() - 3), QStringLiteral(" %1 records processed!").arg(rows));
        QCOMPARE(lines.at(lines.size() - 2), QStringLiteral("The import was stopped."));
        QCOMPARE(lines.last(),
                 QStringLiteral("Created %1, updated 0, matched 0 unchanged, failed 0.")
                     .arg(QLocale().toString(rows)));
        // The log and the store agree: every row begun was finished, no more.
        QCOMPARE(lines.size() - 4, rows);
        QCOMPARE(storeCount(store, "SELECT COUNT(*) FROM CONTACT1"), rows);
    }

    void secondInterruptEndsAtOnce()
    {
        const QString store = newStore(QStringLiteral("twice-signal"));
        const QString path = bigBook(QStringLiteral("again"), 3000);
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("RUVELO_PASSWORD", "secret");
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(RUVELO_BIN_DIR "/ruvelo-import"),
                      QStringList{"--workbook", path, "--email-column", "Email"} +
                          connectionTo(store));
        QByteArray out;
        // Only five lines are awaited here before the two signals are sent back to back.
        while (out.count('\n') < 5 && process.waitForReadyRead(30000))
            out += process.readAllStandardOutput();
        const auto pid = static_cast<pid_t>(process.processId());
        // Two of one kind could merge into one pending signal: an interrupt,
        // then a termination.
        ::kill(pid, SIGINT);
        ::kill(pid, SIGTERM);
        QVERIFY(process.waitForFinished(60000));
        // CrashExit means the second signal ended the process outright, so no closing count was
        // printed.
        QCOMPARE(process.exitStatus(), QProcess::CrashExit);
        QVERIFY(!process.readAllStandardOutput().contains("records processed"));
        // After the abrupt end the store must still pass SQLite's integrity check, which yields
        // exactly one 'ok' row.
        QCOMPARE(storeCount(store, "SELECT COUNT(*) FROM pragma_integrity_check WHERE "
                                   "integrity_check = 'ok'"),
                 1);
    }

    void progressOnATerminalOnly()
    {
        const QString store = newStore(QStringLiteral("progress"));
        const QString path = bigBook(QStringLiteral("progress"), 1500);
        // The password comes from the environment, so no prompt needs answering and the callback
        // can be empty.
        QStringList environment = baseEnvironment();
        environment.append("RUVELO_PASSWORD=secret");
        const TerminalRun terminal =
            runOnTerminal(QStringList{"--workbook", path, "--email-column", "Email", "--no-match"} +
                              connectionTo(store),
                          environment, {});
        QVERIFY(WIFEXITED(terminal.status));
        QCOMPARE(WEXITSTATUS(terminal.status), 0);
        const QString shown = QString::fromLocal8Bit(terminal.output);
        // On a terminal each progress update starts with a carriage return and the erase-line
        // escape, so each one overwrites the last; at least one such update must appear.
        QVERIFY2(shown.contains(QRegularExpression(
                     QStringLiteral("\r\033\\[Krow [0-9]+ of 1500, [0-9]+ rows/s, "))),
                 qPrintable(shown.left(400)));
        // Piped: the log only, no progress line anywhere.
        const Outcome piped = run(
            QStringList{"--workbook", path, "--email-column", "Email", "--no-match", "--quiet"} +
            connectionTo(store));
        QCOMPARE(piped.exitCode, 0);
        QVERIFY(!piped.err.contains("rows/s"));
        QVERIFY(!piped.err.contains('\r'));
        // --quiet: the closing count and nothing of the rows.
        QCOMPARE(piped.out,
                 QStringLiteral(" 1500 records processed!\nCreated %1, updated 0, matched 0 "
                                "unchanged, failed 0.\n")
                     .arg(QLocale().toString(1500)));
    }

    void typedPasswordLeavesNoTraceInMemory()
    {
        // A distinctive sentinel that can be searched for in the raw memory bytes.
        const QByteArray password = QByteArrayLiteral("Typed-5b7e-Sentinel");
        const QString store = m_dir.filePath(QStringLiteral("typed-store"));
        std::string error;
        // The store is created with this password, so the import succeeds only if the typed
        // password reached the program.
        QVERIFY(gm7s32::createStore(store.toStdString(), "MASTER", password.toStdString(), &error));
        const QString path = bigBook(QStringLiteral("typed"), 3000);
        bool typed = false;
        bool looked = false;
        QByteArray memory;
        QByteArray limits;
        const TerminalRun terminal = runOnTerminal(
            QStringList{"--workbook", path, "--email-column", "Email"} + connectionTo(store),
            baseEnvironment(), [&](pid_t pid, int master, const QByteArray &output) {
                // Types only once, after the prompt appears, and ends with a carriage return,
                // which is what Enter sends on a terminal.
                if (!typed && output.contains("GoldMine Password for MASTER: ")) {
                    typed = true;
                    QVERIFY(write(master, password.constData(),
                                  static_cast<size_t>(password.size())) == password.size());
                    QVERIFY(write(master, "\r", 1) == 1);
                }
                // Once rows are being imported the password has been used.
                if (typed && !looked && output.count("Imported.") >= 20) {
                    looked = true;
                    ::kill(pid, SIGSTOP);
                    memory = writableMemory(pid);
                    QFile file(QStringLiteral("/proc/%1/limits").arg(pid));
                    if (file.open(QIODevice::ReadOnly))
                        limits = file.readAll();
                    ::kill(pid, SIGCONT);
                }
            });
        QVERIFY(typed);
        QVERIFY(looked);
        QVERIFY(WIFEXITED(terminal.status));
        QCOMPARE(WEXITSTATUS(terminal.status), 0);
        // Stops the test from passing vacuously when /proc/pid/mem could not be read.
        QVERIFY2(memory.size() > 1000000, "the process's memory could not be read");
        // The sentinel is searched for as raw bytes, as UTF-8, and as UTF-16 code units in host
        // byte order, two bytes per character.
        QVERIFY(!memory.contains(password));
        QVERIFY(!memory.contains(QString::fromLatin1(password).toUtf8()));
        const QByteArray wide(reinterpret_cast<const char *>(QString::fromLatin1(password).utf16()),
                              password.size() * 2);
        QVERIFY(!memory.contains(wide));
        QVERIFY(!terminal.output.contains(password)); // not echoed
        // No core dump could carry it either.
        QVERIFY2(QRegularExpression(QStringLiteral("Max core file size\\s+0\\s+0"))
                     .match(QString::fromLatin1(limits))
                     .hasMatch(),
                 limits.constData());
    }

    void undecodableFileNameIsShownByItsBytes()
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Under a UTF-8 locale the lone byte cannot be decoded.
        environment.insert("LC_ALL", "C.UTF-8");
        process.setProcessEnvironment(environment);
        // QProcess would encode the name; a shell passes the bytes as they are.
        process.start("/bin/sh", {"-c",
                                  "exec \"$0\" --workbook \"$(printf 'caf\\351.xlsx')\" "
                                  "--columns",
                                  QStringLiteral(RUVELO_BIN_DIR "/ruvelo-import")});
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 2);
        const QString err = QString::fromLocal8Bit(process.readAllStandardError());
        // The message must show the byte escaped as \xe9, the program must exit with 2, and the
        // error must not say that the file does not exist.
        QVERIFY2(err.contains("caf\\xe9.xlsx"), qPrintable(err));
        QVERIFY(!err.contains("does not exist"));
    }
};

QTEST_GUILESS_MAIN(TestCliTerminal)
#include "TestCliTerminal.moc"
