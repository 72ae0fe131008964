/*
 * Drives the GoldMine lookups EmailExists, GetAccountno and RunSqlQuery against FakeGoldMineApi,
 * checking both the SQL they send and how they read the answer. Each lookup sends one query, makes
 * a sizing fetch with a zero-size buffer, then a reading fetch sized from that answer, and closes
 * the query handle. The fake records all of this in its queries, fetches and closedHandles lists.
 * The data rows vary the fetched text and the fake's two fetch answers. The text is a header line
 * holding a value count, then values each ended by CR LF. Together they show when a value is
 * taken, when none is found and when the answer is reported as AnswerCutShort.
 */
#include "FakeGoldMineApi.h"
#include "goldmine/Lookups.h"
#include "support/ScriptedPrompts.h"

#include <QTest>
#include <QTimer>

using util::PromptIcon;
using namespace goldmine;

// Each slot ending in _data feeds the slot of the same name without it, which QTest runs once per
// row added there.
class TestLookups : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void emailExistsReadsFetchText_data();
    void emailExistsReadsFetchText();
    void emailQueryText_data();
    void emailQueryText();
    void accountQueryText();
    void getAccountnoTakesLastValue_data();
    void getAccountnoTakesLastValue();
    void failingQuery_data();
    void failingQuery();
    void pendingEventsRunBetweenValues();
    void multibyteValues();
};

// A fetch call of the reading kind must get a buffer one larger than the size
// it is told, which the sizing call chose.
static void verifyFetchCalls(const FakeGoldMineApi &api, int32_t sizingCount)
{
    // The first fetch is the sizing call: a zero size and the lookup's own count, 2000 for e-mail
    // and 20 for account numbers. The handle must be closed exactly once, whatever the answer was.
    QVERIFY(!api.fetches.isEmpty());
    QCOMPARE(api.fetches.first().size, 0);
    QCOMPARE(api.fetches.first().count, sizingCount);
    QCOMPARE(api.fetches.first().handle, api.queryHandle);
    QCOMPARE(api.closedHandles, QList<int32_t>{api.queryHandle});
}

// The found and recid columns matter only when uncertain is false; "earlier" is never compared,
// since found is false in every row that carries it.
void TestLookups::emailExistsReadsFetchText_data()
{
    QTest::addColumn<QByteArray>("fetchText");
    QTest::addColumn<int>("sizingAnswer");
    QTest::addColumn<int>("readingAnswer");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("recid");
    QTest::addColumn<bool>("uncertain");

    // The fake reads this value as no override, so it answers with the fetch text's own length;
    // the test body then expects the reading call to be sized by that length.
    const int asWritten = -100;
    QTest::newRow("one contact") << FakeGoldMineApi::fetchTextFor({"REC0000001"}) << asWritten
                                 << asWritten << true << "REC0000001" << false;
    QTest::newRow("no contact") << FakeGoldMineApi::fetchTextFor({}) << asWritten << asWritten
                                << false << "earlier" << false;
    QTest::newRow("several: the last read wins")
        << FakeGoldMineApi::fetchTextFor({"A1", "B2", "C3"}) << asWritten << asWritten << true
        << "C3" << false;
    QTest::newRow("last value empty") << FakeGoldMineApi::fetchTextFor({"A1", ""}) << asWritten
                                      << asWritten << false << "earlier" << false;
    QTest::newRow("value kept with its blanks")
        << FakeGoldMineApi::fetchTextFor({" R 1 "}) << asWritten << asWritten << true << " R 1 "
        << false;
    // Values are read until the text runs out, so B2 is the last value read although five were
    // announced.
    QTest::newRow("header counts more than the text holds")
        << QByteArray("HDR:    5\r\nA1\r\nB2\r\n") << asWritten << asWritten << true << "B2"
        << false;
    // The count stops the reading after A1, even though B2 follows in the text.
    QTest::newRow("header counts fewer than the text holds")
        << QByteArray("HDR:    1\r\nA1\r\nB2\r\n") << asWritten << asWritten << true << "A1"
        << false;
    QTest::newRow("negative count reads to the end")
        << QByteArray("HDR:   -1\r\nA1\r\nB2\r\n") << asWritten << asWritten << true << "B2"
        << false;
    // B2 lacks its CR LF, so it is not taken as a value and A1 stays the last one.
    QTest::newRow("line without CR stops the reading")
        << QByteArray("HDR:    2\r\nA1\r\nB2") << asWritten << asWritten << true << "A1" << false;
    // Unlike "no contact", the header promises a value that never arrives, so the answer counts as
    // cut short rather than empty.
    QTest::newRow("header counts a contact the text lacks")
        << QByteArray("HDR:    1\r\n") << asWritten << asWritten << false << "earlier" << true;
    QTest::newRow("header not a number") << QByteArray("HDR: xy  \r\nA1\r\n") << asWritten
                                         << asWritten << false << "earlier" << true;
    QTest::newRow("text too short for a header")
        << QByteArray("HDR") << asWritten << asWritten << false << "earlier" << true;
    // Below -1 no buffer is made and no reading call follows; the test body checks that only one
    // fetch is recorded.
    QTest::newRow("sizing answer below -1")
        << FakeGoldMineApi::fetchTextFor({"A1"}) << -5 << asWritten << false << "earlier" << true;
    // With -1 the reading call is still made, with size -1, and the answer counts as cut short.
    QTest::newRow("sizing answer -1")
        << FakeGoldMineApi::fetchTextFor({"A1"}) << -1 << asWritten << false << "earlier" << true;
    QTest::newRow("reading answer beyond the buffer")
        << FakeGoldMineApi::fetchTextFor({"A1"}) << asWritten << 4000 << false << "earlier" << true;
    QTest::newRow("reading answer negative")
        << FakeGoldMineApi::fetchTextFor({"A1"}) << asWritten << -3 << false << "earlier" << true;
    // With the header form used by the literal rows (an 11-byte "HDR:" line whose count is padded
    // and ended by CR LF), 15 bytes end just after "A1\r\n", so B2 is never read.
    QTest::newRow("only the reading answer's length counts")
        << FakeGoldMineApi::fetchTextFor({"A1", "B2"}) << asWritten << 15 << true << "A1" << false;
}

