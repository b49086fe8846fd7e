#include "vizo/source/audiofile/achunklist.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "frame/source/storage/fmemorystream.h"
#include "frame/source/storage/fstream.h"

using Krelthorn::int32;
using Krelthorn::int64;

CM_DEFINE_CLASS(AChunkInfo, CmObject);

namespace {

constexpr int64 kChunkPiece = 1024;

int64 chunkAdd(int64 a, int64 b) noexcept {
    int64 sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? INT64_MAX : INT64_MIN;
    return sum;
}

int64 chunkSub(int64 a, int64 b) noexcept {
    int64 difference = 0;
    if (__builtin_sub_overflow(a, b, &difference)) return b < 0 ? INT64_MAX : INT64_MIN;
    return difference;
}

bool chunkSeek(FStream& stream, int64 position) {
    return position >= 0 && stream.seek(position, Krelthorn::IBStream::kSeekSet) == position;
}

// The stream's length, its position kept; -1 when it cannot tell.
int64 chunkStreamEnd(FStream& stream) {
    const int64 position = stream.tell();
    const int64 end = stream.seek(0, Krelthorn::IBStream::kSeekEnd);
    stream.seek(position, Krelthorn::IBStream::kSeekSet);
    return end;
}

// `count` copies of one byte, written from a small block.
bool chunkWriteFill(FStream& stream, unsigned char byte, int64 count) {
    unsigned char piece[kChunkPiece];
    std::memset(piece, byte, sizeof piece);
    while (count > 0) {
        const int64 n = std::min(count, kChunkPiece);
        if (stream.writeRaw(piece, n) != n) return false;
        count -= n;
    }
    return true;
}

bool chunkWriteBytes(FStream& stream, const void* data, int64 size) {
    return size == 0 || stream.writeRaw(data, size) == size;
}

// Copies `count` bytes from the stream's position into the block, in pieces of at most
// 1024 bytes, so the block grows only with bytes that really arrived.
bool chunkCopyToBlock(FStream& stream, int64 count, FMemoryStream& block) {
    unsigned char piece[kChunkPiece];
    while (count > 0) {
        const int64 n = std::min(count, kChunkPiece);
        if (stream.readRaw(piece, n) != n) return false;
        if (block.writeRaw(piece, n) != n) return false;
        count -= n;
    }
    return true;
}

// Whether a size field of the header's width can carry the value.
bool chunkSizeFits(const IChunkHeader& header, int64 value) noexcept {
    if (value < 0) return false;
    const Krelthorn::uint16 width = header.getSizeFieldSize();
    if (width >= 8) return true;
    return static_cast<Krelthorn::uint64>(value) < (Krelthorn::uint64{1} << (8 * width));
}

}  // namespace

AChunkList::AChunkList(IChunkHeader& fillerHeader, Krelthorn::uint16 alignmentBytes)
    : filler(&fillerHeader),
      alignment(alignmentBytes < 1 ? Krelthorn::uint16{1} : alignmentBytes),
      headerSize(int64{fillerHeader.getIdSize()} + int64{fillerHeader.getSizeFieldSize()}) {}

AChunkList::~AChunkList() {
    for (AChunkInfo* record : records) record->releaseCount();
}

AChunkInfo* AChunkList::at(int32 index) const noexcept {
    if (index < 0 || static_cast<std::size_t>(index) >= records.size()) return nullptr;
    return records[static_cast<std::size_t>(index)];
}

// --- derived quantities ---

int64 AChunkList::dataSizeOf(const AChunkInfo& record) const noexcept {
    const int64 size = record.getSize();
    const int64 data = headerOf(record).sizeIncludesHeader() ? chunkSub(size, headerSize) : size;
    return data < 0 ? 0 : data;
}

int64 AChunkList::endOf(const AChunkInfo& record) const noexcept {
    return chunkAdd(chunkAdd(record.getOffset(), headerSize), dataSizeOf(record));
}

int64 AChunkList::alignedEndOf(const AChunkInfo& record) const noexcept {
    const int64 end = endOf(record);
    const int64 rest = end % alignment;
    if (rest == 0) return end;
    const int64 step = rest > 0 ? alignment - rest : -rest;
    return chunkAdd(end, step);
}

int64 AChunkList::alignedDataSizeOf(const AChunkInfo& record) const noexcept {
    return chunkSub(chunkSub(alignedEndOf(record), record.getOffset()), headerSize);
}

int64 AChunkList::sizeFieldPositionOf(const AChunkInfo& record) const noexcept {
    return chunkAdd(record.getOffset(), headerOf(record).getIdSize());
}

bool AChunkList::isFree(const AChunkInfo& record) const noexcept {
    return headerOf(record).isSameId(*filler);
}

bool AChunkList::areAdjacent(const AChunkInfo& a, const AChunkInfo& b) const noexcept {
    return alignedEndOf(a) == b.getOffset();
}

