#pragma once
// FMessenger: queues messages for later delivery, keeps receivers registered under a
// name and numbered groups of receivers. The program has one, gMessenger; objects
// created by class name are further, independent messengers.
//
// Threading contract:
// - Any thread may post, cancel, test, register, unregister and use groups.
// - deliverPosted runs on one thread at a time, the owner thread (the UI thread for the
//   program's messenger); a call from another thread while a round runs returns at once.
// - No messenger lock is held while a handler runs: a handler may post, cancel, send,
//   register or deliver again (nested delivery keeps posting order) without deadlock.
// - cancel (receiver) returns only when no handler of that receiver runs on another
//   thread and none of its entries is left, so a receiver that cancels in its destructor
//   (as every receiver of posted messages must) is never reached after it returns.
//   A handler may cancel its own receiver (no waiting on its own thread).
// - Locks, outermost first: registry lock (names, groups), queue mutex (both queues,
//   the running-handler list). Entries and messages are released outside both, so a
//   destructor may call back into the messenger.
//
// The messenger is not reference counted: addRef and release do nothing and answer 1.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/flock.h"
#include "frame/source/base/fmessage.h"
#include "frame/source/base/ftypes.h"
#include "frame/source/base/funknown.h"

class CmBTreeDictionary;
class CmLinkedList;
class CmQueue;

namespace Krelthorn {

// Receives posted messages in place of handleMessage when a receiver offers it. Slot
// order after the three of FUnknown: notify.
class IMessageListener : public FUnknown {
public:
    virtual tresult notify(IMessage* message) = 0;

    static const TUID iid;

protected:
    ~IMessageListener() = default;
};

// The messenger as components see it. Slot order after the three of FUnknown: post,
// cancel, isPending.
class IMessenger : public FUnknown {
public:
    // Queues an FMessage, taking over the caller's reference (no unless-pending test).
    // Anything that is no FMessage is ignored and stays the caller's; kResultFalse then.
    virtual tresult post(FUnknown* receiver, FUnknown* message) = 0;
    // As FMessenger::cancel; a null message or one that is no FMessage cancels every
    // pending message of the receiver.
    virtual tresult cancel(FUnknown* receiver, FUnknown* message) = 0;
    virtual bool isPending(FUnknown* receiver) = 0;

    static const TUID iid;

protected:
    ~IMessenger() = default;
};

}  // namespace Krelthorn

// One queued delivery: the message (counted, released with the entry) and the receiver
// (not counted). Answers the class tests as "FPostedMessage" but has no class record.
class FPostedMessage : public CmObject {
public:
    // Takes over the reference to `adopted`, which may be null.
    FPostedMessage(FMessage* adopted, Krelthorn::FUnknown* target) noexcept
        : message(adopted), receiver(target) {}
    // The same receiver with a clone of the message: copies never share a message.
    FPostedMessage(const FPostedMessage& other);
    FPostedMessage& operator=(const FPostedMessage&) = delete;
    ~FPostedMessage() override;

    bool isTypeOf(const char* name) const override { return cmNameEquals(name, "FPostedMessage"); }
    const char* getClassName() const override { return "FPostedMessage"; }
    bool isA(const char* name) const override {
        return cmNameEquals(name, "FPostedMessage") || CmObject::isA(name);
    }
    CmObject* clone() const override { return new FPostedMessage(*this); }

    FMessage* getMessage() const noexcept { return message; }
    Krelthorn::FUnknown* getReceiver() const noexcept { return receiver; }

private:
    FMessage* message;
    Krelthorn::FUnknown* receiver;
};

class FMessenger : public CmObject {
    CM_DECLARE_CLASS_COMMON(FMessenger, CmObject)
    // Refused (null): a copy would have to duplicate queued deliveries or share them.
    CmObject* clone() const override { return nullptr; }

    // Hands a message to the network's peers (installed by the networking layer while it
    // runs): the receiver's name and the message, which stays the caller's.
    using PeerForwarder = void (*)(const char* receiverName, FMessage* message);

    FMessenger();
    FMessenger(const FMessenger&) = delete;
    FMessenger& operator=(const FMessenger&) = delete;
    // Releases every queued entry with its message, the name table and the groups (not
    // their members).
    ~FMessenger() override;

    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    Krelthorn::uint32 addRef() override { return 1; }
    Krelthorn::uint32 release() override { return 1; }
    std::uint32_t addRefCount() override { return 1; }
    std::uint32_t releaseCount() override { return 1; }

    // The interface face; not counted.
    Krelthorn::IMessenger* getMessengerInterface() noexcept { return &face; }

    // Calls the receiver's handleMessage now on this thread and returns its result; 0
    // when the receiver is no CmObject. The message stays the caller's.
    std::int32_t send(Krelthorn::FUnknown* receiver, FMessage* message);
    // Queues the message for the receiver, taking over the caller's reference whatever
    // happens. With `unlessPending`, a message of the same name already waiting for the
    // same receiver (in the pending queue, not in a running round) keeps its place and
    // arguments and the new one is released.
    void post(Krelthorn::FUnknown* receiver, FMessage* message, bool unlessPending = false);
    // Removes the receiver's entries from both queues, or with a message only those of
    // the message's name; they are released with their messages. `message` is only
    // compared. Waits for a handler of the receiver running on another thread.
    void cancel(Krelthorn::FUnknown* receiver, const FMessage* message = nullptr);
    // Whether an entry of the receiver waits in either queue; for null, whether the
    // pending queue holds anything.
    bool isPending(Krelthorn::FUnknown* receiver);

