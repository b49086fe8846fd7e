// The clip's process history: the undo-action identifiers, clearing, modifying an entry
// (refusals, removal, deactivation, activation), the removal preference and the follow-up
// commands of "TestConstraints" that keep regions, hitpoints, markers and warp tabs in
// place around a process.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/cmobject.h"
#include "frame/source/base/fcomponentdescription.h"
#include "frame/source/base/fcomponentregistry.h"
#include "frame/source/base/fmessage.h"
#include "frame/source/graphed/gpreference.h"
#include "frame/source/graphed/gpreferencemanager.h"
#include "frame/source/gui/gaction.h"
#include "frame/source/gui/gactionprocessor.h"
#include "frame/source/gui/uvalue.h"
#include "platform/ui/uidialogs.h"
#include "tests/vizo/source/audiofile/aclustertestfiles.h"
#include "tests/vizo/source/project/testtracks.h"
#include "vizo/source/audio/maudioevent.h"
#include "vizo/source/audio/maudiopart.h"
#include "vizo/source/audio/mhitpointevent.h"
#include "vizo/source/audio/mregionmarker.h"
#include "vizo/source/audio/paudioclip.h"
#include "vizo/source/audio/paudiocliphistory.h"
#include "vizo/source/audio/paudiocommand.h"
#include "vizo/source/audio/paudioprocesscommand.h"
#include "vizo/source/audio/paudiowarpscale.h"
#include "vizo/source/audio/prhythminfo.h"
#include "vizo/source/audioprocess/paudioprocess.h"
#include "vizo/source/marker/mmarkerevent.h"
#include "vizo/source/project/mcommand.h"
#include "vizo/source/project/mmovecommands.h"
#include "vizo/source/project/mroot.h"

using Krelthorn::int32;
using Krelthorn::int64;

// A process of the history that changes no samples: it reports the range and the
// inserted frames it was given and counts how often it ran and was taken back.
class HistTestCommand : public PAudioCommand {
    CM_DECLARE_CLASS(HistTestCommand, PAudioCommand)
public:
    HistTestCommand() = default;
    HistTestCommand(PAudioClip* clip, int32 start, int32 frameCount, int32 inserted,
                    std::uint16_t flagBits = 0)
        : PAudioCommand(clip, start, frameCount) {
        insertedFrames = inserted;
        flags = flagBits;
    }
    Krelthorn::String getName() override { return Krelthorn::String(name.c_str()); }
    void execute() override {
        ++executes;
        if (isDeactivated() || !clip) return;
        clip->setBusy(true);
        finishChange();
    }
    void undo() override {
        ++undos;
        if (isDeactivated() || !clip) return;
        clip->setBusy(true);
        finishChange();
    }

    std::string name = "Test Process";
    int executes = 0;
    int undos = 0;
};
CM_DEFINE_CLASS(HistTestCommand, PAudioCommand);

// A process whose settings dialog answers as the test says; it never runs.
class HistTestProcess : public PAudioProcess {
    CM_DECLARE_CLASS(HistTestProcess, PAudioProcess)
public:
    explicit HistTestProcess(const char* name = nullptr) : PAudioProcess(name) {}
    bool run(FPath* /*folder*/) override { return false; }
    bool runDialog(bool /*noPreview*/) override {
        ++dialogs;
        return acceptDialog;
    }
    CmObject* getParameters() override { return withParameters ? this : nullptr; }

    static inline bool acceptDialog = true;
    static inline int dialogs = 0;
    bool withParameters = true;
};
CM_DEFINE_CLASS(HistTestProcess, PAudioProcess);

namespace {

// Frames of the test clip's audio.
constexpr int32 kHistClipFrames = 20000;

class PAudioClipHistoryTest : public ::testing::Test {
protected:
    PAudioClipHistoryTest() {
        GActionProcessorBase::setGlobalProcessor(processor.get());
        GActionProcessorBase::setUndoLimit(-1);
        Platform::headlessDialogs().reset();
        files.write16("clip.wav", kHistClipFrames);
        CmRef<FNPath> path = files.pathOf("clip.wav");
        clip = CmRef<PAudioClip>(new PAudioClip(path.get()));
    }
    ~PAudioClipHistoryTest() override {
        GActionProcessorBase::setGlobalProcessor(nullptr);
        GPreferenceManager::setProgram(nullptr);
        Platform::headlessDialogs().reset();
    }

    // A new test process of the clip, submitted through the global processor (which
    // executes and records it). Not counted for the caller: the history holds it.
    HistTestCommand* runProcess(int32 start, int32 frameCount, int32 inserted,
                                std::uint16_t flagBits = 0) {
        CmRef<HistTestCommand> command(new HistTestCommand(clip.get(), start, frameCount, inserted, flagBits));
        command->submit("Process", nullptr);
        return command.get();
    }

    // The region added to the clip (not counted).
    MRegionMarker* addRegion(double start, double length) {
        auto* region = new MRegionMarker;
        region->setStart(start);
        region->setLength(length);
        EXPECT_TRUE(clip->addEvent(region));
        return region;
    }

    bool clipHolds(MEvent* event) const {
        for (int32 i = 0; i < clip->getEventCount(); ++i)
            if (clip->getEvent(i) == event) return true;
        return false;
    }

