#pragma once

#include "goldmine/ContactFields.h"
#include "import/Errors.h"
#include "import/ImportOptions.h"
#include "mapping/Mapping.h"

#include <QList>

#include <functional>
#include <memory>

namespace excel {
class SheetTable;
class Workbook;
} // namespace excel
namespace goldmine {
class GoldMineApi;
}
namespace util {
class Prompts;
}

namespace import {

// One mapping made ready for the rows: its column looked up once and its
// field's width read once, so that a row costs no work beyond its values.
struct PreparedMapping
{
    mapping::Mapping mapping;
    int column = -1;           // a column entry's position in the table
    qsizetype width = 0;       // characters the field holds; 0: no limit
    goldmine::FieldInfo field; // where GoldMine keeps the field
};

// What a run or a check needs once everything that must hold before its first
// row holds: the open rows, positioned on the first one, and the mappings.
struct RunPlan
{
    RunPlan();
    ~RunPlan();
    RunPlan(RunPlan &&) noexcept;
    RunPlan &operator=(RunPlan &&) noexcept;

    std::unique_ptr<excel::Workbook> workbook;
    std::unique_ptr<excel::SheetTable> rows;
    bool atEnd = false; // the sheet has no rows
    int emailColumn = -1;
    QList<PreparedMapping> mappings;
    int64_t totalRows = -1; // -1: not known
};

// Everything that must hold before a run or a check writes or reads its first
// row: the workbook opens, every column it reads is there, every field may be
// mapped and every fixed text fits, the group has a name (and the operator
// accepts a second group of a name already taken). Nothing is written. The
// error says why the run cannot start; a run and a check refuse alike. The
// mappings are read once the workbook has opened; letEventsRun runs while
// GoldMine's answers are read.
// A run going on with an interrupted one that made its group has that group:
// the name is not checked again (groupMade).
Result<RunPlan> preflight(goldmine::GoldMineApi &api, util::Prompts &prompts,
                          const ImportOptions &options,
                          const std::function<mapping::Mappings()> &readMappings,
                          const std::function<void()> &letEventsRun, bool groupMade = false);

} // namespace import
