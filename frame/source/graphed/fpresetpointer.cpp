#include "frame/source/graphed/fpresetpointer.h"

#include <memory>

#include "frame/source/base/cmcontainer.h"
#include "frame/source/graphed/fmultipreset.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"

CM_DEFINE_CLASS(FPresetPointer, CmObject);
CM_DEFINE_ABSTRACT_CLASS(FPresetPointerList, CmLinkedList);

// The typed pointer of every kind that exists so far; the other kinds get theirs with
// their classes.
template class FPresetPtr<CmContainer>;

// ---------------------------------------------------------------------------------------
// FPresetPointer

FPresetPointer::FPresetPointer(CmObject* initial, CmObject* initialClient) : client(initialClient) {
    setObject(initial);
}

FPresetPointer::FPresetPointer(const FPresetPointer& other) : CmObject(other) {
    setObject(other.object);
}

FPresetPointer::~FPresetPointer() {
    FPresetPointerList& list = FPresetPointerList::getInstance();
    // Even a pointer at nothing may still stand in a walk that redirected it.
    list.forgetInWalks(this);
    if (!object) return;
    CmObject* old = object;
    object = nullptr;
    list.leave(this, old);
    old->releaseCount();
}

void FPresetPointer::setObject(CmObject* newObject) {
    if (newObject == object) return;
    FPresetPointerList& list = FPresetPointerList::getInstance();
    CmObject* old = object;
    if (!old) {
        newObject->addRefCount();
        object = newObject;
        list.enter(this, newObject);
        return;
    }
    if (!newObject) {
        object = nullptr;
        list.leave(this, old);
        old->releaseCount();
        return;
    }
    // The new object is held before the old one goes: it may live only through it.
    newObject->addRefCount();
    object = newObject;
    list.moveOne(old, newObject);
    old->releaseCount();
}

void FPresetPointer::setObjectAndClient(CmObject* newObject, CmObject* newClient) {
    client = newClient;
    setObject(newObject);
}

void FPresetPointer::replacePreset(CmObject* newObject, CmObject* exceptedClient) {
    if (object && object->isA("FMultiPreset")) {
        static_cast<FMultiPreset*>(object)->replaceWith(newObject, exceptedClient);
        return;
    }
    if (!object) {
        // Nothing to replace everywhere: a recall still has to land in this pointer.
        if (!newObject) return;
        setObject(newObject);
        if (client && client != exceptedClient) client->update(newObject, kCmChanged);
        return;
    }
    FPresetPointerList::getInstance().replaceObject(object, newObject, exceptedClient);
}

bool FPresetPointer::writePointer(FBinaryArchive& archive) {
    const bool written = archive.writeObject(object);
    return written && archive.getError() == kArchiveOk;
}

bool FPresetPointer::readPointer(FBinaryArchive& archive, const char* className) {
    CmObject* read = archive.readObject(className ? className : "CmObject");
    if (read) {
        setObject(read);
        read->releaseCount();
    }
    return archive.getError() == kArchiveOk;
}

bool FPresetPointer::storeAttributes(FAttributes& attributes) {
    if (!object) return true;
    object->addRefCount();
    if (!attributes.setObject("Preset", object, true)) {
        object->releaseCount();
        return false;
    }
    return true;
}

