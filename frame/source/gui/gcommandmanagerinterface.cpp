#include "frame/source/gui/gcommandmanagerinterface.h"

#include <vector>

#include "frame/source/base/fhostclasses.h"
#include "frame/source/base/fmessage.h"
#include "frame/source/base/fmessenger.h"
#include "frame/source/gui/gcommandmanager.h"
#include "frame/source/gui/gplugcommandhandler.h"
#include "frame/source/gui/ucontroller.h"

using Krelthorn::int32;
using Krelthorn::tresult;

namespace {

// The category at `index`, or null for a bad index.
GCommandCategory* commandCategoryAt(GCommandManager* manager, int32 index) {
    if (index < 0) return nullptr;
    return static_cast<GCommandCategory*>(manager->getCategories().at(index));
}

GCommand* categoryCommandAt(GCommandManager* manager, int32 categoryIndex,
                            int32 commandIndex) {
    GCommandCategory* category = commandCategoryAt(manager, categoryIndex);
    if (!category || commandIndex < 0) return nullptr;
    return static_cast<GCommand*>(category->getCommands().at(commandIndex));
}

// The index of `element` in `list`, -1 when it is not there.
int32 indexInCommandList(const CmLinkedList& list, const CmObject* element) {
    if (!element) return -1;
    for (int32 index = 0;; ++index) {
        const CmObject* entry = list.at(index);
        if (!entry) return -1;
        if (entry == element) return index;
    }
}

// The first listed wrapper of a component handler, or null.
GPlugCommandHandler* findPlugCommandWrapper(GCommandManager* manager,
                                            const Krelthorn::ICommandHandler* handler) {
    const CmLinkedList& handlers = manager->getCommandHandlers();
    for (int32 index = 0;; ++index) {
        CmObject* entry = handlers.at(index);
        if (!entry) return nullptr;
        if (!entry->isA("GPlugCommandHandler")) continue;
        auto* wrapper = static_cast<GPlugCommandHandler*>(entry);
        if (wrapper->getHandler() == handler) return wrapper;
    }
}

Krelthorn::FUnknown* commandManagerInterfaceCreate() noexcept {
    try {
        if (!gCommandManager) return nullptr;
        void* face = nullptr;
        if (gCommandManager->queryInterface(Krelthorn::ICommandManager::iid, &face) !=
            Krelthorn::kResultOk)
            return nullptr;
        return static_cast<Krelthorn::ICommandManager*>(face);
    } catch (...) {
        return nullptr;
    }
}

void commandManagerInterfaceRegisterProgram() {
    GCommandManagerInterface::registerService(FHostClassTable::program());
}

const FClassRegistrar commandManagerInterfaceRegistrar(commandManagerInterfaceRegisterProgram);

}  // namespace

CmClassRecord GCommandManagerInterface::classRecord("GCommandManagerInterface",
                                                    &CmObject::classRecord, nullptr);

GCommandManagerInterface::GCommandManagerInterface(GCommandManager* owner) : manager(owner) {
    if (manager) manager->setComponentInterface(Krelthorn::ICommandManager::iid, &face);
}

GCommandManagerInterface::~GCommandManagerInterface() {
    if (gMessenger) gMessenger->cancel(this);
    if (!manager) return;
    // The manager's list does not own its entries: the wrappers made here go with us.
    for (GPlugCommandHandler* wrapper : madeWrappers) {
        if (!manager->getCommandHandlers().contains(wrapper)) continue;
        manager->removeCommandHandler(wrapper);
        wrapper->releaseCount();
    }
    manager->setComponentInterface(Krelthorn::ICommandManager::iid, nullptr);
}

std::int32_t GCommandManagerInterface::handleMessage(FMessage* message) {
    if (!message || !message->hasName(kMsgMenuSelect)) return 0;
    const char* category = message->getString(kArgCategory);
    const char* name = message->getString(kArgName);
    if (category && name) fireNow(category, name);
    return 1;
}

bool GCommandManagerInterface::registerService(FHostClassTable& table) {
    return table.registerCreateFunction(Krelthorn::ICommandManager::iid,
                                        commandManagerInterfaceCreate);
}

