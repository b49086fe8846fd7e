#include "vizo/source/project/mprojectmanager.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

#include "frame/source/base/fdependencies.h"
#include "frame/source/base/fhostclasses.h"
#include "frame/source/base/fmessenger.h"
#include "frame/source/gui/ucontroller.h"
#include "vizo/source/project/meditcontext.h"

namespace {

std::atomic<MProject*> gProjectManagerInstance{nullptr};

// Listeners may be plug-in code: nothing they throw gets past the manager.
template <typename Call>
Krelthorn::tresult projectManagerTell(Call&& call) noexcept {
    try {
        return call();
    } catch (...) {
        return Krelthorn::kInternalError;
    }
}

Krelthorn::IProjectObject* projectManagerFace(MRoot* root) noexcept {
    return root ? static_cast<Krelthorn::IProjectObject*>(root) : nullptr;
}

void projectManagerRegisterInterface() { MProject::registerInterfaceCreator(FHostClassTable::program()); }

// Queued now, entered into the host class list when the application starts.
const FClassRegistrar projectManagerRegistrar(projectManagerRegisterInterface);

}  // namespace

MProject::~MProject() {
    if (getInstance() == this) setInstance(nullptr);
    MEditContext* context = nullptr;
    {
        std::lock_guard<std::mutex> guard(currentContextLock);
        context = std::exchange(currentContext, nullptr);
    }
    if (context) context->releaseCount();
    listeners.clear();
    roots.clear();
    activeRoot = nullptr;
}

Krelthorn::tresult MProject::queryInterface(const Krelthorn::TUID iid, void** obj) {
    if (obj && iid && Krelthorn::uidEquals(iid, Krelthorn::IProjectInformation::iid)) {
        addRefCount();
        *obj = static_cast<Krelthorn::IProjectInformation*>(this);
        return Krelthorn::kResultOk;
    }
    return CmObject::queryInterface(iid, obj);
}

// --- program-wide instance ----------------------------------------------------------

void MProject::setInstance(MProject* manager) noexcept {
    gProjectManagerInstance.store(manager, std::memory_order_release);
    MRoot::setActiveRootSource(manager);
}

MProject* MProject::getInstance() noexcept {
    return gProjectManagerInstance.load(std::memory_order_acquire);
}

double MProject::getActiveSampleRate() noexcept {
    const MProject* manager = getInstance();
    const MRoot* root = manager ? manager->getActiveRoot() : nullptr;
    const double rate = root ? root->getSampleRate() : MRoot::kDefaultSampleRate;
    return rate > 0.0 && std::isfinite(rate) ? rate : MRoot::kDefaultSampleRate;
}

Krelthorn::FUnknown* MProject::getInterface() {
    MProject* manager = getInstance();
    if (!manager) return nullptr;
    manager->addRefCount();
    return static_cast<Krelthorn::IProjectInformation*>(manager);
}

bool MProject::registerInterfaceCreator(FHostClassTable& table) {
    return table.registerCreateFunction(Krelthorn::IProjectInformation::iid, &MProject::getInterface);
}

// --- roots ----------------------------------------------------------------------------

MRoot* MProject::getRootAt(std::int32_t index) const noexcept {
    if (index < 0 || index >= getRootCount()) return nullptr;
    return roots[static_cast<std::size_t>(index)];
}

void MProject::addRoot(MRoot* root) {
    if (!root || std::find(roots.begin(), roots.end(), root) != roots.end()) return;
    if (roots.empty() && windowManager) windowManager->setProjectOpen(true);
    Krelthorn::IProjectObject* face = projectManagerFace(root);
    for (Krelthorn::IProjectNotification* listener : snapshotListeners())
        projectManagerTell([&] { return listener->projectAdded(face); });
    // A listener may have added it meanwhile.
    if (std::find(roots.begin(), roots.end(), root) == roots.end()) roots.insert(roots.begin(), root);
}

bool MProject::canCloseProject(MRoot* root) {
    Krelthorn::IProjectObject* face = projectManagerFace(root);
    for (Krelthorn::IProjectNotification* listener : snapshotListeners()) {
        const Krelthorn::tresult answer = projectManagerTell([&] { return listener->canCloseProject(face); });
        if (answer == Krelthorn::IProjectNotification::kRefuseClose) return false;
    }
    return true;
}

void MProject::moveToFront(MRoot* root) {
    auto found = std::find(roots.begin(), roots.end(), root);
    if (found != roots.end()) std::rotate(roots.begin(), found, found + 1);
}

bool MProject::setActiveRoot(MRoot* root) {
    if (!root || removing) return false;
    if (root == activeRoot) return true;
    if (activating) return false;
    if (std::find(roots.begin(), roots.end(), root) == roots.end()) return false;
    activating = true;

    bool restartTransport = false;
    if (transport) {
        if (transport->getState() == MProjectTransport::kStateRunning) {
            transport->stop();
            restartTransport = true;
        }
        transport->lock();
    }
    UWaitCursor cursor(true);
    if (desktop) desktop->holdTimeEditors();
    if (soloManager) soloManager->setHold(true);
    if (studio) studio->beginSwitch();

    if (activeRoot) deactivateActive();

    const bool result = activateRoot(root);

    if (studio) {
        studio->finishSwitch();
        studio->endSwitch();
    }
    if (soloManager) soloManager->setHold(false);
    if (transport) {
        transport->unlock();
        if (restartTransport) {
            transport->start();
            transport->waitForCommands(kTransportWait);
        }
    }
    if (FMessenger* messenger = gMessenger) messenger->deliverPosted();
    if (FDependencies* dependencies = FDependencies::getInstance()) dependencies->flushDeferred();
    if (desktop) desktop->repaintTimeEditors();
    if (application) application->setUndoRoot(root);
    cursor.restoreWaitCursor();
    activating = false;
    return result;
}

