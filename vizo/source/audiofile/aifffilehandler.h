#pragma once
// AIFFFileHandler: the handler of Audio Interchange files, plain (form "AIFF") and the
// compressed variant (form "AIFC") as far as this program plays it: uncompressed
// big-endian samples, little-endian samples ("sowt") and 32-bit floats ("fl32"). It
// reads the header chunks into the file's attributes (format, loops from the marker and
// instrument chunks, broadcast-wave data and REX slices from application chunks, iXML),
// writes the header of a new file so that the samples start at a multiple of 4 bytes,
// and brings the header of an existing file up to date in place, without moving the
// sample data. All numbers in the header are big-endian.
//
// Files with REX slices in an application chunk can be previewed through a
// REX2Previewer, made on first need and shared by clones of the handler.
//
// Threading: a handler has no lock; it is used by one thread at a time (whoever opens,
// records into or updates its file).

#include "frame/source/base/cmobject.h"
#include "frame/source/base/ftypes.h"
#include "vizo/source/audiofile/audiofilehandler.h"

class FFileType;
class REX2Previewer;

class AIFFFileHandler : public AudioFileHandler {
    CM_DECLARE_CLASS_COMMON(AIFFFileHandler, AudioFileHandler)
public:
    // Rates outside this range are refused when read: they are no audio this program
    // can play, and NaN or 0 would reach divisions.
    static constexpr double kMinSampleRate = 1.0;
    static constexpr double kMaxSampleRate = 10000000.0;

    explicit AIFFFileHandler(AudioFile& file) noexcept : AudioFileHandler(file) {}
    // Releases the REX reader.
    ~AIFFFileHandler() override;
    // A handler over the same file with the same data offset, sharing the REX reader.
    CmObject* clone() const override;

    // The registry's create function.
    static AudioFileHandler* create(AudioFile& file);

    // Big-endian samples; an unset or unsigned sample format becomes float for 32-bit
    // samples, else signed integer. Then the base creates the file and its header.
    AudioAccessStream* createAccess(Krelthorn::int32 accessFlags) override;
    // False for a file this handler cannot read: no FORM "AIFF"/"AIFC", no COMM or SSND
    // chunk, an unknown compression, no channels, a sample size outside 1..32 bits, a
    // rate outside kMinSampleRate..kMaxSampleRate, or sample data that would start
    // beyond the end of the stream.
    bool parseHeader(FStream& stream) override;
    bool canWrite() override { return true; }
    // Writes the header of a new file into a stream at 0; always true.
    bool writeNewHeader(FStream& stream) override;
    // Rewrites sizes, format, loops, broadcast-wave data and the iXML chunk in place.
    // False when a format attribute is missing, the walk stops before the end of the
    // stream, a size does not fit its field or the iXML chunk cannot be placed (also
    // when an odd chunk of the file lacks its pad byte: chunks are then not moved).
    bool updateHeader(FStream& stream) override;
    // The base copy, then the loop and tempo keys ("MusicalSignature", "MusicalBeats",
    // "MusicalTempo", "MusicalRootKey", "TempoSync", "AudioHitpointList").
    void copyAttributes(KrMedia::IAttributes* source) override;
    // Makes the REX reader when "ChunkREX" is set; whether it can preview.
    bool hasRexData() override;
    bool startRexPreview() override;
    bool stopRexPreview() override;
    bool renderRexPreview(Krelthorn::int32 frames, float** buffers) override;
    Krelthorn::int64 getRexPreviewLength() override;
    Krelthorn::int64 getDataOffset() override { return static_cast<Krelthorn::int64>(dataOffset); }
    // Scales start and length of every REX slice by new / old rate.
    void rateChanged(double oldRate, double newRate) override;

    // The 10-byte extended-precision number of a COMM chunk. Writing: 0 gives ten zero
    // bytes, infinity and NaN the exponent 0x7FFF with a zero mantissa. Reading: an
    // exponent of 0x7FFF gives infinity.
    static void encodeExtended(double value, Krelthorn::uint8 (&bytes)[10]) noexcept;
    static double decodeExtended(const Krelthorn::uint8 (&bytes)[10]) noexcept;

    // The REX reader, when one was made (borrowed).
    REX2Previewer* getRexReader() const noexcept { return rexReader; }

private:
    // One COMM chunk of `size` data bytes at the stream's position; false when the file
    // cannot be read. `frames` is the chunk's frame count.
    bool readCommon(FStream& stream, Krelthorn::int64 size, bool isCompressed, bool floatApp,
                    Krelthorn::uint32& frames);
    // The REX application chunk of `size` data bytes (signature included), read from
    // behind its signature.
    void readRexChunk(FStream& stream, Krelthorn::int64 size);
    // Rewrites the COMM chunk whose data (`size` bytes) starts at `at`.
    void rewriteCommon(FStream& stream, Krelthorn::int64 at, Krelthorn::int64 size,
                       bool isCompressed);
    // Writes the REX chunk of the slice list (its data size is 1020 + 12 × count).
    void writeRexChunk(FStream& stream, Krelthorn::int32 count);

    REX2Previewer* rexReader = nullptr;  // one reference, or none
    Krelthorn::uint64 dataOffset = 0;
};

// The three types: 0 "AIFF File", 1 "AIFC File", 2 "REX File"; null for any other index.
const FFileType* getAiffFileType(Krelthorn::int32 index);
// The content recognisers: more than 11 bytes, "FORM" at 0 and "AIFF" (or "AIFC") at 8.
const FFileType* probeAiffContent(const void* data, Krelthorn::int32 length);
const FFileType* probeAifcContent(const void* data, Krelthorn::int32 length);
// Translates the descriptions, registers the two recognisers, the three types and the
// handler for each type (flags 7, 15 and 2). Once per program; later calls do nothing.
void registerAiffHandler();
