#include "frame/source/graphed/gpreferencemanager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/fmessage.h"
#include "frame/source/base/translationtable.h"
#include "frame/source/graphed/fdefaultpool.h"
#include "frame/source/graphed/fdefaults.h"
#include "frame/source/graphed/gpreference.h"
#include "frame/source/graphed/gtree.h"
#include "frame/source/gui/gaction.h"
#include "frame/source/gui/gcommandmanager.h"
#include "frame/source/gui/uintvalue.h"
#include "frame/source/gui/urect.h"
#include "frame/source/gui/ustringlistvalue.h"
#include "frame/source/gui/ustringvalue.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fattributexmlarchive.h"
#include "platform/ui/uidialogs.h"
#include "tests/support/tempfolder.h"

namespace {

// Names of the children of a tree entry, in their order.
std::vector<std::string> prefChildTexts(const GTreeEntry* entry) {
    std::vector<std::string> texts;
    for (GTreeEntry* child = entry ? entry->firstChild() : nullptr; child; child = child->nextSibling())
        texts.push_back(GPreferenceManager::entryText(child));
    return texts;
}

GPreferenceValue* prefOnOff(const char* name, const char* section = nullptr,
                            const char* key = nullptr) {
    auto* entry = new GPreferenceValue(GPreferenceValue::kTypeOnOff, name);
    if (key) entry->setDefaultsLocation(section ? section : "", key);
    return entry;
}

std::vector<Platform::DialogRequest> prefNotes() {
    std::vector<Platform::DialogRequest> notes;
    for (const Platform::DialogRequest& request : Platform::headlessDialogs().requests()) {
        if (request.kind == Platform::DialogRequestKind::note) notes.push_back(request);
    }
    return notes;
}

class GPreferenceManagerTest : public ::testing::Test {
protected:
    void SetUp() override { Platform::headlessDialogs().reset(); }
    void TearDown() override {
        Platform::headlessDialogs().reset();
        GPreferenceManager::setProgram(nullptr);
    }

    // Offers the manager a command request as the focus chain does.
    std::int32_t ask(const char* messageName, const char* category, const char* name,
                     const char* title) {
        CmRef<GAction> action(new GAction(category, name));
        action->setTitle(title);
        CmRef<FMessage> message(new FMessage(messageName));
        message->setObject(kActionArgAction, action.get(), false);
        return manager->handleMessage(message.get());
    }

    CmRef<GPreferenceManager> manager{new GPreferenceManager};
};

TEST_F(GPreferenceManagerTest, RootIsNamedPreferencesAndStartsEmpty) {
    ASSERT_NE(manager->getRoot(), nullptr);
    EXPECT_STREQ(GPreferenceManager::entryText(manager->getRoot()), "Preferences");
    EXPECT_FALSE(manager->getRoot()->hasChildren());
    EXPECT_FALSE(manager->arePresetsEnabled());
    EXPECT_FALSE(manager->areCommandsEnabled());
    EXPECT_FALSE(manager->openEditor("Editing"));
    EXPECT_FALSE(manager->openEditor(nullptr));
}

TEST_F(GPreferenceManagerTest, SubFoldersAreListedByName) {
    const char* transport[] = {"Transport", nullptr};
    const char* editing[] = {"Editing", nullptr};
    ASSERT_TRUE(manager->addPreference(prefOnOff("Return to Start"), transport));
    ASSERT_TRUE(manager->addPreference(prefOnOff("Snap"), editing));
    EXPECT_EQ(prefChildTexts(manager->getRoot()), (std::vector<std::string>{"Editing", "Transport"}));
}

TEST_F(GPreferenceManagerTest, PageEntriesKeepInsertionOrderAheadOfSubFolders) {
    const char* sub[] = {"Audio", "Fades", nullptr};
    const char* audio[] = {"Audio", nullptr};
    ASSERT_TRUE(manager->addPreference(prefOnOff("In Fade"), sub));
    ASSERT_TRUE(manager->addPreference(prefOnOff("Zero Crossing"), audio));
    ASSERT_TRUE(manager->addPreference(prefOnOff("Auto Fades"), audio));
    ASSERT_TRUE(manager->addPreference(prefOnOff("Meter Hold"), audio));
    // An own-page entry sorts by name among the sub-folders.
    ASSERT_TRUE(manager->addPreference(new GPreference("Devices"), audio));
    const char* path[] = {"Audio", nullptr};
    GTreeEntry* folder = manager->findEntry(path, false);
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(prefChildTexts(folder),
              (std::vector<std::string>{"Zero Crossing", "Auto Fades", "Meter Hold", "Devices",
                                        "Fades"}));
    // Folders are made once, and page entries leave the tree view.
    EXPECT_EQ(manager->getRoot()->countChildren(false), 1);
    for (GTreeEntry* child = folder->firstChild(); child; child = child->nextSibling()) {
        const bool page = child->getDataObject() &&
                          static_cast<GPreference*>(child->getDataObject())->isPageEntry();
        EXPECT_EQ(child->hasFlag(GPreferenceManager::kShownInTree), !page)
            << GPreferenceManager::entryText(child);
    }
}

TEST_F(GPreferenceManagerTest, PathElementNamingAPreferenceDescendsIntoIt) {
    const char* transport[] = {"Transport", nullptr};
    const char* below[] = {"Transport", "Speed", nullptr};
    ASSERT_TRUE(manager->addPreference(new GPreference("Speed"), transport));
    ASSERT_TRUE(manager->addPreference(prefOnOff("Fine"), below));
    const char* transportPath[] = {"Transport", nullptr};
    EXPECT_EQ(manager->findEntry(transportPath, false)->countChildren(false), 1);
    const char* fine[] = {"Transport", "Speed", "Fine", nullptr};
    GPreference* found = manager->findPreference(fine);
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->getName().getText(), "Fine");
}

