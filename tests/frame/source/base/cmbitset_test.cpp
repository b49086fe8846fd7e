#include "frame/source/base/cmbitset.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fmemorystream.h"

namespace {

using Krelthorn::int32;
using Krelthorn::int64;
using Krelthorn::uint8;

// An owning memory stream holding the bytes, positioned at the start.
CmRef<FMemoryStream> cmbsStreamOf(const std::vector<uint8>& bytes, Krelthorn::int16 order) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    stream->byteOrder = order;
    if (!bytes.empty()) stream->writeRaw(bytes.data(), static_cast<int64>(bytes.size()));
    stream->rewind();
    return stream;
}

std::vector<uint8> cmbsBytesOf(const FMemoryStream& stream) {
    const auto* data = static_cast<const uint8*>(stream.getData());
    return data ? std::vector<uint8>(data, data + stream.getSize()) : std::vector<uint8>();
}

CmBitSet cmbsWithBits(int32 size, std::initializer_list<int32> bits) {
    CmBitSet set(size);
    for (int32 bit : bits)
        set.setBit(bit);
    return set;
}

std::vector<int32> cmbsSetBits(const CmBitSet& set) {
    std::vector<int32> bits;
    for (int32 i = 0; i < set.size(); ++i)
        if (set.testBit(i)) bits.push_back(i);
    return bits;
}

std::vector<int32> cmbsRange(int32 first, int32 last) {
    std::vector<int32> bits;
    for (int32 i = first; i <= last; ++i)
        bits.push_back(i);
    return bits;
}

// Keeps an armed allocation seam from reaching the next test.
class CmBitSetTest : public ::testing::Test {
protected:
    void TearDown() override { failBitSetAllocationsForTesting(0); }
};

TEST_F(CmBitSetTest, SetBit40OnEmptySetGives41BitsIn2Words) {
    CmBitSet set;
    EXPECT_EQ(set.size(), 0);
    EXPECT_EQ(set.getWordCount(), 0);
    set.setBit(40);
    EXPECT_EQ(set.size(), 41);
    EXPECT_EQ(set.getWordCount(), 2);
    EXPECT_EQ(cmbsSetBits(set), std::vector<int32>{40});
}

TEST_F(CmBitSetTest, WordCountIsSizeOver32RoundedUp) {
    const struct {
        int32 size;
        int32 words;
    } rows[] = {{0, 0}, {1, 1}, {31, 1}, {32, 1}, {33, 2}, {64, 2}, {65, 3}};
    for (const auto& row : rows) {
        CmBitSet set(row.size);
        EXPECT_EQ(set.size(), row.size);
        EXPECT_EQ(set.getWordCount(), row.words) << row.size;
        EXPECT_TRUE(set.isEmpty()) << row.size;
    }
}

TEST_F(CmBitSetTest, SearchesAnswerForEmptyClearFullAndPartialSets) {
    CmBitSet full70(70);
    full70.setAll();
    CmBitSet holed = full70;
    holed.clearBit(0);
    holed.clearBit(69);
    // Bits 20..31 of the word are set but lie beyond the size.
    CmBitSet onlyBeyond(20);
    onlyBeyond.setAll();
    for (int32 i = 0; i < 20; ++i)
        onlyBeyond.clearBit(i);
    CmBitSet full20(20);
    full20.setAll();

    const struct {
        const char* label;
        CmBitSet set;
        bool empty;
        int32 first, last, clear, count;
    } rows[] = {
        {"empty", CmBitSet(), true, -2, -2, -2, 0},
        {"all clear", CmBitSet(70), true, -2, -2, 0, 0},
        {"all set", full70, false, 0, 69, -1, 70},
        {"ends cleared", holed, false, 1, 68, 0, 68},
        {"one in word 1", cmbsWithBits(70, {45}), false, 45, 45, 0, 1},
        {"first clear in word 1",
         [] {
             CmBitSet s(70);
             s.setAll();
             s.clearBit(50);
             return s;
         }(),
         false, 0, 69, 50, 69},
        {"only bits beyond the size", onlyBeyond, true, -2, -2, 0, 0},
        {"full within the size", full20, false, 0, 19, -1, 20},
        {"exactly one word full",
         [] {
             CmBitSet s(32);
             s.setAll();
             return s;
         }(),
         false, 0, 31, -1, 32},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.set.isEmpty(), row.empty) << row.label;
        EXPECT_EQ(row.set.firstSet(), row.first) << row.label;
        EXPECT_EQ(row.set.lastSet(), row.last) << row.label;
        EXPECT_EQ(row.set.firstClear(), row.clear) << row.label;
        EXPECT_EQ(row.set.countSet(-1), row.count) << row.label;
    }
}

