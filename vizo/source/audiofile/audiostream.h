#pragma once
// The audio stream base: every source of audio in the program (files, clusters, memory,
// processing and plug-in streams, the stream player) is an AudioStream. A stream
// describes its format, tells its length in frames and opens positioned channels on
// itself (AudioAccessStream) through which frames move in the stream's own format.
// AudioFormat is the small stored record of rate, sample size and channel count.
//
// Format values as every stream and accessor passes them:
//   sample rate   float, frames per second
//   frame size    int16, bytes of one frame (all channels of one instant)
//   sample size   int16, significant bits of one sample
//   sample format int32, kSampleFormat* below
//   frame format  int32, kFrameFormat* below
//   channels      int16
//   byte order    int16, 0 little-endian (default), 1 big-endian
//   frame count   int64
//   bit rate      float, bits per second
//
// Threading: a stream's format and flags belong to the thread that owns the stream; the
// reference count may be changed from any thread. An access stream is used by one
// thread at a time.

#include <cstdint>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/ftypes.h"
#include "frame/source/base/funknown.h"
#include "frame/source/storage/fpath.h"

class AudioAccessStream;
class AudioFile;
class ASpeakerArrangement;
class FAttributes;
class FBinaryArchive;
class FFileType;

// Sample formats.
constexpr Krelthorn::int32 kSampleFormatUnsigned8 = 0;  // unsigned 8-bit, silence at 128
constexpr Krelthorn::int32 kSampleFormatInteger = 1;    // signed integer samples
constexpr Krelthorn::int32 kSampleFormatFloat = 2;      // 32-bit floating point

// Frame formats.
constexpr Krelthorn::int32 kFrameFormatInterleaved = 0;
// One block per channel, the blocks one after another, each as long as the frame count.
constexpr Krelthorn::int32 kFrameFormatBlocks = 1;
// One separate buffer per channel: the block pointer points to an array of channel
// pointers.
constexpr Krelthorn::int32 kFrameFormatChannelBuffers = 2;

// Access flags, handed to openAccess and createAccess and down to the file system.
constexpr Krelthorn::int32 kAudioAccessRead = 0x1;
constexpr Krelthorn::int32 kAudioAccessWrite = 0x2;
constexpr Krelthorn::int32 kAudioAccessShareRead = 0x4;
constexpr Krelthorn::int32 kAudioAccessShareWrite = 0x8;
constexpr Krelthorn::int32 kAudioAccessCached = 0x20;
// The program's two usual sets: reading, and reading and writing.
constexpr Krelthorn::int32 kAudioAccessForReading = 5;
constexpr Krelthorn::int32 kAudioAccessForReadWrite = 15;

// Errors of reads and writes (negative frame counts).
constexpr Krelthorn::int32 kAudioAccessFailed = static_cast<Krelthorn::int32>(0x80000000u);
constexpr Krelthorn::int32 kAudioAccessLengthMismatch = static_cast<Krelthorn::int32>(0x80000001u);

// ---- plug-in interfaces ----
// Slot order after the three operations of FUnknown and the argument types are binary
// interface with plug-in libraries: do not change them.
namespace Krelthorn {

class IAudioStreamAccessor;

// A stream's format, as components see it.
class IAudioStream : public FUnknown {
public:
    // The path's interface, borrowed (no reference added); null when the stream has none.
    virtual IHostPath* getPath() = 0;
    virtual int32 getFrameFormat() = 0;
    virtual int16 getFrameSize() = 0;
    virtual int16 getByteOrder() = 0;
    virtual int16 getChannels() = 0;
    virtual float getSampleRate() = 0;
    virtual int64 getFrameCount() = 0;
    virtual int32 getSampleFormat() = 0;
    virtual int16 getSampleSize() = 0;
    virtual float getBitRate() = 0;
    // A new accessor over the stream (read access, mode 1) with one reference for the
    // caller; null when it cannot be made. It may have no access stream (isOpen).
    virtual IAudioStreamAccessor* createAccessor() = 0;

