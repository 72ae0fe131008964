/*
 * Renders a number or a text by an Excel number-format code. The constructor lexes the code into
 * at most four sections of tokens and compiles each into a Section whose parts carry display roles
 * (plain, scientific, fraction, date or text), kept in a shared Compiled; a code that is too long,
 * blank or refused leaves the shared General instance in place. render lets Compiled::choose pick
 * a section by sign or by conditions and hands it to renderDecimal, renderFraction or renderDate.
 * It falls back to generalNumberText whenever no section takes the value or the rendering is out
 * of range. renderText fills a text value into the text section at its @.
 */
#include "excel/NumberFormat.h"

#include "excel/CellText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace excel {

namespace {

// Excel refuses longer codes and more decimals; refusing them here too bounds
// the work and the text of every rendering.
constexpr qsizetype longestCode = 255;
// Checked once compiling is done: a plain or scientific section with more decimal placeholders
// than this makes the whole code fall back to General.
constexpr int mostDecimals = 30;
// Sub-second digits beyond three are kept as literal zeros, so ss.0000 shows thousandths followed
// by a fixed 0.
constexpr int mostSubSecondDigits = 3;
// A fixed denominator with more digits refuses the code; a denominator of placeholders is capped
// at this many digits when the largest denominator is worked out.
constexpr int mostDenominatorDigits = 9;
// renderDate refuses serials at or past this, counted in the 1900 system after any 1904 offset is
// added, and the value is then shown as General.
constexpr double firstSerialPastYear9999 = 2958466.0;
constexpr qint64 serial1904 = 1462; // 1 January 1904 in the 1900 system
// The 1900 system's serial of 1 January 1970; excelDate subtracts it to get the day count
// civilFromDays expects.
constexpr qint64 serialOf1970 = 25569;
// Above this a fraction's parts no longer fit the integers they are found in.
constexpr double largestFractionProduct = 1e17;

// A section's condition; None means the section has none, and choose then falls back to its sign
// rules.
enum class Compare : std::uint8_t { None, Less, LessEqual, Greater, GreaterEqual, Equal, NotEqual };

// True when value passes the test; None passes every value.
bool holds(Compare compare, double value, double operand)
{
    switch (compare) {
    case Compare::Less:
        return value < operand;
    case Compare::LessEqual:
        return value <= operand;
    case Compare::Greater:
        return value > operand;
    case Compare::GreaterEqual:
        return value >= operand;
    case Compare::Equal:
        return value == operand;
    case Compare::NotEqual:
        return value != operand;
    case Compare::None:
        break;
    }
    return true;
}

// What the lexer sees in a code.
enum class Lex : std::uint8_t {
    Literal,
    Placeholder, // 0 # ?
    Point,
    Comma,
    Percent,
    Exponent, // E+ E- e+ e-
    Slash,    // with the digits of a fixed denominator, if any
    DateCode, // a run of y m d h s e
    AmPm,
    Elapsed, // [h] [mm] [ss]
    General,
    At,
    Condition,
    System, // [$-F800], [$-F400]: the system's long date or time
};

struct Token
{
    Lex type = Lex::Literal;
    // placeholder, date code (lower case), exponent letter, elapsed unit; g for
    // an unquoted g, which in a date is an era's name
    char16_t letter = 0;
    int count = 0;     // run length, elapsed width, fixed denominator
    bool plus = false; // E+ rather than E-
    Compare compare = Compare::None;
    double operand = 0;
    QString text;  // literal text, the morning marker, a fixed denominator's digits
    QString other; // the afternoon marker
};

using Tokens = std::vector<Token>;

// Folds only ASCII capitals and returns every other character unchanged; the lexer compares only
// against ASCII letters.
char16_t lower(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
}

// Case-insensitive match of word at position at. It is false when fewer characters remain than
// word has, so "gen" at the end of a code never matches General.
bool startsWithFolded(QStringView text, qsizetype at, QLatin1StringView word)
{
    return text.size() - at >= word.size() &&
           text.mid(at, word.size()).compare(word, Qt::CaseInsensitive) == 0;
}

Token tokenOf(Lex type)
{
    Token token;
    token.type = type;
    return token;
}

Token literal(QString text)
{
    Token token;
    token.text = std::move(text);
    return token;
}

// A bracket's inside: a condition, an elapsed time, a currency or locale, or
// a colour and the like (nothing). Empty when it cannot be read.
std::optional<std::optional<Token>> bracket(QStringView inside)
{
    // Two layers: an outer empty refuses the whole code, while nothing (an engaged outer holding
    // no token) means the bracket is read but adds no token, as for an empty [].
    const std::optional<Token> nothing;
    if (inside.isEmpty())
        return nothing;
    const char16_t first = inside.front().unicode();
    // Two-character operators are tried first; otherwise [<=5] would read as < with the operand
    // text =5.
    if (first == u'<' || first == u'>' || first == u'=') {
        Token token;
        token.type = Lex::Condition;
        qsizetype length = 1;
        if (inside.startsWith(u"<=")) {
            token.compare = Compare::LessEqual;
            length = 2;
        } else if (inside.startsWith(u">=")) {
            token.compare = Compare::GreaterEqual;
            length = 2;
        } else if (inside.startsWith(u"<>")) {
            token.compare = Compare::NotEqual;
            length = 2;
        } else {
            token.compare = first == u'<'   ? Compare::Less
                            : first == u'>' ? Compare::Greater
                                            : Compare::Equal;
        }
        bool ok = false;
        // The operand is the rest, trimmed, so [<= -5.5] gives -5.5. An unparsable or infinite
        // operand, as in [=], refuses the whole code.
        token.operand = inside.mid(length).trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(token.operand))
            return std::nullopt;
        return token;
    }
    // The symbol runs from after $ to the first dash, and the locale follows the dash. [$USD-409]
    // shows USD, and [$USD] with no dash also shows USD. A locale ending in F800 or F400 marks the
    // system's form whatever the symbol, and [$-409] has no symbol and adds nothing.
    if (first == u'$') {
        const qsizetype dash = inside.indexOf(u'-');
        const QStringView symbol = inside.mid(1, dash < 0 ? -1 : dash - 1);
        const QStringView locale = dash < 0 ? QStringView() : inside.mid(dash + 1);
        if (locale.endsWith(u"F800", Qt::CaseInsensitive) ||
            locale.endsWith(u"F400", Qt::CaseInsensitive)) {
            Token token;
            token.type = Lex::System;
            return token;
        }
        if (symbol.isEmpty())
            return nothing;
        return literal(symbol.toString());
    }
    // An elapsed unit needs every letter to match the first, case aside. [hh] gives Elapsed h of
    // width 2, while [Magenta] fails at its a and is dropped like a colour.
    const char16_t unit = lower(first);
    if (unit == u'h' || unit == u'm' || unit == u's') {
        for (const QChar c : inside) {
            if (lower(c.unicode()) != unit)
                return nothing; // a colour or the like
        }
        Token token;
        token.type = Lex::Elapsed;
        token.letter = unit;
        token.count = int(inside.size());
        return token;
    }
    // Anything else, [Red] for one, is read and ignored.
    return nothing;
}

