#pragma once

#include <QString>
#include <QVariant>

namespace excel {

// A cell's value as text: text unchanged, null as empty text, numbers in plain
// decimal notation, dates in the short date form, booleans as True/False,
// errors as their text.
QString VariantToText(const QVariant &value);

// A number as the General format shows it here: plain decimal notation with up
// to fifteen significant digits and the system's decimal point, never an
// exponent (long phone numbers stay whole).
QString generalNumberText(double value);

} // namespace excel
