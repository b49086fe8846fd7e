#include "frame/source/storage/fnpath.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/cmstring.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "platform/files/diskpath.h"
#include "platform/files/file.h"
#include "platform/files/filesystem.h"
#include "platform/files/specialfolders.h"

namespace {

using Krelthorn::int16;
using Krelthorn::int32;

// A fresh folder inside the process's private temporary folder, removed with its
// contents at the end of the test.
class FnpathScratch {
public:
    FnpathScratch() {
        static std::atomic<int> serial{0};
        disk = Platform::temporaryFolder() + "/fnpath-" + std::to_string(serial++);
        created = Platform::createFolder(disk);
        std::string text;
        Platform::fromDiskPath(disk, text);
        folderText = text + "\\";
    }
    ~FnpathScratch() { removeTree(disk); }
    FnpathScratch(const FnpathScratch&) = delete;
    FnpathScratch& operator=(const FnpathScratch&) = delete;

    void makeFile(const std::string& name) {
        Platform::File file;
        ASSERT_TRUE(file.open(disk + "/" + name, Platform::kFileAccessWrite,
                              Platform::FileDisposition::createNew));
        ASSERT_EQ(file.write("x", 1), 1);
        ASSERT_TRUE(file.close());
    }
    void makeFolder(const std::string& name) {
        ASSERT_TRUE(Platform::createFolder(disk + "/" + name));
    }
    void writeFile(const std::string& name, const void* data, size_t size) {
        Platform::File file;
        ASSERT_TRUE(file.open(disk + "/" + name, Platform::kFileAccessWrite,
                              Platform::FileDisposition::createAlways));
        ASSERT_EQ(file.write(data, size), static_cast<std::int64_t>(size));
        ASSERT_TRUE(file.close());
    }

