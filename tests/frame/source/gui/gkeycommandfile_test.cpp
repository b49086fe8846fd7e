#include "frame/source/gui/gkeycommandfile.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/graphed/fdefaultpool.h"
#include "frame/source/graphed/fdefaults.h"
#include "frame/source/gui/gcommandmanager.h"
#include "frame/source/gui/gmacrocommand.h"
#include "frame/source/gui/ucontroller.h"
#include "frame/source/gui/umenu.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fattributexmlarchive.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "platform/ui/uidialogs.h"
#include "tests/support/scopedenv.h"
#include "tests/support/tempfolder.h"

namespace {

constexpr Krelthorn::uint8 kGkcfTestCtrl = UKeyCode::kCtrl;
constexpr Krelthorn::uint8 kGkcfTestAlt = UKeyCode::kAlt;

// A letter stroke as the keyboard delivers it: character and letter key number.
UKeyCode gkcftLetter(char c, Krelthorn::uint8 modifiers) {
    const char upper = Krelthorn::String::toUpperChar(c);
    return UKeyCode(static_cast<Krelthorn::uint8>(c),
                    static_cast<Krelthorn::uint8>(upper + UKeyCode::kCharacterKeyOffset),
                    modifiers);
}

// The packed keys bound to a command, in binding order.
std::vector<std::int32_t> gkcftKeys(const GCommandManager& manager, const char* category,
                                    const char* name) {
    CmLinkedList found;
    std::vector<std::int32_t> keys;
    manager.findKeyCommands(category, name, found);
    for (std::int32_t i = 0; i < found.getCount(); ++i) {
        keys.push_back(static_cast<GKeyCommand*>(found.at(i))->getPackedKey());
    }
    return keys;
}

std::int32_t gkcftPacked(const UKeyCode& key) { return GKeyCommand::packNormalized(key); }

// The packed key of a key text.
std::int32_t gkcftParsed(const char* text) {
    UKeyCode key;
    key.fromString(text);
    return GKeyCommand::packNormalized(key);
}

// The command the stroke is bound to, as "Category/Name"; empty when none.
std::string gkcftBoundTo(const GCommandManager& manager, const UKeyCode& key) {
    GKeyCommand* binding = manager.findKeyCommand(key);
    if (!binding) return {};
    return std::string(binding->getCategory().getText()) + "/" + binding->getName().getText();
}

std::vector<std::string> gkcftStepNames(const GMacroCommand* macro) {
    std::vector<std::string> names;
    for (std::int32_t i = 0; i < macro->countSteps(); ++i) {
        names.push_back(std::string(macro->stepAt(i)->getCategory().getText()) + "/" +
                        macro->stepAt(i)->getName().getText());
    }
    return names;
}

std::string gkcftReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void gkcftWriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::vector<std::string> gkcftFolderNames(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(dir);
    }
    return names;
}

// The legacy binary form, little-endian.
struct GkcftLegacy {
    std::string bytes;

    void int32(std::int32_t value) {
        const auto raw = static_cast<std::uint32_t>(value);
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>(raw >> shift));
    }
    void text(const std::string& value) {
        int32(static_cast<std::int32_t>(value.size() + 1));
        bytes += value;
        bytes.push_back('\0');
    }
    void record(const std::string& category, const std::string& name, const UKeyCode& key) {
        text(category);
        text(name);
        bytes.push_back(static_cast<char>(key.character));
        bytes.push_back(static_cast<char>(key.key));
        bytes.push_back(static_cast<char>(key.modifiers));
    }
};

// The messages that alerts showed since the last reset.
std::vector<std::string> gkcftAlerts() {
    std::vector<std::string> texts;
    for (const Platform::DialogRequest& request : Platform::headlessDialogs().requests()) {
        texts.push_back(request.text);
    }
    return texts;
}

class GKeyCommandFileTest : public ::testing::Test {
protected:
    GKeyCommandFileTest() {
        Platform::headlessDialogs().reset();
        ::mkdir(settings.c_str(), 0700);
        ::mkdir(program.c_str(), 0700);
        registerCommands(manager);
    }
    ~GKeyCommandFileTest() override { Platform::headlessDialogs().reset(); }

    // The commands the modules would register, with their default keys.
    static void registerCommands(GCommandManager& target) {
        const GCommandEntry table[] = {
            {"File", "Save", gkcftLetter('s', kGkcfTestCtrl)},
            {"File", "Open", gkcftLetter('o', kGkcfTestCtrl)},
            {"Edit", "Copy", gkcftLetter('c', kGkcfTestCtrl)},
            {"Edit", "Undo", gkcftLetter('z', kGkcfTestCtrl)},
            {"Edit", "Paste", UKeyCode()},
        };
        target.addCommands(table, 5);
    }

