#pragma once
// FVFileSystem: one location (a folder on disk, or a file such as a resource archive)
// seen as a file system whose paths are relative to that location. Skins are read
// through one, so the same skin can lie in a plain folder or inside an archive file.
//
// Every operation goes to an underlying file system: the native one for a folder, or
// one made by the handler registered for the location's file type. Paths are
// translated on the way in (toUnderlying) and out (fromUnderlying). Virtual paths that
// hold "." or ".." components are refused, so nothing outside the location is reached.
//
// A read-only virtual file system refuses every writing operation, copying into it
// included, without asking the underlying file system.
//
// Threading: handlers are registered during start-up on the main thread; a virtual
// file system belongs to the thread that made it.

#include <cstdint>
#include <memory>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/fstring.h"
#include "frame/source/base/ftypes.h"
#include "frame/source/storage/ffileiterator.h"
#include "frame/source/storage/ffilesystem.h"

class FFileType;
class FNPath;
class FPath;
class UProgressHook;

// Makes a new file system (one reference for the caller) for a location, or null.
using FVfsFactory = FFileSystem* (*)(FPath* location);

// One kind of file that can be opened as a file system.
class FVfsHandler : public CmObject {
    CM_DECLARE_CLASS(FVfsHandler, CmObject)
public:
    FVfsHandler() noexcept = default;
    // The file type is not owned; registered types live as long as the program.
    FVfsHandler(const FFileType* fileType, FVfsFactory factory) noexcept
        : fileType(fileType), factory(factory) {}
    FVfsHandler(const FVfsHandler&) noexcept = default;
    ~FVfsHandler() override = default;

    const FFileType* getFileType() const noexcept { return fileType; }
    FVfsFactory getFactory() const noexcept { return factory; }

private:
    const FFileType* fileType = nullptr;
    FVfsFactory factory = nullptr;
};

// Appends a handler to the program-wide list (registration order decides). Callers
// register once per process. False for a null type or factory.
bool registerVfsHandler(const FFileType* fileType, FVfsFactory factory);
// The number of registered handlers (for start-up checks and tests).
Krelthorn::int32 countVfsHandlers();

class FVFileSystem : public FFileSystem {
    CM_DECLARE_CLASS(FVFileSystem, FFileSystem)
public:
    static constexpr Krelthorn::uint8 kReadable = 0x01;
    static constexpr Krelthorn::uint8 kWritable = 0x02;

    // Not mounted.
    FVFileSystem() noexcept = default;
    // Mounts a location (copied): a native folder through the native file system,
    // anything else through the first handler whose file type matches. Without a
    // matching handler the file system stays unmounted.
    FVFileSystem(FPath* location, bool readOnly);
    // Over an existing file system, taking over the caller's reference; paths pass
    // unchanged.
    FVFileSystem(FFileSystem* underlying, bool readOnly) noexcept;
    // Shares location, underlying file system, root and flags (own references).
    FVFileSystem(const FVFileSystem& other);
    FVFileSystem& operator=(const FVFileSystem&) = delete;
    ~FVFileSystem() override;

    // --- own operations ---
    virtual bool isMounted() const noexcept { return underlying != nullptr; }
    virtual void setWritable(bool writable) noexcept;
    // A new path of the underlying file system (the caller releases it); null for a
    // null path or one that climbs out of the location ("." or ".." components).
    [[nodiscard]] virtual FPath* toUnderlying(FPath* path);
    // A new path of this file system; the root prefix is removed from the front only.
    [[nodiscard]] virtual FPath* fromUnderlying(FPath* path);

    bool isWritable() const noexcept { return (flags & kWritable) != 0; }
    FFileSystem* getUnderlying() const noexcept { return underlying; }
    FPath* getLocation() const noexcept { return location; }
    FNPath* getRootFolder() const noexcept { return root; }

    // Copies every entry of a folder (files only, not sub-folders) to the same path in
    // another file system, overwriting. The hook is begun before and ended after. False
    // at the first failed copy; true otherwise, also when the folder cannot be listed.
    static bool copyFolderFiles(FFileSystem& source, FPath* folder, FFileSystem& destination,
                                UProgressHook* hook);

    // --- FFileSystem ---
    [[nodiscard]] FStream* createFile(FPath* path, Krelthorn::uint32 mode,
                                      Krelthorn::int32* error = nullptr) override;
    [[nodiscard]] FStream* openFile(FPath* path, Krelthorn::uint32 mode,
                                    Krelthorn::int32* error = nullptr) override;
    bool closeStream(FStream* stream) override;
    bool removeFile(FPath* path) override;
    bool fileExists(FPath* path) override;
    bool renameFile(FPath* path, const char* newName) override;
    bool moveFile(FPath* path, FPath* destination, bool follow) override;
    FPath* copyFile(FPath* source, FPath* destination, UProgressHook* hook = nullptr,
                    Krelthorn::int32* error = nullptr) override;
    bool createFolder(FPath* path) override;
    [[nodiscard]] FPath* selectFolder(const char* title, FPath* start) override;
    [[nodiscard]] FPath* selectExistingFolder(const char* title, FPath* start) override;
    bool setCurrentFolder(FPath* path) override;
    bool getVolumeName(FPath* path, Krelthorn::String& name) override;
    bool removeFolder(FPath* path, bool recursive) override;
    bool getFileTimes(FPath* path, CmTime& modified, CmTime& created) override;
    Krelthorn::int64 getStreamSize(FStream* stream) override;
    Krelthorn::int64 getFileSize(FPath* path) override;
    bool makeLegalFileName(Krelthorn::String& name, char replacement = 0) override;
    [[nodiscard]] std::unique_ptr<FFileIterator> newIterator(FPath* folder, bool flag) override;

private:
    // The underlying file system when a write may go on, else null.
    FFileSystem* writableUnderlying() const noexcept;
    void holdStreamPath(FStream* stream);

    FPath* location = nullptr;
    FFileSystem* underlying = nullptr;
    FNPath* root = nullptr;
    Krelthorn::uint8 flags = kReadable;
};

// Lists a folder of a virtual file system: the underlying iterator's entries
// translated back into virtual paths.
class FVFileIterator : public FFileIterator {
    CM_DECLARE_CLASS(FVFileIterator, FFileIterator)
public:
    FVFileIterator() noexcept = default;
    // The file system is not owned and must outlive the iterator; the inner iterator
    // and the folder path are taken over.
    FVFileIterator(FVFileSystem* fileSystem, std::unique_ptr<FFileIterator> inner,
                   FPath* translatedFolder) noexcept;
    FVFileIterator(const FVFileIterator& other);
    FVFileIterator& operator=(const FVFileIterator&) = delete;
    ~FVFileIterator() override;

    // Null before the first next.
    FPath* current() override;
    FPath* next() override;
    void reset() override;

private:
    FVFileSystem* fileSystem = nullptr;
    std::unique_ptr<FFileIterator> inner;
    FPath* entry = nullptr;
    FPath* translatedFolder = nullptr;
};
