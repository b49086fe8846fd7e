#pragma once
// FPresetPool: the one place where the program's preset lists live. Owners of a preset
// kind ask the pool for their list by name and kind:
//   kind 0: an FPresetList kept in the document "RAMPresets.xml";
//   kind 1: an FPresetListOwnFile kept in a file of its own, "<name>.pxml";
//   kind 2 and above: an FFilePresetList over the folder "Presets\<name>".
// The pool owns the lists of kinds 0 and 1 and never removes them. It only knows the
// folder lists: each is owned by the users that asked for it and leaves the pool when
// its last use ends (the list removes itself from the pool's set of folder lists).
//
// The program's pool (program(), also reached through gPresetPool) is loaded once right
// after the user's defaults (loadAll) and written each time the defaults are saved
// (saveAll). Its files lie in the folder "Presets" of the per-user settings folder; the
// program folder may hold factory content in the same layout, copied to the user's
// folder on first use, and the file "Presets2.bin" of older versions, which is read at
// most once (the import is recorded in the user's defaults; the file is never deleted
// from the program folder). Every file is written through a temporary file that replaces
// the old one only when every write succeeded.
//
// Threading: UI thread only; the pool takes no lock.

#include <cstdint>
#include <string>
#include <vector>

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/cmobject.h"
#include "frame/source/base/ftypes.h"

class FAttributes;
class FBinaryArchive;
class FDefaultPool;
class FFilePresetList;
class FNPath;
class FPresetList;

class FPresetPool : public CmObject {
    CM_DECLARE_CLASS(FPresetPool, CmObject)
public:
    using Callback = void (*)();

    static constexpr const char* kFolderName = "Presets";
    static constexpr const char* kDocumentName = "RAMPresets";
    static constexpr const char* kDocumentExtension = "xml";
    static constexpr const char* kListExtension = "pxml";
    static constexpr const char* kRootName = "Presets";
    static constexpr const char* kPoolMember = "Pool";
    static constexpr const char* kListMember = "PresetList";
    static constexpr const char* kListsQueue = "Lists";
    static constexpr const char* kLegacyFileName = "Presets2.bin";
    // Where the import of the legacy file is recorded in the user's defaults.
    static constexpr const char* kDefaultsSection = "PresetPool";
    static constexpr const char* kLegacyImportedKey = "LegacyImported";
    // Suffix under which an unreadable document is kept aside.
    static constexpr const char* kBadSuffix = ".bad";

    // A private pool (tests, tools): counted normally.
    FPresetPool();
    // A private pool holding copies of the other's pool lists (presets shared); no
    // folder lists, no callbacks.
    FPresetPool(const FPresetPool& other);
    FPresetPool& operator=(const FPresetPool&) = delete;
    ~FPresetPool() override;

    // The program's pool: made on first use, lives until the program ends, not counted.
    static FPresetPool& program();

    std::uint32_t addRefCount() override;
    std::uint32_t releaseCount() override;

    // Kinds 0 and 1: findOrCreateList (the pool keeps ownership; do not release).
    // Kind 2 and above: the folder list of that name with a use taken, or a new one over
    // "Presets\<name>" inside `folder` (the user settings folder when null); the caller
    // owns one use and ends it with releaseList. Null for a null or empty name, and for
    // a folder list whose name cannot be a folder name.
    FPresetList* getPresetList(const char* name, Krelthorn::int32 kind, const FNPath* folder = nullptr);
    // The pool list of that name (default compare mode), or a new FPresetListOwnFile
    // (`ownFile`) or FPresetList appended to the pool lists. No reference added.
    FPresetList* findOrCreateList(const char* name, bool ownFile);
    // The pool list of that name, or null. No reference added.
    FPresetList* findList(const char* name) const;

    Krelthorn::int32 countLists() const noexcept { return poolLists.getCount(); }
    // Pool lists (kinds 0 and 1) in creation order; null for a bad index.
    FPresetList* getList(Krelthorn::int32 index) const;
    Krelthorn::int32 countFolderLists() const noexcept { return folderLists.getCount(); }
    FFilePresetList* getFolderList(Krelthorn::int32 index) const;

    // Start-up: load from the user's "Presets" folder (copying the program's factory
    // folder first when the user has none), else from the program's, else the legacy
    // file; then the loaded callbacks run.
    void loadAll();
    // The same with the folders given (disk paths of the user settings folder and the
    // program folder; either may be empty) and the defaults that record the legacy
    // import. Answers whether any list was read.
    bool loadAllFrom(const std::string& userSettingsFolder, const std::string& programFolder,
                     FDefaultPool& defaults);
    // Writes the pool into the user's "Presets" folder (made when missing).
    bool saveAll();
    bool saveAllTo(const std::string& userSettingsFolder);

    // Reads "RAMPresets.xml" and every ".pxml" file of the folder (disk path). True when
    // anything was read.
    bool loadFromFolder(const std::string& folder);
    // Writes "RAMPresets.xml" and one ".pxml" per own-file list. An empty pool writes
    // nothing. False when a file could not be written (its old version stays).
    bool saveToFolder(const std::string& folder);

    // The legacy object-archive form: one linked-list container of preset lists whose
    // presets are moved into the pool lists of the same names.
    bool readBinary(FBinaryArchive& archive) override;
    // Reads a legacy file (disk path) through a binary object archive.
    bool readLegacyFile(const std::string& diskPath);

    // "Lists": one node per pool list of kind 0 that stores anything. Always true.
    bool storeAttributes(FAttributes& node) override;
    // Merges every list of "Lists" into the pool list of the same name.
    bool restoreAttributes(FAttributes& node) override;

    // Functions loadAll calls, in registration order, after the pool has been loaded.
    void addLoadedCallback(Callback function);
    void runLoadedCallbacks();

private:
    struct ProgramTag {};
    explicit FPresetPool(ProgramTag);

    FPresetList* appendList(const char* name, bool ownFile);
    // Merges a list read from a stored form into the in-memory list of its name.
    void mergeReadList(FPresetList& read);
    bool writeListFile(const std::string& folder, FPresetList* list);

    CmLinkedList poolLists;    // FPresetList (kinds 0 and 1), owned, creation order
    CmLinkedList folderLists;  // FFilePresetList, not owned
    std::vector<Callback> loadedCallbacks;
    bool programWide = false;
};

// The program's pool.
extern FPresetPool* gPresetPool;