    // Asks the clip for its follow-ups of a process action (not yet run), then performs
    // the action through the processor. The action stays with the caller.
    CmRef<GAction> constrainAndPerform(HistTestCommand* command) {
        CmRef<GAction> action(new GAction(MCommand::kActionCategory, MCommand::kActionName));
        command->fillAction(action.get(), "Process", nullptr);
        FMessage message("TestConstraints");
        message.setObject("Action", action.get(), false);
        EXPECT_EQ(clip->testConstraints(&message), 1);
        processor->perform(action.get());
        return action;
    }

    // Turns the removal preference on or off in a program preference manager.
    void setRemovePreference(bool on) {
        if (!GPreferenceManager::getProgram()) {
            CmRef<GPreferenceManager> manager(new GPreferenceManager);
            GPreferenceManager::setProgram(manager.get());
            ASSERT_TRUE(PAudioClipHistory::registerRemoveMarkersPreference());
        }
        const char* const path[] = {"Editing", "Audio", PAudioClipHistory::kRemoveMarkersName, nullptr};
        auto* entry = static_cast<GPreferenceValue*>(GPreferenceManager::getProgram()->findPreference(path));
        ASSERT_NE(entry, nullptr);
        entry->getValue()->setInt(on ? 1 : 0);
    }

    int32 undoCount() const { return processor->getUndoStack().getCount(); }
    PAudioEditData* entryAt(int32 index) const {
        return static_cast<PAudioEditData*>(clip->getEditHistory().at(index));
    }

    CmRef<GActionProcessor> processor{new GActionProcessor};
    AclusTest::WaveFolder files;
    CmRef<PAudioClip> clip;
};

// ---------------------------------------------------------------- identifiers

TEST_F(PAudioClipHistoryTest, IdentifiersFindTheCommandAloneOrInsideAMacro) {
    CmRef<HistTestCommand> command(new HistTestCommand(clip.get(), 0, 100, 0));
    CmRef<HistTestCommand> other(new HistTestCommand(clip.get(), 0, 100, 0));

    // Another clip's region: a macro that also changes it touches more than the process.
    CmRef<PAudioClip> secondClip(new PAudioClip);
    auto* foreignRegion = new MRegionMarker;
    foreignRegion->setLength(10.0);
    ASSERT_TRUE(secondClip->addEvent(foreignRegion));
    MRegionMarker* ownRegion = addRegion(0.0, 10.0);

    struct Row {
        const char* label;
        std::vector<MCommand*> macro;  // empty: the command alone
        MCommand* alone;
        bool matches;
        bool touchesOthers;
    };
    auto* ownLength = new MLengthCommand(ownRegion, clip.get(), 20.0);
    auto* foreignLength = new MLengthCommand(foreignRegion, secondClip.get(), 20.0);
    const Row rows[] = {
        {"the command", {}, command.get(), true, false},
        {"another command", {}, other.get(), false, false},
        {"macro with a follow-up on the clip", {command.get(), ownLength}, nullptr, true, false},
        {"macro with an edit elsewhere", {command.get(), foreignLength}, nullptr, true, true},
        {"macro without the command", {other.get()}, nullptr, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        CmRef<GAction> action(new GAction(MCommand::kActionCategory, MCommand::kActionName));
        if (row.alone) {
            row.alone->fillAction(action.get(), "Process", nullptr);
        } else {
            CmRef<MMacroCommand> macro(new MMacroCommand);
            for (MCommand* step : row.macro) {
                step->addRefCount();
                macro->addCommand(step);
            }
            macro->fillAction(action.get(), "Process", nullptr);
        }
        PRemoveCommandIdentifier remove(command.get());
        PFindCommandIdentifier find(command.get());
        EXPECT_EQ(remove.matches(action.get()), row.matches);
        EXPECT_EQ(find.matches(action.get()), row.matches);
        EXPECT_EQ(remove.touchesOthers(), row.touchesOthers);
    }
    ownLength->releaseCount();
    foreignLength->releaseCount();
}

TEST_F(PAudioClipHistoryTest, EventIdentifierLooksIntoNestedActions) {
    MRegionMarker* wanted = addRegion(0.0, 10.0);
    MRegionMarker* otherRegion = addRegion(100.0, 10.0);
    CmRef<MLengthCommand> wantedEdit(new MLengthCommand(wanted, clip.get(), 30.0));
    CmRef<MLengthCommand> otherEdit(new MLengthCommand(otherRegion, clip.get(), 30.0));

    CmRef<GAction> direct(new GAction(MCommand::kActionCategory, MCommand::kActionName));
    wantedEdit->fillAction(direct.get(), "Size", nullptr);
    CmRef<GAction> unrelated(new GAction(MCommand::kActionCategory, MCommand::kActionName));
    otherEdit->fillAction(unrelated.get(), "Size", nullptr);
    CmRef<GAction> outer(new GAction(MCommand::kActionCategory, MCommand::kActionName));
    otherEdit->fillAction(outer.get(), "Size", nullptr);
    CmRef<GAction> nested(new GAction(MCommand::kActionCategory, MCommand::kActionName));
    wantedEdit->fillAction(nested.get(), "Size", nullptr);
    nested->addRefCount();
    ASSERT_TRUE(outer->addSubAction(nested.get()));

    MEventActionIdentifier identifier(wanted);
    EXPECT_TRUE(identifier.matches(direct.get()));
    EXPECT_FALSE(identifier.matches(unrelated.get()));
    EXPECT_TRUE(identifier.matches(outer.get())) << "through the nested action";
    EXPECT_FALSE(identifier.matches(nullptr));
}

// ---------------------------------------------------------------- clearing

TEST_F(PAudioClipHistoryTest, ClearHistoryDeletesOnlyTheActionsThatHoldNothingElse) {
    runProcess(1000, 500, 0);
    runProcess(3000, 500, 0);
    // A third process whose action also changed another clip's region.
    CmRef<PAudioClip> secondClip(new PAudioClip);
    auto* foreignRegion = new MRegionMarker;
    foreignRegion->setLength(10.0);
    ASSERT_TRUE(secondClip->addEvent(foreignRegion));
    CmRef<HistTestCommand> mixed(new HistTestCommand(clip.get(), 6000, 500, 0));
    CmRef<MMacroCommand> macro(new MMacroCommand);
    mixed->addRefCount();
    macro->addCommand(mixed.get());
    macro->addCommand(new MLengthCommand(foreignRegion, secondClip.get(), 40.0));
    macro->submit("Process", nullptr);
    ASSERT_EQ(clip->getEditHistory().getCount(), 3);
    ASSERT_EQ(undoCount(), 3);
    ASSERT_EQ(foreignRegion->getLength(), 40.0);

    clip->clearChangeFlags(0xFFFFFFFFu);
    clip->clearHistory();
    EXPECT_EQ(clip->getEditHistory().getCount(), 0);
    EXPECT_EQ(undoCount(), 1) << "the action that also changed the other clip stays";
    EXPECT_NE(clip->getChangeFlags() & PAudioClip::kChangeHistoryCut, 0u);

    // Clearing again changes nothing and sets nothing.
    clip->clearChangeFlags(0xFFFFFFFFu);
    clip->clearHistory();
    EXPECT_EQ(clip->getChangeFlags() & PAudioClip::kChangeHistoryCut, 0u);
    EXPECT_EQ(undoCount(), 1);
}

// ---------------------------------------------------------------- modifying entries

TEST_F(PAudioClipHistoryTest, RemovingTheOnlyEntryDeletesItsUndoAction) {
    HistTestCommand* command = runProcess(5000, 1000, 0);
    command->addRefCount();
    CmRef<HistTestCommand> kept(command);  // read after the history and the action let go
    ASSERT_EQ(clip->getEditHistory().getCount(), 1);
    ASSERT_EQ(undoCount(), 1);

    Platform::headlessDialogs().scriptMessageBox(1);  // "Remove"
    EXPECT_TRUE(clip->modifyEntry(command, PAudioClip::kEntryRemove, nullptr, nullptr));
    EXPECT_EQ(clip->getEditHistory().getCount(), 0);
    EXPECT_EQ(undoCount(), 0);
    EXPECT_EQ(command->undos, 1) << "taken back once, never run again";
    EXPECT_EQ(command->executes, 1);

    const std::vector<Platform::DialogRequest> asked = Platform::headlessDialogs().requests();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "Are you sure you want to remove \"Test Process\" ?");
    ASSERT_TRUE(asked[0].buttons[0].has_value());
    EXPECT_EQ(*asked[0].buttons[0], "Remove");
    ASSERT_TRUE(asked[0].buttons[1].has_value());
    EXPECT_EQ(*asked[0].buttons[1], "No");
}

TEST_F(PAudioClipHistoryTest, RemovalAnsweredNoOrClosedChangesNothing) {
    HistTestCommand* command = runProcess(5000, 1000, 0);
    command->name.clear();
    for (int32 answer : {2, 0}) {
        SCOPED_TRACE(answer);
        Platform::headlessDialogs().reset();
        Platform::headlessDialogs().scriptMessageBox(answer);
        EXPECT_FALSE(clip->modifyEntry(command, PAudioClip::kEntryRemove, nullptr, nullptr));
        EXPECT_EQ(clip->getEditHistory().getCount(), 1);
        EXPECT_EQ(undoCount(), 1);
        EXPECT_EQ(command->undos, 0);
        const std::vector<Platform::DialogRequest> asked = Platform::headlessDialogs().requests();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].text, "Are you sure? You can not undo this!") << "a command without a name";
    }
}

