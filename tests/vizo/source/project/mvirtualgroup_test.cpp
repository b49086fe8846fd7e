#include "vizo/source/project/mvirtualgroup.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "tests/support/objectroundtrip.h"
#include "tests/vizo/source/project/testevents.h"
#include "vizo/source/project/marraynode.h"
#include "vizo/source/project/meventfilter.h"
#include "vizo/source/project/mroot.h"

namespace {

// A member event that can be stored: a start and a tag, counted while alive.
class VgrMember : public TaggedTestEvent<VgrMember, TimedTestEvent> {
    CM_DECLARE_CLASS(VgrMember, MEvent)
public:
    VgrMember() = default;
    explicit VgrMember(std::int32_t memberTag) : TaggedTestEvent(memberTag, double(memberTag), 1.0) {}
    VgrMember(const VgrMember& other) : TaggedTestEvent(other) {}
};
CM_DEFINE_CLASS(VgrMember, MEvent);

// Refuses the events whose tag is listed.
class VgrRefuseTags : public MEventFilter {
public:
    explicit VgrRefuseTags(std::vector<std::int32_t> tags) : refused(std::move(tags)) {}
    bool accept(MEvent* event) override {
        for (std::int32_t tag : refused)
            if (static_cast<VgrMember*>(event)->tag == tag) return false;
        return true;
    }

private:
    std::vector<std::int32_t> refused;
};

bool vgrMarked(const MEvent* event) { return (event->getFlags() & MEvent::kGroupMember) != 0; }

std::vector<std::int32_t> vgrTags(const MVirtualGroup& group) {
    std::vector<std::int32_t> tags;
    for (std::int32_t i = 0; i < group.getCount(); ++i)
        tags.push_back(static_cast<VgrMember*>(group.getAt(i))->tag);
    return tags;
}

// Walks the accessor forwards from where it stands.
std::vector<std::int32_t> vgrWalk(MAccessor& walk) {
    std::vector<std::int32_t> tags;
    while (MEvent* event = walk.next())
        tags.push_back(static_cast<VgrMember*>(event)->tag);
    return tags;
}

class VirtualGroupTest : public ::testing::Test {
protected:
    void SetUp() override {
        liveBefore = VgrMember::live();
        for (std::int32_t tag = 1; tag <= 3; ++tag) events.emplace_back(new VgrMember(tag));
    }
    void TearDown() override {
        events.clear();
        group.reset();
        EXPECT_EQ(VgrMember::live(), liveBefore) << "members leaked or released too often";
    }

    // The three events as members of `group`.
    void joinAll() {
        for (auto& event : events) ASSERT_TRUE(group->addEvent(event.get()));
    }

