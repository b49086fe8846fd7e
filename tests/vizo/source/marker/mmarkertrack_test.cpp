#include "vizo/source/marker/mmarkertrack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/cmobject.h"
#include "frame/source/base/fcomponentregistry.h"
#include "frame/source/gui/gaction.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/gui/gactionprocessor.h"
#include "tests/support/objectroundtrip.h"
#include "tests/vizo/source/project/faketransport.h"
#include "tests/vizo/source/project/nodewatcher.h"
#include "tests/vizo/source/project/processorfixture.h"
#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/mcommand.h"
#include "vizo/source/project/mcommandpreparer.h"
#include "vizo/source/project/mcontext.h"
#include "vizo/source/project/minsertcommand.h"
#include "vizo/source/project/mlistnode.h"
#include "vizo/source/marker/mmarkerevent.h"
#include "vizo/source/marker/mmarkermethods.h"
#include "vizo/source/project/mrange.h"
#include "vizo/source/project/mreplacecommand.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/project/mrootupdater.h"
#include "vizo/source/project/msignaturetrack.h"
#include "vizo/source/project/mtempotrack.h"
#include "vizo/source/project/mtrack.h"
#include "vizo/source/project/mtrackkinds.h"

namespace {

// What a test looks at of one marker.
struct MktSeen {
    std::string kind;  // "point", "range" or "locator"
    std::int32_t id;
    double start;
    double length;
    bool operator==(const MktSeen& other) const {
        return kind == other.kind && id == other.id && std::fabs(start - other.start) < 1e-6 &&
               std::fabs(length - other.length) < 1e-6;
    }
};

std::ostream& operator<<(std::ostream& out, const MktSeen& seen) {
    return out << "{" << seen.kind << " #" << seen.id << " " << seen.start << "+" << seen.length << "}";
}

using MktList = std::vector<MktSeen>;

constexpr double kMktBar = 1920.0;  // ticks of a 4/4 bar

// Bar n (counted from 1) in ticks.
constexpr double mktBar(double n) { return (n - 1.0) * kMktBar; }

MktSeen mktSee(MEvent* event) {
    auto* marker = static_cast<MMarkerEvent*>(event);
    const char* kind = marker->isA("MCycleEvent")         ? "locator"
                       : marker->isA("MRangeMarkerEvent") ? "range"
                                                          : "point";
    return {kind, marker->getIdValue(), marker->getStart(), marker->getLength()};
}

MktList mktSeeAll(MListNode* node) {
    MktList seen;
    for (std::int32_t i = 0; i < node->getEventCount(); ++i) seen.push_back(mktSee(node->getEvent(i)));
    return seen;
}

// Puts a marker straight into a node (no command, so no copy-mark check and no link).
template <class Marker>
Marker* mktPut(MListNode* node, std::int32_t id, double start, double length = 0.0) {
    auto* marker = new Marker;
    marker->setId(id);
    marker->setStart(start);
    marker->setLength(length);
    CmRef<MAccessor> writer(node->createAccessor(MAccessor::kWrite));
    EXPECT_TRUE(writer->add(marker));
    return marker;
}

// A locator ignores the event's ID setter and keeps the ID it was read with, so the test
// gives it one through its attribute form.
MCycleEvent* mktPutLocator(MListNode* node, std::int32_t id, double start, const char* name) {
    auto* locator = new MCycleEvent;
    CmRef<FAttributes> attributes(new FAttributes);
    attributes->setInt("ID", id);
    locator->restoreAttributes(*attributes);
    locator->setName(name);
    locator->setStart(start);
    EXPECT_EQ(locator->getIdValue(), id);
    CmRef<MAccessor> writer(node->createAccessor(MAccessor::kWrite));
    EXPECT_TRUE(writer->add(locator));
    return locator;
}

}  // namespace

// A project (120 BPM, 4/4) whose marker track counts in musical time, with a context on
// the marker track. Edits are submitted to the project's history.
class MarkerTrackTest : public ProcessorFixture {
public:
    MarkerTrackTest() {
        root->activate();
        track()->setTimeDomain(TTimeDomain(root->getTempoTrackInterface(), root->getSignatureTrackInterface()));
        MContext top(root.get());
        context = CmRef<MContext>(new MContext(top, track()));
    }
    ~MarkerTrackTest() override {
        MReplaceCommand::runEndOfChange(root.get());
        context = CmRef<MContext>();
        closeProcessor();
    }

    MMarkerTrackEvent* track() const { return root->getMarkerTrack(); }
    MListNode* node() const { return track()->getMarkerNode(); }
    GActionProcessor& history() { return *root->getActionProcessor(); }
    std::int32_t steps() { return history().getUndoStack().getCount(); }
    std::string lastStep() {
        GAction* top = history().getLastUndoable();
        const char* text = top ? top->getTitle().getText() : nullptr;
        return text ? text : "";
    }
    double seconds(double ticks) const { return root->getTempoTrack()->ppqToSeconds(ticks); }
    void clear() {
        CmRef<MAccessor> writer(node()->createAccessor(MAccessor::kWrite));
        writer->removeAll();
    }
    MMarkerEvent* point(std::int32_t id, double start) { return mktPut<MMarkerEvent>(node(), id, start); }
    MRangeMarkerEvent* range(std::int32_t id, double start, double length) {
        return mktPut<MRangeMarkerEvent>(node(), id, start, length);
    }
    MktList seen() const { return mktSeeAll(node()); }

