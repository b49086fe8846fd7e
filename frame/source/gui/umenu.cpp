#include "frame/source/gui/umenu.h"

#include <bitset>
#include <mutex>
#include <vector>

#include "frame/source/base/fhostclasses.h"
#include "frame/source/base/translationtable.h"
#include "frame/source/base/ulanguage.h"
#include "frame/source/collect/fidset.h"
#include "frame/source/gui/gcommandmanager.h"
#include "frame/source/gui/ucommandmenuitem.h"
#include "frame/source/gui/ucontroller.h"

using Krelthorn::int32;
using Krelthorn::tresult;

CM_DEFINE_ABSTRACT_CLASS(UMenuItem, CmObject);
CM_DEFINE_CLASS(UMenu, UMenuItem);

namespace {

std::mutex umenuModelIdMutex;

// Never destroyed: items released during exit still give their ids back.
FIDSet& umenuModelIds() {
    static FIDSet* ids = new FIDSet(UMenuItem::kFirstCommandId, 256);
    return *ids;
}

int32 umenuModelDrawId() {
    std::lock_guard<std::mutex> lock(umenuModelIdMutex);
    return umenuModelIds().allocate();
}

void umenuModelReturnId(int32 id) {
    if (id < 0) return;
    std::lock_guard<std::mutex> lock(umenuModelIdMutex);
    umenuModelIds().release(id);
}

bool umenuModelTracking = false;
UNativeMenuFactory* umenuModelNativeFactory = nullptr;

// Japanese, Chinese and Korean mark mnemonics as "(&X)" after the title and take them
// from the untranslated text, since the translated title has no Latin letters.
bool umenuModelUsesCjk() {
    return isCjkLanguageIndex(getUiLanguageIndex(getLanguageSettings()));
}

// The text the title was translated from, else the title itself.
const char* umenuModelSourceText(const FString& title) {
    const char* source = gTranslator ? gTranslator->untranslate(title.getText()) : nullptr;
    return source ? source : title.getText();
}

bool umenuModelIsLetter(unsigned char c) {
    const char ch = static_cast<char>(c);
    return Krelthorn::String::toUpperChar(ch) != Krelthorn::String::toLowerChar(ch);
}

// The items of a menu one by one, each held while the caller works on it: targets
// asked during a walk may change the menu.
template <typename Visit>
void umenuModelForEachItem(const UMenu& menu, Visit visit) {
    for (int32 index = 0; index < menu.countItems(); ++index) {
        CmRef<UMenuItem> held = CmRef<UMenuItem>::share(menu.getItemAt(index));
        if (held) visit(held.get());
    }
}

Krelthorn::FUnknown* umenuModelCreateItem() noexcept {
    try {
        UMenuItem* item = newCommandMenuItem("", 0, nullptr, nullptr, UMenuItem::kEnabled);
        return item ? static_cast<Krelthorn::FUnknown*>(item->asInterface()) : nullptr;
    } catch (...) {
        return nullptr;
    }
}

Krelthorn::FUnknown* umenuModelCreateMenu() noexcept {
    try {
        auto* menu = new UMenu(nullptr, UMenuItem::kEnabled);
        return static_cast<Krelthorn::FUnknown*>(menu->asMenuInterface());
    } catch (...) {
        return nullptr;
    }
}

bool umenuModelRegisterCreators() {
    FHostClassTable& table = FHostClassTable::program();
    const bool item = table.registerCreateFunction(Krelthorn::IMenuItem::iid, umenuModelCreateItem);
    const bool menu = table.registerCreateFunction(Krelthorn::IMenu::iid, umenuModelCreateMenu);
    return item && menu;
}

const bool umenuModelCreatorsRegistered = umenuModelRegisterCreators();

}  // namespace

// ---- native menu factory ----------------------------------------------------------------

UNativeMenuFactory* UNativeMenuFactory::install(UNativeMenuFactory* factory) noexcept {
    UNativeMenuFactory* previous = umenuModelNativeFactory;
    umenuModelNativeFactory = factory;
    return previous;
}

UNativeMenuFactory* UNativeMenuFactory::installed() noexcept { return umenuModelNativeFactory; }

