#pragma once
// The audio-file faces that components outside the audio file modules use: a component
// made by class id through the host class list gets a Krelthorn::IAudioFile
// (FAudioFileImp) to name, format, create, read, write and convert one audio file, and
// reads and writes frames through a Krelthorn::IAudioAccessor (FAudioAccImp).
//
// Results are COM style: kResultOk (0) for success, kResultFalse (1) for a plain
// failure, kNoInterface, kInvalidArgument (0x80070057) and kUnexpected
// (0x8000FFFF) for a call that needs a stream the object does not have.
//
// Both objects keep their own reference count (starting at 1 for the creator, freed by
// the last release) and count in the foundation's live-object counter.
//
// Threading: the reference count may be changed from any thread. Everything else is
// used by one thread at a time (a component's worker or the UI thread), never the
// audio thread: the operations open files and allocate.

#include <atomic>
#include <cstdint>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/ftypes.h"
#include "frame/source/base/funknown.h"
#include "vizo/source/audiofile/audioaccessor.h"

class AudioAccessStream;
class AudioFile;
class AudioStream;
class FPath;

// ---- plug-in interfaces ----
// Slot order after the three operations of FUnknown, the argument types and the record
// layout are binary interface with plug-in libraries: do not change them.
namespace Krelthorn {

class IHostPath;

// The format both interfaces exchange.
struct AudioFileFormat {
    double sampleRate;
    int32 channels;
    int32 frameSize;   // bytes of one frame, all channels
    int32 sampleSize;  // significant bits of one sample
};

// Moves frames of one open file. Counts and positions are frames of the accessor's own
// format.
class IAudioAccessor : public FUnknown {
public:
    // The accessor's rate, channels, frame size and sample size.
    virtual tresult getFormat(AudioFileFormat* format) = 0;
    // A rate above 0 and channels above 0 are taken; the bit count is the sample size,
    // or frame size × 8 when the sample size is not positive; nothing is done with it
    // when both sizes are 0 or less. 32 bits give float samples, more than 8 integer
    // ones, 8 and below unsigned bytes.
    virtual tresult setFormat(const AudioFileFormat* format) = 0;
    // Up to `frames` frames into `buffer`; the accessor's answer in *framesRead (when
    // given). kResultOk when it is positive, else kResultFalse.
    virtual tresult read(int32 frames, void* buffer, int32* framesRead) = 0;
    // `frames` frames from `buffer` (only read); the accessor's answer in *framesWritten
    // (when given). kResultOk when all were written, else kResultFalse.
    virtual tresult write(int32 frames, const void* buffer, int32* framesWritten) = 0;
    // Moves to `frame`; the new position in *position (when given). kResultOk when it
    // is the frame asked for, else kResultFalse.
    virtual tresult seek(int64 frame, int64* position) = 0;
    virtual tresult tell(int64* position) = 0;

