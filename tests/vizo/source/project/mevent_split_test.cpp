#include "vizo/source/project/mevent.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "vizo/source/project/marraynode.h"
#include "vizo/source/project/mcontext.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/meditmethods.h"
#include "vizo/source/project/meventfilter.h"
#include "vizo/source/project/mroot.h"
#include "tests/vizo/source/project/testevents.h"

namespace {

int& splLiveEvents() {
    static int live = 0;
    return live;
}

// An event with start, length, offset and priority; with a node it splits as a
// container, like a part. `refuses` makes its split fail.
class SplEvent : public TimedTestEvent {
    CM_DECLARE_CLASS(SplEvent, MEvent)
public:
    SplEvent() { ++splLiveEvents(); }
    SplEvent(double startTime, double lengthTime, std::int32_t childTag = 0)
        : TimedTestEvent(startTime, lengthTime), tag(childTag) {
        ++splLiveEvents();
    }
    SplEvent(const SplEvent& other)
        : TimedTestEvent(other), priority(other.priority), tag(other.tag),
          refuses(other.refuses) {
        ++splLiveEvents();
    }
    ~SplEvent() override { --splLiveEvents(); }

    Krelthorn::int32 getPriority() override { return priority; }
    void setPriority(Krelthorn::int32 value) override { priority = value; }
    using MEvent::setPriority;
    bool split(MContext* context, double position, MEvent*& left, MEvent*& right) override {
        if (refuses) {
            left = right = nullptr;
            return false;
        }
        if (node) return splitContainer(context, position, true, nullptr, left, right);
        return MEvent::split(context, position, left, right);
    }
    void forceFlags(std::uint32_t value) { setFlags(value); }

    Krelthorn::int32 priority = 0;
    std::int32_t tag = 0;
    bool refuses = false;
};
CM_DEFINE_CLASS(SplEvent, MEvent);

class SplRejectTag : public MEventFilter {
public:
    explicit SplRejectTag(std::int32_t rejected) : tag(rejected) {}
    bool accept(MEvent* event) override { return static_cast<SplEvent*>(event)->tag != tag; }
    std::int32_t tag;
};

// A child's tag, global start and global length as seen through its half.
struct SplSeen {
    std::int32_t tag;
    double start;
    double length;
};

class EventSplitTest : public ::testing::Test {
protected:
    void SetUp() override {
        liveBefore = splLiveEvents();
        root = CmRef<MRoot>(new MRoot(nullptr));
        context = CmRef<MContext>(new MContext(root.get()));
    }
    void TearDown() override {
        context = CmRef<MContext>();
        root = CmRef<MRoot>();
        EXPECT_EQ(splLiveEvents(), liveBefore) << "events leaked";
    }

    // A part from 10 to 18 in the root's node, its content in seconds from 10.
    SplEvent* makePart() {
        auto* part = new SplEvent(10.0, 8.0);
        CmRef<MArrayNode> content(new MArrayNode("Verse"));
        part->setNode(content.get());
        EXPECT_TRUE(root->getNode()->addEvent(part));
        return part;
    }
    SplEvent* addChild(SplEvent* part, double localStart, double length, std::int32_t tag) {
        auto* child = new SplEvent(localStart, length, tag);
        EXPECT_TRUE(part->getNode()->addEvent(child));
        return child;
    }
    std::vector<SplSeen> seen(MEvent* half) {
        CmRef<MContext> through(new MContext(*context, half));
        std::vector<SplSeen> result;
        MDataNode* node = half->getNode();
        for (std::int32_t i = 0; i < node->getEventCount(); ++i) {
            auto* child = static_cast<SplEvent*>(node->getEvent(i));
            result.push_back({child->tag, through->eventStart(child), through->eventLength(child)});
        }
        return result;
    }
    static void expectSeen(const std::vector<SplSeen>& actual, const std::vector<SplSeen>& expected) {
        ASSERT_EQ(actual.size(), expected.size());
        for (std::size_t i = 0; i < actual.size(); ++i) {
            SCOPED_TRACE("child " + std::to_string(i));
            EXPECT_EQ(actual[i].tag, expected[i].tag);
            EXPECT_NEAR(actual[i].start, expected[i].start, 1e-9);
            EXPECT_NEAR(actual[i].length, expected[i].length, 1e-9);
        }
    }

