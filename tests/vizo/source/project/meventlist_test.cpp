#include "vizo/source/project/meventlist.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "tests/support/objectroundtrip.h"
#include "tests/vizo/source/project/documentroundtrip.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/meditcontext.h"
#include "vizo/source/project/mevent.h"

namespace {

int& evlLiveEvents() {
    static int live = 0;
    return live;
}

// A leaf event with a start, a vertical value and a tag that tells events apart. A tag
// of kEvlBrokenTag makes its binary write and read fail.
constexpr std::int32_t kEvlBrokenTag = -1;

class EvlTestEvent : public MEvent {
    CM_DECLARE_CLASS(EvlTestEvent, MEvent)
public:
    EvlTestEvent() { ++evlLiveEvents(); }
    EvlTestEvent(double startTime, std::int32_t eventTag, std::int32_t verticalValue = 0)
        : start(startTime), tag(eventTag), vertical(verticalValue) {
        ++evlLiveEvents();
    }
    EvlTestEvent(const EvlTestEvent& other)
        : MEvent(other),
          start(other.start),
          length(other.length),
          tag(other.tag),
          vertical(other.vertical) {
        ++evlLiveEvents();
    }
    ~EvlTestEvent() override { --evlLiveEvents(); }

    void setStart(double value) override { start = value; }
    double getStart() const override { return start; }
    void setLength(double value) override { length = value; }
    double getLength() const override { return length; }
    Krelthorn::int32 getVertical() override { return vertical; }

    bool writeBinary(FBinaryArchive& archive) override {
        if (tag == kEvlBrokenTag) return false;
        return MEvent::writeBinary(archive) && archive.getStream()->writeInt32(tag) &&
               archive.getStream()->writeInt32(vertical);
    }
    bool readBinary(FBinaryArchive& archive) override {
        if (!MEvent::readBinary(archive) || !archive.getStream()->readInt32(tag) ||
            !archive.getStream()->readInt32(vertical))
            return false;
        return tag != kEvlBrokenTag;
    }
    bool storeAttributes(FAttributes& attributes) override {
        return MEvent::storeAttributes(attributes) && attributes.setInt("Tag", tag) &&
               attributes.setInt("Vertical", vertical);
    }
    bool restoreAttributes(FAttributes& attributes) override {
        MEvent::restoreAttributes(attributes);
        attributes.getInt32("Tag", tag);
        attributes.getInt32("Vertical", vertical);
        return true;
    }

    std::int32_t getTag() const { return tag; }

    double start = 0.0;
    double length = 1.0;
    std::int32_t tag = 0;
    std::int32_t vertical = 0;
};
CM_DEFINE_CLASS(EvlTestEvent, MEvent);

// An event of a class of its own, so that its stored class name can be made unknown.
class EvlOddEvent : public EvlTestEvent {
    CM_DECLARE_CLASS(EvlOddEvent, EvlTestEvent)
public:
    EvlOddEvent() = default;
    EvlOddEvent(double startTime, std::int32_t eventTag) : EvlTestEvent(startTime, eventTag) {}
};
CM_DEFINE_CLASS(EvlOddEvent, EvlTestEvent);

// An event that refuses the generic clone, as a track does.
class EvlUncloneableEvent : public EvlTestEvent {
public:
    EvlUncloneableEvent(double startTime, std::int32_t eventTag) : EvlTestEvent(startTime, eventTag) {}
    CmObject* clone() const override { return nullptr; }
};

std::vector<std::int32_t> evlTags(const MEventList& list) {
    std::vector<std::int32_t> tags;
    for (CmIDLink* link = list.getHead(); link; link = link->getNextLink())
        tags.push_back(static_cast<EvlTestEvent*>(link)->getTag());
    return tags;
}

std::vector<double> evlStarts(const MEventList& list) {
    std::vector<double> starts;
    for (CmIDLink* link = list.getHead(); link; link = link->getNextLink())
        starts.push_back(static_cast<MEvent*>(link)->getStart());
    return starts;
}

// An owning list that releases its events when the test ends.
CmRef<MEventList> evlOwningList() {
    CmRef<MEventList> list(new MEventList);
    list->setOwnership(kCmOwning);
    return list;
}

class EventListTest : public ::testing::Test {
protected:
    void SetUp() override { liveBefore = evlLiveEvents(); }
    void TearDown() override { EXPECT_EQ(evlLiveEvents(), liveBefore) << "events leaked or lost"; }

