#include "frame/source/gui/gcommandmanager.h"

#include <cstring>

#include "frame/source/base/cmcontainer.h"
#include "frame/source/base/fmessage.h"
#include "frame/source/base/fmessenger.h"
#include "frame/source/base/translationtable.h"
#include "frame/source/gui/gaction.h"
#include "frame/source/gui/gmacrocommand.h"
#include "frame/source/gui/grequestdispatch.h"
#include "frame/source/gui/ualert.h"
#include "frame/source/gui/ucontroller.h"
#include "frame/source/gui/uvalue.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fstream.h"

CM_DEFINE_CLASS(GCommand, CmObject);
CM_DEFINE_CLASS(GCommandCategory, CmObject);
CM_DEFINE_CLASS(GKeyCommand, CmObject);
CmClassRecord GCommandManager::classRecord("GCommandManager", &CmObject::classRecord, nullptr,
                                           static_cast<std::uint16_t>(sizeof(GCommandManager)));

GCommandManager* gCommandManager = nullptr;

namespace {

const char* gcmdText(const char* text) { return text ? text : ""; }

bool gcmdSame(const Krelthorn::String& a, const char* b) { return a.compareChars(gcmdText(b)) == 0; }

const char* gcmdTranslate(const char* text) {
    const char* translated = gTranslator ? gTranslator->translate(text) : nullptr;
    return translated ? translated : gcmdText(text);
}

// Character and key number both 0: nothing a binding could match.
bool gcmdBindable(const UKeyCode& key) { return key.character != 0 || key.key != 0; }

bool gcmdEmpty(const UKeyCode& key) {
    return key.character == 0 && key.key == 0 && key.modifiers == 0;
}

// The commands the application always needs, whatever disables the others.
struct GcmdStandard {
    const char* category;
    const char* name;
};
constexpr GcmdStandard kGcmdStandardCommands[] = {
    {"File", "PageSetup"}, {"File", "Print"},        {"File", "Close"}, {"File", "New"},
    {"File", "Open"},      {"File", "Save"},         {"File", "Save As"},
    {"File", "Revert"},    {"File", "Preferences"},  {"File", "Key Commands"},
    {"File", "Quit"},      {"Edit", "Undo"},         {"Edit", "Redo"},  {"Edit", "Cut"},
    {"Edit", "Copy"},      {"Edit", "Paste"},
};

// One stored text: its length with the terminating zero, then the bytes. Lengths of
// 0 (no text) and above the limit are refused before anything is allocated.
bool gcmdReadText(FStream& stream, Krelthorn::String& out) {
    Krelthorn::int32 length = 0;
    if (!stream.readInt32(length) || length <= 0 || length > GKeyCommand::kMaxStoredText) {
        return false;
    }
    std::vector<char> bytes(static_cast<std::size_t>(length));
    if (stream.readRaw(bytes.data(), length) != length || bytes.back() != 0) return false;
    out.assignChars(bytes.data());
    return true;
}

// A whole GKeyCommand record; sets the archive's error when it is broken.
bool gcmdReadRecord(FBinaryArchive& archive, Krelthorn::String& category,
                    Krelthorn::String& name, UKeyCode& stroke) {
    FStream* stream = archive.getStream();
    const bool read = stream && gcmdReadText(*stream, category) && gcmdReadText(*stream, name) &&
                      stream->readUInt8(stroke.character) && stream->readUInt8(stroke.key) &&
                      stream->readUInt8(stroke.modifiers);
    if (!read && archive.getError() == kArchiveOk) archive.setError(kArchiveReadFailed);
    return read;
}

constexpr const char* kGcmdPerformAction = "PerformAction";
constexpr const char* kGcmdAction = "Action";

}  // namespace

// --- GCommand ---

GCommand::GCommand(const char* categoryName, const char* commandName, const char* text)
    : category(gcmdText(categoryName)), name(gcmdText(commandName)) {
    displayText.assignChars(text && *text ? text : gcmdTranslate(gcmdText(commandName)));
}

