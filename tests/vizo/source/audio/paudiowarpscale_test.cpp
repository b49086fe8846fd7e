#include "vizo/source/audio/paudiowarpscale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fattributexmlarchive.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "tests/support/allocationcap.h"
#include "tests/support/expandingstream.h"
#include "tests/support/objectroundtrip.h"
#include "tests/vizo/source/project/activeproject.h"
#include "tests/vizo/source/project/ctxfixtures.h"
#include "vizo/source/project/iprojectdocument.h"
#include "vizo/source/project/mprojectmanager.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/timeedit/twarpcontext.h"
#include "vizo/source/transport/ttime.h"

namespace {

using Krelthorn::int32;

struct PwsTabValues {
    double position;
    double warped;
};

CmRef<PAudioWarpScale> pwsScale(const std::vector<PwsTabValues>& values) {
    CmRef<PAudioWarpScale> scale(new PAudioWarpScale);
    for (const PwsTabValues& v : values) EXPECT_TRUE(scale->addTab(new PWarpTab(v.position, v.warped)));
    return scale;
}

std::vector<PwsTabValues> pwsTabsOf(const PAudioWarpScale& scale) {
    std::vector<PwsTabValues> out;
    for (int32 i = 0; i < scale.getTabCount(); ++i)
        out.push_back({scale.getTab(i)->getPosition(), scale.getTab(i)->getWarped()});
    return out;
}

bool operator==(const PwsTabValues& a, const PwsTabValues& b) {
    return a.position == b.position && a.warped == b.warped;
}

std::ostream& operator<<(std::ostream& out, const PwsTabValues& v) {
    return out << "(" << v.position << ", " << v.warped << ")";
}

// A context whose domain is the ownerless scale's sample domain (samples at 44100 Hz
// without a project), origin 0: positions pass into and out of it unchanged.
void pwsSampleContext(TWarpContext& context) {
    context.setDomain(TTimeDomain(TTimeDomain::kSamples, 44100.0));
}

// 120 beats a minute (960 ticks a second) up to 4 s (3840 ticks), then 60 (480 ticks a
// second), so that where a musical conversion happens changes its result.
using PwsTempoTrack = CtxTempoTrack;

// Stands in for a clip whose own time domain is musical: the only way a scale warps
// into ticks.
class PwsMusicalScale : public PAudioWarpScale {
public:
    explicit PwsMusicalScale(Krelthorn::ITempoTrack* tempo) : tempo(tempo) {}
    TTimeDomain getWarpedDomain() const override { return TTimeDomain(tempo, nullptr); }

private:
    Krelthorn::ITempoTrack* tempo;
};

std::vector<char> pwsBytes(std::initializer_list<std::int32_t> counts, std::initializer_list<double> values) {
    std::vector<char> bytes;
    for (std::int32_t c : counts) {
        const char* p = reinterpret_cast<const char*>(&c);
        bytes.insert(bytes.end(), p, p + sizeof c);
    }
    for (double v : values) {
        const char* p = reinterpret_cast<const char*>(&v);
        bytes.insert(bytes.end(), p, p + sizeof v);
    }
    return bytes;
}

// The scale's own binary part read straight from the bytes (least significant byte
// first), as a reader of an older archive hands it over.
bool pwsReadBody(PAudioWarpScale& scale, const std::vector<char>& bytes, std::int32_t* error = nullptr) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    stream->byteOrder = 0;
    if (!bytes.empty()) stream->writeRaw(bytes.data(), static_cast<Krelthorn::int64>(bytes.size()));
    stream->rewind();
    FBinaryObjectArchive archive(stream.get(), false);
    const bool read = scale.readBinary(archive);
    if (error) *error = archive.getError();
    return read;
}

}  // namespace

// --- the two mappings ---

