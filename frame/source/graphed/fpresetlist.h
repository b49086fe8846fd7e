#pragma once
// Preset lists: named trees of presets (FPreset) with sub-lists.
//
// FPresetList keeps its presets in memory; the preset pool owns it. FPresetListOwnFile
// is the same list, written by the pool into a file of its own. FFilePresetList is
// backed by a folder: each preset is a file of it, each sub-list a sub-folder; it reads
// the folder once, at its first use, and is counted by its users (retainList and
// releaseList).
//
// The virtual operations below are the interface every user of a list works with;
// their order is fixed. An index always counts within the list's own presets.
//
// Ownership: addPreset takes over the caller's reference to the object for the
// in-memory kinds, while the folder-backed kind writes the object and leaves the
// caller's reference alone. getPresetObject lends the list's object for the in-memory
// kinds and hands a newly read object (which the caller releases) for the folder kind.
//
// Older stored data names the in-memory list "PPresetList".
//
// Threading: UI thread only, no locks.

#include <cstdint>

#include "frame/source/base/cmarray.h"
#include "frame/source/base/cmobject.h"
#include "frame/source/base/fstring.h"
#include "frame/source/base/ftypes.h"

class CmContainer;
class FFileType;
class FNPath;
class FPreset;

// Longest preset or list name that may become a file or folder name.
constexpr Krelthorn::int32 kMaxPresetNameLength = 128;

// Whether a name the user typed may name a preset file or a list folder: not empty, at
// most kMaxPresetNameLength characters, no path separator ("/" or "\"), no ":", no
// control character, not "." or "..", and no leading or trailing blank or dot.
bool isLegalPresetName(const char* name) noexcept;

// The file type of single preset files: "Krelthorn Preset File", "TEXT", "xml".
const FFileType& presetFileType();

class FPresetList : public CmObject {
    CM_DECLARE_CLASS(FPresetList, CmObject)
public:
    enum Kind : Krelthorn::int32 { kMemoryList = 0, kOwnFileList = 1, kFolderList = 2 };

    // Empty, without a name.
    FPresetList();
    explicit FPresetList(const char* name);
    // The name, and copies of every preset record and sub-list (preset objects shared).
    FPresetList(const FPresetList& other);
    FPresetList& operator=(const FPresetList&) = delete;
    ~FPresetList() override;

    // --- the list interface (order fixed) ---
    virtual Krelthorn::int32 countPresets();
    // Null for a bad index; an empty text when the preset has no name.
    virtual const char* getPresetName(Krelthorn::int32 index);
    // See the ownership note above; null for a bad index.
    virtual CmObject* getPresetObject(Krelthorn::int32 index);
    // Only a modifiable preset; sets its renamed flag.
    virtual bool renamePreset(Krelthorn::int32 index, const char* newName);
    virtual bool isPresetModifiable(Krelthorn::int32 index);
    virtual bool isPresetRenamed(Krelthorn::int32 index);
    virtual void clearPresetRenamed(Krelthorn::int32 index);
    // Index -1 appends; 0 to the count inserts there. Answers the new preset's index,
    // or -1 (the object released) for any other index.
    virtual Krelthorn::int32 addPreset(CmObject* object, const char* name, bool modifiable,
                                       Krelthorn::int32 index = -1);
    // Only a modifiable preset.
    virtual bool removePreset(Krelthorn::int32 index);
    // True when any preset was removed.
    virtual bool removeFixedPresets();
    // Adds each preset's object (those that have one) to the container, in list order.
    virtual bool collectPresetObjects(CmContainer& container);
    // A use of the list; nothing for the in-memory kinds, which the pool owns.
    virtual void retainList();
    virtual void releaseList();
    virtual Krelthorn::int32 countSubLists();
    // No reference added; null for a bad index.
    virtual FPresetList* getSubList(Krelthorn::int32 index);
    // The first sub-list of that name (default compare mode); no reference added.
    virtual FPresetList* findSubList(const char* name);
    // Appends a new empty list; no reference added.
    virtual FPresetList* addSubList(const char* name);
    virtual Krelthorn::int32 getKind();
    // --- end of the list interface ---

    const Krelthorn::String& getName() const noexcept { return name; }
    bool setName(const char* text) { return name.assignChars(text); }
    // The preset record itself; no reference added, null for a bad index.
    FPreset* getPreset(Krelthorn::int32 index) const;

    // Removes every preset and every sub-list.
    void removeAll();
    // Takes the read list's presets (appended, moved) and merges its sub-lists into
    // those of the same name, adopting the others; the read list ends with no sub-lists
    // and no presets.
    void merge(FPresetList& readList);

