#include "goldmine/ContactFields.h"

#include "goldmine/ApiText.h"
#include "goldmine/Sql.h"

namespace goldmine {

const QString WebsiteField = QStringLiteral("Website");

Result<QStringList> ReadContactFieldNames(GoldMineApi &api, const LetEventsRun &letEventsRun)
{
    const Result<QueryAnswer> answer =
        RunSqlQuery(api, sql::contactFieldNames, kFetchManyRecords, letEventsRun);
    if (!answer)
        return answer.error();
    if (answer->values.isEmpty() && !answer->complete)
        return Error{QStringLiteral("GoldMine's list of contact fields was cut short."),
                     ErrorCode::AnswerCutShort};
    return answer->values;
}

Result<qsizetype> ReadFieldWidth(GoldMineApi &api, const QString &field)
{
    // Both live in the e-mail record's reference and overflow fields.
    if (field.compare(QLatin1String("Email"), Qt::CaseInsensitive) == 0 ||
        field.compare(WebsiteField, Qt::CaseInsensitive) == 0)
        return kEmailRecordWidth;
    const Result<QueryAnswer> answer =
        RunSqlQuery(api, sql::contactFieldWidth(field), kFetchFewRecords);
    if (!answer)
        return answer.error();
    const QString width = answer->values.isEmpty() ? QString() : answer->values.constLast();
    if (width.isEmpty() && !answer->complete)
        return Error{
            QStringLiteral("GoldMine's answer about the field %1 was cut short.").arg(field),
            ErrorCode::AnswerCutShort};
    bool isNumber = false;
    const qsizetype characters = width.trimmed().toLongLong(&isNumber);
    return isNumber && characters > 0 ? characters : 0;
}

} // namespace goldmine
