#include "vizo/source/project/mcandidatelist.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "frame/source/base/cmarray.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/meditcontext.h"
#include "vizo/source/project/mroot.h"
#include "tests/vizo/source/project/testevents.h"

namespace {

int& candLiveEvents() {
    static int live = 0;
    return live;
}

// An event that counts how many of its kind are alive.
class CandCountedEvent : public TimedTestEvent {
    CM_DECLARE_CLASS(CandCountedEvent, MEvent)
public:
    explicit CandCountedEvent(double startTime = 0.0) : TimedTestEvent(startTime, 1.0) {
        ++candLiveEvents();
    }
    CandCountedEvent(const CandCountedEvent& other) : TimedTestEvent(other) { ++candLiveEvents(); }
    ~CandCountedEvent() override { --candLiveEvents(); }
};

CM_DEFINE_CLASS(CandCountedEvent, MEvent);

class CandidateListTest : public ::testing::Test {
protected:
    void SetUp() override {
        eventsBefore = candLiveEvents();
        contextsBefore = MEditContext::liveCount();
        a.reset(new CandCountedEvent(1.0));
        b.reset(new CandCountedEvent(2.0));
        c.reset(new CandCountedEvent(3.0));
        x.reset(new MEditContext());
        y.reset(new MEditContext());
    }
    void TearDown() override {
        a.reset();
        b.reset();
        c.reset();
        x.reset();
        y.reset();
        EXPECT_EQ(candLiveEvents(), eventsBefore);
        EXPECT_EQ(MEditContext::liveCount(), contextsBefore);
    }

    int eventsBefore = 0;
    std::int32_t contextsBefore = 0;
    CmRef<CandCountedEvent> a;
    CmRef<CandCountedEvent> b;
    CmRef<CandCountedEvent> c;
    CmRef<MEditContext> x;
    CmRef<MEditContext> y;
};

}  // namespace

// --- MEditCandidateList ---

TEST_F(CandidateListTest, ClassNamesAndChains) {
    MEditCandidateList edits;
    MContextCandidateList groups;
    EXPECT_STREQ(edits.getClassName(), "MEditCandidateList");
    EXPECT_TRUE(edits.isA("CmObject"));
    EXPECT_STREQ(groups.getClassName(), "MContextCandidateList");
    EXPECT_TRUE(groups.isA("CmObject"));
}

TEST_F(CandidateListTest, CapacitySizesTheArrayAndChoosesTheGrowthStep) {
    MEditCandidateList sized(0, 7);
    EXPECT_EQ(sized.getPairs().capacity(), 7);
    EXPECT_EQ(sized.getPairs().getGrowthStep(), 10);
    MEditCandidateList empty(0, 0);
    EXPECT_EQ(empty.getPairs().capacity(), 0);
    EXPECT_EQ(empty.getPairs().getGrowthStep(), 50);
}

TEST_F(CandidateListTest, DuplicatesAreKeptAndRemoveTakesTheFirst) {
    MEditCandidateList list(0);
    ASSERT_TRUE(list.add(a.get(), x.get()));
    ASSERT_TRUE(list.add(b.get(), x.get()));
    ASSERT_TRUE(list.add(a.get(), y.get()));
    ASSERT_EQ(list.count(), 3);

    EXPECT_TRUE(list.remove(a.get()));
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list.eventAt(0), b.get());
    EXPECT_EQ(list.eventAt(1), a.get());
    EXPECT_EQ(list.contextAt(1), y.get()) << "the later duplicate stays";
    EXPECT_FALSE(list.remove(c.get()));
    EXPECT_EQ(list.count(), 2);
}

TEST_F(CandidateListTest, InsertAtCountAppendsAndBeyondFailsWithoutReferences) {
    MEditCandidateList list(MEditCandidateList::kHoldsContexts | MEditCandidateList::kHoldsEvents);
    ASSERT_TRUE(list.add(a.get(), x.get()));
    const auto eventRefs = c->getRefCount();
    const auto contextRefs = y->getRefCount();

    EXPECT_FALSE(list.insertAt(list.count() + 1, c.get(), y.get()));
    EXPECT_FALSE(list.insertAt(-1, c.get(), y.get()));
    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(c->getRefCount(), eventRefs);
    EXPECT_EQ(y->getRefCount(), contextRefs);

    EXPECT_TRUE(list.insertAt(list.count(), c.get(), y.get()));
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list.eventAt(1), c.get());
    EXPECT_EQ(c->getRefCount(), eventRefs + 1);
    EXPECT_EQ(y->getRefCount(), contextRefs + 1);

    EXPECT_TRUE(list.insertAt(0, b.get(), y.get()));
    EXPECT_EQ(list.eventAt(0), b.get());
    EXPECT_EQ(list.eventAt(1), a.get());
}

