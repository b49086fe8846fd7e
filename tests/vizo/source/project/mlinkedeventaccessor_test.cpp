#include "vizo/source/project/mlinkedeventaccessor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/base/cmidlinkedlist.h"
#include "frame/source/base/flock.h"
#include "vizo/source/project/mevent.h"
#include "vizo/source/project/meventfilter.h"
#include "vizo/source/project/mlistnode.h"
#include "vizo/source/project/mpart.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/project/mtracklist.h"
#include "tests/vizo/source/project/testevents.h"

namespace {

// An event that starts at its tag, so a list node keeps the order of the tags.
class LkaEvent : public TaggedTestEvent<LkaEvent, TimedTestEvent> {
    CM_DECLARE_CLASS(LkaEvent, MEvent)
public:
    LkaEvent() = default;
    explicit LkaEvent(std::int32_t eventTag) : TaggedTestEvent(eventTag, double(eventTag), 1.0) {}
    LkaEvent(const LkaEvent& other) : TaggedTestEvent(other) {}
};
CM_DEFINE_CLASS(LkaEvent, MEvent);

// Accepts the events whose tag is listed.
class LkaTagFilter : public MEventFilter {
public:
    explicit LkaTagFilter(std::vector<std::int32_t> tags) : accepted(std::move(tags)) {}
    bool accept(MEvent* event) override {
        const std::int32_t tag = static_cast<LkaEvent*>(event)->tag;
        for (std::int32_t wanted : accepted)
            if (wanted == tag) return true;
        return false;
    }

private:
    std::vector<std::int32_t> accepted;
};

// The two node kinds that walk their events with the shared accessor.
struct LkaKind {
    const char* label;
    std::function<MDataNode*()> make;  // one reference for the caller
    bool indexesThroughFilter;
};

const std::vector<LkaKind>& lkaKinds() {
    static const std::vector<LkaKind> kinds = {
        {"list node", [] { return static_cast<MDataNode*>(new MListNode("walked")); }, true},
        {"track list", [] { return static_cast<MDataNode*>(new MTrackList("walked")); }, false},
    };
    return kinds;
}

// Adds events with the tags 0 to count-1 in that order; answers them (borrowed).
std::vector<MEvent*> lkaFill(MDataNode& node, std::int32_t count) {
    std::vector<MEvent*> added;
    for (std::int32_t tag = 0; tag < count; ++tag) {
        auto* event = new LkaEvent(tag);
        EXPECT_TRUE(node.addEvent(event));
        added.push_back(event);
    }
    return added;
}

std::int32_t lkaTag(MEvent* event) { return event ? static_cast<LkaEvent*>(event)->tag : -1; }

std::vector<std::string> lkaChain(const CmObject& object) {
    std::vector<std::string> names;
    for (CmClassRecord* record = object.getClassRecord(); record; record = record->getParent())
        names.emplace_back(record->getName());
    return names;
}

class LinkedEventAccessorTest : public ::testing::Test {
protected:
    void SetUp() override { liveBefore = LkaEvent::live(); }
    void TearDown() override { EXPECT_EQ(LkaEvent::live(), liveBefore) << "an event leaked"; }