void AChunkList::setDataSize(AChunkInfo& record, int64 n) const noexcept {
    record.setSize(headerOf(record).sizeIncludesHeader() ? chunkAdd(n, headerSize) : n);
}

// --- records ---

AChunkInfo* AChunkList::addChunk(IChunkHeader& header, int64 offset, int64 size) {
    CmRef<AChunkInfo> record(new AChunkInfo(&header, offset, size));
    records.push_back(record.get());
    return record.detach();  // the list owns it now
}

AChunkInfo* AChunkList::findChunk(const IChunkHeader& header) const {
    for (AChunkInfo* record : records) {
        if (headerOf(*record).isSameId(header)) return record;
    }
    return nullptr;
}

int64 AChunkList::getEndOfLastChunk() const noexcept {
    return records.empty() ? 0 : endOf(*records.back());
}

void AChunkList::truncateAt(int64 position) {
    std::size_t index = 0;
    while (index < records.size() && endOf(*records[index]) <= position) ++index;
    if (index == records.size()) return;
    AChunkInfo& record = *records[index];
    std::size_t keep = index;
    if (chunkSub(position, record.getOffset()) >= headerSize) {
        // Through setDataSize, so that a size that counts its header stays right.
        setDataSize(record, chunkSub(chunkSub(position, record.getOffset()), headerSize));
        keep = index + 1;
    }
    while (records.size() > keep) {
        records.back()->releaseCount();
        records.pop_back();
    }
}

// --- stream operations ---

bool AChunkList::pad(FStream& stream) const {
    const int64 position = stream.tell();
    if (position < 0) return false;
    const int64 rest = position % alignment;
    return rest == 0 || chunkWriteFill(stream, 0, alignment - rest);
}

bool AChunkList::freeChunks(FStream& stream, const IChunkHeader& header) {
    const int64 streamEnd = chunkStreamEnd(stream);
    bool written = true;
    for (AChunkInfo* record : records) {
        if (!headerOf(*record).isSameId(header)) continue;
        record->setHeader(filler);
        if (!chunkSeek(stream, record->getOffset())) continue;
        int64 blank = dataSizeOf(*record);
        if (streamEnd >= 0) {
            // Freeing never grows the file, whatever size the record claims.
            const int64 room = chunkSub(streamEnd, chunkAdd(record->getOffset(), headerSize));
            blank = std::max<int64>(0, std::min(blank, room));
        }
        written = filler->writeId(stream) && filler->writeSize(stream, record->getSize()) &&
                  chunkWriteFill(stream, 0x20, blank) && written;
    }
    return written;
}

int32 AChunkList::mergeFreeChunks(FStream& stream) {
    const int64 streamEnd = chunkStreamEnd(stream);
    int32 result = 0;
    std::size_t i = 0;
    while (i + 1 < records.size()) {
        AChunkInfo& q = *records[i];
        AChunkInfo& r = *records[i + 1];
        const int64 merged = chunkAdd(r.getSize(), chunkSub(r.getOffset(), q.getOffset()));
        // A header past the end of the stream is not blanked: that would grow the file.
        const bool inside = streamEnd < 0 || chunkAdd(r.getOffset(), headerSize) <= streamEnd;
        if (!isFree(q) || !isFree(r) || !areAdjacent(q, r) || !inside ||
            !chunkSizeFits(headerOf(r), merged)) {
            ++i;
            continue;
        }
        if (!chunkSeek(stream, r.getOffset())) return -1;
        if (!chunkWriteFill(stream, 0x20, headerSize)) return -1;
        r.setSize(merged);
        r.setOffset(q.getOffset());
        records[i]->releaseCount();
        records.erase(records.begin() + static_cast<std::ptrdiff_t>(i));
        if (!chunkSeek(stream, sizeFieldPositionOf(r))) return -1;
        if (!headerOf(r).writeSize(stream, r.getSize())) return -1;
        result = 1;  // r, now at i, may merge with the next one too
    }
    return result;
}

