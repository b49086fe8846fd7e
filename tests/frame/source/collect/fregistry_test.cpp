#include "frame/source/collect/fregistry.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "frame/source/base/cmclassregistry.h"
#include "platform/registry/registrystore.h"
#include "tests/support/scopedenv.h"
#include "tests/support/tempfolder.h"

namespace {

constexpr Krelthorn::int32 kRegUser = FRegistry::kCurrentUser;

// Points the program's store at a fresh settings folder for each test.
class FRegistryTest : public ::testing::Test {
protected:
    void SetUp() override { Platform::RegistryStore::program().setFolder({}); }
    void TearDown() override { Platform::RegistryStore::program().setFolder({}); }
    // Drops what the store holds, so the next call reads the file again.
    static void reload() { Platform::RegistryStore::program().setFolder({}); }
    std::string userFile() const { return dir / "Krelthorn/Dravik4_64/HKEY_CURRENT_USER.reg"; }
    std::string fileBytes() const {
        std::ifstream in(userFile(), std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    TestSupport::TempFolder dir{"fregistry"};
    TestSupport::ScopedEnv configHome{"XDG_CONFIG_HOME", dir.path().c_str()};
};

FNPath fregValue(const char* text) { return FNPath(text, kPathFile); }

FNPath fregKey(const char* text) {
    FNPath folder(kPathFolder);
    folder.setNativePath(text);
    return folder;
}

TEST_F(FRegistryTest, TypedValuesRoundTripAcrossReload) {
    const FNPath intPath = fregValue("Software\\Test\\Int");
    const FNPath textPath = fregValue("Software\\Test\\Text");
    const FNPath longPath = fregValue("Software\\Test\\Long");
    const FNPath doublePath = fregValue("Software\\Test\\Double");
    const FNPath binaryPath = fregValue("Software\\Test\\Binary");
    const std::uint8_t bytes[] = {0, 0xFF, 7, 0};
    ASSERT_TRUE(FRegistry::setInt(kRegUser, intPath, -42));
    ASSERT_TRUE(FRegistry::setString(kRegUser, textPath, "Gr\xFC\xDF"));
    ASSERT_TRUE(FRegistry::setLong(kRegUser, longPath, INT32_MIN));
    ASSERT_TRUE(FRegistry::setDouble(kRegUser, doublePath, 1.0e-9 / 3.0));
    ASSERT_EQ(FRegistry::setBinary(kRegUser, binaryPath, bytes, 4), 4);
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass ? "after reload" : "in memory");
        Krelthorn::int32 i = 0, l = 0;
        double d = 0;
        FString text;
        std::uint8_t back[8] = {};
        EXPECT_TRUE(FRegistry::getInt(kRegUser, intPath, i));
        EXPECT_EQ(i, -42);
        EXPECT_TRUE(FRegistry::getString(kRegUser, textPath, text));
        EXPECT_STREQ(text.getText(), "Gr\xFC\xDF");
        EXPECT_TRUE(FRegistry::getLong(kRegUser, longPath, l));
        EXPECT_EQ(l, INT32_MIN);
        EXPECT_TRUE(FRegistry::getDouble(kRegUser, doublePath, d));
        EXPECT_EQ(d, 1.0e-9 / 3.0);
        EXPECT_EQ(FRegistry::getBinary(kRegUser, binaryPath, back, sizeof back), 4);
        EXPECT_EQ(std::memcmp(back, bytes, 4), 0);
        reload();
    }
    // The number kept as text is text.
    FString longText;
    ASSERT_TRUE(FRegistry::getString(kRegUser, longPath, longText));
    EXPECT_STREQ(longText.getText(), "-2147483648");
}

TEST_F(FRegistryTest, WrongTypeReadsFail) {
    const FNPath textPath = fregValue("Software\\Test\\Text");
    const FNPath intPath = fregValue("Software\\Test\\Int");
    ASSERT_TRUE(FRegistry::setString(kRegUser, textPath, "12"));
    ASSERT_TRUE(FRegistry::setInt(kRegUser, intPath, 12));
    Krelthorn::int32 value = 99;
    EXPECT_FALSE(FRegistry::getInt(kRegUser, textPath, value));
    EXPECT_EQ(value, 99);
    FString text;
    EXPECT_FALSE(FRegistry::getString(kRegUser, intPath, text));
    std::uint8_t buffer[8];
    EXPECT_EQ(FRegistry::getBinary(kRegUser, intPath, buffer, sizeof buffer), 0);
    EXPECT_EQ(FRegistry::readValue(kRegUser, intPath, buffer, sizeof buffer, -1), 4);
    // A buffer too small for the value reads nothing.
    EXPECT_EQ(FRegistry::readValue(kRegUser, intPath, buffer, 3, -1), 0);
}

TEST_F(FRegistryTest, NumbersKeptAsTextMustParse) {
    const struct {
        const char* text;
        bool ok;
        Krelthorn::int32 value;
    } rows[] = {
        {"17", true, 17},
        {"-5", true, -5},
        {"abc", false, 0},
        {"12abc", false, 0},
        {"", false, 0},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"2147483647", true, INT32_MAX},
    };
    const FNPath path = fregValue("Software\\Test\\Long");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        ASSERT_TRUE(FRegistry::setString(kRegUser, path, row.text));
        Krelthorn::int32 value = -1;
        EXPECT_EQ(FRegistry::getLong(kRegUser, path, value), row.ok);
        EXPECT_EQ(value, row.ok ? row.value : -1);
        double d = -1;
        EXPECT_EQ(FRegistry::getDouble(kRegUser, path, d),
                  row.ok || row.text[0] == '2' || row.text[0] == '-');
    }
}

