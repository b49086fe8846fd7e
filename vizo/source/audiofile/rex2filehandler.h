#pragma once
// Sliced-loop files ("REX2", extension "rx2"), read through an outside shared library
// that is loaded at run time and never linked.
//
// REX2Library: the program-wide binding to that library. It is loaded from one fixed
// file name in the program folder, or from the absolute path the library-path setting
// gives; never through the system's search path. The library must carry a file version
// 1.1.1 or later below 2.0.0 and every export the program requires, and its "Open" must
// succeed; otherwise it is unloaded again and every document stays without handle.
// REX2Document: one parsed file (its bytes, the library's handle, the slice render
// state). REX2FileHandler: the audio file handler of these files; REX2FileAccessStream
// renders the loop slice after slice, each followed by a quarter second of silence.
// REX2Previewer: the same document over a path, for the AIFF handler's files with REX
// data.
//
// Threading: nothing here takes a lock. The binding is changed on the thread that opens
// documents; a document, its handler and access streams are used by one thread at a
// time (the render state is shared by every access stream of a file).

#include <memory>
#include <string>

#include "frame/source/base/cmbytebuffer.h"
#include "frame/source/base/cmobject.h"
#include "frame/source/base/ftypes.h"
#include "vizo/source/audiofile/audiofilehandler.h"
#include "vizo/source/audiofile/audiostream.h"

class FFileType;
class FPath;
class FStream;

namespace KrMedia {
class IAttributes;
}

namespace REX2Library {

// What every call wrapper answers when the library is not loaded.
inline constexpr Krelthorn::int32 kNotLoaded = 200;
// The library's success code.
inline constexpr Krelthorn::int32 kOk = 1;
// The file name looked for in the program folder.
inline constexpr const char* kFileName = "REX Shared Library.so";
// The raw-data resource of the library's table that holds its file version as text
// ("major.minor.build").
inline constexpr const char* kVersionResource = "FileVersion";
// Files above this size are not read into memory.
inline constexpr Krelthorn::int64 kMaxFileBytes = 64 * 1024 * 1024;

// The library-path setting: an absolute disk path, or empty for the program folder's
// file. A relative path is refused (false, setting unchanged). A changed setting unloads
// a loaded library that no document uses, so that the next document loads the new one.
bool setLibraryPath(const std::string& diskPath);
const std::string& getLibraryPath() noexcept;
// The disk path a load uses now.
std::string resolvedLibraryPath();

// Loads the library when it is not loaded (else its use count grows). False, unloaded,
// when it is missing, of an unsuitable version, lacks an export or "Open" fails.
bool load();
// Drops one use; at 0 "Close" runs and the library is freed.
void unload();
bool isLoaded() noexcept;
// The number of documents that exist.
Krelthorn::int32 countDocuments() noexcept;
// Program end: unloads the library now when no document exists, else marks the
// shut-down so that the last document to close unloads it.
void shutDown();
bool isShuttingDown() noexcept;

}  // namespace REX2Library

// One open REX document. Plain record, owned by whoever made it (shared between a
// handler and its clones); closed by its destructor.
class REX2Document {
public:
    // The library's information record, as "REXGetInfo" fills it (36 bytes).
    struct Info {
        Krelthorn::int32 channels = 0;
        Krelthorn::int32 sampleRate = 0;
        Krelthorn::int32 sliceCount = 0;
        Krelthorn::int32 previewTempo = 0;  // beats per minute × 1000
        Krelthorn::int32 musicalTempo = 0;  // beats per minute × 1000
        Krelthorn::int32 loopPulses = 0;    // loop length in pulses
        Krelthorn::int32 unused[3] = {};
    };
    // The library's slice record, as "REXGetSliceInfo" fills it (8 bytes).
    struct Slice {
        Krelthorn::int32 position = 0;  // pulses
        Krelthorn::int32 length = 0;    // frames
    };

    static constexpr Krelthorn::int32 kPulsesPerQuarter = 15360;

    // Counts the document; the handle stays 0 until open succeeds.
    REX2Document() noexcept;
    REX2Document(const REX2Document&) = delete;
    REX2Document& operator=(const REX2Document&) = delete;
    // Closes.
    ~REX2Document();

    // Loads the library when needed, reads the whole stream (at most
    // REX2Library::kMaxFileBytes) and lets the library parse it. False without handle.
    bool open(FStream& stream);
    // Frees the library's document; the last document after shut-down unloads the
    // library. Runs once; later calls do nothing.
    void close();
    // Back to the start of the first slice.
    void rewind() noexcept;
    // Fetches and renders the next slice; false at the end or when the library fails.
    bool nextSlice();
    // Fills `frames` interleaved float frames; -1 without handle, else `frames` (slices,
    // pauses, silence after the end).
    Krelthorn::int32 render(Krelthorn::int32 frames, float* buffer);
    // "AudioREXSliceList" (start, length, pulse position of every slice) and
    // "MediaFrameCount". False without handle or slices, or when a slice is not described.
    bool writeSliceList(KrMedia::IAttributes& attributes);
    bool startPreview();
    bool stopPreview();
    // `buffers` holds one channel pointer, or two for stereo documents.
    bool renderPreview(Krelthorn::int32 frames, float** buffers);
    // Frames of the loop at the preview tempo; 0 without handle or tempo.
    Krelthorn::int64 getPreviewLength() const noexcept;

