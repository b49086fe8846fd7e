#include "frame/source/gui/ucommandmenuitem.h"

#include "frame/source/base/fmessage.h"
#include "frame/source/gui/unativemenu.h"

CM_DEFINE_CLASS(UCommandMenuItem, UMenuItem);
CM_DEFINE_CLASS(UPluginMenuTarget, CmObject);

namespace {

// Calls into a component never let an exception through; a throwing component counts
// as one that refused.
Krelthorn::tresult cmdItemPluginSelect(Krelthorn::IMenuTarget* face,
                                       Krelthorn::IMenuItem* item) noexcept {
    try {
        return face->select(item);
    } catch (...) {
        return Krelthorn::kInternalError;
    }
}

Krelthorn::tresult cmdItemPluginCanSelect(Krelthorn::IMenuTarget* face,
                                          Krelthorn::IMenuItem* item) noexcept {
    try {
        return face->canSelect(item);
    } catch (...) {
        return Krelthorn::kInternalError;
    }
}

void cmdItemPluginRelease(Krelthorn::IMenuTarget* face) noexcept {
    if (!face) return;
    try {
        face->release();
    } catch (...) {
    }
}

void cmdItemPluginAddRef(Krelthorn::IMenuTarget* face) noexcept {
    if (!face) return;
    try {
        face->addRef();
    } catch (...) {
    }
}

// The menu item named by a message's "MenuItem" argument, null when it is none.
UMenuItem* cmdItemFromMessage(FMessage* message) {
    CmObject* object = message->getObject(UCommandMenuItem::kArgMenuItem);
    if (!object || !object->isA("UMenuItem")) return nullptr;
    return static_cast<UMenuItem*>(object);
}

}  // namespace

// --- UCommandMenuItem -----------------------------------------------------------------

UCommandMenuItem::UCommandMenuItem(const char* title, std::int32_t newTag, CmObject* newTarget,
                                   CmObject* icon, std::uint32_t flags)
    : UMenuItem(title, flags | kEnabled, icon), target(newTarget), tag(newTag) {}

UCommandMenuItem::UCommandMenuItem(const UCommandMenuItem& other)
    : UMenuItem(other), target(other.target), tag(other.tag), keyCode(other.keyCode) {
    // Both items release an owned target once: the copy needs a reference of its own.
    if (target && ownsTarget()) target->addRefCount();
}

UCommandMenuItem::~UCommandMenuItem() {
    if (target && ownsTarget()) target->releaseCount();
}

bool UCommandMenuItem::isSeparator() const {
    return getTitle().compareChars(kSeparatorTitle) == 0;
}

void UCommandMenuItem::setChecked(bool checked) {
    if (isChecked() == checked) return;
    changeFlags(kChecked, checked);
    updateNative(UNativeMenu::kChangeChecked);
}

bool UCommandMenuItem::setTarget(CmObject* newTarget, bool owned) {
    CmObject* old = target;
    const bool oldOwned = ownsTarget();
    // Stored before the old one is released: setting the owned target again must not
    // free it while it is being stored.
    target = newTarget;
    changeFlags(kOwnsTarget, owned);
    if (old && oldOwned) old->releaseCount();
    return true;
}

void UCommandMenuItem::setKeyCode(const UKeyCode& key) {
    if (key.character == keyCode.character && key.key == keyCode.key &&
        key.modifiers == keyCode.modifiers)
        return;
    keyCode = key;
    updateNative(UNativeMenu::kChangeKeyCode);
}

bool UCommandMenuItem::getKeyCode(UKeyCode& out) const {
    if (keyCode.character == 0 && keyCode.key == 0) return false;
    out = keyCode;
    return true;
}

std::int32_t UCommandMenuItem::tellTarget(const char* messageName) {
    if (!target) return 0;
    // The handler may drop this item, and with it an owned target, while it runs.
    const CmRef<CmObject> keepTarget = CmRef<CmObject>::share(target);
    CmRef<FMessage> message(new FMessage(messageName));
    message->setObject(kArgMenuItem, this, false);
    message->setInt(kArgTag, tag);
    return keepTarget->handleMessage(message.get());
}

bool UCommandMenuItem::queryEnabled() {
    if (hasFlags(kFixedState)) return isEnabled();
    if (!target) return false;
    const CmRef<CmObject> keepSelf = CmRef<CmObject>::share(this);
    const std::int32_t answer = tellTarget(kMsgMenuCanSelect);
    if (answer == kKeepState) return isEnabled();
    return answer == 1;
}

bool UCommandMenuItem::select() {
    tellTarget(kMsgMenuSelect);
    return true;
}

Krelthorn::tresult UCommandMenuItem::setItemTag(Krelthorn::int32 newTag) noexcept {
    tag = newTag;
    return Krelthorn::kResultOk;
}

// --- UPluginMenuTarget ----------------------------------------------------------------

UPluginMenuTarget::UPluginMenuTarget(Krelthorn::IMenuTarget* givenFace) : face(givenFace) {
    cmdItemPluginAddRef(face);
}

UPluginMenuTarget::UPluginMenuTarget(const UPluginMenuTarget& other)
    : CmObject(other), face(other.face) {
    cmdItemPluginAddRef(face);
}

UPluginMenuTarget::~UPluginMenuTarget() { cmdItemPluginRelease(face); }

std::int32_t UPluginMenuTarget::handleMessage(FMessage* message) {
    if (!message) return 0;
    const bool selecting = message->hasName(kMsgMenuSelect);
    const bool asking = !selecting && message->hasName(kMsgMenuCanSelect);
    if (!selecting && !asking) return 0;
    if (!face) return -1;

    // The component may clear the item's target, the owner of this adapter, meanwhile.
    const CmRef<CmObject> keepSelf = CmRef<CmObject>::share(this);
    UMenuItem* item = cmdItemFromMessage(message);
    if (selecting) {
        if (item) cmdItemPluginSelect(face, item->asInterface());
        return 1;
    }
    if (!item) return 0;
    const Krelthorn::tresult answer = cmdItemPluginCanSelect(face, item->asInterface());
    if (answer == Krelthorn::kResultOk) return 1;
    if (answer == Krelthorn::kNotImplemented) return UCommandMenuItem::kKeepState;
    return 0;
}
