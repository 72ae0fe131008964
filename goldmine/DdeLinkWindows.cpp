/*
 * Opens the GoldMine DDE conversation through a DDEML client object on Windows. DDEInitiate
 * creates the client and probes the server, and DDERequest passes each item to it, converting
 * between QString and wide strings.
 */
#include "goldmine/DdeLink.h"
#include "goldmine/DdemlClient.h"

namespace goldmine {

DdeLink::DdeLink(const QString &application, const QString &topic)
    : m_application(application)
    , m_topic(topic)
{}

DdeLink::~DdeLink() = default;

void DdeLink::drop()
{
    // Destroying the client object is what ends the conversation; a null client is left behind.
    m_client.reset();
    m_linkMode = kLinkNone;
}

Error DdeLink::fail(ErrorCode code, const QString &reason)
{
    drop();
    return Error{reason, code};
}

Result<void> DdeLink::DDEInitiate()
{
    drop();
    m_linkTopic = m_application + QLatin1Char('|') + m_topic;
    m_client =
        std::make_unique<dde::DdemlClient>(m_application.toStdWString(), m_topic.toStdWString());
    // The probe decides whether the link counts as up: NotRunning keeps its own code, and any
    // other failure becomes Failed.
    const dde::DdemlClient::Answer probe = m_client->probe();
    if (probe.status != dde::DdemlClient::Status::Ok)
        return fail(probe.status == dde::DdemlClient::Status::NotRunning ? ErrorCode::NotRunning
                                                                         : ErrorCode::Failed,
                    QString::fromStdString(probe.error));
    m_linkMode = kLinkManual;
    return {};
}

Result<QString> DdeLink::DDERequest(const QString &item)
{
    m_linkItem = item;
    if (m_linkMode != kLinkManual)
        return Error{QStringLiteral("no DDE link")};
    const dde::DdemlClient::Answer answer = m_client->request(item.toStdWString());
    // Unlike a failed initiate, a failed request leaves the client and the link in place, and
    // text() keeps the last answer.
    if (answer.status != dde::DdemlClient::Status::Ok) {
        return Error{QString::fromStdString(answer.error)};
    }
    m_text = QString::fromStdWString(answer.value);
    return m_text;
}

} // namespace goldmine