TEST(PAudioWarpScale, WarpTableGivesTheTabMappingInBothDirections) {
    enum Direction { kWarp, kUnwarp };
    const std::vector<PwsTabValues> none;
    const std::vector<PwsTabValues> one = {{1000, 480}};
    const std::vector<PwsTabValues> two = {{0, 0}, {44100, 960}};
    const std::vector<PwsTabValues> three = {{0, 0}, {44100, 960}, {88200, 1440}};
    // The second goes in front of the first (same position, other warped position).
    const std::vector<PwsTabValues> samePosition = {{500, 100}, {500, 900}};
    const std::vector<PwsTabValues> offset = {{1000, 100}, {2000, 300}, {4000, 500}};
    struct Row {
        const char* label;
        const std::vector<PwsTabValues>* tabs;
        Direction direction;
        double input;
        double expected;
    };
    const Row rows[] = {
        {"no tabs: warp passes", &none, kWarp, 12345.5, 12345.5},
        {"no tabs: unwarp passes", &none, kUnwarp, -77.25, -77.25},
        {"one tab: warp", &one, kWarp, 5.0, 480.0},
        {"one tab: warp far", &one, kWarp, -1e9, 480.0},
        {"one tab: unwarp", &one, kUnwarp, 3.0, 1000.0},
        {"two tabs: extended after", &two, kWarp, 66150, 1440},
        {"two tabs: extended before", &two, kWarp, -22050, -480},
        {"two tabs: inside", &two, kWarp, 11025, 240},
        {"two tabs: unwarp extended", &two, kUnwarp, 1440, 66150},
        {"two tabs at one position", &samePosition, kWarp, 12345, 900},
        {"two tabs at one position, before", &samePosition, kWarp, -5, 900},
        {"two tabs at one position: unwarp", &samePosition, kUnwarp, 7, 500},
        {"three tabs: second segment", &three, kWarp, 66150, 1200},
        {"three tabs: held after the last", &three, kWarp, 100000, 1440},
        {"three tabs: on the last", &three, kWarp, 88200, 1440},
        {"three tabs: before the first", &three, kWarp, -10, 0},
        {"three tabs: on a tab", &three, kWarp, 44100, 960},
        {"three tabs: first segment", &three, kWarp, 22050, 480},
        {"three tabs: unwarp inside", &three, kUnwarp, 1200, 66150},
        {"three tabs: unwarp after", &three, kUnwarp, 2000, 88200},
        {"three tabs: unwarp on a tab", &three, kUnwarp, 960, 44100},
        {"three tabs: unwarp before", &three, kUnwarp, -1, 0},
        {"first tab not at 0: before it", &offset, kWarp, 500, 0},
        {"first tab not at 0: on it", &offset, kWarp, 1000, 100},
        {"first tab not at 0: last segment", &offset, kWarp, 3000, 400},
        {"first tab not at 0: unwarp", &offset, kUnwarp, 200, 1500},
    };
    for (const Row& row : rows) {
        CmRef<PAudioWarpScale> scale = pwsScale(*row.tabs);
        TWarpContext context;
        pwsSampleContext(context);
        const double result = row.direction == kWarp ? scale->forward(row.input, context)
                                                     : scale->backward(row.input, context);
        // Tabs are hit exactly; everything else to the last bits.
        EXPECT_DOUBLE_EQ(result, row.expected) << row.label;
    }
}

TEST(PAudioWarpScale, PositionsOnATabGiveItsValueExactly) {
    // The span from the first to the second warped value overflows to infinity, so
    // interpolating at the first tab would give NaN (infinity times 0).
    CmRef<PAudioWarpScale> scale = pwsScale({{0, -1e308}, {10, 1e308}, {20, 1.5e308}});
    TWarpContext context;
    pwsSampleContext(context);
    EXPECT_EQ(scale->forward(0.0, context), -1e308);
    EXPECT_EQ(scale->forward(10.0, context), 1e308);
    EXPECT_EQ(scale->backward(-1e308, context), 0.0);
}

TEST(PAudioWarpScale, ContextDomainIsConvertedOnBothSides) {
    // Context in seconds: 1.5 s is 66150 samples, which warp to 1440 samples of the
    // warped domain (44100 Hz), handed back in seconds.
    CmRef<PAudioWarpScale> scale = pwsScale({{0, 0}, {44100, 960}});
    TWarpContext context;
    EXPECT_DOUBLE_EQ(scale->forward(1.5, context), 1440.0 / 44100.0);
    EXPECT_DOUBLE_EQ(scale->backward(1440.0 / 44100.0, context), 1.5);

    // The context holds the scale: its chain runs through it.
    TWarpContext chained(scale.get());
    EXPECT_DOUBLE_EQ(chained.forward(1.5), 1440.0 / 44100.0);
    EXPECT_DOUBLE_EQ(chained.backward(960.0 / 44100.0), 1.0);
}

TEST(PAudioWarpScale, ForwardAndBackwardUndoEachOther) {
    CmRef<PAudioWarpScale> scale = pwsScale({{0, 0}, {30000, 700}, {44100, 960}, {90000, 2000}});
    TWarpContext context;
    context.setOrigin(TTime(TTimeDomain(), 2.0));
    for (double seconds : {0.0, 0.1, 0.5, 0.68, 1.0, 1.7, 2.04}) {
        const double warped = scale->forward(seconds, context);
        EXPECT_NEAR(scale->backward(warped, context), seconds, 1e-12) << seconds;
    }
}