TEST_F(CandidateListTest, OutsideIndexesAnswerNone) {
    MEditCandidateList list;
    list.add(a.get(), x.get());
    EXPECT_EQ(list.eventAt(1), nullptr);
    EXPECT_EQ(list.contextAt(-1), nullptr);
    EXPECT_FALSE(list.removeAt(1));
    EXPECT_EQ(list.count(), 1);
}

TEST_F(CandidateListTest, FlagsDecideWhichReferencesAreHeld) {
    struct Case {
        std::uint16_t flags;
        int eventRefs;
        int contextRefs;
    };
    const Case cases[] = {{0, 0, 0}, {1, 0, 1}, {2, 1, 0}, {3, 1, 1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.flags);
        const auto eventBase = a->getRefCount();
        const auto contextBase = x->getRefCount();
        {
            MEditCandidateList list(k.flags);
            list.add(a.get(), x.get());
            list.add(a.get(), x.get());
            EXPECT_EQ(a->getRefCount(), eventBase + 2 * k.eventRefs);
            EXPECT_EQ(x->getRefCount(), contextBase + 2 * k.contextRefs);
            list.removeAt(0);
            EXPECT_EQ(a->getRefCount(), eventBase + k.eventRefs);
            EXPECT_EQ(x->getRefCount(), contextBase + k.contextRefs);
        }
        EXPECT_EQ(a->getRefCount(), eventBase);
        EXPECT_EQ(x->getRefCount(), contextBase);
    }
}

TEST_F(CandidateListTest, FlagsThreeKeepEventAndContextAliveUntilEmptied) {
    const int eventsAlive = candLiveEvents();
    const std::int32_t contextsAlive = MEditContext::liveCount();
    MEditCandidateList list(3);
    {
        CmRef<CandCountedEvent> event(new CandCountedEvent(5.0));
        CmRef<MEditContext> context(new MEditContext());
        list.add(event.get(), context.get());
    }
    EXPECT_EQ(candLiveEvents(), eventsAlive + 1);
    EXPECT_EQ(MEditContext::liveCount(), contextsAlive + 1);
    EXPECT_DOUBLE_EQ(list.eventAt(0)->getStart(), 5.0);

    list.removeAll();
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(candLiveEvents(), eventsAlive);
    EXPECT_EQ(MEditContext::liveCount(), contextsAlive);
}

TEST_F(CandidateListTest, TakeAllMovesThePairsAndTheReferences) {
    MEditCandidateList target(3);
    MEditCandidateList source(3);
    target.add(a.get(), x.get());
    source.add(b.get(), y.get());
    source.add(c.get(), x.get());
    const auto bRefs = b->getRefCount();
    const auto yRefs = y->getRefCount();

    target.takeAll(source);
    EXPECT_EQ(source.count(), 0);
    ASSERT_EQ(target.count(), 3);
    EXPECT_EQ(target.eventAt(1), b.get());
    EXPECT_EQ(target.contextAt(2), x.get());
    EXPECT_EQ(b->getRefCount(), bRefs) << "one reference moved from source to target";
    EXPECT_EQ(y->getRefCount(), yRefs);
}

TEST_F(CandidateListTest, ContainsNodeLooksAtTheEventsNodes) {
    CmRef<MDataNode> node(new MDataNode("content"));
    CmRef<MDataNode> other(new MDataNode("other"));
    b->setNode(node.get());
    MEditCandidateList list;
    list.add(a.get(), x.get());
    list.add(b.get(), x.get());
    EXPECT_TRUE(list.containsNode(node.get()));
    EXPECT_FALSE(list.containsNode(other.get()));
    b->setNode(nullptr);
}

TEST_F(CandidateListTest, CloneHoldsItsOwnReferences) {
    auto* list = new MEditCandidateList(3);
    list->add(a.get(), x.get());
    list->add(b.get(), y.get());
    const auto aRefs = a->getRefCount();
    const auto xRefs = x->getRefCount();

    CmRef<MEditCandidateList> copy(static_cast<MEditCandidateList*>(list->clone()));
    EXPECT_EQ(copy->getFlags(), 3);
    ASSERT_EQ(copy->count(), 2);
    EXPECT_EQ(copy->eventAt(1), b.get());
    EXPECT_EQ(copy->contextAt(1), y.get());
    EXPECT_EQ(a->getRefCount(), aRefs + 1);
    EXPECT_EQ(x->getRefCount(), xRefs + 1);

    list->releaseCount();
    EXPECT_EQ(a->getRefCount(), aRefs);
    EXPECT_EQ(copy->eventAt(0), a.get());
}

// --- MContextCandidateList ---

namespace {

class ContextCandidateTest : public CandidateListTest {
protected:
    void SetUp() override {
        CandidateListTest::SetUp();
        root.reset(new MRoot(nullptr));
        root->setLength(100.0);
        part.reset(new CandCountedEvent(2.0));
        otherPart.reset(new CandCountedEvent(4.0));
    }
    void TearDown() override {
        part.reset();
        otherPart.reset();
        root.reset();
        CandidateListTest::TearDown();
    }

