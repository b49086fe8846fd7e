#include "frame/source/graphed/gpreferencemanager.h"

#include <cstring>

#include "frame/source/base/cmcontainer.h"
#include "frame/source/base/finitializer.h"
#include "frame/source/base/fmessage.h"
#include "frame/source/base/translationtable.h"
#include "frame/source/graphed/fdefaultpool.h"
#include "frame/source/graphed/gpreference.h"
#include "frame/source/graphed/gtree.h"
#include "frame/source/graphed/gtreeiterator.h"
#include "frame/source/gui/gaction.h"
#include "frame/source/gui/gcommandmanager.h"
#include "frame/source/gui/ustringlistvalue.h"
#include "frame/source/gui/uvalue.h"
#include "frame/source/storage/fattributes.h"
#include "platform/ui/uidialogs.h"

CM_DEFINE_CLASS(GPreferenceManager, CmObject);

namespace {

constexpr const char* kPrefMsgInterpret = "Interpret";
constexpr const char* kPrefMsgCanInterpret = "CanInterpret";
constexpr const char* kPrefActivated = "Activated: %s";
constexpr const char* kPrefDeactivated = "Deactivated: %s";
constexpr const char* kPrefChanged = "Changed: %s";
constexpr std::int32_t kPrefLanguageTag = 1000;

GPreferenceManager* gProgramPreferenceManager = nullptr;  // one reference held
bool gPreferencePoolCallbacksAdded = false;

const char* prefTranslate(const char* text) {
    return gTranslator ? gTranslator->translate(text) : text;
}

// The untranslated text of a shown name; the name itself when the table has none.
const char* prefSourceText(const char* shown) {
    const char* source = gTranslator ? gTranslator->untranslate(shown) : nullptr;
    return source && *source ? source : shown;
}

GPreference* prefEntryOf(const GTreeEntry* entry) {
    CmObject* object = entry ? entry->getDataObject() : nullptr;
    return object && object->isA("GPreference") ? static_cast<GPreference*>(object) : nullptr;
}

// Whether `format` uses exactly one "%s" and nothing else that a formatter would read
// ("%%" being a plain percent sign).
bool prefFormatTakesOneText(const char* format) {
    std::int32_t texts = 0;
    for (const char* at = format; *at; ++at) {
        if (*at != '%') continue;
        ++at;
        if (*at == '%') continue;
        if (*at != 's') return false;
        ++texts;
    }
    return texts == 1;
}

// ---- the translator's language preference ----

void prefLanguageCallback(UValue* value, std::int32_t mode) {
    if (!value || value->getTag() != kPrefLanguageTag || !gTranslator) return;
    if (mode == GPreferenceValue::kModeRead) {
        const int current = gTranslator->indexOfCurrentLanguage();
        value->setInt(current < 0 ? 0 : current);
    } else {
        gTranslator->setLanguage(value->getInt());
    }
}

bool prefLanguageHook() {
    registerLanguagePreference();
    return true;
}

FInitializer prefLanguageInitializer(&prefLanguageHook, "UTranslator");

}  // namespace

bool registerLanguagePreference() {
    GPreferenceManager* manager = GPreferenceManager::getProgram();
    if (!manager) return false;
    static TranslatableText languageName{"Language"};
    static TranslatableText generalName{"General"};
    auto* choices = new UStringListValue;
    const int count = gTranslator ? gTranslator->languageCount() : 0;
    for (int index = 0; index < count; ++index)
        choices->insertAt(index, gTranslator->languageNameAt(index));
    if (count == 0) choices->insertAt(0, "American English (built-in)");
    auto* entry = new GPreferenceValue(GPreferenceValue::kTypeChoice, languageName.text(),
                                       &prefLanguageCallback, kPrefLanguageTag, choices);
    entry->setGroup("a language");
    const char* path[] = {generalName.text(), nullptr};
    return manager->addPreference(entry, path);
}