// The code in tokens, by section; empty when Excel would refuse the code.
std::optional<std::vector<Tokens>> lex(QStringView code)
{
    // Starts with one section, and each ; opens another. A fourth ; would open a fifth section and
    // refuses the code.
    std::vector<Tokens> sections(1);
    const qsizetype size = code.size();
    for (qsizetype i = 0; i < size; ++i) {
        // Taken afresh for each character: emplace_back on a ; may move the sections, so a
        // reference kept across iterations could dangle.
        Tokens &out = sections.back();
        const char16_t c = code[i].unicode();
        const bool hasNext = i + 1 < size;
        switch (c) {
        case u';':
            if (sections.size() == 4)
                return std::nullopt;
            sections.emplace_back();
            continue;
        case u'"': {
            // Quoted text up to the next quote becomes one literal. An empty pair of quotes gives
            // an empty one, and an unclosed quote refuses the code.
            const qsizetype end = code.indexOf(u'"', i + 1);
            if (end < 0)
                return std::nullopt;
            out.push_back(literal(code.mid(i + 1, end - i - 1).toString()));
            i = end;
            continue;
        }
        // A backslash shows the next character as it is; one at the very end refuses the code.
        case u'\\':
            if (!hasNext)
                return std::nullopt;
            out.push_back(literal(code.mid(++i, 1).toString()));
            continue;
        // _x stands for the width of x and is shown here as one space; the x itself is skipped.
        case u'_':
            if (!hasNext)
                return std::nullopt;
            ++i;
            out.push_back(literal(QStringLiteral(" ")));
            continue;
        // *x repeats x to fill the column; both characters are dropped.
        case u'*':
            if (!hasNext)
                return std::nullopt;
            ++i; // no column width to fill
            continue;
        case u'[': {
            // Only the first ] closes a bracket, so brackets do not nest; an unclosed [ refuses
            // the code.
            const qsizetype end = code.indexOf(u']', i + 1);
            if (end < 0)
                return std::nullopt;
            const auto token = bracket(code.mid(i + 1, end - i - 1));
            if (!token)
                return std::nullopt;
            if (*token)
                out.push_back(**token);
            i = end;
            continue;
        }
        case u'0':
        case u'#':
        case u'?': {
            Token token;
            token.type = Lex::Placeholder;
            token.letter = c;
            out.push_back(token);
            continue;
        }
        case u'.':
            out.push_back(tokenOf(Lex::Point));
            continue;
        case u',':
            out.push_back(tokenOf(Lex::Comma));
            continue;
        case u'%':
            out.push_back(tokenOf(Lex::Percent));
            continue;
        case u'@':
            out.push_back(tokenOf(Lex::At));
            continue;
        // A slash followed by a digit 1 to 9 takes the whole digit run as a fixed denominator: /16
        // gives text 16 and count 16. /08 or /? leave count 0, and the characters after the slash
        // are lexed on their own.
        case u'/': {
            Token token;
            token.type = Lex::Slash;
            if (hasNext && code[i + 1] >= u'1' && code[i + 1] <= u'9') {
                qsizetype end = i + 1;
                while (end < size && code[end] >= u'0' && code[end] <= u'9')
                    ++end;
                // Ten or more digits refuse the code, so count always fits an int.
                if (end - i - 1 > mostDenominatorDigits)
                    return std::nullopt;
                token.text = code.mid(i + 1, end - i - 1).toString();
                token.count = token.text.toInt();
                i = end - 1;
            }
            out.push_back(token);
            continue;
        }
        default:
            break;
        }
        const char16_t folded = lower(c);
        // E or e is an exponent only right before a sign. In 0.0E0, or for a lone e, the letter
        // falls through to the date-code run below, where e is a year.
        if (folded == u'e' && hasNext && (code[i + 1] == u'+' || code[i + 1] == u'-')) {
            Token token;
            token.type = Lex::Exponent;
            token.letter = c;
            token.plus = code[i + 1] == u'+';
            out.push_back(token);
            ++i;
            continue;
        }
        // General matches in any case; the 6 skipped here plus the loop's own step pass over its
        // seven letters.
        if (folded == u'g' && startsWithFolded(code, i, QLatin1StringView("General"))) {
            out.push_back(tokenOf(Lex::General));
            i += 6;
            continue;
        }
        // A stray g stays literal but keeps letter g, which the constructor reads as an era's name
        // when date codes are present.
        if (folded == u'g') {
            Token token = literal(code.mid(i, 1).toString());
            token.letter = u'g';
            out.push_back(token);
            continue;
        }
        // The markers keep the code's own case: am/pm gives text am and other pm, and A/P gives A
        // and P. An a that starts neither falls through and, not being a date letter, ends as a
        // literal.
        if (folded == u'a') {
            qsizetype length = 0;
            if (startsWithFolded(code, i, QLatin1StringView("AM/PM")))
                length = 5;
            else if (startsWithFolded(code, i, QLatin1StringView("A/P")))
                length = 3;
            if (length > 0) {
                const qsizetype half = length == 5 ? 2 : 1;
                Token token;
                token.type = Lex::AmPm;
                token.text = code.mid(i, half).toString();
                token.other = code.mid(i + half + 1, half).toString();
                out.push_back(token);
                i += length - 1;
                continue;
            }
        }
        // A run of one letter, case aside, is one date code, so Mmm is m with count 3.
        if (folded == u'y' || folded == u'm' || folded == u'd' || folded == u'h' ||
            folded == u's' || folded == u'e') {
            qsizetype end = i + 1;
            while (end < size && lower(code[end].unicode()) == folded)
                ++end;
            Token token;
            token.type = Lex::DateCode;
            token.letter = folded;
            token.count = int(end - i);
            out.push_back(token);
            i = end - 1;
            continue;
        }
        // Every other character, digits 1 to 9 and spaces included, is literal text of its own;
        // addLiteral later merges neighbours.
        out.push_back(literal(code.mid(i, 1).toString()));
    }
    return sections;
}

enum class Role : std::uint8_t {
    Literal,
    Integer,  // a digit of the whole part
    Fraction, // a digit after the decimal point
    Point,
    ExponentMark,
    Exponent,
    Numerator,
    Slash,
    Denominator,      // a digit of a found denominator
    FixedDenominator, // the code's own denominator
    GeneralNumber,
    TextValue,
    // Every role from Year2 onwards counts as a date or time role for isDateRole, so new roles
    // must keep that order.
    Year2,
    Year4,
    Month,
    Month2,
    MonthShort,
    MonthLong,
    MonthLetter,
    MonthOrMinute, // only while compiling
    MonthOrMinute2,
    Day,
    Day2,
    DayShort,
    DayLong,
    Hour,
    Hour2,
    Minute,
    Minute2,
    Second,
    Second2,
    SubSecond,
    AmPm,
    ElapsedHours,
    ElapsedMinutes,
    ElapsedSeconds,
};

struct Part
{
    Role role = Role::Literal;
    char16_t placeholder = 0; // 0 # ? for digits
    int index = 0;            // digit position from the left; width of elapsed and sub-second parts
    QString text;             // literal text, the exponent letter, the morning marker
    QString other;            // the afternoon marker
};

enum class Form : std::uint8_t { Number, Scientific, Fraction, Date, Text };

