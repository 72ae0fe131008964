# SQLite for the Windows builds: the public-domain amalgamation that
# scripts/fetch-sqlite puts in RUVELO_SQLITE_DIR (Debian's SQLite is a Linux
# library), as the static SQLite::SQLite3.
set(RUVELO_SQLITE_DIR "${PROJECT_SOURCE_DIR}/build/third-party/sqlite" CACHE PATH
    "Directory holding sqlite3.c and sqlite3.h (scripts/fetch-sqlite puts them there)")
if(NOT EXISTS ${RUVELO_SQLITE_DIR}/sqlite3.c)
  message(FATAL_ERROR "No SQLite amalgamation in ${RUVELO_SQLITE_DIR}: "
                      "run scripts/fetch-sqlite ${RUVELO_SQLITE_DIR}")
endif()
add_library(sqlite3_amalgamation STATIC ${RUVELO_SQLITE_DIR}/sqlite3.c)
target_include_directories(sqlite3_amalgamation SYSTEM PUBLIC ${RUVELO_SQLITE_DIR})
target_compile_definitions(sqlite3_amalgamation PRIVATE SQLITE_OMIT_LOAD_EXTENSION)
set_target_properties(sqlite3_amalgamation PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
target_compile_options(sqlite3_amalgamation PRIVATE -w)
add_library(SQLite::SQLite3 ALIAS sqlite3_amalgamation)
