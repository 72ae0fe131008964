/*
 * Tests gm7bridge, a child process that runs the gm7s32 library for bridge::Client, from both
 * ends. Most slots go through Client calls, some checked against answers from the same library
 * called in this process. The others write raw request frames to the executable and read back its
 * framed answers. A frame is a 4-byte little-endian length followed by a body whose first byte is
 * a call in requests and a status in answers; the helpers at the top build and split frames. One
 * store, created once in initTestCase inside a temporary directory, is shared by all slots, and
 * broken bridges are played by shell scripts written to the same directory.
 */
#include "bridge/Client.h"
#include "bridge/Protocol.h"
#include "goldmine/gm7s32.h"
#include "standin/gm7s32/Store.h"
#include "support/StoreSql.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <csignal>
#include <string>
#include <vector>

using bridge::Call;
using bridge::Client;

namespace {

// Path of the gm7bridge executable under the directory the RUVELO_BIN_DIR macro gives; most slots
// start it through Client, the raw-protocol slots through QProcess.
const char *const kBridge = RUVELO_BIN_DIR "/gm7bridge";
const char *const kUser = "MASTER";
// The store is created with this user and password; passwordLeavesNoTrace searches the bridge's
// output and memory for exactly these bytes.
const char *const kPassword = "Sentinel-7c2a-Bridge-Passw0rd";

// The 4-byte header holds the body length, low byte first, so a 9-byte body gets the header 09 00
// 00 00.
QByteArray frame(const QByteArray &body)
{
    QByteArray bytes(4, '\0');
    const auto length = static_cast<uint32_t>(body.size());
    for (int index = 0; index < 4; ++index)
        bytes[index] = static_cast<char>((length >> (8 * index)) & 0xff);
    return bytes + body;
}

// Every number in a request is encoded this way; le32(-1), as in the negative sizing row, becomes
// ff ff ff ff after conversion to uint32_t.
QByteArray le32(uint32_t value)
{
    QByteArray bytes(4, '\0');
    for (int index = 0; index < 4; ++index)
        bytes[index] = static_cast<char>((value >> (8 * index)) & 0xff);
    return bytes;
}

// A text field is its byte length as le32 followed by the bytes, with no terminator, so
// text("select 1") is 12 bytes.
QByteArray text(const QByteArray &bytes)
{
    return le32(static_cast<uint32_t>(bytes.size())) + bytes;
}

// The framed greeting is 13 bytes: 4 of header, the call byte, magic, version. The defaults match
// this build, so the malformed rows override only one of them.
QByteArray hello(uint32_t version = bridge::kVersion, uint32_t magic = bridge::kMagic)
{
    return frame(QByteArray(1, char(Call::Hello)) + le32(magic) + le32(version));
}

// The bodies of the frames in a stream of answers.
QList<QByteArray> frames(QByteArray stream)
{
    QList<QByteArray> bodies;
    // The length is rebuilt from byte 3 down to byte 0, so the header is read as little-endian. A
    // trailing partial frame ends the loop and is dropped, which lets passwordLeavesNoTrace call
    // this on a stream that is still arriving.
    while (stream.size() >= 4) {
        uint32_t length = 0;
        for (int index = 3; index >= 0; --index)
            length = (length << 8) | static_cast<uint8_t>(stream[index]);
        if (stream.size() < 4 + static_cast<qsizetype>(length))
            break;
        bodies.append(stream.mid(4, length));
        stream.remove(0, 4 + length);
    }
    return bodies;
}

// Runs one scalar query on the store's common.db, opened read-only outside the bridge, and returns
// the first column. It returns -1 when opening, preparing or stepping fails, so a broken query
// fails its comparison instead of matching.
int count(const QString &store, const char *sql)
{
    sqlite3 *db = nullptr;
    int result = -1;
    sqlite3_stmt *statement = nullptr;
    if (openStore((store + "/common.db").toUtf8().constData(), &db, SQLITE_OPEN_READONLY,
                  nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        result = sqlite3_column_int(statement, 0);
    // sqlite3_finalize and sqlite3_close accept null, so this cleanup runs whichever step failed.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return result;
}

// The whole fetch text of a query, by the sizing call and the reading call.
template <typename Fetch> QByteArray fetchAll(Fetch fetch, int32_t handle, int32_t *result)
{
    // The sizing call passes a buffer size of 0 and a count of 100 and answers the size the text
    // needs. A negative answer is an error code and is passed back through result with no text.
    char sizing[1] = {'\0'};
    const int32_t size = fetch(handle, sizing, 0, 100);
    if (size < 0) {
        *result = size;
        return {};
    }
    // The buffer is one byte larger than the size and is filled with 0x7f, so the returned array
    // also shows whether the library writes past the size. fetchTextMatchesInProcess compares that
    // byte too.
    std::vector<char> buffer(static_cast<size_t>(size) + 1, '\x7f');
    *result = fetch(handle, buffer.data(), size, 0);
    // Returns the whole buffer, extra byte included, not only the length the reading call
    // reported.
    return QByteArray(buffer.data(), static_cast<qsizetype>(buffer.size()));
}

} // namespace

// gm7bridge against the real stand-in library: every call, the fetch text,
// bad handles, unanswered calls that fail, broken streams in both
// directions, and the password, which must not outlive GMW_LoadBDE.
class TestBridgeProtocol : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Store directory inside m_dir; every slot that logs in uses this one store.
    QString m_store;

    std::string storePath() const { return m_store.toStdString(); }
    // Logs in to the shared store with the library's own alias names; the password can be
    // overridden for the refused-login check.
    int32_t load(Client &client, const char *password = kPassword)
    {
        return client.loadBDE(storePath(), gm7s32::goldMineAlias(), gm7s32::commonAlias(), kUser,
                              password);
    }
    // Writes a script that plays a broken bridge.
    QString script(const QString &name, const QByteArray &body)
    {
        // Scripts are named after the data row and live in the temporary directory, so they go
        // away with it.
        QString path = m_dir.filePath(name);
        QFile file(path);
        // An empty path tells brokenAnswers that the script could not be written.
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write("#!/bin/sh\n" + body + "\n");
        file.close();
        // The owner execute bit lets the script be started directly as the bridge executable
        // through its shebang line.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Runs once, before the other slots. QtTest runs slots in declaration order, so counts
        // taken later include the rows written by earlier slots.
        QVERIFY(m_dir.isValid());
        m_store = m_dir.filePath("store");
        std::string error;
        QVERIFY2(gm7s32::createStore(storePath(), kUser, kPassword, &error), error.c_str());
    }

    void everyCall()
    {
        Client client(kBridge);
        // Before any login, a query gets kQueryNotLoaded instead of a handle.
        QCOMPARE(client.dsQuery("select 1"), gm7s32::kQueryNotLoaded);
        // The bridge reports its pointer width, which must match this process's own.
        QCOMPARE(client.bridgeBits(), uint32_t(sizeof(void *) * 8));
        QCOMPARE(load(client, "wrong"), gm7s32::kLoadUserRefused);
        // A store directory that does not exist fails before login, and the client keeps the
        // reason text for loadFailureReason.
        QCOMPARE(client.loadBDE(m_dir.filePath("no-store").toStdString(),
                                "GoldMine:", "Common:", kUser, kPassword),
                 gm7s32::kLoadCannotStart);
        const std::optional<std::string> reason = client.loadFailureReason();
        QVERIFY(reason && reason->find("no-store is not a directory") != std::string::npos);
        // A successful login after two failed ones shows that those failures left the client
        // usable.
        QVERIFY(load(client) >= 0);

        const int32_t contact = client.nvCreate();
        QVERIFY(contact > 0);
        QCOMPARE(client.nvSetValue(contact, "Email", "every@call.example"), 0);
        QCOMPARE(client.nvSetValue(contact, "Company", "Every Call Ltd"), 0);
        QCOMPARE(client.nvGetValue(contact, "Company", "none"), std::string("Every Call Ltd"));
        QCOMPARE(client.nvGetValue(contact, "Absent", "the default"), std::string("the default"));
        // WriteContact fills RECID into the container, which is read back next to find the
        // contact's row.
        QVERIFY(client.execute("WriteContact", contact) >= 0);
        const std::optional<std::string> recid = client.nvGetValue(contact, "RECID", "");
        QVERIFY(recid && !recid->empty());
        // Checked directly in common.db, so the row reached the store and not only the bridge.
        QCOMPARE(count(m_store, "select count(*) from contact1 where company='Every Call Ltd'"), 1);

        const int32_t query =
            client.dsQuery("select accountno from contact1 where recid='" + *recid + "'");
        QVERIFY(query > 0);
        int32_t length = 0;
        const QByteArray packet = fetchAll(
            [&](int32_t h, char *b, int32_t s, int32_t c) { return client.dsFetch(h, b, s, c); },
            query, &length);
        // More than 11 bytes are required because the account number is read from offset 11 below.
        QVERIFY(length > 11);
        // The four bytes at offset 5, read as a decimal number, must give 1 for the one contact
        // the RECID selects.
        QCOMPARE(packet.mid(5, 4).toInt(), 1);
        QCOMPARE(client.dsClose(query), 0);

        // A group with the contact as member: AppendNvValue and EraseAll.
        const int32_t group = client.nvCreate();
        client.nvSetValue(group, "GroupName", "Bridge group");
        client.nvSetValue(group, "GroupCode", "BRG");
        QVERIFY(client.execute("CreateContactGroup", group) >= 0);
        const std::optional<std::string> groupNo = client.nvGetValue(group, "GroupNo", "");
        QVERIFY(groupNo && !groupNo->empty());
        const int32_t member = client.nvCreate();
        const int32_t request = client.nvCreate();
        // The account number runs from offset 11 up to the first carriage return after it.
        const std::string accountNo = packet.mid(11, packet.indexOf('\r', 11) - 11).toStdString();
        QCOMPARE(client.nvSetValue(member, "Accountno", accountNo), 0);
        QCOMPARE(client.nvSetValue(request, "GroupNo", *groupNo), 0);
        QCOMPARE(client.nvAppendNvValue(request, "Members", member), 0);
        QVERIFY(client.execute("AddContactGrpMembers", request) >= 0);
        // Only the member just added has a non-empty account number in contgrps.
        QCOMPARE(count(m_store, "select count(*) from contgrps where accountno<>''"), 1);
        // nvEraseAll empties the container, so reading GroupNo afterwards falls back to the
        // default.
        QCOMPARE(client.nvEraseAll(request), 0);
        QCOMPARE(client.nvGetValue(request, "GroupNo", "gone"), std::string("gone"));
        for (int32_t handle : {contact, group, member, request})
            QCOMPARE(client.nvDelete(handle), 0);
        // No unanswered call failed and the bridge is still running at the end.
        QVERIFY(!client.earlierFailure());
        QVERIFY(client.stoppedReason().empty());
    }

    // The fetch text through the bridge is byte for byte what the library
    // hands a caller in its own process, including the bytes after it.
    void fetchTextMatchesInProcess()
    {
        Client client(kBridge);
        QVERIFY(load(client) >= 0);
        // The names cover a non-ASCII company in UTF-8 and one with single quotes. Each email
        // takes the first three bytes of the name, which is "Ær" for the first name because Æ is
        // two bytes.
        for (const char *name : {"Ærø Fisk", "Bob", "Carol 'C'"}) {
            const int32_t contact = client.nvCreate();
            client.nvSetValue(contact, "Company", name);
            client.nvSetValue(contact, "Email", std::string(name).substr(0, 3) + "@x.example");
            QVERIFY(client.execute("WriteContact", contact) >= 0);
            client.nvDelete(contact);
        }
        const char *sql = "select company from contact1 order by company";
        // The same library is loaded in this process as well, on the same store, to give the
        // reference text.
        QVERIFY(GMW_LoadBDE(storePath().c_str(), gm7s32::goldMineAlias().c_str(),
                            gm7s32::commonAlias().c_str(), kUser, kPassword) >= 0);
        int32_t directLength = 0;
        const int32_t directQuery = GMW_DS_Query(sql, nullptr, nullptr, nullptr);
        // GMW_DS_Fetch fits fetchAll directly; the bridged side wraps the client in a lambda of
        // the same shape.
        const QByteArray direct = fetchAll(GMW_DS_Fetch, directQuery, &directLength);
        GMW_DS_Close(directQuery);
        int32_t bridgedLength = 0;
        const QByteArray bridged = fetchAll(
            [&](int32_t h, char *b, int32_t s, int32_t c) { return client.dsFetch(h, b, s, c); },
            client.dsQuery(sql), &bridgedLength);
        QVERIFY(directLength > 0);
        QCOMPARE(bridgedLength, directLength);
        // The arrays include the trailing 0x7f byte, so a difference after the text fails too.
        QCOMPARE(bridged, direct);
        // The company's UTF-8 bytes arrive unchanged, followed by the carriage return that ends
        // the field.
        QVERIFY(bridged.contains("\xc3\x86r\xc3\xb8 Fisk\r"));
    }

    // The reading call after a sizing call comes from what the bridge read
    // ahead; any other sequence of fetches still gets what the library itself
    // answers, call for call, as in the program's own process.
    void readingAhead()
    {
        Client client(kBridge);
        QVERIFY(load(client) >= 0);
        const int32_t contact = client.nvCreate();
        client.nvSetValue(contact, "Email", "ahead@x.example");
        client.nvSetValue(contact, "Company", "Read Ahead Ltd");
        QVERIFY(client.execute("WriteContact", contact) >= 0);
        QVERIFY(GMW_LoadBDE(storePath().c_str(), gm7s32::goldMineAlias().c_str(),
                            gm7s32::commonAlias().c_str(), kUser, kPassword) >= 0);
        const char *sql = "select company from contact1 where company='Read Ahead Ltd'";

        // One sequence of calls, made through the bridge and in process. The
        // buffers start zero-filled, as the program's do: the bridge's own
        // buffer does, so bytes the library leaves alone come back as zeros.
        const auto sequence = [&](auto fetch, auto query, auto close) {
            QList<int32_t> results;
            QByteArray texts;
            int32_t handle = query(sql);
            char sizing[1] = {'\0'};
            const int32_t size = fetch(handle, sizing, 0, 10);
            results << size << sizing[0];
            std::vector<char> text(static_cast<size_t>(std::max(size, 0)) + 1, '\0');
            results << fetch(handle, text.data(), size, 0);
            texts += QByteArray(text.data(), static_cast<qsizetype>(text.size()));
            // Reading the same handle a second time shows the second read is not served from a
            // read-ahead that was already used up.
            results << fetch(handle, text.data(), size, 0); // read a second time
            texts += QByteArray(text.data(), static_cast<qsizetype>(text.size()));
            results << close(handle);
            // Fresh handle. This time the reading call asks for 3 bytes, not the size answered, so
            // what was read ahead does not fit and the call must reach the library.
            handle = query(sql);
            results << fetch(handle, sizing, 0, 10);
            std::vector<char> small(4, '\0');
            results << fetch(handle, small.data(), 3, 0); // not the size answered
            texts += QByteArray(small.data(), 4);
            // Two more sizing calls on the handle, the second with a null buffer, so their answers
            // are compared too.
            results << fetch(handle, sizing, 0, 10) << fetch(handle, nullptr, 0, 10);
            results << close(handle);
            return qMakePair(results, texts);
        };
        const auto bridged = sequence(
            [&](int32_t h, char *b, int32_t s, int32_t c) { return client.dsFetch(h, b, s, c); },
            [&](const char *q) { return client.dsQuery(q); },
            [&](int32_t h) { return client.dsClose(h); });
        // The query that brings its sizing call along.
        const auto sized = sequence(
            [&](int32_t h, char *b, int32_t s, int32_t c) { return client.dsFetch(h, b, s, c); },
            [&](const char *q) { return client.dsQuery(q, 10); },
            [&](int32_t h) { return client.dsClose(h); });
        const auto direct = sequence(
            GMW_DS_Fetch, [](const char *q) { return GMW_DS_Query(q, nullptr, nullptr, nullptr); },
            GMW_DS_Close);
        // All ten results and all texts must match the in-process run, for both bridged variants.
        QCOMPARE(bridged.first, direct.first);
        QCOMPARE(bridged.second, direct.second);
        QCOMPARE(sized.first, direct.first);
        QCOMPARE(sized.second, direct.second);
        QVERIFY(bridged.second.contains("Read Ahead Ltd\r"));
        QVERIFY(client.stoppedReason().empty());
    }

    void badHandles()
    {
        Client client(kBridge);
        QVERIFY(load(client) >= 0);
        char buffer[8] = {};
        // 987654 was never returned by any query, so the library itself rejects this fetch.
        QCOMPARE(client.dsFetch(987654, buffer, 0, 10), gm7s32::kFetchBadHandle);
        // Handles the library never gives are answered at once.
        QCOMPARE(client.dsClose(-5), gm7s32::kBadHandle);
        QCOMPARE(client.nvDelete(0), gm7s32::kBadHandle);
        QCOMPARE(client.execute("WriteContact", 987654), gm7s32::kExecBadContainer);
        QCOMPARE(client.nvGetValue(987654, "Email", "fallback"), std::string("fallback"));
        // A real query handle, but a reading call (size 5, count 0) with no sizing call before it
        // is refused as not prepared.
        const int32_t query = client.dsQuery("select 1");
        QCOMPARE(client.dsFetch(query, buffer, 5, 0), gm7s32::kFetchNotPrepared);
        // A delete statement is refused whether or not a sizing count comes with it.
        QCOMPARE(client.dsQuery("delete from contact1"), gm7s32::kQueryRefused);
        QCOMPARE(client.dsQuery("delete from contact1", 10), gm7s32::kQueryRefused);
        QVERIFY(!client.earlierFailure());
        // Released without waiting, an unknown handle fails the next answered
        // call instead, which then does not run.
        QCOMPARE(client.dsClose(987654), 0);
        // This nvCreate does not run. Its result is the DS_Close failure, and earlierFailure names
        // that call.
        QCOMPARE(client.nvCreate(), gm7s32::kBadHandle);
        QCOMPARE(client.earlierFailure()->call, Call::DS_Close);
        QCOMPARE(client.nvDelete(987654), 0);
        // Same pattern with nvDelete: the Execute reports the earlier failure instead of running.
        QCOMPARE(client.execute("WriteContact", 987654), gm7s32::kBadHandle);
        QCOMPARE(client.earlierFailure()->call, Call::NV_Delete);
        // A failure is reported only once, so the repeated Execute runs and the library rejects
        // the container itself.
        QCOMPARE(client.execute("WriteContact", 987654), gm7s32::kExecBadContainer);
        QVERIFY(client.stoppedReason().empty());
    }

    // A call sent without waiting that fails is reported by the next
    // answered call, which is not carried out.
    void unansweredFailureStopsTheNextCall()
    {
        Client client(kBridge);
        QVERIFY(load(client) >= 0);
        // Counted first because earlier slots have already added contacts to the shared store.
        const int before = count(m_store, "select count(*) from contact1");
        const int32_t contact = client.nvCreate();
        QCOMPARE(client.nvSetValue(contact, "Email", "half@filled.example"), 0);
        QCOMPARE(client.nvSetValue(contact, "", "nameless"), 0); // fails in the library
        QCOMPARE(client.nvSetValue(contact, "Company", "Half"), 0);
        // The setters returned 0 without waiting; this Execute carries the empty-name failure
        // instead of its own result.
        QCOMPARE(client.execute("WriteContact", contact), gm7s32::kBadArgument);
        QVERIFY(client.earlierFailure());
        QCOMPARE(client.earlierFailure()->call, Call::NV_SetValue);
        QCOMPARE(client.earlierFailure()->result, gm7s32::kBadArgument);
        // The unchanged count shows that WriteContact was not carried out.
        QCOMPARE(count(m_store, "select count(*) from contact1"), before);
        // Reported once: the same call now runs.
        QVERIFY(client.execute("WriteContact", contact) >= 0);
        QCOMPARE(count(m_store, "select count(*) from contact1"), before + 1);

        // 55555 is not a container handle, and the failure comes back with the next answered call.
        QCOMPARE(client.nvEraseAll(55555), 0);
        // The getter is not carried out, so it gives its default even though Company was set.
        QCOMPARE(client.nvGetValue(contact, "Company", "reported"), std::string("reported"));
        QCOMPARE(client.earlierFailure()->call, Call::NV_EraseAll);
        // The unanswered append of a bad member handle is reported here by a fetch; earlierFailure
        // shows the kBadHandle came from the append.
        QCOMPARE(client.nvAppendNvValue(contact, "Members", 55555), 0);
        char buffer[1];
        QCOMPARE(client.dsFetch(1, buffer, 0, 1), gm7s32::kBadHandle);
        QCOMPARE(client.earlierFailure()->call, Call::NV_AppendNvValue);
        QVERIFY(client.stoppedReason().empty());
    }

    void libraryThatDoesNotLoad()
    {
        // --library points the bridge at a path that does not exist, so binding the library fails
        // while the bridge process keeps running.
        Client client(kBridge, {"--library", m_dir.filePath("absent/libgm7s32.so").toStdString()});
        // Login returns bridge::kUnboundLibrary, and bindError keeps the loader's message naming
        // the path.
        QCOMPARE(load(client), bridge::kUnboundLibrary);
        QVERIFY2(client.bindError().find("absent/libgm7s32.so") != std::string::npos,
                 client.bindError().c_str());
        // Later calls return kUnboundFunction, and nvGetValue gives nullopt instead of its
        // default.
        QCOMPARE(client.nvCreate(), bridge::kUnboundFunction);
        QCOMPARE(client.nvGetValue(1, "a", "b"), std::nullopt);
        // This is not a stop: the bridge process answers every one of these calls.
        QVERIFY(client.stoppedReason().empty());
    }

    void bridgeThatDoesNotStart()
    {
        // The executable does not exist, so the first call finds that the bridge never started and
        // returns Client::kStopped with that reason.
        Client client(m_dir.filePath("no-such-bridge").toStdString());
        QCOMPARE(load(client), Client::kStopped);
        QVERIFY2(client.stoppedReason().starts_with("The GoldMine API stopped: gm7bridge could "
                                                    "not be started"),
                 client.stoppedReason().c_str());
        // Once stopped, the client stays stopped.
        QCOMPARE(client.nvCreate(), Client::kStopped);
    }

    void bridgeKilled()
    {
        Client client(kBridge);
        QVERIFY(load(client) >= 0);
        const int32_t contact = client.nvCreate();
        QVERIFY(contact > 0);
        // The bridge is killed directly through its process id.
        QCOMPARE(::kill(static_cast<pid_t>(client.processId()), SIGKILL), 0);
        // An unanswered call still returns 0 because the client has not waited on the dead bridge
        // yet.
        QCOMPARE(client.nvSetValue(contact, "Email", "after@kill.example"), 0);
        // The first answered call finds the bridge gone and records the signal in stoppedReason.
        QCOMPARE(client.execute("WriteContact", contact), Client::kStopped);
        QVERIFY2(client.stoppedReason() ==
                     "The GoldMine API stopped: gm7bridge was ended by signal 9 (Killed).",
                 client.stoppedReason().c_str());
        // Every later call fails at once.
        QCOMPARE(client.nvSetValue(contact, "Email", "later@kill.example"), Client::kStopped);
        QCOMPARE(client.nvCreate(), Client::kStopped);
        // A stopped client gives nvGetValue's default.
        QCOMPARE(client.nvGetValue(contact, "Email", "default"), std::string("default"));
        char buffer[4] = {'a', 'b', 'c', '\0'};
        QCOMPARE(client.dsFetch(1, buffer, 3, 0), Client::kStopped);
        // A failed fetch leaves the caller's buffer untouched.
        QCOMPARE(QByteArray(buffer), QByteArray("abc"));
    }

    void brokenAnswers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("reason");
        // The greeting's answer: status Ok, version 2, 64 bits.
        const QByteArray greeted = "dd bs=1 count=13 status=none >/dev/null\n"
                                   "printf '\\011\\000\\000\\000\\000\\002\\000\\000\\000\\100\\000"
                                   "\\000\\000'\n";
        // The script exits before reading anything, so the client reports the exit status instead
        // of a read error.
        QTest::newRow("exits at once") << QByteArray("exit 7")
                                       << "The GoldMine API stopped: gm7bridge exited with status "
                                          "7.";
        // printf writes answer bytes as octal escapes. The cat that follows drains stdin and keeps
        // the script alive, so the failure comes from the answer and not from the exit.
        QTest::newRow("wrong greeting")
            << QByteArray("dd bs=1 count=13 status=none >/dev/null\n"
                          "printf '\\005\\000\\000\\000\\000\\002\\000\\000\\000'\n"
                          "exec cat >/dev/null")
            << "The GoldMine API stopped: gm7bridge answered the greeting with something else.";
        // From here on each script also swallows the 5-byte NV_Create frame (4-byte header, 1 call
        // byte) that nvCreate sends, then answers it badly.
        QTest::newRow("unknown status") << greeted + "dd bs=1 count=5 status=none >/dev/null\n"
                                                     "printf '\\005\\000\\000\\000\\011abcd'\n"
                                                     "exec cat >/dev/null"
                                        << "The GoldMine API stopped: gm7bridge's answer could "
                                           "not be read.";
        QTest::newRow("result cut short") << greeted + "dd bs=1 count=5 status=none >/dev/null\n"
                                                       "printf '\\003\\000\\000\\000\\000ab'\n"
                                                       "exec cat >/dev/null"
                                          << "The GoldMine API stopped: gm7bridge's answer could "
                                             "not be read.";
        // This script exits after a partial answer, so the exit status is what gets reported.
        QTest::newRow("answer cut off") << greeted + "dd bs=1 count=5 status=none >/dev/null\n"
                                                     "printf '\\011\\000\\000\\000\\000ab'\nexit 3"
                                        << "The GoldMine API stopped: gm7bridge exited with "
                                           "status 3.";
        // The announced length is reported as unreadable while the script is still alive.
        QTest::newRow("huge answer")
            << greeted + "dd bs=1 count=5 status=none >/dev/null\n"
                         "printf '\\377\\377\\377\\377\\000'\nexec cat >/dev/null"
            << "The GoldMine API stopped: gm7bridge's answer could not "
               "be read.";
    }
    void brokenAnswers()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, reason);
        // The data tag names the script, so each row gets its own file.
        const QString fake = script(QTest::currentDataTag() + QStringLiteral(".sh"), body);
        QVERIFY(!fake.isEmpty());
        Client client(fake.toStdString());
        // Starting the bridge, the greeting and the first call all happen inside this nvCreate;
        // the second call shows that the stop persists.
        QCOMPARE(client.nvCreate(), Client::kStopped);
        QCOMPARE(QString::fromStdString(client.stoppedReason()), reason);
        QCOMPARE(client.nvCreate(), Client::kStopped);
    }

    void malformedRequests_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QString>("reason");
        const QByteArray create = frame(QByteArray(1, char(Call::NV_Create)));
        // A request frame is sent with no greeting before it.
        QTest::newRow("no greeting") << create << "a request came before the greeting";
        QTest::newRow("wrong version")
            << hello(3) << "the program speaks version 3, this bridge version 2";
        QTest::newRow("wrong magic") << hello(1, 0x12345678) << "the greeting is not gm7bridge's";
        QTest::newRow("unknown call")
            << hello() + frame(QByteArray(1, char(99))) << "unknown call 99";
        // An empty body has no call byte and is reported as call 0.
        QTest::newRow("empty frame") << hello() + frame({}) << "unknown call 0";
        // The no-answer bit is set on Execute, which the bridge refuses because Execute's result
        // has to come back.
        QTest::newRow("unanswered Execute")
            << hello() + frame(QByteArray(1, char(uint8_t(Call::Execute) | bridge::kNoAnswer)) +
                               text("WriteContact") + le32(1))
            << "GMW_Execute needs an answer";
        // One byte follows NV_Create's empty request.
        QTest::newRow("extra bytes") << hello() + frame(QByteArray(1, char(Call::NV_Create)) + "x")
                                     << "the request for GMW_NV_Create does not have the expected "
                                        "fields";
        // The text field announces 1000 bytes, but the frame holds only six more.
        QTest::newRow("text longer than frame")
            << hello() + frame(QByteArray(1, char(Call::DS_Query)) + le32(1000) + "select")
            << "the request for GMW_DS_Query does not have the expected fields";
        // le32(-1) sends ff ff ff ff, which the bridge reads as a signed count of -1.
        QTest::newRow("negative sizing count")
            << hello() + frame(QByteArray(1, char(Call::DS_Query)) + text("select 1") + le32(-1))
            << "GMW_DS_Query's sizing count is negative";
        // A fetch with handle 1, size 0 and count 1, followed by a flag byte of 7.
        QTest::newRow("bad buffer flag")
            << hello() + frame(QByteArray(1, char(Call::DS_Fetch)) + le32(1) + le32(0) + le32(1) +
                               QByteArray(1, char(7)))
            << "GMW_DS_Fetch's buffer flag is not 0, 1 or 2";
        // Flag 2 asks for read-ahead, but size 5 with count 0 makes this a reading call.
        QTest::newRow("read ahead of a reading call")
            << hello() + frame(QByteArray(1, char(Call::DS_Fetch)) + le32(1) + le32(5) + le32(0) +
                               QByteArray(1, char(2)))
            << "GMW_DS_Fetch reads ahead only after a sizing call";
        // Read little-endian, this header is 0x7fffffff, past the 268435456-byte limit.
        QTest::newRow("oversized frame") << hello() + QByteArray("\xff\xff\xff\x7f", 4)
                                         << "a request announced more than 268435456 bytes";
        // Two bytes of a four-byte header, then the end of input.
        QTest::newRow("cut inside a header") << hello() + QByteArray("\x05\x00", 2)
                                             << "the request stream ended inside a frame "
                                                "header";
        // left(9) keeps the header, the call byte and the text's length field, but none of its 8
        // bytes.
        QTest::newRow("cut inside a request")
            << hello() + frame(QByteArray(1, char(Call::DS_Query)) + text("select 1")).left(9)
            << "the request stream ended inside a request";
    }
    void malformedRequests()
    {
        QFETCH(QByteArray, stream);
        QFETCH(QString, reason);
        QProcess process;
        process.start(kBridge, {});
        QVERIFY(process.waitForStarted());
        process.write(stream);
        // Closing stdin makes each stream end exactly where its row cuts it.
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        // Each malformed stream ends the bridge with exit code 2 and the reason on stderr,
        // prefixed by the program name.
        QCOMPARE(process.exitCode(), 2);
        QCOMPARE(QString::fromUtf8(process.readAllStandardError()), "gm7bridge: " + reason + "\n");
        const QList<QByteArray> answers = frames(process.readAllStandardOutput());
        // Even with no greeting something is answered: the last frame carries the Malformed status
        // and the same reason as a text field.
        QVERIFY(!answers.isEmpty());
        QCOMPARE(answers.last(),
                 QByteArray(1, char(bridge::Status::Malformed)) + text(reason.toUtf8()));
    }

    void cleanEnd()
    {
        QProcess process;
        process.start(kBridge, {});
        QVERIFY(process.waitForStarted());
        process.write(hello());
        // Closing stdin right after the greeting is a clean end of input.
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitCode(), 0);
        QCOMPARE(process.readAllStandardError(), QByteArray());
        const QList<QByteArray> answers = frames(process.readAllStandardOutput());
        QCOMPARE(answers.size(), 1);
        // The single answer is status byte 0, then the protocol version, then the pointer width.
        QCOMPARE(answers.first(),
                 QByteArray(1, '\0') + le32(bridge::kVersion) + le32(uint32_t(sizeof(void *) * 8)));
    }

    // The password reaches the library once: it is not in anything the
    // bridge writes, and not in its memory once GMW_LoadBDE has returned.
    void passwordLeavesNoTrace_data()
    {
        QTest::addColumn<QByteArray>("user");
        QTest::newRow("accepted") << QByteArray(kUser);
        QTest::newRow("refused") << QByteArray("NOBODY");
    }
    void passwordLeavesNoTrace()
    {
        QFETCH(QByteArray, user);
        QProcess process;
        process.start(kBridge, {});
        QVERIFY(process.waitForStarted());
        const QByteArray password(kPassword);
        process.write(hello());
        process.write(frame(QByteArray(1, char(Call::LoadBDE)) + text(m_store.toUtf8()) +
                            text("GoldMine:") + text("Common:") + text(user) + text(password)));
        QByteArray answers;
        // Waits for both the greeting answer and the LoadBDE answer. frames ignores a partial
        // second frame, so reading goes on until that frame is whole or a 20-second wait fails.
        while (frames(answers).size() < 2 && process.waitForReadyRead(20000))
            answers += process.readAllStandardOutput();
        QCOMPARE(frames(answers).size(), 2);
        // The first byte is 0 for both users, so a refused login still gets an ordinary answer and
        // the bridge is still running for the scan.
        QCOMPARE(frames(answers).at(1).at(0), '\0');

        // Every writable mapping of the bridge, as another process with the
        // right to read it would see it.
        QFile maps(QStringLiteral("/proc/%1/maps").arg(process.processId()));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        QFile memory(QStringLiteral("/proc/%1/mem").arg(process.processId()));
        QVERIFY(memory.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
        qint64 scanned = 0;
        for (const QByteArray &line : maps.readAll().split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            // Only mappings whose permissions start with "rw" are searched; the first field of
            // each line is the address range.
            if (fields.size() < 2 || !fields.at(1).startsWith("rw"))
                continue;
            const QList<QByteArray> range = fields.at(0).split('-');
            // The start and end addresses are hex, and end is exclusive, so end - start is the
            // size of the mapping.
            const qulonglong start = range.value(0).toULongLong(nullptr, 16);
            const qulonglong end = range.value(1).toULongLong(nullptr, 16);
            // Skip the sanitizers' shadow memory; it holds no bytes of ours.
            if (end - start > (qulonglong(1) << 32))
                continue;
            // A mapping that cannot be reached by seek is skipped instead of failing the test.
            if (!memory.seek(static_cast<qint64>(start)))
                continue;
            const QByteArray bytes = memory.read(static_cast<qint64>(end - start));
            scanned += bytes.size();
            QVERIFY2(!bytes.contains(password),
                     qPrintable(QStringLiteral("password found in ") + QString::fromUtf8(line)));
        }
        // Requires that at least one mapping was read, so a scan that read nothing cannot pass.
        QVERIFY(scanned > 0);

        // Unknown call 99 makes the bridge end with a malformed-request message, so stderr holds
        // real output to search.
        process.write(frame(QByteArray(1, char(99))));
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(20000));
        const QByteArray output = answers + process.readAllStandardOutput();
        const QByteArray errors = process.readAllStandardError();
        QVERIFY(!errors.isEmpty());
        // Everything the bridge wrote on stdout, including the answers read before the scan, is
        // searched.
        QVERIFY(!output.contains(password));
        QVERIFY(!errors.contains(password));
    }
};

// Runs the slots with a QCoreApplication and no GUI; the moc include is needed because the
// Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestBridgeProtocol)
#include "TestBridgeProtocol.moc"
