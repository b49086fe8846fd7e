#include "frame/source/storage/fvfilesystem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "frame/source/storage/ffiletype.h"
#include "frame/source/storage/fnfilesystem.h"
#include "frame/source/storage/fnpath.h"
#include "frame/source/storage/fpath.h"
#include "frame/source/storage/fstream.h"
#include "platform/files/diskpath.h"
#include "tests/support/tempfolder.h"

using Krelthorn::int32;

namespace {

namespace vfsfs = std::filesystem;

void vfsWrite(const std::string& disk, const std::string& content) {
    std::ofstream out(disk, std::ios::binary);
    out << content;
}

std::string vfsRead(const std::string& disk) {
    std::ifstream in(disk, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string vfsText(const std::string& disk) {
    std::string text;
    Platform::fromDiskPath(disk, text);
    return text;
}

CmRef<FPath> vfsPath(const char* text, Krelthorn::int16 kind = kPathFile) {
    return CmRef<FPath>(new FPath(text, kind));
}

std::string vfsFull(const FPath* path) {
    FString text;
    path->getFullPath(text);
    return text.getText();
}

std::string vfsReadStream(FFileSystem& system, FPath* path) {
    FStream* stream = system.openFile(path, FFileSystem::kRead | FFileSystem::kShareRead);
    if (!stream) return "<none>";
    std::string content;
    char buffer[256];
    for (Krelthorn::int64 got; (got = stream->readRaw(buffer, sizeof buffer)) > 0;)
        content.append(buffer, static_cast<std::size_t>(got));
    system.closeStream(stream);
    return content;
}

// A skin folder with a file, a sub-folder and a file beside the folder that must stay
// out of reach.
class VfsFolderTest : public ::testing::Test {
protected:
    TestSupport::TempFolder temp{"vfs"};
    std::string skin;

    void SetUp() override {
        ASSERT_FALSE(temp.path().empty());
        skin = temp / "skin";
        vfsfs::create_directories(skin + "/bitmaps");
        vfsWrite(skin + "/skin.xml", "<skin/>");
        vfsWrite(skin + "/bitmaps/knob.png", "PNG");
        vfsWrite(temp / "secret.txt", "outside");
    }

    CmRef<FVFileSystem> mount(bool readOnly) {
        CmRef<FNPath> location(new FNPath(vfsText(skin).c_str(), kPathFolder));
        return CmRef<FVFileSystem>(new FVFileSystem(location.get(), readOnly));
    }
};

TEST_F(VfsFolderTest, ReadOnlyMountOpensFilesAndRefusesWrites) {
    auto vfs = mount(true);
    ASSERT_TRUE(vfs->isMounted());
    EXPECT_FALSE(vfs->isWritable());
    auto file = vfsPath("\\skin.xml");
    EXPECT_EQ(vfsReadStream(*vfs, file.get()), "<skin/>");
    EXPECT_TRUE(vfs->fileExists(file.get()));
    EXPECT_EQ(vfs->getFileSize(file.get()), 7);

    EXPECT_EQ(vfs->createFile(file.get(), FFileSystem::kWrite), nullptr);
    EXPECT_EQ(vfs->openFile(file.get(), FFileSystem::kRead | FFileSystem::kWrite), nullptr);
    EXPECT_FALSE(vfs->removeFile(file.get()));
    EXPECT_FALSE(vfs->renameFile(file.get(), "other.xml"));
    EXPECT_FALSE(vfs->createFolder(vfsPath("\\made", kPathFolder).get()));
    EXPECT_FALSE(vfs->removeFolder(vfsPath("\\bitmaps", kPathFolder).get(), true));
    EXPECT_FALSE(vfs->moveFile(file.get(), vfsPath("\\moved.xml").get(), false));
    EXPECT_EQ(vfsRead(skin + "/skin.xml"), "<skin/>");
    EXPECT_TRUE(vfsfs::exists(skin + "/bitmaps/knob.png"));
    EXPECT_FALSE(vfsfs::exists(skin + "/made"));
    EXPECT_FALSE(vfsfs::exists(skin + "/moved.xml"));
}

TEST_F(VfsFolderTest, ReadOnlyMountRefusesCopyingIntoIt) {
    auto vfs = mount(true);
    EXPECT_EQ(vfs->copyFile(vfsPath("\\skin.xml").get(), vfsPath("\\copy.xml").get()), nullptr);
    EXPECT_FALSE(vfsfs::exists(skin + "/copy.xml"));

    auto writable = mount(false);
    auto destination = vfsPath("\\copy.xml");
    EXPECT_EQ(writable->copyFile(vfsPath("\\skin.xml").get(), destination.get()),
              destination.get());
    EXPECT_EQ(vfsRead(skin + "/copy.xml"), "<skin/>");
}

TEST_F(VfsFolderTest, WritableMountCreatesInsideTheLocation) {
    auto vfs = mount(false);
    FStream* stream = vfs->createFile(vfsPath("\\new\\made.txt").get(), FFileSystem::kWrite);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->writeRaw("abc", 3), 3);
    EXPECT_TRUE(vfs->closeStream(stream));
    EXPECT_EQ(vfsRead(skin + "/new/made.txt"), "abc");

    vfs->setWritable(false);
    EXPECT_EQ(vfs->createFile(vfsPath("\\other.txt").get(), FFileSystem::kWrite), nullptr);
    EXPECT_FALSE(vfsfs::exists(skin + "/other.txt"));
}

TEST_F(VfsFolderTest, DotComponentsCannotLeaveTheLocation) {
    auto vfs = mount(false);
    for (const char* text : {"\\..\\secret.txt", "..\\secret.txt", "\\bitmaps\\..\\..\\secret.txt",
                             "\\.\\skin.xml", "\\bitmaps\\.\\knob.png"}) {
        SCOPED_TRACE(text);
        auto path = vfsPath(text);
        CmRef<FPath> translated(vfs->toUnderlying(path.get()));
        EXPECT_FALSE(translated);
        EXPECT_FALSE(vfs->fileExists(path.get()));
        EXPECT_EQ(vfs->openFile(path.get(), FFileSystem::kRead), nullptr);
        EXPECT_EQ(vfs->createFile(path.get(), FFileSystem::kWrite), nullptr);
        EXPECT_FALSE(vfs->removeFile(path.get()));
    }
    EXPECT_EQ(vfsRead(temp / "secret.txt"), "outside");
    // Names that merely begin with dots are ordinary names.
    vfsWrite(skin + "/..hidden", "h");
    EXPECT_TRUE(vfs->fileExists(vfsPath("\\..hidden").get()));
}

TEST_F(VfsFolderTest, TranslationDescendsOnlyIntoNonEmptyComponents) {
    auto vfs = mount(true);
    const std::string root = vfsText(skin);
    struct Case {
        const char* text;
        Krelthorn::int16 kind;
        std::string expected;
        bool folder;
    };
    const Case cases[] = {
        {"\\bitmaps\\knob.png", kPathFile, root + "\\bitmaps\\knob.png", false},
        {"bitmaps\\knob.png", kPathFile, root + "\\bitmaps\\knob.png", false},
        {"\\bitmaps\\\\knob.png", kPathFile, root + "\\bitmaps\\knob.png", false},
        {"\\\\bitmaps\\knob.png", kPathFile, root + "\\bitmaps\\knob.png", false},
        {"\\bitmaps", kPathFolder, root + "\\bitmaps", true},
        {"\\", kPathFolder, root, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto path = vfsPath(c.text, c.kind);
        CmRef<FPath> translated(vfs->toUnderlying(path.get()));
        ASSERT_TRUE(translated);
        EXPECT_TRUE(translated->isA("FNPath"));
        EXPECT_EQ(vfsFull(translated.get()), c.expected);
        EXPECT_EQ(translated->isFolder(), c.folder);
    }
    EXPECT_TRUE(vfs->fileExists(vfsPath("\\bitmaps\\\\knob.png").get()));
}

TEST_F(VfsFolderTest, FromUnderlyingStripsOnlyALeadingRoot) {
    auto vfs = mount(true);
    const std::string root = vfsText(skin);
    struct Case {
        std::string underlying;
        std::string expected;
    };
    const Case cases[] = {
        {root + "\\bitmaps\\knob.png", "\\bitmaps\\knob.png"},
        {root + "\\skin.xml", "\\skin.xml"},
        // The root's text inside another path is no prefix.
        {"\\elsewhere" + root + "\\a.png", "\\elsewhere" + root + "\\a.png"},
        // A sibling whose name begins like the root's is outside it.
        {root + "ny\\a.png", root + "ny\\a.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.underlying);
        CmRef<FNPath> native(new FNPath(c.underlying.c_str(), kPathFile));
        CmRef<FPath> back(vfs->fromUnderlying(native.get()));
        ASSERT_TRUE(back);
        EXPECT_EQ(vfsFull(back.get()), c.expected);
        EXPECT_TRUE(back->isFile());
    }
}

TEST_F(VfsFolderTest, IteratorListsEntriesAsVirtualPaths) {
    auto vfs = mount(true);
    auto root = vfsPath("\\", kPathFolder);
    auto iterator = vfs->newIterator(root.get(), true);
    ASSERT_TRUE(iterator);
    EXPECT_TRUE(iterator->isA("FVFileIterator"));
    EXPECT_EQ(iterator->current(), nullptr);
    std::set<std::string> seen;
    while (FPath* entry = iterator->next()) {
        EXPECT_EQ(iterator->current(), entry);
        seen.insert(vfsFull(entry) + (entry->isFolder() ? "/" : ""));
    }
    EXPECT_EQ(seen, (std::set<std::string>{"\\bitmaps/", "\\skin.xml"}));
    EXPECT_EQ(iterator->current(), nullptr);

    EXPECT_FALSE(vfs->newIterator(vfsPath("\\missing", kPathFolder).get(), true));
    EXPECT_EQ(vfs->countFiles(root.get(), false, true), 2);
}

TEST_F(VfsFolderTest, CopyFolderFilesCopiesEveryFile) {
    vfsfs::create_directories(temp / "target");
    auto source = mount(true);
    CmRef<FNPath> targetLocation(new FNPath(vfsText(temp / "target").c_str(), kPathFolder));
    CmRef<FVFileSystem> target(new FVFileSystem(targetLocation.get(), false));
    vfsWrite(skin + "/second.txt", "two");

    EXPECT_TRUE(
        FVFileSystem::copyFolderFiles(*source, vfsPath("\\", kPathFolder).get(), *target, nullptr));
    EXPECT_EQ(vfsRead(temp / "target/skin.xml"), "<skin/>");
    EXPECT_EQ(vfsRead(temp / "target/second.txt"), "two");
    EXPECT_FALSE(vfsfs::exists(temp / "target/bitmaps"));

    // Overwrites what is there.
    vfsWrite(skin + "/skin.xml", "<changed/>");
    EXPECT_TRUE(
        FVFileSystem::copyFolderFiles(*source, vfsPath("\\", kPathFolder).get(), *target, nullptr));
    EXPECT_EQ(vfsRead(temp / "target/skin.xml"), "<changed/>");

    // A read-only destination takes nothing.
    CmRef<FVFileSystem> locked(new FVFileSystem(targetLocation.get(), true));
    vfsWrite(skin + "/third.txt", "3");
    EXPECT_FALSE(
        FVFileSystem::copyFolderFiles(*source, vfsPath("\\", kPathFolder).get(), *locked, nullptr));
    EXPECT_FALSE(vfsfs::exists(temp / "target/third.txt"));
    // A folder that cannot be listed copies nothing and is no failure.
    EXPECT_TRUE(FVFileSystem::copyFolderFiles(*source, vfsPath("\\none", kPathFolder).get(),
                                              *target, nullptr));
}

TEST_F(VfsFolderTest, CloneSharesTheMount) {
    auto vfs = mount(true);
    CmRef<FVFileSystem> copy(static_cast<FVFileSystem*>(vfs->clone()));
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->isMounted());
    EXPECT_EQ(copy->getUnderlying(), vfs->getUnderlying());
    EXPECT_EQ(copy->getRootFolder(), vfs->getRootFolder());
    EXPECT_FALSE(copy->isWritable());
    vfs.reset();
    EXPECT_EQ(vfsReadStream(*copy, vfsPath("\\skin.xml").get()), "<skin/>");
}

TEST_F(VfsFolderTest, OverAGivenFileSystemPathsPassUnchanged) {
    auto inner = mount(false);
    CmRef<FVFileSystem> outer(new FVFileSystem(inner.detach(), true));
    ASSERT_TRUE(outer->isMounted());
    EXPECT_EQ(outer->getRootFolder(), nullptr);
    auto file = vfsPath("\\skin.xml");
    CmRef<FPath> translated(outer->toUnderlying(file.get()));
    ASSERT_TRUE(translated);
    EXPECT_EQ(vfsFull(translated.get()), "\\skin.xml");
    EXPECT_EQ(vfsReadStream(*outer, file.get()), "<skin/>");
    // The outer read-only flag rules, whatever the inner one says.
    EXPECT_EQ(outer->createFile(vfsPath("\\made.txt").get(), FFileSystem::kWrite), nullptr);
    EXPECT_FALSE(vfsfs::exists(skin + "/made.txt"));
}

// --- handlers ---

// The folder a test handler mounts: set by the test that uses it.
std::string gVfsHandlerFolder;
int gVfsHandlerCalls = 0;

FFileSystem* vfsTestFactory(FPath* location) {
    ++gVfsHandlerCalls;
    if (!location || gVfsHandlerFolder.empty()) return nullptr;
    CmRef<FNPath> folder(new FNPath(vfsText(gVfsHandlerFolder).c_str(), kPathFolder));
    return new FVFileSystem(folder.get(), false);
}

FFileType& vfsTestType() {
    static FFileType type("Test package", "TPAK", "vfstpak");
    return type;
}

void vfsRegisterTestHandler() {
    static const bool registered = registerVfsHandler(&vfsTestType(), &vfsTestFactory);
    ASSERT_TRUE(registered);
}

TEST(FVfsHandler, RegistrationRefusesMissingParts) {
    const int32 before = countVfsHandlers();
    EXPECT_FALSE(registerVfsHandler(nullptr, &vfsTestFactory));
    EXPECT_FALSE(registerVfsHandler(&vfsTestType(), nullptr));
    EXPECT_EQ(countVfsHandlers(), before);
}

TEST_F(VfsFolderTest, FileOfARegisteredTypeMountsThroughItsHandler) {
    vfsRegisterTestHandler();
    gVfsHandlerFolder = skin;
    const int calls = gVfsHandlerCalls;
    vfsWrite(temp / "pack.vfstpak", "packed");
    CmRef<FNPath> location(new FNPath(vfsText(temp / "pack.vfstpak").c_str(), kPathFile));
    CmRef<FVFileSystem> vfs(new FVFileSystem(location.get(), true));
    gVfsHandlerFolder.clear();
    EXPECT_EQ(gVfsHandlerCalls, calls + 1);
    ASSERT_TRUE(vfs->isMounted());
    EXPECT_EQ(vfs->getRootFolder(), nullptr);
    EXPECT_EQ(vfsReadStream(*vfs, vfsPath("\\bitmaps\\knob.png").get()), "PNG");
    EXPECT_EQ(vfs->createFile(vfsPath("\\made.txt").get(), FFileSystem::kWrite), nullptr);
}

TEST_F(VfsFolderTest, FileOfATypeWithoutHandlerIsNotMounted) {
    vfsWrite(temp / "data.vfsnone", "x");
    CmRef<FNPath> location(new FNPath(vfsText(temp / "data.vfsnone").c_str(), kPathFile));
    CmRef<FVFileSystem> vfs(new FVFileSystem(location.get(), false));
    EXPECT_FALSE(vfs->isMounted());
    auto file = vfsPath("\\skin.xml");
    EXPECT_FALSE(vfs->fileExists(file.get()));
    EXPECT_EQ(vfs->openFile(file.get(), FFileSystem::kRead), nullptr);
    EXPECT_EQ(vfs->getFileSize(file.get()), 0);
    EXPECT_FALSE(vfs->newIterator(vfsPath("\\", kPathFolder).get(), true));
    Krelthorn::String name("stale");
    EXPECT_FALSE(vfs->getVolumeName(file.get(), name));
    EXPECT_EQ(name.length(), 0);
    EXPECT_FALSE(vfs->closeStream(nullptr));
}

}  // namespace