    static constexpr TUID iid = KRELTHORN_UID(0x0F61C809, 0x8D3741B4, 0x9234D887, 0xEA6F9254);

protected:
    ~IAudioStream() = default;
};

// A positioned, converting reader and writer over one stream. Frame counts and
// positions are in the accessor's own format and rate; read and write answer the frames
// moved or a negative error (0x80000000 failed, 0x80000001 length mismatch, or the
// stream's own negative result).
class IAudioStreamAccessor : public FUnknown {
public:
    virtual bool isOpen() = 0;
    virtual void resetFormat() = 0;
    // Takes the format (not the gain) of another accessor of the program.
    virtual void copyFormat(FUnknown* accessor) = 0;
    // Takes the format of one of the program's streams; its byte order only when asked.
    virtual void setFormatFrom(FUnknown* stream, bool withByteOrder) = 0;
    virtual int64 getLength() = 0;
    virtual float getSampleRate() = 0;
    virtual bool setSampleRate(float rate) = 0;
    virtual int32 getFrameFormat() = 0;
    virtual bool setFrameFormat(int32 format) = 0;
    virtual int16 getFrameSize() = 0;
    virtual bool setFrameSize(int16 bytes) = 0;
    virtual int16 getSampleSize() = 0;
    virtual bool setSampleSize(int16 bits) = 0;
    virtual int32 getSampleFormat() = 0;
    virtual bool setSampleFormat(int32 format) = 0;
    virtual int16 getChannels() = 0;
    virtual bool setChannels(int16 count) = 0;
    virtual int16 getByteOrder() = 0;
    virtual void setByteOrder(int16 order) = 0;
    virtual float getGain() = 0;
    virtual void setGain(float gain) = 0;
    virtual int32 read(int32 frames, void* buffer) = 0;
    // The buffer is only read. Without a buffer and without `last` only an unconverted
    // length can be written.
    virtual int32 write(int32 frames, const void* buffer, bool last) = 0;
    virtual int64 setPosition(int64 frame) = 0;
    virtual int64 getPosition() = 0;
    virtual bool needsConversion() = 0;

    static constexpr TUID iid = KRELTHORN_UID(0xE6F7B52C, 0xFB6C4A56, 0x9B379DD1, 0x1ED29F41);

protected:
    ~IAudioStreamAccessor() = default;
};

}  // namespace Krelthorn
// ---- end of plug-in interfaces ----

// The abstract stream. Subclasses give the format getters and the two ways to open
// access; the base answers the defaults of a stream without data.
//
// Flags: bit 0 is the mark (for audio files it holds back header updates), bit 2 the
// read-only state (set by the file handler registry for files whose handler cannot
// write).
class AudioStream : public CmObject, public Krelthorn::IAudioStream {
    CM_DECLARE_ABSTRACT_CLASS(AudioStream, CmObject)
public:
    static constexpr std::uint32_t kMarkFlag = 0x1;
    static constexpr std::uint32_t kReadOnlyFlag = 0x4;

    AudioStream() noexcept = default;
    AudioStream(const AudioStream& other) noexcept
        : CmObject(other), Krelthorn::IAudioStream(), flags(other.flags) {}
    ~AudioStream() override = default;

    // --- CmObject / FUnknown ---
    // IAudioStream for its id; everything else as CmObject.
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    Krelthorn::uint32 addRef() override { return addRefCount(); }
    Krelthorn::uint32 release() override { return releaseCount(); }
    // Two streams are equal when both have a path and the paths are equal; compare orders
    // by the paths and answers 0 when either has none.
    bool isEqual(const CmObject* other) const override;
    std::int32_t compare(const CmObject* other) const override;
    // The base stores nothing: reading succeeds when the archive has no error.
    bool readBinary(FBinaryArchive& archive) override;
    bool writeBinary(FBinaryArchive& archive) override;
    bool storeAttributes(FAttributes& attributes) override;
    bool restoreAttributes(FAttributes& attributes) override;

    // --- the stream's own operations, in the order subclasses know them ---
    // Whether the data can be reached now (a file: present, with a readable header).
    virtual bool isAccessible() { return true; }
    // The path object (borrowed); none for the base.
    FPath* getPath() override { return nullptr; }
    virtual bool setPath(FPath* /*path*/) { return false; }
    // An access stream that writes the stream's data anew / that reads (and with the
    // write flags writes) the existing data; the caller owns it and ends it with close
    // and release. Null when the stream cannot be opened so.
    virtual AudioAccessStream* createAccess(Krelthorn::int32 accessFlags) = 0;
    virtual AudioAccessStream* openAccess(Krelthorn::int32 accessFlags) = 0;
    virtual void setMark(bool on);
    virtual bool hasMark() const { return (flags & kMarkFlag) != 0; }
    virtual bool removeFile() { return false; }
    virtual bool isReadOnly() const { return (flags & kReadOnlyFlag) != 0; }
    // Fills the arrangement of the stream's channels; the base uses the default
    // arrangement of the channel count.
    virtual bool getSpeakerArrangement(ASpeakerArrangement& arrangement);
    virtual AudioFile* asAudioFile() { return nullptr; }