TEST_F(CmBitSetTest, CountSetCountsOnlyIndexesBelowNWithinTheSize) {
    CmBitSet set(10);
    set.setAll();
    const struct {
        int32 n, expected;
    } rows[] = {{100, 10}, {-1, 10}, {10, 10}, {3, 3}, {1, 1}, {0, 0}, {-2, 0}, {-100, 0}};
    for (const auto& row : rows)
        EXPECT_EQ(set.countSet(row.n), row.expected) << row.n;

    CmBitSet sparse = cmbsWithBits(100, {0, 31, 32, 63, 64, 99});
    EXPECT_EQ(sparse.countSet(32), 2);
    EXPECT_EQ(sparse.countSet(33), 3);
    EXPECT_EQ(sparse.countSet(64), 4);
    EXPECT_EQ(sparse.countSet(99), 5);
    EXPECT_EQ(sparse.countSet(-1), 6);
}

TEST_F(CmBitSetTest, SetAllOn20BitsThenGrowingKeepsTheLastWordsBits) {
    CmBitSet set(20);
    set.setAll();
    EXPECT_EQ(set.countSet(-1), 20);
    EXPECT_FALSE(set.isEmpty());

    // Same word count: the bits beyond the old size come into the set as they were.
    set.resize(25);
    EXPECT_EQ(cmbsSetBits(set), cmbsRange(0, 24));

    // A new word count copies whole words; the added word is clear.
    set.resize(40);
    EXPECT_EQ(set.getWordCount(), 2);
    EXPECT_EQ(cmbsSetBits(set), cmbsRange(0, 31));
}

TEST_F(CmBitSetTest, ShrinkingWithinTheWordCountClearsTheDroppedBits) {
    CmBitSet set = cmbsWithBits(64, {5, 33, 40, 63});
    set.resize(33);
    EXPECT_EQ(set.size(), 33);
    EXPECT_EQ(set.getWordCount(), 2);
    set.resize(64);
    EXPECT_EQ(cmbsSetBits(set), (std::vector<int32>{5}));
}

TEST_F(CmBitSetTest, ShrinkingToFewerWordsKeepsWholeWords) {
    CmBitSet set = cmbsWithBits(64, {5, 25, 40});
    set.resize(20);
    EXPECT_EQ(set.getWordCount(), 1);
    EXPECT_EQ(cmbsSetBits(set), (std::vector<int32>{5}));
    // Bit 25 was kept inside word 0 and shows again once the set grows over it.
    set.resize(64);
    EXPECT_EQ(cmbsSetBits(set), (std::vector<int32>{5, 25}));
}

TEST_F(CmBitSetTest, ResizeToZeroFreesAndNegativeChangesNothing) {
    CmBitSet set = cmbsWithBits(50, {3, 49});
    set.resize(-1);
    EXPECT_EQ(set.size(), 50);
    EXPECT_EQ(cmbsSetBits(set), (std::vector<int32>{3, 49}));
    set.resize(0);
    EXPECT_EQ(set.size(), 0);
    EXPECT_EQ(set.getWordCount(), 0);
    EXPECT_EQ(set.firstClear(), -2);
}

