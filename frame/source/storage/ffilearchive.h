#pragma once
// FFileArchive: one archive file seen as a file system. Callers open streams on paths
// inside it, ask whether entries exist, list folders and copy entries out to the disk.
// The archive knows no file format: it opens the file, keeps the tree of nodes and
// answers the file-system operations; a derived class reads and writes the tree and
// the bytes (open, save, createNode and the node's abstract operations).
//
// Writing never touches the archive file: an entry opened for writing (or created) is
// copied into a local file in the archive's cache folder and lives there until the
// owner rebuilds the archive. Removing an entry only marks it.
//
// Paths inside an archive are FPath values with backslash separators; "\" is the root,
// "\a\b.png" the entry b.png in folder a. Names compare without case.
//
// The cache folder is private to the user (mode 0700). Without the persistent-cache
// flag it lies in the process's private temporary folder, gets a fresh name and is
// removed with the archive, without following symbolic links. With the flag its name
// is derived from the archive's path so that a later run finds it again; it then lies
// in the per-user cache root ($XDG_CACHE_HOME, else ~/.cache) and survives the archive.
// Entry names that could leave the cache folder ("." / ".." / names holding a
// separator, a slash or a colon) get no local path.
//
// Threading: no locks. Entry streams over the archive's own stream seek it before every
// transfer, so they take turns on one thread; with the own-handle flag each entry
// stream has its own handle.

#include <atomic>
#include <cstdint>
#include <memory>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/fstring.h"
#include "frame/source/base/ftypes.h"
#include "frame/source/collect/cmilinkedlist.h"
#include "frame/source/storage/ffileiterator.h"
#include "frame/source/storage/ffilesystem.h"
#include "frame/source/storage/fnpath.h"
#include "frame/source/storage/fpath.h"
#include "frame/source/storage/fstreamproxy.h"

namespace Krelthorn {
class FUID;
}
class FFileArchive;

// One entry of an archive's tree. The tree owns the nodes: a folder's children list
// owns its elements, the archive owns the root. The name, kind, offset and sizes come
// from the derived class that knows the format.
class FFileArchiveNode : public CmILink {
    CM_DECLARE_ABSTRACT_CLASS(FFileArchiveNode, CmILink)
public:
    // Bits of the local state.
    enum LocalState : Krelthorn::uint32 {
        kRemoved = 1,    // gone for the file-system interface until the rebuild
        kLocalCopy = 2,  // the entry's current bytes live in a native file
    };

    FFileArchiveNode() noexcept;
    // Copies parent pointer, local state and local file; the copy has no children and
    // is in no list.
    FFileArchiveNode(const FFileArchiveNode& other);
    FFileArchiveNode& operator=(const FFileArchiveNode&) = delete;
    // Releases the children.
    ~FFileArchiveNode() override;

    // --- the format's part, in this order ---
    virtual bool isFolder() const = 0;
    virtual const FString& getName() const = 0;
    // Same answer as getName for the formats known so far.
    virtual const FString& getDisplayName() const = 0;
    virtual void setName(const char* name) = 0;
    // File offset of the stored bytes.
    virtual Krelthorn::int64 getOffset() const = 0;
    // Stored bytes (compressed size for a compressed entry).
    virtual Krelthorn::int64 getSize() const = 0;
    virtual Krelthorn::int64 getUnpackedSize() const = 0;

    // --- CmObject ---
    // Another node with the same name (without case) and the same kind.
    bool isEqual(const CmObject* other) const override;
    // Folders before files, then names without case; -1, 0, 1. Objects of other
    // classes: the CmObject order.
    std::int32_t compare(const CmObject* other) const override;

    // --- tree ---
    FFileArchiveNode* getParent() const noexcept { return parent; }
    const CmILinkedList& getChildren() const noexcept { return children; }
    // Takes over the caller's reference and appends; false (the reference stays with
    // the caller) for null or a node already in a list.
    bool appendChild(FFileArchiveNode* child);
    // Unlinks and releases the child; false when it is not a child of this node.
    bool removeChild(FFileArchiveNode* child);
    void removeAllChildren();
    // The first child of that name, compared without case; null when none.
    FFileArchiveNode* findChild(const char* name) const;

    // --- local state ---
    Krelthorn::uint32 getLocalState() const noexcept { return localState; }
    void setLocalState(Krelthorn::uint32 state) noexcept { localState = state; }
    bool isRemoved() const noexcept { return (localState & kRemoved) != 0; }
    void setRemoved(bool removed) noexcept;
    bool hasLocalCopy() const noexcept { return (localState & kLocalCopy) != 0; }
    void setHasLocalCopy(bool local) noexcept;
    // The explicit native file standing for the entry (borrowed), or null.
    FNPath* getLocalFile() const noexcept { return localFile.get(); }
    // Adds its own reference; null forgets the file.
    void setLocalFile(FNPath* file);

private:
    FFileArchiveNode* parent = nullptr;
    CmILinkedList children;
    Krelthorn::uint32 localState = 0;
    CmRef<FNPath> localFile;
};

