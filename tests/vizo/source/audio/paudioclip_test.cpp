#include "vizo/source/audio/paudioclip.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/base/cmrational.h"
#include "frame/source/base/fmessage.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fattributexmlarchive.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "frame/source/storage/fnpath.h"
#include "tests/support/noticecountinghub.h"
#include "tests/support/objectroundtrip.h"
#include "tests/vizo/source/audiofile/aclustertestfiles.h"
#include "vizo/source/audio/mhitpointevent.h"
#include "vizo/source/audio/paudiowarpscale.h"
#include "vizo/source/audiofile/audiocluster.h"
#include "vizo/source/audiofile/audiofile.h"

using Krelthorn::int32;
using Krelthorn::int64;

namespace {


class PAudioClipTest : public ::testing::Test {
protected:
    // A 16-bit mono Wave file of `frames` frames (sample i = i) at `rate`, closed again.
    CmRef<FNPath> writeWave(const std::string& name, int32 frames, float rate) {
        files.write16(name, frames, 0, rate);
        return files.pathOf(name);
    }

    CmRef<PAudioClip> clipOf(const std::string& name, int32 frames, float rate) {
        CmRef<FNPath> path = writeWave(name, frames, rate);
        return CmRef<PAudioClip>(new PAudioClip(path.get()));
    }

    // A hitpoint child at `start` frames, `length` frames long.
    static void addHitpoint(PAudioClip& clip, double start, int32 length) {
        ASSERT_TRUE(clip.addEvent(new MHitPointEvent(start, 0.5f, length)));
    }

    static CmRef<FAttributes> stored(PAudioClip& clip) {
        CmRef<FAttributes> node(new FAttributes);
        EXPECT_TRUE(clip.storeAttributes(*node));
        return node;
    }

    static std::string toXml(FAttributes& node) {
        CmRef<FMemoryStream> stream(new FMemoryStream);
        {
            FAttributeXmlArchive writer(stream.get(), true);
            EXPECT_TRUE(writer.write("Clip", node));
        }
        const auto* bytes = static_cast<const char*>(stream->getData());
        return std::string(bytes, bytes + stream->getSize());
    }

    // Restores a new clip from XML text; `restored` tells whether restoreAttributes agreed.
    static CmRef<PAudioClip> fromXml(const std::string& xml, bool& restored) {
        CmRef<FMemoryStream> stream(new FMemoryStream);
        stream->write(xml.data(), static_cast<int32>(xml.size()), nullptr);
        stream->rewind();
        CmRef<PAudioClip> clip(new PAudioClip);
        CmRef<FAttributes> read(new FAttributes);
        FAttributeXmlArchive reader(stream.get(), false);
        restored = reader.read("Clip", *read) && clip->restoreAttributes(*read);
        return clip;
    }

