// gmclient as a user meets it on the command line: creating stores, listing
// them, and what it says about stores that are damaged or in the way.

#include "goldmine/DdeLink.h"
#include "goldmine/DdeProtocol.h"
#include "goldmine/gm7s32.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <functional>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

// The folder of the built programs, taken from the RUVELO_BIN_DIR macro.
const QString kBinDir = QStringLiteral(RUVELO_BIN_DIR);
// The password piped to every init here and checked again later through loadStore.
const QByteArray kPassword = "Tr0ub4dor & 3";

// exitCode stays -1 when gmclient never started, crashed or was killed at the time limit, so those
// cases never look like a real exit code.
struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

// Writes input and then closes stdin, so a password prompt reads to end of input. Waits up to 120
// s and kills gmclient past that. inChild, when given, runs in the child before gmclient starts,
// which lets a test change its umask or limits.
Run runGmclient(const QStringList &arguments, const QByteArray &input,
                const std::function<void()> &inChild = {})
{
    QProcess process;
    if (inChild)
        process.setChildProcessModifier(inChild);
    process.start(kBinDir + QStringLiteral("/gmclient"), arguments);
    Run run;
    if (!process.waitForStarted())
        return run;
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(120000))
        process.kill();
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // Both streams are read only after the process has ended, so no output is cut short; they are
    // decoded with the local 8-bit codec.
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

