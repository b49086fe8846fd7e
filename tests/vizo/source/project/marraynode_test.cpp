#include "vizo/source/project/marraynode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <random>
#include <thread>
#include <vector>

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "tests/support/expandingstream.h"
#include "tests/support/objectroundtrip.h"
#include "tests/vizo/source/project/documentroundtrip.h"
#include "tests/vizo/source/project/prioritytestevent.h"
#include "vizo/source/project/meventfilter.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/project/mrootupdater.h"

namespace {

// A leaf event of length 1 unless set; counts its live instances.
class ArrTestEvent : public PriorityTestEvent<ArrTestEvent> {
    CM_DECLARE_CLASS(ArrTestEvent, MEvent)
public:
    ArrTestEvent() = default;
    explicit ArrTestEvent(double startTime, std::int32_t eventTag = 0, std::int32_t eventPriority = 0)
        : PriorityTestEvent(startTime, 1.0, eventTag, eventPriority) {}
};
CM_DEFINE_CLASS(ArrTestEvent, MEvent);

// Adds events with these starts to the node (tags 0, 1, 2, ... in that order) and
// returns them, borrowed: the node holds them.
std::vector<ArrTestEvent*> arrFill(MArrayNode& node, const std::vector<double>& starts) {
    std::vector<ArrTestEvent*> added;
    std::int32_t tag = 0;
    for (double start : starts) {
        auto* event = new ArrTestEvent(start, tag++);
        EXPECT_TRUE(node.addEvent(event));
        added.push_back(event);
    }
    return added;
}

std::vector<double> arrStarts(const MArrayNode& node) {
    std::vector<double> starts;
    for (std::int32_t i = 0; i < node.getEventCount(); ++i)
        starts.push_back(node.getEvent(i)->getStart());
    return starts;
}

std::vector<std::int32_t> arrTags(const MArrayNode& node) {
    std::vector<std::int32_t> tags;
    for (std::int32_t i = 0; i < node.getEventCount(); ++i)
        tags.push_back(static_cast<ArrTestEvent*>(node.getEvent(i))->getTag());
    return tags;
}

// The events in the order of the chain that runs through them.
std::vector<MEvent*> arrChain(const MArrayNode& node) {
    std::vector<MEvent*> walked;
    for (CmIDLink* link = node.getEvents().getChain().getHead(); link; link = link->getNextLink())
        walked.push_back(static_cast<MEvent*>(link));
    return walked;
}

std::int32_t arrChainLength(const MEventArray& array) {
    std::int32_t length = 0;
    for (CmIDLink* link = array.getChain().getHead(); link; link = link->getNextLink())
        ++length;
    return length;
}

std::vector<MEvent*> arrArray(const MArrayNode& node) {
    std::vector<MEvent*> held;
    for (std::int32_t i = 0; i < node.getEventCount(); ++i)
        held.push_back(node.getEvent(i));
    return held;
}

CmRef<MArrayAccessor> arrAccessor(MArrayNode& node, std::int32_t mode) {
    return CmRef<MArrayAccessor>(static_cast<MArrayAccessor*>(node.createAccessor(mode)));
}

// Accepts the events that stood at odd positions when the filter was made.
class ArrOddPositions : public MEventFilter {
public:
    explicit ArrOddPositions(const std::vector<MEvent*>& events) {
        for (std::size_t i = 1; i < events.size(); i += 2)
            odd.push_back(events[i]);
    }
    bool accept(MEvent* event) override {
        return std::find(odd.begin(), odd.end(), event) != odd.end();
    }
    std::vector<MEvent*> odd;
};

class ArrayNodeTest : public ::testing::Test {
protected:
    void SetUp() override { liveBefore = ArrTestEvent::live(); }
    void TearDown() override { EXPECT_EQ(ArrTestEvent::live(), liveBefore) << "events leaked or lost"; }