int32 AChunkList::compactFreeSpace(FStream& stream) {
    for (std::size_t i = 0; i + 1 < records.size(); ++i) {
        AChunkInfo& r = *records[i];
        if (!isFree(r) || !areAdjacent(r, *records[i + 1])) continue;
        // The run of movable chunks behind the free one, up to the next free or fixed one.
        std::size_t j = i + 1;
        while (j < records.size() && !isFree(*records[j]) && !records[j]->isFixed()) ++j;
        if (j == i + 1) continue;
        const AChunkInfo& first = *records[i + 1];
        const AChunkInfo& last = *records[j - 1];
        const int64 moved = chunkSub(alignedEndOf(last), first.getOffset());
        const int64 streamEnd = chunkStreamEnd(stream);
        // Records that overlap, or that claim more than the stream holds, cannot move.
        if (moved <= 0) return -1;
        if (streamEnd >= 0 && moved > chunkSub(streamEnd, first.getOffset())) return -1;

        CmRef<FMemoryStream> block(new FMemoryStream);
        if (!chunkSeek(stream, first.getOffset())) return -1;
        if (!chunkCopyToBlock(stream, moved, *block)) return -1;
        if (!chunkSeek(stream, r.getOffset())) return -1;
        if (!chunkWriteBytes(stream, block->getData(), moved)) return -1;
        if (!pad(stream)) return -1;
        const int64 shift = first.getOffset() - r.getOffset();
        const int64 freeOffset = chunkAdd(r.getOffset(), moved);
        if (!chunkSeek(stream, freeOffset)) return -1;
        const IChunkHeader& rHeader = headerOf(r);
        if (!rHeader.writeId(stream) || !rHeader.writeSize(stream, r.getSize()) ||
            !chunkWriteFill(stream, 0x20, dataSizeOf(r))) {
            return -1;
        }
        for (std::size_t k = i + 1; k < j; ++k) {
            records[k]->setOffset(records[k]->getOffset() - shift);
        }
        r.setOffset(freeOffset);
        std::rotate(records.begin() + static_cast<std::ptrdiff_t>(i),
                    records.begin() + static_cast<std::ptrdiff_t>(i + 1),
                    records.begin() + static_cast<std::ptrdiff_t>(j));
        return 1;
    }
    return 0;
}

bool AChunkList::tidyFreeSpace(FStream& stream) {
    for (;;) {
        // Each merge removes a record and each move takes a free record past at least
        // one movable one, and nothing moves a free record back: this ends.
        const int32 merged = mergeFreeChunks(stream);
        if (merged < 0) return false;
        const int32 moved = compactFreeSpace(stream);
        if (moved < 0) return false;
        if (merged == 0 && moved == 0) return true;
    }
}

AChunkInfo* AChunkList::placeChunk(FStream& stream, IChunkHeader& header, const void* data,
                                   int64 size) {
    const int64 sizeValue = header.sizeIncludesHeader() ? chunkAdd(size, headerSize) : size;
    if (size < 0 || (!data && size > 0) || !chunkSizeFits(header, sizeValue)) return nullptr;

    AChunkInfo* best = nullptr;
    int64 bestSize = 0;
    for (AChunkInfo* record : records) {
        if (!isFree(*record)) continue;
        const int64 room = alignedDataSizeOf(*record);
        if (room >= size && (!best || room < bestSize)) {
            best = record;
            bestSize = room;
        }
    }

    if (best) {
        if (!chunkSeek(stream, best->getOffset())) return nullptr;
        best->setHeader(&header);
        if (!header.writeId(stream) || !header.writeSize(stream, best->getSize())) return nullptr;
        if (!chunkWriteBytes(stream, data, size) || !pad(stream)) return nullptr;
        const int64 c = stream.tell();
        const int64 left = chunkSub(alignedEndOf(*best), c);
        if (left < headerSize) {
            // Too little for a free chunk: the chunk keeps its size, ending in zero bytes.
            return chunkWriteFill(stream, 0, std::max<int64>(0, left)) ? best : nullptr;
        }
        setDataSize(*best, size);
        if (!chunkSeek(stream, sizeFieldPositionOf(*best)) ||
            !header.writeSize(stream, best->getSize())) {
            return nullptr;
        }
        CmRef<AChunkInfo> rest(new AChunkInfo(filler, c, 0));
        setDataSize(*rest, left - headerSize);
        const auto at = std::find(records.begin(), records.end(), best);
        records.insert(at + 1, rest.get());
        AChunkInfo* freeRecord = rest.detach();  // the list owns it now
        // The blanks stop at the end of the stream, whatever size the free chunk claimed.
        const int64 streamEnd = chunkStreamEnd(stream);
        int64 blank = left - headerSize;
        if (streamEnd >= 0) blank = std::max<int64>(0, std::min(blank, chunkSub(streamEnd, c + headerSize)));
        if (!chunkSeek(stream, c) || !filler->writeId(stream) ||
            !filler->writeSize(stream, freeRecord->getSize()) || !chunkWriteFill(stream, 0x20, blank)) {
            return nullptr;
        }
        return best;
    }

    AChunkInfo* record = nullptr;
    if (!records.empty() && isFree(*records.back())) {
        record = records.back();
        if (!chunkSeek(stream, record->getOffset())) return nullptr;
        record->setHeader(&header);
    } else {
        if (stream.seek(0, Krelthorn::IBStream::kSeekEnd) < 0 || !pad(stream)) return nullptr;
        const int64 position = stream.tell();
        if (position < 0) return nullptr;
        record = addChunk(header, position, 0);
    }
    setDataSize(*record, size);
    if (!header.writeId(stream) || !header.writeSize(stream, record->getSize()) ||
        !chunkWriteBytes(stream, data, size) || !pad(stream)) {
        return nullptr;
    }
    return record;
}
