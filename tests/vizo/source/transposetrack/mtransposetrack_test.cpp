#include "vizo/source/transposetrack/mtransposetrack.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "frame/source/base/fcomponentregistry.h"
#include "frame/source/base/fmessage.h"
#include "frame/source/graphed/fdefaultpool.h"
#include "frame/source/graphed/fdefaults.h"
#include "frame/source/storage/fattributes.h"
#include "tests/support/objectroundtrip.h"
#include "tests/vizo/source/transposetrack/transposefixtures.h"
#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/project/mrootupdater.h"
#include "vizo/source/project/mtrack.h"
#include "vizo/source/transposetrack/mtransposeevent.h"

namespace {

// Counts what the track tells the transpose context; installed for one test, then the
// program's context is back.
class TptCountingContext : public ITransposeTrackContext {
public:
    TptCountingContext() : previous(mGetTransposeTrackContext()) { mSetTransposeTrackContext(this); }
    ~TptCountingContext() { mSetTransposeTrackContext(previous); }
    TptCountingContext(const TptCountingContext&) = delete;
    TptCountingContext& operator=(const TptCountingContext&) = delete;

    void setTransposeTrack(MTransposeTrackEvent* newTrack) override {
        track = newTrack;
        ++trackSets;
    }
    void invalidateTransposedTracks() override { ++invalidations; }

    MTransposeTrackEvent* track = nullptr;
    int trackSets = 0;
    int invalidations = 0;

private:
    ITransposeTrackContext* previous;
};

FDefaults& tptSection() {
    FDefaults* section = FDefaultPool::program().getSection(MTransposeTrackEvent::kDefaultsSection);
    EXPECT_TRUE(section);
    return *section;
}

// Sets "Use Bounding" for the test and puts back what was there.
class TptDefaultScope {
public:
    explicit TptDefaultScope(std::int32_t value) {
        had = tptSection().queryInt(MTransposeTrackEvent::kUseBoundingKey, saved);
        tptSection().setInt(MTransposeTrackEvent::kUseBoundingKey, value);
    }
    ~TptDefaultScope() {
        if (had) tptSection().setInt(MTransposeTrackEvent::kUseBoundingKey, saved);
        else tptSection().removeAttribute(MTransposeTrackEvent::kUseBoundingKey);
    }
    TptDefaultScope(const TptDefaultScope&) = delete;
    TptDefaultScope& operator=(const TptDefaultScope&) = delete;

private:
    Krelthorn::int32 saved = 0;
    bool had = false;
};

}  // namespace

// --- the track, its node and strategy ------------------------------------------------------

TEST(TransposeTrack, NewTrackIsAProjectWideListWithoutDeviceThatIsNeverCopied) {
    TptDefaultScope defaults(0);
    CmRef<MTransposeTrackEvent> track(new MTransposeTrackEvent(nullptr, "Transpose Track"));
    EXPECT_NE(track->getTrackFlags() & MTrackEvent::kTrackProjectWide, 0u);
    EXPECT_NE(track->getFlags() & MEvent::kCopyInhibited, 0u);
    EXPECT_TRUE(track->isKind("transpose"));
    EXPECT_TRUE(track->isA("MTrackEvent"));
    MTransposeTrackNode* node = track->getTransposeNode();
    ASSERT_TRUE(node);
    EXPECT_TRUE(node->isA("MListNode"));
    EXPECT_TRUE(node->isIndexed());
    EXPECT_STREQ(node->getName().getText(), "Transpose Track");
    EXPECT_EQ(track->copy(0), nullptr);
    EXPECT_EQ(track->copy(1), nullptr);
    EXPECT_EQ(track->clone(), nullptr);
    EXPECT_EQ(track->getEditMethods(), MTransposeTrackEditMethods::instance());
    ASSERT_TRUE(track->getTrackRecord());
}

TEST(TransposeTrack, NodeRefusesAddEventAndTakesEventsThroughItsAccessor) {
    CmRef<MTransposeTrackEvent> track(new MTransposeTrackEvent(nullptr, "Transpose Track"));
    MTransposeTrackNode* node = track->getTransposeNode();
    CmRef<MTransposeEvent> loose(new MTransposeEvent);
    EXPECT_FALSE(node->addEvent(loose.get()));
    EXPECT_EQ(node->getEventCount(), 0);
    EXPECT_EQ(loose->getContainerNode(), nullptr);

    CmRef<MAccessor> writer(node->createAccessor(MAccessor::kWrite));
    ASSERT_TRUE(writer && writer->isA("MTransposeTrackAccessor"));
    auto* added = new MTransposeEvent;
    EXPECT_TRUE(writer->add(added));
    EXPECT_FALSE(writer->add(added));  // already in the list
    writer.reset();
    EXPECT_EQ(node->getEventCount(), 1);
    EXPECT_EQ(added->getContainerNode(), node);
}

