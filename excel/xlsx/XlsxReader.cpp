// The Excel 2007 (.xlsx) reader: a zip package read with libzip, its XML parts
// streamed chunk by chunk through expat. Only the shared strings and the
// number formats are held; a sheet's rows are produced one at a time.

#include "excel/CellError.h"
#include "excel/Faults.h"
#include "excel/Limits.h"
#include "excel/NumberFormats.h"
#include "excel/SheetCells.h"
#include "excel/StyleFormats.h"
#include "excel/WorkbookFile.h"
#include "excel/xlsx/SharedStrings.h"
#include "excel/xlsx/XmlPump.h"

#include <QDateTime>
#include <QHash>
#include <QUrl>

#include <zip.h>

#include <charconv>
#include <map>

namespace excel {

namespace {

// Shifts out 20 bits, so the count is whole MiB rounded down: 3,000,000 bytes reads as "2 MiB".
QString mib(std::int64_t bytes)
{
    return QStringLiteral("%1 MiB").arg(bytes >> 20);
}

// A part name inside the package, without leading slash and with "." and ".."
// resolved; empty when the name climbs out of the package.
QString resolvePartName(const QString &baseDirectory, const QString &target)
{
    // Percent-decoding happens before the split, so an encoded "%2E%2E" becomes ".." and is
    // resolved below like a literal one. Backslashes are also read as separators.
    QString name = QUrl::fromPercentEncoding(target.toUtf8());
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // A relative target hangs off the base directory and an absolute one off the package root. For
    // example, base "xl" with "worksheets/sheet1.xml" gives "xl/worksheets/sheet1.xml", and
    // "../media/a.png" gives "media/a.png".
    if (!name.startsWith(QLatin1Char('/')))
        name.prepend(baseDirectory + QLatin1Char('/'));
    QStringList parts;
    // SkipEmptyParts makes "a//b" and a leading slash harmless; only the named segments are
    // walked.
    for (const QString &segment : name.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (segment == QLatin1String("."))
            continue;
        if (segment == QLatin1String("..")) {
            // A ".." with nothing left to remove would leave the package root, so the whole name
            // is rejected as empty. Callers drop such a target.
            if (parts.isEmpty())
                return {};
            parts.removeLast();
            continue;
        }
        parts.append(segment);
    }
    return parts.join(QLatin1Char('/'));
}

QString directoryOf(const QString &partName)
{
    // "xl/workbook.xml" gives "xl"; a name with no slash gives an empty directory, which callers
    // treat as the package root.
    const qsizetype slash = partName.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : partName.left(slash);
}

// Excel writes characters XML cannot hold as "_xHHHH_" ("_x000D_" for a
// carriage return) and a literal "_x" as "_x005F_x".
void decodeEscapes(QString &text)
{
    // Text without "_x" is left untouched and nothing is allocated, which is the common case.
    qsizetype at = text.indexOf(QLatin1String("_x"));
    if (at < 0)
        return;
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    while (at >= 0) {
        bool ok = false;
        ushort code = 0;
        // A full escape needs seven characters, "_x", four digits and a closing "_", so the
        // closing underscore must sit at offset 6. Anything shorter, or with non-hex digits, makes
        // ok false.
        if (at + 7 <= text.size() && text.at(at + 6) == QLatin1Char('_'))
            code = text.mid(at + 2, 4).toUShort(&ok, 16);
        // For example, "a_x000D_b" copies "a", appends code 0x0D and resumes after offset 7,
        // giving "a\rb". "_x005F_x" yields "_" and then the plain "x", which is the literal "_x".
        if (ok) {
            out.append(QStringView(text).mid(from, at - from));
            out.append(QChar(code));
            from = at + 7;
            at = text.indexOf(QLatin1String("_x"), from);
        } else {
            // An unmatched "_x" is kept as text, and the search steps past its two characters so
            // that a later escape can still match.
            at = text.indexOf(QLatin1String("_x"), at + 2);
        }
    }
    // The tail after the last decoded escape, or the whole text from 0 when none matched, is
    // copied unchanged.
    out.append(QStringView(text).mid(from));
    text = std::move(out);
}

QString textOf(const std::string &utf8)
{
    // The XML text arrives as UTF-8 from the parser; the "_xHHHH_" escapes are decoded only after
    // it is made into UTF-16.
    QString text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    decodeEscapes(text);
    return text;
}

template <typename Number> bool parseNumber(std::string_view text, Number &value)
{
    // XML whitespace around an attribute or element value is trimmed, because from_chars accepts
    // none.
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' ||
                             text.front() == '\r'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' ||
                             text.back() == '\r'))
        text.remove_suffix(1);
    // from_chars rejects a leading '+', so one is dropped here: " +42\n" parses as 42.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole trimmed text must be consumed and must not be empty. "42x" and a blank value both
    // fail, and the caller then keeps its fallback.
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// A cell reference such as "AB12" or "$AB$12": the 0-based column and the row
// (from 1); -1 for a part it does not give.
struct CellReference
{
    // -1 marks a part the reference does not give; for a column it is otherwise 0-based.
    int column = -1;
    int row = -1;
};

inline CellReference parseReference(const char *text)
{
    CellReference reference;
    const char *p = text;
    // The '$' of an absolute reference carries no meaning for reading and is skipped.
    if (*p == '$')
        ++p;
    int column = 0;
    int letters = 0;
    for (; (*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z'); ++p) {
        // More than three letters cannot be a column, and the whole reference is discarded, row
        // included.
        if (++letters > 3)
            return {};
        // `| 0x20` lowers the letter, so case does not matter. The letters form base 26 with A =
        // 1: "AB" is 1*26 + 2 = 28, so column 27 after the -1 below.
        column = column * 26 + ((*p | 0x20) - 'a' + 1);
    }
    if (letters > 0)
        reference.column = column - 1;
    // A '$' is skipped before the row only when column letters came first, so a "$" followed
    // straight by digits leaves the row unread.
    if (*p == '$' && letters > 0)
        ++p;
    int row = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // An eighth digit returns early with the column alone, before the row value can overflow.
        if (++digits > 7)
            return reference;
        row = row * 10 + (*p - '0');
    }
    // The row counts only when the digits end the text and fall within 1..maxRows. "A0" and
    // "A1:B2" both give a column but no row; "12" gives row 12 and no column.
    if (digits > 0 && *p == '\0' && row > 0 && row <= limits::maxRows)
        reference.row = row;
    return reference;
}

// The zip package and everything read from it once: shared by the workbook
// and its open sheets, so a sheet stays readable whatever is closed first.
struct Package
{
    // The archive is opened read-only, so it is discarded rather than closed. This body runs
    // before the members are destroyed, so `memory` is still alive while libzip lets go of it.
    ~Package()
    {
        if (archive)
            zip_discard(archive);
    }

