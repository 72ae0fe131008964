// Files made to hurt a reader: each must fail with a description (or read),
// never crash, hang or allocate without bound. Also the real-world corpus.
#include "Builders.h"
#include "HostileFiles.h"

#include "excel/Table.h"
#include "excel/Workbook.h"
#include "excel/WorkbookFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <zip.h>

#include <cstring>

using namespace excel;

using namespace builders;

namespace {

// Opens and reads every row; the error's description when anything fails.
QString readAll(Result<std::unique_ptr<excel::WorkbookFile>> opened, int *rowCount = nullptr)
{
    // A failed open returns its message before any sheet is touched; an empty string at the end
    // means every sheet opened and every one of its rows was read without an error.
    if (!opened)
        return opened.error().message;
    // Sheets are walked by index up to the count of sheetNames(), so a workbook whose list is
    // empty reads nothing and counts as read.
    for (int sheet = 0; sheet < opened.value()->sheetNames().size(); ++sheet) {
        auto table = excel::SheetTable::open(*opened.value(), sheet);
        if (!table)
            return table.error().message;
        int rows = 0;
        // next() gives an error, true for one more row, or false at the end; the first error on
        // any sheet ends the whole read, so later sheets are never opened.
        for (;;) {
            Result<bool> more = table.value()->next();
            if (!more)
                return more.error().message;
            if (!more.value())
                break;
            ++rows;
        }
        // Only the first sheet's count is reported, and only when the caller passed a pointer; the
        // other sheets are still read to their end.
        if (rowCount && sheet == 0)
            *rowCount = rows;
    }
    return {};
}

} // namespace

