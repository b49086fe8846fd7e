// The value classes that components may ask the host to make by class id: every id gives
// a fresh object behind its IValue2 with only the creation reference, of the right class.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "frame/source/base/fhostclasses.h"
#include "frame/source/base/funknown.h"
#include "frame/source/base/ivalue.h"
#include "frame/source/gui/uvalue.h"

namespace {

struct ValueClassCase {
    const char* className;
    std::uint32_t words[4];
    Krelthorn::int32 type;  // getType of the new object
    Krelthorn::int32 value;  // an empty list selects nothing: value and range -1
    Krelthorn::int32 minimum;
    Krelthorn::int32 maximum;
};

// Ids as the plug-in side writes them.
const ValueClassCase kValueClasses[] = {
    {"UValue", {0x780588D2, 0x311A488A, 0x8CF82954, 0x7E768DBF}, 0, 0, 0, 1},
    {"UIntDefValue", {0x2DDEF5F8, 0x479D4317, 0xB44FB7A9, 0xA82CE8AA}, 1, 0, 0, 1},
    {"UFloatDefValue", {0x0E88E33E, 0x2B5A455E, 0x8789BAB1, 0x3AAAD96C}, 2, 0, 0, 1},
    {"UStringValue", {0x2E7C535B, 0xB75D455B, 0xABBAAC5E, 0x67C49A69}, 3, 0, 0, 1},
    {"UStringListValue", {0x3E6CA108, 0xD34A41FD, 0x8DB0F5A7, 0xCBA9F9EC}, 1, -1, -1, -1},
    {"UFloatTransformValue", {0x7F1962C0, 0x36314DD6, 0xA6C1F26C, 0xA7B91D3B}, 2, 0, 0, 1},
    {"UValueProxy", {0x86C522DF, 0x163F47DD, 0x8B725319, 0xE1F7CEBC}, 0, 0, 0, 1},
};

class ValueClassIds : public testing::TestWithParam<ValueClassCase> {};

TEST_P(ValueClassIds, CreateGivesAValueInterfaceWithOnlyTheCreationReference) {
    const ValueClassCase& c = GetParam();
    const Krelthorn::TUID classId = KRELTHORN_UID(c.words[0], c.words[1], c.words[2], c.words[3]);

    Krelthorn::FUnknown* made = createInstanceByUid(classId);
    ASSERT_NE(made, nullptr) << c.className;

    // The creation reference is the only one: one more and one less leave it at 1.
    EXPECT_EQ(made->addRef(), 2u);
    EXPECT_EQ(made->release(), 1u);

    // The pointer handed out is the object's IValue2 itself.
    UValue* value = UValue::fromInterface(made);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(static_cast<Krelthorn::FUnknown*>(value->asInterface()), made);
    EXPECT_STREQ(value->getClassName(), c.className);
    EXPECT_TRUE(value->isA("UValue"));

    const Krelthorn::TUID* interfaces[] = {&Krelthorn::IParameter::iid, &Krelthorn::IValue::iid,
                                           &Krelthorn::IValue2::iid};
    for (const Krelthorn::TUID* iid : interfaces) {
        void* answered = nullptr;
        ASSERT_EQ(made->queryInterface(*iid, &answered), Krelthorn::kResultOk);
        ASSERT_NE(answered, nullptr);
        static_cast<Krelthorn::FUnknown*>(answered)->release();
    }

    auto* asValue = static_cast<Krelthorn::IValue2*>(made);
    EXPECT_EQ(asValue->getType(), c.type);
    EXPECT_EQ(asValue->getValue(), c.value);
    EXPECT_EQ(asValue->getMinValue(), c.minimum);
    EXPECT_EQ(asValue->getMaxValue(), c.maximum);
    EXPECT_EQ(asValue->getTarget(), nullptr);

    // Two creations are two objects.
    Krelthorn::FUnknown* second = createInstanceByUid(classId);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, made);
    EXPECT_EQ(second->release(), 0u);
    EXPECT_EQ(made->release(), 0u);
}

INSTANTIATE_TEST_SUITE_P(AllIds, ValueClassIds, testing::ValuesIn(kValueClasses),
                         [](const testing::TestParamInfo<ValueClassCase>& info) {
                             return std::string(info.param.className);
                         });

TEST(ValueClassIdsExtra, IntDefValueIsSteppedAndTheUnknownIdGivesNothing) {
    const Krelthorn::TUID intDefValue = KRELTHORN_UID(0x2DDEF5F8, 0x479D4317, 0xB44FB7A9, 0xA82CE8AA);
    Krelthorn::FUnknown* made = createInstanceByUid(intDefValue);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(UValue::fromInterface(made)->getFlag8000());
    made->release();

    // The plain value's id with its last bit changed.
    const Krelthorn::TUID unknown = KRELTHORN_UID(0x780588D2, 0x311A488A, 0x8CF82954, 0x7E768DBE);
    EXPECT_EQ(createInstanceByUid(unknown), nullptr);
}

}  // namespace