    AclusTest::WaveFolder files;
};

TEST_F(PAudioClipTest, CreatableByNameWithoutAudio) {
    CmRef<CmObject> made(createObjectByName("PAudioClip"));
    ASSERT_TRUE(made);
    ASSERT_TRUE(made->isA("PAudioClip"));
    EXPECT_TRUE(made->isA("PMediaDescriptor"));
    EXPECT_EQ(PAudioClip::classRecord.getVersion(), 4);
    auto* clip = static_cast<PAudioClip*>(made.get());
    EXPECT_EQ(clip->getCluster(), nullptr);
    EXPECT_EQ(clip->getFileCount(), 1);
    EXPECT_EQ(clip->getLengthFrames(), 0);
    EXPECT_EQ(clip->getDomain().getType(), TTimeDomain::kSamples);
    EXPECT_DOUBLE_EQ(clip->getDomain().getPeriod(), 1.0 / 44100.0);
    int32 numerator = 0;
    int32 denominator = 0;
    EXPECT_FALSE(clip->getSignature(numerator, denominator));
    EXPECT_EQ(numerator, 4);
    EXPECT_EQ(denominator, 4);
    EXPECT_EQ(clip->getTempo(), 0.0);
}

TEST_F(PAudioClipTest, FromWavPathTakesTheFilesRateAndLength) {
    CmRef<FNPath> path = writeWave("rate48.wav", 1234, 48000.0f);
    CmRef<PAudioClip> clip(new PAudioClip(path.get()));
    ASSERT_NE(clip->getCluster(), nullptr);
    EXPECT_EQ(clip->getDomain().getType(), TTimeDomain::kSamples);
    EXPECT_DOUBLE_EQ(clip->getDomain().getPeriod(), 1.0 / 48000.0);
    EXPECT_EQ(clip->getLengthFrames(), 1234);
    EXPECT_EQ(clip->getSampleRate(), 48000.0f);
    EXPECT_EQ(clip->getFileCount(), 1);
    ASSERT_NE(clip->getFile(0), nullptr);
    EXPECT_TRUE(clip->getFile(0)->isEqual(path.get()));
    EXPECT_EQ(clip->getBitsPerSample(), 16);
    EXPECT_EQ(clip->getChannelCount(), 1);
    EXPECT_TRUE(clip->isFileUnrestricted());
    EXPECT_FALSE(clip->isMusical());
    // The import settled the stretch preset from the file (no category: 4).
    EXPECT_EQ(clip->getStretchPreset(), 4);
}

TEST_F(PAudioClipTest, MissingFileKeepsTheDefaultRateAndNoFrames) {
    CmRef<FNPath> path = files.pathOf("absent.wav");
    CmRef<PAudioClip> clip(new PAudioClip(path.get()));
    EXPECT_EQ(clip->getLengthFrames(), 0);
    EXPECT_EQ(clip->getDomain().getType(), TTimeDomain::kSamples);
    EXPECT_FALSE(clip->fitToFiles(-1));
}

TEST_F(PAudioClipTest, UidTextsOnePerFileOnlyWhenAFileHasOne) {
    CmRef<PAudioClip> clip = clipOf("first.wav", 1000, 44100.0f);
    CmRef<FNPath> second = writeWave("second.wav", 500, 44100.0f);
    CmRef<AudioFile> other(new AudioFile(second.get(), false));
    ASSERT_TRUE(clip->getCluster()->insert(1000, 500, other.get()));
    ASSERT_EQ(clip->getFileCount(), 2);

    EXPECT_EQ(stored(*clip)->getQueueCount(PAudioClip::kUidMember), 0);

    clip->getCluster()->getAudioFileAt(1)->setMUID("UMID-TWO");
    CmRef<FAttributes> node = stored(*clip);
    ASSERT_EQ(node->getQueueCount(PAudioClip::kUidMember), 2);
    Krelthorn::String text;
    ASSERT_TRUE(node->unqueueString(PAudioClip::kUidMember, text));
    EXPECT_STREQ(text.getText(), "");
    ASSERT_TRUE(node->unqueueString(PAudioClip::kUidMember, text));
    EXPECT_STREQ(text.getText(), "UMID-TWO");
}

TEST_F(PAudioClipTest, AttributeTreeRoundTripThroughXmlIsEqual) {
    CmRef<PAudioClip> clip = clipOf("tree.wav", 2000, 44100.0f);
    clip->getFirstFile()->setMUID("UMID-ONE");
    clip->setOriginTime(12.5);
    addHitpoint(*clip, 100.0, 10);
    const std::string xml = toXml(*stored(*clip));

    bool restored = false;
    CmRef<PAudioClip> again = fromXml(xml, restored);
    ASSERT_TRUE(restored);
    EXPECT_TRUE(again->isEqual(clip.get()));
    EXPECT_TRUE(clip->isEqual(again.get()));
    EXPECT_EQ(again->getLengthFrames(), 2000);
    EXPECT_EQ(again->getOriginTime(), 12.5);
    EXPECT_EQ(again->getEventCount(), 1);
    ASSERT_NE(again->getFirstFile(), nullptr);
    ASSERT_NE(again->getFirstFile()->getMUID(), nullptr);
    EXPECT_STREQ(again->getFirstFile()->getMUID(), "UMID-ONE");
    // Restoring through the tree again gives the same text.
    EXPECT_EQ(toXml(*stored(*again)), xml);
}

TEST_F(PAudioClipTest, BinaryRoundTripIsEqualInBothByteOrders) {
    CmRef<PAudioClip> clip = clipOf("binary.wav", 3000, 44100.0f);
    clip->getFirstFile()->setMUID("UMID-BIN");
    addHitpoint(*clip, 50.0, 5);
    for (Krelthorn::int16 order : {0, 1}) {
        SCOPED_TRACE(order);
        CmRef<CmObject> read = TestSupport::objectRoundTrip(clip.get(), order, "PAudioClip");
        ASSERT_TRUE(read);
        ASSERT_TRUE(read->isA("PAudioClip"));
        auto* again = static_cast<PAudioClip*>(read.get());
        EXPECT_TRUE(again->isEqual(clip.get()));
        EXPECT_EQ(again->getLengthFrames(), 3000);
        EXPECT_EQ(again->getEventCount(), 1);
        // The id list travels inside the extra attributes and is gone again after reading.
        EXPECT_FALSE(again->PMediaAttributeList::hasAttribute("AUID"));
        EXPECT_FALSE(clip->PMediaAttributeList::hasAttribute("AUID"));
        ASSERT_NE(again->getFirstFile(), nullptr);
        ASSERT_NE(again->getFirstFile()->getMUID(), nullptr);
        EXPECT_STREQ(again->getFirstFile()->getMUID(), "UMID-BIN");
    }
}

TEST_F(PAudioClipTest, EqualityNeedsEqualClusters) {
    CmRef<PAudioClip> clip = clipOf("eq.wav", 800, 44100.0f);
    CmRef<PAudioClip> copy(static_cast<PAudioClip*>(clip->clone()));
    EXPECT_TRUE(copy->isEqual(clip.get()));
    EXPECT_NE(copy->getCluster(), clip->getCluster());
    // Same length and file, different mapping: not equal.
    ASSERT_TRUE(copy->getCluster()->removeRange(0, 100));
    ASSERT_TRUE(copy->getCluster()->insert(700, 100, nullptr));
    EXPECT_EQ(copy->getLengthFrames(), clip->getLengthFrames());
    EXPECT_FALSE(copy->isEqual(clip.get()));
    CmRef<PAudioClip> empty(new PAudioClip);
    EXPECT_FALSE(empty->isEqual(clip.get()));
}

TEST_F(PAudioClipTest, RestoreFailsWithoutAnAudioCluster) {
    CmRef<PAudioClip> clip = clipOf("bad.wav", 100, 44100.0f);
    struct Case {
        const char* label;
        bool removeCluster;
        bool replaceWithPath;
    };
    const Case cases[] = {
        {"missing", true, false},
        {"another class", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<FAttributes> node = stored(*clip);
        ASSERT_TRUE(node->hasAttribute(PAudioClip::kClusterMember));
        if (c.removeCluster) node->removeAttribute(PAudioClip::kClusterMember);
        if (c.replaceWithPath)
            node->replaceObject(PAudioClip::kClusterMember, new FNPath("x.wav", kPathFile), true);
        CmRef<PAudioClip> again(new PAudioClip);
        EXPECT_FALSE(again->restoreAttributes(*node));
        EXPECT_EQ(again->getCluster(), nullptr);
        // Through XML text as well.
        bool restored = true;
        CmRef<PAudioClip> fromText = fromXml(toXml(*node), restored);
        EXPECT_FALSE(restored);
        EXPECT_EQ(fromText->getCluster(), nullptr);
    }
}

TEST_F(PAudioClipTest, RestoreOfAClipThatHadAudioDropsItOnFailure) {
    CmRef<PAudioClip> clip = clipOf("drop.wav", 100, 44100.0f);
    CmRef<FAttributes> node = stored(*clip);
    node->removeAttribute(PAudioClip::kClusterMember);
    EXPECT_FALSE(clip->restoreAttributes(*node));
    EXPECT_EQ(clip->getCluster(), nullptr);
    EXPECT_EQ(clip->getLengthFrames(), 0);
}

TEST_F(PAudioClipTest, SetClusterWithTheSameClusterChangesNothing) {
    CmRef<PAudioClip> clip = clipOf("same.wav", 1000, 44100.0f);
    addHitpoint(*clip, 10.0, 20);
    clip->setIntAttribute("Stretch Preset", 9);  // an import would replace it
    AudioCluster* cluster = clip->getCluster();
    NoticeCountingHub hub;
    clip->afterChanged();
    for (bool keepTime : {false, true}) {
        clip->setCluster(cluster, keepTime);
        EXPECT_EQ(clip->getCluster(), cluster);
        EXPECT_EQ(clip->getEventCount(), 1);
        EXPECT_EQ(clip->getChangeFlags(), 0u);
        EXPECT_EQ(clip->intAttribute("Stretch Preset"), 9);
        EXPECT_EQ(hub.deferred, 0);
    }
}

TEST_F(PAudioClipTest, KeepTimeScalesChildrenAndWarpScaleByTheRateRatio) {
    CmRef<PAudioClip> clip = clipOf("from441.wav", 44100, 44100.0f);
    addHitpoint(*clip, 4410.0, 441);
    addHitpoint(*clip, 22050.0, 882);
    CmRef<PAudioWarpScale> scale(new PAudioWarpScale(clip.get()));
    ASSERT_TRUE(scale->addTab(new PWarpTab(4410.0, 4410.0)));
    clip->setWarpScale(scale.get());
    clip->setIntAttribute("Stretch Preset", 9);  // left alone when time is kept
    CmRef<FNPath> path48 = writeWave("to48.wav", 48000, 48000.0f);
    CmRef<AudioCluster> cluster48(new AudioCluster(path48.get(), false));
    clip->afterChanged();

    NoticeCountingHub hub;
    clip->setCluster(cluster48.get(), true);
    EXPECT_GE(hub.deferred, 1);
    EXPECT_EQ(clip->getCluster(), cluster48.get());
    ASSERT_EQ(clip->getEventCount(), 2);
    EXPECT_DOUBLE_EQ(clip->getEvent(0)->getStart(), 4800.0);
    EXPECT_DOUBLE_EQ(clip->getEvent(0)->getLength(), 480.0);
    EXPECT_DOUBLE_EQ(clip->getEvent(1)->getStart(), 24000.0);
    EXPECT_DOUBLE_EQ(clip->getEvent(1)->getLength(), 960.0);
    ASSERT_EQ(clip->getWarpScale(), scale.get());
    EXPECT_NEAR(scale->getTab(0)->getPosition(), 4800.0, 1e-3);
    const std::uint32_t flags = clip->getChangeFlags();
    EXPECT_EQ(flags & PAudioClip::kChangeClipRate, PAudioClip::kChangeClipRate);
    EXPECT_EQ(flags & 0x500u, 0x500u);
    EXPECT_EQ(clip->intAttribute("Stretch Preset"), 9);
    EXPECT_DOUBLE_EQ(clip->getDomain().getPeriod(), 1.0 / 48000.0);
    EXPECT_TRUE(clip->getFile(0)->isEqual(path48.get()));
}

TEST_F(PAudioClipTest, WithoutKeepTimeChildrenGoAndFileAttributesAreImported) {
    CmRef<PAudioClip> clip = clipOf("old.wav", 44100, 44100.0f);
    addHitpoint(*clip, 4410.0, 441);
    clip->setIntAttribute("Stretch Preset", 9);  // out of range: the import replaces it
    CmRef<FNPath> path48 = writeWave("new.wav", 48000, 48000.0f);
    CmRef<AudioCluster> cluster48(new AudioCluster(path48.get(), false));
    clip->afterChanged();

    NoticeCountingHub hub;
    clip->setCluster(cluster48.get(), false);
    EXPECT_GE(hub.deferred, 1);
    EXPECT_EQ(clip->getEventCount(), 0);
    EXPECT_EQ(clip->getStretchPreset(), 4);
    const std::uint32_t flags = clip->getChangeFlags();
    EXPECT_EQ(flags & 0x700u, 0x700u);
    EXPECT_EQ(flags & PAudioClip::kChangeClipRate, 0u);
    EXPECT_EQ(clip->getLengthFrames(), 48000);
}

TEST_F(PAudioClipTest, KeepTimeWithoutAnOldClusterRemovesChildren) {
    CmRef<PAudioClip> clip(new PAudioClip);
    addHitpoint(*clip, 10.0, 10);
    CmRef<FNPath> path = writeWave("late.wav", 100, 44100.0f);
    CmRef<AudioCluster> cluster(new AudioCluster(path.get(), false));
    clip->setCluster(cluster.get(), true);
    EXPECT_EQ(clip->getEventCount(), 0);
    EXPECT_EQ(clip->getCluster(), cluster.get());
}

TEST_F(PAudioClipTest, AStreamThatIsNoClusterIsWrapped) {
    CmRef<FNPath> path = writeWave("plain.wav", 300, 44100.0f);
    CmRef<AudioFile> file(new AudioFile(path.get(), false));
    CmRef<PAudioClip> clip(new PAudioClip);
    EXPECT_TRUE(clip->setAudioStream(static_cast<Krelthorn::IAudioStream*>(file.get())));
    ASSERT_NE(clip->getCluster(), nullptr);
    EXPECT_NE(static_cast<AudioStream*>(clip->getCluster()), static_cast<AudioStream*>(file.get()));
    EXPECT_EQ(clip->getLengthFrames(), 300);
    EXPECT_FALSE(clip->setAudioStream(nullptr));
    EXPECT_FALSE(clip->setAudioStream(static_cast<Krelthorn::IHostPath*>(path.get())));
    EXPECT_EQ(clip->getLengthFrames(), 300);
}

TEST_F(PAudioClipTest, RangeClipTakesASubClusterOrAClone) {
    CmRef<PAudioClip> source = clipOf("source.wav", 1000, 44100.0f);
    CmRef<PAudioClip> part(new PAudioClip(*source, 100, 300));
    ASSERT_NE(part->getCluster(), nullptr);
    EXPECT_EQ(part->getLengthFrames(), 300);
    EXPECT_TRUE(part->getCluster()->rangeEquals(*source->getCluster(), 0, 300, false) ||
                part->getCluster()->getSegment(0)->offset == 100);
    CmRef<PAudioClip> whole(new PAudioClip(*source, 0, 1000));
    EXPECT_TRUE(whole->isEqual(source.get()));
    EXPECT_NE(whole->getCluster(), source->getCluster());
}

TEST_F(PAudioClipTest, InterfacesAnswerTheirIds) {
    CmRef<PAudioClip> clip = clipOf("faces.wav", 10, 44100.0f);
    void* face = nullptr;
    ASSERT_EQ(clip->queryInterface(Krelthorn::IAudioClip::iid, &face), Krelthorn::kResultOk);
    EXPECT_EQ(face, static_cast<Krelthorn::IAudioClip*>(clip.get()));
    static_cast<Krelthorn::IAudioClip*>(face)->release();
    ASSERT_EQ(clip->queryInterface(Krelthorn::IMedium::iid, &face), Krelthorn::kResultOk);
    static_cast<Krelthorn::IMedium*>(face)->release();
    EXPECT_EQ(clip->getAudioStream(), static_cast<Krelthorn::IAudioStream*>(clip->getCluster()));
    // Replacing a range needs an edit and a stream.
    EXPECT_EQ(clip->replaceAudio(0, 1, 1, nullptr, nullptr), Krelthorn::kInvalidArgument);
}

TEST_F(PAudioClipTest, SetDomainWritesTempoSyncIntoTheFile) {
    CmRef<PAudioClip> clip = clipOf("sync.wav", 10, 44100.0f);
    clip->setDomain(TTimeDomain(TTimeDomain::kSamples, 44100.0));
    TaggedValue value;
    ASSERT_EQ(clip->getFileAttributes()->getAttribute("TempoSync", value), Krelthorn::kResultOk);
    EXPECT_EQ(value.getIntValue(), 0);
}

TEST_F(PAudioClipTest, AudioChangesNeedFrames) {
    CmRef<PAudioClip> clip = clipOf("changes.wav", 10, 44100.0f);
    clip->afterChanged();
    EXPECT_FALSE(clip->audioChanged(0, 0));
    EXPECT_FALSE(clip->audioReplaced(0, 0));
    EXPECT_EQ(clip->getChangeFlags() & 0x1100u, 0u);
    EXPECT_TRUE(clip->audioChanged(0, 5));
    EXPECT_EQ(clip->getChangeFlags() & 0x1100u, 0x100u);
    EXPECT_TRUE(clip->audioReplaced(0, 5));
    EXPECT_EQ(clip->getChangeFlags() & 0x1100u, 0x1100u);
}

TEST_F(PAudioClipTest, SingleChangedEventIsClearedBySecondEventAndAfterChange) {
    CmRef<PAudioClip> clip = clipOf("single.wav", 1000, 44100.0f);
    addHitpoint(*clip, 10.0, 10);
    addHitpoint(*clip, 20.0, 10);
    clip->afterChanged();
    MEvent* first = clip->getEvent(0);
    MEvent* second = clip->getEvent(1);
    clip->extendByEvent(first, true);
    EXPECT_EQ(clip->getSingleChangedEvent(), first);
    EXPECT_NE(clip->getChangeFlags() & PAudioClip::kChangeChildEvents, 0u);
    clip->extendByEvent(first, true);
    EXPECT_EQ(clip->getSingleChangedEvent(), first);
    clip->extendByEvent(second, true);
    EXPECT_EQ(clip->getSingleChangedEvent(), nullptr);
    clip->extendByEvent(first, true);
    EXPECT_EQ(clip->getSingleChangedEvent(), nullptr);
    clip->afterChanged();
    clip->extendByEvent(second, true);
    EXPECT_EQ(clip->getSingleChangedEvent(), second);
}

TEST_F(PAudioClipTest, StretchPresetFromCategory) {
    struct Case {
        const char* category;
        const char* instrument;
        const char* character;
        int32 preset;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, 4},
        {"Drum&Percussion", nullptr, nullptr, 4},
        {"Guitar/Plucked", nullptr, nullptr, 1},
        {"Guitar/Plucked", nullptr, "Soft", 4},
        {"Synth Pad", "Analog", nullptr, 2},
        {"Vocal", "Rap", nullptr, 3},
        {"Vocal", "Rap", "Ensemble", 4},
        {"Vocal", "Lead Vocal Rap", nullptr, 4},
        {"Keyboard", "Harpsichord", nullptr, 1},
        {"Chromatic Perc.", "Other", nullptr, 1},
        {"Brass", "Other", nullptr, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.category ? c.category : "-") + "/" +
                     (c.instrument ? c.instrument : "-") + "/" + (c.character ? c.character : "-"));
        CmRef<PAudioClip> clip = clipOf("category.wav", 10, 44100.0f);
        KrMedia::PAttributes* attributes = clip->getFileAttributes();
        ASSERT_NE(attributes, nullptr);
        const std::pair<const char*, const char*> keys[] = {
            {"MusicalCategory", c.category},
            {"MusicalInstrument", c.instrument},
            {"MusicalCharacter", c.character},
        };
        for (const auto& [key, text] : keys) {
            if (!text) continue;
            TaggedValue value;
            ASSERT_TRUE(value.setText(text));
            attributes->setAttribute(key, value, 0);
        }
        EXPECT_EQ(clip->stretchPresetFromCategory(), c.preset);
    }
}

