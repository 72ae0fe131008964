/*
 * Builds byte-for-byte damaged .xlsx, .xls and CSV inputs, each paired with the piece of error
 * text a reader must fail with, or with an empty text when the file must still read. Xlsx cases
 * start from a small valid package made by xlsxWithSheetPart and then either swap in a hostile
 * sheet part or patch zip header fields and deflate bytes in place. Xls cases either feed odd BIFF
 * records to compoundDocument or take one valid compound document and let Ole write a single
 * 32-bit value into it. CSV cases are sized from the reader's limits, so they stay one step past
 * each limit.
 */
#include "HostileFiles.h"

#include "excel/Limits.h"

namespace builders {

namespace {

// Writes value little-endian over four existing bytes starting at at, so 0x01020304 becomes 04 03
// 02 01; the array is never grown.
void putU32(QByteArray &data, qsizetype at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        data[at + i] = char((value >> (8 * i)) & 0xFF);
}

// Reads four bytes little-endian, the inverse of putU32.
quint32 getU32(const QByteArray &data, qsizetype at)
{
    quint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value |= quint32(quint8(data.at(at + i))) << (8 * i);
    return value;
}

// Rewrites the inflated size an entry declares, in its local and central headers.
QByteArray withDeclaredSize(QByteArray zip, const QByteArray &entryName, quint32 size)
{
    // Searching from at + 1 starts at offset 1, and the > 0 test ends the loop when no match is
    // left. A match at offset 0 could not have a header in front of it anyway.
    qsizetype at = 0;
    while ((at = zip.indexOf(entryName, at + 1)) > 0) {
        // In a zip the name follows a 30-byte local header, whose uncompressed size is at offset
        // 22, or a 46-byte central header, whose size is at offset 24. A match preceded by neither
        // signature, such as the name inside some content, is left alone.
        if (zip.mid(at - 30, 4) == QByteArray("PK\x03\x04", 4))
            putU32(zip, at - 30 + 22, size);
        else if (zip.mid(at - 46, 4) == QByteArray("PK\x01\x02", 4))
            putU32(zip, at - 46 + 24, size);
    }
    return zip;
}

// Nests depth empty a elements inside sheetData: depth 3 gives <a><a><a></a></a></a>.
QByteArray deepNesting(int depth)
{
    return sheetXml("<sheetData>" + QByteArray("<a>").repeated(depth) +
                    QByteArray("</a>").repeated(depth) + "</sheetData>");
}

// Each entity l1 to l9 is ten references to the one before, and l0 is "ha". So the single &l9; in
// the cell expands to 10^9 copies of "ha", about 2 GB of text, from a declaration of under a
// kilobyte.
QByteArray billionLaughs()
{
    QByteArray dtd = "<?xml version=\"1.0\"?><!DOCTYPE worksheet [<!ENTITY l0 \"ha\">";
    for (int i = 1; i < 10; ++i)
        dtd += "<!ENTITY l" + QByteArray::number(i) + " \"" +
               QByteArray("&l" + QByteArray::number(i - 1) + ";").repeated(10) + "\">";
    dtd += "]><worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
           "<sheetData><row><c t=\"inlineStr\"><is><t>&l9;</t></is></c></row></sheetData>"
           "</worksheet>";
    return dtd;
}

QByteArray smallWorkbookStream()
{
    // Enough cells that the stream lives in sectors of its own (>= 4096 bytes).
    return biffWorkbook({}, {"Sheet1"}, {cellRecords(400)});
}

// Little-endian 16-bit read, used for the sector shift at header offset 0x1E.
quint16 getU16(const QByteArray &data, qsizetype at)
{
    return quint16(quint8(data.at(at)) | (quint8(data.at(at + 1)) << 8));
}

// A compound document as compoundDocument() lays it out (one directory
// sector, the first FAT sectors listed in the header), to be damaged in
// chosen places.
class Ole
{
public:
    // Holds its own copy of the document. set never changes it, so every damaged case is derived
    // from the same intact base.
    explicit Ole(QByteArray data)
        : m_data(std::move(data))
    {}

    QByteArray data() const { return m_data; }
    quint32 at(qsizetype offset) const { return getU32(m_data, offset); }
    // Returns a changed copy with one 32-bit field overwritten, so one call damages exactly one
    // place.
    Ole set(qsizetype offset, quint32 value) const
    {
        Ole changed(*this);
        putU32(changed.m_data, offset, value);
        return changed;
    }