    int liveBefore = 0;
    CmRef<MRoot> root;
    CmRef<MContext> context;
};

// --- split ---

TEST_F(EventSplitTest, SplitOnlyStrictlyInsideTheEvent) {
    auto* event = new SplEvent(10.0, 8.0);
    ASSERT_TRUE(root->getNode()->addEvent(event));
    struct Case {
        double position;
        bool splits;
    } const cases[] = {{10.0, false}, {18.0, false}, {9.0, false}, {18.5, false},
                       {10.000001, true}, {13.0, true}, {17.999999, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        MEvent* left = reinterpret_cast<MEvent*>(1);
        MEvent* right = reinterpret_cast<MEvent*>(1);
        EXPECT_EQ(event->split(context.get(), c.position, left, right), c.splits);
        if (!c.splits) {
            EXPECT_EQ(left, nullptr);
            EXPECT_EQ(right, nullptr);
            continue;
        }
        ASSERT_NE(left, nullptr);
        ASSERT_NE(right, nullptr);
        EXPECT_NEAR(context->eventStart(left), 10.0, 1e-9);
        EXPECT_NEAR(context->eventEnd(left), c.position, 1e-9);
        EXPECT_NEAR(context->eventStart(right), c.position, 1e-9);
        EXPECT_NEAR(context->eventEnd(right), 18.0, 1e-9);
        left->releaseCount();
        right->releaseCount();
    }
    EXPECT_EQ(event->getStart(), 10.0) << "the split event itself is unchanged";
    EXPECT_EQ(event->getLength(), 8.0);
}

TEST_F(EventSplitTest, RightPieceKeepsItsContentInPlace) {
    auto* event = new SplEvent(10.0, 8.0);
    event->offset = 1.0;
    event->priority = 7;
    ASSERT_TRUE(root->getNode()->addEvent(event));
    MEvent* left = nullptr;
    MEvent* right = nullptr;
    ASSERT_TRUE(event->split(context.get(), 12.5, left, right));
    EXPECT_DOUBLE_EQ(right->getOffset(), 3.5) << "offset raised by the cut-off 2.5";
    EXPECT_DOUBLE_EQ(left->getOffset(), 1.0);
    EXPECT_EQ(left->getPriority(), 7);
    EXPECT_EQ(right->getPriority(), 7);
    EXPECT_NEAR(context->eventContentStart(right), context->eventContentStart(event), 1e-9);
    left->releaseCount();
    right->releaseCount();
}

// --- splitContainer ---

TEST_F(EventSplitTest, ContainerSplitDistributesTheChildren) {
    SplEvent* part = makePart();
    part->forceFlags(MEvent::kSelected | MEvent::kMuted | MEvent::kTemporary);
    part->priority = 4;
    part->setLane(3);
    addChild(part, 0.0, 2.0, 1);       // 10..12: left
    addChild(part, 1.0, 4.0, 2);       // 11..15: across, cut
    addChild(part, 2.999995, 1.0, 3);  // starts 0.000005 before the cut: right, whole
    addChild(part, 5.0, 1.0, 4);       // 15..16: right
    MEvent* left = nullptr;
    MEvent* right = nullptr;
    ASSERT_TRUE(part->splitContainer(context.get(), 13.0, true, nullptr, left, right));
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);

    EXPECT_NEAR(context->eventStart(left), 10.0, 1e-9);
    EXPECT_NEAR(context->eventEnd(left), 13.0, 1e-9);
    EXPECT_NEAR(context->eventStart(right), 13.0, 1e-9);
    EXPECT_NEAR(context->eventEnd(right), 18.0, 1e-9);
    expectSeen(seen(left), {{1, 10.0, 2.0}, {2, 11.0, 2.0}});
    expectSeen(seen(right), {{3, 12.999995, 1.0}, {2, 13.0, 2.0}, {4, 15.0, 1.0}});

    for (MEvent* half : {left, right}) {
        EXPECT_EQ(half->getFlags(), MEvent::kMuted) << "selected and temporary are not taken";
        EXPECT_EQ(half->getPriority(), 4);
        EXPECT_EQ(half->getLane(), 3);
        EXPECT_STREQ(half->getName(), "Verse");
        EXPECT_NE(half->getNode(), part->getNode());
        EXPECT_EQ(half->getRoot(), root.get());
    }
    EXPECT_EQ(part->getNode()->getEventCount(), 4) << "the split event keeps its children";
    left->releaseCount();
    right->releaseCount();
}

TEST_F(EventSplitTest, ChildrenAcrossTheCutStayWholeWhenNotSplitOrFiltered) {
    struct Case {
        const char* label;
        bool splitChildren;
        bool filtered;
    } const cases[] = {{"children not split", false, false}, {"filter refuses", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SplEvent* part = makePart();
        addChild(part, 1.0, 4.0, 2);  // 11..15
        SplRejectTag filter(2);
        MEvent* left = nullptr;
        MEvent* right = nullptr;
        ASSERT_TRUE(part->splitContainer(context.get(), 13.0, c.splitChildren,
                                         c.filtered ? &filter : nullptr, left, right));
        expectSeen(seen(left), {{2, 11.0, 4.0}});
        expectSeen(seen(right), {});
        left->releaseCount();
        right->releaseCount();
    }
}

TEST_F(EventSplitTest, ChildThatRefusesToSplitFailsTheWholeSplit) {
    SplEvent* part = makePart();
    addChild(part, 0.0, 1.0, 1);
    addChild(part, 1.0, 4.0, 2)->refuses = true;
    addChild(part, 6.0, 1.0, 3);
    const int liveBeforeSplit = splLiveEvents();
    MEvent* left = reinterpret_cast<MEvent*>(1);
    MEvent* right = reinterpret_cast<MEvent*>(1);
    EXPECT_FALSE(part->splitContainer(context.get(), 13.0, true, nullptr, left, right));
    EXPECT_EQ(left, nullptr);
    EXPECT_EQ(right, nullptr);
    EXPECT_EQ(splLiveEvents(), liveBeforeSplit) << "both halves and what they held are released";
    EXPECT_EQ(part->getNode()->getEventCount(), 3);
}

TEST_F(EventSplitTest, ContainerSplitAtTheEdgesAnswersFalse) {
    SplEvent* part = makePart();
    addChild(part, 1.0, 2.0, 1);
    for (double position : {10.0, 18.0, 20.0}) {
        SCOPED_TRACE(position);
        MEvent* left = nullptr;
        MEvent* right = nullptr;
        EXPECT_FALSE(part->splitContainer(context.get(), position, true, nullptr, left, right));
        EXPECT_EQ(left, nullptr);
        EXPECT_EQ(right, nullptr);
    }
}

TEST_F(EventSplitTest, EventWithoutNodeSplitsLikeALeaf) {
    auto* event = new SplEvent(10.0, 8.0);
    ASSERT_TRUE(root->getNode()->addEvent(event));
    MEvent* left = nullptr;
    MEvent* right = nullptr;
    ASSERT_TRUE(event->splitContainer(context.get(), 14.0, true, nullptr, left, right));
    EXPECT_NEAR(context->eventEnd(left), 14.0, 1e-9);
    EXPECT_NEAR(context->eventStart(right), 14.0, 1e-9);
    left->releaseCount();
    right->releaseCount();
}

TEST_F(EventSplitTest, NestedPartsAreCutThroughTheirOwnSplit) {
    SplEvent* part = makePart();
    SplEvent* inner = addChild(part, 1.0, 6.0, 9);  // 11..17, itself a container
    CmRef<MArrayNode> innerContent(new MArrayNode("Inner"));
    inner->setNode(innerContent.get());
    ASSERT_TRUE(innerContent->addEvent(new SplEvent(1.0, 3.0, 5)));  // 12..15
    MEvent* left = nullptr;
    MEvent* right = nullptr;
    ASSERT_TRUE(part->splitContainer(context.get(), 13.0, true, nullptr, left, right));
    ASSERT_EQ(left->getNode()->getEventCount(), 1);
    ASSERT_EQ(right->getNode()->getEventCount(), 1);
    MEvent* innerLeft = left->getNode()->getEvent(0);
    MEvent* innerRight = right->getNode()->getEvent(0);
    CmRef<MContext> leftSide(new MContext(*context, left));
    CmRef<MContext> rightSide(new MContext(*context, right));
    CmRef<MContext> innerLeftSide(new MContext(*leftSide, innerLeft));
    CmRef<MContext> innerRightSide(new MContext(*rightSide, innerRight));
    ASSERT_EQ(innerLeft->getNode()->getEventCount(), 1);
    ASSERT_EQ(innerRight->getNode()->getEventCount(), 1);
    EXPECT_NEAR(innerLeftSide->eventStart(innerLeft->getNode()->getEvent(0)), 12.0, 1e-9);
    EXPECT_NEAR(innerLeftSide->eventEnd(innerLeft->getNode()->getEvent(0)), 13.0, 1e-9);
    EXPECT_NEAR(innerRightSide->eventStart(innerRight->getNode()->getEvent(0)), 13.0, 1e-9);
    EXPECT_NEAR(innerRightSide->eventEnd(innerRight->getNode()->getEvent(0)), 15.0, 1e-9);
    left->releaseCount();
    right->releaseCount();
}

TEST_F(EventSplitTest, EveryEventAnswersTheSharedDefaultStrategy) {
    CmRef<SplEvent> plain(new SplEvent(0.0, 1.0));
    CmRef<SplEvent> other(new SplEvent(2.0, 1.0));
    ASSERT_NE(plain->getEditMethods(), nullptr);
    EXPECT_EQ(plain->getEditMethods(), MEditMethods::getDefault());
    EXPECT_EQ(other->getEditMethods(), plain->getEditMethods());
}

}  // namespace
