#include "frame/source/storage/ffilearchive.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame/source/base/cmtime.h"
#include "frame/source/storage/ffilestream.h"
#include "frame/source/storage/fmemorystream.h"
#include "frame/source/storage/fnfilesystem.h"
#include "frame/source/storage/ufilearchivelocalhook.h"
#include "platform/files/specialfolders.h"
#include "tests/platform/files/filestestfolder.h"

using namespace Krelthorn;

namespace {

// A format-less node: the test sets name, kind, offset and sizes itself.
class FfaTestNode : public FFileArchiveNode {
    CM_DECLARE_CLASS(FfaTestNode, FFileArchiveNode)
public:
    FfaTestNode() = default;
    explicit FfaTestNode(bool isFolderNode) : folder(isFolderNode) {}

    bool isFolder() const override { return folder; }
    const FString& getName() const override { return name; }
    const FString& getDisplayName() const override { return name; }
    void setName(const char* text) override { name.assignChars(text); }
    int64 getOffset() const override { return offset; }
    int64 getSize() const override { return size; }
    int64 getUnpackedSize() const override { return unpacked; }

    bool folder = false;
    FString name;
    int64 offset = -1;
    int64 size = 0;
    int64 unpacked = 0;
};

CM_DEFINE_CLASS(FfaTestNode, FFileArchiveNode);

// A format-less archive: the tree is filled by the test through makePath.
class FfaTestArchive : public FFileArchive {
public:
    using FFileArchive::FFileArchive;

    FFileArchiveNode* createNode(bool isFolder) override { return new FfaTestNode(isFolder); }

    // A file entry whose bytes lie at [offset, offset + size) of the archive file.
    FfaTestNode* addStored(const char* entry, int64 offset, int64 size) {
        FPath path(entry, kPathFile);
        auto* node = static_cast<FfaTestNode*>(makePath(&path));
        if (node) {
            node->offset = offset;
            node->size = size;
            node->unpacked = size;
        }
        return node;
    }
    FfaTestNode* addFolder(const char* entry) {
        FPath path(entry, kPathFolder);
        return static_cast<FfaTestNode*>(makePath(&path));
    }
    using FFileArchive::adoptRoot;
};

// The archive file's bytes: a header, then the stored entries.
constexpr char kFfaContent[] = "HEADER--hello archive|second file|third";
constexpr int64 kFfaHelloAt = 8;
constexpr int64 kFfaHelloSize = 13;  // "hello archive"
constexpr int64 kFfaSecondAt = 22;
constexpr int64 kFfaSecondSize = 11;  // "second file"
constexpr int64 kFfaThirdAt = 34;
constexpr int64 kFfaThirdSize = 5;  // "third"

CmRef<FNPath> ffaNative(const std::string& disk, int16 kind) {
    return CmRef<FNPath>(new FNPath(disk.c_str(), kind));
}

std::string ffaDisk(const FPath* path) {
    std::string disk;
    return FNFileSystem::diskPathOf(path, disk) ? disk : std::string();
}

std::string ffaReadAll(FStream* stream) {
    std::string out;
    char buffer[64];
    for (;;) {
        const int64 got = stream->readRaw(buffer, sizeof buffer);
        if (got <= 0) break;
        out.append(buffer, static_cast<size_t>(got));
    }
    return out;
}

// Reads an entry through the archive and closes the stream again.
std::string ffaReadEntry(FFileArchive& archive, const char* entry) {
    FPath path(entry, kPathFile);
    FStream* stream = archive.openFile(&path, FFileSystem::kRead);
    if (!stream) return "<none>";
    std::string text = ffaReadAll(stream);
    archive.closeStream(stream);
    return text;
}

std::vector<std::string> ffaList(FFileArchive& archive, const char* folder) {
    FPath path(folder, kPathFolder);
    std::vector<std::string> names;
    std::unique_ptr<FFileIterator> iterator = archive.newIterator(&path, true);
    if (!iterator) return {"<none>"};
    while (FPath* entry = iterator->next()) {
        FString full;
        entry->getFullPath(full);
        names.push_back(std::string(full.getText()) + (entry->isFolder() ? "/" : ""));
    }
    return names;
}

class FFileArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(temp.path().empty());
        archiveDisk = temp / "Skin.krf";
        ASSERT_TRUE(FilesTest::writeText(archiveDisk, kFfaContent));
        archivePath = ffaNative(archiveDisk, kPathFile);
        archive.reset(new FfaTestArchive(*archivePath));
        ASSERT_TRUE(archive->open());
        ASSERT_TRUE(archive->addStored("\\a\\b.png", kFfaHelloAt, kFfaHelloSize));
        ASSERT_TRUE(archive->addStored("\\a\\c.txt", kFfaSecondAt, kFfaSecondSize));
        ASSERT_TRUE(archive->addFolder("\\a\\empty"));
        ASSERT_TRUE(archive->addStored("\\top.txt", kFfaThirdAt, kFfaThirdSize));
    }

    std::string archiveBytes() const { return FilesTest::readText(archiveDisk).value_or("<gone>"); }

    FilesTest::TempFolder temp;
    std::string archiveDisk;
    CmRef<FNPath> archivePath;
    CmRef<FfaTestArchive> archive;
};

