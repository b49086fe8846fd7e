#include "frame/source/graphed/fmultipreset.h"

#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

#include "frame/source/base/cmcontainer.h"
#include "frame/source/base/fdependencies.h"
#include "frame/source/graphed/fpresetpointer.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fstoredcount.h"
#include "frame/source/storage/fstream.h"

CM_DEFINE_CLASS(FMultiPreset, CmObject);

namespace {

// Sets a flag for the length of a call and clears it again on every way out.
class MultiPresetBusyScope {
public:
    explicit MultiPresetBusyScope(bool& guarded) noexcept : flag(guarded) { flag = true; }
    ~MultiPresetBusyScope() { flag = false; }
    MultiPresetBusyScope(const MultiPresetBusyScope&) = delete;
    MultiPresetBusyScope& operator=(const MultiPresetBusyScope&) = delete;

private:
    bool& flag;
};

bool isMultiPresetObject(const CmObject* object) { return object && object->isA("FMultiPreset"); }

}  // namespace

FMultiPreset::FMultiPreset() {
    members.setOwnership(kCmOwning);
    changedMembers.setOwnership(kCmSharing);
}

FMultiPreset::FMultiPreset(const FMultiPreset& other) : CmObject(other), copy(true) {
    members.setOwnership(kCmOwning);
    changedMembers.setOwnership(kCmSharing);
    const std::int32_t count = other.members.getCount();
    for (std::int32_t i = 0; i < count; ++i) {
        const CmObject* source = other.memberObjectAt(i);
        if (!source) continue;
        CmObject* cloned = source->clone();
        if (cloned && !members.add(cloned)) cloned->releaseCount();
    }
}

FMultiPreset::~FMultiPreset() {
    clearMembers();
    // A notification still queued would reach a dead object.
    if (FDependencies* registry = FDependencies::getInstance()) registry->cancelDeferred(this);
}

void FMultiPreset::clearMembers() {
    if (!copy) {
        // The pointers are counted objects: one kept elsewhere must not call a dead client.
        std::unique_ptr<CmIterator> iterator = members.newIterator();
        while (!iterator->isDone())
            static_cast<FPresetPointer*>(iterator->next())->setClient(nullptr);
    }
    members.removeAll();
}

bool FMultiPreset::wouldHoldItself(const CmObject* candidate) const {
    if (candidate == this) return true;
    if (!isMultiPresetObject(candidate)) return false;
    // Each multi-preset is looked into once, so a stored graph that shares its parts
    // costs no more than its size.
    std::unordered_set<const FMultiPreset*> seen;
    std::vector<const FMultiPreset*> pending{static_cast<const FMultiPreset*>(candidate)};
    while (!pending.empty()) {
        const FMultiPreset* walked = pending.back();
        pending.pop_back();
        if (!seen.insert(walked).second) continue;
        std::unique_ptr<CmIterator> iterator = walked->members.newIterator();
        while (!iterator->isDone()) {
            CmObject* member = iterator->next();
            if (!walked->copy) member = static_cast<FPresetPointer*>(member)->getObject();
            if (member == this) return true;
            if (isMultiPresetObject(member))
                pending.push_back(static_cast<const FMultiPreset*>(member));
        }
    }
    return false;
}

bool FMultiPreset::appendMember(CmObject* object) {
    if (!object) return false;
    if (wouldHoldItself(object)) {
        // A member holding this multi-preset would keep both alive and recurse without
        // end; a stored graph may ask for that through a back-reference.
        object->releaseCount();
        return false;
    }
    if (copy) {
        if (members.add(object)) return true;
        object->releaseCount();
        return false;
    }
    auto* pointer = new FPresetPointer(object, this);
    object->releaseCount();  // the pointer holds its own
    if (members.add(pointer)) return true;
    pointer->releaseCount();
    return false;
}

bool FMultiPreset::addMember(CmObject* object) { return appendMember(object); }

CmObject* FMultiPreset::memberObjectAt(std::int32_t index) const {
    CmObject* member = members.at(index);
    if (!member || copy) return member;
    return static_cast<FPresetPointer*>(member)->getObject();
}

CmObject* FMultiPreset::getMemberAt(std::int32_t index) const { return memberObjectAt(index); }

void FMultiPreset::replaceMemberAt(std::int32_t index, CmObject* newObject) {
    CmRef<CmObject> taken(newObject);  // the caller's reference
    CmObject* member = members.at(index);
    if (!member || wouldHoldItself(newObject)) return;
    if (copy) {
        if (!newObject || !members.replaceAt(index, newObject)) return;
        (void)taken.detach();  // the list has it now
    } else {
        // A client may drop the member while it hears of the replacement.
        CmRef<CmObject> keptMember = CmRef<CmObject>::share(member);
        static_cast<FPresetPointer*>(member)->replacePreset(newObject, nullptr);
        taken.reset();
    }
    changed(kCmChanged);
}

