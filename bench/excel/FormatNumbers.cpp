// Times turning a million numbers into text, side by side in one run: today's
// General text (the floor every number cell pays), compiled number formats
// rendering them, and the same formats compiled afresh for every number (what
// compiling once per style saves). Prints nanoseconds per number (best of
// five passes) and ratios.
#include "excel/CellText.h"
#include "excel/NumberFormat.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <vector>

using namespace excel;

namespace {

// Prevents the compiler from dropping the work.
qsizetype g_sink = 0;

// The best of five passes, in nanoseconds per number: the machine is shared.
template <typename Render>
double nanosecondsPerNumber(const std::vector<double> &values, Render render)
{
    qint64 best = std::numeric_limits<qint64>::max();
    for (int pass = 0; pass < 5; ++pass) {
        QElapsedTimer timer;
        timer.start();
        for (const double value : values)
            g_sink += render(value).size();
        best = std::min(best, timer.nsecsElapsed());
    }
    return double(best) / double(values.size());
}

} // namespace

int main()
{
    constexpr int count = 1000000;
    std::vector<double> values;
    values.reserve(count);
    for (int i = 0; i < count; ++i)
        values.push_back(double(i % 99991) * 13.37 + double(i % 7) / 8); // amounts and dates alike
    const char *const codes[] = {
        "00000",   "\"$\"#,##0.00", "0%",       "dd.mm.yyyy",
        "h:mm:ss", "# ?/?",         "0.00E+00", "[<=9999999]###-####;(###) ###-####"};
    const double floor =
        nanosecondsPerNumber(values, [](double value) { return generalNumberText(value); });
    std::printf("%-36s %10s %10s\n", "format", "ns/number", "/ General");
    std::printf("%-36s %10.1f %10.2f\n", "General text (floor)", floor, 1.0);
    for (const char *code : codes) {
        const NumberFormat format(QString::fromUtf8(code));
        const double compiled =
            nanosecondsPerNumber(values, [&format](double value) { return format.render(value); });
        std::printf("%-36s %10.1f %10.2f\n", code, compiled, compiled / floor);
    }
    std::vector<double> few(values.begin(), values.begin() + count / 10);
    const QString code = QStringLiteral("\"$\"#,##0.00");
    const double once = nanosecondsPerNumber(
        few, [format = NumberFormat(code)](double value) { return format.render(value); });
    const double each = nanosecondsPerNumber(
        few, [&code](double value) { return NumberFormat(code).render(value); });
    std::printf("compiled for every number / compiled once: %.2fx\n", each / once);
    return g_sink == 0 ? 1 : 0;
}
