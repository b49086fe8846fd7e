// MRoot: the project's stored forms (attribute tree and binary stream), its global
// members and the identities of events handed to other components.

#include "vizo/source/project/mroot.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "frame/source/base/cmarray.h"
#include "frame/source/base/cmidlinkedlist.h"
#include "frame/source/base/fattributevalue.h"
#include "frame/source/base/translationtable.h"
#include "frame/source/storage/farchiveflags.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fnpath.h"
#include "frame/source/storage/fstoredcount.h"
#include "frame/source/storage/fstream.h"
#include "vizo/source/marker/mmarkertrack.h"
#include "vizo/source/project/mrootupdater.h"
#include "vizo/source/project/msignaturetrack.h"
#include "vizo/source/project/mtempotrack.h"

namespace {

using RootStoreIdMap = std::vector<std::pair<std::int32_t, MEvent*>>;

// Members of the attribute form.
constexpr const char* kRootStoreWorkingDirectoryKey = "Working Directory";
constexpr const char* kRootStorePoolKey = "Pool";
constexpr const char* kRootStoreTempoTrackKey = "Tempo Track";
constexpr const char* kRootStoreSignatureTrackKey = "Signature Track";
constexpr const char* kRootStoreMarkerTrackKey = "Marker Track";
// The node older files keep their marker track in.
constexpr const char* kRootStoreMarkerNodeKey = "Marker";
constexpr const char* kRootStoreAutoFadeKey = "Auto Fade Settings";
constexpr const char* kRootStoreEventIdsKey = "Event IDs";
constexpr const char* kRootStoreIdKey = "ID";
constexpr const char* kRootStoreEventKey = "Event";

// Classes of the stored members.
constexpr const char* kRootStorePathClass = "FNPath";
constexpr const char* kRootStorePoolClass = "PPool";
constexpr const char* kRootStoreTempoClass = "MTempoTrackEvent";
constexpr const char* kRootStoreSignatureClass = "MSignatureTrackEvent";
constexpr const char* kRootStoreMarkerClass = "MMarkerTrackEvent";
constexpr const char* kRootStoreAutoFadeClass = "MAutoFadeSetting";
constexpr const char* kRootStoreZoomClass = "PZoomLocations";
constexpr const char* kRootStoreTrackListClass = "PTrackList";
constexpr const char* kRootStoreEventClass = "MEvent";

// Binary class versions: the oldest read, the first with fade settings, with
// identities, with 32-bit identities, and the last with a zoom-location object and with
// a track list object.
constexpr std::int32_t kRootStoreOldestVersion = 1;
constexpr std::int32_t kRootStoreFadeVersion = 2;
constexpr std::int32_t kRootStoreIdentityVersion = 3;
constexpr std::int32_t kRootStoreWideIdentityVersion = 6;
constexpr std::int32_t kRootStoreLastZoomVersion = 4;
constexpr std::int32_t kRootStoreLastTrackListVersion = 3;
// The smallest stored identity: a 16-bit key and an object's null or reference marker.
constexpr Krelthorn::int64 kRootStoreMinIdentityBytes = 2 + 4;

// The object of the cell under the name exactly as it is stored, without making the
// object a placeholder stands for (for members whose classes may not exist: making
// them would drop what was read). A reference for the caller; none when absent.
CmObject* rootStoreRawObject(const FAttributes& attributes, const char* name) {
    const CmArray* cells = attributes.getAttributeList();
    if (!cells) return nullptr;
    for (std::int32_t i = 0; i < cells->getCount(); ++i) {
        const auto* cell = static_cast<const FStringIDAttribute*>(cells->at(i));
        if (!cell || cell->getType() != FAttributeValue::kObject) continue;
        const char* cellName = cell->getName().getText();
        if (!cellName || std::strcmp(cellName, name) != 0) continue;
        CmObject* object = cell->getObject();
        if (object) object->addRefCount();
        return object;
    }
    return nullptr;
}

// Stores the object with a reference of the tree's own; nothing for none.
void rootStoreSetObject(FAttributes& attributes, const char* name, CmObject* object) {
    if (!object) return;
    object->addRefCount();
    if (!attributes.setObject(name, object, true)) object->releaseCount();
}

// The object stored under the name when it is of the class (a reference for the
// caller); none otherwise.
template <class Member>
Member* rootStoreObjectOf(FAttributes& attributes, const char* name, const char* className) {
    CmRef<CmObject> object(attributes.getObject(name, className));
    if (!object || !object->isA(className)) return nullptr;
    return static_cast<Member*>(object.detach());
}

// Replaces a kept object, taking over the caller's reference.
void rootStoreKeep(CmObject*& slot, CmObject* object) {
    if (slot == object) {
        if (object) object->releaseCount();
        return;
    }
    CmObject* old = slot;
    slot = object;
    if (old) old->releaseCount();
}

// An object of the class read from the archive (a reference for the caller). None for a
// stored null and an object of a class the program does not know; the archive's error
// then tells the two from a failed read.
template <class Member>
Member* rootStoreReadObject(FBinaryArchive& archive, const char* className) {
    CmRef<CmObject> object(archive.readObject(className));
    if (!object) return nullptr;
    if (!object->isA(className)) {
        if (archive.getError() == kArchiveOk) archive.setError(kArchiveWrongClass);
        return nullptr;
    }
    return static_cast<Member*>(object.detach());
}

// Reads an object that older programs stored and this one has no use for.
bool rootStoreSkipObject(FBinaryArchive& archive, const char* className, bool leaveToArchive) {
    CmObject* object = archive.readObject(className);
    if (object) {
        // The archive may meet it again later in the stream.
        if (!leaveToArchive || !archive.keepReference(object)) object->releaseCount();
    }
    return archive.getError() == kArchiveOk;
}

// One field of the identity section: 32 bits from class version 6 on; before that the
// low 16 bits older programs kept, read back signed for a key and unsigned for the
// count (a count above 32767 is no reason to lose the project). False, with the
// archive's error set, when the stream ends.
bool rootStoreReadIdentityField(FBinaryArchive& archive, FStream& stream, bool wide, bool isKey,
                                Krelthorn::int32& value) {
    bool read = false;
    if (wide) {
        read = stream.readInt32(value);
    } else if (isKey) {
        Krelthorn::int16 narrow = 0;
        read = stream.readInt16(narrow);
        value = narrow;
    } else {
        Krelthorn::uint16 narrow = 0;
        read = stream.readUInt16(narrow);
        value = narrow;
    }
    if (!read) archive.setError(kArchiveReadFailed);
    return read;
}

// A marker track as read, or none when it has no marker list to hold markers (a broken
// file): such a track is taken as missing. Takes over the caller's reference.
MMarkerTrackEvent* rootStoreUsableMarkerTrack(MMarkerTrackEvent* track) {
    if (track && !track->getMarkerNode()) {
        track->releaseCount();
        return nullptr;
    }
    return track;
}

MTempoTrackEvent* rootStoreNewTempoTrack() { return new MTempoTrackEvent(MRoot::kDefaultTempo); }

MSignatureTrackEvent* rootStoreNewSignatureTrack() {
    return new MSignatureTrackEvent(static_cast<std::int16_t>(MRoot::kDefaultNumerator),
                                    static_cast<std::int16_t>(MRoot::kDefaultDenominator));
}

}  // namespace

