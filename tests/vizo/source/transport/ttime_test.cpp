#include "vizo/source/transport/ttime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "frame/source/base/fhostclasses.h"
#include "frame/source/storage/farchiveflags.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fattributexmlarchive.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "tests/support/objectroundtrip.h"
#include "tests/support/tempfolder.h"
#include "tests/vizo/source/transport/testtempotrack.h"

using Krelthorn::int32;
using Krelthorn::int64;

// --- test doubles: one fixed tempo (TestTempoTrack), and 4/4 from tick 0 ---

// Bars of `beats` quarter notes from tick 0, also before it (bar -1 ends at tick 0).
class TestSignatureTrack : public TestSignatureTrackBase {
    CM_DECLARE_CLASS(TestSignatureTrack, CmObject)
public:
    explicit TestSignatureTrack(int32 beatsPerBar = 4) : beats(beatsPerBar) {}

    // Before tick 0 the bars count backwards from 0 and the beat forwards from the bar
    // start, with the fraction of the position taken off the ticks, as the project's
    // signature track does.
    bool getBarInfo(double ticks, Krelthorn::BarInfo& info) override {
        if (refuse) return false;
        const int64 barLength = 480 * int64{beats};
        const double magnitude = std::fabs(ticks);
        const double whole = std::floor(magnitude + 0.0000001);
        const double fraction = magnitude - whole;
        const auto d = static_cast<int64>(whole);
        int64 inBar = 0;
        if (ticks >= 0.0) {
            info.bar = d / barLength;
            inBar = d % barLength;
            info.barStart = d - inBar;
        } else {
            const int64 rest = d % barLength;
            inBar = rest != 0 ? barLength - rest : 0;
            info.bar = rest != 0 ? -(d / barLength) - 1 : -(d / barLength);
            info.barStart = -(d + inBar);
        }
        info.barEnd = info.barStart + barLength;
        info.beat = static_cast<int32>(inBar / 480);
        info.tick = static_cast<double>(inBar % 480) + (ticks >= 0.0 ? fraction : -fraction);
        info.numerator = static_cast<Krelthorn::int16>(beats);
        info.denominator = 4;
        return true;
    }
    double barToPpq(int64 bar, int32 beat, double tick) override {
        return static_cast<double>(bar) * 480.0 * beats + beat * 480.0 + tick;
    }

    bool storeAttributes(FAttributes& attributes) override { return attributes.setInt("Beats", beats); }
    bool restoreAttributes(FAttributes& attributes) override { return attributes.getInt32("Beats", beats); }
    bool writeBinary(FBinaryArchive& archive) override { return archive.getStream()->writeInt32(beats); }
    bool readBinary(FBinaryArchive& archive) override { return archive.getStream()->readInt32(beats); }

    int32 beats;
    bool refuse = false;
};
CM_DEFINE_CLASS(TestSignatureTrack, CmObject);

namespace {

// The program's default tracks by class identifier, made only while a test asks for them.
bool ttimeTestMakeDefaults = false;

Krelthorn::FUnknown* ttimeTestMakeTempo() {
    if (!ttimeTestMakeDefaults) return nullptr;
    return static_cast<Krelthorn::ITempoTrack*>(new TestTempoTrack(60.0));
}
Krelthorn::FUnknown* ttimeTestMakeSignature() {
    if (!ttimeTestMakeDefaults) return nullptr;
    return static_cast<Krelthorn::ISignatureTrack*>(new TestSignatureTrack(3));
}

void ttimeTestRegisterDefaults() {
    static const bool registered = registerCreateFunction(Krelthorn::ITempoTrack::iid, ttimeTestMakeTempo) &&
                                   registerCreateFunction(Krelthorn::ISignatureTrack::iid, ttimeTestMakeSignature);
    ASSERT_TRUE(registered);
}

// Switches the default tracks on for one scope.
struct DefaultTracksScope {
    DefaultTracksScope() {
        ttimeTestRegisterDefaults();
        ttimeTestMakeDefaults = true;
    }
    ~DefaultTracksScope() { ttimeTestMakeDefaults = false; }
};

// Restores the program-wide settings a test changes.
struct SettingsScope {
    ~SettingsScope() {
        TTimeDomain::setPpqBase(480.0);
        TTimeDomain::setUserFrameRate(60);
        TTimeDomain::setRateFactor(1.0);
        TTimeDomain::setDisplayFlags(0);
        FArchiveFlags::set(0);
    }
};

class TTimeTest : public ::testing::Test {
protected:
    CmRef<TestTempoTrack> tempo{new TestTempoTrack(120.0)};
    CmRef<TestSignatureTrack> signature{new TestSignatureTrack(4)};
    SettingsScope settings;

