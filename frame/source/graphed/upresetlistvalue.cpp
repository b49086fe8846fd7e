#include "frame/source/graphed/upresetlistvalue.h"

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <utility>

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/cmstring.h"
#include "frame/source/base/fhostclasses.h"
#include "frame/source/base/fmessage.h"
#include "frame/source/base/translationtable.h"
#include "frame/source/base/uhostservices.h"
#include "frame/source/graphed/fpresetlist.h"
#include "frame/source/graphed/gpreferencemanager.h"
#include "frame/source/graphed/ipresetstorage.h"
#include "frame/source/graphed/ipresetvaluehook.h"
#include "frame/source/gui/ualert.h"
#include "frame/source/gui/ucommandmenuitem.h"
#include "frame/source/gui/umenu.h"
#include "frame/source/storage/fattributes.h"
#include "platform/ui/uidialogs.h"

CM_DEFINE_CLASS(UPresetListValue, UValue);

namespace {

constexpr const char* kPresetValueMenuSelect = "MenuSelect";
constexpr const char* kPresetValueNoPreset = "-";
constexpr const char* kPresetValueSubListJoin = " - ";
constexpr const char* kPresetValueNumbered = "Preset %d";
constexpr const char* kPresetValueInvalid = "Preset is invalid!";
constexpr const char* kPresetValueAskName = "Type In Preset Name";
constexpr const char* kPresetValueNamePrompt = "Name";
constexpr const char* kPresetValueOverwrite =
    "There already is a preset named\n\"%s\"!\nDo you want to overwrite it?";
constexpr const char* kPresetValueReadOnly =
    "There already is a preset named\n\"%s\"!\nIt is read only. You can not overwrite it!";
constexpr const char* kPresetValueIllegalName =
    "This name can not be used for a preset!\nIt must not contain \"/\", \"\\\", \":\" or "
    "control characters, nor start or end with a blank or a dot.";
constexpr const char* kPresetValueNotStored = "The preset could not be stored!";
// How many names a folder list is offered for the new file of an overwrite.
constexpr int kPresetValueTemporaryTries = 16;

const char* presetValueTranslated(const char* text) {
    return gTranslator ? gTranslator->translate(text) : text;
}

// A translated text with one "%s", filled in; the shared formatter never hands a
// translation to printf and falls back to the source text when the placeholders differ.
FString presetValueFormatted(const char* source, const char* argument) {
    return GPreferenceManager::formatNote(presetValueTranslated(source), source, argument);
}

// "Preset N" for a preset without a name. The number's placeholder is a "%d": it is
// passed to the shared formatter as text.
FString presetValueNumberedName(Krelthorn::int32 number) {
    Krelthorn::String pattern(presetValueTranslated(kPresetValueNumbered));
    pattern.replaceText("%d", "%s", true);
    Krelthorn::String source(kPresetValueNumbered);
    source.replaceText("%d", "%s", true);
    const std::string digits = std::to_string(number);
    return GPreferenceManager::formatNote(pattern.getText(), source.getText(), digits.c_str());
}

bool presetValueSameName(const char* a, const char* b, Krelthorn::int32 mode) {
    return Krelthorn::String(a ? a : "").compareChars(b ? b : "", mode) == 0;
}

// The interface of a hook-list element; the caller releases it.
IPresetValueHook* presetValueHookOf(Krelthorn::FUnknown* element) {
    if (!element) return nullptr;
    void* face = nullptr;
    if (element->queryInterface(IPresetValueHook::iid, &face) != Krelthorn::kResultOk) return nullptr;
    return static_cast<IPresetValueHook*>(face);
}

struct PresetValueHookRelease {
    void operator()(IPresetValueHook* hook) const noexcept {
        if (hook) hook->release();
    }
};
using PresetValueHookRef = std::unique_ptr<IPresetValueHook, PresetValueHookRelease>;

// Visits `root` and its sub-lists breadth first, the order in which the value numbers
// their presets; `start` is the number of the list's first preset. Stops when `visit`
// answers true, and answers whether it did.
template <typename Visit>
bool presetValueWalkLists(FPresetList* root, Visit visit) {
    Krelthorn::int32 start = 0;
    std::deque<FPresetList*> queue{root};
    while (!queue.empty()) {
        FPresetList* taken = queue.front();
        queue.pop_front();
        if (visit(taken, start)) return true;
        start += taken->countPresets();
        for (Krelthorn::int32 sub = 0; sub < taken->countSubLists(); ++sub) {
            if (FPresetList* child = taken->getSubList(sub)) queue.push_back(child);
        }
    }
    return false;
}

}  // namespace

