#include "frame/source/gui/ustringvalue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frame/source/base/fhostclasses.h"
#include "frame/source/gui/uintvalue.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "tests/frame/source/gui/uiformsarchive.h"
#include "tests/support/objectroundtrip.h"

namespace {

// Counts what a value tells: as a dependent (changes, told at once) or as the target
// (edits).
class TextValueProbe : public CmObject {
public:
    void update(CmObject* changedObject, std::int32_t message) override {
        if (message == kCmChanged) {
            ++ones;
            last = changedObject;
        }
    }
    int ones = 0;
    CmObject* last = nullptr;
};

// A text value wired to a dependent and a target probe, with immediate notification so
// that each change is seen when it happens.
class TextValueFixture : public ::testing::Test {
protected:
    void watch(UValue& value) {
        value.setImmediateNotify(true);
        value.addDependent(&dependent);
        value.setTarget(&target, 0, false);
    }
    void unwatch(UValue& value) {
        value.removeDependent(&dependent);
        value.setTarget(nullptr, 0, false);
    }
    int changes() const { return dependent.ones; }
    int edits() const { return target.ones; }

    TextValueProbe dependent;
    TextValueProbe target;
};

std::string stringValueText(const UStringValue& value) { return value.getString().getText(); }

std::vector<std::uint8_t> textValueStored(std::int32_t length, const std::string& bytes,
                                          std::int16_t byteOrder = 0) {
    std::vector<std::uint8_t> stored;
    UiForms::put32(stored, static_cast<std::uint32_t>(length), byteOrder);
    for (char byte : bytes)
        stored.push_back(static_cast<std::uint8_t>(byte));
    return stored;
}

// Restores the default compare mode whatever a test set.
class TextValueCompareMode {
public:
    explicit TextValueCompareMode(bool caseSensitive)
        : saved(Krelthorn::isCaseSensitiveDefault()) {
        Krelthorn::setCaseSensitiveDefault(caseSensitive);
    }
    ~TextValueCompareMode() { Krelthorn::setCaseSensitiveDefault(saved); }

private:
    bool saved;
};

}  // namespace

TEST(StringValueTest, StartsAsAPlainEnabledTextValue) {
    UStringValue empty;
    EXPECT_EQ(empty.getFlags(), 0x201u);
    EXPECT_EQ(stringValueText(empty), "");
    EXPECT_EQ(empty.getInt(), 0);
    EXPECT_EQ(empty.getType(), 3);
    EXPECT_EQ(empty.getTag(), 0);
    EXPECT_EQ(empty.getTarget(), nullptr);

    UStringValue null(nullptr);
    EXPECT_EQ(stringValueText(null), "");

    char source[] = "Track 1";
    UStringValue named(source);
    source[0] = 'X';
    EXPECT_EQ(stringValueText(named), "Track 1");
    EXPECT_EQ(named.getInt(), 1);
    Krelthorn::String shown;
    named.toString(shown);
    EXPECT_STREQ(shown.getText(), "Track 1");

    CmRef<CmObject> made(UStringValue::classRecord.create());
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->isA("UStringValue"));
    EXPECT_TRUE(made->isA("UValue"));
    EXPECT_STREQ(UStringValue::classRecord.getParent()->getName(), "UValue");
    EXPECT_EQ(stringValueText(*static_cast<UStringValue*>(made.get())), "");
}

TEST(StringValueTest, GetStringIsTheStoredTextItself) {
    UStringValue value("abc");
    const Krelthorn::String& first = value.getString();
    EXPECT_EQ(&first, &value.getString());
    EXPECT_EQ(first.getText(), value.getString().getText());
}

