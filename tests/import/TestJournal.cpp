// What an update changes, shown before it happens and kept as it happens;
// blanks that keep GoldMine's values; an interrupted run gone on with; an
// import's updates taken back. Every outcome is read back from the store.
#include "import/Journal.h"
#include "import/RunHistory.h"
#include "import/RunRecord.h"
#include "import/Undo.h"
#include "support/ImportHarness.h"

#include <QFile>
#include <QTest>

using namespace import;

namespace {

// Rows are matched by the Email column, and with updateMatches on a matched contact is
// overwritten; Phone and Town feed PHONE1 and CITY.
struct Harness : ImportHarness
{
    Harness()
    {
        options.emailColumn = QStringLiteral("Email");
        options.updateMatches = true;
        entries.addColumnEntry(QStringLiteral("Phone"), QStringLiteral("PHONE1"));
        entries.addColumnEntry(QStringLiteral("Town"), QStringLiteral("CITY"));
    }
    // Joins the contact's PHONE1 and CITY as "phone|town" so one comparison checks both; a contact
    // with no phone and town Oslo reads "|Oslo".
    QString phoneAndTown(const QString &email)
    {
        return field(QStringLiteral("PHONE1"), email) + QLatin1Char('|') +
               field(QStringLiteral("CITY"), email);
    }
};

// A run's journal in a history of the test's own.
struct Recorded
{
    // The constructor points XDG_DATA_HOME here, and the folder is removed when this object is
    // destroyed.
    QTemporaryDir home;
    std::unique_ptr<RunRecord> record;

    Recorded(Harness &h)
    {
        // These are set before begin is called, so the record that begin makes sees the temporary
        // data home with RUVELO_NO_HISTORY cleared.
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        qunsetenv("RUVELO_NO_HISTORY");
        JournalHeader header;
        header.options = h.options;
        header.mappings = h.entries.mappings();
        auto made = RunRecord::begin(header, false);
        if (made)
            record = std::move(*made);
    }
    ~Recorded() { qputenv("RUVELO_NO_HISTORY", "1"); }
    // Gives the path of the journal inside the record's folder; readJournal reads this file, and
    // the resume test cuts it short.
    QString journal() const
    {
        return record->folder() + QLatin1Char('/') + QLatin1String(history::kJournalName);
    }
};

} // namespace

