#include "vizo/source/project/mcommandpreparer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "frame/source/base/cmarray.h"
#include "frame/source/gui/gaction.h"
#include "frame/source/gui/gactionprocessor.h"
#include "tests/vizo/source/project/commandprobes.h"
#include "tests/vizo/source/project/ctxfixtures.h"
#include "tests/vizo/source/project/prioritytestevent.h"
#include "tests/vizo/source/project/processorfixture.h"
#include "tests/vizo/source/project/testtracks.h"
#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/marraynode.h"
#include "vizo/source/project/mattributecommands.h"
#include "vizo/source/project/mcontext.h"
#include "vizo/source/project/meditmethods.h"
#include "vizo/source/project/minsertcommand.h"
#include "vizo/source/project/mmovecommands.h"
#include "vizo/source/project/mreplacecommand.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/project/msplitcommand.h"
#include "vizo/source/project/mtrackcommands.h"
#include "vizo/source/project/mtracklist.h"
#include "vizo/source/project/mvirtualgroup.h"
#include "vizo/source/project/mvirtualgroupcommands.h"

namespace {

// A leaf event with a start, a length, a tag and a priority the preparer may set; it
// counts the live ones so that a test sees leaks and early releases.
class PrepNote : public PriorityTestEvent<PrepNote> {
    CM_DECLARE_CLASS(PrepNote, MEvent)
public:
    PrepNote() = default;
    PrepNote(double startTime, double lengthTime, std::int32_t noteTag)
        : PriorityTestEvent(startTime, lengthTime, noteTag) {}
    PrepNote(const PrepNote& other) : PriorityTestEvent(other) {}
    using MEvent::setPriority;
    void setPriority(Krelthorn::int32 value) override { priority = value; }
    void excludeFromShuffling() { setFlagBits(kNoShuffle, true); }
};

// A track kind that answers the automation query.
class PrepAutomationTrack : public MTrackEvent {
    MTRACK_DECLARE_CLASS(PrepAutomationTrack, MTrackEvent)
public:
    PrepAutomationTrack() = default;
    explicit PrepAutomationTrack(const char* name)
        : MTrackEvent(CmRef<MDataNode>(new MListNode(name)).get(), CmRef<MTrack>(new MTrack).get()) {}
    bool isAutomationTrack() const override { return true; }
};

}  // namespace

CM_DEFINE_CLASS(PrepNote, MEvent);
CmClassRecord PrepAutomationTrack::classRecord(
    "PrepAutomationTrack", &MTrackEvent::classRecord,
    []() -> CmObject* { return new PrepAutomationTrack; },
    static_cast<std::uint16_t>(sizeof(PrepAutomationTrack)), MTrackEvent::kClassVersion);

namespace {

std::int32_t prepRefCount(CmObject* object) {
    object->addRefCount();
    return static_cast<std::int32_t>(object->releaseCount());
}

// Takes the event out of the node and releases the reference the node hands back.
void prepTakeOut(MDataNode* node, MEvent* event) {
    ASSERT_TRUE(node->removeEvent(event));
    event->releaseCount();
}

bool prepHolds(MDataNode* node, const MEvent* event) {
    for (std::int32_t i = 0; i < node->getEventCount(); ++i)
        if (node->getEvent(i) == event) return true;
    return false;
}

// Binds the "Part Name to Track" switch for the life of the scope.
class PrepPartNameSwitch {
public:
    explicit PrepPartNameSwitch(bool on) : flag(on) { MEditMethods::bindPartNameToTrack(&flag); }
    ~PrepPartNameSwitch() { MEditMethods::bindPartNameToTrack(nullptr); }
    PrepPartNameSwitch(const PrepPartNameSwitch&) = delete;
    PrepPartNameSwitch& operator=(const PrepPartNameSwitch&) = delete;

private:
    bool flag;
};

// An active project with the tracks "Bass" and "Keys" and a context for each.
class PreparerTest : public ::testing::Test {
protected:
    void SetUp() override {
        liveBefore = PrepNote::live();
        ASSERT_TRUE(root->activate());
        bass = new MTestTrackEvent("Bass");
        keys = new MTestTrackEvent("Keys");
        ASSERT_TRUE(root->getNode()->addEvent(bass));
        ASSERT_TRUE(root->getNode()->addEvent(keys));
        rootContext = CmRef<MContext>(new MContext(root.get()));
        bassContext = CmRef<MContext>(new MContext(*rootContext, bass));
        keysContext = CmRef<MContext>(new MContext(*rootContext, keys));
        // A submission finds the root's history whichever processor it picks.
        previousGlobal = GActionProcessorBase::getGlobalProcessor();
        GActionProcessorBase::setGlobalProcessor(root->getActionProcessor());
    }
    void TearDown() override {
        GActionProcessorBase::setGlobalProcessor(previousGlobal);
        bassContext = CmRef<MContext>();
        keysContext = CmRef<MContext>();
        rootContext = CmRef<MContext>();
        root = CmRef<MRoot>();
        EXPECT_EQ(PrepNote::live(), liveBefore) << "notes leaked or released too often";
    }

    // A note in the track (the track's node takes the reference).
    PrepNote* place(MTrackEvent* track, std::int32_t tag, double start, double length,
                    std::int32_t priority = 0) {
        auto* note = new PrepNote(start, length, tag);
        note->priority = priority;
        EXPECT_TRUE(track->getNode()->addEvent(note));
        return note;
    }

    // The track's notes in node order as "tag@start+length".
    static std::string layout(MTrackEvent* track) {
        std::string text;
        MDataNode* node = track->getNode();
        for (std::int32_t i = 0; i < node->getEventCount(); ++i) {
            auto* note = static_cast<PrepNote*>(node->getEvent(i));
            char item[64];
            std::snprintf(item, sizeof item, "%s%d@%g+%g", text.empty() ? "" : " ", note->getTag(),
                          note->getStart(), note->getLength());
            text += item;
        }
        return text;
    }

