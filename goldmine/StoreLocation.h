#pragma once

#include <QString>
#include <QStringList>

namespace goldmine {

struct ConnectionSettings;

// Where the GoldMine store the settings name keeps its files, as far as this
// program can see them. The API library reads the system folder's
// "gm7s32.ini", whose [Aliases] section names each alias's database file
// ("Common:=common.db", relative to the folder). GoldMine's own database
// server keeps its files out of this program's sight: there the system folder
// and its configuration file are all that can be named, and the database is
// known only by its aliases.
struct StoreLocation
{
    QString systemFolder;
    QString configFile;      // empty when the folder holds none
    QStringList databases;   // every alias's file, with SQLite's files beside it
    QString contactDatabase; // the common alias's file; empty when not known
};

StoreLocation locateStore(const ConnectionSettings &settings);

} // namespace goldmine
