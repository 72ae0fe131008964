#include "Gm7s32TestStore.h"

#include <QTest>

#include <memory>

using namespace std::string_literals;

class TestGm7s32Query : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void packet_data();
    void packet();
    void resultLargerThanCount();
    void sizesAndPositions();
    void badFetchCalls();
    void writesAreRefused_data();
    void writesAreRefused();
    void failingQueries_data();
    void failingQueries();
    void programLookups_data();
    void programLookups();
    void fieldList();
    void sameLookupOpenTwice();
    void lookupStaysIndexed();
    void storesMadeBeforeFoldingAreUpgraded();

private:
    // Made in initTestCase, so its QTemporaryDir and store live on through every later slot until
    // the test object goes away.
    std::unique_ptr<TestStore> m_store;
};

void TestGm7s32Query::initTestCase()
{
    m_store = std::make_unique<TestStore>();
    QVERIFY2(m_store->created(), m_store->error().c_str());
    // The store is loaded before the rows go in: the inserts use their own SQLite connection to
    // the file, and the queries below find them through the loaded library.
    QCOMPARE(m_store->load(), 0);
    // Each seed row serves a later case: a company with leading and trailing spaces, apostrophes
    // in a company and in an address (doubled to escape them in SQL), one address shared by A2 and
    // A3, and an address with letters beyond ASCII.
    QVERIFY(TestStore::exec(
        m_store->commonFile(),
        "INSERT INTO CONTACT1 (ACCOUNTNO, COMPANY, CONTACT, RECID) VALUES "
        "('A1', 'Acme', 'Ann', 'R1'), ('A2', '  padded  ', 'Bob', 'R2'), "
        "('A3', 'O''Neil''s', 'Cy', 'R3');"
        "INSERT INTO CONTSUPP (ACCOUNTNO, RECTYPE, CONTACT, CONTSUPREF, RECID) VALUES "
        "('A1', 'P', 'E-mail Address', 'john@x.com', 'S1'), "
        "('A3', 'P', 'E-mail Address', 'o''brien@x.com', 'S3'), "
        "('A2', 'P', 'E-mail Address', 'shared@x.com', 'S2'), "
        "('A3', 'P', 'E-mail Address', 'shared@x.com', 'S4'), "
        "('A2', 'P', 'E-mail Address', 'j\xC3\xB6rg@\xC3\xA9"
        "cole.fr', 'S5')"));
}

// Each row pairs a statement with the whole packet it must give when fetched with a count of 20,
// which every case stays below, so each header starts with 3000.
void TestGm7s32Query::packet_data()
{
    QTest::addColumn<QByteArray>("sql");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("no record") << QByteArray("select recid from contact1 where recid='none'")
                               << QByteArray("3000-0000\r\n");
    QTest::newRow("one record") << QByteArray("select accountno from contact1 where recid='R1'")
                                << QByteArray("3000-0001\r\nA1\r\n");
    QTest::newRow("many records") << QByteArray("select recid from contact1 order by recid")
                                  << QByteArray("3000-0003\r\nR1\r\nR2\r\nR3\r\n");
    QTest::newRow("fields separated by CR")
        << QByteArray("select recid, company, contact from contact1 where recid='R1'")
        << QByteArray("3000-0001\r\nR1\rAcme\rAnn\r\n");
    QTest::newRow("value not trimmed")
        << QByteArray("select company from contact1 where recid='R2'")
        << QByteArray("3000-0001\r\n  padded  \r\n");
    // A NULL column becomes an empty field, so the record line begins with the CR that separates
    // it from x.
    QTest::newRow("null as empty")
        << QByteArray("select null, 'x'") << QByteArray("3000-0001\r\n\rx\r\n");
    QTest::newRow("apostrophes intact")
        << QByteArray("select company from contact1 where company='O''Neil''s'")
        << QByteArray("3000-0001\r\nO'Neil's\r\n");
    // The quoted word after the column is taken as an alias, so the record holds R3 and not the
    // text r.
    QTest::newRow("literal as alias")
        << QByteArray("select recid 'r' from contact1 where recid='R3'")
        << QByteArray("3000-0001\r\nR3\r\n");
    // The apostrophe inside the trailing SQL comment must not be taken as the start of an
    // unterminated literal.
    QTest::newRow("quote in comment")
        << QByteArray("select recid from contact1 where recid='R1' -- it's R1")
        << QByteArray("3000-0001\r\nR1\r\n");
    QTest::newRow("blob literal") << QByteArray("select hex(x'4142')")
                                  << QByteArray("3000-0001\r\n4142\r\n");
}

