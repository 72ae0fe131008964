/*
 * Drives one import or one check: takes the front end and the import lock, runs preflight, opens
 * the outputs, then passes each row to RowImporter or RowChecker and folds how it ended into the
 * summary. Busy and LockHold hand back the front end and the lock on every return path. For each
 * row the order is stop request, row work, journal flush, counts and reports, rowDone, then the
 * read of the next row. A run refused at the start shows its message after busy ends and returns a
 * summary without started set.
 */
#include "import/ImportRun.h"

#include "import/Journal.h"

#include "excel/Workbook.h"
#include "goldmine/ImportLock.h"
#include "import/FailedRows.h"
#include "import/Preflight.h"
#include "import/RowChecker.h"
#include "import/RowImporter.h"
#include "import/RowReport.h"
#include "util/Prompts.h"

#include <optional>

namespace import {

namespace {

const QString CrLf = QStringLiteral("\r\n");

// Gives the front end back once, however the run ends.
class Busy
{
public:
    explicit Busy(ImportSink &sink)
        : m_sink(sink)
    {
        m_sink.setBusy(true);
    }
    ~Busy() { end(); }
    Busy(const Busy &) = delete;
    Busy &operator=(const Busy &) = delete;
    // Lets the front end be given back early, e.g. before a message box; the flag keeps
    // setBusy(false) to a single call.
    void end()
    {
        if (m_busy) {
            m_busy = false;
            m_sink.setBusy(false);
        }
    }

private:
    ImportSink &m_sink;
    bool m_busy = true;
};

// Holds the import lock while it lives; a check writes nothing, so it may
// run beside an import and takes no lock.
class LockHold
{
public:
    // A null lock, as a check passes, makes acquire succeed while holding nothing.
    explicit LockHold(goldmine::ImportLock *lock)
        : m_lock(lock)
    {}
    ~LockHold()
    {
        if (m_held)
            m_lock->release();
    }
    LockHold(const LockHold &) = delete;
    LockHold &operator=(const LockHold &) = delete;
    goldmine::Result<void> acquire()
    {
        if (!m_lock)
            return {};
        goldmine::Result<void> acquired = m_lock->acquire();
        // Only a successful acquire is released by the destructor.
        m_held = acquired.ok();
        return acquired;
    }

private:
    goldmine::ImportLock *m_lock;
    bool m_held = false;
};

} // namespace

ImportRun::ImportRun(goldmine::GoldMineApi &api, util::Prompts &prompts, ImportSink &sink)
    : m_api(api)
    , m_prompts(prompts)
    , m_sink(sink)
{}

ImportSummary ImportRun::run(const ImportOptions &options, const MappingsSource &mappings)
{
    return go(options, mappings, false);
}

ImportSummary ImportRun::check(const ImportOptions &options, const MappingsSource &mappings)
{
    return go(options, mappings, true);
}

ImportSummary ImportRun::go(const ImportOptions &options, const MappingsSource &mappings,
                            bool check)
{
    ImportSummary summary;
    summary.check = check;
    summary.updating = options.match && options.updateMatches;
    Busy busy(m_sink);
    LockHold lock(check ? nullptr : m_lock);
    if (const goldmine::Result<void> locked = lock.acquire(); !locked) {
        // The front end is given back before the message box is shown.
        busy.end();
        m_prompts.messageBox(locked.error().message, util::applicationTitle(),
                             util::PromptIcon::Critical);
        return summary;
    }

    const auto letEventsRun = [this] {
        m_sink.processEvents();
    };
    // The last argument asks preflight to reuse a group only for a real run that resumes a journal
    // with a group number in it.
    Result<RunPlan> planned = preflight(m_api, m_prompts, options, mappings, letEventsRun,
                                        !check && m_resumed && !m_resumed->groupNo.isEmpty());
    // Outputs are opened only after preflight has passed, and their error refuses the run just as
    // a preflight error does.
    if (planned && m_openOutputs) {
        if (const Result<void> opened = m_openOutputs(); !opened)
            planned = opened.error();
    }
    if (!planned) {
        busy.end();
        const Error &refusal = planned.error();
        // Declined means the operator has already said no, so no message is shown.
        if (refusal.code != ErrorCode::Declined) {
            m_prompts.messageBox(refusal.message,
                                 refusal.code == ErrorCode::DataError ? QStringLiteral("Data Error")
                                                                      : util::applicationTitle(),
                                 util::PromptIcon::Critical);
        }
        return summary;
    }
    RunPlan &plan = *planned;
    summary.started = true;
    if (!check && options.group)
        summary.groupName = options.groupName;
    m_sink.setTotal(plan.totalRows);

    std::optional<RowImporter> importer;
    std::optional<RowChecker> checker;
    if (check)
        checker.emplace(m_api, m_prompts, m_sink, options, plan, summary);
    else
        importer.emplace(m_api, m_prompts, m_sink, options, plan, summary);
    // Drops null entries, e.g. from setReport(nullptr), so every report written to below exists.
    m_reports.removeAll(nullptr);
    if (importer) {
        // Field changes are recorded only when a report or the journal will keep them.
        importer->setRecordChanges(!m_reports.isEmpty() || m_journal);
        importer->setJournal(m_journal);
        importer->setResume(m_resumed);
    }
    // A check has nothing to begin; a failed beginRun skips the loop and the run ends as stopped.
    const bool goOn = check || importer->beginRun();
    int64_t count = 0;
    bool atEnd = plan.atEnd;
    while (goOn && !atEnd) {
        // Asked before each row, so a stop asked for while the run got ready
        // writes nothing, and one asked for during a row lets it finish.
        if (m_sink.stopRequested()) {
            const QString of =
                plan.totalRows >= 0 ? QStringLiteral(" of %1").arg(plan.totalRows) : QString();
            m_sink.appendLog(
                QStringLiteral("Stopped by the user after row %1%2.").arg(count).arg(of) + CrLf);
            summary.stopped = true;
            summary.stopReason = check ? QStringLiteral("The check was stopped.")
                                       : QStringLiteral("The import was stopped.");
            break;
        }
        ++count;
        // count numbers rows from 1.
        const RowEnd end = check ? checker->checkRow(count) : importer->importRow(count);
        // Whatever the row noted is on file before the next row begins.
        if (m_journal)
            m_journal->flush();
        // Rows already done by the resumed run count only in resumedAfter; they never reach the
        // counts, the reports or the failed rows.
        if (end.skipped) {
            ++summary.resumedAfter;
        } else {
            if (end.failed)
                ++summary.failedRows;
            if (end.hadProblem)
                ++summary.problemRows;
            if (end.record.outcome == Outcome::Matched || end.record.outcome == Outcome::WouldMatch)
                ++summary.unchanged;
            if (end.record.joinedGroup)
                ++summary.grouped;
            // A check shows them; a run's record (its report) keeps them.
            if (check && !end.record.changes.isEmpty())
                summary.changes.append({end.record.row, end.record.email, end.record.changes});
            for (RowReport *report : std::as_const(m_reports))
                report->write(end.record);
            // The table still stands on this row, because next() is called only further down.
            if (end.failed && m_failedRows)
                m_failedRows->add(*plan.rows, end.record.message);
        }
        m_sink.rowDone(count);
        // A row that asks to stop has already been counted and reported.
        if (end.stop) {
            if (end.logStopReason)
                m_sink.appendLog(summary.stopReason + CrLf);
            summary.stopped = true;
            break;
        }
        m_sink.processEvents();
        // A read error stops the run with its own reason; false means the workbook simply ended.
        const excel::Result<bool> more = plan.rows->next();
        if (!more) {
            m_sink.appendLog(QStringLiteral("The import stopped after row%1: the workbook could "
                                            "not be read further (%2).")
                                 .arg(numberText(count), more.error().message) +
                             CrLf);
            summary.stopped = true;
            summary.stopReason = QStringLiteral("The workbook could not be read to its end.");
            break;
        }
        atEnd = !*more;
    }
    if (!goOn)
        summary.stopped = true;
    if (checker)
        checker->finish();
    summary.rows = count;
    if (m_journal)
        m_journal->finished(count, summary.stopped);
    return summary;
}

} // namespace import
