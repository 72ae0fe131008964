#pragma once

#include <QString>

#include <cstdint>

namespace import {

// What the main window's controls (or the command line) hold when an import
// starts.
struct ImportOptions
{
    QString workbookPath;       // txtFilename
    QString emailColumn;        // cmbEmailCol; empty when no column was chosen
    bool match = true;          // chkMatch
    bool updateMatches = false; // chkUpdateMatches
    // An empty or all-space cell leaves the matched contact's field as it is.
    bool keepValuesForEmptyCells = false;
    bool group = false; // chkGroup
    QString groupName;  // txtGroupName
};

// Where a run reports as it goes: the window, the command line or a test.
class ImportSink
{
public:
    virtual ~ImportSink();
    // Appends one piece of log text at the end of the log.
    virtual void appendLog(const QString &piece) = 0;
    // The caption of the row being imported.
    virtual void setProgress(const QString &caption) = 0;
    // Lets pending window events run (once per row, and while a lookup reads).
    virtual void processEvents() = 0;
    // True while the run holds the front end (window disabled, wait pointer).
    virtual void setBusy(bool busy) = 0;
    // The rows the run will go through, known before the first one begins
    // (-1 when the workbook could not be counted).
    virtual void setTotal(int64_t /*rows*/) {}
    // A row has ended, whatever happened to it.
    virtual void rowDone(int64_t /*row*/) {}
    // Asked before each row: true ends the run there, as a stopped run.
    virtual bool stopRequested() { return false; }
};

} // namespace import
