#pragma once
// FRegistry: typed access to the program's registry (Platform::RegistryStore, one file
// per root in the per-user settings folder) addressed by a root index and a native path.
// A folder path names a key and addresses its default value; any other path names the
// value called by its last name inside the key of its folder part.
//
// Root indexes: 0 "HKEY_LOCAL_MACHINE", 1 "HKEY_CURRENT_USER", 2 "HKEY_CLASSES_ROOT";
// any other index fails every call. An empty key text fails the value operations and
// deleteKey; count, enumerate and isEmptyKey then address the root key.
//
// FRegistryBackup names the backup values of setWithBackup; FRegistryEntry is one text
// value to set, check and restore.
//
// Threading: FRegistry's operations may be called from any thread (the store locks);
// backups and entries belong to one thread at a time.

#include <cstddef>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/fstring.h"
#include "frame/source/base/ftypes.h"
#include "frame/source/storage/fnpath.h"

class FRegistryBackup;

class FRegistry {
public:
    enum Root : Krelthorn::int32 {
        kLocalMachine = 0,
        kCurrentUser = 1,
        kClassesRoot = 2,
    };
    // Value types of the store.
    enum Type : Krelthorn::int32 {
        kTypeText = 1,
        kTypeBinary = 3,
        kTypeInt32 = 4,
        kTypeInt64 = 11,
        kTypeDouble = 0x100,
    };
    // Longest name enumerate hands out.
    static constexpr Krelthorn::int32 kMaxEnumName = 1024;
    // Written into a backup when the value did not exist (or could not be read).
    static constexpr const char* kAbsentMarker = "~~~";

    // The one instance the program keeps; the operations read nothing from it.
    static FRegistry& program() noexcept;

    // Bytes read, 0 on any failure: the value must fit the buffer and, unless
    // expectedType is -1, have that type.
    static Krelthorn::int32 readValue(Krelthorn::int32 root, const FNPath& path, void* buffer,
                                      Krelthorn::int32 bufferSize, Krelthorn::int32 expectedType);
    // The size on success, 0 otherwise; the key is created when missing.
    static Krelthorn::int32 writeValue(Krelthorn::int32 root, const FNPath& path, const void* data,
                                       Krelthorn::int32 size, Krelthorn::int32 type);
    // The largest data size of the key's values; 0 when the key cannot be opened.
    static Krelthorn::int32 maxValueSize(Krelthorn::int32 root, const FNPath& path);
    // Sub-keys (values clear) or values of the key named by the whole path; 0 when it
    // cannot be opened.
    static Krelthorn::int32 count(Krelthorn::int32 root, const FNPath& path, bool values);
    // The index-th sub-key or value name of the key named by the whole path; `result`
    // becomes the path with that name appended (a folder for a sub-key).
    static bool enumerate(Krelthorn::int32 root, const FNPath& path, FNPath& result,
                          Krelthorn::int32 index, bool values);
    // No sub-keys and at most one value, or the key cannot be opened.
    static bool isEmptyKey(Krelthorn::int32 root, const FNPath& path);

    static bool getInt(Krelthorn::int32 root, const FNPath& path, Krelthorn::int32& value);
    static bool setInt(Krelthorn::int32 root, const FNPath& path, Krelthorn::int32 value);
    // Text values only; another type reads as missing.
    static bool getString(Krelthorn::int32 root, const FNPath& path, FString& text);
    // Null stores the empty text.
    static bool setString(Krelthorn::int32 root, const FNPath& path, const char* text);
    // A number kept as text; reading fails unless the whole text is a number in range.
    static bool getLong(Krelthorn::int32 root, const FNPath& path, Krelthorn::int32& value);
    static bool setLong(Krelthorn::int32 root, const FNPath& path, Krelthorn::int32 value);
    // A double kept as text, with enough digits to read back the same double.
    static bool getDouble(Krelthorn::int32 root, const FNPath& path, double& value);
    static bool setDouble(Krelthorn::int32 root, const FNPath& path, double value);
    // Bytes read or written; 0 on failure.
    static Krelthorn::int32 getBinary(Krelthorn::int32 root, const FNPath& path, void* buffer,
                                      Krelthorn::int32 size);
    static Krelthorn::int32 setBinary(Krelthorn::int32 root, const FNPath& path, const void* data,
                                      Krelthorn::int32 size);

    static bool deleteValue(Krelthorn::int32 root, const FNPath& path);
    // A value path deletes the value. A key with sub-keys has them deleted first,
    // recursively, and is then deleted itself; true only when all of that succeeded.
    static bool deleteKey(Krelthorn::int32 root, const FNPath& path);

    // Keeps the value's current text (or the absent marker) in the backup value, then
    // writes `text`; writes nothing when the text is already the current one.
    static bool setWithBackup(Krelthorn::int32 root, const FNPath& path,
                              const FRegistryBackup& backup, const char* text);
    // Puts the backed-up text back (deleting the value for the absent marker) and
    // deletes the backup value; false, nothing changed, without a backup value.
    static bool restoreBackup(Krelthorn::int32 root, const FNPath& path,
                              const FRegistryBackup& backup);
};

// The name of the backup values: the given one, or, when empty, the application's
// name followed by ".bak".
class FRegistryBackup : public CmObject {
    CM_DECLARE_CLASS(FRegistryBackup, CmObject)
public:
    explicit FRegistryBackup(const char* name = nullptr);

    const Krelthorn::String& getName() const noexcept { return name; }

    // The application's name for default backup names (the application object sets it
    // while it starts); "Dravik4" until then.
    static void setApplicationName(const char* applicationName);
    static const char* getApplicationName() noexcept;

private:
    Krelthorn::String name;
};

// One text value to set with a backup, check and restore. Owns a reference to its path.
class FRegistryEntry : public CmObject {
    CM_DECLARE_CLASS(FRegistryEntry, CmObject)
public:
    // Root 0, no path, empty text.
    FRegistryEntry() noexcept = default;
    // Takes over the caller's reference to `path`.
    FRegistryEntry(Krelthorn::int32 root, FNPath* path, const char* text);
    // Root and text copied, the path shared.
    FRegistryEntry(const FRegistryEntry& other);
    FRegistryEntry& operator=(const FRegistryEntry&) = delete;
    ~FRegistryEntry() override;

    // With a backup setWithBackup, else setString of the text. False without a path.
    virtual bool apply(const FRegistryBackup* backup);
    // False without a backup (or path); else restoreBackup.
    virtual bool revert(const FRegistryBackup* backup);
    // The value reads as text equal to the entry's text (default compare mode).
    virtual bool isApplied();

    Krelthorn::int32 getRoot() const noexcept { return root; }
    FNPath* getPath() const noexcept { return path; }
    const Krelthorn::String& getText() const noexcept { return text; }

private:
    Krelthorn::int32 root = 0;
    FNPath* path = nullptr;
    Krelthorn::String text;
};
