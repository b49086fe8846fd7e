#pragma once
// AudioFile: one audio file on disk as the rest of the program sees it. It is an
// AudioStream whose format comes from the file's header, a medium of the media database
// (KrMedia::IMedium) with an attribute set, and the object through which other modules
// create and read files (Krelthorn::IAudioFileCreator, Krelthorn::IAudioFileReader).
//
// It knows no file format itself: it finds a handler for its path in the handler
// registry and lets the handler read and write headers and open access streams. Format
// and metadata live in the attribute set under the audio attribute keys. The file flags
// remember whether the header was read, whether the attributes changed since it was
// written, whether reading failed, and whether the file is a temporary one to delete.
//
// Threading: no lock of its own. Setters, persistence and the handler search are used
// by one thread at a time; the engine's threads read the file only through access
// streams they opened (and the block cache, which locks on its own). The reference
// count may be changed from any thread.

#include <cstdint>
#include <vector>

#include "frame/source/base/ftypes.h"
#include "frame/source/base/funknown.h"
#include "frame/source/storage/ffiletype.h"
#include "vizo/source/audiofile/audiostream.h"
#include "vizo/source/media/attributes/iattributes.h"
#include "vizo/source/media/attributes/pattributes.h"

class AudioFileHandler;
class FAttributes;
class FBinaryArchive;
class FPath;

// ---- plug-in interfaces ----
// Slot order after the three operations of FUnknown and the argument types are binary
// interface with plug-in libraries: do not change them.
namespace KrMedia {

// A medium of the media database. (Declared here until the media database module, which
// owns it, is built.)
class IMedium : public Krelthorn::FUnknown {
public:
    // The medium's attribute set, borrowed (no reference added).
    virtual IAttributes* getAttributes() = 0;
    // Writes the metadata into the file; true on success.
    virtual bool saveMetadata() = 0;
    // Switches an optional chunk ("BWF", "IXML") on or off; false for another name.
    virtual bool enableChunk(const char* name, bool on) = 0;
    // Whether the file kind can take its metadata.
    virtual bool isWritable() = 0;

    static constexpr Krelthorn::TUID iid =
        KRELTHORN_UID(0xCC9DC0A0, 0x651F4F19, 0x85D25EFB, 0xB0C8D697);

protected:
    ~IMedium() = default;
};

}  // namespace KrMedia

namespace Krelthorn {

// Makes a new audio file: a component sets path and format, then writes through the
// accessor of createWriter. Also the class id of the creating AudioFile.
class IAudioFileCreator : public FUnknown {
public:
    // Number of file types the program can handle (handler registrations).
    virtual int32 countFileTypes() = 0;
    // The registration's file type; false for an index out of range.
    virtual bool getFileType(int32 index, FileTypeRecord& type) = 0;
    // The path object must be one of the program's paths (FPath); else false.
    virtual bool setPath(FUnknown* path) = 0;
    virtual void setSampleFormat(int32 code) = 0;
    virtual void setSampleSize(int16 bits) = 0;
    virtual void setChannels(int16 count) = 0;
    virtual void setSampleRate(float rate) = 0;
    // A new accessor writing the file (one reference for the caller); null when the
    // file cannot be created.
    virtual IAudioStreamAccessor* createWriter() = 0;

    static constexpr TUID iid = KRELTHORN_UID(0x9C5B5C6B, 0x25F443A1, 0x99264D5E, 0x6D5C6C6D);

protected:
    ~IAudioFileCreator() = default;
};

// Reads an existing audio file: a component sets the path, asks the status, then reads
// through IAudioStream. Also the class id of the reading AudioFile.
class IAudioFileReader : public FUnknown {
public:
    virtual bool setPath(FUnknown* path) = 0;
    // 0 ready, 1 no handler for the path, 2 header not readable, 4 opening or reading
    // failed, 8 the file cannot seek.
    virtual int32 getStatus() = 0;

    static constexpr TUID iid = KRELTHORN_UID(0x39B4A357, 0xF29F4879, 0xABF19DA6, 0xE64C9BC2);

protected:
    ~IAudioFileReader() = default;
};

}  // namespace Krelthorn
// ---- end of plug-in interfaces ----