TEST(TransposeTrack, ClassRecordsMakeEmptyObjectsByName) {
    const char* names[] = {"MTransposeTrackEvent", "MTransposeTrackNode", "MTransposeTrackAccessor",
                           "MTransposeEvent", "MSetTransposeCommand"};
    const CmClassRecord* records[] = {&MTransposeTrackEvent::classRecord, &MTransposeTrackNode::classRecord,
                                      &MTransposeTrackAccessor::classRecord, &MTransposeEvent::classRecord,
                                      &MSetTransposeCommand::classRecord};
    for (std::size_t i = 0; i < std::size(names); ++i) {
        SCOPED_TRACE(names[i]);
        CmRef<CmObject> made(records[i]->create());
        ASSERT_TRUE(made);
        EXPECT_TRUE(made->isTypeOf(names[i]));
    }
    // An accessor over no node walks nothing.
    CmRef<CmObject> made(MTransposeTrackAccessor::classRecord.create());
    auto* accessor = static_cast<MTransposeTrackAccessor*>(made.get());
    accessor->first();
    EXPECT_EQ(accessor->next(), nullptr);
    CmRef<MTransposeEvent> event(new MTransposeEvent);
    EXPECT_FALSE(accessor->add(event.get()));
}

TEST(TransposeTrack, StrategyAcceptsTransposeEventsOnlyAndMakesFreshOnes) {
    MTransposeTrackEditMethods& methods = *MTransposeTrackEditMethods::instance();
    CmRef<MTransposeEvent> transpose(new MTransposeEvent);
    CmRef<MEvent> plain(new MTransposeTrackEvent);
    EXPECT_TRUE(methods.acceptsEvent(transpose.get(), nullptr));
    EXPECT_FALSE(methods.acceptsEvent(plain.get(), nullptr));
    EXPECT_FALSE(methods.acceptsEvent(nullptr, nullptr));
    for (std::uint8_t kind : {0, 1, 7}) {
        CmRef<MEvent> made(methods.createEvent(nullptr, kind));
        ASSERT_TRUE(made && made->isA("MTransposeEvent"));
        EXPECT_EQ(static_cast<MTransposeEvent*>(made.get())->getTranspose(), 0);
        EXPECT_DOUBLE_EQ(made->getStart(), 0.0);
    }
}

TEST(TransposeTrack, RegisteredTrackClassMakesATrackForARootOnly) {
    ASSERT_TRUE(registerTransposeTrackClass());
    FComponentRegistry& registry = FComponentRegistry::getInstance();
    CmRef<MRoot> root(new MRoot(nullptr));
    CmRef<CmObject> made(registry.createInstance(root.get(), "Track Class", "TransposeTrack"));
    ASSERT_TRUE(made && made->isA("MTransposeTrackEvent"));
    auto* track = static_cast<MTransposeTrackEvent*>(static_cast<MEvent*>(made.get()));
    ASSERT_TRUE(track->getTransposeNode());
    EXPECT_STREQ(track->getTransposeNode()->getName().getText(), "Transpose Track");
    CmRef<MEvent> notARoot(new MTransposeEvent);
    CmRef<CmObject> none(registry.createInstance(notARoot.get(), "Track Class", "TransposeTrack"));
    EXPECT_FALSE(none);
    CmRef<CmObject> nothing(registry.createInstance(nullptr, "Track Class", "TransposeTrack"));
    EXPECT_FALSE(nothing);
}

// --- the bound setting and its default ---------------------------------------------------

TEST(TransposeTrack, NewTrackTakesBoundFromTheDefaultsAndWritesItBackWhenItGoes) {
    struct Case {
        std::int32_t useBounding;
        bool bound;
    };
    const Case cases[] = {{0, false}, {1, true}, {5, true}, {-1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.useBounding);
        TptDefaultScope defaults(c.useBounding);
        CmRef<MTransposeTrackEvent> made(new MTransposeTrackEvent(nullptr, "Transpose Track"));
        EXPECT_EQ(made->isBound(), c.bound);
        CmRef<MTransposeTrackEvent> byName(new MTransposeTrackEvent);
        EXPECT_EQ(byName->isBound(), c.bound);
    }
    TptDefaultScope defaults(0);
    {
        CmRef<MTransposeTrackEvent> closing(new MTransposeTrackEvent(nullptr, "Transpose Track"));
        ASSERT_FALSE(closing->isBound());
        closing->setBoundTranspose(true, true);
    }
    EXPECT_EQ(tptSection().getInt(MTransposeTrackEvent::kUseBoundingKey), 1);
    CmRef<MTransposeTrackEvent> next(new MTransposeTrackEvent(nullptr, "Transpose Track"));
    EXPECT_TRUE(next->isBound());
    next->setBoundTranspose(false, true);
    next.reset();
    EXPECT_EQ(tptSection().getInt(MTransposeTrackEvent::kUseBoundingKey), 0);
}

