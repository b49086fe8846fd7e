// The editing operations of the default strategy: copies, time setting, cropping,
// gluing, private nodes, and the copy and paste of one track's range.

#include "vizo/source/project/meditmethods.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frame/source/base/cmarray.h"
#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/cmobject.h"
#include "tests/vizo/source/project/testevents.h"
#include "tests/vizo/source/project/testtracks.h"
#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/mcommand.h"
#include "vizo/source/project/mcommandpreparer.h"
#include "vizo/source/project/mcontext.h"
#include "vizo/source/project/mlistnode.h"
#include "vizo/source/project/mpart.h"
#include "vizo/source/project/mpostcommands.h"
#include "vizo/source/project/mrange.h"
#include "vizo/source/project/mreplacecommand.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/project/mrootupdater.h"
#include "vizo/source/project/mtracklist.h"
#include "vizo/source/project/mtransfer.h"
#include "vizo/source/project/mvirtualgroup.h"

namespace {

// A note: times of its own, counted while alive.
class EdmNote : public TaggedTestEvent<EdmNote, TimedTestEvent> {
public:
    EdmNote() = default;
    EdmNote(double startTime, double lengthTime) : TaggedTestEvent(0, startTime, lengthTime) {}
    EdmNote(const EdmNote& other) = default;
    CmObject* clone() const override { return new EdmNote(*this); }
    void lock(std::uint32_t bits) { setLockFlags(bits); }
};

// A marker-like event without extent.
class EdmPoint : public EdmNote {
public:
    explicit EdmPoint(double at) : EdmNote(at, 0.0) {}
    EdmPoint(const EdmPoint& other) = default;
    CmObject* clone() const override { return new EdmPoint(*this); }
    bool isPointEvent() const override { return true; }
};

// A part whose full copy (mode 0) gets a clone of the content, as real part kinds do;
// copies may be refused to make copyEvents fail halfway.
class EdmPart : public TaggedTestEvent<EdmPart, TimedTestEvent> {
public:
    EdmPart() = default;
    EdmPart(double startTime, double lengthTime) : TaggedTestEvent(0, startTime, lengthTime) {}
    EdmPart(const EdmPart& other) : TaggedTestEvent(other) {}
    CmObject* clone() const override { return new EdmPart(*this); }
    bool isPart() const override { return true; }
    MEvent* copy(Krelthorn::int32 mode) override {
        if (refuseCopy) return nullptr;
        auto* made = new EdmPart(*this);
        if (node) {
            if (mode == 2) {
                made->setNode(node);
            } else {
                CmRef<MDataNode> own(static_cast<MDataNode*>(node->clone()));
                made->setNode(own.get());
            }
        }
        return made;
    }
    bool refuseCopy = false;
};

// A strategy that accepts every event, for pastes (the base accepts none).
class EdmAcceptingMethods : public MEditMethods {
public:
    bool acceptsEvent(MEvent* /*event*/, MContext* /*context*/) override { return true; }
};

EdmAcceptingMethods& edmAccepting() {
    static EdmAcceptingMethods methods;
    return methods;
}

class EdmTrack : public MTestTrackEvent {
public:
    explicit EdmTrack(const char* name) : MTestTrackEvent(name) {}
    MEditMethods* getEditMethods() const override { return &edmAccepting(); }
};

// An automation lane of a track: a track kind that accepts every event.
class EdmLane : public EdmTrack {
public:
    explicit EdmLane(const char* name) : EdmTrack(name) {}
    bool isAutomationTrack() const override { return true; }
};

struct EdmTimes {
    double start;
    double length;
    bool operator==(const EdmTimes& other) const {
        return start == other.start && length == other.length;
    }
};

std::ostream& operator<<(std::ostream& out, const EdmTimes& times) {
    return out << "[" << times.start << " +" << times.length << "]";
}

std::vector<EdmTimes> edmTimesOf(const MDataNode* node) {
    std::vector<EdmTimes> seen;
    for (std::int32_t i = 0; i < node->getEventCount(); ++i) {
        const MEvent* event = node->getEvent(i);
        seen.push_back({event->getStart(), event->getLength()});
    }
    return seen;
}

std::vector<EdmTimes> edmTimesOf(const MTransferTrack& transfer) {
    std::vector<EdmTimes> seen;
    for (CmIDLink* link = transfer.getEvents().getHead(); link; link = link->getNextLink()) {
        const auto* event = static_cast<const MEvent*>(link);
        seen.push_back({event->getStart(), event->getLength()});
    }
    return seen;
}

// An activated project with two tracks whose strategy accepts every event; contexts on
// each track. Local time equals global time (seconds, origin 0).
class EditMethodsOpsTest : public ::testing::Test {
protected:
    void SetUp() override {
        notesBefore = EdmNote::live();
        partsBefore = EdmPart::live();
        root->activate();
        first = new EdmTrack("First");
        second = new EdmTrack("Second");
        ASSERT_TRUE(root->getNode()->addEvent(first));
        ASSERT_TRUE(root->getNode()->addEvent(second));
        rootContext = CmRef<MContext>(new MContext(root.get()));
        firstContext = CmRef<MContext>(new MContext(*rootContext, first));
        secondContext = CmRef<MContext>(new MContext(*rootContext, second));
    }
    void TearDown() override {
        MReplaceCommand::runEndOfChange(root.get());
        firstContext = CmRef<MContext>();
        secondContext = CmRef<MContext>();
        rootContext = CmRef<MContext>();
        root->getUpdater()->clear();
        root = CmRef<MRoot>();
        EXPECT_EQ(EdmNote::live(), notesBefore) << "notes leaked or released twice";
        EXPECT_EQ(EdmPart::live(), partsBefore) << "parts leaked or released twice";
    }

    // The node takes the reference; the event is borrowed.
    template <class Event>
    Event* place(MDataNode* node, Event* event) {
        EXPECT_TRUE(node->addEvent(event));
        return event;
    }
    EdmNote* note(double start, double length) { return place(first->getNode(), new EdmNote(start, length)); }