TEST_F(PAudioClipTest, StoredStretchPresetOutOfRangeIsReplacedOnRestore) {
    CmRef<PAudioClip> clip = clipOf("preset.wav", 10, 44100.0f);
    TaggedValue category;
    ASSERT_TRUE(category.setText("Guitar"));
    clip->getFileAttributes()->setAttribute("MusicalCategory", category, 0);
    clip->setIntAttribute("Stretch Preset", 6);
    CmRef<FAttributes> node = stored(*clip);
    CmRef<PAudioClip> again(new PAudioClip);
    ASSERT_TRUE(again->restoreAttributes(*node));
    // The tree holds the very file objects, category included: "Guitar" suggests 1.
    EXPECT_EQ(again->getStretchPreset(), 1);
    EXPECT_EQ(again->getGrainSize(), 2740);
    // An in-range stored preset stays.
    clip->setIntAttribute("Stretch Preset", 2);
    CmRef<PAudioClip> kept(new PAudioClip);
    ASSERT_TRUE(kept->restoreAttributes(*stored(*clip)));
    EXPECT_EQ(kept->getStretchPreset(), 2);
}

TEST_F(PAudioClipTest, CopyTakesItsOwnClusterAndWarpScale) {
    CmRef<PAudioClip> clip = clipOf("copied.wav", 500, 44100.0f);
    addHitpoint(*clip, 40.0, 4);
    CmRef<PAudioWarpScale> scale(new PAudioWarpScale(clip.get()));
    ASSERT_TRUE(scale->addTab(new PWarpTab(100.0, 120.0)));
    clip->setWarpScale(scale.get());
    CmRef<PAudioClip> copy(static_cast<PAudioClip*>(clip->clone()));
    EXPECT_TRUE(copy->isEqual(clip.get()));
    EXPECT_EQ(copy->getEventCount(), 1);
    PAudioWarpScale* copied = copy->getWarpScale();
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->getOwner(), copy.get());
    ASSERT_EQ(copied->getTabCount(), 1);
    EXPECT_EQ(copied->getTab(0)->getWarped(), 120.0);
    EXPECT_EQ(clip->getWarpScale()->getOwner(), clip.get());
}

