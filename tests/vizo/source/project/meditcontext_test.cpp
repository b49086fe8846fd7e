#include "vizo/source/project/meditcontext.h"

#include <gtest/gtest.h>

#include <vector>

#include "frame/source/base/cmarray.h"
#include "frame/source/base/cmlinkedlist.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/meditmethods.h"
#include "vizo/source/project/mroot.h"
#include "tests/vizo/source/project/ctxfixtures.h"
#include "tests/vizo/source/project/nodewatcher.h"

namespace {

std::vector<CmObject*> ectxElements(const CmContainer& list) {
    std::vector<CmObject*> out;
    for (std::int32_t i = 0; i < list.getCount(); ++i)
        out.push_back(list.at(i));
    return out;
}

// root > track > part, with an edit context on each level.
class EditContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        liveBefore = MEditContext::liveCount();
        root.reset(new MRoot(nullptr));
        root->setLength(600.0);
        track.reset(new CtxEvent(0.0, 100.0, 0.0, CtxEvent::kTrack));
        track->placeIn(root->getNode());
        trackNode = track->giveNode(TTimeDomain());
        part.reset(new CtxEvent(2.0, 8.0, 0.0, CtxEvent::kPart));
        part->placeIn(trackNode);
        partNode = part->giveNode(TTimeDomain());
        rootContext.reset(new MEditContext(root.get()));
        trackContext.reset(new MEditContext(rootContext.get(), track.get()));
    }
    void TearDown() override {
        trackContext.reset();
        rootContext.reset();
        EXPECT_EQ(MEditContext::liveCount(), liveBefore) << "edit contexts left in the list";
    }

    std::int32_t liveBefore = 0;
    CmRef<MRoot> root;
    CmRef<CtxEvent> track;
    CmRef<CtxEvent> part;
    MDataNode* trackNode = nullptr;
    MDataNode* partNode = nullptr;
    CmRef<MEditContext> rootContext;
    CmRef<MEditContext> trackContext;
};

}  // namespace

// --- construction ---

TEST_F(EditContextTest, DerivedContextKeepsItsSourceAndThePath) {
    const std::int32_t sourceRefs = trackContext->getRefCount();
    {
        CmRef<MEditContext> context(new MEditContext(trackContext.get(), part.get()));
        EXPECT_EQ(trackContext->getRefCount(), sourceRefs + 1);
        EXPECT_EQ(context->getSource(), trackContext.get());
        EXPECT_EQ(context->getContextEvent(), part.get());
        EXPECT_EQ(context->getNode(), partNode);
        EXPECT_EQ(context->getTrack(), track.get());
        EXPECT_EQ(context->getPart(), part.get());
        EXPECT_DOUBLE_EQ(context->localToGlobal(0.0), 2.0);
        EXPECT_TRUE(context->isA("MEditContext"));
        EXPECT_TRUE(context->isA("MContext"));

        CmRef<MEditContext> copied(static_cast<MEditContext*>(context->clone()));
        EXPECT_EQ(copied->getSource(), trackContext.get());
        EXPECT_EQ(trackContext->getRefCount(), sourceRefs + 2);
        EXPECT_EQ(copied->getContextEvent(), part.get());
    }
    EXPECT_EQ(trackContext->getRefCount(), sourceRefs);
}

TEST_F(EditContextTest, DirectContextHasNoSourceAndCachesTheOffset) {
    part->setOffset(1.25);
    CmRef<MEditContext> context(new MEditContext(root.get(), part.get()));
    EXPECT_EQ(context->getSource(), nullptr);
    EXPECT_EQ(context->getContextEvent(), part.get());
    EXPECT_EQ(context->getRoot(), root.get());
    EXPECT_EQ(context->getCachedOffset(), 1.25);
    EXPECT_EQ(rootContext->getCachedOffset(), 0.0);
}

// --- the program-wide list ---