    QString path;
    // It must live as long as `archive`, because the buffer source reads these bytes without
    // copying them.
    QByteArray memory; // the data when read from memory; libzip reads it in place
    zip_t *archive = nullptr;
    // Keys are lower-cased so that part lookups ignore case. When two entries differ only in case,
    // the later index replaces the earlier one.
    QHash<QString, zip_uint64_t> entries; // lower-cased name -> index
    // Filled once by readPackage; sheets index into it with a cell's value.
    SharedStrings sharedStrings;
    StyleFormats styles; // by cell style (xf) index
    // sheetNames, sheetParts and sheetVisibility are appended together, so one index names the
    // same sheet in all three.
    QStringList sheetNames;
    QStringList sheetParts;
    QList<SheetVisibility> sheetVisibility;

    std::optional<zip_uint64_t> find(const QString &partName) const
    {
        // The name is lowered to match the keys of `entries`.
        const auto it = entries.constFind(partName.toLower());
        if (it == entries.constEnd())
            return std::nullopt;
        return it.value();
    }
};

// One part's inflated bytes, checked against its declared size, the limits and
// the inflation ratio as they arrive.
class PartReader
{
public:
    ~PartReader()
    {
        if (m_file)
            zip_fclose(m_file);
    }

    // Checks run before any data is inflated: the entry exists, it is not encrypted, its sizes are
    // known, the declared size is within `limit`, its ratio is within bounds and its compression
    // method is supported. Only then is the entry opened.
    static Result<std::unique_ptr<PartReader>> open(Package &package, zip_uint64_t index,
                                                    const QString &name, std::int64_t limit)
    {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(package.archive, index, 0, &stat) != 0)
            return Error{QStringLiteral("the part %1 cannot be found").arg(name)};
        if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE)
            return Error{QStringLiteral("the part %1 is encrypted").arg(name),
                         ErrorCode::Encrypted};
        if (!(stat.valid & ZIP_STAT_SIZE) || !(stat.valid & ZIP_STAT_COMP_SIZE))
            return Error{QStringLiteral("the part %1 does not give its size").arg(name)};
        const auto declared = std::int64_t(stat.size);
        const auto compressed = std::int64_t(stat.comp_size);
        // A declared size that is negative after the conversion to a signed type is rejected along
        // with one that is too large.
        if (declared > limit || declared < 0)
            return Error{
                QStringLiteral("the part %1 declares %2 inflated, more than the %3 allowed")
                    .arg(name, mib(declared), mib(limit)),
                ErrorCode::Unsafe};
        // Small parts skip the ratio check. A compressed size of 0 counts as 1, so the division
        // cannot fault; for example, 50,000,000 bytes declared from 10,000 compressed gives a
        // ratio of 5,000, which is compared with the maximum.
        if (declared > limits::ratioCheckFloorBytes &&
            declared / std::max<std::int64_t>(compressed, 1) > limits::maxInflationRatio)
            return Error{QStringLiteral("the part %1 would inflate more than %2 times")
                             .arg(name)
                             .arg(limits::maxInflationRatio),
                         ErrorCode::Unsafe};
        if ((stat.valid & ZIP_STAT_COMP_METHOD) &&
            !zip_compression_method_supported(stat.comp_method, 0))
            return Error{QStringLiteral("the part %1 uses an unknown compression").arg(name)};
        zip_file_t *file = zip_fopen_index(package.archive, index, 0);
        if (!file) {
            // Some encrypted entries show up only when they are opened. Those password and
            // encryption codes are reported as Encrypted, like the check on the stat above.
            const int code = zip_error_code_zip(zip_get_error(package.archive));
            if (code == ZIP_ER_NOPASSWD || code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_ENCRNOTSUPP)
                return Error{QStringLiteral("the part %1 is encrypted").arg(name),
                             ErrorCode::Encrypted};
            return Error{QStringLiteral("the part %1 cannot be opened (%2)")
                             .arg(name, QString::fromLocal8Bit(zip_strerror(package.archive)))};
        }
        // The constructor is private, so every reader comes from open() with its checks already
        // passed.
        auto reader = std::unique_ptr<PartReader>(new PartReader);
        reader->m_file = file;
        reader->m_name = name;
        reader->m_declared = declared;
        return reader;
    }

    // It returns the bytes read into `buffer`, and 0 at the end of the part. The running total is
    // held to the declared size, which open() has already held to the limit, so the inflated bytes
    // are bounded whatever the header claims.
    Result<int> read(char *buffer, int size)
    {
        const zip_int64_t got = zip_fread(m_file, buffer, zip_uint64_t(size));
        if (got < 0)
            return Error{QStringLiteral("the part %1 cannot be inflated (%2)")
                             .arg(m_name, QString::fromLocal8Bit(zip_file_strerror(m_file)))};
        m_read += got;
        if (m_read > m_declared)
            return Error{
                QStringLiteral("the part %1 holds more data than its declared size").arg(m_name)};
        // A zero read before the declared size is reached means the data ended early. This is
        // reported instead of being taken as a normal end.
        if (got == 0 && m_read != m_declared)
            return Error{QStringLiteral("the part %1 ends before its declared size").arg(m_name)};
        return int(got);
    }