class TestJournal : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Whatever a cell holds, its text reads back from the journal as it was.
    void textsReadBack()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("journal.jsonl"));
        // Holds a quote, a backslash, control characters, non-ASCII letters, a valid surrogate
        // pair, an unpaired high surrogate and a slash, and each must come back unchanged.
        const QString odd = QStringLiteral("\" \\ \t\r\n \x07 \u00e9 \u20ac ") + QChar(0xd83d) +
                            QChar(0xde00) + QChar(0xd800) + QStringLiteral("/");
        {
            // The writer lives only in this block, so it is destroyed before readJournal opens the
            // same file.
            auto writer = JournalWriter::create(path, JournalHeader{});
            QVERIFY(writer);
            (*writer)->intent(7, QStringLiteral("update"), odd);
            (*writer)->contact(7, odd, odd, false, {FieldChange{odd, odd, odd}});
            (*writer)->notesWritten(7, odd);
        }
        const Result<Journal> journal = readJournal(path);
        QVERIFY(journal);
        const JournalRow row = journal->rows.value(7);
        QVERIFY(row.contactDone && row.notesWritten);
        QCOMPARE(row.recid, odd);
        QCOMPARE(row.accountNo, odd);
        QCOMPARE(row.notes, odd);
        QCOMPARE(row.changes.size(), 1);
        QCOMPARE(row.changes.first().field, odd);
        QCOMPARE(row.changes.first().before, odd);
        QCOMPARE(row.changes.first().after, odd);
    }

    void checkShowsEveryFieldAnUpdateWouldChange()
    {
        Harness h;
        h.store.addContact({{"Email", "bob@x.org"}, {"Phone1", "555-1"}, {"City", "Berlin"}});
        // Row 2 of the sheet has an empty Phone and a Town of three spaces; without
        // keepValuesForEmptyCells, both would overwrite bob's values.
        h.workbook({{"Email", "Phone", "Town"}, {"bob@x.org", "", "   "}});
        const ImportSummary check = h.check();
        QCOMPARE(check.changes.size(), 1);
        // Rows count the header as row 1; each change names the field, the old and new value, and
        // why the new value is blank.
        QCOMPARE(check.changes.first().text(),
                 QStringLiteral("row 2, bob@x.org: PHONE1 \"555-1\" -> \"\" (empty cell); "
                                "CITY \"Berlin\" -> \"   \" (spaces only)"));
        // Two fields would change, but only PHONE1 becomes truly empty, so the text says "1 of
        // them to empty"; the spaces-only CITY is told apart.
        QVERIFY2(check.checkText().contains(
                     QStringLiteral("Would change 2 fields in 1 contacts, 1 of them to empty.")),
                 qPrintable(check.checkText()));
        QCOMPARE(h.phoneAndTown(QStringLiteral("bob@x.org")), QStringLiteral("555-1|Berlin"));
    }

    void emptyCellsKeepGoldMinesValuesWhenAsked()
    {
        Harness h;
        h.store.addContact({{"Email", "bob@x.org"}, {"Phone1", "555-1"}, {"City", "Berlin"}});
        h.workbook(
            {{"Email", "Phone", "Town"}, {"bob@x.org", "", "   "}, {"new@x.org", "", "Oslo"}});
        h.options.keepValuesForEmptyCells = true;
        // With the option on, neither blank cell counts as a change, so the check lists none.
        QVERIFY(h.check().changes.isEmpty());
        h.run();
        QCOMPARE(h.phoneAndTown(QStringLiteral("bob@x.org")), QStringLiteral("555-1|Berlin"));
        // A new contact has no value to keep, so its phone stays empty while Oslo is written.
        QCOMPARE(h.phoneAndTown(QStringLiteral("new@x.org")), QStringLiteral("|Oslo"));
        // Without it, blanks overwrite, as they always did.
        h.options.keepValuesForEmptyCells = false;
        h.run();
        // The same workbook without the option empties PHONE1 and stores the three spaces as they
        // are, untrimmed.
        QCOMPARE(h.phoneAndTown(QStringLiteral("bob@x.org")), QStringLiteral("|   "));
    }

    void undoRestoresWhatTheImportChangedAndNothingElse()
    {
        Harness h;
        h.store.addContact(
            {{"Email", "a@x.org"}, {"Phone1", "1"}, {"City", "Ames"}, {"Company", "Keep Co"}});
        h.store.addContact({{"Email", "b@x.org"}, {"Phone1", "2"}, {"City", "Bonn"}});
        h.workbook({{"Email", "Phone", "Town"},
                    {"a@x.org", "10", "Oslo"},
                    {"b@x.org", "20", "Rome"},
                    {"a@x.org", "11", "Oslo"}, // the same contact twice
                    {"new@x.org", "30", "Nice"}});
        h.options.group = true;
        h.options.groupName = QStringLiteral("Fair");
        // The record is made before the run, so the run's journal and report belong to a record
        // under the test's own data home.
        Recorded recorded(h);
        ImportRun run(h.store.api(), h.prompts, h.sink);
        run.setReport(&recorded.record->report());
        run.setJournal(recorded.record->journal());
        QVERIFY(run.run(h.options, [&h] { return h.entries.mappings(); }).started);
        QVERIFY(recorded.record->finish());
        QCOMPARE(h.phoneAndTown(QStringLiteral("a@x.org")), QStringLiteral("11|Oslo"));
        // Somebody changes b's town after the import: that is not the import's to undo.
        QVERIFY(h.store.execute(QStringLiteral("update contact1 set city='Bari' where "
                                               "accountno=(select accountno from contsupp where "
                                               "contsupref='b@x.org')")));

        const Result<Journal> journal = readJournal(recorded.journal());
        QVERIFY(journal);
        QVERIFY(journal->complete());
        const Result<UndoPlan> plan = planUndo(h.store.api(), *journal);
        QVERIFY2(plan, qPrintable(plan ? QString() : plan.error().message));
        QCOMPARE(plan->summary(false),
                 QStringLiteral("would restore 3 fields in 2 contacts; 1 fields changed since "
                                "are kept; 1 created contacts listed; the group \"Fair\" has 3 "
                                "members"));
        const UndoOutcome done = runUndo(h.store.api(), *plan, h.sink);
        // a's phone changed twice, in rows 2 and 4, yet it counts once and goes back to the value
        // it held before the first change.
        QCOMPARE(done.restored, 3);
        QCOMPARE(h.phoneAndTown(QStringLiteral("a@x.org")), QStringLiteral("1|Ames"));
        QCOMPARE(h.field(QStringLiteral("COMPANY"), QStringLiteral("a@x.org")),
                 QStringLiteral("Keep Co"));
        QCOMPARE(h.phoneAndTown(QStringLiteral("b@x.org")), QStringLiteral("2|Bari"));
        // The contact the import made stays, in a group of its own to find it by.
        QCOMPARE(h.phoneAndTown(QStringLiteral("new@x.org")), QStringLiteral("30|Nice"));
        // Counts the members, meaning rows with an account number, of groups whose ref starts with
        // "Undo: Fair "; the one member is the contact the import created.
        QCOMPARE(h.store.value(QStringLiteral("select count(*) from contgrps m join contgrps g on "
                                              "m.userid=g.recid where g.ref like 'Undo: Fair %' "
                                              "and m.accountno<>''")),
                 QStringLiteral("1"));
    }

    void resumeGivesTheRowInFlightExactlyItsMissingSteps()
    {
        Harness h;
        h.entries.addColumnEntry(QStringLiteral("Remark"), QStringLiteral("NOTES"));
        h.options.group = true;
        h.options.groupName = QStringLiteral("Fair");
        // With updates off, every row makes a new contact, so the counts below show whether any
        // step ran twice.
        h.options.updateMatches = false;
        h.workbook({{"Email", "Phone", "Town", "Remark"},
                    {"a@x.org", "1", "Ames", "met a"},
                    {"b@x.org", "2", "Bonn", "met b"},
                    {"c@x.org", "3", "Cork", "met c"}});
        Recorded recorded(h);
        {
            ImportRun run(h.store.api(), h.prompts, h.sink);
            run.setJournal(recorded.record->journal());
            QVERIFY(run.run(h.options, [&h] { return h.entries.mappings(); }).started);
        }
        // As if killed after b's contact was written: its notes, its membership
        // and c are lost, and the journal ends with b's contact.
        QVERIFY(h.store.execute(QStringLiteral(
            "delete from notes where note in ('met b', 'met c'); delete from contgrps where "
            "accountno in (select accountno from contact1 where phone1 in ('2', '3')); "
            "delete from contsupp where contsupref='c@x.org'; delete from contact1 where "
            "phone1='3'")));
        QFile file(recorded.journal());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray kept;
        // Keeps the lines up to and including the first row-3 line that carries an accountno,
        // which is the journal entry for b's contact.
        for (const QByteArray &line : file.readAll().split('\n')) {
            kept += line + '\n';
            if (line.contains("\"row\":3") && line.contains("\"accountno\""))
                break;
        }
        file.close();
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(kept);
        file.close();

        const Result<Journal> journal = readJournal(recorded.journal());
        QVERIFY(journal && !journal->complete());
        QCOMPARE(journal->lastRow(), 3);
        auto record = RunRecord::resume(*journal);
        QVERIFY(record);
        ImportRun run(h.store.api(), h.prompts, h.sink);
        // setResume hands the run the shortened journal to go on from, while the fresh record from
        // RunRecord::resume takes the new journal.
        run.setResume(&*journal);
        run.setJournal((*record)->journal());
        // The resumed run takes its options and mappings from the journal, not from the harness.
        const ImportSummary summary =
            run.run(journal->options, [&journal] { return journal->mappings; });
        QCOMPARE(summary.resumedAfter, 1);
        // Three contacts: b's contact is not written again, and c's is made anew; a fourth contact
        // would mean b had been redone.
        QCOMPARE(h.contacts(), 3);
        // The notes for b and c are written again, and a's note is not doubled.
        QCOMPARE(h.store.count(QStringLiteral("select count(*) from notes")), 3);
        // Rows with an empty account number are the group itself; there is still only one, so the
        // resumed run reused the group.
        QCOMPARE(h.store.count(QStringLiteral("select count(*) from contgrps where accountno=''")),
                 1);
        QCOMPARE(h.store.count(QStringLiteral("select count(*) from contgrps where accountno<>''")),
                 3);
        QVERIFY(h.sink.log.contains(QStringLiteral("b@x.org Imported.... and added to group. "
                                                   "(finished after the interruption)")));
    }
};

QTEST_GUILESS_MAIN(TestJournal)
#include "TestJournal.moc"
