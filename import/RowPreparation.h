#pragma once

#include "import/ImportOptions.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace goldmine {
class GoldMineApi;
}

namespace import {

struct RunPlan;

// A value the API cannot take as it is: longer than its field.
struct TooLong
{
    QString column; // the workbook column, or "Fixed text" for a fixed text
    QString field;
    qsizetype length = 0;
    qsizetype width = 0;

    // "Company: 41 characters, COMPANY holds 40"
    QString text() const;
};

// The current row's mapped values, cleaned for the API.
struct RowValues
{
    QStringList values;         // one per mapping, in list order
    QString notes;              // the last notes mapping's value
    QStringList nulColumns;     // columns whose NUL characters were removed
    QStringList lossyColumns;   // columns with characters the API's code page lacks
    QStringList controlColumns; // columns holding other control characters
    std::optional<TooLong> tooLong;
};

// One row as the run and the check both begin it: its numbers and its
// address, cleaned the one way both use.
struct PreparedRow
{
    int64_t count = 0;    // rows begun, this one included
    int64_t sheetRow = 0; // as the workbook shows it
    QString emailAsRead;  // the cell's text
    // The address as it is matched, stored, logged and reported (see
    // cleanEmail); empty when the cell held no address.
    QString email;
    // The cell's cleaned text when it is not an address ("n/a", "-"): never
    // looked up, never stored as an address.
    QString notAnAddress;
    bool emailCleaned = false; // cleaning changed more than plain spaces
    bool emailHadNul = false;
    bool emailHasControl = false;
    QString emailTooLong; // why the e-mail record cannot hold it, or empty
};

// Takes NUL characters out of value: they cannot cross the API's
// zero-terminated text. Returns whether there were any.
bool removeNulCharacters(QString &value);
// Whether value holds a control character other than TAB, CR and LF.
bool hasControlCharacters(const QString &value);

// Reads the current row of a run plan's sheet for the run and the check.
class RowPreparation
{
public:
    RowPreparation(const RunPlan &plan, const ImportOptions &options,
                   const goldmine::GoldMineApi &api);

    PreparedRow prepare(int64_t count) const;
    // The mapped values, with what the API would make of them.
    RowValues values() const;
    // The current row's cell as text; an empty cell gives empty text.
    QString cellText(int column) const;

private:
    const RunPlan &m_plan;
    const ImportOptions &m_options;
    const goldmine::GoldMineApi &m_api;
};

} // namespace import
