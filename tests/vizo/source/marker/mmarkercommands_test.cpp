#include "vizo/source/marker/mmarkercommands.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "frame/source/base/cmarray.h"
#include "frame/source/gui/gactionprocessor.h"
#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/meditcontext.h"
#include "vizo/source/project/minsertcommand.h"
#include "vizo/source/project/mlistnode.h"
#include "vizo/source/marker/mmarkerevent.h"
#include "vizo/source/marker/mmarkertrack.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/project/pprojectedit.h"

namespace {

struct MkidEntry {
    bool range;
    std::int32_t id;
    double start;
};

// An active project with a marker track holding the markers; the root's lock is real, so
// an accessor held across an exclusive one would stop the test.
class MkidProject {
public:
    explicit MkidProject(std::initializer_list<MkidEntry> entries)
        : root(new MRoot(nullptr)), track(new MMarkerTrackEvent(root.get(), "Marker")) {
        root->activate();
        track->setRoot(root.get());
        CmRef<MAccessor> access = mOpenWriteAccess(track->getMarkerNode());
        for (const MkidEntry& entry : entries) {
            MMarkerEvent* marker = entry.range ? new MRangeMarkerEvent : new MMarkerEvent;
            marker->setId(entry.id);
            marker->setStart(entry.start);
            if (entry.range) marker->setLength(1.0);
            EXPECT_TRUE(access->add(marker));
            markers.push_back(marker);
        }
    }
    ~MkidProject() { track->setRoot(nullptr); }
    MkidProject(const MkidProject&) = delete;
    MkidProject& operator=(const MkidProject&) = delete;

    // The IDs in the order the markers were made.
    std::vector<std::int32_t> ids() const {
        std::vector<std::int32_t> result;
        for (MMarkerEvent* marker : markers) result.push_back(marker->getIdValue());
        return result;
    }
    GActionProcessor* processor() const { return root->getActionProcessor(); }

    CmRef<MRoot> root;
    CmRef<MMarkerTrackEvent> track;
    std::vector<MMarkerEvent*> markers;  // held by the node
};

}  // namespace

TEST(MMarkerIdCommand, ChangeToAFreeIdSetsItAndUndoRestores) {
    MkidProject project({{false, 1, 0.0}, {false, 3, 5.0}});
    CmRef<MMarkerIdCommand> command(new MMarkerIdCommand(project.markers[1], project.track.get(), 8));
    EXPECT_FALSE(command->isRange());
    command->submit("Set ID", project.root.get());
    EXPECT_EQ(project.ids(), (std::vector<std::int32_t>{1, 8}));
    EXPECT_NE(project.processor()->getLastUndoable(), nullptr);
    project.processor()->undo();
    EXPECT_EQ(project.ids(), (std::vector<std::int32_t>{1, 3}));
    project.processor()->redo();
    EXPECT_EQ(project.ids(), (std::vector<std::int32_t>{1, 8}));
}

TEST(MMarkerIdCommand, IdHeldByAnotherMarkerIsSwappedAndUndoSwapsBack) {
    MkidProject project({{false, 3, 0.0}, {false, 5, 5.0}, {false, 1, 9.0}});
    CmRef<MMarkerIdCommand> command(new MMarkerIdCommand(project.markers[0], project.track.get(), 5));
    command->submit("Set ID", project.root.get());
    EXPECT_EQ(project.ids(), (std::vector<std::int32_t>{5, 3, 1}));
    ASSERT_NE(project.processor()->getLastUndoable(), nullptr);
    EXPECT_EQ(command->getId(), 3);  // what the next run gives back

    project.processor()->undo();
    EXPECT_EQ(project.ids(), (std::vector<std::int32_t>{3, 5, 1}));
    project.processor()->redo();
    EXPECT_EQ(project.ids(), (std::vector<std::int32_t>{5, 3, 1}));
    project.processor()->undo();
    EXPECT_EQ(project.ids(), (std::vector<std::int32_t>{3, 5, 1}));
}