    // The pair an insert-time edit hands over: ticks, then global seconds.
    struct Pair {
        MRange ranges[2];
    };
    Pair pairOf(double fromTicks, double toTicks) const {
        return {{MRange(fromTicks, toTicks), MRange(seconds(fromTicks), seconds(toTicks))}};
    }

    CmRef<MRoot> root{new MRoot(nullptr)};
    CmRef<MContext> context;
    MMarkerTrackEditMethods& methods = *MMarkerTrackEditMethods::instance();
};

// --- the track itself ---

TEST_F(MarkerTrackTest, RootTrackIsAProjectWideMarkerListThatIsNeverCopied) {
    MMarkerTrackEvent* marker = track();
    ASSERT_TRUE(marker);
    for (const char* name : {"MMarkerTrackEvent", "MTrackEvent", "MEvent", "CmIDLink", "CmObject"})
        EXPECT_TRUE(marker->isA(name)) << name;
    EXPECT_STREQ(marker->getClassName(), "MMarkerTrackEvent");
    ASSERT_TRUE(node());
    EXPECT_STREQ(marker->getName(), "Marker");
    EXPECT_TRUE(marker->isKind("marker"));
    EXPECT_TRUE(marker->isKind("MARKER"));
    EXPECT_TRUE(marker->isKind("Track"));
    EXPECT_FALSE(marker->isKind("part"));
    EXPECT_FALSE(marker->isKind("range"));
    EXPECT_NE(marker->getTrackFlags() & MTrackEvent::kTrackProjectWide, 0u);
    EXPECT_NE(marker->getFlags() & MEvent::kCopyInhibited, 0u);
    EXPECT_FALSE(marker->canCopy());
    ASSERT_TRUE(marker->getTrackRecord());
    EXPECT_EQ(marker->getEditMethods(), MMarkerTrackEditMethods::instance());
    // Never duplicated: neither by copy nor by the class system's clone, which would
    // share node and record without owning them.
    point(1, 0.0);
    for (Krelthorn::int32 mode : {0, 1, 2}) EXPECT_EQ(marker->copy(mode), nullptr) << mode;
    EXPECT_EQ(marker->clone(), nullptr);
    EXPECT_EQ(node()->getEventCount(), 1);
}

TEST_F(MarkerTrackTest, AnswersTheMarkerTrackInterfaceAndPassesOtherIds) {
    Krelthorn::IMarkerTrack* face = nullptr;
    ASSERT_EQ(track()->queryInterface(Krelthorn::IMarkerTrack::iid, reinterpret_cast<void**>(&face)),
              Krelthorn::kResultOk);
    ASSERT_EQ(face, static_cast<Krelthorn::IMarkerTrack*>(track()));
    face->release();
    Krelthorn::ITrack2* asTrack = nullptr;
    ASSERT_EQ(track()->queryInterface(Krelthorn::ITrack2::iid, reinterpret_cast<void**>(&asTrack)),
              Krelthorn::kResultOk);
    asTrack->release();
    void* none = nullptr;
    EXPECT_NE(track()->queryInterface(Krelthorn::IMarkerObject::iid, &none), Krelthorn::kResultOk);
    EXPECT_EQ(none, nullptr);
    // The marker window does not exist yet.
    EXPECT_EQ(track()->openMarkerWindow(), Krelthorn::kNotImplemented);
}

TEST_F(MarkerTrackTest, ActivationHasNothingToBind) {
    const std::int32_t before = track()->getTrackRecord()->getRefCount();
    EXPECT_TRUE(track()->activate());
    EXPECT_TRUE(track()->deactivate());
    EXPECT_EQ(track()->getTrackRecord()->getRefCount(), before);
}

TEST_F(MarkerTrackTest, DependentsOfTheTrackHearOfMarkerChanges) {
    NodeWatcher watcher;
    NodeWatching watching(track(), watcher);
    // The node's message is passed on as it came.
    track()->update(node(), 77);
    ASSERT_EQ(watcher.countFor(track()), 1);
    EXPECT_EQ(watcher.seen.back().message, 77);
    // Other senders are not taken for the node.
    track()->update(root.get(), 78);
    EXPECT_EQ(watcher.countFor(track()), 1);

    // A marker edit reaches the track's dependents when the project flushes its changes.
    ASSERT_EQ(track()->addMarker(1.0, -1), Krelthorn::kResultOk);
    root->getUpdater()->flush(root.get(), kCmChanged);
    EXPECT_EQ(watcher.countFor(track()), 2);
}

TEST(MarkerTrackStandalone, DefaultConstructionHasNoNodeAndAnswersSafely) {
    CmRef<MMarkerTrackEvent> bare(new MMarkerTrackEvent);
    EXPECT_EQ(bare->getNode(), nullptr);
    EXPECT_NE(bare->getTrackFlags() & MTrackEvent::kTrackProjectWide, 0u);
    EXPECT_NE(bare->getFlags() & MEvent::kCopyInhibited, 0u);
    EXPECT_EQ(bare->getMarkerCount(), 0);
    EXPECT_EQ(bare->getCycleMarkerCount(), 0);
    EXPECT_EQ(bare->nextFreeMarkerId(), 1);
    EXPECT_EQ(bare->nextFreeCycleMarkerId(), 1);
    EXPECT_EQ(bare->addMarker(1.0, -1), Krelthorn::kResultFalse);
    EXPECT_EQ(bare->addCycleMarker(1.0, 2.0, -1), Krelthorn::kResultFalse);
    double time = 3.0;
    EXPECT_FALSE(bare->findMarkerPosition(false, time));
    EXPECT_EQ(time, 3.0);
    EXPECT_EQ(bare->findCycleMarker(0.0, 1.0), nullptr);
}