// Gives the permission bits of path, including setuid, setgid and sticky, or 0 when the path is
// missing. lstat reports a symlink's own mode rather than its target's.
mode_t modeOf(const QString &path)
{
    struct stat info;
    if (lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

// A connection to path that does not wait for the server to accept it;
// -1 when the server's queue is full or nobody listens.
int connectWithoutWaiting(const QString &path)
{
    // Non-blocking, so connect returns at once: on a Unix stream socket it succeeds as soon as the
    // kernel queues the connection for the listener, whether or not the server ever calls accept.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    std::memcpy(address.sun_path, native.constData(), static_cast<size_t>(native.size()));
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The process's resident memory in kB, from /proc.
qint64 residentKb(qint64 pid)
{
    // Reads a line such as VmRSS: 5120 kB. The text after the six-character label is trimmed and
    // its first word, 5120, is the value. Answers -1 when the file or the line is absent.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// The sockets the process holds open.
int socketsOf(qint64 pid)
{
    // Each entry under /proc/pid/fd is a link, and a socket's link target reads socket:[inode].
    // QDir::System lets links whose targets are not real files be listed.
    int sockets = 0;
    const QString directory = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString &entry : QDir(directory).entryList(QDir::Files | QDir::System)) {
        if (QFile::symLinkTarget(directory + QLatin1Char('/') + entry)
                .contains(QStringLiteral("socket:")))
            ++sockets;
    }
    return sockets;
}

// True when the server hung up on fd within timeoutMs. Answers waiting to be
// read are left alone: reading them would let the server go on.
bool hungUp(int fd, int timeoutMs)
{
    // Only POLLRDHUP is asked for, so pending answers (POLLIN) do not end the wait, while POLLHUP
    // is reported unasked. poll answers 1 only when this single descriptor has an event.
    pollfd waitFor{fd, POLLRDHUP, 0};
    return poll(&waitFor, 1, timeoutMs) == 1 && (waitFor.revents & (POLLRDHUP | POLLHUP)) != 0;
}

// Asks the running server for &sysdir the way Ruvelo does.
bool linkAnswers(const QString &expected)
{
    // A fresh link for each call, so each check connects anew, as a separate client would.
    goldmine::DdeLink link;
    if (const goldmine::Result<void> linked = link.DDEInitiate(); !linked) {
        qWarning("no link: %s", qPrintable(linked.error().message));
        return false;
    }
    goldmine::Result<QString> answer = link.DDERequest(QStringLiteral("&sysdir"));
    if (!answer.ok())
        qWarning("no answer: %s", qPrintable(answer.error().message));
    // True only when an answer arrived and equals expected; the warnings above say which step
    // failed.
    return answer.ok() && *answer == expected;
}

// The tests below expect 0 from this call for the right user and password, and -4 for a wrong
// password.
int32_t loadStore(const QString &directory, const QByteArray &user, const QByteArray &password)
{
    return GMW_LoadBDE(QFile::encodeName(directory).constData(),
                       "GoldMine:", "Common:", user.constData(), password.constData());
}

} // namespace

class TestGmclient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void initMakesPrivateStore_data();
    void initMakesPrivateStore();
    void initRefusesEmptyPassword_data();
    void initRefusesEmptyPassword();
    void demoStoreWithoutPasswordGetsDemoPassword();
    void initNeverOverwritesStore();
    void damagedStoreNamed_data();
    void damagedStoreNamed();
    void configurationWithByteOrderMark();
    void serveWithFewDescriptors();
    void serveCapsConnections();
    void servePipeliningClient();

private:
    QString storeDir() const { return m_dir->path() + QStringLiteral("/store"); }
    bool makeStore(const QStringList &options = {});
    // Starts gmclient serve on the store; inChild runs in the child first.
    bool startServer(const std::function<void()> &inChild = {});
    // Where gmclient serve listens, under the runtime folder that startServer names in
    // XDG_RUNTIME_DIR.
    QString socketPath() const
    {
        return m_dir->path() + QStringLiteral("/runtime/ruvelo-dde/GoldMine.Data");
    }

    // The server of the current test, if it started one; stopped in cleanup.
    std::unique_ptr<QProcess> m_server;

    // A fresh folder for each test, made in init and removed in cleanup only after the server has
    // stopped.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestGmclient::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestGmclient::cleanup()
{
    // The server goes first: terminate, then kill if it has not ended within 10 s, before its
    // folder is removed.
    if (m_server) {
        m_server->terminate();
        if (!m_server->waitForFinished(10000))
            m_server->kill();
        m_server.reset();
    }
    // Made before the folder is removed, because the load calls in the tests point the library at
    // stores inside it.
    GMW_LoadBDE("", "", "", "", "");
    m_dir.reset();
}

bool TestGmclient::makeStore(const QStringList &options)
{
    // Every store made here gets user ANN and kPassword plus a newline as the typed password;
    // options such as --demo are appended.
    const Run run = runGmclient(QStringList{QStringLiteral("init"), storeDir(),
                                            QStringLiteral("--user"), QStringLiteral("ANN")} +
                                    options,
                                kPassword + '\n');
    if (run.exitCode != 0)
        qWarning("gmclient init: %s", qPrintable(run.err));
    return run.exitCode == 0;
}

bool TestGmclient::startServer(const std::function<void()> &inChild)
{
    // The runtime folder gets mode 0700, owner only, before serve is pointed at it. Because
    // qputenv sets XDG_RUNTIME_DIR in this process, every later child of the test inherits it.
    const QString runtime = m_dir->path() + QStringLiteral("/runtime");
    if (!QDir().mkpath(runtime) ||
        !QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ExeOwner))
        return false;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    m_server = std::make_unique<QProcess>();
    if (inChild)
        m_server->setChildProcessModifier(inChild);
    m_server->start(kBinDir + QStringLiteral("/gmclient"), {QStringLiteral("serve"), storeDir()});
    if (!m_server->waitForStarted())
        return false;
    // Waits up to 20 s per read for gmclient's first output line, which must announce that it is
    // serving; on a timeout its stderr is printed.
    while (!m_server->canReadLine()) {
        if (!m_server->waitForReadyRead(20000)) {
            qWarning("gmclient serve: %s", m_server->readAllStandardError().constData());
            return false;
        }
    }
    // Only the start of the line is checked; the socket path after "on" is not compared.
    return m_server->readLine().startsWith("gmclient: serving GoldMine|Data on ");
}

void TestGmclient::initMakesPrivateStore_data()
{
    QTest::addColumn<int>("mask");
    QTest::newRow("usual mask") << 022;
    // With a mask of 0, nothing is removed from the modes gmclient asks for, so the checks below
    // show that gmclient itself asks for owner-only modes.
    QTest::newRow("no mask at all") << 0;
}

void TestGmclient::initMakesPrivateStore()
{
    QFETCH(int, mask);
    const Run run = runGmclient({QStringLiteral("init"), storeDir(), QStringLiteral("--demo")},
                                kPassword + '\n', [mask] { umask(static_cast<mode_t>(mask)); });
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QCOMPARE(modeOf(storeDir()), mode_t(0700));
    // QDir::Hidden is included so that any dot file would show up and break the exact list.
    const QStringList files = QDir(storeDir()).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(files, (QStringList{"common.db", "gm7s32.ini", "goldmine.db"}));
    for (const QString &file : files)
        QCOMPARE(modeOf(storeDir() + QLatin1Char('/') + file), mode_t(0600));
}

void TestGmclient::initRefusesEmptyPassword_data()
{
    QTest::addColumn<QByteArray>("input");
    // No input ends the prompt at once; the two other rows are empty once the LF or the CR LF is
    // dropped.
    QTest::newRow("no input at all") << QByteArray();
    QTest::newRow("an empty line") << QByteArray("\n");
    QTest::newRow("an empty Windows line") << QByteArray("\r\n");
}

void TestGmclient::initRefusesEmptyPassword()
{
    QFETCH(QByteArray, input);
    const Run run = runGmclient({QStringLiteral("init"), storeDir()}, input);
    // Exit code 2 for the refused password, unlike the 1 given below for a store that is in the
    // way or damaged.
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.startsWith(QStringLiteral("gmclient: ")), qPrintable(run.err));
    QVERIFY2(run.err.contains(QStringLiteral("password is empty")), qPrintable(run.err));
    QVERIFY(run.out.isEmpty());
    // A refused init must leave no store file behind.
    QVERIFY(!QFile::exists(storeDir() + QStringLiteral("/gm7s32.ini")));
    QVERIFY(!QFile::exists(storeDir() + QStringLiteral("/goldmine.db")));
}