    int liveBefore = 0;
};

// --- ordering ---

TEST_F(ArrayNodeTest, EqualStartsKeepArrivalOrder) {
    CmRef<MArrayNode> node(new MArrayNode("Events"));
    const std::vector<ArrTestEvent*> added = arrFill(*node, {10, 5, 10, 10});
    EXPECT_EQ(arrStarts(*node), (std::vector<double>{5, 10, 10, 10}));
    EXPECT_EQ(arrArray(*node), (std::vector<MEvent*>{added[1], added[0], added[2], added[3]}));
    EXPECT_EQ(arrChain(*node), arrArray(*node));
    for (ArrTestEvent* event : added)
        EXPECT_EQ(event->getContainerNode(), node.get());
}

TEST_F(ArrayNodeTest, AnyArrivalOrderGivesTheStableSortedOrder) {
    std::mt19937 random(4142);
    for (int round = 0; round < 40; ++round) {
        CmRef<MArrayNode> node(new MArrayNode);
        std::vector<double> starts;
        const int size = 1 + static_cast<int>(random() % 60);
        for (int i = 0; i < size; ++i)
            starts.push_back(static_cast<double>(random() % 12));
        const std::vector<ArrTestEvent*> added = arrFill(*node, starts);
        std::vector<MEvent*> expected(added.begin(), added.end());
        std::stable_sort(expected.begin(), expected.end(), [](MEvent* a, MEvent* b) {
            return a->getStart() < b->getStart();
        });
        ASSERT_EQ(arrArray(*node), expected) << "round " << round;
        ASSERT_EQ(arrChain(*node), expected) << "round " << round;
        for (std::size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(node->indexOf(expected[i]), static_cast<std::int32_t>(i));
    }
}

TEST_F(ArrayNodeTest, LargeArraysGrowByHalfTheirSize) {
    MEventArray array;
    array.setOwnership(kCmOwning);
    std::vector<std::int32_t> capacities;
    for (int i = 0; i < 10000; ++i) {
        ASSERT_TRUE(array.add(new ArrTestEvent(i)));
        ASSERT_GE(array.capacity(), array.getCount());
        if (capacities.empty() || capacities.back() != array.capacity())
            capacities.push_back(array.capacity());
    }
    // By the step of 10 alone it would have grown 1000 times.
    EXPECT_LT(capacities.size(), 40u);
    EXPECT_EQ(capacities.front(), 10) << "small arrays grow by the step";
    EXPECT_LE(array.capacity(), 10000 + 10000 / 2 + 10);
}

TEST_F(ArrayNodeTest, AnEventInAnotherNodeIsRefused) {
    CmRef<MArrayNode> first(new MArrayNode);
    CmRef<MArrayNode> second(new MArrayNode);
    const std::vector<ArrTestEvent*> added = arrFill(*first, {1, 2});
    EXPECT_FALSE(second->addEvent(added[0]));
    EXPECT_EQ(second->getEventCount(), 0);
    EXPECT_EQ(arrChain(*first), arrArray(*first));
    CmRef<CmLinkedList> notAnEvent(new CmLinkedList);
    EXPECT_FALSE(first->getEvents().add(notAnEvent.get())) << "only events go in";
}

TEST_F(ArrayNodeTest, IndexOfFindsOnlyTheVeryEvent) {
    for (std::int32_t size : {0, 1, 2, 3, 4, 10}) {
        CmRef<MArrayNode> node(new MArrayNode);
        std::vector<double> starts(static_cast<std::size_t>(size), 7.0);
        if (size == 10) starts = {1, 2, 3, 7, 7, 7, 8, 9, 10, 11};
        const std::vector<ArrTestEvent*> added = arrFill(*node, starts);
        ArrTestEvent stranger(7.0);
        EXPECT_EQ(node->indexOf(&stranger), -1) << "size " << size;
        EXPECT_FALSE(node->getEvents().contains(&stranger)) << "size " << size;
        EXPECT_FALSE(node->removeEvent(&stranger));
        EXPECT_EQ(node->getEventCount(), size);
        for (ArrTestEvent* event : added) {
            const std::int32_t position = node->indexOf(event);
            ASSERT_GE(position, 0);
            EXPECT_EQ(node->getEvent(position), event);
            EXPECT_TRUE(node->getEvents().contains(event));
        }
    }
}

TEST_F(ArrayNodeTest, RemoveEventHandsTheReferenceBack) {
    CmRef<MArrayNode> node(new MArrayNode);
    const std::vector<ArrTestEvent*> added = arrFill(*node, {3, 1, 2, 2, 5});
    node->clearChangeFlags(0xFFFFFFFFu);
    ASSERT_TRUE(node->removeEvent(added[3]));
    CmRef<ArrTestEvent> back(added[3]);  // ours again
    EXPECT_EQ(back->getRefCount(), 1);
    EXPECT_EQ(back->getContainerNode(), nullptr);
    EXPECT_FALSE(back->isLinked());
    EXPECT_EQ(node->getChangeFlags() & MDataNode::kChangeEvents, MDataNode::kChangeEvents);
    EXPECT_EQ(arrStarts(*node), (std::vector<double>{1, 2, 3, 5}));
    EXPECT_EQ(arrChain(*node), arrArray(*node));
    // It can go into another node now.
    CmRef<MArrayNode> other(new MArrayNode);
    EXPECT_TRUE(other->addEvent(back.detach()));
}

TEST_F(ArrayNodeTest, DestroyingTheNodeReleasesEveryEvent) {
    const int before = ArrTestEvent::live();
    {
        CmRef<MArrayNode> node(new MArrayNode);
        arrFill(*node, {4, 3, 2, 1, 0, 9, 9, 9, 9, 9, 9, 9, 9});
        EXPECT_EQ(ArrTestEvent::live(), before + 13);
    }
    EXPECT_EQ(ArrTestEvent::live(), before);
}

TEST_F(ArrayNodeTest, AnEventHeldElsewhereOutlivesTheNodeWithoutIt) {
    CmRef<ArrTestEvent> kept;
    {
        CmRef<MArrayNode> node(new MArrayNode);
        const std::vector<ArrTestEvent*> added = arrFill(*node, {1, 2});
        kept = CmRef<ArrTestEvent>::share(added[1]);
    }
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->getRefCount(), 1);
    EXPECT_EQ(kept->getContainerNode(), nullptr);
    EXPECT_FALSE(kept->isLinked());
}

TEST_F(ArrayNodeTest, PrioritiesRiseWithTheEvents) {
    CmRef<MArrayNode> node(new MArrayNode);
    EXPECT_TRUE(node->addEvent(new ArrTestEvent(1, 0, 7)));
    EXPECT_TRUE(node->addEvent(new ArrTestEvent(2, 0, 3)));
    EXPECT_EQ(node->getLargestPriority(), 7);
    EXPECT_EQ(node->nextPriority(), 8);
    EXPECT_EQ(node->nextPriority(), 9);
    CmRef<MArrayAccessor> writer = arrAccessor(*node, MAccessor::kWrite);
    EXPECT_TRUE(writer->add(new ArrTestEvent(3, 0, 40)));
    EXPECT_EQ(node->nextPriority(), 41);
}

// --- copies ---

TEST_F(ArrayNodeTest, CopyHoldsClonesInTheSameOrder) {
    CmRef<MArrayNode> node(new MArrayNode("Source"));
    arrFill(*node, {10, 5, 10, 10});
    CmRef<MArrayNode> copy(static_cast<MArrayNode*>(node->clone()));
    ASSERT_TRUE(copy);
    EXPECT_EQ(arrStarts(*copy), arrStarts(*node));
    EXPECT_EQ(arrTags(*copy), arrTags(*node));
    EXPECT_EQ(arrChain(*copy), arrArray(*copy));
    for (std::int32_t i = 0; i < copy->getEventCount(); ++i) {
        EXPECT_NE(copy->getEvent(i), node->getEvent(i));
        EXPECT_EQ(static_cast<ArrTestEvent*>(copy->getEvent(i))->getContainerNode(), copy.get());
    }
    EXPECT_STREQ(copy->getName().getText(), node->getName().getText());
}

// Fills the target with clones of every other source event.
class ArrHalfCopier : public MEventCopier {
public:
    bool fill(MRoot* root, const MEventArray& source, MEventArray& target) override {
        seenRoot = root;
        for (std::int32_t i = 0; i < source.getCount(); i += 2)
            target.add(source.eventAt(i)->clone());
        return true;
    }
    MRoot* seenRoot = reinterpret_cast<MRoot*>(1);
};

TEST_F(ArrayNodeTest, CopierFillsTheCopiedNode) {
    CmRef<MArrayNode> node(new MArrayNode);
    arrFill(*node, {0, 1, 2, 3, 4});
    ArrHalfCopier copier;
    CmRef<MArrayNode> copy(new MArrayNode(*node, &copier));
    EXPECT_EQ(copier.seenRoot, nullptr);
    EXPECT_EQ(arrStarts(*copy), (std::vector<double>{0, 2, 4}));
    EXPECT_EQ(copy->getEvents().getOwnership(), kCmReferencesOnly);
    for (MEvent* event : arrArray(*copy))
        EXPECT_EQ(static_cast<ArrTestEvent*>(event)->getContainerNode(), copy.get());
}

TEST_F(ArrayNodeTest, AssigningAnArrayReleasesTheOldEvents) {
    const int before = ArrTestEvent::live();
    MEventArray target;
    target.add(new ArrTestEvent(9));
    target.add(new ArrTestEvent(8));
    MEventArray source;
    source.setOwnership(kCmOwning);
    source.add(new ArrTestEvent(1));
    target = source;
    EXPECT_EQ(ArrTestEvent::live(), before + 2);
    ASSERT_EQ(target.getCount(), 1);
    EXPECT_EQ(target.eventAt(0)->getStart(), 1.0);
    EXPECT_EQ(target.getOwnership(), kCmReferencesOnly);
    MEventArray& same = target;
    target = same;  // itself: nothing changes
    EXPECT_EQ(target.getCount(), 1);
    target.setOwnership(kCmOwning);
}

// --- stored forms ---

TEST_F(ArrayNodeTest, BinaryRoundTripKeepsEventsAndOrder) {
    CmRef<MArrayNode> node(new MArrayNode("Stored"));
    EXPECT_TRUE(node->addEvent(new ArrTestEvent(4, 1, -12)));
    EXPECT_TRUE(node->addEvent(new ArrTestEvent(2, 2, 5)));
    EXPECT_TRUE(node->addEvent(new ArrTestEvent(4, 3, 0)));
    for (Krelthorn::int16 order : {Krelthorn::int16{0}, Krelthorn::int16{1}}) {
        CmRef<CmObject> read = TestSupport::objectRoundTrip(node.get(), order, "MArrayNode");
        ASSERT_TRUE(read);
        auto* copy = static_cast<MArrayNode*>(read.get());
        EXPECT_EQ(std::string(copy->getName().getText()), "Stored");
        EXPECT_EQ(arrStarts(*copy), (std::vector<double>{2, 4, 4}));
        EXPECT_EQ(arrTags(*copy), (std::vector<std::int32_t>{2, 1, 3}));
        EXPECT_EQ(arrChain(*copy), arrArray(*copy));
        // The largest absolute priority.
        EXPECT_EQ(copy->getLargestPriority(), 12);
        for (MEvent* event : arrArray(*copy)) {
            EXPECT_EQ(static_cast<ArrTestEvent*>(event)->getContainerNode(), copy);
            EXPECT_EQ(event->getRefCount(), 1) << "the node holds the only reference";
        }
    }
}

TEST_F(ArrayNodeTest, UnsortedStoredEventsAreSortedStablyOnReading) {
    CmRef<MArrayNode> node(new MArrayNode);
    const std::vector<ArrTestEvent*> added = arrFill(*node, {1, 2, 3, 4, 5});
    // Starts changed behind the array's back: it stores them in this order.
    const double moved[] = {30, 20, 30, 10, 20};
    for (std::size_t i = 0; i < added.size(); ++i)
        added[i]->setStart(moved[i]);
    CmRef<CmObject> read = TestSupport::objectRoundTrip(node.get(), 0, "MArrayNode");
    ASSERT_TRUE(read);
    auto* copy = static_cast<MArrayNode*>(read.get());
    EXPECT_EQ(arrStarts(*copy), (std::vector<double>{10, 20, 20, 30, 30}));
    EXPECT_EQ(arrTags(*copy), (std::vector<std::int32_t>{3, 1, 4, 0, 2}));
    EXPECT_EQ(arrChain(*copy), arrArray(*copy));
    // Every search works again: each event is found and can be removed.
    for (MEvent* event : arrArray(*copy)) {
        ASSERT_TRUE(copy->removeEvent(event));
        event->releaseCount();
    }
    EXPECT_EQ(copy->getEventCount(), 0);
}

TEST_F(ArrayNodeTest, ManyUnsortedEqualStartsKeepTheirStoredOrder) {
    CmRef<MArrayNode> node(new MArrayNode);
    std::vector<double> starts;
    for (int i = 0; i < 200; ++i)
        starts.push_back(i);
    const std::vector<ArrTestEvent*> added = arrFill(*node, starts);
    for (std::size_t i = 0; i < added.size(); ++i)
        added[i]->setStart(static_cast<double>((added.size() - i) % 4));
    CmRef<CmObject> read = TestSupport::objectRoundTrip(node.get(), 1, "MArrayNode");
    ASSERT_TRUE(read);
    auto* copy = static_cast<MArrayNode*>(read.get());
    ASSERT_EQ(copy->getEventCount(), 200);
    for (std::int32_t i = 1; i < copy->getEventCount(); ++i) {
        auto* before = static_cast<ArrTestEvent*>(copy->getEvent(i - 1));
        auto* here = static_cast<ArrTestEvent*>(copy->getEvent(i));
        ASSERT_LE(before->getStart(), here->getStart());
        // Tags were given in stored order: equal starts keep it.
        if (before->getStart() == here->getStart()) {
            ASSERT_LT(before->getTag(), here->getTag());
        }
    }
}

TEST_F(ArrayNodeTest, AttributeRoundTripSortsAndKeepsEvents) {
    CmRef<MArrayNode> node(new MArrayNode("Attributes"));
    const std::vector<ArrTestEvent*> added = arrFill(*node, {1, 2, 3});
    added[0]->setStart(50);  // stored out of order
    CmRef<FAttributes> attributes(new FAttributes);
    ASSERT_TRUE(node->storeAttributes(*attributes));
    EXPECT_EQ(attributes->getQueueCount("Events"), 3);
    // Through the real document, so the restored events are new objects.
    CmRef<FAttributes> read = attributesThroughDocument(*attributes);
    ASSERT_TRUE(read);
    CmRef<MArrayNode> restored(new MArrayNode);
    EXPECT_TRUE(restored->restoreAttributes(*read));
    EXPECT_EQ(std::string(restored->getName().getText()), "Attributes");
    EXPECT_EQ(arrStarts(*restored), (std::vector<double>{2, 3, 50}));
    EXPECT_EQ(arrTags(*restored), (std::vector<std::int32_t>{1, 2, 0}));
    EXPECT_EQ(arrChain(*restored), arrArray(*restored));
    for (MEvent* event : arrArray(*restored))
        EXPECT_EQ(static_cast<ArrTestEvent*>(event)->getContainerNode(), restored.get());
}

// The array's binary form after a count: events as archived objects.
struct ArrStoredCase {
    const char* label;
    std::int32_t count;
    std::int32_t eventsPresent;  // events actually written after the count
    bool expected;
    std::int32_t expectedError;
    std::int32_t expectedEvents;
};

TEST_F(ArrayNodeTest, StoredCountsAreCheckedAgainstTheBytes) {
    const ArrStoredCase cases[] = {
        {"exact", 3, 3, true, kArchiveOk, 3},
        {"empty", 0, 0, true, kArchiveOk, 0},
        {"huge count, no events", 0x7FFFFFFF, 0, false, kArchiveObjectReadFailed, 0},
        {"huge count, two events", 0x7FFFFFFF, 2, false, kArchiveObjectReadFailed, 0},
        {"negative count", -5, 1, false, kArchiveObjectReadFailed, 0},
        {"one missing", 3, 2, false, kArchiveObjectReadFailed, 2},
    };
    for (const ArrStoredCase& c : cases) {
        CmRef<FMemoryStream> stream(new FMemoryStream);
        {
            FBinaryObjectArchive writer(stream.get(), true);
            ASSERT_TRUE(stream->writeInt32(c.count));
            // All alive while written: a freed address reused would be written as a
            // reference to the earlier event.
            std::vector<CmRef<ArrTestEvent>> written;
            for (std::int32_t i = 0; i < c.eventsPresent; ++i) {
                written.emplace_back(new ArrTestEvent(10.0 - i, i));
                ASSERT_TRUE(writer.writeObject(written.back().get()));
            }
        }
        stream->rewind();
        MEventArray array;
        {
            FBinaryObjectArchive reader(stream.get(), false);
            EXPECT_EQ(array.readBinary(reader), c.expected) << c.label;
            EXPECT_EQ(reader.getError(), c.expectedError) << c.label;
        }
        EXPECT_EQ(array.getCount(), c.expectedEvents) << c.label;
        for (std::int32_t i = 1; i < array.getCount(); ++i)
            EXPECT_LE(array.eventAt(i - 1)->getStart(), array.eventAt(i)->getStart()) << c.label;
        array.setOwnership(kCmOwning);
    }
}

TEST_F(ArrayNodeTest, HugeCountOnAStreamOfUnknownLengthFailsAtItsEnd) {
    CmRef<FMemoryStream> plain(new FMemoryStream);
    {
        FBinaryObjectArchive writer(plain.get(), true);
        ASSERT_TRUE(plain->writeInt32(0x7FFFFFFF));
        CmRef<ArrTestEvent> event(new ArrTestEvent(1.0));
        ASSERT_TRUE(writer.writeObject(event.get()));
    }
    const TestSupport::PackedBytes packed = TestSupport::compressedBytes(
        plain->getData(), static_cast<std::size_t>(plain->getSize()));
    CmRef<FCompressionStream> expanding = TestSupport::expandingStream(packed);
    ASSERT_TRUE(expanding);
    MEventArray array;
    {
        FBinaryObjectArchive reader(expanding.get(), false);
        EXPECT_FALSE(array.readBinary(reader));
        EXPECT_NE(reader.getError(), kArchiveOk);
    }
    EXPECT_EQ(array.getCount(), 1) << "the event that arrived is kept";
    array.setOwnership(kCmOwning);
}

TEST_F(ArrayNodeTest, AnEventStoredTwiceGoesInOnce) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    {
        FBinaryObjectArchive writer(stream.get(), true);
        CmRef<ArrTestEvent> event(new ArrTestEvent(1.0));
        ASSERT_TRUE(stream->writeInt32(2));
        ASSERT_TRUE(writer.writeObject(event.get()));
        ASSERT_TRUE(writer.writeObject(event.get()));  // a back-reference
    }
    stream->rewind();
    MEventArray array;
    {
        FBinaryObjectArchive reader(stream.get(), false);
        EXPECT_FALSE(array.readBinary(reader));
    }
    EXPECT_EQ(array.getCount(), 1);
    EXPECT_EQ(arrChainLength(array), 1);
    array.setOwnership(kCmOwning);
}

