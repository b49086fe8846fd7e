// Audio parts, events, fades, crossfade links, clips and their regions inside a whole
// project, through both stored forms, and the lifetime of crossfade links.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "frame/source/base/cmobject.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fattributexmlarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "frame/source/storage/fnpath.h"
#include "tests/support/objectroundtrip.h"
#include "tests/vizo/source/audiofile/aclustertestfiles.h"
#include "tests/vizo/source/project/testtracks.h"
#include "vizo/source/audio/maudioevent.h"
#include "vizo/source/audio/maudiopart.h"
#include "vizo/source/audio/mfade.h"
#include "vizo/source/audio/mregionmarker.h"
#include "vizo/source/audio/paudioclip.h"
#include "vizo/source/audiofile/audiofile.h"
#include "vizo/source/project/mroot.h"

using Krelthorn::int32;

namespace {

constexpr const char* kAprDocument = "ProjectDoc";
constexpr const char* kAprRootKey = "Root";

// What one audio event of the project is expected to hold after a round trip.
struct AprEventPlan {
    double start;
    double length;
    double offset;
    double fadeIn;
    double fadeOut;
    float volume;
    int clip;  // index into the project's clips
};

// What one region of a clip is expected to hold.
struct AprRegionPlan {
    const char* name;
    double start;
    double length;
    double origin;
    double snap;
    int clip;
};

// Events 0 and 1 overlap and are linked by a crossfade (0 the earlier); event 2 stands
// alone. Times past the start count in the clips' samples.
const AprEventPlan kAprEvents[] = {
    {1.0, 22050.0, 100.0, 441.0, 882.0, 0.5f, 0},
    {1.25, 11025.0, 0.0, 220.0, 330.0, 0.75f, 1},
    {3.0, 4410.0, 2205.0, 0.0, 441.0, 1.0f, 0},
};

const AprRegionPlan kAprRegions[] = {
    {"Intro", 0.0, 1000.0, -1.0, 10.0, 0},
    {"Take 2", 2000.0, 500.0, 4.5, 2100.0, 0},
    {"Tail", 100.0, 900.0, 0.25, 0.0, 1},
};

class AudioProjectTest : public ::testing::Test {
protected:
    // A 16-bit mono Wave file of `frames` frames at `rate`, closed again.
    CmRef<FNPath> writeWave(const std::string& name, int32 frames, float rate) {
        CmRef<FNPath> path = files.pathOf(name);
        CmRef<AudioFile> file(new AudioFile(path.get(), true));
        file->setChannels(1);
        file->setSampleSize(16);
        file->setSampleFormat(kSampleFormatInteger);
        file->setSampleRate(rate);
        AudioAccessStream* access = file->createAccess(kAudioAccessForReadWrite);
        EXPECT_NE(access, nullptr) << name;
        if (access) {
            std::vector<std::int16_t> samples(static_cast<std::size_t>(frames));
            for (int32 i = 0; i < frames; ++i)
                samples[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(i);
            EXPECT_EQ(access->write(frames, samples.data()), frames);
            access->close();
            access->release();
        }
        return path;
    }

    // Two clips with regions ("a.wav" 44100 frames, "b.wav" 22050 frames, both 44.1 kHz).
    void makeClips() {
        CmRef<FNPath> a = writeWave("a.wav", 44100, 44100.0f);
        CmRef<FNPath> b = writeWave("b.wav", 22050, 44100.0f);
        clips[0] = CmRef<PAudioClip>(new PAudioClip(a.get()));
        clips[1] = CmRef<PAudioClip>(new PAudioClip(b.get()));
        for (const AprRegionPlan& plan : kAprRegions) {
            auto* region = new MRegionMarker;
            region->setName(plan.name);
            region->setStart(plan.start);
            region->setLength(plan.length);
            region->setOrigin(plan.origin);
            region->setSnap(plan.snap);
            ASSERT_TRUE(clips[plan.clip]->addEvent(region));
        }
    }

    // An audio event of the table, not yet placed; one reference for the caller.
    MAudioEvent* makeEvent(const AprEventPlan& plan) {
        auto* event = new MAudioEvent(clips[plan.clip].get());
        event->setStart(plan.start);
        event->setLength(plan.length);
        event->setOffset(plan.offset);
        if (plan.fadeIn > 0.0) event->setFadeInLength(plan.fadeIn);
        if (plan.fadeOut > 0.0) event->setFadeOutLength(plan.fadeOut);
        event->setVolume(plan.volume);
        return event;
    }

    // A part of the table's events (0 and 1 crossfaded), on its own; one reference each
    // for the caller is held by the part's node.
    CmRef<MAudioPartEvent> makePart() {
        CmRef<MAudioPartEvent> part(new MAudioPartEvent("Take", TTimeDomain()));
        part->setStart(2.0);
        part->setLength(20.0);
        MAudioEvent* made[3] = {};
        for (int i = 0; i < 3; ++i) {
            made[i] = makeEvent(kAprEvents[i]);
            EXPECT_TRUE(part->getNode()->addEvent(made[i]));
        }
        made[0]->linkCrossfade(made[1]);
        return part;
    }

    // A project: track "Audio" holding the part.
    CmRef<MRoot> makeProject() {
        CmRef<MRoot> root(new MRoot(nullptr));
        root->setLength(100.0);
        auto* track = new MTestTrackEvent("Audio");
        EXPECT_TRUE(root->getNode()->addEvent(track));
        CmRef<MAudioPartEvent> part = makePart();
        EXPECT_TRUE(track->getNode()->addEvent(part.get()));
        part->addRefCount();  // the node took ours; the CmRef still releases one
        return root;
    }

    // The audio part on the project's first track; none.
    static MAudioPartEvent* partOf(MRoot& root) {
        MDataNode* tracks = root.getNode();
        if (!tracks || tracks->getEventCount() != 1) return nullptr;
        MEvent* track = tracks->getEvent(0);
        MDataNode* node = track ? track->getNode() : nullptr;
        if (!node || node->getEventCount() != 1) return nullptr;
        MEvent* part = node->getEvent(0);
        return part && part->isA("MAudioPartEvent") ? static_cast<MAudioPartEvent*>(part) : nullptr;
    }

    // The audio event of the node starting at `start`; none.
    static MAudioEvent* eventAt(MDataNode* node, double start) {
        for (int32 i = 0; node && i < node->getEventCount(); ++i) {
            MEvent* event = node->getEvent(i);
            if (event && event->isA("MAudioEvent") && event->getStart() == start)
                return static_cast<MAudioEvent*>(event);
        }
        return nullptr;
    }

    static std::string pathText(PAudioClip* clip) {
        FPath* file = clip ? clip->getFile(0) : nullptr;
        if (!file) return std::string();
        char buffer[1024] = {};
        EXPECT_EQ(file->getPathText(buffer, sizeof buffer), Krelthorn::kResultOk);
        return buffer;
    }

    // Compares the read part node field by field against the table and the source clips.
    void expectPartContent(MDataNode* node) {
        ASSERT_NE(node, nullptr);
        ASSERT_TRUE(node->isA("MAudioPart"));
        ASSERT_EQ(node->getEventCount(), 3);
        MAudioEvent* read[3] = {};
        for (int i = 0; i < 3; ++i) {
            const AprEventPlan& plan = kAprEvents[i];
            SCOPED_TRACE(i);
            read[i] = eventAt(node, plan.start);
            ASSERT_NE(read[i], nullptr);
            EXPECT_EQ(read[i]->getLength(), plan.length);
            EXPECT_EQ(read[i]->getOffset(), plan.offset);
            EXPECT_EQ(read[i]->getFadeInLength(), plan.fadeIn);
            EXPECT_EQ(read[i]->getFadeOutLength(), plan.fadeOut);
            EXPECT_EQ(read[i]->getVolume(), plan.volume);
            PAudioClip* clip = read[i]->getClip();
            ASSERT_NE(clip, nullptr);
            EXPECT_NE(clip, clips[plan.clip].get()) << "the clip should be a new object";
            EXPECT_EQ(pathText(clip), pathText(clips[plan.clip].get()));
            EXPECT_FALSE(pathText(clip).empty());
            EXPECT_EQ(clip->getLengthFrames(), clips[plan.clip]->getLengthFrames());
            EXPECT_EQ(clip->getSampleRate(), 44100.0f);
        }
        // The crossfade link holds between the right two events, both ways, and nowhere else.
        EXPECT_EQ(read[0]->getNextCrossfadePartner(), read[1]);
        EXPECT_EQ(read[1]->getPreviousCrossfadePartner(), read[0]);
        EXPECT_EQ(read[0]->getPreviousCrossfadePartner(), nullptr);
        EXPECT_EQ(read[1]->getNextCrossfadePartner(), nullptr);
        EXPECT_EQ(read[2]->getNextCrossfadePartner(), nullptr);
        EXPECT_EQ(read[2]->getPreviousCrossfadePartner(), nullptr);

        // Regions of each clip, by name.
        for (const AprRegionPlan& plan : kAprRegions) {
            SCOPED_TRACE(plan.name);
            PAudioClip* clip = plan.clip == 0 ? read[0]->getClip() : read[1]->getClip();
            MRegionMarker* found = nullptr;
            for (int32 i = 0; i < clip->getEventCount(); ++i) {
                MEvent* child = clip->getEvent(i);
                if (child && child->isA("MRegionMarker") &&
                    std::strcmp(static_cast<MRegionMarker*>(child)->getName(), plan.name) == 0)
                    found = static_cast<MRegionMarker*>(child);
            }
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->getStart(), plan.start);
            EXPECT_EQ(found->getLength(), plan.length);
            EXPECT_EQ(found->getOrigin(), plan.origin);
            EXPECT_EQ(found->getSnap(), plan.snap);
        }
        EXPECT_EQ(read[0]->getClip()->getEventCount(), 2);
        EXPECT_EQ(read[1]->getClip()->getEventCount(), 1);
    }

