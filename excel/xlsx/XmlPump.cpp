/*
 * Drives an expat parser over a document pulled in fixed-size chunks from a source callback, and
 * passes each element to an XmlHandler with its name resolved to a vocabulary and a local part.
 * The pump tracks namespace declarations itself. onStart pushes each element's xmlns attributes
 * onto a stack of bindings tagged with that element's depth, resolve and XmlAttributes look
 * prefixes up innermost first, and onEnd pops the bindings of the element that closes. run returns
 * true after a handler pauses the parser and can be called again to resume. A failure recorded
 * through fail is reported in place of expat's own error text, and document type declarations,
 * entity declarations and nesting past a bound stop the parse as unsafe.
 */
#include "excel/xlsx/XmlPump.h"

#include "excel/Limits.h"

#include <cstring>
#include <utility>

namespace excel {

namespace {

// Each read asks the source for at most this many bytes, written straight into the buffer that
// expat hands out.
constexpr int chunkSize = 64 * 1024;

// Matches the URI exactly against fixed strings; Spreadsheet and Relationships each accept two
// URIs, and any unlisted URI gives Other, which isSpreadsheet rejects.
XmlSpace spaceOfUri(std::string_view uri)
{
    // None is also what an undeclared prefix gives, and isSpreadsheet accepts it like the
    // spreadsheet vocabulary itself.
    if (uri.empty())
        return XmlSpace::None; // xmlns="" takes the default namespace away
    if (uri == "http://schemas.openxmlformats.org/spreadsheetml/2006/main" ||
        uri == "http://purl.oclc.org/ooxml/spreadsheetml/main")
        return XmlSpace::Spreadsheet;
    if (uri == "http://schemas.openxmlformats.org/package/2006/relationships")
        return XmlSpace::Package;
    if (uri == "http://schemas.openxmlformats.org/officeDocument/2006/relationships" ||
        uri == "http://purl.oclc.org/ooxml/officeDocument/relationships")
        return XmlSpace::Relationships;
    return XmlSpace::Other;
}

// A raw name's prefix ("" for none) and local part.
std::pair<std::string_view, std::string_view> splitName(const char *name)
{
    const std::string_view whole(name);
    // Only the first colon splits: for "a:b:c" the prefix is "a" and the local part is "b:c".
    const size_t colon = whole.find(':');
    if (colon == std::string_view::npos)
        return {std::string_view(), whole};
    return {whole.substr(0, colon), whole.substr(colon + 1)};
}

} // namespace

// Compares the whole raw name and returns the first match, so a prefixed attribute such as "r:id"
// is found here only when asked for by that full spelling.
const char *XmlAttributes::value(std::string_view name) const
{
    for (int i = 0; m_raw[i]; i += 2) {
        if (name == m_raw[i])
            return m_raw[i + 1];
    }
    return nullptr;
}

const char *XmlAttributes::value(XmlSpace space, std::string_view local) const
{
    for (int i = 0; m_raw[i]; i += 2) {
        const auto [prefix, name] = splitName(m_raw[i]);
        // Unprefixed attributes carry no namespace and are skipped; so are xmlns: declarations,
        // whose local part names a prefix rather than an attribute.
        if (prefix.empty() || name != local || prefix == "xmlns")
            continue;
        const XmlSpace found = m_pump.spaceOf(prefix);
        // Asking for (Relationships, "id") matches "r:id" when r is bound to a relationships URI
        // or is unbound, because an unbound prefix resolves to None; it does not match if r is
        // bound to an unknown URI.
        if (found == space || found == XmlSpace::None)
            return m_raw[i + 1];
    }
    return nullptr;
}

// A null parser is kept rather than reported here; run returns the out-of-memory error on its
// first call.
XmlPump::XmlPump(XmlHandler &handler, Source source, QString partName)
    : m_parser(XML_ParserCreate(nullptr))
    , m_handler(handler)
    , m_source(std::move(source))
    , m_partName(std::move(partName))
{
    if (!m_parser)
        return;
    // The static callbacks cast this pointer back to the pump, so the pump must stay at this
    // address while a parse is under way.
    XML_SetUserData(m_parser, this);
    XML_SetElementHandler(m_parser, &XmlPump::onStart, &XmlPump::onEnd);
    XML_SetCharacterDataHandler(m_parser, &XmlPump::onCharacters);
    // Refusing every DOCTYPE and entity declaration means no entity is ever expanded.
    XML_SetStartDoctypeDeclHandler(m_parser, &XmlPump::onDoctype);
    XML_SetEntityDeclHandler(m_parser, &XmlPump::onEntity);
}

XmlPump::~XmlPump()
{
    if (m_parser)
        XML_ParserFree(m_parser);
}

void XmlPump::pause()
{
    // XML_TRUE makes the stop resumable: expat returns XML_STATUS_SUSPENDED, run sets m_suspended,
    // and the next run resumes where parsing left off.
    XML_StopParser(m_parser, XML_TRUE);
}

void XmlPump::fail(const QString &detail, ErrorCode kind)
{
    // Only the first detail and kind are kept, so a later failure cannot overwrite the one a
    // handler raised first.
    if (m_failure.isEmpty()) {
        m_failure = detail;
        m_failureKind = kind;
    }
    // A non-resumable stop makes the running XML_ParseBuffer or XML_ResumeParser return
    // XML_STATUS_ERROR, which run turns into m_failure.
    XML_StopParser(m_parser, XML_FALSE);
}

Result<bool> XmlPump::run()
{
    if (!m_parser)
        return Error{QStringLiteral("out of memory for the XML parser")};
    // Each turn either resumes a suspended parse or reads and parses one chunk.
    for (;;) {
        XML_Status status;
        if (m_suspended) {
            m_suspended = false;
            status = XML_ResumeParser(m_parser);
        } else {
            // Once the final buffer has been parsed there is nothing left to read, and every
            // further call returns false at once.
            if (m_finished)
                return false;
            void *buffer = XML_GetBuffer(m_parser, chunkSize);
            if (!buffer)
                return Error{QStringLiteral("out of memory for the XML parser")};
            Result<int> read = m_source(static_cast<char *>(buffer), chunkSize);
            if (!read)
                return read.error();
            // A read of 0 bytes marks the end of the data; the empty buffer is still parsed with
            // isFinal set, so expat reports elements left open.
            m_finished = read.value() == 0;
            status = XML_ParseBuffer(m_parser, read.value(), m_finished ? XML_TRUE : XML_FALSE);
        }
        // A resume can suspend again if a handler pauses within the rest of the same buffer.
        if (status == XML_STATUS_SUSPENDED) {
            m_suspended = true;
            return true;
        }
        if (status == XML_STATUS_ERROR) {
            if (!m_failure.isEmpty())
                return Error{m_failure, m_failureKind};
            return Error{QStringLiteral("%1 is not well-formed XML (line %2: %3)")
                             .arg(m_partName)
                             .arg(XML_GetCurrentLineNumber(m_parser))
                             .arg(QString::fromUtf8(XML_ErrorString(XML_GetErrorCode(m_parser))))};
        }
        if (m_finished)
            return false;
    }
}

XmlSpace XmlPump::spaceOf(std::string_view prefix) const
{
    if (prefix.empty())
        return m_defaultSpace;
    // Searches from the innermost binding, so a prefix redeclared on an inner element shadows the
    // outer binding until that element ends.
    for (auto it = m_bindings.rbegin(); it != m_bindings.rend(); ++it) {
        if (it->prefix == prefix)
            return it->space;
    }
    return XmlSpace::None; // undeclared: read by local name, as before namespaces
}

// Takes in a namespace declaration, if the attribute is one.
void XmlPump::declare(const char *name, const char *uri)
{
    // Only "xmlns" and "xmlns:p" are declarations. For "xmlnsx", name[5] is 'x' and the attribute
    // is ignored; for "xmlns" the prefix is empty and the default vocabulary changes.
    if (std::strncmp(name, "xmlns", 5) != 0)
        return;
    std::string_view prefix;
    if (name[5] == ':')
        prefix = std::string_view(name + 6);
    else if (name[5] != '\0')
        return;
    // Each prefixed name is looked up among them: their number is bounded.
    if (qsizetype(m_bindings.size()) >= limits::maxXmlNamespaces) {
        // No binding is recorded once the bound is reached, and the parse stops as unsafe.
        fail(QStringLiteral("%1 declares more than %2 namespaces at once")
                 .arg(m_partName)
                 .arg(limits::maxXmlNamespaces),
             ErrorCode::Unsafe);
        return;
    }
    const XmlSpace space = spaceOfUri(uri);
    // onStart has already incremented m_depth, so the tag is the declaring element's own depth,
    // which endDeclarations matches when that element ends.
    m_bindings.push_back({std::string(prefix), space, m_depth});
    // Bindings belong only to open elements, so the current depth is the deepest that holds any.
    m_innermostDeclaration = m_depth;
    if (prefix.empty())
        m_defaultSpace = space;
}

// The declarations of the element that ends end with it.
void XmlPump::endDeclarations()
{
    // Pops every binding tagged with the closing depth. The default vocabulary is recomputed only
    // if one of those was a default declaration, taking the nearest remaining one, or None if
    // there is none.
    bool defaultEnded = false;
    while (!m_bindings.empty() && m_bindings.back().depth == m_depth) {
        defaultEnded = defaultEnded || m_bindings.back().prefix.empty();
        m_bindings.pop_back();
    }
    // 0 matches no element, because element depths start at 1.
    m_innermostDeclaration = m_bindings.empty() ? 0 : m_bindings.back().depth;
    if (!defaultEnded)
        return;
    m_defaultSpace = XmlSpace::None;
    for (auto it = m_bindings.rbegin(); it != m_bindings.rend(); ++it) {
        if (it->prefix.empty()) {
            m_defaultSpace = it->space;
            return;
        }
    }
}

void XmlPump::onStart(void *self, const char *name, const char **attributes)
{
    auto *pump = static_cast<XmlPump *>(self);
    // An element nested past maxXmlDepth never reaches the handler, and the non-resumable stop
    // ends the parse.
    if (++pump->m_depth > limits::maxXmlDepth) {
        pump->fail(QStringLiteral("%1 nests elements more than %2 levels deep")
                       .arg(pump->m_partName)
                       .arg(limits::maxXmlDepth),
                   ErrorCode::Unsafe);
        return;
    }
    // Declarations go in before the name is resolved, since an element's own xmlns attributes
    // apply to its name, as in <x:a xmlns:x="...">.
    pump->declare(attributes);
    pump->m_handler.startElement(pump->resolve(name), XmlAttributes(attributes, *pump));
}

void XmlPump::onEnd(void *self, const char *name)
{
    auto *pump = static_cast<XmlPump *>(self);
    // The handler sees the end while this element's declarations are still in force, so the end
    // name resolves the same way the start did.
    pump->m_handler.endElement(pump->resolve(name));
    // For example, if the root at depth 1 declares and its child at depth 2 does not, the child's
    // end finds m_innermostDeclaration at 1 and skips the scan.
    if (pump->m_depth == pump->m_innermostDeclaration)
        pump->endDeclarations();
    --pump->m_depth;
}

void XmlPump::onCharacters(void *self, const char *text, int length)
{
    // expat may split one run of text over several calls, so the handler must accumulate it.
    static_cast<XmlPump *>(self)->m_handler.characters(text, length);
}

void XmlPump::onDoctype(void *self, const char *, const char *, const char *, int)
{
    auto *pump = static_cast<XmlPump *>(self);
    pump->fail(QStringLiteral("%1 holds a document type declaration, which workbooks never need")
                   .arg(pump->m_partName),
               ErrorCode::Unsafe);
}

void XmlPump::onEntity(void *self, const char *, int, const char *, int, const char *, const char *,
                       const char *, const char *)
{
    auto *pump = static_cast<XmlPump *>(self);
    // fail keeps whichever failure message came first.
    pump->fail(QStringLiteral("%1 declares XML entities, which workbooks never need")
                   .arg(pump->m_partName),
               ErrorCode::Unsafe);
}

} // namespace excel
