/*
 * Wraps one SQLite connection that it owns: it registers the folding collation, installs an
 * authorizer, and runs parameterized SQL through a cache of prepared statements keyed by their SQL
 * text. Each of run, exists, firstValue and stepInsert borrows a statement, binds its values as
 * text to ?1, ?2 and so on, steps it once and lets ResetOnExit rewind it for the next borrower.
 * SQLite failures become CallFailure carrying a GMW_Execute code. While a CallerSql guard lives,
 * m_callerSql makes the authorizer allow only reading, and never of USERS.PASSHASH.
 */
#include "Database.h"

#include "CaseFolding.h"
#include "Text.h"

#include <sqlite3.h>

#include <climits>

namespace gm7s32 {

namespace {

// trimCache empties the cache once it holds more than this many distinct SQL texts, so 257 entries
// trigger it and 256 do not.
constexpr std::size_t kStatementCacheLimit = 256;

// Readies a cached statement for its next use when the borrower is done.
class ResetOnExit
{
public:
    explicit ResetOnExit(sqlite3_stmt *statement)
        : m_statement(statement)
    {}
    // Resetting rewinds the statement so it can be stepped again, and clearing sets every
    // parameter back to NULL, so values from this use never reach a later call that binds fewer.
    ~ResetOnExit()
    {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }
    ResetOnExit(const ResetOnExit &) = delete;
    ResetOnExit &operator=(const ResetOnExit &) = delete;

private:
    sqlite3_stmt *m_statement;
};

// The GMW_Execute code for a failed SQLite call.
int32_t failureCode(int status)
{
    // Extended result codes keep the primary code in the low byte, so SQLITE_BUSY_SNAPSHOT (517,
    // 0x205) maps like SQLITE_BUSY (5).
    switch (status & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return kExecDatabaseBusy;
    case SQLITE_READONLY:
        return kExecDatabaseReadOnly;
    case SQLITE_FULL:
        return kExecDatabaseFull;
    case SQLITE_IOERR:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_CANTOPEN:
        return kExecDatabaseIoError;
    default:
        return kExecDatabaseError;
    }
}

// Values go to parameters 1..n in order, and SQLITE_TRANSIENT makes SQLite copy each one. An
// oversized value or a failed bind throws, and the caller's ResetOnExit still clears whatever was
// already bound.
void bindAll(sqlite3_stmt *statement, const std::vector<std::string> &values)
{
    int index = 1;
    for (const std::string &value : values) {
        if (value.size() > static_cast<std::size_t>(INT_MAX) ||
            sqlite3_bind_text(statement, index++, value.data(), static_cast<int>(value.size()),
                              SQLITE_TRANSIENT) != SQLITE_OK)
            throw CallFailure{kExecDatabaseError};
    }
}

} // namespace

// A NULL column gives a null pointer and comes back as empty text. The length is taken from
// sqlite3_column_bytes after the text call, so embedded zero bytes are kept.
std::string columnText(sqlite3_stmt *statement, int column)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    return text ? std::string(text,
                              static_cast<std::size_t>(sqlite3_column_bytes(statement, column)))
                : std::string();
}

// The authorizer receives this pointer, so the object must outlive every statement prepared on db.
Database::Database(sqlite3 *db)
    : m_db(db)
{
    registerFoldCollation(m_db);
    sqlite3_set_authorizer(m_db, &Database::authorize, this);
}

// Cached statements are finalized first; otherwise sqlite3_close_v2 would only defer the close
// until they were.
Database::~Database()
{
    for (auto &[sql, statement] : m_statements)
        sqlite3_finalize(statement);
    sqlite3_close_v2(m_db);
}

Database::CallerSql::CallerSql(Database &database)
    : m_database(database)
{
    m_database.m_callerSql = true;
}

Database::CallerSql::~CallerSql()
{
    m_database.m_callerSql = false;
}