    // The preparer's main macro with a reference of the test's own.
    static CmRef<MMacroCommand> takeMacro(MCommandPreparer& preparer) {
        return CmRef<MMacroCommand>::share(preparer.getMacro());
    }

    // The tracks' strategy: the default one, except that it accepts every event.
    MEditMethods* methods = &edmAccepting();
    CmRef<MRoot> root{new MRoot(nullptr)};
    EdmTrack* first = nullptr;   // the track list's
    EdmTrack* second = nullptr;  // the track list's
    CmRef<MContext> rootContext;
    CmRef<MContext> firstContext;
    CmRef<MContext> secondContext;
    int notesBefore = 0;
    int partsBefore = 0;
};

// --- copyEvents ---

TEST_F(EditMethodsOpsTest, CopyEventsModeTwoSharesOnlyNodesThatAreAlreadyShared) {
    CmRef<MListNode> content(new MListNode("shared"));
    place(content.get(), new EdmNote(0.0, 1.0));
    CmRef<EdmPart> shared(new EdmPart(0.0, 4.0));
    CmRef<EdmPart> sharer(new EdmPart(8.0, 4.0));
    shared->setNode(content.get());
    sharer->setNode(content.get());
    CmRef<MListNode> ownContent(new MListNode("own"));
    place(ownContent.get(), new EdmNote(0.5, 1.0));
    CmRef<EdmPart> plain(new EdmPart(4.0, 4.0));
    plain->setNode(ownContent.get());

    CmLinkedList sources;
    sources.append(shared.get());
    sources.append(plain.get());
    CmLinkedList copies;
    copies.setOwnership(kCmOwning);
    ASSERT_TRUE(methods->copyEvents(root.get(), sources, copies, 2));
    ASSERT_EQ(copies.getCount(), 2);
    auto* sharedCopy = static_cast<EdmPart*>(copies.at(0));
    auto* fullCopy = static_cast<EdmPart*>(copies.at(1));
    EXPECT_EQ(sharedCopy->getNode(), content.get());
    EXPECT_EQ(content->getReferrers().getCount(), 3);
    ASSERT_NE(fullCopy->getNode(), nullptr);
    EXPECT_NE(fullCopy->getNode(), ownContent.get());
    EXPECT_EQ(fullCopy->getNode()->getEventCount(), 1);
    EXPECT_EQ(ownContent->getReferrers().getCount(), 1);
    EXPECT_DOUBLE_EQ(fullCopy->getStart(), 4.0);
    copies.removeAll();
    for (EdmPart* part : {shared.get(), sharer.get(), plain.get()}) part->setNode(nullptr);
}

TEST_F(EditMethodsOpsTest, CopyEventsFailureReleasesThePartialCopies) {
    CmRef<EdmPart> a(new EdmPart(0.0, 1.0));
    CmRef<EdmPart> b(new EdmPart(1.0, 1.0));
    CmRef<EdmPart> refusing(new EdmPart(2.0, 1.0));
    refusing->refuseCopy = true;
    CmLinkedList sources;
    sources.append(a.get());
    sources.append(b.get());
    sources.append(refusing.get());
    const std::uint16_t ownerships[] = {kCmReferencesOnly, kCmOwning, kCmSharing};
    for (std::uint16_t ownership : ownerships) {
        const int live = EdmPart::live();
        CmArray copies(0, 10);
        copies.setOwnership(ownership);
        EXPECT_FALSE(methods->copyEvents(root.get(), sources, copies, 0)) << ownership;
        EXPECT_EQ(copies.getCount(), 0) << ownership;
        EXPECT_EQ(EdmPart::live(), live) << "copies of ownership " << ownership << " left alive";
    }
}

// --- setEventTime ---

TEST_F(EditMethodsOpsTest, SetEventTimeToWhereTheEventLiesAddsNothing) {
    EdmNote* event = note(2.0, 3.0);
    struct Case {
        std::uint32_t flags;
        double position;
    };
    const Case cases[] = {{0x0, 2.0}, {0x2, 2.0}, {0x1, 5.0}, {0x3, 5.0}, {0x4, 4.0}};
    for (const Case& c : cases) {
        MCommandPreparer preparer(root.get(), nullptr, false);
        EXPECT_FALSE(methods->setEventTime(c.flags, event, firstContext.get(), &preparer, c.position))
            << "flags " << c.flags;
        EXPECT_TRUE(preparer.isEmpty()) << "flags " << c.flags;
    }
}

TEST_F(EditMethodsOpsTest, SetEventTimeMovesOrSizesEitherEdge) {
    struct Case {
        std::uint32_t flags;
        double position;
        double start;
        double length;
        double offset;
    };
    const Case cases[] = {
        {0x0, 4.0, 4.0, 1.0, 0.0},   // the start moves with the content, the end stays
        {0x2, 4.0, 4.0, 1.0, 2.0},   // the start is sized: the content stays in place
        {0x1, 6.0, 2.0, 4.0, -1.0},  // the end moves with the content
        {0x3, 6.0, 2.0, 4.0, 0.0},   // the end is sized
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        EdmNote* event = note(2.0, 3.0);
        MCommandPreparer preparer(root.get(), nullptr, false);
        ASSERT_TRUE(methods->setEventTime(c.flags, event, firstContext.get(), &preparer, c.position));
        CmRef<MMacroCommand> macro = takeMacro(preparer);
        macro->executeWithoutUndo();
        EXPECT_DOUBLE_EQ(event->getStart(), c.start);
        EXPECT_DOUBLE_EQ(event->getLength(), c.length);
        EXPECT_DOUBLE_EQ(event->getOffset(), c.offset);
        macro->undoWithoutHistory();
        EXPECT_EQ((EdmTimes{event->start, event->length}), (EdmTimes{2.0, 3.0}));
        EXPECT_DOUBLE_EQ(event->getOffset(), 0.0);
    }
}

// --- mute and remove ---

TEST_F(EditMethodsOpsTest, MuteEventRefusesEditLockedEvents) {
    EdmNote* free = note(0.0, 1.0);
    EdmNote* locked = note(2.0, 1.0);
    locked->lock(MEvent::kEditsLocked);
    MCommandPreparer refused(root.get(), nullptr, false);
    EXPECT_FALSE(methods->muteEvent(&refused, firstContext.get(), locked, true));
    EXPECT_TRUE(refused.isEmpty());

    MCommandPreparer preparer(root.get(), nullptr, false);
    ASSERT_TRUE(methods->muteEvent(&preparer, firstContext.get(), free, true));
    CmRef<MMacroCommand> macro = takeMacro(preparer);
    macro->executeWithoutUndo();
    EXPECT_TRUE(free->isMutedFlag());
    macro->undoWithoutHistory();
    EXPECT_FALSE(free->isMutedFlag());
}

TEST_F(EditMethodsOpsTest, RemoveEventGoesThroughThePreparersDeletabilityTest) {
    EdmNote* kept = note(0.0, 1.0);
    kept->setDeleteAllowed(false);
    EdmNote* removed = note(2.0, 1.0);
    MCommandPreparer preparer(root.get(), nullptr, false);
    EXPECT_FALSE(methods->removeEvent(&preparer, firstContext.get(), kept));
    ASSERT_TRUE(methods->removeEvent(&preparer, firstContext.get(), removed));
    CmRef<MMacroCommand> macro = takeMacro(preparer);
    macro->executeWithoutUndo();
    EXPECT_EQ(edmTimesOf(first->getNode()), (std::vector<EdmTimes>{{0.0, 1.0}}));
    macro->undoWithoutHistory();
    EXPECT_EQ(first->getNode()->getEventCount(), 2);
}

// --- cropping ---

TEST_F(EditMethodsOpsTest, CropToRangeSizesEventsOverTheBorders) {
    note(0.0, 4.0);                                       // over both borders
    note(1.5, 1.0);                                       // inside
    note(2.0, 2.0);                                       // over the end
    note(0.5, 4.0)->lock(MEvent::kSizeLocked);            // size locked: stays
    note(5.0, 1.0);                                       // after the range
    MCommandPreparer test(root.get(), nullptr, false);
    EXPECT_TRUE(methods->cropToRange(&test, firstContext.get(), 1.0, 2.0, true, nullptr));
    EXPECT_TRUE(test.isEmpty());

    MCommandPreparer preparer(root.get(), nullptr, false);
    ASSERT_TRUE(methods->cropToRange(&preparer, firstContext.get(), 1.0, 2.0, false, nullptr));
    CmRef<MMacroCommand> macro = takeMacro(preparer);
    macro->executeWithoutUndo();
    EXPECT_EQ(edmTimesOf(first->getNode()),
              (std::vector<EdmTimes>{{0.5, 4.0}, {1.0, 2.0}, {1.5, 1.0}, {2.0, 1.0}, {5.0, 1.0}}));
    MEvent* cropped = first->getNode()->getEvent(1);
    EXPECT_DOUBLE_EQ(cropped->getOffset(), 1.0);  // its content stayed in place
    macro->undoWithoutHistory();
    EXPECT_EQ(edmTimesOf(first->getNode()),
              (std::vector<EdmTimes>{{0.0, 4.0}, {0.5, 4.0}, {1.5, 1.0}, {2.0, 2.0}, {5.0, 1.0}}));
}

TEST_F(EditMethodsOpsTest, CropToRangeWithNothingToCropAnswersFalse) {
    note(1.5, 1.0);
    note(5.0, 1.0);
    struct Case {
        double start;
        double length;
        bool testOnly;
    };
    const Case cases[] = {{1.0, 2.0, true}, {1.0, 2.0, false}, {0.0, 10.0, false}, {2.0, 0.0, false},
                          {2.0, -1.0, true}};
    for (const Case& c : cases) {
        MCommandPreparer preparer(root.get(), nullptr, false);
        EXPECT_FALSE(methods->cropToRange(&preparer, firstContext.get(), c.start, c.length, c.testOnly, nullptr))
            << c.start << " +" << c.length;
        EXPECT_TRUE(preparer.isEmpty());
    }
}

TEST_F(EditMethodsOpsTest, CropEventSizesOneEdgeToAPositionInside) {
    struct Case {
        bool atStart;
        double position;
        bool answer;
        EdmTimes result;
    };
    const Case cases[] = {
        {true, 3.0, true, {3.0, 2.0}},
        {true, 2.0, false, {2.0, 3.0}},   // not after the start
        {true, 6.0, false, {2.0, 3.0}},   // past the end: would give a negative length
        {false, 4.0, true, {2.0, 2.0}},
        {false, 5.0, false, {2.0, 3.0}},  // not before the end
        {false, 1.0, false, {2.0, 3.0}},  // before the start
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.atStart ? "start " : "end ") + std::to_string(c.position));
        EdmNote* event = note(2.0, 3.0);
        MCommandPreparer test(root.get(), nullptr, false);
        EXPECT_EQ(methods->cropEvent(&test, c.atStart, event, firstContext.get(), c.position, true), c.answer);
        EXPECT_TRUE(test.isEmpty());
        MCommandPreparer preparer(root.get(), nullptr, false);
        EXPECT_EQ(methods->cropEvent(&preparer, c.atStart, event, firstContext.get(), c.position, false),
                  c.answer);
        takeMacro(preparer)->executeWithoutUndo();
        EXPECT_EQ((EdmTimes{event->getStart(), event->getLength()}), c.result);
        ASSERT_TRUE(first->getNode()->removeEvent(event));
        event->releaseCount();
    }
}

