#include "vizo/source/audio/mfade.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/graphed/fdefaultpool.h"
#include "frame/source/graphed/fdefaults.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "frame/source/storage/fnpath.h"
#include "tests/support/objectroundtrip.h"
#include "tests/vizo/source/audio/audioversionarchive.h"
#include "vizo/source/audio/defaultfadecurves.h"
#include "vizo/source/audioprocess/minterpolator.h"

namespace {

// Removes the fade preference sections before and after a test, so that every test
// starts from a program without stored preferences.
class FadePrefsTest : public ::testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear() {
        FDefaultPool& pool = FDefaultPool::program();
        for (const char* name : {kFadeInSettingsSection, kFadeOutSettingsSection,
                                 kAutoFadeSettingsSection, DefaultFadeCurves::kSection})
            pool.removeSection(name, 0);
    }
};

CmRef<MInterpolator> fadeTestCurve(std::initializer_list<std::pair<double, double>> points) {
    CmRef<MInterpolator> curve(new MLinearInterpolator);
    for (const auto& [x, y] : points) curve->addPoint(x, y);
    curve->update();
    curve->computeBounds();
    return curve;
}


constexpr std::int32_t kFadeSentinel = 0x5EA1F00D;

}  // namespace

// --- fades ------------------------------------------------------------------------------

TEST_F(FadePrefsTest, LengthZeroThenTwoSecondsBringsBackTheSameCurveStretched) {
    MFadeIn fade;
    EXPECT_EQ(fade.setLength(1.0), nullptr);
    MInterpolator* curve = fade.getCurve();
    ASSERT_NE(curve, nullptr);
    // Give it a shape of its own so that a fresh default could not pass for it.
    curve->addPoint(0.5, 0.9);
    curve->update();
    EXPECT_NEAR(curve->evaluate(0.5), 0.9, 1e-9);

    EXPECT_EQ(fade.setLength(0.0), curve);
    EXPECT_EQ(fade.getCurve(), nullptr);
    EXPECT_EQ(fade.getSetAsideCurve(), curve);
    EXPECT_EQ(fade.getLength(), 0.0);

    EXPECT_EQ(fade.setLength(2.0), nullptr);
    EXPECT_EQ(fade.getCurve(), curve);
    EXPECT_EQ(fade.getSetAsideCurve(), nullptr);
    EXPECT_DOUBLE_EQ(fade.getLength(), 2.0);
    EXPECT_NEAR(curve->evaluate(1.0), 0.9, 1e-9);  // the bend moved with the stretch
    EXPECT_NEAR(curve->evaluate(2.0), 1.0, 1e-9);
}

TEST_F(FadePrefsTest, NonPositiveOrNotANumberSwitchesTheFadeOff) {
    for (double length : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(length);
        MFadeOut fade;
        fade.setLength(3.0);
        MInterpolator* curve = fade.getCurve();
        ASSERT_NE(curve, nullptr);
        EXPECT_EQ(fade.setLength(length), curve);
        EXPECT_EQ(fade.getCurve(), nullptr);
        EXPECT_EQ(fade.getLength(), 0.0);
        // Switched off twice keeps the first set-aside curve.
        EXPECT_EQ(fade.setLength(-2.0), nullptr);
        EXPECT_EQ(fade.getSetAsideCurve(), curve);
    }
}

TEST_F(FadePrefsTest, NewCurvesFollowTheKindAndTheLength) {
    MFadeIn in;
    MFadeOut out;
    in.setLength(4.0);
    out.setLength(4.0);
    ASSERT_NE(in.getCurve(), nullptr);
    ASSERT_NE(out.getCurve(), nullptr);
    EXPECT_TRUE(in.getCurve()->isA("MLinearInterpolator"));
    EXPECT_NEAR(in.getCurve()->evaluate(0.0), 0.0, 1e-9);
    EXPECT_NEAR(in.getCurve()->evaluate(1.0), 0.25, 1e-9);
    EXPECT_NEAR(in.getCurve()->evaluate(4.0), 1.0, 1e-9);
    EXPECT_NEAR(out.getCurve()->evaluate(0.0), 1.0, 1e-9);
    EXPECT_NEAR(out.getCurve()->evaluate(3.0), 0.25, 1e-9);
    EXPECT_NEAR(out.getCurve()->evaluate(4.0), 0.0, 1e-9);
    // The same length again changes nothing.
    MInterpolator* kept = in.getCurve();
    EXPECT_EQ(in.setLength(4.0), nullptr);
    EXPECT_EQ(in.getCurve(), kept);
}

