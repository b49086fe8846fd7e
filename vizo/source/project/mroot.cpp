#include "vizo/source/project/mroot.h"

#include <algorithm>
#include <limits>

#include "frame/source/base/fmessage.h"
#include "frame/source/gui/gaction.h"
#include "frame/source/gui/gactionprocessor.h"
#include "vizo/source/project/mcommand.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/mreplacecommand.h"
#include "vizo/source/project/mrootupdater.h"

CM_DEFINE_CLASS(MRoot, MGroupEvent);

namespace {

IActiveRootSource* rootActiveSource = nullptr;

// Message names of the root's action protocol.
constexpr const char* kRootMsgSetPerformed = "SetPerformed";
constexpr const char* kRootMsgTestConstraints = "TestConstraints";
constexpr const char* kRootArgCommand = "Command";
constexpr const char* kRootArgRoot = "Root";

}  // namespace

MRoot::MRoot() { setUp(); }

MRoot::MRoot(CmObject* ownerDocument)
    : MGroupEvent(static_cast<const char*>(nullptr)), document(ownerDocument) {
    setUp();
    // The group part made the track list before this root existed.
    if (MDataNode* tracks = getNode()) tracks->setRoot(this);
}

void MRoot::setUp() {
    setFlagBits(kRootNotActivated, true);
    actionProcessor = new GActionProcessor;
    updater = new MRootUpdater;
    updater->addDependent(this);
}

MRoot::~MRoot() {
    setFlagBits(kRootNotActivated, true);
    if (updater) {
        // Queued nodes must not keep a mark of a queue that goes away, nor be told later.
        updater->clear();
        updater->removeDependent(this);
        updater->releaseCount();
        updater = nullptr;
    }
    setNode(nullptr);
    if (actionProcessor) {
        actionProcessor->releaseCount();
        actionProcessor = nullptr;
    }
    // Its holders keep their references; the root just forgets it.
    pendingMacro = nullptr;
    eventIds.clear();
    editListeners.clear();
}

void MRoot::update(CmObject* sender, std::int32_t message) {
    if (sender && sender == updater) updater->flush(this, message);
}

void MRoot::afterChanged() {
    MGroupEvent::afterChanged();
    MReplaceCommand::runEndOfChange(this);
}

void MRoot::setLength(double newLength) {
    const double clamped = newLength > kMaxLength ? kMaxLength : newLength;
    if (clamped == getLength()) return;
    MGroupEvent::setLength(clamped);
}

bool MRoot::setNode(MDataNode* node) {
    CmRef<MDataNode> old = CmRef<MDataNode>::share(getNode());
    if (node == old.get()) return true;
    MGroupEvent::setNode(node);
    if (old) old->setRoot(nullptr);
    if (node) node->setRoot(this);
    return true;
}

void MRoot::forEachTrack(CmContainer& container, bool recurse, bool withAutomation) {
    MGroupEvent::forEachTrack(container, recurse, withAutomation);
}

bool MRoot::activate() {
    const bool result = MEvent::activate();
    setFlagBits(kRootNotActivated, false);
    return result;
}

bool MRoot::noteNodeChanged(MDataNode* node, std::int32_t message) {
    if (!updater || isBuildingOrDestroying()) return false;
    updater->addNode(node, message);
    return true;
}

void MRoot::forgetNode(MDataNode* node) {
    if (updater) updater->removeNode(node);
}

void MRoot::clearUpdater() {
    if (updater) updater->clear();
}

void MRoot::setChanging(bool end) {
    if (!updater) return;
    if (!end) {
        if (isChanging()) return;
        setRootFlags(kRootChanging, true);
        // Changes collected during the edit are delivered once, when it ends.
        updater->removeDependent(this);
        return;
    }
    if (!isChanging()) return;
    setRootFlags(kRootChanging, false);
    updater->addDependent(this);
    if (updater->getQueueCount() > 0) updater->deferUpdate(kCmChanged);
}