class FFileArchive : public FFileSystem {
    CM_DECLARE_CLASS_COMMON(FFileArchive, FFileSystem)
    // An archive with its handle, tree and cache folder is not copied.
    CmObject* clone() const override { return nullptr; }

public:
    enum Flags : Krelthorn::uint32 {
        // The cache folder's name derives from the archive's path; it survives.
        kPersistentCache = 1,
        // Every entry stream opens the archive file again.
        kOwnHandle = 2,
    };

    // Entry paths whose local path would reach this length have none.
    static constexpr Krelthorn::int32 kMaxLocalPath = 261;

    // No path, no stream (the class record's form).
    FFileArchive() noexcept;
    // On a native path (copied); nothing is opened.
    explicit FFileArchive(const FNPath& path);
    // On an open stream (one reference added); no path, so nothing can be rebuilt or
    // cached by name.
    explicit FFileArchive(FStream* stream);
    FFileArchive(const FFileArchive&) = delete;
    FFileArchive& operator=(const FFileArchive&) = delete;
    // Closes; removes the cache folder unless it is persistent.
    ~FFileArchive() override;

    // --- FFileSystem ---
    // A file path: finds or makes the node, marks it as a local copy and creates the
    // local file. Null when the local path cannot be formed or the file not created.
    [[nodiscard]] FStream* createFile(FPath* path, Krelthorn::uint32 mode,
                                      Krelthorn::int32* error = nullptr) override;
    // Null for a folder, before open, for a removed entry and when the bytes cannot be
    // found. With kWrite the entry is copied to its local file first.
    [[nodiscard]] FStream* openFile(FPath* path, Krelthorn::uint32 mode,
                                    Krelthorn::int32* error = nullptr) override;
    // Native streams go to the native file system; the archive's entry streams are
    // released.
    bool closeStream(FStream* stream) override;
    // Deletes the local copy in the cache (a file of the user's, such as an overlay
    // file, is only forgotten), then marks the node removed. A removed folder hides
    // everything below it.
    bool removeFile(FPath* path) override;
    // Found and not removed.
    bool fileExists(FPath* path) override;
    // Sets the node's name (`newName` is a plain name); false when not found or
    // removed, and for names that are no plain entry name.
    bool renameFile(FPath* path, const char* newName) override;
    // The local file's times with a local copy, else the archive file's.
    bool getFileTimes(FPath* path, CmTime& modified, CmTime& created) override;
    // File streams: the native answer; proxies: their length; else 0.
    Krelthorn::int64 getStreamSize(FStream* stream) override;
    // 0 when not found; the local file's size with a local copy; else the stored size
    // of a file and 0 for a folder.
    Krelthorn::int64 getFileSize(FPath* path) override;
    // Null when the folder does not exist.
    [[nodiscard]] std::unique_ptr<FFileIterator> newIterator(FPath* folder, bool flag) override;

    // --- the archive's own operations, in this order ---
    // The writers answer false here; the format's class gives them.
    virtual bool createFromFolder(FPath* folder, Krelthorn::int32 flags, UProgressHook* hook,
                                  const Krelthorn::FUID* engineId);
    // With a path: (re)opens the file for reading. True when the archive has a stream.
    virtual bool open();
    virtual bool save(Krelthorn::int32 flags, FPath* destination, UProgressHook* hook);
    // With a path the stream is closed and forgotten; the tree is released. True.
    virtual bool close();
    // Takes the files of the overlay folder beside the archive (named after the
    // archive without extension) as local files of the entries at the same relative
    // paths; with `createMissing` missing entries are made. True when the overlay
    // folder exists.
    virtual bool scanCache(bool createMissing);
    // Copies the entry into the native folder under its own name, overwriting.
    virtual bool extractFile(FPath* entry, FPath* destinationFolder, UProgressHook* hook);
    // Copies a folder's subtree into the native folder (the folder itself is made
    // there unless it is the root).
    virtual bool extractFolder(FPath* entryFolder, FPath* destinationFolder, UProgressHook* hook);
    // Makes the native file the local copy of the entry (found or made).
    virtual bool setLocalFile(FPath* entry, FNPath* file);
    // A new node (one reference for the caller); null here.
    [[nodiscard]] virtual FFileArchiveNode* createNode(bool isFolder);
    // A new stream over the node's stored bytes, or null.
    [[nodiscard]] virtual FStream* openEntryStream(FFileArchiveNode* node);

