#include "frame/source/storage/fblockstreamreader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "frame/source/storage/fmemorystream.h"

using namespace Krelthorn;

namespace {

uint8 blockReaderByteAt(int64 position) {
    return static_cast<uint8>((static_cast<uint64>(position) * 2654435761u) >> 13);
}

// A read-only stream of any size whose bytes are computed from their position, so that
// positions past 4 GiB cost no memory. Counts the calls that reach it.
class BlockReaderPatternStream : public FStream {
public:
    explicit BlockReaderPatternStream(int64 size) : size(size) {}
    int64 readRaw(void* buffer, int64 count) override {
        ++reads;
        const int64 n = std::max<int64>(0, std::min(count, size - position));
        auto* out = static_cast<uint8*>(buffer);
        for (int64 i = 0; i < n; ++i)
            out[i] = blockReaderByteAt(position + i);
        position += n;
        return n;
    }
    int64 writeRaw(const void*, int64) override { return 0; }
    int64 seek(int64 distance, int32 mode) override {
        ++seeks;
        int64 target = mode == IBStream::kSeekSet   ? distance
                       : mode == IBStream::kSeekCur ? position + distance
                                                    : size + distance;
        if (target < 0) return -1;
        position = target;
        return position;
    }
    int64 tell() override { return position; }
    void rewind() override { position = 0; }
    using FStream::seek;
    using FStream::tell;

