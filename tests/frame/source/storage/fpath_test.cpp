#include "frame/source/storage/fpath.h"

#include <gtest/gtest.h>

#include <cstring>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/fhostclasses.h"
#include "frame/source/storage/fnpath.h"

namespace {

using Krelthorn::int16;
using Krelthorn::int32;

struct FpathTextCase {
    const char* text;
    const char* folder;
    const char* name;
    int16 kind;
};

TEST(FPath, SetPathSplitsAtTheLastSeparator) {
    const FpathTextCase cases[] = {
        {"\\", "\\", "", kPathFolder},  // the base root
        {"\\a\\b\\file.txt", "\\a\\b\\", "file.txt", kPathFile},
        {"\\a\\b\\", "\\a\\", "b", kPathFile},  // one trailing separator goes
        {"a\\\\b", "a\\\\", "b", kPathFile},
        {"plain", "plain", "", kPathFile},  // no separator: the folder keeps the text
        {"", "", "", kPathFile},
    };
    for (const FpathTextCase& c : cases) {
        SCOPED_TRACE(c.text);
        FPath path(c.text, kPathFile);
        EXPECT_STREQ(path.folderText().getText(), c.folder);
        EXPECT_STREQ(path.getName().getText(), c.name);
        EXPECT_EQ(path.getKind(), c.kind);
    }
}

TEST(FPath, DescendFromBareDriveAddsSeparatorsAndMovesTheName) {
    FPath path("", "C:", kPathFolder);
    path.descend("a", kPathFolder);
    EXPECT_STREQ(path.folderText().getText(), "C:\\");
    EXPECT_STREQ(path.getName().getText(), "a");
    path.descend("take.wav", kPathFile);
    EXPECT_STREQ(path.folderText().getText(), "C:\\a\\");
    EXPECT_STREQ(path.getName().getText(), "take.wav");
    EXPECT_TRUE(path.isFile());
}

TEST(FPath, AscendMovesUpOneComponent) {
    FPath path("file", "C:\\a\\b\\", kPathFile);
    ASSERT_TRUE(path.ascend());
    EXPECT_STREQ(path.folderText().getText(), "C:\\a\\");
    EXPECT_STREQ(path.getName().getText(), "b");
    EXPECT_TRUE(path.isFolder());
}

TEST(FPath, AscendFromBaseRootKeepsTheSeparator) {
    FPath path("x", "\\", kPathFile);
    ASSERT_TRUE(path.ascend());
    EXPECT_STREQ(path.folderText().getText(), "\\");
    EXPECT_STREQ(path.getName().getText(), "");
    EXPECT_TRUE(path.isFolder());
    EXPECT_FALSE(path.ascend());
}

TEST(FPath, AscendOfSingleRelativeComponentFailsAndKeepsThePath) {
    FPath path("x", "sub\\", kPathFile);
    EXPECT_FALSE(path.ascend());
    EXPECT_STREQ(path.folderText().getText(), "sub\\");
    EXPECT_STREQ(path.getName().getText(), "x");
    EXPECT_TRUE(path.isFile());
    FPath empty;
    EXPECT_FALSE(empty.ascend());
}

TEST(FPath, ExtensionRules) {
    struct Case {
        const char* name;
        bool typed;             // with a file type whose extensions are wav and wave
        const char* extension;  // null: none
        const char* withoutExtension;
    };
    const Case cases[] = {
        {"archive.tar.gz", false, "gz", "archive.tar"},
        {"my file.old version", false, nullptr, "my file.old version"},
        {"noext", false, nullptr, "noext"},
        {"take.WAV", true, "WAV", "take"},
        {"take.wave", true, "wave", "take"},
        {"take.aiff", true, nullptr, "take.aiff"},
        {"trailing.", false, "", "trailing"},
    };
    const FFileType wave("Wave", "WAVE", "wav", "wave");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FPath path(c.name, "\\", kPathFile);
        if (c.typed) path.setFileType(wave);
        FString extension("unchanged");
        EXPECT_EQ(path.getExtension(extension), c.extension != nullptr);
        EXPECT_STREQ(extension.getText(), c.extension ? c.extension : "unchanged");
        FString stem;
        ASSERT_TRUE(path.getNameWithoutExtension(stem, true));
        EXPECT_STREQ(stem.getText(), c.withoutExtension);
    }
}

TEST(FPath, BaseDetermineFileTypeUsesTheExtensionOnly) {
    FPath typed("Song.MID", "\\", kPathFile);
    typed.determineFileType(true);
    EXPECT_STREQ(typed.fileTypeRecord().getExtension().getText(), "mid");
    EXPECT_STREQ(typed.fileTypeRecord().getSecondExtension().getText(), "mid");
    FPath bare("README", "\\", kPathFile);
    bare.determineFileType(false);
    EXPECT_STREQ(bare.fileTypeRecord().getExtension().getText(), "???");
}