class TestHostileWorkbooks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void hostileXlsx_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("description"); // a part of the expected text

        // Each hostile file becomes one data row tagged with its name, with the text its failure
        // message has to contain.
        for (const HostileFile &hostile : hostileXlsxFiles())
            QTest::newRow(hostile.name) << hostile.data << QString::fromUtf8(hostile.description);
    }

    void hostileXlsx()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, description);
        // The buffer is opened under the name "hostile.xlsx" so that the next check can demand
        // that name in the message.
        const QString message = readAll(excel::openXlsxBuffer(file, "hostile.xlsx"));
        // Together with the next check this makes every hostile xlsx a failure: an empty message,
        // from a file that read cleanly, cannot contain the file name.
        QVERIFY2(message.contains(description), qPrintable(message));
        QVERIFY(message.contains(QLatin1String("hostile.xlsx")));
    }

    void encryptedZipEntry()
    {
        // Support for writing AES-256 is asked of the linked libzip at run time; without it the
        // test is skipped, not failed.
        if (!zip_encryption_method_supported(ZIP_EM_AES_256, 1))
            QSKIP("this libzip cannot write encrypted entries");
        QTemporaryDir dir;
        const QString path = dir.filePath("locked.xlsx");
        QFile::remove(path);
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // A valid one-sheet workbook is written first, so that the encryption added below is the
        // only damage.
        out.write(xlsxWithSheetPart(sheetXml("<sheetData/>")));
        out.close();
        int error = 0;
        zip_t *archive = zip_open(QFile::encodeName(path).constData(), 0, &error);
        QVERIFY(archive);
        const zip_int64_t index = zip_name_locate(archive, "xl/workbook.xml", 0);
        QVERIFY(index >= 0);
        // The encryption is only recorded on the entry here; zip_close writes the archive, so both
        // calls must return 0 before the file holds an encrypted workbook part.
        QCOMPARE(zip_file_set_encryption(archive, zip_uint64_t(index), ZIP_EM_AES_256, "secret"),
                 0);
        QCOMPARE(zip_close(archive), 0);
        // The file is opened by path through OpenWorkbook, which has to refuse it and name the
        // password protection in its message.
        auto connection = OpenWorkbook(path);
        QVERIFY(!connection);
        QVERIFY2(connection.error().message.contains(QLatin1String("protected by a password")),
                 qPrintable(connection.error().message));
    }

    void hostileXls_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("description");
        for (const HostileFile &hostile : hostileXlsFiles())
            QTest::newRow(hostile.name) << hostile.data << QString::fromUtf8(hostile.description);
    }

    void hostileXls()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, description);
        QElapsedTimer timer;
        timer.start();
        const QString message = readAll(excel::openXlsBuffer(file, "hostile.xls"));
        // No description: the damage leaves the workbook readable.
        QVERIFY2(description.isEmpty() ? message.isEmpty() : message.contains(description),
                 qPrintable(message));
        // The two-second limit covers opening and reading every row, so a reader that loops on a
        // damaged record fails here instead of hanging the run.
        QVERIFY(timer.elapsed() < 2000);
    }

    // One-byte changes anywhere in a valid file: read or fail, nothing worse.
    void byteMutations_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("xls");
        Xlsx book;
        book.sharedStrings = {"Email", "Name", "a@b.c"};
        book.styles = stylesPart({0, 14});
        // Row 2 has shared string 2 in A2 and a number in B2 that carries style 1, so the
        // mutations also reach shared strings and styles.
        book.sheets = {{"Sheet1",
                        "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\">"
                        "<v>1</v></c></row><row r=\"2\"><c r=\"A2\" t=\"s\"><v>2</v></c>"
                        "<c r=\"B2\" s=\"1\"><v>45000</v></c></row>"}};
        QTest::newRow("xlsx") << book.build() << false;
        // A fixture that is missing fails this data function, which fails the test before any
        // mutation is tried.
        QFile fixture(QStringLiteral(RUVELO_TEST_DATA "/types.xls"));
        QVERIFY(fixture.open(QIODevice::ReadOnly));
        QTest::newRow("xls") << fixture.readAll() << true;
    }

    void byteMutations()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, xls);
        int failures = 0;
        // The step keeps the number of mutated positions near 700 to 1400: a 7000-byte file gets
        // step 10 and positions 0, 10, 20 and on, while a file under 1400 bytes gets every byte.
        const qsizetype step = std::max<qsizetype>(1, file.size() / 700);
        for (qsizetype at = 0; at < file.size(); at += step) {
            // Each chosen position is XORed with three masks in turn; 0xFF inverts every bit of
            // the byte and 0x7F every bit but the highest.
            for (char change : {char(0xFF), char(0x00), char(0x7F)}) {
                QByteArray mutated = file;
                mutated[at] = char(mutated.at(at) ^ change);
                // The text of a message is not checked here, only whether one came back; the test
                // passes as long as no read crashes or hangs.
                const QString message = xls ? readAll(excel::openXlsBuffer(mutated))
                                            : readAll(excel::openXlsxBuffer(mutated));
                if (!message.isEmpty())
                    ++failures;
            }
        }
        QVERIFY(failures > 0); // the mutations did reach the readers
    }

    // Every workbook of the corpus opens and yields its first table, or fails
    // with a description; none takes a second.
    void corpus()
    {
        // The corpus lives outside this source tree; where it is absent the test is skipped.
        const QDir dir(QStringLiteral(RUVELO_SOURCE_DIR "/../shared/workbooks"));
        if (!dir.exists())
            QSKIP("the workbook corpus is not here");
        // Only plain files with these suffixes are taken, sorted by name so that the failure
        // report keeps a fixed order.
        const QStringList files = dir.entryList({"*.xls", "*.xlsx"}, QDir::Files, QDir::Name);
        QVERIFY(!files.isEmpty());
        int opened = 0;
        QStringList failed;
        for (const QString &name : files) {
            const QString path = dir.filePath(name);
            QElapsedTimer timer;
            timer.start();
            QString message;
            auto workbook = OpenWorkbook(path);
            if (!workbook) {
                message = workbook.error().message;
            } else {
                auto table = GetFirstTableName(*workbook.value());
                if (!table) {
                    message = table.error().message;
                } else {
                    auto columns = GetColumnNames(*workbook.value(), table.value());
                    // Columns and rows are both opened before either result is checked, so a
                    // column error is reported ahead of a rows error.
                    auto rows = OpenSheetRows(*workbook.value(), table.value());
                    if (!columns)
                        message = columns.error().message;
                    else if (!rows)
                        message = rows.error().message;
                    else
                        for (;;) {
                            const Result<bool> more = rows.value()->next();
                            if (!more)
                                message = more.error().message;
                            // The loop ends on an error or at the last row; message is set only in
                            // the error case, so a full read leaves it empty.
                            if (!more || !*more)
                                break;
                            // Every value is turned into text and the text thrown away, so that
                            // value conversion runs on each cell of the corpus.
                            for (const QVariant &value : rows.value()->values())
                                (void)VariantToText(value);
                        }
                }
            }
            const qint64 elapsed = timer.elapsed();
            QVERIFY2(elapsed < 1000,
                     qPrintable(QStringLiteral("%1 took %2 ms").arg(name).arg(elapsed)));
            if (message.isEmpty()) {
                ++opened;
            } else {
                // A failure still has to explain itself: its trimmed message must be longer than
                // ten characters.
                QVERIFY2(message.trimmed().size() > 10, qPrintable(name));
                failed.append(name + QStringLiteral(": ") + message.trimmed());
            }
        }
        qInfo("%d of %d opened", opened, int(files.size()));
        for (const QString &failure : std::as_const(failed))
            qInfo("%s", qPrintable(failure));
        // Integer arithmetic: with 25 files, 25 * 9 / 10 is 22, so at least 23 of them must open.
        QVERIFY(opened > files.size() * 9 / 10);
    }
};

// A QCoreApplication is enough for these tests, so no GUI is started.
QTEST_GUILESS_MAIN(TestHostileWorkbooks)
#include "TestHostileWorkbooks.moc"
