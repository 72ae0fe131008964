#pragma once

#include "excel/NumberFormat.h"

#include <QString>
#include <QVariant>

#include <map>
#include <vector>

namespace excel {

// The number formats of a workbook's cell styles (xf records, <xf> elements),
// compiled once per format id: what a number cell of a style holds.
//
// A style whose format the workbook decides gives its cells the text that
// format shows, as Excel shows it. The short date (14), the short date and
// time (22), codes that follow the system ([$-F800], [$-F400]), General and
// text formats leave the cell a number, or a date, time or date-time that
// the system's own form shows (serialToVariant).
class StyleFormats
{
public:
    StyleFormats() = default;
    // codes: the codes the file spells out, by format id; styleFormats: the
    // format id of each style, in style order.
    StyleFormats(const std::map<int, QString> &codes, const std::vector<int> &styleFormats,
                 bool date1904);

    // A number cell's value.
    QVariant numberValue(int style, double number) const
    {
        if (style >= 0 && size_t(style) < m_styles.size()) {
            const Style &chosen = m_styles[size_t(style)];
            if (chosen.format >= 0)
                return text(chosen.format, number);
            if (chosen.kind != DateKind::None)
                return serialToVariant(number, chosen.kind, m_date1904);
        }
        return number;
    }

    // A cell that holds a date, time or duration as such (an ISO 8601 value)
    // shows it through its style's format like the number it stands for;
    // without such a format it keeps its value.
    QVariant isoValue(int style, const QVariant &value) const;

private:
    struct Style
    {
        DateKind kind = DateKind::None;
        int format = -1; // into m_formats; -1: the value stays a number or a date
    };

    Style compile(int id, const std::map<int, QString> &codes);
    QVariant text(int format, double number) const;

    std::vector<Style> m_styles;
    std::vector<NumberFormat> m_formats;
    bool m_date1904 = false;
};

} // namespace excel