TEST_F(CmBitSetTest, NegativeIndexesChangeNothingAndReadClear) {
    CmBitSet set = cmbsWithBits(10, {2});
    set.setBit(-1);
    set.clearBit(-1);
    set.toggleBit(-5);
    EXPECT_EQ(set.size(), 10);
    EXPECT_EQ(cmbsSetBits(set), (std::vector<int32>{2}));
    EXPECT_FALSE(set.testBit(-1));
    EXPECT_FALSE(set.testBit(10));
}

TEST_F(CmBitSetTest, ClearAndToggleBeyondTheSizeGrow) {
    CmBitSet set = cmbsWithBits(4, {1});
    set.clearBit(9);
    EXPECT_EQ(set.size(), 10);
    EXPECT_EQ(cmbsSetBits(set), (std::vector<int32>{1}));

    set.toggleBit(70);
    EXPECT_EQ(set.size(), 71);
    EXPECT_EQ(cmbsSetBits(set), (std::vector<int32>{1, 70}));
    set.toggleBit(70);
    set.toggleBit(1);
    set.toggleBit(2);
    EXPECT_EQ(set.size(), 71);
    EXPECT_EQ(cmbsSetBits(set), (std::vector<int32>{2}));
}

TEST_F(CmBitSetTest, SetBitAtLargestIndexChangesNothing) {
    CmBitSet set = cmbsWithBits(3, {0});
    set.setBit(INT32_MAX);
    set.clearBit(INT32_MAX);
    set.toggleBit(INT32_MAX);
    EXPECT_EQ(set.size(), 3);
    EXPECT_EQ(cmbsSetBits(set), (std::vector<int32>{0}));
}

TEST_F(CmBitSetTest, ClearAllAndSetAllKeepTheSize) {
    CmBitSet set = cmbsWithBits(37, {4, 36});
    set.setAll();
    EXPECT_EQ(set.size(), 37);
    EXPECT_EQ(set.countSet(), 37);
    set.clearAll();
    EXPECT_EQ(set.size(), 37);
    EXPECT_TRUE(set.isEmpty());
}

TEST_F(CmBitSetTest, EqualityComparesSizeAndWholeWords) {
    CmBitSet a = cmbsWithBits(40, {1, 39});
    EXPECT_TRUE(a == cmbsWithBits(40, {1, 39}));
    EXPECT_FALSE(a != cmbsWithBits(40, {1, 39}));
    EXPECT_TRUE(a != cmbsWithBits(40, {1}));
    EXPECT_TRUE(a != cmbsWithBits(41, {1, 39}));
    EXPECT_TRUE(CmBitSet() == CmBitSet());

    // Same bits within the size, different bits beyond it: not equal.
    CmBitSet filled(20);
    filled.setAll();
    CmBitSet counted(20);
    for (int32 i = 0; i < 20; ++i)
        counted.setBit(i);
    EXPECT_EQ(cmbsSetBits(filled), cmbsSetBits(counted));
    EXPECT_TRUE(filled != counted);
}

TEST_F(CmBitSetTest, CopyAssignAndCloneTakeSizeAndWords) {
    CmBitSet source(20);
    source.setAll();

    CmBitSet copy(source);
    EXPECT_TRUE(copy == source);

    CmBitSet sameWords = cmbsWithBits(30, {29});  // one word, like the source
    sameWords.assign(source);
    EXPECT_TRUE(sameWords == source);

    CmBitSet moreWords = cmbsWithBits(100, {99});
    moreWords = source;
    EXPECT_TRUE(moreWords == source);
    EXPECT_EQ(moreWords.getWordCount(), 1);

    CmBitSet& self = moreWords;
    moreWords.assign(self);
    EXPECT_TRUE(moreWords == source);

    CmBitSet emptied = cmbsWithBits(10, {3});
    emptied.assign(CmBitSet());
    EXPECT_EQ(emptied.size(), 0);

    CmRef<CmObject> clone(source.clone());
    ASSERT_TRUE(clone);
    ASSERT_TRUE(clone->isTypeOf("CmBitSet"));
    EXPECT_TRUE(*static_cast<CmBitSet*>(clone.get()) == source);
    // The copy is independent of the original.
    static_cast<CmBitSet*>(clone.get())->clearAll();
    EXPECT_EQ(source.countSet(), 20);
}