void MProject::deactivateActive() {
    MRoot* old = activeRoot;
    Krelthorn::IProjectObject* face = projectManagerFace(old);
    for (Krelthorn::IProjectNotification* listener : snapshotListeners())
        projectManagerTell([&] { return listener->projectDeactivated(face); });
    old->deactivate();
    if (currentContext && currentContext->getRoot() == old) setCurrentContext(nullptr);
    if (UController* controller = gController) controller->doIdle();
}

bool MProject::activateRoot(MRoot* root) {
    moveToFront(root);
    activeRoot = root;
    if (!currentContext) {
        // The root's own context; the manager keeps the one reference.
        MEditContext* context = new MEditContext(root);
        setCurrentContext(context);
        context->releaseCount();
    }

    Krelthorn::IProjectObject* face = projectManagerFace(root);
    for (Krelthorn::IProjectNotification* listener : snapshotListeners()) {
        void* found = nullptr;
        if (projectManagerTell([&] { return listener->queryInterface(Krelthorn::IProjectNotification2::iid, &found); }) !=
                Krelthorn::kResultOk ||
            !found)
            continue;
        auto* second = static_cast<Krelthorn::IProjectNotification2*>(found);
        projectManagerTell([&] { return second->projectWillActivate(face); });
        projectManagerTell([&] { return static_cast<Krelthorn::tresult>(second->release()); });
    }
    const bool result = root->activate();
    for (Krelthorn::IProjectNotification* listener : snapshotListeners())
        projectManagerTell([&] { return listener->projectActivated(face); });
    return result;
}

bool MProject::removeRoot(MRoot* root) {
    if (!root || activating) return false;
    if (std::find(roots.begin(), roots.end(), root) == roots.end()) return false;
    // A listener may remove another root meanwhile: the flag stays up until the outer call ends.
    const bool wasRemoving = removing;
    removing = true;

    Krelthorn::IProjectObject* face = projectManagerFace(root);
    for (Krelthorn::IProjectNotification* listener : snapshotListeners())
        projectManagerTell([&] { return listener->projectRemoved(face); });
    roots.erase(std::remove(roots.begin(), roots.end(), root), roots.end());

    if (application && application->getUndoRoot() == root) application->setUndoRoot(nullptr);
    if (currentContext && currentContext->getRoot() == root) setCurrentContext(nullptr);

    if (root == activeRoot) {
        activating = true;
        UWaitCursor cursor(true);
        if (studio) studio->beginSwitch();
        // Closing: the root keeps no studio state and collects no more changes.
        root->markBeingRemoved();
        root->deactivate();
        if (studio) studio->endSwitch();
        activeRoot = nullptr;
        cursor.restoreWaitCursor();
        activating = false;
    }

    if (roots.empty() && windowManager) windowManager->setProjectOpen(false);
    removing = wasRemoving;
    return true;
}

// --- current context ----------------------------------------------------------------

bool MProject::setCurrentContext(MEditContext* context) {
    if (context == currentContext) return false;
    if (context) context->addRefCount();
    MEditContext* old = nullptr;
    {
        std::lock_guard<std::mutex> guard(currentContextLock);
        old = currentContext;
        currentContext = context;
    }
    // Released outside the lock: the last release may run a long destructor.
    if (old) old->releaseCount();
    return true;
}

MEditContext* MProject::acquireCurrentContext(CmRef<MRoot>* root) const {
    std::lock_guard<std::mutex> guard(currentContextLock);
    if (!currentContext) return nullptr;
    currentContext->addRefCount();
    if (root) *root = CmRef<MRoot>::share(currentContext->getRoot());
    return currentContext;
}

MRoot* MProject::getCurrentContextRoot() const noexcept {
    return currentContext ? currentContext->getRoot() : nullptr;
}

MEvent* MProject::getCurrentEvent() const noexcept {
    if (!currentContext) return nullptr;
    if (MEvent* event = currentContext->MContext::getEvent()) return event;
    return currentContext->getRoot();
}

// --- Krelthorn::IProjectInformation -------------------------------------------------

Krelthorn::IProjectObject* MProject::getProject(Krelthorn::int32 index) {
    return projectManagerFace(getRootAt(index));
}

Krelthorn::IProjectObject* MProject::getActiveProject() { return projectManagerFace(activeRoot); }

Krelthorn::tresult MProject::addProjectNotification(Krelthorn::IProjectNotification* listener) {
    if (!listener) return Krelthorn::kInvalidArgument;
    if (std::find(listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back(listener);
    return Krelthorn::kResultOk;
}

Krelthorn::tresult MProject::removeProjectNotification(Krelthorn::IProjectNotification* listener) {
    auto found = std::find(listeners.begin(), listeners.end(), listener);
    if (found == listeners.end()) return Krelthorn::kResultFalse;
    listeners.erase(found);
    return Krelthorn::kResultOk;
}
