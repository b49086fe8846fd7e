#include "vizo/source/audiofile/audiocluster.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fattributexmlarchive.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "frame/source/storage/fnpath.h"
#include "frame/source/storage/fstream.h"
#include "tests/support/objectroundtrip.h"
#include "tests/vizo/source/audiofile/aclustertestfiles.h"
#include "vizo/source/audiofile/audiofile.h"

using Krelthorn::int32;
using Krelthorn::int64;

namespace {

// A segment as the tests spell it: 'F' the cluster's file, 'G' a second file, 'S' silence.
struct AclustPiece {
    char stream;
    int64 offset;
    int64 start;
    int64 length;

    bool operator==(const AclustPiece& other) const {
        return stream == other.stream && offset == other.offset && start == other.start &&
               length == other.length;
    }
};

std::ostream& operator<<(std::ostream& out, const AclustPiece& piece) {
    return out << "(" << piece.stream << "," << piece.offset << "," << piece.start << ","
               << piece.length << ")";
}

std::vector<AclustPiece> aclustPieces(const AudioCluster& cluster, const AudioStream* file,
                                      const AudioStream* second = nullptr) {
    std::vector<AclustPiece> pieces;
    for (int32 i = 0; i < cluster.countSegments(); ++i) {
        const AClusterSegment* s = cluster.getSegment(i);
        char name = '?';
        if (!s->stream) name = 'S';
        else if (s->stream == file) name = 'F';
        else if (second && s->stream == second) name = 'G';
        pieces.push_back({name, s->offset, s->start, s->length});
    }
    return pieces;
}

// Every segment's stream is a substream and the segments tile the time line.
void aclustExpectSound(const AudioCluster& cluster) {
    int64 running = 0;
    for (int32 i = 0; i < cluster.countSegments(); ++i) {
        const AClusterSegment* s = cluster.getSegment(i);
        EXPECT_EQ(s->start, running) << "segment " << i;
        EXPECT_GE(s->length, 0) << "segment " << i;
        if (s->stream) {
            EXPECT_TRUE(cluster.getSubstreams().contains(s->stream)) << "segment " << i;
        }
        running += s->length;
    }
}

class AudioClusterTest : public testing::Test {
protected:
    void SetUp() override {
        file = files.write16("take.wav", 1000);
        ASSERT_EQ(file->getFrameCount(), 1000);
        cluster = CmRef<AudioCluster>(new AudioCluster(file.get()));
    }

    std::vector<AclustPiece> pieces() const { return aclustPieces(*cluster, file.get()); }

    AclusTest::WaveFolder files;
    CmRef<AudioFile> file;
    CmRef<AudioCluster> cluster;
};

}  // namespace

TEST_F(AudioClusterTest, CreatableByNameAndEmptyWhenMadeSo) {
    for (const char* name : {"AudioCluster", "AClusterSegment"}) {
        CmRef<CmObject> made(createObjectByName(name));
        ASSERT_TRUE(made) << name;
        EXPECT_TRUE(made->isA(name));
    }
    CmRef<CmObject> made(createObjectByName("AudioCluster"));
    auto* empty = static_cast<AudioCluster*>(made.get());
    EXPECT_TRUE(empty->isA("AudioStream"));
    EXPECT_EQ(empty->countSegments(), 0);
    EXPECT_EQ(empty->getMainStream(), nullptr);
    EXPECT_EQ(empty->getFrameCount(), 0);
    EXPECT_EQ(empty->getPath(), nullptr);
    EXPECT_EQ(empty->openAccess(kAudioAccessForReading), nullptr);
    EXPECT_EQ(empty->createAccess(kAudioAccessForReadWrite), nullptr);
}

TEST_F(AudioClusterTest, OverAStreamOneSegmentCoversItAndTheFormatIsTheStreams) {
    EXPECT_EQ(pieces(), (std::vector<AclustPiece>{{'F', 0, 0, 1000}}));
    EXPECT_EQ(cluster->getMainStream(), file.get());
    EXPECT_EQ(cluster->getAudioFile(), file.get());
    EXPECT_EQ(cluster->asAudioFile(), file.get());
    EXPECT_EQ(cluster->getPath(), file->getPath());
    EXPECT_EQ(cluster->getFrameSize(), 2);
    EXPECT_EQ(cluster->getChannels(), 1);
    EXPECT_EQ(cluster->getSampleSize(), 16);
    EXPECT_FLOAT_EQ(cluster->getSampleRate(), 44100.0F);
    EXPECT_EQ(cluster->getFrameCount(), 1000);
    EXPECT_TRUE(cluster->isWholeFile());
    EXPECT_FALSE(cluster->isReadOnly());
    EXPECT_GE(file->getRefCount(), 2);

    CmRef<FNPath> path = files.pathOf("take.wav");
    CmRef<AudioCluster> byPath(new AudioCluster(path.get(), false));
    ASSERT_NE(byPath->getAudioFile(), nullptr);
    EXPECT_EQ(byPath->getAudioFile()->getRefCount(), 1);
    EXPECT_EQ(aclustPieces(*byPath, byPath->getAudioFile()),
              (std::vector<AclustPiece>{{'F', 0, 0, 1000}}));
}