void TestGm7s32Query::packet()
{
    QFETCH(QByteArray, sql);
    QFETCH(QByteArray, expected);
    int32_t handle = 0;
    // queryPacket closes the handle itself; handle is only read afterwards to check that the query
    // did open one.
    QCOMPARE(QByteArray::fromStdString(queryPacket(sql.toStdString(), 20, &handle)), expected);
    QVERIFY(handle > 0);
}

void TestGm7s32Query::resultLargerThanCount()
{
    const int32_t handle =
        GMW_DS_Query("select recid from contact1 order by recid", nullptr, nullptr, nullptr);
    QVERIFY(handle > 0);
    // With a count of 2, the first packet carries 0000 because a record is still left, the second
    // takes the last record with 3000, and the third is an empty packet rather than an error.
    QCOMPARE(fetchPacket(handle, 2), "0000-0002\r\nR1\r\nR2\r\n"s);
    QCOMPARE(fetchPacket(handle, 2), "3000-0001\r\nR3\r\n"s);
    QCOMPARE(fetchPacket(handle, 2), "3000-0000\r\n"s);
    QCOMPARE(GMW_DS_Close(handle), 0);

    // Exactly the count asked: the header already knows nothing remains.
    const int32_t exact =
        GMW_DS_Query("select recid from contact1 order by recid", nullptr, nullptr, nullptr);
    QCOMPARE(fetchPacket(exact, 3), "3000-0003\r\nR1\r\nR2\r\nR3\r\n"s);
    GMW_DS_Close(exact);
}

void TestGm7s32Query::sizesAndPositions()
{
    const int32_t handle =
        GMW_DS_Query("select accountno from contact1 where recid='R3'", nullptr, nullptr, nullptr);
    char one[1] = {0};
    const int32_t size = GMW_DS_Fetch(handle, one, 0, 2000);
    // 15 is the 11-character header plus A3 and its CR LF.
    QCOMPARE(size, 15);
    // The sizing call, given a size of 0, must leave the one-byte buffer untouched.
    QCOMPARE(one[0], '\0');
    // Filled with # and one byte longer than size, so the check below can see what the reading
    // call leaves after the text.
    std::string buffer(static_cast<std::size_t>(size) + 1, '#');
    QCOMPARE(GMW_DS_Fetch(handle, buffer.data(), size, 0), size);
    QCOMPARE(buffer.back(), '\0');
    // The count at positions 6 to 9 and the first record at 12, counted from 1.
    QCOMPARE(buffer.substr(5, 4), "0001"s);
    QCOMPARE(buffer.substr(11, 2), "A3"s);
    GMW_DS_Close(handle);
}

void TestGm7s32Query::badFetchCalls()
{
    const int32_t handle = GMW_DS_Query("select recid from contact1", nullptr, nullptr, nullptr);
    char buffer[64] = {0};
    // A reading call (count 0) made before any sizing call has no packet to copy.
    QCOMPARE(GMW_DS_Fetch(handle, buffer, 40, 0), gm7s32::kFetchNotPrepared);
    // A null buffer is accepted for the sizing call, since its size of 0 means nothing is written.
    const int32_t size = GMW_DS_Fetch(handle, nullptr, 0, 20);
    QVERIFY(size > 0);
    // One byte short is refused, and the buffer's first byte is still nul afterwards, so no
    // partial text was copied.
    QCOMPARE(GMW_DS_Fetch(handle, buffer, size - 1, 0), gm7s32::kFetchBufferTooSmall);
    QCOMPARE(std::string(buffer), ""s);
    // A null buffer, a negative size and a negative count are each refused with a negative result.
    QVERIFY(GMW_DS_Fetch(handle, nullptr, size, 0) < 0);
    QVERIFY(GMW_DS_Fetch(handle, buffer, -1, 0) < 0);
    QVERIFY(GMW_DS_Fetch(handle, buffer, size, -5) < 0);
    // The prepared text is still there for a proper reading call.
    QCOMPARE(GMW_DS_Fetch(handle, buffer, size, 0), size);
    QCOMPARE(GMW_DS_Close(handle), 0);
    // Once closed, the handle is unknown: fetching answers kFetchBadHandle and a second close
    // fails, as do closes of 0 and of a negative handle.
    QCOMPARE(GMW_DS_Fetch(handle, buffer, 0, 20), gm7s32::kFetchBadHandle);
    QVERIFY(GMW_DS_Close(handle) < 0);
    QVERIFY(GMW_DS_Close(0) < 0);
    QVERIFY(GMW_DS_Close(-4) < 0);
}