tresult GCommandManagerInterface::fireNow(const char* category, const char* name) {
    GCommand* command = manager->findCommand(category, name);
    std::int32_t answer = 0;
    if (command) {
        // The command may be removed by whoever performs it.
        CmRef<GCommand> held = CmRef<GCommand>::share(command);
        answer = held->fire(0);
    } else {
        // An unregistered command still reaches the focus chain.
        CmRef<GCommand> temporary(new GCommand(category, name, static_cast<const char*>(nullptr)));
        answer = temporary->fire(0);
    }
    if (answer == 1) return Krelthorn::kResultOk;
    if (answer == -1) return Krelthorn::kInternalError;
    return Krelthorn::kResultFalse;
}

tresult GCommandManagerInterface::postFire(const char* category, const char* name) {
    FMessenger* messenger = gMessenger;
    if (!messenger) return Krelthorn::kInternalError;
    auto* message = new FMessage(kMsgMenuSelect);
    if (!message->setString(kArgCategory, category) || !message->setString(kArgName, name)) {
        message->releaseCount();
        return Krelthorn::kInternalError;
    }
    messenger->post(this, message);
    return Krelthorn::kResultOk;
}

// --- the interface ---

tresult GCommandManagerInterface::Face::queryInterface(const Krelthorn::TUID iid, void** obj) {
    try {
        if (!obj) return Krelthorn::kInvalidArgument;
        if (Krelthorn::uidEquals(iid, Krelthorn::ICommandManager::iid) ||
            Krelthorn::uidEquals(iid, Krelthorn::FUnknown::iid)) {
            *obj = this;
            return Krelthorn::kResultOk;
        }
        if (GCommandManager* manager = owner->manager) return manager->queryInterface(iid, obj);
        *obj = nullptr;
        return Krelthorn::kNoInterface;
    } catch (...) {
        return Krelthorn::kInternalError;
    }
}

tresult GCommandManagerInterface::Face::registerCommand(const char* category,
                                                        const char* name) {
    try {
        if (!category || !name) return Krelthorn::kInvalidArgument;
        GCommand* command = owner->manager->getCommand(category, name, nullptr);
        if (!command) return Krelthorn::kResultFalse;
        command->clearApplicationCommand();
        return Krelthorn::kResultOk;
    } catch (...) {
        return Krelthorn::kInternalError;
    }
}

tresult GCommandManagerInterface::Face::unregisterCommand(const char* category,
                                                          const char* name) {
    try {
        if (!category || !name) return Krelthorn::kInvalidArgument;
        owner->manager->removeCommand(category, name);
        return Krelthorn::kResultOk;
    } catch (...) {
        return Krelthorn::kInternalError;
    }
}

tresult GCommandManagerInterface::Face::addCommandHandler(Krelthorn::ICommandHandler* handler) {
    try {
        if (!handler) return Krelthorn::kInvalidArgument;
        // The list holds references only: the wrapper's own reference stays with the
        // list until removeCommandHandler (or this object's end) releases it.
        owner->madeWrappers.reserve(owner->madeWrappers.size() + 1);
        auto* wrapper = new GPlugCommandHandler(handler);
        owner->manager->addCommandHandler(wrapper);
        owner->madeWrappers.push_back(wrapper);
        return Krelthorn::kResultOk;
    } catch (...) {
        return Krelthorn::kInternalError;
    }
}

tresult GCommandManagerInterface::Face::removeCommandHandler(
    Krelthorn::ICommandHandler* handler) {
    try {
        if (!handler) return Krelthorn::kResultFalse;
        GPlugCommandHandler* wrapper = findPlugCommandWrapper(owner->manager, handler);
        if (!wrapper) return Krelthorn::kResultFalse;
        owner->manager->removeCommandHandler(wrapper);
        std::erase(owner->madeWrappers, wrapper);
        wrapper->releaseCount();
        return Krelthorn::kResultOk;
    } catch (...) {
        return Krelthorn::kInternalError;
    }
}

tresult GCommandManagerInterface::Face::fireCommand(const char* category, const char* name) {
    try {
        if (!category || !name) return Krelthorn::kInvalidArgument;
        // Off the UI thread nothing of the manager is read: its lists belong to the UI
        // thread, and a command found now could be gone by the time the post arrives.
        if (!UController::isUiThread()) return owner->postFire(category, name);
        return owner->fireNow(category, name);
    } catch (...) {
        return Krelthorn::kInternalError;
    }
}

