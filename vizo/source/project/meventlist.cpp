#include "vizo/source/project/meventlist.h"

#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fstoredcount.h"
#include "frame/source/storage/fstream.h"
#include "vizo/source/project/mevent.h"

CM_DEFINE_CLASS(MAutomationMoveData, CmObject);
CM_DEFINE_CLASS(MEventList, CmIDLinkedList);

namespace {

// An event takes at least an object tag in the binary form.
constexpr Krelthorn::int64 kEvlMinStoredEventBytes = 4;

MEvent* evlEventOf(CmIDLink* link) { return static_cast<MEvent*>(link); }

// The clones a list makes have no other owner, so a list that would not release them
// owns them instead of leaking them.
std::uint16_t evlModeForClones(std::uint16_t mode) {
    return mode == kCmSharing ? kCmSharing : kCmOwning;
}

}  // namespace

MEventList::MEventList(const MEventList& other) : CmIDLinkedList() {
    ownership = evlModeForClones(other.ownership);
    for (CmIDLink* link = other.getHead(); link; link = link->getNextLink()) {
        auto* copy = static_cast<CmIDLink*>(link->clone());
        // Some events refuse the generic clone (a track is duplicated another way).
        if (!copy) continue;
        if (!append(copy)) {
            copy->releaseCount();
            continue;
        }
        // The clone came with a reference: the list keeps it only when it releases.
        if (ownership != kCmOwning) copy->releaseCount();
    }
}

bool MEventList::copyFrom(const CmContainer& other) {
    if (&other == this) return true;
    const std::uint16_t previous = ownership;
    // The old events go by the mode they were held in: a list in mode 0 never took
    // references to release.
    removeAll();
    ownership = kCmOwning;
    bool complete = true;
    const auto walker = other.newIterator();
    while (!walker->isDone()) {
        CmObject* element = walker->next();
        if (!element || !element->isA("MEvent")) {
            complete = false;
            continue;
        }
        auto* copy = static_cast<CmIDLink*>(element->clone());
        if (!copy || !append(copy)) {
            if (copy) copy->releaseCount();
            complete = false;
        }
    }
    ownership = evlModeForClones(previous);
    return complete;
}

bool MEventList::add(CmObject* element) {
    if (!element || !element->isA("MEvent")) return false;
    return CmIDLinkedList::add(element);
}

bool MEventList::insertSorted(MEvent* event) {
    if (!event) return false;
    if (event->isLinked()) return false;  // here already, or in another list
    const double start = event->getStart();
    MEvent* first = getFirstEvent();
    if (!first || first->getStart() > start) return prepend(event);
    const Krelthorn::int32 vertical = event->getVertical();
    for (CmIDLink* link = getTail(); link; link = link->getPreviousLink()) {
        MEvent* here = evlEventOf(link);
        const double hereStart = here->getStart();
        if (hereStart > start) continue;
        const Krelthorn::int32 hereVertical = here->getVertical();
        if (hereStart != start || hereVertical < vertical || (hereVertical == 0 && vertical == 0))
            return insertAfter(link, event);
    }
    return prepend(event);
}

MEvent* MEventList::getFirstEvent() const {
    CmIDLink* link = getHead();
    return link ? evlEventOf(link) : nullptr;
}

MEvent* MEventList::getLastEvent() const {
    CmIDLink* link = getTail();
    return link ? evlEventOf(link) : nullptr;
}

bool MEventList::writeBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream) return false;
    const Krelthorn::int64 countAt = stream->tell();
    if (!stream->writeInt32(count)) return false;
    std::int32_t written = 0;
    bool ok = true;
    for (CmIDLink* link = getHead(); link; link = link->getNextLink()) {
        if (!archive.writeObject(link)) {
            ok = false;
            break;
        }
        ++written;
    }
    if (written != count) {
        // Readers trust the count: it has to match what follows.
        const Krelthorn::int64 endAt = stream->tell();
        if (countAt < 0 || stream->seek(countAt, Krelthorn::IBStream::kSeekSet) != countAt ||
            !stream->writeInt32(written))
            ok = false;
        stream->seek(endAt, Krelthorn::IBStream::kSeekSet);
    }
    return ok;
}

void MEventList::takeReadEvents() {
    // Read events have no other owner; a list made by class name starts in mode 0.
    if (count == 0 && ownership != kCmSharing) ownership = kCmOwning;
}

bool MEventList::appendRead(CmObject* object, FBinaryArchive* archive) {
    auto* event = static_cast<MEvent*>(object);
    if (!append(event)) {
        object->releaseCount();  // stored twice: it is in already
        return false;
    }
    if (ownership == kCmOwning) return true;  // the list takes our reference over
    // A list in mode 0 holds none: the archive keeps the event alive while it lives.
    if (ownership == kCmSharing || !archive || !archive->keepReference(event))
        event->releaseCount();
    return true;
}

bool MEventList::readBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream) return false;
    takeReadEvents();
    std::int32_t stored = 0;
    if (!stream->readInt32(stored)) return false;
    FStoredCount elements(*stream, stored, kEvlMinStoredEventBytes);
    if (!elements.fits()) {
        archive.setError(kArchiveObjectReadFailed);
        return false;
    }
    for (std::int32_t i = 0; i < stored; ++i) {
        if (!elements.next()) {
            archive.setError(kArchiveObjectReadFailed);
            return false;
        }
        CmObject* object = archive.readObject("MEvent");  // a reference for us
        if (!object) {
            const std::int32_t error = archive.getError();
            // A stored null, an event of a class unknown here (skipped by the archive)
            // or one whose own read failed is lost; the others are not.
            if (error == kArchiveOk || error == kArchiveObjectReadFailed ||
                error == kArchiveReadFailed) {
                archive.setError(kArchiveOk);
                continue;
            }
            return false;
        }
        if (!object->isA("MEvent")) {
            object->releaseCount();
            archive.setError(kArchiveWrongClass);
            return false;
        }
        appendRead(object, &archive);
    }
    return true;
}

bool MEventList::storeAttributes(FAttributes& attributes) {
    for (CmIDLink* link = getHead(); link; link = link->getNextLink()) {
        if (!attributes.queueObject("Events", link, false)) return false;
    }
    return true;
}

bool MEventList::restoreAttributes(FAttributes& attributes) {
    takeReadEvents();
    const std::int32_t entries = attributes.getQueueCount("Events");
    for (std::int32_t i = 0; i < entries; ++i) {
        CmObject* object = attributes.unqueueObject("Events", "MEvent");
        if (!object) continue;
        if (object->isA("MEvent"))
            appendRead(object, nullptr);
        else
            object->releaseCount();
    }
    return true;
}
