// A workbook's shared strings, kept compact: a sheet of a million rows of
// unique texts holds millions of them, and a QString each (a heap block and a
// header around UTF-16 text) took three times the text's own size.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace excel {

// The texts in blocks of one arena, back to back, with the offset of each:
// UTF-8 as the part gives it, or UTF-16 for the rare text that decoding made
// (so a character UTF-8 cannot hold survives). A text becomes a QString only
// when a cell asks for it.
class SharedStrings
{
public:
    // Room for count offsets (a hint: the texts themselves grow block by block).
    void reserve(std::size_t count);
    // Adds valid UTF-8 text.
    void appendUtf8(std::string_view text);
    // Adds text that was decoded into UTF-16.
    void append(const QString &text);

    std::size_t size() const { return m_starts.size(); }
    QString at(std::size_t index) const;

private:
    static constexpr unsigned kBlockBits = 20;
    static constexpr std::size_t kBlockSize = std::size_t(1) << kBlockBits;
    // Set in an offset for a text held as UTF-16. Parts are far smaller than
    // the 2 GiB the rest of the offset can address.
    static constexpr std::uint32_t kUtf16 = std::uint32_t(1) << 31;

    void appendBytes(const char *bytes, std::size_t size, std::uint32_t flag);
    // Copies the bytes of [start, end) out of the blocks (a text may cross
    // from one block into the next).
    void copyOut(std::size_t start, std::size_t end, char *to) const;

    std::vector<std::unique_ptr<char[]>> m_blocks;
    std::size_t m_used = 0; // bytes in all blocks
    std::vector<std::uint32_t> m_starts;
};

} // namespace excel
