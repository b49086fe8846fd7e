#include "frame/source/storage/fresourcearchive.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "frame/source/base/fcompressionengine.h"
#include "frame/source/base/fhostclasses.h"
#include "frame/source/base/fwarning.h"
#include "frame/source/base/pzlibengine.h"
#include "frame/source/base/uprogresshook.h"
#include "frame/source/collect/fcompressionstream.h"
#include "frame/source/storage/farchivemanager.h"
#include "frame/source/storage/ffiletype.h"
#include "frame/source/storage/fmemorystream.h"
#include "frame/source/storage/fnfilesystem.h"
#include "frame/source/storage/fvfilesystem.h"
#include "tests/support/tempfolder.h"

using Krelthorn::int32;
using Krelthorn::int64;

namespace {

const std::string kResArchHeader("Krelthorn Resource File\r\n", 25);
const char kResArchZlibId[] = "187124A9F67A41A3809BA3E82F44F468";

// --- little-endian byte building ---

void resArchPut32(std::string& out, int32 value) {
    const auto v = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void resArchPut64(std::string& out, int64 value) {
    const auto v = static_cast<std::uint64_t>(value);
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// One directory record; `unpacked` below 0 writes none.
std::string resArchRecord(int32 flags, int64 offset, int64 size, int64 unpacked,
                          const std::string& name, bool wide = false) {
    std::string out;
    resArchPut32(out, flags);
    if (wide) {
        resArchPut64(out, offset);
        resArchPut64(out, size);
        if (unpacked >= 0) resArchPut64(out, unpacked);
    } else {
        resArchPut32(out, static_cast<int32>(offset));
        resArchPut32(out, static_cast<int32>(size));
        if (unpacked >= 0) resArchPut32(out, static_cast<int32>(unpacked));
    }
    out += name;
    out.push_back('\0');
    return out;
}

std::string resArchTrailer(int version, int32 directorySize, int32 count,
                           const std::string& id = std::string(32, '\0')) {
    std::string out;
    if (version >= 2) out += id;
    resArchPut32(out, directorySize);
    resArchPut32(out, count);
    resArchPut32(out, version == 1 ? 16 : 48);
    out += version == 1 ? "KRFF" : (version == 2 ? "KRF2" : "KRF3");
    return out;
}

// A whole archive image: header, data, directory, trailer.
std::string resArchImage(const std::string& data, const std::string& directory, int32 count,
                         int version = 1, const std::string& id = std::string(32, '\0')) {
    return kResArchHeader + data + directory +
           resArchTrailer(version, static_cast<int32>(directory.size()), count, id);
}

std::string resArchZlib(const std::string& plain, int level = 6) {
    uLongf size = compressBound(static_cast<uLong>(plain.size()));
    std::string out(size, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                        reinterpret_cast<const Bytef*>(plain.data()),
                        static_cast<uLong>(plain.size()), level),
              Z_OK);
    out.resize(size);
    return out;
}

std::string resArchTextLike(size_t size) {
    static const char* words[] = {"skin ", "bitmap ", "knob ", "<frame> ", "level\n", "rack "};
    std::string out;
    std::mt19937 generator(7);
    while (out.size() < size)
        out += words[generator() % 6];
    out.resize(size);
    return out;
}

std::string resArchRandom(size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string out(size, '\0');
    for (auto& c : out)
        c = static_cast<char>(generator() & 0xFF);
    return out;
}

// --- disk helpers ---

void resArchWrite(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string resArchRead(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

FNPath resArchNative(const std::string& path, Krelthorn::int16 kind = kPathFile) {
    return FNPath(path.c_str(), kind);
}

// Every byte of a stream, and whether a read failed on the way.
std::string resArchDrain(FStream& stream, bool* failed = nullptr) {
    std::string out;
    char block[4096];
    for (;;) {
        const int64 got = stream.readRaw(block, sizeof(block));
        if (got < 0 && failed) *failed = true;
        if (got <= 0) break;
        out.append(block, static_cast<size_t>(got));
    }
    return out;
}

// The bytes of an entry through the archive's file-system face; "<null>" when it does
// not open.
std::string resArchEntryText(FResourceArchive& archive, const char* entryPath,
                             bool* failed = nullptr) {
    FPath path(entryPath, kPathFile);
    FStream* stream = archive.openFile(&path, FFileSystem::kRead);
    if (!stream) return "<null>";
    std::string text = resArchDrain(*stream, failed);
    archive.closeStream(stream);
    return text;
}

std::vector<std::string> resArchChildNames(const FFileArchiveNode* folder) {
    std::vector<std::string> names;
    for (CmILink* link = folder->getChildren().getHead(); link; link = link->getNextLink())
        names.emplace_back(static_cast<FFileArchiveNode*>(link)->getName().getText());
    return names;
}

FResourceEntry* resArchChild(const FFileArchiveNode* folder, const char* name) {
    FFileArchiveNode* node = folder->findChild(name);
    return node ? static_cast<FResourceEntry*>(node) : nullptr;
}

// An archive over bytes in memory, the way an archive inside a module is opened.
struct ResArchInMemory {
    explicit ResArchInMemory(std::string image) : bytes(std::move(image)) {
        memory.reset(new FMemoryStream(bytes.data(), static_cast<int32>(bytes.size())));
        archive.reset(new FResourceArchive(memory.get()));
    }
    std::string bytes;
    CmRef<FMemoryStream> memory;
    CmRef<FResourceArchive> archive;
};

std::vector<std::string> resArchWarnings;
void resArchCollectWarning(const char* text) { resArchWarnings.emplace_back(text); }

class ResArchCancellingHook : public UProgressHook {
public:
    void setProgress(std::int32_t progress) override {
        last = progress;
        if (progress > 0) cancel();
    }
    std::int32_t getProgress() override { return last; }
    std::int32_t last = 0;
};

class ResArchRecordingHandler : public FArchiveEntryHandler {
public:
    bool acceptFile(FPath* path) override { return refused != path->getName().getText(); }
    void willAddEntry(FResourceArchive*, FResourceEntry* entry, UProgressHook*) override {
        announced.emplace_back(entry->getName().getText());
    }
    void entryUnreadable(FResourceArchive*, FResourceEntry* entry, bool* stop) override {
        unreadable.emplace_back(entry->getName().getText());
        if (skip) *stop = false;
    }
    std::string refused = "<none>";
    bool skip = true;
    std::vector<std::string> announced;
    std::vector<std::string> unreadable;
};

class FResourceArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerZlibEngine();
        ASSERT_FALSE(folder.path().empty());
        resArchWarnings.clear();
        previousWarningSink = setWarningSink(resArchCollectWarning);
        FResourceArchive::setCompressionQuality(0.5f);
    }
    void TearDown() override { setWarningSink(previousWarningSink); }

    FWarningSink previousWarningSink = nullptr;

    std::string makeFolder(const std::string& relative) {
        const std::string path = folder / relative;
        std::string partial;
        std::stringstream parts(relative);
        std::string part;
        while (std::getline(parts, part, '/')) {
            partial += (partial.empty() ? "" : "/") + part;
            std::string full = folder / partial;
            ::mkdir(full.c_str(), 0700);
        }
        return path;
    }

    // Packs a folder into `name` and answers the archive (open on its new file).
    CmRef<FResourceArchive> pack(const std::string& source, const std::string& name, int32 flags,
                                 bool* result = nullptr) {
        CmRef<FResourceArchive> archive(new FResourceArchive(resArchNative(folder / name)));
        FNPath from = resArchNative(source, kPathFolder);
        const bool ok = archive->createFromFolder(&from, flags, nullptr, nullptr);
        if (result) *result = ok;
        return archive;
    }

    // Packs one compressible text file "t.txt" into `name` with compression on.
    CmRef<FResourceArchive> packText(const char* name, const std::string& text) {
        makeFolder("src");
        resArchWrite(folder / "src/t.txt", text);
        bool ok = false;
        CmRef<FResourceArchive> archive =
            pack(folder / "src", name, FResourceArchive::kCompress, &ok);
        EXPECT_TRUE(ok);
        return archive;
    }

    TestSupport::TempFolder folder{"resarch"};
};

// --- writing ---

TEST_F(FResourceArchiveTest, EmptyFolderPacksIntoTheMinimalArchive) {
    const std::string source = makeFolder("empty");
    bool ok = false;
    CmRef<FResourceArchive> archive = pack(source, "empty.krf", 0, &ok);
    EXPECT_TRUE(ok);
    archive->close();

    const std::string expected =
        kResArchHeader + std::string("\0\0\0\0\0\0\0\0", 8) + std::string("\x10\0\0\0", 4) + "KRFF";
    EXPECT_EQ(resArchRead(folder / "empty.krf"), expected);

    ASSERT_TRUE(archive->open());
    EXPECT_EQ(archive->getVersion(), 1);
    ASSERT_NE(archive->getRoot(), nullptr);
    EXPECT_TRUE(archive->getRoot()->getChildren().getHead() == nullptr);
}

TEST_F(FResourceArchiveTest, VersionTwoTrailerCarriesTheEngineId) {
    const std::string source = makeFolder("empty");
    bool ok = false;
    CmRef<FResourceArchive> archive = pack(source, "packed.krf", FResourceArchive::kCompress, &ok);
    EXPECT_TRUE(ok);
    archive->close();

    std::string expected = kResArchHeader + kResArchZlibId;
    resArchPut32(expected, 0);
    resArchPut32(expected, 0);
    resArchPut32(expected, 48);
    expected += "KRF2";
    EXPECT_EQ(resArchRead(folder / "packed.krf"), expected);

    ASSERT_TRUE(archive->open());
    EXPECT_EQ(archive->getVersion(), 2);
    EXPECT_TRUE(
        engineHasClassId(archive->getCompressionEngine(), Krelthorn::FUID(PZlibEngine::cid)));
}

TEST_F(FResourceArchiveTest, NestedFolderGivesFolderFileAndClosingRecords) {
    makeFolder("src/a");
    resArchWrite(folder / "src/a/b", "hello");
    bool ok = false;
    CmRef<FResourceArchive> archive =
        pack(folder / "src", "nest.krf", FResourceArchive::kIncludeSubFolders, &ok);
    EXPECT_TRUE(ok);
    archive->close();

    const std::string directory = resArchRecord(1, 0, 0, -1, "a") +
                                  resArchRecord(2, 25, 5, -1, "b") +
                                  resArchRecord(1, 0, 0, -1, "..");
    EXPECT_EQ(resArchRead(folder / "nest.krf"), resArchImage("hello", directory, 3));

    ASSERT_TRUE(archive->open());
    EXPECT_EQ(resArchEntryText(*archive, "\\A\\B"), "hello");
}

TEST_F(FResourceArchiveTest, EmptyFilesAndFilelessFoldersAreLeftOut) {
    makeFolder("src/only-empty");
    makeFolder("src/nothing");
    resArchWrite(folder / "src/only-empty/z", "");
    resArchWrite(folder / "src/x", "data");
    resArchWrite(folder / "src/y", "");

    struct Case {
        int32 flags;
        std::vector<std::string> topLevel;
    } cases[] = {
        {0, {"x"}},
        {FResourceArchive::kIncludeSubFolders, {"nothing", "only-empty", "x"}},
        {FResourceArchive::kIncludeSubFolders | FResourceArchive::kSkipEmptyFolders, {"x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        bool ok = false;
        CmRef<FResourceArchive> archive = pack(folder / "src", "left.krf", c.flags, &ok);
        EXPECT_TRUE(ok);
        ASSERT_TRUE(archive->open());
        EXPECT_EQ(resArchChildNames(archive->getRoot()), c.topLevel);
        if (FFileArchiveNode* sub = archive->getRoot()->findChild("only-empty")) {
            EXPECT_TRUE(sub->getChildren().getHead() == nullptr);
        }
    }
}

TEST_F(FResourceArchiveTest, CompressibleEntryIsAZlibStreamAndShortTextStaysStored) {
    makeFolder("src");
    const std::string big = resArchTextLike(300000);
    const std::string shortText = "A short text of fifty-one bytes, stored as it is...";
    ASSERT_EQ(shortText.size(), 51u);
    resArchWrite(folder / "src/big.txt", big);
    resArchWrite(folder / "src/short.txt", shortText);
    bool ok = false;
    CmRef<FResourceArchive> archive =
        pack(folder / "src", "z.krf", FResourceArchive::kCompress, &ok);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(archive->open());

    FResourceEntry* packed = resArchChild(archive->getRoot(), "big.txt");
    FResourceEntry* stored = resArchChild(archive->getRoot(), "short.txt");
    ASSERT_TRUE(packed && stored);
    EXPECT_EQ(packed->getFlags(), 6);
    EXPECT_EQ(packed->getUnpackedSize(), static_cast<int64>(big.size()));
    EXPECT_LT(packed->getSize(), packed->getUnpackedSize());
    EXPECT_EQ(stored->getFlags(), 2);
    EXPECT_EQ(stored->getSize(), 51);
    EXPECT_EQ(stored->getUnpackedSize(), 51);

    // The stored bytes are a zlib stream that zlib itself expands.
    const std::string file = resArchRead(folder / "z.krf");
    const std::string raw = file.substr(static_cast<size_t>(packed->getOffset()),
                                        static_cast<size_t>(packed->getSize()));
    std::string plain(big.size(), '\0');
    uLongf plainSize = static_cast<uLongf>(plain.size());
    ASSERT_EQ(
        uncompress(reinterpret_cast<Bytef*>(plain.data()), &plainSize,
                   reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size())),
        Z_OK);
    EXPECT_EQ(plainSize, big.size());
    EXPECT_TRUE(plain == big);
    // Level 4 (quality 0.5 * 9) as zlib's own compress2 makes it.
    EXPECT_TRUE(raw == resArchZlib(big, 4));

    // Through the file-system face: expanded bytes, unpacked size as stream size.
    FPath path("\\big.txt", kPathFile);
    FStream* stream = archive->openFile(&path, FFileSystem::kRead);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(archive->getStreamSize(stream), static_cast<int64>(big.size()));
    EXPECT_TRUE(resArchDrain(*stream) == big);
    archive->closeStream(stream);
    EXPECT_EQ(archive->getFileSize(&path), packed->getSize());
    EXPECT_EQ(resArchEntryText(*archive, "\\short.txt"), shortText);
}

TEST_F(FResourceArchiveTest, CompressedEntryReadsThroughItsOwnHandle) {
    const std::string text = resArchTextLike(90000);
    CmRef<FResourceArchive> archive = packText("own.krf", text);
    archive->close();
    archive->setFlags(FFileArchive::kOwnHandle);
    ASSERT_TRUE(archive->open());
    FPath path("\\t.txt", kPathFile);
    FStream* stream = archive->openFile(&path, FFileSystem::kRead);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(archive->getOpenEntryStreams(), 1);
    EXPECT_EQ(archive->getStreamSize(stream), static_cast<int64>(text.size()));
    EXPECT_TRUE(resArchDrain(*stream) == text);
    archive->closeStream(stream);
    EXPECT_EQ(archive->getOpenEntryStreams(), 0);
}

// A compressed entry reached through its archive URL: the native file system hands out
// the expanding stream, closes it again, and closes nothing it did not make.
TEST_F(FResourceArchiveTest, CompressedEntryReadsThroughItsArchiveUrl) {
    const std::string text = resArchTextLike(70000);
    CmRef<FResourceArchive> archive = packText("url.krf", text);
    ASSERT_TRUE(archive->open());
    const Krelthorn::FUID id(0x1C0FFEE0, 0x2BADF00D, 0x3C0DE000, 0x4D15C0DE);
    ASSERT_TRUE(FArchiveManager::getInstance().registerArchive(archive.get(), "tonecradle", id));
    char name[Krelthorn::FUID::kStringSize] = {};
    id.toString(name);
    const std::string url = std::string("tonecradle:\\\\") + name + "\\t.txt";
    CmRef<FNPath> path(new FNPath(url.c_str(), kPathFile));

    FNFileSystem& native = FNFileSystem::program();
    FStream* stream = native.openFile(path.get(), FFileSystem::kRead);
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(resArchDrain(*stream) == text);
    EXPECT_TRUE(native.closeStream(stream));
    EXPECT_EQ(archive->getOpenEntryStreams(), 0);

    CmRef<FMemoryStream> foreign(new FMemoryStream);
    EXPECT_FALSE(native.closeStream(foreign.get()));
    EXPECT_EQ(foreign->getRefCount(), 1);
    EXPECT_TRUE(FArchiveManager::getInstance().unregisterArchive("tonecradle", id));
}

TEST_F(FResourceArchiveTest, ArchiveInsideThePackedFolderIsNotPackedIntoItself) {
    makeFolder("src");
    resArchWrite(folder / "src/a.txt", "a");
    CmRef<FResourceArchive> archive(new FResourceArchive(resArchNative(folder / "src/self.krf")));
    FNPath from = resArchNative(folder / "src", kPathFolder);
    ASSERT_TRUE(archive->createFromFolder(&from, 0, nullptr, nullptr));
    EXPECT_EQ(resArchChildNames(archive->getRoot()), std::vector<std::string>{"a.txt"});
}

TEST_F(FResourceArchiveTest, MixedTreeRoundTripsThroughTheFile) {
    makeFolder("src/images/deep");
    const std::string a = resArchRandom(200000, 1);
    const std::string b = resArchTextLike(70000);
    const std::string c(150000, '\0');
    resArchWrite(folder / "src/a.bin", a);
    resArchWrite(folder / "src/images/b.txt", b);
    resArchWrite(folder / "src/images/deep/c.raw", c);
    for (int32 compress : {0, static_cast<int32>(FResourceArchive::kCompress)}) {
        SCOPED_TRACE(compress);
        bool ok = false;
        CmRef<FResourceArchive> written =
            pack(folder / "src", "tree.krf", FResourceArchive::kIncludeSubFolders | compress, &ok);
        ASSERT_TRUE(ok);
        written->close();
        CmRef<FResourceArchive> archive(new FResourceArchive(resArchNative(folder / "tree.krf")));
        ASSERT_TRUE(archive->open());
        EXPECT_TRUE(resArchEntryText(*archive, "\\a.bin") == a);
        EXPECT_TRUE(resArchEntryText(*archive, "\\images\\b.txt") == b);
        EXPECT_TRUE(resArchEntryText(*archive, "\\images\\deep\\c.raw") == c);
        // Random bytes do not pay for compression; zeros always do.
        EXPECT_EQ(resArchChild(archive->getRoot(), "a.bin")->getFlags(), 2);
        FPath zeros("\\images\\deep\\c.raw", kPathFile);
        auto* zeroEntry = static_cast<FResourceEntry*>(archive->findNode(&zeros));
        ASSERT_NE(zeroEntry, nullptr);
        EXPECT_EQ(zeroEntry->isCompressed(), compress != 0);
    }
}

TEST_F(FResourceArchiveTest, WideValuesAreWrittenAsVersionThree) {
    CmRef<FResourceArchive> archive(new FResourceArchive(resArchNative(folder / "wide.krf")));
    ASSERT_TRUE(archive->createEmpty(0, nullptr));
    CmRef<FFileArchiveNode> made(archive->createNode(false));
    auto* entry = static_cast<FResourceEntry*>(made.get());
    entry->setName("far");
    entry->setOffset(int64{3000000000});
    entry->setStoredSize(7);
    entry->setUnpackedSize(7);
    ASSERT_TRUE(archive->getRoot()->appendChild(made.detach()));
    ASSERT_TRUE(archive->writeDirectory());
    archive->close();

    std::string directory;
    resArchPut32(directory, 2);
    resArchPut64(directory, int64{3000000000});
    resArchPut64(directory, 7);
    directory += std::string("far\0", 4);
    EXPECT_EQ(resArchRead(folder / "wide.krf"), resArchImage("", directory, 1, 3));
}

TEST_F(FResourceArchiveTest, EntryHandlerChoosesFilesAndIsToldOfEach) {
    makeFolder("src");
    resArchWrite(folder / "src/keep.txt", "keep");
    resArchWrite(folder / "src/skip.txt", "skip");
    ResArchRecordingHandler handler;
    handler.refused = "skip.txt";
    CmRef<FResourceArchive> archive(new FResourceArchive(resArchNative(folder / "h.krf")));
    archive->setEntryHandler(&handler);
    FNPath from = resArchNative(folder / "src", kPathFolder);
    ASSERT_TRUE(archive->createFromFolder(&from, 0, nullptr, nullptr));
    EXPECT_EQ(handler.announced, std::vector<std::string>{"keep.txt"});
    EXPECT_EQ(resArchChildNames(archive->getRoot()), std::vector<std::string>{"keep.txt"});
}

TEST_F(FResourceArchiveTest, CancelledPackingStillCompletesTheArchive) {
    makeFolder("src");
    resArchWrite(folder / "src/1.bin", resArchRandom(200000, 2));
    resArchWrite(folder / "src/2.bin", resArchRandom(200000, 3));
    ResArchCancellingHook hook;
    CmRef<FResourceArchive> archive(new FResourceArchive(resArchNative(folder / "c.krf")));
    FNPath from = resArchNative(folder / "src", kPathFolder);
    EXPECT_TRUE(archive->createFromFolder(&from, 0, &hook, nullptr));
    EXPECT_EQ(hook.getCancelFlag(), nullptr);
    archive->close();
    ASSERT_TRUE(archive->open());
    // The cancelled entry was cut short, so it is not listed.
    EXPECT_TRUE(archive->getRoot()->getChildren().getHead() == nullptr);
}

TEST_F(FResourceArchiveTest, CreationFailuresWriteNothing) {
    makeFolder("src");
    resArchWrite(folder / "blocker", "a file where a folder should be");
    FNPath from = resArchNative(folder / "src", kPathFolder);

    CmRef<FResourceArchive> blocked(
        new FResourceArchive(resArchNative(folder / "blocker/inner.krf")));
    EXPECT_FALSE(blocked->createFromFolder(&from, 0, nullptr, nullptr));
    EXPECT_FALSE(blocked->createEmpty(0, nullptr));

    // A class id that makes no compression engine: nothing is created.
    const Krelthorn::FUID unknown(0x11111111, 0x22222222, 0x33333333, 0x44444444);
    CmRef<FResourceArchive> archive(new FResourceArchive(resArchNative(folder / "no.krf")));
    EXPECT_FALSE(archive->createFromFolder(&from, FResourceArchive::kCompress, nullptr, &unknown));
    EXPECT_FALSE(archive->createEmpty(FResourceArchive::kCompress, &unknown));
    EXPECT_EQ(archive->getCompressionEngine(), nullptr);
    EXPECT_FALSE(std::ifstream(folder / "no.krf").good());

    // No path: an archive on a stream cannot be built.
    CmRef<FMemoryStream> memory(new FMemoryStream);
    CmRef<FResourceArchive> onStream(new FResourceArchive(memory.get()));
    EXPECT_FALSE(onStream->createEmpty(0, nullptr));
}

// --- reading ---

TEST_F(FResourceArchiveTest, MalformedFilesDoNotOpen) {
    const std::string good = resArchImage("hello", resArchRecord(2, 25, 5, -1, "b"), 1);
    auto withTrailer = [](int32 dirSize, int32 count, int32 trailerSize) {
        std::string out = kResArchHeader + resArchRecord(2, 25, 0, -1, "b");
        resArchPut32(out, dirSize);
        resArchPut32(out, count);
        resArchPut32(out, trailerSize);
        return out + "KRFF";
    };
    struct Case {
        const char* label;
        std::string image;
    } cases[] = {
        {"bare line feed header",
         "Krelthorn Resource File\n" + good.substr(25) + std::string(1, '\0')},
        {"zero instead of CR LF", std::string("Krelthorn Resource File\0\0", 25) + good.substr(25)},
        {"other maker", "Krelthorm Resource File\r\n" + good.substr(25)},
        {"unknown magic", good.substr(0, good.size() - 4) + "KRF4"},
        {"too short for a trailer", kResArchHeader + "KRFF"},
        {"empty", ""},
        {"directory larger than the file", withTrailer(1000, 1, 16)},
        {"negative directory size", withTrailer(-5, 1, 16)},
        {"negative count", withTrailer(10, -1, 16)},
        {"trailer smaller than its kind", withTrailer(10, 1, 8)},
        {"trailer larger than the file", withTrailer(10, 1, 100000)},
        {"more records than bytes", withTrailer(10, 1000000, 16)},
        {"version 2 trailer cut", kResArchHeader + std::string(20, '\0') + "KRF2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ResArchInMemory memory(c.image);
        EXPECT_FALSE(memory.archive->open());
        EXPECT_EQ(memory.archive->getRoot(), nullptr);
    }
    ResArchInMemory fine(good);
    ASSERT_TRUE(fine.archive->open());
    EXPECT_EQ(resArchEntryText(*fine.archive, "\\b"), "hello");
    EXPECT_TRUE(resArchWarnings.empty());
}

TEST_F(FResourceArchiveTest, UnsafeOrBrokenDirectoriesAreRefused) {
    const std::string name255(255, 'n');
    struct Case {
        const char* label;
        std::string directory;
        int32 count;
        bool opens;
    } cases[] = {
        {"plain", resArchRecord(2, 25, 5, -1, "b"), 1, true},
        {"longest name", resArchRecord(2, 25, 5, -1, name255), 1, true},
        {"name of 256 bytes", resArchRecord(2, 25, 5, -1, name255 + "n"), 1, false},
        {"parent name as a file", resArchRecord(2, 25, 5, -1, ".."), 1, false},
        {"dot", resArchRecord(2, 25, 5, -1, "."), 1, false},
        {"empty name", resArchRecord(2, 25, 5, -1, ""), 1, false},
        {"backslash", resArchRecord(2, 25, 5, -1, "a\\b"), 1, false},
        {"slash", resArchRecord(2, 25, 5, -1, "../../etc/x"), 1, false},
        {"colon", resArchRecord(2, 25, 5, -1, "c:x"), 1, false},
        {"line feed", resArchRecord(2, 25, 5, -1, "a\nb"), 1, false},
        {"closing the root", resArchRecord(1, 0, 0, -1, "..") + resArchRecord(2, 25, 5, -1, "b"), 2,
         false},
        {"folder left open", resArchRecord(1, 0, 0, -1, "a") + resArchRecord(2, 25, 5, -1, "b"), 2,
         false},
        {"folder and file", resArchRecord(3, 25, 5, -1, "b"), 1, false},
        {"neither folder nor file", resArchRecord(0, 25, 5, -1, "b"), 1, false},
        {"offset inside the header", resArchRecord(2, 3, 5, -1, "b"), 1, false},
        {"negative offset", resArchRecord(2, -1, 5, -1, "b"), 1, false},
        {"negative size", resArchRecord(2, 25, -5, -1, "b"), 1, false},
        {"data running into the directory", resArchRecord(2, 25, 6, -1, "b"), 1, false},
        {"negative unpacked size", resArchRecord(6, 25, 5, -3, "b"), 1, false},
        {"record cut short", resArchRecord(2, 25, 5, -1, "b").substr(0, 10), 1, false},
        {"one name twice", resArchRecord(2, 25, 5, -1, "b") + resArchRecord(2, 25, 3, -1, "b"), 2,
         false},
        {"names differing only in case",
         resArchRecord(2, 25, 5, -1, "b") + resArchRecord(1, 0, 0, -1, "B") +
             resArchRecord(1, 0, 0, -1, ".."),
         3, false},
        {"one name in two folders",
         resArchRecord(2, 25, 5, -1, "b") + resArchRecord(1, 0, 0, -1, "f") +
             resArchRecord(2, 25, 5, -1, "b") + resArchRecord(1, 0, 0, -1, ".."),
         4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ResArchInMemory memory(resArchImage("hello", c.directory, c.count));
        EXPECT_EQ(memory.archive->open(), c.opens);
        EXPECT_EQ(memory.archive->getRoot() != nullptr, c.opens);
    }
}

// Entries are found without regard to case: of two names that differ only in case the
// packer keeps the first it lists and reports the other as not packed.
TEST_F(FResourceArchiveTest, NamesDifferingOnlyInCaseArePackedOnce) {
    makeFolder("src/sub");
    resArchWrite(folder / "src/Same.txt", "first");
    resArchWrite(folder / "src/same.TXT", "second");
    resArchWrite(folder / "src/sub/x.txt", "in sub");
    resArchWrite(folder / "src/SUB", "a file named like the folder");
    bool ok = true;
    CmRef<FResourceArchive> archive =
        pack(folder / "src", "case.krf", FResourceArchive::kIncludeSubFolders, &ok);
    EXPECT_FALSE(ok);
    ASSERT_TRUE(archive->open());
    // Folders list by name without regard to case, then in byte order.
    EXPECT_EQ(resArchChildNames(archive->getRoot()), (std::vector<std::string>{"Same.txt", "SUB"}));
    EXPECT_EQ(resArchEntryText(*archive, "\\same.txt"), "first");
    EXPECT_EQ(resArchEntryText(*archive, "\\sub"), "a file named like the folder");
}

TEST_F(FResourceArchiveTest, NestingDeeperThanTheLimitIsRefused) {
    for (int32 depth : {FResourceArchive::kMaxFolderDepth, FResourceArchive::kMaxFolderDepth + 1}) {
        SCOPED_TRACE(depth);
        std::string directory;
        for (int32 i = 0; i < depth; ++i)
            directory += resArchRecord(1, 0, 0, -1, "d");
        for (int32 i = 0; i < depth; ++i)
            directory += resArchRecord(1, 0, 0, -1, "..");
        ResArchInMemory memory(resArchImage("", directory, depth * 2));
        EXPECT_EQ(memory.archive->open(), depth <= FResourceArchive::kMaxFolderDepth);
    }
}

TEST_F(FResourceArchiveTest, UnknownEngineIdFailsWithTheWarning) {
    // Something that is registered but is no compression engine.
    static const Krelthorn::TUID notAnEngine = KRELTHORN_UID(0x5EA0C0DE, 0x1, 0x2, 0x3);
    ASSERT_TRUE(registerCreateFunction(notAnEngine, FMemoryStream::createInstance));
    char notAnEngineText[Krelthorn::FUID::kStringSize] = {};
    Krelthorn::FUID(notAnEngine).toString(notAnEngineText);

    const std::string directory = resArchRecord(2, 25, 5, -1, "b");
    struct Case {
        const char* label;
        std::string id;
        bool opens;
    } cases[] = {
        {"no such component", "0123456789ABCDEF0123456789ABCDEF", false},
        {"not an engine", notAnEngineText, false},
        {"zero bytes", std::string(32, '\0'), true},
        {"all zero digits", std::string(32, '0'), true},
        {"no id text", std::string(32, 'x'), true},
        {"the zlib engine", kResArchZlibId, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        resArchWarnings.clear();
        ResArchInMemory memory(resArchImage("hello", directory, 1, 2, c.id));
        EXPECT_EQ(memory.archive->open(), c.opens);
        if (c.opens) {
            EXPECT_TRUE(resArchWarnings.empty());
        } else {
            EXPECT_EQ(resArchWarnings,
                      std::vector<std::string>{"Resource File Error: Compression not supported!"});
            EXPECT_EQ(memory.archive->getRoot(), nullptr);
            EXPECT_EQ(memory.archive->getCompressionEngine(), nullptr);
        }
    }
}

TEST_F(FResourceArchiveTest, VersionThreeFileIsRead) {
    const std::string plain = resArchTextLike(5000);
    const std::string packed = resArchZlib(plain);
    const int64 second = 25 + static_cast<int64>(packed.size());
    const std::string directory =
        resArchRecord(1, 0, 0, -1, "f", true) +
        resArchRecord(6, 25, static_cast<int64>(packed.size()), 5000, "p.txt", true) +
        resArchRecord(1, 0, 0, -1, "..", true) + resArchRecord(2, second, 3, -1, "r", true);
    ResArchInMemory memory(resArchImage(packed + "raw", directory, 4, 3, kResArchZlibId));
    ASSERT_TRUE(memory.archive->open());
    EXPECT_EQ(memory.archive->getVersion(), 3);
    EXPECT_TRUE(resArchEntryText(*memory.archive, "\\f\\p.txt") == plain);
    EXPECT_EQ(resArchEntryText(*memory.archive, "\\r"), "raw");
}

TEST_F(FResourceArchiveTest, ExpansionMustGiveExactlyTheRecordedSize) {
    const std::string plain = resArchTextLike(100000);
    const std::string packed = resArchZlib(plain);
    std::string corrupt = packed;
    corrupt[corrupt.size() / 2] ^= 0x55;
    std::string badChecksum = packed;
    badChecksum.back() ^= 0x01;
    struct Case {
        const char* label;
        std::string data;
        int64 recorded;
        bool whole;
    } cases[] = {
        {"exact", packed, 100000, true},
        {"recorded size too large", packed, 100001, false},
        {"recorded size too small", packed, 99999, false},
        {"huge recorded size", packed, int64{1} << 40, false},
        {"corrupt data", corrupt, 100000, false},
        {"bad checksum", badChecksum, 100000, false},
        {"cut short", packed.substr(0, packed.size() / 2), 100000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string directory =
            resArchRecord(6, 25, static_cast<int64>(c.data.size()), c.recorded, "p", true);
        ResArchInMemory memory(resArchImage(c.data, directory, 1, 3, kResArchZlibId));
        ASSERT_TRUE(memory.archive->open());
        bool failed = false;
        const std::string got = resArchEntryText(*memory.archive, "\\p", &failed);
        EXPECT_EQ(failed, !c.whole);
        if (c.whole) {
            EXPECT_TRUE(got == plain);
        }
        EXPECT_LE(got.size(), std::min<size_t>(plain.size(), static_cast<size_t>(c.recorded)));
    }
}

TEST_F(FResourceArchiveTest, ExpandingStreamRewindsAfterItsEnd) {
    const std::string plain = resArchTextLike(20000);
    const std::string packed = resArchZlib(plain);
    ResArchInMemory memory(resArchImage(
        packed, resArchRecord(6, 25, static_cast<int64>(packed.size()), 20000, "p"), 1));
    ASSERT_TRUE(memory.archive->open());
    FPath path("\\p", kPathFile);
    FStream* stream = memory.archive->openFile(&path, FFileSystem::kRead);
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(resArchDrain(*stream) == plain);
    stream->rewind();
    EXPECT_TRUE(resArchDrain(*stream) == plain);
    stream->rewind();
    EXPECT_EQ(stream->seek(10, Krelthorn::IBStream::kSeekSet), 10);
    char ten[10];
    EXPECT_EQ(stream->readRaw(ten, 10), 10);
    EXPECT_EQ(std::string(ten, 10), plain.substr(10, 10));
    memory.archive->closeStream(stream);
}

TEST_F(FResourceArchiveTest, ArchiveOnAStreamReadsButCannotBeSaved) {
    const std::string skin = "<skin/>";
    ResArchInMemory memory(resArchImage(
        skin, resArchRecord(2, 25, static_cast<int64>(skin.size()), -1, "skin.xml"), 1));
    ASSERT_TRUE(memory.archive->open());
    EXPECT_EQ(resArchEntryText(*memory.archive, "\\SKIN.XML"), skin);
    EXPECT_FALSE(memory.archive->save(0, nullptr, nullptr));
}

// --- rebuilding ---

class FResourceArchiveSaveTest : public FResourceArchiveTest {
protected:
    void SetUp() override {
        FResourceArchiveTest::SetUp();
        makeFolder("src/sub");
        resArchWrite(folder / "src/a.txt", resArchTextLike(40000));
        resArchWrite(folder / "src/b.bin", resArchRandom(30000, 9));
        resArchWrite(folder / "src/sub/c.txt", "the third file");
        bool ok = false;
        archive = pack(folder / "src", "s.krf",
                       FResourceArchive::kIncludeSubFolders | FResourceArchive::kCompress, &ok);
        ASSERT_TRUE(ok);
        archive->close();
        ASSERT_TRUE(archive->open());
    }

    // Names of the files left in the test folder whose name begins with "~".
    bool temporaryLeft() {
        FNPath root = resArchNative(folder.path(), kPathFolder);
        auto items = FNFileSystem::program().newIterator(&root, false);
        while (FPath* item = items->next())
            if (item->getName().getText()[0] == '~') return true;
        return false;
    }

    CmRef<FResourceArchive> archive;
};

TEST_F(FResourceArchiveSaveTest, SaveDropsRemovedEntriesAndKeepsChanges) {
    const int64 before = static_cast<int64>(resArchRead(folder / "s.krf").size());
    FPath removed("\\b.bin", kPathFile);
    ASSERT_TRUE(archive->removeFile(&removed));
    // Replace one entry through its local copy and add a new one.
    FPath changed("\\sub\\c.txt", kPathFile);
    FStream* writing = archive->openFile(&changed, FFileSystem::kWrite);
    ASSERT_NE(writing, nullptr);
    writing->rewind();
    ASSERT_EQ(writing->writeRaw("changed!", 8), 8);
    archive->closeStream(writing);
    FPath added("\\new\\n.txt", kPathFile);
    FStream* created = archive->createFile(&added, FFileSystem::kWrite);
    ASSERT_NE(created, nullptr);
    ASSERT_EQ(created->writeRaw("new", 3), 3);
    archive->closeStream(created);

    ASSERT_TRUE(archive->save(0, nullptr, nullptr));
    EXPECT_FALSE(temporaryLeft());
    EXPECT_LT(static_cast<int64>(resArchRead(folder / "s.krf").size()), before);

    CmRef<FResourceArchive> reread(new FResourceArchive(resArchNative(folder / "s.krf")));
    ASSERT_TRUE(reread->open());
    EXPECT_EQ(resArchChildNames(reread->getRoot()),
              (std::vector<std::string>{"a.txt", "sub", "new"}));
    EXPECT_TRUE(resArchEntryText(*reread, "\\a.txt") == resArchTextLike(40000));
    EXPECT_EQ(resArchEntryText(*reread, "\\sub\\c.txt").substr(0, 8), "changed!");
    EXPECT_EQ(resArchEntryText(*reread, "\\new\\n.txt"), "new");
    EXPECT_EQ(reread->getVersion(), 2);
}

TEST_F(FResourceArchiveSaveTest, UnreadableEntryFailsTheSaveAndLeavesTheFile) {
    const std::string before = resArchRead(folder / "s.krf");
    // The local file standing for the entry does not exist, so it cannot be opened.
    FPath entry("\\a.txt", kPathFile);
    FNPath missing = resArchNative(folder / "missing.txt");
    ASSERT_TRUE(archive->setLocalFile(&entry, &missing));

    EXPECT_FALSE(archive->save(0, nullptr, nullptr));
    EXPECT_TRUE(resArchRead(folder / "s.krf") == before);
    EXPECT_FALSE(temporaryLeft());
    // Reopened from its path.
    EXPECT_NE(archive->getRoot(), nullptr);

    ResArchRecordingHandler keepStop;
    keepStop.skip = false;
    archive->setEntryHandler(&keepStop);
    ASSERT_TRUE(archive->setLocalFile(&entry, &missing));
    EXPECT_FALSE(archive->save(0, nullptr, nullptr));
    EXPECT_EQ(keepStop.unreadable, std::vector<std::string>{"a.txt"});
    EXPECT_TRUE(resArchRead(folder / "s.krf") == before);
}

TEST_F(FResourceArchiveSaveTest, SkippedEntryIsLeftOutOfTheNewFile) {
    FPath entry("\\a.txt", kPathFile);
    FNPath missing = resArchNative(folder / "missing.txt");
    ASSERT_TRUE(archive->setLocalFile(&entry, &missing));
    ResArchRecordingHandler handler;
    archive->setEntryHandler(&handler);

    ASSERT_TRUE(archive->save(0, nullptr, nullptr));
    EXPECT_EQ(handler.unreadable, std::vector<std::string>{"a.txt"});
    EXPECT_EQ(resArchChildNames(archive->getRoot()), (std::vector<std::string>{"b.bin", "sub"}));
    EXPECT_TRUE(resArchEntryText(*archive, "\\b.bin") == resArchRandom(30000, 9));
}

TEST_F(FResourceArchiveSaveTest, SaveToAnotherPathLeavesTheOriginal) {
    const std::string before = resArchRead(folder / "s.krf");
    FPath removed("\\a.txt", kPathFile);
    ASSERT_TRUE(archive->removeFile(&removed));
    FNPath destination = resArchNative(folder / "copy.krf");
    ASSERT_TRUE(archive->save(0, &destination, nullptr));
    EXPECT_TRUE(resArchRead(folder / "s.krf") == before);
    EXPECT_FALSE(temporaryLeft());
    // Reopened from its own path, the removal is gone with the old tree.
    EXPECT_TRUE(archive->fileExists(&removed));

    CmRef<FResourceArchive> copy(new FResourceArchive(destination));
    ASSERT_TRUE(copy->open());
    EXPECT_EQ(resArchChildNames(copy->getRoot()), (std::vector<std::string>{"b.bin", "sub"}));
    EXPECT_EQ(resArchEntryText(*copy, "\\sub\\c.txt"), "the third file");
}

TEST_F(FResourceArchiveTest, SaveWithCompressFlagAttachesTheDefaultEngine) {
    makeFolder("src");
    const std::string text = resArchTextLike(50000);
    resArchWrite(folder / "src/t.txt", text);
    bool ok = false;
    CmRef<FResourceArchive> archive = pack(folder / "src", "p.krf", 0, &ok);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(archive->open());
    EXPECT_EQ(archive->getVersion(), 1);
    EXPECT_EQ(archive->getCompressionEngine(), nullptr);

    ASSERT_TRUE(archive->save(FResourceArchive::kCompress, nullptr, nullptr));
    EXPECT_EQ(archive->getVersion(), 2);
    EXPECT_EQ(resArchChild(archive->getRoot(), "t.txt")->getFlags(), 6);
    EXPECT_TRUE(resArchEntryText(*archive, "\\t.txt") == text);
}

// --- registration ---

TEST_F(FResourceArchiveTest, RegistrationRecognisesTheHeaderAndHappensOnce) {
    ASSERT_TRUE(registerResourceArchiveType());
    const int32 handlers = countVfsHandlers();
    ASSERT_TRUE(registerResourceArchiveType());
    EXPECT_EQ(countVfsHandlers(), handlers);

    EXPECT_EQ(FFileType::findRegisteredType("krf"), &resourceArchiveFileType());
    EXPECT_STREQ(resourceArchiveFileType().getDescription().getText(), "Krelthorn Resource File");
    EXPECT_EQ(resourceArchiveFileType().getTypeCode(), FFileType::typeCodeFromText("KRFF"));

    std::string image = resArchImage("", "", 0);
    CmRef<FMemoryStream> good(new FMemoryStream(image.data(), static_cast<int32>(image.size())));
    EXPECT_EQ(FFileType::detectType(*good), &resourceArchiveFileType());
    std::string lfOnly = "Krelthorn Resource File\n and more text";
    CmRef<FMemoryStream> bad(new FMemoryStream(lfOnly.data(), static_cast<int32>(lfOnly.size())));
    EXPECT_NE(FFileType::detectType(*bad), &resourceArchiveFileType());
}

TEST_F(FResourceArchiveTest, VirtualFileSystemMountsAnArchiveThroughTheHandler) {
    ASSERT_TRUE(registerResourceArchiveType());
    makeFolder("skin/images");
    resArchWrite(folder / "skin/skin.xml", "<skin/>");
    resArchWrite(folder / "skin/images/k.png", "png bytes");
    bool ok = false;
    CmRef<FResourceArchive> packed =
        pack(folder / "skin", "Skin.krf", FResourceArchive::kIncludeSubFolders, &ok);
    ASSERT_TRUE(ok);
    packed->close();

    FNPath location = resArchNative(folder / "Skin.krf");
    CmRef<FVFileSystem> mounted(new FVFileSystem(&location, true));
    ASSERT_TRUE(mounted->isMounted());
    EXPECT_TRUE(mounted->getUnderlying()->isA("FResourceArchive"));
    FPath entry("\\images\\k.png", kPathFile);
    FStream* stream = mounted->openFile(&entry, FFileSystem::kRead);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(resArchDrain(*stream), "png bytes");
    mounted->closeStream(stream);

    // A file of that extension that is no archive is not mounted.
    resArchWrite(folder / "fake.krf", "just text");
    FNPath fake = resArchNative(folder / "fake.krf");
    CmRef<FVFileSystem> refused(new FVFileSystem(&fake, true));
    EXPECT_FALSE(refused->isMounted());
}

TEST_F(FResourceArchiveTest, EntryCloneCopiesItsValues) {
    FResourceEntry entry(false);
    entry.setName("x.png");
    entry.setFlags(6);
    entry.setOffset(123);
    entry.setStoredSize(45);
    entry.setUnpackedSize(678);
    CmRef<CmObject> copy(entry.clone());
    auto* cloned = static_cast<FResourceEntry*>(copy.get());
    EXPECT_STREQ(cloned->getName().getText(), "x.png");
    EXPECT_EQ(cloned->getFlags(), 6);
    EXPECT_EQ(cloned->getOffset(), 123);
    EXPECT_EQ(cloned->getSize(), 45);
    EXPECT_EQ(cloned->getUnpackedSize(), 678);
    EXPECT_FALSE(cloned->isFolder());
    CmRef<FFileArchiveNode> made(CmRef<FResourceArchive>(new FResourceArchive)->createNode(true));
    EXPECT_TRUE(made->isFolder());
    EXPECT_EQ(made->getSize(), 0);
}

}  // namespace