// ---------------------------------------------------------------------------------------

GPreferenceManager::GPreferenceManager()
    : tree(new GTree(kRootName, nullptr, GTree::kTakesObjectReference | GTree::kSortedTree)) {}

GPreferenceManager::GPreferenceManager(const GPreferenceManager& other)
    : CmObject(other),
      tree(new GTree(*other.tree)),
      presetsEnabled(other.presetsEnabled),
      storeMarkedOnly(other.storeMarkedOnly) {}

GPreferenceManager::~GPreferenceManager() {
    if (commandsEnabled) {
        if (GCommandManager* commands = GCommandManager::global())
            commands->removeCommandHandler(this);
    }
    if (gProgramPreferenceManager == this) gProgramPreferenceManager = nullptr;
    tree->releaseCount();
}

GPreferenceManager* GPreferenceManager::getProgram() noexcept { return gProgramPreferenceManager; }

void GPreferenceManager::setProgram(GPreferenceManager* manager) {
    if (manager == gProgramPreferenceManager) return;
    if (manager) manager->addRefCount();
    GPreferenceManager* old = gProgramPreferenceManager;
    gProgramPreferenceManager = manager;
    if (old) old->releaseCount();
    if (manager && !gPreferencePoolCallbacksAdded) {
        gPreferencePoolCallbacksAdded = true;
        FDefaultPool::program().addLoadedCallback(&GPreferenceManager::loadProgramPreferences);
        FDefaultPool::program().addSaveCallback(&GPreferenceManager::saveProgramPreferences);
    }
}

void GPreferenceManager::loadProgramPreferences() {
    if (gProgramPreferenceManager) gProgramPreferenceManager->loadAll();
}

void GPreferenceManager::saveProgramPreferences() {
    if (gProgramPreferenceManager) gProgramPreferenceManager->saveAll();
}

GTreeEntry* GPreferenceManager::getRoot() const noexcept { return tree->getRoot(); }

const char* GPreferenceManager::entryText(const GTreeEntry* entry) noexcept {
    if (!entry) return "";
    if (CmObject* object = entry->getDataObject()) {
        if (object->isA("GModel")) return static_cast<GModel*>(object)->getName().getText();
        return "";
    }
    const char* name = entry->getName();
    return name ? name : "";
}

GTreeEntry* GPreferenceManager::findChild(const GTreeEntry* parent, const char* name) noexcept {
    if (!parent || !name) return nullptr;
    for (GTreeEntry* child = parent->firstChild(); child; child = child->nextSibling()) {
        if (std::strcmp(entryText(child), name) == 0) return child;
    }
    return nullptr;
}

GTreeEntry* GPreferenceManager::findEntry(const char* const* path, bool create) {
    GTreeEntry* current = tree->getRoot();
    if (!path) return current;
    for (; current && *path; ++path) {
        GTreeEntry* child = findChild(current, *path);
        if (!child && create) child = tree->addEntry(current, *path);
        current = child;
    }
    return current;
}

GPreference* GPreferenceManager::findPreference(const char* const* path) const {
    if (!path || !*path) return nullptr;
    const GTreeEntry* current = tree->getRoot();
    for (; current && *path; ++path)
        current = findChild(current, *path);
    return prefEntryOf(current);
}

bool GPreferenceManager::collectPreferences(const char* const* path, CmContainer& list) {
    if (GTreeEntry* folder = findEntry(path, false)) {
        for (GTreeEntry* child = folder->firstChild(); child; child = child->nextSibling()) {
            if (CmObject* object = child->getDataObject()) list.add(object);
        }
    }
    return !list.isEmpty();
}

std::int32_t GPreferenceManager::countLeadingPageEntries(const GTreeEntry* folder) noexcept {
    // Sorting a page entry by name would put it behind a sub-folder whose name sorts
    // first; placed behind the page entries already there, the page keeps the order in
    // which the modules inserted its entries, ahead of every sub-folder.
    std::int32_t count = 0;
    for (GTreeEntry* child = folder->firstChild();
         child && !child->hasFlag(kShownInTree) && !child->hasChildren();
         child = child->nextSibling())
        ++count;
    return count;
}