private:
    PartReader() = default;
    zip_file_t *m_file = nullptr;
    QString m_name;
    std::int64_t m_declared = 0;
    std::int64_t m_read = 0;
};

// Parses a whole part; a missing part is an error only when required.
Result<bool> parsePart(Package &package, const QString &name, XmlHandler &handler, bool required)
{
    const auto index = package.find(name);
    if (!index) {
        if (required)
            return Error{QStringLiteral("the part %1 is missing").arg(name)};
        return false;
    }
    // Every non-sheet part shares the otherPartBytes limit; sheets are opened with a limit of
    // their own.
    auto reader = PartReader::open(package, *index, name, limits::otherPartBytes);
    if (!reader)
        return reader.error();
    // The pump's callback holds a raw pointer. `reader` is declared before `pump`, so it is
    // destroyed after it and outlives every call.
    PartReader *source = reader.value().get();
    XmlPump pump(
        handler, [source](char *buffer, int size) { return source->read(buffer, size); }, name);
    // The pump is run again for as long as it reports more. Only a true from run() keeps the loop
    // going, and false means the part ended.
    for (;;) {
        Result<bool> more = pump.run();
        if (!more)
            return more.error();
        if (!more.value())
            return true;
    }
}

struct Relationship
{
    QString type;
    // It is already resolved against the relationships' base directory and never empty.
    QString target; // resolved part name
};

class RelationshipsHandler : public XmlHandler
{
public:
    explicit RelationshipsHandler(QString baseDirectory)
        : m_base(std::move(baseDirectory))
    {}

    void startElement(XmlName name, const XmlAttributes &attributes) override
    {
        // Relationship elements count when they are in the package relationships namespace or in
        // none; all other elements are ignored.
        if (name.local() != "Relationship" ||
            (name.space != XmlSpace::Package && name.space != XmlSpace::None))
            return;
        const char *id = attributes.value("Id");
        const char *type = attributes.value("Type");
        const char *target = attributes.value("Target");
        const char *mode = attributes.value("TargetMode");
        // An entry lacking Id, Type or Target is skipped, and so is one whose target lies outside
        // the package (TargetMode "External").
        if (!id || !type || !target || (mode && std::string_view(mode) == "External"))
            return;
        // Targets that climb out of the package resolve to empty and are dropped. A repeated Id
        // replaces the earlier one in the hash.
        const QString part = resolvePartName(m_base, QString::fromUtf8(target));
        if (!part.isEmpty())
            relationships.insert(QString::fromUtf8(id), {QString::fromUtf8(type), part});
    }
    void endElement(XmlName) override {}
    void characters(const char *, int) override {}

    // The first target of a type, matched on its last segment so that the
    // transitional and the strict namespaces both match.
    QString targetOfType(QStringView typeEnd) const
    {
        // The hash is iterated in its own order, not document order. When several relationships
        // share a type, which one is returned follows that order.
        for (const Relationship &relationship : relationships) {
            if (relationship.type.endsWith(typeEnd))
                return relationship.target;
        }
        return {};
    }

    QHash<QString, Relationship> relationships;

private:
    QString m_base;
};

class WorkbookHandler : public XmlHandler
{
public:
    // `relationshipId` is empty when the sheet element has no r:id; it then matches no
    // relationship.
    struct Sheet
    {
        QString name;
        QString relationshipId;
        SheetVisibility visibility = SheetVisibility::Visible;
    };

    void startElement(XmlName name, const XmlAttributes &attributes) override
    {
        // Extensions have elements of the same local names (x15:workbookPr):
        // only SpreadsheetML's own count.
        if (isSpreadsheet(name, "workbookPr")) {
            // Only "1" and "true" turn on the 1904 date system; it is later passed to the style
            // formats.
            const char *value = attributes.value("date1904");
            date1904 =
                value && (std::string_view(value) == "1" || std::string_view(value) == "true");
        } else if (isSpreadsheet(name, "sheet")) {
            const char *sheetName = attributes.value("name");
            const char *id = attributes.value(XmlSpace::Relationships, "id");
            const char *stateValue = attributes.value("state");
            // A missing state reads as empty and so as Visible, as does any value other than
            // "hidden" or "veryHidden".
            const std::string_view state = stateValue ? stateValue : "";
            const SheetVisibility visibility = state == "veryHidden" ? SheetVisibility::VeryHidden
                                               : state == "hidden"   ? SheetVisibility::Hidden
                                                                     : SheetVisibility::Visible;
            // A sheet element without a name is dropped, so the index of the later position-based
            // fallback counts named sheets only.
            if (sheetName)
                sheets.push_back({QString::fromUtf8(sheetName),
                                  id ? QString::fromUtf8(id) : QString(), visibility});
        }
    }
    void endElement(XmlName) override {}
    void characters(const char *, int) override {}

