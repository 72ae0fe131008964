#include "goldmine/Sql.h"

#include <QDate>

namespace goldmine {

QString sqlLiteral(const QString &text)
{
    QString escaped = text;
    return escaped.replace(QLatin1Char('\''), QLatin1String("''"));
}

namespace sql {

QString contactsWithEmail(const QString &reference, const QString &overflow)
{
    QString text = QStringLiteral("select recid from contact1 where accountno in (select "
                                  "accountno from contsupp where contsupref='") +
                   sqlLiteral(reference) + QLatin1Char('\'');
    if (!overflow.isEmpty())
        text += QStringLiteral(" and upper(address1)=upper('") + sqlLiteral(overflow) +
                QStringLiteral("')");
    return text + QLatin1Char(')');
}

QString accountNumberOf(const QString &recid)
{
    return QStringLiteral("select accountno from contact1 where recid='") + sqlLiteral(recid) +
           QLatin1Char('\'');
}

const QString contactFieldNames =
    QStringLiteral("select field_name from contudef where dbfname like 'contact%' and "
                   "field_name<>'ACCOUNTNO' and field_name<>'RECID' order by field_name");

QString contactFieldWidth(const QString &field)
{
    return QStringLiteral("select field_len from contudef where dbfname like 'contact%' and "
                          "field_type<>'M' and field_name='%1'")
        .arg(sqlLiteral(field));
}

QString notesWithText(const QString &accountNo, const QString &note)
{
    return QStringLiteral("select recid from notes where accountno='%1' and notedate='%2' and "
                          "note='%3'")
        .arg(sqlLiteral(accountNo), QDate::currentDate().toString(Qt::ISODate), sqlLiteral(note));
}

QString groupsNamed(const QString &name)
{
    return QStringLiteral(
               "select recid from contgrps where accountno='' and upper(ref)=upper('%1')")
        .arg(sqlLiteral(name));
}

} // namespace sql

} // namespace goldmine
