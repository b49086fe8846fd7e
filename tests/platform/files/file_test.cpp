#include "platform/files/file.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/files/fileerror.h"
#include "tests/platform/files/filestestfolder.h"

namespace {

using Platform::File;
using Platform::FileDisposition;

TEST(File, RandomReadsAndWritesAgreeWithAModel) {
    FilesTest::TempFolder dir;
    File file;
    ASSERT_TRUE(file.open(dir / "model.bin", Platform::kFileAccessReadWrite,
                          FileDisposition::createAlways));
    std::vector<char> model;
    std::mt19937 random(7);
    for (int step = 0; step < 2000; ++step) {
        const std::int64_t position = random() % 5000;
        const std::size_t count = random() % 300;
        ASSERT_EQ(file.seek(position, Platform::SeekOrigin::begin), position);
        if (random() % 2) {
            std::vector<char> data(count);
            for (char& c : data)
                c = static_cast<char>(random());
            ASSERT_EQ(file.write(data.data(), count), static_cast<std::int64_t>(count));
            if (model.size() < position + count) model.resize(position + count, '\0');
            std::copy(data.begin(), data.end(), model.begin() + position);
        } else {
            std::vector<char> data(count);
            const std::int64_t expected =
                position >= static_cast<std::int64_t>(model.size())
                    ? 0
                    : std::min<std::int64_t>(count, model.size() - position);
            ASSERT_EQ(file.read(data.data(), count), expected);
            ASSERT_TRUE(
                std::equal(data.begin(), data.begin() + expected, model.begin() + position));
        }
        ASSERT_EQ(file.tell(), file.seek(0, Platform::SeekOrigin::current));
    }
    EXPECT_EQ(file.size(), static_cast<std::int64_t>(model.size()));
    EXPECT_FALSE(file.hasError());
    ASSERT_TRUE(file.close());
    EXPECT_EQ(FilesTest::readText(dir / "model.bin"), std::string(model.begin(), model.end()));
}

TEST(File, TruncateEndsTheFileAndKeepsThePosition) {
    FilesTest::TempFolder dir;
    File file;
    ASSERT_TRUE(
        file.open(dir / "t.bin", Platform::kFileAccessReadWrite, FileDisposition::createAlways));
    ASSERT_EQ(file.write("0123456789", 10), 10);
    ASSERT_EQ(file.seek(7, Platform::SeekOrigin::begin), 7);
    ASSERT_TRUE(file.truncate(4));
    EXPECT_EQ(file.tell(), 7);
    EXPECT_EQ(file.size(), 4);
    ASSERT_TRUE(file.truncate(6));  // grows with zero bytes
    file.close();
    EXPECT_EQ(FilesTest::readText(dir / "t.bin"), std::string("0123\0\0", 6));
}

TEST(File, SeekFromTheEndAndBeforeTheStart) {
    FilesTest::TempFolder dir;
    File file;
    ASSERT_TRUE(
        file.open(dir / "s.bin", Platform::kFileAccessReadWrite, FileDisposition::createAlways));
    ASSERT_EQ(file.write("abcdef", 6), 6);
    EXPECT_EQ(file.seek(-2, Platform::SeekOrigin::end), 4);
    char c = 0;
    EXPECT_EQ(file.read(&c, 1), 1);
    EXPECT_EQ(c, 'e');
    EXPECT_EQ(file.seek(-10, Platform::SeekOrigin::current), -1);
    EXPECT_EQ(file.error(), Platform::kFileErrorNegativeSeek);
    EXPECT_EQ(file.tell(), 5);  // a failed seek does not move
}

TEST(File, OpenFailuresReportWindowsNumbers) {
    FilesTest::TempFolder dir;
    ASSERT_TRUE(FilesTest::writeText(dir / "present", "x"));
    const struct {
        const char* label;
        std::string path;
        std::uint32_t access;
        FileDisposition disposition;
        std::uint32_t error;
    } cases[] = {
        {"missing", dir / "absent", Platform::kFileAccessRead, FileDisposition::openExisting, 2},
        {"missing parent", dir / "no/file", Platform::kFileAccessWrite,
         FileDisposition::createAlways, 2},
        {"parent is a file", dir / "present/x", Platform::kFileAccessRead,
         FileDisposition::openExisting, 3},
        {"create new over a file", dir / "present", Platform::kFileAccessWrite,
         FileDisposition::createNew, 80},
        {"folder", dir.path(), Platform::kFileAccessRead, FileDisposition::openExisting, 5},
        {"folder for writing", dir.path(), Platform::kFileAccessWrite,
         FileDisposition::openExisting, 5},
        {"create without write access", dir / "new", Platform::kFileAccessRead,
         FileDisposition::createAlways, 5},
        {"no access", dir / "present", 0, FileDisposition::openExisting, 87},
        {"empty path", "", Platform::kFileAccessRead, FileDisposition::openExisting, 3},
        {"NUL in path", std::string("a\0b", 3), Platform::kFileAccessRead,
         FileDisposition::openExisting, 123},
        {"name too long", dir / std::string(300, 'n'), Platform::kFileAccessWrite,
         FileDisposition::createAlways, 123},
    };
    for (const auto& c : cases) {
        File file;
        EXPECT_FALSE(file.open(c.path, c.access, c.disposition)) << c.label;
        EXPECT_FALSE(file.isOpen()) << c.label;
        EXPECT_EQ(file.error(), c.error) << c.label;
    }
    EXPECT_FALSE(FilesTest::exists(dir / "new"));
}

TEST(File, DispositionsTable) {
    FilesTest::TempFolder dir;
    const struct {
        FileDisposition disposition;
        bool existed;
        bool opens;
        const char* contentAfter;  // null: no file
    } cases[] = {
        {FileDisposition::openExisting, true, true, "old"},
        {FileDisposition::openExisting, false, false, nullptr},
        {FileDisposition::createAlways, true, true, ""},
        {FileDisposition::createAlways, false, true, ""},
        {FileDisposition::createNew, true, false, "old"},
        {FileDisposition::createNew, false, true, ""},
        {FileDisposition::openAlways, true, true, "old"},
        {FileDisposition::openAlways, false, true, ""},
        {FileDisposition::truncateExisting, true, true, ""},
        {FileDisposition::truncateExisting, false, false, nullptr},
    };
    int index = 0;
    for (const auto& c : cases) {
        const std::string path = dir / ("d" + std::to_string(index++));
        if (c.existed) {
            ASSERT_TRUE(FilesTest::writeText(path, "old"));
        }
        File file;
        EXPECT_EQ(file.open(path, Platform::kFileAccessReadWrite, c.disposition), c.opens) << index;
        file.close();
        const auto content = FilesTest::readText(path);
        if (c.contentAfter) {
            EXPECT_EQ(content, std::string(c.contentAfter)) << index;
        } else {
            EXPECT_FALSE(content.has_value()) << index;
        }
    }
}

TEST(File, FirstErrorIsKeptUntilCleared) {
    FilesTest::TempFolder dir;
    File file;
    ASSERT_TRUE(file.open(dir / "e.bin", Platform::kFileAccessRead, FileDisposition::openAlways));
    EXPECT_EQ(file.write("x", 1), 0);  // opened for reading only
    EXPECT_EQ(file.error(), Platform::kFileErrorAccessDenied);
    EXPECT_EQ(file.seek(-1, Platform::SeekOrigin::begin), -1);
    EXPECT_EQ(file.error(), Platform::kFileErrorAccessDenied);
    file.setError(99);
    EXPECT_EQ(file.error(), Platform::kFileErrorAccessDenied);
    file.clearError();
    EXPECT_FALSE(file.hasError());
    EXPECT_EQ(file.seek(-1, Platform::SeekOrigin::begin), -1);
    EXPECT_EQ(file.error(), Platform::kFileErrorNegativeSeek);
}

TEST(File, FullDeviceReportsDiskFull) {
    File file;
    if (!file.open("/dev/full", Platform::kFileAccessWrite, FileDisposition::openExisting)) {
        GTEST_SKIP() << "no /dev/full";
    }
    const std::string data(100, 'x');
    EXPECT_EQ(file.write(data.data(), data.size()), 0);
    EXPECT_EQ(file.error(), Platform::kFileErrorDiskFull);
}

TEST(File, ClosedFileRefusesEverything) {
    File file;
    char c;
    EXPECT_EQ(file.read(&c, 1), 0);
    EXPECT_EQ(file.error(), Platform::kFileErrorInvalidHandle);
    file.clearError();
    EXPECT_EQ(file.write(&c, 1), 0);
    EXPECT_EQ(file.seek(0, Platform::SeekOrigin::begin), -1);
    EXPECT_EQ(file.size(), -1);
    EXPECT_FALSE(file.truncate(0));
    EXPECT_FALSE(file.flush());
    EXPECT_EQ(file.blockSize(), 0u);
    EXPECT_EQ(file.error(), Platform::kFileErrorInvalidHandle);
    EXPECT_TRUE(file.close());
}

TEST(File, MovingHandsTheHandleOver) {
    FilesTest::TempFolder dir;
    File first;
    ASSERT_TRUE(
        first.open(dir / "m.bin", Platform::kFileAccessReadWrite, FileDisposition::createAlways));
    const int handle = first.nativeHandle();
    File second(std::move(first));
    EXPECT_FALSE(first.isOpen());
    EXPECT_EQ(second.nativeHandle(), handle);
    EXPECT_EQ(second.write("ab", 2), 2);
    File third;
    ASSERT_TRUE(
        third.open(dir / "other.bin", Platform::kFileAccessWrite, FileDisposition::createAlways));
    third = std::move(second);  // closes third's own file
    EXPECT_EQ(third.nativeHandle(), handle);
    EXPECT_GT(third.blockSize(), 0u);
    EXPECT_TRUE(third.flush());
    EXPECT_TRUE(third.close());
    EXPECT_EQ(FilesTest::readText(dir / "m.bin"), "ab");
}

TEST(File, ReadOnlyFileRefusesWriting) {
    if (FilesTest::runningAsRoot()) GTEST_SKIP() << "root writes read-only files";
    FilesTest::TempFolder dir;
    ASSERT_TRUE(FilesTest::writeText(dir / "ro", "keep"));
    ASSERT_EQ(::chmod((dir / "ro").c_str(), 0444), 0);
    File file;
    EXPECT_FALSE(file.open(dir / "ro", Platform::kFileAccessWrite, FileDisposition::openExisting));
    EXPECT_EQ(file.error(), Platform::kFileErrorAccessDenied);
    EXPECT_EQ(FilesTest::readText(dir / "ro"), "keep");
}

TEST(File, ReadWholeFile) {
    FilesTest::TempFolder dir;
    std::string big(200000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 31);
    ASSERT_TRUE(FilesTest::writeText(dir / "big", big));
    std::string data;
    std::uint32_t error = 1;
    ASSERT_TRUE(Platform::readWholeFile(dir / "big", data, &error));
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(data, big);
    EXPECT_FALSE(Platform::readWholeFile(dir / "none", data, &error));
    EXPECT_EQ(error, Platform::kFileErrorNotFound);
}

}  // namespace