TEST(TransposeTrack, ChangingBoundInvalidatesUnlessAskedNotTo) {
    TptDefaultScope defaults(0);
    TptCountingContext context;
    CmRef<MTransposeTrackEvent> track(new MTransposeTrackEvent(nullptr, "Transpose Track"));
    track->setBoundTranspose(true);
    EXPECT_TRUE(track->isBound());
    EXPECT_EQ(context.invalidations, 1);
    track->setBoundTranspose(true);  // unchanged
    EXPECT_EQ(context.invalidations, 1);
    track->setBoundTranspose(false, true);
    EXPECT_FALSE(track->isBound());
    EXPECT_EQ(context.invalidations, 1);
    // Without a context nothing is told, and nothing breaks.
    mSetTransposeTrackContext(nullptr);
    track->setBoundTranspose(true);
    EXPECT_TRUE(track->isBound());
}

// --- the transpose context ---------------------------------------------------------------

TEST(TransposeTrack, ActivationAndBeforeActivateMakeItTheContextsTrack) {
    TptCountingContext context;
    CmRef<MRoot> root(new MRoot(nullptr));
    CmRef<MTransposeTrackEvent> track(new MTransposeTrackEvent(root.get(), "Transpose Track"));
    CmRef<FMessage> before(new FMessage("Before Activate"));
    EXPECT_EQ(track->handleMessage(before.get()), 1);
    EXPECT_EQ(context.track, track.get());
    context.track = nullptr;
    track->activate();
    EXPECT_EQ(context.track, track.get());
    track->deactivate();
    EXPECT_EQ(context.track, nullptr);
    EXPECT_EQ(context.trackSets, 3);
}

TEST(TransposeTrack, EventChangesOfItsNodeInvalidateOutsideAMouseManipulation) {
    TptCountingContext context;
    CmRef<MRoot> root(new MRoot(nullptr));
    // In the project's track list (which holds it).
    auto* track = new MTransposeTrackEvent(root.get(), "Transpose Track");
    ASSERT_TRUE(root->getNode()->addEvent(track));
    ASSERT_EQ(track->getRoot(), root.get());
    MTransposeTrackNode* node = track->getTransposeNode();
    struct Case {
        const char* label;
        std::uint32_t changes;
        bool manipulating;
        int invalidations;
    };
    const Case cases[] = {
        {"events added or removed", MDataNode::kChangeEvents, false, 1},
        {"an event changed", MDataNode::kChangeTrackEvent, false, 1},
        {"only the name", MDataNode::kChangeName, false, 0},
        {"while dragging", MDataNode::kChangeEvents, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        context.invalidations = 0;
        root->setRootFlags(MRoot::kRootManipulating, c.manipulating);
        node->clearChangeFlags(0xFFFFFFFFu);
        node->addChangeFlags(c.changes);
        track->update(node, kCmChanged);
        EXPECT_EQ(context.invalidations, c.invalidations);
        node->clearChangeFlags(0xFFFFFFFFu);
    }
    root->setRootFlags(MRoot::kRootManipulating, false);
    // A track outside any project invalidates nothing.
    CmRef<MTransposeTrackEvent> loose(new MTransposeTrackEvent(nullptr, "Transpose Track"));
    context.invalidations = 0;
    loose->getTransposeNode()->addChangeFlags(MDataNode::kChangeEvents);
    loose->update(loose->getTransposeNode(), kCmChanged);
    loose->getTransposeNode()->clearChangeFlags(0xFFFFFFFFu);
    EXPECT_EQ(context.invalidations, 0);
}

// --- stored forms ----------------------------------------------------------------------

TEST(TransposeTrack, BoundMemberIsWrittenOnlyWhenSetAndAbsentClearsIt) {
    for (bool bound : {false, true}) {
        SCOPED_TRACE(bound);
        CmRef<MTransposeTrackEvent> written(new MTransposeTrackEvent(nullptr, "Transpose Track"));
        written->setBoundTranspose(bound, true);
        CmRef<FAttributes> stored(new FAttributes);
        ASSERT_TRUE(written->storeAttributes(*stored));
        Krelthorn::int64 value = 0;
        EXPECT_EQ(stored->getInt64("bound", value), bound);
        if (bound) {
            EXPECT_EQ(value, 1);
        }

        CmRef<MTransposeTrackEvent> read(new MTransposeTrackEvent);
        read->setBoundTranspose(!bound, true);  // whatever it had is replaced
        read->restoreAttributes(*stored);
        EXPECT_EQ(read->isBound(), bound);
    }
    struct Case {
        std::int64_t stored;
        bool bound;
    };
    for (const Case& c : {Case{0, false}, Case{1, true}, Case{3, true}, Case{-2, false}}) {
        SCOPED_TRACE(c.stored);
        CmRef<FAttributes> stored(new FAttributes);
        stored->setInt("bound", c.stored);
        CmRef<MTransposeTrackEvent> read(new MTransposeTrackEvent);
        read->restoreAttributes(*stored);
        EXPECT_EQ(read->isBound(), c.bound);
    }
}

TEST(TransposeTrack, BinaryFormCarriesBoundAndEventsAndLeavesNoBndeAttribute) {
    for (Krelthorn::int16 order : {0, 1}) {
        for (bool bound : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "order " << order << " bound " << bound);
            CmRef<MTransposeTrackEvent> written(new MTransposeTrackEvent(nullptr, "Transpose Track"));
            written->setBoundTranspose(bound, true);
            transposePut(written->getTransposeNode(), 0.0, 2);
            transposePut(written->getTransposeNode(), 1920.0, -3);
            CmRef<CmObject> read = TestSupport::objectRoundTrip(written.get(), order, "MTransposeTrackEvent");
            EXPECT_FALSE(written->hasAttributeById(MTransposeTrackEvent::kBoundAttributeId));
            ASSERT_TRUE(read && read->isA("MTransposeTrackEvent"));
            auto* track = static_cast<MTransposeTrackEvent*>(static_cast<MEvent*>(read.get()));
            EXPECT_EQ(track->isBound(), bound);
            EXPECT_FALSE(track->hasAttributeById(MTransposeTrackEvent::kBoundAttributeId));
            MTransposeTrackNode* node = track->getTransposeNode();
            ASSERT_TRUE(node);
            ASSERT_EQ(node->getEventCount(), 2);
            auto* first = static_cast<MTransposeEvent*>(node->getEvent(0));
            auto* second = static_cast<MTransposeEvent*>(node->getEvent(1));
            EXPECT_EQ(first->getTranspose(), 2);
            EXPECT_EQ(second->getTranspose(), -3);
            EXPECT_DOUBLE_EQ(first->getLength(), 1920.0);
            EXPECT_DOUBLE_EQ(second->getLength(), 16777215.0);
        }
    }
}