GCommand::GCommand(const char* categoryName, const char* commandName, const UKeyCode& key)
    : category(gcmdText(categoryName)), name(gcmdText(commandName)) {
    displayText.assignChars(gcmdTranslate(gcmdText(commandName)));
    if (!gcmdEmpty(key)) keys.push_back(key);
}

void GCommand::assign(const GCommand& other) {
    if (&other == this) return;
    category = other.category;
    name = other.name;
    displayText = other.displayText;
    keys = other.keys;
    flags = other.flags;
}

void GCommand::setName(const char* newName) { name.assignChars(gcmdText(newName)); }

void GCommand::setDisplayText(const char* text) { displayText.assignChars(gcmdText(text)); }

UKeyCode GCommand::keyAt(std::int32_t index) const noexcept {
    if (index < 0 || index >= countKeys()) return UKeyCode();
    return keys[static_cast<std::size_t>(index)];
}

void GCommand::addKey(const UKeyCode& key) { keys.push_back(key); }

void GCommand::setEnabled(bool on) {
    if (!on && mayBeDisabled()) {
        flags &= ~kEnabled;
    } else {
        flags |= kEnabled;
    }
}

bool GCommand::mayBeDisabled() const {
    if ((flags & kApplicationCommand) == 0) return false;
    for (const GcmdStandard& standard : kGcmdStandardCommands) {
        if (gcmdSame(category, standard.category) && gcmdSame(name, standard.name)) return false;
    }
    return true;
}

GCommand& GCommand::lastCommand() {
    static GCommand record;
    return record;
}

std::int32_t GCommand::fire(std::int32_t packedKey) {
    if (!gcmdSame(category, "File") && !gcmdSame(name, "Key Commands")) lastCommand().assign(*this);
    if (!isEnabled()) return -1;

    CmRef<GAction> action(new GAction(category.getText(), name.getText()));
    action->setTitle(displayText.length() > 0 ? displayText.getText() : name.getText());
    if (packedKey != 0) action->setInt("KeyCommand", packedKey);

    // Inside the idle pass the focus chain may be half rebuilt: perform at the next delivery.
    if (gController && gController->isCallingIdleClients() && gCommandManager && gMessenger) {
        auto* message = new FMessage(kGcmdPerformAction);
        action->addRefCount();
        message->setObject(kGcmdAction, action.get(), true);
        gMessenger->post(gCommandManager, message);
        UController::wakeUp();
        return 1;
    }
    return interpretAction(action.get());
}

bool GCommand::canFire(FMessage* message) {
    CmRef<GAction> action(new GAction(category.getText(), name.getText()));
    if (message) {
        if (CmObject* item = message->getObject("MenuItem")) {
            action->setObject("CommandMenuItem", item, false);
        }
    }
    return canInterpretAction(action.get());
}

void GCommand::update(CmObject* changedObject, std::int32_t /*message*/) {
    if (changedObject && changedObject->isA("UValue") &&
        static_cast<UValue*>(changedObject)->getInt() != 0) {
        fire(0);
    }
}

std::int32_t GCommand::handleMessage(FMessage* message) {
    if (!message) return 0;
    if (message->hasName("MenuSelect")) {
        fire(0);
        return 1;
    }
    if (message->hasName("MenuCanSelect")) return canFire(message) ? 1 : -1;
    return 0;
}

// --- GCommandCategory ---

GCommandCategory::GCommandCategory(const char* categoryName)
    : name(gcmdText(categoryName)) {
    title.assignChars(gcmdTranslate(gcmdText(categoryName)));
    commands.setOwnership(kCmOwning);
}

GCommandCategory::GCommandCategory(const GCommandCategory& other)
    : CmObject(other), name(other.name), title(other.title) {
    commands.setOwnership(kCmOwning);
    for (std::int32_t i = 0; i < other.commands.getCount(); ++i) {
        commands.append(other.commands.at(i)->clone());
    }
}

