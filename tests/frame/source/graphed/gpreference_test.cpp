#include "frame/source/graphed/gpreference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/graphed/fdefaultpool.h"
#include "frame/source/graphed/fdefaults.h"
#include "frame/source/gui/ufloatvalue.h"
#include "frame/source/gui/uintvalue.h"
#include "frame/source/gui/urect.h"
#include "frame/source/gui/ustringlistvalue.h"
#include "frame/source/gui/ustringvalue.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fnpath.h"

namespace {

// The program side of a callback-bound entry: what it holds, and every call it got.
struct PrefProgramProbe {
    struct Call {
        std::int32_t mode;
        std::int32_t tag;
        std::int32_t number;
        std::string text;
        bool wasLive;
    };
    std::int32_t number = 0;
    std::string text;
    // The program accepts at most this number; larger ones are cut back.
    std::int32_t acceptedMaximum = 1 << 30;
    UValue* live = nullptr;
    std::vector<Call> calls;
};

PrefProgramProbe gPrefProbe;

void prefProbeCallback(UValue* value, std::int32_t mode) {
    const bool isText = value->isA("UStringValue");
    PrefProgramProbe::Call call{mode, value->getTag(), value->getInt(), "", value == gPrefProbe.live};
    if (isText) call.text = static_cast<UStringValue*>(value)->getString().getText();
    gPrefProbe.calls.push_back(call);
    if (mode == GPreferenceValue::kModeRead) {
        if (isText)
            static_cast<UStringValue*>(value)->setString(gPrefProbe.text.c_str());
        else
            value->setInt(gPrefProbe.number);
    } else if (isText) {
        gPrefProbe.text = call.text;
    } else {
        gPrefProbe.number = std::min(call.number, gPrefProbe.acceptedMaximum);
    }
}

class GPreferenceTest : public ::testing::Test {
protected:
    void SetUp() override { gPrefProbe = PrefProgramProbe(); }
    void TearDown() override { gPrefProbe = PrefProgramProbe(); }

