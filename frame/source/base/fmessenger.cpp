#include "frame/source/base/fmessenger.h"

#include <memory>
#include <utility>
#include <vector>

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/cmstring.h"
#include "frame/source/base/fhostclasses.h"
#include "frame/source/collect/cmdictionary.h"
#include "frame/source/collect/cmqueue.h"

using Krelthorn::FUnknown;
using Krelthorn::int32;
using Krelthorn::tresult;

namespace Krelthorn {

const TUID IMessageListener::iid = KRELTHORN_UID(0xC70FF194, 0xF558481F, 0xA558DBA5, 0x4A1882FC);
const TUID IMessenger::iid = KRELTHORN_UID(0xB6150890, 0x86114417, 0x9D96F44D, 0x243BD49C);

}  // namespace Krelthorn

CM_DEFINE_CLASS(FMessenger, CmObject);

namespace {

std::atomic<FMessenger::PeerForwarder> messengerPeerForwarder{nullptr};

// Constructed during static initialisation; gMessenger points at it from the start
// because taking its address is a constant expression.
FMessenger messengerOfProgram;

FUnknown* messengerCreateInterface() {
    FMessenger* messenger = gMessenger;
    return messenger ? messenger->getMessengerInterface() : nullptr;
}

void messengerRegisterCreateFunction() {
    registerCreateFunction(Krelthorn::IMessenger::iid, &messengerCreateInterface);
}

// Queued now, entered into the host class list when the application starts.
const FClassRegistrar messengerRegistrar(messengerRegisterCreateFunction);

bool messengerSameName(const FMessage* a, const FMessage* b) {
    if (!a || !b) return a == b;
    return a->hasName(b->getName());
}

bool messengerEntryMatches(const FPostedMessage& entry, FUnknown* receiver,
                           const FMessage* message) {
    return entry.getReceiver() == receiver &&
           (!message || messengerSameName(entry.getMessage(), message));
}

bool messengerQueueHolds(const CmQueue& queue, FUnknown* receiver) {
    for (std::unique_ptr<CmIterator> it = queue.newIterator(); !it->isDone();) {
        if (static_cast<FPostedMessage*>(it->next())->getReceiver() == receiver) return true;
    }
    return false;
}

// Whether an entry of the receiver with a message of the same name (or, for null, with
// no message either) waits in the queue.
bool messengerQueueHoldsSame(const CmQueue& queue, FUnknown* receiver, const FMessage* message) {
    for (std::unique_ptr<CmIterator> it = queue.newIterator(); !it->isDone();) {
        const auto* entry = static_cast<FPostedMessage*>(it->next());
        if (entry->getReceiver() == receiver && messengerSameName(entry->getMessage(), message))
            return true;
    }
    return false;
}

// Moves the matching entries of the queue into `removed`, keeping the others' order.
void messengerRemoveMatching(CmQueue& queue, FUnknown* receiver, const FMessage* message,
                             std::vector<FPostedMessage*>& removed) {
    std::unique_ptr<CmIterator> it = queue.newIterator();
    while (!it->isDone()) {
        auto* entry = static_cast<FPostedMessage*>(it->current());
        if (messengerEntryMatches(*entry, receiver, message)) {
            removed.push_back(entry);
            queue.removeAtIterator(*it);  // moves on to the following entry
        } else {
            it->next();
        }
    }
}

}  // namespace

FMessenger* gMessenger = &messengerOfProgram;

// --- FPostedMessage -----------------------------------------------------------------

FPostedMessage::FPostedMessage(const FPostedMessage& other)
    : CmObject(other),
      message(other.message ? static_cast<FMessage*>(other.message->clone()) : nullptr),
      receiver(other.receiver) {}

FPostedMessage::~FPostedMessage() {
    if (message) message->releaseCount();
}

// --- FMessenger ---------------------------------------------------------------------

FMessenger::FMessenger()
    : names(new CmBTreeDictionary(3)), pending(new CmQueue), delivery(new CmQueue) {}