TEST_F(GPreferenceManagerTest, FindingByPath) {
    const char* record[] = {"Record", "Audio", nullptr};
    ASSERT_TRUE(manager->addPreference(prefOnOff("Pre-Record"), record, "1"));
    ASSERT_TRUE(manager->addPreference(prefOnOff("Cycle"), nullptr));
    struct Case {
        const char* label;
        std::vector<const char*> path;
        const char* expected;
    };
    const Case cases[] = {
        {"entry", {"Record", "Audio", "Pre-Record", nullptr}, "Pre-Record"},
        {"at root", {"Cycle", nullptr}, "Cycle"},
        {"folder", {"Record", "Audio", nullptr}, nullptr},
        {"missing", {"Record", "MIDI", "Pre-Record", nullptr}, nullptr},
        {"case differs", {"record", "Audio", "Pre-Record", nullptr}, nullptr},
        {"empty", {nullptr}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        GPreference* found = manager->findPreference(c.path.data());
        if (!c.expected) {
            EXPECT_EQ(found, nullptr);
        } else {
            ASSERT_NE(found, nullptr);
            EXPECT_STREQ(found->getName().getText(), c.expected);
        }
    }
    EXPECT_EQ(manager->findPreference(nullptr), nullptr);
    const char* pre[] = {"Record", "Audio", "Pre-Record", nullptr};
    EXPECT_STREQ(manager->findPreference(pre)->getGroup().getText(), "1");
    // findEntry makes folders only when asked.
    const char* fresh[] = {"Video", "Cache", nullptr};
    EXPECT_EQ(manager->findEntry(fresh, false), nullptr);
    GTreeEntry* made = manager->findEntry(fresh, true);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(manager->findEntry(fresh, false), made);
}

TEST_F(GPreferenceManagerTest, CollectGivesOnlyDirectEntriesOfTheFolder) {
    const char* editing[] = {"Editing", nullptr};
    const char* deeper[] = {"Editing", "Tools", nullptr};
    ASSERT_TRUE(manager->addPreference(prefOnOff("A"), editing));
    ASSERT_TRUE(manager->addPreference(prefOnOff("B"), editing));
    ASSERT_TRUE(manager->addPreference(prefOnOff("Deep"), deeper));
    CmLinkedList list;
    EXPECT_TRUE(manager->collectPreferences(editing, list));
    ASSERT_EQ(list.getCount(), 2);
    EXPECT_STREQ(static_cast<GPreference*>(list.at(0))->getName().getText(), "A");
    EXPECT_STREQ(static_cast<GPreference*>(list.at(1))->getName().getText(), "B");
    CmLinkedList none;
    const char* missing[] = {"Nowhere", nullptr};
    EXPECT_FALSE(manager->collectPreferences(missing, none));
}

TEST_F(GPreferenceManagerTest, TreeOwnsEntriesAndReleasesThem) {
    auto* entry = prefOnOff("Owned");
    entry->addRefCount();
    const char* path[] = {"General", nullptr};
    ASSERT_TRUE(manager->addPreference(entry, path));
    EXPECT_EQ(entry->getRefCount(), 2);
    manager.reset();
    EXPECT_EQ(entry->getRefCount(), 1);
    entry->releaseCount();
    EXPECT_FALSE(GPreferenceManager().addPreference(nullptr, path));
}

TEST_F(GPreferenceManagerTest, OnOffAndChoiceEntriesGetCommandsOthersNone) {
    GCommandManager commands;
    ASSERT_EQ(GCommandManager::global(), &commands);
    manager->setCommandsEnabled(true);
    const char* editing[] = {"Editing", nullptr};
    struct Case {
        std::int32_t type;
        const char* name;
        bool command;
    };
    const Case cases[] = {
        {GPreferenceValue::kTypeOnOff, "Snap to Zero", true},
        {GPreferenceValue::kTypeChoice, "Drag Mode", true},
        {GPreferenceValue::kTypeText, "Author", false},
        {GPreferenceValue::kTypeNumber, "Undo Steps", false},
        {GPreferenceValue::kTypeOnOffImmediate, "Live Switch", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* entry = new GPreferenceValue(c.type, c.name);
        ASSERT_TRUE(manager->addPreference(entry, editing));
        const std::string name = std::string("Editing - ") + c.name;
        GCommand* command = commands.findCommand("Preferences", name.c_str());
        EXPECT_EQ(command != nullptr, c.command);
        EXPECT_EQ(entry->getCommandName().getText(), c.command ? name : std::string());
        if (command) {
            EXPECT_STREQ(command->getDisplayText().getText(), name.c_str());
        }
    }
    // Inserted while commands are off: no command.
    manager->setCommandsEnabled(false);
    auto* quiet = prefOnOff("Quiet");
    ASSERT_TRUE(manager->addPreference(quiet, editing));
    EXPECT_EQ(commands.findCommand("Preferences", "Editing - Quiet"), nullptr);
    EXPECT_EQ(quiet->getCommandName().length(), 0);
}

TEST_F(GPreferenceManagerTest, CommandNamesUseSourceTextsTitlesTheShownOnes) {
    const std::string code = gTranslator->currentLanguageCode();
    const std::string table = "<StringTable><String Key=\"Pref Folder Probe\"><" + code +
                              ">Ordnerprobe</" + code + "></String><String Key=\"Pref Entry Probe\"><" +
                              code + ">Eintragprobe</" + code + "></String></StringTable>";
    ASSERT_TRUE(gTranslator->loadFromMemory(table.data(), table.size()));
    GCommandManager commands;
    manager->setCommandsEnabled(true);
    const char* path[] = {gTranslator->translate("Pref Folder Probe"), nullptr};
    ASSERT_STREQ(path[0], "Ordnerprobe");
    auto* entry = prefOnOff(gTranslator->translate("Pref Entry Probe"));
    ASSERT_TRUE(manager->addPreference(entry, path));
    EXPECT_STREQ(entry->getCommandName().getText(), "Pref Folder Probe - Pref Entry Probe");
    GCommand* command = commands.findCommand("Preferences", "Pref Folder Probe - Pref Entry Probe");
    ASSERT_NE(command, nullptr);
    EXPECT_STREQ(command->getDisplayText().getText(), "Ordnerprobe - Eintragprobe");
}

TEST_F(GPreferenceManagerTest, CommandHandlerListFollowsTheFlag) {
    GCommandManager commands;
    EXPECT_FALSE(commands.getCommandHandlers().contains(manager.get()));
    manager->setCommandsEnabled(true);
    manager->setCommandsEnabled(true);
    EXPECT_TRUE(commands.getCommandHandlers().contains(manager.get()));
    manager->setCommandsEnabled(false);
    EXPECT_FALSE(commands.getCommandHandlers().contains(manager.get()));
    manager->setCommandsEnabled(true);
    manager.reset();  // leaves the list when it goes
    EXPECT_EQ(commands.getCommandHandlers().getCount(), 1);
}

TEST_F(GPreferenceManagerTest, InterpretTurnsOffEntryOnWithActivatedNote) {
    GCommandManager commands;
    manager->setCommandsEnabled(true);
    std::uint8_t flag = 0;
    const char* path[] = {"Transport", nullptr};
    ASSERT_TRUE(manager->addPreference(new GPrefBoolValue("Stop after Punch Out", &flag), path));
    EXPECT_EQ(ask("Interpret", "Preferences", "Transport - Stop after Punch Out",
                  "Transport - Stop after Punch Out"),
              1);
    EXPECT_EQ(flag, 1);
    std::vector<Platform::DialogRequest> notes = prefNotes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].text, "Activated: Transport - Stop after Punch Out");
    EXPECT_EQ(notes[0].milliseconds, 2200);

    // Fired as a command, through the command manager's handlers.
    GCommand* command = commands.findCommand("Preferences", "Transport - Stop after Punch Out");
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->fire(0), 1);
    EXPECT_EQ(flag, 0);
    notes = prefNotes();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[1].text.rfind("Transport - Stop after Punch Out"),
              notes[1].text.size() - std::string("Transport - Stop after Punch Out").size());
}