    // One delivery round (owner thread): nothing while blocked; nothing, clearing the
    // flag, after skipNextDelivery; otherwise every pending entry in posting order.
    // Entries posted meanwhile wait for the next round; a nested call (from a handler)
    // delivers them behind the remaining ones.
    void deliverPosted();
    void skipNextDelivery() noexcept { skipNext = true; }
    // Returns the previous value. Owner thread only, like skipNextDelivery.
    bool setBlocked(bool flag) noexcept {
        const bool previous = blocked;
        blocked = flag;
        return previous;
    }
    bool isBlocked() const noexcept { return blocked; }

    // False when the name (or receiver) is missing or the name is taken; the first
    // registration stays.
    bool registerReceiver(const char* name, CmObject* receiver);
    // Removes the name, then cancels every pending message of its receiver. False when
    // the name is unknown.
    bool unregisterReceiver(const char* name);
    // The registered receiver's handleMessage on this thread (after the network
    // hand-over when asked); 0 when none is registered. The message stays the caller's.
    std::int32_t sendTo(const char* name, FMessage* message, bool alsoToNetwork = false);
    // Queues the message for the registered receiver (after the network hand-over when
    // asked); without one the message is released.
    void postTo(const char* name, FMessage* message, bool alsoToNetwork = false);

    // A new empty group; its id counts from 1 and stays its id for good.
    std::int32_t createGroup();
    // Frees the member list. The slot stays empty, so later groups keep their ids.
    // False when there is no group `id`.
    bool deleteGroup(std::int32_t id);
    // False when there is no group `id` or no receiver.
    bool addToGroup(std::int32_t id, CmObject* receiver);
    bool removeFromGroup(std::int32_t id, CmObject* receiver);
    // Each member's handleMessage in list order on this thread, results ignored. True
    // whenever a group was ever created, even without group `id`. The message stays the
    // caller's.
    bool sendToGroup(std::int32_t id, FMessage* message);
    // Queues a clone of the message for each member, then releases the message itself;
    // without such a group only releases it.
    void postToGroup(std::int32_t id, FMessage* message);

    static void setPeerForwarder(PeerForwarder forwarder) noexcept;

    // Called on the posting thread, outside the messenger's locks, after a message was
    // queued, so that the thread that delivers can be woken; null for none. Any thread.
    using PostHook = void (*)();
    void setPostHook(PostHook hook) noexcept { postHook.store(hook, std::memory_order_release); }

private:
    class Face final : public Krelthorn::IMessenger {
    public:
        explicit Face(FMessenger* messenger) noexcept : owner(messenger) {}
        Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override {
            return owner->queryInterface(iid, obj);
        }
        Krelthorn::uint32 addRef() override { return 1; }
        Krelthorn::uint32 release() override { return 1; }
        Krelthorn::tresult post(Krelthorn::FUnknown* receiver,
                                Krelthorn::FUnknown* message) override;
        Krelthorn::tresult cancel(Krelthorn::FUnknown* receiver,
                                  Krelthorn::FUnknown* message) override;
        bool isPending(Krelthorn::FUnknown* receiver) override {
            return owner->isPending(receiver);
        }

    private:
        FMessenger* owner;
    };

    // A handler running outside the locks, linked into `runningHandlers` (under the
    // queue mutex) so that cancel can wait for it.
    struct HandlerFrame {
        Krelthorn::FUnknown* receiver = nullptr;
        std::thread::id thread;
        HandlerFrame* previous = nullptr;
        HandlerFrame* next = nullptr;
    };
    // Appends under the queue mutex; on failure the entry is released (outside).
    void enqueuePending(FPostedMessage* entry);
    // Appends and publishes the new count; queue mutex held. False when not queued.
    bool enqueueLocked(FPostedMessage* entry);
    // Whether a handler of the receiver runs on a thread other than the caller's. Queue
    // mutex held.
    bool handlerRunsElsewhere(Krelthorn::FUnknown* receiver) const;
    void linkFrame(HandlerFrame& frame);
    void unlinkFrame(HandlerFrame& frame);
    // The member list of group `id`, null for none. Registry lock held.
    CmLinkedList* groupAt(std::int32_t id) const;
    CmObject* findRegistered(const char* name) const;
    static void deliverEntry(FPostedMessage& entry);
    static void forwardToPeers(const char* name, FMessage* message);
    void notifyPosted() const noexcept {
        if (PostHook hook = postHook.load(std::memory_order_acquire)) hook();
    }

    Face face{this};
    FLock registryLock{"FLock"};
    CmBTreeDictionary* names;        // CmString -> receiver, keys owned, receivers not counted
    CmLinkedList* groups = nullptr;  // owning; a vacant slot holds a plain CmObject

    std::mutex queueMutex;
    std::condition_variable handlerFinished;
    // Swapped as a whole when the delivery queue is empty, so a round takes every
    // pending entry in one step. Entries are held without the queues' references.
    CmQueue* pending;
    CmQueue* delivery;
    std::atomic<std::int32_t> pendingCount{0};  // read without the mutex by deliverPosted
    HandlerFrame* runningHandlers = nullptr;
    std::int32_t cancelsWaiting = 0;
    std::thread::id deliveringThread;
    std::int32_t deliveryDepth = 0;

    bool skipNext = false;
    bool blocked = false;
    std::atomic<PostHook> postHook{nullptr};
};

// The program-wide messenger, valid from program start; set to null at the end of the
// application's shut-down. Read it at the time of use and test it for null in code
// that may run during or after shut-down (destructors above all).
extern FMessenger* gMessenger;
