#include "vizo/source/project/mlistnode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "frame/source/base/flock.h"
#include "frame/source/storage/farchiveflags.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "tests/support/objectroundtrip.h"
#include "tests/vizo/source/project/documentroundtrip.h"
#include "tests/vizo/source/project/prioritytestevent.h"
#include "vizo/source/project/meditmethods.h"
#include "vizo/source/project/mevent.h"
#include "vizo/source/project/meventfilter.h"
#include "vizo/source/project/mroot.h"

namespace {

// A leaf event whose length stays 1; counts its live instances.
class LstTestEvent : public PriorityTestEvent<LstTestEvent> {
    CM_DECLARE_CLASS(LstTestEvent, MEvent)
public:
    LstTestEvent() = default;
    explicit LstTestEvent(double startTime, std::int32_t eventTag = 0, std::int32_t eventPriority = 0)
        : PriorityTestEvent(startTime, 1.0, eventTag, eventPriority) {}

    void setLength(double) override {}
    double getLength() const override { return 1.0; }
    using MEvent::getLength;
    using MEvent::setLength;
};
CM_DEFINE_CLASS(LstTestEvent, MEvent);

std::vector<LstTestEvent*> lstFill(MListNode& node, const std::vector<double>& starts) {
    std::vector<LstTestEvent*> added;
    std::int32_t tag = 0;
    for (double start : starts) {
        auto* event = new LstTestEvent(start, tag++);
        EXPECT_TRUE(node.addEvent(event));
        added.push_back(event);
    }
    return added;
}

std::vector<MEvent*> lstEvents(const MListNode& node) {
    std::vector<MEvent*> events;
    for (CmIDLink* link = node.getList().getHead(); link; link = link->getNextLink())
        events.push_back(static_cast<MEvent*>(link));
    return events;
}

std::vector<double> lstStarts(const MListNode& node) {
    std::vector<double> starts;
    for (MEvent* event : lstEvents(node))
        starts.push_back(event->getStart());
    return starts;
}

std::vector<std::int32_t> lstTags(const MListNode& node) {
    std::vector<std::int32_t> tags;
    for (MEvent* event : lstEvents(node))
        tags.push_back(static_cast<LstTestEvent*>(event)->getTag());
    return tags;
}

CmRef<MListAccessor> lstAccessor(MListNode& node, std::int32_t mode) {
    return CmRef<MListAccessor>(static_cast<MListAccessor*>(node.createAccessor(mode)));
}

// Accepts the listed events only.
class LstListedFilter : public MEventFilter {
public:
    explicit LstListedFilter(std::vector<MEvent*> events) : listed(std::move(events)) {}
    bool accept(MEvent* event) override {
        return std::find(listed.begin(), listed.end(), event) != listed.end();
    }
    std::vector<MEvent*> listed;
};

// Stores the node's attributes and reads them back through the document, so the
// restored events are new objects.
CmRef<FAttributes> lstThroughDocument(MListNode& node) {
    CmRef<FAttributes> attributes(new FAttributes);
    EXPECT_TRUE(node.storeAttributes(*attributes));
    CmRef<FAttributes> read = attributesThroughDocument(*attributes);
    return read ? read : CmRef<FAttributes>(new FAttributes);
}

class ListNodeTest : public ::testing::Test {
protected:
    void SetUp() override { liveBefore = LstTestEvent::live(); }
    void TearDown() override { EXPECT_EQ(LstTestEvent::live(), liveBefore) << "events leaked or lost"; }

