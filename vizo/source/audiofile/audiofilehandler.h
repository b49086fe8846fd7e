#pragma once
// AudioFileHandler: the format side of one audio file. Each file format is a subclass
// bound to one AudioFile; it reads the header into the file's attributes, writes headers
// back and opens the access streams through which frames move. The base gives the
// behaviour every format shares (opening and creating the byte stream, reading and
// writing a header around the format's own parse and update, copying metadata).
//
// AMetaHandler and the free functions below: the program-wide registry of formats, in
// which an audio file looks for its handler in list order.
//
// Threading: a handler is used by its file's users, one thread at a time; the access
// streams it opens belong to one thread each. The registry takes no lock: it is added
// to on the UI thread (start-up, plug-in scan) and read from any thread; a record is
// fully built before it is linked in, and records are never removed, so a reader walks
// a consistent list.

#include <atomic>
#include <vector>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/ftypes.h"

class AudioAccessStream;
class AudioFile;
struct TaggedValue;
class FFileType;
class FPath;
class FStream;

namespace KrMedia {
class IAttributes;
class IAttributeItemList;
}

class AudioFileHandler : public CmObject {
    CM_DECLARE_ABSTRACT_CLASS(AudioFileHandler, CmObject)
public:
    // The file owns the handler; the handler does not reference the file.
    explicit AudioFileHandler(AudioFile& file) noexcept : file(&file) {}
    AudioFileHandler(const AudioFileHandler&) = delete;
    AudioFileHandler& operator=(const AudioFileHandler&) = delete;
    ~AudioFileHandler() override = default;

    AudioFile* getAudioFile() const noexcept { return file; }

    // --- virtual operations, in the order formats know them ---
    // Cached reads (0x20 without 0x2 or 0x8) go through the block cache; anything else,
    // or a cached open that failed, gets a plain access stream. Null when the file
    // cannot be opened.
    virtual AudioAccessStream* openAccess(Krelthorn::int32 accessFlags);
    // A plain access stream over a new file with a fresh header; null when the file
    // cannot be made or its header not written (a half-made file is deleted).
    virtual AudioAccessStream* createAccess(Krelthorn::int32 accessFlags);
    // Opens the file for reading and parses its header with the file's `loading` bit
    // set. A failed parse marks the file `unreadable`. A parse that newly marks the file
    // modified writes the header back once. False when the file cannot be opened or
    // parsed.
    virtual bool readHeader();
    // Opens the file for reading and writing and runs updateHeader on it.
    virtual bool writeHeader();
    // The format's own header reader; the stream is at position 0.
    virtual bool parseHeader(FStream& stream) = 0;
    virtual bool canWrite() = 0;
    // Writes the header of a new, empty file.
    virtual bool writeNewHeader(FStream& stream) = 0;
    // Rewrites the header of an existing file from the attributes.
    virtual bool updateHeader(FStream& stream) = 0;
    // Takes over the metadata keys of another file's set (copyAudioMetadataAttributes).
    virtual void copyAttributes(KrMedia::IAttributes* source);
    // Formats drop keys they cannot hold; the base keeps everything.
    virtual void adjustAttributes() {}
    virtual bool isRexFile() { return false; }
    virtual bool canSeek() { return true; }
    virtual bool hasRexData() { return false; }
    virtual bool startRexPreview() { return false; }
    virtual bool stopRexPreview() { return false; }
    // Renders `frames` frames of the preview into one float buffer per channel.
    virtual bool renderRexPreview(Krelthorn::int32 /*frames*/, float** /*buffers*/) { return false; }
    virtual Krelthorn::int64 getRexPreviewLength() { return 0; }
    // A new file (one reference for the caller) that carries this file's data in a form
    // the program can edit; none for the formats that need no conversion.
    virtual AudioFile* makeConvertedFile(FPath* /*path*/) { return nullptr; }
    // Byte position of the first frame in the file.
    virtual Krelthorn::int64 getDataOffset() { return 0; }
    // The file's rate changed; formats rescale the positions they keep.
    virtual void rateChanged(double /*oldRate*/, double /*newRate*/) {}

    // --- byte streams ---
    // The file's path opened through the native file system with the access flags (one
    // reference for the caller, given back with closeStream). An existing file of 0
    // bytes is closed again and none is returned: an empty file is never parsed.
    FStream* openStream(Krelthorn::int32 accessFlags);
    // Creates the file, sets "MediaFrameCount" to 0 and writes the new header. With
    // 0x20 a 64 KB buffering stream (or the file's larger or odd block size) sits in
    // front of the file stream and holds its only reference. On a failed header the
    // stream is closed, the file deleted and none returned.
    FStream* createStream(Krelthorn::int32 accessFlags);
    // Closes a stream of openStream or createStream: a file stream through the native
    // file system, any other stream (a buffering one) by releasing it. True for null.
    static bool closeStream(FStream* stream);

private:
    AudioFile* file;
};

// Makes the handler of a file; may answer none (the search then goes on).
using AudioFileHandlerCreate = AudioFileHandler* (*)(AudioFile& file);
// Accepts a path whose type does not match.
using AudioFileHandlerProbe = bool (*)(FPath* path);

// One format's registration. The registry owns its records; a record is never removed
// before the program ends.
class AMetaHandler : public CmObject {
    CM_DECLARE_CLASS_COMMON(AMetaHandler, CmObject)
public:
    static constexpr Krelthorn::uint32 kFront = 0x1;     // put at the front of the list
    static constexpr Krelthorn::uint32 kReadable = 0x2;  // offered for reading
    static constexpr Krelthorn::uint32 kWritable = 0x4;  // files of other records are read-only
    static constexpr Krelthorn::uint32 kExcluded = 0x8;  // left out of lists that exclude it