TEST(MarkerTrackStandalone, NewTrackTakesTheDefaultDomainForNewTracksOfItsRoot) {
    const std::int32_t saved = getDefaultTrackTimeType();
    CmRef<MRoot> root(new MRoot(nullptr));
    setDefaultTrackTimeType(kDefaultTrackTimeLinear);
    CmRef<MMarkerTrackEvent> linear(new MMarkerTrackEvent(root.get(), "Marker"));
    setDefaultTrackTimeType(kDefaultTrackTimeMusical);
    CmRef<MMarkerTrackEvent> musical(new MMarkerTrackEvent(root.get(), "Marker"));
    CmRef<MMarkerTrackEvent> withoutRoot(new MMarkerTrackEvent(nullptr, "Marker"));
    setDefaultTrackTimeType(saved);

    EXPECT_EQ(linear->getTimeDomain().getType(), TTimeDomain::kSeconds);
    ASSERT_TRUE(musical->getTimeDomain().isMusical());
    EXPECT_EQ(musical->getTimeDomain().getTempoTrack(), root->getTempoTrackInterface());
    // Without a project there is nothing musical to count in.
    EXPECT_EQ(withoutRoot->getTimeDomain().getType(), TTimeDomain::kSeconds);
    // The record is the track's own, bound to nothing yet.
    ASSERT_TRUE(musical->getTrackRecord());
    EXPECT_NE(musical->getTrackRecord(), linear->getTrackRecord());
    EXPECT_EQ(musical->getTrackRecord()->getDevice(), nullptr);
}

TEST(MarkerTrackStandalone, RegisteredTrackClassMakesATrackForARootOnly) {
    ASSERT_TRUE(registerMarkerTrackClass());
    EXPECT_TRUE(registerMarkerTrackClass());  // a second call changes nothing
    FComponentRegistry& registry = FComponentRegistry::getInstance();
    CmRef<MRoot> root(new MRoot(nullptr));
    CmRef<CmObject> made(registry.createInstance(root.get(), "Track Class", "Marker"));
    ASSERT_TRUE(made);
    ASSERT_TRUE(made->isA("MMarkerTrackEvent"));
    EXPECT_STREQ(static_cast<MEvent*>(static_cast<MMarkerTrackEvent*>(made.get()))->getName(), "Marker");
    CmRef<MListNode> notARoot(new MListNode("x", true));
    EXPECT_EQ(CmRef<CmObject>(registry.createInstance(notARoot.get(), "Track Class", "Marker")).get(), nullptr);
    EXPECT_EQ(CmRef<CmObject>(registry.createInstance(nullptr, "Track Class", "Marker")).get(), nullptr);
}

// --- IDs ---

TEST_F(MarkerTrackTest, NextFreeIdIsTheSmallestPositiveOneNotInUse) {
    struct Case {
        const char* label;
        std::vector<std::int32_t> points;
        std::int32_t extraRanges;  // further events (cycle markers with ID 1)
        std::int32_t expected;
    };
    const Case cases[] = {
        {"1, 2, 4", {1, 2, 4}, 0, 3},
        {"none", {}, 0, 1},
        {"1 ... n-1 of n events", {1, 2, 3, 4, 5, 6}, 1, 7},
        {"1 ... n of n events", {1, 2, 3, 4, 5}, 0, 6},
        {"unset, negative and out-of-range IDs", {0, -3, 1000}, 0, 1},
        {"duplicates", {2, 2, 1, 1}, 0, 3},
    };
    for (const Case& c : cases) {
        clear();
        double at = 0.0;
        for (std::int32_t id : c.points) point(id, at += 10.0);
        for (std::int32_t i = 0; i < c.extraRanges; ++i) range(1, at += 10.0, 5.0);
        EXPECT_EQ(track()->nextFreeMarkerId(), c.expected) << c.label;
        for (std::int32_t id : c.points) {
            if (id > 0) {
                EXPECT_FALSE(track()->isMarkerIdFree(id)) << c.label << " " << id;
            }
        }
        EXPECT_TRUE(track()->isMarkerIdFree(c.expected)) << c.label;
    }
}

TEST_F(MarkerTrackTest, PositionAndCycleIdsAreIndependent) {
    MMarkerEvent* first = point(1, 0.0);
    MMarkerEvent* second = point(2, 100.0);
    MRangeMarkerEvent* cycle = range(2, 200.0, 50.0);
    MCycleEvent* locator = mktPutLocator(node(), 3, 300.0, "Right Locator");

    // Locators are point events: they take position IDs, not cycle IDs.
    EXPECT_EQ(track()->nextFreeMarkerId(), 4);
    EXPECT_EQ(track()->nextFreeCycleMarkerId(), 1);
    EXPECT_FALSE(track()->isMarkerIdFree(2));
    EXPECT_FALSE(track()->isCycleMarkerIdFree(2));
    EXPECT_TRUE(track()->isCycleMarkerIdFree(1));
    EXPECT_FALSE(track()->isMarkerIdFree(3));
    EXPECT_TRUE(track()->isCycleMarkerIdFree(3));
    EXPECT_EQ(track()->findMarker(1), first);
    EXPECT_EQ(track()->findMarker(2), second);
    EXPECT_EQ(track()->findMarker(3), locator);
    EXPECT_EQ(track()->findCycleMarkerById(2), cycle);
    EXPECT_EQ(track()->findCycleMarkerById(1), nullptr);
    EXPECT_EQ(track()->findMarker(4), nullptr);

    EXPECT_EQ(track()->getMarkerCount(), 3);
    EXPECT_EQ(track()->getCycleMarkerCount(), 1);
}

