// The shared strings' arena: every text comes back exactly as added, in
// either form, wherever it lies in the blocks.
#include "excel/xlsx/SharedStrings.h"

#include <QTest>

#include <string>

using namespace excel;

class TestSharedStrings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Texts of every length up to beyond a block, so that some cross from one
    // block into the next and one fills blocks of its own; UTF-16 texts among
    // them at odd offsets, one with a lone surrogate UTF-8 could not hold.
    void textsComeBackWhole()
    {
        SharedStrings strings;
        QStringList expected;
        const QString odd = QStringLiteral("x") + QChar(0xdc00) + QStringLiteral("é");
        for (int i = 0; i < 3000; ++i) {
            const std::string utf8 =
                "é" + std::string(std::size_t(i) * 997 % 5003, char('a' + i % 26));
            if (i % 7 == 3) {
                strings.append(odd + QString::number(i));
                expected.append(odd + QString::number(i));
            } else {
                strings.appendUtf8(utf8);
                expected.append(QString::fromStdString(utf8));
            }
            if (i % 500 == 0) {
                strings.appendUtf8({});
                expected.append(QString());
            }
        }
        const std::string huge(std::size_t(3) << 20, 'h');
        strings.appendUtf8(huge);
        expected.append(QString::fromStdString(huge));
        strings.appendUtf8("after");
        expected.append(QStringLiteral("after"));

        QCOMPARE(strings.size(), std::size_t(expected.size()));
        for (qsizetype i = 0; i < expected.size(); ++i) {
            if (strings.at(std::size_t(i)) != expected.at(i))
                QFAIL(qPrintable(QStringLiteral("text %1 came back changed").arg(i)));
        }
    }
};

QTEST_GUILESS_MAIN(TestSharedStrings)
#include "TestSharedStrings.moc"
