#pragma once

#include "mapping/EntryList.h"

#include <QStringList>

// The entry list as the mapping window's list shows it, one text per entry.
inline QStringList shownEntries(const mapping::EntryList &list)
{
    QStringList shown;
    for (int row = 0; row < list.count(); ++row)
        shown.append(list.data(list.index(row)).toString());
    return shown;
}
