#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// What a program run to its end said and how it ended.
struct ProgramOutcome
{
    int exitCode = -1; // -2: it crashed or was killed; -1: it did not finish in time
    QString out;
    QString err;
};

// Runs program with arguments and no standard input, its environment the
// test's own with the given variables set (a null value removes one), and
// waits up to a minute for it to end.
ProgramOutcome runProgram(const QString &program, const QStringList &arguments,
                          const QMap<QString, QString> &environment = {});
