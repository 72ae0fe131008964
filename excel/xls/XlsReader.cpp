// The Excel 97-2003 (.xls, BIFF8; also BIFF5/7 from Excel 5 and 95) reader:
// the workbook stream of the compound document, whose records are read one
// after another with every length checked against what is left.

#include "excel/CellError.h"
#include "excel/Faults.h"
#include "excel/Limits.h"
#include "excel/NumberFormats.h"
#include "excel/SheetCells.h"
#include "excel/WorkbookFile.h"
#include "excel/xls/BiffRecords.h"
#include "excel/xls/BiffStream.h"
#include "excel/xls/CompoundDocument.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace excel {

namespace {

using namespace biff;

// Maps a BIFF error byte, as found in BOOLERR records and formula results, to the text shown for
// the cell. Any code not listed reads as "#ERROR!", so an unknown byte still gives an error cell
// instead of a number.
const char *errorText(quint8 code)
{
    switch (code) {
    case 0x00:
        return "#NULL!";
    case 0x07:
        return "#DIV/0!";
    case 0x0F:
        return "#VALUE!";
    case 0x17:
        return "#REF!";
    case 0x1D:
        return "#NAME?";
    case 0x24:
        return "#NUM!";
    case 0x2A:
        return "#N/A";
    case 0x2B:
        return "#GETTING_DATA";
    default:
        return "#ERROR!";
    }
}

// Decodes a packed RK number. It is either a signed 30-bit integer or the top 30 bits of a double.
// In both cases it may also be scaled down by 100: for example, the integer 1234 stored with both
// flags set reads as 12.34.
double rkValue(quint32 rk)
{
    double value;
    constexpr quint32 flagBits = rkFlag::dividedBy100 | rkFlag::integer;
    if (rk & rkFlag::integer) {
        // The cast to qint32 makes the shift arithmetic, so a negative integer keeps its sign
        // after the flag bits are dropped.
        value = double(qint32(rk) >> 2);
    } else {
        // The top 30 bits of a double whose lower bits are zero.
        const quint64 bits = quint64(rk & ~flagBits) << 32;
        std::memcpy(&value, &bits, sizeof value);
    }
    // The divide-by-100 flag applies to both the integer and the double form.
    return (rk & rkFlag::dividedBy100) ? value / 100 : value;
}

// What the workbook's globals give and the sheets share.
struct Book
{
    // Used only in error messages. For a buffer it holds the caller's label, not a file path.
    QString path;
    // Never read itself: the globals and every sheet read copies of it.
    CompoundStream stream;
    // Holds whether the workbook is BIFF8 and, for BIFF5, an optional code page decoder. It is set
    // while the globals are read and used by every later text read.
    TextDecoding text;
    // True only when the DATEMODE record holds 1; any other value, or no record at all, keeps the
    // 1900 date system.
    bool date1904 = false;
    // Indexed by the string number in LABELSST records. Any index past its end yields no cell.
    std::vector<QString> sharedStrings;
    // One entry per XF record, in file order, so a cell's style number indexes it directly.
    std::vector<DateKind> styleKinds;
    QStringList sheetNames;
    // Kept in step with sheetNames: entry i is the offset in the workbook stream of the BOF record
    // of sheet i.
    std::vector<quint32> sheetOffsets;
};

// Reads the SST header and then each string across the SST and CONTINUE segments. It keeps only
// the text and skips the formatting runs and phonetic data that follow it.
Result<void> readSharedStrings(Book &book, const std::vector<QByteArray> &segments)
{
    quint64 total = 0;
    for (const QByteArray &segment : segments)
        total += quint64(segment.size());
    ContinuedBytes bytes(segments);
    bytes.u32(); // total number of string references
    const quint32 unique = bytes.u32();
    // Every string takes at least three bytes: a count claiming more strings
    // than the records could hold is a lie, not an allocation to make.
    if (!bytes.ok() || quint64(unique) > total / minSharedStringBytes)
        return Error{QStringLiteral("the shared string table claims %1 strings in %2 bytes")
                         .arg(unique)
                         .arg(total),
                     ErrorCode::Unsafe};
    // This reserve is bounded by the check above, so a made-up count cannot cause a huge
    // allocation.
    book.sharedStrings.reserve(unique);
    // Stops at the declared count or when the data runs out, whichever comes first. A table with
    // fewer strings than declared is not an error; later indexes past its end just give no cell.
    for (quint32 i = 0; i < unique && !bytes.atEnd(); ++i) {
        const quint16 count = bytes.u16();
        const quint8 flags = bytes.u8();
        const quint16 runs = (flags & stringFlag::rich) ? bytes.u16() : 0;
        const quint32 phonetic = (flags & stringFlag::phonetic) ? bytes.u32() : 0;
        QString text = bytes.characters(count, flags & stringFlag::wide);
        bytes.skip(quint64(runs) * richRunBytes + phonetic);
        if (!bytes.ok())
            break; // a table cut short keeps the strings it holds
        book.sharedStrings.push_back(std::move(text));
    }
    return {};
}

// Reads the workbook globals: sheets, strings, formats and the date system.
Result<void> readGlobals(Book &book)
{
    // Reads the globals from the start of the workbook stream up to the first EOF record. The
    // sheets are read later from their own offsets.
    RecordReader reader(book.stream);
    Record r;
    Result<bool> more = reader.next(r);
    if (!more)
        return more.error();
    if (!more.value())
        return Error{QStringLiteral("the workbook stream is empty")};
    // BOF records of BIFF2 to BIFF4 are reported as an old format, not as damage, so the message
    // can say why the file is refused.
    if (r.type == record::bofBiff2 || r.type == record::bofBiff3 || r.type == record::bofBiff4)
        return Error{QString(), ErrorCode::OldFormat};
    // The BOF must be long enough to hold the version word read next.
    if (r.type != record::bof || r.length < minBofBytes)
        return Error{QStringLiteral("the workbook stream does not start with a workbook")};
    {
        Bytes bytes(r.data, r.length);
        const quint16 version = bytes.u16();
        // The version decides how every later text is read. Anything other than BIFF5 or BIFF8 is
        // refused as an old format.
        if (version == version::biff5)
            book.text.biff8 = false;
        else if (version != version::biff8)
            return Error{QString(), ErrorCode::OldFormat};
    }
    // Custom number format codes by id, looked up after the loop to classify each XF. A repeated
    // id keeps the last code read.
    std::map<int, QString> formats;
    std::vector<int> xfFormats;
    for (;;) {
        more = reader.next(r);
        if (!more)
            return more.error();
        if (!more.value() || r.type == record::endOfFile)
            break;
        Bytes bytes(r.data, r.length);
        switch (r.type) {
        // An encrypted workbook stops the read at once; none of its records are usable.
        case record::filePass:
            return Error{QString(), ErrorCode::Encrypted};
        case record::codePage: {
            const quint16 page = bytes.u16();
            // A decoder is installed only for BIFF5 files with a code page other than UTF-16 or
            // the two Windows-1252 values. BIFF8 texts carry their own encoding.
            if (page != codePage::utf16 && page != codePage::windows1252 &&
                page != codePage::windows1252Alias && !book.text.biff8)
                book.text.codePage.emplace(
                    QStringLiteral("windows-%1").arg(page).toLatin1().constData(),
                    QStringDecoder::Flag::Stateless);
            break;
        }
        case record::dateMode:
            // Only the value 1 switches to the 1904 date system.
            book.date1904 = bytes.u16() == 1;
            break;
        case record::format: {
            const int id = bytes.u16();
            QString code = book.text.readString(bytes, !book.text.biff8);
            // A FORMAT record cut short is dropped, so its id falls back to the built-in format
            // kind.
            if (bytes.ok())
                formats[id] = std::move(code);
            break;
        }
        case record::xf:
            // Skips the first two bytes of the XF record to reach its format id. The position in
            // xfFormats becomes the style number.
            bytes.skip(2);
            xfFormats.push_back(bytes.u16());
            break;
        case record::boundSheet: {
            const quint32 offset = bytes.u32();
            // Hidden and very hidden sheets are listed like visible ones.
            bytes.u8(); // visibility: hidden sheets are still sheets
            const quint8 type = bytes.u8();
            QString name = book.text.readString(bytes, true);
            if (!bytes.ok())
                return Error{QStringLiteral("a sheet's entry in the workbook is cut short")};
            // Only worksheets are kept, and the name and offset are appended together so both
            // lists stay aligned. Other sheet types are left out of the workbook's sheet list.
            if (type == sheetTypeWorksheet) {
                book.sheetNames.append(name);
                book.sheetOffsets.push_back(offset);
            }
            break;
        }
        case record::sst: {
            std::vector<QByteArray> segments;
            // The SST record's own data is the first segment; the CONTINUE records that follow are
            // added after it.
            segments.emplace_back(reinterpret_cast<const char *>(r.data), r.length);
            for (;;) {
                more = reader.next(r);
                if (!more)
                    return more.error();
                if (!more.value())
                    break;
                if (r.type != record::continuation) {
                    // Puts back the first record that is not a CONTINUE, so the main loop still
                    // handles it.
                    reader.unread();
                    break;
                }
                segments.emplace_back(reinterpret_cast<const char *>(r.data), r.length);
            }
            Result<void> strings = readSharedStrings(book, segments);
            if (!strings)
                return strings.error();
            break;
        }
        default:
            break;
        }
    }
    // Classifies each XF by its format id: a custom code from a FORMAT record wins over a built-in
    // id with the same number.
    book.styleKinds.reserve(xfFormats.size());
    for (int id : xfFormats) {
        const auto custom = formats.find(id);
        book.styleKinds.push_back(custom != formats.end() ? formatCodeKind(custom->second)
                                                          : builtinFormatKind(id));
    }
    return {};
}

class XlsSheet : public SheetCells
{
public:
    XlsSheet(std::shared_ptr<Book> book, CompoundStream stream, quint64 offset)
        : m_book(std::move(book))
        , m_reader(std::move(stream))
        , m_offset(offset)
    {}

