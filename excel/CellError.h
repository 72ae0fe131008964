#pragma once

#include <QMetaType>
#include <QString>

namespace excel {

// An error value a cell holds ("#N/A", "#DIV/0!", ...), kept apart from text so
// a caller can tell a formula's error from a text that merely reads like one.
struct CellError
{
    QString text;
    bool operator==(const CellError &other) const { return text == other.text; }
};

// A formula cell kept without its result, as programs that write formulas
// but never calculate them leave it: it reads as empty.
struct NoSavedResult
{
    bool operator==(const NoSavedResult &) const { return true; }
};

} // namespace excel

Q_DECLARE_METATYPE(excel::CellError)
Q_DECLARE_METATYPE(excel::NoSavedResult)
