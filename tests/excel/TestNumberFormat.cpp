// Number format codes rendered as Excel (en-US) shows them. The expected texts
// follow Excel's documented rules for format codes; where the documentation is
// silent, the row's comment says which reading this program takes.
#include "excel/CellText.h"
#include "excel/NumberFormat.h"

#include <QTest>

#include <initializer_list>

using namespace excel;

// Declaring the two enums as metatypes lets the kinds columns hold them and QFETCH read them back.
Q_DECLARE_METATYPE(excel::NumberFormat::Kind)
Q_DECLARE_METATYPE(excel::DateKind)

namespace {

// One data row: a format code, the number to render and the text Excel would show for it.
struct Row
{
    const char *code;
    double value;
    const char *expected;
};

void addRows(std::initializer_list<Row> rows)
{
    for (const Row &row : rows) {
        // The value is printed with 17 significant digits so that rows that differ only in their
        // last bits get their own names, as 0.1 + 0.2 does next to 0.3.
        const QString name =
            QStringLiteral("%1 | %2").arg(QString::fromUtf8(row.code)).arg(row.value, 0, 'g', 17);
        // The three values are streamed in the order addColumns declares the columns; changing the
        // order in one place breaks every row.
        QTest::newRow(qPrintable(name))
            << QString::fromUtf8(row.code) << row.value << QString::fromUtf8(row.expected);
    }
}

void addColumns()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");
}

// A time of day as a fraction of a day.
double clock(int hours, int minutes, double seconds)
{
    // Seconds of the day over 86400: clock(18, 0, 0) is 64800 / 86400 = 0.75. Fractional seconds
    // pass through, so clock(23, 59, 59.6) lies just short of the next day.
    return (hours * 3600 + minutes * 60 + seconds) / 86400.0;
}

// Serials of the 1900 system used below.
constexpr double march4th1952 = 19057;  // a Tuesday
constexpr double leapDay2024 = 45351;   // 29 February 2024, a Thursday
constexpr double newYear2024 = 45292;   // a Monday
constexpr double september2024 = 45550; // 15 September, a Sunday
constexpr double christmas2024 = 45651; // a Wednesday
constexpr double newYear2000 = 36526;
constexpr double lastDay = 2958465; // 31 December 9999

} // namespace