    // Opens the sheet whose records start at the offset in the workbook stream.
    static Result<std::unique_ptr<SheetCells>> open(std::shared_ptr<Book> book, quint64 offset)
    {
        // An offset at or past the end of the stream cannot hold the sheet's BOF.
        if (offset >= book->stream.size())
            return Error{fault::damaged(book->path,
                                        QStringLiteral("a sheet lies outside the workbook stream")),
                         ErrorCode::Damaged};
        // Each sheet reads its own copy of the workbook stream, so sheets and reopened sheets
        // never move each other's position.
        CompoundStream stream = book->stream;
        stream.seek(offset);
        // The path is copied before book is moved into the sheet, because the error message below
        // still needs it.
        const QString path = book->path;
        auto sheet = std::make_unique<XlsSheet>(std::move(book), std::move(stream), offset);
        // The sheet must start with a BOF, which start consumes; this is why m_depth starts at 1.
        Result<void> started = sheet->start();
        if (!started)
            return describeDetail(started.error(), path);
        return std::unique_ptr<SheetCells>(std::move(sheet));
    }

    // Reads the sheet's opening record.
    Result<void> start()
    {
        Record r;
        Result<bool> more = m_reader.next(r);
        if (!more)
            return more.error();
        if (!more.value() || r.type != record::bof)
            return Error{QStringLiteral("a sheet does not start where the workbook says")};
        return {};
    }

