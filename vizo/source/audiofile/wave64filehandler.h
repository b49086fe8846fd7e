#pragma once
// Wave64FileHandler: the handler of Wave64 files, the Wave format with 16-byte chunk ids
// and 64-bit chunk sizes (so sample data may pass 4 GiB). Every chunk starts at a
// multiple of 8 bytes and its size counts its 24 header bytes. It shares the format
// chunk rules and CodecAttributes with the Wave handler and keeps the file's loop ranges
// in a marker chunk. It reads the chunks into the file's attributes, writes the header of
// a new file and brings the header of an existing file up to date in place, without
// moving the sample data.
//
// AUID: a Wave64 chunk id (16 bytes, kept in file order) as the chunk list needs it.
//
// Threading: a handler has no lock; it is used by one thread at a time (whoever opens,
// records into or updates its file).

#include "frame/source/base/cmobject.h"
#include "frame/source/base/ftypes.h"
#include "frame/source/base/fuid.h"
#include "vizo/source/audiofile/achunklist.h"
#include "vizo/source/audiofile/audiofilehandler.h"

class FFileType;

class AUID : public Krelthorn::FUID, public IChunkHeader, public CmObject {
public:
    // All zero: no id.
    AUID() noexcept = default;
    // The 16 bytes as they stand in the file.
    explicit AUID(const Krelthorn::uint8 (&bytes)[16]) noexcept;
    AUID(const AUID& other) noexcept : Krelthorn::FUID(other), IChunkHeader(), CmObject(other) {}
    AUID& operator=(const AUID&) = delete;
    ~AUID() override = default;

    // Reads an id in GUID layout (a 32-bit field, two 16-bit fields, 8 bytes) in the
    // stream's byte order. False when a read fell short; the id is then unchanged.
    bool readGuid(Krelthorn::FStreamer& stream);
    // Byte i of the id as stored in the file.
    Krelthorn::uint8 byteAt(Krelthorn::int32 index) const noexcept;

    bool isSameId(const IChunkHeader& other) const override;
    Krelthorn::uint16 getIdSize() const override { return 16; }
    bool writeId(Krelthorn::FStreamer& stream) const override;
    Krelthorn::uint16 getSizeFieldSize() const override { return 8; }
    bool writeSize(Krelthorn::FStreamer& stream, Krelthorn::int64 size) const override;
    bool sizeIncludesHeader() const override { return true; }
};

class Wave64FileHandler : public AudioFileHandler {
    CM_DECLARE_CLASS_COMMON(Wave64FileHandler, AudioFileHandler)
public:
    // Sets the file's loop limit to 1.
    explicit Wave64FileHandler(AudioFile& file) noexcept;
    ~Wave64FileHandler() override = default;
    // A handler over the same file with the same data offset; the loop limit stays.
    CmObject* clone() const override;

    // The registry's create function.
    static AudioFileHandler* create(AudioFile& file);

    // Drops "ChunkBroadast" unless the file's type is the broadcast-wave one.
    AudioAccessStream* createAccess(Krelthorn::int32 accessFlags) override;
    // Reads the chunks. False for a file that is not a readable Wave64 file (riff form
    // not wave; no fmt or data chunk; no channels; a block align below the channel
    // count; samples of 0 or more than 32 bits; a rate outside 1 Hz..10 MHz; a format
    // tag that needs a codec, which is then kept as "Codec Attributes" and the file
    // marked restricted).
    bool parseHeader(FStream& stream) override;
    bool canWrite() override { return true; }
    bool writeNewHeader(FStream& stream) override;
    bool updateHeader(FStream& stream) override;
    void copyAttributes(KrMedia::IAttributes* source) override;
    void adjustAttributes() override;
    Krelthorn::int64 getDataOffset() override { return dataOffset; }

    // channels × whole bytes of "AudioSampleSize".
    Krelthorn::uint16 getBlockAlign();
    // block align × "AudioSampleRate", truncated.
    Krelthorn::uint32 getBytesPerSecond();

private:
    // Reads the fmt chunk whose data (`size` bytes) start at the stream's position.
    // False when the format cannot be read here.
    bool readFormat(FStream& stream, Krelthorn::int64 size, Krelthorn::uint16& blockAlign);
    // Reads the loops of the marker chunk whose data (`size` bytes) start at the
    // stream's position.
    void readMarkers(FStream& stream, Krelthorn::int64 size);
    // Writes the loop entries of a marker chunk with room for `capacity` entries at the
    // stream's position.
    bool writeMarkers(FStream& stream, Krelthorn::int64 capacity);
    // Writes the format fields of the fmt chunk at `p` (data size `size`) from the
    // attributes; the tag and the chunk size stay.
    void rewriteFormat(FStream& stream, Krelthorn::int64 p, Krelthorn::int64 size,
                       Krelthorn::int64 fileEnd);

    Krelthorn::int64 dataOffset = 0;
    // The data chunk's byte count and the frames taken from it by the last read (-1:
    // none), so that an update leaves a chunk nobody changed as it is.
    Krelthorn::int64 readDataBytes = -1;
    Krelthorn::int64 readFrames = -1;
};

// The "Wave 64 File" type (type ".W64", extension "w64").
const FFileType& getWave64FileType();
// The Wave64 type when the first bytes show one, else null.
const FFileType* probeWave64Content(const void* data, Krelthorn::int32 length);
// Registers the content probe, the type and the handler (flags 6). Once per program;
// later calls do nothing.
void registerWave64Handler();
