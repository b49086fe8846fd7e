#include "platform/registry/registrystore.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/files/atomicfile.h"
#include "platform/files/file.h"
#include "platform/files/specialfolders.h"
#include "platform/text/codepage.h"

namespace Platform {

namespace {

constexpr char kRegistryMagic[8] = {'D', 'R', 'V', 'R', 'E', 'G', '1', '\n'};
constexpr const char* kRegistryRootNames[kRegistryRootCount] = {
    "HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER", "HKEY_CLASSES_ROOT"};

// Splits a backslash path into its non-empty names.
std::vector<std::string_view> registrySplitPath(std::string_view path) {
    std::vector<std::string_view> names;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('\\', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) names.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

bool registryNameValid(std::string_view name, std::size_t limit) {
    return name.size() <= limit && name.find('\0') == std::string_view::npos;
}

class RegistryReader {
public:
    RegistryReader(const std::uint8_t* data, std::size_t size) : data_(data), left_(size) {}
    std::size_t left() const { return left_; }
    bool u16(std::uint32_t& v) {
        if (left_ < 2) return false;
        v = std::uint32_t(data_[0]) | std::uint32_t(data_[1]) << 8;
        skip(2);
        return true;
    }
    bool u32(std::uint32_t& v) {
        if (left_ < 4) return false;
        v = std::uint32_t(data_[0]) | std::uint32_t(data_[1]) << 8 | std::uint32_t(data_[2]) << 16 |
            std::uint32_t(data_[3]) << 24;
        skip(4);
        return true;
    }
    bool bytes(std::size_t count, const std::uint8_t*& out) {
        if (left_ < count) return false;
        out = data_;
        skip(count);
        return true;
    }
    bool name(std::string& out, std::size_t limit) {
        std::uint32_t length = 0;
        const std::uint8_t* p = nullptr;
        if (!u16(length) || length > limit || !bytes(length, p)) return false;
        out.assign(reinterpret_cast<const char*>(p), length);
        return out.find('\0') == std::string::npos;
    }

private:
    void skip(std::size_t n) {
        data_ += n;
        left_ -= n;
    }
    const std::uint8_t* data_;
    std::size_t left_;
};

bool registryParseKey(RegistryReader& in, RegistryStore::Key& key, int depth) {
    if (depth > kRegistryMaxDepth) return false;
    std::uint32_t count = 0;
    // Smallest value record: name length, type, size.
    if (!in.u32(count) || count > in.left() / 10) return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string name;
        std::uint32_t type = 0, size = 0;
        const std::uint8_t* bytes = nullptr;
        if (!in.name(name, kRegistryMaxValueName) || !in.u32(type) || !in.u32(size) ||
            size > kRegistryMaxValueSize || !in.bytes(size, bytes))
            return false;
        RegistryStore::Value value;
        value.type = type;
        value.data.assign(bytes, bytes + size);
        if (!key.values.emplace(std::move(name), std::move(value)).second) return false;
    }
    // Smallest sub-key record: name length and two empty counts.
    if (!in.u32(count) || count > in.left() / 10) return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string name;
        if (!in.name(name, kRegistryMaxKeyName) || name.empty()) return false;
        auto sub = std::make_unique<RegistryStore::Key>();
        if (!registryParseKey(in, *sub, depth + 1)) return false;
        if (!key.subKeys.emplace(std::move(name), std::move(sub)).second) return false;
    }
    return true;
}

void registryPutU32(std::string& out, std::uint32_t v) {
    const char b[4] = {char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF),
                       char(v >> 24 & 0xFF)};
    out.append(b, 4);
}

void registryPutName(std::string& out, const std::string& name) {
    const char b[2] = {char(name.size() & 0xFF), char(name.size() >> 8 & 0xFF)};
    out.append(b, 2);
    out.append(name);
}

void registrySerializeKey(const RegistryStore::Key& key, std::string& out) {
    registryPutU32(out, static_cast<std::uint32_t>(key.values.size()));
    for (const auto& [name, value] : key.values) {
        registryPutName(out, name);
        registryPutU32(out, value.type);
        registryPutU32(out, static_cast<std::uint32_t>(value.data.size()));
        out.append(reinterpret_cast<const char*>(value.data.data()), value.data.size());
    }
    registryPutU32(out, static_cast<std::uint32_t>(key.subKeys.size()));
    for (const auto& [name, sub] : key.subKeys) {
        registryPutName(out, name);
        registrySerializeKey(*sub, out);
    }
}

}  // namespace

