#include "vizo/source/project/mtracklist.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/flock.h"
#include "frame/source/storage/farchiveflags.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "vizo/source/project/mcontext.h"
#include "vizo/source/project/mevent.h"
#include "vizo/source/project/meventfilter.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/project/mrootupdater.h"
#include "vizo/source/project/mtrack.h"
#include "vizo/source/project/mtrackevent.h"
#include "tests/vizo/source/project/documentroundtrip.h"
#include "tests/vizo/source/project/fakestudio.h"
#include "tests/vizo/source/project/testevents.h"
#include "tests/vizo/source/project/testtracks.h"

namespace {

// A track with a tag and, when it is a folder, a track list of its own as its node
// (held with a reference, told that the track refers to it). It counts its activations.
class TlsTrack : public TaggedTestEvent<TlsTrack, TimedTestEvent> {
    CM_DECLARE_CLASS(TlsTrack, MEvent)
public:
    TlsTrack() = default;
    explicit TlsTrack(std::int32_t trackTag, double startTime = 0.0) : TaggedTestEvent(trackTag, startTime, 1.0) {}
    TlsTrack(const TlsTrack& other) : TaggedTestEvent(other) {}

    bool isTrack() const override { return true; }
    void setLength(double) override {}
    double getLength() const override { return 1.0; }
    void setRoot(MRoot* newRoot) override {
        rootSeen = newRoot;
        MEvent::setRoot(newRoot);
    }
    bool activate() override {
        order().push_back(tag);
        return MEvent::activate();
    }
    bool deactivate() override {
        order().push_back(-tag);
        return MEvent::deactivate();
    }

    bool readBinary(FBinaryArchive& archive) override {
        return TaggedTestEvent::readBinary(archive) && tag != kUnreadable;
    }

    // A track stored with this tag refuses to be read back.
    static constexpr std::int32_t kUnreadable = 666;
    static std::vector<std::int32_t>& order() {
        static std::vector<std::int32_t> seen;
        return seen;
    }

    MRoot* rootSeen = nullptr;
};
CM_DEFINE_CLASS(TlsTrack, MEvent);

// A track of a class of its own, so that its stored class name can be made unknown.
class TlsOddTrack : public TlsTrack {
    CM_DECLARE_CLASS(TlsOddTrack, TlsTrack)
public:
    TlsOddTrack() = default;
    explicit TlsOddTrack(std::int32_t trackTag) : TlsTrack(trackTag) {}
};
CM_DEFINE_CLASS(TlsOddTrack, TlsTrack);

// A plain event that is no track.
class TlsPlainEvent : public MEvent {
    CM_DECLARE_CLASS(TlsPlainEvent, MEvent)
public:
    void setStart(double) override {}
    double getStart() const override { return 0.0; }
    void setLength(double) override {}
    double getLength() const override { return 0.0; }
};
CM_DEFINE_CLASS(TlsPlainEvent, MEvent);

std::vector<std::int32_t> tlsTags(const MTrackList& list) {
    std::vector<std::int32_t> tags;
    for (CmIDLink* link = list.getList().getHead(); link; link = link->getNextLink())
        tags.push_back(static_cast<TlsTrack*>(link)->tag);
    return tags;
}

// Appends new tracks with these tags; answers them (borrowed).
std::vector<TlsTrack*> tlsFill(MTrackList& list, const std::vector<std::int32_t>& tags) {
    std::vector<TlsTrack*> added;
    for (std::int32_t tag : tags) {
        auto* track = new TlsTrack(tag);
        EXPECT_TRUE(list.addEvent(track));
        added.push_back(track);
    }
    return added;
}

CmRef<MTrackListAccessor> tlsAccessor(MTrackList& list, std::int32_t mode) {
    return CmRef<MTrackListAccessor>(static_cast<MTrackListAccessor*>(list.createAccessor(mode)));
}

// Accepts the tracks whose tag is listed.
class TlsTagFilter : public MEventFilter {
public:
    explicit TlsTagFilter(std::vector<std::int32_t> tags) : accepted(std::move(tags)) {}
    bool accept(MEvent* event) override {
        const std::int32_t tag = static_cast<TlsTrack*>(event)->tag;
        for (std::int32_t wanted : accepted)
            if (wanted == tag) return true;
        return false;
    }

private:
    std::vector<std::int32_t> accepted;
};

// A task that answers from a table by tag (0 for tags not listed) and records the tags
// it visits with the event of the context it was given.
class TlsRecorder : public MTraversalTask {
public:
    struct Visit {
        std::int32_t tag;
        MEvent* contextEvent;
        bool withContext;
    };
    std::int32_t visit(MEvent* event, MContext* context) override {
        const std::int32_t tag = event->isTrack() ? static_cast<TlsTrack*>(event)->tag : -1;
        visits.push_back({tag, context ? context->getEvent() : nullptr, context != nullptr});
        for (const auto& entry : answers)
            if (entry.first == tag) return entry.second;
        return kGoOn;
    }
    std::vector<std::int32_t> tags() const {
        std::vector<std::int32_t> seen;
        for (const Visit& v : visits)
            seen.push_back(v.tag);
        return seen;
    }

