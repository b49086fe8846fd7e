// UColumn and UColumnList: adding and numbering, queries, the notifying changes with
// their transient flags, the binary and attribute forms (old binary form included),
// and the "ColumnListSetup" record through a real defaults file.

#include "frame/source/gui/ucolumnlist.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "frame/source/base/cmbitset.h"
#include "frame/source/base/translationtable.h"
#include "frame/source/graphed/fdefaultpool.h"
#include "frame/source/gui/utextwidth.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fattributexmlarchive.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "tests/support/objectroundtrip.h"
#include "tests/support/tempfolder.h"

namespace {

// --- a fake text measurer: 7 pixels per character, remembering what it was asked.
struct ColumnListMeasureCall {
    std::string text;
    std::int32_t font = -1;
    bool bold = false;
};
std::vector<ColumnListMeasureCall> gColumnListMeasureCalls;

std::int32_t columnListFakeMeasure(const char* text, std::int32_t font, bool bold) {
    gColumnListMeasureCalls.push_back({text, font, bold});
    return static_cast<std::int32_t>(std::strlen(text)) * 7;
}

// Installs the fake for one test and takes it away again.
class ColumnListMeasurerScope {
public:
    explicit ColumnListMeasurerScope(UTextWidthMeasurer measurer) {
        gColumnListMeasureCalls.clear();
        setTextWidthMeasurer(measurer);
    }
    ~ColumnListMeasurerScope() { setTextWidthMeasurer(nullptr); }
    ColumnListMeasurerScope(const ColumnListMeasurerScope&) = delete;
    ColumnListMeasurerScope& operator=(const ColumnListMeasurerScope&) = delete;
};

// A dependent of a list that records, for every notification, the list flags at that
// moment and the sorting column.
class ColumnListWatch : public CmObject {
public:
    explicit ColumnListWatch(UColumnList& watched) : list(watched) { list.addDependent(this); }
    ~ColumnListWatch() override { list.removeDependent(this); }
    void update(CmObject* changedObject, std::int32_t message) override {
        if (changedObject != &list || message != kCmChanged) return;
        flagsSeen.push_back(list.getListFlags());
        sortingSeen.push_back(list.getSortingColumn());
    }
    std::size_t count() const { return flagsSeen.size(); }