void TestLookups::emailExistsReadsFetchText()
{
    QFETCH(QByteArray, fetchText);
    QFETCH(int, sizingAnswer);
    QFETCH(int, readingAnswer);
    QFETCH(bool, found);
    QFETCH(QString, recid);
    QFETCH(bool, uncertain);

    FakeGoldMineApi api;
    api.fetchText = fetchText;
    api.sizingAnswer = sizingAnswer;
    api.readingAnswer = readingAnswer;

    // An error means the lookup cannot tell; an empty optional means no contact has the address.
    const Result<std::optional<EmailOwner>> owner =
        EmailExists(api, QStringLiteral("someone@example.com"));
    // An answer cut short before naming a contact is no proof there is none.
    QCOMPARE(!owner, uncertain);
    if (uncertain)
        QCOMPARE(owner.error().code, ErrorCode::AnswerCutShort);
    else
        QCOMPARE(owner->has_value(), found);
    if (found)
        QCOMPARE((*owner)->recid, recid);
    verifyFetchCalls(api, 2000);
    // No reading call after a sizing answer the buffer cannot be made from.
    if (sizingAnswer != -100 && sizingAnswer < -1) {
        QCOMPARE(api.fetches.size(), 1);
    } else {
        QCOMPARE(api.fetches.size(), 2);
        // A sizing answer of -1 is passed on unchanged as the reading call's size; the marker
        // value makes the fake answer with the text's length.
        const int32_t size = sizingAnswer == -100 ? int32_t(fetchText.size()) : sizingAnswer;
        QCOMPARE(api.fetches.at(1).size, size);
        QCOMPARE(api.fetches.at(1).count, 0);
    }
}

