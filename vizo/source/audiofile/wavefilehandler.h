#pragma once
// WaveFileHandler: the handler of RIFF Wave and broadcast-wave files. It recognises them
// by their first bytes, reads the chunks into the file's attributes, writes the header
// of a new file (the samples always start at a multiple of 4 bytes) and brings the
// header of an existing file up to date in place, without moving the sample data.
//
// WaveChunkID / AiffChunkID: a four-character chunk id as the chunk list needs it.
// CodecAttributes: the format chunk of a format tag this program cannot decode, kept on
// the file so that the same chunk can be written again.
//
// Threading: a handler has no lock; it is used by one thread at a time (whoever opens,
// records into or updates its file).

#include "frame/source/base/cmobject.h"
#include "frame/source/base/ftypes.h"
#include "vizo/source/audiofile/achunklist.h"
#include "vizo/source/audiofile/audiofilehandler.h"

class FFileType;

// A chunk id of four characters held as one 32-bit integer (the little-endian reading
// of the four bytes: "data" is 0x61746164).
class WaveChunkID : public IChunkHeader, public CmObject {
public:
    explicit WaveChunkID(Krelthorn::uint32 id = 0) noexcept : id(id) {}
    // From four characters.
    explicit WaveChunkID(const char* text) noexcept;
    Krelthorn::uint32 getId() const noexcept { return id; }

    bool isSameId(const IChunkHeader& other) const override;
    Krelthorn::uint16 getIdSize() const override { return 4; }
    bool writeId(Krelthorn::FStreamer& stream) const override;
    Krelthorn::uint16 getSizeFieldSize() const override { return 4; }
    bool writeSize(Krelthorn::FStreamer& stream, Krelthorn::int64 size) const override;
    bool sizeIncludesHeader() const override { return false; }

private:
    Krelthorn::uint32 id;
};

// The same behaviour under the name the AIFF handler uses.
class AiffChunkID : public WaveChunkID {
public:
    using WaveChunkID::WaveChunkID;
};

class CodecAttributes : public CmObject {
    CM_DECLARE_CLASS(CodecAttributes, CmObject)
public:
    CodecAttributes() noexcept = default;
    // Duplicates the extra bytes; without any the copy has extra size 0.
    CodecAttributes(const CodecAttributes& other);
    CodecAttributes& operator=(const CodecAttributes&) = delete;
    ~CodecAttributes() override;

    Krelthorn::int32 formatTag = 0;
    Krelthorn::int32 blockAlign = 1;
    Krelthorn::int32 bytesPerSecond = 0;
    Krelthorn::int32 extraSize = 0;
    // Owned, extraSize bytes, or null.
    Krelthorn::uint8* extraBytes = nullptr;

    // Replaces the extra bytes by `size` zero bytes (none for 0).
    void resizeExtra(Krelthorn::int32 size);
};

// The fields of a new Wave format chunk as a file's attributes give them; the Wave and
// Wave64 writers share them. A file with "Codec Attributes" gives its codec's fields;
// else PCM, float for 32-bit samples (the file's sample format becomes 2), and the
// extensible form for more than two channels unless `allowExtensible` is false.
class WaveFormatFields {
public:
    WaveFormatFields(AudioFile& file, Krelthorn::uint16 blockAlign, Krelthorn::uint32 bytesPerSecond,
                     bool allowExtensible);
    WaveFormatFields(const WaveFormatFields&) = delete;
    WaveFormatFields& operator=(const WaveFormatFields&) = delete;

