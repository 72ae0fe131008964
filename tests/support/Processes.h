#pragma once

#include <QList>
#include <QString>

// Other processes, ended from outside as a crash or the operator would: one
// implementation per platform (ProcessesPosix.cpp, ProcessesWindows.cpp).

// Ends the process at once (SIGKILL; TerminateProcess with status 1).
void killProcess(qint64 pid);
// How the bridge client words a bridge ended so, after "gm7bridge ".
QString killedWording();
// The running children of this process whose program is named name (without
// ".exe"), found as another process would find them.
QList<qint64> childProcesses(const QString &name);