// Each row pairs an address with the exact SQL that EmailExists must send for it.
void TestLookups::emailQueryText_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("sql");

    // The contact is found through its contsupp e-mail record, whose contsupref holds the
    // address's first 35 characters.
    const QString prefix = QStringLiteral(
        "select recid from contact1 where accountno in (select accountno from contsupp where "
        "rectype='P' and contact='E-mail Address' and contsupref='");
    // Only e-mail records, the oldest contact read last.
    const QString shortEnd = QStringLiteral("' and (address1='' or address1 is null)) order by "
                                            "recid desc");
    // Ending used once the address has overflowed into address1, where address1 must equal the
    // remainder instead of being empty or null.
    const QString end = QStringLiteral("') order by recid desc");
    QTest::newRow("plain") << "ann@example.com" << prefix + "ann@example.com" + shortEnd;
    // Beyond 35 characters the overflow field must hold the rest, or two
    // addresses sharing their first 35 characters would be one contact.
    QTest::newRow("40 characters: the first 35, then the rest")
        << "abcdefghij.klmnopqrst.uvwxyz@example.com"
        << prefix + "abcdefghij.klmnopqrst.uvwxyz@exampl' and address1='e.com" + end;
    // An address that fits has no overflow: a longer one sharing it is another.
    QTest::newRow("exactly 35 characters")
        << "abcdefghij.klmnopqrst.uvwxy@exa.com"
        << prefix + "abcdefghij.klmnopqrst.uvwxy@exa.com" + shortEnd;
    QTest::newRow("apostrophe doubled")
        << "O'Brien@example.com" << prefix + "O''Brien@example.com" + shortEnd;
    // The quote is doubled, so the whole input stays inside a single SQL literal.
    QTest::newRow("text that would end the literal")
        << "x') or 1=1 --" << prefix + "x'') or 1=1 --" + shortEnd;
    // The cut falls after the 35th character, which is the apostrophe in "examp'". The first part
    // therefore ends in a doubled quote followed by the closing one, three in a row, and the
    // remainder starts at "le.com".
    QTest::newRow("cut before doubling")
        << "abcdefghij.klmnopqrst.uvwxyz@examp'le.com"
        << prefix + "abcdefghij.klmnopqrst.uvwxyz@examp''' and address1='le.com" + end;
    // Characters, not UTF-16 code units: an emoji is never cut in two.
    const QString smile = QString::fromUcs4(U"\U0001F600");
    // 36 emoji give 35 in contsupref and 1 in address1; 35 emoji are 70 UTF-16 units, so a cut by
    // units would split one.
    QTest::newRow("characters beyond the Basic Multilingual Plane")
        << smile.repeated(36) + "@x.org"
        << prefix + smile.repeated(35) + "' and address1='" + smile + "@x.org" + end;
    // An empty address still sends the query, with an empty contsupref and the no-overflow ending.
    QTest::newRow("empty") << "" << prefix + shortEnd;
}

// Only the SQL is checked here; because the fetch text names no contact, the lookup succeeds, and
// exactly one query must be recorded.
void TestLookups::emailQueryText()
{
    QFETCH(QString, email);
    QFETCH(QString, sql);

    FakeGoldMineApi api;
    api.fetchText = FakeGoldMineApi::fetchTextFor({});
    QVERIFY(EmailExists(api, email));
    QCOMPARE(api.queries, QStringList{sql});
}

// Each GetAccountno call makes its own sizing and reading fetch, so two calls give four fetches
// with the sizing ones at indexes 0 and 2, and two closes.
void TestLookups::accountQueryText()
{
    FakeGoldMineApi api;
    api.fetchText = FakeGoldMineApi::fetchTextFor({"ACC1"});
    QCOMPARE(GetAccountno(api, QStringLiteral("REC0000001")).value(), QStringLiteral("ACC1"));
    QVERIFY(GetAccountno(api, QStringLiteral("it's")));
    QCOMPARE(api.queries, (QStringList{"select accountno from contact1 where recid='REC0000001'",
                                       "select accountno from contact1 where recid='it''s'"}));
    QCOMPARE(api.fetches.size(), 4);
    QCOMPARE(api.fetches.at(0).count, 20);
    QCOMPARE(api.fetches.at(2).count, 20);
    QCOMPARE(api.closedHandles, (QList<int32_t>{api.queryHandle, api.queryHandle}));
}

// The value "-" marks a row whose lookup is expected to fail rather than answer.
void TestLookups::getAccountnoTakesLastValue_data()
{
    QTest::addColumn<QByteArray>("fetchText");
    QTest::addColumn<QString>("accountNumber");

    QTest::newRow("one") << FakeGoldMineApi::fetchTextFor({"B2042900001"}) << "B2042900001";
    QTest::newRow("none") << FakeGoldMineApi::fetchTextFor({}) << "";
    QTest::newRow("two: the last wins") << FakeGoldMineApi::fetchTextFor({"A", "B"}) << "B";
    // A header that is not a number gives no answer at all, not an empty one.
    QTest::newRow("malformed header: no answer") << QByteArray("HDR: ??  \r\nA\r\n") << "-";
}

void TestLookups::getAccountnoTakesLastValue()
{
    QFETCH(QByteArray, fetchText);
    QFETCH(QString, accountNumber);

    FakeGoldMineApi api;
    api.fetchText = fetchText;
    // An empty optional compares as an empty string through value_or, which is how the "none" row
    // passes.
    const Result<std::optional<QString>> found = GetAccountno(api, QStringLiteral("REC1"));
    if (accountNumber == QLatin1String("-"))
        QCOMPARE(found.error().code, ErrorCode::AnswerCutShort);
    else
        QCOMPARE(found->value_or(QString()), accountNumber);
    verifyFetchCalls(api, 20);
}