    std::vector<Sheet> sheets;
    bool date1904 = false;
};

class StylesHandler : public XmlHandler
{
public:
    void startElement(XmlName name, const XmlAttributes &attributes) override
    {
        if (isSpreadsheet(name, "numFmt")) {
            const char *id = attributes.value("numFmtId");
            const char *code = attributes.value("formatCode");
            int number = 0;
            // A custom format is kept only when both its id and its code are readable. A later
            // numFmt with the same id replaces the earlier one.
            if (id && code && parseNumber(std::string_view(id), number))
                m_formats[number] = QString::fromUtf8(code);
        } else if (isSpreadsheet(name, "cellXfs")) {
            // The flag limits the xf elements counted to those in cellXfs; xf elements in other
            // lists share the local name.
            m_inCellXfs = true;
        } else if (isSpreadsheet(name, "xf") && m_inCellXfs) {
            const char *id = attributes.value("numFmtId");
            int number = 0;
            // An xf whose numFmtId is missing or unreadable still takes a slot, with format 0.
            // This keeps each cell's s attribute pointing at the right entry.
            if (!id || !parseNumber(std::string_view(id), number))
                number = 0;
            m_xfFormats.push_back(number);
        }
    }
    void endElement(XmlName name) override
    {
        if (isSpreadsheet(name, "cellXfs"))
            m_inCellXfs = false;
    }
    void characters(const char *, int) override {}

    StyleFormats formats(bool date1904) const
    {
        // It joins the custom formats, the per-xf format ids and the workbook's date system into
        // the table cells are valued by.
        return StyleFormats(m_formats, m_xfFormats, date1904);
    }

private:
    std::map<int, QString> m_formats;
    std::vector<int> m_xfFormats;
    bool m_inCellXfs = false;
};

class SharedStringsHandler : public XmlHandler
{
public:
    explicit SharedStringsHandler(SharedStrings &strings)
        : m_strings(strings)
    {}

    void startElement(XmlName name, const XmlAttributes &attributes) override
    {
        if (isSpreadsheet(name, "sst")) {
            // The count is a hint only: never reserve more than a part could hold.
            const char *count = attributes.value("uniqueCount");
            std::int64_t hint = 0;
            if (count && parseNumber(std::string_view(count), hint) && hint > 0)
                m_strings.reserve(size_t(std::min<std::int64_t>(hint, 1 << 20)));
        } else if (isSpreadsheet(name, "si")) {
            // Each si starts empty. Every t inside it, such as each run of rich text, is appended
            // to the same buffer.
            m_text.clear();
            m_phonetic = 0;
        } else if (isSpreadsheet(name, "rPh")) {
            // It is a depth counter, so a t inside an rPh, even a nested one, is never collected.
            ++m_phonetic; // reading aids shown above the text are not the text
        } else if (isSpreadsheet(name, "t") && m_phonetic == 0) {
            m_collecting = true;
        }
    }
    void endElement(XmlName name) override
    {
        // Every closing si appends exactly one entry, even an empty one, so that index n in a cell
        // is the n-th si of the part.
        if (isSpreadsheet(name, "t"))
            m_collecting = false;
        else if (isSpreadsheet(name, "rPh"))
            --m_phonetic;
        else if (isSpreadsheet(name, "si") && m_text.find("_x") == std::string::npos)
            m_strings.appendUtf8(m_text); // nothing to decode
        else if (isSpreadsheet(name, "si"))
            m_strings.append(textOf(m_text));
    }
    void characters(const char *text, int length) override
    {
        if (m_collecting)
            m_text.append(text, size_t(length));
    }

private:
    SharedStrings &m_strings;
    std::string m_text;
    int m_phonetic = 0;
    bool m_collecting = false;
};

// The runs of cells of one worksheet part: one per <row> element, split where
// a cell's own reference names another row.
class SheetHandler : public XmlHandler
{
public:
    // The package is borrowed. Its shared strings and styles must already be read, because cells
    // are valued as soon as they close.
    explicit SheetHandler(const Package &package)
        : m_package(package)
    {}

    // It must be set before the first parse: pause() and fail() go through this pointer.
    void setPump(XmlPump *pump) { m_pump = pump; }
    const std::optional<ColumnSpan> &dimension() const { return m_dimension; }

    // The runs read since the last call of clearRuns().
    size_t runCount() const { return m_runCount; }
    // The index must be below runCount(). The cells may be swapped out by the caller, and
    // clearRuns() empties them afterwards either way.
    RowCells &run(size_t index) { return m_runs[index]; }
    void clearRuns()
    {
        // Only the used slots are cleared, and the vectors keep their capacity for the next row.
        for (size_t i = 0; i < m_runCount; ++i)
            m_runs[i].cells.clear();
        m_runCount = 0;
    }

    // The cell elements, by far the most, are told apart by one character.
    void startElement(XmlName name, const XmlAttributes &attributes) override
    {
        if (!isSpreadsheet(name))
            return;
        const std::string_view local = name.local();
        if (local.size() == 1) {
            if (local[0] == 'c') {
                startCell(attributes);
            } else if (local[0] == 'v') {
                // A v counts only inside an accepted cell of a non-inline type. m_hasValue is set
                // even for an empty v, which keeps a formula with an empty result from being read
                // as unsaved.
                m_collecting = m_inCell && m_type != Type::Inline;
                m_hasValue = true;
            } else if (local[0] == 't') {
                // A t is collected only for an inline string, and not inside a phonetic run.
                m_collecting = m_inCell && m_type == Type::Inline && m_phonetic == 0;
            } else if (local[0] == 'f') {
                m_hasFormula = true;
            }
        } else if (local == "row") {
            startRow(attributes);
        } else if (local == "rPh") {
            ++m_phonetic;
        } else if (local == "dimension") {
            readDimension(attributes.value("ref"));
        } else if (local == "sheetPr") {
            // Excel marks a sheet whose filter hides rows; rows hidden by hand
            // are no filter's.
            const char *filtered = attributes.value("filterMode");
            m_filtered = filtered && (std::string_view(filtered) == "1" ||
                                      std::string_view(filtered) == "true");
        }
    }