TEST_F(EditContextTest, ContextsOfEventGivesBothInCreationOrder) {
    CmRef<MEditContext> first(new MEditContext(trackContext.get(), part.get()));
    CmRef<MEditContext> other(new MEditContext(rootContext.get(), track.get()));
    CmRef<MEditContext> second(new MEditContext(trackContext.get(), part.get()));
    CmLinkedList found;
    EXPECT_TRUE(MEditContext::contextsOfEvent(part.get(), found));
    EXPECT_EQ(ectxElements(found), (std::vector<CmObject*>{first.get(), second.get()}));

    CmRef<CtxEvent> unseen(new CtxEvent(0.0, 1.0));
    CmLinkedList none;
    EXPECT_FALSE(MEditContext::contextsOfEvent(unseen.get(), none));
    EXPECT_TRUE(none.isEmpty());
}

TEST_F(EditContextTest, DestroyedContextIsNotFound) {
    CmRef<MEditContext> first(new MEditContext(trackContext.get(), part.get()));
    CmRef<MEditContext> second(new MEditContext(trackContext.get(), part.get()));
    const std::int32_t live = MEditContext::liveCount();
    EXPECT_EQ(MEditContext::findContextOfNode(partNode), first.get());
    first.reset();
    EXPECT_EQ(MEditContext::liveCount(), live - 1);
    EXPECT_EQ(MEditContext::findContextOfNode(partNode), second.get());
    CmLinkedList found;
    EXPECT_TRUE(MEditContext::contextsOfEvent(part.get(), found));
    EXPECT_EQ(ectxElements(found), (std::vector<CmObject*>{second.get()}));
    second.reset();
    EXPECT_EQ(MEditContext::findContextOfNode(partNode), nullptr);
    CmLinkedList empty;
    EXPECT_FALSE(MEditContext::contextsOfEvent(part.get(), empty));
}

TEST_F(EditContextTest, ContextsOfRootListsOnlyThatRoot) {
    CmRef<MRoot> otherRoot(new MRoot(nullptr));
    CmRef<MEditContext> elsewhere(new MEditContext(otherRoot.get()));
    CmLinkedList found;
    MEditContext::contextsOfRoot(root.get(), found);
    EXPECT_EQ(ectxElements(found), (std::vector<CmObject*>{rootContext.get(), trackContext.get()}));
}

TEST_F(EditContextTest, AnyNodeModifiedWalksTheSourceChain) {
    CmRef<MEditContext> context(new MEditContext(trackContext.get(), part.get()));
    EXPECT_FALSE(MEditContext::anyNodeModified(context.get()));
    trackNode->extendExtent(1.0, 2.0, false);
    EXPECT_TRUE(MEditContext::anyNodeModified(context.get()));
    EXPECT_FALSE(MEditContext::anyNodeModified(rootContext.get()));
    trackNode->resetExtent();
    EXPECT_FALSE(MEditContext::anyNodeModified(context.get()));
}

// --- keeping valid ---

TEST_F(EditContextTest, EndOnlyChangeIsSilentWithOptionOne) {
    CmRef<MEditContext> plain(new MEditContext(trackContext.get(), part.get()));
    CmRef<MEditContext> quiet(new MEditContext(trackContext.get(), part.get()));
    quiet->setOptions(MEditContext::kIgnoreEndChanges);
    NodeWatcher plainSeen;
    NodeWatcher quietSeen;
    NodeWatching w1(plain.get(), plainSeen);
    NodeWatching w2(quiet.get(), quietSeen);

    part->setLength(12.0);                      // only the end moves
    trackNode->extendExtent(2.0, 14.0, true);   // the track's content changed
    plain->update(root.get(), kCmChanged);
    quiet->update(root.get(), kCmChanged);
    EXPECT_EQ(plainSeen.countFor(plain.get()), 1);
    EXPECT_EQ(quietSeen.countFor(quiet.get()), 0);
    // Both rebuilt all the same.
    EXPECT_DOUBLE_EQ(plain->getEnd().getValue(), 14.0);
    EXPECT_DOUBLE_EQ(quiet->getEnd().getValue(), 14.0);

    // A moved start is told even with the option.
    part->setStart(3.0);
    quiet->update(root.get(), kCmChanged);
    EXPECT_EQ(quietSeen.countFor(quiet.get()), 1);
    EXPECT_DOUBLE_EQ(quiet->localToGlobal(0.0), 3.0);
}

