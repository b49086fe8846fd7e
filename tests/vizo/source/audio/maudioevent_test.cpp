#include "vizo/source/audio/maudioevent.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "frame/source/base/cmarray.h"
#include "frame/source/base/cmclassrecord.h"
#include "frame/source/base/fmessage.h"
#include "frame/source/storage/farchiveflags.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/finprocesscopyhandles.h"
#include "frame/source/storage/fmemorystream.h"
#include "frame/source/storage/fnpath.h"
#include "tests/support/objectroundtrip.h"
#include "tests/vizo/source/audio/audioversionarchive.h"
#include "tests/vizo/source/audiofile/aclustertestfiles.h"
#include "vizo/source/audio/mfade.h"
#include "vizo/source/audio/paudioclip.h"
#include "vizo/source/audioprocess/minterpolator.h"
#include "vizo/source/project/marraynode.h"
#include "vizo/source/timeedit/twarpcontext.h"

using Krelthorn::int32;

namespace {

// Real clips over short Wave files at chosen rates.
class AudioEventTest : public ::testing::Test {
protected:
    CmRef<PAudioClip> clipAt(const std::string& name, float rate, int32 frames = 1000) {
        files.write16(name, frames, 0, rate);
        CmRef<FNPath> path = files.pathOf(name);
        return CmRef<PAudioClip>(new PAudioClip(path.get()));
    }

    AclusTest::WaveFolder files;
};

// An event with every value away from its default.
void aevFillEvent(MAudioEvent& event) {
    event.setStart(12.5);
    event.setLength(800.0);
    event.setOffset(100.0);
    event.setSnapPoint(250.0);
    event.setPriority(4);
    event.setVertical(2);
    event.setVolume(0.5f);
    event.setDescription("Take");
    event.setFadeInLength(40.0);
    event.setFadeOutLength(60.0);
    event.setFadeOutSplice(0.25);
    event.setCrossfadeSymmetric(false);
    event.setPitchFactor(1.5);
    event.setStretchFactor(0.75);
    event.setMuted(nullptr, true, nullptr);
}

void aevExpectSameValues(MAudioEvent& a, MAudioEvent& b) {
    EXPECT_EQ(a.getStart(), b.getStart());
    EXPECT_EQ(a.getLength(), b.getLength());
    EXPECT_EQ(a.getOffset(), b.getOffset());
    EXPECT_EQ(a.getSnapPoint(), b.getSnapPoint());
    EXPECT_EQ(a.getPriority(), b.getPriority());
    EXPECT_EQ(a.getVertical(), b.getVertical());
    EXPECT_EQ(a.getVolume(), b.getVolume());
    EXPECT_EQ(std::string(a.getDescription() ? a.getDescription() : "<none>"),
              std::string(b.getDescription() ? b.getDescription() : "<none>"));
    EXPECT_EQ(a.getAudioEventFlags(), b.getAudioEventFlags());
    EXPECT_EQ(a.getFlags() & MEvent::kStoredFlagsMask, b.getFlags() & MEvent::kStoredFlagsMask);
    EXPECT_EQ(a.getFadeInLength(), b.getFadeInLength());
    EXPECT_EQ(a.getFadeOutLength(), b.getFadeOutLength());
    EXPECT_EQ(a.getFadeOutSplice(), b.getFadeOutSplice());
    EXPECT_EQ(a.getFadeIn() != nullptr, b.getFadeIn() != nullptr);
    EXPECT_EQ(a.getFadeOut() != nullptr, b.getFadeOut() != nullptr);
    EXPECT_EQ(a.getPitchFactor(), b.getPitchFactor());
    EXPECT_EQ(a.getStretchFactor(), b.getStretchFactor());
}


// Writes the crossfade record of older projects (the real class never writes one).
class AevOldCrossFade : public MCrossFade {
public:
    AevOldCrossFade(MInterpolator* leftCurve, MInterpolator* rightCurve, MAudioEvent* event)
        : left(leftCurve), right(rightCurve), linked(event) {}
    bool writeBinary(FBinaryArchive& archive) override {
        return archive.writeObject(left) && archive.writeObject(right) &&
               archive.writeObject(linked);
    }

private:
    MInterpolator* left;
    MInterpolator* right;
    MAudioEvent* linked;
};

CmRef<MInterpolator> aevCurve(double y0, double y1) {
    CmRef<MInterpolator> curve(new MLinearInterpolator);
    curve->addPoint(0.0, y0);
    curve->addPoint(1.0, y1);
    curve->update();
    curve->computeBounds();
    return curve;
}

}  // namespace