    // The header's sector shift gives the sector size, e.g. a shift of 9 gives 512 bytes.
    qsizetype sectorBytes() const { return qsizetype(1) << getU16(m_data, 0x1E); }
    // The header takes up the first sector-sized block, so sector n starts one block later: sector
    // 0 of a 512-byte file is at offset 512.
    qsizetype sector(quint32 number) const { return (qsizetype(number) + 1) * sectorBytes(); }
    // Finds entry number of the FAT through the FAT sector list at header offset 0x4C. With
    // 512-byte sectors there are 128 entries per sector, so entry 130 is the third slot (offset 8)
    // of the second listed FAT sector.
    qsizetype fatEntry(quint32 number) const
    {
        const qsizetype perSector = sectorBytes() / 4;
        return sector(at(0x4C + 4 * (number / perSector))) + 4 * (number % perSector);
    }
    // Takes the first mini FAT sector from header offset 0x3C and indexes into it directly, so it
    // only reaches entries held in that first sector.
    qsizetype miniFatEntry(quint32 number) const
    {
        return sector(at(0x3C)) + 4 * qsizetype(number);
    }
    // The directory entry of the named stream.
    qsizetype entry(const QString &name) const
    {
        // Walks the 128-byte entries of the first directory sector only. It compares the first
        // name.size() UTF-16 units of each entry against the name, and aborts the test run through
        // qFatal when none matches.
        for (qsizetype entry = sector(at(0x30)); entry < sector(at(0x30) + 1); entry += 128) {
            if (QString::fromUtf16(reinterpret_cast<const char16_t *>(m_data.constData() + entry),
                                   name.size()) == name)
                return entry;
        }
        qFatal("no entry %s", qPrintable(name));
    }
    // Offset 0x74 of a directory entry holds the stream's first sector; offset 0x78, used below,
    // holds its size.
    quint32 start(const QString &name) const { return at(entry(name) + 0x74); }

private:
    QByteArray m_data;
};

} // namespace

// Wraps body in a worksheet element in the SpreadsheetML namespace, with an XML declaration in
// front.
QByteArray sheetXml(const QByteArray &body)
{
    return "<?xml version=\"1.0\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/"
           "spreadsheetml/2006/main\">" +
           body + "</worksheet>";
}

// A valid .xlsx whose first sheet part is replaced by the given text.
QByteArray xlsxWithSheetPart(const QByteArray &sheetPart)
{
    // Five parts make the smallest chain a reader follows: the package relationships point to
    // xl/workbook.xml, its one sheet rId1 resolves through the workbook relationships to
    // worksheets/sheet1.xml, and that part holds the given text.
    return zipArchive(
        {{"[Content_Types].xml", "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                                 "content-types\"/>"},
         {"_rels/.rels",
          "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
          "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
          "relationships/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
         {"xl/workbook.xml",
          "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
          "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
          "<sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
         {"xl/_rels/workbook.xml.rels",
          "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
          "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
          "relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
         {"xl/worksheets/sheet1.xml", sheetPart}});
}

std::vector<HostileFile> hostileXlsxFiles()
{
    std::vector<HostileFile> files;
    // One-cell sheet that every declared-size case patches; each patch leaves its actual data
    // untouched.
    QByteArray normal =
        xlsxWithSheetPart(sheetXml("<sheetData><row><c><v>1</v></c></row></sheetData>"));
    // 0xF0000000 declares about 3.75 GiB for a sheet of a few dozen bytes.
    files.push_back({"declared size past the limit",
                     withDeclaredSize(normal, "xl/worksheets/sheet1.xml", 0xF0000000u),
                     "cannot be read safely"});
    // 200 << 20 is 200 MiB: under the first case's size, but far more than 1000 times the few
    // compressed bytes of this entry.
    files.push_back({"declared size past the inflation ratio",
                     withDeclaredSize(normal, "xl/worksheets/sheet1.xml", 200u << 20),
                     "inflate more than 1000 times"});
    // Declares 10 bytes for a sheet that inflates to more, so the reader has to notice extra
    // output.
    files.push_back({"more data than declared",
                     withDeclaredSize(normal, "xl/worksheets/sheet1.xml", 10), "declared size"});
    files.push_back(
        {"billion laughs", xlsxWithSheetPart(billionLaughs()), "document type declaration"});
    files.push_back({"deep nesting", xlsxWithSheetPart(deepNesting(5000)), "levels deep"});
    // 5000 distinct prefix declarations, p0 to p4999, all on the root element, so they are all in
    // scope at once.
    QByteArray prefixes;
    for (int i = 0; i < 5000; ++i)
        prefixes += " xmlns:p" + QByteArray::number(i) + "=\"urn:p" + QByteArray::number(i) + "\"";
    files.push_back({"many namespaces",
                     xlsxWithSheetPart("<?xml version=\"1.0\"?><worksheet xmlns=\"http://"
                                       "schemas.openxmlformats.org/spreadsheetml/2006/main\"" +
                                       prefixes + "><sheetData/></worksheet>"),
                     "namespaces at once"});
    files.push_back({"not well-formed",
                     xlsxWithSheetPart(sheetXml("<sheetData><row><c><v>1</c></row></sheetData>")),
                     "not well-formed"});
    files.push_back({"part name climbing out",
                     zipArchive({{"../evil.xml", "x"}, {"xl/workbook.xml", "<workbook/>"}}),
                     "outside itself"});
    // 2000 identical rows compress well, so the entry's deflate stream is long enough to damage
    // bytes 40 to 119 of it while its headers stay intact.
    QByteArray corrupt = xlsxWithSheetPart(
        sheetXml("<sheetData>" + QByteArray("<row><c><v>12345</v></c></row>").repeated(2000) +
                 "</sheetData>"));
    // The name's first occurrence is in the sheet's local header, since the other parts only
    // mention worksheets/sheet1.xml without the xl/ prefix. 24 is the length of the name, so this
    // offset points just past it.
    const qsizetype sheetData = corrupt.indexOf("xl/worksheets/sheet1.xml") + 24;
    for (qsizetype i = sheetData + 40; i < sheetData + 120; ++i)
        corrupt[i] = char(0xFF);
    files.push_back({"broken deflate data", corrupt, "damaged"});
    // Keeping only the first half drops the central directory at the archive's end.
    files.push_back({"cut short", normal.left(normal.size() / 2), "damaged"});
    return files;
}

std::vector<HostileFile> hostileXlsFiles()
{
    std::vector<HostileFile> files;
    const QByteArray good = smallWorkbookStream();
    // Record 0x002F with 54 zero bytes sits among the workbook's global records, in front of a
    // one-sheet workbook with no cells.
    files.push_back({"password protected (FILEPASS)",
                     compoundDocument({{"Workbook", biffWorkbook(record(0x002F, QByteArray(54, 0)),
                                                                 {"S"}, {})}}),
                     "protected by a password"});
    files.push_back({"encrypted Excel 2007 package",
                     compoundDocument({{"EncryptionInfo", QByteArray(64, 1)},
                                       {"EncryptedPackage", QByteArray(64, 2)}}),
                     "protected by a password"});
    files.push_back({"no workbook stream", compoundDocument({{"Other", QByteArray(64, 1)}}),
                     "not an Excel workbook"});
    // The SST record claims 4000000000 strings in both count fields but carries only 30 bytes.
    // Allocating for the count would run out of memory before the data runs out.
    files.push_back(
        {"shared string count past the record",
         compoundDocument(
             {{"Workbook", biffWorkbook(record(0x00FC, u32(4000000000u) + u32(4000000000u) +
                                                           QByteArray(30, 'a')),
                                        {"S"}, {})}}),
         "claims 4000000000 strings"});
    // The last four bytes are cut off and replaced with a record header of id 0x0203 that claims
    // 2000 bytes, while only 10 bytes follow it.
    files.push_back({"record past the end of the stream",
                     compoundDocument({{"Workbook", good.left(good.size() - 4) + u16(0x0203) +
                                                        u16(2000) + QByteArray(10, 0)}}),
                     "past the end"});
    QByteArray farSheet = good;
    // The bytes 85 00 are record id 0x0085 little-endian. Four bytes on, past the id and length,
    // is the stream offset of the first sheet, now set to 0x7FFFFFFF.
    putU32(farSheet, farSheet.indexOf(QByteArray("\x85\x00", 2)) + 4, 0x7FFFFFFF);
    files.push_back({"sheet outside the stream", compoundDocument({{"Workbook", farSheet}}),
                     "outside the workbook stream"});
    files.push_back({"Excel 2.1 file",
                     compoundDocument({{"Workbook", record(0x0009, u16(2) + u16(0x10))}}),
                     "older than Excel 5.0"});

    // The container itself. Sizes it declares past the file's own must not
    // become allocations, and its chains must not run on.
    const Ole ole(compoundDocument({{"Workbook", good}}));
    // A sector number in the regular FAT, because the stream's 400 cells keep it out of the mini
    // stream.
    const quint32 workbook = ole.start("Workbook");
    const quint32 directory = ole.at(0x30);
    // 300 bytes are less than the 512-byte header block alone.
    files.push_back({"header cut short", ole.data().left(300), "the file is cut short"});
    files.push_back(
        {"container cut short", ole.data().left(1000), "Inconsistent block allocation"});
    // The byte order mark kept, a sector shift of 30 beside it.
    files.push_back({"huge sector shift", ole.set(0x1C, 0xFFFEu | (30u << 16)).data(),
                     "sector sizes are not valid"});
    // Offset 0x2C is the FAT sector count, here near 2^32, far more sectors than the file holds.
    files.push_back({"FAT count past the file", ole.set(0x2C, 0xFFFFFFF0u).data(),
                     "Inconsistent block allocation"});
    // Points the workbook's first FAT entry at a sector number that no FAT sector of this file
    // covers.
    files.push_back({"FAT entry past the FAT", ole.set(ole.fatEntry(workbook), 0x00FFFFF0u).data(),
                     "Inconsistent block allocation"});
    // The workbook's first sector names itself as its successor, so following the chain without a
    // check never ends.
    files.push_back({"FAT chain in a loop", ole.set(ole.fatEntry(workbook), workbook).data(),
                     "the sectors of the stream Workbook run in a loop"});
    const Ole far(compoundDocument({{"Workbook", farSheet}}));
    // Offset 0x78 of the directory entry is the stream size, here almost 4 GiB.
    files.push_back({"stream size past the file",
                     far.set(far.entry("Workbook") + 0x78, 0xFFFFFF00u).data(),
                     "the stream Workbook is cut short"});
    // Offset 0x30 is the first directory sector, moved far past the end of the file.
    files.push_back(
        {"directory outside the file", ole.set(0x30, 0x00FFFFF0u).data(), "directory is damaged"});
    // A directory whose chain or tree loops still holds the workbook.
    files.push_back(
        {"directory chain in a loop", ole.set(ole.fatEntry(directory), directory).data(), ""});
    // Offset 0x48 of a directory entry is its right sibling, pointed at entry 1. The expected text
    // is empty, so the reader must stop the walk and still find the workbook.
    files.push_back(
        {"directory tree in a loop", ole.set(ole.entry("Workbook") + 0x48, 1).data(), ""});
    // Twenty cells keep the stream under 4096 bytes, so it is stored in the mini stream and its
    // chain runs through the mini FAT.
    const Ole small(compoundDocument({{"Workbook", biffWorkbook({}, {"S"}, {cellRecords(20)})}}));
    const quint32 smallStart = small.start("Workbook");
    files.push_back({"mini stream chain out of range",
                     small.set(small.miniFatEntry(smallStart), 0x00FFFFF0u).data(),
                     "the stream Workbook is cut short"});
    files.push_back({"mini stream chain in a loop",
                     small.set(small.miniFatEntry(smallStart), smallStart).data(),
                     "the sectors of the stream Workbook run in a loop"});
    // The FAT of a file past 15 MB is listed in two DIFAT sectors.
    const Ole big(compoundDocument({{"Workbook", paddedWorkbook(15 << 20, cellRecords(20))}}));
    // The last four bytes of a DIFAT sector name the next DIFAT sector. Pointing them back at the
    // first DIFAT sector, from header offset 0x44, closes the chain into a loop.
    files.push_back({"DIFAT chain in a loop",
                     big.set(big.sector(big.at(0x44)) + big.sectorBytes() - 4, big.at(0x44)).data(),
                     "Inconsistent block allocation"});
    return files;
}

std::vector<HostileFile> hostileCsvFiles()
{
    std::vector<HostileFile> files;
    // One byte more than a cell may hold; the quoted case below wraps the same field in quotes.
    const QByteArray field(excel::limits::maxCellTextBytes + 1, 'x');
    files.push_back({"huge CSV field", "Name\n" + field + "\n", "a field holds more text"});
    files.push_back(
        {"huge quoted CSV field", "Name\n\"" + field + "\"\n", "a field holds more text"});
    // An opened quote never closes, so the rest of the file, "a\n" repeated maxCellTextBytes times
    // (twice the limit in bytes), runs into one field.
    files.push_back({"CSV quote never closed",
                     "Name\n\"" + QByteArray("a\n").repeated(excel::limits::maxCellTextBytes),
                     "a field holds more text"});
    // Chunks of 1,024,000 'y' bytes plus a comma are repeated floor(limit / 1,024,000) + 1 times.
    // That many chunks always exceed maxCsvRecordCharacters on one line, and each field stays one
    // comma-separated chunk.
    files.push_back(
        {"huge CSV line",
         "Name\n" +
             QByteArray(qsizetype{1000} * 1024, 'y')
                 .append(',')
                 .repeated(excel::limits::maxCsvRecordCharacters / (qsizetype{1000} * 1024) + 1),
         "a line holds more than"});
    // maxColumns commas before the "x" make maxColumns + 1 fields on one line.
    files.push_back({"more CSV fields than columns",
                     "Name\n" + QByteArray(",").repeated(excel::limits::maxColumns) + "x\n",
                     "more than 16384 fields"});
    return files;
}

} // namespace builders
