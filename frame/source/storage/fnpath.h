#pragma once
// FNPath: the path of the local file system, the path type nearly all of the program
// passes around (documents, audio files, presets, settings, folders).
//
// The text form inside stays the program's: backslash separators, the one-character
// root "\", names compared without case. Drive letters ("C:") and UNC texts
// ("\\server\share") from old files still parse and convert as texts; on disk they name
// nothing. Only the platform layer turns the text into a system path (exact name).
//
// Adds to FPath: a cached size (filled by directory iterators), conversion from a
// native text, relative and absolute forms, special folders, unique and legal names,
// an attribute form and a binary form, and the default-path store.
//
// Threading: a path belongs to one thread at a time; the default-path store belongs to
// the main thread.

#include <cstdint>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/fstring.h"
#include "frame/source/base/ftypes.h"
#include "frame/source/storage/fpath.h"

class FNPath : public FPath {
    CM_DECLARE_CLASS(FNPath, FPath)
public:
    // Special locations for the special-folder constructor.
    enum SpecialLocation : Krelthorn::int32 {
        kSettingsFolder = 1,     // per-user settings
        kTemporaryFolder = 2,    // private temporary folder
        kApplicationFolder = 3,  // the executable's folder
        kSystemFolder = 4,
    };

    // Longest text setNativePath takes; longer texts are refused.
    static constexpr Krelthorn::int32 kMaxNativeText = 1023;
    // Folder and name together must stay below this to have a native form.
    static constexpr Krelthorn::int32 kMaxPath = 260;
    // makeUnique gives up after this many names in a row that all exist.
    static constexpr Krelthorn::int32 kMaxUniqueTries = 100000;

    // Empty, with a kind.
    explicit FNPath(Krelthorn::int16 kind = kPathFile) noexcept : FPath(kind) {}
    // In folder: folder := the parent's folder + the parent's name + a backslash, with
    // one separator between them (a root parent has no name to add).
    FNPath(const char* name, const FPath& parent, Krelthorn::int16 kind);
    // From a native text (setNativePath).
    FNPath(const char* text, Krelthorn::int16 kind);
    // The relative form of `target` as seen from the folder `base` (makeRelativeTo);
    // when that is refused the path stays empty.
    FNPath(const FNPath& base, const FNPath& target);
    // Name and kind as given, folder from a special location (setSpecialFolder); when
    // that fails the folder stays empty.
    FNPath(const char* name, Krelthorn::int32 location, Krelthorn::int16 kind,
           const char* subFolder, bool create);
    // Name, kind, hidden flag, cached size, file type, folder.
    FNPath(const FNPath& other);
    // Name, kind, file type and folder; not the hidden flag or the cached size.
    FNPath& operator=(const FNPath& other);
    ~FNPath() override = default;

    // Name and folder equal without case.
    bool operator==(const FNPath& other) const;
    bool operator!=(const FNPath& other) const { return !(*this == other); }

    // --- CmObject ---
    // The other is an FNPath (or subclass) with name and folder equal without case.
    bool isEqual(const CmObject* other) const override;
    // Not an FNPath: -1; else folder, then name, without case.
    std::int32_t compare(const CmObject* other) const override;
    // Name, file type, version 1, kind, folder. True when the archive shows no error.
    bool writeBinary(FBinaryArchive& archive) override;
    // Reads versions 0, 1 (folder with backslashes) and 2 (with slashes). False (the
    // path then holds what was read) when the name, the file type, the version, the
    // kind or the folder cannot be read, for any other version, and on an archive error.
    bool readBinary(FBinaryArchive& archive) override;
    // "Name", "Path" (when not empty), "Type" (when not 0), "FileType" (files with type
    // information).
    bool storeAttributes(FAttributes& attributes) override;
    // False, with nothing restored, without "Name".
    bool restoreAttributes(FAttributes& attributes) override;

    // --- FPath ---
    // The name becomes one that does not exist in the folder ("Untitled" when empty):
    // base-NN.ext, NN counting on from a "-NN" the name ends in or from the highest
    // number of its family in the folder. False, with the name as it was, when
    // kMaxUniqueTries names in a row exist or the counter reaches 999999999.
    bool makeUnique() override;
    void applyExtension(bool replace) override;
    void determineFileType(bool probeContent) override;
    // Both ask the program's native file system (FNFileSystem::program()).
    bool isAbsolute() const override;
    void setPath(const char* text, Krelthorn::int16 newKind) override;
    bool isCaseSensitive() const override { return false; }
    bool isRoot(const char* text) const override;

    // --- operations of native paths ---
    // Makes the name and the folder legal through the native file system's rules
    // (illegal characters replaced; 0 means each rule's default); true.
    virtual bool makeLegal(char replacement);
    // 0 when unknown.
    virtual Krelthorn::int32 getCachedSize() const noexcept {
        return cachedSize < 0 ? 0 : cachedSize;
    }
    // Folder + name into `buffer` (capacity at least kMaxPath); an empty text (and false)
    // when they reach kMaxPath characters together or do not fit the capacity.
    virtual bool getNativePath(char* buffer, Krelthorn::int32 capacity) const;
    // Parses a native text; slashes become backslashes. False (path unchanged) for null
    // or a text longer than kMaxNativeText.
    virtual bool setNativePath(const char* text);

    // Iterators fill the cached size: the low 32 bits of the file size, -1 for unknown.
    void setCachedSize(Krelthorn::int32 size) noexcept { cachedSize = size; }

    // A new absolute path from this relative one and the folder `base`; null when this
    // path is already absolute.
    [[nodiscard]] CmRef<FNPath> createAbsolute(const FNPath& base) const;
    // In place; false (unchanged) when already absolute.
    bool makeAbsolute(const FNPath& base);
    // In place, only when this path is absolute; false (unchanged) otherwise.
    bool makeRelative(const FNPath& base);
    // Fills this path with the relative form of `target` seen from the folder `base`.
    // False, unchanged, unless `base` is a folder and `target` is absolute.
    bool makeRelativeTo(const FNPath& base, const FNPath& target);
    // Leading parent steps of the folder: three-character groups starting with "..".
    Krelthorn::int32 countParentSteps() const;

    // Folder := the special location's path and a backslash, then the sub-folder (when
    // given) and a backslash. With `create` missing folders are made. False (folder
    // unchanged) when the location is unknown or missing.
    bool setSpecialFolder(Krelthorn::int32 location, const char* subFolder, bool create);

    // Default paths ("Default Paths" settings group). saveAsDefault stores the full
    // text under the key (nothing for an empty key); loadDefault reads it back as a
    // native text and takes name, folder and file type, keeping kind and hidden flag;
    // false, unchanged, when nothing is stored under the key.
    bool saveAsDefault(const char* key) const;
    bool loadDefault(const char* key);

private:
    Krelthorn::int32 cachedSize = -1;
};
