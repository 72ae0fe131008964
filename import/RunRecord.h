#pragma once

#include "import/Errors.h"
#include "import/ImportOptions.h"
#include "import/Journal.h"
#include "import/RowReport.h"

#include <QFile>
#include <QString>

#include <memory>

namespace import {

// One run's or check's record in the run history: its folder with the
// per-row report, the log and (for a run) the journal.
class RunRecord
{
public:
    // A new folder for the run (check: no journal); fails when the history
    // cannot be written. Only call it when the history is on.
    static Result<std::unique_ptr<RunRecord>> begin(const JournalHeader &header, bool check);
    // Goes on in the folder of the interrupted run the journal belongs to.
    static Result<std::unique_ptr<RunRecord>> resume(const Journal &journal);
    ~RunRecord();

    const QString &folder() const { return m_folder; }
    QString reportPath() const;
    QString logPath() const;
    RowReport &report() { return *m_report; }
    JournalWriter *journal() { return m_journal.get(); }
    // Appends a piece of the log, as the run wrote it (CR LF line ends).
    void log(const QString &piece);
    // Writes what the log holds so far through to the file.
    void flushLog() { m_log.flush(); }
    // Completes the files; says what could not be written.
    Result<void> finish();

private:
    RunRecord() = default;
    Result<void> open(bool append);

    QString m_folder;
    std::unique_ptr<RowReport> m_report;
    std::unique_ptr<JournalWriter> m_journal;
    QFile m_log;
};

// Passes everything to the front end's sink and keeps the log in a run's
// record once it has one.
class LoggingSink : public ImportSink
{
public:
    explicit LoggingSink(ImportSink &sink)
        : m_sink(sink)
    {}
    void setRecord(RunRecord *record) { m_record = record; }

    void appendLog(const QString &piece) override;
    void setProgress(const QString &caption) override { m_sink.setProgress(caption); }
    void processEvents() override { m_sink.processEvents(); }
    void setBusy(bool busy) override { m_sink.setBusy(busy); }
    void setTotal(int64_t rows) override { m_sink.setTotal(rows); }
    void rowDone(int64_t row) override;
    bool stopRequested() override { return m_sink.stopRequested(); }

private:
    ImportSink &m_sink;
    RunRecord *m_record = nullptr;
};

} // namespace import