    GActionProcessor* history() const { return root->getActionProcessor(); }

    // Groups the notes through the project's own command.
    void group(std::initializer_list<MEvent*> members) {
        CmRef<MVGroupCreateCommand> command(new MVGroupCreateCommand(root.get()));
        for (MEvent* member : members) command->addMember(member);
        command->executeWithoutUndo();
        ASSERT_NE(command->getGroup(), nullptr);
    }

    int liveBefore = 0;
    CmRef<MRoot> root{new MRoot(nullptr)};
    MTestTrackEvent* bass = nullptr;  // the track list holds them
    MTestTrackEvent* keys = nullptr;
    CmRef<MContext> rootContext;
    CmRef<MContext> bassContext;
    CmRef<MContext> keysContext;
    GActionProcessor* previousGlobal = nullptr;
};

// --- collecting and submitting ---

TEST_F(PreparerTest, NothingCollectedIsHandedOnNowhere) {
    struct Case {
        const char* label;
        std::function<bool(MCommandPreparer&, GAction*)> hand;
    };
    const Case cases[] = {
        {"submit", [](MCommandPreparer& p, GAction*) { return p.submit("Edit"); }},
        {"submitAction", [](MCommandPreparer& p, GAction* a) { return p.submitAction(a, "Edit"); }},
        {"fillAction", [](MCommandPreparer& p, GAction* a) { return p.fillAction(a, "Edit"); }},
        {"submitInto", [](MCommandPreparer& p, GAction* a) { return p.submitInto(a, "Edit"); }},
    };
    for (const Case& c : cases) {
        for (bool madeEmptyMacros : {false, true}) {
            SCOPED_TRACE(std::string(c.label) + (madeEmptyMacros ? ", empty macros made" : ""));
            MCommandPreparer preparer(root.get(), nullptr, false);
            if (madeEmptyMacros) {
                preparer.getMacro();
                preparer.getPostMacro(true);
            }
            EXPECT_TRUE(preparer.isEmpty());
            CmRef<GAction> action(new GAction(MCommand::kActionCategory, "Macro"));
            EXPECT_FALSE(c.hand(preparer, action.get()));
            EXPECT_EQ(history()->getLastUndoable(), nullptr);
            EXPECT_EQ(action->getObject(MCommand::kActionCommand), nullptr);
            EXPECT_TRUE(action->getSubActions().isEmpty());
            EXPECT_EQ(action->getTitle().length(), 0);
            EXPECT_FALSE(preparer.submit("Again"));
        }
    }
}

TEST_F(PreparerTest, PostCommandsAloneBecomeTheSubmittedMacro) {
    PrepNote* note = place(bass, 1, 2.0, 1.0);
    MCommandPreparer preparer(root.get(), nullptr, false);
    preparer.addPostCommand(new MMoveInsideCommand(note, bass->getNode(), 5.0, 0, -1));
    EXPECT_TRUE(preparer.isEmpty()) << "the post macro is no main command yet";

    EXPECT_TRUE(preparer.submit("Move"));
    EXPECT_TRUE(preparer.isEmpty());
    EXPECT_EQ(layout(bass), "1@5+1");
    GAction* recorded = history()->getLastUndoable();
    ASSERT_NE(recorded, nullptr);
    MCommand* command = MCommand::commandOf(recorded);
    ASSERT_NE(command, nullptr);
    ASSERT_TRUE(command->isA("MMacroCommand"));
    auto* main = static_cast<MMacroCommand*>(command);
    ASSERT_EQ(main->getCount(), 1);
    EXPECT_TRUE(main->containsClass("MMoveInsideCommand"));

    history()->undo();
    EXPECT_EQ(layout(bass), "1@2+1");
}

TEST_F(PreparerTest, PostMacroRunsAfterTheMainCommandsAndIsUndoneFirst) {
    PrepNote* note = place(bass, 1, 0.0, 1.0);
    MCommandPreparer preparer(root.get(), nullptr, false);
    // The post command, though collected first, moves the note last; undone in the
    // wrong order the note would end at 4 instead of 0.
    preparer.addPostCommand(new MMoveInsideCommand(note, bass->getNode(), 6.0, 0, -1));
    preparer.addCommand(new MMoveInsideCommand(note, bass->getNode(), 4.0, 0, -1));
    ASSERT_TRUE(preparer.submit("Move twice"));
    EXPECT_EQ(layout(bass), "1@6+1");
    history()->undo();
    EXPECT_EQ(layout(bass), "1@0+1");
}

TEST_F(PreparerTest, DestroyedPreparerDropsWhatItCollected) {
    const int before = PrepNote::live();
    {
        MCommandPreparer preparer(root.get(), nullptr, true);
        preparer.insertEvent(new PrepNote(1.0, 1.0, 7), bassContext.get(), false);
        preparer.addPostCommand(new MMoveInsideCommand(nullptr, nullptr, 0.0, 0, -1));
        EXPECT_EQ(PrepNote::live(), before + 1);
    }
    EXPECT_EQ(PrepNote::live(), before) << "the unsubmitted insertion released its note";
    EXPECT_EQ(history()->getLastUndoable(), nullptr);
    EXPECT_EQ(layout(bass), "");
}

TEST_F(PreparerTest, GivenMacroCollectsTheEditAndTakesThePostMacroAtTheEnd) {
    PrepNote* note = place(bass, 1, 0.0, 1.0);
    CmRef<MMacroCommand> own(new MMacroCommand);
    {
        MCommandPreparer preparer(root.get(), own.get(), false);
        EXPECT_EQ(preparer.getMacro(), own.get());
        preparer.addCommand(new MMoveInsideCommand(note, bass->getNode(), 3.0, 0, -1));
        preparer.addPostCommand(new MMoveInsideCommand(note, bass->getNode(), 8.0, 0, -1));
        EXPECT_EQ(own->getCount(), 1);
    }
    ASSERT_EQ(own->getCount(), 2) << "the post macro became the last entry";
    own->executeWithoutUndo();
    EXPECT_EQ(layout(bass), "1@8+1");
}

TEST_F(PreparerTest, SubmitIntoBuildsAnEditSubActionWithoutRunningIt) {
    PrepNote* note = place(bass, 1, 0.0, 1.0);
    MCommandPreparer preparer(root.get(), nullptr, false);
    preparer.addCommand(new MMoveInsideCommand(note, bass->getNode(), 3.0, 0, -1));
    CmRef<GAction> parent(new GAction("Project", "Edit"));
    ASSERT_TRUE(preparer.submitInto(parent.get(), "Move Note"));
    EXPECT_TRUE(preparer.isEmpty());

    EXPECT_STREQ(parent->getTitle().getText(), "Move Note");
    ASSERT_EQ(parent->getSubActions().getCount(), 1);
    auto* sub = static_cast<GAction*>(parent->getSubActions().at(0));
    EXPECT_STREQ(sub->getCategory().getText(), "Edit");
    EXPECT_STREQ(sub->getName().getText(), "Command");
    MCommand* command = MCommand::commandOf(sub);
    ASSERT_NE(command, nullptr);
    EXPECT_TRUE(command->containsClass("MMoveInsideCommand"));
    EXPECT_EQ(layout(bass), "1@0+1") << "only filled, not run";
    EXPECT_EQ(history()->getLastUndoable(), nullptr);

    // The caller dispatches the parent: the sub-action runs the macro.
    root->getActionProcessor()->perform(parent.get());
    EXPECT_EQ(layout(bass), "1@3+1");
}

TEST_F(PreparerTest, SubmitIntoAParentThatCannotKeepTheActionIsRefused) {
    PrepNote* note = place(bass, 1, 0.0, 1.0);
    MCommandPreparer preparer(root.get(), nullptr, false);
    preparer.addCommand(new MMoveInsideCommand(note, bass->getNode(), 3.0, 0, -1));
    CmRef<GAction> borrowing(new GAction);  // its sub-action list holds references only
    EXPECT_FALSE(preparer.submitInto(borrowing.get(), "Move"));
    EXPECT_TRUE(borrowing->getSubActions().isEmpty());
    EXPECT_FALSE(preparer.isEmpty()) << "the edit is still there for another way";
    EXPECT_TRUE(preparer.submit("Move"));
    EXPECT_EQ(layout(bass), "1@3+1");
}

TEST_F(PreparerTest, ContextListIsBorrowedAndAnswersNoneOutsideIt) {
    MCommandPreparer preparer(root.get(), nullptr, false);
    EXPECT_EQ(preparer.countContexts(), 0);
    EXPECT_EQ(preparer.getContext(0), nullptr);
    const std::int32_t before = prepRefCount(bassContext.get());
    preparer.addContext(bassContext.get());
    preparer.addContext(keysContext.get());
    EXPECT_EQ(preparer.countContexts(), 2);
    EXPECT_EQ(preparer.getContext(1), keysContext.get());
    EXPECT_EQ(preparer.getContext(2), nullptr);
    EXPECT_EQ(preparer.getContext(-1), nullptr);
    EXPECT_EQ(prepRefCount(bassContext.get()), before);
}

TEST_F(PreparerTest, AffectedNodesAreThoseOfTheMainCommands) {
    PrepNote* note = place(bass, 1, 0.0, 1.0);
    MCommandPreparer preparer(root.get(), nullptr, false);
    EXPECT_FALSE(preparer.isAffected(bass->getNode()));
    preparer.addPostCommand(new MMoveInsideCommand(note, keys->getNode(), 1.0, 0, -1));
    preparer.addCommand(new MMoveInsideCommand(note, bass->getNode(), 1.0, 0, -1));
    EXPECT_TRUE(preparer.isAffected(bass->getNode()));
    EXPECT_FALSE(preparer.isAffected(keys->getNode())) << "post commands do not count";
    EXPECT_FALSE(preparer.isAffected(note)) << "events are not nodes";
}

// --- removing events ---

TEST_F(PreparerTest, RemovalHonoursLocksAndTheDeletabilityTest) {
    struct Case {
        const char* label;
        bool locked;
        bool deleteInhibited;
        bool force;
        bool forced;
        bool removed;
    };
    const Case cases[] = {
        {"plain", false, false, false, false, true},
        {"locked, force", true, false, true, false, false},
        {"locked, forced by the caller", true, false, true, true, true},
        {"locked, no force", true, false, false, false, true},
        {"delete inhibited, no force", false, true, false, false, false},
        {"delete inhibited, force", false, true, true, false, true},
        {"delete inhibited, forced", false, true, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PrepNote* note = place(bass, 1, 0.0, 1.0);
        if (c.locked) note->setLockFlags(MEvent::kPositionLocked);
        if (c.deleteInhibited) note->setDeleteAllowed(false);
        MCommandPreparer preparer(root.get(), nullptr, false);
        EXPECT_EQ(preparer.removeEvent(note, bassContext.get(), c.force, c.forced), c.removed);
        EXPECT_EQ(preparer.isEmpty(), !c.removed);
        EXPECT_EQ(preparer.submit("Delete"), c.removed);
        EXPECT_EQ(prepHolds(bass->getNode(), note), !c.removed);
        history()->clear();
        if (!c.removed) prepTakeOut(bass->getNode(), note);
    }
}

TEST_F(PreparerTest, RemovingOneOfTwoGroupMembersDissolvesTheGroup) {
    struct Case {
        const char* label;
        bool force;
        bool forced;
        bool otherRemoved;
    };
    const Case cases[] = {
        {"force: the member goes alone", true, false, false},
        {"forced: the member goes alone", false, true, false},
        {"without force the whole group goes", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PrepNote* member = place(bass, 1, 0.0, 1.0);
        PrepNote* other = place(keys, 2, 0.0, 1.0);
        group({member, other});
        MCommandPreparer preparer(root.get(), nullptr, false);
        EXPECT_TRUE(preparer.removeEvent(member, bassContext.get(), c.force, c.forced));
        ASSERT_TRUE(preparer.submit("Delete"));

        EXPECT_FALSE(prepHolds(bass->getNode(), member));
        EXPECT_EQ(prepHolds(keys->getNode(), other), !c.otherRemoved);
        EXPECT_TRUE(listedVirtualGroups(*root).empty()) << "the group is dissolved";
        EXPECT_EQ(other->getFlags() & MEvent::kGroupMember, 0u);

        history()->undo();
        EXPECT_TRUE(prepHolds(bass->getNode(), member));
        EXPECT_TRUE(prepHolds(keys->getNode(), other));
        const auto groups = listedVirtualGroups(*root);
        ASSERT_EQ(groups.size(), 1u);
        EXPECT_EQ(std::set<MEvent*>(groups[0].begin(), groups[0].end()),
                  (std::set<MEvent*>{member, other}));

        history()->redo();
        EXPECT_FALSE(prepHolds(bass->getNode(), member));
        EXPECT_TRUE(listedVirtualGroups(*root).empty());
        history()->clear();
        // Leave the tracks empty for the next case.
        if (!c.otherRemoved) prepTakeOut(keys->getNode(), other);
    }
}

TEST_F(PreparerTest, ThreeMemberGroupLosingOneMemberByForceStays) {
    PrepNote* first = place(bass, 1, 0.0, 1.0);
    PrepNote* second = place(bass, 2, 2.0, 1.0);
    PrepNote* third = place(keys, 3, 0.0, 1.0);
    group({first, second, third});
    MCommandPreparer preparer(root.get(), nullptr, false);
    ASSERT_TRUE(preparer.removeEvent(first, bassContext.get(), true, false));
    ASSERT_TRUE(preparer.submit("Delete"));
    const auto groups = listedVirtualGroups(*root);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(std::set<MEvent*>(groups[0].begin(), groups[0].end()),
              (std::set<MEvent*>{second, third}));
    EXPECT_EQ(layout(bass), "2@2+1");
}

// A live event taken out and put back in one edit stays the project's: the pair shares
// its reference through execution, undo, redo and the end of the history.
TEST_F(PreparerTest, RemoveThenInsertOfALiveEventKeepsItsReference) {
    struct Case {
        const char* label;
        bool undoneWhenCleared;
        bool intoOtherTrack;
    };
    const Case cases[] = {
        {"same track, history cleared while performed", false, false},
        {"same track, history cleared while undone", true, false},
        {"other track, history cleared while performed", false, true},
        {"other track, history cleared while undone", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PrepNote* note = place(bass, 1, 0.0, 1.0);
        const int live = PrepNote::live();
        ASSERT_EQ(prepRefCount(note), 1);
        MContext* target = c.intoOtherTrack ? keysContext.get() : bassContext.get();
        MTrackEvent* ending = c.intoOtherTrack ? keys : bass;
        {
            MCommandPreparer preparer(root.get(), nullptr, false);
            ASSERT_TRUE(preparer.removeEvent(note, bassContext.get(), false, false));
            preparer.insertEvent(note, target, false);
            ASSERT_TRUE(preparer.submit("Replace"));
        }
        EXPECT_TRUE(prepHolds(ending->getNode(), note));
        EXPECT_EQ(prepRefCount(note), 1);
        history()->undo();
        EXPECT_TRUE(prepHolds(bass->getNode(), note));
        EXPECT_EQ(prepRefCount(note), 1);
        history()->redo();
        EXPECT_TRUE(prepHolds(ending->getNode(), note));
        EXPECT_EQ(prepRefCount(note), 1);
        if (c.undoneWhenCleared) history()->undo();
        history()->clear();
        ASSERT_EQ(PrepNote::live(), live) << "the project's event was released";
        EXPECT_EQ(prepRefCount(note), 1);
        MTrackEvent* holder = c.undoneWhenCleared ? bass : ending;
        prepTakeOut(holder->getNode(), note);
    }
}

// An editing strategy may add its own removal and put the event back through the
// preparer: the pair is the same as one the preparer made itself.
TEST_F(PreparerTest, EventTakenOutByTheCallersRemovalAndPutBackKeepsItsReference) {
    for (const bool undoneWhenCleared : {false, true}) {
        SCOPED_TRACE(undoneWhenCleared ? "history cleared while undone" : "history cleared while performed");
        PrepNote* note = place(bass, 1, 0.0, 1.0);
        const int live = PrepNote::live();
        {
            MCommandPreparer preparer(root.get(), nullptr, false);
            preparer.addCommand(new MRemoveCommand(note, bass->getNode()));
            preparer.insertEvent(note, keysContext.get(), false);
            ASSERT_TRUE(preparer.submit("Move"));
        }
        EXPECT_TRUE(prepHolds(keys->getNode(), note));
        EXPECT_EQ(prepRefCount(note), 1);
        if (undoneWhenCleared) history()->undo();
        history()->clear();
        ASSERT_EQ(PrepNote::live(), live) << "the project's event was released";
        EXPECT_EQ(prepRefCount(note), 1);
        prepTakeOut((undoneWhenCleared ? bass : keys)->getNode(), note);
    }
}

// Many removals and re-insertions in one edit pair up one to one, each event with its
// own removal, whatever order the insertions come in.
TEST_F(PreparerTest, ManyEventsTakenOutAndPutBackEachPairWithTheirOwnRemoval) {
    constexpr int kCount = 300;
    std::vector<PrepNote*> notes;
    for (int i = 0; i < kCount; ++i) notes.push_back(place(bass, i, 2.0 * i, 1.0));
    const int live = PrepNote::live();
    {
        MCommandPreparer preparer(root.get(), nullptr, false);
        for (PrepNote* note : notes) ASSERT_TRUE(preparer.removeEvent(note, bassContext.get(), false, false));
        for (auto it = notes.rbegin(); it != notes.rend(); ++it) preparer.insertEvent(*it, keysContext.get(), false);
        ASSERT_TRUE(preparer.submit("Move All"));
    }
    EXPECT_EQ(keys->getNode()->getEventCount(), kCount);
    history()->undo();
    EXPECT_EQ(bass->getNode()->getEventCount(), kCount);
    history()->clear();
    ASSERT_EQ(PrepNote::live(), live);
    for (PrepNote* note : notes) {
        EXPECT_EQ(prepRefCount(note), 1);
        prepTakeOut(bass->getNode(), note);
    }
}

TEST_F(PreparerTest, InsertThenRemoveOfANewEventReleasesItOnce) {
    const int live = PrepNote::live();
    auto* note = new PrepNote(1.0, 1.0, 9);
    {
        MCommandPreparer preparer(root.get(), nullptr, false);
        preparer.insertEvent(note, bassContext.get(), false);
        ASSERT_TRUE(preparer.removeEvent(note, bassContext.get(), false, true));
        ASSERT_TRUE(preparer.submit("Nothing"));
    }
    EXPECT_EQ(layout(bass), "");
    EXPECT_EQ(PrepNote::live(), live + 1) << "the history keeps the removed note";
    history()->clear();
    EXPECT_EQ(PrepNote::live(), live);
}

// --- inserting ---

TEST_F(PreparerTest, NumberedInsertTakesTheNodesNextPriority) {
    place(bass, 1, 0.0, 1.0, 40);
    auto* numbered = new PrepNote(2.0, 1.0, 2);
    auto* plain = new PrepNote(3.0, 1.0, 3);
    plain->priority = 7;
    MCommandPreparer preparer(root.get(), nullptr, false);
    preparer.insertEvent(numbered, bassContext.get(), true);
    preparer.insertEvent(plain, bassContext.get(), false);
    EXPECT_EQ(numbered->priority, 41) << "set at once, before the edit runs";
    EXPECT_EQ(plain->priority, 7);
    ASSERT_TRUE(preparer.submit("Insert"));
    EXPECT_EQ(layout(bass), "1@0+1 2@2+1 3@3+1");
}

TEST_F(PreparerTest, PartNameToTrackRenamesAnInsertedOrMovedPart) {
    struct Case {
        const char* label;
        bool on;
        bool moved;
        const char* name;
    };
    const Case cases[] = {
        {"insert, switch on", true, false, "Bass"},
        {"insert, switch off", false, false, "Intro"},
        {"move, switch on", true, true, "Keys"},
        {"move, switch off", false, true, "Intro"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PrepPartNameSwitch partName(c.on);
        CmRef<CtxEvent> part(new CtxEvent(1.0, 2.0, 0.0, CtxEvent::kPart));
        part->giveNode(TTimeDomain())->setName("Intro");
        MCommandPreparer preparer(root.get(), nullptr, false);
        if (c.moved) {
            ASSERT_TRUE(bass->getNode()->addEvent(CmRef<CtxEvent>::share(part.get()).detach()));
            preparer.moveEvent(part.get(), bassContext.get(), keysContext.get(), 4.0, 0);
        } else {
            preparer.insertEvent(CmRef<CtxEvent>::share(part.get()).detach(), bassContext.get(), false);
        }
        EXPECT_EQ(preparer.getMacro()->containsClass("MRenameCommand"), c.on);
        ASSERT_TRUE(preparer.submit("Edit"));
        EXPECT_STREQ(part->getName(), c.name);
        history()->undo();
        EXPECT_STREQ(part->getName(), "Intro");
        history()->clear();
        if (c.moved) prepTakeOut(bass->getNode(), part.get());
    }
}

// --- moving ---

TEST_F(PreparerTest, PartMovedBetweenDomainsIsLeftAloneWhileSharedElsewhere) {
    keys->getNode()->setDomain(TTimeDomain(TTimeDomain::kSamples, 48000.0));
    CmRef<MContext> samplesContext(new MContext(*rootContext, keys));
    ASSERT_FALSE(samplesContext->getDomain().isSameAs(bassContext->getDomain()));
    struct Case {
        const char* label;
        MContext* to;
        bool shared;
        bool moved;
    };
    const Case cases[] = {
        {"other domain, node used twice", samplesContext.get(), true, false},
        {"other domain, node used once", samplesContext.get(), false, true},
        {"same domain, node used twice", bassContext.get(), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<CtxEvent> part(new CtxEvent(1.0, 2.0, 0.0, CtxEvent::kPart));
        MDataNode* content = part->giveNode(TTimeDomain());
        ASSERT_TRUE(bass->getNode()->addEvent(CmRef<CtxEvent>::share(part.get()).detach()));
        const std::int32_t wanted = c.shared ? 2 : 1;
        while (content->getUseCount() < wanted) ASSERT_TRUE(content->addUse(nullptr));
        while (content->getUseCount() > wanted) ASSERT_TRUE(content->removeUse(nullptr));

        MCommandPreparer preparer(root.get(), nullptr, false);
        preparer.moveEvent(part.get(), bassContext.get(), c.to, 3.0, 0);
        EXPECT_EQ(preparer.getMacro()->containsClass("MMoveCommand"), c.moved);
        EXPECT_EQ(preparer.getMacro()->isEmpty(), !c.moved);
        prepTakeOut(bass->getNode(), part.get());
    }
}

TEST_F(PreparerTest, PositionLockedEventIsNeitherMovedNorMovedInside) {
    PrepNote* note = place(bass, 1, 0.0, 1.0);
    note->setLockFlags(MEvent::kPositionLocked);
    for (bool shuffle : {false, true}) {
        MCommandPreparer preparer(root.get(), nullptr, shuffle);
        preparer.moveEvent(note, bassContext.get(), keysContext.get(), 2.0, 0);
        preparer.moveEventInside(note, bassContext.get(), 2.0, false, -1);
        EXPECT_TRUE(preparer.isEmpty());
    }
}

TEST_F(PreparerTest, MoveToAnotherTrackCarriesThePriorityDelta) {
    PrepNote* note = place(bass, 1, 0.0, 1.0);
    note->priority = 5;
    MCommandPreparer preparer(root.get(), nullptr, false);
    preparer.moveEvent(note, bassContext.get(), keysContext.get(), 2.5, 3);
    ASSERT_TRUE(preparer.submit("Move"));
    EXPECT_EQ(layout(bass), "");
    EXPECT_EQ(layout(keys), "1@2.5+1");
    EXPECT_EQ(note->priority, 8);
    history()->undo();
    EXPECT_EQ(layout(bass), "1@0+1");
    EXPECT_EQ(note->priority, 5);
}

TEST_F(PreparerTest, MoveInsideTakesTheNodesPriorityWhenAsked) {
    PrepNote* note = place(bass, 1, 0.0, 1.0, 4);
    place(bass, 2, 5.0, 1.0, 30);
    for (bool askNode : {false, true}) {
        SCOPED_TRACE(askNode ? "ask node" : "keep");
        MCommandPreparer preparer(root.get(), nullptr, false);
        preparer.moveEventInside(note, bassContext.get(), 2.0, askNode, -1);
        auto* macro = preparer.getMacro();
        ASSERT_EQ(macro->getCount(), 1);
        auto* move = static_cast<MMoveInsideCommand*>(macro->getCommands().at(0));
        EXPECT_EQ(move->getPriority(), askNode ? 31 : 4);
        EXPECT_DOUBLE_EQ(move->getStart(), 2.0);
    }
}

// --- shuffle mode ---

// Bass holds 1 [0, 2], 2 [2, 3] and 3 [3, 5]; each edit runs, is undone and redone.
TEST_F(PreparerTest, ShuffleEditsCloseAndOpenGaps) {
    struct Case {
        const char* label;
        std::function<void(MCommandPreparer&, MContext* inBass, MContext* inKeys, std::vector<PrepNote*>&)> edit;
        const char* after;
        const char* keysAfter;
    };
    const Case cases[] = {
        {"remove closes the gap",
         [](MCommandPreparer& p, MContext* inBass, MContext* /*inKeys*/, std::vector<PrepNote*>& n) {
             EXPECT_TRUE(p.removeEvent(n[1], inBass, false, false));
         },
         "1@0+2 3@2+2", ""},
        {"insert in the first half of an event lands on its start and opens a gap",
         [](MCommandPreparer& p, MContext* inBass, MContext*, std::vector<PrepNote*>&) {
             p.insertEvent(new PrepNote(2.4, 1.5, 4), inBass, false);
         },
         "1@0+2 4@2+1.5 2@3.5+1 3@4.5+2", ""},
        {"move inside to a later place lands before the found event",
         [](MCommandPreparer& p, MContext* inBass, MContext* /*inKeys*/, std::vector<PrepNote*>& n) {
             p.moveEventInside(n[0], inBass, 4.0, false, -1);
         },
         "2@0+1 1@1+2 3@3+2", ""},
        {"move to another track closes here and opens there",
         [](MCommandPreparer& p, MContext* inBass, MContext* inKeys, std::vector<PrepNote*>& n) {
             p.moveEvent(n[0], inBass, inKeys, 0.2, 0);
         },
         "2@0+1 3@1+2", "1@0+2 8@2+1 9@3+1"},
        {"size end pushes the events behind",
         [](MCommandPreparer& p, MContext* inBass, MContext* /*inKeys*/, std::vector<PrepNote*>& n) {
             p.sizeEnd(n[0], inBass, 3.0);
         },
         "1@0+3 2@3+1 3@4+2", ""},
        {"move end pushes the events behind",
         [](MCommandPreparer& p, MContext* inBass, MContext* /*inKeys*/, std::vector<PrepNote*>& n) {
             p.moveEnd(n[0], inBass, 1.5);
         },
         "1@0+1.5 2@1.5+1 3@2.5+2", ""},
        {"size start keeps the start and pulls the rest in",
         [](MCommandPreparer& p, MContext* inBass, MContext* /*inKeys*/, std::vector<PrepNote*>& n) {
             p.sizeStart(n[0], inBass, 1.0);
         },
         "1@0+1 2@1+1 3@2+2", ""},
        {"move start keeps the start and pulls the rest in",
         [](MCommandPreparer& p, MContext* inBass, MContext* /*inKeys*/, std::vector<PrepNote*>& n) {
             p.moveStart(n[1], inBass, 2.5);
         },
         "1@0+2 2@2+0.5 3@2.5+2", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<PrepNote*> notes{place(bass, 1, 0.0, 2.0), place(bass, 2, 2.0, 1.0),
                                     place(bass, 3, 3.0, 2.0)};
        place(keys, 8, 0.0, 1.0);
        place(keys, 9, 1.0, 1.0);
        const std::string before = layout(bass);
        const std::string keysBefore = layout(keys);
        {
            MCommandPreparer preparer(root.get(), nullptr, true);
            c.edit(preparer, bassContext.get(), keysContext.get(), notes);
            ASSERT_TRUE(preparer.submit("Shuffle"));
        }
        EXPECT_EQ(layout(bass), c.after);
        if (*c.keysAfter) {
            EXPECT_EQ(layout(keys), c.keysAfter);
        }
        history()->undo();
        EXPECT_EQ(layout(bass), before);
        EXPECT_EQ(layout(keys), keysBefore);
        history()->redo();
        EXPECT_EQ(layout(bass), c.after);
        if (*c.keysAfter) {
            EXPECT_EQ(layout(keys), c.keysAfter);
        }
        history()->clear();
        for (MTrackEvent* track : {static_cast<MTrackEvent*>(bass), static_cast<MTrackEvent*>(keys)}) {
            MDataNode* node = track->getNode();
            while (node->getEventCount() > 0) prepTakeOut(node, node->getEvent(0));
        }
    }
}

TEST_F(PreparerTest, EventExcludedFromShufflingGetsNoShuffleMove) {
    struct Case {
        const char* label;
        std::function<void(MCommandPreparer&, MContext* inBass, MContext* inKeys, PrepNote*)> edit;
    };
    const Case cases[] = {
        {"remove", [](MCommandPreparer& p, MContext* inBass, MContext* /*inKeys*/, PrepNote* n) {
             p.removeEvent(n, inBass, false, false);
         }},
        {"move inside", [](MCommandPreparer& p, MContext* inBass, MContext* /*inKeys*/, PrepNote* n) {
             p.moveEventInside(n, inBass, 6.0, false, -1);
         }},
        {"move", [](MCommandPreparer& p, MContext* inBass, MContext* inKeys, PrepNote* n) {
             p.moveEvent(n, inBass, inKeys, 0.0, 0);
         }},
        {"size start", [](MCommandPreparer& p, MContext* inBass, MContext* /*inKeys*/, PrepNote* n) {
             p.sizeStart(n, inBass, 0.5);
         }},
        {"size end", [](MCommandPreparer& p, MContext* inBass, MContext* /*inKeys*/, PrepNote* n) {
             p.sizeEnd(n, inBass, 3.0);
         }},
        {"move start", [](MCommandPreparer& p, MContext* inBass, MContext* /*inKeys*/, PrepNote* n) {
             p.moveStart(n, inBass, 0.5);
         }},
        {"move end", [](MCommandPreparer& p, MContext* inBass, MContext* /*inKeys*/, PrepNote* n) {
             p.moveEnd(n, inBass, 3.0);
         }},
    };
    PrepNote* note = place(bass, 1, 0.0, 2.0);
    place(bass, 2, 2.0, 1.0);
    note->excludeFromShuffling();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        MCommandPreparer preparer(root.get(), nullptr, true);
        c.edit(preparer, bassContext.get(), keysContext.get(), note);
        EXPECT_FALSE(preparer.isEmpty());
        EXPECT_FALSE(preparer.getMacro()->containsClass("MShuffleMoveCommand"));
        MMacroCommand* post = preparer.getPostMacro(false);
        EXPECT_TRUE(!post || !post->containsClass("MShuffleMoveCommand"));
    }
    // A new event excluded from shuffling keeps its start and moves nothing.
    auto* fresh = new PrepNote(2.5, 1.0, 3);
    fresh->excludeFromShuffling();
    MCommandPreparer preparer(root.get(), nullptr, true);
    preparer.insertEvent(fresh, bassContext.get(), false);
    EXPECT_FALSE(preparer.getMacro()->containsClass("MShuffleMoveCommand"));
    ASSERT_TRUE(preparer.submit("Insert"));
    EXPECT_EQ(layout(bass), "1@0+2 2@2+1 3@2.5+1");
}

// --- splitting ---

TEST_F(PreparerTest, SplitRefusesEventsWithTheEditsLockAndTakesFurtherPositions) {
    PrepNote* locked = place(bass, 1, 0.0, 2.0);
    locked->setLockFlags(MEvent::kEditsLocked);
    PrepNote* open = place(bass, 2, 4.0, 4.0);
    MCommandPreparer preparer(root.get(), nullptr, false);
    EXPECT_EQ(preparer.split(locked, bassContext.get(), 1.0), nullptr);
    EXPECT_TRUE(preparer.isEmpty());
    EXPECT_TRUE(preparer.addSplitPosition(nullptr, 1.0));
    EXPECT_TRUE(preparer.isEmpty());

    MSplitCommand* split = preparer.split(open, bassContext.get(), 5.0);
    ASSERT_NE(split, nullptr);
    EXPECT_TRUE(preparer.addSplitPosition(split, 7.0));
    ASSERT_TRUE(preparer.submit("Split"));
    EXPECT_EQ(layout(bass), "1@0+2 2@4+1 2@5+2 2@7+1");
    history()->undo();
    EXPECT_EQ(layout(bass), "1@0+2 2@4+4");
    // The end of the change lets the replacement go; no flush runs in this test.
    MReplaceCommand::runEndOfChange(root.get());
}

// --- tracks ---

TEST_F(PreparerTest, TrackRemovabilityFollowsItsLockAndDeleteFlags) {
    struct Case {
        const char* label;
        std::uint32_t lockBits;
        bool deleteInhibited;
        bool removable;
    };
    const Case cases[] = {
        {"plain", 0, false, true},
        {"delete inhibited", 0, true, false},
        {"position locked", MEvent::kPositionLocked, false, false},
        {"size locked", MEvent::kSizeLocked, false, false},
        {"edits locked", MEvent::kEditsLocked, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<MTestTrackEvent> track(new MTestTrackEvent("Drums"));
        track->setLockFlags(c.lockBits);
        if (c.deleteInhibited) track->setDeleteAllowed(false);
        track->setMuted(true);  // other flags play no part
        EXPECT_EQ(track->canRemove(), c.removable);
    }
}

TEST_F(PreparerTest, RemoveTrackAddsItsCommandOnlyForARemovableTrackInAProject) {
    CmRef<MTestTrackEvent> loose(new MTestTrackEvent("Loose"));
    keys->setLockFlags(MEvent::kEditsLocked);
    MCommandPreparer preparer(root.get(), nullptr, false);
    preparer.removeTrack(loose.get());
    preparer.removeTrack(keys);
    EXPECT_TRUE(preparer.isEmpty());

    preparer.removeTrack(bass);
    ASSERT_TRUE(preparer.submit("Remove Track"));
    EXPECT_EQ(root->getNode()->getEventCount(), 1);
    EXPECT_EQ(root->getNode()->getEvent(0), keys);
    history()->undo();
    EXPECT_EQ(root->getNode()->getEventCount(), 2);
    EXPECT_EQ(root->getNode()->getEvent(0), bass);
}

TEST_F(PreparerTest, RemovedTrackTakesItsNotesOutOfTheirGroups) {
    PrepNote* inBass = place(bass, 1, 0.0, 1.0);
    PrepNote* inKeys = place(keys, 2, 0.0, 1.0);
    PrepNote* third = place(keys, 3, 2.0, 1.0);
    PrepNote* pairedA = place(bass, 4, 2.0, 1.0);
    PrepNote* pairedB = place(keys, 5, 4.0, 1.0);
    group({inBass, inKeys, third});
    group({pairedA, pairedB});
    MCommandPreparer preparer(root.get(), nullptr, false);
    preparer.removeTrack(bass);
    ASSERT_TRUE(preparer.submit("Remove Track"));

    const auto groups = listedVirtualGroups(*root);
    ASSERT_EQ(groups.size(), 1u) << "the pair lost a member and is dissolved";
    EXPECT_EQ(std::set<MEvent*>(groups[0].begin(), groups[0].end()), (std::set<MEvent*>{inKeys, third}));
    EXPECT_EQ(pairedB->getFlags() & MEvent::kGroupMember, 0u);

    history()->undo();
    EXPECT_EQ(listedVirtualGroups(*root).size(), 2u);
    EXPECT_NE(root->findVirtualGroupOf(inBass), nullptr);
    EXPECT_EQ(root->findVirtualGroupOf(pairedA), root->findVirtualGroupOf(pairedB));
}

TEST_F(PreparerTest, AutomationTrackStaysButLosesItsEvents) {
    auto* automation = new PrepAutomationTrack("Volume");
    ASSERT_TRUE(root->getNode()->addEvent(automation));
    CmRef<MContext> context(new MContext(*rootContext, automation));
    place(automation, 1, 0.0, 1.0);
    place(automation, 2, 3.0, 1.0);
    MCommandPreparer preparer(root.get(), nullptr, false);
    preparer.removeTrack(automation);
    EXPECT_FALSE(preparer.getMacro()->containsClass("MRemoveTrackCommand"));
    ASSERT_TRUE(preparer.submit("Remove Track"));
    EXPECT_EQ(root->getNode()->getEventCount(), 3);
    EXPECT_EQ(layout(automation), "");
    history()->undo();
    EXPECT_EQ(layout(automation), "1@0+1 2@3+1");
}

TEST_F(PreparerTest, InsertTrackOnlyIntoATrackList) {
    CmRef<MDataNode> plainNode(new MListNode("plain"));
    MCommandPreparer preparer(root.get(), nullptr, false);
    CmRef<MTestTrackEvent> refused(new MTestTrackEvent("Bass"));
    preparer.insertTrack(refused.get(), plainNode.get(), 0, true);
    EXPECT_TRUE(preparer.isEmpty());
    EXPECT_EQ(prepRefCount(refused.get()), 1) << "the caller keeps a refused track";

    preparer.insertTrack(new MTestTrackEvent("Bass"), root->getNode(), 0, true);
    preparer.insertTrack(new MTestTrackEvent("Pad"), root->getNode(), 9, false);
    ASSERT_TRUE(preparer.submit("Add Tracks"));
    MDataNode* list = root->getNode();
    ASSERT_EQ(list->getEventCount(), 4);
    EXPECT_STRNE(list->getEvent(0)->getName(), "Bass") << "a unique name was given";
    EXPECT_STREQ(list->getEvent(3)->getName(), "Pad");
}

TEST_F(PreparerTest, RemoveThenInsertOfATrackKeepsItsReference) {
    const std::int32_t held = prepRefCount(bass);  // the list's and the context's
    {
        MCommandPreparer preparer(root.get(), nullptr, false);
        preparer.removeTrack(bass);
        preparer.insertTrack(bass, root->getNode(), 1, false);
        ASSERT_TRUE(preparer.submit("Move Track"));
    }
    EXPECT_EQ(root->getNode()->getEvent(1), bass);
    EXPECT_EQ(prepRefCount(bass), held);
    history()->undo();
    EXPECT_EQ(root->getNode()->getEvent(0), bass);
    EXPECT_EQ(prepRefCount(bass), held);
    history()->redo();
    history()->clear();
    EXPECT_EQ(prepRefCount(bass), held);
    bassContext = CmRef<MContext>();
    EXPECT_EQ(prepRefCount(bass), held - 1) << "the list alone holds it";
    EXPECT_STREQ(bass->getName(), "Bass");
}

// --- no project ---

class PreparerWithoutTargetTest : public ProcessorFixture {};

TEST_F(PreparerWithoutTargetTest, EditGoesToTheProgramsProcessor) {
    CmRef<MArrayNode> node(new MArrayNode("loose"));
    CmRef<MContext> context(new MContext(nullptr, node.get()));
    MCommandPreparer preparer(nullptr, nullptr, false);
    preparer.insertEvent(new PrepNote(1.0, 1.0, 1), context.get(), false);
    ASSERT_TRUE(preparer.submit("Insert"));
    EXPECT_EQ(node->getEventCount(), 1);
    ASSERT_NE(processor.getLastUndoable(), nullptr);
    processor.undo();
    EXPECT_EQ(node->getEventCount(), 0);
    closeProcessor();
}

}  // namespace
