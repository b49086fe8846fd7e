#include "frame/source/base/fmodulescanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frame/source/graphed/fdefaultpool.h"
#include "frame/source/graphed/fdefaults.h"
#include "frame/source/storage/ffiletype.h"
#include "frame/source/storage/fnpath.h"
#include "platform/files/diskpath.h"
#include "tests/support/tempfolder.h"

namespace {

// A native path for a disk path of the test's temporary folder.
FNPath scannerTestPath(const std::string& disk, Krelthorn::int16 kind = kPathFile) {
    std::string text;
    EXPECT_TRUE(Platform::fromDiskPath(disk, text)) << disk;
    FNPath path(kind);
    EXPECT_TRUE(path.setNativePath(text.c_str()));
    path.setKind(kind);
    return path;
}

void scannerTestWriteFile(const std::string& disk, const std::string& bytes = "module") {
    std::filesystem::create_directories(std::filesystem::path(disk).parent_path());
    std::ofstream(disk, std::ios::binary) << bytes;
}

// Moves a file's modification time, as a rebuild of the library would.
void scannerTestTouch(const std::string& disk) {
    const auto before = std::filesystem::last_write_time(disk);
    std::filesystem::last_write_time(disk, before + std::chrono::seconds(5));
}

// Items are copies of the module paths; the cache steps are counted and can be told to
// fail. While they run it notes the relative name the scanner gives.
class ScannerProbe : public FModuleScanner {
public:
    ScannerProbe() : FModuleScanner("Components") {}

    CmObject* createItem(const FPath& path) override {
        ++created;
        return new FNPath(static_cast<const FNPath&>(path));
    }
    bool restoreItem(FDefaults& section, CmObject* item) override {
        ++restored;
        noteRelative(item);
        return restoreResult && section.getInt("Probe") == 7;
    }
    bool storeItem(FDefaults& section, CmObject* item) override {
        ++stored;
        noteRelative(item);
        section.setInt("Probe", 7);
        return storeResult;
    }

    void noteRelative(const CmObject* item) {
        Krelthorn::String relative;
        const bool inside = getRelativeName(*getItemPath(item), relative);
        relatives.push_back(inside ? std::string(relative.getText()) : std::string("<outside>"));
    }

    int created = 0;
    int restored = 0;
    int stored = 0;
    bool restoreResult = true;
    bool storeResult = true;
    std::vector<std::string> relatives;
};

class FModuleScannerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(root.path().empty());
        scanner.setProgramFolder(&programFolder);
        scanner.setDefaultPool(pool.get());
    }

    // A scanner of its own over the same folder and pool: the next program start.
    void restart(ScannerProbe& next) {
        next.setProgramFolder(&programFolder);
        next.setDefaultPool(pool.get());
    }

    FDefaults* section(const char* key) {
        return pool->getSection(key, FModuleScanner::kCacheIndex, false);
    }

    std::string own(const std::string& relative) const { return root / ("Components/" + relative); }

    TestSupport::TempFolder root{"fmodulescanner"};
    FNPath programFolder = scannerTestPath(root.path(), kPathFolder);
    CmRef<FDefaultPool> pool{new FDefaultPool};
    ScannerProbe scanner;
};

TEST_F(FModuleScannerTest, ScanTakesModulesOfTheTreeOnce) {
    scannerTestWriteFile(own("Alpha.so"));
    scannerTestWriteFile(own("Sub/Beta.dll"));
    scannerTestWriteFile(own("Readme.txt"));
    scannerTestWriteFile(own("Sub/Notes"));

    EXPECT_EQ(scanner.scan(), 2);
    EXPECT_TRUE(scanner.isScanned());
    EXPECT_EQ(scanner.countItems(), 2);
    EXPECT_EQ(scanner.stored, 2);
    EXPECT_EQ(scanner.getCurrentRoot(), nullptr);
    // Each module's section carries its stamp.
    for (const char* key : {"Components\\Alpha", "Components\\Sub\\Beta"}) {
        FDefaults* cache = section(key);
        ASSERT_NE(cache, nullptr) << key;
        EXPECT_NE(cache->getInt64(FModuleScanner::kLastModifiedEntry), 0) << key;
        EXPECT_EQ(cache->getInt("Probe"), 7);
    }

    // A second scan does nothing at all.
    EXPECT_EQ(scanner.scan(), 0);
    EXPECT_EQ(scanner.created, 2);
}

TEST_F(FModuleScannerTest, RescanListsOnlyNewModules) {
    scannerTestWriteFile(own("Alpha.so"));
    ASSERT_EQ(scanner.scan(), 1);
    scannerTestWriteFile(own("Gamma.so"));

    EXPECT_EQ(scanner.rescan(), 1);
    EXPECT_EQ(scanner.countItems(), 2);
    // Alpha was made again, found equal to the listed one and dropped before any cache
    // step ran for it.
    EXPECT_EQ(scanner.created, 3);
    EXPECT_EQ(scanner.stored + scanner.restored, 2);
}