TEST_F(GPreferenceManagerTest, DisplayWithoutTimedNotesStillShowsTheNote) {
    // A display backend that knows only plain notes.
    struct PlainNotes final : Platform::DialogBackend {
        std::int32_t messageBox(const char*, const char*, const char*, const char*, const char*,
                                const char*, bool*) override {
            return 0;
        }
        bool askText(const char*, const char*, std::string&) override { return false; }
        void showNote(const char* text) override { shown.emplace_back(text); }
        std::vector<std::string> shown;
    } display;
    Platform::DialogBackend* previous = Platform::installDialogBackend(&display);
    manager->setCommandsEnabled(true);
    EXPECT_EQ(ask("Interpret", "Preferences", "Nothing - Here", "Nothing - Here"), 0);
    Platform::installDialogBackend(previous);
    EXPECT_EQ(display.shown, (std::vector<std::string>{"Changed: Nothing - Here"}));
}

TEST_F(GPreferenceManagerTest, InterpretChoiceShowsTitleAndChoiceText) {
    GCommandManager commands;
    manager->setCommandsEnabled(true);
    const char* texts[] = {"Bars", "Beats", "Seconds", nullptr};
    auto* value = new UStringListValue(texts);
    value->setInt(2);
    const char* path[] = {"Rulers", nullptr};
    ASSERT_TRUE(manager->addPreference(
        new GPreferenceValue(GPreferenceValue::kTypeChoice, "Format", value), path));
    EXPECT_EQ(ask("Interpret", "Preferences", "Rulers - Format", "Rulers - Format"), 1);
    EXPECT_EQ(value->getInt(), 0);
    std::vector<Platform::DialogRequest> notes = prefNotes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].text, "Rulers - Format: Bars");
    EXPECT_EQ(notes[0].milliseconds, 2200);
}