TEST_F(FadePrefsTest, NewCurvesStartFromTheStoredDefaultCurve) {
    CmRef<MInterpolator> stored = fadeTestCurve({{0.0, 0.0}, {0.5, 0.8}, {1.0, 1.0}});
    storeDefaultFadeInCurve(stored.get());
    stored->movePoint(1, MPoint(0.5, 0.1));  // the preferences hold a copy
    MFadeIn fade;
    fade.setLength(2.0);
    ASSERT_NE(fade.getCurve(), nullptr);
    EXPECT_NEAR(fade.getCurve()->evaluate(1.0), 0.8, 1e-9);
    // A fade-out does not take the fade-in default.
    MFadeOut other;
    other.setLength(2.0);
    EXPECT_NEAR(other.getCurve()->evaluate(1.0), 0.5, 1e-9);
}

TEST_F(FadePrefsTest, FadeStartPositions) {
    struct Row {
        bool fadeIn;
        double fadeLength, offset, length, start;
    } rows[] = {
        {false, 0.5, 1.0, 4.0, 4.5},
        {false, 4.0, 1.0, 4.0, 1.0},
        {true, 0.5, 1.0, 4.0, 1.0},
        {true, 2.0, 0.0, 3.0, 0.0},
    };
    for (const Row& row : rows) {
        CmRef<MFade> fade(row.fadeIn ? static_cast<MFade*>(new MFadeIn)
                                     : static_cast<MFade*>(new MFadeOut));
        fade->setLength(row.fadeLength);
        EXPECT_DOUBLE_EQ(fade->startPosition(row.offset, row.length), row.start);
    }
    MFadeOut off;  // no curve: it would end with the event
    EXPECT_DOUBLE_EQ(off.startPosition(1.0, 4.0), 5.0);
}

TEST_F(FadePrefsTest, SetCurveCarriesTheRangesOverAndNullSwitchesOff) {
    MFadeOut fade;
    fade.setLength(2.0);
    CmRef<MInterpolator> next = fadeTestCurve({{0.0, 1.0}, {0.5, 0.5}, {1.0, 0.0}});
    MInterpolator* raw = next.get();
    fade.setCurve(next.detach());
    EXPECT_EQ(fade.getCurve(), raw);
    EXPECT_DOUBLE_EQ(fade.getLength(), 2.0);
    EXPECT_NEAR(raw->evaluate(1.0), 0.5, 1e-9);
    fade.setCurve(nullptr);
    EXPECT_EQ(fade.getCurve(), nullptr);
    EXPECT_EQ(fade.getLength(), 0.0);
    // The first curve of a fade keeps its own ranges.
    fade.setCurve(fadeTestCurve({{0.0, 1.0}, {3.0, 0.0}}).detach());
    EXPECT_DOUBLE_EQ(fade.getLength(), 3.0);
}

TEST_F(FadePrefsTest, CopiesCloneBothCurvesAndTheSplice) {
    MFadeIn fade;
    fade.setLength(1.0);
    fade.setSplice(0.3);
    MInterpolator* setAside = fade.setLength(0.0);
    fade.setCurve(fadeTestCurve({{0.0, 0.0}, {2.0, 1.0}}).detach());
    CmRef<MFadeIn> copy(static_cast<MFadeIn*>(fade.clone()));
    EXPECT_DOUBLE_EQ(copy->getSplice(), 0.3);
    ASSERT_NE(copy->getCurve(), nullptr);
    ASSERT_NE(copy->getSetAsideCurve(), nullptr);
    EXPECT_NE(copy->getCurve(), fade.getCurve());
    EXPECT_NE(copy->getSetAsideCurve(), setAside);
    EXPECT_TRUE(copy->getCurve()->isEqual(fade.getCurve()));
    EXPECT_TRUE(copy->getSetAsideCurve()->isEqual(setAside));
}

