#include "frame/source/storage/fpath.h"

#include <cstring>

namespace Krelthorn {

const TUID IHostPath::iid = KRELTHORN_UID(0x7CE09E34, 0x2D7F428C, 0xAEA43049, 0xDCA41896);
const TUID IHostPath::iidAlternate = KRELTHORN_UID(0x0020F22B, 0x62104962, 0x96C32CFB, 0x9C038068);

}  // namespace Krelthorn

CM_DEFINE_CLASS(FPath, CmObject);

namespace {

constexpr char fpathSeparator = FPath::kSeparator;

// Any kind outside 1..3 becomes a file, as plug-in modules may hand in anything.
Krelthorn::int16 fpathKindFromHost(Krelthorn::int32 kind) {
    return (kind >= kPathFolder && kind <= kPathKind3) ? static_cast<Krelthorn::int16>(kind)
                                                       : static_cast<Krelthorn::int16>(kPathFile);
}

// The whole text with its terminator, or nothing when it does not fit.
Krelthorn::tresult fpathCopyOut(const FString& text, char* buffer, Krelthorn::int32 capacity) {
    if (!buffer || capacity <= 0) return Krelthorn::kResultFalse;
    const Krelthorn::int32 length = text.length();
    if (length >= capacity) {
        buffer[0] = 0;
        return Krelthorn::kResultFalse;
    }
    std::memcpy(buffer, text.getText(), static_cast<size_t>(length) + 1);
    return Krelthorn::kResultOk;
}

bool fpathEndsWithSeparator(const FString& text) {
    const Krelthorn::int32 length = text.length();
    return length > 0 && text.getText()[length - 1] == fpathSeparator;
}

// Extension texts compared without case (ASCII and code-page letters alike).
bool fpathSameText(const char* a, const FString& b) {
    return b.length() > 0 && b.compareChars(a, Krelthorn::kCompareCaseInsensitive) == 0;
}

}  // namespace

FPath::FPath(const char* text, Krelthorn::int16 kind) : kind(kind) {
    // A constructor calls its own class's form, never a subclass override.
    FPath::setPath(text, kind);
}

FPath::FPath(const char* name, const char* folder, Krelthorn::int16 kind)
    : name(name), kind(kind), folder(folder) {}

FPath::FPath(const char* name, const FPath& parent, Krelthorn::int16 kind)
    : name(name), kind(kind), folder(parent.folder) {
    if (parent.isFolder()) {
        folder.append(parent.name);
        folder.appendRepeated(fpathSeparator, 1);
    }
}

FPath::FPath(const FPath& other)
    : CmObject(other),
      Krelthorn::IHostPath(),
      name(other.name),
      fileType(other.fileType),
      hidden(other.hidden),
      kind(other.kind),
      folder(other.folder) {}

FPath& FPath::operator=(const FPath& other) {
    if (this != &other) {
        name = other.name;
        folder = other.folder;
        kind = other.kind;
        hidden = other.hidden;
        fileType.assign(other.fileType);
    }
    return *this;
}

Krelthorn::tresult FPath::queryInterface(const Krelthorn::TUID iid, void** obj) {
    if (obj && iid &&
        (Krelthorn::uidEquals(iid, Krelthorn::IHostPath::iid) ||
         Krelthorn::uidEquals(iid, Krelthorn::IHostPath::iidAlternate))) {
        addRefCount();
        *obj = static_cast<Krelthorn::IHostPath*>(this);
        return Krelthorn::kResultOk;
    }
    return CmObject::queryInterface(iid, obj);
}

void FPath::setName(const char* text) { name.assignChars(text); }

Krelthorn::int32 FPath::extensionStart(bool typeCheck) const {
    const Krelthorn::int32 dot = name.findLastChar('.', Krelthorn::kCompareCaseSensitive);
    if (dot < 0) return -1;
    const char* after = name.getText() + dot + 1;
    if (typeCheck && fileType.hasTypeInformation()) {
        if (!fpathSameText(after, fileType.getExtension()) &&
            !fpathSameText(after, fileType.getSecondExtension()))
            return -1;
    } else if (std::strchr(after, ' ')) {
        return -1;
    }
    return dot + 1;
}

bool FPath::getExtension(FString& extension) const {
    const Krelthorn::int32 start = extensionStart(true);
    if (start < 0) return false;
    return extension.assignChars(name.getText() + start);
}