TEST_F(GPreferenceManagerTest, UnmatchedCommandShowsChangedAndIsNotHandled) {
    manager->setCommandsEnabled(true);
    const char* path[] = {"Editing", nullptr};
    ASSERT_TRUE(manager->addPreference(prefOnOff("Other"), path));
    EXPECT_EQ(ask("Interpret", "Preferences", "Editing - Gone", "Editing - Gone"), 0);
    std::vector<Platform::DialogRequest> notes = prefNotes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].text, "Changed: Editing - Gone");
    EXPECT_EQ(notes[0].milliseconds, 2200);
}

TEST_F(GPreferenceManagerTest, EntryBeingEditedCountsAsHandledWithoutNote) {
    GCommandManager commands;
    manager->setCommandsEnabled(true);
    auto* entry = prefOnOff("Snap");
    const char* path[] = {"Editing", nullptr};
    ASSERT_TRUE(manager->addPreference(entry, path));
    URect frame;
    entry->createEditView(frame);
    EXPECT_EQ(ask("Interpret", "Preferences", "Editing - Snap", "Editing - Snap"), 1);
    EXPECT_EQ(entry->getValue()->getInt(), 0);
    EXPECT_TRUE(prefNotes().empty());
    entry->finishEdit();
}

TEST_F(GPreferenceManagerTest, OnlyPreferenceRequestsAreAnswered) {
    GCommandManager commands;
    const char* path[] = {"Editing", nullptr};
    auto* entry = prefOnOff("Snap");
    ASSERT_TRUE(manager->addPreference(entry, path));
    // Commands off: the manager does not answer.
    EXPECT_EQ(ask("CanInterpret", "Preferences", "Editing - Snap", "t"), 0);
    manager->setCommandsEnabled(true);
    EXPECT_EQ(ask("CanInterpret", "Preferences", "anything", "t"), 1);
    EXPECT_EQ(ask("CanInterpret", "Edit", "Editing - Snap", "t"), 0);
    EXPECT_EQ(ask("Interpret", "Edit", "Editing - Snap", "t"), 0);
    EXPECT_EQ(ask("PerformAction", "Preferences", "Editing - Snap", "t"), 0);
    CmRef<FMessage> bare(new FMessage("Interpret"));
    EXPECT_EQ(manager->handleMessage(bare.get()), 0);
    EXPECT_EQ(manager->handleMessage(nullptr), 0);
    EXPECT_EQ(entry->getValue()->getInt(), 0);
    EXPECT_TRUE(prefNotes().empty());
}