    // Returns the cells of one row per call, in file order. Cells are collected record by record
    // until a record for a different row appears. That record's cells are kept in m_pending and
    // begin the next call. For example, records for rows 0, 0 and 1 give one run for row 1 with
    // two cells, then one run for row 2. A row that appears again later, after other rows, comes
    // back as a separate run.
    Result<bool> nextRun(RowCells &run) override
    {
        run.cells.clear();
        if (!m_pending.empty()) {
            run.cells.swap(m_pending);
            run.row = m_pendingRow;
        }
        while (!m_done) {
            Record r;
            Result<bool> more = m_reader.next(r);
            if (!more) {
                m_done = true;
                return describeDetail(more.error(), m_book->path);
            }
            if (!more.value()) {
                m_done = true;
                break;
            }
            // A nested BOF opens a substream such as an embedded chart. Its records are skipped
            // until the matching EOF brings the depth back to 1.
            if (r.type == record::bof) {
                ++m_depth; // an embedded chart's records: not cells of this sheet
                continue;
            }
            if (r.type == record::endOfFile) {
                // The EOF that brings the depth to 0 closes the sheet itself. Records after it
                // belong to other sheets and are not read.
                if (--m_depth <= 0)
                    m_done = true;
                continue;
            }
            if (m_depth != 1)
                continue;
            // readCells writes only into m_scratch, so the cells of one record can be held back as
            // a whole when they start a new row.
            m_scratch.clear();
            int row = 0;
            Result<void> read = readCells(r, row);
            if (!read) {
                m_done = true;
                return describeDetail(read.error(), m_book->path);
            }
            // Records that give no cells, such as DIMENSIONS, unknown records, empty texts or
            // columns past the limit, leave the current run open.
            if (m_scratch.empty())
                continue;
            // BIFF counts rows from 0; the sheet shows them from 1.
            ++row;
            // A different row ends this run. The cells just read wait in m_pending for the next
            // call.
            if (!run.cells.empty() && row != run.row) {
                m_pending.swap(m_scratch);
                m_pendingRow = row;
                return true;
            }
            run.row = row;
            for (Cell &cell : m_scratch)
                run.cells.push_back(std::move(cell));
        }
        // Reports false only once the sheet has no cells left to give.
        return !run.cells.empty();
    }