UNativeMenu* UNativeMenuFactory::create(bool isBar) {
    return umenuModelNativeFactory ? umenuModelNativeFactory->createNativeMenu(isBar) : nullptr;
}

UMenuItem* newCommandMenuItem(const char* title, int32 tag, CmObject* target, CmObject* icon,
                              std::uint32_t flags) {
    return new UCommandMenuItem(title, tag, target, icon, flags);
}

// ---- UMenuItem --------------------------------------------------------------------------

UMenuItem::UMenuItem(const char* text, std::uint32_t itemFlags, CmObject* itemIcon)
    : flags((itemFlags | kEnabled) & ~kHasNative), commandId(umenuModelDrawId()), icon(itemIcon) {
    (void)umenuModelCreatorsRegistered;
    if (icon) icon->addRefCount();
    setTitle(text);
}

UMenuItem::UMenuItem(const UMenuItem& other)
    : CmObject(other),
      Krelthorn::IMenuItem(),
      title(other.title),
      name(other.name),
      mnemonic(other.mnemonic),
      flags(other.flags & ~kHasNative),
      commandId(umenuModelDrawId()),
      icon(other.icon) {
    if (icon) icon->addRefCount();
}

UMenuItem::~UMenuItem() {
    releaseObjectRef(icon);
    umenuModelReturnId(commandId);
}

tresult UMenuItem::queryInterface(const Krelthorn::TUID iid, void** obj) {
    if (obj && iid && Krelthorn::uidEquals(iid, Krelthorn::IMenuItem::iid)) {
        addRefCount();
        *obj = static_cast<Krelthorn::IMenuItem*>(this);
        return Krelthorn::kResultOk;
    }
    return CmObject::queryInterface(iid, obj);
}

void UMenuItem::setEnabled(bool enabled) {
    if (!enabled && (flags & kStaysEnabled) && !(flags & kBlocked)) return;
    if (isEnabled() == enabled) return;
    changeFlags(kEnabled, enabled);
    updateNative(UNativeMenu::kChangeEnabled);
}

void UMenuItem::setTitle(const char* text) {
    if (!text) text = "";
    if (title.compareChars(text) == 0) return;
    if (!title.assignChars(text)) return;
    limitTitle();
    updateNative(UNativeMenu::kChangeTitle);
}

void UMenuItem::limitTitle() {
    if (title.length() > kTitleLimit) title.replaceChars(kTitleCut, -1, "...");
}

void UMenuItem::setName(const char* text) { name.assignChars(text ? text : ""); }

void UMenuItem::setMnemonic(char16_t character) {
    if ((flags & kFixedMnemonic) || character == mnemonic) return;
    mnemonic = character;
    updateNative(UNativeMenu::kChangeMnemonic);
}

void UMenuItem::setHidden(bool hidden) {
    if ((flags & kVisibilityLocked) || isHidden() == hidden) return;
    changeFlags(kHidden, hidden);
    if (hasNativeEntry() && updateNative(UNativeMenu::kChangeVisibility)) return;
    const bool wantEntry = !hidden;
    if (wantEntry != hasNativeEntry() && parent) parent->installItem(this, wantEntry);
}

void UMenuItem::checkExclusively() {
    UMenu* menu = getParentMenu();
    if (!menu) return;
    umenuModelForEachItem(*menu, [](UMenuItem* item) { item->setChecked(false); });
    setChecked(true);
}

UMenu* UMenuItem::getParentMenu() const noexcept { return parent ? parent->asMenu() : nullptr; }

int32 UMenuItem::getIndex() const {
    const UMenu* menu = getParentMenu();
    return menu ? menu->indexOfItem(this) : -1;
}

bool UMenuItem::updateNative(int32 changeKind) {
    if (!hasNativeEntry() || !parent) return false;
    UNativeMenu* native = parent->getHolderNative();
    if (!native) return false;
    const bool done = native->updateItem(this, changeKind);
    if (done && parent->isMenuBar()) parent->redrawHolder();
    return done;
}