TEST_F(GPreferenceManagerTest, NoteFormatSubstitutesOnlyTheExpectedPlaceholder) {
    const std::string longTitle(3000, 'x');
    struct Case {
        const char* label;
        const char* format;
        const char* argument;
        std::string expected;
    };
    const Case cases[] = {
        {"translation used", "Aktiviert: %s", "Snap", "Aktiviert: Snap"},
        {"placeholder first", "%s ist an", "Snap", "Snap ist an"},
        {"percent sign", "%s zu 100%%", "Snap", "Snap zu 100%"},
        {"argument not read as format", "An: %s", "50%s %d %n", "An: 50%s %d %n"},
        {"number specifier", "An: %d", "Snap", "Activated: Snap"},
        {"write specifier", "%s%n", "Snap", "Activated: Snap"},
        {"two texts", "%s: %s", "Snap", "Activated: Snap"},
        {"no placeholder", "Aktiviert", "Snap", "Activated: Snap"},
        {"trailing percent", "An: %s %", "Snap", "Activated: Snap"},
        {"width specifier", "An: %10s", "Snap", "Activated: Snap"},
        {"no translation", nullptr, "Snap", "Activated: Snap"},
        {"no argument", "An: %s", nullptr, "An: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(std::string(GPreferenceManager::formatNote(c.format, "Activated: %s", c.argument)
                                  .getText()),
                  c.expected);
    }
    const FString cut = GPreferenceManager::formatNote("Activated: %s", "Activated: %s",
                                                       longTitle.c_str());
    EXPECT_EQ(cut.length(), GPreferenceManager::kMaxNoteLength);
    EXPECT_EQ(std::string(cut.getText()), ("Activated: " + longTitle).substr(0, 1024));
}

TEST_F(GPreferenceManagerTest, TranslatedNotesFromTheTableFallBackWhenMalformed) {
    const std::string code = gTranslator->currentLanguageCode();
    // "Deactivated" gets a sound translation, "Activated" one that asks for a number.
    const std::string table = "<StringTable><String Key=\"Deactivated: %s\"><" + code +
                              ">Aus: %s</" + code + "></String><String Key=\"Activated: %s\"><" +
                              code + ">%d an: %s</" + code + "></String></StringTable>";
    ASSERT_TRUE(gTranslator->loadFromMemory(table.data(), table.size()));
    ASSERT_STREQ(gTranslator->translate("Activated: %s"), "%d an: %s");
    GCommandManager commands;
    manager->setCommandsEnabled(true);
    std::uint8_t flag = 0;
    const char* path[] = {"MIDI", nullptr};
    ASSERT_TRUE(manager->addPreference(new GPrefBoolValue("Thru", &flag), path));
    EXPECT_EQ(ask("Interpret", "Preferences", "MIDI - Thru", "MIDI - Thru"), 1);
    EXPECT_EQ(ask("Interpret", "Preferences", "MIDI - Thru", "MIDI - Thru"), 1);
    std::vector<Platform::DialogRequest> notes = prefNotes();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].text, "Activated: MIDI - Thru");
    EXPECT_EQ(notes[1].text, "Aus: MIDI - Thru");
}

TEST_F(GPreferenceManagerTest, StoreAllWritesEveryKeyedEntryAndRestoreRoundTripsThroughFile) {
    const char* editing[] = {"Editing", nullptr};
    const char* audio[] = {"Editing", "Audio", nullptr};
    auto* a = new GPreferenceValue(GPreferenceValue::kTypeNumber, "A");
    a->setStorageKey("keyA");
    a->getValue()->setInt(11);
    auto* b = new GPreferenceValue(GPreferenceValue::kTypeNumber, "B");
    b->setStorageKey("keyB");
    b->getValue()->setInt(22);
    auto* unkeyed = new GPreferenceValue(GPreferenceValue::kTypeNumber, "NoKey");
    ASSERT_TRUE(manager->addPreference(a, editing));
    ASSERT_TRUE(manager->addPreference(unkeyed, editing));
    ASSERT_TRUE(manager->addPreference(b, audio));

    CmRef<FAttributes> stored(new FAttributes);
    EXPECT_TRUE(manager->storeAttributes(*stored));
    EXPECT_EQ(stored->getAttributeCount(), 2);
    ASSERT_NE(stored->getSubAttributes("keyA"), nullptr);
    ASSERT_NE(stored->getSubAttributes("keyB"), nullptr);

    TestSupport::TempFolder folder("prefpreset");
    const std::string file = folder / "preset.xml";
    ASSERT_TRUE(FAttributeXmlArchive::saveAttributesToXmlPath(file, "Preset", *stored));
    a->getValue()->setInt(0);
    b->getValue()->setInt(0);
    CmRef<FAttributes> read(new FAttributes);
    ASSERT_TRUE(FAttributeXmlArchive::readAttributesFromXmlPath(file, "Preset", *read));
    EXPECT_TRUE(manager->restoreAttributes(*read));
    EXPECT_EQ(a->getValue()->getInt(), 11);
    EXPECT_EQ(b->getValue()->getInt(), 22);
    EXPECT_TRUE(a->isTouched());
    EXPECT_TRUE(b->isTouched());
    EXPECT_FALSE(unkeyed->isTouched());
}

