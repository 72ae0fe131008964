/*
 * Turns a workbook's style table into a rule for each style's number cells: a compiled
 * NumberFormat that renders text, a date kind for serialToVariant, or neither. The constructor
 * compiles each distinct format id once and copies its Style into every style that uses it. text
 * and isoValue then render through m_formats in the workbook's date system.
 */
#include "excel/StyleFormats.h"

namespace excel {

namespace {

// Excel shows these in the system's own short date form, whatever code a
// file spells out for them.
constexpr int shortDate = 14;
constexpr int shortDateTime = 22;

} // namespace

StyleFormats::StyleFormats(const std::map<int, QString> &codes,
                           const std::vector<int> &styleFormats, bool date1904)
    : m_date1904(date1904)
{
    std::map<int, Style> byId;
    m_styles.reserve(styleFormats.size());
    // byId caches by id only while constructing. m_formats holds only formats that render, so each
    // Style::format index stays valid.
    for (const int id : styleFormats) {
        auto found = byId.find(id);
        if (found == byId.end())
            found = byId.emplace(id, compile(id, codes)).first;
        m_styles.push_back(found->second);
    }
}

StyleFormats::Style StyleFormats::compile(int id, const std::map<int, QString> &codes)
{
    // 14 and 22 ignore any code the file gives and take Date and DateTime from the built-in table.
    if (id == shortDate || id == shortDateTime)
        return {builtinFormatKind(id), -1};
    const auto custom = codes.find(id);
    // A code the file spells out wins over the built-in one; an id with neither takes its built-in
    // kind.
    const QStringView code =
        custom != codes.end() ? QStringView(custom->second) : builtinFormatCode(id);
    if (code.isEmpty())
        return {builtinFormatKind(id), -1};
    NumberFormat format(code);
    const NumberFormat::Kind kind = format.kind();
    if (kind == NumberFormat::Kind::General || kind == NumberFormat::Kind::Text ||
        format.followsSystem())
        return {format.dateKind(), -1};
    m_formats.push_back(std::move(format));
    // Kind stays None because numberValue checks for a format before it looks at the kind.
    return {DateKind::None, int(m_formats.size()) - 1};
}

QVariant StyleFormats::text(int format, double number) const
{
    QString shown = m_formats[size_t(format)].render(number, m_date1904 ? DateSystem::From1904
                                                                        : DateSystem::From1900);
    // A format that shows nothing (";;;") leaves the cell empty.
    return shown.isEmpty() ? QVariant() : QVariant(std::move(shown));
}

QVariant StyleFormats::isoValue(int style, const QVariant &value) const
{
    // A style out of range, or one with no rendering format, keeps the value. So does a value that
    // variantToSerial gives no serial for.
    if (style < 0 || size_t(style) >= m_styles.size() || m_styles[size_t(style)].format < 0)
        return value;
    const std::optional<double> serial = variantToSerial(value, m_date1904);
    return serial ? text(m_styles[size_t(style)].format, *serial) : value;
}

} // namespace excel