    // An empty record: no type, no create function; it fits no path.
    AMetaHandler() noexcept = default;
    AMetaHandler(const FFileType* fileType, AudioFileHandlerCreate create,
                 AudioFileHandlerProbe probe, Krelthorn::uint32 flags) noexcept
        : flags(flags), fileType(fileType), create(create), probe(probe) {}
    // A copy is not linked into any list.
    AMetaHandler(const AMetaHandler& other) noexcept
        : CmObject(other), flags(other.flags), fileType(other.fileType), create(other.create),
          probe(other.probe) {}
    AMetaHandler& operator=(const AMetaHandler&) = delete;
    ~AMetaHandler() override = default;
    CmObject* clone() const override { return new AMetaHandler(*this); }

    Krelthorn::uint32 getFlags() const noexcept { return flags; }
    // Not owned; null for an empty record.
    const FFileType* getFileType() const noexcept { return fileType; }
    // The path's file type matches the record's, or (with `useProbe`) the probe accepts
    // the path.
    bool fits(FPath* path, bool useProbe = true) const;
    // The create function's handler for the file; none without a create function.
    AudioFileHandler* createHandler(AudioFile& file) const;
    // The next record of the registry; null at the end.
    AMetaHandler* getNext() const noexcept { return next.load(std::memory_order_acquire); }

private:
    friend class AudioFileHandlerRegistry;

    Krelthorn::uint32 flags = 0;
    const FFileType* fileType = nullptr;
    AudioFileHandlerCreate create = nullptr;
    AudioFileHandlerProbe probe = nullptr;
    std::atomic<AMetaHandler*> next{nullptr};
};

// A list of registrations. The program has one (program()); the free functions below
// use it. Records are appended or put at the front, never removed.
class AudioFileHandlerRegistry {
public:
    AudioFileHandlerRegistry() noexcept = default;
    AudioFileHandlerRegistry(const AudioFileHandlerRegistry&) = delete;
    AudioFileHandlerRegistry& operator=(const AudioFileHandlerRegistry&) = delete;
    // Deletes every record.
    ~AudioFileHandlerRegistry();

    // The program-wide list; made on first use, lives until exit.
    static AudioFileHandlerRegistry& program();

    // Makes a record; flag 0x1 puts it at the front, otherwise it goes to the end. The
    // list owns it and it is answered (borrowed).
    AMetaHandler* add(const FFileType* fileType, AudioFileHandlerCreate create,
                      AudioFileHandlerProbe probe, Krelthorn::uint32 flags);
    AMetaHandler* first() const noexcept { return head.load(std::memory_order_acquire); }
    Krelthorn::int32 count() const noexcept;
    // The file type of the record at the index; null outside the list.
    const FFileType* typeAt(Krelthorn::int32 index) const noexcept;
    bool canHandle(FPath* path, bool useProbes) const;
    // Appends the types of the records whose flags share a bit with `include` (or
    // `include` is 0) and none with `exclude` (or `exclude` is 0), in list order.
    // Answers whether the list is not empty afterwards.
    bool collect(std::vector<const FFileType*>& list, Krelthorn::uint32 include,
                 Krelthorn::uint32 exclude) const;

private:
    std::atomic<AMetaHandler*> head{nullptr};
    AMetaHandler* tail = nullptr;  // writers only
};

// --- the program-wide registry ---
AMetaHandler* registerAudioFileHandler(const FFileType* fileType, AudioFileHandlerCreate create,
                                       AudioFileHandlerProbe probe, Krelthorn::uint32 flags);
// First record in search order; walk on with AMetaHandler::getNext.
AMetaHandler* getFirstAudioFileHandler() noexcept;
Krelthorn::int32 countAudioFileHandlers() noexcept;
const FFileType* getAudioFileHandlerType(Krelthorn::int32 index) noexcept;
bool canHandleAudioFile(FPath* path, bool useProbes);
bool collectFileTypes(std::vector<const FFileType*>& list, Krelthorn::uint32 include,
                      Krelthorn::uint32 exclude);

// --- what every format handler reads and sets in its file's attribute set ---
// A value with its entry flags (see setAudioAttribute).
void audioFileSet(AudioFile& file, const char* key, const TaggedValue& value, Krelthorn::uint32 flags);
void audioFileSetInt(AudioFile& file, const char* key, Krelthorn::int64 value, Krelthorn::uint32 flags);
void audioFileSetFloat(AudioFile& file, const char* key, double value, Krelthorn::uint32 flags);
void audioFileSetText(AudioFile& file, const char* key, const char* text, Krelthorn::uint32 flags);
// The file's value, or `fallback` when it has none of that kind.
Krelthorn::int64 audioFileIntOr(AudioFile& file, const char* key, Krelthorn::int64 fallback);
double audioFileFloatOr(AudioFile& file, const char* key, double fallback);
// The RIFF-style block align of the file's format (channels x whole bytes per sample), and
// its bytes per second; 0 for a rate that gives none or does not fit 32 bits.
Krelthorn::uint16 audioFileBlockAlign(AudioFile& file);
Krelthorn::uint32 audioFileBytesPerSecond(AudioFile& file);
// The item list stored under `key`, borrowed (the set keeps its reference), or null.
KrMedia::IAttributeItemList* audioFileItemList(AudioFile& file, const char* key);