TEST(PAudioWarpScale, MusicalWarpedDomainConvertsAroundTheOrigin) {
    CmRef<PwsTempoTrack> tempo(new PwsTempoTrack);
    CmRef<PwsMusicalScale> scale(new PwsMusicalScale(tempo.get()));
    ASSERT_TRUE(scale->addTab(new PWarpTab(0, 0)));
    ASSERT_TRUE(scale->addTab(new PWarpTab(44100, 960)));
    TWarpContext context;  // seconds

    // Origin 0: 1 s = 44100 samples -> 960 ticks -> 1 s at 120 beats a minute.
    EXPECT_DOUBLE_EQ(scale->forward(1.0, context), 1.0);
    // Origin 3.5 s (3360 ticks): the 960 ticks reach 4320 ticks, past the tempo change,
    // which is 5 s, so 1.5 s after the origin.
    context.setOrigin(TTime(TTimeDomain(), 3.5));
    EXPECT_DOUBLE_EQ(scale->forward(1.0, context), 1.5);
    EXPECT_DOUBLE_EQ(scale->backward(1.5, context), 1.0);
    EXPECT_DOUBLE_EQ(scale->contextToWarped(1.5, context), 960.0);
    EXPECT_DOUBLE_EQ(scale->warpedToContext(960.0, context), 1.5);
}

TEST(PAudioWarpScale, ConversionsAlwaysApplyTheOrigin) {
    CmRef<PwsTempoTrack> tempo(new PwsTempoTrack);
    CmRef<PAudioWarpScale> scale(new PAudioWarpScale);
    TWarpContext context;
    context.setDomain(TTimeDomain(tempo.get(), nullptr));
    // Without origin: 960 ticks are 1 s.
    EXPECT_DOUBLE_EQ(scale->contextToSamples(960.0, context), 44100.0);
    EXPECT_DOUBLE_EQ(scale->samplesToContext(44100.0, context), 960.0);
    // From 3.5 s on, 960 ticks run from 3360 to 4320 ticks: 3.5 s to 5 s.
    context.setOrigin(TTime(TTimeDomain(), 3.5));
    EXPECT_DOUBLE_EQ(scale->contextToSamples(960.0, context), 1.5 * 44100.0);
    EXPECT_DOUBLE_EQ(scale->samplesToContext(1.5 * 44100.0, context), 960.0);
    EXPECT_DOUBLE_EQ(scale->contextToWarped(960.0, context), 1.5 * 44100.0);
    EXPECT_DOUBLE_EQ(scale->warpedToContext(1.5 * 44100.0, context), 960.0);
}

// --- domains ---

TEST(PAudioWarpScale, OwnerlessDomainsFollowTheActiveProjectRate) {
    CmRef<PAudioWarpScale> scale(new PAudioWarpScale);
    EXPECT_EQ(scale->getOwner(), nullptr);
    {
        const TTimeDomain samples = scale->getSampleDomain();
        EXPECT_EQ(samples.getType(), TTimeDomain::kSamples);
        EXPECT_DOUBLE_EQ(samples.getPeriod(), 1.0 / MRoot::kDefaultSampleRate);
    }
    {
        ActiveProjectAtRate project(48000.0);
        const TTimeDomain samples = scale->getSampleDomain();
        EXPECT_EQ(samples.getType(), TTimeDomain::kSamples);
        EXPECT_DOUBLE_EQ(samples.getPeriod(), 1.0 / 48000.0);
        const TTimeDomain warped = scale->getWarpedDomain();
        EXPECT_EQ(warped.getType(), TTimeDomain::kSamples);
        EXPECT_DOUBLE_EQ(warped.getPeriod(), 1.0 / 44100.0);

        // Positions count at the project rate, warped values at 44100 Hz.
        TWarpContext context;
        EXPECT_DOUBLE_EQ(scale->contextToSamples(1.0, context), 48000.0);
        EXPECT_DOUBLE_EQ(scale->contextToWarped(1.0, context), 44100.0);
        ASSERT_TRUE(scale->addTab(new PWarpTab(0, 0)));
        ASSERT_TRUE(scale->addTab(new PWarpTab(48000, 88200)));
        EXPECT_DOUBLE_EQ(scale->forward(0.5, context), 1.0);
    }
    // Derived anew: the project is gone.
    EXPECT_DOUBLE_EQ(scale->getSampleDomain().getPeriod(), 1.0 / MRoot::kDefaultSampleRate);
}

TEST(PAudioWarpScale, ScaleMadeForAnOwnerKeepsIt) {
    auto* clip = reinterpret_cast<PAudioClip*>(0x1000);  // never touched
    CmRef<PAudioWarpScale> scale(new PAudioWarpScale(clip));
    ASSERT_TRUE(scale->addTab(new PWarpTab(1, 2)));
    EXPECT_EQ(scale->getOwner(), clip);
    CmRef<CmObject> copy(scale->clone());
    EXPECT_EQ(static_cast<PAudioWarpScale*>(copy.get())->getOwner(), clip);
}