TEST_F(TextValueFixture, SetStringNotifiesOnlyADifferentTextAndReportsNoEdit) {
    UStringValue value("abc");
    watch(value);
    EXPECT_FALSE(value.setString("abc"));
    EXPECT_EQ(changes(), 0);
    EXPECT_TRUE(value.setString("abd"));
    EXPECT_EQ(stringValueText(value), "abd");
    EXPECT_EQ(changes(), 1);
    EXPECT_EQ(dependent.last, &value);
    EXPECT_TRUE(value.setString(nullptr));
    EXPECT_EQ(stringValueText(value), "");
    EXPECT_EQ(changes(), 2);
    EXPECT_FALSE(value.setString(""));
    EXPECT_EQ(changes(), 2);

    UStringValue& self = (value = "assigned");
    EXPECT_EQ(&self, &value);
    EXPECT_EQ(stringValueText(value), "assigned");
    EXPECT_EQ(changes(), 3);
    EXPECT_EQ(edits(), 0);
    unwatch(value);
}

TEST_F(TextValueFixture, TextsCompareInTheProgramsDefaultMode) {
    UStringValue value("Mixer");
    watch(value);
    {
        TextValueCompareMode insensitive(false);
        EXPECT_FALSE(value.setString("MIXER"));
        EXPECT_EQ(stringValueText(value), "Mixer");
    }
    {
        TextValueCompareMode sensitive(true);
        EXPECT_TRUE(value.setString("MIXER"));
        EXPECT_EQ(stringValueText(value), "MIXER");
    }
    EXPECT_EQ(changes(), 1);
    unwatch(value);
}

TEST_F(TextValueFixture, TextInputReportsAnEditEvenWithoutChange) {
    struct Case {
        const char* label;
        const char* text;
        const char* expected;
        int changes;
    };
    const Case cases[] = {
        {"same text", "abc", "abc", 0},
        {"new text", "xyz", "xyz", 1},
        {"null as empty", nullptr, "", 1},
    };
    for (const Case& c : cases) {
        for (int way = 0; way < 2; ++way) {
            TextValueProbe seen;
            TextValueProbe told;
            UStringValue value("abc");
            value.setImmediateNotify(true);
            value.addDependent(&seen);
            value.setTarget(&told, 0, false);
            if (way == 0) {
                EXPECT_EQ(value.setText(c.text), Krelthorn::kResultOk);
            } else {
                value.setStringAndEdit(c.text);
            }
            EXPECT_EQ(stringValueText(value), c.expected) << c.label << " " << way;
            EXPECT_EQ(seen.ones, c.changes) << c.label << " " << way;
            EXPECT_EQ(told.ones, 1) << c.label << " " << way;
            EXPECT_EQ(told.last, &value);
            value.removeDependent(&seen);
        }
    }
}

TEST_F(TextValueFixture, IntegerViewFollowsTheTextAndItsSetterLeavesTheText) {
    UStringValue value("on");
    watch(value);
    value.setInt(0);
    EXPECT_EQ(stringValueText(value), "on");
    EXPECT_EQ(value.getInt(), 1);
    value.setString("");
    EXPECT_EQ(value.getInt(), 0);
    value.setInt(7);
    EXPECT_EQ(stringValueText(value), "");
    EXPECT_EQ(value.getInt(), 0);
    EXPECT_EQ(value.getMin(), 0);
    EXPECT_EQ(value.getMax(), 1);
    unwatch(value);
}

TEST_F(TextValueFixture, CopyFromTakesOnlyTextValues) {
    UStringValue value("old");
    watch(value);
    UIntValue number(0, 10);
    number.setInt(5);
    value.copyFrom(&number);
    value.copyFrom(nullptr);
    EXPECT_EQ(stringValueText(value), "old");
    EXPECT_EQ(changes(), 0);
    EXPECT_EQ(edits(), 0);

    UStringValue other("new");
    value.copyFrom(&other);
    EXPECT_EQ(stringValueText(value), "new");
    EXPECT_EQ(changes(), 1);
    EXPECT_EQ(edits(), 1);
    value.copyFrom(&other);
    EXPECT_EQ(changes(), 1);
    EXPECT_EQ(edits(), 2);
    unwatch(value);
}

