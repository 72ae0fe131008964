#include "import/Journal.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace import {

namespace {

const QString Format = QStringLiteral("ruvelo-run");
constexpr int Version = 1;

QJsonArray changesToJson(const QList<FieldChange> &changes)
{
    QJsonArray array;
    for (const FieldChange &change : changes) {
        array.append(QJsonObject{{QStringLiteral("field"), change.field},
                                 {QStringLiteral("before"), change.before},
                                 {QStringLiteral("after"), change.after}});
    }
    return array;
}

QList<FieldChange> changesFromJson(const QJsonArray &array)
{
    QList<FieldChange> changes;
    for (const QJsonValue &value : array) {
        const QJsonObject object = value.toObject();
        changes.append({object.value(QLatin1String("field")).toString(),
                        object.value(QLatin1String("before")).toString(),
                        object.value(QLatin1String("after")).toString()});
    }
    return changes;
}

QJsonObject optionsToJson(const ImportOptions &options)
{
    return {{QStringLiteral("emailColumn"), options.emailColumn},
            {QStringLiteral("match"), options.match},
            {QStringLiteral("updateMatches"), options.updateMatches},
            {QStringLiteral("keepValuesForEmptyCells"), options.keepValuesForEmptyCells},
            {QStringLiteral("group"), options.group},
            {QStringLiteral("groupName"), options.groupName}};
}

ImportOptions optionsFromJson(const QJsonObject &object, const QString &workbook)
{
    ImportOptions options;
    options.workbookPath = workbook;
    options.emailColumn = object.value(QLatin1String("emailColumn")).toString();
    options.match = object.value(QLatin1String("match")).toBool(true);
    options.updateMatches = object.value(QLatin1String("updateMatches")).toBool();
    options.keepValuesForEmptyCells =
        object.value(QLatin1String("keepValuesForEmptyCells")).toBool();
    options.group = object.value(QLatin1String("group")).toBool();
    options.groupName = object.value(QLatin1String("groupName")).toString();
    return options;
}

QJsonArray mappingsToJson(const mapping::Mappings &mappings)
{
    QJsonArray array;
    for (const mapping::Mapping &mapping : mappings) {
        array.append(
            QJsonObject{{mapping.isFixedText() ? QStringLiteral("text") : QStringLiteral("column"),
                         mapping.source},
                        {QStringLiteral("field"), mapping.field}});
    }
    return array;
}

mapping::Mappings mappingsFromJson(const QJsonArray &array)
{
    mapping::Mappings mappings;
    for (const QJsonValue &value : array) {
        const QJsonObject object = value.toObject();
        const QString field = object.value(QLatin1String("field")).toString();
        mappings.append(
            object.contains(QLatin1String("text"))
                ? mapping::Mapping::fixedText(object.value(QLatin1String("text")).toString(), field)
                : mapping::Mapping::column(object.value(QLatin1String("column")).toString(),
                                           field));
    }
    return mappings;
}

QString now()
{
    return QDateTime::currentDateTime().toString(Qt::ISODate);
}

} // namespace

Result<Journal> readJournal(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Error{QStringLiteral("The run's journal %1 cannot be read: %2.")
                         .arg(path, file.errorString())};
    Journal journal;
    journal.path = path;
    bool headed = false;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.isEmpty())
            continue;
        const QJsonDocument document = QJsonDocument::fromJson(line);
        // A line cut short by a killed run ends what can be known.
        if (!document.isObject())
            break;
        const QJsonObject object = document.object();
        if (!headed) {
            if (object.value(QLatin1String("journal")).toString() != Format ||
                object.value(QLatin1String("version")).toInt() > Version)
                return Error{QStringLiteral("%1 is not the journal of a Ruvelo run.").arg(path)};
            headed = true;
            journal.kind = object.value(QLatin1String("kind")).toString();
            journal.started = object.value(QLatin1String("started")).toString();
            journal.workbook = object.value(QLatin1String("workbook")).toString();
            journal.workbookSize =
                object.value(QLatin1String("workbookSize")).toVariant().toLongLong();
            journal.workbookModified = object.value(QLatin1String("workbookModified")).toString();
            journal.sysDir = object.value(QLatin1String("sysDir")).toString();
            journal.commonDir = object.value(QLatin1String("commonDir")).toString();
            journal.contactDatabase = object.value(QLatin1String("contactDatabase")).toString();
            journal.options = optionsFromJson(object.value(QLatin1String("options")).toObject(),
                                              journal.workbook);
            journal.mappings = mappingsFromJson(object.value(QLatin1String("mappings")).toArray());
            continue;
        }
        if (object.contains(QLatin1String("group"))) {
            journal.groupNo = object.value(QLatin1String("group")).toString();
            journal.groupName = object.value(QLatin1String("name")).toString();
        } else if (object.contains(QLatin1String("finished"))) {
            journal.finished = true;
            journal.stopped = object.value(QLatin1String("stopped")).toBool();
        } else if (object.contains(QLatin1String("resumed"))) {
            journal.finished = false;
            journal.stopped = false;
        } else if (object.contains(QLatin1String("row"))) {
            const int64_t number = object.value(QLatin1String("row")).toVariant().toLongLong();
            JournalRow &row = journal.rows[number];
            row.row = number;
            if (object.contains(QLatin1String("intent"))) {
                row.intent = object.value(QLatin1String("intent")).toString();
                if (row.recid.isEmpty())
                    row.recid = object.value(QLatin1String("recid")).toString();
            } else if (object.contains(QLatin1String("accountno"))) {
                row.contactDone = true;
                row.recid = object.value(QLatin1String("recid")).toString();
                row.accountNo = object.value(QLatin1String("accountno")).toString();
                row.created = object.value(QLatin1String("created")).toBool();
                row.changes = changesFromJson(object.value(QLatin1String("changes")).toArray());
            } else if (object.contains(QLatin1String("notes"))) {
                row.notesWritten = true;
                row.notes = object.value(QLatin1String("notes")).toString();
            } else if (object.contains(QLatin1String("joined"))) {
                row.joined = true;
            } else if (object.contains(QLatin1String("done"))) {
                row.done = true;
                row.outcome = object.value(QLatin1String("done")).toString();
            }
        }
    }
    if (!headed)
        return Error{QStringLiteral("%1 is not the journal of a Ruvelo run.").arg(path)};
    return journal;
}