    UColumnList& list;
    std::vector<std::uint16_t> flagsSeen;
    std::vector<std::int16_t> sortingSeen;
};

// The numbers in display order.
std::vector<std::int32_t> columnListNumbers(const UColumnList& list) {
    std::vector<std::int32_t> numbers;
    for (std::int32_t i = 0; i < list.countColumns(); ++i)
        numbers.push_back(list.getColumn(i)->getNumber());
    return numbers;
}

std::vector<std::string> columnListNames(const UColumnList& list) {
    std::vector<std::string> names;
    for (std::int32_t i = 0; i < list.countColumns(); ++i)
        names.emplace_back(list.getColumn(i)->getName().getText());
    return names;
}

// A list of four columns "A".."D" (numbers 0..3, widths 10, 20, 30, 40), all movable
// and hideable.
void columnListFillFour(UColumnList& list) {
    list.setListFlags(UColumnList::kNewMovable | UColumnList::kResizable | UColumnList::kSorts |
                      UColumnList::kNewHideable);
    list.addColumn(10, "A", 5);
    list.addColumn(20, "B", 5);
    list.addColumn(30, "C", 5);
    list.addColumn(40, "D", 5);
}

// --- object-archive bytes written by hand, for forms the writer no longer writes.
class ColumnListArchiveBytes {
public:
    void put16(std::uint16_t value) {
        bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    void put32(std::uint32_t value) {
        put16(static_cast<std::uint16_t>(value & 0xFFFF));
        put16(static_cast<std::uint16_t>(value >> 16));
    }
    void putText(const char* text) {
        const auto length = static_cast<std::uint32_t>(std::strlen(text) + 1);
        put32(length);
        bytes.insert(bytes.end(), text, text + length);
    }
    // A class record and a size field to patch; answers the size field's offset.
    std::size_t beginObject(const char* className, std::uint16_t version) {
        put32(0xFFFFFFFFu);  // -1: class record
        putText(className);
        put16(version);
        const std::size_t sizeField = bytes.size();
        put32(0);
        return sizeField;
    }
    void endObject(std::size_t sizeField) {
        const auto size = static_cast<std::uint32_t>(bytes.size() - sizeField - 4);
        for (int i = 0; i < 4; ++i)
            bytes[sizeField + i] = static_cast<std::uint8_t>(size >> (8 * i));
    }
    // A version 0 column: width, minimum, name, number, movable as a 16-bit boolean.
    std::size_t oldColumn(std::int32_t width, std::int32_t minWidth, const char* name,
                          std::int32_t number, bool movable) {
        const std::size_t sizeField = beginObject("UColumn", 0);
        put32(static_cast<std::uint32_t>(width));
        put32(static_cast<std::uint32_t>(minWidth));
        putText(name);
        put32(static_cast<std::uint32_t>(number));
        put16(movable ? 1 : 0);
        endObject(sizeField);
        return sizeField;
    }

    std::vector<std::uint8_t> bytes;
};

struct ColumnListReadResult {
    CmRef<CmObject> object;
    std::int32_t error = 0;
};

ColumnListReadResult columnListReadArchive(const std::vector<std::uint8_t>& bytes) {
    CmRef<FMemoryStream> stream(
        new FMemoryStream(bytes.data(), static_cast<std::int32_t>(bytes.size()), true));
    stream->byteOrder = 0;
    FBinaryObjectArchive reader(stream.get(), false);
    ColumnListReadResult result;
    result.object.reset(reader.readObject("UColumnList"));
    result.error = reader.getError();
    return result;
}

// =======================================================================================
// Columns and adding

TEST(UColumnTest, MadeByClassNameStartsEmptyMovableVisibleUntranslated) {
    CmRef<CmObject> made(createObjectByName("UColumn"));
    ASSERT_TRUE(made);
    auto* column = static_cast<UColumn*>(made.get());
    EXPECT_EQ(column->getWidth(), 0);
    EXPECT_EQ(column->getMinWidth(), 0);
    EXPECT_EQ(column->getFlags(), 0x13u);
    EXPECT_EQ(column->getNumber(), UColumn::kNoNumber);
    EXPECT_EQ(column->getName().length(), 0);
    EXPECT_EQ(column->getTitle().length(), 0);

    CmRef<CmObject> list(createObjectByName("UColumnList"));
    ASSERT_TRUE(list);
    EXPECT_EQ(static_cast<UColumnList*>(list.get())->getListFlags(), 0x3);
    EXPECT_EQ(static_cast<UColumnList*>(list.get())->countColumns(), 0);
}

TEST(UColumnTest, ConstructorFlagsAndMinimum) {
    const UColumn translated(40, "Name", -1, true, "tip");
    EXPECT_EQ(translated.getFlags(), 0x3u);
    EXPECT_EQ(translated.getMinWidth(), 40);
    EXPECT_STREQ(translated.getTip().getText(), "tip");
    const UColumn plain(40, "Name", 12, false);
    EXPECT_EQ(plain.getFlags(), 0x13u);
    EXPECT_EQ(plain.getMinWidth(), 12);
}

TEST(UColumnTest, TitleIsTranslationOnlyWhenTranslatedAndNotEmpty) {
    const std::string code = gTranslator->currentLanguageCode();
    const std::string table = "<StringTable><String Key=\"Column title probe\"><" + code +
                              ">Spaltenprobe</" + code + "></String></StringTable>";
    ASSERT_TRUE(gTranslator->loadFromMemory(table.data(), table.size()));

    const UColumn translated(40, "Column title probe", -1, true);
    EXPECT_STREQ(translated.getTitle().getText(), "Spaltenprobe");
    EXPECT_STREQ(translated.getName().getText(), "Column title probe");
    const UColumn untranslated(40, "Column title probe", -1, false);
    EXPECT_STREQ(untranslated.getTitle().getText(), "Column title probe");
    const UColumn unknown(40, "No translation for this column", -1, true);
    EXPECT_STREQ(unknown.getTitle().getText(), "No translation for this column");

    // The list decides through its flag 0x4 and the option 0x4.
    UColumnList list(UColumnList::kTranslateTitles);
    EXPECT_STREQ(list.addColumn(40, "Column title probe")->getTitle().getText(), "Spaltenprobe");
    UColumn* optedOut =
        list.addColumn(40, "Column title probe", -1, UColumnList::kOptionTitleNotTranslated);
    EXPECT_STREQ(optedOut->getTitle().getText(), "Column title probe");
    EXPECT_TRUE(optedOut->getFlags() & UColumn::kTitleNotTranslated);
    UColumnList plainList(0);
    EXPECT_STREQ(plainList.addColumn(40, "Column title probe")->getTitle().getText(),
                 "Column title probe");
}

TEST(UColumnListTest, WidthZeroOrLessAddsNothing) {
    const ColumnListMeasurerScope measurer(columnListFakeMeasure);
    UColumnList list;
    EXPECT_EQ(list.addColumn(0, "Name"), nullptr);
    EXPECT_EQ(list.addColumn(-1, ""), nullptr);  // nothing to measure
    EXPECT_EQ(list.addColumn(-1, nullptr), nullptr);
    EXPECT_EQ(list.insertColumnFirst(0, "Name"), nullptr);
    EXPECT_EQ(list.insertColumnFirst(-1, "Name"), nullptr);  // not measured
    EXPECT_EQ(list.insertColumnAt(0, -1, "Name"), nullptr);
    EXPECT_EQ(list.countColumns(), 0);
}

TEST(UColumnListTest, NegativeWidthIsTitleWidthInFontElevenPlusEleven) {
    const ColumnListMeasurerScope measurer(columnListFakeMeasure);
    UColumnList list(0);
    UColumn* column = list.addColumn(-1, "Name");
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(column->getWidth(), 4 * 7 + 11);
    EXPECT_EQ(column->getMinWidth(), 4 * 7 + 11);
    ASSERT_EQ(gColumnListMeasureCalls.size(), 1u);
    EXPECT_EQ(gColumnListMeasureCalls[0].text, "Name");
    EXPECT_EQ(gColumnListMeasureCalls[0].font, 11);
    EXPECT_FALSE(gColumnListMeasureCalls[0].bold);

    // An explicit minimum stays.
    UColumn* withMinimum = list.addColumn(-1, "Size", 8);
    ASSERT_NE(withMinimum, nullptr);
    EXPECT_EQ(withMinimum->getWidth(), 39);
    EXPECT_EQ(withMinimum->getMinWidth(), 8);
}

TEST(UColumnListTest, WithoutMeasurerATitleMeasuresZeroAndKeepsTheMargin) {
    setTextWidthMeasurer(nullptr);
    UColumnList list;
    UColumn* column = list.addColumn(-1, "Name");
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(column->getWidth(), 11);
}

TEST(UColumnListTest, NewColumnFlagsFollowListFlagsAndOptions) {
    struct Row {
        std::uint16_t listFlags;
        std::uint32_t options;
        std::uint32_t expected;
    };
    const Row rows[] = {
        {0, 0, 0x2 | 0x10},
        {0x1f, 0, 0x1 | 0x2 | 0x4 | 0x8},
        {0x1f, 0x1, 0x2 | 0x4 | 0x8},
        {0x1f, 0x2, 0x1 | 0x2 | 0x4 | 0x8 | 0x20},
        {0x1f, 0x4, 0x1 | 0x2 | 0x4 | 0x8 | 0x10},
        {0x1f, 0x8, 0x1 | 0x2 | 0x8},
        {0x1f, 0x10, 0x1 | 0x2 | 0x4},
        {0x1f, 0x1f, 0x2 | 0x10 | 0x20},
        {0x1 | 0x8, 0, 0x1 | 0x2 | 0x4 | 0x10},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "list " << row.listFlags << " options " << row.options);
        UColumnList list(row.listFlags);
        UColumn* column = list.addColumn(50, "X", -1, row.options);
        ASSERT_NE(column, nullptr);
        EXPECT_EQ(column->getFlags(), row.expected);
    }
}

TEST(UColumnListTest, NumbersFollowAddingAndInserting) {
    UColumnList list;
    list.addColumn(10, "A");
    list.addColumn(10, "B");
    EXPECT_EQ(columnListNumbers(list), (std::vector<std::int32_t>{0, 1}));
    UColumn* first = list.insertColumnFirst(10, "First");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(columnListNames(list), (std::vector<std::string>{"First", "A", "B"}));
    EXPECT_EQ(columnListNumbers(list), (std::vector<std::int32_t>{0, 1, 2}));
    UColumn* middle = list.insertColumnAt(2, 10, "Middle");
    ASSERT_NE(middle, nullptr);
    EXPECT_EQ(columnListNames(list), (std::vector<std::string>{"First", "A", "Middle", "B"}));
    EXPECT_EQ(columnListNumbers(list), (std::vector<std::int32_t>{0, 1, 2, 3}));
    UColumn* last = list.insertColumnAt(4, 10, "Last");
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->getNumber(), 4);
    EXPECT_EQ(list.insertColumnAt(6, 10, "Beyond"), nullptr);
    EXPECT_EQ(list.insertColumnAt(-1, 10, "Before"), nullptr);
    EXPECT_EQ(list.countColumns(), 5);
}