UPresetListValue::HookSpot::~HookSpot() {
    if (hook) hook->release();
}

// ---- construction ----------------------------------------------------------------------

UPresetListValue::UPresetListValue() { setStyle(kStyleList); }

UPresetListValue::UPresetListValue(CmObject* presetOwner, FPresetList* root,
                                   IPresetStorage* presetStorage)
    : mode(kModeStorage), owner(presetOwner), list(root), storage(presetStorage) {
    setStyle(kStyleList);
    if (list) list->retainList();
    makeHookList();
}

UPresetListValue::UPresetListValue(CmObject* currentObject, FPresetList* root,
                                   std::int16_t presetMode)
    : mode(presetMode), list(root) {
    setStyle(kStyleList);
    if (list) list->retainList();
    if (currentObject) {
        current.setObjectAndClient(currentObject, this);
        // Shows the preset that matches without announcing it.
        changeFlags(kNotifyOff, true);
        update(currentObject, kCmChanged);
    }
    changeFlags(kNotifyOff, false);
    makeHookList();
}

UPresetListValue::UPresetListValue(const UPresetListValue& other)
    : UValue(other),
      index(other.index),
      mode(other.mode),
      owner(other.owner),
      list(other.list),
      storage(other.storage),
      nameCallback(other.nameCallback) {
    if (list) list->retainList();
    if (other.current.getObject()) current.setObjectAndClient(other.current.getObject(), this);
    makeHookList();
    if (hooks && other.hooks) {
        for (Krelthorn::int32 at = 0; at < other.hooks->getCount(); ++at)
            hooks->add(other.hooks->at(at));
    }
}

UPresetListValue::~UPresetListValue() {
    if (list) list->releaseList();
    list = nullptr;
    if (hooks) {
        while (hooks->getCount() > 0) hooks->remove(hooks->at(hooks->getCount() - 1));
        hooks->release();
        hooks = nullptr;
    }
    current.setClient(nullptr);
}

void UPresetListValue::makeHookList() {
    if (hooks) return;
    Krelthorn::FUnknown* made = createInstanceByUid(Krelthorn::IHostList::iid);
    if (made) {
        void* face = nullptr;
        if (made->queryInterface(Krelthorn::IHostList::iid, &face) == Krelthorn::kResultOk)
            hooks = static_cast<Krelthorn::IHostList*>(face);
        made->release();
    }
    // The class table is filled at start-up; a value made before that keeps its own list.
    if (!hooks) hooks = new UHostList;
}

// ---- index helpers ---------------------------------------------------------------------

Krelthorn::int32 UPresetListValue::countAllPresets(FPresetList* root) {
    if (!root) return 0;
    if (root->countSubLists() == 0) return root->countPresets();
    Krelthorn::int32 total = 0;
    presetValueWalkLists(root, [&](FPresetList* taken, Krelthorn::int32 /*start*/) {
        total += taken->countPresets();
        return false;
    });
    return total;
}

Krelthorn::int32 UPresetListValue::listOffset(FPresetList* root, FPresetList* wanted) {
    if (!root || !wanted) return -1;
    Krelthorn::int32 offset = -1;
    presetValueWalkLists(root, [&](FPresetList* taken, Krelthorn::int32 start) {
        if (taken != wanted) return false;
        offset = start;
        return true;
    });
    return offset;
}

bool UPresetListValue::resolveIndex(Krelthorn::int32 valueIndex, FPresetList* root,
                                    FPresetList*& found, Krelthorn::int32& indexInList) {
    found = nullptr;
    indexInList = -1;
    if (valueIndex < 0 || !root) return false;
    if (root->countSubLists() == 0 || valueIndex < root->countPresets()) {
        found = root;
        indexInList = valueIndex;
        return true;
    }
    return presetValueWalkLists(root, [&](FPresetList* taken, Krelthorn::int32 start) {
        if (valueIndex < start || valueIndex >= start + taken->countPresets()) return false;
        found = taken;
        indexInList = valueIndex - start;
        return true;
    });
}