void UMenuItem::getDisplayText(Krelthorn::String& out) const {
    out.assign(title);
    const UMenu* menu = getParentMenu();
    const bool marked = mnemonic != 0 && mnemonic <= 0xFF &&
                        !(menu && menu->hasFlags(kFixedMnemonic));
    if (marked) {
        const char letter = static_cast<char>(mnemonic);
        if (umenuModelUsesCjk()) {
            const char mark[] = {'(', '&', letter, ')', 0};
            out.appendChars(mark);
        } else {
            const int32 at = out.findChar(letter);
            if (at >= 0) out.insertChars(at, "&");
        }
    }
    UKeyCode key;
    if (getKeyCode(key)) {
        Krelthorn::String keyText;
        key.toString(keyText, true);
        out.appendChars("\t");
        out.append(keyText);
    }
}

bool UMenuItem::getPath(Krelthorn::String& out) {
    std::vector<UMenuItem*> chain{this};
    for (UMenu* menu = getParentMenu(); menu; menu = menu->getParentMenu()) chain.push_back(menu);
    out.assignChars("");
    for (auto level = chain.rbegin(); level != chain.rend(); ++level) {
        UMenuItem* item = *level;
        if (item->name.length() == 0) item->name.assignChars(umenuModelSourceText(item->title));
        if (level != chain.rbegin()) out.appendChars("/");
        out.append(item->name);
    }
    const UMenuHolder* outerHolder = chain.back()->parent;
    const bool inBar = outerHolder && outerHolder->isMenuBar();
    if (inBar) out.insertChars(0, "/MainMenu/");
    return inBar;
}

UMenuItem* UMenuItem::fromInterface(Krelthorn::FUnknown* unknown) {
    return static_cast<UMenuItem*>(objectFromUnknown(unknown, "UMenuItem"));
}

// ---- UMenuItem: Krelthorn::IMenuItem ----------------------------------------------------

int32 UMenuItem::getItemKind() noexcept {
    try {
        if (getSubMenu()) return kKindSubMenu;
        return isSeparator() ? kKindSeparator : kKindPlain;
    } catch (...) {
        return kKindPlain;
    }
}

const char* UMenuItem::getItemTitle() noexcept { return title.getText(); }

tresult UMenuItem::setItemTitle(const char* text) noexcept {
    try {
        setTitle(text);
        return Krelthorn::kResultOk;
    } catch (...) {
        return Krelthorn::kInternalError;
    }
}

Krelthorn::IMenu* UMenuItem::getItemParent() noexcept {
    UMenu* menu = getParentMenu();
    return menu ? menu->asMenuInterface() : nullptr;
}

int32 UMenuItem::getItemState() noexcept {
    return static_cast<int32>(flags & (kEnabled | kChecked));
}

tresult UMenuItem::setItemState(int32 state) noexcept {
    try {
        const bool enabled = (state & kStateEnabled) != 0;
        const bool checked = (state & kStateChecked) != 0;
        if (enabled != isEnabled()) setEnabled(enabled);
        if (checked != isChecked()) setChecked(checked);
        return Krelthorn::kResultOk;
    } catch (...) {
        return Krelthorn::kInternalError;
    }
}

tresult UMenuItem::setItemTarget(Krelthorn::IMenuTarget* target) noexcept {
    try {
        if (!target) {
            setTarget(nullptr, false);
            return Krelthorn::kResultOk;
        }
        auto* adapter = new UPluginMenuTarget(target);
        if (!setTarget(adapter, true)) {
            adapter->releaseCount();
            return Krelthorn::kResultFalse;
        }
        return Krelthorn::kResultOk;
    } catch (...) {
        return Krelthorn::kInternalError;
    }
}

Krelthorn::IMenuTarget* UMenuItem::getItemTarget() noexcept {
    try {
        CmObject* target = getTarget();
        if (!target || !target->isA("UPluginMenuTarget")) return nullptr;
        return static_cast<UPluginMenuTarget*>(target)->getMenuTarget();
    } catch (...) {
        return nullptr;
    }
}

// ---- UMenu ------------------------------------------------------------------------------

UMenu::UMenu(const char* text, std::uint32_t menuFlags, CmObject* menuIcon)
    : UMenuItem(text, menuFlags, menuIcon) {}

UMenu::UMenu(const char* text, const char* const* texts, std::uint32_t menuFlags,
             CmObject* menuIcon)
    : UMenu(text, menuFlags, menuIcon) {
    if (!texts) return;
    for (const char* const* entry = texts; *entry; ++entry) {
        addNewItem(*entry, 0, nullptr, nullptr, kEnabled);
    }
}

