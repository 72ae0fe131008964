/*
 * Builds workbook files in memory for reader tests. zipArchive writes entries through libzip into
 * a temporary directory and reads the archive back. Xlsx::build assembles the content-types,
 * relationships, workbook and worksheet XML around caller-supplied sheetData and passes them to
 * zipArchive. The BIFF helpers encode little-endian integers, doubles, strings and records.
 * biffWorkbook lays out a globals block followed by the sheets, computing each sheet's byte offset
 * before any of it is written, and paddedWorkbook grows such a workbook past a given size with
 * filler records.
 */
#include "Builders.h"

#include <QFile>
#include <QTemporaryDir>

#include <zip.h>

#include <cstring>
#include <stdexcept>

namespace builders {

QByteArray zipArchive(const Parts &entries, bool store)
{
    // The temporary directory and the archive inside it are removed when the function returns,
    // after the bytes have been read.
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("archive.zip"));
    int error = 0;
    zip_t *archive =
        zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        throw std::runtime_error("zip_open");
    // libzip reads the sources at close, so the data must live until then.
    std::vector<QByteArray> keep;
    // Reserved to the entry count so the vector never reallocates while libzip holds pointers into
    // its elements' data.
    keep.reserve(entries.size());
    for (const auto &[name, data] : entries) {
        keep.push_back(data);
        // With freep 0, libzip does not free the buffer; keep owns it.
        zip_source_t *source = zip_source_buffer(archive, keep.back().constData(),
                                                 zip_uint64_t(keep.back().size()), 0);
        const zip_int64_t index =
            zip_file_add(archive, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0)
            throw std::runtime_error("zip_file_add");
        // Compression is set per entry, either stored or deflated.
        zip_set_file_compression(archive, zip_uint64_t(index),
                                 store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
    }
    // The sources are read and the file is written at this point; an error throws.
    if (zip_close(archive) != 0)
        throw std::runtime_error("zip_close");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("read zip");
    return file.readAll();
}

QByteArray Xlsx::build() const
{
    // The content-types part is an empty Types element, with no defaults or overrides declared.
    QByteArray types = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                       "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                       "content-types\"></Types>";
    QByteArray rels =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
        "relationships/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
    // workbookExtra goes in ahead of <sheets>; the sheet list and closing tags are appended in the
    // loop and after it.
    QByteArray workbook = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                          "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/"
                          "2006/main\" xmlns:r=\"http://schemas.openxmlformats.org/"
                          "officeDocument/2006/relationships\">" +
                          workbookExtra + "<sheets>";
    QByteArray workbookRels =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    Parts parts{{QStringLiteral("[Content_Types].xml"), types},
                {QStringLiteral("_rels/.rels"), rels}};
    // Sheet i gets sheetId and relationship id i + 1 and the part xl/worksheets/sheet(i+1).xml;
    // for example, the second sheet is rId2 and sheet2.xml.
    for (size_t i = 0; i < sheets.size(); ++i) {
        const QByteArray n = QByteArray::number(qulonglong(i) + 1);
        // Names are XML-escaped, so a '&' or '<' in a sheet name keeps the part well-formed.
        QString name = sheets[i].first.toHtmlEscaped();
        workbook +=
            "<sheet name=\"" + name.toUtf8() + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        workbookRels += "<Relationship Id=\"rId" + n +
                        "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                        "relationships/worksheet\" Target=\"worksheets/sheet" +
                        n + ".xml\"/>";
        // Every worksheet gets sheetPrefix ahead of sheetData, and the pair's second member goes
        // inside sheetData as given.
        parts.emplace_back(QStringLiteral("xl/worksheets/sheet%1.xml").arg(i + 1),
                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                           "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/"
                           "2006/main\">" +
                               sheetPrefix + "<sheetData>" + sheets[i].second +
                               "</sheetData></worksheet>");
    }
    workbook += "</sheets></workbook>";
    // Shared strings and styles use the ids rIdS and rIdT, which cannot clash with the numbered
    // sheet ids.
    if (!sharedStrings.isEmpty()) {
        QByteArray sst =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
            "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
        for (const QString &text : sharedStrings)
            sst += "<si><t xml:space=\"preserve\">" + text.toHtmlEscaped().toUtf8() + "</t></si>";
        sst += "</sst>";
        parts.emplace_back(QStringLiteral("xl/sharedStrings.xml"), sst);
        workbookRels += "<Relationship Id=\"rIdS\" Type=\"http://schemas.openxmlformats.org/"
                        "officeDocument/2006/relationships/sharedStrings\" "
                        "Target=\"sharedStrings.xml\"/>";
    }
    if (!styles.isEmpty()) {
        parts.emplace_back(QStringLiteral("xl/styles.xml"), styles);
        workbookRels += "<Relationship Id=\"rIdT\" Type=\"http://schemas.openxmlformats.org/"
                        "officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/>";
    }
    workbookRels += "</Relationships>";
    // The workbook and its relationships are complete only after the loop and the optional parts,
    // so they are added last, followed by extraParts as given.
    parts.emplace_back(QStringLiteral("xl/workbook.xml"), workbook);
    parts.emplace_back(QStringLiteral("xl/_rels/workbook.xml.rels"), workbookRels);
    for (const auto &part : extraParts)
        parts.push_back(part);
    return zipArchive(parts);
}

// Custom codes get numFmtId 164, 165, ... in list order, and the xf at position n in cellXfs uses
// xfFormatIds[n]. For example, ids {0, 164} with codes {"yyyy-mm"} make xf 1 use that custom code.
QByteArray stylesPart(const std::vector<int> &xfFormatIds, const QStringList &customCodes)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                     "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/"
                     "main\"><numFmts>";
    for (int i = 0; i < customCodes.size(); ++i)
        xml += "<numFmt numFmtId=\"" + QByteArray::number(164 + i) + "\" formatCode=\"" +
               customCodes.at(i).toHtmlEscaped().toUtf8() + "\"/>";
    // cellStyleXfs holds a single fixed xf; only cellXfs reflects the caller's ids.
    xml += "</numFmts><cellStyleXfs><xf numFmtId=\"14\"/></cellStyleXfs><cellXfs>";
    for (int id : xfFormatIds)
        xml += "<xf numFmtId=\"" + QByteArray::number(id) + "\"/>";
    xml += "</cellXfs></styleSheet>";
    return xml;
}

