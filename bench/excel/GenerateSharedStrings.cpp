// Writes the shared-strings memory benchmark's workbook: rows x 3 columns,
// every cell a shared string of its own (about 20 characters), so the strings
// table holds rows x 3 unique texts. Both parts are streamed to temporary
// files and zipped with libzip: the generator's memory stays small.
//
//   excel-generate-strings output.xlsx rows
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// Adds an in-memory part. The text is copied into a malloc'd buffer because, with the last
// argument 1, libzip takes the buffer over and frees it itself once the source is done with it.
bool addText(zip_t *archive, const char *name, const std::string &text)
{
    char *copy = static_cast<char *>(std::malloc(text.size()));
    std::copy(text.begin(), text.end(), copy);
    zip_source_t *source = zip_source_buffer(archive, copy, text.size(), 1);
    return source && zip_file_add(archive, name, source, ZIP_FL_OVERWRITE) >= 0;
}

bool addFile(zip_t *archive, const char *name, const char *path)
{
    // Offset 0 and length -1 take the whole file; libzip reads it only when the archive is closed,
    // so the file must still exist at zip_close.
    zip_source_t *source = zip_source_file(archive, path, 0, -1);
    return source && zip_file_add(archive, name, source, ZIP_FL_OVERWRITE) >= 0;
}

FILE *temporary(char *path)
{
    // mkstemp writes the unique name over the XXXXXX in place, so the caller's array then holds
    // the path that main later zips and removes.
    const int fd = mkstemp(path);
    return fd < 0 ? nullptr : fdopen(fd, "w");
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s output.xlsx rows\n", argv[0]);
        return 2;
    }
    // Non-numeric text gives 0 rows, which still writes the header row.
    const long rows = std::atol(argv[2]);
    char sheetPath[] = "/tmp/excel-generate-strings-XXXXXX";
    char stringsPath[] = "/tmp/excel-generate-strings-XXXXXX";
    FILE *sheet = temporary(sheetPath);
    FILE *strings = temporary(stringsPath);
    if (!sheet || !strings)
        return 1;
    const char *const ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    // One header row comes before the data rows, so the dimension ends at row rows+1 and there are
    // three strings per row: for rows 2 that is A1:C3 and 9 strings.
    std::fprintf(sheet,
                 "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                 "<worksheet xmlns=\"%s\"><dimension ref=\"A1:C%ld\"/><sheetData>",
                 ns, rows + 1);
    // count and uniqueCount are equal because no text is used twice.
    std::fprintf(strings,
                 "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                 "<sst xmlns=\"%s\" count=\"%ld\" uniqueCount=\"%ld\">",
                 ns, (rows + 1) * 3, (rows + 1) * 3);
    // index counts the strings in the order they are written, so each cell's value is the position
    // of its own si entry: with rows 2, C3 gets 8.
    long index = 0;
    for (long r = 1; r <= rows + 1; ++r) {
        std::fprintf(sheet, "<row r=\"%ld\">", r);
        for (char column = 'A'; column <= 'C'; ++column) {
            if (r == 1)
                std::fprintf(strings, "<si><t>Column %c</t></si>", column);
            else
                std::fprintf(strings, "<si><t>Row %07ld column %c</t></si>", r, column);
            std::fprintf(sheet, "<c r=\"%c%ld\" t=\"s\"><v>%ld</v></c>", column, r, index++);
        }
        std::fputs("</row>", sheet);
    }
    std::fputs("</sheetData></worksheet>", sheet);
    std::fputs("</sst>", strings);
    // Both files are closed, which flushes them, before libzip reads them.
    std::fclose(sheet);
    std::fclose(strings);

    const std::string rels = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    int error = 0;
    // ZIP_TRUNCATE empties an existing output file rather than adding to it.
    zip_t *archive = zip_open(argv[1], ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return 1;
    // Each step runs only if the ones before it succeeded, so the first failure skips the rest.
    bool ok = addText(archive, "[Content_Types].xml",
                      "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/"
                      "package/2006/content-types\"><Default Extension=\"rels\" ContentType="
                      "\"application/vnd.openxmlformats-package.relationships+xml\"/><Default "
                      "Extension=\"xml\" ContentType=\"application/xml\"/><Override PartName=\"/"
                      "xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-"
                      "officedocument.spreadsheetml.sheet.main+xml\"/><Override PartName=\"/xl/"
                      "worksheets/sheet1.xml\" ContentType=\"application/vnd.openxmlformats-"
                      "officedocument.spreadsheetml.worksheet+xml\"/><Override PartName=\"/xl/"
                      "sharedStrings.xml\" ContentType=\"application/vnd.openxmlformats-"
                      "officedocument.spreadsheetml.sharedStrings+xml\"/></Types>");
    ok = ok && addText(archive, "_rels/.rels",
                       "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas."
                       "openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
                       "Type=\"" +
                           rels + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
    // The workbook names one sheet, whose r:id refers to rId1 in the workbook's relationships part
    // written next.
    ok = ok && addText(archive, "xl/workbook.xml",
                       "<?xml version=\"1.0\"?><workbook xmlns=\"" + std::string(ns) +
                           "\" xmlns:r=\"" + rels +
                           "\"><sheets><sheet name=\"Strings\" sheetId=\"1\" r:id=\"rId1\"/>"
                           "</sheets></workbook>");
    ok =
        ok && addText(archive, "xl/_rels/workbook.xml.rels",
                      "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas."
                      "openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
                      "Type=\"" +
                          rels +
                          "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship "
                          "Id=\"rId2\" Type=\"" +
                          rels + "/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>");
    ok = ok && addFile(archive, "xl/sharedStrings.xml", stringsPath);
    ok = ok && addFile(archive, "xl/worksheets/sheet1.xml", sheetPath);
    ok = ok && zip_close(archive) == 0;
    // The temporary files are removed after zip_close has read them, whether or not writing
    // succeeded.
    std::remove(sheetPath);
    std::remove(stringsPath);
    if (!ok) {
        std::fprintf(stderr, "could not write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
