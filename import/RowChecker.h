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
    // After the last row: what the rows together tell about the run.
    void finish();

private:
    void problem(RowEnd &end, int64_t sheetRow, const QString &column, const QString &message,
                 bool failsRow);
    // What updating the contact with the row's values would change.
    QList<FieldChange> changes(const goldmine::RecordId &recid, const QStringList &values);

    goldmine::GoldMineApi &m_api;
    util::Prompts &m_prompts;
    ImportSink &m_sink;
    const ImportOptions &m_options;
    ImportSummary &m_summary;
    const RunPlan &m_plan;
    RowPreparation m_preparation;
    // The addresses of the rows that make or find a contact, by emailKey,
    // and the first row of each.
    QHash<QString, int64_t> m_seen;
    int64_t m_filledAddresses = 0; // rows whose e-mail cell holds something
    int64_t m_likelyAddresses = 0; // of them, those that look like addresses
    int64_t m_updates = 0;         // matched contacts that would be updated
};

} // namespace import
