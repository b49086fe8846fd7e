#include "frame/source/storage/fstoredcount.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "frame/source/storage/fmemorystream.h"
#include "tests/support/expandingstream.h"

using Krelthorn::int64;

namespace {

CmRef<FMemoryStream> storedCountMemory(std::size_t size) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    const std::vector<std::uint8_t> bytes(size, 0x5A);
    if (size > 0) stream->writeRaw(bytes.data(), static_cast<int64>(size));
    stream->rewind();
    return stream;
}

// Takes `count` bytes from the stream for each element next allows, and answers how many
// elements were let through.
int64 storedCountWalk(FStream& stream, FStoredCount& elements, int64 count, int64 take) {
    std::vector<std::uint8_t> scratch(static_cast<size_t>(take > 0 ? take : 1));
    int64 passed = 0;
    for (int64 i = 0; i < count; ++i) {
        if (!elements.next()) break;
        ++passed;
        if (take > 0) stream.readRaw(scratch.data(), take);
    }
    return passed;
}

}  // namespace

TEST(FStreamBytesLeft, MemoryStreamCountsFromThePositionAndStaysThere) {
    CmRef<FMemoryStream> stream = storedCountMemory(100);
    struct Case {
        int64 position;
        int64 expected;
    };
    for (const Case& c : {Case{0, 100}, Case{1, 99}, Case{60, 40}, Case{100, 0}, Case{140, 0}}) {
        SCOPED_TRACE(c.position);
        stream->seek(c.position, Krelthorn::IBStream::kSeekSet);
        EXPECT_EQ(stream->getBytesLeft(), c.expected);
        EXPECT_EQ(stream->tell(), c.position);
    }
}

TEST(FStoredCount, KnownLengthRefusesWhatTheBytesCannotHold) {
    struct Case {
        const char* label;
        int64 count;
        int64 minBytes;
        bool fits;
    };
    const Case cases[] = {
        {"exactly the bytes", 25, 4, true},
        {"one element too many", 26, 4, false},
        {"zero elements", 0, 4, true},
        {"negative count", -1, 4, false},
        {"2^31 - 1 elements", 0x7FFFFFFF, 1, false},
        {"element size below one counts as one", 100, 0, true},
        {"element size below one, one too many", 101, 0, false},
    };
    CmRef<FMemoryStream> stream = storedCountMemory(100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FStoredCount elements(*stream, c.count, c.minBytes);
        EXPECT_TRUE(elements.isLengthKnown());
        EXPECT_EQ(elements.getEnd(), 100);
        EXPECT_EQ(elements.fits(), c.fits);
        if (c.fits) {
            EXPECT_EQ(elements.firstRoom(), c.count);
        }
    }
}

TEST(FStoredCount, KnownLengthStopsWhereNoFurtherElementFits) {
    CmRef<FMemoryStream> stream = storedCountMemory(10);
    FStoredCount elements(*stream, 2, 4);
    ASSERT_TRUE(elements.fits());
    // The first element took seven bytes: the three behind it hold no second one.
    EXPECT_EQ(storedCountWalk(*stream, elements, 2, 7), 1);
}

TEST(FStoredCount, UnknownLengthTakesTheCountAndStopsWhereTheBytesDo) {
    const std::vector<std::uint8_t> plain(40, 7);
    CmRef<FCompressionStream> stream = TestSupport::expandingStreamOf(plain);
    FStoredCount elements(*stream, 0x7FFFFFFF, 4);
    EXPECT_FALSE(elements.isLengthKnown());
    EXPECT_EQ(elements.getEnd(), -1);
    EXPECT_TRUE(elements.fits());
    // Room for a few only: the rest must arrive first.
    EXPECT_EQ(elements.firstRoom(), FStoredCount::kFirstRoom);
    // Ten elements took the forty bytes; the eleventh took none, so the twelfth is refused.
    EXPECT_EQ(storedCountWalk(*stream, elements, 0x7FFFFFFF, 4), 11);
}

TEST(FStoredCount, UnknownLengthStillRefusesANegativeCount) {
    CmRef<FCompressionStream> stream = TestSupport::expandingStreamOf({1, 2, 3});
    FStoredCount elements(*stream, -1, 1);
    EXPECT_FALSE(elements.fits());
    EXPECT_EQ(elements.firstRoom(), 0);
    FStoredCount few(*stream, 3, 1);
    EXPECT_EQ(few.firstRoom(), 3);
}

TEST(FStoredCount, UnknownLengthRefusesAnElementAfterTheStreamWentBack) {
    const std::vector<std::uint8_t> plain(40, 7);
    CmRef<FCompressionStream> stream = TestSupport::expandingStreamOf(plain);
    std::uint8_t scratch[8] = {};
    ASSERT_EQ(stream->readRaw(scratch, 8), 8);
    FStoredCount elements(*stream, 10, 1);
    EXPECT_TRUE(elements.next());
    ASSERT_EQ(stream->readRaw(scratch, 4), 4);
    // An expanding stream goes back only by starting again: the reader is out of step.
    stream->seek(2, Krelthorn::IBStream::kSeekSet);
    EXPECT_FALSE(elements.next());
}