TEST_F(EditContextTest, DerivedContextRebuildsOnARootChangeOnlyWhenSomethingChanged) {
    CmRef<MEditContext> context(new MEditContext(trackContext.get(), part.get()));
    NodeWatcher seen;
    NodeWatching watching(context.get(), seen);
    part->setStart(5.0);
    context->update(root.get(), kCmChanged);
    EXPECT_EQ(seen.countFor(context.get()), 0);
    EXPECT_DOUBLE_EQ(context->localToGlobal(0.0), 2.0) << "rebuilt without a reason";

    // A node domain that differs from the context's makes it rebuild.
    partNode->setDomain(TTimeDomain(TTimeDomain::kFps25));
    context->update(root.get(), kCmChanged);
    EXPECT_EQ(seen.countFor(context.get()), 1);
    EXPECT_EQ(context->getDomain().getType(), TTimeDomain::kFps25);
    EXPECT_DOUBLE_EQ(context->localToGlobal(0.0), 5.0);
}

TEST_F(EditContextTest, ContextWithoutSourceRebuildsOnEveryRootChange) {
    NodeWatcher seen;
    NodeWatching watching(rootContext.get(), seen);
    root->setLength(900.0);
    rootContext->update(root.get(), kCmChanged);
    EXPECT_EQ(seen.countFor(rootContext.get()), 1);
    EXPECT_DOUBLE_EQ(rootContext->getEnd().getValue(), 900.0);
    // Nothing moved: rebuilt, not told.
    rootContext->update(root.get(), kCmChanged);
    EXPECT_EQ(seen.countFor(rootContext.get()), 1);
}

TEST_F(EditContextTest, ChangedOffsetIsToldOnceForAnySender) {
    CmRef<MEditContext> context(new MEditContext(trackContext.get(), part.get()));
    NodeWatcher seen;
    NodeWatching watching(context.get(), seen);
    CmRef<MDataNode> unrelated(new MDataNode("other"));
    context->update(unrelated.get(), kCmChanged);
    EXPECT_EQ(seen.countFor(context.get()), 0);
    part->setOffset(0.5);
    context->update(unrelated.get(), kCmChanged);
    EXPECT_EQ(seen.countFor(context.get()), 1);
    EXPECT_EQ(context->getCachedOffset(), 0.5);
    context->update(unrelated.get(), kCmChanged);
    EXPECT_EQ(seen.countFor(context.get()), 1);
}

TEST_F(EditContextTest, TempoChangeRebuildsAndNotifies) {
    CmRef<CtxTempoTrack> tempo(new CtxTempoTrack);
    root->getNode()->setDomain(TTimeDomain(tempo.get(), nullptr));
    CmRef<MEditContext> context(new MEditContext(trackContext.get(), part.get()));
    NodeWatcher seen;
    NodeWatching watching(context.get(), seen);
    CmRef<CtxTempoTrack> otherTempo(new CtxTempoTrack);
    context->update(otherTempo.get(), kCmChanged);
    EXPECT_EQ(seen.countFor(context.get()), 0);
    context->update(tempo.get(), kCmChanged);
    EXPECT_EQ(seen.countFor(context.get()), 1);
    EXPECT_DOUBLE_EQ(context->secondsToPpq(6.0), tempo->secondsToTicks(6.0));
    root->getNode()->setDomain(TTimeDomain());
}

TEST_F(EditContextTest, ContextFollowsANewSourceWhenItsSourceEventLeft) {
    CmRef<MEditContext> context(new MEditContext(trackContext.get(), part.get()));
    // The track is replaced by another that takes over its content node.
    CmRef<CtxEvent> newTrack(new CtxEvent(0.0, 100.0, 0.0, CtxEvent::kTrack));
    newTrack->placeIn(root->getNode());
    newTrack->setNode(trackNode);
    track->setNode(nullptr);
    CmRef<MEditContext> newTrackContext(new MEditContext(rootContext.get(), newTrack.get()));
    NodeWatcher seen;
    NodeWatching watching(context.get(), seen);

    // Without the events-changed bit nothing is looked for.
    context->update(root.get(), kCmChanged);
    EXPECT_EQ(context->getSource(), trackContext.get());

    trackNode->addChangeFlags(MDataNode::kChangeEvents);
    const std::int32_t refs = newTrackContext->getRefCount();
    context->update(root.get(), kCmChanged);
    EXPECT_EQ(context->getSource(), newTrackContext.get());
    EXPECT_EQ(newTrackContext->getRefCount(), refs + 1);
    EXPECT_EQ(context->getTrack(), newTrack.get());
    EXPECT_EQ(seen.countFor(context.get()), 1);
    trackNode->clearChangeFlags(MDataNode::kChangeEvents);
}

