#include "vizo/source/project/peventqueue.h"

#include "vizo/source/project/iprojectobject.h"
#include "vizo/source/transport/tgtransport.h"

CM_DEFINE_CLASS(PEvent, CmIDLink);
CM_DEFINE_CLASS(PEventQueue, CmIDLinkedList);

// --- PEvent ---

PEvent::PEvent(const PEvent& other) noexcept
    : CmIDLink(),
      precedence(other.precedence),
      source(other.source),
      node(other.node),
      playerValue(0),
      serial(other.serial),
      flags(other.flags),
      time(other.time),
      duration(other.duration),
      offset(other.offset) {
    if (node) node->addRefCount();
}

PEvent::~PEvent() { releaseObjectRef(node); }

void PEvent::setEndTime(double t) {
    const double length = t - getTime();
    setDuration(length < 0.0 ? 0.0 : length);
}

void PEvent::trimStart(double d) {
    setTime(getTime() + d);
    setDuration(getDuration() - d);
    setOffset(getOffset() + d);
}

void PEvent::shorten(double d) {
    const double length = getDuration() - d;
    setDuration(length < 0.0 ? 0.0 : length);
}

void PEvent::setNode(CmObject* newNode) {
    if (newNode == node) return;
    if (newNode) newNode->addRefCount();
    CmObject* old = node;
    node = newNode;
    if (old) old->releaseCount();
}

void PEvent::resolveTransportTime() {
    if ((flags & kTimeInSeconds) != 0 && getTime() >= 0.0)
        setTime(pTransportTimeFromSeconds(getTime()));
    flags = static_cast<std::uint16_t>(flags & ~kTimeInSeconds);
}

PEvent* PEvent::getNextEvent() const {
    CmIDLink* link = getNextLink();
    if (!isLinked() || !link || !link->isA("PEvent")) return nullptr;
    return static_cast<PEvent*>(link);
}

Krelthorn::tresult PEvent::queryInterface(const Krelthorn::TUID iid, void** obj) {
    if (!obj) return Krelthorn::kInvalidArgument;
    if (iid && Krelthorn::uidEquals(iid, Krelthorn::IPlaybackObject::iid)) {
        addRefCount();
        *obj = static_cast<Krelthorn::IPlaybackObject*>(this);
        return Krelthorn::kResultOk;
    }
    return CmObject::queryInterface(iid, obj);
}

Krelthorn::IProjectObject* PEvent::getSourceInterface() const {
    if (!source) return nullptr;
    void* found = nullptr;
    if (source->queryInterface(Krelthorn::IProjectObject::iid, &found) != Krelthorn::kResultOk ||
        !found)
        return nullptr;
    // Borrowed: the source outlives the event that plays it, the caller keeps nothing.
    auto* object = static_cast<Krelthorn::IProjectObject*>(found);
    object->release();
    return object;
}

Krelthorn::IPlaybackObject* PEvent::getNextObject(Krelthorn::IPlaybackObject* object) const {
    CmObject* behind = object ? cmObjectBehind(object) : nullptr;
    if (!behind || !behind->isA("PEvent")) return nullptr;
    PEvent* following = static_cast<PEvent*>(behind)->getNextEvent();
    return following ? static_cast<Krelthorn::IPlaybackObject*>(following) : nullptr;
}

double pTransportTimeFromSeconds(double seconds) { return TGTransport::runningTime(seconds); }

// --- PEventQueue ---

PEventQueue::PEventQueue() noexcept { setOwnership(2); }

PEventQueue::PEventQueue(const PEventQueue& other) : CmIDLinkedList() {
    setOwnership(2);
    for (CmIDLink* link = other.getHead(); link; link = link->getNextLink()) {
        if (!link->isA("PEvent")) continue;
        CmRef<PEvent> copy(static_cast<PEvent*>(link->clone()));
        append(copy.get());
    }
}

PEventQueue::~PEventQueue() = default;

bool PEventQueue::insertByTime(PEvent* event) { return insertEventByTime(event); }

bool PEventQueue::insertEventByTime(PEvent* event) {
    // Refuse an event standing in any chain: linking it would corrupt both chains.
    if (!event || event->isLinked()) return false;
    const double t = event->getTime();
    CmIDLink* link = getTail();
    while (link && static_cast<PEvent*>(link)->getTime() > t) link = link->getPreviousLink();
    return link ? insertAfter(link, event) : prepend(event);
}

// --- PFlatTransformer ---

