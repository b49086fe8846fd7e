#pragma once
// MRootUpdater: one per project root. Changed data nodes report themselves here while an
// edit runs; each node waits at most once (its flag 0x2) and the updater sends one
// deferred change of its own, which reaches the root, whose update then flushes the
// queue: every queued node's dependents are told once, at the end of the edit.
//
// Threading: the queue is guarded by the updater's recursive lock, held only for list
// operations, never while a node or a dependent runs. Flushing runs on the UI thread.

#include <cstdint>

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/cmobject.h"
#include "frame/source/base/flock.h"

class MDataNode;
class MRoot;

class MRootUpdater : public CmObject {
    CM_DECLARE_CLASS(MRootUpdater, CmObject)
public:
    MRootUpdater();
    // A new updater holding the same queued nodes (with references of its own) and a
    // lock of its own. The nodes' queued mark (flag 0x2) is shared with the original.
    MRootUpdater(const MRootUpdater& other);
    MRootUpdater& operator=(const MRootUpdater&) = delete;
    // Leaves the dependents registry (pending deferred changes included) and gives back
    // the queue's references. The nodes' queued marks stay, since a copy may still hold
    // them: an owner that lets queued nodes live on calls clear first (the root does).
    ~MRootUpdater() override;

    // Queues the node unless it waits already (flag 0x2), then sends the updater's
    // deferred change with the message. A null node is ignored.
    void addNode(MDataNode* node, std::int32_t message);
    // Takes the node off the queue and clears its flag 0x2.
    void removeNode(MDataNode* node);
    // Drops every queued node: flag 0x2 cleared, its post-change step run (its pending
    // changes are dropped unannounced); then the updater's pending deferred changes are
    // dropped.
    void clear();
    std::int32_t getQueueCount() const;
    // True when this very node waits in the queue.
    bool isQueued(const MDataNode* node) const;

    // The flush of the queued nodes, run by the root when the updater's deferred change
    // reaches it. Under the root's data lock the queue is taken over and widened by the
    // containers the changes pass up to (through the referring events in the project);
    // then, without the lock, each node's track is told, the root reports a change of
    // its track list, each node's dependents are told once with the message, and each
    // node not queued again meanwhile runs its post-change step. Works on its own list
    // of the nodes (holding references), so dependents may change, requeue, remove or
    // release nodes, clear the queue or release the root while they are told.
    void flush(MRoot* root, std::int32_t message);

private:
    // Mode 2: a queued node holds a reference, given back when it leaves the queue.
    CmLinkedList queue;
    // `mutable`: the count is read under the lock too.
    mutable FRecursiveLock lock{"FRecursiveLock"};
};