bool FPresetPointer::restoreAttributes(FAttributes& attributes) {
    CmObject* read = attributes.getObject("Preset");
    if (read) {
        setObject(read);
        read->releaseCount();
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// FPresetPointerList

// Links a walk into the list's chain for as long as the walking call runs.
class FPresetPointerList::WalkLink {
public:
    WalkLink(FPresetPointerList& owner, Walk& linked) noexcept : list(owner), walk(linked) {
        walk.outer = list.walks;
        list.walks = &walk;
    }
    ~WalkLink() {
        // Walks nest with the calls that run them.
        list.walks = walk.outer;
    }
    WalkLink(const WalkLink&) = delete;
    WalkLink& operator=(const WalkLink&) = delete;

private:
    FPresetPointerList& list;
    Walk& walk;
};

FPresetPointerList& FPresetPointerList::getInstance() {
    // Never destroyed: static pointers may leave it at any point of the program's end.
    static FPresetPointerList* const instance = new FPresetPointerList;
    return *instance;
}

FPresetPointerList::FPresetPointerList() { setOwnership(kCmReferencesOnly); }

FPresetPointerList::~FPresetPointerList() {
    for (CmObject* pointed : dependencies)
        pointed->removeDependent(this);
}

void FPresetPointerList::enter(FPresetPointer* pointer, CmObject* pointed) {
    add(pointer);
    ++pointerCounts[pointed];
    syncDependency(pointed);
}

void FPresetPointerList::forgetInWalks(const FPresetPointer* pointer) noexcept {
    for (Walk* walk = walks; walk; walk = walk->outer) {
        for (FPresetPointer*& walked : walk->pointers) {
            if (walked == pointer) walked = nullptr;
        }
    }
}

void FPresetPointerList::leave(FPresetPointer* pointer, CmObject* pointed) {
    forgetInWalks(pointer);
    if (!remove(pointer)) return;
    auto found = pointerCounts.find(pointed);
    if (found != pointerCounts.end() && --found->second <= 0) pointerCounts.erase(found);
    syncDependency(pointed);
}

void FPresetPointerList::moveOne(CmObject* from, CmObject* to) {
    auto found = pointerCounts.find(from);
    if (found != pointerCounts.end() && --found->second <= 0) pointerCounts.erase(found);
    syncDependency(from);
    ++pointerCounts[to];
    syncDependency(to);
}

void FPresetPointerList::syncDependency(CmObject* pointed) {
    const bool pointedAt = pointerCounts.find(pointed) != pointerCounts.end();
    const bool registered = dependencies.find(pointed) != dependencies.end();
    if (pointedAt && !registered) {
        dependencies.insert(pointed);
        pointed->addDependent(this);
    } else if (!pointedAt && registered) {
        dependencies.erase(pointed);
        pointed->removeDependent(this);
    }
}

std::vector<FPresetPointer*> FPresetPointerList::pointersAt(const CmObject* pointed) const {
    std::vector<FPresetPointer*> found;
    if (!pointed || pointerCounts.find(pointed) == pointerCounts.end()) return found;
    std::unique_ptr<CmIterator> iterator = newIterator();
    while (!iterator->isDone()) {
        auto* pointer = static_cast<FPresetPointer*>(iterator->next());
        if (pointer->object == pointed) found.push_back(pointer);
    }
    return found;
}

void FPresetPointerList::callClients(Walk& walk, CmObject* pointed, std::int32_t message,
                                     CmObject* exceptedClient) {
    for (FPresetPointer* pointer : walk.pointers) {
        // A pointer that left the list, or that an earlier client redirected, is skipped.
        if (!pointer || pointer->object != pointed) continue;
        CmObject* told = pointer->client;
        if (told && told != exceptedClient) told->update(pointed, message);
    }
}

void FPresetPointerList::replaceObject(CmObject* oldObject, CmObject* newObject,
                                       CmObject* exceptedClient) {
    if (!oldObject) return;
    Walk walk;
    walk.pointers = pointersAt(oldObject);
    if (walk.pointers.empty()) {
        syncDependency(oldObject);
        return;
    }
    // Held while clients are told, whatever they do with their pointers.
    CmRef<CmObject> keptNew = CmRef<CmObject>::share(newObject);
    WalkLink link(*this, walk);

    const auto moved = static_cast<std::int32_t>(walk.pointers.size());
    pointerCounts.erase(oldObject);
    for (FPresetPointer* pointer : walk.pointers) {
        if (newObject) newObject->addRefCount();
        pointer->object = newObject;
        // A pointer at nothing is in no list.
        if (!newObject) remove(pointer);
    }
    if (newObject) pointerCounts[newObject] += moved;
    syncDependency(oldObject);
    // Released only now: the old object's end may take pointers along (a multi-preset's
    // members), and those leave the walk on their way out.
    for (std::int32_t i = 0; i < moved; ++i)
        oldObject->releaseCount();

    if (!newObject) return;
    callClients(walk, newObject, kCmChanged, exceptedClient);
    syncDependency(newObject);
}

void FPresetPointerList::notifyClients(CmObject* pointed, std::int32_t message,
                                       CmObject* exceptedClient) {
    Walk walk;
    walk.pointers = pointersAt(pointed);
    if (walk.pointers.empty()) return;
    CmRef<CmObject> kept = CmRef<CmObject>::share(pointed);
    WalkLink link(*this, walk);
    callClients(walk, pointed, message, exceptedClient);
}

void FPresetPointerList::forgetClient(CmObject* client) {
    if (!client) return;
    std::unique_ptr<CmIterator> iterator = newIterator();
    while (!iterator->isDone()) {
        auto* pointer = static_cast<FPresetPointer*>(iterator->next());
        if (pointer->client == client) pointer->client = nullptr;
    }
}

std::int32_t FPresetPointerList::countPointersAt(const CmObject* pointed) const {
    auto found = pointerCounts.find(pointed);
    return found != pointerCounts.end() ? found->second : 0;
}

bool FPresetPointerList::dependsOn(const CmObject* pointed) const {
    return dependencies.find(const_cast<CmObject*>(pointed)) != dependencies.end();
}

void FPresetPointerList::update(CmObject* changedObject, std::int32_t message) {
    notifyClients(changedObject, message, nullptr);
}
