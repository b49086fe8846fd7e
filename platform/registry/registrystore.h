#pragma once
// The program's own registry: a small hierarchical key/value store standing in for the
// system registry the settings code expects.
//
// Addressing: a root index (0 "HKEY_LOCAL_MACHINE", 1 "HKEY_CURRENT_USER",
// 2 "HKEY_CLASSES_ROOT"; anything else fails every call) and a key path of names
// separated by backslashes ("Software\Krelthorn\Dravik4"); empty names in a path are
// skipped, so the empty path is the root key. Key and value names compare without case
// (code page case mapping) and keep the case they were created with. The empty value
// name is the key's default value.
//
// Values are typed bytes; the types keep the numbers the settings code uses
// (kRegistryText data carry their terminating 0).
//
// Storage: one file per root, "<root name>.reg" in the folder given (by default the
// per-user settings folder), read on the first call that needs the root. Every change
// is saved at once through AtomicFile; when that save fails the change is undone in
// memory and the call fails, so memory and file never disagree. A file that cannot be
// parsed is renamed to "<file>.bad" (replacing an older one), a warning goes to
// standard error, and the root starts empty.
//
// File format (all numbers little-endian):
//   "DRVREG1\n"
//   key := u32 valueCount, valueCount × (name, u32 type, u32 size, size bytes),
//          u32 subKeyCount, subKeyCount × (name, key)
//   name := u16 length, length bytes (no zero bytes)
// with nothing after the root key. Parsing checks every count against the bytes left,
// the nesting depth, name lengths, value sizes and duplicate names.
//
// Threading: every member may be called from any thread; one mutex guards the store.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace Platform {

// The program's maker and product: they name its settings folder and its key under
// "Software".
inline constexpr char kProgramMaker[] = "Krelthorn";
inline constexpr char kProgramProduct[] = "Dravik4";

// Value types (the numbers of the system registry where one exists).
enum RegistryType : std::uint32_t {
    kRegistryNone = 0,
    kRegistryText = 1,        // zero-terminated narrow text
    kRegistryBinary = 3,      // raw bytes
    kRegistryInt32 = 4,       // 4 bytes
    kRegistryInt64 = 11,      // 8 bytes
    kRegistryDouble = 0x100,  // 8 bytes, IEEE double (the store's own type)
};

constexpr int kRegistryRootCount = 3;
// Limits the file parser and the setters enforce.
constexpr std::size_t kRegistryMaxKeyName = 255;
constexpr std::size_t kRegistryMaxValueName = 16383;
constexpr std::size_t kRegistryMaxValueSize = std::size_t{1} << 20;
constexpr int kRegistryMaxDepth = 64;

// Counts of one key.
struct RegistryKeyInfo {
    std::uint32_t subKeys = 0;
    std::uint32_t values = 0;
    std::uint32_t maxValueSize = 0;  // largest data size of its values
};

class RegistryStore {
public:
    // The store the program uses: the per-user settings folder of the program.
    static RegistryStore& program();

    // Files in `folder` (a disk path); empty: the per-user settings folder, made when
    // the first change is saved.
    explicit RegistryStore(std::string folder = {});
    ~RegistryStore();
    RegistryStore(const RegistryStore&) = delete;
    RegistryStore& operator=(const RegistryStore&) = delete;

    // Another folder; loaded roots are dropped and read again from there when needed.
    void setFolder(std::string folder);
    // "HKEY_…" for a valid root, null otherwise.
    static const char* rootName(int root) noexcept;
    // The disk path of the root's file; empty when no folder can be determined.
    std::string filePath(int root) const;

    bool keyExists(int root, std::string_view key);
    // Value bytes and type; false when the key or the value does not exist.
    bool readValue(int root, std::string_view key, std::string_view name,
                   std::vector<std::uint8_t>& data, std::uint32_t& type);
    // Creates missing keys; false (nothing changed) for names or sizes over the limits,
    // or when the file cannot be saved.
    bool writeValue(int root, std::string_view key, std::string_view name, std::uint32_t type,
                    const void* data, std::size_t size);
    bool deleteValue(int root, std::string_view key, std::string_view name);
    // Without `recursive` a key with sub-keys is refused, as the system registry does.
    // The root key itself cannot be deleted.
    bool deleteKey(int root, std::string_view key, bool recursive);
    bool keyInfo(int root, std::string_view key, RegistryKeyInfo& info);
    // Names in the order of the store (without case); false past the end.
    bool subKeyName(int root, std::string_view key, std::uint32_t index, std::string& name);
    bool valueName(int root, std::string_view key, std::uint32_t index, std::string& name);

    // The file parser, open for tests and the fuzz target: false for a damaged file.
    struct Key;
    static bool parse(const std::uint8_t* data, std::size_t size, Key& root);
    static void serialize(const Key& root, std::string& out);

    struct NameLess {
        bool operator()(const std::string& a, const std::string& b) const noexcept;
    };
    struct Value {
        std::uint32_t type = kRegistryNone;
        std::vector<std::uint8_t> data;
    };
    struct Key {
        std::map<std::string, Value, NameLess> values;
        std::map<std::string, std::unique_ptr<Key>, NameLess> subKeys;
    };

private:
    Key* rootKey(int root);  // loads on first use; null for an invalid root
    Key* findKey(Key* root, std::string_view path);
    bool save(int root);
    void load(int root);

    std::mutex mutex_;
    std::string folder_;
    std::unique_ptr<Key> roots_[kRegistryRootCount];
};

}  // namespace Platform
