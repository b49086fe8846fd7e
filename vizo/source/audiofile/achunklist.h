#pragma once
// The chunk list of one in-place header update of a chunk-based audio file (AIFF, Wave,
// Wave64): where each chunk of the file lies, and the operations that replace a chunk of
// variable length without rewriting the file. An old chunk becomes free space (the
// filler id, its bytes blanked), neighbouring free space is merged and moved behind the
// movable chunks, and a new chunk goes into the smallest free chunk that holds it, or to
// the end of the file. Chunks marked fixed (the form, the sample data) never move, so
// sample data are never copied.
//
// Every size comes from the file. Arithmetic saturates instead of overflowing, a data
// size never counts below 0, blanking never writes past the end of the stream, and a
// move reads in pieces only what the stream holds, so a damaged size costs neither
// memory nor a grown file.
//
// IChunkHeader: a chunk id as the list needs it. Implemented by the format handlers'
// id classes; the slot order (isSameId, getIdSize, writeId, getSizeFieldSize, writeSize,
// sizeIncludesHeader) is kept.
//
// AChunkInfo: one chunk (id object, offset of the id, value of the size field, fixed).
//
// AChunkList: the records in file order, owned by the list; the id objects are not
// owned (the handler that walks the file keeps them until the update ends).
//
// Threading: one update on one thread; the list and the stream belong to it.

#include <vector>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/ftypes.h"

class FStream;

namespace Krelthorn {
class FStreamer;
}

class IChunkHeader {
public:
    // Whether the other header carries the same id.
    virtual bool isSameId(const IChunkHeader& other) const = 0;
    // Bytes of the id in the file (4; 16 for Wave64).
    virtual Krelthorn::uint16 getIdSize() const = 0;
    // Writes the id in the stream's byte order; false when the write fell short.
    virtual bool writeId(Krelthorn::FStreamer& stream) const = 0;
    // Bytes of the size field (4; 8 for Wave64).
    virtual Krelthorn::uint16 getSizeFieldSize() const = 0;
    // Writes the size in the field's width and the stream's byte order; false when the
    // write fell short.
    virtual bool writeSize(Krelthorn::FStreamer& stream, Krelthorn::int64 size) const = 0;
    // Whether the size field counts the id and itself (Wave64).
    virtual bool sizeIncludesHeader() const = 0;

protected:
    ~IChunkHeader() = default;
};

class AChunkInfo : public CmObject {
    CM_DECLARE_CLASS(AChunkInfo, CmObject)
public:
    AChunkInfo() noexcept = default;
    // Not fixed.
    AChunkInfo(IChunkHeader* header, Krelthorn::int64 offset, Krelthorn::int64 size) noexcept
        : header(header), offset(offset), size(size) {}
    // All four fields; the header stays shared.
    AChunkInfo(const AChunkInfo& other) = default;
    ~AChunkInfo() override = default;

    IChunkHeader* getHeader() const noexcept { return header; }
    void setHeader(IChunkHeader* newHeader) noexcept { header = newHeader; }
    // Byte position of the chunk's id.
    Krelthorn::int64 getOffset() const noexcept { return offset; }
    void setOffset(Krelthorn::int64 position) noexcept { offset = position; }
    // The value of the size field.
    Krelthorn::int64 getSize() const noexcept { return size; }
    void setSize(Krelthorn::int64 value) noexcept { size = value; }
    // A fixed chunk never moves.
    bool isFixed() const noexcept { return fixed; }
    void setFixed(bool value) noexcept { fixed = value; }

private:
    IChunkHeader* header = nullptr;
    Krelthorn::int64 offset = 0;
    Krelthorn::int64 size = 0;
    bool fixed = false;
};

class AChunkList {
public:
    // `filler` marks free space; it must outlive the list. An alignment below 1 counts
    // as 1.
    AChunkList(IChunkHeader& filler, Krelthorn::uint16 alignment);
    AChunkList(const AChunkList&) = delete;
    AChunkList& operator=(const AChunkList&) = delete;
    // Releases the records.
    ~AChunkList();

