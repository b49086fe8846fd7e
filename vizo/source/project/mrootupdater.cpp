#include "vizo/source/project/mrootupdater.h"

#include <unordered_set>
#include <vector>

#include "frame/source/base/fdependencies.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/mevent.h"
#include "vizo/source/project/mroot.h"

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

// Each event of the project that refers to the node passes the change on to the node
// that holds it (its container), which joins the pending list.
void updaterPropagate(MDataNode* node, UpdaterPendingNodes& pending) {
    CmLinkedList found;  // mode 0: the containers are borrowed from the tree
    const CmLinkedList& referrers = node->getReferrers();
    for (std::int32_t i = 0; i < referrers.getCount(); ++i) {
        auto* event = static_cast<MEvent*>(referrers.at(i));
        if (event && event->isInProject()) event->propagateChange(node, &found);
    }
    while (CmObject* container = found.removeFirst())
        pending.add(updaterNodeOf(container), false);
}

// A node whose content range changed, or that is marked for the edit solo, affects what
// holds it.
bool updaterAffectsContainers(const MDataNode* node) {
    return node->hasExtent() || (node->getFlags() & MDataNode::kFlagEditSolo) != 0;
}

}  // namespace

MRootUpdater::MRootUpdater() { queue.setOwnership(kCmSharing); }

MRootUpdater::MRootUpdater(const MRootUpdater& other) : CmObject(other) {
    queue.setOwnership(kCmSharing);
    FLockGuard guard(other.lock);
    queue.addAllFrom(other.queue);
}

MRootUpdater::~MRootUpdater() {
    // Nobody may be told of an updater that is gone; the queue gives back its references
    // as it goes.
    if (CmDependencyHub* hub = CmDependencyHub::instance()) hub->removeDependent(this, nullptr);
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
        // to the track list; the others pass their change on once. While an editor
        // drags, nothing is walked: every node passes its change on once.
        const bool manipulating = (root->getRootFlags() & MRoot::kRootManipulating) != 0;
        std::vector<MDataNode*> setAside;
        for (std::size_t i = 0; i < pending.size(); ++i) {
            MDataNode* node = pending[i];
            if (!manipulating && updaterAffectsContainers(node)) {
                updaterPropagate(node, pending);  // containers found join the walk
            } else {
                setAside.push_back(node);
            }
        }
        for (MDataNode* node : setAside)
            updaterPropagate(node, pending);
    }

    for (std::size_t i = 0; i < pending.size(); ++i)
        pending[i]->notifyTrackReferrer();

    // The root's own node (its track list) changed: the root reports its own change.
    if (MDataNode* own = root->getNode()) {
        if (own->hasExtent() || own->hasChanges()) root->changed(kCmChanged);
    }

    for (std::size_t i = 0; i < pending.size(); ++i)
        pending[i]->notifyDependents(message);

    // A node that a dependent changed again waits for the next flush with its pending
    // changes intact.
    for (std::size_t i = 0; i < pending.size(); ++i) {
        if (!pending[i]->isQueued()) pending[i]->afterChanged();
    }
}