TEST(StringValueTest, CopiesAndClonesHoldTheirOwnText) {
    UStringValue value("first");
    value.setTag(9);
    UStringValue copy(value);
    value.setString("changed");
    EXPECT_EQ(stringValueText(copy), "first");
    EXPECT_EQ(copy.getTag(), 9);
    CmRef<CmObject> clone(copy.clone());
    ASSERT_TRUE(clone->isA("UStringValue"));
    copy.setString("again");
    EXPECT_EQ(stringValueText(*static_cast<UStringValue*>(clone.get())), "first");
}

TEST(StringValueTest, InterfaceReadsTheText) {
    UStringValue value("Bass");
    Krelthorn::IValue2* face = value.asInterface();
    char buffer[UValue::kTextBufferSize];
    EXPECT_EQ(face->getText(buffer), Krelthorn::kResultOk);
    EXPECT_STREQ(buffer, "Bass");
    EXPECT_EQ(face->getType(), 3);
    EXPECT_EQ(face->setTextReport("Lead", false), Krelthorn::kResultOk);
    EXPECT_EQ(stringValueText(value), "Lead");
}

TEST(StringValueTest, HostCreatesAnEmptyTextValueByClassId) {
    Krelthorn::FUnknown* made = createInstanceByUid(kUStringValueClassUid);
    ASSERT_NE(made, nullptr);
    UValue* value = UValue::fromInterface(made);
    ASSERT_NE(value, nullptr);
    ASSERT_TRUE(value->isA("UStringValue"));
    EXPECT_EQ(value->getRefCount(), 1);
    EXPECT_EQ(stringValueText(*static_cast<UStringValue*>(value)), "");
    void* asked = nullptr;
    ASSERT_EQ(made->queryInterface(Krelthorn::IValue2::iid, &asked), Krelthorn::kResultOk);
    EXPECT_EQ(asked, static_cast<void*>(value->asInterface()));
    EXPECT_EQ(value->getRefCount(), 2);
    value->asInterface()->release();
    EXPECT_EQ(made->release(), 0u);
}

TEST_F(TextValueFixture, BinaryFormIsTheLengthWithTheZeroThenTheBytes) {
    for (std::int16_t order : {std::int16_t{0}, std::int16_t{1}}) {
        UStringValue value("Piano");
        bool written = false;
        const std::vector<std::uint8_t> bytes = UiForms::write(value, order, written);
        EXPECT_TRUE(written);
        EXPECT_EQ(bytes, textValueStored(6, std::string("Piano", 6), order)) << order;

        UStringValue empty;
        EXPECT_EQ(UiForms::write(empty, order, written), textValueStored(0, "", order));

        UStringValue read("Piano");
        watch(read);
        const UiForms::ReadOutcome outcome = UiForms::read(read, bytes, order);
        EXPECT_TRUE(outcome.result);
        EXPECT_EQ(outcome.error, kArchiveOk);
        EXPECT_EQ(outcome.position, 10);
        EXPECT_EQ(stringValueText(read), "Piano");
        // Reading reports an edit and a change even for the text it held already.
        EXPECT_EQ(changes(), 1);
        EXPECT_EQ(edits(), 1);
        unwatch(read);
        dependent.ones = target.ones = 0;
    }
}

TEST(StringValueTest, BinaryFormRoundTripsThroughAnObjectArchive) {
    UStringValue value("Drums \xE9\x80\x01 end");
    CmRef<CmObject> read(TestSupport::objectRoundTrip(&value, 1, "UValue"));
    ASSERT_TRUE(read);
    ASSERT_TRUE(read->isA("UStringValue"));
    EXPECT_EQ(stringValueText(*static_cast<UStringValue*>(read.get())), stringValueText(value));
}