TEST_F(PAudioClipHistoryTest, RefusedModificationsWarnAndChangeNothing) {
    HistTestCommand* lengthening = runProcess(5000, 0, 1000);
    HistTestCommand* last = runProcess(8000, 500, 0);
    struct Row {
        const char* label;
        HistTestCommand* command;
        int32 kind;
        const char* warning;
    };
    const Row rows[] = {
        {"deactivate a non-last length-changing entry", lengthening, PAudioClip::kEntryDeactivate,
         "Remove not possible."},
        {"remove a non-last length-changing entry", lengthening, PAudioClip::kEntryRemove,
         "Remove not possible."},
        {"activate an active entry", last, PAudioClip::kEntryActivate, "Modify not possible."},
        {"modify a command that is not a process", last, PAudioClip::kEntryModify,
         "Modify not possible."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Platform::headlessDialogs().reset();
        EXPECT_FALSE(clip->modifyEntry(row.command, row.kind, nullptr, nullptr));
        const std::vector<Platform::DialogRequest> asked = Platform::headlessDialogs().requests();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].text, row.warning);
        EXPECT_EQ(clip->getEditHistory().getCount(), 2);
        EXPECT_EQ(undoCount(), 2);
        EXPECT_EQ(lengthening->undos + last->undos, 0) << "nothing was taken back";
        EXPECT_FALSE(lengthening->isDeactivated());
    }
    // A key that names no entry is refused without a word.
    Platform::headlessDialogs().reset();
    CmRef<HistTestCommand> stranger(new HistTestCommand(clip.get(), 0, 10, 0));
    EXPECT_FALSE(clip->modifyEntry(stranger.get(), PAudioClip::kEntryRemove, nullptr, nullptr));
    EXPECT_EQ(Platform::headlessDialogs().requestCount(), 0u);
}

