#include "frame/source/collect/freadstream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frame/source/storage/fmemorystream.h"
#include "tests/support/expandingstream.h"

namespace {

std::vector<char> readStreamDigits(int count) {
    std::vector<char> bytes;
    for (int i = 0; i < count; ++i)
        bytes.push_back(static_cast<char>('0' + i % 10));
    return bytes;
}

TEST(ReadStreamWindow, ReadsInsideTheWindowPassThrough) {
    auto bytes = readStreamDigits(20);
    FMemoryStream inner(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    inner.seek(2, 0);
    FReadStream window(&inner, 6);
    char got[4] = {};
    EXPECT_EQ(window.readRaw(got, 4), 4);
    EXPECT_EQ(std::string(got, 4), "2345");
    EXPECT_EQ(window.getConsumed(), 4);
    EXPECT_EQ(window.getRemaining(), 2);
    EXPECT_EQ(inner.tell(), 6);
}

TEST(ReadStreamWindow, ReadPastTheEndGivesZerosAfterTheLastBytes) {
    auto bytes = readStreamDigits(20);
    FMemoryStream inner(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    FReadStream window(&inner, 3);
    char got[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
    EXPECT_EQ(window.readRaw(got, 6), 6);
    EXPECT_EQ(std::string(got, 6), std::string("012\0\0\0", 6));
    EXPECT_EQ(window.getConsumed(), 3);
    EXPECT_EQ(inner.tell(), 3);  // never beyond the window
    // A typed read past the end succeeds with 0.
    std::int32_t value = 5;
    EXPECT_TRUE(window.readInt32(value));
    EXPECT_EQ(value, 0);
    EXPECT_EQ(inner.tell(), 3);
}

TEST(ReadStreamWindow, DestructionSkipsTheRestInPieces) {
    auto bytes = readStreamDigits(300);
    FMemoryStream inner(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    inner.seek(5, 0);
    {
        FReadStream window(&inner, 200);
        char got[3] = {};
        window.readRaw(got, 3);
    }
    EXPECT_EQ(inner.tell(), 205);
}

TEST(ReadStreamWindow, SkipOverShortInnerStreamStops) {
    auto bytes = readStreamDigits(5);
    FMemoryStream inner(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    FReadStream window(&inner, INT32_MAX);
    window.skipRest();
    EXPECT_EQ(window.getRemaining(), 0);
    EXPECT_EQ(inner.tell(), 5);
}

TEST(ReadStreamWindow, StoresNothingAndPassesPositionsOn) {
    auto bytes = readStreamDigits(10);
    FMemoryStream inner(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    inner.byteOrder = 1;
    FReadStream window(&inner, 4);
    EXPECT_EQ(window.byteOrder, 1);
    EXPECT_EQ(window.writeRaw("ab", 2), 0);
    EXPECT_EQ(bytes[0], '0');
    EXPECT_EQ(window.seek(7, 0), 7);
    EXPECT_EQ(inner.tell(), 7);
    EXPECT_EQ(window.tell(), 7);
    window.rewind();
    EXPECT_EQ(inner.tell(), 0);
}

TEST(ReadStreamWindow, NegativeLimitIsEmpty) {
    auto bytes = readStreamDigits(10);
    FMemoryStream inner(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    {
        FReadStream window(&inner, -5);
        EXPECT_EQ(window.getLimit(), 0);
        char c = 'x';
        EXPECT_EQ(window.readRaw(&c, 1), 1);
        EXPECT_EQ(c, 0);
    }
    EXPECT_EQ(inner.tell(), 0);
}

TEST(ReadStreamWindow, NestedCountIsCappedAtTheLimit) {
    FReadStream window(nullptr, 10);
    window.addConsumed(4);
    EXPECT_EQ(window.getConsumed(), 4);
    window.addConsumed(100);
    EXPECT_EQ(window.getConsumed(), 10);
    window.addConsumed(-3);
    EXPECT_EQ(window.getConsumed(), 10);
}

TEST(ReadStreamWindow, CloneSharesInnerAndCounts) {
    auto bytes = readStreamDigits(10);
    FMemoryStream inner(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    FReadStream window(&inner, 8);
    char got[2];
    window.readRaw(got, 2);
    CmRef<CmObject> copy(window.clone());
    auto* cloned = static_cast<FReadStream*>(copy.get());
    EXPECT_EQ(cloned->getInner(), &inner);
    EXPECT_EQ(cloned->getLimit(), 8);
    EXPECT_EQ(cloned->getConsumed(), 2);
}

TEST(ReadStreamWindow, CreatedByNameIsAnEmptyWindow) {
    CmRef<CmObject> made(createObjectByName("FReadStream"));
    ASSERT_TRUE(made);
    ASSERT_TRUE(made->isA("FStream"));
    auto* window = static_cast<FReadStream*>(made.get());
    EXPECT_EQ(window->getInner(), nullptr);
    EXPECT_EQ(window->getLimit(), 0);
    char c = 'x';
    EXPECT_EQ(window->readRaw(&c, 1), 1);
    EXPECT_EQ(c, 0);
}

TEST(ReadStreamWindow, BytesLeftAreTheWindowsAsFarAsTheInnerStreamHoldsThem) {
    auto bytes = readStreamDigits(20);
    FMemoryStream inner(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    inner.seek(4, 0);
    struct Case {
        const char* label;
        std::int32_t limit;
        std::int32_t read;
        Krelthorn::int64 expected;
    };
    const Case cases[] = {
        {"window inside the stream", 10, 0, 10},
        {"after reading from it", 10, 4, 6},
        {"window past the stream's end", 50, 0, 16},
        {"window past the end, after reading", 50, 6, 10},
        {"used up", 3, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        inner.seek(4, 0);
        FReadStream window(&inner, c.limit);
        std::vector<char> scratch(static_cast<size_t>(c.read) + 1);
        if (c.read > 0) window.readRaw(scratch.data(), c.read);
        EXPECT_EQ(window.getBytesLeft(), c.expected);
        EXPECT_EQ(window.tell(), 4 + c.read);
    }
    FReadStream empty;
    EXPECT_EQ(empty.getBytesLeft(), 0);
}

TEST(ReadStreamWindow, WindowOverAStreamOfUnknownLengthHasNoKnownRest) {
    const TestSupport::PackedBytes plain(40, 1);
    CmRef<FCompressionStream> stream = TestSupport::expandingStreamOf(plain);
    FReadStream window(stream.get(), 10);
    // The limit is only what was stored: the bytes may never come.
    EXPECT_EQ(window.getBytesLeft(), -1);
}

}  // namespace