TEST_F(CmBitSetTest, ClassRecordCreatesAnEmptySet) {
    EXPECT_STREQ(CmBitSet::classRecord.getName(), "CmBitSet");
    EXPECT_STREQ(CmBitSet::classRecord.getParent()->getName(), "CmObject");
    CmRef<CmObject> made(createObjectByName("CmBitSet"));
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->isTypeOf("CmBitSet"));
    EXPECT_FALSE(made->isTypeOf("CmObject"));
    EXPECT_TRUE(made->isA("CmBitSet"));
    EXPECT_TRUE(made->isA("CmObject"));
    EXPECT_EQ(static_cast<CmBitSet*>(made.get())->size(), 0);
}

TEST_F(CmBitSetTest, FailedAllocationLeavesAnEmptySet) {
    CmBitSet set = cmbsWithBits(10, {3});
    failBitSetAllocationsForTesting(1);
    set.resize(100);
    EXPECT_EQ(set.size(), 0);
    EXPECT_EQ(set.getWordCount(), 0);
    EXPECT_EQ(set.firstSet(), -2);
    EXPECT_FALSE(set.testBit(3));

    failBitSetAllocationsForTesting(1);
    set.setBit(5);
    EXPECT_EQ(set.size(), 0);

    CmBitSet source = cmbsWithBits(10, {3});
    failBitSetAllocationsForTesting(1);
    CmBitSet copy(source);
    EXPECT_EQ(copy.size(), 0);
    EXPECT_EQ(copy.getWordCount(), 0);

    // Shrinking within the word count needs no memory.
    failBitSetAllocationsForTesting(1);
    source.resize(4);
    EXPECT_EQ(cmbsSetBits(source), (std::vector<int32>{3}));
}

// --- stored form ---------------------------------------------------------------------

TEST_F(CmBitSetTest, StoredFormHasSizeInStreamOrderAndLittleEndianWords) {
    const CmBitSet set = cmbsWithBits(41, {0, 9, 40});
    const struct {
        Krelthorn::int16 order;
        std::vector<uint8> expected;
    } rows[] = {
        {0, {0x29, 0, 0, 0, 0x01, 0x02, 0, 0, 0x00, 0x01, 0, 0}},
        {1, {0, 0, 0, 0x29, 0x01, 0x02, 0, 0, 0x00, 0x01, 0, 0}},
    };
    for (const auto& row : rows) {
        FMemoryStream stream;
        stream.byteOrder = row.order;
        ASSERT_TRUE(set.writeStream(stream));
        EXPECT_EQ(cmbsBytesOf(stream), row.expected) << row.order;
        // The stream's own byte order is as it was.
        EXPECT_EQ(stream.byteOrder, row.order);
    }
}

