#pragma once

#include "goldmine/Lookups.h"
#include "import/FailureStreak.h"
#include "import/ImportOptions.h"
#include "import/Journal.h"
#include "import/RowPreparation.h"
#include "import/RowReport.h"

#include <memory>
#include <optional>

namespace goldmine {
class GoldMineApi;
}
namespace util {
class Prompts;
}

namespace import {

class ContactWriter;
struct ImportSummary;
struct RunPlan;

// What became of one row of a run or a check.
struct RowEnd
{
    RowRecord record;
    // A resumed run passed the row over: the interrupted run finished it.
    bool skipped = false;
    bool failed = false;     // the row failed (or would fail)
    bool hadProblem = false; // a check found something in it
    // Set when the run has to stop after this row; the summary says why.
    bool stop = false;
    // Whether the stop's reason still has to be logged (a row that says it
    // in its own line has done so).
    bool logStopReason = false;
};

// The log's and the check's words for rows whose address is not one, and for
// an address that several contacts hold.
QString notAnAddressRemark(const QString &text, bool match);
QString severalContactsText(int contacts, const QString &accountNo, const QString &done);
QString noEmailColumnWarning();

// The run's work on one row: match it to a contact by its address, update
// that contact or write a new one, its notes, its group membership, and the
// row's log line.
class RowImporter
{
public:
    RowImporter(goldmine::GoldMineApi &api, util::Prompts &prompts, ImportSink &sink,
                const ImportOptions &options, const RunPlan &plan, ImportSummary &summary);

    // Reads a matched contact's fields before updating them, so the row's
    // record says what changed (one query more per updated row).
    void setRecordChanges(bool record) { m_recordChanges = record; }
    // Writes each step to the journal as it completes.
    void setJournal(JournalWriter *journal) { m_journal = journal; }
    // Goes on with an interrupted run: its finished rows are passed over, the
    // row it was in gets the steps it lacks, its group is joined.
    void setResume(const Journal *interrupted) { m_resumed = interrupted; }
    ~RowImporter();

    // Before the first row: the contact container and, when asked, the run's
    // group. False when the run cannot go on to its rows.
    bool beginRun();
    RowEnd importRow(int64_t count);

private:
    struct Row;

    void matchedSteps(Row &row);
    int32_t updateContact(Row &row, const RowValues &values);
    int32_t createContact(Row &row, const RowValues &values);
    int32_t writeNotes(Row &row, const QString &notes);
    RowEnd finishInterruptedRow(Row &row, JournalRow interrupted);
    void newSteps(Row &row);
    void addToGroup(Row &row, const QString &addedText, const QString &failedPrefix);
    bool notesAlreadyThere(const QString &accountNo, const QString &notes);
    QString accountNumber(const goldmine::RecordId &recid);
    void writeFailed(Row &row, int32_t result);
    void stop(const QString &reason);
    QString remarks(const Row &row) const;
    void log(const QString &piece) { m_sink.appendLog(piece); }

    goldmine::GoldMineApi &m_api;
    util::Prompts &m_prompts;
    ImportSink &m_sink;
    const ImportOptions &m_options;
    const RunPlan &m_plan;
    ImportSummary &m_summary;
    RowPreparation m_preparation;
    std::unique_ptr<ContactWriter> m_writer;
    FailureStreak m_streak;
    int32_t m_groupResult = 0;
    bool m_stop = false;
    bool m_recordChanges = false;
    JournalWriter *m_journal = nullptr;
    const Journal *m_resumed = nullptr;
};

} // namespace import
