#include "frame/source/gui/uplugtarget.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "frame/source/base/fmessage.h"
#include "frame/source/gui/uvalue.h"

namespace {

// A component as a plug-in would write it: the controller interface, optionally the
// gesture interface, its own reference count, and a log of what it was told.
class PlugTestComponent : public Krelthorn::IPlugController, public Krelthorn::IPlugController4 {
public:
    explicit PlugTestComponent(bool gestures, bool throws = false)
        : offersGestures(gestures), throwsOnCall(throws) {}
    virtual ~PlugTestComponent() = default;

    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override {
        if (Krelthorn::uidEquals(iid, Krelthorn::IPlugController::iid)) {
            *obj = static_cast<Krelthorn::IPlugController*>(this);
        } else if (offersGestures && Krelthorn::uidEquals(iid, Krelthorn::IPlugController4::iid)) {
            *obj = static_cast<Krelthorn::IPlugController4*>(this);
        } else {
            *obj = nullptr;
            return Krelthorn::kNoInterface;
        }
        addRef();
        return Krelthorn::kResultOk;
    }
    Krelthorn::uint32 addRef() override { return ++references; }
    Krelthorn::uint32 release() override { return --references; }

    Krelthorn::tresult getValue(const char*, Krelthorn::IValue2** value) override {
        *value = nullptr;
        return Krelthorn::kResultFalse;
    }
    Krelthorn::tresult valueChanged(Krelthorn::IValue2* value, Krelthorn::int32 tag) override {
        record("valueChanged:" + std::to_string(tag), value);
        return Krelthorn::kResultOk;
    }
    Krelthorn::tresult beginEdit(Krelthorn::IValue2* value) override {
        record("beginEdit", value);
        return Krelthorn::kResultOk;
    }
    Krelthorn::tresult endEdit(Krelthorn::IValue2* value) override {
        record("endEdit", value);
        return Krelthorn::kResultOk;
    }

    Krelthorn::FUnknown* asUnknown() { return static_cast<Krelthorn::IPlugController*>(this); }

    std::vector<std::string> calls;
    std::vector<Krelthorn::IValue2*> values;
    Krelthorn::uint32 references = 1;

private:
    void record(const std::string& call, Krelthorn::IValue2* value) {
        calls.push_back(call);
        values.push_back(value);
        if (throwsOnCall) throw std::runtime_error("component failure");
    }

    bool offersGestures;
    bool throwsOnCall;
};

// A drag as a control performs it: begin, steps with an edit report, end.
void plugDrag(UValue& value, std::initializer_list<std::int32_t> steps) {
    value.beginEdit();
    for (std::int32_t step : steps) value.asInterface()->setValue(step);
    value.endEdit();
}

}  // namespace

TEST(PlugTargetTest, ClassTestsAndClonesKeepTheComponent) {
    PlugTestComponent component(false);
    CmRef<UPlugTarget> target(new UPlugTarget(component.asUnknown()));
    EXPECT_TRUE(target->isA("UPlugTarget"));
    EXPECT_TRUE(target->isA("CmObject"));
    EXPECT_TRUE(target->isTypeOf("UPlugTarget"));
    EXPECT_FALSE(target->isA("UValue"));
    EXPECT_EQ(target->getController(), static_cast<Krelthorn::IPlugController*>(&component));
    EXPECT_EQ(component.references, 1u) << "held without a reference";

    CmRef<CmObject> copy(target->clone());
    ASSERT_TRUE(copy->isA("UPlugTarget"));
    EXPECT_EQ(static_cast<UPlugTarget*>(copy.get())->getController(), target->getController());
    EXPECT_EQ(UPlugTarget::countTargets(component.asUnknown()), 2);
    copy.reset();
    target.reset();
    EXPECT_EQ(UPlugTarget::countTargets(component.asUnknown()), 0);
}

TEST(PlugTargetTest, UpdateOfAValueCallsValueChangedWithItsInterfaceAndTag) {
    PlugTestComponent component(false);
    CmRef<UPlugTarget> target(new UPlugTarget(component.asUnknown()));
    CmRef<UValue> value(new UValue);
    value->setTag(17);
    target->update(value.get(), kCmChanged);
    target->update(value.get(), 99);  // the message is not looked at
    CmRef<CmObject> other(new CmObject);
    target->update(other.get(), kCmChanged);
    target->update(nullptr, kCmChanged);
    EXPECT_EQ(component.calls, (std::vector<std::string>{"valueChanged:17", "valueChanged:17"}));
    for (Krelthorn::IValue2* seen : component.values) EXPECT_EQ(seen, value->asInterface());
}

