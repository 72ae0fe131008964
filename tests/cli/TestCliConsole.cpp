#include "CliFixture.h"

#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <windows.h>

// ruvelo-import in a console on Windows: Ctrl+C lets the row under way finish
// and stops there, a second one ends the program at once, and the progress
// line shows on the console only. (Wine delivers Ctrl+C to a console's
// processes, not Ctrl+Break to one process: the termination requests that
// exit 143 are not sent here.)
class TestCliConsole : public QObject, protected CliFixture
{
    Q_OBJECT

    // The test shares its console with the program and outlives the Ctrl+C
    // it sends there.
    static BOOL WINAPI keepRunning(DWORD) { return TRUE; }

    // The program on this process's console (QProcess would give it a hidden
    // one of its own), standard output piped.
    void startOnConsole(QProcess &process, const QStringList &arguments)
    {
        process.setProcessEnvironment(environment());
        process.setStandardInputFile(QProcess::nullDevice());
        process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments *arguments) {
            arguments->flags &= ~static_cast<DWORD>(CREATE_NO_WINDOW | CREATE_NEW_CONSOLE);
        });
        process.start(program(), arguments);
    }

    static QByteArray readLines(QProcess &process, int lines)
    {
        QByteArray out;
        while (out.count('\n') < lines && process.waitForReadyRead(30000))
            out += process.readAllStandardOutput();
        return out;
    }

    static void interrupt() { GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0); }

    // What the console shows now, line after line.
    static QString screen()
    {
        const HANDLE console =
            CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        CONSOLE_SCREEN_BUFFER_INFO info{};
        QString text;
        if (GetConsoleScreenBufferInfo(console, &info)) {
            std::wstring characters(size_t(info.dwSize.X) * size_t(info.dwSize.Y), L' ');
            DWORD read = 0;
            ReadConsoleOutputCharacterW(console, characters.data(),
                                        static_cast<DWORD>(characters.size()), COORD{0, 0}, &read);
            text = QString::fromWCharArray(characters.data(), read);
        }
        CloseHandle(console);
        return text;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(prepare());
        FreeConsole();
        QVERIFY(AllocConsole());
        QVERIFY(SetConsoleCtrlHandler(keepRunning, TRUE));
    }

    void interruptLetsTheRowFinish()
    {
        const QString store = newStore(QStringLiteral("interrupted"));
        const QString path = bigBook(QStringLiteral("interrupted"), 3000);
        QProcess process;
        startOnConsole(process, QStringList{"--workbook", path, "--email-column", "Email", "--map",
                                            "Name=CONTACT"} +
                                    connectionTo(store));
        QByteArray out = readLines(process, 20);
        QVERIFY(process.state() == QProcess::Running);
        interrupt();
        QVERIFY(process.waitForFinished(60000));
        out += process.readAllStandardOutput();
        QCOMPARE(process.exitCode(), 130);
        const QStringList lines =
            QString::fromLocal8Bit(out).remove('\r').split('\n', Qt::SkipEmptyParts);
        QVERIFY(lines.size() >= 24);
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("^Stopped by the user after row (\\d+) of 3000\\.$"))
                .match(lines.at(lines.size() - 4));
        QVERIFY2(match.hasMatch(), qPrintable(lines.at(lines.size() - 4)));
        const int rows = match.captured(1).toInt();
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
        const QString store = newStore(QStringLiteral("twice"));
        const QString path = bigBook(QStringLiteral("twice"), 3000);
        QProcess process;
        startOnConsole(process, QStringList{"--workbook", path, "--email-column", "Email"} +
                                    connectionTo(store));
        readLines(process, 5);
        interrupt();
        interrupt();
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 130);
        QVERIFY(!process.readAllStandardOutput().contains("records processed"));
        // Once its bridge has seen the program go, the store is whole.
        QTRY_COMPARE_WITH_TIMEOUT(storeCount(store, "SELECT COUNT(*) FROM pragma_integrity_check "
                                                    "WHERE integrity_check = 'ok'"),
                                  1, 20000);
    }

    void progressOnTheConsoleOnly()
    {
        const QString store = newStore(QStringLiteral("progress"));
        const QString path = bigBook(QStringLiteral("progress"), 1500);
        const QStringList arguments =
            QStringList{"--workbook", path, "--email-column", "Email", "--no-match", "--quiet"} +
            connectionTo(store);
        // Its standard error on the console: the test's own, for the moment
        // the program starts with it.
        SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
        const HANDLE console =
            CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, 0, nullptr);
        QVERIFY(console != INVALID_HANDLE_VALUE);
        const HANDLE savedError = GetStdHandle(STD_ERROR_HANDLE);
        SetStdHandle(STD_ERROR_HANDLE, console);
        QProcess onConsole;
        onConsole.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        startOnConsole(onConsole, arguments);
        SetStdHandle(STD_ERROR_HANDLE, savedError);
        CloseHandle(console);
        QVERIFY(onConsole.waitForFinished(60000));
        QCOMPARE(onConsole.exitCode(), 0);
        QVERIFY2(screen().contains(QRegularExpression(QStringLiteral("row [0-9]+ of 1500, "))),
                 qPrintable(screen().simplified().left(400)));
        // Piped: no progress line anywhere.
        const QString other = newStore(QStringLiteral("piped"));
        const Outcome piped = run(
            QStringList{"--workbook", path, "--email-column", "Email", "--no-match", "--quiet"} +
            connectionTo(other));
        QCOMPARE(piped.exitCode, 0);
        QVERIFY(!piped.err.contains("rows/s"));
        QCOMPARE(piped.out,
                 QStringLiteral(" 1500 records processed!\nCreated %1, updated 0, matched 0 "
                                "unchanged, failed 0.\n")
                     .arg(QLocale().toString(1500)));
    }
};

QTEST_GUILESS_MAIN(TestCliConsole)
#include "TestCliConsole.moc"
