/*
 * Tests the import engine end to end through ImportHarness, which supplies a workbook, a contact
 * store, column entries, options, scripted prompts and a sink that records log text, progress,
 * yields and busy changes. Each test seeds the store and the sheet, sets options, calls run()
 * once, then checks the returned ImportSummary against what the harness recorded. The store API
 * counts each named call and can make a chosen call, or every query from a given number on, fail.
 * That makes the expected results depend on the order in which the run issues its calls.
 */
#include "import/ImportRun.h"
#include "mapping/EntryList.h"
#include "support/ImportHarness.h"
#include "support/ScriptedPrompts.h"
#include "support/XlsxBuilder.h"

#include <QTemporaryDir>
#include <QTest>

using util::PromptIcon;
using namespace goldmine;
using namespace mapping;
using namespace import;

namespace {

const QString CrLf = QStringLiteral("\r\n");

} // namespace

// Each slot builds its own Harness, so no store, sheet or log is shared between tests or data
// rows.
class TestImportRun : public QObject
{
    Q_OBJECT

    using Harness = ImportHarness;

private Q_SLOTS:
    // Each row gives the row's address, the match and update options, and the expected log,
    // contact count and company. In "match, known, update" the row finds the seeded contact, so no
    // second contact is made (1) and its company becomes "New Co".
    void outcomeTable_data()
    {
        QTest::addColumn<bool>("match");
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("update");
        QTest::addColumn<QString>("expectedLog");
        QTest::addColumn<int>("expectedContacts");
        QTest::addColumn<QString>("expectedCompany");

        // The store holds known@x.com at "Old Co"; the row carries "New Co".
        QTest::newRow("no match: new even when known")
            << false << "known@x.com" << false << "known@x.com Imported.\r\n"
            << 2 << "";
        // A blank address cell never matches, even with matching on. The log line starts with the
        // empty address, hence the leading space, and a second contact is created.
        QTest::newRow("match, empty e-mail: new") << true << "" << false << " Imported.\r\n"
                                                  << 2 << "";
        QTest::newRow("match, unknown: new")
            << true << "fresh@x.com" << true << "fresh@x.com Imported.\r\n"
            << 2 << "New Co";
        QTest::newRow("match, known, update")
            << true << "known@x.com" << true
            << "known@x.com already in database.known@x.com Updated.\r\n"
            << 1 << "New Co";
        QTest::newRow("match, known, no update")
            << true << "known@x.com" << false << "known@x.com already in database.\r\n"
            << 1 << "Old Co";
        // Matching ignores letter case, and the log repeats the address as the sheet spells it,
        // not as stored.
        QTest::newRow("match, known in other case")
            << true << "KNOWN@X.COM" << false << "KNOWN@X.COM already in database.\r\n"
            << 1 << "Old Co";
    }
    void outcomeTable()
    {
        QFETCH(bool, match);
        QFETCH(QString, email);
        QFETCH(bool, update);
        QFETCH(QString, expectedLog);
        QFETCH(int, expectedContacts);
        QFETCH(QString, expectedCompany);

        Harness h;
        QVERIFY(h.store.ok());
        // addContact returns a non-empty value on success, which is what the check relies on.
        QVERIFY(!h.store.addContact({{"Email", "known@x.com"}, {"Company", "Old Co"}}).isEmpty());
        // An empty address is written as a null cell rather than an empty string.
        QVERIFY(!h.workbook({{"Mail", "Firm"}, {email.isEmpty() ? QVariant() : email, "New Co"}})
                     .isEmpty());
        // Only the company column is mapped; the address column is named through emailColumn
        // instead of an entry.
        h.entries.addColumnEntry("Firm", "COMPANY");
        h.options.emailColumn = "Mail";
        h.options.match = match;
        h.options.updateMatches = update;

        const ImportSummary summary = h.run();
        QVERIFY(summary.started);
        QCOMPARE(h.sink.log, expectedLog);
        QCOMPARE(h.contacts(), expectedContacts);
        // The company is read back by the seeded address only when no new contact was made, that
        // is, when the row updated or skipped the known one.
        if (!email.isEmpty() && expectedContacts == 1)
            QCOMPARE(h.field("COMPANY", "known@x.com"), expectedCompany);
        if (email == "fresh@x.com")
            QCOMPARE(h.field("COMPANY", "fresh@x.com"), expectedCompany);
        QCOMPARE(h.closing(), QStringLiteral(" 1 records processed!"));
        // The sink sees busy switched on once and off once per run.
        QCOMPARE(h.sink.busyChanges, QList<bool>({true, false}));
    }