TEST(FPath, FolderFileTypeIsDescribedAsDirectory) {
    FPath folder("docs", "\\", kPathFolder);
    EXPECT_STREQ(folder.getFileType().getDescription().getText(), "Directory");
}

TEST(FPath, IsInsideIsATextPrefixTest) {
    FPath folder("b", "C:\\a\\", kPathFolder);
    FPath sibling("bc", "C:\\a\\", kPathFile);
    EXPECT_TRUE(sibling.isInside(folder));  // prefix, not component
    EXPECT_TRUE(folder.isInside(folder));
    FPath notFolder("b", "C:\\a\\", kPathFile);
    EXPECT_FALSE(sibling.isInside(notFolder));
    FPath upper("BC", "C:\\A\\", kPathFile);
    EXPECT_FALSE(upper.isInside(folder));  // base paths compare with case
    FPath longer("x", "C:\\a\\b\\deeper\\", kPathFolder);
    EXPECT_FALSE(folder.isInside(longer));
    // Paths of different case rules are never inside each other.
    FNPath native("C:\\a\\bc", kPathFile);
    EXPECT_FALSE(native.isInside(folder));
}

TEST(FPath, HashFollowsTheShiftAndAddRule) {
    FPath path("\xE9", "a", kPathFile);  // a byte above 127 counts as negative
    const std::uint32_t n = 1000003u;
    std::uint32_t expected = 0;
    expected = (expected * 64u + static_cast<std::uint32_t>('a')) % n;
    expected = (expected * 64u + static_cast<std::uint32_t>(-23)) % n;
    EXPECT_EQ(path.hash(n), expected);
    EXPECT_EQ(path.hash(0), 0u);
}

TEST(FPath, EqualityNeedsAPathWithSameNameAndFolder) {
    CmRef<FPath> a(new FPath("x", "\\f\\", kPathFile));
    CmRef<FPath> b(new FPath("x", "\\f\\", kPathFolder));
    CmRef<FPath> c(new FPath("y", "\\f\\", kPathFile));
    CmRef<FFileType> notPath(new FFileType);
    EXPECT_TRUE(a->isEqual(b.get()));
    EXPECT_FALSE(a->isEqual(c.get()));
    EXPECT_FALSE(a->isEqual(notPath.get()));
    EXPECT_TRUE(*a == *b);
    EXPECT_TRUE(*a != *c);
}

TEST(FPath, CopyAndAssignmentKeepEveryMember) {
    FPath source("take.wav", "\\a\\", kPathShortcut);
    source.setHidden(true);
    source.setFileType(FFileType("Wave", "WAVE", "wav"));
    FPath copy(source);
    FPath assigned;
    assigned = source;
    for (const FPath* p : {&copy, &assigned}) {
        EXPECT_STREQ(p->getName().getText(), "take.wav");
        EXPECT_STREQ(p->folderText().getText(), "\\a\\");
        EXPECT_TRUE(p->isShortcut());
        EXPECT_FALSE(p->isVisible());
        EXPECT_STREQ(p->fileTypeRecord().getExtension().getText(), "wav");
    }
}

TEST(FPath, BaseHasNoBinaryFormAndNoUniqueNames) {
    FPath path("x", "\\", kPathFile);
    EXPECT_FALSE(path.makeUnique());
    EXPECT_STREQ(path.getName().getText(), "x");
}

// --- the host path face ---

TEST(FPathHost, AnswersBothIdentifiersWithAReference) {
    CmRef<FPath> path(new FPath("x", "\\", kPathFile));
    for (const Krelthorn::TUID* iid :
         {&Krelthorn::IHostPath::iid, &Krelthorn::IHostPath::iidAlternate}) {
        void* face = nullptr;
        ASSERT_EQ(path->queryInterface(*iid, &face), Krelthorn::kResultOk);
        EXPECT_EQ(face, static_cast<Krelthorn::IHostPath*>(path.get()));
        EXPECT_EQ(path->getRefCount(), 2);
        static_cast<Krelthorn::IHostPath*>(face)->release();
    }
    EXPECT_EQ(path->getRefCount(), 1);
}

