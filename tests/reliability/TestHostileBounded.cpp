#include "HostileFiles.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Each hostile file, read in a child process that may not pass 256 MB, must
// fail with a clear description (or read, where none is given) within a second.
class TestHostileBounded : public QObject
{
    Q_OBJECT

    struct Child
    {
        bool exited = false;
        int exitCode = -1;
        qint64 milliseconds = 0;
        long peakKilobytes = 0;
        QString description;
    };

    static constexpr long LimitMegabytes = 256;

    // What a pipe's writer puts in it until it closes.
    static QByteArray drain(int fd)
    {
        QByteArray data;
        char buffer[4096];
        ssize_t got = 0;
        while ((got = read(fd, buffer, sizeof buffer)) > 0)
            data.append(buffer, got);
        close(fd);
        return data;
    }

    Child readInChild(const QString &path)
    {
        Child child;
        int errorPipe[2];
        int outputPipe[2];
        if (pipe(errorPipe) != 0 || pipe(outputPipe) != 0)
            return child;
        const QByteArray program = QByteArrayLiteral(RUVELO_BIN_DIR "/hostile-read");
        const QByteArray file = QFile::encodeName(path);
        QElapsedTimer timer;
        timer.start();
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(errorPipe[1], STDERR_FILENO);
            dup2(outputPipe[1], STDOUT_FILENO);
            close(errorPipe[0]);
            close(outputPipe[0]);
#ifdef RUVELO_SANITIZED
            // The sanitizer reserves address space, so its own limit stands in.
            setenv("ASAN_OPTIONS", "hard_rss_limit_mb=256:detect_leaks=1", 1);
#else
            rlimit limit{LimitMegabytes << 20, LimitMegabytes << 20};
            setrlimit(RLIMIT_AS, &limit);
#endif
            execl(program.constData(), program.constData(), file.constData(), nullptr);
            _exit(127);
        }
        close(errorPipe[1]);
        close(outputPipe[1]);
        const QByteArray description = drain(errorPipe[0]);
        const QByteArray peak = drain(outputPipe[0]);
        int status = 0;
        if (waitpid(pid, &status, 0) != pid)
            return child;
        child.milliseconds = timer.elapsed();
        child.exited = WIFEXITED(status);
        child.exitCode = child.exited ? WEXITSTATUS(status) : -WTERMSIG(status);
        // The child's own count: a forked child's rusage also counts the
        // parent's pages it started with.
        child.peakKilobytes = peak.trimmed().toLong();
        child.description = QString::fromLocal8Bit(description).trimmed();
        return child;
    }

private Q_SLOTS:
    void hostileFile_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("description");
        for (const auto &hostile : builders::hostileXlsxFiles())
            QTest::newRow(hostile.name) << hostile.data << "xlsx" << hostile.description;
        for (const auto &hostile : builders::hostileXlsFiles())
            QTest::newRow(hostile.name) << hostile.data << "xls" << hostile.description;
        for (const auto &hostile : builders::hostileCsvFiles())
            QTest::newRow(hostile.name) << hostile.data << "csv" << hostile.description;
        // A real bomb: 200 MB of blanks that deflate to a few hundred kilobytes.
        QTest::newRow("zip bomb by content")
            << builders::xlsxWithSheetPart(
                   builders::sheetXml("<sheetData>" + QByteArray(200 << 20, ' ') + "</sheetData>"))
            << "xlsx"
            << "cannot be read safely";
    }
    void hostileFile()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, suffix);
        QFETCH(QString, description);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("hostile.") + suffix);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(data);
        file.close();

        const Child child = readInChild(path);
        QVERIFY2(child.exited,
                 qPrintable(QStringLiteral("ended by signal %1").arg(-child.exitCode)));
        // No description: the damage leaves the workbook readable.
        QCOMPARE(child.exitCode, description.isEmpty() ? 0 : 2);
        if (!description.isEmpty()) {
            QVERIFY2(child.description.contains(description), qPrintable(child.description));
            QVERIFY(child.description.contains(path));
        }
        QVERIFY(child.peakKilobytes > 0);
        QVERIFY2(child.peakKilobytes < LimitMegabytes * 1024,
                 qPrintable(QStringLiteral("%1 KB").arg(child.peakKilobytes)));
        QVERIFY2(child.milliseconds < 1000,
                 qPrintable(QStringLiteral("%1 ms").arg(child.milliseconds)));
    }

    // An .xls file is read piece by piece: one of 64 MB takes little more
    // memory than one of a few kilobytes.
    void xlsReadAsAStream()
    {
        QTemporaryDir dir;
        long peaks[2] = {};
        const qsizetype sizes[2] = {0, qsizetype{64} << 20};
        for (int i = 0; i < 2; ++i) {
            const QString path = dir.filePath(QStringLiteral("book%1.xls").arg(i));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(builders::compoundDocument(
                {{"Workbook", builders::paddedWorkbook(sizes[i], builders::cellRecords(100))}}));
            file.close();
            const Child child = readInChild(path);
            QCOMPARE(child.exitCode, 0);
            QVERIFY(child.peakKilobytes > 0);
            peaks[i] = child.peakKilobytes;
        }
        QVERIFY2(peaks[1] - peaks[0] < 16L * 1024,
                 qPrintable(QStringLiteral("%1 KB against %2 KB").arg(peaks[1]).arg(peaks[0])));
    }
};

QTEST_GUILESS_MAIN(TestHostileBounded)
#include "TestHostileBounded.moc"
