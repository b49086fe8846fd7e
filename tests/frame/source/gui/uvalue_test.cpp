#include "frame/source/gui/uvalue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame/source/base/fdependencies.h"
#include "frame/source/base/fhostclasses.h"
#include "frame/source/base/fmessage.h"
#include "frame/source/gui/uplugtarget.h"
#include "frame/source/storage/fattributes.h"
#include "platform/kernel/dynamiclibrary.h"
#include "tests/fixtures/valuedriver.h"
#include "tests/frame/source/gui/uiformsarchive.h"
#include "tests/support/pluginfixture.h"

namespace {

// Records what reaches it as a target or a dependent, in order: "update:<message>",
// "message:<name>" (with whether "Value" carried the expected value).
class ValRecorder : public CmObject {
public:
    void update(CmObject* changedObject, std::int32_t message) override {
        events.push_back("update:" + std::to_string(message));
        lastChanged = changedObject;
    }
    std::int32_t handleMessage(FMessage* message) override {
        events.push_back(std::string("message:") + message->getName());
        valueArguments.push_back(message->getObject("Value"));
        return 1;
    }
    std::vector<std::string> events;
    std::vector<CmObject*> valueArguments;
    CmObject* lastChanged = nullptr;
};

class ValHookRecorder : public IValueHook {
public:
    void onValueEdit(UValue* value) override { edited.push_back(value); }
    std::vector<UValue*> edited;
};

// Installs a hook for one test and puts back what was there before.
class ValScopedHook {
public:
    explicit ValScopedHook(IValueHook* hook) : previous(UValue::getEditHook()) {
        UValue::setEditHook(hook);
    }
    ~ValScopedHook() { UValue::setEditHook(previous); }

private:
    IValueHook* previous;
};

FDependencies& valRegistry() { return *FDependencies::getInstance(); }

// Delivers whatever the value has queued.
void valPump(UValue* value) { valRegistry().flushDeferred(value); }

// A number in a range with an optional default, to reach the paths a plain value never
// takes (ranges, defaults).
class ValRangeDouble : public UValue {
public:
    ValRangeDouble(std::int32_t lowest, std::int32_t highest)
        : low(lowest), high(highest), number(lowest) {
        setStyle(kStyleRange);
    }
    void setInt(std::int32_t wanted) override {
        const std::int32_t limited = constrain(wanted);
        if (limited == number) return;
        number = limited;
        changed(kCmChanged);
    }
    std::int32_t getInt() const override { return number; }
    std::int32_t getMin() const override { return low; }
    std::int32_t getMax() const override { return high; }
    bool getDefault(std::int32_t& out) const override {
        if (!hasDefault) return false;
        out = standard;
        return true;
    }
    bool setDefault(std::int32_t wanted) override {
        hasDefault = true;
        standard = wanted;
        return true;
    }

private:
    std::int32_t low;
    std::int32_t high;
    std::int32_t number;
    bool hasDefault = false;
    std::int32_t standard = 0;
};

// A value whose text is longer than any interface buffer.
class ValLongText : public UValue {
public:
    void toString(Krelthorn::String& out) const override { out.assignRepeated('a', 300); }
};

}  // namespace

TEST(ValueTest, ConstructionIsAnEnabledOffSwitchWithoutTarget) {
    CmRef<UValue> value(new UValue);
    EXPECT_EQ(value->getFlags(), 0x201u);
    EXPECT_EQ(value->getTag(), 0);
    EXPECT_EQ(value->getTarget(), nullptr);
    EXPECT_EQ(value->getInt(), 0);
    EXPECT_EQ(value->getRefCount(), 1);
    EXPECT_TRUE(value->isA("UValue"));
    EXPECT_TRUE(value->isA("CmObject"));
    EXPECT_STREQ(value->getClassName(), "UValue");

    CmRef<CmObject> made(UValue::classRecord.create());
    ASSERT_TRUE(made);
    ASSERT_TRUE(made->isA("UValue"));
    EXPECT_EQ(static_cast<UValue*>(made.get())->getFlags(), 0x201u);
}

TEST(ValueTest, SetIntStoresOnAndTellsDependentsOnceAfterThePump) {
    CmRef<UValue> value(new UValue);
    CmRef<ValRecorder> view(new ValRecorder);
    value->addDependent(view.get());

    value->setInt(5);
    EXPECT_EQ(value->getInt(), 1);
    EXPECT_TRUE(value->hasFlags(UValue::kOn));
    EXPECT_TRUE(view->events.empty()) << "deferred, not at once";
    value->setInt(7);  // same state: nothing more queued
    valPump(value.get());
    EXPECT_EQ(view->events, std::vector<std::string>{"update:1"});

    view->events.clear();
    value->setInt(1);
    valPump(value.get());
    EXPECT_TRUE(view->events.empty());

    value->setInt(0);
    valPump(value.get());
    EXPECT_EQ(view->events, std::vector<std::string>{"update:1"});
    EXPECT_EQ(value->getInt(), 0);
    value->removeDependent(view.get());
}

