/*
 * Classifies Excel format ids and codes as date, time or date-time kinds, and turns cell values
 * into variants. serialToVariant maps serial day numbers to QDate, QTime or QDateTime.
 * isoToVariant maps ISO 8601 texts to dates, times, date-times or a Duration, passing durations to
 * isoDuration. Format codes are classified by compiling a NumberFormat, so formatCodeKind compiles
 * again on every call. Each date-time built here is marked UTC, so its wall-clock reading never
 * shifts.
 */
#include "excel/NumberFormats.h"

#include "excel/Duration.h"
#include "excel/NumberFormat.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <cmath>
#include <optional>

namespace excel {

DateKind builtinFormatKind(int id)
{
    if ((id >= 14 && id <= 17) || (id >= 27 && id <= 36) || (id >= 50 && id <= 58))
        return DateKind::Date;
    if ((id >= 18 && id <= 21) || (id >= 45 && id <= 47))
        return DateKind::Time;
    if (id == 22)
        return DateKind::DateTime;
    return DateKind::None;
}

DateKind formatCodeKind(const QString &code)
{
    return NumberFormat(code).dateKind();
}

QVariant serialToVariant(double serial, DateKind kind, bool date1904)
{
    constexpr double lastSerial = 2958466.0; // 10000-01-01 in the 1900 system
    constexpr qint64 msPerDay = 86400000;
    // Kind None, NaN, infinities, negatives and serials from lastSerial on all come back as the
    // same double.
    if (kind == DateKind::None || !std::isfinite(serial) || serial < 0 || serial >= lastSerial)
        return serial;
    // Rounding to whole milliseconds before the split keeps 45000.5 exact: 3888043200000 ms is day
    // 45000 plus 43200000 ms, which is noon.
    const qint64 total = std::llround(serial * double(msPerDay));
    const qint64 days = total / msPerDay;
    const int msOfDay = int(total % msPerDay);
    QDate date;
    // Serials 1 to 59 count from 31 December 1899 and later ones from 30 December, which skips
    // Excel's day 60. So 59 and 60 both give 28 February 1900, and 61 gives 1 March. In the 1904
    // system, serial 0 is 1 January 1904.
    if (date1904)
        date = QDate(1904, 1, 1).addDays(days);
    else if (days < 60)
        date = QDate(1899, 12, 31).addDays(days); // serial 1 is 1 January 1900
    else if (days == 60)
        date = QDate(1900, 2, 28); // Excel's 29 February 1900 never existed
    else
        date = QDate(1899, 12, 30).addDays(days);
    const QTime time = QTime::fromMSecsSinceStartOfDay(msOfDay);
    switch (kind) {
    // A Date with a time part, or a Time on a day past 0, falls through to a full date-time so no
    // part of the value is dropped.
    case DateKind::Date:
        if (msOfDay == 0)
            return date;
        break;
    case DateKind::Time:
        if (days == 0)
            return time;
        break;
    default:
        break;
    }
    return QDateTime(date, time, Qt::UTC);
}

namespace {

// An ISO 8601 duration, "PnYnMnWnDTnHnMnS" with an optional sign, in
// milliseconds. Years and months have no fixed length, so only zero ones are
// taken; any part may carry a fraction.
std::optional<qint64> isoDuration(QStringView text)
{
    // Example: "-PT1H30M" sets negative. Then 1 H adds 3600000 and 30 M (minutes, being after T)
    // adds 1800000, giving -5400000.
    bool negative = false;
    if (text.startsWith(u'-') || text.startsWith(u'+')) {
        negative = text.front() == u'-';
        text = text.mid(1);
    }
    if (!text.startsWith(u'P'))
        return std::nullopt;
    text = text.mid(1);
    constexpr double msPerSecond = 1000;
    constexpr double msPerHour = 3600 * msPerSecond;
    constexpr double msPerDay = 24 * msPerHour;
    // Longer than any sheet could mean: refused rather than overflowed.
    constexpr double longest = 1e15;
    double total = 0;
    bool inTime = false;
    bool anyPart = false;
    while (!text.isEmpty()) {
        if (text.front() == u'T') {
            if (inTime)
                return std::nullopt;
            inTime = true;
            text = text.mid(1);
            continue;
        }
        qsizetype length = 0;
        while (length < text.size() &&
               (text[length].isDigit() || text[length] == u'.' || text[length] == u','))
            ++length;
        // No digits, or digits with no unit letter after them, refuses the text; a comma counts as
        // the decimal point.
        if (length == 0 || length == text.size())
            return std::nullopt;
        bool ok = false;
        const double amount = text.first(length).toString().replace(u',', u'.').toDouble(&ok);
        if (!ok || amount < 0)
            return std::nullopt;
        const QChar unit = text[length];
        text = text.mid(length + 1);
        anyPart = true;
        // Before T, M means months; after it, minutes. A unit in the wrong part, or a second T,
        // refuses the text.
        if (!inTime && (unit == u'Y' || unit == u'M')) {
            if (amount != 0)
                return std::nullopt;
        } else if (!inTime && unit == u'W') {
            total += amount * 7 * msPerDay;
        } else if (!inTime && unit == u'D') {
            total += amount * msPerDay;
        } else if (inTime && unit == u'H') {
            total += amount * msPerHour;
        } else if (inTime && unit == u'M') {
            total += amount * 60 * msPerSecond;
        } else if (inTime && unit == u'S') {
            total += amount * msPerSecond;
        } else {
            return std::nullopt;
        }
        // Checked after each part, so the sum never grows far past the limit before llround.
        if (total > longest)
            return std::nullopt;
    }
    // "P" or "PT" alone names no part and is refused.
    if (!anyPart)
        return std::nullopt;
    const qint64 milliseconds = std::llround(total);
    return negative ? -milliseconds : milliseconds;
}

} // namespace

QVariant isoToVariant(const QString &text)
{
    const QString trimmed = text.trimmed();
    // The shape picks the parser. A P start, signed or not, is a duration; a T after the first
    // character is a date-time; a leading T or any colon is a time; anything else is a date. A
    // text its parser rejects comes back as given, untrimmed.
    if (trimmed.startsWith(QLatin1Char('P')) || trimmed.startsWith(QLatin1String("-P")) ||
        trimmed.startsWith(QLatin1String("+P"))) {
        if (const auto milliseconds = isoDuration(trimmed))
            return QVariant::fromValue(Duration{*milliseconds});
        return text;
    }
    const qsizetype t = trimmed.indexOf(QLatin1Char('T'));
    if (t > 0) {
        const QDateTime dateTime = QDateTime::fromString(trimmed, Qt::ISODate);
        // Rebuilt from its date and time parts and marked UTC, the same way serialToVariant marks
        // date-times.
        if (dateTime.isValid())
            return QDateTime(dateTime.date(), dateTime.time(), Qt::UTC);
        return text;
    }
    if (t == 0 || trimmed.contains(QLatin1Char(':'))) {
        QString clock = t == 0 ? trimmed.mid(1) : trimmed;
        // A trailing Z is dropped so that "T10:30Z" parses as 10:30.
        if (clock.endsWith(QLatin1Char('Z')))
            clock.chop(1);
        const QTime time = QTime::fromString(clock, Qt::ISODate);
        if (time.isValid())
            return time;
        return text;
    }
    const QDate date = QDate::fromString(trimmed, Qt::ISODate);
    if (date.isValid())
        return date;
    return text;
}

} // namespace excel
