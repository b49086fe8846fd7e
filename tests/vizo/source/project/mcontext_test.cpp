#include "vizo/source/project/mcontext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/meditmethods.h"
#include "vizo/source/project/mroot.h"
#include "tests/vizo/source/project/ctxfixtures.h"

CM_DEFINE_CLASS(CtxEvent, MEvent);

namespace {

TTimeDomain ctxSeconds() { return TTimeDomain(); }

// A project: root > track (seconds) > part; the part's content counts in `partDomain`.
struct CtxProject {
    explicit CtxProject(const TTimeDomain& partDomain, double partStart = 1.0, double partLength = 8.0,
                        double partOffset = 0.0)
        : root(new MRoot(nullptr)),
          track(new CtxEvent(0.0, 100.0, 0.0, CtxEvent::kTrack)),
          part(new CtxEvent(partStart, partLength, partOffset, CtxEvent::kPart)) {
        track->placeIn(root->getNode());
        trackNode = track->giveNode(ctxSeconds());
        part->placeIn(trackNode);
        partNode = part->giveNode(partDomain);
    }
    CmRef<MRoot> root;
    CmRef<CtxEvent> track;
    CmRef<CtxEvent> part;
    MDataNode* trackNode = nullptr;
    MDataNode* partNode = nullptr;
};

class ContextTest : public ::testing::Test {
protected:
    CmRef<CtxTempoTrack> tempo{new CtxTempoTrack};
    TTimeDomain musical() { return TTimeDomain(tempo.get(), nullptr); }
};

}  // namespace

// --- construction and the path ---

TEST_F(ContextTest, RootContextSpansTheRoot) {
    CmRef<MRoot> root(new MRoot(nullptr));
    root->setStart(2.0);
    root->setLength(60.0);
    CmRef<MContext> context(new MContext(root.get()));
    EXPECT_EQ(context->getRoot(), root.get());
    EXPECT_EQ(context->getEvent(), root.get());
    EXPECT_EQ(context->getNode(), root->getNode());
    EXPECT_EQ(context->getDomain().getType(), TTimeDomain::kSeconds);
    EXPECT_DOUBLE_EQ(context->getOrigin().getValue(), 2.0);
    EXPECT_DOUBLE_EQ(context->getEnd().getValue(), 62.0);
    EXPECT_TRUE(context->isA("MContext"));
    EXPECT_TRUE(context->isA("CmObject"));
}

TEST_F(ContextTest, ContextHoldsOneReferenceOnItsEvent) {
    CtxProject project(ctxSeconds());
    const std::int32_t before = project.part->getRefCount();
    {
        CmRef<MContext> parent(MContext::createForNode(project.trackNode));
        ASSERT_TRUE(parent);
        CmRef<MContext> child(new MContext(*parent, project.part.get()));
        EXPECT_EQ(project.part->getRefCount(), before + 1);
        CmRef<MContext> copied(static_cast<MContext*>(child->clone()));
        EXPECT_EQ(project.part->getRefCount(), before + 2);
        EXPECT_EQ(copied->getEvent(), project.part.get());
        EXPECT_EQ(copied->getNode(), project.partNode);
    }
    EXPECT_EQ(project.part->getRefCount(), before);
}

TEST_F(ContextTest, CreateForNodeOfAnUnreferencedNodeGivesNone) {
    CmRef<MDataNode> lonely(new MDataNode("lonely"));
    EXPECT_EQ(MContext::createForNode(lonely.get()), nullptr);
    EXPECT_EQ(MContext::createForNode(nullptr), nullptr);
}

TEST_F(ContextTest, CreateForNodeOfTheTrackListCountsTheRootStartOnce) {
    CmRef<MRoot> root(new MRoot(nullptr));
    root->setStart(2.0);
    root->setLength(30.0);
    root->getNode()->setDomain(TTimeDomain(TTimeDomain::kFps25));
    CmRef<MContext> context(MContext::createForNode(root->getNode()));
    ASSERT_TRUE(context);
    EXPECT_EQ(context->getEvent(), root.get());
    EXPECT_EQ(context->getNode(), root->getNode());
    EXPECT_EQ(context->getDomain().getType(), TTimeDomain::kFps25);
    EXPECT_DOUBLE_EQ(context->localToGlobal(0.0), 2.0);
    EXPECT_DOUBLE_EQ(context->getEnd().getValue(), 32.0 * 25.0);
}