// ---- hooks -----------------------------------------------------------------------------

void UPresetListValue::addHook(Krelthorn::FUnknown* hook) {
    if (!hook) return;
    makeHookList();
    hooks->add(hook);
}

Krelthorn::int32 UPresetListValue::countHooks() const { return hooks ? hooks->getCount() : 0; }

Krelthorn::int32 UPresetListValue::countHookEntries() const {
    Krelthorn::int32 total = 0;
    for (Krelthorn::int32 at = 0; at < countHooks(); ++at) {
        PresetValueHookRef hook(presetValueHookOf(hooks->at(at)));
        if (hook) total += hook->countEntries() + 1;
    }
    return total;
}

bool UPresetListValue::findHookSpot(Krelthorn::int32 number, HookSpot& spot) const {
    Krelthorn::int32 groupStart = countAllPresets();
    for (Krelthorn::int32 at = 0; at < countHooks(); ++at) {
        PresetValueHookRef hook(presetValueHookOf(hooks->at(at)));
        if (!hook) continue;
        const Krelthorn::int32 entries = hook->countEntries();
        if (number >= groupStart && number <= groupStart + entries) {
            spot.entry = number - groupStart - 1;
            spot.hook = hook.release();
            return true;
        }
        groupStart += entries + 1;
    }
    return false;
}

// ---- value operations ------------------------------------------------------------------

std::int32_t UPresetListValue::getMin() const { return hasFlags(kNotifyOff) ? 0 : -1; }

std::int32_t UPresetListValue::getMax() const {
    return countAllPresets() - 1 + countHookEntries();
}

void UPresetListValue::setInt(std::int32_t number) {
    if (hasFlags(kNotifyOff)) {
        index = number;
        return;
    }
    number = constrain(number);
    if (number < countAllPresets()) {
        if (number == index) {
            recallPreset();
            return;
        }
        index = number;
        recallPreset();
        changed(kCmChanged);
        return;
    }
    HookSpot spot;
    if (findHookSpot(number, spot))
        spot.hook->performEntry(spot.entry, owner ? owner : static_cast<CmObject*>(this), storage);
}

void UPresetListValue::toString(Krelthorn::String& out) const {
    if (index < 0) {
        out.assignChars(kPresetValueNoPreset);
        return;
    }
    FPresetList* holder = nullptr;
    Krelthorn::int32 inList = -1;
    if (index < countAllPresets() && resolveIndex(index, list, holder, inList)) {
        out.assignChars("");
        if (holder != list) {
            out.append(holder->getName());
            out.appendChars(kPresetValueSubListJoin);
        }
        const char* name = holder->getPresetName(inList);
        if (name && *name)
            out.appendChars(name);
        else
            out.append(presetValueNumberedName(index + 1));
        return;
    }
    HookSpot spot;
    if (findHookSpot(index, spot)) {
        if (spot.entry < 0) {
            out.assignChars(UMenuItem::kSeparatorTitle);
        } else {
            out.assignChars("");
            spot.hook->getEntryName(spot.entry, out);
        }
        return;
    }
    out.assignChars("");
}

Krelthorn::tresult UPresetListValue::setText(const char* text) {
    FPresetList* holder = nullptr;
    Krelthorn::int32 inList = -1;
    if (!text || !resolveIndex(index, list, holder, inList)) return Krelthorn::kResultFalse;
    // Typed names may end up as file names.
    if (!isLegalPresetName(text)) return Krelthorn::kResultFalse;
    return holder->renamePreset(inList, text) ? Krelthorn::kResultOk : Krelthorn::kResultFalse;
}

std::int32_t UPresetListValue::handleMessage(FMessage* message) {
    if (message && message->hasName(kPresetValueMenuSelect))
        setInt(static_cast<std::int32_t>(message->getInt(UCommandMenuItem::kArgTag)));
    return 1;
}

void UPresetListValue::update(CmObject* changedObject, std::int32_t message) {
    UValue::update(changedObject, message);
    CmObject* currentObject = current.getObject();
    if (!changedObject || changedObject != currentObject || !list) return;
    if (list->getKind() == FPresetList::kFolderList || mode == kModeAttributes) return;
    CmLinkedList objects;
    list->collectPresetObjects(objects);
    Krelthorn::int32 matching = -1;
    Krelthorn::int32 position = 0;
    for (std::unique_ptr<CmIterator> walker = objects.newIterator(); !walker->isDone(); ++position) {
        CmObject* candidate = walker->next();
        if (candidate && candidate->isEqual(currentObject)) {
            matching = position;
            break;
        }
    }
    if (matching != index) {
        index = matching;
        changed(kCmChanged);
    }
}

