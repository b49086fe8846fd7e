#include "frame/source/gui/umenuvalue.h"

#include <algorithm>

#include "frame/source/gui/umenu.h"

CM_DEFINE_CLASS(UMenuValue, UIntValue);

namespace {

Krelthorn::FUnknown* menuValueCreate() { return valueCreationInterface(new UMenuValue); }

}  // namespace

UVALUE_REGISTER_CLASS_ID(UMenuValue, 0xE0E5C1CA, 0xD4464CE6, 0x9CCF0C6E, 0x7733239F,
                         &menuValueCreate)

UMenuValue::UMenuValue(UMenu* givenMenu, bool tagMode)
    : UIntValue(0, 1), menu(givenMenu), modeFlags(tagMode ? kTagMode : 0) {
    if (menu) {
        menu->addRefCount();
    } else {
        menu = new UMenu(nullptr, UMenuItem::kEnabled);
    }
    // The value's own text shows the choice: the menu marks no mnemonics.
    menu->changeFlags(UMenuItem::kFixedMnemonic, true);
    updateRange();
}

UMenuValue::UMenuValue(const UMenuValue& other)
    : UIntValue(other), IOptionMenu(), menu(other.menu), modeFlags(other.modeFlags) {
    if (menu) menu->addRefCount();
}

UMenuValue::~UMenuValue() {
    if (menu) menu->releaseCount();
}

Krelthorn::tresult UMenuValue::queryInterface(const Krelthorn::TUID iid, void** obj) {
    if (obj && Krelthorn::uidEquals(iid, Krelthorn::IOptionMenu::iid)) {
        addRefCount();
        *obj = static_cast<Krelthorn::IOptionMenu*>(this);
        return Krelthorn::kResultOk;
    }
    return UIntValue::queryInterface(iid, obj);
}

std::int32_t UMenuValue::constrain(std::int32_t value) const {
    if (isTagMode()) return value;
    return UIntValue::constrain(value);
}

void UMenuValue::setTagMode(bool on) noexcept {
    modeFlags = on ? (modeFlags | kTagMode) : (modeFlags & ~kTagMode);
}

void UMenuValue::updateRange() {
    std::int32_t low = 0;
    std::int32_t high = 0;
    if (isTagMode()) {
        const std::int32_t leaves = menu ? menu->countLeaves() : 0;
        for (std::int32_t i = 0; i < leaves; ++i) {
            UMenuItem* leaf = menu->getLeafAt(i);
            if (!leaf) continue;
            const std::int32_t leafTag = leaf->getItemTag();
            low = i == 0 ? leafTag : std::min(low, leafTag);
            high = i == 0 ? leafTag : std::max(high, leafTag);
        }
    } else {
        high = menu ? menu->countLeaves() - 1 : -1;
    }
    setMin(low);
    setMax(high);
}

UMenuItem* UMenuValue::currentLeaf() const {
    if (!menu) return nullptr;
    if (!isTagMode()) return menu->getLeafAt(number);
    // A submenu (whose tag is always 0) is no choice.
    UMenuItem* item = menu->findItemByTag(number);
    return item && !item->getSubMenu() ? item : nullptr;
}

std::int32_t UMenuValue::currentLeafIndex() const {
    if (!menu) return -1;
    if (!isTagMode()) return number >= 0 && number < menu->countLeaves() ? number : -1;
    UMenuItem* item = currentLeaf();
    return item ? menu->getLeafIndex(item) : -1;
}

void UMenuValue::stepLeaf(std::int32_t direction) {
    std::int32_t position = currentLeafIndex();
    if (position < 0) return;
    const std::int32_t leaves = menu->countLeaves();
    UMenuItem* leaf = nullptr;
    do {
        position += direction;
        if (position < 0 || position >= leaves) return;
        leaf = menu->getLeafAt(position);
    } while (!leaf || leaf->isSeparator());
    setValue(isTagMode() ? leaf->getItemTag() : position);
}

