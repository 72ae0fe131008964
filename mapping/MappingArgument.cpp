/*
 * Turns one "SOURCE=FIELD" argument into a column or fixed-text mapping, or a Malformed error.
 */
#include "mapping/MappingArgument.h"

namespace mapping {

Result<Mapping> parseMappingArgument(const QString &argument, bool fixed)
{
    const QString expected = fixed ? QStringLiteral("TEXT=FIELD") : QStringLiteral("COLUMN=FIELD");
    const qsizetype split = argument.lastIndexOf(QLatin1Char('='));
    // Rejects a missing "=", an empty field ("Company=") and, for columns only, an empty column
    // ("=NOTES"); "a=b=PHONE1" gives source "a=b".
    if (split < 0 || split == argument.size() - 1 || (!fixed && split == 0)) {
        return Error{QStringLiteral("A mapping must read %1, not: %2").arg(expected, argument),
                     ErrorCode::Malformed};
    }
    const QString source = argument.left(split);
    const QString field = argument.mid(split + 1);
    return fixed ? Mapping::fixedText(source, field) : Mapping::column(source, field);
}

} // namespace mapping