GCommand* GCommandCategory::findCommand(const char* commandName) const {
    for (std::int32_t i = 0; i < commands.getCount(); ++i) {
        auto* command = static_cast<GCommand*>(commands.at(i));
        if (gcmdSame(command->getName(), commandName)) return command;
    }
    return nullptr;
}

// --- GKeyCommand ---

GKeyCommand::GKeyCommand(const char* categoryName, const char* commandName, const UKeyCode& stroke)
    : key(stroke),
      packedKey(packNormalized(stroke)),
      category(gcmdText(categoryName)),
      name(gcmdText(commandName)) {
    key.character = static_cast<Krelthorn::uint8>(
        Krelthorn::String::toLowerChar(static_cast<char>(key.character)));
}

void GKeyCommand::setName(const char* newName) { name.assignChars(gcmdText(newName)); }

bool GKeyCommand::readBinary(FBinaryArchive& archive) {
    Krelthorn::String categoryText;
    Krelthorn::String nameText;
    UKeyCode stroke;
    if (!gcmdReadRecord(archive, categoryText, nameText, stroke)) return false;
    const GKeyCommand stored(categoryText.getText(), nameText.getText(), stroke);
    key = stored.key;
    packedKey = stored.packedKey;
    category = stored.category;
    name = stored.name;
    return true;
}

bool GKeyCommand::readExact(FBinaryArchive& archive) {
    Krelthorn::String categoryText;
    Krelthorn::String nameText;
    UKeyCode stroke;
    if (!gcmdReadRecord(archive, categoryText, nameText, stroke)) return false;
    key = stroke;
    packedKey = packNormalized(stroke);
    category.assign(categoryText);
    name.assign(nameText);
    return true;
}

bool GKeyCommand::writeBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream) return false;
    const bool written = stream->writeStringWithLength(category.getText()) &&
                         stream->writeStringWithLength(name.getText()) &&
                         stream->writeUInt8(key.character) && stream->writeUInt8(key.key) &&
                         stream->writeUInt8(key.modifiers);
    return written && archive.getError() == kArchiveOk;
}

bool GKeyCommand::isEqual(const CmObject* other) const {
    return other && other->isA("GKeyCommand") && compare(other) == 0;
}

std::int32_t GKeyCommand::compare(const CmObject* other) const {
    if (!other || !other->isA("GKeyCommand")) return CmObject::compare(other);
    const auto* binding = static_cast<const GKeyCommand*>(other);
    const std::int32_t byCategory = category.compare(binding->category);
    return byCategory != 0 ? byCategory : name.compare(binding->name);
}

std::int32_t GKeyCommand::packNormalized(const UKeyCode& key) noexcept {
    UKeyCode normal = key;
    normal.normalize();
    return normal.toInt();
}

// --- GCommandManager ---

GCommandManager::GCommandManager() {
    macroMenus.setOwnership(kCmSharing);
    categories.setOwnership(kCmOwning);
    keyCommands.setOwnership(kCmOwning);
    pendingKeyCommands.setOwnership(kCmOwning);
    if (!gCommandManager) {
        gCommandManager = this;
        handlers.append(this);
    }
}

GCommandManager::GCommandManager(const GCommandManager& other)
    : CmObject(other), flags(other.flags) {
    macroMenus.setOwnership(kCmSharing);
    categories.setOwnership(kCmOwning);
    keyCommands.setOwnership(kCmOwning);
    pendingKeyCommands.setOwnership(kCmOwning);
    for (std::int32_t i = 0; i < other.categories.getCount(); ++i) {
        categories.append(other.categories.at(i)->clone());
    }
    for (std::int32_t i = 0; i < other.keyCommands.getCount(); ++i) {
        keyCommands.add(other.keyCommands.at(i)->clone());
    }
    for (std::int32_t i = 0; i < other.pendingKeyCommands.getCount(); ++i) {
        pendingKeyCommands.append(other.pendingKeyCommands.at(i)->clone());
    }
}

GCommandManager::~GCommandManager() {
    // Posted "PerformAction" messages must not reach a manager that is gone.
    if (gMessenger) gMessenger->cancel(this);
    if (gCommandManager == this) gCommandManager = nullptr;
}

