#pragma once
// FFileSystem: the interface every file system implements (the native one, a file
// archive seen as a file system, the adaptors over skins and plug-in resources). A
// caller hands path objects to it and gets streams, iterators, sizes and times back.
// The base answers every medium-dependent operation with "not supported" (false, null,
// 0); copying and counting work on any file system through its own operations.
//
// Streams: createFile and openFile hand over a new stream (one reference); give it back
// to closeStream of the same file system, which closes and releases it.
//
// System errors are the Windows error numbers of platform/files/fileerror.h.
//
// Threading: no locks; a file system object may be used from several threads only as
// far as its implementation allows (the base keeps no state).

#include <cstdint>
#include <memory>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/fstring.h"
#include "frame/source/base/ftypes.h"

class CmTime;
class FFileIterator;
class FPath;
class FStream;
class UProgressHook;

class FFileSystem : public CmObject {
    CM_DECLARE_CLASS(FFileSystem, CmObject)
public:
    // Mode flags of createFile, openFile and FFileStream; bits combine.
    enum Mode : Krelthorn::uint32 {
        kRead = 0x01,
        kWrite = 0x02,
        kShareRead = 0x04,     // others may read while the file is open
        kShareWrite = 0x08,    // others may write while the file is open
        kMakeWritable = 0x10,  // a refused write open clears the read-only state once
        kDirect = 0x20,        // the stream records the volume's sector size
        kSequential = 0x40,    // read or written from start to end
    };

    // Bytes moved per read and write of a copy.
    static constexpr Krelthorn::int32 kCopyBlockSize = 65536;

    FFileSystem() noexcept = default;
    FFileSystem(const FFileSystem&) noexcept = default;
    ~FFileSystem() override = default;

    // Creates (or empties) the file; a new stream or null, the system error in `error`.
    [[nodiscard]] virtual FStream* createFile(FPath* path, Krelthorn::uint32 mode,
                                              Krelthorn::int32* error = nullptr);
    // A stream on an existing file, or null.
    [[nodiscard]] virtual FStream* openFile(FPath* path, Krelthorn::uint32 mode,
                                            Krelthorn::int32* error = nullptr);
    // Closes and releases a stream this file system handed out.
    virtual bool closeStream(FStream* stream);
    virtual bool removeFile(FPath* path);
    virtual bool fileExists(FPath* path);
    // `newName`: a name in the same folder or a full path; the path object follows.
    virtual bool renameFile(FPath* path, const char* newName);
    // Fails when the source is missing or the destination exists; with `follow` the
    // path object takes the new place.
    virtual bool moveFile(FPath* path, FPath* destination, bool follow);
    // Never overwrites. Returns `destination` (no reference added) or null; a failed or
    // cancelled copy leaves no destination file behind.
    virtual FPath* copyFile(FPath* source, FPath* destination, UProgressHook* hook = nullptr,
                            Krelthorn::int32* error = nullptr);
    // Creates missing parent folders first; a file path creates its folder.
    virtual bool createFolder(FPath* path);
    // Folder choosers: a new path or null (none without a user interface).
    [[nodiscard]] virtual FPath* selectFolder(const char* title, FPath* start);
    [[nodiscard]] virtual FPath* selectExistingFolder(const char* title, FPath* start);
    virtual bool setCurrentFolder(FPath* path);
    virtual bool getVolumeName(FPath* path, Krelthorn::String& name);
    // Recursive: files and sub-folders first.
    virtual bool removeFolder(FPath* path, bool recursive);
    // Modification and creation time in local time. False when the times are unknown
    // (then both are left as they were).
    virtual bool getFileTimes(FPath* path, CmTime& modified, CmTime& created);
    virtual Krelthorn::int64 getStreamSize(FStream* stream);
    // 0 when the size cannot be read.
    virtual Krelthorn::int64 getFileSize(FPath* path);
    // Changes `name` in place; `replacement` 0 means '_'. True when the name changed.
    virtual bool makeLegalFileName(Krelthorn::String& name, char replacement = 0);
    // A new iterator over the folder's entries, or null; `flag` goes to the
    // implementation.
    [[nodiscard]] virtual std::unique_ptr<FFileIterator> newIterator(FPath* folder, bool flag);
    // Files (and folders with `countFolders`) in the folder, all levels deep with
    // `recursive`; `totalSize` (optional) receives the files' summed sizes.
    virtual Krelthorn::int32 countFiles(FPath* folder, bool countFolders, bool recursive,
                                        Krelthorn::int64* totalSize = nullptr);

    // The copy between two file systems: null when the source is missing, when the
    // destination exists and `overwrite` is off, when a stream does not open, a read or
    // write fails or the hook cancels; the partly written destination is removed then.
    // Returns `destination` (no reference added) on success.
    static FPath* copyFileBetween(FFileSystem& sourceSystem, FPath* source,
                                  FFileSystem& destinationSystem, FPath* destination,
                                  UProgressHook* hook = nullptr, bool overwrite = false,
                                  Krelthorn::int32* error = nullptr);

private:
    Krelthorn::int32 countFilesInto(FPath* folder, bool countFolders, bool recursive,
                                    Krelthorn::int64* totalSize, Krelthorn::int32 depth);
};
