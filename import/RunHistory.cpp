/*
 * Keeps one folder per run or check under the application-data location, names and prunes those
 * folders, and stores the on/off setting as a mark file. newRun makes a folder and then prunes
 * past kRunsKept. runs() lists the folders by name, descending, which is newest first because the
 * names begin with date and time. unfinishedRun walks that list, reading each journal's header
 * before the whole file.
 */
#include "import/RunHistory.h"

#include "util/FileIdentity.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace import::history {

namespace {

// History is off while a file of this name exists in the history folder; its content is never
// read.
const QString OffMark = QStringLiteral(".off");

bool privateFolder(const QString &path)
{
    if (!QDir().mkpath(path))
        return false;
    // Owner-only permissions are set on every call, also on a folder that already existed. A
    // folder that cannot be made or restricted counts as a failure.
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The runs kept go from newest to oldest; the rest go.
void removeOldRuns()
{
    // This relies on runs() being newest first: indexes 0 to kRunsKept - 1 stay, so with 103
    // folders the three at 100 to 102 go.
    const QStringList all = runs();
    for (qsizetype i = kRunsKept; i < all.size(); ++i)
        QDir(all.at(i)).removeRecursively();
}

} // namespace

QString folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Ruvelo/runs");
}

bool enabled()
{
    // Any value but empty or "0" turns history off, so "1" and "no" both do.
    const QByteArray off = qgetenv("RUVELO_NO_HISTORY");
    if (!off.isEmpty() && off != "0")
        return false;
    return !QFile::exists(folder() + QLatin1Char('/') + OffMark);
}

Result<void> setEnabled(bool on)
{
    const QString mark = folder() + QLatin1Char('/') + OffMark;
    if (on) {
        // Turning history on when there is no mark succeeds without touching the disk.
        if (QFile::exists(mark) && !QFile::remove(mark))
            return Error{QStringLiteral("The history setting %1 cannot be changed.").arg(mark)};
        return {};
    }
    QFile file(mark);
    // Opening for writing creates the empty mark file, and the folder is made first so that it can
    // hold it.
    if (!privateFolder(folder()) || !file.open(QIODevice::WriteOnly))
        return Error{QStringLiteral("The history setting %1 cannot be written.").arg(mark)};
    return {};
}

Result<QString> newRun(const QString &workbookPath)
{
    if (!privateFolder(folder()))
        return Error{QStringLiteral("The run history %1 cannot be made.").arg(folder())};
    // "2026-12-13 14.05.33 contacts.xlsx": sorts by time; a second run in the
    // same second gets a number.
    QString name = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH.mm.ss")) +
                   QLatin1Char(' ') + QFileInfo(workbookPath).fileName();
    // A slash would make the name a nested path, so it becomes an underscore.
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    QString path = folder() + QLatin1Char('/') + name;
    // The first clash gets " (2)", then " (3)", and so on until the name is free.
    for (int again = 2; QFileInfo::exists(path); ++again)
        path = folder() + QLatin1Char('/') + name + QStringLiteral(" (%1)").arg(again);
    if (!privateFolder(path))
        return Error{QStringLiteral("The run history %1 cannot be made.").arg(path)};
    // Pruning runs after the new folder exists, so that folder counts among the kept ones.
    removeOldRuns();
    return path;
}

QStringList runs()
{
    QDir dir(folder());
    QStringList found;
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::Reversed);
    for (const QFileInfo &entry : entries)
        found.append(entry.absoluteFilePath());
    return found;
}

QString runFolderOf(const QString &path)
{
    const QFileInfo info(path);
    // A directory gives itself; any other path, existing or not, gives its parent folder.
    return info.isDir() ? info.absoluteFilePath() : info.absolutePath();
}

std::optional<Journal> unfinishedRun(const QString &workbookPath, const QString &contactDatabase,
                                     const QString &sysDir, const QString &commonDir)
{
    for (const QString &run : runs()) {
        const QString path = run + QLatin1Char('/') + QLatin1String(kJournalName);
        // Each run's first line says which it was: the others are never read whole.
        const Result<Journal> header = readJournal(path, true);
        // Runs of other workbooks, checks, and journals whose header cannot be read are skipped.
        if (!header || header->kind != QLatin1String("run") ||
            !util::sameFile(header->workbook, workbookPath))
            continue;
        // The contact database files are compared when both sides name one. Otherwise both the
        // system and common folders must match exactly as text.
        const bool sameStore = !contactDatabase.isEmpty() && !header->contactDatabase.isEmpty()
                                   ? util::sameFile(header->contactDatabase, contactDatabase)
                                   : header->sysDir == sysDir && header->commonDir == commonDir;
        if (!sameStore)
            continue;
        const Result<Journal> journal = readJournal(path);
        if (!journal)
            continue;
        // Only the last run of this workbook into this store counts.
        if (journal->complete() || journal->rows.isEmpty())
            return std::nullopt;
        return *journal;
    }
    return std::nullopt;
}

} // namespace import::history