// --- accessors ---

struct ArrSeekCase {
    std::vector<double> starts;
    double time;
    std::int32_t expected;  // index of the event the cursor ends on
};

TEST_F(ArrayNodeTest, SeekLandsOnTheLastEventAtOrBeforeTheTime) {
    const ArrSeekCase cases[] = {
        {{0, 5, 10, 15}, 7, 1},      {{0, 10, 10, 20}, 10, 1}, {{0, 5, 10, 15}, -1, 0},
        {{0, 5, 10, 15}, 99, 3},     {{0, 5, 10, 15}, 15, 3},  {{0, 5, 10, 15}, 0, 0},
        {{5, 10}, 7, 0},             {{5, 10}, 10, 1},         {{5, 10}, 1, 0},
        {{5, 10}, 99, 1},            {{5}, 99, 0},             {{5}, -3, 0},
        {{}, 3, -1},                 {{1, 1, 1, 1, 1}, 1, 0},  {{1, 2, 2, 2, 3}, 2.5, 3},
    };
    for (const ArrSeekCase& c : cases) {
        CmRef<MArrayNode> node(new MArrayNode);
        arrFill(*node, c.starts);
        // From every starting cursor the answer is the same, except where the cursor
        // already stands on an event at exactly the time.
        for (std::int32_t from = -1; from <= static_cast<std::int32_t>(c.starts.size()); ++from) {
            CmRef<MArrayAccessor> walker = arrAccessor(*node, MAccessor::kRead);
            if (from >= 0 && from < static_cast<std::int32_t>(c.starts.size()) &&
                c.starts[static_cast<std::size_t>(from)] == c.time)
                continue;
            for (std::int32_t i = 0; i < from; ++i)
                walker->next();
            walker->seek(c.time);
            EXPECT_EQ(walker->getIndex(), c.expected)
                << "time " << c.time << " from " << from << " of " << c.starts.size();
        }
    }
}