TEST_F(FRegistryTest, FolderPathAddressesTheDefaultValue) {
    const FNPath key = fregKey("Software\\Test");
    ASSERT_TRUE(key.isFolder());
    ASSERT_TRUE(FRegistry::setString(kRegUser, key, "default"));
    ASSERT_TRUE(FRegistry::setString(kRegUser, fregValue("Software\\Test\\Other"), "other"));
    FString text;
    ASSERT_TRUE(FRegistry::getString(kRegUser, key, text));
    EXPECT_STREQ(text.getText(), "default");
    // Not a value called "Test" in "Software".
    EXPECT_FALSE(FRegistry::getString(kRegUser, fregValue("Software\\Test"), text));
    std::vector<std::uint8_t> data;
    std::uint32_t type = 0;
    EXPECT_TRUE(
        Platform::RegistryStore::program().readValue(kRegUser, "Software\\Test", "", data, type));
    EXPECT_EQ(FRegistry::count(kRegUser, key, true), 2);
    EXPECT_TRUE(FRegistry::deleteValue(kRegUser, key));
    EXPECT_FALSE(FRegistry::getString(kRegUser, key, text));
    EXPECT_EQ(FRegistry::count(kRegUser, key, true), 1);
}

TEST_F(FRegistryTest, BadRootOrEmptyKeyFail) {
    const FNPath value = fregValue("Software\\Test\\V");
    FNPath bare(kPathFile);  // a value name without key text
    bare.setName("V");
    ASSERT_TRUE(FRegistry::setInt(kRegUser, value, 1));
    Krelthorn::int32 out = 0;
    EXPECT_FALSE(FRegistry::setInt(3, value, 1));
    EXPECT_FALSE(FRegistry::getInt(3, value, out));
    EXPECT_FALSE(FRegistry::setInt(-1, value, 1));
    EXPECT_EQ(FRegistry::count(3, fregKey("Software"), false), 0);
    EXPECT_FALSE(FRegistry::setInt(kRegUser, bare, 1));
    EXPECT_FALSE(FRegistry::getInt(kRegUser, bare, out));
    EXPECT_EQ(FRegistry::maxValueSize(kRegUser, bare), 0);
    EXPECT_FALSE(FRegistry::deleteValue(kRegUser, bare));
    EXPECT_FALSE(FRegistry::deleteKey(kRegUser, FNPath(kPathFolder)));
    // The empty key text is the root key for counting and listing.
    EXPECT_EQ(FRegistry::count(kRegUser, FNPath(kPathFolder), false), 1);
    FNPath first;
    ASSERT_TRUE(FRegistry::enumerate(kRegUser, FNPath(kPathFolder), first, 0, false));
    EXPECT_STREQ(first.getName().getText(), "Software");
    EXPECT_TRUE(first.isFolder());
}

