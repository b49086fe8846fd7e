#include "frame/source/storage/ufilefilter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "frame/source/base/cmstring.h"
#include "frame/source/base/fwarning.h"
#include "frame/source/storage/fnpath.h"
#include "frame/source/storage/fpath.h"
#include "frame/source/storage/fstream.h"
#include "frame/source/storage/utextfilter.h"
#include "platform/files/diskpath.h"
#include "platform/files/filesystem.h"
#include "tests/support/filesizelimit.h"
#include "tests/support/tempfolder.h"

namespace {

std::vector<std::string> filterWarnings;

void filterCaptureWarning(const char* text) { filterWarnings.emplace_back(text); }

void filterWriteFile(const std::string& disk, const std::string& content) {
    std::ofstream out(disk, std::ios::binary);
    out << content;
}

std::string filterReadFile(const std::string& disk) {
    std::ifstream in(disk, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names in a folder, as they are on disk.
std::vector<std::string> filterNamesIn(const std::string& disk) {
    std::vector<Platform::FolderEntry> entries;
    Platform::ListOptions options;
    options.warnSkipped = false;
    Platform::listFolder(disk, entries, options);
    std::vector<std::string> names;
    for (const auto& entry : entries)
        names.push_back(entry.diskName);
    return names;
}

// How the write goes wrong.
enum class FilterFailure { none, refuses, throws, shortWrite };

// The text filter, made to fail as a test asks.
class FilterFailingText : public UTextFilter {
public:
    explicit FilterFailingText(FilterFailure failure) : failure(failure) {}
    bool writeObject(CmObject* object) override {
        switch (failure) {
            case FilterFailure::refuses:
                // Part of the data went out before the filter gave up.
                if (stream) stream->writeRaw("partial", 7);
                return false;
            case FilterFailure::throws:
                if (stream) stream->writeRaw("partial", 7);
                throw std::runtime_error("broken object");
            default:
                return UTextFilter::writeObject(object);
        }
    }
    FilterFailure failure;
};

class UFileFilterExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(temp.path().empty());
        filterWarnings.clear();
        previousSink = setWarningSink(filterCaptureWarning);
    }
    void TearDown() override { setWarningSink(previousSink); }

    CmRef<FNPath> pathOf(const std::string& relative) const {
        std::string text;
        EXPECT_TRUE(Platform::fromDiskPath(temp / relative, text));
        return CmRef<FNPath>(new FNPath(text.c_str(), kPathFile));
    }

    TestSupport::TempFolder temp{"ufilefilter"};
    FWarningSink previousSink = nullptr;
};

TEST_F(UFileFilterExportTest, WritesANewFileAndMissingFolders) {
    UTextFilter filter;
    CmRef<CmString> text(new CmString("abc"));
    CmRef<FNPath> path = pathOf("new/deeper/song.txt");
    ASSERT_TRUE(filter.exportToFile(text.get(), path.get()));
    EXPECT_EQ(filterReadFile(temp / "new/deeper/song.txt"), std::string("abc\0", 4));
    EXPECT_EQ(filterNamesIn(temp / "new/deeper"), std::vector<std::string>{"song.txt"});
    EXPECT_TRUE(filterWarnings.empty());
    EXPECT_EQ(filter.getStream(), nullptr);
}

TEST_F(UFileFilterExportTest, ReplacesAnOldFileKeepingItsPermissions) {
    const std::string disk = temp / "song.txt";
    filterWriteFile(disk, "an older and longer text");
    ASSERT_EQ(::chmod(disk.c_str(), 0640), 0);
    UTextFilter filter;
    CmRef<CmString> text(new CmString("new"));
    CmRef<FNPath> path = pathOf("song.txt");
    ASSERT_TRUE(filter.exportToFile(text.get(), path.get()));
    EXPECT_EQ(filterReadFile(disk), std::string("new\0", 4));
    struct stat st {};
    ASSERT_EQ(::stat(disk.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(filterNamesIn(temp.path()), std::vector<std::string>{"song.txt"});
}

TEST_F(UFileFilterExportTest, AFailedExportWarnsAndKeepsTheOldFile) {
    struct Row {
        const char* label;
        FilterFailure failure;
        bool oldFile;
    };
    const Row rows[] = {
        {"filter refuses, old file", FilterFailure::refuses, true},
        {"filter throws, old file", FilterFailure::throws, true},
        {"short write, old file", FilterFailure::shortWrite, true},
        {"filter refuses, no file", FilterFailure::refuses, false},
        {"short write, no file", FilterFailure::shortWrite, false},
    };
    const std::string oldContent("the user's old text\n\0\x01\xFF", 23);
    // Far more than the lowered size limit below lets through.
    CmRef<CmString> text(new CmString(64 * 1024, 'x'));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        filterWarnings.clear();
        const std::string disk = temp / "song.txt";
        Platform::removeFile(disk);
        if (row.oldFile) filterWriteFile(disk, oldContent);
        CmRef<FNPath> path = pathOf("song.txt");
        FilterFailingText filter(row.failure);
        bool exported = true;
        if (row.failure == FilterFailure::shortWrite) {
            TestSupport::FileSizeLimit limit(4096);
            if (!limit.ok()) GTEST_SKIP() << "cannot lower the file-size limit";
            exported = filter.exportToFile(text.get(), path.get());
        } else {
            exported = filter.exportToFile(text.get(), path.get());
        }
        EXPECT_FALSE(exported);
        EXPECT_EQ(filterWarnings, std::vector<std::string>{"Could not export song.txt"});
        if (row.oldFile) {
            EXPECT_EQ(filterReadFile(disk), oldContent);
            EXPECT_EQ(filterNamesIn(temp.path()), std::vector<std::string>{"song.txt"});
        } else {
            EXPECT_TRUE(filterNamesIn(temp.path()).empty());
        }
    }
}

TEST_F(UFileFilterExportTest, RefusedBeforeWritingWithoutAWarning) {
    CmRef<CmString> text(new CmString("abc"));
    const std::string disk = temp / "song.txt";
    filterWriteFile(disk, "old");
    CmRef<FNPath> path = pathOf("song.txt");

    UFileFilter cannotExport(nullptr, "CmString", UTextFilter::textFileType());
    EXPECT_FALSE(cannotExport.exportToFile(text.get(), path.get()));

    UTextFilter filter;
    // No file dialogs exist to choose a file.
    EXPECT_FALSE(filter.exportToFile(text.get(), nullptr));
    // Only native paths name files on disk.
    std::string plainText;
    ASSERT_TRUE(Platform::fromDiskPath(disk, plainText));
    CmRef<FPath> plain(new FPath(plainText.c_str(), kPathFile));
    EXPECT_FALSE(filter.exportToFile(text.get(), plain.get()));
    // A folder is no file to write.
    CmRef<FNPath> folder = pathOf("");
    folder->setKind(kPathFolder);
    EXPECT_FALSE(filter.exportToFile(text.get(), folder.get()));

    EXPECT_EQ(filterReadFile(disk), "old");
    EXPECT_TRUE(filterWarnings.empty());
}

TEST_F(UFileFilterExportTest, AnUnwritableFolderFailsWithoutTouchingIt) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    ASSERT_EQ(::mkdir((temp / "locked").c_str(), 0700), 0);
    filterWriteFile(temp / "locked/song.txt", "old");
    ASSERT_EQ(::chmod((temp / "locked").c_str(), 0500), 0);
    UTextFilter filter;
    CmRef<CmString> text(new CmString("abc"));
    CmRef<FNPath> path = pathOf("locked/song.txt");
    EXPECT_FALSE(filter.exportToFile(text.get(), path.get()));
    ::chmod((temp / "locked").c_str(), 0700);
    EXPECT_EQ(filterReadFile(temp / "locked/song.txt"), "old");
    EXPECT_EQ(filterNamesIn(temp / "locked"), std::vector<std::string>{"song.txt"});
}

}  // namespace