FMessenger::~FMessenger() {
    // Entries go one at a time outside the mutex: a message's destructor may still
    // cancel or post through this messenger.
    for (;;) {
        FPostedMessage* entry = nullptr;
        {
            std::lock_guard<std::mutex> lock(queueMutex);
            entry = static_cast<FPostedMessage*>(delivery->dequeue());
            if (!entry) entry = static_cast<FPostedMessage*>(pending->dequeue());
            pendingCount.store(pending->getCount(), std::memory_order_relaxed);
        }
        if (!entry) break;
        entry->releaseCount();
    }
    if (gMessenger == this) gMessenger = nullptr;
    pending->releaseCount();
    delivery->releaseCount();
    {
        FLockGuard guard(registryLock);
        for (std::unique_ptr<CmIterator> it = names->newIterator(); !it->isDone();) {
            auto* association = static_cast<CmAssociation*>(it->next());
            if (CmObject* key = association->getKey()) key->releaseCount();
            association->setKey(nullptr);
        }
    }
    names->releaseCount();
    if (groups) groups->releaseCount();
}

tresult FMessenger::queryInterface(const Krelthorn::TUID iid, void** obj) {
    if (obj && iid && Krelthorn::uidEquals(iid, Krelthorn::IMessenger::iid)) {
        *obj = static_cast<Krelthorn::IMessenger*>(&face);
        return Krelthorn::kResultOk;
    }
    return CmObject::queryInterface(iid, obj);
}

void FMessenger::setPeerForwarder(PeerForwarder forwarder) noexcept {
    messengerPeerForwarder.store(forwarder, std::memory_order_release);
}

void FMessenger::forwardToPeers(const char* name, FMessage* message) {
    if (PeerForwarder forward = messengerPeerForwarder.load(std::memory_order_acquire))
        forward(name, message);
}

std::int32_t FMessenger::send(FUnknown* receiver, FMessage* message) {
    CmObject* object = objectFromUnknown(receiver, "CmObject");
    return object ? object->handleMessage(message) : 0;
}

bool FMessenger::enqueueLocked(FPostedMessage* entry) {
    const bool queued = pending->enqueue(entry);
    pendingCount.store(pending->getCount(), std::memory_order_release);
    return queued;
}

void FMessenger::enqueuePending(FPostedMessage* entry) {
    bool queued = false;
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        queued = enqueueLocked(entry);
    }
    if (queued)
        notifyPosted();
    else
        entry->releaseCount();
}

void FMessenger::post(FUnknown* receiver, FMessage* message, bool unlessPending) {
    auto* entry = new FPostedMessage(message, receiver);
    bool queued = false;
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        if (!unlessPending || !messengerQueueHoldsSame(*pending, receiver, message))
            queued = enqueueLocked(entry);
    }
    if (queued)
        notifyPosted();
    else
        entry->releaseCount();  // releases the new message
}

bool FMessenger::handlerRunsElsewhere(FUnknown* receiver) const {
    const std::thread::id self = std::this_thread::get_id();
    for (const HandlerFrame* frame = runningHandlers; frame; frame = frame->next) {
        if (frame->receiver == receiver && frame->thread != self) return true;
    }
    return false;
}

void FMessenger::linkFrame(HandlerFrame& frame) {
    frame.previous = nullptr;
    frame.next = runningHandlers;
    if (runningHandlers) runningHandlers->previous = &frame;
    runningHandlers = &frame;
}

void FMessenger::unlinkFrame(HandlerFrame& frame) {
    if (frame.previous)
        frame.previous->next = frame.next;
    else
        runningHandlers = frame.next;
    if (frame.next) frame.next->previous = frame.previous;
    frame.previous = frame.next = nullptr;
    if (cancelsWaiting > 0) handlerFinished.notify_all();
}

void FMessenger::cancel(FUnknown* receiver, const FMessage* message) {
    std::vector<FPostedMessage*> removed;
    {
        std::unique_lock<std::mutex> lock(queueMutex);
        for (;;) {
            messengerRemoveMatching(*pending, receiver, message, removed);
            messengerRemoveMatching(*delivery, receiver, message, removed);
            pendingCount.store(pending->getCount(), std::memory_order_release);
            // Entries posted while we wait are removed on the next pass.
            if (!receiver || !handlerRunsElsewhere(receiver)) break;
            ++cancelsWaiting;
            handlerFinished.wait(lock);
            --cancelsWaiting;
        }
    }
    for (FPostedMessage* entry : removed)
        entry->releaseCount();
}