// --- glue ---

class EditMethodsGlueTest : public EditMethodsOpsTest {
protected:
    // A part of the first track with one note of its own content.
    MPartEvent* part(double start, double length, bool withContent = true) {
        auto* made = new MPartEvent;
        made->setStart(start);
        made->setLength(length);
        if (withContent) {
            CmRef<MPartNode> content(new MPartNode("content"));
            place(content.get(), new EdmNote(0.0, length));
            made->setNode(content.get());
        }
        return place(first->getNode(), made);
    }
};

TEST_F(EditMethodsGlueTest, GlueReplacesThePartsThatWentIntoTheResult) {
    MPartEvent* a = part(0.0, 2.0);
    MPartEvent* b = part(2.0, 2.0);
    MPartEvent* c = part(4.0, 2.0, false);  // no content: nothing glues to it
    CmLinkedList events;
    for (MEvent* event : {static_cast<MEvent*>(a), static_cast<MEvent*>(b), static_cast<MEvent*>(c)})
        events.append(event);
    MCommandPreparer preparer(root.get(), nullptr, false);
    ASSERT_TRUE(methods->glue(&preparer, events, firstContext.get()));
    CmRef<MMacroCommand> macro = takeMacro(preparer);
    macro->executeWithoutUndo();
    EXPECT_EQ(edmTimesOf(first->getNode()), (std::vector<EdmTimes>{{0.0, 4.0}, {4.0, 2.0}}));
    ASSERT_EQ(first->getNode()->getEventCount(), 2);
    MEvent* glued = first->getNode()->getEvent(0);
    EXPECT_NE(glued, a);
    ASSERT_NE(glued->getNode(), nullptr);
    EXPECT_EQ(edmTimesOf(glued->getNode()), (std::vector<EdmTimes>{{0.0, 2.0}, {2.0, 2.0}}));
    EXPECT_EQ(first->getNode()->getEvent(1), c);
    macro->undoWithoutHistory();
    EXPECT_EQ(edmTimesOf(first->getNode()), (std::vector<EdmTimes>{{0.0, 2.0}, {2.0, 2.0}, {4.0, 2.0}}));
    EXPECT_EQ(first->getNode()->getEvent(0), a);
}

