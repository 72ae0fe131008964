#pragma once

#include "import/Changes.h"

#include <QList>
#include <QString>

#include <cstdint>

namespace import {

// Something a check found, or a reason a row failed, by the row the workbook
// shows it in (0: the run as a whole, such as a missing column).
struct Problem
{
    int64_t row = 0;
    QString column;  // the workbook column, the fixed text's field, or empty
    QString message; // one sentence
    bool failsRow = false;
};

// The fields an update of one contact changes (or would).
struct ContactChanges
{
    int64_t row = 0; // as the workbook shows it
    QString email;
    QList<FieldChange> changes;

    // row 12, bob@example.com: PHONE1 "555-1" -> "" (empty cell); CITY ...
    QString text() const;
};

// How a run or a check ended.
struct ImportSummary
{
    bool started = false;   // false: the run could not start (message shown)
    bool check = false;     // a check: nothing was written
    int64_t rows = 0;       // rows begun
    int64_t failedRows = 0; // rows whose GoldMine write failed (or would fail)
    int64_t created = 0;    // new contacts (a check: that would be made)
    int64_t matched = 0;    // rows matched to a contact
    int64_t updated = 0;    // matched contacts updated (or that would be)
    bool stopped = false;   // true: the run stopped before the last row
    QString stopReason;     // why, as the closing message says it
    QList<Problem> problems;
    int64_t problemRows = 0;  // rows with at least one problem
    int64_t resumedAfter = 0; // rows an interrupted run had finished, passed over
    bool updating = false;    // matched contacts are updated
    QList<ContactChanges> changes;

    // "would change 37 fields in 12 contacts, 5 of them to empty"
    QString changesCount() const;

    // What the front end tells the operator when a started run has ended:
    // " 12 records processed!", how many failed, and why it stopped early.
    QString closingText() const;
    // The summary of a check: what a run would do and what it would meet.
    QString checkText() const;
};

// A count as the log and the messages show it: one position for the sign,
// which is a blank because counts are never negative.
QString numberText(int64_t number);

} // namespace import