    // Four rows: " a @x.com " loses its spaces with no cleaning note and matches the seed, b is
    // new, a matches again, and the blank row is new. That gives 3 contacts and 4 group
    // memberships.
    void mixedRunLogAndGroup()
    {
        Harness h;
        QVERIFY(h.store.ok());
        h.store.addContact({{"Email", "a@x.com"}, {"Company", "A"}});
        h.workbook({{"Email", "Name"},
                    {" a @x.com ", "Ann"},
                    {"b@x.com", "Bob"},
                    {"a@x.com", "Ann again"},
                    {QVariant(), "Nobody"}});
        h.entries.addColumnEntry("Name", "CONTACT");
        h.options.emailColumn = "Email";
        h.options.updateMatches = true;
        h.options.group = true;
        h.options.groupName = "Spring fair";

        const ImportSummary summary = h.run();
        QCOMPARE(summary.rows, 4);
        QCOMPARE(summary.failedRows, 0);
        QCOMPARE(h.sink.log,
                 QStringLiteral("a@x.com already in database.a@x.com Updated....and added to "
                                "group.\r\n"
                                "b@x.com Imported.... and added to group.\r\n"
                                "a@x.com already in database.a@x.com Updated....and added to "
                                "group.\r\n"
                                " Imported.... and added to group.\r\n"));
        // Progress is reported only for rows imported as new, as row number then address: rows 2
        // and 4 here.
        QCOMPARE(h.sink.progress, QStringList({" 2   b@x.com", " 4   "}));
        // Once per row at least; the lookups yield after each value they read too.
        QVERIFY(h.sink.yields >= 4);
        // The engine shows no box of its own; the closing text is the front end's.
        QVERIFY(h.prompts.messages().isEmpty());
        QCOMPARE(h.closing(), QStringLiteral(" 4 records processed!"));
        // With updates on, the second a row overwrites the first, so the later value wins.
        QCOMPARE(h.field("CONTACT", "a@x.com"), QStringLiteral("Ann again"));
        QCOMPARE(h.contacts(), 3);
        // One group, four memberships (the matched contact twice).
        QCOMPARE(h.store.count("select count(*) from contgrps where ref='Spring fair'"), 1);
        QCOMPARE(h.store.api().executeCount("AddContactGrpMembers"), 4);
        QCOMPARE(h.store.api().executeCount("CreateContactGroup"), 1);
        // The API's live-container count must be back to zero after the run.
        QCOMPARE(h.store.api().liveContainers(), 0);
    }

    // A sheet with only a header row still creates the group once and writes no contact.
    void emptySheetStillMakesGroup()
    {
        Harness h;
        h.workbook({{"Email", "Name"}});
        h.options.emailColumn = "Email";
        h.options.group = true;
        h.options.groupName = "Empty";
        const ImportSummary summary = h.run();
        QVERIFY(summary.started);
        QCOMPARE(summary.rows, 0);
        QCOMPARE(h.sink.log, QString());
        QCOMPARE(h.closing(), QStringLiteral(" 0 records processed!"));
        QCOMPARE(h.store.api().executeCount("CreateContactGroup"), 1);
        QCOMPARE(h.store.api().executeCount("WriteContact"), 0);
    }

    // With default options the row matches the seeded address. With no update it joins the group,
    // writes nothing, and gets no progress entry.
    void matchedWithoutUpdateJoinsGroupAndWritesNothing()
    {
        Harness h;
        h.store.addContact({{"Email", "a@x.com"}, {"Company", "Keep"}});
        h.workbook({{"Email", "Firm"}, {"a@x.com", ""}});
        h.entries.addColumnEntry("Firm", "COMPANY");
        h.options.emailColumn = "Email";
        h.options.group = true;
        h.options.groupName = "G";
        h.run();
        QCOMPARE(h.sink.log,
                 QStringLiteral("a@x.com already in database....and added to group.\r\n"));
        QCOMPARE(h.store.api().executeCount("WriteContact"), 1); // the seeded contact only
        QCOMPARE(h.field("COMPANY", "a@x.com"), QStringLiteral("Keep"));
        QVERIFY(h.sink.progress.isEmpty());
    }