TEST_F(FFileArchiveTest, FindsEntriesWithoutCase) {
    const struct {
        const char* text;
        int16 kind;
        const char* expected;  // name of the node found, null for none
    } cases[] = {
        {"\\A\\B.PNG", kPathFile, "b.png"},
        {"\\a\\c.txt", kPathFile, "c.txt"},
        {"\\A", kPathFolder, "a"},
        {"\\a\\EMPTY", kPathFolder, "empty"},
        {"\\a\\missing", kPathFile, nullptr},
        {"\\b.png", kPathFile, nullptr},
        {"\\top.txt\\x", kPathFile, nullptr},
    };
    for (const auto& c : cases) {
        FPath path(c.text, c.kind);
        FFileArchiveNode* node = archive->findNode(&path);
        if (!c.expected) {
            EXPECT_EQ(node, nullptr) << c.text;
            continue;
        }
        ASSERT_NE(node, nullptr) << c.text;
        EXPECT_STREQ(node->getName().getText(), c.expected) << c.text;
    }
    FPath rootPath("\\", kPathFolder);
    EXPECT_EQ(archive->findNode(&rootPath), archive->getRoot());
    EXPECT_EQ(ffaReadEntry(*archive, "\\A\\B.PNG"), "hello archive");
}

TEST_F(FFileArchiveTest, MakePathTrimsNamesAndReusesFolders) {
    FPath spaced("\\ A \\  x.txt ", kPathFile);
    FFileArchiveNode* made = archive->makePath(&spaced);
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->getName().getText(), "x.txt");
    FPath existing("\\a", kPathFolder);
    EXPECT_EQ(made->getParent(), archive->findNode(&existing));
    EXPECT_EQ(ffaList(*archive, "\\a"),
              (std::vector<std::string>{"\\a\\b.png", "\\a\\c.txt", "\\a\\empty/", "\\a\\x.txt"}));
    FPath folder("\\a\\empty\\deeper", kPathFolder);
    FFileArchiveNode* deeper = archive->makePath(&folder);
    ASSERT_NE(deeper, nullptr);
    EXPECT_TRUE(deeper->isFolder());
    EXPECT_EQ(archive->makePath(&folder), deeper);  // folders are found, not made twice
    FPath noName("\\a\\ ", kPathFile);
    EXPECT_EQ(archive->makePath(&noName), nullptr);
}

TEST_F(FFileArchiveTest, EntryPathsNameTheirFolders) {
    FPath path("\\A\\B.PNG", kPathFile);
    CmRef<FPath> own = archive->getEntryPath(archive->findNode(&path));
    ASSERT_TRUE(own);
    EXPECT_STREQ(own->folderText().getText(), "\\a\\");
    EXPECT_STREQ(own->getName().getText(), "b.png");
    EXPECT_TRUE(own->isFile());
    CmRef<FPath> rootPath = archive->getEntryPath(archive->getRoot());
    ASSERT_TRUE(rootPath);
    EXPECT_TRUE(rootPath->isRootPath());
    EXPECT_TRUE(rootPath->isFolder());
}

TEST_F(FFileArchiveTest, WritingWorksOnALocalCopyAndLeavesTheArchiveAlone) {
    const std::string before = archiveBytes();
    FPath entry("\\a\\b.png", kPathFile);
    FStream* stream = archive->openFile(&entry, FFileSystem::kRead | FFileSystem::kWrite);
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(stream->isA("FFileStream"));
    // The copy starts with the entry's bytes.
    EXPECT_EQ(ffaReadAll(stream), "hello archive");
    stream->seek(0, IBStream::kSeekSet);
    EXPECT_EQ(stream->writeRaw("HELLO", 5), 5);
    EXPECT_TRUE(archive->closeStream(stream));

    EXPECT_EQ(archiveBytes(), before);
    FFileArchiveNode* node = archive->findNode(&entry);
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->hasLocalCopy());
    EXPECT_EQ(ffaReadEntry(*archive, "\\A\\B.png"), "HELLO archive");
    EXPECT_EQ(archive->getFileSize(&entry), kFfaHelloSize);

    // The copy lies inside the cache folder, under the entry's own spelling.
    CmRef<FNPath> local = archive->getLocalPath(&entry, node);
    ASSERT_TRUE(local);
    ASSERT_NE(archive->getCacheFolder(), nullptr);
    EXPECT_TRUE(local->isInside(*archive->getCacheFolder()));
    EXPECT_EQ(FilesTest::readText(ffaDisk(local.get())).value_or(""), "HELLO archive");
}

TEST_F(FFileArchiveTest, AnEmptyEntryOpensForWritingAsAnEmptyCopy) {
    ASSERT_TRUE(archive->addStored("\\blank.txt", 0, 0));
    EXPECT_EQ(ffaReadEntry(*archive, "\\blank.txt"), "<none>");  // nothing stored to read
    FPath entry("\\blank.txt", kPathFile);
    FStream* stream = archive->openFile(&entry, FFileSystem::kWrite);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->writeRaw("new", 3), 3);
    archive->closeStream(stream);
    EXPECT_EQ(ffaReadEntry(*archive, "\\blank.txt"), "new");
}