    int liveBefore = 0;
    std::vector<CmRef<VgrMember>> events;
    CmRef<MVirtualGroup> group{new MVirtualGroup("Band")};
};

// --- membership ---

TEST_F(VirtualGroupTest, AddingMarksTheEventAndRefusesMembersOfAnyGroup) {
    CmRef<MVirtualGroup> other(new MVirtualGroup("Other"));
    MEvent* event = events[0].get();

    EXPECT_TRUE(group->addEvent(event));
    EXPECT_TRUE(vgrMarked(event));
    EXPECT_TRUE(group->contains(event));

    // A member of one group joins no group, this one included, until it leaves.
    EXPECT_FALSE(other->addEvent(event));
    EXPECT_FALSE(group->addEvent(event));
    EXPECT_EQ(other->getCount(), 0);
    EXPECT_EQ(group->getCount(), 1);

    ASSERT_TRUE(group->removeEvent(event));
    EXPECT_FALSE(vgrMarked(event));
    EXPECT_TRUE(other->addEvent(event));
    EXPECT_TRUE(vgrMarked(event));
    other->removeEvent(event);
}

TEST_F(VirtualGroupTest, RefusedAdditionsAndRemovalsChangeNothing) {
    joinAll();
    CmRef<VgrMember> outsider(new VgrMember(9));
    CmRef<MVirtualGroupEvent> groupEvent(new MVirtualGroupEvent("nested"));
    struct Case {
        const char* label;
        bool adding;
        MEvent* event;
    };
    const Case cases[] = {
        {"adding null", true, nullptr},
        {"adding a virtual group event", true, groupEvent.get()},
        {"removing null", false, nullptr},
        {"removing an event outside the group", false, outsider.get()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_FALSE(c.adding ? group->addEvent(c.event) : group->removeEvent(c.event));
        EXPECT_EQ(vgrTags(*group), (std::vector<std::int32_t>{1, 2, 3}));
        if (c.event) {
            EXPECT_FALSE(vgrMarked(c.event));
        }
    }
    // An event marked by another group keeps its mark when this one cannot remove it.
    CmRef<MVirtualGroup> other(new MVirtualGroup);
    ASSERT_TRUE(other->addEvent(outsider.get()));
    EXPECT_FALSE(group->removeEvent(outsider.get()));
    EXPECT_TRUE(vgrMarked(outsider.get()));
    other->removeEvent(outsider.get());
}

TEST_F(VirtualGroupTest, TheGroupHoldsItsMembersAliveAndReleasesThemOnce) {
    joinAll();
    events.clear();  // the group's references are the last ones
    EXPECT_EQ(VgrMember::live(), liveBefore + 3);
    EXPECT_EQ(vgrTags(*group), (std::vector<std::int32_t>{1, 2, 3}));

    // A copy lists the same events with references of its own.
    CmRef<MVirtualGroup> copy(static_cast<MVirtualGroup*>(group->clone()));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->getAt(1), group->getAt(1));
    group.reset();
    EXPECT_EQ(VgrMember::live(), liveBefore + 3);
    EXPECT_EQ(vgrTags(*copy), (std::vector<std::int32_t>{1, 2, 3}));
    copy.reset();
    EXPECT_EQ(VgrMember::live(), liveBefore);
}

TEST_F(VirtualGroupTest, GetAtOutsideTheRangeIsNone) {
    joinAll();
    EXPECT_EQ(group->getAt(-1), nullptr);
    EXPECT_EQ(group->getAt(3), nullptr);
    EXPECT_EQ(group->getAt(2), events[2].get());
}

TEST_F(VirtualGroupTest, AGroupTakingARootLeavesTheMembersRootsAlone) {
    // A member with content of its own: the content's root is the member's business.
    CmRef<MArrayNode> content(new MArrayNode("content"));
    events[0]->setNode(content.get());
    joinAll();
    CmRef<MRoot> root(new MRoot(nullptr));
    group->setRoot(root.get());
    EXPECT_EQ(group->getRoot(), root.get());
    EXPECT_EQ(content->getRoot(), nullptr);
    group->setRoot(nullptr);
    events[0]->setNode(nullptr);
}

// --- stored form ---

TEST_F(VirtualGroupTest, BinaryReadMarksTheMembersAgain) {
    CmRef<MVirtualGroupEvent> stored(new MVirtualGroupEvent("Chorus"));
    for (auto& event : events) ASSERT_TRUE(stored->getNode()->addEvent(event.get()));

    CmRef<CmObject> read = TestSupport::objectRoundTrip(stored.get(), 0, "MVirtualGroupEvent");
    ASSERT_TRUE(read && read->isA("MVirtualGroupEvent"));
    auto* restored = static_cast<MVirtualGroupEvent*>(read.get());
    MVirtualGroup* readGroup = restored->getGroup();
    ASSERT_NE(readGroup, nullptr);
    EXPECT_STREQ(restored->getName(), "Chorus");
    EXPECT_EQ(vgrTags(*readGroup), (std::vector<std::int32_t>{1, 2, 3}));
    for (std::int32_t i = 0; i < readGroup->getCount(); ++i) {
        EXPECT_NE(readGroup->getAt(i), events[static_cast<std::size_t>(i)].get()) << "a new event is read";
        EXPECT_TRUE(vgrMarked(readGroup->getAt(i))) << i;
    }
    EXPECT_EQ(readGroup->getPrimaryReferrer(), restored);
}

TEST_F(VirtualGroupTest, AMemberStoredTwiceIsReadOnce) {
    // Only a broken file lists a member twice; it must not end up in the list twice.
    ASSERT_TRUE(group->addEvent(events[0].get()));
    ASSERT_TRUE(group->getMembers().append(events[0].get()));
    ASSERT_TRUE(group->addEvent(events[1].get()));

    CmRef<CmObject> read = TestSupport::objectRoundTrip(group.get(), 0, "MVirtualGroup");
    ASSERT_TRUE(read && read->isA("MVirtualGroup"));
    auto* readGroup = static_cast<MVirtualGroup*>(read.get());
    EXPECT_EQ(vgrTags(*readGroup), (std::vector<std::int32_t>{1, 2}));
    group->getMembers().remove(events[0].get());
}

TEST_F(VirtualGroupTest, BrokenMemberCountsFailWithoutReadingOn) {
    struct Case {
        const char* label;
        Krelthorn::int32 count;
    };
    const Case cases[] = {
        {"more than the bytes left hold", 0x7FFFFFFF},
        {"one member missing", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<MVirtualGroup> empty(new MVirtualGroup("Cut"));
        CmRef<FMemoryStream> stream(new FMemoryStream);
        {
            FBinaryObjectArchive writer(stream.get(), true);
            ASSERT_TRUE(writer.writeObject(empty.get()));
        }
        // The empty list's count is the last field of the stream.
        stream->seek(stream->getSize() - 4, 0);
        ASSERT_TRUE(stream->writeInt32(c.count));
        stream->rewind();
        FBinaryObjectArchive reader(stream.get(), false);
        CmRef<CmObject> read(reader.readObject("MVirtualGroup"));
        EXPECT_FALSE(read && reader.getError() == kArchiveOk);
    }
}

// --- the group event ---

TEST_F(VirtualGroupTest, SelectingTheGroupEventSelectsEveryMember) {
    CmRef<MVirtualGroupEvent> groupEvent(new MVirtualGroupEvent("Sel"));
    for (auto& event : events) ASSERT_TRUE(groupEvent->getNode()->addEvent(event.get()));
    CmRef<VgrMember> outsider(new VgrMember(7));

    for (bool on : {true, false}) {
        SCOPED_TRACE(on ? "select" : "deselect");
        groupEvent->setSelected(on);
        EXPECT_EQ(groupEvent->isSelectedFlag(), on);
        for (auto& event : events) EXPECT_EQ(event->isSelectedFlag(), on);
        EXPECT_FALSE(outsider->isSelectedFlag());
    }
}

TEST_F(VirtualGroupTest, GroupEventHasNoTimeOfItsOwn) {
    CmRef<MVirtualGroupEvent> groupEvent(new MVirtualGroupEvent);
    groupEvent->setStart(5.0);
    groupEvent->setLength(3.0);
    EXPECT_EQ(groupEvent->getStart(), 0.0);
    EXPECT_EQ(groupEvent->getLength(), 0.0);
    EXPECT_EQ(groupEvent->getContainerNode(), nullptr);
    ASSERT_NE(groupEvent->getGroup(), nullptr);
    EXPECT_EQ(groupEvent->getGroup()->getCount(), 0);
}

TEST_F(VirtualGroupTest, CopiesEitherStartEmptyOrShareTheGroup) {
    CmRef<MVirtualGroupEvent> groupEvent(new MVirtualGroupEvent("Verse"));
    groupEvent->setIntIdAttribute(MEvent::kColorId, 0x123456);
    for (auto& event : events) ASSERT_TRUE(groupEvent->getNode()->addEvent(event.get()));

    CmRef<MEvent> empty(groupEvent->copy(1));
    ASSERT_TRUE(empty && empty->isA("MVirtualGroupEvent"));
    auto* emptyGroup = static_cast<MVirtualGroupEvent*>(empty.get());
    ASSERT_NE(emptyGroup->getGroup(), nullptr);
    EXPECT_NE(emptyGroup->getGroup(), groupEvent->getGroup());
    EXPECT_STREQ(empty->getName(), "Verse");
    EXPECT_EQ(emptyGroup->getGroup()->getCount(), 0);
    EXPECT_EQ(empty->intAttributeById(MEvent::kColorId), 0x123456);

    for (Krelthorn::int32 mode : {0, 2}) {
        SCOPED_TRACE(mode);
        CmRef<MEvent> shared(groupEvent->copy(mode));
        ASSERT_TRUE(shared && shared->isA("MVirtualGroupEvent"));
        EXPECT_EQ(shared->getNode(), groupEvent->getNode());
        EXPECT_EQ(vgrTags(*static_cast<MVirtualGroupEvent*>(shared.get())->getGroup()),
                  (std::vector<std::int32_t>{1, 2, 3}));
        EXPECT_TRUE(groupEvent->getNode()->getReferrers().contains(shared.get()));
    }
    // The shared copies left the group's referring events as they went.
    EXPECT_EQ(groupEvent->getNode()->getReferrers().getCount(), 1);
}

TEST_F(VirtualGroupTest, SettingTheNodeMovesTheReferrerAndTheReference) {
    CmRef<MVirtualGroupEvent> groupEvent(new MVirtualGroupEvent("A"));
    CmRef<MVirtualGroup> first = CmRef<MVirtualGroup>::share(groupEvent->getGroup());
    CmRef<MVirtualGroup> second(new MVirtualGroup("B"));

    EXPECT_TRUE(groupEvent->setNode(second.get()));
    EXPECT_FALSE(first->getReferrers().contains(groupEvent.get()));
    EXPECT_TRUE(second->getReferrers().contains(groupEvent.get()));
    EXPECT_EQ(first->getRefCount(), 1);
    EXPECT_EQ(second->getRefCount(), 2);

    EXPECT_TRUE(groupEvent->setNode(nullptr));
    EXPECT_EQ(groupEvent->newChildAccessor(MAccessor::kRead), nullptr);
    EXPECT_EQ(second->getRefCount(), 1);
}

// --- the accessor ---

TEST_F(VirtualGroupTest, AccessorWalksBothWaysThroughTheFilter) {
    joinAll();
    VgrRefuseTags refuseMiddle({2});
    CmRef<MAccessor> walk(group->createAccessor(MAccessor::kWrite));
    ASSERT_TRUE(walk && walk->isA("MVNodeAccessor"));
    EXPECT_EQ(walk->getHeldLock(), nullptr);
    walk->setFilter(&refuseMiddle);
    walk->first();
    EXPECT_EQ(vgrWalk(*walk), (std::vector<std::int32_t>{1, 3}));
    EXPECT_TRUE(walk->isDone());

    walk->last();
    std::vector<std::int32_t> backwards;
    while (MEvent* event = walk->previous()) backwards.push_back(static_cast<VgrMember*>(event)->tag);
    EXPECT_EQ(backwards, (std::vector<std::int32_t>{3, 1}));
}

TEST_F(VirtualGroupTest, AccessorIndexCountAndAtCountOnlyAcceptedMembers) {
    joinAll();
    CmRef<VgrMember> outsider(new VgrMember(9));
    CmRef<MVirtualGroup> other(new MVirtualGroup);
    CmRef<VgrMember> elsewhere(new VgrMember(8));
    ASSERT_TRUE(other->addEvent(elsewhere.get()));
    VgrRefuseTags refuseFirst({1});
    CmRef<MAccessor> walk(group->createAccessor(MAccessor::kRead));

    struct Case {
        const char* label;
        MEventFilter* filter;
        std::int32_t indexOfSecond;
        std::int32_t count;
        std::int32_t tagAt0;
    };
    const Case cases[] = {
        {"no filter", nullptr, 1, 3, 1},
        {"first refused", &refuseFirst, 0, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        walk->setFilter(c.filter);
        EXPECT_EQ(walk->indexOf(events[1].get()), c.indexOfSecond);
        EXPECT_EQ(walk->indexOf(outsider.get()), -1);
        EXPECT_EQ(walk->indexOf(elsewhere.get()), -1) << "marked, but by another group";
        EXPECT_EQ(walk->count(), c.count);
        ASSERT_NE(walk->at(0), nullptr);
        EXPECT_EQ(static_cast<VgrMember*>(walk->at(0))->tag, c.tagAt0);
        EXPECT_EQ(walk->at(c.count), nullptr);
        EXPECT_EQ(walk->at(-1), nullptr);
        EXPECT_TRUE(walk->contains(events[0].get()));
        EXPECT_FALSE(walk->contains(outsider.get()));
        EXPECT_FALSE(walk->contains(elsewhere.get()));
    }
    other->removeEvent(elsewhere.get());
}

TEST_F(VirtualGroupTest, AccessorEditsGoThroughTheGroupsRules) {
    joinAll();
    CmRef<MVirtualGroup> other(new MVirtualGroup);
    CmRef<VgrMember> newcomer(new VgrMember(4));
    auto* walk = static_cast<MVNodeAccessor*>(group->createAccessor(MAccessor::kRead));
    CmRef<MAccessor> held(walk);

    EXPECT_FALSE(walk->insertBefore(events[0].get(), newcomer.get()));
    EXPECT_FALSE(walk->insertAfter(events[0].get(), newcomer.get()));
    EXPECT_TRUE(walk->append(newcomer.get()));
    EXPECT_TRUE(vgrMarked(newcomer.get()));
    EXPECT_FALSE(static_cast<MVNodeAccessor*>(CmRef<MAccessor>(other->createAccessor(0)).get())
                     ->append(newcomer.get()));

    // Standing on the second member, removing it moves the cursor on to the third.
    walk->setCurrent(events[1].get());
    EXPECT_TRUE(walk->remove(events[1].get()));
    EXPECT_FALSE(vgrMarked(events[1].get()));
    EXPECT_EQ(walk->current(), events[2].get());
    EXPECT_FALSE(walk->remove(events[1].get()));

    EXPECT_TRUE(walk->removeCurrent());
    EXPECT_FALSE(vgrMarked(events[2].get()));
    EXPECT_EQ(walk->current(), newcomer.get());
    EXPECT_EQ(vgrTags(*group), (std::vector<std::int32_t>{1, 4}));

    walk->setCurrent(events[2].get());  // no longer a member
    EXPECT_TRUE(walk->isDone());
    EXPECT_FALSE(walk->removeCurrent());
}

TEST_F(VirtualGroupTest, RemoveAllTakesOnlyTheAcceptedMembers) {
    joinAll();
    VgrRefuseTags keepMiddle({2});
    CmRef<MAccessor> walk(group->createAccessor(MAccessor::kRead));
    walk->setFilter(&keepMiddle);
    EXPECT_TRUE(walk->removeAll());
    EXPECT_EQ(vgrTags(*group), (std::vector<std::int32_t>{2}));
    EXPECT_FALSE(vgrMarked(events[0].get()));
    EXPECT_TRUE(vgrMarked(events[1].get()));
    EXPECT_FALSE(vgrMarked(events[2].get()));
}

TEST_F(VirtualGroupTest, AccessorCloneStandsWhereTheSourceStands) {
    joinAll();
    CmRef<MAccessor> walk(group->createAccessor(MAccessor::kUnlocked));
    walk->first();
    walk->next();
    CmRef<CmObject> copied(walk->clone());
    ASSERT_TRUE(copied && copied->isA("MVNodeAccessor"));
    auto* copy = static_cast<MVNodeAccessor*>(copied.get());
    EXPECT_EQ(copy->getMode(), MAccessor::kUnlocked);
    EXPECT_EQ(copy->getGroup(), group.get());
    EXPECT_EQ(vgrWalk(*copy), (std::vector<std::int32_t>{2, 3}));
    EXPECT_EQ(vgrWalk(*walk), (std::vector<std::int32_t>{2, 3}));
}

TEST_F(VirtualGroupTest, AccessorMadeByClassNameIsAnEmptyWalk) {
    CmRef<CmObject> made(MVNodeAccessor::classRecord.create());
    ASSERT_TRUE(made && made->isA("MVNodeAccessor"));
    auto* walk = static_cast<MVNodeAccessor*>(made.get());
    walk->first();
    EXPECT_TRUE(walk->isDone());
    EXPECT_EQ(walk->next(), nullptr);
    EXPECT_EQ(walk->count(), 0);
    EXPECT_FALSE(walk->append(events[0].get()));
    EXPECT_FALSE(vgrMarked(events[0].get()));
}

}  // namespace