TEST(ValueTest, InterfaceSetValueOfTheCurrentNumberReportsTheEditButNoChange) {
    ValHookRecorder hook;
    ValScopedHook scoped(&hook);
    CmRef<UValue> value(new UValue);
    CmRef<ValRecorder> target(new ValRecorder);
    CmRef<ValRecorder> view(new ValRecorder);
    value->setTarget(target.get(), 3, false);
    value->addDependent(view.get());

    EXPECT_EQ(value->asInterface()->setValue(0), Krelthorn::kResultOk);
    valPump(value.get());
    EXPECT_EQ(hook.edited, std::vector<UValue*>{value.get()});
    EXPECT_EQ(target->events, std::vector<std::string>{"update:1"});
    EXPECT_EQ(target->lastChanged, value.get());
    EXPECT_TRUE(view->events.empty());
    value->removeDependent(view.get());
}

TEST(ValueTest, PlainSettersNeverEchoToTheTarget) {
    CmRef<UValue> value(new UValue);
    CmRef<ValRecorder> target(new ValRecorder);
    value->setTarget(target.get(), 0, false);
    value->setInt(1);
    value->asInterface()->setValueEx(0, false);
    value->asInterface()->setNormalizedValue(1.0f, false);
    EXPECT_EQ(value->getInt(), 1);
    EXPECT_TRUE(target->events.empty());
}

TEST(ValueTest, NotificationOffStoresSilentlyAndNeverReplays) {
    CmRef<UValue> value(new UValue);
    CmRef<ValRecorder> view(new ValRecorder);
    value->addDependent(view.get());
    const std::int32_t queuedBefore = valRegistry().countDeferred();

    value->asInterface()->setNotify(false);
    EXPECT_TRUE(value->hasFlags(UValue::kNotifyOff));
    value->setInt(1);
    EXPECT_EQ(value->getInt(), 1);
    EXPECT_EQ(valRegistry().countDeferred(), queuedBefore);
    value->asInterface()->setNotify(true);
    valPump(value.get());
    EXPECT_TRUE(view->events.empty());
    value->removeDependent(view.get());
}

TEST(ValueTest, HeldNotificationIsReleasedByAddingADependent) {
    CmRef<UValue> value(new UValue);
    CmRef<ValRecorder> view(new ValRecorder);
    value->setImmediateNotify(true);
    value->changeFlags(UValue::kNotifyHeld, true);
    value->changed(kCmChanged);
    value->addDependent(view.get());
    EXPECT_FALSE(value->hasFlags(UValue::kNotifyHeld));
    EXPECT_TRUE(view->events.empty()) << "the held change is not replayed";
    value->setInt(1);
    EXPECT_EQ(view->events, std::vector<std::string>{"update:1"});
    value->removeDependent(view.get());
}

TEST(ValueTest, ImmediateNotificationBypassesThePump) {
    CmRef<UValue> value(new UValue);
    CmRef<ValRecorder> view(new ValRecorder);
    value->addDependent(view.get());
    value->setImmediateNotify(true);
    const std::int32_t queuedBefore = valRegistry().countDeferred();
    value->setInt(1);
    EXPECT_EQ(view->events, std::vector<std::string>{"update:1"});
    EXPECT_EQ(valRegistry().countDeferred(), queuedBefore);
    value->removeDependent(view.get());
}

TEST(ValueTest, EnablingNotifiesOnlyWhenTheStateChanges) {
    CmRef<UValue> value(new UValue);
    CmRef<ValRecorder> view(new ValRecorder);
    value->addDependent(view.get());
    value->setImmediateNotify(true);
    Krelthorn::IValue2* face = value->asInterface();
    face->setEnabled(true);
    EXPECT_TRUE(view->events.empty());
    face->setEnabled(false);
    EXPECT_FALSE(face->isEnabled());
    face->setEnabled(false);
    EXPECT_EQ(view->events, std::vector<std::string>{"update:1"});
    value->removeDependent(view.get());
}

struct ValGestureCase {
    const char* label;
    std::uint32_t flags;
    std::int32_t style;
    bool begin;
    std::vector<std::string> expected;
};

class ValueGesture : public ::testing::TestWithParam<ValGestureCase> {};

TEST_P(ValueGesture, SendsTheMessagesAndEditsOfTheFlags) {
    const ValGestureCase& row = GetParam();
    ValHookRecorder hook;
    ValScopedHook scoped(&hook);
    CmRef<UValue> value(new UValue);
    CmRef<ValRecorder> target(new ValRecorder);
    value->setTarget(target.get(), 0, false);
    value->changeFlags(row.flags, true);
    value->setStyle(row.style);

    if (row.begin) {
        value->beginEdit();
        EXPECT_TRUE(value->isEditing());
    } else {
        value->setEditing(true);
        value->endEdit();
        EXPECT_FALSE(value->isEditing());
    }
    EXPECT_EQ(target->events, row.expected);
    for (CmObject* argument : target->valueArguments) EXPECT_EQ(argument, value.get());
    // The hook hears the gesture itself and every edit it performs.
    std::size_t edits = 0;
    for (const std::string& event : row.expected) edits += event == "update:1" ? 1 : 0;
    EXPECT_EQ(hook.edited.size(), 1 + edits);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ValueGesture,
    ::testing::Values(
        ValGestureCase{"BeginReportedWithMessages", 0x12000, 1, true,
                       {"message:BeginEdit", "update:1"}},
        ValGestureCase{"BeginMessagesOnly", 0x10000, 2, true, {"message:BeginEdit"}},
        ValGestureCase{"BeginReportedOnly", 0x2000, 1, true, {"update:1"}},
        ValGestureCase{"BeginPlain", 0, 2, true, {}},
        ValGestureCase{"EndOnOffStyle", 0x12000, 1, false, {"message:EndEdit"}},
        ValGestureCase{"EndRangeStyle", 0x12000, 2, false, {"message:EndEdit", "update:1"}},
        ValGestureCase{"EndListStyle", 0x12000, 3, false, {"message:EndEdit"}},
        ValGestureCase{"EndZoomStyle", 0x12000, 4, false, {"message:EndEdit", "update:1"}},
        ValGestureCase{"EndAlwaysEdits", 0x80000, 1, false, {"update:1"}},
        ValGestureCase{"EndAlwaysEditsWithMessage", 0x90000, 3, false,
                       {"message:EndEdit", "update:1"}},
        ValGestureCase{"EndRangeNotReported", 0x10000, 2, false, {"message:EndEdit"}}),
    [](const ::testing::TestParamInfo<ValGestureCase>& info) { return info.param.label; });