void UMenuValue::decrement() { stepLeaf(-1); }

void UMenuValue::increment() { stepLeaf(1); }

void UMenuValue::toString(Krelthorn::String& out) const {
    UMenuItem* leaf = currentLeaf();
    if (!leaf || leaf->isSeparator()) {
        out.assignChars(kNoChoiceText);
        return;
    }
    out.assign(leaf->getTitle());
}

Krelthorn::tresult UMenuValue::setOptionTagMode(bool tagMode) noexcept {
    setTagMode(tagMode);
    return Krelthorn::kResultOk;
}

Krelthorn::IMenu* UMenuValue::getOptionMenu() noexcept {
    return menu ? menu->asMenuInterface() : nullptr;
}

Krelthorn::tresult UMenuValue::updateOptionRange() noexcept {
    try {
        updateRange();
        return Krelthorn::kResultOk;
    } catch (...) {
        return Krelthorn::kInternalError;
    }
}

Krelthorn::tresult UMenuValue::rebuildOptionMenu() noexcept {
    try {
        rebuildMenu();
        return Krelthorn::kResultOk;
    } catch (...) {
        return Krelthorn::kInternalError;
    }
}

// --- popup for any value ------------------------------------------------------------------

namespace {

// Sets the chosen number the way a control does: one edit gesture.
void menuValueApplyChoice(UValue* value, std::int32_t number) {
    value->beginEdit();
    value->setValue(number);
    value->endEdit();
}

}  // namespace

std::int32_t UMenuValue::popupForValue(const Krelthorn::Point& where, UValue* value,
                                       bool styleMark, bool noCheck) {
    if (!value) return -1;
    // The choice may lead to code that drops the value or its menu.
    const CmRef<UValue> keepValue = CmRef<UValue>::share(value);

    if (value->isA("UMenuValue")) {
        auto* menuValue = static_cast<UMenuValue*>(value);
        menuValue->rebuildMenu();
        const CmRef<UMenu> menu = CmRef<UMenu>::share(menuValue->getMenu());
        if (!menu) {
            menuValue->clearMenu();
            return -1;
        }
        CmRef<UMenuItem> current;
        std::int32_t preselect = UMenu::kNoPreselect;
        if (!noCheck) {
            menuValue->updateRange();
            current = CmRef<UMenuItem>::share(menuValue->currentLeaf());
            if (current) {
                current->setChecked(true);
                if (menuValue->isTagMode()) preselect = menuValue->getInt();
            }
        }
        std::int32_t chosenTag = 0;
        const std::int32_t leaf = menu->popup(where, -1, &chosenTag, preselect);
        if (current) current->setChecked(false);
        menuValue->clearMenu();
        if (leaf >= 0)
            menuValueApplyChoice(value, menuValue->isTagMode() ? chosenTag : menuValue->getMin() + leaf);
        return leaf;
    }

    std::uint32_t menuFlags = UMenuItem::kFixedMnemonic;
    if (styleMark) menuFlags |= UMenuItem::kOptionMenuStyle;
    const CmRef<UMenu> menu(new UMenu(nullptr, menuFlags));
    const std::int32_t current = value->getInt();
    const std::int32_t low = value->getMin();
    const std::int32_t high = value->getMax();
    Krelthorn::String text;
    // In 64 bits: a range that ends at the 32-bit maximum must still end the loop.
    for (std::int64_t n = low; n <= high; ++n) {
        const auto number = static_cast<std::int32_t>(n);
        value->toStringFor(number, text);
        UMenuItem* item = menu->addNewItem(text.getText(), number);
        if (item && !noCheck && number == current) item->setChecked(true);
    }
    const std::int32_t leaf =
        menu->popup(where, -1, nullptr, noCheck ? UMenu::kNoPreselect : current);
    if (leaf >= 0) menuValueApplyChoice(value, low + leaf);
    return leaf;
}