    GKeyCommandFile file(GCommandManager& target) {
        return GKeyCommandFile(target, defaults, settings, program);
    }

    TestSupport::TempFolder root{"gkcf"};
    std::string settings = root / "settings";
    std::string program = root / "program";
    GCommandManager manager;
    FDefaultPool defaults;
};

// --- the document's form ------------------------------------------------------------------

TEST_F(GKeyCommandFileTest, OneBindingIsAStringAndTwoAreAList) {
    manager.addKeyCommand("File", "Save", gkcftLetter('s', kGkcfTestAlt));
    CmRef<FAttributes> node(new FAttributes);
    ASSERT_TRUE(manager.storeAttributes(*node));

    bool sawSave = false;
    bool sawOpen = false;
    bool sawPaste = false;
    while (FAttributes* found = node->unqueueSubAttributes("Categories")) {
        CmRef<FAttributes> category(found);
        Krelthorn::String categoryName;
        ASSERT_TRUE(category->getString("Name", categoryName));
        while (FAttributes* commandFound = category->unqueueSubAttributes("Commands")) {
            CmRef<FAttributes> command(commandFound);
            const std::string name = command->getStringChars("Name");
            if (name == "Save") {
                sawSave = true;
                EXPECT_EQ(command->getStringChars("Key"), nullptr);
                EXPECT_EQ(command->getQueueCount("Key"), 2);
            } else if (name == "Open") {
                sawOpen = true;
                ASSERT_NE(command->getStringChars("Key"), nullptr);
                UKeyCode key;
                key.fromString(command->getStringChars("Key"));
                EXPECT_EQ(gkcftPacked(key), gkcftPacked(gkcftLetter('o', kGkcfTestCtrl)));
            } else if (name == "Paste") {
                sawPaste = true;
                EXPECT_FALSE(command->hasAttribute("Key"));
            }
        }
    }
    EXPECT_TRUE(sawSave && sawOpen && sawPaste);
    EXPECT_FALSE(node->hasAttribute("Macros"));
}

TEST_F(GKeyCommandFileTest, BindingsRoundTripThroughTheFile) {
    const UKeyCode altS = gkcftLetter('s', kGkcfTestAlt);
    const UKeyCode f5(0, 5, 0);
    manager.addKeyCommand("File", "Save", altS);
    manager.removeKeyCommands("File", "Open");
    manager.addKeyCommand("File", "Open", f5);
    manager.removeKeyCommands("Edit", "Copy");
    ASSERT_TRUE(file(manager).write());

    const std::string text = gkcftReadFile(settings + "/Key Commands.xml");
    EXPECT_NE(text.find("<KeyCommands"), std::string::npos);
    // Saved through a temporary file: nothing else is left in the folder.
    EXPECT_EQ(gkcftFolderNames(settings), std::vector<std::string>{"Key Commands.xml"});

    GCommandManager reader;
    registerCommands(reader);
    ASSERT_TRUE(file(reader).read());
    EXPECT_EQ(gkcftKeys(reader, "File", "Save"),
              (std::vector<std::int32_t>{gkcftPacked(gkcftLetter('s', kGkcfTestCtrl)),
                                         gkcftPacked(altS)}));
    EXPECT_EQ(gkcftKeys(reader, "File", "Open"), std::vector<std::int32_t>{gkcftPacked(f5)});
    // Listed without a key: its default is gone.
    EXPECT_TRUE(gkcftKeys(reader, "Edit", "Copy").empty());
    EXPECT_EQ(reader.getKeyCommands().getCount(), manager.getKeyCommands().getCount());
}

TEST_F(GKeyCommandFileTest, CommandsNotInTheDocumentKeepTheirDefaults) {
    CmRef<FAttributes> node(new FAttributes);
    CmRef<FAttributes> category(new FAttributes);
    category->setStringChars("Name", "File", true);
    CmRef<FAttributes> save(new FAttributes);
    save->setStringChars("Name", "Save", true);
    save->setStringChars("Key", "Alt+F5", true);
    category->queueSubAttributes("Commands", save.detach());
    node->queueSubAttributes("Categories", category.detach());

    ASSERT_TRUE(manager.restoreAttributes(*node));
    UKeyCode altF5;
    altF5.fromString("Alt+F5");
    EXPECT_EQ(gkcftKeys(manager, "File", "Save"), std::vector<std::int32_t>{gkcftPacked(altF5)});
    EXPECT_EQ(gkcftKeys(manager, "File", "Open"),
              std::vector<std::int32_t>{gkcftPacked(gkcftLetter('o', kGkcfTestCtrl))});
}