TEST_F(ContextTest, CreateForNodeWithABrokenPathGivesNone) {
    // The part's track lies in no node: the path never reaches a root.
    CtxProject project(ctxSeconds());
    project.track->placeIn(nullptr);
    EXPECT_EQ(MContext::createForNode(project.partNode), nullptr);
}

TEST_F(ContextTest, CreateForNodeInsideAPartFillsTrackAndPart) {
    CtxProject project(musical(), 6.0, 1920.0, 0.0);
    CmRef<MContext> context(MContext::createForNode(project.partNode));
    ASSERT_TRUE(context);
    EXPECT_EQ(context->getRoot(), project.root.get());
    EXPECT_EQ(context->getEvent(), project.part.get());
    EXPECT_EQ(context->getNode(), project.partNode);
    EXPECT_EQ(context->getTrack(), project.track.get());
    EXPECT_EQ(context->getTrackNode(), project.trackNode);
    EXPECT_EQ(context->getPart(), project.part.get());
    EXPECT_EQ(context->getTrackDelay(), 0.0);
    // The context counts in the part's musical domain, its origin where the part lies.
    EXPECT_TRUE(context->getDomain().isMusical());
    EXPECT_DOUBLE_EQ(context->getOrigin().getValue(), tempo->secondsToTicks(6.0));
    EXPECT_DOUBLE_EQ(context->localToGlobal(0.0), 6.0);
}

TEST_F(ContextTest, CreateForNodeStopsAtALoopingTree) {
    // A broken tree whose part lies in its own content.
    CmRef<MDataNode> node(new MDataNode("loop"));
    CmRef<CtxEvent> part(new CtxEvent(0.0, 1.0, 0.0, CtxEvent::kPart));
    part->setNode(node.get());
    part->placeIn(node.get());
    EXPECT_EQ(MContext::createForNode(node.get()), nullptr);
    part->setNode(nullptr);
}

// --- conversions ---

TEST_F(ContextTest, ZeroLengthAndOffsetConvertToZeroInEveryDomain) {
    const std::vector<TTimeDomain> domains = {ctxSeconds(), TTimeDomain(TTimeDomain::kFps25),
                                              TTimeDomain(TTimeDomain::kSamples, 48000.0), musical()};
    for (const TTimeDomain& contentDomain : domains) {
        CtxProject project(contentDomain, 5.0, 3.0, 0.0);
        CmRef<MContext> context(MContext::createForNode(project.trackNode));
        ASSERT_TRUE(context);
        const CtxEvent* part = project.part.get();
        EXPECT_EQ(context->eventLengthToGlobal(part, 0.0), 0.0);
        EXPECT_EQ(context->eventLengthFromGlobal(part, 0.0), 0.0);
        EXPECT_EQ(context->eventOffset(part), 0.0);
        EXPECT_EQ(context->offsetToEvent(part, 0.0), 0.0);
        EXPECT_EQ(context->offsetToGlobal(part, 0.0), 0.0);
    }
}

TEST_F(ContextTest, OneBarLengthDependsOnTheTempoOnlyInAMusicalDomain) {
    // One bar (1920 ticks) of a part before the change at 4 s and one after it.
    CtxProject before(musical(), 0.5, 1920.0);
    CtxProject after(musical(), 6.0, 1920.0);
    CmRef<MContext> beforeContext(MContext::createForNode(before.trackNode));
    CmRef<MContext> afterContext(MContext::createForNode(after.trackNode));
    const double beforeLength = beforeContext->eventLength(before.part.get());
    const double afterLength = afterContext->eventLength(after.part.get());
    EXPECT_NEAR(beforeLength, tempo->ticksToSeconds(tempo->secondsToTicks(0.5) + 1920.0) - 0.5, 1e-9);
    EXPECT_NEAR(afterLength, tempo->ticksToSeconds(tempo->secondsToTicks(6.0) + 1920.0) - 6.0, 1e-9);
    EXPECT_GT(std::fabs(afterLength - beforeLength), 1.0);

    // The same length in seconds converts alike on both sides.
    CtxProject secondsBefore(ctxSeconds(), 0.5, 2.0);
    CtxProject secondsAfter(ctxSeconds(), 6.0, 2.0);
    CmRef<MContext> c1(MContext::createForNode(secondsBefore.trackNode));
    CmRef<MContext> c2(MContext::createForNode(secondsAfter.trackNode));
    EXPECT_DOUBLE_EQ(c1->eventLength(secondsBefore.part.get()), 2.0);
    EXPECT_DOUBLE_EQ(c2->eventLength(secondsAfter.part.get()), 2.0);
}