// --- nearest tab ---

TEST(PAudioWarpScale, FindNearestTabPrefersTheLowerTabOnATie) {
    CmRef<PAudioWarpScale> scale = pwsScale({{0, 0}, {100, 10}, {200, 20}});
    const struct {
        double position;
        int32 expected;
    } rows[] = {{150, 1}, {151, 2}, {149, 1}, {250, 2}, {200, 2}, {-5, 0}, {0, 0},
                {50, 0},  {51, 1},  {100, 1}, {199.5, 2}, {std::nan(""), 0}};
    for (const auto& row : rows) EXPECT_EQ(scale->findNearestTab(row.position), row.expected) << row.position;

    EXPECT_EQ(pwsScale({})->findNearestTab(5), 0);
    EXPECT_EQ(pwsScale({{100, 1}})->findNearestTab(5000), 0);
}

// --- the tab list ---

TEST(PAudioWarpScale, AddTabKeepsTheListInTabOrder) {
    CmRef<PAudioWarpScale> scale = pwsScale({{300, 30}, {100, 10}, {200, 20}, {0, 0}, {250, 25}});
    const std::vector<PwsTabValues> expected = {{0, 0}, {100, 10}, {200, 20}, {250, 25}, {300, 30}};
    EXPECT_EQ(pwsTabsOf(*scale), expected);
    EXPECT_FALSE(scale->addTab(nullptr));
    EXPECT_EQ(scale->getTabCount(), 5);
}

TEST(PAudioWarpScale, EqualTabGoesAfterAndSamePositionGoesBefore) {
    CmRef<PAudioWarpScale> scale = pwsScale({{0, 0}, {100, 10}, {200, 20}});
    PWarpTab* existing = scale->getTab(1);

    auto* equal = new PWarpTab(100, 10);
    ASSERT_TRUE(scale->addTab(equal));
    EXPECT_EQ(scale->indexOfTab(existing), 1);
    EXPECT_EQ(scale->indexOfTab(equal), 2);

    auto* secondEqual = new PWarpTab(100, 10);
    ASSERT_TRUE(scale->addTab(secondEqual));
    EXPECT_EQ(scale->indexOfTab(secondEqual), 3) << "after every equal tab";

    auto* other = new PWarpTab(100, 99);
    ASSERT_TRUE(scale->addTab(other));
    EXPECT_EQ(scale->indexOfTab(other), 1);
    EXPECT_EQ(scale->indexOfTab(existing), 2);

    // The same at the end of the list, where adding takes the short way.
    auto* lastEqual = new PWarpTab(200, 20);
    ASSERT_TRUE(scale->addTab(lastEqual));
    EXPECT_EQ(scale->indexOfTab(lastEqual), scale->getTabCount() - 1);
    auto* lastOther = new PWarpTab(200, 7);
    ASSERT_TRUE(scale->addTab(lastOther));
    EXPECT_EQ(scale->indexOfTab(lastOther), scale->getTabCount() - 3);
}

TEST(PAudioWarpScale, ShuffledTabsEndInAscendingPositions) {
    std::mt19937 random(47);
    std::vector<PwsTabValues> values;
    for (int i = 0; i < 200; ++i) values.push_back({static_cast<double>(i % 50) * 10.0, static_cast<double>(i)});
    std::shuffle(values.begin(), values.end(), random);
    CmRef<PAudioWarpScale> scale = pwsScale(values);
    ASSERT_EQ(scale->getTabCount(), 200);
    for (int32 i = 1; i < scale->getTabCount(); ++i)
        EXPECT_LE(scale->getTab(i - 1)->getPosition(), scale->getTab(i)->getPosition()) << i;
}

TEST(PAudioWarpScale, RemoveTabTakesThatVeryObjectAndReleasesIt) {
    CmRef<PAudioWarpScale> scale = pwsScale({{0, 0}, {100, 10}});
    PWarpTab* held = scale->getTab(1);
    held->addRefCount();  // kept, as an undo step would
    CmRef<PWarpTab> kept(held);

    PWarpTab lookalike(100, 10);
    EXPECT_FALSE(scale->removeTab(&lookalike));
    EXPECT_EQ(scale->indexOfTab(&lookalike), -1);
    EXPECT_FALSE(scale->removeTab(nullptr));
    EXPECT_EQ(scale->getTabCount(), 2);
    EXPECT_EQ(held->getRefCount(), 2);

    EXPECT_TRUE(scale->removeTab(held));
    EXPECT_EQ(scale->getTabCount(), 1);
    EXPECT_EQ(held->getRefCount(), 1) << "the scale released its reference";
    EXPECT_EQ(scale->indexOfTab(held), -1);
    EXPECT_FALSE(scale->removeTab(held));
    EXPECT_EQ(scale->getTab(5), nullptr);
    EXPECT_EQ(scale->getTab(-1), nullptr);
}

