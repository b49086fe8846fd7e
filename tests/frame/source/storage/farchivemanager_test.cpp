#include "frame/source/storage/farchivemanager.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "frame/source/base/cmarray.h"
#include "frame/source/base/cmcontainer.h"
#include "frame/source/base/fuid.h"
#include "frame/source/storage/ffilearchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "frame/source/storage/fnfilesystem.h"
#include "frame/source/storage/fnpath.h"
#include "frame/source/storage/fpath.h"
#include "frame/source/storage/fstream.h"

using Krelthorn::int64;

namespace {

// A node of the in-memory test archive: name, kind and a window of the archive stream.
class ArchmgrNode : public FFileArchiveNode {
public:
    explicit ArchmgrNode(bool folder) : folder(folder) {}
    bool isFolder() const override { return folder; }
    const FString& getName() const override { return name; }
    const FString& getDisplayName() const override { return name; }
    void setName(const char* text) override { name.assignChars(text); }
    int64 getOffset() const override { return offset; }
    int64 getSize() const override { return size; }
    int64 getUnpackedSize() const override { return size; }

    bool folder;
    FString name;
    int64 offset = 0;
    int64 size = 0;
};

// An archive over a memory stream whose entries are appended by the test.
class ArchmgrArchive : public FFileArchive {
public:
    explicit ArchmgrArchive(FStream* stream) : FFileArchive(stream) {}
    FFileArchiveNode* createNode(bool isFolder) override { return new ArchmgrNode(isFolder); }

    // Stores the bytes at the stream's end and makes the entry.
    bool addFile(const char* entry, const std::string& bytes) {
        FStream* stream = getStream();
        const int64 offset = stream->seek(0, 2);
        if (stream->writeRaw(bytes.data(), static_cast<int64>(bytes.size())) !=
            static_cast<int64>(bytes.size()))
            return false;
        CmRef<FPath> path(new FPath(entry, kPathFile));
        auto* node = static_cast<ArchmgrNode*>(makePath(path.get()));
        if (!node) return false;
        node->offset = offset;
        node->size = static_cast<int64>(bytes.size());
        return true;
    }
};

CmRef<ArchmgrArchive> archmgrMakeArchive() {
    CmRef<FMemoryStream> bytes(new FMemoryStream);
    CmRef<ArchmgrArchive> archive(new ArchmgrArchive(bytes.get()));
    EXPECT_TRUE(archive->open());
    EXPECT_TRUE(archive->addFile("\\Loops\\a.wav", "RIFFdata"));
    EXPECT_TRUE(archive->addFile("\\Loops\\b.wav", "RIFFmore!"));
    EXPECT_TRUE(archive->addFile("\\readme.txt", "hello"));
    return archive;
}

std::string archmgrName(const Krelthorn::FUID& id) {
    char text[Krelthorn::FUID::kStringSize] = {};
    id.toString(text);
    return text;
}

std::string archmgrText(const FPath* path) {
    FString text;
    path->getFullPath(text);
    return text.getText();
}

// Registers an archive for one test and takes it out again.
class ArchmgrRegistration {
public:
    ArchmgrRegistration(FFileArchive* archive, const char* scheme, const Krelthorn::FUID& id)
        : scheme(scheme), id(id) {
        registered = FArchiveManager::getInstance().registerArchive(archive, scheme, id);
    }
    ~ArchmgrRegistration() {
        if (registered) FArchiveManager::getInstance().unregisterArchive(scheme.c_str(), id);
    }
    ArchmgrRegistration(const ArchmgrRegistration&) = delete;
    ArchmgrRegistration& operator=(const ArchmgrRegistration&) = delete;

    std::string scheme;
    Krelthorn::FUID id;
    bool registered = false;
};

class ArchmgrTest : public ::testing::Test {
protected:
    FArchiveManager& manager = FArchiveManager::getInstance();
    CmRef<ArchmgrArchive> archive = archmgrMakeArchive();
    Krelthorn::FUID id{0xABCDEF01, 0x23456789, 0xA1B2C3D4, 0xE5F60718};
    std::string name = archmgrName(id);
    std::string prefix = "razuvira:\\\\" + name;
    ArchmgrRegistration registration{archive.get(), "razuvira", id};