void GPreferenceManager::registerCommand(GPreference* entry, GTreeEntry* folder) {
    auto* value = static_cast<GPreferenceValue*>(entry);
    const char* folderName = entryText(folder);
    const char* entryName = entry->getName().getText();
    // Named by the untranslated texts, so that key bindings survive a language switch.
    FString name(prefSourceText(folderName));
    name.appendChars(" - ");
    name.appendChars(prefSourceText(entryName));
    FString title(folderName);
    title.appendChars(" - ");
    title.appendChars(entryName);
    value->setCommandName(name.getText());
    if (GCommandManager* commands = GCommandManager::global())
        commands->getCommand(kCommandCategory, name.getText(), title.getText());
}

bool GPreferenceManager::addPreference(GPreference* entry, const char* const* path,
                                       const char* group) {
    if (!entry) return false;
    GTreeEntry* folder = findEntry(path, true);
    if (!folder) {
        entry->releaseCount();
        return false;
    }
    if (commandsEnabled && entry->isA("GPreferenceValue")) {
        const std::int32_t type = static_cast<GPreferenceValue*>(entry)->getType();
        if (type == GPreferenceValue::kTypeOnOff || type == GPreferenceValue::kTypeChoice)
            registerCommand(entry, folder);
    }
    // The tree takes over the entry's reference; a refused entry is released by it.
    const bool pageEntry = entry->isPageEntry();
    GTreeEntry* added = tree->addEntry(folder, entry, entry->getName().getText(),
                                       pageEntry ? countLeadingPageEntries(folder) : -1);
    if (!added) return false;
    if (pageEntry) added->setFlags(kShownInTree, false);
    if (group) entry->setGroup(group);
    return true;
}

void GPreferenceManager::loadAll() {
    for (GTreeIterator walk(tree, GTreeIterator::kAllObjects); !walk.isDone();) {
        if (GPreference* entry = prefEntryOf(walk.next())) entry->loadFromDefaults();
    }
}

void GPreferenceManager::saveAll() {
    for (GTreeIterator walk(tree, GTreeIterator::kAllObjects); !walk.isDone();) {
        if (GPreference* entry = prefEntryOf(walk.next())) entry->saveToDefaults();
    }
}

void GPreferenceManager::applyTouched() {
    for (GTreeIterator walk(tree, GTreeIterator::kAllObjects); !walk.isDone();) {
        GPreference* entry = prefEntryOf(walk.next());
        if (entry && entry->isTouched()) entry->applyEdit();
    }
}

void GPreferenceManager::setCommandsEnabled(bool on) {
    if (on == (commandsEnabled != 0)) return;
    commandsEnabled = on ? 1 : 0;
    GCommandManager* commands = GCommandManager::global();
    if (!commands) return;
    if (on)
        commands->addCommandHandler(this);
    else
        commands->removeCommandHandler(this);
}

bool GPreferenceManager::openEditor(const char* /*pagePath*/) {
    // The preference editor is not available yet: nothing opens.
    return false;
}

void GPreferenceManager::storeEntry(FAttributes& attributes, GTreeEntry* entry) {
    GPreference* preference = prefEntryOf(entry);
    FString key;
    if (!preference || !preference->getStorageKey(key)) return;
    attributes.storeMember(key.getText(), preference);
}

