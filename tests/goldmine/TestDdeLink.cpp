/*
 * Tests the framed request protocol of the DDE-style link over a Unix socket: frame splitting,
 * answer encoding, the choice and checking of the private socket directory, peer credential
 * checks, and how DdeLink behaves against scripted servers. init points XDG_RUNTIME_DIR at a fresh
 * temporary directory before each test function or data row, so socketDirectory and DdeLink look
 * for their folder under it, and cleanup deletes it afterwards. A request travels as a 4-byte
 * big-endian length followed by the UTF-8 item name. ScriptedServer answers each one on its own
 * thread with bytes from a callback. Tests that start a server call makeDirectory first, because
 * binding socketPath() needs the folder to exist.
 */
#include "goldmine/DdeLink.h"
#include "goldmine/DdeProtocol.h"
#include "support/LinkFailure.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <atomic>
#include <cstring>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace goldmine;

namespace {

// A raw server on the link's socket path that answers each request with the
// bytes reply() gives (an empty reply closes the connection), in a thread.
// With closeAfterReply, the first reply is also the last.
class ScriptedServer
{
public:
    using Reply = std::function<QByteArray(const QString &item)>;

    // Binds and listens before the thread starts, so a client that connects right after
    // construction finds a listener. A failed bind or listen is only recorded for bound(); the
    // thread still starts, and its accept then fails and returns.
    ScriptedServer(const QString &path, Reply reply, bool closeAfterReply = false)
        : m_reply(std::move(reply))
        , m_closeAfterReply(closeAfterReply)
    {
        // SOCK_CLOEXEC closes this descriptor across any exec.
        m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray native = QFile::encodeName(path);
        // The zero-initialised address supplies the terminating NUL, so the encoded path must be
        // shorter than sun_path.
        std::memcpy(address.sun_path, native.constData(), static_cast<size_t>(native.size()));
        m_bound = bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
                  listen(m_fd, 4) == 0;
        // Started last, so serve() sees every member already set.
        m_thread = std::thread([this] { serve(); });
    }
    ~ScriptedServer()
    {
        // Shutting down the listening socket makes an accept that is still waiting return, so join
        // can finish even when no client ever connected.
        shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        m_thread.join();
    }
    bool bound() const { return m_bound; }
    // A snapshot only; the server thread may still be counting.
    int requests() const { return m_requests; }

private:
    // Accepts exactly one connection, so every request a test makes must travel over the link's
    // single connection. For example, "&sysdir" arrives as the header 00 00 00 07 followed by its
    // seven bytes.
    void serve()
    {
        const int connection = accept(m_fd, nullptr, nullptr);
        if (connection < 0)
            return;
        for (;;) {
            char header[4];
            // MSG_WAITALL gathers a header split across reads; a shorter result means the client
            // closed or an error occurred.
            if (recv(connection, header, 4, MSG_WAITALL) != 4)
                break;
            const quint32 length = qFromBigEndian<quint32>(header);
            // A zero length yields an empty item and skips the second recv.
            QByteArray item(static_cast<qsizetype>(length), '\0');
            if (length > 0 && recv(connection, item.data(), length, MSG_WAITALL) != ssize_t(length))
                break;
            // Counted before the callback runs, so a request that gets no reply still counts.
            ++m_requests;
            const QByteArray reply = m_reply(QString::fromUtf8(item));
            // An empty reply closes the connection, which is how tests play a server that hangs
            // up.
            if (reply.isEmpty())
                break;
            // MSG_NOSIGNAL turns a write to a client that has gone into an error return instead of
            // a SIGPIPE that would end the test process.
            if (send(connection, reply.constData(), static_cast<size_t>(reply.size()),
                     MSG_NOSIGNAL) < 0 ||
                m_closeAfterReply)
                break;
        }
        ::close(connection);
    }