TEST_F(CmBitSetTest, StoredFormRoundTripsInBothByteOrders) {
    CmBitSet beyond(20);
    beyond.setAll();
    // Crosses the reader's 1024-word rounds.
    CmBitSet large(40000);
    for (int32 i = 0; i < 40000; i += 7)
        large.setBit(i);
    large.setBit(39999);

    const struct {
        const char* label;
        CmBitSet set;
    } rows[] = {
        {"empty", CmBitSet()},
        {"one bit", cmbsWithBits(1, {0})},
        {"bit 40", cmbsWithBits(41, {40})},
        {"two full words", cmbsWithBits(64, {0, 31, 32, 63})},
        {"bits beyond the size", beyond},
        {"large", large},
    };
    for (Krelthorn::int16 order : {0, 1}) {
        for (const auto& row : rows) {
            FMemoryStream stream;
            stream.byteOrder = order;
            ASSERT_TRUE(row.set.writeStream(stream)) << row.label;
            // A value written behind the set must be where the reader expects it.
            ASSERT_TRUE(stream.writeInt32(0x5EED));
            EXPECT_EQ(stream.getSize(), 8 + 4 * static_cast<int64>(row.set.getWordCount()));

            stream.rewind();
            CmBitSet fresh;
            ASSERT_TRUE(fresh.readStream(stream)) << row.label << " order " << order;
            EXPECT_TRUE(fresh == row.set) << row.label << " order " << order;
            int32 after = 0;
            EXPECT_TRUE(stream.readInt32(after));
            EXPECT_EQ(after, 0x5EED) << row.label << " order " << order;

            stream.rewind();
            CmBitSet used = cmbsWithBits(200, {7, 150});
            ASSERT_TRUE(used.readStream(stream));
            EXPECT_TRUE(used == row.set) << row.label << " order " << order;
        }
    }
}