    // An update writes every mapped field, so a null cell clears the stored company while the city
    // takes the sheet's value.
    void updateOverwritesWithBlanks()
    {
        Harness h;
        h.store.addContact({{"Email", "a@x.com"}, {"Company", "Old"}, {"City", "Rome"}});
        h.workbook({{"Email", "Firm", "Town"}, {"a@x.com", QVariant(), "Oslo"}});
        h.entries.addColumnEntry("Firm", "COMPANY");
        h.entries.addColumnEntry("Town", "CITY");
        h.options.emailColumn = "Email";
        h.options.updateMatches = true;
        h.run();
        QCOMPARE(h.field("COMPANY", "a@x.com"), QString());
        QCOMPARE(h.field("CITY", "a@x.com"), QStringLiteral("Oslo"));
    }

    // makeCustom(0, …) turns the first entry into fixed text, so every row gets "Lead/Fair" in
    // CITY whatever its Other cell holds. Notes are written per row only when the row's notes cell
    // has text.
    void customEntriesAndNotes()
    {
        Harness h;
        h.workbook({{"Email", "Remark", "Other"},
                    {"a@x.com", "first note", "x"},
                    {"b@x.com", QVariant(), "y"},
                    {"c@x.com", "third note", "z"}});
        h.entries.addColumnEntry("Other", "CITY");
        h.entries.makeCustom(0, "Lead/Fair"); // fixed "LeadFair" into CITY
        h.entries.addColumnEntry("Remark", "Notes");
        h.options.emailColumn = "Email";
        h.run();
        QCOMPARE(h.field("CITY", "a@x.com"), QStringLiteral("Lead/Fair"));
        QCOMPARE(h.field("CITY", "c@x.com"), QStringLiteral("Lead/Fair"));
        // Row b has an empty notes cell: no notes write, and a's note does not carry over.
        QCOMPARE(h.store.api().executeCount("WriteContactNotes"), 2);
        QCOMPARE(h.field("NOTES", "b@x.com"), QString());
        QCOMPARE(h.field("NOTES", "c@x.com"), QStringLiteral("third note"));
    }

    // Two notes entries with differently cased field names give one notes write per row, with the
    // later entry's value.
    void twoNotesEntriesLaterWins()
    {
        Harness h;
        h.workbook({{"Email", "N1", "N2"}, {"a@x.com", "one", "two"}});
        h.entries.addColumnEntry("N1", "NOTES");
        h.entries.addColumnEntry("N2", "notes");
        h.options.emailColumn = "Email";
        h.run();
        QCOMPARE(h.store.api().executeCount("WriteContactNotes"), 1);
        QCOMPARE(h.field("NOTES", "a@x.com"), QStringLiteral("two"));
    }

    // A fixed-text entry names a column the sheet lacks ("ignored"), yet the run proceeds and
    // writes the text, unlike a missing column entry in missingColumnsStopBeforeAnything.
    void customNotesEntryGivesItsFixedText()
    {
        Harness h;
        h.workbook({{"Email"}, {"a@x.com"}});
        h.entries.addColumnEntry("ignored", "NOTES");
        h.entries.makeCustom(0, "met at the fair");
        h.options.emailColumn = "Email";
        h.run();
        QCOMPARE(h.store.api().executeCount("WriteContactNotes"), 1);
        QCOMPARE(h.field("NOTES", "a@x.com"), QStringLiteral("met at the fair"));
    }

    // All white space is removed from an address. The log adds "address cleaned from" with the raw
    // cell only when something other than plain spaces was removed, here a tab and a no-break
    // space.
    void emailWhiteSpaceRemovedAndSaidWhenMoreThanSpaces()
    {
        Harness h;
        const QString nbsp(QChar(0x00A0));
        h.workbook({{"Email"}, {"  jo hn@x.com  "}, {"tab\t@x.com"}, {"nb" + nbsp + "sp@x.com"}});
        h.options.emailColumn = "Email";
        h.options.match = false;
        h.run();
        QCOMPARE(h.sink.log, "john@x.com Imported.\r\n"
                             "tab@x.com Imported. (address cleaned from \"tab\t@x.com\")\r\n"
                             "nbsp@x.com Imported. (address cleaned from \"nb" +
                                 nbsp + "sp@x.com\")\r\n");
        // The cleaned address is what is stored.
        QCOMPARE(h.store.count("select count(*) from contsupp where contsupref='john@x.com'"), 1);
    }

