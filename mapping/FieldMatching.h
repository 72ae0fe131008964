#pragma once

#include "mapping/Mapping.h"

#include <QString>
#include <QStringList>

namespace mapping {

// A name as matching compares it: case-folded, letters and digits only, so
// that "E-Mail", "e_mail" and "EMAIL" are one name and "Tel." is "tel".
QString matchingName(const QString &name);

// The GoldMine field a workbook column's name stands for, by the field's own
// name written any way or by a synonym ("Firma", "Postcode", "Job title");
// empty when it stands for none. The synonyms are kept here and nowhere else.
QString fieldForColumn(const QString &column, const QStringList &fields);

// What "Match all" proposes: a column entry for every column whose name
// stands for one of the fields, where no other column stands for the same
// field. Columns and fields come in the order their lists show them; the
// proposals follow the columns' order and use the field's name as listed.
Mappings proposeMappings(const QStringList &columns, const QStringList &fields);

} // namespace mapping