TEST_F(PAudioClipHistoryTest, CanModifyEntryFollowsTheLaterEntries) {
    HistTestCommand* first = runProcess(1000, 500, 0);
    HistTestCommand* empty = runProcess(9000, 0, 0);
    EXPECT_TRUE(clip->canModifyEntry(entryAt(0), PAudioClip::kEntryDeactivate))
        << "a later non-process entry with no span";
    EXPECT_TRUE(clip->canModifyEntry(entryAt(1), PAudioClip::kEntryRemove));
    runProcess(12000, 500, 0);
    EXPECT_FALSE(clip->canModifyEntry(entryAt(0), PAudioClip::kEntryDeactivate))
        << "a later non-process entry with a span";
    EXPECT_FALSE(clip->canModifyEntry(nullptr, PAudioClip::kEntryRemove));
    EXPECT_FALSE(clip->canModifyEntry(entryAt(2), 4)) << "no such kind";
    (void)first;
    (void)empty;
}

TEST_F(PAudioClipHistoryTest, DeactivateAndActivateRunTheLaterEntriesAgain) {
    HistTestCommand* first = runProcess(1000, 500, 0);
    HistTestCommand* later = runProcess(9000, 0, 0);
    ASSERT_EQ(first->executes, 1);

    EXPECT_TRUE(clip->modifyEntry(first, PAudioClip::kEntryDeactivate, nullptr, nullptr));
    EXPECT_TRUE(first->isDeactivated());
    EXPECT_EQ(first->undos, 1);
    EXPECT_EQ(first->executes, 1) << "a deactivated entry is not run again";
    EXPECT_EQ(later->undos, 1);
    EXPECT_EQ(later->executes, 2);
    EXPECT_EQ(clip->getEditHistory().getCount(), 2) << "the replay leaves the list alone";
    EXPECT_EQ(entryAt(0)->getCommand(), first);
    EXPECT_EQ(undoCount(), 2);

    EXPECT_TRUE(clip->modifyEntry(first, PAudioClip::kEntryActivate, nullptr, nullptr));
    EXPECT_FALSE(first->isDeactivated());
    EXPECT_EQ(first->executes, 2);
    EXPECT_EQ(later->executes, 3);
    EXPECT_EQ(clip->getEditHistory().getCount(), 2);
    EXPECT_FALSE(editHistoryReplaying);
}

TEST_F(PAudioClipHistoryTest, ReconstructIsRefusedWithoutAnUnprocessedSource) {
    runProcess(1000, 500, 0);
    EXPECT_FALSE(clip->canReconstruct());
    EXPECT_FALSE(clip->reconstruct());
    EXPECT_EQ(clip->getEditHistory().getCount(), 1);
}

// ---------------------------------------------------------------- the preference

TEST_F(PAudioClipHistoryTest, PreferenceRegistersOnceUnderEditingAudio) {
    EXPECT_FALSE(PAudioClipHistory::registerRemoveMarkersPreference()) << "no manager";
    EXPECT_FALSE(PAudioClipHistory::removeMarkersOnProcessing());
    CmRef<GPreferenceManager> manager(new GPreferenceManager);
    GPreferenceManager::setProgram(manager.get());
    EXPECT_TRUE(PAudioClipHistory::registerRemoveMarkersPreference());
    EXPECT_FALSE(PAudioClipHistory::registerRemoveMarkersPreference());
    const char* const path[] = {"Editing", "Audio", PAudioClipHistory::kRemoveMarkersName, nullptr};
    auto* entry = static_cast<GPreferenceValue*>(manager->findPreference(path));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->getType(), GPreferenceValue::kTypeOnOff);
    EXPECT_STREQ(entry->getDefaultsSection().getText(), "Audio");
    EXPECT_STREQ(entry->getDefaultsKey().getText(), "remove Markers on Processing");
    EXPECT_FALSE(PAudioClipHistory::removeMarkersOnProcessing()) << "off by default";
    entry->getValue()->setInt(1);
    EXPECT_TRUE(PAudioClipHistory::removeMarkersOnProcessing());
}

// ---------------------------------------------------------------- "TestConstraints"

TEST_F(PAudioClipHistoryTest, TestConstraintsAnswersOnlyForItsOwnProcess) {
    CmRef<PAudioClip> otherClip(new PAudioClip);
    CmRef<HistTestCommand> foreign(new HistTestCommand(otherClip.get(), 0, 10, 10));
    CmRef<GAction> action(new GAction(MCommand::kActionCategory, MCommand::kActionName));
    foreign->fillAction(action.get(), "Process", nullptr);
    FMessage message("TestConstraints");
    EXPECT_EQ(clip->testConstraints(&message), 0) << "no action";
    message.setObject("Action", action.get(), false);
    EXPECT_EQ(clip->testConstraints(&message), 0) << "another clip's process";
    EXPECT_EQ(clip->testConstraints(nullptr), 0);
    EXPECT_EQ(MCommand::commandOf(action.get()), foreign.get()) << "the action is left alone";
}