    int liveBefore = 0;
};

TEST_F(ListNodeTest, EventsStayInStartOrderAndEqualStartsKeepArrival) {
    CmRef<MListNode> node(new MListNode("Part"));
    lstFill(*node, {5, 1, 5, 3, 5, -2});
    EXPECT_EQ(lstStarts(*node), (std::vector<double>{-2, 1, 3, 5, 5, 5}));
    EXPECT_EQ(lstTags(*node), (std::vector<std::int32_t>{5, 1, 3, 0, 2, 4}));
    EXPECT_EQ(node->getEventCount(), 6);
    EXPECT_EQ(node->getEvent(3), lstEvents(*node)[3]);
    EXPECT_EQ(node->getEvent(6), nullptr);
    EXPECT_EQ(node->getEvent(-1), nullptr);
    for (MEvent* event : lstEvents(*node))
        EXPECT_EQ(event->getContainerNode(), node.get());
    EXPECT_TRUE(node->getChangeFlags() & MDataNode::kChangeEvents);
}

TEST_F(ListNodeTest, AddingTwiceFailsAndRemovingHandsTheReferenceBack) {
    CmRef<MListNode> node(new MListNode);
    auto* event = new LstTestEvent(2);
    ASSERT_TRUE(node->addEvent(event));
    EXPECT_FALSE(node->addEvent(event));
    EXPECT_EQ(node->getEventCount(), 1);
    // An event of another node is refused and stays where it is.
    CmRef<MListNode> other(new MListNode);
    EXPECT_FALSE(other->addEvent(event));
    EXPECT_EQ(event->getContainerNode(), node.get());
    ASSERT_TRUE(node->removeEvent(event));
    EXPECT_FALSE(node->removeEvent(event));
    EXPECT_EQ(event->getContainerNode(), nullptr);
    EXPECT_EQ(event->getRefCount(), 1) << "the caller owns the reference again";
    event->releaseCount();
}

TEST_F(ListNodeTest, ClassRecordMakesAnIndexedNodeButNoAccessor) {
    CmRef<CmObject> made(createObjectByName("MListNode"));
    ASSERT_TRUE(made);
    ASSERT_TRUE(made->isA("MDataNode"));
    EXPECT_TRUE(static_cast<MListNode*>(made.get())->isIndexed());
    EXPECT_TRUE(made->isA("GModel"));
    // Walking, locking or releasing a nodeless accessor would be undefined.
    EXPECT_EQ(createObjectByName("MListAccessor"), nullptr);
    CmRef<MListNode> plain(new MListNode("x", false));
    EXPECT_FALSE(plain->isIndexed());
}

TEST_F(ListNodeTest, IndexHoldsEveryTwoHundredthEventAboveTwoHundred) {
    struct IndexCase {
        std::int32_t events;
        std::int32_t entries;
    };
    for (const IndexCase c : {IndexCase{0, 0}, IndexCase{200, 0}, IndexCase{201, 2},
                              IndexCase{400, 2}, IndexCase{401, 3}}) {
        CmRef<MListNode> node(new MListNode);
        std::vector<double> starts;
        for (std::int32_t i = 0; i < c.events; ++i)
            starts.push_back(i * 0.5);
        lstFill(*node, starts);
        EXPECT_TRUE(node->isIndexStale());
        EXPECT_TRUE(node->refreshIndex());
        EXPECT_FALSE(node->isIndexStale());
        ASSERT_EQ(node->getIndexCount(), c.entries) << c.events;
        const std::vector<MEvent*> events = lstEvents(*node);
        for (std::int32_t k = 0; k < c.entries; ++k)
            EXPECT_EQ(node->getIndexEntry(k), events[static_cast<std::size_t>(k * 200)]) << c.events;
        // Any change makes it stale again.
        auto* extra = new LstTestEvent(-1);
        ASSERT_TRUE(node->addEvent(extra));
        EXPECT_TRUE(node->isIndexStale());
    }
}

TEST_F(ListNodeTest, NoIndexWhenSwitchedOffOrWhileTheOwnerIsTemporary) {
    std::vector<double> starts;
    for (std::int32_t i = 0; i < 450; ++i)
        starts.push_back(i);
    CmRef<MListNode> off(new MListNode("off", false));
    lstFill(*off, starts);
    EXPECT_TRUE(off->refreshIndex());
    EXPECT_EQ(off->getIndexCount(), 0);

    CmRef<MListNode> recorded(new MListNode);
    lstFill(*recorded, starts);
    LstTestEvent owner(0);
    owner.setTemporary(true);
    recorded->addReferrer(&owner);
    EXPECT_FALSE(recorded->refreshIndex());
    EXPECT_EQ(recorded->getIndexCount(), 0);
    EXPECT_TRUE(recorded->isIndexStale()) << "stays stale until the recording ends";
    // The seek still finds its event by the linear walk.
    {
        CmRef<MListAccessor> walker = lstAccessor(*recorded, MAccessor::kRead);
        walker->seek(300.5);
        ASSERT_NE(walker->current(), nullptr);
        EXPECT_EQ(walker->current()->getStart(), 300.0);
    }
    owner.setTemporary(false);
    EXPECT_TRUE(recorded->refreshIndex());
    EXPECT_EQ(recorded->getIndexCount(), 3);
    recorded->removeReferrer(&owner);
}

// The start the seek must land on: the last start at or before the time, the first
// start when every event starts later.
double lstExpectedSeek(const std::vector<double>& sorted, double time) {
    auto it = std::upper_bound(sorted.begin(), sorted.end(), time);
    return it == sorted.begin() ? sorted.front() : *(it - 1);
}

TEST_F(ListNodeTest, SeekAgreesWithALinearSearchOverRandomEvents) {
    std::mt19937 random(20261217u);
    std::uniform_real_distribution<double> startOf(0.0, 1000.0);
    std::vector<double> starts(10000);
    for (double& start : starts)
        start = startOf(random);
    CmRef<MListNode> node(new MListNode);
    lstFill(*node, starts);
    std::vector<double> sorted = starts;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_EQ(lstStarts(*node), sorted);

    CmRef<MListAccessor> walker = lstAccessor(*node, MAccessor::kRead);
    std::uniform_real_distribution<double> timeOf(-50.0, 1050.0);
    std::vector<double> times = {-1.0, 0.0, sorted.front(), sorted.back(), sorted[199], sorted[200],
                                 sorted[201], sorted[5000], 1e9};
    for (int i = 0; i < 2000; ++i)
        times.push_back(timeOf(random));
    for (double time : times) {
        walker->seek(time);
        ASSERT_NE(walker->current(), nullptr) << time;
        EXPECT_EQ(walker->current()->getStart(), lstExpectedSeek(sorted, time)) << time;
    }
    EXPECT_EQ(node->getIndexCount(), 50) << "the seeks used the index";
}

TEST_F(ListNodeTest, SeekWithAFilterLandsOnAnAcceptedEvent) {
    CmRef<MListNode> node(new MListNode);
    std::vector<double> starts;
    for (std::int32_t i = 0; i < 1000; ++i)
        starts.push_back(i);
    lstFill(*node, starts);
    const std::vector<MEvent*> events = lstEvents(*node);
    // Only every third event, so index entries (0, 200, 400, ...) are partly refused.
    std::vector<MEvent*> accepted;
    std::vector<double> acceptedStarts;
    for (std::size_t i = 1; i < events.size(); i += 3) {
        accepted.push_back(events[i]);
        acceptedStarts.push_back(events[i]->getStart());
    }
    LstListedFilter filter(accepted);
    CmRef<MListAccessor> walker = lstAccessor(*node, MAccessor::kRead);
    walker->setFilter(&filter);
    for (double time : {0.5, 1.0, 199.0, 200.0, 200.5, 401.0, 600.0, 998.9, 5000.0}) {
        walker->seek(time);
        ASSERT_NE(walker->current(), nullptr) << time;
        EXPECT_TRUE(filter.accept(walker->current())) << time;
        EXPECT_EQ(walker->current()->getStart(), lstExpectedSeek(acceptedStarts, time)) << time;
    }
}

TEST_F(ListNodeTest, FilterOfEverySecondEventCountsAndIndexesTheAccepted) {
    CmRef<MListNode> node(new MListNode);
    lstFill(*node, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    const std::vector<MEvent*> events = lstEvents(*node);
    // The second, fourth, ... tenth events.
    LstListedFilter filter({events[1], events[3], events[5], events[7], events[9]});
    CmRef<MListAccessor> walker = lstAccessor(*node, MAccessor::kRead);
    walker->setFilter(&filter);
    EXPECT_EQ(walker->count(), 5);
    EXPECT_EQ(walker->at(1), events[3]);
    EXPECT_EQ(walker->at(5), nullptr);
    EXPECT_EQ(walker->indexOf(events[3]), 1);
    EXPECT_EQ(walker->indexOf(events[4]), 1) << "a refused event counts the accepted before it";
    LstTestEvent stranger(3);
    EXPECT_EQ(walker->indexOf(&stranger), -1);
    std::vector<MEvent*> walked;
    while (!walker->isDone())
        walked.push_back(walker->next());
    EXPECT_EQ(walked, filter.listed);
    walker->last();
    EXPECT_EQ(walker->current(), events[9]);
    std::vector<MEvent*> backwards;
    while (!walker->isDone())
        backwards.push_back(walker->previous());
    EXPECT_EQ(backwards, std::vector<MEvent*>(filter.listed.rbegin(), filter.listed.rend()));
    // Without a filter every event counts.
    CmRef<MListAccessor> plain = lstAccessor(*node, MAccessor::kRead);
    EXPECT_EQ(plain->count(), 10);
    EXPECT_EQ(plain->indexOf(events[4]), 4);
    EXPECT_EQ(plain->at(9), events[9]);
}

TEST_F(ListNodeTest, PrioritiesFromRestoreAndAdd) {
    // Restoring uses absolute values.
    CmRef<MListNode> stored(new MListNode("Stored"));
    ASSERT_TRUE(stored->addEvent(new LstTestEvent(1, 0, 3)));
    ASSERT_TRUE(stored->addEvent(new LstTestEvent(2, 1, -7)));
    EXPECT_EQ(stored->getMaxPriority(), 3);
    CmRef<FAttributes> attributes = lstThroughDocument(*stored);
    CmRef<MListNode> restored(new MListNode);
    EXPECT_TRUE(restored->restoreAttributes(*attributes));
    EXPECT_EQ(restored->getMaxPriority(), 7);
    EXPECT_EQ(restored->nextPriority(), 8);
    EXPECT_EQ(restored->getMaxPriority(), 8);
    // Adding uses the signed value.
    CmRef<MListNode> node(new MListNode);
    ASSERT_TRUE(node->addEvent(new LstTestEvent(1, 0, 2)));
    ASSERT_TRUE(node->addEvent(new LstTestEvent(2, 1, -9)));
    EXPECT_EQ(node->getMaxPriority(), 2);
}

TEST_F(ListNodeTest, BinaryRoundTripSortsAndAdoptsTheEvents) {
    CmRef<MListNode> node(new MListNode("Stored"));
    const std::vector<LstTestEvent*> added = lstFill(*node, {4, 2, 4});
    ASSERT_TRUE(node->addEvent(new LstTestEvent(9, 3, -12)));
    added[0]->setStart(50);  // stored out of order
    for (Krelthorn::int16 order : {Krelthorn::int16{0}, Krelthorn::int16{1}}) {
        CmRef<CmObject> read = TestSupport::objectRoundTrip(node.get(), order, "MListNode");
        ASSERT_TRUE(read);
        auto* copy = static_cast<MListNode*>(read.get());
        EXPECT_EQ(std::string(copy->getName().getText()), "Stored");
        EXPECT_EQ(lstStarts(*copy), (std::vector<double>{2, 4, 9, 50}));
        EXPECT_EQ(lstTags(*copy), (std::vector<std::int32_t>{1, 2, 3, 0}));
        EXPECT_EQ(copy->getMaxPriority(), 12);
        EXPECT_TRUE(copy->isIndexStale());
        for (MEvent* event : lstEvents(*copy)) {
            EXPECT_EQ(event->getContainerNode(), copy);
            EXPECT_EQ(event->getRefCount(), 1);
        }
    }
}

TEST_F(ListNodeTest, AttributeRoundTripThroughTheDocument) {
    CmRef<MListNode> node(new MListNode("Attributes"));
    const std::vector<LstTestEvent*> added = lstFill(*node, {1, 2, 3});
    added[0]->setStart(50);
    CmRef<FAttributes> attributes(new FAttributes);
    ASSERT_TRUE(node->storeAttributes(*attributes));
    EXPECT_EQ(attributes->getQueueCount("Events"), 3);
    CmRef<FAttributes> read = attributesThroughDocument(*attributes);
    ASSERT_TRUE(read);
    CmRef<MListNode> restored(new MListNode);
    EXPECT_TRUE(restored->restoreAttributes(*read));
    EXPECT_EQ(std::string(restored->getName().getText()), "Attributes");
    EXPECT_EQ(lstStarts(*restored), (std::vector<double>{2, 3, 50}));
    EXPECT_EQ(lstTags(*restored), (std::vector<std::int32_t>{1, 2, 0}));
    for (MEvent* event : lstEvents(*restored))
        EXPECT_EQ(event->getContainerNode(), restored.get());
}

TEST_F(ListNodeTest, StoredCountsAreCheckedAgainstTheBytes) {
    struct CountCase {
        const char* label;
        std::int32_t count;
        std::int32_t eventsPresent;
        bool expected;
        std::int32_t expectedError;
        std::int32_t expectedEvents;
    };
    const CountCase cases[] = {
        {"exact", 3, 3, true, kArchiveOk, 3},
        {"empty", 0, 0, true, kArchiveOk, 0},
        {"huge count", 0x7FFFFFFF, 2, false, kArchiveObjectReadFailed, 0},
        {"negative count", -5, 1, false, kArchiveObjectReadFailed, 0},
        {"one missing", 3, 2, false, kArchiveObjectReadFailed, 2},
    };
    for (const CountCase& c : cases) {
        CmRef<FMemoryStream> stream(new FMemoryStream);
        {
            FBinaryObjectArchive writer(stream.get(), true);
            CmRef<MListNode> header(new MListNode("H"));
            ASSERT_TRUE(header->MDataNode::writeBinary(writer));
            ASSERT_TRUE(stream->writeInt32(c.count));
            std::vector<CmRef<LstTestEvent>> written;
            for (std::int32_t i = 0; i < c.eventsPresent; ++i) {
                written.emplace_back(new LstTestEvent(10.0 - i, i));
                ASSERT_TRUE(writer.writeObject(written.back().get()));
            }
        }
        stream->rewind();
        CmRef<MListNode> node(new MListNode);
        {
            FBinaryObjectArchive reader(stream.get(), false);
            EXPECT_EQ(node->readBinary(reader), c.expected) << c.label;
            EXPECT_EQ(reader.getError(), c.expectedError) << c.label;
        }
        EXPECT_EQ(node->getEventCount(), c.expectedEvents) << c.label;
        const std::vector<double> starts = lstStarts(*node);
        EXPECT_TRUE(std::is_sorted(starts.begin(), starts.end())) << c.label;
    }
}

TEST_F(ListNodeTest, CloneHoldsClonesAndDestructionReleasesEveryEvent) {
    const int before = LstTestEvent::live();
    {
        CmRef<MListNode> node(new MListNode("Source", false));
        lstFill(*node, {3, 1, 2});
        ASSERT_TRUE(node->addEvent(new LstTestEvent(0, 9, 5)));
        CmRef<CmObject> copied(node->clone());
        auto* copy = static_cast<MListNode*>(copied.get());
        EXPECT_EQ(LstTestEvent::live(), before + 8);
        EXPECT_EQ(lstStarts(*copy), lstStarts(*node));
        EXPECT_EQ(lstTags(*copy), lstTags(*node));
        EXPECT_EQ(copy->getMaxPriority(), 5);
        EXPECT_FALSE(copy->isIndexed());
        EXPECT_TRUE(copy->isIndexStale());
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_NE(lstEvents(*copy)[i], lstEvents(*node)[i]);
            EXPECT_EQ(lstEvents(*copy)[i]->getContainerNode(), copy);
        }
    }
    EXPECT_EQ(LstTestEvent::live(), before);
}

// Records what it was asked and copies through the default strategy.
class LstRecordingStrategy : public MEditMethods {
public:
    bool copyEvents(MRoot* root, const CmContainer& source, CmContainer& target,
                    std::int32_t mode) override {
        seenRoot = root;
        seenMode = mode;
        ++calls;
        return MEditMethods::copyEvents(root, source, target, mode);
    }
    MRoot* seenRoot = reinterpret_cast<MRoot*>(1);
    std::int32_t seenMode = -1;
    int calls = 0;
};

// An event whose copy fails.
class LstUncopyableEvent : public LstTestEvent {
public:
    using LstTestEvent::LstTestEvent;
    CmObject* clone() const override { return nullptr; }
};

TEST_F(ListNodeTest, CopyWithAStrategyLetsItCopyTheEventsForTheSourcesRoot) {
    CmRef<MRoot> root(new MRoot(nullptr));
    CmRef<MListNode> node(new MListNode("Source", false));
    lstFill(*node, {3, 1, 2});
    node->setRoot(root.get());
    LstRecordingStrategy strategy;

    CmRef<MListNode> copy(new MListNode(*node, &strategy));

    EXPECT_EQ(strategy.calls, 1);
    EXPECT_EQ(strategy.seenRoot, root.get());
    EXPECT_EQ(strategy.seenMode, 0) << "full copies, as the plain copy makes";
    EXPECT_EQ(lstStarts(*copy), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(lstTags(*copy), lstTags(*node));
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NE(lstEvents(*copy)[i], lstEvents(*node)[i]);
        EXPECT_EQ(lstEvents(*copy)[i]->getContainerNode(), copy.get());
        EXPECT_EQ(lstEvents(*node)[i]->getContainerNode(), node.get());
    }
    EXPECT_FALSE(copy->isIndexed());
    EXPECT_TRUE(copy->isIndexStale());
    node->setRoot(nullptr);
    copy->setRoot(nullptr);
}

TEST_F(ListNodeTest, CopyWithAFailingStrategyIsEmptyAndLeaksNothing) {
    CmRef<MListNode> node(new MListNode("Source"));
    ASSERT_TRUE(node->addEvent(new LstTestEvent(1)));
    ASSERT_TRUE(node->addEvent(new LstUncopyableEvent(2)));
    ASSERT_TRUE(node->addEvent(new LstTestEvent(3)));
    LstRecordingStrategy strategy;
    // The first copy is made, the second fails: the strategy takes the first back.
    CmRef<MListNode> copy(new MListNode(*node, &strategy));
    EXPECT_EQ(strategy.calls, 1);
    EXPECT_EQ(copy->getEventCount(), 0);
    EXPECT_EQ(copy->getList().getHead(), nullptr);
    EXPECT_EQ(node->getEventCount(), 3);
}

TEST_F(ListNodeTest, StorageModeBit0x20StoresTheMembersWithoutTheChildren) {
    struct Case {
        std::uint32_t archiveFlags;
        std::int32_t storedEvents;
    };
    const std::uint32_t before = FArchiveFlags::get();
    for (const Case& c : {Case{0, 2}, Case{FArchiveFlags::kListNodesWithoutChildren, 0},
                          Case{0x431, 0}, Case{0x10, 2}}) {
        SCOPED_TRACE("archive flags " + std::to_string(c.archiveFlags));
        CmRef<MListNode> node(new MListNode("Riff"));
        lstFill(*node, {1, 2});
        CmRef<FAttributes> attributes(new FAttributes);
        FArchiveFlags::set(c.archiveFlags);
        const bool stored = node->storeAttributes(*attributes);
        FArchiveFlags::set(before);
        ASSERT_TRUE(stored);
        EXPECT_EQ(attributes->getQueueCount("Events"), c.storedEvents);
        EXPECT_TRUE(attributes->hasAttribute("Name"));

        // Through the document, so the restored events are new objects.
        CmRef<FAttributes> read = attributesThroughDocument(*attributes);
        ASSERT_TRUE(read);
        CmRef<MListNode> restored(new MListNode);
        ASSERT_TRUE(restored->restoreAttributes(*read));
        EXPECT_STREQ(restored->getName().getText(), "Riff");
        EXPECT_EQ(restored->getEventCount(), c.storedEvents);
    }
}

TEST_F(ListNodeTest, AccessorEditsMarkTheNode) {
    CmRef<MListNode> node(new MListNode);
    lstFill(*node, {10, 20, 30});
    node->clearChangeFlags(0xFFFFFFFFu);
    node->resetExtent();
    {
        CmRef<MListAccessor> writer = lstAccessor(*node, MAccessor::kWrite);
        writer->seek(20);
        CmRef<MEvent> removed = CmRef<MEvent>::share(writer->current());
        ASSERT_TRUE(writer->removeCurrent());
        removed->releaseCount();  // the reference the node handed back
        EXPECT_EQ(removed->getRefCount(), 1);
        EXPECT_EQ(removed->getContainerNode(), nullptr);
        EXPECT_EQ(writer->current()->getStart(), 30.0);
        double start = 0;
        double end = 0;
        ASSERT_TRUE(node->getExtent(start, end));
        EXPECT_EQ(start, 20.0);
        EXPECT_EQ(end, 21.0);
        EXPECT_TRUE(node->getChangeFlags() & MDataNode::kChangeEvents);

        auto* temporary = new LstTestEvent(100);
        temporary->setTemporary(true);
        ASSERT_TRUE(writer->add(temporary));
        ASSERT_TRUE(node->getExtent(start, end));
        EXPECT_EQ(end, 21.0) << "a temporary event does not widen the range";
        EXPECT_FALSE(writer->add(temporary));
        EXPECT_TRUE(writer->contains(temporary));
        LstTestEvent stranger(10);
        EXPECT_FALSE(writer->contains(&stranger));
        EXPECT_FALSE(writer->remove(&stranger));
        EXPECT_EQ(lstStarts(*node), (std::vector<double>{10, 30, 100}));

        // removeAll takes only the accepted events and releases them.
        LstListedFilter onlyTemporary({temporary});
        writer->setFilter(&onlyTemporary);
        const int live = LstTestEvent::live();
        EXPECT_TRUE(writer->removeAll());
        EXPECT_EQ(LstTestEvent::live(), live - 1);
        EXPECT_EQ(lstStarts(*node), (std::vector<double>{10, 30}));
    }
    CmRef<MListAccessor> end = lstAccessor(*node, MAccessor::kRead);
    end->last();
    end->next();
    EXPECT_TRUE(end->isDone());
    EXPECT_FALSE(end->removeCurrent());
}

// --- locks ---

class ListNodeLockTest : public ListNodeTest {
protected:
    void SetUp() override {
        ListNodeTest::SetUp();
        root = CmRef<MRoot>(new MRoot(nullptr));
        root->activate();
        node = CmRef<MListNode>(new MListNode("Locked"));
        node->setRoot(root.get());
    }
    void TearDown() override {
        node->setRoot(nullptr);
        node = CmRef<MListNode>();
        root = CmRef<MRoot>();
        ListNodeTest::TearDown();
    }