    static constexpr TUID iid = KRELTHORN_UID(0x780F31DC, 0xA32E41D5, 0xB09F8818, 0xDD64943D);

protected:
    ~IAudioAccessor() = default;
};

// One audio file (or another audio stream) as a component sees it. Operations that
// need a file make a new one without path when none is wrapped.
class IAudioFile : public FUnknown {
public:
    // One of the program's audio streams replaces the wrapped one; kResultFalse for any
    // other object.
    virtual tresult setStream(FUnknown* stream) = 0;
    // The audio of one of the program's audio clips replaces the wrapped stream (a clip
    // without audio leaves none); kResultFalse for any other object.
    virtual tresult setClip(FUnknown* clip) = 0;
    // A new audio clip over the wrapped file (its Krelthorn::IAudioClip face, one
    // reference for the caller); *clip is null and kResultFalse without an audio file.
    virtual tresult createClip(FUnknown** clip) = 0;
    // With a path object (one of the program's paths, else kInvalidArgument) the file
    // takes that path; without, the file's own path is worked on. A kind of 0 or more
    // names a nameless path "Audio" and gives it a file type: 0 Wave, 1 AIFF, others
    // kResultFalse; the extension then follows the type.
    virtual tresult setPath(FUnknown* path, int32 kind) = 0;
    // Either pointer may be null. *path: the stream's path with a reference
    // (kResultFalse when it has none). *kind: 0 Wave, 1 AIFF, -1 another or no format,
    // 0 for a stream that is not a file. kUnexpected without a stream.
    virtual tresult getPath(IHostPath** path, int32* kind) = 0;
    virtual tresult getFormat(AudioFileFormat* format) = 0;
    // As IAudioAccessor::setFormat, on the file; kResultFalse when the wrapped stream is
    // not a file.
    virtual tresult setFormat(const AudioFileFormat* format) = 0;
    virtual tresult getFrameCount(int64* count) = 0;
    virtual tresult setFrameCount(int64 count) = 0;
    // *littleEndian is 1 unless the file is big-endian. kResultFalse for a stream that
    // is not a file.
    virtual tresult isLittleEndian(int32* littleEndian) = 0;
    // An accessor writing the file anew (one reference for the caller).
    virtual tresult createWriter(IAudioAccessor** accessor) = 0;
    // An accessor on the existing data, reading, and writing when `write` is not 0.
    virtual tresult createAccessor(int32 write, IAudioAccessor** accessor) = 0;
    // Writes a copy of the stream in the record's rate, channels and sample size (integer
    // samples) to a new file at `target` (one of the program's paths, else
    // kInvalidArgument). The path's extension follows its file type and its name is
    // made unique first, so the caller's path object names the new file afterwards.
    // kResultFalse, and no new file, on any failure.
    virtual tresult convertTo(FUnknown* target, const AudioFileFormat* format) = 0;

    static constexpr TUID iid = KRELTHORN_UID(0x451DB85B, 0xCED64E8B, 0x82321C04, 0x6F87FDD6);

protected:
    ~IAudioFile() = default;
};

}  // namespace Krelthorn
// ---- end of plug-in interfaces ----

// Krelthorn::IAudioAccessor over an AudioAccessor that the object owns; the accessor
// closes its access stream when the object goes.
class FAudioAccImp final : public Krelthorn::IAudioAccessor {
public:
    // An accessor over a stream (opens its own access; see AudioAccessor).
    FAudioAccImp(AudioStream* source, Krelthorn::int32 accessFlags, std::uint8_t mode);
    // An accessor over an access stream the caller opened.
    FAudioAccImp(AudioAccessStream* access, std::uint8_t mode, bool closeOnRelease);
    FAudioAccImp(const FAudioAccImp&) = delete;
    FAudioAccImp& operator=(const FAudioAccImp&) = delete;

    // --- Krelthorn::FUnknown ---
    // FUnknown's and IAudioAccessor's ids answer the object with a reference; others
    // kNoInterface.
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) noexcept override;
    Krelthorn::uint32 addRef() noexcept override;
    // At 0 the accessor is destroyed and the object freed.
    Krelthorn::uint32 release() noexcept override;

    // --- Krelthorn::IAudioAccessor ---
    Krelthorn::tresult getFormat(Krelthorn::AudioFileFormat* format) noexcept override;
    Krelthorn::tresult setFormat(const Krelthorn::AudioFileFormat* format) noexcept override;
    // A null buffer for a positive count is refused (kInvalidArgument).
    Krelthorn::tresult read(Krelthorn::int32 frames, void* buffer,
                            Krelthorn::int32* framesRead) noexcept override;
    Krelthorn::tresult write(Krelthorn::int32 frames, const void* buffer,
                             Krelthorn::int32* framesWritten) noexcept override;
    Krelthorn::tresult seek(Krelthorn::int64 frame, Krelthorn::int64* position) noexcept override;
    Krelthorn::tresult tell(Krelthorn::int64* position) noexcept override;

    AudioAccessor& getAccessor() noexcept { return accessor; }
    bool isOpen() noexcept { return accessor.isOpen(); }

private:
    ~FAudioAccImp();

    std::atomic<Krelthorn::uint32> refCount{1};
    AudioAccessor accessor;
};

// Krelthorn::IAudioFile over one AudioStream, usually an AudioFile; holds one reference
// to it while it is wrapped.
class FAudioFileImp final : public Krelthorn::IAudioFile {
public:
    // Asks for the free bytes at a path's place; false when that cannot be found out.
    using FreeSpaceQuery = bool (*)(FPath* path, Krelthorn::uint64& available);

