#pragma once

#include "import/ImportRun.h"
#include "mapping/EntryList.h"
#include "support/ScriptedPrompts.h"
#include "support/StoreFixture.h"

#include <QList>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantList>

namespace goldmine {
class ImportLock;
}
namespace import {
class RowReport;
}

// A sink that keeps everything a run reports.
class RecordingSink : public import::ImportSink
{
public:
    void appendLog(const QString &piece) override
    {
        log += piece;
        pieces.append(piece);
    }
    void setProgress(const QString &caption) override { progress.append(caption); }
    void processEvents() override { ++yields; }
    void setBusy(bool busy) override { busyChanges.append(busy); }
    void setTotal(int64_t rows) override { total = rows; }
    void rowDone(int64_t row) override { done = row; }
    bool stopRequested() override { return stopAfter >= 0 && done >= stopAfter; }

    QString log;
    QStringList pieces;
    QStringList progress;
    int yields = 0;
    QList<bool> busyChanges;
    int64_t total = -2;     // as the run announced it
    int64_t done = 0;       // the last row that ended
    int64_t stopAfter = -1; // asks the run to stop once this row has ended
};

// One import or check against a fresh stand-in store, with the workbook
// written from rows and what landed read back from the store.
struct ImportHarness
{
    StoreFixture store;
    QTemporaryDir dir;
    ScriptedPrompts prompts;
    RecordingSink sink;
    mapping::EntryList entries;
    import::ImportOptions options;
    import::ImportSummary summary;
    goldmine::ImportLock *lock = nullptr;
    import::RowReport *report = nullptr;

    // Writes book.xlsx (or the name given) and makes it the run's workbook.
    QString workbook(const QList<QVariantList> &rows,
                     const QString &name = QStringLiteral("book.xlsx"));
    import::ImportSummary run();
    import::ImportSummary check();
    // The front end shows this once a started run has ended.
    QString closing() const { return summary.started ? summary.closingText() : QString(); }

    int contacts() { return store.count(QStringLiteral("select count(*) from contact1")); }
    // A field of the contact whose e-mail record holds the whole address.
    QString field(const QString &field, const QString &email);
};
