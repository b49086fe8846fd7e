#include "frame/source/storage/fnfileiterator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/fhostclasses.h"
#include "frame/source/storage/fnfilesystem.h"
#include "frame/source/storage/ihostpath.h"
#include "platform/files/diskpath.h"
#include "tests/support/tempfolder.h"

namespace {

namespace fs = std::filesystem;

// The shared temporary folder, with path texts and a way to fill it.
class FniTempFolder : public TestSupport::TempFolder {
public:
    FniTempFolder() : TestSupport::TempFolder("fni") {}
    std::string text(const std::string& relative = "") const {
        std::string result;
        Platform::fromDiskPath(relative.empty() ? path() : path() + "/" + relative, result);
        return result;
    }
    std::string at(const std::string& relative) const { return *this / relative; }
    void file(const std::string& relative, const std::string& content = "x") const {
        std::ofstream(at(relative), std::ios::binary) << content;
    }
};

// Names of every entry, in the order the iterator yields them.
std::vector<std::string> fniNames(FFileIterator& iterator) {
    std::vector<std::string> names;
    while (FPath* entry = iterator.next())
        names.emplace_back(entry->getName().getText());
    return names;
}

class FniTest : public ::testing::Test {
protected:
    FniTempFolder temp;
    void SetUp() override { ASSERT_FALSE(temp.path().empty()); }
    CmRef<FNPath> folder(const std::string& relative = "") const {
        return CmRef<FNPath>(new FNPath(temp.text(relative).c_str(), kPathFolder));
    }
};

TEST_F(FniTest, EmptyFolderYieldsNothing) {
    auto path = folder();
    FNFileIterator iterator(path.get(), false);
    EXPECT_EQ(iterator.current(), nullptr);
    EXPECT_EQ(iterator.next(), nullptr);
}

TEST_F(FniTest, EntriesComeSortedWithKindsAndSizes) {
    temp.file("b.wav", "12345");
    temp.file("A.txt");
    fs::create_directory(temp.at("c"));
    temp.file(".hidden");
    auto path = folder();
    FNFileIterator iterator(path.get(), true);

    FPath* first = iterator.next();
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->getName().getText(), ".hidden");
    EXPECT_FALSE(first->isVisible());
    FPath* second = iterator.next();
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second->getName().getText(), "A.txt");
    EXPECT_TRUE(second->isVisible());
    FPath* third = iterator.next();
    ASSERT_NE(third, nullptr);
    EXPECT_STREQ(third->getName().getText(), "b.wav");
    EXPECT_TRUE(third->isFile());
    EXPECT_EQ(static_cast<FNPath*>(third)->getCachedSize(), 5);
    FString full;
    third->getFullPath(full);
    EXPECT_EQ(std::string(full.getText()), temp.text("b.wav"));
    FPath* fourth = iterator.next();
    ASSERT_NE(fourth, nullptr);
    EXPECT_STREQ(fourth->getName().getText(), "c");
    EXPECT_TRUE(fourth->isFolder());
    EXPECT_EQ(iterator.next(), nullptr);

    iterator.reset();
    EXPECT_EQ(fniNames(iterator).size(), 4u);
}

TEST_F(FniTest, AllCapitalNamesKeepTheirCase) {
    temp.file("README");
    temp.file("DATA1");
    auto path = folder();
    FNFileIterator iterator(path.get(), false);
    EXPECT_EQ(fniNames(iterator), (std::vector<std::string>{"DATA1", "README"}));
}

TEST_F(FniTest, WildcardsFilterEntries) {
    temp.file("one.wav");
    temp.file("two.WAV");
    temp.file("three.aif");
    temp.file("four.wav.txt");
    struct Case {
        const char* pattern;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"*.wav", {"one.wav", "two.WAV"}},
        {"t*", {"three.aif", "two.WAV"}},
        {"???.wav", {"one.wav", "two.WAV"}},
        {"*.*", {"four.wav.txt", "one.wav", "three.aif", "two.WAV"}},
        {"*.mid", {}},
    };
    for (const Case& c : cases) {
        CmRef<FNPath> pattern(new FNPath(temp.text(c.pattern).c_str(), kPathFolder));
        FNFileIterator iterator(pattern.get(), false);
        std::vector<std::string> names;
        while (FPath* entry = iterator.next()) {
            names.emplace_back(entry->getName().getText());
            // Entries sit in the folder, not below the pattern.
            EXPECT_EQ(std::string(entry->folderText().getText()), temp.text() + "\\");
        }
        EXPECT_EQ(names, c.names) << c.pattern;
    }
}

TEST_F(FniTest, LinksAndLnkNamesAreShortcuts) {
    temp.file("target.txt");
    fs::create_directory(temp.at("dir"));
    temp.file("Song.lnk");
    fs::create_directory(temp.at("x.lnk"));
    fs::create_symlink(temp.at("target.txt"), temp.at("filelink"));
    fs::create_directory_symlink(temp.at("dir"), temp.at("dirlink"));
    fs::create_symlink(temp.at("nothing"), temp.at("dangling"));
    fs::create_symlink(temp.at("target.txt"), temp.at("short.lnk"));
    auto path = folder();
    FNFileIterator iterator(path.get(), false);
    struct Expected {
        const char* name;
        Krelthorn::int16 kind;
        bool link;
    };
    const Expected expected[] = {
        {"dangling", kPathShortcut, true},  {"dir", kPathFolder, false},
        {"dirlink", kPathShortcut, true},   {"filelink", kPathFile, true},
        {"short.lnk", kPathShortcut, true}, {"Song.lnk", kPathShortcut, false},
        {"target.txt", kPathFile, false},   {"x.lnk", kPathShortcut, false},
    };
    for (const Expected& e : expected) {
        EXPECT_EQ(iterator.isCurrentLink(), e.link) << e.name;
        FPath* entry = iterator.next();
        ASSERT_NE(entry, nullptr) << e.name;
        EXPECT_STREQ(entry->getName().getText(), e.name);
        EXPECT_EQ(entry->getKind(), e.kind) << e.name;
    }
    EXPECT_EQ(iterator.next(), nullptr);
}