TEST_F(TextValueFixture, MalformedBinaryFormsFailAndChangeNothing) {
    struct Case {
        const char* label;
        std::vector<std::uint8_t> bytes;
    };
    const std::string longText(50001, 'x');
    const Case cases[] = {
        {"empty stream", {}},
        {"half a length", {6, 0}},
        {"length without bytes", textValueStored(6, "")},
        {"bytes cut short", textValueStored(6, "Pia")},
        {"negative length", textValueStored(-1, "abc")},
        {"most negative length", textValueStored(INT32_MIN, "abc")},
        {"above 50000", textValueStored(50001, longText)},
        {"huge length", textValueStored(0x7FFFFFFF, "abc")},
    };
    for (const Case& c : cases) {
        UStringValue value("kept");
        watch(value);
        const UiForms::ReadOutcome outcome = UiForms::read(value, c.bytes, 0);
        EXPECT_FALSE(outcome.result) << c.label;
        EXPECT_NE(outcome.error, kArchiveOk) << c.label;
        EXPECT_EQ(stringValueText(value), "kept") << c.label;
        EXPECT_EQ(changes(), 0) << c.label;
        EXPECT_EQ(edits(), 0) << c.label;
        unwatch(value);
    }
}

TEST_F(TextValueFixture, AttributeFormRoundTripsAndMissingTextIsRefused) {
    UStringValue value("Lead Vocal");
    CmRef<FAttributes> attributes(new FAttributes);
    EXPECT_TRUE(value.storeAttributes(*attributes));
    EXPECT_STREQ(attributes->getStringChars("String"), "Lead Vocal");
    EXPECT_FALSE(attributes->hasAttribute("Value"));
    // The tree holds its own copy.
    value.setString("other");
    EXPECT_STREQ(attributes->getStringChars("String"), "Lead Vocal");

    UStringValue read("before");
    watch(read);
    EXPECT_TRUE(read.restoreAttributes(*attributes));
    EXPECT_EQ(stringValueText(read), "Lead Vocal");
    EXPECT_EQ(changes(), 1);
    EXPECT_EQ(edits(), 0);

    CmRef<FAttributes> none(new FAttributes);
    none->setInt("Value", 1);
    EXPECT_FALSE(read.restoreAttributes(*none));
    EXPECT_EQ(stringValueText(read), "Lead Vocal");
    EXPECT_EQ(changes(), 1);
    unwatch(read);
}

TEST(StringValueTest, StoredEmptyTextRestoresAsEmpty) {
    UStringValue empty;
    CmRef<FAttributes> attributes(new FAttributes);
    ASSERT_TRUE(empty.storeAttributes(*attributes));
    UStringValue read("before");
    EXPECT_TRUE(read.restoreAttributes(*attributes));
    EXPECT_EQ(stringValueText(read), "");

    CmRef<FAttributes> number(new FAttributes);
    number->setInt("String", 12);
    UStringValue kept("kept");
    EXPECT_FALSE(kept.restoreAttributes(*number));
    EXPECT_EQ(stringValueText(kept), "kept");
}

TEST(StringValueTest, AttributeFormRoundTripsThroughTheBinaryTreeForm) {
    UStringValue value("Vocals \xE9 & <take 2>");
    CmRef<FMemoryStream> stream(new FMemoryStream);
    {
        CmRef<FAttributes> attributes(new FAttributes);
        ASSERT_TRUE(value.storeAttributes(*attributes));
        FBinaryObjectArchive writer(stream.get(), true);
        ASSERT_TRUE(attributes->writeObject(writer));
    }
    stream->rewind();
    CmRef<FAttributes> attributes(new FAttributes);
    FBinaryObjectArchive reader(stream.get(), false);
    ASSERT_TRUE(attributes->readObject(reader));
    UStringValue read;
    EXPECT_TRUE(read.restoreAttributes(*attributes));
    EXPECT_EQ(stringValueText(read), stringValueText(value));
}