bool RegistryStore::NameLess::operator()(const std::string& a,
                                         const std::string& b) const noexcept {
    return compareAnsiNoCase(a, b) < 0;
}

RegistryStore& RegistryStore::program() {
    static RegistryStore store;
    return store;
}

RegistryStore::RegistryStore(std::string folder) : folder_(std::move(folder)) {}

RegistryStore::~RegistryStore() = default;

void RegistryStore::setFolder(std::string folder) {
    std::lock_guard<std::mutex> lock(mutex_);
    folder_ = std::move(folder);
    for (auto& root : roots_)
        root.reset();
}

const char* RegistryStore::rootName(int root) noexcept {
    return root >= 0 && root < kRegistryRootCount ? kRegistryRootNames[root] : nullptr;
}

std::string RegistryStore::filePath(int root) const {
    if (!rootName(root)) return {};
    const std::string folder =
        folder_.empty() ? settingsFolder(kProgramMaker, kProgramProduct, false) : folder_;
    if (folder.empty()) return {};
    return folder + "/" + rootName(root) + ".reg";
}

bool RegistryStore::parse(const std::uint8_t* data, std::size_t size, Key& root) {
    root.values.clear();
    root.subKeys.clear();
    if (size < sizeof kRegistryMagic || std::memcmp(data, kRegistryMagic, sizeof kRegistryMagic))
        return false;
    RegistryReader in(data + sizeof kRegistryMagic, size - sizeof kRegistryMagic);
    if (registryParseKey(in, root, 0) && in.left() == 0) return true;
    root.values.clear();
    root.subKeys.clear();
    return false;
}

void RegistryStore::serialize(const Key& root, std::string& out) {
    out.assign(kRegistryMagic, sizeof kRegistryMagic);
    registrySerializeKey(root, out);
}

void RegistryStore::load(int root) {
    roots_[root] = std::make_unique<Key>();
    const std::string path = filePath(root);
    if (path.empty()) return;
    std::string bytes;
    std::uint32_t error = 0;
    if (!readWholeFile(path, bytes, &error)) {
        if (error != 2)
            std::fprintf(stderr, "registry: cannot read %s (error %u); starting empty\n",
                         path.c_str(), error);
        return;
    }
    if (parse(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), *roots_[root]))
        return;
    // Kept aside rather than overwritten by the next save, so it can be looked at.
    const std::string aside = path + ".bad";
    if (std::rename(path.c_str(), aside.c_str()) == 0)
        std::fprintf(stderr, "registry: %s is damaged; kept as %s, starting empty\n", path.c_str(),
                     aside.c_str());
    else
        std::fprintf(stderr, "registry: %s is damaged and cannot be renamed; starting empty\n",
                     path.c_str());
}

RegistryStore::Key* RegistryStore::rootKey(int root) {
    if (!rootName(root)) return nullptr;
    if (!roots_[root]) load(root);
    return roots_[root].get();
}

RegistryStore::Key* RegistryStore::findKey(Key* key, std::string_view path) {
    if (!key) return nullptr;
    for (std::string_view name : registrySplitPath(path)) {
        auto it = key->subKeys.find(std::string(name));
        if (it == key->subKeys.end()) return nullptr;
        key = it->second.get();
    }
    return key;
}

bool RegistryStore::save(int root) {
    std::string folder = folder_;
    if (folder.empty()) folder = settingsFolder(kProgramMaker, kProgramProduct, true);
    if (folder.empty()) return false;
    std::string bytes;
    serialize(*roots_[root], bytes);
    return saveFileAtomically(folder + "/" + rootName(root) + ".reg", bytes.data(), bytes.size());
}

bool RegistryStore::keyExists(int root, std::string_view key) {
    std::lock_guard<std::mutex> lock(mutex_);
    return findKey(rootKey(root), key) != nullptr;
}