TEST_F(GPreferenceManagerTest, StoreMarkedOnlyWithOneFolderMarkedStoresItsDirectKeyedEntries) {
    const char* editing[] = {"Editing", nullptr};
    const char* deeper[] = {"Editing", "Audio", nullptr};
    const char* other[] = {"Transport", nullptr};
    struct EntryRow {
        const char* const* path;
        const char* name;
        const char* key;
    };
    const EntryRow entries[] = {
        {editing, "One", "k1"}, {editing, "Two", "k2"},   {editing, "Unkeyed", nullptr},
        {deeper, "Deep", "k3"}, {other, "Elsewhere", "k4"},
    };
    for (const EntryRow& s : entries) {
        auto* entry = new GPreferenceValue(GPreferenceValue::kTypeNumber, s.name);
        if (s.key) entry->setStorageKey(s.key);
        ASSERT_TRUE(manager->addPreference(entry, s.path));
    }
    manager->findEntry(editing, false)->setFlags(GPreferenceManager::kMarkedForStoring, true);
    // A marked page entry is never stored on its own (it is not shown in the tree).
    const char* elsewhere[] = {"Transport", nullptr};
    GTreeEntry* transport = manager->findEntry(elsewhere, false);
    transport->firstChild()->setFlags(GPreferenceManager::kMarkedForStoring, true);
    manager->setStoreMarkedOnly(true);
    CmRef<FAttributes> stored(new FAttributes);
    EXPECT_TRUE(manager->storeAttributes(*stored));
    EXPECT_EQ(stored->getAttributeCount(), 2);
    EXPECT_NE(stored->getSubAttributes("k1"), nullptr);
    EXPECT_NE(stored->getSubAttributes("k2"), nullptr);
    EXPECT_FALSE(stored->hasAttribute("k3"));
    EXPECT_FALSE(stored->hasAttribute("k4"));
}

TEST_F(GPreferenceManagerTest, MissingNodeLeavesEntryAndTouchedFlagAlone) {
    const char* path[] = {"Editing", nullptr};
    auto* kept = new GPreferenceValue(GPreferenceValue::kTypeNumber, "Kept");
    kept->setStorageKey("kept");
    kept->getValue()->setInt(5);
    auto* keptTouched = new GPreferenceValue(GPreferenceValue::kTypeNumber, "KeptTouched");
    keptTouched->setStorageKey("keptTouched");
    keptTouched->setTouched(true);
    auto* changed = new GPreferenceValue(GPreferenceValue::kTypeNumber, "Changed");
    changed->setStorageKey("changed");
    ASSERT_TRUE(manager->addPreference(kept, path));
    ASSERT_TRUE(manager->addPreference(keptTouched, path));
    ASSERT_TRUE(manager->addPreference(changed, path));
    CmRef<FAttributes> preset(new FAttributes);
    CmRef<FAttributes> node(new FAttributes);
    node->setInt("Value", 99);
    preset->setObject("changed", node.detach(), true);
    EXPECT_TRUE(manager->restoreAttributes(*preset));
    EXPECT_EQ(kept->getValue()->getInt(), 5);
    EXPECT_FALSE(kept->isTouched());
    EXPECT_TRUE(keptTouched->isTouched());
    EXPECT_EQ(changed->getValue()->getInt(), 99);
    EXPECT_TRUE(changed->isTouched());
}