TEST_F(EditMethodsGlueTest, GlueRefusesWhatCannotBeGlued) {
    MPartEvent* a = part(0.0, 2.0);
    MPartEvent* b = part(2.0, 2.0);
    MPartEvent* bare = part(4.0, 2.0, false);
    CmLinkedList pair;
    pair.append(a);
    pair.append(b);
    CmLinkedList single;
    single.append(a);
    CmLinkedList startsBare;
    startsBare.append(bare);
    startsBare.append(a);
    struct Case {
        const char* label;
        const CmLinkedList* events;
        MContext* context;
        std::uint32_t trackLocks;
    };
    const Case cases[] = {
        {"one event", &single, firstContext.get(), 0},
        {"no context", &pair, nullptr, 0},
        {"first glue fails", &startsBare, firstContext.get(), 0},
        {"locked track", &pair, firstContext.get(), MEvent::kSizeLocked},
    };
    for (const Case& c : cases) {
        first->setLockFlags(c.trackLocks);
        MCommandPreparer preparer(root.get(), nullptr, false);
        EXPECT_FALSE(methods->glue(&preparer, *c.events, c.context)) << c.label;
        EXPECT_TRUE(preparer.isEmpty()) << c.label;
    }
    first->setLockFlags(0);
}

// --- private nodes ---

TEST_F(EditMethodsGlueTest, MakeNodeUniqueGivesTheEventAClonedNode) {
    MPartEvent* a = part(0.0, 2.0);
    auto* sharer = new MPartEvent;
    sharer->setStart(4.0);
    sharer->setLength(2.0);
    MDataNode* shared = a->getNode();
    sharer->setNode(shared);
    place(first->getNode(), sharer);
    ASSERT_TRUE(methods->canMakeNodeUnique(a));

    MCommandPreparer preparer(root.get(), nullptr, false);
    ASSERT_TRUE(methods->makeNodeUnique(&preparer, firstContext.get(), a));
    CmRef<MMacroCommand> macro = takeMacro(preparer);
    macro->executeWithoutUndo();
    ASSERT_NE(a->getNode(), shared);
    EXPECT_EQ(sharer->getNode(), shared);
    EXPECT_EQ(edmTimesOf(a->getNode()), edmTimesOf(shared));
    EXPECT_NE(a->getNode()->getEvent(0), shared->getEvent(0));
    EXPECT_EQ(shared->getReferrers().getCount(), 1);
    macro->undoWithoutHistory();
    EXPECT_EQ(a->getNode(), shared);
    EXPECT_EQ(shared->getReferrers().getCount(), 2);
}

TEST_F(EditMethodsGlueTest, CanMakeNodeUniqueNeedsAnEditableEventWithANode) {
    MPartEvent* plain = part(0.0, 2.0);
    MPartEvent* bare = part(2.0, 2.0, false);
    MPartEvent* locked = part(4.0, 2.0);
    locked->setLockFlags(MEvent::kEditsLocked);
    MPartEvent* temporary = part(6.0, 2.0);
    temporary->setTemporary(true);
    struct Case {
        const char* label;
        MEvent* event;
        bool expected;
    };
    const Case cases[] = {{"plain", plain, true},
                          {"no node", bare, false},
                          {"edits locked", locked, false},
                          {"temporary", temporary, false},
                          {"none", nullptr, false}};
    for (const Case& c : cases) EXPECT_EQ(methods->canMakeNodeUnique(c.event), c.expected) << c.label;
    MCommandPreparer preparer(root.get(), nullptr, false);
    EXPECT_FALSE(methods->makeNodeUnique(&preparer, firstContext.get(), bare));
    EXPECT_TRUE(preparer.isEmpty());
}

// --- range copies ---