    // Rows whose WriteContact fails are logged as NOT imported or NOT updated with the result code
    // and its meaning. A contact that was not created gets no membership attempt, so the only
    // group call is for the matched row.
    void refusedWriteIsReported()
    {
        Harness h;
        h.store.addContact({{"Email", "known@x.com"}});
        h.workbook({{"Email"}, {"a@x.com"}, {"known@x.com"}, {"c@x.com"}});
        h.options.emailColumn = "Email";
        h.options.updateMatches = true;
        h.options.group = true;
        h.options.groupName = "G";
        // The seed was call 1; rows a, known, c are calls 2, 3, 4: a and known fail.
        h.store.api().failExecute("WriteContact", 2, -8);
        h.store.api().failExecute("AddContactGrpMembers", 1, -7);
        const ImportSummary summary = h.run();
        QCOMPARE(summary.failedRows, 3);
        QCOMPARE(h.sink.log,
                 QStringLiteral(
                     "a@x.com NOT imported (WriteContact failed with GoldMine result -8: a value "
                     "the call needs is missing).\r\n"
                     "known@x.com already in database.known@x.com NOT updated (WriteContact failed "
                     "with GoldMine result -8: a value the call needs is missing)....but NOT added "
                     "to group (AddContactGrpMembers failed with GoldMine result -7: the group "
                     "does not exist).\r\n"
                     "c@x.com NOT imported (WriteContact failed with GoldMine result -8: a value "
                     "the call needs is missing).\r\n"));
        // A contact that was not created gets no notes and no membership attempt.
        QCOMPARE(h.store.api().executeCount("AddContactGrpMembers"), 1);
        // When rows fail, the closing text adds a line with the failed count.
        QCOMPARE(h.closing(),
                 QStringLiteral(" 3 records processed!\n 3 of them failed; see the log."));
    }

    // A failed group creation is logged once before any row. Each row then cites that failure
    // instead of calling AddContactGrpMembers. A row whose contact was written still counts as
    // failed when a later step fails.
    void failedNotesAndGroupCreation()
    {
        Harness h;
        h.workbook({{"Email", "Remark"}, {"a@x.com", "hello"}});
        h.entries.addColumnEntry("Remark", "NOTES");
        h.options.emailColumn = "Email";
        h.options.group = true;
        h.options.groupName = "G";
        h.store.api().failExecute("WriteContactNotes", 1, -6);
        h.store.api().failExecute("CreateContactGroup", 1, -4);
        const ImportSummary summary = h.run();
        QCOMPARE(summary.failedRows, 1);
        QCOMPARE(h.sink.log,
                 QStringLiteral("Group \"G\" NOT made (CreateContactGroup failed with GoldMine "
                                "result -4: a field is unknown).\r\n"
                                "a@x.com Imported, but its notes were NOT written "
                                "(WriteContactNotes failed with GoldMine result -6: the contact "
                                "does not exist).... but NOT added to group (CreateContactGroup "
                                "failed with GoldMine result -4: a field is unknown).\r\n"));
        QCOMPARE(h.store.api().executeCount("AddContactGrpMembers"), 0);
    }

    // Queries from the third one on fail. Row a uses two lookups, so row b's address lookup is the
    // first to fail and the run stops there with only a stored.
    void failedLookupStopsTheRun()
    {
        Harness h;
        h.workbook({{"Email"}, {"a@x.com"}, {"b@x.com"}, {"c@x.com"}, {"d@x.com"}});
        h.options.emailColumn = "Email";
        // Row a: e-mail and account lookups (queries 1, 2); row b's e-mail lookup fails.
        h.store.api().failQueriesFrom(3, 0);
        const ImportSummary summary = h.run();
        QVERIFY(summary.stopped);
        QCOMPARE(summary.rows, 2);
        // Queries are made to succeed again so the harness can count contacts.
        h.store.api().failQueriesFrom(0, 0); // GoldMine answers again, for the checks
        QCOMPARE(h.contacts(), 1);
        QVERIFY(h.sink.log.endsWith("b@x.com NOT imported (the e-mail lookup failed, so the import "
                                    "stopped at row 2).\r\n"));
        const auto boxes = h.prompts.messages();
        QCOMPARE(boxes.size(), 1); // the lookup's own message
        // This is the message shown by the address lookup itself, not by the engine.
        QCOMPARE(boxes.first().title, QStringLiteral("GoldMine Email Record Seek -- Error"));
        // The closing message says the run stopped, and why.
        QCOMPARE(h.closing(),
                 QStringLiteral(" 2 records processed!\n 1 of them failed; see the log.\nThe "
                                "import stopped at row 2: the e-mail lookup failed."));
    }