// One compiled section: its parts in display order, plus the counts and flags that the compile
// function of its form sets and its renderer reads.
struct Section
{
    Form form = Form::Number;
    std::vector<Part> parts;
    Compare compare = Compare::None;
    double operand = 0;
    // Placeholder counts for each part of the number; each part's index runs from 0 up to its
    // count, left to right.
    int integerDigits = 0;
    int fractionDigits = 0;
    int exponentDigits = 0;
    int numeratorDigits = 0;
    int denominatorDigits = 0;
    // Set only by a code's own denominator, as in ?/16; zero means the denominator is found within
    // the placeholders' limit.
    qint64 fixedDenominator = 0;
    int shift = 0; // powers of ten: percent signs and scaling commas
    // A comma between whole-part placeholders, which gives the whole part thousands separators.
    bool grouping = false;
    // E+ shows + on positive exponents; a negative exponent shows - with E+ and E- alike.
    bool exponentPlus = false;
    bool mixed = false; // a fraction with a whole part
    int subSecondDigits = 0;
    bool twelveHour = false;
    bool hasDate = false;
    bool hasTime = false;
};

// Runs of literal text share one part, so "-" followed by "x" becomes the one Literal -x.
void addLiteral(Section &section, const QString &text)
{
    if (!section.parts.empty() && section.parts.back().role == Role::Literal)
        section.parts.back().text += text;
    else
        section.parts.push_back({Role::Literal, 0, 0, text, {}});
}

void addPart(Section &section, Role role, char16_t placeholder = 0, int index = 0)
{
    section.parts.push_back({role, placeholder, index, {}, {}});
}

// What a token reads as where it has no role of its own.
QString plainText(const Token &token)
{
    // Conditions, elapsed units and system markers read as nothing.
    switch (token.type) {
    case Lex::Literal:
        return token.text;
    case Lex::Placeholder:
        return QString(QChar(token.letter));
    case Lex::Point:
        return QStringLiteral(".");
    case Lex::Comma:
        return QStringLiteral(",");
    case Lex::Percent:
        return QStringLiteral("%");
    case Lex::Exponent:
        return QString(QChar(token.letter)) + (token.plus ? u'+' : u'-');
    case Lex::Slash:
        return QLatin1Char('/') + token.text;
    case Lex::DateCode:
        return QString(qsizetype(token.count), QChar(token.letter));
    case Lex::AmPm:
        return token.text + QLatin1Char('/') + token.other;
    case Lex::General:
        return QStringLiteral("General");
    case Lex::At:
        return QStringLiteral("@");
    default:
        return {};
    }
}

void takeCondition(Section &section, const Token &token)
{
    // Only the first condition in a section counts; later ones are dropped.
    if (section.compare == Compare::None) {
        section.compare = token.compare;
        section.operand = token.operand;
    }
}

void compileText(Section &section, const Tokens &tokens)
{
    // Everything but @, conditions and system markers is shown literally, digits and date codes
    // included. A section "none" turns every text into none, and 0 @ shows a literal 0, a space
    // and the text.
    section.form = Form::Text;
    for (const Token &token : tokens) {
        if (token.type == Lex::At)
            addPart(section, Role::TextValue);
        else if (token.type == Lex::Condition)
            takeCondition(section, token);
        else if (token.type != Lex::System)
            addLiteral(section, plainText(token));
    }
}

bool isDateRole(Role role)
{
    return role >= Role::Year2;
}

void compileDate(Section &section, const Tokens &tokens)
{
    section.form = Form::Date;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const Token &token = tokens[i];
        switch (token.type) {
        case Lex::DateCode: {
            const int n = token.count;
            Role role = Role::Literal;
            switch (token.letter) {
            case u'y':
                // y and yy show two digits, yyy and longer show four, and e always shows four.
                role = n <= 2 ? Role::Year2 : Role::Year4;
                break;
            case u'e':
                role = Role::Year4;
                break;
            case u'd':
                // d is the day number, dd the same padded, ddd the short weekday name, and dddd or
                // longer the full name.
                role = n == 1   ? Role::Day
                       : n == 2 ? Role::Day2
                       : n == 3 ? Role::DayShort
                                : Role::DayLong;
                break;
            case u'm':
                // m and mm stay open until the pass below. mmm is the short month, mmmmm its
                // initial, and mmmm or six and more the full name.
                role = n == 1   ? Role::MonthOrMinute
                       : n == 2 ? Role::MonthOrMinute2
                       : n == 3 ? Role::MonthShort
                       : n == 5 ? Role::MonthLetter
                                : Role::MonthLong;
                break;
            case u'h':
                // h is unpadded and hh or longer is padded to two; s, the only letter left, does
                // the same for seconds.
                role = n == 1 ? Role::Hour : Role::Hour2;
                break;
            default:
                role = n == 1 ? Role::Second : Role::Second2;
                break;
            }
            addPart(section, role);
            break;
        }
        case Lex::AmPm:
            section.parts.push_back({Role::AmPm, 0, 0, token.text, token.other});
            // Any AM/PM marker makes every hour in the section twelve-hour.
            section.twelveHour = true;
            break;
        case Lex::Elapsed:
            // The bracket's width, 2 for [hh], is the least number of digits shown.
            addPart(section,
                    token.letter == u'h'   ? Role::ElapsedHours
                    : token.letter == u'm' ? Role::ElapsedMinutes
                                           : Role::ElapsedSeconds,
                    0, token.count);
            break;
        case Lex::Point: {
            // Zeros after a point are fractions of a second.
            size_t end = i + 1;
            while (end < tokens.size() && tokens[end].type == Lex::Placeholder &&
                   tokens[end].letter == u'0')
                ++end;
            const int digits = int(end - i - 1);
            if (digits == 0) {
                addLiteral(section, QStringLiteral("."));
                break;
            }
            // Only 0 counts. ss.000 gives a literal point and a SubSecond of width 3, and ss.0000
            // gives the same plus a literal 0. ss.# or a lone point leaves just a literal point.
            const int shown = std::min(digits, mostSubSecondDigits);
            addLiteral(section, QStringLiteral("."));
            addPart(section, Role::SubSecond, 0, shown);
            if (digits > shown)
                addLiteral(section, QString(digits - shown, QLatin1Char('0')));
            // The section rounds to its widest sub-second part; renderDate cuts narrower ones from
            // it.
            section.subSecondDigits = std::max(section.subSecondDigits, shown);
            i = end - 1;
            break;
        }
        case Lex::General:
            addPart(section, Role::GeneralNumber);
            break;
        case Lex::Condition:
            takeCondition(section, token);
            break;
        case Lex::System:
            break;
        default:
            addLiteral(section, plainText(token));
            break;
        }
    }
    // "m" is a minute right after an hour or right before a second, else a month.
    std::vector<Part> &parts = section.parts;
    // Looks back, past literals and sub-seconds, to the nearest date role, and forward to the next
    // one. h:mm and mm:ss give minutes, while yyyy-mm and mm/dd give months. An earlier m is
    // already resolved when a later one is checked.
    for (size_t i = 0; i < parts.size(); ++i) {
        Role &role = parts[i].role;
        if (role != Role::MonthOrMinute && role != Role::MonthOrMinute2)
            continue;
        bool minute = false;
        for (size_t before = i; before-- > 0;) {
            const Role previous = parts[before].role;
            if (isDateRole(previous) && previous != Role::SubSecond) {
                minute = previous == Role::Hour || previous == Role::Hour2 ||
                         previous == Role::ElapsedHours;
                break;
            }
        }
        for (size_t after = i + 1; !minute && after < parts.size(); ++after) {
            const Role next = parts[after].role;
            if (isDateRole(next)) {
                minute =
                    next == Role::Second || next == Role::Second2 || next == Role::ElapsedSeconds;
                break;
            }
        }
        const bool two = role == Role::MonthOrMinute2;
        role = minute ? (two ? Role::Minute2 : Role::Minute) : (two ? Role::Month2 : Role::Month);
    }
    // Year, month and day roles mark a date. Every other date role, AM/PM and elapsed units
    // included, marks a time, and the two flags decide dateKind.
    for (const Part &part : parts) {
        switch (part.role) {
        case Role::Year2:
        case Role::Year4:
        case Role::Month:
        case Role::Month2:
        case Role::MonthShort:
        case Role::MonthLong:
        case Role::MonthLetter:
        case Role::Day:
        case Role::Day2:
        case Role::DayShort:
        case Role::DayLong:
            section.hasDate = true;
            break;
        default:
            if (isDateRole(part.role))
                section.hasTime = true;
            break;
        }
    }
}