TEST(UColumnListTest, InsertingAfterAMoveKeepsNumbersUnique) {
    UColumnList list;
    list.addColumn(10, "A");
    list.addColumn(10, "B");
    list.addColumn(10, "C");
    ASSERT_TRUE(list.moveColumn(2, 0));  // C(2) A(0) B(1)
    ASSERT_NE(list.insertColumnAt(1, 10, "N"), nullptr);
    // N takes number 1; the columns numbered 1 and above move up.
    EXPECT_EQ(columnListNames(list), (std::vector<std::string>{"C", "N", "A", "B"}));
    EXPECT_EQ(columnListNumbers(list), (std::vector<std::int32_t>{3, 1, 0, 2}));
}

TEST(UColumnListTest, RemovingAtAVisiblePositionLowersTheNumbersAbove) {
    UColumnList list;
    columnListFillFour(list);
    ASSERT_TRUE(list.showColumn(0, false));
    // Visible: B(1) C(2) D(3); visible position 1 is C.
    EXPECT_TRUE(list.removeColumnAt(1));
    EXPECT_EQ(columnListNames(list), (std::vector<std::string>{"A", "B", "D"}));
    EXPECT_EQ(columnListNumbers(list), (std::vector<std::int32_t>{0, 1, 2}));
    EXPECT_FALSE(list.removeColumnAt(2));
    EXPECT_FALSE(list.removeColumnAt(-1));

    UColumn* b = list.getColumnByName("B");
    EXPECT_TRUE(list.removeColumn(b));
    EXPECT_FALSE(list.removeColumn(nullptr));
    // Removing the column itself renumbers nothing.
    EXPECT_EQ(columnListNumbers(list), (std::vector<std::int32_t>{0, 2}));
    list.removeAllColumns();
    EXPECT_EQ(list.countColumns(), 0);
}

// =======================================================================================
// Queries

