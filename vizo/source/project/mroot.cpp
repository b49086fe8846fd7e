#include "vizo/source/project/mroot.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/fmessage.h"
#include "frame/source/base/translationtable.h"
#include "frame/source/gui/gaction.h"
#include "frame/source/gui/gactionprocessor.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "vizo/source/project/mcommand.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/meditcontext.h"
#include "vizo/source/marker/mmarkertrack.h"
#include "vizo/source/project/mreplacecommand.h"
#include "vizo/source/project/mrootupdater.h"
#include "vizo/source/project/msignaturetrack.h"
#include "vizo/source/project/mtempotrack.h"
#include "vizo/source/project/mtracklist.h"
#include "vizo/source/transport/tgtransport.h"

CmClassRecord MRoot::classRecord("MRoot", &MGroupEvent::classRecord,
                                 []() -> CmObject* { return new MRoot; },
                                 static_cast<std::uint16_t>(sizeof(MRoot)), MRoot::kClassVersion);

namespace {

// Roots are stored under their old class name, which both archive forms still read; it
// must follow MRoot's own record, whose storage name it changes.
CmClassRecord rootOldNameRecord(MRoot::kStoredClassName, MRoot::classRecord);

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
    // The tempo track first: the signature track's node counts over it.
    setTempoTrack(new MTempoTrackEvent(kDefaultTempo));
    setSignatureTrack(new MSignatureTrackEvent(static_cast<std::int16_t>(kDefaultNumerator),
                                               static_cast<std::int16_t>(kDefaultDenominator)));
    const char* markerName = MMarkerTrackEvent::kTrackClassName;
    if (gTranslator) markerName = gTranslator->translate(markerName);
    setMarkerTrack(new MMarkerTrackEvent(this, markerName));
}

void MRoot::setUp() {
    setFlagBits(kRootNotActivated, true);
    actionProcessor = new GActionProcessor;
    updater = new MRootUpdater;
    updater->addDependent(this);
}

MRoot::~MRoot() {
    setFlagBits(kRootNotActivated, true);
    releaseActivationState();
    if (updater) {
        // Queued nodes must not keep a mark of a queue that goes away, nor be told later.
        updater->clear();
        updater->removeDependent(this);
        updater->releaseCount();
        updater = nullptr;
    }
    setNode(nullptr);
    setWorkingDirectory(nullptr);
    if (pool) {
        pool->releaseCount();
        pool = nullptr;
    }
    if (MMarkerTrackEvent* marker = markerTrack) {
        markerTrack = nullptr;
        // Whatever list it lay in is gone with the tree.
        marker->setContainerNode(nullptr);
        marker->setRoot(nullptr);
        marker->releaseCount();
    }
    setSignatureTrack(nullptr);
    setTempoTrack(nullptr);
    if (autoFadeSettings) {
        autoFadeSettings->releaseCount();
        autoFadeSettings = nullptr;
    }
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
    if (!sender) return;
    if (sender == updater) {
        updater->flush(this, message);
    } else if (tempoNode && sender == tempoNode) {
        musicalTrackChanged(tempoNode, message, true);
    } else if (signatureNode && sender == signatureNode) {
        musicalTrackChanged(signatureNode, message, false);
    }
}

void MRoot::musicalTrackChanged(MDataNode* node, std::int32_t message, bool tempo) {
    // Whoever is told may let go of the root or of the track.
    CmRef<MRoot> kept = CmRef<MRoot>::share(this);
    CmRef<MDataNode> keptNode = CmRef<MDataNode>::share(node);
    if (MEvent* owner = node->getPrimaryReferrer()) {
        if (TGTransport* transport = TGTransport::get()) transport->trackChanged(owner, message);
    }
    if (tempo && tempoTrack) {
        CmRef<MTempoTrackEvent> track = CmRef<MTempoTrackEvent>::share(tempoTrack);
        CmLinkedList contexts;
        contexts.setOwnership(kCmSharing);
        MEditContext::contextsOfRoot(this, contexts);
        for (std::unique_ptr<CmIterator> it = contexts.newIterator(); !it->isDone(); it->next())
            it->current()->update(track.get(), 1);

        // What counts in musical time is rebuilt over the new map.
        CmLinkedList folders;
        CmLinkedList musical;
        folders.setOwnership(kCmSharing);
        musical.setOwnership(kCmSharing);
        MFolderTrackAndPPQTrackCollector collector(folders, musical);
        if (MDataNode* tracks = getNode()) visitNodeWithoutContext(collector, tracks);
        for (std::unique_ptr<CmIterator> it = folders.newIterator(); !it->isDone(); it->next())
            it->current()->update(track.get(), 1);
        for (std::unique_ptr<CmIterator> it = musical.newIterator(); !it->isDone(); it->next()) {
            CmObject* found = it->current();
            if (found->isA("MTrackEvent")) static_cast<MTrackEvent*>(found)->trackRecordHook();
        }
    }
    setRootFlags(kRootModified, true);
    changed(kCmChanged);
}

Krelthorn::ITempoTrack* MRoot::getTempoTrackInterface() const noexcept { return tempoTrack; }

Krelthorn::ISignatureTrack* MRoot::getSignatureTrackInterface() const noexcept {
    return signatureTrack;
}

void MRoot::watchNode(MDataNode*& watched, MDataNode* node) {
    if (watched == node) return;
    if (watched) {
        watched->removeDependent(this);
        watched->releaseCount();
    }
    watched = node;
    if (watched) {
        watched->addRefCount();
        watched->addDependent(this);
    }
}

template <class Track>
void MRoot::replaceGlobalTrack(Track*& slot, MDataNode*& watched, Track* track) {
    if (track == slot) {
        // The caller's reference is not needed twice.
        if (track) track->releaseCount();
        return;
    }
    Track* old = slot;
    watchNode(watched, nullptr);
    slot = track;
    if (old) {
        old->setRoot(nullptr);
        old->releaseCount();
    }
    if (track) {
        track->setLength(getLength());
        track->setRoot(this);
        watchNode(watched, track->getNode());
    }
}

void MRoot::setTempoTrack(MTempoTrackEvent* track) {
    const bool changed = track != tempoTrack;
    replaceGlobalTrack(tempoTrack, tempoNode, track);
    // The signature track's node counts over the root's tempo track.
    if (changed && signatureTrack) signatureTrack->setRoot(this);
}

void MRoot::setSignatureTrack(MSignatureTrackEvent* track) {
    replaceGlobalTrack(signatureTrack, signatureNode, track);
}

void MRoot::afterChanged() {
    MGroupEvent::afterChanged();
    MReplaceCommand::runEndOfChange(this);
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
    collectGlobalTracks(container);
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
        growWhileRecording();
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