TEST_F(MarkerTrackTest, FindMarkerTakesTheFirstInStartOrder) {
    point(5, 300.0);
    MMarkerEvent* earlier = point(5, 100.0);
    EXPECT_EQ(track()->findMarker(5), earlier);
}

TEST_F(MarkerTrackTest, MakeUniqueGivesANewIdOnlyOnAClashWithinTheSameClass) {
    MMarkerEvent* a = point(1, 0.0);
    MMarkerEvent* b = point(1, 100.0);
    MRangeMarkerEvent* cycle = range(1, 200.0, 10.0);
    MCycleEvent* locator = mktPutLocator(node(), 2, 300.0, "Right Locator");
    MMarkerEvent* c = point(2, 400.0);

    track()->makeIdUnique(cycle);  // no other cycle marker has 1
    EXPECT_EQ(cycle->getIdValue(), 1);
    track()->makeIdUnique(c);  // only a locator (another class) has 2
    EXPECT_EQ(c->getIdValue(), 2);
    track()->makeIdUnique(b);  // a has 1
    EXPECT_EQ(b->getIdValue(), 3);
    EXPECT_EQ(a->getIdValue(), 1);
    track()->makeIdUnique(a);  // nobody else has 1 any more
    EXPECT_EQ(a->getIdValue(), 1);
    EXPECT_EQ(locator->getIdValue(), 2);
}

TEST_F(MarkerTrackTest, CopiedMarkerLosesItsCopyMarkAndGetsAUniqueIdWhenInserted) {
    MMarkerEvent* original = point(1, 0.0);
    point(2, 100.0);
    MRangeMarkerEvent* cycle = range(1, 200.0, 10.0);

    CmRef<CmObject> copied(original->clone());
    ASSERT_TRUE(copied && copied->isA("MMarkerEvent"));
    auto* copy = static_cast<MMarkerEvent*>(copied.get());
    ASSERT_TRUE(copy->hasCopyMark());
    copy->setStart(500.0);
    CmRef<MInsertCommand> insert(new MInsertCommand(static_cast<MMarkerEvent*>(copied.detach()), node()));
    insert->submit("Paste", root.get());
    ASSERT_EQ(copy->getContainerNode(), node());
    EXPECT_FALSE(copy->hasCopyMark());
    EXPECT_EQ(copy->getIdValue(), 3);

    // A copy whose ID its class does not use in the track keeps it.
    CmRef<CmObject> cycleCopied(cycle->clone());
    auto* cycleCopy = static_cast<MRangeMarkerEvent*>(cycleCopied.get());
    ASSERT_TRUE(cycleCopy->hasCopyMark());
    cycleCopy->setId(7);
    CmRef<MInsertCommand> second(new MInsertCommand(static_cast<MMarkerEvent*>(cycleCopied.detach()), node()));
    second->submit("Paste", root.get());
    EXPECT_FALSE(cycleCopy->hasCopyMark());
    EXPECT_EQ(cycleCopy->getIdValue(), 7);
}

// --- the interface: adding and moving ---

TEST_F(MarkerTrackTest, AddMarkerWithoutIdInsertsTheNextFreeOneAsOneUndoStep) {
    point(1, 0.0);
    point(2, 960.0);
    point(4, 1920.0);
    const std::int32_t before = steps();
    ASSERT_EQ(track()->addMarker(1.25, -1), Krelthorn::kResultOk);
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(lastStep(), "Insert Marker");
    MMarkerEvent* added = track()->findMarker(3);
    ASSERT_TRUE(added);
    EXPECT_FALSE(added->isA("MRangeMarkerEvent"));
    EXPECT_NEAR(added->getStart(), 1200.0, 1e-6);  // 1.25 s at 120 BPM
    double time = 0.0;
    ASSERT_TRUE(track()->getMarkerPosition(3, time));
    EXPECT_NEAR(time, 1.25, 1e-9);

    history().undo();
    EXPECT_EQ(track()->findMarker(3), nullptr);
    EXPECT_EQ(node()->getEventCount(), 3);
    history().redo();
    EXPECT_TRUE(track()->findMarker(3));
}

TEST_F(MarkerTrackTest, AddMarkerWithAFreeIdUsesItAndWithATakenIdMovesThatMarker) {
    MMarkerEvent* held = point(3, 480.0);
    ASSERT_EQ(track()->addMarker(2.0, 9), Krelthorn::kResultOk);
    ASSERT_TRUE(track()->findMarker(9));
    EXPECT_NEAR(track()->findMarker(9)->getStart(), 1920.0, 1e-6);
    EXPECT_EQ(lastStep(), "Insert Marker");

    const std::int32_t before = steps();
    ASSERT_EQ(track()->addMarker(3.0, 3), Krelthorn::kResultOk);
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(lastStep(), "Move Events");
    EXPECT_EQ(node()->getEventCount(), 2);
    EXPECT_EQ(track()->findMarker(3), held);
    EXPECT_NEAR(held->getStart(), 2880.0, 1e-6);
    // Still in start order after the move.
    EXPECT_EQ(node()->getEvent(1), held);

    history().undo();
    EXPECT_NEAR(held->getStart(), 480.0, 1e-6);
    EXPECT_EQ(node()->getEvent(0), held);
}