TEST(PWarpTab, CompareOrdersByPositionAndNeverEqualsAnotherWarpedPosition) {
    const struct {
        PwsTabValues a, b;
        std::int32_t expected;
    } rows[] = {
        {{100, 10}, {100, 10}, 0},
        {{200, 10}, {100, 10}, 1},
        {{100, 10}, {200, 10}, -1},
        {{100, 10}, {100, 20}, -1},
        {{100, 20}, {100, 10}, -1},
        {{200, 0}, {100, 999}, 1},
    };
    for (const auto& row : rows) {
        PWarpTab a(row.a.position, row.a.warped);
        PWarpTab b(row.b.position, row.b.warped);
        EXPECT_EQ(a.compare(&b), row.expected) << row.a << " vs " << row.b;
    }
}

TEST(PWarpTab, ClassRecordsMakeTabsAndScales) {
    CmRef<CmObject> tab(createObjectByName("PWarpTab"));
    ASSERT_TRUE(tab);
    ASSERT_TRUE(tab->isA("PWarpTab"));
    EXPECT_EQ(static_cast<PWarpTab*>(tab.get())->getPosition(), -1.0);
    EXPECT_EQ(static_cast<PWarpTab*>(tab.get())->getWarped(), -1.0);

    CmRef<CmObject> scale(createObjectByName("PAudioWarpScale"));
    ASSERT_TRUE(scale);
    EXPECT_STREQ(scale->getClassName(), "PAudioWarpScale");
    EXPECT_TRUE(scale->isA("TWarpScale"));
    EXPECT_TRUE(scale->isA("CmObject"));
    EXPECT_FALSE(scale->isA("PWarpFactor"));
    EXPECT_EQ(static_cast<PAudioWarpScale*>(scale.get())->getTabCount(), 0);
}

TEST(PAudioWarpScale, CloneOwnsCopiesOfTheTabs) {
    CmRef<PAudioWarpScale> scale = pwsScale({{0, 0}, {100, 10}, {200, 20}});
    CmRef<CmObject> made(scale->clone());
    ASSERT_TRUE(made && made->isA("PAudioWarpScale"));
    auto* copy = static_cast<PAudioWarpScale*>(made.get());
    EXPECT_EQ(pwsTabsOf(*copy), pwsTabsOf(*scale));
    for (int32 i = 0; i < copy->getTabCount(); ++i) EXPECT_NE(copy->getTab(i), scale->getTab(i));
    copy->getTab(1)->setPosition(150);
    EXPECT_EQ(scale->getTab(1)->getPosition(), 100);
    copy->removeTab(copy->getTab(0));
    EXPECT_EQ(scale->getTabCount(), 3);
}

// --- rescaling ---

TEST(PAudioWarpScale, ScalePositionsScalesWarpedValuesOfLinearScalesOnly) {
    CmRef<PAudioWarpScale> linear = pwsScale({{0, 0}, {100, 10}, {300, 50}});
    linear->scalePositions(0.5f);
    EXPECT_EQ(pwsTabsOf(*linear), (std::vector<PwsTabValues>{{0, 0}, {50, 5}, {150, 25}}));

    CmRef<PwsTempoTrack> tempo(new PwsTempoTrack);
    CmRef<PwsMusicalScale> musical(new PwsMusicalScale(tempo.get()));
    musical->addTab(new PWarpTab(100, 10));
    musical->addTab(new PWarpTab(300, 50));
    musical->scalePositions(0.5f);
    EXPECT_EQ(pwsTabsOf(*musical), (std::vector<PwsTabValues>{{50, 10}, {150, 50}}));
}

TEST(PAudioWarpScale, RescaleWarpedChangesMusicalScalesOnly) {
    CmRef<PwsTempoTrack> tempo(new PwsTempoTrack);
    CmRef<PwsMusicalScale> musical(new PwsMusicalScale(tempo.get()));
    musical->addTab(new PWarpTab(0, 0));
    musical->addTab(new PWarpTab(44100, 960));
    musical->addTab(new PWarpTab(88200, 1000));
    musical->rescaleWarped(120.0f, 90.0f);
    EXPECT_EQ(pwsTabsOf(*musical), (std::vector<PwsTabValues>{{0, 0}, {44100, 720}, {88200, 750}}));

    // The ratio is a 32-bit float: 100/120 rounded to float, not to double.
    musical->rescaleWarped(100.0f, 120.0f);
    musical->rescaleWarped(120.0f, 100.0f);
    const double ratioUp = static_cast<double>(120.0f / 100.0f);
    const double ratioDown = static_cast<double>(100.0f / 120.0f);
    EXPECT_EQ(musical->getTab(1)->getWarped(), 720.0 * ratioUp * ratioDown);
    EXPECT_NE(ratioDown, 100.0 / 120.0);

    CmRef<PAudioWarpScale> linear = pwsScale({{0, 0}, {44100, 960}});
    linear->rescaleWarped(120.0f, 90.0f);
    EXPECT_EQ(pwsTabsOf(*linear), (std::vector<PwsTabValues>{{0, 0}, {44100, 960}}));
}

