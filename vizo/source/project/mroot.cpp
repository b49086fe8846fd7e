#include "vizo/source/project/mroot.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/fmessage.h"
#include "frame/source/gui/gaction.h"
#include "frame/source/gui/gactionprocessor.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "vizo/source/project/mcommand.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/meditcontext.h"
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

IActiveRootSource* rootActiveSource = nullptr;

// Message names of the root's action protocol.
constexpr const char* kRootMsgSetPerformed = "SetPerformed";
constexpr const char* kRootMsgTestConstraints = "TestConstraints";
constexpr const char* kRootArgCommand = "Command";
constexpr const char* kRootArgRoot = "Root";
// Members of the stored forms.
constexpr const char* kRootTempoTrackKey = "Tempo Track";
constexpr const char* kRootSignatureTrackKey = "Signature Track";
constexpr const char* kRootTempoTrackClass = "MTempoTrackEvent";
constexpr const char* kRootSignatureTrackClass = "MSignatureTrackEvent";

// The object stored under the name when it is of the class (a reference for the
// caller); none otherwise.
template <class Track>
Track* rootStoredTrack(FAttributes& attributes, const char* name, const char* className) {
    CmRef<CmObject> object(attributes.getObject(name, className));
    if (!object || !object->isA(className)) return nullptr;
    return static_cast<Track*>(object.detach());
}

// An object of the class read from the archive (a reference for the caller); none when
// nothing or something else was read.
template <class Track>
Track* rootReadTrack(FBinaryArchive& archive, const char* className) {
    CmRef<CmObject> object(archive.readObject(className));
    if (!object || !object->isA(className)) return nullptr;
    return static_cast<Track*>(object.detach());
}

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
    setSignatureTrack(nullptr);
    setTempoTrack(nullptr);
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

bool MRoot::storeAttributes(FAttributes& attributes) {
    const bool stored = MGroupEvent::storeAttributes(attributes);
    if (tempoTrack) attributes.setObject(kRootTempoTrackKey, tempoTrack, false);
    if (signatureTrack) attributes.setObject(kRootSignatureTrackKey, signatureTrack, false);
    return stored;
}

bool MRoot::restoreAttributes(FAttributes& attributes) {
    if (!MGroupEvent::restoreAttributes(attributes)) return false;
    auto* tempo = rootStoredTrack<MTempoTrackEvent>(attributes, kRootTempoTrackKey, kRootTempoTrackClass);
    if (tempo && tempo->getTempoNode() && tempo->getTempoNode()->getEventCount() == 0) {
        // A track stored without a readable tempo event counts at the default tempo; it
        // gets that event, or the project could not be read back from its binary form.
        std::vector<MTempoEvent*> first{new MTempoEvent(0.0, kDefaultTempo, MTempoEvent::kJump)};
        tempo->replaceEvents(first);
    }
    setTempoTrack(tempo ? tempo : new MTempoTrackEvent(kDefaultTempo));
    auto* signature = rootStoredTrack<MSignatureTrackEvent>(attributes, kRootSignatureTrackKey,
                                                            kRootSignatureTrackClass);
    setSignatureTrack(signature ? signature
                                : new MSignatureTrackEvent(static_cast<std::int16_t>(kDefaultNumerator),
                                                           static_cast<std::int16_t>(kDefaultDenominator)));
    setRootFlags(kRootModified, false);
    return true;
}

bool MRoot::writeBinary(FBinaryArchive& archive) {
    if (!MGroupEvent::writeBinary(archive)) return false;
    // A root without its tracks (never filled by a reader) could not be read back.
    if (!tempoTrack || !signatureTrack) {
        archive.setError(kArchiveReadFailed);
        return false;
    }
    if (!archive.writeObject(tempoTrack) || !archive.writeObject(signatureTrack)) return false;
    return archive.getError() == kArchiveOk;
}

bool MRoot::readBinary(FBinaryArchive& archive) {
    if (!MGroupEvent::readBinary(archive)) return false;
    if (archive.getClassVersion("MRoot") < 1) {
        // Written before the root stored its tracks.
        setTempoTrack(new MTempoTrackEvent(kDefaultTempo));
        setSignatureTrack(new MSignatureTrackEvent(static_cast<std::int16_t>(kDefaultNumerator),
                                                   static_cast<std::int16_t>(kDefaultDenominator)));
        return true;
    }
    auto* tempo = rootReadTrack<MTempoTrackEvent>(archive, kRootTempoTrackClass);
    if (!tempo) {
        if (archive.getError() == kArchiveOk) archive.setError(kArchiveObjectReadFailed);
        return false;
    }
    setTempoTrack(tempo);
    auto* signature = rootReadTrack<MSignatureTrackEvent>(archive, kRootSignatureTrackClass);
    if (!signature) {
        if (archive.getError() == kArchiveOk) archive.setError(kArchiveObjectReadFailed);
        return false;
    }
    setSignatureTrack(signature);
    return true;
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
    collectGlobalTracks(container);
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