// A document built from a compact description: categories of commands with their key
// texts (a "-" entry: the node has no "Key"; "!" as name: the node has no "Name").
struct GkcftCommandRow {
    const char* name;
    std::vector<const char*> keys;
};
struct GkcftCategoryRow {
    const char* name;
    std::vector<GkcftCommandRow> commands;
};

FAttributes* gkcftDocument(const std::vector<GkcftCategoryRow>& categories) {
    auto* node = new FAttributes;
    for (const GkcftCategoryRow& row : categories) {
        auto* category = new FAttributes;
        if (std::string(row.name) != "!") category->setStringChars("Name", row.name, true);
        for (const GkcftCommandRow& commandRow : row.commands) {
            auto* command = new FAttributes;
            if (std::string(commandRow.name) != "!") {
                command->setStringChars("Name", commandRow.name, true);
            }
            if (commandRow.keys.size() == 1) {
                command->setStringChars("Key", commandRow.keys[0], true);
            } else {
                for (const char* key : commandRow.keys) command->queueString("Key", key, true);
            }
            category->queueSubAttributes("Commands", command);
        }
        node->queueSubAttributes("Categories", category);
    }
    return node;
}

TEST_F(GKeyCommandFileTest, NodeWithoutNameEndsTheBindingsKeepingWhatWasRead) {
    struct Row {
        const char* label;
        std::vector<GkcftCategoryRow> document;
        bool saveChanged;
        bool openChanged;
    };
    const Row rows[] = {
        {"command without name",
         {{"File", {{"Save", {"F5"}}, {"!", {"F6"}}, {"Open", {"F7"}}}}},
         true,
         false},
        {"category without name",
         {{"File", {{"Save", {"F5"}}}}, {"!", {}}, {"File", {{"Open", {"F7"}}}}},
         true,
         false},
        {"whole document", {{"File", {{"Save", {"F5"}}, {"Open", {"F7"}}}}}, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        manager.rebuildKeyCommands();
        CmRef<FAttributes> node(gkcftDocument(row.document));
        ASSERT_TRUE(manager.restoreAttributes(*node));
        UKeyCode f5;
        f5.fromString("F5");
        UKeyCode f7;
        f7.fromString("F7");
        const auto save = gkcftKeys(manager, "File", "Save");
        const auto open = gkcftKeys(manager, "File", "Open");
        EXPECT_EQ(save == std::vector<std::int32_t>{gkcftPacked(f5)}, row.saveChanged);
        EXPECT_EQ(open == std::vector<std::int32_t>{gkcftPacked(f7)}, row.openChanged);
        if (!row.openChanged) {
            EXPECT_EQ(open,
                      std::vector<std::int32_t>{gkcftPacked(gkcftLetter('o', kGkcfTestCtrl))});
        }
    }
}

TEST_F(GKeyCommandFileTest, BindingsOfLaterCommandsWaitInThePendingList) {
    CmRef<FAttributes> node(gkcftDocument({{"Plugin", {{"Toggle", {"Ctrl+T", "F9"}}}}}));
    ASSERT_TRUE(manager.restoreAttributes(*node));
    EXPECT_EQ(manager.getPendingKeyCommands().getCount(), 2);
    EXPECT_TRUE(gkcftKeys(manager, "Plugin", "Toggle").empty());

    // The component registers its command later: the bindings apply.
    manager.getCommand("Plugin", "Toggle", nullptr);
    UKeyCode ctrlT;
    ctrlT.fromString("Ctrl+T");
    UKeyCode f9;
    f9.fromString("F9");
    EXPECT_EQ(gkcftKeys(manager, "Plugin", "Toggle"),
              (std::vector<std::int32_t>{gkcftPacked(ctrlT), gkcftPacked(f9)}));

    // A second document while bindings are pending adds none of its own.
    CmRef<FAttributes> second(gkcftDocument({{"Plugin", {{"Other", {"F10"}}}}}));
    ASSERT_TRUE(manager.restoreAttributes(*second));
    EXPECT_EQ(manager.getPendingKeyCommands().getCount(), 2);
    manager.getCommand("Plugin", "Other", nullptr);
    EXPECT_TRUE(gkcftKeys(manager, "Plugin", "Other").empty());
}

TEST_F(GKeyCommandFileTest, BrokenTreesAreReadWithoutHarm) {
    struct Row {
        const char* label;
        void (*build)(FAttributes& node);
    };
    const Row rows[] = {
        {"categories as a text", [](FAttributes& n) { n.setStringChars("Categories", "x", true); }},
        {"macros as a number", [](FAttributes& n) { n.setInt("Macros", 7); }},
        {"command list as text",
         [](FAttributes& n) {
             auto* category = new FAttributes;
             category->setStringChars("Name", "File", true);
             category->setStringChars("Commands", "Save", true);
             n.queueSubAttributes("Categories", category);
         }},
        {"key as a number",
         [](FAttributes& n) {
             auto* category = new FAttributes;
             category->setStringChars("Name", "File", true);
             auto* command = new FAttributes;
             command->setStringChars("Name", "Save", true);
             command->setInt("Key", 12);
             category->queueSubAttributes("Commands", command);
             n.queueSubAttributes("Categories", category);
         }},
        {"unreadable key text",
         [](FAttributes& n) {
             auto* category = new FAttributes;
             category->setStringChars("Name", "File", true);
             auto* command = new FAttributes;
             command->setStringChars("Name", "Save", true);
             command->setStringChars("Key", "", true);
             category->queueSubAttributes("Commands", command);
             n.queueSubAttributes("Categories", category);
         }},
        {"macro step without category",
         [](FAttributes& n) {
             auto* macro = new FAttributes;
             macro->setStringChars("Name", "M", true);
             auto* step = new FAttributes;
             step->setStringChars("Name", "Save", true);
             macro->queueSubAttributes("Commands", step);
             n.queueSubAttributes("Macros", macro);
         }},
    };
    manager.setMacrosEnabled(true);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        manager.rebuildKeyCommands();
        CmRef<FAttributes> node(new FAttributes);
        row.build(*node);
        EXPECT_TRUE(manager.restoreAttributes(*node));
        // Whatever was broken, no binding without a key was made.
        for (std::int32_t i = 0; i < manager.getKeyCommands().getCount(); ++i) {
            EXPECT_NE(static_cast<GKeyCommand*>(manager.getKeyCommands().at(i))->getPackedKey(), 0);
        }
    }
}

