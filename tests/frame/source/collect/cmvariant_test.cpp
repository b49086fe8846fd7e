#include "frame/source/collect/cmvariant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/base/cmstring.h"
#include "frame/source/base/fattributevalue.h"
#include "frame/source/collect/cmdelegatingunknown.h"
#include "frame/source/storage/fattributes.h"

namespace {

using Krelthorn::int64;
using Krelthorn::uint16;

constexpr double kVariantNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kVariantInf = std::numeric_limits<double>::infinity();

CmVariant variantText(const char* text) {
    CmVariant v;
    v.setString(text, true);
    return v;
}

CmVariant variantNullText() {
    CmVariant v;
    v.setString(nullptr, false);
    return v;
}

std::string variantString(const CmVariant& v, bool* answered = nullptr) {
    Krelthorn::String text("unchanged");
    const bool ok = v.toString(text);
    if (answered) *answered = ok;
    return text.getText() ? text.getText() : "";
}

// A foreign component that answers every identifier with itself, the all-zero one
// included (adding no reference), and counts its references.
class VariantForeignUnknown : public Krelthorn::FUnknown {
public:
    Krelthorn::tresult queryInterface(const Krelthorn::TUID, void** obj) override {
        *obj = this;
        return Krelthorn::kResultOk;
    }
    Krelthorn::uint32 addRef() override { return static_cast<Krelthorn::uint32>(++refs); }
    Krelthorn::uint32 release() override { return static_cast<Krelthorn::uint32>(--refs); }
    int refs = 1;
};

TEST(CmVariantTest, ConversionsReadNumbersFromEveryKind) {
    struct Case {
        const char* label;
        CmVariant value;
        int64 asInt;
        double asFloat;
    };
    const Case cases[] = {
        {"text 12abc", variantText("12abc"), 12, 12.0},
        {"text abc", variantText("abc"), 0, 0.0},
        {"text with blanks", variantText("  -7.5x"), -7, -7.5},
        {"null text", variantNullText(), 0, 0.0},
        {"integer", CmVariant::fromInt(-42), -42, -42.0},
        {"float truncates toward zero", CmVariant::fromFloat(2.9), 2, 2.9},
        {"negative float truncates toward zero", CmVariant::fromFloat(-2.9), -2, -2.9},
        {"empty", CmVariant(), 0, 0.0},
        {"huge text saturates", variantText("99999999999999999999"),
         std::numeric_limits<int64>::max(), 1e20},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.value.getInt(), c.asInt) << c.label;
        EXPECT_DOUBLE_EQ(c.value.getFloat(), c.asFloat) << c.label;
    }
}

TEST(CmVariantTest, FloatsWithoutIntegerValueConvertToMinusOne) {
    const double values[] = {kVariantNaN, kVariantInf, -kVariantInf, 1e300, -1e19, 9223372036854775808.0};
    for (double value : values)
        EXPECT_EQ(CmVariant::fromFloat(value).getInt(), -1) << value;
    // The edge that is representable stays exact.
    EXPECT_EQ(CmVariant::fromFloat(-9223372036854775808.0).getInt(), std::numeric_limits<int64>::min());
}