TEST(FPathHost, TextOperationsCopyWholeTextsOrNothing) {
    CmRef<FPath> path(new FPath);
    Krelthorn::IHostPath* host = path.get();
    EXPECT_EQ(host->setPathText("\\music\\take.wav", 7), Krelthorn::kResultOk);
    int32 kind = -1;
    ASSERT_EQ(host->getKindValue(kind), Krelthorn::kResultOk);
    EXPECT_EQ(kind, kPathFile);  // kinds outside 1..3 become files

    char buffer[64];
    ASSERT_EQ(host->getPathText(buffer, sizeof buffer), Krelthorn::kResultOk);
    EXPECT_STREQ(buffer, "\\music\\take.wav");
    ASSERT_EQ(host->getFolderText(buffer, sizeof buffer), Krelthorn::kResultOk);
    EXPECT_STREQ(buffer, "\\music\\");
    ASSERT_EQ(host->getNameText(buffer, sizeof buffer), Krelthorn::kResultOk);
    EXPECT_STREQ(buffer, "take.wav");
    ASSERT_EQ(host->getExtensionText(buffer, sizeof buffer), Krelthorn::kResultOk);
    EXPECT_STREQ(buffer, "wav");
    ASSERT_EQ(host->getNameWithoutExtensionText(buffer, sizeof buffer), Krelthorn::kResultOk);
    EXPECT_STREQ(buffer, "take");

    char small[8];
    std::memset(small, 'z', sizeof small);
    EXPECT_EQ(host->getPathText(small, sizeof small), Krelthorn::kResultFalse);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(host->getPathText(nullptr, 100), Krelthorn::kResultFalse);

    EXPECT_EQ(host->descendTo("deeper", 1), Krelthorn::kResultOk);
    ASSERT_EQ(host->getPathText(buffer, sizeof buffer), Krelthorn::kResultOk);
    EXPECT_STREQ(buffer, "\\music\\take.wav\\deeper");
    ASSERT_EQ(host->getKindValue(kind), Krelthorn::kResultOk);
    EXPECT_EQ(kind, kPathFolder);
    EXPECT_EQ(host->ascendOne(), Krelthorn::kResultOk);
    EXPECT_EQ(host->makeUniqueName(), Krelthorn::kResultFalse);
}

TEST(FPathHost, ExtensionOf32CharactersIsRefused) {
    CmRef<FPath> path(new FPath);
    char buffer[64];
    path->setName("x.abcdefghijklmnopqrstuvwxyzABCDEF");  // 32 characters after the dot
    EXPECT_EQ(path->getExtensionText(buffer, sizeof buffer), Krelthorn::kResultFalse);
    path->setName("x.abcdefghijklmnopqrstuvwxyzABCDE");  // 31
    EXPECT_EQ(path->getExtensionText(buffer, sizeof buffer), Krelthorn::kResultOk);
    path->setName("none");
    EXPECT_EQ(path->getExtensionText(buffer, sizeof buffer), Krelthorn::kResultFalse);
}

TEST(FPathHost, FileTypeRecordCrossesBothWays) {
    CmRef<FPath> path(new FPath("a.wav", "\\", kPathFile));
    path->setFileType(FFileType("Wave File", "WAVE", "wav", "wave", "audio/wav"));
    FileTypeRecord record{};
    ASSERT_EQ(path->getFileTypeRecord(record), Krelthorn::kResultOk);
    EXPECT_EQ(record.type, FFileType::typeCodeFromText("WAVE"));
    EXPECT_STREQ(record.extension, "wav");
    EXPECT_STREQ(record.description, "Wave File");

    FileTypeRecord in{};
    in.type = FFileType::typeCodeFromText("AIFF");
    std::strcpy(in.extension, "AIF");
    std::strcpy(in.description, "Audio");
    ASSERT_EQ(path->setFileTypeRecord(in), Krelthorn::kResultOk);
    EXPECT_STREQ(path->fileTypeRecord().getExtension().getText(), "aif");
    EXPECT_STREQ(path->fileTypeRecord().getSecondExtension().getText(), "");
    EXPECT_STREQ(path->fileTypeRecord().getMimeType().getText(), "");
}

TEST(FPathHost, CloneHandsOutAnIndependentPath) {
    CmRef<FPath> path(new FPath("a", "\\x\\", kPathFile));
    Krelthorn::IHostPath* copy = nullptr;
    ASSERT_EQ(path->clonePath(copy), Krelthorn::kResultOk);
    ASSERT_NE(copy, nullptr);
    copy->setNameText("b");
    char buffer[32];
    copy->getPathText(buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "\\x\\b");
    EXPECT_STREQ(path->getName().getText(), "a");
    copy->release();
}

TEST(FPathHost, ComponentCreatorMakesEmptyNativePaths) {
    runClassRegistrars();
    Krelthorn::FUnknown* made = createInstanceByUid(Krelthorn::IHostPath::iid);
    ASSERT_NE(made, nullptr);
    CmObject* object = objectFromUnknown(made, "FNPath");
    ASSERT_NE(object, nullptr);
    EXPECT_STREQ(static_cast<FNPath*>(object)->getName().getText(), "");
    made->release();
}

}  // namespace