TEST_F(FniTest, CloneListsOnItsOwn) {
    temp.file("a");
    temp.file("b");
    auto path = folder();
    FNFileIterator iterator(path.get(), true);
    ASSERT_NE(iterator.next(), nullptr);
    CmRef<CmObject> copy(iterator.clone());
    auto* clone = static_cast<FNFileIterator*>(copy.get());
    EXPECT_TRUE(clone->getMode());
    EXPECT_EQ(fniNames(*clone), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(fniNames(iterator), (std::vector<std::string>{"b"}));
}

TEST_F(FniTest, ForeignOrMissingFoldersEndAtOnce) {
    CmRef<FPath> plain(new FPath(temp.text().c_str(), kPathFolder));
    FNFileIterator foreign(plain.get(), false);
    EXPECT_EQ(foreign.next(), nullptr);
    auto missing = folder("none");
    FNFileIterator absent(missing.get(), false);
    EXPECT_EQ(absent.next(), nullptr);
    FNFileIterator empty;
    EXPECT_EQ(empty.current(), nullptr);
}

TEST_F(FniTest, WalkerListsEachFolderBeforeItsSubFoldersNewestFirst) {
    fs::create_directories(temp.at("A/A1"));
    fs::create_directory(temp.at("B"));
    temp.file("root.txt");
    temp.file("A/a.txt");
    temp.file("A/A1/deep.txt");
    temp.file("B/b.txt");
    fs::create_directory(temp.at(".hid"));
    temp.file(".hid/inside.txt");
    auto root = folder();
    FNFolderWalker walker(root.get());
    std::vector<std::string> names;
    while (FNPath* entry = walker.next())
        names.emplace_back(entry->getName().getText());
    const std::vector<std::string> expected = {".hid",  "A",     "B",  "root.txt",
                                               "b.txt", "a.txt", "A1", "deep.txt"};
    EXPECT_EQ(names, expected);

    walker.reset();
    std::size_t again = 0;
    while (walker.next())
        ++again;
    EXPECT_EQ(again, expected.size());
}

TEST_F(FniTest, WalkerDoesNotFollowALinkLoop) {
    fs::create_directories(temp.at("top/sub"));
    temp.file("top/sub/f.txt");
    fs::create_directory_symlink(temp.at("top"), temp.at("top/sub/loop"));
    fs::create_directory_symlink(temp.at("top/sub"), temp.at("top/sub/self"));
    auto top = folder("top");
    FNFolderWalker walker(top.get());
    std::vector<std::string> names;
    for (int guard = 0; guard < 100; ++guard) {
        FNPath* entry = walker.next();
        if (!entry) break;
        names.emplace_back(entry->getName().getText());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"sub", "f.txt", "loop", "self"}));
}

TEST_F(FniTest, WalkerTakesItsRootsFromAContainer) {
    fs::create_directory(temp.at("r1"));
    fs::create_directory(temp.at("r2"));
    temp.file("r1/one");
    temp.file("r2/two");
    CmRef<CmLinkedList> roots(new CmLinkedList);
    roots->setOwnership(kCmOwning);
    roots->add(folder("r1").detach());
    roots->add(folder("r2").detach());
    roots->add(folder("missing").detach());
    FNFolderWalker walker(roots.get());
    std::vector<std::string> names;
    while (FNPath* entry = walker.next())
        names.emplace_back(entry->getName().getText());
    EXPECT_EQ(names, (std::vector<std::string>{"one", "two"}));
}

}  // namespace

namespace {

TEST_F(FniTest, PluginFaceListsAFolderAfterInit) {
    temp.file("p1");
    temp.file("p2");
    runClassRegistrars();
    Krelthorn::FUnknown* made = createInstanceByUid(FNFileIterator::cid);
    ASSERT_NE(made, nullptr);
    auto* iterator = static_cast<Krelthorn::IHostFileIterator*>(made);
    EXPECT_EQ(iterator->nextEntry(), nullptr);  // no folder yet

    CmRef<CmObject> notAPath(new CmObject);
    EXPECT_EQ(iterator->init(notAPath.get(), 0), Krelthorn::kInvalidArgument);
    auto path = folder();
    ASSERT_EQ(iterator->init(static_cast<Krelthorn::IHostPath*>(path.get()), 1),
              Krelthorn::kResultOk);
    std::vector<std::string> names;
    while (Krelthorn::IHostPath* entry = iterator->nextEntry()) {
        char name[64] = {};
        ASSERT_EQ(entry->getNameText(name, sizeof name), Krelthorn::kResultOk);
        names.emplace_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"p1", "p2"}));
    EXPECT_EQ(iterator->rewind(), Krelthorn::kResultOk);
    EXPECT_NE(iterator->nextEntry(), nullptr);

    void* face = nullptr;
    ASSERT_EQ(made->queryInterface(FNFileIterator::cid, &face), Krelthorn::kResultOk);
    EXPECT_EQ(face, static_cast<void*>(iterator));
    iterator->release();
    iterator->release();
}

}  // namespace
