#include "frame/source/gui/gkeycommandfile.h"

#include <cstring>
#include <utility>
#include <vector>

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/fstring.h"
#include "frame/source/graphed/fdefaultpool.h"
#include "frame/source/graphed/fdefaults.h"
#include "frame/source/gui/gcommandmanager.h"
#include "frame/source/gui/gmacrocommand.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fattributexmlarchive.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/ffilestream.h"
#include "frame/source/storage/ffilesystem.h"
#include "frame/source/storage/fnpath.h"
#include "platform/files/diskpath.h"
#include "platform/files/file.h"
#include "platform/files/filesystem.h"
#include "platform/files/specialfolders.h"

namespace {

constexpr const char* kGkcfCategories = "Categories";
constexpr const char* kGkcfCommands = "Commands";
constexpr const char* kGkcfMacros = "Macros";
constexpr const char* kGkcfName = "Name";
constexpr const char* kGkcfKey = "Key";
constexpr const char* kGkcfCategory = "Category";

bool gkcfBindable(const UKeyCode& key) { return key.character != 0 || key.key != 0; }

// A step that would undo or redo inside a playback would work on the playback itself.
bool gkcfForbiddenStep(const Krelthorn::String& category, const Krelthorn::String& name) {
    return std::strcmp(category.getText(), "Edit") == 0 &&
           (std::strcmp(name.getText(), "Undo") == 0 || std::strcmp(name.getText(), "Redo") == 0);
}

// The node's text member; false when absent or not a text.
bool gkcfText(FAttributes& node, const char* member, Krelthorn::String& out) {
    return node.getString(member, out);
}

// The key texts of one command node: a single "Key" text, or every entry of the list.
std::vector<std::string> gkcfKeyTexts(FAttributes& node) {
    std::vector<std::string> texts;
    Krelthorn::String text;
    if (node.getString(kGkcfKey, text)) {
        texts.emplace_back(text.getText());
        return texts;
    }
    node.resetQueue(kGkcfKey);
    while (node.unqueueString(kGkcfKey, text)) texts.emplace_back(text.getText());
    return texts;
}

void gkcfStoreKeys(FAttributes& node, const CmLinkedList& bindings) {
    Krelthorn::String text;
    if (bindings.getCount() == 1) {
        static_cast<GKeyCommand*>(bindings.at(0))->getKey().toString(text);
        node.setStringChars(kGkcfKey, text.getText(), true);
        return;
    }
    for (auto it = bindings.newIterator(); !it->isDone();) {
        static_cast<GKeyCommand*>(it->next())->getKey().toString(text);
        node.queueString(kGkcfKey, text.getText(), true);
    }
}

// The disk path of a file in one of the program's folders; empty when unknown.
std::string gkcfProgramPath(const char* fileName, Krelthorn::int32 location) {
    CmRef<FNPath> path(new FNPath(fileName, location, kPathFile, nullptr, false));
    FString folder;
    if (!path->getFolder(folder) || !folder.getText() || !*folder.getText()) return {};
    char text[FNPath::kMaxPath + 1];
    if (!path->getNativePath(text, sizeof(text)) || !text[0]) return {};
    return Platform::toDiskPath(text);
}

std::string gkcfInFolder(const std::string& folder, const char* fileName,
                         Krelthorn::int32 location) {
    if (folder.empty()) return gkcfProgramPath(fileName, location);
    return folder + "/" + fileName;
}

}  // namespace

// --- the document ---

