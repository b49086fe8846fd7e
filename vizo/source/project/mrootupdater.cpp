#include "vizo/source/project/mrootupdater.h"

#include <memory>
#include <unordered_set>
#include <vector>

#include "frame/source/base/cmcontainer.h"
#include "frame/source/base/fdependencies.h"
#include "frame/source/base/fmessage.h"
#include "frame/source/gui/gaction.h"
#include "frame/source/gui/gactionprocessor.h"
#include "vizo/source/project/mcommand.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/meditcontext.h"
#include "vizo/source/project/mevent.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/project/mtrack.h"
#include "vizo/source/project/mtrackevent.h"

CM_DEFINE_CLASS(MRootUpdater, CmObject);

namespace {

// The updater's queue only ever holds data nodes.
MDataNode* updaterNodeOf(CmObject* element) { return static_cast<MDataNode*>(element); }

// The flush's working list: the nodes to tell, each once, each with a reference.
class UpdaterPendingNodes {
public:
    void add(MDataNode* node, bool adoptReference) {
        if (!members.insert(node).second) {
            if (adoptReference) node->releaseCount();
            return;
        }
        if (!adoptReference) node->addRefCount();
        nodes.emplace_back(node);
    }
    std::size_t size() const noexcept { return nodes.size(); }
    MDataNode* operator[](std::size_t index) const noexcept { return nodes[index].get(); }
    void reserve(std::size_t count) {
        nodes.reserve(count);
        members.reserve(count);
    }

private:
    std::vector<CmRef<MDataNode>> nodes;
    std::unordered_set<const MDataNode*> members;
};

// The track kinds; other events that answer isTrack have no record.
MTrackEvent* updaterTrackOf(MEvent* event) {
    return event && event->isA("MTrackEvent") ? static_cast<MTrackEvent*>(event) : nullptr;
}

// An automation track's change reaches the track list of the project, which is marked
// with the node's range and passes on its track-owned change.
void updaterPropagateToTrackList(MDataNode* node, UpdaterPendingNodes& pending) {
    MRoot* root = node->getRoot();
    MDataNode* trackList = root ? root->getNode() : nullptr;
    if (!trackList || trackList == node) return;
    double start = 0.0;
    double end = 0.0;
    if (node->getExtent(start, end)) trackList->extendExtent(start, end, false);
    if (node->getChangeFlags() & MDataNode::kChangeTrackEvent)
        trackList->addChangeFlags(MDataNode::kChangeTrackEvent);
    pending.add(trackList, false);
}

// Each event of the project that refers to the node passes the change on to the node
// that holds it (its container), which joins the pending list.
void updaterPropagate(MDataNode* node, UpdaterPendingNodes& pending) {
    CmLinkedList found;  // mode 0: the containers are borrowed from the tree
    const CmLinkedList& referrers = node->getReferrers();
    for (std::int32_t i = 0; i < referrers.getCount(); ++i) {
        auto* event = static_cast<MEvent*>(referrers.at(i));
        if (!event || !event->isInProject()) continue;
        MTrackEvent* track = updaterTrackOf(event);
        if (track && track->isAutomationTrack())
            updaterPropagateToTrackList(node, pending);
        else
            event->propagateChange(node, &found);
    }
    while (CmObject* container = found.removeFirst())
        pending.add(updaterNodeOf(container), false);
}

// The tracks whose own node changed in content, each once and only those with a device
// record: their records learn which range changed.
void updaterCollectAffectedTracks(const UpdaterPendingNodes& pending, std::vector<CmRef<MTrackEvent>>& affected) {
    std::unordered_set<const MTrackEvent*> listed;
    for (std::size_t i = 0; i < pending.size(); ++i) {
        MDataNode* node = pending[i];
        if (!node->hasExtent() || (node->getChangeFlags() & MDataNode::kChangeContent) == 0) continue;
        const CmLinkedList& referrers = node->getReferrers();
        for (std::int32_t r = 0; r < referrers.getCount(); ++r) {
            MTrackEvent* track = updaterTrackOf(static_cast<MEvent*>(referrers.at(r)));
            if (!track || track->getNode() != node || !track->getTrackRecord()) continue;
            if (listed.insert(track).second) affected.push_back(CmRef<MTrackEvent>::share(track));
        }
    }
}

// A track's record learns the changed range of the track's node in seconds, or, when
// the range is gone meanwhile, drops its playback state.
void updaterTellTrackRecord(MTrackEvent* track) {
    MDataNode* node = track->getNode();
    double start = 0.0;
    double end = 0.0;
    if (node && node->getExtent(start, end)) {
        const TTimeDomain& domain = node->getDomain();
        const TTimeDomain seconds;
        track->trackRecordRangeTest(TTime(domain, start).getValueIn(seconds),
                                    TTime(domain, end).getValueIn(seconds));
    } else {
        track->trackRecordHook();
    }
}

// A node whose content range changed, or that is marked for the edit solo, affects what
// holds it.
bool updaterAffectsContainers(const MDataNode* node) {
    return node->hasExtent() || (node->getFlags() & MDataNode::kFlagEditSolo) != 0;
}

// Each edit listener of the root gets a fresh project edit; what it collected there goes
// into the macro that `macroFor` gives (made on first need): collected commands are
// executed now and kept when undoable, executed ones are appended as they are. An edit
// left in any other mode keeps nothing.
template <typename MacroFor>
void updaterGatherListenerEdits(MRoot* root, MacroFor&& macroFor) {
    // A copy: a listener may (un)register while it is told.
    const std::vector<IProjectEditListener*> listeners = root->getEditListeners();
    for (IProjectEditListener* listener : listeners) {
        // Counted: a listener may hold on to the edit through its interface.
        CmRef<PProjectEdit> edit(new PProjectEdit);
        listener->projectEdited(root, edit.get());
        const std::int32_t mode = edit->getMode();
        CmRef<MCommand> command(edit->takeCommand());
        if (!command || (mode != PProjectEdit::kCollected && mode != PProjectEdit::kExecuted))
            continue;
        MMacroCommand* macro = macroFor();
        if (!macro) continue;
        MCommand* handed = command.detach();
        const bool taken = mode == PProjectEdit::kExecuted ? macro->addCommand(handed)
                                                           : macro->appendPerformed(handed);
        if (!taken) handed->releaseCount();
    }
}

}  // namespace

