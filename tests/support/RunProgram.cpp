/*
 * Runs a program for a test under a tailored copy of the test's environment and a one-minute
 * limit, returning its exit code and decoded output.
 */
#include "support/RunProgram.h"

#include <QProcess>

ProgramOutcome runProgram(const QString &program, const QStringList &arguments,
                          const QMap<QString, QString> &environment)
{
    QProcess process;
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    for (auto it = environment.constBegin(); it != environment.constEnd(); ++it) {
        // A null value removes the variable, while an empty but non-null value sets it to empty.
        if (it.value().isNull())
            variables.remove(it.key());
        else
            variables.insert(it.key(), it.value());
    }
    process.setProcessEnvironment(variables);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    ProgramOutcome outcome;
    // On timeout the process is killed and reaped, and the outcome keeps exitCode -1 with no
    // output.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return outcome;
    }
    // A crash gives -2 instead of the exit code Qt reports.
    outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    outcome.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    outcome.err = QString::fromLocal8Bit(process.readAllStandardError());
    return outcome;
}