TEST(MFade, ClassRecords) {
    EXPECT_EQ(MFade::classRecord.getVersion(), 3);
    EXPECT_EQ(MFadeIn::classRecord.getVersion(), 0);
    EXPECT_EQ(MFadeOut::classRecord.getVersion(), 0);
    EXPECT_EQ(MAutoFadeSetting::classRecord.getVersion(), 0);
    EXPECT_EQ(MCrossFade::classRecord.getVersion(), 2);
    CmRef<CmObject> none(createObjectByName("MFade"));
    EXPECT_FALSE(none);
    for (const char* name : {"MFadeIn", "MFadeOut", "MAutoFadeSetting", "MCrossFade"}) {
        CmRef<CmObject> made(createObjectByName(name));
        ASSERT_TRUE(made) << name;
        EXPECT_TRUE(made->isTypeOf(name));
    }
    CmRef<CmObject> in(createObjectByName("MFadeIn"));
    EXPECT_EQ(static_cast<MFade*>(in.get())->getCurve(), nullptr);
    EXPECT_DOUBLE_EQ(static_cast<MFade*>(in.get())->getSplice(), 0.5);
}

// Each stored version of a fade: the curve, then what that version kept after it, and a
// sentinel after the fade's data to show that exactly its bytes were consumed.
TEST(MFade, BinaryVersionsZeroToThreeReadBack) {
    struct Row {
        std::int32_t version;
        std::int64_t pathMarker;  // version 1 only
        double splice;            // expected after the read
    } rows[] = {{0, 0, 0.5}, {1, 0, 0.5}, {1, 1, 0.5}, {2, 0, 0.5}, {3, 0, 0.125}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "version " << row.version << " marker "
                                        << row.pathMarker);
        CmRef<FMemoryStream> stream(new FMemoryStream);
        CmRef<MInterpolator> curve = fadeTestCurve({{0.0, 1.0}, {0.25, 0.5}, {1.5, 0.0}});
        {
            FBinaryObjectArchive writer(stream.get(), true);
            ASSERT_TRUE(writer.writeObject(curve.get()));
            if (row.version == 0) {
                ASSERT_TRUE(writer.writeObject(nullptr));  // the old audio file entry
            } else if (row.version == 1) {
                ASSERT_TRUE(stream->writeInt64(row.pathMarker));
                if (row.pathMarker > 0) {
                    CmRef<FNPath> path(new FNPath("\\old\\take.wav", kPathFile));
                    ASSERT_TRUE(writer.writeObject(path.get()));
                }
            } else if (row.version >= 3) {
                ASSERT_TRUE(stream->writeDouble(0.125));
            }
            ASSERT_TRUE(stream->writeInt32(kFadeSentinel));
        }
        stream->rewind();
        AudioVersionArchive reader(stream.get(), {{"MFade", row.version}, {"MCrossFade", row.version}});
        MFadeOut fade;
        fade.setLength(1.0);
        fade.setLength(0.0);  // something set aside, which a read drops
        ASSERT_TRUE(fade.readBinary(reader));
        ASSERT_NE(fade.getCurve(), nullptr);
        EXPECT_TRUE(fade.getCurve()->isEqual(curve.get()));
        EXPECT_DOUBLE_EQ(fade.getLength(), 1.5);
        EXPECT_EQ(fade.getSetAsideCurve(), nullptr);
        EXPECT_DOUBLE_EQ(fade.getSplice(), row.splice);
        Krelthorn::int32 sentinel = 0;
        ASSERT_TRUE(stream->readInt32(sentinel));
        EXPECT_EQ(sentinel, kFadeSentinel);
    }
}