TEST_F(ContextTest, LocalAndGlobalInvertEachOther) {
    const std::vector<TTimeDomain> domains = {ctxSeconds(), TTimeDomain(TTimeDomain::kFps25),
                                              TTimeDomain(TTimeDomain::kSamples, 44100.0), musical()};
    const double positions[] = {0.0, 0.25, 1.5, 3.99, 4.0, 7.25, 100.0};
    for (const TTimeDomain& contentDomain : domains) {
        // The context of the part's content: its origin lies at 2 s.
        CtxProject project(contentDomain, 2.0, 50.0);
        CmRef<MContext> context(MContext::createForNode(project.partNode));
        ASSERT_TRUE(context);
        EXPECT_NEAR(context->localToGlobal(0.0), 2.0, 1e-9);
        for (double global : positions) {
            const double local = context->globalToLocal(global);
            EXPECT_NEAR(context->localToGlobal(local), global, 1e-9)
                << "domain " << contentDomain.getType() << " at " << global;
            EXPECT_NEAR(context->globalToLocal(context->localToGlobal(local)), local, 1e-6);
        }
    }
}

TEST_F(ContextTest, RulesAAndBInvertEachOtherAcrossDomainsAndPositions) {
    const std::vector<TTimeDomain> domains = {ctxSeconds(), TTimeDomain(TTimeDomain::kFps2997),
                                              TTimeDomain(TTimeDomain::kSamples, 48000.0), musical()};
    struct Case {
        double start;
        double amount;  // a global length or offset in seconds
    };
    const Case cases[] = {{0.5, 1.0}, {3.0, 2.5}, {3.9, 0.2}, {4.0, 1.0}, {6.0, 3.0}, {10.0, 7.5}};
    for (const TTimeDomain& contentDomain : domains) {
        for (const Case& c : cases) {
            CtxProject project(contentDomain, c.start, 1.0);
            CmRef<MContext> context(MContext::createForNode(project.trackNode));
            const CtxEvent* part = project.part.get();
            // Rule A: forward from the start.
            const double length = context->eventLengthFromGlobal(part, c.amount);
            EXPECT_NEAR(context->eventLengthToGlobal(part, length), c.amount, 1e-9)
                << "domain " << contentDomain.getType() << " start " << c.start;
            // Rule B: back from the start (only as far back as the project start).
            const double back = std::fmin(c.amount, c.start);
            const double offset = context->offsetToEvent(part, back);
            EXPECT_NEAR(context->offsetToGlobal(part, offset), back, 1e-9)
                << "domain " << contentDomain.getType() << " start " << c.start;
        }
    }
}

TEST_F(ContextTest, MusicalRuleBMeasuresBackFromTheStart) {
    // A part starting at 5 s with an offset of 1920 ticks: its content starts one bar
    // before, partly before the change (60 bpm after, 120 before).
    CtxProject project(musical(), 5.0, 960.0, 1920.0);
    CmRef<MContext> context(MContext::createForNode(project.trackNode));
    const double expected = 5.0 - tempo->ticksToSeconds(tempo->secondsToTicks(5.0) - 1920.0);
    EXPECT_NEAR(context->eventOffset(project.part.get()), expected, 1e-9);
    EXPECT_NEAR(context->eventContentStart(project.part.get()), 5.0 - expected, 1e-9);
    // Measured forward from the content start the same ticks take longer than back.
    EXPECT_NEAR(context->eventOffsetInOwnDomain(project.part.get()), 1920.0, 1e-6);
}

TEST_F(ContextTest, PositionsRelativeToTheEventRoundTrip) {
    const std::vector<TTimeDomain> domains = {ctxSeconds(), TTimeDomain(TTimeDomain::kFps25), musical()};
    for (const TTimeDomain& contentDomain : domains) {
        CtxProject project(contentDomain, 3.0, 0.0, 0.0);
        CmRef<MContext> context(MContext::createForNode(project.trackNode));
        const CtxEvent* part = project.part.get();
        for (double t : {3.5, 4.0, 6.0}) {
            const double x = context->eventPositionFromGlobal(part, t);
            EXPECT_NEAR(context->eventPositionAt(part, x), t, 1e-9);
            const double y = context->contentPositionFromGlobal(part, t);
            EXPECT_NEAR(context->contentPositionAt(part, y), t, 1e-9);
        }
    }
}

