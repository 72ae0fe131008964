#pragma once

#include "import/Errors.h"

#include <QList>
#include <QString>

namespace goldmine {
struct StoreLocation;
}

namespace import {

// A file a run reads, keeps or writes, named for the operator.
struct NamedFile
{
    QString path;
    QString role; // "the workbook", "the report", ...
};

// What no report, profile, saved log or list of failed rows may be written
// over: the workbook being read and every file of the GoldMine store.
QList<NamedFile> filesToKeep(const QString &workbookPath, const goldmine::StoreLocation &store);

// Refuses outputs that would be written over a file to keep or over each
// other, comparing the files themselves rather than how their paths are
// spelled. The message names both files; nothing has been written.
Result<void> checkOutputs(const QList<NamedFile> &outputs, const QList<NamedFile> &keep);

} // namespace import