TEST_F(PAudioClipTest, SetPathMakesAClusterOrFollowsTheNewFile) {
    CmRef<FNPath> first = writeWave("path-a.wav", 700, 48000.0f);
    CmRef<PAudioClip> clip(new PAudioClip);
    ASSERT_TRUE(clip->setPath(first.get(), 0));
    ASSERT_NE(clip->getCluster(), nullptr);
    EXPECT_EQ(clip->getLengthFrames(), 700);
    EXPECT_DOUBLE_EQ(clip->getDomain().getPeriod(), 1.0 / 48000.0);
    EXPECT_FALSE(clip->setPath(first.get(), 3));
    EXPECT_FALSE(clip->setPath(nullptr, 0));

    // The same name in another folder keeps the events; a new name imports again.
    addHitpoint(*clip, 5.0, 5);
    AudioCluster* cluster = clip->getCluster();
    CmRef<FNPath> sub(new FNPath("sub", files.getFolderPath(), kPathFolder));
    CmRef<FNPath> moved(new FNPath("path-a.wav", *sub, kPathFile));
    NoticeCountingHub hub;
    clip->afterChanged();
    ASSERT_TRUE(clip->setPath(moved.get(), 0));
    EXPECT_EQ(clip->getCluster(), cluster);
    EXPECT_EQ(clip->getEventCount(), 1);
    EXPECT_TRUE(clip->getFile(0)->isEqual(moved.get()));
    EXPECT_NE(clip->getChangeFlags() & PAudioClip::kChangeAudioContent, 0u);
    CmRef<FNPath> renamed = writeWave("path-b.wav", 700, 48000.0f);
    ASSERT_TRUE(clip->setPath(renamed.get(), 0));
    EXPECT_EQ(clip->getEventCount(), 0);
    EXPECT_TRUE(clip->getFile(0)->isEqual(renamed.get()));
    EXPECT_TRUE(clip->getFirstFile()->getPath()->isEqual(renamed.get()));
}