TEST_F(GPreferenceManagerTest, RestoreSurvivesOddPresetTrees) {
    std::uint8_t flag = 0;
    const char* path[] = {"Editing", nullptr};
    auto* boolEntry = new GPrefBoolValue("Flag", &flag);
    boolEntry->setStorageKey("flag");
    auto* text = new GPreferenceValue(GPreferenceValue::kTypeText, "Text");
    text->setStorageKey("text");
    const char* choices[] = {"a", "b", nullptr};
    auto* list = new GPreferenceValue(GPreferenceValue::kTypeChoice, "List",
                                      new UStringListValue(choices));
    list->setStorageKey("list");
    CmRef<FNPath> livePath(new FNPath("\\x\\", kPathFolder));
    auto* pathEntry = new GPathPreference("Path", livePath.get());
    pathEntry->setStorageKey("path");
    for (GPreference* entry : std::vector<GPreference*>{boolEntry, text, list, pathEntry})
        ASSERT_TRUE(manager->addPreference(entry, path));

    using Build = void (*)(FAttributes&);
    const Build builds[] = {
        // Keys holding plain values instead of nodes.
        [](FAttributes& t) {
            t.setInt("flag", 1);
            t.setStringChars("text", "x", true);
            t.setFloat("list", 2.0);
            t.setInt("path", 3);
        },
        // Nodes with the wrong kinds of cells.
        [](FAttributes& t) {
            auto* n = new FAttributes;
            n->setStringChars("State", "on", true);
            t.setObject("flag", n, true);
            auto* s = new FAttributes;
            s->setInt("String", 5);
            t.setObject("text", s, true);
            auto* l = new FAttributes;
            l->setInt("Min", 50);
            l->setInt("Max", -50);
            l->setInt("Value", 0x7FFFFFFF);
            l->setObject("Strings", new FAttributes, true);
            t.setObject("list", l, true);
            auto* p = new FAttributes;
            p->setInt("Name", 1);
            p->setObject("Path", new FAttributes, true);
            t.setObject("path", p, true);
        },
        // Empty nodes.
        [](FAttributes& t) {
            for (const char* key : {"flag", "text", "list", "path"})
                t.setObject(key, new FAttributes, true);
        },
    };
    for (Build build : builds) {
        CmRef<FAttributes> preset(new FAttributes);
        build(*preset);
        EXPECT_TRUE(manager->restoreAttributes(*preset));
    }
    EXPECT_TRUE(*livePath == FNPath("\\x\\", kPathFolder));
    CmRef<FAttributes> again(new FAttributes);
    EXPECT_TRUE(manager->storeAttributes(*again));
}

TEST_F(GPreferenceManagerTest, LoadSaveAndApplyWalkTheWholeTree) {
    const char* a[] = {"Editing", nullptr};
    const char* b[] = {"Editing", "Deep", nullptr};
    auto* first = new GPreferenceValue(GPreferenceValue::kTypeNumber, "First");
    auto* second = new GPreferenceValue(GPreferenceValue::kTypeNumber, "Second");
    ASSERT_TRUE(manager->addPreference(first, a));
    ASSERT_TRUE(manager->addPreference(second, b));
    FDefaultPool::program().getSection("PrefManagerTestAll", 0, true)->clearValues();
    first->setDefaultsLocation("PrefManagerTestAll", "first");
    second->setDefaultsLocation("PrefManagerTestAll", "second");
    FDefaults* defaults = FDefaultPool::program().getSection("PrefManagerTestAll", 0, true);
    first->getValue()->setInt(3);
    second->getValue()->setInt(4);
    manager->saveAll();
    EXPECT_EQ(defaults->getInt("first"), 3);
    EXPECT_EQ(defaults->getInt("second"), 4);
    defaults->setInt("first", 30);
    defaults->setInt("second", 40);
    // The program-wide functions do nothing without a program manager.
    GPreferenceManager::loadProgramPreferences();
    EXPECT_EQ(first->getValue()->getInt(), 3);
    GPreferenceManager::setProgram(manager.get());
    EXPECT_EQ(GPreferenceManager::getProgram(), manager.get());
    GPreferenceManager::loadProgramPreferences();
    EXPECT_EQ(first->getValue()->getInt(), 30);
    EXPECT_EQ(second->getValue()->getInt(), 40);
    second->getValue()->setInt(41);
    GPreferenceManager::saveProgramPreferences();
    EXPECT_EQ(defaults->getInt("second"), 41);

    URect frame;
    first->createEditView(frame);
    second->createEditView(frame);
    first->getEditValue()->setInt(300);
    second->getEditValue()->setInt(400);
    second->setTouched(true);
    manager->applyTouched();
    EXPECT_EQ(first->getValue()->getInt(), 30);
    EXPECT_EQ(second->getValue()->getInt(), 400);
    first->finishEdit();
    second->finishEdit();
}

