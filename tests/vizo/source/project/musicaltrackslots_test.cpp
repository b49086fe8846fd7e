// The project's tempo and signature tracks answer every slot of their interfaces, so
// that callers holding only the interface pointer reach the track's own operations.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "frame/source/base/cmobject.h"
#include "vizo/source/project/msignaturetrack.h"
#include "vizo/source/project/mtempotrack.h"
#include "vizo/source/transport/imusicaltracks.h"

namespace {

template <class Interface>
Interface* mtsQuery(CmObject& object) {
    void* face = nullptr;
    if (object.queryInterface(Interface::iid, &face) != Krelthorn::kResultOk) return nullptr;
    return static_cast<Interface*>(face);
}

}  // namespace

TEST(MusicalTrackSlots, TempoTrackFixedSlotsAreTheRehearsalValues) {
    CmRef<MTempoTrackEvent> track(new MTempoTrackEvent(60.0));
    Krelthorn::ITempoTrack* face = mtsQuery<Krelthorn::ITempoTrack>(*track);
    ASSERT_NE(face, nullptr);

    EXPECT_NEAR(face->secondsToTicks(1.0), 480.0, 1e-9);
    face->setFixedTempo(90.0f);
    EXPECT_EQ(track->getRehearsalTempo(), 90.0f);
    EXPECT_EQ(face->getFixedTempo(), 90.0f);
    EXPECT_FALSE(face->isFixed());
    EXPECT_NEAR(face->secondsToTicks(1.0), 480.0, 1e-9);  // not fixed: the events rule

    face->setFixed(true);
    EXPECT_TRUE(track->isRehearsalMode());
    EXPECT_TRUE(face->isFixed());
    EXPECT_NEAR(face->secondsToTicks(1.0), 720.0, 1e-9);
    face->setFixed(false);
    EXPECT_FALSE(track->isRehearsalMode());

    EXPECT_EQ(face->hasTempoEvents(), track->hasTempoEvents());
    face->release();
}

TEST(MusicalTrackSlots, SignatureTrackOlderSlotsForwardToTheWideOnes) {
    CmRef<MSignatureTrackEvent> track(new MSignatureTrackEvent(4, 4));
    auto* face = mtsQuery<Krelthorn::ISignatureTrack>(*track);
    ASSERT_NE(face, nullptr);
    auto* older = mtsQuery<Krelthorn::ISignatureTrackObsolete>(*track);
    ASSERT_NE(older, nullptr);

    EXPECT_EQ(older->setSignature32(3840, 3, 4), Krelthorn::kResultOk);
    Krelthorn::BarInfo wide;
    ASSERT_TRUE(face->getBarInfo(3840.0 + 1440.0 + 500.25, wide));
    Krelthorn::BarInfo32 narrow;
    ASSERT_TRUE(older->getBarInfo32(3840.0 + 1440.0 + 500.25, narrow));
    EXPECT_EQ(narrow.barStart, wide.barStart);
    EXPECT_EQ(narrow.barEnd, wide.barEnd);
    EXPECT_EQ(narrow.bar, wide.bar);
    EXPECT_EQ(narrow.beat, wide.beat);
    EXPECT_EQ(narrow.tick, wide.tick);
    EXPECT_EQ(narrow.signaturePosition, 3840);
    EXPECT_EQ(narrow.numerator, 3);
    EXPECT_EQ(narrow.denominator, 4);
    // No signature follows: the largest 64-bit value, cut to 32 bits.
    EXPECT_EQ(wide.nextSignaturePosition, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(narrow.nextSignaturePosition, -1);

    EXPECT_DOUBLE_EQ(older->barToPpq32(3, 1, 10.0), face->barToPpq(3, 1, 10.0));
    EXPECT_EQ(older->snapToBar32(5000, 0, 0), face->snapToBar(5000, 0, 0));
    EXPECT_EQ(older->hasSignatureEvents32(), face->hasSignatureEvents());
    EXPECT_TRUE(face->hasSignatureEvents());

    older->release();
    face->release();
}

TEST(MusicalTrackSlots, PositionsBeyond32BitsFailOnlyInTheOlderForm) {
    CmRef<MSignatureTrackEvent> track(new MSignatureTrackEvent(4, 4));
    Krelthorn::BarInfo wide;
    Krelthorn::BarInfo32 narrow;
    const double far = 5.0e9;  // cut to 32 bits this would name a positive, wrong bar
    ASSERT_TRUE(track->getBarInfo(far, wide));
    EXPECT_FALSE(track->getBarInfo32(far, narrow));
    EXPECT_TRUE(track->getBarInfo32(1.0e9, narrow));
}

TEST(MusicalTrackSlots, NarrowBarInfoRefusesWhatDoesNotFit) {
    struct Row {
        const char* label;
        std::int64_t barStart;
        std::int64_t barEnd;
        std::int64_t bar;
        std::int64_t signaturePosition;
        bool expected;
    };
    const std::int64_t big = std::int64_t{1} << 31;  // becomes negative when cut
    const Row rows[] = {
        {"fits", 1920, 3840, 1, 0, true},
        {"negative bar start stays negative", -1920, 0, -1, 0, true},
        {"bar start flips", big, big + 1920, 1, 0, false},
        {"signature position flips", 0, 1920, 0, big, false},
        {"bar flips", 0, 1920, big, 0, false},
        {"bar end cut negative", big - 1920, big, 1, 0, false},
        {"bar start wraps to a positive value", 2 * big + 1920, 2 * big + 3840, 1, 0, false},
        {"largest that fits", big - 1920, big - 1, 1118481, big - 1, true},
    };
    for (const Row& row : rows) {
        Krelthorn::BarInfo wide;
        wide.barStart = row.barStart;
        wide.barEnd = row.barEnd;
        wide.bar = row.bar;
        wide.signaturePosition = row.signaturePosition;
        Krelthorn::BarInfo32 narrow;
        EXPECT_EQ(Krelthorn::narrowBarInfo(wide, narrow), row.expected) << row.label;
    }
}