    AclusTest::WaveFolder files;
    CmRef<PAudioClip> clips[2];
};

std::string aprXmlOf(MRoot& root) {
    CmRef<FAttributes> document(new FAttributes);
    EXPECT_TRUE(document->setObject(kAprRootKey, &root, false));
    CmRef<FMemoryStream> stream(new FMemoryStream);
    {
        FAttributeXmlArchive writer(stream.get(), true);
        EXPECT_TRUE(writer.write(kAprDocument, *document));
    }
    return std::string(static_cast<const char*>(stream->getData()),
                       static_cast<std::size_t>(stream->getSize()));
}

CmRef<MRoot> aprRootFromXml(const std::string& text) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    stream->writeRaw(text.data(), static_cast<Krelthorn::int64>(text.size()));
    stream->rewind();
    CmRef<FAttributes> document(new FAttributes);
    FAttributeXmlArchive reader(stream.get(), false);
    if (!reader.read(kAprDocument, *document)) return CmRef<MRoot>();
    CmRef<CmObject> object(document->getObject(kAprRootKey, "MRoot"));
    if (!object) return CmRef<MRoot>();
    return CmRef<MRoot>(static_cast<MRoot*>(object.detach()));
}

// --- whole project ---

TEST_F(AudioProjectTest, ProjectThroughTheAttributeDocumentComparesEqual) {
    makeClips();
    CmRef<MRoot> root = makeProject();
    const std::string xml = aprXmlOf(*root);
    CmRef<MRoot> read = aprRootFromXml(xml);
    ASSERT_TRUE(read);
    MAudioPartEvent* part = partOf(*read);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->getStart(), 2.0);
    EXPECT_EQ(part->getLength(), 20.0);
    EXPECT_STREQ(part->getName(), "Take");
    expectPartContent(part->getNode());
}

