// A compound document writer for the tests: streams of 4096 bytes and more in
// sectors of their own, smaller ones in the mini stream, the directory's tree
// balanced and coloured as a red-black tree, DIFAT sectors when the FAT
// outgrows the header's list.
#include "Builders.h"

#include <QtEndian>

#include <algorithm>
#include <functional>

namespace builders {

namespace {

// Special FAT values mark the end of a chain, an unused sector, a sector of the FAT itself and a
// sector of the DIFAT; noEntry marks a missing directory link.
constexpr quint32 endOfChain = 0xFFFFFFFE;
constexpr quint32 freeSector = 0xFFFFFFFF;
constexpr quint32 fatSector = 0xFFFFFFFD;
constexpr quint32 difatSector = 0xFFFFFFFC;
constexpr quint32 noEntry = 0xFFFFFFFF;
// Mini sectors are 64 bytes, and streams shorter than the cutoff are stored in them.
constexpr qsizetype miniSectorBytes = 64;
constexpr qsizetype miniStreamCutoff = 4096;
// Each directory entry takes 128 bytes, and the header itself lists the first 109 FAT sectors.
constexpr qsizetype entryBytes = 128;
constexpr qsizetype headerFatSectors = 109;

void put16(QByteArray &data, qsizetype at, quint16 value)
{
    qToLittleEndian(value, data.data() + at);
}

void put32(QByteArray &data, qsizetype at, quint32 value)
{
    qToLittleEndian(value, data.data() + at);
}

// Writes 32-bit little-endian entries into a buffer of bytes filled with 0xFF, so every unset slot
// reads as freeSector. For example, three entries in 512 bytes leave 125 free slots.
QByteArray table(const std::vector<quint32> &entries, qsizetype bytes)
{
    QByteArray data(bytes, char(0xFF)); // free entries
    for (size_t i = 0; i < entries.size(); ++i)
        put32(data, qsizetype(i) * 4, entries[i]);
    return data;
}

// Directory order: shorter names first, then by their upper case.
bool nameBefore(const QString &a, const QString &b)
{
    // "Book" comes before "Workbook" because it is shorter, and "abc" comes before "ABD" because
    // names of equal length compare in upper case.
    return a.size() != b.size() ? a.size() < b.size() : a.toUpper() < b.toUpper();
}

} // namespace

QByteArray compoundDocument(const Parts &streams, int sectorShift)
{
    // Sector numbers count from the first sector after the header. Every sector is appended to
    // body in the same order its FAT entry is pushed, so a FAT index equals a sector number.
    const qsizetype sectorBytes = qsizetype(1) << sectorShift;
    const qsizetype perFatSector = sectorBytes / 4;
    std::vector<quint32> fat;
    QByteArray body;
    // Appends data as a chain of whole sectors; its first sector.
    const auto chain = [&](const QByteArray &data) {
        // An empty stream takes no sector and starts at endOfChain.
        if (data.isEmpty())
            return endOfChain;
        const quint32 first = quint32(fat.size());
        // For example, 5000 bytes in 512-byte sectors take 10 sectors, with entries first+1 to
        // first+9 then endOfChain, plus 120 zero bytes of padding.
        const qsizetype count = (data.size() + sectorBytes - 1) / sectorBytes;
        for (qsizetype i = 1; i <= count; ++i)
            fat.push_back(i < count ? first + quint32(i) : endOfChain);
        body += data + QByteArray(count * sectorBytes - data.size(), 0);
        return first;
    };

    QByteArray miniStream;
    std::vector<quint32> miniFat;
    std::vector<quint32> starts;
    for (const auto &[name, data] : streams) {
        // Streams of 4096 bytes and more get regular sectors right away, in stream order, so their
        // sectors come before the mini stream's.
        if (data.size() >= miniStreamCutoff) {
            starts.push_back(chain(data));
            continue;
        }
        // Smaller streams are chained the same way in 64-byte mini sectors, numbered within the
        // mini stream; for example, 100 bytes take two mini sectors.
        const quint32 first = data.isEmpty() ? endOfChain : quint32(miniFat.size());
        const qsizetype count = (data.size() + miniSectorBytes - 1) / miniSectorBytes;
        for (qsizetype i = 1; i <= count; ++i)
            miniFat.push_back(i < count ? first + quint32(i) : endOfChain);
        miniStream += data + QByteArray(count * miniSectorBytes - data.size(), 0);
        starts.push_back(first);
    }
    // The mini stream itself is a regular chain whose start and size go into the root entry; with
    // no small streams it is empty and starts at endOfChain.
    const quint32 miniStreamStart = chain(miniStream);
    const qsizetype miniFatSectors =
        (qsizetype(miniFat.size()) * 4 + sectorBytes - 1) / sectorBytes;
    // The mini FAT is padded to whole sectors; when it is empty it is zero bytes long and gets no
    // sector.
    const quint32 miniFatStart = chain(table(miniFat, miniFatSectors * sectorBytes));

    // The directory: the root, then the streams, the root's children as a
    // balanced search tree whose deepest level is red.
    const qsizetype entries = qsizetype(streams.size()) + 1;
    // The directory is padded to whole sectors; unused entries stay zero except for their three
    // links, which are set to noEntry.
    const qsizetype directorySectors = (entries * entryBytes + sectorBytes - 1) / sectorBytes;
    QByteArray directory(directorySectors * sectorBytes, 0);
    for (qsizetype at = 0; at < directory.size(); at += entryBytes) {
        put32(directory, at + 0x44, noEntry);
        put32(directory, at + 0x48, noEntry);
        put32(directory, at + 0x4C, noEntry);
    }
    const auto entry = [&](qsizetype index, const QString &name, quint8 type, quint32 start,
                           qsizetype size) {
        const qsizetype at = index * entryBytes;
        for (qsizetype i = 0; i < name.size(); ++i)
            put16(directory, at + 2 * i, name.at(i).unicode());
        // The length counts bytes including the terminating zero, so "Root Entry" gives 22.
        put16(directory, at + 0x40, quint16((name.size() + 1) * 2));
        directory[at + 0x42] = char(type);
        // Every entry starts out black; only the deepest tree level is turned red further down.
        directory[at + 0x43] = 1; // black
        put32(directory, at + 0x74, start);
        put32(directory, at + 0x78, quint32(size));
    };
    // The root gets type 5 and each stream gets type 2, at index i + 1 in input order.
    entry(0, QStringLiteral("Root Entry"), 5, miniStreamStart, miniStream.size());
    for (size_t i = 0; i < streams.size(); ++i)
        entry(qsizetype(i) + 1, streams[i].first, 2, starts[i], streams[i].second.size());
    std::vector<qsizetype> sorted;
    for (qsizetype i = 1; i < entries; ++i)
        sorted.push_back(i);
    // Indices are sorted with nameBefore because the tree must be a search tree in that order.
    std::sort(sorted.begin(), sorted.end(), [&](qsizetype a, qsizetype b) {
        return nameBefore(streams[size_t(a - 1)].first, streams[size_t(b - 1)].first);
    });
    std::vector<int> depths(size_t(entries), 0);
    // Builds the subtree for sorted[from, to): the middle entry becomes its node, the left half
    // goes under 0x44 and the right half under 0x48, and the depth is recorded. With three
    // streams, the middle name is the root at depth 0 and the other two are its children at depth
    // 1.
    const std::function<quint32(qsizetype, qsizetype, int)> tree = [&](qsizetype from, qsizetype to,
                                                                       int depth) {
        if (from >= to)
            return noEntry;
        const qsizetype middle = (from + to) / 2;
        const qsizetype index = sorted[size_t(middle)];
        depths[size_t(index)] = depth;
        put32(directory, index * entryBytes + 0x44, tree(from, middle, depth + 1));
        put32(directory, index * entryBytes + 0x48, tree(middle + 1, to, depth + 1));
        return quint32(index);
    };
    // The tree's root goes into the root entry's child link.
    put32(directory, 0x4C, tree(0, qsizetype(sorted.size()), 0));
    // Halving places every leaf on the deepest two levels. Colouring only the deepest level red
    // gives every path the same number of black entries, and no red entry has a red child. A
    // single stream has depth 0 and stays black.
    const int deepest = *std::max_element(depths.begin(), depths.end());
    for (qsizetype i = 1; i < entries && deepest > 0; ++i) {
        if (depths[size_t(i)] == deepest)
            directory[i * entryBytes + 0x43] = 0; // red
    }
    // The directory is the last data chain; the FAT and DIFAT sectors follow it.
    const quint32 directoryStart = chain(directory);

    // The FAT covers every sector, its own and the DIFAT's among them.
    const qsizetype used = qsizetype(fat.size());
    // Finds the smallest FAT that has a slot for every sector, counting itself and the DIFAT its
    // overflow needs. With 512-byte sectors and 200 sectors used, one FAT sector needs 201 > 128
    // slots, while two need 202 <= 256.
    qsizetype fatSectors = 1;
    qsizetype difatSectors = 0;
    for (;; ++fatSectors) {
        const qsizetype unlisted = std::max<qsizetype>(0, fatSectors - headerFatSectors);
        // Each DIFAT sector lists perFatSector - 1 FAT sectors and links to the next one, so this
        // is ceil(unlisted / (perFatSector - 1)).
        difatSectors = (unlisted + perFatSector - 2) / (perFatSector - 1);
        if (used + fatSectors + difatSectors <= fatSectors * perFatSector)
            break;
    }
    // The FAT sectors come right after the data and the DIFAT sectors after them, each marked by
    // its own FAT entries.
    const quint32 firstFatSector = quint32(used);
    fat.insert(fat.end(), size_t(fatSectors), fatSector);
    const quint32 firstDifatSector = quint32(fat.size());
    fat.insert(fat.end(), size_t(difatSectors), difatSector);
    // The FAT is written with its padding left as free slots.
    body += table(fat, fatSectors * sectorBytes);
    for (qsizetype d = 0; d < difatSectors; ++d) {
        std::vector<quint32> listed;
        for (qsizetype i = 0; i < perFatSector - 1; ++i) {
            // DIFAT sector d lists FAT sectors starting from 109 + d × (perFatSector − 1), with
            // free slots past the last one; its final slot links to the next DIFAT sector or ends
            // the chain.
            const qsizetype number = headerFatSectors + d * (perFatSector - 1) + i;
            listed.push_back(number < fatSectors ? firstFatSector + quint32(number) : freeSector);
        }
        listed.push_back(d + 1 < difatSectors ? firstDifatSector + quint32(d) + 1 : endOfChain);
        body += table(listed, sectorBytes);
    }

    // The header is one sector long, so with 4096-byte sectors everything after its first 512
    // bytes is zero.
    QByteArray header(sectorBytes, 0);
    header.replace(0, 8, QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
    put16(header, 0x18, 0x3E);
    put16(header, 0x1A, sectorShift == 12 ? 4 : 3);
    put16(header, 0x1C, 0xFFFE);
    put16(header, 0x1E, quint16(sectorShift));
    put16(header, 0x20, 6);
    // The directory sector count is written only for 4096-byte sectors and is 0 otherwise.
    put32(header, 0x28, sectorShift == 12 ? quint32(directorySectors) : 0);
    put32(header, 0x2C, quint32(fatSectors));
    put32(header, 0x30, directoryStart);
    put32(header, 0x38, quint32(miniStreamCutoff));
    put32(header, 0x3C, miniFatStart);
    put32(header, 0x40, quint32(miniFatSectors));
    // The DIFAT's start and count, or endOfChain and 0 when the header's list is enough.
    put32(header, 0x44, difatSectors > 0 ? firstDifatSector : endOfChain);
    put32(header, 0x48, quint32(difatSectors));
    // The header's 109 slots list the first FAT sectors, and the rest are left free.
    for (qsizetype i = 0; i < headerFatSectors; ++i)
        put32(header, 0x4C + 4 * i, i < fatSectors ? firstFatSector + quint32(i) : freeSector);
    return header + body;
}

} // namespace builders