GCommandManager* GCommandManager::global() noexcept { return gCommandManager; }

CmObject* GCommandManager::clone() const {
    auto* copy = new GCommandManager(*this);
    copy->counted = true;
    return copy;
}

std::uint32_t GCommandManager::addRefCount() { return counted ? CmObject::addRefCount() : 1; }

std::uint32_t GCommandManager::releaseCount() { return counted ? CmObject::releaseCount() : 1; }

Krelthorn::tresult GCommandManager::queryInterface(const Krelthorn::TUID iid, void** obj) {
    if (componentFace && obj && Krelthorn::uidEquals(iid, componentIid)) {
        *obj = componentFace;
        return Krelthorn::kResultOk;
    }
    return CmObject::queryInterface(iid, obj);
}

void GCommandManager::setComponentInterface(const Krelthorn::TUID iid,
                                            Krelthorn::FUnknown* face) noexcept {
    componentFace = face;
    std::memcpy(componentIid, iid, sizeof(componentIid));
}

void GCommandManager::setMacrosEnabled(bool on) noexcept {
    if (on) {
        flags |= kMacrosEnabled;
    } else {
        flags &= ~kMacrosEnabled;
    }
}

GCommandCategory* GCommandManager::findCategory(const char* name) const {
    for (std::int32_t i = 0; i < categories.getCount(); ++i) {
        auto* category = static_cast<GCommandCategory*>(categories.at(i));
        if (gcmdSame(category->getName(), name)) return category;
    }
    return nullptr;
}

bool GCommandManager::addCategory(const char* name) {
    if (isFrozen()) return false;
    return categories.append(new GCommandCategory(name));
}

void GCommandManager::removeCategory(const char* name) {
    if (GCommandCategory* category = findCategory(name)) categories.remove(category);
}

GCommand* GCommandManager::findCommand(const char* category, const char* name) const {
    GCommandCategory* found = findCategory(category);
    return found ? found->findCommand(name) : nullptr;
}

GCommand* GCommandManager::addCommand(GCommand* command) {
    if (!command) return nullptr;
    if (isFrozen()) {
        command->releaseCount();
        return nullptr;
    }
    GCommandCategory* category = findCategory(command->getCategory().getText());
    if (!category) {
        category = new GCommandCategory(command->getCategory().getText());
        categories.append(category);
    }
    category->getCommands().append(command);
    for (std::int32_t i = 0; i < pendingKeyCommands.getCount(); ++i) {
        auto* pending = static_cast<GKeyCommand*>(pendingKeyCommands.at(i));
        if (pending->getCategory().compare(command->getCategory()) == 0 &&
            pending->getName().compare(command->getName()) == 0) {
            addKeyCommand(pending->getCategory().getText(), pending->getName().getText(),
                          pending->getKey());
        }
    }
    deferUpdate(kCmChanged);
    return command;
}

GCommand* GCommandManager::createCommand(const char* category, const char* name,
                                         const UKeyCode* key, const char* displayText) {
    GCommand* command = key ? new GCommand(category, name, *key)
                            : new GCommand(category, name, displayText);
    return addCommand(command);
}

GCommand* GCommandManager::defineCommand(const char* category, const char* name,
                                         const UKeyCode& key) {
    GCommand* command = findCommand(category, name);
    if (command) {
        if (!gcmdEmpty(key)) command->addKey(key);
    } else {
        if (isFrozen()) return nullptr;
        command = addCommand(new GCommand(category, name, key));
        if (!command) return nullptr;
    }
    addKeyCommand(category, name, key);
    return command;
}

GCommand* GCommandManager::getCommand(const char* category, const char* name,
                                      const char* displayText) {
    if (GCommand* command = findCommand(category, name)) return command;
    if (isFrozen()) return nullptr;
    return addCommand(new GCommand(category, name, displayText));
}

GCommand* GCommandManager::addCommandTo(CmContainer& container, const char* category,
                                        const char* name, const char* displayText) {
    if (!gCommandManager) return nullptr;
    GCommand* command = gCommandManager->getCommand(category, name, displayText);
    if (command) container.add(command);
    return command;
}