    CmRef<FNPath> url(const std::string& rest, Krelthorn::int16 kind = kPathFile) {
        return CmRef<FNPath>(new FNPath((prefix + rest).c_str(), kind));
    }
};

TEST_F(ArchmgrTest, RegisteredNameIsFoundIgnoringCase) {
    ASSERT_TRUE(registration.registered);
    ASSERT_EQ(name.size(), 32u);
    std::string lower = name;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    ASSERT_NE(lower, name);
    for (const std::string& asked : {name, lower}) {
        ArchiveEntry* entry = manager.findEntry(asked.c_str());
        ASSERT_NE(entry, nullptr) << asked;
        EXPECT_EQ(entry->getArchive(), archive.get());
        EXPECT_STREQ(entry->getScheme().getText(), "razuvira");
        EXPECT_STREQ(entry->getName().getText(), name.c_str());
    }
    EXPECT_EQ(manager.getFileSystem(url("\\Loops\\a.wav").get()), archive.get());
    CmRef<FPath> lowerUrl(new FPath(("razuvira:\\\\" + lower + "\\readme.txt").c_str(), kPathFile));
    EXPECT_EQ(manager.getFileSystem(lowerUrl.get()), archive.get());
    EXPECT_TRUE(manager.isRegisteredText(("razuvira:\\\\" + lower).c_str()));
    EXPECT_FALSE(manager.hasName("00000000000000000000000000000001"));
}

TEST_F(ArchmgrTest, RegistrationRefusesDuplicatesAndMissingParts) {
    CmRef<ArchmgrArchive> other = archmgrMakeArchive();
    const auto before = manager.countArchives();
    EXPECT_FALSE(manager.registerArchive(other.get(), "tonecradle", id));
    EXPECT_EQ(manager.findEntry(name.c_str())->getArchive(), archive.get());

    const Krelthorn::FUID fresh(0x10203040, 0x50607080, 0x90A0B0C0, 0xD0E0F001);
    EXPECT_FALSE(manager.registerArchive(nullptr, "razuvira", fresh));
    EXPECT_FALSE(manager.registerArchive(other.get(), "", fresh));
    EXPECT_FALSE(manager.registerArchive(other.get(), nullptr, fresh));
    EXPECT_FALSE(manager.registerArchive(other.get(), "razuvira", Krelthorn::FUID()));
    EXPECT_EQ(manager.countArchives(), before);
}

TEST_F(ArchmgrTest, UnregisteringTakesTheArchiveOutOfReach) {
    CmRef<ArchmgrArchive> other = archmgrMakeArchive();
    const Krelthorn::FUID otherId(0x0F0E0D0C, 0x0B0A0908, 0x07060504, 0x03020100);
    ASSERT_TRUE(manager.registerArchive(other.get(), "tonecradle", otherId));
    const std::string otherUrl = "tonecradle:\\\\" + archmgrName(otherId) + "\\readme.txt";
    CmRef<FNPath> path(new FNPath(otherUrl.c_str(), kPathFile));
    EXPECT_TRUE(FNFileSystem::program().fileExists(path.get()));

    EXPECT_FALSE(manager.unregisterArchive("razuvira", otherId));  // wrong scheme
    EXPECT_TRUE(manager.unregisterArchive("tonecradle", otherId));
    EXPECT_FALSE(manager.unregisterArchive("tonecradle", otherId));
    EXPECT_EQ(manager.getFileSystem(path.get()), nullptr);
    EXPECT_FALSE(FNFileSystem::program().fileExists(path.get()));
    EXPECT_EQ(FNFileSystem::program().openFile(path.get(), FFileSystem::kRead), nullptr);
}

TEST(FArchiveManagerText, UrlPartsAreTakenFromTheText) {
    struct Case {
        const char* text;
        const char* scheme;  // null: none
        const char* name;    // null: none
        const char* prefix;  // null: none
        bool archiveUrl;
        bool root;
    };
    const Case cases[] = {
        {"razuvira:\\\\abc\\Loops\\a.wav", "razuvira", "ABC", "razuvira:\\\\ABC", true, false},
        {"razuvira:\\\\abc", "razuvira", "ABC", "razuvira:\\\\ABC", true, true},
        {"razuvira:\\\\abc\\", "razuvira", "ABC", "razuvira:\\\\ABC", true, true},
        {"razuvira:\\\\abc\\\\", "razuvira", "ABC", "razuvira:\\\\ABC", true, false},
        {"tonecradle:\\\\Xy\\f", "tonecradle", "XY", "tonecradle:\\\\XY", true, false},
        {"razuvira:\\\\", "razuvira", nullptr, nullptr, true, false},
        {"razuvira:\\\\\\a", "razuvira", nullptr, nullptr, true, false},
        {"other:\\\\n\\f", "other", "N", "other:\\\\N", false, false},
        {":\\\\n", nullptr, "N", nullptr, false, true},
        {"C:\\folder\\file", nullptr, nullptr, nullptr, false, false},
        {"razuvira:x", nullptr, nullptr, nullptr, true, false},
        {"", nullptr, nullptr, nullptr, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        FString scheme, name, prefix;
        EXPECT_EQ(FArchiveManager::getSchemeOfText(c.text, scheme), c.scheme != nullptr);
        if (c.scheme) {
            EXPECT_STREQ(scheme.getText(), c.scheme);
        }
        EXPECT_EQ(FArchiveManager::getArchiveName(c.text, name), c.name != nullptr);
        if (c.name) {
            EXPECT_STREQ(name.getText(), c.name);
        }
        EXPECT_EQ(FArchiveManager::getUrlPrefixOfText(c.text, prefix), c.prefix != nullptr);
        if (c.prefix) {
            EXPECT_STREQ(prefix.getText(), c.prefix);
        }
        EXPECT_EQ(FArchiveManager::isArchiveUrlText(c.text), c.archiveUrl);
        EXPECT_EQ(FArchiveManager::isArchiveRoot(c.text), c.root);
    }
    EXPECT_FALSE(FArchiveManager::isArchiveUrlText(nullptr));
    EXPECT_FALSE(FArchiveManager::isArchiveRoot(nullptr));
}

TEST_F(ArchmgrTest, ArchiveUrlNeedNotBeRegistered) {
    CmRef<FPath> unknown(new FPath("razuvira:\\\\00000000000000000000000000000002\\a", kPathFile));
    EXPECT_TRUE(FArchiveManager::isArchiveUrl(unknown.get()));
    EXPECT_FALSE(manager.isRegisteredUrl(unknown.get()));
    EXPECT_EQ(manager.getFileSystem(unknown.get()), nullptr);
    EXPECT_FALSE(manager.newIterator(unknown.get()));
    EXPECT_TRUE(manager.isRegisteredUrl(url("\\readme.txt").get()));
}

TEST_F(ArchmgrTest, ToArchivePathGivesTheInnerPath) {
    struct Case {
        std::string text;
        Krelthorn::int16 kind;
        std::string inner;
    };
    std::string mixed = prefix;
    mixed[12] = static_cast<char>(std::tolower(static_cast<unsigned char>(mixed[12])));
    const Case cases[] = {
        {prefix, kPathFolder, "\\"},
        {prefix + "\\", kPathFolder, "\\"},
        {prefix + "\\Loops\\a.wav", kPathFile, "\\Loops\\a.wav"},
        {prefix + "\\Loops", kPathFolder, "\\Loops"},
        {mixed + "\\readme.txt", kPathFile, "\\readme.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CmRef<FPath> path(new FPath(c.text.c_str(), c.kind));
        CmRef<FPath> inner = manager.toArchivePath(path.get());
        ASSERT_TRUE(inner);
        EXPECT_EQ(archmgrText(inner.get()), c.inner);
        EXPECT_EQ(inner->isFolder(), c.kind == kPathFolder);
    }
    CmRef<FPath> plain(new FPath("\\Loops\\a.wav", kPathFile));
    EXPECT_FALSE(manager.toArchivePath(plain.get()));
}

TEST_F(ArchmgrTest, RootsAreListedAndTestedAsRoots) {
    CmRef<FNPath> root = manager.getRootUrl(name.c_str());
    ASSERT_TRUE(root);
    EXPECT_EQ(archmgrText(root.get()), prefix);
    EXPECT_TRUE(root->isFolder());
    EXPECT_FALSE(manager.getRootUrl("00000000000000000000000000000003"));

    FNFileSystem& native = FNFileSystem::program();
    EXPECT_TRUE(native.isRootText(prefix.c_str()));
    EXPECT_TRUE(native.isRootText((prefix + "\\").c_str()));
    EXPECT_FALSE(native.isRootText((prefix + "\\Loops").c_str()));
    EXPECT_TRUE(root->isRootPath());
    EXPECT_TRUE(native.isAbsolutePath(url("\\Loops").get()));

    CmRef<CmArray> volumes(new CmArray);
    volumes->setOwnership(kCmOwning);
    ASSERT_TRUE(native.listVolumes(*volumes, FNFileSystem::kVolumeArchive));
    std::set<std::string> listed;
    auto walker = volumes->newIterator();
    while (CmObject* item = walker->next())
        listed.insert(archmgrText(static_cast<FPath*>(item)));
    EXPECT_TRUE(listed.count(prefix)) << prefix;
    EXPECT_EQ(native.getVolumeKind(url("\\Loops\\a.wav").get()), FNFileSystem::kVolumeArchive);
}

TEST_F(ArchmgrTest, NativeFileSystemRoutesIntoTheArchive) {
    FNFileSystem& native = FNFileSystem::program();
    auto file = url("\\Loops\\a.wav");
    EXPECT_TRUE(native.fileExists(file.get()));
    EXPECT_FALSE(native.fileExists(url("\\Loops\\missing.wav").get()));
    EXPECT_EQ(native.getFileSize(file.get()), 8);
    EXPECT_EQ(native.getFileSize(url("\\readme.txt").get()), 5);
    EXPECT_TRUE(native.folderExists(url("\\Loops").get()));
    EXPECT_FALSE(native.folderExists(url("\\readme.txt").get()));

    FStream* stream = native.openFile(file.get(), FFileSystem::kRead);
    ASSERT_NE(stream, nullptr);
    char bytes[16] = {};
    EXPECT_EQ(stream->readRaw(bytes, sizeof bytes), 8);
    EXPECT_EQ(std::string(bytes, 8), "RIFFdata");
    EXPECT_TRUE(native.closeStream(stream));

    // Entries are read, never written, through their URL; nothing lands on disk.
    EXPECT_EQ(native.openFile(file.get(), FFileSystem::kRead | FFileSystem::kWrite), nullptr);
    EXPECT_EQ(native.createFile(url("\\Loops\\new.wav").get(), FFileSystem::kWrite), nullptr);
    EXPECT_FALSE(native.removeFile(file.get()));
    EXPECT_TRUE(native.fileExists(file.get()));
}

TEST_F(ArchmgrTest, NativeIterationListsArchiveUrls) {
    FNFileSystem& native = FNFileSystem::program();
    auto folder = url("\\Loops", kPathFolder);
    auto iterator = native.newIterator(folder.get(), true);
    ASSERT_TRUE(iterator);
    EXPECT_TRUE(iterator->isA("FFileIteratorUrlWrapper"));
    std::set<std::string> seen;
    while (FPath* entry = iterator->next()) {
        EXPECT_TRUE(entry->isA("FNPath"));
        EXPECT_TRUE(entry->isFile());
        seen.insert(archmgrText(entry));
        // Every entry opens again through the native file system.
        EXPECT_TRUE(native.fileExists(entry));
    }
    EXPECT_EQ(seen, (std::set<std::string>{prefix + "\\Loops\\a.wav", prefix + "\\Loops\\b.wav"}));

    // A second walk after reset sees the entries again.
    iterator->reset();
    int again = 0;
    while (iterator->next())
        ++again;
    EXPECT_EQ(again, 2);

    auto root = url("", kPathFolder);
    auto top = native.newIterator(root.get(), true);
    ASSERT_TRUE(top);
    std::set<std::string> rootSeen;
    while (FPath* entry = top->next())
        rootSeen.insert(archmgrText(entry) + (entry->isFolder() ? "/" : ""));
    EXPECT_EQ(rootSeen, (std::set<std::string>{prefix + "\\Loops/", prefix + "\\readme.txt"}));
    EXPECT_EQ(native.countFiles(root.get(), false, true), 3);
    EXPECT_FALSE(native.newIterator(url("\\Missing", kPathFolder).get(), true));
}

// The archive stays registered to the end of the run: the leak checker then shows that
// the program's exit releases the manager and every entry it still holds.
TEST(FArchiveManagerLifetime, EntriesLeftRegisteredGoWithTheManager) {
    static CmRef<ArchmgrArchive> kept = archmgrMakeArchive();
    const Krelthorn::FUID keptId(0x7E57AB1E, 0x00C0FFEE, 0x12345678, 0x9ABCDEF0);
    FArchiveManager& manager = FArchiveManager::getInstance();
    EXPECT_EQ(FArchiveManager::peekInstance(), &manager);
    ASSERT_TRUE(manager.registerArchive(kept.get(), "tonecradle", keptId));
    EXPECT_EQ(manager.findEntry(archmgrName(keptId).c_str())->getArchive(), kept.get());
}

}  // namespace
