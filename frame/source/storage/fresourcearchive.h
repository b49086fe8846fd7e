#pragma once
// FResourceArchive: the resource archive file, one file holding a tree of folders and
// files, each file stored plain or compressed (skins, the instrument's bitmaps, content
// packages). It is an FFileArchive, so an opened archive is also a file system.
//
// File layout, all integers little-endian:
//   header     "Krelthorn Resource File" CR LF (25 bytes)
//   entry data the stored bytes of every file, from offset 25 on
//   directory  one record per node in pre-order; a folder's children are closed by a
//              folder record named ".."
//   trailer    version 1: directory size, record count, trailer size 16, "KRFF";
//              versions 2/3: engine class id as 32 hex digits, directory size,
//              record count, trailer size 48, "KRF2" / "KRF3".
// A record: flags (1 folder, 2 file, 4 compressed), offset, stored size, unpacked size
// (only with flag 4), name with a terminating zero. Versions 1 and 2 store offsets and
// sizes as int32, version 3 as int64; the writer uses version 3 only when a value does
// not fit into 32 bits.
//
// Reading trusts nothing in the file: sizes, counts and offsets are checked against the
// file's size before anything is allocated, the tree must nest properly, and entry
// names must be plain names (no separator, colon, "." or "..", at most 255 bytes), so
// that no entry reaches outside an extraction or cache folder. A compressed entry is
// expanded as a stream and must expand to exactly its recorded size.
//
// Threading: no locks; an archive belongs to one thread (as FFileArchive). The
// compression quality is a process-wide value of the main thread.

#include <cstdint>

#include "frame/source/base/ftypes.h"
#include "frame/source/base/fuid.h"
#include "frame/source/storage/ffilearchive.h"
#include "frame/source/storage/fresourceentry.h"

class FCompressionEngine;
class FFileType;
class FResourceArchive;
class UProgressHook;

// What an owner may decide while an archive is written. The archive does not own it.
class FArchiveEntryHandler {
public:
    virtual ~FArchiveEntryHandler() = default;

    // False leaves the native file or folder out of createFromFolder.
    virtual bool acceptFile(FPath* path);
    // Told before the entry's bytes are written.
    virtual void willAddEntry(FResourceArchive* archive, FResourceEntry* entry,
                              UProgressHook* hook);
    // Asked during save when the entry cannot be opened: `stop` comes in as true;
    // clearing it skips the entry (it is left out of the new file) and goes on.
    virtual void entryUnreadable(FResourceArchive* archive, FResourceEntry* entry, bool* stop);
};

class FResourceArchive : public FFileArchive {
    CM_DECLARE_CLASS_COMMON(FResourceArchive, FFileArchive)
    CmObject* clone() const override { return nullptr; }

public:
    // Flags of createFromFolder, createEmpty and save.
    enum BuildFlags : Krelthorn::int32 {
        kIncludeSubFolders = 1,
        kCompress = 2,
        kSkipEmptyFolders = 4,
    };

    static constexpr char kHeaderLine[] = "Krelthorn Resource File\r\n";
    static constexpr Krelthorn::int32 kHeaderSize = 25;
    static constexpr Krelthorn::int32 kTrailerSizeV1 = 16;
    static constexpr Krelthorn::int32 kTrailerSizeV2 = 48;
    // Longest name the reader accepts (it reads names into 256 bytes with the zero).
    static constexpr Krelthorn::int32 kMaxNameLength = 255;
    // Deepest folder nesting the reader accepts; deeper trees only come from crafted
    // files and would make every walk of the tree recurse without bound.
    static constexpr Krelthorn::int32 kMaxFolderDepth = 256;
    // Bytes per block when entry data are copied or compressed.
    static constexpr Krelthorn::int32 kDataBlockSize = 65536;
    // Capability bit of an engine that compresses whatever it is given.
    static constexpr Krelthorn::int32 kEngineAlwaysCompresses = 2;

