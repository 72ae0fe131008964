/*
 * Writes rows to GoldMine through the API's name-value containers and named calls. beginRun makes
 * the contact container every row reuses; CreateImportGroup uses it and records the group number
 * that AddRowToGroup later sends. Each row starts with beginRow, which empties the contact
 * container and renews the member and membership ones. Every write returns the API's result
 * unchanged, negative on failure.
 */
#include "import/ContactWriter.h"

#include "goldmine/GoldMineApi.h"
#include "import/Preflight.h"

namespace import {

ContactWriter::ContactWriter(goldmine::GoldMineApi &api)
    : m_api(api)
{}

ContactWriter::~ContactWriter()
{
    // A handle of zero or below is never deleted.
    for (const int32_t container : {m_contact, m_member, m_membership, m_notes}) {
        if (container > 0)
            m_api.GMW_NV_Delete(container);
    }
}

void ContactWriter::replace(int32_t &container)
{
    // Released when replaced, so a long run does not pile up containers.
    if (container > 0)
        m_api.GMW_NV_Delete(container);
    // A failed create leaves a handle of zero or below, which the next replace and the destructor
    // skip.
    container = m_api.GMW_NV_Create();
}

void ContactWriter::beginRun()
{
    m_contact = m_api.GMW_NV_Create();
}

int32_t ContactWriter::CreateImportGroup(const QString &groupName)
{
    // The group request shares the contact container, whose fields the next beginRow erases.
    m_api.GMW_NV_SetValue(m_contact, QStringLiteral("GroupName"), groupName);
    m_api.GMW_NV_SetValue(m_contact, QStringLiteral("GroupCode"), QStringLiteral("MKT"));
    m_api.GMW_NV_SetValue(m_contact, QStringLiteral("SyncGroup"), QStringLiteral("1"));
    const int32_t result = m_api.GMW_Execute(QStringLiteral("CreateContactGroup"), m_contact);
    // After a failed creation the group number is empty, so every later AddRowToGroup sends an
    // empty GroupNo.
    m_groupNo = result < 0 ? QString()
                           : m_api.GMW_NV_GetValue(m_contact, QStringLiteral("GroupNo"), QString());
    return result;
}

void ContactWriter::beginRow()
{
    m_api.GMW_NV_EraseAll(m_contact);
    replace(m_member);
    replace(m_membership);
}

int32_t ContactWriter::writeContact(const QString &leadName, const QString &leadValue,
                                    const QList<PreparedMapping> &mappings,
                                    const QStringList &values)
{
    // The lead pair tells WriteContact which contact is meant: a recid names an existing one, an
    // Email address goes with the overload that reads back a new record id.
    m_api.GMW_NV_SetValue(m_contact, leadName, leadValue);
    // values needs at least one entry per mapping: at() does not give an empty string past the end
    // as value() does.
    for (qsizetype i = 0; i < mappings.size(); ++i)
        m_api.GMW_NV_SetValue(m_contact, mappings.at(i).mapping.field, values.at(i));
    return m_api.GMW_Execute(QStringLiteral("WriteContact"), m_contact);
}

int32_t ContactWriter::WriteRowContact(const goldmine::RecordId &recid,
                                       const QList<PreparedMapping> &mappings,
                                       const QStringList &values)
{
    return writeContact(QStringLiteral("recid"), recid, mappings, values);
}

int32_t ContactWriter::WriteRowContact(const QString &email, const QList<PreparedMapping> &mappings,
                                       const QStringList &values, goldmine::RecordId *newRecordId)
{
    const int32_t result = writeContact(QStringLiteral("Email"), email, mappings, values);
    // A failed creation leaves no record id, whatever the container holds.
    *newRecordId = result < 0
                       ? QString()
                       : m_api.GMW_NV_GetValue(m_contact, QStringLiteral("RECID"), QString());
    return result;
}

int32_t ContactWriter::WriteRowNotes(const goldmine::RecordId &recid, const QString &notes)
{
    // The previous row's request is released rather than left behind.
    replace(m_notes);
    m_api.GMW_NV_SetValue(m_notes, QStringLiteral("Recid"), recid);
    m_api.GMW_NV_SetValue(m_notes, QStringLiteral("Notes"), notes);
    const int32_t result = m_api.GMW_Execute(QStringLiteral("WriteContactNotes"), m_notes);
    // The container stays allocated until the next row's replace or the destructor releases it.
    m_api.GMW_NV_EraseAll(m_notes);
    return result;
}

int32_t ContactWriter::AddRowToGroup(const QString &accountNo)
{
    m_api.GMW_NV_SetValue(m_member, QStringLiteral("Accountno"), accountNo);
    m_api.GMW_NV_SetValue(m_membership, QStringLiteral("GroupNo"), m_groupNo);
    // The member container is nested into the membership under Members; after the call both are
    // emptied but kept for the next row.
    m_api.GMW_NV_AppendNvValue(m_membership, QStringLiteral("Members"), m_member);
    const int32_t result = m_api.GMW_Execute(QStringLiteral("AddContactGrpMembers"), m_membership);
    m_api.GMW_NV_EraseAll(m_membership);
    m_api.GMW_NV_EraseAll(m_member);
    return result;
}

// Empties the containers a new contact's row used without releasing them, so the next row can
// reuse them.
void ContactWriter::endNewRow()
{
    m_api.GMW_NV_EraseAll(m_contact);
    m_api.GMW_NV_EraseAll(m_membership);
    m_api.GMW_NV_EraseAll(m_member);
}

} // namespace import