TEST_F(AudioProjectTest, ProjectThroughTheBinaryArchiveComparesEqualInBothByteOrders) {
    makeClips();
    CmRef<MRoot> root = makeProject();
    for (Krelthorn::int16 order : {0, 1}) {
        SCOPED_TRACE(order);
        CmRef<CmObject> object = TestSupport::objectRoundTrip(root.get(), order, "MRoot");
        ASSERT_TRUE(object);
        ASSERT_TRUE(object->isA("MRoot"));
        MAudioPartEvent* part = partOf(*static_cast<MRoot*>(object.get()));
        ASSERT_NE(part, nullptr);
        EXPECT_EQ(part->getStart(), 2.0);
        EXPECT_EQ(part->getLength(), 20.0);
        EXPECT_STREQ(part->getName(), "Take");
        expectPartContent(part->getNode());
    }
}

// --- the audio part node alone ---

TEST_F(AudioProjectTest, AudioPartNodeBinaryRoundTripKeepsEventsAndTheirLink) {
    makeClips();
    CmRef<MAudioPartEvent> part = makePart();
    for (Krelthorn::int16 order : {0, 1}) {
        SCOPED_TRACE(order);
        CmRef<CmObject> object = TestSupport::objectRoundTrip(part->getNode(), order, "MAudioPart");
        ASSERT_TRUE(object);
        expectPartContent(static_cast<MDataNode*>(object.get()));
    }
}

// --- crossfade link lifetime (ASan catches a dangling partner) ---