bool GPreferenceManager::storeAttributes(FAttributes& attributes) {
    if (!storeMarkedOnly) {
        for (GTreeIterator walk(tree, GTreeIterator::kAllObjects); !walk.isDone();)
            storeEntry(attributes, walk.next());
        return true;
    }
    for (GTreeIterator walk(tree, tree->getRoot(), GTreeIterator::kRecursive); !walk.isDone();) {
        GTreeEntry* entry = walk.next();
        if (!entry->hasFlag(kShownInTree) || !entry->hasFlag(kMarkedForStoring)) continue;
        if (entry->getDataObject()) {
            storeEntry(attributes, entry);
            continue;
        }
        for (GTreeEntry* child = entry->firstChild(); child; child = child->nextSibling())
            storeEntry(attributes, child);
    }
    return true;
}

bool GPreferenceManager::restoreAttributes(FAttributes& attributes) {
    for (GTreeIterator walk(tree, GTreeIterator::kAllObjects); !walk.isDone();) {
        GPreference* entry = prefEntryOf(walk.next());
        FString key;
        if (!entry || !entry->getStorageKey(key)) continue;
        FAttributes* node = attributes.getSubAttributes(key.getText());
        if (!node) continue;
        entry->restoreAttributes(*node);
        entry->setTouched(true);
    }
    return true;
}

std::int32_t GPreferenceManager::handleMessage(FMessage* message) {
    if (!message || !commandsEnabled) return 0;
    const bool interpretIt = message->hasName(kPrefMsgInterpret);
    if (!interpretIt && !message->hasName(kPrefMsgCanInterpret)) return 0;
    CmObject* argument = message->getObject(kActionArgAction);
    if (!argument || !argument->isA("GAction")) return 0;
    auto* action = static_cast<GAction*>(argument);
    if (action->getCategory().compareChars(kCommandCategory) != 0) return 0;
    if (!interpretIt) return 1;
    return interpret(action);
}

std::int32_t GPreferenceManager::interpret(GAction* action) {
    const char* title = action->getTitle().getText();
    for (GTreeIterator walk(tree, GTreeIterator::kAllObjects); !walk.isDone();) {
        CmObject* object = walk.next()->getDataObject();
        if (!object || !object->isA("GPreferenceValue")) continue;
        auto* entry = static_cast<GPreferenceValue*>(object);
        if (entry->getCommandName().length() == 0 ||
            entry->getCommandName().compare(action->getName()) != 0)
            continue;
        const std::int32_t state = entry->toggle();
        // The editor shows the entry (or it cannot be toggled): counted as handled.
        if (state == -1) return 1;
        FString note;
        if (entry->getType() == GPreferenceValue::kTypeOnOff) {
            const char* source = state != 0 ? kPrefActivated : kPrefDeactivated;
            note = formatNote(prefTranslate(source), source, title);
        } else {
            Krelthorn::String shown;
            entry->getValue()->toDisplayString(shown);
            note.assignChars(title);
            note.appendChars(": ");
            note.append(shown);
            if (note.length() > kMaxNoteLength) note = FString(note, kMaxNoteLength);
        }
        Platform::showNote(note.getText(), kNoteMilliseconds);
        return 1;
    }
    const FString note = formatNote(prefTranslate(kPrefChanged), kPrefChanged, title);
    Platform::showNote(note.getText(), kNoteMilliseconds);
    return 0;
}

FString GPreferenceManager::formatNote(const char* format, const char* source,
                                       const char* argument) {
    // A translation comes from an outside file: it is never handed to a formatter, and
    // one that asks for other arguments than the source did is not used.
    const char* pattern = format && prefFormatTakesOneText(format) ? format : source;
    if (!pattern) pattern = "";
    if (!argument) argument = "";
    FString out;
    for (const char* at = pattern; *at && out.length() < kMaxNoteLength; ++at) {
        if (at[0] == '%' && at[1] == '%') {
            out.appendChars("%", 1);
            ++at;
        } else if (at[0] == '%' && at[1] == 's') {
            out.appendChars(argument);
            ++at;
        } else {
            out.appendChars(at, 1);
        }
    }
    if (out.length() > kMaxNoteLength) out = FString(out, kMaxNoteLength);
    return out;
}
