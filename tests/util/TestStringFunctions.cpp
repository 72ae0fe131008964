/*
 * Pins down the util string helpers by example: which texts count as nothing, how one-pass and
 * repeated removal differ, how a text splits at its first separator, and how a C string pointer
 * becomes a QString. Each data-driven slot pairs a _data table of inputs with a test that runs one
 * row at a time.
 */
#include "util/StringFunctions.h"

#include <QTest>

using namespace util;

class TestStringFunctions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void isNothing()
    {
        // Only null or empty text counts as nothing; a space or a tab does not.
        QVERIFY(SF_isNothing(QString()));
        QVERIFY(SF_isNothing(QStringLiteral("")));
        QVERIFY(!SF_isNothing(QStringLiteral(" ")));
        QVERIFY(!SF_isNothing(QStringLiteral("\t")));
    }

    void removeAllOnce_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("needle");
        QTest::addColumn<QString>("expected");
        // This is a single pass: removing the middle "ab" joins the outer a and b into a new "ab",
        // which stays.
        QTest::newRow("joined occurrence stays") << "aabb"
                                                 << "ab"
                                                 << "ab";
        // An empty needle leaves the text unchanged.
        QTest::newRow("empty needle") << "a b"
                                      << ""
                                      << "a b";
        QTest::newRow("empty text") << ""
                                    << "x"
                                    << "";
        // Adjacent occurrences are all removed in the one pass.
        QTest::newRow("adjacent occurrences") << "xxx"
                                              << "x"
                                              << "";
        QTest::newRow("case-sensitive") << "AbAB"
                                        << "ab"
                                        << "AbAB";
        QTest::newRow("several units") << "a--b--c"
                                       << "--"
                                       << "abc";
        // Matches do not overlap: "aaa" loses one pair of a's and keeps a single a.
        QTest::newRow("overlapping pairs") << "aaa"
                                           << "aa"
                                           << "a";
    }
    void removeAllOnce()
    {
        QFETCH(QString, text);
        QFETCH(QString, needle);
        QFETCH(QString, expected);
        QCOMPARE(SF_removeAllOnce(text, needle), expected);
    }

    void removeAll_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("needle");
        QTest::addColumn<QString>("expected");
        // Removal repeats until no occurrence is left, so "aabb" becomes "ab" and then "", where
        // the one-pass version stops at "ab".
        QTest::newRow("repeats until none") << "aabb"
                                            << "ab"
                                            << "";
        // "aaabbb" needs three passes, each one joining a new "ab" in the middle.
        QTest::newRow("nested") << "aaabbb"
                                << "ab"
                                << "";
        QTest::newRow("spaces everywhere") << " jo hn@x.com "
                                           << " "
                                           << "john@x.com";
        // Only U+0020 is removed; a tab and a no-break space are different characters and stay.
        QTest::newRow("tab and nbsp stay") << QString(" a\tb") + QChar(0x00A0) + "c "
                                           << " " << QString("a\tb") + QChar(0x00A0) + "c";
        // Both the inner and the outer slashes are removed.
        QTest::newRow("slashes of custom entry") << "/A/B/"
                                                 << "/"
                                                 << "AB";
        QTest::newRow("only slashes") << "//"
                                      << "/"
                                      << "";
        QTest::newRow("empty needle") << "a b"
                                      << ""
                                      << "a b";
        QTest::newRow("empty text") << ""
                                    << " "
                                    << "";
        // Removing the spaces around an emoji keeps both halves of its surrogate pair.
        QTest::newRow("surrogate pair kept")
            << QString::fromUtf8("a \U0001F600 b") << " " << QString::fromUtf8("a\U0001F600b");
    }
    void removeAll()
    {
        QFETCH(QString, text);
        QFETCH(QString, needle);
        QFETCH(QString, expected);
        QCOMPARE(SF_removeAll(text, needle), expected);
    }

    void split_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("right");
        // Left is the text before the separator, and right is the text after it.
        QTest::newRow("entry") << "Company\tCOMPANY"
                               << "\t"
                               << "Company"
                               << "COMPANY";
        // Without the separator, or with an empty one, both sides are the whole text.
        QTest::newRow("no separator") << "Company"
                                      << "\t"
                                      << "Company"
                                      << "Company";
        QTest::newRow("empty separator") << "a\tb"
                                         << ""
                                         << "a\tb"
                                         << "a\tb";
        QTest::newRow("begins with it") << "\tX"
                                        << "\t"
                                        << ""
                                        << "X";
        QTest::newRow("ends with it") << "X\t"
                                      << "\t"
                                      << "X"
                                      << "";
        // Only the first separator splits; later ones stay in the right side.
        QTest::newRow("first of two") << "a\tb\tc"
                                      << "\t"
                                      << "a"
                                      << "b\tc";
        QTest::newRow("several units") << "left::right::x"
                                       << "::"
                                       << "left"
                                       << "right::x";
        // The lowercase x is the separator; the uppercase X is ordinary text.
        QTest::newRow("case-sensitive") << "aXbxc"
                                        << "x"
                                        << "aXb"
                                        << "c";
        QTest::newRow("empty text") << ""
                                    << "\t"
                                    << ""
                                    << "";
    }
    // Both helpers run on the same row, so each row fixes the two halves together.
    void split()
    {
        QFETCH(QString, text);
        QFETCH(QString, separator);
        QFETCH(QString, left);
        QFETCH(QString, right);
        QCOMPARE(SF_splitLeft(text, separator), left);
        QCOMPARE(SF_splitRight(text, separator), right);
    }

    void ptrToString()
    {
        // A null pointer gives empty text rather than a crash.
        QCOMPARE(PtrToString(nullptr), QString());
        const char empty[] = "";
        QVERIFY(PtrToString(empty).isEmpty());
        const char plain[] = "C0123456789ABCD";
        QCOMPARE(PtrToString(plain), QStringLiteral("C0123456789ABCD"));
        // Bytes after the terminating zero are not part of the text.
        const char stopped[] = {'a', 'b', '\0', 'c', '\0'};
        QCOMPARE(PtrToString(stopped), QStringLiteral("ab"));
        // The local 8-bit encoding: UTF-8 here, the ANSI code page on Windows.
        const QByteArray local = QString::fromUtf8("Müller €").toLocal8Bit();
        // Text encoded in the local 8-bit encoding comes back unchanged through the pointer.
        QCOMPARE(PtrToString(local.constData()), QString::fromUtf8("Müller €"));
    }
};

// Runs the slots under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestStringFunctions)
#include "TestStringFunctions.moc"
