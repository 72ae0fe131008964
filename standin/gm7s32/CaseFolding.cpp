/*
 * Compares UTF-8 texts without regard to case and offers that order to SQLite as a collation.
 * foldCase maps one code point: ASCII letters directly, others through a sorted table.
 * compareFolded folds and compares two texts code point by code point, skipping decoding when both
 * are ASCII. collate adapts it to SQLite's callback, and registerFoldCollation installs it on a
 * connection.
 */
#include "CaseFolding.h"

#include "Platform.h"

#include <sqlite3.h>

#include <algorithm>
#include <iterator>
#include <string>

namespace gm7s32 {

namespace {

// One table pair: the code point from folds to the code point to.
struct Fold
{
    char32_t from;
    char32_t to;
};

// Must be sorted ascending by from for the binary search in foldCase; code points not listed fold
// to themselves.
constexpr Fold kFolds[] = {
#include "CaseFolding.inc"
};

// SQLite passes byte counts, not terminated strings, hence the sized string_views.
int collate(void *, int leftSize, const void *left, int rightSize, const void *right)
{
    return compareFolded(
        std::string_view(static_cast<const char *>(left), std::size_t(leftSize)),
        std::string_view(static_cast<const char *>(right), std::size_t(rightSize)));
}

} // namespace

char32_t foldCase(char32_t code)
{
    // Only A to Z change below 0x80: 'Q' (0x51) becomes 'q' (0x71).
    if (code < 0x80)
        return code >= 'A' && code <= 'Z' ? code + ('a' - 'A') : code;
    const auto found = std::lower_bound(std::begin(kFolds), std::end(kFolds), code,
                                        [](const Fold &fold, char32_t c) { return fold.from < c; });
    return found != std::end(kFolds) && found->from == code ? found->to : code;
}

int compareFolded(std::string_view left, std::string_view right)
{
    // Plain ASCII, the usual case, needs no decoding.
    const auto ascii = [](std::string_view text) {
        return std::all_of(text.begin(), text.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    };
    // "abc" against "ABD" folds to c versus d and gives -1; when one is a prefix, the shorter
    // sorts first, so "ab" comes before "abc".
    if (ascii(left) && ascii(right)) {
        const std::size_t common = std::min(left.size(), right.size());
        for (std::size_t i = 0; i < common; ++i) {
            const char32_t a = foldCase(static_cast<unsigned char>(left[i]));
            const char32_t b = foldCase(static_cast<unsigned char>(right[i]));
            if (a != b)
                return a < b ? -1 : 1;
        }
        return left.size() == right.size() ? 0 : (left.size() < right.size() ? -1 : 1);
    }
    // A single non-ASCII byte on either side sends both texts through codePoints.
    const std::u32string a = codePoints(left);
    const std::u32string b = codePoints(right);
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const char32_t x = foldCase(a[i]);
        const char32_t y = foldCase(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool registerFoldCollation(sqlite3 *db)
{
    // SQLITE_UTF8 has SQLite hand text as UTF-8; returns false unless SQLite reports SQLITE_OK.
    return sqlite3_create_collation_v2(db, kFoldCollation, SQLITE_UTF8, nullptr, collate,
                                       nullptr) == SQLITE_OK;
}

} // namespace gm7s32