TEST(MAudioEventRecord, CreatableByNameAsAnEventOfVersionThree) {
    CmRef<CmObject> made(createObjectByName("MAudioEvent"));
    ASSERT_NE(made.get(), nullptr);
    EXPECT_TRUE(made->isA("MAudioEvent"));
    EXPECT_TRUE(made->isA("MEvent"));
    EXPECT_STREQ(made->getClassName(), "MAudioEvent");
    EXPECT_EQ(MAudioEvent::classRecord.getVersion(), 3);
    auto* event = static_cast<MAudioEvent*>(made.get());
    EXPECT_EQ(event->getVolume(), 1.0f);
    EXPECT_EQ(event->getPriority(), -1);
    EXPECT_EQ(event->getClip(), nullptr);
    EXPECT_EQ(event->getPitchFactor(), 1.0);
    EXPECT_EQ(event->getFadeInSplice(), 0.5);
    EXPECT_TRUE(event->isKind("AUDIO"));
}

// --- clip rate --------------------------------------------------------------------------

TEST_F(AudioEventTest, ClipAtTwiceTheRateDoublesSampleDomainTimesAndFades) {
    CmRef<PAudioClip> slow = clipAt("slow.wav", 22050.0f);
    CmRef<PAudioClip> fast = clipAt("fast.wav", 44100.0f);
    CmRef<MAudioEvent> event(new MAudioEvent(slow.get()));
    ASSERT_EQ(event->getTimeDomain().getType(), TTimeDomain::kSamples);
    event->setOffset(100.0);
    event->setLength(400.0);
    event->setSnapPoint(150.0);
    event->setFadeInLength(20.0);
    event->setFadeOutLength(30.0);

    ASSERT_TRUE(event->setClip(fast.get()));
    EXPECT_EQ(event->getOffset(), 200.0);
    EXPECT_EQ(event->getLength(), 800.0);
    EXPECT_EQ(event->getSnapPoint(), 300.0);
    EXPECT_DOUBLE_EQ(event->getFadeInLength(), 40.0);
    EXPECT_DOUBLE_EQ(event->getFadeOutLength(), 60.0);
    EXPECT_FALSE(slow->getReferrers().contains(event.get()));
    EXPECT_TRUE(fast->getReferrers().contains(event.get()));

    // The same clip again changes nothing.
    ASSERT_TRUE(event->setClip(fast.get()));
    EXPECT_EQ(event->getLength(), 800.0);
    EXPECT_TRUE(fast->getReferrers().contains(event.get()));
}

TEST_F(AudioEventTest, FirstClipSendsNoRateMessage) {
    CmRef<PAudioClip> clip = clipAt("first.wav", 48000.0f);
    MAudioEvent event;
    event.setLength(100.0);
    event.setOffset(5.0);
    ASSERT_TRUE(event.setClip(clip.get()));
    EXPECT_EQ(event.getLength(), 100.0);
    EXPECT_EQ(event.getOffset(), 5.0);
    event.setClip(nullptr);
    EXPECT_FALSE(clip->getReferrers().contains(&event));
}

