#pragma once

#include "excel/NumberFormats.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <memory>

namespace excel {

// Where a workbook counts its date serials from.
enum class DateSystem : std::uint8_t { From1900, From1904 };

// A number format code compiled once, then applied to many cells: the text
// Excel (en-US) shows for a number in that format. Separators are the code's
// own "." and ",", month and day names English, so the text never depends on
// the machine's locale.
//
// What Excel would show as ##### (a negative or too large date or time, a
// value no condition takes) and every code Excel would refuse (an unclosed
// quote or bracket, more than four sections, more than 255 characters, more
// than 30 decimals) give the General text instead: generalNumberText().
// Fills (*x) give nothing, as there is no column width to fill; _x gives one
// space.
class NumberFormat
{
public:
    enum class Kind : std::uint8_t {
        General,  // "General" (with any text section), an empty code, or one Excel would refuse
        Number,   // numbers, percents, fractions, scientific, literal text
        DateTime, // dates, times and elapsed times (dateKind() says which)
        Text,     // only a text section ("@"): numbers show as General
    };

    NumberFormat(); // General
    explicit NumberFormat(QStringView code);

    Kind kind() const;
    // What the first number section shows, as the readers classify cells.
    DateKind dateKind() const;
    // A code Excel shows in the system's own date or time form ([$-F800],
    // [$-F400]): its letters are only Excel's en-US rendering of it.
    bool followsSystem() const;

    QString render(double value, DateSystem system = DateSystem::From1900) const;
    // Text through the text section (its @ placeholders); text unchanged
    // when there is none.
    QString renderText(const QString &text) const;

    struct Compiled;

private:
    std::shared_ptr<const Compiled> m_compiled;
};

// The code Excel uses for a built-in format id that no file spells out, or an
// empty view where Excel follows the system (the short date, 14, and 22) or
// the id is none Excel documents for every language.
QStringView builtinFormatCode(int id);

} // namespace excel
