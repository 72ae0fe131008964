/*
 * Drives RunStartup through a scripted DDE link, a fake GoldMine API and scripted prompts, pinning
 * down the start-up sequence. It opens the link, requests the four settings items in a fixed
 * order, asks for the password, tests the GoldMine directory and loads the API with all five
 * settings. FakeDdeLink answers requests from a table, records what was asked, and can fail the
 * initiation with a chosen code and reason or fail one item. ExplainingApi adds a reason to failed
 * loads. Each test checks the outcome, the exact prompts shown and how far the sequence got, and
 * several check that ConnectionSettings no longer holds the password.
 */
#include "FakeGoldMineApi.h"
#include "goldmine/DdeLink.h"
#include "goldmine/Startup.h"
#include "support/ScriptedPrompts.h"

#include <QHash>
#include <QTest>

#include <optional>

using util::PromptIcon;
using namespace goldmine;

namespace {

// A DDE link whose server answers from a table; one item can be made to fail.
class FakeDdeLink : public DdeLink
{
public:
    // The code DDEInitiate returns, with initiateReason as its text; when empty the link opens.
    std::optional<ErrorCode> initiateFailure; // linked when empty
    // Default answers; "&golddir" ends in a colon, so it passes the version test unless a test
    // replaces it.
    QHash<QString, QString> items{
        {"&sysdir", "/home/ann/store"},
        {"&golddir", "GoldMine:"},
        {"&commondir", "Common:"},
        {"&username", "ANN"},
    };
    // A request for this item fails; it stays empty unless a test names one.
    QString failingItem;
    // Items in the order they were requested, which lets a test check the order and where the
    // requests stopped.
    QStringList requested;
    // Counted so that a test can prove that start-up never touched the link.
    int initiateCalls = 0;

    QString initiateReason;

    Result<void> DDEInitiate() override
    {
        ++initiateCalls;
        if (initiateFailure)
            return fail(*initiateFailure, initiateReason);
        return {};
    }
    Result<QString> DDERequest(const QString &item) override
    {
        requested.append(item);
        if (item == failingItem)
            return Error{QStringLiteral("the server closed the conversation")};
        // An item missing from the table answers with an empty string, not an error.
        return items.value(item);
    }
};

// An API that explains its failed loads, as the binding over the stand-in does.
class ExplainingApi : public FakeGoldMineApi
{
public:
    // Returned as the load failure's reason; when it is empty, the message gains nothing, as the
    // "nothing to add" row shows.
    QString reason;
    QString loadFailureReason() const override { return reason; }
};

// Shown alone, under "DDE Error", when the link reports NotRunning.
const QString kNotRunning = QStringLiteral(
    "GoldMine is not running!  Please launch GoldMine before attempting to run this operation.");
// Shown when the GoldMine directory fails the version test, including when DDE gave no directory
// at all.
const QString kVersion = QStringLiteral("Sorry, GoldMine 6 and older are NOT supported..");

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void goldMineNotRunning();
    void otherLinkFailure();
    void linkRefusedSaysWhereAndWhy();
    void versionTest_data();
    void versionTest();
    void loadFailureMessages_data();
    void loadFailureMessages();
    void loadFailureReasonUnderFirstLine_data();
    void loadFailureReasonUnderFirstLine();
    void successPassesSettingsAndForgetsPassword();
    void cancelGivesEmptyPassword();
    void failingRequestEndsInOrder_data();
    void failingRequestEndsInOrder();
    void settingsAlreadyKnownSkipDde();
};

// NotRunning ends start-up at once: a single critical box, with no requests, no password prompt
// and no load.
void TestStartup::goldMineNotRunning()
{
    FakeDdeLink link;
    link.initiateFailure = ErrorCode::NotRunning;
    FakeGoldMineApi api;
    ScriptedPrompts prompts;
    ConnectionSettings settings;

    QCOMPARE(RunStartup(link, api, prompts, settings), StartupOutcome::EndProgram);
    QCOMPARE(prompts.shown().size(), 1);
    const ScriptedPrompts::Shown &box = prompts.shown().first();
    QCOMPARE(box.kind, ScriptedPrompts::Shown::Message);
    QCOMPARE(box.text, kNotRunning);
    QCOMPARE(box.title, QStringLiteral("DDE Error"));
    QCOMPARE(box.icon, PromptIcon::Critical);
    QVERIFY(link.requested.isEmpty());
    QCOMPARE(api.loadCalls, 0);
}