bool RegistryStore::readValue(int root, std::string_view key, std::string_view name,
                              std::vector<std::uint8_t>& data, std::uint32_t& type) {
    std::lock_guard<std::mutex> lock(mutex_);
    Key* k = findKey(rootKey(root), key);
    if (!k) return false;
    auto it = k->values.find(std::string(name));
    if (it == k->values.end()) return false;
    data = it->second.data;
    type = it->second.type;
    return true;
}

bool RegistryStore::writeValue(int root, std::string_view key, std::string_view name,
                               std::uint32_t type, const void* data, std::size_t size) {
    if (size > kRegistryMaxValueSize || (size && !data) ||
        !registryNameValid(name, kRegistryMaxValueName))
        return false;
    const std::vector<std::string_view> names = registrySplitPath(key);
    if (names.size() > std::size_t(kRegistryMaxDepth)) return false;
    for (std::string_view n : names)
        if (!registryNameValid(n, kRegistryMaxKeyName)) return false;

    std::lock_guard<std::mutex> lock(mutex_);
    Key* k = rootKey(root);
    if (!k) return false;
    // The first key this call creates, so a failed save can take the new branch away.
    Key* createdIn = nullptr;
    std::string createdName;
    for (std::string_view n : names) {
        auto [it, added] = k->subKeys.try_emplace(std::string(n));
        if (added) {
            it->second = std::make_unique<Key>();
            if (!createdIn) {
                createdIn = k;
                createdName = it->first;
            }
        }
        k = it->second.get();
    }
    Value fresh;
    fresh.type = type;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    fresh.data.assign(bytes, bytes + size);
    auto [it, added] = k->values.try_emplace(std::string(name));
    Value old = std::exchange(it->second, std::move(fresh));
    if (save(root)) return true;
    if (createdIn)
        createdIn->subKeys.erase(createdName);
    else if (added)
        k->values.erase(it);
    else
        it->second = std::move(old);
    return false;
}

bool RegistryStore::deleteValue(int root, std::string_view key, std::string_view name) {
    std::lock_guard<std::mutex> lock(mutex_);
    Key* k = findKey(rootKey(root), key);
    if (!k) return false;
    auto it = k->values.find(std::string(name));
    if (it == k->values.end()) return false;
    auto node = k->values.extract(it);
    if (save(root)) return true;
    k->values.insert(std::move(node));
    return false;
}

bool RegistryStore::deleteKey(int root, std::string_view key, bool recursive) {
    std::vector<std::string_view> names = registrySplitPath(key);
    if (names.empty()) return false;
    const std::string last(names.back());
    names.pop_back();
    std::lock_guard<std::mutex> lock(mutex_);
    Key* parent = rootKey(root);
    for (std::string_view n : names) {
        if (!parent) break;
        auto it = parent->subKeys.find(std::string(n));
        parent = it == parent->subKeys.end() ? nullptr : it->second.get();
    }
    if (!parent) return false;
    auto it = parent->subKeys.find(last);
    if (it == parent->subKeys.end()) return false;
    if (!recursive && !it->second->subKeys.empty()) return false;
    auto node = parent->subKeys.extract(it);
    if (save(root)) return true;
    parent->subKeys.insert(std::move(node));
    return false;
}

bool RegistryStore::keyInfo(int root, std::string_view key, RegistryKeyInfo& info) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Key* k = findKey(rootKey(root), key);
    if (!k) return false;
    info = RegistryKeyInfo{};
    info.subKeys = static_cast<std::uint32_t>(k->subKeys.size());
    info.values = static_cast<std::uint32_t>(k->values.size());
    for (const auto& entry : k->values)
        if (entry.second.data.size() > info.maxValueSize)
            info.maxValueSize = static_cast<std::uint32_t>(entry.second.data.size());
    return true;
}

bool RegistryStore::subKeyName(int root, std::string_view key, std::uint32_t index,
                               std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Key* k = findKey(rootKey(root), key);
    if (!k || index >= k->subKeys.size()) return false;
    auto it = k->subKeys.begin();
    std::advance(it, index);
    name = it->first;
    return true;
}

bool RegistryStore::valueName(int root, std::string_view key, std::uint32_t index,
                              std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Key* k = findKey(rootKey(root), key);
    if (!k || index >= k->values.size()) return false;
    auto it = k->values.begin();
    std::advance(it, index);
    name = it->first;
    return true;
}

}  // namespace Platform
