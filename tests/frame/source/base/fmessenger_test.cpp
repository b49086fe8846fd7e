#include "frame/source/base/fmessenger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/base/fhostclasses.h"

namespace {

// Counts its destructions in a counter the test owns.
class MsgrTracked : public CmObject {
    CM_DECLARE_CLASS(MsgrTracked, CmObject)
public:
    MsgrTracked() = default;
    explicit MsgrTracked(int* destroyedCount) : destroyed(destroyedCount) {}
    MsgrTracked(const MsgrTracked& other) : CmObject(other), destroyed(nullptr) {}
    ~MsgrTracked() override {
        if (destroyed) ++*destroyed;
    }

private:
    int* destroyed = nullptr;
};
CM_DEFINE_CLASS(MsgrTracked, CmObject);

// A message whose destruction the test can see: it owns a tracked object.
FMessage* msgrTrackedMessage(const char* name, int* destroyed, Krelthorn::int64 value = 0) {
    auto* message = new FMessage(name);
    message->setInt("value", value);
    message->setObject("tracker", new MsgrTracked(destroyed), true);
    return message;
}

// Records what it receives ("name:value"); an optional action runs inside the handler.
// Cancels its messages on destruction, as every receiver of posted messages must.
class MsgrRecorder : public CmObject {
public:
    explicit MsgrRecorder(FMessenger& owner, std::vector<std::string>* sharedLog = nullptr)
        : messenger(&owner), log(sharedLog ? sharedLog : &ownLog) {}
    ~MsgrRecorder() override {
        messenger->cancel(this);  // returns once no handler of ours runs elsewhere
        magic = 0;
    }

    std::int32_t handleMessage(FMessage* message) override {
        EXPECT_EQ(magic, kAlive) << "a destroyed receiver was reached";
        log->push_back(tag + std::string(message ? message->getName() : "<null>") + ":" +
                       std::to_string(message ? message->getInt("value") : -1));
        if (action) action(message);
        return result;
    }

    std::vector<std::string>& entries() { return *log; }

    std::function<void(FMessage*)> action;
    std::string tag;
    std::int32_t result = 1;

private:
    static constexpr std::uint32_t kAlive = 0xA11CE;
    FMessenger* messenger;
    std::vector<std::string> ownLog;
    std::vector<std::string>* log;
    std::uint32_t magic = kAlive;
};

// Offers IMessageListener; records notifications.
class MsgrListener : public CmObject, public Krelthorn::IMessageListener {
public:
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override {
        if (obj && Krelthorn::uidEquals(iid, Krelthorn::IMessageListener::iid)) {
            addRefCount();
            *obj = static_cast<Krelthorn::IMessageListener*>(this);
            return Krelthorn::kResultOk;
        }
        return CmObject::queryInterface(iid, obj);
    }
    Krelthorn::uint32 addRef() override { return addRefCount(); }
    Krelthorn::uint32 release() override { return releaseCount(); }
    Krelthorn::tresult notify(Krelthorn::IMessage* message) override {
        notified.push_back(message ? message->getName() : "<null>");
        return Krelthorn::kResultOk;
    }
    std::int32_t handleMessage(FMessage*) override {
        ++handled;
        return 1;
    }

    std::vector<std::string> notified;
    int handled = 0;
};

}  // namespace

TEST(FMessenger, UnlessPendingQueuesOneAndReleasesTheSecondAtOnce) {
    FMessenger messenger;
    MsgrRecorder receiver(messenger);
    int firstGone = 0;
    int secondGone = 0;
    messenger.post(&receiver, msgrTrackedMessage("Update", &firstGone, 1), true);
    messenger.post(&receiver, msgrTrackedMessage("Update", &secondGone, 2), true);
    EXPECT_EQ(secondGone, 1);
    EXPECT_EQ(firstGone, 0);
    // Another name or another receiver is not merged.
    MsgrRecorder other(messenger);
    int otherGone = 0;
    messenger.post(&other, msgrTrackedMessage("Update", &otherGone, 3), true);
    EXPECT_EQ(otherGone, 0);

    messenger.deliverPosted();
    EXPECT_EQ(receiver.entries(), std::vector<std::string>{"Update:1"});
    EXPECT_EQ(other.entries(), std::vector<std::string>{"Update:3"});
    EXPECT_EQ(firstGone, 1);
    EXPECT_EQ(otherGone, 1);
}