    // A section of the program's pool that no other test uses, emptied first (the pool
    // lives as long as the test program).
    static FDefaults* section(const char* name) {
        FDefaults* found = FDefaultPool::program().getSection(name, 0, true);
        if (found) found->clearValues();
        return found;
    }
};

URect gPrefFrame;

TEST_F(GPreferenceTest, ValueMadeByTypeWhenNoneGiven) {
    struct Case {
        std::int32_t type;
        const char* className;
        std::int32_t minimum;
        std::int32_t maximum;
    };
    const Case cases[] = {
        {GPreferenceValue::kTypeOnOff, "UValue", 0, 1},
        {GPreferenceValue::kTypeText, "UStringValue", 0, 1},
        {GPreferenceValue::kTypeChoice, "UIntValue", 0, 1000},
        {GPreferenceValue::kTypeNumber, "UIntValue", 0, 1000},
        {GPreferenceValue::kTypeSliderLimits, "UIntValue", 0, 1000},
        {GPreferenceValue::kTypeSliderNumber, "UIntValue", 0, 1000},
        {GPreferenceValue::kTypeOnOffImmediate, "UValue", 0, 1},
        {GPreferenceValue::kTypeMaskedText, "UStringValue", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        CmRef<GPreferenceValue> entry(new GPreferenceValue(c.type, "Snap Distance"));
        UValue* live = entry->getValue();
        ASSERT_NE(live, nullptr);
        EXPECT_TRUE(live->isTypeOf(c.className)) << live->getClassName();
        if (!live->isA("UStringValue")) {
            EXPECT_EQ(live->getMin(), c.minimum);
            EXPECT_EQ(live->getMax(), c.maximum);
        }
        // The snapshot is a clone of its own that reports to the entry.
        UValue* snapshot = entry->getDefaultValue();
        ASSERT_NE(snapshot, nullptr);
        EXPECT_NE(snapshot, live);
        EXPECT_TRUE(snapshot->isTypeOf(c.className));
        EXPECT_EQ(snapshot->getTarget(), entry.get());
        EXPECT_EQ(snapshot->getTag(), GPreferenceValue::kSnapshotTag);
        EXPECT_EQ(entry->getEditValue(), nullptr);
    }
}

TEST_F(GPreferenceTest, TextEntryStartsWithItsOwnName) {
    for (std::int32_t type : {GPreferenceValue::kTypeText, GPreferenceValue::kTypeMaskedText}) {
        CmRef<GPreferenceValue> entry(new GPreferenceValue(type, "Default Author"));
        auto* text = static_cast<UStringValue*>(entry->getValue());
        EXPECT_STREQ(text->getString().getText(), "Default Author");
        EXPECT_STREQ(static_cast<UStringValue*>(entry->getDefaultValue())->getString().getText(),
                     "Default Author");
    }
}

TEST_F(GPreferenceTest, GivenValueIsTakenOverAndReleasedWithEntry) {
    auto* value = new UIntValue(0, 10);
    value->addRefCount();  // the test's own
    {
        CmRef<GPreferenceValue> entry(new GPreferenceValue(GPreferenceValue::kTypeNumber, "Tail", value));
        EXPECT_EQ(entry->getValue(), value);
        EXPECT_EQ(value->getRefCount(), 2);
        EXPECT_EQ(entry->getDefaultValue()->getMax(), 10);
    }
    EXPECT_EQ(value->getRefCount(), 1);
    value->releaseCount();
}

TEST_F(GPreferenceTest, DestroyedEntryNoLongerReceivesEditsOfAValueKeptElsewhere) {
    gPrefProbe.number = 3;
    auto* value = new UIntValue(0, 10);
    value->addRefCount();
    {
        CmRef<GPreferenceValue> entry(new GPreferenceValue(GPreferenceValue::kTypeNumber, "Tail",
                                                           &prefProbeCallback, 7, value));
        EXPECT_EQ(value->getTarget(), entry.get());
    }
    EXPECT_EQ(value->getTarget(), nullptr);
    const std::size_t callsBefore = gPrefProbe.calls.size();
    value->setValue(5);  // an edit: would reach a dangling target
    EXPECT_EQ(gPrefProbe.calls.size(), callsBefore);
    value->releaseCount();
}

TEST_F(GPreferenceTest, CallbackReadsBeforeSnapshotAndHearsLiveEdits) {
    gPrefProbe.number = 42;
    CmRef<GPreferenceValue> entry(
        new GPreferenceValue(GPreferenceValue::kTypeNumber, "Pre-Roll", &prefProbeCallback, 31));
    gPrefProbe.live = entry->getValue();
    ASSERT_EQ(gPrefProbe.calls.size(), 1u);
    EXPECT_EQ(gPrefProbe.calls[0].mode, GPreferenceValue::kModeRead);
    EXPECT_EQ(gPrefProbe.calls[0].tag, 31);
    // The snapshot holds what the first refresh read.
    EXPECT_EQ(entry->getValue()->getInt(), 42);
    EXPECT_EQ(entry->getDefaultValue()->getInt(), 42);
    EXPECT_EQ(entry->getValue()->getTarget(), entry.get());

    entry->getValue()->setValue(100);
    ASSERT_EQ(gPrefProbe.calls.size(), 2u);
    EXPECT_EQ(gPrefProbe.calls[1].mode, GPreferenceValue::kModeApply);
    EXPECT_TRUE(gPrefProbe.calls[1].wasLive);
    EXPECT_EQ(gPrefProbe.number, 100);
}

TEST_F(GPreferenceTest, SetCallbackAttachesAndReadsAtOnce) {
    gPrefProbe.number = 9;
    CmRef<GPreferenceValue> entry(new GPreferenceValue(GPreferenceValue::kTypeNumber, "Lanes"));
    EXPECT_EQ(entry->getValue()->getTarget(), nullptr);
    entry->setCallback(&prefProbeCallback, 12);
    EXPECT_EQ(entry->getValue()->getTarget(), entry.get());
    EXPECT_EQ(entry->getValue()->getTag(), 12);
    EXPECT_EQ(entry->getValue()->getInt(), 9);
    // The snapshot was taken before: it keeps the value of construction.
    EXPECT_EQ(entry->getDefaultValue()->getInt(), 0);
    ASSERT_EQ(gPrefProbe.calls.size(), 1u);
    EXPECT_EQ(gPrefProbe.calls[0].mode, GPreferenceValue::kModeRead);
}

TEST_F(GPreferenceTest, SnapshotChangeIsCopiedWithoutTellingTheProgram) {
    gPrefProbe.number = 4;
    CmRef<GPreferenceValue> entry(
        new GPreferenceValue(GPreferenceValue::kTypeNumber, "Grid", &prefProbeCallback, 5));
    entry->getValue()->setInt(8);
    const std::size_t callsBefore = gPrefProbe.calls.size();
    entry->getDefaultValue()->setValue(6);
    EXPECT_EQ(entry->getValue()->getInt(), 6);
    EXPECT_EQ(gPrefProbe.calls.size(), callsBefore);
    // Attached again with its own tag.
    EXPECT_EQ(entry->getValue()->getTarget(), entry.get());
    EXPECT_EQ(entry->getValue()->getTag(), 5);
}

TEST_F(GPreferenceTest, EditCycleWorksOnACopyUntilApplied) {
    CmRef<GPreferenceValue> entry(new GPreferenceValue(GPreferenceValue::kTypeNumber, "Zoom"));
    entry->getValue()->setInt(20);
    EXPECT_EQ(entry->createEditView(gPrefFrame), nullptr);
    UValue* copy = entry->getEditValue();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getInt(), 20);
    EXPECT_EQ(copy->getTarget(), entry.get());
    EXPECT_EQ(copy->getTag(), GPreferenceValue::kEditCopyTag);

    copy->setValue(35);
    EXPECT_EQ(entry->getValue()->getInt(), 20);
    entry->resetToDefault();
    EXPECT_EQ(copy->getInt(), 0);  // the snapshot of construction
    copy->setValue(50);
    entry->applyEdit();
    EXPECT_EQ(entry->getValue()->getInt(), 50);

    // A second view reuses the copy and fills it from the live value again.
    entry->getValue()->setInt(51);
    entry->createEditView(gPrefFrame);
    EXPECT_EQ(entry->getEditValue(), copy);
    EXPECT_EQ(copy->getInt(), 51);

    entry->finishEdit();
    EXPECT_EQ(entry->getEditValue(), nullptr);
    entry->applyEdit();  // nothing to apply any more
    entry->resetToDefault();
    EXPECT_EQ(entry->getValue()->getInt(), 51);
}

TEST_F(GPreferenceTest, EditViewRefreshesFromProgramFirst) {
    gPrefProbe.number = 1;
    CmRef<GPreferenceValue> entry(
        new GPreferenceValue(GPreferenceValue::kTypeNumber, "Count", &prefProbeCallback, 2));
    gPrefProbe.number = 77;
    entry->createEditView(gPrefFrame);
    EXPECT_EQ(entry->getValue()->getInt(), 77);
    EXPECT_EQ(entry->getEditValue()->getInt(), 77);
    entry->finishEdit();
}

TEST_F(GPreferenceTest, ImmediateOnOffCarriesClicksAtOnceWhileOnOffWaitsForApply) {
    struct Case {
        std::int32_t type;
        bool immediate;
    };
    for (const Case c : {Case{GPreferenceValue::kTypeOnOff, false},
                         Case{GPreferenceValue::kTypeOnOffImmediate, true}}) {
        SCOPED_TRACE(c.type);
        gPrefProbe = PrefProgramProbe();
        CmRef<GPreferenceValue> entry(
            new GPreferenceValue(c.type, "Follow", &prefProbeCallback, 3));
        entry->createEditView(gPrefFrame);
        // Filling the copy reached nobody.
        EXPECT_EQ(gPrefProbe.number, 0);
        entry->getEditValue()->setValue(1);
        EXPECT_EQ(entry->getValue()->getInt(), c.immediate ? 1 : 0);
        EXPECT_EQ(gPrefProbe.number, c.immediate ? 1 : 0);
        // Reset and apply leave the immediate kind alone.
        entry->resetToDefault();
        EXPECT_EQ(entry->getEditValue()->getInt(), c.immediate ? 1 : 0);
        entry->getEditValue()->setInt(1);
        entry->applyEdit();
        EXPECT_EQ(gPrefProbe.number, 1);
        entry->finishEdit();
    }
}

TEST_F(GPreferenceTest, ToggleStepsWrapsAndRefuses) {
    const char* const choices[] = {"Off", "Bars", "Beats", nullptr};
    struct Case {
        const char* label;
        std::int32_t type;
        UValue* (*make)();
        std::int32_t start;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"on/off off", GPreferenceValue::kTypeOnOff, [] { return new UValue; }, 0, 1},
        {"on/off at max", GPreferenceValue::kTypeOnOff, [] { return new UValue; }, 1, 0},
        {"number range at max", GPreferenceValue::kTypeOnOff,
         [] { return static_cast<UValue*>(new UIntValue(2, 5)); }, 5, 2},
        {"choice middle", GPreferenceValue::kTypeChoice,
         [] { return static_cast<UValue*>(new UStringListValue(nullptr)); }, 1, 2},
        {"number entry", GPreferenceValue::kTypeNumber,
         [] { return static_cast<UValue*>(new UIntValue(0, 10)); }, 4, -1},
        {"text entry", GPreferenceValue::kTypeText,
         [] { return static_cast<UValue*>(new UStringValue("x")); }, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        UValue* value = c.make();
        if (value->isA("UStringListValue")) {
            for (int i = 0; choices[i]; ++i)
                static_cast<UStringListValue*>(value)->insertAt(i, choices[i]);
        }
        value->setInt(c.start);
        CmRef<GPreferenceValue> entry(new GPreferenceValue(c.type, "Entry", value));
        EXPECT_EQ(entry->toggle(), c.expected);
        EXPECT_EQ(entry->getValue()->getInt(), c.expected == -1 ? c.start : c.expected);
    }
}

TEST_F(GPreferenceTest, ChoiceAtLastEntryWrapsToFirst) {
    const char* const texts[] = {"Always", "Never", "Ask", nullptr};
    auto* choice = new UStringListValue(texts);
    choice->setInt(2);
    CmRef<GPreferenceValue> entry(new GPreferenceValue(GPreferenceValue::kTypeChoice, "Create", choice));
    EXPECT_EQ(entry->toggle(), 0);
    EXPECT_EQ(entry->toggle(), 1);
}

TEST_F(GPreferenceTest, ToggleWithEditCopyFailsAndChangesNothing) {
    CmRef<GPreferenceValue> entry(new GPreferenceValue(GPreferenceValue::kTypeOnOff, "Snap"));
    entry->createEditView(gPrefFrame);
    EXPECT_EQ(entry->toggle(), -1);
    EXPECT_EQ(entry->getValue()->getInt(), 0);
    EXPECT_EQ(entry->getEditValue()->getInt(), 0);
    entry->finishEdit();
    EXPECT_EQ(entry->toggle(), 1);
}

TEST_F(GPreferenceTest, ToggleIsAnEditTheProgramHears) {
    CmRef<GPreferenceValue> entry(
        new GPreferenceValue(GPreferenceValue::kTypeOnOff, "Cycle", &prefProbeCallback, 4));
    EXPECT_EQ(entry->toggle(), 1);
    EXPECT_EQ(gPrefProbe.number, 1);
    EXPECT_EQ(entry->toggle(), 0);
    EXPECT_EQ(gPrefProbe.number, 0);
}

TEST_F(GPreferenceTest, StorageKeyJoinsSectionAndKey) {
    CmRef<GPreference> entry(new GPreference("Plain"));
    FString key("untouched");
    EXPECT_FALSE(entry->getStorageKey(key));
    EXPECT_STREQ(key.getText(), "untouched");
    entry->setDefaultsLocation("PrefTestStorageKey", "Width");
    ASSERT_TRUE(entry->getStorageKey(key));
    EXPECT_STREQ(key.getText(), "PrefTestStorageKeyWidth");
    entry->setStorageKey("PresetOnly");
    EXPECT_STREQ(entry->getDefaultsSection().getText(), "");
    ASSERT_TRUE(entry->getStorageKey(key));
    EXPECT_STREQ(key.getText(), "PresetOnly");
    entry->setDefaultsLocation("PrefTestStorageKey", "");
    EXPECT_FALSE(entry->getStorageKey(key));
}

TEST_F(GPreferenceTest, BaseEntryDefaults) {
    CmRef<GPreference> entry(new GPreference("Base"));
    EXPECT_FALSE(entry->isPageEntry());
    EXPECT_EQ(entry->createEditView(gPrefFrame), nullptr);
    EXPECT_STREQ(entry->getGroup().getText(), "");
    entry->setGroup("2");
    EXPECT_STREQ(entry->getGroup().getText(), "2");
    EXPECT_FALSE(entry->isTouched());
    entry->setTouched(true);
    EXPECT_TRUE(entry->isTouched());
    CmRef<GPreferenceValue> value(new GPreferenceValue);
    EXPECT_TRUE(value->isPageEntry());
}

TEST_F(GPreferenceTest, DefaultsLocationWritesOnlyWhenKeyIsAbsent) {
    struct Case {
        const char* label;
        const char* sectionName;
        UValue* (*make)();
        void (*preset)(FDefaults&);
        void (*check)(FDefaults&);
    };
    const Case cases[] = {
        {"int absent", "PrefTestInitIntA", [] { return static_cast<UValue*>(new UIntValue(0, 100)); },
         [](FDefaults&) {}, [](FDefaults& s) { EXPECT_EQ(s.getInt("Key"), 60); }},
        {"int present", "PrefTestInitIntB", [] { return static_cast<UValue*>(new UIntValue(0, 100)); },
         [](FDefaults& s) { s.setInt("Key", 7); }, [](FDefaults& s) { EXPECT_EQ(s.getInt("Key"), 7); }},
        {"text absent", "PrefTestInitTextA", [] { return static_cast<UValue*>(new UStringValue("abc")); },
         [](FDefaults&) {}, [](FDefaults& s) { EXPECT_STREQ(s.getString("Key"), "abc"); }},
        {"text present", "PrefTestInitTextB", [] { return static_cast<UValue*>(new UStringValue("abc")); },
         [](FDefaults& s) { s.setString("Key", "kept"); },
         [](FDefaults& s) { EXPECT_STREQ(s.getString("Key"), "kept"); }},
        {"float absent", "PrefTestInitFloatA",
         [] { return static_cast<UValue*>(new UFloatValue(0.0f, 10.0f)); }, [](FDefaults&) {},
         [](FDefaults& s) { EXPECT_DOUBLE_EQ(s.getFloat("Key"), 2.5); }},
        {"float present", "PrefTestInitFloatB",
         [] { return static_cast<UValue*>(new UFloatValue(0.0f, 10.0f)); },
         [](FDefaults& s) { s.setFloat("Key", 9.25); },
         [](FDefaults& s) { EXPECT_DOUBLE_EQ(s.getFloat("Key"), 9.25); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FDefaults* defaults = section(c.sectionName);
        ASSERT_NE(defaults, nullptr);
        c.preset(*defaults);
        UValue* value = c.make();
        if (value->isA("UFloatValue"))
            static_cast<UFloatValue*>(value)->setFloat(2.5f);
        else if (!value->isA("UStringValue"))
            value->setInt(60);
        CmRef<GPreferenceValue> entry(new GPreferenceValue(GPreferenceValue::kTypeNumber, "E", value));
        entry->setDefaultsLocation(c.sectionName, "Key");
        c.check(*defaults);
    }
}

TEST_F(GPreferenceTest, DefaultsLocationRefreshesThroughCallbackFirst) {
    gPrefProbe.number = 11;
    CmRef<GPreferenceValue> entry(
        new GPreferenceValue(GPreferenceValue::kTypeNumber, "E", &prefProbeCallback, 1));
    gPrefProbe.number = 12;
    FDefaults* defaults = section("PrefTestInitCallback");
    entry->setDefaultsLocation("PrefTestInitCallback", "Key");
    EXPECT_EQ(defaults->getInt("Key"), 12);
}

TEST_F(GPreferenceTest, EmptyKeyNeverTouchesThePool) {
    CmRef<GPreferenceValue> entry(new GPreferenceValue(GPreferenceValue::kTypeNumber, "E"));
    entry->getValue()->setInt(5);
    entry->setDefaultsLocation("PrefTestEmptyKey", "");
    entry->saveToDefaults();
    entry->loadFromDefaults();
    EXPECT_EQ(FDefaultPool::program().getSection("PrefTestEmptyKey", 0, false), nullptr);
    EXPECT_EQ(entry->getValue()->getInt(), 5);
    // A key without a section is for presets only.
    entry->setStorageKey("OnlyKey");
    entry->saveToDefaults();
    EXPECT_EQ(FDefaultPool::program().getSection("OnlyKey", 0, false), nullptr);
}

TEST_F(GPreferenceTest, SaveOverwritesAndLoadReadsBackWithoutCallback) {
    FDefaults* defaults = section("PrefTestSaveLoad");
    defaults->setInt("Count", 3);
    CmRef<GPreferenceValue> entry(new GPreferenceValue(GPreferenceValue::kTypeNumber, "Count"));
    entry->setDefaultsLocation("PrefTestSaveLoad", "Count");
    entry->getValue()->setInt(250);
    entry->saveToDefaults();
    EXPECT_EQ(defaults->getInt("Count"), 250);
    defaults->setInt("Count", 17);
    entry->loadFromDefaults();
    EXPECT_EQ(entry->getValue()->getInt(), 17);
    // An absent key reads as 0 and as the empty text.
    defaults->removeAttribute("Count");
    entry->loadFromDefaults();
    EXPECT_EQ(entry->getValue()->getInt(), 0);

    CmRef<GPreferenceValue> text(new GPreferenceValue(GPreferenceValue::kTypeText, "Author"));
    text->setDefaultsLocation("PrefTestSaveLoad", "Author");
    EXPECT_STREQ(defaults->getString("Author"), "Author");
    defaults->removeAttribute("Author");
    text->loadFromDefaults();
    EXPECT_STREQ(static_cast<UStringValue*>(text->getValue())->getString().getText(), "");

    auto* number = new UFloatValue(0.0f, 100.0f);
    CmRef<GPreferenceValue> real(new GPreferenceValue(GPreferenceValue::kTypeNumber, "Ratio", number));
    real->setDefaultsLocation("PrefTestSaveLoad", "Ratio");
    defaults->setFloat("Ratio", 12.5);
    real->loadFromDefaults();
    EXPECT_FLOAT_EQ(number->getFloat(), 12.5f);
}

TEST_F(GPreferenceTest, LoadWithCallbackPassesTemporaryTextCarryingLiveTagThenRefreshes) {
    gPrefProbe.text = "program text";
    CmRef<GPreferenceValue> entry(
        new GPreferenceValue(GPreferenceValue::kTypeText, "Folder Name", &prefProbeCallback, 1234));
    gPrefProbe.live = entry->getValue();
    entry->setDefaultsLocation("PrefTestLoadText", "Name");
    section("PrefTestLoadText")->setString("Name", "stored text");
    gPrefProbe.calls.clear();
    entry->loadFromDefaults();
    ASSERT_EQ(gPrefProbe.calls.size(), 2u);
    const PrefProgramProbe::Call& apply = gPrefProbe.calls[0];
    EXPECT_EQ(apply.mode, GPreferenceValue::kModeApply);
    EXPECT_FALSE(apply.wasLive);
    EXPECT_EQ(apply.tag, 1234);
    EXPECT_EQ(apply.text, "stored text");
    const PrefProgramProbe::Call& refresh = gPrefProbe.calls[1];
    EXPECT_EQ(refresh.mode, GPreferenceValue::kModeRead);
    EXPECT_TRUE(refresh.wasLive);
    EXPECT_STREQ(static_cast<UStringValue*>(entry->getValue())->getString().getText(),
                 "stored text");
}

TEST_F(GPreferenceTest, LoadWithCallbackShowsWhatTheProgramAccepted) {
    gPrefProbe.acceptedMaximum = 40;
    CmRef<GPreferenceValue> entry(
        new GPreferenceValue(GPreferenceValue::kTypeNumber, "Voices", &prefProbeCallback, 77));
    gPrefProbe.live = entry->getValue();
    entry->setDefaultsLocation("PrefTestLoadNumber", "Voices");
    section("PrefTestLoadNumber")->setInt("Voices", 64);
    gPrefProbe.calls.clear();
    entry->loadFromDefaults();
    ASSERT_EQ(gPrefProbe.calls.size(), 2u);
    EXPECT_FALSE(gPrefProbe.calls[0].wasLive);
    EXPECT_EQ(gPrefProbe.calls[0].tag, 77);
    EXPECT_EQ(gPrefProbe.calls[0].number, 64);
    EXPECT_EQ(entry->getValue()->getInt(), 40);
}

TEST_F(GPreferenceTest, PresetStoresEditCopyWhileEditingAndRestoresIntoIt) {
    CmRef<GPreferenceValue> entry(new GPreferenceValue(GPreferenceValue::kTypeNumber, "Depth"));
    entry->getValue()->setInt(10);
    FAttributes live;
    EXPECT_TRUE(entry->storeAttributes(live));
    EXPECT_EQ(live.intValue("Value"), 10);

    entry->createEditView(gPrefFrame);
    entry->getEditValue()->setInt(30);
    FAttributes edited;
    entry->storeAttributes(edited);
    EXPECT_EQ(edited.intValue("Value"), 30);

    FAttributes preset;
    preset.setInt("Value", 44);
    entry->restoreAttributes(preset);
    EXPECT_EQ(entry->getEditValue()->getInt(), 44);
    EXPECT_EQ(entry->getValue()->getInt(), 10);
    entry->finishEdit();
    entry->restoreAttributes(preset);
    EXPECT_EQ(entry->getValue()->getInt(), 44);
}

TEST_F(GPreferenceTest, PresetRestoreWithoutEditorCarriesIntoProgram) {
    gPrefProbe.number = 2;
    CmRef<GPreferenceValue> entry(
        new GPreferenceValue(GPreferenceValue::kTypeNumber, "Depth", &prefProbeCallback, 9));
    gPrefProbe.number = 6;
    FAttributes stored;
    entry->storeAttributes(stored);
    EXPECT_EQ(stored.intValue("Value"), 6);  // refreshed before storing
    FAttributes preset;
    preset.setInt("Value", 15);
    entry->restoreAttributes(preset);
    EXPECT_EQ(gPrefProbe.number, 15);
}

TEST_F(GPreferenceTest, BoolEntryMirrorsFlagBothWays) {
    std::uint8_t flag = 1;
    CmRef<GPrefBoolValue> entry(new GPrefBoolValue("Auto Scroll", &flag));
    EXPECT_EQ(entry->getType(), GPreferenceValue::kTypeOnOff);
    EXPECT_EQ(entry->getValue()->getInt(), 1);
    EXPECT_EQ(entry->getDefaultValue()->getInt(), 1);
    EXPECT_EQ(entry->getValue()->getTarget(), entry.get());
    EXPECT_EQ(entry->getValue()->getTag(), 0);

    // Value to flag: an edit of the live value.
    entry->getValue()->setValue(0);
    EXPECT_EQ(flag, 0);
    // Flag to value: the program changed it; the editor shows the flag.
    flag = 1;
    entry->createEditView(gPrefFrame);
    EXPECT_EQ(entry->getValue()->getInt(), 1);
    EXPECT_EQ(entry->getEditValue()->getInt(), 1);
    entry->getEditValue()->setValue(0);
    EXPECT_EQ(flag, 1);
    entry->applyEdit();
    EXPECT_EQ(flag, 0);
    entry->finishEdit();
    // The command toggles the flag too.
    EXPECT_EQ(entry->toggle(), 1);
    EXPECT_EQ(flag, 1);
}

TEST_F(GPreferenceTest, BoolEntryDefaultsAndPresets) {
    std::uint8_t flag = 1;
    CmRef<GPrefBoolValue> entry(new GPrefBoolValue("Solo Defeat", &flag));
    FDefaults* defaults = section("PrefTestBool");
    defaults->setInt("Kept", 0);
    entry->setDefaultsLocation("PrefTestBool", "Kept");
    EXPECT_EQ(defaults->getInt("Kept"), 0);
    entry->setDefaultsLocation("PrefTestBool", "Solo");
    EXPECT_EQ(defaults->getInt("Solo"), 1);
    flag = 0;
    entry->saveToDefaults();
    EXPECT_EQ(defaults->getInt("Solo"), 0);
    defaults->setInt("Solo", 5);
    entry->loadFromDefaults();
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(entry->getValue()->getInt(), 1);

    FAttributes stored;
    entry->storeAttributes(stored);
    EXPECT_EQ(stored.intValue("State"), 1);
    entry->createEditView(gPrefFrame);
    entry->getEditValue()->setInt(0);
    FAttributes edited;
    entry->storeAttributes(edited);
    EXPECT_EQ(edited.intValue("State"), 0);
    entry->finishEdit();

    struct Case {
        const char* label;
        bool present;
        Krelthorn::int64 state;
        std::uint8_t expected;
    };
    for (const Case& c : {Case{"on", true, 1, 1}, Case{"large", true, 9, 1}, Case{"zero", true, 0, 0},
                          Case{"negative", true, -3, 0}, Case{"absent", false, 0, 7}}) {
        SCOPED_TRACE(c.label);
        flag = 7;
        FAttributes preset;
        if (c.present) preset.setInt("State", c.state);
        entry->restoreAttributes(preset);
        EXPECT_EQ(flag, c.expected);
        if (c.present) {
            EXPECT_EQ(entry->getValue()->getInt(), c.expected);
        }
    }
}

TEST_F(GPreferenceTest, BoolEntryRestoresIntoEditCopyWhileEditing) {
    std::uint8_t flag = 0;
    CmRef<GPrefBoolValue> entry(new GPrefBoolValue("Chase", &flag));
    entry->createEditView(gPrefFrame);
    FAttributes preset;
    preset.setInt("State", 1);
    entry->restoreAttributes(preset);
    EXPECT_EQ(entry->getEditValue()->getInt(), 1);
    EXPECT_EQ(flag, 0);
    entry->finishEdit();
}

TEST_F(GPreferenceTest, PathEntryRestoresStoredPathAndKeepsLiveOneWithoutIt) {
    CmRef<FNPath> live(new FNPath("\\home\\user\\Projects\\", kPathFolder));
    const FNPath original(*live);
    CmRef<GPathPreference> entry(new GPathPreference("Project Folder", live.get()));
    EXPECT_EQ(entry->getPath(), live.get());
    EXPECT_EQ(live->getRefCount(), 2);
    EXPECT_TRUE(entry->isPageEntry());

    FDefaults* defaults = section("PrefTestPath");
    entry->setDefaultsLocation("PrefTestPath", "Projects");
    CmObject* stored = defaults->getObject("Projects", "FNPath");
    ASSERT_NE(stored, nullptr);
    EXPECT_NE(stored, live.get());
    EXPECT_TRUE(stored->isEqual(live.get()));

    // A stored path beats the live one; setting the location again keeps it.
    defaults->setObject("Projects", new FNPath("\\data\\Songs\\", kPathFolder));
    entry->setDefaultsLocation("PrefTestPath", "Projects");
    entry->loadFromDefaults();
    EXPECT_TRUE(*live == FNPath("\\data\\Songs\\", kPathFolder));

    // Nothing stored: the live path stays.
    defaults->removeAttribute("Projects");
    entry->loadFromDefaults();
    EXPECT_TRUE(*live == FNPath("\\data\\Songs\\", kPathFolder));
    // A text under the key is no path either.
    defaults->setString("Projects", "\\elsewhere\\");
    entry->loadFromDefaults();
    EXPECT_TRUE(*live == FNPath("\\data\\Songs\\", kPathFolder));

    // Reset acts on the live path at once.
    entry->resetToDefault();
    EXPECT_TRUE(*live == original);
    entry->saveToDefaults();
    ASSERT_NE(defaults->getObject("Projects", "FNPath"), nullptr);
    EXPECT_TRUE(defaults->getObject("Projects", "FNPath")->isEqual(&original));
    entry.reset();
    EXPECT_EQ(live->getRefCount(), 1);
}

TEST_F(GPreferenceTest, PathEntryPresetRoundTrip) {
    CmRef<FNPath> live(new FNPath("\\audio\\Takes\\", kPathFolder));
    CmRef<GPathPreference> entry(new GPathPreference("Record Folder", live.get()));
    FAttributes stored;
    EXPECT_TRUE(entry->storeAttributes(stored));
    live->setPath("\\tmp\\", kPathFolder);
    EXPECT_TRUE(entry->restoreAttributes(stored));
    EXPECT_TRUE(*live == FNPath("\\audio\\Takes\\", kPathFolder));
    // A node without a path changes nothing.
    FAttributes empty;
    EXPECT_FALSE(entry->restoreAttributes(empty));
    EXPECT_TRUE(*live == FNPath("\\audio\\Takes\\", kPathFolder));
}

TEST_F(GPreferenceTest, EntriesWithoutValuesOrPathsStaySafe) {
    CmRef<CmObject> path(createObjectByName("GPathPreference"));
    ASSERT_NE(path.get(), nullptr);
    auto* emptyPath = static_cast<GPathPreference*>(path.get());
    emptyPath->setDefaultsLocation("PrefTestNoPath", "P");
    emptyPath->loadFromDefaults();
    emptyPath->saveToDefaults();
    emptyPath->resetToDefault();
    FAttributes node;
    EXPECT_FALSE(emptyPath->storeAttributes(node));
    EXPECT_EQ(emptyPath->getPath(), nullptr);

    CmRef<CmObject> flagless(createObjectByName("GPrefBoolValue"));
    ASSERT_NE(flagless.get(), nullptr);
    auto* boolEntry = static_cast<GPrefBoolValue*>(flagless.get());
    boolEntry->getValue()->setValue(1);
    FAttributes state;
    boolEntry->storeAttributes(state);
    EXPECT_EQ(state.intValue("State"), 1);
    EXPECT_EQ(boolEntry->toggle(), 0);

    CmRef<CmObject> plain(createObjectByName("GPreferenceValue"));
    ASSERT_NE(plain.get(), nullptr);
    EXPECT_EQ(static_cast<GPreferenceValue*>(plain.get())->getType(), GPreferenceValue::kTypeOnOff);
    EXPECT_NE(static_cast<GPreferenceValue*>(plain.get())->getValue(), nullptr);
}

TEST_F(GPreferenceTest, CloneHasValuesOfItsOwn) {
    gPrefProbe.number = 5;
    CmRef<GPreferenceValue> entry(
        new GPreferenceValue(GPreferenceValue::kTypeNumber, "Bars", &prefProbeCallback, 3));
    entry->setDefaultsLocation("PrefTestClone", "Bars");
    CmRef<GPreferenceValue> copy(static_cast<GPreferenceValue*>(entry->clone()));
    EXPECT_NE(copy->getValue(), entry->getValue());
    EXPECT_EQ(copy->getValue()->getTarget(), copy.get());
    EXPECT_EQ(copy->getDefaultValue()->getTarget(), copy.get());
    EXPECT_EQ(copy->getValue()->getInt(), 5);
    EXPECT_STREQ(copy->getDefaultsKey().getText(), "Bars");
    copy->getValue()->setValue(8);
    EXPECT_EQ(entry->getValue()->getInt(), 5);
    EXPECT_EQ(gPrefProbe.number, 8);
    // The original no longer answers for the copy's values.
    entry.reset();
    copy->getDefaultValue()->setValue(2);
    EXPECT_EQ(copy->getValue()->getInt(), 2);
}

TEST_F(GPreferenceTest, BaseWidthWidensForDoubleByteLanguages) {
    struct Case {
        const char* code;
        std::int32_t width;
    };
    for (const Case& c : {Case{"jp", 120}, Case{"zh", 120}, Case{"ko", 120}, Case{"us", 80},
                          Case{"de", 80}, Case{"", 80}, Case{nullptr, 80}}) {
        EXPECT_EQ(GPreferenceValue::baseWidthFor(c.code), c.width) << (c.code ? c.code : "null");
    }
}

}  // namespace