TEST_F(MarkerTrackTest, AddCycleMarkerInsertsOrResizesAndLeavesAnEqualOneAlone) {
    point(1, 0.0);  // position IDs do not count for cycle markers
    ASSERT_EQ(track()->addCycleMarker(1.0, 3.0, -1), Krelthorn::kResultOk);
    EXPECT_EQ(lastStep(), "Insert Marker");
    MRangeMarkerEvent* cycle = track()->findCycleMarkerById(1);
    ASSERT_TRUE(cycle);
    EXPECT_NEAR(cycle->getStart(), 960.0, 1e-6);
    EXPECT_NEAR(cycle->getLength(), 1920.0, 1e-6);
    double start = 0.0;
    double end = 0.0;
    ASSERT_TRUE(track()->getCycleMarker(1, start, end));
    EXPECT_NEAR(start, 1.0, 1e-9);
    EXPECT_NEAR(end, 3.0, 1e-9);
    EXPECT_FALSE(track()->getCycleMarker(2, start, end));

    std::int32_t before = steps();
    ASSERT_EQ(track()->addCycleMarker(2.0, 2.5, 1), Krelthorn::kResultOk);
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(lastStep(), "Move Events");
    EXPECT_NEAR(cycle->getStart(), 1920.0, 1e-6);
    EXPECT_NEAR(cycle->getLength(), 480.0, 1e-6);
    EXPECT_EQ(track()->getCycleMarkerCount(), 1);

    before = steps();
    EXPECT_EQ(track()->addCycleMarker(2.0, 2.5, 1), Krelthorn::kResultOk);
    EXPECT_EQ(steps(), before);  // already there: no step

    history().undo();
    EXPECT_NEAR(cycle->getStart(), 960.0, 1e-6);
    EXPECT_NEAR(cycle->getLength(), 1920.0, 1e-6);
}

TEST_F(MarkerTrackTest, AddRefusesTimesThatAreNotNumbers) {
    EXPECT_EQ(track()->addMarker(std::nan(""), -1), Krelthorn::kResultFalse);
    EXPECT_EQ(track()->addCycleMarker(0.0, INFINITY, -1), Krelthorn::kResultFalse);
    EXPECT_EQ(node()->getEventCount(), 0);
}

// --- the interface: looking up ---

TEST_F(MarkerTrackTest, FindMarkerPositionSkipsTheTimeItselfAndSeesRangeEnds) {
    point(1, 960.0);                // 1 s
    range(1, 1920.0, 960.0);        // 2 s .. 3 s
    mktPutLocator(node(), 2, 4800.0, "Right Locator");  // 5 s
    struct Case {
        bool backwards;
        double from;
        bool found;
        double expected;
    };
    const Case cases[] = {
        {false, 1.0, true, 2.0},     // exactly on a marker: the next one
        {false, 1.00004, true, 2.0}, // within the tolerance counts as on it
        {false, 2.5, true, 3.0},     // a range end
        {false, 3.0, true, 5.0},
        {false, 5.0, false, 5.0},    // nothing after
        {true, 5.0, true, 3.0},
        {true, 2.0, true, 1.0},
        {true, 0.5, false, 0.5},     // nothing before
    };
    for (const Case& c : cases) {
        double time = c.from;
        EXPECT_EQ(track()->findMarkerPosition(c.backwards, time), c.found)
            << c.from << (c.backwards ? " back" : " forward");
        EXPECT_NEAR(time, c.expected, 1e-9) << c.from << (c.backwards ? " back" : " forward");
    }
}

TEST_F(MarkerTrackTest, FindCycleMarkerMatchesStartAndLengthClosely) {
    range(1, 960.0, 960.0);
    MRangeMarkerEvent* second = range(2, 960.0, 1920.0);
    Krelthorn::IProjectObject* found = track()->findCycleMarker(1.0, 3.0);
    EXPECT_EQ(found, static_cast<Krelthorn::IProjectObject2*>(second));
    EXPECT_EQ(track()->findCycleMarker(1.0, 2.9), nullptr);
    EXPECT_EQ(track()->findCycleMarker(1.1, 3.0), nullptr);
    EXPECT_EQ(track()->findCycleMarker(5.0, 6.0), nullptr);
}

TEST_F(MarkerTrackTest, MarkerAtLooksAtTheLastPointEventUpToTheTime) {
    point(1, 960.0);
    mktPutLocator(node(), 1, 1920.0, "Left Locator");
    range(1, 500.0, 100.0);
    EXPECT_TRUE(track()->isMarkerAt(960.0));
    EXPECT_TRUE(track()->isMarkerAt(960.00005));
    EXPECT_FALSE(track()->isMarkerAt(961.0));
    EXPECT_FALSE(track()->isMarkerAt(500.0));  // cycle markers are no point events
    EXPECT_TRUE(track()->isMarkerAt(1920.0));  // a locator is a marker too
    EXPECT_FALSE(track()->isMarkerAt(100.0));
}

// --- stored forms ---