TEST(MFade, BinaryRoundTripThroughTheObjectArchive) {
    for (Krelthorn::int16 order : {0, 1}) {
        MFadeOut fade;
        fade.setCurve(fadeTestCurve({{0.0, 1.0}, {0.2, 0.3}, {0.7, 0.0}}).detach());
        fade.setSplice(0.75);
        CmRef<CmObject> read = TestSupport::objectRoundTrip(&fade, order, "MFade");
        ASSERT_TRUE(read);
        ASSERT_TRUE(read->isTypeOf("MFadeOut"));
        auto* back = static_cast<MFade*>(read.get());
        ASSERT_NE(back->getCurve(), nullptr);
        EXPECT_TRUE(back->getCurve()->isEqual(fade.getCurve()));
        EXPECT_DOUBLE_EQ(back->getSplice(), 0.75);

        MFadeIn off;  // a fade without a curve stays without one
        CmRef<CmObject> readOff = TestSupport::objectRoundTrip(&off, order, "MFade");
        ASSERT_TRUE(readOff);
        EXPECT_EQ(static_cast<MFade*>(readOff.get())->getCurve(), nullptr);
    }
}

TEST(MFade, TruncatedFormsFailWithoutChangingTheFade) {
    CmRef<FMemoryStream> full(new FMemoryStream);
    {
        FBinaryObjectArchive writer(full.get(), true);
        CmRef<MInterpolator> curve = fadeTestCurve({{0.0, 0.0}, {1.0, 1.0}});
        ASSERT_TRUE(writer.writeObject(curve.get()));
        ASSERT_TRUE(full->writeDouble(0.25));
    }
    const auto* bytes = static_cast<const char*>(full->getData());
    const auto size = full->getSize();
    for (std::int32_t version : {1, 3}) {
        for (Krelthorn::int64 cut = 0; cut < size; ++cut) {
            SCOPED_TRACE(testing::Message() << "version " << version << " cut " << cut);
            CmRef<FMemoryStream> stream(new FMemoryStream);
            stream->writeRaw(bytes, cut);
            stream->rewind();
            AudioVersionArchive reader(stream.get(), {{"MFade", version}, {"MCrossFade", version}});
            MFadeIn fade;
            fade.setLength(2.0);
            MInterpolator* before = fade.getCurve();
            EXPECT_FALSE(fade.readBinary(reader));
            EXPECT_NE(reader.getError(), kArchiveOk);
            EXPECT_EQ(fade.getCurve(), before);
            EXPECT_DOUBLE_EQ(fade.getSplice(), 0.5);
        }
    }
}

TEST(MFade, AnObjectOfAnotherClassInPlaceOfTheCurveIsRefused) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    {
        FBinaryObjectArchive writer(stream.get(), true);
        CmRef<MPoint> point(new MPoint(1.0, 2.0));
        ASSERT_TRUE(writer.writeObject(point.get()));
        ASSERT_TRUE(stream->writeDouble(0.25));
    }
    stream->rewind();
    AudioVersionArchive reader(stream.get(), {{"MFade", 3}, {"MCrossFade", 3}});
    MFadeIn fade;
    EXPECT_FALSE(fade.readBinary(reader));
    EXPECT_EQ(fade.getCurve(), nullptr);
}

TEST(MFade, AttributesCarryTheCurveButNotTheSplice) {
    MFadeIn fade;
    fade.setCurve(fadeTestCurve({{0.0, 0.0}, {0.4, 0.9}, {1.2, 1.0}}).detach());
    fade.setSplice(0.2);
    CmRef<FAttributes> attributes(new FAttributes);
    ASSERT_TRUE(fade.storeAttributes(*attributes));
    EXPECT_TRUE(attributes->hasAttribute("Curve"));
    MFadeIn back;
    ASSERT_TRUE(back.restoreAttributes(*attributes));
    ASSERT_NE(back.getCurve(), nullptr);
    EXPECT_TRUE(back.getCurve()->isEqual(fade.getCurve()));
    EXPECT_DOUBLE_EQ(back.getSplice(), 0.5);

    MFadeIn off;
    CmRef<FAttributes> empty(new FAttributes);
    ASSERT_TRUE(off.storeAttributes(*empty));
    EXPECT_FALSE(empty->hasAttribute("Curve"));
    ASSERT_TRUE(back.restoreAttributes(*empty));
    EXPECT_EQ(back.getCurve(), nullptr);
}

