#include "goldmine/Lookups.h"

#include "goldmine/ApiText.h"
#include "goldmine/Sql.h"
#include "util/Prompts.h"

#include <algorithm>
#include <vector>

namespace goldmine {

namespace {

// VB's Str(): a blank stands where the sign of a non-negative number would be.
QString signedText(int32_t number)
{
    return number < 0 ? QString::number(number) : QLatin1Char(' ') + QString::number(number);
}

// Reads the fetch text: characters 6 to 9 hold the record count, records start
// at character 12, each ending with CR and one more character. Anything that
// does not fit that layout ends the reading with the values read so far.
QueryAnswer readFetchText(const QString &text, const LetEventsRun &letEventsRun)
{
    QueryAnswer answer;
    bool isNumber = false;
    const short numberOfRecords = text.mid(5, 4).trimmed().toShort(&isNumber);
    if (!isNumber)
        return answer;
    const qsizetype length = text.size();
    qsizetype start = 11; // 0-based
    short counter = 0;
    while (start < length - 1 && counter != numberOfRecords) {
        ++counter;
        const qsizetype end = text.indexOf(QLatin1Char('\r'), start);
        if (end < 0)
            return answer;
        answer.values.append(text.mid(start, end - start));
        start = end + 2;
        if (letEventsRun)
            letEventsRun();
    }
    answer.complete = counter == numberOfRecords;
    return answer;
}

// The last value a lookup's query gave; "the one read last decides".
Result<std::optional<QString>> lastValue(const Result<QueryAnswer> &answer, const QString &what)
{
    if (!answer)
        return answer.error();
    const QString last = answer->values.isEmpty() ? QString() : answer->values.constLast();
    // An answer cut short that named nothing proves nothing.
    if (last.isEmpty() && !answer->complete)
        return Error{QStringLiteral("GoldMine's answer to the %1 was cut short.").arg(what),
                     ErrorCode::AnswerCutShort};
    if (last.isEmpty())
        return std::optional<QString>();
    return std::optional<QString>(last);
}

// The fetch text of one query: its answer's header and records, as the API's
// reading call leaves them (empty when the fetch gave nothing).
Result<QString> fetchText(GoldMineApi &api, const QString &sql, int32_t sizingCount)
{
    const int32_t handle = api.queryToSize(sql, sizingCount);
    if (handle <= 0) {
        api.GMW_DS_Close(handle);
        // A library that stopped altogether (its process ended) says so itself.
        const QString stopped = api.stoppedReason();
        return Error{stopped.isEmpty()
                         ? QStringLiteral("Connectivity to GoldMine Unexpectedly LOST!  GoldMine "
                                          "responded:") +
                               signedText(handle)
                         : stopped,
                     ErrorCode::QueryFailed};
    }
    QString text;
    char sizingBuffer[1] = {'\0'};
    const int32_t bufferSize = api.GMW_DS_Fetch(handle, sizingBuffer, 0, sizingCount);
    if (bufferSize >= -1) {
        // The size the library asked for plus one zero for its terminator.
        std::vector<char> buffer(static_cast<size_t>(std::max(bufferSize, 0)) + 1, '\0');
        const int32_t textLength = api.GMW_DS_Fetch(handle, buffer.data(), bufferSize, 0);
        // A length beyond the buffer would read what the library never wrote.
        if (textLength > 0 && textLength <= bufferSize)
            text = QString::fromLocal8Bit(buffer.data(), textLength);
    }
    api.GMW_DS_Close(handle);
    return text;
}

} // namespace

Result<QueryAnswer> RunSqlQuery(GoldMineApi &api, const QString &sql, int32_t sizingCount,
                                const LetEventsRun &letEventsRun)
{
    const Result<QString> text = fetchText(api, sql, sizingCount);
    if (!text)
        return text.error();
    return readFetchText(*text, letEventsRun);
}

Result<QList<QStringList>> RunSqlRecords(GoldMineApi &api, const QString &sql, int32_t sizingCount)
{
    const Result<QString> text = fetchText(api, sql, sizingCount);
    if (!text)
        return text.error();
    // A record of several fields: each field ends with CR, the record with CR
    // and one more character.
    QList<QStringList> records;
    bool isNumber = false;
    const short numberOfRecords = text->mid(5, 4).trimmed().toShort(&isNumber);
    qsizetype start = 11;
    while (isNumber && start < text->size() - 1 && records.size() != numberOfRecords) {
        const qsizetype end = text->indexOf(QLatin1String("\r\n"), start);
        if (end < 0)
            break;
        records.append(text->mid(start, end - start).split(QLatin1Char('\r')));
        start = end + 2;
    }
    if (!isNumber || records.size() != numberOfRecords)
        return Error{QStringLiteral("GoldMine's answer to a query was cut short."),
                     ErrorCode::AnswerCutShort};
    return records;
}

void showLookupFailure(util::Prompts &prompts, const Error &error, const QString &title)
{
    prompts.setWaitCursor(false);
    prompts.messageBox(error.message, title, util::PromptIcon::Critical);
}

Result<std::optional<EmailOwner>> EmailExists(GoldMineApi &api, const QString &email,
                                              const LetEventsRun &letEventsRun)
{
    // The e-mail record holds the first characters of an address in its
    // reference and the rest in its overflow: a longer address must match in
    // both, or two addresses sharing their beginning would be one contact.
    const auto [reference, overflow] = splitAtApiCharacter(email, kEmailReferenceWidth);
    const Result<QueryAnswer> answer = RunSqlQuery(api, sql::contactsWithEmail(reference, overflow),
                                                   kFetchManyRecords, letEventsRun);
    const Result<std::optional<QString>> recid = lastValue(answer, QStringLiteral("e-mail lookup"));
    if (!recid)
        return recid.error();
    if (!*recid)
        return std::optional<EmailOwner>();
    // The query lists the oldest contact last: of several, always the same one.
    QStringList contacts = answer->values;
    contacts.removeAll(QString());
    contacts.removeDuplicates();
    return std::optional<EmailOwner>(EmailOwner{**recid, int(contacts.size())});
}

Result<std::optional<QString>> GetAccountno(GoldMineApi &api, const RecordId &recid,
                                            const LetEventsRun &letEventsRun)
{
    return lastValue(RunSqlQuery(api, sql::accountNumberOf(recid), kFetchFewRecords, letEventsRun),
                     QStringLiteral("account number lookup"));
}

} // namespace goldmine