// --- macros in the document ---------------------------------------------------------------

TEST_F(GKeyCommandFileTest, MacrosRoundTripWithoutUndoAndRedoSteps) {
    manager.setMacrosEnabled(true);
    GMacroCommand* macro = manager.newMacro("Save Twice", nullptr);
    macro->addStep(manager.findCommand("File", "Save"));
    macro->addStep(manager.findCommand("Edit", "Undo"));
    macro->addStep(manager.findCommand("File", "Save"));
    manager.addKeyCommand("Macro", "Save Twice", UKeyCode(0, 6, kGkcfTestCtrl));
    // A step the reader will not find.
    GCommand* gone = manager.getCommand("Gone", "Away", nullptr);
    macro->addStep(gone);
    ASSERT_TRUE(file(manager).write());
    // An Edit/Redo step written by another program is dropped as well.
    std::string text = gkcftReadFile(settings + "/Key Commands.xml");
    ASSERT_NE(text.find("Undo"), std::string::npos);

    GCommandManager reader;
    registerCommands(reader);
    reader.setMacrosEnabled(true);
    ASSERT_TRUE(file(reader).read());
    auto* read = static_cast<GMacroCommand*>(reader.findCommand("Macro", "Save Twice"));
    ASSERT_NE(read, nullptr);
    ASSERT_TRUE(read->isA("GMacroCommand"));
    EXPECT_EQ(gkcftStepNames(read), (std::vector<std::string>{"File/Save", "File/Save"}));
    EXPECT_EQ(read->stepAt(0), reader.findCommand("File", "Save"));
    EXPECT_EQ(gkcftKeys(reader, "Macro", "Save Twice"),
              std::vector<std::int32_t>{gkcftPacked(UKeyCode(0, 6, kGkcfTestCtrl))});
}

TEST_F(GKeyCommandFileTest, RedoStepIsDroppedAndOtherEditStepsKept) {
    manager.setMacrosEnabled(true);
    CmRef<FAttributes> node(new FAttributes);
    auto* macro = new FAttributes;
    macro->setStringChars("Name", "Edits", true);
    for (const char* name : {"Redo", "Copy", "Undo", "Paste", "undo"}) {
        auto* step = new FAttributes;
        step->setStringChars("Category", "Edit", true);
        step->setStringChars("Name", name, true);
        macro->queueSubAttributes("Commands", step);
    }
    node->queueSubAttributes("Macros", macro);
    manager.getCommand("Edit", "undo", nullptr);
    ASSERT_TRUE(manager.restoreAttributes(*node));
    auto* read = static_cast<GMacroCommand*>(manager.findCommand("Macro", "Edits"));
    ASSERT_NE(read, nullptr);
    // The comparison is exact: "undo" is another command.
    EXPECT_EQ(gkcftStepNames(read),
              (std::vector<std::string>{"Edit/Copy", "Edit/Paste", "Edit/undo"}));
}

