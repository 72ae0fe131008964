#pragma once

#include "goldmine/Lookups.h"

#include <QString>
#include <QStringList>

#include <cstdint>

namespace goldmine {
class GoldMineApi;
}

namespace import {

struct PreparedMapping;

// GoldMine's business-logic calls for one run: the contact and its notes
// ("WriteContact", "WriteContactNotes") and the run's group
// ("CreateContactGroup", "AddContactGrpMembers"), with the name/value
// containers they use. Each call answers GoldMine's result, so the run can
// tell a failed write from a good one.
class ContactWriter
{
public:
    explicit ContactWriter(goldmine::GoldMineApi &api);
    ~ContactWriter();
    ContactWriter(const ContactWriter &) = delete;
    ContactWriter &operator=(const ContactWriter &) = delete;

    // The contact container, made once per run; it carries the group request
    // before the first row.
    void beginRun();
    int32_t CreateImportGroup(const QString &groupName);
    // The group an interrupted run made, for its rows still to join.
    void useGroup(const QString &groupNo) { m_groupNo = groupNo; }
    const QString &groupNo() const { return m_groupNo; }
    // Empties the contact container and gives the row fresh member containers.
    void beginRow();

    // An existing contact's mapped fields, or a new contact with its address;
    // a new contact's record id is then in newRecordId().
    int32_t WriteRowContact(const goldmine::RecordId &recid, const QList<PreparedMapping> &mappings,
                            const QStringList &values);
    int32_t WriteRowContact(const QString &email, const QList<PreparedMapping> &mappings,
                            const QStringList &values, goldmine::RecordId *newRecordId);
    int32_t WriteRowNotes(const goldmine::RecordId &recid, const QString &notes);
    int32_t AddRowToGroup(const QString &accountNo);
    // After a new contact: the contact container, the membership request and
    // the member container emptied, in that order.
    void endNewRow();

private:
    int32_t writeContact(const QString &leadName, const QString &leadValue,
                         const QList<PreparedMapping> &mappings, const QStringList &values);
    void replace(int32_t &container);

    goldmine::GoldMineApi &m_api;
    int32_t m_contact = 0;    // the contact container (and the group request)
    int32_t m_member = 0;     // the member container
    int32_t m_membership = 0; // the membership request
    int32_t m_notes = 0;      // the notes request
    QString m_groupNo;
};

} // namespace import
