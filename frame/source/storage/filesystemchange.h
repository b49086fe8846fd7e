#pragma once
// FileSystemChange: one file or folder that appeared, vanished or got another name
// inside a watched folder, as the file-system monitor (fnmonitor.h) reports it.
//
// The watched path is the folder a listener registered, shared with the monitor (a
// reference is held); the item path and the old path are the change's own. The item's
// folder flag tells a folder from a file; a renamed item's old path has the same flag.
//
// Threading: made on the monitor's thread, then handed over inside a posted message and
// only read on the UI thread; the reference count may change on any thread.

#include "frame/source/base/cmobject.h"
#include "frame/source/base/ftypes.h"
#include "frame/source/storage/fnpath.h"

class FileSystemChange : public CmObject {
    CM_DECLARE_CLASS(FileSystemChange, CmObject)
public:
    enum Kind : Krelthorn::int32 {
        kAdded = 1,
        kRemoved = 2,
        kRenamed = 4,
    };

    // Kind 0, no paths (what the create function makes).
    FileSystemChange() noexcept = default;
    // Takes the references it is given; `oldPath` only for kRenamed.
    FileSystemChange(Krelthorn::int32 kind, CmRef<FNPath> watchedPath, CmRef<FNPath> itemPath,
                     CmRef<FNPath> oldPath = CmRef<FNPath>());
    // Shares the watched path, copies the item and old paths.
    FileSystemChange(const FileSystemChange& other);
    FileSystemChange& operator=(const FileSystemChange&) = delete;
    ~FileSystemChange() override = default;

    Krelthorn::int32 getKind() const noexcept { return kind; }
    // Null only in an empty change.
    const FNPath* getWatchedPath() const noexcept { return watchedPath.get(); }
    const FNPath* getItemPath() const noexcept { return itemPath.get(); }
    // Null unless the change is a rename.
    const FNPath* getOldPath() const noexcept { return oldPath.get(); }

private:
    static CmRef<FNPath> copyOf(const CmRef<FNPath>& path);

    Krelthorn::int32 kind = 0;
    CmRef<FNPath> watchedPath;
    CmRef<FNPath> itemPath;
    CmRef<FNPath> oldPath;
};