    // Binary archive (older settings): the name, then a linked-list record of the
    // modifiable presets. Sub-lists have no form here.
    bool readBinary(FBinaryArchive& archive) override;
    bool writeBinary(FBinaryArchive& archive) override;
    // "ID", "Presets" (modifiable presets with an object) and "SubLists". A list with
    // nothing to store answers false and leaves the node untouched.
    bool storeAttributes(FAttributes& node) override;
    // Empties the list, then needs "ID"; the first unreadable entry ends its queue.
    bool restoreAttributes(FAttributes& node) override;

protected:
    // Whether storeAttributes would store anything.
    bool hasStoredContent() const;

    Krelthorn::String name;
    CmArray presets;
    CmArray subLists;
};

class FPresetListOwnFile : public FPresetList {
    CM_DECLARE_CLASS(FPresetListOwnFile, FPresetList)
public:
    FPresetListOwnFile() = default;
    explicit FPresetListOwnFile(const char* name) : FPresetList(name) {}
    FPresetListOwnFile(const FPresetListOwnFile& other) = default;
    ~FPresetListOwnFile() override = default;

    Krelthorn::int32 getKind() override { return kOwnFileList; }
};

// Preset files are attribute-tree XML documents whose root element is the list's type
// followed by "Preset", holding "Can Modify" and the object as "Preset". Names that
// become file or folder names must pass isLegalPresetName.
class FFilePresetList : public FPresetList {
    CM_DECLARE_CLASS(FFilePresetList, FPresetList)
public:
    // No folder; counts as read.
    FFilePresetList();
    // Over a copy of the folder path. The name is the folder's name; without a type the
    // type is that name with every blank replaced by "_".
    explicit FFilePresetList(const FNPath& folder, const char* type = nullptr);
    // Shares the folder path.
    FFilePresetList(const FFilePresetList& other);
    ~FFilePresetList() override;

    Krelthorn::int32 countPresets() override;
    const char* getPresetName(Krelthorn::int32 index) override;
    // A newly read object (the caller releases it); null when the file cannot be read.
    CmObject* getPresetObject(Krelthorn::int32 index) override;
    // Renames the file; the list changes only when that succeeded.
    bool renamePreset(Krelthorn::int32 index, const char* newName) override;
    bool isPresetModifiable(Krelthorn::int32 index) override;
    bool isPresetRenamed(Krelthorn::int32 index) override;
    void clearPresetRenamed(Krelthorn::int32 index) override;
    // Writes a new file (never over an existing one); the index is not used. -1 for an
    // illegal name, an existing file, no object or a failed write.
    Krelthorn::int32 addPreset(CmObject* object, const char* name, bool modifiable,
                               Krelthorn::int32 index = -1) override;
    // Deletes the file; the list changes only when that succeeded.
    bool removePreset(Krelthorn::int32 index) override;
    bool removeFixedPresets() override;
    // Adds nothing: the objects live in files.
    bool collectPresetObjects(CmContainer& container) override;
    // A reference each; the last release first leaves the set of folder lists.
    void retainList() override;
    void releaseList() override;
    Krelthorn::int32 countSubLists() override;
    FPresetList* getSubList(Krelthorn::int32 index) override;
    FPresetList* findSubList(const char* name) override;
    // A sub-list over a folder of that name, with this list's type; the folder is made
    // with its first preset file. Null for an illegal name.
    FPresetList* addSubList(const char* name) override;
    Krelthorn::int32 getKind() override { return kFolderList; }

    // No reference added; null for a list made without a folder.
    const FNPath* getFolder() const noexcept { return folder; }
    const Krelthorn::String& getType() const noexcept { return type; }
    bool isScanned() const noexcept { return scanned; }
    // The container that lists this list while it is in use (the pool's folder lists);
    // the last releaseList removes the list from it. Not counted; null for none.
    void setFolderListSet(CmContainer* set) noexcept { folderListSet = set; }

    // Reads the folder now when that has not happened yet: sub-folders become sub-lists
    // of this list's type (in listing order), preset files presets (sorted by name).
    // Hidden entries and links to folders are passed over.
    void scanFolder();

private:
    // The path of the preset file `presetName` in the folder, or null.
    CmRef<FNPath> presetFilePath(const char* presetName) const;
    // The root element name of the preset documents.
    Krelthorn::String documentRoot() const;
    void sortPresets();

    FNPath* folder = nullptr;
    CmContainer* folderListSet = nullptr;
    Krelthorn::String type;
    bool scanned = true;
};
