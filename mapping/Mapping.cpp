/*
 * Formats an entry for the list: the column, or a fixed text between slashes, then a TAB and the
 * field.
 */
#include "mapping/Mapping.h"

namespace mapping {

QString sourceText(const Mapping &mapping)
{
    return mapping.isFixedText() ? QLatin1Char('/') + mapping.source + QLatin1Char('/')
                                 : mapping.source;
}

QString entryText(const Mapping &mapping)
{
    return sourceText(mapping) + QLatin1Char('\t') + mapping.field;
}

} // namespace mapping
