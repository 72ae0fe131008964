#pragma once

#include "goldmine/Lookups.h"
#include "import/FailureStreak.h"
#include "import/ImportOptions.h"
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
    bool failed = false;     // the row failed (or would fail)
    bool hadProblem = false; // a check found something in it
    // Set when the run has to stop after this row; the summary says why.
    bool stop = false;
    // Whether the stop's reason still has to be logged (a row that says it
    // in its own line has done so).
    bool logStopReason = false;
};

// The run's work on one row: match it to a contact by its address, update
// that contact or write a new one, its notes, its group membership, and the
// row's log line.
class RowImporter
{
public:
    RowImporter(goldmine::GoldMineApi &api, util::Prompts &prompts, ImportSink &sink,
                const ImportOptions &options, const RunPlan &plan, ImportSummary &summary);
    ~RowImporter();

    // Before the first row: the contact container and, when asked, the run's
    // group. False when the run cannot go on to its rows.
    bool beginRun();
    RowEnd importRow(int64_t count);

private:
    struct Row;

    void matchedSteps(Row &row);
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
};

} // namespace import