// --- preferences ------------------------------------------------------------------------

TEST_F(FadePrefsTest, DefaultCurvesAndLengths) {
    CmRef<MInterpolator> in(defaultFadeInCurve());
    CmRef<MInterpolator> out(defaultFadeOutCurve());
    ASSERT_TRUE(in);
    ASSERT_TRUE(out);
    EXPECT_TRUE(in->isEqual(fadeTestCurve({{0.0, 0.0}, {1.0, 1.0}}).get()));
    EXPECT_TRUE(out->isEqual(fadeTestCurve({{0.0, 1.0}, {1.0, 0.0}}).get()));
    EXPECT_EQ(defaultFadeInLength(), 0.0);
    EXPECT_EQ(defaultFadeOutLength(), 0.0);

    storeDefaultFadeOutLength(0.75);
    storeDefaultFadeInLength(0.25);
    EXPECT_DOUBLE_EQ(defaultFadeOutLength(), 0.75);
    EXPECT_DOUBLE_EQ(defaultFadeInLength(), 0.25);

    CmRef<MInterpolator> shaped = fadeTestCurve({{0.0, 1.0}, {0.1, 0.2}, {1.0, 0.0}});
    storeDefaultFadeOutCurve(shaped.get());
    storeDefaultFadeOutCurve(nullptr);  // stores nothing
    CmRef<MInterpolator> first(defaultFadeOutCurve());
    CmRef<MInterpolator> second(defaultFadeOutCurve());
    EXPECT_TRUE(first->isEqual(shaped.get()));
    EXPECT_NE(first.get(), second.get());  // each answer is a copy of its own
    EXPECT_NE(first.get(), shaped.get());
}

TEST_F(FadePrefsTest, DefaultAutoFadeSettingIsOffTenMillisecondsAndLinear) {
    EXPECT_EQ(MAutoFadeSetting::getDefault(false), nullptr);
    ASSERT_TRUE(MAutoFadeSetting::installDefault());
    MAutoFadeSetting* setting = MAutoFadeSetting::getDefault(false);
    ASSERT_NE(setting, nullptr);
    EXPECT_EQ(setting->getFlags(), 0);
    EXPECT_DOUBLE_EQ(setting->getFadeLength(), 0.01);
    ASSERT_TRUE(setting->hasAllCurves());
    for (MInterpolator* curve : {setting->getFadeInCurve(), setting->getFadeOutCurve(),
                                 setting->getCrossfadeInCurve(), setting->getCrossfadeOutCurve()})
        EXPECT_TRUE(curve->isA("MLinearInterpolator"));
    EXPECT_TRUE(setting->getFadeInCurve()->isEqual(fadeTestCurve({{0, 0}, {1, 1}}).get()));
    EXPECT_TRUE(setting->getFadeOutCurve()->isEqual(fadeTestCurve({{0, 1}, {1, 0}}).get()));
    EXPECT_NE(setting->getCrossfadeInCurve(), setting->getFadeInCurve());
    EXPECT_TRUE(setting->getCrossfadeInCurve()->isEqual(setting->getFadeInCurve()));
    EXPECT_TRUE(setting->getCrossfadeOutCurve()->isEqual(setting->getFadeOutCurve()));

    // A stored setting is left as the user made it.
    setting->setFlags(MAutoFadeSetting::kAutoFadeIn);
    ASSERT_TRUE(MAutoFadeSetting::installDefault());
    EXPECT_EQ(MAutoFadeSetting::getDefault(false)->getFlags(), MAutoFadeSetting::kAutoFadeIn);
}