tresult GCommandManagerInterface::Face::testCommand(const char* category, const char* name) {
    try {
        if (!category || !name) return Krelthorn::kInvalidArgument;
        bool canFire = false;
        if (GCommand* command = owner->manager->findCommand(category, name)) {
            canFire = command->canFire(nullptr);
        } else {
            CmRef<GCommand> temporary(
                new GCommand(category, name, static_cast<const char*>(nullptr)));
            canFire = temporary->canFire(nullptr);
        }
        return canFire ? Krelthorn::kResultOk : Krelthorn::kResultFalse;
    } catch (...) {
        return Krelthorn::kInternalError;
    }
}

int32 GCommandManagerInterface::Face::countCategories() {
    try {
        return owner->manager->getCategories().getCount();
    } catch (...) {
        return 0;
    }
}

tresult GCommandManagerInterface::Face::getCategoryName(int32 categoryIndex, const char** name) {
    try {
        GCommandCategory* category = commandCategoryAt(owner->manager, categoryIndex);
        if (!category || !name) return Krelthorn::kInvalidArgument;
        *name = category->getName().getText();
        return Krelthorn::kResultOk;
    } catch (...) {
        return Krelthorn::kInternalError;
    }
}

int32 GCommandManagerInterface::Face::indexOfCategory(const char* name) {
    try {
        if (!name) return -1;
        return indexInCommandList(owner->manager->getCategories(),
                                  owner->manager->findCategory(name));
    } catch (...) {
        return -1;
    }
}

tresult GCommandManagerInterface::Face::getCategoryTitle(int32 categoryIndex,
                                                         const char** title) {
    try {
        GCommandCategory* category = commandCategoryAt(owner->manager, categoryIndex);
        if (!category || !title) return Krelthorn::kInvalidArgument;
        *title = category->getTitle().getText();
        return Krelthorn::kResultOk;
    } catch (...) {
        return Krelthorn::kInternalError;
    }
}

int32 GCommandManagerInterface::Face::countCommands(int32 categoryIndex) {
    try {
        GCommandCategory* category = commandCategoryAt(owner->manager, categoryIndex);
        return category ? category->getCommands().getCount() : -1;
    } catch (...) {
        return -1;
    }
}

tresult GCommandManagerInterface::Face::getCommandName(int32 categoryIndex, int32 commandIndex,
                                                       const char** name) {
    try {
        GCommand* command = categoryCommandAt(owner->manager, categoryIndex, commandIndex);
        if (!command || !name) return Krelthorn::kInvalidArgument;
        *name = command->getName().getText();
        return Krelthorn::kResultOk;
    } catch (...) {
        return Krelthorn::kInternalError;
    }
}

tresult GCommandManagerInterface::Face::getCommandTitle(int32 categoryIndex, int32 commandIndex,
                                                        const char** title) {
    try {
        GCommand* command = categoryCommandAt(owner->manager, categoryIndex, commandIndex);
        if (!command || !title) return Krelthorn::kInvalidArgument;
        *title = command->getDisplayText().getText();
        return Krelthorn::kResultOk;
    } catch (...) {
        return Krelthorn::kInternalError;
    }
}

int32 GCommandManagerInterface::Face::indexOfCommand(int32 categoryIndex, const char* name) {
    try {
        GCommandCategory* category = commandCategoryAt(owner->manager, categoryIndex);
        if (!category || !name) return Krelthorn::kInvalidArgument;
        return indexInCommandList(category->getCommands(), category->findCommand(name));
    } catch (...) {
        return Krelthorn::kInternalError;
    }
}

tresult GCommandManagerInterface::Face::getLastCommand(const char** category, const char** name) {
    try {
        if (!category || !name) return Krelthorn::kInvalidArgument;
        const GCommand& last = GCommand::lastCommand();
        *category = last.getCategory().getText();
        *name = last.getName().getText();
        if (last.getCategory().length() == 0 || last.getName().length() == 0)
            return Krelthorn::kResultFalse;
        return Krelthorn::kResultOk;
    } catch (...) {
        return Krelthorn::kInternalError;
    }
}