void TestGm7s32Query::writesAreRefused_data()
{
    QTest::addColumn<QByteArray>("sql");
    QTest::newRow("insert") << QByteArray("insert into contact1 (recid) values ('X')");
    QTest::newRow("update") << QByteArray("update contact1 set company='gone'");
    QTest::newRow("delete") << QByteArray("delete from contsupp");
    QTest::newRow("replace") << QByteArray("replace into contact1 (recid) values ('R1')");
    QTest::newRow("drop") << QByteArray("drop table contact1");
    QTest::newRow("create") << QByteArray("create table t (a)");
    QTest::newRow("pragma") << QByteArray("pragma journal_mode=delete");
    QTest::newRow("attach") << QByteArray("attach database 'intruder.db' as x");
    QTest::newRow("begin") << QByteArray("begin immediate");
    QTest::newRow("vacuum") << QByteArray("vacuum");
    // Several statements in one call are refused even when the first is a read, so a write cannot
    // follow behind a select.
    QTest::newRow("write after a read") << QByteArray("select 1; delete from contact1");
    QTest::newRow("two reads") << QByteArray("select 1; select 2");
    // A statement that opens with WITH is still refused, because the statement the CTE leads into
    // deletes.
    QTest::newRow("write in a CTE")
        << QByteArray("with x as (select 1) delete from contact1 where recid in (select * from x)");
    // The users table is refused even for a plain select, whether its hash column is named or
    // reached through *.
    QTest::newRow("password hashes") << QByteArray("select passhash from users");
    QTest::newRow("password hashes by star") << QByteArray("select * from users");
}

void TestGm7s32Query::writesAreRefused()
{
    QFETCH(QByteArray, sql);
    // snapshot reads all five contact tables through a separate connection, so comparing it before
    // and after shows that the refused statement changed no row.
    const std::string before = m_store->snapshot();
    const int32_t handle = GMW_DS_Query(sql.constData(), nullptr, nullptr, nullptr);
    QCOMPARE(handle, gm7s32::kQueryRefused);
    GMW_DS_Close(handle);
    QCOMPARE(m_store->snapshot(), before);
    QCOMPARE(m_store->value("PRAGMA journal_mode"), "wal"s);
    QCOMPARE(m_store->value("SELECT count(*) FROM sqlite_master WHERE name='t'"), "0"s);
}

void TestGm7s32Query::failingQueries_data()
{
    QTest::addColumn<QByteArray>("sql");
    QTest::addColumn<bool>("null");
    QTest::addColumn<int>("expected");
    // Statements SQLite itself rejects answer kQueryError; blank or null text answers
    // kQueryInvalid instead.
    QTest::newRow("syntax error") << QByteArray("selec recid from contact1") << false
                                  << int(gm7s32::kQueryError);
    QTest::newRow("unknown table")
        << QByteArray("select recid from contact9") << false << int(gm7s32::kQueryError);
    QTest::newRow("unknown column")
        << QByteArray("select nosuch from contact1") << false << int(gm7s32::kQueryError);
    QTest::newRow("unterminated literal")
        << QByteArray("select recid from contact1 where recid='R1") << false
        << int(gm7s32::kQueryError);
    QTest::newRow("blank") << QByteArray("   ") << false << int(gm7s32::kQueryInvalid);
    QTest::newRow("null") << QByteArray() << true << int(gm7s32::kQueryInvalid);
}

