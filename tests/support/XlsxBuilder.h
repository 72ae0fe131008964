#pragma once

#include <QList>
#include <QString>
#include <QVariant>

// A number shown through a number format code of its own ("00000").
struct FormattedNumber
{
    double value = 0;
    QString code;
};
Q_DECLARE_METATYPE(FormattedNumber)

// Writes a small .xlsx workbook for a test: each sheet is a name and its rows,
// the first row usually the header. A cell is a QVariant: invalid for an empty
// cell, QString, double/int, bool, QDateTime/QDate (with a date format), or
// FormattedNumber.
struct XlsxSheet
{
    QString name;
    QList<QVariantList> rows;
    bool hidden = false; // as Excel's "Hide" leaves it (never the first sheet)
};

// Returns false when the file could not be written.
bool writeXlsx(const QString &path, const QList<XlsxSheet> &sheets);
inline bool writeXlsx(const QString &path, const QList<QVariantList> &rows)
{
    return writeXlsx(path, {XlsxSheet{QStringLiteral("Sheet1"), rows}});
}
