#include "frame/source/graphed/fpreset.h"

#include "frame/source/base/cmstring.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fstream.h"

using Krelthorn::int64;
using Krelthorn::uint32;

CM_DEFINE_CLASS(FPreset, CmObject);

namespace {

// Older stored data names the class by its earlier name.
CmClassRecord fPresetOldNameRecord("PPreset", FPreset::classRecord);

// A flag attribute that is present and not 0.
bool presetFlagAttributeSet(const FAttributes& node, const char* attributeName) {
    if (!node.hasAttribute(attributeName)) return false;
    int64 value = 0;
    // A value of another kind still says that the flag was written.
    if (!node.getInt64(attributeName, value)) return true;
    return value != 0;
}

}  // namespace

FPreset::FPreset(const char* presetName, CmObject* adopted, uint32 presetFlags)
    : name(presetName), object(adopted), flags(presetFlags) {}

FPreset::FPreset(const FPreset& other)
    : CmObject(other), name(other.name), object(other.object), flags(other.flags) {
    if (object) object->addRefCount();
}

FPreset::~FPreset() {
    if (object) object->releaseCount();
}

void FPreset::setObject(CmObject* adopted) {
    CmObject* old = object;
    object = adopted;
    if (old) old->releaseCount();
}

bool FPreset::isEqual(const CmObject* other) const {
    if (!other || !other->isA("FPreset")) return CmObject::isEqual(other);
    return name.compare(static_cast<const FPreset*>(other)->name) == 0;
}

std::int32_t FPreset::compare(const CmObject* other) const {
    if (!other || !other->isA("FPreset")) return CmObject::compare(other);
    return name.compare(static_cast<const FPreset*>(other)->name);
}

bool FPreset::readBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream) return false;
    Krelthorn::String readName;
    if (!readArchive(readName, archive)) return false;
    CmObject* readObject = archive.readObject("CmObject");
    if (!readObject && archive.getError() != kArchiveOk) return false;
    CmRef<CmObject> held(readObject);
    uint32 readFlags = 0;
    if (!stream->readUInt32(readFlags)) return false;
    name = readName;
    setObject(held.detach());
    flags = readFlags;
    return true;
}

bool FPreset::writeBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    return stream && writeArchive(name, archive) && archive.writeObject(object) &&
           stream->writeUInt32(flags);
}

bool FPreset::storeAttributes(FAttributes& node) {
    if (!object) return false;
    node.setString("Name", name, true);
    object->addRefCount();
    if (!node.setObject("Object", object, true)) {
        object->releaseCount();
        return false;
    }
    if (!isModifiable()) node.setInt("No Modify", 1);
    if (!isRenamed()) node.setInt("Unrenamed", 1);
    return true;
}

bool FPreset::restoreAttributes(FAttributes& node) {
    CmObject* stored = node.getObject("Object");
    if (!stored) return false;
    Krelthorn::String storedName;
    node.getString("Name", storedName);  // a preset without a name stays one
    name = storedName;
    setObject(stored);
    flags = 0;
    setModifiable(!presetFlagAttributeSet(node, "No Modify"));
    setRenamed(!presetFlagAttributeSet(node, "Unrenamed"));
    return true;
}
