#pragma once
// FModuleScanner: walks a folder tree for module files, makes an item of each accepted
// file and keeps a cache section per item in the defaults pool, so that a file whose
// modification time has not changed is restored from its section instead of being read
// again. The component registry derives from it ("module-folder collection": its
// createModule, restoreModuleInfo and storeModuleInfo are createItem, restoreItem and
// storeItem here; scanOnce is scan, relativeLocation is getRelativeName).
//
// Cache key of an item: the scanner's name, then the item's folder relative to the
// scanner's own folder (`name` inside the program folder), then the file's title; a
// file outside that folder is keyed by the name, a backslash and its title.
//
// Threading: UI thread only; nothing is locked.

#include <cstdint>

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/cmobject.h"
#include "frame/source/base/fstring.h"
#include "frame/source/base/ftypes.h"

class FDefaultPool;
class FDefaults;
class FFileType;
class FNPath;
class FPath;

class FModuleScanner {
public:
    // The section number of the cache sections.
    static constexpr Krelthorn::int32 kCacheIndex = 1;
    // The integer entry holding the file's modification stamp.
    static constexpr const char* kLastModifiedEntry = "LastModified";

    explicit FModuleScanner(const char* name);
    FModuleScanner(const FModuleScanner&) = delete;
    FModuleScanner& operator=(const FModuleScanner&) = delete;
    // Releases the items.
    virtual ~FModuleScanner();

    // --- operations subclasses refine, in this order ---
    // Module files: description "Module", type "shlb", extensions "dll" and "so" (the
    // system's own form of a plug-in library). One static record.
    virtual const FFileType& getFileType() const;
    // A native path of kind 3, or a path whose file type matches getFileType.
    virtual bool accepts(FPath& path);
    // A new item (one reference for the caller) or null. Base: null.
    [[nodiscard]] virtual CmObject* createItem(const FPath& path);
    // Fill the item from its cache section. Base: false.
    virtual bool restoreItem(FDefaults& section, CmObject* item);
    // Describe the item anew and write its cache section. Base: true.
    virtual bool storeItem(FDefaults& section, CmObject* item);
    // The file an item stands for; no reference. Base: the item itself when it is a
    // path, else null. Items without a path are neither cached nor kept.
    virtual const FPath* getItemPath(const CmObject* item) const;
    // The name the list helpers compare: the item path's name without extension.
    virtual bool getItemName(const CmObject* item, Krelthorn::String& name) const;

    // --- scanning ---
    // Once: the folder `name` inside the program folder (with its sub-folders). Later
    // calls answer 0. The number of items added.
    Krelthorn::int32 scan();
    Krelthorn::int32 scanOnce() { return scan(); }
    // Clears the scanned flag and scans again; only items not listed yet are added.
    Krelthorn::int32 rescan();
    // Any native folder with its sub-folders: with a file type only files of that type,
    // otherwise those that `accepts`. The number of items added (0 for a missing folder
    // or a path that is not native).
    Krelthorn::int32 scanFolder(const FPath& folder, const FFileType* type);
    // One file as one step of a scan; true when an item was added.
    bool addFile(const FPath& path);

    // The cache steps: restore from an unchanged section and list the item, or drop the
    // stale section (false); describe anew, stamp the section and list the item.
    bool tryRestore(CmObject* item);
    bool store(CmObject* item);
    Krelthorn::String makeCacheKey(const FPath& path) const;
    // The item's folder relative to the folder being scanned (case ignored), without
    // separators at either end; empty when it lies directly in it. False (empty text)
    // when no scan runs or the path lies outside.
    bool getRelativeName(const FPath& itemPath, Krelthorn::String& name) const;
    bool relativeLocation(const FPath& itemPath, Krelthorn::String& name) const {
        return getRelativeName(itemPath, name);
    }

    // --- the items ---
    Krelthorn::int32 countItems() const { return items->getCount(); }
    CmObject* itemAt(Krelthorn::int32 index) const { return items->at(index); }
    // Takes the item out of the list; the caller gets the list's reference. Null when
    // out of range.
    [[nodiscard]] CmObject* takeItemAt(Krelthorn::int32 index);
    // The first item whose name equals the text (default comparison), or -1 / null.
    Krelthorn::int32 indexOfItemNamed(const char* text) const;
    CmObject* findItemNamed(const char* text) const;
    const CmLinkedList& getItems() const noexcept { return *items; }

    const Krelthorn::String& getName() const noexcept { return name; }
    Krelthorn::int32 getCacheIndex() const noexcept { return cacheIndex; }
    bool isScanned() const noexcept { return scanned; }
    // The folder being walked; null outside a scan.
    const FNPath* getCurrentRoot() const noexcept { return currentRoot.get(); }

    // The folder that holds the scanner's folder: the program folder unless one is set
    // (tests, tools). Null goes back to the program folder.
    void setProgramFolder(const FNPath* folder);
    // The scanner's own folder: `name` inside the program folder.
    CmRef<FNPath> getOwnFolder() const;
    // The pool holding the cache sections: the program's unless one is set (not owned;
    // it must outlive its use here). Null goes back to the program's pool.
    void setDefaultPool(FDefaultPool* pool) noexcept { defaultPool = pool; }
    FDefaultPool& getDefaultPool() const;

private:
    // Creates the item for one accepted path and files it; true when it was listed.
    bool fileOne(const FPath& path);
    Krelthorn::int32 walk(const FNPath& root, const FFileType* type);

    CmRef<CmLinkedList> items;
    Krelthorn::String name;
    Krelthorn::int32 cacheIndex = kCacheIndex;
    bool scanned = false;
    CmRef<FNPath> currentRoot;
    CmRef<FNPath> programFolder;
    FDefaultPool* defaultPool = nullptr;
};
