/*
 * Turns an import's journal into an undo plan and carries it out through GoldMine's business
 * calls. planUndo reads the journal rows and groups their field changes by record id. It then
 * reads each contact's current values and sorts every change into one to restore or one kept
 * because the field changed since; it also lists the created contacts, the written notes and the
 * members of the import's group. UndoPlan's summary and lines give the operator the plan as text.
 * runUndo writes the restores and puts the created contacts into a new group, logging to the sink,
 * and writeUndoReport writes the same plan as CSV; both only read a plan that planUndo made.
 */
#include "import/Undo.h"

#include "goldmine/ContactFields.h"
#include "goldmine/GoldMineApi.h"
#include "goldmine/Sql.h"
#include "goldmine/WriteResults.h"
#include "import/ImportOptions.h"
#include "import/RowReport.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace import {

namespace {

// Ends each line runUndo appends to the sink's log.
const QString CrLf = QStringLiteral("\r\n");

// Wraps a value in double quotes, so an empty value shows as "" in the lines; quotes inside the
// value are left as they are.
QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

// Counts the fields runUndo would write back, over every updated contact; a contact with nothing
// to restore adds zero.
qsizetype UndoPlan::fieldsToRestore() const
{
    qsizetype fields = 0;
    for (const Contact &contact : updated)
        fields += contact.restore.size();
    return fields;
}

// Counts the fields left alone because GoldMine no longer holds what the import wrote there.
qsizetype UndoPlan::fieldsChangedSince() const
{
    qsizetype fields = 0;
    for (const Contact &contact : updated)
        fields += contact.changedSince.size();
    return fields;
}

// Only contacts with at least one field to restore are counted, so a contact whose every field
// changed since adds to the kept fields but not to the contacts. With done false and 37 fields in
// 12 contacts, the text starts "would restore 37 fields in 12 contacts"; the notes and group parts
// are added only when those lists are not empty.
QString UndoPlan::summary(bool done) const
{
    qsizetype contacts = 0;
    for (const Contact &contact : updated)
        contacts += contact.restore.isEmpty() ? 0 : 1;
    QString text = QStringLiteral("%1 %2 fields in %3 contacts; %4 fields changed since are "
                                  "kept; %5 created contacts listed")
                       .arg(done ? QStringLiteral("restored") : QStringLiteral("would restore"))
                       .arg(fieldsToRestore())
                       .arg(contacts)
                       .arg(fieldsChangedSince())
                       .arg(created.size());
    if (!notes.isEmpty())
        text += QStringLiteral("; %1 notes listed").arg(notes.size());
    if (!groupMembers.isEmpty())
        text += QStringLiteral("; the group \"%1\" has %2 members")
                    .arg(journal.groupName)
                    .arg(groupMembers.size());
    return text;
}

// For a restore, the first quoted value is what the import wrote and the second what comes back.
// For a kept field, the first is the value now and the second what the import wrote.
QStringList UndoPlan::lines() const
{
    QStringList lines;
    for (const Contact &contact : updated) {
        for (const FieldChange &field : contact.restore) {
            lines.append(QStringLiteral("row %1, ACCOUNTNO %2: %3 %4 back to %5")
                             .arg(contact.row)
                             .arg(contact.accountNo, field.field, quoted(field.after),
                                  quoted(field.before)));
        }
        for (const FieldChange &field : contact.changedSince) {
            lines.append(QStringLiteral("row %1, ACCOUNTNO %2: %3 kept as %4 (changed since the "
                                        "import wrote %5)")
                             .arg(contact.row)
                             .arg(contact.accountNo, field.field, quoted(field.before),
                                  quoted(field.after)));
        }
    }
    // Created contacts are only listed, with the request to delete them in GoldMine; runUndo never
    // removes them.
    for (const JournalRow &row : created) {
        lines.append(QStringLiteral("row %1: made the contact ACCOUNTNO %2; delete it in "
                                    "GoldMine if it should go")
                         .arg(row.row)
                         .arg(row.accountNo));
    }
    for (const JournalRow &row : notes) {
        lines.append(QStringLiteral("row %1, ACCOUNTNO %2: added the note %3")
                         .arg(row.row)
                         .arg(row.accountNo, quoted(row.notes)));
    }
    return lines;
}

// Fails at once on a journal whose kind is not "run". A failed field-description read or contact
// read stops the whole plan with that message, while a failed group query only leaves groupMembers
// empty.
Result<UndoPlan> planUndo(goldmine::GoldMineApi &api, const Journal &journal)
{
    if (journal.kind != QLatin1String("run"))
        return Error{QStringLiteral("%1 is not the journal of an import.").arg(journal.path)};
    UndoPlan plan;
    plan.journal = journal;
    QHash<QString, goldmine::FieldInfo> fields;
    // Caches by upper-case name, so "city" and "CITY" cost one ReadFieldInfo call; the spelling
    // asked for first is the one read.
    const auto fieldInfo = [&](const QString &name) -> Result<goldmine::FieldInfo> {
        const QString key = name.toUpper();
        if (!fields.contains(key)) {
            const goldmine::Result<goldmine::FieldInfo> info = goldmine::ReadFieldInfo(api, name);
            if (!info)
                return Error{info.error().message};
            fields.insert(key, *info);
        }
        return fields.value(key);
    };
    // Each updated contact once, its rows taken back from the last to the
    // first: a contact two rows updated gets the value from before the first.
    QList<goldmine::RecordId> order;
    QHash<goldmine::RecordId, QList<const JournalRow *>> rowsOf;
    // One row can feed several lists. A created row counts only once its contact was written
    // (contactDone), and a note only when it was written and is not empty. Any row with field
    // changes also joins its contact's list, whatever else it did.
    for (const JournalRow &row : journal.rows) {
        if (row.created && row.contactDone)
            plan.created.append(row);
        if (row.notesWritten && !row.notes.isEmpty())
            plan.notes.append(row);
        if (row.changes.isEmpty())
            continue;
        // order keeps the record ids in the order their first row appears, so the plan lists
        // contacts in journal order.
        if (!rowsOf.contains(row.recid))
            order.append(row.recid);
        // The pointers go into the journal passed in, which outlives this loop and the next.
        rowsOf[row.recid].append(&row);
    }
    // The distinct fields a contact's rows changed are gathered once, compared without case, in
    // first-seen order. One ReadContactValues call then returns their current values in the same
    // order as names.
    for (const goldmine::RecordId &recid : std::as_const(order)) {
        const QList<const JournalRow *> &rows = rowsOf[recid];
        QStringList names;
        QList<goldmine::FieldInfo> infos;
        for (const JournalRow *row : rows) {
            for (const FieldChange &change : row->changes) {
                if (names.contains(change.field, Qt::CaseInsensitive))
                    continue;
                const Result<goldmine::FieldInfo> info = fieldInfo(change.field);
                if (!info)
                    return info.error();
                names.append(change.field);
                infos.append(*info);
            }
        }
        // An empty optional means the contact is no longer found; an error result stops the plan.
        const goldmine::Result<std::optional<QStringList>> now =
            goldmine::ReadContactValues(api, recid, infos);
        if (!now)
            return Error{now.error().message};
        // A contact gone since has nothing to restore.
        QStringList values = *now ? **now : QStringList();
        // The contact is reported under its first row's number and account number.
        UndoPlan::Contact contact{
            rows.constFirst()->row, recid, rows.constFirst()->accountNo, {}, {}};
        QHash<QString, FieldChange> restore;
        // Walking from the last row to the first replays the import backwards. values starts as
        // GoldMine holds it now, and each restorable change sets it to its before value, so each
        // older change is compared with what its own row wrote. Example: row 3 set CITY from A to
        // B, row 9 from B to C, and GoldMine now holds C. Row 9 matches C and values becomes B;
        // row 3 then matches B and values becomes A.
        for (qsizetype r = rows.size() - 1; r >= 0; --r) {
            for (const FieldChange &change : rows.at(r)->changes) {
                const qsizetype i = names.indexOf(change.field, 0);
                const QString current = values.value(i);
                // A field changed since the import wrote it is not the import's to restore.
                if (!*now || current != change.after) {
                    contact.changedSince.append({change.field, current, change.after});
                    continue;
                }
                values[i] = change.before;
                // There is one restore entry per field, keyed without case. The first change met
                // (the latest row) sets field and after, and each older change overwrites before.
                // In the example above, the entry ends with after C and before A.
                FieldChange &field = restore[change.field.toUpper()];
                if (field.field.isEmpty())
                    field = change;
                field.before = change.before;
            }
        }
        // Restores follow the order in which the fields were first changed, not the reverse walk.
        // A contact with nothing to restore is still added, so its changedSince lines show.
        for (const QString &name : std::as_const(names)) {
            if (restore.contains(name.toUpper()))
                contact.restore.append(restore.value(name.toUpper()));
        }
        plan.updated.append(contact);
    }
    // The group's members are read only when the journal names a group number.
    if (!journal.groupNo.isEmpty()) {
        const goldmine::Result<goldmine::QueryAnswer> members = goldmine::RunSqlQuery(
            api, goldmine::sql::groupMembers(journal.groupNo), goldmine::kFetchManyRecords);
        if (members)
            plan.groupMembers = members->values;
    }
    // The undo group is named after the import's group, or after the workbook's file name without
    // its folders when there was no group, followed by the first ten characters of the journal's
    // start time.
    const QString what =
        journal.groupName.isEmpty() ? QFileInfo(journal.workbook).fileName() : journal.groupName;
    plan.undoGroupName = QStringLiteral("Undo: %1 %2").arg(what, journal.started.left(10));
    return plan;
}

// One name/value container serves every call, is erased before each use and is deleted at the end.
// WriteContact gets the record id and only the fields to restore, each set to its before value. A
// negative result counts one failure for the contact and logs it; otherwise every restored field
// is counted.
UndoOutcome runUndo(goldmine::GoldMineApi &api, const UndoPlan &plan, ImportSink &sink)
{
    UndoOutcome outcome;
    const int32_t container = api.GMW_NV_Create();
    for (const UndoPlan::Contact &contact : plan.updated) {
        if (contact.restore.isEmpty())
            continue;
        api.GMW_NV_EraseAll(container);
        api.GMW_NV_SetValue(container, QStringLiteral("recid"), contact.recid);
        for (const FieldChange &change : contact.restore)
            api.GMW_NV_SetValue(container, change.field, change.before);
        const int32_t written = api.GMW_Execute(QStringLiteral("WriteContact"), container);
        if (written < 0) {
            ++outcome.failed;
            sink.appendLog(QStringLiteral("ACCOUNTNO %1 NOT restored").arg(contact.accountNo) +
                           goldmine::failedCallText(QStringLiteral("WriteContact"), written) +
                           CrLf);
        } else {
            outcome.restored += contact.restore.size();
            sink.appendLog(QStringLiteral("ACCOUNTNO %1: %2 restored.")
                               .arg(contact.accountNo, changesText(contact.restore)) +
                           CrLf);
        }
        sink.processEvents();
    }
    // The group is made only when the plan lists created contacts. If CreateContactGroup fails,
    // groupNo stays empty, and the loop below then adds no members.
    if (!plan.created.isEmpty()) {
        api.GMW_NV_EraseAll(container);
        api.GMW_NV_SetValue(container, QStringLiteral("GroupName"), plan.undoGroupName);
        api.GMW_NV_SetValue(container, QStringLiteral("GroupCode"), QStringLiteral("MKT"));
        api.GMW_NV_SetValue(container, QStringLiteral("SyncGroup"), QStringLiteral("1"));
        const int32_t made = api.GMW_Execute(QStringLiteral("CreateContactGroup"), container);
        outcome.groupNo =
            made < 0 ? QString()
                     : api.GMW_NV_GetValue(container, QStringLiteral("GroupNo"), QString());
        sink.appendLog(
            made < 0
                ? QStringLiteral("The group \"%1\" NOT made").arg(plan.undoGroupName) +
                      goldmine::failedCallText(QStringLiteral("CreateContactGroup"), made) + CrLf
                : QStringLiteral("The contacts the import made are in the group "
                                 "\"%1\".")
                          .arg(plan.undoGroupName) +
                      CrLf);
        // Each created contact gets its own AddContactGrpMembers call, with a second container
        // holding one Accountno that is nested under Members. Each failing call adds one to
        // failed, and no log line is written for a member.
        const int32_t member = api.GMW_NV_Create();
        for (const JournalRow &row : plan.created) {
            if (outcome.groupNo.isEmpty())
                break;
            api.GMW_NV_EraseAll(container);
            api.GMW_NV_EraseAll(member);
            api.GMW_NV_SetValue(member, QStringLiteral("Accountno"), row.accountNo);
            api.GMW_NV_SetValue(container, QStringLiteral("GroupNo"), outcome.groupNo);
            api.GMW_NV_AppendNvValue(container, QStringLiteral("Members"), member);
            if (api.GMW_Execute(QStringLiteral("AddContactGrpMembers"), container) < 0)
                ++outcome.failed;
            sink.processEvents();
        }
        api.GMW_NV_Delete(member);
    }
    api.GMW_NV_Delete(container);
    return outcome;
}

// The whole CSV is built in memory and written in one call; a failed open, a short write or a
// failed flush returns an error. Only done's presence is used: without it, the rows say "would
// restore" and Now shows what the import wrote; with it, they say "restored" and Now shows the old
// value.
Result<void> writeUndoReport(const QString &path, const UndoPlan &plan, const UndoOutcome *done)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return Error{
            QStringLiteral("The report %1 cannot be written: %2.").arg(path, file.errorString())};
    QByteArray bytes("\xEF\xBB\xBF");
    bytes += csvLine({QStringLiteral("Row"), QStringLiteral("Account number"),
                      QStringLiteral("Record id"), QStringLiteral("What"), QStringLiteral("Field"),
                      QStringLiteral("The import wrote"), QStringLiteral("Before the import"),
                      QStringLiteral("Now")})
                 .toUtf8();
    const QString restored = done ? QStringLiteral("restored") : QStringLiteral("would restore");
    for (const UndoPlan::Contact &contact : plan.updated) {
        for (const FieldChange &change : contact.restore) {
            bytes += csvLine({QString::number(contact.row), contact.accountNo, contact.recid,
                              restored, change.field, change.after, change.before,
                              done ? change.before : change.after})
                         .toUtf8();
        }
        // A kept field's Now column holds the value read when the plan was made, and Before the
        // import stays empty because nothing is restored there.
        for (const FieldChange &change : contact.changedSince) {
            bytes += csvLine({QString::number(contact.row), contact.accountNo, contact.recid,
                              QStringLiteral("kept: changed since"), change.field, change.after,
                              QString(), change.before})
                         .toUtf8();
        }
    }
    // Created contacts and notes get one row each, with no field values except the note's text.
    for (const JournalRow &row : plan.created) {
        bytes += csvLine({QString::number(row.row), row.accountNo, row.recid,
                          QStringLiteral("made by the import"), QString(), QString(), QString(),
                          QString()})
                     .toUtf8();
    }
    for (const JournalRow &row : plan.notes) {
        bytes += csvLine({QString::number(row.row), row.accountNo, row.recid,
                          QStringLiteral("note added by the import"), QStringLiteral("Notes"),
                          row.notes, QString(), QString()})
                     .toUtf8();
    }
    if (file.write(bytes) != bytes.size() || !file.flush())
        return Error{QStringLiteral("The report %1 could not be written whole: %2.")
                         .arg(path, file.errorString())};
    return {};
}

} // namespace import
