/*
 * Windows versions that end processes through a handle and find children in a Toolhelp process
 * snapshot.
 */
#include "support/Processes.h"

#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

void killProcess(qint64 pid)
{
    const HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
    // A process that is already gone, or that cannot be opened for terminating, is left alone
    // without any report.
    if (process == nullptr)
        return;
    TerminateProcess(process, 1);
    CloseHandle(process);
}

QString killedWording()
{
    return QStringLiteral("exited with status 1");
}

QList<qint64> childProcesses(const QString &name)
{
    QList<qint64> children;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return children;
    const DWORD self = GetCurrentProcessId();
    const QString program = name + QStringLiteral(".exe");
    PROCESSENTRY32W entry{};
    // The size must be set before Process32FirstW, or the walk fails at once.
    entry.dwSize = sizeof entry;
    for (bool more = Process32FirstW(snapshot, &entry) != 0; more;
         more = Process32NextW(snapshot, &entry) != 0) {
        // The name is matched with ".exe" and without regard to case, and only processes whose
        // parent id is this process are kept.
        if (entry.th32ParentProcessID == self &&
            QString::fromWCharArray(entry.szExeFile).compare(program, Qt::CaseInsensitive) == 0)
            children.append(entry.th32ProcessID);
    }
    CloseHandle(snapshot);
    return children;
}