TEST_F(PAudioClipTest, PostRecordClearsItsItemFlag) {
    CmRef<PAudioClip> clip = clipOf("recorded.wav", 10, 44100.0f);
    clip->addStatus(PAudioClip::kStatusPostRecord | PMediaDescriptor::kStatusRecorded);
    CmRef<FMessage> other(new FMessage("SomethingElse"));
    EXPECT_EQ(clip->handleMessage(other.get()), 0);
    EXPECT_NE(clip->getStatus() & PAudioClip::kStatusPostRecord, 0u);
    CmRef<FMessage> post(new FMessage("PostRecord"));
    EXPECT_EQ(clip->handleMessage(post.get()), 1);
    EXPECT_EQ(clip->getStatus() & PAudioClip::kStatusPostRecord, 0u);
    EXPECT_NE(clip->getStatus() & PMediaDescriptor::kStatusRecorded, 0u);
    EXPECT_EQ(clip->handleMessage(nullptr), 0);
}

TEST_F(PAudioClipTest, ReleaseFilesClearsThePathAndFitAsksTheCluster) {
    CmRef<PAudioClip> clip = clipOf("release.wav", 10, 44100.0f);
    EXPECT_TRUE(clip->fitToFiles(-1));
    EXPECT_TRUE(clip->fitToFiles(0));  // the one segment already fits
    EXPECT_FALSE(clip->fitToFiles(1));  // no second file
    EXPECT_FALSE(clip->checkLengthChange());
    EXPECT_TRUE(clip->releaseFiles());
    EXPECT_EQ(clip->getFile(0), nullptr);
    EXPECT_NE(clip->getCluster(), nullptr);
}