MRootUpdater::MRootUpdater() { queue.setOwnership(kCmSharing); }

MRootUpdater::MRootUpdater(const MRootUpdater& other) : CmObject(other), macros(other.macros) {
    queue.setOwnership(kCmSharing);
    for (MMacroCommand* macro : macros) macro->addRefCount();
    FLockGuard guard(other.lock);
    queue.addAllFrom(other.queue);
}

MRootUpdater::~MRootUpdater() {
    // Nobody may be told of an updater that is gone; the queue gives back its references
    // as it goes.
    if (CmDependencyHub* hub = CmDependencyHub::instance()) hub->removeDependent(this, nullptr);
    for (MMacroCommand* macro : macros) macro->releaseCount();
}

void MRootUpdater::addNode(MDataNode* node, std::int32_t message) {
    if (!node) return;
    {
        FLockGuard guard(lock);
        if (!node->isQueued()) {
            if (!queue.append(node)) return;  // no room: the node stays unqueued
            node->addFlags(MDataNode::kFlagQueued);
        }
    }
    deferUpdate(message);
}

void MRootUpdater::removeNode(MDataNode* node) {
    if (!node) return;
    FLockGuard guard(lock);
    node->removeFlags(MDataNode::kFlagQueued);
    queue.remove(node);
}

void MRootUpdater::clear() {
    // Taken off under the lock, told outside it: a post-change step may report anew.
    std::vector<MDataNode*> dropped;
    {
        FLockGuard guard(lock);
        dropped.reserve(static_cast<std::size_t>(queue.getCount()));
        while (CmObject* element = queue.removeFirst()) {
            MDataNode* node = updaterNodeOf(element);
            node->removeFlags(MDataNode::kFlagQueued);
            dropped.push_back(node);
        }
    }
    for (MDataNode* node : dropped) {
        node->afterChanged();
        node->releaseCount();
    }
    if (FDependencies* registry = FDependencies::getInstance()) registry->cancelDeferred(this);
}

std::int32_t MRootUpdater::getQueueCount() const {
    FLockGuard guard(lock);
    return queue.getCount();
}

