#pragma once

#include <QList>
#include <QString>

namespace mapping {

// What one GoldMine contact field receives for every row: the value of a
// workbook column, or a fixed text.
struct Mapping
{
    enum class Kind { Column, FixedText };

    Kind kind = Kind::Column;
    QString source; // the column's name, or the fixed text exactly as typed
    QString field;  // the GoldMine field, as its list shows it

    static Mapping column(const QString &column, const QString &field)
    {
        return {Kind::Column, column, field};
    }
    static Mapping fixedText(const QString &text, const QString &field)
    {
        return {Kind::FixedText, text, field};
    }
    bool isFixedText() const { return kind == Kind::FixedText; }
    // The field that carries the contact's notes, in any case.
    bool isNotes() const { return field.compare(QLatin1String("NOTES"), Qt::CaseInsensitive) == 0; }

    bool operator==(const Mapping &other) const = default;
};

using Mappings = QList<Mapping>;

// How the mapping window's list shows an entry: the column, or the fixed text
// between slashes ("/Trade fair/"), then a TAB and the field.
QString sourceText(const Mapping &mapping);
QString entryText(const Mapping &mapping);

} // namespace mapping
