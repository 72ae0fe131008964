#pragma once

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
    // Where each row's outcome is written as the run goes (optional).
    void setReport(RowReport *report) { m_report = report; }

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
    RowReport *m_report = nullptr;
};

} // namespace import