    void endElement(XmlName name) override
    {
        if (!isSpreadsheet(name))
            return;
        const std::string_view local = name.local();
        if (local.size() == 1) {
            if (local[0] == 'c')
                endCell();
            else if (local[0] == 'v' || local[0] == 't')
                m_collecting = false;
        } else if (local == "row") {
            // The pump pauses after each row that produced at least one run, so run() returns with
            // that row buffered. Rows with no valued cells do not pause the parse.
            m_inRow = false;
            if (m_runCount > 0)
                m_pump->pause();
        } else if (local == "rPh") {
            --m_phonetic;
        }
    }

    void characters(const char *text, int length) override
    {
        if (!m_collecting)
            return;
        // The check runs before appending. Once a cell would pass maxCellTextBytes, collection
        // stops and the whole parse fails.
        if (std::int64_t(m_text.size()) + length > limits::maxCellTextBytes) {
            m_collecting = false;
            m_pump->fail(QStringLiteral("a cell holds more text than any workbook can"),
                         ErrorCode::Unsafe);
            return;
        }
        m_text.append(text, size_t(length));
    }

private:
    enum class Type { Number, Shared, Inline, String, Boolean, Error, IsoDate };

    // A cell's t attribute, told apart by its first character first.
    static Type typeOf(const char *value)
    {
        const std::string_view type(value);
        // Only the first character is compared in most cases. "s" gives Shared, "str" gives
        // String, "inlineStr" gives Inline, and "b", "e" and "d" must be alone; anything else,
        // such as "n" or "sx", is a number.
        switch (type.empty() ? '\0' : type[0]) {
        case 's':
            return type.size() == 1 ? Type::Shared : type == "str" ? Type::String : Type::Number;
        case 'i':
            return type == "inlineStr" ? Type::Inline : Type::Number;
        case 'b':
            return type.size() == 1 ? Type::Boolean : Type::Number;
        case 'e':
            return type.size() == 1 ? Type::Error : Type::Number;
        case 'd':
            return type.size() == 1 ? Type::IsoDate : Type::Number;
        default:
            return Type::Number;
        }
    }

    void startRow(const XmlAttributes &attributes)
    {
        const char *hidden = attributes.value("hidden");
        // A hidden row counts only on a sheet marked filterMode, so rows hidden without a filter
        // are passed on as visible.
        m_rowHidden = m_filtered && hidden &&
                      (std::string_view(hidden) == "1" || std::string_view(hidden) == "true");
        // A row without a number follows the one before.
        const char *reference = attributes.value("r");
        int number = 0;
        const char *digit = reference;
        // The loop stops once the number passes maxRows, before it can overflow. Such a number
        // then fails the check below.
        for (; digit && *digit >= '0' && *digit <= '9' && number <= limits::maxRows; ++digit)
            number = number * 10 + (*digit - '0');
        // For example, r="5" sets row 5, and a following row without r (or with r="abc") becomes
        // row 6.
        if (digit && digit != reference && *digit == '\0' && number > 0 &&
            number <= limits::maxRows)
            m_row = number;
        else
            ++m_row;
        // The column counter restarts, so a first cell without a reference lands in column 0.
        m_lastColumn = -1;
        m_inRow = true;
    }

    void startCell(const XmlAttributes &attributes)
    {
        // A c element outside any row produces no cell.
        m_inCell = m_inRow;
        m_text.clear();
        m_type = Type::Number;
        m_style = 0;
        m_hasFormula = false;
        m_hasValue = false;
        CellReference reference;
        // The raw list holds name and value pairs and ends at a null name. Walking it directly
        // avoids a lookup for each of the three attributes.
        for (const char *const *attribute = attributes.raw(); *attribute; attribute += 2) {
            // Unprefixed one-letter names only: "x:r" is another attribute.
            const char *key = attribute[0];
            if (key[0] == '\0' || key[1] != '\0')
                continue;
            const char *value = attribute[1];
            if (key[0] == 'r') {
                reference = parseReference(value);
            } else if (key[0] == 's') {
                // A style that cannot be read falls back to 0, the first cellXfs entry.
                if (!parseNumber(std::string_view(value), m_style))
                    m_style = 0;
            } else if (key[0] == 't') {
                m_type = typeOf(value);
            }
        }
        // A cell's own reference is the truth about its place; without one it
        // follows the cell before, in the row its element stands in.
        m_column = reference.column >= 0 ? reference.column : m_lastColumn + 1;
        m_cellRow = reference.row > 0 ? reference.row : m_row;
        // It is updated even for a cell dropped below, so the next unreferenced cell still follows
        // it.
        m_lastColumn = m_column;
        if (m_column >= limits::maxColumns)
            m_inCell = false; // beyond any sheet: not a cell of the table
    }

