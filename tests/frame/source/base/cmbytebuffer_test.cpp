#include "frame/source/base/cmbytebuffer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

std::vector<Krelthorn::uint8> cmbbBytesOf(const CmByteBuffer& buffer) {
    const Krelthorn::uint8* data = buffer.getData();
    return data ? std::vector<Krelthorn::uint8>(data, data + buffer.getSize())
                : std::vector<Krelthorn::uint8>();
}

CmByteBuffer cmbbFromText(const char* text) {
    return CmByteBuffer(text, static_cast<Krelthorn::uint32>(std::strlen(text)));
}

// Makes sure a test that arms the allocation seam leaves none of it to the next test.
class CmByteBufferTest : public ::testing::Test {
protected:
    void TearDown() override { failByteBufferAllocationsForTesting(0); }
};

TEST_F(CmByteBufferTest, FirstAppendAllocatesGrowthStepAndByte4097Doubles) {
    CmByteBuffer buffer;
    EXPECT_EQ(buffer.getSize(), 0u);
    EXPECT_EQ(buffer.getGrowthStep(), 4096u);

    ASSERT_TRUE(buffer.appendByte(0));
    EXPECT_EQ(buffer.getSize(), 4096u);
    for (Krelthorn::uint32 i = 1; i < 4096; ++i)
        ASSERT_TRUE(buffer.appendByte(static_cast<Krelthorn::uint8>(i)));
    EXPECT_EQ(buffer.getSize(), 4096u);
    EXPECT_EQ(buffer.getFilledLength(), 4096u);

    ASSERT_TRUE(buffer.appendByte(0xAB));
    EXPECT_EQ(buffer.getSize(), 8192u);
    EXPECT_EQ(buffer.getFilledLength(), 4097u);
    for (Krelthorn::uint32 i = 0; i < 4096; ++i)
        ASSERT_EQ(buffer.getData()[i], static_cast<Krelthorn::uint8>(i)) << i;
    EXPECT_EQ(buffer.getData()[4096], 0xAB);
}

TEST_F(CmByteBufferTest, AppendGrowsToSizePlusStepPlusCount) {
    CmByteBuffer buffer;
    ASSERT_TRUE(buffer.append("0123456789", 10));
    EXPECT_EQ(buffer.getSize(), 4096u + 10u);
    EXPECT_EQ(buffer.getFilledLength(), 10u);
    EXPECT_EQ(std::memcmp(buffer.getData(), "0123456789", 10), 0);
    EXPECT_FALSE(buffer.append(nullptr, 3));
    EXPECT_EQ(buffer.getFilledLength(), 10u);
}

TEST_F(CmByteBufferTest, GrowthStepZeroOnFullBufferRefusesByte) {
    CmByteBuffer fresh;
    fresh.setGrowthStep(0);
    EXPECT_FALSE(fresh.appendByte(1));
    EXPECT_EQ(fresh.getSize(), 0u);

    CmByteBuffer full(2);
    full.setGrowthStep(0);
    ASSERT_TRUE(full.appendByte(1));
    ASSERT_TRUE(full.appendByte(2));
    EXPECT_FALSE(full.appendByte(3));
    EXPECT_EQ(full.getSize(), 2u);
    EXPECT_EQ(full.getFilledLength(), 2u);
    // A multi-byte append still grows by exactly what it needs.
    ASSERT_TRUE(full.append("xy", 2));
    EXPECT_EQ(full.getSize(), 4u);
}

TEST_F(CmByteBufferTest, HexOfTwoBytesRoundTrips) {
    CmByteBuffer buffer;
    ASSERT_TRUE(buffer.fromHex("0aFF"));
    EXPECT_EQ(cmbbBytesOf(buffer), (std::vector<Krelthorn::uint8>{0x0A, 0xFF}));
    Krelthorn::String text;
    ASSERT_TRUE(buffer.toHex(text));
    EXPECT_STREQ(text.getText(), "0AFF");
}

TEST_F(CmByteBufferTest, EveryByteValueRoundTripsThroughHex) {
    std::vector<Krelthorn::uint8> all(256);
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<Krelthorn::uint8>(255 - i);
    CmByteBuffer source(all.data(), 256);
    Krelthorn::String text;
    ASSERT_TRUE(source.toHex(text));
    EXPECT_EQ(text.length(), 512);
    EXPECT_EQ(std::string(text.getText(), 4), "FFFE");

    CmByteBuffer back;
    ASSERT_TRUE(back.fromHex(text.getText()));
    EXPECT_EQ(cmbbBytesOf(back), all);
}