TEST(MMarkerIdCommand, UndeletableHolderRefusesAndNothingIsRecorded) {
    MkidProject project({{false, 3, 0.0}, {false, 5, 5.0}});
    project.markers[1]->setDeleteAllowed(false);
    ASSERT_FALSE(project.markers[1]->canDelete());
    CmRef<MMarkerIdCommand> command(new MMarkerIdCommand(project.markers[0], project.track.get(), 5));
    command->submit("Set ID", project.root.get());
    EXPECT_EQ(project.ids(), (std::vector<std::int32_t>{3, 5}));
    EXPECT_FALSE(command->isUndoable());
    EXPECT_EQ(project.processor()->getLastUndoable(), nullptr);
}

TEST(MMarkerIdCommand, KindsKeepTheirOwnIds) {
    // Cycle marker 2 going to 4, which only a position marker uses: no swap. Position
    // marker 4 going to 2, which only the cycle marker used before: no swap either.
    MkidProject project({{true, 2, 0.0}, {false, 4, 3.0}, {false, 1, 6.0}});
    CmRef<MMarkerIdCommand> toFour(new MMarkerIdCommand(project.markers[0], project.track.get(), 4));
    EXPECT_TRUE(toFour->isRange());
    toFour->submit("Set ID", project.root.get());
    EXPECT_EQ(project.ids(), (std::vector<std::int32_t>{4, 4, 1}));

    CmRef<MMarkerIdCommand> toTwo(new MMarkerIdCommand(project.markers[1], project.track.get(), 2));
    toTwo->submit("Set ID", project.root.get());
    EXPECT_EQ(project.ids(), (std::vector<std::int32_t>{4, 2, 1}));

    // Position marker 2 to 1: the other position marker takes 2; the cycle marker stays.
    CmRef<MMarkerIdCommand> toOne(new MMarkerIdCommand(project.markers[1], project.track.get(), 1));
    toOne->submit("Set ID", project.root.get());
    EXPECT_EQ(project.ids(), (std::vector<std::int32_t>{4, 1, 2}));
}

TEST(MMarkerIdCommand, WithoutMarkerTrackOrMarkerNothingRuns) {
    MkidProject project({{false, 3, 0.0}});
    CmRef<MListNode> plainNode(new MListNode("plain"));
    CmRef<MMarkerEvent> notATrack(new MMarkerEvent);

    CmRef<MMarkerIdCommand> noTrack(new MMarkerIdCommand(project.markers[0], nullptr, 4));
    noTrack->executeWithoutUndo();
    EXPECT_FALSE(noTrack->isUndoable());
    CmRef<MMarkerIdCommand> wrongTrack(new MMarkerIdCommand(project.markers[0], notATrack.get(), 4));
    wrongTrack->executeWithoutUndo();
    EXPECT_FALSE(wrongTrack->isUndoable());
    CmRef<MMarkerIdCommand> noMarker(new MMarkerIdCommand(nullptr, project.track.get(), 4));
    noMarker->executeWithoutUndo();
    EXPECT_FALSE(noMarker->isUndoable());
    CmRef<MMarkerIdCommand> byName(static_cast<MMarkerIdCommand*>(createObjectByName("MMarkerIdCommand")));
    ASSERT_TRUE(byName);
    byName->executeWithoutUndo();
    EXPECT_FALSE(byName->isUndoable());
    EXPECT_EQ(project.ids(), (std::vector<std::int32_t>{3}));
}

TEST(MMarkerIdCommand, AffectsTheTrackNodeAndTheMarker) {
    MkidProject project({{false, 3, 0.0}});
    CmRef<MMarkerIdCommand> command(new MMarkerIdCommand(project.markers[0], project.track.get(), 4));
    CmArray nodes(0, 4);
    CmArray events(0, 4);
    command->collectAffected(&nodes, &events);
    ASSERT_EQ(nodes.getCount(), 1);
    EXPECT_EQ(nodes.at(0), project.track->getNode());
    ASSERT_EQ(events.getCount(), 1);
    EXPECT_EQ(events.at(0), project.markers[0]);
}