    void endCell()
    {
        if (!m_inCell)
            return;
        m_inCell = false;
        m_collecting = false;
        QVariant value;
        if (m_type == Type::Shared) {
            value = sharedString();
            // A failed lookup has already stopped the parse through the pump; nothing more is
            // recorded for this cell.
            if (m_failed)
                return;
        } else {
            value = cellValue();
        }
        // Null values, such as empty text or an empty shared string, add nothing, so runs hold
        // valued cells only.
        if (value.isNull())
            return;
        // A new run starts whenever a cell's row differs from the previous cell's row. Only
        // neighbours are compared, so a row left and then returned to gives two runs for that row.
        if (m_runCount == 0 || m_runs[m_runCount - 1].row != m_cellRow) {
            if (m_runCount == m_runs.size())
                m_runs.emplace_back();
            RowCells &run = m_runs[m_runCount++];
            run.row = m_cellRow;
            run.facts = {};
            // The row's hidden flag carries over only to cells in the row element's own row. In a
            // hidden row 4, a cell "C9" starts a run for row 9 that is not marked.
            run.facts.hiddenByFilter = m_rowHidden && m_cellRow == m_row;
        }
        m_runs[m_runCount - 1].cells.push_back({m_column, std::move(value)});
    }

    // A shared string's text. An index past the table fails the sheet: read
    // as empty, the cell would empty a contact's field.
    QVariant sharedString()
    {
        if (m_text.empty())
            return {};
        // Most cells hold a string's index as bare digits: read them
        // directly, and anything else the slow way.
        std::int64_t index = 0;
        // Nine digits at most cannot overflow int64, so those are summed directly. The loop stops
        // at the first non-digit, and that case is re-read by parseNumber.
        bool digits = m_text.size() <= 9;
        for (size_t i = 0; digits && i < m_text.size(); ++i) {
            digits = m_text[i] >= '0' && m_text[i] <= '9';
            index = index * 10 + (m_text[i] - '0');
        }
        // An index that cannot be read at all, such as "abc", leaves the cell empty rather than
        // failing the sheet.
        if (!digits && !parseNumber(std::string_view(m_text), index))
            return {};
        // The table is complete before any sheet is read, so an index at or past its size can
        // never be filled in later.
        if (index < 0 || index >= std::int64_t(m_package.sharedStrings.size())) {
            m_failed = true;
            m_pump->fail(fault::missingSharedString(m_column, m_cellRow, index,
                                                    qint64(m_package.sharedStrings.size())));
            return {};
        }
        const QString text = m_package.sharedStrings.at(size_t(index));
        return text.isEmpty() ? QVariant() : QVariant(text);
    }

    QVariant cellValue() const
    {
        if (m_text.empty()) {
            // A formula kept without the result a calculation would give.
            if (m_hasFormula && !m_hasValue)
                return QVariant::fromValue(NoSavedResult{});
            return {};
        }
        switch (m_type) {
        case Type::Shared:
            // Shared strings are resolved in sharedString(), which endCell() calls instead of
            // this.
            return {};
        case Type::Inline:
        case Type::String:
            return textOf(m_text);
        case Type::Boolean:
            // Only "1" and "true" are true; any other non-empty text is false.
            return m_text == "1" || m_text == "true";
        case Type::Error:
            return QVariant::fromValue(CellError{textOf(m_text)});
        case Type::IsoDate:
            // The ISO text is converted first; how it is shown is left to the cell's style.
            return m_package.styles.isoValue(m_style, isoToVariant(textOf(m_text)));
        case Type::Number: {
            double number = 0;
            // Text in a number cell that does not parse is kept as text rather than lost.
            if (!parseNumber(std::string_view(m_text), number))
                return textOf(m_text);
            return m_package.styles.numberValue(m_style, number);
        }
        }
        return {};
    }

    void readDimension(const char *reference)
    {
        if (!reference)
            return;
        const char *colon = std::strchr(reference, ':');
        if (!colon)
            return; // a single cell says nothing about the used columns
        // parseReference reads each side's column and ignores its row. For example, "A1:D20" gives
        // the span 0..3.
        const int first = parseReference(reference).column;
        const int last = parseReference(colon + 1).column;
        // A range out to the last column says only that whole rows carry a
        // format; the cells themselves then tell the width.
        if (first >= 0 && last >= first && last < limits::maxColumns - 1)
            m_dimension = ColumnSpan{first, last};
    }

    const Package &m_package;
    XmlPump *m_pump = nullptr;
    // Only the first m_runCount slots are in use; the rest keep their capacity.
    std::vector<RowCells> m_runs; // m_runCount in use; the rest keep their capacity
    size_t m_runCount = 0;
    std::optional<ColumnSpan> m_dimension;
    std::string m_text;
    Type m_type = Type::Number;
    int m_style = 0;
    int m_column = 0;
    int m_cellRow = 0;
    // It is 0 before the first row, so a first row without r becomes row 1.
    int m_row = 0; // of the current <row> element, from 1
    int m_lastColumn = -1;
    int m_phonetic = 0;
    bool m_inRow = false;
    bool m_inCell = false;
    bool m_collecting = false;
    bool m_hasFormula = false; // the cell holds an <f> element
    bool m_hasValue = false;   // the cell holds a <v> element
    bool m_filtered = false;   // a filter hides rows of the sheet
    bool m_rowHidden = false;  // ... and this row
    // It is set when a shared string lookup failed, so that endCell() records nothing for that
    // cell.
    bool m_failed = false;
};

class XlsxSheet : public SheetCells
{
public:
    // The members are set up in declaration order: the handler needs `*m_package` and the pump's
    // callback needs `m_reader`. In reverse, the pump is destroyed before the reader, and the
    // reader closes its entry before the package can release the archive.
    XlsxSheet(std::shared_ptr<Package> package, std::unique_ptr<PartReader> reader,
              const QString &partName)
        : m_package(std::move(package))
        , m_reader(std::move(reader))
        , m_partName(partName)
        , m_handler(*m_package)
        , m_pump(
              m_handler, [this](char *buffer, int size) { return m_reader->read(buffer, size); },
              partName)
    {
        // The handler must know its pump before the first run(), since it pauses and fails through
        // it.
        m_handler.setPump(&m_pump);
    }