TEST_F(ArrayNodeTest, SeekNearestPrefersTheEarlierOnATie) {
    struct {
        std::vector<double> starts;
        double time;
        double expected;
    } const cases[] = {
        {{5, 10}, 7, 5},          {{5, 10}, 7.5, 5},   {{5, 10}, 8, 10},
        {{5, 10}, 2, 5},          {{5, 10}, 12, 10},   {{0, 5, 10, 15}, 12.4, 10},
        {{0, 5, 10, 15}, 12.6, 15}, {{0, 5, 10, 15}, 12.5, 10},
    };
    for (const auto& c : cases) {
        CmRef<MArrayNode> node(new MArrayNode);
        arrFill(*node, c.starts);
        CmRef<MArrayAccessor> walker = arrAccessor(*node, MAccessor::kRead);
        MEvent* nearest = walker->seekNearest(c.time);
        ASSERT_NE(nearest, nullptr);
        EXPECT_EQ(nearest->getStart(), c.expected) << "time " << c.time;
    }
    CmRef<MArrayNode> empty(new MArrayNode);
    EXPECT_EQ(arrAccessor(*empty, MAccessor::kRead)->seekNearest(3), nullptr);
}

TEST_F(ArrayNodeTest, WalkForwardsAndBackwards) {
    CmRef<MArrayNode> node(new MArrayNode);
    arrFill(*node, {3, 1, 2});
    CmRef<MArrayAccessor> walker = arrAccessor(*node, MAccessor::kRead);
    std::vector<double> forwards;
    while (!walker->isDone())
        forwards.push_back(walker->next()->getStart());
    EXPECT_EQ(forwards, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(walker->next(), nullptr);
    walker->last();
    std::vector<double> backwards;
    while (!walker->isDone())
        backwards.push_back(walker->previous()->getStart());
    EXPECT_EQ(backwards, (std::vector<double>{3, 2, 1}));
    MEvent* middle = node->getEvent(1);
    walker->setCurrent(middle);
    EXPECT_EQ(walker->current(), middle);
    ArrTestEvent stranger(2);
    walker->setCurrent(&stranger);
    EXPECT_TRUE(walker->isDone());

    CmRef<MArrayNode> empty(new MArrayNode);
    CmRef<MArrayAccessor> none = arrAccessor(*empty, MAccessor::kRead);
    EXPECT_EQ(none->getIndex(), -1);
    EXPECT_TRUE(none->isDone());
    EXPECT_EQ(none->current(), nullptr);
    EXPECT_FALSE(none->removeCurrent());
}

TEST_F(ArrayNodeTest, FilterOfOddPositionsCountsAndIndexesTheAccepted) {
    for (std::size_t size : {0u, 1u, 2u, 5u, 8u}) {
        CmRef<MArrayNode> node(new MArrayNode);
        std::vector<double> starts;
        for (std::size_t i = 0; i < size; ++i)
            starts.push_back(static_cast<double>(i) * 2.0);
        arrFill(*node, starts);
        const std::vector<MEvent*> events = arrArray(*node);
        ArrOddPositions odd(events);
        CmRef<MArrayAccessor> walker = arrAccessor(*node, MAccessor::kRead);
        walker->setFilter(&odd);
        EXPECT_EQ(walker->getFilter(), &odd);
        EXPECT_EQ(walker->count(), static_cast<std::int32_t>(odd.odd.size())) << size;
        for (std::size_t k = 0; k < odd.odd.size(); ++k) {
            EXPECT_EQ(walker->at(static_cast<std::int32_t>(k)), odd.odd[k]);
            EXPECT_EQ(walker->indexOf(odd.odd[k]), static_cast<std::int32_t>(k));
        }
        EXPECT_EQ(walker->at(static_cast<std::int32_t>(odd.odd.size())), nullptr);
        // setFilter moved to the first accepted event; the walk sees only accepted ones.
        std::vector<MEvent*> walked;
        while (!walker->isDone())
            walked.push_back(walker->next());
        EXPECT_EQ(walked, odd.odd) << size;
        walker->last();
        if (!odd.odd.empty()) {
            EXPECT_EQ(walker->current(), odd.odd.back());
        }
    }
}

TEST_F(ArrayNodeTest, NegativeIdentityFilterLeavesOutOnlyTheListedObject) {
    CmRef<MArrayNode> node(new MArrayNode);
    const std::vector<ArrTestEvent*> added = arrFill(*node, {1, 2, 2, 3});
    CmLinkedList excluded;
    excluded.add(added[1]);
    MNegativeIdentityFilter filter(excluded);
    CmRef<MArrayAccessor> walker = arrAccessor(*node, MAccessor::kRead);
    walker->setFilter(&filter);
    EXPECT_EQ(walker->count(), 3);
    std::vector<MEvent*> walked;
    while (!walker->isDone())
        walked.push_back(walker->next());
    EXPECT_EQ(walked, (std::vector<MEvent*>{added[0], added[2], added[3]}));
    // An equal event (same start, same class) that is another object passes.
    ArrTestEvent twin(2, 1);
    EXPECT_TRUE(filter.accept(&twin));
    EXPECT_FALSE(filter.accept(added[1]));
}

TEST_F(ArrayNodeTest, WriteAccessorAddsAndRemovesAndMarksTheNode) {
    CmRef<MArrayNode> node(new MArrayNode);
    arrFill(*node, {10, 20, 30});
    node->clearChangeFlags(0xFFFFFFFFu);
    node->resetExtent();
    {
        CmRef<MArrayAccessor> writer = arrAccessor(*node, MAccessor::kWrite);
        writer->seek(20);
        CmRef<MEvent> removed = CmRef<MEvent>::share(writer->current());
        ASSERT_TRUE(writer->removeCurrent());
        removed->releaseCount();  // the reference the node handed back
        EXPECT_EQ(removed->getRefCount(), 1);
        EXPECT_EQ(static_cast<ArrTestEvent*>(removed.get())->getContainerNode(), nullptr);
        EXPECT_EQ(writer->current()->getStart(), 30.0) << "the cursor stays on the following event";
        double start = 0;
        double end = 0;
        ASSERT_TRUE(node->getExtent(start, end));
        EXPECT_EQ(start, 20.0);
        EXPECT_EQ(end, 21.0);
        EXPECT_EQ(node->getChangeFlags(),
                  MDataNode::kChangeEvents | MDataNode::kChangeContent);

        auto* temporary = new ArrTestEvent(100);
        temporary->setTemporary(true);
        ASSERT_TRUE(writer->add(temporary));
        ASSERT_TRUE(node->getExtent(start, end));
        EXPECT_EQ(end, 21.0) << "a temporary event does not widen the range";
        EXPECT_EQ(temporary->getContainerNode(), node.get());

        ASSERT_TRUE(writer->add(new ArrTestEvent(-5)));
        ASSERT_TRUE(node->getExtent(start, end));
        EXPECT_EQ(start, -5.0);
        EXPECT_TRUE(writer->contains(temporary));

        MEvent* first = node->getEvent(0);
        ASSERT_TRUE(writer->remove(first));
        first->releaseCount();
        ArrTestEvent stranger(10);
        EXPECT_FALSE(writer->remove(&stranger));
    }
    EXPECT_EQ(arrStarts(*node), (std::vector<double>{10, 30, 100}));
}

TEST_F(ArrayNodeTest, RemoveAllRemovesTheAcceptedAndReleasesThem) {
    const int before = ArrTestEvent::live();
    CmRef<MArrayNode> node(new MArrayNode);
    arrFill(*node, {1, 2, 3, 4, 5, 6});
    const std::vector<MEvent*> events = arrArray(*node);
    ArrOddPositions odd(events);
    {
        CmRef<MArrayAccessor> writer = arrAccessor(*node, MAccessor::kWrite);
        writer->setFilter(&odd);
        EXPECT_TRUE(writer->removeAll());
    }
    EXPECT_EQ(arrStarts(*node), (std::vector<double>{1, 3, 5}));
    EXPECT_EQ(arrChain(*node), arrArray(*node));
    EXPECT_EQ(ArrTestEvent::live(), before + 3);
    {
        CmRef<MArrayAccessor> writer = arrAccessor(*node, MAccessor::kWrite);
        EXPECT_TRUE(writer->removeAll());
    }
    EXPECT_EQ(node->getEventCount(), 0);
    EXPECT_EQ(ArrTestEvent::live(), before);
}

TEST_F(ArrayNodeTest, IteratorFaceHandsOutTheEventsProjectObjects) {
    CmRef<MArrayNode> node(new MArrayNode);
    const std::vector<ArrTestEvent*> added = arrFill(*node, {2, 1});
    CmRef<MArrayAccessor> walker = arrAccessor(*node, MAccessor::kRead);
    void* face = nullptr;
    ASSERT_EQ(walker->queryInterface(Krelthorn::IProjectIterator::iid, &face), Krelthorn::kResultOk);
    auto* iterator = static_cast<Krelthorn::IProjectIterator*>(face);
    EXPECT_EQ(walker->getRefCount(), 2);
    EXPECT_EQ(iterator->count(), 2);
    EXPECT_EQ(iterator->objectAt(0), static_cast<Krelthorn::IProjectObject*>(added[1]));
    EXPECT_EQ(iterator->objectAt(2), nullptr);
    EXPECT_EQ(iterator->objectAt(-1), nullptr);
    iterator->last();
    EXPECT_EQ(iterator->nextObject(), static_cast<Krelthorn::IProjectObject*>(added[0]));
    EXPECT_TRUE(iterator->isDone());
    EXPECT_EQ(iterator->nextObject(), nullptr);
    iterator->first();
    EXPECT_EQ(iterator->nextObject(), static_cast<Krelthorn::IProjectObject*>(added[1]));
    iterator->release();
}

TEST_F(ArrayNodeTest, TheBaseAccessorIsAnEmptyWalk) {
    CmRef<MAccessor> base(new MAccessor);
    EXPECT_TRUE(base->isDone());
    EXPECT_EQ(base->count(), 0);
    EXPECT_EQ(base->next(), nullptr);
    EXPECT_EQ(base->seekNearest(4), nullptr);
    EXPECT_EQ(base->nextObject(), nullptr);
    EXPECT_EQ(base->indexOf(nullptr), -1);
    EXPECT_FALSE(base->removeAll());
    CmRef<CmObject> made(MArrayAccessor::classRecord.create());
    ASSERT_TRUE(made);
    auto* unbound = static_cast<MArrayAccessor*>(made.get());
    EXPECT_EQ(unbound->getIndex(), -1);
    EXPECT_TRUE(unbound->isDone());
    EXPECT_EQ(unbound->count(), 0);
    EXPECT_FALSE(unbound->add(nullptr));
}

// --- locks ---

// A root whose array node is in the project.
class ArrayNodeLockTest : public ArrayNodeTest {
protected:
    void SetUp() override {
        ArrayNodeTest::SetUp();
        root = CmRef<MRoot>(new MRoot(nullptr));
        root->activate();
        node = CmRef<MArrayNode>(new MArrayNode("Locked"));
        node->setRoot(root.get());
    }
    void TearDown() override {
        node->setRoot(nullptr);
        node = CmRef<MArrayNode>();
        root = CmRef<MRoot>();
        ArrayNodeTest::TearDown();
    }

    CmRef<MRoot> root;
    CmRef<MArrayNode> node;
};

TEST_F(ArrayNodeLockTest, WriterBlocksReaderUntilReleasedThenOneChangeIsPublished) {
    std::atomic<bool> readerStarting{false};
    std::promise<std::int32_t> seen;
    std::future<std::int32_t> readerSaw = seen.get_future();
    std::thread reader;
    {
        CmRef<MArrayAccessor> writer = arrAccessor(*node, MAccessor::kWrite);
        reader = std::thread([&] {
            readerStarting = true;
            CmRef<MArrayAccessor> walker = arrAccessor(*node, MAccessor::kRead);
            seen.set_value(walker->count());
        });
        while (!readerStarting)
            std::this_thread::yield();
        // The reader is at the lock: it must still wait while the writer edits.
        EXPECT_EQ(readerSaw.wait_for(std::chrono::milliseconds(5)), std::future_status::timeout);
        ASSERT_TRUE(writer->add(new ArrTestEvent(1)));
        ASSERT_TRUE(writer->add(new ArrTestEvent(2)));
        EXPECT_EQ(root->getUpdater()->getQueueCount(), 0) << "nothing published while the writer lives";
    }
    ASSERT_EQ(readerSaw.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(readerSaw.get(), 2) << "the reader got in only after both additions";
    reader.join();
    EXPECT_EQ(root->getUpdater()->getQueueCount(), 1);
    EXPECT_TRUE(root->getUpdater()->isQueued(node.get()));
    EXPECT_EQ(node->getChangeFlags() & (MDataNode::kChangeEvents | MDataNode::kChangeContent),
              MDataNode::kChangeEvents | MDataNode::kChangeContent);
}

TEST_F(ArrayNodeLockTest, ReadersShareTheLock) {
    arrFill(*node, {1, 2, 3});
    CmRef<MArrayAccessor> mine = arrAccessor(*node, MAccessor::kRead);
    std::future<std::int32_t> other = std::async(std::launch::async, [&] {
        CmRef<MArrayAccessor> walker = arrAccessor(*node, MAccessor::kRead);
        return walker->count() + node->getEventCount() - 3;
    });
    ASSERT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(other.get(), 3);
    EXPECT_EQ(mine->count(), 3);
}

TEST_F(ArrayNodeLockTest, ACloneHoldsALockOfItsOwn) {
    CmRef<MArrayAccessor> original = arrAccessor(*node, MAccessor::kRead);
    CmRef<MArrayAccessor> copy(static_cast<MArrayAccessor*>(original->clone()));
    original = CmRef<MArrayAccessor>();
    std::atomic<bool> writerIn{false};
    std::thread writer([&] {
        CmRef<MArrayAccessor> editing = arrAccessor(*node, MAccessor::kWrite);
        writerIn = true;
    });
    // The clone's shared hold keeps the writer out.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    EXPECT_FALSE(writerIn.load());
    copy = CmRef<MArrayAccessor>();
    writer.join();
    EXPECT_TRUE(writerIn.load());
}

TEST_F(ArrayNodeLockTest, TheWriterMayUseTheNodeItself) {
    CmRef<MArrayAccessor> writer = arrAccessor(*node, MAccessor::kWrite);
    // The exclusive side is re-entrant for its holder, and it may read.
    EXPECT_TRUE(node->addEvent(new ArrTestEvent(4)));
    EXPECT_NE(node->getEvent(0), nullptr);
    MEvent* event = node->getEvent(0);
    EXPECT_TRUE(node->removeEvent(event));
    event->releaseCount();
    CmRef<MArrayAccessor> unlocked = arrAccessor(*node, MAccessor::kUnlocked);
    EXPECT_EQ(unlocked->count(), 0);
}

TEST_F(ArrayNodeLockTest, ANodeInAProjectUsesTheRootsLock) {
    auto* event = new ArrTestEvent(1);
    ASSERT_TRUE(node->addEvent(event));
    EXPECT_EQ(event->getContainerNode(), node.get());
    EXPECT_EQ(node->getRootLock(), &root->getDataLock());
}

}  // namespace
