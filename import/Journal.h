#pragma once

#include "goldmine/Lookups.h"
#include "import/Changes.h"
#include "import/Errors.h"
#include "import/ImportOptions.h"
#include "mapping/Mapping.h"

#include <QFile>
#include <QMap>
#include <QString>

#include <cstdint>
#include <memory>

namespace import {

// What a run did to GoldMine, step by step, kept as it goes: an interrupted
// run is resumed from it and a finished one undone. One JSON object a line,
// each written through to the file before the next write to GoldMine begins
// (flush()) and at the end of each row:
//   {"journal": "ruvelo-run", "version": 1, ...}    the run: workbook, store, options
//   {"group": "GROUPNO", "name": "Fair 2026"}       the run's group was made
//   {"row": 12, "intent": "create"}                 about to write a new contact
//   {"row": 12, "intent": "update", "recid": ...}   about to update a contact
//   {"row": 12, "recid": ..., "accountno": ..., "created": true, "changes": [...]}
//   {"row": 12, "notes": "..."}                     its notes written
//   {"row": 12, "joined": true}                     it joined the run's group
//   {"row": 12, "done": "created"}                  the row's end, with its outcome
//   {"resumed": "2026-12-14T09:12:00"}              a later run went on from here
//   {"finished": true, "rows": 300, "stopped": false}
struct JournalRow
{
    int64_t row = 0;
    QString intent; // "create" or "update" before its write; empty for none
    goldmine::RecordId recid;
    QString accountNo;
    bool contactDone = false; // the contact was written, updated or matched
    bool created = false;
    QList<FieldChange> changes;
    QString notes;
    bool notesWritten = false;
    bool joined = false;
    bool done = false;
    QString outcome;
};

// A journal as read back.
struct Journal
{
    QString path;
    QString kind; // "run" or "undo"
    QString started;
    QString workbook;
    qint64 workbookSize = -1;
    QString workbookModified;
    QString sysDir;
    QString commonDir;
    QString contactDatabase;
    ImportOptions options;
    mapping::Mappings mappings;
    QString groupNo;
    QString groupName;
    QMap<int64_t, JournalRow> rows; // by the row the workbook shows
    bool finished = false;          // went through its last row
    bool stopped = false;           // ended early (stopped, or a row failed too often)

    // The last row that was begun; 0 for none.
    int64_t lastRow() const { return rows.isEmpty() ? 0 : rows.lastKey(); }
    // Whether it went through the whole workbook.
    bool complete() const { return finished && !stopped; }
};

// headerOnly: the run's kind, workbook, store, options and mappings, not its
// rows; enough to tell which run it was without reading it whole.
Result<Journal> readJournal(const QString &path, bool headerOnly = false);

// The facts a journal begins with.
struct JournalHeader
{
    QString kind = QStringLiteral("run");
    QString workbook;
    QString sysDir;
    QString commonDir;
    QString contactDatabase;
    ImportOptions options;
    mapping::Mappings mappings;
};

// Writes a journal line by line. A line that cannot be written makes every
// later call fail silently; status() says so at the end.
class JournalWriter
{
public:
    // A new journal (the file is made anew).
    static Result<std::unique_ptr<JournalWriter>> create(const QString &path,
                                                         const JournalHeader &header);
    // Goes on with a journal that an interrupted run left.
    static Result<std::unique_ptr<JournalWriter>> resume(const QString &path);

    void groupMade(const QString &groupNo, const QString &name);
    void intent(int64_t row, const QString &what, const goldmine::RecordId &recid = {});
    void contact(int64_t row, const goldmine::RecordId &recid, const QString &accountNo,
                 bool created, const QList<FieldChange> &changes);
    void notesWritten(int64_t row, const QString &notes);
    void joined(int64_t row);
    void rowDone(int64_t row, const QString &outcome);
    void finished(int64_t rows, bool stopped);
    // Writes the lines noted since the last write through to the file: called
    // before each write to GoldMine and at a row's end. intent(), rowDone()
    // and the run's own lines do so themselves.
    void flush();

    ~JournalWriter();
    JournalWriter(const JournalWriter &) = delete;
    JournalWriter &operator=(const JournalWriter &) = delete;

    const QString &path() const { return m_path; }
    Result<void> status() const;

private:
    explicit JournalWriter(const QString &path);

    QString m_path;
    QFile m_file;
    QByteArray m_pending; // whole lines not yet written
    bool m_failed = false;
};

} // namespace import