TEST_F(FadePrefsTest, OnlyACompleteSettingIsStoredAsTheDefault) {
    MAutoFadeSetting setting;
    setting.setFlags(MAutoFadeSetting::kAutoFadeOut | MAutoFadeSetting::kAutoCrossfade);
    setting.setFadeLength(0.02);
    setting.setFadeInCurve(makeDefaultLinearFadeCurve(true, 1.0));
    setting.setFadeOutCurve(makeDefaultLinearFadeCurve(false, 1.0));
    setting.setCrossfadeInCurve(makeDefaultLinearFadeCurve(true, 1.0));
    EXPECT_FALSE(MAutoFadeSetting::storeDefault(&setting));
    EXPECT_FALSE(MAutoFadeSetting::storeDefault(nullptr));
    EXPECT_EQ(MAutoFadeSetting::getDefault(false), nullptr);

    setting.setCrossfadeOutCurve(makeDefaultLinearFadeCurve(false, 1.0));
    ASSERT_TRUE(MAutoFadeSetting::storeDefault(&setting));
    MAutoFadeSetting* stored = MAutoFadeSetting::getDefault(false);
    ASSERT_NE(stored, nullptr);
    EXPECT_NE(stored, &setting);
    EXPECT_TRUE(stored->isEqual(&setting));
    CmRef<MAutoFadeSetting> copy(MAutoFadeSetting::getDefault(true));
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), stored);
    EXPECT_TRUE(copy->isEqual(&setting));
}

TEST_F(FadePrefsTest, DefaultFadeCurvesComeFromTheCrossfadePreset) {
    CmRef<MInterpolator> out(DefaultFadeCurves::fadeOut());
    CmRef<MInterpolator> in(DefaultFadeCurves::fadeIn());
    ASSERT_TRUE(out);
    ASSERT_TRUE(in);
    EXPECT_TRUE(out->isEqual(fadeTestCurve({{0.0, 1.0}, {1.0, 0.0}}).get()));
    EXPECT_TRUE(in->isEqual(fadeTestCurve({{0.0, 0.0}, {1.0, 1.0}}).get()));

    // A preset with only a fade-out curve: that side comes from it, the other stays the
    // straight line.
    CmRef<MInterpolator> shaped = fadeTestCurve({{0.0, 1.0}, {0.3, 0.1}, {1.0, 0.0}});
    auto* preset = new FAttributes;
    auto* side = new FAttributes;
    shaped->addRefCount();
    ASSERT_TRUE(side->setObject(DefaultFadeCurves::kCurveKey, shaped.get(), true));
    ASSERT_TRUE(preset->setObject(DefaultFadeCurves::kFadeOutKey, side, true));
    FDefaults* section = FDefaultPool::program().getSection(DefaultFadeCurves::kSection);
    ASSERT_NE(section, nullptr);
    ASSERT_TRUE(section->setObject(DefaultFadeCurves::kPresetKey, preset));

    CmRef<MInterpolator> fromPreset(DefaultFadeCurves::fadeOut());
    ASSERT_TRUE(fromPreset);
    EXPECT_NE(fromPreset.get(), shaped.get());
    EXPECT_TRUE(fromPreset->isEqual(shaped.get()));
    CmRef<MInterpolator> stillLine(DefaultFadeCurves::fadeIn());
    EXPECT_TRUE(stillLine->isEqual(fadeTestCurve({{0.0, 0.0}, {1.0, 1.0}}).get()));
}

// --- automatic fade settings ------------------------------------------------------------

namespace {
CmRef<MAutoFadeSetting> fadeFullSetting() {
    CmRef<MAutoFadeSetting> setting(new MAutoFadeSetting);
    setting->setFlags(7);
    setting->setFadeLength(0.05);
    setting->setFadeInCurve(fadeTestCurve({{0, 0}, {0.5, 0.7}, {1, 1}}).detach());
    setting->setFadeOutCurve(fadeTestCurve({{0, 1}, {1, 0}}).detach());
    setting->setCrossfadeInCurve(fadeTestCurve({{0, 0}, {2, 1}}).detach());
    setting->setCrossfadeOutCurve(fadeTestCurve({{0, 1}, {0.2, 0.4}, {2, 0}}).detach());
    return setting;
}
}  // namespace