TEST(ValueTest, ExcludedValueNeverReachesTheEditHook) {
    ValHookRecorder hook;
    ValScopedHook scoped(&hook);
    CmRef<UValue> value(new UValue);
    CmRef<ValRecorder> target(new ValRecorder);
    value->setTarget(target.get(), 0, false);
    value->changeFlags(UValue::kNoEditHook | UValue::kGestureReported, true);
    value->beginEdit();
    value->asInterface()->setValue(1);
    value->endEdit();
    EXPECT_TRUE(hook.edited.empty());
    EXPECT_EQ(target->events.size(), 2u);
}

TEST(ValueTest, ANewEditHookReplacesTheOld) {
    ValHookRecorder first;
    ValHookRecorder second;
    ValScopedHook scoped(&first);
    UValue::setEditHook(&second);
    EXPECT_EQ(UValue::getEditHook(), &second);
    CmRef<UValue> value(new UValue);
    value->performEdit();
    EXPECT_TRUE(first.edited.empty());
    EXPECT_EQ(second.edited.size(), 1u);
    UValue::setEditHook(nullptr);
    value->performEdit();
    EXPECT_EQ(second.edited.size(), 1u);
}

TEST(ValueTest, PlainValueHasNoDefaultToResetTo) {
    CmRef<UValue> value(new UValue);
    CmRef<ValRecorder> target(new ValRecorder);
    value->setTarget(target.get(), 0, false);
    value->setInt(1);
    Krelthorn::IValue2* face = value->asInterface();
    EXPECT_FALSE(face->resetToDefault());
    EXPECT_EQ(value->getInt(), 1);
    EXPECT_TRUE(target->events.empty());
    EXPECT_FALSE(face->setDefaultFloat(0.0f));
    float untouched = 9.0f;
    EXPECT_FALSE(face->getDefaultFloat(&untouched));
    EXPECT_EQ(untouched, 9.0f);
}

TEST(ValueTest, ResetToDefaultWrapsTheEditInAGestureWhenReported) {
    for (const bool reported : {false, true}) {
        SCOPED_TRACE(reported);
        CmRef<ValRangeDouble> value(new ValRangeDouble(0, 10));
        CmRef<ValRecorder> target(new ValRecorder);
        value->setTarget(target.get(), 0, false);
        value->changeFlags(UValue::kGestureReported | UValue::kWantsEditMessages, reported);
        Krelthorn::IValue2* face = value->asInterface();
        ASSERT_TRUE(face->setDefaultFloat(3.6f));  // rounds to 4
        float standard = 0.0f;
        EXPECT_TRUE(face->getDefaultFloat(&standard));
        EXPECT_EQ(standard, 4.0f);
        value->setInt(4);
        EXPECT_TRUE(face->resetToDefault());
        EXPECT_TRUE(target->events.empty()) << "already at the default";

        value->setInt(9);
        EXPECT_TRUE(face->resetToDefault());
        EXPECT_EQ(value->getInt(), 4);
        const std::vector<std::string> expected =
            reported ? std::vector<std::string>{"message:BeginEdit", "update:1", "update:1",
                                                "message:EndEdit", "update:1"}
                     : std::vector<std::string>{"update:1"};
        EXPECT_EQ(target->events, expected);
    }
}

TEST(ValueTest, TextOfAnotherPositionLeavesTheValueAndTellsNobody) {
    CmRef<UValue> value(new UValue);
    CmRef<ValRecorder> view(new ValRecorder);
    value->addDependent(view.get());
    value->setImmediateNotify(true);
    value->setInt(1);
    view->events.clear();

    Krelthorn::String text;
    value->toStringFor(0, text);
    EXPECT_STREQ(text.getText(), "Off");
    value->toStringNormalized(0.0f, text);
    EXPECT_STREQ(text.getText(), "Off");
    EXPECT_EQ(value->getInt(), 1);
    EXPECT_FALSE(value->hasFlags(UValue::kNotifyOff));
    EXPECT_TRUE(view->events.empty());

    value->asInterface()->setNotify(false);
    value->toStringFor(0, text);
    EXPECT_TRUE(value->hasFlags(UValue::kNotifyOff)) << "a caller's silence stays";
    value->removeDependent(view.get());
}