// A query handle of zero or below counts as a failed query; no fetch follows, but the handle is
// still closed.
void TestLookups::failingQuery_data()
{
    QTest::addColumn<int>("handle");
    QTest::addColumn<bool>("emailLookup");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("title");

    // The number follows the colon with a blank before zero and directly with its minus sign when
    // negative, as in " 0", "-5" and "-12".
    const QString lost =
        QStringLiteral("Connectivity to GoldMine Unexpectedly LOST!  GoldMine responded:");
    const QString emailTitle = QStringLiteral("GoldMine Email Record Seek -- Error");
    const QString accountTitle = QStringLiteral("GoldMine Accountno Seek -- Error");
    QTest::newRow("e-mail, zero") << 0 << true << lost + " 0" << emailTitle;
    QTest::newRow("e-mail, negative") << -5 << true << lost + "-5" << emailTitle;
    QTest::newRow("account, zero") << 0 << false << lost + " 0" << accountTitle;
    QTest::newRow("account, negative") << -12 << false << lost + "-12" << accountTitle;
}

// The lookups return the failure as an Error and show nothing themselves; showLookupFailure shows
// it under the title the caller passes.
void TestLookups::failingQuery()
{
    QFETCH(int, handle);
    QFETCH(bool, emailLookup);
    QFETCH(QString, text);
    QFETCH(QString, title);

    FakeGoldMineApi api;
    api.queryHandle = handle;
    const Error error = emailLookup ? EmailExists(api, QStringLiteral("a@b.c")).error()
                                    : GetAccountno(api, QStringLiteral("R1")).error();
    QCOMPARE(error.code, ErrorCode::QueryFailed);
    QCOMPARE(error.message, text);
    // The caller shows it under its own title, with the default pointer.
    ScriptedPrompts prompts;
    // The wait cursor is set first, so the check below proves that showing the failure turns it
    // off.
    prompts.setWaitCursor(true);
    showLookupFailure(prompts, error, title);
    QCOMPARE(prompts.shown().size(), 1);
    QCOMPARE(prompts.shown().first().kind, ScriptedPrompts::Shown::Message);
    QCOMPARE(prompts.shown().first().text, text);
    QCOMPARE(prompts.shown().first().title, title);
    QCOMPARE(prompts.shown().first().icon, PromptIcon::Critical);
    QVERIFY(!prompts.waiting());
    QVERIFY(api.fetches.isEmpty());
    // The handle is closed even though it is zero or negative.
    QCOMPARE(api.closedHandles, QList<int32_t>{handle});
}

// A zero-delay single-shot timer fires only when the event loop runs, which makes it a probe for
// whether RunSqlQuery processes events.
void TestLookups::pendingEventsRunBetweenValues()
{
    FakeGoldMineApi api;
    api.fetchText = FakeGoldMineApi::fetchTextFor({"first", "second"});
    bool eventRan = false;
    QTimer::singleShot(0, this, [&eventRan] { eventRan = true; });
    int values = 0;
    // The caller's own yield runs after each value...
    QVERIFY(RunSqlQuery(api, QStringLiteral("select x from y"), 2000, [&] {
        ++values;
        QCoreApplication::processEvents();
    }));
    QCOMPARE(values, 2);
    QVERIFY(eventRan);

    // ...and without one the query never enters the event loop itself.
    eventRan = false;
    // A fresh probe is needed, because the first timer already fired and set the flag.
    QTimer::singleShot(0, this, [&eventRan] { eventRan = true; });
    QVERIFY(RunSqlQuery(api, QStringLiteral("select x from y"), 2000));
    QVERIFY(!eventRan);
}

void TestLookups::multibyteValues()
{
    // Positions count characters, not bytes, once the text is decoded.
    FakeGoldMineApi api;
    api.fetchText = FakeGoldMineApi::fetchTextFor({QStringLiteral("Zoë"), QStringLiteral("Ærø")});
    // Each name holds two-byte UTF-8 letters, so its byte count and character count differ.
    const Result<QueryAnswer> answer = RunSqlQuery(api, QStringLiteral("q"), 2000);
    QCOMPARE(answer->values, (QStringList{QStringLiteral("Zoë"), QStringLiteral("Ærø")}));
}

// Creates a QCoreApplication without a GUI, which the timer and processEvents in these tests need.
QTEST_GUILESS_MAIN(TestLookups)
#include "TestLookups.moc"