TEST(MarkerTrackStandalone, BinaryReadDropsTheFirstTwoLocatorsAndNamesTheRest) {
    CmRef<MMarkerTrackEvent> written(new MMarkerTrackEvent(nullptr, "Marker"));
    MListNode* node = written->getMarkerNode();
    ASSERT_TRUE(node);
    mktPutLocator(node, 1, 1.0, "first");
    mktPut<MMarkerEvent>(node, 1, 2.0)->setName("Verse");
    mktPutLocator(node, 2, 3.0, "second");
    mktPut<MRangeMarkerEvent>(node, 1, 4.0, 2.0);
    mktPutLocator(node, 2, 5.0, "third");

    for (Krelthorn::int16 order : {0, 1}) {
        CmRef<CmObject> read = TestSupport::objectRoundTrip(written.get(), order, "MMarkerTrackEvent");
        ASSERT_TRUE(read && read->isA("MMarkerTrackEvent")) << order;
        MListNode* readNode = static_cast<MMarkerTrackEvent*>(read.get())->getMarkerNode();
        ASSERT_TRUE(readNode);
        const MktList expected = {{"point", 1, 2.0, 0.0}, {"range", 1, 4.0, 2.0}, {"locator", 2, 5.0, 0.0}};
        EXPECT_EQ(mktSeeAll(readNode), expected) << order;
        ASSERT_EQ(readNode->getEventCount(), 3);
        EXPECT_STREQ(readNode->getEvent(0)->getName(), "Verse");
        EXPECT_STREQ(readNode->getEvent(2)->getName(), "Right Locator");
        auto* readTrack = static_cast<MMarkerTrackEvent*>(read.get());
        EXPECT_NE(readTrack->getTrackFlags() & MTrackEvent::kTrackProjectWide, 0u);
        EXPECT_NE(readTrack->getFlags() & MEvent::kCopyInhibited, 0u);
    }
    // The track that was written keeps its locators.
    EXPECT_EQ(node->getEventCount(), 5);
}

TEST(MarkerTrackStandalone, FirstActivationLinksTheLocatorsTheProjectWasReadWith) {
    FakeTransportScope transport;
    transport->leftLocator = 1.0;
    transport->rightLocator = 2.0;
    CmRef<MRoot> root(new MRoot(nullptr));
    MListNode* node = root->getMarkerTrack()->getMarkerNode();
    ASSERT_TRUE(node);
    // As a reader leaves them: in the list, not linked.
    MCycleEvent* left = mktPutLocator(node, 1, 4.0, "Left Locator");
    MCycleEvent* right = mktPutLocator(node, 2, 9.0, "Right Locator");
    mktPut<MMarkerEvent>(node, 1, 3.0);
    ASSERT_FALSE(left->isLinked());
    ASSERT_FALSE(right->isLinked());

    ASSERT_TRUE(root->activate());
    EXPECT_TRUE(left->isLinked());
    EXPECT_TRUE(right->isLinked());
    // The locators take the stored positions, and then the events follow the locators.
    EXPECT_DOUBLE_EQ(transport->leftLocator, 4.0);
    EXPECT_DOUBLE_EQ(transport->rightLocator, 9.0);
    transport->leftLocator = 6.0;
    EXPECT_DOUBLE_EQ(left->getStart(), 6.0);
    right->setStart(12.0);
    EXPECT_DOUBLE_EQ(transport->rightLocator, 12.0);

    // A second activation neither links again nor moves the locators back.
    const int sets = transport->locatorSets;
    root->deactivate();
    ASSERT_TRUE(root->activate());
    EXPECT_EQ(transport->locatorSets, sets);
    EXPECT_DOUBLE_EQ(transport->leftLocator, 6.0);
    root->deactivate();
}

TEST(MarkerTrackStandalone, BinaryReadWithoutLocatorsKeepsEveryMarker) {
    CmRef<MMarkerTrackEvent> written(new MMarkerTrackEvent(nullptr, "Marker"));
    MListNode* node = written->getMarkerNode();
    mktPut<MMarkerEvent>(node, 4, 2.0);
    mktPut<MRangeMarkerEvent>(node, 2, 3.0, 1.5);
    CmRef<CmObject> read = TestSupport::objectRoundTrip(written.get(), 0, "MMarkerTrackEvent");
    ASSERT_TRUE(read);
    const MktList expected = {{"point", 4, 2.0, 0.0}, {"range", 2, 3.0, 1.5}};
    EXPECT_EQ(mktSeeAll(static_cast<MMarkerTrackEvent*>(read.get())->getMarkerNode()), expected);
}

TEST(MarkerTrackStandalone, TruncatedBinaryFormFailsWithoutCrashing) {
    CmRef<MMarkerTrackEvent> written(new MMarkerTrackEvent(nullptr, "Marker"));
    mktPutLocator(written->getMarkerNode(), 1, 1.0, "first");
    mktPut<MMarkerEvent>(written->getMarkerNode(), 1, 2.0);
    const std::vector<char> bytes = TestSupport::objectStoredBytes(written.get());
    ASSERT_GT(bytes.size(), 8u);
    for (std::size_t cut : {bytes.size() - 1, bytes.size() / 2, std::size_t{8}}) {
        CmRef<FMemoryStream> stream(new FMemoryStream);
        ASSERT_EQ(stream->writeRaw(bytes.data(), static_cast<Krelthorn::int64>(cut)), static_cast<Krelthorn::int64>(cut));
        stream->rewind();
        FBinaryObjectArchive reader(stream.get(), false);
        CmRef<CmObject> read(reader.readObject("MMarkerTrackEvent"));
        EXPECT_TRUE(!read || reader.getError() != kArchiveOk) << cut;
    }
}

// --- time domain ---