TEST_F(EditContextTest, RefreshReResolvesThePath) {
    CmRef<MEditContext> context(new MEditContext(trackContext.get(), part.get()));
    context->setFlag(true);
    context->setUserValue(42);
    part->setStart(7.0);
    part->setOffset(1.0);
    context->refresh();
    EXPECT_DOUBLE_EQ(context->localToGlobal(0.0), 6.0);  // the content start
    EXPECT_EQ(context->getCachedOffset(), 1.0);
    EXPECT_TRUE(context->getFlag());
    EXPECT_EQ(context->getUserValue(), 42);
    EXPECT_EQ(context->getPart(), part.get());
}

// --- the interface ---

TEST_F(EditContextTest, CreateChildContextNeedsAnEventWithANode) {
    CmRef<CtxEvent> note(new CtxEvent(1.0, 0.5));
    note->placeIn(partNode);
    CmRef<MEditContext> partContext(new MEditContext(trackContext.get(), part.get()));
    const std::int32_t live = MEditContext::liveCount();
    Krelthorn::IProjectContext* face = partContext.get();
    EXPECT_EQ(face->createChildContext(static_cast<Krelthorn::IProjectObject2*>(note.get())), nullptr);
    EXPECT_EQ(face->createChildContext(partNode), nullptr);
    EXPECT_EQ(face->createChildContext(nullptr), nullptr);
    EXPECT_EQ(MEditContext::liveCount(), live);

    Krelthorn::IProjectContext* trackFace = trackContext.get();
    Krelthorn::IProjectContext* child =
        trackFace->createChildContext(static_cast<Krelthorn::IProjectObject2*>(part.get()));
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(MEditContext::liveCount(), live + 1);
    EXPECT_EQ(child->getSourceContext(), trackFace);
    EXPECT_EQ(child->getEvent(), static_cast<Krelthorn::IProjectObject2*>(part.get()));
    EXPECT_DOUBLE_EQ(child->secondsToPpq(1.0), 960.0);  // the default 120 beats a minute
    child->release();
    EXPECT_EQ(MEditContext::liveCount(), live);
}

TEST_F(EditContextTest, QueryInterfaceAnswersTheProjectContext) {
    void* found = nullptr;
    ASSERT_EQ(trackContext->queryInterface(Krelthorn::IProjectContext::iid, &found), Krelthorn::kResultOk);
    EXPECT_EQ(found, static_cast<Krelthorn::IProjectContext*>(trackContext.get()));
    static_cast<Krelthorn::IProjectContext*>(found)->release();
    EXPECT_EQ(rootContext->getSourceContext(), nullptr);
    EXPECT_EQ(cmObjectBehind(static_cast<Krelthorn::IProjectContext*>(trackContext.get())), trackContext.get());
}

TEST_F(EditContextTest, StrategyOperationsGoThroughTheEventsStrategy) {
    CmRef<MEditContext> partContext(new MEditContext(trackContext.get(), part.get()));
    CmRef<CtxEvent> note(new CtxEvent(0.0, 1.0));
    EXPECT_FALSE(partContext->accepts(note.get()));
    EXPECT_EQ(partContext->createEvent(1), nullptr);
    EXPECT_EQ(partContext->placeEvent(note.get(), 5.0), note.get());
    EXPECT_DOUBLE_EQ(note->getStart(), 3.0);  // the part's content starts at 2 s

    CmLinkedList sources;
    sources.append(note.get());
    CmLinkedList copies;
    copies.setOwnership(kCmOwning);
    EXPECT_TRUE(partContext->copyEvents(sources, copies, 0));
    ASSERT_EQ(copies.getCount(), 1);
    EXPECT_NE(copies.at(0), note.get());

    const MEditContext empty;
    EXPECT_EQ(const_cast<MEditContext&>(empty).placeEvent(note.get(), 1.0), nullptr);
}