void GCommandManager::addCommands(const GCommandEntry* table, std::int32_t count) {
    if (!table || isFrozen()) return;
    for (std::int32_t i = 0; i < count; ++i) {
        const GCommandEntry& entry = table[i];
        if (!entry.category || !entry.name) continue;
        if (GCommand* command = findCommand(entry.category, entry.name)) {
            if (!gcmdEmpty(entry.key)) command->addKey(entry.key);
            // An existing binding of the key stays, even when another command has it.
            if (!isFrozen() && gcmdBindable(entry.key) && !findKeyCommand(entry.key)) {
                keyCommands.add(new GKeyCommand(entry.category, entry.name, entry.key));
            }
        } else if (addCommand(new GCommand(entry.category, entry.name, entry.key))) {
            addKeyCommand(entry.category, entry.name, entry.key);
        }
    }
}

void GCommandManager::removeCommand(const char* category, const char* name) {
    GCommandCategory* found = findCategory(category);
    GCommand* command = found ? found->findCommand(name) : nullptr;
    if (!command) return;
    removeKeyCommands(command->getCategory().getText(), command->getName().getText());
    const bool macro = gcmdSame(found->getName(), GMacroCommand::kCategory);
    found->getCommands().remove(command);
    deferUpdate(kCmChanged);
    if (macro && areMacrosEnabled()) refreshMacroMenus();
}

void GCommandManager::removeAll() {
    keyCommands.removeAll();
    pendingKeyCommands.removeAll();
    for (std::int32_t i = 0; i < categories.getCount(); ++i) {
        static_cast<GCommandCategory*>(categories.at(i))->getCommands().removeAll();
    }
    categories.removeAll();
}

void GCommandManager::renameCommand(const char* category, const char* oldName,
                                    const char* newName) {
    // Copies: the arguments may point into the command or bindings being renamed.
    const Krelthorn::String categoryText(gcmdText(category));
    const Krelthorn::String oldText(gcmdText(oldName));
    const Krelthorn::String newText(gcmdText(newName));

    GCommand* command = nullptr;
    if (GCommandCategory* found = findCategory(categoryText.getText())) {
        command = found->findCommand(oldText.getText());
    }
    if (command) {
        command->setName(newText.getText());
        command->setDisplayText(newText.getText());
    }

    // The array is ordered by category and name: a binding renamed where it lies would
    // no longer be found, so each one leaves and comes back under its new name.
    CmLinkedList renamed;  // references only
    GKeyCommand probe(categoryText.getText(), oldText.getText(), UKeyCode());
    std::int32_t index = keyCommands.indexOf(static_cast<CmObject*>(&probe));
    while (index >= 0 && index < keyCommands.getCount() &&
           keyCommands.at(index)->compare(&probe) == 0) {
        CmObject* binding = keyCommands.at(index);
        binding->addRefCount();
        keyCommands.removeAt(index);
        renamed.append(binding);
    }
    UKeyCode lastKey;
    while (CmObject* element = renamed.removeFirst()) {
        auto* binding = static_cast<GKeyCommand*>(element);
        binding->setName(newText.getText());
        lastKey = binding->getKey();
        keyCommands.add(binding);  // the array takes over the reference
    }
    if (command) updateMenuShortcut(command, lastKey);
}

bool GCommandManager::bindKey(const char* category, const char* name, const UKeyCode& key) {
    if (findKeyCommand(key)) return false;
    return keyCommands.add(new GKeyCommand(category, name, key));
}

bool GCommandManager::addKeyCommand(const char* category, const char* name, const UKeyCode& key) {
    if (isFrozen()) return false;
    if (!gcmdBindable(key)) return true;
    return bindKey(category, name, key);
}

