#include "frame/source/collect/fregistry.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/registry/registrystore.h"

using Krelthorn::int32;

namespace {

Platform::RegistryStore& registryStore() { return Platform::RegistryStore::program(); }

bool registryRootValid(int32 root) { return root >= 0 && root < Platform::kRegistryRootCount; }

// The key text and value name a path addresses; false for an empty key text.
bool registrySplit(const FNPath& path, std::string& key, std::string& name) {
    FString text;
    if (path.isFolder()) {
        path.getFullPath(text);
        name.clear();
    } else {
        text = path.folderText();
        name = path.getName().getText();
    }
    key = text.getText();
    while (!key.empty() && key.back() == '\\')
        key.pop_back();
    return !key.empty();
}

std::string registryWholeKey(const FNPath& path) {
    FString text;
    path.getFullPath(text);
    return text.getText();
}

// The backup value of a path: "<backup>.<value>" next to the value, or "<backup>" inside
// the key for its default value.
FNPath registryBackupPath(const FNPath& path, const FRegistryBackup& backup) {
    if (path.isFolder()) return FNPath(backup.getName().getText(), path, kPathFile);
    FNPath result(path);
    FString name(backup.getName());
    name.appendChars(".");
    name.append(path.getName());
    result.setName(name.getText());
    return result;
}

std::mutex& registryApplicationNameLock() {
    static std::mutex lock;
    return lock;
}

std::string& registryApplicationName() {
    static std::string name = Platform::kProgramProduct;
    return name;
}

}  // namespace

FRegistry& FRegistry::program() noexcept {
    static FRegistry registry;
    return registry;
}

int32 FRegistry::readValue(int32 root, const FNPath& path, void* buffer, int32 bufferSize,
                           int32 expectedType) {
    std::string key, name;
    if (!registryRootValid(root) || !registrySplit(path, key, name) || bufferSize < 0) return 0;
    std::vector<std::uint8_t> data;
    std::uint32_t type = 0;
    if (!registryStore().readValue(root, key, name, data, type)) return 0;
    if (data.size() > std::size_t(bufferSize) || (data.size() && !buffer)) return 0;
    if (expectedType != -1 && std::uint32_t(expectedType) != type) return 0;
    if (!data.empty()) std::memcpy(buffer, data.data(), data.size());
    return static_cast<int32>(data.size());
}

int32 FRegistry::writeValue(int32 root, const FNPath& path, const void* data, int32 size,
                            int32 type) {
    std::string key, name;
    if (!registryRootValid(root) || !registrySplit(path, key, name) || size < 0) return 0;
    return registryStore().writeValue(root, key, name, std::uint32_t(type), data, size) ? size : 0;
}

int32 FRegistry::maxValueSize(int32 root, const FNPath& path) {
    std::string key, name;
    if (!registryRootValid(root) || !registrySplit(path, key, name)) return 0;
    Platform::RegistryKeyInfo info;
    if (!registryStore().keyInfo(root, key, info)) return 0;
    return static_cast<int32>(info.maxValueSize);
}

int32 FRegistry::count(int32 root, const FNPath& path, bool values) {
    if (!registryRootValid(root)) return 0;
    Platform::RegistryKeyInfo info;
    if (!registryStore().keyInfo(root, registryWholeKey(path), info)) return 0;
    return static_cast<int32>(values ? info.values : info.subKeys);
}

bool FRegistry::enumerate(int32 root, const FNPath& path, FNPath& result, int32 index,
                          bool values) {
    if (!registryRootValid(root) || index < 0) return false;
    const std::string key = registryWholeKey(path);
    std::string name;
    const bool found = values ? registryStore().valueName(root, key, std::uint32_t(index), name)
                              : registryStore().subKeyName(root, key, std::uint32_t(index), name);
    if (!found || name.size() > std::size_t(kMaxEnumName)) return false;
    result = path;
    result.descend(name.c_str(), values ? kPathFile : kPathFolder);
    return true;
}

bool FRegistry::isEmptyKey(int32 root, const FNPath& path) {
    if (!registryRootValid(root)) return false;
    Platform::RegistryKeyInfo info;
    if (!registryStore().keyInfo(root, registryWholeKey(path), info)) return true;
    return info.subKeys == 0 && info.values <= 1;
}

bool FRegistry::getInt(int32 root, const FNPath& path, int32& value) {
    int32 read = 0;
    if (readValue(root, path, &read, 4, kTypeInt32) != 4) return false;
    value = read;
    return true;
}

bool FRegistry::setInt(int32 root, const FNPath& path, int32 value) {
    return writeValue(root, path, &value, 4, kTypeInt32) == 4;
}

bool FRegistry::getString(int32 root, const FNPath& path, FString& text) {
    const int32 size = maxValueSize(root, path);
    if (size <= 0) return false;
    // One byte more, so a stored text without its terminator still ends.
    std::vector<char> buffer(std::size_t(size) + 1, '\0');
    const int32 read = readValue(root, path, buffer.data(), size, kTypeText);
    if (read <= 0) return false;
    return text.assignChars(buffer.data());
}

bool FRegistry::setString(int32 root, const FNPath& path, const char* text) {
    if (!text) text = "";
    const std::size_t length = std::strlen(text) + 1;
    if (length > std::size_t(INT32_MAX)) return false;
    return writeValue(root, path, text, int32(length), kTypeText) == int32(length);
}

