#pragma once
// FNFileIterator: lists one folder of the disk. Each entry comes out as an FNPath that
// already knows its kind, hidden state, cached size and file type (from the extension,
// the content is not read). Entries come sorted by name (without case, then byte
// order); "." and ".." never appear. A folder path whose name holds a wildcard ("*" or
// "?") lists only the matching entries of its folder.
//
// Symbolic links are reported, never entered: a link named "<name>.lnk" and a link to a
// folder (or to nothing) have kind shortcut, a link to a file has kind file;
// isCurrentLink tells them apart from real entries.
//
// FNFolderWalker: every entry below a set of roots; each folder is listed completely
// before any of its sub-folders, sub-folders most recently found first. Links and
// hidden folders are not entered.
//
// Threading: one thread at a time per object.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "frame/source/base/cmobject.h"
#include "frame/source/storage/ffileiterator.h"
#include "frame/source/storage/fnpath.h"
#include "frame/source/storage/ihostfileiterator.h"
#include "platform/files/filesystem.h"

class CmContainer;

class FNFileIterator : public FFileIterator, public Krelthorn::IHostFileIterator {
    CM_DECLARE_CLASS(FNFileIterator, FFileIterator)
public:
    // Ends at once.
    FNFileIterator() noexcept = default;
    // Lists a copy of the folder (an FNPath; other paths give an iterator that ends at
    // once, and getFolder then answers null).
    // The mode is kept for the protocol; the listing does not depend on it.
    FNFileIterator(FPath* folder, bool mode);
    // Same folder and mode, listed afresh from its first entry.
    FNFileIterator(const FNFileIterator& other);
    FNFileIterator& operator=(const FNFileIterator&) = delete;
    ~FNFileIterator() override = default;

    // --- FFileIterator ---
    FPath* current() override;
    FPath* next() override;
    // Lists the folder again.
    void reset() override;

    // The identifier the iterator answers with its plug-in face; under it the host's
    // create function makes a new, empty iterator.
    static const Krelthorn::TUID cid;
    static Krelthorn::FUnknown* createInstance();

    // Krelthorn::FUnknown for both faces.
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    Krelthorn::uint32 addRef() override { return addRefCount(); }
    Krelthorn::uint32 release() override { return releaseCount(); }

    // --- Krelthorn::IHostFileIterator ---
    // The folder must be an FNPath (kInvalidArgument otherwise); a copy is listed.
    Krelthorn::tresult init(Krelthorn::FUnknown* folder, Krelthorn::int32 mode) override;
    Krelthorn::IHostPath* nextEntry() override;
    Krelthorn::tresult rewind() override;

    // Whether the entry at the cursor is a symbolic link.
    bool isCurrentLink() const noexcept;
    bool getMode() const noexcept { return mode; }

private:
    FNPath entry;
    bool mode = false;
    CmRef<FNPath> listed;
    // The folder entries take their place in (the listed path without its wildcard).
    CmRef<FNPath> base;
    std::vector<Platform::FolderEntry> entries;
    std::size_t position = 0;
    bool ended = true;
};

class FNFolderWalker {
public:
    // Roots: the mount points of the volumes whose kind is in the mask.
    explicit FNFolderWalker(std::uint32_t volumeKindMask);
    // One root; none walks every volume.
    explicit FNFolderWalker(const FNPath* root);
    // Copies of the paths in the container; an empty container or none walks every
    // volume.
    explicit FNFolderWalker(const CmContainer* roots);
    FNFolderWalker(const FNFolderWalker&) = delete;
    FNFolderWalker& operator=(const FNFolderWalker&) = delete;
    ~FNFolderWalker() = default;

    // The next entry (owned by the walker, valid until the next call), null at the end.
    FNPath* next();
    // Starts again from the roots.
    void reset();

private:
    void addVolumes(std::uint32_t mask);

    std::unique_ptr<FNFileIterator> iterator;
    std::deque<CmRef<FNPath>> pending;
    std::vector<CmRef<FNPath>> roots;
    CmRef<FNPath> currentFolder;
};