TEST(PAudioWarpScale, RescaleWarpedIgnoresUnusableTempos) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float oldTempo, newTempo;
    } rows[] = {{0.0f, 120.0f}, {120.0f, 0.0f}, {-120.0f, 90.0f}, {nan, 90.0f}, {120.0f, nan}, {inf, 90.0f}, {120.0f, inf}};
    CmRef<PwsTempoTrack> tempo(new PwsTempoTrack);
    for (const auto& row : rows) {
        CmRef<PwsMusicalScale> musical(new PwsMusicalScale(tempo.get()));
        musical->addTab(new PWarpTab(44100, 960));
        musical->rescaleWarped(row.oldTempo, row.newTempo);
        EXPECT_EQ(musical->getTab(0)->getWarped(), 960.0) << row.oldTempo << " -> " << row.newTempo;
    }
}

// --- attribute form ---

TEST(PAudioWarpScale, AttributesThroughXmlKeepEveryTab) {
    CmRef<PAudioWarpScale> scale = pwsScale({{0, 0}, {44100.5, 960.25}, {88200, 1440}, {88200, 1440}});
    CmRef<FAttributes> attributes(new FAttributes);
    ASSERT_TRUE(scale->storeAttributes(*attributes));
    EXPECT_EQ(attributes->getQueueCount(PAudioWarpScale::kWarpTabList), 4);

    CmRef<FMemoryStream> stream(new FMemoryStream);
    {
        FAttributeXmlArchive writer(stream.get(), true);
        ASSERT_TRUE(writer.write("Clip", *attributes));
    }
    const std::string text(static_cast<const char*>(stream->getData()), static_cast<std::size_t>(stream->getSize()));
    EXPECT_NE(text.find("name=\"WarpTab\""), std::string::npos) << text;
    EXPECT_NE(text.find("class=\"PWarpTab\""), std::string::npos) << text;
    EXPECT_NE(text.find("name=\"Position\""), std::string::npos) << text;
    EXPECT_NE(text.find("name=\"Warped\""), std::string::npos) << text;
    stream->rewind();

    CmRef<PAudioWarpScale> back(new PAudioWarpScale);
    ASSERT_TRUE(FAttributeXmlArchive::readObjectFromXmlStream(*stream, "Clip", back.get()));
    EXPECT_EQ(pwsTabsOf(*back), pwsTabsOf(*scale));
}

TEST(PAudioWarpScale, RestoreAddsToExistingTabsInSortedOrder) {
    CmRef<FAttributes> attributes(new FAttributes);
    // Stored out of order, with something that is not a tab in between.
    attributes->queueObject(PAudioWarpScale::kWarpTabList, new PWarpTab(300, 30), true);
    attributes->queueObject(PAudioWarpScale::kWarpTabList, new FAttributes, true);
    attributes->queueObject(PAudioWarpScale::kWarpTabList, new PWarpTab(100, 10), true);

    CmRef<PAudioWarpScale> scale = pwsScale({{200, 20}});
    ASSERT_TRUE(scale->restoreAttributes(*attributes));
    EXPECT_EQ(pwsTabsOf(*scale), (std::vector<PwsTabValues>{{100, 10}, {200, 20}, {300, 30}}));

    // The restored tabs are the scale's own: moving one leaves the stored one alone, and
    // a second restore from the same tree makes tabs of its own again.
    scale->getTab(0)->setPosition(150);
    CmRef<PAudioWarpScale> second(new PAudioWarpScale);
    ASSERT_TRUE(second->restoreAttributes(*attributes));
    EXPECT_EQ(pwsTabsOf(*second), (std::vector<PwsTabValues>{{100, 10}, {300, 30}}));

    // No list: nothing to add.
    CmRef<FAttributes> empty(new FAttributes);
    CmRef<PAudioWarpScale> untouched = pwsScale({{1, 1}});
    EXPECT_TRUE(untouched->restoreAttributes(*empty));
    EXPECT_EQ(untouched->getTabCount(), 1);
}