    std::vector<std::pair<std::int32_t, std::int32_t>> answers;
    std::vector<Visit> visits;
};

class TrackListTest : public ::testing::Test {
protected:
    void SetUp() override {
        liveBefore = TlsTrack::live();
        TlsTrack::order().clear();
    }
    void TearDown() override { EXPECT_EQ(TlsTrack::live(), liveBefore) << "tracks leaked or lost"; }

    int liveBefore = 0;
};

// A list "top" of a folder (tag 1, its own list of tracks 11 and 12) and a track (tag 2).
struct TlsFolderTree {
    TlsFolderTree() {
        folder = new TlsTrack(1);
        CmRef<MTrackList> inner(new MTrackList("folder"));
        folder->setNode(inner.get());
        tlsFill(*inner, {11, 12});
        EXPECT_TRUE(top->addEvent(folder));
        tlsFill(*top, {2});
    }
    CmRef<MTrackList> top{new MTrackList("top")};
    TlsTrack* folder = nullptr;
};

}  // namespace

// --- the list ---

TEST_F(TrackListTest, AddAppendsInOrderAndTellsTheTrackItsList) {
    CmRef<MTrackList> list(new MTrackList("Tracks"));
    const std::vector<TlsTrack*> tracks = tlsFill(*list, {1, 2, 3});
    EXPECT_EQ(tlsTags(*list), (std::vector<std::int32_t>{1, 2, 3}));
    EXPECT_EQ(list->getCount(), 3);
    EXPECT_EQ(list->getAt(1), tracks[1]);
    for (std::int32_t outside : {-1, 3, 1000})
        EXPECT_EQ(list->getAt(outside), nullptr) << outside;
    EXPECT_EQ(tracks[2]->getContainerNode(), list.get());
    EXPECT_TRUE(list->getChangeFlags() & MDataNode::kChangeEvents);
    EXPECT_FALSE(list->addEvent(tracks[0])) << "a track lies in one list only";
    EXPECT_FALSE(list->addEvent(nullptr));
    EXPECT_EQ(list->getCount(), 3);
}

TEST_F(TrackListTest, RemoveHandsTheReferenceBackAndLeavesTheRangeUnmarked) {
    CmRef<MTrackList> list(new MTrackList);
    const std::vector<TlsTrack*> tracks = tlsFill(*list, {1, 2});
    list->clearChangeFlags(0xFFFFFFFFu);
    ASSERT_TRUE(list->removeEvent(tracks[0]));
    EXPECT_EQ(tracks[0]->getContainerNode(), nullptr);
    EXPECT_TRUE(list->getChangeFlags() & MDataNode::kChangeEvents);
    EXPECT_FALSE(list->hasExtent());
    EXPECT_EQ(tracks[0]->getRefCount(), 1) << "the remover holds the only reference";
    EXPECT_FALSE(list->removeEvent(tracks[0])) << "no longer in the list";
    CmRef<MTrackList> other(new MTrackList);
    EXPECT_FALSE(other->removeEvent(tracks[1])) << "in another list";
    EXPECT_EQ(tlsTags(*list), (std::vector<std::int32_t>{2}));
    tracks[0]->releaseCount();
}

TEST_F(TrackListTest, DestroyingTheListReleasesEachTrackOnce) {
    CmRef<TlsTrack> kept;
    {
        CmRef<MTrackList> list(new MTrackList);
        const std::vector<TlsTrack*> tracks = tlsFill(*list, {1, 2});
        kept = CmRef<TlsTrack>::share(tracks[1]);
        EXPECT_EQ(kept->getRefCount(), 2);
    }
    EXPECT_EQ(kept->getRefCount(), 1);
    EXPECT_EQ(kept->getContainerNode(), nullptr) << "no pointer to the destroyed list";
    EXPECT_FALSE(kept->isLinked());
    EXPECT_EQ(TlsTrack::live(), liveBefore + 1);
}

TEST_F(TrackListTest, CopyIsEmptyWithNameDomainAndRoot) {
    CmRef<MRoot> root(new MRoot(nullptr));
    CmRef<MTrackList> list(new MTrackList("Named"));
    list->setDomain(TTimeDomain(TTimeDomain::kSamples, 48000.0));
    list->setRoot(root.get());
    tlsFill(*list, {1, 2});
    CmRef<MTrackList> copy(static_cast<MTrackList*>(list->clone()));
    EXPECT_EQ(copy->getCount(), 0);
    EXPECT_EQ(std::string(copy->getName().getText()), "Named");
    EXPECT_EQ(copy->getDomain().getType(), TTimeDomain::kSamples);
    EXPECT_EQ(copy->getRoot(), root.get());
    EXPECT_EQ(list->getCount(), 2) << "the source keeps its tracks";
    copy->setRoot(nullptr);
    list->setRoot(nullptr);

    CmRef<CmObject> byName(MTrackList::classRecord.create());
    ASSERT_TRUE(byName);
    EXPECT_TRUE(byName->isA("MDataNode"));
    EXPECT_EQ(std::string(static_cast<MTrackList*>(byName.get())->getName().getText()), "");
    EXPECT_EQ(MTrackListAccessor::classRecord.create(), nullptr) << "no accessor without a list";
}

TEST_F(TrackListTest, ActivateFirstToLastDeactivateLastToFirst) {
    CmRef<MTrackList> list(new MTrackList);
    tlsFill(*list, {1, 2, 3});
    EXPECT_TRUE(list->activateAll());
    EXPECT_TRUE(list->deactivateAll());
    EXPECT_EQ(TlsTrack::order(), (std::vector<std::int32_t>{1, 2, 3, -3, -2, -1}));
}

