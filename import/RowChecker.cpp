#include "import/RowChecker.h"

#include "goldmine/Lookups.h"
#include "import/Summary.h"

namespace import {

namespace {

// One "@", something before it, a domain with a dot after it, no blanks.
bool looksLikeEmail(const QString &address)
{
    const qsizetype at = address.indexOf(QLatin1Char('@'));
    if (at <= 0 || address.indexOf(QLatin1Char('@'), at + 1) >= 0)
        return false;
    const QString domain = address.mid(at + 1);
    const qsizetype dot = domain.indexOf(QLatin1Char('.'));
    if (domain.isEmpty() || dot <= 0 || dot == domain.size() - 1)
        return false;
    for (const QChar c : address) {
        if (c.isSpace())
            return false;
    }
    return true;
}

} // namespace

RowChecker::RowChecker(goldmine::GoldMineApi &api, util::Prompts &prompts, ImportSink &sink,
                       const ImportOptions &options, const RunPlan &plan, ImportSummary &summary)
    : m_api(api)
    , m_prompts(prompts)
    , m_sink(sink)
    , m_options(options)
    , m_summary(summary)
    , m_preparation(plan, options, api)
{}

void RowChecker::problem(RowEnd &end, int64_t sheetRow, const QString &column,
                         const QString &message, bool failsRow)
{
    m_summary.problems.append({sheetRow, column, message, failsRow});
    end.hadProblem = true;
}

RowEnd RowChecker::checkRow(int64_t count)
{
    const PreparedRow row = m_preparation.prepare(count);
    const qsizetype problemsBefore = m_summary.problems.size();
    RowEnd end;
    RowRecord &record = end.record;
    record = RowRecord{row.sheetRow, row.emailAsRead, Outcome::WouldCreate, {}, {}, false, {}};
    const QString &emailColumn = m_options.emailColumn;
    const QString &email = row.email;
    const auto note = [&](const QString &column, const QString &message, bool failsRow) {
        problem(end, row.sheetRow, column, message, failsRow);
    };
    if (row.emailHadNul)
        note(emailColumn, QStringLiteral("NUL characters would be removed."), false);
    if (row.emailHasControl)
        note(emailColumn, QStringLiteral("The address holds a control character."), false);

    bool fails = false;
    if (!row.emailTooLong.isEmpty()) {
        note(emailColumn, row.emailTooLong + QLatin1Char('.'), true);
        fails = true;
    }
    bool matched = false;
    if (m_options.match && email.isEmpty()) {
        note(emailColumn,
             QStringLiteral("The e-mail address is empty: the row would be imported as a new "
                            "contact."),
             false);
    } else if (m_options.match) {
        if (!looksLikeEmail(email)) {
            note(emailColumn,
                 QStringLiteral("\"%1\" does not look like an e-mail address.").arg(email), false);
        }
        const QString key = email.toLower();
        const auto earlier = m_seen.constFind(key);
        if (earlier != m_seen.constEnd()) {
            // The earlier row makes or finds the contact this row then matches.
            note(emailColumn,
                 QStringLiteral("The address is in row %1 too: this row would match that row's "
                                "contact.")
                     .arg(*earlier),
                 false);
            matched = true;
        } else {
            m_seen.insert(key, row.sheetRow);
            if (!fails) {
                const goldmine::Result<std::optional<goldmine::EmailOwner>> owner =
                    goldmine::EmailExists(m_api, email, [this] { m_sink.processEvents(); });
                if (owner && *owner) {
                    matched = true;
                    record.recid = (*owner)->recid;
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
    }

    // Values matter only where a run would write them.
    if (!matched || m_options.updateMatches) {
        const RowValues values = m_preparation.values();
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

    if (fails) {
        record.outcome = Outcome::WouldFail;
        record.recid.clear();
        end.failed = true;
    } else if (matched) {
        ++m_summary.matched;
        if (m_options.updateMatches)
            ++m_summary.updated;
        record.outcome = m_options.updateMatches ? Outcome::WouldUpdate : Outcome::WouldMatch;
    } else {
        ++m_summary.created;
        record.outcome = Outcome::WouldCreate;
    }
    QStringList messages;
    for (qsizetype i = problemsBefore; i < m_summary.problems.size(); ++i)
        messages.append(m_summary.problems.at(i).message);
    record.message = messages.join(QLatin1Char(' '));
    return end;
}

} // namespace import