    // Appends a record (not fixed) and returns it; the list owns it.
    AChunkInfo* addChunk(IChunkHeader& header, Krelthorn::int64 offset, Krelthorn::int64 size);
    // The first record with that id; null when there is none.
    AChunkInfo* findChunk(const IChunkHeader& header) const;
    // End (not aligned) of the last record; 0 for an empty list.
    Krelthorn::int64 getEndOfLastChunk() const noexcept;
    // size := n + H when the record's size counts its header, else n.
    void setDataSize(AChunkInfo& record, Krelthorn::int64 n) const noexcept;

    // Turns every chunk with that id into free space: the filler id, the size, and the
    // data blanked with spaces (0x20) up to the end of the stream at most. A record
    // whose offset cannot be reached changes only in the list. False when a write fell
    // short.
    bool freeChunks(FStream& stream, const IChunkHeader& header);
    // Merges adjacent free chunks and moves free space behind the movable chunks until
    // nothing changes. False at the first failed seek, read or write; the records and
    // the file keep what was done until then.
    bool tidyFreeSpace(FStream& stream);
    // Writes a chunk with that id and the bytes into the smallest free chunk that holds
    // them (what is left over becomes a free chunk when it can carry a header, else
    // zero bytes inside the chunk), else into the last record when it is free, else at
    // the end of the stream, padded to the alignment. The record, or null when a seek or
    // write failed or the arguments are unusable.
    AChunkInfo* placeChunk(FStream& stream, IChunkHeader& header, const void* data,
                           Krelthorn::int64 size);
    // Drops what lies at and after a byte position: a record that ends after it is cut
    // to end there (dropped when not even its header fits before it), and the records
    // behind it go.
    void truncateAt(Krelthorn::int64 position);

    // --- the records and the quantities the operations use ---
    Krelthorn::int32 getCount() const noexcept { return static_cast<Krelthorn::int32>(records.size()); }
    // Null outside 0..count-1.
    AChunkInfo* at(Krelthorn::int32 index) const noexcept;
    IChunkHeader& getFiller() const noexcept { return *filler; }
    Krelthorn::uint16 getAlignment() const noexcept { return alignment; }
    // H: the filler's id size plus its size-field size.
    Krelthorn::int64 getHeaderSize() const noexcept { return headerSize; }
    // size − H for headers whose size counts the header, else size; never below 0.
    Krelthorn::int64 dataSizeOf(const AChunkInfo& record) const noexcept;
    Krelthorn::int64 endOf(const AChunkInfo& record) const noexcept;
    Krelthorn::int64 alignedEndOf(const AChunkInfo& record) const noexcept;
    Krelthorn::int64 alignedDataSizeOf(const AChunkInfo& record) const noexcept;
    bool isFree(const AChunkInfo& record) const noexcept;
    // Whether b starts at a's aligned end.
    bool areAdjacent(const AChunkInfo& a, const AChunkInfo& b) const noexcept;

    // Writes zero bytes until the position is a multiple of the alignment.
    bool pad(FStream& stream) const;

private:
    // One merge pass: -1 failure, 1 merged a pair, 0 nothing to merge.
    Krelthorn::int32 mergeFreeChunks(FStream& stream);
    // One compaction step: -1 failure, 1 moved a run, 0 nothing to move.
    Krelthorn::int32 compactFreeSpace(FStream& stream);
    Krelthorn::int64 sizeFieldPositionOf(const AChunkInfo& record) const noexcept;
    // The record's header (the filler when it has none).
    const IChunkHeader& headerOf(const AChunkInfo& record) const noexcept {
        return record.getHeader() ? *record.getHeader() : *filler;
    }

    IChunkHeader* filler;
    Krelthorn::uint16 alignment;
    Krelthorn::int64 headerSize;
    std::vector<AChunkInfo*> records;
};