    // The free space at the path's volume, through the program's native file system.
    static bool fileSystemFreeSpace(FPath* path, Krelthorn::uint64& available);
    // The create function registered under Krelthorn::IAudioFile::iid: no stream.
    static Krelthorn::FUnknown* createInstance();

    // No stream, or the given one with a reference of the object's own.
    explicit FAudioFileImp(AudioStream* stream = nullptr);
    FAudioFileImp(const FAudioFileImp&) = delete;
    FAudioFileImp& operator=(const FAudioFileImp&) = delete;

    // --- Krelthorn::FUnknown ---
    // FUnknown's and IAudioFile's ids answer the object with a reference; any other id
    // goes to the wrapped stream (kNoInterface without one).
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) noexcept override;
    Krelthorn::uint32 addRef() noexcept override;
    // At 0 the stream is released and the object freed.
    Krelthorn::uint32 release() noexcept override;

    // --- Krelthorn::IAudioFile ---
    Krelthorn::tresult setStream(Krelthorn::FUnknown* stream) noexcept override;
    Krelthorn::tresult setClip(Krelthorn::FUnknown* clip) noexcept override;
    Krelthorn::tresult createClip(Krelthorn::FUnknown** clip) noexcept override;
    // Without a path object and without a path of the file's own, a kind of 0 or more
    // has nothing to name: kResultFalse.
    Krelthorn::tresult setPath(Krelthorn::FUnknown* path, Krelthorn::int32 kind) noexcept override;
    Krelthorn::tresult getPath(Krelthorn::IHostPath** path,
                               Krelthorn::int32* kind) noexcept override;
    Krelthorn::tresult getFormat(Krelthorn::AudioFileFormat* format) noexcept override;
    // Channels or a bit count that do not fit 16 bits are refused (kInvalidArgument,
    // nothing changed).
    Krelthorn::tresult setFormat(const Krelthorn::AudioFileFormat* format) noexcept override;
    Krelthorn::tresult getFrameCount(Krelthorn::int64* count) noexcept override;
    Krelthorn::tresult setFrameCount(Krelthorn::int64 count) noexcept override;
    Krelthorn::tresult isLittleEndian(Krelthorn::int32* littleEndian) noexcept override;
    Krelthorn::tresult createWriter(Krelthorn::IAudioAccessor** accessor) noexcept override;
    Krelthorn::tresult createAccessor(Krelthorn::int32 write,
                                      Krelthorn::IAudioAccessor** accessor) noexcept override;
    // Refuses, creating nothing: a stream of negative length, too little free space
    // (frames × sample size / 8 + 1 MiB bytes), a record whose rate, channels or sample
    // size is not usable, and a target whose name cannot be made unique (the file there
    // would be overwritten). A copy that fails once the target exists deletes it.
    Krelthorn::tresult convertTo(Krelthorn::FUnknown* target,
                                 const Krelthorn::AudioFileFormat* format) noexcept override;

    // --- non-virtual ---
    // The wrapped stream, borrowed; null when none.
    AudioStream* getStream() const noexcept { return stream.get(); }
    // Null restores the file system's query.
    void setFreeSpaceQuery(FreeSpaceQuery query) noexcept {
        freeSpace = query ? query : &FAudioFileImp::fileSystemFreeSpace;
    }

private:
    ~FAudioFileImp();

    // The wrapped stream, after making a new audio file without path when there is none.
    // Null only when memory ran out.
    AudioStream* ensureStream();
    // The wrapped stream as an audio file, after ensureStream; null when it is not one.
    AudioFile* ensureFile();
    void replaceStream(AudioStream* newStream) noexcept;
    Krelthorn::tresult runConversion(FPath& target, const Krelthorn::AudioFileFormat& format);
    // Wraps an accessor over an opened access stream or a stream in a new FAudioAccImp
    // and hands it out when it is open.
    static Krelthorn::tresult handOut(FAudioAccImp* made, Krelthorn::IAudioAccessor** accessor);

    std::atomic<Krelthorn::uint32> refCount{1};
    CmRef<AudioStream> stream;
    FreeSpaceQuery freeSpace = &FAudioFileImp::fileSystemFreeSpace;
};