TEST(FMessenger, UnlessPendingMergesNullOnlyWithNull) {
    FMessenger messenger;
    MsgrRecorder receiver(messenger);
    int namedGone = 0;
    messenger.post(&receiver, nullptr, true);
    messenger.post(&receiver, nullptr, true);  // merged with the first
    messenger.post(&receiver, msgrTrackedMessage("Update", &namedGone, 1), true);
    EXPECT_EQ(namedGone, 0);  // a waiting null message does not absorb a named one
    messenger.deliverPosted();
    EXPECT_EQ(receiver.entries(), (std::vector<std::string>{"<null>:-1", "Update:1"}));
    EXPECT_EQ(namedGone, 1);
}

TEST(FMessenger, UnlessPendingIgnoresTheRunningRound) {
    FMessenger messenger;
    MsgrRecorder receiver(messenger);
    int rounds = 0;
    receiver.action = [&](FMessage* message) {
        if (message->getInt("value") == 1)
            messenger.post(&receiver, msgrTrackedMessage("Update", &rounds, 2), true);
    };
    int gone = 0;
    messenger.post(&receiver, msgrTrackedMessage("Update", &gone, 1));
    messenger.post(&receiver, msgrTrackedMessage("Update", &gone, 3));  // still in the round
    messenger.deliverPosted();
    EXPECT_EQ(receiver.entries(), (std::vector<std::string>{"Update:1", "Update:3"}));
    EXPECT_TRUE(messenger.isPending(&receiver));
    messenger.deliverPosted();
    EXPECT_EQ(receiver.entries(), (std::vector<std::string>{"Update:1", "Update:3", "Update:2"}));
    EXPECT_EQ(rounds, 1);
}

TEST(FMessenger, MessagePostedByHandlerArrivesInTheNextRound) {
    FMessenger messenger;
    MsgrRecorder receiver(messenger);
    receiver.action = [&](FMessage* message) {
        if (message->hasName("First")) messenger.post(&receiver, new FMessage("Second"));
    };
    messenger.post(&receiver, new FMessage("First"));
    messenger.deliverPosted();
    EXPECT_EQ(receiver.entries(), std::vector<std::string>{"First:0"});
    messenger.deliverPosted();
    EXPECT_EQ(receiver.entries(), (std::vector<std::string>{"First:0", "Second:0"}));
    messenger.deliverPosted();
    EXPECT_EQ(receiver.entries().size(), 2u);
}

TEST(FMessenger, CancelRemovesOnlyTheNamedMessagesOfThatReceiver) {
    FMessenger messenger;
    std::vector<std::string> log;
    MsgrRecorder first(messenger, &log);
    MsgrRecorder second(messenger, &log);
    first.tag = "1.";
    second.tag = "2.";
    messenger.post(&first, new FMessage("Update"));
    messenger.post(&first, new FMessage("Paint"));
    messenger.post(&second, new FMessage("Update"));
    messenger.post(&first, new FMessage("Update"));

    CmRef<FMessage> probe(new FMessage("Update"));
    messenger.cancel(&first, probe.get());
    EXPECT_EQ(probe->getRefCount(), 1);
    messenger.deliverPosted();
    EXPECT_EQ(log, (std::vector<std::string>{"1.Paint:0", "2.Update:0"}));

    // Without a message every entry of the receiver goes.
    messenger.post(&first, new FMessage("A"));
    messenger.post(&second, new FMessage("B"));
    messenger.post(&first, new FMessage("C"));
    messenger.cancel(&first);
    EXPECT_FALSE(messenger.isPending(&first));
    EXPECT_TRUE(messenger.isPending(&second));
}

TEST(FMessenger, CancelDuringARoundRemovesWaitingDeliveries) {
    FMessenger messenger;
    std::vector<std::string> log;
    MsgrRecorder first(messenger, &log);
    MsgrRecorder second(messenger, &log);
    first.tag = "1.";
    second.tag = "2.";
    first.action = [&](FMessage*) { messenger.cancel(&second); };
    messenger.post(&first, new FMessage("A"));
    messenger.post(&second, new FMessage("B"));
    messenger.deliverPosted();
    EXPECT_EQ(log, std::vector<std::string>{"1.A:0"});
}

TEST(FMessenger, DestroyedReceiverGetsNothing) {
    FMessenger messenger;
    std::vector<std::string> log;
    int gone = 0;
    {
        MsgrRecorder doomed(messenger, &log);
        messenger.post(&doomed, msgrTrackedMessage("Update", &gone));
        messenger.post(&doomed, msgrTrackedMessage("Paint", &gone));
    }
    EXPECT_EQ(gone, 2);  // released with the cancelled entries
    messenger.deliverPosted();
    EXPECT_TRUE(log.empty());
}