// Regions that start at or before the processed position: lengthened or shortened by
// the inserted frames when they reach far enough, removed when they end inside.
TEST_F(PAudioClipHistoryTest, RegionsFollowALengthChangeAndComeBackOnUndo) {
    struct Row {
        const char* label;
        int32 frames;
        int32 inserted;
        double regionLength;
        double expectedLength;  // < 0: removed
    };
    const Row rows[] = {
        {"insert 1000 at 5000, region to 4500", 0, 1000, 4500.0, 5500.0},
        {"insert 1000 at 5000, region to 3900", 0, 1000, 3900.0, 3900.0},
        {"remove 1000 at 5000, region to 7000", 1000, -1000, 7000.0, 6000.0},
        {"remove 1000 at 5000, region to 5500", 1000, -1000, 5500.0, -1.0},
        {"remove 1000 at 5000, region to 4000", 1000, -1000, 4000.0, 4000.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        MRegionMarker* region = addRegion(0.0, row.regionLength);
        CmRef<HistTestCommand> command(new HistTestCommand(clip.get(), 5000, row.frames, row.inserted));
        CmRef<GAction> action = constrainAndPerform(command.get());
        if (row.expectedLength < 0.0) {
            EXPECT_FALSE(clipHolds(region));
        } else {
            ASSERT_TRUE(clipHolds(region));
            EXPECT_EQ(region->getLength(), row.expectedLength);
        }
        processor->undo();
        ASSERT_TRUE(clipHolds(region)) << "undo puts the region back";
        EXPECT_EQ(region->getLength(), row.regionLength);
        EXPECT_EQ(clip->getEditHistory().getCount(), 0);
        ASSERT_TRUE(clip->removeEvent(region));
        region->releaseCount();
    }
}

TEST_F(PAudioClipHistoryTest, FollowUpsOfAPerformedProcessRunAtOnceAndUndoWithIt) {
    MRegionMarker* region = addRegion(0.0, 4500.0);
    CmRef<HistTestCommand> command(new HistTestCommand(clip.get(), 5000, 0, 1000));
    CmRef<GAction> action(new GAction(MCommand::kActionCategory, MCommand::kActionName));
    command->submitWith(action.get(), "Process", nullptr);
    ASSERT_EQ(command->getState(), MCommand::kStatePerformed);
    ASSERT_EQ(undoCount(), 1);

    FMessage message("TestConstraints");
    message.setObject("Action", action.get(), false);
    EXPECT_EQ(clip->testConstraints(&message), 1);
    EXPECT_EQ(region->getLength(), 5500.0) << "run at once";
    MCommand* holder = MCommand::commandOf(action.get());
    ASSERT_NE(holder, nullptr);
    ASSERT_TRUE(holder->isA("MMacroCommand"));
    EXPECT_TRUE(static_cast<MMacroCommand*>(holder)->containsCommand(command.get()));

    processor->undo();
    EXPECT_EQ(region->getLength(), 4500.0);
    EXPECT_EQ(command->undos, 1);
    EXPECT_EQ(clip->getEditHistory().getCount(), 0);
}

TEST_F(PAudioClipHistoryTest, LengthKeepingProcessClearsTheRangeOnlyWithThePreference) {
    for (bool preference : {false, true}) {
        SCOPED_TRACE(preference);
        setRemovePreference(preference);
        MRegionMarker* inside = addRegion(5200.0, 300.0);
        auto* hit = new MHitPointEvent(5600.0, 1.0f, 10);
        ASSERT_TRUE(clip->addEvent(hit));
        MRegionMarker* after = addRegion(7000.0, 100.0);
        CmRef<HistTestCommand> command(new HistTestCommand(clip.get(), 5000, 1000, 0));
        CmRef<GAction> action = constrainAndPerform(command.get());
        EXPECT_EQ(clipHolds(inside), !preference);
        EXPECT_EQ(clipHolds(hit), !preference);
        EXPECT_TRUE(clipHolds(after));
        EXPECT_EQ(after->getStart(), 7000.0) << "nothing moves when the length stays";
        processor->undo();
        EXPECT_TRUE(clipHolds(inside));
        EXPECT_TRUE(clipHolds(hit));
        for (MEvent* event : std::vector<MEvent*>{inside, hit, after}) {
            ASSERT_TRUE(clip->removeEvent(event));
            event->releaseCount();
        }
    }
}

TEST_F(PAudioClipHistoryTest, LaterEventsMoveAndTheRangeIsClearedOnALengthChange) {
    MRegionMarker* inside = addRegion(5500.0, 200.0);
    MRegionMarker* after = addRegion(8000.0, 100.0);
    auto* hit = new MHitPointEvent(9000.0, 1.0f, 10);
    ASSERT_TRUE(clip->addEvent(hit));
    CmRef<HistTestCommand> command(new HistTestCommand(clip.get(), 5000, 1000, 1000));
    CmRef<GAction> action = constrainAndPerform(command.get());
    EXPECT_FALSE(clipHolds(inside));
    EXPECT_EQ(after->getStart(), 9000.0);
    EXPECT_EQ(hit->getStart(), 10000.0);
    processor->undo();
    EXPECT_TRUE(clipHolds(inside));
    EXPECT_EQ(after->getStart(), 8000.0);
    EXPECT_EQ(hit->getStart(), 9000.0);
}

TEST_F(PAudioClipHistoryTest, SyncPointAndLoopMarkersFollowTheProcessedRange) {
    struct Row {
        const char* label;
        int32 frames;
        int32 inserted;
        int64 sync;
        int64 expectedSync;
    };
    // Range [5000, 6000).
    const Row rows[] = {
        {"inside the range: to its start", 1000, 500, 5500, 5000},
        {"inside, frames removed", 1000, -500, 5800, 5000},
        {"after the range: by the inserted frames", 1000, 500, 7000, 7500},
        {"before the range: stays", 1000, 500, 4000, 4000},
        {"at the range start: stays", 1000, 500, 5000, 5000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ASSERT_TRUE(clip->setSyncPoint(row.sync));
        CmRef<HistTestCommand> command(new HistTestCommand(clip.get(), 5000, row.frames, row.inserted));
        CmRef<GAction> action = constrainAndPerform(command.get());
        EXPECT_EQ(clip->getSyncPoint(), row.expectedSync);
        processor->undo();
        EXPECT_EQ(clip->getSyncPoint(), row.sync);
    }
}

TEST_F(PAudioClipHistoryTest, LoopMarkersMoveByWhereTheLoopLiesAgainstTheRange) {
    struct Row {
        const char* label;
        int64 left;
        int64 right;
        int64 expectedLeft;
        int64 expectedRight;
    };
    // Range [5000, 6000), 400 frames inserted.
    const Row rows[] = {
        {"loop before, ends after the range", 1000, 8000, 1000, 8400},
        {"loop before, ends inside the range", 1000, 5500, 1000, 6400},
        {"loop before, ends before the range", 1000, 4000, 1000, 4000},
        {"loop after the range", 7000, 9000, 7400, 9400},
        {"loop starts inside, ends after", 5500, 9000, 5000, 9400},
        {"loop inside the range", 5200, 5800, 5000, 6400},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ASSERT_TRUE(clip->setLoopRange(row.left, row.right));
        ASSERT_TRUE(clip->setMarkerPosition(PAudioClip::kMarkerLoopStart, row.left));
        ASSERT_TRUE(clip->setMarkerPosition(PAudioClip::kMarkerLoopEnd, row.right));
        CmRef<HistTestCommand> command(new HistTestCommand(clip.get(), 5000, 1000, 400));
        CmRef<GAction> action = constrainAndPerform(command.get());
        EXPECT_EQ(clip->getMarkerPosition(PAudioClip::kMarkerLoopStart), row.expectedLeft);
        EXPECT_EQ(clip->getMarkerPosition(PAudioClip::kMarkerLoopEnd), row.expectedRight);
        processor->undo();
        EXPECT_EQ(clip->getMarkerPosition(PAudioClip::kMarkerLoopStart), row.left);
        EXPECT_EQ(clip->getMarkerPosition(PAudioClip::kMarkerLoopEnd), row.right);
    }
}

TEST_F(PAudioClipHistoryTest, RhythmInfoIsRecountedWhenTheProcessCutsIntoTheLoop) {
    struct Row {
        const char* label;
        int32 start;
        int32 frames;
        int32 inserted;
        bool recounted;
    };
    // Loop [0, 8820): a fifth of a second at 44.1 kHz, far less than the 3 bars at 120 BPM
    // that the stale info claims.
    const Row rows[] = {
        {"starts inside the loop", 4000, 1000, 500, true},
        {"lies after the loop", 12000, 1000, 500, false},
        {"keeps the length", 4000, 1000, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ASSERT_TRUE(clip->setLoopRange(0, 88200 / 10));
        auto* info = new PRhythmInfo;
        info->setTempo(120.0);
        info->setSignature(4, 4);
        info->setBars(3);
        info->setBeats(0);
        clip->setRhythmInfo(info);
        info->releaseCount();
        PRhythmInfo* held = clip->getRhythmInfo(false);
        ASSERT_NE(held, nullptr);
        PRhythmInfo expected(*held);
        expected.lengthFromTempo(44100.0, clip->getLoopLength());
        ASSERT_FALSE(expected.getBars() == 3 && expected.getBeats() == 0) << "the test needs a stale info";

        CmRef<HistTestCommand> command(new HistTestCommand(clip.get(), row.start, row.frames, row.inserted));
        CmRef<GAction> action = constrainAndPerform(command.get());
        if (row.recounted) {
            EXPECT_EQ(held->getBars(), expected.getBars());
            EXPECT_EQ(held->getBeats(), expected.getBeats());
        } else {
            EXPECT_EQ(held->getBars(), 3);
            EXPECT_EQ(held->getBeats(), 0);
        }
    }
}

TEST_F(PAudioClipHistoryTest, WarpTabsAfterTheRangeMoveWithTheInsertedAudio) {
    auto* scale = new PAudioWarpScale(clip.get());
    for (double position : {0.0, 4000.0, 8000.0, 12000.0}) scale->addTab(new PWarpTab(position, position));
    clip->setWarpScale(scale);
    scale->releaseCount();
    PAudioWarpScale* held = clip->getWarpScale();
    ASSERT_NE(held, nullptr);

    CmRef<HistTestCommand> command(new HistTestCommand(clip.get(), 5000, 0, 1000));
    CmRef<GAction> action = constrainAndPerform(command.get());
    // Pinned at both ends of the new audio, the later tabs one insert further on.
    const double expected[][2] = {{0, 0}, {4000, 4000}, {5000, 5000}, {6000, 6000},
                                  {9000, 9000}, {13000, 13000}};
    ASSERT_EQ(held->getTabCount(), 6);
    for (int32 i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(held->getTab(i)->getPosition(), expected[i][0]);
        EXPECT_EQ(held->getTab(i)->getWarped(), expected[i][1]);
    }
    processor->undo();
    const double original[] = {0.0, 4000.0, 8000.0, 12000.0};
    ASSERT_EQ(held->getTabCount(), 4);
    for (int32 i = 0; i < 4; ++i) EXPECT_EQ(held->getTab(i)->getPosition(), original[i]);
}

// ---------------------------------------------------------------- modifying a process

class PAudioClipHistoryProcessTest : public PAudioClipHistoryTest {
protected:
    static constexpr const char* kRegisteredName = "HistTest Gain";

    PAudioClipHistoryProcessTest() {
        static const bool registered = FComponentRegistry::getInstance().registerClass(
            PAudioProcess::kCategory, kRegisteredName, FComponentDescription::kManyInstances,
            [](CmObject*, FComponentDescription*) -> CmObject* { return new HistTestProcess(kRegisteredName); });
        EXPECT_TRUE(registered);
        HistTestProcess::acceptDialog = true;
        HistTestProcess::dialogs = 0;
        original = CmRef<HistTestProcess>(new HistTestProcess("Original"));
        // An empty range: the command can be taken back without an undo cluster.
        original->setSource(clip.get(), 5000, 0);
        command = CmRef<PAudioProcessCommand>(new PAudioProcessCommand(original.get()));
        EXPECT_TRUE(clip->appendHistoryEntry(command.get()));
        command->submitPerformed("Original", nullptr, false);
        EXPECT_EQ(undoCount(), 1);
    }

    GAction* recordedAction() const { return processor->getLastUndoable(); }

    CmRef<HistTestProcess> original;
    CmRef<PAudioProcessCommand> command;
};

TEST_F(PAudioClipHistoryProcessTest, ReplacingTheProcessIsRefusedBeforeAnythingChanges) {
    struct Row {
        const char* label;
        const char* kindName;
        const char* processName;
        std::int32_t answer;      // to the question; -1: no question expected
        bool dialogAccepts;
        const char* warning;      // null: none expected
    };
    const Row rows[] = {
        {"unknown process kind", "Effect", kRegisteredName, -1, true, "Modify not possible."},
        {"the user keeps the process", "Process", kRegisteredName, 2, true, nullptr},
        {"no process of that name", "Process", "HistTest Missing", 1, true, nullptr},
        {"plug-in processes cannot be made", "Process Plugin", kRegisteredName, 1, true, nullptr},
        {"the settings are cancelled", "Process", kRegisteredName, 1, false, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Platform::headlessDialogs().reset();
        HistTestProcess::acceptDialog = row.dialogAccepts;
        if (row.answer >= 0) Platform::headlessDialogs().scriptMessageBox(row.answer);
        EXPECT_FALSE(clip->modifyEntry(command.get(), PAudioClip::kEntryModify, row.kindName, row.processName));
        EXPECT_EQ(command->loadProcess(), original.get());
        EXPECT_EQ(command->getState(), MCommand::kStatePerformed) << "nothing was taken back";
        EXPECT_STREQ(recordedAction()->getTitle().getText(), "Original");
        const std::vector<Platform::DialogRequest> asked = Platform::headlessDialogs().requests();
        ASSERT_EQ(asked.size(), 1u);
        if (row.warning) {
            EXPECT_EQ(asked[0].text, row.warning);
        } else {
            EXPECT_EQ(asked[0].text, "Are you sure you want to replace \"Original\" ?");
            ASSERT_TRUE(asked[0].buttons[0].has_value());
            EXPECT_EQ(*asked[0].buttons[0], "Replace");
        }
    }
}

TEST_F(PAudioClipHistoryProcessTest, AReplacedProcessRenamesTheUndoAction) {
    Platform::headlessDialogs().scriptMessageBox(1);
    EXPECT_TRUE(clip->modifyEntry(command.get(), PAudioClip::kEntryModify, "Process", kRegisteredName));
    PAudioProcess* now = command->loadProcess();
    ASSERT_NE(now, nullptr);
    EXPECT_NE(now, original.get());
    EXPECT_STREQ(now->getName(), kRegisteredName);
    EXPECT_EQ(now->getClip(), clip.get());
    EXPECT_EQ(now->getStartFrame(), 5000);
    EXPECT_EQ(HistTestProcess::dialogs, 1);
    EXPECT_STREQ(command->getName().getText(), kRegisteredName);
    EXPECT_STREQ(recordedAction()->getTitle().getText(), kRegisteredName);
    EXPECT_EQ(clip->getEditHistory().getCount(), 1);
    EXPECT_FALSE(editHistoryReplaying);
}

TEST_F(PAudioClipHistoryProcessTest, ModifyingTheOwnProcessNeedsParametersAndTheDialog) {
    original->withParameters = false;
    EXPECT_FALSE(clip->modifyEntry(command.get(), PAudioClip::kEntryModify, nullptr, nullptr));
    std::vector<Platform::DialogRequest> asked = Platform::headlessDialogs().requests();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "Modification of a process without parameter is not possible.");
    EXPECT_EQ(HistTestProcess::dialogs, 0);

    original->withParameters = true;
    HistTestProcess::acceptDialog = false;
    EXPECT_FALSE(clip->modifyEntry(command.get(), PAudioClip::kEntryModify, nullptr, nullptr));
    EXPECT_EQ(HistTestProcess::dialogs, 1);
    EXPECT_EQ(command->getState(), MCommand::kStatePerformed);

    HistTestProcess::acceptDialog = true;
    EXPECT_TRUE(clip->modifyEntry(command.get(), PAudioClip::kEntryModify, nullptr, nullptr));
    EXPECT_EQ(HistTestProcess::dialogs, 2);
    EXPECT_EQ(command->loadProcess(), original.get());
}

// ---------------------------------------------------------------- events of the project

class PAudioClipHistoryProjectTest : public PAudioClipHistoryTest {
protected:
    PAudioClipHistoryProjectTest() {
        root = CmRef<MRoot>(new MRoot(nullptr));
        root->setLength(100.0);
        auto* track = new MTestTrackEvent("Audio");
        EXPECT_TRUE(root->getNode()->addEvent(track));
        part = new MAudioPartEvent("Take", TTimeDomain());
        part->setStart(0.0);
        part->setLength(50.0);
        EXPECT_TRUE(track->getNode()->addEvent(part));
    }
    ~PAudioClipHistoryProjectTest() override {
        // The project goes first: its events hold the clip.
        root = CmRef<MRoot>();
    }

    // An audio event of the clip in the part (not counted).
    MAudioEvent* place(double startSeconds, double offsetFrames, double lengthFrames) {
        auto* event = new MAudioEvent(clip.get());
        event->setStart(startSeconds);
        event->setOffset(offsetFrames);
        event->setLength(lengthFrames);
        EXPECT_TRUE(part->getNode()->addEvent(event));
        return event;
    }
    bool partHolds(MEvent* event) const {
        MDataNode* node = part->getNode();
        for (int32 i = 0; i < node->getEventCount(); ++i)
            if (node->getEvent(i) == event) return true;
        return false;
    }

    CmRef<MRoot> root;
    MAudioPartEvent* part = nullptr;  // held by the track
};

TEST_F(PAudioClipHistoryProjectTest, EventsPlayingPastTheProcessFollowItsLength) {
    struct Row {
        const char* label;
        int32 frames;
        int32 inserted;
        double offset;
        double length;
        double expectedLength;  // < 0: removed
    };
    // The process works at frame 5000 of the clip.
    const Row rows[] = {
        {"ends after the position: longer", 0, 1000, 0.0, 10000.0, 11000.0},
        {"ends after the position: shorter", 1000, -1000, 0.0, 10000.0, 9000.0},
        {"ends before the position: stays", 0, 1000, 0.0, 4000.0, 4000.0},
        {"starts in what is removed: goes", 1000, -1000, 4500.0, 600.0, -1.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        MAudioEvent* event = place(1.0, row.offset, row.length);
        ASSERT_EQ(clip->getRoot(), root.get()) << "placing an event brings the clip into the project";
        event->addRefCount();
        CmRef<MAudioEvent> kept(event);
        CmRef<HistTestCommand> command(new HistTestCommand(clip.get(), 5000, row.frames, row.inserted));
        CmRef<GAction> action = constrainAndPerform(command.get());
        if (row.expectedLength < 0.0) {
            EXPECT_FALSE(partHolds(event));
        } else {
            ASSERT_TRUE(partHolds(event));
            EXPECT_NEAR(event->getLength(), row.expectedLength, 1e-6);
            EXPECT_EQ(event->getStart(), 1.0);
            EXPECT_EQ(event->getOffset(), row.offset);
        }
        processor->undo();
        ASSERT_TRUE(partHolds(event));
        EXPECT_NEAR(event->getLength(), row.length, 1e-6);
        ASSERT_TRUE(part->getNode()->removeEvent(event));
        event->releaseCount();
    }
}

TEST_F(PAudioClipHistoryProjectTest, TimeStretchedActionsLeaveTheEventsAlone) {
    MAudioEvent* event = place(1.0, 0.0, 10000.0);
    ASSERT_EQ(clip->getRoot(), root.get());
    CmRef<HistTestCommand> command(new HistTestCommand(clip.get(), 5000, 0, 1000));
    CmRef<GAction> action(new GAction(MCommand::kActionCategory, MCommand::kActionName));
    command->fillAction(action.get(), "Process", nullptr);
    action->setInt("Time Stretched", 1);
    FMessage message("TestConstraints");
    message.setObject("Action", action.get(), false);
    EXPECT_EQ(clip->testConstraints(&message), 1);
    EXPECT_EQ(MCommand::commandOf(action.get()), command.get()) << "no follow-ups, no macro";
    processor->perform(action.get());
    EXPECT_EQ(event->getLength(), 10000.0);
}

TEST_F(PAudioClipHistoryProjectTest, RemovingALengthChangingEntryShortensEventsToTheClip) {
    // Longer than the clip's audio from its offset: the length the clip now has rules.
    MAudioEvent* tooLong = place(1.0, 1000.0, 25000.0);
    MAudioEvent* fitting = place(5.0, 0.0, 8000.0);
    ASSERT_EQ(clip->getRoot(), root.get());
    HistTestCommand* command = runProcess(5000, 0, 1000);
    Platform::headlessDialogs().scriptMessageBox(1);
    EXPECT_TRUE(clip->modifyEntry(command, PAudioClip::kEntryRemove, nullptr, nullptr));
    EXPECT_EQ(tooLong->getLength(), static_cast<double>(kHistClipFrames) - 1000.0);
    EXPECT_EQ(fitting->getLength(), 8000.0);
    EXPECT_EQ(clip->getEditHistory().getCount(), 0);
}

}  // namespace