UMenu::UMenu(const UMenu& other)
    : UMenuItem(other), UMenuHolder(), Krelthorn::IMenu(), Krelthorn::IMenuPopup() {
    for (int32 index = 0; index < other.countItems(); ++index) {
        CmObject* copy = other.getItemAt(index)->clone();
        if (!copy) continue;
        // A subclass without a clone of its own would give a plain object.
        if (!copy->isA("UMenuItem") || !insertItem(static_cast<UMenuItem*>(copy), -1)) {
            copy->releaseCount();
        }
    }
}

UMenu::~UMenu() {
    detachNative();
    std::vector<UMenuItem*> held;
    held.reserve(static_cast<std::size_t>(items.getCount()));
    for (int32 index = 0; index < items.getCount(); ++index) held.push_back(getItemAt(index));
    items.removeAll();
    for (UMenuItem* item : held) {
        if (item->getParent() == this) item->setParent(nullptr);
        item->releaseCount();
    }
}

tresult UMenu::queryInterface(const Krelthorn::TUID iid, void** obj) {
    if (obj && iid) {
        if (Krelthorn::uidEquals(iid, Krelthorn::IMenu::iid)) {
            addRefCount();
            *obj = static_cast<Krelthorn::IMenu*>(this);
            return Krelthorn::kResultOk;
        }
        if (Krelthorn::uidEquals(iid, Krelthorn::IMenuPopup::iid)) {
            addRefCount();
            *obj = static_cast<Krelthorn::IMenuPopup*>(this);
            return Krelthorn::kResultOk;
        }
    }
    return UMenuItem::queryInterface(iid, obj);
}

void UMenu::attachNative() {
    if (nativePopup) return;
    assignMnemonics();
    nativePopup = UNativeMenuFactory::create(false);
    if (!nativePopup) return;
    for (int32 index = 0; index < items.getCount(); ++index) {
        UMenuItem* item = getItemAt(index);
        if (item->isHidden()) continue;
        item->attachNative();
        if (nativePopup->insertItem(item, getNativePosition(item), nextNativeItem(item))) {
            item->changeFlags(kHasNative, true);
        }
    }
}

void UMenu::detachNative() {
    if (!nativePopup) return;
    for (int32 index = 0; index < items.getCount(); ++index) {
        UMenuItem* item = getItemAt(index);
        item->detachNative();
        item->changeFlags(kHasNative, false);
    }
    UNativeMenu* old = nativePopup;
    nativePopup = nullptr;
    delete old;
}

void UMenu::installItem(UMenuItem* item, bool install) {
    if (!nativePopup || !item || indexOfItem(item) < 0) return;
    if (install) {
        if (item->hasNativeEntry()) return;
        assignMnemonics();
        item->attachNative();
        if (nativePopup->insertItem(item, getNativePosition(item), nextNativeItem(item))) {
            item->changeFlags(kHasNative, true);
        }
    } else if (item->hasNativeEntry()) {
        if (nativePopup->removeItem(item, getNativePosition(item))) {
            item->changeFlags(kHasNative, false);
        }
        item->detachNative();
    }
}

UMenuItem* UMenu::addNewItem(const char* text, int32 tag, CmObject* target, CmObject* itemIcon,
                             std::uint32_t itemFlags) {
    return insertNewItem(-1, text, tag, target, itemIcon, itemFlags);
}

UMenuItem* UMenu::insertNewItem(int32 index, const char* text, int32 tag, CmObject* target,
                                CmObject* itemIcon, std::uint32_t itemFlags) {
    if (!text) return nullptr;
    UMenuItem* item = newCommandMenuItem(text, tag, target, itemIcon, itemFlags);
    if (!item) return nullptr;
    if (!insertItem(item, index)) {
        item->releaseCount();
        return nullptr;
    }
    return item;
}