// --- members ---

void MRoot::setMarkerTrack(MMarkerTrackEvent* track) {
    if (track == markerTrack) {
        if (track) track->releaseCount();
        return;
    }
    MMarkerTrackEvent* old = markerTrack;
    markerTrack = track;
    if (old) {
        // One that lies in a track list stays in the project through the list.
        if (!old->getContainerNode()) old->setRoot(nullptr);
        old->releaseCount();
    }
    if (track) track->setRoot(this);
}

void MRoot::setWorkingDirectory(FNPath* path) {
    if (path == workingDirectory) return;
    if (path) path->addRefCount();
    FNPath* old = workingDirectory;
    workingDirectory = path;
    if (old) old->releaseCount();
}

// --- attribute form ---

bool MRoot::storeAttributes(FAttributes& attributes) {
    notifyAboutToStore();
    FSharedLockGuard reading(dataLock);
    const bool stored = MGroupEvent::storeAttributes(attributes);
    const std::uint32_t mode = FArchiveFlags::get();
    if ((mode & FArchiveFlags::kPartialStore) == 0) {
        rootStoreSetObject(attributes, kRootStoreWorkingDirectoryKey, workingDirectory);
        rootStoreSetObject(attributes, kRootStorePoolKey, pool);
    }
    rootStoreSetObject(attributes, kRootStoreTempoTrackKey, tempoTrack);
    rootStoreSetObject(attributes, kRootStoreSignatureTrackKey, signatureTrack);
    rootStoreSetObject(attributes, kRootStoreMarkerTrackKey, markerTrack);
    rootStoreSetObject(attributes, kRootStoreAutoFadeKey, autoFadeSettings);
    if ((mode & kStoreWithoutEventIds) != 0) return stored;

    tidyEventIds();
    for (const auto& [key, event] : eventIds) {
        CmRef<FAttributes> node(new FAttributes);
        node->setInt(kRootStoreIdKey, key);
        rootStoreSetObject(*node, kRootStoreEventKey, event);
        if (attributes.queueSubAttributes(kRootStoreEventIdsKey, node.get())) (void)node.detach();
    }
    return stored;
}