void TestGm7s32Query::failingQueries()
{
    QFETCH(QByteArray, sql);
    QFETCH(bool, null);
    QFETCH(int, expected);
    const int32_t handle =
        GMW_DS_Query(null ? nullptr : sql.constData(), nullptr, nullptr, nullptr);
    QCOMPARE(handle, expected);
    char buffer[1] = {0};
    // The negative result is not a handle: fetching and closing with it both fail.
    QVERIFY(GMW_DS_Fetch(handle, buffer, 0, 20) < 0);
    QVERIFY(GMW_DS_Close(handle) < 0);
}

void TestGm7s32Query::programLookups_data()
{
    QTest::addColumn<QByteArray>("sql");
    QTest::addColumn<QByteArray>("expected");
    // The program's lookup of a contact by address, left open so each row appends its address and
    // the closing quote and parenthesis.
    const QByteArray email =
        "select recid from contact1 where accountno in (select accountno from contsupp where "
        "contsupref='";
    QTest::newRow("e-mail") << email + "john@x.com')" << QByteArray("3000-0001\r\nR1\r\n");
    QTest::newRow("e-mail in other case")
        << email + "JOHN@X.Com')" << QByteArray("3000-0001\r\nR1\r\n");
    // The doubled apostrophe in the literal and the mixed case must still match the lower-case
    // address stored for A3.
    QTest::newRow("e-mail with apostrophe")
        << email + "O''Brien@x.com')" << QByteArray("3000-0001\r\nR3\r\n");
    // Both contacts holding the shared address come back, so the header counts 0002.
    QTest::newRow("e-mail of two contacts")
        << email + "shared@x.com')" << QByteArray("3000-0002\r\nR2\r\nR3\r\n");
    QTest::newRow("e-mail unknown") << email + "nobody@x.com')" << QByteArray("3000-0000\r\n");
    // Every letter without regard to case, as GoldMine's SQL Server compares.
    QTest::newRow("e-mail in other case beyond ASCII") << email + "J\xC3\x96RG@\xC3\x89"
                                                                  "COLE.FR')"
                                                       << QByteArray("3000-0001\r\nR2\r\n");
    QTest::newRow("account number") << QByteArray("select accountno from contact1 where recid='R2'")
                                    << QByteArray("3000-0001\r\nA2\r\n");
}

void TestGm7s32Query::programLookups()
{
    QFETCH(QByteArray, sql);
    QFETCH(QByteArray, expected);
    // Twice: the second run reuses the compiled statement with new literals.
    for (int round = 0; round < 2; ++round) {
        // A count of 2000 takes every record of these lookups in one packet.
        QString packet = QString::fromStdString(queryPacket(sql.toStdString(), 2000));
        QCOMPARE(packet.toUtf8(), expected);
    }
}

void TestGm7s32Query::fieldList()
{
    // The field list the program offers for mapping, taken from contudef across every table whose
    // dbfname starts with contact.
    const std::string packet = queryPacket(
        "select field_name from contudef where dbfname like 'contact%' and field_name<>'ACCOUNTNO' "
        "and field_name<>'RECID' order by field_name");
    const std::vector<std::string> names = packetLines(packet);
    // More than 30 names, with ADDRESS1 first and the rest in order, as the ORDER BY asks.
    QVERIFY(names.size() > 30);
    QCOMPARE(names.front(), "ADDRESS1"s);
    QVERIFY(std::is_sorted(names.begin(), names.end()));
    // Each usual field must appear exactly once, so no name is listed twice across the contact
    // tables.
    for (const char *expected : {"COMPANY", "CONTACT", "LASTNAME", "NOTES", "KEY1", "UINDUSTRY"})
        QVERIFY2(std::count(names.begin(), names.end(), expected) == 1, expected);
    // The query itself leaves out only ACCOUNTNO and RECID; the other three must not be in the
    // answer even though the query does not exclude them.
    for (const char *hidden : {"ACCOUNTNO", "RECID", "U_COMPANY", "CREATEBY", "LASTDATE"})
        QVERIFY2(std::count(names.begin(), names.end(), hidden) == 0, hidden);
    // The header's count is checked against the lines read: adding 10000 keeps the leading zeros,
    // so 37 names give 10037 and then 0037.
    QCOMPARE(packet.substr(5, 4), std::to_string(10000 + names.size()).substr(1));
}