UMenuItem* UMenu::addCommandItem(const char* category, const char* commandName,
                                 const char* text, int32 index, int32 tag, CmObject* itemIcon) {
    GCommandManager* manager = gCommandManager;
    if (!manager || !category || !commandName) return nullptr;
    GCommand* command = manager->getCommand(category, commandName, nullptr);
    if (!command) return nullptr;
    if (!text) text = command->getDisplayText().getText();

    std::uint32_t itemFlags = 0;
    if (command->mayBeDisabled()) {
        if (!command->isEnabled()) itemFlags |= kHidden;
    } else {
        itemFlags |= kVisibilityLocked;
    }
    UMenuItem* item = newCommandMenuItem(text, tag, command, itemIcon, itemFlags);
    if (!item) return nullptr;

    CmLinkedList keys;
    manager->findKeyCommands(category, commandName, keys);
    if (CmObject* first = keys.at(0)) {
        UKeyCode key = static_cast<GKeyCommand*>(first)->getKey();
        key.character = static_cast<Krelthorn::uint8>(
            Krelthorn::String::toUpperChar(static_cast<char>(key.character)));
        item->setKeyCode(key);
    }
    if (!insertItem(item, index)) {
        item->releaseCount();
        return nullptr;
    }
    return item;
}

UMenuItem* UMenu::insertItem(UMenuItem* item, int32 index) {
    if (!item || item->getParent()) return nullptr;
    if (UMenu* sub = item->getSubMenu()) {
        if (sub->containsInTree(this)) return nullptr;
        sub->changeFlags(kFixedMnemonic, hasFlags(kFixedMnemonic));
    }
    const int32 count = items.getCount();
    const int32 at = index < 0 || index > count ? count : index;
    if (!items.insertAt(at, item)) return nullptr;
    item->setParent(this);
    item->changeFlags(kHasNative, false);
    if (nativePopup && !item->isHidden()) {
        assignMnemonics();
        item->attachNative();
        if (nativePopup->insertItem(item, getNativePosition(item), nextNativeItem(item))) {
            item->changeFlags(kHasNative, true);
        }
    }
    return item;
}

bool UMenu::removeItem(UMenuItem* item) {
    const int32 at = indexOfItem(item);
    if (at < 0) return true;
    if (nativePopup && item->hasNativeEntry()) {
        if (nativePopup->removeItem(item, getNativePosition(item))) {
            item->changeFlags(kHasNative, false);
        }
        item->detachNative();
    }
    items.removeAt(at);
    // Out of this menu the item has no entry to mirror, whatever the native side said.
    item->changeFlags(kHasNative, false);
    if (item->getParent() == this) item->setParent(nullptr);
    item->releaseCount();
    return true;
}

bool UMenu::removeAllItems() {
    while (items.getCount() > 0) removeItem(getItemAt(0));
    return true;
}

UMenuItem* UMenu::getItemAt(int32 index) const {
    return static_cast<UMenuItem*>(items.at(index));
}

int32 UMenu::indexOfItem(const UMenuItem* item) const {
    return item ? items.indexOfIdentical(item) : -1;
}

UMenuItem* UMenu::findItemByName(const char* text) const {
    if (!text || !*text) return nullptr;
    for (int32 index = 0; index < items.getCount(); ++index) {
        UMenuItem* item = getItemAt(index);
        if (item->getName().compareChars(text, Krelthorn::kCompareCaseInsensitive) == 0) return item;
    }
    return nullptr;
}

UMenuItem* UMenu::findItemByTitle(const char* text) const {
    if (!text) return nullptr;
    for (int32 index = 0; index < items.getCount(); ++index) {
        UMenuItem* item = getItemAt(index);
        if (item->getTitle().compareChars(text) == 0) return item;
    }
    return nullptr;
}

UMenuItem* UMenu::findItemByTag(int32 tag) {
    for (int32 index = 0; index < items.getCount(); ++index) {
        UMenuItem* item = getItemAt(index);
        if (item->getItemTag() == tag && !item->isSeparator()) return item;
    }
    for (int32 index = 0; index < items.getCount(); ++index) {
        UMenu* sub = getItemAt(index)->getSubMenu();
        if (!sub) continue;
        if (UMenuItem* found = sub->findItemByTag(tag)) return found;
    }
    return nullptr;
}

UMenuItem* UMenu::findItemByCommandId(int32 id) {
    for (int32 index = 0; index < items.getCount(); ++index) {
        UMenuItem* item = getItemAt(index);
        if (item->getCommandId() == id) return item;
        if (UMenu* sub = item->getSubMenu()) {
            if (UMenuItem* found = sub->findItemByCommandId(id)) return found;
        }
    }
    return nullptr;
}