TEST(TransposeTrack, BndeIdIsTheFourCharactersInMemoryOrder) {
    EXPECT_EQ(MTransposeTrackEvent::kBoundAttributeId, 0x65646E62u);
}

// A track whose list held 'bnde' (for instance left over in an older file) reads as
// bound, and the attribute is gone afterwards.
TEST(TransposeTrack, BndeInTheStoredListSetsBoundAndIsRemoved) {
    TptDefaultScope defaults(0);
    CmRef<MTransposeTrackEvent> written(new MTransposeTrackEvent(nullptr, "Transpose Track"));
    ASSERT_FALSE(written->isBound());
    // Written through the track event's own writer, as the list stands.
    written->setIntIdAttribute(MTransposeTrackEvent::kBoundAttributeId, 1);
    CmRef<CmObject> read = TestSupport::objectRoundTrip(written.get(), 0, "MTransposeTrackEvent");
    ASSERT_TRUE(read);
    auto* track = static_cast<MTransposeTrackEvent*>(static_cast<MEvent*>(read.get()));
    EXPECT_TRUE(track->isBound());
    EXPECT_FALSE(track->hasAttributeById(MTransposeTrackEvent::kBoundAttributeId));
}

// The whole way: an amount change in an active project reaches the track once the
// project's changes are delivered, and the track has the transposed tracks rebuilt.
TEST(TransposeTrack, AnAmountChangeInAnActiveProjectInvalidatesTheTransposedTracks) {
    TptCountingContext context;
    CmRef<MRoot> root(new MRoot(nullptr));
    auto* track = new MTransposeTrackEvent(root.get(), "Transpose Track");
    ASSERT_TRUE(root->getNode()->addEvent(track));
    ASSERT_TRUE(root->activate());
    EXPECT_EQ(context.track, track);
    MTransposeEvent* event = transposePut(track->getTransposeNode(), 0.0, 0);
    root->getUpdater()->flush(root.get(), kCmChanged);
    context.invalidations = 0;

    CmRef<MSetTransposeCommand> command(new MSetTransposeCommand(event, track->getTransposeNode(), 4));
    command->executeWithoutUndo();
    EXPECT_EQ(event->getTranspose(), 4);
    root->getUpdater()->flush(root.get(), kCmChanged);
    EXPECT_GE(context.invalidations, 1);
    root->deactivate();
    root->getUpdater()->clear();
}