struct ValSizedCase {
    const char* label;
    bool withBuffer;
    bool withSize;
    Krelthorn::int32 size;
    Krelthorn::tresult result;
    const char* written;  // null: nothing written
    Krelthorn::int32 sizeAfter;
};

class ValueTextSized : public ::testing::TestWithParam<ValSizedCase> {};

TEST_P(ValueTextSized, CopiesWithinTheGivenRoom) {
    const ValSizedCase& row = GetParam();
    CmRef<UValue> value(new UValue);
    value->setInt(1);  // "On"
    char buffer[16];
    std::memset(buffer, 'x', sizeof buffer);
    Krelthorn::int32 size = row.size;
    const Krelthorn::tresult result = value->asInterface()->getTextSized(
        row.withBuffer ? buffer : nullptr, row.withSize ? &size : nullptr);
    EXPECT_EQ(result, row.result);
    EXPECT_EQ(size, row.sizeAfter);
    if (row.written) {
        EXPECT_STREQ(buffer, row.written);
        EXPECT_EQ(buffer[std::strlen(row.written) + 1], 'x') << "nothing past the zero";
    } else {
        for (char c : buffer) EXPECT_EQ(c, 'x');
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ValueTextSized,
    ::testing::Values(
        ValSizedCase{"LengthQuery", false, true, 0, Krelthorn::kResultOk, nullptr, 3},
        ValSizedCase{"RoomForAll", true, true, 16, Krelthorn::kResultOk, "On", 16},
        ValSizedCase{"ExactRoom", true, true, 3, Krelthorn::kResultOk, "On", 3},
        ValSizedCase{"Cut", true, true, 2, Krelthorn::kResultOk, "O", 2},
        ValSizedCase{"OnlyTheZero", true, true, 1, Krelthorn::kResultOk, "", 1},
        ValSizedCase{"ZeroSize", true, true, 0, Krelthorn::kInvalidArgument, nullptr, 0},
        ValSizedCase{"NegativeSize", true, true, -4, Krelthorn::kInvalidArgument, nullptr, -4},
        ValSizedCase{"NoSize", true, false, 7, Krelthorn::kResultOk, "On", 7},
        ValSizedCase{"Neither", false, false, 7, Krelthorn::kInvalidArgument, nullptr, 7}),
    [](const ::testing::TestParamInfo<ValSizedCase>& info) { return info.param.label; });

TEST(ValueTest, TextCopiesWithoutASizeStopAtTheInterfaceBuffer) {
    CmRef<ValLongText> value(new ValLongText);
    std::vector<char> buffer(400, 'x');
    ASSERT_EQ(value->asInterface()->getTextSized(buffer.data(), nullptr), Krelthorn::kResultOk);
    EXPECT_EQ(std::strlen(buffer.data()), 127u);
    EXPECT_EQ(buffer[128], 'x');

    std::fill(buffer.begin(), buffer.end(), 'x');
    ASSERT_EQ(value->asInterface()->getText(buffer.data()), Krelthorn::kResultOk);
    EXPECT_EQ(std::strlen(buffer.data()), 127u);
    EXPECT_EQ(buffer[128], 'x');

    Krelthorn::int32 needed = 0;
    value->asInterface()->getTextSized(nullptr, &needed);
    EXPECT_EQ(needed, 301);
}

TEST(ValueTest, SetTextTakesOnlyTheExactOnText) {
    struct Row {
        const char* text;
        std::int32_t expected;
    };
    for (const Row& row : {Row{"On", 1}, Row{"on", 0}, Row{"On ", 0}, Row{"Off", 0}, Row{"", 0},
                           Row{"1", 0}}) {
        SCOPED_TRACE(row.text);
        CmRef<UValue> value(new UValue);
        CmRef<ValRecorder> target(new ValRecorder);
        value->setTarget(target.get(), 0, false);
        value->setInt(1 - row.expected);
        EXPECT_EQ(value->asInterface()->setText(row.text), Krelthorn::kResultOk);
        EXPECT_EQ(value->getInt(), row.expected);
        EXPECT_EQ(target->events, std::vector<std::string>{"update:1"});
    }
    CmRef<UValue> value(new UValue);
    EXPECT_EQ(value->asInterface()->setText(nullptr), Krelthorn::kInvalidArgument);
}

TEST(ValueTest, UnreportedTextReachesOnlyTheHookAndKeepsTheTarget) {
    ValHookRecorder hook;
    ValScopedHook scoped(&hook);
    CmRef<UValue> value(new UValue);
    CmRef<ValRecorder> target(new ValRecorder);
    value->setTarget(target.get(), 5, true);
    Krelthorn::IValue2* face = value->asInterface();

    EXPECT_EQ(face->setTextReport("On", false), Krelthorn::kResultOk);
    EXPECT_EQ(value->getInt(), 1);
    EXPECT_EQ(hook.edited.size(), 1u);
    EXPECT_TRUE(target->events.empty());
    EXPECT_EQ(value->getTarget(), target.get());
    EXPECT_TRUE(value->hasFlags(UValue::kTargetOwned));

    EXPECT_EQ(face->setTextReport(nullptr, true), Krelthorn::kInvalidArgument);
    EXPECT_EQ(hook.edited.size(), 1u);
    face->setTextReport("Off", true);
    EXPECT_EQ(target->events, std::vector<std::string>{"update:1"});
}

TEST(ValueTest, RangeLimitsAndNormalisedForms) {
    CmRef<ValRangeDouble> value(new ValRangeDouble(-10, 10));
    Krelthorn::IValue2* face = value->asInterface();
    EXPECT_EQ(value->constrain(50), 10);
    EXPECT_EQ(value->constrain(-50), -10);
    value->setNormalized(0.74f);  // 20 * 0.74 = 14.8 truncates to 14
    EXPECT_EQ(value->getInt(), 4);
    value->setNormalized(-0.74f);  // toward zero: -14
    EXPECT_EQ(value->getInt(), -10);
    value->setInt(5);
    EXPECT_FLOAT_EQ(face->getNormalized(), 0.75f);
    face->setFloatValue(-3.9f, false);
    EXPECT_EQ(value->getInt(), -3);
    EXPECT_FLOAT_EQ(face->getFloatValue(), -3.0f);

    CmRef<ValRangeDouble> empty(new ValRangeDouble(4, 4));
    EXPECT_EQ(empty->asInterface()->getNormalized(), 0.0f);
    CmRef<ValRangeDouble> inverted(new ValRangeDouble(8, 2));
    EXPECT_EQ(inverted->constrain(5), 2) << "the maximum wins";
}

TEST(ValueTest, PlainRangeIsFixedAndSetOnlyChangesTheState) {
    CmRef<UValue> value(new UValue);
    Krelthorn::IValue2* face = value->asInterface();
    face->setMinValue(-5);
    face->setMaxValue(9);
    face->setMinFloat(-5.0f);
    face->setMaxFloat(9.0f);
    EXPECT_EQ(face->getMinValue(), 0);
    EXPECT_EQ(face->getMaxValue(), 1);
    EXPECT_EQ(face->getMinFloat(), 0.0f);
    EXPECT_EQ(face->getMaxFloat(), 1.0f);
    value->setInt(-3);
    EXPECT_EQ(value->getInt(), 1) << "any non-zero number is on";
    value->setNormalized(0.99f);
    EXPECT_EQ(value->getInt(), 0);
    value->setNormalized(1.0f);
    EXPECT_EQ(value->getInt(), 1);
}

TEST(ValueTest, StepsStopAtTheEndsAndEditOtherwise) {
    CmRef<ValRangeDouble> value(new ValRangeDouble(0, 2));
    CmRef<ValRecorder> target(new ValRecorder);
    value->setTarget(target.get(), 0, false);
    value->decrement();
    EXPECT_TRUE(target->events.empty());
    value->increment();
    value->increment();
    EXPECT_EQ(value->getInt(), 2);
    value->increment();
    EXPECT_EQ(target->events.size(), 2u);
    value->decrement();
    EXPECT_EQ(value->getInt(), 1);
    EXPECT_EQ(target->events.size(), 3u);

    CmRef<UValue> source(new UValue);
    source->setInt(1);
    CmRef<UValue> copy(new UValue);
    copy->setTarget(target.get(), 0, false);
    copy->copyFrom(source.get());
    copy->copyFrom(nullptr);
    EXPECT_EQ(copy->getInt(), 1);
    EXPECT_EQ(target->events.size(), 4u);
}

TEST(ValueTest, OptionsMapToTheirFlags) {
    struct Row {
        Krelthorn::int32 code;
        std::uint32_t flag;
        bool settable;
    };
    for (const Row& row : {Row{1, 0x2000, true}, Row{2, 0x4000, true}, Row{4, 0x20000, false},
                           Row{8, 0x100000, false}}) {
        SCOPED_TRACE(row.code);
        CmRef<UValue> value(new UValue);
        Krelthorn::IValue2* face = value->asInterface();
        EXPECT_FALSE(face->getOption(row.code));
        value->changeFlags(row.flag, true);
        EXPECT_TRUE(face->getOption(row.code));
        value->changeFlags(row.flag, false);
        EXPECT_EQ(face->setOption(row.code, true),
                  row.settable ? Krelthorn::kResultOk : Krelthorn::kResultFalse);
        EXPECT_EQ(value->hasFlags(row.flag), row.settable);
    }
    CmRef<UValue> value(new UValue);
    value->setFlags(0xFFFFFFFFu);
    EXPECT_FALSE(value->asInterface()->getOption(3));
    EXPECT_FALSE(value->asInterface()->getOption(0x10));
}

TEST(ValueTest, StyleTakesTheLowFourBitsOnly) {
    CmRef<UValue> value(new UValue);
    value->setStyle(0x12);
    EXPECT_EQ(value->getStyle(), 2);
    EXPECT_EQ(value->getFlags(), 0x202u);
}

TEST(ValueTest, QueriesAnswerTheThreeValueInterfaces) {
    CmRef<UValue> value(new UValue);
    const Krelthorn::TUID other = KRELTHORN_UID(0x12345678, 0x9ABCDEF0, 0x12345678, 0x9ABCDEF0);
    for (const auto* iid : {&Krelthorn::IParameter::iid, &Krelthorn::IValue::iid,
                            &Krelthorn::IValue2::iid}) {
        void* face = nullptr;
        ASSERT_EQ(value->queryInterface(*iid, &face), Krelthorn::kResultOk);
        EXPECT_EQ(face, static_cast<void*>(value->asInterface()));
        EXPECT_EQ(value->getRefCount(), 2);
        static_cast<Krelthorn::FUnknown*>(value->asInterface())->release();
    }
    void* face = reinterpret_cast<void*>(1);
    EXPECT_NE(value->queryInterface(other, &face), Krelthorn::kResultOk);
    EXPECT_EQ(value->getRefCount(), 1);
    EXPECT_EQ(UValue::fromInterface(value->asInterface()), value.get());
    CmRef<ValRecorder> notAValue(new ValRecorder);
    EXPECT_EQ(UValue::fromInterface(notAValue.get()), nullptr);
    EXPECT_EQ(UValue::fromInterface(nullptr), nullptr);
}

TEST(ValueTest, DestroyingTellsEveryDependentAtOnceAndLeavesNoRecord) {
    CmRef<ValRecorder> first(new ValRecorder);
    CmRef<ValRecorder> second(new ValRecorder);
    const std::int32_t queuedBefore = valRegistry().countDeferred();
    auto* value = new UValue;
    value->addDependent(first.get());
    value->addDependent(second.get());
    value->setInt(1);  // a change still queued when the value goes
    EXPECT_EQ(valRegistry().countDeferred(), queuedBefore + 1);

    value->releaseCount();
    EXPECT_EQ(first->events, std::vector<std::string>{"update:2"});
    EXPECT_EQ(second->events, std::vector<std::string>{"update:2"});
    EXPECT_EQ(first->lastChanged, value);
    EXPECT_EQ(valRegistry().countDependents(value), 0);  // address only, never read
    EXPECT_EQ(valRegistry().countDeferred(), queuedBefore);
}

TEST(ValueTest, PlainClassIdCreatesAValueWithTheCreationReference) {
    Krelthorn::FUnknown* made = createInstanceByUid(kUValueClassUid);
    ASSERT_NE(made, nullptr);
    UValue* value = UValue::fromInterface(made);
    ASSERT_NE(value, nullptr);
    EXPECT_TRUE(value->isTypeOf("UValue"));
    EXPECT_EQ(made, static_cast<Krelthorn::FUnknown*>(value->asInterface()));
    EXPECT_EQ(value->getRefCount(), 1);
    EXPECT_EQ(value->getInt(), 0);
    EXPECT_EQ(made->release(), 0u);
}

TEST(ValueTest, CopiesOfAnOwnedTargetHoldReferencesOfTheirOwn) {
    CmRef<ValRecorder> target(new ValRecorder);
    CmRef<UValue> value(new UValue);
    value->setTarget(target.get(), 9, true);
    EXPECT_EQ(target->getRefCount(), 2);
    {
        CmRef<CmObject> clone(value->clone());
        auto* copy = static_cast<UValue*>(clone.get());
        EXPECT_EQ(copy->getTarget(), target.get());
        EXPECT_EQ(copy->getTag(), 9);
        EXPECT_EQ(copy->getFlags(), value->getFlags());
        EXPECT_EQ(target->getRefCount(), 3);
        UValue constructed(*value);
        EXPECT_EQ(target->getRefCount(), 4);
        constructed.setTarget(nullptr, 0, false);
        EXPECT_EQ(target->getRefCount(), 3);
    }
    EXPECT_EQ(target->getRefCount(), 2);
    value.reset();
    EXPECT_EQ(target->getRefCount(), 1);
}

TEST(ValueTest, AttachingTheOwnedTargetAgainKeepsItAlive) {
    CmRef<ValRecorder> target(new ValRecorder);
    CmRef<UValue> value(new UValue);
    value->setTarget(target.get(), 1, true);
    ValRecorder* raw = target.get();
    target.reset();  // the value holds the only reference now
    value->setTarget(raw, 2, true);
    EXPECT_EQ(raw->getRefCount(), 1);
    EXPECT_EQ(value->getTag(), 2);
    value->performEdit();
    EXPECT_EQ(raw->events, std::vector<std::string>{"update:1"});

    // Keeping it without ownership gives the value's reference back.
    CmRef<ValRecorder> keep = CmRef<ValRecorder>::share(raw);
    value->setTarget(raw, 3, false);
    EXPECT_EQ(raw->getRefCount(), 1);
    EXPECT_FALSE(value->hasFlags(UValue::kTargetOwned));
    value->setTarget(nullptr, 0, true);
    EXPECT_FALSE(value->hasFlags(UValue::kTargetOwned)) << "null is never owned";
    EXPECT_EQ(raw->getRefCount(), 1);
}

TEST(ValueTest, ReplacingAnOwnedTargetReleasesTheOldOne) {
    CmRef<ValRecorder> first(new ValRecorder);
    CmRef<ValRecorder> second(new ValRecorder);
    CmRef<UValue> value(new UValue);
    value->setTarget(first.get(), 0, true);
    value->setTarget(second.get(), 0, true);
    EXPECT_EQ(first->getRefCount(), 1);
    EXPECT_EQ(second->getRefCount(), 2);
    value->setTarget(first.get(), 0, false);
    EXPECT_EQ(second->getRefCount(), 1);
    EXPECT_EQ(first->getRefCount(), 1);
}

TEST(ValueTest, BinaryFormIsOneInteger) {
    CmRef<UValue> value(new UValue);
    value->setInt(1);
    bool written = false;
    const std::vector<std::uint8_t> bytes = UiForms::write(*value, 0, written);
    EXPECT_TRUE(written);
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{1, 0, 0, 0}));

    CmRef<ValRecorder> target(new ValRecorder);
    CmRef<UValue> read(new UValue);
    read->setTarget(target.get(), 0, false);
    const UiForms::ReadOutcome outcome = UiForms::read(*read, bytes, 0);
    EXPECT_TRUE(outcome.result);
    EXPECT_EQ(read->getInt(), 1);
    EXPECT_TRUE(target->events.empty()) << "reading performs no edit";
}