TEST(FMessenger, ReceiverDestroyedOnAnotherThreadIsNeverReached) {
    FMessenger messenger;
    std::atomic<bool> stop{false};
    std::atomic<int> destroyedReceivers{0};
    std::thread destroyer([&] {
        for (int round = 0; round < 300; ++round) {
            std::vector<std::unique_ptr<MsgrRecorder>> receivers;
            for (int i = 0; i < 8; ++i) {
                receivers.push_back(std::make_unique<MsgrRecorder>(messenger));
                messenger.post(receivers.back().get(), new FMessage("Ping"));
            }
            std::this_thread::yield();
            receivers.clear();  // each destructor cancels, waiting for a running handler
            destroyedReceivers += 8;
        }
        stop = true;
    });
    while (!stop)
        messenger.deliverPosted();
    destroyer.join();
    messenger.deliverPosted();
    EXPECT_EQ(destroyedReceivers.load(), 2400);
    EXPECT_FALSE(messenger.isPending(nullptr));
}

TEST(FMessenger, CancelWaitsForTheReceiversRunningHandler) {
    FMessenger messenger;
    MsgrRecorder receiver(messenger);
    std::atomic<bool> entered{false};
    std::atomic<bool> finished{false};
    receiver.action = [&](FMessage*) {
        entered = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        finished = true;
    };
    messenger.post(&receiver, new FMessage("Slow"));
    bool finishedWhenCancelReturned = false;
    std::thread canceller([&] {
        while (!entered)
            std::this_thread::yield();
        messenger.cancel(&receiver);
        finishedWhenCancelReturned = finished;
    });
    messenger.deliverPosted();
    canceller.join();
    EXPECT_TRUE(finishedWhenCancelReturned);
}

TEST(FMessenger, HandlerRunsWithoutMessengerLocks) {
    FMessenger messenger;
    MsgrRecorder receiver(messenger);
    MsgrRecorder helper(messenger);
    CmObject spare;
    ASSERT_TRUE(messenger.registerReceiver("helper", &helper));
    const std::int32_t group = messenger.createGroup();
    messenger.addToGroup(group, &helper);
    bool otherThreadDone = false;
    receiver.action = [&](FMessage*) {
        // Every operation from another thread while this handler runs: any lock held
        // here would deadlock the join.
        std::thread other([&] {
            messenger.post(&helper, new FMessage("Posted"));
            EXPECT_TRUE(messenger.isPending(&helper));
            EXPECT_EQ(messenger.sendTo("helper", nullptr), 1);
            EXPECT_TRUE(messenger.sendToGroup(group, nullptr));
            EXPECT_TRUE(messenger.registerReceiver("late", &spare));
            EXPECT_TRUE(messenger.unregisterReceiver("late"));
            otherThreadDone = true;
        });
        other.join();
    };
    messenger.post(&receiver, new FMessage("Go"));
    messenger.deliverPosted();
    EXPECT_TRUE(otherThreadDone);
    messenger.deliverPosted();
    EXPECT_EQ(helper.entries(), (std::vector<std::string>{"<null>:-1", "<null>:-1", "Posted:0"}));
}

TEST(FMessenger, DeliveryFollowsPostingOrderAlsoWhenNested) {
    FMessenger messenger;
    std::vector<std::string> log;
    MsgrRecorder a(messenger, &log);
    MsgrRecorder b(messenger, &log);
    a.action = [&](FMessage* message) {
        if (message->getInt("value") == 1) {
            messenger.post(&b, msgrTrackedMessage("M", nullptr, 4));
            messenger.deliverPosted();  // a nested message loop
            messenger.post(&a, msgrTrackedMessage("M", nullptr, 5));
        }
    };
    messenger.post(&a, msgrTrackedMessage("M", nullptr, 1));
    messenger.post(&b, msgrTrackedMessage("M", nullptr, 2));
    messenger.post(&a, msgrTrackedMessage("M", nullptr, 3));
    messenger.deliverPosted();
    EXPECT_EQ(log, (std::vector<std::string>{"M:1", "M:2", "M:3", "M:4"}));
    messenger.deliverPosted();
    EXPECT_EQ(log.back(), "M:5");
}