    int64 size;
    int64 position = 0;
    int reads = 0;
    int seeks = 0;
};

TEST(FBlockStreamReader, RandomReadsAndSeeksAgreeWithSource) {
    const int64 size = 50000;
    CmRef<BlockReaderPatternStream> inner(new BlockReaderPatternStream(size));
    for (uint32 blockSize : {1u, 7u, 512u, 4096u}) {
        SCOPED_TRACE(blockSize);
        inner->rewind();
        CmRef<FBlockStreamReader> reader(new FBlockStreamReader(inner.get(), blockSize));
        std::mt19937 random(blockSize);
        int64 position = 0;
        std::vector<uint8> buffer;
        for (int step = 0; step < 2000; ++step) {
            const uint32 what = random() % 4;
            if (what == 0) {
                const int64 target = random() % (size + 100);
                ASSERT_EQ(reader->seek(target, IBStream::kSeekSet), target);
                position = target;
            } else if (what == 1) {
                const int64 distance = static_cast<int64>(random() % 2000) - 1000;
                const int64 target = position + distance;
                if (target < 0) continue;
                ASSERT_EQ(reader->seek(distance, IBStream::kSeekCur), target);
                position = target;
            } else {
                const int64 count = 1 + random() % (blockSize * 3);
                buffer.assign(static_cast<size_t>(count), 0);
                const int64 expected = std::max<int64>(0, std::min(count, size - position));
                ASSERT_EQ(reader->readRaw(buffer.data(), count), expected) << step;
                for (int64 i = 0; i < expected; ++i) {
                    ASSERT_EQ(buffer[static_cast<size_t>(i)], blockReaderByteAt(position + i));
                }
                position += expected;
            }
            ASSERT_EQ(reader->tell(), position);
        }
    }
}

TEST(FBlockStreamReader, SeeksPastFourGigabytesKeepTheirPosition) {
    const int64 size = (int64{6} << 30) + 12345;
    CmRef<BlockReaderPatternStream> inner(new BlockReaderPatternStream(size));
    CmRef<FBlockStreamReader> reader(new FBlockStreamReader(inner.get(), 4096));
    const int64 far = (int64{5} << 30) + 77;
    ASSERT_EQ(reader->seek(far, IBStream::kSeekSet), far);
    uint8 bytes[3];
    ASSERT_EQ(reader->readRaw(bytes, 3), 3);
    EXPECT_EQ(bytes[0], blockReaderByteAt(far));
    EXPECT_EQ(bytes[2], blockReaderByteAt(far + 2));
    // A relative jump of more than 4 GiB, backwards.
    ASSERT_EQ(reader->seek(-(far + 3) + 10, IBStream::kSeekCur), 10);
    ASSERT_EQ(reader->readRaw(bytes, 1), 1);
    EXPECT_EQ(bytes[0], blockReaderByteAt(10));
    ASSERT_EQ(reader->seek(int64{4} << 30, IBStream::kSeekCur), (int64{4} << 30) + 11);
    ASSERT_EQ(reader->readRaw(bytes, 1), 1);
    EXPECT_EQ(bytes[0], blockReaderByteAt((int64{4} << 30) + 11));
}

TEST(FBlockStreamReader, BackwardSeekInsideTheBufferLeavesTheSourceAlone) {
    CmRef<BlockReaderPatternStream> inner(new BlockReaderPatternStream(10000));
    CmRef<FBlockStreamReader> reader(new FBlockStreamReader(inner.get(), 1024));
    uint8 bytes[100];
    ASSERT_EQ(reader->readRaw(bytes, 100), 100);
    const int seeks = inner->seeks;
    const int reads = inner->reads;
    EXPECT_EQ(reader->seek(-60, IBStream::kSeekCur), 40);
    EXPECT_EQ(reader->seek(500, IBStream::kSeekSet), 500);
    ASSERT_EQ(reader->readRaw(bytes, 10), 10);
    EXPECT_EQ(bytes[0], blockReaderByteAt(500));
    EXPECT_EQ(inner->seeks, seeks);
    EXPECT_EQ(inner->reads, reads);
    // Outside the buffer the source is sought.
    EXPECT_EQ(reader->seek(5000, IBStream::kSeekSet), 5000);
    EXPECT_EQ(inner->seeks, seeks + 1);
}

TEST(FBlockStreamReader, SeeksToTheEdgesOfTheRangeFailAndKeepThePosition) {
    CmRef<BlockReaderPatternStream> inner(new BlockReaderPatternStream(10000));
    CmRef<FBlockStreamReader> reader(new FBlockStreamReader(inner.get(), 1024));
    uint8 bytes[100];
    ASSERT_EQ(reader->readRaw(bytes, 100), 100);
    EXPECT_EQ(reader->seek(INT64_MIN, IBStream::kSeekCur), -1);
    EXPECT_EQ(reader->seek(INT64_MAX, IBStream::kSeekCur), -1);
    EXPECT_EQ(reader->seek(INT64_MIN, IBStream::kSeekSet), -1);
    EXPECT_EQ(reader->tell(), 100);
    ASSERT_EQ(reader->readRaw(bytes, 1), 1);
    EXPECT_EQ(bytes[0], blockReaderByteAt(100));
}

TEST(FBlockStreamReader, LargeReadsBypassTheBuffer) {
    CmRef<BlockReaderPatternStream> inner(new BlockReaderPatternStream(100000));
    CmRef<FBlockStreamReader> reader(new FBlockStreamReader(inner.get(), 256));
    std::vector<uint8> buffer(1024);
    ASSERT_EQ(reader->readRaw(buffer.data(), 1024), 1024);
    EXPECT_EQ(inner->reads, 4);  // four whole blocks, nothing left in the buffer
    EXPECT_EQ(buffer[1023], blockReaderByteAt(1023));
}

TEST(FBlockStreamReader, WriteAndSeekFromEndAreRefused) {
    CmRef<BlockReaderPatternStream> inner(new BlockReaderPatternStream(100));
    CmRef<FBlockStreamReader> reader(new FBlockStreamReader(inner.get(), 16));
    EXPECT_EQ(reader->writeRaw("abc", 3), 0);
    EXPECT_EQ(reader->seek(-1, IBStream::kSeekEnd), -1);
    EXPECT_EQ(reader->seek(0, 9), -1);
    EXPECT_EQ(reader->tell(), 0);
}

TEST(FBlockStreamReader, FlushTakesTheSourcePosition) {
    CmRef<BlockReaderPatternStream> inner(new BlockReaderPatternStream(100));
    CmRef<FBlockStreamReader> reader(new FBlockStreamReader(inner.get(), 16));
    uint8 byte;
    ASSERT_EQ(reader->readRaw(&byte, 1), 1);
    reader->flush();
    EXPECT_EQ(reader->tell(), 16);  // the whole block had been read ahead
    ASSERT_EQ(reader->readRaw(&byte, 1), 1);
    EXPECT_EQ(byte, blockReaderByteAt(16));
}

TEST(FBlockStreamReader, MadeByNameReleasesNothingAndReadsNothing) {
    CmRef<CmObject> object(FBlockStreamReader::classRecord.create());
    ASSERT_TRUE(object);
    for (const char* name : {"FBlockStreamReader", "FStream", "CmObject"}) {
        EXPECT_TRUE(object->isA(name)) << name;
    }
    auto* reader = static_cast<FBlockStreamReader*>(object.get());
    EXPECT_EQ(reader->getInnerStream(), nullptr);
    uint8 byte;
    EXPECT_EQ(reader->readRaw(&byte, 1), 0);
}

TEST(FBlockStreamReader, HoldsAndReleasesItsSource) {
    CmRef<BlockReaderPatternStream> inner(new BlockReaderPatternStream(100));
    {
        CmRef<FBlockStreamReader> reader(new FBlockStreamReader(inner.get(), 16));
        EXPECT_EQ(inner->getRefCount(), 2);
    }
    EXPECT_EQ(inner->getRefCount(), 1);
}

TEST(FBlockStreamReader, CloneReadsNothingUntilASourceIsAttached) {
    CmRef<BlockReaderPatternStream> inner(new BlockReaderPatternStream(100));
    CmRef<FBlockStreamReader> reader(new FBlockStreamReader(inner.get(), 16));
    uint8 bytes[4];
    ASSERT_EQ(reader->readRaw(bytes, 4), 4);
    CmRef<FBlockStreamReader> copy(static_cast<FBlockStreamReader*>(reader->clone()));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->getInnerStream(), nullptr);
    EXPECT_EQ(inner->getRefCount(), 2);  // the clone added none
    EXPECT_EQ(copy->tell(), 4);
    EXPECT_EQ(copy->readRaw(bytes, 4), 0);
    copy->setInnerStream(inner.get());
    EXPECT_EQ(inner->getRefCount(), 3);
    EXPECT_EQ(copy->tell(), inner->tell());
    ASSERT_EQ(copy->readRaw(bytes, 1), 1);
    EXPECT_EQ(bytes[0], blockReaderByteAt(16));
}

}  // namespace
