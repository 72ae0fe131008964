#pragma once

#include <QList>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantList>

// ruvelo-import as a user runs it: a real process on a real store, made by
// the stand-in library, in a temporary folder of its own.
class CliFixture
{
protected:
    struct Outcome
    {
        int exitCode = -1;
        QString out;
        QString err;
    };

    // The folder, its "run" folder and the shared store m_store; false when
    // they cannot be made.
    bool prepare();

    static QString program();
    // The program's environment: RUVELO_PASSWORD only when password is not
    // null, and nobody to answer over DDE.
    QProcessEnvironment environment(const QString &password = QStringLiteral("secret")) const;
    // A run with standard input from the null device, standard output and
    // error piped; changes to its environment: "NAME=VALUE" sets, a bare
    // "NAME" removes.
    Outcome run(const QStringList &arguments, const QString &password = QStringLiteral("secret"),
                const QStringList &changes = {});

    QStringList connection() const { return connectionTo(m_store); }
    QStringList connectionTo(const QString &store) const;
    QString book(const QString &name, const QList<QVariantList> &rows);
    // A workbook big enough that a run is still going when it is interrupted.
    QString bigBook(const QString &name, int rows);
    QString newStore(const QString &name);
    static int storeCount(const QString &store, const char *sql);

    QTemporaryDir m_dir;
    QString m_store;
};