    int liveBefore = 0;
};

// --- sorted insertion ---

struct EvlInsertCase {
    const char* label;
    std::vector<double> starts;  // inserted in this order, tags 0, 1, 2 ...
    std::vector<std::int32_t> verticals;
    std::vector<std::int32_t> expectedTags;
};

TEST_F(EventListTest, InsertSortedOrdersByStartThenVertical) {
    const EvlInsertCase cases[] = {
        {"ascending", {1, 2, 3}, {0, 0, 0}, {0, 1, 2}},
        {"descending goes to the head", {3, 2, 1}, {0, 0, 0}, {2, 1, 0}},
        {"into the middle", {1, 5, 3}, {0, 0, 0}, {0, 2, 1}},
        {"equal start, larger vertical after the tail", {4, 4}, {1, 2}, {0, 1}},
        {"equal start, smaller vertical before", {4, 4}, {2, 1}, {1, 0}},
        {"equal starts without vertical keep arrival", {4, 4, 4}, {0, 0, 0}, {0, 1, 2}},
        {"equal vertical, nonzero: goes in front", {4, 4}, {3, 3}, {1, 0}},
        {"vertical order among equal starts", {7, 7, 7, 7}, {3, 1, 4, 2}, {1, 3, 0, 2}},
        {"equal start after a smaller start", {1, 4, 4}, {0, 5, 2}, {0, 2, 1}},
    };
    for (const EvlInsertCase& c : cases) {
        CmRef<MEventList> list = evlOwningList();
        for (std::size_t i = 0; i < c.starts.size(); ++i)
            EXPECT_TRUE(list->insertSorted(
                new EvlTestEvent(c.starts[i], static_cast<std::int32_t>(i), c.verticals[i])))
                << c.label;
        EXPECT_EQ(evlTags(*list), c.expectedTags) << c.label;
        EXPECT_EQ(list->getCount(), static_cast<std::int32_t>(c.starts.size())) << c.label;
    }
}

TEST_F(EventListTest, EqualStartWithLargerVerticalGoesAfterTheTail) {
    CmRef<MEventList> list = evlOwningList();
    ASSERT_TRUE(list->insertSorted(new EvlTestEvent(1, 0)));
    ASSERT_TRUE(list->insertSorted(new EvlTestEvent(5, 1, 2)));
    auto* larger = new EvlTestEvent(5, 2, 3);
    ASSERT_TRUE(list->insertSorted(larger));
    EXPECT_EQ(list->getTail(), larger);
    EXPECT_EQ(list->getLastEvent(), larger);
    EXPECT_EQ(larger->getPreviousLink()->getNextLink(), larger) << "links are consistent";
}

TEST_F(EventListTest, InsertingTheSameEventTwiceIsRefused) {
    CmRef<MEventList> list = evlOwningList();
    auto* event = new EvlTestEvent(2, 0);
    ASSERT_TRUE(list->insertSorted(new EvlTestEvent(1, 1)));
    EXPECT_TRUE(list->insertSorted(event));
    EXPECT_FALSE(list->insertSorted(event));
    EXPECT_EQ(list->getCount(), 2);
    EXPECT_EQ(evlTags(*list), (std::vector<std::int32_t>{1, 0}));
}

TEST_F(EventListTest, AnEventOfAnotherListIsRefused) {
    CmRef<MEventList> first = evlOwningList();
    CmRef<MEventList> second = evlOwningList();
    auto* event = new EvlTestEvent(2, 0);
    ASSERT_TRUE(first->insertSorted(event));
    ASSERT_TRUE(second->insertSorted(new EvlTestEvent(1, 1)));
    EXPECT_FALSE(second->insertSorted(event));
    EXPECT_EQ(first->getCount(), 1);
    EXPECT_EQ(second->getCount(), 1);
    EXPECT_EQ(evlTags(*second), (std::vector<std::int32_t>{1}));
    EXPECT_FALSE(second->insertSorted(nullptr));
}

TEST_F(EventListTest, SharingListAddsAReferenceOnInsertion) {
    CmRef<EvlTestEvent> event(new EvlTestEvent(1, 0));
    const auto before = event->getRefCount();
    {
        CmRef<MEventList> list(new MEventList);
        list->setOwnership(kCmSharing);
        ASSERT_TRUE(list->insertSorted(event.get()));
        EXPECT_EQ(event->getRefCount(), before + 1);
    }
    EXPECT_EQ(event->getRefCount(), before);
    EXPECT_FALSE(event->isLinked());
}

TEST_F(EventListTest, AddTakesOnlyEvents) {
    CmRef<MEventList> list = evlOwningList();
    CmRef<CmIDLink> plain(new CmIDLink);
    EXPECT_FALSE(list->add(plain.get()));
    EXPECT_FALSE(list->add(nullptr));
    EXPECT_TRUE(list->add(new EvlTestEvent(1, 0)));
    EXPECT_EQ(list->getCount(), 1);
}

// --- copies ---

TEST_F(EventListTest, CopyFromItselfChangesNothing) {
    CmRef<MEventList> list(new MEventList);
    list->setOwnership(kCmSharing);
    std::vector<CmRef<EvlTestEvent>> events;
    for (std::int32_t i = 0; i < 3; ++i) {
        events.emplace_back(new EvlTestEvent(i, i));
        ASSERT_TRUE(list->insertSorted(events.back().get()));
    }
    const CmIDLink* head = list->getHead();
    EXPECT_TRUE(list->copyFrom(*list));
    EXPECT_EQ(list->getCount(), 3);
    EXPECT_EQ(list->getHead(), head) << "the same events, not clones";
    EXPECT_EQ(evlTags(*list), (std::vector<std::int32_t>{0, 1, 2}));
    EXPECT_EQ(list->getOwnership(), kCmSharing);
    for (const CmRef<EvlTestEvent>& event : events)
        EXPECT_EQ(event->getRefCount(), 2);
    list->removeAll();
}

TEST_F(EventListTest, CopyFromReplacesWithClonesAndRestoresTheMode) {
    CmRef<MEventList> source = evlOwningList();
    for (std::int32_t i = 0; i < 3; ++i)
        ASSERT_TRUE(source->insertSorted(new EvlTestEvent(i, i, i)));
    CmRef<MEventList> target = evlOwningList();
    ASSERT_TRUE(target->insertSorted(new EvlTestEvent(9, 99)));
    const int liveBeforeCopy = evlLiveEvents();
    EXPECT_TRUE(target->copyFrom(*source));
    EXPECT_EQ(evlLiveEvents(), liveBeforeCopy - 1 + 3) << "the old event went, three clones came";
    EXPECT_EQ(evlTags(*target), (std::vector<std::int32_t>{0, 1, 2}));
    EXPECT_EQ(target->getOwnership(), kCmOwning);
    for (CmIDLink *a = source->getHead(), *b = target->getHead(); a && b;
         a = a->getNextLink(), b = b->getNextLink())
        EXPECT_NE(a, b) << "clones, not the source's events";
    EXPECT_EQ(source->getCount(), 3);
}

TEST_F(EventListTest, CopyFromIntoASharingListKeepsTheClonesOnce) {
    CmRef<MEventList> source = evlOwningList();
    ASSERT_TRUE(source->insertSorted(new EvlTestEvent(1, 1)));
    CmRef<MEventList> target(new MEventList);
    target->setOwnership(kCmSharing);
    EXPECT_TRUE(target->copyFrom(*source));
    EXPECT_EQ(target->getOwnership(), kCmSharing);
    ASSERT_EQ(target->getCount(), 1);
    EXPECT_EQ(target->getHead()->getRefCount(), 1) << "one reference, the list's";
}

TEST_F(EventListTest, CopyConstructorClonesInOrderWithTheSameMode) {
    const std::uint16_t modes[] = {kCmOwning, kCmSharing};
    for (std::uint16_t mode : modes) {
        CmRef<MEventList> source(new MEventList);
        source->setOwnership(mode);
        std::vector<CmRef<EvlTestEvent>> events;
        for (std::int32_t i = 0; i < 3; ++i) {
            events.emplace_back(new EvlTestEvent(3 - i, i));
            ASSERT_TRUE(source->insertSorted(events.back().get()));
            if (mode == kCmOwning) events.back()->addRefCount();  // the list takes one over
        }
        const int liveBeforeCopy = evlLiveEvents();
        {
            CmRef<MEventList> copy(static_cast<MEventList*>(source->clone()));
            EXPECT_EQ(copy->getOwnership(), mode);
            EXPECT_EQ(evlTags(*copy), evlTags(*source));
            EXPECT_EQ(evlStarts(*copy), (std::vector<double>{1, 2, 3}));
            EXPECT_NE(copy->getHead(), source->getHead());
            EXPECT_EQ(evlLiveEvents(), liveBeforeCopy + 3);
        }
        EXPECT_EQ(evlLiveEvents(), liveBeforeCopy) << "the copy released its clones";
    }
}

TEST_F(EventListTest, CopiesLeaveOutEventsThatRefuseToBeCloned) {
    CmRef<MEventList> source = evlOwningList();
    ASSERT_TRUE(source->insertSorted(new EvlTestEvent(1, 1)));
    ASSERT_TRUE(source->insertSorted(new EvlUncloneableEvent(2, 2)));
    ASSERT_TRUE(source->insertSorted(new EvlTestEvent(3, 3)));

    CmRef<MEventList> copy(static_cast<MEventList*>(source->clone()));
    EXPECT_EQ(evlTags(*copy), (std::vector<std::int32_t>{1, 3}));

    CmRef<MEventList> target = evlOwningList();
    EXPECT_FALSE(target->copyFrom(*source)) << "an incomplete copy is reported";
    EXPECT_EQ(evlTags(*target), (std::vector<std::int32_t>{1, 3}));
    EXPECT_EQ(source->getCount(), 3);
}

TEST_F(EventListTest, CopiesOfAListInModeZeroOwnTheirClones) {
    CmRef<EvlTestEvent> held(new EvlTestEvent(1, 1));
    CmRef<EvlTestEvent> other(new EvlTestEvent(2, 2));
    const int liveBeforeLists = evlLiveEvents();
    {
        CmRef<MEventList> borrowing(new MEventList);  // mode 0
        ASSERT_TRUE(borrowing->insertSorted(held.get()));
        CmRef<MEventList> copy(static_cast<MEventList*>(borrowing->clone()));
        EXPECT_EQ(copy->getOwnership(), kCmOwning);
        EXPECT_EQ(evlLiveEvents(), liveBeforeLists + 1);

        // The old event was held without a reference: emptying must not release it.
        CmRef<MEventList> source = evlOwningList();
        ASSERT_TRUE(source->insertSorted(static_cast<EvlTestEvent*>(other->clone())));
        EXPECT_TRUE(borrowing->copyFrom(*source));
        EXPECT_EQ(held->getRefCount(), 1);
        EXPECT_FALSE(held->isLinked());
        EXPECT_EQ(borrowing->getOwnership(), kCmOwning);
        EXPECT_EQ(evlTags(*borrowing), (std::vector<std::int32_t>{2}));
    }
    EXPECT_EQ(evlLiveEvents(), liveBeforeLists) << "all clones released with their lists";
}

TEST_F(EventListTest, AListReadByClassNameOwnsItsEvents) {
    CmRef<MEventList> list = evlOwningList();
    for (std::int32_t i = 0; i < 3; ++i)
        ASSERT_TRUE(list->insertSorted(new EvlTestEvent(i, i)));
    CmRef<CmObject> read = TestSupport::objectRoundTrip(list.get(), 0, "MEventList");
    ASSERT_TRUE(read);
    ASSERT_TRUE(read->isA("MEventList"));
    // The archive is gone: the events must live on in the list.
    auto* readList = static_cast<MEventList*>(read.get());
    EXPECT_EQ(readList->getOwnership(), kCmOwning);
    EXPECT_EQ(evlTags(*readList), (std::vector<std::int32_t>{0, 1, 2}));
    EXPECT_EQ(evlStarts(*readList), (std::vector<double>{0, 1, 2}));
}

TEST_F(EventListTest, AutomationMoveDataCloneCopiesAllMembers) {
    CmRef<MDataNode> node(new MDataNode);
    CmRef<MEditContext> context(new MEditContext);
    MAutomationMoveData data(node.get(), context.get(), 1.5, 4.25, -0.75);
    CmRef<MAutomationMoveData> copy(static_cast<MAutomationMoveData*>(data.clone()));
    EXPECT_EQ(copy->automation, node.get());
    EXPECT_EQ(copy->context, context.get());
    EXPECT_EQ(copy->start, 1.5);
    EXPECT_EQ(copy->end, 4.25);
    EXPECT_EQ(copy->distance, -0.75);
    EXPECT_EQ(node->getRefCount(), 1) << "no reference taken";
}

// --- stored forms ---

TEST_F(EventListTest, BinaryFormRoundTrips) {
    CmRef<MEventList> list = evlOwningList();
    const double starts[] = {4, 1, 4, 2.5};
    const std::int32_t verticals[] = {2, 0, 1, 0};
    for (std::int32_t i = 0; i < 4; ++i)
        ASSERT_TRUE(list->insertSorted(new EvlTestEvent(starts[i], i, verticals[i])));
    CmRef<FMemoryStream> stream(new FMemoryStream);
    {
        FBinaryObjectArchive writer(stream.get(), true);
        EXPECT_TRUE(list->writeBinary(writer));
        EXPECT_EQ(writer.getError(), kArchiveOk);
    }
    stream->rewind();
    CmRef<MEventList> read = evlOwningList();
    {
        FBinaryObjectArchive reader(stream.get(), false);
        EXPECT_TRUE(read->readBinary(reader));
        EXPECT_EQ(reader.getError(), kArchiveOk);
    }
    EXPECT_EQ(evlTags(*read), evlTags(*list));
    EXPECT_EQ(evlStarts(*read), (std::vector<double>{1, 2.5, 4, 4}));
    std::vector<std::int32_t> readVerticals;
    for (CmIDLink* link = read->getHead(); link; link = link->getNextLink())
        readVerticals.push_back(static_cast<EvlTestEvent*>(link)->vertical);
    EXPECT_EQ(readVerticals, (std::vector<std::int32_t>{0, 0, 1, 2}));
    EXPECT_NE(read->getHead(), list->getHead());
}

TEST_F(EventListTest, AttributeFormRoundTrips) {
    CmRef<MEventList> list = evlOwningList();
    for (std::int32_t i = 0; i < 3; ++i)
        ASSERT_TRUE(list->insertSorted(new EvlTestEvent(10.0 - i, i, i)));
    CmRef<FAttributes> attributes(new FAttributes);
    EXPECT_TRUE(list->storeAttributes(*attributes));
    EXPECT_EQ(attributes->getQueueCount("Events"), 3);
    CmRef<FAttributes> readAttributes = attributesThroughDocument(*attributes, "ListDoc");
    ASSERT_TRUE(readAttributes);
    CmRef<MEventList> read = evlOwningList();
    EXPECT_TRUE(read->restoreAttributes(*readAttributes));
    EXPECT_EQ(evlTags(*read), (std::vector<std::int32_t>{2, 1, 0}));
    EXPECT_EQ(evlStarts(*read), (std::vector<double>{8, 9, 10}));
    EXPECT_NE(read->getHead(), list->getHead());
}

// The binary form after a count: events as archived objects.
struct EvlStoredCase {
    const char* label;
    std::int32_t count;
    std::vector<std::int32_t> tags;  // events written after the count
    bool expected;
    std::int32_t expectedError;
    std::vector<std::int32_t> expectedTags;
};

TEST_F(EventListTest, StoredCountIsCheckedAgainstTheBytesLeft) {
    const EvlStoredCase cases[] = {
        {"exact", 3, {0, 1, 2}, true, kArchiveOk, {0, 1, 2}},
        {"empty", 0, {}, true, kArchiveOk, {}},
        {"huge count, no events", 0x7FFFFFFF, {}, false, kArchiveObjectReadFailed, {}},
        {"huge count, two events", 0x7FFFFFFF, {0, 1}, false, kArchiveObjectReadFailed, {}},
        {"negative count", -5, {0}, false, kArchiveObjectReadFailed, {}},
        {"one missing", 3, {0, 1}, false, kArchiveObjectReadFailed, {0, 1}},
        {"a broken event is skipped", 3, {0, kEvlBrokenTag, 2}, true, kArchiveOk, {0, 2}},
    };
    for (const EvlStoredCase& c : cases) {
        CmRef<FMemoryStream> stream(new FMemoryStream);
        {
            FBinaryObjectArchive writer(stream.get(), true);
            ASSERT_TRUE(stream->writeInt32(c.count));
            std::vector<CmRef<EvlTestEvent>> written;
            for (std::size_t i = 0; i < c.tags.size(); ++i) {
                // Written with a good tag, broken afterwards in the stream's image: the
                // event's write itself would refuse the broken tag.
                written.emplace_back(new EvlTestEvent(static_cast<double>(i), c.tags[i]));
                if (c.tags[i] == kEvlBrokenTag) written.back()->tag = 0;
                const Krelthorn::int64 at = stream->tell();
                ASSERT_TRUE(writer.writeObject(written.back().get())) << c.label;
                if (c.tags[i] == kEvlBrokenTag) {
                    // The tag is the second-to-last field of the event's data.
                    const Krelthorn::int64 end = stream->tell();
                    ASSERT_GT(end - at, 8);
                    stream->seek(end - 8, Krelthorn::IBStream::kSeekSet);
                    ASSERT_TRUE(stream->writeInt32(kEvlBrokenTag));
                    stream->seek(end, Krelthorn::IBStream::kSeekSet);
                }
            }
        }
        stream->rewind();
        CmRef<MEventList> list = evlOwningList();
        {
            FBinaryObjectArchive reader(stream.get(), false);
            EXPECT_EQ(list->readBinary(reader), c.expected) << c.label;
            EXPECT_EQ(reader.getError(), c.expectedError) << c.label;
        }
        EXPECT_EQ(evlTags(*list), c.expectedTags) << c.label;
    }
}

TEST_F(EventListTest, AnEventThatCannotBeMadeIsSkipped) {
    CmRef<MEventList> list = evlOwningList();
    ASSERT_TRUE(list->insertSorted(new EvlTestEvent(1, 0)));
    ASSERT_TRUE(list->insertSorted(new EvlOddEvent(2, 1)));
    ASSERT_TRUE(list->insertSorted(new EvlTestEvent(3, 2)));
    CmRef<FMemoryStream> stream(new FMemoryStream);
    {
        FBinaryObjectArchive writer(stream.get(), true);
        ASSERT_TRUE(list->writeBinary(writer));
    }
    // Renaming the stored class leaves a record no class answers.
    char* bytes = static_cast<char*>(stream->getData());
    const std::string image(bytes, static_cast<std::size_t>(stream->getSize()));
    const std::size_t at = image.find("EvlOddEvent");
    ASSERT_NE(at, std::string::npos);
    bytes[at + 10] = 'X';
    stream->rewind();
    CmRef<MEventList> read = evlOwningList();
    {
        FBinaryObjectArchive reader(stream.get(), false);
        EXPECT_TRUE(read->readBinary(reader));
        EXPECT_EQ(reader.getError(), kArchiveOk);
    }
    EXPECT_EQ(evlTags(*read), (std::vector<std::int32_t>{0, 2}));
}

TEST_F(EventListTest, FailedEventWriteLeavesTheRealCount) {
    CmRef<MEventList> list = evlOwningList();
    ASSERT_TRUE(list->insertSorted(new EvlTestEvent(1, 0)));
    ASSERT_TRUE(list->insertSorted(new EvlTestEvent(2, 1)));
    ASSERT_TRUE(list->insertSorted(new EvlTestEvent(3, kEvlBrokenTag)));
    CmRef<FMemoryStream> stream(new FMemoryStream);
    const Krelthorn::int64 countAt = stream->tell();
    {
        FBinaryObjectArchive writer(stream.get(), true);
        EXPECT_FALSE(list->writeBinary(writer));
    }
    stream->seek(countAt, Krelthorn::IBStream::kSeekSet);
    std::int32_t stored = -1;
    ASSERT_TRUE(stream->readInt32(stored));
    EXPECT_EQ(stored, 2) << "the two events written";
}

TEST_F(EventListTest, AnEventStoredTwiceGoesInOnce) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    {
        FBinaryObjectArchive writer(stream.get(), true);
        CmRef<EvlTestEvent> event(new EvlTestEvent(1.0, 7));
        ASSERT_TRUE(stream->writeInt32(2));
        ASSERT_TRUE(writer.writeObject(event.get()));
        ASSERT_TRUE(writer.writeObject(event.get()));  // a back-reference
    }
    stream->rewind();
    CmRef<MEventList> list = evlOwningList();
    {
        FBinaryObjectArchive reader(stream.get(), false);
        EXPECT_TRUE(list->readBinary(reader));
    }
    EXPECT_EQ(evlTags(*list), (std::vector<std::int32_t>{7}));
}

}  // namespace