    // Opens a new reader at the sheet's offset, so the caller can start over from the first row.
    Result<std::unique_ptr<SheetCells>> reopen() const override { return open(m_book, m_offset); }
    const QString &path() const override { return m_book->path; }
    // Set only once a DIMENSIONS record has been read and accepted. Before that, or when the
    // record was refused, it gives no span.
    std::optional<ColumnSpan> declaredColumns() const override { return m_dimension; }

private:
    // Drops cells past the column limit and null values. text() turns an empty string into a null
    // value, so empty texts never become cells.
    void add(int column, QVariant value)
    {
        if (column < limits::maxColumns && !value.isNull())
            m_scratch.push_back({column, std::move(value)});
    }

    QVariant numberValue(int style, double number) const
    {
        // A style number with no XF entry is treated as a plain number, not a date.
        const DateKind kind = size_t(style) < m_book->styleKinds.size()
                                  ? m_book->styleKinds[size_t(style)]
                                  : DateKind::None;
        return kind == DateKind::None ? QVariant(number)
                                      : serialToVariant(number, kind, m_book->date1904);
    }

    static QVariant text(const QString &value)
    {
        return value.isEmpty() ? QVariant() : QVariant(value);
    }

    Result<void> readCells(const Record &r, int &row)
    {
        Bytes bytes(r.data, r.length);
        switch (r.type) {
        case record::dimensions: {
            // The row fields are wider in BIFF8 than in BIFF5, so the skip depends on the version
            // to reach the column fields.
            bytes.skip(m_book->text.biff8 ? dimensionRowsBiff8 : dimensionRowsBiff5);
            const int first = bytes.u16();
            // The end column is one past the last, so first 0 and end 5 give the span 0 to 4.
            const int end = bytes.u16();
            // A range out to the last column says only that whole rows carry a
            // format; the cells themselves then tell the width.
            if (bytes.ok() && end > first && end < columnsBiff8)
                m_dimension = ColumnSpan{first, end - 1};
            return {};
        }
        case record::labelSst: {
            row = bytes.u16();
            const int column = bytes.u16();
            // Skips the style field, since a text needs no date check.
            bytes.u16();
            const quint32 index = bytes.u32();
            // An index beyond the strings that were read gives no cell, not an error.
            if (bytes.ok() && index < m_book->sharedStrings.size())
                add(column, text(m_book->sharedStrings[index]));
            break;
        }
        case record::label:
        case record::richString: {
            row = bytes.u16();
            const int column = bytes.u16();
            bytes.u16();
            QString value = m_book->text.readString(bytes, false);
            if (bytes.ok())
                add(column, text(value));
            break;
        }
        case record::number: {
            row = bytes.u16();
            const int column = bytes.u16();
            const int style = bytes.u16();
            const double value = bytes.f64();
            if (bytes.ok())
                add(column, numberValue(style, value));
            break;
        }
        case record::rk: {
            row = bytes.u16();
            const int column = bytes.u16();
            const int style = bytes.u16();
            const quint32 value = bytes.u32();
            if (bytes.ok())
                add(column, numberValue(style, rkValue(value)));
            break;
        }
        // A MULRK holds several RK values in one row at consecutive columns, starting at the
        // column read first. Entries are read while a whole entry and the record's trailing field
        // are still left.
        case record::mulRk: {
            row = bytes.u16();
            int column = bytes.u16();
            while (bytes.ok() && bytes.left() >= mulRkEntryBytes + mulRkTailBytes) {
                const int style = bytes.u16();
                const quint32 value = bytes.u32();
                // Each entry carries its own style, so a run can mix dates and plain numbers.
                add(column++, numberValue(style, rkValue(value)));
            }
            break;
        }
        case record::boolErr: {
            row = bytes.u16();
            const int column = bytes.u16();
            bytes.u16();
            // The same byte is either a boolean or an error code, depending on the flag byte after
            // it.
            const quint8 value = bytes.u8();
            const quint8 isError = bytes.u8();
            if (bytes.ok())
                add(column,
                    isError ? QVariant::fromValue(CellError{QString::fromLatin1(errorText(value))})
                            : QVariant(value != 0));
            break;
        }
        case record::formula:
        case record::formulaBiff4:
            return readFormula(bytes, row);
        default:
            break;
        }
        return {};
    }

