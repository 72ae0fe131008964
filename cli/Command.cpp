#include "cli/Command.h"

#include "cli/ConsolePrompts.h"
#include "cli/ConsoleSink.h"
#include "excel/Workbook.h"
#include "goldmine/DdeLink.h"
#include "goldmine/GoldMineApi.h"
#include "goldmine/ImportLock.h"
#include "goldmine/StoreLocation.h"
#include "import/FailedRows.h"
#include "import/OutputFiles.h"
#include "import/RowReport.h"
#include "mapping/Profile.h"
#include "util/Version.h"

#include <algorithm>
#include <csignal>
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

// The first interrupt or termination signal, 0 until one comes. A signal
// handler can reach nothing else.
volatile std::sig_atomic_t stopSignal = 0;

extern "C" void onStopSignal(int signal)
{
    if (stopSignal != 0) {
        // The second one: no more waiting for the row under way.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    stopSignal = signal;
}

// While it lives, SIGINT and SIGTERM ask the run to stop after its row.
class StopOnSignals
{
public:
    StopOnSignals()
    {
        stopSignal = 0;
        struct sigaction action = {};
        action.sa_handler = onStopSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART; // the database's own waits carry on
        sigaction(SIGINT, &action, &m_savedInterrupt);
        sigaction(SIGTERM, &action, &m_savedTerminate);
    }
    ~StopOnSignals()
    {
        sigaction(SIGINT, &m_savedInterrupt, nullptr);
        sigaction(SIGTERM, &m_savedTerminate, nullptr);
    }
    StopOnSignals(const StopOnSignals &) = delete;
    StopOnSignals &operator=(const StopOnSignals &) = delete;

    static bool requested() { return stopSignal != 0; }
    // The exit status of a run a signal stopped: 128 and its number.
    static int exitStatus() { return 128 + stopSignal; }

private:
    struct sigaction m_savedInterrupt = {};
    struct sigaction m_savedTerminate = {};
};

int printColumns(const QString &path, const QString &sheetName)
{
    const excel::Result<excel::SheetColumns> read = excel::ReadSheetColumns(path, sheetName);
    if (!read) {
        printError(excel::OpenFailureText(read.error()));
        return CouldNotStart;
    }
    for (const QString &column : read->names())
        printOut(column + QLatin1Char('\n'));
    return AllImported;
}

int dumpRows(const QString &path, const QString &sheetName)
{
    excel::Result<std::unique_ptr<excel::Workbook>> workbook = excel::OpenWorkbook(path);
    if (!workbook) {
        printError(excel::OpenFailureText(workbook.error()));
        return CouldNotStart;
    }
    const excel::Result<QString> sheet = excel::ChooseSheet(**workbook, sheetName);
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

// The run's own files, checked against the workbook, the store and each other.
import::Result<void> checkOutputFiles(const CommandLine &commandLine,
                                      const goldmine::ConnectionSettings &settings){
    const QList<import::NamedFile> outputs{
        {commandLine.reportPath, QStringLiteral("The report")},
        {commandLine.saveProfilePath, QStringLiteral("The mapping profile")},
        {commandLine.failedRowsPath, QStringLiteral("The list of failed rows")}};
return import::checkOutputs(outputs, import::filesToKeep(commandLine.options.workbookPath,
                                                         goldmine::locateStore(settings)));
} // namespace

int runImport(const CommandLine &commandLine, goldmine::GoldMineApi &api)
{
    // Before the password is asked for, as far as the command line tells.
    if (const import::Result<void> outputs = checkOutputFiles(commandLine, commandLine.settings);
        !outputs) {
        printError(outputs.error().message);
        return CouldNotStart;
    }
    ConsolePrompts prompts;
    prompts.setPasswordFile(commandLine.passwordFile);
    goldmine::ConnectionSettings settings = commandLine.settings;
    goldmine::DdeLink link;
    const goldmine::StartupOutcome outcome = goldmine::RunStartup(link, api, prompts, settings);
    if (outcome != goldmine::StartupOutcome::Ready)
        return CouldNotStart;
    // Again with the store the running client named.
    if (const import::Result<void> outputs = checkOutputFiles(commandLine, settings); !outputs) {
        printError(outputs.error().message);
        return CouldNotStart;
    }

    prompts.setQuestionAnswer(commandLine.addGroupWithExistingName,
                              QStringLiteral("give --group-exists=add to make another one."));
    const std::unique_ptr<goldmine::ImportLock> lock = goldmine::makeImportLock(settings);
    const StopOnSignals signals;
    ConsoleSink sink(commandLine.quiet, &StopOnSignals::requested);
    import::ImportRun run(api, prompts, sink);
    run.setLock(lock.get());
    // Made only once the run has passed every check before its first row: a
    // refused run leaves the last report and profile as they were.
    std::unique_ptr<import::RowReport> report;
    import::FailedRows failedRows;
    run.setOpenOutputs([&]() -> import::Result<void> {
        if (!commandLine.saveProfilePath.isEmpty()) {
            mapping::Profile profile;
            profile.sheet = commandLine.options.sheetName;
            profile.emailColumn = commandLine.options.emailColumn;
            profile.match = commandLine.options.match;
            profile.updateMatches = commandLine.options.updateMatches;
            profile.group = commandLine.options.group;
            profile.groupName = commandLine.options.groupName;
            profile.mappings = commandLine.mappings;
            if (const mapping::Result<void> saved =
                    mapping::writeProfile(commandLine.saveProfilePath, profile);
                !saved)
                return import::Error{saved.error().message, import::ErrorCode::Refused};
        }
        if (!commandLine.reportPath.isEmpty()) {
            import::Result<std::unique_ptr<import::RowReport>> opened =
                import::openReport(commandLine.reportPath);
            if (!opened)
                return opened.error();
            report = std::move(*opened);
            run.setReport(report.get());
        }
        if (!commandLine.failedRowsPath.isEmpty()) {
            // Written empty now, so that a file that cannot be written
            // refuses the run before its first row; filled once it ends.
            if (const import::Result<void> written = failedRows.write(commandLine.failedRowsPath);
                !written)
                return written;
            run.setFailedRows(&failedRows);
        }
        return {};
    });
    const import::MappingsSource mappings = [&commandLine] {
        return commandLine.mappings;
    };
    const import::ImportSummary summary = commandLine.dryRun
                                              ? run.check(commandLine.options, mappings)
                                              : run.run(commandLine.options, mappings);
    if (!summary.started)
        return CouldNotStart;
    bool reportWritten = true;
    if (report) {
        if (const import::Result<void> finished = report->finish(); !finished) {
            printError(finished.error().message);
            reportWritten = false;
        }
    }
    if (!commandLine.failedRowsPath.isEmpty()) {
        if (const import::Result<void> written = failedRows.write(commandLine.failedRowsPath);
            !written) {
            printError(written.error().message);
            reportWritten = false;
        }
    }
    if (commandLine.dryRun)
        printProblems(summary);
    else
        printOut(summary.closingMessage() + QLatin1Char('\n'));
    std::fflush(stdout);
    if (StopOnSignals::requested())
        return StopOnSignals::exitStatus();
    // A report that could not be written whole is a run that did not do all it was asked.
    if (!reportWritten)
        return SomeRowsFailed;
    if (commandLine.dryRun) {
        const bool fails = std::any_of(summary.problems.begin(), summary.problems.end(),
                                       [](const import::Problem &p) { return p.failsRow; });
        return fails || summary.stopped ? SomeRowsFailed : AllImported;
    }
    return summary.failedRows > 0 || summary.stopped ? SomeRowsFailed : AllImported;
}

} // namespace cli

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
        return printColumns(commandLine.options.workbookPath, commandLine.options.sheetName);
    case Action::Dump:
        return dumpRows(commandLine.options.workbookPath, commandLine.options.sheetName);
    case Action::Import:
        break;
    }
    return runImport(commandLine, api);
}

} // namespace cli