TEST_F(CmBitSetTest, MalformedStoredFormFailsAndLeavesTheSet) {
    const struct {
        const char* label;
        std::vector<uint8> bytes;
    } rows[] = {
        {"no bytes", {}},
        {"short size", {0x29, 0x00, 0x00}},
        {"negative size", {0xFF, 0xFF, 0xFF, 0xFF}},
        {"no words", {0x29, 0, 0, 0}},
        {"one of two words", {0x29, 0, 0, 0, 1, 0, 0, 0}},
        {"word cut short", {0x29, 0, 0, 0, 1, 0, 0, 0, 1, 0}},
        {"largest size, few words", {0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const auto& row : rows) {
        CmRef<FMemoryStream> stream = cmbsStreamOf(row.bytes, 0);
        CmBitSet set = cmbsWithBits(12, {2, 11});
        const CmBitSet before = set;
        EXPECT_FALSE(set.readStream(*stream)) << row.label;
        EXPECT_TRUE(set == before) << row.label;
    }
}

TEST_F(CmBitSetTest, StoredSizeZeroEmptiesTheSet) {
    CmRef<FMemoryStream> stream = cmbsStreamOf({0, 0, 0, 0}, 1);
    CmBitSet set = cmbsWithBits(12, {2});
    EXPECT_TRUE(set.readStream(*stream));
    EXPECT_EQ(set.size(), 0);
    EXPECT_EQ(set.getWordCount(), 0);
}

TEST_F(CmBitSetTest, FailedAllocationWhileReadingLeavesTheSet) {
    FMemoryStream stream;
    ASSERT_TRUE(cmbsWithBits(100000, {99999}).writeStream(stream));
    stream.rewind();
    CmBitSet set = cmbsWithBits(5, {1});
    const CmBitSet before = set;
    failBitSetAllocationsForTesting(1);
    EXPECT_FALSE(set.readStream(stream));
    EXPECT_TRUE(set == before);
}

TEST_F(CmBitSetTest, WriteToAFullStreamFails) {
    const CmBitSet set = cmbsWithBits(70, {69});
    unsigned char block[16] = {};
    for (int32 room : {0, 3, 4, 11}) {
        FMemoryStream stream(block, room);
        EXPECT_FALSE(set.writeStream(stream)) << room;
    }
    FMemoryStream exact(block, 16);
    EXPECT_TRUE(set.writeStream(exact));
}

// --- attribute form -------------------------------------------------------------------

TEST_F(CmBitSetTest, AttributesOfAnEmptySetHoldNothing) {
    CmRef<FAttributes> node(new FAttributes);
    CmBitSet set;
    EXPECT_TRUE(set.storeAttributes(*node));
    EXPECT_FALSE(node->hasAttribute("Bitsize"));
    EXPECT_FALSE(node->hasAttribute("Bits"));
}

TEST_F(CmBitSetTest, AttributesHoldSizeAndLittleEndianWordBytes) {
    CmRef<FAttributes> node(new FAttributes);
    CmBitSet set = cmbsWithBits(41, {0, 9, 40});
    ASSERT_TRUE(set.storeAttributes(*node));
    EXPECT_EQ(node->intValue("Bitsize"), 41);
    ASSERT_EQ(node->getBinarySize("Bits"), 8);
    const auto* bytes = static_cast<const uint8*>(node->getBinaryBuffer("Bits"));
    EXPECT_EQ(std::vector<uint8>(bytes, bytes + 8),
              (std::vector<uint8>{0x01, 0x02, 0, 0, 0x00, 0x01, 0, 0}));

    CmBitSet restored = cmbsWithBits(3, {1});
    ASSERT_TRUE(restored.restoreAttributes(*node));
    EXPECT_TRUE(restored == set);
}

TEST_F(CmBitSetTest, RestoreTakesTheWordsBitsHoldsAndKeepsTheRest) {
    const struct {
        const char* label;
        bool setBits;
        std::vector<uint8> bits;
        bool expected;
        std::vector<int32> setAfter;
    } rows[] = {
        {"no Bits: words kept", false, {}, true, {5, 40}},
        {"empty Bits: words kept", true, {}, true, {5, 40}},
        {"first word only", true, {0x01, 0, 0, 0}, true, {0, 40}},
        {"word and a half", true, {0x01, 0, 0, 0, 0x02, 0}, true, {0, 40}},
        {"both words", true, {0x01, 0, 0, 0, 0x02, 0, 0, 0}, true, {0, 33}},
        {"more than needed", true, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF}, true, {63}},
    };
    for (const auto& row : rows) {
        CmRef<FAttributes> node(new FAttributes);
        node->setInt("Bitsize", 64);
        if (row.setBits) {
            node->setBinary("Bits", row.bits.data(),
                            static_cast<Krelthorn::uint32>(row.bits.size()), true);
        }
        CmBitSet set = cmbsWithBits(64, {5, 40});
        EXPECT_EQ(set.restoreAttributes(*node), row.expected) << row.label;
        EXPECT_EQ(set.size(), 64) << row.label;
        EXPECT_EQ(cmbsSetBits(set), row.setAfter) << row.label;
    }
}

TEST_F(CmBitSetTest, RestoreRefusesBadSizeAndBitsThatAreNoBlock) {
    {
        CmRef<FAttributes> node(new FAttributes);
        node->setInt("Bitsize", 64);
        node->setInt("Bits", 7);
        CmBitSet set;
        EXPECT_FALSE(set.restoreAttributes(*node));
    }
    for (Krelthorn::int64 size : {Krelthorn::int64{-1}, Krelthorn::int64{0x80000000}}) {
        CmRef<FAttributes> node(new FAttributes);
        node->setInt("Bitsize", size);
        CmBitSet set = cmbsWithBits(12, {2});
        EXPECT_FALSE(set.restoreAttributes(*node)) << size;
        EXPECT_EQ(cmbsSetBits(set), (std::vector<int32>{2})) << size;
        EXPECT_EQ(set.size(), 12) << size;
    }
    {
        // No "Bitsize": size 0.
        CmRef<FAttributes> node(new FAttributes);
        CmBitSet set = cmbsWithBits(12, {2});
        EXPECT_TRUE(set.restoreAttributes(*node));
        EXPECT_EQ(set.size(), 0);
    }
    {
        CmRef<FAttributes> node(new FAttributes);
        node->setInt("Bitsize", 1000);
        CmBitSet set;
        failBitSetAllocationsForTesting(1);
        EXPECT_FALSE(set.restoreAttributes(*node));
        EXPECT_EQ(set.size(), 0);
    }
}

}  // namespace
