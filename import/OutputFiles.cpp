/*
 * Guards a run's output files against overwriting. filesToKeep lists the workbook and the GoldMine
 * store's system folder, config file and databases, each with a role to show the operator.
 * checkOutputs compares every output with that list and with every later output. It stops at the
 * first clash with a Refused error that names both files. An output with an empty path is skipped,
 * so an output that was not chosen never clashes.
 */
#include "import/OutputFiles.h"

#include "goldmine/StoreLocation.h"
#include "util/FileIdentity.h"

namespace import {

QList<NamedFile> filesToKeep(const QString &workbookPath, const goldmine::StoreLocation &store)
{
    // The workbook is always kept; the store's folder and config file are added only when they are
    // set.
    QList<NamedFile> keep{{workbookPath, QStringLiteral("the workbook")}};
    const QString storeFile = QStringLiteral("a file of the GoldMine store");
    if (!store.systemFolder.isEmpty())
        keep.append({store.systemFolder, QStringLiteral("the GoldMine system folder")});
    if (!store.configFile.isEmpty())
        keep.append({store.configFile, storeFile});
    for (const QString &database : store.databases)
        keep.append({database, storeFile});
    return keep;
}

Result<void> checkOutputs(const QList<NamedFile> &outputs, const QList<NamedFile> &keep)
{
    for (qsizetype i = 0; i < outputs.size(); ++i) {
        const NamedFile &output = outputs.at(i);
        if (output.path.isEmpty())
            continue;
        for (const NamedFile &kept : keep) {
            if (util::sameFile(output.path, kept.path)) {
                return Error{QStringLiteral("%1 %2 is %3 %4: it would be written over. Nothing "
                                            "was written; choose another file.")
                                 .arg(output.role, output.path, kept.role, kept.path),
                             ErrorCode::Refused};
            }
        }
        // Starting at i + 1 compares each pair of outputs once: with outputs A, B and C, the pairs
        // are A–B, A–C and B–C.
        for (qsizetype j = i + 1; j < outputs.size(); ++j) {
            if (util::sameFile(output.path, outputs.at(j).path)) {
                return Error{
                    QStringLiteral("%1 %2 and %3 %4 are one file. Nothing was written; "
                                   "choose another file for one of them.")
                        .arg(output.role, output.path, outputs.at(j).role, outputs.at(j).path),
                    ErrorCode::Refused};
            }
        }
    }
    return {};
}

} // namespace import
