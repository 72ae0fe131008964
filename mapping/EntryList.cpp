/*
 * Keeps the mapping entries in a list model, wrapping every change in Qt's begin/end calls so that
 * attached views follow. Indices out of range are ignored. makeCustom appends the new fixed text
 * before removing the old entry, so the replacement lands at the end of the list. data gives an
 * entry's text for display and edit, and the Mapping itself for MappingRole.
 */
#include "mapping/EntryList.h"

namespace mapping {

void EntryList::append(const Mapping &mapping)
{
    const int row = count();
    beginInsertRows(QModelIndex(), row, row);
    m_mappings.append(mapping);
    endInsertRows();
}

void EntryList::makeCustom(int index, const QString &text)
{
    if (index < 0 || index >= count())
        return;
    addFixedText(text, m_mappings.at(index).field);
    remove(index);
}

void EntryList::remove(int index)
{
    if (index < 0 || index >= count())
        return;
    beginRemoveRows(QModelIndex(), index, index);
    m_mappings.removeAt(index);
    endRemoveRows();
}

void EntryList::clear()
{
    beginResetModel();
    m_mappings.clear();
    endResetModel();
}

int EntryList::rowCount(const QModelIndex &parent) const
{
    // A flat list: only the invisible root has rows.
    return parent.isValid() ? 0 : count();
}

QVariant EntryList::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    const Mapping &mapping = m_mappings.at(index.row());
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return entryText(mapping);
    if (role == MappingRole)
        return QVariant::fromValue(mapping);
    return {};
}

} // namespace mapping
