/*
 * Matches workbook column names to GoldMine contact fields. Names are compared after matchingName
 * reduces them to case-folded letters and digits. A column's name first passes through the synonym
 * table, and the field name found there, or the name itself, is then compared the same way with
 * each field. proposeMappings runs this match on every column and gives up on any field that two
 * or more columns land on.
 */
#include "mapping/FieldMatching.h"

#include <QHash>

#include <utility>

namespace mapping {

namespace {

// Names a workbook column goes by for a GoldMine contact field: the field,
// then the names, split by "|". A first name alone has no field (CONTACT
// holds the whole name), so it has no synonym: columns are never split or
// joined.
constexpr std::pair<const char *, const char *> Synonyms[] = {
    {"COMPANY", "Company name|Firma|Firmenname|Organisation|Organization|Firm|Employer|"
                "Account name"},
    {"CONTACT", "Name|Full name|Contact name|Contact person|Ansprechpartner"},
    {"LASTNAME", "Last name|Surname|Family name|Nachname"},
    {"DEPARTMENT", "Dept|Abteilung"},
    {"TITLE", "Job title|Position|Role|Funktion"},
    {"PHONE1", "Phone|Telephone|Tel|Phone number|Telephone number|Business phone|Work phone|"
               "Telefon"},
    {"FAX", "Fax number|Telefax"},
    {"ADDRESS1", "Address|Street|Street address|Address line 1|Strasse|Stra\u00dfe"},
    {"ADDRESS2", "Address line 2"},
    {"ADDRESS3", "Address line 3"},
    {"CITY", "Town|Ort|Stadt"},
    {"STATE", "Province|County|Bundesland"},
    {"ZIP", "Zip code|Postcode|Postal code|Post code|PLZ|Postleitzahl"},
    {"COUNTRY", "Land"},
    {"DEAR", "Salutation|Anrede"},
    {"SOURCE", "Lead source|Quelle"},
    {"NOTES", "Note|Comment|Comments|Remark|Remarks|Bemerkung"},
    {"Website", "Web site|Web|URL|Homepage|Web address|Internet"},
};

// The synonyms by their matching names.
const QHash<QString, QString> &synonyms()
{
    // Built on the first call and kept. Each spelling is keyed by its matching form, so a spelling
    // listed twice would keep only the field inserted last.
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> names;
        for (const auto &[field, columns] : Synonyms) {
            const QStringList spellings = QString::fromUtf8(columns).split(QLatin1Char('|'));
            for (const QString &column : spellings)
                names.insert(matchingName(column), QString::fromLatin1(field));
        }
        return names;
    }();
    return table;
}

} // namespace

QString matchingName(const QString &name)
{
    QString kept;
    kept.reserve(name.size());
    // Spaces, dashes, dots and other punctuation are dropped, so "Job title" becomes "jobtitle".
    for (const QChar c : name.toCaseFolded()) {
        if (c.isLetterOrNumber())
            kept.append(c);
    }
    return kept;
}

QString fieldForColumn(const QString &column, const QStringList &fields)
{
    const QString name = matchingName(column);
    if (name.isEmpty())
        return {};
    // A name with no synonym stands for itself. "Post code" becomes "postcode", which the table
    // maps to ZIP, compared as "zip". The first field in the list that matches wins.
    const QString wanted = matchingName(synonyms().value(name, name));
    for (const QString &field : fields) {
        if (matchingName(field) == wanted)
            return field;
    }
    return {};
}

Mappings proposeMappings(const QStringList &columns, const QStringList &fields)
{
    QList<std::pair<QString, QString>> found; // column, field
    // Two columns that land on one field, such as "Phone" and "Telephone" on PHONE1, both get no
    // proposal, so the operator chooses.
    QHash<QString, int> columnsPerField;
    for (const QString &column : columns) {
        const QString field = fieldForColumn(column, fields);
        if (field.isEmpty())
            continue;
        found.append({column, field});
        ++columnsPerField[field];
    }
    Mappings proposals;
    for (const auto &[column, field] : std::as_const(found)) {
        if (columnsPerField.value(field) == 1)
            proposals.append(Mapping::column(column, field));
    }
    return proposals;
}

} // namespace mapping