TEST_F(TrackListTest, TracksLearnTheRootOfTheirList) {
    CmRef<MRoot> root(new MRoot(nullptr));
    CmRef<MTrackList> list(new MTrackList);
    const std::vector<TlsTrack*> before = tlsFill(*list, {1});
    list->setRoot(root.get());
    EXPECT_EQ(before[0]->rootSeen, root.get()) << "the set-root walk";
    const std::vector<TlsTrack*> after = tlsFill(*list, {2});
    EXPECT_EQ(after[0]->rootSeen, root.get()) << "adding to a list with a root";
    list->setRoot(nullptr);
}

// --- the accessor ---

TEST_F(TrackListTest, FilteredWalkSkipsRefusedTracksBothWays) {
    CmRef<MTrackList> list(new MTrackList);
    tlsFill(*list, {1, 2, 3, 4, 5});
    struct FilterCase {
        const char* label;
        std::vector<std::int32_t> accepted;
        std::vector<std::int32_t> forward;
    };
    const FilterCase cases[] = {
        {"first refused", {2, 3, 5}, {2, 3, 5}},
        {"last refused", {1, 3}, {1, 3}},
        {"one in the middle", {3}, {3}},
        {"all refused", {}, {}},
    };
    for (const FilterCase& c : cases) {
        TlsTagFilter filter(c.accepted);
        CmRef<MTrackListAccessor> walker = tlsAccessor(*list, MAccessor::kUnlocked);
        walker->setFilter(&filter);
        std::vector<std::int32_t> forward;
        while (MEvent* track = walker->next())
            forward.push_back(static_cast<TlsTrack*>(track)->tag);
        EXPECT_EQ(forward, c.forward) << c.label;
        walker->last();
        std::vector<std::int32_t> backward;
        while (MEvent* track = walker->previous())
            backward.insert(backward.begin(), static_cast<TlsTrack*>(track)->tag);
        EXPECT_EQ(backward, c.forward) << c.label;
        EXPECT_EQ(walker->count(), 5) << "count ignores the filter: " << c.label;
    }
}

TEST_F(TrackListTest, IndexAndAtCountRefusedTracksToo) {
    CmRef<MTrackList> list(new MTrackList);
    const std::vector<TlsTrack*> tracks = tlsFill(*list, {1, 2, 3});
    TlsTagFilter refuseFirst({2, 3});
    CmRef<MTrackListAccessor> walker = tlsAccessor(*list, MAccessor::kUnlocked);
    walker->setFilter(&refuseFirst);
    EXPECT_EQ(walker->current(), tracks[1]) << "setting the filter runs first";
    EXPECT_EQ(walker->indexOf(tracks[1]), 1);
    EXPECT_EQ(walker->indexOf(tracks[0]), 0);
    EXPECT_EQ(walker->at(0), tracks[0]);
    EXPECT_EQ(walker->at(3), nullptr);
    EXPECT_EQ(walker->at(-1), nullptr);
    TlsTrack stranger(9);
    EXPECT_EQ(walker->indexOf(&stranger), -1);
    EXPECT_FALSE(walker->contains(&stranger));
    EXPECT_TRUE(walker->contains(tracks[0]));
}

TEST_F(TrackListTest, ProjectIteratorFaceHandsOutTheTracks) {
    CmRef<MTrackList> list(new MTrackList);
    const std::vector<TlsTrack*> tracks = tlsFill(*list, {1, 2});
    CmRef<MTrackListAccessor> walker = tlsAccessor(*list, MAccessor::kUnlocked);
    Krelthorn::IProjectIterator* face = nullptr;
    ASSERT_EQ(walker->queryInterface(Krelthorn::IProjectIterator::iid, reinterpret_cast<void**>(&face)),
              Krelthorn::kResultOk);
    face->last();
    EXPECT_EQ(face->nextObject(), static_cast<Krelthorn::IProjectObject*>(tracks[1]));
    EXPECT_TRUE(face->isDone());
    face->first();
    EXPECT_EQ(face->count(), 2);
    EXPECT_EQ(face->objectAt(0), static_cast<Krelthorn::IProjectObject*>(tracks[0]));
    EXPECT_EQ(face->objectAt(2), nullptr);
    face->release();
}