TEST_F(MarkerTrackTest, SwitchingToLinearTimeKeepsEveryMarkerInPlace) {
    // A tempo change makes the conversion not a plain factor.
    ASSERT_TRUE(root->getTempoTrack()->setTempoAt(1920.0, 60.0, MTempoEvent::kJump));
    point(1, 960.0);
    range(1, 1440.0, 2400.0);  // reaches across the tempo change
    point(2, 3840.0);
    const double pointOne = seconds(960.0);
    const double rangeStart = seconds(1440.0);
    const double rangeEnd = seconds(3840.0);
    const double pointTwo = seconds(3840.0);

    CmRef<MMacroCommand> macro(new MMacroCommand);
    MContext top(root.get());
    CmLinkedList changedNodes;
    ASSERT_TRUE(track()->convertTimeDomain(&top, macro.get(), TTimeDomain(), &changedNodes));
    EXPECT_TRUE(changedNodes.contains(node()));
    EXPECT_TRUE(node()->getDomain().isMusical());  // nothing changes before the macro runs
    macro->execute();
    EXPECT_FALSE(node()->getDomain().isMusical());
    const MktList linear = {
        {"point", 1, pointOne, 0.0}, {"range", 1, rangeStart, rangeEnd - rangeStart}, {"point", 2, pointTwo, 0.0}};
    EXPECT_EQ(seen(), linear);

    macro->undo();
    EXPECT_TRUE(node()->getDomain().isMusical());
    const MktList musical = {{"point", 1, 960.0, 0.0}, {"range", 1, 1440.0, 2400.0}, {"point", 2, 3840.0, 0.0}};
    EXPECT_EQ(seen(), musical);

    // Already in the domain: nothing to do.
    CmRef<MMacroCommand> empty(new MMacroCommand);
    EXPECT_TRUE(track()->convertTimeDomain(&top, empty.get(),
                                           TTimeDomain(root->getTempoTrackInterface(), root->getSignatureTrackInterface()),
                                           nullptr));
    EXPECT_EQ(empty->getCount(), 0);
}

// --- the editing strategy ---

TEST_F(MarkerTrackTest, StrategyAcceptsMarkersAndMakesThemWithTheNextFreeId) {
    point(1, 0.0);
    range(1, 0.0, 10.0);
    range(2, 20.0, 10.0);
    CmRef<MMarkerEvent> plain(new MMarkerEvent);
    CmRef<MTempoEvent> tempo(new MTempoEvent(0.0, 100.0, MTempoEvent::kJump));
    EXPECT_TRUE(methods.acceptsEvent(plain.get(), context.get()));
    EXPECT_FALSE(methods.acceptsEvent(tempo.get(), context.get()));
    EXPECT_FALSE(methods.acceptsEvent(nullptr, context.get()));
    EXPECT_FALSE(methods.deletesOverlaps());
    EXPECT_FALSE(methods.canSplit(plain.get()));

    CmRef<MEvent> made(methods.createEvent(context.get(), 0));
    ASSERT_TRUE(made && made->isA("MMarkerEvent") && made->isPointEvent());
    EXPECT_EQ(static_cast<MMarkerEvent*>(made.get())->getIdValue(), 2);
    EXPECT_EQ(made->getContainerNode(), nullptr);  // not inserted
    CmRef<MEvent> cycle(methods.createEvent(context.get(), 1));
    ASSERT_TRUE(cycle && cycle->isA("MRangeMarkerEvent"));
    EXPECT_EQ(static_cast<MMarkerEvent*>(cycle.get())->getIdValue(), 3);
    EXPECT_FALSE(methods.canSplit(cycle.get()));

    // Off a marker track nothing is made or prepared.
    MContext top(root.get());
    CmRef<MContext> tempoContext(new MContext(top, root->getTempoTrack()));
    EXPECT_EQ(methods.createEvent(tempoContext.get(), 0), nullptr);
    EXPECT_EQ(methods.createEvent(nullptr, 0), nullptr);
    EXPECT_FALSE(methods.prepareEvent(tempoContext.get(), plain.get()));
    EXPECT_FALSE(methods.prepareEvent(context.get(), tempo.get()));
}

TEST_F(MarkerTrackTest, PrepareGivesAnIdOnlyToMarkersWithoutOne) {
    point(1, 0.0);
    range(1, 0.0, 10.0);
    CmRef<MMarkerEvent> fresh(new MMarkerEvent);
    CmRef<MRangeMarkerEvent> freshRange(new MRangeMarkerEvent);
    CmRef<MMarkerEvent> numbered(new MMarkerEvent);
    numbered->setId(1);  // taken, but a given ID stays
    EXPECT_TRUE(methods.prepareEvent(context.get(), fresh.get()));
    EXPECT_TRUE(methods.prepareEvent(context.get(), freshRange.get()));
    EXPECT_TRUE(methods.prepareEvent(context.get(), numbered.get()));
    EXPECT_EQ(fresh->getIdValue(), 2);
    EXPECT_EQ(freshRange->getIdValue(), 2);
    EXPECT_EQ(numbered->getIdValue(), 1);

    CmRef<MMarkerEvent> placed(new MMarkerEvent);
    EXPECT_EQ(methods.placeEvent(context.get(), placed.get(), 1.5), placed.get());
    EXPECT_NEAR(placed->getStart(), 1440.0, 1e-6);
    EXPECT_EQ(placed->getIdValue(), 2);
    CmRef<MTempoEvent> tempo(new MTempoEvent(0.0, 100.0, MTempoEvent::kJump));
    EXPECT_EQ(methods.placeEvent(context.get(), tempo.get(), 1.5), nullptr);
}