// Commas, percent signs and decimal points of a plain or scientific number's
// mantissa (tokens [begin, end)), and its digits.
void compileMantissa(Section &section, const Tokens &tokens, size_t begin, size_t end)
{
    // Only the first point is the decimal point; any later one shows as a literal.
    size_t point = end;
    for (size_t i = begin; i < end; ++i) {
        if (tokens[i].type == Lex::Point) {
            point = i;
            break;
        }
    }
    const auto placeholderIn = [&tokens](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            if (tokens[i].type == Lex::Placeholder)
                return true;
        }
        return false;
    };
    for (size_t i = begin; i < end; ++i) {
        const Token &token = tokens[i];
        switch (token.type) {
        case Lex::Placeholder:
            // Placeholder indexes count from the left, separately on each side of the point.
            if (i < point)
                addPart(section, Role::Integer, token.letter, section.integerDigits++);
            else
                addPart(section, Role::Fraction, token.letter, section.fractionDigits++);
            break;
        case Lex::Point:
            if (i == point)
                addPart(section, Role::Point);
            else
                addLiteral(section, QStringLiteral("."));
            break;
        case Lex::Comma:
            // Between digits: thousands; after the last digit: scaling by 1000.
            if (i < point) {
                // Before the point, #,##0 groups and 0, divides by 1000, so 12345 shows 12. A
                // comma before any digit shows as it is, and #,##0,, both groups and shifts by -6.
                const bool before = placeholderIn(begin, i);
                const bool after = placeholderIn(i + 1, point);
                if (before && after)
                    section.grouping = true;
                else if (before)
                    section.shift -= 3;
                else
                    addLiteral(section, QStringLiteral(","));
            } else if (!placeholderIn(i + 1, end)) {
                // After the point only a comma with no placeholder after it scales; a comma among
                // the decimals is dropped.
                section.shift -= 3;
            }
            break;
        case Lex::Percent:
            // Each % multiplies by 100 and stays in the text, so 0% shows 0.25 as 25%.
            section.shift += 2;
            addLiteral(section, QStringLiteral("%"));
            break;
        case Lex::General:
            addPart(section, Role::GeneralNumber);
            break;
        case Lex::Condition:
            takeCondition(section, token);
            break;
        case Lex::System:
            break;
        default:
            addLiteral(section, plainText(token));
            break;
        }
    }
}

void compileFraction(Section &section, const Tokens &tokens, size_t slash)
{
    section.form = Form::Fraction;
    // The numerator is the run of placeholders right before the slash, and placeholders further
    // left form a whole part, which makes the fraction mixed. In # ?/? the # is the whole part,
    // the ? before the slash is the numerator and the one after it the denominator.
    size_t numerator = slash;
    while (numerator > 0 && tokens[numerator - 1].type == Lex::Placeholder)
        --numerator;
    size_t denominatorEnd = slash + 1;
    // With a fixed denominator no placeholder after the slash belongs to it, so denominatorEnd
    // stays just past the slash and any later placeholder shows as its own character.
    if (tokens[slash].count > 0)
        section.fixedDenominator = tokens[slash].count;
    else
        while (denominatorEnd < tokens.size() && tokens[denominatorEnd].type == Lex::Placeholder)
            ++denominatorEnd;
    const auto placeholderIn = [&tokens](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            if (tokens[i].type == Lex::Placeholder)
                return true;
        }
        return false;
    };
    for (size_t i = 0; i < tokens.size(); ++i) {
        const Token &token = tokens[i];
        if (i == slash) {
            addPart(section, Role::Slash);
            if (section.fixedDenominator > 0)
                section.parts.push_back({Role::FixedDenominator, 0, 0, token.text, {}});
            continue;
        }
        switch (token.type) {
        case Lex::Placeholder:
            if (i < numerator) {
                section.mixed = true;
                addPart(section, Role::Integer, token.letter, section.integerDigits++);
            } else if (i < slash) {
                addPart(section, Role::Numerator, token.letter, section.numeratorDigits++);
            } else if (i < denominatorEnd) {
                addPart(section, Role::Denominator, token.letter, section.denominatorDigits++);
            } else {
                addLiteral(section, plainText(token));
            }
            break;
        case Lex::Comma:
            // Only a comma between whole-part placeholders groups. No comma scales a fraction, so
            // any other comma shows as it is.
            if (i < numerator && placeholderIn(0, i) && placeholderIn(i + 1, numerator))
                section.grouping = true;
            else
                addLiteral(section, QStringLiteral(","));
            break;
        case Lex::Percent:
            section.shift += 2;
            addLiteral(section, QStringLiteral("%"));
            break;
        case Lex::General:
            addPart(section, Role::GeneralNumber);
            break;
        case Lex::Condition:
            takeCondition(section, token);
            break;
        case Lex::System:
            break;
        default:
            addLiteral(section, plainText(token));
            break;
        }
    }
}

// A number section: scientific, a fraction, or plain.
bool compileNumber(Section &section, const Tokens &tokens)
{
    size_t exponent = tokens.size();
    size_t slash = tokens.size();
    bool point = false;
    // Records the first exponent, whether any point appears, and the first slash that qualifies as
    // a fraction's.
    for (size_t i = 0; i < tokens.size(); ++i) {
        const Lex type = tokens[i].type;
        if (type == Lex::Exponent && exponent == tokens.size())
            exponent = i;
        else if (type == Lex::Point)
            point = true;
        // A fraction's slash stands between digits, or before a fixed denominator.
        else if (type == Lex::Slash && slash == tokens.size() && i > 0 &&
                 tokens[i - 1].type == Lex::Placeholder &&
                 (tokens[i].count > 0 ||
                  (i + 1 < tokens.size() && tokens[i + 1].type == Lex::Placeholder)))
            slash = i;
    }
    // An exponent wins. A fraction needs a slash and no point anywhere, so 0.0/0 is a plain number
    // with a literal slash; everything else is plain.
    if (exponent < tokens.size()) {
        section.form = Form::Scientific;
        compileMantissa(section, tokens, 0, exponent);
        section.parts.push_back(
            {Role::ExponentMark, 0, 0, QString(QChar(tokens[exponent].letter)), {}});
        section.exponentPlus = tokens[exponent].plus;
        // Exponent placeholders collapse into one Exponent part at the first of them. Only zeros
        // set its least width, so E+00 pads to two digits and E+## adds no padding.
        bool first = true;
        for (size_t i = exponent + 1; i < tokens.size(); ++i) {
            const Token &token = tokens[i];
            if (token.type == Lex::Placeholder) {
                if (token.letter == u'0')
                    ++section.exponentDigits;
                if (first)
                    addPart(section, Role::Exponent);
                first = false;
            } else if (token.type == Lex::Percent) {
                section.shift += 2;
                addLiteral(section, QStringLiteral("%"));
            } else if (token.type == Lex::Condition) {
                takeCondition(section, token);
            } else if (token.type != Lex::System) {
                addLiteral(section, plainText(token));
            }
        }
        // With no placeholder after the E, the exponent still shows, at the end.
        if (first)
            addPart(section, Role::Exponent);
    } else if (slash < tokens.size() && !point) {
        compileFraction(section, tokens, slash);
    } else {
        compileMantissa(section, tokens, 0, tokens.size());
    }
    // False for more than 30 decimals, which makes the constructor keep General.
    return section.fractionDigits <= mostDecimals;
}

