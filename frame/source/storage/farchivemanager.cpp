#include "frame/source/storage/farchivemanager.h"

#include <cstring>
#include <utility>

#include "frame/source/base/cmcontainer.h"
#include "frame/source/storage/ffilearchive.h"
#include "frame/source/storage/fnpath.h"
#include "frame/source/storage/fpath.h"

using Krelthorn::int32;

CM_DEFINE_CLASS(ArchiveEntry, CmObject);
CM_DEFINE_CLASS(FFileIteratorUrlWrapper, FFileIterator);
// One manager: the class record makes none (getInstance does).
CmClassRecord FArchiveManager::classRecord("FArchiveManager", &CmObject::classRecord, nullptr,
                                           static_cast<std::uint16_t>(sizeof(FArchiveManager)));

namespace {

FArchiveManager* gArchiveManager = nullptr;

// Separator between scheme and archive name.
constexpr const char* kArmgrSeparator = ":\\\\";
constexpr int32 kArmgrSeparatorLength = 3;

FString armgrPathText(const FPath* path) {
    FString text;
    if (path) path->getFullPath(text);
    return text;
}

// Index of the first ":\\" or -1.
int32 armgrSeparatorAt(const char* text) {
    if (!text) return -1;
    const char* found = std::strstr(text, kArmgrSeparator);
    return found ? static_cast<int32>(found - text) : -1;
}

// The name as written (no case change); false when empty or without separator.
bool armgrRawName(const char* text, FString& name) {
    const int32 at = armgrSeparatorAt(text);
    if (at < 0) return false;
    const char* start = text + at + kArmgrSeparatorLength;
    const char* end = std::strchr(start, FPath::kSeparator);
    const auto length =
        end ? static_cast<int32>(end - start) : static_cast<int32>(std::strlen(start));
    if (length == 0) return false;
    name = FString(start, length);
    return true;
}

bool armgrStartsWith(const char* text, const char* prefix) {
    return text && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

// --- ArchiveEntry ---

ArchiveEntry::ArchiveEntry(const char* entryScheme, const char* entryName, FFileArchive* held)
    : scheme(entryScheme), name(entryName), archive(held) {}

// --- FArchiveManager ---

FArchiveManager& FArchiveManager::getInstance() {
    // Released by the program's exit: the destructor releases every entry.
    static CmRef<FArchiveManager> instance(new FArchiveManager);
    return *instance;
}

FArchiveManager* FArchiveManager::peekInstance() noexcept { return gArchiveManager; }

FArchiveManager::FArchiveManager() : table(&FArchiveManager::hashSlot, kBucketCount) {
    gArchiveManager = this;
}

FArchiveManager::~FArchiveManager() {
    if (gArchiveManager == this) gArchiveManager = nullptr;
    auto walker = table.newIterator();
    while (walker && !walker->isDone()) {
        Slot* slot = walker->next();
        if (slot->entry) slot->entry->releaseCount();
        slot->entry = nullptr;
    }
    table.removeAll();
}

std::int32_t FArchiveManager::hashSlot(const Slot& slot, std::int32_t bucketCount) {
    if (bucketCount <= 0) return 0;
    std::uint32_t hash = 0;
    for (const char* p = slot.key.getText(); *p; ++p)
        hash =
            (hash * 64u + static_cast<unsigned char>(*p)) % static_cast<std::uint32_t>(bucketCount);
    return static_cast<std::int32_t>(hash);
}

bool FArchiveManager::registerArchive(FFileArchive* archive, const char* scheme,
                                      const Krelthorn::FUID& id) {
    if (!archive || !scheme || !*scheme || !id.isValid()) return false;
    char name[Krelthorn::FUID::kStringSize] = {};
    id.toString(name);
    if (lookUp(name)) return false;
    Slot slot;
    slot.key = FString(name);
    slot.entry = new ArchiveEntry(scheme, name, archive);
    if (!table.add(slot)) {
        slot.entry->releaseCount();
        return false;
    }
    return true;
}

bool FArchiveManager::unregisterArchive(const char* scheme, const Krelthorn::FUID& id) {
    if (!scheme || !id.isValid()) return false;
    char name[Krelthorn::FUID::kStringSize] = {};
    id.toString(name);
    Slot probe;
    probe.key = FString(name);
    Slot* slot = table.find(probe);
    if (!slot->entry ||
        slot->entry->getScheme().compareChars(scheme, Krelthorn::kCompareCaseSensitive) != 0)
        return false;
    ArchiveEntry* entry = slot->entry;
    table.remove(probe);
    entry->releaseCount();
    return true;
}

ArchiveEntry* FArchiveManager::lookUp(const char* name) const {
    if (!name || !*name) return nullptr;
    Slot probe;
    probe.key = FString(name);
    return table.find(probe)->entry;
}

ArchiveEntry* FArchiveManager::findEntry(const char* name) const {
    if (!name || !*name) return nullptr;
    if (ArchiveEntry* entry = lookUp(name)) return entry;
    FString other(name);
    other.toUpper();
    if (ArchiveEntry* entry = lookUp(other.getText())) return entry;
    other.toLower();
    return lookUp(other.getText());
}

bool FArchiveManager::getScheme(const FPath* path, FString& scheme) {
    return getSchemeOfText(armgrPathText(path).getText(), scheme);
}

bool FArchiveManager::getSchemeOfText(const char* text, FString& scheme) {
    const int32 at = armgrSeparatorAt(text);
    if (at <= 0) return false;
    scheme = FString(text, at);
    return true;
}

bool FArchiveManager::getArchiveName(const char* text, FString& name) {
    if (!armgrRawName(text, name)) return false;
    name.toUpper();
    return true;
}

bool FArchiveManager::getUrlPrefix(const FPath* path, FString& prefix) {
    return getUrlPrefixOfText(armgrPathText(path).getText(), prefix);
}

bool FArchiveManager::getUrlPrefixOfText(const char* text, FString& prefix) {
    FString scheme, name;
    if (!getSchemeOfText(text, scheme) || !getArchiveName(text, name)) return false;
    prefix = scheme;
    prefix.appendChars(kArmgrSeparator);
    prefix.append(name);
    return true;
}

bool FArchiveManager::isArchiveUrl(const FPath* path) {
    return isArchiveUrlText(armgrPathText(path).getText());
}

bool FArchiveManager::isArchiveUrlText(const char* text) {
    return armgrStartsWith(text, "razuvira:") || armgrStartsWith(text, "tonecradle:");
}

bool FArchiveManager::isRegisteredUrl(const FPath* path) const {
    FString name;
    return getArchiveName(armgrPathText(path).getText(), name) && hasName(name.getText());
}

bool FArchiveManager::isRegisteredText(const char* text) const {
    FString name;
    return armgrRawName(text, name) && hasName(name.getText());
}

bool FArchiveManager::isArchiveRoot(const char* text) {
    const int32 at = armgrSeparatorAt(text);
    if (at < 0) return false;
    const char* start = text + at + kArmgrSeparatorLength;
    const char* end = std::strchr(start, FPath::kSeparator);
    if (end == start || *start == 0) return false;
    return !end || end[1] == 0;
}

FFileArchive* FArchiveManager::getFileSystem(const FPath* path) const {
    FString name;
    if (!getArchiveName(armgrPathText(path).getText(), name)) return nullptr;
    ArchiveEntry* entry = findEntry(name.getText());
    return entry ? entry->getArchive() : nullptr;
}

CmRef<FPath> FArchiveManager::toArchivePath(const FPath* path) const {
    const FString text = armgrPathText(path);
    FString prefix;
    if (!getUrlPrefixOfText(text.getText(), prefix)) return {};
    if (text.compareCharsN(prefix.getText(), prefix.length(), Krelthorn::kCompareCaseInsensitive) !=
        0)
        return {};
    const char* rest = text.getText() + prefix.length();
    if (*rest != 0 && *rest != FPath::kSeparator) return {};
    const Krelthorn::int16 kind = path->isFolder() ? static_cast<Krelthorn::int16>(kPathFolder)
                                                   : static_cast<Krelthorn::int16>(kPathFile);
    return CmRef<FPath>(new FPath(*rest ? rest : "\\", kind));
}

CmRef<FNPath> FArchiveManager::getRootUrl(const char* name) const {
    ArchiveEntry* entry = findEntry(name);
    if (!entry) return {};
    FString prefix(entry->getScheme());
    prefix.appendChars(kArmgrSeparator);
    prefix.append(entry->getName());
    return CmRef<FNPath>(new FNPath(prefix.getText(), kPathFolder));
}

std::unique_ptr<FFileIterator> FArchiveManager::newIterator(const FPath* path) const {
    FFileArchive* archive = getFileSystem(path);
    if (!archive) return nullptr;
    CmRef<FPath> inner = toArchivePath(path);
    FString prefix;
    if (!inner || !getUrlPrefix(path, prefix)) return nullptr;
    std::unique_ptr<FFileIterator> walker = archive->newIterator(inner.get(), true);
    if (!walker) return nullptr;
    return std::make_unique<FFileIteratorUrlWrapper>(std::move(inner), prefix.getText(),
                                                     std::move(walker));
}

void FArchiveManager::collectRoots(CmContainer& list) const {
    auto walker = table.newIterator();
    while (walker && !walker->isDone()) {
        const Slot* slot = walker->next();
        if (!slot->entry) continue;
        CmRef<FNPath> root = getRootUrl(slot->entry->getName().getText());
        if (!root || !list.add(root.get())) continue;
        // A sharing list took its own reference; any other keeps ours.
        if (list.getOwnership() != kCmSharing) (void)root.detach();
    }
}

// --- FFileIteratorUrlWrapper ---

FFileIteratorUrlWrapper::FFileIteratorUrlWrapper() noexcept = default;

FFileIteratorUrlWrapper::FFileIteratorUrlWrapper(CmRef<FPath> inner, const char* urlPrefix,
                                                 std::unique_ptr<FFileIterator> walker)
    : FFileIterator(inner.get()),
      innerPath(std::move(inner)),
      prefix(urlPrefix),
      archiveIterator(std::move(walker)),
      urlPath(new FNPath(kPathFile)) {}

FFileIteratorUrlWrapper::FFileIteratorUrlWrapper(const FFileIteratorUrlWrapper& other)
    : FFileIterator(other),
      innerPath(other.innerPath),
      prefix(other.prefix),
      urlPath(new FNPath(kPathFile)) {
    if (other.archiveIterator) {
        archiveIterator.reset(static_cast<FFileIterator*>(other.archiveIterator->clone()));
    }
}

FFileIteratorUrlWrapper::~FFileIteratorUrlWrapper() {
    // The archive's iterator walks the inner path: it goes first.
    archiveIterator.reset();
}

FPath* FFileIteratorUrlWrapper::toUrl(FPath* inner) {
    if (!inner || !urlPath) return nullptr;
    FString text(prefix);
    FString innerText;
    inner->getFullPath(innerText);
    text.append(innerText);
    urlPath->setNativePath(text.getText());
    urlPath->setKind(inner->getKind());
    return urlPath.get();
}

FPath* FFileIteratorUrlWrapper::current() {
    return archiveIterator ? toUrl(archiveIterator->current()) : nullptr;
}

FPath* FFileIteratorUrlWrapper::next() {
    return archiveIterator ? toUrl(archiveIterator->next()) : nullptr;
}

void FFileIteratorUrlWrapper::reset() {
    // Resetting the archive's iterator makes a second walk see the entries again.
    if (archiveIterator) archiveIterator->reset();
}