    TTimeDomain musical() const { return TTimeDomain(tempo.get(), signature.get()); }
};

// Units per second of every linear type, as the display names say.
struct RateCase {
    int32 type;
    double unitsPerSecond;
};
const RateCase kRates[] = {
    {TTimeDomain::kSeconds, 1.0},          {TTimeDomain::kFps24, 24.0},
    {TTimeDomain::kFps25, 25.0},           {TTimeDomain::kFps2997, 30000.0 / 1001.0},
    {TTimeDomain::kFps30, 30.0},           {TTimeDomain::kFps2997Drop, 30000.0 / 1001.0},
    {TTimeDomain::kFps30Drop, 30.0},       {TTimeDomain::kFeetFrames16mm, 24.0},
    {TTimeDomain::kFeetFrames35mm, 96.0},  {TTimeDomain::kUserFps, 60.0},
    {TTimeDomain::kFps23976, 24000.0 / 1001.0}, {TTimeDomain::kFps24975, 25000.0 / 1001.0},
    {TTimeDomain::kFps5994, 60000.0 / 1001.0},  {TTimeDomain::kFps60, 60.0},
    {99, 1.0},
};

// The label of a time-code field set as one frame count at the nominal rate.
int64 labelFrames(const TTimeFields& fields, int64 nominalFps) {
    return ((fields.getField(1) * 60 + fields.getField(2)) * 60 + fields.getField(3)) * nominalFps +
           fields.getField(4);
}

std::string clockText(const TTimeFields& fields) {
    std::string text;
    for (int32 i = 1; i < fields.fieldCount(); ++i) {
        text += std::to_string(fields.getField(i));
        text += fields.separator(i);
    }
    return text;
}

// --- domains and conversion ---

TEST_F(TTimeTest, ZeroStaysZeroInEveryDomain) {
    std::vector<TTimeDomain> domains;
    for (int32 type = 0; type <= TTimeDomain::kTypeCount; ++type) domains.emplace_back(type, 48000.0);
    domains.emplace_back(nullptr, nullptr);  // musical without tracks
    domains.push_back(musical());
    for (const TTimeDomain& from : domains) {
        for (const TTimeDomain& to : domains) {
            EXPECT_EQ(TTimeDomain::convert(from, to, 0.0), 0.0) << from.getType() << " -> " << to.getType();
            EXPECT_EQ(TTime(from, 0.0).getValueIn(to), 0.0);
        }
    }
    EXPECT_EQ(tempo->calls, 0) << "converting 0 must not consult the tempo track";
}

TEST_F(TTimeTest, OneSecondCountsTheUnitsOfEveryType) {
    const TTime second(TTimeDomain(), 1.0);
    for (const RateCase& rate : kRates) {
        const TTimeDomain domain(rate.type);
        EXPECT_DOUBLE_EQ(second.getValueIn(domain), rate.unitsPerSecond) << "type " << rate.type;
        EXPECT_DOUBLE_EQ(TTimeDomain::framesPerSecond(rate.type), rate.unitsPerSecond);
        EXPECT_NEAR(TTime(domain, rate.unitsPerSecond).getValueIn(TTimeDomain()), 1.0, 1e-12) << rate.type;
    }
    EXPECT_DOUBLE_EQ(TTime(TTimeDomain::kFps2997Drop, 0.0, second).getValue(), 30000.0 / 1001.0);
}

TEST_F(TTimeTest, SamplesCountAtTheirRate) {
    const TTimeDomain samples(TTimeDomain::kSamples, 48000.0);
    EXPECT_DOUBLE_EQ(samples.getPeriod(), 1.0 / 48000.0);
    EXPECT_DOUBLE_EQ(TTime(TTimeDomain(), 1.5).getValueIn(samples), 72000.0);
    // Another type ignores the rate.
    EXPECT_DOUBLE_EQ(TTimeDomain(TTimeDomain::kFps25, 48000.0).getPeriod(), 1.0 / 25.0);
}

TEST_F(TTimeTest, SampleRateThatIsNoPositiveNumberCountsSeconds) {
    for (double rate : {0.0, -44100.0, std::nan(""), HUGE_VAL}) {
        const TTimeDomain samples(TTimeDomain::kSamples, rate);
        EXPECT_EQ(samples.getPeriod(), 1.0) << rate;
        EXPECT_TRUE(std::isfinite(TTime(TTimeDomain(), 2.0).getValueIn(samples)));
    }
}

TEST_F(TTimeTest, OneSecondIs960TicksAt120Bpm) {
    const TTime second(TTimeDomain(), 1.0);
    EXPECT_DOUBLE_EQ(second.getValueIn(musical()), 960.0);
    EXPECT_DOUBLE_EQ(TTime(musical(), 960.0).getValueIn(TTimeDomain()), 1.0);
    // Through frames into ticks: 25 frames are a second.
    EXPECT_DOUBLE_EQ(TTime(TTimeDomain(TTimeDomain::kFps25), 50.0).getValueIn(musical()), 1920.0);
}

TEST_F(TTimeTest, MusicalToMusicalGoesThroughSeconds) {
    CmRef<TestTempoTrack> slow(new TestTempoTrack(60.0));
    const TTimeDomain slowDomain(slow.get(), signature.get());
    // 960 ticks at 120 are one second, which is 480 ticks at 60.
    EXPECT_DOUBLE_EQ(TTime(musical(), 960.0).getValueIn(slowDomain), 480.0);
    // The same tempo track: unchanged, without asking it.
    const int before = tempo->calls;
    EXPECT_EQ(TTime(musical(), 123.25).getValueIn(musical()), 123.25);
    EXPECT_EQ(tempo->calls, before);
}

TEST_F(TTimeTest, MusicalWithoutTempoTrackCountsAt120Bpm) {
    const TTimeDomain bare(nullptr, nullptr);
    EXPECT_DOUBLE_EQ(TTime(TTimeDomain(), 2.0).getValueIn(bare), 1920.0);
    EXPECT_DOUBLE_EQ(TTime(bare, 480.0).getValueIn(TTimeDomain()), 0.5);
}

TEST_F(TTimeTest, SetTypeZeroGivesSecondsAndDropsTracks) {
    TTimeDomain domain = musical();
    EXPECT_EQ(tempo->getRefCount(), 2);
    domain.setType(TTimeDomain::kMusical);
    EXPECT_EQ(domain.getType(), TTimeDomain::kSeconds);
    EXPECT_EQ(domain.getPeriod(), 1.0);
    EXPECT_EQ(domain.getTempoTrack(), nullptr);
    EXPECT_EQ(tempo->getRefCount(), 1);
    EXPECT_EQ(signature->getRefCount(), 1);
    EXPECT_EQ(TTimeDomain(TTimeDomain::kMusical).getType(), TTimeDomain::kSeconds);
}

TEST_F(TTimeTest, DomainCopiesHoldTrackReferences) {
    {
        TTimeDomain first = musical();
        TTimeDomain second(first);
        TTimeDomain third(TTimeDomain::kFps25);
        third = second;
        EXPECT_EQ(tempo->getRefCount(), 4);
        EXPECT_EQ(signature->getRefCount(), 4);
        const TTimeDomain& same = third;
        third = same;
        EXPECT_EQ(tempo->getRefCount(), 4);
        second.setType(TTimeDomain::kSeconds);
        EXPECT_EQ(tempo->getRefCount(), 3);
        EXPECT_EQ(third.getTempoTrack(), tempo.get());
    }
    EXPECT_EQ(tempo->getRefCount(), 1);
    EXPECT_EQ(signature->getRefCount(), 1);
}

TEST_F(TTimeTest, SetMusicalReplacesOnlyDifferingTracks) {
    CmRef<TestTempoTrack> other(new TestTempoTrack(90.0));
    TTimeDomain domain(TTimeDomain::kFps30);
    domain.setMusical(tempo.get(), signature.get());
    EXPECT_TRUE(domain.isMusical());
    EXPECT_EQ(tempo->getRefCount(), 2);
    domain.setMusical(other.get(), signature.get());
    EXPECT_EQ(domain.getTempoTrack(), other.get());
    EXPECT_EQ(tempo->getRefCount(), 1);
    EXPECT_EQ(other->getRefCount(), 2);
    EXPECT_EQ(signature->getRefCount(), 2);
}

TEST_F(TTimeTest, TypeClassifications) {
    for (int32 type = -1; type <= TTimeDomain::kTypeCount; ++type) {
        const bool drop = type == 6 || type == 7;
        const bool fractional = type == 4 || type == 6 || type == 12 || type == 13 || type == 14;
        EXPECT_EQ(TTimeDomain::isDropFrame(type), drop) << type;
        EXPECT_EQ(TTimeDomain::isFractionalRate(type), fractional) << type;
    }
}

TEST_F(TTimeTest, FilmAndUserRatesFollowTheirSettings) {
    ASSERT_TRUE(TTimeDomain::setRateFactor(1.001));
    EXPECT_DOUBLE_EQ(TTime(TTimeDomain(), 10.0).getValueIn(TTimeDomain(TTimeDomain::kFeetFrames16mm)), 240.24);
    ASSERT_TRUE(TTimeDomain::setUserFrameRate(48));
    EXPECT_DOUBLE_EQ(TTime(TTimeDomain(), 2.0).getValueIn(TTimeDomain(TTimeDomain::kUserFps)), 96.0);
}

TEST_F(TTimeTest, SettersRefuseValuesThatWouldDivideByZero) {
    EXPECT_FALSE(TTimeDomain::setPpqBase(0.0));
    EXPECT_FALSE(TTimeDomain::setPpqBase(std::nan("")));
    EXPECT_FALSE(TTimeDomain::setRateFactor(-1.0));
    EXPECT_FALSE(TTimeDomain::setUserFrameRate(0));
    EXPECT_EQ(TTimeDomain::getPpqBase(), 480.0);
    EXPECT_EQ(TTimeDomain::getRateFactor(), 1.0);
    EXPECT_EQ(TTimeDomain::getUserFrameRate(), 60);
    EXPECT_TRUE(TTimeDomain::setPpqBase(960.0));
    EXPECT_EQ(TTimeDomain::getPpqBase(), 960.0);
}

TEST_F(TTimeTest, DisplayNamesOfTheTypes) {
    EXPECT_STREQ(TTimeDomain::getDisplayName(TTimeDomain::kMusical), "Bars+Beats");
    EXPECT_STREQ(TTimeDomain::getDisplayName(TTimeDomain::kFps2997Drop), "29.97 dfps");
    EXPECT_STREQ(TTimeDomain::getDisplayName(TTimeDomain::kUserFps), "%d fps (User)");
    EXPECT_STREQ(TTimeDomain::getDisplayName(TTimeDomain::kFps23976), "23.9 fps");
    EXPECT_STREQ(TTimeDomain::getDisplayName(42), "");
    EXPECT_STREQ(TTimeDomain::getDisplayName(-1), "");
}

// --- times: arithmetic and comparison in the own domain ---

TEST_F(TTimeTest, ArithmeticConvertsTheOtherTimeFirst) {
    TTime frames(TTimeDomain(TTimeDomain::kFps25), 50.0);
    const TTime halfSecond(TTimeDomain(), 0.5);
    EXPECT_DOUBLE_EQ(frames.sum(halfSecond), 62.5);
    EXPECT_DOUBLE_EQ(frames.difference(halfSecond), 37.5);
    EXPECT_DOUBLE_EQ(frames.getValue(), 50.0) << "sum and difference store nothing";
    EXPECT_DOUBLE_EQ(frames.add(halfSecond), 62.5);
    EXPECT_DOUBLE_EQ(frames.subtract(TTime(musical(), 960.0)), 37.5);
    EXPECT_DOUBLE_EQ(frames.assignConverted(TTime(TTimeDomain(), 4.0)), 100.0);
    EXPECT_EQ(frames.getDomain().getType(), TTimeDomain::kFps25);
}

TEST_F(TTimeTest, ComparisonsConvertTheOtherTimeFirst) {
    const TTime frames(TTimeDomain(TTimeDomain::kFps25), 25.0);
    struct Case {
        TTime other;
        bool equal, atOrAfter, atOrBefore, after, before;
    } cases[] = {
        {TTime(TTimeDomain(), 1.0), true, true, true, false, false},
        {TTime(musical(), 960.0), true, true, true, false, false},
        {TTime(TTimeDomain(), 0.5), false, true, false, true, false},
        {TTime(musical(), 1000.0), false, false, true, false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(frames.isEqual(c.other), c.equal) << c.other.getValue();
        EXPECT_EQ(frames.isAtOrAfter(c.other), c.atOrAfter) << c.other.getValue();
        EXPECT_EQ(frames.isAtOrBefore(c.other), c.atOrBefore) << c.other.getValue();
        EXPECT_EQ(frames.isAfter(c.other), c.after) << c.other.getValue();
        EXPECT_EQ(frames.isBefore(c.other), c.before) << c.other.getValue();
        EXPECT_EQ(frames.isEqual(static_cast<const CmObject*>(&c.other)), c.equal);
    }
    const CmRef<CmObject> notATime(new CmObject);
    EXPECT_FALSE(frames.isEqual(notATime.get()));
}

TEST_F(TTimeTest, SetDomainConvertsAndConstructionFromAnotherTimeConverts) {
    TTime time(TTimeDomain(), 2.0);
    time.setDomain(TTimeDomain(TTimeDomain::kFps24));
    EXPECT_DOUBLE_EQ(time.getValue(), 48.0);
    EXPECT_EQ(time.getDomain().getType(), TTimeDomain::kFps24);
    const TTime ticks(musical(), time);
    EXPECT_DOUBLE_EQ(ticks.getValue(), 1920.0);
    const TTime samples(TTimeDomain::kSamples, 44100.0, ticks);
    EXPECT_DOUBLE_EQ(samples.getValue(), 88200.0);
    const TTime musicalTime(tempo.get(), signature.get(), 480.0);
    EXPECT_TRUE(musicalTime.getDomain().isMusical());
    CmRef<CmObject> copy(musicalTime.clone());
    ASSERT_TRUE(copy->isA("TTime"));
    EXPECT_TRUE(static_cast<TTime*>(copy.get())->isEqual(TTime(TTimeDomain(), 0.5)));
}

// --- fields ---

TEST_F(TTimeTest, DropFrameLabels) {
    struct Case {
        double frame;
        const char* label;  // hours:minutes:seconds;frames.subframes
    } cases[] = {
        {0, "0:0:0;0.0"},          {29, "0:0:0;29.0"},       {1799, "0:0:59;29.0"},
        {1800, "0:1:0;2.0"},       {3597, "0:1:59;29.0"},    {3598, "0:2:0;2.0"},
        {17981, "0:9:59;29.0"},    {17982, "0:10:0;0.0"},    {17983, "0:10:0;1.0"},
        {19782, "0:11:0;2.0"},     {107891, "0:59:59;29.0"}, {107892, "1:0:0;0.0"},
        {108001, "1:0:3;19.0"},    {125874, "1:10:0;0.0"},   {1800.5, "0:1:0;2.40"},
    };
    for (const Case& c : cases) {
        const TTimeFields fields(TTime(TTimeDomain(TTimeDomain::kFps2997Drop), c.frame));
        EXPECT_EQ(fields.getField(0), 0);
        EXPECT_EQ(clockText(fields), c.label) << "frame " << c.frame;
    }
}

TEST_F(TTimeTest, DropFrameSplitThenJoinRoundTripsEveryFrameOfTwoHours) {
    for (int32 type : {TTimeDomain::kFps2997Drop, TTimeDomain::kFps30Drop}) {
        const TTimeDomain domain(type);
        TTime time(domain, 0.0);
        TTime joined(domain, -1.0);
        TTimeFields fields(type);
        int64 previousLabel = -1;
        int failures = 0;
        for (int64 frame = 0; frame < 2 * 107892 && failures < 5; ++frame) {
            time.setValue(static_cast<double>(frame));
            fields.split(time);
            ASSERT_TRUE(fields.join(joined));
            if (joined.getValue() != static_cast<double>(frame)) {
                ++failures;
                ADD_FAILURE() << "type " << type << " frame " << frame << " joined as " << joined.getValue();
            }
            // Labels run on by one, except that frames 0 and 1 of every minute but each
            // tenth are skipped.
            const int64 label = labelFrames(fields, 30);
            const int64 expected = previousLabel + 1;
            const bool skipped = fields.getField(4) == 2 && fields.getField(3) == 0 && fields.getField(2) % 10 != 0;
            if (label != (skipped ? expected + 2 : expected)) {
                ++failures;
                ADD_FAILURE() << "type " << type << " frame " << frame << " label " << clockText(fields);
            }
            previousLabel = label;
        }
    }
}

TEST_F(TTimeTest, SubunitsOfEachKind) {
    const struct Case {
        int32 type;
        double units;
        int64 subunits;
        double back;
    } cases[] = {
        {TTimeDomain::kSeconds, 1.2345, 1234, 1.234},
        {TTimeDomain::kSeconds, 0.0019999, 2, 0.002},  // 1.9999 ms + 0.0001 reaches 2
        {TTimeDomain::kFps25, 3.5, 280, 3.5},
        {TTimeDomain::kFps25, 0.9994, 80, 1.0},       // 79.952 + 0.05 reaches a frame
        {TTimeDomain::kFps2997Drop, 1800.0, 1802 * 80, 1800.0},
        {TTimeDomain::kFps2997Drop, 1799.9995, 1800 * 80 + 2 * 80, 1800.0},  // rounds into the next minute
        {TTimeDomain::kSamples, 41.99995, 42, 42.0},
        {TTimeDomain::kFeetFrames35mm, 7.2, 7, 7.0},
        {TTimeDomain::kSeconds, -1.5, -1500, -1.5},
    };
    for (const Case& c : cases) {
        const TTimeFields fields(c.type);
        EXPECT_EQ(fields.toSubunits(c.units), c.subunits) << c.type << " " << c.units;
        EXPECT_DOUBLE_EQ(fields.fromSubunits(c.subunits), c.back) << c.type << " " << c.units;
    }
}

TEST_F(TTimeTest, MinusOneSecondCountsDaysDownwardsUnlessALength) {
    const TTime minusOne(TTimeDomain(), -1.0);
    const TTimeFields absolute(minusOne);
    EXPECT_EQ(absolute.getField(0), 1);
    EXPECT_TRUE(absolute.isNegative());
    EXPECT_TRUE(absolute.showsMinus());
    EXPECT_EQ(clockText(absolute), "23:59:59.0");
    const TTimeFields length(minusOne, TTimeFields::kLength);
    EXPECT_EQ(length.getField(0), 0);
    EXPECT_EQ(clockText(length), "0:0:1.0");
    EXPECT_TRUE(length.isNegative());
    EXPECT_TRUE(length.isLength());
    for (const TTimeFields* fields : {&absolute, &length}) {
        TTime joined(TTimeDomain(), 5.0);
        ASSERT_TRUE(fields->join(joined));
        EXPECT_DOUBLE_EQ(joined.getValue(), -1.0);
    }
}

TEST_F(TTimeTest, LinearSplitThenJoinRoundTrips) {
    const struct Case {
        int32 type;
        double value;
        int32 flags;
    } cases[] = {
        {TTimeDomain::kSeconds, 90061.25, 0},       // 1 day 01:01:01.250
        {TTimeDomain::kSeconds, -90061.25, 0},      // day -2 at 22:58:58.750
        {TTimeDomain::kSeconds, -90061.25, TTimeFields::kLength},
        {TTimeDomain::kSeconds, -86400.0, 0},
        {TTimeDomain::kFps25, 25.0 * 86400.0 * 3 + 12.5, 0},
        {TTimeDomain::kFps24, -48.25, 0},
        {TTimeDomain::kFps2997Drop, -17982.0, TTimeFields::kLength},
        {TTimeDomain::kFps5994, 123456.75, 0},
        {TTimeDomain::kFeetFrames16mm, 41.0, 0},
        {TTimeDomain::kFeetFrames35mm, -66.0, 0},
        {TTimeDomain::kSamples, -48000.0, 0},
        {TTimeDomain::kUserFps, 61.0, 0},
    };
    for (const Case& c : cases) {
        const TTimeDomain domain(c.type, 48000.0);
        const TTimeFields fields(TTime(domain, c.value), c.flags);
        TTime joined(domain, 0.0);
        ASSERT_TRUE(fields.join(joined));
        EXPECT_NEAR(joined.getValue(), c.value, 1e-6) << "type " << c.type << " value " << c.value;
    }
}

TEST_F(TTimeTest, DaysAndClockOfAFewTimes) {
    const TTimeFields day(TTime(TTimeDomain(), 90061.25));
    EXPECT_EQ(day.getField(0), 1);
    EXPECT_EQ(clockText(day), "1:1:1.250");
    const TTimeFields earlier(TTime(TTimeDomain(), -90061.25));
    EXPECT_EQ(earlier.getField(0), 2);
    EXPECT_TRUE(earlier.isNegative());
    EXPECT_EQ(clockText(earlier), "22:58:58.750");
    // A remainder within a thousandth of a unit of a whole day counts as none.
    const TTimeFields almost(TTime(TTimeDomain(), -86400.0 - 0.0004));
    EXPECT_EQ(almost.getField(0), 1);
    EXPECT_EQ(clockText(almost), "0:0:0.0");
    // Frames: 80ths of a frame, rounded by 0.05.
    const TTimeFields frames(TTime(TTimeDomain(TTimeDomain::kFps25), 25.0 * 3661 + 12.5));
    EXPECT_EQ(clockText(frames), "1:1:1:12.40");
}

TEST_F(TTimeTest, AllZeroFieldsAreNeverNegative) {
    for (int32 flags : {0, int32{TTimeFields::kLength}}) {
        const TTimeFields seconds(TTime(TTimeDomain(), -0.0000001), flags);
        EXPECT_FALSE(seconds.isNegative()) << flags;
        EXPECT_FALSE(seconds.showsMinus());
    }
    EXPECT_FALSE(TTimeFields(TTime(TTimeDomain(TTimeDomain::kSamples, 1000.0), -0.4)).isNegative());
    EXPECT_FALSE(TTimeFields(TTime(TTimeDomain(TTimeDomain::kFeetFrames16mm), -0.00001)).isNegative());
}

TEST_F(TTimeTest, SamplesAndFeet) {
    const TTimeFields samples(TTime(TTimeDomain(TTimeDomain::kSamples, 48000.0), -1234.6));
    EXPECT_EQ(samples.getField(0), 1235);
    EXPECT_TRUE(samples.isNegative());
    const TTimeFields feet16(TTime(TTimeDomain(TTimeDomain::kFeetFrames16mm), 81.0));
    EXPECT_EQ(feet16.getField(0), 2);
    EXPECT_EQ(feet16.getField(1), 1);
    const TTimeFields feet35(TTime(TTimeDomain(TTimeDomain::kFeetFrames35mm), 64.0 * 3 + 4 * 5 + 3));
    EXPECT_EQ(feet35.getField(0), 3);
    EXPECT_EQ(feet35.getField(1), 5);
    EXPECT_EQ(feet35.getField(2), 3);
}

TEST_F(TTimeTest, UserFrameRateSetsTheFrameFieldOfItsType) {
    ASSERT_TRUE(TTimeDomain::setUserFrameRate(50));
    EXPECT_EQ(TTimeDomain::getUserFrameRadix(), 50);
    const TTimeDomain user(TTimeDomain::kUserFps);
    const TTimeFields under(TTime(user, 49.0));
    EXPECT_EQ(clockText(under), "0.0.0.49.0");
    const TTimeFields over(TTime(user, 51.0));
    EXPECT_EQ(clockText(over), "0.0.1.1.0");
    TTime joined(user, 0.0);
    ASSERT_TRUE(over.join(joined));
    EXPECT_DOUBLE_EQ(joined.getValue(), 51.0);
}

TEST_F(TTimeTest, MusicalFieldsOfZeroAndOfALength) {
    const TTime zero(musical(), 0.0);
    const TTimeFields position(zero);
    const int64 expectedDisplay[] = {1, 1, 1, 0};
    for (int32 i = 0; i < 4; ++i) {
        EXPECT_EQ(position.getField(i), 0) << i;
        EXPECT_EQ(position.getDisplayField(i), expectedDisplay[i]) << i;
    }
    const TTimeFields length(zero, TTimeFields::kLength);
    for (int32 i = 0; i < 4; ++i) EXPECT_EQ(length.getDisplayField(i), 0) << i;
}


TEST_F(TTimeTest, MusicalSplitAndJoin) {
    // Bar 1, beat 1, sixteenth 2 and 7 ticks in 4/4; a little under half a tick rounds
    // down, a little over rounds up.
    const struct Case {
        double ppq;
        double ticks;
        int64 fields[4];
        double joined;
    } cases[] = {
        {480.0, 1920 + 480 + 240 + 7, {1, 1, 2, 7}, 1920 + 480 + 240 + 7},
        {480.0, 1920 + 480 + 240 + 7.4, {1, 1, 2, 7}, 1920 + 480 + 240 + 7},
        {480.0, 1920 + 480 + 240 + 7.6, {1, 1, 2, 8}, 1920 + 480 + 240 + 8},
        {960.0, 1920 + 480 + 240 + 7, {1, 1, 2, 14}, 1920 + 480 + 240 + 7},
        {960.0, 1920 + 480 + 240 + 7.5, {1, 1, 2, 15}, 1920 + 480 + 240 + 7.5},
        {480.0, 479.6, {0, 1, 0, 0}, 480},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(TTimeDomain::setPpqBase(c.ppq));
        const TTimeFields fields(TTime(musical(), c.ticks), TTimeFields::kLength);
        for (int32 i = 0; i < 4; ++i) EXPECT_EQ(fields.getField(i), c.fields[i]) << c.ticks << " field " << i;
        TTime joined(musical(), -5.0);
        ASSERT_TRUE(fields.join(joined));
        EXPECT_DOUBLE_EQ(joined.getValue(), c.joined) << c.ticks;
    }
}

TEST_F(TTimeTest, NegativeMusicalTimesKeepTheBarsMagnitudeAndRoundToTheNearestTick) {
    const struct Case {
        double ppq;
        double ticks;
        int64 fields[4];
        double joined;
    } cases[] = {
        {480.0, -480.0, {1, 3, 0, 0}, -480.0},
        {480.0, -479.3, {1, 3, 0, 1}, -479.0},
        {480.0, -479.7, {1, 3, 0, 0}, -480.0},
        {480.0, -1.0, {1, 3, 3, 119}, -1.0},
        {480.0, -1920.0, {1, 0, 0, 0}, -1920.0},
        {960.0, -480.5, {1, 2, 3, 239}, -480.5},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(TTimeDomain::setPpqBase(c.ppq));
        const TTimeFields fields(TTime(musical(), c.ticks));
        for (int32 i = 0; i < 4; ++i) EXPECT_EQ(fields.getField(i), c.fields[i]) << c.ticks << " field " << i;
        EXPECT_TRUE(fields.isNegative()) << c.ticks;
        EXPECT_TRUE(fields.showsMinus()) << c.ticks;
        TTime joined(musical(), 0.0);
        ASSERT_TRUE(fields.join(joined));
        EXPECT_DOUBLE_EQ(joined.getValue(), c.joined) << c.ticks;
    }
}

TEST_F(TTimeTest, BeatAndSixteenthOfMinusOneJoinAsZero) {
    TTimeFields fields(TTimeDomain::kMusical);
    fields.setFlags(TTimeFields::kLength);
    fields.setField(0, 2);
    fields.setField(1, -1);
    fields.setField(2, -1);
    fields.setField(3, 5);
    TTime joined(musical(), 0.0);
    ASSERT_TRUE(fields.join(joined));
    EXPECT_DOUBLE_EQ(joined.getValue(), 2 * 1920.0 + 5.0);
}

TEST_F(TTimeTest, MusicalWithoutSignatureTrackLeavesFieldsAndTimeAlone) {
    const TTimeDomain tempoOnly(tempo.get(), nullptr);
    TTimeFields fields(TTimeDomain::kMusical);
    fields.setField(0, 7);
    EXPECT_FALSE(fields.split(TTime(tempoOnly, 960.0)));
    EXPECT_EQ(fields.getField(0), 7);
    TTime time(tempoOnly, 33.0);
    EXPECT_FALSE(fields.join(time));
    EXPECT_EQ(time.getValue(), 33.0);
    // A track that cannot place the position leaves the fields alone as well.
    signature->refuse = true;
    EXPECT_FALSE(fields.split(TTime(musical(), 960.0)));
    EXPECT_EQ(fields.getField(0), 7);
}

TEST_F(TTimeTest, JoinIntoAnotherTypeLeavesTheTimeUnchanged) {
    const TTimeFields fields(TTime(TTimeDomain(TTimeDomain::kFps25), 100.0));
    TTime other(TTimeDomain(TTimeDomain::kFps24), 3.0);
    EXPECT_FALSE(fields.join(other));
    EXPECT_EQ(other.getValue(), 3.0);
    TTime ticks(musical(), 3.0);
    EXPECT_FALSE(fields.join(ticks));
    EXPECT_EQ(ticks.getValue(), 3.0);
}

TEST_F(TTimeTest, SetFieldTypeClearsOnlyOnChange) {
    TTimeFields fields(TTimeDomain::kFps25);
    fields.setField(3, 12);
    fields.setFieldType(TTimeDomain::kFps25);
    EXPECT_EQ(fields.getField(3), 12);
    fields.setFieldType(TTimeDomain::kFps24);
    EXPECT_EQ(fields.getField(3), 0);
    // Outside the type's fields nothing is kept.
    fields.setField(6, 9);
    EXPECT_EQ(fields.getField(6), 0);
    EXPECT_EQ(fields.getField(-1), 0);
}

TEST_F(TTimeTest, AddToFieldOnNegativeTimes) {
    const struct Case {
        int32 flags;
        int32 index;
        int64 amount;
        int64 field;   // the field afterwards
        bool negative;
    } cases[] = {
        {0, 3, 1, 1, false},                                               // positive time
        {TTimeFields::kNegative, 3, 1, 1, true},                           // day-downward clock: as is
        {TTimeFields::kNegative, 0, 1, 1, true},                           // up moves towards zero
        {TTimeFields::kNegative, 0, -3, 5, true},                          // down moves away from it
        {TTimeFields::kNegative | TTimeFields::kLength, 3, 1, -1, true},   // a length: every field
        {TTimeFields::kNegative | TTimeFields::kLength, 0, 3, 1, false},   // through zero: flips
        {0, 0, -3, 1, true},
    };
    for (const Case& c : cases) {
        TTimeFields fields(TTimeDomain::kSeconds);
        fields.setFlags(c.flags);
        fields.setField(0, 2);
        fields.addToField(c.index, c.amount);
        EXPECT_EQ(fields.getField(c.index), c.field) << c.flags << " " << c.index << " " << c.amount;
        EXPECT_EQ(fields.isNegative(), c.negative) << c.flags << " " << c.index << " " << c.amount;
    }
    TTimeFields samples(TTimeDomain::kSamples);
    samples.setField(0, 10);
    samples.addToField(0, -25);
    EXPECT_EQ(samples.getField(0), 15);
    EXPECT_TRUE(samples.isNegative());
}

TEST_F(TTimeTest, AddingPastTheClockCarriesIntoTheNextDayOnJoin) {
    TTimeFields fields(TTime(TTimeDomain(), -1.0));  // day -1 at 23:59:59
    fields.addToField(3, 1);
    TTime joined(TTimeDomain(), 9.0);
    ASSERT_TRUE(fields.join(joined));
    EXPECT_EQ(joined.getValue(), 0.0);
    // A minute below zero borrows a day.
    TTimeFields borrow(TTime(TTimeDomain(), 30.0));
    borrow.addToField(2, -1);
    ASSERT_TRUE(borrow.join(joined));
    EXPECT_DOUBLE_EQ(joined.getValue(), -30.0);
}

TEST_F(TTimeTest, VisibleFields) {
    const struct Case {
        int32 type;
        double value;
        int32 flags;
        Krelthorn::uint32 display;
        bool keepLeading;
        int32 first, last;
    } cases[] = {
        {TTimeDomain::kSeconds, 1.5, 0, 0, false, 1, 4},                                // days of 0 hidden
        {TTimeDomain::kSeconds, 1.5, 0, 0, true, 0, 4},
        {TTimeDomain::kSeconds, 1.5, TTimeFields::kHideLeadingZeros, 0, false, 3, 4},  // compact
        {TTimeDomain::kSeconds, 90000.0, 0, 0, false, 0, 4},
        {TTimeDomain::kFps25, 30.0, 0, 0, false, 1, 4},                                 // no subframes
        {TTimeDomain::kFps25, 30.0, 0, TTimeDomain::kShowSubframes, false, 1, 5},
        {TTimeDomain::kFps25, 30.0, TTimeFields::kHideSubframes, TTimeDomain::kShowSubframes, false, 1, 4},
        {TTimeDomain::kFps25, 30.0, TTimeFields::kHideLeadingZeros, 0, false, 3, 4},
        {TTimeDomain::kFeetFrames35mm, 70.0, 0, 0, false, 0, 1},
        {TTimeDomain::kFeetFrames16mm, 70.0, 0, 0, false, 0, 1},
    };
    for (const Case& c : cases) {
        TTimeDomain::setDisplayFlags(c.display);
        const TTimeFields fields(TTime(TTimeDomain(c.type), c.value), c.flags);
        int32 first = -1;
        int32 last = -1;
        fields.visibleFields(c.keepLeading, first, last);
        EXPECT_EQ(first, c.first) << c.type << " " << c.value << " " << c.flags;
        EXPECT_EQ(last, c.last) << c.type << " " << c.value << " " << c.flags;
    }
    TTimeFields bars(TTimeDomain::kMusical);
    bars.setField(0, 99999);
    int32 first = -1;
    int32 last = -1;
    bars.visibleFields(false, first, last);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 2);
}

TEST_F(TTimeTest, MinusShowsOnlyForNonZeroTimes) {
    TTimeFields fields(TTimeDomain::kMusical);
    fields.setNegative(true);
    fields.setField(1, 2);
    EXPECT_FALSE(fields.showsMinus()) << "a musical position looks at the bar only";
    fields.setFlags(TTimeFields::kNegative | TTimeFields::kLength);
    EXPECT_TRUE(fields.showsMinus());
    fields.setNegative(false);
    EXPECT_FALSE(fields.showsMinus());
}

TEST_F(TTimeTest, DayLengthOfTypes) {
    EXPECT_DOUBLE_EQ(TTimeFields(TTimeDomain::kSeconds).dayLength(), 86400.0);
    EXPECT_DOUBLE_EQ(TTimeFields(TTimeDomain::kFps2997Drop).dayLength(), 86400.0 * 30000.0 / 1001.0);
    EXPECT_EQ(TTimeFields(TTimeDomain::kMusical).dayLength(), 0.0);
}

TEST_F(TTimeTest, ExtremeValuesSplitAndJoinWithoutOverflow) {
    const double extremes[] = {1e300, -1e300, HUGE_VAL, -HUGE_VAL, std::nan(""), 9.3e18, -9.3e18};
    for (int32 type = 0; type <= TTimeDomain::kTypeCount; ++type) {
        const TTimeDomain domain = type == 0 ? musical() : TTimeDomain(type, 1e-300);
        for (double value : extremes) {
            TTimeFields fields(TTime(domain, value));
            for (int32 i = 0; i < fields.fieldCount(); ++i) EXPECT_GE(fields.getField(i), 0) << type << " " << value;
            TTime joined(domain, 0.0);
            fields.join(joined);
            EXPECT_FALSE(std::isnan(joined.getValue())) << type << " " << value;
        }
        TTimeFields huge(type);
        for (int32 i = 0; i < TTimeFields::kMaxFields; ++i) huge.setField(i, std::numeric_limits<int64>::max());
        TTime joined(domain, 0.0);
        huge.join(joined);
        huge.addToField(0, std::numeric_limits<int64>::max());
        huge.setNegative(true);
        huge.join(joined);
        EXPECT_FALSE(std::isnan(joined.getValue())) << type;
    }
}

// --- stored forms ---

// Every type with a value that shows the period.
std::vector<TTime> ttimeTestEveryType(const TTimeDomain& musicalDomain) {
    std::vector<TTime> times;
    times.emplace_back(musicalDomain, 1234.5);
    for (int32 type = 1; type <= TTimeDomain::kTypeCount; ++type) {
        times.emplace_back(TTimeDomain(type, 44100.0), 1000.0 + type);
    }
    times.emplace_back(TTimeDomain(77), -3.25);
    return times;
}

void ttimeTestExpectSameTime(const TTime& read, const TTime& written) {
    const TTimeDomain& domain = read.getDomain();
    EXPECT_EQ(domain.getType(), written.getDomain().getType());
    EXPECT_EQ(domain.getPeriod(), written.getDomain().getPeriod()) << domain.getType();
    EXPECT_EQ(read.getValue(), written.getValue()) << domain.getType();
}

TEST_F(TTimeTest, AttributesRoundTripEveryTypeThroughAFile) {
    TestSupport::TempFolder folder("ttime");
    ASSERT_FALSE(folder.path().empty());
    const std::string path = folder.path() + "/times.xml";
    CmRef<TestTempoTrack> slow(new TestTempoTrack(90.0));
    CmRef<TestSignatureTrack> waltz(new TestSignatureTrack(3));
    const std::vector<TTime> times = ttimeTestEveryType(TTimeDomain(slow.get(), waltz.get()));
    {
        FAttributes root;
        for (const TTime& time : times) {
            TTime copy(time);
            ASSERT_TRUE(root.queueMember("Times", &copy, false));
        }
        ASSERT_TRUE(FAttributeXmlArchive::saveAttributesToXmlPath(path, "Times", root));
    }
    FAttributes root;
    ASSERT_TRUE(FAttributeXmlArchive::readAttributesFromXmlPath(path, "Times", root));
    for (const TTime& written : times) {
        TTime read;
        ASSERT_TRUE(root.unqueueMember("Times", &read)) << written.getDomain().getType();
        ttimeTestExpectSameTime(read, written);
        if (written.getDomain().isMusical()) {
            // New tracks, read from the file, that convert as the written ones did.
            ASSERT_NE(read.getDomain().getTempoTrack(), nullptr);
            EXPECT_NE(read.getDomain().getTempoTrack(), static_cast<Krelthorn::ITempoTrack*>(slow.get()));
            EXPECT_DOUBLE_EQ(read.getValueIn(TTimeDomain()), written.getValueIn(TTimeDomain()));
            const TTimeFields fields(read);
            EXPECT_EQ(fields.getField(0), 0) << "1234.5 ticks in 3/4 lie in the first bar";
            EXPECT_EQ(fields.getField(1), 2);
        }
    }
}

TEST_F(TTimeTest, DomainWithoutTypeIsRefusedAndUnchanged) {
    TTime time(TTimeDomain(TTimeDomain::kFps25), 10.0);
    FAttributes attributes;
    attributes.setFloat("Time", 20.0);
    CmRef<FAttributes> node(new FAttributes);
    node->setFloat("Period", 0.5);
    attributes.setObject("Domain", node.detach(), true);
    EXPECT_FALSE(time.restoreAttributes(attributes));
    EXPECT_EQ(time.getDomain().getType(), TTimeDomain::kFps25);
    EXPECT_EQ(time.getDomain().getPeriod(), 1.0 / 25.0);

    FAttributes noDomain;
    noDomain.setFloat("Time", 20.0);
    EXPECT_FALSE(time.restoreAttributes(noDomain));
    EXPECT_EQ(time.getDomain().getType(), TTimeDomain::kFps25);
}

TEST_F(TTimeTest, DomainWithABadPeriodIsRefusedAndUnchanged) {
    for (double period : {0.0, -0.04, std::nan(""), HUGE_VAL}) {
        TTimeDomain domain(TTimeDomain::kFps24);
        FAttributes node;
        node.setInt("Type", TTimeDomain::kSamples);
        node.setFloat("Period", period);
        EXPECT_FALSE(domain.restoreAttributes(node)) << period;
        EXPECT_EQ(domain.getType(), TTimeDomain::kFps24);
        EXPECT_EQ(domain.getPeriod(), 1.0 / 24.0);
    }
    // A linear type without a period takes its own.
    TTimeDomain domain;
    FAttributes node;
    node.setInt("Type", TTimeDomain::kFps2997Drop);
    EXPECT_TRUE(domain.restoreAttributes(node));
    EXPECT_DOUBLE_EQ(domain.getPeriod(), 1001.0 / 30000.0);
}

TEST_F(TTimeTest, MusicalDomainWithoutTracksBecomesSeconds) {
    TTimeDomain domain(TTimeDomain::kFps25);
    FAttributes node;
    node.setInt("Type", TTimeDomain::kMusical);
    EXPECT_FALSE(domain.restoreAttributes(node));
    EXPECT_EQ(domain.getType(), TTimeDomain::kSeconds);
    EXPECT_EQ(domain.getPeriod(), 1.0);

    // One track is not enough; the one found is not kept.
    TTimeDomain half = musical();
    FAttributes tempoOnly;
    tempoOnly.setInt("Type", TTimeDomain::kMusical);
    tempoOnly.setObject("Tempo Track", tempo.get(), false);
    EXPECT_FALSE(half.restoreAttributes(tempoOnly));
    EXPECT_EQ(half.getType(), TTimeDomain::kSeconds);
    EXPECT_EQ(tempo->getRefCount(), 1);
    EXPECT_EQ(signature->getRefCount(), 1);
}

TEST_F(TTimeTest, MusicalTracksAreLookedForInTheEnclosingNode) {
    FAttributes enclosing;
    enclosing.setFloat("Time", 960.0);
    enclosing.setObject("Tempo Track", tempo.get(), false);
    enclosing.setObject("Signature Track", signature.get(), false);
    CmRef<FAttributes> node(new FAttributes);
    node->setInt("Type", TTimeDomain::kMusical);
    enclosing.setObject("Domain", node.detach(), true);
    TTime time;
    ASSERT_TRUE(time.restoreAttributes(enclosing));
    EXPECT_EQ(time.getDomain().getTempoTrack(), static_cast<Krelthorn::ITempoTrack*>(tempo.get()));
    EXPECT_EQ(time.getDomain().getSignatureTrack(), static_cast<Krelthorn::ISignatureTrack*>(signature.get()));
    EXPECT_EQ(tempo->getRefCount(), 2);
    EXPECT_DOUBLE_EQ(time.getValueIn(TTimeDomain()), 1.0);
}

TEST_F(TTimeTest, MissingTracksFallBackToTheDefaultTracks) {
    DefaultTracksScope defaults;
    TTimeDomain domain(TTimeDomain::kFps25);
    FAttributes node;
    node.setInt("Type", TTimeDomain::kMusical);
    node.setObject("Signature Track", signature.get(), false);
    ASSERT_TRUE(domain.restoreAttributes(node));
    ASSERT_TRUE(domain.isMusical());
    EXPECT_EQ(domain.getSignatureTrack(), static_cast<Krelthorn::ISignatureTrack*>(signature.get()));
    // The default tempo track made by class identifier runs at 60.
    EXPECT_DOUBLE_EQ(TTimeDomain::convert(TTimeDomain(), domain, 1.0), 480.0);
}

TEST_F(TTimeTest, StoredFormOfALinearTime) {
    TTime time(TTimeDomain(TTimeDomain::kSamples, 44100.0), 88200.0);
    FAttributes stored;
    ASSERT_TRUE(time.storeAttributes(stored));
    double value = 0.0;
    ASSERT_TRUE(stored.getDouble("Time", value));
    EXPECT_EQ(value, 88200.0);
    FAttributes* node = stored.getSubAttributes("Domain");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->intValue("Type"), TTimeDomain::kSamples);
    double period = 0.0;
    ASSERT_TRUE(node->getDouble("Period", period));
    EXPECT_EQ(period, 1.0 / 44100.0);
    EXPECT_FALSE(node->hasAttribute("Tempo Track"));
}