struct PlugMessageCase {
    const char* label;
    const char* name;
    bool withValue;
    bool valueIsAValue;
    bool gestures;
    std::int32_t answer;
    std::vector<std::string> calls;
};

class PlugTargetMessage : public ::testing::TestWithParam<PlugMessageCase> {};

TEST_P(PlugTargetMessage, AnswersAndForwards) {
    const PlugMessageCase& row = GetParam();
    PlugTestComponent component(row.gestures);
    CmRef<UPlugTarget> target(new UPlugTarget(component.asUnknown()));
    CmRef<UValue> value(new UValue);
    CmRef<CmObject> notAValue(new CmObject);
    CmRef<FMessage> message(new FMessage(row.name));
    if (row.withValue)
        message->setObject("Value", row.valueIsAValue ? value.get() : notAValue.get(), false);
    EXPECT_EQ(target->handleMessage(message.get()), row.answer);
    EXPECT_EQ(component.calls, row.calls);
    for (Krelthorn::IValue2* seen : component.values) EXPECT_EQ(seen, value->asInterface());
    EXPECT_EQ(component.references, 1u) << "the gesture interface is given back";
}

INSTANTIATE_TEST_SUITE_P(
    Table, PlugTargetMessage,
    ::testing::Values(
        PlugMessageCase{"Begin", "BeginEdit", true, true, true, 1, {"beginEdit"}},
        PlugMessageCase{"End", "EndEdit", true, true, true, 1, {"endEdit"}},
        PlugMessageCase{"WithoutValue", "BeginEdit", false, false, true, 1, {}},
        PlugMessageCase{"NotAValue", "EndEdit", true, false, true, 1, {}},
        PlugMessageCase{"NoGestureInterface", "BeginEdit", true, true, false, 1, {}},
        PlugMessageCase{"OtherMessage", "Changed", true, true, true, 0, {}}),
    [](const ::testing::TestParamInfo<PlugMessageCase>& info) { return info.param.label; });

TEST(PlugTargetTest, ListenerWithGesturesGetsOneChangePerStepWhateverTheValueReports) {
    struct Row {
        std::uint32_t flags;
        std::int32_t style;
    };
    for (const Row& row : {Row{0, 1}, Row{UValue::kGestureReported, 1},
                           Row{UValue::kGestureReported, 2}, Row{0, 4}}) {
        SCOPED_TRACE(row.flags + row.style);
        PlugTestComponent component(true);
        CmRef<UValue> value(new UValue);
        value->changeFlags(row.flags, true);
        value->setStyle(row.style);
        ASSERT_EQ(value->asInterface()->setListener(component.asUnknown(), 5), Krelthorn::kResultOk);
        EXPECT_TRUE(value->hasFlags(UValue::kWantsEditMessages | UValue::kTargetOwned));
        ASSERT_NE(value->getTarget(), nullptr);
        EXPECT_TRUE(value->getTarget()->isA("UPlugTarget"));
        EXPECT_EQ(value->getTag(), 5);

        plugDrag(*value, {1, 0, 1});
        EXPECT_EQ(component.calls,
                  (std::vector<std::string>{"beginEdit", "valueChanged:5", "valueChanged:5",
                                            "valueChanged:5", "endEdit"}));
        EXPECT_EQ(component.references, 1u);
    }
}

TEST(PlugTargetTest, ListenerWithoutGesturesHearsTheEditsOnly) {
    PlugTestComponent component(false);
    CmRef<UValue> value(new UValue);
    value->changeFlags(UValue::kGestureReported, true);
    value->setStyle(UValue::kStyleRange);
    value->asInterface()->setListener(component.asUnknown(), 8);
    EXPECT_FALSE(value->hasFlags(UValue::kWantsEditMessages));
    plugDrag(*value, {1});
    // Without the messages the target is not known to be a plug target, so the gesture
    // reports its start and end as edits.
    EXPECT_EQ(component.calls, (std::vector<std::string>{"valueChanged:8", "valueChanged:8",
                                                         "valueChanged:8"}));
}