QByteArray u16(quint16 value)
{
    // Low byte first, so 0x0809 becomes the bytes 09 08.
    return QByteArray(1, char(value & 0xFF)) + QByteArray(1, char(value >> 8));
}

QByteArray u32(quint32 value)
{
    // Low 16 bits first, so all four bytes come out little-endian.
    return u16(quint16(value & 0xFFFF)) + u16(quint16(value >> 16));
}

QByteArray f64(double value)
{
    quint64 bits;
    // memcpy copies the double's IEEE bit pattern into an integer; the low 32 bits are written
    // first.
    std::memcpy(&bits, &value, sizeof bits);
    return u32(quint32(bits & 0xFFFFFFFFu)) + u32(quint32(bits >> 32));
}

QByteArray record(quint16 type, const QByteArray &payload)
{
    // Two bytes of type, two bytes of payload length, then the payload; an empty payload gives a
    // 4-byte record.
    return u16(type) + u16(quint16(payload.size())) + payload;
}

QByteArray biffString(const QString &text, bool shortCount, bool wide)
{
    // The count is in characters, one byte when shortCount and two otherwise. The flags byte is 1
    // for two bytes per character (low byte first) and 0 for the low byte only. For example,
    // "Name" wide with a two-byte count is 04 00 01 then 'N' 00 'a' 00 'm' 00 'e' 00, 11 bytes in
    // all.
    QByteArray out = shortCount ? QByteArray(1, char(text.size())) : u16(quint16(text.size()));
    out += char(wide ? 1 : 0);
    for (QChar c : text) {
        out += char(c.unicode() & 0xFF);
        if (wide)
            out += char(c.unicode() >> 8);
    }
    return out;
}

QByteArray biffWorkbook(const QByteArray &globalsExtra, const QStringList &sheetNames,
                        const std::vector<QByteArray> &sheetCells, quint16 version)
{
    // The two BOF records differ only in their second field, which marks the globals versus a
    // sheet.
    const QByteArray globalsBof = record(0x0809, u16(version) + u16(0x0005) + QByteArray(12, 0));
    const QByteArray sheetBof = record(0x0809, u16(version) + u16(0x0010) + QByteArray(12, 0));
    const QByteArray end = record(0x000A, {});
    // Sheet entries first with zero offsets, to know the globals' length.
    std::vector<QByteArray> entries;
    for (const QString &name : sheetNames) {
        // Version 0x0600 writes names as short-count wide strings; any other version writes a
        // count byte followed by Latin-1.
        const QByteArray nameBytes = version == 0x0600
                                         ? biffString(name, true)
                                         : QByteArray(1, char(name.size())) + name.toLatin1();
        entries.push_back(nameBytes);
    }
    // The globals' length is known in advance: the BOF, the extra records, one entry per sheet
    // (4-byte header, 4-byte offset, two bytes, then the name) and the end record. With no extras
    // and one sheet "Sheet1", that is 20 + 0 + 24 + 4 = 48, so the sheet starts at byte 48.
    qsizetype globalsSize = globalsBof.size() + globalsExtra.size() + end.size();
    for (const QByteArray &entry : entries)
        globalsSize += 4 + 6 + entry.size();
    QByteArray stream = globalsBof + globalsExtra;
    qsizetype offset = globalsSize;
    std::vector<QByteArray> sheets;
    // Each entry records the running offset, which then grows by that sheet's size, so sheet i + 1
    // starts right after sheet i.
    for (size_t i = 0; i < entries.size(); ++i) {
        stream +=
            record(0x0085, u32(quint32(offset)) + QByteArray(1, 0) + QByteArray(1, 0) + entries[i]);
        const QByteArray sheet =
            sheetBof + (i < sheetCells.size() ? sheetCells[i] : QByteArray()) + end;
        sheets.push_back(sheet);
        offset += sheet.size();
    }
    // The globals end here; the sheets follow in the same order as their entries.
    stream += end;
    for (const QByteArray &sheet : sheets)
        stream += sheet;
    return stream;
}

QByteArray cellRecords(int rows)
{
    // Row 0, column 0 holds the text "Name"; each row from 1 to rows - 1 holds its own row number
    // in column 0. For example, rows 3 gives "Name", 1, 2, and rows 1 or less gives the text only.
    QByteArray cells = record(0x0204, u16(0) + u16(0) + u16(0) + biffString("Name"));
    for (int row = 1; row < rows; ++row)
        cells += record(0x0203, u16(quint16(row)) + u16(0) + u16(0) + f64(row));
    return cells;
}

QByteArray paddedWorkbook(qsizetype bytes, const QByteArray &sheetCells)
{
    // Each filler record is 8004 bytes and the count rounds up: bytes 20000 gives 3 records, 24012
    // bytes, placed ahead of the sheet entries.
    const QByteArray drawing = record(0x00EB, QByteArray(8000, 0));
    const qsizetype records = (bytes + drawing.size() - 1) / drawing.size();
    return biffWorkbook(drawing.repeated(records), {"Sheet1"}, {sheetCells});
}

} // namespace builders