TEST_F(FFileArchiveTest, CreatingANewPathMakesFolderAndFileListedAtOnce) {
    const std::string before = archiveBytes();
    FPath entry("\\new\\x.txt", kPathFile);
    FStream* stream = archive->createFile(&entry, FFileSystem::kWrite);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->writeRaw("fresh", 5), 5);
    archive->closeStream(stream);

    EXPECT_EQ(ffaList(*archive, "\\"), (std::vector<std::string>{"\\a/", "\\top.txt", "\\new/"}));
    EXPECT_EQ(ffaList(*archive, "\\new"), (std::vector<std::string>{"\\new\\x.txt"}));
    EXPECT_TRUE(archive->fileExists(&entry));
    EXPECT_EQ(ffaReadEntry(*archive, "\\new\\x.txt"), "fresh");
    EXPECT_EQ(archive->getFileSize(&entry), 5);
    EXPECT_EQ(archiveBytes(), before);

    // A folder is not a file to create, and a file does not become a folder.
    FPath folderAsFile("\\a", kPathFile);
    EXPECT_EQ(archive->createFile(&folderAsFile, FFileSystem::kWrite), nullptr);
    FPath throughFile("\\top.txt\\inner.txt", kPathFile);
    EXPECT_EQ(archive->createFile(&throughFile, FFileSystem::kWrite), nullptr);
    EXPECT_EQ(ffaList(*archive, "\\"), (std::vector<std::string>{"\\a/", "\\top.txt", "\\new/"}));
}

TEST_F(FFileArchiveTest, ARemovedEntryIsGoneButItsBytesStayInTheArchive) {
    const std::string before = archiveBytes();
    FPath entry("\\a\\b.png", kPathFile);
    // With a local copy: the copy goes too.
    FStream* stream = archive->openFile(&entry, FFileSystem::kWrite);
    ASSERT_NE(stream, nullptr);
    archive->closeStream(stream);
    CmRef<FNPath> local = archive->getLocalPath(&entry, archive->findNode(&entry));
    ASSERT_TRUE(local);
    ASSERT_TRUE(FilesTest::exists(ffaDisk(local.get())));

    EXPECT_TRUE(archive->removeFile(&entry));
    EXPECT_FALSE(FilesTest::exists(ffaDisk(local.get())));
    EXPECT_FALSE(archive->fileExists(&entry));
    EXPECT_EQ(archive->openFile(&entry, FFileSystem::kRead), nullptr);
    EXPECT_EQ(archive->openFile(&entry, FFileSystem::kWrite), nullptr);
    EXPECT_FALSE(archive->renameFile(&entry, "z.png"));
    EXPECT_FALSE(archive->removeFile(&entry));
    EXPECT_EQ(archive->getFileSize(&entry), 0);
    EXPECT_EQ(ffaList(*archive, "\\a"), (std::vector<std::string>{"\\a\\c.txt", "\\a\\empty/"}));
    EXPECT_EQ(archiveBytes(), before);

    // Creating it anew gives a fresh entry.
    FStream* created = archive->createFile(&entry, FFileSystem::kWrite);
    ASSERT_NE(created, nullptr);
    created->writeRaw("again", 5);
    archive->closeStream(created);
    EXPECT_EQ(ffaReadEntry(*archive, "\\a\\b.png"), "again");
}

TEST_F(FFileArchiveTest, ARemovedFolderTakesItsEntriesAlong) {
    FPath folder("\\a", kPathFile);
    EXPECT_TRUE(archive->removeFile(&folder));
    FPath inside("\\a\\c.txt", kPathFile);
    EXPECT_FALSE(archive->fileExists(&inside));
    EXPECT_EQ(ffaReadEntry(*archive, "\\a\\c.txt"), "<none>");
    EXPECT_EQ(ffaList(*archive, "\\a"), (std::vector<std::string>{"<none>"}));
    EXPECT_EQ(ffaList(*archive, "\\"), (std::vector<std::string>{"\\top.txt"}));
    FPath rootPath("\\", kPathFolder);
    EXPECT_FALSE(archive->removeFile(&rootPath));
}

TEST_F(FFileArchiveTest, IteratorHandsOutEachChildThenMovesOn) {
    FPath folder("\\a", kPathFolder);
    std::unique_ptr<FFileIterator> iterator = archive->newIterator(&folder, true);
    ASSERT_TRUE(iterator);
    ASSERT_NE(iterator->current(), nullptr);
    EXPECT_STREQ(iterator->current()->getName().getText(), "b.png");
    FPath* first = iterator->next();
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->getName().getText(), "b.png");
    EXPECT_STREQ(first->folderText().getText(), "\\a\\");
    EXPECT_TRUE(first->isFile());
    EXPECT_STREQ(iterator->next()->getName().getText(), "c.txt");
    FPath* third = iterator->next();
    ASSERT_NE(third, nullptr);
    EXPECT_TRUE(third->isFolder());
    EXPECT_EQ(iterator->next(), nullptr);
    EXPECT_EQ(iterator->current(), nullptr);
    iterator->reset();
    EXPECT_STREQ(iterator->next()->getName().getText(), "b.png");

    // The generic count walks the archive through the same protocol.
    FPath rootPath("\\", kPathFolder);
    int64 total = 0;
    EXPECT_EQ(archive->countFiles(&rootPath, true, true, &total), 5);
    EXPECT_EQ(total, kFfaHelloSize + kFfaSecondSize + kFfaThirdSize);
    EXPECT_EQ(archive->countNodeFiles(archive->getRoot(), false, true, &total), 3);

    FPath missing("\\nothing", kPathFolder);
    EXPECT_EQ(archive->newIterator(&missing, true), nullptr);
    FPath file("\\top.txt", kPathFile);
    EXPECT_EQ(archive->newIterator(&file, true), nullptr);
}