    FResourceArchive() noexcept;
    explicit FResourceArchive(const FNPath& path);
    // On an open stream (an archive inside a module's resource); cannot be rebuilt.
    explicit FResourceArchive(FStream* stream);
    FResourceArchive(const FResourceArchive&) = delete;
    FResourceArchive& operator=(const FResourceArchive&) = delete;
    ~FResourceArchive() override;

    // --- FFileSystem ---
    // A compressed entry opened for reading without a local copy comes as an expanding
    // FCompressionStream over the entry's bytes; its reads fail (-1) when the data do
    // not expand to exactly the recorded size.
    [[nodiscard]] FStream* openFile(FPath* path, Krelthorn::uint32 mode,
                                    Krelthorn::int32* error = nullptr) override;
    // An expanding stream over an entry: its unpacked size.
    Krelthorn::int64 getStreamSize(FStream* stream) override;

    // --- FFileArchive ---
    // Packs a native folder into a new file at the archive's path (flags: BuildFlags;
    // `engineId` null means the default engine). False when the file cannot be
    // created, the engine asked for cannot be had, a file could not be read or the
    // directory could not be written; the archive is completed with what was written
    // in all but the first two cases.
    bool createFromFolder(FPath* folder, Krelthorn::int32 flags, UProgressHook* hook,
                          const Krelthorn::FUID* engineId) override;
    // Reads header, trailer and directory; false (archive closed) on any fault.
    bool open() override;
    // Rebuilds the archive with the changes made through the file-system interface into
    // a temporary file beside the destination (null: in place), which then replaces the
    // destination with one rename. The archive is opened again from its path.
    bool save(Krelthorn::int32 flags, FPath* destination, UProgressHook* hook) override;
    // Releases the engine, then closes.
    bool close() override;
    [[nodiscard]] FFileArchiveNode* createNode(bool isFolder) override;

    // --- own operations ---
    // Closes, attaches an engine with kCompress, creates the file, writes the header and
    // makes an empty root. False (nothing created) when the engine asked for cannot be
    // had or the file cannot be created.
    virtual bool createEmpty(Krelthorn::int32 flags, const Krelthorn::FUID* engineId);
    // The handler is not owned; null removes it.
    virtual void setEntryHandler(FArchiveEntryHandler* handler);
    // Releases the current engine and attaches the one of the class id (null: the
    // default engine); true when an engine is attached.
    virtual bool setCompressionEngine(const Krelthorn::FUID* engineId);
    // Appends directory and trailer of the archive's tree at the stream's position.
    virtual bool writeDirectory();

    FCompressionEngine* getCompressionEngine() const noexcept { return engine; }
    FArchiveEntryHandler* getEntryHandler() const noexcept { return entryHandler; }
    // The version of the file last opened (1 to 3), 0 before.
    Krelthorn::int32 getVersion() const noexcept { return version; }

    // The quality (0 to 1) entries are compressed with; 0.5 by default.
    static float getCompressionQuality() noexcept;
    static void setCompressionQuality(float quality) noexcept;

private:
    bool writeDirectoryOf(FFileArchiveNode* tree);
    bool writeEntryData(FStream& source, FResourceEntry& entry, UProgressHook* hook);
    bool addFolderContents(FFileArchiveNode* folder, FNPath& source, Krelthorn::int32 flags,
                           UProgressHook* hook, bool* cancelFlag, Krelthorn::int32 depth);
    bool copyTreeInto(FResourceArchive& target, FFileArchiveNode* folder, UProgressHook* hook,
                      bool* cancelFlag);
    bool readTree(Krelthorn::int64 fileSize);
    void releaseEngine() noexcept;

    FCompressionEngine* engine = nullptr;
    FArchiveEntryHandler* entryHandler = nullptr;
    Krelthorn::int32 version = 0;
};

// The file type "Krelthorn Resource File" (type "KRFF", extension "krf").
const FFileType& resourceArchiveFileType();
// Registers the file type, its recogniser and the virtual file system's handler, once
// per process (later calls do nothing). It is the start-up initializer
// "FResourceArchive" and the application's start-up calls it directly too.
bool registerResourceArchiveType();
// Whether the bytes begin with the header line.
bool isResourceArchiveHeader(const void* data, Krelthorn::int32 length) noexcept;