bool MRootUpdater::isQueued(const MDataNode* node) const {
    FLockGuard guard(lock);
    return node && queue.contains(node);
}

void MRootUpdater::flush(MRoot* root, std::int32_t message) {
    if (!root) return;
    // A dependent may release the root, and with it this updater, while it is told: both
    // stay alive until the flush ends (the root goes first, then this updater).
    CmRef<MRootUpdater> keptSelf = CmRef<MRootUpdater>::share(this);
    CmRef<MRoot> keptRoot = CmRef<MRoot>::share(root);

    UpdaterPendingNodes pending;
    std::vector<MDataNode*> setAside;
    std::vector<CmRef<MTrackEvent>> affected;
    const bool manipulating = (root->getRootFlags() & MRoot::kRootManipulating) != 0;
    {
        // Lock order: the root's data lock, then the updater's lock. The tree is read
        // under the data lock until the pending list is complete.
        FSharedLockGuard reading(root->getDataLock());
        {
            FLockGuard guard(lock);
            pending.reserve(static_cast<std::size_t>(queue.getCount()));
            // Each pending node keeps the queue's reference it was taken off with.
            while (CmObject* element = queue.removeFirst()) {
                MDataNode* node = updaterNodeOf(element);
                node->removeFlags(MDataNode::kFlagQueued);
                pending.add(node, true);
            }
        }
        // Nodes with a changed range pass it up through their containers, and so on up
        // to the track list; the others pass their change on once, below. While an
        // editor drags, nothing is walked and no track is told.
        for (std::size_t i = 0; i < pending.size(); ++i) {
            MDataNode* node = pending[i];
            if (!manipulating && updaterAffectsContainers(node)) {
                updaterPropagate(node, pending);  // containers found join the walk
            } else {
                setAside.push_back(node);
            }
        }
        if (!manipulating) updaterCollectAffectedTracks(pending, affected);
    }

    // Without the lock: a record may take its own lock and the players' read locks.
    for (const CmRef<MTrackEvent>& track : affected)
        updaterTellTrackRecord(track.get());

    {
        FSharedLockGuard reading(root->getDataLock());
        for (MDataNode* node : setAside)
            updaterPropagate(node, pending);
    }

    for (std::size_t i = 0; i < pending.size(); ++i)
        pending[i]->notifyTrackReferrer();

    // The root's live edit contexts follow the change before anyone is told of it. Held
    // while told: a context may let another one go.
    {
        CmLinkedList contexts;
        contexts.setOwnership(kCmSharing);
        MEditContext::contextsOfRoot(root, contexts);
        for (std::unique_ptr<CmIterator> it = contexts.newIterator(); !it->isDone(); it->next())
            it->current()->update(root, 1);
    }

    // The root's own node (its track list) changed: the root reports its own change.
    if (MDataNode* own = root->getNode()) {
        if (own->hasExtent() || own->hasChanges()) {
            // Tracks came or went: the mixer channels follow the track order.
            if ((own->getChangeFlags() & MDataNode::kChangeEvents) != 0) root->renumberMixerChannels();
            root->changed(kCmChanged);
        }
    }

    for (std::size_t i = 0; i < pending.size(); ++i)
        pending[i]->notifyDependents(message);

    // A node that a dependent changed again waits for the next flush with its pending
    // changes intact.
    for (std::size_t i = 0; i < pending.size(); ++i) {
        if (!pending[i]->isQueued()) pending[i]->afterChanged();
    }
}

// --- identity filters ---

bool MVerifyUIDFilter::accept(MEvent* event) {
    for (const auto& entry : map) {
        if (entry.second == event) {
            if (entry.first != 0) found.push_back(event);
            break;
        }
    }
    return false;
}

// --- constraint test and idle work ---