bool FPath::getNameWithoutExtension(FString& out, bool typeCheck) const {
    if (!out.assign(name)) return false;
    const Krelthorn::int32 start = extensionStart(typeCheck);
    if (start > 0) out.remove(start - 1);
    return true;
}

bool FPath::makeUnique() { return false; }

void FPath::setFileType(const FFileType& type) { fileType.assign(type); }

void FPath::applyExtension(bool /*replace*/) {}

void FPath::determineFileType(bool /*probeContent*/) {
    FString extension;
    setFileTypeFromExtension(getExtension(extension) ? extension.getText() : nullptr);
}

void FPath::setFileTypeFromExtension(const char* extension) {
    FString lower;
    lower.assignChars(extension ? extension : "???");
    if (extension) lower.toLower();
    fileType.setExtension(lower.getText());
    fileType.setSecondExtension(lower.getText());
}

void FPath::descend(const char* newName, Krelthorn::int16 newKind) {
    if (folder.length() > 0 && !fpathEndsWithSeparator(folder))
        folder.appendRepeated(fpathSeparator, 1);
    if (name.length() > 0) {
        folder.append(name);
        folder.appendRepeated(fpathSeparator, 1);
    }
    name.assignChars(newName);
    kind = newKind;
}

bool FPath::ascend() {
    if (isRoot(folder.getText())) {
        if (name.length() == 0) return false;
        name = FString();
        kind = kPathFolder;
        if (fpathEndsWithSeparator(folder) && folder.getText()[0] != fpathSeparator)
            folder.remove(folder.length() - 1, 1);
        return true;
    }
    if (folder.length() == 0) return false;
    FString text(folder);
    while (text.length() > 1 && fpathEndsWithSeparator(text))
        text.remove(text.length() - 1, 1);
    const Krelthorn::int32 last =
        text.findLastChar(fpathSeparator, Krelthorn::kCompareCaseSensitive);
    if (last < 0) return false;
    FString newName(text.getText() + last + 1);
    text.remove(last + 1);
    name = static_cast<FString&&>(newName);
    folder = static_cast<FString&&>(text);
    kind = kPathFolder;
    return true;
}

bool FPath::isRootPath() const {
    FString full;
    getFullPath(full);
    return isRoot(full.getText());
}

bool FPath::isAbsolute() const {
    return folder.length() == 0 || folder.getText()[0] == fpathSeparator;
}

bool FPath::isInside(const FPath& folderPath) const {
    if (!folderPath.isFolder()) return false;
    FString own;
    FString other;
    getFullPath(own);
    folderPath.getFullPath(other);
    if (other.length() == 0 || own.length() < other.length()) return false;
    const bool caseSensitive = isCaseSensitive();
    if (caseSensitive != folderPath.isCaseSensitive()) return false;
    const char* a = own.getText();
    const char* b = other.getText();
    for (Krelthorn::int32 i = 0; i < other.length(); ++i) {
        const char x = caseSensitive ? a[i] : Krelthorn::String::toUpperChar(a[i]);
        const char y = caseSensitive ? b[i] : Krelthorn::String::toUpperChar(b[i]);
        if (x != y) return false;
    }
    return true;
}

bool FPath::getFolder(FString& out) const { return out.assign(folder); }

void FPath::setFolder(const char* text) {
    folder.assignChars(text);
    if (!fpathEndsWithSeparator(folder)) folder.appendRepeated(fpathSeparator, 1);
}

bool FPath::getFullPath(FString& out) const {
    FString full(folder);
    full.append(name);
    out = static_cast<FString&&>(full);
    return true;
}

void FPath::setPath(const char* text, Krelthorn::int16 newKind) {
    kind = newKind;
    folder.assignChars(text);
    if (isRoot(folder.getText())) {
        kind = kPathFolder;
        return;
    }
    if (folder.length() == 0) return;
    if (fpathEndsWithSeparator(folder)) folder.remove(folder.length() - 1, 1);
    const Krelthorn::int32 last =
        folder.findLastChar(fpathSeparator, Krelthorn::kCompareCaseSensitive);
    if (last < 0) return;
    const char* rest = folder.getText() + last + 1;
    while (*rest == fpathSeparator)
        ++rest;
    name.assignChars(rest);
    folder.remove(last + 1);
}

bool FPath::isRoot(const char* text) const {
    return text && text[0] == fpathSeparator && text[1] == 0;
}

bool FPath::isEqual(const CmObject* other) const {
    if (!other || !other->isA("FPath")) return false;
    return *this == *static_cast<const FPath*>(other);
}