bool MRoot::restoreAttributes(FAttributes& attributes) {
    if (!MGroupEvent::restoreAttributes(attributes)) return false;

    if (CmRef<FNPath> directory{rootStoreObjectOf<FNPath>(attributes, kRootStoreWorkingDirectoryKey,
                                                          kRootStorePathClass)})
        setWorkingDirectory(directory.get());
    // Kept as read, never made: the pool's class is not part of the program yet.
    rootStoreKeep(pool, rootStoreRawObject(attributes, kRootStorePoolKey));

    auto* tempo = rootStoreObjectOf<MTempoTrackEvent>(attributes, kRootStoreTempoTrackKey,
                                                      kRootStoreTempoClass);
    setTempoTrack(tempo ? tempo : rootStoreNewTempoTrack());
    auto* signature = rootStoreObjectOf<MSignatureTrackEvent>(
        attributes, kRootStoreSignatureTrackKey, kRootStoreSignatureClass);
    setSignatureTrack(signature ? signature : rootStoreNewSignatureTrack());

    auto* marker = rootStoreUsableMarkerTrack(rootStoreObjectOf<MMarkerTrackEvent>(
        attributes, kRootStoreMarkerTrackKey, kRootStoreMarkerClass));
    if (!marker) {
        if (FAttributes* older = attributes.getSubAttributes(kRootStoreMarkerNodeKey))
            marker = rootStoreUsableMarkerTrack(rootStoreObjectOf<MMarkerTrackEvent>(
                *older, kRootStoreMarkerTrackKey, kRootStoreMarkerClass));
    }
    if (!marker) {
        const char* name = MMarkerTrackEvent::kTrackClassName;
        if (gTranslator) name = gTranslator->translate(name);
        marker = new MMarkerTrackEvent(this, name);
    }
    setMarkerTrack(marker);
    rootStoreKeep(autoFadeSettings, rootStoreRawObject(attributes, kRootStoreAutoFadeKey));

    eventIds.clear();
    highestEventId = 0;
    RootStoreIdMap read;
    const Krelthorn::int32 entries = attributes.getQueueCount(kRootStoreEventIdsKey);
    attributes.resetQueue(kRootStoreEventIdsKey);
    // The nodes and events stay referenced until the identities are adopted, so that an
    // event outside the project cannot go away while it is looked for.
    std::vector<CmRef<CmObject>> held;
    for (Krelthorn::int32 i = 0; i < entries; ++i) {
        CmRef<FAttributes> node(attributes.unqueueSubAttributes(kRootStoreEventIdsKey));
        if (!node) continue;
        Krelthorn::int64 key = 0;
        (void)node->getInt64(kRootStoreIdKey, key);
        CmRef<CmObject> event(node->getObject(kRootStoreEventKey, kRootStoreEventClass));
        if (!event || key < std::numeric_limits<std::int32_t>::min() ||
            key > std::numeric_limits<std::int32_t>::max())
            continue;
        read.emplace_back(static_cast<std::int32_t>(key), static_cast<MEvent*>(event.get()));
        held.push_back(std::move(event));
    }
    attributes.resetQueue(kRootStoreEventIdsKey);
    adoptEventIds(read);

    finishRestore(false);
    return true;
}

void MRoot::finishRestore(bool withVirtualGroups) {
    setRootFlags(kRootModified, false);
    setRoot(this);
    if (tempoTrack) tempoTrack->setRoot(this);
    if (signatureTrack) signatureTrack->setRoot(this);
    if (markerTrack) markerTrack->setRoot(this);
    if (withVirtualGroups) {
        for (CmIDLink* link = getVirtualGroups().getHead(); link; link = link->getNextLink())
            static_cast<MEvent*>(link)->setRoot(this);
    }
    renumberMixerChannels();
}