// ---------------------------------------------------------------- bad input

TEST_F(PAudioClipTest, EditHistoryEntriesInTheTreeAreSkippedWithoutLeaks) {
    CmRef<PAudioClip> clip = clipOf("history.wav", 100, 44100.0f);
    CmRef<FAttributes> node = stored(*clip);
    node->queueObject(PAudioClip::kEditHistoryMember, new FNPath("cmd.wav", kPathFile), true);
    CmRef<PAudioClip> again(new PAudioClip);
    EXPECT_TRUE(again->restoreAttributes(*node));
    EXPECT_EQ(again->getEditHistory().getCount(), 0);

    // An object of a class nobody knows, as a file would carry it.
    std::string xml = toXml(*node);
    const std::size_t at = xml.find("FNPath", xml.find(PAudioClip::kEditHistoryMember));
    ASSERT_NE(at, std::string::npos);
    xml.replace(at, 6, "QNoSuchCommandClass");
    bool restored = false;
    CmRef<PAudioClip> fromText = fromXml(xml, restored);
    EXPECT_TRUE(restored);
    EXPECT_EQ(fromText->getEditHistory().getCount(), 0);
    EXPECT_TRUE(fromText->isEqual(clip.get()));
}

TEST_F(PAudioClipTest, NegativeSegmentLengthInTheTreeFailsTheRestore) {
    CmRef<PAudioClip> clip = clipOf("negative.wav", 100, 44100.0f);
    std::string xml = toXml(*stored(*clip));
    const std::size_t at = xml.find("\"Length\"");
    ASSERT_NE(at, std::string::npos) << xml;
    const std::size_t value = xml.find("100", at);
    ASSERT_NE(value, std::string::npos);
    xml.replace(value, 3, "-100");
    bool restored = true;
    CmRef<PAudioClip> again = fromXml(xml, restored);
    EXPECT_FALSE(restored);
    EXPECT_EQ(again->getCluster(), nullptr);
}

