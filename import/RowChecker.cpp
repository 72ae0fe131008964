#include "import/RowChecker.h"

#include "excel/Workbook.h"
#include "goldmine/ContactFields.h"
#include "goldmine/Lookups.h"
#include "import/EmailAddress.h"
#include "import/Preflight.h"
#include "import/Summary.h"

namespace import {

namespace {

// What a cell holds beyond the text it imports as; empty when nothing.
QString cellRemark(const QVariant &value, bool invalidText)
{
    if (value.typeId() == qMetaTypeId<excel::NoSavedResult>())
        return QStringLiteral("Formula without a saved result: imports as empty.");
    if (value.typeId() == qMetaTypeId<excel::CellError>()) {
        const QString text = value.value<excel::CellError>().text;
        return QStringLiteral("Error value %1: imports as the text %1.").arg(text);
    }
    if (invalidText && value.typeId() == QMetaType::QString &&
        value.toString().contains(QChar::ReplacementCharacter))
        return QStringLiteral("The value held bytes that are not UTF-8; each reads as \"%1\".")
            .arg(QChar(QChar::ReplacementCharacter));
    return {};
}

} // namespace

RowChecker::RowChecker(goldmine::GoldMineApi &api, util::Prompts &prompts, ImportSink &sink,
                       const ImportOptions &options, const RunPlan &plan, ImportSummary &summary)
    : m_api(api)
    , m_prompts(prompts)
    , m_sink(sink)
    , m_options(options)
    , m_summary(summary)
    , m_plan(plan)
    , m_preparation(plan, options, api)
{}

void RowChecker::problem(RowEnd &end, Problem problem)
{
    m_summary.problems.append(std::move(problem));
    end.hadProblem = true;
}

RowEnd RowChecker::checkRow(int64_t count)
{
    const PreparedRow row = m_preparation.prepare(count);
    const qsizetype problemsBefore = m_summary.problems.size();
    RowEnd end;
    RowRecord &record = end.record;
    const QString &email = row.email;
    record = RowRecord{row.sheetRow,
                       email.isEmpty() ? row.notAnAddress : email,
                       Outcome::WouldCreate,
                       {},
                       {},
                       false,
                       {},
                       {}};
    const QString &emailColumn = m_options.emailColumn;
    const auto note = [&](ProblemKind kind, const QString &column, const QString &message,
                          bool failsRow, const QString &field = QString()) {
        problem(end, {row.sheetRow, column, message, failsRow, kind, field});
    };
    if (!row.emailAsRead.isEmpty()) {
        ++m_filledAddresses;
        if (looksLikeEmail(email))
            ++m_likelyAddresses;
    }
    if (row.emailHadNul)
        note(ProblemKind::NulCharacters, emailColumn,
             QStringLiteral("NUL characters would be removed."), false);
    if (row.emailHasControl)
        note(ProblemKind::ControlCharacters, emailColumn,
             QStringLiteral("The address holds a control character."), false);
    if (row.emailCleaned && !email.isEmpty()) {
        note(ProblemKind::AddressCleaned, emailColumn,
             QStringLiteral("The address would be cleaned: \"%1\" becomes \"%2\".")
                 .arg(row.emailAsRead, email),
             false);
    }
    if (!row.notAnAddress.isEmpty()) {
        note(ProblemKind::NotAnAddress, emailColumn,
             QStringLiteral("\"%1\" is not an e-mail address: the row would be imported as a "
                            "new contact without one.")
                 .arg(row.notAnAddress),
             false);
    }

    // Cells whose text is not what the workbook means, where a run reads them.
    const std::vector<QVariant> &cells = m_plan.rows->values();
    const bool invalidText = m_plan.rows->rowFacts().invalidText;
    QList<int> remarked;
    const auto noteCell = [&](int column, const QString &name) {
        if (column < 0 || size_t(column) >= cells.size() || remarked.contains(column))
            return;
        remarked.append(column);
        const QString remark = cellRemark(cells[size_t(column)], invalidText);
        if (!remark.isEmpty())
            note(ProblemKind::CellValue, name, remark, false);
    };
    noteCell(m_plan.emailColumn, emailColumn);

    bool fails = false;
    if (!row.emailTooLong.isEmpty()) {
        note(ProblemKind::TooLong, emailColumn, row.emailTooLong + QLatin1Char('.'), true);
        fails = true;
    }
    if (!row.rowFault.isEmpty()) {
        note(ProblemKind::RowFault, QString(),
             QStringLiteral("The row would not be imported: %1.").arg(row.rowFault), true);
        fails = true;
    }
    bool matched = false;
    int contacts = 0;
    const QString key = emailKey(email);
    if (m_options.match && email.isEmpty() && row.notAnAddress.isEmpty()) {
        note(ProblemKind::EmptyAddress, emailColumn,
             QStringLiteral("The e-mail address is empty: the row would be imported as a new "
                            "contact."),
             false);
    } else if (m_options.match && !email.isEmpty()) {
        if (!looksLikeEmail(email)) {
            note(ProblemKind::DoubtfulAddress, emailColumn,
                 QStringLiteral("\"%1\" does not look like an e-mail address.").arg(email), false);
        }
        const auto earlier = m_seen.constFind(key);
        if (earlier != m_seen.constEnd()) {
            // The earlier row makes or finds the contact this row then matches.
            note(ProblemKind::RepeatedAddress, emailColumn,
                 QStringLiteral("The address is in row %1 too: this row would match that row's "
                                "contact.")
                     .arg(*earlier),
                 false);
            matched = true;
        } else if (!fails) {
            const goldmine::Result<std::optional<goldmine::EmailOwner>> owner =
                goldmine::EmailExists(m_api, email, [this] { m_sink.processEvents(); });
            if (owner && *owner) {
                matched = true;
                record.recid = (*owner)->recid;
                contacts = (*owner)->contacts;
            } else if (!owner) {
                if (owner.error().code == goldmine::ErrorCode::QueryFailed)
                    goldmine::showLookupFailure(
                        m_prompts, owner.error(),
                        QStringLiteral("GoldMine Email Record Seek -- Error"));
                note(ProblemKind::LookupFailed, emailColumn,
                     QStringLiteral("The e-mail lookup failed: a run would stop here."), true);
                m_summary.stopReason =
                    QStringLiteral("The check stopped at row %1: the e-mail lookup failed.")
                        .arg(count);
                record.outcome = Outcome::WouldFail;
                end.failed = true;
                end.stop = true;
                return end;
            }
        }
    }

    // Values matter only where a run would write them.
    std::optional<RowValues> read;
    if (!matched || m_options.updateMatches) {
        for (const PreparedMapping &prepared : m_plan.mappings)
            noteCell(prepared.column, prepared.mapping.source);
        read = m_preparation.values();
        const RowValues &values = *read;
        for (const QString &column : values.nulColumns)
            note(ProblemKind::NulCharacters, column,
                 QStringLiteral("NUL characters would be removed."), false);
        for (const QString &column : values.controlColumns)
            note(ProblemKind::ControlCharacters, column,
                 QStringLiteral("The value holds a control character."), false);
        for (const QString &column : values.lossyColumns) {
            note(ProblemKind::LossyCharacters, column,
                 QStringLiteral("Characters the code page cannot hold would be written as \"?\"."),
                 false);
        }
        if (values.tooLong) {
            note(ProblemKind::TooLong, values.tooLong->column,
                 values.tooLong->text() + QLatin1Char('.'), true, values.tooLong->field);
            fails = true;
        }
    }

    if (fails) {
        record.outcome = Outcome::WouldFail;
        record.recid.clear();
        end.failed = true;
    } else if (matched) {
        ++m_summary.matched;
        if (m_options.updateMatches) {
            ++m_summary.updated;
            ++m_updates;
        }
        record.outcome = m_options.updateMatches ? Outcome::WouldUpdate : Outcome::WouldMatch;
        if (m_options.updateMatches && !record.recid.isEmpty())
            record.changes = changes(record.recid, read->values);
        if (contacts > 1) {
            const goldmine::Result<std::optional<QString>> accountNo =
                goldmine::GetAccountno(m_api, record.recid);
            note(ProblemKind::SeveralContacts, emailColumn,
                 severalContactsText(contacts,
                                     accountNo ? accountNo->value_or(QString()) : QString(),
                                     m_options.updateMatches ? QStringLiteral("would update")
                                                             : QStringLiteral("would match")) +
                     QLatin1Char('.'),
                 false);
        }
    } else {
        ++m_summary.created;
        record.outcome = Outcome::WouldCreate;
    }
    // A later row with the address matches this row's contact, unless this
    // row makes none.
    if (!fails && !key.isEmpty() && m_options.match && !m_seen.contains(key))
        m_seen.insert(key, row.sheetRow);
    QStringList messages;
    for (qsizetype i = problemsBefore; i < m_summary.problems.size(); ++i)
        messages.append(m_summary.problems.at(i).message);
    record.message = messages.join(QLatin1Char(' '));
    return end;
}

QList<FieldChange> RowChecker::changes(const goldmine::RecordId &recid, const QStringList &values)
{
    QList<goldmine::FieldInfo> fields;
    for (const PreparedMapping &prepared : m_plan.mappings)
        fields.append(prepared.field);
    const goldmine::Result<std::optional<QStringList>> current =
        goldmine::ReadContactValues(m_api, recid, fields);
    if (!current || !*current)
        return {};
    return changesOf(m_plan.mappings, **current, values, m_options.keepValuesForEmptyCells);
}

void RowChecker::finish()
{
    const auto runProblem = [this](ProblemKind kind, const QString &column,
                                   const QString &message) {
        m_summary.problems.append({0, column, message, false, kind, {}});
    };
    // What the workbook hides from the operator, who may not know it is read:
    // rows never seen in Excel are easily imported by mistake.
    const excel::Workbook &workbook = *m_plan.workbook;
    if (m_plan.sheetHidden) {
        runProblem(ProblemKind::HiddenSheet, QString(),
                   m_plan.sheet == workbook.sheetNames().value(0)
                       ? QStringLiteral("The first sheet, %1, is hidden.").arg(m_plan.sheet)
                       : QStringLiteral("The sheet \"%1\" is hidden in Excel: make sure its rows "
                                        "are the ones to import.")
                             .arg(m_plan.sheet));
    }
    if (m_options.emailColumn.isEmpty()) {
        runProblem(ProblemKind::NoEmailColumn, QString(), noEmailColumnWarning());
    } else if (m_options.match && m_filledAddresses > 0 &&
               m_likelyAddresses * 2 < m_filledAddresses) {
        // The wrong column chosen: a phone number matches nobody and is written as an address.
        runProblem(ProblemKind::FewAddresses, m_options.emailColumn,
                   QStringLiteral("%1 of %2 values in %3 look like e-mail addresses.")
                       .arg(m_likelyAddresses)
                       .arg(m_filledAddresses)
                       .arg(m_options.emailColumn));
    }
    const int64_t hiddenRows = m_plan.rows->rowsHiddenByFilter();
    if (hiddenRows == 1)
        runProblem(ProblemKind::HiddenRows, QString(),
                   QStringLiteral("1 row is hidden by a filter."));
    else if (hiddenRows > 1)
        runProblem(ProblemKind::HiddenRows, QString(),
                   QStringLiteral("%1 rows are hidden by a filter.").arg(hiddenRows));
    if (workbook.readAsWindows1252())
        runProblem(ProblemKind::TextEncoding, QString(),
                   QStringLiteral("The file is not UTF-8 text: it was read as Windows-1252."));
    if (m_updates > 0) {
        for (const PreparedMapping &prepared : m_plan.mappings) {
            if (prepared.mapping.isFixedText() && prepared.mapping.source.isEmpty()) {
                runProblem(ProblemKind::FieldEmptied, prepared.mapping.field,
                           QStringLiteral("%1 would be emptied in %2 contacts.")
                               .arg(prepared.mapping.field)
                               .arg(m_updates));
            }
        }
    }
}

} // namespace import
