/*
 * The bridge's serving side: run reads framed requests from the input stream and hands each body
 * to serve, which reads and checks every field, binds the named API function through m_library on
 * demand, calls it and writes one status-led answer frame. Unanswered calls that fail are not
 * reported at once; callFailed keeps the first such failure, and the next answered request other
 * than Hello gets EarlierFailed instead of running. Request text is copied into CText, a
 * zero-terminated copy wiped when it goes, and LoadBDE also wipes the frame and the input buffer.
 * run returns 0 at a clean end of input, 2 after a malformed request and 3 once answers can no
 * longer be written.
 */
#include "bridge/Server.h"

#include "bridge/Library.h"
#include "goldmine/Gm7s32Functions.h"

#include <cstring>
#include <optional>

namespace bridge {

// The slots that each case passes, with the API name, to m_library.bind; a null function back
// means the name could not be bound.
struct Server::Functions : goldmine::Gm7s32Functions
{};

namespace {

// A zero-terminated copy of request text, wiped when it goes.
class CText
{
public:
    // Copying into a std::string adds the zero terminator the API needs; a zero byte inside the
    // text cuts it short for the API.
    explicit CText(std::string_view bytes)
        : m_text(bytes)
    {}
    // Wipes the copied bytes before the string releases them, so request text such as a password
    // does not linger in freed memory.
    ~CText() { wipeBytes(m_text.data(), m_text.size()); }
    // No copies, so no unwiped duplicate of the text can exist.
    CText(const CText &) = delete;
    CText &operator=(const CText &) = delete;
    const char *c_str() const { return m_text.c_str(); }

private:
    std::string m_text;
};

// A sizing call (a one-byte buffer, size 0, count) and, when its size fits a
// frame, the reading call the program makes next: their answers as DS_Fetch
// gives them with buffer flag 2.
void fetchAhead(Writer &writer, GMW_DS_Fetch_Fn fetch, int32_t handle, int32_t count)
{
    // The sizing call: a one-byte buffer with size 0; its result is the size the reading call then
    // uses.
    char sizing[1] = {'\0'};
    const int32_t fetched = fetch(handle, sizing, 0, count);
    writer.i32(fetched).text(std::string_view(sizing, 1));
    // Reads ahead only for a non-negative size whose buffer fits half a frame with 64 bytes to
    // spare; the 64-bit sum cannot overflow. kMaxFrame / 2 is 134217728, so sizes up to 134217664
    // are read ahead.
    const bool readAhead = fetched >= 0 && static_cast<uint64_t>(fetched) + 64 <= kMaxFrame / 2;
    // The client reads this byte as "u8 read" and expects the reading call's fields only when it
    // is 1.
    writer.u8(readAhead ? 1 : 0);
    if (readAhead) {
        // size + 1 zero-filled bytes: room for a terminator, and bytes the library leaves alone
        // come back as zero.
        std::string text(static_cast<std::size_t>(fetched) + 1, '\0');
        // The reading call, with the answered size and count 0, as the program would make it next.
        const int32_t read = fetch(handle, text.data(), fetched, 0);
        writer.i32(read).text(text);
    }
}

} // namespace

// Each Server starts with no function bound; binding happens on the first request that needs it.
Server::Server(Library &library, InputStream &input, OutputStream &output)
    : m_library(library)
    , m_input(input)
    , m_output(output)
    , m_functions(std::make_unique<Functions>())
{}

Server::~Server() = default;

int Server::run()
{
    // Reused for every request, so its storage grows to the largest frame seen and is not
    // reallocated each time.
    std::string body;
    for (;;) {
        char header[kHeaderSize];
        bool atEnd = false;
        // atEnd tells an input that ended between frames, the normal way to stop, from one that
        // ended inside a header.
        if (!m_input.readExactly(header, kHeaderSize, &atEnd)) {
            if (atEnd)
                return 0;
            malformed("the request stream ended inside a frame header");
            return 2;
        }
        // frameLength rejects lengths above kMaxFrame before the resize below, so a bad header
        // cannot force a huge allocation.
        const std::optional<uint32_t> length = frameLength(header);
        if (!length) {
            malformed("a request announced more than " + std::to_string(kMaxFrame) + " bytes");
            return 2;
        }
        body.resize(*length);
        if (!m_input.readExactly(body.data(), body.size())) {
            malformed("the request stream ended inside a request");
            return 2;
        }
        // Continue reads the next frame; Malformed ends with 2 after its answer was sent; Broken
        // ends with 3 because nothing more can be answered.
        switch (serve(body)) {
        case Outcome::Continue:
            break;
        case Outcome::Malformed:
            return 2;
        case Outcome::Broken:
            return 3;
        }
    }
}

// Records the reason and sends it as a Malformed answer; a failed write is not checked, since run
// stops either way.
Server::Outcome Server::malformed(const std::string &reason)
{
    m_failure = reason;
    Writer writer;
    writer.u8(static_cast<uint8_t>(Status::Malformed)).text(reason);
    const std::string &frame = writer.finish();
    m_output.writeAll(frame.data(), frame.size());
    return Outcome::Malformed;
}

// A write that fails means the program no longer reads answers, so serving ends with Broken.
Server::Outcome Server::answer(Writer &writer)
{
    const std::string &frame = writer.finish();
    if (!m_output.writeAll(frame.data(), frame.size())) {
        m_failure = "the program stopped reading the answers";
        return Outcome::Broken;
    }
    return Outcome::Continue;
}

// Keeps only the first failure until it is reported. For example, NV_SetValue failing with -5 and
// then NV_EraseAll failing with -7 leaves call NV_SetValue, result -5 for the next answered
// request.
void Server::callFailed(Call call, int32_t result)
{
    if (m_earlierFailed)
        return;
    m_earlierFailed = true;
    m_earlierCall = call;
    m_earlierResult = result;
}

Server::Outcome Server::serve(std::string &body)
{
    Reader reader(body);
    // The kNoAnswer bit is split off from the call code: 0x87 is NV_SetValue (7) sent unanswered.
    const uint8_t first = reader.u8();
    const bool noAnswer = (first & kNoAnswer) != 0;
    const auto code = static_cast<uint8_t>(first & ~kNoAnswer);
    if (!isCall(code))
        return malformed("unknown call " + std::to_string(code));
    const auto call = static_cast<Call>(code);
    // Only the calls mayGoUnanswered allows may carry kNoAnswer; any other would leave the program
    // waiting on the wrong answer.
    if (noAnswer && !mayGoUnanswered(call))
        return malformed(std::string(callName(call)) + " needs an answer");
    if (!m_greeted && call != Call::Hello)
        return malformed("a request came before the greeting");

    // Every field is read before anything runs: a request cut short or
    // carrying extra bytes means the stream is out of step.
    const auto checkComplete = [&]() {
        // malformed has already written its answer when this returns Outcome::Malformed, so
        // callers only pass the outcome on.
        return reader.complete() ? Outcome::Continue
                                 : malformed(std::string("the request for ") + callName(call) +
                                             " does not have the expected fields");
    };
    // The answer to a request that follows a failed unanswered call.
    const auto earlierFailure = [&]() {
        Writer writer;
        writer.u8(static_cast<uint8_t>(Status::EarlierFailed))
            .u8(static_cast<uint8_t>(m_earlierCall))
            .i32(m_earlierResult);
        // The failure is reported once and then forgotten; the request it answers is not carried
        // out.
        m_earlierFailed = false;
        return answer(writer);
    };
    // An unanswered call that cannot be bound is kept as an earlier failure with that result, to
    // be reported by the next answered request.
    const auto unbound = [&](int32_t result) {
        if (noAnswer) {
            callFailed(call, result);
            return Outcome::Continue;
        }
        Writer writer;
        writer.u8(static_cast<uint8_t>(Status::Unbound)).i32(result).text(m_library.reason());
        return answer(writer);
    };
    // For unanswered calls only negative results count as failures; 0 or a positive result leaves
    // nothing to report.
    const auto result = [&](int32_t value) {
        if (noAnswer) {
            if (value < 0)
                callFailed(call, value);
            return Outcome::Continue;
        }
        Writer writer;
        writer.u8(static_cast<uint8_t>(Status::Ok)).i32(value);
        return answer(writer);
    };

    Functions &bound = *m_functions;
    switch (call) {
    case Call::Hello: {
        const uint32_t magic = reader.u32();
        const uint32_t version = reader.u32();
        if (checkComplete() != Outcome::Continue)
            return Outcome::Malformed;
        if (magic != kMagic)
            return malformed("the greeting is not gm7bridge's");
        if (version != kVersion)
            return malformed("the program speaks version " + std::to_string(version) +
                             ", this bridge version " + std::to_string(kVersion));
        // Only after a matching magic and version do other requests get served.
        m_greeted = true;
        Writer writer;
        // The pointer width in bits, 32 or 64, lets the client tell which build of the bridge
        // answered.
        writer.u8(static_cast<uint8_t>(Status::Ok))
            .u32(kVersion)
            .u32(static_cast<uint32_t>(sizeof(void *) * 8));
        return answer(writer);
    }
    // These views point into body, which holds the password until it is wiped below.
    case Call::LoadBDE: {
        const std::string_view sysDir = reader.text();
        const std::string_view goldDir = reader.text();
        const std::string_view commonDir = reader.text();
        const std::string_view userName = reader.text();
        const std::string_view password = reader.text();
        // Even a malformed LoadBDE may carry a password, so the frame and the input's buffer are
        // wiped before stopping.
        if (checkComplete() != Outcome::Continue) {
            wipeBytes(body.data(), body.size());
            m_input.wipeBuffer();
            return Outcome::Malformed;
        }
        if (m_earlierFailed)
            return earlierFailure();
        std::optional<int32_t> loaded;
        {
            // The copies live only for this block; their destructors wipe them before the answer
            // is written.
            const CText texts[] = {CText(sysDir), CText(goldDir), CText(commonDir), CText(userName),
                                   CText(password)};
            // The frame's copy of the password is no longer needed once the
            // texts hold it; theirs goes when they do.
            wipeBytes(body.data(), body.size());
            m_input.wipeBuffer();
            // A failed bind leaves loaded empty, and the answer is kUnboundLibrary rather than
            // kUnboundFunction.
            if (const auto function = m_library.bind(bound.loadBde, "GMW_LoadBDE"))
                loaded = function(texts[0].c_str(), texts[1].c_str(), texts[2].c_str(),
                                  texts[3].c_str(), texts[4].c_str());
        }
        // Answered only once the texts are wiped: whoever reads the answer
        // finds no password left in this process.
        return loaded ? result(*loaded) : unbound(kUnboundLibrary);
    }
    case Call::DS_Query: {
        const CText sql(reader.text());
        const int32_t sizingCount = reader.i32();
        if (checkComplete() != Outcome::Continue)
            return Outcome::Malformed;
        if (sizingCount < 0)
            return malformed("GMW_DS_Query's sizing count is negative");
        if (m_earlierFailed)
            return earlierFailure();
        const auto function = m_library.bind(bound.dsQuery, "GMW_DS_Query");
        if (!function)
            return unbound(kUnboundFunction);
        // The three further arguments are always passed as null.
        const int32_t handle = function(sql.c_str(), nullptr, nullptr, nullptr);
        // With no sizing count, or no usable handle, the answer is the handle alone and no fetch
        // is made.
        if (sizingCount == 0 || handle <= 0)
            return result(handle);
        // The sizing call the program makes next, and the reading call after it.
        // Without it, the handle alone: the sizing call then fails on its own.
        const auto fetch = m_library.bind(bound.dsFetch, "GMW_DS_Fetch");
        if (!fetch)
            return result(handle);
        // The frame is built here rather than through result, so the sizing and reading answers
        // follow the handle in the same frame.
        Writer writer;
        writer.u8(static_cast<uint8_t>(Status::Ok)).i32(handle);
        fetchAhead(writer, fetch, handle, sizingCount);
        return answer(writer);
    }
    case Call::DS_Fetch: {
        const int32_t handle = reader.i32();
        const int32_t size = reader.i32();
        const int32_t count = reader.i32();
        const uint8_t given = reader.u8();
        if (checkComplete() != Outcome::Continue)
            return Outcome::Malformed;
        if (given > 2)
            return malformed("GMW_DS_Fetch's buffer flag is not 0, 1 or 2");
        // Flag 2 is allowed only on a sizing call: size 0 and count > 0.
        if (given == 2 && (size != 0 || count <= 0))
            return malformed("GMW_DS_Fetch reads ahead only after a sizing call");
        if (m_earlierFailed)
            return earlierFailure();
        const auto function = m_library.bind(bound.dsFetch, "GMW_DS_Fetch");
        if (!function)
            return unbound(kUnboundFunction);
        Writer writer;
        writer.u8(static_cast<uint8_t>(Status::Ok));
        // Flag 0 passes a null buffer, and the answer carries empty text.
        if (!given) {
            writer.i32(function(handle, nullptr, size, count)).text({});
        } else if (size < 0) {
            // A negative size with a buffer gets a one-byte scratch buffer, and nothing is sent
            // back.
            char scratch[1] = {'\0'};
            writer.i32(function(handle, scratch, size, count)).text({});
        } else if (static_cast<uint64_t>(size) + 64 > kMaxFrame) {
            writer.i32(kFetchTooLarge).text({});
        } else if (given == 2) {
            fetchAhead(writer, function, handle, count);
        } else {
            // size + 1 zero-filled bytes, all sent back, including the byte beyond size.
            std::string buffer(static_cast<std::size_t>(size) + 1, '\0');
            writer.i32(function(handle, buffer.data(), size, count)).text(buffer);
        }
        return answer(writer);
    }
    case Call::DS_Close: {
        const int32_t handle = reader.i32();
        if (checkComplete() != Outcome::Continue)
            return Outcome::Malformed;
        // An unanswered close runs even while a failure waits, and leaves that failure for the
        // next answered request.
        if (!noAnswer && m_earlierFailed)
            return earlierFailure();
        const auto function = m_library.bind(bound.dsClose, "GMW_DS_Close");
        if (!function)
            return unbound(kUnboundFunction);
        return result(function(handle));
    }
    case Call::NV_Create: {
        if (checkComplete() != Outcome::Continue)
            return Outcome::Malformed;
        if (m_earlierFailed)
            return earlierFailure();
        const auto function = m_library.bind(bound.nvCreate, "GMW_NV_Create");
        if (!function)
            return unbound(kUnboundFunction);
        return result(function());
    }
    case Call::NV_SetValue: {
        const int32_t container = reader.i32();
        const CText name(reader.text());
        const CText value(reader.text());
        if (checkComplete() != Outcome::Continue)
            return Outcome::Malformed;
        // Unanswered sets keep filling the container; only an answered request is refused and
        // reports the failure.
        if (!noAnswer && m_earlierFailed)
            return earlierFailure();
        const auto function = m_library.bind(bound.nvSetValue, "GMW_NV_SetValue");
        if (!function)
            return unbound(kUnboundFunction);
        return result(function(container, name.c_str(), value.c_str()));
    }
    case Call::NV_AppendNvValue: {
        const int32_t container = reader.i32();
        const CText name(reader.text());
        const int32_t nested = reader.i32();
        if (checkComplete() != Outcome::Continue)
            return Outcome::Malformed;
        if (!noAnswer && m_earlierFailed)
            return earlierFailure();
        const auto function = m_library.bind(bound.nvAppendNvValue, "GMW_NV_AppendNvValue");
        if (!function)
            return unbound(kUnboundFunction);
        return result(function(container, name.c_str(), nested));
    }
    case Call::NV_GetValue: {
        const int32_t container = reader.i32();
        const CText name(reader.text());
        const CText defaultValue(reader.text());
        if (checkComplete() != Outcome::Continue)
            return Outcome::Malformed;
        if (m_earlierFailed)
            return earlierFailure();
        const auto function = m_library.bind(bound.nvGetValue, "GMW_NV_GetValue");
        if (!function)
            return unbound(kUnboundFunction);
        // The text is read here, while the library still vouches for it.
        const char *value = function(container, name.c_str(), defaultValue.c_str());
        Writer writer;
        // The null flag tells a null pointer (1) apart from an empty string (0).
        writer.u8(static_cast<uint8_t>(Status::Ok))
            .u8(value ? 0 : 1)
            .text(value ? std::string_view(value, std::strlen(value)) : std::string_view());
        return answer(writer);
    }
    // Both calls take just a container, so they share the reading and the failure check.
    case Call::NV_EraseAll:
    case Call::NV_Delete: {
        const int32_t container = reader.i32();
        if (checkComplete() != Outcome::Continue)
            return Outcome::Malformed;
        if (!noAnswer && m_earlierFailed)
            return earlierFailure();
        if (call == Call::NV_EraseAll) {
            const auto function = m_library.bind(bound.nvEraseAll, "GMW_NV_EraseAll");
            return function ? result(function(container)) : unbound(kUnboundFunction);
        }
        const auto function = m_library.bind(bound.nvDelete, "GMW_NV_Delete");
        return function ? result(function(container)) : unbound(kUnboundFunction);
    }
    case Call::Execute: {
        const CText name(reader.text());
        const int32_t container = reader.i32();
        if (checkComplete() != Outcome::Continue)
            return Outcome::Malformed;
        if (m_earlierFailed)
            return earlierFailure();
        const auto function = m_library.bind(bound.execute, "GMW_Execute");
        if (!function)
            return unbound(kUnboundFunction);
        return result(function(name.c_str(), container));
    }
    case Call::LoadFailureReason: {
        if (checkComplete() != Outcome::Continue)
            return Outcome::Malformed;
        if (m_earlierFailed)
            return earlierFailure();
        // Only the stand-in has it: its absence is a null reason, not a failure.
        const auto function = m_library.bind(bound.loadFailureReason, "GM7S32_LoadFailureReason");
        // A library without this call answers Ok with a null reason, not Unbound.
        const char *reason = function ? function() : nullptr;
        Writer writer;
        writer.u8(static_cast<uint8_t>(Status::Ok))
            .u8(reason ? 0 : 1)
            .text(reason ? std::string_view(reason, std::strlen(reason)) : std::string_view());
        return answer(writer);
    }
    }
    // Reached only by a code that passed isCall but has no case above.
    return malformed("unknown call");
}

} // namespace bridge