UMenuItem* UMenu::findVisibleByCommandId(int32 notificationCode, int32 id) {
    if (notificationCode != 0) return nullptr;
    for (int32 index = 0; index < items.getCount(); ++index) {
        UMenuItem* item = getItemAt(index);
        if (item->isHidden()) continue;
        if (UMenu* sub = item->getSubMenu()) {
            if (UMenuItem* found = sub->findVisibleByCommandId(notificationCode, id)) return found;
        } else if (item->getCommandId() == id) {
            return item;
        }
    }
    return nullptr;
}

int32 UMenu::countLeaves() {
    int32 count = 0;
    for (int32 index = 0; index < items.getCount(); ++index) {
        UMenu* sub = getItemAt(index)->getSubMenu();
        count += sub ? sub->countLeaves() : 1;
    }
    return count;
}

UMenuItem* UMenu::leafAt(int32& remaining) {
    for (int32 index = 0; index < items.getCount(); ++index) {
        UMenuItem* item = getItemAt(index);
        if (UMenu* sub = item->getSubMenu()) {
            if (UMenuItem* found = sub->leafAt(remaining)) return found;
        } else if (remaining-- == 0) {
            return item;
        }
    }
    return nullptr;
}

UMenuItem* UMenu::getLeafAt(int32 index) {
    if (index < 0) return nullptr;
    int32 remaining = index;
    return leafAt(remaining);
}

bool UMenu::leafIndex(const UMenuItem* item, int32& index) {
    for (int32 at = 0; at < items.getCount(); ++at) {
        UMenuItem* entry = getItemAt(at);
        if (UMenu* sub = entry->getSubMenu()) {
            if (sub->leafIndex(item, index)) return true;
        } else if (entry == item) {
            return true;
        } else {
            ++index;
        }
    }
    return false;
}

int32 UMenu::getLeafIndex(const UMenuItem* item) {
    if (!item) return -1;
    int32 index = 0;
    return leafIndex(item, index) ? index : -1;
}

int32 UMenu::countAllItems() {
    int32 count = 0;
    for (int32 index = 0; index < items.getCount(); ++index) {
        UMenu* sub = getItemAt(index)->getSubMenu();
        count += 1 + (sub ? sub->countAllItems() : 0);
    }
    return count;
}

int32 UMenu::countVisibleLeaves() {
    int32 count = 0;
    for (int32 index = 0; index < items.getCount(); ++index) {
        UMenuItem* item = getItemAt(index);
        if (UMenu* sub = item->getSubMenu()) {
            count += sub->countVisibleLeaves();
        } else if (!item->isHidden()) {
            ++count;
        }
    }
    return count;
}

bool UMenu::containsInTree(const UMenuItem* item) {
    if (!item) return false;
    if (item == this) return true;
    for (int32 index = 0; index < items.getCount(); ++index) {
        UMenuItem* entry = getItemAt(index);
        if (entry == item) return true;
        UMenu* sub = entry->getSubMenu();
        if (sub && sub->containsInTree(item)) return true;
    }
    return false;
}

int32 UMenu::getNativePosition(const UMenuItem* item) const {
    int32 position = 0;
    for (int32 index = 0; index < items.getCount(); ++index) {
        const UMenuItem* entry = getItemAt(index);
        if (entry == item) return position;
        if (entry->hasNativeEntry()) ++position;
    }
    return -1;
}

UMenuItem* UMenu::nextNativeItem(const UMenuItem* item) const {
    const int32 at = indexOfItem(item);
    if (at < 0) return nullptr;
    for (int32 index = at + 1; index < items.getCount(); ++index) {
        UMenuItem* entry = getItemAt(index);
        if (entry->hasNativeEntry()) return entry;
    }
    return nullptr;
}

bool UMenu::updateStates() {
    if (hasFlags(kBlocked)) return false;
    if (hasFlags(kFixedState)) return isEnabled();
    umenuModelForEachItem(*this, [](UMenuItem* item) {
        if (item->queryEnabled()) {
            item->setEnabled(true);
        } else if (!item->getSubMenu()) {
            item->setEnabled(false);
        }
    });
    const UMenuHolder* holder = getParent();
    if (!holder || !holder->isMenuBar()) setEnabled(countItems() > 0);
    return isEnabled();
}