    Reply m_reply;
    bool m_closeAfterReply = false;
    int m_fd = -1;
    bool m_bound = false;
    // Atomic because the server thread writes it while the test thread reads it.
    std::atomic<int> m_requests = 0;
    std::thread m_thread;
};

// Wraps text as a successful answer frame.
QByteArray okAnswer(const QString &text)
{
    return dde::encodeAnswer(dde::AnswerStatus::Ok, text);
}

// lstat reports a symbolic link's own mode rather than its target's. The mask keeps the
// permission, setuid, setgid and sticky bits. A path that cannot be examined yields 0, which never
// equals the 0700 the tests expect.
mode_t modeOf(const QString &path)
{
    struct stat info;
    if (lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

} // namespace

// Each test function and data row gets its own runtime folder through init and cleanup.
class TestDdeLink : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void frames_data();
    void frames();
    void answers();
    void privateDirectory();
    void directoryRefused_data();
    void directoryRefused();
    void directoryWithoutRuntimeDir();
    void folderWithoutRuntimeDir_data();
    void folderWithoutRuntimeDir();
    void peerUid();
    void notRunning_data();
    void notRunning();
    void requestsReturnValuesExactly();
    void errorAnswerKeepsLink();
    void brokenAnswersDropLink_data();
    void brokenAnswersDropLink();
    void silentServerTimesOut();
    void requestWithoutLink();
    void serverOfAnotherUserRefused();

private:
    QString socketPath() const
    {
        // The socket file inside the private folder that privateDirectory expects under
        // XDG_RUNTIME_DIR.
        return m_runtime->path() + QStringLiteral("/ruvelo-dde/GoldMine.Data");
    }
    // Creates the private folder with create set to true.
    void makeDirectory() const { QVERIFY(dde::socketDirectory(true).ok()); }

    std::unique_ptr<QTemporaryDir> m_runtime;
};

void TestDdeLink::init()
{
    // A fresh folder per row, so no socket or folder from an earlier case carries over.
    m_runtime = std::make_unique<QTemporaryDir>();
    QVERIFY(m_runtime->isValid());
    // socketDirectory and DdeLink read this variable, so every test works inside the temporary
    // folder.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime->path()));
}

void TestDdeLink::cleanup()
{
    // Deleting the folder also removes any socket files bound inside it.
    m_runtime.reset();
}

void TestDdeLink::frames_data()
{
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<int>("state");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("rest");

    // Each row gives a buffer, the expected state, the payload taken and what must remain.
    // "\0\0\0\5abc" promises 5 bytes but holds 3, so it stays Incomplete and is left untouched.
    // "two frames" takes "ab" and leaves the second frame in the buffer.
    const int incomplete = int(dde::FrameState::Incomplete);
    const int complete = int(dde::FrameState::Complete);
    const int tooLarge = int(dde::FrameState::TooLarge);
    QTest::newRow("empty") << QByteArray() << incomplete << QByteArray() << QByteArray();
    QTest::newRow("part of the header")
        << QByteArray("\0\0\0", 3) << incomplete << QByteArray() << QByteArray("\0\0\0", 3);
    QTest::newRow("part of the payload") << QByteArray("\0\0\0\5abc", 7) << incomplete
                                         << QByteArray() << QByteArray("\0\0\0\5abc", 7);
    QTest::newRow("empty payload")
        << QByteArray("\0\0\0\0", 4) << complete << QByteArray("") << QByteArray();
    QTest::newRow("two frames") << QByteArray("\0\0\0\2ab\0\0\0\1c", 11) << complete
                                << QByteArray("ab") << QByteArray("\0\0\0\1c", 5);
    // 00 01 00 01 is a length of 65537. It is refused as TooLarge from the header alone, and the
    // buffer is kept whole.
    QTest::newRow("just over the limit")
        << QByteArray("\0\1\0\1", 4) << tooLarge << QByteArray() << QByteArray("\0\1\0\1", 4);
    QTest::newRow("huge length") << QByteArray("\xff\xff\xff\xff", 4) << tooLarge << QByteArray()
                                 << QByteArray("\xff\xff\xff\xff", 4);
}

void TestDdeLink::frames()
{
    QFETCH(QByteArray, buffer);
    QFETCH(int, state);
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, rest);