// ---- recalling -------------------------------------------------------------------------

bool UPresetListValue::recallPreset() {
    FPresetList* holder = nullptr;
    Krelthorn::int32 inList = -1;
    if (!resolveIndex(index, list, holder, inList)) return false;
    const bool fresh = holder->getKind() == FPresetList::kFolderList;
    CmObject* object = holder->getPresetObject(inList);
    if (!object) {
        UAlert::warning(presetValueTranslated(kPresetValueInvalid), presetValueTranslated("OK"));
        index = -1;
        changed(kCmChanged);
        return false;
    }
    // A folder list hands out a new object; the in-memory kinds lend theirs.
    CmRef<CmObject> readObject(fresh ? object : nullptr);
    CmObject* currentObject = current.getObject();
    if (storage) {
        storage->applyPreset(owner, object);
    } else if (currentObject) {
        if (mode == kModeAttributes) {
            if (object->isA("FAttributes")) {
                currentObject->restoreAttributes(*static_cast<FAttributes*>(object));
                currentObject->changed(kCmChanged);
            }
        } else {
            // The live settings never share the list's object.
            CmRef<CmObject> recalled(fresh ? readObject.detach() : object->clone());
            if (recalled) current.replacePreset(recalled.get(), this);
        }
    }
    return true;
}

// ---- names -----------------------------------------------------------------------------

Krelthorn::int32 UPresetListValue::findPresetNamed(FPresetList* target, const char* name,
                                                   Krelthorn::int32 except) {
    if (!target) return -1;
    const Krelthorn::int32 count = target->countPresets();
    for (Krelthorn::int32 at = 0; at < count; ++at) {
        if (at == except) continue;
        if (presetValueSameName(target->getPresetName(at), name, Krelthorn::kCompareDefault))
            return at;
    }
    return -1;
}

Krelthorn::int32 UPresetListValue::warnReadOnly(const char* name) {
    const FString message = presetValueFormatted(kPresetValueReadOnly, name);
    return UAlert::warning(message.getText(), presetValueTranslated("OK"),
                           presetValueTranslated("Cancel"));
}

bool UPresetListValue::askName(const char* message, const Krelthorn::String& proposal,
                               Krelthorn::String& name) {
    std::string text = proposal.getText() ? proposal.getText() : "";
    if (!Platform::askText(message, presetValueTranslated(kPresetValueNamePrompt), text))
        return false;
    name.assignChars(text.c_str());
    return true;
}

Krelthorn::int32 UPresetListValue::checkPresetName(FPresetList* target, const char* name,
                                                   bool overwriteAllowed) {
    if (!name || !*name) return kNameAskAgain;
    const Krelthorn::int32 found = findPresetNamed(target, name);
    if (found < 0) return kNameFree;
    if (nameCallback) return kNameCancel;
    if (overwriteAllowed && target->isPresetModifiable(found)) {
        const FString message = presetValueFormatted(kPresetValueOverwrite, name);
        const Krelthorn::int32 answer =
            UAlert::warning(message.getText(), presetValueTranslated("Overwrite"),
                            presetValueTranslated("Cancel"));
        return answer == 1 ? found : kNameCancel;
    }
    return warnReadOnly(name) == 1 ? kNameAskAgain : kNameCancel;
}

// ---- storing, removing, renaming -------------------------------------------------------

