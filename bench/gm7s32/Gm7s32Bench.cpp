// Writes N contacts through GMW_Execute("WriteContact") and looks each up by
// e-mail through GMW_DS_Query/GMW_DS_Fetch with the program's SQL, then does
// the same work directly with the SQLite C API (prepared statements, one
// transaction per contact) on a second store, the two sides alternating in
// chunks; prints calls per second and the ratio API/direct.
//
//   gm7s32-bench [contacts] [work directory]
#include "goldmine/gm7s32.h"
#include "standin/gm7s32/CaseFolding.h"
#include "standin/gm7s32/Store.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Elapsed time on the steady clock as fractional seconds; the steady clock does not jump when the
// wall clock is set, so chunk timings stay comparable.
double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Distinct for each index, and both sides derive it from the same index, so a lookup of i finds
// exactly the contact written for i on either store.
std::string email(int i)
{
    return "contact" + std::to_string(i) + "@bench.example.com";
}

std::string contactName(int i)
{
    return "Contact " + std::to_string(i);
}

// Upper-cases ASCII letters byte by byte and leaves every other byte as it is, whatever the
// locale; the direct side fills each U_ column with it, e.g. "Bench Company" becomes "BENCH
// COMPANY".
std::string upper(std::string text)
{
    for (char &c : text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// Every failure in the benchmark ends here with status 1, so a run that prints its figures met no
// error.
[[noreturn]] void die(const std::string &message)
{
    std::fprintf(stderr, "gm7s32-bench: %s\n", message.c_str());
    std::exit(1);
}

// Seconds one side spent, summed over all chunks, kept apart for the write phase and the lookup
// phase.
struct Figures
{
    double writeSeconds = 0;
    double lookupSeconds = 0;
};

// The side that goes through the program's C API: one store created and loaded at construction,
// and one name-value container reused for every write.
class ThroughApi
{
public:
    explicit ThroughApi(const std::string &directory)
    {
        std::string error;
        if (!gm7s32::createStore(directory, "BENCH", "bench password", &error))
            die(error);
        // A negative result from the load is failure; the store it opens was created just before
        // with the same user and password.
        if (GMW_LoadBDE(directory.c_str(), "GoldMine:", "Common:", "BENCH", "bench password") < 0)
            die("cannot load the store");
        // Created once; write empties it after each contact instead of making a new container.
        m_container = GMW_NV_Create();
    }

    void write(int i)
    {
        const std::string address = email(i);
        const std::string name = contactName(i);
        // The same five values Direct writes, so both stores hold comparable records.
        GMW_NV_SetValue(m_container, "Email", address.c_str());
        GMW_NV_SetValue(m_container, "CONTACT", name.c_str());
        GMW_NV_SetValue(m_container, "COMPANY", "Bench Company");
        GMW_NV_SetValue(m_container, "CITY", "Bergen");
        GMW_NV_SetValue(m_container, "PHONE1", "+47 555 01234");
        // Negative means the write failed; any other result counts as success.
        if (GMW_Execute("WriteContact", m_container) < 0)
            die("WriteContact failed");
        // Empties the container so the next contact starts with no fields left over from this one.
        GMW_NV_EraseAll(m_container);
    }

    void lookup(int i)
    {
        // The address goes straight into the SQL text; addresses from email contain no quote, so
        // the literal stays intact.
        const std::string sql = "select recid from contact1 where accountno in (select accountno "
                                "from contsupp where contsupref='" +
                                email(i) + "')";
        // Handles above zero are valid; zero or a negative value ends the run.
        const int32_t handle = GMW_DS_Query(sql.c_str(), nullptr, nullptr, nullptr);
        if (handle <= 0)
            die("query failed");
        char one[1] = {0};
        // Sizing call: a zero size with a count of 2000 asks for the size the result needs, with a
        // one-byte buffer.
        const int32_t size = GMW_DS_Fetch(handle, one, 0, 2000);
        if (size < 0)
            die("sizing call failed");
        // One byte more than the reported size, so the read has room for its closing position.
        m_buffer.assign(static_cast<std::size_t>(size) + 1, '\0');
        const int32_t length = GMW_DS_Fetch(handle, m_buffer.data(), size, 0);
        // One record: its 15-character record id after the header.
        if (length != 11 + 15 + 2 || m_buffer.compare(5, 4, "0001") != 0)
            die("lookup of " + email(i) + " found no single record");
        // Reached only after a successful lookup; each lookup opens and closes its own query.
        GMW_DS_Close(handle);
    }

private:
    int32_t m_container = 0;
    std::string m_buffer;
};

// The same work done with SQLite directly on a second store: statements prepared once here and
// reused, each contact written in its own transaction.
class Direct
{
public:
    // Opened read-write without the create flag, so the file must already exist; main makes it
    // with createStore before constructing this object.
    explicit Direct(const std::string &file)
    {
        // The store's e-mail references compare by its own collation.
        if (sqlite3_open_v2(file.c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
            !gm7s32::registerFoldCollation(m_db))
            die("cannot open " + file);
        // The store's e-mail references compare without regard to case.
        if (!gm7s32::registerFoldCollation(m_db))
            die("cannot register the store's collation");
        // Waits up to 5000 ms on a locked database instead of failing at once with a busy error.
        sqlite3_busy_timeout(m_db, 5000);
        exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL");
        // BEGIN IMMEDIATE takes the write lock when the transaction starts, so a busy error, if
        // any, comes there and not between the inserts.
        m_begin = prepare("BEGIN IMMEDIATE");
        m_commit = prepare("COMMIT");
        // Twelve parameters for fifteen columns: ?2, ?3 and ?4 fill both the creation and the
        // last-change user, date and time.
        m_contact1 = prepare("INSERT INTO CONTACT1 (ACCOUNTNO, CREATEBY, CREATEON, CREATEAT, "
                             "LASTUSER, LASTDATE, LASTTIME, CONTACT, U_CONTACT, COMPANY, "
                             "U_COMPANY, CITY, U_CITY, PHONE1, RECID) VALUES (?1, ?2, ?3, ?4, ?2, "
                             "?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
        m_contact2 = prepare("INSERT INTO CONTACT2 (ACCOUNTNO, LASTDATE, LASTTIME, RECID) VALUES "
                             "(?1, ?2, ?3, ?4)");
        // The record type and the label with its upper-case form are fixed; ?2 is the address and
        // ?6 its upper-cased copy.
        m_contsupp = prepare("INSERT INTO CONTSUPP (ACCOUNTNO, RECTYPE, CONTACT, CONTSUPREF, "
                             "ADDRESS1, LASTUSER, LASTDATE, LASTTIME, U_CONTACT, U_CONTSUPREF, "
                             "U_ADDRESS1, RECID) VALUES (?1, 'P', 'E-mail Address', ?2, '', ?3, "
                             "?4, ?5, 'E-MAIL ADDRESS', ?6, '', ?7)");
        // The query ThroughApi sends as text, here with the address bound as ?1 instead of spliced
        // in.
        m_lookup = prepare("select recid from contact1 where accountno in (select accountno from "
                           "contsupp where contsupref=?1)");
    }
    // Every statement is finalized before the connection is closed.
    ~Direct()
    {
        for (sqlite3_stmt *statement :
             {m_begin, m_commit, m_contact1, m_contact2, m_contsupp, m_lookup})
            sqlite3_finalize(statement);
        sqlite3_close_v2(m_db);
    }

    void write(int i)
    {
        char id[32];
        // Account number zero-padded to 20 digits; for 42 its last 13 digits (from index 7) after
        // a two-letter prefix make the 15-character record id "C10000000000042".
        std::snprintf(id, sizeof id, "%020d", i);
        const std::string accountNo = id;
        const std::string address = email(i);
        const std::string name = contactName(i);
        // BEGIN and COMMIT take no parameters; the three inserts between them are committed
        // together.
        run(m_begin, {});
        run(m_contact1,
            {accountNo, "BENCH", "2024-01-01", "12:00", name, upper(name), "Bench Company",
             "BENCH COMPANY", "Bergen", "BERGEN", "+47 555 01234", "C1" + accountNo.substr(7)});
        run(m_contact2, {accountNo, "2024-01-01", "12:00", "C2" + accountNo.substr(7)});
        run(m_contsupp, {accountNo, address, "BENCH", "2024-01-01", "12:00", upper(address),
                         "CS" + accountNo.substr(7)});
        run(m_commit, {});
    }

    void lookup(int i)
    {
        const std::string address = email(i);
        // SQLITE_TRANSIENT makes SQLite copy the text, since address is destroyed when the method
        // returns.
        sqlite3_bind_text(m_lookup, 1, address.data(), static_cast<int>(address.size()),
                          SQLITE_TRANSIENT);
        int found = 0;
        std::string recid;
        // Steps through every row so that a second match is counted rather than missed.
        while (sqlite3_step(m_lookup) == SQLITE_ROW) {
            recid = reinterpret_cast<const char *>(sqlite3_column_text(m_lookup, 0));
            ++found;
        }
        // The reset lets the statement run again on the next lookup, where a new binding replaces
        // this one.
        sqlite3_reset(m_lookup);
        // Exactly one row whose record id has the 15 characters write gives every id.
        if (found != 1 || recid.size() != 15)
            die("direct lookup of " + address + " found no single record");
    }

private:
    void exec(const char *sql)
    {
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            die(sqlite3_errmsg(m_db));
    }
    sqlite3_stmt *prepare(const char *sql)
    {
        sqlite3_stmt *statement = nullptr;
        // Length -1 reads the SQL up to its closing zero; any preparation failure ends the run
        // with SQLite's message.
        if (sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) != SQLITE_OK)
            die(sqlite3_errmsg(m_db));
        return statement;
    }
    // Binds values to parameters 1, 2, … in list order, each copied; SQLITE_DONE is required, so
    // it suits only statements that return no rows, and the reset readies the statement for its
    // next use.
    void run(sqlite3_stmt *statement, const std::vector<std::string> &values)
    {
        int index = 1;
        for (const std::string &value : values)
            sqlite3_bind_text(statement, index++, value.data(), static_cast<int>(value.size()),
                              SQLITE_TRANSIENT);
        if (sqlite3_step(statement) != SQLITE_DONE)
            die(sqlite3_errmsg(m_db));
        sqlite3_reset(statement);
    }

    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_begin = nullptr;
    sqlite3_stmt *m_commit = nullptr;
    sqlite3_stmt *m_contact1 = nullptr;
    sqlite3_stmt *m_contact2 = nullptr;
    sqlite3_stmt *m_contsupp = nullptr;
    sqlite3_stmt *m_lookup = nullptr;
};

// Runs both sides in alternating chunks, so a busy machine slows both alike.
template <typename Side> double timed(Side &side, void (Side::*work)(int), int from, int to)
{
    // Times the indices from up to but not including to, through a member-function pointer, so one
    // template serves both sides and both methods.
    const auto start = Clock::now();
    for (int i = from; i < to; ++i)
        (side.*work)(i);
    return secondsSince(start);
}

} // namespace

int main(int argc, char **argv)
{
    // atoi gives 0 for text that is not a number, which the next check rejects along with negative
    // counts.
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    if (count <= 0)
        die("the contact count must be positive");
    namespace fs = std::filesystem;
    // Without a second argument each run gets its own folder under the temporary directory, named
    // by process id.
    const fs::path work =
        argc > 2 ? fs::path(argv[2])
                 : fs::temp_directory_path() / ("gm7s32-bench-" + std::to_string(::getpid()));
    // Whatever the work folder already holds is deleted, a folder given on the command line
    // included, so each run starts from empty stores.
    fs::remove_all(work);

    ThroughApi api((work / "api").string());
    std::string error;
    if (!gm7s32::createStore((work / "direct").string(), "BENCH", "bench password", &error))
        die(error);
    Direct direct((work / "direct" / "common.db").string());

    // Example: 1200 contacts run as chunks 0–500, 500–1000 and 1000–1200; min keeps the last chunk
    // from passing count.
    constexpr int kChunk = 500;
    Figures apiFigures;
    Figures directFigures;
    // Every write finishes before the first lookup, so each looked-up contact exists on both
    // stores.
    for (int from = 0; from < count; from += kChunk) {
        const int to = std::min(count, from + kChunk);
        apiFigures.writeSeconds += timed(api, &ThroughApi::write, from, to);
        directFigures.writeSeconds += timed(direct, &Direct::write, from, to);
    }
    for (int from = 0; from < count; from += kChunk) {
        const int to = std::min(count, from + kChunk);
        apiFigures.lookupSeconds += timed(api, &ThroughApi::lookup, from, to);
        directFigures.lookupSeconds += timed(direct, &Direct::lookup, from, to);
    }
    const Figures &apiResult = apiFigures;
    const Figures &directResult = directFigures;

    // Calls per second over all contacts, e.g. 100000 in 20 s gives 5000.
    const auto rate = [count](double seconds) {
        return count / seconds;
    };
    std::printf("contacts: %d\n", count);
    std::printf("%-8s %14s %14s %8s\n", "", "API calls/s", "direct calls/s", "ratio");
    // The ratio is direct time as a percentage of API time: 4 s direct against 10 s through the
    // API prints 40%.
    std::printf("%-8s %14.0f %14.0f %7.0f%%\n", "writes", rate(apiResult.writeSeconds),
                rate(directResult.writeSeconds),
                100.0 * directResult.writeSeconds / apiResult.writeSeconds);
    std::printf("%-8s %14.0f %14.0f %7.0f%%\n", "lookups", rate(apiResult.lookupSeconds),
                rate(directResult.lookupSeconds),
                100.0 * directResult.lookupSeconds / apiResult.lookupSeconds);
    // A folder given on the command line is kept after the run; the temporary one is removed.
    if (argc <= 2)
        fs::remove_all(work);
    return 0;
}