TEST(PlugTargetTest, NullListenerDetachesAndFreesTheTarget) {
    PlugTestComponent component(true);
    CmRef<UValue> value(new UValue);
    value->asInterface()->setListener(component.asUnknown(), 3);
    EXPECT_EQ(UPlugTarget::countTargets(component.asUnknown()), 1);
    EXPECT_EQ(value->asInterface()->setListener(nullptr, 4), Krelthorn::kResultOk);
    EXPECT_EQ(value->getTarget(), nullptr);
    EXPECT_EQ(value->getTag(), 4);
    EXPECT_FALSE(value->hasFlags(UValue::kTargetOwned));
    EXPECT_EQ(UPlugTarget::countTargets(component.asUnknown()), 0);
    value->asInterface()->setValue(1);
    EXPECT_TRUE(component.calls.empty());
}

TEST(PlugTargetTest, TargetGoesWithTheValue) {
    PlugTestComponent component(false);
    auto* value = new UValue;
    value->asInterface()->setListener(component.asUnknown(), 3);
    EXPECT_EQ(UPlugTarget::countTargets(component.asUnknown()), 1);
    value->releaseCount();
    EXPECT_EQ(UPlugTarget::countTargets(component.asUnknown()), 0);
}

TEST(PlugTargetTest, DetachingAComponentLetsValuesOutliveIt) {
    auto* component = new PlugTestComponent(true);
    Krelthorn::FUnknown* identity = component->asUnknown();
    CmRef<UValue> first(new UValue);
    CmRef<UValue> second(new UValue);
    PlugTestComponent bystander(true);
    CmRef<UValue> third(new UValue);
    first->asInterface()->setListener(identity, 1);
    second->asInterface()->setListener(identity, 2);
    third->asInterface()->setListener(bystander.asUnknown(), 3);

    EXPECT_EQ(UPlugTarget::detachComponent(identity), 2);
    delete component;  // the controller terminated; any call now would reach freed memory

    for (UValue* value : {first.get(), second.get()}) {
        plugDrag(*value, {1, 0});
        auto* target = static_cast<UPlugTarget*>(value->getTarget());
        EXPECT_EQ(target->getController(), nullptr);
        EXPECT_EQ(target->getComponent(), nullptr);
    }
    plugDrag(*third, {1});
    EXPECT_EQ(bystander.calls,
              (std::vector<std::string>{"beginEdit", "valueChanged:3", "endEdit"}));
    EXPECT_EQ(UPlugTarget::detachComponent(identity), 0);
    EXPECT_EQ(UPlugTarget::detachComponent(nullptr), 0);
}

TEST(PlugTargetTest, DetachingByTheControllerInterfaceFindsTheTargets) {
    // A component whose controller interface is not its first base.
    class SecondBase : public CmObject, public PlugTestComponent {
    public:
        SecondBase() : PlugTestComponent(false) {}
        Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override {
            return PlugTestComponent::queryInterface(iid, obj);
        }
        Krelthorn::uint32 addRef() override { return PlugTestComponent::addRef(); }
        Krelthorn::uint32 release() override { return PlugTestComponent::release(); }
    };
    SecondBase component;
    CmRef<UValue> value(new UValue);
    value->asInterface()->setListener(static_cast<CmObject*>(&component), 1);
    Krelthorn::FUnknown* controller = static_cast<Krelthorn::IPlugController*>(&component);
    ASSERT_NE(static_cast<void*>(controller), static_cast<void*>(static_cast<CmObject*>(&component)));
    EXPECT_EQ(UPlugTarget::detachComponent(controller), 1);
    value->asInterface()->setValue(1);
    EXPECT_TRUE(component.calls.empty());
}

TEST(PlugTargetTest, AComponentThatThrowsStaysInsideItsCall) {
    PlugTestComponent component(true, true);
    CmRef<UValue> value(new UValue);
    value->asInterface()->setListener(component.asUnknown(), 6);
    EXPECT_NO_THROW(plugDrag(*value, {1}));
    EXPECT_EQ(component.calls,
              (std::vector<std::string>{"beginEdit", "valueChanged:6", "endEdit"}));
    EXPECT_EQ(value->getInt(), 1);
}