    Krelthorn::uint16 getTag() const noexcept { return tag; }
    Krelthorn::uint32 getExtraSize() const noexcept { return extraSize; }
    // The chunk's data size, without padding.
    Krelthorn::uint32 getChunkSize() const noexcept { return tag == 1 ? 16 : 18 + extraSize; }
    // The tag through the bits field and, for any tag but PCM, the extension with its
    // size; false on a short write.
    bool write(FStream& stream) const;

private:
    Krelthorn::uint16 tag = 1;
    Krelthorn::uint16 channels = 0;
    Krelthorn::uint32 rate = 0;
    Krelthorn::uint32 bytesPerSecond = 0;
    Krelthorn::uint16 blockAlign = 0;
    Krelthorn::uint16 bits = 0;
    Krelthorn::uint32 extraSize = 0;
    const Krelthorn::uint8* extraBytes = nullptr;
    Krelthorn::uint8 extensible[22] = {};
};

// The 22 bytes of an extensible format's extension: valid bits, the channel mask of the
// file's speaker arrangement, and the PCM or float sub-format.
void makeWaveExtension(Krelthorn::uint8 (&bytes)[22], AudioFile& file, Krelthorn::int64 sampleSize);

class WaveFileHandler : public AudioFileHandler {
    CM_DECLARE_CLASS_COMMON(WaveFileHandler, AudioFileHandler)
public:
    explicit WaveFileHandler(AudioFile& file) noexcept : AudioFileHandler(file) {}
    ~WaveFileHandler() override = default;
    // A handler over the same file with the same data offset.
    CmObject* clone() const override;

    // The registry's create function.
    static AudioFileHandler* create(AudioFile& file);

    AudioAccessStream* createAccess(Krelthorn::int32 accessFlags) override;
    // Reads the chunks. False for a file that is not a readable Wave file (not RIFF/WAVE,
    // no format or data chunk, channels or block align 0, a rate outside 1 Hz..10 MHz);
    // a format tag that needs a codec answers true with the file marked restricted.
    bool parseHeader(FStream& stream) override;
    bool canWrite() override { return true; }
    bool writeNewHeader(FStream& stream) override;
    bool updateHeader(FStream& stream) override;
    void copyAttributes(KrMedia::IAttributes* source) override;
    void adjustAttributes() override;
    Krelthorn::int64 getDataOffset() override { return dataOffset; }
    void rateChanged(double oldRate, double newRate) override;

    // channels × whole bytes of "AudioSampleSize".
    Krelthorn::uint16 getBlockAlign();
    // block align × "AudioSampleRate", truncated.
    Krelthorn::uint32 getBytesPerSecond();

private:
    // One walk over the chunks; true when RIFF/WAVE, "fmt " and "data" were met and the
    // format is usable.
    bool walk(FStream& stream, bool padRule);
    void readAcid(FStream& stream, Krelthorn::uint32 size);
    void readSlices(FStream& stream, Krelthorn::uint32 size);
    // Writes the format fields of the chunk at `p` (data size `size`) from the attributes;
    // the tag and the chunk size stay.
    void rewriteFormat(FStream& stream, Krelthorn::int64 p, Krelthorn::int64 size,
                       Krelthorn::int64 fileEnd);
    // The iXML step of an update (the list describes the whole file, which ends at
    // `end`): with "ChunkIXML" the document of the first iXML chunk is brought up to date
    // and written as the file's only iXML chunk; without it every iXML chunk is freed.
    // `ixmlId` must live until the list goes. False when the new chunk could not be placed.
    bool updateIXmlChunk(FStream& stream, AChunkList& chunks, WaveChunkID& ixmlId,
                         Krelthorn::int64 end);

    Krelthorn::int64 dataOffset = 0;
    // What the last successful read found: the data chunk's size and the frames it held.
    Krelthorn::int64 readDataBytes = -1;
    Krelthorn::int64 readFrames = -1;
};

// The two types: 0 "Wave File", 1 "Broadcast Wave File"; null for any other index.
const FFileType* getWaveFileType(Krelthorn::int32 index);
// The type the first bytes show, or null.
const FFileType* probeWaveContent(const void* data, Krelthorn::int32 length);
// Whether the file's path has one of the two types.
bool isWaveFile(AudioFile* file);
// Registers the types, the content probe and the handler (flags 7). Once per program;
// later calls do nothing.
void registerWaveHandler();
