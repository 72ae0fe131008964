#include "cli/Command.h"

#include "cli/Console.h"
#include "cli/ConsolePrompts.h"
#include "cli/ConsoleSink.h"
#include "excel/Workbook.h"
#include "goldmine/DdeLink.h"
#include "goldmine/GoldMineApi.h"
#include "goldmine/ImportLock.h"
#include "import/RowReport.h"
#include "mapping/Profile.h"
#include "util/Version.h"

#include <algorithm>
#include <cstdio>

namespace cli {

namespace {

void printOut(const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
}

QString escapeCell(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\t':
            escaped += QLatin1String("\\t");
            break;
        case '\r':
            escaped += QLatin1String("\\r");
            break;
        case '\n':
            escaped += QLatin1String("\\n");
            break;
        case '\\':
            escaped += QLatin1String("\\\\");
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

int printColumns(const QString &path)
{
    const excel::Result<QStringList> columns = excel::ReadFirstTableColumns(path);
    if (!columns) {
        printError(excel::OpenFailureText(columns.error()));
        return CouldNotStart;
    }
    for (const QString &column : *columns)
        printOut(column + QLatin1Char('\n'));
    return AllImported;
}

int dumpRows(const QString &path)
{
    excel::Result<std::unique_ptr<excel::Workbook>> workbook = excel::OpenWorkbook(path);
    if (!workbook) {
        printError(excel::OpenFailureText(workbook.error()));
        return CouldNotStart;
    }
    const excel::Result<QString> sheet = excel::GetFirstTableName(**workbook);
    if (!sheet) {
        printError(sheet.error().message);
        return CouldNotStart;
    }
    excel::Result<std::unique_ptr<excel::SheetTable>> rows =
        excel::OpenSheetRows(**workbook, *sheet);
    if (!rows) {
        printError(rows.error().message);
        return CouldNotStart;
    }
    excel::SheetTable &table = **rows;
    excel::Result<bool> more = table.next();
    if (!more) {
        printError(more.error().message);
        return CouldNotStart;
    }
    const QStringList names = table.columnNames();
    QStringList escaped;
    for (const QString &name : names)
        escaped.append(escapeCell(name));
    printOut(escaped.join(QLatin1Char('\t')) + QLatin1Char('\n'));
    while (*more) {
        QString line;
        const std::vector<QVariant> &values = table.values();
        for (int column = 0; column < names.size(); ++column) {
            if (column > 0)
                line += QLatin1Char('\t');
            if (size_t(column) < values.size())
                line += escapeCell(excel::VariantToText(values[size_t(column)]));
        }
        printOut(line + QLatin1Char('\n'));
        more = table.next();
        if (!more) {
            printError(more.error().message);
            return SomeRowsFailed;
        }
    }
    return AllImported;
}

void printProblems(const import::ImportSummary &summary)
{
    for (const import::Problem &problem : summary.problems) {
        QString where;
        if (problem.row > 0)
            where = QStringLiteral("row %1").arg(problem.row);
        if (!problem.column.isEmpty())
            where += (where.isEmpty() ? QString() : QStringLiteral(", ")) + problem.column;
        printOut((where.isEmpty() ? QString() : where + QStringLiteral(": ")) + problem.message +
                 QLatin1Char('\n'));
    }
    printOut(summary.checkText() + QLatin1Char('\n'));
}

int runImport(const CommandLine &commandLine, goldmine::GoldMineApi &api)
{
    if (!commandLine.saveProfilePath.isEmpty()) {
        mapping::Profile profile;
        profile.emailColumn = commandLine.options.emailColumn;
        profile.match = commandLine.options.match;
        profile.updateMatches = commandLine.options.updateMatches;
        profile.group = commandLine.options.group;
        profile.groupName = commandLine.options.groupName;
        profile.mappings = commandLine.mappings;
        if (const mapping::Result<void> saved =
                mapping::writeProfile(commandLine.saveProfilePath, profile);
            !saved) {
            printError(saved.error().message);
            return CouldNotStart;
        }
    }

    ConsolePrompts prompts;
    prompts.setPasswordFile(commandLine.passwordFile);
    goldmine::ConnectionSettings settings = commandLine.settings;
    goldmine::DdeLink link;
    const goldmine::StartupOutcome outcome = goldmine::RunStartup(link, api, prompts, settings);
    if (outcome != goldmine::StartupOutcome::Ready)
        return CouldNotStart;

    prompts.setQuestionAnswer(commandLine.addGroupWithExistingName,
                              QStringLiteral("give --group-exists=add to make another one."));
    std::unique_ptr<import::RowReport> report;
    if (!commandLine.reportPath.isEmpty()) {
        import::Result<std::unique_ptr<import::RowReport>> opened =
            import::openReport(commandLine.reportPath);
        if (!opened) {
            printError(opened.error().message);
            return CouldNotStart;
        }
        report = std::move(*opened);
    }
    const std::unique_ptr<goldmine::ImportLock> lock = goldmine::makeImportLock(settings);
    const console::StopRequests stopRequests;
    ConsoleSink sink(commandLine.quiet, &console::StopRequests::requested);
    import::ImportRun run(api, prompts, sink);
    run.setLock(lock.get());
    run.setReport(report.get());
    const import::MappingsSource mappings = [&commandLine] {
        return commandLine.mappings;
    };
    const import::ImportSummary summary = commandLine.dryRun
                                              ? run.check(commandLine.options, mappings)
                                              : run.run(commandLine.options, mappings);
    if (!summary.started)
        return CouldNotStart;
    if (report) {
        if (const import::Result<void> finished = report->finish(); !finished)
            printError(finished.error().message);
    }
    if (commandLine.dryRun)
        printProblems(summary);
    else
        printOut(summary.closingText() + QLatin1Char('\n'));
    std::fflush(stdout);
    if (console::StopRequests::requested())
        return console::StopRequests::exitStatus();
    if (commandLine.dryRun) {
        const bool fails = std::any_of(summary.problems.begin(), summary.problems.end(),
                                       [](const import::Problem &p) { return p.failsRow; });
        return fails || summary.stopped ? SomeRowsFailed : AllImported;
    }
    return summary.failedRows > 0 || summary.stopped ? SomeRowsFailed : AllImported;
}

} // namespace

void printError(const QString &text)
{
    // A paragraph break reads as a sentence break on one line.
    QString line = text;
    line.replace(QLatin1String("\n\n"), QLatin1String(" "));
    std::fprintf(stderr, "ruvelo-import: %s\n", line.toLocal8Bit().constData());
}

int runCommand(const CommandLine &commandLine, goldmine::GoldMineApi &api)
{
    switch (commandLine.action) {
    case Action::Help:
        printOut(helpText());
        return AllImported;
    case Action::Version:
        printOut(QStringLiteral("ruvelo-import %1\n").arg(util::version()));
        return AllImported;
    case Action::Columns:
        return printColumns(commandLine.options.workbookPath);
    case Action::Dump:
        return dumpRows(commandLine.options.workbookPath);
    case Action::Import:
        break;
    }
    return runImport(commandLine, api);
}

} // namespace cli