    // Reads a formula's cached result, not the formula itself. If bytes 6 and 7 of the 8-byte
    // result are not the marker, the result is a double. Otherwise byte 0 gives the kind of
    // result, and a text result follows in a later STRING record.
    Result<void> readFormula(Bytes &bytes, int &row)
    {
        row = bytes.u16();
        const int column = bytes.u16();
        const int style = bytes.u16();
        // A record too short for the result gives no cell, without an error.
        if (!bytes.has(formulaResultBytes))
            return {};
        quint8 result[formulaResultBytes];
        std::memcpy(result, bytes.here(), formulaResultBytes);
        if (quint16(result[6] | (result[7] << 8)) != formulaResultNotNumber) {
            Bytes number(result, formulaResultBytes);
            add(column, numberValue(style, number.f64()));
            return {};
        }
        // The kind of result in byte 0, a boolean's or an error's value in byte 2.
        switch (result[0]) {
        case formulaResult::boolean:
            add(column, result[2] != 0);
            return {};
        case formulaResult::error:
            add(column, QVariant::fromValue(CellError{QString::fromLatin1(errorText(result[2]))}));
            return {};
        case formulaResult::string:
            break; // the text follows in a STRING record
        default:
            // Any other kind of result, including an empty text, gives no cell.
            return {}; // an empty text
        }
        Record next;
        // SHRFMLA, ARRAY and TABLE records may come between a formula and its STRING record, so
        // they are passed over.
        for (;;) {
            Result<bool> more = m_reader.next(next);
            if (!more)
                return more.error();
            if (!more.value())
                return {};
            if (next.type == record::sharedFormula || next.type == record::array ||
                next.type == record::table)
                continue;
            break;
        }
        // If no STRING record follows, the text result is dropped and the record is put back for
        // nextRun to handle.
        if (next.type != record::string) {
            m_reader.unread();
            return {};
        }
        Bytes text(next.data, next.length);
        QString value = m_book->text.readString(text, false);
        if (text.ok()) {
            add(column, this->text(value));
            return {};
        }
        // In BIFF5 a STRING record that fails to read is dropped, because such texts are not
        // carried on in CONTINUE records.
        if (!m_book->text.biff8)
            return {}; // a BIFF5 text is at most 255 characters: this one is cut short
        // A long text goes on in CONTINUE records.
        std::vector<QByteArray> segments;
        segments.emplace_back(reinterpret_cast<const char *>(next.data), next.length);
        Result<void> read =
            readContinuations(segments, next.length >= 2 ? next.data[0] | (next.data[1] << 8) : 0);
        if (!read)
            return read.error();
        // The header is read again across all segments, which lets characters cross from one
        // record into the next.
        ContinuedBytes continued(segments);
        const quint16 count = continued.u16();
        const quint8 flags = continued.u8();
        // The rich-run and phonetic counts are read only to get past them; runs and phonetic data
        // come after the text and are never read.
        if (flags & stringFlag::rich)
            continued.u16();
        if (flags & stringFlag::phonetic)
            continued.u32();
        value = continued.characters(count, flags & stringFlag::wide);
        if (continued.ok())
            add(column, this->text(value));
        return {};
    }

