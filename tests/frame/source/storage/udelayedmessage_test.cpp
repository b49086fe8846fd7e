#include "frame/source/storage/udelayedmessage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "frame/source/base/cmarray.h"
#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/fmessage.h"
#include "frame/source/gui/ucontroller.h"
#include "tests/support/fakeuiclock.h"

namespace {

using TestSupport::FakeUiClock;

// Notes each message it receives with the clock at arrival.
class UdmTarget : public CmObject {
public:
    std::int32_t handleMessage(FMessage* message) override {
        names.push_back(message ? message->getName() : "");
        times.push_back(UController::getTickCount());
        if (action) action(message);
        return 1;
    }
    std::vector<std::string> names;
    std::vector<std::int64_t> times;
    std::function<void(FMessage*)> action;
};

// A delayed message that tells when it is destroyed.
class UdmProbe : public UDelayedMessage {
public:
    UdmProbe(bool* destroyed, CmObject* target, Krelthorn::int32 delay, FMessage* message,
             CmContainer* ownerList = nullptr)
        : UDelayedMessage(target, delay, message, ownerList), gone(destroyed) {}
    ~UdmProbe() override { *gone = true; }

private:
    bool* gone;
};

// A message argument that tells when the message's arguments are released.
class UdmArgument : public CmObject {
public:
    explicit UdmArgument(bool* destroyed) : gone(destroyed) {}
    ~UdmArgument() override { *gone = true; }

private:
    bool* gone;
};

FMessage* udmMessage(const char* name, bool* argumentGone = nullptr) {
    auto* message = new FMessage(name);
    if (argumentGone) message->setObject("path", new UdmArgument(argumentGone), true);
    return message;
}

class UDelayedMessageTest : public ::testing::Test {
protected:
    FakeUiClock clock{0};
    UController controller{0, nullptr};
};

// The media browser's use: the list of pending messages is emptied (which cancels
// them) before each new one is made.
TEST_F(UDelayedMessageTest, OnlyTheLastOfTwoArrivesFiveHundredMillisecondsAfterItWasMade) {
    UdmTarget browser;
    CmLinkedList pending;
    pending.setOwnership(kCmOwning);
    bool firstGone = false;
    bool secondGone = false;
    bool firstArgumentGone = false;
    pending.removeAll();
    new UdmProbe(&firstGone, &browser, 500, udmMessage("applySelection", &firstArgumentGone),
                 &pending);
    TestSupport::runLoopFor(controller, clock, 100, 10);
    pending.removeAll();
    new UdmProbe(&secondGone, &browser, 500, udmMessage("applySelection"), &pending);
    TestSupport::runLoopFor(controller, clock, 10, 10);
    EXPECT_TRUE(firstGone);  // retired by the idle pass after the cancel
    EXPECT_TRUE(firstArgumentGone);
    TestSupport::runLoopFor(controller, clock, 1000, 10);

    EXPECT_EQ(browser.names, (std::vector<std::string>{"applySelection"}));
    EXPECT_EQ(browser.times, (std::vector<std::int64_t>{600}));
    EXPECT_TRUE(secondGone);
    EXPECT_TRUE(pending.isEmpty());
}

TEST_F(UDelayedMessageTest, ReleasedBeforeItsDeadlineIsNeverDeliveredAndGoneAfterTheNextPass) {
    UdmTarget target;
    bool gone = false;
    bool argumentGone = false;
    auto* delayed = new UdmProbe(&gone, &target, 300, udmMessage("Later", &argumentGone));
    TestSupport::runLoopFor(controller, clock, 100, 10);
    delayed->release();
    EXPECT_FALSE(gone);  // kept for the idle pass
    EXPECT_TRUE(delayed->isDone());
    clock.advance(10);
    controller.processMessage();
    EXPECT_TRUE(gone);
    EXPECT_TRUE(argumentGone);
    TestSupport::runLoopFor(controller, clock, 1000, 10);
    EXPECT_TRUE(target.names.empty());
}

TEST_F(UDelayedMessageTest, FireDeliversAtOnceAndLeavesNothingForTheIdlePass) {
    UdmTarget target;
    bool gone = false;
    CmArray pending;
    pending.setOwnership(kCmOwning);
    auto* delayed = new UdmProbe(&gone, &target, 500, udmMessage("Set Media Selection"), &pending);
    clock.advance(20);
    delayed->fire();
    EXPECT_EQ(target.names, (std::vector<std::string>{"Set Media Selection"}));
    EXPECT_EQ(target.times, (std::vector<std::int64_t>{20}));
    EXPECT_TRUE(gone);
    EXPECT_TRUE(pending.isEmpty());
    TestSupport::runLoopFor(controller, clock, 1000, 10);
    EXPECT_EQ(target.names.size(), 1u);
}

TEST_F(UDelayedMessageTest, FireOfACancelledMessageSendsNothing) {
    UdmTarget target;
    bool gone = false;
    auto* delayed = new UdmProbe(&gone, &target, 500, udmMessage("Later"));
    delayed->addRef();
    delayed->release();  // not the last reference: still waiting
    EXPECT_FALSE(delayed->isDone());
    delayed->release();  // the last: cancelled
    delayed->fire();
    EXPECT_TRUE(gone);
    EXPECT_TRUE(target.names.empty());
}

// Each owner-list mode keeps its own references straight through delivery and cancel.
TEST_F(UDelayedMessageTest, OwnerListsOfEveryModeAfterDeliveryAndCancel) {
    const struct {
        const char* label;
        std::uint16_t mode;
        bool cancel;       // empty the list before the deadline
        bool creatorHolds; // the creator keeps a reference of its own and drops it at the end
    } cases[] = {
        {"owning, delivered", kCmOwning, false, false},
        {"owning, cancelled", kCmOwning, true, false},
        {"sharing, delivered", kCmSharing, false, true},
        {"sharing, cancelled", kCmSharing, true, true},
        {"references only, delivered", kCmReferencesOnly, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        UdmTarget target;
        bool gone = false;
        CmLinkedList pending;
        pending.setOwnership(c.mode);
        auto* delayed = new UdmProbe(&gone, &target, 50, udmMessage("Go"), &pending);
        if (c.cancel) {
            if (c.creatorHolds) {
                pending.removeAll();
                delayed->release();  // the creator's, now the last
            } else {
                pending.removeAll();
            }
        }
        TestSupport::runLoopFor(controller, clock, 100, 10);
        EXPECT_EQ(target.names.size(), c.cancel ? 0u : 1u);
        EXPECT_TRUE(pending.isEmpty());
        if (c.creatorHolds && !c.cancel) {
            EXPECT_FALSE(gone);  // delivered, but the creator's reference keeps it
            delayed->release();
        }
        EXPECT_TRUE(gone);
    }
}

TEST_F(UDelayedMessageTest, DeadlinesAcrossThirtyTwoBitWrapsFireInOrderOnTime) {
    const std::int64_t starts[] = {
        0,
        (std::int64_t{1} << 31) - 250,  // signed 32-bit wrap at +250
        (std::int64_t{1} << 32) - 250,  // unsigned 32-bit wrap at +250
        (std::int64_t{7} << 32) - 250,
    };
    for (std::int64_t start : starts) {
        SCOPED_TRACE(start);
        clock.set(start);
        UdmTarget target;
        new UDelayedMessage(&target, 400, udmMessage("third"));
        new UDelayedMessage(&target, 100, udmMessage("first"));
        new UDelayedMessage(&target, 250, udmMessage("second"));
        new UDelayedMessage(&target, 260, udmMessage("after the wrap"));
        TestSupport::runLoopFor(controller, clock, 500, 10);
        EXPECT_EQ(target.names,
                  (std::vector<std::string>{"first", "second", "after the wrap", "third"}));
        EXPECT_EQ(target.times, (std::vector<std::int64_t>{start + 100, start + 250, start + 260,
                                                           start + 400}));
    }
}

TEST_F(UDelayedMessageTest, HandlerMayMakeTheNextDelayedMessage) {
    UdmTarget target;
    target.action = [&](FMessage*) {
        if (target.names.size() < 3) new UDelayedMessage(&target, 100, udmMessage("again"));
    };
    new UDelayedMessage(&target, 100, udmMessage("again"));
    TestSupport::runLoopFor(controller, clock, 1000, 10);
    EXPECT_EQ(target.times, (std::vector<std::int64_t>{100, 200, 300}));
}

// The target empties the owner list from inside its handler, as a browser that is
// told to start over might: the message being delivered is out of the list already and
// the others are cancelled.
TEST_F(UDelayedMessageTest, HandlerEmptyingTheOwnerListCancelsOnlyTheOthers) {
    UdmTarget target;
    CmLinkedList pending;
    pending.setOwnership(kCmOwning);
    bool firstGone = false;
    bool otherGone = false;
    target.action = [&](FMessage*) { pending.removeAll(); };
    new UdmProbe(&firstGone, &target, 50, udmMessage("first"), &pending);
    new UdmProbe(&otherGone, &target, 200, udmMessage("other"), &pending);
    TestSupport::runLoopFor(controller, clock, 400, 10);
    EXPECT_EQ(target.names, (std::vector<std::string>{"first"}));
    EXPECT_TRUE(firstGone);
    EXPECT_TRUE(otherGone);
}

TEST_F(UDelayedMessageTest, AnswersIdleOnly) {
    UdmTarget target;
    auto* delayed = new UDelayedMessage(&target, 500, nullptr);
    FMessage timer("Timer");
    EXPECT_EQ(delayed->handleMessage(&timer), 0);
    EXPECT_EQ(delayed->handleMessage(nullptr), 0);
    FMessage idle("Idle");
    EXPECT_EQ(delayed->handleMessage(&idle), 1);  // before the deadline: keeps waiting
    EXPECT_FALSE(delayed->isDone());
    EXPECT_EQ(delayed->getDeadline(), 500);
    delayed->fire();  // no message: nothing sent, object gone
    EXPECT_TRUE(target.names.empty());
}

TEST(UDelayedMessageAlone, WithoutControllerFireDeliversAndReleaseDestroys) {
    ASSERT_EQ(gController, nullptr);
    FakeUiClock clock(0);
    UdmTarget target;
    bool firedGone = false;
    auto* fired = new UdmProbe(&firedGone, &target, 100, udmMessage("now"));
    fired->fire();
    EXPECT_TRUE(firedGone);
    EXPECT_EQ(target.names, (std::vector<std::string>{"now"}));

    bool releasedGone = false;
    bool argumentGone = false;
    auto* released = new UdmProbe(&releasedGone, &target, 100, udmMessage("never", &argumentGone));
    released->release();  // no idle pass would ever retire it
    EXPECT_TRUE(releasedGone);
    EXPECT_TRUE(argumentGone);
    EXPECT_EQ(target.names.size(), 1u);
}

}  // namespace