TEST_F(FFileArchiveTest, IteratorOutlivesTheTree) {
    FPath folder("\\a", kPathFolder);
    std::unique_ptr<FFileIterator> iterator = archive->newIterator(&folder, true);
    ASSERT_TRUE(iterator);
    EXPECT_TRUE(archive->close());
    EXPECT_EQ(archive->getRoot(), nullptr);
    FPath* entry = iterator->next();
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->getName().getText(), "b.png");
}

TEST_F(FFileArchiveTest, EntryStreamsShareTheArchiveStreamByDefault) {
    FPath entry("\\a\\c.txt", kPathFile);
    FStream* stream = archive->openFile(&entry, FFileSystem::kRead);
    ASSERT_NE(stream, nullptr);
    ASSERT_TRUE(stream->isA("FStreamProxy"));
    EXPECT_FALSE(stream->isA("FFileArchiveSubStream"));
    EXPECT_EQ(static_cast<FStreamProxy*>(stream)->getSource(), archive->getStream());
    EXPECT_EQ(archive->getStreamSize(stream), kFfaSecondSize);
    EXPECT_EQ(archive->getOpenEntryStreams(), 0);
    EXPECT_EQ(ffaReadAll(stream), "second file");
    archive->closeStream(stream);
}

TEST_F(FFileArchiveTest, SubStreamsCountThemselvesAndUseTheirOwnHandle) {
    archive->setFlags(FFileArchive::kOwnHandle);
    FPath first("\\a\\b.png", kPathFile);
    FPath second("\\top.txt", kPathFile);
    FStream* one = archive->openFile(&first, FFileSystem::kRead);
    FStream* two = archive->openFile(&second, FFileSystem::kRead);
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    ASSERT_TRUE(one->isA("FFileArchiveSubStream"));
    EXPECT_EQ(static_cast<FFileArchiveSubStream*>(one)->getArchive(), archive.get());
    EXPECT_NE(static_cast<FStreamProxy*>(one)->getSource(), archive->getStream());
    EXPECT_EQ(archive->getOpenEntryStreams(), 2);
    // Interleaved reads do not disturb each other.
    char buffer[5];
    ASSERT_EQ(one->readRaw(buffer, 5), 5);
    EXPECT_EQ(ffaReadAll(two), "third");
    EXPECT_EQ(std::string(buffer, 5) + ffaReadAll(one), "hello archive");
    archive->closeStream(one);
    EXPECT_EQ(archive->getOpenEntryStreams(), 1);
    archive->closeStream(two);
    EXPECT_EQ(archive->getOpenEntryStreams(), 0);
}

TEST_F(FFileArchiveTest, ASubStreamKeepsItsArchiveAlive) {
    archive->setFlags(FFileArchive::kOwnHandle);
    FPath entry("\\top.txt", kPathFile);
    FStream* stream = archive->openFile(&entry, FFileSystem::kRead);
    ASSERT_NE(stream, nullptr);
    FFileArchive* raw = archive.get();
    archive.reset();
    EXPECT_EQ(raw->getOpenEntryStreams(), 1);
    EXPECT_EQ(ffaReadAll(stream), "third");
    stream->releaseCount();
}

TEST(FFileArchiveProxy, WindowOfTenAtAHundred) {
    CmRef<FMemoryStream> source(new FMemoryStream);
    std::string bytes(200, '.');
    for (int i = 0; i < 10; ++i)
        bytes[100 + i] = static_cast<char>('0' + i);
    source->writeRaw(bytes.data(), static_cast<int64>(bytes.size()));
    CmRef<FStreamProxy> proxy(new FStreamProxy(source.get(), 100, 10, FFileSystem::kRead));
    EXPECT_EQ(proxy->seek(5, IBStream::kSeekSet), 5);
    char buffer[20];
    EXPECT_EQ(proxy->readRaw(buffer, 20), 5);
    EXPECT_EQ(std::string(buffer, 5), "56789");
    EXPECT_EQ(proxy->seek(50, IBStream::kSeekSet), 10);
}

TEST_F(FFileArchiveTest, RenamingKeepsTheLocalCopy) {
    FPath entry("\\a\\c.txt", kPathFile);
    FStream* stream = archive->openFile(&entry, FFileSystem::kWrite);
    ASSERT_NE(stream, nullptr);
    stream->writeRaw("CHANGED", 7);
    archive->closeStream(stream);

    EXPECT_TRUE(archive->renameFile(&entry, "d.txt"));
    EXPECT_FALSE(archive->fileExists(&entry));
    EXPECT_EQ(ffaReadEntry(*archive, "\\a\\d.txt"), "CHANGEDfile");
    // A folder rename keeps the copies below it as well.
    FPath folder("\\a", kPathFolder);
    EXPECT_TRUE(archive->renameFile(&folder, "moved"));
    EXPECT_EQ(ffaReadEntry(*archive, "\\moved\\d.txt"), "CHANGEDfile");
    EXPECT_EQ(ffaReadEntry(*archive, "\\moved\\b.png"), "hello archive");
}