TEST_F(AudioEventTest, MusicalDomainEventKeepsItsTimesWhenTheRateChanges) {
    CmRef<PAudioClip> slow = clipAt("mslow.wav", 22050.0f);
    CmRef<PAudioClip> fast = clipAt("mfast.wav", 44100.0f);
    slow->setDomain(TTimeDomain(nullptr, nullptr));
    ASSERT_TRUE(slow->getDomain().isMusical());
    CmRef<MAudioEvent> event(new MAudioEvent(slow.get()));
    event->setOffset(100.0);
    event->setLength(400.0);
    event->setSnapPoint(150.0);
    event->setFadeInLength(20.0);
    ASSERT_TRUE(event->setClip(fast.get()));
    EXPECT_EQ(event->getOffset(), 100.0);
    EXPECT_EQ(event->getLength(), 400.0);
    EXPECT_EQ(event->getSnapPoint(), 150.0);
    EXPECT_DOUBLE_EQ(event->getFadeInLength(), 20.0);
}

TEST_F(AudioEventTest, AdjustTimeDomainConvertsSecondsIntoSamples) {
    CmRef<PAudioClip> clip = clipAt("adjust.wav", 1000.0f);
    CmRef<MAudioEvent> event(new MAudioEvent(clip.get()));
    event->setOffset(0.5);
    event->setLength(2.0);
    event->setSnapPoint(1.0);
    event->setFadeOutLength(0.25);
    FMessage message("AdjustTimeDomain");
    EXPECT_EQ(event->handleMessage(&message), 1);
    EXPECT_DOUBLE_EQ(event->getOffset(), 500.0);
    EXPECT_DOUBLE_EQ(event->getLength(), 2000.0);
    EXPECT_DOUBLE_EQ(event->getSnapPoint(), 1000.0);
    EXPECT_DOUBLE_EQ(event->getFadeOutLength(), 250.0);

    // Without a clip nothing converts, but the message is still answered.
    MAudioEvent bare;
    bare.setLength(2.0);
    EXPECT_EQ(bare.handleMessage(&message), 1);
    EXPECT_EQ(bare.getLength(), 2.0);
}

// --- names ------------------------------------------------------------------------------

TEST_F(AudioEventTest, NameIsDescriptionWithTheClipInParentheses) {
    CmRef<PAudioClip> clip = clipAt("named.wav", 44100.0f);
    clip->setName("Kick");
    MAudioEvent event(clip.get());
    EXPECT_STREQ(event.getName(), "Kick");
    event.setDescription("Verse");
    EXPECT_STREQ(event.getName(), "Verse (Kick)");
    MAudioEvent bare;
    EXPECT_EQ(bare.getName(), nullptr);
    bare.setDescription("Alone");
    EXPECT_STREQ(bare.getName(), "Alone");
}

TEST_F(AudioEventTest, TwoNamesInOneExpressionStayDifferent) {
    CmRef<PAudioClip> clip = clipAt("two.wav", 44100.0f);
    clip->setName("Snare");
    MAudioEvent first(clip.get());
    MAudioEvent second(clip.get());
    first.setDescription("A");
    second.setDescription("B");
    EXPECT_STRNE(first.getName(), second.getName());
    EXPECT_NE(first.composeName(), second.composeName());
    EXPECT_EQ(first.composeName(), "A (Snare)");
}

// --- fades and settings -----------------------------------------------------------------

TEST(MAudioEventFades, FadeOutOfHalfASecondOnOffsetOneLengthFourStartsAtFourAndAHalf) {
    MAudioEvent event;
    event.setOffset(1.0);
    event.setLength(4.0);
    event.setFadeOutLength(0.5);
    EXPECT_DOUBLE_EQ(event.fadeOutStart(), 4.5);
    EXPECT_DOUBLE_EQ(event.getFadeOut()->startPosition(1.0, 4.0), 4.5);
}

TEST(MAudioEventFades, MissingFadesAnswerNeutralValues) {
    MAudioEvent event;
    EXPECT_EQ(event.getFadeInLength(), 0.0);
    EXPECT_EQ(event.getFadeOutCurve(), nullptr);
    EXPECT_EQ(event.getFadeOutSplice(), 0.5);
    event.setFadeOutSplice(0.1);  // no fade: nothing happens
    EXPECT_EQ(event.getFadeOut(), nullptr);
    event.setFadeInLength(10.0);
    ASSERT_NE(event.getFadeInCurve(), nullptr);
    event.replaceFadeIn(nullptr);
    EXPECT_EQ(event.getFadeIn(), nullptr);
}