TEST_F(CmByteBufferTest, FromHexRejectsMalformedText) {
    struct Case {
        const char* label;
        const char* text;
        Krelthorn::uint32 sizeAfter;              // the size the buffer has afterwards
        std::vector<Krelthorn::uint8> keptBytes;  // the first bytes converted before the fault
    };
    const Case cases[] = {
        {"null", nullptr, 3, {}},        {"empty", "", 3, {}},
        {"odd length", "abc", 3, {}},    {"one digit", "A", 3, {}},
        {"bad first char", "G0", 1, {}}, {"bad char after a good byte", "0A0g", 2, {0x0A}},
        {"space", "0A 1", 2, {0x0A}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmByteBuffer buffer(3, 0x55);
        EXPECT_FALSE(buffer.fromHex(c.text));
        EXPECT_EQ(buffer.getSize(), c.sizeAfter);
        for (size_t i = 0; i < c.keptBytes.size(); ++i)
            EXPECT_EQ(buffer.getData()[i], c.keptBytes[i]);
    }
}

TEST_F(CmByteBufferTest, ToHexWithoutBlockFails) {
    CmByteBuffer empty;
    Krelthorn::String text("kept");
    EXPECT_FALSE(empty.toHex(text));
    EXPECT_STREQ(text.getText(), "kept");
}

TEST_F(CmByteBufferTest, ByteAtBeyondSizeReadsZero) {
    CmByteBuffer buffer(4, 0x11);
    EXPECT_EQ(*buffer.byteAt(3), 0x11);
    Krelthorn::uint8* spare = buffer.byteAt(4);
    EXPECT_EQ(*spare, 0);
    *spare = 0x7F;  // a caller that writes through it spoils nothing
    EXPECT_EQ(*buffer.byteAt(1000), 0);
    CmByteBuffer none;
    EXPECT_EQ(*none.byteAt(0), 0);
}

TEST_F(CmByteBufferTest, FailedReallocationFallsBackToFreshBlock) {
    CmByteBuffer buffer = cmbbFromText("keep me");
    failByteBufferAllocationsForTesting(1);  // realloc fails, the fresh block does not
    ASSERT_TRUE(buffer.setSize(100));
    EXPECT_EQ(buffer.getSize(), 100u);
    EXPECT_EQ(std::memcmp(buffer.getData(), "keep me", 7), 0);
}

TEST_F(CmByteBufferTest, FailedAllocationLeavesEmptyBufferAndAppendFails) {
    CmByteBuffer buffer = cmbbFromText("abc");
    ASSERT_TRUE(buffer.setFilledLength(3));
    failByteBufferAllocationsForTesting(2);
    EXPECT_FALSE(buffer.setSize(100));
    EXPECT_EQ(buffer.getSize(), 0u);
    EXPECT_EQ(buffer.getFilledLength(), 0u);
    EXPECT_EQ(buffer.getData(), nullptr);

    CmByteBuffer fresh;
    failByteBufferAllocationsForTesting(1);
    EXPECT_FALSE(fresh.append("x", 1));
    EXPECT_EQ(fresh.getSize(), 0u);
    EXPECT_EQ(fresh.getFilledLength(), 0u);
    EXPECT_TRUE(fresh.appendByte(1));
}

TEST_F(CmByteBufferTest, SizeArithmeticPastFourGigabytesFailsInsteadOfWrapping) {
    CmByteBuffer buffer = cmbbFromText("0123456789abcdef");
    ASSERT_TRUE(buffer.setFilledLength(16));
    buffer.setGrowthStep(0xFFFFFFF8u);
    const std::vector<Krelthorn::uint8> before = cmbbBytesOf(buffer);

    EXPECT_FALSE(buffer.appendByte('x'));
    EXPECT_FALSE(buffer.append("x", 1));
    buffer.setGrowthStep(0);
    EXPECT_FALSE(buffer.append("x", 0xFFFFFFF0u));
    EXPECT_FALSE(buffer.insertFront(0xFFFFFFF0u, true));
    EXPECT_FALSE(buffer.copyWithin(0, 0xFFFFFFF8u, 8));
    EXPECT_FALSE(buffer.copyWithin(0xFFFFFFF8u, 0, 16)) << "source end wraps";

    EXPECT_EQ(cmbbBytesOf(buffer), before);
    EXPECT_EQ(buffer.getFilledLength(), 16u);
}

TEST_F(CmByteBufferTest, PrependMovesWholeBlockUp) {
    CmByteBuffer buffer = cmbbFromText("cd");
    ASSERT_TRUE(buffer.setFilledLength(1));
    ASSERT_TRUE(buffer.prependByte('b'));
    ASSERT_TRUE(buffer.prependChars("a"));
    EXPECT_EQ(buffer.getSize(), 4u);
    EXPECT_EQ(buffer.getFilledLength(), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.getData()), 4), "abcd");
    EXPECT_FALSE(buffer.prependChars(""));
    EXPECT_FALSE(buffer.prependChars(nullptr));
    EXPECT_EQ(buffer.getSize(), 4u);
}