TEST(ValueTest, ShortBinaryFormFailsAndKeepsTheValue) {
    for (const std::vector<std::uint8_t>& bytes :
         {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>{1, 0, 0}}) {
        SCOPED_TRACE(bytes.size());
        CmRef<UValue> value(new UValue);
        const UiForms::ReadOutcome outcome = UiForms::read(*value, bytes, 0);
        EXPECT_FALSE(outcome.result);
        EXPECT_NE(outcome.error, kArchiveOk);
        EXPECT_EQ(value->getInt(), 0);
    }
}

TEST(ValueTest, AttributesStoreNumberAndRangeAndRestoreWhatIsPresent) {
    CmRef<ValRangeDouble> value(new ValRangeDouble(-10, 10));
    value->setInt(7);
    FAttributes attributes;
    EXPECT_TRUE(value->storeAttributes(attributes));
    Krelthorn::int32 number = 0;
    ASSERT_TRUE(attributes.getInt32("Value", number));
    EXPECT_EQ(number, 7);
    ASSERT_TRUE(attributes.getInt32("Min", number));
    EXPECT_EQ(number, -10);
    ASSERT_TRUE(attributes.getInt32("Max", number));
    EXPECT_EQ(number, 10);

    CmRef<UValue> plain(new UValue);
    EXPECT_TRUE(plain->restoreAttributes(attributes));
    EXPECT_EQ(plain->getInt(), 1);
    FAttributes empty;
    EXPECT_TRUE(plain->restoreAttributes(empty));
    EXPECT_EQ(plain->getInt(), 1);
}