// --- binary form ---

bool MRoot::writeBinary(FBinaryArchive& archive) {
    notifyAboutToStore();
    FSharedLockGuard reading(dataLock);
    if (!MGroupEvent::writeBinary(archive)) return false;
    // A root without its tempo and signature tracks (never filled by a reader) could not
    // be read back.
    FStream* stream = archive.getStream();
    if (!tempoTrack || !signatureTrack || !stream) {
        archive.setError(kArchiveReadFailed);
        return false;
    }
    // The pool and the fade settings were kept as attribute-form placeholders at most,
    // which have no binary form: none is written for them.
    if (!archive.writeObject(workingDirectory) || !archive.writeObject(nullptr) ||
        !archive.writeObject(markerTrack) || !archive.writeObject(tempoTrack) ||
        !archive.writeObject(signatureTrack) || !archive.writeObject(nullptr))
        return false;

    tidyEventIds();
    if (!stream->writeInt32(static_cast<Krelthorn::int32>(eventIds.size()))) {
        archive.setError(kArchiveReadFailed);
        return false;
    }
    for (const auto& [key, event] : eventIds) {
        if (!stream->writeInt32(key)) {
            archive.setError(kArchiveReadFailed);
            return false;
        }
        // Written in the tree before, so this is a reference to it.
        if (!archive.writeObject(event)) return false;
    }
    return archive.getError() == kArchiveOk;
}

bool MRoot::readBinary(FBinaryArchive& archive) {
    // The root's own version; nested objects read below set and restore their own.
    const std::int32_t version = archive.getVersion();
    if (version < kRootStoreOldestVersion || version > kClassVersion) {
        archive.setError(kArchiveObjectReadFailed);
        return false;
    }
    if (!MGroupEvent::readBinary(archive)) return false;

    // A stored null folder or pool is none (a new project has neither); a pool of the
    // pool's class is stepped over by the archive until that class exists.
    CmRef<FNPath> directory(rootStoreReadObject<FNPath>(archive, kRootStorePathClass));
    if (archive.getError() != kArchiveOk) return false;
    setWorkingDirectory(directory.get());
    CmRef<CmObject> storedPool(archive.readObject(kRootStorePoolClass));
    if (archive.getError() != kArchiveOk) return false;

    auto* marker = rootStoreReadObject<MMarkerTrackEvent>(archive, kRootStoreMarkerClass);
    if (archive.getError() != kArchiveOk) return false;
    marker = rootStoreUsableMarkerTrack(marker);
    if (!marker) {
        const char* name = MMarkerTrackEvent::kTrackClassName;
        if (gTranslator) name = gTranslator->translate(name);
        marker = new MMarkerTrackEvent(this, name);
    }
    setMarkerTrack(marker);

    auto* tempo = rootStoreReadObject<MTempoTrackEvent>(archive, kRootStoreTempoClass);
    if (!tempo) {
        if (archive.getError() == kArchiveOk) archive.setError(kArchiveObjectReadFailed);
        return false;
    }
    setTempoTrack(tempo);
    auto* signature = rootStoreReadObject<MSignatureTrackEvent>(archive, kRootStoreSignatureClass);
    if (!signature) {
        if (archive.getError() == kArchiveOk) archive.setError(kArchiveObjectReadFailed);
        return false;
    }
    setSignatureTrack(signature);

    if (version <= kRootStoreLastZoomVersion && !rootStoreSkipObject(archive, kRootStoreZoomClass, false))
        return false;
    if (version <= kRootStoreLastTrackListVersion &&
        !rootStoreSkipObject(archive, kRootStoreTrackListClass, true))
        return false;
    if (version >= kRootStoreFadeVersion) {
        CmRef<CmObject> fades(archive.readObject(kRootStoreAutoFadeClass));
        if (archive.getError() != kArchiveOk) return false;
    }
    eventIds.clear();
    highestEventId = 0;
    if (version >= kRootStoreIdentityVersion && !readEventIds(archive, version)) return false;

    finishRestore(true);
    return archive.getError() == kArchiveOk;
}