void TestStartup::otherLinkFailure()
{
    // Nothing is requested; the empty GoldMine directory fails the version test
    // after the password has been asked.
    FakeDdeLink link;
    // Failed is neither NotRunning nor LinkRefused, so start-up goes on without requesting
    // anything.
    link.initiateFailure = ErrorCode::Failed;
    FakeGoldMineApi api;
    ScriptedPrompts prompts;
    prompts.answerInput(QStringLiteral("secret"));
    ConnectionSettings settings;

    QCOMPARE(RunStartup(link, api, prompts, settings), StartupOutcome::EndProgram);
    QVERIFY(link.requested.isEmpty());
    QCOMPARE(prompts.shown().size(), 2);
    QCOMPARE(prompts.shown().at(0).kind, ScriptedPrompts::Shown::Input);
    // With no user name requested the prompt reads "GoldMine Password for " then ": ", giving this
    // text; with " ann " it gives the text checked in the success test.
    QCOMPARE(prompts.shown().at(0).text, QStringLiteral("GoldMine Password for : "));
    QCOMPARE(prompts.shown().at(1).text, kVersion);
    QCOMPARE(api.loadCalls, 0);
    // The password is not kept, even when start-up ends before the load.
    QVERIFY(settings.sPassword.isEmpty());
}

void TestStartup::linkRefusedSaysWhereAndWhy()
{
    // Someone else's folder in the link's way: the operator is told that, not
    // that GoldMine is too old, and nothing else is asked.
    FakeDdeLink link;
    link.initiateFailure = ErrorCode::LinkRefused;
    link.initiateReason =
        QStringLiteral("the folder /home/ann/.ruvelo-dde belongs to another user");
    FakeGoldMineApi api;
    ScriptedPrompts prompts;
    prompts.answerInput(QStringLiteral("secret"));
    ConnectionSettings settings;

    QCOMPARE(RunStartup(link, api, prompts, settings), StartupOutcome::EndProgram);
    QCOMPARE(prompts.shown().size(), 1);
    const ScriptedPrompts::Shown &box = prompts.shown().first();
    QCOMPARE(box.kind, ScriptedPrompts::Shown::Message);
    QCOMPARE(box.title, QStringLiteral("DDE Error"));
    QCOMPARE(box.icon, PromptIcon::Critical);
    // The link's reason is set between the fixed opening and a full stop, and the advice follows
    // after the "\n\r" pair that every message here uses as a line break.
    QCOMPARE(box.text, QStringLiteral("Cannot link to GoldMine over DDE: the folder "
                                      "/home/ann/.ruvelo-dde belongs to another user.\n\rThe "
                                      "link's folder and socket must belong to you, and no other "
                                      "user may enter the folder."));
    QVERIFY(link.requested.isEmpty());
    QCOMPARE(api.loadCalls, 0);
}

// The rows fit one rule: the directory's last character must be a colon, so a trailing blank or an
// inner colon fails.
void TestStartup::versionTest_data()
{
    QTest::addColumn<QString>("goldDir");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("alias") << "GoldMine:" << true;
    QTest::newRow("bare colon") << ":" << true;
    QTest::newRow("GoldMine 6 directory") << "C:\\GOLDMINE\\" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("trailing blank") << "GoldMine: " << false;
    QTest::newRow("colon inside only") << "C:\\GM" << false;
}

void TestStartup::versionTest()
{
    QFETCH(QString, goldDir);
    QFETCH(bool, accepted);

    FakeDdeLink link;
    link.items.insert("&golddir", goldDir);
    FakeGoldMineApi api;
    ScriptedPrompts prompts;
    prompts.answerInput(QStringLiteral("pw"));
    ConnectionSettings settings;

    const StartupOutcome outcome = RunStartup(link, api, prompts, settings);
    // The password is asked either way, before the test.
    QCOMPARE(prompts.shown().first().kind, ScriptedPrompts::Shown::Input);
    // The requested directory is stored in the settings even when the version test refuses it.
    QCOMPARE(settings.sGoldDir, goldDir);
    if (accepted) {
        QCOMPARE(outcome, StartupOutcome::Ready);
        QCOMPARE(api.loadCalls, 1);
        QVERIFY(prompts.messages().isEmpty());
    } else {
        QCOMPARE(outcome, StartupOutcome::EndProgram);
        QCOMPARE(api.loadCalls, 0);
        QCOMPARE(prompts.messages().size(), 1);
        QCOMPARE(prompts.messages().first().text, kVersion);
        QCOMPARE(prompts.messages().first().title, QStringLiteral("Ruvelo"));
        QCOMPARE(prompts.messages().first().icon, PromptIcon::Critical);
    }
}