TEST_F(ContextTest, MusicalContextConvertsTicksThroughTheRootTempo) {
    CtxProject project(musical(), 2.0, 10.0);
    project.root->getNode()->setDomain(musical());
    CmRef<MContext> context(MContext::createForNode(project.partNode));
    EXPECT_DOUBLE_EQ(context->secondsToPpq(6.0), tempo->secondsToTicks(6.0));
    EXPECT_DOUBLE_EQ(context->ppqToSeconds(4320.0), tempo->ticksToSeconds(4320.0));
    const double local = 300.0;
    EXPECT_NEAR(context->ppqToLocal(context->localToPpq(local)), local, 1e-9);
}

// --- writing through the context ---

TEST_F(ContextTest, ShortenEventNeverGoesBelowZero) {
    CtxProject project(musical(), 6.0, 960.0);
    CmRef<MContext> context(MContext::createForNode(project.trackNode));
    CtxEvent* part = project.part.get();
    const double global = context->eventLength(part);
    context->shortenEvent(part, global / 2.0);
    EXPECT_NEAR(context->eventLength(part), global / 2.0, 1e-9);
    context->shortenEvent(part, global * 3.0);
    EXPECT_EQ(part->getLength(), 0.0);
    EXPECT_EQ(context->eventLength(part), 0.0);
}

TEST_F(ContextTest, MoveEventStartHandsBackThePreservedValueOnlyWhenAsked) {
    CtxProject project(ctxSeconds(), 2.0, 1.0);
    CmRef<MContext> context(MContext::createForNode(project.partNode));  // origin 2 s
    CmRef<CtxEvent> note(new CtxEvent(1.0, 0.5));
    context->moveEventStart(note.get(), 5.0, true);
    EXPECT_DOUBLE_EQ(note->getStart(), 3.0);
    ASSERT_EQ(note->moves.size(), 1u);
    EXPECT_DOUBLE_EQ(note->moves[0].newStart, 3.0);
    ASSERT_EQ(note->handedBack.size(), 1u);
    EXPECT_DOUBLE_EQ(note->handedBack[0], 1.0 * 10.0 + 1.0);
    context->moveEventStart(note.get(), 4.0, false);
    EXPECT_DOUBLE_EQ(note->getStart(), 2.0);
    EXPECT_EQ(note->handedBack.size(), 1u);
}

TEST_F(ContextTest, SizeEventStartKeepsEndAndContent) {
    const std::vector<TTimeDomain> domains = {ctxSeconds(), musical()};
    for (const TTimeDomain& contentDomain : domains) {
        CtxProject project(contentDomain, 3.0, 0.0, 0.0);
        CmRef<MContext> context(MContext::createForNode(project.trackNode));
        CtxEvent* part = project.part.get();
        context->setEventLength(part, 4.0);  // 3 s .. 7 s, across the change
        const double end = context->eventEnd(part);
        const double content = context->eventContentStart(part);
        context->sizeEventStart(part, 5.0);
        EXPECT_NEAR(context->eventStart(part), 5.0, 1e-9);
        EXPECT_NEAR(context->eventEnd(part), end, 1e-9);
        EXPECT_NEAR(context->eventContentStart(part), content, 1e-9);
    }
}

TEST_F(ContextTest, SetEventEndAndShiftEventStart) {
    CtxProject project(musical(), 2.0, 0.0, 0.0);
    CmRef<MContext> context(MContext::createForNode(project.trackNode));
    CtxEvent* part = project.part.get();
    context->setEventEnd(part, 8.0);
    EXPECT_NEAR(context->eventEnd(part), 8.0, 1e-9);
    context->shiftEventStart(part, 1.5);
    EXPECT_NEAR(context->eventStart(part), 3.5, 1e-9);
    EXPECT_NEAR(context->eventLength(part), 4.5, 1e-9);
    EXPECT_NEAR(context->eventOffset(part), 1.5, 1e-9);
}

