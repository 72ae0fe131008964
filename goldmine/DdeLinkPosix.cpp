/*
 * Talks to the GoldMine DDE server over a Unix-domain stream socket in the user's socket
 * directory. DDEInitiate connects and checks that the peer runs as the same user, then marks the
 * link manual. DDERequest sends one encoded request and reads back a header and a body, all
 * against one deadline. Any transport or framing failure closes the socket through drop(), so
 * DDEInitiate must be called again before the next request.
 */
#include "goldmine/DdeLink.h"

#include "goldmine/DdeProtocol.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace goldmine {

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(strerror(error));
}

// Sends all of bytes before the deadline.
Result<void> sendAll(int fd, const QByteArray &bytes, const QDeadlineTimer &deadline)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        pollfd waitFor{fd, POLLOUT, 0};
        // The deadline is shared by every step of one request, so each wait gets only the time
        // left; once it has run out, poll returns 0 at once and the call reports a time-out.
        const int ready = poll(&waitFor, 1, static_cast<int>(deadline.remainingTime()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return Error{ready == 0 ? QStringLiteral("time-out") : systemError(errno)};
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE that would end
        // the program.
        const ssize_t written = send(fd, bytes.constData() + sent,
                                     static_cast<size_t>(bytes.size() - sent), MSG_NOSIGNAL);
        if (written < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return Error{systemError(errno)};
        }
        sent += written;
    }
    return {};
}

// Reads exactly count bytes before the deadline.
Result<QByteArray> receiveExactly(int fd, qsizetype count, const QDeadlineTimer &deadline)
{
    // The buffer is sized once up front; recv fills it at the offset reached so far.
    QByteArray bytes(count, '\0');
    qsizetype received = 0;
    while (received < count) {
        pollfd waitFor{fd, POLLIN, 0};
        const int ready = poll(&waitFor, 1, static_cast<int>(deadline.remainingTime()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return Error{ready == 0 ? QStringLiteral("time-out") : systemError(errno)};
        const ssize_t got =
            recv(fd, bytes.data() + received, static_cast<size_t>(count - received), 0);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return Error{systemError(errno)};
        }
        // Zero bytes before the count is reached means the peer closed the socket.
        if (got == 0)
            return Error{QStringLiteral("the server closed the conversation")};
        received += got;
    }
    return bytes;
}

} // namespace

DdeLink::DdeLink(const QString &application, const QString &topic)
    : m_application(application)
    , m_topic(topic)
{}

DdeLink::~DdeLink()
{
    drop();
}

void DdeLink::drop()
{
    // Also safe when nothing is open, and DDEInitiate relies on that before each new connect.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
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

    Result<QString> directory = dde::socketDirectory(false);
    if (!directory) {
        const ErrorCode code = directory.error().code;
        // A missing directory means no server has started yet; a directory another user can reach
        // is refused rather than used.
        return fail(code == ErrorCode::DirectoryMissing    ? ErrorCode::NotRunning
                    : code == ErrorCode::DirectoryInsecure ? ErrorCode::LinkRefused
                                                           : ErrorCode::Failed,
                    directory.error().message);
    }
    const QByteArray path =
        QFile::encodeName(*directory + QLatin1Char('/') + dde::socketName(m_application, m_topic));
    // The zero-initialised address, together with the size check requiring a strictly shorter
    // path, keeps sun_path NUL-terminated.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= static_cast<qsizetype>(sizeof address.sun_path))
        return fail(ErrorCode::Failed, QStringLiteral("socket path too long"));
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));

    m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return fail(ErrorCode::Failed, systemError(errno));
    // A server whose backlog is full must not hold the program forever.
    timeval timeout{dde::kTimeoutMs / 1000, 0};
    setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    const QString socketPath = QFile::decodeName(path);
    if (::connect(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        const int error = errno;
        // No socket file, or one left behind with nobody listening: the server is treated as not
        // running.
        if (error == ENOENT || error == ECONNREFUSED)
            return fail(ErrorCode::NotRunning, systemError(error));
        if (error == EACCES || error == EPERM)
            return fail(ErrorCode::LinkRefused, QStringLiteral("the socket ") + socketPath +
                                                    QStringLiteral(" cannot be reached: ") +
                                                    systemError(error));
        return fail(ErrorCode::Failed, systemError(error));
    }
    // Whoever listens here learns nothing from us unless it is our own user.
    if (!dde::peerIsSameUser(m_fd))
        return fail(ErrorCode::LinkRefused, QStringLiteral("the program answering on ") +
                                                socketPath +
                                                QStringLiteral(" runs as another user"));

    m_linkMode = kLinkManual;
    return {};
}

Result<QString> DdeLink::DDERequest(const QString &item)
{
    m_linkItem = item;
    // The item is recorded even when the request is refused for want of a link.
    if (m_linkMode != kLinkManual)
        return Error{QStringLiteral("no DDE link")};

    // Any transport failure leaves the stream out of step, so it drops the link.
    const auto lost = [this](const QString &reason) -> Result<QString> {
        drop();
        return Error{reason};
    };
    const QDeadlineTimer deadline(dde::kTimeoutMs);
    if (Result<void> sent = sendAll(m_fd, dde::encodeRequest(item), deadline); !sent)
        return lost(sent.error().message);
    Result<QByteArray> header = receiveExactly(m_fd, dde::kHeaderSize, deadline);
    if (!header)
        return lost(header.error().message);
    // The header's first four bytes give the body length, big-endian. The limit is checked before
    // reading the body, so a bad length cannot make the program allocate a huge buffer.
    const quint32 length = qFromBigEndian<quint32>(header->constData());
    if (length > static_cast<quint32>(dde::kMaxFrameSize))
        return lost(QStringLiteral("answer too large"));
    Result<QByteArray> body = receiveExactly(m_fd, static_cast<qsizetype>(length), deadline);
    if (!body)
        return lost(body.error().message);
    Result<dde::Answer> answer = dde::decodeAnswer(*body);
    if (!answer)
        return lost(answer.error().message);
    // The whole frame has been read, so the stream is still in step and the link stays up; text()
    // keeps the previous answer.
    if (answer->status != dde::AnswerStatus::Ok)
        return Error{answer->text};
    m_text = answer->text;
    return m_text;
}

} // namespace goldmine