TEST_F(PAudioClipTest, BinaryHistoryEntriesAreDroppedOrRefusedWithoutLeaks) {
    CmRef<PAudioClip> clip = clipOf("entries.wav", 100, 44100.0f);
    std::vector<char> bytes = TestSupport::objectStoredBytes(clip.get());  // little-endian
    // The clip's class record: length, name with its zero, 16-bit version, then the
    // object's 32-bit size.
    const std::string name("PAudioClip", sizeof "PAudioClip");
    const auto at = std::search(bytes.begin(), bytes.end(), name.begin(), name.end());
    ASSERT_NE(at, bytes.end());
    const std::size_t version = static_cast<std::size_t>(at - bytes.begin()) + name.size();
    ASSERT_EQ(bytes[version], 4);
    ASSERT_EQ(bytes[version + 1], 0);
    const std::size_t sizeAt = version + 2;
    auto readInt32 = [&bytes](std::size_t from) {
        std::uint32_t value = 0;
        for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(bytes[from + static_cast<std::size_t>(i)]);
        return value;
    };
    auto writeInt32 = [](std::vector<char>& target, std::size_t from, std::uint32_t value) {
        for (std::size_t i = 0; i < 4; ++i) target[from + i] = static_cast<char>(value >> (8 * i) & 0xFF);
    };
    // The history count ends the clip's data: 0 entries.
    ASSERT_EQ(readInt32(bytes.size() - 4), 0u);

    CmRef<CmRational> entry(new CmRational(3, 4));
    const std::vector<char> entryBytes = TestSupport::objectStoredBytes(entry.get());
    auto withEntry = [&](bool unknownClass) {
        std::vector<char> patched = bytes;
        writeInt32(patched, patched.size() - 4, 1);
        std::vector<char> appended = entryBytes;
        if (unknownClass) {
            const std::string known = "CmRational";
            auto where = std::search(appended.begin(), appended.end(), known.begin(), known.end());
            EXPECT_NE(where, appended.end());
            if (where != appended.end()) *where = 'Q';
        }
        patched.insert(patched.end(), appended.begin(), appended.end());
        writeInt32(patched, sizeAt, readInt32(sizeAt) + static_cast<std::uint32_t>(appended.size()));
        return patched;
    };
    auto readBack = [](const std::vector<char>& input, bool& ok) {
        CmRef<FMemoryStream> stream(new FMemoryStream);
        stream->write(input.data(), static_cast<int32>(input.size()), nullptr);
        stream->rewind();
        FBinaryObjectArchive reader(stream.get(), false);
        CmRef<CmObject> read(reader.readObject("PAudioClip"));
        ok = read && reader.getError() == kArchiveOk;
        return read;
    };

    bool ok = false;
    CmRef<CmObject> known = readBack(withEntry(false), ok);
    ASSERT_TRUE(ok);
    auto* again = static_cast<PAudioClip*>(known.get());
    EXPECT_EQ(again->getEditHistory().getCount(), 0);
    EXPECT_TRUE(again->isEqual(clip.get()));

    CmRef<CmObject> unknown = readBack(withEntry(true), ok);
    EXPECT_FALSE(ok);

    // Older class versions: 0 carries a path object (here none) before the history, 2 a
    // hitpoint threshold and a slice record (here none) after it; 3 nothing more.
    struct VersionCase {
        char version;
        std::vector<char> beforeHistory;
        std::vector<char> afterHistory;
        bool threshold;
    };
    const std::vector<char> nullObject(4, 0);
    const std::vector<char> halfAndNull = {0, 0, 0, 0x3F, 0, 0, 0, 0};  // 0.5f, no object
    const VersionCase versions[] = {
        {0, nullObject, {}, false},
        {2, {}, halfAndNull, true},
        {3, {}, {}, false},
    };
    for (const VersionCase& v : versions) {
        SCOPED_TRACE(static_cast<int>(v.version));
        std::vector<char> patched = bytes;
        patched[version] = v.version;
        patched.insert(patched.end() - 6, v.beforeHistory.begin(), v.beforeHistory.end());
        patched.insert(patched.end(), v.afterHistory.begin(), v.afterHistory.end());
        writeInt32(patched, sizeAt,
                   readInt32(sizeAt) + static_cast<std::uint32_t>(v.beforeHistory.size() + v.afterHistory.size()));
        CmRef<CmObject> read = readBack(patched, ok);
        ASSERT_TRUE(ok);
        auto* old = static_cast<PAudioClip*>(read.get());
        EXPECT_TRUE(old->isEqual(clip.get()));
        if (v.threshold) {
            EXPECT_EQ(old->getHitpointThreshold(), 0.5f);
        } else {
            EXPECT_FALSE(old->PMediaAttributeList::hasAttribute("HPThreshold"));
        }
        EXPECT_FALSE(old->PMediaAttributeList::hasAttribute("RexAttribute"));
    }
}