TEST_F(ContextTest, EventBaseSizesAndTrimsThroughItsContext) {
    CtxProject project(musical(), 2.0, 0.0, 0.0);
    CmRef<MContext> context(MContext::createForNode(project.trackNode));
    CtxEvent* part = project.part.get();
    context->setEventEnd(part, 8.0);

    double minStart = -1.0;
    double maxStart = -1.0;
    double minEnd = -1.0;
    double maxEnd = -1.0;
    ASSERT_TRUE(part->getSizeLimits(context.get(), true, minStart, maxStart, minEnd, maxEnd));
    EXPECT_EQ(minStart, 0.0);
    EXPECT_NEAR(maxStart, 8.0 - 0.0001, 1e-9);
    EXPECT_NEAR(minEnd, 2.0 + 0.0001, 1e-9);
    EXPECT_EQ(maxEnd, 8640000.0);

    part->trimStart(context.get(), 1.5);
    EXPECT_NEAR(context->eventStart(part), 3.5, 1e-9);
    EXPECT_NEAR(context->eventEnd(part), 8.0, 1e-9);
    EXPECT_NEAR(context->eventOffset(part), 1.5, 1e-9);
    part->trimEnd(context.get(), 2.0);
    EXPECT_NEAR(context->eventEnd(part), 6.0, 1e-9);
    part->trimEnd(context.get(), 100.0);
    EXPECT_EQ(part->getLength(), 0.0);

    // Without a context the trims change nothing.
    const double start = part->getStart();
    part->trimStart(nullptr, 1.0);
    part->trimEnd(project.trackNode, 1.0);
    EXPECT_EQ(part->getStart(), start);
    EXPECT_EQ(part->getLength(), 0.0);
}

TEST_F(ContextTest, TouchingEventsOverlapByZero) {
    CtxProject project(ctxSeconds(), 0.0, 1.0);
    CmRef<MContext> context(MContext::createForNode(project.partNode));
    CmRef<CtxEvent> a(new CtxEvent(1.0, 2.0));
    CmRef<CtxEvent> b(new CtxEvent(3.0, 1.0));
    CmRef<CtxEvent> c(new CtxEvent(2.5, 1.0));
    CmRef<CtxEvent> far(new CtxEvent(10.0, 1.0));
    EXPECT_TRUE(context->eventsOverlap(a.get(), b.get(), 0.0));
    EXPECT_FALSE(context->eventsOverlap(a.get(), b.get(), 0.001));
    EXPECT_TRUE(context->eventsOverlap(a.get(), c.get(), 0.5));
    EXPECT_FALSE(context->eventsOverlap(a.get(), c.get(), 0.51));
    EXPECT_FALSE(context->eventsOverlap(a.get(), far.get(), 0.0));
}

TEST_F(ContextTest, MarkEventRangeWidensTheNodeRange) {
    CtxProject project(ctxSeconds(), 0.0, 1.0);
    CmRef<MContext> context(MContext::createForNode(project.partNode));
    CmRef<CtxEvent> note(new CtxEvent(1.5, 2.0));
    context->markEventRange(note.get(), true);
    double start = 0.0;
    double end = 0.0;
    ASSERT_TRUE(project.partNode->getExtent(start, end));
    EXPECT_DOUBLE_EQ(start, 1.5);
    EXPECT_DOUBLE_EQ(end, 3.5);
    EXPECT_NE(project.partNode->getChangeFlags() & MDataNode::kChangeContent, 0u);
}

// --- domain ---

TEST_F(ContextTest, SetDomainToAnEqualDomainChangesNothing) {
    CtxProject project(TTimeDomain(TTimeDomain::kFps25), 2.0, 100.0);
    CmRef<MContext> context(MContext::createForNode(project.partNode));
    const double origin = context->getOrigin().getValue();
    const double end = context->getEnd().getValue();
    EXPECT_DOUBLE_EQ(origin, 50.0);  // 2 s at 25 frames a second
    context->setDomain(TTimeDomain(TTimeDomain::kFps25));
    EXPECT_EQ(context->getOrigin().getValue(), origin);
    EXPECT_EQ(context->getEnd().getValue(), end);

    // Another domain converts origin and end first.
    context->setDomain(ctxSeconds());
    EXPECT_EQ(context->getDomain().getType(), TTimeDomain::kSeconds);
    EXPECT_DOUBLE_EQ(context->getOrigin().getValue(), 2.0);
    EXPECT_DOUBLE_EQ(context->getEnd().getValue(), end / 25.0);
    EXPECT_EQ(context->getOrigin().getDomain().getType(), TTimeDomain::kSeconds);
}

