#pragma once
// The byte level of Standard MIDI Files: MidiFileReader parses the header and track
// chunks of a file and hands every event to virtual hooks, MidiFileWriter writes a file
// event by event. Neither knows the project model; the import subclasses the reader,
// the export and the media database drive the writer.
//
// Every 16-bit and 32-bit number of the file is big-endian: both switch the stream's
// byte order to most-significant-first before they touch it. Times are integer ticks.
//
// Threading: no locks. A reader or writer serves one thread at a time (the UI thread
// for import and export, or a media-database thread).

#include <cstdint>
#include <vector>

#include "frame/source/base/ftypes.h"

class FStream;

// The header chunk's content, as read or as given to the writer.
struct MidiFileHeader {
    Krelthorn::int16 format = 0;
    Krelthorn::int16 trackCount = 0;
    // 1 when the division counts frames (SMPTE time), else 0.
    Krelthorn::int16 isSmpte = 0;
    // Ticks per quarter note, or ticks per frame when isSmpte.
    Krelthorn::int16 ticks = 0;
    // The negative frame rate (-24, -25, -29, -30) when isSmpte, else 0.
    Krelthorn::int16 smpteFormat = 0;
};

// Parses a file from a stream it does not own and delivers the events to the hooks of
// a subclass. A destination is an opaque pointer the subclass makes in destinationFor
// and understands; the reader only passes it back. Data and text blocks handed to the
// hooks belong to the reader and are valid during the call only; meta data are followed
// by a zero byte that their length does not count.
//
// A track chunk is read ahead in blocks of at most its own bytes: after a chunk whose
// parse failed the stream stands somewhere in it, never past its end.
//
// Malformed input never makes the reader read outside the track chunk it parses or
// allocate more than the bytes the stream really delivered: a length that reaches past
// the chunk, a variable-length number of more than 4 bytes or a truncated event ends
// that chunk's parse; tempo, time-signature and tagged-block metas too short for their
// values are ignored.
class MidiFileReader {
public:
    // The import option "Import dropped File as single Part" in the import flags.
    static constexpr Krelthorn::uint32 kImportDroppedFileAsSinglePart = 0x8;
    static constexpr Krelthorn::uint32 kHeaderChunkId = 0x4D546864;  // "MThd"
    static constexpr Krelthorn::uint32 kTrackChunkId = 0x4D54726B;   // "MTrk"

    // Keeps the stream and its current position as the start of the file.
    explicit MidiFileReader(FStream* stream);
    MidiFileReader(const MidiFileReader&) = delete;
    MidiFileReader& operator=(const MidiFileReader&) = delete;
    virtual ~MidiFileReader();

    // Seeks to the start, reads the header chunk and fills `header`. False without a
    // stream, on a read failure or when the chunk is not "MThd".
    bool readHeader();
    // Two 32-bit numbers: the chunk id and its length.
    bool readChunkHeader(Krelthorn::uint32& id, Krelthorn::uint32& length);
    // A variable-length number of at most 4 bytes (values up to 0x0FFFFFFF) and the
    // bytes it took. False on a read failure or a fifth byte.
    bool readVarLength(Krelthorn::uint32& value, Krelthorn::int32& byteCount);
    // Parses the track chunk whose header was just read; false when it ended early or
    // was malformed (the events delivered until then stay).
    bool parseTrack(Krelthorn::int32 chunkIndex, Krelthorn::uint32 length);
    // The whole file; dropPosition -1.0 when the file was not dropped at a position.
    bool read(double dropPosition);
    // Finds the tagged data block (meta 0x7E) whose tag matches, in chunk 1 (or the
    // first track chunk of a format-0 file), delivering nothing. Reports where the
    // event begins and its size, the payload's position and length (after tag and
    // version), and the position and value of the chunk's length field, so that a
    // caller can replace the block and patch the chunk length. `version` is not used.
    bool findTaggedBlock(Krelthorn::uint32 tag, Krelthorn::uint16 version,
                         Krelthorn::int64& eventPosition, Krelthorn::int64& eventSize,
                         Krelthorn::int64& payloadPosition, Krelthorn::int64& payloadLength,
                         Krelthorn::int64& lengthFieldPosition,
                         Krelthorn::uint32& chunkLength);

    MidiFileHeader header;
    // The import's option flags; only kImportDroppedFileAsSinglePart is looked at.
    Krelthorn::uint32 importFlags = 0;

protected:
    virtual bool beginFile() { return true; }
    virtual void endFile() {}
    virtual void* destinationFor(Krelthorn::int32 key) = 0;
    virtual void setDestinationName(void* destination, const char* name) = 0;
    // endTime -1 when the chunk ended without an end-of-track event at a known time.
    virtual void endDestination(void* destination, Krelthorn::int32 endTime) = 0;
    virtual void channelEvent(void* destination, Krelthorn::int32 time, Krelthorn::uint8 status,
                              Krelthorn::uint8 data1, Krelthorn::uint8 data2) = 0;
    // The block starts with 0xF0 and ends with 0xF7, whatever the file held there.
    virtual void sysexEvent(void* destination, Krelthorn::int32 time,
                            const Krelthorn::uint8* bytes, Krelthorn::int32 count) = 0;
    // data null when length is 0.
    virtual void metaEvent(void* destination, Krelthorn::int32 time, Krelthorn::uint8 type,
                           Krelthorn::int32 length, const Krelthorn::uint8* data) = 0;
    virtual void textEvent(void* destination, Krelthorn::int32 time, Krelthorn::uint8 type,
                           Krelthorn::int32 length, const char* text) = 0;
    virtual void tempoEvent(Krelthorn::int32 time, float secondsPerQuarter) = 0;
    virtual void signatureEvent(Krelthorn::int32 time, Krelthorn::int32 numerator,
                                Krelthorn::int32 denominator) = 0;
    // False hands the marker on as an ordinary meta event.
    virtual bool markerEvent(Krelthorn::int32 time, Krelthorn::uint8 type, Krelthorn::int32 length,
                             const char* text) = 0;