TEST_F(MarkerTrackTest, InsertingOneBarAtBarFiveMovesLaterMarkersAndStretchesSpanningRanges) {
    point(1, mktBar(2));
    point(2, mktBar(5));
    point(3, mktBar(8));
    range(1, mktBar(3), mktBar(7) - mktBar(3));  // spans the insert point
    range(2, mktBar(1), mktBar(5) - mktBar(1));  // ends at it: untouched
    range(3, mktBar(6), kMktBar);               // after it: moves
    const MktList before = seen();
    for (bool keepLocal : {true, false}) {
        const Pair pair = pairOf(mktBar(5), mktBar(6));
        EXPECT_TRUE(methods.insertTime(nullptr, context.get(), pair.ranges, true, keepLocal, nullptr, nullptr));
        MCommandPreparer preparer(root.get(), nullptr, false);
        ASSERT_TRUE(methods.insertTime(&preparer, context.get(), pair.ranges, false, keepLocal, nullptr, nullptr));
        ASSERT_TRUE(preparer.submit("Insert Time"));
        const MktList expected = {
            {"range", 2, mktBar(1), 4 * kMktBar}, {"point", 1, mktBar(2), 0.0},
            {"range", 1, mktBar(3), 5 * kMktBar}, {"point", 2, mktBar(6), 0.0},
            {"range", 3, mktBar(7), kMktBar},     {"point", 3, mktBar(9), 0.0}};
        EXPECT_EQ(seen(), expected) << keepLocal;
        history().undo();
        EXPECT_EQ(seen(), before) << keepLocal;
    }
}

TEST_F(MarkerTrackTest, DeletingBarsFiveToSevenRemovesInsideAndShortensOverlaps) {
    point(1, mktBar(2));
    point(2, mktBar(6.5));  // inside: goes
    point(3, mktBar(8));   // after: two bars earlier
    range(1, mktBar(3), 3 * kMktBar);  // 3-6 becomes 3-5
    range(2, mktBar(6), 3 * kMktBar);  // 6-9 becomes 5-7
    range(3, mktBar(2), 8 * kMktBar);  // 2-10 becomes 2-8
    range(4, mktBar(5), kMktBar);      // 5-6 wholly inside: goes
    const MktList before = seen();
    for (bool keepLocal : {true, false}) {
        const double from = seconds(mktBar(5));
        const double length = seconds(mktBar(7)) - from;
        EXPECT_TRUE(methods.deleteTime(nullptr, context.get(), from, length, true, keepLocal, nullptr, nullptr));
        MCommandPreparer preparer(root.get(), nullptr, false);
        ASSERT_TRUE(methods.deleteTime(&preparer, context.get(), from, length, false, keepLocal, nullptr, nullptr));
        ASSERT_TRUE(preparer.submit("Delete Time"));
        const MktList expected = {
            {"point", 1, mktBar(2), 0.0}, {"range", 3, mktBar(2), 6 * kMktBar},
            {"range", 1, mktBar(3), 2 * kMktBar}, {"range", 2, mktBar(5), 2 * kMktBar},
            {"point", 3, mktBar(6), 0.0}};
        EXPECT_EQ(seen(), expected) << keepLocal;
        history().undo();
        EXPECT_EQ(seen(), before) << keepLocal;
    }
}

TEST_F(MarkerTrackTest, TimeEditsRefuseEmptyRangesAndPositionLockedMarkers) {
    MMarkerEvent* locked = point(1, mktBar(6));
    locked->setLockFlags(MEvent::kPositionLocked);
    point(2, mktBar(2));
    const MktList before = seen();
    {
        MCommandPreparer preparer(root.get(), nullptr, false);
        const Pair pair = pairOf(mktBar(5), mktBar(6));
        EXPECT_FALSE(methods.insertTime(&preparer, context.get(), pair.ranges, false, true, nullptr, nullptr));
        EXPECT_FALSE(methods.insertTime(nullptr, context.get(), pair.ranges, true, true, nullptr, nullptr));
        EXPECT_FALSE(methods.deleteTime(&preparer, context.get(), seconds(mktBar(3)), seconds(kMktBar), false,
                                        true, nullptr, nullptr));
        const Pair empty = pairOf(mktBar(5), mktBar(5));
        EXPECT_FALSE(methods.insertTime(&preparer, context.get(), empty.ranges, false, true, nullptr, nullptr));
        EXPECT_FALSE(methods.deleteTime(&preparer, context.get(), 1.0, 0.0, false, true, nullptr, nullptr));
        EXPECT_FALSE(methods.deleteTime(&preparer, context.get(), 1.0, -1.0, false, true, nullptr, nullptr));
    }
    EXPECT_EQ(seen(), before);
    // Nothing at or after the insert point: a test run finds nothing to change.
    const Pair late = pairOf(mktBar(20), mktBar(21));
    EXPECT_FALSE(methods.insertTime(nullptr, context.get(), late.ranges, true, true, nullptr, nullptr));
}

TEST_F(MarkerTrackTest, TimeEditsTakeOverAGivenAccessor) {
    point(1, mktBar(6));
    MAccessor* given = node()->createAccessor(MAccessor::kRead);
    const Pair pair = pairOf(mktBar(5), mktBar(6));
    MCommandPreparer preparer(root.get(), nullptr, false);
    ASSERT_TRUE(methods.insertTime(&preparer, context.get(), pair.ranges, false, true, given, nullptr));
    // The accessor (and its shared lock) is gone, so the edit can run.
    ASSERT_TRUE(preparer.submit("Insert Time"));
    EXPECT_NEAR(track()->findMarker(1)->getStart(), mktBar(7), 1e-6);
    // An empty range releases it as well.
    MAccessor* unused = node()->createAccessor(MAccessor::kRead);
    EXPECT_FALSE(methods.deleteTime(&preparer, context.get(), 0.0, 0.0, false, true, unused, nullptr));
}