TEST(ValueTest, ValueInterfaceIsTheValuesOwnWithoutAnAdapter) {
    CmRef<UValue> value(new UValue);
    Krelthorn::IValue* face = UValue::getValueInterface(value.get());
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(static_cast<void*>(face), static_cast<void*>(value->asInterface()));
    EXPECT_EQ(value->getRefCount(), 2);
    face->release();
    EXPECT_EQ(UValue::getValueInterface(nullptr), nullptr);
}

namespace {

// A value class with an interface adapter registered for it.
class ValAdaptedValue : public UValue {
    CM_DECLARE_CLASS(ValAdaptedValue, UValue)
};
CM_DEFINE_CLASS(ValAdaptedValue, UValue);

class ValAdaptedChild : public ValAdaptedValue {
    CM_DECLARE_CLASS(ValAdaptedChild, ValAdaptedValue)
};
CM_DEFINE_CLASS(ValAdaptedChild, ValAdaptedValue);

// The adapter: another plain value standing in for the adapted one.
Krelthorn::FUnknown* valMakeAdapter(CmObject* /*object*/) {
    return valueCreationInterface(new UValue);
}

}  // namespace

TEST(ValueTest, ValueInterfaceComesFromTheAdapterOfTheClassOrAParent) {
    static const bool registered = registerObjectWrapper("ValAdaptedValue", &valMakeAdapter);
    ASSERT_TRUE(registered);
    CmRef<ValAdaptedChild> value(new ValAdaptedChild);
    Krelthorn::IValue* face = UValue::getValueInterface(value.get());
    ASSERT_NE(face, nullptr);
    EXPECT_NE(static_cast<void*>(face), static_cast<void*>(value->asInterface()));
    EXPECT_EQ(value->getRefCount(), 1);
    UValue* adapter = UValue::fromInterface(face);
    ASSERT_NE(adapter, nullptr);
    EXPECT_EQ(adapter->getRefCount(), 1) << "the adapter's reference is the caller's";
    face->release();
}