TEST_F(GKeyCommandFileTest, ReadMacroReplacesTheOldOneAndTakesItsBindings) {
    manager.setMacrosEnabled(true);
    GMacroCommand* old = manager.newMacro("Tidy", nullptr);
    old->addStep(manager.findCommand("File", "Open"));
    const UKeyCode f8(0, 8, 0);
    manager.addKeyCommand("Macro", "Tidy", f8);
    // Another macro that plays the old one: its step must not reach a freed command.
    GMacroCommand* outer = manager.newMacro("Outer", nullptr);
    outer->addStep(old);

    CmRef<FAttributes> node(new FAttributes);
    auto* macro = new FAttributes;
    macro->setStringChars("Name", "Tidy", true);
    auto* step = new FAttributes;
    step->setStringChars("Category", "File", true);
    step->setStringChars("Name", "Save", true);
    macro->queueSubAttributes("Commands", step);
    node->queueSubAttributes("Macros", macro);
    ASSERT_TRUE(manager.restoreAttributes(*node));

    GCommand* replaced = manager.findCommand("Macro", "Tidy");
    ASSERT_NE(replaced, nullptr);
    EXPECT_NE(replaced, static_cast<GCommand*>(old));
    EXPECT_EQ(gkcftStepNames(static_cast<GMacroCommand*>(replaced)),
              std::vector<std::string>{"File/Save"});
    GCommandCategory* category = manager.findCategory("Macro");
    EXPECT_EQ(category->getCommands().getCount(), 2);
    // The binding is kept by name and now fires the new macro.
    ASSERT_NE(manager.findKeyCommand(f8), nullptr);
    EXPECT_EQ(manager.findKeyCommand(f8)->getName().compareChars("Tidy"), 0);
    // The outer macro still holds the old one, which no longer plays.
    ASSERT_EQ(outer->countSteps(), 1);
    EXPECT_EQ(outer->stepAt(0)->getName().compareChars("Tidy"), 0);
    EXPECT_FALSE(GMacroCommand::isRegistered(outer->stepAt(0)));
    EXPECT_EQ(outer->fire(0), 0);
}

TEST_F(GKeyCommandFileTest, ReadingRefillsTheMacroMenus) {
    manager.setMacrosEnabled(true);
    manager.newMacro("Old", nullptr);
    CmRef<UMenu> menu(manager.createMacroMenu());
    ASSERT_NE(menu.get(), nullptr);
    ASSERT_EQ(menu->countItems(), 1);

    CmRef<FAttributes> node(new FAttributes);
    for (const char* name : {"Old", "New"}) {
        auto* macro = new FAttributes;
        macro->setStringChars("Name", name, true);
        node->queueSubAttributes("Macros", macro);
    }
    ASSERT_TRUE(manager.restoreAttributes(*node));
    ASSERT_EQ(menu->countItems(), 2);
    // The items stand for the macros now registered, not the replaced one.
    EXPECT_EQ(menu->getItemAt(0)->getTarget(),
              static_cast<CmObject*>(manager.findCommand("Macro", "Old")));
    EXPECT_EQ(menu->getItemAt(1)->getTitle().compareChars("New"), 0);
    EXPECT_TRUE(manager.removeMacroMenu(menu.get()));
}

TEST_F(GKeyCommandFileTest, MacrosOffWriteAndReadNoMacros) {
    manager.setMacrosEnabled(true);
    GMacroCommand* macro = manager.newMacro("M", nullptr);
    macro->addStep(manager.findCommand("File", "Save"));
    manager.addKeyCommand("Macro", "M", UKeyCode(0, 9, 0));
    manager.setMacrosEnabled(false);

    CmRef<FAttributes> node(new FAttributes);
    ASSERT_TRUE(manager.storeAttributes(*node));
    EXPECT_FALSE(node->hasAttribute("Macros"));

    manager.setMacrosEnabled(true);
    CmRef<FAttributes> withMacros(new FAttributes);
    ASSERT_TRUE(manager.storeAttributes(*withMacros));
    EXPECT_EQ(withMacros->getQueueCount("Macros"), 1);

    GCommandManager reader;
    registerCommands(reader);
    reader.getCommand("Macro", "M", nullptr);  // an ordinary command of that name
    ASSERT_TRUE(reader.restoreAttributes(*withMacros));
    // Macros off: the macro is not read and the "Macro" category's bindings are skipped.
    EXPECT_FALSE(reader.findCommand("Macro", "M")->isA("GMacroCommand"));
    EXPECT_TRUE(gkcftKeys(reader, "Macro", "M").empty());
}