TEST(UColumnListTest, ExtentsAndPositionsCountVisibleWidths) {
    UColumnList list;
    columnListFillFour(list);
    ASSERT_TRUE(list.showColumn(1, false));  // B hidden: A 0-10, C 10-40, D 40-80
    EXPECT_EQ(list.countColumns(), 4);
    EXPECT_EQ(list.countVisible(), 3);
    EXPECT_EQ(list.totalWidth(), 80);

    struct Extent {
        std::int32_t position;
        bool found;
        std::int32_t left, right;
    };
    const Extent extents[] = {
        {0, true, 0, 10}, {1, true, 10, 30},  // hidden: its own width from where it stands
        {2, true, 10, 40}, {3, true, 40, 80}, {4, false, -7, -7}, {-1, false, -7, -7},
    };
    for (const Extent& row : extents) {
        SCOPED_TRACE(row.position);
        std::int32_t left = -7;
        std::int32_t right = -7;
        EXPECT_EQ(list.getColumnExtent(row.position, left, right), row.found);
        EXPECT_EQ(left, row.left);
        EXPECT_EQ(right, row.right);
    }
    std::int32_t left = 0;
    std::int32_t right = 0;
    ASSERT_TRUE(list.getColumnExtentByNumber(3, left, right));
    EXPECT_EQ(left, 40);
    EXPECT_EQ(right, 80);
    EXPECT_FALSE(list.getColumnExtentByNumber(9, left, right));

    struct AtX {
        std::int32_t x;
        std::int32_t position;
        std::int32_t number;
    };
    const AtX atX[] = {{-5, 0, 0}, {0, 0, 0},  {9, 0, 0},  {10, 1, 2},
                       {39, 1, 2}, {40, 2, 3}, {79, 2, 3}, {80, -1, -1}};
    for (const AtX& row : atX) {
        SCOPED_TRACE(row.x);
        EXPECT_EQ(list.visiblePositionAtX(row.x), row.position);
        EXPECT_EQ(list.numberAtX(row.x), row.number);
    }

    EXPECT_EQ(list.visiblePositionOfNumber(1), -1);
    EXPECT_EQ(list.visiblePositionOfNumber(2), 1);
    EXPECT_EQ(list.visiblePositionOfNumber(7), -1);
    EXPECT_EQ(list.numberAtVisiblePosition(2), 3);
    EXPECT_EQ(list.numberAtVisiblePosition(3), -1);
    EXPECT_EQ(list.getVisibleColumn(1), list.getColumnByNumber(2));
    EXPECT_EQ(list.getColumnByName("C"), list.getColumnByNumber(2));
    EXPECT_EQ(list.getColumnByName("Z"), nullptr);
}

TEST(UColumnListTest, WideColumnsDoNotOverflowTheSums) {
    UColumnList list;
    list.addColumn(2000000000, "A");
    list.addColumn(2000000000, "B");
    EXPECT_EQ(list.totalWidth(), 2147483647);
    std::int32_t left = 0;
    std::int32_t right = 0;
    ASSERT_TRUE(list.getColumnExtent(1, left, right));
    EXPECT_EQ(left, 2000000000);
    EXPECT_EQ(right, 2147483647);
    EXPECT_EQ(list.visiblePositionAtX(2100000000), 1);
}

TEST(UColumnListTest, VisibilityBitsNameVisibleNumbers) {
    UColumnList list;
    CmBitSet bits(3);
    bits.setBit(1);
    EXPECT_FALSE(list.getVisibility(bits));
    columnListFillFour(list);
    ASSERT_TRUE(list.showColumn(2, false));
    ASSERT_TRUE(list.getVisibility(bits));
    EXPECT_EQ(bits.size(), 4);
    EXPECT_TRUE(bits.testBit(0));
    EXPECT_TRUE(bits.testBit(1));
    EXPECT_FALSE(bits.testBit(2));
    EXPECT_TRUE(bits.testBit(3));

    // A damaged number far above the count grows nothing.
    list.getColumnByNumber(3)->setNumber(2000000000);
    ASSERT_TRUE(list.getVisibility(bits));
    EXPECT_EQ(bits.size(), 4);
    EXPECT_EQ(bits.countSet(), 2);
}

// =======================================================================================
// Changes

TEST(UColumnListTest, SetWidthBelowMinimumIsRefusedAndTellsNobody) {
    UColumnList list;
    columnListFillFour(list);
    ColumnListWatch watch(list);
    EXPECT_FALSE(list.setWidth(1, 4));
    EXPECT_EQ(list.getColumnByNumber(1)->getWidth(), 20);
    EXPECT_EQ(watch.count(), 0u);
    EXPECT_FALSE(list.setWidth(9, 50));
    EXPECT_TRUE(list.setWidth(1, 5));
    EXPECT_EQ(list.getColumnByNumber(1)->getWidth(), 5);
    EXPECT_EQ(watch.count(), 1u);
    EXPECT_TRUE(list.setWidth(1, 5));  // unchanged: nothing to tell
    EXPECT_EQ(watch.count(), 1u);
}

TEST(UColumnListTest, SetMinWidthAboveTheWidthWidensTheColumn) {
    UColumnList list;
    columnListFillFour(list);
    ColumnListWatch watch(list);
    EXPECT_TRUE(list.setMinWidth(0, 8));
    EXPECT_EQ(list.getColumnByNumber(0)->getMinWidth(), 8);
    EXPECT_EQ(list.getColumnByNumber(0)->getWidth(), 10);
    EXPECT_EQ(watch.count(), 0u);
    EXPECT_TRUE(list.setMinWidth(0, 25));
    EXPECT_EQ(list.getColumnByNumber(0)->getWidth(), 25);
    EXPECT_EQ(watch.count(), 1u);
    EXPECT_FALSE(list.setMinWidth(9, 25));
}