// A number with fifteen significant digits, as Excel keeps it, in decimal:
// 0.digits times ten to the power point.
struct Decimal
{
    std::string digits; // no leading or trailing zeros; empty for zero
    int point = 0;

    // Expects a finite value of at least zero; render passes the magnitude. to_chars with 14
    // decimals in scientific form gives 15 significant digits, so 1.25 becomes
    // 1.25000000000000e+00, with digits 125 and point 1.
    explicit Decimal(double magnitude)
    {
        if (magnitude == 0)
            return;
        char buffer[32];
        const auto written = std::to_chars(buffer, buffer + sizeof buffer, magnitude,
                                           std::chars_format::scientific, 14);
        const char *e = std::find(buffer, written.ptr, 'e');
        for (const char *c = buffer; c < e; ++c) {
            if (*c != '.')
                digits.push_back(*c);
        }
        int exponent = 0;
        // The exponent is read past any +, which from_chars does not accept.
        std::from_chars(e + (e[1] == '+' ? 2 : 1), written.ptr, exponent);
        point = exponent + 1;
        trim();
    }

    void trim()
    {
        while (!digits.empty() && digits.back() == '0')
            digits.pop_back();
    }

    bool zero() const { return digits.empty(); }

    // Half away from zero, on the decimal digits.
    void round(int decimals)
    {
        // keep is how many leading digits survive. Rounding 2.5 to no decimals keeps 1 of 25, sees
        // a 5 and ends as 3.
        const int keep = point + decimals;
        if (keep >= int(digits.size()))
            return;
        // Nothing survives: the value is below half the last shown decimal, so it becomes zero.
        if (keep < 0) {
            digits.clear();
            return;
        }
        const bool up = digits[size_t(keep)] >= '5';
        digits.resize(size_t(keep));
        if (up) {
            while (!digits.empty() && digits.back() == '9')
                digits.pop_back();
            if (digits.empty()) { // 0.99...9 became 1
                digits.push_back('1');
                ++point;
                return;
            }
            ++digits.back();
        }
        trim();
    }

    // Digits before the point, padded with zeros when the point lies past the digits: 123 with
    // point 5 gives 12300. Empty when the value is below 1.
    std::string wholeDigits() const
    {
        if (zero() || point <= 0)
            return {};
        std::string whole = digits.substr(0, size_t(std::min<int>(point, int(digits.size()))));
        whole.append(size_t(std::max<int>(0, point - int(digits.size()))), '0');
        return whole;
    }

    // The index-th decimal, or zero outside the kept digits.
    char fractionDigit(int index) const
    {
        const int at = point + index;
        return at >= 0 && at < int(digits.size()) ? digits[size_t(at)] : '0';
    }

    // The last decimal that is not zero (-1 for none).
    int lastFractionDigit() const { return int(digits.size()) - point - 1; }
};

std::string decimalText(qint64 value)
{
    char buffer[24];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, written.ptr);
}

void appendDigits(QString &out, const std::string &digits, size_t from, size_t to)
{
    for (size_t i = from; i < to; ++i)
        out += QLatin1Char(digits[i]);
}

// One placeholder of a whole number's run of count placeholders; digits that
// do not fit go to the first.
void appendWhole(QString &out, const Part &part, int count, const std::string &digits,
                 bool grouping)
{
    // For #,##0 with 1234567, the first placeholder writes the surplus 1, 2 and 3, each followed
    // by its separator where one falls, then its own 4 and a comma; the other placeholders write
    // 5, 6 and 7.
    const int length = int(digits.size());
    // A separator follows the digit at every third position before the units. A ? with no digit
    // gets a blank separator, which keeps columns aligned.
    const auto separator = [&out, grouping](int position, QChar shown) {
        if (grouping && position > 0 && position % 3 == 0)
            out += shown == u' ' ? QLatin1Char(' ') : QLatin1Char(',');
    };
    if (part.index == 0) {
        for (int i = 0; i < length - count; ++i) {
            out += QLatin1Char(digits[size_t(i)]);
            separator(length - 1 - i, QLatin1Char('0'));
        }
    }
    // position counts from the units digit. Past the number's digits, 0 shows a zero, ? a blank
    // and # nothing.
    const int position = count - 1 - part.index;
    if (position < length) {
        out += QLatin1Char(digits[size_t(length - 1 - position)]);
        separator(position, QLatin1Char('0'));
    } else if (part.placeholder == u'0') {
        out += QLatin1Char('0');
        separator(position, QLatin1Char('0'));
    } else if (part.placeholder == u'?') {
        out += QLatin1Char(' ');
        separator(position, QLatin1Char(' '));
    }
}

// Trailing decimal placeholders with no digit: 0 pads with 0, ? with a space and # with nothing.
void appendPadding(QString &out, char16_t placeholder)
{
    if (placeholder == u'0')
        out += QLatin1Char('0');
    else if (placeholder == u'?')
        out += QLatin1Char(' ');
}

// Plain and scientific numbers.
QString renderDecimal(const Section &section, double magnitude)
{
    Decimal number(magnitude);
    // Percent signs and scaling commas apply before rounding, so rounding sees the shown value.
    number.point += section.shift;
    int exponent = 0;
    if (section.form == Form::Scientific && !number.zero()) {
        // The exponent is a multiple of the whole digits' count: ##0.0E+0 is
        // engineering notation.
        const int period = std::max(1, section.integerDigits);
        const auto place = [&number, &exponent, period] {
            const int first = number.point - 1;
            // Floor division by period. With ##0.0E+0 and 12345, first is 4 and the exponent 3,
            // giving 12.3E+3. For 0.00123 with one whole digit, first is -3 and the exponent -3.
            exponent = (first >= 0 ? first / period : -((-first + period - 1) / period)) * period;
        };
        place();
        number.point -= exponent;
        number.round(section.fractionDigits);
        // Rounding can add a digit: 9.96 with 0.0E+0 becomes 10.0 at exponent 0, so the exponent
        // is placed again to give 1.0E+1.
        if (number.point > period) { // rounded up past the period
            number.point += exponent;
            place();
            number.point -= exponent;
        }
    } else {
        // Plain numbers round to the section's decimals, half away from zero: 0.5 with 0 becomes
        // 1.
        number.round(section.fractionDigits);
    }
    const std::string whole = number.wholeDigits();
    const int lastDecimal = number.lastFractionDigit();
    QString out;
    out.reserve(qsizetype(section.parts.size() + whole.size()) + 8);
    for (const Part &part : section.parts) {
        switch (part.role) {
        case Role::Literal:
            out += part.text;
            break;
        case Role::Integer:
            appendWhole(out, part, section.integerDigits, whole, section.grouping);
            break;
        case Role::Point:
            // With no whole placeholders, as in .00, the whole digits still show before the point,
            // so 12.5 gives 12.50.
            if (section.integerDigits == 0)
                appendDigits(out, whole, 0, whole.size());
            out += QLatin1Char('.');
            break;
        case Role::Fraction:
            // Decimals up to the last nonzero one are shown, zeros between them included; past it
            // the placeholder decides the padding.
            if (part.index <= lastDecimal)
                out += QLatin1Char(number.fractionDigit(part.index));
            else
                appendPadding(out, part.placeholder);
            break;
        case Role::ExponentMark:
            out += part.text;
            // The exponent's sign: - when it is negative, + only for E+.
            if (exponent < 0)
                out += QLatin1Char('-');
            else if (section.exponentPlus)
                out += QLatin1Char('+');
            break;
        case Role::Exponent: {
            const std::string digits = decimalText(exponent < 0 ? -exponent : exponent);
            for (int i = int(digits.size()); i < section.exponentDigits; ++i)
                out += QLatin1Char('0');
            appendDigits(out, digits, 0, digits.size());
            break;
        }
        case Role::GeneralNumber:
            // General inside a number section shows the unsigned value; render adds any sign.
            out += generalNumberText(magnitude);
            break;
        default:
            break;
        }
    }
    return out;
}