Krelthorn::int32 UPresetListValue::putPreset(FPresetList* target, CmObject* object,
                                             const char* name, Krelthorn::int32 replaced) {
    if (replaced < 0) return target->addPreset(object, name, true, -1);
    if (target->getKind() != FPresetList::kFolderList) {
        // The new preset goes in front of the old one, which then leaves: the place stays.
        const Krelthorn::int32 added = target->addPreset(object, name, true, replaced);
        if (added < 0) return -1;
        target->removePreset(added + 1);
        return added;
    }
    // A folder list never writes over a file: the new preset is written under a
    // temporary name first, so that a failed write leaves the old preset in place.
    const Krelthorn::String oldName(target->getPresetName(replaced));
    Krelthorn::String temporary;
    Krelthorn::int32 added = -1;
    for (int attempt = 1; attempt <= kPresetValueTemporaryTries && added < 0; ++attempt) {
        temporary.assignChars("~new preset ");
        temporary.appendChars(std::to_string(attempt).c_str());
        if (findPresetNamed(target, temporary.getText()) >= 0) continue;
        added = target->addPreset(object, temporary.getText(), true, -1);
    }
    if (added < 0) return -1;
    const Krelthorn::int32 old = [&] {
        for (Krelthorn::int32 at = 0; at < target->countPresets(); ++at) {
            if (presetValueSameName(target->getPresetName(at), oldName.getText(),
                                    Krelthorn::kCompareCaseSensitive))
                return at;
        }
        return Krelthorn::int32{-1};
    }();
    auto indexOfTemporary = [&] {
        for (Krelthorn::int32 at = 0; at < target->countPresets(); ++at) {
            if (presetValueSameName(target->getPresetName(at), temporary.getText(),
                                    Krelthorn::kCompareCaseSensitive))
                return at;
        }
        return Krelthorn::int32{-1};
    };
    if (old >= 0 && !target->removePreset(old)) {
        // The old file stays: take the new one out again.
        const Krelthorn::int32 undo = indexOfTemporary();
        if (undo >= 0) target->removePreset(undo);
        return -1;
    }
    Krelthorn::int32 placed = indexOfTemporary();
    if (placed >= 0 && target->renamePreset(placed, name)) {
        placed = findPresetNamed(target, name);
        if (placed >= 0) target->clearPresetRenamed(placed);
    }
    return placed;
}

bool UPresetListValue::storePreset(const char* prompt) {
    CmRef<CmObject> snapshot;
    if (storage && !(owner == nullptr && hasFlags(kStoreFromName))) {
        snapshot.reset(storage->createPreset(owner));
        if (!snapshot) return false;
    }
    FPresetList* holder = nullptr;
    Krelthorn::int32 inList = -1;
    resolveIndex(index, list, holder, inList);
    FPresetList* target = holder ? holder : list;
    if (!target) return false;

    Krelthorn::String proposal;
    if (holder && holder->isPresetModifiable(inList))
        proposal.assignChars(holder->getPresetName(inList));
    const char* message = prompt ? prompt : presetValueTranslated(kPresetValueAskName);

    Krelthorn::String name;
    bool ask = true;
    if (nameCallback) {
        name.assign(proposal);
        if (!nameCallback->askPresetName(current.getObject(), name)) return false;
        ask = false;
    }
    Krelthorn::int32 replaced = kNameFree;
    for (;;) {
        if (ask && !askName(message, proposal, name)) return false;
        ask = true;
        // Typed names may end up as file names.
        if (name.length() > 0 && !isLegalPresetName(name.getText())) {
            if (nameCallback) return false;
            UAlert::warning(presetValueTranslated(kPresetValueIllegalName),
                            presetValueTranslated("OK"));
            continue;
        }
        replaced = checkPresetName(target, name.getText(), true);
        if (replaced == kNameCancel) return false;
        if (replaced == kNameAskAgain) {
            if (nameCallback) return false;
            continue;
        }
        break;
    }

    const bool fileList = target->getKind() == FPresetList::kFolderList;
    Krelthorn::int32 placed = -1;
    if (storage) {
        if (!snapshot) {
            if (!hasFlags(kStoreFromName)) return false;
            CmRef<CmString> typedName(new CmString(name.getText()));
            snapshot.reset(storage->createPreset(typedName.get()));
            if (!snapshot) return false;
        }
        // The in-memory kinds take over a reference of their own; the snapshot's goes
        // at the end either way.
        if (!fileList) snapshot->addRefCount();
        placed = putPreset(target, snapshot.get(), name.getText(), replaced);
    } else {
        CmObject* currentObject = current.getObject();
        if (!currentObject) return false;
        if (mode & kModeAttributes) {
            CmRef<FAttributes> tree(new FAttributes);
            if (!currentObject->storeAttributes(*tree)) return false;
            if (!fileList) tree->addRefCount();
            placed = putPreset(target, tree.get(), name.getText(), replaced);
        } else if (fileList) {
            placed = putPreset(target, currentObject, name.getText(), replaced);
        } else {
            placed = putPreset(target, currentObject->clone(), name.getText(), replaced);
        }
    }
    if (placed < 0) {
        // Reported instead of pretending the settings were kept.
        UAlert::warning(presetValueTranslated(kPresetValueNotStored), presetValueTranslated("OK"));
        return false;
    }
    index = placed + listOffset(target);
    changed(kCmChanged);
    return true;
}

