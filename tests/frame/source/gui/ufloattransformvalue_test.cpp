#include "frame/source/gui/ufloattransformvalue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/base/fhostclasses.h"
#include "tests/frame/source/gui/numericvaluewatch.h"
#include "tests/support/objectroundtrip.h"

namespace {

// A frequency curve 20..20000 (position 0..1 logarithmic) that counts its references;
// it lives on the test's stack, so the count must be back at 1 when the test ends.
class FrequencyCurve : public Krelthorn::IValueTransformer {
public:
    Krelthorn::tresult queryInterface(const Krelthorn::TUID, void** obj) override {
        if (obj) *obj = nullptr;
        return Krelthorn::kNoInterface;
    }
    Krelthorn::uint32 addRef() override { return static_cast<Krelthorn::uint32>(++references); }
    Krelthorn::uint32 release() override {
        --references;
        EXPECT_GE(references, 1) << "released more often than referenced";
        return static_cast<Krelthorn::uint32>(references);
    }
    double toNormalized(double number) override {
        if (broken) return std::numeric_limits<double>::quiet_NaN();
        return std::log(number / 20.0) / std::log(1000.0);
    }
    double fromNormalized(double fraction) override {
        if (broken) return std::numeric_limits<double>::quiet_NaN();
        return 20.0 * std::pow(1000.0, fraction);
    }