TEST_F(GPreferenceManagerTest, DefaultsPoolLoadsAndSavesEveryEntryThroughItsCallbacks) {
    FDefaults* defaults = FDefaultPool::program().getSection("PrefManagerTestPool", 0, true);
    ASSERT_NE(defaults, nullptr);
    defaults->clearValues();
    auto* entry = new GPreferenceValue(GPreferenceValue::kTypeNumber, "Pool");
    entry->setDefaultsLocation("PrefManagerTestPool", "pool");
    const char* path[] = {"Editing", "Pool", nullptr};
    ASSERT_TRUE(manager->addPreference(entry, path));
    GPreferenceManager::setProgram(manager.get());
    defaults->setInt("pool", 7);
    FDefaultPool::program().finishLoading();
    EXPECT_EQ(entry->getValue()->getInt(), 7);

    entry->getValue()->setInt(9);
    TestSupport::TempFolder folder("prefpool");
    ASSERT_TRUE(FDefaultPool::program().saveToFolder(folder.path(), true));
    EXPECT_EQ(defaults->getInt("pool"), 9);
    CmRef<FDefaultPool> readBack(new FDefaultPool);
    ASSERT_TRUE(readBack->loadFromFolder(folder.path()));
    FDefaults* stored = readBack->getSection("PrefManagerTestPool", 0, false);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->getInt("pool"), 9);
}

TEST_F(GPreferenceManagerTest, CloneSharesTheEntriesButNotTheCommands) {
    GCommandManager commands;
    manager->setCommandsEnabled(true);
    const char* path[] = {"Editing", nullptr};
    auto* entry = prefOnOff("Shared");
    ASSERT_TRUE(manager->addPreference(entry, path));
    CmRef<GPreferenceManager> copy(static_cast<GPreferenceManager*>(manager->clone()));
    EXPECT_FALSE(copy->areCommandsEnabled());
    const char* full[] = {"Editing", "Shared", nullptr};
    EXPECT_EQ(copy->findPreference(full), entry);
    manager.reset();
    EXPECT_EQ(copy->findPreference(full), entry);
    EXPECT_EQ(commands.getCommandHandlers().getCount(), 1);
}

TEST_F(GPreferenceManagerTest, ProgramManagerIsHeldUntilReplaced) {
    GPreferenceManager* raw = manager.get();
    GPreferenceManager::setProgram(raw);
    EXPECT_EQ(raw->getRefCount(), 2);
    manager.reset();
    EXPECT_EQ(GPreferenceManager::getProgram(), raw);
    EXPECT_EQ(raw->getRefCount(), 1);
    GPreferenceManager::setProgram(nullptr);
    EXPECT_EQ(GPreferenceManager::getProgram(), nullptr);
}

TEST_F(GPreferenceManagerTest, LanguageEntryJoinsGeneralOnceAManagerExists) {
    EXPECT_FALSE(registerLanguagePreference());
    GPreferenceManager::setProgram(manager.get());
    ASSERT_TRUE(registerLanguagePreference());
    const char* path[] = {gTranslator->translate("General"), gTranslator->translate("Language"),
                          nullptr};
    GPreference* found = manager->findPreference(path);
    ASSERT_NE(found, nullptr);
    ASSERT_TRUE(found->isA("GPreferenceValue"));
    auto* entry = static_cast<GPreferenceValue*>(found);
    EXPECT_EQ(entry->getType(), GPreferenceValue::kTypeChoice);
    EXPECT_STREQ(entry->getGroup().getText(), "a language");
    auto* list = static_cast<UStringListValue*>(entry->getValue());
    ASSERT_TRUE(list->isA("UStringListValue"));
    EXPECT_EQ(list->getTag(), 1000);
    EXPECT_EQ(list->getTarget(), entry);
    const int languages = gTranslator->languageCount();
    if (languages == 0) {
        ASSERT_EQ(list->getMax(), 0);
        EXPECT_EQ(list->indexOf("American English (built-in)"), 0);
    } else {
        ASSERT_EQ(list->getMax(), languages - 1);
        for (int i = 0; i < languages; ++i)
            EXPECT_EQ(list->indexOf(gTranslator->languageNameAt(i)), i);
    }
    const int current = gTranslator->indexOfCurrentLanguage();
    EXPECT_EQ(list->getInt(), current < 0 ? 0 : current);
}

}  // namespace