TEST_F(TTimeTest, ArchiveFlagLeavesOutTheTracks) {
    const TTime time(musical(), 480.0);
    FAttributes stored;
    FArchiveFlags::set(FArchiveFlags::kOmitTrackReferences);
    ASSERT_TRUE(TTime(time).storeAttributes(stored));
    FArchiveFlags::set(0);
    FAttributes* node = stored.getSubAttributes("Domain");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->intValue("Type"), TTimeDomain::kMusical);
    EXPECT_FALSE(node->hasAttribute("Tempo Track"));
    EXPECT_FALSE(node->hasAttribute("Signature Track"));
    EXPECT_FALSE(node->hasAttribute("Period"));

    FAttributes full;
    ASSERT_TRUE(TTime(time).storeAttributes(full));
    EXPECT_TRUE(full.getSubAttributes("Domain")->hasAttribute("Tempo Track"));
    EXPECT_TRUE(full.getSubAttributes("Domain")->hasAttribute("Signature Track"));
}

TEST_F(TTimeTest, BinaryFormRoundTripsEveryType) {
    const std::vector<TTime> times = ttimeTestEveryType(musical());
    for (Krelthorn::int16 order : {0, 1}) {
        for (const TTime& written : times) {
            TTime copy(written);
            CmRef<CmObject> read = TestSupport::objectRoundTrip(&copy, order, "TTime");
            ASSERT_TRUE(read) << written.getDomain().getType();
            const auto& time = static_cast<const TTime&>(*read);
            ttimeTestExpectSameTime(time, written);
            if (written.getDomain().isMusical()) {
                EXPECT_DOUBLE_EQ(time.getValueIn(TTimeDomain()), written.getValueIn(TTimeDomain()));
                EXPECT_NE(time.getDomain().getSignatureTrack(), nullptr);
            }
        }
    }
}

