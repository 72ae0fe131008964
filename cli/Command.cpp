/*
 * Carries out a parsed command line. runCommand picks the action, and every action writes its
 * results to standard output and its errors to standard error, then returns an exit status.
 * Listing columns and dumping rows only read the workbook and never connect. Import and undo
 * connect through the startup sequence first. Import checks its output files before the password
 * prompt and again once the store is known, and a resume replaces its options and mappings with
 * the interrupted run's journal. It opens its report, record, profile and failed-row list only
 * inside the callback the run calls, while undo plans from a journal, prints the plan and then
 * applies it unless this is a dry run.
 */
#include "cli/Command.h"

#include "cli/Console.h"
#include "cli/ConsolePrompts.h"
#include "cli/ConsoleSink.h"
#include "excel/Workbook.h"
#include "goldmine/DdeLink.h"
#include "goldmine/GoldMineApi.h"
#include "goldmine/ImportLock.h"
#include "goldmine/StoreLocation.h"
#include "import/FailedRows.h"
#include "import/OutputFiles.h"
#include "import/RunHistory.h"
#include "import/RunRecord.h"
#include "import/Undo.h"
#include "util/FileIdentity.h"

#include "import/RowReport.h"
#include "mapping/Profile.h"
#include "util/Version.h"
#include <QFileInfo>

#include <algorithm>
#include <cstdio>

