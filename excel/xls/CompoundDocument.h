#pragma once

#include "excel/Errors.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

class QIODevice;

// An OLE2 compound document, the container of Excel 97-2003 workbooks: a file
// cut into sectors of 512 or 4096 bytes, an allocation table (FAT) chaining
// them into streams, a mini stream of 64-byte sectors for streams under 4096
// bytes, and a directory of named entries. Nothing the file states is taken
// on trust: every chain is bounded by the file's sectors and checked for
// loops, and no size it declares decides an allocation.
namespace excel {

struct CompoundLayout;

// One stream of a compound document, read from any offset. Copies read
// independently of each other. A stream whose sectors are missing or loop
// reads as far as they are whole; reading on says why it cannot.
class CompoundStream
{
public:
    CompoundStream() = default;

    quint64 size() const { return m_size; }
    quint64 position() const { return m_position; }
    void seek(quint64 offset) { m_position = offset; }
    // Reads count bytes at the position and moves past them.
    Result<void> read(quint8 *into, size_t count);

private:
    friend struct CompoundLayout;

    Result<void> fill();

    std::shared_ptr<const CompoundLayout> m_layout;
    // A stream of the FAT: its sectors in order, as far as its chain is whole.
    std::shared_ptr<const std::vector<quint32>> m_sectors;
    QString m_fault; // why the bytes from m_available on cannot be read
    quint64 m_size = 0;
    quint64 m_available = 0;
    quint64 m_position = 0;
    // Bytes of the stream from m_blockStart: a run of sectors read at once,
    // or the whole of a stream kept in the mini stream.
    QByteArray m_block;
    quint64 m_blockStart = 0;
};

class CompoundDocument
{
public:
    // An entry of the root storage: a stream or a storage.
    struct Entry
    {
        QString name;
        bool stream = false;
        quint32 start = 0;
        quint64 size = 0;
    };

    // Opens the document in a file, read piece by piece as its streams are
    // read. Errors are details for the operator's message: Unreadable when the
    // file cannot be opened, Damaged when it is no sound compound document.
    static Result<CompoundDocument> openFile(const QString &path);
    static Result<CompoundDocument> openMemory(const QByteArray &data);

    // The root storage's own entries (not those of storages inside it), in
    // the order of the directory's tree.
    const std::vector<Entry> &rootEntries() const;
    // Whether some of them lie past the end of a file cut short.
    bool entriesCutShort() const;
    CompoundStream openStream(const Entry &entry) const;

private:
    explicit CompoundDocument(std::shared_ptr<CompoundLayout> layout);
    static Result<CompoundDocument> open(std::unique_ptr<QIODevice> device);

    std::shared_ptr<CompoundLayout> m_layout;
};

} // namespace excel