struct Ratio
{
    qint64 numerator = 0;
    qint64 denominator = 1;
};

// The fraction nearest to value (>= 0) whose denominator is at most largest,
// from the continued fraction's convergents and the best semiconvergent.
Ratio nearestRatio(double value, qint64 largest)
{
    // p1/q1 and p0/q0 are the last two convergents, seeded so that the first step gives a0/1.
    qint64 p0 = 0;
    qint64 q0 = 1;
    qint64 p1 = 1;
    qint64 q1 = 0;
    double rest = value;
    for (int step = 0; step < 64; ++step) {
        const double whole = std::floor(rest);
        const auto a = qint64(whole);
        // The next denominator, a*q1+q0, would exceed largest. For 0.3333 with largest 9, the
        // convergents are 0/1 and then 1/3. Next a is 3333 and k is 2, so 2/7 is weighed against
        // 1/3, and 1/3 wins.
        if (q1 > 0 && a > (largest - q0) / q1) {
            // The convergent would pass the limit: the best semiconvergent, or
            // the last convergent, whichever is nearer.
            const qint64 k = (largest - q0) / q1;
            const Ratio semi{k * p1 + p0, k * q1 + q0};
            const Ratio last{p1, q1};
            const double semiError =
                std::fabs(value - double(semi.numerator) / double(semi.denominator));
            const double lastError =
                std::fabs(value - double(last.numerator) / double(last.denominator));
            return semiError < lastError ? semi : last;
        }
        const qint64 p2 = a * p1 + p0;
        const qint64 q2 = a * q1 + q0;
        p0 = p1;
        q0 = q1;
        p1 = p2;
        q1 = q2;
        // Stops once the remainder is whole or nearly so, or after 64 steps.
        if (rest == whole || rest - whole < 1e-12)
            break;
        rest = 1.0 / (rest - whole);
    }
    return {p1, q1};
}

std::optional<QString> renderFraction(const Section &section, double magnitude)
{
    // Fifteen significant digits, as Excel keeps the number.
    char buffer[32];
    const auto written =
        std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific, 14);
    double value = 0;
    std::from_chars(buffer, written.ptr, value);
    // Percent signs scale here; a fraction's commas never do.
    value *= std::pow(10.0, section.shift);
    const qint64 largest =
        section.fixedDenominator > 0
            ? section.fixedDenominator
            : qint64(std::pow(10.0, std::min(section.denominatorDigits, mostDenominatorDigits))) -
                  1;
    // Refuses when value times the limit reaches 1e17 or value is NaN; render then falls back to
    // General.
    if (!(value * double(std::max<qint64>(largest, 1)) < largestFractionProduct))
        return std::nullopt;
    qint64 whole = 0;
    double rest = value;
    // Only a mixed fraction splits off its whole part, so ?/? shows 1.5 as 3/2.
    if (section.mixed) {
        whole = qint64(std::floor(value));
        rest = value - double(whole);
    }
    Ratio ratio;
    if (section.fixedDenominator > 0) {
        // A fixed denominator rounds the numerator half up: 0.3 with ?/16 gives 4.8, so 5/16.
        ratio = {qint64(std::floor(rest * double(largest) + 0.5)), largest};
    } else {
        ratio = nearestRatio(rest, std::max<qint64>(largest, 1));
    }
    // The fraction can round to a whole. 2.97 with # ?/? finds 1/1 as nearest among denominators
    // up to 9, so whole becomes 3 and the numerator 0.
    if (section.mixed && ratio.numerator >= ratio.denominator) {
        whole += ratio.numerator / ratio.denominator;
        ratio.numerator %= ratio.denominator;
    }
    // A mixed fraction with nothing after its whole part shows blanks there.
    const bool blank = section.mixed && ratio.numerator == 0;
    std::string wholeDigits = whole > 0 ? decimalText(whole) : std::string();
    // A zero value still shows 0 before the blanks. Otherwise a whole part of 0 shows as nothing,
    // so 0.5 with # ?/? shows a space and then 1/2.
    if (blank && wholeDigits.empty())
        wholeDigits.push_back('0');
    const std::string numerator = decimalText(ratio.numerator);
    const std::string denominator = decimalText(ratio.denominator);
    QString out;
    for (const Part &part : section.parts) {
        switch (part.role) {
        case Role::Literal:
            out += part.text;
            break;
        case Role::Integer:
            appendWhole(out, part, section.integerDigits, wholeDigits, section.grouping);
            break;
        case Role::Numerator:
            if (blank)
                out += QLatin1Char(' ');
            else
                appendWhole(out, part, section.numeratorDigits, numerator, false);
            break;
        case Role::Slash:
            out += blank ? QLatin1Char(' ') : QLatin1Char('/');
            break;
        case Role::FixedDenominator:
            out += blank ? QString(part.text.size(), QLatin1Char(' ')) : part.text;
            break;
        case Role::Denominator: {
            // Left-aligned: digits beyond the placeholders go to the last.
            if (blank) {
                out += QLatin1Char(' ');
                break;
            }
            const int length = int(denominator.size());
            if (part.index < length)
                out += QLatin1Char(denominator[size_t(part.index)]);
            else if (part.placeholder != u'#')
                out += QLatin1Char(' ');
            if (part.index == section.denominatorDigits - 1 && length > section.denominatorDigits)
                appendDigits(out, denominator, size_t(section.denominatorDigits), size_t(length));
            break;
        }
        case Role::GeneralNumber:
            out += generalNumberText(magnitude);
            break;
        default:
            break;
        }
    }
    return out;
}

// Month and day names come out in English whatever the system's language.
const char *const monthNames[] = {"January",   "February", "March",    "April",
                                  "May",       "June",     "July",     "August",
                                  "September", "October",  "November", "December"};
const char *const dayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                "Thursday", "Friday", "Saturday"};

struct CivilDate
{
    int year = 1900;
    int month = 1;
    // Starts at day 0, so serial 0 reads as 0 January 1900.
    int day = 0;
    int weekday = 0; // Sunday 0
};