std::int32_t MRoot::handleMessage(FMessage* message) {
    if (!message) return 1;
    if (message->hasName(kMsgIdle)) {
        FLockGuard guard(lock);
        if (updater) updater->runIdle(this);
        return 1;
    }
    auto* action = dynamic_cast<GAction*>(message->getObject(kActionArgAction));
    if (!action) return 1;
    // A command may release the last other reference to this root while it runs.
    CmRef<MRoot> kept = CmRef<MRoot>::share(this);
    setChanging(false);
    std::int32_t answer = 0;
    if (CmObject* command = action->getObject(kRootArgCommand)) {
        CmRef<CmObject> keptCommand = CmRef<CmObject>::share(command);
        answer = command->handleMessage(message);
        if (updater && (message->hasName(kMsgExecute) || message->hasName(kRootMsgSetPerformed))) {
            CmRef<FMessage> test(new FMessage(kRootMsgTestConstraints));
            test->setObject(kActionArgAction, action, false);
            test->setObject(kRootArgRoot, this, false);
            updater->testConstraints(this, test.get());
        }
    }
    setChanging(true);
    return answer;
}

std::int32_t MRoot::getEventId(MEvent* event) {
    if (!event) return 0;
    for (const auto& entry : eventIds)
        if (entry.second == event) return entry.first;
    // One above every key seen so far: a key stays unique even after tidying or after
    // reading a map that is not in key order.
    if (highestEventId == std::numeric_limits<std::int32_t>::max()) return 0;
    const std::int32_t key = highestEventId + 1;
    eventIds.emplace_back(key, event);
    highestEventId = key;
    return key;
}

MEvent* MRoot::getEventById(std::int32_t key, bool verify) {
    MEvent* event = nullptr;
    for (const auto& entry : eventIds) {
        if (entry.first == key) {
            event = entry.second;
            break;
        }
    }
    if (!event || !verify) return event;
    MEventIdentityFilter only(event);
    return MEvent::findEvent(this, &only, true) ? event : nullptr;
}

void MRoot::tidyEventIds() {
    if (eventIds.empty()) return;
    MVerifyUIDFilter verify(eventIds);
    (void)MEvent::findEvent(this, &verify, true);
    const std::vector<MEvent*>& present = verify.getFound();
    eventIds.erase(std::remove_if(eventIds.begin(), eventIds.end(),
                                  [&present](const std::pair<std::int32_t, MEvent*>& entry) {
                                      return std::find(present.begin(), present.end(),
                                                       entry.second) == present.end();
                                  }),
                   eventIds.end());
}

bool MRoot::restoreEventId(std::int32_t key, MEvent* event) {
    if (!event) return false;
    eventIds.emplace_back(key, event);
    highestEventId = std::max(highestEventId, key);
    return true;
}

void MRoot::addEditListener(IProjectEditListener* listener) {
    if (listener && std::find(editListeners.begin(), editListeners.end(), listener) == editListeners.end())
        editListeners.push_back(listener);
}

void MRoot::removeEditListener(IProjectEditListener* listener) {
    editListeners.erase(std::remove(editListeners.begin(), editListeners.end(), listener),
                        editListeners.end());
}

bool MRoot::isActiveRoot() const {
    return rootActiveSource && rootActiveSource->isActiveRoot(this);
}

void MRoot::setActiveRootSource(IActiveRootSource* source) noexcept { rootActiveSource = source; }

IActiveRootSource* MRoot::getActiveRootSource() noexcept { return rootActiveSource; }

MMacroCommand* MRoot::getPendingMacro(bool create) {
    FLockGuard guard(lock);
    if (pendingMacro) {
        pendingMacro->addRefCount();
        return pendingMacro;
    }
    if (!create) return nullptr;
    // The first reference is the caller's: the macro lives while someone gathers into it.
    pendingMacro = new MMacroCommand;
    return pendingMacro;
}

void MRoot::releasePendingMacro(MMacroCommand* macro) {
    if (!macro) return;
    FLockGuard guard(lock);
    if (macro == pendingMacro && macro->getRefCount() == 1) {
        pendingMacro = nullptr;
        // The last holder is done: what was gathered is recorded at the next idle pass.
        if (!macro->isEmpty() && updater) {
            updater->addMacro(macro);
            return;
        }
    }
    macro->releaseCount();
}
