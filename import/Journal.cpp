/*
 * Writes and reads a run's journal: one compact JSON object per line, with a header first, then
 * group, per-row, resumed and finished lines. JournalWriter gathers lines in m_pending through
 * JsonLine, and flush writes them to an unbuffered file; groupMade, intent, rowDone and finished
 * flush at once, while contact, notesWritten and joined wait for the next flush. readJournal folds
 * the lines back into a Journal, with each later line of a row filling in its JournalRow, and
 * stops at the first line that is not a JSON object. create truncates the file and writes the
 * header; resume appends.
 */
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

// A missing key reads as empty text, so a change keeps its field with an empty before or after.
QList<FieldChange> changesFromJson(const QJsonArray &array)
{
    QList<FieldChange> changes;
    for (const QJsonValue value : array) {
        const QJsonObject object = value.toObject();
        changes.append({object.value(QLatin1String("field")).toString(),
                        object.value(QLatin1String("before")).toString(),
                        object.value(QLatin1String("after")).toString()});
    }
    return changes;
}

QJsonObject optionsToJson(const ImportOptions &options)
{
    // The sheet read, so that a resumed run reads it again (empty: the first).
    return {{QStringLiteral("sheet"), options.sheetName},
            {QStringLiteral("emailColumn"), options.emailColumn},
            {QStringLiteral("match"), options.match},
            {QStringLiteral("updateMatches"), options.updateMatches},
            {QStringLiteral("keepValuesForEmptyCells"), options.keepValuesForEmptyCells},
            {QStringLiteral("group"), options.group},
            {QStringLiteral("groupName"), options.groupName}};
}

// Missing keys fall back: match to true, the other flags to false and the texts to empty. The
// workbook path comes from the header's own field.
ImportOptions optionsFromJson(const QJsonObject &object, const QString &workbook)
{
    ImportOptions options;
    options.workbookPath = workbook;
    options.sheetName = object.value(QLatin1String("sheet")).toString();
    options.emailColumn = object.value(QLatin1String("emailColumn")).toString();
    options.match = object.value(QLatin1String("match")).toBool(true);
    options.updateMatches = object.value(QLatin1String("updateMatches")).toBool();
    options.keepValuesForEmptyCells =
        object.value(QLatin1String("keepValuesForEmptyCells")).toBool();
    options.group = object.value(QLatin1String("group")).toBool();
    options.groupName = object.value(QLatin1String("groupName")).toString();
    return options;
}

// Each entry is keyed "text" for fixed text or "column" otherwise, and mappingsFromJson tells them
// apart by that key alone.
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
    for (const QJsonValue value : array) {
        const QJsonObject object = value.toObject();
        const QString field = object.value(QLatin1String("field")).toString();
        // An entry without "text" is read as a column mapping, even when it has no "column" key.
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
    // Local time in ISO 8601 form.
    return QDateTime::currentDateTime().toString(Qt::ISODate);
}

} // namespace