void TestGmclient::demoStoreWithoutPasswordGetsDemoPassword()
{
    const Run run = runGmclient({QStringLiteral("init"), storeDir(), QStringLiteral("--demo"),
                                 QStringLiteral("--user"), QStringLiteral("MASTER")},
                                QByteArray());
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The last of the five non-empty lines carries the generated password after the 15-character
    // label "demo password: ".
    QCOMPARE(lines.size(), 5);
    QVERIFY2(lines.last().startsWith(QStringLiteral("demo password: ")), qPrintable(run.out));
    const QByteArray password = lines.last().mid(15).toUtf8();
    QVERIFY(!password.isEmpty());
    // An empty password must not open a store that was given a generated one.
    QCOMPARE(loadStore(storeDir(), "MASTER", ""), -4);
    QCOMPARE(loadStore(storeDir(), "MASTER", password), 0);

    // A typed password is kept, and not printed.
    QTemporaryDir other;
    const Run typed =
        runGmclient({QStringLiteral("init"), other.path() + QStringLiteral("/s"),
                     QStringLiteral("--demo"), QStringLiteral("--user"), QStringLiteral("MASTER")},
                    kPassword + '\n');
    QCOMPARE(typed.exitCode, 0);
    QVERIFY(!typed.out.contains(QStringLiteral("password")));
    QCOMPARE(loadStore(other.path() + QStringLiteral("/s"), "MASTER", kPassword), 0);
}

void TestGmclient::initNeverOverwritesStore()
{
    QVERIFY(makeStore({QStringLiteral("--demo")}));
    // The contacts listing before the second init, compared with the one after it to show that no
    // row changed.
    const Run before = runGmclient({QStringLiteral("contacts"), storeDir()}, QByteArray());
    QCOMPARE(before.exitCode, 0);

    const Run again = runGmclient({QStringLiteral("init"), storeDir(), QStringLiteral("--demo"),
                                   QStringLiteral("--user"), QStringLiteral("BOB")},
                                  "another password\n");
    QCOMPARE(again.exitCode, 1);
    QVERIFY2(again.err.contains(storeDir()), qPrintable(again.err));
    QVERIFY2(again.err.contains(QStringLiteral("already holds a store")), qPrintable(again.err));
    QVERIFY(again.out.isEmpty());

    const Run after = runGmclient({QStringLiteral("contacts"), storeDir()}, QByteArray());
    QCOMPARE(after.out, before.out);
    QCOMPARE(loadStore(storeDir(), "ANN", kPassword), 0);
    // BOB was never added: the first user and password still load, and the second init's pair does
    // not.
    QCOMPARE(loadStore(storeDir(), "BOB", "another password"), -4);
}