int Database::authorize(void *self, int action, const char *first, const char *second, const char *,
                        const char *)
{
    const auto *database = static_cast<const Database *>(self);
    if (!database->m_callerSql)
        return SQLITE_OK;
    switch (action) {
    case SQLITE_SELECT:
    case SQLITE_FUNCTION:
    case SQLITE_RECURSIVE:
        return SQLITE_OK;
    case SQLITE_READ:
        // Password hashes stay inside the store.
        if (first && second && equalsIgnoreCase(first, "USERS") &&
            equalsIgnoreCase(second, "PASSHASH"))
            return SQLITE_DENY;
        return SQLITE_OK;
    default:
        return SQLITE_DENY;
    }
}

// Matching is on the exact text, so two spellings of one query get two entries. The cache keeps
// ownership of each statement, and callers must not finalize it.
sqlite3_stmt *Database::cached(const std::string &sql)
{
    const auto found = m_statements.find(sql);
    if (found != m_statements.end())
        return found->second;
    sqlite3_stmt *statement = nullptr;
    const int prepared = sqlite3_prepare_v2(m_db, sql.c_str(), -1, &statement, nullptr);
    if (prepared != SQLITE_OK) {
        sqlite3_finalize(statement);
        throw CallFailure{failureCode(prepared)};
    }
    m_statements.emplace(sql, statement);
    return statement;
}

// This finalizes every cached statement, so no statement borrowed from cached may still be in use
// when it runs.
void Database::trimCache()
{
    if (m_statements.size() <= kStatementCacheLimit)
        return;
    for (auto &[sql, statement] : m_statements)
        sqlite3_finalize(statement);
    m_statements.clear();
}

// The statement must finish in one step. A query that yields a row gives SQLITE_ROW (100), which
// failureCode turns into kExecDatabaseError.
void Database::run(const std::string &sql, const std::vector<std::string> &values)
{
    sqlite3_stmt *statement = cached(sql);
    ResetOnExit reset(statement);
    bindAll(statement, values);
    const int stepped = sqlite3_step(statement);
    if (stepped != SQLITE_DONE)
        throw CallFailure{failureCode(stepped)};
}

bool Database::exists(const std::string &sql, const std::vector<std::string> &values)
{
    sqlite3_stmt *statement = cached(sql);
    ResetOnExit reset(statement);
    bindAll(statement, values);
    const int stepped = sqlite3_step(statement);
    if (stepped != SQLITE_ROW && stepped != SQLITE_DONE)
        throw CallFailure{failureCode(stepped)};
    return stepped == SQLITE_ROW;
}

// NULL in the first row's first column gives an empty string. Only a query with no rows gives
// nullopt.
std::optional<std::string> Database::firstValue(const std::string &sql,
                                                const std::vector<std::string> &values)
{
    sqlite3_stmt *statement = cached(sql);
    ResetOnExit reset(statement);
    bindAll(statement, values);
    const int stepped = sqlite3_step(statement);
    if (stepped == SQLITE_ROW)
        return columnText(statement, 0);
    if (stepped != SQLITE_DONE)
        throw CallFailure{failureCode(stepped)};
    return std::nullopt;
}

int Database::changes() const
{
    return sqlite3_changes(m_db);
}

// A constraint violation, such as a duplicate RECID under a unique index, answers false instead of
// throwing. It is recognized from either the step's code or the connection's latest error code.
bool Database::stepInsert(sqlite3_stmt *statement, const std::vector<std::string> &values)
{
    ResetOnExit reset(statement);
    bindAll(statement, values);
    const int stepped = sqlite3_step(statement);
    if (stepped == SQLITE_DONE)
        return true;
    if ((stepped & 0xff) != SQLITE_CONSTRAINT &&
        (sqlite3_errcode(m_db) & 0xff) != SQLITE_CONSTRAINT)
        throw CallFailure{failureCode(stepped)};
    return false;
}

// Only acts while a transaction is open, since autocommit is off then, and its own failure is
// ignored.
void Database::rollback()
{
    if (!sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

} // namespace gm7s32