TEST_F(FRegistryTest, EnumerateAppendsNames) {
    ASSERT_TRUE(FRegistry::setInt(kRegUser, fregValue("Software\\T\\A\\x"), 1));
    ASSERT_TRUE(FRegistry::setInt(kRegUser, fregValue("Software\\T\\B\\x"), 1));
    ASSERT_TRUE(FRegistry::setInt(kRegUser, fregValue("Software\\T\\v1"), 1));
    const FNPath key = fregKey("Software\\T");
    EXPECT_EQ(FRegistry::count(kRegUser, key, false), 2);
    EXPECT_EQ(FRegistry::count(kRegUser, key, true), 1);
    FNPath result;
    FString full;
    ASSERT_TRUE(FRegistry::enumerate(kRegUser, key, result, 1, false));
    result.getFullPath(full);
    EXPECT_STREQ(full.getText(), "Software\\T\\B");
    EXPECT_TRUE(result.isFolder());
    ASSERT_TRUE(FRegistry::enumerate(kRegUser, key, result, 0, true));
    result.getFullPath(full);
    EXPECT_STREQ(full.getText(), "Software\\T\\v1");
    EXPECT_FALSE(result.isFolder());
    EXPECT_FALSE(FRegistry::enumerate(kRegUser, key, result, 2, false));
    EXPECT_FALSE(FRegistry::enumerate(kRegUser, key, result, -1, false));
}

TEST_F(FRegistryTest, IsEmptyKeyAllowsOneValue) {
    const FNPath key = fregKey("Software\\E");
    EXPECT_TRUE(FRegistry::isEmptyKey(kRegUser, key));  // missing
    ASSERT_TRUE(FRegistry::setInt(kRegUser, fregValue("Software\\E\\a"), 1));
    EXPECT_TRUE(FRegistry::isEmptyKey(kRegUser, key));
    ASSERT_TRUE(FRegistry::setInt(kRegUser, fregValue("Software\\E\\b"), 1));
    EXPECT_FALSE(FRegistry::isEmptyKey(kRegUser, key));
    EXPECT_FALSE(FRegistry::isEmptyKey(kRegUser, fregKey("Software")));  // has a sub-key
}

TEST_F(FRegistryTest, DeleteKeyRemovesWholeTree) {
    ASSERT_TRUE(FRegistry::setInt(kRegUser, fregValue("Software\\D\\A\\B\\x"), 1));
    ASSERT_TRUE(FRegistry::setInt(kRegUser, fregValue("Software\\D\\C\\x"), 1));
    ASSERT_TRUE(FRegistry::setInt(kRegUser, fregValue("Software\\D\\v"), 1));
    ASSERT_TRUE(FRegistry::setInt(kRegUser, fregValue("Software\\Keep\\v"), 1));
    EXPECT_TRUE(FRegistry::deleteKey(kRegUser, fregKey("Software\\D")));
    reload();
    EXPECT_EQ(FRegistry::count(kRegUser, fregKey("Software"), false), 1);
    EXPECT_FALSE(Platform::RegistryStore::program().keyExists(kRegUser, "Software\\D"));
    EXPECT_FALSE(FRegistry::deleteKey(kRegUser, fregKey("Software\\D")));
    // A value path deletes just the value.
    EXPECT_TRUE(FRegistry::deleteKey(kRegUser, fregValue("Software\\Keep\\v")));
    EXPECT_TRUE(Platform::RegistryStore::program().keyExists(kRegUser, "Software\\Keep"));
    EXPECT_EQ(FRegistry::count(kRegUser, fregKey("Software\\Keep"), true), 0);
}

TEST_F(FRegistryTest, BackupOfAbsentValueHoldsMarkerAndRestoreDeletesBoth) {
    const FRegistryBackup backup("Undo");
    const FNPath path = fregValue("Software\\B\\Lang");
    ASSERT_TRUE(FRegistry::setWithBackup(kRegUser, path, backup, "German"));
    FString text;
    ASSERT_TRUE(FRegistry::getString(kRegUser, fregValue("Software\\B\\Undo.Lang"), text));
    EXPECT_STREQ(text.getText(), "~~~");
    ASSERT_TRUE(FRegistry::getString(kRegUser, path, text));
    EXPECT_STREQ(text.getText(), "German");
    EXPECT_TRUE(FRegistry::restoreBackup(kRegUser, path, backup));
    EXPECT_EQ(FRegistry::count(kRegUser, fregKey("Software\\B"), true), 0);
    // Nothing left to restore.
    EXPECT_FALSE(FRegistry::restoreBackup(kRegUser, path, backup));
}

TEST_F(FRegistryTest, UnchangedTextWritesNothing) {
    const FRegistryBackup backup("Undo");
    const FNPath path = fregValue("Software\\B\\Lang");
    ASSERT_TRUE(FRegistry::setString(kRegUser, path, "French"));
    const std::string before = fileBytes();
    ASSERT_FALSE(before.empty());
    EXPECT_TRUE(FRegistry::setWithBackup(kRegUser, path, backup, "French"));
    EXPECT_EQ(fileBytes(), before);
    EXPECT_EQ(FRegistry::count(kRegUser, fregKey("Software\\B"), true), 1);
}