TEST(MAutoFadeSetting, EqualityLooksAtEveryFieldAndCurve) {
    CmRef<MAutoFadeSetting> a = fadeFullSetting();
    CmRef<MAutoFadeSetting> b(static_cast<MAutoFadeSetting*>(a->clone()));
    EXPECT_TRUE(a->isEqual(b.get()));
    EXPECT_NE(a->getFadeInCurve(), b->getFadeInCurve());

    b->getCrossfadeOutCurve()->movePoint(1, MPoint(0.2, 0.6));
    b->getCrossfadeOutCurve()->update();
    EXPECT_FALSE(a->isEqual(b.get()));  // only one curve's shape differs

    CmRef<MAutoFadeSetting> c(static_cast<MAutoFadeSetting*>(a->clone()));
    c->setFadeOutCurve(nullptr);
    EXPECT_FALSE(a->isEqual(c.get()));
    EXPECT_FALSE(c->isEqual(a.get()));
    CmRef<MAutoFadeSetting> d(static_cast<MAutoFadeSetting*>(a->clone()));
    d->setFlags(3);
    EXPECT_FALSE(a->isEqual(d.get()));
    CmRef<MAutoFadeSetting> e(static_cast<MAutoFadeSetting*>(a->clone()));
    e->setFadeLength(0.06);
    EXPECT_FALSE(a->isEqual(e.get()));
    MFadeIn other;
    EXPECT_FALSE(a->isEqual(&other));
    EXPECT_FALSE(a->isEqual(nullptr));
    MAutoFadeSetting empty1, empty2;
    EXPECT_TRUE(empty1.isEqual(&empty2));
}

TEST(MAutoFadeSetting, SettingTheSameCurveAgainKeepsIt) {
    MAutoFadeSetting setting;
    MInterpolator* curve = makeDefaultLinearFadeCurve(true, 1.0);
    setting.setFadeInCurve(curve);
    curve->addRefCount();  // the caller hands the same object over once more
    setting.setFadeInCurve(curve);
    EXPECT_EQ(setting.getFadeInCurve(), curve);
    EXPECT_EQ(curve->getRefCount(), 1);
}

TEST(MAutoFadeSetting, BinaryAndAttributeFormsReadBackEqual) {
    CmRef<MAutoFadeSetting> setting = fadeFullSetting();
    for (Krelthorn::int16 order : {0, 1}) {
        CmRef<CmObject> read =
            TestSupport::objectRoundTrip(setting.get(), order, "MAutoFadeSetting");
        ASSERT_TRUE(read);
        EXPECT_TRUE(read->isEqual(setting.get()));
    }
    MAutoFadeSetting partial;
    partial.setFlags(2);
    partial.setCrossfadeInCurve(fadeTestCurve({{0, 0}, {1, 1}}).detach());
    CmRef<CmObject> readPartial = TestSupport::objectRoundTrip(&partial, 0, "MAutoFadeSetting");
    ASSERT_TRUE(readPartial);
    EXPECT_TRUE(readPartial->isEqual(&partial));

    CmRef<FAttributes> attributes(new FAttributes);
    ASSERT_TRUE(setting->storeAttributes(*attributes));
    for (const char* key : {"Flags", "Fade Length", "FadeIn Curve", "FadeOut Curve",
                            "Crossfade In Curve", "Crossfade Out Curve"})
        EXPECT_TRUE(attributes->hasAttribute(key)) << key;
    MAutoFadeSetting back;
    ASSERT_TRUE(back.restoreAttributes(*attributes));
    EXPECT_TRUE(back.isEqual(setting.get()));
}

// --- the crossfade record of older projects ----------------------------------------------