namespace cli {

namespace {

// Writes the bytes with fwrite in the local 8-bit encoding and adds no newline, so callers append
// their own. The text stays in stdio's buffer until an explicit std::fflush or program exit.
void printOut(const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
}

// Keeps each cell on one line and inside one tab-separated field. The backslash is escaped too, so
// an escape can always be told from literal text: a cell holding x, a tab, y, a backslash and z
// prints as x\ty\\z.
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

// Prints the chosen sheet's column names, one per line. A read failure prints only the error and
// counts as a failure to start, so no partial list appears.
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

// An error while opening, choosing the sheet or reading the first row means nothing was printed,
// and the result is CouldNotStart. An error partway through returns SomeRowsFailed and leaves the
// rows already printed on standard output.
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
    // This first next() is called before columnNames() is read, and *more tells whether a data row
    // is loaded.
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
        // Every line has exactly as many fields as the header. A short row gets empty trailing
        // fields, and values beyond the header's width are dropped. With three names and values
        // {x, y}, the line is x, a tab, y and a trailing tab.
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

// Prefixes each problem with where it happened. Row 4 and column Email give "row 4, Email: ", row
// alone gives "row 4: ", column alone gives "Email: ", and neither gives just the message. A row
// of zero or less counts as no row. The summary's check text follows last.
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
::import::Result<void> checkOutputFiles(const CommandLine &commandLine,
                                        const goldmine::ConnectionSettings &settings)
{
    // Called twice per import. The first call uses the command line's own connection settings,
    // which are empty when the connection comes from startup. The second call, from connect, uses
    // the settings startup filled in, so the store is located from the real connection.
    const QList<import::NamedFile> outputs{
        {commandLine.reportPath, QStringLiteral("The report")},
        {commandLine.saveProfilePath, QStringLiteral("The mapping profile")},
        {commandLine.failedRowsPath, QStringLiteral("The list of failed rows")}};
    return import::checkOutputs(outputs, import::filesToKeep(commandLine.options.workbookPath,
                                                             goldmine::locateStore(settings)));
}

// Connects to GoldMine as start-up does and checks the run's own files again
// against the store it names; false when the run cannot start (said why).
bool connect(const CommandLine &commandLine, goldmine::GoldMineApi &api, ConsolePrompts &prompts,
             goldmine::ConnectionSettings &settings)
{
    // Set before startup, so the prompts can read the password from the file instead of asking.
    prompts.setPasswordFile(commandLine.passwordFile);
    // settings is the caller's reference: it starts as the command line's values, and the caller
    // sees whatever RunStartup leaves in it, even on failure.
    settings = commandLine.settings;
    goldmine::DdeLink link;
    if (goldmine::RunStartup(link, api, prompts, settings) != goldmine::StartupOutcome::Ready)
        return false;
    if (const import::Result<void> outputs = checkOutputFiles(commandLine, settings); !outputs) {
        printError(outputs.error().message);
        return false;
    }
    return true;
}

// History is kept only when neither --no-history nor the history module's own switch turns it off.
bool keepsHistory(const CommandLine &commandLine)
{
    return !commandLine.noHistory && import::history::enabled();
}

// The interrupted run's journal, checked against what going on would read.
::import::Result<import::Journal> interruptedRun(const QString &path,
                                                 const goldmine::StoreLocation &store)
{
    const QString folder = import::history::runFolderOf(path);
    import::Result<import::Journal> journal = import::readJournal(
        folder + QLatin1Char('/') + QLatin1String(import::history::kJournalName));
    if (!journal)
        return journal;
    const QFileInfo workbook(journal->workbook);
    // The workbook must still exist and match the journal's byte size and its modification time to
    // the millisecond, compared as ISO text. Any difference refuses the resume.
    if (!workbook.exists() || workbook.size() != journal->workbookSize ||
        workbook.lastModified().toString(Qt::ISODateWithMs) != journal->workbookModified)
        return import::Error{QStringLiteral("The workbook %1 has changed since the run was "
                                            "interrupted: going on would not read the same rows.")
                                 .arg(journal->workbook),
                             import::ErrorCode::Refused};
    // The databases are compared only when both names are non-empty, so an empty name on either
    // side lets the resume go on.
    if (!journal->contactDatabase.isEmpty() && !store.contactDatabase.isEmpty() &&
        !util::sameFile(journal->contactDatabase, store.contactDatabase))
        return import::Error{QStringLiteral("The run went into the GoldMine database %1, not %2.")
                                 .arg(journal->contactDatabase, store.contactDatabase),
                             import::ErrorCode::Refused};
    // A journal that reached the end of its workbook leaves nothing to resume, so it is refused as
    // well.
    if (journal->complete())
        return import::Error{QStringLiteral("The run %1 went through its whole workbook: there is "
                                            "nothing to go on with.")
                                 .arg(folder),
                             import::ErrorCode::Refused};
    return journal;
}

int runImport(const CommandLine &commandLine, goldmine::GoldMineApi &api)
{
    // Before the password is asked for, as far as the command line tells.
    if (const import::Result<void> outputs = checkOutputFiles(commandLine, commandLine.settings);
        !outputs) {
        printError(outputs.error().message);
        return CouldNotStart;
    }
    ConsolePrompts prompts;
    goldmine::ConnectionSettings settings;
    if (!connect(commandLine, api, prompts, settings))
        return CouldNotStart;
    // Located from the settings startup filled in, not the command line's. It is used both by the
    // resume check and by the journal header.
    const goldmine::StoreLocation store = goldmine::locateStore(settings);

    // Resumed, the run reads the interrupted run's workbook with its mappings
    // and options.
    std::optional<import::Journal> resumed;
    import::ImportOptions options = commandLine.options;
    mapping::Mappings mappings = commandLine.mappings;
    if (!commandLine.resumePath.isEmpty()) {
        import::Result<import::Journal> journal = interruptedRun(commandLine.resumePath, store);
        if (!journal) {
            printError(journal.error().message);
            return CouldNotStart;
        }
        resumed = std::move(*journal);
        // parseCommandLine refuses the workbook, mapping and option flags alongside --resume, so
        // replacing them here discards nothing the user gave.
        options = resumed->options;
        mappings = resumed->mappings;
    }

    // Hands the --group-exists choice to the prompts, along with the hint that tells the user how
    // to choose add.
    prompts.setQuestionAnswer(commandLine.addGroupWithExistingName,
                              QStringLiteral("give --group-exists=add to make another one."));
    // Import only hands the lock to the run. Unlike runUndo, it does not call acquire here.
    const std::unique_ptr<goldmine::ImportLock> lock = goldmine::makeImportLock(settings);
    const console::StopRequests stopRequests;
    // The console sink is given StopRequests::requested to poll. stopRequests stays in scope until
    // the function returns, past the run and the final requested() check.
    ConsoleSink consoleSink(commandLine.quiet, &console::StopRequests::requested);
    import::LoggingSink sink(consoleSink);
    import::ImportRun run(api, prompts, sink);
    run.setLock(lock.get());
    if (resumed)
        run.setResume(&*resumed);
    // Made only once the run has passed every check before its first row: a
    // refused run leaves the last report, profile and record as they were.
    std::unique_ptr<import::RowReport> report;
    std::unique_ptr<import::RunRecord> record;
    import::FailedRows failedRows;
    // When the run calls this, steps end at the first error, which is returned to the run. For
    // example, a profile that cannot be written means the report and failed-row list are never
    // opened.
    run.setOpenOutputs([&]() -> import::Result<void> {
        // A resumed run always gets a record, even with history switched off, because it carries
        // on the interrupted run's journal.
        if (keepsHistory(commandLine) || resumed) {
            import::JournalHeader header;
            header.workbook = options.workbookPath;
            header.sysDir = settings.sSysDir;
            header.commonDir = settings.sCommonDir;
            header.contactDatabase = store.contactDatabase;
            header.options = options;
            header.mappings = mappings;
            import::Result<std::unique_ptr<import::RunRecord>> made =
                resumed ? import::RunRecord::resume(*resumed)
                        : import::RunRecord::begin(header, commandLine.dryRun);
            if (!made)
                return made.error();
            record = std::move(*made);
            // The record's own report is added like the --report file, and the journal and logging
            // sink are pointed at the record.
            run.addReport(&record->report());
            run.setJournal(record->journal());
            sink.setRecord(record.get());
        }
        if (!commandLine.saveProfilePath.isEmpty()) {
            // Saves the sheet, e-mail column, matching, update, empty-cell and group options and
            // the mappings. The workbook path is not saved.
            mapping::Profile profile;
            profile.sheet = options.sheetName;
            profile.emailColumn = options.emailColumn;
            profile.match = options.match;
            profile.updateMatches = options.updateMatches;
            profile.keepValuesForEmptyCells = options.keepValuesForEmptyCells;
            profile.group = options.group;
            profile.groupName = options.groupName;
            profile.mappings = mappings;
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
            run.addReport(report.get());
        }
        if (!commandLine.failedRowsPath.isEmpty()) {
            // Written empty now, so that a file that cannot be written
            // refuses the run before its first row; filled once it ends.
            if (import::Result<void> written = failedRows.write(commandLine.failedRowsPath);
                !written)
                return written;
            run.setFailedRows(&failedRows);
        }
        return {};
    });
    // The run reads mappings through this source. It returns a copy of the local mappings, which
    // are the journal's when resuming.
    const import::MappingsSource readMappings = [&mappings] {
        return mappings;
    };
    // --dry-run picks check over run. Both take the same options and mappings and return the same
    // kind of summary.
    const import::ImportSummary summary =
        commandLine.dryRun ? run.check(options, readMappings) : run.run(options, readMappings);
    // A run refused before its first row returns here, before any output is finished or the
    // failed-row list is written again.
    if (!summary.started)
        return CouldNotStart;
    bool reportWritten = true;
    // Finishes the report and the record even when the first of them fails, printing each failure.
    // A missing one counts as success.
    for (const import::Result<void> &finished :
         {report ? report->finish() : import::Result<void>(),
          record ? record->finish() : import::Result<void>()}) {
        if (!finished) {
            printError(finished.error().message);
            reportWritten = false;
        }
    }
    // The list written empty in the callback is written again with whatever the run put into it.
    if (!commandLine.failedRowsPath.isEmpty()) {
        if (const import::Result<void> written = failedRows.write(commandLine.failedRowsPath);
            !written) {
            printError(written.error().message);
            reportWritten = false;
        }
    }
    // A dry run prints its problems and, with --show-changes, each contact's changes. A real run
    // prints only the closing message.
    if (commandLine.dryRun) {
        printProblems(summary);
        if (commandLine.showChanges) {
            for (const import::ContactChanges &changes : summary.changes)
                printOut(changes.text() + QLatin1Char('\n'));
        }
    } else {
        printOut(summary.closingMessage() + QLatin1Char('\n'));
    }
    // Flushed before the record's folder goes to standard error, so on a shared terminal the
    // message follows the run's output.
    std::fflush(stdout);
    if (record)
        printError(
            QStringLiteral("The run's report, log and journal are in %1").arg(record->folder()));
    // A stop request outranks every other outcome, including a report that could not be written.
    if (console::StopRequests::requested())
        return console::StopRequests::exitStatus();
    // A report that could not be written whole is a run that did not do all it was asked.
    if (!reportWritten)
        return SomeRowsFailed;
    // Problems that do not fail a row leave a dry run at AllImported. One failing problem, or an
    // early stop, gives SomeRowsFailed.
    if (commandLine.dryRun) {
        const bool fails = std::any_of(summary.problems.begin(), summary.problems.end(),
                                       [](const import::Problem &p) { return p.failsRow; });
        return fails || summary.stopped ? SomeRowsFailed : AllImported;
    }
    // For example, zero failed rows with no early stop gives AllImported, and any failed row gives
    // SomeRowsFailed.
    return summary.failedRows > 0 || summary.stopped ? SomeRowsFailed : AllImported;
}

int runUndo(const CommandLine &commandLine, goldmine::GoldMineApi &api)
{
    // Undo reads the journal before connecting, so a bad path fails without a password prompt.
    const QString folder = import::history::runFolderOf(commandLine.undoPath);
    const import::Result<import::Journal> journal = import::readJournal(
        folder + QLatin1Char('/') + QLatin1String(import::history::kJournalName));
    if (!journal) {
        printError(journal.error().message);
        return CouldNotStart;
    }
    ConsolePrompts prompts;
    goldmine::ConnectionSettings settings;
    if (!connect(commandLine, api, prompts, settings))
        return CouldNotStart;
    const std::unique_ptr<goldmine::ImportLock> lock = goldmine::makeImportLock(settings);
    // Undo acquires the lock itself, before planning, so a run already holding it stops the undo
    // before any lookup.
    if (const goldmine::Result<void> locked = lock->acquire(); !locked) {
        printError(locked.error().message);
        return CouldNotStart;
    }
    // Its own check first, shown in full.
    const import::Result<import::UndoPlan> plan = import::planUndo(api, *journal);
    if (!plan) {
        printError(plan.error().message);
        return CouldNotStart;
    }
    for (const QString &line : plan->lines())
        printOut(line + QLatin1Char('\n'));
    // The summary is printed once here with false and once after the undo with true, so a dry run
    // still shows the whole plan.
    printOut(plan->summary(false) + QStringLiteral(".\n"));
    std::fflush(stdout);
    // A dry run ends after the plan: it writes neither an undo report nor a history folder.
    if (commandLine.dryRun)
        return AllImported;
    // No stop-request poll is given to this sink, unlike the import's.
    ConsoleSink console(commandLine.quiet, {});
    const import::UndoOutcome outcome = import::runUndo(api, *plan, console);
    printOut(plan->summary(true) + QStringLiteral(".\n"));
    std::fflush(stdout);
    // The undo keeps its own report beside the runs.
    if (keepsHistory(commandLine)) {
        // The history folder is named after the folder of the run being undone. A failure to make
        // it becomes the error that is printed below.
        const import::Result<QString> undoFolder =
            import::history::newRun(QStringLiteral("undo of ") + QFileInfo(folder).fileName());
        const import::Result<void> written =
            undoFolder ? import::writeUndoReport(*undoFolder + QLatin1Char('/') +
                                                     QLatin1String(import::history::kReportName),
                                                 *plan, &outcome)
                       : import::Result<void>(import::Error{undoFolder.error().message});
        // A failed history report is only printed and leaves the exit status alone, unlike a
        // failed --report file below.
        if (!written)
            printError(written.error().message);
        else
            printError(QStringLiteral("The undo's report is in %1").arg(*undoFolder));
    }
    if (!commandLine.reportPath.isEmpty()) {
        if (const import::Result<void> written =
                import::writeUndoReport(commandLine.reportPath, *plan, &outcome);
            !written) {
            printError(written.error().message);
            return SomeRowsFailed;
        }
    }
    // Any failure counted in the outcome gives SomeRowsFailed.
    return outcome.failed > 0 ? SomeRowsFailed : AllImported;
}

} // namespace

// Writes to standard error, with the program-name prefix and one newline. A single newline inside
// the text is kept as it is.
void printError(const QString &text)
{
    // A paragraph break reads as a sentence break on one line.
    QString line = text;
    line.replace(QLatin1String("\n\n"), QLatin1String(" "));
    std::fprintf(stderr, "ruvelo-import: %s\n", line.toLocal8Bit().constData());
}

// Help, version, columns and dump never use api. Import is reached through the switch's break, and
// any action value not matched by a case falls through to import as well.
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
    case Action::Undo:
        return runUndo(commandLine, api);
    case Action::Import:
        break;
    }
    return runImport(commandLine, api);
}

} // namespace cli
