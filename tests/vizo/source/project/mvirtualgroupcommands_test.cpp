#include "vizo/source/project/mvirtualgroupcommands.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "frame/source/base/cmarray.h"
#include "frame/source/base/cmidlinkedlist.h"
#include "tests/vizo/source/project/testevents.h"
#include "tests/vizo/source/project/testtracks.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/project/mvirtualgroup.h"

namespace {

// A member event lying in a track: a start, a length of 1 and a tag.
class VgcNote : public TaggedTestEvent<VgcNote, TimedTestEvent> {
    CM_DECLARE_CLASS(VgcNote, MEvent)
public:
    VgcNote() = default;
    explicit VgcNote(std::int32_t noteTag) : TaggedTestEvent(noteTag, double(noteTag), 1.0) {}
    VgcNote(const VgcNote& other) : TaggedTestEvent(other) {}
};
CM_DEFINE_CLASS(VgcNote, MEvent);

bool vgcMarked(const MEvent* event) { return (event->getFlags() & MEvent::kGroupMember) != 0; }

// A project with two tracks; notes 1 and 2 lie in the first, note 5 in the second.
class VGroupCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An active root queues the changes of its nodes until its flush, so a touch
        // stays visible in the tracks' ranges.
        ASSERT_TRUE(root->activate());
        first = new MTestTrackEvent("first");
        second = new MTestTrackEvent("second");
        ASSERT_TRUE(root->getNode()->addEvent(first));
        ASSERT_TRUE(root->getNode()->addEvent(second));
        for (std::int32_t tag : {1, 2}) notes.push_back(place(first, tag));
        notes.push_back(place(second, 5));
    }

    VgcNote* place(MTestTrackEvent* track, std::int32_t tag) {
        auto* note = new VgcNote(tag);
        EXPECT_TRUE(track->getNode()->addEvent(note));
        return note;
    }

    // Every container's pending range forgotten, so a touch shows afresh.
    void forgetRanges() {
        first->getNode()->resetExtent();
        second->getNode()->resetExtent();
    }

    // A create command over the notes, executed.
    CmRef<MVGroupCreateCommand> created() {
        CmRef<MVGroupCreateCommand> command(new MVGroupCreateCommand(root.get()));
        for (VgcNote* note : notes) command->addMember(note);
        command->executeWithoutUndo();
        return command;
    }

    bool listed(MVirtualGroupEvent* group) const {
        for (CmIDLink* link = root->getVirtualGroups().getHead(); link; link = link->getNextLink())
            if (link == group) return true;
        return false;
    }

    CmRef<MRoot> root{new MRoot(nullptr)};
    MTestTrackEvent* first = nullptr;   // the track list holds it
    MTestTrackEvent* second = nullptr;
    std::vector<VgcNote*> notes;        // the tracks hold them
};

// --- creation ---

TEST_F(VGroupCommandTest, CreateUndoRedoBringsBackTheSameGroupWithItsMembersMarked) {
    forgetRanges();
    CmRef<MVGroupCreateCommand> command = created();
    MVirtualGroupEvent* group = command->getGroup();
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(command->isUndoable());
    EXPECT_TRUE(listed(group));
    EXPECT_EQ(root->findVirtualGroupOf(notes[2]), group);
    EXPECT_EQ(group->getNode()->getRoot(), root.get());
    EXPECT_EQ(command->getMembers().getCount(), 0) << "the member list is used once";
    for (VgcNote* note : notes) EXPECT_TRUE(vgcMarked(note));

    // Every member's track took the member's range in.
    double start = 0.0;
    double end = 0.0;
    ASSERT_TRUE(second->getNode()->getExtent(start, end));
    EXPECT_DOUBLE_EQ(start, 5.0);
    EXPECT_DOUBLE_EQ(end, 6.0);

    command->undoWithoutHistory();
    EXPECT_FALSE(listed(group));
    EXPECT_EQ(root->findVirtualGroupOf(notes[0]), nullptr);
    for (VgcNote* note : notes) EXPECT_FALSE(vgcMarked(note));
    EXPECT_TRUE(command->holdsGroup());

    command->redo();
    command->setState(MCommand::kStatePerformed);
    EXPECT_EQ(command->getGroup(), group);
    EXPECT_TRUE(listed(group));
    EXPECT_EQ(root->getVirtualGroups().getCount(), 1);
    for (VgcNote* note : notes) EXPECT_TRUE(vgcMarked(note));
    EXPECT_FALSE(command->holdsGroup());
}