TEST(MAudioEventSettings, FactorOfExactlyOneRemovesItsCell) {
    struct Row {
        const char* label;
        std::uint32_t id;
        void (MAudioEvent::*set)(double);
        double (MAudioEvent::*get)() const;
    };
    const Row rows[] = {
        {"pitch", MAudioEvent::kPitchFactorId, &MAudioEvent::setPitchFactor, &MAudioEvent::getPitchFactor},
        {"stretch", MAudioEvent::kStretchFactorId, &MAudioEvent::setStretchFactor,
         &MAudioEvent::getStretchFactor},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        MAudioEvent event;
        (event.*row.set)(1.25);
        EXPECT_TRUE(event.hasAttributeById(row.id));
        EXPECT_EQ((event.*row.get)(), 1.25);
        (event.*row.set)(1.0);
        EXPECT_FALSE(event.hasAttributeById(row.id));
        EXPECT_EQ((event.*row.get)(), 1.0);
    }
}

TEST(MAudioEventSettings, SnapPositionIsLimitedToThePlayedRange) {
    MAudioEvent event;
    event.setOffset(100.0);
    event.setLength(50.0);
    event.setSnapPoint(20.0);
    EXPECT_EQ(event.snapPositionInClip(false), 100.0);
    event.setSnapPoint(400.0);
    EXPECT_EQ(event.snapPositionInClip(false), 150.0);
    EXPECT_EQ(event.snapPositionInClip(true), 400.0);
    EXPECT_EQ(event.getSyncPoint(), 50.0);
    event.validateSnapPoint();
    EXPECT_EQ(event.getSnapPoint(), 0.0);
    event.setSyncPoint(10.0);
    EXPECT_EQ(event.getSnapPoint(), 110.0);
    EXPECT_EQ(event.getSyncPoint(), 10.0);
}

// --- stored forms -----------------------------------------------------------------------

TEST(MAudioEventForms, DefaultValuesAreNotWrittenAndReadBackEqual) {
    MAudioEvent event;
    event.setStart(3.0);
    event.setLength(7.0);
    CmRef<FAttributes> node(new FAttributes);
    ASSERT_TRUE(event.storeAttributes(*node));
    for (const char* key : {"Start", "Length", "Priority"}) EXPECT_TRUE(node->hasAttribute(key)) << key;
    for (const char* key : {"Offset", "SnapPoint", "Vertical", "Volume", "Description", "AudioClip",
                            "Flags", "AudioEventFlags", "FadeIn", "FadeOut"})
        EXPECT_FALSE(node->hasAttribute(key)) << key;

    MAudioEvent back;
    back.setVolume(0.25f);  // a missing key resets it
    back.setVertical(5);
    ASSERT_TRUE(back.restoreAttributes(*node));
    aevExpectSameValues(event, back);
}

TEST(MAudioEventForms, EveryValueSurvivesBothStoredForms) {
    MAudioEvent event;
    aevFillEvent(event);

    CmRef<FAttributes> node(new FAttributes);
    ASSERT_TRUE(event.storeAttributes(*node));
    MAudioEvent fromTree;
    ASSERT_TRUE(fromTree.restoreAttributes(*node));
    aevExpectSameValues(event, fromTree);

    for (Krelthorn::int16 order : {Krelthorn::int16{0}, Krelthorn::int16{1}}) {
        SCOPED_TRACE(order);
        CmRef<CmObject> read = TestSupport::objectRoundTrip(&event, order, "MAudioEvent");
        ASSERT_NE(read.get(), nullptr);
        ASSERT_TRUE(read->isA("MAudioEvent"));
        aevExpectSameValues(event, *static_cast<MAudioEvent*>(read.get()));
        EXPECT_FALSE(static_cast<MAudioEvent*>(read.get())->hasAttributeById(MAudioEvent::kEventFlagsId));
    }
    // The transient flags cell never outlives the write.
    EXPECT_FALSE(event.hasAttributeById(MAudioEvent::kEventFlagsId));
}