    CmRef<MRoot> root;
    CmRef<CandCountedEvent> part;
    CmRef<CandCountedEvent> otherPart;
};

}  // namespace

TEST_F(ContextCandidateTest, ContextsForTheSameEventShareOneGroup) {
    CmRef<MEditContext> first(new MEditContext(root.get(), part.get()));
    CmRef<MEditContext> second(new MEditContext(root.get(), part.get()));
    CmRef<MEditContext> elsewhere(new MEditContext(root.get(), otherPart.get()));
    MContextCandidateList list(0);
    list.add(a.get(), first.get());
    list.add(b.get(), elsewhere.get());
    list.add(c.get(), second.get());
    list.add(a.get(), second.get());

    ASSERT_EQ(list.groupCount(), 2);
    EXPECT_EQ(list.contextAt(0), first.get()) << "the group keeps its first context";
    EXPECT_EQ(list.contextAt(1), elsewhere.get());
    ASSERT_EQ(list.countAt(0), 3);
    EXPECT_EQ(list.candidateAt(0, 0), a.get());
    EXPECT_EQ(list.candidateAt(0, 1), c.get());
    EXPECT_EQ(list.candidateAt(0, 2), a.get());
    EXPECT_EQ(list.countAt(1), 1);
    EXPECT_EQ(list.candidateAt(1, 0), b.get());
    EXPECT_EQ(list.candidateAt(1, 1), nullptr);
    EXPECT_EQ(list.candidateAt(2, 0), nullptr);
    EXPECT_EQ(list.countAt(5), 0);
    EXPECT_TRUE(list.contains(c.get()));
    list.removeAll();
    EXPECT_FALSE(list.contains(c.get()));
    EXPECT_EQ(list.groupCount(), 0);
}

TEST_F(ContextCandidateTest, FlagOneReferencesEachGroupContextOnce) {
    CmRef<MEditContext> first(new MEditContext(root.get(), part.get()));
    CmRef<MEditContext> second(new MEditContext(root.get(), part.get()));
    const auto firstRefs = first->getRefCount();
    const auto secondRefs = second->getRefCount();
    const auto eventRefs = a->getRefCount();
    {
        MContextCandidateList list(MContextCandidateList::kHoldsContexts);
        list.add(a.get(), first.get());
        list.add(b.get(), second.get());
        EXPECT_EQ(first->getRefCount(), firstRefs + 1);
        EXPECT_EQ(second->getRefCount(), secondRefs) << "joined the first group";
        EXPECT_EQ(a->getRefCount(), eventRefs) << "events are never referenced";

        CmRef<MContextCandidateList> copy(static_cast<MContextCandidateList*>(list.clone()));
        EXPECT_EQ(first->getRefCount(), firstRefs + 2);
        list.removeAll();
        EXPECT_EQ(first->getRefCount(), firstRefs + 1);
        ASSERT_EQ(copy->groupCount(), 1);
        EXPECT_EQ(copy->countAt(0), 2);
        EXPECT_EQ(copy->candidateAt(0, 1), b.get());
    }
    EXPECT_EQ(first->getRefCount(), firstRefs);
}

TEST_F(ContextCandidateTest, CloneCopiesTheArraysIndependently) {
    CmRef<MEditContext> context(new MEditContext(root.get(), part.get()));
    MContextCandidateList list(0);
    list.add(a.get(), context.get());
    CmRef<MContextCandidateList> copy(static_cast<MContextCandidateList*>(list.clone()));
    list.add(b.get(), context.get());
    EXPECT_EQ(list.countAt(0), 2);
    EXPECT_EQ(copy->countAt(0), 1);
    EXPECT_FALSE(copy->contains(b.get()));
}

TEST_F(ContextCandidateTest, TakeAllRegroupsAndEmptiesTheOther) {
    CmRef<MEditContext> first(new MEditContext(root.get(), part.get()));
    CmRef<MEditContext> second(new MEditContext(root.get(), part.get()));
    CmRef<MEditContext> elsewhere(new MEditContext(root.get(), otherPart.get()));
    MContextCandidateList target(1);
    MContextCandidateList source(1);
    target.add(a.get(), first.get());
    source.add(b.get(), second.get());
    source.add(c.get(), elsewhere.get());
    const auto secondRefs = second->getRefCount();

    target.takeAll(source);
    EXPECT_EQ(source.groupCount(), 0);
    EXPECT_EQ(second->getRefCount(), secondRefs - 1) << "the source let its group go";
    ASSERT_EQ(target.groupCount(), 2);
    EXPECT_EQ(target.countAt(0), 2);
    EXPECT_EQ(target.candidateAt(0, 1), b.get());
    EXPECT_EQ(target.contextAt(1), elsewhere.get());
    EXPECT_EQ(target.candidateAt(1, 0), c.get());
}
