// Contexts on paths through real track events: the track's record and delay.
#include "vizo/source/project/mcontext.h"

#include <gtest/gtest.h>

#include <vector>

#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/meditcontext.h"
#include "vizo/source/project/mpart.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/project/mtrack.h"
#include "vizo/source/project/mtrackevent.h"
#include "tests/vizo/source/project/testtracks.h"

namespace {

// A record whose device reports a delay.
CmRef<MTrack> ctxTrackRecord(double deviceDelay) {
    CmRef<MTrack> record(new MTrack);
    record->setDeviceDelay(deviceDelay);
    return record;
}

// Adds a part from `start` (seconds) for `length` with a content node of its own to the
// track's node; both stay owned by the tree.
MPartEvent* ctxAddPart(MTrackEvent* track, double start, double length) {
    CmRef<MPartEvent> part(new MPartEvent);
    part->setStart(start);
    part->setLength(length);
    CmRef<MPartNode> content(new MPartNode("Content"));
    part->setNode(content.get());
    MPartEvent* borrowed = part.get();
    return track->getNode()->addEvent(part.detach()) ? borrowed : nullptr;
}

// root > track > part, with the track's own and device delays.
struct CtxTrackProject {
    CtxTrackProject(double delay, double deviceDelay)
        : root(new MRoot(nullptr)), record(ctxTrackRecord(deviceDelay)) {
        auto* made = new MTestTrackEvent("Bass", record.get());
        made->setDelay(delay);
        track = made;
        root->getNode()->addEvent(made);
        part = ctxAddPart(track, 2.0, 4.0);
    }
    CmRef<MRoot> root;
    CmRef<MTrack> record;
    MTestTrackEvent* track = nullptr;  // owned by the root's node
    MPartEvent* part = nullptr;        // owned by the track's node
};

}  // namespace

TEST(ContextOnTracks, CreateForNodeInsideAPartCarriesTheTrackRecordAndDelay) {
    struct Case {
        double delay, deviceDelay, expected;
    };
    for (const Case c : {Case{0.0, 0.0, 0.0}, Case{0.25, 0.0, 0.25}, Case{0.0, 0.125, 0.125},
                         Case{-0.5, 0.2, -0.3}}) {
        SCOPED_TRACE(testing::Message() << c.delay << " + " << c.deviceDelay);
        CtxTrackProject project(c.delay, c.deviceDelay);
        ASSERT_NE(project.part, nullptr);
        CmRef<MContext> context(MContext::createForNode(project.part->getNode()));
        ASSERT_TRUE(context);
        EXPECT_EQ(context->getRoot(), project.root.get());
        EXPECT_EQ(context->getEvent(), project.part);
        EXPECT_EQ(context->getTrack(), project.track);
        EXPECT_EQ(context->getTrackModel(), project.record.get());
        EXPECT_EQ(context->getTrackNode(), project.track->getNode());
        EXPECT_EQ(context->getPart(), project.part);
        EXPECT_DOUBLE_EQ(context->getTrackDelay(), c.expected);
        // The delay is carried for the players; it does not move the content.
        EXPECT_DOUBLE_EQ(context->localToGlobal(0.0), 2.0);
        EXPECT_DOUBLE_EQ(context->getEnd().getValue(), 6.0);
    }
}

TEST(ContextOnTracks, CreateForTheTrackNodeIsTheTracksContextWithoutPart) {
    CtxTrackProject project(0.5, 0.25);
    CmRef<MContext> context(MContext::createForNode(project.track->getNode()));
    ASSERT_TRUE(context);
    EXPECT_EQ(context->getEvent(), project.track);
    EXPECT_EQ(context->getNode(), project.track->getNode());
    EXPECT_EQ(context->getTrack(), project.track);
    EXPECT_EQ(context->getTrackModel(), project.record.get());
    EXPECT_EQ(context->getPart(), nullptr);
    EXPECT_DOUBLE_EQ(context->getTrackDelay(), 0.75);
}

