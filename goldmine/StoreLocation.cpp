/*
 * Finds a GoldMine store's files from its connection settings by reading the system folder's
 * gm7s32.ini. Each [Aliases] entry adds its database file, resolved against that folder, and
 * SQLite's companion files. The alias equal to the common folder setting becomes the contact
 * database. Anything missing or unreadable leaves its fields empty instead of failing.
 */
#include "goldmine/StoreLocation.h"

#include "goldmine/Startup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace goldmine {

namespace {

// A configuration file is a few lines; a larger one is not read.
constexpr qint64 kMaxConfigBytes = 64 * 1024;

} // namespace

StoreLocation locateStore(const ConnectionSettings &settings)
{
    StoreLocation location;
    location.systemFolder = settings.sSysDir;
    const QDir folder(settings.sSysDir);
    if (settings.sSysDir.isEmpty() || !folder.exists())
        return location;
    QFile config(folder.filePath(QStringLiteral("gm7s32.ini")));
    // The size is checked before opening, so an oversized file is never read.
    if (!config.exists() || config.size() > kMaxConfigBytes || !config.open(QIODevice::ReadOnly))
        return location;
    location.configFile = config.fileName();
    QString text = QString::fromUtf8(config.readAll());
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    bool inAliases = false;
    // Trimming each LF-split line also drops the CR of CRLF endings.
    for (QString line : text.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) ||
            line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Any other section heading ends the aliases, so only keys inside [Aliases] count.
            inAliases = line.compare(QLatin1String("[Aliases]"), Qt::CaseInsensitive) == 0;
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // A line with no '=', or one that begins with it, names no alias.
        if (!inAliases || equals <= 0)
            continue;
        const QString alias = line.left(equals).trimmed();
        // A relative path resolves against the system folder; an absolute one is kept.
        const QString file = QFileInfo(folder, line.mid(equals + 1).trimmed()).absoluteFilePath();
        for (const char *suffix : {"", "-wal", "-shm", "-journal"})
            location.databases.append(file + QLatin1String(suffix));
        if (alias.compare(settings.sCommonDir.trimmed(), Qt::CaseInsensitive) == 0)
            location.contactDatabase = file;
    }
    return location;
}

} // namespace goldmine