    std::string disk;
    std::string folderText;  // the path text of the folder, with a trailing backslash
    bool created = false;

private:
    static void removeTree(const std::string& path) {
        std::vector<Platform::FolderEntry> entries;
        if (Platform::listFolder(path, entries)) {
            for (const Platform::FolderEntry& entry : entries) {
                const std::string child = path + "/" + entry.diskName;
                if (entry.info.kind == Platform::FileKind::folder)
                    removeTree(child);
                else
                    Platform::removeFile(child);
            }
        }
        Platform::removeFolder(path);
    }
};

struct FnpathParseCase {
    const char* text;
    const char* folder;
    const char* name;
    int16 kind;
};

TEST(FNPath, NativeTextsParse) {
    const FnpathParseCase cases[] = {
        {"C:", "C:", "", kPathFolder},
        {"C:\\", "C:\\", "", kPathFolder},
        {"\\", "\\", "", kPathFolder},
        {"\\\\server\\share", "\\\\server\\share", "", kPathFolder},
        {"\\\\server\\share\\", "\\\\server\\share\\", "", kPathFolder},
        {"\\\\server\\share\\dir\\f.txt", "\\\\server\\share\\dir\\", "f.txt", kPathFile},
        {".\\sub\\x", "sub\\", "x", kPathFile},
        {"a/b/c", "a\\b\\", "c", kPathFile},
        {"\\home\\user\\take.wav", "\\home\\user\\", "take.wav", kPathFile},
        {"/home/user/", "\\home\\", "user", kPathFile},
        {"C:\\x\\y", "C:\\x\\", "y", kPathFile},
    };
    for (const FnpathParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        FNPath path(c.text, kPathFile);
        EXPECT_STREQ(path.folderText().getText(), c.folder);
        EXPECT_STREQ(path.getName().getText(), c.name);
        EXPECT_EQ(path.getKind(), c.kind);
        EXPECT_EQ(path.getCachedSize(), 0);
    }
}

TEST(FNPath, PathInFolderJoinsWithOneSeparator) {
    struct Case {
        const char* parent;
        const char* folder;
    };
    const Case cases[] = {
        {"\\", "\\"},
        {"C:\\", "C:\\"},
        {"C:", "C:\\"},
        {"\\home\\user", "\\home\\user\\"},
        {"\\home\\user\\", "\\home\\user\\"},
        {"sub", "sub\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parent);
        const FNPath parent(c.parent, kPathFolder);
        const FNPath child("x.wav", parent, kPathFile);
        EXPECT_STREQ(child.folderText().getText(), c.folder);
        EXPECT_STREQ(child.getName().getText(), "x.wav");
    }
}

TEST(FNPath, NameWithoutSeparatorKeepsTheFolder) {
    FNPath path("\\a\\b.txt", kPathFile);
    ASSERT_TRUE(path.setNativePath("c.txt"));
    EXPECT_STREQ(path.folderText().getText(), "\\a\\");
    EXPECT_STREQ(path.getName().getText(), "c.txt");
}

TEST(FNPath, OverlongNativeTextIsRefusedAndChangesNothing) {
    FNPath path("\\a\\b.txt", kPathFile);
    const std::string longText(FNPath::kMaxNativeText + 1, 'x');
    EXPECT_FALSE(path.setNativePath(longText.c_str()));
    EXPECT_FALSE(path.setNativePath(nullptr));
    EXPECT_STREQ(path.getName().getText(), "b.txt");
    const std::string limitText(FNPath::kMaxNativeText, 'x');
    EXPECT_TRUE(path.setNativePath(limitText.c_str()));
}

TEST(FNPath, RootTexts) {
    const FNPath path;
    struct Case {
        const char* text;
        bool root;
    };
    const Case cases[] = {
        {"", true},
        {"X", true},
        {"\\", true},
        {"C:", true},
        {"C:\\", true},
        {"\\\\server\\share", true},
        {"\\\\server\\share\\", true},
        {"C:\\a", false},
        {"\\a", false},
        {"\\\\server", false},
        {"\\\\server\\share\\x", false},
        {"\\\\\\share", false},
        {"ab", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(path.isRoot(c.text), c.root);
    }
}

TEST(FNPath, AbsoluteForms) {
    struct Case {
        const char* text;
        bool absolute;
    };
    const Case cases[] = {
        {"\\home\\x", true}, {"C:\\x", true},   {"\\\\server\\share\\x", true},
        {"\\", true},        {"sub\\x", false}, {"x", false},
        {"..\\x\\y", false}, {"C:", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FNPath(c.text, kPathFile).isAbsolute(), c.absolute);
    }
}

TEST(FNPath, AscendStopsAtTheRoot) {
    FNPath drive("C:\\x", kPathFile);
    ASSERT_TRUE(drive.ascend());
    EXPECT_STREQ(drive.folderText().getText(), "C:");
    EXPECT_STREQ(drive.getName().getText(), "");
    EXPECT_TRUE(drive.isFolder());
    EXPECT_FALSE(drive.ascend());

    FNPath posix("\\tmp\\x", kPathFile);
    ASSERT_TRUE(posix.ascend());
    EXPECT_STREQ(posix.folderText().getText(), "\\");
    EXPECT_STREQ(posix.getName().getText(), "tmp");
    ASSERT_TRUE(posix.ascend());
    EXPECT_STREQ(posix.folderText().getText(), "\\");
    EXPECT_STREQ(posix.getName().getText(), "");
    EXPECT_FALSE(posix.ascend());
}

TEST(FNPath, DescendingFromTheRootBuildsAPath) {
    FNPath path("\\", kPathFile);
    path.descend("home", kPathFolder);
    path.descend("take.wav", kPathFile);
    FString full;
    path.getFullPath(full);
    EXPECT_STREQ(full.getText(), "\\home\\take.wav");
}

TEST(FNPath, RelativeForms) {
    struct Case {
        const char* base;
        const char* target;
        const char* folder;
        const char* name;
    };
    const Case cases[] = {
        {"C:\\p\\", "C:\\p\\audio\\a.wav", "audio\\", "a.wav"},
        {"C:\\q\\", "C:\\p\\audio\\a.wav", "..\\p\\audio\\", "a.wav"},
        {"D:\\", "C:\\p\\audio\\a.wav", "C:\\p\\audio\\", "a.wav"},  // stays absolute
        {"C:\\p\\audio\\a.wav", "C:\\p\\audio\\a.wav", "", "."},
        {"\\home\\v", "\\home\\u\\a.wav", "..\\u\\", "a.wav"},
        {"\\home\\u", "\\home\\u\\a.wav", "", "a.wav"},
        // The target's own folder is compared with the base only, so the way up runs to
        // the first common ancestor of the folder above it: longer, still correct.
        {"\\home\\u\\deep\\er", "\\home\\a.wav", "..\\..\\..\\..\\home\\", "a.wav"},
        {"\\", "\\a.wav", "", "a.wav"},
        {"\\home\\u", "\\other\\a.wav", "..\\..\\other\\", "a.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " -> " + c.target);
        const FNPath base(c.base, kPathFolder);
        const FNPath target(c.target, kPathFile);
        FNPath relative(base, target);
        EXPECT_STREQ(relative.folderText().getText(), c.folder);
        EXPECT_STREQ(relative.getName().getText(), c.name);
        EXPECT_TRUE(relative.isFile());

        // Back again, unless the target had to stay absolute.
        if (!relative.isAbsolute() && std::strcmp(c.name, ".") != 0) {
            CmRef<FNPath> absolute = relative.createAbsolute(base);
            ASSERT_TRUE(absolute);
            EXPECT_TRUE(*absolute == target);
        }
    }
}

TEST(FNPath, RelativeFormIsRefusedForARelativeTargetOrAFileBase) {
    FNPath path("keep", kPathFile);
    EXPECT_FALSE(path.makeRelativeTo(FNPath("\\a", kPathFolder), FNPath("b\\c", kPathFile)));
    EXPECT_FALSE(path.makeRelativeTo(FNPath("\\a", kPathFile), FNPath("\\a\\c", kPathFile)));
    EXPECT_STREQ(path.getName().getText(), "keep");

    FNPath inPlace("\\a\\b\\c.txt", kPathFile);
    ASSERT_TRUE(inPlace.makeRelative(FNPath("\\a", kPathFolder)));
    EXPECT_STREQ(inPlace.folderText().getText(), "b\\");
    EXPECT_FALSE(inPlace.makeRelative(FNPath("\\a", kPathFolder)));  // already relative
}

TEST(FNPath, AbsoluteFormsFromABase) {
    struct Case {
        const char* relative;
        const char* expected;
        int16 kind;
    };
    const FNPath base("C:\\q\\r", kPathFolder);
    const Case cases[] = {
        {"..\\p\\audio\\a.wav", "C:\\q\\p\\audio\\a.wav", kPathFile},
        {"..\\..\\x.wav", "C:\\x.wav", kPathFile},
        {"audio\\a.wav", "C:\\q\\r\\audio\\a.wav", kPathFile},
        {"a\\\\b.wav", "C:\\q\\r\\a\\b.wav", kPathFile},  // empty components skipped
        {"sub", "C:\\q\\r\\sub", kPathFolder},
        {"..", "C:\\q", kPathFolder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relative);
        FNPath relative(c.relative, c.kind);
        CmRef<FNPath> absolute = relative.createAbsolute(base);
        ASSERT_TRUE(absolute);
        FString full;
        absolute->getFullPath(full);
        EXPECT_STREQ(full.getText(), c.expected);
    }
    // "." alone is a root text, so the name is set directly, as the relative form makes it.
    FNPath dot;
    dot.setName(".");
    CmRef<FNPath> same = dot.createAbsolute(base);
    ASSERT_TRUE(same);
    EXPECT_TRUE(*same == base);
    FNPath already("\\x\\y", kPathFile);
    EXPECT_FALSE(already.createAbsolute(base));
    EXPECT_FALSE(already.makeAbsolute(base));
    FNPath inPlace("a.wav", kPathFile);
    ASSERT_TRUE(inPlace.makeAbsolute(base));
    EXPECT_STREQ(inPlace.folderText().getText(), "C:\\q\\r\\");
}

TEST(FNPath, CountsLeadingParentSteps) {
    EXPECT_EQ(FNPath("..\\..\\a\\x", kPathFile).countParentSteps(), 2);
    EXPECT_EQ(FNPath("a\\..\\x", kPathFile).countParentSteps(), 0);
    EXPECT_EQ(FNPath("\\x", kPathFile).countParentSteps(), 0);
}

TEST(FNPath, ExtensionsOfNativeNames) {
    FString extension;
    EXPECT_TRUE(FNPath("\\a\\archive.tar.gz", kPathFile).getExtension(extension));
    EXPECT_STREQ(extension.getText(), "gz");
    EXPECT_FALSE(FNPath("\\a\\my file.old version", kPathFile).getExtension(extension));
}

TEST(FNPath, EqualityAndOrderIgnoreCase) {
    CmRef<FNPath> a(new FNPath("\\Music\\Take.WAV", kPathFile));
    CmRef<FNPath> b(new FNPath("\\music\\take.wav", kPathFolder));
    CmRef<FNPath> c(new FNPath("\\music\\z.wav", kPathFile));
    CmRef<FPath> plain(new FPath("\\music\\take.wav", kPathFile));
    EXPECT_TRUE(a->isEqual(b.get()));
    EXPECT_TRUE(*a == *b);
    EXPECT_FALSE(a->isEqual(plain.get()));
    EXPECT_EQ(a->compare(b.get()), 0);
    EXPECT_LT(a->compare(c.get()), 0);
    EXPECT_GT(c->compare(a.get()), 0);
    EXPECT_EQ(a->compare(plain.get()), -1);
}

TEST(FNPath, AssignmentLeavesHiddenFlagAndCachedSize) {
    FNPath source("\\a\\b.wav", kPathFile);
    source.setHidden(true);
    source.setCachedSize(1234);
    FNPath copy(source);
    EXPECT_TRUE(copy.isHidden());
    EXPECT_EQ(copy.getCachedSize(), 1234);
    FNPath assigned;
    assigned = source;
    EXPECT_FALSE(assigned.isHidden());
    EXPECT_EQ(assigned.getCachedSize(), 0);
    EXPECT_TRUE(assigned == source);
}

TEST(FNPath, NativePathNeedsRoomBelowTheLimit) {
    const std::string longest(FNPath::kMaxPath - 1 - 3, 'n');
    FNPath path(("\\a\\" + longest).c_str(), kPathFile);
    char buffer[FNPath::kMaxPath];
    ASSERT_TRUE(path.getNativePath(buffer, sizeof buffer));
    EXPECT_EQ(std::strlen(buffer), static_cast<size_t>(FNPath::kMaxPath - 1));
    path.setName((longest + "n").c_str());
    EXPECT_FALSE(path.getNativePath(buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "");
    FNPath small("\\abc", kPathFile);
    char tiny[3];
    EXPECT_FALSE(small.getNativePath(tiny, sizeof tiny));
    EXPECT_FALSE(small.getNativePath(nullptr, 10));
}

TEST(FNPath, MakeLegalReplacesIllegalCharacters) {
    FNPath path;
    path.setFolder("C:\\a:b\\c?d*e|f");
    path.setName("a:b?c");
    ASSERT_TRUE(path.makeLegal(0));
    EXPECT_STREQ(path.getName().getText(), "a_b_c");
    EXPECT_STREQ(path.folderText().getText(), "C:\\a_b\\cSdxe_f\\");

    FNPath withReplacement;
    withReplacement.setFolder("\\x<y");
    withReplacement.setName("q\"r/s");
    withReplacement.makeLegal('-');
    EXPECT_STREQ(withReplacement.getName().getText(), "q-r-s");
    EXPECT_STREQ(withReplacement.folderText().getText(), "\\x-y\\");

    FNPath tooLong;
    tooLong.setName(std::string(300, 'n').c_str());
    tooLong.makeLegal(0);
    EXPECT_EQ(tooLong.getName().length(), FNPath::kMaxPath);
}

TEST(FNPath, ApplyExtension) {
    const FFileType wave("Wave", "WAVE", "wav", "wave");
    struct Case {
        const char* name;
        bool replace;
        const char* expected;
    };
    const Case cases[] = {
        {"take", false, "take.wav"},
        {"take.aiff", true, "take.wav"},
        {"take.aiff", false, "take.aiff.wav"},
        {"take.WAV", true, "take.WAV"},  // already one of the type's
        {"my take.old version", true, "my take.old version.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FNPath path;
        path.setName(c.name);
        path.setFileType(wave);
        path.applyExtension(c.replace);
        EXPECT_STREQ(path.getName().getText(), c.expected);
    }
    FNPath untyped;
    untyped.setName("take");
    untyped.applyExtension(true);
    EXPECT_STREQ(untyped.getName().getText(), "take");

    FNPath longName;
    longName.setName(std::string(300, 'n').c_str());
    longName.setFileType(wave);
    longName.applyExtension(false);
    EXPECT_EQ(longName.getName().length(), FNPath::kMaxPath - 1);
}

// --- stored forms ---

TEST(FNPath, AttributeFormRoundTrips) {
    FNPath path("\\music\\take.wav", kPathShortcut);
    path.setFileType(FFileType("Wave", "WAVE", "wav", "wave"));
    CmRef<FAttributes> node(new FAttributes);
    ASSERT_TRUE(path.storeAttributes(*node));
    EXPECT_STREQ(node->getStringChars("Name"), "take.wav");
    EXPECT_STREQ(node->getStringChars("Path"), "\\music\\");
    EXPECT_EQ(node->intValue("Type"), kPathShortcut);
    EXPECT_NE(node->getSubAttributes("FileType"), nullptr);
    EXPECT_FALSE(node->hasAttribute("PathType"));

    FNPath read;
    ASSERT_TRUE(read.restoreAttributes(*node));
    EXPECT_TRUE(read == path);
    EXPECT_TRUE(read.isShortcut());
    EXPECT_STREQ(read.fileTypeRecord().getSecondExtension().getText(), "wave");
}

TEST(FNPath, AttributeFormLeavesOutDefaults) {
    FNPath file;
    file.setName("x");
    CmRef<FAttributes> node(new FAttributes);
    ASSERT_TRUE(file.storeAttributes(*node));
    EXPECT_FALSE(node->hasAttribute("Path"));
    EXPECT_FALSE(node->hasAttribute("Type"));
    EXPECT_FALSE(node->hasAttribute("FileType"));

    FNPath folder("\\a\\b", kPathFolder);
    folder.setFileType(FFileType("Wave", "WAVE", "wav"));
    CmRef<FAttributes> folderNode(new FAttributes);
    ASSERT_TRUE(folder.storeAttributes(*folderNode));
    EXPECT_FALSE(folderNode->hasAttribute("FileType"));
}

TEST(FNPath, AttributeFormWithSlashesAndMissingSeparator) {
    CmRef<FAttributes> node(new FAttributes);
    node->setStringChars("Name", "z.wav", true);
    node->setStringChars("Path", "C:/x/y", true);
    node->setInt("PathType", 0);
    FNPath read;
    ASSERT_TRUE(read.restoreAttributes(*node));
    EXPECT_STREQ(read.folderText().getText(), "C:\\x\\y\\");
    EXPECT_STREQ(read.getName().getText(), "z.wav");
    EXPECT_TRUE(read.isFile());

    // PathType 1 (or missing) keeps slashes as they are.
    node->setInt("PathType", 1);
    FNPath kept;
    ASSERT_TRUE(kept.restoreAttributes(*node));
    EXPECT_STREQ(kept.folderText().getText(), "C:/x/y\\");
}

TEST(FNPath, AttributeFormWithoutNameRestoresNothing) {
    CmRef<FAttributes> node(new FAttributes);
    node->setStringChars("Path", "\\other\\", true);
    FNPath path("\\a\\b", kPathFile);
    EXPECT_FALSE(path.restoreAttributes(*node));
    EXPECT_STREQ(path.folderText().getText(), "\\a\\");
    EXPECT_STREQ(path.getName().getText(), "b");
}

std::vector<unsigned char> fnpathBinaryBytes(FNPath& path) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    {
        FBinaryObjectArchive writer(stream.get(), true);
        EXPECT_TRUE(path.writeBinary(writer));
    }
    const auto* data = static_cast<const unsigned char*>(stream->getData());
    return std::vector<unsigned char>(data, data + stream->getSize());
}

bool fnpathReadBinary(const std::vector<unsigned char>& bytes, FNPath& path) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    if (!bytes.empty()) stream->writeRaw(bytes.data(), static_cast<Krelthorn::int64>(bytes.size()));
    stream->rewind();
    FBinaryObjectArchive reader(stream.get(), false);
    return path.readBinary(reader);
}

TEST(FNPath, BinaryFormRoundTripsThroughTheObjectArchive) {
    CmRef<FNPath> path(new FNPath("\\music\\take.wav", kPathFile));
    path->setFileType(FFileType("Wave", "WAVE", "wav", "wave"));
    CmRef<FMemoryStream> stream(new FMemoryStream);
    {
        FBinaryObjectArchive writer(stream.get(), true);
        ASSERT_TRUE(writer.writeObject(path.get()));
    }
    stream->rewind();
    FBinaryObjectArchive reader(stream.get(), false);
    CmRef<CmObject> read(reader.readObject("FNPath"));
    ASSERT_TRUE(read);
    auto* copy = static_cast<FNPath*>(read.get());
    EXPECT_TRUE(*copy == *path);
    EXPECT_TRUE(copy->isFile());
    EXPECT_EQ(copy->fileTypeRecord().getTypeCode(), FFileType::typeCodeFromText("WAVE"));
    EXPECT_STREQ(copy->fileTypeRecord().getExtension().getText(), "wav");
}

TEST(FNPath, BinaryFormKeepsKindAndFolder) {
    FNPath folder("\\a\\b", kPathFolder);
    FNPath read;
    ASSERT_TRUE(fnpathReadBinary(fnpathBinaryBytes(folder), read));
    EXPECT_TRUE(read.isFolder());
    EXPECT_STREQ(read.folderText().getText(), "\\a\\");
    EXPECT_STREQ(read.getName().getText(), "b");
}

TEST(FNPath, TruncatedBinaryFormFailsAtEveryLength) {
    FNPath path("\\music\\take.wav", kPathFile);
    path.setFileType(FFileType("Wave", "WAVE", "wav"));
    const std::vector<unsigned char> bytes = fnpathBinaryBytes(path);
    ASSERT_GT(bytes.size(), 20u);
    for (size_t length = 0; length < bytes.size(); ++length) {
        SCOPED_TRACE(length);
        FNPath read;
        EXPECT_FALSE(fnpathReadBinary(
            std::vector<unsigned char>(bytes.begin(), bytes.begin() + static_cast<long>(length)),
            read));
    }
    FNPath whole;
    EXPECT_TRUE(fnpathReadBinary(bytes, whole));
}

// Hand-built older forms: name, file type, version, kind, then what the version holds.
std::vector<unsigned char> fnpathOldForm(int32 version, const char* folderText) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    FBinaryObjectArchive writer(stream.get(), true);
    writeArchive(FString("f.txt"), writer);
    FFileType type;
    type.writeBinary(writer);
    stream->writeInt32(version);
    stream->writeInt16(kPathFile);
    if (version == 0) {
        stream->writeInt16(1);
        stream->writeInt32(2);
        stream->writeInt16(3);
        char record[32] = {};
        stream->writeRaw(record, sizeof record);
    } else if (folderText) {
        writeArchive(FString(folderText), writer);
    }
    const auto* data = static_cast<const unsigned char*>(stream->getData());
    return std::vector<unsigned char>(data, data + stream->getSize());
}

TEST(FNPath, OlderBinaryVersions) {
    FNPath slashes;
    ASSERT_TRUE(fnpathReadBinary(fnpathOldForm(2, "C:/x/y"), slashes));
    EXPECT_STREQ(slashes.folderText().getText(), "C:\\x\\y\\");

    FNPath location;
    ASSERT_TRUE(fnpathReadBinary(fnpathOldForm(0, nullptr), location));
    EXPECT_STREQ(location.getName().getText(), "f.txt");
    EXPECT_STREQ(location.folderText().getText(), "");

    FNPath unknown;
    EXPECT_FALSE(fnpathReadBinary(fnpathOldForm(7, "\\x"), unknown));
}

TEST(FNPath, BaseClassHasNoBinaryForm) {
    FPath base("\\a", kPathFile);
    CmRef<FMemoryStream> stream(new FMemoryStream);
    FBinaryObjectArchive writer(stream.get(), true);
    EXPECT_FALSE(base.writeBinary(writer));
}

// --- the disk ---

TEST(FNPathDisk, PosixTextsRoundTrip) {
    const char* const texts[] = {"/tmp/a b/c.wav", "/", "/home/user/\xC3\xA9t\xC3\xA9.txt",
                                 "/x/y/"};
    for (const char* disk : texts) {
        SCOPED_TRACE(disk);
        std::string text;
        ASSERT_TRUE(Platform::fromDiskPath(disk, text));
        FNPath path(text.c_str(), kPathFile);
        EXPECT_TRUE(path.isAbsolute());
        FString full;
        path.getFullPath(full);
        std::string back = Platform::toDiskPath(full.getText());
        std::string expected = disk;
        if (expected.size() > 1 && expected.back() == '/') expected.pop_back();
        EXPECT_EQ(back, expected);
    }
}

TEST(FNPathDisk, ExistingFileIsFoundThroughItsPath) {
    FnpathScratch scratch;
    ASSERT_TRUE(scratch.created);
    scratch.makeFile("\xC3\xA9t\xC3\xA9.wav");
    FNPath path((scratch.folderText + "\xE9t\xE9.wav").c_str(), kPathFile);
    EXPECT_TRUE(Platform::pathExists(Platform::toDiskPath(
        (std::string(path.folderText().getText()) + path.getName().getText()))));
    // A taken name is made unique.
    ASSERT_TRUE(path.makeUnique());
    EXPECT_STREQ(path.getName().getText(), "\xE9t\xE9-01.wav");
}

struct FnpathUniqueCase {
    const char* label;
    std::vector<const char*> files;
    std::vector<const char*> folders;
    const char* requested;
    int16 kind;
    const char* expected;
};

TEST(FNPathDisk, MakeUniqueFindsTheNextFreeName) {
    const FnpathUniqueCase cases[] = {
        {"free name stays", {}, {}, "Take.wav", kPathFile, "Take.wav"},
        {"first try", {"Take.wav"}, {}, "Take.wav", kPathFile, "Take-01.wav"},
        {"counter after a hyphen", {"Take-01.wav"}, {}, "Take-01.wav", kPathFile, "Take-02.wav"},
        {"seven to eight", {"Take-07.wav"}, {}, "Take-07.wav", kPathFile, "Take-08.wav"},
        {"scan finds the highest",
         {"Loop.wav", "Loop-03.wav", "Loop-12.wav"},
         {},
         "Loop.wav",
         kPathFile,
         "Loop-13.wav"},
        {"no collision, no scan",
         {"Loop-03.wav", "Loop-12.wav"},
         {},
         "Loop.wav",
         kPathFile,
         "Loop.wav"},
        {"case-insensitive family",
         {"Loop.wav", "LOOP-05.wav"},
         {},
         "Loop.wav",
         kPathFile,
         "Loop-06.wav"},
        {"folders count without a scan",
         {},
         {"New", "New-01", "New-07"},
         "New",
         kPathFolder,
         "New-02"},
        {"empty name", {}, {}, "", kPathFile, "Untitled"},
        {"taken untitled", {"Untitled"}, {}, "", kPathFile, "Untitled-01"},
        {"a folder blocks a file name", {}, {"Take.wav"}, "Take.wav", kPathFile, "Take-01.wav"},
        {"thirty digits stay in the name",
         {"Take-123456789012345678901234567890.wav"},
         {},
         "Take-123456789012345678901234567890.wav",
         kPathFile,
         "Take-123456789012345678901234567890-01.wav"},
        {"hundreds",
         {"Take.wav", "Take-99.wav", "Take-100.wav"},
         {},
         "Take.wav",
         kPathFile,
         "Take-101.wav"},
    };
    for (const FnpathUniqueCase& c : cases) {
        SCOPED_TRACE(c.label);
        FnpathScratch scratch;
        ASSERT_TRUE(scratch.created);
        for (const char* f : c.files)
            scratch.makeFile(f);
        for (const char* f : c.folders)
            scratch.makeFolder(f);
        FNPath path(c.requested, FNPath(scratch.folderText.c_str(), kPathFolder), c.kind);
        ASSERT_STREQ(path.folderText().getText(), scratch.folderText.c_str());
        EXPECT_TRUE(path.makeUnique());
        EXPECT_STREQ(path.getName().getText(), c.expected);
        if (std::strcmp(c.expected, c.requested) != 0) {
            EXPECT_FALSE(Platform::pathExists(scratch.disk + "/" + c.expected, false));
        }
    }
}

TEST(FNPathDisk, MakeUniqueGivesUpAtTheCounterLimitWithoutOverflow) {
    FnpathScratch scratch;
    ASSERT_TRUE(scratch.created);
    scratch.makeFile("Take-999999998.wav");
    scratch.makeFile("Take-999999999.wav");
    FNPath path("Take-999999998.wav", FNPath(scratch.folderText.c_str(), kPathFolder), kPathFile);
    EXPECT_FALSE(path.makeUnique());
    EXPECT_STREQ(path.getName().getText(), "Take-999999998.wav");
}

TEST(FNPathDisk, DriveAndShareTextsNameNothing) {
    FNPath drive("C:\\Take.wav", kPathFile);
    EXPECT_TRUE(drive.makeUnique());
    EXPECT_STREQ(drive.getName().getText(), "Take.wav");
}

const FFileType fnpathProbeType("Probe Test", "PRBT", "prbtest");

const FFileType* fnpathProbe(const void* data, Krelthorn::int32 length) {
    return length >= 8 && std::memcmp(data, "PRBTMAGC", 8) == 0 ? &fnpathProbeType : nullptr;
}

TEST(FNPathDisk, DetermineFileTypeByRegistryThenContent) {
    static FFileType registered("Probe Registered", "PRBR", "prbreg");
    static const bool once = [] {
        FFileType::registerType(&registered);
        FFileType::registerContentProbe(&fnpathProbe);
        return true;
    }();
    (void)once;
    FnpathScratch scratch;
    ASSERT_TRUE(scratch.created);
    scratch.writeFile("unknown.bin", "PRBTMAGC and more", 17);
    scratch.writeFile("plain.bin", "nothing here", 12);

    FNPath byName("song.PRBREG", FNPath(scratch.folderText.c_str(), kPathFolder), kPathFile);
    byName.determineFileType(false);
    EXPECT_STREQ(byName.fileTypeRecord().getDescription().getText(), "Probe Registered");

    FNPath byContent("unknown.bin", FNPath(scratch.folderText.c_str(), kPathFolder), kPathFile);
    byContent.determineFileType(false);
    EXPECT_STREQ(byContent.fileTypeRecord().getExtension().getText(), "bin");
    byContent.determineFileType(true);
    EXPECT_STREQ(byContent.fileTypeRecord().getDescription().getText(), "Probe Test");

    FNPath plain("plain.bin", FNPath(scratch.folderText.c_str(), kPathFolder), kPathFile);
    plain.determineFileType(true);
    EXPECT_STREQ(plain.fileTypeRecord().getExtension().getText(), "bin");
    FNPath missing("gone", FNPath(scratch.folderText.c_str(), kPathFolder), kPathFile);
    missing.determineFileType(true);
    EXPECT_STREQ(missing.fileTypeRecord().getExtension().getText(), "???");

    FNPath folder("sub", FNPath(scratch.folderText.c_str(), kPathFolder), kPathFolder);
    folder.setFileType(FFileType("x", "XXXX", "x"));
    folder.determineFileType(true);
    EXPECT_FALSE(folder.fileTypeRecord().hasTypeInformation());
}

TEST(FNPathDisk, SpecialFolders) {
    std::string temporary;
    ASSERT_TRUE(Platform::fromDiskPath(Platform::temporaryFolder(), temporary));
    FNPath plain("x.txt", FNPath::kTemporaryFolder, kPathFile, nullptr, false);
    EXPECT_EQ(std::string(plain.folderText().getText()), temporary + "\\");
    EXPECT_STREQ(plain.getName().getText(), "x.txt");

    FNPath missing("x.txt", FNPath::kTemporaryFolder, kPathFile, "fnpath-special\\deep", false);
    EXPECT_EQ(std::string(missing.folderText().getText()), temporary + "\\fnpath-special\\deep\\");
    EXPECT_FALSE(Platform::isFolder(Platform::temporaryFolder() + "/fnpath-special"));

    FNPath made("x.txt", FNPath::kTemporaryFolder, kPathFile, "fnpath-special\\deep", true);
    EXPECT_TRUE(Platform::isFolder(Platform::temporaryFolder() + "/fnpath-special/deep"));
    Platform::removeFolder(Platform::temporaryFolder() + "/fnpath-special/deep");
    Platform::removeFolder(Platform::temporaryFolder() + "/fnpath-special");

    FNPath program("p", FNPath::kApplicationFolder, kPathFile, nullptr, false);
    EXPECT_TRUE(program.isAbsolute());

    FNPath unknown("x", 99, kPathFile, nullptr, true);
    EXPECT_STREQ(unknown.folderText().getText(), "");
    EXPECT_FALSE(unknown.setSpecialFolder(FNPath::kSettingsFolder, nullptr, false));
}

}  // namespace
