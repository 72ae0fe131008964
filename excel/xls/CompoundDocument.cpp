#include "excel/xls/CompoundDocument.h"

#include <QBuffer>
#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <limits>

namespace excel {

namespace {

// The header, at the start of the file.
namespace header {
constexpr quint64 bytes = 512;
constexpr char signature[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
constexpr qsizetype sectorShift = 0x1E;
constexpr qsizetype miniSectorShift = 0x20;
constexpr qsizetype fatSectors = 0x2C;
constexpr qsizetype firstDirectorySector = 0x30;
constexpr qsizetype firstMiniFatSector = 0x3C;
constexpr qsizetype firstDifatSector = 0x44;
// The numbers of the FAT's first sectors; a chain of DIFAT sectors lists the rest.
constexpr qsizetype difat = 0x4C;
constexpr int difatEntries = 109;
} // namespace header

// A directory entry.
namespace entry {
constexpr qsizetype bytes = 128;
constexpr qsizetype nameBytes = 64; // UTF-16, closed by a zero
constexpr qsizetype nameLength = 0x40;
constexpr qsizetype type = 0x42;
constexpr qsizetype leftSibling = 0x44;
constexpr qsizetype rightSibling = 0x48;
constexpr qsizetype child = 0x4C;
constexpr qsizetype start = 0x74;
constexpr qsizetype size = 0x78;
constexpr quint8 storage = 1;
constexpr quint8 stream = 2;
} // namespace entry

// Sector numbers from firstMarker up are marks, not sectors.
namespace sector {
constexpr quint32 firstMarker = 0xFFFFFFFA;
constexpr quint32 difat = 0xFFFFFFFC; // the lowest mark the FAT may hold
constexpr quint32 endOfChain = 0xFFFFFFFE;
} // namespace sector

constexpr int shift512 = 9;
constexpr int shift4096 = 12;
constexpr int miniShift = 6;
constexpr quint64 miniSectorBytes = quint64(1) << miniShift;
// Streams shorter than this live in the mini stream.
constexpr quint64 miniStreamCutoff = 4096;
// Sectors that follow each other in the file are read together, up to this.
constexpr quint64 blockBytes = quint64(64) << 10;
constexpr quint64 unlimited = std::numeric_limits<quint64>::max();

quint16 u16(const char *at)
{
    return qFromLittleEndian<quint16>(at);
}

quint32 u32(const char *at)
{
    return qFromLittleEndian<quint32>(at);
}

Error damaged(const QString &detail)
{
    return Error{detail, ErrorCode::Damaged};
}

QString cutShort()
{
    return QStringLiteral("the file is cut short");
}

// Worded as this reader has always reported a broken allocation table.
Error inconsistentFat()
{
    return damaged(QStringLiteral("Inconsistent block allocation table"));
}

QString cutShortStream(const QString &name)
{
    return QStringLiteral("the stream %1 is cut short").arg(name);
}

QString loopingStream(const QString &name)
{
    return QStringLiteral("the sectors of the stream %1 run in a loop").arg(name);
}

Error damagedDirectory()
{
    return damaged(QStringLiteral("the compound document's directory is damaged"));
}

} // namespace

// What the header, the FAT and the directory say, shared by the document and
// its streams.
struct CompoundLayout
{
    // How a walk along a chain of sectors ended: at its end (or once it had
    // enough sectors), at a sector it had passed before, or at a number that
    // names no sector of the file.
    enum class End { Whole, Loop, Broken };
    struct Chain
    {
        std::vector<quint32> sectors;
        End end = End::Whole;
    };

    static Result<std::shared_ptr<CompoundLayout>> open(std::unique_ptr<QIODevice> device);
    static CompoundStream stream(std::shared_ptr<const CompoundLayout> layout,
                                 const CompoundDocument::Entry &entry);

    quint64 sectorBytes() const { return quint64(1) << shift; }
    quint64 offsetOf(quint32 sector) const { return (quint64(sector) + 1) << shift; }

    // Reads count bytes at offset: all of them, or fails.
    Result<void> read(quint64 offset, char *into, quint64 count) const;
    Result<void> readFat(const char *head);
    Result<void> readDirectory(const char *head);
    Chain chain(quint32 start, quint64 limit) const;
    QString entryName(const char *data) const;
    quint64 entrySize(const char *data) const;
    // Reads a stream of the mini stream whole into the stream's block.
    void readMiniStream(const CompoundDocument::Entry &entry, CompoundStream &stream) const;