bool FMessenger::isPending(FUnknown* receiver) {
    std::lock_guard<std::mutex> lock(queueMutex);
    if (!receiver) return !pending->isEmpty();
    return messengerQueueHolds(*pending, receiver) || messengerQueueHolds(*delivery, receiver);
}

void FMessenger::deliverEntry(FPostedMessage& entry) {
    FUnknown* receiver = entry.getReceiver();
    if (!receiver) return;
    FMessage* message = entry.getMessage();
    void* listener = nullptr;
    if (receiver->queryInterface(Krelthorn::IMessageListener::iid, &listener) ==
            Krelthorn::kResultOk &&
        listener) {
        auto* messageListener = static_cast<Krelthorn::IMessageListener*>(listener);
        messageListener->notify(message ? message->getMessageInterface() : nullptr);
        messageListener->release();
        return;
    }
    if (CmObject* object = objectFromUnknown(receiver, "CmObject")) object->handleMessage(message);
}

void FMessenger::deliverPosted() {
    if (blocked) return;
    if (skipNext) {
        skipNext = false;
        return;
    }
    if (pendingCount.load(std::memory_order_acquire) == 0) return;

    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(queueMutex);
    if (deliveryDepth > 0 && deliveringThread != self) return;
    if (delivery->isEmpty()) {
        std::swap(pending, delivery);
    } else {
        // A nested round: the new entries go behind the ones the outer round left.
        while (CmObject* entry = pending->peek()) {
            if (!delivery->enqueue(entry)) break;  // the rest waits for the next round
            (void)pending->dequeue();
        }
    }
    pendingCount.store(pending->getCount(), std::memory_order_release);
    ++deliveryDepth;
    deliveringThread = self;

    HandlerFrame frame;
    frame.thread = self;
    while (auto* entry = static_cast<FPostedMessage*>(delivery->dequeue())) {
        frame.receiver = entry->getReceiver();
        linkFrame(frame);
        lock.unlock();
        deliverEntry(*entry);
        entry->releaseCount();
        lock.lock();
        unlinkFrame(frame);
    }
    if (--deliveryDepth == 0) deliveringThread = std::thread::id();
}

// --- registry -----------------------------------------------------------------------

CmObject* FMessenger::findRegistered(const char* name) const {
    if (!name) return nullptr;
    CmString probe(name);
    return names->getValue(&probe);
}

bool FMessenger::registerReceiver(const char* name, CmObject* receiver) {
    if (!name || !receiver) return false;
    auto* key = new CmString(name);
    bool added = false;
    {
        FLockGuard guard(registryLock);
        added = names->addKeyValue(key, receiver);
    }
    if (!added) key->releaseCount();
    return added;
}

bool FMessenger::unregisterReceiver(const char* name) {
    if (!name) return false;
    CmObject* receiver = nullptr;
    CmObject* key = nullptr;
    {
        FLockGuard guard(registryLock);
        CmString probe(name);
        CmAssociation* association = names->findAssociation(&probe);
        if (!association) return false;
        key = association->getKey();
        receiver = association->getValue();
        names->removeKey(&probe);
    }
    key->releaseCount();
    // Outside the registry lock: cancel may wait for a running handler, which may be
    // inside a registry operation of its own.
    cancel(receiver);
    return true;
}

std::int32_t FMessenger::sendTo(const char* name, FMessage* message, bool alsoToNetwork) {
    HandlerFrame frame;
    frame.thread = std::this_thread::get_id();
    CmObject* receiver = nullptr;
    {
        FLockGuard guard(registryLock);
        receiver = findRegistered(name);
        if (!receiver) return 0;
        if (alsoToNetwork) forwardToPeers(name, message);
        frame.receiver = receiver;
        std::lock_guard<std::mutex> lock(queueMutex);
        linkFrame(frame);
    }
    const std::int32_t result = receiver->handleMessage(message);
    std::lock_guard<std::mutex> lock(queueMutex);
    unlinkFrame(frame);
    return result;
}

