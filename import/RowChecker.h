#pragma once

#include "import/ImportOptions.h"
#include "import/RowImporter.h"
#include "import/RowPreparation.h"

#include <QHash>

namespace import {

// The check's work on one row: what a run would do with it and every problem
// it would meet, with the same lookups as a run and no write.
class RowChecker
{
public:
    RowChecker(goldmine::GoldMineApi &api, util::Prompts &prompts, ImportSink &sink,
               const ImportOptions &options, const RunPlan &plan, ImportSummary &summary);

    RowEnd checkRow(int64_t count);

private:
    void problem(RowEnd &end, int64_t sheetRow, const QString &column, const QString &message,
                 bool failsRow);

    goldmine::GoldMineApi &m_api;
    util::Prompts &m_prompts;
    ImportSink &m_sink;
    const ImportOptions &m_options;
    ImportSummary &m_summary;
    RowPreparation m_preparation;
    // The addresses so far (lower case) and the first row of each.
    QHash<QString, int64_t> m_seen;
};

} // namespace import
