/*
 * A fuzzing harness for number format codes. The input is read as UTF-8, compiled once into an
 * excel::NumberFormat and asked for its classification. It is then rendered against a fixed spread
 * of edge-case numbers in two date settings, and against a text. renderNumberFormat returns the
 * longest rendered length so that a test can bound it, while fuzzNumberFormat discards that
 * length.
 */
#include "fuzz/FuzzNumberFormat.h"

#include "excel/NumberFormat.h"

#include <QString>

#include <algorithm>
#include <limits>

qsizetype renderNumberFormat(const uint8_t *data, size_t size)
{
    // Invalid UTF-8 becomes replacement characters rather than being rejected, so every input
    // reaches the format compiler.
    const QString code = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const excel::NumberFormat format(code);
    (void)format.kind();
    (void)format.dateKind();
    (void)format.followsSystem();
    // Signs, zeros, halves, the edges of fifteen digits and of the date
    // range, and what is not a number at all.
    constexpr double infinity = std::numeric_limits<double>::infinity();
    const double values[] = {0.0,
                             -0.0,
                             1.0,
                             -1.0,
                             0.5,
                             -0.5,
                             1.005,
                             0.15,
                             1234.5678,
                             -1234.5678,
                             1e-7,
                             0.99999999999,
                             12345678901234567.0,
                             1e15,
                             1e300,
                             -1.7976931348623157e308,
                             4.9406564584124654e-324,
                             60.0,
                             45351.75,
                             2958465.99999999,
                             2958466.0,
                             std::numeric_limits<double>::quiet_NaN(),
                             infinity,
                             -infinity};
    qsizetype longest = 0;
    for (const double value : values) {
        // Each value is rendered once without a date system argument and once with From1904, so a
        // date code meets the serials near both ends of the date range under two epochs.
        longest = std::max(longest, format.render(value).size());
        longest = std::max(longest, format.render(value, excel::DateSystem::From1904).size());
    }
    // The text rendering counts toward the maximum as well.
    return std::max(longest, format.renderText(QStringLiteral("text")).size());
}

int fuzzNumberFormat(const uint8_t *data, size_t size)
{
    (void)renderNumberFormat(data, size);
    // Returns 0 whatever was rendered, as libFuzzer expects from an entry point.
    return 0;
}
