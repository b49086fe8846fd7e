#include "frame/source/graphed/fpresetlist.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/graphed/fpreset.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fattributexmlarchive.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/ffiletype.h"
#include "frame/source/storage/fmemorystream.h"
#include "frame/source/storage/fnpath.h"
#include "frame/source/storage/fstream.h"
#include "platform/files/diskpath.h"
#include "tests/frame/source/graphed/presetlevelsettings.h"
#include "tests/support/tempfolder.h"

namespace {

namespace fs = std::filesystem;

PresetLevelSettings* presetListSettings(Krelthorn::int64 level) {
    return new PresetLevelSettings(level);
}

std::vector<std::string> presetListNames(FPresetList& list) {
    std::vector<std::string> names;
    for (Krelthorn::int32 i = 0; i < list.countPresets(); ++i) {
        const char* name = list.getPresetName(i);
        names.emplace_back(name ? name : "<null>");
    }
    return names;
}

// --- the name check ---

TEST(PresetNameCheckTest, AcceptsOrdinaryNamesAndRefusesThoseThatLeaveTheFolder) {
    struct Case {
        std::string name;
        bool legal;
    };
    const std::string longest(kMaxPresetNameLength, 'a');
    const Case cases[] = {
        {"Warm Pad", true},
        {"Bass 2 (old)", true},
        {"a.b", true},
        {"Caf\xE9", true},
        {longest, true},
        {longest + "a", false},
        {"", false},
        {".", false},
        {"..", false},
        {"../up", false},
        {"sub/name", false},
        {"sub\\name", false},
        {"C:name", false},
        {"tab\there", false},
        {"line\nbreak", false},
        {std::string("del\x7F"), false},
        {std::string("c1\x81"), false},
        {" lead", false},
        {"trail ", false},
        {".hidden", false},
        {"dot.", false},
        {"wild*", false},
        {"what?", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isLegalPresetName(c.name.c_str()), c.legal);
    }
    EXPECT_FALSE(isLegalPresetName(nullptr));
}

// --- the in-memory list ---

class FPresetListTest : public ::testing::Test {
protected:
    // Fixed "F1", modifiable "M1" (level 1), modifiable "M2" (level 2).
    void fill(FPresetList& list) {
        list.addPreset(presetListSettings(0), "F1", false);
        list.addPreset(presetListSettings(1), "M1", true);
        list.addPreset(presetListSettings(2), "M2", true);
    }
};

TEST_F(FPresetListTest, AddPresetAnswersThePositionOrMinusOne) {
    struct Case {
        Krelthorn::int32 index;
        Krelthorn::int32 answer;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {0, 0, {"new", "a", "b"}},
        {-1, 2, {"a", "b", "new"}},
        {1, 1, {"a", "new", "b"}},
        {2, 2, {"a", "b", "new"}},
        {3, -1, {"a", "b"}},
        {-2, -1, {"a", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        FPresetList list("L");
        list.addPreset(presetListSettings(1), "a", true);
        list.addPreset(presetListSettings(2), "b", true);
        CmRef<PresetLevelSettings> settings(presetListSettings(7));
        settings->addRefCount();  // handed to addPreset
        EXPECT_EQ(list.addPreset(settings.get(), "new", true, c.index), c.answer);
        EXPECT_EQ(presetListNames(list), c.names);
        // Taken over on success, released on refusal: only the test's own reference is
        // left outside the list.
        EXPECT_EQ(settings->getRefCount(), c.answer >= 0 ? 2 : 1);
        if (c.answer >= 0) {
            EXPECT_EQ(list.getPresetObject(c.answer), settings.get());
        }
    }
}

TEST_F(FPresetListTest, BadIndexesAnswerNullOrFalse) {
    FPresetList list("L");
    fill(list);
    for (Krelthorn::int32 index : {-1, 3, 100}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(list.getPresetName(index), nullptr);
        EXPECT_EQ(list.getPresetObject(index), nullptr);
        EXPECT_FALSE(list.renamePreset(index, "x"));
        EXPECT_FALSE(list.isPresetModifiable(index));
        EXPECT_FALSE(list.isPresetRenamed(index));
        list.clearPresetRenamed(index);
        EXPECT_FALSE(list.removePreset(index));
        EXPECT_EQ(list.getSubList(index), nullptr);
    }
    EXPECT_EQ(list.countPresets(), 3);
}

TEST_F(FPresetListTest, PresetWithoutNameAnswersAnEmptyText) {
    FPresetList list("L");
    list.addPreset(nullptr, nullptr, true);
    ASSERT_NE(list.getPresetName(0), nullptr);
    EXPECT_STREQ(list.getPresetName(0), "");
    EXPECT_EQ(list.getPresetObject(0), nullptr);
}

TEST_F(FPresetListTest, FixedPresetsRefuseRenameAndRemove) {
    FPresetList list("L");
    fill(list);
    EXPECT_FALSE(list.isPresetModifiable(0));
    EXPECT_FALSE(list.renamePreset(0, "Other"));
    EXPECT_FALSE(list.removePreset(0));
    EXPECT_STREQ(list.getPresetName(0), "F1");
    EXPECT_FALSE(list.isPresetRenamed(0));
    EXPECT_EQ(list.countPresets(), 3);
}

TEST_F(FPresetListTest, RenameSetsTheRenamedFlagUntilCleared) {
    FPresetList list("L");
    fill(list);
    ASSERT_TRUE(list.renamePreset(1, "Changed"));
    EXPECT_STREQ(list.getPresetName(1), "Changed");
    EXPECT_TRUE(list.isPresetRenamed(1));
    EXPECT_FALSE(list.isPresetRenamed(2));
    list.clearPresetRenamed(1);
    EXPECT_FALSE(list.isPresetRenamed(1));
    EXPECT_STREQ(list.getPresetName(1), "Changed");
}

TEST_F(FPresetListTest, RemoveReleasesTheObject) {
    FPresetList list("L");
    CmRef<PresetLevelSettings> settings(presetListSettings(3));
    settings->addRefCount();
    ASSERT_EQ(list.addPreset(settings.get(), "gone", true), 0);
    EXPECT_EQ(settings->getRefCount(), 2);
    ASSERT_TRUE(list.removePreset(0));
    EXPECT_EQ(settings->getRefCount(), 1);
    EXPECT_EQ(list.countPresets(), 0);
}

TEST_F(FPresetListTest, RemoveFixedPresetsRemovesConsecutiveOnes) {
    FPresetList list("L");
    for (const char* name : {"f1", "f2", "f3"})
        list.addPreset(presetListSettings(0), name, false);
    list.addPreset(presetListSettings(1), "m1", true);
    list.addPreset(presetListSettings(0), "f4", false);
    list.addPreset(presetListSettings(2), "m2", true);
    EXPECT_TRUE(list.removeFixedPresets());
    EXPECT_EQ(presetListNames(list), (std::vector<std::string>{"m1", "m2"}));
    EXPECT_FALSE(list.removeFixedPresets());
    EXPECT_EQ(list.countPresets(), 2);
}

TEST_F(FPresetListTest, CollectPresetObjectsAddsThoseThatExistInOrder) {
    FPresetList list("L");
    list.addPreset(presetListSettings(1), "a", true);
    list.addPreset(nullptr, "none", true);
    list.addPreset(presetListSettings(2), "b", false);
    CmLinkedList collected;
    EXPECT_TRUE(list.collectPresetObjects(collected));
    ASSERT_EQ(collected.getCount(), 2);
    EXPECT_EQ(collected.at(0), list.getPresetObject(0));
    EXPECT_EQ(collected.at(1), list.getPresetObject(2));
}

TEST_F(FPresetListTest, SubListsAreFoundByName) {
    FPresetList list("L");
    FPresetList* first = list.addSubList("Drums");
    FPresetList* second = list.addSubList("Keys");
    list.addSubList("Drums");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(list.countSubLists(), 3);
    EXPECT_EQ(list.getSubList(1), second);
    EXPECT_EQ(list.findSubList("Drums"), first);
    EXPECT_EQ(list.findSubList("Keys"), second);
    EXPECT_EQ(list.findSubList("keys"), nullptr);
    EXPECT_EQ(list.findSubList("Pads"), nullptr);
    EXPECT_EQ(first->countPresets(), 0);
    EXPECT_STREQ(first->getName().getText(), "Drums");
}

TEST_F(FPresetListTest, KindsAndClassNames) {
    struct Case {
        const char* className;
        const char* madeClass;
        Krelthorn::int32 kind;
    };
    const Case cases[] = {
        {"FPresetList", "FPresetList", 0},
        {"PPresetList", "FPresetList", 0},
        {"FPresetListOwnFile", "FPresetListOwnFile", 1},
        {"FFilePresetList", "FFilePresetList", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.className);
        CmRef<CmObject> made(createObjectByName(c.className));
        ASSERT_TRUE(made);
        EXPECT_STREQ(made->getClassName(), c.madeClass);
        ASSERT_TRUE(made->isA("FPresetList"));
        auto* list = static_cast<FPresetList*>(made.get());
        EXPECT_EQ(list->getKind(), c.kind);
        EXPECT_EQ(list->countPresets(), 0);
        EXPECT_EQ(list->countSubLists(), 0);
    }
}

TEST_F(FPresetListTest, CopyHasItsOwnRecordsAndSharesObjects) {
    FPresetList list("Orig");
    fill(list);
    list.addSubList("Sub")->addPreset(presetListSettings(5), "S", true);
    CmRef<CmObject> made(list.clone());
    auto* copy = static_cast<FPresetList*>(made.get());
    EXPECT_STREQ(copy->getName().getText(), "Orig");
    EXPECT_EQ(presetListNames(*copy), presetListNames(list));
    EXPECT_NE(copy->getPreset(1), list.getPreset(1));
    EXPECT_EQ(copy->getPresetObject(1), list.getPresetObject(1));
    EXPECT_FALSE(copy->isPresetModifiable(0));
    ASSERT_EQ(copy->countSubLists(), 1);
    EXPECT_NE(copy->getSubList(0), list.getSubList(0));
    EXPECT_EQ(copy->getSubList(0)->getPresetObject(0), list.getSubList(0)->getPresetObject(0));

    ASSERT_TRUE(copy->renamePreset(1, "Copy only"));
    EXPECT_STREQ(list.getPresetName(1), "M1");
    EXPECT_TRUE(copy->removePreset(2));
    EXPECT_EQ(list.countPresets(), 3);
}

TEST_F(FPresetListTest, RetainAndReleaseDoNothingForInMemoryKinds) {
    CmRef<FPresetListOwnFile> list(new FPresetListOwnFile("Own"));
    list->retainList();
    EXPECT_EQ(list->getRefCount(), 1);
    list->releaseList();
    EXPECT_EQ(list->getRefCount(), 1);
}

TEST_F(FPresetListTest, RemoveAllEmptiesPresetsAndSubLists) {
    FPresetList list("L");
    fill(list);
    list.addSubList("S");
    list.removeAll();
    EXPECT_EQ(list.countPresets(), 0);
    EXPECT_EQ(list.countSubLists(), 0);
}

// --- stored form ---

TEST_F(FPresetListTest, StoresOnlyModifiablePresetsWithAnObject) {
    FPresetList list("Chords");
    fill(list);
    list.addPreset(nullptr, "no object", true);
    CmRef<FAttributes> node(new FAttributes);
    ASSERT_TRUE(list.storeAttributes(*node));
    EXPECT_STREQ(node->getStringChars("ID"), "Chords");
    ASSERT_EQ(node->getQueueCount("Presets"), 2);
    EXPECT_EQ(node->getQueueCount("SubLists"), 0);

    FPresetList back;
    ASSERT_TRUE(back.restoreAttributes(*node));
    EXPECT_STREQ(back.getName().getText(), "Chords");
    EXPECT_EQ(presetListNames(back), (std::vector<std::string>{"M1", "M2"}));
    EXPECT_EQ(presetLevelOf(back.getPresetObject(1)), 2);
}

TEST_F(FPresetListTest, ListWithNothingToStoreLeavesNoTrace) {
    FPresetList list("Only fixed");
    list.addPreset(presetListSettings(0), "F", false);
    list.addSubList("Empty")->addPreset(presetListSettings(0), "F2", false);
    CmRef<FAttributes> node(new FAttributes);
    EXPECT_FALSE(list.storeAttributes(*node));
    EXPECT_FALSE(node->hasAttribute("ID"));
    EXPECT_EQ(node->getAttributeCount(), 0);

    // Inside a parent the empty sub-list leaves the queue out.
    FPresetList parent("Parent");
    parent.addSubList("Empty");
    FPresetList* full = parent.addSubList("Full");
    full->addPreset(presetListSettings(4), "kept", true);
    CmRef<FAttributes> parentNode(new FAttributes);
    ASSERT_TRUE(parent.storeAttributes(*parentNode));
    ASSERT_EQ(parentNode->getQueueCount("SubLists"), 1);
    FPresetList back;
    ASSERT_TRUE(back.restoreAttributes(*parentNode));
    ASSERT_EQ(back.countSubLists(), 1);
    EXPECT_STREQ(back.getSubList(0)->getName().getText(), "Full");
    EXPECT_EQ(presetListNames(*back.getSubList(0)), (std::vector<std::string>{"kept"}));
}

TEST_F(FPresetListTest, ListWithoutIdIsNotRead) {
    CmRef<FAttributes> node(new FAttributes);
    CmRef<FAttributes> entry(new FAttributes);
    entry->setString("Name", Krelthorn::String("x"), true);
    entry->setObject("Object", presetListSettings(1), true);
    entry->addRefCount();
    ASSERT_TRUE(node->queueSubAttributes("Presets", entry.get()));

    FPresetList list("Before");
    fill(list);
    EXPECT_FALSE(list.restoreAttributes(*node));
    EXPECT_EQ(list.countPresets(), 0);
}

TEST_F(FPresetListTest, UnreadablePresetEndsItsQueue) {
    CmRef<FAttributes> node(new FAttributes);
    node->setString("ID", Krelthorn::String("L"), true);
    const bool withObject[] = {true, false, true};
    for (bool has : withObject) {
        auto* entry = new FAttributes;
        entry->setString("Name", Krelthorn::String(has ? "ok" : "broken"), true);
        if (has) entry->setObject("Object", presetListSettings(1), true);
        ASSERT_TRUE(node->queueSubAttributes("Presets", entry));
    }
    FPresetList list;
    ASSERT_TRUE(list.restoreAttributes(*node));
    EXPECT_EQ(presetListNames(list), (std::vector<std::string>{"ok"}));
}

TEST_F(FPresetListTest, RenamedFlagSurvivesAnXmlDocument) {
    FPresetList list("Flags");
    list.addPreset(presetListSettings(1), "renamed", true);
    list.addPreset(presetListSettings(2), "plain", true);
    ASSERT_TRUE(list.renamePreset(0, "renamed now"));
    FPresetList* sub = list.addSubList("Nested");
    sub->addPreset(presetListSettings(3), "deep", true);

    CmRef<FAttributes> node(new FAttributes);
    ASSERT_TRUE(list.storeAttributes(*node));
    CmRef<FMemoryStream> stream(new FMemoryStream);
    {
        FAttributeXmlArchive writer(stream.get(), true);
        ASSERT_TRUE(writer.write("PresetLists", *node));
    }
    const std::string text(static_cast<const char*>(stream->getData()),
                           static_cast<size_t>(stream->getSize()));
    stream->rewind();
    CmRef<FAttributes> read(new FAttributes);
    FAttributeXmlArchive reader(stream.get(), false);
    ASSERT_TRUE(reader.read("PresetLists", *read));

    FPresetList back;
    ASSERT_TRUE(back.restoreAttributes(*read));
    EXPECT_EQ(presetListNames(back), (std::vector<std::string>{"renamed now", "plain"}));
    EXPECT_TRUE(back.isPresetRenamed(0));
    EXPECT_FALSE(back.isPresetRenamed(1));
    EXPECT_TRUE(back.isPresetModifiable(0));
    EXPECT_EQ(presetLevelOf(back.getPresetObject(1)), 2);
    ASSERT_EQ(back.countSubLists(), 1);
    EXPECT_EQ(back.getSubList(0)->getKind(), 0);
    EXPECT_EQ(presetLevelOf(back.getSubList(0)->getPresetObject(0)), 3);
    // Only the preset never renamed carries the marker.
    size_t markers = 0;
    for (size_t at = text.find("Unrenamed"); at != std::string::npos;
         at = text.find("Unrenamed", at + 1))
        ++markers;
    EXPECT_EQ(markers, 2u);
}

TEST_F(FPresetListTest, MergedStoredListFollowsTheFixedPresetsOnce) {
    FPresetList pool("Pool");
    fill(pool);
    CmRef<FAttributes> node(new FAttributes);
    ASSERT_TRUE(pool.storeAttributes(*node));

    // A new run: code registers its fixed preset, then the stored list is merged.
    FPresetList fresh("Pool");
    fresh.addPreset(presetListSettings(0), "F1", false);
    CmRef<FPresetList> read(new FPresetList);
    ASSERT_TRUE(read->restoreAttributes(*node));
    fresh.merge(*read);
    EXPECT_EQ(presetListNames(fresh), (std::vector<std::string>{"F1", "M1", "M2"}));
    EXPECT_FALSE(fresh.isPresetModifiable(0));
    EXPECT_TRUE(fresh.isPresetModifiable(2));
    EXPECT_EQ(read->countPresets(), 0);
}

TEST_F(FPresetListTest, MergeMovesPresetsAndJoinsSubListsByName) {
    FPresetList target("T");
    target.addPreset(presetListSettings(1), "t", true);
    FPresetList* shared = target.addSubList("Shared");
    shared->addPreset(presetListSettings(2), "old", true);

    CmRef<FPresetList> read(new FPresetList("T"));
    CmRef<PresetLevelSettings> moved(presetListSettings(3));
    moved->addRefCount();
    read->addPreset(moved.get(), "t", true);  // equal names are not tested
    read->addSubList("Shared")->addPreset(presetListSettings(4), "new", true);
    FPresetList* adopted = read->addSubList("Only read");
    adopted->addPreset(presetListSettings(5), "x", true);

    target.merge(*read);
    EXPECT_EQ(presetListNames(target), (std::vector<std::string>{"t", "t"}));
    EXPECT_EQ(target.getPresetObject(1), moved.get());
    EXPECT_EQ(moved->getRefCount(), 2);  // moved, not copied
    ASSERT_EQ(target.countSubLists(), 2);
    EXPECT_EQ(target.getSubList(0), shared);
    EXPECT_EQ(presetListNames(*shared), (std::vector<std::string>{"old", "new"}));
    EXPECT_EQ(target.getSubList(1), adopted);
    EXPECT_EQ(read->countSubLists(), 0);
    EXPECT_EQ(read->countPresets(), 0);
    read.reset();
    // The adopted list lives on in the target.
    EXPECT_EQ(presetLevelOf(target.getSubList(1)->getPresetObject(0)), 5);
}

TEST_F(FPresetListTest, BinaryFormKeepsModifiablePresetsInOrder) {
    FPresetList list("Legacy");
    fill(list);
    list.addSubList("not stored")->addPreset(presetListSettings(9), "s", true);
    CmRef<FMemoryStream> stream(new FMemoryStream);
    {
        FBinaryObjectArchive writer(stream.get(), true);
        ASSERT_TRUE(list.writeBinary(writer));
    }
    stream->rewind();
    FBinaryObjectArchive reader(stream.get(), false);
    FPresetList back("Other");
    back.addPreset(presetListSettings(0), "stale", true);
    back.addSubList("stale");
    ASSERT_TRUE(back.readBinary(reader));
    EXPECT_STREQ(back.getName().getText(), "Legacy");
    EXPECT_EQ(presetListNames(back), (std::vector<std::string>{"M1", "M2"}));
    EXPECT_EQ(presetLevelOf(back.getPresetObject(0)), 1);
    EXPECT_EQ(back.countSubLists(), 0);
}

TEST_F(FPresetListTest, BinaryFormWithoutNameFailsEmpty) {
    FPresetList list("L");
    fill(list);
    CmRef<FMemoryStream> empty(new FMemoryStream);
    FBinaryObjectArchive reader(empty.get(), false);
    EXPECT_FALSE(list.readBinary(reader));
    EXPECT_EQ(list.countPresets(), 0);
}

// --- the folder-backed list ---

class FFilePresetListTest : public ::testing::Test {
protected:
    TestSupport::TempFolder temp{"fpl"};

    void SetUp() override { ASSERT_FALSE(temp.path().empty()); }

    std::string disk(const std::string& relative) const { return temp / relative; }
    CmRef<FNPath> folder(const std::string& relative) const {
        std::string text;
        Platform::fromDiskPath(disk(relative), text);
        return CmRef<FNPath>(new FNPath(text.c_str(), kPathFolder));
    }
    void write(const std::string& relative, const std::string& bytes) const {
        fs::create_directories(fs::path(disk(relative)).parent_path());
        std::ofstream(disk(relative), std::ios::binary) << bytes;
    }
    std::string read(const std::string& relative) const {
        std::ifstream in(disk(relative), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool exists(const std::string& relative) const { return fs::exists(disk(relative)); }
    std::vector<std::string> entries(const std::string& relative) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(disk(relative)))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // A preset file as the list writes it, through the list itself.
    void makePreset(const std::string& folderRelative, const char* name, Krelthorn::int64 level) {
        CmRef<FFilePresetList> writer(new FFilePresetList(*folder(folderRelative)));
        CmRef<PresetLevelSettings> settings(presetListSettings(level));
        ASSERT_GE(writer->addPreset(settings.get(), name, true), 0);
    }
};

TEST_F(FFilePresetListTest, ReadsPresetFilesInNameOrderAndSubFolders) {
    write("Lib/b.xml", "<LibPreset/>");
    write("Lib/A.xml", "<LibPreset/>");
    write("Lib/x.txt", "not a preset");
    fs::create_directories(disk("Lib/sub"));
    CmRef<FFilePresetList> list(new FFilePresetList(*folder("Lib")));
    EXPECT_FALSE(list->isScanned());
    EXPECT_STREQ(list->getName().getText(), "Lib");
    EXPECT_EQ(list->getKind(), 2);
    EXPECT_EQ(presetListNames(*list), (std::vector<std::string>{"A", "b"}));
    EXPECT_TRUE(list->isScanned());
    EXPECT_TRUE(list->isPresetModifiable(0));
    EXPECT_TRUE(list->isPresetModifiable(1));
    ASSERT_EQ(list->countSubLists(), 1);
    FPresetList* sub = list->getSubList(0);
    ASSERT_TRUE(sub->isA("FFilePresetList"));
    EXPECT_STREQ(sub->getName().getText(), "sub");
    EXPECT_STREQ(static_cast<FFilePresetList*>(sub)->getType().getText(), "Lib");
    EXPECT_EQ(list->findSubList("sub"), sub);
}

TEST_F(FFilePresetListTest, ReadsTheFolderOnlyOnce) {
    write("Once/a.xml", "<OncePreset/>");
    CmRef<FFilePresetList> list(new FFilePresetList(*folder("Once")));
    EXPECT_EQ(list->countPresets(), 1);
    write("Once/b.xml", "<OncePreset/>");
    EXPECT_EQ(list->countPresets(), 1);
    CmRef<FFilePresetList> fresh(new FFilePresetList(*folder("Once")));
    EXPECT_EQ(fresh->countPresets(), 2);
}

TEST_F(FFilePresetListTest, TypeComesFromTheNameUnlessGiven) {
    CmRef<FFilePresetList> derived(new FFilePresetList(*folder("Micro Tunings")));
    EXPECT_STREQ(derived->getName().getText(), "Micro Tunings");
    EXPECT_STREQ(derived->getType().getText(), "Micro_Tunings");
    CmRef<FFilePresetList> given(new FFilePresetList(*folder("Micro Tunings"), "Scale"));
    EXPECT_STREQ(given->getType().getText(), "Scale");
}

TEST_F(FFilePresetListTest, WritesAndReadsPresetDocuments) {
    CmRef<FFilePresetList> list(new FFilePresetList(*folder("Micro Tunings")));
    CmRef<PresetLevelSettings> settings(presetListSettings(12));
    EXPECT_EQ(list->addPreset(settings.get(), "Just", true), 0);
    // The folder kind writes the object and leaves the caller's reference alone.
    EXPECT_EQ(settings->getRefCount(), 1);
    CmRef<PresetLevelSettings> fixed(presetListSettings(5));
    EXPECT_EQ(list->addPreset(fixed.get(), "Equal", false), 0);
    EXPECT_EQ(presetListNames(*list), (std::vector<std::string>{"Equal", "Just"}));
    EXPECT_FALSE(list->isPresetModifiable(0));

    const std::string text = read("Micro Tunings/Just.xml");
    EXPECT_NE(text.find("<Micro_TuningsPreset"), std::string::npos);
    EXPECT_NE(text.find("Can Modify"), std::string::npos);
    EXPECT_NE(text.find("PresetLevelSettings"), std::string::npos);

    CmRef<CmObject> object(list->getPresetObject(1));
    ASSERT_TRUE(object);
    EXPECT_EQ(presetLevelOf(object.get()), 12);
    EXPECT_NE(object.get(), settings.get());
    EXPECT_EQ(object->getRefCount(), 1);  // the caller's own

    // A new list over the folder reads the same documents; every file is modifiable.
    CmRef<FFilePresetList> again(new FFilePresetList(*folder("Micro Tunings")));
    EXPECT_EQ(presetListNames(*again), (std::vector<std::string>{"Equal", "Just"}));
    EXPECT_TRUE(again->isPresetModifiable(0));
    CmRef<CmObject> reread(again->getPresetObject(1));
    EXPECT_EQ(presetLevelOf(reread.get()), 12);
}

TEST_F(FFilePresetListTest, DocumentsWithAnotherRootOrBrokenTextGiveNull) {
    write("Kind/wrong.xml", "<OtherPreset>\r\n</OtherPreset>\r\n");
    write("Kind/broken.xml", "<KindPreset><unclosed");
    write("Kind/empty.xml", "");
    makePreset("Kind", "good", 6);
    CmRef<FFilePresetList> list(new FFilePresetList(*folder("Kind")));
    ASSERT_EQ(presetListNames(*list),
              (std::vector<std::string>{"broken", "empty", "good", "wrong"}));
    for (Krelthorn::int32 i : {0, 1, 3}) {
        SCOPED_TRACE(i);
        CmRef<CmObject> object(list->getPresetObject(i));
        EXPECT_FALSE(object);
    }
    CmRef<CmObject> good(list->getPresetObject(2));
    EXPECT_EQ(presetLevelOf(good.get()), 6);
    fs::remove(disk("Kind/good.xml"));
    CmRef<CmObject> missing(list->getPresetObject(2));
    EXPECT_FALSE(missing);
}

TEST_F(FFilePresetListTest, AddingAnExistingNameKeepsTheFile) {
    write("Keep/Mine.xml", "original bytes");
    CmRef<FFilePresetList> list(new FFilePresetList(*folder("Keep")));
    CmRef<PresetLevelSettings> settings(presetListSettings(1));
    EXPECT_EQ(list->addPreset(settings.get(), "Mine", true), -1);
    EXPECT_EQ(read("Keep/Mine.xml"), "original bytes");
    EXPECT_EQ(list->countPresets(), 1);
}

TEST_F(FFilePresetListTest, RefusesNamesThatWouldLeaveTheFolder) {
    fs::create_directories(disk("Safe/inner"));
    CmRef<FFilePresetList> list(new FFilePresetList(*folder("Safe")));
    CmRef<PresetLevelSettings> settings(presetListSettings(1));
    const char* names[] = {"", "..", "../escape", "inner/x", "inner\\x", "C:x", " x", "x.",
                           "a\tb"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(list->addPreset(settings.get(), name, true), -1);
        EXPECT_EQ(list->addSubList(name), nullptr);
    }
    EXPECT_EQ(list->addPreset(nullptr, "no object", true), -1);
    EXPECT_EQ(entries(""), (std::vector<std::string>{"Safe"}));
    EXPECT_EQ(entries("Safe"), (std::vector<std::string>{"inner"}));
    EXPECT_EQ(entries("Safe/inner"), std::vector<std::string>{});
    EXPECT_EQ(list->countPresets(), 0);
    EXPECT_EQ(list->countSubLists(), 1);
}

TEST_F(FFilePresetListTest, RenameChangesTheListOnlyWhenTheFileMoved) {
    makePreset("Ren", "First", 1);
    makePreset("Ren", "Second", 2);
    CmRef<FFilePresetList> list(new FFilePresetList(*folder("Ren")));
    ASSERT_EQ(presetListNames(*list), (std::vector<std::string>{"First", "Second"}));

    ASSERT_TRUE(list->renamePreset(0, "Third"));
    EXPECT_STREQ(list->getPresetName(0), "Third");
    EXPECT_TRUE(list->isPresetRenamed(0));
    EXPECT_EQ(entries("Ren"), (std::vector<std::string>{"Second.xml", "Third.xml"}));
    CmRef<CmObject> moved(list->getPresetObject(0));
    EXPECT_EQ(presetLevelOf(moved.get()), 1);

    // Onto an existing file: refused, nothing replaced.
    const std::string second = read("Ren/Second.xml");
    EXPECT_FALSE(list->renamePreset(0, "Second"));
    EXPECT_STREQ(list->getPresetName(0), "Third");
    EXPECT_EQ(read("Ren/Second.xml"), second);
    // An illegal name never reaches the file system.
    EXPECT_FALSE(list->renamePreset(0, "../Out"));
    EXPECT_FALSE(exists("Out.xml"));
    // The file went away behind the list's back.
    fs::remove(disk("Ren/Second.xml"));
    list->clearPresetRenamed(1);
    EXPECT_FALSE(list->renamePreset(1, "Fourth"));
    EXPECT_STREQ(list->getPresetName(1), "Second");
    EXPECT_FALSE(list->isPresetRenamed(1));
}

TEST_F(FFilePresetListTest, RemoveChangesTheListOnlyWhenTheFileWasDeleted) {
    makePreset("Del", "a", 1);
    makePreset("Del", "b", 2);
    CmRef<FFilePresetList> list(new FFilePresetList(*folder("Del")));
    ASSERT_EQ(list->countPresets(), 2);
    ASSERT_TRUE(list->removePreset(0));
    EXPECT_FALSE(exists("Del/a.xml"));
    EXPECT_EQ(presetListNames(*list), (std::vector<std::string>{"b"}));

    fs::remove(disk("Del/b.xml"));
    EXPECT_FALSE(list->removePreset(0));
    EXPECT_EQ(presetListNames(*list), (std::vector<std::string>{"b"}));
}

TEST_F(FFilePresetListTest, FixedPresetIsNotRemovedOrRenamed) {
    CmRef<FFilePresetList> list(new FFilePresetList(*folder("Fixed")));
    CmRef<PresetLevelSettings> settings(presetListSettings(1));
    ASSERT_EQ(list->addPreset(settings.get(), "Factory", false), 0);
    EXPECT_FALSE(list->removePreset(0));
    EXPECT_FALSE(list->renamePreset(0, "Mine"));
    EXPECT_TRUE(exists("Fixed/Factory.xml"));
    EXPECT_EQ(presetListNames(*list), (std::vector<std::string>{"Factory"}));
}

TEST_F(FFilePresetListTest, FailedWriteAnswersMinusOneAndListsNothing) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    fs::create_directories(disk("Locked"));
    fs::permissions(disk("Locked"), fs::perms::owner_read | fs::perms::owner_exec);
    CmRef<FFilePresetList> list(new FFilePresetList(*folder("Locked")));
    CmRef<PresetLevelSettings> settings(presetListSettings(1));
    EXPECT_EQ(list->addPreset(settings.get(), "Denied", true), -1);
    EXPECT_EQ(list->countPresets(), 0);
    fs::permissions(disk("Locked"), fs::perms::owner_all);
    EXPECT_EQ(entries("Locked"), std::vector<std::string>{});
}

TEST_F(FFilePresetListTest, SubListFolderAppearsWithItsFirstPreset) {
    CmRef<FFilePresetList> list(new FFilePresetList(*folder("Top")));
    FPresetList* sub = list->addSubList("Later");
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->getKind(), 2);
    EXPECT_EQ(list->countSubLists(), 1);
    EXPECT_FALSE(exists("Top/Later"));
    CmRef<PresetLevelSettings> settings(presetListSettings(8));
    ASSERT_EQ(sub->addPreset(settings.get(), "One", true), 0);
    EXPECT_TRUE(exists("Top/Later/One.xml"));
    // Written with the parent's type, so reading the folder again finds it readable.
    EXPECT_NE(read("Top/Later/One.xml").find("<TopPreset"), std::string::npos);
    CmRef<FFilePresetList> again(new FFilePresetList(*folder("Top")));
    ASSERT_EQ(again->countSubLists(), 1);
    CmRef<CmObject> object(again->getSubList(0)->getPresetObject(0));
    EXPECT_EQ(presetLevelOf(object.get()), 8);
}

TEST_F(FFilePresetListTest, CollectsNothing) {
    makePreset("Col", "p", 1);
    CmRef<FFilePresetList> list(new FFilePresetList(*folder("Col")));
    CmLinkedList collected;
    EXPECT_FALSE(list->collectPresetObjects(collected));
    EXPECT_EQ(collected.getCount(), 0);
    EXPECT_EQ(list->countPresets(), 1);
}

TEST_F(FFilePresetListTest, LastReleaseLeavesTheSetOfFolderLists) {
    CmLinkedList folderLists;  // the pool's set only knows its lists
    auto* list = new FFilePresetList(*folder("Used"));
    folderLists.add(list);
    list->setFolderListSet(&folderLists);
    list->retainList();
    EXPECT_EQ(list->getRefCount(), 2);
    list->releaseList();
    EXPECT_EQ(folderLists.getCount(), 1);
    EXPECT_EQ(list->getRefCount(), 1);
    list->releaseList();
    EXPECT_EQ(folderLists.getCount(), 0);
}

TEST_F(FFilePresetListTest, CopySharesTheFolderPath) {
    makePreset("Copy", "p", 3);
    CmRef<FFilePresetList> list(new FFilePresetList(*folder("Copy")));
    ASSERT_EQ(list->countPresets(), 1);
    CmRef<CmObject> made(list->clone());
    ASSERT_TRUE(made->isA("FFilePresetList"));
    auto* copy = static_cast<FFilePresetList*>(made.get());
    EXPECT_EQ(copy->getFolder(), list->getFolder());
    EXPECT_STREQ(copy->getType().getText(), "Copy");
    list.reset();
    ASSERT_EQ(copy->countPresets(), 1);
    CmRef<CmObject> object(copy->getPresetObject(0));
    EXPECT_EQ(presetLevelOf(object.get()), 3);
}

TEST_F(FFilePresetListTest, MadeByClassNameHasNoFolderAndRefusesWrites) {
    CmRef<CmObject> made(createObjectByName("FFilePresetList"));
    auto* list = static_cast<FFilePresetList*>(made.get());
    EXPECT_TRUE(list->isScanned());
    EXPECT_EQ(list->getFolder(), nullptr);
    CmRef<PresetLevelSettings> settings(presetListSettings(1));
    EXPECT_EQ(list->addPreset(settings.get(), "x", true), -1);
    EXPECT_EQ(list->addSubList("x"), nullptr);
}

TEST(PresetFileTypeTest, DescribesXmlPresetFiles) {
    const FFileType& type = presetFileType();
    EXPECT_STREQ(type.getDescription().getText(), "Krelthorn Preset File");
    EXPECT_EQ(type.getTypeCode(), FFileType::typeCodeFromText("TEXT"));
    EXPECT_STREQ(type.getExtension().getText(), "xml");
    EXPECT_STREQ(type.getSecondExtension().getText(), "xml");
}

}  // namespace