bool MRoot::readEventIds(FBinaryArchive& archive, std::int32_t version) {
    FStream* stream = archive.getStream();
    if (!stream) {
        archive.setError(kArchiveReadFailed);
        return false;
    }
    const bool wide = version >= kRootStoreWideIdentityVersion;
    Krelthorn::int32 count = 0;
    if (!rootStoreReadIdentityField(archive, *stream, wide, false, count)) return false;
    FStoredCount identities(*stream, count, kRootStoreMinIdentityBytes + (wide ? 2 : 0));
    if (!identities.fits()) {
        archive.setError(kArchiveObjectReadFailed);
        return false;
    }

    RootStoreIdMap read;
    std::vector<CmRef<CmObject>> held;
    read.reserve(static_cast<std::size_t>(identities.firstRoom()));
    held.reserve(static_cast<std::size_t>(identities.firstRoom()));
    for (Krelthorn::int32 i = 0; i < count; ++i) {
        if (!identities.next()) {
            archive.setError(kArchiveObjectReadFailed);
            return false;
        }
        Krelthorn::int32 key = 0;
        if (!rootStoreReadIdentityField(archive, *stream, wide, true, key)) return false;
        CmObject* object = archive.readObject(kRootStoreEventClass);
        if (!object) {
            const std::int32_t error = archive.getError();
            if (error == kArchiveOk) continue;  // a stored null or an unknown class
            if (error != kArchiveReadFailed && error != kArchiveObjectReadFailed) return false;
            // One unreadable event costs its identity, not the project.
            archive.setError(kArchiveOk);
            continue;
        }
        // Held until the identities are adopted, so that an event outside the project
        // cannot go away while it is looked for.
        held.emplace_back(object);
        read.emplace_back(key, static_cast<MEvent*>(object));
    }
    adoptEventIds(read);
    return true;
}

// --- identities ---

std::int32_t MRoot::getEventId(MEvent* event) {
    if (!event) return 0;
    for (const auto& entry : eventIds)
        if (entry.second == event) return entry.first;
    // One above every key seen so far: a key stays unique even after tidying or after
    // reading a map that is not in key order.
    if (highestEventId == std::numeric_limits<std::int32_t>::max()) return 0;
    const std::int32_t key = highestEventId + 1;
    eventIds.emplace_back(key, event);
    highestEventId = key;
    return key;
}

MEvent* MRoot::getEventById(std::int32_t key, bool verify) {
    MEvent* event = nullptr;
    for (const auto& entry : eventIds) {
        if (entry.first == key) {
            event = entry.second;
            break;
        }
    }
    if (!event || !verify) return event;
    // The same walk as tidying, so that what a store keeps is found here too.
    MEventIdentityFilter only(event);
    return collectEvents(&only, false, true) ? event : nullptr;
}

std::vector<MEvent*> MRoot::findMappedEvents(const RootStoreIdMap& map) {
    MVerifyUIDFilter verify(map);
    // Events of the global tracks (markers, tempo changes) may carry identities as well.
    (void)collectEvents(&verify, false, true);
    return verify.getFound();
}

void MRoot::tidyEventIds() {
    if (eventIds.empty()) return;
    const std::vector<MEvent*> found = findMappedEvents(eventIds);
    // Sets, so that a large map costs no more than its walk.
    const std::unordered_set<MEvent*> present(found.begin(), found.end());
    eventIds.erase(std::remove_if(eventIds.begin(), eventIds.end(),
                                  [&present](const auto& entry) { return present.count(entry.second) == 0; }),
                   eventIds.end());
}

void MRoot::adoptEventIds(const RootStoreIdMap& read) {
    if (read.empty()) return;
    // One walk finds every listed event that lies in the project; the map holds no
    // references, so an event outside it could be freed behind the map's back.
    const std::vector<MEvent*> found = findMappedEvents(read);
    const std::unordered_set<MEvent*> present(found.begin(), found.end());
    std::unordered_set<std::int32_t> takenKeys;
    std::unordered_set<MEvent*> takenEvents;
    for (const auto& [key, event] : eventIds) {
        takenKeys.insert(key);
        takenEvents.insert(event);
    }
    for (const auto& [key, event] : read) {
        if (key == 0 || !event || present.count(event) == 0) continue;
        if (takenKeys.count(key) != 0 || takenEvents.count(event) != 0) continue;
        takenKeys.insert(key);
        takenEvents.insert(event);
        eventIds.emplace_back(key, event);
        highestEventId = std::max(highestEventId, key);
    }
}

bool MRoot::restoreEventId(std::int32_t key, MEvent* event) {
    if (!event) return false;
    const std::size_t before = eventIds.size();
    adoptEventIds(RootStoreIdMap{{key, event}});
    return eventIds.size() > before;
}