bool UPresetListValue::removePreset() {
    if (index == -1) return false;
    FPresetList* holder = nullptr;
    Krelthorn::int32 inList = -1;
    if (resolveIndex(index, list, holder, inList)) holder->removePreset(inList);
    setInt(-1);
    return true;
}

bool UPresetListValue::renamePreset() {
    FPresetList* holder = nullptr;
    Krelthorn::int32 inList = -1;
    if (!resolveIndex(index, list, holder, inList) || !holder->isPresetModifiable(inList))
        return false;
    const Krelthorn::String oldName(holder->getPresetName(inList));
    Krelthorn::String name;
    for (;;) {
        if (!askName(presetValueTranslated(kPresetValueAskName), oldName, name)) return false;
        if (presetValueSameName(name.getText(), oldName.getText(), Krelthorn::kCompareCaseSensitive))
            return true;
        if (name.length() == 0) continue;
        if (!isLegalPresetName(name.getText())) {
            UAlert::warning(presetValueTranslated(kPresetValueIllegalName),
                            presetValueTranslated("OK"));
            continue;
        }
        if (findPresetNamed(holder, name.getText(), inList) >= 0) {
            if (nameCallback) return false;
            if (warnReadOnly(name.getText()) == 1) continue;
            return false;
        }
        break;
    }
    // A folder list may fail to rename the file; then nothing changed.
    if (!holder->renamePreset(inList, name.getText())) return false;
    changed(kCmChanged);
    return true;
}

bool UPresetListValue::isCurrentModifiable() {
    FPresetList* holder = nullptr;
    Krelthorn::int32 inList = -1;
    return resolveIndex(index, list, holder, inList) && holder->isPresetModifiable(inList);
}

// ---- the menu --------------------------------------------------------------------------

UMenu* UPresetListValue::buildPresetMenu(FPresetList* root, Krelthorn::int32 checkedIndex,
                                         CmObject* target, UMenu* menu, bool separatorFirst) {
    UMenu* top = menu ? menu : new UMenu;
    top->changeFlags(UMenuItem::kFixedMnemonic, true);
    if (!root) return top;
    bool separator = separatorFirst;
    auto addSeparatorOnce = [&] {
        if (!separator) return;
        top->addNewItem(UMenuItem::kSeparatorTitle);
        separator = false;
    };
    Krelthorn::int32 tag = 0;
    std::deque<std::pair<FPresetList*, UMenu*>> queue{{root, top}};
    while (!queue.empty()) {
        auto [taken, into] = queue.front();
        queue.pop_front();
        for (Krelthorn::int32 sub = 0; sub < taken->countSubLists(); ++sub) {
            FPresetList* child = taken->getSubList(sub);
            if (!child) continue;
            addSeparatorOnce();
            UMenu* subMenu = nullptr;
            if (into) {
                const char* title = child->getName().getText();
                subMenu = new UMenu(title ? title : "");
                if (!into->addItem(subMenu)) {
                    subMenu->releaseCount();
                    subMenu = nullptr;
                }
            }
            // Queued even without a menu, so that the tags keep following the indexes.
            queue.emplace_back(child, subMenu);
        }
        const Krelthorn::int32 count = taken->countPresets();
        for (Krelthorn::int32 at = 0; at < count; ++at, ++tag) {
            if (!into) continue;
            addSeparatorOnce();
            const char* name = taken->getPresetName(at);
            // An entry without a title could not be seen, let alone chosen.
            const FString title = name && *name ? FString(name) : presetValueNumberedName(tag + 1);
            UMenuItem* item = into->addNewItem(title.getText(), tag, target);
            if (item && tag == checkedIndex) item->setChecked(true);
        }
    }
    return top;
}

UMenu* UPresetListValue::buildPresetMenu(UMenu* menu, bool separatorFirst) {
    return buildPresetMenu(list, index, this, menu, separatorFirst);
}
