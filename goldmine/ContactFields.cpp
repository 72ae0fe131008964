/*
 * Reads contact field metadata and values from GoldMine through SQL queries on the GoldMine API.
 * ReadContactFieldNames lists the mappable fields, and ReadFieldInfo turns one name into a
 * FieldInfo giving its table and width. ReadContactValues takes a list of those FieldInfo records
 * and reads one contact's values in a single query. It walks the answer's columns in the same
 * order as the fields, so the query from sql::contactValues must give the web site two columns and
 * every other field one.
 */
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
    // A non-empty answer that was cut short still counts as a result: only an empty, incomplete
    // list is an error.
    if (answer->values.isEmpty() && !answer->complete)
        return Error{QStringLiteral("GoldMine's list of contact fields was cut short."),
                     ErrorCode::AnswerCutShort};
    return answer->values;
}

Result<FieldInfo> ReadFieldInfo(GoldMineApi &api, const QString &field)
{
    FieldInfo info;
    info.name = field;
    // It lives in a support record's reference and overflow fields.
    if (field.compare(WebsiteField, Qt::CaseInsensitive) == 0) {
        info.place = FieldInfo::Place::WebSiteRecord;
        info.width = kEmailRecordWidth;
        return info;
    }
    const Result<QList<QStringList>> records =
        RunSqlRecords(api, sql::contactFieldDefinition(field), kFetchFewRecords);
    if (!records)
        return records.error();
    // No definition found: the field keeps place Unknown and width 0.
    if (records->isEmpty())
        return info;
    const QStringList &definition = records->constLast(); // dbfname, field_type, field_len
    const QString table = definition.value(0).trimmed().toUpper();
    // Any table other than CONTACT2 counts as Contact1.
    info.place = table == QLatin1String("CONTACT2") ? FieldInfo::Place::Contact2
                                                    : FieldInfo::Place::Contact1;
    bool isNumber = false;
    // For example, type "C" with length "40" gives width 40; type "M", or a length that is not a
    // positive number, leaves width 0.
    const qsizetype characters = definition.value(2).trimmed().toLongLong(&isNumber);
    // A memo has no length worth checking.
    if (definition.value(1).trimmed().compare(QLatin1String("M"), Qt::CaseInsensitive) != 0 &&
        isNumber && characters > 0)
        info.width = characters;
    return info;
}

Result<std::optional<QStringList>> ReadContactValues(GoldMineApi &api, const RecordId &recid,
                                                     const QList<FieldInfo> &fields)
{
    const Result<QList<QStringList>> records =
        RunSqlRecords(api, sql::contactValues(recid, fields), kFetchFewRecords);
    if (!records)
        return records.error();
    // Empty optional when no record matches the id; an error only when the query itself failed.
    if (records->isEmpty())
        return std::optional<QStringList>();
    QStringList values;
    const QStringList &record = records->constFirst();
    // The web site's reference and overflow come as two columns.
    qsizetype column = 0;
    for (const FieldInfo &field : fields) {
        if (field.place == FieldInfo::Place::WebSiteRecord) {
            values.append(record.value(column) + record.value(column + 1));
            column += 2;
        } else {
            values.append(record.value(column++));
        }
    }
    return std::optional<QStringList>(values);
}

} // namespace goldmine