// Each message is "Error#: " and the code, a line break, then text chosen by code: -1, -4, -5 and
// -6 have their own text, and every other code shown gets the generic load failure.
void TestStartup::loadFailureMessages_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("text");

    QTest::newRow("-1") << -1
                        << QStringLiteral(
                               "Error#: -1\n\rUnable to Load GoldMine API.\n\rTry setting the "
                               "BDE's Configuration|System|INIT|SHAREDMEMLOCATION setting\n\r"
                               "according to your operating system:\n\rWin 95/98/ME: <blank>\n\r"
                               "Win NT4/2000 (early service packs): 7000\n\rWin 2000 (post "
                               "sp2)/XP: 6000 or 6BDE");
    QTest::newRow("-4") << -4
                        << QStringLiteral("Error#: -4\n\rGoldMine API cannot validate the "
                                          "GoldMine username/password.");
    QTest::newRow("-5") << -5
                        << QStringLiteral(
                               "Error#: -5\n\rGoldMine API cannot find CAL table in GoldDir.");
    QTest::newRow("-6") << -6
                        << QStringLiteral(
                               "Error#: -6\n\rGoldMine API cannot CONTACT1 table in CommonDir.");
    QTest::newRow("-9") << -9 << QStringLiteral("Error#: -9\n\rUnable to Load GoldMine API.");
    QTest::newRow("-2 (library missing)")
        << -2 << QStringLiteral("Error#: -2\n\rUnable to Load GoldMine API.");
    // The lowest 32-bit value prints in full, with no overflow when it is turned into text.
    QTest::newRow("lowest") << int(INT32_MIN)
                            << QStringLiteral(
                                   "Error#: -2147483648\n\rUnable to Load GoldMine API.");
}

// The fake's load returns loadAnswer; load failures come without an icon, unlike the critical DDE
// and version boxes.
void TestStartup::loadFailureMessages()
{
    QFETCH(int, result);
    QFETCH(QString, text);

    FakeDdeLink link;
    FakeGoldMineApi api;
    api.loadAnswer = result;
    ScriptedPrompts prompts;
    prompts.answerInput(QStringLiteral("pw"));
    ConnectionSettings settings;

    QCOMPARE(RunStartup(link, api, prompts, settings), StartupOutcome::EndProgram);
    QCOMPARE(prompts.messages().size(), 1);
    QCOMPARE(prompts.messages().first().text, text);
    QCOMPARE(prompts.messages().first().title, QStringLiteral("Ruvelo"));
    QCOMPARE(prompts.messages().first().icon, PromptIcon::None);
    QVERIFY(settings.sPassword.isEmpty());
}

// The reason is placed after the message's first line with its own line break; for -1 the setting
// advice follows it, and an empty reason adds neither text nor break.
void TestStartup::loadFailureReasonUnderFirstLine_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("text");

    const QString missing = QStringLiteral("Cannot load library gm7s32: no such file");
    QTest::newRow("library missing")
        << -2 << missing
        << QStringLiteral("Error#: -2\n\rUnable to Load GoldMine API.\n\r") + missing;
    const QString damaged =
        QStringLiteral("/srv/store/goldmine.db: database disk image is malformed");
    QTest::newRow("cannot start")
        << -1 << damaged
        << QStringLiteral("Error#: -1\n\rUnable to Load GoldMine API.\n\r") + damaged +
               QStringLiteral("\n\rTry setting the BDE's Configuration|System|INIT|"
                              "SHAREDMEMLOCATION setting\n\raccording to your operating "
                              "system:\n\rWin 95/98/ME: <blank>\n\rWin NT4/2000 (early service "
                              "packs): 7000\n\rWin 2000 (post sp2)/XP: 6000 or 6BDE");
    const QString noCal = QStringLiteral("/srv/store/goldmine.db has no CAL table");
    QTest::newRow("no CAL table")
        << -5 << noCal
        << QStringLiteral("Error#: -5\n\rGoldMine API cannot find CAL table in GoldDir.\n\r") +
               noCal;
    QTest::newRow("nothing to add") << -4 << QString()
                                    << QStringLiteral("Error#: -4\n\rGoldMine API cannot "
                                                      "validate the GoldMine username/password.");
}

void TestStartup::loadFailureReasonUnderFirstLine()
{
    QFETCH(int, result);
    QFETCH(QString, reason);
    QFETCH(QString, text);

    FakeDdeLink link;
    ExplainingApi api;
    api.loadAnswer = result;
    api.reason = reason;
    ScriptedPrompts prompts;
    prompts.answerInput(QStringLiteral("pw"));
    ConnectionSettings settings;

    QCOMPARE(RunStartup(link, api, prompts, settings), StartupOutcome::EndProgram);
    QCOMPARE(prompts.messages().size(), 1);
    QCOMPARE(prompts.messages().first().text, text);
    QCOMPARE(prompts.messages().first().title, QStringLiteral("Ruvelo"));
    QCOMPARE(prompts.messages().first().icon, PromptIcon::None);
}

