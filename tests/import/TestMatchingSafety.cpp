// Rows find the right contact or none, whatever the address looks like, and
// the check foretells what the run then does. Every outcome is read back from
// the store.
#include "goldmine/ImportLock.h"
#include "goldmine/Startup.h"
#include "import/RowReport.h"
#include "standin/gm7s32/Store.h"
#include "support/ImportHarness.h"

#include <QDate>
#include <QFile>
#include <QTest>

using namespace import;

namespace {

// Keeps the records a run hands over, as a report file would.
class Records : public RowReport
{
public:
    // Keeps every record in the order it is handed over, so two Records can be compared index by
    // index.
    void write(const RowRecord &record) override { records.append(record); }
    Result<void> finish() override { return {}; }
    QList<RowRecord> records;
};

// Maps Name to CONTACT, so the contact name shows which row reached which contact.
struct Harness : ImportHarness
{
    Harness()
    {
        options.emailColumn = QStringLiteral("Email");
        entries.addColumnEntry(QStringLiteral("Name"), QStringLiteral("CONTACT"));
    }
    // Finds the contact through its e-mail record only (rectype 'P', contact 'E-mail Address'), so
    // a website record with the same text is not counted.
    QString contactOf(const QString &address)
    {
        return store.value(QStringLiteral("select c.contact from contact1 c join contsupp s on "
                                          "s.accountno=c.accountno where s.rectype='P' and "
                                          "s.contact='E-mail Address' and s.contsupref='%1'")
                               .arg(address));
    }
    // Counts the records of any kind whose text is this address.
    int addresses(const QString &address)
    {
        return store.count(
            QStringLiteral("select count(*) from contsupp where contsupref='%1'").arg(address));
    }
    // One entry per log line, with empty ones dropped, so at(0) is the first row's line.
    QStringList lines() const { return sink.log.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts); }
};

} // namespace