    int references = 1;
    bool broken = false;
};

TEST(UFloatTransformValueTest, WithoutATransformerItIsAUnitFloatDefValue) {
    UFloatTransformValue value;
    EXPECT_EQ(value.getTransformer(), nullptr);
    EXPECT_FLOAT_EQ(value.getMinFloat(), 0.0f);
    EXPECT_FLOAT_EQ(value.getMaxFloat(), 1.0f);
    EXPECT_FLOAT_EQ(value.getFloat(), 0.0f);
    float defaultNumber = -1.0f;
    ASSERT_TRUE(value.getDefaultFloat(&defaultNumber));
    EXPECT_FLOAT_EQ(defaultNumber, 0.0f);
    value.setNormalized(0.25f);
    EXPECT_FLOAT_EQ(value.getFloat(), 0.25f);
    EXPECT_FLOAT_EQ(value.getNormalized(), 0.25f);
    EXPECT_EQ(value.getType(), 2);
}

TEST(UFloatTransformValueTest, TheTransformerSetsRangeAndPositions) {
    FrequencyCurve curve;
    {
        NumericTest::Watch watch;
        UFloatTransformValue value(&curve);
        EXPECT_EQ(curve.references, 2);
        EXPECT_EQ(value.getTransformer(), &curve);
        EXPECT_FLOAT_EQ(value.getMinFloat(), 20.0f);
        EXPECT_FLOAT_EQ(value.getMaxFloat(), 20000.0f);
        EXPECT_FLOAT_EQ(value.getFloat(), 20.0f) << "brought into the new range";
        value.setNormalized(0.5f);
        EXPECT_NEAR(value.getFloat(), 632.456f, 0.01f);
        value.setFloat(2000.0f);
        EXPECT_NEAR(value.getNormalized(), 2.0f / 3.0f, 1e-5f);
        watch.attach(value);
        value.setNormalizedValue(1.0f / 3.0f, true);
        EXPECT_NEAR(value.getFloat(), 200.0f, 0.001f);
        EXPECT_EQ(watch.edits(), 1);
    }
    EXPECT_EQ(curve.references, 1) << "the value released its reference";
}

TEST(UFloatTransformValueTest, SetTransformerKeepsOwnReferencesAndNullKeepsTheRange) {
    FrequencyCurve first;
    FrequencyCurve second;
    {
        UFloatTransformValue value;
        EXPECT_EQ(value.setTransformer(&first), Krelthorn::kResultOk);
        EXPECT_EQ(first.references, 2);
        EXPECT_FLOAT_EQ(value.getMaxFloat(), 20000.0f);
        // The same transformer again: the reference it holds must survive.
        value.setTransformer(&first);
        EXPECT_EQ(first.references, 2);
        value.setTransformer(&second);
        EXPECT_EQ(first.references, 1);
        EXPECT_EQ(second.references, 2);
        value.setFloat(500.0f);
        value.setTransformer(nullptr);
        EXPECT_EQ(second.references, 1);
        EXPECT_EQ(value.getTransformer(), nullptr);
        EXPECT_FLOAT_EQ(value.getMinFloat(), 20.0f) << "null keeps the range";
        EXPECT_FLOAT_EQ(value.getMaxFloat(), 20000.0f);
        EXPECT_FLOAT_EQ(value.getFloat(), 500.0f);
        value.setNormalized(0.5f);
        EXPECT_FLOAT_EQ(value.getFloat(), 10010.0f) << "linear without a transformer";
    }
    EXPECT_EQ(first.references, 1);
    EXPECT_EQ(second.references, 1);
}

TEST(UFloatTransformValueTest, CopiesHoldTheirOwnReference) {
    FrequencyCurve curve;
    {
        auto* original = new UFloatTransformValue(&curve);
        original->setFloat(1000.0f);
        CmRef<CmObject> copy(original->clone());
        EXPECT_EQ(curve.references, 3);
        original->release();
        EXPECT_EQ(curve.references, 2) << "the copy still holds one";
        ASSERT_TRUE(copy->isA("UFloatTransformValue"));
        auto* value = static_cast<UFloatTransformValue*>(copy.get());
        EXPECT_EQ(value->getTransformer(), &curve);
        EXPECT_FLOAT_EQ(value->getFloat(), 1000.0f);
        EXPECT_NEAR(value->getNormalized(), std::log(50.0) / std::log(1000.0), 1e-5);
    }
    EXPECT_EQ(curve.references, 1);
}

TEST(UFloatTransformValueTest, CopiesOfAnOwnedTargetReleaseItOnceEach) {
    auto* target = new NumericTest::Recorder;
    {
        UFloatTransformValue value;
        value.setTarget(target, 5, true);
        EXPECT_EQ(target->getRefCount(), 2);
        value.setTarget(target, 6, true);  // the same target again
        EXPECT_EQ(target->getRefCount(), 2);
        CmRef<CmObject> copy(value.clone());
        EXPECT_EQ(target->getRefCount(), 3);
        EXPECT_EQ(static_cast<UValue*>(copy.get())->getTarget(), target);
    }
    EXPECT_EQ(target->getRefCount(), 1);
    target->release();
}

TEST(UFloatTransformValueTest, AnswersWithoutANumberChangeNothing) {
    FrequencyCurve curve;
    UFloatTransformValue value(&curve);
    value.setFloat(440.0f);
    curve.broken = true;
    value.setNormalized(0.9f);
    EXPECT_FLOAT_EQ(value.getFloat(), 440.0f);
    EXPECT_FLOAT_EQ(value.getNormalized(), 0.0f);
    FrequencyCurve other;
    other.broken = true;
    value.setTransformer(&other);
    EXPECT_FLOAT_EQ(value.getMinFloat(), 20.0f) << "no range from a broken transformer";
    EXPECT_FLOAT_EQ(value.getMaxFloat(), 20000.0f);
    value.setTransformer(nullptr);
}

TEST(UFloatTransformValueTest, AnswersItsInterfaceBeforeThoseOfItsBases) {
    FrequencyCurve curve;
    UFloatTransformValue value(&curve);
    void* asked = nullptr;
    ASSERT_EQ(value.queryInterface(ITransformableValue::iid, &asked), Krelthorn::kResultOk);
    auto* transformable = static_cast<ITransformableValue*>(asked);
    EXPECT_EQ(value.getRefCount(), 2);
    EXPECT_EQ(transformable->getTransformer(), &curve);
    transformable->setTransformer(nullptr);
    EXPECT_EQ(value.getTransformer(), nullptr);
    transformable->release();
    ASSERT_EQ(value.queryInterface(Krelthorn::IFloatValue::iid, &asked), Krelthorn::kResultOk);
    static_cast<Krelthorn::IFloatValue*>(asked)->release();
    ASSERT_EQ(value.queryInterface(Krelthorn::IValue2::iid, &asked), Krelthorn::kResultOk);
    static_cast<Krelthorn::IValue2*>(asked)->release();
    EXPECT_EQ(value.getRefCount(), 1);
    UFloatDefValue plain;
    EXPECT_NE(plain.queryInterface(ITransformableValue::iid, &asked), Krelthorn::kResultOk);
}

TEST(UFloatTransformValueTest, StoresItselfAsAFloatDefValue) {
    UFloatTransformValue value;
    EXPECT_STREQ(value.getClassName(), "UFloatTransformValue");
    EXPECT_TRUE(value.isTypeOf("UFloatTransformValue"));
    EXPECT_TRUE(value.isA("UFloatTransformValue"));
    EXPECT_TRUE(value.isA("UFloatDefValue"));
    EXPECT_TRUE(value.isA("UFloatValue"));
    EXPECT_EQ(value.getClassRecord(), &UFloatDefValue::classRecord);
    EXPECT_EQ(findClassRecord("UFloatTransformValue"), nullptr);

    FrequencyCurve curve;
    CmRef<UFloatTransformValue> stored(new UFloatTransformValue(&curve));
    stored->setTransformer(nullptr);
    stored->setMinFloat(0.0f);
    stored->setFloat(0.625f);
    CmRef<CmObject> read = TestSupport::objectRoundTrip(stored.get(), 0, "UFloatDefValue");
    ASSERT_TRUE(read);
    EXPECT_STREQ(read->getClassName(), "UFloatDefValue");
    EXPECT_FLOAT_EQ(static_cast<UFloatDefValue*>(read.get())->getFloat(), 0.625f);
}

TEST(UFloatTransformValueTest, HostClassIdMakesOneWithoutATransformer) {
    Krelthorn::FUnknown* unknown = createInstanceByUid(kUFloatTransformValueClassUid);
    ASSERT_NE(unknown, nullptr);
    UValue* value = UValue::fromInterface(unknown);
    ASSERT_NE(value, nullptr);
    ASSERT_TRUE(value->isA("UFloatTransformValue"));
    EXPECT_EQ(value->getRefCount(), 1);
    auto* transformValue = static_cast<UFloatTransformValue*>(value);
    EXPECT_EQ(transformValue->getTransformer(), nullptr);
    EXPECT_FLOAT_EQ(transformValue->getMaxFloat(), 1.0f);
    // A component reaches the transformer slot through the interface.
    void* asked = nullptr;
    ASSERT_EQ(unknown->queryInterface(ITransformableValue::iid, &asked), Krelthorn::kResultOk);
    FrequencyCurve curve;
    static_cast<ITransformableValue*>(asked)->setTransformer(&curve);
    EXPECT_FLOAT_EQ(transformValue->getMaxFloat(), 20000.0f);
    static_cast<ITransformableValue*>(asked)->release();
    EXPECT_EQ(unknown->release(), 0u);
    EXPECT_EQ(curve.references, 1);
}

}  // namespace