TEST(PAudioWarpScale, StoredTreeOutlivesTheScale) {
    CmRef<FAttributes> attributes(new FAttributes);
    {
        CmRef<PAudioWarpScale> scale = pwsScale({{10, 1}, {20, 2}});
        ASSERT_TRUE(scale->storeAttributes(*attributes));
    }
    CmRef<PAudioWarpScale> back(new PAudioWarpScale);
    ASSERT_TRUE(back->restoreAttributes(*attributes));
    EXPECT_EQ(pwsTabsOf(*back), (std::vector<PwsTabValues>{{10, 1}, {20, 2}}));
}

TEST(PWarpTab, AttributeFormNeedsBothValues) {
    const struct {
        const char* label;
        bool position, warped, expected;
    } rows[] = {
        {"both", true, true, true},
        {"no position", false, true, false},
        {"no warped", true, false, false},
        {"nothing", false, false, false},
    };
    for (const auto& row : rows) {
        CmRef<FAttributes> attributes(new FAttributes);
        if (row.position) attributes->setFloat("Position", 12.5);
        if (row.warped) attributes->setFloat("Warped", 7.25);
        PWarpTab tab;
        EXPECT_EQ(tab.restoreAttributes(*attributes), row.expected) << row.label;
        EXPECT_EQ(tab.getPosition(), row.position ? 12.5 : -1.0) << row.label;
        EXPECT_EQ(tab.getWarped(), row.warped ? 7.25 : -1.0) << row.label;
    }
}

// --- binary form ---

TEST(PAudioWarpScale, BinaryFormRoundTripsInBothByteOrders) {
    CmRef<PAudioWarpScale> scale = pwsScale({{0, 0}, {44100.5, 960.25}, {-3, -1e300}, {88200, 1440}});
    for (Krelthorn::int16 order : {0, 1}) {
        CmRef<CmObject> read = TestSupport::objectRoundTrip(scale.get(), order, "PAudioWarpScale");
        ASSERT_TRUE(read) << order;
        EXPECT_EQ(pwsTabsOf(*static_cast<PAudioWarpScale*>(read.get())), pwsTabsOf(*scale)) << order;
    }
    // The stored body: count, then position and warped position of each tab.
    CmRef<FMemoryStream> stream(new FMemoryStream);
    stream->byteOrder = 0;
    {
        FBinaryObjectArchive writer(stream.get(), true);
        CmRef<PAudioWarpScale> small = pwsScale({{2, 3}});
        ASSERT_TRUE(small->writeBinary(writer));
    }
    const std::vector<char> expected = pwsBytes({1}, {2.0, 3.0});
    ASSERT_EQ(stream->getSize(), static_cast<Krelthorn::int64>(expected.size()));
    EXPECT_EQ(std::memcmp(stream->getData(), expected.data(), expected.size()), 0);
}

TEST(PAudioWarpScale, BinaryReadAddsToExistingTabs) {
    CmRef<PAudioWarpScale> scale = pwsScale({{150, 15}});
    ASSERT_TRUE(pwsReadBody(*scale, pwsBytes({2}, {300, 30, 100, 10})));
    EXPECT_EQ(pwsTabsOf(*scale), (std::vector<PwsTabValues>{{100, 10}, {150, 15}, {300, 30}}));
}

TEST(PAudioWarpScale, OtherClassVersionIsRefused) {
    CmRef<PAudioWarpScale> scale = pwsScale({{0, 0}, {100, 10}});
    std::vector<char> bytes = TestSupport::objectStoredBytes(scale.get());
    const char name[] = "PAudioWarpScale";  // with its terminating zero
    const auto found = std::search(bytes.begin(), bytes.end(), name, name + sizeof name);
    ASSERT_NE(found, bytes.end());
    const std::size_t at = static_cast<std::size_t>(found - bytes.begin()) + sizeof name;
    for (std::uint16_t version : {1, 2, 0xFFFF}) {
        std::memcpy(bytes.data() + at, &version, sizeof version);
        CmRef<FMemoryStream> stream(new FMemoryStream(bytes.data(), static_cast<int32>(bytes.size()), true));
        FBinaryObjectArchive reader(stream.get(), false);
        CmRef<CmObject> read(reader.readObject("PAudioWarpScale"));
        EXPECT_FALSE(read) << version;
        EXPECT_NE(reader.getError(), kArchiveOk) << version;
        // The archive knows the version now: a direct read takes nothing either.
        CmRef<PAudioWarpScale> direct(new PAudioWarpScale);
        EXPECT_FALSE(direct->readBinary(reader)) << version;
        EXPECT_EQ(direct->getTabCount(), 0) << version;
    }
    const std::uint16_t zero = 0;
    std::memcpy(bytes.data() + at, &zero, sizeof zero);
    CmRef<FMemoryStream> stream(new FMemoryStream(bytes.data(), static_cast<int32>(bytes.size()), true));
    FBinaryObjectArchive reader(stream.get(), false);
    CmRef<CmObject> read(reader.readObject("PAudioWarpScale"));
    ASSERT_TRUE(read);
    EXPECT_EQ(static_cast<PAudioWarpScale*>(read.get())->getTabCount(), 2);
}