// --- the default strategy ---

TEST(EditMethodsTest, DefaultAnswers) {
    MEditMethods* methods = MEditMethods::getDefault();
    ASSERT_NE(methods, nullptr);
    EXPECT_EQ(MEditMethods::getDefault(), methods);
    CmRef<CtxEvent> note(new CtxEvent(0.0, 1.0));
    EXPECT_FALSE(methods->acceptsEvent(note.get(), nullptr));
    EXPECT_TRUE(methods->prepareEvent(nullptr, note.get()));
    EXPECT_EQ(methods->createEvent(nullptr, 0), nullptr);
    EXPECT_EQ(note->getEditMethods(), methods);
    EXPECT_FALSE(methods->isSelectedThroughTrack(nullptr, note.get(), nullptr));
}

TEST(EditMethodsTest, TimeDomainForPrefersTheEventsOwnNode) {
    MEditMethods* methods = MEditMethods::getDefault();
    CmRef<CtxEvent> part(new CtxEvent(0.0, 1.0, 0.0, CtxEvent::kPart));
    part->giveNode(TTimeDomain(TTimeDomain::kFps30));
    CmRef<CtxEvent> note(new CtxEvent(0.0, 1.0));
    MContext context;
    context.setDomain(TTimeDomain(TTimeDomain::kFps24));
    EXPECT_EQ(methods->timeDomainFor(&context, part.get()).getType(), TTimeDomain::kFps30);
    EXPECT_EQ(methods->timeDomainFor(&context, note.get()).getType(), TTimeDomain::kFps24);
    EXPECT_EQ(methods->timeDomainFor(nullptr, note.get()).getType(), TTimeDomain::kSeconds);
    part->setNode(nullptr);
}

TEST(EditMethodsTest, CanSplitRefusesLockedAndPointEvents) {
    class CtxPoint : public CtxEvent {
    public:
        bool isPointEvent() const override { return true; }
    };
    MEditMethods* methods = MEditMethods::getDefault();
    CmRef<CtxEvent> note(new CtxEvent(0.0, 1.0));
    EXPECT_TRUE(methods->canSplit(note.get()));
    CmRef<CtxPoint> point(new CtxPoint);
    EXPECT_FALSE(methods->canSplit(point.get()));
    CmRef<CtxEvent> locked(new CtxEvent(0.0, 1.0));
    locked->lockEdits();
    EXPECT_FALSE(methods->canSplit(locked.get()));
    EXPECT_FALSE(methods->canSplit(nullptr));
}

TEST(EditMethodsTest, CopyEventsChoosesSharedCopiesByMode) {
    CmRef<CtxEvent> plain(new CtxEvent(0.0, 1.0, 0.0, CtxEvent::kPart));
    plain->giveNode(TTimeDomain());
    CmRef<CtxEvent> shared(new CtxEvent(2.0, 1.0, 0.0, CtxEvent::kPart));
    MDataNode* sharedNode = shared->giveNode(TTimeDomain());
    CmRef<CtxEvent> sharer(new CtxEvent(4.0, 1.0, 0.0, CtxEvent::kPart));
    sharer->setNode(sharedNode);
    CmLinkedList sources;
    sources.append(plain.get());
    sources.append(shared.get());

    struct Case {
        std::int32_t mode;
        std::vector<Krelthorn::int32> plainAsked;
        std::vector<Krelthorn::int32> sharedAsked;
    };
    const Case cases[] = {{0, {0}, {0}}, {1, {2}, {2}}, {2, {0}, {2}}};
    for (const Case& c : cases) {
        plain->copyModes.clear();
        shared->copyModes.clear();
        CmLinkedList copies;
        copies.setOwnership(kCmOwning);
        EXPECT_TRUE(MEditMethods::getDefault()->copyEvents(nullptr, sources, copies, c.mode));
        EXPECT_EQ(copies.getCount(), 2);
        EXPECT_EQ(plain->copyModes, c.plainAsked) << "mode " << c.mode;
        EXPECT_EQ(shared->copyModes, c.sharedAsked) << "mode " << c.mode;
        ASSERT_NE(copies.at(1), nullptr);
        EXPECT_DOUBLE_EQ(static_cast<CtxEvent*>(copies.at(1))->getStart(), 2.0);
    }
    plain->setNode(nullptr);
    shared->setNode(nullptr);
    sharer->setNode(nullptr);
}