TEST_F(EditMethodsOpsTest, CopyRangeTrimsToTheRangeUnlessOnlyWholeEventsAreTaken) {
    note(0.0, 1.0);   // before the range
    note(1.0, 4.0);   // over both borders
    note(2.5, 1.0);   // inside
    note(3.5, 2.0);   // over the end
    place(first->getNode(), new EdmPoint(4.0));  // a point at the range end
    place(first->getNode(), new EdmPoint(4.5));  // after it
    struct Case {
        std::uint32_t flags;
        std::vector<EdmTimes> copied;
    };
    const Case cases[] = {
        {0x0, {{0.0, 2.0}, {0.5, 1.0}, {1.5, 0.5}, {2.0, 0.0}}},
        {0x2, {{0.5, 1.0}, {2.0, 0.0}}},
        {0x4, {{0.0, 2.0}, {0.5, 1.0}, {1.5, 0.5}, {2.0, 0.0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        CmRef<MTransferTrack> transfer(methods->copyRange(firstContext.get(), 2.0, 2.0, c.flags, 0, nullptr));
        ASSERT_TRUE(transfer);
        EXPECT_EQ(edmTimesOf(*transfer), c.copied);
        EXPECT_EQ(transfer->getSourceEvent(), first);
        EXPECT_EQ(transfer->getName(), "First");
    }
    // The piece over both borders keeps its content in place.
    CmRef<MTransferTrack> transfer(methods->copyRange(firstContext.get(), 2.0, 2.0, 0x0, 0, nullptr));
    ASSERT_TRUE(transfer);
    EXPECT_DOUBLE_EQ(static_cast<MEvent*>(transfer->getEvents().getHead())->getOffset(), 1.0);
    // The originals stay as they were.
    EXPECT_EQ(edmTimesOf(first->getNode()),
              (std::vector<EdmTimes>{{0.0, 1.0}, {1.0, 4.0}, {2.5, 1.0}, {3.5, 2.0}, {4.0, 0.0}, {4.5, 0.0}}));
}

TEST_F(EditMethodsOpsTest, CopyRangeOfNothingOrWithAFailedCopyGivesNone) {
    note(0.0, 1.0);
    CmRef<EdmPart> refusing(new EdmPart(2.5, 1.0));
    refusing->refuseCopy = true;
    EXPECT_EQ(methods->copyRange(firstContext.get(), 5.0, 2.0, 0, 0, nullptr), nullptr);
    place(first->getNode(), refusing.detach());
    note(2.0, 1.0);
    const int live = EdmNote::live();
    EXPECT_EQ(methods->copyRange(firstContext.get(), 2.0, 2.0, 0, 0, nullptr), nullptr);
    EXPECT_EQ(EdmNote::live(), live);
    EXPECT_EQ(methods->copyRange(nullptr, 2.0, 2.0, 0, 0, nullptr), nullptr);
}

TEST_F(EditMethodsOpsTest, CopyRangeChoosesByPositionLockWithFlagOne) {
    note(2.0, 1.0)->lock(MEvent::kPositionLocked | MEvent::kSizeLocked);
    note(3.0, 0.5)->setCopyAllowed(false);
    struct Case {
        std::uint32_t flags;
        std::vector<EdmTimes> copied;
        std::uint32_t firstLocks;
    };
    const Case cases[] = {
        {0x0, {{0.0, 1.0}}, MEvent::kSizeLocked},  // copyable ones; the position lock is cleared
        {0x1, {{1.0, 0.5}}, 0},                    // those not position locked, locks kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        CmRef<MTransferTrack> transfer(methods->copyRange(firstContext.get(), 2.0, 2.0, c.flags, 0, nullptr));
        ASSERT_TRUE(transfer);
        EXPECT_EQ(edmTimesOf(*transfer), c.copied);
        EXPECT_EQ(static_cast<MEvent*>(transfer->getEvents().getHead())->getFlags() & MEvent::kLockMask,
                  c.firstLocks);
    }
}

TEST_F(EditMethodsOpsTest, CopyRangePutsGroupedEventsIntoOneMappedGroup) {
    EdmNote* a = note(2.0, 1.0);
    EdmNote* b = note(3.0, 0.5);
    note(2.5, 0.25);  // not grouped
    MVirtualGroupEvent* group = root->createVirtualGroup("Pair");
    ASSERT_NE(group, nullptr);
    ASSERT_TRUE(group->getNode()->addEvent(a));
    ASSERT_TRUE(group->getNode()->addEvent(b));

    CmRef<MTransferMatrix> matrix(new MTransferMatrix);
    MTransferGroupMap map(matrix.get());
    CmRef<MTransferTrack> transfer(methods->copyRange(firstContext.get(), 2.0, 2.0, 0, 0, &map));
    ASSERT_TRUE(transfer);
    ASSERT_EQ(matrix->getVirtualGroups().getCount(), 1);
    auto* copied = static_cast<MVirtualGroupEvent*>(matrix->getVirtualGroups().getHead());
    EXPECT_STREQ(copied->getName(), "Pair");
    std::vector<MEvent*> members;
    for (std::int32_t i = 0; i < copied->getNode()->getEventCount(); ++i)
        members.push_back(copied->getNode()->getEvent(i));
    std::vector<MEvent*> inTransfer;
    for (CmIDLink* link = transfer->getEvents().getHead(); link; link = link->getNextLink())
        inTransfer.push_back(static_cast<MEvent*>(link));
    ASSERT_EQ(inTransfer.size(), 3u);
    EXPECT_EQ(members, (std::vector<MEvent*>{inTransfer[0], inTransfer[2]}));
    EXPECT_EQ(map.findMatchingGroup(group), copied);
    // The source group keeps its own members.
    EXPECT_EQ(group->getNode()->getEventCount(), 2);
}

// --- range pastes ---

class EditMethodsPasteTest : public EditMethodsOpsTest {
protected:
    // [0] ticks, [1] seconds.
    void setRange(double start, double end) {
        range[1] = MRange(start, end);
        range[0] = MRange(rootContext->secondsToPpq(start), rootContext->secondsToPpq(end));
    }
    MRange range[2];
};

TEST_F(EditMethodsPasteTest, PasteRangePlacesTheCopiesAtThePastePosition) {
    note(1.0, 4.0);
    note(2.5, 1.0);
    note(3.5, 2.0);
    place(first->getNode(), new EdmPoint(4.0));
    CmRef<MTransferTrack> transfer(methods->copyRange(firstContext.get(), 2.0, 2.0, 0, 0, nullptr));
    ASSERT_TRUE(transfer);
    struct Case {
        double start;
        double end;
        std::vector<EdmTimes> pasted;
    };
    const Case cases[] = {
        {10.0, 12.0, {{10.0, 2.0}, {10.5, 1.0}, {11.5, 0.5}, {12.0, 0.0}}},
        {10.0, 11.0, {{10.0, 1.0}, {10.5, 0.5}}},  // cut at the range end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.end);
        setRange(c.start, c.end);
        MCommandPreparer preparer(root.get(), nullptr, false);
        ASSERT_TRUE(methods->pasteRange(&preparer, secondContext.get(), transfer.get(), range, 0, 0, nullptr));
        CmRef<MMacroCommand> macro = takeMacro(preparer);
        macro->executeWithoutUndo();
        EXPECT_EQ(edmTimesOf(second->getNode()), c.pasted);
        macro->undoWithoutHistory();
        EXPECT_EQ(second->getNode()->getEventCount(), 0);
    }
    // The transfer is read, not consumed.
    EXPECT_EQ(transfer->getEvents().getCount(), 4);
}

TEST_F(EditMethodsPasteTest, PasteRangeRefusesALockedTrackAndIgnoresWhatTheStrategyRefuses) {
    note(2.0, 1.0);
    CmRef<MTransferTrack> transfer(methods->copyRange(firstContext.get(), 2.0, 2.0, 0, 0, nullptr));
    ASSERT_TRUE(transfer);
    setRange(10.0, 12.0);
    second->setLockFlags(MEvent::kPositionLocked);
    MCommandPreparer locked(root.get(), nullptr, false);
    EXPECT_FALSE(methods->pasteRange(&locked, secondContext.get(), transfer.get(), range, 0, 0, nullptr));
    EXPECT_TRUE(locked.isEmpty());
    second->setLockFlags(0);

    struct Case {
        const char* label;
        MEditMethods* strategy;
        std::uint32_t flags;
    };
    const Case cases[] = {
        {"the default strategy accepts no event", MEditMethods::getDefault(), 0x0},
        {"only automation, and there is none", methods, 0x800},
    };
    for (const Case& c : cases) {
        MCommandPreparer preparer(root.get(), nullptr, false);
        EXPECT_TRUE(c.strategy->pasteRange(&preparer, secondContext.get(), transfer.get(), range, c.flags, 0,
                                           nullptr))
            << c.label;
        EXPECT_TRUE(preparer.isEmpty()) << c.label;
    }
}

TEST_F(EditMethodsPasteTest, OnePasteListsAllItsCopiesInOneOverlapRemoval) {
    note(2.0, 1.0);
    note(3.0, 0.5);
    CmRef<MTransferTrack> transfer(methods->copyRange(firstContext.get(), 2.0, 2.0, 0, 0, nullptr));
    ASSERT_TRUE(transfer);
    setRange(10.0, 12.0);
    bool deleteOverlaps = true;
    MEditMethods::bindDeleteOverlaps(&deleteOverlaps);
    struct Case {
        const char* label;
        bool preference;
        std::uint32_t flags;
        std::int32_t listed;  // -1: no overlap removal
    };
    const Case cases[] = {{"preference on", true, 0x0, 2},
                          {"overlaps kept by the caller", true, 0x80, -1},
                          {"preference off", false, 0x0, -1}};
    for (const Case& c : cases) {
        deleteOverlaps = c.preference;
        MCommandPreparer preparer(root.get(), nullptr, false);
        ASSERT_TRUE(methods->pasteRange(&preparer, secondContext.get(), transfer.get(), range, c.flags, 0, nullptr));
        MMacroCommand* post = preparer.getPostMacro(false);
        if (c.listed < 0) {
            EXPECT_TRUE(!post || post->isEmpty()) << c.label;
            continue;
        }
        ASSERT_NE(post, nullptr) << c.label;
        ASSERT_EQ(post->getCount(), 1) << c.label;
        CmObject* only = post->getCommands().at(0);
        ASSERT_TRUE(only->isA("MRemoveOverlapsPostCommand")) << c.label;
        EXPECT_EQ(static_cast<MRemoveOverlapsPostCommand*>(only)->getEvents().getCount(), c.listed) << c.label;
    }
    MEditMethods::bindDeleteOverlaps(nullptr);
}

TEST_F(EditMethodsPasteTest, PasteRangeOfASingleEventInsertsItAtTheRangeStart) {
    CmRef<EdmNote> single(new EdmNote(0.0, 1.5));
    setRange(7.0, 9.0);
    MCommandPreparer preparer(root.get(), nullptr, false);
    ASSERT_TRUE(methods->pasteRange(&preparer, secondContext.get(), single.get(), range, 0x10, 0, nullptr));
    CmRef<MMacroCommand> macro = takeMacro(preparer);
    macro->executeWithoutUndo();
    EXPECT_EQ(edmTimesOf(second->getNode()), (std::vector<EdmTimes>{{7.0, 1.5}}));
    EXPECT_EQ(second->getNode()->getEvent(0), single.get());
    EXPECT_TRUE(single->isSelectedFlag());
    macro->undoWithoutHistory();
    EXPECT_EQ(second->getNode()->getEventCount(), 0);
}

TEST_F(EditMethodsPasteTest, PastedGroupMembersJoinOneGroupOfTheTargetProject) {
    EdmNote* a = note(2.0, 1.0);
    EdmNote* b = note(3.0, 0.5);
    MVirtualGroupEvent* group = root->createVirtualGroup("Pair");
    ASSERT_TRUE(group->getNode()->addEvent(a));
    ASSERT_TRUE(group->getNode()->addEvent(b));
    CmRef<MTransferMatrix> matrix(new MTransferMatrix);
    CmRef<MTransferTrack> transfer;
    {
        MTransferGroupMap copyMap(matrix.get());
        transfer.reset(methods->copyRange(firstContext.get(), 2.0, 2.0, 0, 0, &copyMap));
    }
    ASSERT_TRUE(transfer);
    setRange(10.0, 12.0);
    MTransferGroupMap pasteMap(matrix.get());
    MCommandPreparer preparer(root.get(), nullptr, false);
    ASSERT_TRUE(methods->pasteRange(&preparer, secondContext.get(), transfer.get(), range, 0, 0, &pasteMap));
    CmRef<MMacroCommand> macro = takeMacro(preparer);
    macro->executeWithoutUndo();
    ASSERT_EQ(second->getNode()->getEventCount(), 2);
    MVirtualGroupEvent* pastedGroup = root->findVirtualGroupOf(second->getNode()->getEvent(0));
    ASSERT_NE(pastedGroup, nullptr);
    EXPECT_NE(pastedGroup, group);
    EXPECT_EQ(root->findVirtualGroupOf(second->getNode()->getEvent(1)), pastedGroup);
    EXPECT_STREQ(pastedGroup->getName(), "Pair");
    macro->undoWithoutHistory();
    EXPECT_EQ(second->getNode()->getEventCount(), 0);
    EXPECT_EQ(pastedGroup->getNode()->getEventCount(), 0);
}

TEST_F(EditMethodsPasteTest, ATransferOfAnotherDomainTypeIsConvertedThroughItsSourceContext) {
    first->getNode()->setDomain(TTimeDomain(TTimeDomain::kFps25));
    CmRef<MContext> framesContext(new MContext(*rootContext, first));
    note(50.0, 25.0);  // 2 s, 1 s long
    CmRef<MTransferTrack> transfer(methods->copyRange(framesContext.get(), 2.0, 2.0, 0, 0, nullptr));
    ASSERT_TRUE(transfer);
    EXPECT_EQ(edmTimesOf(*transfer), (std::vector<EdmTimes>{{0.0, 25.0}}));
    setRange(10.0, 12.0);

    CmRef<MTransferMatrix> matrix(new MTransferMatrix);
    matrix->setRange(2.0, 4.0, framesContext.get());
    MTransferGroupMap withoutSource(matrix.get());
    MCommandPreparer refused(root.get(), nullptr, false);
    EXPECT_FALSE(methods->pasteRange(&refused, secondContext.get(), transfer.get(), range, 0, 0, &withoutSource));
    EXPECT_FALSE(methods->pasteRange(&refused, secondContext.get(), transfer.get(), range, 0, 0, nullptr));
    EXPECT_TRUE(refused.isEmpty());

    MTransferGroupMap map(matrix.get());
    map.setSourceContext(framesContext.get());
    MCommandPreparer preparer(root.get(), nullptr, false);
    ASSERT_TRUE(methods->pasteRange(&preparer, secondContext.get(), transfer.get(), range, 0, 0, &map));
    takeMacro(preparer)->executeWithoutUndo();
    ASSERT_EQ(second->getNode()->getEventCount(), 1);
    EXPECT_NEAR(second->getNode()->getEvent(0)->getStart(), 10.0, 1e-9);
    EXPECT_NEAR(second->getNode()->getEvent(0)->getLength(), 1.0, 1e-9);
}

TEST_F(EditMethodsPasteTest, AutomationLanesTravelWithTheirTrack) {
    CmRef<MTrackList> firstLanes(new MTrackList("lanes"));
    auto* volume = new EdmLane("Volume");
    ASSERT_TRUE(firstLanes->addEvent(volume));
    ASSERT_TRUE(first->setAutomationNode(firstLanes.get()));
    place(volume->getNode(), new EdmNote(2.5, 0.5));
    note(2.0, 1.0);
    CmRef<MTrackList> secondLanes(new MTrackList("lanes"));
    auto* target = new EdmLane("Volume");
    ASSERT_TRUE(secondLanes->addEvent(target));
    ASSERT_TRUE(second->setAutomationNode(secondLanes.get()));

    CmRef<MTransferTrack> transfer(methods->copyRange(firstContext.get(), 2.0, 2.0, 0, 0, nullptr));
    ASSERT_TRUE(transfer);
    ASSERT_EQ(transfer->getAutomation().getCount(), 1);
    auto* lane = static_cast<MTransferAutoTrack*>(transfer->getAutomation().getHead());
    EXPECT_EQ(lane->getParameterName(), "Volume");
    ASSERT_NE(lane->getTransfer(), nullptr);
    EXPECT_EQ(edmTimesOf(*lane->getTransfer()), (std::vector<EdmTimes>{{0.5, 0.5}}));

    setRange(10.0, 12.0);
    struct Case {
        std::uint32_t flags;
        std::vector<EdmTimes> events;
        std::vector<EdmTimes> automation;
    };
    const Case cases[] = {
        {0x0, {{10.0, 1.0}}, {{10.5, 0.5}}},
        {0x100, {{10.0, 1.0}}, {}},  // no automation
        {0x800, {}, {{10.5, 0.5}}},  // only automation
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        MCommandPreparer preparer(root.get(), nullptr, false);
        ASSERT_TRUE(methods->pasteRange(&preparer, secondContext.get(), transfer.get(), range, c.flags, 0, nullptr));
        CmRef<MMacroCommand> macro = takeMacro(preparer);
        macro->executeWithoutUndo();
        EXPECT_EQ(edmTimesOf(second->getNode()), c.events);
        EXPECT_EQ(edmTimesOf(target->getNode()), c.automation);
        macro->undoWithoutHistory();
    }
    first->setAutomationNode(nullptr);
    second->setAutomationNode(nullptr);
}

// --- helpers ---

TEST_F(EditMethodsOpsTest, ForeignSharedPartsAreSharedPartsOfAnotherDomainType) {
    CmRef<MListNode> musical(new MListNode("frames"));
    musical->setDomain(TTimeDomain(TTimeDomain::kFps25));
    CmRef<MListNode> linear(new MListNode("linear"));
    CmRef<EdmPart> sharedMusical(new EdmPart(0.0, 1.0));
    CmRef<EdmPart> otherMusical(new EdmPart(2.0, 1.0));
    sharedMusical->setNode(musical.get());
    otherMusical->setNode(musical.get());
    CmRef<EdmPart> sharedLinear(new EdmPart(0.0, 1.0));
    CmRef<EdmPart> otherLinear(new EdmPart(2.0, 1.0));
    sharedLinear->setNode(linear.get());
    otherLinear->setNode(linear.get());
    CmRef<MListNode> single(new MListNode("single"));
    single->setDomain(TTimeDomain(TTimeDomain::kFps25));
    CmRef<EdmPart> alone(new EdmPart(0.0, 1.0));
    alone->setNode(single.get());
    struct Case {
        const char* label;
        MEvent* event;
        bool expected;
    };
    const Case cases[] = {{"shared, in frames, in a track in seconds", sharedMusical.get(), true},
                          {"shared, of the track's type", sharedLinear.get(), false},
                          {"not shared", alone.get(), false}};
    for (const Case& c : cases)
        EXPECT_EQ(MEditMethods::isForeignSharedPart(c.event, firstContext.get()), c.expected) << c.label;
    EXPECT_FALSE(MEditMethods::isForeignSharedPart(sharedMusical.get(), rootContext.get())) << "no track";
    for (EdmPart* part : {sharedMusical.get(), otherMusical.get(), sharedLinear.get(), otherLinear.get(), alone.get()})
        part->setNode(nullptr);
}

// A strategy that shows every event selected through its folder.
class EdmFolderMethods : public MEditMethods {
public:
    bool isSelectedThroughTrack(MEvent* track, MEvent* /*event*/, MContext* /*context*/) override {
        asked.push_back(track);
        return answer;
    }
    std::vector<MEvent*> asked;
    bool answer = true;
};

EdmFolderMethods& edmFolderMethods() {
    static EdmFolderMethods methods;
    return methods;
}

class EdmFolder : public MTestFolderTrackEvent {
public:
    explicit EdmFolder(const char* name) : MTestFolderTrackEvent(name) {}
    MEditMethods* getEditMethods() const override { return &edmFolderMethods(); }
};

TEST_F(EditMethodsOpsTest, SelectedViaFolderAsksTheTracksOnTheWayUp) {
    auto* outer = new EdmFolder("Outer");
    auto* inner = new MTestFolderTrackEvent("Inner");
    auto* track = new MTestTrackEvent("Deep");
    ASSERT_TRUE(root->getNode()->addEvent(outer));
    ASSERT_TRUE(outer->addTrack(inner));
    ASSERT_TRUE(inner->addTrack(track));
    CmRef<MContext> outerContext(new MContext(*rootContext, outer));
    CmRef<MContext> innerContext(new MContext(*outerContext, inner));
    CmRef<MContext> trackContext(new MContext(*innerContext, track));
    ASSERT_EQ(trackContext->getTrack(), track);
    CmRef<EdmNote> event(new EdmNote(0.0, 1.0));

    EdmFolderMethods& folderMethods = edmFolderMethods();
    for (bool answer : {true, false}) {
        folderMethods.asked.clear();
        folderMethods.answer = answer;
        EXPECT_EQ(MEditMethods::isSelectedViaFolder(event.get(), trackContext.get()), answer);
        EXPECT_EQ(folderMethods.asked, (std::vector<MEvent*>{outer}));
    }
    EXPECT_FALSE(MEditMethods::isSelectedViaFolder(event.get(), firstContext.get()));
    EXPECT_FALSE(MEditMethods::isSelectedViaFolder(event.get(), nullptr));
}

}  // namespace

TEST_F(EditMethodsPasteTest, ConvertingAPastedSharedPartLeavesItsOtherSharersAlone) {
    // A shared copy crossing into another domain type must convert content of its own:
    // the node it shares is the source part's, outside this paste's undo step.
    const TTimeDomain frames(TTimeDomain::kFps25);
    first->getNode()->setDomain(frames);
    CmRef<MContext> framesContext(new MContext(*rootContext, first));
    CmRef<MListNode> content(new MListNode("content"));
    content->setDomain(frames);
    place(content.get(), new EdmNote(25.0, 25.0));
    EdmPart* part = place(first->getNode(), new EdmPart(50.0, 100.0));  // 2 s to 6 s
    part->setNode(content.get());
    CmRef<MTransferTrack> transfer(methods->copyRange(framesContext.get(), 2.0, 4.0, 0, 1, nullptr));
    ASSERT_TRUE(transfer);
    setRange(10.0, 14.0);
    CmRef<MTransferMatrix> matrix(new MTransferMatrix);
    matrix->setRange(2.0, 6.0, framesContext.get());
    MTransferGroupMap map(matrix.get());
    map.setSourceContext(framesContext.get());

    for (int paste = 0; paste < 2; ++paste) {
        SCOPED_TRACE(paste);
        MCommandPreparer preparer(root.get(), nullptr, false);
        ASSERT_TRUE(methods->pasteRange(&preparer, secondContext.get(), transfer.get(), range, 0, 1, &map));
        CmRef<MMacroCommand> macro = takeMacro(preparer);
        macro->executeWithoutUndo();
        EXPECT_TRUE(content->getDomain().isSameAs(frames)) << "the source part's content was converted";
        EXPECT_DOUBLE_EQ(content->getEvent(0)->getStart(), 25.0);
        ASSERT_EQ(second->getNode()->getEventCount(), 1);
        MEvent* pasted = second->getNode()->getEvent(0);
        ASSERT_NE(pasted->getNode(), nullptr);
        EXPECT_NE(pasted->getNode(), content.get());
        EXPECT_FALSE(pasted->getNode()->getDomain().isSameAs(frames));
        EXPECT_NEAR(secondContext->eventStart(pasted), 10.0, 1e-9);
        EXPECT_NEAR(secondContext->eventLength(pasted), 4.0, 1e-9);
        macro->undoWithoutHistory();
        EXPECT_EQ(second->getNode()->getEventCount(), 0);
    }
}