TEST_F(PAudioClipTest, BrokenBinaryFormsFailWithoutLeaks) {
    CmRef<PAudioClip> clip = clipOf("broken.wav", 100, 44100.0f);
    const std::vector<char> good = TestSupport::objectStoredBytes(clip.get());

    auto readBack = [](const std::vector<char>& bytes, bool& ok) {
        CmRef<FMemoryStream> stream(new FMemoryStream);
        stream->write(bytes.data(), static_cast<int32>(bytes.size()), nullptr);
        stream->rewind();
        FBinaryObjectArchive reader(stream.get(), false);
        CmRef<CmObject> read(reader.readObject("PAudioClip"));
        ok = read && reader.getError() == kArchiveOk;
        return read;
    };
    bool ok = false;
    ASSERT_TRUE(readBack(good, ok));
    ASSERT_TRUE(ok);

    struct Case {
        const char* label;
        std::vector<char> bytes;
    };
    std::vector<Case> cases;
    for (std::size_t cut : {good.size() - 1, good.size() - 6, good.size() / 2, std::size_t{10}})
        cases.push_back({"truncated", std::vector<char>(good.begin(), good.begin() + static_cast<long>(cut))});
    {
        // The cluster's class renamed to one nobody knows.
        std::vector<char> bytes = good;
        const std::string name = "AudioCluster";
        auto at = std::search(bytes.begin(), bytes.end(), name.begin(), name.end());
        ASSERT_NE(at, bytes.end());
        *(at + 11) = 'x';
        cases.push_back({"unknown cluster class", bytes});
    }
    {
        // The history count (the last four bytes) made negative, then huge.
        std::vector<char> bytes = good;
        for (std::size_t i = bytes.size() - 4; i < bytes.size(); ++i) bytes[i] = static_cast<char>(0xFF);
        cases.push_back({"negative history count", bytes});
        for (std::size_t i = bytes.size() - 4; i < bytes.size(); ++i) bytes[i] = 0x7F;
        cases.push_back({"huge history count", bytes});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        bool fine = true;
        CmRef<CmObject> read = readBack(c.bytes, fine);
        EXPECT_FALSE(fine);
    }
}

}  // namespace