TEST_F(CmByteBufferTest, InsertFrontZeroesOnlyWhenAsked) {
    CmByteBuffer zeroed = cmbbFromText("xy");
    ASSERT_TRUE(zeroed.insertFront(3, true));
    EXPECT_EQ(cmbbBytesOf(zeroed), (std::vector<Krelthorn::uint8>{0, 0, 0, 'x', 'y'}));
    EXPECT_EQ(zeroed.getFilledLength(), 3u);

    CmByteBuffer kept = cmbbFromText("xy");
    ASSERT_TRUE(kept.insertFront(1, false));
    EXPECT_EQ(kept.getSize(), 3u);
    EXPECT_EQ(kept.getData()[1], 'x');
    EXPECT_EQ(kept.getData()[2], 'y');
}

TEST_F(CmByteBufferTest, CopyWithinHandlesOverlapAndGrows) {
    struct Case {
        Krelthorn::uint32 from, to, count;
        bool ok;
        const char* expected;  // the whole block afterwards
    };
    const Case cases[] = {
        {0, 2, 4, true, "ababcdgh"},    // target above source, overlapping
        {2, 0, 4, true, "cdefefgh"},    // target below source, overlapping
        {4, 0, 4, true, "efghefgh"},    // disjoint
        {6, 8, 2, true, "abcdefghgh"},  // grows to to + count
        {0, 0, 0, false, "abcdefgh"},   // nothing to copy
        {5, 0, 4, false, "abcdefgh"},   // source beyond the size
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << "->" << c.to << " x" << c.count);
        CmByteBuffer buffer = cmbbFromText("abcdefgh");
        EXPECT_EQ(buffer.copyWithin(c.from, c.to, c.count), c.ok);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.getData()), buffer.getSize()),
                  c.expected);
    }
}

TEST_F(CmByteBufferTest, EqualityComparesSizeAndBytesNotFilledLength) {
    CmByteBuffer a = cmbbFromText("abc");
    CmByteBuffer b = cmbbFromText("abc");
    ASSERT_TRUE(a.setFilledLength(1));
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a == a);
    CmByteBuffer c = cmbbFromText("abd");
    EXPECT_FALSE(a == c);
    CmByteBuffer d = cmbbFromText("abcd");
    EXPECT_FALSE(a == d);
    EXPECT_TRUE(CmByteBuffer() == CmByteBuffer());
}

TEST_F(CmByteBufferTest, CopyAndAssignTakeEverything) {
    CmByteBuffer source = cmbbFromText("hello");
    ASSERT_TRUE(source.setFilledLength(4));
    source.setGrowthStep(16);

    CmByteBuffer copy(source);
    CmByteBuffer assigned = cmbbFromText("something longer");
    assigned = source;
    for (const CmByteBuffer* b : {&copy, &assigned}) {
        EXPECT_TRUE(*b == source);
        EXPECT_EQ(b->getFilledLength(), 4u);
        EXPECT_EQ(b->getGrowthStep(), 16u);
        EXPECT_NE(b->getData(), source.getData());
    }
    const CmByteBuffer& alias = assigned;
    assigned = alias;  // self-assignment keeps the bytes
    EXPECT_TRUE(assigned == source);
}