    QByteArray taken;
    // The buffer is consumed only when a whole frame is taken; otherwise it must come back
    // unchanged.
    QCOMPARE(int(dde::takeFrame(buffer, &taken)), state);
    QCOMPARE(taken, payload);
    QCOMPARE(buffer, rest);
}

void TestDdeLink::answers()
{
    // A null string, leading and trailing spaces, a tab, CR LF and non-ASCII letters must all
    // round-trip unchanged, so neither side may trim or re-encode the text.
    for (const QString &text :
         {QString(), QStringLiteral("  GoldMine:  "), QStringLiteral("Zoë\tÆrø\r\n")}) {
        QByteArray framed = dde::encodeAnswer(dde::AnswerStatus::Ok, text);
        QByteArray payload;
        QCOMPARE(dde::takeFrame(framed, &payload), dde::FrameState::Complete);
        Result<dde::Answer> answer = dde::decodeAnswer(payload);
        QVERIFY(answer.ok());
        QCOMPARE(answer->status, dde::AnswerStatus::Ok);
        QCOMPARE(answer->text, text);
    }
    // An empty payload and a payload led by an unknown status byte are both rejected.
    QVERIFY(!dde::decodeAnswer(QByteArray()).ok());
    QVERIFY(!dde::decodeAnswer(QByteArray("\x07text")).ok());
}

void TestDdeLink::privateDirectory()
{
    const QString expected = m_runtime->path() + QStringLiteral("/ruvelo-dde");
    // Without create, a missing folder is reported as DirectoryMissing rather than being made.
    Result<QString> missing = dde::socketDirectory(false);
    QVERIFY(!missing.ok());
    QCOMPARE(missing.error().code, ErrorCode::DirectoryMissing);

    Result<QString> created = dde::socketDirectory(true);
    QVERIFY2(created.ok(), qPrintable(created.ok() ? QString() : created.error().message));
    QCOMPARE(*created, expected);
    // The folder must be private to its owner, with exactly 0700.
    QCOMPARE(modeOf(expected), mode_t(0700));
    // A second server finds it as made.
    Result<QString> again = dde::socketDirectory(false);
    QVERIFY(again.ok());
    QCOMPARE(*again, expected);
}

void TestDdeLink::directoryRefused_data()
{
    QTest::addColumn<QString>("kind");
    // The kind is the octal mode to give the folder, or one of two other entry types put in its
    // place.
    QTest::newRow("open to the group") << "0750";
    QTest::newRow("open to others") << "0701";
    QTest::newRow("symbolic link") << "link";
    QTest::newRow("regular file") << "file";
}