TEST(UColumnListTest, MoveColumnRefusals) {
    struct Row {
        const char* label;
        std::int32_t from, to;
    };
    const Row rows[] = {
        {"same position", 1, 1},         {"across the fixed column", 0, 3},
        {"from the fixed column", 2, 0}, {"onto the fixed column", 3, 2},
        {"from beyond the end", 4, 0},   {"to beyond the end", 0, 4},
        {"negative", -1, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        UColumnList list;
        columnListFillFour(list);
        UColumn* fixed = list.getColumnByNumber(2);
        fixed->setFlags(fixed->getFlags() & ~UColumn::kMovable);
        ColumnListWatch watch(list);
        EXPECT_FALSE(list.moveColumn(row.from, row.to));
        EXPECT_EQ(columnListNames(list), (std::vector<std::string>{"A", "B", "C", "D"}));
        EXPECT_EQ(watch.count(), 0u);
    }
    UColumnList single;
    single.addColumn(10, "Only");
    EXPECT_FALSE(single.moveColumn(0, 1));
}

TEST(UColumnListTest, MoveColumnReordersAndKeepsTheColumn) {
    UColumnList list;
    columnListFillFour(list);
    UColumn* fixed = list.getColumnByNumber(3);
    fixed->setFlags(fixed->getFlags() & ~UColumn::kMovable);
    ColumnListWatch watch(list);
    UColumn* a = list.getColumn(0);
    ASSERT_TRUE(list.moveColumn(0, 2));
    EXPECT_EQ(columnListNames(list), (std::vector<std::string>{"B", "C", "A", "D"}));
    EXPECT_EQ(list.getColumn(2), a);  // the same object, still alive (not released)
    EXPECT_EQ(a->getRefCount(), 1);
    ASSERT_TRUE(list.moveColumn(2, 0));
    EXPECT_EQ(columnListNames(list), (std::vector<std::string>{"A", "B", "C", "D"}));
    EXPECT_EQ(columnListNumbers(list), (std::vector<std::int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(watch.count(), 2u);
}

TEST(UColumnListTest, ShowColumnRespectsHideable) {
    UColumnList list(UColumnList::kNewMovable);  // columns not hideable
    list.addColumn(10, "A");
    list.addColumn(10, "B");
    ColumnListWatch watch(list);
    EXPECT_FALSE(list.showColumn(0, false));
    EXPECT_TRUE(list.getColumnByNumber(0)->isVisible());
    EXPECT_FALSE(list.showColumn(0, true));  // already visible
    EXPECT_FALSE(list.showColumn(5, true));
    EXPECT_EQ(watch.count(), 0u);

    list.getColumnByNumber(1)->setVisible(false);
    EXPECT_TRUE(list.showColumn(1, true));
    EXPECT_TRUE(list.getColumnByNumber(1)->isVisible());
    ASSERT_EQ(watch.count(), 1u);
    EXPECT_EQ(watch.flagsSeen[0] & UColumnList::kTransientFlags, UColumnList::kVisibilityChanged);
    EXPECT_EQ(list.getListFlags() & UColumnList::kTransientFlags, 0);
}

TEST(UColumnListTest, HidingTheSortingColumnResetsItDuringOneNotification) {
    UColumnList list;
    columnListFillFour(list);
    list.setSortingColumn(2);
    ColumnListWatch watch(list);
    ASSERT_TRUE(list.showColumn(1, false));  // not the sorting column
    ASSERT_TRUE(list.showColumn(2, false));
    EXPECT_EQ(list.getSortingColumn(), 0);
    ASSERT_EQ(watch.count(), 2u);
    EXPECT_EQ(watch.flagsSeen[0] & UColumnList::kTransientFlags, UColumnList::kVisibilityChanged);
    EXPECT_EQ(watch.sortingSeen[0], 2);
    EXPECT_EQ(watch.flagsSeen[1] & UColumnList::kTransientFlags,
              UColumnList::kVisibilityChanged | UColumnList::kSortingColumnChanged);
    EXPECT_EQ(watch.sortingSeen[1], 0);
    EXPECT_EQ(list.getListFlags() & UColumnList::kTransientFlags, 0);
    // The other flags were left alone.
    EXPECT_EQ(list.getListFlags(), UColumnList::kNewMovable | UColumnList::kResizable |
                                       UColumnList::kSorts | UColumnList::kNewHideable);
}

TEST(UColumnListTest, ApplyVisibilityShowsExactlyTheSetBits) {
    UColumnList list;
    columnListFillFour(list);
    UColumn* fixed = list.getColumnByNumber(3);
    fixed->setFlags((fixed->getFlags() & ~UColumn::kHideable) & ~UColumn::kVisible);
    list.setSortingColumn(1);
    ColumnListWatch watch(list);

    CmBitSet bits(4);
    bits.setBit(0);
    bits.setBit(2);
    EXPECT_TRUE(list.applyVisibility(bits));
    EXPECT_TRUE(list.getColumnByNumber(0)->isVisible());
    EXPECT_FALSE(list.getColumnByNumber(1)->isVisible());
    EXPECT_TRUE(list.getColumnByNumber(2)->isVisible());
    EXPECT_TRUE(list.getColumnByNumber(3)->isVisible());  // not hideable: shown
    EXPECT_EQ(list.getSortingColumn(), 0);
    ASSERT_EQ(watch.count(), 1u);
    EXPECT_EQ(watch.flagsSeen[0] & UColumnList::kTransientFlags,
              UColumnList::kVisibilityChanged | UColumnList::kSortingColumnChanged);
    EXPECT_EQ(list.getListFlags() & UColumnList::kTransientFlags, 0);

    // The same set again changes nothing and tells nobody.
    EXPECT_TRUE(list.applyVisibility(bits));
    EXPECT_EQ(watch.count(), 1u);
}

TEST(UColumnListTest, CopyClonesColumnsAndDropsTheWidthProvider) {
    struct Provider : UColumnWidthProvider {
        std::int32_t getContentWidth(std::int32_t number) override { return number * 3; }
    } provider;
    UColumnList list;
    columnListFillFour(list);
    list.setSortingColumn(3);
    list.setWidthProvider(&provider);
    list.getColumnByNumber(1)->setTip("second");

    CmRef<CmObject> clone(list.clone());
    auto* copy = static_cast<UColumnList*>(clone.get());
    EXPECT_EQ(copy->getListFlags(), list.getListFlags());
    EXPECT_EQ(copy->getSortingColumn(), 3);
    EXPECT_EQ(copy->getWidthProvider(), nullptr);
    ASSERT_EQ(copy->countColumns(), 4);
    for (std::int32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const UColumn* mine = list.getColumn(i);
        const UColumn* theirs = copy->getColumn(i);
        EXPECT_NE(mine, theirs);
        EXPECT_EQ(theirs->getWidth(), mine->getWidth());
        EXPECT_EQ(theirs->getMinWidth(), mine->getMinWidth());
        EXPECT_EQ(theirs->getNumber(), mine->getNumber());
        EXPECT_EQ(theirs->getFlags(), mine->getFlags());
        EXPECT_STREQ(theirs->getName().getText(), mine->getName().getText());
        EXPECT_STREQ(theirs->getTitle().getText(), mine->getTitle().getText());
        EXPECT_STREQ(theirs->getTip().getText(), mine->getTip().getText());
    }
    // Changing the copy leaves the original alone.
    copy->setWidth(0, 99);
    EXPECT_EQ(list.getColumnByNumber(0)->getWidth(), 10);
}

// =======================================================================================
// Stored forms

void columnListExpectSameColumns(const UColumnList& expected, const UColumnList& actual,
                                 bool withTips) {
    ASSERT_EQ(actual.countColumns(), expected.countColumns());
    for (std::int32_t i = 0; i < expected.countColumns(); ++i) {
        SCOPED_TRACE(i);
        const UColumn* a = expected.getColumn(i);
        const UColumn* b = actual.getColumn(i);
        EXPECT_EQ(b->getWidth(), a->getWidth());
        EXPECT_EQ(b->getMinWidth(), a->getMinWidth());
        EXPECT_EQ(b->getNumber(), a->getNumber());
        EXPECT_EQ(b->getFlags(), a->getFlags());
        EXPECT_STREQ(b->getName().getText(), a->getName().getText());
        EXPECT_STREQ(b->getTitle().getText(), a->getTitle().getText());
        if (withTips) {
            EXPECT_STREQ(b->getTip().getText(), a->getTip().getText());
        }
    }
}

// A list with every kind of field: hidden, fixed, untranslated, odd sizes and texts.
void columnListFillVaried(UColumnList& list) {
    list.setListFlags(UColumnList::kNewMovable | UColumnList::kSorts | UColumnList::kNewHideable |
                      UColumnList::kSortDescending);
    list.addColumn(120, "Name", 40, 0, "The name");
    list.addColumn(2147483647, "Caf\xE9 <&>", -1, UColumnList::kOptionNotMovable);
    list.addColumn(1, "", 0, UColumnList::kOptionNotResizable | UColumnList::kOptionNotSortable);
    list.addColumn(64, "Hidden", 10, UColumnList::kOptionTitleNotTranslated);
    list.showColumn(3, false);
    list.setSortingColumn(-3);
}

TEST(UColumnListStoredTest, BinaryRoundTripKeepsEveryStoredField) {
    for (std::int16_t byteOrder : {std::int16_t{0}, std::int16_t{1}}) {
        SCOPED_TRACE(byteOrder);
        UColumnList list;
        columnListFillVaried(list);
        CmRef<CmObject> read = TestSupport::objectRoundTrip(&list, byteOrder, "UColumnList");
        ASSERT_TRUE(read);
        auto* back = static_cast<UColumnList*>(read.get());
        columnListExpectSameColumns(list, *back, false);
        // Reading turns on translated titles; the rest stays.
        EXPECT_EQ(back->getListFlags(), list.getListFlags() | UColumnList::kTranslateTitles);
        EXPECT_EQ(back->getSortingColumn(), -3);
        EXPECT_EQ(read->getRefCount(), 1);
        EXPECT_EQ(back->getColumn(0)->getRefCount(), 1);
    }
}

TEST(UColumnListStoredTest, OldBinaryFormLeavesSortingZeroAndTranslatesTitles) {
    ColumnListArchiveBytes old;
    const std::size_t listSize = old.beginObject("UColumnList", 0);
    old.put16(1);  // ownership mode
    old.put32(2);  // count
    old.oldColumn(80, 30, "Track", 0, true);
    old.oldColumn(60, 60, "Time", 1, false);
    old.put32(0x7FFF0000u | 0x1Au);  // one flags word: only the low 16 bits count
    old.endObject(listSize);

    ColumnListReadResult result = columnListReadArchive(old.bytes);
    ASSERT_TRUE(result.object) << result.error;
    EXPECT_EQ(result.error, kArchiveOk);
    auto* list = static_cast<UColumnList*>(result.object.get());
    EXPECT_EQ(list->getSortingColumn(), 0);
    EXPECT_EQ(list->getListFlags(), 0x1A | UColumnList::kTranslateTitles);
    ASSERT_EQ(list->countColumns(), 2);
    EXPECT_EQ(list->getColumn(0)->getFlags(), UColumn::kMovable);
    EXPECT_EQ(list->getColumn(1)->getFlags(), 0u);
    EXPECT_EQ(list->getColumn(0)->getWidth(), 80);
    EXPECT_EQ(list->getColumn(0)->getMinWidth(), 30);
    EXPECT_EQ(list->getColumn(1)->getNumber(), 1);
    EXPECT_STREQ(list->getColumn(1)->getName().getText(), "Time");
    EXPECT_STREQ(list->getColumn(1)->getTitle().getText(), "Time");
}

TEST(UColumnListStoredTest, DamagedBinaryFormsFailWithoutCrashing) {
    struct Row {
        const char* label;
        std::int32_t count;
        int columnsWritten;  // whole columns that follow
        bool duplicate;      // the second element refers back to the first
        bool wrongClass;     // the element is an attribute node, not a column
        bool cutFlags;       // the flags after the columns are missing
    };
    const Row rows[] = {
        {"count far beyond the bytes", 0x7FFFFFFF, 1, false, false, false},
        {"negative count", -1, 0, false, false, false},
        {"count one too many", 2, 1, false, false, false},
        {"same column twice", 2, 1, true, false, false},
        {"element of another class", 1, 0, false, true, false},
        {"flags cut off", 1, 1, false, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ColumnListArchiveBytes bytes;
        const std::size_t listSize = bytes.beginObject("UColumnList", 1);
        bytes.put16(1);
        bytes.put32(static_cast<std::uint32_t>(row.count));
        std::size_t firstColumn = 0;
        for (int i = 0; i < row.columnsWritten; ++i) {
            const std::size_t sizeField = bytes.beginObject("UColumn", 1);
            bytes.put32(50);
            bytes.put32(10);
            bytes.putText("C");
            bytes.put32(static_cast<std::uint32_t>(i));
            bytes.put32(3);
            bytes.endObject(sizeField);
            if (i == 0) firstColumn = sizeField;
        }
        if (row.duplicate) bytes.put32(static_cast<std::uint32_t>(firstColumn));
        if (row.wrongClass) bytes.endObject(bytes.beginObject("FAttributes", 0));
        if (!row.cutFlags) {
            bytes.put16(0x3);
            bytes.put16(0);
        }
        bytes.endObject(listSize);
        const ColumnListReadResult result = columnListReadArchive(bytes.bytes);
        EXPECT_FALSE(result.object);
        EXPECT_NE(result.error, kArchiveOk);
    }
}

TEST(UColumnListStoredTest, AttributeFormRoundTripsThroughAnXmlFile) {
    TestSupport::TempFolder folder("ucolumnlist");
    ASSERT_FALSE(folder.path().empty());
    const std::string path = folder / "table.xml";
    UColumnList list;
    columnListFillVaried(list);
    {
        FAttributes root;
        ASSERT_TRUE(root.storeMember("Table", &list));
        ASSERT_TRUE(FAttributeXmlArchive::saveAttributesToXmlPath(path, "Settings", root));
    }
    FAttributes root;
    ASSERT_TRUE(FAttributeXmlArchive::readAttributesFromXmlPath(path, "Settings", root));
    UColumnList back;
    back.addColumn(10, "Stale");  // reading empties the list first
    ASSERT_TRUE(root.restoreMember("Table", &back));
    columnListExpectSameColumns(list, back, true);
    EXPECT_EQ(back.getListFlags(), list.getListFlags());
    EXPECT_EQ(back.getSortingColumn(), -3);
}

TEST(UColumnListStoredTest, AttributeQueueSkipsForeignObjectsAndRepeats) {
    CmRef<UColumn> column(new UColumn(30, "Only", 10, false));
    column->setNumber(0);
    FAttributes tree;
    column->addRefCount();
    ASSERT_TRUE(tree.queueObject("Columns", column.get(), true));
    ASSERT_TRUE(tree.queueObject("Columns", new CmBitSet(3), true));
    column->addRefCount();
    ASSERT_TRUE(tree.queueObject("Columns", column.get(), true));
    ASSERT_TRUE(tree.setInt("Flags", 0x1FF));
    ASSERT_TRUE(tree.setInt("SortingCol", 4));

    UColumnList list;
    EXPECT_TRUE(list.restoreAttributes(tree));
    ASSERT_EQ(list.countColumns(), 1);
    EXPECT_EQ(list.getColumn(0), column.get());
    // Stored transient flags would make every later notification look like a change.
    EXPECT_EQ(list.getListFlags(), 0x3F);
    EXPECT_EQ(list.getSortingColumn(), 4);
}

TEST(UColumnListStoredTest, ColumnAttributesTakeDefaultsWhenAbsent) {
    FAttributes empty;
    UColumn column(30, "Kept", 20, false);
    column.setNumber(6);
    EXPECT_TRUE(column.restoreAttributes(empty));
    EXPECT_EQ(column.getWidth(), 100);
    EXPECT_EQ(column.getMinWidth(), 50);
    EXPECT_EQ(column.getNumber(), 6);  // no "Number": left as it was
    EXPECT_EQ(column.getFlags(), 0x13u);
    EXPECT_STREQ(column.getName().getText(), "Kept");
}

// =======================================================================================
// The setup record

// What the code of a table builds every time it opens: "A".."D".
void columnListBuildTable(UColumnList& list) { columnListFillFour(list); }

TEST(UColumnListSetupTest, RoundTripsThroughTheDefaultsFile) {
    TestSupport::TempFolder folder("columnsetup");
    ASSERT_FALSE(folder.path().empty());
    {
        UColumnList list;
        columnListBuildTable(list);
        ASSERT_TRUE(list.moveColumn(3, 0));  // D A B C
        ASSERT_TRUE(list.setWidth(1, 77));
        ASSERT_TRUE(list.showColumn(2, false));
        CmRef<FDefaultPool> pool(new FDefaultPool);
        pool->finishLoading();
        ASSERT_TRUE(list.saveSetup(*pool, "Probe Table Columns"));
        ASSERT_TRUE(pool->saveToFolder(folder.path(), false));
    }
    CmRef<FDefaultPool> pool(new FDefaultPool);
    ASSERT_TRUE(pool->loadFromFolder(folder.path()));
    pool->finishLoading();

    UColumnList list;
    columnListBuildTable(list);
    list.addColumn(55, "E", 5);  // added to the code after the setup was saved
    ColumnListWatch watch(list);
    ASSERT_TRUE(list.loadSetup(*pool, "Probe Table Columns"));
    EXPECT_EQ(columnListNames(list), (std::vector<std::string>{"D", "A", "B", "C", "E"}));
    EXPECT_EQ(list.getColumnByNumber(1)->getWidth(), 77);
    EXPECT_FALSE(list.getColumnByNumber(2)->isVisible());
    EXPECT_TRUE(list.getColumnByNumber(4)->isVisible());
    EXPECT_EQ(list.getColumnByNumber(4)->getWidth(), 55);
    EXPECT_EQ(watch.count(), 0u);  // restored before the table is shown
}

TEST(UColumnListSetupTest, MissingNumbersAreSkippedAndOddWidthsHandled) {
    struct Node {
        bool hasNumber;
        std::int64_t number;
        bool hasWidth;
        std::int64_t width;
        bool hasVisible;
        std::int64_t visible;
    };
    // Stored order: C, a vanished column 9, a node without number, A, B.
    const Node nodes[] = {
        {true, 2, true, 3, true, 1},            // below the minimum of 5: restored as is
        {true, 9, true, 50, true, 1},           // no such column any more
        {false, 0, true, 50, true, 0},          // no number
        {true, 0, true, -4, true, 0},           // negative width: not restored
        {true, 1, true, 100001, false, 0},      // absurd width: not restored
        {true, 0x100000000LL, true, 9, true, 0}, // number beyond 32 bits names nothing
    };
    CmRef<FAttributes> setup(new FAttributes);
    for (const Node& node : nodes) {
        auto* entry = new FAttributes;
        if (node.hasNumber) entry->setInt("number", node.number);
        if (node.hasWidth) entry->setInt("width", node.width);
        if (node.hasVisible) entry->setInt("visible", node.visible);
        ASSERT_TRUE(setup->queueSubAttributes("columns", entry));
    }
    UColumnList list;
    columnListBuildTable(list);
    list.restoreSetup(setup.get());
    EXPECT_EQ(columnListNames(list), (std::vector<std::string>{"C", "A", "B", "D"}));
    EXPECT_EQ(list.getColumnByNumber(2)->getWidth(), 3);
    EXPECT_EQ(list.getColumnByNumber(0)->getWidth(), 10);
    EXPECT_FALSE(list.getColumnByNumber(0)->isVisible());
    EXPECT_EQ(list.getColumnByNumber(1)->getWidth(), 20);
    EXPECT_TRUE(list.getColumnByNumber(1)->isVisible());
    EXPECT_EQ(list.getColumnByNumber(0)->getRefCount(), 1);
}

TEST(UColumnListSetupTest, AbsentOrForeignRecordChangesNothing) {
    UColumnList list;
    columnListBuildTable(list);
    ASSERT_TRUE(list.moveColumn(0, 1));  // B A C D
    list.restoreSetup(nullptr);
    CmRef<CmBitSet> foreign(new CmBitSet(4));
    list.restoreSetup(foreign.get());
    EXPECT_EQ(columnListNames(list), (std::vector<std::string>{"B", "A", "C", "D"}));

    CmRef<FDefaultPool> pool(new FDefaultPool);
    EXPECT_FALSE(list.loadSetup(*pool, "Never Saved"));
    EXPECT_FALSE(list.loadSetup(*pool, ""));
    EXPECT_FALSE(list.saveSetup(*pool, ""));
    pool->setObject("Foreign", 0, "ColumnListSetup", new CmBitSet(2));
    EXPECT_FALSE(list.loadSetup(*pool, "Foreign"));
    EXPECT_EQ(columnListNames(list), (std::vector<std::string>{"B", "A", "C", "D"}));
}

TEST(UColumnListSetupTest, StoredRecordHoldsOneNodePerColumnInDisplayOrder) {
    UColumnList list;
    columnListBuildTable(list);
    ASSERT_TRUE(list.moveColumn(2, 0));
    ASSERT_TRUE(list.showColumn(3, false));
    FAttributes setup;
    ASSERT_TRUE(list.storeSetup(setup));
    ASSERT_EQ(setup.getQueueCount("columns"), 4);
    const std::int64_t expected[4][3] = {{2, 30, 1}, {0, 10, 1}, {1, 20, 1}, {3, 40, 0}};
    for (const auto& row : expected) {
        CmRef<FAttributes> node(setup.unqueueSubAttributes("columns"));
        ASSERT_TRUE(node);
        EXPECT_EQ(node->intValue("number"), row[0]);
        EXPECT_EQ(node->intValue("width"), row[1]);
        EXPECT_EQ(node->intValue("visible"), row[2]);
        EXPECT_FALSE(node->hasAttribute("MinWidth"));
    }
}

}  // namespace
