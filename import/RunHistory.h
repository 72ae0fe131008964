#pragma once

#include "import/Errors.h"
#include "import/Journal.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace import {

// The record every run and check keeps of itself, one folder each, in the
// user's application-data folder (~/.local/share/Ruvelo/runs here,
// %LOCALAPPDATA%\Ruvelo\runs on Windows), readable by the user alone. It is
// the one thing Ruvelo keeps between runs besides profile files; the newest
// 100 are kept. RUVELO_NO_HISTORY=1 in the environment, the command line's
// --no-history or the window's setting turn it off.
namespace history {

inline constexpr int kRunsKept = 100;

// A run's folder holds these.
inline constexpr char kReportName[] = "report.csv";
inline constexpr char kLogName[] = "log.txt";
inline constexpr char kJournalName[] = "journal.jsonl";

QString folder();
// Off when RUVELO_NO_HISTORY is set (to anything but 0) or the window's
// setting (a mark in the folder) says so.
bool enabled();
// The window's setting: kept in the history's folder itself.
Result<void> setEnabled(bool enabled);

// A new folder for a run of the workbook, named by date, time and the
// workbook's name; the oldest folders beyond the newest kRunsKept go.
Result<QString> newRun(const QString &workbookPath);

// The run folders, newest first.
QStringList runs();

// The folder that holds the journal a report, journal or folder path names:
// a run's own folder, or any file in it.
QString runFolderOf(const QString &path);

// The newest run of the workbook into the store (its contact database, or its
// folder and alias when the database file is not known) when that run did not
// go through the whole workbook: what the window offers to resume.
std::optional<Journal> unfinishedRun(const QString &workbookPath, const QString &contactDatabase,
                                     const QString &sysDir, const QString &commonDir);

} // namespace history

} // namespace import
