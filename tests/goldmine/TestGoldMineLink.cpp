// The GoldMine link against the real gmclient process and the real libgm7s32.

#include "goldmine/DdeLink.h"
#include "goldmine/DdeProtocol.h"
#include "goldmine/LibraryGoldMineApi.h"
#include "goldmine/Lookups.h"
#include "goldmine/Startup.h"
#include "support/ScriptedPrompts.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using util::PromptIcon;
using namespace goldmine;

namespace {

// Folder given at build time through RUVELO_BIN_DIR, where both the gmclient executable and the
// GoldMine library are expected; initTestCase stops the run early if either file is absent.
const QString kBinDir = QStringLiteral(RUVELO_BIN_DIR);
// The one password every store is made with: createStore writes it to gmclient init on standard
// input, and the start-up tests give it back through ScriptedPrompts, so the two uses must stay
// the same string; startupWrongPassword relies on any other text being refused.
const QString kPassword = QStringLiteral("Tr0ub4dor & 3");

QString gmclientPath()
{
    return kBinDir + QStringLiteral("/gmclient");
}

QString libraryPath()
{
    return kBinDir + QStringLiteral("/libgm7s32.so");
}

// Counts the loads, so a test can tell the API was never opened.
class CountingApi : public LibraryGoldMineApi
{
public:
    // Binds to the library at libraryPath explicitly, so the counting wrapper never depends on
    // where the default constructor would search.
    CountingApi()
        : LibraryGoldMineApi(libraryPath())
    {}
    // Raised only by the GMW_LoadBDE override below; tests expect 0 when start-up must stop before
    // the API is touched, and 1 when it gets as far as loading.
    int loads = 0;
    // Counts first, then delegates, so the real return code and any failure reason reach the
    // caller unchanged.
    int32_t GMW_LoadBDE(const QString &sysDir, const QString &goldDir, const QString &commonDir,
                        const QString &userName, const QString &password) override
    {
        ++loads;
        return LibraryGoldMineApi::GMW_LoadBDE(sysDir, goldDir, commonDir, userName, password);
    }
};

// Result of one gmclient run; exitCode stays -1 when the process never started, crashed, or was
// killed after its time-out.
struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs gmclient to completion with the given standard input. Example: if the start fails, the
// caller gets exitCode -1 with empty out and err, which every caller's exit-code check then
// reports.
Run runGmclient(const QStringList &arguments, const QByteArray &input = QByteArray())
{
    QProcess process;
    process.start(gmclientPath(), arguments);
    Run run;
    if (!process.waitForStarted())
        return run;
    process.write(input);
    // Closing the write side gives the child end-of-file after the input, so a gmclient that reads
    // more than one line cannot wait forever.
    process.closeWriteChannel();
    // Waits up to 120000 ms, two minutes; after kill the exit status is a crash, so the next line
    // records -1.
    if (!process.waitForFinished(120000))
        process.kill();
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // Both streams are read only after the process has ended, so out and err hold the whole
    // output.
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

// A raw connection to the socket, as a client that is not DdeLink would make.
int connectTo(const QString &path)
{
    // Returns a connected descriptor that the caller must close, or -1 when nothing accepts on the
    // path.
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    // The address is zero-filled, so the bytes after the copied path serve as its terminating NUL.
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

// Uses lstat, so a symbolic link reports its own mode rather than its target's; the mask keeps the
// permission, setuid, setgid and sticky bits and drops the file type, so results compare directly
// with values like 0700; a missing path gives 0.
mode_t modeOf(const QString &path)
{
    struct stat info;
    if (lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

} // namespace

// Qt Test calls init before and cleanup after each test function, and once per row for functions
// that have a _data companion, so every row gets fresh directories and no server left over from
// another test.
class TestGoldMineLink : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void initPrintsServedItems();
    void startupGoldMineNotRunning();
    void startupGoldMine6();
    void linkFolderNotPrivate_data();
    void linkFolderNotPrivate();
    void startupWrongPassword();
    void startupAndLookups();
    void serverAnswersExactly();
    void serverSocketIsPrivate();
    void secondServerRefused();
    void serverRemovesSocketWhenStopped_data();
    void serverRemovesSocketWhenStopped();
    void serverReplacesSocketOfDeadServer();
    void serverRefusesOtherUser();
    void serverDropsBadRequests_data();
    void serverDropsBadRequests();
    void serverDropsSilentClient();
    void serverRefusesSocketOfAnotherUser();
    void libraryBesideExecutableFirst();
    void missingLibrary_data();
    void missingLibrary();
    void damagedStoreNamedAtStartup_data();
    void damagedStoreNamedAtStartup();

private:
    // A path inside the per-test store directory; gmclient init, serve, contacts and groups are
    // all pointed at it.
    QString storeDir() const { return m_store->path() + QStringLiteral("/store"); }
    // Built from the per-test runtime directory that init exports as XDG_RUNTIME_DIR, so the tests
    // can inspect, plant or tamper with the socket the server uses there.
    QString socketPath() const
    {
        return m_runtime->path() + QStringLiteral("/ruvelo-dde/GoldMine.Data");
    }
    // Runs gmclient init for a fresh store and returns its non-empty output lines; on failure it
    // only warns with gmclient's error text, so callers check for the four expected lines.
    QStringList createStore(const QString &user, bool demo);
    // Starts gmclient serve in the background and succeeds only once the first line on standard
    // output is the serving banner; on failure m_server is kept, so cleanup still stops the
    // process.
    bool startServer(const QStringList &options);
    void stopServer();

    // Recreated in init for every test or row; m_server is null whenever no background server is
    // running.
    std::unique_ptr<QTemporaryDir> m_runtime;
    std::unique_ptr<QTemporaryDir> m_store;
    std::unique_ptr<QProcess> m_server;
};

QStringList TestGoldMineLink::createStore(const QString &user, bool demo)
{
    QStringList arguments{QStringLiteral("init"), storeDir(), QStringLiteral("--user"), user};
    if (demo)
        arguments << QStringLiteral("--demo");
    // init reads the password as one line, hence the added newline.
    const Run run = runGmclient(arguments, kPassword.toUtf8() + "\n");
    if (run.exitCode != 0)
        qWarning("gmclient init: %s", qPrintable(run.err));
    return run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool TestGoldMineLink::startServer(const QStringList &options)
{
    // Replacing the pointer destroys any earlier QProcess; in serverReplacesSocketOfDeadServer
    // that earlier server has already exited.
    m_server = std::make_unique<QProcess>();
    // Separate channels keep error text out of the banner line read below.
    m_server->setProcessChannelMode(QProcess::SeparateChannels);
    m_server->start(gmclientPath(), QStringList{QStringLiteral("serve"), storeDir()} + options);
    if (!m_server->waitForStarted())
        return false;
    // A ready-read signal may bring only part of a line, so waiting repeats until a whole line is
    // there; each wait gives up after 20 seconds and shows what the server wrote on its error
    // channel.
    while (!m_server->canReadLine()) {
        if (!m_server->waitForReadyRead(20000)) {
            qWarning("gmclient serve: %s", m_server->readAllStandardError().constData());
            return false;
        }
    }
    return m_server->readLine().startsWith("gmclient: serving GoldMine|Data on ");
}

void TestGoldMineLink::stopServer()
{
    // Safe to call when no server was started, as cleanup does after every test.
    if (!m_server)
        return;
    // terminate sends SIGTERM, which lets the server remove its socket, as
    // serverRemovesSocketWhenStopped checks; kill follows only if it has not ended within 10
    // seconds.
    m_server->terminate();
    if (!m_server->waitForFinished(10000))
        m_server->kill();
    m_server.reset();
}

void TestGoldMineLink::initTestCase()
{
    QVERIFY2(QFile::exists(gmclientPath()), qPrintable(gmclientPath()));
    QVERIFY2(QFile::exists(libraryPath()), qPrintable(libraryPath()));
}

void TestGoldMineLink::init()
{
    // Every test has its own runtime directory, so tests running side by side
    // never meet on one socket.
    m_runtime = std::make_unique<QTemporaryDir>();
    m_store = std::make_unique<QTemporaryDir>();
    QVERIFY(m_runtime->isValid() && m_store->isValid());
    // Set in this process's environment, so every gmclient started afterwards inherits the
    // per-test runtime directory.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime->path()));
}

void TestGoldMineLink::cleanup()
{
    // The server is stopped before its directories are removed, so no process keeps serving from a
    // deleted folder.
    stopServer();
    m_store.reset();
    m_runtime.reset();
}

// init prints four item=value lines: sysdir is the store path itself, golddir and commondir end in
// ':', and username is the user given.
void TestGoldMineLink::initPrintsServedItems()
{
    const QStringList items = createStore(QStringLiteral("ANN"), false);
    QCOMPARE(items.size(), 4);
    QCOMPARE(items.at(0), QStringLiteral("&sysdir=") + storeDir());
    QVERIFY(items.at(1).startsWith(QStringLiteral("&golddir=")) &&
            items.at(1).endsWith(QLatin1Char(':')));
    QVERIFY(items.at(2).startsWith(QStringLiteral("&commondir=")) &&
            items.at(2).endsWith(QLatin1Char(':')));
    QCOMPARE(items.at(3), QStringLiteral("&username=ANN"));

    // The same store is not made twice.
    const Run again = runGmclient({QStringLiteral("init"), storeDir()}, "pw\n");
    QVERIFY(again.exitCode != 0);
    QVERIFY(!again.err.isEmpty());

    // serve answers what init printed.
    QVERIFY(startServer({}));
    DdeLink link;
    QCOMPARE(link.DDEInitiate(), DdeLink::Status::Linked);
    for (const QString &line : items) {
        // section keeps the text before the first '=', so "&username=ANN" yields the item
        // "&username" and the answer "ANN"; a value containing '=' would still reassemble to the
        // same line.
        const QString item = line.section(QLatin1Char('='), 0, 0);
        Result<QString> answer = link.DDERequest(item);
        QVERIFY(answer.ok());
        QCOMPARE(item + QLatin1Char('=') + *answer, line);
    }
}

// No server is started, so the link finds nothing; start-up must end after one critical DDE Error
// message, with no password prompt and no library load.
void TestGoldMineLink::startupGoldMineNotRunning()
{
    DdeLink link;
    CountingApi api;
    ScriptedPrompts prompts;
    ConnectionSettings settings;
    QCOMPARE(RunStartup(link, api, prompts, settings), StartupOutcome::EndProgram);
    QCOMPARE(prompts.shown().size(), 1);
    QCOMPARE(prompts.shown().first().kind, ScriptedPrompts::Shown::Message);
    QCOMPARE(prompts.shown().first().text,
             QStringLiteral("GoldMine is not running!  Please launch GoldMine before attempting "
                            "to run this operation."));
    QCOMPARE(prompts.shown().first().title, QStringLiteral("DDE Error"));
    QCOMPARE(prompts.shown().first().icon, PromptIcon::Critical);
    QCOMPARE(api.loads, 0);
}

void TestGoldMineLink::startupGoldMine6()
{
    QCOMPARE(createStore(QStringLiteral("ANN"), false).size(), 4);
    // The server overrides the gold directory that init chose, and start-up must then refuse after
    // the password prompt without loading the API.
    QVERIFY(startServer({QStringLiteral("--golddir"), QStringLiteral("C:\\GOLDMINE\\")}));
    DdeLink link;
    CountingApi api;
    ScriptedPrompts prompts;
    prompts.answerInput(kPassword);
    ConnectionSettings settings;
    QCOMPARE(RunStartup(link, api, prompts, settings), StartupOutcome::EndProgram);
    QCOMPARE(prompts.shown().size(), 2);
    QCOMPARE(prompts.shown().at(0).kind, ScriptedPrompts::Shown::Input);
    QCOMPARE(prompts.shown().at(0).text, QStringLiteral("GoldMine Password for ANN: "));
    QCOMPARE(prompts.shown().at(1).text,
             QStringLiteral("Sorry, GoldMine 6 and older are NOT supported.."));
    QCOMPARE(prompts.shown().at(1).title, QStringLiteral("Ruvelo"));
    // The refused gold directory is still copied into the settings before start-up ends.
    QCOMPARE(settings.sGoldDir, QStringLiteral("C:\\GOLDMINE\\"));
    QCOMPARE(api.loads, 0);
}

void TestGoldMineLink::linkFolderNotPrivate_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("open to other users") << "open"
                                         << "is open to other users";
    // Giving the folder to another owner needs root, so that row exists only when running as root.
    if (geteuid() == 0)
        QTest::newRow("another user's") << "other"
                                        << "belongs to another user";
}

// Makes the socket folder in advance with the wrong protection, then checks that gmclient serve
// and Ruvelo's start-up both refuse it, name the folder and give the same reason.
void TestGoldMineLink::linkFolderNotPrivate()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QCOMPARE(createStore(QStringLiteral("ANN"), false).size(), 4);
    const QString folder = m_runtime->path() + QStringLiteral("/ruvelo-dde");
    const QByteArray native = QFile::encodeName(folder);
    // mkdir's mode is narrowed by the umask, so the open case sets 0755 exactly with chmod
    // afterwards.
    QCOMPARE(mkdir(native.constData(), 0700), 0);
    if (kind == QStringLiteral("open"))
        QCOMPARE(chmod(native.constData(), 0755), 0);
    else
        QCOMPARE(chown(native.constData(), 65534, 65534), 0);

    // The client stand-in will not serve there, and says where and why.
    const Run server = runGmclient({QStringLiteral("serve"), storeDir()});
    QCOMPARE(server.exitCode, 1);
    QVERIFY2(server.err.contains(folder) && server.err.contains(reason), qPrintable(server.err));

    // Ruvelo says the same, instead of blaming the GoldMine version.
    DdeLink link;
    CountingApi api;
    ScriptedPrompts prompts;
    prompts.answerInput(kPassword);
    ConnectionSettings settings;
    QCOMPARE(RunStartup(link, api, prompts, settings), StartupOutcome::EndProgram);
    // A single message, no password prompt before it, and no library load: the folder check ends
    // start-up first.
    QCOMPARE(prompts.shown().size(), 1);
    const ScriptedPrompts::Shown &box = prompts.shown().first();
    QCOMPARE(box.kind, ScriptedPrompts::Shown::Message);
    QCOMPARE(box.title, QStringLiteral("DDE Error"));
    QCOMPARE(box.icon, PromptIcon::Critical);
    QVERIFY2(box.text.startsWith(QStringLiteral("Cannot link to GoldMine over DDE: the folder ") +
                                 folder + QLatin1Char(' ') + reason),
             qPrintable(box.text));
    QCOMPARE(api.loads, 0);
}

// Here the link succeeds and the library is loaded once, but the wrong password makes start-up end
// with one plain message and leaves the stored password empty.
void TestGoldMineLink::startupWrongPassword()
{
    QCOMPARE(createStore(QStringLiteral("ANN"), false).size(), 4);
    QVERIFY(startServer({}));
    DdeLink link;
    CountingApi api;
    ScriptedPrompts prompts;
    prompts.answerInput(QStringLiteral("not the password"));
    ConnectionSettings settings;
    QCOMPARE(RunStartup(link, api, prompts, settings), StartupOutcome::EndProgram);
    QCOMPARE(api.loads, 1);
    QCOMPARE(prompts.messages().size(), 1);
    // Compared as Latin-1 bytes so the line-feed then carriage-return separator is checked
    // exactly.
    const QByteArray text = prompts.messages().first().text.toLatin1();
    QCOMPARE(text, QByteArray("Error#: -4\x0a\x0dGoldMine API cannot validate the GoldMine "
                              "username/password."));
    QCOMPARE(prompts.messages().first().icon, PromptIcon::None);
    QCOMPARE(prompts.messages().first().title, QStringLiteral("Ruvelo"));
    QVERIFY(settings.sPassword.isEmpty());
}

// Uses a demo store listed by gmclient contacts as 300 tab-separated lines of seven fields: field
// 0 is the account number, field 1 the record id, field 4 the email address.
void TestGoldMineLink::startupAndLookups()
{
    const QStringList items = createStore(QStringLiteral("ANN"), true);
    QCOMPARE(items.size(), 4);
    const Run listing = runGmclient({QStringLiteral("contacts"), storeDir()});
    QCOMPARE(listing.exitCode, 0);
    const QStringList contacts = listing.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(contacts.size(), 300);

    QVERIFY(startServer({}));
    DdeLink link;
    CountingApi api;
    ScriptedPrompts prompts;
    prompts.answerInput(kPassword);
    ConnectionSettings settings;
    // A full start-up ends Ready without any message, and the settings it fills match what init
    // printed item by item.
    QCOMPARE(RunStartup(link, api, prompts, settings), StartupOutcome::Ready);
    QVERIFY(prompts.messages().isEmpty());
    QCOMPARE(QStringLiteral("&sysdir=") + settings.sSysDir, items.at(0));
    QCOMPARE(QStringLiteral("&golddir=") + settings.sGoldDir, items.at(1));
    QCOMPARE(QStringLiteral("&commondir=") + settings.sCommonDir, items.at(2));
    QCOMPARE(QStringLiteral("&username=") + settings.sUserName, items.at(3));

    // Every kind of demo address is found again by its lookups: plain, upper
    // case, longer than 35 characters, holding an apostrophe.
    bool sawLong = false;
    bool sawApostrophe = false;
    bool sawUpper = false;
    for (const QString &line : contacts) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        QCOMPARE(fields.size(), 7);
        const QString &email = fields.at(4);
        const bool isLong = email.size() > 35;
        const bool hasApostrophe = email.contains(QLatin1Char('\''));
        const bool isUpper = email == email.toUpper();
        // A contact is checked only if it is the first one or is the first seen of some kind.
        // Example: a long upper-case address met before either kind is checked and sets both
        // flags, while later long ones are skipped.
        if (!(isLong && !sawLong) && !(hasApostrophe && !sawApostrophe) &&
            !(isUpper && !sawUpper) && line != contacts.first())
            continue;
        sawLong |= isLong;
        sawApostrophe |= hasApostrophe;
        sawUpper |= isUpper;
        // The outer result tells whether the lookup ran, the inner optional whether an owner was
        // found; both must hold, and the owner's record id must lead back to the same account
        // number.
        const Result<std::optional<EmailOwner>> owner = EmailExists(api, email);
        QVERIFY2(owner && *owner, qPrintable(email));
        QCOMPARE((*owner)->recid, fields.at(1));
        QCOMPARE(GetAccountno(api, (*owner)->recid).value(), fields.at(0));
    }
    QVERIFY(sawLong && sawApostrophe && sawUpper);

    const Result<std::optional<EmailOwner>> nobody =
        EmailExists(api, QStringLiteral("nobody@nowhere.invalid"));
    // An unknown address is a successful lookup with no owner, and an unknown record id yields an
    // empty account number.
    QVERIFY(nobody && !*nobody);
    QVERIFY(!GetAccountno(api, QStringLiteral("no such id")).value());

    // A query the store refuses says so in the operator's words.
    const Result<QueryAnswer> refused =
        RunSqlQuery(api, QStringLiteral("select nonsense from nowhere"), 2000);
    // A statement the store rejects must come back as QueryFailed, with the message prefix the
    // operator sees.
    QCOMPARE(refused.error().code, ErrorCode::QueryFailed);
    QVERIFY(refused.error().message.startsWith(
        QStringLiteral("Connectivity to GoldMine Unexpectedly LOST!  GoldMine responded:")));

    // A group made through the API shows in the listing.
    const int32_t request = api.GMW_NV_Create();
    api.GMW_NV_SetValue(request, QStringLiteral("GroupName"), QStringLiteral("Spring fair"));
    api.GMW_NV_SetValue(request, QStringLiteral("GroupCode"), QStringLiteral("MKT"));
    api.GMW_NV_SetValue(request, QStringLiteral("SyncGroup"), QStringLiteral("1"));
    QVERIFY(api.GMW_Execute(QStringLiteral("CreateContactGroup"), request) >= 0);
    const QString groupNo = api.GMW_NV_GetValue(request, QStringLiteral("GroupNo"), QString());
    QVERIFY(!groupNo.isEmpty());
    const int32_t member = api.GMW_NV_Create();
    const int32_t membership = api.GMW_NV_Create();
    const QString accountNo = contacts.first().section(QLatin1Char('\t'), 0, 0);
    api.GMW_NV_SetValue(member, QStringLiteral("Accountno"), accountNo);
    api.GMW_NV_SetValue(membership, QStringLiteral("GroupNo"), groupNo);
    api.GMW_NV_AppendNvValue(membership, QStringLiteral("Members"), member);
    QVERIFY(api.GMW_Execute(QStringLiteral("AddContactGrpMembers"), membership) >= 0);
    const Run groups = runGmclient({QStringLiteral("groups"), storeDir()});
    QCOMPARE(groups.exitCode, 0);
    // The whole listing is trimmed and split as one line, so it must hold exactly this one group;
    // trimming keeps the final newline out of the last field.
    const QStringList groupFields = groups.out.trimmed().split(QLatin1Char('\t'));
    QCOMPARE(groupFields.size(), 5);
    QCOMPARE(groupFields.at(0), groupNo);
    QCOMPARE(groupFields.at(1), QStringLiteral("Spring fair"));
    QCOMPARE(groupFields.at(2), QStringLiteral("MKT"));
    QCOMPARE(groupFields.at(3), accountNo);
}

void TestGoldMineLink::serverAnswersExactly()
{
    QCOMPARE(createStore(QStringLiteral("ANN"), false).size(), 4);
    // Values are passed with surrounding spaces, a non-ASCII letter and an apostrophe, and the
    // common directory is passed empty, to show the server answers them byte for byte.
    QVERIFY(startServer({QStringLiteral("--username"), QStringLiteral("  Zoë O'Brien  "),
                         QStringLiteral("--commondir"), QString()}));
    DdeLink link;
    QCOMPARE(link.DDEInitiate(), DdeLink::Status::Linked);
    Result<QString> user = link.DDERequest(QStringLiteral("&username"));
    QVERIFY(user.ok());
    QCOMPARE(*user, QStringLiteral("  Zoë O'Brien  "));
    Result<QString> common = link.DDERequest(QStringLiteral("&commondir"));
    QVERIFY(common.ok());
    // An empty value is answered as an empty string, not as an error.
    QCOMPARE(*common, QString());
    Result<QString> unknown = link.DDERequest(QStringLiteral("&bogus"));
    QVERIFY(!unknown.ok());
    // An unknown item is an error that names the item.
    QVERIFY(unknown.error().message.contains(QStringLiteral("&bogus")));
    // The link stays usable after an unknown item.
    QVERIFY(link.DDERequest(QStringLiteral("&sysdir")).ok());
}

void TestGoldMineLink::serverSocketIsPrivate()
{
    QCOMPARE(createStore(QStringLiteral("ANN"), false).size(), 4);
    QVERIFY(startServer({}));
    // The socket folder must be 0700 and the socket 0600, a real socket and owned by this user,
    // whatever the umask was.
    QCOMPARE(modeOf(m_runtime->path() + QStringLiteral("/ruvelo-dde")), mode_t(0700));
    QCOMPARE(modeOf(socketPath()), mode_t(0600));
    struct stat info;
    QCOMPARE(lstat(QFile::encodeName(socketPath()).constData(), &info), 0);
    QVERIFY(S_ISSOCK(info.st_mode));
    QCOMPARE(info.st_uid, getuid());
}

void TestGoldMineLink::secondServerRefused()
{
    QCOMPARE(createStore(QStringLiteral("ANN"), false).size(), 4);
    QVERIFY(startServer({}));
    // With one server running, a second serve on the same store exits with status 1 and says the
    // service is already there.
    const Run second = runGmclient({QStringLiteral("serve"), storeDir()});
    QCOMPARE(second.exitCode, 1);
    QVERIFY2(second.err.contains(QStringLiteral("already")), qPrintable(second.err));
    // The first one still answers.
    DdeLink link;
    QCOMPARE(link.DDEInitiate(), DdeLink::Status::Linked);
    QVERIFY(link.DDERequest(QStringLiteral("&golddir")).ok());
}

void TestGoldMineLink::serverRemovesSocketWhenStopped_data()
{
    // Each row sends one signal; the server must exit normally with code 0 and take its socket
    // away, so a new link reports NotRunning.
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TestGoldMineLink::serverRemovesSocketWhenStopped()
{
    QFETCH(int, signalNumber);
    QCOMPARE(createStore(QStringLiteral("ANN"), false).size(), 4);
    QVERIFY(startServer({}));
    QVERIFY(QFile::exists(socketPath()));
    ::kill(static_cast<pid_t>(m_server->processId()), signalNumber);
    QVERIFY(m_server->waitForFinished(10000));
    QCOMPARE(m_server->exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_server->exitCode(), 0);
    QVERIFY(!QFile::exists(socketPath()));
    DdeLink link;
    QCOMPARE(link.DDEInitiate(), DdeLink::Status::NotRunning);
}

void TestGoldMineLink::serverReplacesSocketOfDeadServer()
{
    QCOMPARE(createStore(QStringLiteral("ANN"), false).size(), 4);
    QVERIFY(startServer({}));
    // SIGKILL leaves the socket file behind; the link must still report NotRunning because nothing
    // listens on it, and a new server must take the path over so the same link object then links.
    m_server->kill(); // no chance to clean up
    QVERIFY(m_server->waitForFinished(10000));
    QVERIFY(QFile::exists(socketPath()));
    DdeLink link;
    QCOMPARE(link.DDEInitiate(), DdeLink::Status::NotRunning);
    QVERIFY(startServer({}));
    QCOMPARE(link.DDEInitiate(), DdeLink::Status::Linked);
}

void TestGoldMineLink::serverRefusesOtherUser()
{
    // Only root can run a child as another user.
    if (geteuid() != 0)
        QSKIP("needs root to connect as another user");
    QCOMPARE(createStore(QStringLiteral("ANN"), false).size(), 4);
    QVERIFY(startServer({}));
    // Open the way in, as a careless umask or a wrong chmod might; the peer
    // check must still keep the answers from another user.
    const QByteArray directory = QFile::encodeName(m_runtime->path());
    const QByteArray socketDirectory = QFile::encodeName(m_runtime->path() + "/ruvelo-dde");
    const QByteArray socketFile = QFile::encodeName(socketPath());
    // Opens the runtime folder, socket folder and socket to everyone, so only the server's own
    // check on the peer can turn the other user away.
    chmod(directory.constData(), 0711);
    chmod(socketDirectory.constData(), 0711);
    chmod(socketFile.constData(), 0666);
    // In the child, exit codes report what happened: 10 if switching user failed, 11 if the
    // connection was refused, 12 if any answer arrived, and 0 if the server closed without
    // answering; _exit skips the test framework's exit handling in the forked copy.
    const pid_t child = fork();
    if (child == 0) {
        // The group is changed first, because after setuid the child would no longer have the
        // right to change it.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(10);
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, socketFile.constData(),
                    static_cast<size_t>(socketFile.size()));
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            _exit(11);
        const char request[] = {0, 0, 0, 7, '&', 's', 'y', 's', 'd', 'i', 'r'};
        [[maybe_unused]] const ssize_t sent = send(fd, request, sizeof request, MSG_NOSIGNAL);
        char answer[64];
        const ssize_t got = recv(fd, answer, sizeof answer, 0);
        _exit(got > 0 ? 12 : 0);
    }
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    // Modes are restored before the checks, so a failing check cannot leave the folders open for
    // later tests.
    chmod(socketDirectory.constData(), 0700);
    chmod(directory.constData(), 0700);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    // Our own user is still served.
    DdeLink link;
    QCOMPARE(link.DDEInitiate(), DdeLink::Status::Linked);
    QVERIFY(link.DDERequest(QStringLiteral("&sysdir")).ok());
}

void TestGoldMineLink::serverDropsBadRequests_data()
{
    QTest::addColumn<QByteArray>("request");
    // Explicit sizes keep the embedded zero bytes, which a plain C-string constructor would stop
    // at.
    QTest::newRow("length over the limit") << QByteArray("\0\1\0\1&sysdir", 11);
    QTest::newRow("request never finished") << QByteArray("\0\0\0\x07&sys", 8);
}

// Sends one malformed request on a raw connection; the server must close the connection without a
// reply and keep serving proper clients.
void TestGoldMineLink::serverDropsBadRequests()
{
    QFETCH(QByteArray, request);
    QCOMPARE(createStore(QStringLiteral("ANN"), false).size(), 4);
    QVERIFY(startServer({}));
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(socketPath());
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    QCOMPARE(::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    QCOMPARE(send(fd, request.constData(), static_cast<size_t>(request.size()), MSG_NOSIGNAL),
             ssize_t(request.size()));
    // The server hangs up without an answer, at the latest after its time-out.
    timeval timeout{15, 0};
    // A 15-second receive time-out makes recv return -1 instead of blocking forever if the server
    // never hangs up; only 0, an orderly close, passes.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    char answer[16];
    QCOMPARE(recv(fd, answer, sizeof answer, 0), ssize_t(0));
    ::close(fd);
    // Others are still served.
    DdeLink link;
    QCOMPARE(link.DDEInitiate(), DdeLink::Status::Linked);
    QVERIFY(link.DDERequest(QStringLiteral("&username")).ok());
}

// Holds a connection that sends nothing. Other clients must still be served in less than
// dde::kTimeoutMs, and the silent one must be dropped close to that time-out.
void TestGoldMineLink::serverDropsSilentClient()
{
    QCOMPARE(createStore(QStringLiteral("ANN"), false).size(), 4);
    QVERIFY(startServer({}));
    const int silent = connectTo(socketPath());
    QVERIFY(silent >= 0);
    // Started before the other link, so the wait measured below covers the whole time the silent
    // connection was open.
    QElapsedTimer timer;
    timer.start();
    // While it sits there, others are served at once.
    DdeLink link;
    QCOMPARE(link.DDEInitiate(), DdeLink::Status::Linked);
    QVERIFY(link.DDERequest(QStringLiteral("&sysdir")).ok());
    QVERIFY(timer.elapsed() < dde::kTimeoutMs);
    // Then the server hangs up on it, after the time-out and not long after.
    timeval timeout{15, 0};
    setsockopt(silent, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    char answer[16];
    QCOMPARE(recv(silent, answer, sizeof answer, 0), ssize_t(0));
    const qint64 waited = timer.elapsed();
    ::close(silent);
    // A coarse timer may fire up to 5% early.
    QVERIFY2(waited >= qint64{dde::kTimeoutMs} * 9 / 10 && waited < qint64{dde::kTimeoutMs} * 2,
             qPrintable(QString::number(waited)));
}

void TestGoldMineLink::serverRefusesSocketOfAnotherUser()
{
    // Handing the planted socket to another owner needs root.
    if (geteuid() != 0)
        QSKIP("needs root to plant a socket of another user");
    QCOMPARE(createStore(QStringLiteral("ANN"), false).size(), 4);
    // Creates the socket folder first, since bind needs the folder to exist.
    QVERIFY(dde::socketDirectory(true).ok());
    // Plant a socket that nobody listens on, owned by "nobody".
    const QByteArray native = QFile::encodeName(socketPath());
    const int planted = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, native.constData(), static_cast<size_t>(native.size()));
    // Binding creates the socket file, and closing the descriptor leaves that file with no
    // listener behind it.
    QCOMPARE(bind(planted, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ::close(planted);
    // lchown changes the socket file itself rather than anything it might point to.
    QCOMPARE(lchown(native.constData(), 65534, 65534), 0);

    const Run server = runGmclient({QStringLiteral("serve"), storeDir()});
    QCOMPARE(server.exitCode, 1);
    QVERIFY2(server.err.contains(QStringLiteral("another user")), qPrintable(server.err));
    struct stat info;
    QCOMPARE(lstat(native.constData(), &info), 0);
    QCOMPARE(info.st_uid, uid_t(65534)); // left where it was, for the operator to see
    DdeLink link;
    // With the planted socket left in place, the link must not succeed.
    QVERIFY(link.DDEInitiate() != DdeLink::Status::Linked);
}

// Relies on the test running from the folder that holds the library: the default constructor must
// pick that copy, and a working NV_Create with no bind error shows its functions were found.
void TestGoldMineLink::libraryBesideExecutableFirst()
{
    // This test runs from the directory that holds libgm7s32.so.
    LibraryGoldMineApi api;
    QCOMPARE(api.libraryFileName(), libraryPath());
    QVERIFY(api.GMW_NV_Create() > 0);
    QVERIFY(api.lastBindError().isEmpty());
}

void TestGoldMineLink::missingLibrary_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("no such file") << QStringLiteral("/nonexistent-ruvelo/libgm7s32.so");
    // A bare name makes the system loader search for a real library that lacks the GMW functions.
    QTest::newRow("a library without the functions") << QStringLiteral("libsqlite3.so.0");
}

// With no usable library every call returns a failure value instead of crashing: kMissingLibrary
// from LoadBDE, negative numbers from Query, NV_Create and Execute, and an empty string from
// NV_GetValue even though a default was given.
void TestGoldMineLink::missingLibrary()
{
    QFETCH(QString, path);
    LibraryGoldMineApi api(path);
    QCOMPARE(api.GMW_LoadBDE("/s", "G:", "C:", "U", "P"), LibraryGoldMineApi::kMissingLibrary);
    QVERIFY(!api.lastBindError().isEmpty());
    QVERIFY(api.GMW_DS_Query(QStringLiteral("select 1")) < 0);
    QVERIFY(api.GMW_NV_Create() < 0);
    QCOMPARE(api.GMW_NV_GetValue(1, QStringLiteral("x"), QStringLiteral("d")), QString());
    QVERIFY(api.GMW_Execute(QStringLiteral("WriteContact"), 1) < 0);

    // Start-up reports it as the plain "cannot load" reason, with the
    // binding's own account of what went wrong under it.
    ScriptedPrompts prompts;
    // Settings arrive filled in except for the password.
    ConnectionSettings settings{"/s", "G:", "C:", "U", ""};
    DdeLink link;
    QCOMPARE(RunStartup(link, api, prompts, settings), StartupOutcome::EndProgram);
    QCOMPARE(api.loadFailureReason(), api.lastBindError());
    QCOMPARE(prompts.messages().first().text,
             QStringLiteral("Error#: -2\n\rUnable to Load GoldMine API.\n\r") +
                 api.lastBindError());
    // section with -1 takes the last path part: "/nonexistent-ruvelo/libgm7s32.so" gives
    // "libgm7s32.so", and "libsqlite3.so.0" stays as it is.
    QVERIFY2(api.lastBindError().contains(path.section(QLatin1Char('/'), -1)),
             qPrintable(api.lastBindError()));
    QVERIFY2(api.lastBindError().contains(QStringLiteral("GMW_LoadBDE")) ||
                 api.lastBindError().contains(QStringLiteral("No such file")),
             qPrintable(api.lastBindError()));
}

void TestGoldMineLink::damagedStoreNamedAtStartup_data()
{
    QTest::addColumn<QString>("damage");
    // Every row expects -1 as the error number; file is the store file to damage and reported is
    // the text the message must contain.
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("reported");
    QTest::newRow("GoldMine database cut short") << "truncate" << -1 << "goldmine.db"
                                                 << "database disk image is malformed";
    QTest::newRow("text in place of the contact database") << "text" << -1 << "common.db"
                                                           << "file is not a database";
    QTest::newRow("contact database missing") << "remove" << -1 << "common.db"
                                              << "missing";
}

// Damages one store file after init and before serve; start-up must then load the API once and end
// with one message naming the damaged file and the cause.
void TestGoldMineLink::damagedStoreNamedAtStartup()
{
    QFETCH(QString, damage);
    QFETCH(int, result);
    QFETCH(QString, file);
    QFETCH(QString, reported);
    QCOMPARE(createStore(QStringLiteral("ANN"), false).size(), 4);
    const QString path = storeDir() + QLatin1Char('/') + file;
    if (damage == QStringLiteral("truncate")) {
        // Keeps the first half of the file.
        QVERIFY(QFile::resize(path, QFileInfo(path).size() / 2));
    } else if (damage == QStringLiteral("text")) {
        QFile text(path);
        QVERIFY(text.open(QIODevice::WriteOnly | QIODevice::Truncate));
        text.write("Dear diary, today the database became a letter.\n");
    } else {
        QVERIFY(QFile::remove(path));
    }
    // Told the user name, the client need not read the store itself.
    QVERIFY(startServer({QStringLiteral("--username"), QStringLiteral("ANN")}));
    DdeLink link;
    CountingApi api;
    ScriptedPrompts prompts;
    prompts.answerInput(kPassword);
    ConnectionSettings settings;
    QCOMPARE(RunStartup(link, api, prompts, settings), StartupOutcome::EndProgram);
    QCOMPARE(api.loads, 1);
    QCOMPARE(prompts.messages().size(), 1);
    // The message is split on its carriage-return line-feed separators; value returns an empty
    // string for a missing line, so a short message fails a comparison instead of going out of
    // range.
    const QStringList lines = prompts.messages().first().text.split(QStringLiteral("\n\r"));
    QCOMPARE(lines.value(0), QStringLiteral("Error#: ") + QString::number(result));
    QCOMPARE(lines.value(1), QStringLiteral("Unable to Load GoldMine API."));
    // The third line must begin with the damaged file's full path.
    QVERIFY2(lines.value(2).startsWith(path), qPrintable(lines.value(2)));
    QVERIFY2(lines.value(2).contains(reported), qPrintable(lines.value(2)));
}

// Runs the tests on a QCoreApplication with no GUI; the moc include is needed because the Q_OBJECT
// class is declared in this file.
QTEST_GUILESS_MAIN(TestGoldMineLink)
#include "TestGoldMineLink.moc"