// A part holding two overlapping audio events without clips, the earlier linked to the
// later by a crossfade.
struct AprLinkedPair {
    AprLinkedPair() : part(new MAudioPartEvent("Take", TTimeDomain())) {
        part->setLength(10.0);
        earlier = new MAudioEvent;
        earlier->setLength(2.0);
        later = new MAudioEvent;
        later->setStart(1.5);
        later->setLength(2.0);
        EXPECT_TRUE(part->getNode()->addEvent(earlier));
        EXPECT_TRUE(part->getNode()->addEvent(later));
        earlier->linkCrossfade(later);
        EXPECT_EQ(earlier->getNextCrossfadePartner(), later);
        EXPECT_EQ(later->getPreviousCrossfadePartner(), earlier);
    }

    CmRef<MAudioPartEvent> part;
    MAudioEvent* earlier = nullptr;  // held by the part's node
    MAudioEvent* later = nullptr;    // held by the part's node
};

TEST(AudioCrossfadeLifetime, RemovingEitherEventFromThePartUnlinksBothSides) {
    for (bool removeEarlier : {true, false}) {
        SCOPED_TRACE(removeEarlier);
        AprLinkedPair pair;
        MAudioEvent* leaving = removeEarlier ? pair.earlier : pair.later;
        MAudioEvent* staying = removeEarlier ? pair.later : pair.earlier;
        ASSERT_TRUE(pair.part->getNode()->removeEvent(leaving));
        CmRef<MAudioEvent> removed(leaving);  // the node handed its reference back
        EXPECT_EQ(leaving->getNextCrossfadePartner(), nullptr);
        EXPECT_EQ(leaving->getPreviousCrossfadePartner(), nullptr);
        EXPECT_EQ(staying->getNextCrossfadePartner(), nullptr);
        EXPECT_EQ(staying->getPreviousCrossfadePartner(), nullptr);
        EXPECT_EQ(pair.part->getNode()->getEventCount(), 1);
        // Ending the removed event must not reach the one that stayed, nor the other way.
        removed = CmRef<MAudioEvent>();
        EXPECT_EQ(staying->getNextCrossfadePartner(), nullptr);
        EXPECT_EQ(staying->getPreviousCrossfadePartner(), nullptr);
        EXPECT_EQ(staying->getContainerNode(), pair.part->getNode());
    }
}

// Destroying a linked pair outside any container, in both orders; the earlier event's
// link holds a counted reference on the later one.
TEST(AudioCrossfadeLifetime, DestroyingEitherEventOfALinkedPairLeavesNoPartner) {
    for (bool earlierFirst : {true, false}) {
        SCOPED_TRACE(earlierFirst);
        auto* earlier = new MAudioEvent;
        earlier->setLength(2.0);
        auto* later = new MAudioEvent;
        later->setStart(1.5);
        later->setLength(2.0);
        earlier->linkCrossfade(later);
        ASSERT_EQ(earlier->getNextCrossfadePartner(), later);
        ASSERT_EQ(later->getPreviousCrossfadePartner(), earlier);
        if (earlierFirst) {
            earlier->releaseCount();
            EXPECT_EQ(later->getPreviousCrossfadePartner(), nullptr);
            EXPECT_EQ(later->getNextCrossfadePartner(), nullptr);
            later->releaseCount();
        } else {
            // Our reference on the later event goes first; the link keeps it alive until
            // the earlier event ends, which then ends both.
            later->releaseCount();
            EXPECT_EQ(earlier->getNextCrossfadePartner(), later);
            EXPECT_EQ(later->getPreviousCrossfadePartner(), earlier);
            earlier->releaseCount();
        }
    }
}

// Destroying a part with a linked pair inside: the node ends its children in its own
// order and neither may reach a freed partner. An earlier event held from outside keeps
// its (counted) link whole on both sides; a held later event loses its freed partner.
TEST(AudioCrossfadeLifetime, DestroyingThePartLeavesNoPartnerThatIsGone) {
    for (bool holdEarlier : {true, false}) {
        SCOPED_TRACE(holdEarlier);
        AprLinkedPair pair;
        MAudioEvent* held = holdEarlier ? pair.earlier : pair.later;
        held->addRefCount();
        CmRef<MAudioEvent> keep(held);
        pair.part = CmRef<MAudioPartEvent>();
        if (holdEarlier) {
            MAudioEvent* next = held->getNextCrossfadePartner();
            ASSERT_NE(next, nullptr);
            EXPECT_EQ(next->getPreviousCrossfadePartner(), held);
            EXPECT_EQ(next->getLength(), 2.0);
        } else {
            EXPECT_EQ(held->getPreviousCrossfadePartner(), nullptr);
        }
        EXPECT_EQ(held->getPreviousCrossfadePartner(), nullptr);
    }
}

}  // namespace
