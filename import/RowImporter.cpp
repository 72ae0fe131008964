#include "import/RowImporter.h"

#include "goldmine/ContactFields.h"
#include "goldmine/GoldMineApi.h"
#include "goldmine/Lookups.h"
#include "goldmine/Sql.h"
#include "goldmine/WriteResults.h"
#include "import/Changes.h"
#include "import/ContactWriter.h"
#include "import/Preflight.h"
#include "import/Summary.h"
#include "util/Prompts.h"

#include <QDateTime>

namespace import {

namespace {

const QString CrLf = QStringLiteral("\r\n");

QString failedCall(const char *call, int32_t result)
{
    return goldmine::failedCallText(QLatin1String(call), result);
}

} // namespace

QString notAnAddressRemark(const QString &text, bool match)
{
    return match ? QStringLiteral(" (not matched: \"%1\" is not an e-mail address)").arg(text)
                 : QStringLiteral(" (not stored: \"%1\" is not an e-mail address)").arg(text);
}

QString severalContactsText(int contacts, const QString &accountNo, const QString &done)
{
    return QStringLiteral("%1 contacts have this address; %2 the oldest (ACCOUNTNO %3)")
        .arg(contacts)
        .arg(done, accountNo);
}

// The row under way.
struct RowImporter::Row
{
    PreparedRow prepared;
    RowEnd end;
    goldmine::RecordId recid;
    QString accountNo;
    std::optional<RowValues> values;
    QString notesRemark;
    int contactsWithAddress = 0;
    bool writeFailed = false; // one failed write a row counts towards the streak
};

RowImporter::RowImporter(goldmine::GoldMineApi &api, util::Prompts &prompts, ImportSink &sink,
                         const ImportOptions &options, const RunPlan &plan, ImportSummary &summary)
    : m_api(api)
    , m_prompts(prompts)
    , m_sink(sink)
    , m_options(options)
    , m_plan(plan)
    , m_summary(summary)
    , m_preparation(plan, options, api)
    , m_writer(std::make_unique<ContactWriter>(api))
{}

RowImporter::~RowImporter() = default;

QString noEmailColumnWarning()
{
    return QStringLiteral("No e-mail column is chosen: every row becomes a new contact without an "
                          "e-mail address, and no later import can match it.");
}

bool RowImporter::beginRun()
{
    if (m_options.emailColumn.isEmpty())
        log(noEmailColumnWarning() + CrLf);
    m_writer->beginRun();
    if (m_resumed) {
        log(QStringLiteral("Going on with the import of %1 after row %2.")
                .arg(QDateTime::fromString(m_resumed->started, Qt::ISODate)
                         .toString(QStringLiteral("yyyy-MM-dd HH:mm")))
                .arg(m_resumed->lastRow()) +
            CrLf);
        if (m_options.group && !m_resumed->groupNo.isEmpty()) {
            m_writer->useGroup(m_resumed->groupNo);
            return true;
        }
    }
    if (!m_options.group)
        return true;
    m_groupResult = m_writer->CreateImportGroup(m_options.groupName);
    if (m_groupResult >= 0) {
        if (m_journal)
            m_journal->groupMade(m_writer->groupNo(), m_options.groupName);
        return true;
    }
    log(QStringLiteral("Group \"%1\" NOT made").arg(m_options.groupName) +
        failedCall("CreateContactGroup", m_groupResult) + CrLf);
    if (!goldmine::isDatabaseFailure(m_groupResult))
        return true; // the rows are written all the same, each saying it joined no group
    stop(QStringLiteral("The import stopped before its first row: the GoldMine database failed."));
    log(m_summary.stopReason + CrLf);
    return false;
}

RowEnd RowImporter::importRow(int64_t count)
{
    Row row;
    row.prepared = m_preparation.prepare(count);
    const PreparedRow &prepared = row.prepared;
    const QString &email = prepared.email;
    // The report gives the address as it was matched and stored.
    row.end.record = RowRecord{prepared.sheetRow,
                               email.isEmpty() ? prepared.notAnAddress : email,
                               Outcome::Created,
                               {},
                               {},
                               false,
                               {},
                               {}};
    RowRecord &record = row.end.record;
    m_writer->beginRow();
    if (m_resumed) {
        const auto interrupted = m_resumed->rows.constFind(prepared.sheetRow);
        if (interrupted != m_resumed->rows.constEnd()) {
            if (interrupted->done) {
                row.end.skipped = true;
                return row.end;
            }
            if (interrupted->contactDone)
                return finishInterruptedRow(row, *interrupted);
            // Killed between writing a new contact and noting it: the address
            // finds it, if it was made.
            if (interrupted->intent == QLatin1String("create") && !email.isEmpty()) {
                const goldmine::Result<std::optional<goldmine::EmailOwner>> made =
                    goldmine::EmailExists(m_api, email);
                if (made && *made) {
                    JournalRow madeRow = *interrupted;
                    madeRow.recid = (*made)->recid;
                    madeRow.created = true;
                    return finishInterruptedRow(row, madeRow);
                }
            }
        }
    }

    // Refused before any lookup: an address GoldMine cannot hold, values
    // the workbook shifted.
    const QString &refused =
        prepared.emailTooLong.isEmpty() ? prepared.rowFault : prepared.emailTooLong;
    if (!refused.isEmpty()) {
        log(email + QStringLiteral(" NOT imported (") + refused + QStringLiteral(").") +
            remarks(row) + CrLf);
        row.end.failed = true;
        record.outcome = Outcome::Failed;
        record.message = refused;
        m_streak.succeeded();
        return row.end;
    }

    if (m_options.match && !email.isEmpty()) {
        const goldmine::Result<std::optional<goldmine::EmailOwner>> owner =
            goldmine::EmailExists(m_api, email, [this] { m_sink.processEvents(); });
        if (owner && *owner) {
            row.recid = (*owner)->recid;
            row.contactsWithAddress = (*owner)->contacts;
            matchedSteps(row);
        } else if (!owner) {
            // Without an answer the row might be a duplicate: stop rather than
            // write it, or every further row, as a new contact.
            if (owner.error().code == goldmine::ErrorCode::QueryFailed)
                goldmine::showLookupFailure(m_prompts, owner.error(),
                                            QStringLiteral("GoldMine Email Record Seek -- Error"));
            log(email +
                QStringLiteral(" NOT imported (the e-mail lookup failed, so the import stopped "
                               "at row%1).")
                    .arg(numberText(count)) +
                CrLf);
            row.end.failed = true;
            row.end.stop = true;
            record.outcome = Outcome::Failed;
            record.message = QStringLiteral("the e-mail lookup failed");
            // A library that stopped altogether says so in its own words.
            const QString stopped = m_api.stoppedReason();
            m_summary.stopReason =
                stopped.isEmpty()
                    ? QStringLiteral("The import stopped at row %1: the e-mail lookup failed.")
                          .arg(count)
                    : QStringLiteral("The import stopped at row %1. %2").arg(count).arg(stopped);
            return row.end;
        }
    }
    if (row.recid.isEmpty() || !m_options.match)
        newSteps(row);
    if (!row.writeFailed)
        m_streak.succeeded();
    record.recid = row.recid;
    record.accountNo = row.accountNo;
    row.end.stop = m_stop;
    row.end.logStopReason = m_stop;
    // A row that failed is tried again when the run is resumed.
    if (m_journal && !row.end.failed)
        m_journal->rowDone(prepared.sheetRow, outcomeText(record.outcome));
    return row.end;
}

void RowImporter::matchedSteps(Row &row)
{
    const QString &email = row.prepared.email;
    RowRecord &record = row.end.record;
    ++m_summary.matched;
    record.outcome = Outcome::Matched;
    log(email + QStringLiteral(" already in database."));
    row.accountNo = accountNumber(row.recid);
    if (m_journal && !m_options.updateMatches)
        m_journal->contact(row.prepared.sheetRow, row.recid, row.accountNo, false, {});
    if (m_options.updateMatches) {
        row.values = m_preparation.values();
        const RowValues &values = *row.values;
        if (values.tooLong) {
            log(email + QStringLiteral(" NOT updated (") + values.tooLong->text() +
                QStringLiteral(")."));
            row.end.failed = true;
            record.outcome = Outcome::Failed;
            record.message = values.tooLong->text();
        } else if (const int32_t written = updateContact(row, values); written < 0) {
            log(email + QStringLiteral(" NOT updated") + failedCall("WriteContact", written));
            record.outcome = Outcome::Failed;
            record.message = failedCall("WriteContact", written);
            writeFailed(row, written);
        } else {
            ++m_summary.updated;
            record.outcome = Outcome::Updated;
            int32_t notes = 0;
            if (!values.notes.isEmpty()) {
                // A rerun of the same workbook must not add the same notes again.
                if (notesAlreadyThere(row.accountNo, values.notes)) {
                    row.notesRemark = QStringLiteral(" (notes already there)");
                    if (m_journal)
                        m_journal->notesWritten(row.prepared.sheetRow, values.notes);
                } else {
                    notes = writeNotes(row, values.notes);
                }
            }
            if (notes < 0) {
                log(email + QStringLiteral(" Updated, but its notes were NOT written") +
                    failedCall("WriteContactNotes", notes));
                record.message = failedCall("WriteContactNotes", notes);
                writeFailed(row, notes);
            } else {
                log(email + QStringLiteral(" Updated."));
            }
        }
    }
    if (m_options.group)
        addToGroup(row, QStringLiteral("...and added to group."),
                   QStringLiteral("...but NOT added to group"));
    if (row.contactsWithAddress > 1) {
        const QString several =
            severalContactsText(row.contactsWithAddress, row.accountNo,
                                record.outcome == Outcome::Updated ? QStringLiteral("updated")
                                                                   : QStringLiteral("matched"));
        record.message += (record.message.isEmpty() ? QString() : QStringLiteral(" ")) + several +
                          QLatin1Char('.');
    }
    log(remarks(row) + CrLf);
}

int32_t RowImporter::updateContact(Row &row, const RowValues &values)
{
    if (m_recordChanges) {
        QList<goldmine::FieldInfo> fields;
        for (const PreparedMapping &prepared : m_plan.mappings)
            fields.append(prepared.field);
        // Just before the write: what it changes, and what was there.
        const goldmine::Result<std::optional<QStringList>> current =
            goldmine::ReadContactValues(m_api, row.recid, fields);
        if (current && *current)
            row.end.record.changes = changesOf(m_plan.mappings, **current, values.values,
                                               m_options.keepValuesForEmptyCells);
    }
    if (m_journal)
        m_journal->intent(row.prepared.sheetRow, QStringLiteral("update"), row.recid);
    int32_t result = 0;
    if (!m_options.keepValuesForEmptyCells) {
        result = m_writer->WriteRowContact(row.recid, m_plan.mappings, values.values);
    } else {
        // Fields whose cell is empty are left out, so GoldMine keeps their values.
        QList<PreparedMapping> written;
        QStringList writtenValues;
        for (qsizetype i = 0; i < m_plan.mappings.size(); ++i) {
            if (keepsGoldMineValue(values.values.at(i), true))
                continue;
            written.append(m_plan.mappings.at(i));
            writtenValues.append(values.values.at(i));
        }
        result = m_writer->WriteRowContact(row.recid, written, writtenValues);
    }
    if (result >= 0 && m_journal)
        m_journal->contact(row.prepared.sheetRow, row.recid, row.accountNo, false,
                           row.end.record.changes);
    return result;
}

int32_t RowImporter::createContact(Row &row, const RowValues &values)
{
    if (m_journal)
        m_journal->intent(row.prepared.sheetRow, QStringLiteral("create"));
    return m_writer->WriteRowContact(row.prepared.email, m_plan.mappings, values.values,
                                     &row.recid);
}

int32_t RowImporter::writeNotes(Row &row, const QString &notes)
{
    if (m_journal)
        m_journal->flush(); // what the row did so far is on file before the next write
    const int32_t result = m_writer->WriteRowNotes(row.recid, notes);
    if (result >= 0 && m_journal)
        m_journal->notesWritten(row.prepared.sheetRow, notes);
    return result;
}

void RowImporter::newSteps(Row &row)
{
    const QString &email = row.prepared.email;
    RowRecord &record = row.end.record;
    record.outcome = Outcome::Created;
    row.values = m_preparation.values();
    const RowValues &values = *row.values;
    if (values.tooLong) {
        log(email + QStringLiteral(" NOT imported (") + values.tooLong->text() +
            QStringLiteral(").") + remarks(row) + CrLf);
        row.end.failed = true;
        record.outcome = Outcome::Failed;
        record.message = values.tooLong->text();
    } else if (const int32_t written = createContact(row, values); written < 0) {
        // Nothing to look up, annotate or group: the contact does not exist.
        log(email + QStringLiteral(" NOT imported") + failedCall("WriteContact", written) +
            remarks(row) + CrLf);
        record.outcome = Outcome::Failed;
        record.message = failedCall("WriteContact", written);
        writeFailed(row, written);
    } else {
        ++m_summary.created;
        row.accountNo = accountNumber(row.recid);
        if (m_journal)
            m_journal->contact(row.prepared.sheetRow, row.recid, row.accountNo, true, {});
        // A contact made just now has no notes yet: nothing to look for.
        const int32_t notes = values.notes.isEmpty() ? 0 : writeNotes(row, values.notes);
        if (notes < 0) {
            log(email + QStringLiteral(" Imported, but its notes were NOT written") +
                failedCall("WriteContactNotes", notes));
            record.message = failedCall("WriteContactNotes", notes);
            writeFailed(row, notes);
        } else {
            log(email + QStringLiteral(" Imported."));
        }
        if (m_options.group)
            addToGroup(row, QStringLiteral("... and added to group."),
                       QStringLiteral("... but NOT added to group"));
        log(remarks(row) + CrLf);
    }
    m_sink.setProgress(numberText(row.prepared.count) + QStringLiteral("   ") + email);
    m_writer->endNewRow();
}

void RowImporter::addToGroup(Row &row, const QString &addedText, const QString &failedPrefix)
{
    // The report says why a contact is not in the group, as the log does.
    const auto notAdded = [&row](const QString &why) {
        QString &message = row.end.record.message;
        message += (message.isEmpty() ? QString() : QStringLiteral(" ")) +
                   QStringLiteral("Not added to the group") + why;
    };
    if (m_groupResult < 0) {
        log(failedPrefix + failedCall("CreateContactGroup", m_groupResult));
        notAdded(failedCall("CreateContactGroup", m_groupResult));
        row.end.failed = true;
        return;
    }
    if (row.accountNo.isEmpty()) {
        log(failedPrefix + QStringLiteral(" (its account number could not be read)."));
        notAdded(QStringLiteral(" (its account number could not be read)."));
        row.end.failed = true;
        return;
    }
    if (m_journal)
        m_journal->flush();
    const int32_t added = m_writer->AddRowToGroup(row.accountNo);
    if (added < 0) {
        log(failedPrefix + failedCall("AddContactGrpMembers", added));
        notAdded(failedCall("AddContactGrpMembers", added));
        writeFailed(row, added);
        return;
    }
    row.end.record.joinedGroup = true;
    if (m_journal)
        m_journal->joined(row.prepared.sheetRow);
    log(addedText);
}

RowEnd RowImporter::finishInterruptedRow(Row &row, JournalRow interrupted)
{
    const QString &email = row.prepared.email;
    RowRecord &record = row.end.record;
    row.recid = interrupted.recid;
    row.accountNo =
        interrupted.accountNo.isEmpty() ? accountNumber(row.recid) : interrupted.accountNo;
    if (interrupted.accountNo.isEmpty() && m_journal)
        m_journal->contact(row.prepared.sheetRow, row.recid, row.accountNo, interrupted.created,
                           {});
    record.outcome = interrupted.created       ? Outcome::Created
                     : m_options.updateMatches ? Outcome::Updated
                                               : Outcome::Matched;
    record.changes = interrupted.changes;
    ++(interrupted.created ? m_summary.created : m_summary.matched);
    if (record.outcome == Outcome::Updated)
        ++m_summary.updated;
    log(email + (interrupted.created ? QStringLiteral(" Imported.")
                                     : QStringLiteral(" already in database.")));
    row.values = m_preparation.values();
    const QString &notes = row.values->notes;
    // Exactly the steps the interrupted run did not get to; a step it did but
    // could not note is found in the store rather than done twice.
    if ((interrupted.created || m_options.updateMatches) && !notes.isEmpty() &&
        !interrupted.notesWritten) {
        if (notesAlreadyThere(row.accountNo, notes)) {
            if (m_journal)
                m_journal->notesWritten(row.prepared.sheetRow, notes);
        } else if (const int32_t written = writeNotes(row, notes); written < 0) {
            log(QStringLiteral(", but its notes were NOT written") +
                failedCall("WriteContactNotes", written));
            record.message = failedCall("WriteContactNotes", written);
            writeFailed(row, written);
        }
    }
    if (m_options.group && !interrupted.joined) {
        const goldmine::Result<goldmine::QueryAnswer> member = goldmine::RunSqlQuery(
            m_api, goldmine::sql::groupMembership(m_writer->groupNo(), row.accountNo),
            goldmine::kFetchFewRecords);
        if (member && !member->values.isEmpty() && !member->values.constLast().isEmpty()) {
            record.joinedGroup = true;
            if (m_journal)
                m_journal->joined(row.prepared.sheetRow);
            log(interrupted.created ? QStringLiteral("... and added to group.")
                                    : QStringLiteral("...and added to group."));
        } else if (interrupted.created) {
            addToGroup(row, QStringLiteral("... and added to group."),
                       QStringLiteral("... but NOT added to group"));
        } else {
            addToGroup(row, QStringLiteral("...and added to group."),
                       QStringLiteral("...but NOT added to group"));
        }
    } else {
        record.joinedGroup = interrupted.joined;
    }
    log(QStringLiteral(" (finished after the interruption)") + remarks(row) + CrLf);
    record.recid = row.recid;
    record.accountNo = row.accountNo;
    if (!row.writeFailed)
        m_streak.succeeded();
    row.end.stop = m_stop;
    row.end.logStopReason = m_stop;
    if (m_journal && !row.end.failed)
        m_journal->rowDone(row.prepared.sheetRow, outcomeText(record.outcome));
    return row.end;
}

QString RowImporter::accountNumber(const goldmine::RecordId &recid)
{
    const goldmine::Result<std::optional<QString>> accountNo =
        goldmine::GetAccountno(m_api, recid, [this] { m_sink.processEvents(); });
    if (!accountNo) {
        if (accountNo.error().code == goldmine::ErrorCode::QueryFailed)
            goldmine::showLookupFailure(m_prompts, accountNo.error(),
                                        QStringLiteral("GoldMine Accountno Seek -- Error"));
        return {};
    }
    return accountNo->value_or(QString());
}

bool RowImporter::notesAlreadyThere(const QString &accountNo, const QString &notes)
{
    const goldmine::Result<goldmine::QueryAnswer> found = goldmine::RunSqlQuery(
        m_api, goldmine::sql::notesWithText(accountNo, notes), goldmine::kFetchFewRecords);
    if (!found) {
        goldmine::showLookupFailure(m_prompts, found.error(),
                                    QStringLiteral("GoldMine Notes Seek -- Error"));
        return false;
    }
    return !found->values.isEmpty() && !found->values.constLast().isEmpty();
}

void RowImporter::writeFailed(Row &row, int32_t result)
{
    row.end.failed = true;
    if (row.writeFailed)
        return; // one failure a row counts
    row.writeFailed = true;
    const QString reason = m_streak.failed(result, row.prepared.count, m_api.stoppedReason());
    if (!reason.isEmpty())
        stop(reason);
}

void RowImporter::stop(const QString &reason)
{
    if (m_stop)
        return;
    m_stop = true;
    m_summary.stopReason = reason;
}

QString RowImporter::remarks(const Row &row) const
{
    QStringList nul;
    if (row.prepared.emailHadNul)
        nul.append(m_options.emailColumn);
    QString text = row.notesRemark;
    if (!row.prepared.notAnAddress.isEmpty())
        text += notAnAddressRemark(row.prepared.notAnAddress, m_options.match);
    else if (row.prepared.emailCleaned)
        text += QStringLiteral(" (address cleaned from \"%1\")").arg(row.prepared.emailAsRead);
    if (row.contactsWithAddress > 1)
        text += QStringLiteral(" (%1)").arg(severalContactsText(
            row.contactsWithAddress, row.accountNo,
            row.end.record.outcome == Outcome::Updated ? QStringLiteral("updated")
                                                       : QStringLiteral("matched")));
    if (row.values) {
        for (const QString &column : row.values->nulColumns) {
            if (!nul.contains(column))
                nul.append(column);
        }
        if (!row.values->lossyColumns.isEmpty()) {
            text += QStringLiteral(" (characters the code page cannot hold written as \"?\" in "
                                   "%1)")
                        .arg(row.values->lossyColumns.join(QStringLiteral(", ")));
        }
    }
    if (!nul.isEmpty()) {
        text +=
            QStringLiteral(" (NUL characters removed from %1)").arg(nul.join(QStringLiteral(", ")));
    }
    return text;
}

} // namespace import