    int liveBefore = 0;
};

TEST_F(LinkedEventAccessorTest, ClassChainsNameEachKindThenTheAccessorBase) {
    struct Case {
        const char* label;
        std::function<MDataNode*()> make;
        std::vector<std::string> chain;
    };
    const std::vector<Case> cases = {
        {"list node", [] { return static_cast<MDataNode*>(new MListNode); },
         {"MListAccessor", "MAccessor", "CmObject"}},
        {"part node", [] { return static_cast<MDataNode*>(new MPartNode); },
         {"MPartAccessor", "MListAccessor", "MAccessor", "CmObject"}},
        {"track list", [] { return static_cast<MDataNode*>(new MTrackList); },
         {"MTrackListAccessor", "MAccessor", "CmObject"}},
    };
    for (const Case& c : cases) {
        CmRef<MDataNode> node(c.make());
        CmRef<MAccessor> accessor(node->createAccessor(MAccessor::kUnlocked));
        ASSERT_TRUE(accessor) << c.label;
        EXPECT_EQ(lkaChain(*accessor), c.chain) << c.label;
        EXPECT_EQ(accessor->getClassName(), c.chain.front()) << c.label;
        for (const std::string& name : c.chain)
            EXPECT_TRUE(accessor->isA(name.c_str())) << c.label << " is a " << name;
        EXPECT_FALSE(accessor->isA("MLinkedEventAccessor")) << c.label;
        CmRef<CmObject> copy(accessor->clone());
        ASSERT_TRUE(copy) << c.label;
        EXPECT_EQ(lkaChain(*copy), c.chain) << c.label << ": the clone";
    }
}

TEST_F(LinkedEventAccessorTest, TheFilteredWalkIsTheSameForBothKinds) {
    struct Case {
        const char* label;
        bool filtered;
        std::vector<std::int32_t> accepted;
        std::vector<std::int32_t> forwards;
    };
    const std::vector<Case> cases = {
        {"no filter", false, {}, {0, 1, 2, 3, 4, 5}},
        {"inner events", true, {1, 3, 4}, {1, 3, 4}},
        {"only the ends", true, {0, 5}, {0, 5}},
        {"nothing accepted", true, {}, {}},
    };
    for (const LkaKind& kind : lkaKinds()) {
        CmRef<MDataNode> node(kind.make());
        lkaFill(*node, 6);
        for (const Case& c : cases) {
            const std::string label = std::string(kind.label) + ", " + c.label;
            LkaTagFilter filter(c.accepted);
            CmRef<MAccessor> walker(node->createAccessor(MAccessor::kUnlocked));
            if (c.filtered) walker->setFilter(&filter);
            std::vector<std::int32_t> seen;
            walker->first();
            while (MEvent* event = walker->next())
                seen.push_back(lkaTag(event));
            EXPECT_EQ(seen, c.forwards) << label;
            EXPECT_TRUE(walker->isDone()) << label;
            std::vector<std::int32_t> backwards;
            walker->last();
            while (MEvent* event = walker->previous())
                backwards.insert(backwards.begin(), lkaTag(event));
            EXPECT_EQ(backwards, c.forwards) << label << ": backwards";
        }
    }
}

TEST_F(LinkedEventAccessorTest, RemovingCurrentStepsPastItWithoutTheFilter) {
    for (const LkaKind& kind : lkaKinds()) {
        CmRef<MDataNode> node(kind.make());
        std::vector<MEvent*> events = lkaFill(*node, 4);
        LkaTagFilter evenTags({0, 2});
        CmRef<MAccessor> editor(node->createAccessor(MAccessor::kUnlocked));
        editor->setFilter(&evenTags);
        ASSERT_EQ(editor->current(), events[0]) << kind.label;
        ASSERT_TRUE(editor->removeCurrent()) << kind.label;
        EXPECT_EQ(editor->current(), events[1]) << kind.label << ": the refused next event";
        EXPECT_EQ(events[0]->getContainerNode(), nullptr) << kind.label;
        EXPECT_FALSE(editor->contains(events[0])) << kind.label;
        EXPECT_EQ(node->getEventCount(), 3) << kind.label;
        events[0]->releaseCount();  // the list's reference came back

        // Removing the event under the cursor moves the cursor on as well.
        ASSERT_TRUE(editor->remove(events[1])) << kind.label;
        EXPECT_EQ(editor->current(), events[2]) << kind.label;
        events[1]->releaseCount();

        CmRef<MDataNode> other(kind.make());
        std::vector<MEvent*> strangers = lkaFill(*other, 1);
        EXPECT_FALSE(editor->remove(strangers[0])) << kind.label << ": an event of another list";
        EXPECT_FALSE(editor->remove(nullptr)) << kind.label;
        EXPECT_EQ(strangers[0]->getContainerNode(), other.get()) << kind.label;
        EXPECT_EQ(node->getEventCount(), 2) << kind.label;

        editor->last();
        editor->next();
        EXPECT_FALSE(editor->removeCurrent()) << kind.label << ": at the end";
    }
}

TEST_F(LinkedEventAccessorTest, IndexesHonourTheFilterOnListNodesOnly) {
    for (const LkaKind& kind : lkaKinds()) {
        CmRef<MDataNode> node(kind.make());
        std::vector<MEvent*> events = lkaFill(*node, 6);
        LkaTagFilter filter({1, 3, 4});
        CmRef<MAccessor> walker(node->createAccessor(MAccessor::kUnlocked));
        walker->setFilter(&filter);
        if (kind.indexesThroughFilter) {
            EXPECT_EQ(walker->count(), 3) << kind.label;
            EXPECT_EQ(walker->indexOf(events[3]), 1) << kind.label;
            EXPECT_EQ(walker->at(1), events[3]) << kind.label;
            EXPECT_EQ(walker->at(3), nullptr) << kind.label;
        } else {
            EXPECT_EQ(walker->count(), 6) << kind.label;
            EXPECT_EQ(walker->indexOf(events[3]), 3) << kind.label;
            EXPECT_EQ(walker->at(1), events[1]) << kind.label;
            EXPECT_EQ(walker->at(3), events[3]) << kind.label;
        }
        EXPECT_EQ(walker->at(-1), nullptr) << kind.label;
        EXPECT_EQ(walker->at(6), nullptr) << kind.label;
        EXPECT_EQ(walker->at(std::numeric_limits<std::int32_t>::max()), nullptr) << kind.label;
    }
}

TEST_F(LinkedEventAccessorTest, EventAtAnswersOnlyInsideTheList) {
    CmRef<MTrackList> list(new MTrackList);
    std::vector<MEvent*> events = lkaFill(*list, 3);
    struct Case {
        std::int32_t index;
        MEvent* expected;
    };
    const std::vector<Case> cases = {
        {std::numeric_limits<std::int32_t>::min(), nullptr},
        {-1, nullptr},
        {0, events[0]},
        {2, events[2]},
        {3, nullptr},
        {std::numeric_limits<std::int32_t>::max(), nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(linkedEventAt(list->getList(), c.index), c.expected) << "index " << c.index;
    CmIDLinkedList empty;
    EXPECT_EQ(linkedEventAt(empty, 0), nullptr);
}

TEST_F(LinkedEventAccessorTest, HoldingMeansThisVeryEventInThisList) {
    CmRef<MTrackList> list(new MTrackList);
    CmRef<MTrackList> other(new MTrackList);
    MEvent* inList = lkaFill(*list, 2)[1];
    MEvent* elsewhere = lkaFill(*other, 1)[0];
    CmRef<LkaEvent> loose(new LkaEvent(1));
    EXPECT_TRUE(linkedListHolds(list->getList(), inList));
    EXPECT_FALSE(linkedListHolds(list->getList(), elsewhere));
    EXPECT_FALSE(linkedListHolds(list->getList(), loose.get())) << "an equal but unlinked event";
    EXPECT_FALSE(linkedListHolds(list->getList(), nullptr));
}

TEST_F(LinkedEventAccessorTest, TheRootLockIsTheNodesRootsDataLock) {
    CmRef<MRoot> root(new MRoot(nullptr));
    CmRef<MListNode> node(new MListNode("rooted"));
    EXPECT_EQ(rootDataLockOf(nullptr), nullptr);
    EXPECT_EQ(rootDataLockOf(node.get()), nullptr) << "no root yet";
    node->setRoot(root.get());
    EXPECT_EQ(rootDataLockOf(node.get()), &root->getDataLock());
    EXPECT_EQ(node->getRootLock(), &root->getDataLock());
    node->setRoot(nullptr);
}

}  // namespace