TEST(MMarkerIdCommand, CloneCarriesEveryField) {
    MkidProject project({{true, 3, 0.0}});
    CmRef<MMarkerIdCommand> command(new MMarkerIdCommand(project.markers[0], project.track.get(), 9));
    command->setUndoable(false);
    CmRef<MMarkerIdCommand> copy(static_cast<MMarkerIdCommand*>(command->clone()));
    EXPECT_EQ(copy->getMarker(), project.markers[0]);
    EXPECT_EQ(copy->getMarkerTrack(), project.track.get());
    EXPECT_EQ(copy->getId(), 9);
    EXPECT_TRUE(copy->isRange());
    EXPECT_EQ(copy->getOptions(), command->getOptions());
    EXPECT_EQ(copy->getState(), command->getState());
}

TEST(MMarkerIdCommand, InterfaceChangeRunsAtOnceOutsideTheHistory) {
    MkidProject project({{false, 3, 0.0}, {false, 5, 5.0}});
    CmRef<MEditContext> context(new MEditContext(project.root.get(), project.track.get()));
    ASSERT_EQ(context->getTrack(), project.track.get());
    auto* face = static_cast<Krelthorn::IMarkerObject*>(project.markers[0]);
    EXPECT_EQ(face->setId(5, static_cast<Krelthorn::IProjectContext*>(context.get()), nullptr),
              Krelthorn::kResultOk);
    EXPECT_EQ(project.ids(), (std::vector<std::int32_t>{5, 3}));
    EXPECT_EQ(face->getId(), 5);
    EXPECT_EQ(project.processor()->getLastUndoable(), nullptr);
}

TEST(MMarkerEventInTrack, CopiedMarkerGetsAUniqueIdWhenInserted) {
    MkidProject project({{false, 1, 0.0}, {false, 2, 5.0}});
    auto* copy = static_cast<MMarkerEvent*>(project.markers[0]->clone());
    ASSERT_TRUE(copy->hasCopyMark());
    CmRef<MInsertCommand> insert(new MInsertCommand(copy, project.track->getMarkerNode()));
    insert->submit("Paste", project.root.get());
    ASSERT_EQ(copy->getContainerNode(), project.track->getMarkerNode());
    EXPECT_FALSE(copy->hasCopyMark());
    EXPECT_EQ(copy->getIdValue(), 3);
    EXPECT_EQ(project.ids(), (std::vector<std::int32_t>{1, 2}));
}

TEST(MMarkerIdCommand, InterfaceChangeWithAProjectEditIsCollected) {
    MkidProject project({{false, 3, 0.0}, {false, 5, 5.0}});
    CmRef<MEditContext> context(new MEditContext(project.root.get(), project.track.get()));
    CmRef<PProjectEdit> edit(new PProjectEdit);
    auto* face = static_cast<Krelthorn::IMarkerObject*>(project.markers[0]);
    EXPECT_EQ(face->setId(5, static_cast<Krelthorn::IProjectContext*>(context.get()),
                          static_cast<Krelthorn::IProjectEdit2*>(edit.get())),
              Krelthorn::kResultOk);
    // Collected only: nothing has changed yet.
    EXPECT_EQ(project.ids(), (std::vector<std::int32_t>{3, 5}));
    CmRef<MMacroCommand> collected(edit->takeCommand());
    ASSERT_TRUE(collected);
    EXPECT_TRUE(collected->containsClass("MMarkerIdCommand"));
    collected->executeWithoutUndo();
    EXPECT_EQ(project.ids(), (std::vector<std::int32_t>{5, 3}));
    collected->undoWithoutHistory();
    EXPECT_EQ(project.ids(), (std::vector<std::int32_t>{3, 5}));
}