TEST_F(VGroupCommandTest, NothingToGroupRecordsNothing) {
    CmRef<MVirtualGroup> elsewhere(new MVirtualGroup);
    for (VgcNote* note : notes) ASSERT_TRUE(elsewhere->addEvent(note));
    struct Case {
        const char* label;
        MRoot* root;
        bool withMembers;
    };
    const Case cases[] = {
        {"no members", root.get(), false},
        {"every member in a group already", root.get(), true},
        {"no root", nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<MVGroupCreateCommand> command(new MVGroupCreateCommand(c.root));
        if (c.withMembers)
            for (VgcNote* note : notes) command->addMember(note);
        command->executeWithoutUndo();
        EXPECT_FALSE(command->isUndoable());
        EXPECT_EQ(command->getGroup(), nullptr);
        EXPECT_EQ(root->getVirtualGroups().getCount(), 0);
        for (VgcNote* note : notes) EXPECT_TRUE(elsewhere->contains(note));
    }
    for (VgcNote* note : notes) elsewhere->removeEvent(note);
}

TEST_F(VGroupCommandTest, AddMemberTwiceKeepsOneEntry) {
    MVGroupCreateCommand command(root.get());
    command.addMember(notes[0]);
    command.addMember(notes[0]);
    command.addMember(nullptr);
    command.addMember(notes[1]);
    EXPECT_EQ(command.getMembers().getCount(), 2);
}

TEST_F(VGroupCommandTest, TheCommandReleasesTheGroupOnlyWhileItHoldsIt) {
    struct Case {
        const char* label;
        bool undone;
        std::int32_t referencesLeft;  // besides the test's own
        bool stillListed;
    };
    const Case cases[] = {
        {"undone: the command held it", true, 0, false},
        {"performed: the project holds it", false, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<MVGroupCreateCommand> command = created();
        CmRef<MVirtualGroupEvent> watched = CmRef<MVirtualGroupEvent>::share(command->getGroup());
        if (c.undone) command->undoWithoutHistory();
        command.reset();
        EXPECT_EQ(watched->getRefCount(), 1 + c.referencesLeft);
        EXPECT_EQ(listed(watched.get()), c.stillListed);
        if (c.stillListed) {
            ASSERT_TRUE(root->removeVirtualGroup(watched.get()));
            watched->releaseCount();  // the list's reference, handed back
        }
    }
}

TEST_F(VGroupCommandTest, CloneOfAnUndoneCommandHoldsAReferenceOfItsOwn) {
    CmRef<MVGroupCreateCommand> command = created();
    command->undoWithoutHistory();
    CmRef<CmObject> copy(command->clone());
    ASSERT_TRUE(copy);
    CmRef<MVirtualGroupEvent> watched = CmRef<MVirtualGroupEvent>::share(command->getGroup());
    EXPECT_EQ(watched->getRefCount(), 3);
    command.reset();
    copy.reset();
    EXPECT_EQ(watched->getRefCount(), 1);
}

TEST_F(VGroupCommandTest, AffectedEventsAreTheMembersThenTheGroup) {
    CmRef<MVGroupCreateCommand> command = created();
    CmArray nodes;
    CmArray events;
    command->collectAffected(&nodes, &events);
    EXPECT_EQ(nodes.getCount(), 0);
    ASSERT_EQ(events.getCount(), 4);
    for (std::int32_t i = 0; i < 3; ++i) EXPECT_EQ(events.at(i), notes[static_cast<std::size_t>(i)]);
    EXPECT_EQ(events.at(3), command->getGroup());

    MVGroupRemoveCommand dissolve(root.get(), notes[1]);
    CmArray removed;
    dissolve.collectAffected(nullptr, &removed);
    EXPECT_EQ(removed.getCount(), 4);
    MVGroupRemoveCommand nothing(root.get(), nullptr);
    nothing.collectAffected(nullptr, &removed);
    EXPECT_EQ(removed.getCount(), 4);
}

// --- dissolution ---

TEST_F(VGroupCommandTest, DissolvingForAnEventOutsideEveryGroupRecordsNothing) {
    CmRef<MVGroupCreateCommand> grouping(new MVGroupCreateCommand(root.get()));
    grouping->addMember(notes[0]);
    grouping->executeWithoutUndo();
    ASSERT_NE(grouping->getGroup(), nullptr);

    MVGroupRemoveCommand dissolve(root.get(), notes[2]);
    EXPECT_EQ(dissolve.getGroup(), nullptr);
    dissolve.executeWithoutUndo();
    EXPECT_FALSE(dissolve.isUndoable());
    EXPECT_TRUE(listed(grouping->getGroup()));
    EXPECT_TRUE(vgcMarked(notes[0]));
}

TEST_F(VGroupCommandTest, DissolveAndUndoTakeTheGroupOutAndPutItBack) {
    CmRef<MVGroupCreateCommand> grouping = created();
    MVirtualGroupEvent* group = grouping->getGroup();
    CmRef<MVGroupRemoveCommand> dissolve(new MVGroupRemoveCommand(root.get(), notes[1]));
    ASSERT_EQ(dissolve->getGroup(), group);

    forgetRanges();
    dissolve->executeWithoutUndo();
    EXPECT_TRUE(dissolve->isUndoable());
    EXPECT_FALSE(listed(group));
    for (VgcNote* note : notes) EXPECT_FALSE(vgcMarked(note));
    EXPECT_TRUE(first->getNode()->hasExtent()) << "members touched";

    dissolve->undoWithoutHistory();
    EXPECT_TRUE(listed(group));
    for (VgcNote* note : notes) EXPECT_TRUE(vgcMarked(note));

    // Dissolved again and dropped: the command's reference goes with it.
    CmRef<MVirtualGroupEvent> watched = CmRef<MVirtualGroupEvent>::share(group);
    dissolve->redo();
    EXPECT_TRUE(dissolve->holdsGroup());
    dissolve.reset();
    grouping.reset();
    EXPECT_EQ(watched->getRefCount(), 1);
}

TEST_F(VGroupCommandTest, DissolvingAGroupThatLeftTheListSomeOtherWayRecordsNothing) {
    CmRef<MVGroupCreateCommand> grouping = created();
    CmRef<MVGroupRemoveCommand> dissolve(new MVGroupRemoveCommand(root.get(), notes[0]));
    MVirtualGroupEvent* group = grouping->getGroup();
    ASSERT_TRUE(root->removeVirtualGroup(group));
    CmRef<MVirtualGroupEvent> outside(group);  // the list's reference, handed back

    dissolve->executeWithoutUndo();
    EXPECT_FALSE(dissolve->isUndoable());
    EXPECT_FALSE(dissolve->holdsGroup());
    dissolve.reset();
    EXPECT_EQ(outside->getRefCount(), 1);
}

}  // namespace