TEST(FMessenger, IsPendingOfNullLooksAtThePendingQueueOnly) {
    FMessenger messenger;
    MsgrRecorder a(messenger);
    MsgrRecorder b(messenger);
    bool pendingNull = true;
    bool pendingB = false;
    a.action = [&](FMessage*) {
        pendingNull = messenger.isPending(nullptr);  // b's entry waits in the delivery queue
        pendingB = messenger.isPending(&b);
    };
    messenger.post(&a, new FMessage("A"));
    messenger.post(&b, new FMessage("B"));
    EXPECT_TRUE(messenger.isPending(nullptr));
    messenger.deliverPosted();
    EXPECT_FALSE(pendingNull);
    EXPECT_TRUE(pendingB);
    EXPECT_FALSE(messenger.isPending(nullptr));
}

TEST(FMessenger, SkipNextAndBlockedHoldDelivery) {
    FMessenger messenger;
    MsgrRecorder receiver(messenger);
    messenger.post(&receiver, new FMessage("A"));
    messenger.skipNextDelivery();
    messenger.deliverPosted();
    EXPECT_TRUE(receiver.entries().empty());
    messenger.deliverPosted();
    EXPECT_EQ(receiver.entries().size(), 1u);

    messenger.post(&receiver, new FMessage("B"));
    messenger.skipNextDelivery();
    EXPECT_FALSE(messenger.setBlocked(true));
    messenger.deliverPosted();
    EXPECT_TRUE(receiver.entries().size() == 1);
    EXPECT_TRUE(messenger.setBlocked(false));
    messenger.deliverPosted();  // the skip-next flag survived the blocked call
    EXPECT_EQ(receiver.entries().size(), 1u);
    messenger.deliverPosted();
    EXPECT_EQ(receiver.entries().size(), 2u);
}

TEST(FMessenger, GroupIdsStayStableWhenAGroupIsDeleted) {
    FMessenger messenger;
    MsgrRecorder member(messenger);
    EXPECT_FALSE(messenger.sendToGroup(1, nullptr));  // no group was ever created
    EXPECT_EQ(messenger.createGroup(), 1);
    EXPECT_EQ(messenger.createGroup(), 2);
    EXPECT_TRUE(messenger.addToGroup(2, &member));
    EXPECT_TRUE(messenger.deleteGroup(1));
    EXPECT_FALSE(messenger.deleteGroup(1));
    EXPECT_FALSE(messenger.addToGroup(1, &member));
    EXPECT_FALSE(messenger.addToGroup(9, &member));
    // The group created second still answers to 2.
    CmRef<FMessage> message(new FMessage("Meter"));
    EXPECT_TRUE(messenger.sendToGroup(2, message.get()));
    EXPECT_EQ(member.entries(), std::vector<std::string>{"Meter:0"});
    EXPECT_TRUE(messenger.sendToGroup(1, message.get()));  // groups exist: true, no call
    EXPECT_EQ(member.entries().size(), 1u);
    EXPECT_EQ(messenger.createGroup(), 3);
    EXPECT_TRUE(messenger.removeFromGroup(2, &member));
    EXPECT_FALSE(messenger.removeFromGroup(2, &member));
    EXPECT_EQ(message->getRefCount(), 1);
}

TEST(FMessenger, PostToGroupQueuesOneCloneForEachMember) {
    FMessenger messenger;
    std::vector<std::string> log;
    MsgrRecorder a(messenger, &log);
    MsgrRecorder b(messenger, &log);
    MsgrRecorder c(messenger, &log);
    a.tag = "a.";
    b.tag = "b.";
    c.tag = "c.";
    const std::int32_t group = messenger.createGroup();
    messenger.addToGroup(group, &a);
    messenger.addToGroup(group, &b);
    messenger.addToGroup(group, &c);

    int originalGone = 0;
    std::vector<FMessage*> seen;
    auto remember = [&](FMessage* message) { seen.push_back(message); };
    a.action = b.action = c.action = remember;
    FMessage* original = msgrTrackedMessage("Level", &originalGone, 6);
    messenger.postToGroup(group, original);
    // The clones own clones of the tracked object; the original and its object are gone.
    EXPECT_EQ(originalGone, 1);
    messenger.deliverPosted();
    EXPECT_EQ(log, (std::vector<std::string>{"a.Level:6", "b.Level:6", "c.Level:6"}));
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_NE(seen[0], seen[1]);
    EXPECT_NE(seen[1], seen[2]);

    int unknownGone = 0;
    messenger.postToGroup(77, msgrTrackedMessage("Level", &unknownGone));
    EXPECT_EQ(unknownGone, 1);
    EXPECT_FALSE(messenger.isPending(nullptr));
}