TEST_F(FFileArchiveTest, RenameRefusesNamesThatAreNoPlainNames) {
    FPath entry("\\a\\c.txt", kPathFile);
    for (const char* name : {"", ".", "..", "x\\y", "x/y", "c:x", "b.PNG"}) {
        EXPECT_FALSE(archive->renameFile(&entry, name)) << name;
    }
    EXPECT_FALSE(archive->renameFile(&entry, nullptr));
    EXPECT_TRUE(archive->renameFile(&entry, "C.TXT"));  // its own name in another case
    FPath missing("\\a\\none", kPathFile);
    EXPECT_FALSE(archive->renameFile(&missing, "x"));
}

TEST_F(FFileArchiveTest, EntryNamesNeverLeaveTheCacheFolder) {
    const struct {
        const char* text;
        int16 kind;
    } refused[] = {
        {"\\..\\escape.txt", kPathFile}, {"\\a\\..", kPathFile},  {"\\.\\x", kPathFile},
        {"\\c:x\\y.txt", kPathFile},     {"\\a\\b:c", kPathFile}, {"\\a\\x/..\\y", kPathFile},
        {"\\..", kPathFolder},
    };
    for (const auto& c : refused) {
        FPath path(c.text, c.kind);
        EXPECT_EQ(archive->makePath(&path), nullptr) << c.text;
        EXPECT_EQ(archive->createFile(&path, FFileSystem::kWrite), nullptr) << c.text;
    }
    // A node that got a bad name some other way has no local path either.
    FPath entry("\\a\\c.txt", kPathFile);
    FFileArchiveNode* node = archive->findNode(&entry);
    ASSERT_NE(node, nullptr);
    node->setName("..");
    EXPECT_FALSE(archive->getLocalPath(nullptr, node));
    FPath dotted("\\a\\..", kPathFile);
    EXPECT_EQ(archive->openFile(&dotted, FFileSystem::kWrite), nullptr);
    // Nothing was written beside the cache folder.
    ASSERT_NE(archive->getCacheFolder(), nullptr);
    const std::string cache = ffaDisk(archive->getCacheFolder());
    const std::string parent = cache.substr(0, cache.rfind('/'));
    EXPECT_FALSE(FilesTest::exists(parent + "/escape.txt"));
    EXPECT_FALSE(FilesTest::exists(parent + "/a"));
}

TEST_F(FFileArchiveTest, TooLongALocalPathMakesWritingFail) {
    const std::string longName(240, 'n');
    const std::string text = "\\a\\" + longName;
    ASSERT_TRUE(archive->addStored(text.c_str(), kFfaHelloAt, kFfaHelloSize));
    FPath entry(text.c_str(), kPathFile);
    EXPECT_FALSE(archive->getLocalPath(&entry, archive->findNode(&entry)));
    EXPECT_EQ(archive->openFile(&entry, FFileSystem::kWrite), nullptr);
    EXPECT_FALSE(archive->findNode(&entry)->hasLocalCopy());
    // Reading the archive's bytes needs no local path.
    EXPECT_EQ(ffaReadEntry(*archive, text.c_str()), "hello archive");
}

