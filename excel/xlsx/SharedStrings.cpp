/*
 * Keeps a list of shared texts in one growing arena of 1 MiB blocks. Each text's bytes go directly
 * after the previous text's bytes. m_starts records where each text begins, and the top bit of
 * that offset says whether the text is UTF-8 or UTF-16. A text ends where the next one starts, or
 * at m_used for the last text. Both append paths go through appendBytes, and at rebuilds a QString
 * from the bytes only when it is asked for.
 */
#include "excel/xlsx/SharedStrings.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace excel {

void SharedStrings::reserve(std::size_t count)
{
    m_starts.reserve(count);
}

// A flag of 0 marks the text as UTF-8, so at decodes it with QString::fromUtf8.
void SharedStrings::appendUtf8(std::string_view text)
{
    appendBytes(text.data(), text.size(), 0);
}

// Stores the raw UTF-16 code units, two bytes each, and sets kUtf16 so at copies them straight
// back into a QString without decoding.
void SharedStrings::append(const QString &text)
{
    appendBytes(reinterpret_cast<const char *>(text.utf16()),
                std::size_t(text.size()) * sizeof(char16_t), kUtf16);
}

// Records the start offset before the loop, so an empty text still gets an entry whose start
// equals the next start. A new block is allocated only when writing reaches a block boundary one
// past the last block. For example, with m_used at 1048570, a 10-byte text puts 6 bytes in block 0
// and 4 bytes in a new block 1.
void SharedStrings::appendBytes(const char *bytes, std::size_t size, std::uint32_t flag)
{
    m_starts.push_back(std::uint32_t(m_used) | flag);
    while (size > 0) {
        const std::size_t offset = m_used & (kBlockSize - 1);
        if (offset == 0 && m_used / kBlockSize == m_blocks.size())
            m_blocks.push_back(std::make_unique_for_overwrite<char[]>(kBlockSize));
        const std::size_t taken = std::min(size, kBlockSize - offset);
        std::memcpy(m_blocks[m_used / kBlockSize].get() + offset, bytes, taken);
        bytes += taken;
        size -= taken;
        m_used += taken;
    }
}

void SharedStrings::copyOut(std::size_t start, std::size_t end, char *to) const
{
    while (start < end) {
        const std::size_t offset = start & (kBlockSize - 1);
        const std::size_t taken = std::min(end - start, kBlockSize - offset);
        std::memcpy(to, m_blocks[start / kBlockSize].get() + offset, taken);
        to += taken;
        start += taken;
    }
}

// The end offset masks off kUtf16 from the next start, so a UTF-8 text followed by a UTF-16 one
// still gets the right length. Empty texts return a null QString.
QString SharedStrings::at(std::size_t index) const
{
    const std::uint32_t entry = m_starts[index];
    const std::size_t start = entry & ~kUtf16;
    const std::size_t end = index + 1 < m_starts.size() ? m_starts[index + 1] & ~kUtf16 : m_used;
    if (start == end)
        return QString();
    if (entry & kUtf16) {
        QString text(qsizetype((end - start) / sizeof(char16_t)), Qt::Uninitialized);
        copyOut(start, end, reinterpret_cast<char *>(text.data()));
        return text;
    }
    // UTF-8 that fits inside one block is decoded in place. Only a text that crosses a block
    // boundary is first joined into a temporary string.
    const std::size_t offset = start & (kBlockSize - 1);
    if (offset + (end - start) <= kBlockSize)
        return QString::fromUtf8(m_blocks[start / kBlockSize].get() + offset,
                                 qsizetype(end - start));
    std::string joined(end - start, '\0');
    copyOut(start, end, joined.data());
    return QString::fromUtf8(joined.data(), qsizetype(joined.size()));
}

} // namespace excel