TEST(MAudioEventForms, TruncatedBinaryEventFailsCleanly) {
    MAudioEvent event;
    aevFillEvent(event);
    const std::vector<char> bytes = TestSupport::objectStoredBytes(&event);
    for (std::size_t cut = 0; cut < bytes.size(); cut += 7) {
        SCOPED_TRACE(cut);
        CmRef<FMemoryStream> stream(new FMemoryStream);
        stream->write(bytes.data(), static_cast<int32>(cut), nullptr);
        stream->rewind();
        FBinaryObjectArchive reader(stream.get(), false);
        CmRef<CmObject> read(reader.readObject("MAudioEvent"));
        EXPECT_TRUE(read.get() == nullptr || reader.getError() != kArchiveOk);
    }
}

// --- crossfade links --------------------------------------------------------------------

TEST(MAudioEventCrossfade, CopyHasNoPartnersButTheSameFades) {
    CmRef<MAudioEvent> left(new MAudioEvent);
    CmRef<MAudioEvent> right(new MAudioEvent);
    left->setFadeOutLength(30.0);
    right->setFadeInLength(30.0);
    left->linkCrossfade(right.get());
    ASSERT_EQ(left->getNextCrossfadePartner(), right.get());
    ASSERT_EQ(right->getPreviousCrossfadePartner(), left.get());

    CmRef<MAudioEvent> leftCopy(static_cast<MAudioEvent*>(left->copy(0)));
    CmRef<MAudioEvent> rightCopy(static_cast<MAudioEvent*>(right->clone()));
    EXPECT_EQ(leftCopy->getNextCrossfadePartner(), nullptr);
    EXPECT_EQ(leftCopy->getPreviousCrossfadePartner(), nullptr);
    EXPECT_EQ(rightCopy->getPreviousCrossfadePartner(), nullptr);
    EXPECT_DOUBLE_EQ(leftCopy->getFadeOutLength(), 30.0);
    EXPECT_NE(leftCopy->getFadeOut(), left->getFadeOut());
    EXPECT_EQ(left->copy(1), nullptr);
    // The originals keep their link.
    EXPECT_EQ(right->getPreviousCrossfadePartner(), left.get());
}

TEST(MAudioEventCrossfade, ReleasingEitherEventInEitherOrderLeavesNoDanglingPartner) {
    for (bool earlierFirst : {true, false}) {
        SCOPED_TRACE(earlierFirst);
        auto* earlier = new MAudioEvent;
        auto* later = new MAudioEvent;
        earlier->linkCrossfade(later);
        if (earlierFirst) {
            earlier->releaseCount();
            // ASan catches a read of the released event here.
            EXPECT_EQ(later->getPreviousCrossfadePartner(), nullptr);
            later->releaseCount();
        } else {
            later->releaseCount();  // still held by the earlier event's link
            EXPECT_EQ(earlier->getNextCrossfadePartner(), later);
            earlier->linkCrossfade(nullptr);  // drops the last reference
            EXPECT_EQ(earlier->getNextCrossfadePartner(), nullptr);
            earlier->releaseCount();
        }
    }
}

TEST(MAudioEventCrossfade, DestroyingTheLaterEventOutrightUnlinksTheEarlier) {
    MAudioEvent earlier;
    {
        MAudioEvent later;  // destroyed without regard to the earlier event's reference
        earlier.linkCrossfade(&later);
        ASSERT_EQ(earlier.getNextCrossfadePartner(), &later);
    }
    EXPECT_EQ(earlier.getNextCrossfadePartner(), nullptr);
    EXPECT_FALSE(earlier.hasAttributeById(MAudioEvent::kNextPartnerId));
}

