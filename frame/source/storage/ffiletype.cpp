#include "frame/source/storage/ffiletype.h"

#include <cstring>
#include <string>
#include <vector>

#include "frame/source/base/cmarray.h"
#include "frame/source/base/cmstring.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fstream.h"

CM_DEFINE_CLASS(FFileType, CmObject);

namespace {

char fileTypeLowerAscii(char c) noexcept {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// Each side non-empty and equal in the default compare mode.
bool fileTypeTextsMatch(const FString& a, const FString& b) {
    return a.length() > 0 && b.length() > 0 && a.compare(b, Krelthorn::kCompareDefault) == 0;
}

// Made on first use, so that registrations from any module's start-up find them; freed
// at exit. The type list refers to static records of the modules (mode 0).
CmArray& fileTypeRegistry() {
    static CmArray registry(0, 10);
    return registry;
}

std::vector<FFileTypeProbe>& fileTypeProbes() {
    static std::vector<FFileTypeProbe> probes;
    return probes;
}

// Copies at most `capacity` - 1 bytes and always terminates.
void fileTypeCopyCut(char* field, std::size_t capacity, const FString& text) {
    const std::size_t length = std::strlen(text.getText());
    const std::size_t taken = length < capacity - 1 ? length : capacity - 1;
    std::memcpy(field, text.getText(), taken);
    std::memset(field + taken, 0, capacity - taken);
}

}  // namespace

FFileType::FFileType(const char* description, const char* typeText, const char* extension,
                     const char* secondExtension, const char* mimeType, const char* secondMimeType)
    : typeCode(typeCodeFromText(typeText)), description(description) {
    setLowered(this->extension, extension);
    setLowered(this->secondExtension, secondExtension);
    setLowered(this->mimeType, mimeType);
    setLowered(this->secondMimeType, secondMimeType);
}

Krelthorn::uint32 FFileType::typeCodeFromText(const char* text) noexcept {
    if (!text) return 0;
    Krelthorn::uint32 code = 0;
    // A short text must not be read past its terminator.
    bool ended = false;
    for (int i = 0; i < 4; ++i) {
        const unsigned char byte = ended ? 0 : static_cast<unsigned char>(text[i]);
        if (byte == 0) ended = true;
        code = (code << 8) | byte;
    }
    return code;
}

void FFileType::setLowered(FString& target, const char* text) {
    // Only ASCII letters change: the type strings are compared as given, and a
    // code-page letter is no letter of the MIME grammar.
    std::string lowered(text ? text : "");
    for (char& c : lowered)
        c = fileTypeLowerAscii(c);
    target.assignChars(lowered.c_str());
}

void FFileType::clear() {
    typeCode = 0;
    extension = FString();
    secondExtension = FString();
    mimeType = FString();
    secondMimeType = FString();
    description = FString();
}

bool FFileType::hasTypeInformation() const noexcept {
    return extension.length() > 0 || secondExtension.length() > 0 || mimeType.length() > 0 ||
           typeCode != 0;
}

void FFileType::toRecord(FileTypeRecord& record) const {
    record.type = typeCode;
    fileTypeCopyCut(record.extension, sizeof record.extension, extension);
    fileTypeCopyCut(record.description, sizeof record.description, description);
}

void FFileType::fromRecord(const FileTypeRecord& record) {
    // The record may come from a plug-in that filled a field to the brim.
    typeCode = record.type;
    const std::string recordExtension(record.extension,
                                      strnlen(record.extension, sizeof record.extension));
    setLowered(extension, recordExtension.c_str());
    const std::string recordDescription(record.description,
                                        strnlen(record.description, sizeof record.description));
    description.assignChars(recordDescription.c_str());
    secondExtension = FString();
    mimeType = FString();
    secondMimeType = FString();
}

bool FFileType::matches(const FFileType& other) const {
    return fileTypeTextsMatch(extension, other.extension) ||
           fileTypeTextsMatch(secondExtension, other.secondExtension) ||
           fileTypeTextsMatch(mimeType, other.mimeType) ||
           fileTypeTextsMatch(secondMimeType, other.secondMimeType) ||
           fileTypeTextsMatch(mimeType, other.secondMimeType) ||
           fileTypeTextsMatch(secondMimeType, other.mimeType);
}

bool FFileType::isEqual(const CmObject* other) const {
    if (!other || !other->isA("FFileType")) return false;
    return matches(*static_cast<const FFileType*>(other));
}

bool FFileType::storeAttributes(FAttributes& attributes) {
    if (typeCode != 0) attributes.setInt("MacType", static_cast<Krelthorn::int64>(typeCode));
    if (extension.length() > 0) attributes.setString("DosType", extension, true);
    if (secondExtension.length() > 0) attributes.setString("UnixType", secondExtension, true);
    if (description.length() > 0) attributes.setString("Name", description, true);
    return true;
}

bool FFileType::restoreAttributes(FAttributes& attributes) {
    Krelthorn::uint32 code = 0;
    if (attributes.getUInt32("MacType", code)) typeCode = code;
    attributes.getString("DosType", extension);
    attributes.getString("UnixType", secondExtension);
    attributes.getString("Name", description);
    return true;
}

bool FFileType::writeBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    return stream && stream->writeUInt32(typeCode) && writeArchive(extension, archive) &&
           writeArchive(secondExtension, archive) && writeArchive(description, archive);
}

bool FFileType::readBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    Krelthorn::uint32 code = 0;
    if (!stream || !stream->readUInt32(code)) return false;
    typeCode = code;
    return readArchive(extension, archive) && readArchive(secondExtension, archive) &&
           readArchive(description, archive);
}

bool FFileType::registerType(FFileType* type) {
    if (!type) return false;
    return fileTypeRegistry().add(type);
}

bool FFileType::registerContentProbe(FFileTypeProbe probe) {
    if (!probe) return false;
    fileTypeProbes().push_back(probe);
    return true;
}

const FFileType* FFileType::findRegisteredType(const char* text) {
    if (!text || !*text) return nullptr;
    FFileType key;
    key.setExtension(text);
    const FString& lowered = key.getExtension();
    const CmArray& registry = fileTypeRegistry();
    for (Krelthorn::int32 i = 0; i < registry.getCount(); ++i) {
        const auto* type = static_cast<const FFileType*>(registry.at(i));
        if (fileTypeTextsMatch(type->extension, lowered) ||
            fileTypeTextsMatch(type->secondExtension, lowered) ||
            fileTypeTextsMatch(type->mimeType, lowered) ||
            fileTypeTextsMatch(type->secondMimeType, lowered)) {
            return type;
        }
    }
    return nullptr;
}

const FFileType* FFileType::detectType(FStream& stream) {
    char buffer[kProbeSize] = {};
    stream.seek(0, 0);
    const Krelthorn::int64 got = stream.readRaw(buffer, kProbeSize);
    if (got <= 0) return nullptr;
    const auto length = static_cast<Krelthorn::int32>(got > kProbeSize ? kProbeSize : got);
    for (FFileTypeProbe probe : fileTypeProbes()) {
        if (const FFileType* found = probe(buffer, length)) return found;
    }
    return nullptr;
}
