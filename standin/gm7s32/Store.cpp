/*
 * Makes a new store in a directory: goldmine.db with the user table, common.db with the contact
 * tables, and then the configuration file that names both by alias. createStore checks the user
 * name and that no store file exists yet, makes the folder and each file private, and hashes the
 * password. It then hands each database to createDatabase, which lays out the schema in one
 * transaction and, for goldmine.db only, adds the first user row. If any later step fails or
 * throws, every file the call created is removed again, along with its SQLite side files.
 */
#include "Store.h"

#include "CaseFolding.h"
#include "Config.h"
#include "Password.h"
#include "Platform.h"
#include "Schema.h"
#include "Text.h"

#include <sqlite3.h>

#include <ctime>
#include <filesystem>
#include <vector>

namespace gm7s32 {

namespace {

namespace fs = std::filesystem;

constexpr const char *kGoldMineFile = "goldmine.db";
constexpr const char *kCommonFile = "common.db";
// GoldMine's user names are at most eight characters.
constexpr std::size_t kUserNameWidth = 8;

// Stores the message only when the caller gave a place for it, and always returns false, so a
// failing step can end with return fail(...).
bool fail(std::string *error, const std::string &message)
{
    if (error)
        *error = message;
    return false;
}

// Creates one database file with its schema, all in one transaction.
bool createDatabase(const fs::path &path, const std::vector<std::string> &schema,
                    const std::string &userName, const std::string &hash, std::string *error)
{
    sqlite3 *db = nullptr;
    const int opened = sqlite3_open_v2(sqliteFileName(path).c_str(), &db,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // Reads SQLite's message before closing, since the handle is gone afterwards; a null handle
    // after a failed open means SQLite could not allocate one. Closing a null handle does nothing,
    // and closing with the transaction still open rolls all of it back, so a half-laid-out file
    // keeps no tables.
    const auto closeWith = [&](const std::string &message) {
        const std::string detail = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close_v2(db);
        return fail(error, message + " " + path.string() + ": " + detail);
    };
    // The fold collation is registered before any statement runs, so schema statements that name
    // it can be prepared.
    if (opened != SQLITE_OK || !registerFoldCollation(db))
        return closeWith("cannot create");
    // WAL is switched on before BEGIN, since SQLite cannot change to or from WAL inside a
    // transaction; the schema and the user row then commit together or not at all.
    if (sqlite3_exec(db, "PRAGMA journal_mode=WAL; BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
        return closeWith("cannot prepare");
    for (const std::string &statement : schema) {
        if (sqlite3_exec(db, statement.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            return closeWith("cannot lay out");
    }
    // Only goldmine.db gets a user row: createStore passes an empty hash for common.db.
    if (!hash.empty()) {
        const std::time_t seconds = std::time(nullptr);
        const std::tm local = localTime(seconds);
        // Sixteen bytes hold the ten characters of a YYYY-MM-DD date and its terminator.
        char date[16];
        std::strftime(date, sizeof date, "%Y-%m-%d", &local);
        sqlite3_stmt *insert = nullptr;
        // ?1 appears twice, so the user name fills both USERNAME and FULLNAME; for example, MASTER
        // becomes both.
        if (sqlite3_prepare_v2(db,
                               "INSERT INTO USERS (USERNAME, FULLNAME, PASSHASH, CREATEON, RECID) "
                               "VALUES (?1, ?1, ?2, ?3, ?4)",
                               -1, &insert, nullptr) != SQLITE_OK) {
            sqlite3_finalize(insert);
            return closeWith("cannot add the user to");
        }
        sqlite3_bind_text(insert, 1, userName.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, hash.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, date, -1, SQLITE_TRANSIENT);
        // The record id is USER followed by base36 of the creation time in seconds, with 11 as
        // base36's second argument. SQLITE_TRANSIENT makes SQLite copy the value, which this
        // temporary string needs because it is destroyed at the end of the statement.
        sqlite3_bind_text(insert, 4, ("USER" + base36(static_cast<uint64_t>(seconds), 11)).c_str(),
                          -1, SQLITE_TRANSIENT);
        // The statement is finalized before its result is checked, so neither path leaves it open
        // when the connection closes.
        const int stepped = sqlite3_step(insert);
        sqlite3_finalize(insert);
        if (stepped != SQLITE_DONE)
            return closeWith("cannot add the user to");
    }
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        return closeWith("cannot write");
    // A close that fails after the commit still reports failure, though the data is already
    // written.
    if (sqlite3_close_v2(db) != SQLITE_OK)
        return fail(error, "cannot close " + path.string());
    return true;
}

} // namespace

bool createStore(const std::string &directory, const std::string &userName,
                 const std::string &password, std::string *error)
{
    // Files this call made, in order, so that a failure removes only those.
    std::vector<fs::path> created;
    // Takes away what this call made, never a file that was there before.
    const auto removeCreated = [&] {
        std::error_code code;
        // The error_code form of remove never throws, so cleanup run from a catch cannot throw
        // again; the suffixes cover SQLite's side files.
        for (const fs::path &file : created) {
            for (const char *suffix : {"", "-wal", "-shm", "-journal"})
                fs::remove(file.string() + suffix, code);
        }
    };
    try {
        if (directory.empty())
            return fail(error, "no store directory given");
        // The name is upper-cased first, so the width and blank checks see what is stored: "bob"
        // is kept as BOB, while "administrator" (13 characters) or "J SMITH" (a blank) is refused.
        const std::string user = toUpperAscii(userName);
        if (user.empty() || characterCount(user) > kUserNameWidth ||
            user.find_first_of(" \t\r\n") != std::string::npos)
            return fail(error, "a user name has one to eight characters and no blanks");

        const fs::path root(directory);
        std::error_code code;
        // A quick refusal before anything is made; an error while looking counts as absent, and
        // createPrivateFile refuses an existing file again later.
        for (const char *name : {kConfigFileName, kGoldMineFile, kCommonFile}) {
            if (fs::exists(root / name, code))
                return fail(error, root.string() + " already holds a store; not overwriting it");
        }
        // The store holds every contact and the password hash: its folder and
        // files are the owner's alone.
        std::string detail;
        if (!makePrivateDirectory(root, &detail))
            return fail(error, detail);

        std::string hash;
        // Only the hash goes on to the database; the password itself reaches no other step here.
        if (!hashPassword(password.c_str(), &hash))
            return fail(error, "cannot hash the password");

        // Each file is made anew, so a store that another process creates at
        // the same moment is refused rather than overwritten.
        const auto createFile = [&](const char *name) {
            const fs::path path = root / name;
            switch (createPrivateFile(path, &detail)) {
            case NewFile::Created:
                created.push_back(path);
                return true;
            case NewFile::Exists:
                return fail(error, root.string() + " already holds a store; not overwriting it");
            case NewFile::Failed:
                break;
            }
            return fail(error, detail);
        };
        // Both files are claimed before either is laid out, and the short-circuit stops at the
        // first failure.
        if (!createFile(kGoldMineFile) || !createFile(kCommonFile) ||
            !createDatabase(root / kGoldMineFile, goldMineSchema(), user, hash, error) ||
            !createDatabase(root / kCommonFile, contactSetSchema(), user, {}, error)) {
            removeCreated();
            return false;
        }
        // The configuration comes last: until it exists the store does not open.
        StoreConfig config;
        config.addAlias(goldMineAlias(), kGoldMineFile);
        config.addAlias(commonAlias(), kCommonFile);
        // The configuration file is claimed through createFile too, so it is removed with the rest
        // if writing it fails.
        if (!createFile(kConfigFileName) || !config.write(root, error)) {
            removeCreated();
            return false;
        }
        return true;
    } catch (const std::exception &exception) {
        removeCreated();
        return fail(error, exception.what());
    } catch (...) {
        removeCreated();
        return fail(error, "cannot create the store");
    }
}

// The alias the configuration maps to goldmine.db; commonAlias below is the one for common.db.
std::string goldMineAlias()
{
    return "GoldMine:";
}

std::string commonAlias()
{
    return "Common:";
}

} // namespace gm7s32
