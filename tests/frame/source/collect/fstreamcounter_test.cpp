#include "frame/source/collect/fstreamcounter.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(StreamCounter, SeekSetAndSeekFromEndCountBackFromSize) {
    FStreamCounter counter;
    char bytes[16] = {};
    EXPECT_EQ(counter.writeRaw(bytes, 10), 10);
    EXPECT_EQ(counter.writeRaw(bytes, 5), 5);
    EXPECT_EQ(counter.seek(4, 0), 4);
    EXPECT_EQ(counter.tell(), 4);
    EXPECT_EQ(counter.getSize(), 15);
    // Mode 2 counts the offset back from the end.
    EXPECT_EQ(counter.seek(3, 2), 12);
    EXPECT_EQ(counter.getSize(), 15);
}

TEST(StreamCounter, WriteAfterSeekBackKeepsLargerSize) {
    FStreamCounter counter;
    char bytes[8] = {};
    counter.writeRaw(bytes, 8);
    counter.seek(2, 0);
    counter.writeRaw(bytes, 3);
    EXPECT_EQ(counter.tell(), 5);
    EXPECT_EQ(counter.getSize(), 8);
    counter.seek(20, 1);  // past the end: the size follows the position
    EXPECT_EQ(counter.tell(), 25);
    EXPECT_EQ(counter.getSize(), 25);
}

TEST(StreamCounter, UnknownModeChangesNothingAndNegativeBecomesZero) {
    FStreamCounter counter;
    char bytes[8] = {};
    counter.writeRaw(bytes, 6);
    EXPECT_EQ(counter.seek(1, 3), -1);
    EXPECT_EQ(counter.tell(), 6);
    EXPECT_EQ(counter.seek(-10, 1), 0);
    EXPECT_EQ(counter.seek(-4, 0), 0);
    EXPECT_EQ(counter.seek(-4, 2), 10);  // size - (-4)
    EXPECT_EQ(counter.getSize(), 10);
}

TEST(StreamCounter, ReadsNothingAndRewindClearsBoth) {
    FStreamCounter counter;
    char bytes[4] = {1, 2, 3, 4};
    counter.writeRaw(bytes, 4);
    EXPECT_EQ(counter.readRaw(bytes, 4), 0);
    EXPECT_EQ(bytes[0], 1);
    std::int32_t value = 7;
    EXPECT_FALSE(counter.readInt32(value));
    counter.rewind();
    EXPECT_EQ(counter.tell(), 0);
    EXPECT_EQ(counter.getSize(), 0);
}

TEST(StreamCounter, TypedWritesCountTheirWidthsAndCloneKeepsCount) {
    FStreamCounter counter;
    counter.writeInt16(1);
    counter.writeInt32(2);
    counter.writeDouble(3.0);
    EXPECT_EQ(counter.tell(), 14);
    counter.seek(2, 0);
    CmRef<CmObject> copy(counter.clone());
    ASSERT_TRUE(copy->isA("FStreamCounter"));
    auto* cloned = static_cast<FStreamCounter*>(copy.get());
    EXPECT_EQ(cloned->tell(), 2);
    EXPECT_EQ(cloned->getSize(), 14);
}

TEST(StreamCounter, CreatedByName) {
    CmRef<CmObject> made(createObjectByName("FStreamCounter"));
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->isA("FStream"));
    EXPECT_EQ(static_cast<FStreamCounter*>(made.get())->tell(), 0);
}

}  // namespace