TEST_F(CmByteBufferTest, TakeOverMovesBlockButNotGrowthStep) {
    CmByteBuffer source = cmbbFromText("moved");
    ASSERT_TRUE(source.setFilledLength(5));
    source.setGrowthStep(7);
    const Krelthorn::uint8* block = source.getData();

    CmByteBuffer target = cmbbFromText("old block is freed");
    target.takeOver(source);
    EXPECT_EQ(target.getData(), block);
    EXPECT_EQ(target.getSize(), 5u);
    EXPECT_EQ(target.getFilledLength(), 5u);
    EXPECT_EQ(target.getGrowthStep(), 4096u);
    EXPECT_EQ(source.getData(), nullptr);
    EXPECT_EQ(source.getSize(), 0u);
    EXPECT_EQ(source.getFilledLength(), 0u);

    Krelthorn::uint8* released = target.release();
    EXPECT_EQ(released, block);
    EXPECT_EQ(target.getSize(), 0u);
    std::free(released);
}

TEST_F(CmByteBufferTest, AppendStringAddsTerminator) {
    CmByteBuffer buffer;
    ASSERT_TRUE(buffer.appendChars("ab"));
    ASSERT_TRUE(buffer.appendString(Krelthorn::String("cd")));
    ASSERT_TRUE(buffer.appendString(Krelthorn::String()));
    EXPECT_EQ(buffer.getFilledLength(), 6u);
    EXPECT_EQ(std::memcmp(buffer.getData(), "abcd\0\0", 6), 0);
    EXPECT_FALSE(buffer.appendChars(nullptr));
}

TEST_F(CmByteBufferTest, AppendFromOwnBlockSurvivesGrowth) {
    CmByteBuffer buffer = cmbbFromText("0123456789");
    ASSERT_TRUE(buffer.setFilledLength(10));
    // Full, so the append reallocates while its source lies in the old block.
    ASSERT_TRUE(buffer.append(buffer.getData() + 2, 5));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.getData()), 15), "012345678923456");

    CmByteBuffer prefix = cmbbFromText("xyz");
    ASSERT_TRUE(prefix.setFilledLength(3));
    ASSERT_TRUE(prefix.appendByte(0));  // terminator, so the block holds a C text
    ASSERT_TRUE(prefix.prependChars(reinterpret_cast<char*>(prefix.getData())));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(prefix.getData()), 6), "xyzxyz");
}

TEST_F(CmByteBufferTest, ResizeAndFillSetsWholeOrAddedBytes) {
    CmByteBuffer added = cmbbFromText("ab");
    ASSERT_TRUE(added.resizeAndFill(4, '-', false));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(added.getData()), 4), "ab--");

    CmByteBuffer whole = cmbbFromText("ab");
    ASSERT_TRUE(whole.resizeAndFill(3, '*', true));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(whole.getData()), 3), "***");
}

TEST_F(CmByteBufferTest, ConstructorsAndReserve) {
    CmByteBuffer filled(3, 0xEE);
    EXPECT_EQ(cmbbBytesOf(filled), (std::vector<Krelthorn::uint8>{0xEE, 0xEE, 0xEE}));
    EXPECT_EQ(filled.getFilledLength(), 0u);

    CmByteBuffer fromNull(nullptr, 5);
    EXPECT_EQ(fromNull.getSize(), 0u);

    failByteBufferAllocationsForTesting(1);
    CmByteBuffer failed(64);
    EXPECT_EQ(failed.getSize(), 0u);
    EXPECT_EQ(failed.getData(), nullptr);

    CmByteBuffer reserved;
    EXPECT_EQ(reserved.reserve(10), 10u);
    EXPECT_EQ(reserved.reserve(5), 10u);
    EXPECT_FALSE(reserved.setFilledLength(11));
    EXPECT_TRUE(reserved.setFilledLength(10));
    reserved.reset();
    EXPECT_EQ(reserved.getFilledLength(), 0u);
    ASSERT_TRUE(reserved.setSize(0));
    EXPECT_EQ(reserved.getData(), nullptr);
}

TEST_F(CmByteBufferTest, FillRestSetsBytesAfterFilledLength) {
    CmByteBuffer buffer = cmbbFromText("abcd");
    ASSERT_TRUE(buffer.setFilledLength(1));
    buffer.fillRest('.');
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.getData()), 4), "a...");
}

}  // namespace