TEST(ContextOnTracks, RootContextHasNoTrack) {
    CtxTrackProject project(0.5, 0.25);
    CmRef<MContext> context(MContext::createForNode(project.root->getNode()));
    ASSERT_TRUE(context);
    EXPECT_EQ(context->getTrack(), nullptr);
    EXPECT_EQ(context->getTrackModel(), nullptr);
    EXPECT_EQ(context->getTrackDelay(), 0.0);
}

TEST(ContextOnTracks, DelaysOfNestedTracksAddUpAndTheInnerTrackWins) {
    CmRef<MRoot> root(new MRoot(nullptr));
    auto* folder = new MTestFolderTrackEvent("Group");
    folder->setDelay(1.0);
    folder->getTrackRecord()->setDeviceDelay(0.5);
    ASSERT_TRUE(root->getNode()->addEvent(folder));
    CmRef<MTrack> innerRecord = ctxTrackRecord(0.25);
    auto* inner = new MTestTrackEvent("Inner", innerRecord.get());
    inner->setDelay(0.125);
    ASSERT_TRUE(folder->addTrack(inner));
    MPartEvent* part = ctxAddPart(inner, 1.0, 2.0);
    ASSERT_NE(part, nullptr);

    CmRef<MContext> context(MContext::createForNode(part->getNode()));
    ASSERT_TRUE(context);
    EXPECT_EQ(context->getTrack(), inner);
    EXPECT_EQ(context->getTrackModel(), innerRecord.get());
    EXPECT_EQ(context->getTrackNode(), inner->getNode());
    EXPECT_EQ(context->getPart(), part);
    EXPECT_DOUBLE_EQ(context->getTrackDelay(), 1.875);

    CmRef<MContext> folderContext(MContext::createForNode(folder->getNode()));
    ASSERT_TRUE(folderContext);
    EXPECT_EQ(folderContext->getTrack(), folder);
    EXPECT_DOUBLE_EQ(folderContext->getTrackDelay(), 1.5);
}

TEST(ContextOnTracks, CopiesAndChildContextsDoNotCountTheDelayTwice) {
    CtxTrackProject project(0.5, 0.25);
    CmRef<MContext> trackContext(MContext::createForNode(project.track->getNode()));
    ASSERT_TRUE(trackContext);
    CmRef<MContext> partContext(new MContext(*trackContext, project.part));
    CmRef<MContext> copied(static_cast<MContext*>(partContext->clone()));
    EXPECT_DOUBLE_EQ(partContext->getTrackDelay(), 0.75);
    EXPECT_DOUBLE_EQ(copied->getTrackDelay(), 0.75);
    EXPECT_EQ(copied->getTrackModel(), project.record.get());
}

TEST(ContextOnTracks, EditContextKeepsTheDelayAcrossRefreshes) {
    CtxTrackProject project(0.5, 0.25);
    {
        CmRef<MEditContext> rootContext(new MEditContext(project.root.get()));
        CmRef<MEditContext> trackContext(new MEditContext(rootContext.get(), project.track));
        CmRef<MEditContext> partContext(new MEditContext(trackContext.get(), project.part));
        EXPECT_DOUBLE_EQ(partContext->getTrackDelay(), 0.75);
        partContext->refresh();
        partContext->refresh();
        EXPECT_DOUBLE_EQ(partContext->getTrackDelay(), 0.75);
        EXPECT_EQ(partContext->getTrackModel(), project.record.get());

        // A changed delay reaches a context re-resolved along its sources.
        project.track->setDelay(1.0);
        trackContext->refresh();
        partContext->refresh();
        EXPECT_DOUBLE_EQ(partContext->getTrackDelay(), 1.25);

        // A context on the track given directly, without source.
        CmRef<MEditContext> direct(new MEditContext(project.root.get(), project.track));
        EXPECT_DOUBLE_EQ(direct->getTrackDelay(), 1.25);
        direct->refresh();
        EXPECT_DOUBLE_EQ(direct->getTrackDelay(), 1.25);
    }
}