bool GCommandManager::storeAttributes(FAttributes& node) {
    for (auto c = categories.newIterator(); !c->isDone();) {
        auto* category = static_cast<GCommandCategory*>(c->next());
        CmRef<FAttributes> categoryNode(new FAttributes);
        categoryNode->setStringChars(kGkcfName, category->getName().getText(), true);
        for (auto i = category->getCommands().newIterator(); !i->isDone();) {
            auto* command = static_cast<GCommand*>(i->next());
            CmRef<FAttributes> commandNode(new FAttributes);
            commandNode->setStringChars(kGkcfName, command->getName().getText(), true);
            CmLinkedList bindings;  // references only
            findKeyCommands(category->getName().getText(), command->getName().getText(),
                            bindings);
            gkcfStoreKeys(*commandNode, bindings);
            if (categoryNode->queueSubAttributes(kGkcfCommands, commandNode.get())) {
                (void)commandNode.detach();
            }
        }
        if (node.queueSubAttributes(kGkcfCategories, categoryNode.get())) {
            (void)categoryNode.detach();
        }
    }

    const GCommandCategory* macros =
        areMacrosEnabled() ? findCategory(GMacroCommand::kCategory) : nullptr;
    if (!macros) return true;
    for (auto i = macros->getCommands().newIterator(); !i->isDone();) {
        CmObject* element = i->next();
        // An ordinary command of the category is no macro: stored as one it would be
        // replaced by an empty macro when the file is read again.
        if (!element->isA("GMacroCommand")) continue;
        auto* macro = static_cast<GMacroCommand*>(element);
        if (macro->getName().length() == 0) continue;
        CmRef<FAttributes> macroNode(new FAttributes);
        macroNode->setStringChars(kGkcfName, macro->getName().getText(), true);
        for (auto s = macro->getSteps().newIterator(); !s->isDone();) {
            auto* step = static_cast<GCommand*>(s->next());
            CmRef<FAttributes> stepNode(new FAttributes);
            stepNode->setStringChars(kGkcfCategory, step->getCategory().getText(), true);
            stepNode->setStringChars(kGkcfName, step->getName().getText(), true);
            if (macroNode->queueSubAttributes(kGkcfCommands, stepNode.get())) {
                (void)stepNode.detach();
            }
        }
        if (node.queueSubAttributes(kGkcfMacros, macroNode.get())) (void)macroNode.detach();
    }
    return true;
}

bool GCommandManager::restoreAttributes(FAttributes& node) {
    // A frozen manager takes nothing in, as it takes no command or binding otherwise.
    if (isFrozen()) return true;

    // 1. Macros, replacing those of the same names.
    if (areMacrosEnabled()) {
        std::vector<std::pair<CmRef<GMacroCommand>, CmRef<FAttributes>>> read;
        node.resetQueue(kGkcfMacros);
        while (FAttributes* found = node.unqueueSubAttributes(kGkcfMacros)) {
            CmRef<FAttributes> macroNode(found);
            Krelthorn::String name;
            if (!gkcfText(*macroNode, kGkcfName, name)) continue;
            read.emplace_back(CmRef<GMacroCommand>(new GMacroCommand(name.getText(), nullptr)),
                              std::move(macroNode));
        }
        if (!read.empty()) {
            GCommandCategory* category = findCategory(GMacroCommand::kCategory);
            if (!category) {
                category = new GCommandCategory(GMacroCommand::kCategory);
                categories.append(category);
            }
            CmLinkedList& commands = category->getCommands();
            for (const auto& entry : read) {
                // The old macro's bindings stay: they are kept by category and name.
                while (CmObject* old = category->findCommand(entry.first->getName().getText())) {
                    commands.remove(old);
                }
            }
            for (auto& entry : read) {
                entry.first->addRefCount();  // for the category list
                if (!addCommand(entry.first.get())) entry.first.reset();
            }
            for (const auto& entry : read) {
                if (!entry.first) continue;
                FAttributes& macroNode = *entry.second;
                macroNode.resetQueue(kGkcfCommands);
                while (FAttributes* found = macroNode.unqueueSubAttributes(kGkcfCommands)) {
                    CmRef<FAttributes> stepNode(found);
                    Krelthorn::String stepCategory;
                    Krelthorn::String stepName;
                    if (!gkcfText(*stepNode, kGkcfCategory, stepCategory) ||
                        !gkcfText(*stepNode, kGkcfName, stepName) ||
                        gkcfForbiddenStep(stepCategory, stepName)) {
                        continue;
                    }
                    if (GCommand* command = findCommand(stepCategory.getText(), stepName.getText())) {
                        entry.first->addStep(command);
                    }
                }
            }
        }
    }

    // 2. Bindings. Pending bindings are kept only when none were pending before, so
    // that a second document does not pile its bindings onto the first one's.
    const bool keepPending = pendingKeyCommands.isEmpty();
    node.resetQueue(kGkcfCategories);
    bool complete = true;
    while (complete) {
        CmRef<FAttributes> categoryNode(node.unqueueSubAttributes(kGkcfCategories));
        if (!categoryNode) break;
        Krelthorn::String categoryName;
        if (!gkcfText(*categoryNode, kGkcfName, categoryName)) break;
        if (!areMacrosEnabled() &&
            std::strcmp(categoryName.getText(), GMacroCommand::kCategory) == 0) {
            continue;
        }
        categoryNode->resetQueue(kGkcfCommands);
        while (FAttributes* found = categoryNode->unqueueSubAttributes(kGkcfCommands)) {
            CmRef<FAttributes> commandNode(found);
            Krelthorn::String commandName;
            if (!gkcfText(*commandNode, kGkcfName, commandName)) {
                complete = false;
                break;
            }
            const char* category = categoryName.getText();
            const char* name = commandName.getText();
            const bool exists = findCommand(category, name) != nullptr;
            if (exists) removeKeyCommands(category, name);
            for (const std::string& text : gkcfKeyTexts(*commandNode)) {
                UKeyCode key;
                key.fromString(text.c_str());
                if (!gkcfBindable(key)) continue;  // no stroke could ever match it
                if (exists) {
                    keyCommands.add(new GKeyCommand(category, name, key));
                } else if (keepPending) {
                    pendingKeyCommands.append(new GKeyCommand(category, name, key));
                }
            }
        }
    }

    // 3. What shows the bindings.
    if (areMacrosEnabled()) refreshMacroMenus();
    updateMenuShortcuts();
    deferUpdate(kCmChanged);
    return true;
}