void TestGmclient::damagedStoreNamed_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("damage");
    // reported is the text the error must contain after the path; for the removed file it only
    // needs the word missing.
    QTest::addColumn<QString>("reported");
    QTest::newRow("contacts, contact database cut short") << "contacts"
                                                          << "common.db"
                                                          << "truncate"
                                                          << "database disk image is malformed";
    QTest::newRow("groups, text as contact database") << "groups"
                                                      << "common.db"
                                                      << "text"
                                                      << "file is not a database";
    QTest::newRow("serve, GoldMine database cut short") << "serve"
                                                        << "goldmine.db"
                                                        << "truncate"
                                                        << "database disk image is malformed";
    QTest::newRow("serve, GoldMine database missing") << "serve"
                                                      << "goldmine.db"
                                                      << "remove"
                                                      << "missing";
}

void TestGmclient::damagedStoreNamed()
{
    QFETCH(QString, command);
    QFETCH(QString, file);
    QFETCH(QString, damage);
    QFETCH(QString, reported);
    QVERIFY(makeStore({QStringLiteral("--demo")}));
    const QString path = storeDir() + QLatin1Char('/') + file;
    if (damage == QStringLiteral("truncate")) {
        // The file is cut to half its size.
        QVERIFY(QFile::resize(path, QFileInfo(path).size() / 2));
    } else if (damage == QStringLiteral("text")) {
        QFile text(path);
        QVERIFY(text.open(QIODevice::WriteOnly | QIODevice::Truncate));
        text.write("Minutes of the meeting, not a database.\n");
    } else {
        QVERIFY(QFile::remove(path));
    }
    // The same runtime setup as startServer, but without starting a server, because the serve rows
    // run through runGmclient and must fail rather than announce they are serving.
    const QString runtime = m_dir->path() + QStringLiteral("/runtime");
    QVERIFY(QDir().mkpath(runtime));
    QFile::setPermissions(runtime,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    const Run run = runGmclient({command, storeDir()}, QByteArray());
    QCOMPARE(run.exitCode, 1);
    // The message must begin with the damaged file's own path, not just the store folder.
    QVERIFY2(run.err.startsWith(QStringLiteral("gmclient: ") + path), qPrintable(run.err));
    QVERIFY2(run.err.contains(reported), qPrintable(run.err));
}

void TestGmclient::configurationWithByteOrderMark()
{
    QVERIFY(makeStore({QStringLiteral("--demo")}));
    const Run before = runGmclient({QStringLiteral("contacts"), storeDir()}, QByteArray());
    QFile config(storeDir() + QStringLiteral("/gm7s32.ini"));
    QVERIFY(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The configuration is rewritten with a UTF-8 byte order mark and CR LF line ends, naming the
    // same two database files; gmclient must still read it and list the same contacts.
    config.write("\xEF\xBB\xBF[Aliases]\r\nGoldMine:=goldmine.db\r\nCommon:=common.db\r\n");
    config.close();
    const Run after = runGmclient({QStringLiteral("contacts"), storeDir()}, QByteArray());
    QCOMPARE(after.exitCode, 0);
    QCOMPARE(after.out, before.out);
    // The demo store lists 300 lines.
    QCOMPARE(after.out.count(QLatin1Char('\n')), 300);
    QCOMPARE(loadStore(storeDir(), "ANN", kPassword), 0);
}

void TestGmclient::serveWithFewDescriptors()
{
    QVERIFY(makeStore());
    QVERIFY(startServer([] {
        // This runs in the child only, before gmclient starts: a soft and hard limit of 32 open
        // descriptors.
        const rlimit few{32, 32};
        setrlimit(RLIMIT_NOFILE, &few);
    }));
    // Far more clients than the server has descriptors for, all silent.
    std::vector<int> flood;
    QElapsedTimer timer;
    timer.start();
    // Connects for up to 3 s, until 120 are open, pausing 5 ms whenever the listen queue is full.
    while (flood.size() < 120 && timer.elapsed() < 3000) {
        const int fd = connectWithoutWaiting(socketPath());
        if (fd >= 0)
            flood.push_back(fd);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // More than 40 connections must have got through, well above the 32 descriptors the server may
    // hold.
    QVERIFY2(flood.size() > 40, qPrintable(QString::number(flood.size())));
    // Gives the server time to reach its limit before the checks.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    // Still listening, and a new client is served before the silent ones'
    // time-out would have made room.
    QVERIFY(QFile::exists(socketPath()));
    QCOMPARE(m_server->state(), QProcess::Running);
    QElapsedTimer served;
    served.start();
    QVERIFY(linkAnswers(storeDir()));
    // The bound is counted from the start of the flood: kTimeoutMs less 500 ms.
    QVERIFY2(timer.elapsed() < goldmine::dde::kTimeoutMs - 500,
             qPrintable(QString::number(timer.elapsed())));
    // The one that waited longest made room.
    QVERIFY(hungUp(flood.front(), 1000));
    for (const int fd : flood)
        ::close(fd);
    // With every flood socket closed, the server must still answer.
    QVERIFY(linkAnswers(storeDir()));
}

void TestGmclient::serveCapsConnections()
{
    QVERIFY(makeStore());
    QVERIFY(startServer());
    const qint64 pid = m_server->processId();
    // Sockets held before the flood, such as the listening one, are subtracted so that held counts
    // only the client connections kept.
    const int before = socketsOf(pid);
    std::vector<int> flood;
    QElapsedTimer timer;
    timer.start();
    while (flood.size() < 200 && timer.elapsed() < 3000) {
        const int fd = connectWithoutWaiting(socketPath());
        if (fd >= 0)
            flood.push_back(fd);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    QVERIFY2(flood.size() > 100, qPrintable(QString::number(flood.size())));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int held = socketsOf(pid) - before;
    // At most 64 client sockets may be kept, even though more than 100 connections got in.
    QVERIFY2(held <= 64, qPrintable(QString::number(held)));
    QVERIFY(linkAnswers(storeDir()));
    QVERIFY2(timer.elapsed() < goldmine::dde::kTimeoutMs - 500,
             qPrintable(QString::number(timer.elapsed())));
    for (const int fd : flood)
        ::close(fd);
}

void TestGmclient::servePipeliningClient()
{
    QVERIFY(makeStore());
    QVERIFY(startServer());
    const qint64 pid = m_server->processId();
    QVERIFY(linkAnswers(storeDir()));
    // Memory is measured after one served link, so the growth checked below comes from the greedy
    // client.
    const qint64 residentBefore = residentKb(pid);

    // A client that sends request after request and never reads an answer.
    const int greedy = connectWithoutWaiting(socketPath());
    QVERIFY(greedy >= 0);
    QByteArray requests;
    // 4096 copies of the same encoded request in one buffer; each send offers the whole buffer
    // again, and only the bytes taken are counted.
    for (int i = 0; i < 4096; ++i)
        requests += goldmine::dde::encodeRequest(QStringLiteral("&sysdir"));
    qint64 sent = 0;
    QElapsedTimer timer;
    timer.start();
    QElapsedTimer stalled;
    stalled.start();
    // Keeps sending until 500 ms pass with no byte taken, or 3 s in all. The socket is
    // non-blocking, so a full buffer makes send fail at once, and MSG_NOSIGNAL keeps a closed peer
    // from raising SIGPIPE.
    while (timer.elapsed() < 3000 && stalled.elapsed() < 500) {
        const ssize_t written =
            send(greedy, requests.constData(), static_cast<size_t>(requests.size()), MSG_NOSIGNAL);
        if (written > 0) {
            sent += written;
            stalled.start();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // The server stopped taking requests once its answers backed up: what
    // got through is what the sockets' buffers hold, not all it could send.
    QVERIFY2(sent < qint64{8} * 1024 * 1024, qPrintable(QString::number(sent)));
    // The loop must have ended on the 500 ms stall, not on the 3 s limit.
    QVERIFY2(stalled.elapsed() >= 500, "the server kept reading");

    // Others are still served at once, and the server's memory stayed put.
    QVERIFY(linkAnswers(storeDir()));
    const qint64 residentAfter = residentKb(pid);
    // residentKb is in kB: under 64 MiB in all, and grown by less than 16 MiB.
    QVERIFY2(
        residentAfter < qint64{64} * 1024 && residentAfter - residentBefore < qint64{16} * 1024,
        qPrintable(
            QStringLiteral("%1 kB before, %2 kB after").arg(residentBefore).arg(residentAfter)));
    // The greedy client is dropped once its answer has waited the time-out.
    QVERIFY(hungUp(greedy, 2 * goldmine::dde::kTimeoutMs));
    ::close(greedy);
}

QTEST_GUILESS_MAIN(TestGmclient)
#include "TestGmclient.moc"