void FMessenger::postTo(const char* name, FMessage* message, bool alsoToNetwork) {
    {
        FLockGuard guard(registryLock);
        if (CmObject* receiver = findRegistered(name)) {
            if (alsoToNetwork) forwardToPeers(name, message);
            enqueuePending(new FPostedMessage(message, receiver));
            return;
        }
    }
    if (message) message->releaseCount();
}

CmLinkedList* FMessenger::groupAt(std::int32_t id) const {
    if (!groups || id < 1 || id > groups->getCount()) return nullptr;
    CmObject* slot = groups->at(id - 1);
    return slot && slot->isA("CmLinkedList") ? static_cast<CmLinkedList*>(slot) : nullptr;
}

std::int32_t FMessenger::createGroup() {
    FLockGuard guard(registryLock);
    if (!groups) {
        groups = new CmLinkedList;
        groups->setOwnership(kCmOwning);
    }
    auto* members = new CmLinkedList;
    if (!groups->append(members)) {
        members->releaseCount();
        return 0;
    }
    return groups->getCount();
}

bool FMessenger::deleteGroup(std::int32_t id) {
    FLockGuard guard(registryLock);
    if (!groupAt(id)) return false;
    // A vacant slot keeps the positions, and so the ids, of the groups behind it.
    return groups->replaceAt(id - 1, new CmObject);
}

bool FMessenger::addToGroup(std::int32_t id, CmObject* receiver) {
    if (!receiver) return false;
    FLockGuard guard(registryLock);
    CmLinkedList* members = groupAt(id);
    return members && members->append(receiver);
}

bool FMessenger::removeFromGroup(std::int32_t id, CmObject* receiver) {
    FLockGuard guard(registryLock);
    CmLinkedList* members = groupAt(id);
    return members && receiver && members->remove(receiver);
}

bool FMessenger::sendToGroup(std::int32_t id, FMessage* message) {
    std::vector<CmObject*> members;
    {
        FLockGuard guard(registryLock);
        if (!groups) return false;
        CmLinkedList* group = groupAt(id);
        if (!group) return true;
        for (std::unique_ptr<CmIterator> it = group->newIterator(); !it->isDone();)
            members.push_back(it->next());
    }
    // Each call runs outside the locks; a member that left the group meanwhile (and may
    // be gone) is skipped.
    HandlerFrame frame;
    frame.thread = std::this_thread::get_id();
    for (CmObject* member : members) {
        {
            FLockGuard guard(registryLock);
            CmLinkedList* group = groupAt(id);
            if (!group || !group->contains(member)) continue;
            frame.receiver = member;
            std::lock_guard<std::mutex> lock(queueMutex);
            linkFrame(frame);
        }
        member->handleMessage(message);
        std::lock_guard<std::mutex> lock(queueMutex);
        unlinkFrame(frame);
    }
    return true;
}

void FMessenger::postToGroup(std::int32_t id, FMessage* message) {
    {
        FLockGuard guard(registryLock);
        if (CmLinkedList* group = groupAt(id)) {
            for (std::unique_ptr<CmIterator> it = group->newIterator(); !it->isDone();) {
                CmObject* member = it->next();
                FMessage* copy = message ? static_cast<FMessage*>(message->clone()) : nullptr;
                enqueuePending(new FPostedMessage(copy, member));
            }
        }
    }
    if (message) message->releaseCount();
}

// --- IMessenger ---------------------------------------------------------------------

tresult FMessenger::Face::post(FUnknown* receiver, FUnknown* message) {
    // Asking for the all-zero id yields the object itself; only messages are queued.
    auto* posted = static_cast<FMessage*>(objectFromUnknown(message, "FMessage"));
    if (!posted) return Krelthorn::kResultFalse;
    owner->post(receiver, posted, false);
    return Krelthorn::kResultOk;
}

tresult FMessenger::Face::cancel(FUnknown* receiver, FUnknown* message) {
    owner->cancel(receiver, static_cast<FMessage*>(objectFromUnknown(message, "FMessage")));
    return Krelthorn::kResultOk;
}