TEST_F(GKeyCommandFileTest, OrdinaryCommandOfTheMacroCategoryIsNotStoredAsAMacro) {
    manager.setMacrosEnabled(true);
    manager.getCommand("Macro", "Edit Macros", nullptr);
    manager.newMacro("Real", nullptr)->addStep(manager.findCommand("File", "Save"));
    CmRef<FAttributes> node(new FAttributes);
    ASSERT_TRUE(manager.storeAttributes(*node));
    ASSERT_EQ(node->getQueueCount("Macros"), 1);
    CmRef<FAttributes> macro(node->unqueueSubAttributes("Macros"));
    EXPECT_STREQ(macro->getStringChars("Name"), "Real");
}

// --- where the document comes from ------------------------------------------------------

TEST_F(GKeyCommandFileTest, UserFileWinsOverProgramFileWinsOverLegacyFile) {
    // Three sources, each binding File/Save to another key.
    auto documentBinding = [](const char* key) {
        return CmRef<FAttributes>(gkcftDocument({{"File", {{"Save", {key}}}}}));
    };
    CmRef<FAttributes> user = documentBinding("F2");
    CmRef<FAttributes> shared = documentBinding("F3");
    ASSERT_TRUE(FAttributeXmlArchive::saveAttributesToXmlPath(settings + "/Key Commands.xml",
                                                              "KeyCommands", *user));
    ASSERT_TRUE(FAttributeXmlArchive::saveAttributesToXmlPath(program + "/Key Commands.xml",
                                                              "KeyCommands", *shared));
    GkcftLegacy legacy;
    legacy.int32(1);
    legacy.record("File", "Save", UKeyCode(0, 4, 0));
    gkcftWriteFile(program + "/Key Commands.bin", legacy.bytes);

    struct Row {
        const char* label;
        const char* removeFirst;
        std::vector<std::int32_t> expected;
    };
    const std::int32_t ctrlS = gkcftPacked(gkcftLetter('s', kGkcfTestCtrl));
    const Row rows[] = {
        {"all three", nullptr, {gkcftParsed("F2")}},
        {"no user file", "settings/Key Commands.xml", {gkcftParsed("F3")}},
        // A legacy record adds its key to the command's bindings.
        {"legacy only", "program/Key Commands.xml", {ctrlS, gkcftPacked(UKeyCode(0, 4, 0))}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        if (row.removeFirst) ::unlink((root / row.removeFirst).c_str());
        GCommandManager reader;
        registerCommands(reader);
        FDefaultPool pool;
        GKeyCommandFile(reader, pool, settings, program).load();
        EXPECT_EQ(gkcftKeys(reader, "File", "Save"), row.expected);
    }
}

TEST_F(GKeyCommandFileTest, BrokenUserFileIsNotReplacedByTheProgramFile) {
    gkcftWriteFile(settings + "/Key Commands.xml", "<KeyCommands><broken");
    CmRef<FAttributes> shared(gkcftDocument({{"File", {{"Save", {"F3"}}}}}));
    ASSERT_TRUE(FAttributeXmlArchive::saveAttributesToXmlPath(program + "/Key Commands.xml",
                                                              "KeyCommands", *shared));
    EXPECT_FALSE(file(manager).read());
    EXPECT_EQ(gkcftKeys(manager, "File", "Save"),
              std::vector<std::int32_t>{gkcftPacked(gkcftLetter('s', kGkcfTestCtrl))});
}

TEST_F(GKeyCommandFileTest, LoadAppliesTheUserDocumentAndSaveWritesIt) {
    CmRef<FAttributes> user(gkcftDocument({{"File", {{"Save", {"F2"}}}}}));
    ASSERT_TRUE(FAttributeXmlArchive::saveAttributesToXmlPath(settings + "/Key Commands.xml",
                                                              "KeyCommands", *user));
    EXPECT_NE(manager.getFlags() & GCommandManager::kKeyCommandsFileInUse, 0u);
    file(manager).load();
    EXPECT_EQ(gkcftKeys(manager, "File", "Save"), std::vector<std::int32_t>{gkcftParsed("F2")});
    ::unlink((settings + "/Key Commands.xml").c_str());
    EXPECT_TRUE(file(manager).save());
    EXPECT_FALSE(gkcftReadFile(settings + "/Key Commands.xml").empty());
}

TEST_F(GKeyCommandFileTest, FailedWriteKeepsTheOldFile) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    ASSERT_TRUE(file(manager).write());
    const std::string before = gkcftReadFile(settings + "/Key Commands.xml");
    manager.removeKeyCommands("File", "Save");
    ::chmod(settings.c_str(), 0500);
    EXPECT_FALSE(file(manager).write());
    ::chmod(settings.c_str(), 0700);
    EXPECT_EQ(gkcftReadFile(settings + "/Key Commands.xml"), before);
}