TEST(CmVariantTest, EqualityFollowsKinds) {
    CmString object("x");
    CmVariant objectA;
    objectA.setObject(&object);
    CmVariant nullObject;
    nullObject.setObject(nullptr);
    struct Case {
        const char* label;
        CmVariant left;
        CmVariant right;
        bool equal;
    };
    const Case cases[] = {
        {"integer 5 and text 5.0", CmVariant::fromInt(5), variantText("5.0"), true},
        {"texts 5 and 5.0", variantText("5"), variantText("5.0"), false},
        {"texts equal bytes", variantText("abc"), variantText("abc"), true},
        {"texts differ in case", variantText("abc"), variantText("ABC"), false},
        {"null text and empty text", variantNullText(), variantText(""), true},
        {"empty text and null text", variantText(""), variantNullText(), true},
        {"null text and other text", variantNullText(), variantText("a"), false},
        {"null texts", variantNullText(), variantNullText(), true},
        {"empty and empty", CmVariant(), CmVariant(), true},
        {"empty and integer 0", CmVariant(), CmVariant::fromInt(0), false},
        {"integer 0 and empty", CmVariant::fromInt(0), CmVariant(), false},
        {"float 2 and integer 2", CmVariant::fromFloat(2.0), CmVariant::fromInt(2), true},
        {"NaN and NaN", CmVariant::fromFloat(kVariantNaN), CmVariant::fromFloat(kVariantNaN), false},
        {"NaN and text nan", CmVariant::fromFloat(kVariantNaN), variantText("nan"), false},
        {"same object", objectA, objectA, true},
        {"two null objects", nullObject, nullObject, false},
        {"integers by 64 bits", CmVariant::fromInt(int64{1} << 62),
         CmVariant::fromInt((int64{1} << 62) + 1), false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.left.equals(c.right), c.equal) << c.label;
}

TEST(CmVariantTest, OrderingComparesTextsByBytesElseNumbers) {
    struct Case {
        const char* label;
        CmVariant left;
        CmVariant right;
        int expected;
    };
    const Case cases[] = {
        {"text 10 before 9", variantText("10"), variantText("9"), -1},
        {"text 9 after 10", variantText("9"), variantText("10"), 1},
        {"equal texts", variantText("ab"), variantText("ab"), 0},
        {"high bytes are unsigned", variantText("\xE9"), variantText("z"), 1},
        {"integer 3 and text 10 as numbers", CmVariant::fromInt(3), variantText("10"), -1},
        {"float and integer equal", CmVariant::fromFloat(4.0), CmVariant::fromInt(4), 0},
        {"greater number", CmVariant::fromFloat(4.5), CmVariant::fromInt(4), 1},
        {"NaN is less", CmVariant::fromFloat(kVariantNaN), CmVariant::fromInt(0), -1},
        {"null text against text as numbers", variantNullText(), variantText("0"), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.left.compareTo(c.right), c.expected) << c.label;
}

TEST(CmVariantTest, TextForms) {
    CmString object("held text");
    CmVariant stringObject;
    stringObject.setObject(&object);
    CmVariant other;
    other.setObject(static_cast<CmObject*>(new CmVariant()));
    // An object of another class and a null object have no text form.
    CmVariant nullObject;
    nullObject.setObject(nullptr);
    struct Case {
        const char* label;
        CmVariant value;
        bool answered;
        const char* text;
    };
    const Case cases[] = {
        {"float two decimals", CmVariant::fromFloat(2.5), true, "2.50"},
        {"negative integer", CmVariant::fromInt(-3), true, "-3"},
        {"smallest integer", CmVariant::fromInt(std::numeric_limits<int64>::min()), true,
         "-9223372036854775808"},
        {"text", variantText("abc"), true, "abc"},
        {"null text", variantNullText(), true, ""},
        {"CmString object", stringObject, true, "held text"},
        {"empty", CmVariant(), false, "unchanged"},
        {"null object", nullObject, false, "unchanged"},
    };
    for (const Case& c : cases) {
        bool answered = false;
        EXPECT_EQ(variantString(c.value, &answered), c.text) << c.label;
        EXPECT_EQ(answered, c.answered) << c.label;
    }
    // The borrowed variant is not the wrapper's owner; drop the new one ourselves.
    CmObject* made = other.getObject("CmVariant");
    ASSERT_NE(made, nullptr);
    bool answered = true;
    EXPECT_EQ(variantString(other, &answered), "unchanged");
    EXPECT_FALSE(answered);
    other.clear();
    made->releaseCount();
}

TEST(CmVariantTest, TextsAreOwnedOrBorrowedAsAsked) {
    char buffer[] = "abc";
    CmVariant borrowed;
    borrowed.setString(buffer, false);
    EXPECT_EQ(borrowed.getType(), 8);
    EXPECT_EQ(borrowed.getText(), buffer);

    CmVariant owned;
    owned.setString(buffer, true);
    EXPECT_EQ(owned.getType(), 24);
    EXPECT_NE(owned.getText(), buffer);
    buffer[0] = 'x';
    EXPECT_STREQ(owned.getText(), "abc");

    borrowed.ownString();
    EXPECT_EQ(borrowed.getType(), 24);
    EXPECT_NE(borrowed.getText(), buffer);
    buffer[0] = 'y';
    EXPECT_STREQ(borrowed.getText(), "xbc");

    // A copy owns its own text; setting a variant from its own text keeps it intact.
    CmVariant copy(owned);
    EXPECT_EQ(copy.getType(), 24);
    EXPECT_NE(copy.getText(), owned.getText());
    owned.setString(owned.getText(), true);
    EXPECT_STREQ(owned.getText(), "abc");

    CmVariant nullCopy(variantNullText());
    EXPECT_EQ(nullCopy.getType(), 8);
    EXPECT_EQ(nullCopy.getText(), nullptr);
}

TEST(CmVariantTest, AssignClonesObjectsAndCloneCopiesValue) {
    CmString object("payload");
    CmVariant holder;
    holder.setObject(&object);
    EXPECT_EQ(holder.getType(), 2);
    EXPECT_EQ(object.getRefCount(), 1);

    CmVariant copy;
    copy.assign(holder);
    EXPECT_EQ(copy.getType(), 18);
    CmObject* cloned = copy.getObject("CmString");
    ASSERT_NE(cloned, nullptr);
    EXPECT_NE(cloned, &object);
    EXPECT_TRUE(copy.equals(holder));

    CmRef<CmObject> viaClone(variantText("t").clone());
    ASSERT_TRUE(viaClone->isA("CmVariant"));
    EXPECT_STREQ(static_cast<CmVariant*>(viaClone.get())->getText(), "t");
    EXPECT_EQ(static_cast<CmVariant*>(viaClone.get())->getType(), 24);

    EXPECT_EQ(holder.getObject("CmDate"), nullptr);
    EXPECT_EQ(CmVariant::fromInt(1).getObject("CmObject"), nullptr);
}

TEST(CmVariantTest, ForeignInterfaceIsWrappedEvenWhenItAnswersEveryIdentifier) {
    VariantForeignUnknown foreign;
    {
        CmVariant v;
        v.setObject(&foreign);
        EXPECT_EQ(v.getType(), 18);
        CmObject* wrapper = v.getObject("CmDelegatingUnknown");
        ASSERT_NE(wrapper, nullptr);
        EXPECT_EQ(static_cast<CmDelegatingUnknown*>(wrapper)->getInstance(), &foreign);
        EXPECT_EQ(foreign.refs, 2);
    }
    EXPECT_EQ(foreign.refs, 1);
}

TEST(CmVariantTest, TaggedValuesConvertBothWays) {
    TaggedValue text;
    ASSERT_TRUE(text.setText("tagged"));
    CmVariant fromText;
    fromText.fromTaggedValue(text);
    EXPECT_EQ(fromText.getType(), 24);
    EXPECT_NE(fromText.getText(), text.getText());
    EXPECT_STREQ(fromText.getText(), "tagged");

    const TaggedValue back = fromText.toTaggedValue();
    EXPECT_EQ(back.getType(), TaggedValue::kText);
    EXPECT_EQ(back.getText(), fromText.getText());  // borrows the variant's text

    TaggedValue number;
    number.setFloat(1.25);
    CmVariant fromNumber;
    fromNumber.fromTaggedValue(number);
    EXPECT_EQ(fromNumber.getType(), CmVariant::kFloat);
    EXPECT_EQ(fromNumber.toTaggedValue().getFloatValue(), 1.25);

    TaggedValue integer;
    integer.setInt(-9);
    CmVariant fromInteger(variantText("old"));
    fromInteger.fromTaggedValue(integer);
    EXPECT_EQ(fromInteger.getType(), CmVariant::kInteger);
    EXPECT_EQ(fromInteger.toTaggedValue().getIntValue(), -9);

    CmString object("o");
    TaggedValue objectValue;
    objectValue.setInterface(&object, false);
    CmVariant fromObject;
    fromObject.fromTaggedValue(objectValue);
    EXPECT_EQ(fromObject.getObject("CmString"), &object);
    EXPECT_EQ(fromObject.toTaggedValue().getInterface(), &object);

    CmVariant fromEmpty(CmVariant::fromInt(3));
    fromEmpty.fromTaggedValue(TaggedValue());
    EXPECT_TRUE(fromEmpty.isEmpty());
    EXPECT_EQ(CmVariant().toTaggedValue().getType(), 0);

    // Copying a variant without object leaves the target as it was.
    CmVariant nullObject;
    nullObject.setObject(nullptr);
    TaggedValue target;
    target.setInt(77);
    nullObject.copyToTaggedValue(target);
    EXPECT_EQ(target.getIntValue(), 77);
    EXPECT_EQ(nullObject.toTaggedValue().getType(), 0);
    CmVariant::fromFloat(0.5).copyToTaggedValue(target);
    EXPECT_EQ(target.getType(), TaggedValue::kFloat);
}

TEST(CmVariantTest, StoredFormRestoresEveryKind) {
    struct Case {
        const char* label;
        CmVariant value;
        uint16 restoredType;
    };
    const Case cases[] = {
        {"owned text", variantText("kept"), 24},
        {"integer", CmVariant::fromInt(-123456789012345), 1},
        {"float", CmVariant::fromFloat(-0.75), 4},
        {"empty", CmVariant(), 0},
    };
    for (const Case& c : cases) {
        FAttributes node;
        CmVariant source(c.value);
        ASSERT_TRUE(source.storeAttributes(node)) << c.label;
        EXPECT_EQ(node.intValue("type"), c.value.getType()) << c.label;
        CmVariant restored(CmVariant::fromInt(5));
        ASSERT_TRUE(restored.restoreAttributes(node)) << c.label;
        EXPECT_EQ(restored.getType(), c.restoredType) << c.label;
        EXPECT_TRUE(restored.equals(c.value)) << c.label;
    }
    // The restored text is a copy of its own.
    FAttributes node;
    CmVariant source(variantText("own"));
    source.storeAttributes(node);
    CmVariant restored;
    restored.restoreAttributes(node);
    EXPECT_NE(restored.getText(), node.getStringChars("str"));

    // A borrowed text is stored with its type word 8, and still restores owned.
    char buffer[] = "lent";
    CmVariant lent;
    lent.setString(buffer, false);
    FAttributes lentNode;
    lent.storeAttributes(lentNode);
    EXPECT_EQ(lentNode.intValue("type"), 8);
    CmVariant fromLent;
    fromLent.restoreAttributes(lentNode);
    EXPECT_EQ(fromLent.getType(), 24);
    EXPECT_STREQ(fromLent.getText(), "lent");
}

TEST(CmVariantTest, StoredObjectRestoresOwned) {
    CmString object("stored object");
    CmVariant source;
    source.setObject(&object);
    FAttributes node;
    source.storeAttributes(node);
    EXPECT_EQ(node.intValue("type"), 2);
    CmVariant restored;
    ASSERT_TRUE(restored.restoreAttributes(node));
    EXPECT_EQ(restored.getType(), 18);
    EXPECT_EQ(variantString(restored), "stored object");
}

TEST(CmVariantTest, RestoreWithoutOrWithBadTypeLeavesEmpty) {
    struct Case {
        const char* label;
        bool withType;
        int64 type;
        bool answer;
    };
    const Case cases[] = {
        {"no type", false, 0, false},
        {"two kinds", true, 3, true},
        {"all kind bits", true, 0x0F, true},
        {"unknown high bits", true, 0x20, true},
    };
    for (const Case& c : cases) {
        FAttributes node;
        if (c.withType) node.setInt("type", c.type);
        node.setInt("lValue", 99);
        CmVariant v(variantText("before"));
        EXPECT_EQ(v.restoreAttributes(node), c.answer) << c.label;
        EXPECT_TRUE(v.isEmpty()) << c.label;
    }
}

TEST(CmVariantTest, ObjectProtocolUsesVariantComparisonOnlyWithVariants) {
    CmVariant five = CmVariant::fromInt(5);
    CmVariant text = variantText("5.0");
    EXPECT_TRUE(five.isEqual(&text));
    EXPECT_EQ(variantText("10").compare(&five), 1);
    CmString other("5");
    EXPECT_FALSE(five.isEqual(&other));
    EXPECT_TRUE(five.isEqual(&five));
}

TEST(CmVariantTest, CreatedByNameIsEmpty) {
    CmRef<CmObject> made(createObjectByName("CmVariant"));
    ASSERT_TRUE(made);
    ASSERT_TRUE(made->isA("CmVariant"));
    EXPECT_EQ(static_cast<CmVariant*>(made.get())->getType(), 0);
}

}  // namespace