bool FRegistry::getLong(int32 root, const FNPath& path, int32& value) {
    FString text;
    if (!getString(root, path, text)) return false;
    // A text that is not a number in range is a failure, not a success with nothing read.
    const char* begin = text.getText();
    char* end = nullptr;
    errno = 0;
    const long number = std::strtol(begin, &end, 10);
    if (end == begin || *end != '\0' || errno == ERANGE || number < INT32_MIN || number > INT32_MAX)
        return false;
    value = int32(number);
    return true;
}

bool FRegistry::setLong(int32 root, const FNPath& path, int32 value) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "%ld", long(value));
    return setString(root, path, buffer);
}

bool FRegistry::getDouble(int32 root, const FNPath& path, double& value) {
    FString text;
    if (!getString(root, path, text)) return false;
    const char* begin = text.getText();
    char* end = nullptr;
    const double number = std::strtod(begin, &end);
    if (end == begin || *end != '\0') return false;
    value = number;
    return true;
}

bool FRegistry::setDouble(int32 root, const FNPath& path, double value) {
    // "%f" would keep six decimals and lose small values; 17 digits read back exactly.
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return setString(root, path, buffer);
}

int32 FRegistry::getBinary(int32 root, const FNPath& path, void* buffer, int32 size) {
    return readValue(root, path, buffer, size, kTypeBinary);
}

int32 FRegistry::setBinary(int32 root, const FNPath& path, const void* data, int32 size) {
    return writeValue(root, path, data, size, kTypeBinary);
}

bool FRegistry::deleteValue(int32 root, const FNPath& path) {
    std::string key, name;
    if (!registryRootValid(root) || !registrySplit(path, key, name)) return false;
    return registryStore().deleteValue(root, key, name);
}

bool FRegistry::deleteKey(int32 root, const FNPath& path) {
    if (!path.isFolder()) return deleteValue(root, path);
    std::string key, name;
    if (!registryRootValid(root) || !registrySplit(path, key, name)) return false;
    if (registryStore().deleteKey(root, key, false)) return true;
    if (!registryStore().keyExists(root, key)) return false;
    // Refused because of sub-keys: names first, as deleting changes the enumeration.
    std::vector<std::string> names;
    std::string sub;
    for (std::uint32_t i = 0; registryStore().subKeyName(root, key, i, sub); ++i)
        if (sub.size() <= 128) names.push_back(sub);
    bool all = true;
    for (const std::string& n : names) {
        FNPath child(n.c_str(), path, kPathFolder);
        if (!deleteKey(root, child)) all = false;
    }
    // The key itself goes too once its sub-keys are gone.
    return registryStore().deleteKey(root, key, false) && all;
}

bool FRegistry::setWithBackup(int32 root, const FNPath& path, const FRegistryBackup& backup,
                              const char* text) {
    if (!text) text = "";
    const FNPath backupPath = registryBackupPath(path, backup);
    FString current;
    if (getString(root, path, current)) {
        if (current.compareChars(text, Krelthorn::kCompareDefault) == 0) return true;
        setString(root, backupPath, current.getText());
    } else {
        setString(root, backupPath, kAbsentMarker);
    }
    return setString(root, path, text);
}

bool FRegistry::restoreBackup(int32 root, const FNPath& path, const FRegistryBackup& backup) {
    const FNPath backupPath = registryBackupPath(path, backup);
    FString saved;
    if (!getString(root, backupPath, saved)) return false;
    if (saved.compareChars(kAbsentMarker, Krelthorn::kCompareDefault) == 0)
        deleteValue(root, path);
    else if (!setString(root, path, saved.getText()))
        return false;
    deleteValue(root, backupPath);
    return true;
}

// --- FRegistryBackup ---

CM_DEFINE_CLASS(FRegistryBackup, CmObject);

FRegistryBackup::FRegistryBackup(const char* backupName) {
    if (backupName && *backupName) {
        name.assignChars(backupName);
        return;
    }
    std::lock_guard<std::mutex> lock(registryApplicationNameLock());
    name.assignChars(registryApplicationName().c_str());
    name.appendChars(".bak");
}

void FRegistryBackup::setApplicationName(const char* applicationName) {
    std::lock_guard<std::mutex> lock(registryApplicationNameLock());
    registryApplicationName() = applicationName ? applicationName : "";
}

const char* FRegistryBackup::getApplicationName() noexcept {
    return registryApplicationName().c_str();
}

// --- FRegistryEntry ---

CM_DEFINE_CLASS(FRegistryEntry, CmObject);

FRegistryEntry::FRegistryEntry(int32 rootIndex, FNPath* keyPath, const char* valueText)
    : root(rootIndex), path(keyPath), text(valueText ? valueText : "") {}

FRegistryEntry::FRegistryEntry(const FRegistryEntry& other)
    : CmObject(other), root(other.root), path(other.path), text(other.text) {
    if (path) path->addRefCount();
}

FRegistryEntry::~FRegistryEntry() {
    if (path) path->releaseCount();
}

bool FRegistryEntry::apply(const FRegistryBackup* backup) {
    if (!path) return false;
    if (backup) return FRegistry::setWithBackup(root, *path, *backup, text.getText());
    return FRegistry::setString(root, *path, text.getText());
}

bool FRegistryEntry::revert(const FRegistryBackup* backup) {
    if (!backup || !path) return false;
    return FRegistry::restoreBackup(root, *path, *backup);
}

bool FRegistryEntry::isApplied() {
    FString current;
    if (!path || !FRegistry::getString(root, *path, current)) return false;
    return current.compare(text, Krelthorn::kCompareDefault) == 0;
}