    // Appends the data of the CONTINUE records that follow to segments, as far
    // as a string of the given number of characters can need them.
    Result<void> readContinuations(std::vector<QByteArray> &segments, int characters)
    {
        // Two bytes a character, a flag byte a record and the string's header.
        constexpr qsizetype headerBytes = 9;
        // The loop stops when the bytes gathered cover the worst case. That is the header, two
        // bytes for each character, and one flag byte for each segment. For example, 5000
        // characters need up to 10009 bytes plus one per segment.
        qsizetype have = segments.front().size();
        while (have < headerBytes + 2 * qsizetype(characters) + qsizetype(segments.size())) {
            Record r;
            Result<bool> more = m_reader.next(r);
            if (!more)
                return more.error();
            if (!more.value())
                return {};
            // A record that is not a CONTINUE ends the string early. It is put back for the
            // sheet's own loop.
            if (r.type != record::continuation) {
                m_reader.unread();
                return {};
            }
            segments.emplace_back(reinterpret_cast<const char *>(r.data), r.length);
            have += r.length;
        }
        return {};
    }

    std::shared_ptr<Book> m_book;
    // Reads this sheet's own copy of the workbook stream, from the sheet's offset.
    RecordReader m_reader;
    std::vector<Cell> m_scratch;
    // Cells of the record that began the next row, held between calls of nextRun.
    std::vector<Cell> m_pending;
    // The column span from DIMENSIONS, when one was read and accepted.
    std::optional<ColumnSpan> m_dimension;
    // Where the sheet starts in the workbook stream, kept so reopen can start over.
    quint64 m_offset;
    int m_pendingRow = -1;
    // Counts open BOF records. Cells are taken only at depth 1, the sheet's own substream.
    int m_depth = 1;
    bool m_done = false;
};

class XlsWorkbook : public WorkbookFile
{
public:
    explicit XlsWorkbook(std::shared_ptr<Book> book)
        : m_book(std::move(book))
    {}

    const QStringList &sheetNames() const override { return m_book->sheetNames; }