    // --- Krelthorn::IAudioStream, with the defaults of a stream without data ---
    Krelthorn::int32 getFrameFormat() override { return kFrameFormatInterleaved; }
    Krelthorn::int16 getFrameSize() override { return 0; }
    Krelthorn::int16 getByteOrder() override { return 0; }
    Krelthorn::int16 getChannels() override { return 1; }
    float getSampleRate() override { return 1.0F; }
    Krelthorn::int64 getFrameCount() override { return 0; }
    Krelthorn::int32 getSampleFormat() override { return kSampleFormatInteger; }
    // Frame size / channels × 8 (integer division); 0 without a positive channel count.
    Krelthorn::int16 getSampleSize() override;
    // Sample rate × frame size × 8.
    float getBitRate() override;
    Krelthorn::IAudioStreamAccessor* createAccessor() override;

    // --- non-virtual ---
    // The file type of the path; null without a path.
    FFileType* getFileType();
    // 1 channel mono, 2 stereo, 6 the 5.1 type, 8 the 7.1 (cine) type; any other count
    // the numbered undefined channels U1..Un.
    static void makeDefaultArrangement(Krelthorn::int16 channels, ASpeakerArrangement& arrangement);

protected:
    void setReadOnly(bool on) noexcept {
        flags = on ? (flags | kReadOnlyFlag) : (flags & ~kReadOnlyFlag);
    }
    std::uint32_t getFlags() const noexcept { return flags; }

private:
    std::uint32_t flags = 0;
};

// A positioned channel on a stream through which frames move in the stream's own
// format. Counts and positions are frames; read and write answer the frames moved or a
// negative error, seek the new position or a negative error. It belongs to whoever
// opened it, who ends it with close and then release.
//
// Threading: one thread at a time.
class AudioAccessStream {
public:
    // The stream it belongs to is not referenced by the access stream.
    explicit AudioAccessStream(AudioStream* owner) noexcept : stream(owner) {}
    AudioAccessStream(const AudioAccessStream&) = delete;
    AudioAccessStream& operator=(const AudioAccessStream&) = delete;

    virtual ~AudioAccessStream() = default;
    virtual Krelthorn::int32 read(Krelthorn::int32 frames, void* buffer) = 0;
    // The buffer is only read; a null buffer is the subclass's own case.
    virtual Krelthorn::int32 write(Krelthorn::int32 frames, const void* buffer) = 0;
    virtual Krelthorn::int64 seek(Krelthorn::int64 frame) = 0;
    virtual Krelthorn::int64 tell() = 0;
    virtual bool close() { return true; }
    // Deletes the access stream.
    virtual void release() { delete this; }

    AudioStream* getStream() const noexcept { return stream; }

protected:
    AudioStream* stream;
};

// A stored format record: rate, sample size and channel count; all 0 when made by name.
// Binary form (the archive's byte order): rate float32, sample size int16, channels
// int16. Attribute form: "rate" (float), "sampleSize", "channels" (integers).
class AudioFormat : public CmObject {
    CM_DECLARE_CLASS(AudioFormat, CmObject)
public:
    AudioFormat() noexcept = default;
    AudioFormat(float rate, Krelthorn::int16 sampleSize, Krelthorn::int16 channels) noexcept
        : rate(rate), sampleSize(sampleSize), channels(channels) {}
    AudioFormat(const AudioFormat& other) noexcept = default;
    ~AudioFormat() override = default;

    // A read that fails (short, or a rate that is not a finite number) leaves the record
    // as it was.
    bool readBinary(FBinaryArchive& archive) override;
    bool writeBinary(FBinaryArchive& archive) override;
    bool storeAttributes(FAttributes& attributes) override;
    // All three values must be present and fit their types; otherwise false and
    // nothing changes.
    bool restoreAttributes(FAttributes& attributes) override;

    float rate = 0.0F;
    Krelthorn::int16 sampleSize = 0;
    Krelthorn::int16 channels = 0;
};
