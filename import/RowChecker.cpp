/*
 * Checks rows without writing anything, predicting what a run would do with each. checkRow
 * prepares one row through the plan's row preparation, notes each problem into the shared
 * ImportSummary, and decides whether the row would create, match, update or fail. m_seen carries
 * addresses across rows, so a later duplicate matches the earlier row's contact. Counts of filled
 * and likely addresses and of updates build up across calls, and finish, called after the last
 * row, adds run-wide warnings from them. A failed e-mail lookup stops the check where it would
 * stop a run.
 */
#include "import/RowChecker.h"

#include "goldmine/ContactFields.h"
#include "goldmine/Lookups.h"
#include "import/EmailAddress.h"
#include "import/Preflight.h"
#include "import/Summary.h"

namespace import {

namespace {} // namespace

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

void RowChecker::problem(RowEnd &end, int64_t sheetRow, const QString &column,
                         const QString &message, bool failsRow)
{
    // failsRow marks the problems that would make a run fail the row; every problem also sets the
    // row's hadProblem.
    m_summary.problems.append({sheetRow, column, message, failsRow});
    end.hadProblem = true;
}

RowEnd RowChecker::checkRow(int64_t count)
{
    // The row's place in the sheet comes back as sheetRow, which problems and m_seen record; count
    // is used only in the stop message.
    const PreparedRow row = m_preparation.prepare(count);
    // Remembered so that only the problems this row adds are joined into its message at the end.
    const qsizetype problemsBefore = m_summary.problems.size();
    RowEnd end;
    RowRecord &record = end.record;
    const QString &email = row.email;
    // The record starts as a new contact; when the cell is not an address, that text is shown in
    // place of the empty e-mail.
    record = RowRecord{row.sheetRow,
                       email.isEmpty() ? row.notAnAddress : email,
                       Outcome::WouldCreate,
                       {},
                       {},
                       false,
                       {},
                       {}};
    const QString &emailColumn = m_options.emailColumn;
    const auto note = [&](const QString &column, const QString &message, bool failsRow) {
        problem(end, row.sheetRow, column, message, failsRow);
    };
    // Filled cells are counted from the text as read, likely addresses from the cleaned text;
    // finish compares the two counts.
    if (!row.emailAsRead.isEmpty()) {
        ++m_filledAddresses;
        if (looksLikeEmail(email))
            ++m_likelyAddresses;
    }
    if (row.emailHadNul)
        note(emailColumn, QStringLiteral("NUL characters would be removed."), false);
    if (row.emailHasControl)
        note(emailColumn, QStringLiteral("The address holds a control character."), false);
    if (row.emailCleaned && !email.isEmpty()) {
        note(emailColumn,
             QStringLiteral("The address would be cleaned: \"%1\" becomes \"%2\".")
                 .arg(row.emailAsRead, email),
             false);
    }
    if (!row.notAnAddress.isEmpty()) {
        note(emailColumn,
             QStringLiteral("\"%1\" is not an e-mail address: the row would be imported as a "
                            "new contact without one.")
                 .arg(row.notAnAddress),
             false);
    }

    bool fails = false;
    // A too-long address fails the row and skips the GoldMine lookup below, but the other problems
    // are still noted.
    if (!row.emailTooLong.isEmpty()) {
        note(emailColumn, row.emailTooLong + QLatin1Char('.'), true);
        fails = true;
    }
    bool matched = false;
    int contacts = 0;
    const QString key = emailKey(email);
    // With matching on, an empty cell and a non-address both become new contacts; only the empty
    // cell gets this note, since the non-address was already noted above.
    if (m_options.match && email.isEmpty() && row.notAnAddress.isEmpty()) {
        note(emailColumn,
             QStringLiteral("The e-mail address is empty: the row would be imported as a new "
                            "contact."),
             false);
    } else if (m_options.match && !email.isEmpty()) {
        if (!looksLikeEmail(email)) {
            note(emailColumn,
                 QStringLiteral("\"%1\" does not look like an e-mail address.").arg(email), false);
        }
        // A repeated address within the sheet counts as matched without asking GoldMine, even
        // though its contact may not exist yet.
        const auto earlier = m_seen.constFind(key);
        if (earlier != m_seen.constEnd()) {
            // The earlier row makes or finds the contact this row then matches.
            note(emailColumn,
                 QStringLiteral("The address is in row %1 too: this row would match that row's "
                                "contact.")
                     .arg(*earlier),
                 false);
            matched = true;
        } else if (!fails) {
            const goldmine::Result<std::optional<goldmine::EmailOwner>> owner =
                goldmine::EmailExists(m_api, email, [this] { m_sink.processEvents(); });
            // A found owner gives the recid to read current values from, and the number of
            // contacts that share the address.
            if (owner && *owner) {
                matched = true;
                record.recid = (*owner)->recid;
                contacts = (*owner)->contacts;
            } else if (!owner) {
                if (owner.error().code == goldmine::ErrorCode::QueryFailed)
                    goldmine::showLookupFailure(
                        m_prompts, owner.error(),
                        QStringLiteral("GoldMine Email Record Seek -- Error"));
                note(emailColumn,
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
    // A matched row that is not updated writes nothing, so its values are neither read nor
    // checked. read then stays empty, which is why changes is called only when updating.
    if (!matched || m_options.updateMatches) {
        read = m_preparation.values();
        const RowValues &values = *read;
        for (const QString &column : values.nulColumns)
            note(column, QStringLiteral("NUL characters would be removed."), false);
        for (const QString &column : values.controlColumns)
            note(column, QStringLiteral("The value holds a control character."), false);
        for (const QString &column : values.lossyColumns) {
            note(column,
                 QStringLiteral("Characters the code page cannot hold would be written as \"?\"."),
                 false);
        }
        if (values.tooLong) {
            note(values.tooLong->column, values.tooLong->text() + QLatin1Char('.'), true);
            fails = true;
        }
    }

    // Failure wins over a match: a failing row reports no recid and is counted neither as matched
    // nor as created.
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
        // A repeat within the sheet has no recid, so its changes cannot be listed, though it still
        // counts as an update.
        if (m_options.updateMatches && !record.recid.isEmpty())
            record.changes = changes(record.recid, read->values);
        // When several contacts share the address, the note names the account number of the one
        // used; a failed account lookup simply leaves the number out.
        if (contacts > 1) {
            const goldmine::Result<std::optional<QString>> accountNo =
                goldmine::GetAccountno(m_api, record.recid);
            note(emailColumn,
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

// Reads the contact's current values for every mapped field and compares them with the row's
// values. A failed or empty read yields no changes rather than an error.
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

// Adds problems with row 0, which stand for the whole run rather than one row; it is meant to be
// called once, after the last checkRow.
void RowChecker::finish()
{
    const auto runProblem = [this](const QString &column, const QString &message) {
        m_summary.problems.append({0, column, message, false});
    };
    if (m_options.emailColumn.isEmpty()) {
        runProblem(QString(), noEmailColumnWarning());
    } else if (m_options.match && m_filledAddresses > 0 &&
               m_likelyAddresses * 2 < m_filledAddresses) {
        // The wrong column chosen: a phone number matches nobody and is written as an address.
        runProblem(m_options.emailColumn,
                   QStringLiteral("%1 of %2 values in %3 look like e-mail addresses.")
                       .arg(m_likelyAddresses)
                       .arg(m_filledAddresses)
                       .arg(m_options.emailColumn));
    }
    // An empty fixed text clears its field in every updated contact, so the warning counts the
    // updates: 3 updates give "would be emptied in 3 contacts".
    if (m_updates > 0) {
        for (const PreparedMapping &prepared : m_plan.mappings) {
            if (prepared.mapping.isFixedText() && prepared.mapping.source.isEmpty()) {
                runProblem(prepared.mapping.field,
                           QStringLiteral("%1 would be emptied in %2 contacts.")
                               .arg(prepared.mapping.field)
                               .arg(m_updates));
            }
        }
    }
}

} // namespace import