    FStream* stream;
    Krelthorn::int64 startPosition = 0;
    void* mergeDestination = nullptr;
    bool mergeAll = false;
    // Set by the subclass before read: every event of a format-0 file asks for the
    // destination of its channel (meta events key 15).
    bool splitByChannel = false;

private:
    bool takeByte(Krelthorn::uint8& value, Krelthorn::int64& remaining);
    bool takeVarLength(Krelthorn::uint32& value, Krelthorn::int64& remaining);
    // Reads count bytes into the event buffer at offset, growing it only as far as the
    // bytes really arrive, and puts a zero byte after them.
    bool takeBlock(Krelthorn::int64 offset, Krelthorn::int64 count, Krelthorn::int64& remaining);
    bool skipBytes(Krelthorn::int64 count);
    bool scanForTag(Krelthorn::uint32 tag, Krelthorn::uint32 length, Krelthorn::int64& eventPosition,
                    Krelthorn::int64& eventSize, Krelthorn::int64& payloadPosition,
                    Krelthorn::int64& payloadLength);

    // One buffer for the data of every event, reused.
    std::vector<Krelthorn::uint8> eventData;
    // The track chunk being parsed is read ahead in blocks, never past its end; the
    // tagged-block scan reads unbuffered as it reports stream positions.
    std::vector<Krelthorn::uint8> chunkBuffer;
    Krelthorn::int64 bufferPosition = 0;
    Krelthorn::int64 bufferEnd = 0;
    bool readAhead = false;
};

// Writes a file into a stream it does not own. Calling order: writeHeader, then for
// each track beginTrack, events in non-decreasing time, endTrack; last finish. Every
// timed write outside the window [windowStart, windowEnd], or earlier than the last
// written event, succeeds and writes nothing. Data bytes of channel events are written
// as their low 7 bits, so no value of the model can pose as a status byte.
class MidiFileWriter {
public:
    explicit MidiFileWriter(FStream* stream);
    MidiFileWriter(const MidiFileWriter&) = delete;
    MidiFileWriter& operator=(const MidiFileWriter&) = delete;
    virtual ~MidiFileWriter();

    // Writes the header chunk once (later calls do nothing and succeed); the track
    // count written is patched by finish.
    bool writeHeader(const MidiFileHeader& fileHeader);
    // Seeks to the header's track count, writes the number of chunks really finished
    // and leaves the stream there.
    bool finish();
    // Opens a track chunk; a name (also an empty one) becomes meta 0x03 at delta 0.
    bool beginTrack(const char* name);
    // Writes the end-of-track event and patches the chunk length.
    bool endTrack();
    // Status 0x80-0xEF only (nothing is written for any other).
    bool writeChannelEvent(Krelthorn::int32 time, Krelthorn::uint8 status, Krelthorn::uint8 data1,
                           Krelthorn::uint8 data2);
    // Delta, 0xF0 and the body length; the caller writes the body with writeBytes when
    // the window takes the time.
    bool writeSysexHeader(Krelthorn::int32 time, Krelthorn::int32 bodyLength);
    bool writeBytes(const void* data, Krelthorn::int32 length);
    bool writeTempo(Krelthorn::int32 time, float microsecondsPerQuarter);
    // The denominator is written as its power of two (rounded down); it must be >= 1.
    bool writeSignature(Krelthorn::int32 time, Krelthorn::int32 numerator,
                        Krelthorn::int32 denominator);
    // With data: `length` bytes of it. Without: the first `length` (at most 4) 7-bit
    // groups of value, least significant first.
    bool writeMetaEvent(Krelthorn::uint8 type, Krelthorn::int32 time, const void* data,
                        Krelthorn::int32 length, Krelthorn::int32 value);
    // At the current position, outside the window and running status: 00 FF 7E, the
    // length + 6, the tag (32 bits), the version (16 bits), the data. writtenSize is
    // the bytes written, 0 on any failure.
    bool writeTaggedBlock(Krelthorn::uint32 tag, Krelthorn::uint16 version, const void* data,
                          Krelthorn::int32 length, Krelthorn::int64& writtenSize);

    // trackCount is -1 until the header is written, then counts finished chunks.
    MidiFileHeader header;
    FStream* stream;
    // -1 when no chunk is open.
    Krelthorn::int64 trackDataStart = -1;
    Krelthorn::int32 lastTime = -1;
    Krelthorn::int32 windowStart = 0;
    Krelthorn::int32 windowEnd = 2147483647;
    // 0: none.
    Krelthorn::uint8 runningStatus = 0;
    Krelthorn::int64 fileStart = 0;

private:
    bool writeVarLength(Krelthorn::uint32 value);
    bool writeByte(Krelthorn::uint8 value);
    bool writeMetaDelta(Krelthorn::uint8 type, Krelthorn::uint32 delta, const void* data,
                        Krelthorn::int32 length);
    // 0: refused (no open chunk); 1: outside the window or out of order, nothing to
    // write; 2: write with this delta.
    int windowTest(Krelthorn::int32 time, Krelthorn::uint32& delta);
};