TEST_F(ContextTest, SetOriginConvertsIntoTheContextDomain) {
    CtxProject project(TTimeDomain(TTimeDomain::kFps25), 0.0, 1.0);
    CmRef<MContext> context(MContext::createForNode(project.partNode));
    EXPECT_DOUBLE_EQ(context->setOrigin(TTime(ctxSeconds(), 3.0)), 75.0);
    EXPECT_DOUBLE_EQ(context->setEnd(TTime(ctxSeconds(), 4.0)), 100.0);
    EXPECT_EQ(context->getOrigin().getDomain().getType(), TTimeDomain::kFps25);
    EXPECT_DOUBLE_EQ(context->localToGlobal(25.0), 4.0);
}

TEST_F(ContextTest, TimeDomainOfAnEventIsItsOwnNodesElseTheContexts) {
    CtxProject project(TTimeDomain(TTimeDomain::kFps25), 0.0, 1.0);
    CmRef<MContext> context(MContext::createForNode(project.trackNode));
    EXPECT_EQ(context->getTimeDomainProvider(), MEditMethods::getDefault());
    EXPECT_EQ(context->timeDomainOf(project.part.get()).getType(), TTimeDomain::kFps25);
    CmRef<CtxEvent> note(new CtxEvent(0.0, 1.0));
    EXPECT_EQ(context->timeDomainOf(note.get()).getType(), TTimeDomain::kSeconds);
    const MContext empty;
    EXPECT_EQ(empty.getTimeDomainProvider(), nullptr);
}

TEST_F(ContextTest, LengthsBetweenEventAndContextDomains) {
    // Content in frames at 25 a second inside a seconds track.
    CtxProject project(TTimeDomain(TTimeDomain::kFps25), 2.0, 50.0, 25.0);
    CmRef<MContext> context(MContext::createForNode(project.trackNode));
    const CtxEvent* part = project.part.get();
    EXPECT_DOUBLE_EQ(context->eventLengthInContext(part), 2.0);
    EXPECT_DOUBLE_EQ(context->eventLengthToContext(part, 75.0), 3.0);
    EXPECT_DOUBLE_EQ(context->contextLengthToEvent(part, 3.0), 75.0);
    EXPECT_DOUBLE_EQ(context->contextOffsetToEvent(part, 1.0), 25.0);
    EXPECT_DOUBLE_EQ(context->eventOffsetInContext(part), 1.0);
    EXPECT_DOUBLE_EQ(context->eventLocalEnd(part), 4.0);
    EXPECT_DOUBLE_EQ(context->eventPositionBeforeEnd(part, 25.0), 3.0);
    EXPECT_DOUBLE_EQ(context->lengthBeforeEndToGlobal(part, 25.0), 1.0);
    EXPECT_DOUBLE_EQ(context->eventDistanceToEnd(part, 3.0), 25.0);
}

TEST_F(ContextTest, AbsoluteAndContextValuesInvert) {
    CtxProject project(ctxSeconds(), 2.0, 10.0);
    CmRef<MContext> context(MContext::createForNode(project.partNode));  // origin 2 s
    TTime local(ctxSeconds(), 1.5);
    TTime frames(TTimeDomain(TTimeDomain::kFps25), 0.0);
    EXPECT_DOUBLE_EQ(context->localToAbsolute(local, frames), (1.5 + 2.0) * 25.0);
    TTime back(ctxSeconds(), 0.0);
    EXPECT_DOUBLE_EQ(context->toContextValue(frames, back), 1.5);
    TTime musicalLocal(musical(), 0.0);
    context->convertLocal(local, musicalLocal);
    TTime secondsAgain(ctxSeconds(), 0.0);
    EXPECT_NEAR(context->convertLocal(musicalLocal, secondsAgain), 1.5, 1e-9);
    TTime timeOut(TTimeDomain(TTimeDomain::kFps25), 0.0);
    EXPECT_DOUBLE_EQ(context->localToTime(1.0, timeOut), 75.0);
}