class TestNumberFormat : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void digits_data()
    {
        // Whole numbers fill placeholders from the right: in the row with (###) ###-#### and
        // 1234567, the digits 4567 take the last group and 123 the middle one, leaving the first
        // group empty, hence "() 123-4567".
        addColumns();
        // The cells that come out wrong today.
        addRows({{"00000", 1067, "01067"},
                 {"\"0\"#", 15112345678, "015112345678"},
                 {"0%", 0.15, "15%"},
                 {"#,##0.00 \"€\"", 1234.5, "1,234.50 €"},
                 {"0", 1.5, "2"},
                 {"dd.mm.yyyy", march4th1952, "04.03.1952"}});
        // 0 shows a digit, # only significant ones, ? a space for a zero.
        addRows({{"0", 0, "0"},
                 {"#", 0, ""},
                 {"#", 0.4, ""},
                 {"?", 0, " "},
                 {"000", 7, "007"},
                 {"###", 7, "7"},
                 {"???", 7, "  7"},
                 {"0", 123456, "123456"},
                 {"#.##", 0, "."},
                 {"#.##", 5, "5."},
                 {"#.##", 0.5, ".5"},
                 {"0.#", 0.631, "0.6"},
                 {"####.#", 1234.59, "1234.6"},
                 {"#.000", 8.9, "8.900"},
                 {"#.0#", 12, "12.0"},
                 {"#.0#", 1234.568, "1234.57"},
                 {"???.???", 44.398, " 44.398"},
                 {"???.???", 102.65, "102.65 "},
                 {"???.???", 2.8, "  2.8  "},
                 {"0.0?", 1.5, "1.5 "},
                 {"0.00", 3, "3.00"},
                 {".00", 0.5, ".50"},
                 {".00", 12.5, "12.50"},
                 {"0.00", 1e-10, "0.00"},
                 {"0", 1e20, "100000000000000000000"}});
        // Excel keeps fifteen significant digits and rounds that decimal
        // value half away from zero: 1.005 is 1.00499999999999989... in
        // binary, but 1.00500000000000 to Excel, so 0.00 shows 1.01.
        addRows({{"0", 2.5, "3"},
                 {"0", -2.5, "-3"},
                 {"0", 0.5, "1"},
                 {"0.00", 1.005, "1.01"},
                 {"0.00", -1.005, "-1.01"},
                 {"0.00", 2.675, "2.68"},
                 {"0.0", 0.05, "0.1"},
                 {"0.0", 0.25, "0.3"},
                 {"0.00", 0.125, "0.13"},
                 {"0.000", 1.0005, "1.001"},
                 {"0.00", 9.995, "10.00"},
                 {"0", 999.5, "1000"},
                 {"0.0", 0.94, "0.9"},
                 {"0.00", 1234567.891, "1234567.89"},
                 {"0", 123456789012345678.0, "123456789012346000"},
                 {"0.000000000000000000000000000000", 1.0 / 3, "0.333333333333333000000000000000"},
                 {"0.0000000000000000", 0.1 + 0.2, "0.3000000000000000"}});
        // A single section shows a negative number with a minus sign in
        // front, also when it rounds to zero (Excel shows -0).
        addRows({{"0", -5, "-5"},
                 {"0", -0.4, "-0"},
                 {"#", -0.4, "-"},
                 {"0.00", -0.001, "-0.00"},
                 {"\"$\"0.00", -5, "-$5.00"},
                 {"\"Total: \"0", -5, "-Total: 5"}});
        // The digits of a whole number fill its placeholders from the right,
        // literal text keeps its place, and digits beyond the placeholders go
        // to the first of them.
        addRows({{"000-0000", 5551234, "555-1234"},
                 {"###-####", 123, "-123"},
                 {"(###) ###-####", 5551234567, "(555) 123-4567"},
                 {"(###) ###-####", 1234567, "() 123-4567"},
                 {"00000-0000", 123456789, "12345-6789"},
                 {"0", 987654321, "987654321"},
                 {"0\\-0", 12345, "1234-5"},
                 {"0\" \"0", 7, "0 7"},
                 {"0 0 0", 12, "0 1 2"}});
    }
    // Each one-line slot like this runs check(), which reads the three columns that addColumns
    // declared and compares NumberFormat(code).render(value) with the expected text.
    void digits() { check(); }

    void separatorsAndPercent_data()
    {
        // Trailing commas divide before rounding: #,##0, turns 1234567 into 1234.567, which rounds
        // to 1235 and groups as "1,235"; #,##0.0,,"M" turns 1234567890 into 1234.56789 and shows
        // "1,234.6M".
        addColumns();
        // A comma between digit placeholders groups thousands; commas after
        // the last one divide by 1000 each.
        addRows({{"#,##0", 1234567, "1,234,567"},
                 {"#,##0", 999, "999"},
                 {"#,##0", 0, "0"},
                 {"#,##0", -1234, "-1,234"},
                 {"#,###", 12000, "12,000"},
                 {"#,###", 0, ""},
                 {"#,#0", 1234567, "1,234,567"},
                 {"#,##0.00", 1234567.891, "1,234,567.89"},
                 {"#,##0.00", 0.5, "0.50"},
                 {"0,000", 5, "0,005"},
                 {"0,000,000", 1234, "0,001,234"},
                 {"?,??0", 5, "    5"},
                 {"#,", 12000, "12"},
                 {"#,", 499, ""},
                 {"#,##0,", 1234567, "1,235"},
                 {"0.0,,", 12200000, "12.2"},
                 {"#,##0.0,,\"M\"", 1234567890, "1,234.6M"},
                 {"0,\"K\"", 1500, "2K"},
                 {"0.0,", 12345, "12.3"},
                 {"#,##0,,", 999999, "1"}});
        // Each percent sign multiplies by 100 and shows where it stands.
        addRows({{"0%", 0.155, "16%"},
                 {"0.00%", 0.12345, "12.35%"},
                 {"0%", -0.005, "-1%"},
                 {"0.0%", 1, "100.0%"},
                 {"0%", 0, "0%"},
                 {"0%%", 0.5, "5000%%"},
                 {"%0", 0.5, "%50"},
                 {"0\" %\"", 0.5, "1 %"},
                 {"#,##0%", 123.456, "12,346%"},
                 {"0.00%", 0.07, "7.00%"}});
    }
    // Each percent sign multiplies again: 0%% shows 0.5 as 0.5 * 100 * 100 = 5000, and #,##0%
    // shows 123.456 as 12345.6, rounded and grouped to "12,346%".
    void separatorsAndPercent() { check(); }

    void scientific_data()
    {
        // With E- a positive exponent loses its sign, so 0.00E-00 shows 12200000 as "1.22E07" but
        // 0.000123 still as "1.23E-04".
        addColumns();
        // E+ always signs the exponent, E- only when it is negative; the
        // zeros after it are its least number of digits.
        addRows({{"0.00E+00", 12200000, "1.22E+07"},
                 {"0.00E+00", 0.000123, "1.23E-04"},
                 {"0.00E-00", 12200000, "1.22E07"},
                 {"0.00E-00", 0.000123, "1.23E-04"},
                 {"0.00e+00", 12345, "1.23e+04"},
                 {"0.00E+00", 0, "0.00E+00"},
                 {"0.00E+00", 1, "1.00E+00"},
                 {"0.00E+00", -12345, "-1.23E+04"},
                 {"0.00E+0", 1e100, "1.00E+100"},
                 {"0.00E+00", 1e-300, "1.00E-300"},
                 {"0E+0", 12345, "1E+4"},
                 {"0.0E+0", 9.96, "1.0E+1"},
                 {"0.000E+00", 1.0005, "1.001E+00"},
                 {"0.00E+000", 12345, "1.23E+004"},
                 {"#.##E+00", 12345, "1.23E+04"},
                 {"0.00E+00\" m\"", 12345, "1.23E+04 m"}});
        // With several whole-number placeholders the exponent is a multiple
        // of their count: ##0.0E+0 is engineering notation. Excel counts 0
        // and # alike, so 00.00E+00 keeps even exponents and pads with zeros.
        addRows({{"##0.0E+0", 12345, "12.3E+3"},
                 {"##0.0E+0", 1234, "1.2E+3"},
                 {"##0.0E+0", 123456, "123.5E+3"},
                 {"##0.0E+0", 0.012345, "12.3E-3"},
                 {"##0.0E+0", 0.0012345, "1.2E-3"},
                 {"##0.0E+0", 999960, "1.0E+6"},
                 {"##0.0E+0", 1, "1.0E+0"},
                 {"00.00E+00", 12345, "01.23E+04"},
                 {"00.00E+00", 123456, "12.35E+04"}});
    }
    // In the engineering rows, rounding can carry into the next group of three: under ##0.0E+0,
    // 999960 is 999.96E+3, which rounds to 1000.0 and so shows as "1.0E+6". Under 00.00E+00, 12345
    // takes the even exponent 4, giving 1.2345 padded to "01.23E+04".
    void scientific() { check(); }

    void literalsAndSections_data()
    {
        // Each _x adds one space whatever x is, so _(0_) shows 5 as " 5 ", while a *x fill adds
        // nothing at all.
        addColumns();
        // Quoted text, escaped characters, the characters Excel shows as
        // they are, _x as one space and *x fills as nothing (a cell's text
        // has no column width to fill).
        addRows({{"0\" units\"", 12, "12 units"},
                 {"\\A0", 12, "A12"},
                 {"$#,##0.00", 1234.5, "$1,234.50"},
                 {"$#,##0.00", -1234.5, "-$1,234.50"},
                 {"(0)", 5, "(5)"},
                 {"+0", 5, "+5"},
                 {"0:0", 12, "1:2"},
                 {"0_)", 5, "5 "},
                 {"_(0_)", 5, " 5 "},
                 {"*-0", 5, "5"},
                 {"0*x", 5, "5"},
                 {"\"\"0", 5, "5"},
                 {"\"a;b\"0", 5, "a;b5"},
                 {"\"[Red]\"0", 5, "[Red]5"},
                 {"0 \"General\"", 5, "5 General"},
                 {"\"only text\"", 5, "only text"},
                 {"\"only text\"", -5, "-only text"},
                 {"\\0", 5, "0"},
                 {"0 kg", 5, "5 kg"},
                 {"[Red]0", 5, "5"},
                 {"[Color10]0.0", 5, "5.0"},
                 {"[$€-407] #,##0.00", 1234.5, "€ 1,234.50"},
                 {"#,##0.00 [$€-407]", 1234.5, "1,234.50 €"},
                 {"[$-409]0.00", 1.5, "1.50"},
                 {"[$USD] 0", 5, "USD 5"},
                 {"[$$-409]#,##0", 1234, "$1,234"},
                 {"General\" kg\"", 12, "12 kg"},
                 {"General", -12, "-12"}});
        // positive;negative;zero: the second section shows the number
        // without its sign; a missing section's semicolon hides its numbers.
        addRows(
            {{"0;(0)", 5, "5"},
             {"0;(0)", -5, "(5)"},
             {"0;(0)", 0, "0"},
             {"0;-0;\"zero\"", 0, "zero"},
             {"0;-0;\"zero\"", -0.001, "-0"},
             {"0;-0;\"zero\"", 0.001, "0"},
             {"0;0;\"zero\"", -5, "5"},
             {"0;\"neg\"", -3, "neg"},
             {"\"pos\";\"neg\";\"zero\"", 7, "pos"},
             {"\"pos\";\"neg\";\"zero\"", -7, "neg"},
             {"\"pos\";\"neg\";\"zero\"", 0, "zero"},
             {"0;;", -5, ""},
             {"0;;", 0, ""},
             {"0;;", 5, "5"},
             {";;", 5, ""},
             {";;;", 5, ""},
             {"0;", -5, ""},
             {"General;-General", -12, "-12"},
             {"General;(General)", -12, "(12)"},
             {"\"$\"0.00\" Surplus\";\"$\"-0.00\" Shortage\"", 125.74, "$125.74 Surplus"},
             {"\"$\"0.00\" Surplus\";\"$\"-0.00\" Shortage\"", -125.74, "$-125.74 Shortage"},
             {"#,##0.00_);(#,##0.00)", 1234.5, "1,234.50 "},
             {"#,##0.00_);(#,##0.00)", -1234.5, "(1,234.50)"},
             {"#,##0.00_);[Red](#,##0.00)", 0, "0.00 "},
             {"[Blue]#,##0.00_);[Red](#,##0.00);0.00;\"sales \"@", 0, "0.00"},
             {"_($* #,##0.00_);_($* (#,##0.00);_($* \"-\"??_);_(@_)", 1234.5, " $1,234.50 "},
             {"_($* #,##0.00_);_($* (#,##0.00);_($* \"-\"??_);_(@_)", -1234.5, " $(1,234.50)"},
             {"_($* #,##0.00_);_($* (#,##0.00);_($* \"-\"??_);_(@_)", 0, " $-   "},
             // German Excel's accounting format, as its files spell it.
             {"_-* #,##0.00\\ _€_-;\\-* #,##0.00\\ _€_-;_-* \"-\"??\\ _€_-;_-@_-", 1234.5,
              " 1,234.50   "},
             {"_-* #,##0.00\\ _€_-;\\-* #,##0.00\\ _€_-;_-* \"-\"??\\ _€_-;_-@_-", -1234.5,
              "-1,234.50   "},
             {"_-* #,##0.00\\ _€_-;\\-* #,##0.00\\ _€_-;_-* \"-\"??\\ _€_-;_-@_-", 0, " -     "},
             {"#,##0.00\\ \"€\"", 1234.5, "1,234.50 €"},
             {"0.00;@", -5, "-5.00"}, // a text section is no negative section
             {"@;0", -5, "-5"}});
        // Conditions choose the section: the first section's, then the
        // second's; the third takes what neither does. The second section
        // shows the number without its sign, the first and third with it.
        // A number no section takes shows as General (Excel: #####).
        addRows({{"[<=9999999]###-####;(###) ###-####", 5551234, "555-1234"},
                 {"[<=9999999]###-####;(###) ###-####", 5551234567, "(555) 123-4567"},
                 {"[>=100]\"big\";\"small\"", 100, "big"},
                 {"[>=100]\"big\";\"small\"", 99, "small"},
                 {"[>=100]0;0.0", -5, "5.0"},
                 {"[Red][<=100]0;[Blue][>100]0.0", 50, "50"},
                 {"[Red][<=100]0;[Blue][>100]0.0", 150, "150.0"},
                 {"[>=-1]0;0", -2, "2"},
                 {"[>=-1]0;0", -0.5, "-1"},
                 {"[>100]0;[<-100]0", 5, "5"},
                 {"[>100]0;[<-100]0", -200, "200"},
                 {"[>100]\"A\";[>50]\"B\";\"C\"", 150, "A"},
                 {"[>100]\"A\";[>50]\"B\";\"C\"", 75, "B"},
                 {"[>100]\"A\";[>50]\"B\";\"C\"", 25, "C"},
                 {"[>100]\"A\";[>50]\"B\";0", -25, "-25"},
                 {"[=1]\"one\";0", 1, "one"},
                 {"[=1]\"one\";0", 2, "2"},
                 {"[<>0]0;\"zero\"", 0, "zero"},
                 {"[<0.5]\"low\";\"high\"", 0.25, "low"},
                 {"[<1000]0;0.0,\"K\"", 12345, "12.3K"},
                 {"[>=100]0", 5, "5"}});
    }
    // The section is picked by the unrounded value: under 0;-0;"zero", -0.001 takes the negative
    // section, whose own minus gives "-0", and 0.001 takes the first, showing "0", so only an
    // exact zero shows "zero". Under [>=-1]0;0, -0.5 meets the first condition, keeps its sign and
    // rounds half away to "-1", while -2 falls to the second section and shows "2".
    void literalsAndSections() { check(); }

    void fractions_data()
    {
        // The nearest fraction may be a whole number: under # ?/?, 0.95 is closer to 1/1 than to
        // 8/9, so it shows "1" followed by four blanks, the width of " ?/?". Pi gets 1/7 as its
        // nearest one-digit denominator.
        addColumns();
        // The nearest fraction whose denominator has as many digits as the
        // code gives it; ? pads the numerator on the left and the
        // denominator on the right. A mixed fraction with nothing after the
        // whole number shows blanks there, keeping its width.
        addRows({{"# ?/?", 1.5, "1 1/2"},
                 {"# ?/?", 0.5, " 1/2"},
                 {"# ?/?", 2, "2    "},
                 {"# ?/?", 0, "0    "},
                 {"# ?/?", 0.01, "0    "},
                 {"# ?/?", -1.25, "-1 1/4"},
                 {"# ?/?", 0.333, " 1/3"},
                 {"# ?/?", 3.14159265358979, "3 1/7"},
                 {"# ?/?", 0.95, "1    "},
                 {"# ?/?", 0.7, " 5/7"},
                 {"# ?\?/??", 3.14159265358979, "3 14/99"},
                 {"# ?\?/??", 1.5, "1  1/2 "},
                 {"# ?\?/??", 0.3, "  3/10"},
                 {"# ??\?/???", 3.14159265358979, "3  16/113"},
                 {"# ??\?/???", 5.25, "5   1/4  "},
                 {"# ??\?/???", 5.3, "5   3/10 "},
                 {"?/?", 1.5, "3/2"},
                 {"?/?", 0.5, "1/2"},
                 {"?/?", 0, "0/1"},
                 {"?/?", 7, "7/1"},
                 {"0 ?/?", 0.5, "0 1/2"},
                 {"0 0/0", 2.25, "2 1/4"},
                 {"#,### ?/?", 1234.5, "1,234 1/2"},
                 {"# ?/? \"in\"", 1.5, "1 1/2 in"},
                 {"# ?/?;(# ?/?)", -1.5, "(1 1/2)"},
                 {"?/?%", 0.015, "3/2%"}});
        // A fixed denominator: the numerator rounds to it, unreduced.
        addRows({{"# ?/8", 0.3, " 2/8"},
                 {"# ?/8", 1.5, "1 4/8"},
                 {"# ?/8", 2.99, "3    "},
                 {"# ?/2", 0.75, "1    "},
                 {"?/100", 0.25, "25/100"},
                 {"# ?\?/100", 1.333, "1 33/100"},
                 {"# ?/16", 2.0625, "2 1/16"},
                 {"?/8", 2.5, "20/8"},
                 {"?/8", 0, "0/8"},
                 {"# ?/4", -0.25, "- 1/4"}});
    }
    // Without a whole-number part the whole goes into the numerator, so ?/8 shows 2.5 as 20/8;
    // under # ?/8, 2.99 rounds to 8/8, which becomes the whole 3 with blanks.
    void fractions() { check(); }

    void dates_data()
    {
        addColumns();
        // Date tokens ignore case, y gives two digits where yyy and e give four, and a date-only
        // code ignores the time part, so leapDay2024 + 0.75 still shows 2024-02-29.
        addRows({{"d/m/yy", march4th1952, "4/3/52"},
                 {"m/d/yyyy", leapDay2024, "2/29/2024"},
                 {"yyyy-mm-dd", leapDay2024, "2024-02-29"},
                 {"YYYY-MM-DD", leapDay2024, "2024-02-29"},
                 {"dd/mm/yyyy", newYear2024, "01/01/2024"},
                 {"d", newYear2024, "1"},
                 {"dd", newYear2024, "01"},
                 {"m", leapDay2024, "2"},
                 {"mm", leapDay2024, "02"},
                 {"mmm", march4th1952, "Mar"},
                 {"mmmm", march4th1952, "March"},
                 {"mmmmm", march4th1952, "M"},
                 {"y", leapDay2024, "24"},
                 {"yy", newYear2000, "00"},
                 {"yyy", leapDay2024, "2024"},
                 {"yyyy", newYear2000, "2000"},
                 {"e", leapDay2024, "2024"},
                 {"ddd", march4th1952, "Tue"},
                 {"dddd", march4th1952, "Tuesday"},
                 {"dddd, mmmm dd, yyyy", leapDay2024, "Thursday, February 29, 2024"},
                 {"[$-409]mmmm d, yyyy", leapDay2024, "February 29, 2024"},
                 {"[$-F800]dddd, mmmm dd, yyyy", leapDay2024, "Thursday, February 29, 2024"},
                 {"d-mmm-yy", march4th1952, "4-Mar-52"},
                 {"d\\ mmmm\\ yyyy", september2024, "15 September 2024"},
                 {"d mmmm yyyy", christmas2024, "25 December 2024"},
                 {"\"on \"dddd", september2024, "on Sunday"},
                 {"yyyy-mm-dd", leapDay2024 + 0.75, "2024-02-29"},
                 // Excel writes date formats with a text section of their own.
                 {"dd/mm/yyyy;@", leapDay2024, "29/02/2024"},
                 {"[$-409]m/d/yy h:mm AM/PM;@", leapDay2024 + clock(13, 0, 0), "2/29/24 1:00 PM"},
                 {"yyyy-mm-dd", lastDay, "9999-12-31"}});
        // Every month's and day's English name.
        addRows({{"mmmm mmm", newYear2024, "January Jan"},
                 {"mmmm mmm", newYear2024 + 31, "February Feb"},
                 {"mmmm mmm", newYear2024 + 60, "March Mar"},
                 {"mmmm mmm", newYear2024 + 91, "April Apr"},
                 {"mmmm mmm", newYear2024 + 121, "May May"},
                 {"mmmm mmm", newYear2024 + 152, "June Jun"},
                 {"mmmm mmm", newYear2024 + 182, "July Jul"},
                 {"mmmm mmm", newYear2024 + 213, "August Aug"},
                 {"mmmm mmm", newYear2024 + 244, "September Sep"},
                 {"mmmm mmm", newYear2024 + 274, "October Oct"},
                 {"mmmm mmm", newYear2024 + 305, "November Nov"},
                 {"mmmm mmm", newYear2024 + 335, "December Dec"},
                 {"dddd ddd", newYear2024, "Monday Mon"},
                 {"dddd ddd", newYear2024 + 1, "Tuesday Tue"},
                 {"dddd ddd", newYear2024 + 2, "Wednesday Wed"},
                 {"dddd ddd", newYear2024 + 3, "Thursday Thu"},
                 {"dddd ddd", newYear2024 + 4, "Friday Fri"},
                 {"dddd ddd", newYear2024 + 5, "Saturday Sat"},
                 {"dddd ddd", newYear2024 + 6, "Sunday Sun"}});
        // Excel's 1900 system: day 0 is 0 January 1900, day 60 the 29
        // February 1900 that never was, and its weekdays before March 1900
        // are one off the calendar's (it takes 1 January 1900 for a Sunday).
        // Negative days and days past 9999 show as General (Excel: #####).
        addRows({{"yyyy-mm-dd", 0, "1900-01-00"},
                 {"yyyy-mm-dd", 1, "1900-01-01"},
                 {"yyyy-mm-dd", 59, "1900-02-28"},
                 {"yyyy-mm-dd", 60, "1900-02-29"},
                 {"yyyy-mm-dd", 61, "1900-03-01"},
                 {"ddd", 0, "Sat"},
                 {"ddd", 1, "Sun"},
                 {"ddd", 61, "Thu"},
                 {"yyyy-mm-dd", -1, "-1"},
                 {"yyyy-mm-dd", lastDay + 1, "2958466"},
                 {"0;yyyy-mm-dd", -leapDay2024, "2024-02-29"}});
        // 23:59:59.6 rounds up to the next second, past 31 December 9999, so the expected text is
        // whatever generalNumberText gives for the same value.
        const double pastLastSecond = lastDay + clock(23, 59, 59.6);
        QTest::newRow("rounded past 9999")
            << "yyyy-mm-dd hh:mm:ss" << pastLastSecond << generalNumberText(pastLastSecond);
    }
    // The dates rows render through check() in the date system that render() uses when none is
    // passed; the 1904 rows have their own slot.
    void dates() { check(); }

    void times_data()
    {
        // Under h:mm:ss, 23:59:59.6 rounds to midnight and shows "0:00:00", while a code with a
        // date carries the rounding into the next day, as the 2024-03-01 00:00:00 row expects.
        addColumns();
        // m is a minute right after an hour or right before a second.
        addRows({{"h:mm", 0.5, "12:00"},
                 {"h:mm", 0.75, "18:00"},
                 {"hh:mm", 0.25, "06:00"},
                 {"h", clock(7, 0, 0), "7"},
                 {"h:mm:ss", clock(16, 36, 3), "16:36:03"},
                 {"hh:mm:ss", leapDay2024 + 0.75, "18:00:00"},
                 {"mm:ss", clock(0, 5, 7), "05:07"},
                 {"m:ss", clock(0, 5, 7), "5:07"},
                 {"h:m", clock(3, 7, 0), "3:7"},
                 {"h:m:s", clock(3, 7, 9), "3:7:9"},
                 {"h\"h\"mm", clock(9, 5, 0), "9h05"},
                 {"hh mm", clock(9, 5, 0), "09 05"},
                 {"H:MM", clock(9, 5, 0), "9:05"},
                 {"m/d/yyyy h:mm", leapDay2024 + 0.5, "2/29/2024 12:00"},
                 {"dd/mm/yyyy hh:mm", leapDay2024 + clock(8, 30, 0), "29/02/2024 08:30"},
                 {"yyyy-mm-dd hh:mm:ss", leapDay2024 + clock(23, 59, 59.6), "2024-03-01 00:00:00"},
                 {"mmm d, h:mm", march4th1952 + clock(14, 5, 0), "Mar 4, 14:05"}});
        // A 12-hour clock with the markers as the code writes them.
        addRows({{"h AM/PM", clock(4, 0, 0), "4 AM"},
                 {"h AM/PM", 0, "12 AM"},
                 {"h AM/PM", 0.5, "12 PM"},
                 {"h:mm AM/PM", clock(16, 36, 0), "4:36 PM"},
                 {"hh:mm AM/PM", clock(9, 5, 0), "09:05 AM"},
                 {"h:mm:ss A/P", clock(16, 36, 3), "4:36:03 P"},
                 {"h:mm:ss a/p", clock(4, 36, 3), "4:36:03 a"},
                 {"h:mm am/pm", clock(16, 36, 0), "4:36 pm"},
                 {"h:mm AM/PM", clock(23, 59, 0), "11:59 PM"},
                 {"m/d/yyyy h:mm AM/PM", leapDay2024 + clock(13, 0, 0), "2/29/2024 1:00 PM"}});
        // Time is rounded to the shown fraction of a second, then cut:
        // 10:29:59.6 shows 10:30 under h:mm, 10:29:45 shows 10:29.
        addRows({{"h:mm:ss.00", clock(16, 36, 3.75), "16:36:03.75"},
                 {"h:mm:ss.0", clock(16, 36, 3.76), "16:36:03.8"},
                 {"h:mm:ss.000", clock(16, 36, 3.125), "16:36:03.125"},
                 {"mm:ss.0", clock(0, 2, 15.86), "02:15.9"},
                 {"h:mm", clock(10, 29, 59.6), "10:30"},
                 {"h:mm", clock(10, 29, 45), "10:29"},
                 {"h:mm:ss", clock(10, 29, 59.4), "10:29:59"},
                 {"h:mm:ss", clock(23, 59, 59.6), "0:00:00"},
                 {"h:mm:ss.0", clock(23, 59, 59.96), "0:00:00.0"}});
        // Elapsed time: the bracketed unit counts on past its clock.
        addRows({{"[h]:mm", clock(1, 2, 15.8), "1:02"},
                 {"[mm]:ss", clock(1, 2, 15.8), "62:16"},
                 {"[ss].00", clock(1, 2, 15.8), "3735.80"},
                 {"[h]:mm:ss", 1.5, "36:00:00"},
                 {"[h]:mm:ss", 2 + clock(3, 4, 5), "51:04:05"},
                 {"[hh]:mm", clock(1, 2, 0), "01:02"},
                 {"[H]:MM", 1.25, "30:00"},
                 {"[h]:mm:ss", clock(0, 0, 59.6), "0:01:00"},
                 {"[m]", 1, "1440"},
                 {"[s]", 1, "86400"},
                 {"[h]\" hours\"", 0.5, "12 hours"},
                 {"[h]:mm", -1, "-1"},
                 {"[h]:mm;[h]:mm", -0.5, "12:00"},
                 {"h:mm", 1e7, "10000000"}});
    }
    // Elapsed units keep their remainder and round: [mm]:ss turns 1:02:15.8 into 62 minutes and
    // 15.8 seconds, rounded to "62:16", and [ss].00 shows all 3735.80 seconds.
    void times() { check(); }

    void dateSystem1904_data()
    {
        addColumns();
        // In these rows the 1904 serial is the 1900 serial less 1462: march4th1952 - 1462 still
        // shows 4 March 1952, and lastDay - 1461, one day past 9999, shows as General, "2957004".
        addRows({{"yyyy-mm-dd", 0, "1904-01-01"},
                 {"ddd", 0, "Fri"},
                 {"dd.mm.yyyy", march4th1952 - 1462, "04.03.1952"},
                 {"yyyy-mm-dd hh:mm", leapDay2024 - 1462 + 0.5, "2024-02-29 12:00"},
                 {"yyyy-mm-dd", lastDay - 1462, "9999-12-31"},
                 {"yyyy-mm-dd", lastDay - 1461, "2957004"},
                 {"h:mm", 0.75, "18:00"},
                 {"0.00", 1.5, "1.50"}});
    }
    // The same codes as check(), but rendered with DateSystem::From1904; the rows with no date
    // part expect the same text in either system.
    void dateSystem1904()
    {
        QFETCH(QString, code);
        QFETCH(double, value);
        QFETCH(QString, expected);
        QCOMPARE(NumberFormat(code).render(value, DateSystem::From1904), expected);
    }

    // Codes Excel would refuse and numbers no format can show: the General
    // text, never a crash or a text without bound.
    void malformed_data()
    {
        addColumns();
        // The 31-decimal code here is refused, while digits_data renders one with 30, so 30 is the
        // most decimals a code may have; five sections, as in 0;0;0;@;0, are refused too.
        addRows({{"", 5, "5"},
                 {"   ", 5, "5"},
                 {"\"unclosed", 5, "5"},
                 {"0\"", 5, "5"},
                 {"[Red", 5, "5"},
                 {"[>abc]0", 5, "5"},
                 {"[<]0", 5, "5"},
                 {"0\\", 5, "5"},
                 {"0_", 5, "5"},
                 {"0*", 5, "5"},
                 {"0;0;0;@;0", 5, "5"},
                 {"?/1234567890", 5, "5"},
                 {"0.0000000000000000000000000000000", 5, "5"}, // 31 decimals
                 {"General", -12, "-12"},
                 {"@", 5, "5"},
                 {"\"text \"@", 5, "5"}});
        // No fraction that large fits the integers it is found in.
        QTest::newRow("huge fraction") << "?/?" << 1e300 << "1" + QString(300, QLatin1Char('0'));
        // A code made only of 300 semicolons falls back to General instead of showing empty
        // sections.
        QTest::newRow("300 sections") << QString(300, QLatin1Char(';')) << 5.0 << "5";
        QTest::newRow("500 decimals")
            << (QStringLiteral("0.") + QString(500, QLatin1Char('0'))) << 5.0 << "5";
        // 256 zeros are refused, yet 255 zeros render 5 with 254 zeros in front of it, so 255
        // characters is the longest code these rows accept.
        QTest::newRow("256 characters") << QString(256, QLatin1Char('0')) << 5.0 << "5";
        // NaN and infinity are compared with generalNumberText of the same value, whatever that
        // text is.
        QTest::newRow("not a number") << "0.00" << qQNaN() << generalNumberText(qQNaN());
        QTest::newRow("infinity") << "0.00" << qInf() << generalNumberText(qInf());
        QTest::newRow("255 zeros")
            << QString(255, QLatin1Char('0')) << 5.0 << QString(254, QLatin1Char('0')) + "5";
    }
    void malformed() { check(); }

    // The longest texts the limits allow stay a few hundred characters.
    void boundedText_data()
    {
        QTest::addColumn<QString>("code");
        // Every code here stays within 255 characters: 1 + 254 for the percent and comma rows, 2 +
        // 30 + 223 for decimals and percent, 3 + 252 for exponent digits and 1 + 253 + 1 for the
        // elapsed width.
        QTest::newRow("percent signs") << QStringLiteral("0") + QString(254, QLatin1Char('%'));
        QTest::newRow("scaling commas") << QStringLiteral("0") + QString(254, QLatin1Char(','));
        QTest::newRow("decimals and percent") << QStringLiteral("0.") +
                                                     QString(30, QLatin1Char('0')) +
                                                     QString(223, QLatin1Char('%'));
        QTest::newRow("exponent digits") << QStringLiteral("0E+") + QString(252, QLatin1Char('0'));
        // Nine digits in the denominator, where malformed_data refuses a ten-digit one.
        QTest::newRow("fraction digits") << QStringLiteral("?/") + QString(9, QLatin1Char('?'));
        QTest::newRow("elapsed width")
            << QStringLiteral("[") + QString(253, QLatin1Char('h')) + "]";
    }
    void boundedText()
    {
        QFETCH(QString, code);
        const NumberFormat format(code);
        // Eight values in two date systems give sixteen renders per code; each must be non-empty
        // and shorter than 1200 characters, including 1e300 under 254 percent signs.
        for (const double value : {0.0, 1.0, -1.0, 0.3, 1e-300, 1e300, -1e308, 2958465.0}) {
            for (const DateSystem system : {DateSystem::From1900, DateSystem::From1904}) {
                const QString text = format.render(value, system);
                QVERIFY2(
                    !text.isEmpty() && text.size() < 1200,
                    qPrintable(QStringLiteral("%1: %2 characters").arg(value).arg(text.size())));
            }
        }
    }

    void kinds_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<NumberFormat::Kind>("kind");
        QTest::addColumn<DateKind>("dateKind");
        QTest::addColumn<bool>("followsSystem");
        using Kind = NumberFormat::Kind;
        // Kind, date kind and whether the code follows the system's settings are listed per code;
        // the rows show the first section deciding, since "0;yyyy" is a Number and "yyyy;0" a
        // DateTime.
        const struct
        {
            const char *code;
            Kind kind;
            DateKind dateKind;
            bool followsSystem;
        } rows[] = {
            {"General", Kind::General, DateKind::None, false},
            {"general", Kind::General, DateKind::None, false},
            {"[Red]General", Kind::General, DateKind::None, false},
            {"General;@", Kind::General, DateKind::None, false},
            {"", Kind::General, DateKind::None, false},
            {"\"unclosed", Kind::General, DateKind::None, false},
            {"0.00", Kind::Number, DateKind::None, false},
            {"General;-General", Kind::Number, DateKind::None, false},
            {"\"d\"0", Kind::Number, DateKind::None, false},
            {"\\d0", Kind::Number, DateKind::None, false},
            {"0.00E+00", Kind::Number, DateKind::None, false},
            {"# ?/?", Kind::Number, DateKind::None, false},
            {"[$€-407]0", Kind::Number, DateKind::None, false},
            {"\"text\"", Kind::Number, DateKind::None, false},
            {"0;yyyy", Kind::Number, DateKind::None, false},
            {"@", Kind::Text, DateKind::None, false},
            {"\"x\"@", Kind::Text, DateKind::None, false},
            {"yyyy-mm-dd", Kind::DateTime, DateKind::Date, false},
            {"mmm", Kind::DateTime, DateKind::Date, false},
            {"mm", Kind::DateTime, DateKind::Date, false},
            {"[$-409]d", Kind::DateTime, DateKind::Date, false},
            {"yyyy;0", Kind::DateTime, DateKind::Date, false},
            {"m/d/yy;@", Kind::DateTime, DateKind::Date, false},
            {"h:mm", Kind::DateTime, DateKind::Time, false},
            {"mm:ss", Kind::DateTime, DateKind::Time, false},
            {"[h]:mm:ss", Kind::DateTime, DateKind::Time, false},
            {"h:mm AM/PM", Kind::DateTime, DateKind::Time, false},
            {"mmm h", Kind::DateTime, DateKind::DateTime, false},
            {"m/d/yyyy h:mm", Kind::DateTime, DateKind::DateTime, false},
            {"[$-F800]dddd, mmmm dd, yyyy", Kind::DateTime, DateKind::Date, true},
            {"[$-F400]h:mm:ss AM/PM", Kind::DateTime, DateKind::Time, true},
        };
        for (const auto &row : rows) {
            // Each row is named by its code, so two rows with the same code would share a name.
            QTest::newRow(row.code)
                << QString::fromUtf8(row.code) << row.kind << row.dateKind << row.followsSystem;
        }
    }
    void kinds()
    {
        QFETCH(QString, code);
        QFETCH(NumberFormat::Kind, kind);
        QFETCH(DateKind, dateKind);
        QFETCH(bool, followsSystem);
        // "General;-General" counts as Number, not General, so a General kind here needs General
        // as the only section that takes numbers, as with "General;@".
        const NumberFormat format(code);
        QCOMPARE(format.kind(), kind);
        QCOMPARE(format.dateKind(), dateKind);
        QCOMPARE(format.followsSystem(), followsSystem);
        // The readers' classification is the same reading of the code.
        QCOMPARE(formatCodeKind(code), dateKind);
    }

    void text_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // A fourth section formats text and its @ stands for the text: "sales " followed by x.
        QTest::newRow("fourth section") << "0;0;0;\"sales \"@"
                                        << "x"
                                        << "sales x";
        QTest::newRow("only a text section") << "@\" kg\""
                                             << "5"
                                             << "5 kg";
        // Every @ in the section stands for the whole text, so "@@" shows "ab" twice.
        QTest::newRow("twice") << "@@"
                               << "ab"
                               << "abab";
        QTest::newRow("spaces") << "_(@_)"
                                << "abc"
                                << " abc ";
        QTest::newRow("no text section") << "0.00"
                                         << "abc"
                                         << "abc";
        // An empty fourth section shows nothing, whereas a code with no text section, such as
        // 0.00, shows the text unchanged.
        QTest::newRow("empty text section hides") << "0;0;0;"
                                                  << "abc"
                                                  << "";
        // A text section without @ shows its literal alone and drops the text.
        QTest::newRow("text section without @") << "0;\"neg\";\"zero\";\"text\""
                                                << "x"
                                                << "text";
        QTest::newRow("General") << "General"
                                 << "abc"
                                 << "abc";
        QTest::newRow("refused code") << "\"abc"
                                      << "abc"
                                      << "abc";
    }
    void text()
    {
        QFETCH(QString, code);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // renderText goes through the same NumberFormat parse as render(), so the refused code in
        // the last row leaves the text unchanged, as General does.
        QCOMPARE(NumberFormat(code).renderText(text), expected);
    }

    // Excel's built-in formats by id, as the readers will look them up.
    void builtins_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("expected");
        const struct
        {
            int id;
            double value;
            const char *expected;
        } rows[] = {
            {0, -12, "-12"},
            {1, 1234.5, "1235"},
            {2, 1234.5, "1234.50"},
            {3, 1234.5, "1,235"},
            {4, 1234.5, "1,234.50"},
            {9, 0.5, "50%"},
            {10, 0.5, "50.00%"},
            {11, 1234.5, "1.23E+03"},
            {12, 1.5, "1 1/2"},
            {13, 1.5, "1  1/2 "},
            {15, march4th1952, "4-Mar-52"},
            {16, march4th1952, "4-Mar"},
            {17, march4th1952, "Mar-52"},
            {18, 0.75, "6:00 PM"},
            {19, clock(18, 0, 5), "6:00:05 PM"},
            {20, 0.75, "18:00"},
            {21, clock(18, 0, 5), "18:00:05"},
            {37, -1234, "(1,234)"},
            {38, 1234, "1,234 "},
            {39, -1234.5, "(1,234.50)"},
            {40, 1234.5, "1,234.50 "},
            {45, clock(0, 5, 7), "05:07"},
            {46, 1.5, "36:00:00"},
            {47, clock(0, 2, 15.86), "02:15.9"},
            {48, 12345, "12.3E+3"},
            {49, 5, "5"},
        };
        for (const auto &row : rows)
            QTest::newRow(qPrintable(QString::number(row.id)))
                << row.id << row.value << row.expected;
    }
    void builtins()
    {
        QFETCH(int, id);
        QFETCH(double, value);
        QFETCH(QString, expected);
        // An id with no code gives an empty view, so this check fails before an unknown id could
        // quietly render as General.
        const QStringView code = builtinFormatCode(id);
        QVERIFY(!code.isEmpty());
        // The code found for the id is rendered like any other code, in the date system render()
        // uses when none is passed.
        QCOMPARE(NumberFormat(code).render(value), expected);
    }

    // The system's short date (14) and its date and time (22) stay with the
    // system; so do ids Excel reads by the user's language.
    void builtinsLeftToTheSystem()
    {
        // Each of these ids must have no code of its own, so builtinFormatCode returns an empty
        // view for all of them.
        for (const int id : {5, 6, 7, 8, 14, 22, 23, 27, 36, 41, 42, 43, 44, 50, 58, 81, 164})
            QVERIFY2(builtinFormatCode(id).isEmpty(), qPrintable(QString::number(id)));
    }

private:
    // Static and without arguments, check() runs inside the calling slot, so QFETCH reads that
    // slot's current data row; it is only called from slots whose data function ran addColumns.
    static void check()
    {
        QFETCH(QString, code);
        QFETCH(double, value);
        QFETCH(QString, expected);
        QCOMPARE(NumberFormat(code).render(value), expected);
    }
};

// Runs without a GUI, since rendering formats needs only the core application.
QTEST_GUILESS_MAIN(TestNumberFormat)
#include "TestNumberFormat.moc"