    // Starts a thread that opens an accessor of that mode; `entered` turns true once it
    // holds its lock.
    std::thread openOnOtherThread(std::int32_t mode, std::atomic<bool>& entered,
                                  std::atomic<bool>& leave) {
        return std::thread([this, mode, &entered, &leave] {
            CmRef<MListAccessor> walker = lstAccessor(*node, mode);
            entered = true;
            while (!leave)
                std::this_thread::yield();
        });
    }

    CmRef<MRoot> root;
    CmRef<MListNode> node;
};

TEST_F(ListNodeLockTest, AccessorsUseTheRootsLock) {
    CmRef<MListAccessor> reader = lstAccessor(*node, MAccessor::kRead);
    EXPECT_EQ(reader->getHeldLock(), &root->getDataLock());
    CmRef<MListAccessor> unlocked = lstAccessor(*node, MAccessor::kUnlocked);
    EXPECT_EQ(unlocked->getHeldLock(), nullptr);
    CmRef<MListNode> loose(new MListNode);
    CmRef<MListAccessor> outside = lstAccessor(*loose, MAccessor::kWrite);
    EXPECT_EQ(outside->getHeldLock(), nullptr) << "a node without a root takes no lock";
}

TEST_F(ListNodeLockTest, WriterOnOneThreadWaitsForAReaderOnAnother) {
    lstFill(*node, {1, 2});
    std::atomic<bool> readerIn{false};
    std::atomic<bool> readerLeave{false};
    std::thread reader = openOnOtherThread(MAccessor::kRead, readerIn, readerLeave);
    while (!readerIn)
        std::this_thread::yield();
    std::promise<std::int32_t> seen;
    std::future<std::int32_t> writerSaw = seen.get_future();
    std::thread writer([&] {
        CmRef<MListAccessor> editing = lstAccessor(*node, MAccessor::kWrite);
        seen.set_value(editing->count());
    });
    EXPECT_EQ(writerSaw.wait_for(std::chrono::milliseconds(5)), std::future_status::timeout)
        << "the writer must wait while the reader walks";
    readerLeave = true;
    reader.join();
    ASSERT_EQ(writerSaw.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(writerSaw.get(), 2);
    writer.join();
}

TEST_F(ListNodeLockTest, WriteAccessorAnnouncesItsChangesWhenItEnds) {
    {
        CmRef<MListAccessor> writer = lstAccessor(*node, MAccessor::kWrite);
        ASSERT_TRUE(writer->add(new LstTestEvent(1)));
        EXPECT_FALSE(node->isQueued());
    }
    EXPECT_TRUE(node->isQueued());
}

// A clone of each locking mode: dropping the clone must leave the original's hold in
// place, and dropping both must free the lock.
TEST_F(ListNodeLockTest, AnAccessorCloneNeverReleasesALockItDidNotTake) {
    for (std::int32_t mode : {MAccessor::kRead, MAccessor::kWrite}) {
        CmRef<MListAccessor> original = lstAccessor(*node, mode);
        CmRef<MListAccessor> copy(static_cast<MListAccessor*>(original->clone()));
        EXPECT_EQ(copy->getMode(), mode);
        EXPECT_EQ(copy->getHeldLock(), &root->getDataLock());
        copy = CmRef<MListAccessor>();

        std::atomic<bool> writerIn{false};
        std::atomic<bool> writerLeave{true};
        std::thread writer = openOnOtherThread(MAccessor::kWrite, writerIn, writerLeave);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        EXPECT_FALSE(writerIn.load()) << "the original still holds its lock, mode " << mode;
        original = CmRef<MListAccessor>();
        writer.join();
        EXPECT_TRUE(writerIn.load()) << mode;
    }
}

TEST_F(ListNodeLockTest, TheNodesOwnOperationsWorkUnderAWriteAccessor) {
    CmRef<MListAccessor> writer = lstAccessor(*node, MAccessor::kWrite);
    auto* event = new LstTestEvent(4);
    ASSERT_TRUE(node->addEvent(event));
    EXPECT_EQ(node->getEvent(0), event);
    ASSERT_TRUE(node->removeEvent(event));
    event->releaseCount();
    EXPECT_EQ(writer->count(), 0);
}

TEST_F(ListNodeLockTest, ReadersSeekingTogetherAgree) {
    std::vector<double> starts;
    for (std::int32_t i = 0; i < 5000; ++i)
        starts.push_back(i);
    lstFill(*node, starts);
    auto seekAll = [this] {
        CmRef<MListAccessor> walker = lstAccessor(*node, MAccessor::kRead);
        std::int32_t wrong = 0;
        for (std::int32_t i = 0; i < 5000; i += 7) {
            walker->seek(i + 0.5);
            if (!walker->current() || walker->current()->getStart() != i) ++wrong;
        }
        return wrong;
    };
    std::future<std::int32_t> other = std::async(std::launch::async, seekAll);
    EXPECT_EQ(seekAll(), 0);
    EXPECT_EQ(other.get(), 0);
}

}  // namespace