TEST(MCrossFade, EachStoredVersionReadsBothCurvesAndNothingMore) {
    for (std::int32_t version : {0, 1, 2}) {
        SCOPED_TRACE(version);
        CmRef<FMemoryStream> stream(new FMemoryStream);
        CmRef<MInterpolator> left = fadeTestCurve({{0, 1}, {1, 0}});
        CmRef<MInterpolator> right = fadeTestCurve({{0, 0}, {0.5, 0.9}, {1, 1}});
        {
            FBinaryObjectArchive writer(stream.get(), true);
            ASSERT_TRUE(writer.writeObject(left.get()));
            ASSERT_TRUE(writer.writeObject(right.get()));
            ASSERT_TRUE(writer.writeObject(nullptr));  // no linked event
            if (version < 2) {
                ASSERT_TRUE(stream->writeInt32(77));
            }
            if (version == 0) {
                ASSERT_TRUE(writer.writeObject(nullptr));
            }
            if (version == 1) {
                ASSERT_TRUE(stream->writeInt64(1));
                CmRef<FNPath> path(new FNPath("\\old\\x.wav", kPathFile));
                ASSERT_TRUE(writer.writeObject(path.get()));
            }
            ASSERT_TRUE(stream->writeInt32(kFadeSentinel));
        }
        stream->rewind();
        AudioVersionArchive reader(stream.get(), {{"MFade", version}, {"MCrossFade", version}});
        MCrossFade crossfade;
        ASSERT_TRUE(crossfade.readBinary(reader));
        ASSERT_NE(crossfade.getLeftCurve(), nullptr);
        ASSERT_NE(crossfade.getRightCurve(), nullptr);
        EXPECT_TRUE(crossfade.getLeftCurve()->isEqual(left.get()));
        EXPECT_TRUE(crossfade.getRightCurve()->isEqual(right.get()));
        EXPECT_EQ(crossfade.getLinkedEvent(), nullptr);
        Krelthorn::int32 sentinel = 0;
        ASSERT_TRUE(stream->readInt32(sentinel));
        EXPECT_EQ(sentinel, kFadeSentinel);

        CmRef<MCrossFade> copy(static_cast<MCrossFade*>(crossfade.clone()));
        EXPECT_EQ(copy->getLeftCurve(), crossfade.getLeftCurve());  // shared references
    }
}

TEST(MCrossFade, ItIsNeverWritten) {
    MCrossFade crossfade;
    CmRef<FMemoryStream> stream(new FMemoryStream);
    FBinaryObjectArchive probe(stream.get(), true);
    const auto before = stream->getSize();
    EXPECT_TRUE(crossfade.writeBinary(probe));
    EXPECT_EQ(stream->getSize(), before);
    CmRef<FAttributes> attributes(new FAttributes);
    EXPECT_TRUE(crossfade.storeAttributes(*attributes));
    EXPECT_FALSE(attributes->hasAttribute("Left Curve"));
    EXPECT_FALSE(attributes->hasAttribute("Right Curve"));
}

TEST(MCrossFade, AttributesGiveBothCurves) {
    CmRef<FAttributes> attributes(new FAttributes);
    CmRef<MInterpolator> left = fadeTestCurve({{0, 1}, {1, 0}});
    left->addRefCount();
    ASSERT_TRUE(attributes->setObject("Left Curve", left.get(), true));
    CmRef<MInterpolator> right = fadeTestCurve({{0, 0}, {1, 1}});
    right->addRefCount();
    ASSERT_TRUE(attributes->setObject("Right Curve", right.get(), true));
    MCrossFade crossfade;
    ASSERT_TRUE(crossfade.restoreAttributes(*attributes));
    EXPECT_TRUE(crossfade.getLeftCurve() && crossfade.getLeftCurve()->isEqual(left.get()));
    EXPECT_TRUE(crossfade.getRightCurve() && crossfade.getRightCurve()->isEqual(right.get()));
    EXPECT_EQ(crossfade.getLinkedEvent(), nullptr);
}