TEST_F(TrackListTest, AccessorEditsMarkTheRangeAndKeepTheOrder) {
    CmRef<MTrackList> list(new MTrackList);
    const std::vector<TlsTrack*> tracks = tlsFill(*list, {1, 3});
    list->clearChangeFlags(0xFFFFFFFFu);
    CmRef<MTrackListAccessor> editor = tlsAccessor(*list, MAccessor::kUnlocked);

    auto* middle = new TlsTrack(2, 7.0);
    ASSERT_TRUE(editor->insertAfter(tracks[0], middle));
    auto* head = new TlsTrack(0, 5.0);
    ASSERT_TRUE(editor->insertBefore(tracks[0], head));
    auto* tail = new TlsTrack(4);
    ASSERT_TRUE(editor->append(tail));
    EXPECT_EQ(tlsTags(*list), (std::vector<std::int32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(middle->getContainerNode(), list.get());
    EXPECT_EQ(head->getContainerNode(), list.get());
    EXPECT_TRUE(list->getChangeFlags() & MDataNode::kChangeEvents);
    double start = 0;
    double end = 0;
    ASSERT_TRUE(list->getExtent(start, end));
    EXPECT_EQ(start, 0.0);
    EXPECT_EQ(end, 8.0) << "the inserted tracks' ranges are marked";

    TlsTrack stranger(9);
    auto* loose = new TlsTrack(10);
    EXPECT_FALSE(editor->insertBefore(&stranger, loose)) << "the existing track must be in the list";
    EXPECT_FALSE(editor->insertAfter(&stranger, loose));
    EXPECT_FALSE(editor->append(tracks[0])) << "already in a list";
    loose->releaseCount();

    editor->seek(middle);
    EXPECT_EQ(editor->current(), middle);
    ASSERT_TRUE(editor->removeCurrent());
    EXPECT_EQ(editor->current(), tracks[1]) << "the position stepped forward first";
    EXPECT_EQ(middle->getContainerNode(), nullptr);
    middle->releaseCount();
    ASSERT_TRUE(editor->remove(head));
    head->releaseCount();
    EXPECT_FALSE(editor->remove(&stranger));
    EXPECT_EQ(tlsTags(*list), (std::vector<std::int32_t>{1, 3, 4}));

    editor->last();
    editor->next();
    EXPECT_TRUE(editor->isDone());
    EXPECT_FALSE(editor->removeCurrent()) << "nothing at the end";
    editor->seek(&stranger);
    EXPECT_TRUE(editor->isDone()) << "seeking a track not in the list ends at the end";
}

// --- stored forms ---

TEST_F(TrackListTest, BinaryFormIsHeaderZeroCountAndObjects) {
    CmRef<MTrackList> list(new MTrackList("Stored"));
    tlsFill(*list, {1, 2});
    CmRef<FMemoryStream> stream(new FMemoryStream);
    {
        FBinaryObjectArchive writer(stream.get(), true);
        ASSERT_TRUE(list->writeBinary(writer));
    }
    // The data node's own header, written alone, is the start of the stream.
    CmRef<FMemoryStream> headerOnly(new FMemoryStream);
    {
        FBinaryObjectArchive writer(headerOnly.get(), true);
        CmRef<MDataNode> plain(new MDataNode("Stored"));
        ASSERT_TRUE(plain->writeBinary(writer));
    }
    const auto headerBytes = static_cast<std::size_t>(headerOnly->getSize());
    ASSERT_GT(static_cast<std::size_t>(stream->getSize()), headerBytes + 6);
    EXPECT_EQ(std::string(static_cast<const char*>(stream->getData()), headerBytes),
              std::string(static_cast<const char*>(headerOnly->getData()), headerBytes));
    stream->seek(static_cast<Krelthorn::int64>(headerBytes), Krelthorn::IBStream::kSeekSet);
    Krelthorn::int16 zero = -1;
    std::int32_t count = -1;
    ASSERT_TRUE(stream->readInt16(zero));
    ASSERT_TRUE(stream->readInt32(count));
    EXPECT_EQ(zero, 0);
    EXPECT_EQ(count, 2);

    stream->rewind();
    CmRef<MTrackList> read(new MTrackList);
    {
        FBinaryObjectArchive reader(stream.get(), false);
        EXPECT_TRUE(read->readBinary(reader));
    }
    EXPECT_EQ(std::string(read->getName().getText()), "Stored");
    EXPECT_EQ(tlsTags(*read), (std::vector<std::int32_t>{1, 2}));
    for (std::int32_t i = 0; i < read->getCount(); ++i)
        EXPECT_EQ(read->getAt(i)->getContainerNode(), read.get());
}

// Tracks that cannot be made or read are skipped; the rest of the list reads.
TEST_F(TrackListTest, UnreadableTracksAreSkippedAndTheReadSucceeds) {
    struct SkipCase {
        const char* label;
        bool unknownClass;
        std::int32_t middleTag;
    };
    const SkipCase cases[] = {
        {"unknown class", true, 2},
        {"own reader fails", false, TlsTrack::kUnreadable},
    };
    for (const SkipCase& c : cases) {
        CmRef<MTrackList> list(new MTrackList);
        ASSERT_TRUE(list->addEvent(new TlsTrack(1)));
        ASSERT_TRUE(list->addEvent(c.unknownClass ? new TlsOddTrack(c.middleTag) : new TlsTrack(c.middleTag)));
        ASSERT_TRUE(list->addEvent(new TlsTrack(3)));
        CmRef<FMemoryStream> stream(new FMemoryStream);
        {
            FBinaryObjectArchive writer(stream.get(), true);
            ASSERT_TRUE(list->writeBinary(writer));
        }
        if (c.unknownClass) {
            // Renaming the stored class leaves a record no class answers.
            char* bytes = static_cast<char*>(stream->getData());
            const std::string image(bytes, static_cast<std::size_t>(stream->getSize()));
            const std::size_t at = image.find("TlsOddTrack");
            ASSERT_NE(at, std::string::npos);
            bytes[at + 3] = 'X';
        }
        stream->rewind();
        CmRef<MTrackList> read(new MTrackList);
        {
            FBinaryObjectArchive reader(stream.get(), false);
            EXPECT_TRUE(read->readBinary(reader)) << c.label;
            EXPECT_EQ(reader.getError(), kArchiveOk) << c.label;
        }
        EXPECT_EQ(tlsTags(*read), (std::vector<std::int32_t>{1, 3})) << c.label;
    }
}

TEST_F(TrackListTest, StoredCountIsCheckedAgainstTheBytesLeft) {
    struct CountCase {
        const char* label;
        std::int32_t count;
        std::int32_t tracksPresent;
        bool expected;
        std::int32_t expectedError;
        std::int32_t expectedTracks;
    };
    const CountCase cases[] = {
        {"exact", 2, 2, true, kArchiveOk, 2},
        {"empty", 0, 0, true, kArchiveOk, 0},
        {"huge count", 0x7FFFFFFF, 1, false, kArchiveObjectReadFailed, 0},
        {"negative count", -3, 1, false, kArchiveObjectReadFailed, 0},
        {"one missing", 3, 2, false, kArchiveObjectReadFailed, 2},
    };
    for (const CountCase& c : cases) {
        CmRef<FMemoryStream> stream(new FMemoryStream);
        {
            FBinaryObjectArchive writer(stream.get(), true);
            CmRef<MDataNode> header(new MDataNode("H"));
            ASSERT_TRUE(header->writeBinary(writer));
            ASSERT_TRUE(stream->writeInt16(0));
            ASSERT_TRUE(stream->writeInt32(c.count));
            // Kept alive while written: a new track at a freed one's address would be
            // written as a reference to it.
            std::vector<CmRef<TlsTrack>> written;
            for (std::int32_t i = 0; i < c.tracksPresent; ++i) {
                written.emplace_back(new TlsTrack(i));
                ASSERT_TRUE(writer.writeObject(written.back().get()));
            }
        }
        stream->rewind();
        CmRef<MTrackList> read(new MTrackList);
        {
            FBinaryObjectArchive reader(stream.get(), false);
            EXPECT_EQ(read->readBinary(reader), c.expected) << c.label;
            EXPECT_EQ(reader.getError(), c.expectedError) << c.label;
        }
        EXPECT_EQ(read->getCount(), c.expectedTracks) << c.label;
    }
}

TEST_F(TrackListTest, TruncatedHeaderFailsWithoutTracks) {
    CmRef<MTrackList> list(new MTrackList("Cut"));
    tlsFill(*list, {1});
    CmRef<FMemoryStream> stream(new FMemoryStream);
    {
        FBinaryObjectArchive writer(stream.get(), true);
        ASSERT_TRUE(list->writeBinary(writer));
    }
    CmRef<FMemoryStream> headerOnly(new FMemoryStream);
    {
        FBinaryObjectArchive writer(headerOnly.get(), true);
        CmRef<MDataNode> plain(new MDataNode("Cut"));
        ASSERT_TRUE(plain->writeBinary(writer));
    }
    // Cut inside the header, inside the int16 and inside the count.
    const auto header = static_cast<std::int32_t>(headerOnly->getSize());
    for (std::int32_t keep : {2, header + 1, header + 4}) {
        CmRef<FMemoryStream> cut(new FMemoryStream(static_cast<char*>(stream->getData()), keep));
        CmRef<MTrackList> read(new MTrackList);
        FBinaryObjectArchive reader(cut.get(), false);
        EXPECT_FALSE(read->readBinary(reader)) << keep;
        EXPECT_NE(reader.getError(), kArchiveOk) << keep;
        EXPECT_EQ(read->getCount(), 0) << keep;
    }
}

TEST_F(TrackListTest, AttributeFormQueuesTheTracksInOrder) {
    CmRef<MTrackList> list(new MTrackList("Attr"));
    tlsFill(*list, {3, 1, 2});
    CmRef<FAttributes> attributes(new FAttributes);
    ASSERT_TRUE(list->storeAttributes(*attributes));
    EXPECT_EQ(attributes->getQueueCount("Tracks"), 3);

    // Through the document, so that the restored tracks are new objects.
    CmRef<FAttributes> stored = attributesThroughDocument(*attributes, "TrackListDoc");
    ASSERT_TRUE(stored);
    CmRef<MTrackList> read(new MTrackList);
    ASSERT_TRUE(read->restoreAttributes(*stored));
    EXPECT_EQ(std::string(read->getName().getText()), "Attr");
    EXPECT_EQ(tlsTags(*read), (std::vector<std::int32_t>{3, 1, 2}));
    for (std::int32_t i = 0; i < read->getCount(); ++i)
        EXPECT_EQ(read->getAt(i)->getContainerNode(), read.get());
}

// --- locks ---

class TrackListLockTest : public TrackListTest {
protected:
    void SetUp() override {
        TrackListTest::SetUp();
        root = CmRef<MRoot>(new MRoot(nullptr));
        root->activate();
        list = CmRef<MTrackList>(new MTrackList("Locked"));
        list->setRoot(root.get());
    }
    void TearDown() override {
        list->setRoot(nullptr);
        list = CmRef<MTrackList>();
        root = CmRef<MRoot>();
        TrackListTest::TearDown();
    }

    // A thread that opens a write accessor; `entered` turns true once it holds the lock.
    std::thread writerOnOtherThread(std::atomic<bool>& entered) {
        return std::thread([this, &entered] {
            CmRef<MTrackListAccessor> writer = tlsAccessor(*list, MAccessor::kWrite);
            entered = true;
        });
    }

    CmRef<MRoot> root;
    CmRef<MTrackList> list;
};

TEST_F(TrackListLockTest, AccessorsHoldTheRootsLockByMode) {
    CmRef<MTrackListAccessor> reader = tlsAccessor(*list, MAccessor::kRead);
    EXPECT_EQ(reader->getHeldLock(), &root->getDataLock());
    CmRef<MTrackListAccessor> unlocked = tlsAccessor(*list, MAccessor::kUnlocked);
    EXPECT_EQ(unlocked->getHeldLock(), nullptr);
    CmRef<MTrackList> loose(new MTrackList);
    CmRef<MTrackListAccessor> outside = tlsAccessor(*loose, MAccessor::kWrite);
    EXPECT_EQ(outside->getHeldLock(), nullptr) << "a list without a root takes no lock";
}

// Dropping the clone must leave the original's hold in place; dropping both frees it.
TEST_F(TrackListLockTest, AnAccessorCloneTakesAndReleasesOnlyItsOwnLock) {
    tlsFill(*list, {1, 2});
    for (std::int32_t mode : {MAccessor::kRead, MAccessor::kWrite}) {
        CmRef<MTrackListAccessor> original = tlsAccessor(*list, mode);
        original->next();
        CmRef<MTrackListAccessor> copy(static_cast<MTrackListAccessor*>(original->clone()));
        EXPECT_EQ(copy->getMode(), mode);
        EXPECT_EQ(copy->getHeldLock(), &root->getDataLock());
        EXPECT_EQ(static_cast<TlsTrack*>(copy->current())->tag, 2) << "same position";
        copy = CmRef<MTrackListAccessor>();

        std::atomic<bool> writerIn{false};
        std::thread writer = writerOnOtherThread(writerIn);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        EXPECT_FALSE(writerIn.load()) << "the original still holds its lock, mode " << mode;
        original = CmRef<MTrackListAccessor>();
        writer.join();
        EXPECT_TRUE(writerIn.load()) << mode;
    }
}

TEST_F(TrackListLockTest, WriteAccessorAnnouncesAMarkedRangeWhenItEnds) {
    {
        CmRef<MTrackListAccessor> writer = tlsAccessor(*list, MAccessor::kWrite);
        ASSERT_TRUE(writer->append(new TlsTrack(1)));
        EXPECT_FALSE(list->isQueued());
    }
    EXPECT_TRUE(list->isQueued());
    root->getUpdater()->clear();
    {
        CmRef<MTrackListAccessor> writer = tlsAccessor(*list, MAccessor::kWrite);
    }
    EXPECT_FALSE(list->isQueued()) << "nothing marked, nothing announced";
}

TEST_F(TrackListLockTest, TheListsOwnOperationsWorkUnderAWriteAccessor) {
    CmRef<MTrackListAccessor> writer = tlsAccessor(*list, MAccessor::kWrite);
    auto* track = new TlsTrack(4);
    ASSERT_TRUE(list->addEvent(track));
    EXPECT_EQ(list->getAt(0), track);
    ASSERT_TRUE(list->removeEvent(track));
    track->releaseCount();
    EXPECT_EQ(writer->count(), 0);
}

// --- the walk ---

TEST_F(TrackListTest, WalkIsDepthFirstInListOrderAndHonoursTheAnswers) {
    TlsFolderTree tree;
    struct WalkCase {
        const char* label;
        std::vector<std::pair<std::int32_t, std::int32_t>> answers;
        std::vector<std::int32_t> visited;
        bool result;
    };
    const WalkCase cases[] = {
        {"all 0", {}, {1, 11, 12, 2}, true},
        {"1 at the first child stops everything", {{11, 1}}, {1, 11}, false},
        {"2 at the folder skips its tracks", {{1, 2}}, {1, 2}, true},
        {"3 at the folder skips its tracks", {{1, 3}}, {1, 2}, true},
        {"2 at a leaf goes on", {{11, 2}}, {1, 11, 12, 2}, true},
        {"1 at the last track", {{2, 1}}, {1, 11, 12, 2}, false},
    };
    for (const WalkCase& c : cases) {
        TlsRecorder recorder;
        recorder.answers = c.answers;
        EXPECT_EQ(visitNodeWithoutContext(recorder, tree.top.get()), c.result) << c.label;
        EXPECT_EQ(recorder.tags(), c.visited) << c.label;
        for (const TlsRecorder::Visit& v : recorder.visits)
            EXPECT_FALSE(v.withContext) << c.label;
    }
}

TEST_F(TrackListTest, WalkWithAContextGivesChildrenTheirParentsContext) {
    TlsFolderTree tree;
    CmRef<MRoot> root(new MRoot(nullptr));
    tree.top->setRoot(root.get());
    CmRef<MContext> top(new MContext(root.get(), tree.top.get()));
    TlsRecorder recorder;
    EXPECT_TRUE(visitNode(tree.top.get(), top.get(), recorder));
    ASSERT_EQ(recorder.tags(), (std::vector<std::int32_t>{1, 11, 12, 2}));
    EXPECT_EQ(recorder.visits[0].contextEvent, top->getEvent());
    EXPECT_EQ(recorder.visits[1].contextEvent, tree.folder);
    EXPECT_EQ(recorder.visits[2].contextEvent, tree.folder);
    EXPECT_EQ(recorder.visits[3].contextEvent, top->getEvent());
    tree.top->setRoot(nullptr);
}

TEST_F(TrackListTest, WalkOfANodeWithoutAccessorOrOfNothingIsDone) {
    TlsRecorder recorder;
    CmRef<MDataNode> bare(new MDataNode);
    EXPECT_TRUE(visitNodeWithoutContext(recorder, bare.get()));
    EXPECT_TRUE(visitNodeWithoutContext(recorder, nullptr));
    TlsPlainEvent plain;
    EXPECT_TRUE(visitEvent(&plain, nullptr, recorder));
    EXPECT_EQ(recorder.tags(), (std::vector<std::int32_t>{-1}));
}

TEST_F(TrackListTest, TrackCollectorCollectsEveryTrackDepthFirst) {
    TlsFolderTree tree;
    CmLinkedList found;
    MTrackEventCollector collector(found);
    EXPECT_TRUE(visitNodeWithoutContext(collector, tree.top.get()));
    std::vector<std::int32_t> tags;
    for (std::int32_t i = 0; i < found.getCount(); ++i)
        tags.push_back(static_cast<TlsTrack*>(found.at(i))->tag);
    EXPECT_EQ(tags, (std::vector<std::int32_t>{1, 11, 12, 2}));
    TlsPlainEvent plain;
    EXPECT_EQ(collector.visit(&plain, nullptr), MTraversalTask::kSkip);
}

// --- the walk over real track kinds ---

namespace {

// A project: folder "F" holding "t1" and "t2", then "track"; "track" has an automation
// node (a track list) holding "auto". Answers are by node name of the track.
struct TlsKindTree : TestFolderTracks {
    TlsKindTree() {
        CmRef<MTrackList> automation(new MTrackList("automation"));
        automated = new MTestTrackEvent("auto");
        EXPECT_TRUE(automation->addEvent(automated));
        track->setAutomationNode(automation.get());
        EXPECT_TRUE(top->addEvent(folder));
        EXPECT_TRUE(top->addEvent(track));
    }
    CmRef<MTrackList> top{new MTrackList("top")};
    MTestTrackEvent* automated = nullptr;
};

std::string tlsNameOf(MEvent* event) {
    MDataNode* node = event ? event->getNode() : nullptr;
    return node ? std::string(node->getName().getText()) : std::string("?");
}

class TlsNamedRecorder : public MTraversalTask {
public:
    std::int32_t visit(MEvent* event, MContext*) override {
        const std::string name = tlsNameOf(event);
        visited.push_back(name);
        for (const auto& entry : answers)
            if (entry.first == name) return entry.second;
        return kGoOn;
    }
    std::vector<std::pair<std::string, std::int32_t>> answers;
    std::vector<std::string> visited;
};

std::vector<std::string> tlsNames(const CmLinkedList& list) {
    std::vector<std::string> names;
    for (std::int32_t i = 0; i < list.getCount(); ++i)
        names.push_back(tlsNameOf(static_cast<MEvent*>(list.at(i))));
    return names;
}

}  // namespace

TEST(TrackListKinds, AutomationIsWalkedUnlessTheAnswerIsTwo) {
    TlsKindTree tree;
    using Names = std::vector<std::string>;
    struct KindCase {
        const char* label;
        std::vector<std::pair<std::string, std::int32_t>> answers;
        Names visited;
    };
    const KindCase cases[] = {
        {"all 0", {}, {"F", "t1", "t2", "track", "auto"}},
        {"3 skips the children, walks the automation", {{"track", 3}}, {"F", "t1", "t2", "track", "auto"}},
        {"2 skips the automation too", {{"track", 2}}, {"F", "t1", "t2", "track"}},
        {"1 in the automation stops", {{"auto", 1}}, {"F", "t1", "t2", "track", "auto"}},
    };
    for (const KindCase& c : cases) {
        TlsNamedRecorder recorder;
        recorder.answers = c.answers;
        visitNodeWithoutContext(recorder, tree.top.get());
        EXPECT_EQ(recorder.visited, c.visited) << c.label;
    }
    // A track whose own node has children: 3 keeps out of them, 0 goes in.
    auto* part = new TlsPlainEvent;
    CmRef<MListNode> content(static_cast<MListNode*>(tree.t1->getNode()));
    content->addRefCount();
    ASSERT_TRUE(content->addEvent(part));
    TlsNamedRecorder intoParts;
    visitNodeWithoutContext(intoParts, tree.top.get());
    EXPECT_EQ(intoParts.visited, (Names{"F", "t1", "?", "t2", "track", "auto"}));
    TlsNamedRecorder notIntoParts;
    notIntoParts.answers = {{"t1", 3}};
    visitNodeWithoutContext(notIntoParts, tree.top.get());
    EXPECT_EQ(notIntoParts.visited, (Names{"F", "t1", "t2", "track", "auto"}));
}

TEST(TrackListKinds, FolderCollectorFindsOnlyFolders) {
    TlsKindTree tree;
    auto* inner = new MTestFolderTrackEvent("inner F");
    ASSERT_TRUE(tree.folder->addTrack(inner));
    CmLinkedList folders;
    MFolderTrackCollector collector(folders);
    EXPECT_TRUE(visitNodeWithoutContext(collector, tree.top.get()));
    EXPECT_EQ(tlsNames(folders), (std::vector<std::string>{"F", "inner F"}));

    CmLinkedList tracks;
    MTrackEventCollector all(tracks);
    EXPECT_TRUE(visitNodeWithoutContext(all, tree.top.get()));
    EXPECT_EQ(tlsNames(tracks), (std::vector<std::string>{"F", "t1", "t2", "inner F", "track", "auto"}));
}

TEST(TrackListKinds, DeviceSearchStopsAtTheFirstBoundTrack) {
    TlsKindTree tree;
    CmRef<FakeDeviceNode> synth(new FakeDeviceNode("Synth"));
    CmRef<FakeDeviceNode> other(new FakeDeviceNode("Other"));
    ASSERT_TRUE(tree.t2->getTrackRecord()->setDevice(synth.get()));
    ASSERT_TRUE(tree.track->getTrackRecord()->setDevice(synth.get()));
    ASSERT_TRUE(tree.t1->getTrackRecord()->setDevice(other.get()));

    MTrackEventFromDevice search(synth.get());
    EXPECT_FALSE(visitNodeWithoutContext(search, tree.top.get())) << "the walk stopped";
    EXPECT_EQ(search.getFound(), tree.t2);

    CmRef<FakeDeviceNode> unbound(new FakeDeviceNode("Nobody"));
    MTrackEventFromDevice none(unbound.get());
    EXPECT_TRUE(visitNodeWithoutContext(none, tree.top.get()));
    EXPECT_EQ(none.getFound(), nullptr);
    MTrackEventFromDevice nullDevice(nullptr);
    EXPECT_TRUE(visitNodeWithoutContext(nullDevice, tree.top.get()));
    EXPECT_EQ(nullDevice.getFound(), nullptr) << "a track without a device is not a match for none";
    TlsPlainEvent plain;
    EXPECT_EQ(search.visit(&plain, nullptr), MTraversalTask::kSkip);

    for (MTestTrackEvent* track : {tree.t1, tree.t2, tree.track})
        track->getTrackRecord()->clearDevice();
}

TEST(TrackListKinds, PresetStoreOfTheListWritesNothing) {
    TlsKindTree tree;
    const std::uint32_t saved = FArchiveFlags::get();
    FArchiveFlags::set(saved | 0x10);
    CmRef<FAttributes> attributes(new FAttributes);
    const bool stored = tree.top->storeAttributes(*attributes);
    FArchiveFlags::set(saved);
    EXPECT_TRUE(stored);
    EXPECT_FALSE(attributes->hasAttribute("Name"));
    EXPECT_FALSE(attributes->hasAttribute("Domain"));
    EXPECT_EQ(attributes->getQueueCount("Tracks"), 0);

    CmRef<FAttributes> full(new FAttributes);
    ASSERT_TRUE(tree.top->storeAttributes(*full));
    EXPECT_TRUE(full->hasAttribute("Name"));
    EXPECT_EQ(full->getQueueCount("Tracks"), 2);
}

TEST(TrackListKinds, BinaryRoundTripOfFoldersKeepsTheTree) {
    TlsKindTree tree;
    tree.track->setAutomationNode(nullptr);  // only automation nodes of their own kind are stored
    CmRef<FMemoryStream> stream(new FMemoryStream);
    {
        FBinaryObjectArchive writer(stream.get(), true);
        ASSERT_TRUE(writer.writeObject(tree.top.get()));
    }
    stream->rewind();
    CmRef<CmObject> read;
    {
        FBinaryObjectArchive reader(stream.get(), false);
        read = CmRef<CmObject>(reader.readObject("MTrackList"));
        EXPECT_EQ(reader.getError(), kArchiveOk);
    }
    ASSERT_TRUE(read && read->isA("MTrackList"));
    CmLinkedList tracks;
    MTrackEventCollector all(tracks);
    visitNodeWithoutContext(all, static_cast<MTrackList*>(read.get()));
    EXPECT_EQ(tlsNames(tracks), (std::vector<std::string>{"F", "t1", "t2", "track"}));
    auto* folder = static_cast<MEvent*>(tracks.at(0));
    EXPECT_EQ(folder->getContainerNode(), read.get());
    EXPECT_EQ(static_cast<MEvent*>(tracks.at(1))->getContainerNode(), folder->getNode());
}

// A broken file can make a track its own descendant: the walk ends at the nesting cap.
TEST(TrackListKinds, WalkOfACyclicTreeEnds) {
    CmRef<MTestFolderTrackEvent> folder(new MTestFolderTrackEvent("F"));
    MDataNode* own = folder->getNode();
    folder->addRefCount();
    ASSERT_TRUE(own->addEvent(folder.get()));  // the folder lies in its own list

    CmLinkedList tracks;
    MTrackEventCollector collector(tracks);
    EXPECT_TRUE(visitNodeWithoutContext(collector, own));
    EXPECT_EQ(tracks.getCount(), MDataNode::kMaxUseDepth);
    // The cap is per walk: a later walk goes as deep again.
    CmLinkedList again;
    MTrackEventCollector second(again);
    EXPECT_TRUE(visitNodeWithoutContext(second, own));
    EXPECT_EQ(again.getCount(), MDataNode::kMaxUseDepth);

    ASSERT_TRUE(own->removeEvent(folder.get()));
    folder->releaseCount();
}
