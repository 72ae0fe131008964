/*
 * Builds the workbook a run reads and drives an ImportRun over the harness's store, prompts and
 * sink, keeping the returned summary in summary. Each of run and check makes a fresh ImportRun,
 * and only run hands over the lock.
 */
#include "support/ImportHarness.h"

#include "support/XlsxBuilder.h"

QString ImportHarness::workbook(const QList<QVariantList> &rows, const QString &name)
{
    const QString path = dir.filePath(name);
    // If the write fails, an empty path is returned and options keep the earlier workbook.
    if (!writeXlsx(path, rows))
        return {};
    options.workbookPath = path;
    return path;
}

::import::ImportSummary ImportHarness::run()
{
    import::ImportRun importRun(store.api(), prompts, sink);
    importRun.setLock(lock);
    importRun.setReport(report);
    summary = importRun.run(options, [this] { return entries.mappings(); });
    return summary;
}

::import::ImportSummary ImportHarness::check()
{
    import::ImportRun importRun(store.api(), prompts, sink);
    importRun.setReport(report);
    summary = importRun.check(options, [this] { return entries.mappings(); });
    return summary;
}

QString ImportHarness::field(const QString &field, const QString &email)
{
    // The address is split at 35 characters, matching contsupref against the first 35 and address1
    // against the rest, so a 40-character address leaves 5 characters in address1.
    return store.value(QStringLiteral("select c.%1 from contact1 c join contsupp s on "
                                      "s.accountno=c.accountno where s.contsupref='%2' and "
                                      "s.address1='%3'")
                           .arg(field, email.left(35), email.mid(35)));
}