    void cutAnswerStopsTheRun()
    {
        // An e-mail answer that breaks off tells nothing: the row is not
        // written as new, and the run stops there as for a failed query.
        Harness h;
        h.workbook({{"Email"}, {"a@x.com"}, {"b@x.com"}, {"c@x.com"}});
        h.options.emailColumn = "Email";
        // Answers from the third query on break off, which stops the run at row 2 like a failed
        // query.
        h.store.api().cutAnswersFrom(3);
        const ImportSummary summary = h.run();
        QVERIFY(summary.stopped);
        QCOMPARE(summary.rows, 2);
        // Answers are made whole again so the checks can query the store.
        h.store.api().cutAnswersFrom(0);
        QCOMPARE(h.contacts(), 1);
        QVERIFY(h.sink.log.endsWith("b@x.com NOT imported (the e-mail lookup failed, so the import "
                                    "stopped at row 2).\r\n"));
        QVERIFY(h.prompts.messages().isEmpty()); // no message: the log says it
        // The closing message says the run stopped, and why.
        QCOMPARE(h.closing(),
                 QStringLiteral(" 2 records processed!\n 1 of them failed; see the log.\nThe "
                                "import stopped at row 2: the e-mail lookup failed."));
    }

    // Every mapped column missing from the header, including the address column, is named in one
    // critical box before anything is written. Present columns such as Name are left out, and busy
    // is still switched on and off.
    void missingColumnsStopBeforeAnything()
    {
        Harness h;
        h.workbook({{"Email", "Name"}, {"a@x.com", "Ann"}});
        h.entries.addColumnEntry("Company", "COMPANY");
        h.entries.addColumnEntry("Name", "CONTACT");
        h.entries.addColumnEntry("Phone", "PHONE1");
        h.options.emailColumn = "E-mail";
        h.options.group = true;
        const ImportSummary summary = h.run();
        QVERIFY(!summary.started);
        const auto boxes = h.prompts.messages();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first().title, QStringLiteral("Data Error"));
        QCOMPARE(boxes.first().icon, PromptIcon::Critical);
        for (const char *name : {"E-mail", "Company", "Phone"})
            QVERIFY2(boxes.first().text.contains(QLatin1String(name)), name);
        QVERIFY(!boxes.first().text.contains("Name"));
        QCOMPARE(h.store.api().executeCount("CreateContactGroup"), 0);
        QCOMPARE(h.contacts(), 0);
        QCOMPARE(h.sink.busyChanges, QList<bool>({true, false}));
    }

    // Covers a missing file, a wrong file ending and an empty path.
    void workbookThatCannotBeOpened_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("missing file") << "absent.xlsx";
        QTest::newRow("not a workbook ending") << "book.txt";
        QTest::newRow("empty path") << "";
    }
    // Each case shows one Data Error box whose text starts with the fixed sentence and carries
    // more after it. No group is made, and busy still toggles.
    void workbookThatCannotBeOpened()
    {
        QFETCH(QString, name);
        Harness h;
        // An empty path is kept empty rather than joined to the temporary directory, which would
        // yield the directory itself.
        h.options.workbookPath = name.isEmpty() ? name : h.dir.filePath(name);
        h.options.group = true;
        const ImportSummary summary = h.run();
        QVERIFY(!summary.started);
        const auto boxes = h.prompts.messages();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first().title, QStringLiteral("Data Error"));
        QVERIFY(boxes.first().text.startsWith("Can't find the specified file!"));
        QVERIFY(boxes.first().text.size() >
                QStringLiteral("Can't find the specified file!").size());
        QCOMPARE(h.store.api().executeCount("CreateContactGroup"), 0);
        QCOMPARE(h.sink.busyChanges, QList<bool>({true, false}));
    }

    // An address holding an apostrophe still matches the stored one, ignoring case.
    void apostropheAddressMatches()
    {
        Harness h;
        h.store.addContact({{"Email", "o'brien@x.com"}});
        h.workbook({{"Email"}, {"O'Brien@x.com"}});
        h.options.emailColumn = "Email";
        h.run();
        QCOMPARE(h.sink.log, QStringLiteral("O'Brien@x.com already in database.\r\n"));
    }
};

// Runs the test class without a GUI application; the moc include supplies the Q_OBJECT code for a
// class defined in a .cpp file.
QTEST_GUILESS_MAIN(TestImportRun)
#include "TestImportRun.moc"
