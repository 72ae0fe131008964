/*
 * Builds the SQL texts the program hands to GoldMine's query call; nothing here runs them. Every
 * caller value except contactValues's field names goes between apostrophes and passes through
 * sqlLiteral first, so an apostrophe in a name, note or address cannot end the literal early.
 */
#include "goldmine/Sql.h"

#include "goldmine/ContactFields.h"

namespace goldmine {

// Doubling keeps the text intact: O'Brien becomes O''Brien, which the database reads back as
// O'Brien. The copy is needed because replace() changes its object in place.
QString sqlLiteral(const QString &text)
{
    QString escaped = text;
    return escaped.replace(QLatin1Char('\''), QLatin1String("''"));
}

namespace sql {

QString contactsWithEmail(const QString &reference, const QString &overflow)
{
    // Only e-mail records: a web site or a note that reads like the address
    // names no contact. An address that fits the reference has no overflow,
    // so it never matches a longer one that begins the same way.
    const QString overflowTest = overflow.isEmpty()
                                     ? QStringLiteral("(address1='' or address1 is null)")
                                     : QStringLiteral("address1='%1'").arg(sqlLiteral(overflow));
    // The subquery finds the accounts whose e-mail record matches; the outer select returns those
    // accounts' contact record ids, highest first, so the lowest id is the last value read.
    return QStringLiteral("select recid from contact1 where accountno in (select accountno from "
                          "contsupp where rectype='P' and contact='E-mail Address' and "
                          "contsupref='%1' and %2) order by recid desc")
        .arg(sqlLiteral(reference), overflowTest);
}

QString accountNumberOf(const QString &recid)
{
    return QStringLiteral("select accountno from contact1 where recid='") + sqlLiteral(recid) +
           QLatin1Char('\'');
}

// The two key fields are left out, so they are never offered for mapping.
const QString contactFieldNames =
    QStringLiteral("select field_name from contudef where dbfname like 'contact%' and "
                   "field_name<>'ACCOUNTNO' and field_name<>'RECID' order by field_name");

QString contactFieldDefinition(const QString &field)
{
    return QStringLiteral("select dbfname, field_type, field_len from contudef where dbfname "
                          "like 'contact%' and field_name='%1'")
        .arg(sqlLiteral(field));
}

QString contactValues(const QString &recid, const QList<FieldInfo> &fields)
{
    // Field names come from GoldMine's own field list (the run refuses any
    // other), so they go into the text as they are.
    QStringList columns;
    // %1 is filled twice below, giving a web site field two columns: its reference, then its
    // overflow. max() keeps one value per column when a contact has several web site records.
    const QString webSite = QStringLiteral(
        "(select max(%1) from contsupp where accountno=c1.accountno and rectype='P' and "
        "contact='Web Site')");
    for (const FieldInfo &field : fields) {
        switch (field.place) {
        case FieldInfo::Place::Contact1:
            columns.append(QStringLiteral("c1.") + field.name);
            break;
        case FieldInfo::Place::Contact2:
            columns.append(QStringLiteral("c2.") + field.name);
            break;
        case FieldInfo::Place::WebSiteRecord:
            columns.append(webSite.arg(QLatin1String("contsupref")));
            columns.append(webSite.arg(QLatin1String("address1")));
            break;
        // An unknown field still takes a column, an empty string, so the answer's columns stay in
        // line with the fields.
        case FieldInfo::Place::Unknown:
            columns.append(QStringLiteral("''"));
            break;
        }
    }
    // With no fields the select would have no columns at all; the record id is selected instead so
    // the text stays valid.
    if (columns.isEmpty())
        columns.append(QStringLiteral("c1.recid"));
    // The left join keeps a contact that has no contact2 record; its c2 columns then come back
    // null.
    return QStringLiteral("select %1 from contact1 c1 left join contact2 c2 on "
                          "c2.accountno=c1.accountno where c1.recid='%2'")
        .arg(columns.join(QStringLiteral(", ")), sqlLiteral(recid));
}

QString notesWithText(const QString &accountNo, const QString &note)
{
    return QStringLiteral("select recid from notes where accountno='%1' and note='%2'")
        .arg(sqlLiteral(accountNo), sqlLiteral(note));
}

// accountno='' picks a group's own record; member records carry the member's account number
// instead, as groupMembers relies on.
QString groupsNamed(const QString &name)
{
    return QStringLiteral(
               "select recid from contgrps where accountno='' and upper(ref)=upper('%1')")
        .arg(sqlLiteral(name));
}

QString groupMembership(const QString &groupNo, const QString &accountNo)
{
    return QStringLiteral("select recid from contgrps where userid='%1' and accountno='%2'")
        .arg(sqlLiteral(groupNo), sqlLiteral(accountNo));
}

QString groupMembers(const QString &groupNo)
{
    return QStringLiteral("select accountno from contgrps where userid='%1' and accountno<>''")
        .arg(sqlLiteral(groupNo));
}

} // namespace sql

} // namespace goldmine
