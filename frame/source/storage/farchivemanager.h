#pragma once
// FArchiveManager: the program-wide registry of archives reached through URLs. An
// archive registered under a scheme and an id is named by URLs of the form
//   scheme:\\NAME\inner\path
// where NAME is the id as 32 upper-case hexadecimal digits. The native file system asks
// the manager first for every path and routes the operation into the archive with the
// inner path; the archive roots are listed among the volumes.
//
// Archives are not owned: whoever registers one keeps it alive until it unregisters it
// (or until the program ends).
//
// Threading: no locks; used from the thread that opens files.

#include <cstdint>
#include <memory>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/fstring.h"
#include "frame/source/base/ftypes.h"
#include "frame/source/base/fuid.h"
#include "frame/source/collect/cthashtable.h"
#include "frame/source/storage/ffileiterator.h"

class CmContainer;
class FFileArchive;
class FNPath;
class FPath;

// One registered archive.
class ArchiveEntry : public CmObject {
    CM_DECLARE_CLASS(ArchiveEntry, CmObject)
public:
    ArchiveEntry() noexcept = default;
    // The archive is not owned.
    ArchiveEntry(const char* scheme, const char* name, FFileArchive* archive);
    ArchiveEntry(const ArchiveEntry&) = default;
    ArchiveEntry& operator=(const ArchiveEntry&) = delete;
    ~ArchiveEntry() override = default;

    const FString& getScheme() const noexcept { return scheme; }
    const FString& getName() const noexcept { return name; }
    FFileArchive* getArchive() const noexcept { return archive; }

private:
    FString scheme;
    FString name;
    FFileArchive* archive = nullptr;
};

class FArchiveManager : public CmObject {
    CM_DECLARE_CLASS_COMMON(FArchiveManager, CmObject)
    // There is one manager: not copied.
    CmObject* clone() const override { return nullptr; }

public:
    // Schemes in use.
    static constexpr const char* kPackScheme = "razuvira";
    static constexpr const char* kSoundScheme = "tonecradle";
    static constexpr Krelthorn::int32 kBucketCount = 10;

    // The one manager, made on first use and released at program exit.
    static FArchiveManager& getInstance();
    // The manager when it exists (null before its first use and after the program's
    // exit released it): for code that only looks archives up, such as the native file
    // system, which may still run while static objects are destroyed.
    static FArchiveManager* peekInstance() noexcept;

    FArchiveManager(const FArchiveManager&) = delete;
    FArchiveManager& operator=(const FArchiveManager&) = delete;
    // Removes and releases every entry.
    ~FArchiveManager() override;

    // False for a null archive, an empty scheme, an all-zero id or a name already
    // registered (the first registration stays).
    bool registerArchive(FFileArchive* archive, const char* scheme, const Krelthorn::FUID& id);
    // Removes the entry of that scheme and id; true when there was one. The archive is
    // not touched: its owner may then destroy it.
    bool unregisterArchive(const char* scheme, const Krelthorn::FUID& id);
    // Looked up as given, then upper-cased, then lower-cased. Not referenced for the
    // caller; valid while registered.
    ArchiveEntry* findEntry(const char* name) const;
    bool hasName(const char* name) const { return findEntry(name) != nullptr; }
    Krelthorn::int32 countArchives() const { return table.getCount(); }

    // Text before the first ":\\"; false when there is none or it starts the text.
    static bool getScheme(const FPath* path, FString& scheme);
    static bool getSchemeOfText(const char* text, FString& scheme);
    // After the first ":\\" up to the next backslash or the end, upper-cased; false
    // when empty or without separator.
    static bool getArchiveName(const char* text, FString& name);
    // scheme:\\NAME; false when either part is missing.
    static bool getUrlPrefix(const FPath* path, FString& prefix);
    static bool getUrlPrefixOfText(const char* text, FString& prefix);
    // The full text begins with one of the schemes and a colon (registered or not).
    static bool isArchiveUrl(const FPath* path);
    static bool isArchiveUrlText(const char* text);
    // The path's archive name is registered.
    bool isRegisteredUrl(const FPath* path) const;
    bool isRegisteredText(const char* text) const;
    // scheme:\\NAME or scheme:\\NAME\ with a non-empty name and nothing after it.
    static bool isArchiveRoot(const char* text);

    // The registered archive the path points into, or null.
    FFileArchive* getFileSystem(const FPath* path) const;
    // The path inside the archive ("\" for the bare prefix), with the path's folder
    // flag; null when the text does not begin with its URL prefix.
    [[nodiscard]] CmRef<FPath> toArchivePath(const FPath* path) const;
    // A folder path scheme:\\NAME of a registered archive; null otherwise.
    [[nodiscard]] CmRef<FNPath> getRootUrl(const char* name) const;
    // Lists the path's folder in its archive as URL paths; null when the archive is not
    // registered, the path cannot be converted or the folder is missing.
    [[nodiscard]] std::unique_ptr<FFileIterator> newIterator(const FPath* path) const;
    // Adds a new folder path scheme:\\NAME per registered archive. A sharing list adds
    // its own reference; any other takes over the new path's.
    void collectRoots(CmContainer& list) const;

private:
    // One hash table entry: the name and the entry, which the table's owner releases.
    struct Slot {
        FString key;
        ArchiveEntry* entry = nullptr;
        bool operator==(const Slot& other) const { return key.compare(other.key) == 0; }
    };
    static std::int32_t hashSlot(const Slot& slot, std::int32_t bucketCount);

    FArchiveManager();
    ArchiveEntry* lookUp(const char* name) const;

    mutable CmTHashTable<Slot> table;
};

// Lists a folder of an archive as archive URLs: the archive's own iterator with every
// inner path turned into prefix + inner text.
class FFileIteratorUrlWrapper : public FFileIterator {
    CM_DECLARE_CLASS(FFileIteratorUrlWrapper, FFileIterator)
public:
    FFileIteratorUrlWrapper() noexcept;
    // Takes over the inner path's reference and the archive's iterator.
    FFileIteratorUrlWrapper(CmRef<FPath> innerPath, const char* prefix,
                            std::unique_ptr<FFileIterator> archiveIterator);
    FFileIteratorUrlWrapper(const FFileIteratorUrlWrapper& other);
    FFileIteratorUrlWrapper& operator=(const FFileIteratorUrlWrapper&) = delete;
    ~FFileIteratorUrlWrapper() override;

    // The URL path is owned by the wrapper and valid until the next step.
    FPath* current() override;
    FPath* next() override;
    // Resets the archive's iterator.
    void reset() override;

private:
    FPath* toUrl(FPath* inner);

    CmRef<FPath> innerPath;
    FString prefix;
    std::unique_ptr<FFileIterator> archiveIterator;
    CmRef<FNPath> urlPath;
};