TEST(MAudioEventCrossfade, LeavingTheContainerUnlinksBothSides) {
    CmRef<PAudioClip> node(new PAudioClip);  // any data node stands for the container
    for (bool moveEarlier : {true, false}) {
        SCOPED_TRACE(moveEarlier);
        CmRef<MAudioEvent> earlier(new MAudioEvent);
        CmRef<MAudioEvent> later(new MAudioEvent);
        earlier->setContainerNode(node.get());
        later->setContainerNode(node.get());
        earlier->linkCrossfade(later.get());
        (moveEarlier ? earlier : later)->setContainerNode(nullptr);
        EXPECT_EQ(earlier->getNextCrossfadePartner(), nullptr);
        EXPECT_EQ(later->getPreviousCrossfadePartner(), nullptr);
        EXPECT_EQ(later->getRefCount(), 1);
    }
}

TEST(MAudioEventCrossfade, ShouldKeepOverlapsAnswersForAMovedPartner) {
    CmRef<MAudioEvent> earlier(new MAudioEvent);
    CmRef<MAudioEvent> later(new MAudioEvent);
    CmRef<MAudioEvent> stranger(new MAudioEvent);
    earlier->linkCrossfade(later.get());
    CmRef<CmArray> others(new CmArray);
    others->add(later.get());
    FMessage message("Should Keep Overlaps");
    message.setObject("Others", others.get(), false);
    EXPECT_EQ(earlier->handleMessage(&message), 1);
    EXPECT_EQ(stranger->handleMessage(&message), 0);
    others->removeAll();
    others->add(earlier.get());
    EXPECT_EQ(later->handleMessage(&message), 1);
    others->removeAll();
}

TEST(MAudioEventCrossfade, AttributeAndBinaryFormsRebuildThePreviousLink) {
    CmRef<MAudioEvent> earlier(new MAudioEvent);
    CmRef<MAudioEvent> later(new MAudioEvent);
    later->setStart(9.0);
    earlier->linkCrossfade(later.get());
    CmRef<CmObject> read = TestSupport::objectRoundTrip(earlier.get(), Krelthorn::int16{0}, "MAudioEvent");
    ASSERT_NE(read.get(), nullptr);
    auto* back = static_cast<MAudioEvent*>(read.get());
    MAudioEvent* partner = back->getNextCrossfadePartner();
    ASSERT_NE(partner, nullptr);
    EXPECT_EQ(partner->getStart(), 9.0);
    EXPECT_EQ(partner->getPreviousCrossfadePartner(), back);
}

// --- older binary forms -----------------------------------------------------------------