TEST_F(GKeyCommandFileTest, ProgramCallbacksUseTheSettingsFolder) {
    TestSupport::TempFolder config{"gkcf-config"};
    TestSupport::ScopedEnv configHome{"XDG_CONFIG_HOME", config.path().c_str()};
    auto* controller = new UController(0, "GkcfTest");
    ASSERT_EQ(GCommandManager::global(), &manager);

    FDefaultPool pool;
    registerKeyCommandCallbacks(pool);
    const std::string written = GKeyCommandFile(manager, pool).settingsFilePath();
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.rfind(config.path(), 0), 0u);

    manager.addKeyCommand("File", "Save", UKeyCode(0, 7, 0));
    EXPECT_TRUE(writeKeyCommandsFile());
    ASSERT_FALSE(gkcftReadFile(written).empty());

    // After loading, the callback applies the document.
    manager.rebuildKeyCommands();
    ASSERT_EQ(gkcftKeys(manager, "File", "Save").size(), 1u);
    pool.finishLoading();
    EXPECT_EQ(gkcftKeys(manager, "File", "Save"),
              (std::vector<std::int32_t>{gkcftPacked(gkcftLetter('s', kGkcfTestCtrl)),
                                         gkcftPacked(UKeyCode(0, 7, 0))}));

    // Saving the defaults with their callbacks writes the current bindings.
    manager.removeKeyCommands("File", "Save");
    ::mkdir((root / "defaults").c_str(), 0700);
    ASSERT_TRUE(pool.saveToFolder(root / "defaults", true));
    GCommandManager reader;
    registerCommands(reader);
    ASSERT_TRUE(GKeyCommandFile(reader, pool).read());
    EXPECT_TRUE(gkcftKeys(reader, "File", "Save").empty());
    delete controller;
}

// --- the legacy binary file ----------------------------------------------------------------

TEST_F(GKeyCommandFileTest, LegacyCountZeroChangesNothingAndTheFileStays) {
    GkcftLegacy legacy;
    legacy.int32(0);
    gkcftWriteFile(program + "/Key Commands.bin", legacy.bytes);
    const std::int32_t before = manager.getKeyCommands().getCount();
    EXPECT_TRUE(file(manager).importLegacy());
    EXPECT_EQ(manager.getKeyCommands().getCount(), before);
    EXPECT_EQ(gkcftReadFile(program + "/Key Commands.bin"), legacy.bytes);
    EXPECT_TRUE(gkcftAlerts().empty());
}

TEST_F(GKeyCommandFileTest, TruncatedSecondRecordKeepsTheFirstWarnsAndKeepsTheFile) {
    GkcftLegacy legacy;
    legacy.int32(2);
    legacy.record("File", "Open", UKeyCode(0, 3, 0));
    legacy.record("File", "Save", UKeyCode(0, 4, 0));
    legacy.bytes.resize(legacy.bytes.size() - 2);
    gkcftWriteFile(program + "/Key Commands.bin", legacy.bytes);

    GKeyCommandFile keyFile = file(manager);
    EXPECT_FALSE(keyFile.wasLegacyImported());
    keyFile.load();
    EXPECT_EQ(gkcftBoundTo(manager, UKeyCode(0, 3, 0)), "File/Open");
    EXPECT_EQ(gkcftBoundTo(manager, UKeyCode(0, 4, 0)), "");
    EXPECT_EQ(gkcftKeys(manager, "File", "Save"),
              std::vector<std::int32_t>{gkcftPacked(gkcftLetter('s', kGkcfTestCtrl))});
    EXPECT_EQ(gkcftAlerts(), std::vector<std::string>{"Could not read keycommands"});
    // The shared folder is left alone; the user's defaults remember the import.
    EXPECT_EQ(gkcftReadFile(program + "/Key Commands.bin"), legacy.bytes);
    EXPECT_TRUE(keyFile.wasLegacyImported());

    // The next start does not apply it again over the user's later changes.
    manager.rebuildKeyCommands();
    Platform::headlessDialogs().reset();
    keyFile.load();
    EXPECT_EQ(gkcftBoundTo(manager, UKeyCode(0, 3, 0)), "");
    EXPECT_TRUE(gkcftAlerts().empty());
}