// The binary form of a time, as TTime::writeBinary writes it.
std::vector<char> ttimeTestBinaryForm(TTime& time) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    {
        FBinaryObjectArchive writer(stream.get(), true);
        EXPECT_TRUE(time.writeBinary(writer));
    }
    const auto* bytes = static_cast<const char*>(stream->getData());
    return std::vector<char>(bytes, bytes + stream->getSize());
}

TEST_F(TTimeTest, TruncatedBinaryFormIsRefusedAndChangesNothing) {
    for (TTime written : ttimeTestEveryType(musical())) {
        const std::vector<char> bytes = ttimeTestBinaryForm(written);
        for (std::size_t length = 0; length < bytes.size(); ++length) {
            CmRef<FMemoryStream> stream(
                new FMemoryStream(bytes.data(), static_cast<int32>(length), true));
            FBinaryObjectArchive reader(stream.get(), false);
            TTime time(TTimeDomain(TTimeDomain::kFps25), 7.0);
            EXPECT_FALSE(time.readBinary(reader)) << written.getDomain().getType() << " at " << length;
            EXPECT_EQ(time.getValue(), 7.0);
            EXPECT_EQ(time.getDomain().getType(), TTimeDomain::kFps25);
        }
        // The whole form reads.
        CmRef<FMemoryStream> stream(new FMemoryStream(bytes.data(), static_cast<int32>(bytes.size()), true));
        FBinaryObjectArchive reader(stream.get(), false);
        TTime time;
        EXPECT_TRUE(time.readBinary(reader)) << written.getDomain().getType();
        EXPECT_EQ(time.getValue(), written.getValue());
    }
}

