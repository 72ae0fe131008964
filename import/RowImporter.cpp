#include "import/RowImporter.h"

#include "goldmine/GoldMineApi.h"
#include "goldmine/Lookups.h"
#include "goldmine/Sql.h"
#include "goldmine/WriteResults.h"
#include "import/ContactWriter.h"
#include "import/Preflight.h"
#include "import/Summary.h"
#include "util/Prompts.h"

namespace import {

namespace {

const QString CrLf = QStringLiteral("\r\n");

QString failedCall(const char *call, int32_t result)
{
    return goldmine::failedCallText(QLatin1String(call), result);
}

} // namespace

// The row under way.
struct RowImporter::Row
{
    PreparedRow prepared;
    RowEnd end;
    goldmine::RecordId recid;
    QString accountNo;
    std::optional<RowValues> values;
    QString notesRemark;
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

bool RowImporter::beginRun()
{
    m_writer->beginRun();
    if (!m_options.group)
        return true;
    m_groupResult = m_writer->CreateImportGroup(m_options.groupName);
    if (m_groupResult >= 0)
        return true;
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
    row.end.record =
        RowRecord{prepared.sheetRow, prepared.emailAsRead, Outcome::Created, {}, {}, false, {}};
    RowRecord &record = row.end.record;
    m_writer->beginRow();

    if (!prepared.emailTooLong.isEmpty()) {
        log(email + QStringLiteral(" NOT imported (") + prepared.emailTooLong +
            QStringLiteral(").") + remarks(row) + CrLf);
        row.end.failed = true;
        record.outcome = Outcome::Failed;
        record.message = prepared.emailTooLong;
        m_streak.succeeded();
        return row.end;
    }

    if (m_options.match && !email.isEmpty()) {
        const goldmine::Result<std::optional<goldmine::EmailOwner>> owner =
            goldmine::EmailExists(m_api, email, [this] { m_sink.processEvents(); });
        if (owner && *owner) {
            row.recid = (*owner)->recid;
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
    if (m_options.updateMatches) {
        row.values = m_preparation.values();
        const RowValues &values = *row.values;
        if (values.tooLong) {
            log(email + QStringLiteral(" NOT updated (") + values.tooLong->text() +
                QStringLiteral(")."));
            row.end.failed = true;
            record.outcome = Outcome::Failed;
            record.message = values.tooLong->text();
        } else if (const int32_t written =
                       m_writer->WriteRowContact(row.recid, m_plan.mappings, values.values);
                   written < 0) {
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
                if (notesAlreadyThere(row.accountNo, values.notes))
                    row.notesRemark = QStringLiteral(" (notes already there)");
                else
                    notes = m_writer->WriteRowNotes(row.recid, values.notes);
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
    log(remarks(row) + CrLf);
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
    } else if (const int32_t written =
                   m_writer->WriteRowContact(email, m_plan.mappings, values.values, &row.recid);
               written < 0) {
        // Nothing to look up, annotate or group: the contact does not exist.
        log(email + QStringLiteral(" NOT imported") + failedCall("WriteContact", written) +
            remarks(row) + CrLf);
        record.outcome = Outcome::Failed;
        record.message = failedCall("WriteContact", written);
        writeFailed(row, written);
    } else {
        ++m_summary.created;
        row.accountNo = accountNumber(row.recid);
        // A contact made just now has no notes yet: nothing to look for.
        const int32_t notes =
            values.notes.isEmpty() ? 0 : m_writer->WriteRowNotes(row.recid, values.notes);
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
    if (m_groupResult < 0) {
        log(failedPrefix + failedCall("CreateContactGroup", m_groupResult));
        row.end.failed = true;
        return;
    }
    if (row.accountNo.isEmpty()) {
        log(failedPrefix + QStringLiteral(" (its account number could not be read)."));
        row.end.failed = true;
        return;
    }
    const int32_t added = m_writer->AddRowToGroup(row.accountNo);
    if (added < 0) {
        log(failedPrefix + failedCall("AddContactGrpMembers", added));
        writeFailed(row, added);
        return;
    }
    row.end.record.joinedGroup = true;
    log(addedText);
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
