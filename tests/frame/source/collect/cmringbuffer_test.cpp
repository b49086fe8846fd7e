#include "frame/source/collect/cmringbuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

#include "frame/source/base/fhostclasses.h"

namespace {

std::vector<std::uint8_t> ringTestBytes(int count, std::uint8_t first) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(first + i);
    return bytes;
}

}  // namespace

TEST(CmRingBuffer, FullRingRefusesThenWrapsAfterRead) {
    CmRef<CmRingBuffer> ring(new CmRingBuffer(8));
    EXPECT_EQ(ring->getSize(), 8);
    const auto in = ringTestBytes(8, 1);
    EXPECT_EQ(ring->write(in.data(), 8), 8);
    EXPECT_EQ(ring->getFree(), 0);
    EXPECT_EQ(ring->write(in.data(), 1), 0);

    std::uint8_t out[8] = {};
    EXPECT_EQ(ring->read(out, 3), 3);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[2], 3);
    const auto more = ringTestBytes(3, 100);
    EXPECT_EQ(ring->write(more.data(), 3), 3);
    EXPECT_EQ(ring->getUsed(), 8);
    EXPECT_EQ(ring->getFree(), 0);

    EXPECT_EQ(ring->read(out, 8), 8);
    const std::uint8_t expected[8] = {4, 5, 6, 7, 8, 100, 101, 102};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out[i], expected[i]) << i;
    EXPECT_EQ(ring->getUsed(), 0);
    EXPECT_EQ(ring->read(out, 1), 0);
}

TEST(CmRingBuffer, WriteAcrossTheEndSplitsAtStorageEnd) {
    CmRingBuffer ring(8);  // storage of 9 bytes
    std::uint8_t scratch[8] = {};
    const auto first = ringTestBytes(5, 1);
    ASSERT_EQ(ring.write(first.data(), 5), 5);
    ASSERT_EQ(ring.read(scratch, 5), 5);
    const auto six = ringTestBytes(6, 50);
    EXPECT_EQ(ring.write(six.data(), 6), 6);
    EXPECT_EQ(ring.getUsed(), 6);
    // A clone copies storage and positions, so it shows the same layout.
    CmRef<CmRingBuffer> copy(static_cast<CmRingBuffer*>(ring.clone()));
    std::uint8_t out[6] = {};
    EXPECT_EQ(ring.read(out, 6), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(out[i], 50 + i) << i;
    std::uint8_t cloned[6] = {};
    EXPECT_EQ(copy->read(cloned, 10), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(cloned[i], 50 + i) << i;
}

TEST(CmRingBuffer, ShortTransfersReportWhatMoved) {
    CmRingBuffer ring(4);
    const auto in = ringTestBytes(10, 1);
    EXPECT_EQ(ring.write(nullptr, 3), 0);
    EXPECT_EQ(ring.write(in.data(), -1), 0);
    EXPECT_EQ(ring.write(in.data(), 10), 4);
    std::uint8_t out[10] = {};
    EXPECT_EQ(ring.read(nullptr, 3), 0);
    EXPECT_EQ(ring.read(out, 10), 4);
    EXPECT_EQ(out[3], 4);
}

TEST(CmRingBuffer, WriteFillStoresCopiesOfOneByte) {
    CmRingBuffer ring(8);
    std::uint8_t scratch[8] = {};
    const auto in = ringTestBytes(6, 1);
    ring.write(in.data(), 6);
    ring.read(scratch, 6);
    EXPECT_EQ(ring.writeFill(0xAB, 20), 8);
    EXPECT_EQ(ring.read(scratch, 8), 8);
    for (std::uint8_t byte : scratch)
        EXPECT_EQ(byte, 0xAB);
}

TEST(CmRingBuffer, SetSizeDiscardsContents) {
    CmRingBuffer ring(8);
    const auto in = ringTestBytes(5, 1);
    ring.write(in.data(), 5);
    EXPECT_EQ(ring.setSize(16), Krelthorn::kResultOk);
    EXPECT_EQ(ring.getSize(), 16);
    EXPECT_EQ(ring.getUsed(), 0);
    EXPECT_EQ(ring.getFree(), 16);
    EXPECT_EQ(ring.setSize(-1), Krelthorn::kInvalidArgument);
    EXPECT_EQ(ring.getSize(), 16);
}

TEST(CmRingBuffer, CapacityZeroMovesNothing) {
    CmRingBuffer ring;
    std::uint8_t byte = 7;
    EXPECT_EQ(ring.getSize(), 0);
    EXPECT_EQ(ring.getFree(), 0);
    EXPECT_EQ(ring.write(&byte, 1), 0);
    EXPECT_EQ(ring.read(&byte, 1), 0);
    EXPECT_EQ(ring.writeFill(1, 1), 0);
}

TEST(CmRingBuffer, CreatedByIdentifierAsInterface) {
    Krelthorn::FUnknown* made = createInstanceByUid(Krelthorn::IRingBuffer::iid);
    ASSERT_NE(made, nullptr);
    auto* ring = static_cast<Krelthorn::IRingBuffer*>(made);
    EXPECT_EQ(ring->getSize(), 0);
    EXPECT_EQ(ring->setSize(4), Krelthorn::kResultOk);
    const char text[] = "abcd";
    EXPECT_EQ(ring->write(text, 4), 4);

    void* again = nullptr;
    ASSERT_EQ(ring->queryInterface(Krelthorn::IRingBuffer::iid, &again), Krelthorn::kResultOk);
    EXPECT_EQ(again, static_cast<void*>(ring));
    EXPECT_EQ(ring->release(), 1u);
    CmObject* object = objectFromUnknown(ring, "CmRingBuffer");
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->getRefCount(), 1);
    char out[4] = {};
    EXPECT_EQ(ring->read(out, 4), 4);
    EXPECT_EQ(out[3], 'd');
    EXPECT_EQ(ring->release(), 0u);
}

// One writer fills the ring with a running counter, one reader checks that the bytes
// arrive complete and in order.
TEST(CmRingBuffer, WriterAndReaderThreadsKeepContinuity) {
    CmRingBuffer ring(61);
    constexpr std::int64_t kTotal = 400000;
    std::thread writer([&ring] {
        std::int64_t next = 0;
        std::uint8_t block[37];
        while (next < kTotal) {
            const int want = static_cast<int>(std::min<std::int64_t>(37, kTotal - next));
            for (int i = 0; i < want; ++i)
                block[i] = static_cast<std::uint8_t>((next + i) % 251);
            const int put = ring.write(block, want);
            next += put;
            if (put == 0) std::this_thread::yield();
        }
    });
    std::int64_t received = 0;
    bool inOrder = true;
    std::uint8_t block[23];
    // Keeps draining after a fault so that the writer always finishes.
    while (received < kTotal) {
        const int got = ring.read(block, 23);
        for (int i = 0; i < got; ++i) {
            if (block[i] != static_cast<std::uint8_t>((received + i) % 251)) inOrder = false;
        }
        received += got;
        if (got == 0) std::this_thread::yield();
    }
    writer.join();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(received, kTotal);
}
