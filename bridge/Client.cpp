/*
 * Client side of the bridge: it starts the bridge program on first use, greets it, and sends each
 * API call as a Writer frame. Calls that need no answer are queued in m_pending and written at 64
 * KiB or ahead of the next answered call, so the bridge sees calls in the order they were made.
 * Any broken pipe, unreadable answer or refusal stops the client for good, keeping the first
 * reason in m_stoppedReason. dsQuery and dsFetch cache a sizing result and a read-ahead so a
 * sizing call and its read cost one round trip.
 */
#include "bridge/Client.h"

#include <algorithm>
#include <cstring>

namespace bridge {

namespace {

// 65536 bytes of queued unanswered requests trigger a write.
constexpr std::size_t kFlushAt = std::size_t{64} * 1024;

// The first byte is the call code, with the kNoAnswer bit set for calls the bridge does not
// answer.
Writer request(Call call, bool noAnswer = false)
{
    Writer writer;
    writer.u8(static_cast<uint8_t>(static_cast<uint8_t>(call) | (noAnswer ? kNoAnswer : 0)));
    return writer;
}

} // namespace

// Only stores the path and arguments; the bridge starts with the first call.
Client::Client(std::string bridgePath, std::vector<std::string> arguments)
    : m_bridgePath(std::move(bridgePath))
    , m_arguments(std::move(arguments))
{}

Client::~Client()
{
    // What was sent without waiting still has to reach the library.
    if (m_process.running())
        flush();
}

// Gives the bridge 2000 ms to exit after the pipe broke; the reason then says how it ended, e.g.
// "gm7bridge exited with status 2.", or that it was killed.
void Client::ended()
{
    // The pipe broke: find out how the bridge ended.
    std::optional<std::string> exit = m_process.wait(2000);
    if (!exit) {
        m_process.kill();
        m_process.wait(-1);
        stop("gm7bridge stopped answering and was ended.");
    } else {
        stop("gm7bridge " + *exit + ".");
    }
}

void Client::stop(const std::string &why)
{
    // Only the first reason is kept, so a later failure that follows from it does not replace it.
    if (m_stoppedReason.empty())
        m_stoppedReason = "The GoldMine API stopped: " + why;
    // Queued unanswered requests are dropped, as they can no longer be delivered.
    m_pending.clear();
    if (m_process.running()) {
        m_process.closeInput();
        if (!m_process.wait(2000)) {
            m_process.kill();
            m_process.wait(-1);
        }
    }
}

// Starting is tried once; later calls only report whether the client still runs, so a stopped
// client fails every call at once.
bool Client::ensureStarted()
{
    if (m_startTried)
        return m_stoppedReason.empty();
    m_startTried = true;
    ignoreBrokenPipes();
    const std::string why = m_process.start(m_bridgePath, m_arguments);
    if (!why.empty()) {
        stop("gm7bridge could not be started (" + why + ").");
        return false;
    }
    Writer hello = request(Call::Hello);
    // The greeting carries the protocol magic and version and is written directly, not queued.
    hello.u32(kMagic).u32(kVersion);
    const std::string &frame = hello.finish();
    if (!m_process.input().writeAll(frame.data(), frame.size())) {
        ended();
        return false;
    }
    Status status = Status::Malformed;
    std::optional<std::string> body = readAnswer(&status);
    if (!body)
        return false;
    Reader reader(*body);
    if (status == Status::Malformed) {
        stop("gm7bridge refused the greeting (" + std::string(reader.text()) + ").");
        return false;
    }
    const uint32_t version = reader.u32();
    m_bridgeBits = reader.u32();
    // The bridge must answer Ok with the same version and nothing left over.
    if (status != Status::Ok || !reader.complete() || version != kVersion) {
        stop("gm7bridge answered the greeting with something else.");
        return false;
    }
    return true;
}

std::optional<std::string> Client::readAnswer(Status *status)
{
    char header[kHeaderSize];
    const auto died = [this]() -> std::optional<std::string> {
        ended();
        return std::nullopt;
    };
    // frameLength gives the body length from the header; a missing or zero length kills the
    // bridge, since later frames could no longer be found in the stream.
    if (!m_process.output().readExactly(header, kHeaderSize))
        return died();
    const std::optional<uint32_t> length = frameLength(header);
    if (!length || *length == 0) {
        m_process.kill();
        stop("gm7bridge's answer could not be read.");
        return std::nullopt;
    }
    m_answer.resize(*length);
    if (!m_process.output().readExactly(m_answer.data(), m_answer.size()))
        return died();
    // The body's first byte is the status; anything above Malformed is no known status.
    const auto code = static_cast<uint8_t>(m_answer[0]);
    if (code > static_cast<uint8_t>(Status::Malformed)) {
        m_process.kill();
        stop("gm7bridge's answer could not be read.");
        return std::nullopt;
    }
    *status = static_cast<Status>(code);
    // The status byte is dropped; m_answer is reused from one answer to the next.
    return m_answer.substr(1);
}

bool Client::flush()
{
    if (!ensureStarted())
        return false;
    if (m_pending.empty())
        return true;
    // The queue is cleared whether or not the write succeeded.
    const bool written = m_process.input().writeAll(m_pending.data(), m_pending.size());
    m_pending.clear();
    if (!written) {
        ended();
        return false;
    }
    return true;
}

void Client::queue(Writer &unanswered)
{
    if (!ensureStarted())
        return;
    // If the bridge could not be started the request is dropped, and callers see kStopped through
    // m_stoppedReason.
    m_pending += unanswered.finish();
    if (m_pending.size() >= kFlushAt)
        flush();
}

std::optional<std::string> Client::roundTrip(Writer &question, Status *status)
{
    if (!ensureStarted())
        return std::nullopt;
    // Queued requests go out in the same write ahead of this question, so the bridge runs them
    // first and can report their failures in this answer.
    m_pending += question.finish();
    const bool written = m_process.input().writeAll(m_pending.data(), m_pending.size());
    // The sent bytes are overwritten before clearing, since a question such as loadBDE's carries a
    // password.
    wipeBytes(m_pending.data(), m_pending.size());
    m_pending.clear();
    if (!written) {
        ended();
        return std::nullopt;
    }
    std::optional<std::string> body = readAnswer(status);
    if (body && *status == Status::Malformed) {
        Reader reader(*body);
        stop("gm7bridge refused a request (" + std::string(reader.text()) + ").");
        return std::nullopt;
    }
    return body;
}

int32_t Client::unreadable()
{
    // The bridge is killed first, so stop's wait only reaps it.
    m_process.kill();
    stop("gm7bridge's answer could not be read.");
    return kStopped;
}

// Unbound carries the result and a bind error text; EarlierFailed names an earlier unanswered call
// and its result, kept in m_earlierFailure and returned for this call; anything else, or bytes
// left over, is unreadable.
int32_t Client::notOk(Status status, const std::string &body)
{
    Reader reader(body);
    if (status == Status::Unbound) {
        const int32_t result = reader.i32();
        m_bindError = std::string(reader.text());
        if (reader.complete())
            return result;
    } else if (status == Status::EarlierFailed) {
        const uint8_t call = reader.u8();
        const int32_t result = reader.i32();
        if (reader.complete() && isCall(call)) {
            m_earlierFailure = EarlierFailure{static_cast<Call>(call), result};
            return result;
        }
    }
    return unreadable();
}

int32_t Client::resultOf(Writer &question)
{
    Status status = Status::Ok;
    const std::optional<std::string> body = roundTrip(question, &status);
    if (!body)
        return kStopped;
    if (status != Status::Ok)
        return notOk(status, *body);
    Reader reader(*body);
    // An Ok answer is a single 32-bit result with nothing after it.
    const int32_t result = reader.i32();
    return reader.complete() ? result : unreadable();
}

int32_t Client::loadBDE(std::string_view sysDir, std::string_view goldDir,
                        std::string_view commonDir, std::string_view userName,
                        std::string_view password)
{
    Writer question = request(Call::LoadBDE);
    question.text(sysDir).text(goldDir).text(commonDir).text(userName).text(password);
    const int32_t result = resultOf(question);
    // The question held the password, so it is wiped once sent.
    question.wipe();
    return result;
}

int32_t Client::dsQuery(std::string_view sql, int32_t sizingCount)
{
    Writer question = request(Call::DS_Query);
    // A negative sizing count goes as 0, which asks for no sizing.
    question.text(sql).i32(std::max(sizingCount, 0));
    if (sizingCount <= 0)
        return resultOf(question);
    Status status = Status::Ok;
    const std::optional<std::string> body = roundTrip(question, &status);
    if (!body)
        return kStopped;
    if (status != Status::Ok)
        return notOk(status, *body);
    Reader reader(*body);
    const int32_t handle = reader.i32();
    if (reader.complete())
        return handle; // no handle: nothing was sized
    int32_t sized = 0;
    std::string_view bytes;
    // The rest is the sizing fetch's result and its one byte, possibly followed by a read-ahead of
    // the next read.
    std::optional<ReadAhead> ahead = readSizing(reader, handle, &sized, &bytes);
    if (!reader.complete() || handle <= 0 || bytes.size() != 1)
        return unreadable();
    // Kept with the requested count, so only a sizing call with that count is served from it.
    m_sized = Sized{handle, sizingCount, sized, bytes.front()};
    m_readAhead = std::move(ahead);
    return handle;
}

// A read-ahead comes back only when the flag byte is 1 and its buffer holds result + 1 bytes, e.g.
// 28 bytes for 27; a wrong layout empties *bytes so the caller's one-byte check fails.
std::optional<Client::ReadAhead> Client::readSizing(Reader &reader, int32_t handle, int32_t *result,
                                                    std::string_view *bytes)
{
    *result = reader.i32();
    *bytes = reader.text();
    if (bytes->empty() || reader.u8() != 1)
        return std::nullopt;
    ReadAhead ahead{handle, *result, reader.i32(), std::string(reader.text())};
    if (*result < 0 || ahead.buffer.size() != static_cast<std::size_t>(*result) + 1) {
        *bytes = {}; // not the layout a sizing call's answer has
        return std::nullopt;
    }
    return ahead;
}

int32_t Client::dsFetch(int32_t handle, char *buffer, int32_t size, int32_t count)
{
    // The sizing call the bridge made with the query.
    if (m_sized && m_sized->handle == handle) {
        // The cached sizing is used once: it is dropped even when this call is not the matching
        // sizing call.
        const Sized sized = *m_sized;
        m_sized.reset();
        if (buffer && size == 0 && count == sized.count) {
            buffer[0] = sized.byte;
            return sized.result;
        }
    }
    // The reading call that follows a sizing call was made already.
    if (m_readAhead && buffer && count == 0 && m_readAhead->handle == handle &&
        m_readAhead->size == size) {
        // Copies result + 1 bytes with no round trip, so the caller's buffer must hold size + 1
        // bytes; the read-ahead is then used up.
        std::copy(m_readAhead->buffer.begin(), m_readAhead->buffer.end(), buffer);
        const int32_t result = m_readAhead->result;
        m_readAhead.reset();
        return result;
    }
    // A read-ahead for this handle that did not match is stale once another fetch goes out.
    if (m_readAhead && m_readAhead->handle == handle)
        m_readAhead.reset();
    const bool sizing = buffer && size == 0 && count > 0;
    Writer question = request(Call::DS_Fetch);
    // Mode byte: 2 for a sizing call (buffer, zero size, positive count), 1 for any other call
    // with a buffer, 0 without one.
    question.i32(handle).i32(size).i32(count).u8(sizing ? 2 : buffer ? 1 : 0);
    Status status = Status::Ok;
    const std::optional<std::string> body = roundTrip(question, &status);
    if (!body)
        return kStopped;
    if (status != Status::Ok)
        return notOk(status, *body);
    Reader reader(*body);
    const int32_t result = reader.i32();
    const std::string_view bytes = reader.text();
    std::optional<ReadAhead> ahead;
    // A sizing call's answer may also carry the read-ahead for the read that follows.
    if (sizing && !bytes.empty() && reader.u8() == 1) {
        ahead = ReadAhead{handle, result, reader.i32(), std::string(reader.text())};
        if (result < 0 || ahead->buffer.size() != static_cast<std::size_t>(result) + 1)
            return unreadable();
    }
    // Bytes, when sent, must be exactly size + 1 long, filling the caller's buffer up to its
    // closing position.
    const bool fits = bytes.empty() ||
                      (buffer && size >= 0 && bytes.size() == static_cast<std::size_t>(size) + 1);
    if (!reader.complete() || !fits)
        return unreadable();
    if (!bytes.empty())
        std::memcpy(buffer, bytes.data(), bytes.size());
    m_readAhead = std::move(ahead);
    return result;
}

int32_t Client::dsClose(int32_t handle)
{
    // Releasing a query the library gave cannot fail unless the library has
    // lost track of it; that rare failure is reported by the next answered
    // call. Any other handle is the program's own mistake: answered at once.
    if (m_readAhead && m_readAhead->handle == handle)
        m_readAhead.reset();
    if (m_sized && m_sized->handle == handle)
        m_sized.reset();
    // Handles above zero came from the library, so their close is queued; zero or negative handles
    // get an answered call.
    const bool unanswered = handle > 0;
    Writer question = request(Call::DS_Close, unanswered);
    question.i32(handle);
    if (!unanswered)
        return resultOf(question);
    queue(question);
    return m_stoppedReason.empty() ? 0 : kStopped;
}

int32_t Client::nvCreate()
{
    // Answered, as the new container's handle is the result.
    Writer question = request(Call::NV_Create);
    return resultOf(question);
}

int32_t Client::nvSetValue(int32_t container, std::string_view name, std::string_view value)
{
    // Queued without an answer; a failure comes back with a later answered call as EarlierFailed.
    Writer question = request(Call::NV_SetValue, true);
    question.i32(container).text(name).text(value);
    queue(question);
    return m_stoppedReason.empty() ? 0 : kStopped;
}

int32_t Client::nvAppendNvValue(int32_t container, std::string_view name, int32_t nested)
{
    Writer question = request(Call::NV_AppendNvValue, true);
    question.i32(container).text(name).i32(nested);
    queue(question);
    return m_stoppedReason.empty() ? 0 : kStopped;
}

int32_t Client::nvEraseAll(int32_t container)
{
    Writer question = request(Call::NV_EraseAll, true);
    question.i32(container);
    queue(question);
    return m_stoppedReason.empty() ? 0 : kStopped;
}

std::optional<std::string> Client::nvGetValue(int32_t container, std::string_view name,
                                              std::string_view defaultValue)
{
    Writer question = request(Call::NV_GetValue);
    question.i32(container).text(name).text(defaultValue);
    Status status = Status::Ok;
    const std::optional<std::string> body = roundTrip(question, &status);
    // A stopped client yields the default as the value.
    if (!body)
        return std::string(defaultValue);
    // Unbound gives no value and records the bind error; other refusals give the default.
    if (status == Status::Unbound) {
        notOk(status, *body);
        return std::nullopt;
    }
    if (status != Status::Ok) {
        notOk(status, *body);
        return std::string(defaultValue);
    }
    Reader reader(*body);
    // A flag byte of 1 means the value is null; anything above 1 is unreadable.
    const uint8_t isNull = reader.u8();
    const std::string_view value = reader.text();
    if (!reader.complete() || isNull > 1) {
        unreadable();
        return std::string(defaultValue);
    }
    if (isNull)
        return std::nullopt;
    return std::string(value);
}

std::optional<std::string> Client::loadFailureReason()
{
    Writer question = request(Call::LoadFailureReason);
    Status status = Status::Ok;
    const std::optional<std::string> body = roundTrip(question, &status);
    // A stopped client, like a null reason, gives nothing.
    if (!body)
        return std::nullopt;
    if (status != Status::Ok) {
        notOk(status, *body);
        return std::nullopt;
    }
    Reader reader(*body);
    const uint8_t isNull = reader.u8();
    const std::string_view reason = reader.text();
    if (!reader.complete() || isNull > 1) {
        unreadable();
        return std::nullopt;
    }
    if (isNull)
        return std::nullopt;
    return std::string(reason);
}

int32_t Client::nvDelete(int32_t container)
{
    // As dsClose: unanswered for a container the library gave.
    const bool unanswered = container > 0;
    Writer question = request(Call::NV_Delete, unanswered);
    question.i32(container);
    if (!unanswered)
        return resultOf(question);
    queue(question);
    return m_stoppedReason.empty() ? 0 : kStopped;
}

int32_t Client::execute(std::string_view callName, int32_t container)
{
    // Answered, so queued set-value calls for the container reach the bridge in the same write,
    // ahead of the execute.
    Writer question = request(Call::Execute);
    question.text(callName).i32(container);
    return resultOf(question);
}

} // namespace bridge