    // The file, read piece by piece, or the document in memory.
    std::unique_ptr<QIODevice> device;
    quint64 size = 0;
    int shift = shift512;
    // The file's sectors after the header, the last one maybe cut short.
    quint64 sectorCount = 0;
    // The FAT's entries for the file's sectors: the next sector of each.
    std::vector<quint32> fat;
    std::vector<quint32> directorySectors;
    quint32 firstMiniFatSector = sector::endOfChain;
    quint32 miniStreamStart = sector::endOfChain;
    std::vector<CompoundDocument::Entry> rootEntries;
    bool entriesCutShort = false;
};

Result<void> CompoundLayout::read(quint64 offset, char *into, quint64 count) const
{
    if (offset > size || count > size - offset)
        return damaged(cutShort());
    if (!device->seek(qint64(offset)) || device->read(into, qint64(count)) != qint64(count))
        return damaged(QStringLiteral("the file cannot be read"));
    return {};
}

Result<std::shared_ptr<CompoundLayout>> CompoundLayout::open(std::unique_ptr<QIODevice> device)
{
    auto layout = std::make_shared<CompoundLayout>();
    layout->device = std::move(device);
    const quint64 size = layout->size = quint64(layout->device->size());
    char head[header::bytes];
    const quint64 have = std::min(size, header::bytes);
    if (have < sizeof header::signature - 1 || !layout->read(0, head, have) ||
        std::memcmp(head, header::signature, sizeof header::signature - 1) != 0)
        return damaged(QStringLiteral("the file is not a compound document"));
    if (have < header::bytes)
        return damaged(cutShort());
    const int shift = u16(head + header::sectorShift);
    if ((shift != shift512 && shift != shift4096) ||
        u16(head + header::miniSectorShift) != miniShift)
        return damaged(QStringLiteral("the compound document's sector sizes are not valid"));
    layout->shift = shift;
    // The header takes the whole first sector, whatever its size.
    const quint64 sectorBytes = layout->sectorBytes();
    if (size > sectorBytes)
        layout->sectorCount =
            std::min<quint64>((size - 1) / sectorBytes, quint64(sector::firstMarker));
    if (Result<void> fat = layout->readFat(head); !fat)
        return fat.error();
    if (Result<void> directory = layout->readDirectory(head); !directory)
        return directory.error();
    layout->firstMiniFatSector = u32(head + header::firstMiniFatSector);
    return layout;
}

Result<void> CompoundLayout::readFat(const char *head)
{
    const quint64 perSector = sectorBytes() / 4;
    const quint64 declared = u32(head + header::fatSectors);
    if (declared == 0 || declared > sectorCount)
        return inconsistentFat();
    // Only the FAT sectors that describe the file's own sectors are read: the
    // rest could describe only sectors the file does not hold.
    const quint64 wanted = std::min(declared, (sectorCount + perSector - 1) / perSector);
    std::vector<quint32> listed;
    for (qsizetype i = 0; i < header::difatEntries && listed.size() < wanted; ++i)
        listed.push_back(u32(head + header::difat + 4 * i));
    QByteArray buffer(qsizetype(sectorBytes()), Qt::Uninitialized);
    std::vector<quint32> difatSectors;
    for (quint32 next = u32(head + header::firstDifatSector);
         listed.size() < wanted && next < sector::firstMarker;
         next = u32(buffer.constData() + 4 * (perSector - 1))) {
        if (next >= sectorCount ||
            std::find(difatSectors.begin(), difatSectors.end(), next) != difatSectors.end())
            return inconsistentFat();
        difatSectors.push_back(next);
        if (!read(offsetOf(next), buffer.data(), sectorBytes()))
            return inconsistentFat();
        // The last entry of a DIFAT sector is the next DIFAT sector.
        for (quint64 i = 0; i + 1 < perSector && listed.size() < wanted; ++i)
            listed.push_back(u32(buffer.constData() + 4 * i));
    }
    // A list that ends early leaves the sectors after it without entries:
    // chains that reach them are broken.
    fat.reserve(listed.size() * perSector);
    for (const quint32 fatSector : listed) {
        if (fatSector >= sector::firstMarker)
            break;
        if (fatSector >= sectorCount || !read(offsetOf(fatSector), buffer.data(), sectorBytes()))
            return inconsistentFat();
        for (quint64 i = 0; i < perSector; ++i) {
            const quint32 next = u32(buffer.constData() + 4 * i);
            // A sector the FAT could not describe, or a mark it does not know.
            if (next >= declared * perSector && next < sector::difat)
                return inconsistentFat();
            fat.push_back(next);
        }
    }
    if (fat.empty())
        return inconsistentFat();
    return {};
}

CompoundLayout::Chain CompoundLayout::chain(quint32 start, quint64 limit) const
{
    Chain chain;
    std::vector<bool> passed(sectorCount);
    for (quint32 at = start; chain.sectors.size() < limit; at = fat[at]) {
        if (at == sector::endOfChain)
            break;
        if (at >= sectorCount || at >= fat.size()) {
            chain.end = End::Broken;
            break;
        }
        if (passed[at]) {
            chain.end = End::Loop;
            break;
        }
        passed[at] = true;
        chain.sectors.push_back(at);
    }
    return chain;
}

Result<void> CompoundLayout::readDirectory(const char *head)
{
    // A directory chain that breaks off or loops still gives the entries
    // before; those it cannot reach are missing.
    directorySectors = chain(u32(head + header::firstDirectorySector), unlimited).sectors;
    if (directorySectors.empty())
        return damagedDirectory();
    const quint64 perSector = sectorBytes() / entry::bytes;
    const quint64 count = directorySectors.size() * perSector;
    char data[entry::bytes];
    // False for an entry past the end of a file cut short.
    const auto readEntry = [&](quint64 index) -> Result<bool> {
        const quint64 offset =
            offsetOf(directorySectors[index / perSector]) + (index % perSector) * entry::bytes;
        if (offset + entry::bytes > size)
            return false;
        if (Result<void> got = read(offset, data, entry::bytes); !got)
            return got.error();
        return true;
    };
    if (Result<bool> root = readEntry(0); !root || !root.value())
        return damagedDirectory();
    // The root has no siblings: numbers there other than 0 and the marks make
    // the directory suspect as a whole.
    for (const qsizetype sibling : {entry::leftSibling, entry::rightSibling}) {
        const quint32 link = u32(data + sibling);
        if (link != 0 && link < sector::firstMarker)
            return damaged(QStringLiteral("the compound document's root entry is damaged"));
    }
    miniStreamStart = u32(data + entry::start);
    // The root's entries form a tree through their siblings. It is walked
    // with a stack of its own and each entry once, so that neither a loop nor
    // a deep tree runs away.
    std::vector<bool> seen(count);
    seen[0] = true;
    std::vector<quint32> pending{u32(data + entry::child)};
    while (!pending.empty()) {
        const quint32 index = pending.back();
        pending.pop_back();
        if (index >= count || seen[index])
            continue;
        seen[index] = true;
        const Result<bool> read = readEntry(index);
        if (!read)
            return damagedDirectory();
        if (!read.value()) {
            entriesCutShort = true;
            continue;
        }
        const quint8 type = quint8(data[entry::type]);
        if (type == entry::stream || type == entry::storage)
            rootEntries.push_back({entryName(data), type == entry::stream, u32(data + entry::start),
                                   entrySize(data)});
        pending.push_back(u32(data + entry::rightSibling));
        pending.push_back(u32(data + entry::leftSibling));
    }
    return {};
}

QString CompoundLayout::entryName(const char *data) const
{
    // The length counts bytes, the closing zero included; a longer one names nothing.
    const quint16 length = u16(data + entry::nameLength);
    const qsizetype units = length <= entry::nameBytes ? length / 2 : 0;
    QString name;
    for (qsizetype i = 0; i < units; ++i) {
        const quint16 unit = u16(data + 2 * i);
        if (unit == 0)
            break;
        name.append(QChar(unit));
    }
    return name;
}

quint64 CompoundLayout::entrySize(const char *data) const
{
    // Streams of files with 512-byte sectors stay under 2 GB, and some writers
    // leave garbage in the size's upper half.
    return shift == shift512 ? u32(data + entry::size)
                             : qFromLittleEndian<quint64>(data + entry::size);
}

void CompoundLayout::readMiniStream(const CompoundDocument::Entry &entry,
                                    CompoundStream &stream) const
{
    // The mini stream is the root's chain; the mini FAT, a chain of its own,
    // links its 64-byte sectors. Both are read only as far as this stream
    // needs them.
    const std::vector<quint32> miniSectors = chain(miniStreamStart, unlimited).sectors;
    const std::vector<quint32> miniFatSectors = chain(firstMiniFatSector, unlimited).sectors;
    const quint64 miniBytes = quint64(miniSectors.size()) << shift;
    const quint64 perFatSector = sectorBytes() / 4;
    QByteArray &bytes = stream.m_block;
    std::vector<quint32> passed;
    quint32 at = entry.start;
    while (quint64(bytes.size()) < entry.size) {
        const quint64 offset = quint64(at) * miniSectorBytes;
        if (at >= sector::firstMarker || offset >= miniBytes) {
            stream.m_fault = cutShortStream(entry.name);
            break;
        }
        if (std::find(passed.begin(), passed.end(), at) != passed.end()) {
            stream.m_fault = loopingStream(entry.name);
            break;
        }
        passed.push_back(at);
        char piece[miniSectorBytes];
        const quint64 count = std::min(miniSectorBytes, entry.size - quint64(bytes.size()));
        const quint64 within = offset & (sectorBytes() - 1);
        if (Result<void> got = read(offsetOf(miniSectors[offset >> shift]) + within, piece, count);
            !got) {
            stream.m_fault = got.error().message;
            break;
        }
        bytes.append(piece, qsizetype(count));
        char next[4];
        const quint64 fatSector = at / perFatSector;
        if (fatSector >= miniFatSectors.size() ||
            !read(offsetOf(miniFatSectors[fatSector]) + 4 * (at % perFatSector), next, 4))
            at = sector::endOfChain;
        else
            at = u32(next);
    }
    stream.m_available = quint64(bytes.size());
}

CompoundStream CompoundLayout::stream(std::shared_ptr<const CompoundLayout> layout,
                                      const CompoundDocument::Entry &entry)
{
    CompoundStream stream;
    stream.m_size = entry.size;
    if (entry.size < miniStreamCutoff) {
        layout->readMiniStream(entry, stream);
        stream.m_layout = std::move(layout);
        return stream;
    }
    const quint64 sectorMask = layout->sectorBytes() - 1;
    const quint64 needed = (entry.size >> layout->shift) + ((entry.size & sectorMask) != 0);
    Chain chain = layout->chain(entry.start, needed);
    stream.m_fault =
        chain.end == End::Loop ? loopingStream(entry.name) : cutShortStream(entry.name);
    stream.m_available = std::min(entry.size, quint64(chain.sectors.size()) << layout->shift);
    stream.m_sectors = std::make_shared<const std::vector<quint32>>(std::move(chain.sectors));
    stream.m_layout = std::move(layout);
    return stream;
}

Result<void> CompoundStream::read(quint8 *into, size_t count)
{
    if (m_position > m_size || count > m_size - m_position)
        return damaged(QStringLiteral("a read runs past the end of a stream"));
    while (count > 0) {
        if (m_position >= m_available)
            return damaged(m_fault);
        if (m_position < m_blockStart || m_position - m_blockStart >= quint64(m_block.size())) {
            if (Result<void> filled = fill(); !filled)
                return filled;
        }
        const quint64 at = m_position - m_blockStart;
        const size_t step = size_t(std::min<quint64>(count, quint64(m_block.size()) - at));
        std::memcpy(into, m_block.constData() + at, step);
        into += step;
        count -= step;
        m_position += step;
    }
    return {};
}

Result<void> CompoundStream::fill()
{
    if (!m_sectors)
        return damaged(m_fault);
    const std::vector<quint32> &sectors = *m_sectors;
    const int shift = m_layout->shift;
    const size_t first = size_t(m_position >> shift);
    size_t count = 1;
    while (first + count < sectors.size() &&
           quint64(sectors[first + count]) == quint64(sectors[first]) + count &&
           quint64(count + 1) << shift <= blockBytes)
        ++count;
    // The block stops at the stream's end, and at the file's: the last
    // sector of a file cut short may still hold what is read of it.
    const quint64 start = quint64(first) << shift;
    const quint64 offset = m_layout->offsetOf(sectors[first]);
    const quint64 inFile = m_layout->size - std::min(offset, m_layout->size);
    const quint64 bytes = std::min({quint64(count) << shift, m_available - start, inFile});
    if (m_position - start >= bytes)
        return damaged(cutShort());
    m_block.resize(qsizetype(bytes));
    if (Result<void> read = m_layout->read(offset, m_block.data(), bytes); !read) {
        m_block.clear();
        return read;
    }
    m_blockStart = start;
    return {};
}

CompoundDocument::CompoundDocument(std::shared_ptr<CompoundLayout> layout)
    : m_layout(std::move(layout))
{}

Result<CompoundDocument> CompoundDocument::openFile(const QString &path)
{
    auto file = std::make_unique<QFile>(path);
    // Reads come in whole sectors or runs of them: no buffer of Qt's between.
    if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return Error{file->errorString(), ErrorCode::Unreadable};
    return open(std::move(file));
}

Result<CompoundDocument> CompoundDocument::openMemory(const QByteArray &data)
{
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(data);
    buffer->open(QIODevice::ReadOnly);
    return open(std::move(buffer));
}

Result<CompoundDocument> CompoundDocument::open(std::unique_ptr<QIODevice> device)
{
    auto layout = CompoundLayout::open(std::move(device));
    if (!layout)
        return layout.error();
    return CompoundDocument(std::move(layout.value()));
}

const std::vector<CompoundDocument::Entry> &CompoundDocument::rootEntries() const
{
    return m_layout->rootEntries;
}

bool CompoundDocument::entriesCutShort() const
{
    return m_layout->entriesCutShort;
}

CompoundStream CompoundDocument::openStream(const Entry &entry) const
{
    return CompoundLayout::stream(m_layout, entry);
}

} // namespace excel