std::uint32_t FPath::hash(std::uint32_t modulus) const {
    if (modulus == 0) return 0;
    std::uint32_t h = 0;
    for (const FString* part : {&folder, &name}) {
        for (const char* p = part->getText(); *p; ++p) {
            const auto byte =
                static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(*p)));
            h = (h * 64u + byte) % modulus;
        }
    }
    return h;
}

bool FPath::readBinary(FBinaryArchive& /*archive*/) { return false; }

bool FPath::writeBinary(FBinaryArchive& /*archive*/) { return false; }

FFileType& FPath::getFileType() {
    if (isFolder()) {
        if (fileType.getDescription().length() == 0) fileType.setDescription("Directory");
    } else if (!fileType.hasTypeInformation()) {
        determineFileType(true);
    }
    return fileType;
}

bool FPath::operator==(const FPath& other) const {
    return name.compare(other.name) == 0 && folder.compare(other.folder) == 0;
}

// --- Krelthorn::IHostPath ---

Krelthorn::tresult FPath::getPathText(char* buffer, Krelthorn::int32 capacity) {
    FString full;
    getFullPath(full);
    return fpathCopyOut(full, buffer, capacity);
}

Krelthorn::tresult FPath::setPathText(const char* text, Krelthorn::int32 hostKind) {
    setPath(text, fpathKindFromHost(hostKind));
    return Krelthorn::kResultOk;
}

Krelthorn::tresult FPath::setNameText(const char* text) {
    setName(text);
    return Krelthorn::kResultOk;
}

Krelthorn::tresult FPath::getNameText(char* buffer, Krelthorn::int32 capacity) {
    return fpathCopyOut(getName(), buffer, capacity);
}

Krelthorn::tresult FPath::getFolderText(char* buffer, Krelthorn::int32 capacity) {
    return fpathCopyOut(folderText(), buffer, capacity);
}

Krelthorn::tresult FPath::getKindValue(Krelthorn::int32& hostKind) {
    if (isFile())
        hostKind = kPathFile;
    else if (isFolder())
        hostKind = kPathFolder;
    else if (isShortcut())
        hostKind = kPathShortcut;
    else if (isKind3())
        hostKind = kPathKind3;
    else
        return Krelthorn::kResultFalse;
    return Krelthorn::kResultOk;
}

Krelthorn::tresult FPath::descendTo(const char* text, Krelthorn::int32 hostKind) {
    descend(text, fpathKindFromHost(hostKind));
    return Krelthorn::kResultOk;
}

Krelthorn::tresult FPath::ascendOne() {
    return ascend() ? Krelthorn::kResultOk : Krelthorn::kResultFalse;
}

Krelthorn::tresult FPath::getFileTypeRecord(FileTypeRecord& record) {
    fileType.toRecord(record);
    return Krelthorn::kResultOk;
}

Krelthorn::tresult FPath::setFileTypeRecord(const FileTypeRecord& record) {
    fileType.fromRecord(record);
    return Krelthorn::kResultOk;
}

Krelthorn::tresult FPath::makeUniqueName() {
    return makeUnique() ? Krelthorn::kResultOk : Krelthorn::kResultFalse;
}

Krelthorn::tresult FPath::clonePath(Krelthorn::IHostPath*& copy) {
    copy = nullptr;
    CmObject* object = clone();
    auto* path = object ? dynamic_cast<FPath*>(object) : nullptr;
    if (!path) {
        if (object) object->releaseCount();
        return Krelthorn::kResultFalse;
    }
    copy = path;
    return Krelthorn::kResultOk;
}

Krelthorn::tresult FPath::applyFileExtension(bool replace) {
    applyExtension(replace);
    return Krelthorn::kResultOk;
}

Krelthorn::tresult FPath::getExtensionText(char* buffer, Krelthorn::int32 capacity) {
    FString extension;
    if (!getExtension(extension) || extension.length() >= 32) {
        if (buffer && capacity > 0) buffer[0] = 0;
        return Krelthorn::kResultFalse;
    }
    return fpathCopyOut(extension, buffer, capacity);
}

Krelthorn::tresult FPath::getNameWithoutExtensionText(char* buffer, Krelthorn::int32 capacity) {
    FString base;
    if (!getNameWithoutExtension(base, false)) return Krelthorn::kResultFalse;
    return fpathCopyOut(base, buffer, capacity);
}