// Days since 1 January 1970 as a calendar date (proleptic Gregorian).
CivilDate civilFromDays(qint64 days)
{
    // Counts in eras of 400 Gregorian years (146097 days), each year starting in March, so a leap
    // day is the last day of its year. shifted is 0 for March and is mapped back to months 1 to
    // 12, with the year moved on for January and February. weekday is left at 0 for excelDate to
    // set.
    days += 719468;
    const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
    const qint64 dayOfEra = days - era * 146097;
    const qint64 yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 shifted = (5 * dayOfYear + 2) / 153;
    CivilDate date;
    date.day = int(dayOfYear - (153 * shifted + 2) / 5 + 1);
    date.month = int(shifted < 10 ? shifted + 3 : shifted - 9);
    date.year = int(yearOfEra + era * 400 + (date.month <= 2 ? 1 : 0));
    return date;
}

// A day of the 1900 system as Excel counts it: day 0 is 0 January 1900 and
// day 60 the 29 February 1900 that never was.
CivilDate excelDate(qint64 serial)
{
    CivilDate date;
    // Serials 0 to 31 are January 1900 and 32 to 60 February, 60 being the 29th. From 61 on the
    // calendar takes over, and 61 is 1 March 1900.
    if (serial <= 31) {
        date.day = int(serial);
    } else if (serial <= 60) {
        date.month = 2;
        date.day = int(serial - 31);
    } else {
        date = civilFromDays(serial - serialOf1970);
    }
    // Serial 1 gives 0, Sunday, and serial 61 gives 4, Thursday. renderDate adds the 1904 offset
    // before calling this.
    date.weekday = int((serial + 6) % 7);
    return date;
}

// Pads with leading zeros to width; longer numbers show in full.
void appendNumber(QString &out, qint64 value, int width)
{
    const std::string digits = decimalText(value);
    for (int i = int(digits.size()); i < width; ++i)
        out += QLatin1Char('0');
    appendDigits(out, digits, 0, digits.size());
}

std::optional<QString> renderDate(const Section &section, double serial, DateSystem system)
{
    // Serials of the 1904 system are shifted into the 1900 system's count before the calendar is
    // read.
    const qint64 offset = system == DateSystem::From1904 ? serial1904 : 0;
    // Negative serials, NaN and dates past 9999 give nothing, so render shows General. A negative
    // value in a section that keeps its sign arrives here still negative.
    if (!(serial >= 0 && serial + double(offset) < firstSerialPastYear9999))
        return std::nullopt;
    qint64 perSecond = 1;
    for (int i = 0; i < section.subSecondDigits; ++i)
        perSecond *= 10;
    const qint64 perDay = 86400 * perSecond;
    // Rounded to what is shown of a second; larger units are cut, not rounded.
    const qint64 units = std::llround(serial * double(perDay));
    // For 0.99999999 with hh:mm, the seconds round to 86400, so the day moves on and 00:00 shows;
    // this is why the range is checked again.
    const qint64 days = units / perDay;
    if (double(days + offset) >= firstSerialPastYear9999)
        return std::nullopt;
    // seconds counts within the day, and subSecond holds subSecondDigits digits: half a second at
    // three digits is 500.
    const qint64 seconds = units % perDay / perSecond;
    const qint64 subSecond = units % perSecond;
    const int hour = int(seconds / 3600);
    const CivilDate date = excelDate(days + offset);
    QString out;
    out.reserve(24);
    for (const Part &part : section.parts) {
        switch (part.role) {
        case Role::Literal:
            out += part.text;
            break;
        case Role::Year2:
            // The two-digit year is the year modulo 100, padded: 2005 shows 05.
            appendNumber(out, date.year % 100, 2);
            break;
        case Role::Year4:
            appendNumber(out, date.year, 4);
            break;
        case Role::Month:
        case Role::Month2:
            appendNumber(out, date.month, part.role == Role::Month2 ? 2 : 1);
            break;
        case Role::MonthShort:
            out += QLatin1StringView(monthNames[date.month - 1], 3);
            break;
        case Role::MonthLong:
            out += QLatin1StringView(monthNames[date.month - 1]);
            break;
        case Role::MonthLetter:
            out += QLatin1Char(monthNames[date.month - 1][0]);
            break;
        case Role::Day:
        case Role::Day2:
            appendNumber(out, date.day, part.role == Role::Day2 ? 2 : 1);
            break;
        case Role::DayShort:
            out += QLatin1StringView(dayNames[date.weekday], 3);
            break;
        case Role::DayLong:
            out += QLatin1StringView(dayNames[date.weekday]);
            break;
        case Role::Hour:
        case Role::Hour2: {
            int shown = hour;
            // The twelve-hour clock shows hours 0 and 12 as 12 and hour 13 as 1; the marker below
            // goes by the 24-hour hour.
            if (section.twelveHour)
                shown = hour % 12 == 0 ? 12 : hour % 12;
            appendNumber(out, shown, part.role == Role::Hour2 ? 2 : 1);
            break;
        }
        case Role::Minute:
        case Role::Minute2:
            appendNumber(out, seconds / 60 % 60, part.role == Role::Minute2 ? 2 : 1);
            break;
        case Role::Second:
        case Role::Second2:
            appendNumber(out, seconds % 60, part.role == Role::Second2 ? 2 : 1);
            break;
        case Role::SubSecond: {
            qint64 shown = subSecond;
            // A narrower sub-second part cuts the section's digits: 456 at width 1 shows 4.
            for (int i = part.index; i < section.subSecondDigits; ++i)
                shown /= 10;
            appendNumber(out, shown, part.index);
            break;
        }
        case Role::AmPm:
            out += hour < 12 ? part.text : part.other;
            break;
        case Role::ElapsedHours:
            // Elapsed units count the whole value, days included, so 1.5 with [h] shows 36.
            appendNumber(out, units / (3600 * perSecond), part.index);
            break;
        case Role::ElapsedMinutes:
            appendNumber(out, units / (60 * perSecond), part.index);
            break;
        case Role::ElapsedSeconds:
            appendNumber(out, units / perSecond, part.index);
            break;
        case Role::GeneralNumber:
            out += generalNumberText(serial);
            break;
        default:
            break;
        }
    }
    return out;
}

} // namespace

// The compiled sections and what the constructor judged the code to be.
struct NumberFormat::Compiled
{
    std::vector<Section> numbers; // positive, negative, zero (or as conditions choose)
    // The text section: the fourth section, or any section holding @, a later one replacing an
    // earlier.
    Section text;
    bool hasText = false;
    // Set when any number section has a condition; choose then follows conditions rather than the
    // sign alone.
    bool conditional = false;
    Kind kind = Kind::General;
    DateKind dateKind = DateKind::None;
    // Set by a system date or time marker, or by a g beside date codes. render does not read it;
    // only followsSystem() reports it.
    bool followsSystem = false;