TEST(FMessenger, NamedReceivers) {
    FMessenger messenger;
    MsgrRecorder first(messenger);
    MsgrRecorder second(messenger);
    first.result = 7;
    EXPECT_TRUE(messenger.registerReceiver("Mixer", &first));
    EXPECT_FALSE(messenger.registerReceiver("Mixer", &second));
    EXPECT_FALSE(messenger.registerReceiver(nullptr, &second));

    CmRef<FMessage> message(new FMessage("Ask"));
    EXPECT_EQ(messenger.sendTo("Mixer", message.get()), 7);
    EXPECT_EQ(messenger.sendTo("Nobody", message.get()), 0);
    EXPECT_EQ(message->getRefCount(), 1);
    EXPECT_EQ(first.entries().size(), 1u);

    int gone = 0;
    messenger.postTo("Nobody", msgrTrackedMessage("Lost", &gone));
    EXPECT_EQ(gone, 1);
    messenger.postTo("Mixer", msgrTrackedMessage("Queued", &gone));
    EXPECT_TRUE(messenger.isPending(&first));
    // Unregistering cancels what waits for the receiver.
    EXPECT_TRUE(messenger.unregisterReceiver("Mixer"));
    EXPECT_EQ(gone, 2);
    EXPECT_FALSE(messenger.isPending(&first));
    EXPECT_FALSE(messenger.unregisterReceiver("Mixer"));
    EXPECT_EQ(messenger.sendTo("Mixer", message.get()), 0);
    EXPECT_TRUE(messenger.registerReceiver("Mixer", &second));
}

TEST(FMessenger, PeerForwarderSeesMessagesMarkedForTheNetwork) {
    static std::vector<std::string>* forwarded = nullptr;
    std::vector<std::string> names;
    forwarded = &names;
    FMessenger::setPeerForwarder([](const char* receiver, FMessage* message) {
        forwarded->push_back(std::string(receiver) + "/" + message->getName());
    });
    FMessenger messenger;
    MsgrRecorder receiver(messenger);
    messenger.registerReceiver("Remote", &receiver);
    CmRef<FMessage> message(new FMessage("Hello"));
    messenger.sendTo("Remote", message.get(), true);
    messenger.sendTo("Remote", message.get(), false);
    messenger.postTo("Remote", new FMessage("Later"), true);
    messenger.postTo("Nobody", new FMessage("Lost"), true);
    FMessenger::setPeerForwarder(nullptr);
    EXPECT_EQ(names, (std::vector<std::string>{"Remote/Hello", "Remote/Later"}));
    messenger.deliverPosted();
    EXPECT_EQ(receiver.entries().size(), 3u);
}

TEST(FMessenger, ListenerInterfaceIsPreferredOverHandleMessage) {
    FMessenger messenger;
    CmRef<MsgrListener> listener(new MsgrListener);
    messenger.post(static_cast<CmObject*>(listener.get()), new FMessage("Notify"));
    messenger.post(static_cast<CmObject*>(listener.get()), nullptr);
    messenger.deliverPosted();
    EXPECT_EQ(listener->notified, (std::vector<std::string>{"Notify", "<null>"}));
    EXPECT_EQ(listener->handled, 0);
    EXPECT_EQ(listener->getRefCount(), 1);
}

TEST(FMessenger, InterfaceFace) {
    FMessenger messenger;
    MsgrRecorder receiver(messenger);
    void* found = nullptr;
    ASSERT_EQ(messenger.queryInterface(Krelthorn::IMessenger::iid, &found), Krelthorn::kResultOk);
    auto* face = static_cast<Krelthorn::IMessenger*>(found);
    EXPECT_EQ(face->addRef(), 1u);
    EXPECT_EQ(face->release(), 1u);

    // Something that is no message is ignored and stays the caller's.
    CmRef<MsgrTracked> notAMessage(new MsgrTracked);
    EXPECT_EQ(face->post(&receiver, notAMessage.get()), Krelthorn::kResultFalse);
    EXPECT_EQ(face->post(&receiver, nullptr), Krelthorn::kResultFalse);
    EXPECT_EQ(notAMessage->getRefCount(), 1);
    EXPECT_FALSE(face->isPending(&receiver));

    auto* message = new FMessage("ViaInterface");
    EXPECT_EQ(face->post(&receiver, message->getMessageInterface()), Krelthorn::kResultOk);
    face->post(&receiver, new FMessage("Other"));
    EXPECT_TRUE(face->isPending(&receiver));
    face->cancel(&receiver, notAMessage.get());  // not a message: cancels everything
    EXPECT_FALSE(face->isPending(&receiver));
    messenger.deliverPosted();
    EXPECT_TRUE(receiver.entries().empty());
}

