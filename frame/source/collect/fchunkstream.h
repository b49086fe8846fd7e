#pragma once
// FChunkStream: writes and reads one form of tagged chunks in the manner of RIFF over an
// FStream. The writer patches each size field when its chunk, list or the form is
// closed, so callers never compute sizes in advance.
//
// Layout; every field is a 32-bit integer in the stream's byte order, a tag being the
// integer whose bytes spell it in big-endian order (makeTag("RIFF") == 0x52494646):
//   "RIFF", form size (file size - 12), form type, then chunks.
//   chunk: identifier, data size (bytes after these eight), data.
//   list:  identifier, size (bytes after these eight, the type included), type.
// Sizes are not padded to even numbers.
//
// The reader trusts nothing in the file: a chunk or list size that is negative or runs
// past the end of the stream ends the walk (readChunkHeader answers false), so a reader
// that skips with seek(size, kSeekCur) can neither loop nor wander past the end. On a
// stream that learns its end only on reaching it (an expanding compression stream) a
// size is taken as it stands: a skip stops at the real end, where the next header read
// fails, and a reader that keeps a chunk's data must grow its block as bytes arrive
// rather than allocate the size.
//
// Only one chunk and one list start are remembered: chunks do not nest.
//
// Threading: none; the stream's thread uses it.

#include "frame/source/base/ftypes.h"

class FStream;

class FChunkStream {
public:
    // Works on the stream without owning it.
    explicit FChunkStream(FStream& stream) noexcept : stream(&stream) {}
    FChunkStream(const FChunkStream&) = delete;
    FChunkStream& operator=(const FChunkStream&) = delete;

    static constexpr Krelthorn::int32 makeTag(const char (&text)[5]) noexcept {
        return static_cast<Krelthorn::int32>(
            (static_cast<Krelthorn::uint32>(static_cast<unsigned char>(text[0])) << 24) |
            (static_cast<Krelthorn::uint32>(static_cast<unsigned char>(text[1])) << 16) |
            (static_cast<Krelthorn::uint32>(static_cast<unsigned char>(text[2])) << 8) |
            static_cast<Krelthorn::uint32>(static_cast<unsigned char>(text[3])));
    }
    static constexpr Krelthorn::int32 kRiffTag = 0x52494646;  // "RIFF"

    // Rewinds, then writes "RIFF", size (callers pass 0) and the form type; false at
    // the first failed write.
    bool beginForm(Krelthorn::int32 formType, Krelthorn::int32 size = 0);
    // Remembers the position as the chunk start, then writes identifier and size.
    bool beginChunk(Krelthorn::int32 identifier, Krelthorn::int32 size = 0);
    // Patches the open chunk's size with the bytes written since its header and returns
    // to the end. False without an open chunk, for data of more than 2^31 - 1 bytes or
    // when the write fails.
    bool endChunk();
    // Remembers the list start, then writes identifier, size and type.
    bool beginList(Krelthorn::int32 identifier, Krelthorn::int32 type, Krelthorn::int32 size = 0);
    // Patches the open list's size (the bytes after its identifier and size field) and
    // returns to the end; false as endChunk.
    bool endList();
    // Patches the form size with (current position - 12). The stream is left after the
    // size field. False before 12 bytes, past 2^31 - 1 + 12 bytes or when the write
    // fails.
    bool endForm();

    // Rewinds and reads the form header. Both outputs stay 0 unless the first tag is
    // "RIFF" and size and type were read; callers compare the type themselves.
    bool readForm(Krelthorn::int32& formType, Krelthorn::int32& size);
    // Reads identifier and size. False at the end of the data, and for a size below 0
    // or one that runs past the end of the stream.
    bool readChunkHeader(Krelthorn::int32& identifier, Krelthorn::int32& size);
    // Reads identifier, size and type; false as readChunkHeader, and for a size below
    // the 4 bytes of the type.
    bool readListHeader(Krelthorn::int32& identifier, Krelthorn::int32& type,
                        Krelthorn::int32& size);

    // The stream's seek: modes 0 from the start, 1 from the current position, 2 from
    // the end. Returns the new position.
    Krelthorn::int64 seek(Krelthorn::int64 offset, Krelthorn::int32 mode);

    FStream& getStream() const noexcept { return *stream; }

private:
    // True when `size` bytes starting at the current position lie within the stream, or
    // the stream does not know its length.
    bool fitsInStream(Krelthorn::int32 size);
    bool patchSize(Krelthorn::int64 start);

    FStream* stream;
    Krelthorn::int64 chunkStart = -1;
    Krelthorn::int64 listStart = -1;
};