TEST_F(AudioEventTest, VersionTwoEventWithCrossfadeRecordBecomesALinkedPair) {
    for (std::int32_t version : {1, 2}) {
        SCOPED_TRACE(version);
        CmRef<PAudioClip> clip = clipAt("old" + std::to_string(version) + ".wav", 44100.0f);
        CmRef<MInterpolator> outCurve = aevCurve(1.0, 0.0);
        CmRef<MInterpolator> inCurve = aevCurve(0.0, 1.0);
        CmRef<MAudioEvent> partner(new MAudioEvent);
        partner->setStart(42.0);
        CmRef<AevOldCrossFade> record(new AevOldCrossFade(outCurve.get(), inCurve.get(), partner.get()));

        CmRef<FMemoryStream> stream(new FMemoryStream);
        {
            FBinaryObjectArchive writer(stream.get(), true);
            ASSERT_TRUE(stream->writeUInt16(0));
            ASSERT_TRUE(stream->writeDouble(1.0));   // start
            ASSERT_TRUE(stream->writeDouble(2.0));   // length (seconds in old forms)
            ASSERT_TRUE(stream->writeDouble(0.5));   // offset
            ASSERT_TRUE(writer.writeObject(clip.get()));
            ASSERT_TRUE(stream->writeInt32(0));      // no attribute cells
            ASSERT_TRUE(stream->writeInt32(7));      // priority
            ASSERT_TRUE(writer.writeObject(nullptr));  // fade-in
            ASSERT_TRUE(writer.writeObject(nullptr));  // fade-out
            ASSERT_TRUE(writer.writeObject(record.get()));
            ASSERT_TRUE(stream->writeDouble(0.75));  // snap point
            ASSERT_TRUE(stream->writeString("Old"));
            ASSERT_TRUE(stream->writeInt32(3));      // vertical
            ASSERT_TRUE(stream->writeFloat(0.5f));
            ASSERT_TRUE(stream->writeInt32(0));
        }
        stream->rewind();
        AudioVersionArchive reader(stream.get(), {{"MAudioEvent", version}, {"MEvent", 1}});
        CmRef<MAudioEvent> event(new MAudioEvent);
        ASSERT_TRUE(event->readBinary(reader));
        EXPECT_EQ(event->getPriority(), 7);
        EXPECT_EQ(event->getVertical(), 3);
        EXPECT_EQ(event->getVolume(), 0.5f);
        EXPECT_STREQ(event->getDescription(), "Old");

        MAudioEvent* linked = event->getNextCrossfadePartner();
        ASSERT_NE(linked, nullptr);
        EXPECT_EQ(linked->getStart(), 42.0);
        EXPECT_EQ(linked->getPreviousCrossfadePartner(), event.get());
        ASSERT_NE(event->getFadeOutCurve(), nullptr);
        ASSERT_NE(linked->getFadeInCurve(), nullptr);
        EXPECT_TRUE(event->getFadeOutCurve()->isEqual(outCurve.get()));
        EXPECT_TRUE(linked->getFadeInCurve()->isEqual(inCurve.get()));

        ASSERT_NE(event->getClip(), nullptr);
        const bool marked = (event->getClip()->getChangeFlags() & 0x40000u) != 0;
        EXPECT_EQ(marked, version < 2);
        event->unlinkCrossfades();
    }
}

// --- in-memory copies -------------------------------------------------------------------

TEST_F(AudioEventTest, InMemoryCopyResolvesTheClipThroughItsHandleTable) {
    CmRef<PAudioClip> clip = clipAt("copy.wav", 44100.0f);
    MAudioEvent event(clip.get());
    aevFillEvent(event);
    // The audio-event flags travel only through stored forms, not through duplicates.
    event.setCrossfadeSymmetric(true);
    CmRef<FMemoryStream> stream(new FMemoryStream);
    // As a duplicate inside the program is made: the copy flag, a handle table and
    // archives marked as in-process copies.
    const std::uint32_t saved = FArchiveFlags::get();
    FArchiveFlags::set(saved | FArchiveFlags::kCopying);
    {
        FInProcessCopyHandles handles;
        {
            FBinaryObjectArchive writer(stream.get(), true);
            FInProcessCopyScope inProcess(writer);
            ASSERT_TRUE(writer.writeObject(&event));
        }
        stream->rewind();
        FBinaryObjectArchive reader(stream.get(), false);
        FInProcessCopyScope inProcess(reader);
        CmRef<CmObject> read(reader.readObject("MAudioEvent"));
        ASSERT_NE(read.get(), nullptr);
        auto* copy = static_cast<MAudioEvent*>(read.get());
        EXPECT_EQ(copy->getClip(), clip.get());
        aevExpectSameValues(event, *copy);
    }
    // Outside the copy that handed it out, the same handle names nothing.
    stream->rewind();
    {
        FInProcessCopyHandles other;
        FBinaryObjectArchive reader(stream.get(), false);
        FInProcessCopyScope inProcess(reader);
        CmRef<CmObject> read(reader.readObject("MAudioEvent"));
        EXPECT_TRUE(read.get() == nullptr || reader.getError() != kArchiveOk);
    }
    // Without any open table the writer refuses.
    {
        CmRef<FMemoryStream> other(new FMemoryStream);
        FBinaryObjectArchive writer(other.get(), true);
        FInProcessCopyScope inProcess(writer);
        EXPECT_FALSE(writer.writeObject(&event));
    }
    FArchiveFlags::set(saved);
    // An archive that is not an in-process copy (a file) never carries a handle, even
    // while a copy is open on this thread.
    {
        FInProcessCopyHandles handles;
        CmRef<FMemoryStream> file(new FMemoryStream);
        {
            FBinaryObjectArchive writer(file.get(), true);
            ASSERT_TRUE(writer.writeObject(&event));
        }
        file->rewind();
        FBinaryObjectArchive reader(file.get(), false);
        CmRef<CmObject> read(reader.readObject("MAudioEvent"));
        ASSERT_NE(read.get(), nullptr);
        EXPECT_EQ(reader.getError(), kArchiveOk);
        const auto* fromFile = static_cast<MAudioEvent*>(read.get());
        EXPECT_EQ(fromFile->getStart(), event.getStart());
        EXPECT_EQ(fromFile->getLength(), event.getLength());
        EXPECT_EQ(fromFile->getOffset(), event.getOffset());
    }
}