TEST_F(FRegistryTest, RestoreUndoesOnlyTheLastChange) {
    const FRegistryBackup backup("Undo");
    const FNPath path = fregValue("Software\\B\\Lang");
    ASSERT_TRUE(FRegistry::setString(kRegUser, path, "one"));
    ASSERT_TRUE(FRegistry::setWithBackup(kRegUser, path, backup, "two"));
    ASSERT_TRUE(FRegistry::setWithBackup(kRegUser, path, backup, "three"));
    reload();
    EXPECT_TRUE(FRegistry::restoreBackup(kRegUser, path, backup));
    FString text;
    ASSERT_TRUE(FRegistry::getString(kRegUser, path, text));
    EXPECT_STREQ(text.getText(), "two");
    EXPECT_EQ(FRegistry::count(kRegUser, fregKey("Software\\B"), true), 1);
}

TEST_F(FRegistryTest, DefaultValueBackupIsNamedByBackupAlone) {
    FRegistryBackup::setApplicationName("Dravik4");
    const FRegistryBackup backup;  // empty name: the application's
    EXPECT_STREQ(backup.getName().getText(), "Dravik4.bak");
    const FNPath key = fregKey("Software\\F");
    ASSERT_TRUE(FRegistry::setString(kRegUser, key, "old"));
    ASSERT_TRUE(FRegistry::setWithBackup(kRegUser, key, backup, "new"));
    FString text;
    ASSERT_TRUE(FRegistry::getString(kRegUser, fregValue("Software\\F\\Dravik4.bak"), text));
    EXPECT_STREQ(text.getText(), "old");
    const FNPath value = fregValue("Software\\F\\V");
    ASSERT_TRUE(FRegistry::setWithBackup(kRegUser, value, backup, "x"));
    ASSERT_TRUE(FRegistry::getString(kRegUser, fregValue("Software\\F\\Dravik4.bak.V"), text));
    EXPECT_STREQ(text.getText(), "~~~");
    EXPECT_TRUE(FRegistry::restoreBackup(kRegUser, key, backup));
    ASSERT_TRUE(FRegistry::getString(kRegUser, key, text));
    EXPECT_STREQ(text.getText(), "old");
}

TEST_F(FRegistryTest, EntryAppliesChecksAndReverts) {
    const FRegistryBackup backup("Undo");
    CmRef<FRegistryEntry> entry(
        new FRegistryEntry(kRegUser, new FNPath("Software\\G\\Mode", kPathFile), "on"));
    EXPECT_FALSE(entry->isApplied());
    EXPECT_FALSE(entry->revert(nullptr));
    EXPECT_TRUE(entry->apply(&backup));
    EXPECT_TRUE(entry->isApplied());
    CmRef<FRegistryEntry> copy(static_cast<FRegistryEntry*>(entry->clone()));
    EXPECT_EQ(copy->getPath(), entry->getPath());
    EXPECT_EQ(copy->getRoot(), kRegUser);
    entry.reset();  // the copy's reference keeps the path
    EXPECT_TRUE(copy->isApplied());
    EXPECT_TRUE(copy->revert(&backup));
    EXPECT_FALSE(copy->isApplied());
    EXPECT_TRUE(copy->apply(nullptr));  // no backup: a plain write
    EXPECT_TRUE(copy->isApplied());
    EXPECT_FALSE(copy->revert(&backup));
}

TEST_F(FRegistryTest, CreatedEntryIsEmpty) {
    CmRef<CmObject> made(createObjectByName("FRegistryEntry"));
    ASSERT_TRUE(made);
    auto* entry = static_cast<FRegistryEntry*>(made.get());
    EXPECT_EQ(entry->getRoot(), 0);
    EXPECT_EQ(entry->getPath(), nullptr);
    EXPECT_EQ(entry->getText().length(), 0);
    EXPECT_FALSE(entry->apply(nullptr));
    CmRef<CmObject> backup(createObjectByName("FRegistryBackup"));
    ASSERT_TRUE(backup);
    EXPECT_STREQ(static_cast<FRegistryBackup*>(backup.get())->getName().getText(),
                 (std::string(FRegistryBackup::getApplicationName()) + ".bak").c_str());
}

}  // namespace