TEST(FMessenger, ProgramMessengerAndInstancesByName) {
    ASSERT_NE(gMessenger, nullptr);
    runClassRegistrars();
    Krelthorn::FUnknown* unknown = createInstanceByUid(Krelthorn::IMessenger::iid);
    EXPECT_EQ(unknown, static_cast<Krelthorn::FUnknown*>(gMessenger->getMessengerInterface()));

    EXPECT_EQ(gMessenger->addRefCount(), 1u);
    EXPECT_EQ(gMessenger->releaseCount(), 1u);
    EXPECT_EQ(gMessenger->clone(), nullptr);

    std::unique_ptr<CmObject> other(createObjectByName("FMessenger"));
    ASSERT_TRUE(other);
    ASSERT_TRUE(other->isA("FMessenger"));
    EXPECT_NE(other.get(), gMessenger);
    auto* independent = static_cast<FMessenger*>(other.get());
    MsgrRecorder receiver(*independent);
    independent->post(&receiver, new FMessage("Local"));
    EXPECT_FALSE(gMessenger->isPending(&receiver));
    EXPECT_TRUE(independent->isPending(&receiver));
    independent->cancel(&receiver);
}

TEST(FMessenger, DestroyingTheMessengerReleasesQueuedMessages) {
    int gone = 0;
    CmObject receiver;
    {
        FMessenger messenger;
        messenger.post(&receiver, msgrTrackedMessage("A", &gone));
        messenger.post(&receiver, msgrTrackedMessage("B", &gone));
        messenger.registerReceiver("name", &receiver);
        messenger.addToGroup(messenger.createGroup(), &receiver);
    }
    EXPECT_EQ(gone, 2);
}

TEST(FPostedMessage, CloneNeverSharesTheMessage) {
    int gone = 0;
    CmObject receiver;
    CmRef<FPostedMessage> entry(new FPostedMessage(msgrTrackedMessage("A", &gone, 3), &receiver));
    CmRef<CmObject> copy(entry->clone());
    auto* copied = static_cast<FPostedMessage*>(copy.get());
    EXPECT_TRUE(copied->isA("FPostedMessage"));
    EXPECT_EQ(copied->getReceiver(), &receiver);
    ASSERT_NE(copied->getMessage(), nullptr);
    EXPECT_NE(copied->getMessage(), entry->getMessage());
    EXPECT_EQ(copied->getMessage()->getInt("value"), 3);
    entry.reset();
    EXPECT_EQ(gone, 1);
    EXPECT_STREQ(copied->getMessage()->getName(), "A");
}

namespace {

// Carries its thread and sequence number in plain fields, so the stress test measures
// the queue rather than argument cells.
class MsgrSequenced : public FMessage {
public:
    MsgrSequenced(int threadIndex, int sequence) : thread(threadIndex), number(sequence) {}
    int thread;
    int number;
};

class MsgrOrderChecker : public CmObject {
public:
    std::int32_t handleMessage(FMessage* message) override {
        auto* sequenced = static_cast<MsgrSequenced*>(message);
        if (sequenced->number != next[sequenced->thread]) ++outOfOrder;
        next[sequenced->thread] = sequenced->number + 1;
        ++received;
        return 1;
    }
    int next[4] = {0, 0, 0, 0};
    int outOfOrder = 0;
    int received = 0;
};

}  // namespace

TEST(FMessenger, FourPostingThreadsLoseNothingAndKeepTheirOrder) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 100000;
    FMessenger messenger;
    MsgrOrderChecker checker;
    std::atomic<int> running{kThreads};
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i)
                messenger.post(&checker, new MsgrSequenced(t, i));
            --running;
        });
    }
    while (running.load() > 0)
        messenger.deliverPosted();
    for (std::thread& poster : posters)
        poster.join();
    messenger.deliverPosted();
    EXPECT_EQ(checker.received, kThreads * kPerThread);
    EXPECT_EQ(checker.outOfOrder, 0);
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(checker.next[t], kPerThread);
    EXPECT_FALSE(messenger.isPending(nullptr));
}
