/*
 * Ties a run's history folder to its report, log and journal. begin makes a new folder through
 * history::newRun, and resume reuses the folder of an interrupted run's journal. Both open the
 * report and log through open(), which replaces them for a new run and appends to them for a
 * resumed one. LoggingSink copies log text into the record once setRecord has given it one, and
 * flushes the log when a row ends. finish closes the log, completes the report, and then returns
 * the journal's status.
 */
#include "import/RunRecord.h"

#include "import/RunHistory.h"

#include <QFileInfo>

namespace import {

namespace {

QString inFolder(const QString &folder, const char *name)
{
    return folder + QLatin1Char('/') + QLatin1String(name);
}

} // namespace

RunRecord::~RunRecord() = default;

Result<std::unique_ptr<RunRecord>> RunRecord::begin(const JournalHeader &header, bool check)
{
    // The folder is named after the workbook in the header's options.
    const Result<QString> folder = history::newRun(header.options.workbookPath);
    if (!folder)
        return folder.error();
    auto record = std::unique_ptr<RunRecord>(new RunRecord);
    record->m_folder = *folder;
    if (const Result<void> opened = record->open(false); !opened)
        return opened.error();
    // A check keeps only the report and the log, so journal() returns null for it.
    if (!check) {
        Result<std::unique_ptr<JournalWriter>> journal =
            JournalWriter::create(inFolder(*folder, history::kJournalName), header);
        if (!journal)
            return journal.error();
        record->m_journal = std::move(*journal);
    }
    return record;
}

Result<std::unique_ptr<RunRecord>> RunRecord::resume(const Journal &journal)
{
    auto record = std::unique_ptr<RunRecord>(new RunRecord);
    // The journal's own folder is the run folder, so report and log are continued there, not
    // replaced.
    record->m_folder = QFileInfo(journal.path).absolutePath();
    if (const Result<void> opened = record->open(true); !opened)
        return opened.error();
    Result<std::unique_ptr<JournalWriter>> writer = JournalWriter::resume(journal.path);
    if (!writer)
        return writer.error();
    record->m_journal = std::move(*writer);
    return record;
}

Result<void> RunRecord::open(bool append)
{
    // reportPath always ends in report.csv, so append takes effect: a resumed run adds rows to its
    // report without a second header.
    Result<std::unique_ptr<RowReport>> report = openReport(reportPath(), append);
    if (!report)
        return report.error();
    m_report = std::move(*report);
    m_log.setFileName(logPath());
    if (!m_log.open(append ? QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate))
        return Error{QStringLiteral("The run's log %1 cannot be written: %2.")
                         .arg(logPath(), m_log.errorString())};
    return {};
}

QString RunRecord::reportPath() const
{
    return inFolder(m_folder, history::kReportName);
}

QString RunRecord::logPath() const
{
    return inFolder(m_folder, history::kLogName);
}

void RunRecord::log(const QString &piece)
{
    m_log.write(piece.toUtf8());
}

Result<void> RunRecord::finish()
{
    m_log.close();
    // A report error is returned first; the journal's status is returned only when the report
    // completed.
    Result<void> report = m_report->finish();
    if (!report)
        return report;
    if (m_journal)
        return m_journal->status();
    return {};
}

void LoggingSink::appendLog(const QString &piece)
{
    // The front end always gets the text. The record gets it only after setRecord, so text logged
    // before that is not in the file.
    m_sink.appendLog(piece);
    if (m_record)
        m_record->log(piece);
}

void LoggingSink::rowDone(int64_t row)
{
    // The log is flushed before rowDone is passed on, so a row's log is on disk by the time the
    // front end learns the row ended.
    if (m_record)
        m_record->flushLog();
    m_sink.rowDone(row);
}

} // namespace import