TEST(EditMethodsTest, FailedCopyReleasesOnlyTheNewCopies) {
    CmRef<CtxEvent> first(new CtxEvent(0.0, 1.0));
    CmRef<CtxEvent> second(new CtxEvent(1.0, 1.0));
    CmRef<CtxEvent> refusing(new CtxEvent(2.0, 1.0));
    refusing->refuseCopy = true;
    CmRef<CtxEvent> before(new CtxEvent(9.0, 1.0));
    CmLinkedList sources;
    sources.append(first.get());
    sources.append(second.get());
    sources.append(refusing.get());

    const std::uint16_t modes[] = {kCmReferencesOnly, kCmOwning, kCmSharing};
    for (std::uint16_t ownership : modes) {
        CmLinkedList target;
        target.setOwnership(ownership);
        if (ownership != kCmReferencesOnly) before->addRefCount();  // the target's own
        target.append(before.get());
        const std::int32_t beforeRefs = before->getRefCount();
        EXPECT_FALSE(MEditMethods::getDefault()->copyEvents(nullptr, sources, target, 0));
        EXPECT_EQ(ectxElements(target), (std::vector<CmObject*>{before.get()})) << ownership;
        EXPECT_EQ(before->getRefCount(), beforeRefs);
        EXPECT_EQ(target.getOwnership(), ownership);
        if (ownership == kCmSharing) before->releaseCount();  // sharing added one more
    }
}

TEST(EditMethodsTest, PreferencesReadFalseUntilBound) {
    MEditMethods* methods = MEditMethods::getDefault();
    EXPECT_FALSE(methods->deletesOverlaps());
    EXPECT_FALSE(MEditMethods::isPartNameToTrack());
    EXPECT_FALSE(MEditMethods::isAutomationFollowingEvents());
    MEditMethods::setAutomationFollowingEvents(true);  // unbound: nowhere to write
    EXPECT_FALSE(MEditMethods::isAutomationFollowingEvents());

    bool deleteOverlaps = true;
    bool partName = true;
    bool follows = false;
    MEditMethods::bindDeleteOverlaps(&deleteOverlaps);
    MEditMethods::bindPartNameToTrack(&partName);
    MEditMethods::bindAutomationFollowsEvents(&follows);
    EXPECT_TRUE(methods->deletesOverlaps());
    EXPECT_TRUE(MEditMethods::isPartNameToTrack());
    MEditMethods::setAutomationFollowingEvents(true);
    EXPECT_TRUE(follows);
    EXPECT_TRUE(MEditMethods::isAutomationFollowingEvents());
    deleteOverlaps = false;
    EXPECT_FALSE(methods->deletesOverlaps());
    MEditMethods::bindDeleteOverlaps(nullptr);
    MEditMethods::bindPartNameToTrack(nullptr);
    MEditMethods::bindAutomationFollowsEvents(nullptr);
    EXPECT_FALSE(MEditMethods::isPartNameToTrack());
}

TEST(EditMethodsTest, EventLengthIsTakenInTheContextDomain) {
    CmRef<CtxEvent> part(new CtxEvent(0.0, 50.0, 0.0, CtxEvent::kPart));
    part->giveNode(TTimeDomain(TTimeDomain::kFps25));
    CmRef<MRoot> root(new MRoot(nullptr));
    const MContext context(root.get());  // seconds
    EXPECT_DOUBLE_EQ(MEditMethods::getDefault()->getEventLength(&context, part.get()), 2.0);
    // A context on nothing has no strategy: every event counts in its domain.
    const MContext empty;
    EXPECT_DOUBLE_EQ(MEditMethods::getDefault()->getEventLength(&empty, part.get()), 50.0);
    EXPECT_DOUBLE_EQ(MEditMethods::getDefault()->getEventLength(nullptr, part.get()), 50.0);
    part->setNode(nullptr);
}