    // Opens a worksheet part for reading.
    static Result<std::unique_ptr<SheetCells>> open(std::shared_ptr<Package> package,
                                                    const QString &part)
    {
        const auto entry = package->find(part);
        if (!entry)
            return describeDetail(Error{QStringLiteral("the part %1 is missing").arg(part)},
                                  package->path);
        // Sheets get their own, separate byte limit. Errors here and below carry the package path
        // through describeDetail.
        auto reader = PartReader::open(*package, *entry, part, limits::sheetPartBytes);
        if (!reader)
            return describeDetail(reader.error(), package->path);
        return std::unique_ptr<SheetCells>(
            new XlsxSheet(std::move(package), std::move(reader.value()), part));
    }

    Result<bool> nextRun(RowCells &run) override
    {
        // The loop runs until a buffered run is ready. A pump run may end without producing any
        // run, and then another is started unless the part has ended or failed.
        while (m_nextRun >= m_handler.runCount()) {
            if (m_done)
                return false;
            m_handler.clearRuns();
            m_nextRun = 0;
            Result<bool> more = m_pump.run();
            if (!more) {
                // After an error the sheet is marked done, so later calls return false instead of
                // parsing further.
                m_done = true;
                return describeDetail(more.error(), m_package->path);
            }
            if (!more.value())
                m_done = true;
        }
        RowCells &next = m_handler.run(m_nextRun++);
        run.row = next.row;
        // The cells are swapped, not copied. The caller's old vector goes back into the slot,
        // where clearRuns() empties it and its capacity is reused.
        run.cells.swap(next.cells);
        run.facts = next.facts;
        return true;
    }

    // It gives what the parse has seen so far. The dimension is filled in only as the part is read
    // through nextRun().
    std::optional<ColumnSpan> declaredColumns() const override { return m_handler.dimension(); }
    Result<std::unique_ptr<SheetCells>> reopen() const override
    {
        // This gives a fresh reader from the start of the same part, sharing the package already
        // read.
        return open(m_package, m_partName);
    }
    const QString &path() const override { return m_package->path; }

private:
    std::shared_ptr<Package> m_package;
    std::unique_ptr<PartReader> m_reader;
    QString m_partName;
    SheetHandler m_handler;
    XmlPump m_pump;
    size_t m_nextRun = 0;
    bool m_done = false;
};

class XlsxWorkbook : public WorkbookFile
{
public:
    explicit XlsxWorkbook(std::shared_ptr<Package> package)
        : m_package(std::move(package))
    {}

    const QStringList &sheetNames() const override { return m_package->sheetNames; }
    SheetVisibility sheetVisibility(int index) const override
    {
        // An index out of range reads as Visible.
        return m_package->sheetVisibility.value(index, SheetVisibility::Visible);
    }

    Result<std::unique_ptr<SheetCells>> openSheet(int index) override
    {
        if (index < 0 || index >= m_package->sheetParts.size())
            return Error{QStringLiteral("The workbook has no sheet number %1.").arg(index + 1)};
        return XlsxSheet::open(m_package, m_package->sheetParts.at(index));
    }

private:
    std::shared_ptr<Package> m_package;
};

QString relationshipsPartOf(const QString &partName)
{
    const QString directory = directoryOf(partName);
    const QString file = partName.mid(directory.isEmpty() ? 0 : directory.size() + 1);
    // "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels", and a root part "workbook.xml" gives
    // "_rels/workbook.xml.rels".
    return (directory.isEmpty() ? QString() : directory + QLatin1Char('/')) +
           QStringLiteral("_rels/") + file + QStringLiteral(".rels");
}