class AudioFile : public AudioStream,
                  public KrMedia::IMedium,
                  public Krelthorn::IAudioFileCreator,
                  public Krelthorn::IAudioFileReader {
    CM_DECLARE_CLASS(AudioFile, AudioStream)
public:
    // File flags.
    static constexpr std::uint16_t kHeaderLoaded = 0x1;   // format known (read, or being given)
    static constexpr std::uint16_t kModified = 0x2;       // attributes changed since written
    static constexpr std::uint16_t kFailed = 0x4;         // opening or reading failed
    static constexpr std::uint16_t kTemporary = 0x8;      // delete the file at the end
    static constexpr std::uint16_t kUnreadable = 0x10;    // opened, but the header did not parse
    static constexpr std::uint16_t kLoading = 0x20;       // header being read: no kModified
    static constexpr std::uint16_t kMirroredLoop = 0x40;  // the format keeps loop 0 twice
    static constexpr std::uint16_t kRestricted = 0x80;    // the audio needs a codec
    static constexpr std::uint16_t kStored = 0x200;       // written to or read from a document

    // The status answers of getStatus.
    static constexpr Krelthorn::int32 kStatusOk = 0;
    static constexpr Krelthorn::int32 kStatusNoHandler = 1;
    static constexpr Krelthorn::int32 kStatusUnreadable = 2;
    static constexpr Krelthorn::int32 kStatusFailed = 4;
    static constexpr Krelthorn::int32 kStatusCannotSeek = 8;

    // Keeps a reference to the path (may be null), resets the attributes, finds a
    // handler for the path; `isNew` marks the header loaded (the creator gives the
    // format, nothing is read).
    explicit AudioFile(FPath* path = nullptr, bool isNew = false);
    // Flags, attributes with their entry flags, loop limit and loops; the path is a copy
    // of the other's; a handler is found anew (handlers are never shared). A temporary
    // file stays the original's to delete: the copy does not take kTemporary.
    AudioFile(const AudioFile& other);
    AudioFile& operator=(const AudioFile&) = delete;
    // Deletes the handler; a temporary file neither stored nor failed is deleted from
    // disk; the file's block set leaves the cache.
    ~AudioFile() override;

    // --- CmObject / FUnknown (all faces) ---
    // IAudioStream, IMedium, IAudioFileCreator and IAudioFileReader, then CmObject's.
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    Krelthorn::uint32 addRef() override { return addRefCount(); }
    Krelthorn::uint32 release() override { return releaseCount(); }
    bool storeAttributes(FAttributes& attributes) override;
    bool restoreAttributes(FAttributes& attributes) override;
    bool writeBinary(FBinaryArchive& archive) override;
    bool readBinary(FBinaryArchive& archive) override;

    // --- AudioStream ---
    // Needs a handler and a loaded header, and sane frame and sample sizes.
    bool isAccessible() override;
    FPath* getPath() override { return path; }
    // The same object: true at once. Otherwise keeps the new path, sets "FilePath",
    // finds a handler and forgets the header state. True.
    bool setPath(FPath* newPath) override;
    AudioAccessStream* createAccess(Krelthorn::int32 accessFlags) override;
    AudioAccessStream* openAccess(Krelthorn::int32 accessFlags) override;
    // Deletes the file from disk; true when it is gone (deleted now or absent).
    bool removeFile() override;
    // From "AudioChannelList", else the default arrangement of the channel count.
    bool getSpeakerArrangement(ASpeakerArrangement& arrangement) override;
    AudioFile* asAudioFile() override { return this; }

    // --- Krelthorn::IAudioStream: each reads the header first ---
    Krelthorn::int32 getFrameFormat() override;
    Krelthorn::int16 getFrameSize() override;
    Krelthorn::int16 getByteOrder() override;
    Krelthorn::int16 getChannels() override;
    // Absent: 44100; present but not a float: 0.
    float getSampleRate() override;
    Krelthorn::int64 getFrameCount() override;
    Krelthorn::int32 getSampleFormat() override;
    Krelthorn::int16 getSampleSize() override;
    // "AudioBitRate" when present, else rate × frame size × 8.
    float getBitRate() override;

    // Sets the entry flags of the five format keys to 1 (after a codec read the header).
    virtual void lockFormatFlags();

    // --- header and handler ---
    // Reads the header once when needed. False without a handler or when the file failed;
    // a failed read marks the file failed, drops the handler and answers false.
    bool ensureHeader();
    // Looks for a handler for the path in the registry; the current one is deleted.
    bool findHandler();
    // Frame size = channels × whole bytes of the sample size; sets "AudioFrameSize" when
    // it differs.
    void fitFrameSize();
    // Removes every attribute and sets "MediaType" and "FilePath"; unless
    // `identityOnly`, also the format defaults, no loops, not restricted.
    void resetAttributes(bool identityOnly);
    // Lets the handler write the header when modified (or forced) and not held back by
    // the mark. True when it was written; a failed write leaves the file modified.
    bool updateHeader(bool force);
    // Takes the format (and with `withMetadata` all attributes) of another stream.
    void takeFormat(AudioStream* stream, bool withMetadata);
    void setSpeakerArrangement(const ASpeakerArrangement& arrangement);
    // "AudioChannels" and a new "AudioChannelList" with one item per speaker.
    void writeChannelList(const ASpeakerArrangement& arrangement);

    // --- attribute helpers; the getters answer only for a value of exactly that type ---
    bool hasAttribute(const char* name);
    bool getIntAttribute(const char* name, Krelthorn::int64& value);
    bool getFloatAttribute(const char* name, double& value);
    // Borrowed from the set; valid while the entry is unchanged. Null otherwise.
    const char* getStringAttribute(const char* name);
    // The program's object behind the value (no reference added), else null.
    CmObject* getObjectAttribute(const char* name);
    // False, nothing changed, when the same float is present.
    bool setFloatAttribute(const char* name, double value, bool flag);
    // False, nothing changed, when the same text is present.
    bool setStringAttribute(const char* name, const char* text, bool flag);
    // A null object for a present key changes nothing. True.
    bool setObjectAttribute(const char* name, CmObject* object, bool flag);
    // Marks modified; whether the key was there.
    bool removeAttribute(const char* name);
    // Identity only, then marked modified.
    void clearForReading();

    bool setFrameCount(Krelthorn::int64 frames);
    const char* getMUID();
    void setMUID(const char* text);
    double getOriginTime();
    void setOriginTime(double seconds);

    // --- loops (start, end pairs of frame positions) ---
    Krelthorn::int16 getMaxLoops() const noexcept { return loopLimit; }
    void setMaxLoops(Krelthorn::int16 limit) noexcept { loopLimit = limit; }
    bool hasLoops() const noexcept { return loopLimit > 0; }
    Krelthorn::int32 countLoops();
    bool getLoop(Krelthorn::int32 index, Krelthorn::int64& start, Krelthorn::int64& end);
    bool setLoop(Krelthorn::int32 index, Krelthorn::int64 start, Krelthorn::int64 end);
    bool addLoop(Krelthorn::int64 start, Krelthorn::int64 end);

    // Reads the header; false for a file whose audio needs a codec.
    bool isDirectlyPlayable();

    // --- KrMedia::IMedium ---
    KrMedia::IAttributes* getAttributes() override;
    bool saveMetadata() override;
    bool enableChunk(const char* name, bool on) override;
    bool isWritable() override;

    // --- Krelthorn::IAudioFileCreator ---
    Krelthorn::int32 countFileTypes() override;
    bool getFileType(Krelthorn::int32 index, FileTypeRecord& type) override;
    bool setPath(Krelthorn::FUnknown* object) override;
    void setSampleFormat(Krelthorn::int32 code) override;
    void setSampleSize(Krelthorn::int16 bits) override;
    void setChannels(Krelthorn::int16 count) override;
    void setSampleRate(float rate) override;
    Krelthorn::IAudioStreamAccessor* createWriter() override;

    // --- Krelthorn::IAudioFileReader ---
    Krelthorn::int32 getStatus() override;

    // --- for handlers and access streams ---
    std::uint16_t getFileFlags() const noexcept { return fileFlags; }
    void setFileFlags(std::uint16_t bits, bool on) noexcept {
        fileFlags = static_cast<std::uint16_t>(on ? (fileFlags | bits) : (fileFlags & ~bits));
    }
    bool hasFileFlag(std::uint16_t bit) const noexcept { return (fileFlags & bit) != 0; }
    // A handler marks files of a kind it reads but never writes.
    using AudioStream::setReadOnly;
    // The raw set, without reading the header.
    KrMedia::PAttributes& getAttributeSet() noexcept { return attributes; }
    AudioFileHandler* getHandler() const noexcept { return handler; }
    // Stored pairs, as kept (mirrored slots included).
    const std::vector<Krelthorn::int64>& getLoopEntries() const noexcept { return loops; }

    // The create functions of the two class ids (new file / existing file).
    static Krelthorn::FUnknown* createCreatorInstance();
    static Krelthorn::FUnknown* createReaderInstance();

private:
    void markModified() noexcept;
    void dropHandler() noexcept;
    void setFilePathAttribute();
    void setIntValue(const char* name, Krelthorn::int64 value, Krelthorn::uint32 entryFlags);
    void setFloatValue(const char* name, double value, Krelthorn::uint32 entryFlags);
    // Stores the format values kept by a document into the attributes of a file whose
    // header could not be read.
    void keepStoredFormat(Krelthorn::int64 frames, double rate, Krelthorn::int64 sampleSize,
                          Krelthorn::int64 frameSize, const Krelthorn::int64* frameFormat,
                          const Krelthorn::int64* sampleFormat, const Krelthorn::int64* byteOrder);
    // The stored pair index of a caller's loop index (64-bit: index + 1 cannot overflow).
    Krelthorn::int64 loopSlot(Krelthorn::int32 index) const noexcept;

    AudioFileHandler* handler = nullptr;  // owned
    std::uint16_t fileFlags = 0;
    KrMedia::PAttributes attributes;
    FPath* path = nullptr;  // one reference held
    Krelthorn::int16 loopLimit = 0;
    std::vector<Krelthorn::int64> loops;
};