// Values arrive untrimmed and unvalidated.
void TestStartup::successPassesSettingsAndForgetsPassword()
{
    FakeDdeLink link;
    // Values arrive untrimmed and unvalidated.
    link.items.insert("&username", QStringLiteral(" ann "));
    link.items.insert("&commondir", QString());
    FakeGoldMineApi api;
    ScriptedPrompts prompts;
    prompts.answerInput(QStringLiteral("s3cret pw"));
    ConnectionSettings settings;

    QCOMPARE(RunStartup(link, api, prompts, settings), StartupOutcome::Ready);
    // The four items are requested in this order, and only after the link has opened.
    QCOMPARE(link.requested, (QStringList{"&sysdir", "&golddir", "&commondir", "&username"}));
    QCOMPARE(prompts.shown().size(), 1);
    const ScriptedPrompts::Shown &input = prompts.shown().first();
    QCOMPARE(input.kind, ScriptedPrompts::Shown::Input);
    QCOMPARE(input.text, QStringLiteral("GoldMine Password for  ann : "));
    QCOMPARE(input.title, QStringLiteral("Authenticate"));
    // The password prompt masks what is typed.
    QVERIFY(input.masked);
    // The load takes system, GoldMine and common directories, user name and password in this
    // order, passed exactly as received.
    QCOMPARE(api.loadArguments,
             (QStringList{"/home/ann/store", "GoldMine:", "", " ann ", "s3cret pw"}));
    QCOMPARE(settings.sSysDir, QStringLiteral("/home/ann/store"));
    QCOMPARE(settings.sUserName, QStringLiteral(" ann "));
    QVERIFY(settings.sPassword.isEmpty());
}

// A cancelled prompt gives an empty password, and the load still goes ahead.
void TestStartup::cancelGivesEmptyPassword()
{
    FakeDdeLink link;
    FakeGoldMineApi api;
    ScriptedPrompts prompts; // no answer queued: Cancel
    ConnectionSettings settings;
    QCOMPARE(RunStartup(link, api, prompts, settings), StartupOutcome::Ready);
    QCOMPARE(api.loadCalls, 1);
    // Index 4 is the password argument; value() returns an empty string rather than failing if it
    // is missing.
    QCOMPARE(api.loadArguments.value(4), QString());
}

// One row per requested item, so that a failure is tried at every step of the sequence.
void TestStartup::failingRequestEndsInOrder_data()
{
    QTest::addColumn<QString>("item");
    QTest::newRow("&sysdir") << "&sysdir";
    QTest::newRow("&golddir") << "&golddir";
    QTest::newRow("&commondir") << "&commondir";
    QTest::newRow("&username") << "&username";
}

void TestStartup::failingRequestEndsInOrder()
{
    QFETCH(QString, item);

    FakeDdeLink link;
    link.failingItem = item;
    FakeGoldMineApi api;
    ScriptedPrompts prompts;
    prompts.answerInput(QStringLiteral("pw"));
    ConnectionSettings settings;

    QCOMPARE(RunStartup(link, api, prompts, settings), StartupOutcome::EndProgram);
    QCOMPARE(link.requested.last(), item); // nothing requested after the failure
    QCOMPARE(prompts.shown().size(), 1);   // no password asked
    const ScriptedPrompts::Shown &box = prompts.shown().first();
    QCOMPARE(box.kind, ScriptedPrompts::Shown::Message);
    QCOMPARE(box.title, QStringLiteral("DDE Error"));
    QCOMPARE(box.icon, PromptIcon::Critical);
    // The message names the failing item in double quotes.
    QVERIFY2(box.text.contains(QLatin1Char('"') + item + QLatin1Char('"')), qPrintable(box.text));
    QCOMPARE(api.loadCalls, 0);
}

// The settings are filled in field order: system, GoldMine and common directories, user name,
// password.
void TestStartup::settingsAlreadyKnownSkipDde()
{
    FakeDdeLink link;
    FakeGoldMineApi api;
    ScriptedPrompts prompts;
    ConnectionSettings settings{"/s", "G:", "C:", "U", ""};
    QCOMPARE(RunStartup(link, api, prompts, settings), StartupOutcome::Ready);
    // With every directory and the user name already known, the link is never opened, and the
    // values go straight to the load.
    QCOMPARE(link.initiateCalls, 0);
    QCOMPARE(api.loadArguments, (QStringList{"/s", "G:", "C:", "U", ""}));
}

QTEST_GUILESS_MAIN(TestStartup)
#include "TestStartup.moc"