TEST_F(GKeyCommandFileTest, LegacyRecordsAreCheckedAsTheyAreRead) {
    struct Row {
        const char* label;
        std::string bytes;
        bool result;
        bool openRebound;
    };
    auto build = [](std::int32_t count, std::int32_t secondLength) {
        GkcftLegacy legacy;
        legacy.int32(count);
        legacy.record("File", "Open", UKeyCode(0, 3, 0));
        legacy.int32(secondLength);
        legacy.bytes += std::string(static_cast<std::size_t>(secondLength > 0 ? 60 : 0), 'x');
        return legacy.bytes;
    };
    GkcftLegacy huge;
    huge.int32(2);
    huge.record("File", "Open", UKeyCode(0, 3, 0));
    huge.int32(50001);
    huge.bytes += std::string(50000, 'x');
    huge.bytes.push_back('\0');
    huge.int32(5);
    huge.bytes += std::string("Save") + '\0';
    huge.bytes += std::string("\x00\x04\x00", 3);
    const Row rows[] = {
        {"empty file", "", false, false},
        {"count cut short", std::string("\x01\x00", 2), false, false},
        {"text of 50001 bytes", huge.bytes, false, true},
        {"negative length", build(2, -5), false, true},
        {"zero length", build(2, 0), false, true},
        {"count far beyond the records", build(0x7FFFFFFF, 70), false, true},
        {"negative count", build(-3, 4), true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Platform::headlessDialogs().reset();
        manager.rebuildKeyCommands();
        gkcftWriteFile(program + "/Key Commands.bin", row.bytes);
        EXPECT_EQ(file(manager).importLegacy(), row.result);
        EXPECT_EQ(gkcftBoundTo(manager, UKeyCode(0, 3, 0)) == "File/Open", row.openRebound);
        EXPECT_EQ(gkcftAlerts().size(), row.result ? 0u : 1u);
    }
}

TEST_F(GKeyCommandFileTest, LegacyRecordTakesTheKeyFromAnotherCommand) {
    GkcftLegacy legacy;
    legacy.int32(3);
    // Ctrl+S goes from Save to Open; a keyless record takes Copy's key away; a record
    // of a command that does not exist yet waits for it.
    legacy.record("File", "Open", gkcftLetter('S', kGkcfTestCtrl));
    legacy.record("Edit", "Copy", UKeyCode());
    legacy.record("Later", "Command", UKeyCode(0, 10, 0));
    gkcftWriteFile(program + "/Key Commands.bin", legacy.bytes);
    ASSERT_TRUE(file(manager).importLegacy());

    EXPECT_TRUE(gkcftKeys(manager, "File", "Save").empty());
    EXPECT_EQ(gkcftKeys(manager, "File", "Open"),
              (std::vector<std::int32_t>{gkcftPacked(gkcftLetter('o', kGkcfTestCtrl)),
                                         gkcftPacked(gkcftLetter('s', kGkcfTestCtrl))}));
    // The key bytes stay as stored: the upper-case character is not lowered.
    GKeyCommand* taken = manager.findKeyCommand(gkcftLetter('s', kGkcfTestCtrl));
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->getKey().character, 'S');
    EXPECT_TRUE(gkcftKeys(manager, "Edit", "Copy").empty());
    ASSERT_EQ(manager.getPendingKeyCommands().getCount(), 1);
    manager.getCommand("Later", "Command", nullptr);
    EXPECT_EQ(gkcftKeys(manager, "Later", "Command"),
              std::vector<std::int32_t>{gkcftPacked(UKeyCode(0, 10, 0))});
}

TEST_F(GKeyCommandFileTest, MissingLegacyFileChangesNothing) {
    const std::int32_t before = manager.getKeyCommands().getCount();
    file(manager).load();
    EXPECT_EQ(manager.getKeyCommands().getCount(), before);
    EXPECT_FALSE(file(manager).wasLegacyImported());
    EXPECT_TRUE(gkcftAlerts().empty());
}

TEST_F(GKeyCommandFileTest, BinaryFormRoundTrips) {
    manager.addKeyCommand("File", "Save", UKeyCode(0, 11, 0));
    manager.removeKeyCommands("Edit", "Copy");
    CmRef<FMemoryStream> stream(new FMemoryStream);
    {
        FBinaryObjectArchive archive(stream.get(), true);
        ASSERT_TRUE(manager.writeBinary(archive));
    }
    // The count: the bindings of existing commands, then one keyless record each for
    // Copy and Paste.
    const auto* bytes = static_cast<const std::uint8_t*>(stream->getData());
    ASSERT_GE(stream->getSize(), 4);
    EXPECT_EQ(bytes[0], manager.getKeyCommands().getCount() + 2);

    GCommandManager reader;
    registerCommands(reader);
    stream->seek(0, 0);
    {
        FBinaryObjectArchive archive(stream.get(), false);
        ASSERT_TRUE(reader.readBinary(archive));
    }
    for (const char* name : {"Save", "Open"}) {
        EXPECT_EQ(gkcftKeys(reader, "File", name), gkcftKeys(manager, "File", name)) << name;
    }
    EXPECT_TRUE(gkcftKeys(reader, "Edit", "Copy").empty());
    EXPECT_TRUE(gkcftKeys(reader, "Edit", "Paste").empty());
}

}  // namespace