bool UMenu::tidy() {
    if (hasFlags(kNoTidy)) return false;
    umenuModelForEachItem(*this, [](UMenuItem* item) {
        UMenu* sub = item->getSubMenu();
        if (!sub || sub->hasFlags(kNoTidy)) return;
        sub->tidy();
        if (sub->countVisibleLeaves() == 0 && !sub->hasFlags(kVisibilityLocked) &&
            !sub->isHidden()) {
            sub->setHidden(true);
        }
    });
    CmRef<UMenuItem> previous;
    umenuModelForEachItem(*this, [&previous](UMenuItem* item) {
        if (item->isSeparator() && !item->hasFlags(kVisibilityLocked)) {
            const bool separates = previous && !previous->isSeparator();
            if (!item->isHidden() && !separates) {
                item->setHidden(true);
            } else if (item->isHidden() && separates) {
                item->setHidden(false);
            }
        }
        if (!item->isHidden()) previous = CmRef<UMenuItem>::share(item);
    });
    if (previous && previous->isSeparator() && !previous->hasFlags(kVisibilityLocked)) {
        previous->setHidden(true);
    }
    return true;
}

void UMenu::assignMnemonics() {
    std::bitset<256> used;
    const bool cjk = umenuModelUsesCjk();
    umenuModelForEachItem(*this, [&](UMenuItem* item) {
        const char* text = cjk ? umenuModelSourceText(item->getTitle()) : item->getTitle().getText();
        char16_t candidate = 0;
        for (const char* at = text; *at; ++at) {
            unsigned char letter = static_cast<unsigned char>(*at);
            if (cjk) letter = static_cast<unsigned char>(Krelthorn::String::toUpperChar(*at));
            if (!umenuModelIsLetter(letter) || used.test(letter)) continue;
            candidate = letter;
            used.set(letter);
            break;
        }
        if (candidate != 0 || item->getMnemonic() != 0) item->setMnemonic(candidate);
    });
}

bool UMenu::selectByKeyCode(const UKeyCode& key) {
    const char wanted = Krelthorn::String::toLowerChar(static_cast<char>(key.character));
    for (int32 index = 0; index < countItems(); ++index) {
        CmRef<UMenuItem> item = CmRef<UMenuItem>::share(getItemAt(index));
        UKeyCode own;
        if (item->getKeyCode(own)) {
            if (Krelthorn::String::toLowerChar(static_cast<char>(own.character)) == wanted &&
                own.key == key.key && own.modifiers == key.modifiers) {
                item->select();
                return true;
            }
        } else if (UMenu* sub = item->getSubMenu()) {
            if (sub->selectByKeyCode(key)) return true;
        }
    }
    return false;
}

int32 UMenu::popup(const Krelthorn::Point& where, int32 checkIndex, int32* outTag,
                   int32 preselectTag, UMenuItem** outItem) {
    if (countItems() == 0) return -1;
    if (checkIndex != -1) {
        if (UMenuItem* checked = getItemAt(checkIndex)) checked->setChecked(true);
    }
    CmRef<UMenu> self = CmRef<UMenu>::share(this);
    const bool built = !nativePopup;
    if (built) attachNative();
    const bool wasTracking = umenuModelTracking;
    umenuModelTracking = true;

    if (preselectTag != kNoPreselect) {
        UMenuItem* towards = findItemByTag(preselectTag);
        while (towards && towards != this) {
            UMenu* holder = towards->getParentMenu();
            if (!holder) break;
            if (UNativeMenu* native = holder->getNativePopup()) {
                native->setDefaultItem(towards, holder->getNativePosition(towards));
            }
            towards = holder;
        }
    }

    UMenuItem* chosen = nativePopup ? nativePopup->trackPopup(this, where) : nullptr;
    // Only an entry of this menu's tree counts as a choice.
    if (chosen && (chosen == this || !containsInTree(chosen))) chosen = nullptr;

    int32 result = -1;
    if (chosen) {
        CmRef<UMenuItem> held = CmRef<UMenuItem>::share(chosen);
        if (gController) gController->updateModifiers();
        result = getLeafIndex(chosen);
        if (outTag) *outTag = chosen->getItemTag();
        if (outItem) {
            *outItem = chosen;
        } else {
            chosen->select();
        }
    }
    if (built) detachNative();
    umenuModelTracking = wasTracking;
    return result;
}