bool GCommandManager::findKeyCommands(const char* category, const char* name,
                                      CmContainer& out) const {
    GKeyCommand probe(category, name, UKeyCode());
    std::int32_t index = keyCommands.indexOf(static_cast<CmObject*>(&probe));
    bool found = false;
    while (index >= 0 && index < keyCommands.getCount() &&
           keyCommands.at(index)->compare(&probe) == 0) {
        out.add(keyCommands.at(index));
        found = true;
        ++index;
    }
    return found;
}

bool GCommandManager::removeKeyCommands(const char* category, const char* name) {
    GKeyCommand probe(category, name, UKeyCode());
    std::int32_t index = keyCommands.indexOf(static_cast<CmObject*>(&probe));
    bool removed = false;
    while (index >= 0 && index < keyCommands.getCount() &&
           keyCommands.at(index)->compare(&probe) == 0) {
        keyCommands.removeAt(index);
        removed = true;
    }
    return removed;
}

GKeyCommand* GCommandManager::findKeyCommand(const UKeyCode& key) const {
    const std::int32_t packed = GKeyCommand::packNormalized(key);
    for (std::int32_t i = 0; i < keyCommands.getCount(); ++i) {
        auto* binding = static_cast<GKeyCommand*>(keyCommands.at(i));
        if (binding->getPackedKey() == packed) return binding;
    }
    return nullptr;
}

bool GCommandManager::removeKeyCommand(const UKeyCode& key) {
    GKeyCommand* binding = findKeyCommand(key);
    if (!binding) return false;
    return keyCommands.removeAt(keyCommands.indexOfIdentical(binding));
}

bool GCommandManager::removeAllKeyCommands() {
    keyCommands.removeAll();
    pendingKeyCommands.removeAll();
    return true;
}

void GCommandManager::rebuildKeyCommands() {
    removeAllKeyCommands();
    if (isFrozen()) return;
    for (std::int32_t c = 0; c < categories.getCount(); ++c) {
        const CmLinkedList& commands =
            static_cast<GCommandCategory*>(categories.at(c))->getCommands();
        for (std::int32_t i = 0; i < commands.getCount(); ++i) {
            auto* command = static_cast<GCommand*>(commands.at(i));
            for (std::int32_t k = 0; k < command->countKeys(); ++k) {
                const UKeyCode key = command->keyAt(k);
                if (gcmdBindable(key)) {
                    bindKey(command->getCategory().getText(), command->getName().getText(), key);
                }
            }
        }
    }
}

bool GCommandManager::describeKeys(const char* category, const char* name,
                                   Krelthorn::String& out) const {
    CmLinkedList bindings;  // references only
    if (!findKeyCommands(category, name, bindings)) return false;
    Krelthorn::String text("(");
    Krelthorn::String keyText;
    for (std::int32_t i = 0; i < bindings.getCount(); ++i) {
        if (i > 0) text.appendChars(", ");
        static_cast<GKeyCommand*>(bindings.at(i))->getKey().toString(keyText, true);
        text.append(keyText);
    }
    text.appendChars(")");
    out = text;
    return true;
}

bool GCommandManager::handleKey(const UKeyCode& key) {
    // A modifier key pressed alone is never a command.
    if (key.key == 54 || key.key == 55 || key.key == 56) return false;
    GKeyCommand* binding = findKeyCommand(key);
    if (!binding) return false;
    GCommand* command =
        findCommand(binding->getCategory().getText(), binding->getName().getText());
    if (!command) return true;
    // The command may remove itself while it fires.
    CmRef<GCommand> held = CmRef<GCommand>::share(command);
    if (held->fire(key.toInt()) != 0) return true;
    return (key.modifiers & UKeyCode::kAlt) != 0;
}