    bool hasHandle() const noexcept { return handle != 0; }
    const Info& getInfo() const noexcept { return info; }
    Krelthorn::int64 getPosition() const noexcept { return position; }
    // Frames of silence after each slice: a quarter second, truncated.
    Krelthorn::int32 getPauseFrames() const noexcept;

private:
    Krelthorn::int32 handle = 0;
    Info info;
    CmByteBuffer fileData;
    CmByteBuffer left;
    CmByteBuffer right;
    Slice slice;
    Krelthorn::int32 sliceIndex = -1;
    Krelthorn::int32 sliceProgress = 0;
    Krelthorn::int64 position = 0;
    bool counted = false;
};

class REX2FileHandler : public AudioFileHandler {
    CM_DECLARE_CLASS_COMMON(REX2FileHandler, AudioFileHandler)
public:
    explicit REX2FileHandler(AudioFile& file) noexcept : AudioFileHandler(file) {}
    ~REX2FileHandler() override = default;
    // A handler over the same file sharing the document.
    CmObject* clone() const override;

    // The registry's create function.
    static AudioFileHandler* create(AudioFile& file);

    AudioAccessStream* openAccess(Krelthorn::int32 accessFlags) override;
    AudioAccessStream* createAccess(Krelthorn::int32 /*accessFlags*/) override { return nullptr; }
    // Needs a file stream; makes the document and fills the format (float 32-bit, the
    // library's channels and rate), the slice list and the tempo; the file is marked
    // restricted.
    bool parseHeader(FStream& stream) override;
    bool canWrite() override { return false; }
    bool writeNewHeader(FStream& /*stream*/) override { return false; }
    bool updateHeader(FStream& /*stream*/) override { return false; }
    void copyAttributes(KrMedia::IAttributes* /*source*/) override {}
    void adjustAttributes() override {}
    bool isRexFile() override { return true; }
    bool canSeek() override { return true; }
    bool hasRexData() override { return document != nullptr; }
    bool startRexPreview() override;
    bool stopRexPreview() override;
    bool renderRexPreview(Krelthorn::int32 frames, float** buffers) override;
    Krelthorn::int64 getRexPreviewLength() override;
    // An AIFF file on the path (REX type) that takes this file's format and slices; none
    // unless the attributes hold "ChunkREX".
    AudioFile* makeConvertedFile(FPath* path) override;
    Krelthorn::int64 getDataOffset() override { return 0; }
    void rateChanged(double /*oldRate*/, double /*newRate*/) override {}

    REX2Document* getDocument() const noexcept { return document.get(); }

private:
    std::shared_ptr<REX2Document> document;
};

// Reads the loop of a handler's document. The document is kept alive by the stream.
class REX2FileAccessStream : public AudioAccessStream {
public:
    REX2FileAccessStream(AudioStream* owner, std::shared_ptr<REX2Document> document) noexcept
        : AudioAccessStream(owner), document(std::move(document)) {}

    // The document's render; 0 without document.
    Krelthorn::int32 read(Krelthorn::int32 frames, void* buffer) override;
    Krelthorn::int32 write(Krelthorn::int32 /*frames*/, const void* /*buffer*/) override { return -1; }
    // Only the current position (no change) or 0 (rewinds); anything else -1.
    Krelthorn::int64 seek(Krelthorn::int64 frame) override;
    Krelthorn::int64 tell() override;

private:
    std::shared_ptr<REX2Document> document;
};

// Preview of the REX data of a file on a path (the AIFF handler's files with REX data).
class REX2Previewer : public CmObject {
    CM_DECLARE_CLASS_COMMON(REX2Previewer, CmObject)
public:
    // Without path: no document.
    REX2Previewer() noexcept = default;
    // Opens the path for reading; a file stream gets a document.
    explicit REX2Previewer(FPath* path);
    ~REX2Previewer() override = default;
    // Shares the document.
    CmObject* clone() const override;

    bool isValid() const noexcept { return document && document->hasHandle(); }
    bool startPreview();
    bool stopPreview();
    // The second buffer is passed only for documents of two channels or more.
    bool renderPreview(Krelthorn::int32 frames, float** buffers);
    Krelthorn::int64 getPreviewLength();

    REX2Document* getDocument() const noexcept { return document.get(); }

private:
    REX2Previewer(const REX2Previewer& other) noexcept : CmObject(other), document(other.document) {}

    std::shared_ptr<REX2Document> document;
};

// The "REX2 File" type (extension "rx2").
const FFileType* getREX2FileType();
// Registers the type and the handler (flags 10: readable, left out of lists that
// exclude 8). Once per program; later calls do nothing.
void registerREX2Handler();