TEST(PAudioWarpScale, BrokenBinaryBodiesFailWithoutLooping) {
    const int32 huge = std::numeric_limits<int32>::max();
    const struct {
        const char* label;
        std::vector<char> bytes;
        int32 tabsKept;
    } rows[] = {
        {"nothing", {}, 0},
        {"count cut short", {0x01, 0x00}, 0},
        {"count without tabs", pwsBytes({1}, {}), 0},
        {"half a tab", pwsBytes({1}, {5.0}), 0},
        {"negative count", pwsBytes({-1}, {5.0, 6.0}), 0},
        {"most negative count", pwsBytes({std::numeric_limits<int32>::min()}, {}), 0},
        {"huge count", pwsBytes({huge}, {5.0, 6.0}), 0},
        {"second tab cut", pwsBytes({2}, {5.0, 6.0, 7.0}), 0},
    };
    for (const auto& row : rows) {
        CmRef<PAudioWarpScale> scale(new PAudioWarpScale);
        std::int32_t error = kArchiveOk;
        EXPECT_FALSE(pwsReadBody(*scale, row.bytes, &error)) << row.label;
        EXPECT_NE(error, kArchiveOk) << row.label;
        EXPECT_EQ(scale->getTabCount(), row.tabsKept) << row.label;
    }
}

TEST(PAudioWarpScale, UnknownLengthStreamStopsAtTheFirstFailedRead) {
    // An expanding stream cannot tell its length: a huge count is taken as it stands and
    // reading stops where the bytes end.
    const std::vector<char> body = pwsBytes({std::numeric_limits<int32>::max()}, {1.0, 2.0, 3.0, 4.0});
    const TestSupport::PackedBytes plain(body.begin(), body.end());
    CmRef<FCompressionStream> stream = TestSupport::expandingStreamOf(plain, 0);
    FBinaryObjectArchive archive(stream.get(), false);
    CmRef<PAudioWarpScale> scale(new PAudioWarpScale);
    EXPECT_FALSE(scale->readBinary(archive));
    EXPECT_NE(archive.getError(), kArchiveOk);
    EXPECT_EQ(pwsTabsOf(*scale), (std::vector<PwsTabValues>{{1, 2}, {3, 4}}));
}

TEST(PAudioWarpScale, ClaimedTabCountAllocatesNothingForIt) {
    CmRef<PAudioWarpScale> scale = pwsScale({{0, 0}});
    std::vector<char> bytes = TestSupport::objectStoredBytes(scale.get());
    // The count stands right before the one tab's 16 bytes.
    const int32 huge = std::numeric_limits<int32>::max();
    std::memcpy(bytes.data() + bytes.size() - 20, &huge, 4);
    TestSupport::expectWithinAllocationCap([&bytes] {
        CmRef<FMemoryStream> stream(new FMemoryStream(bytes.data(), static_cast<int32>(bytes.size()), true));
        FBinaryObjectArchive reader(stream.get(), false);
        CmRef<CmObject> read(reader.readObject("PAudioWarpScale"));
        return !read && reader.getError() != kArchiveOk;
    });
}

TEST(PWarpTab, BinaryFormIsBothValuesOrNothing) {
    PWarpTab tab(4, 5);
    CmRef<CmObject> read = TestSupport::objectRoundTrip(&tab, 1, "PWarpTab");
    ASSERT_TRUE(read);
    EXPECT_EQ(static_cast<PWarpTab*>(read.get())->getPosition(), 4.0);
    EXPECT_EQ(static_cast<PWarpTab*>(read.get())->getWarped(), 5.0);

    const std::vector<char> half = pwsBytes({}, {9.0});
    CmRef<FMemoryStream> stream(new FMemoryStream);
    stream->byteOrder = 0;
    stream->writeRaw(half.data(), static_cast<Krelthorn::int64>(half.size()));
    stream->rewind();
    FBinaryObjectArchive archive(stream.get(), false);
    PWarpTab cut(1, 2);
    EXPECT_FALSE(cut.readBinary(archive));
    EXPECT_NE(archive.getError(), kArchiveOk);
    EXPECT_EQ(cut.getPosition(), 1.0);
    EXPECT_EQ(cut.getWarped(), 2.0);
}