// --- GKeyCommandFile ---

GKeyCommandFile::GKeyCommandFile(GCommandManager& commandManager, FDefaultPool& pool,
                                 std::string settings, std::string program)
    : manager(commandManager),
      defaults(pool),
      settingsFolder(std::move(settings)),
      programFolder(std::move(program)) {}

std::string GKeyCommandFile::settingsFilePath() const {
    return gkcfInFolder(settingsFolder, kFileName, FNPath::kSettingsFolder);
}

std::string GKeyCommandFile::programFilePath() const {
    return gkcfInFolder(programFolder, kFileName, FNPath::kApplicationFolder);
}

std::string GKeyCommandFile::legacyFilePath() const {
    return gkcfInFolder(programFolder, kLegacyFileName, FNPath::kApplicationFolder);
}

bool GKeyCommandFile::read() {
    // A document the user has, even a broken one, is never replaced by the program's.
    std::string path = settingsFilePath();
    if (path.empty() || !Platform::pathExists(path)) path = programFilePath();
    if (path.empty()) return false;
    CmRef<FAttributes> node(new FAttributes);
    if (!FAttributeXmlArchive::readAttributesFromXmlPath(path, kRootName, *node)) return false;
    return manager.restoreAttributes(*node);
}

bool GKeyCommandFile::write() {
    const std::string path = settingsFilePath();
    if (path.empty()) return false;
    CmRef<FAttributes> node(new FAttributes);
    if (!manager.storeAttributes(*node)) return false;
    return FAttributeXmlArchive::saveAttributesToXmlPath(path, kRootName, *node);
}

bool GKeyCommandFile::wasLegacyImported() const {
    FDefaults* section = defaults.getSection(kDefaultsSection, 0, false);
    return section && section->getInt(kLegacyImported) != 0;
}

bool GKeyCommandFile::importLegacy() {
    const std::string path = legacyFilePath();
    if (path.empty()) return false;
    Platform::File file;
    if (!file.open(path, Platform::kFileAccessRead | Platform::kFileSequential,
                   Platform::FileDisposition::openExisting)) {
        return false;
    }
    CmRef<FFileStream> stream(new FFileStream(nullptr, FFileSystem::kRead, std::move(file)));
    bool read = false;
    {
        FBinaryObjectArchive archive(stream.get(), false);
        read = manager.readBinary(archive);
    }
    stream->close();
    // The file stays where it is (a shared folder, maybe read-only, maybe the only
    // copy); the note keeps it from being applied again over later changes.
    if (FDefaults* section = defaults.getSection(kDefaultsSection)) {
        section->setInt(kLegacyImported, 1);
    }
    return read;
}

void GKeyCommandFile::load() {
    if ((manager.getFlags() & GCommandManager::kKeyCommandsFileInUse) == 0) return;
    if (read()) return;
    if (!wasLegacyImported()) importLegacy();
}

bool GKeyCommandFile::save() {
    if ((manager.getFlags() & GCommandManager::kKeyCommandsFileInUse) == 0) return false;
    return write();
}

void loadKeyCommands() {
    if (GCommandManager* manager = GCommandManager::global()) {
        GKeyCommandFile(*manager, FDefaultPool::program()).load();
    }
}

void saveKeyCommands() {
    if (GCommandManager* manager = GCommandManager::global()) {
        GKeyCommandFile(*manager, FDefaultPool::program()).save();
    }
}

bool writeKeyCommandsFile() {
    GCommandManager* manager = GCommandManager::global();
    return manager && GKeyCommandFile(*manager, FDefaultPool::program()).write();
}

void registerKeyCommandCallbacks(FDefaultPool& pool) {
    pool.addLoadedCallback(&loadKeyCommands);
    pool.addSaveCallback(&saveKeyCommands);
}
