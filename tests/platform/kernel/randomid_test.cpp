#include "platform/kernel/randomid.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tests/support/tempfolder.h"

namespace {

bool randomIdFailingSource(void*, std::size_t) { return false; }

bool randomIdPatternSource(void* buffer, std::size_t size) {
    std::memset(buffer, 0xFF, size);
    return true;
}

// Puts a replaced source back even when an assertion ends the test early.
class RandomIdSourceGuard {
public:
    explicit RandomIdSourceGuard(Platform::RandomSource source)
        : previous(Platform::setRandomSource(source)) {}
    ~RandomIdSourceGuard() { Platform::setRandomSource(previous); }

private:
    Platform::RandomSource previous;
};

// A file of the given length in a fresh temporary folder; removed on destruction.
class RandomIdTempFile {
public:
    explicit RandomIdTempFile(std::size_t length) {
        if (folder.path().empty()) return;
        path = folder / "short";
        if (FILE* file = std::fopen(path.c_str(), "wb")) {
            std::vector<unsigned char> bytes(length, 0x5A);
            std::fwrite(bytes.data(), 1, bytes.size(), file);
            std::fclose(file);
        }
    }
    std::string path;

private:
    TestSupport::TempFolder folder{"randomid_test"};
};

}  // namespace

TEST(RandomIdTest, KernelSourceFillsLargeBuffersCompletely) {
    // Well beyond the size getrandom answers in one go for the blocking pool, so a
    // partial answer that is not continued would leave a zero tail.
    std::vector<unsigned char> bytes(1 << 20, 0);
    ASSERT_TRUE(Platform::kernelRandomBytes(bytes.data(), bytes.size()));
    std::size_t zeroTail = 0;
    for (auto it = bytes.rbegin(); it != bytes.rend() && *it == 0; ++it)
        ++zeroTail;
    EXPECT_LT(zeroTail, 8u);
    std::array<std::size_t, 256> histogram{};
    for (unsigned char byte : bytes)
        ++histogram[byte];
    for (std::size_t seen : histogram)
        EXPECT_GT(seen, 0u);
}

TEST(RandomIdTest, TwoDrawsDiffer) {
    unsigned char first[32] = {};
    unsigned char second[32] = {};
    ASSERT_TRUE(Platform::randomBytes(first, sizeof first));
    ASSERT_TRUE(Platform::randomBytes(second, sizeof second));
    EXPECT_NE(0, std::memcmp(first, second, sizeof first));
}

TEST(RandomIdTest, NullBufferIsRefused) {
    EXPECT_FALSE(Platform::randomBytes(nullptr, 4));
    EXPECT_FALSE(Platform::kernelRandomBytes(nullptr, 4));
    EXPECT_FALSE(Platform::randomBytesFromDevice("/dev/urandom", nullptr, 4));
    EXPECT_FALSE(Platform::randomBytesFromDevice(nullptr, nullptr, 0));
}

TEST(RandomIdTest, DeviceFallbackReadsTheWholeRequest) {
    std::vector<unsigned char> bytes(4096, 0);
    ASSERT_TRUE(Platform::randomBytesFromDevice("/dev/urandom", bytes.data(), bytes.size()));
    EXPECT_NE(std::vector<unsigned char>(4096, 0), bytes);
}

TEST(RandomIdTest, DeviceThatEndsEarlyOrIsMissingFails) {
    RandomIdTempFile shortFile(10);
    ASSERT_FALSE(shortFile.path.empty());
    unsigned char bytes[16] = {};
    EXPECT_FALSE(Platform::randomBytesFromDevice(shortFile.path.c_str(), bytes, sizeof bytes));
    EXPECT_TRUE(Platform::randomBytesFromDevice(shortFile.path.c_str(), bytes, 10));
    EXPECT_FALSE(Platform::randomBytesFromDevice("/nonexistent/random", bytes, sizeof bytes));
}

TEST(RandomIdTest, GuidsAreDistinctVersion4) {
    std::set<std::array<unsigned char, 16>> seen;
    for (int i = 0; i < 1000; ++i) {
        unsigned char bytes[16] = {};
        ASSERT_TRUE(Platform::createRandomGuid(bytes));
        EXPECT_EQ(0x40, bytes[7] & 0xF0);
        EXPECT_EQ(0x80, bytes[8] & 0xC0);
        std::array<unsigned char, 16> copy;
        std::memcpy(copy.data(), bytes, 16);
        EXPECT_TRUE(seen.insert(copy).second);
    }
}

TEST(RandomIdTest, GuidStampsVersionOverAllOnesInput) {
    RandomIdSourceGuard guard(randomIdPatternSource);
    unsigned char bytes[16] = {};
    ASSERT_TRUE(Platform::createRandomGuid(bytes));
    EXPECT_EQ(0x4F, bytes[7]);
    EXPECT_EQ(0xBF, bytes[8]);
    EXPECT_EQ(0xFF, bytes[6]);
    EXPECT_EQ(0xFF, bytes[9]);
}

TEST(RandomIdTest, FailingSourceLeavesGuidUnchanged) {
    RandomIdSourceGuard guard(randomIdFailingSource);
    unsigned char bytes[16];
    std::memset(bytes, 0xA5, sizeof bytes);
    EXPECT_FALSE(Platform::createRandomGuid(bytes));
    for (unsigned char byte : bytes)
        EXPECT_EQ(0xA5, byte);
    unsigned char raw[4] = {};
    EXPECT_FALSE(Platform::randomBytes(raw, sizeof raw));
}

TEST(RandomIdTest, NullSourceRestoresTheKernel) {
    Platform::RandomSource before = Platform::setRandomSource(randomIdFailingSource);
    EXPECT_EQ(randomIdFailingSource, Platform::setRandomSource(nullptr));
    unsigned char bytes[16];
    EXPECT_TRUE(Platform::createRandomGuid(bytes));
    Platform::setRandomSource(before);
}