// --- warp -------------------------------------------------------------------------------

TEST(MAudioEventWarp, StretchFactorAloneMakesAWarpContext) {
    MAudioEvent event;
    event.setStart(10.0);
    event.setOffset(4.0);
    {
        CmRef<TWarpContext> warp(new TWarpContext);
        EXPECT_FALSE(event.buildWarpContext(nullptr, *warp));
        EXPECT_EQ(warp->getScaleCount(), 0);
    }
    event.setStretchFactor(2.0);
    CmRef<TWarpContext> warp(new TWarpContext);
    ASSERT_TRUE(event.buildWarpContext(nullptr, *warp));
    ASSERT_EQ(warp->getScaleCount(), 1);
    ASSERT_TRUE(warp->getScale(0)->isA("PWarpFactor"));
    EXPECT_EQ(static_cast<PWarpFactor*>(warp->getScale(0))->getFactor(), 2.0);
    EXPECT_DOUBLE_EQ(warp->getOrigin().getValue(), 6.0);
}

TEST_F(AudioEventTest, AttributeTreeKeepsTheLinkAndRebuildsThePreviousPartner) {
    CmRef<MAudioEvent> earlier(new MAudioEvent);
    CmRef<MAudioEvent> later(new MAudioEvent);
    later->setStart(9.0);
    earlier->linkCrossfade(later.get());
    CmRef<FAttributes> node(new FAttributes);
    ASSERT_TRUE(earlier->storeAttributes(*node));
    CmRef<MAudioEvent> back(new MAudioEvent);
    ASSERT_TRUE(back->restoreAttributes(*node));
    MAudioEvent* partner = back->getNextCrossfadePartner();
    ASSERT_NE(partner, nullptr);
    EXPECT_EQ(partner->getStart(), 9.0);
    EXPECT_EQ(partner->getPreviousCrossfadePartner(), back.get());
    back->unlinkCrossfades();
    earlier->unlinkCrossfades();
}

TEST(MAudioEventCrossfade, RemovingEitherEventFromItsNodeLeavesNoDanglingPartner) {
    for (bool removeEarlier : {true, false}) {
        SCOPED_TRACE(removeEarlier);
        CmRef<MArrayNode> node(new MArrayNode("Events"));
        auto* earlier = new MAudioEvent;
        auto* later = new MAudioEvent;
        later->setStart(5.0);
        ASSERT_TRUE(node->addEvent(earlier));  // the node takes the references
        ASSERT_TRUE(node->addEvent(later));
        earlier->linkCrossfade(later);
        MAudioEvent* removed = removeEarlier ? earlier : later;
        MAudioEvent* kept = removeEarlier ? later : earlier;
        ASSERT_TRUE(node->removeEvent(removed));
        removed->releaseCount();  // gone now: the kept event must not reach it
        EXPECT_EQ(kept->getNextCrossfadePartner(), nullptr);
        EXPECT_EQ(kept->getPreviousCrossfadePartner(), nullptr);
        EXPECT_FALSE(kept->hasAttributeById(MAudioEvent::kNextPartnerId));
        EXPECT_FALSE(kept->hasAttributeById(MAudioEvent::kPreviousPartnerId));
    }
}