TEST_F(TTimeTest, BinaryMusicalFormWithoutTracksReadsAsSeconds) {
    TTime written(TTimeDomain(nullptr, nullptr), 480.0);
    const std::vector<char> bytes = ttimeTestBinaryForm(written);
    CmRef<FMemoryStream> stream(new FMemoryStream(bytes.data(), static_cast<int32>(bytes.size()), true));
    FBinaryObjectArchive reader(stream.get(), false);
    TTime time(musical(), 1.0);
    EXPECT_FALSE(time.readBinary(reader));
    EXPECT_EQ(time.getDomain().getType(), TTimeDomain::kSeconds);
    EXPECT_EQ(time.getValue(), 480.0);
    EXPECT_EQ(tempo->getRefCount(), 1);
}

TEST_F(TTimeTest, BinaryFormWithABadPeriodIsRefused) {
    TTime written(TTimeDomain(TTimeDomain::kFps25), 5.0);
    std::vector<char> bytes = ttimeTestBinaryForm(written);
    // The period is the last double; make it 0.
    ASSERT_GE(bytes.size(), 8u);
    for (std::size_t i = bytes.size() - 8; i < bytes.size(); ++i) bytes[i] = 0;
    CmRef<FMemoryStream> stream(new FMemoryStream(bytes.data(), static_cast<int32>(bytes.size()), true));
    FBinaryObjectArchive reader(stream.get(), false);
    TTime time(TTimeDomain(TTimeDomain::kFps24), 1.0);
    EXPECT_FALSE(time.readBinary(reader));
    EXPECT_EQ(time.getDomain().getType(), TTimeDomain::kFps24);
    EXPECT_EQ(time.getValue(), 1.0);
}

}  // namespace
