/*
 * Checks EntryList, the model of column-to-field mappings, through its own calls and through
 * shownEntries. shownEntries renders each entry as its source, a TAB and its field, and wraps
 * fixed text in slashes. Every test builds a fresh list, so no state carries from one test to the
 * next.
 */
#include "mapping/EntryList.h"
#include "support/ShownEntries.h"

#include <QSignalSpy>
#include <QTest>

using namespace mapping;

class TestEntryList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void columnEntriesKeepOrderAndDuplicates()
    {
        // Adding never merges: the same pair added twice gives two rows, kept in the order they
        // were added.
        EntryList list;
        list.addColumnEntry("Company", "COMPANY");
        list.addColumnEntry("Company", "COMPANY");
        list.addColumnEntry("Name", "CONTACT");
        QCOMPARE(list.count(), 3);
        QCOMPARE(shownEntries(list),
                 QStringList({"Company\tCOMPANY", "Company\tCOMPANY", "Name\tCONTACT"}));
        QCOMPARE(list.at(2), Mapping::column("Name", "CONTACT"));
    }

    void makeCustom_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        // The text is kept exactly as typed; the slashes are only how the list shows it.
        QTest::newRow("slash inside") << "A/B"
                                      << "/A/B/\tCITY";
        QTest::newRow("slashes at the ends") << "/Sales/EMEA/"
                                             << "//Sales/EMEA//\tCITY";
        QTest::newRow("empty answer") << ""
                                      << "//\tCITY";
        QTest::newRow("spaces kept") << " x "
                                     << "/ x /\tCITY";
        // A TAB in the text no longer moves the entry to another field.
        QTest::newRow("tab kept") << "a\tb"
                                  << "/a\tb/\tCITY";
    }
    void makeCustom()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        EntryList list;
        list.addColumnEntry("Town", "CITY");
        // The list holds a single entry, so the converted entry is still row 0. at(0) then checks
        // that the stored text is the raw typed text, without the slashes that shownEntries adds.
        list.makeCustom(0, typed);
        QCOMPARE(shownEntries(list), QStringList{shown});
        QCOMPARE(list.at(0), Mapping::fixedText(typed, "CITY"));
    }

    void makeCustomMovesEntryToTheEnd()
    {
        EntryList list;
        list.addColumnEntry("A", "F1");
        list.addColumnEntry("B", "F2");
        list.addColumnEntry("C", "F3");
        // The spies attach after the three adds, so only the conversion's signals are counted.
        // That is one removal and one insertion, as the entry moves from row 0 to row 2.
        QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&list, &QAbstractItemModel::rowsRemoved);
        list.makeCustom(0, "x");
        QCOMPARE(shownEntries(list), QStringList({"B\tF2", "C\tF3", "/x/\tF1"}));
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(removed.count(), 1);
    }

    void removeAndOutOfRange()
    {
        EntryList list;
        list.addColumnEntry("A", "F1");
        list.addColumnEntry("B", "F2");
        // Indexes 5, -1 and 7 all fall outside the two rows and are ignored without changing the
        // count; only remove(0) has an effect.
        list.remove(5);
        list.remove(-1);
        list.makeCustom(7, "x");
        QCOMPARE(list.count(), 2);
        list.remove(0);
        QCOMPARE(shownEntries(list), QStringList({"B\tF2"}));
    }

    void columnNamedLikeAFixedTextStaysAColumn()
    {
        // A column named "/Ref/" is a column, however the list shows it.
        EntryList list;
        list.addColumnEntry("/Ref/", "KEY1");
        QVERIFY(!list.at(0).isFixedText());
        QCOMPARE(list.at(0).source, QStringLiteral("/Ref/"));
    }
};

// The model needs no widgets, so a core application without a GUI is enough.
QTEST_GUILESS_MAIN(TestEntryList)
#include "TestEntryList.moc"