bool GCommandManager::writeBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream) return false;
    // The bindings of commands that exist, then a keyless record per command without
    // any, so that reading takes the defaults of exactly those commands away.
    std::vector<GKeyCommand*> bound;  // not counted: the array keeps them
    std::vector<CmRef<GKeyCommand>> keyless;
    for (std::int32_t i = 0; i < keyCommands.getCount(); ++i) {
        auto* binding = static_cast<GKeyCommand*>(keyCommands.at(i));
        if (findCommand(binding->getCategory().getText(), binding->getName().getText())) {
            bound.push_back(binding);
        }
    }
    for (auto c = categories.newIterator(); !c->isDone();) {
        auto* category = static_cast<GCommandCategory*>(c->next());
        for (auto i = category->getCommands().newIterator(); !i->isDone();) {
            auto* command = static_cast<GCommand*>(i->next());
            GKeyCommand probe(category->getName().getText(), command->getName().getText(),
                              UKeyCode());
            if (keyCommands.indexOf(static_cast<CmObject*>(&probe)) >= 0) continue;
            keyless.emplace_back(new GKeyCommand(category->getName().getText(),
                                                 command->getName().getText(), UKeyCode()));
        }
    }
    const auto count = static_cast<std::int32_t>(bound.size() + keyless.size());
    bool written = stream->writeInt32(count);
    for (GKeyCommand* binding : bound) written = written && binding->writeBinary(archive);
    for (const CmRef<GKeyCommand>& binding : keyless) {
        written = written && binding->writeBinary(archive);
    }
    return written && archive.getError() == kArchiveOk;
}

bool GCommandManager::readBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    std::int32_t count = 0;
    if (!stream || !stream->readInt32(count)) {
        if (archive.getError() == kArchiveOk) archive.setError(kArchiveReadFailed);
        UAlert::warning(gcmdTranslate("Could not read keycommands"));
        return false;
    }
    if (count < 1) return true;
    // Every record takes bytes, so a count larger than the file ends at its end.
    for (std::int32_t i = 0; i < count; ++i) {
        CmRef<GKeyCommand> binding(new GKeyCommand);
        if (!binding->readExact(archive)) {
            UAlert::warning(gcmdTranslate("Could not read keycommands"));
            return false;
        }
        const char* category = binding->getCategory().getText();
        const char* name = binding->getName().getText();
        const bool hasKey = binding->getKey().toInt() != 0;
        if (findCommand(category, name)) {
            if (!hasKey) {
                removeKeyCommands(category, name);
            } else if (!isFrozen()) {
                // The key goes to this command, whoever had it.
                removeKeyCommand(binding->getKey());
                keyCommands.add(binding.detach());
            }
        } else if (hasKey && !isFrozen()) {
            pendingKeyCommands.append(binding.detach());
        }
    }
    // The last binding of each command's run is the one its menu items show.
    for (std::int32_t i = 0; i < keyCommands.getCount(); ++i) {
        auto* binding = static_cast<GKeyCommand*>(keyCommands.at(i));
        if (i + 1 < keyCommands.getCount() && keyCommands.at(i + 1)->compare(binding) == 0) {
            continue;
        }
        if (GCommand* command =
                findCommand(binding->getCategory().getText(), binding->getName().getText())) {
            updateMenuShortcut(command, binding->getKey());
        }
    }
    return archive.getError() == kArchiveOk;
}

void GCommandManager::addCommandHandler(CmObject* handler) {
    if (handler && !handlers.contains(handler)) handlers.append(handler);
}

void GCommandManager::removeCommandHandler(CmObject* handler) {
    if (handler) handlers.remove(handler);
}

bool GCommandManager::editorInterpret(FMessage* message) {
    CmObject* action = message ? message->getObject(kGcmdAction) : nullptr;
    if (!action) return false;
    CmRef<FMessage> claim(new FMessage(GRequestDispatch::kMsgEditorCanInterpret));
    claim->setObject(kGcmdAction, action, false);
    for (std::int32_t i = 0; i < handlers.getCount(); ++i) {
        CmObject* handler = handlers.at(i);
        if (handler->handleMessage(claim.get()) > 0) return handler->handleMessage(message) > 0;
    }
    return false;
}

std::int32_t GCommandManager::handleMessage(FMessage* message) {
    if (message && message->hasName(kGcmdPerformAction)) {
        CmObject* action = message->getObject(kGcmdAction);
        if (action && action->isA("GAction")) interpretAction(static_cast<GAction*>(action));
        return 1;
    }
    return 0;
}