TEST_F(FModuleScannerTest, UnchangedModuleIsRestoredFromItsSection) {
    scannerTestWriteFile(own("Alpha.so"));
    ASSERT_EQ(scanner.scan(), 1);

    ScannerProbe next;
    restart(next);
    EXPECT_EQ(next.scan(), 1);
    EXPECT_EQ(next.restored, 1);
    EXPECT_EQ(next.stored, 0);
}

TEST_F(FModuleScannerTest, CacheSurvivesTheSettingsFile) {
    scannerTestWriteFile(own("Alpha.so"));
    ASSERT_EQ(scanner.scan(), 1);
    pool->finishLoading();
    ASSERT_TRUE(pool->saveToFolder(root.path(), false));

    CmRef<FDefaultPool> reloaded(new FDefaultPool);
    ASSERT_TRUE(reloaded->loadFromFolder(root.path()));
    ScannerProbe next;
    next.setProgramFolder(&programFolder);
    next.setDefaultPool(reloaded.get());
    EXPECT_EQ(next.scan(), 1);
    EXPECT_EQ(next.restored, 1);
    EXPECT_EQ(next.stored, 0);
}

TEST_F(FModuleScannerTest, TouchedModuleIsDescribedAgain) {
    scannerTestWriteFile(own("Alpha.so"));
    scannerTestWriteFile(own("Beta.so"));
    ASSERT_EQ(scanner.scan(), 2);
    const Krelthorn::int64 oldStamp =
        section("Components\\Alpha")->getInt64(FModuleScanner::kLastModifiedEntry);
    scannerTestTouch(own("Alpha.so"));

    ScannerProbe next;
    restart(next);
    EXPECT_EQ(next.scan(), 2);
    // Both were offered to the cache; only Beta's stamp matched.
    EXPECT_EQ(next.restored, 1);
    EXPECT_EQ(next.stored, 1);
    const Krelthorn::int64 newStamp =
        section("Components\\Alpha")->getInt64(FModuleScanner::kLastModifiedEntry);
    EXPECT_NE(newStamp, oldStamp);
    EXPECT_NE(newStamp, 0);
}

TEST_F(FModuleScannerTest, SectionThatDoesNotRestoreIsRewritten) {
    scannerTestWriteFile(own("Alpha.so"));
    ASSERT_EQ(scanner.scan(), 1);
    section("Components\\Alpha")->setString("Stale", "left over");

    ScannerProbe next;
    restart(next);
    next.restoreResult = false;
    EXPECT_EQ(next.scan(), 1);
    EXPECT_EQ(next.restored, 1);
    EXPECT_EQ(next.stored, 1);
    // The old section went before the new one was written.
    FDefaults* cache = section("Components\\Alpha");
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->getString("Stale"), nullptr);
    EXPECT_EQ(cache->getInt("Probe"), 7);
}

TEST_F(FModuleScannerTest, ItemNobodyCanDescribeIsDropped) {
    scannerTestWriteFile(own("Alpha.so"));
    scanner.storeResult = false;
    EXPECT_EQ(scanner.scan(), 0);
    EXPECT_EQ(scanner.countItems(), 0);
    EXPECT_EQ(section("Components\\Alpha"), nullptr);
}

TEST_F(FModuleScannerTest, MissingFolderGivesNothing) {
    EXPECT_EQ(scanner.scan(), 0);
    EXPECT_TRUE(scanner.isScanned());
    FNPath nowhere = scannerTestPath(root / "nowhere", kPathFolder);
    EXPECT_EQ(scanner.scanFolder(nowhere, nullptr), 0);
    EXPECT_EQ(scanner.created, 0);
}

TEST_F(FModuleScannerTest, ScanFolderWithTypeTakesOnlyThatType) {
    const std::string other = root / "Elsewhere";
    scannerTestWriteFile(other + "/One.txt");
    scannerTestWriteFile(other + "/Deep/Two.txt");
    scannerTestWriteFile(other + "/Three.so");
    const FFileType textType("Text", "TEXT", "txt");

    EXPECT_EQ(scanner.scanFolder(scannerTestPath(other, kPathFolder), &textType), 2);
    EXPECT_EQ(scanner.indexOfItemNamed("Three"), -1);
    EXPECT_GE(scanner.indexOfItemNamed("Two"), 0);
    // Outside the scanner's own folder the key is the name and the title.
    EXPECT_NE(section("Components\\One"), nullptr);
    EXPECT_NE(section("Components\\Two"), nullptr);
    // During the walk the relative names are measured from the folder being walked.
    std::vector<std::string> sorted = scanner.relatives;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string>{"", "Deep"}));
}

