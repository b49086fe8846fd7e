#include "frame/source/graphed/fpresetpool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/fhostclasses.h"
#include "frame/source/graphed/fdefaultpool.h"
#include "frame/source/graphed/fpreset.h"
#include "frame/source/graphed/fpresetlist.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fattributexmlarchive.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "frame/source/storage/fnpath.h"
#include "platform/files/filesystem.h"
#include "tests/support/filesizelimit.h"
#include "tests/support/nativefolderpath.h"
#include "tests/support/tempfolder.h"

namespace {

using Krelthorn::int32;

std::string presetPoolTestRead(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void presetPoolTestWrite(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

bool presetPoolTestExists(const std::string& path) { return Platform::pathExists(path, false); }

std::vector<std::string> presetPoolTestListing(const std::string& folder) {
    std::vector<Platform::FolderEntry> entries;
    Platform::listFolder(folder, entries);
    std::vector<std::string> names;
    for (const auto& entry : entries) names.push_back(entry.name);
    return names;
}

// A preset object whose identity shows after storing and reading: a path named `tag`.
FNPath* presetPoolTestObject(const std::string& tag) {
    return new FNPath(("\\settings\\" + tag).c_str(), kPathFile);
}

std::string presetPoolTestObjectTag(CmObject* object) {
    if (!object || !object->isA("FNPath")) return "<none>";
    return static_cast<FNPath*>(object)->getName().getText();
}

// "name=tag" per preset of the list, in order.
std::vector<std::string> presetPoolTestContent(FPresetList* list) {
    std::vector<std::string> content;
    if (!list) return content;
    for (int32 i = 0; i < list->countPresets(); ++i)
        content.push_back(std::string(list->getPresetName(i)) + "=" +
                          presetPoolTestObjectTag(list->getPresetObject(i)));
    return content;
}

void presetPoolTestAdd(FPresetList* list, const std::string& name, const std::string& tag,
                       bool modifiable = true) {
    ASSERT_NE(list, nullptr);
    ASSERT_GE(list->addPreset(presetPoolTestObject(tag), name.c_str(), modifiable), 0);
}

// The stored form of a legacy settings file: one linked-list record of preset lists.
std::string presetPoolTestLegacyBytes(const std::vector<FPresetList*>& lists) {
    CmRef<CmLinkedList> container(new CmLinkedList);
    container->setOwnership(kCmOwning);
    for (FPresetList* list : lists) container->append(list);
    CmRef<FMemoryStream> stream(new FMemoryStream);
    {
        FBinaryObjectArchive archive(stream.get(), true);
        EXPECT_TRUE(container->writeBinary(archive));
    }
    return std::string(static_cast<const char*>(stream->getData()),
                       static_cast<size_t>(stream->getSize()));
}

// A user settings folder and a program folder, both empty.
struct PresetPoolFolders {
    TestSupport::TempFolder root{"presetpool"};
    std::string user = root / "user";
    std::string program = root / "program";
    std::string userPresets = user + "/Presets";
    std::string programPresets = program + "/Presets";
    CmRef<FDefaultPool> defaults{new FDefaultPool};

    PresetPoolFolders() {
        EXPECT_TRUE(Platform::createFolder(user));
        EXPECT_TRUE(Platform::createFolder(program));
    }
};

// Whether files can still be made in a folder that was made read-only (a privileged
// user can).
bool presetPoolReadOnlyIsEnforced(const std::string& folder) {
    const std::string probe = folder + "/probe";
    if (!Platform::createFolder(probe)) return true;
    Platform::removeFolder(probe);
    return false;
}

TEST(FPresetPoolTest, EmptyPoolWritesNoFile) {
    TestSupport::TempFolder folder("presetpool");
    CmRef<FPresetPool> pool(new FPresetPool);
    EXPECT_TRUE(pool->saveToFolder(folder.path()));
    EXPECT_TRUE(presetPoolTestListing(folder.path()).empty());

    // Folder lists are not pool lists: asking for one still writes nothing.
    FNPath base = nativeFolderPath(folder.path());
    FPresetList* folderList = pool->getPresetList("Logical Edit", 2, &base);
    ASSERT_NE(folderList, nullptr);
    EXPECT_TRUE(pool->saveToFolder(folder.path()));
    EXPECT_TRUE(presetPoolTestListing(folder.path()).empty());
    folderList->releaseList();
}

TEST(FPresetPoolTest, FindOrCreateAnswersOneListPerNameInCreationOrder) {
    CmRef<FPresetPool> pool(new FPresetPool);
    FPresetList* quantize = pool->getPresetList("Quantize", 0);
    FPresetList* chords = pool->getPresetList("Chord Symbols", 1);
    ASSERT_NE(quantize, nullptr);
    ASSERT_NE(chords, nullptr);
    EXPECT_EQ(quantize->getKind(), 0);
    EXPECT_EQ(chords->getKind(), 1);
    EXPECT_EQ(pool->getPresetList("Quantize", 0), quantize);
    EXPECT_EQ(pool->findOrCreateList("Chord Symbols", false), chords);
    EXPECT_EQ(pool->countLists(), 2);
    EXPECT_EQ(pool->getList(0), quantize);
    EXPECT_EQ(pool->getList(1), chords);
    EXPECT_EQ(pool->getList(2), nullptr);
    EXPECT_EQ(pool->getPresetList(nullptr, 0), nullptr);
    EXPECT_EQ(pool->getPresetList("", 1), nullptr);
    EXPECT_EQ(pool->countLists(), 2);
}

TEST(FPresetPoolTest, OwnFileListGoesToItsOwnFileAndComesBackAsKindOne) {
    PresetPoolFolders folders;
    {
        CmRef<FPresetPool> pool(new FPresetPool);
        FPresetList* chords = pool->getPresetList("Chord Symbols", 1);
        presetPoolTestAdd(chords, "Jazz", "jazz");
        presetPoolTestAdd(chords, "Pop", "pop");
        FPresetList* quantize = pool->getPresetList("Quantize", 0);
        presetPoolTestAdd(quantize, "Straight 16", "q16");
        EXPECT_TRUE(pool->saveAllTo(folders.user));
    }
    EXPECT_EQ(presetPoolTestListing(folders.userPresets),
              (std::vector<std::string>{"Chord Symbols.pxml", "RAMPresets.xml"}));
    const std::string document = presetPoolTestRead(folders.userPresets + "/RAMPresets.xml");
    EXPECT_NE(document.find("Quantize"), std::string::npos);
    EXPECT_EQ(document.find("Chord Symbols"), std::string::npos);
    EXPECT_EQ(document.find("Jazz"), std::string::npos);

    // The next start.
    CmRef<FPresetPool> pool(new FPresetPool);
    EXPECT_TRUE(pool->loadAllFrom(folders.user, folders.program, *folders.defaults));
    FPresetList* chords = pool->findList("Chord Symbols");
    ASSERT_NE(chords, nullptr);
    EXPECT_EQ(chords->getKind(), 1);
    EXPECT_EQ(presetPoolTestContent(chords), (std::vector<std::string>{"Jazz=jazz", "Pop=pop"}));
    FPresetList* quantize = pool->findList("Quantize");
    ASSERT_NE(quantize, nullptr);
    EXPECT_EQ(quantize->getKind(), 0);
    EXPECT_EQ(presetPoolTestContent(quantize), (std::vector<std::string>{"Straight 16=q16"}));
}

TEST(FPresetPoolTest, StoredListsMergeIntoRegisteredListsAfterFixedPresets) {
    PresetPoolFolders folders;
    {
        CmRef<FPresetPool> pool(new FPresetPool);
        FPresetList* quantize = pool->getPresetList("Quantize", 0);
        presetPoolTestAdd(quantize, "Factory", "factory", false);
        presetPoolTestAdd(quantize, "Mine", "mine");
        EXPECT_TRUE(pool->saveAllTo(folders.user));
    }
    // The owner registers its fixed preset before the load, as at start-up.
    CmRef<FPresetPool> pool(new FPresetPool);
    FPresetList* quantize = pool->getPresetList("Quantize", 0);
    presetPoolTestAdd(quantize, "Factory", "factory", false);
    EXPECT_TRUE(pool->loadAllFrom(folders.user, folders.program, *folders.defaults));
    EXPECT_EQ(pool->getPresetList("Quantize", 0), quantize);
    EXPECT_EQ(presetPoolTestContent(quantize),
              (std::vector<std::string>{"Factory=factory", "Mine=mine"}));
    EXPECT_FALSE(quantize->isPresetModifiable(0));
    EXPECT_TRUE(quantize->isPresetModifiable(1));
}

// Two stored lists of one name in "Lists", the second with a sub-list named like one of
// the first.
FAttributes* presetPoolTestTwoQuantizeLists() {
    CmRef<FPresetList> first(new FPresetList("Quantize"));
    presetPoolTestAdd(first.get(), "A", "a");
    presetPoolTestAdd(first.get(), "B", "b");
    presetPoolTestAdd(first->addSubList("Swing"), "S1", "s1");
    CmRef<FPresetList> second(new FPresetList("Quantize"));
    presetPoolTestAdd(second.get(), "C", "c");
    presetPoolTestAdd(second->addSubList("Swing"), "S2", "s2");
    presetPoolTestAdd(second->addSubList("Triplets"), "T1", "t1");
    auto* node = new FAttributes;
    EXPECT_TRUE(node->queueMember("Lists", first.get(), true));
    EXPECT_TRUE(node->queueMember("Lists", second.get(), true));
    return node;
}

TEST(FPresetPoolTest, SameNameStoredListsMergeInOrder) {
    CmRef<FAttributes> stored(presetPoolTestTwoQuantizeLists());
    CmRef<FPresetPool> pool(new FPresetPool);
    EXPECT_TRUE(pool->restoreAttributes(*stored));
    ASSERT_EQ(pool->countLists(), 1);
    FPresetList* quantize = pool->findList("Quantize");
    ASSERT_NE(quantize, nullptr);
    EXPECT_EQ(presetPoolTestContent(quantize), (std::vector<std::string>{"A=a", "B=b", "C=c"}));
    ASSERT_EQ(quantize->countSubLists(), 2);
    EXPECT_EQ(presetPoolTestContent(quantize->findSubList("Swing")),
              (std::vector<std::string>{"S1=s1", "S2=s2"}));
    EXPECT_EQ(presetPoolTestContent(quantize->findSubList("Triplets")),
              (std::vector<std::string>{"T1=t1"}));
}

TEST(FPresetPoolTest, UnreadableStoredListIsSkippedAndLaterListsStillLoad) {
    CmRef<FAttributes> stored(new FAttributes);
    auto* noId = new FAttributes;
    noId->setInt("Other", 1);
    ASSERT_TRUE(stored->queueSubAttributes("Lists", noId));
    CmRef<FPresetList> good(new FPresetList("Midi InsertVelocities"));
    presetPoolTestAdd(good.get(), "Soft", "soft");
    ASSERT_TRUE(stored->queueMember("Lists", good.get(), true));

    CmRef<FPresetPool> pool(new FPresetPool);
    EXPECT_TRUE(pool->restoreAttributes(*stored));
    ASSERT_EQ(pool->countLists(), 1);
    EXPECT_EQ(presetPoolTestContent(pool->findList("Midi InsertVelocities")),
              (std::vector<std::string>{"Soft=soft"}));
}

TEST(FPresetPoolTest, StoringLeavesOutOwnFileAndEmptyLists) {
    CmRef<FPresetPool> pool(new FPresetPool);
    presetPoolTestAdd(pool->getPresetList("Quantize", 0), "A", "a");
    pool->getPresetList("ControllerLaneSetups", 0);  // nothing to store
    presetPoolTestAdd(pool->getPresetList("Chord Symbols", 1), "J", "j");
    CmRef<FAttributes> node(new FAttributes);
    EXPECT_TRUE(pool->storeAttributes(*node));
    EXPECT_EQ(node->getQueueCount("Lists"), 1);

    CmRef<FPresetPool> copy(new FPresetPool);
    EXPECT_TRUE(copy->restoreAttributes(*node));
    ASSERT_EQ(copy->countLists(), 1);
    EXPECT_EQ(presetPoolTestContent(copy->getList(0)), (std::vector<std::string>{"A=a"}));
}

TEST(FPresetPoolTest, FactoryFolderIsCopiedOnceAndTheUserCopyIsRead) {
    PresetPoolFolders folders;
    ASSERT_TRUE(Platform::createFolder(folders.programPresets));
    {
        CmRef<FPresetPool> factory(new FPresetPool);
        presetPoolTestAdd(factory->getPresetList("Quantize", 0), "Factory Swing", "swing");
        presetPoolTestAdd(factory->getPresetList("Chord Symbols", 1), "Factory Chords", "chords");
        ASSERT_TRUE(factory->saveToFolder(folders.programPresets));
        // A folder list's preset file and an unrelated sub-folder content come along.
        ASSERT_TRUE(Platform::createFolder(folders.programPresets + "/Logical Edit"));
        presetPoolTestWrite(folders.programPresets + "/Logical Edit/Cleanup.xml", "<x/>");
    }
    {
        CmRef<FPresetPool> pool(new FPresetPool);
        EXPECT_TRUE(pool->loadAllFrom(folders.user, folders.program, *folders.defaults));
        EXPECT_EQ(presetPoolTestContent(pool->findList("Quantize")),
                  (std::vector<std::string>{"Factory Swing=swing"}));
        EXPECT_EQ(presetPoolTestContent(pool->findList("Chord Symbols")),
                  (std::vector<std::string>{"Factory Chords=chords"}));
    }
    EXPECT_EQ(presetPoolTestListing(folders.userPresets),
              presetPoolTestListing(folders.programPresets));
    EXPECT_EQ(presetPoolTestRead(folders.userPresets + "/Logical Edit/Cleanup.xml"), "<x/>");
    EXPECT_EQ(presetPoolTestRead(folders.userPresets + "/RAMPresets.xml"),
              presetPoolTestRead(folders.programPresets + "/RAMPresets.xml"));

    // The factory content changes; the user's copy stays what is read, and is not
    // copied over again.
    {
        CmRef<FPresetPool> factory(new FPresetPool);
        presetPoolTestAdd(factory->getPresetList("Quantize", 0), "New Factory", "new");
        ASSERT_TRUE(factory->saveToFolder(folders.programPresets));
    }
    CmRef<FPresetPool> pool(new FPresetPool);
    EXPECT_TRUE(pool->loadAllFrom(folders.user, folders.program, *folders.defaults));
    EXPECT_EQ(presetPoolTestContent(pool->findList("Quantize")),
              (std::vector<std::string>{"Factory Swing=swing"}));
    EXPECT_EQ(presetPoolTestRead(folders.userPresets + "/RAMPresets.xml").find("New Factory"),
              std::string::npos);
}

TEST(FPresetPoolTest, ProgramFolderIsReadWhenTheUserFolderHoldsNothing) {
    PresetPoolFolders folders;
    ASSERT_TRUE(Platform::createFolder(folders.userPresets));
    ASSERT_TRUE(Platform::createFolder(folders.programPresets));
    {
        CmRef<FPresetPool> factory(new FPresetPool);
        presetPoolTestAdd(factory->getPresetList("Quantize", 0), "Factory", "f");
        ASSERT_TRUE(factory->saveToFolder(folders.programPresets));
    }
    CmRef<FPresetPool> pool(new FPresetPool);
    EXPECT_TRUE(pool->loadAllFrom(folders.user, folders.program, *folders.defaults));
    EXPECT_EQ(presetPoolTestContent(pool->findList("Quantize")),
              (std::vector<std::string>{"Factory=f"}));
    // The user's folder existed already: nothing was copied into it.
    EXPECT_TRUE(presetPoolTestListing(folders.userPresets).empty());
}

TEST(FPresetPoolTest, SameFolderListTwiceIsOneObjectWithTwoUsesAndRescansAfterRelease) {
    TestSupport::TempFolder folder("presetpool");
    FNPath base = nativeFolderPath(folder.path());
    CmRef<FPresetPool> pool(new FPresetPool);

    FPresetList* first = pool->getPresetList("Input Transformer", 2, &base);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getKind(), 2);
    // A folder list writes the object and leaves the caller's reference alone.
    CmRef<FNPath> one(presetPoolTestObject("one"));
    ASSERT_GE(first->addPreset(one.get(), "One", true), 0);
    EXPECT_TRUE(presetPoolTestExists(folder / "Presets/Input Transformer/One.xml"));

    // The folder argument plays no part in finding a known folder list.
    FPresetList* second = pool->getPresetList("Input Transformer", 2, nullptr);
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->getRefCount(), 2);
    EXPECT_EQ(pool->countFolderLists(), 1);
    EXPECT_EQ(pool->countLists(), 0);

    // A file added behind the list's back shows only in a new list.
    presetPoolTestWrite(folder / "Presets/Input Transformer/Two.xml",
                        presetPoolTestRead(folder / "Presets/Input Transformer/One.xml"));
    EXPECT_EQ(first->countPresets(), 1);

    second->releaseList();
    EXPECT_EQ(pool->countFolderLists(), 1);
    EXPECT_EQ(pool->getFolderList(0), first);
    EXPECT_EQ(first->getRefCount(), 1);
    first->releaseList();
    EXPECT_EQ(pool->countFolderLists(), 0);

    FPresetList* again = pool->getPresetList("Input Transformer", 2, &base);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(pool->countFolderLists(), 1);
    ASSERT_EQ(again->countPresets(), 2);
    EXPECT_STREQ(again->getPresetName(0), "One");
    EXPECT_STREQ(again->getPresetName(1), "Two");
    again->releaseList();
    EXPECT_EQ(pool->countFolderLists(), 0);
}

TEST(FPresetPoolTest, FolderListOutlivingItsPoolDoesNotReachBack) {
    TestSupport::TempFolder folder("presetpool");
    FNPath base = nativeFolderPath(folder.path());
    auto* pool = new FPresetPool;
    FPresetList* list = pool->getPresetList("Staff Presets", 2, &base);
    ASSERT_NE(list, nullptr);
    pool->releaseCount();
    // Under the sanitizer a list that still pointed into the freed pool would fault here.
    list->releaseList();
}

TEST(FPresetPoolTest, FolderListNamesThatLeaveThePresetsFolderAreRefused) {
    TestSupport::TempFolder folder("presetpool");
    FNPath base = nativeFolderPath(folder.path());
    CmRef<FPresetPool> pool(new FPresetPool);
    for (const char* name : {"..", "../Outside", "a\\b", "a/b", ".", " Leading"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(pool->getPresetList(name, 2, &base), nullptr);
    }
    EXPECT_EQ(pool->countFolderLists(), 0);
}

TEST(FPresetPoolTest, OwnFileListNamedOutsideTheFolderIsNotWritten) {
    TestSupport::TempFolder root("presetpool");
    const std::string folder = root / "Presets";
    ASSERT_TRUE(Platform::createFolder(folder));
    CmRef<FPresetPool> pool(new FPresetPool);
    presetPoolTestAdd(pool->getPresetList("../Escaped", 1), "X", "x");
    presetPoolTestAdd(pool->getPresetList("Chord Symbols", 1), "J", "j");
    EXPECT_FALSE(pool->saveToFolder(folder));
    EXPECT_FALSE(presetPoolTestExists(root / "Escaped.pxml"));
    EXPECT_EQ(presetPoolTestListing(folder),
              (std::vector<std::string>{"Chord Symbols.pxml", "RAMPresets.xml"}));
}

TEST(FPresetPoolTest, FailedWriteDeletesNothingAndLeavesNoTemporaryFile) {
    TestSupport::TempFolder folder("presetpool");
    CmRef<FPresetPool> pool(new FPresetPool);
    presetPoolTestAdd(pool->getPresetList("Quantize", 0), "A", "a");
    presetPoolTestAdd(pool->getPresetList("Chord Symbols", 1), "J", "j");
    // A folder in the way of the list file: its write fails even for a privileged user.
    ASSERT_TRUE(Platform::createFolder(folder / "Chord Symbols.pxml"));
    EXPECT_FALSE(pool->saveToFolder(folder.path()));
    EXPECT_TRUE(Platform::isFolder(folder / "Chord Symbols.pxml"));
    EXPECT_EQ(presetPoolTestListing(folder.path()),
              (std::vector<std::string>{"Chord Symbols.pxml", "RAMPresets.xml"}));
}

TEST(FPresetPoolTest, FailedSaveKeepsTheOldFiles) {
    TestSupport::TempFolder folder("presetpool");
    CmRef<FPresetPool> pool(new FPresetPool);
    presetPoolTestAdd(pool->getPresetList("Quantize", 0), "Old", "old");
    presetPoolTestAdd(pool->getPresetList("Chord Symbols", 1), "Old Chords", "oldchords");
    ASSERT_TRUE(pool->saveToFolder(folder.path()));
    const std::string oldDocument = presetPoolTestRead(folder / "RAMPresets.xml");
    const std::string oldList = presetPoolTestRead(folder / "Chord Symbols.pxml");
    ASSERT_FALSE(oldDocument.empty());
    ASSERT_FALSE(oldList.empty());

    presetPoolTestAdd(pool->findList("Quantize"), "New", "new");
    presetPoolTestAdd(pool->findList("Chord Symbols"), "New Chords", "newchords");
    ASSERT_TRUE(Platform::setReadOnly(folder.path(), true));
    if (!presetPoolReadOnlyIsEnforced(folder.path())) {
        Platform::setReadOnly(folder.path(), false);
        GTEST_SKIP() << "a privileged user writes into read-only folders";
    }
    EXPECT_FALSE(pool->saveToFolder(folder.path()));
    ASSERT_TRUE(Platform::setReadOnly(folder.path(), false));
    EXPECT_EQ(presetPoolTestRead(folder / "RAMPresets.xml"), oldDocument);
    EXPECT_EQ(presetPoolTestRead(folder / "Chord Symbols.pxml"), oldList);
    EXPECT_EQ(presetPoolTestListing(folder.path()).size(), 2u);
}

TEST(FPresetPoolTest, ShortWriteKeepsTheOldFilesAndLeavesNoTemporaryFile) {
    TestSupport::TempFolder folder("presetpool");
    CmRef<FPresetPool> pool(new FPresetPool);
    presetPoolTestAdd(pool->getPresetList("Quantize", 0), "Old", "old");
    presetPoolTestAdd(pool->getPresetList("Chord Symbols", 1), "Old Chords", "oldchords");
    ASSERT_TRUE(pool->saveToFolder(folder.path()));
    const std::string oldDocument = presetPoolTestRead(folder / "RAMPresets.xml");
    const std::string oldList = presetPoolTestRead(folder / "Chord Symbols.pxml");

    // Both documents grow far past what the disk will take.
    for (int i = 0; i < 50; ++i) {
        const std::string name = "Grown " + std::to_string(i);
        presetPoolTestAdd(pool->findList("Quantize"), name, name);
        presetPoolTestAdd(pool->findList("Chord Symbols"), name, name);
    }
    {
        TestSupport::FileSizeLimit limit(std::max(oldDocument.size(), oldList.size()) + 64);
        ASSERT_TRUE(limit.ok());
        EXPECT_FALSE(pool->saveToFolder(folder.path()));
    }
    EXPECT_EQ(presetPoolTestRead(folder / "RAMPresets.xml"), oldDocument);
    EXPECT_EQ(presetPoolTestRead(folder / "Chord Symbols.pxml"), oldList);
    EXPECT_EQ(presetPoolTestListing(folder.path()),
              (std::vector<std::string>{"Chord Symbols.pxml", "RAMPresets.xml"}));

    // Once there is room again, the new content is written.
    EXPECT_TRUE(pool->saveToFolder(folder.path()));
    CmRef<FPresetPool> reread(new FPresetPool);
    EXPECT_TRUE(reread->loadFromFolder(folder.path()));
    EXPECT_EQ(reread->findList("Quantize")->countPresets(), 51);
    EXPECT_EQ(reread->findList("Chord Symbols")->countPresets(), 51);
}

TEST(FPresetPoolTest, ListWithNothingLeftReplacesItsOldFile) {
    PresetPoolFolders folders;
    {
        CmRef<FPresetPool> pool(new FPresetPool);
        FPresetList* chords = pool->getPresetList("Chord Symbols", 1);
        presetPoolTestAdd(chords, "Gone", "gone");
        ASSERT_TRUE(pool->saveAllTo(folders.user));
        ASSERT_TRUE(chords->removePreset(0));
        ASSERT_TRUE(pool->saveAllTo(folders.user));
    }
    CmRef<FPresetPool> pool(new FPresetPool);
    pool->loadAllFrom(folders.user, folders.program, *folders.defaults);
    FPresetList* chords = pool->findList("Chord Symbols");
    EXPECT_TRUE(chords == nullptr || chords->countPresets() == 0);
}

TEST(FPresetPoolTest, BrokenFilesAreKeptAsideAndAddNothing) {
    PresetPoolFolders folders;
    ASSERT_TRUE(Platform::createFolder(folders.userPresets));
    const std::string broken = "<Presets><Pool><Lists";
    presetPoolTestWrite(folders.userPresets + "/RAMPresets.xml", broken);
    presetPoolTestWrite(folders.userPresets + "/Chord Symbols.pxml", broken);
    presetPoolTestWrite(folders.userPresets + "/Other.pxml", "<Wrong><PresetList/></Wrong>");

    CmRef<FPresetPool> pool(new FPresetPool);
    presetPoolTestAdd(pool->getPresetList("Chord Symbols", 1), "Fixed", "fixed", false);
    pool->loadAllFrom(folders.user, folders.program, *folders.defaults);
    EXPECT_EQ(pool->countLists(), 1);
    EXPECT_EQ(presetPoolTestContent(pool->findList("Chord Symbols")),
              (std::vector<std::string>{"Fixed=fixed"}));
    EXPECT_EQ(presetPoolTestRead(folders.userPresets + "/RAMPresets.xml.bad"), broken);
    EXPECT_EQ(presetPoolTestRead(folders.userPresets + "/Chord Symbols.pxml.bad"), broken);

    // The next save does not destroy what the user had.
    EXPECT_TRUE(pool->saveAllTo(folders.user));
    EXPECT_EQ(presetPoolTestRead(folders.userPresets + "/Chord Symbols.pxml.bad"), broken);
}

TEST(FPresetPoolTest, LegacyFileIsImportedOnceAndStaysInTheProgramFolder) {
    PresetPoolFolders folders;
    CmRef<FPresetList> quantize(new FPresetList("Quantize"));
    presetPoolTestAdd(quantize.get(), "Old 8", "old8");
    presetPoolTestAdd(quantize.get(), "Fixed", "fixed", false);  // never stored
    presetPoolTestAdd(quantize.get(), "Old 16", "old16");
    CmRef<FPresetList> velocities(new FPresetList("Midi InsertVelocities"));
    presetPoolTestAdd(velocities.get(), "Loud", "loud");
    quantize->addRefCount();
    velocities->addRefCount();
    const std::string bytes = presetPoolTestLegacyBytes({quantize.get(), velocities.get()});
    const std::string legacy = folders.program + "/Presets2.bin";
    presetPoolTestWrite(legacy, bytes);

    {
        CmRef<FPresetPool> pool(new FPresetPool);
        FPresetList* registered = pool->getPresetList("Quantize", 0);
        presetPoolTestAdd(registered, "Built In", "builtin", false);
        EXPECT_TRUE(pool->loadAllFrom(folders.user, folders.program, *folders.defaults));
        EXPECT_EQ(presetPoolTestContent(registered),
                  (std::vector<std::string>{"Built In=builtin", "Old 8=old8", "Old 16=old16"}));
        EXPECT_EQ(presetPoolTestContent(pool->findList("Midi InsertVelocities")),
                  (std::vector<std::string>{"Loud=loud"}));
        EXPECT_EQ(pool->countLists(), 2);
        // The program folder is not the user's: the file stays, the import is recorded.
        EXPECT_EQ(presetPoolTestRead(legacy), bytes);
        int32 imported = 0;
        EXPECT_TRUE(folders.defaults->queryInt(FPresetPool::kDefaultsSection,
                                               FPresetPool::kLegacyImportedKey, imported));
        EXPECT_EQ(imported, 1);
        // The next save writes the user's document.
        EXPECT_TRUE(pool->saveAllTo(folders.user));
        EXPECT_TRUE(presetPoolTestExists(folders.userPresets + "/RAMPresets.xml"));
    }
    // Even with the user's folder gone, the recorded import keeps the file from being
    // read a second time.
    ASSERT_TRUE(Platform::removeFile(folders.userPresets + "/RAMPresets.xml"));
    CmRef<FPresetPool> pool(new FPresetPool);
    EXPECT_FALSE(pool->loadAllFrom(folders.user, folders.program, *folders.defaults));
    EXPECT_EQ(pool->countLists(), 0);
}

TEST(FPresetPoolTest, DamagedLegacyFilesNeverCrashAndKeepWhatWasRead) {
    CmRef<FPresetList> quantize(new FPresetList("Quantize"));
    presetPoolTestAdd(quantize.get(), "A", "a");
    presetPoolTestAdd(quantize.get(), "B", "b");
    quantize->addRefCount();
    const std::string good = presetPoolTestLegacyBytes({quantize.get()});
    ASSERT_GT(good.size(), 12u);

    struct Case {
        const char* label;
        std::string bytes;
    };
    std::string hugeCount = good;
    hugeCount[2] = '\x7F';  // the count field claims far more lists than the file holds
    hugeCount[3] = '\x7F';
    hugeCount[4] = '\x7F';
    hugeCount[5] = '\x7F';
    const Case cases[] = {
        {"empty", ""},
        {"mode only", good.substr(0, 2)},
        {"truncated in the list", good.substr(0, good.size() / 2)},
        {"one byte short", good.substr(0, good.size() - 1)},
        {"huge count", hugeCount},
        {"garbage", std::string(64, '\xFF')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PresetPoolFolders folders;
        presetPoolTestWrite(folders.program + "/Presets2.bin", c.bytes);
        CmRef<FPresetPool> pool(new FPresetPool);
        pool->loadAllFrom(folders.user, folders.program, *folders.defaults);
        // Whatever was read is whole presets of the one stored list, in order.
        for (int32 i = 0; i < pool->countLists(); ++i) {
            FPresetList* list = pool->getList(i);
            EXPECT_STREQ(list->getName().getText(), "Quantize");
            const auto content = presetPoolTestContent(list);
            const std::vector<std::string> all{"A=a", "B=b"};
            ASSERT_LE(content.size(), all.size());
            for (size_t p = 0; p < content.size(); ++p) EXPECT_EQ(content[p], all[p]);
        }
        EXPECT_EQ(presetPoolTestRead(folders.program + "/Presets2.bin"), c.bytes);
    }
}

int gPresetPoolTestOrder = 0;
int gPresetPoolTestFirst = 0;
int gPresetPoolTestSecond = 0;

TEST(FPresetPoolTest, LoadedCallbacksRunInOrderOncePerLoad) {
    gPresetPoolTestOrder = gPresetPoolTestFirst = gPresetPoolTestSecond = 0;
    PresetPoolFolders folders;
    CmRef<FPresetPool> pool(new FPresetPool);
    pool->addLoadedCallback([] { gPresetPoolTestFirst = ++gPresetPoolTestOrder; });
    pool->addLoadedCallback(nullptr);
    pool->addLoadedCallback([] { gPresetPoolTestSecond = ++gPresetPoolTestOrder; });
    pool->loadAllFrom(folders.user, folders.program, *folders.defaults);
    EXPECT_EQ(gPresetPoolTestFirst, 1);
    EXPECT_EQ(gPresetPoolTestSecond, 2);
    pool->loadAllFrom(folders.user, folders.program, *folders.defaults);
    EXPECT_EQ(gPresetPoolTestFirst, 3);
    EXPECT_EQ(gPresetPoolTestSecond, 4);
}

TEST(FPresetPoolTest, ProgramPoolIsReachedThroughTheProgramWidePointer) {
    EXPECT_EQ(gPresetPool, &FPresetPool::program());
    const auto before = FPresetPool::program().getRefCount();
    FPresetPool::program().addRefCount();
    FPresetPool::program().releaseCount();
    EXPECT_EQ(FPresetPool::program().getRefCount(), before);
}

int gPresetPoolTestProgramLoads = 0;

TEST(FPresetPoolTest, ProgramPoolLoadsRightAfterTheDefaults) {
    runClassRegistrars();
    FPresetPool::program().addLoadedCallback([] { ++gPresetPoolTestProgramLoads; });
    const int before = gPresetPoolTestProgramLoads;
    FDefaultPool::program().finishLoading();
    EXPECT_EQ(gPresetPoolTestProgramLoads, before + 1);
}

TEST(FPresetPoolTest, CopyHoldsItsOwnListsWithSharedObjects) {
    CmRef<FPresetPool> pool(new FPresetPool);
    presetPoolTestAdd(pool->getPresetList("Quantize", 0), "A", "a");
    presetPoolTestAdd(pool->getPresetList("Chord Symbols", 1), "J", "j");
    CmRef<FPresetPool> copy(static_cast<FPresetPool*>(pool->clone()));
    ASSERT_EQ(copy->countLists(), 2);
    EXPECT_NE(copy->getList(0), pool->getList(0));
    EXPECT_EQ(copy->getList(1)->getKind(), 1);
    EXPECT_EQ(copy->getList(0)->getPresetObject(0), pool->getList(0)->getPresetObject(0));
    presetPoolTestAdd(copy->getList(0), "B", "b");
    EXPECT_EQ(pool->getList(0)->countPresets(), 1);
}

}  // namespace