TEST(ValueTest, APlugInDrivesEverySlotOfTheInterface) {
    std::string error;
    Platform::LibraryHandle library =
        Platform::openLibrary(TestSupport::fixturePath("fixture_valuedriver"), &error);
    ASSERT_NE(library, nullptr) << error;
    auto drive = reinterpret_cast<ValueDriverEntry>(
        Platform::findLibrarySymbol(library, kValueDriverEntryName));
    ASSERT_NE(drive, nullptr);

    ValHookRecorder hook;
    ValScopedHook scoped(&hook);
    CmRef<UValue> value(new UValue);
    CmRef<ValRecorder> target(new ValRecorder);
    CmRef<ValRecorder> view(new ValRecorder);
    value->setTarget(target.get(), 7, false);
    value->changeFlags(UValue::kGestureReported | UValue::kWantsEditMessages, true);
    value->setImmediateNotify(true);
    value->addDependent(view.get());

    ValueDriverReport r{};
    ASSERT_EQ(drive(value->asInterface(), &r), 0);

    // FUnknown
    EXPECT_EQ(r.queryResult, Krelthorn::kResultOk);
    EXPECT_EQ(r.queryGaveSamePointer, 1);
    EXPECT_EQ(r.countAfterAddRef, 3u);  // ours, the query's, the addRef
    EXPECT_EQ(r.countAfterRelease, 2u);
    // IParameter
    EXPECT_EQ(r.getTextResult, Krelthorn::kResultOk);
    EXPECT_STREQ(r.textBefore, "Off");
    EXPECT_EQ(r.setTextResult, Krelthorn::kResultOk);
    EXPECT_EQ(r.valueAfterSetText, 1);
    EXPECT_EQ(r.setValueResult, Krelthorn::kResultOk);
    EXPECT_EQ(r.valueAfterSetValue, 0);
    EXPECT_EQ(r.minValue, 0);
    EXPECT_EQ(r.maxValue, 1);
    // IValue
    EXPECT_EQ(r.type, 0);
    EXPECT_EQ(r.tag, 7);
    EXPECT_EQ(r.valueAfterSilentSet, 1);
    EXPECT_EQ(r.enabledAfterDisable, 0);
    EXPECT_EQ(r.enabledAfterEnable, 1);
    EXPECT_EQ(r.editingInsideGesture, 1);
    EXPECT_EQ(r.editingAfterGesture, 0);
    EXPECT_EQ(r.sizedLengthQuery, 3);
    EXPECT_STREQ(r.sizedShort, "O");
    EXPECT_EQ(r.sizedShort[2], 'x');
    EXPECT_STREQ(r.sizedUnsized, "On");
    EXPECT_EQ(r.sizedUnsized[3], 'x');
    EXPECT_EQ(r.sizedZeroResult, Krelthorn::kInvalidArgument);
    EXPECT_EQ(std::string(r.sizedZeroBuffer, 4), "xxxx");
    EXPECT_EQ(r.valueAfterUnreportedText, 0);
    EXPECT_EQ(r.nullTextResult, Krelthorn::kInvalidArgument);
    EXPECT_EQ(r.valueAfterReportedText, 1);
    EXPECT_EQ(r.valueAfterSetValueEx, 0);
    EXPECT_EQ(r.minAfterSetMin, 0);
    EXPECT_EQ(r.maxAfterSetMax, 1);
    EXPECT_EQ(r.floatValue, 0.0f);
    EXPECT_EQ(r.valueAfterSetFloat, 1);
    EXPECT_EQ(r.minFloat, 0.0f);
    EXPECT_EQ(r.maxFloat, 1.0f);
    EXPECT_EQ(r.minFloatAfterSet, 0.0f);
    EXPECT_EQ(r.maxFloatAfterSet, 1.0f);
    EXPECT_EQ(r.normalized, 1.0f);
    EXPECT_EQ(r.valueAfterNormalizedReported, 0);
    EXPECT_EQ(r.valueAfterNormalizedSilent, 1);
    // IValue2
    EXPECT_EQ(r.target, static_cast<Krelthorn::FUnknown*>(target.get()));
    EXPECT_EQ(r.resetResult, 0);
    EXPECT_EQ(r.setDefaultFloatResult, 0);
    EXPECT_EQ(r.getDefaultFloatResult, 0);
    EXPECT_EQ(r.defaultFloatUntouched, -5.0f);
    EXPECT_EQ(r.option1, 1);
    EXPECT_EQ(r.setOption2Result, Krelthorn::kResultOk);
    EXPECT_EQ(r.option2, 1);
    EXPECT_EQ(r.option3, 0);
    EXPECT_EQ(r.setOption7Result, Krelthorn::kResultFalse);
    EXPECT_TRUE(value->hasFlags(UValue::kOption2));
    // The plug-in's own listener: a gesture and one step.
    EXPECT_EQ(r.setListenerResult, Krelthorn::kResultOk);
    EXPECT_EQ(r.tagAfterListener, 42);
    ASSERT_NE(r.targetAfterListener, nullptr);
    EXPECT_NE(r.targetAfterListener, static_cast<Krelthorn::FUnknown*>(target.get()));
    EXPECT_EQ(r.listenerBeginEdits, 1);
    EXPECT_EQ(r.listenerValueChanged, 1);
    EXPECT_EQ(r.listenerLastTag, 42);
    EXPECT_EQ(r.listenerEndEdits, 1);
    EXPECT_EQ(r.listenerSawSameValue, 1);
    EXPECT_EQ(r.detachResult, Krelthorn::kResultOk);
    EXPECT_EQ(r.targetAfterDetach, nullptr);

    // What reached the host's side. Edits: setText, setValue, the gesture's begin,
    // setTextReport with report, setValueEx, setFloatValue, setNormalizedValue.
    EXPECT_EQ(target->events,
              (std::vector<std::string>{"update:1", "update:1", "message:BeginEdit", "update:1",
                                        "message:EndEdit", "update:1", "update:1", "update:1",
                                        "update:1"}));
    // The hook also hears the silent text, both ends of both gestures and the step under
    // the plug-in's listener.
    EXPECT_EQ(hook.edited.size(), 13u);
    // Changes: setText, setValue, disable, enable, both texts, setValueEx, setFloatValue,
    // both normalised sets, the listener's step; never the silent set.
    EXPECT_EQ(view->events.size(), 11u);
    EXPECT_EQ(value->getRefCount(), 1);
    EXPECT_EQ(value->getTarget(), nullptr);
    EXPECT_EQ(target->getRefCount(), 1);
    value->removeDependent(view.get());
    EXPECT_TRUE(Platform::closeLibrary(library));
}
