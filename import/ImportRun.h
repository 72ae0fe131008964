#pragma once

#include "import/Errors.h"
#include "import/ImportOptions.h"
#include "import/Summary.h"
#include "mapping/Mapping.h"

#include <functional>

namespace goldmine {
class GoldMineApi;
class ImportLock;
} // namespace goldmine
namespace util {
class Prompts;
}

namespace import {

class RowReport;
class JournalWriter;
struct Journal;

// The mapping entries, read once as a run starts; the window makes its
// mapping state then if the operator never opened it.
using MappingsSource = std::function<mapping::Mappings()>;

// One import run, or a check of one: the checks before the first row, the
// row loop and the summary. The window and the command line both drive it.
class ImportRun
{
public:
    ImportRun(goldmine::GoldMineApi &api, util::Prompts &prompts, ImportSink &sink);

    // One import at a time per database: the run holds this lock throughout.
    void setLock(goldmine::ImportLock *lock) { m_lock = lock; }
    // Where each row's outcome is written as the run goes (optional; a run
    // may have several, such as its record's and the one the operator named).
    void setReport(RowReport *report) { m_reports = {report}; }
    void addReport(RowReport *report) { m_reports.append(report); }
    // The run's journal (a check has none), and the interrupted run it goes
    // on with (see JournalWriter and RowImporter::setResume).
    void setJournal(JournalWriter *journal) { m_journal = journal; }
    void setResume(const Journal *interrupted) { m_resumed = interrupted; }
    // Makes the run's own files (its report, a saved profile) once every
    // check before the first row has passed, so a run that is refused creates
    // and truncates nothing; its error refuses the run. It may set the report.
    void setOpenOutputs(std::function<Result<void>()> openOutputs)
    {
        m_openOutputs = std::move(openOutputs);
    }

    // Runs the whole import and returns how it ended; the front end shows the
    // closing text. When the run cannot start its message has been shown.
    ImportSummary run(const ImportOptions &options, const MappingsSource &mappings);

    // Reads every row as a run would, with the same lookups and the same
    // refusals, and writes nothing to GoldMine: what a run would do, and every
    // problem it would meet, in the summary.
    ImportSummary check(const ImportOptions &options, const MappingsSource &mappings);

private:
    ImportSummary go(const ImportOptions &options, const MappingsSource &mappings, bool check);

    goldmine::GoldMineApi &m_api;
    util::Prompts &m_prompts;
    ImportSink &m_sink;
    goldmine::ImportLock *m_lock = nullptr;
    QList<RowReport *> m_reports;
    JournalWriter *m_journal = nullptr;
    const Journal *m_resumed = nullptr;
    std::function<Result<void>()> m_openOutputs;
};

} // namespace import