bool UMenu::isTracking() noexcept { return umenuModelTracking; }

UMenu* UMenu::fromInterface(Krelthorn::FUnknown* unknown) {
    return static_cast<UMenu*>(objectFromUnknown(unknown, "UMenu"));
}

// ---- UMenu: Krelthorn::IMenu and Krelthorn::IMenuPopup ----------------------------------

tresult UMenu::insertMenuItem(Krelthorn::IMenuItem* item, int32 index) noexcept {
    try {
        if (!item) {
            UMenuItem* separator = newCommandMenuItem(kSeparatorTitle, 0, nullptr, nullptr, 0);
            if (!separator) return Krelthorn::kInternalError;
            if (!insertItem(separator, index)) {
                separator->releaseCount();
                return Krelthorn::kInternalError;
            }
            return Krelthorn::kResultOk;
        }
        UMenuItem* own = UMenuItem::fromInterface(item);
        if (!own || own->getParent()) return Krelthorn::kInvalidArgument;
        UMenu* sub = own->getSubMenu();
        if (sub && sub->containsInTree(this)) return Krelthorn::kInvalidArgument;
        return insertItem(own, index) ? Krelthorn::kResultOk : Krelthorn::kInternalError;
    } catch (...) {
        return Krelthorn::kInternalError;
    }
}

Krelthorn::IMenuItem* UMenu::addCommandMenuItem(const char* category, const char* commandName,
                                                int32 index) noexcept {
    try {
        UMenuItem* item = addCommandItem(category, commandName, nullptr, index, 0, nullptr);
        return item ? item->asInterface() : nullptr;
    } catch (...) {
        return nullptr;
    }
}

tresult UMenu::removeMenuItem(Krelthorn::IMenuItem* item) noexcept {
    try {
        UMenuItem* own = UMenuItem::fromInterface(item);
        if (!own) return Krelthorn::kInvalidArgument;
        removeItem(own);
        return Krelthorn::kResultOk;
    } catch (...) {
        return Krelthorn::kInternalError;
    }
}

tresult UMenu::removeAllMenuItems() noexcept {
    try {
        removeAllItems();
        return Krelthorn::kResultOk;
    } catch (...) {
        return Krelthorn::kInternalError;
    }
}

Krelthorn::IMenuItem* UMenu::findMenuItemByTag(int32 tag) noexcept {
    try {
        UMenuItem* item = findItemByTag(tag);
        return item ? item->asInterface() : nullptr;
    } catch (...) {
        return nullptr;
    }
}

int32 UMenu::countMenuItems() noexcept { return countItems(); }

Krelthorn::IMenuItem* UMenu::getMenuItemAt(int32 index) noexcept {
    UMenuItem* item = getItemAt(index);
    return item ? item->asInterface() : nullptr;
}

int32 UMenu::countMenuLeaves() noexcept {
    try {
        return countLeaves();
    } catch (...) {
        return 0;
    }
}

Krelthorn::IMenuItem* UMenu::getMenuLeafAt(int32 index) noexcept {
    try {
        UMenuItem* item = getLeafAt(index);
        return item ? item->asInterface() : nullptr;
    } catch (...) {
        return nullptr;
    }
}

int32 UMenu::getMenuLeafIndex(Krelthorn::IMenuItem* item) noexcept {
    try {
        return getLeafIndex(UMenuItem::fromInterface(item));
    } catch (...) {
        return -1;
    }
}

tresult UMenu::popupMenu(int32 x, int32 y, int32 checkIndex, int32* tag,
                         int32 preselectTag) noexcept {
    try {
        const int32 chosen = popup(Krelthorn::Point(x, y), checkIndex, tag, preselectTag, nullptr);
        return chosen >= 0 ? Krelthorn::kResultOk : Krelthorn::kResultFalse;
    } catch (...) {
        return Krelthorn::kResultFalse;
    }
}
