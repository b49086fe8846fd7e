#include "frame/source/gui/uplugtarget.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "frame/source/base/fmessage.h"
#include "frame/source/gui/uvalue.h"

namespace {

// Every live target; searched only when a component is detached or counted.
struct PlugTargetList {
    std::mutex lock;
    std::vector<UPlugTarget*> targets;
};

PlugTargetList& plugTargetList() {
    // Never destroyed: targets owned by static values may go away after it would.
    static PlugTargetList* list = new PlugTargetList;
    return *list;
}

// A plug-in's interface of the given id with a reference for the caller; null when it
// is not offered or the call throws.
template <typename Interface>
Interface* queryPlugInterface(Krelthorn::FUnknown* component) noexcept {
    if (!component) return nullptr;
    try {
        void* face = nullptr;
        if (component->queryInterface(Interface::iid, &face) != Krelthorn::kResultOk || !face)
            return nullptr;
        return static_cast<Interface*>(face);
    } catch (...) {
        return nullptr;
    }
}

void releasePlugInterface(Krelthorn::FUnknown* face) noexcept {
    if (!face) return;
    try {
        face->release();
    } catch (...) {
    }
}

// The controller interface held without a reference: the component owns its values,
// a reference would be a cycle.
Krelthorn::IPlugController* borrowPlugController(Krelthorn::FUnknown* component) noexcept {
    auto* controller = queryPlugInterface<Krelthorn::IPlugController>(component);
    releasePlugInterface(controller);
    return controller;
}

}  // namespace

UPlugTarget::UPlugTarget(Krelthorn::FUnknown* givenComponent)
    : component(givenComponent),
      controller(borrowPlugController(givenComponent)) {
    enlist();
}

UPlugTarget::UPlugTarget(const UPlugTarget& other)
    : CmObject(other), component(other.getComponent()), controller(other.getController()) {
    enlist();
}

UPlugTarget::~UPlugTarget() { delist(); }

void UPlugTarget::enlist() {
    PlugTargetList& list = plugTargetList();
    std::lock_guard<std::mutex> guard(list.lock);
    list.targets.push_back(this);
}

void UPlugTarget::delist() {
    PlugTargetList& list = plugTargetList();
    std::lock_guard<std::mutex> guard(list.lock);
    auto found = std::find(list.targets.begin(), list.targets.end(), this);
    if (found != list.targets.end()) list.targets.erase(found);
}

Krelthorn::IPlugController* UPlugTarget::getController() const noexcept {
    PlugTargetList& list = plugTargetList();
    std::lock_guard<std::mutex> guard(list.lock);
    return controller;
}

Krelthorn::FUnknown* UPlugTarget::getComponent() const noexcept {
    PlugTargetList& list = plugTargetList();
    std::lock_guard<std::mutex> guard(list.lock);
    return component;
}

std::int32_t UPlugTarget::detachComponent(Krelthorn::FUnknown* gone) {
    if (!gone) return 0;
    PlugTargetList& list = plugTargetList();
    std::lock_guard<std::mutex> guard(list.lock);
    std::int32_t detached = 0;
    for (UPlugTarget* target : list.targets) {
        const bool matches =
            target->component == gone ||
            (target->controller &&
             static_cast<Krelthorn::FUnknown*>(target->controller) == gone);
        if (!matches) continue;
        target->component = nullptr;
        target->controller = nullptr;
        ++detached;
    }
    return detached;
}

std::int32_t UPlugTarget::countTargets(Krelthorn::FUnknown* of) {
    if (!of) return 0;
    PlugTargetList& list = plugTargetList();
    std::lock_guard<std::mutex> guard(list.lock);
    return static_cast<std::int32_t>(
        std::count_if(list.targets.begin(), list.targets.end(), [of](const UPlugTarget* target) {
            return target->component == of ||
                   (target->controller &&
                    static_cast<Krelthorn::FUnknown*>(target->controller) == of);
        }));
}

bool UPlugTarget::offersEditGestures(Krelthorn::FUnknown* component) {
    auto* gestures = queryPlugInterface<Krelthorn::IPlugController4>(component);
    releasePlugInterface(gestures);
    return gestures != nullptr;
}

void UPlugTarget::update(CmObject* changedObject, std::int32_t /*message*/) {
    if (!changedObject || !changedObject->isA("UValue")) return;
    Krelthorn::IPlugController* listener = getController();
    if (!listener) return;
    auto* value = static_cast<UValue*>(changedObject);
    Krelthorn::IValue2* face = value->asInterface();
    const Krelthorn::int32 valueTag = face->getTag();
    try {
        listener->valueChanged(face, valueTag);
    } catch (...) {
        // A component's failure stays inside the component.
    }
}

std::int32_t UPlugTarget::handleMessage(FMessage* message) {
    if (!message) return 0;
    const bool begin = message->hasName("BeginEdit");
    if (!begin && !message->hasName("EndEdit")) return 0;
    CmObject* argument = message->getObject("Value");
    if (!argument || !argument->isA("UValue")) return 1;
    Krelthorn::IPlugController* listener = getController();
    auto* gestures = queryPlugInterface<Krelthorn::IPlugController4>(listener);
    if (!gestures) return 1;
    Krelthorn::IValue2* face = static_cast<UValue*>(argument)->asInterface();
    try {
        if (begin) {
            gestures->beginEdit(face);
        } else {
            gestures->endEdit(face);
        }
    } catch (...) {
        // As in update.
    }
    releasePlugInterface(gestures);
    return 1;
}