TEST_F(FModuleScannerTest, CacheKeys) {
    struct Row {
        std::string disk;
        const char* key;
    };
    const Row rows[] = {
        {own("Alpha.so"), "Components\\Alpha"},
        {own("Sub/Alpha.so"), "Components\\Sub\\Alpha"},
        {own("Sub/Deeper/Alpha.so"), "Components\\Sub\\Deeper\\Alpha"},
        {own("sub/Alpha.so"), "Components\\sub\\Alpha"},
        {root / "Alpha.so", "Components\\Alpha"},
        {root / "Other/Alpha.dll", "Components\\Alpha"},
        // A sibling whose name starts like the scanner's folder is outside it.
        {root / "ComponentsOld/Alpha.so", "Components\\Alpha"},
    };
    for (const Row& row : rows) {
        const FNPath path = scannerTestPath(row.disk);
        EXPECT_STREQ(scanner.makeCacheKey(path).getText(), row.key) << row.disk;
    }
}

TEST_F(FModuleScannerTest, SameTitleInTwoSubFoldersKeepsTwoSections) {
    scannerTestWriteFile(own("One/Alpha.so"));
    scannerTestWriteFile(own("Two/Alpha.so"));
    EXPECT_EQ(scanner.scan(), 2);
    EXPECT_NE(section("Components\\One\\Alpha"), nullptr);
    EXPECT_NE(section("Components\\Two\\Alpha"), nullptr);
}

TEST_F(FModuleScannerTest, RelativeNameOnlyDuringAScan) {
    Krelthorn::String relative("junk");
    EXPECT_FALSE(scanner.getRelativeName(scannerTestPath(own("Sub/Alpha.so")), relative));
    EXPECT_EQ(relative.length(), 0);

    scannerTestWriteFile(own("Top.so"));
    scannerTestWriteFile(own("Sub/Deeper/Low.so"));
    ASSERT_EQ(scanner.scan(), 2);
    std::vector<std::string> sorted = scanner.relatives;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string>{"", "Sub\\Deeper"}));
}

TEST_F(FModuleScannerTest, AddFileOutsideTheRootIsKeyedByTitle) {
    const std::string loose = root / "Loose/Single.so";
    scannerTestWriteFile(loose);
    EXPECT_TRUE(scanner.addFile(scannerTestPath(loose)));
    EXPECT_NE(section("Components\\Single"), nullptr);
    // No scan runs: the item has no relative name.
    EXPECT_EQ(scanner.relatives, std::vector<std::string>{"<outside>"});
    // The same file again is the same item.
    EXPECT_FALSE(scanner.addFile(scannerTestPath(loose)));
    EXPECT_EQ(scanner.countItems(), 1);
}

TEST_F(FModuleScannerTest, AcceptsModuleFilesOnly) {
    struct Row {
        const char* name;
        Krelthorn::int16 kind;
        bool accepted;
    };
    const Row rows[] = {
        {"Plug.so", kPathFile, true},    {"Plug.DLL", kPathFile, true},
        {"Plug.txt", kPathFile, false},  {"Plug", kPathFile, false},
        {"Plug.so", kPathFolder, false}, {"Anything", kPathKind3, true},
    };
    for (const Row& row : rows) {
        FNPath path = scannerTestPath(own(row.name));
        path.setKind(row.kind);
        path.determineFileType(false);
        EXPECT_EQ(scanner.accepts(path), row.accepted) << row.name << " kind " << row.kind;
    }
    EXPECT_STREQ(scanner.getFileType().getDescription().getText(), "Module");
    EXPECT_EQ(scanner.getFileType().getTypeCode(), FFileType::typeCodeFromText("shlb"));
}

TEST_F(FModuleScannerTest, ItemListHelpers) {
    scannerTestWriteFile(own("Alpha.so"));
    scannerTestWriteFile(own("Beta.so"));
    ASSERT_EQ(scanner.scan(), 2);

    const Krelthorn::int32 beta = scanner.indexOfItemNamed("Beta");
    ASSERT_GE(beta, 0);
    EXPECT_EQ(scanner.findItemNamed("Beta"), scanner.itemAt(beta));
    EXPECT_EQ(scanner.indexOfItemNamed("Missing"), -1);
    EXPECT_EQ(scanner.findItemNamed("Missing"), nullptr);

    CmRef<CmObject> taken(scanner.takeItemAt(beta));
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->getRefCount(), 1);
    EXPECT_EQ(scanner.countItems(), 1);
    EXPECT_EQ(scanner.indexOfItemNamed("Beta"), -1);
    EXPECT_EQ(scanner.takeItemAt(5), nullptr);
}

}  // namespace
