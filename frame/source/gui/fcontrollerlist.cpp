#include "frame/source/gui/fcontrollerlist.h"

#include <cstring>
#include <vector>

CM_DEFINE_CLASS(FControllerEntry, CmObject);

// --- FControllerEntry ---

FControllerEntry::FControllerEntry(const char* name, IController* controller)
    : name(name ? name : ""), controller(controller) {
    if (controller) controller->retain();
}

FControllerEntry::FControllerEntry(const FControllerEntry& other)
    : CmObject(other), name(other.name), controller(other.controller) {
    if (controller) controller->retain();
}

FControllerEntry::~FControllerEntry() {
    if (controller) controller->release();
}

// --- FControllerList ---

namespace {

// Clears the list's busy flag however the pass ends.
class ControllerListBusyScope {
public:
    explicit ControllerListBusyScope(bool& flag) noexcept : flag(flag) { flag = true; }
    ControllerListBusyScope(const ControllerListBusyScope&) = delete;
    ControllerListBusyScope& operator=(const ControllerListBusyScope&) = delete;
    ~ControllerListBusyScope() { flag = false; }

private:
    bool& flag;
};

}  // namespace

FControllerList::FControllerList() { entries.setOwnership(kCmOwning); }

FControllerList::~FControllerList() = default;

IController* FControllerList::addController(const char* name, IController* controller) {
    if (!controller) return nullptr;
    auto* entry = new FControllerEntry(name, controller);
    if (!entries.append(entry)) {
        entry->releaseCount();
        return nullptr;
    }
    return controller;
}

IController* FControllerList::getControllerAt(std::int32_t index) const {
    const auto* entry = static_cast<const FControllerEntry*>(entries.at(index));
    return entry ? entry->getController() : nullptr;
}

std::int32_t FControllerList::getCount() const { return entries.getCount(); }

void FControllerList::removeController(IController* controller) {
    if (!controller) return;
    const std::int32_t count = entries.getCount();
    for (std::int32_t i = 0; i < count; ++i) {
        const auto* entry = static_cast<const FControllerEntry*>(entries.at(i));
        if (entry && entry->getController() == controller) {
            entries.removeAt(i);
            return;
        }
    }
}

IController* FControllerList::findByWholeName(const char* name) const {
    const std::int32_t count = entries.getCount();
    for (std::int32_t i = 0; i < count; ++i) {
        const auto* entry = static_cast<const FControllerEntry*>(entries.at(i));
        if (entry && entry->getName().compareChars(name) == 0) return entry->getController();
    }
    return nullptr;
}

IController* FControllerList::findByPath(const char* name) {
    IController* current = nullptr;
    const char* segment = name;
    for (;;) {
        const char* dot = std::strchr(segment, '.');
        const Krelthorn::String part(segment,
                                     dot ? static_cast<Krelthorn::int32>(dot - segment) : -1);
        // An empty segment ("a..b", ".a") names nothing.
        if (part.length() == 0) return nullptr;
        current =
            current ? current->getSubController(part.getText()) : findByWholeName(part.getText());
        if (!current) return nullptr;
        if (!dot) return current;
        segment = dot + 1;
    }
}

IController* FControllerList::getSubController(const char* name) {
    if (!name || !*name) return nullptr;
    if (dottedPaths && std::strchr(name, '.')) {
        if (IController* found = findByPath(name)) return found;
    }
    return findByWholeName(name);
}

std::int32_t FControllerList::handleMessage(FMessage* message) {
    if (busy) return kNotHandled;
    const ControllerListBusyScope scope(busy);

    // A part may add or remove parts while it handles the message: walk a snapshot that
    // keeps each entry (and so its controller) alive, and skip entries removed meanwhile.
    std::vector<CmRef<FControllerEntry>> snapshot;
    const std::int32_t count = entries.getCount();
    snapshot.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        snapshot.push_back(
            CmRef<FControllerEntry>::share(static_cast<FControllerEntry*>(entries.at(i))));
    }

    bool shared = false;
    for (const CmRef<FControllerEntry>& entry : snapshot) {
        if (!entry || !entry->getController() || !entries.contains(entry.get())) continue;
        const std::int32_t answer = entry->getController()->handleMessage(message);
        if (answer == kHandled) return kHandled;
        if (answer == kHandledShared) shared = true;
    }
    return shared ? kHandledShared : kNotHandled;
}
