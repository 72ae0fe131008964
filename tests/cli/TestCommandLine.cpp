/*
 * Unit tests of parseCommandLine, which turns an argument list into a CommandLine or into a Usage
 * error with a message. A CommandLine holds the action, the import options, the password file, the
 * connection settings and the mappings in order. The parse helper prepends the program name, so
 * each test lists only the options. Data-driven rows cover each action and each kind of usage
 * error.
 */
#include "cli/CommandLine.h"

#include <QTest>

using namespace cli;

// The command line read without running anything.
class TestCommandLine : public QObject
{
    Q_OBJECT

    static Result<CommandLine> parse(QStringList arguments)
    {
        // parseCommandLine takes the whole argument list with the program name first, as argv
        // would have it.
        arguments.prepend(QStringLiteral("ruvelo-import"));
        return parseCommandLine(arguments);
    }

private Q_SLOTS:
    void importOptions()
    {
        const auto line = parse({"--workbook", "b.xlsx", "--email-column", "Mail", "--update",
                                 "--group", "Fair", "--password-file", "pw", "--sysdir", "/s",
                                 "--golddir", "G:", "--commondir", "C:", "--user", "ANN"});
        // On failure the parser's message is printed, so a broken option shows why.
        QVERIFY2(line, qPrintable(line ? QString() : line.error().message));
        QCOMPARE(line->action, Action::Import);
        QCOMPARE(line->options.workbookPath, QStringLiteral("b.xlsx"));
        QCOMPARE(line->options.emailColumn, QStringLiteral("Mail"));
        // Neither --match nor --no-match is given, so matching is on by default; --update sets
        // updateMatches, and --group sets both group and groupName.
        QVERIFY(line->options.match);
        QVERIFY(line->options.updateMatches);
        QVERIFY(line->options.group);
        QCOMPARE(line->options.groupName, QStringLiteral("Fair"));
        QCOMPARE(line->passwordFile, QStringLiteral("pw"));
        QCOMPARE(line->settings.sSysDir, QStringLiteral("/s"));
        QCOMPARE(line->settings.sGoldDir, QStringLiteral("G:"));
        QCOMPARE(line->settings.sCommonDir, QStringLiteral("C:"));
        QCOMPARE(line->settings.sUserName, QStringLiteral("ANN"));
    }

    void mappingsKeepTheirOrderAcrossMapAndFixed()
    {
        // --map and --fixed feed one list, kept in command-line order. A value may itself hold
        // '=': 'A=B=STATE' maps the column 'A=B' to STATE, so the field follows the last '='.
        // --fixed also accepts the --fixed=VALUE form.
        const auto line =
            parse({"--workbook", "b.xlsx", "--no-match", "--fixed", "Nowhere=CITY", "--map",
                   "Town=CITY", "--map", "A=B=STATE", "--fixed=Sales/EMEA=COMPANY"});
        QVERIFY(line);
        QCOMPARE(line->mappings.size(), 4);
        const auto &m = line->mappings;
        QCOMPARE(m[0], mapping::Mapping::fixedText("Nowhere", "CITY"));
        QCOMPARE(m[1], mapping::Mapping::column("Town", "CITY"));
        QCOMPARE(m[2], mapping::Mapping::column("A=B", "STATE"));
        QCOMPARE(m[3], mapping::Mapping::fixedText("Sales/EMEA", "COMPANY"));
    }

    void actions_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Action>("action");
        QTest::newRow("help") << QStringList{"--help"} << Action::Help;
        QTest::newRow("version") << QStringList{"--version"} << Action::Version;
        // columns and dump need a workbook; help and version need nothing else.
        QTest::newRow("columns") << QStringList{"--workbook", "b.xls", "--columns"}
                                 << Action::Columns;
        QTest::newRow("dump") << QStringList{"--workbook", "b.xls", "--dump"} << Action::Dump;
    }
    void actions()
    {
        QFETCH(QStringList, arguments);
        QFETCH(Action, action);
        const auto line = parse(arguments);
        QVERIFY(line);
        QCOMPARE(line->action, action);
    }

    void usageErrors_data()
    {
        // Each row's message must contain the text in says, usually the option or the expected
        // form it names.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("says");
        QTest::newRow("no workbook") << QStringList{"--email-column", "E"} << "--workbook";
        QTest::newRow("stray argument") << QStringList{"--workbook", "b.xls", "x"} << "x";
        QTest::newRow("unknown option") << QStringList{"--workbook", "b.xls", "--frob"} << "frob";
        QTest::newRow("map without field")
            << QStringList{"--workbook", "b", "--map", "N="} << "COLUMN=FIELD";
        QTest::newRow("map without column")
            << QStringList{"--workbook", "b", "--map", "=CITY"} << "COLUMN=FIELD";
        QTest::newRow("fixed without =")
            << QStringList{"--workbook", "b", "--fixed", "Fair"} << "TEXT=FIELD";
        // --sysdir given without the other connection options it must come with.
        QTest::newRow("half a connection")
            << QStringList{"--workbook", "b", "--no-match", "--sysdir", "/s"} << "go together";
        // Matching is on unless --no-match is given, so an e-mail column is required.
        QTest::newRow("matching without an e-mail column")
            << QStringList{"--workbook", "b.xlsx", "--map", "A=CITY"} << "--email-column";
        // --group-exists takes only the answers its message names.
        QTest::newRow("group-exists without a known answer")
            << QStringList{"--workbook", "b", "--no-match", "--group-exists=maybe"}
            << "refuse or add";
    }
    void usageErrors()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, says);
        const auto line = parse(arguments);
        QVERIFY(!line);
        // Every failure in these rows is a usage error and not some other ErrorCode.
        QCOMPARE(line.error().code, ErrorCode::Usage);
        QVERIFY2(line.error().message.contains(says), qPrintable(line.error().message));
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "TestCommandLine.moc"