TEST_F(AudioClusterTest, EditsKeepTheTilingAndGiveTheExpectedSegments) {
    using Pieces = std::vector<AclustPiece>;
    struct Case {
        const char* name;
        std::function<bool(AudioCluster&, AudioFile&)> edit;
        bool result;
        Pieces expected;
    };
    const Case cases[] = {
        {"cut 200..300", [](AudioCluster& c, AudioFile&) { return c.removeRange(200, 100); }, true,
         {{'F', 0, 0, 200}, {'F', 300, 200, 700}}},
        {"cut then insert silence",
         [](AudioCluster& c, AudioFile&) { return c.removeRange(200, 100) && c.insert(200, 100, nullptr); },
         true, {{'F', 0, 0, 200}, {'S', 0, 200, 100}, {'F', 300, 300, 700}}},
        {"cut then re-insert the own file (not continuous: no merge)",
         [](AudioCluster& c, AudioFile& f) { return c.removeRange(200, 100) && c.insert(200, 100, &f); },
         true, {{'F', 0, 0, 200}, {'F', 0, 200, 100}, {'F', 300, 300, 700}}},
        {"cut then insert the cut audio merges back",
         [](AudioCluster& c, AudioFile&) {
             CmRef<AudioCluster> cut(c.createSubCluster(200, 100));
             return cut && c.removeRange(200, 100) && c.insert(200, 100, cut.get());
         },
         true, {{'F', 0, 0, 1000}}},
        {"remove all from 0", [](AudioCluster& c, AudioFile&) { return c.removeRange(0, 1000); }, true,
         {{'S', 0, 0, 0}}},
        {"remove more than all", [](AudioCluster& c, AudioFile&) { return c.removeRange(0, 5000); }, true,
         {{'S', 0, 0, 0}}},
        {"remove all, then insert", [](AudioCluster& c, AudioFile& f) {
             return c.removeRange(0, 1000) && c.insert(0, 10, &f);
         }, true, {{'F', 0, 0, 10}}},
        {"remove the head", [](AudioCluster& c, AudioFile&) { return c.removeRange(0, 100); }, true,
         {{'F', 100, 0, 900}}},
        {"remove past the end", [](AudioCluster& c, AudioFile&) { return c.removeRange(900, 500); }, true,
         {{'F', 0, 0, 900}}},
        {"remove before frame 0 takes only real frames",
         [](AudioCluster& c, AudioFile&) { return c.removeRange(-50, 100); }, true, {{'F', 50, 0, 950}}},
        {"remove across three segments",
         [](AudioCluster& c, AudioFile& f) { return c.insert(500, 100, &f) && c.removeRange(450, 200); },
         true, {{'F', 0, 0, 450}, {'F', 550, 450, 450}}},
        {"remove a whole middle segment",
         [](AudioCluster& c, AudioFile& f) { return c.insert(500, 100, &f) && c.removeRange(500, 100); },
         true, {{'F', 0, 0, 1000}}},
        {"insert at 0", [](AudioCluster& c, AudioFile&) { return c.insert(0, 100, nullptr); }, true,
         {{'S', 0, 0, 100}, {'F', 0, 100, 1000}}},
        {"insert inside splits", [](AudioCluster& c, AudioFile& f) { return c.insert(500, 100, &f); }, true,
         {{'F', 0, 0, 500}, {'F', 0, 500, 100}, {'F', 500, 600, 500}}},
        {"insert at the end", [](AudioCluster& c, AudioFile& f) { return c.insert(1000, 10, &f); }, true,
         {{'F', 0, 0, 1000}, {'F', 0, 1000, 10}}},
        {"insert past the end fills with silence",
         [](AudioCluster& c, AudioFile& f) { return c.insert(1200, 100, &f); }, true,
         {{'F', 0, 0, 1000}, {'S', 0, 1000, 200}, {'F', 0, 1200, 100}}},
        {"silence past the end merges with the gap",
         [](AudioCluster& c, AudioFile&) { return c.insert(1200, 100, nullptr); }, true,
         {{'F', 0, 0, 1000}, {'S', 0, 1000, 300}}},
        {"insert from a source too short", [](AudioCluster& c, AudioFile& f) { return c.insert(0, 1001, &f); },
         false, {{'F', 0, 0, 1000}}},
        {"insert a negative count", [](AudioCluster& c, AudioFile&) { return c.insert(10, -5, nullptr); },
         false, {{'F', 0, 0, 1000}}},
        {"insert at a negative position", [](AudioCluster& c, AudioFile&) { return c.insert(-10, 5, nullptr); },
         false, {{'F', 0, 0, 1000}}},
        {"insert beyond 64 bits",
         [](AudioCluster& c, AudioFile&) { return c.insert(INT64_MAX - 10, 100, nullptr); }, false,
         {{'F', 0, 0, 1000}}},
        {"remove a negative count", [](AudioCluster& c, AudioFile&) { return c.removeRange(10, -5); }, false,
         {{'F', 0, 0, 1000}}},
        {"replace a range", [](AudioCluster& c, AudioFile& f) { return c.replaceRange(100, 50, &f); }, true,
         {{'F', 0, 0, 100}, {'F', 0, 100, 50}, {'F', 150, 150, 850}}},
        {"insert a cluster takes only the count asked",
         [](AudioCluster& c, AudioFile& f) {
             CmRef<AudioCluster> other(new AudioCluster(&f));
             other->insert(10, 20, nullptr);  // (F 0..10)(S 10..30)(F 10..)
             return c.insert(1000, 25, other.get());
         },
         true, {{'F', 0, 0, 1000}, {'F', 0, 1000, 10}, {'S', 0, 1010, 15}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CmRef<AudioCluster> subject(new AudioCluster(file.get()));
        EXPECT_EQ(c.edit(*subject, *file), c.result);
        EXPECT_EQ(aclustPieces(*subject, file.get()), c.expected);
        int64 total = 0;
        for (const AclustPiece& piece : c.expected) total += piece.length;
        EXPECT_EQ(subject->getFrameCount(), total);
        aclustExpectSound(*subject);
    }
}

TEST_F(AudioClusterTest, SilenceRangeReturnsTheRemovedAudio) {
    CmRef<AudioCluster> removed(cluster->silenceRange(200, 100));
    ASSERT_TRUE(removed);
    EXPECT_EQ(pieces(), (std::vector<AclustPiece>{{'F', 0, 0, 200}, {'S', 0, 200, 100}, {'F', 300, 300, 700}}));
    EXPECT_EQ(aclustPieces(*removed, file.get()), (std::vector<AclustPiece>{{'F', 200, 0, 100}}));
    EXPECT_EQ(removed->getMainStream(), file.get());
    EXPECT_EQ(cluster->getFrameCount(), 1000);

    // Nothing there to remove: no result and nothing changes.
    EXPECT_EQ(cluster->silenceRange(5000, 10), nullptr);
    EXPECT_EQ(cluster->getFrameCount(), 1000);
}

TEST_F(AudioClusterTest, SubClustersStartAtZeroWithSilenceBeforeTheFirstFrame) {
    ASSERT_TRUE(cluster->removeRange(200, 100));  // (F 0..200)(F 300.. at 200)
    struct Case {
        int64 from;
        int64 count;
        std::vector<AclustPiece> expected;  // empty: no cluster
    };
    const Case cases[] = {
        {-50, 100, {{'S', 0, 0, 50}, {'F', 0, 50, 50}}},
        {150, 100, {{'F', 150, 0, 50}, {'F', 300, 50, 50}}},
        {850, 100, {{'F', 950, 0, 50}}},
        {-10, 5, {{'S', 0, 0, 10}}},
        {0, 0, {}},
        {5000, 10, {}},
        {INT64_MIN, 10, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << "+" << c.count);
        CmRef<AudioCluster> sub(cluster->createSubCluster(c.from, c.count));
        if (c.expected.empty()) {
            EXPECT_FALSE(sub);
            continue;
        }
        ASSERT_TRUE(sub);
        EXPECT_EQ(aclustPieces(*sub, file.get()), c.expected);
        EXPECT_EQ(sub->getMainStream(), file.get());
        aclustExpectSound(*sub);
    }
}

TEST_F(AudioClusterTest, NewVersionNamesCountOnFromTheFamily) {
    struct Case {
        const char* file;
        std::vector<const char*> others;
        const char* expected;
    };
    const Case cases[] = {
        {"Take7.wav", {"Take9.wav"}, "Take10.wav"},
        {"Take7.wav", {"Other12.wav"}, "Take8.wav"},
        {"Drums.wav", {}, "Drums1.wav"},
        {"Drums.wav", {"Drums4.wav", "Drums.wav"}, "Drums5.wav"},
        {"Take007.wav", {}, "Take8.wav"},
        {"Take99999999999.wav", {}, "Take999999999991.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        CmRef<AudioFile> main = files.write16(c.file, 10);
        CmRef<AudioCluster> subject(new AudioCluster(main.get()));
        for (const char* other : c.others) {
            CmRef<AudioFile> extra = files.write16(other, 10);
            ASSERT_TRUE(subject->insert(0, 1, extra.get()));
        }
        CmRef<AudioCluster> version(subject->createNewVersion(nullptr, false));
        ASSERT_TRUE(version);
        ASSERT_NE(version->getAudioFile(), nullptr);
        EXPECT_STREQ(version->getPath()->getName().getText(), c.expected);
        EXPECT_STREQ(version->getPath()->folderText().getText(), main->getPath()->folderText().getText());
    }
}

TEST_F(AudioClusterTest, NewVersionTakesTheFormatAndIsEmptyAndUnique) {
    files.write16("take1.wav", 5);  // the name the new version would get is taken
    CmRef<AudioCluster> version(cluster->createNewVersion(nullptr, true));
    ASSERT_TRUE(version);
    AudioFile* made = version->getAudioFile();
    ASSERT_NE(made, nullptr);
    const std::string name = made->getPath()->getName().getText();
    EXPECT_NE(name, "take1.wav");
    EXPECT_EQ(name.rfind("take1", 0), 0U) << name;
    EXPECT_TRUE(made->hasFileFlag(AudioFile::kTemporary));
    EXPECT_EQ(made->getChannels(), 1);
    EXPECT_EQ(made->getSampleSize(), 16);
    ASSERT_EQ(version->countSegments(), 1);
    EXPECT_EQ(version->getSegment(0)->length, 0);
    EXPECT_EQ(version->getFrameCount(), 0);

    CmRef<AudioCluster> plain(cluster->createNewVersion(nullptr, false));
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->getAudioFile()->hasFileFlag(AudioFile::kTemporary));
}

TEST_F(AudioClusterTest, NewVersionInAFolderAndItsRefusals) {
    AclusTest::WaveFolder elsewhere;
    FNPath target = elsewhere.getFolderPath();
    CmRef<AudioCluster> inside(cluster->createNewVersion(&target, false));
    ASSERT_TRUE(inside);
    EXPECT_STREQ(inside->getPath()->getName().getText(), "take1.wav");
    FString expectedFolder;
    target.getFullPath(expectedFolder);
    EXPECT_EQ(std::string(inside->getPath()->folderText().getText()).rfind(expectedFolder.getText(), 0), 0U);

    CmRef<FNPath> notAFolder = files.pathOf("take.wav");
    EXPECT_EQ(cluster->createNewVersion(notAFolder.get(), false), nullptr);
    CmRef<AudioCluster> empty(new AudioCluster);
    EXPECT_EQ(empty->createNewVersion(nullptr, false), nullptr);
}

TEST_F(AudioClusterTest, AccessibilityRepairsOneShortSegmentAndRefusesMore) {
    CmRef<AudioFile> shorter = files.write16("short.wav", 800);
    {
        CmRef<AudioCluster> one(new AudioCluster(shorter.get()));
        one->getSegment(0)->length = 1000;  // as stored before the file shrank
        EXPECT_TRUE(one->isAccessible());
        EXPECT_EQ(one->getSegment(0)->length, 800);
    }
    {
        CmRef<AudioCluster> one(new AudioCluster(shorter.get()));
        one->getSegment(0)->offset = 900;
        EXPECT_FALSE(one->isAccessible());
        EXPECT_EQ(one->getSegment(0)->length, 0);
    }
    {
        CmRef<AudioCluster> two(new AudioCluster(shorter.get()));
        ASSERT_TRUE(two->insert(800, 100, nullptr));
        two->getSegment(0)->length = 900;
        EXPECT_FALSE(two->isAccessible());
        EXPECT_EQ(two->getSegment(0)->length, 900);
    }
    // An unused missing file does not matter; a used one does.
    CmRef<AudioFile> missing(new AudioFile(files.pathOf("missing.wav").get(), false));
    CmRef<AudioCluster> withMissing(new AudioCluster(file.get()));
    ASSERT_TRUE(withMissing->insert(0, 0, missing.get()));
    EXPECT_TRUE(withMissing->getSubstreams().contains(missing.get()));
    EXPECT_TRUE(withMissing->isAccessible());
    CmRef<AudioCluster> onlyMissing(new AudioCluster(missing.get()));
    EXPECT_FALSE(onlyMissing->isAccessible());
}

TEST_F(AudioClusterTest, WholeFileAndReadOnlyFollowTheSegments) {
    EXPECT_TRUE(cluster->isWholeFile());
    EXPECT_FALSE(cluster->fitFirstSegmentToFile());
    cluster->getSegment(0)->length = 10;
    EXPECT_FALSE(cluster->isWholeFile());
    EXPECT_TRUE(cluster->fitFirstSegmentToFile());
    EXPECT_EQ(cluster->getSegment(0)->length, 1000);

    ASSERT_TRUE(cluster->insert(100, 10, nullptr));
    EXPECT_FALSE(cluster->isWholeFile());
    EXPECT_TRUE(cluster->isReadOnly());

    CmRef<AudioCluster> silence(new AudioCluster);
    EXPECT_TRUE(silence->isWholeFile());
    ASSERT_TRUE(silence->insert(0, 10, nullptr));
    EXPECT_TRUE(silence->isWholeFile());
    EXPECT_FALSE(silence->isReadOnly());
}

TEST_F(AudioClusterTest, FitSegmentsToFileCutsOnlyASingleSegment) {
    CmRef<AudioFile> shorter = files.write16("short.wav", 800);
    CmRef<AudioCluster> one(new AudioCluster(shorter.get()));
    one->getSegment(0)->length = 1000;
    EXPECT_TRUE(one->fitSegmentsToFile(0));
    EXPECT_EQ(one->getSegment(0)->length, 800);
    EXPECT_FALSE(one->fitSegmentsToFile(1));

    ASSERT_TRUE(one->insert(800, 10, nullptr));
    one->getSegment(0)->length = 850;
    EXPECT_FALSE(one->fitSegmentsToFile(0));
    EXPECT_EQ(one->getSegment(0)->length, 850);
}

TEST_F(AudioClusterTest, SegmentQueriesWalkInOrder) {
    CmRef<AudioFile> other = files.write16("other.wav", 100, 5000);
    ASSERT_TRUE(cluster->insert(200, 50, nullptr));       // (F 0..200)(S 200..250)(F 200.. at 250)
    ASSERT_TRUE(cluster->insert(1050, 100, other.get()));  // then (G 0.. at 1050)
    const auto list = aclustPieces(*cluster, file.get(), other.get());
    ASSERT_EQ(list, (std::vector<AclustPiece>{{'F', 0, 0, 200}, {'S', 0, 200, 50}, {'F', 200, 250, 800},
                                               {'G', 0, 1050, 100}}));
    EXPECT_EQ(cluster->findSegmentAt(-5), cluster->getSegment(0));
    EXPECT_EQ(cluster->findSegmentAt(199), cluster->getSegment(0));
    EXPECT_EQ(cluster->findSegmentAt(200), cluster->getSegment(2));  // silence is skipped
    EXPECT_EQ(cluster->findSegmentAt(1149), cluster->getSegment(3));
    EXPECT_EQ(cluster->findSegmentAt(1150), nullptr);
    EXPECT_EQ(cluster->nextSegmentWithStream(cluster->getSegment(0)), cluster->getSegment(2));
    EXPECT_EQ(cluster->nextSegmentWithStream(cluster->getSegment(3)), nullptr);
    AClusterSegment stranger;
    EXPECT_EQ(cluster->nextSegmentWithStream(&stranger), nullptr);

    CmLinkedList found;
    cluster->collectSegments(200, 250, found);
    ASSERT_EQ(found.getCount(), 2);
    EXPECT_EQ(found.at(0), cluster->getSegment(1));
    EXPECT_EQ(found.at(1), cluster->getSegment(2));

    EXPECT_EQ(cluster->countAudioFiles(), 2);
    EXPECT_EQ(cluster->getAudioFileAt(1), other.get());
    EXPECT_EQ(cluster->getAudioFileAt(2), nullptr);
    EXPECT_TRUE(cluster->makeMainStream(other.get()));
    EXPECT_EQ(cluster->getMainStream(), other.get());
    EXPECT_FALSE(cluster->makeMainStream(nullptr));
    EXPECT_TRUE(cluster->makeMainStream(file.get()));

    // Unused files other than the main one go; used ones stay.
    CmRef<AudioFile> unused = files.write16("unused.wav", 10);
    ASSERT_TRUE(cluster->insert(0, 0, unused.get()));
    EXPECT_EQ(cluster->countAudioFiles(), 3);
    const int32 before = unused->getRefCount();
    EXPECT_TRUE(cluster->removeUnusedFiles());
    EXPECT_EQ(cluster->countAudioFiles(), 2);
    EXPECT_EQ(unused->getRefCount(), before - 1);
}

TEST_F(AudioClusterTest, CopiesShareStreamsButNotSegmentsAndCompareByMapping) {
    ASSERT_TRUE(cluster->removeRange(200, 100));
    CmRef<AudioCluster> copy(static_cast<AudioCluster*>(cluster->clone()));
    EXPECT_EQ(aclustPieces(*copy, file.get()), pieces());
    EXPECT_NE(copy->getSegment(0), cluster->getSegment(0));
    EXPECT_TRUE(copy->isEqual(cluster.get()));
    EXPECT_TRUE(copy->rangeEquals(*cluster, -100, 2000, true));

    ASSERT_TRUE(copy->insert(100, 10, nullptr));
    EXPECT_EQ(cluster->getFrameCount(), 900);
    EXPECT_FALSE(copy->isEqual(cluster.get()));
    EXPECT_TRUE(copy->rangeEquals(*cluster, 0, 100, true));
    EXPECT_TRUE(copy->rangeEquals(*cluster, -200, 150, true));  // nothing of it is real

    // Another file object over the same path is equal unless identity is asked for.
    CmRef<AudioFile> again = files.open("take.wav");
    CmRef<AudioCluster> overAgain(new AudioCluster(again.get()));
    CmRef<AudioCluster> whole(new AudioCluster(file.get()));
    EXPECT_TRUE(overAgain->isEqual(whole.get()));
    EXPECT_FALSE(overAgain->rangeEquals(*whole, 0, 1000, true));
    EXPECT_FALSE(whole->isEqual(file.get()));

    CmRef<AudioCluster> assigned(new AudioCluster);
    ASSERT_TRUE(assigned->assign(*cluster));
    EXPECT_EQ(aclustPieces(*assigned, file.get()), pieces());
    EXPECT_EQ(assigned->getMainStream(), file.get());
    EXPECT_TRUE(assigned->assign(*assigned));
    EXPECT_EQ(assigned->countSegments(), 2);
}

TEST_F(AudioClusterTest, BinaryRoundTripKeepsStreamsAndSegments) {
    CmRef<AudioFile> other = files.write16("other.wav", 100, 5000);
    ASSERT_TRUE(cluster->insert(500, 100, other.get()));
    ASSERT_TRUE(cluster->insert(0, 20, nullptr));
    for (Krelthorn::int16 order : {0, 1}) {
        SCOPED_TRACE(order);
        CmRef<CmObject> read = TestSupport::objectRoundTrip(cluster.get(), order, "AudioCluster");
        ASSERT_TRUE(read);
        auto* again = static_cast<AudioCluster*>(read.get());
        ASSERT_EQ(again->getSubstreams().getCount(), 2);
        AudioFile* readFile = again->getAudioFileAt(0);
        AudioFile* readOther = again->getAudioFileAt(1);
        ASSERT_NE(readFile, nullptr);
        ASSERT_NE(readOther, nullptr);
        EXPECT_TRUE(readFile->isEqual(file.get()));
        EXPECT_TRUE(readOther->isEqual(other.get()));
        EXPECT_EQ(aclustPieces(*again, readFile, readOther),
                  aclustPieces(*cluster, file.get(), other.get()));
        EXPECT_TRUE(again->isEqual(cluster.get()));
        aclustExpectSound(*again);
    }
}

TEST_F(AudioClusterTest, AttributeRoundTripThroughXmlKeepsStreamsAndSegments) {
    CmRef<AudioFile> other = files.write16("other.wav", 100, 5000);
    ASSERT_TRUE(cluster->insert(500, 100, other.get()));
    CmRef<FAttributes> stored(new FAttributes);
    ASSERT_TRUE(cluster->storeAttributes(*stored));
    CmRef<FMemoryStream> stream(new FMemoryStream);
    {
        FAttributeXmlArchive writer(stream.get(), true);
        ASSERT_TRUE(writer.write("Cluster", *stored));
    }
    stream->rewind();
    CmRef<AudioCluster> again(new AudioCluster);
    {
        CmRef<FAttributes> read(new FAttributes);
        FAttributeXmlArchive reader(stream.get(), false);
        ASSERT_TRUE(reader.read("Cluster", *read));
        ASSERT_TRUE(again->restoreAttributes(*read));
    }
    // The tree is gone: the streams live on in the substreams only.
    ASSERT_EQ(again->getSubstreams().getCount(), 2);
    AudioFile* readFile = again->getAudioFileAt(0);
    AudioFile* readOther = again->getAudioFileAt(1);
    ASSERT_NE(readFile, nullptr);
    ASSERT_NE(readOther, nullptr);
    EXPECT_TRUE(readFile->isEqual(file.get()));
    EXPECT_EQ(aclustPieces(*again, readFile, readOther), aclustPieces(*cluster, file.get(), other.get()));
    EXPECT_EQ(again->getFrameCount(), 1100);
    aclustExpectSound(*again);
}

namespace {

// A stored cluster node built by hand: substreams and segment members as given.
struct AclustStoredSegment {
    bool withStream;
    int64 offset;
    int64 length;
    int64 start;
};

CmRef<FAttributes> aclustStoredNode(AudioFile* substream, AudioStream* segmentStream,
                                    const std::vector<AclustStoredSegment>& segments) {
    CmRef<FAttributes> node(new FAttributes);
    if (substream) {
        substream->addRefCount();
        node->queueObject("Substreams", substream, true);
    }
    for (const AclustStoredSegment& s : segments) {
        CmRef<FAttributes> member(new FAttributes);
        if (s.withStream) {
            segmentStream->addRefCount();
            member->setObject("Stream", segmentStream, true);
        }
        member->setInt("Offset", s.offset);
        member->setInt("Length", s.length);
        member->setInt("Start", s.start);
        node->queueSubAttributes("Segments", member.detach());
    }
    return node;
}

}  // namespace

TEST_F(AudioClusterTest, RestoredSegmentsAreRepairedOrRefused) {
    struct Case {
        const char* name;
        bool listed;  // the file is in "Substreams"
        std::vector<AclustStoredSegment> segments;
        bool accepted;
        std::vector<AclustPiece> expected;
    };
    const Case cases[] = {
        {"stream missing from the substreams joins them", false, {{true, 0, 1000, 0}}, true,
         {{'F', 0, 0, 1000}}},
        {"gap rebuilt from the lengths", true, {{true, 0, 100, 0}, {false, 0, 50, 300}, {true, 100, 10, 900}},
         true, {{'F', 0, 0, 100}, {'S', 0, 100, 50}, {'F', 100, 150, 10}}},
        {"overlap rebuilt from the lengths", true, {{true, 0, 100, 0}, {true, 500, 100, 50}}, true,
         {{'F', 0, 0, 100}, {'F', 500, 100, 100}}},
        {"negative length refused", true, {{true, 0, -5, 0}}, false, {}},
        {"negative offset refused", true, {{true, -10, 100, 0}}, false, {}},
        {"offset past 64 bits refused", true, {{true, INT64_MAX - 5, 10, 0}}, false, {}},
        {"total past 64 bits refused", true, {{false, 0, INT64_MAX, 0}, {false, 0, 10, 0}}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CmRef<AudioCluster> restored(new AudioCluster);
        {
            // A file object of the tree's own, so that nothing but the cluster keeps it.
            CmRef<AudioFile> stored = files.open("take.wav");
            CmRef<FAttributes> node = aclustStoredNode(c.listed ? stored.get() : nullptr, stored.get(), c.segments);
            EXPECT_EQ(restored->restoreAttributes(*node), c.accepted);
        }
        AudioFile* kept = restored->getAudioFile();
        if (!c.accepted) {
            EXPECT_EQ(restored->countSegments(), 0);
            EXPECT_EQ(restored->getSubstreams().getCount(), 0);
            continue;
        }
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->getRefCount(), 1);
        EXPECT_EQ(kept->getFrameCount(), 1000);  // alive: only the substreams hold it
        EXPECT_EQ(aclustPieces(*restored, kept), c.expected);
        aclustExpectSound(*restored);
    }
}

TEST_F(AudioClusterTest, RestoreRefusesBadSegmentsAndSelfContainment) {
    {
        // A segment whose stream is not a stream.
        CmRef<FAttributes> node(new FAttributes);
        CmRef<FAttributes> member(new FAttributes);
        member->setObject("Stream", new FAttributes, true);
        member->setInt("Offset", 0);
        member->setInt("Length", 10);
        member->setInt("Start", 0);
        node->queueSubAttributes("Segments", member.detach());
        CmRef<AudioCluster> restored(new AudioCluster);
        EXPECT_FALSE(restored->restoreAttributes(*node));
        EXPECT_EQ(restored->countSegments(), 0);
    }
    {
        // A segment without its length.
        CmRef<FAttributes> node(new FAttributes);
        CmRef<FAttributes> member(new FAttributes);
        member->setInt("Offset", 0);
        member->setInt("Start", 0);
        node->queueSubAttributes("Segments", member.detach());
        CmRef<AudioCluster> restored(new AudioCluster);
        EXPECT_FALSE(restored->restoreAttributes(*node));
    }
    {
        // A cluster listed among its own substreams would never be freed.
        CmRef<AudioCluster> restored(new AudioCluster);
        CmRef<AudioCluster> inner(new AudioCluster(restored.get()));
        for (AudioStream* self : {static_cast<AudioStream*>(restored.get()), static_cast<AudioStream*>(inner.get())}) {
            CmRef<FAttributes> node(new FAttributes);
            self->addRefCount();
            node->queueObject("Substreams", self, true);
            EXPECT_FALSE(restored->restoreAttributes(*node));
            EXPECT_EQ(restored->getSubstreams().getCount(), 0);
        }
    }
}

namespace {

// Writes what it is told in the cluster's stored form (the class record is the
// cluster's): a path, a substream list and a segment list of the given fields.
class AclustForgedCluster : public AudioCluster {
public:
    AudioStream* listed = nullptr;
    AudioStream* used = nullptr;
    std::vector<AclustStoredSegment> forged;
    std::int16_t segmentMode = kCmOwning;

    bool writeBinary(FBinaryArchive& archive) override {
        FStream* out = archive.getStream();
        if (!archive.writeObject(nullptr)) return false;
        out->writeInt16(kCmSharing);
        out->writeInt32(listed ? 1 : 0);
        if (listed && !archive.writeObject(listed)) return false;
        out->writeInt16(segmentMode);
        out->writeInt32(static_cast<std::int32_t>(forged.size()));
        // All alive until written: the writer knows objects by address.
        std::vector<CmRef<AClusterSegment>> segments;
        for (const AclustStoredSegment& s : forged) {
            segments.emplace_back(new AClusterSegment(s.withStream ? used : nullptr, s.offset, s.start, s.length));
            if (!archive.writeObject(segments.back().get())) return false;
        }
        return true;
    }
};

CmRef<CmObject> aclustReadForged(AclustForgedCluster& forged, bool& answered) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    {
        FBinaryObjectArchive writer(stream.get(), true);
        EXPECT_TRUE(writer.writeObject(&forged));
    }
    stream->rewind();
    FBinaryObjectArchive reader(stream.get(), false);
    CmRef<CmObject> read(reader.readObject("AudioCluster"));
    answered = reader.getError() == kArchiveOk;
    return read;
}

}  // namespace

TEST_F(AudioClusterTest, BinaryRestoreAdoptsMissingStreamsAndChecksTheTiling) {
    struct Case {
        const char* name;
        bool listed;
        std::int16_t segmentMode;
        std::vector<AclustStoredSegment> segments;
        bool accepted;
        std::vector<AclustPiece> expected;
    };
    const Case cases[] = {
        {"stream only in a segment", false, kCmOwning, {{true, 0, 1000, 0}}, true, {{'F', 0, 0, 1000}}},
        {"segment list without ownership", false, kCmReferencesOnly, {{true, 0, 10, 0}, {false, 0, 5, 0}},
         true, {{'F', 0, 0, 10}, {'S', 0, 10, 5}}},
        {"gap rebuilt", true, kCmOwning, {{true, 0, 10, 0}, {true, 20, 10, 40}}, true,
         {{'F', 0, 0, 10}, {'F', 20, 10, 10}}},
        {"negative length refused", true, kCmOwning, {{true, 0, -1, 0}}, false, {}},
        {"negative offset refused", false, kCmOwning, {{true, -1, 10, 0}}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CmRef<AudioFile> stored = files.open("take.wav");
        AclustForgedCluster forged;
        forged.listed = c.listed ? stored.get() : nullptr;
        forged.used = stored.get();
        forged.forged = c.segments;
        forged.segmentMode = c.segmentMode;
        bool answered = false;
        CmRef<CmObject> read = aclustReadForged(forged, answered);
        EXPECT_EQ(answered, c.accepted);
        if (!c.accepted) continue;
        ASSERT_TRUE(read);
        auto* restored = static_cast<AudioCluster*>(read.get());
        AudioFile* kept = restored->getAudioFile();
        ASSERT_NE(kept, nullptr);
        EXPECT_NE(kept, stored.get());
        // The reader is gone: only the substream list holds the read file.
        EXPECT_EQ(kept->getRefCount(), 1);
        EXPECT_EQ(kept->getFrameCount(), 1000);
        EXPECT_EQ(aclustPieces(*restored, kept), c.expected);
        aclustExpectSound(*restored);
    }
}

TEST_F(AudioClusterTest, BinaryRestoreRefusesAClusterInsideItself) {
    AclustForgedCluster forged;
    forged.listed = &forged;  // written as a reference to the object being written
    forged.used = nullptr;
    forged.forged = {{false, 0, 10, 0}};
    bool answered = true;
    CmRef<CmObject> read = aclustReadForged(forged, answered);
    EXPECT_FALSE(answered);
    EXPECT_FALSE(read);
}

TEST_F(AudioClusterTest, SegmentStoredFormsKeepTheFourFields) {
    AClusterSegment segment(file.get(), 7, 11, 13);
    CmRef<CmObject> read = TestSupport::objectRoundTrip(&segment, 1, "AClusterSegment");
    ASSERT_TRUE(read);
    auto* again = static_cast<AClusterSegment*>(read.get());
    EXPECT_EQ(again->offset, 7);
    EXPECT_EQ(again->start, 11);
    EXPECT_EQ(again->length, 13);
    ASSERT_NE(again->stream, nullptr);
    // Held until a cluster takes the stream, so it cannot be freed under the segment.
    EXPECT_TRUE(again->holdsRestoredReference());
    EXPECT_TRUE(again->stream->isEqual(file.get()));

    CmRef<FAttributes> node(new FAttributes);
    AClusterSegment silent(nullptr, 1, 2, 3);
    ASSERT_TRUE(silent.storeAttributes(*node));
    EXPECT_FALSE(node->hasAttribute("Stream"));
    AClusterSegment back;
    ASSERT_TRUE(back.restoreAttributes(*node));
    EXPECT_EQ(back.stream, nullptr);
    EXPECT_EQ(back.offset, 1);
    EXPECT_EQ(back.start, 2);
    EXPECT_EQ(back.length, 3);
}

TEST_F(AudioClusterTest, SetPathFindsAMissingFileAgain) {
    CmRef<FNPath> gone = files.pathOf("gone.wav");
    CmRef<AudioCluster> lost(new AudioCluster(gone.get(), false));
    EXPECT_FALSE(lost->isAccessible());
    EXPECT_EQ(lost->getFrameCount(), 0);
    CmRef<FNPath> found = files.pathOf("take.wav");
    EXPECT_TRUE(lost->setPath(found.get()));
    EXPECT_EQ(lost->getFrameCount(), 1000);
    EXPECT_TRUE(lost->isWholeFile());

    CmRef<AudioCluster> empty(new AudioCluster);
    EXPECT_TRUE(empty->setPath(found.get()));
    EXPECT_FALSE(empty->hasMark());
    cluster->setMark(true);
    EXPECT_TRUE(file->hasMark());
    EXPECT_TRUE(cluster->hasMark());
    cluster->setMark(false);
}