Result<Journal> readJournal(const QString &path, bool headerOnly)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Error{QStringLiteral("The run's journal %1 cannot be read: %2.")
                         .arg(path, file.errorString())};
    Journal journal;
    journal.path = path;
    bool headed = false;
    while (!file.atEnd()) {
        // trimmed also drops the line break; blank lines, such as the one resume adds after a
        // complete line, are skipped.
        const QByteArray line = file.readLine().trimmed();
        if (line.isEmpty())
            continue;
        const QJsonDocument document = QJsonDocument::fromJson(line);
        // A line cut short by a killed run ends what can be known.
        if (!document.isObject())
            break;
        const QJsonObject object = document.object();
        if (!headed) {
            // The first object must name the format, and a version above 1 is refused; a missing
            // version reads as 0 and passes.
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
            // With headerOnly the rows, the group and the finished state stay at their defaults.
            if (headerOnly)
                break;
            continue;
        }
        // A line is sorted by the first of these keys it holds; an object with none of them is
        // passed over.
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
            // operator[] creates the row on its first line; later lines with the same number add
            // to it.
            JournalRow &row = journal.rows[number];
            row.row = number;
            if (object.contains(QLatin1String("intent"))) {
                row.intent = object.value(QLatin1String("intent")).toString();
                // The intent's recid only fills a gap, so a recid already read from a contact line
                // stays when a resumed run announces the row again.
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
    // A file with no readable header line, an empty file included, is refused.
    if (!headed)
        return Error{QStringLiteral("%1 is not the journal of a Ruvelo run.").arg(path)};
    return journal;
}

namespace {

// Writes a line's JSON text directly: a run writes several lines a row, and
// building a QJsonObject for each cost more than the store's own work on it.
class JsonLine
{
public:
    // Opens the object here and closes it with "}\n" in the destructor, so a temporary such as
    // JsonLine(buf).add(...) completes its line at the end of the statement, and a named one at
    // the end of its scope, which is why intent flushes outside its inner block.
    explicit JsonLine(QByteArray &out)
        : m_out(out)
    {
        m_out += '{';
    }
    ~JsonLine() { m_out += "}\n"; }
    JsonLine(const JsonLine &) = delete;
    JsonLine &operator=(const JsonLine &) = delete;

    JsonLine &add(const char *key, const QString &value)
    {
        name(key);
        appendString(m_out, value);
        return *this;
    }
    JsonLine &add(const char *key, qint64 value)
    {
        name(key);
        m_out += QByteArray::number(value);
        return *this;
    }
    JsonLine &add(const char *key, bool value)
    {
        name(key);
        m_out += value ? "true" : "false";
        return *this;
    }
    // Each change becomes an object with the keys after, before and field; changesFromJson reads
    // them by name, so their order carries no meaning.
    JsonLine &add(const char *key, const QList<FieldChange> &changes)
    {
        name(key);
        m_out += '[';
        for (qsizetype i = 0; i < changes.size(); ++i) {
            if (i > 0)
                m_out += ',';
            m_out += "{\"after\":";
            appendString(m_out, changes.at(i).after);
            m_out += ",\"before\":";
            appendString(m_out, changes.at(i).before);
            m_out += ",\"field\":";
            appendString(m_out, changes.at(i).field);
            m_out += '}';
        }
        m_out += ']';
        return *this;
    }

    // JSON text in UTF-8; a lone surrogate, which UTF-8 cannot hold, is
    // escaped as QJsonDocument does, so every text reads back as it was.
    static void appendString(QByteArray &out, const QString &text)
    {
        static const char hex[] = "0123456789abcdef";
        const auto escaped = [&out](char16_t unit) {
            const char sequence[] = {'\\',
                                     'u',
                                     hex[(unit >> 12) & 0xf],
                                     hex[(unit >> 8) & 0xf],
                                     hex[(unit >> 4) & 0xf],
                                     hex[unit & 0xf]};
            out.append(sequence, sizeof sequence);
        };
        out += '"';
        const auto *units = reinterpret_cast<const char16_t *>(text.utf16());
        const qsizetype size = text.size();
        for (qsizetype i = 0; i < size; ++i) {
            const char16_t unit = units[i];
            if (unit < 0x80) {
                switch (unit) {
                case u'"':
                    out += "\\\"";
                    break;
                case u'\\':
                    out += "\\\\";
                    break;
                case u'\n':
                    out += "\\n";
                    break;
                case u'\r':
                    out += "\\r";
                    break;
                case u'\t':
                    out += "\\t";
                    break;
                default:
                    if (unit < 0x20)
                        escaped(unit);
                    else
                        out += char(unit);
                }
            } else if (QChar::isHighSurrogate(unit) && i + 1 < size &&
                       QChar::isLowSurrogate(units[i + 1])) {
                const char32_t code = QChar::surrogateToUcs4(unit, units[++i]);
                const char bytes[] = {char(0xf0 | (code >> 18)), char(0x80 | ((code >> 12) & 0x3f)),
                                      char(0x80 | ((code >> 6) & 0x3f)),
                                      char(0x80 | (code & 0x3f))};
                out.append(bytes, sizeof bytes);
            } else if (QChar::isSurrogate(unit)) {
                escaped(unit);
            } else if (unit < 0x800) {
                const char bytes[] = {char(0xc0 | (unit >> 6)), char(0x80 | (unit & 0x3f))};
                out.append(bytes, sizeof bytes);
            } else {
                const char bytes[] = {char(0xe0 | (unit >> 12)), char(0x80 | ((unit >> 6) & 0x3f)),
                                      char(0x80 | (unit & 0x3f))};
                out.append(bytes, sizeof bytes);
            }
        }
        out += '"';
    }

private:
    // Commas go only between members, never before the first.
    void name(const char *key)
    {
        if (!m_first)
            m_out += ',';
        m_first = false;
        m_out += '"';
        m_out += key;
        m_out += "\":";
    }

    QByteArray &m_out;
    bool m_first = true;
};

} // namespace

// The file is opened by create or resume, not here.
JournalWriter::JournalWriter(const QString &path)
    : m_path(path)
    , m_file(path)
{}

JournalWriter::~JournalWriter()
{
    // Writes whatever is still pending, e.g. contact or notes lines that no flush has reached yet.
    flush();
}

Result<std::unique_ptr<JournalWriter>> JournalWriter::create(const QString &path,
                                                             const JournalHeader &header)
{
    auto writer = std::unique_ptr<JournalWriter>(new JournalWriter(path));
    // Truncate starts a new journal over any old file at the path, and Unbuffered passes each
    // write straight to the operating system.
    if (!writer->m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return Error{QStringLiteral("The run's journal %1 cannot be written: %2.")
                         .arg(path, writer->m_file.errorString())};
    const QFileInfo workbook(header.options.workbookPath);
    // The header is built with QJsonDocument, once per run, and records the workbook's absolute
    // path, size and modification time in milliseconds, along with the options and mappings.
    writer->m_pending =
        QJsonDocument(QJsonObject{{QStringLiteral("journal"), Format},
                                  {QStringLiteral("version"), Version},
                                  {QStringLiteral("kind"), header.kind},
                                  {QStringLiteral("started"), now()},
                                  {QStringLiteral("workbook"), workbook.absoluteFilePath()},
                                  {QStringLiteral("workbookSize"), workbook.size()},
                                  {QStringLiteral("workbookModified"),
                                   workbook.lastModified().toString(Qt::ISODateWithMs)},
                                  {QStringLiteral("sysDir"), header.sysDir},
                                  {QStringLiteral("commonDir"), header.commonDir},
                                  {QStringLiteral("contactDatabase"), header.contactDatabase},
                                  {QStringLiteral("options"), optionsToJson(header.options)},
                                  {QStringLiteral("mappings"), mappingsToJson(header.mappings)}})
            .toJson(QJsonDocument::Compact) +
        '\n';
    // The header is on file before create returns.
    writer->flush();
    return writer;
}

Result<std::unique_ptr<JournalWriter>> JournalWriter::resume(const QString &path)
{
    auto writer = std::unique_ptr<JournalWriter>(new JournalWriter(path));
    // Append keeps every earlier line, including a last one that was cut short.
    if (!writer->m_file.open(QIODevice::Append | QIODevice::Unbuffered))
        return Error{QStringLiteral("The run's journal %1 cannot be written: %2.")
                         .arg(path, writer->m_file.errorString())};
    // A line a killed run cut short ends with a line break of its own.
    writer->m_pending += '\n';
    JsonLine(writer->m_pending).add("resumed", now());
    writer->flush();
    return writer;
}

void JournalWriter::flush()
{
    if (m_pending.isEmpty())
        return;
    // Unbuffered: the lines are the operating system's once written, so a
    // killed program loses none of them.
    if (!m_failed && m_file.write(m_pending) != m_pending.size())
        m_failed = true;
    // Pending text is dropped even after a failed write; once a write has failed, no later write
    // is tried and status reports it.
    m_pending.clear();
}

void JournalWriter::groupMade(const QString &groupNo, const QString &name)
{
    JsonLine(m_pending).add("group", groupNo).add("name", name);
    flush();
}

void JournalWriter::intent(int64_t row, const QString &what, const goldmine::RecordId &recid)
{
    {
        JsonLine line(m_pending);
        line.add("row", qint64(row)).add("intent", what);
        if (!recid.isEmpty())
            line.add("recid", recid);
    }
    // On file before the write it announces begins.
    flush();
}

// Waits in m_pending for the next flush, e.g. rowDone's or the run loop's flush after each row.
void JournalWriter::contact(int64_t row, const goldmine::RecordId &recid, const QString &accountNo,
                            bool created, const QList<FieldChange> &changes)
{
    JsonLine line(m_pending);
    line.add("row", qint64(row))
        .add("recid", recid)
        .add("accountno", accountNo)
        .add("created", created);
    // With no changes the key is left out, and readJournal then reads an empty list.
    if (!changes.isEmpty())
        line.add("changes", changes);
}

void JournalWriter::notesWritten(int64_t row, const QString &notes)
{
    JsonLine(m_pending).add("row", qint64(row)).add("notes", notes);
}

void JournalWriter::joined(int64_t row)
{
    JsonLine(m_pending).add("row", qint64(row)).add("joined", true);
}

// Flushes, so a row counts as done on file only once this line is written.
void JournalWriter::rowDone(int64_t row, const QString &outcome)
{
    JsonLine(m_pending).add("row", qint64(row)).add("done", outcome);
    flush();
}

void JournalWriter::finished(int64_t rows, bool stopped)
{
    JsonLine(m_pending).add("finished", true).add("rows", qint64(rows)).add("stopped", stopped);
    flush();
}

// The error text is the file's error text at the time status is called.
Result<void> JournalWriter::status() const
{
    if (m_failed)
        return Error{QStringLiteral("The run's journal %1 could not be written whole: %2.")
                         .arg(m_path, m_file.errorString())};
    return {};
}

} // namespace import