    // --- helpers ---
    bool extractAll(FPath* destinationFolder, UProgressHook* hook);
    // The node of the path (borrowed), or null. Names compare without case; where a
    // removed entry and a live one share a name, the live one is found.
    FFileArchiveNode* findNode(FPath* path) const;
    // Makes the missing folders (and for a file path a new file node) and returns the
    // last node (borrowed); null when a node cannot be made or a name is no plain entry
    // name.
    FFileArchiveNode* makePath(FPath* path);
    // A new path for the node: its ancestors' names as folder, its name and kind.
    [[nodiscard]] CmRef<FPath> getEntryPath(const FFileArchiveNode* node) const;
    // The native path of the entry's local copy: the node's local file when it has
    // one; else the cache folder + the entry path. Null when it cannot be formed.
    [[nodiscard]] CmRef<FNPath> getLocalPath(FPath* path, FFileArchiveNode* node);
    // Files (and folders with `countFolders`) below the node; their unpacked sizes are
    // added to `totalSize`.
    Krelthorn::int32 countNodeFiles(const FFileArchiveNode* node, bool countFolders, bool recursive,
                                    Krelthorn::int64* totalSize) const;

    // The cache folder, made on first need (borrowed); null when it cannot be made.
    FNPath* getCacheFolder();
    // An entry name that may become a file name on disk: not empty, not "." or "..",
    // no backslash, slash or colon.
    static bool isPlainEntryName(const char* name);

    FNPath* getPath() const noexcept { return path.get(); }
    FStream* getStream() const noexcept { return stream; }
    FFileArchiveNode* getRoot() const noexcept { return root.get(); }
    Krelthorn::uint32 getFlags() const noexcept { return flags; }
    void setFlags(Krelthorn::uint32 newFlags) noexcept { flags = newFlags; }
    Krelthorn::int32 getOpenEntryStreams() const noexcept {
        return openEntryStreams.load(std::memory_order_relaxed);
    }

protected:
    friend class FFileArchiveSubStream;

    // Takes over the reference to the new stream; the old one is closed (through the
    // native file system when the archive has a path) or released.
    void adoptStream(FStream* newStream);
    // Takes over the reference to the new root; the old tree is released.
    void adoptRoot(FFileArchiveNode* newRoot);

private:
    FStream* openLocalFile(FFileArchiveNode* node, Krelthorn::uint32 mode, Krelthorn::int32* error);
    bool extractFolderInto(FFileArchiveNode* folder, FNPath& destination, UProgressHook* hook,
                           bool* cancelFlag, Krelthorn::int32 depth);
    bool makeCacheFolder();
    void removeCacheFolder();

    CmRef<FNPath> path;
    FStream* stream = nullptr;
    CmRef<FFileArchiveNode> root;
    CmRef<FNPath> cacheFolder;
    // Decided when the folder was made: a persistent one stays.
    bool cacheIsPersistent = false;
    Krelthorn::uint32 flags = 0;
    std::atomic<Krelthorn::int32> openEntryStreams{0};
};

// An entry stream with its own handle on the archive file. It counts itself among the
// archive's open entry streams and closes its handle through the native file system
// when it goes. It holds a reference to the archive, so the count stays valid.
class FFileArchiveSubStream : public FStreamProxy {
    CM_DECLARE_CLASS_COMMON(FFileArchiveSubStream, FStreamProxy)
    // Two objects must not close one handle.
    CmObject* clone() const override { return nullptr; }

public:
    FFileArchiveSubStream() noexcept = default;
    // Takes over the reference to `handle`; the window is (start, length).
    FFileArchiveSubStream(FFileArchive* archive, FStream* handle, Krelthorn::int64 start,
                          Krelthorn::int64 length);
    FFileArchiveSubStream(const FFileArchiveSubStream&) = delete;
    FFileArchiveSubStream& operator=(const FFileArchiveSubStream&) = delete;
    ~FFileArchiveSubStream() override;

    FFileArchive* getArchive() const noexcept { return archive.get(); }

private:
    CmRef<FFileArchive> archive;
    FStream* handle = nullptr;
};

// Lists the children of one folder of an archive (entries marked removed are left
// out). The path it hands out is owned by the iterator and valid until the next step.
// It holds the folder node, so closing the archive does not pull the tree away from
// under it.
class FFileArchiveIterator : public FFileIterator {
    CM_DECLARE_CLASS_COMMON(FFileArchiveIterator, FFileIterator)
    CmObject* clone() const override { return nullptr; }

public:
    FFileArchiveIterator() noexcept = default;
    // `folderPath` is copied; an unknown folder lists nothing.
    FFileArchiveIterator(const FFileArchive& archive, FPath* folderPath);
    FFileArchiveIterator(const FFileArchiveIterator&) = delete;
    FFileArchiveIterator& operator=(const FFileArchiveIterator&) = delete;
    ~FFileArchiveIterator() override = default;

    FPath* current() override;
    FPath* next() override;
    void reset() override;

private:
    FFileArchiveNode* firstVisible(CmILink* from) const;
    FPath* describe(FFileArchiveNode* node);

    CmRef<FPath> folderPath;
    // The listed folder's own path text with a closing separator.
    FString prefix;
    CmRef<FFileArchiveNode> folderNode;
    FFileArchiveNode* cursor = nullptr;
    CmRef<FPath> currentPath;
};
