#pragma once

#include "mapping/Mapping.h"

#include <QAbstractListModel>

namespace mapping {

// The mapping entries, in list order. This model is their only store: the
// mapping window shows it (each entry in its text form, entryText) and the
// import reads it in list order.
class EntryList : public QAbstractListModel
{
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    // The entry as a Mapping, for views that draw it themselves.
    static constexpr int MappingRole = Qt::UserRole + 1;

    void append(const Mapping &mapping);
    void addColumnEntry(const QString &column, const QString &field)
    {
        append(Mapping::column(column, field));
    }
    void addFixedText(const QString &text, const QString &field)
    {
        append(Mapping::fixedText(text, field));
    }
    // Appends a fixed text for the field of the entry at index, then removes
    // that entry. The text is taken exactly as typed.
    void makeCustom(int index, const QString &text);
    void remove(int index);
    void clear();

    int count() const { return static_cast<int>(m_mappings.size()); }
    const Mapping &at(int index) const { return m_mappings.at(index); }
    const Mappings &mappings() const { return m_mappings; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    Mappings m_mappings;
};

} // namespace mapping

Q_DECLARE_METATYPE(mapping::Mapping)
