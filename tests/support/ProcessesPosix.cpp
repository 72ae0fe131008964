/*
 * POSIX versions that send signals and scan /proc for the children of this process.
 */
#include "support/Processes.h"

#include <QDir>
#include <QFile>

#include <csignal>
#include <unistd.h>

void killProcess(qint64 pid)
{
    ::kill(static_cast<pid_t>(pid), SIGKILL);
}

QString killedWording()
{
    return QStringLiteral("was ended by signal 9 (Killed)");
}

QList<qint64> childProcesses(const QString &name)
{
    QList<qint64> children;
    const QString self = QString::number(getpid());
    const QString program = QLatin1Char('(') + name + QLatin1Char(')');
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        // Entries that are not processes, or processes that have already gone, fail to open and
        // are skipped.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QString line = QString::fromUtf8(stat.readAll());
        // The program name sits in parentheses and may itself contain spaces, so the split starts
        // after the last ")". For "812 (gm7bridge) S 700 …", after is ["S", "700", …], and
        // value(1) is the parent pid.
        const qsizetype close = line.lastIndexOf(QLatin1Char(')'));
        const QStringList after = line.mid(close + 2).split(QLatin1Char(' '));
        if (line.contains(program) && after.value(1) == self)
            children.append(entry.toLongLong());
    }
    return children;
}
