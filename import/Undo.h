#pragma once

#include "import/Changes.h"
#include "import/Errors.h"
#include "import/Journal.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace goldmine {
class GoldMineApi;
}

namespace import {

class ImportSink;

// What taking back an import can do with GoldMine's business calls: fields
// it updated get their old values back where they still hold what the import
// wrote; the contacts it made, its group and its notes are listed (GoldMine
// has no call that deletes a contact with its records, so they are not
// deleted here), and the contacts it made go into a new group, so they can be
// selected in GoldMine at once.
struct UndoPlan
{
    struct Contact
    {
        int64_t row = 0;
        goldmine::RecordId recid;
        QString accountNo;
        QList<FieldChange> restore;      // after: what the import wrote; before: what comes back
        QList<FieldChange> changedSince; // after: what the import wrote; before: what is there now
    };

    Journal journal;
    QList<Contact> updated;
    QList<JournalRow> created;
    QList<JournalRow> notes;
    QStringList groupMembers; // account numbers in the import's group
    QString undoGroupName;    // "Undo: <group or workbook> <date>"

    qsizetype fieldsToRestore() const;
    qsizetype fieldsChangedSince() const;
    // "would restore 37 fields in 12 contacts; 2 fields changed since are kept; 40 created
    // contacts listed"
    QString summary(bool done) const;
    // Every line a person checks before saying yes: field by field, contact by contact.
    QStringList lines() const;
};

// Reads what the import's journal says it did and what GoldMine holds now.
// Nothing is written.
Result<UndoPlan> planUndo(goldmine::GoldMineApi &api, const Journal &journal);

// Writes the old values back and makes the group of the contacts the import
// made; every step goes to the sink's log. The lines of the undo's report.
struct UndoOutcome
{
    qsizetype restored = 0;
    qsizetype failed = 0;
    QString groupNo;
};
UndoOutcome runUndo(goldmine::GoldMineApi &api, const UndoPlan &plan, ImportSink &sink);

// The undo's own report: one line per field restored or kept, per created
// contact and per note (CSV, as the run's report is written).
Result<void> writeUndoReport(const QString &path, const UndoPlan &plan, const UndoOutcome *done);

} // namespace import