JournalWriter::JournalWriter(const QString &path)
    : m_path(path)
    , m_file(path)
{}

Result<std::unique_ptr<JournalWriter>> JournalWriter::create(const QString &path,
                                                             const JournalHeader &header)
{
    auto writer = std::unique_ptr<JournalWriter>(new JournalWriter(path));
    if (!writer->m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return Error{QStringLiteral("The run's journal %1 cannot be written: %2.")
                         .arg(path, writer->m_file.errorString())};
    const QFileInfo workbook(header.options.workbookPath);
    writer->line(
        {{QStringLiteral("journal"), Format},
         {QStringLiteral("version"), Version},
         {QStringLiteral("kind"), header.kind},
         {QStringLiteral("started"), now()},
         {QStringLiteral("workbook"), workbook.absoluteFilePath()},
         {QStringLiteral("workbookSize"), workbook.size()},
         {QStringLiteral("workbookModified"), workbook.lastModified().toString(Qt::ISODateWithMs)},
         {QStringLiteral("sysDir"), header.sysDir},
         {QStringLiteral("commonDir"), header.commonDir},
         {QStringLiteral("contactDatabase"), header.contactDatabase},
         {QStringLiteral("options"), optionsToJson(header.options)},
         {QStringLiteral("mappings"), mappingsToJson(header.mappings)}});
    return writer;
}

Result<std::unique_ptr<JournalWriter>> JournalWriter::resume(const QString &path)
{
    auto writer = std::unique_ptr<JournalWriter>(new JournalWriter(path));
    if (!writer->m_file.open(QIODevice::Append | QIODevice::Unbuffered))
        return Error{QStringLiteral("The run's journal %1 cannot be written: %2.")
                         .arg(path, writer->m_file.errorString())};
    // A line a killed run cut short ends with a line break of its own.
    writer->m_file.write("\n");
    writer->line({{QStringLiteral("resumed"), now()}});
    return writer;
}

void JournalWriter::line(const QJsonObject &object)
{
    if (m_failed)
        return;
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    // Unbuffered: the line is the operating system's once written, so a killed
    // program loses none of it.
    if (m_file.write(bytes) != bytes.size())
        m_failed = true;
}

void JournalWriter::groupMade(const QString &groupNo, const QString &name)
{
    line({{QStringLiteral("group"), groupNo}, {QStringLiteral("name"), name}});
}

void JournalWriter::intent(int64_t row, const QString &what, const goldmine::RecordId &recid)
{
    QJsonObject object{{QStringLiteral("row"), qint64(row)}, {QStringLiteral("intent"), what}};
    if (!recid.isEmpty())
        object.insert(QStringLiteral("recid"), recid);
    line(object);
}

void JournalWriter::contact(int64_t row, const goldmine::RecordId &recid, const QString &accountNo,
                            bool created, const QList<FieldChange> &changes)
{
    QJsonObject object{{QStringLiteral("row"), qint64(row)},
                       {QStringLiteral("recid"), recid},
                       {QStringLiteral("accountno"), accountNo},
                       {QStringLiteral("created"), created}};
    if (!changes.isEmpty())
        object.insert(QStringLiteral("changes"), changesToJson(changes));
    line(object);
}

void JournalWriter::notesWritten(int64_t row, const QString &notes)
{
    line({{QStringLiteral("row"), qint64(row)}, {QStringLiteral("notes"), notes}});
}

void JournalWriter::joined(int64_t row)
{
    line({{QStringLiteral("row"), qint64(row)}, {QStringLiteral("joined"), true}});
}

void JournalWriter::rowDone(int64_t row, const QString &outcome)
{
    line({{QStringLiteral("row"), qint64(row)}, {QStringLiteral("done"), outcome}});
}

void JournalWriter::finished(int64_t rows, bool stopped)
{
    line({{QStringLiteral("finished"), true},
          {QStringLiteral("rows"), qint64(rows)},
          {QStringLiteral("stopped"), stopped}});
}

Result<void> JournalWriter::status() const
{
    if (m_failed)
        return Error{QStringLiteral("The run's journal %1 could not be written whole: %2.")
                         .arg(m_path, m_file.errorString())};
    return {};
}

} // namespace import