    // The section for a value, and whether it shows the value without its
    // sign; none when no condition takes the value.
    std::optional<std::pair<const Section *, bool>> choose(double value) const
    {
        const size_t count = numbers.size();
        if (!conditional) {
            // Without conditions, one section takes every value and keeps the sign. With two, the
            // first takes positives and zero and the second negatives, unsigned; with three, zero
            // goes to the third. 0;(0) shows -5 as (5).
            if (count == 1 || value > 0 || (value == 0 && count == 2))
                return std::pair{&numbers[0], false};
            if (value < 0)
                return std::pair{&numbers[1], true};
            return std::pair{&numbers[2], false};
        }
        // With conditions the first section's own test, by default "> 0" (or
        // ">= 0" beside a single other), then the second's, by default "< 0"
        // with a third section and anything without; the third takes the rest.
        const Section &first = numbers[0];
        const bool firstHolds = first.compare != Compare::None
                                    ? holds(first.compare, value, first.operand)
                                    : (count >= 3 ? value > 0 : value >= 0);
        if (firstHolds)
            return std::pair{&first, false};
        // A lone conditional section that refuses the value leaves it to General, so [>100]0 shows
        // 5 as General text.
        if (count == 1)
            return std::nullopt;
        const Section &second = numbers[1];
        const bool secondHolds = second.compare != Compare::None
                                     ? holds(second.compare, value, second.operand)
                                     : (count == 2 || value < 0);
        if (secondHolds)
            return std::pair{&second, true};
        if (count == 3)
            return std::pair{&numbers[2], false};
        // With two sections whose second condition fails, no section takes the value.
        return std::nullopt;
    }
};

namespace {

// One default-constructed Compiled, of kind General and with no sections, is shared by every
// default or refused format. render then always gives General text, and renderText returns the
// text unchanged.
std::shared_ptr<const NumberFormat::Compiled> general()
{
    static const auto instance = std::make_shared<const NumberFormat::Compiled>();
    return instance;
}

} // namespace

NumberFormat::NumberFormat()
    : m_compiled(general())
{}

NumberFormat::NumberFormat(QStringView code)
    : m_compiled(general())
{
    // Every refusal below returns early and leaves General; only a fully compiled code replaces it
    // at the end.
    if (code.size() > longestCode || code.trimmed().isEmpty())
        return;
    const std::optional<std::vector<Tokens>> sections = lex(code);
    if (!sections)
        return;
    auto compiled = std::make_shared<Compiled>();
    for (size_t i = 0; i < sections->size(); ++i) {
        const Tokens &tokens = (*sections)[i];
        const auto is = [&tokens](Lex type) {
            return std::any_of(tokens.begin(), tokens.end(),
                               [type](const Token &token) { return token.type == type; });
        };
        // An era's name (ggg) comes from the system's calendar, as the
        // system's own date forms do.
        const bool era = std::any_of(tokens.begin(), tokens.end(), [](const Token &token) {
            return token.type == Lex::Literal && token.letter == u'g';
        });
        // A marker in any one section sets followsSystem for the whole code.
        if (is(Lex::System) || (era && is(Lex::DateCode)))
            compiled->followsSystem = true;
        // Text sections are not added to numbers, and the fourth section is always text, so choose
        // sees at most three sections.
        if (i == 3 || is(Lex::At)) {
            compiled->text = {};
            compileText(compiled->text, tokens);
            compiled->hasText = true;
            continue;
        }
        Section section;
        // AM/PM or elapsed units alone also make a date section: [h] is a time.
        if (is(Lex::DateCode) || is(Lex::AmPm) || is(Lex::Elapsed))
            compileDate(section, tokens);
        else if (!compileNumber(section, tokens))
            return;
        compiled->conditional = compiled->conditional || section.compare != Compare::None;
        compiled->numbers.push_back(std::move(section));
    }
    // No number section is left only when every section holds @, as in @; such a code renders
    // numbers as General.
    if (compiled->numbers.empty()) {
        compiled->kind = compiled->hasText ? Kind::Text : Kind::General;
    } else {
        const Section &first = compiled->numbers.front();
        // General alone, in any case, stays General. General with anything else, such as a quoted
        // $ before it or a second section, is of Number kind.
        const bool plainGeneral = compiled->numbers.size() == 1 && first.compare == Compare::None &&
                                  first.parts.size() == 1 &&
                                  first.parts.front().role == Role::GeneralNumber;
        if (plainGeneral) {
            compiled->kind = Kind::General;
        } else if (first.form == Form::Date) {
            compiled->kind = Kind::DateTime;
            compiled->dateKind = first.hasDate && first.hasTime ? DateKind::DateTime
                                 : first.hasDate                ? DateKind::Date
                                 : first.hasTime                ? DateKind::Time
                                                                : DateKind::None;
        } else {
            compiled->kind = Kind::Number;
        }
    }
    m_compiled = std::move(compiled);
}

NumberFormat::Kind NumberFormat::kind() const
{
    return m_compiled->kind;
}

DateKind NumberFormat::dateKind() const
{
    return m_compiled->dateKind;
}

bool NumberFormat::followsSystem() const
{
    return m_compiled->followsSystem;
}

QString NumberFormat::render(double value, DateSystem system) const
{
    const Compiled &compiled = *m_compiled;
    // General and Text kinds, infinities and NaN show as General.
    if (compiled.kind == Kind::General || compiled.kind == Kind::Text || !std::isfinite(value))
        return generalNumberText(value);
    const auto chosen = compiled.choose(value);
    if (!chosen)
        return generalNumberText(value);
    const Section &section = *chosen->first;
    const bool absolute = chosen->second;
    const double magnitude = std::fabs(value);
    std::optional<QString> text;
    switch (section.form) {
    case Form::Date:
        // The first section keeps the sign, and renderDate refuses negative serials, so a negative
        // value there falls back to General.
        text = renderDate(section, absolute ? magnitude : value, system);
        break;
    case Form::Fraction:
        text = renderFraction(section, magnitude);
        break;
    default:
        text = renderDecimal(section, magnitude);
        break;
    }
    if (!text)
        return generalNumberText(value);
    // Sections that keep the sign get a leading minus, so 0 shows -2.5 as -3.
    if (value < 0 && !absolute)
        text->prepend(QLatin1Char('-'));
    return *std::move(text);
}

QString NumberFormat::renderText(const QString &text) const
{
    const Compiled &compiled = *m_compiled;
    // Without a text section the text shows unchanged. With a quoted "Note: " before @, it shows
    // as Note: followed by the text.
    if (!compiled.hasText)
        return text;
    QString out;
    for (const Part &part : compiled.text.parts)
        out += part.role == Role::TextValue ? text : part.text;
    return out;
}

QStringView builtinFormatCode(int id)
{
    // Excel's codes, where they differ from the published list (37 to 40, 47).
    static constexpr struct
    {
        int id;
        const char16_t *code;
    } codes[] = {
        {0, u"General"},
        {1, u"0"},
        {2, u"0.00"},
        {3, u"#,##0"},
        {4, u"#,##0.00"},
        {9, u"0%"},
        {10, u"0.00%"},
        {11, u"0.00E+00"},
        {12, u"# ?/?"},
        {13, u"# ?\?/??"},
        {15, u"d-mmm-yy"},
        {16, u"d-mmm"},
        {17, u"mmm-yy"},
        {18, u"h:mm AM/PM"},
        {19, u"h:mm:ss AM/PM"},
        {20, u"h:mm"},
        {21, u"h:mm:ss"},
        {37, u"#,##0_);(#,##0)"},
        {38, u"#,##0_);[Red](#,##0)"},
        {39, u"#,##0.00_);(#,##0.00)"},
        {40, u"#,##0.00_);[Red](#,##0.00)"},
        {45, u"mm:ss"},
        {46, u"[h]:mm:ss"},
        {47, u"mm:ss.0"},
        {48, u"##0.0E+0"},
        {49, u"@"},
    };
    for (const auto &entry : codes) {
        if (entry.id == id)
            return QStringView(entry.code);
    }
    // Ids not listed, 5 to 8 and 14 among them, give an empty view.
    return {};
}

} // namespace excel