void MRootUpdater::testConstraints(MRoot* root, FMessage* message) {
    if (!root || !message) return;
    // The queued nodes, then the containers that the changes reach, each once.
    std::vector<CmRef<MDataNode>> work;
    std::unordered_set<const MDataNode*> listed;
    {
        FLockGuard guard(lock);
        work.reserve(static_cast<std::size_t>(queue.getCount()));
        for (std::unique_ptr<CmIterator> it = queue.newIterator(); !it->isDone(); it->next()) {
            MDataNode* node = updaterNodeOf(it->current());
            if (listed.insert(node).second) work.push_back(CmRef<MDataNode>::share(node));
        }
    }
    std::vector<CmRef<MEvent>> told;
    for (std::size_t i = 0; i < work.size(); ++i) {
        MDataNode* node = work[i].get();
        node->handleMessage(message);
        // Taken first: an event told may change who refers to the node.
        told.clear();
        for (std::unique_ptr<CmIterator> it = node->getReferrers().newIterator(); !it->isDone(); it->next()) {
            auto* event = static_cast<MEvent*>(it->current());
            if (!event || event == root || event->getNode() != node || !event->isInProject()) continue;
            told.push_back(CmRef<MEvent>::share(event));
        }
        for (const CmRef<MEvent>& event : told) {
            event->handleMessage(message);
            MDataNode* container = event->getContainerNode();
            if (container && container->hasExtent() && listed.insert(container).second)
                work.push_back(CmRef<MDataNode>::share(container));
        }
    }

    auto* action = dynamic_cast<GAction*>(message->getObject(kActionArgAction));
    if (action && MCommand::commandOf(action)) {
        // Follow-up edits join the action's own step: its command becomes (or is) a macro.
        updaterGatherListenerEdits(root, [action]() -> MMacroCommand* {
            MCommand* command = MCommand::commandOf(action);
            if (auto* macro = dynamic_cast<MMacroCommand*>(command)) return macro;
            // The action takes a reference of its own when the macro takes the command's
            // place; without a performed command there is nothing to take the place of.
            CmRef<MMacroCommand> wrapped(new MMacroCommand(action));
            return MCommand::commandOf(action) == wrapped.get() ? wrapped.get() : nullptr;
        });
    }
    // An edit that reached beyond the end makes the project long enough for its content.
    root->extendToContent();
}

void MRootUpdater::addMacro(MMacroCommand* macro) {
    if (macro) macros.push_back(macro);
}

void MRootUpdater::runIdle(MRoot* root) {
    if (!root) return;
    // By index: recording may hand in further macros.
    for (std::size_t i = 0; i < macros.size(); ++i) {
        CmRef<MMacroCommand> macro = CmRef<MMacroCommand>::share(macros[i]);
        // Recorded as performed in this root's own history.
        CmRef<GAction> action(new GAction(MCommand::kActionCategory, MCommand::kActionName));
        macro->fillAction(action.get(), "Record", root);
        action->setPerformed(1);
        macro->setState(MCommand::kStatePerformed);
        if (GActionProcessor* history = root->getActionProcessor()) history->record(action.get());
        MMacroCommand* target = macro.get();
        updaterGatherListenerEdits(root, [target]() { return target; });
    }
    std::vector<MMacroCommand*> done;
    done.swap(macros);
    for (MMacroCommand* macro : done) macro->releaseCount();
}

// --- traversal tasks of the root ---

std::int32_t MGlobalTrackCollector::visit(MEvent* event, MContext* context) {
    if (!event || !event->isTrack()) return kSkip;
    MTrackEvent* track = updaterTrackOf(event);
    if (track && (track->isFolderTrack() || track->isAutomationTrack())) return kGoOn;
    CmRef<MContext> made;
    if (context) {
        made = CmRef<MContext>(new MContext(*context, event));
    } else {
        MContext parent(event->getRoot(), event->getContainerNode());
        made = CmRef<MContext>(new MContext(parent, event));
    }
    if (contexts.add(made.get()) && contexts.getOwnership() != kCmSharing) {
        // An owning or borrowing list keeps the reference made here.
        (void)made.detach();
    }
    return kGoOn;
}

std::int32_t MFolderTrackAndPPQTrackCollector::visit(MEvent* event, MContext* /*context*/) {
    if (!event || !event->isTrack()) return kSkip;
    MTrackEvent* track = updaterTrackOf(event);
    if (track && track->isFolderTrack()) folders.add(event);
    if (event->getTimeDomain().isMusical()) musicalTracks.add(event);
    return kGoOn;
}

std::int32_t MResetEditSolo::visit(MEvent* event, MContext* /*context*/) {
    MDataNode* node = event ? event->getNode() : nullptr;
    if (!node) return kSkip;
    node->removeFlags(MDataNode::kFlagEditSolo);
    return kGoOn;
}
