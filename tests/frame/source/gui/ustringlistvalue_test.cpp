#include "frame/source/gui/ustringlistvalue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/cmstring.h"
#include "frame/source/base/fhostclasses.h"
#include "frame/source/gui/ucolor.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "tests/frame/source/gui/uiformsarchive.h"
#include "tests/support/allocationcap.h"
#include "tests/support/expandingstream.h"
#include "tests/support/objectroundtrip.h"

namespace {

using ListTexts = std::vector<std::string>;

// Counts changes (as a dependent, told at once) or edits (as the target).
class ListValueProbe : public CmObject {
public:
    void update(CmObject*, std::int32_t message) override {
        if (message == kCmChanged) ++ones;
    }
    int ones = 0;
};

// Watches one list value for the length of a test.
class ListValueWatch {
public:
    explicit ListValueWatch(UValue& watched) : value(watched) {
        value.setImmediateNotify(true);
        value.addDependent(&dependent);
        value.setTarget(&target, 0, false);
    }
    ~ListValueWatch() {
        value.removeDependent(&dependent);
        value.setTarget(nullptr, 0, false);
    }
    ListValueWatch(const ListValueWatch&) = delete;
    ListValueWatch& operator=(const ListValueWatch&) = delete;

    int changes() const { return dependent.ones; }
    int edits() const { return target.ones; }
    void clear() { dependent.ones = target.ones = 0; }

private:
    UValue& value;
    ListValueProbe dependent;
    ListValueProbe target;
};

ListTexts listTexts(UStringListValue& list) {
    ListTexts texts;
    for (std::int32_t i = 0; i < list.countStrings(); ++i)
        texts.emplace_back(list.getStringAt(i));
    return texts;
}

std::string listShown(const UStringListValue& list) {
    Krelthorn::String shown;
    list.toString(shown);
    return shown.getText();
}

// The selected index and the range, as one comparable triple.
struct ListState {
    std::int32_t index, minimum, maximum;
    bool operator==(const ListState&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ListState& state) {
    return out << state.index << " in " << state.minimum << ".." << state.maximum;
}

ListState listState(const UStringListValue& list) {
    return {list.getInt(), list.getMin(), list.getMax()};
}

const char* const kListABC[] = {"a", "b", "c", nullptr};

// Stored forms: a 32-bit count, then per entry a 32-bit length (text + zero) and bytes.
void listPutText(std::vector<std::uint8_t>& bytes, const std::string& text,
                 std::int16_t byteOrder = 0) {
    if (text.empty()) {
        UiForms::put32(bytes, 0, byteOrder);
        return;
    }
    UiForms::put32(bytes, static_cast<std::uint32_t>(text.size() + 1), byteOrder);
    for (char byte : text)
        bytes.push_back(static_cast<std::uint8_t>(byte));
    bytes.push_back(0);
}

std::vector<std::uint8_t> listStored(std::int32_t count, const ListTexts& texts,
                                     std::int16_t byteOrder = 0) {
    std::vector<std::uint8_t> bytes;
    UiForms::put32(bytes, static_cast<std::uint32_t>(count), byteOrder);
    for (const std::string& text : texts)
        listPutText(bytes, text, byteOrder);
    return bytes;
}

// Restores the default compare mode whatever a test set.
class ListCompareMode {
public:
    explicit ListCompareMode(bool caseSensitive) : saved(Krelthorn::isCaseSensitiveDefault()) {
        Krelthorn::setCaseSensitiveDefault(caseSensitive);
    }
    ~ListCompareMode() { Krelthorn::setCaseSensitiveDefault(saved); }

private:
    bool saved;
};

}  // namespace

TEST(StringListValueTest, MadeFromTextsSelectsTheFirst) {
    UStringListValue list(kListABC);
    EXPECT_EQ(listTexts(list), (ListTexts{"a", "b", "c"}));
    EXPECT_EQ(listState(list), (ListState{0, 0, 2}));
    EXPECT_EQ(list.getFlags(), 0x203u);
    EXPECT_EQ(list.getType(), 1);
    EXPECT_EQ(listShown(list), "a");
    std::int32_t fallback = -5;
    EXPECT_TRUE(list.getDefault(fallback));
    EXPECT_EQ(fallback, 0);

    UStringListValue empty;
    EXPECT_EQ(listState(empty), (ListState{-1, -1, -1}));
    EXPECT_EQ(empty.countStrings(), 0);
    EXPECT_EQ(listShown(empty), "");
    EXPECT_EQ(empty.getFlags(), 0x203u);

    CmRef<CmObject> made(UStringListValue::classRecord.create());
    ASSERT_TRUE(made->isA("UStringListValue"));
    EXPECT_TRUE(made->isA("UIntDefValue"));
    EXPECT_STREQ(UStringListValue::classRecord.getParent()->getName(), "UIntDefValue");
    EXPECT_EQ(listState(*static_cast<UStringListValue*>(made.get())), (ListState{-1, -1, -1}));
}

TEST(StringListValueTest, TextInputSelectsAMatchingEntryWithAnEdit) {
    struct Case {
        const char* label;
        const char* text;
        std::int32_t index;
        int changes;
        int edits;
    };
    const Case cases[] = {
        {"other entry", "b", 1, 1, 1},
        {"last entry", "c", 2, 1, 1},
        {"selected entry", "a", 0, 0, 1},
        {"no entry", "x", 0, 0, 0},
        {"null", nullptr, 0, 0, 0},
    };
    for (const Case& c : cases) {
        UStringListValue list(kListABC);
        ListValueWatch watch(list);
        EXPECT_EQ(list.setText(c.text), Krelthorn::kResultOk) << c.label;
        EXPECT_EQ(list.getInt(), c.index) << c.label;
        EXPECT_EQ(watch.changes(), c.changes) << c.label;
        EXPECT_EQ(watch.edits(), c.edits) << c.label;
    }
    UStringListValue empty;
    ListValueWatch watch(empty);
    empty.setText("");
    EXPECT_EQ(listState(empty), (ListState{-1, -1, -1}));
    EXPECT_EQ(watch.edits(), 0);
}

TEST(StringListValueTest, SelectTextEditsOnlyWhenTheSelectionMoves) {
    UStringListValue list(kListABC);
    ListValueWatch watch(list);
    list.selectText("a");
    list.selectText("zz");
    EXPECT_EQ(watch.edits(), 0);
    list.selectText("c");
    EXPECT_EQ(list.getInt(), 2);
    EXPECT_EQ(watch.edits(), 1);
    EXPECT_EQ(watch.changes(), 1);
    EXPECT_EQ(list.indexOf("b"), 1);
    EXPECT_EQ(list.indexOf("B"), -1);
    EXPECT_EQ(list.indexOf("d"), -1);
}

TEST(StringListValueTest, TextSearchesStayWithinTheRange) {
    UStringListValue list(kListABC);
    list.setMin(1);
    ASSERT_EQ(listState(list), (ListState{1, 1, 2}));
    list.setText("a");
    list.selectText("a");
    EXPECT_EQ(list.getInt(), 1);
    list.setMax(1);
    list.setText("c");
    EXPECT_EQ(list.getInt(), 1);
    EXPECT_EQ(list.indexOf("c"), 2);
}

TEST(StringListValueTest, PrependKeepsTheSelectedEntry) {
    UStringListValue list(kListABC);
    list.setText("b");
    ListValueWatch watch(list);
    list.prependString("z");
    EXPECT_EQ(listTexts(list), (ListTexts{"z", "a", "b", "c"}));
    EXPECT_EQ(listState(list), (ListState{2, 0, 3}));
    EXPECT_EQ(listShown(list), "b");
    EXPECT_GE(watch.changes(), 1);
    EXPECT_EQ(watch.edits(), 0);

    UStringListValue empty;
    empty.prependString("only");
    EXPECT_EQ(listState(empty), (ListState{0, 0, 0}));
    EXPECT_EQ(listShown(empty), "only");
}

TEST(StringListValueTest, InsertSortedPlacesBeforeTheFirstGreaterEntry) {
    struct Case {
        const char* label;
        ListTexts start;
        const char* text;
        ListTexts expected;
    };
    const Case cases[] = {
        {"between", {"a", "b", "c"}, "b2", {"a", "b", "b2", "c"}},
        {"front", {"b", "c"}, "a", {"a", "b", "c"}},
        {"end", {"a", "b"}, "z", {"a", "b", "z"}},
        {"empty list", {}, "m", {"m"}},
        {"empty text first", {"a", "b"}, "", {"", "a", "b"}},
        {"after an empty entry", {"", "b"}, "a", {"", "a", "b"}},
    };
    for (const Case& c : cases) {
        UStringListValue list;
        for (const std::string& text : c.start)
            list.addString(text.c_str());
        list.insertSorted(c.text);
        EXPECT_EQ(listTexts(list), c.expected) << c.label;
        EXPECT_EQ(list.getMin(), 0) << c.label;
        EXPECT_EQ(list.getMax(), static_cast<std::int32_t>(c.expected.size()) - 1) << c.label;
    }
}

TEST(StringListValueTest, InsertSortedPutsEqualTextsAfterTheExistingOnes) {
    ListCompareMode insensitive(false);
    UStringListValue list(kListABC);
    list.insertSorted("B");
    EXPECT_EQ(listTexts(list), (ListTexts{"a", "b", "B", "c"}));
}

TEST(StringListValueTest, InsertAtTakesIndexesUpToTheCount) {
    struct Case {
        const char* label;
        std::int32_t index;
        bool inserted;
        ListTexts expected;
    };
    const Case cases[] = {
        {"front", 0, true, {"n", "a", "b", "c"}},
        {"middle", 2, true, {"a", "b", "n", "c"}},
        {"at the count", 3, true, {"a", "b", "c", "n"}},
        {"beyond the count", 4, false, {"a", "b", "c"}},
        {"negative", -1, false, {"a", "b", "c"}},
    };
    for (const Case& c : cases) {
        UStringListValue list(kListABC);
        list.setText("b");
        ListValueWatch watch(list);
        EXPECT_EQ(list.insertAt(c.index, "n"), c.inserted) << c.label;
        EXPECT_EQ(listTexts(list), c.expected) << c.label;
        // The index is not adjusted: after an insertion in front it names another entry.
        EXPECT_EQ(list.getInt(), 1) << c.label;
        EXPECT_EQ(list.getMax(), static_cast<std::int32_t>(c.expected.size()) - 1) << c.label;
        EXPECT_EQ(watch.changes() > 0, c.inserted) << c.label;
    }
}

TEST(StringListValueTest, RemoveAtFollowsTheCountWithTheMaximum) {
    UStringListValue list(kListABC);
    list.setText("c");
    ListValueWatch watch(list);
    EXPECT_FALSE(list.removeAt(3));
    EXPECT_FALSE(list.removeAt(-1));
    EXPECT_EQ(watch.changes(), 0);
    EXPECT_TRUE(list.removeAt(2));
    EXPECT_EQ(listTexts(list), (ListTexts{"a", "b"}));
    EXPECT_EQ(listState(list), (ListState{1, 0, 1}));
    EXPECT_EQ(listShown(list), "b");
    EXPECT_EQ(watch.changes(), 1);
    EXPECT_TRUE(list.removeStringAt(0));
    EXPECT_TRUE(list.removeAt(0));
    EXPECT_EQ(list.countStrings(), 0);
    EXPECT_EQ(listShown(list), "");
    EXPECT_EQ(watch.edits(), 0);
}

TEST(StringListValueTest, AddingAfterTheLastRemovalSelectsTheNewEntry) {
    UStringListValue list(kListABC);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(list.removeAt(0));
    list.addString("x");
    EXPECT_EQ(listState(list), (ListState{0, 0, 0}));
    EXPECT_EQ(listShown(list), "x");
}

TEST(StringListValueTest, RemoveAllEmptiesTheRange) {
    UStringListValue list(kListABC);
    list.setText("b");
    ListValueWatch watch(list);
    list.removeAll();
    EXPECT_EQ(listShown(list), "");
    EXPECT_EQ(listState(list), (ListState{-1, -1, -1}));
    EXPECT_EQ(list.countStrings(), 0);
    EXPECT_GE(watch.changes(), 1);
    EXPECT_EQ(list.asStringList()->removeAllStrings(), Krelthorn::kResultOk);
    list.addString("again");
    EXPECT_EQ(listState(list), (ListState{0, 0, 0}));
}

TEST(StringListValueTest, SetStringAtReplacesOnlyADifferentText) {
    UStringListValue list(kListABC);
    ListValueWatch watch(list);
    EXPECT_FALSE(list.setStringAt(-1, "x"));
    EXPECT_FALSE(list.setStringAt(3, "x"));
    const char* before = list.getStringAt(1);
    EXPECT_TRUE(list.setStringAt(1, "b"));
    EXPECT_EQ(list.getStringAt(1), before);
    EXPECT_EQ(watch.changes(), 0);
    EXPECT_TRUE(list.setStringAt(1, "B"));
    EXPECT_EQ(listTexts(list), (ListTexts{"a", "B", "c"}));
    EXPECT_EQ(watch.changes(), 1);
    EXPECT_TRUE(list.setStringAt(2, nullptr));
    EXPECT_STREQ(list.getStringAt(2), "");
    EXPECT_EQ(list.getStringAt(3), nullptr);
    EXPECT_EQ(list.getStringAt(-1), nullptr);
    EXPECT_EQ(watch.edits(), 0);
}

TEST(StringListValueTest, ContainsAndCountFollowTheEntries) {
    UStringListValue list;
    const char* const more[] = {"one", "two", nullptr};
    EXPECT_EQ(list.addStrings(more), Krelthorn::kResultOk);
    EXPECT_EQ(list.addStrings(nullptr), Krelthorn::kInvalidArgument);
    EXPECT_EQ(list.countStrings(), 2);
    EXPECT_TRUE(list.containsString("two"));
    EXPECT_FALSE(list.containsString("three"));
    EXPECT_FALSE(list.containsString(nullptr));
    list.addString(nullptr);
    EXPECT_TRUE(list.containsString(""));
    {
        ListCompareMode insensitive(false);
        EXPECT_TRUE(list.containsString("TWO"));
    }
    EXPECT_FALSE(list.containsString("TWO"));
}

TEST(StringListValueTest, CopyStringsLetsTheReceiverDecide) {
    UStringListValue list(kListABC);
    CmRef<CmLinkedList> owning(new CmLinkedList);
    owning->setOwnership(kCmOwning);
    list.copyStrings(*owning);
    ASSERT_EQ(owning->getCount(), 3);
    EXPECT_NE(static_cast<const void*>(static_cast<CmString*>(owning->at(0))->getText()),
              static_cast<const void*>(list.getStringAt(0)));
    EXPECT_STREQ(static_cast<CmString*>(owning->at(2))->getText(), "c");

    CmRef<CmLinkedList> borrowing(new CmLinkedList);
    list.copyStrings(*borrowing);
    ASSERT_EQ(borrowing->getCount(), 3);
    EXPECT_EQ(static_cast<const void*>(static_cast<CmString*>(borrowing->at(1))->getText()),
              static_cast<const void*>(list.getStringAt(1)));
}

TEST(StringListValueTest, CopiesHoldTheirOwnEntries) {
    UStringListValue list(kListABC);
    list.setText("c");
    UStringListValue copy(list);
    list.setStringAt(2, "changed");
    list.removeAt(0);
    EXPECT_EQ(listTexts(copy), (ListTexts{"a", "b", "c"}));
    EXPECT_EQ(listState(copy), (ListState{2, 0, 2}));
    CmRef<CmObject> clone(copy.clone());
    ASSERT_TRUE(clone->isA("UStringListValue"));
    copy.removeAll();
    EXPECT_EQ(listTexts(*static_cast<UStringListValue*>(clone.get())), (ListTexts{"a", "b", "c"}));
}

TEST(StringListValueTest, ListInterfaceIsAnsweredBesidesTheValueInterfaces) {
    UStringListValue list(kListABC);
    Krelthorn::IValue2* value = list.asInterface();
    void* asked = nullptr;
    ASSERT_EQ(value->queryInterface(Krelthorn::IStringList::iid, &asked), Krelthorn::kResultOk);
    auto* strings = static_cast<Krelthorn::IStringList*>(asked);
    EXPECT_EQ(strings, list.asStringList());
    EXPECT_EQ(list.getRefCount(), 2);
    EXPECT_EQ(strings->countStrings(), 3);
    EXPECT_STREQ(strings->getStringAt(1), "b");

    void* back = nullptr;
    ASSERT_EQ(strings->queryInterface(Krelthorn::IValue2::iid, &back), Krelthorn::kResultOk);
    EXPECT_EQ(back, static_cast<void*>(value));
    EXPECT_EQ(UValue::fromInterface(strings), &list);
    EXPECT_EQ(strings->release(), 2u);
    EXPECT_EQ(value->release(), 1u);

    char text[UValue::kTextBufferSize];
    value->setText("c");
    EXPECT_EQ(value->getValue(), 2);
    value->getText(text);
    EXPECT_STREQ(text, "c");
}

TEST(StringListValueTest, HostCreatesAnEmptyListByClassId) {
    Krelthorn::FUnknown* made = createInstanceByUid(kUStringListValueClassUid);
    ASSERT_NE(made, nullptr);
    UValue* value = UValue::fromInterface(made);
    ASSERT_NE(value, nullptr);
    ASSERT_TRUE(value->isTypeOf("UStringListValue"));
    EXPECT_EQ(value->getRefCount(), 1);
    auto* list = static_cast<UStringListValue*>(value);
    EXPECT_EQ(listState(*list), (ListState{-1, -1, -1}));
    EXPECT_EQ(list->countStrings(), 0);
    EXPECT_EQ(made->release(), 0u);
}

TEST(StringListValueTest, BinaryFormIsTheCountThenEachText) {
    for (std::int16_t order : {std::int16_t{0}, std::int16_t{1}}) {
        UStringListValue list(kListABC);
        list.addString("");
        bool written = false;
        const std::vector<std::uint8_t> bytes = UiForms::write(list, order, written);
        EXPECT_TRUE(written);
        EXPECT_EQ(bytes, listStored(4, {"a", "b", "c", ""}, order)) << order;

        UStringListValue read;
        ListValueWatch watch(read);
        const UiForms::ReadOutcome outcome = UiForms::read(read, bytes, order);
        EXPECT_TRUE(outcome.result);
        EXPECT_EQ(outcome.error, kArchiveOk);
        EXPECT_EQ(outcome.position, static_cast<std::int64_t>(bytes.size()));
        EXPECT_EQ(listTexts(read), (ListTexts{"a", "b", "c", ""}));
        // A list read into an empty value shows what it selects, as one made from texts.
        EXPECT_EQ(listState(read), (ListState{0, 0, 3}));
        EXPECT_EQ(listShown(read), "a");
        read.setText("b");
        EXPECT_EQ(listShown(read), "b");
        EXPECT_GE(watch.changes(), 1);
        EXPECT_EQ(watch.edits(), 2);
    }
}

TEST(StringListValueTest, BinaryReadAppendsToThePresentEntries) {
    UStringListValue list(kListABC);
    list.setText("b");
    ListValueWatch watch(list);
    const UiForms::ReadOutcome outcome = UiForms::read(list, listStored(2, {"d", "e"}), 0);
    EXPECT_TRUE(outcome.result);
    EXPECT_EQ(listTexts(list), (ListTexts{"a", "b", "c", "d", "e"}));
    EXPECT_EQ(listState(list), (ListState{1, 0, 4}));
    EXPECT_EQ(watch.edits(), 1);

    watch.clear();
    EXPECT_TRUE(UiForms::read(list, listStored(0, {}), 0).result);
    EXPECT_EQ(list.countStrings(), 5);
    EXPECT_EQ(watch.edits(), 1);
}

TEST(StringListValueTest, BinaryFormRoundTripsThroughAnObjectArchive) {
    UStringListValue list;
    const char* const texts[] = {"Grand Piano", "E-Piano \x80", "Organ", nullptr};
    list.addStrings(texts);
    CmRef<CmObject> read(TestSupport::objectRoundTrip(&list, 1, "UValue"));
    ASSERT_TRUE(read);
    ASSERT_TRUE(read->isTypeOf("UStringListValue"));
    EXPECT_EQ(listTexts(*static_cast<UStringListValue*>(read.get())), listTexts(list));

    URecentStringListValue recent(4);
    recent.addString("one");
    CmRef<CmObject> readRecent(TestSupport::objectRoundTrip(&recent, 0, "UStringListValue"));
    ASSERT_TRUE(readRecent);
    ASSERT_TRUE(readRecent->isTypeOf("URecentStringListValue"));
    EXPECT_EQ(listTexts(*static_cast<URecentStringListValue*>(readRecent.get())),
              (ListTexts{"one"}));
}

TEST(StringListValueTest, MalformedBinaryFormsFailWithoutAddingAnything) {
    struct Case {
        const char* label;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<std::uint8_t> cutText = listStored(2, {"d"});
    UiForms::put32(cutText, 10, 0);
    cutText.push_back('e');
    std::vector<std::uint8_t> longText = listStored(1, {});
    UiForms::put32(longText, 50001, 0);
    longText.resize(longText.size() + 50001, 'x');
    std::vector<std::uint8_t> negativeText = listStored(2, {"d"});
    UiForms::put32(negativeText, 0xFFFFFFFFu, 0);
    std::vector<std::uint8_t> twelveBytes = listStored(0x7FFFFFFF, {});
    UiForms::put32(twelveBytes, 0, 0);
    UiForms::put32(twelveBytes, 0, 0);
    const Case cases[] = {
        {"empty stream", {}},
        {"cut count", {2, 0, 0}},
        {"negative count", listStored(-1, {"d"})},
        {"most negative count", listStored(INT32_MIN, {})},
        {"count beyond the bytes", listStored(3, {"d", "e"})},
        {"count 2^31-1 in 12 bytes", twelveBytes},
        {"text cut short", cutText},
        {"text above 50000", longText},
        {"negative text length", negativeText},
    };
    for (const Case& c : cases) {
        UStringListValue list(kListABC);
        list.setText("b");
        ListValueWatch watch(list);
        const UiForms::ReadOutcome outcome = UiForms::read(list, c.bytes, 0);
        EXPECT_FALSE(outcome.result) << c.label;
        EXPECT_NE(outcome.error, kArchiveOk) << c.label;
        EXPECT_EQ(listTexts(list), (ListTexts{"a", "b", "c"})) << c.label;
        EXPECT_EQ(listState(list), (ListState{1, 0, 2})) << c.label;
        EXPECT_EQ(watch.changes(), 0) << c.label;
        EXPECT_EQ(watch.edits(), 0) << c.label;
    }
}

TEST(StringListValueTest, HugeCountFailsFastWithBoundedMemory) {
    std::vector<std::uint8_t> bytes = listStored(0x7FFFFFFF, {});
    UiForms::put32(bytes, 0, 0);
    UiForms::put32(bytes, 0, 0);
    ASSERT_EQ(bytes.size(), 12u);
    TestSupport::expectWithinAllocationCap([&bytes] {
        UStringListValue list;
        const bool known = !UiForms::read(list, bytes, 0).result && list.countStrings() == 0;
        // The same claim on a stream that learns its end only by reaching it.
        CmRef<FCompressionStream> stream = TestSupport::expandingStreamOf(bytes);
        UiForms::BareArchive archive(stream.get(), false);
        UStringListValue other;
        const bool unknown = !other.readBinary(archive) && other.countStrings() == 0 &&
                             archive.getError() != kArchiveOk;
        return known && unknown;
    });
}

TEST(StringListValueTest, StreamsOfUnknownLengthReadWhatTheyHold) {
    const std::vector<std::uint8_t> bytes = listStored(3, {"x", "", "zz"}, 1);
    CmRef<FCompressionStream> stream = TestSupport::expandingStreamOf(bytes, 1);
    UiForms::BareArchive archive(stream.get(), false);
    UStringListValue list;
    EXPECT_TRUE(list.readBinary(archive));
    EXPECT_EQ(listTexts(list), (ListTexts{"x", "", "zz"}));

    std::vector<std::uint8_t> cut = bytes;
    cut.resize(cut.size() - 2);
    CmRef<FCompressionStream> cutStream = TestSupport::expandingStreamOf(cut, 1);
    UiForms::BareArchive cutArchive(cutStream.get(), false);
    UStringListValue short1;
    EXPECT_FALSE(short1.readBinary(cutArchive));
    EXPECT_EQ(short1.countStrings(), 0);
}

TEST(StringListValueTest, AttributeFormHoldsTheRangeAndTheListItself) {
    UStringListValue list(kListABC);
    list.setText("c");
    CmRef<FAttributes> attributes(new FAttributes);
    EXPECT_TRUE(list.storeAttributes(*attributes));
    EXPECT_EQ(attributes->intValue("Value"), 2);
    EXPECT_EQ(attributes->intValue("Min"), 0);
    EXPECT_EQ(attributes->intValue("Max"), 2);
    CmRef<CmObject> strings(attributes->getObject("Strings"));
    ASSERT_TRUE(strings);
    ASSERT_TRUE(strings->isA("CmLinkedList"));
    auto* held = static_cast<CmLinkedList*>(strings.get());
    ASSERT_EQ(held->getCount(), 3);
    // Shared, not copied: the tree sees the list's very entries.
    EXPECT_EQ(static_cast<const void*>(static_cast<CmString*>(held->at(1))->getText()),
              static_cast<const void*>(list.getStringAt(1)));
}

TEST(StringListValueTest, AttributeFormRoundTripsThroughTheBinaryTreeForm) {
    for (std::int16_t order : {std::int16_t{0}, std::int16_t{1}}) {
        UStringListValue list;
        const char* const texts[] = {"Kick", "Snare", "Hi-Hat \xE9", nullptr};
        list.addStrings(texts);
        list.setText("Snare");
        CmRef<FMemoryStream> stream(new FMemoryStream);
        stream->byteOrder = order;
        {
            CmRef<FAttributes> attributes(new FAttributes);
            ASSERT_TRUE(list.storeAttributes(*attributes));
            FBinaryObjectArchive writer(stream.get(), true);
            ASSERT_TRUE(attributes->writeObject(writer));
        }
        stream->rewind();
        CmRef<FAttributes> readTree(new FAttributes);
        FBinaryObjectArchive reader(stream.get(), false);
        ASSERT_TRUE(readTree->readObject(reader));

        UStringListValue read;
        ListValueWatch watch(read);
        EXPECT_TRUE(read.restoreAttributes(*readTree));
        EXPECT_EQ(listTexts(read), listTexts(list));
        EXPECT_EQ(listState(read), listState(list));
        EXPECT_EQ(listShown(read), "Snare");
        EXPECT_EQ(watch.edits(), 0);
    }
}

TEST(StringListValueTest, RestoreConstrainsTheIndexBeforeTheEntriesArrive) {
    struct Case {
        const char* label;
        std::int32_t maximum;
        std::int32_t index;
    };
    const Case cases[] = {{"range allows 2", 2, 2}, {"range ends at 1", 1, 1}};
    for (const Case& c : cases) {
        CmRef<FAttributes> attributes(new FAttributes);
        attributes->setInt("Value", 2);
        attributes->setInt("Min", 0);
        attributes->setInt("Max", c.maximum);
        CmRef<CmLinkedList> strings(new CmLinkedList);
        strings->setOwnership(kCmOwning);
        for (const char* text : {"x", "y", "z"})
            strings->add(new CmString(text));
        attributes->setObject("Strings", strings.detach(), true);

        UStringListValue list;
        EXPECT_TRUE(list.restoreAttributes(*attributes));
        EXPECT_EQ(listTexts(list), (ListTexts{"x", "y", "z"})) << c.label;
        EXPECT_EQ(list.getInt(), c.index) << c.label;
    }
}

TEST(StringListValueTest, RestoreTakesOnlyTextsFromTheStoredContainer) {
    CmRef<FAttributes> attributes(new FAttributes);
    CmRef<CmLinkedList> strings(new CmLinkedList);
    strings->setOwnership(kCmOwning);
    strings->add(new CmString("first"));
    strings->add(new UColor);
    strings->add(new CmLinkedList);
    strings->add(new CmString("second"));
    attributes->setObject("Strings", strings.detach(), true);

    UStringListValue list(kListABC);
    EXPECT_TRUE(list.restoreAttributes(*attributes));
    EXPECT_EQ(listTexts(list), (ListTexts{"first", "second"}));
    list.setText("second");
    EXPECT_EQ(listShown(list), "second");

    // Something other than a container leaves the entries alone.
    CmRef<FAttributes> notAList(new FAttributes);
    notAList->setObject("Strings", new CmString("lonely"), true);
    EXPECT_TRUE(list.restoreAttributes(*notAList));
    EXPECT_EQ(listTexts(list), (ListTexts{"first", "second"}));
}

TEST(StringListValueTest, RestoreIgnoresAContainerThatHoldsNoElements) {
    // Kept alive here while the tree is written; the stored container borrows them.
    CmRef<CmLinkedList> keeper(new CmLinkedList);
    keeper->setOwnership(kCmOwning);
    CmRef<CmLinkedList> borrowing(new CmLinkedList);
    for (const char* text : {"x", "y"}) {
        auto* entry = new CmString(text);
        keeper->add(entry);
        borrowing->add(entry);
    }
    CmRef<FMemoryStream> stream(new FMemoryStream);
    {
        CmRef<FAttributes> attributes(new FAttributes);
        attributes->setObject("Strings", borrowing.get(), false);
        FBinaryObjectArchive writer(stream.get(), true);
        ASSERT_TRUE(attributes->writeObject(writer));
    }
    stream->rewind();
    CmRef<FAttributes> readTree(new FAttributes);
    FBinaryObjectArchive reader(stream.get(), false);
    ASSERT_TRUE(readTree->readObject(reader));

    // Read from a file, such a container points at elements nothing keeps.
    UStringListValue list(kListABC);
    EXPECT_TRUE(list.restoreAttributes(*readTree));
    EXPECT_EQ(listTexts(list), (ListTexts{"a", "b", "c"}));
}

TEST(StringListValueTest, RestoringFromItsOwnStoredTreeKeepsTheEntries) {
    UStringListValue list(kListABC);
    CmRef<FAttributes> attributes(new FAttributes);
    ASSERT_TRUE(list.storeAttributes(*attributes));
    EXPECT_TRUE(list.restoreAttributes(*attributes));
    EXPECT_EQ(listTexts(list), (ListTexts{"a", "b", "c"}));
}

TEST(RecentStringListValueTest, NewestTextComesFirstAndNoneTwice) {
    URecentStringListValue recent(3);
    for (const char* text : {"a", "b", "c"})
        recent.addString(text);
    ASSERT_EQ(listTexts(recent), (ListTexts{"c", "b", "a"}));
    recent.addString("d");
    EXPECT_EQ(listTexts(recent), (ListTexts{"d", "c", "b"}));
    recent.addString("b");
    EXPECT_EQ(listTexts(recent), (ListTexts{"b", "d", "c"}));
    recent.addString("b");
    EXPECT_EQ(listTexts(recent), (ListTexts{"b", "d", "c"}));
    EXPECT_EQ(recent.getMax(), 2);

    // The interface reaches the recent list's own adding.
    Krelthorn::IStringList* strings = recent.asStringList();
    strings->addString("e");
    EXPECT_EQ(listTexts(recent), (ListTexts{"e", "b", "d"}));
    const char* const two[] = {"f", "e", nullptr};
    strings->addStrings(two);
    EXPECT_EQ(listTexts(recent), (ListTexts{"e", "f", "b"}));
}

TEST(RecentStringListValueTest, ClassRecordMakesRoomForFive) {
    CmRef<CmObject> made(URecentStringListValue::classRecord.create());
    ASSERT_TRUE(made->isA("URecentStringListValue"));
    EXPECT_TRUE(made->isA("UStringListValue"));
    auto* recent = static_cast<URecentStringListValue*>(made.get());
    EXPECT_EQ(recent->getMaxRecent(), 5);
    for (const char* text : {"1", "2", "3", "4", "5", "6", "7"})
        recent->addString(text);
    EXPECT_EQ(listTexts(*recent), (ListTexts{"7", "6", "5", "4", "3"}));
}

TEST(RecentStringListValueTest, SetMaxRecentTrimsFromTheEnd) {
    URecentStringListValue recent(3);
    for (const char* text : {"a", "b", "c"})
        recent.addString(text);
    recent.setMaxRecent(1);
    EXPECT_EQ(listTexts(recent), (ListTexts{"c"}));
    EXPECT_EQ(recent.getMaxRecent(), 1);
    recent.addString("d");
    EXPECT_EQ(listTexts(recent), (ListTexts{"d"}));
    recent.setMaxRecent(0);
    EXPECT_EQ(recent.countStrings(), 0);
}

TEST(RecentStringListValueTest, AttributeFormKeepsMaxRecentAndReadingItTrimsNothing) {
    URecentStringListValue recent(4);
    for (const char* text : {"a", "b", "c", "d"})
        recent.addString(text);
    CmRef<FAttributes> attributes(new FAttributes);
    EXPECT_TRUE(recent.storeAttributes(*attributes));
    EXPECT_EQ(attributes->intValue("Max Recent"), 4);
    EXPECT_TRUE(attributes->hasAttribute("Strings"));

    URecentStringListValue read(9);
    EXPECT_TRUE(read.restoreAttributes(*attributes));
    EXPECT_EQ(read.getMaxRecent(), 4);
    EXPECT_EQ(listTexts(read), (ListTexts{"d", "c", "b", "a"}));

    attributes->setInt("Max Recent", 2);
    URecentStringListValue shrunk(9);
    EXPECT_TRUE(shrunk.restoreAttributes(*attributes));
    EXPECT_EQ(shrunk.getMaxRecent(), 2);
    EXPECT_EQ(shrunk.countStrings(), 4);
    // The next text brings an overfull list back to its maximum.
    shrunk.addString("e");
    EXPECT_EQ(listTexts(shrunk), (ListTexts{"e", "d"}));

    CmRef<FAttributes> withoutMax(new FAttributes);
    URecentStringListValue untouched(7);
    EXPECT_TRUE(untouched.restoreAttributes(*withoutMax));
    EXPECT_EQ(untouched.getMaxRecent(), 7);
}
