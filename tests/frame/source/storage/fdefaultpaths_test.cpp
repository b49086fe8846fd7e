#include "frame/source/storage/fdefaultpaths.h"

#include <gtest/gtest.h>

#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fnpath.h"

namespace {

// Every test starts from an empty group and leaves one behind.
class FDefaultPaths : public ::testing::Test {
protected:
    void SetUp() override { defaultPathsGroup().removeAll(); }
    void TearDown() override { defaultPathsGroup().removeAll(); }
};

TEST_F(FDefaultPaths, KeysNameTheExtension) {
    FString key;
    ASSERT_TRUE(makeDefaultPathKey("wav", key));
    EXPECT_STREQ(key.getText(), "Default Path for \".wav\" Files");
    FString untouched("keep");
    EXPECT_FALSE(makeDefaultPathKey("", untouched));
    EXPECT_FALSE(makeDefaultPathKey(nullptr, untouched));
    EXPECT_STREQ(untouched.getText(), "keep");
}

TEST_F(FDefaultPaths, StoredFolderComesBackWithTheLoadingPathsKind) {
    FString key;
    ASSERT_TRUE(makeDefaultPathKey("wav", key));
    const FNPath chosen("C:\\Audio\\Takes", kPathFolder);
    ASSERT_TRUE(chosen.saveAsDefault(key.getText()));
    EXPECT_STREQ(defaultPathsGroup().getStringChars(key.getText()), "C:\\Audio\\Takes");

    FNPath remembered("\\old\\place.wav", kPathFile);
    remembered.setHidden(true);
    remembered.setFileType(FFileType("Wave", "WAVE", "wav"));
    ASSERT_TRUE(remembered.loadDefault(key.getText()));
    EXPECT_STREQ(remembered.folderText().getText(), "C:\\Audio\\");
    EXPECT_STREQ(remembered.getName().getText(), "Takes");
    EXPECT_TRUE(remembered.isFile());
    EXPECT_TRUE(remembered.isHidden());
    // The file type is not stored; the loaded text carries none.
    EXPECT_FALSE(remembered.fileTypeRecord().hasTypeInformation());
}

TEST_F(FDefaultPaths, GlobalDefaultUsesItsFixedKey) {
    const FNPath folder("\\home\\user\\projects", kPathFolder);
    ASSERT_TRUE(folder.saveAsDefault(kGlobalDefaultPathKey));
    EXPECT_STREQ(defaultPathsGroup().getStringChars("Global Default"), "\\home\\user\\projects");
    FNPath loaded(kPathFolder);
    ASSERT_TRUE(loaded.loadDefault("Global Default"));
    EXPECT_TRUE(loaded == folder);
}

TEST_F(FDefaultPaths, EmptyKeyStoresNothing) {
    const FNPath folder("\\a\\b", kPathFolder);
    EXPECT_FALSE(folder.saveAsDefault(""));
    EXPECT_FALSE(folder.saveAsDefault(nullptr));
    EXPECT_EQ(defaultPathsGroup().getAttributeCount(), 0);
}

TEST_F(FDefaultPaths, MissingKeyLeavesThePathUnchanged) {
    FNPath path("\\keep\\this.wav", kPathFile);
    EXPECT_FALSE(path.loadDefault("Default Path for \".aif\" Files"));
    EXPECT_FALSE(path.loadDefault(nullptr));
    EXPECT_STREQ(path.folderText().getText(), "\\keep\\");
    EXPECT_STREQ(path.getName().getText(), "this.wav");
}

TEST_F(FDefaultPaths, TypesWithTheSameExtensionShareOneDefault) {
    const FFileType wave("Wave", "WAVE", "wav");
    const FFileType broadcast("Broadcast Wave", "BWF ", "wav");
    FString first;
    FString second;
    ASSERT_TRUE(makeDefaultPathKey(wave.getExtension().getText(), first));
    ASSERT_TRUE(makeDefaultPathKey(broadcast.getExtension().getText(), second));
    FNPath("\\takes", kPathFolder).saveAsDefault(first.getText());
    FNPath loaded(kPathFolder);
    ASSERT_TRUE(loaded.loadDefault(second.getText()));
    EXPECT_STREQ(loaded.getName().getText(), "takes");
}

TEST_F(FDefaultPaths, LaterSaveReplacesTheEarlierOne) {
    ASSERT_TRUE(writeDefaultPathText("k", "\\one"));
    ASSERT_TRUE(writeDefaultPathText("k", "\\two"));
    FString text;
    ASSERT_TRUE(readDefaultPathText("k", text));
    EXPECT_STREQ(text.getText(), "\\two");
    EXPECT_EQ(defaultPathsGroup().getAttributeCount(), 1);
}

}  // namespace