TEST_F(FFileArchiveTest, CacheFolderIsPrivateAndRemovedWithoutFollowingLinks) {
    FNPath* cache = archive->getCacheFolder();
    ASSERT_NE(cache, nullptr);
    const std::string cacheDisk = ffaDisk(cache);
    EXPECT_EQ(cacheDisk.rfind(Platform::temporaryFolder() + "/~Cache/Skin", 0), 0u) << cacheDisk;
    struct stat st;
    ASSERT_EQ(::lstat(cacheDisk.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A link planted inside points at a folder outside.
    const std::string outside = temp / "outside";
    ASSERT_EQ(::mkdir(outside.c_str(), 0755), 0);
    ASSERT_TRUE(FilesTest::writeText(outside + "/precious.txt", "keep me"));
    ASSERT_EQ(::symlink(outside.c_str(), (cacheDisk + "/link").c_str()), 0);
    FPath entry("\\a\\b.png", kPathFile);
    FStream* stream = archive->openFile(&entry, FFileSystem::kWrite);
    ASSERT_NE(stream, nullptr);
    archive->closeStream(stream);

    archive.reset();
    EXPECT_FALSE(FilesTest::exists(cacheDisk));
    EXPECT_EQ(FilesTest::readText(outside + "/precious.txt").value_or(""), "keep me");
}

TEST_F(FFileArchiveTest, EachArchiveObjectGetsItsOwnCacheFolder) {
    CmRef<FfaTestArchive> other(new FfaTestArchive(*archivePath));
    ASSERT_NE(archive->getCacheFolder(), nullptr);
    ASSERT_NE(other->getCacheFolder(), nullptr);
    const std::string first = ffaDisk(archive->getCacheFolder());
    const std::string second = ffaDisk(other->getCacheFolder());
    EXPECT_NE(first, second);
    other.reset();
    EXPECT_FALSE(FilesTest::exists(second));
    EXPECT_TRUE(FilesTest::exists(first));
}

TEST_F(FFileArchiveTest, PersistentCacheIsStableAndSurvives) {
    FilesTest::TempFolder userCache;
    FilesTest::ScopedEnv cacheHome("XDG_CACHE_HOME", userCache.path().c_str());
    archive->setFlags(FFileArchive::kPersistentCache);
    FPath entry("\\a\\b.png", kPathFile);
    FStream* stream = archive->openFile(&entry, FFileSystem::kWrite);
    ASSERT_NE(stream, nullptr);
    stream->writeRaw("PERSIST", 7);
    archive->closeStream(stream);
    // A copy that the archive has no entry for, as an earlier run might have left it.
    const std::string cacheDisk = ffaDisk(archive->getCacheFolder());
    EXPECT_EQ(cacheDisk.rfind(userCache.path() + "/", 0), 0u) << cacheDisk;
    struct stat st;
    ASSERT_EQ(::lstat(cacheDisk.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_TRUE(FilesTest::writeText(cacheDisk + "/a/left.txt", "left over"));
    archive.reset();
    ASSERT_TRUE(FilesTest::exists(cacheDisk + "/a/b.png"));

    // The next object on the same path finds the same folder and its copies.
    CmRef<FfaTestArchive> again(new FfaTestArchive(*archivePath));
    again->setFlags(FFileArchive::kPersistentCache);
    ASSERT_TRUE(again->open());
    ASSERT_TRUE(again->addStored("\\a\\b.png", kFfaHelloAt, kFfaHelloSize));
    ASSERT_NE(again->getCacheFolder(), nullptr);
    EXPECT_EQ(ffaDisk(again->getCacheFolder()), cacheDisk);
    EXPECT_EQ(ffaReadEntry(*again, "\\a\\left.txt"), "left over");
    EXPECT_EQ(ffaList(*again, "\\a"), (std::vector<std::string>{"\\a\\b.png", "\\a\\left.txt"}));
    // The entry opens from the archive until it is marked as a local copy again.
    EXPECT_EQ(ffaReadEntry(*again, "\\a\\b.png"), "hello archive");

    // Another archive path gets another folder.
    const std::string otherDisk = temp / "Other.krf";
    ASSERT_TRUE(FilesTest::writeText(otherDisk, kFfaContent));
    CmRef<FfaTestArchive> other(new FfaTestArchive(*ffaNative(otherDisk, kPathFile)));
    other->setFlags(FFileArchive::kPersistentCache);
    ASSERT_NE(other->getCacheFolder(), nullptr);
    EXPECT_NE(ffaDisk(other->getCacheFolder()), cacheDisk);
    again.reset();
    EXPECT_TRUE(FilesTest::exists(cacheDisk));
}

TEST_F(FFileArchiveTest, OverlayFolderBesideTheArchiveProvidesEntries) {
    FPath entry("\\a\\b.png", kPathFile);
    EXPECT_FALSE(archive->scanCache(true));  // no overlay folder yet
    const std::string overlay = temp / "Skin";
    ASSERT_EQ(::mkdir(overlay.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((overlay + "/a").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((overlay + "/images").c_str(), 0755), 0);
    ASSERT_TRUE(FilesTest::writeText(overlay + "/a/b.png", "overlay bytes"));
    ASSERT_TRUE(FilesTest::writeText(overlay + "/images/a.png", "new image"));

    EXPECT_TRUE(archive->scanCache(false));
    EXPECT_EQ(ffaReadEntry(*archive, "\\a\\b.png"), "overlay bytes");
    FPath image("\\images\\a.png", kPathFile);
    EXPECT_FALSE(archive->fileExists(&image));
    EXPECT_TRUE(archive->scanCache(true));
    EXPECT_EQ(ffaReadEntry(*archive, "\\images\\a.png"), "new image");

    // Removing the entry forgets the user's file but does not delete it.
    EXPECT_TRUE(archive->removeFile(&entry));
    EXPECT_EQ(FilesTest::readText(overlay + "/a/b.png").value_or(""), "overlay bytes");
}

TEST_F(FFileArchiveTest, ExtractsFoldersWithProgress) {
    class Recorder : public UProgressHook {
    public:
        void setMaximum(std::int32_t value) override { maximum = value; }
        void setProgress(std::int32_t value) override { progress = value; }
        std::int32_t getProgress() override { return progress; }
        void setText(const char* text) override { texts.emplace_back(text ? text : ""); }
        std::int32_t maximum = -1;
        std::int32_t progress = 0;
        std::vector<std::string> texts;
    } recorder;

    FPath gone("\\a\\c.txt", kPathFile);
    ASSERT_TRUE(archive->removeFile(&gone));
    const std::string out = temp / "out";
    ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
    CmRef<FNPath> destination = ffaNative(out, kPathFolder);
    FPath folder("\\a", kPathFolder);
    ASSERT_TRUE(archive->extractFolder(&folder, destination.get(), &recorder));
    EXPECT_EQ(FilesTest::readText(out + "/a/b.png").value_or(""), "hello archive");
    EXPECT_FALSE(FilesTest::exists(out + "/a/c.txt"));
    EXPECT_TRUE(FilesTest::exists(out + "/a/empty"));
    EXPECT_EQ(recorder.maximum, kFfaHelloSize);
    EXPECT_EQ(recorder.progress, kFfaHelloSize);
    EXPECT_EQ(recorder.texts, (std::vector<std::string>{"", "b.png"}));
    EXPECT_EQ(recorder.getCancelFlag(), nullptr);  // the operation's flag is not left behind

    const std::string all = temp / "all";
    ASSERT_EQ(::mkdir(all.c_str(), 0755), 0);
    ASSERT_TRUE(archive->extractAll(ffaNative(all, kPathFolder).get(), nullptr));
    EXPECT_EQ(FilesTest::readText(all + "/top.txt").value_or(""), "third");
    EXPECT_EQ(FilesTest::readText(all + "/a/b.png").value_or(""), "hello archive");

    // Refusals: not a native destination, a folder given as a file, a file as a folder.
    FPath notNative("\\x", kPathFolder);
    FPath file("\\top.txt", kPathFile);
    EXPECT_FALSE(archive->extractFile(&file, &notNative, nullptr));
    EXPECT_FALSE(archive->extractFile(&folder, destination.get(), nullptr));
    EXPECT_FALSE(archive->extractFolder(&file, destination.get(), nullptr));
    EXPECT_TRUE(archive->extractFile(&file, destination.get(), nullptr));
    EXPECT_EQ(FilesTest::readText(out + "/top.txt").value_or(""), "third");
}

TEST_F(FFileArchiveTest, FileTimesComeFromTheArchiveOrTheLocalCopy) {
    ASSERT_EQ(::truncate(archiveDisk.c_str(), static_cast<off_t>(sizeof kFfaContent - 1)), 0);
    struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, archiveDisk.c_str(), old, 0), 0);
    FPath entry("\\top.txt", kPathFile);
    CmTime modified, created, archiveModified, archiveCreated;
    ASSERT_TRUE(archive->getFileTimes(&entry, modified, created));
    ASSERT_TRUE(
        FNFileSystem::program().getFileTimes(archivePath.get(), archiveModified, archiveCreated));
    EXPECT_TRUE(modified.isEqual(&archiveModified));

    FStream* stream = archive->openFile(&entry, FFileSystem::kWrite);
    ASSERT_NE(stream, nullptr);
    archive->closeStream(stream);
    ASSERT_TRUE(archive->getFileTimes(&entry, modified, created));
    EXPECT_FALSE(modified.isEqual(&archiveModified));
    FPath missing("\\none", kPathFile);
    EXPECT_FALSE(archive->getFileTimes(&missing, modified, created));
}

TEST(FFileArchiveStream, AnArchiveOnAStreamWorksWithoutAPath) {
    CmRef<FMemoryStream> source(new FMemoryStream);
    source->writeRaw(kFfaContent, static_cast<int64>(sizeof kFfaContent - 1));
    CmRef<FfaTestArchive> archive(new FfaTestArchive(source.get()));
    EXPECT_EQ(source->getRefCount(), 2);
    ASSERT_TRUE(archive->open());
    ASSERT_TRUE(archive->addStored("\\x.txt", kFfaSecondAt, kFfaSecondSize));
    EXPECT_EQ(ffaReadEntry(*archive, "\\X.TXT"), "second file");
    EXPECT_FALSE(archive->scanCache(true));
    // Writing still works on a local copy in a cache folder of its own.
    FPath entry("\\x.txt", kPathFile);
    FStream* stream = archive->openFile(&entry, FFileSystem::kWrite);
    ASSERT_NE(stream, nullptr);
    archive->closeStream(stream);
    ASSERT_NE(archive->getCacheFolder(), nullptr);
    EXPECT_EQ(std::string(archive->getCacheFolder()->getName().getText()).rfind("File Archive", 0),
              0u);
    // Closing keeps the stream (it is not the archive's to close).
    EXPECT_TRUE(archive->close());
    EXPECT_EQ(archive->getStream(), source.get());
    EXPECT_EQ(archive->getRoot(), nullptr);
    archive.reset();
    EXPECT_EQ(source->getRefCount(), 1);
}

TEST(FFileArchiveStream, NothingOpensBeforeOpenOrWithoutAFormat) {
    CmRef<CmObject> made(FFileArchive::classRecord.create());
    ASSERT_TRUE(made);
    auto* archive = static_cast<FFileArchive*>(made.get());
    EXPECT_FALSE(archive->open());
    FPath entry("\\x.txt", kPathFile);
    EXPECT_EQ(archive->openFile(&entry, FFileSystem::kRead), nullptr);
    EXPECT_EQ(archive->makePath(&entry), nullptr);  // no nodes without a format
    EXPECT_FALSE(archive->fileExists(&entry));
    EXPECT_EQ(archive->openFile(nullptr, FFileSystem::kRead), nullptr);
    EXPECT_FALSE(archive->closeStream(nullptr));
    EXPECT_FALSE(archive->createFromFolder(nullptr, 0, nullptr, nullptr));
    EXPECT_FALSE(archive->save(0, nullptr, nullptr));
}

TEST(FFileArchiveNodes, EqualityAndOrder) {
    const struct {
        bool firstFolder;
        const char* firstName;
        bool secondFolder;
        const char* secondName;
        bool equal;
        int order;
    } cases[] = {
        {false, "a.txt", false, "A.TXT", true, 0},  {false, "a.txt", false, "b.txt", false, -1},
        {false, "b.txt", false, "a.txt", false, 1}, {true, "z", false, "a.txt", false, -1},
        {false, "a", true, "a", false, 1},          {true, "Dir", true, "dir", true, 0},
    };
    for (const auto& c : cases) {
        CmRef<FfaTestNode> first(new FfaTestNode(c.firstFolder));
        CmRef<FfaTestNode> second(new FfaTestNode(c.secondFolder));
        first->setName(c.firstName);
        second->setName(c.secondName);
        EXPECT_EQ(first->isEqual(second.get()), c.equal) << c.firstName << " " << c.secondName;
        EXPECT_EQ(first->compare(second.get()), c.order) << c.firstName << " " << c.secondName;
    }
    CmRef<FfaTestNode> node(new FfaTestNode(false));
    CmRef<FPath> stranger(new FPath("x", kPathFile));
    EXPECT_FALSE(node->isEqual(stranger.get()));
    EXPECT_FALSE(node->isEqual(nullptr));
}

TEST(FFileArchiveNodes, ChildrenBelongToTheirFolder) {
    CmRef<FfaTestNode> folder(new FfaTestNode(true));
    auto* child = new FfaTestNode(false);
    child->setName("Child.txt");
    ASSERT_TRUE(folder->appendChild(child));
    EXPECT_EQ(child->getParent(), folder.get());
    EXPECT_FALSE(folder->appendChild(child));  // already in a list
    EXPECT_EQ(folder->findChild("CHILD.TXT"), child);
    EXPECT_EQ(folder->findChild("other"), nullptr);
    // A child held elsewhere outlives its folder without a dangling parent.
    CmRef<FfaTestNode> held = CmRef<FfaTestNode>::share(child);
    folder.reset();
    EXPECT_EQ(held->getParent(), nullptr);
    EXPECT_FALSE(held->isLinked());
}

TEST(FFileArchiveNodes, AVeryDeepTreeIsReleasedWithoutDeepRecursion) {
    CmRef<FfaTestNode> top(new FfaTestNode(true));
    FfaTestNode* at = top.get();
    for (int level = 0; level < 200000; ++level) {
        auto* child = new FfaTestNode(true);
        ASSERT_TRUE(at->appendChild(child));
        at = child;
    }
    CmRef<FfaTestNode> deepest = CmRef<FfaTestNode>::share(at);
    top.reset();  // would overflow the stack if every level released the next
    EXPECT_EQ(deepest->getParent(), nullptr);
}

class FfaRecordingHook : public UProgressHook {
public:
    void setText(const char* text) override { lastText = text ? text : ""; }
    void setMinimum(std::int32_t value) override { minimum = value; }
    void setMaximum(std::int32_t value) override { maximum = value; }
    void setProgress(std::int32_t value) override { position = value; }
    std::int32_t getProgress() override { return position; }
    void advance(std::int32_t step) override { position += step; }

    std::string lastText = "untouched";
    std::int32_t minimum = -7;
    std::int32_t maximum = -7;
    std::int32_t position = 0;
};

TEST(FFileArchiveLocalHook, PositionsAreRelativeToTheOuterStart) {
    const struct {
        std::int32_t outerStart;
        std::int32_t local;
        std::int32_t outerAfter;
    } cases[] = {{0, 0, 0}, {40, 5, 45}, {40, 0, 40}, {1000, 250, 1250}, {-3, 3, 0}};
    for (const auto& c : cases) {
        FfaRecordingHook outer;
        outer.position = c.outerStart;
        UFileArchiveLocalHook local(&outer);
        EXPECT_EQ(local.getBase(), c.outerStart);
        EXPECT_EQ(local.getProgress(), 0);
        local.setProgress(c.local);
        EXPECT_EQ(outer.position, c.outerAfter) << c.outerStart << "+" << c.local;
        EXPECT_EQ(local.getProgress(), c.local);
    }
}

TEST(FFileArchiveLocalHook, DropsTextAndRangeAndForwardsTheRest) {
    FfaRecordingHook outer;
    outer.position = 10;
    bool flag = false;
    outer.setCancelFlag(&flag);
    UFileArchiveLocalHook local(&outer);
    local.setText("entry");
    local.setMinimum(3);
    local.setMaximum(99);
    EXPECT_EQ(outer.lastText, "untouched");
    EXPECT_EQ(outer.minimum, -7);
    EXPECT_EQ(outer.maximum, -7);
    local.advance(4);
    EXPECT_EQ(outer.position, 14);
    EXPECT_EQ(local.getProgress(), 4);
    EXPECT_FALSE(local.isCanceled());
    flag = true;
    EXPECT_TRUE(local.isCanceled());
    EXPECT_EQ(local.getCancelFlag(), &flag);
    local.begin();
    EXPECT_TRUE(outer.isActive());
    local.end();
    EXPECT_FALSE(outer.isActive());
    // Without an outer hook it is a plain hook.
    UFileArchiveLocalHook alone(nullptr);
    alone.setProgress(5);
    EXPECT_EQ(alone.getProgress(), 0);
    EXPECT_FALSE(alone.isCanceled());
}

}  // namespace