void TestGm7s32Query::sameLookupOpenTwice()
{
    const int32_t first =
        GMW_DS_Query("select accountno from contact1 where recid='R1'", nullptr, nullptr, nullptr);
    const int32_t second =
        GMW_DS_Query("select accountno from contact1 where recid='R3'", nullptr, nullptr, nullptr);
    // Two handles are open at once, with statements that differ only in their literal.
    QVERIFY(first > 0 && second > 0 && first != second);
    // Fetched in the opposite order to opening, each handle must still answer the record of its
    // own literal.
    QCOMPARE(fetchPacket(second, 20), "3000-0001\r\nA3\r\n"s);
    QCOMPARE(fetchPacket(first, 20), "3000-0001\r\nA1\r\n"s);
    GMW_DS_Close(first);
    GMW_DS_Close(second);
}

void TestGm7s32Query::lookupStaysIndexed()
{
    // The program's e-mail lookup, as it sends it: folding case must not make
    // it read every support record.
    const auto plan = TestStore::rows(
        m_store->commonFile(),
        "EXPLAIN QUERY PLAN select recid from contact1 where accountno in (select accountno from "
        "contsupp where rectype='P' and contact='E-mail Address' and "
        "contsupref='J\xC3\x96RG@x.com' "
        "and (address1='' or address1 is null)) order by recid desc");
    // The last column of EXPLAIN QUERY PLAN is the plan's detail; every line is gathered so that a
    // failure prints the whole plan.
    std::string detail;
    for (const auto &row : plan)
        detail += row.back() + "\n";
    // An equality search on the CONTSUPREF index is required; a scan of contsupp would mean the
    // collation of the comparison no longer matches the index's.
    QVERIFY2(detail.find("SEARCH contsupp USING INDEX CONTSUPP_CONTSUPREF (CONTSUPREF=?)") !=
                 std::string::npos,
             detail.c_str());
}

void TestGm7s32Query::storesMadeBeforeFoldingAreUpgraded()
{
    // A store as earlier versions made it: references compared in ASCII only.
    TestStore old;
    QVERIFY(old.created());
    // writable_schema lets the stored CREATE text of CONTSUPP and of its CONTSUPREF index be
    // rewritten to NOCASE, which folds only ASCII letters.
    QVERIFY(TestStore::exec(
        old.commonFile(),
        "PRAGMA writable_schema=ON;"
        "UPDATE sqlite_master SET sql=replace(sql, 'COLLATE GMFOLD', 'COLLATE NOCASE') "
        "WHERE name='CONTSUPP';"
        "UPDATE sqlite_master SET sql='CREATE INDEX CONTSUPP_CONTSUPREF ON CONTSUPP (CONTSUPREF "
        "COLLATE NOCASE)' WHERE name='CONTSUPP_CONTSUPREF';"
        "PRAGMA writable_schema=OFF;"));
    // REINDEX rebuilds the index under the rewritten collation before the row whose address has a
    // letter beyond ASCII is added.
    QVERIFY(TestStore::exec(old.commonFile(),
                            "REINDEX; INSERT INTO CONTACT1 (ACCOUNTNO, RECID) VALUES ('B1', 'Q1');"
                            "INSERT INTO CONTSUPP (ACCOUNTNO, RECTYPE, CONTACT, CONTSUPREF, RECID) "
                            "VALUES ('B1', 'P', 'E-mail Address', '\xC3\xB6@x.com', 'T1')"));
    // Loading the store is what must turn its schema back to GMFOLD.
    QCOMPARE(old.load(), 0);
    const auto schema =
        TestStore::rows(old.commonFile(), "SELECT sql FROM sqlite_master WHERE name='CONTSUPP'");
    QVERIFY(schema.at(0).at(0).find("GMFOLD") != std::string::npos);
    // The upgrade keeps the one support row, and the upper-case address now finds B1, which a
    // NOCASE comparison would not match for a letter beyond ASCII.
    QCOMPARE(old.rows("SELECT count(*) FROM CONTSUPP").at(0).at(0), std::string("1"));
    QCOMPARE(queryPacket("select accountno from contsupp where contsupref='\xC3\x96@X.COM'", 20),
             std::string("3000-0001\r\nB1\r\n"));
    // Back to the store the other tests use.
    QCOMPARE(m_store->load(), 0);
}

QTEST_GUILESS_MAIN(TestGm7s32Query)
#include "TestGm7s32Query.moc"