PFlatTransformer::~PFlatTransformer() {
    PFlatTransformer::reset();
}

void PFlatTransformer::reset() {
    queue.removeAll();
    dropLookahead();
    releasedUntil = kReleasedAtStart;
    serialCounter = 0;
}

void PFlatTransformer::dropLookahead() {
    if (lookahead) lookahead->releaseCount();
    lookahead = nullptr;
}

bool PFlatTransformer::produceOne() {
    if (!source) return false;
    PEvent* produced = source->produce();
    dropLookahead();
    lookahead = produced;
    if (!produced) return false;
    produced->setSerial(serialCounter++);
    if (!queue.insertByTime(produced)) {
        // A producer handing out an event that stands in a chain: drop it rather
        // than walk on with a lookahead that never gets queued.
        dropLookahead();
        return false;
    }
    return true;
}

void PFlatTransformer::fill(std::int32_t wanted) {
    while (queue.getCount() < wanted)
        if (!produceOne()) break;
}

PEvent* PFlatTransformer::takeFirst() {
    PEvent* first = queue.removeFirstEvent();
    if (first && first == lookahead) produceOne();
    return first;
}

void PFlatTransformer::requeue(PEvent* piece) {
    if (queue.getCount() == 0) fill(1);
    while (lookahead && lookahead->getTime() < piece->getTime())
        if (!produceOne()) break;
    queue.insertByTime(piece);
    piece->releaseCount();
}

int PFlatTransformer::overlap(const PEvent* current, const PEvent* queued) {
    if (current->getEndTime() <= queued->getTime()) return 0;
    int result = 1;
    if (queued->getEndTime() < current->getEndTime()) result |= 4;
    if (queued->getPrecedence() > current->getPrecedence() ||
        (queued->getPrecedence() == current->getPrecedence() &&
         queued->getSerial() >= current->getSerial()))
        result |= 2;
    return result;
}

PEvent* PFlatTransformer::emit(PEvent* event, double until) {
    PEvent* piece = nullptr;
    if (until > releasedUntil) {
        piece = makeSegment(event, until);
        if (piece) {
            piece->setTime(event->getTime());
            piece->setOffset(event->getOffset());
            piece->setNode(event->getNode());
            piece->setEndTime(until);
            if (piece->getTime() < releasedUntil) piece->trimStart(releasedUntil - piece->getTime());
        }
        releasedUntil = until;
    }
    event->releaseCount();
    if (piece && piece->getDuration() > 0.0) return piece;
    if (piece) piece->releaseCount();
    return nullptr;
}

PEvent* PFlatTransformer::next() {
    for (;;) {
        fill(2);
        PEvent* current = takeFirst();
        if (!current) return nullptr;
        bool restart = true;
        while (restart) {
            restart = false;
            std::int32_t target = 3;
            PEvent* queued = queue.getFirstEvent();
            while (queued) {
                const int relation = overlap(current, queued);
                if (relation == 0) break;
                if ((relation & 2) != 0) {
                    if ((relation & 4) != 0) {
                        // The current event continues after the one on top.
                        auto* rest = static_cast<PEvent*>(current->clone());
                        rest->trimStart(queued->getEndTime() - rest->getTime());
                        if (rest->getDuration() > 0.0)
                            requeue(rest);
                        else
                            rest->releaseCount();
                    }
                    if (queued->getTime() > current->getTime()) {
                        PEvent* piece = emit(current, queued->getTime());
                        if (piece) return piece;
                        current = nullptr;
                        break;
                    }
                    // Nothing of the current event is left before the one on top.
                    current->releaseCount();
                    fill(2);
                    current = takeFirst();
                    if (!current) return nullptr;
                    restart = true;
                    break;
                }
                fill(target);
                PEvent* following = queued->getNextEvent();
                if ((relation & 4) != 0) {
                    queue.remove(queued);
                    queued = following;
                    continue;
                }
                queued->addRefCount();
                queue.remove(queued);
                queued->trimStart(current->getEndTime() - queued->getTime());
                PEvent* resumed = nullptr;
                if (queued->getDuration() > 0.0) {
                    resumed = queued;
                    requeue(queued);
                    ++target;
                } else {
                    queued->releaseCount();
                }
                queued = (resumed && (!following || following->getTime() > resumed->getTime()))
                             ? resumed
                             : following;
            }
        }
        if (!current) continue;
        PEvent* piece = emit(current, current->getEndTime());
        if (piece) return piece;
    }
}