class TestMatchingSafety : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void onlyEmailRecordsMatch()
    {
        Harness h;
        // Bob's web site record happens to read like Ann's address.
        h.store.addContact({{"Email", "bob@x.org"}, {"Website", "ann@x.org"}, {"Contact", "Bob"}});
        h.workbook({{"Email", "Name"}, {"ann@x.org", "Ann"}});
        h.options.updateMatches = true;
        h.run();
        // Ann got a contact of her own instead of matching Bob through his website record.
        QCOMPARE(h.contacts(), 2);
        // Bob's name is untouched, so the update did not reach him.
        QCOMPARE(h.contactOf(QStringLiteral("bob@x.org")), QStringLiteral("Bob"));
        QCOMPARE(h.contactOf(QStringLiteral("ann@x.org")), QStringLiteral("Ann"));
    }

    void anAddressThatFitsIsNotALongerOne()
    {
        // The cell and the stored address are the same up to here and differ only after it.
        const QString fits = QStringLiteral("firstname.lastname.department@examp"); // 35
        QCOMPARE(fits.size(), 35);
        Harness h;
        h.store.addContact({{"Email", fits + QStringLiteral("le.com")}, {"Contact", "Long"}});
        h.workbook({{"Email", "Name"}, {fits, "Short"}});
        h.options.updateMatches = true;
        h.run();
        // Two contacts: the shorter address created a contact instead of updating the longer
        // address's one.
        QCOMPARE(h.contacts(), 2);
        QCOMPARE(h.field(QStringLiteral("CONTACT"), fits + QStringLiteral("le.com")),
                 QStringLiteral("Long"));
        QCOMPARE(h.field(QStringLiteral("CONTACT"), fits), QStringLiteral("Short"));
    }

    void placeholdersAreNotAddresses()
    {
        Harness h;
        // Two rows hold the same placeholder; had "n/a" been stored, Bob's row would have matched
        // Ann's new contact.
        h.workbook({{"Email", "Name"}, {"n/a", "Ann"}, {"n/a", "Bob"}, {"-", "Cy"}});
        h.options.updateMatches = true;
        h.run();
        // Three people, three contacts, and no "n/a" for a later row to match.
        QCOMPARE(h.contacts(), 3);
        // There are no e-mail records at all, because none of the three placeholders was stored as
        // an address.
        QCOMPARE(h.store.count(QStringLiteral("select count(*) from contsupp")), 0);
        // The placeholder is not used as the address, so the line has no address before "
        // Imported.".
        QCOMPARE(h.lines().at(0),
                 QStringLiteral(" Imported. (not matched: \"n/a\" is not an e-mail address)"));
        QCOMPARE(h.lines().at(2),
                 QStringLiteral(" Imported. (not matched: \"-\" is not an e-mail address)"));
        // The check runs after the run, yet it still predicts three new contacts, because a
        // placeholder never matches the contacts just made.
        h.check();
        QVERIFY(h.summary.problems.at(0).message.contains(
            QStringLiteral("\"n/a\" is not an e-mail address")));
        QCOMPARE(h.summary.created, 3);
    }

    void oneAddressOneSpelling_data()
    {
        QTest::addColumn<QString>("cell");
        QTest::newRow("mailto") << "mailto:carl@example.com";
        QTest::newRow("name and angle brackets") << "Carl Weber <carl@example.com>";
        QTest::newRow("non-breaking space") << QStringLiteral("carl@\u00A0example.com");
        QTest::newRow("zero-width space") << QStringLiteral("carl\u200B@example.com");
        QTest::newRow("TAB") << "carl@example.com\t";
        QTest::newRow("full-width at sign") << QStringLiteral("carl\uFF20example.com");
        QTest::newRow("upper case") << "CARL@EXAMPLE.COM";
    }
    void oneAddressOneSpelling()
    {
        QFETCH(QString, cell);
        Harness h;
        h.store.addContact({{"Email", "carl@example.com"}, {"Contact", "Carl"}});
        h.workbook({{"Email", "Name"}, {cell, "Carl Weber"}});
        h.options.updateMatches = true;
        h.run();
        QCOMPARE(h.contacts(), 1);
        QCOMPARE(h.field(QStringLiteral("CONTACT"), QStringLiteral("carl@example.com")),
                 QStringLiteral("Carl Weber"));
        // Only the upper-case row equals the stored address once lowered, so only that row needs
        // no cleaning note; every other spelling must log one.
        if (cell.toLower() != QLatin1String("carl@example.com"))
            QVERIFY2(h.sink.log.contains(QStringLiteral("address cleaned from")),
                     qPrintable(h.sink.log));
    }

    void aNewAddressIsStoredCleaned()
    {
        Harness h;
        // Decomposed "ö" (o and a combining diaeresis) becomes the one character.
        h.workbook({{"Email", "Name"},
                    {QStringLiteral("Jo\u0308rg Paul <jo\u0308rg@example.com>"), "Jörg"},
                    {QStringLiteral("j\u00F6rg@example.com"), "Jörg again"}});
        h.run();
        // Both rows clean to the same address, so the second row matches the first row's contact.
        QCOMPARE(h.contacts(), 1);
        QCOMPARE(h.addresses(QStringLiteral("j\u00F6rg@example.com")), 1);
        // The log names the cleaned address, not the cell text.
        QVERIFY(h.lines().at(0).startsWith(QStringLiteral("j\u00F6rg@example.com Imported.")));
    }

    void everyLetterWithoutRegardToCase()
    {
        Harness h;
        // ö/Ö and é/É are letters outside ASCII, and they too must compare without regard to case.
        h.workbook({{"Email", "Name"},
                    {QStringLiteral("j\u00F6rg@\u00E9cole.fr"), "Jörg"},
                    {QStringLiteral("J\u00D6RG@\u00C9COLE.FR"), "JÖRG"}});
        h.options.updateMatches = true;
        // The check foresees one contact, and the run makes one.
        h.check();
        // Before anything is written, the check already counts the second row as a match on the
        // contact the first row makes.
        QCOMPARE(h.summary.created, 1);
        QCOMPARE(h.summary.matched, 1);
        h.run();
        QCOMPARE(h.contacts(), 1);
        QCOMPARE(h.field(QStringLiteral("CONTACT"), QStringLiteral("j\u00F6rg@\u00E9cole.fr")),
                 QStringLiteral("JÖRG"));
    }

    void ofTwoContactsTheOldestIsUpdated()
    {
        Harness h;
        const QString older = h.store.addContact({{"Email", "twin@x.org"}, {"Contact", "Old"}});
        const QString newer = h.store.addContact({{"Email", "twin@x.org"}, {"Contact", "New"}});
        const QString account = h.store.value(
            QStringLiteral("select accountno from contact1 where recid='%1'").arg(older));
        h.workbook({{"Email", "Name"}, {"twin@x.org", "Updated"}});
        h.options.updateMatches = true;
        Records records;
        h.report = &records;
        // Each of the three runs against the same two contacts must pick the older one, never the
        // newer.
        for (int run = 0; run < 3; ++run)
            h.run();
        const auto contactName = [&h](const QString &recid) {
            return h.store.value(
                QStringLiteral("select contact from contact1 where recid='%1'").arg(recid));
        };
        // All three updates landed on older, and newer keeps "New".
        QCOMPARE(contactName(older), QStringLiteral("Updated"));
        QCOMPARE(contactName(newer), QStringLiteral("New"));
        const QString said =
            QStringLiteral("2 contacts have this address; updated the oldest (ACCOUNTNO %1)")
                .arg(account);
        QVERIFY2(h.sink.log.contains(said), qPrintable(h.sink.log));
        // The last record is the last run's only row, and it carries the same warning.
        QVERIFY(records.records.last().message.contains(said));
        h.check();
        // The check words the same warning as a prediction: "would update".
        QVERIFY(h.summary.problems.constLast().message.contains(
            QStringLiteral("2 contacts have this address; would update the oldest (ACCOUNTNO %1)")
                .arg(account)));
    }

    void notesOfAnEarlierDayAreNotWrittenAgain()
    {
        Harness h;
        h.entries.addColumnEntry(QStringLiteral("Remark"), QStringLiteral("NOTES"));
        h.workbook({{"Email", "Name", "Remark"}, {"a@x.org", "Ann", "Met at the fair"}});
        h.options.updateMatches = true;
        h.run();
        // As if that run had been yesterday.
        const QString yesterday = QDate::currentDate().addDays(-1).toString(Qt::ISODate);
        QVERIFY(h.store.execute(QStringLiteral("update notes set notedate='%1'").arg(yesterday)));
        h.run();
        // Still one note: the same text written on an earlier day counts as already there.
        QCOMPARE(h.store.count(QStringLiteral("select count(*) from notes")), 1);
        QVERIFY(h.sink.log.contains(QStringLiteral("(notes already there)")));
    }

    void groupNameThatGoldMineCannotHoldIsRefused()
    {
        Harness h;
        h.workbook({{"Email", "Name"}, {"a@x.org", "Ann"}});
        h.options.group = true;
        // 61 characters, one more than the message below says a group name holds.
        h.options.groupName = QString(61, QLatin1Char('g'));
        h.check();
        h.run();
        QVERIFY(!h.summary.started);
        // The check and the run each raise one message, and both have the same text.
        QCOMPARE(h.prompts.messages().size(), 2);
        QCOMPARE(
            h.prompts.messages().at(1).text,
            QStringLiteral("The group name has 61 characters; a GoldMine group name holds 60."));
        QCOMPARE(h.prompts.messages().at(0).text, h.prompts.messages().at(1).text);
        QCOMPARE(h.contacts(), 0);
    }

    void importWithoutAnEmailColumnSaysSoFirst()
    {
        Harness h;
        h.options.emailColumn.clear();
        // With no e-mail column and no matching, the warning comes before any row's line.
        h.options.match = false;
        h.workbook({{"Email", "Name"}, {"a@x.org", "Ann"}});
        h.run();
        QVERIFY(h.lines().first().startsWith(QStringLiteral("No e-mail column is chosen")));
        h.check();
        QVERIFY(h.summary.problems.constLast().message.startsWith(
            QStringLiteral("No e-mail column is chosen")));
    }

    void checkWarnsAboutTheWrongColumnAndEmptiedFields()
    {
        Harness h;
        h.store.addContact({{"Email", "a@x.org"}, {"City", "Berlin"}});
        h.workbook({{"Email", "Telefon", "Name"}, {"a@x.org", "555-1", "Ann"}});
        h.options.updateMatches = true;
        // An empty fixed text mapped to CITY would, with updates on, blank out Berlin.
        h.entries.addFixedText(QString(), QStringLiteral("CITY"));
        h.check();
        QCOMPARE(h.summary.problems.constLast().message,
                 QStringLiteral("CITY would be emptied in 1 contacts."));
        // Telefon holds a phone number, so its only value does not look like an address.
        h.options.emailColumn = QStringLiteral("Telefon");
        h.check();
        QCOMPARE(h.summary.problems.constLast().message,
                 QStringLiteral("0 of 1 values in Telefon look like e-mail addresses."));
    }

    // Every case above, side by side: the check's outcome of each row is the
    // one the run then has.
    void checkAndRunAgreeRowByRow()
    {
        Harness h;
        h.store.addContact({{"Email", "known@x.org"}, {"Contact", "Known"}});
        h.store.addContact({{"Email", "twin@x.org"}});
        h.store.addContact({{"Email", "twin@x.org"}});
        h.store.addContact({{"Email", "site@x.org"}, {"Website", "web@x.org"}});
        const QString fits = QStringLiteral("firstname.lastname.department@examp");
        h.store.addContact({{"Email", fits + QStringLiteral("le.com")}});
        // Indexes 0 to 10 cover a match, a case variant, two placeholders, two spellings of one
        // new address, twins, a website text, a shared long prefix, and a too-long name followed
        // by the same address again.
        h.workbook({{"Email", "Name"},
                    {"known@x.org", "A"},
                    {"KNOWN@X.ORG", "B"},
                    {"n/a", "C"},
                    {"n/a", "D"},
                    {"mailto:new@x.org", "E"},
                    {"New <NEW@x.org>", "F"},
                    {"twin@x.org", "G"},
                    {"web@x.org", "H"},
                    {fits, "I"},
                    {"wide@x.org", QString(41, QLatin1Char('w'))}, // fails: CONTACT holds 40
                    {"wide@x.org", "J"}});                         // so this one creates
        h.options.updateMatches = true;
        Records predicted;
        Records happened;
        // The check runs first, against the untouched store, then the run writes; each fills its
        // own Records.
        h.report = &predicted;
        h.check();
        h.report = &happened;
        h.run();
        QCOMPARE(predicted.records.size(), happened.records.size());
        // Maps each outcome of the run to the outcome the check should have predicted for that
        // row.
        const QHash<Outcome, Outcome> foretold{{Outcome::Created, Outcome::WouldCreate},
                                               {Outcome::Matched, Outcome::WouldMatch},
                                               {Outcome::Updated, Outcome::WouldUpdate},
                                               {Outcome::Failed, Outcome::WouldFail}};
        // Records are compared by index, so the check and the run must list rows in the same
        // order.
        for (qsizetype i = 0; i < happened.records.size(); ++i) {
            const QString check = outcomeText(predicted.records.at(i).outcome);
            const QString run = outcomeText(happened.records.at(i).outcome);
            QVERIFY2(predicted.records.at(i).outcome ==
                         foretold.value(happened.records.at(i).outcome),
                     qPrintable(QStringLiteral("row %1: the check said %2, the run did %3")
                                    .arg(happened.records.at(i).row)
                                    .arg(check, run)));
        }
        QCOMPARE(outcomeText(happened.records.at(9).outcome), QStringLiteral("failed"));
        QCOMPARE(outcomeText(happened.records.at(10).outcome), QStringLiteral("created"));
    }

    void oneLockForEveryAliasOfADatabase()
    {
        QTemporaryDir dir;
        const QString store = dir.filePath(QStringLiteral("store"));
        std::string error;
        QVERIFY(gm7s32::createStore(store.toStdString(), "MASTER", "secret", &error));
        QFile config(store + QStringLiteral("/gm7s32.ini"));
        QVERIFY(config.open(QIODevice::Append));
        // Adds an alias, Other:, for common.db, so both names below reach the same database file.
        config.write("[Aliases]\nOther:=common.db\n");
        config.close();
        goldmine::ConnectionSettings settings;
        settings.sSysDir = store;
        settings.sUserName = QStringLiteral("ANN");
        // The first lock uses the store's own common alias, and the second uses Other:.
        settings.sCommonDir = QString::fromStdString(gm7s32::commonAlias());
        const auto first = goldmine::makeImportLock(settings);
        settings.sCommonDir = QStringLiteral("Other:");
        const auto second = goldmine::makeImportLock(settings);
        QVERIFY(first->acquire());
        const goldmine::Result<void> refused = second->acquire();
        // The second lock is refused with ImportRunning, so the lock follows the database file,
        // not the alias text.
        QVERIFY(!refused);
        QCOMPARE(refused.error().code, goldmine::ErrorCode::ImportRunning);
    }
};

QTEST_GUILESS_MAIN(TestMatchingSafety)
#include "TestMatchingSafety.moc"