void FMultiPreset::replaceWith(CmObject* source, CmObject* exceptedClient) {
    if (copy || replacing || !isMultiPresetObject(source)) return;
    const auto* from = static_cast<const FMultiPreset*>(source);
    const std::int32_t count = members.getCount();
    if (from->members.getCount() != count) return;
    // Clients hear of each replacement and may let go of this multi-preset meanwhile;
    // it is kept until the busy mark is cleared.
    CmRef<CmObject> keptSelf = CmRef<CmObject>::share(this);
    MultiPresetBusyScope busy(replacing);

    // Both sides are taken first: replacing one member everywhere also redirects the
    // source's own pointers when the two share objects.
    std::vector<CmRef<CmObject>> sources;
    std::vector<CmRef<CmObject>> targets;
    sources.reserve(static_cast<std::size_t>(count));
    targets.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        sources.push_back(CmRef<CmObject>::share(from->memberObjectAt(i)));
        targets.push_back(CmRef<CmObject>::share(members.at(i)));
    }
    for (std::int32_t i = 0; i < count; ++i) {
        if (!targets[static_cast<std::size_t>(i)]) continue;
        static_cast<FPresetPointer*>(targets[static_cast<std::size_t>(i)].get())
            ->replacePreset(sources[static_cast<std::size_t>(i)].get(), this);
    }
    FPresetPointerList::getInstance().notifyClients(this, kCmChanged, exceptedClient);
}

bool FMultiPreset::getChangedMembers(CmContainer& container) const {
    if (changedMembers.isEmpty()) return false;
    std::unique_ptr<CmIterator> iterator = changedMembers.newIterator();
    while (!iterator->isDone())
        container.add(iterator->next());
    return true;
}

bool FMultiPreset::isEqual(const CmObject* other) const {
    if (other == this) return true;
    if (!other || !cmNameEquals(other->getClassName(), getClassName())) return false;
    // Multi-presets that contain each other would compare without end.
    if (comparing) return false;
    MultiPresetBusyScope busy(comparing);
    const auto* that = static_cast<const FMultiPreset*>(other);
    const std::int32_t count = members.getCount();
    if (that->members.getCount() != count) return false;
    for (std::int32_t i = 0; i < count; ++i) {
        const CmObject* mine = memberObjectAt(i);
        const CmObject* theirs = that->memberObjectAt(i);
        if (mine == theirs) continue;
        if (!mine || !theirs || !mine->isEqual(theirs)) return false;
    }
    return true;
}

void FMultiPreset::update(CmObject* changedObject, std::int32_t /*message*/) {
    if (!changedObject) return;
    if (!changedMembers.contains(changedObject)) changedMembers.add(changedObject);
    deferUpdate(kCmChanged);
}

void FMultiPreset::afterChanged() { changedMembers.removeAll(); }

bool FMultiPreset::storeAttributes(FAttributes& attributes) {
    if (!attributes.setInt("IsCopy", copy ? 1 : 0)) return false;
    const std::int32_t count = members.getCount();
    for (std::int32_t i = 0; i < count; ++i) {
        CmObject* object = memberObjectAt(i);
        if (!object) continue;
        object->addRefCount();
        if (!attributes.queueObject("Objects", object, true)) {
            object->releaseCount();
            return false;
        }
    }
    return true;
}

bool FMultiPreset::restoreAttributes(FAttributes& attributes) {
    Krelthorn::int64 storedCopy = 0;
    if (!attributes.getInt64("IsCopy", storedCopy)) return false;
    std::vector<CmRef<CmObject>> read;
    attributes.resetQueue("Objects");
    while (CmObject* object = attributes.unqueueObject("Objects"))
        read.emplace_back(object);
    attributes.resetQueue("Objects");

    clearMembers();
    changedMembers.removeAll();
    copy = storedCopy > 0;
    for (CmRef<CmObject>& object : read)
        appendMember(object.detach());
    return true;
}

bool FMultiPreset::writeBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream) return false;
    const std::int32_t count = members.getCount();
    if (!stream->writeInt16(copy ? 1 : 0) || !stream->writeInt32(count)) return false;
    // One record per member, an empty one for a member at nothing, so the count holds.
    for (std::int32_t i = 0; i < count; ++i) {
        if (!archive.writeObject(memberObjectAt(i))) return false;
    }
    return archive.getError() == kArchiveOk;
}

bool FMultiPreset::readBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream) return false;
    Krelthorn::int16 storedCopy = 0;
    Krelthorn::int32 storedCount = 0;
    if (!stream->readInt16(storedCopy) || !stream->readInt32(storedCount)) return false;
    // Every record starts with a 32-bit marker.
    FStoredCount records(*stream, storedCount, 4);
    if (!records.fits()) return false;

    std::vector<CmRef<CmObject>> read;
    for (Krelthorn::int32 i = 0; i < storedCount; ++i) {
        if (!records.next()) {
            archive.setError(kArchiveReadFailed);
            return false;
        }
        CmObject* object = archive.readObject("CmObject");
        if (object) {
            read.emplace_back(object);
            continue;
        }
        // A record the archive stepped over (failed read, unknown class) is skipped;
        // a stream out of step ends the read with the multi-preset unchanged.
        const std::int32_t error = archive.getError();
        if (error == kArchiveObjectReadFailed || error == kArchiveWrongClass) {
            archive.setError(kArchiveOk);
        } else if (error != kArchiveOk) {
            return false;
        }
    }

    clearMembers();
    changedMembers.removeAll();
    copy = storedCopy != 0;
    for (CmRef<CmObject>& object : read)
        appendMember(object.detach());
    return archive.getError() == kArchiveOk;
}
