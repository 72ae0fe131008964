#pragma once

#include "goldmine/Errors.h"
#include "goldmine/GoldMineApi.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace util {
class Prompts;
}

namespace goldmine {

// Lets the front end's pending events run; the engines never call the event
// loop themselves.
using LetEventsRun = std::function<void()>;

// A contact's record id, as GoldMine gives it.
using RecordId = QString;

// What a query answered: each record's value, in the order of the fetch text,
// and whether the fetch text held every record it announced (a malformed one
// ends the reading early, with the values read so far).
struct QueryAnswer
{
    QStringList values;
    bool complete = false;
};

// Runs one SQL text through the GoldMine API. A query GoldMine refuses fails
// with QueryFailed and the operator's message ("Connectivity to GoldMine
// Unexpectedly LOST!  GoldMine responded: 0", or why the API stopped).
// letEventsRun (when given) runs after each value.
Result<QueryAnswer> RunSqlQuery(GoldMineApi &api, const QString &sql, int32_t sizingCount,
                                const LetEventsRun &letEventsRun = {});

// Runs one SQL text whose records have several fields; each record's fields
// in the order the query names them. An answer that does not hold every
// record it announces fails with AnswerCutShort.
Result<QList<QStringList>> RunSqlRecords(GoldMineApi &api, const QString &sql, int32_t sizingCount);

// Shows why a lookup failed under the caller's title, with the default pointer.
void showLookupFailure(util::Prompts &prompts, const Error &error, const QString &title);

// The contact that owns an e-mail address.
struct EmailOwner
{
    RecordId recid;
    // How many contacts hold the address; of several, recid is the oldest's.
    int contacts = 1;
};

// The contact whose e-mail record holds the address, or none. Fails with
// QueryFailed, or with AnswerCutShort when GoldMine's answer ended before it
// named a contact: the contact may still exist.
Result<std::optional<EmailOwner>> EmailExists(GoldMineApi &api, const QString &email,
                                              const LetEventsRun &letEventsRun = {});

// The account number of the contact with the record id, or none.
Result<std::optional<QString>> GetAccountno(GoldMineApi &api, const RecordId &recid,
                                            const LetEventsRun &letEventsRun = {});

} // namespace goldmine