// Reads the package's directory and its small parts: the workbook, its
// relationships, styles and shared strings. Errors are details.
Result<void> readPackage(Package &package)
{
    // A negative count or one above maxZipEntries rejects the package before any names are read.
    const zip_int64_t count = zip_get_num_entries(package.archive, 0);
    if (count < 0 || count > limits::maxZipEntries)
        return Error{QStringLiteral("the package lists %1 parts").arg(count), ErrorCode::Unsafe};
    for (zip_int64_t i = 0; i < count; ++i) {
        // ZIP_FL_ENC_GUESS lets libzip decide how each name is encoded, and an entry with no name
        // is skipped. Names come out as UTF-8, which fromUtf8 then reads.
        const char *raw = zip_get_name(package.archive, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        if (!raw)
            continue;
        QString name = QString::fromUtf8(raw);
        name.replace(QLatin1Char('\\'), QLatin1Char('/'));
        // A single name that is absolute or holds a ".." segment rejects the whole package, not
        // just that entry.
        if (name.startsWith(QLatin1Char('/')) ||
            name.split(QLatin1Char('/')).contains(QLatin1String("..")))
            return Error{QStringLiteral("the package names a part outside itself (%1)").arg(name),
                         ErrorCode::Unsafe};
        package.entries.insert(name.toLower(), zip_uint64_t(i));
    }

    RelationshipsHandler root{QString()};
    // The root relationships are optional; without them, or without an officeDocument entry, the
    // usual workbook location is tried.
    Result<bool> found = parsePart(package, QStringLiteral("_rels/.rels"), root, false);
    if (!found)
        return found.error();
    QString workbookPart = root.targetOfType(u"/officeDocument");
    if (workbookPart.isEmpty())
        workbookPart = QStringLiteral("xl/workbook.xml");
    if (!package.find(workbookPart))
        return Error{QStringLiteral("the package holds no workbook part"), ErrorCode::NotWorkbook};

    WorkbookHandler workbook;
    found = parsePart(package, workbookPart, workbook, true);
    if (!found)
        return found.error();

    const QString base = directoryOf(workbookPart);
    RelationshipsHandler relationships{base};
    // Whether this part exists decides how sheets are found below: by relationship, or by
    // position.
    found = parsePart(package, relationshipsPartOf(workbookPart), relationships, false);
    if (!found)
        return found.error();
    const bool haveRelationships = found.value();

    for (size_t i = 0; i < workbook.sheets.size(); ++i) {
        const auto &sheet = workbook.sheets[i];
        QString part;
        if (haveRelationships) {
            const auto it = relationships.relationships.constFind(sheet.relationshipId);
            // Chart, dialog and macro sheets are not tables.
            if (it == relationships.relationships.constEnd() ||
                !it->type.endsWith(QLatin1String("/worksheet")))
                continue;
            part = it->target;
        } else {
            // Without relationships, the n-th named sheet is looked for as "sheet<n>.xml",
            // counting from 1, and left out when no such part exists.
            part = base + QStringLiteral("/worksheets/sheet%1.xml").arg(i + 1);
            if (!package.find(part))
                continue;
        }
        package.sheetNames.append(sheet.name);
        package.sheetParts.append(part);
        package.sheetVisibility.append(sheet.visibility);
    }

    // Styles and shared strings may both be missing; the defaults are then an empty format table
    // and an empty string table.
    QString stylesPart = relationships.targetOfType(u"/styles");
    if (stylesPart.isEmpty())
        stylesPart = base + QStringLiteral("/styles.xml");
    StylesHandler styles;
    found = parsePart(package, stylesPart, styles, false);
    if (!found)
        return found.error();
    package.styles = styles.formats(workbook.date1904);

    QString stringsPart = relationships.targetOfType(u"/sharedStrings");
    if (stringsPart.isEmpty())
        stringsPart = base + QStringLiteral("/sharedStrings.xml");
    // The strings are written straight into the package, which every sheet reads from.
    SharedStringsHandler strings(package.sharedStrings);
    found = parsePart(package, stringsPart, strings, false);
    if (!found)
        return found.error();
    return {};
}

Result<std::unique_ptr<WorkbookFile>> openPackage(std::shared_ptr<Package> package,
                                                  zip_source_t *source)
{
    zip_error_t error;
    zip_error_init(&error);
    package->archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!package->archive) {
        // The code and message are taken before the error is released; the source is freed here
        // because the open failed.
        const int code = zip_error_code_zip(&error);
        const QString reason = QString::fromLocal8Bit(zip_error_strerror(&error));
        zip_error_fini(&error);
        zip_source_free(source);
        switch (code) {
        case ZIP_ER_NOZIP:
            // Callers have seen the zip signature: its directory is what is missing.
            return Error{fault::damaged(package->path,
                                        QStringLiteral("the zip directory is missing; the file "
                                                       "may be cut short")),
                         ErrorCode::Damaged};
        case ZIP_ER_OPEN:
        case ZIP_ER_READ:
            return Error{fault::unreadable(package->path, reason), ErrorCode::Unreadable};
        case ZIP_ER_MULTIDISK:
            return Error{
                fault::unsafe(package->path, QStringLiteral("the zip archive spans several disks")),
                ErrorCode::Unsafe};
        default:
            return Error{fault::damaged(package->path, reason), ErrorCode::Damaged};
        }
    }
    zip_error_fini(&error);
    // Any error from reading the parts is given the package path before it is returned.
    Result<void> read = readPackage(*package);
    if (!read)
        return describeDetail(read.error(), package->path);
    return std::unique_ptr<WorkbookFile>(new XlsxWorkbook(std::move(package)));
}

} // namespace

Result<std::unique_ptr<WorkbookFile>> openXlsxFile(const QString &path)
{
    // The package is shared from the start, so the workbook and each open sheet keep it alive.
    auto package = std::make_shared<Package>();
    package->path = path;
    zip_error_t error;
    zip_error_init(&error);
    // libzip takes file names in UTF-8 everywhere; on Windows it makes them
    // UTF-16 itself (the file system's encoding, on Linux, is UTF-8 in Qt 6).
    zip_source_t *source = zip_source_file_create(path.toUtf8().constData(), 0, -1, &error);
    if (!source) {
        const QString reason = QString::fromLocal8Bit(zip_error_strerror(&error));
        zip_error_fini(&error);
        return Error{fault::unreadable(path, reason), ErrorCode::Unreadable};
    }
    zip_error_fini(&error);
    // Both entry points hand over the source and then share the same open and read steps.
    return openPackage(std::move(package), source);
}

Result<std::unique_ptr<WorkbookFile>> openXlsxBuffer(const QByteArray &data, const QString &label)
{
    auto package = std::make_shared<Package>();
    package->path = label;
    package->memory = data;
    zip_error_t error;
    zip_error_init(&error);
    // The free flag is 0, so libzip never frees the buffer; the package owns it.
    zip_source_t *source = zip_source_buffer_create(
        package->memory.constData(), zip_uint64_t(package->memory.size()), 0, &error);
    zip_error_fini(&error);
    // The only failure reported here is a lack of memory for the source.
    if (!source)
        return Error{fault::unreadable(label, QStringLiteral("out of memory")),
                     ErrorCode::Unreadable};
    return openPackage(std::move(package), source);
}

} // namespace excel