    // Sheet indexes start at 0, while the message shows them from 1. Each call opens a separate
    // reader on a fresh copy of the workbook stream.
    Result<std::unique_ptr<SheetCells>> openSheet(int index) override
    {
        if (index < 0 || size_t(index) >= m_book->sheetOffsets.size())
            return Error{QStringLiteral("The workbook has no sheet number %1.").arg(index + 1)};
        return XlsSheet::open(m_book, m_book->sheetOffsets[size_t(index)]);
    }

private:
    std::shared_ptr<Book> m_book;
};

// Picks the workbook stream of the document and reads the workbook's globals.
Result<std::unique_ptr<WorkbookFile>> openBook(std::shared_ptr<Book> book,
                                               const Result<CompoundDocument> &document)
{
    // Passes Unreadable on as it is. Any other failure to open the container is reported as a
    // damaged file.
    if (!document)
        return document.error().code == ErrorCode::Unreadable
                   ? Error{fault::unreadable(book->path, document.error().message),
                           ErrorCode::Unreadable}
                   : Error{fault::damaged(book->path, document.error().message),
                           ErrorCode::Damaged};
    const CompoundDocument::Entry *workbook = nullptr;
    const CompoundDocument::Entry *oldBook = nullptr;
    bool encryptedPackage = false;
    // Takes the first stream named Workbook and the first named Book, in directory order, ignoring
    // case. EncryptedPackage must match exactly.
    for (const CompoundDocument::Entry &entry : document->rootEntries()) {
        if (!entry.stream)
            continue;
        // Excel 97 and later write "Workbook", Excel 5 and 95 "Book"; some
        // writers change the case.
        if (!workbook && entry.name.compare(QLatin1String("Workbook"), Qt::CaseInsensitive) == 0)
            workbook = &entry;
        if (!oldBook && entry.name.compare(QLatin1String("Book"), Qt::CaseInsensitive) == 0)
            oldBook = &entry;
        // An Excel 2007 package protected by a password is kept in a compound document.
        if (entry.name == QLatin1String("EncryptedPackage"))
            encryptedPackage = true;
    }
    // A file converted from Excel 5 or 95 may keep its old "Book" beside the
    // "Workbook" saved since: the latter is the workbook.
    if (!workbook)
        workbook = oldBook;
    // An encrypted package is named before a truncated directory, so the message gives the actual
    // reason rather than reporting damage.
    if (!workbook && encryptedPackage)
        return Error{fault::encrypted(book->path), ErrorCode::Encrypted};
    // A file cut short is reported as damaged, since the workbook stream may have been among the
    // lost entries.
    if (!workbook && document->entriesCutShort())
        return Error{fault::damaged(book->path, QStringLiteral("the file is cut short")),
                     ErrorCode::Damaged};
    if (!workbook)
        return Error{fault::notWorkbook(book->path), ErrorCode::NotWorkbook};
    // The stream must be set before readGlobals, which reads from it. Every sheet later copies it.
    book->stream = document->openStream(*workbook);
    Result<void> globals = readGlobals(*book);
    if (!globals)
        return describeDetail(globals.error(), book->path);
    return std::unique_ptr<WorkbookFile>(new XlsWorkbook(std::move(book)));
}

} // namespace

// Opens a file from its path. The same path is used in every later error message.
Result<std::unique_ptr<WorkbookFile>> openXlsFile(const QString &path)
{
    auto book = std::make_shared<Book>();
    book->path = path;
    return openBook(std::move(book), CompoundDocument::openFile(path));
}

// Reads a workbook held in memory. The label takes the place of a path in error messages.
Result<std::unique_ptr<WorkbookFile>> openXlsBuffer(const QByteArray &data, const QString &label)
{
    auto book = std::make_shared<Book>();
    book->path = label;
    return openBook(std::move(book), CompoundDocument::openMemory(data));
}

} // namespace excel