void TestDdeLink::directoryRefused()
{
    QFETCH(QString, kind);
    const QString path = m_runtime->path() + QStringLiteral("/ruvelo-dde");
    const QByteArray native = QFile::encodeName(path);
    if (kind == QStringLiteral("link")) {
        QTemporaryDir elsewhere;
        // The target is made 0700, so only the link itself can be the reason for refusal. It is
        // removed when this block ends, so the checks below meet a dangling link.
        QVERIFY(QFile::link(elsewhere.path(), path));
        chmod(QFile::encodeName(elsewhere.path()).constData(), 0700);
    } else if (kind == QStringLiteral("file")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else {
        QCOMPARE(mkdir(native.constData(), 0700), 0);
        // Parsed as octal, so "0750" becomes mode 0750.
        QCOMPARE(chmod(native.constData(), kind.toUInt(nullptr, 8)), 0);
    }
    // Creating does not repair or replace an insecure entry; both calls refuse it.
    for (const bool create : {false, true}) {
        Result<QString> directory = dde::socketDirectory(create);
        QVERIFY(!directory.ok());
        QCOMPARE(directory.error().code, ErrorCode::DirectoryInsecure);
    }
    // A link through such a directory is refused, not "not running", and the
    // reason names the folder.
    DdeLink link;
    // The link must fail with LinkRefused, not NotRunning, so a user can tell an insecure folder
    // from a missing server.
    const Result<void> linked = link.DDEInitiate();
    QCOMPARE(failureOf(linked), ErrorCode::LinkRefused);
    QVERIFY2(linked.error().message.contains(path), qPrintable(linked.error().message));
}

void TestDdeLink::directoryWithoutRuntimeDir()
{
    // Another user got to the shared temporary folder first: that must not
    // matter any more.
    const QString temp = m_runtime->path() + QStringLiteral("/tmp");
    // A world-writable folder planted under TMPDIR with this user's uid in its name must not be
    // chosen.
    const QString planted = temp + QStringLiteral("/ruvelo-dde-") + QString::number(getuid());
    QVERIFY(QDir().mkpath(planted));
    QCOMPARE(chmod(QFile::encodeName(planted).constData(), 0777), 0);
    const QString home = m_runtime->path() + QStringLiteral("/home");
    QVERIFY(QDir().mkpath(home));
    QCOMPARE(chmod(QFile::encodeName(home).constData(), 0755), 0);

    // Without XDG_RUNTIME_DIR, socketDirectory has to fall back to other locations.
    qunsetenv("XDG_RUNTIME_DIR");
    const QByteArray savedTemp = qgetenv("TMPDIR");
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("TMPDIR", QFile::encodeName(temp));
    qputenv("HOME", QFile::encodeName(home));
    Result<QString> created = dde::socketDirectory(true);
    // The environment is restored before any check, because a failing check returns from the test
    // at once.
    qputenv("TMPDIR", savedTemp);
    qputenv("HOME", savedHome);
    if (savedTemp.isEmpty())
        qunsetenv("TMPDIR");
    QVERIFY2(created.ok(), qPrintable(created.ok() ? QString() : created.error().message));
    // The user's own runtime folder where the system made one, else the home.
    const QString runUser = QStringLiteral("/run/user/") + QString::number(getuid());
    // The answer depends on the real machine: /run/user/<uid> is used only when it is mode 0700
    // and owned by this user; otherwise the home fallback applies.
    const QString expected = modeOf(runUser) == 0700 && QFileInfo(runUser).ownerId() == getuid()
                                 ? runUser + QStringLiteral("/ruvelo-dde")
                                 : home + QStringLiteral("/.ruvelo-dde");
    QCOMPARE(*created, expected);
    QCOMPARE(modeOf(*created), mode_t(0700));
}

void TestDdeLink::folderWithoutRuntimeDir_data()
{
    // The column comments list the states each folder can be set up in and the possible outcomes.
    QTest::addColumn<QString>("runUser");  // "private", "none", "open", "link", "other"
    QTest::addColumn<QString>("home");     // "private", "readable", "writable", "other"
    QTest::addColumn<QString>("expected"); // "run", "home" or "refused"

    QTest::newRow("runtime folder of the user's") << "private"
                                                  << "private"
                                                  << "run";
    QTest::newRow("no runtime folder") << "none"
                                       << "private"
                                       << "home";
    QTest::newRow("home others may read") << "none"
                                          << "readable"
                                          << "home";
    QTest::newRow("runtime folder open to others") << "open"
                                                   << "private"
                                                   << "home";
    QTest::newRow("runtime folder is a link") << "link"
                                              << "private"
                                              << "home";
    QTest::newRow("home others may write into") << "none"
                                                << "writable"
                                                << "refused";
    // Giving a folder to uid and gid 65534 needs chown rights, so these rows exist only when
    // running as root.
    if (geteuid() == 0) {
        QTest::newRow("runtime folder of another user") << "other"
                                                        << "private"
                                                        << "home";
        QTest::newRow("home of another user") << "none"
                                              << "other"
                                              << "refused";
    }
}

void TestDdeLink::folderWithoutRuntimeDir()
{
    QFETCH(QString, runUser);
    QFETCH(QString, home);
    QFETCH(QString, expected);
    // Both candidates are passed in directly, so the test controls them without touching /run/user
    // or HOME.
    const QString runPath = m_runtime->path() + QStringLiteral("/run-user");
    const QString homePath = m_runtime->path() + QStringLiteral("/home");
    const QByteArray runNative = QFile::encodeName(runPath);
    const QByteArray homeNative = QFile::encodeName(homePath);
    QCOMPARE(mkdir(homeNative.constData(), 0700), 0);
    // The link points to a private folder, so only the fact that it is a link can cause the
    // fallback to the home folder.
    if (runUser == QStringLiteral("link")) {
        const QString target = m_runtime->path() + QStringLiteral("/elsewhere");
        QCOMPARE(mkdir(QFile::encodeName(target).constData(), 0700), 0);
        QVERIFY(QFile::link(target, runPath));
    } else if (runUser != QStringLiteral("none")) {
        QCOMPARE(mkdir(runNative.constData(), 0700), 0);
        QCOMPARE(chmod(runNative.constData(), runUser == QStringLiteral("open") ? 0755 : 0700), 0);
        if (runUser == QStringLiteral("other"))
            QCOMPARE(chown(runNative.constData(), 65534, 65534), 0);
    }
    if (home == QStringLiteral("readable"))
        QCOMPARE(chmod(homeNative.constData(), 0755), 0);
    else if (home == QStringLiteral("writable"))
        QCOMPARE(chmod(homeNative.constData(), 0777), 0);
    else if (home == QStringLiteral("other"))
        QCOMPARE(chown(homeNative.constData(), 65534, 65534), 0);

    Result<QString> chosen = dde::socketDirectoryWithoutRuntimeDir(runPath, homePath);
    // A refusal must name the home folder that was rejected.
    if (expected == QStringLiteral("refused")) {
        QVERIFY(!chosen.ok());
        QCOMPARE(chosen.error().code, ErrorCode::DirectoryInsecure);
        QVERIFY2(chosen.error().message.contains(homePath), qPrintable(chosen.error().message));
    } else {
        QVERIFY2(chosen.ok(), qPrintable(chosen.ok() ? QString() : chosen.error().message));
        QCOMPARE(*chosen, expected == QStringLiteral("run")
                              ? runPath + QStringLiteral("/ruvelo-dde")
                              : homePath + QStringLiteral("/.ruvelo-dde"));
    }
}

void TestDdeLink::peerUid()
{
    int pair[2];
    // Both ends of a socketpair belong to this process, so the peer's uid is getuid() and any
    // other uid must not match.
    QCOMPARE(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    QVERIFY(dde::peerHasUid(pair[0], getuid()));
    QVERIFY(dde::peerIsSameUser(pair[1]));
    QVERIFY(!dde::peerHasUid(pair[0], getuid() + 1));
    ::close(pair[0]);
    ::close(pair[1]);
    int pipeEnds[2];
    QCOMPARE(pipe(pipeEnds), 0);
    // A pipe has no peer credentials, so it cannot count as the same user.
    QVERIFY(!dde::peerIsSameUser(pipeEnds[0])); // not a socket
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

void TestDdeLink::notRunning_data()
{
    QTest::addColumn<QString>("setup");
    QTest::newRow("no directory") << "none";
    QTest::newRow("no socket") << "directory";
    QTest::newRow("socket left by a server that stopped") << "stale";
}

void TestDdeLink::notRunning()
{
    QFETCH(QString, setup);
    if (setup != QStringLiteral("none"))
        makeDirectory();
    if (setup == QStringLiteral("stale")) {
        // Binding leaves a socket file, and closing without listening means nothing answers there.
        // A connect is then refused, and the link must call that NotRunning, not LinkRefused.
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray native = QFile::encodeName(socketPath());
        std::memcpy(address.sun_path, native.constData(), static_cast<size_t>(native.size()));
        QCOMPARE(bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        ::close(fd);
        QVERIFY(QFile::exists(socketPath()));
    }
    DdeLink link;
    QCOMPARE(failureOf(link.DDEInitiate()), ErrorCode::NotRunning);
    // A failed initiate leaves no link mode, but the topic still reads GoldMine|Data.
    QCOMPARE(link.linkMode(), DdeLink::kLinkNone);
    QCOMPARE(link.linkTopic(), QStringLiteral("GoldMine|Data"));
}

void TestDdeLink::requestsReturnValuesExactly()
{
    makeDirectory();
    // The values include a path with a space, padding spaces, an empty string, a tab and an
    // apostrophe, all of which must be returned exactly.
    const QHash<QString, QString> values{
        {"&sysdir", "/srv/gold mine/store"},
        {"&golddir", "  GoldMine:  "},
        {"&commondir", ""},
        {"&username", "Zoë\tO'Brien"},
    };
    ScriptedServer server(socketPath(),
                          [&values](const QString &item) { return okAnswer(values.value(item)); });
    QVERIFY(server.bound());

    DdeLink link;
    QVERIFY(link.DDEInitiate());
    QCOMPARE(link.linkMode(), DdeLink::kLinkManual);
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        Result<QString> answer = link.DDERequest(it.key());
        QVERIFY(answer.ok());
        QCOMPARE(*answer, it.value());
        // After each request, text() and linkItem() hold the latest answer and item.
        QCOMPARE(link.text(), it.value());
        QCOMPARE(link.linkItem(), it.key());
    }
    // The server accepts only one connection, so four counted requests show that all of them went
    // over the same connection.
    QCOMPARE(server.requests(), 4);
}

void TestDdeLink::errorAnswerKeepsLink()
{
    makeDirectory();
    // An error answer must fail only that request: the next request still gets an answer on the
    // same connection.
    ScriptedServer server(socketPath(), [](const QString &item) {
        return item == QStringLiteral("&bogus")
                   ? dde::encodeAnswer(dde::AnswerStatus::Error, QStringLiteral("unknown item"))
                   : okAnswer(QStringLiteral("MASTER"));
    });
    DdeLink link;
    QVERIFY(link.DDEInitiate());
    Result<QString> refused = link.DDERequest(QStringLiteral("&bogus"));
    QVERIFY(!refused.ok());
    QCOMPARE(refused.error().message, QStringLiteral("unknown item"));
    Result<QString> answer = link.DDERequest(QStringLiteral("&username"));
    QVERIFY(answer.ok());
    QCOMPARE(*answer, QStringLiteral("MASTER"));
}

void TestDdeLink::brokenAnswersDropLink_data()
{
    QTest::addColumn<QByteArray>("reply");
    // 65537 exceeds the frame limit. "cut short" declares 16 bytes but sends 4 before the server
    // closes. Status byte 9 is unknown. An empty reply makes the server hang up.
    QTest::newRow("length over the limit") << QByteArray("\0\1\0\1", 4) + QByteArray(100, 'x');
    QTest::newRow("answer cut short") << QByteArray("\0\0\0\x10\0abc", 8);
    QTest::newRow("unknown status") << QByteArray("\0\0\0\2\x09x", 6);
    QTest::newRow("connection closed") << QByteArray();
}

void TestDdeLink::brokenAnswersDropLink()
{
    QFETCH(QByteArray, reply);
    makeDirectory();
    ScriptedServer server(
        socketPath(), [&reply](const QString &) { return reply; }, true);
    DdeLink link;
    QVERIFY(link.DDEInitiate());
    const Result<QString> answer = link.DDERequest(QStringLiteral("&sysdir"));
    // Each broken answer fails the request, drops the link to kLinkNone and carries a non-empty
    // reason.
    QVERIFY(!answer);
    QCOMPARE(link.linkMode(), DdeLink::kLinkNone);
    QVERIFY(!answer.error().message.isEmpty());
}

void TestDdeLink::silentServerTimesOut()
{
    makeDirectory();
    std::atomic<bool> release = false;
    // The callback holds the request unanswered until release, then returns empty, which closes
    // the connection and lets the destructor's join finish.
    ScriptedServer server(socketPath(), [&release](const QString &) {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return QByteArray();
    });
    DdeLink link;
    QVERIFY(link.DDEInitiate());
    QElapsedTimer timer;
    timer.start();
    Result<QString> answer = link.DDERequest(QStringLiteral("&sysdir"));
    const qint64 waited = timer.elapsed();
    // Set before any check, so a check that returns early does not leave the server thread stuck
    // in the callback.
    release = true;
    QVERIFY(!answer.ok());
    QCOMPARE(answer.error().message, QStringLiteral("time-out"));
    // The wait must fall between kTimeoutMs minus 100 ms and twice kTimeoutMs.
    QVERIFY2(waited >= dde::kTimeoutMs - 100 && waited < qint64{dde::kTimeoutMs} * 2,
             qPrintable(QString::number(waited)));
}

void TestDdeLink::requestWithoutLink()
{
    DdeLink link;
    // Without a link the request fails, yet linkItem() still records the item that was asked for.
    QVERIFY(!link.DDERequest(QStringLiteral("&sysdir")).ok());
    QCOMPARE(link.linkItem(), QStringLiteral("&sysdir"));
}

void TestDdeLink::serverOfAnotherUserRefused()
{
    if (geteuid() != 0)
        QSKIP("needs root to listen as another user");
    makeDirectory();
    // The child binds as root (the directory is private), then listens as
    // "nobody": the listener's credentials are what a client sees.
    int ready[2];
    QCOMPARE(pipe(ready), 0);
    const QByteArray native = QFile::encodeName(socketPath());
    // The child exits with 1 if setup fails, with 3 if any byte reaches it, and with 0 otherwise;
    // the pipe tells the parent when it is listening.
    const pid_t child = fork();
    if (child == 0) {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, native.constData(), static_cast<size_t>(native.size()));
        if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            setgid(65534) != 0 || setuid(65534) != 0 || listen(fd, 1) != 0)
            _exit(1);
        // The ready byte is sent only after listen, so a connect from the parent cannot arrive
        // before the listener exists.
        [[maybe_unused]] ssize_t written = write(ready[1], "r", 1);
        const int connection = accept(fd, nullptr, nullptr);
        char byte;
        // Anything the client sends would show up here.
        const ssize_t got = connection >= 0 ? recv(connection, &byte, 1, 0) : -1;
        _exit(got > 0 ? 3 : 0);
    }
    char byte;
    // Blocks until the child is listening; without this wait, DdeLink could find no listener and
    // report NotRunning instead.
    QCOMPARE(read(ready[0], &byte, 1), ssize_t(1));
    DdeLink link;
    const Result<void> linked = link.DDEInitiate();
    QCOMPARE(failureOf(linked), ErrorCode::LinkRefused);
    QVERIFY2(linked.error().message.contains(socketPath()), qPrintable(linked.error().message));
    // Once initiate has been refused, no request may go out.
    QVERIFY(!link.DDERequest(QStringLiteral("&sysdir")).ok());
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    // Status 0 confirms that the child saw no data from this process.
    QCOMPARE(WEXITSTATUS(status), 0); // nothing reached the other user
    ::close(ready[0]);
    ::close(ready[1]);
}

QTEST_GUILESS_MAIN(TestDdeLink)
#include "TestDdeLink.moc"
