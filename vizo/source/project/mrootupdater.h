#pragma once
// MRootUpdater: one per project root. Changed data nodes report themselves here while an
// edit runs; each node waits at most once (its flag 0x2) and the updater sends one
// deferred change of its own, which reaches the root, whose update then flushes the
// queue: every queued node's dependents are told once, at the end of the edit.
//
// Threading: the queue is guarded by the updater's recursive lock, held only for list
// operations, never while a node or a dependent runs. Flushing runs on the UI thread.

#include <cstdint>
#include <utility>
#include <vector>

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/cmobject.h"
#include "frame/source/base/flock.h"
#include "vizo/source/project/meventfilter.h"
#include "vizo/source/project/mtracklist.h"
#include "vizo/source/project/pprojectedit.h"

class CmContainer;
class FMessage;
class MCommand;
class MDataNode;
class MMacroCommand;
class MRoot;

// Accepts exactly one event (the very object).
class MEventIdentityFilter : public MEventFilter {
public:
    explicit MEventIdentityFilter(const MEvent* wanted) noexcept : target(wanted) {}
    bool accept(MEvent* event) override { return event && event == target; }

private:
    const MEvent* target;
};

// Visits a whole tree and lists the events that own a non-zero identity in the map;
// accepts nothing, so a search with it returns none.
class MVerifyUIDFilter : public MEventFilter {
public:
    explicit MVerifyUIDFilter(const std::vector<std::pair<std::int32_t, MEvent*>>& identities) noexcept
        : map(identities) {}
    bool accept(MEvent* event) override;
    const std::vector<MEvent*>& getFound() const noexcept { return found; }

private:
    const std::vector<std::pair<std::int32_t, MEvent*>>& map;
    std::vector<MEvent*> found;
};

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
    // containers the changes pass up to (through the referring events in the project;
    // an automation track's change goes to the project's track list). Then, without the
    // lock, the device record of each track whose own node changed in content learns
    // the changed range in seconds (or drops its playback state when the range is gone
    // meanwhile); the other nodes pass their change on; each node's track is told, the
    // root reports a change of its track list, each node's dependents are told once with
    // the message, and each node not queued again meanwhile runs its post-change step.
    // Works on its own list of the nodes (holding references), so dependents may change,
    // requeue, remove or release nodes, clear the queue or release the root while they
    // are told. While an editor drags (root flag 0x4) no track is told.
    void flush(MRoot* root, std::int32_t message);

    // Appends a recorded macro to submit at the next idle pass; takes over the caller's
    // reference. A null macro is ignored.
    void addMacro(MMacroCommand* macro);
    std::int32_t getMacroCount() const noexcept { return static_cast<std::int32_t>(macros.size()); }
    // The idle work, run under the root's lock: each waiting macro is recorded in the
    // root's history as already performed ("Record"), after the root's edit listeners
    // added their commands to it; then the list is emptied.
    void runIdle(MRoot* root);
    // Run by the root after an action's command executed ("TestConstraints" with
    // "Action" and "Root"): the queued nodes, the events of the project built on them
    // and the containers they lie in get the message; the root's edit listeners add
    // their commands to the action's undo step; the project grows to its content.
    void testConstraints(MRoot* root, FMessage* message);

private:
    // One reference each.
    std::vector<MMacroCommand*> macros;
    // Mode 2: a queued node holds a reference, given back when it leaves the queue.
    CmLinkedList queue;
    // `mutable`: the count is read under the lock too.
    mutable FRecursiveLock lock{"FRecursiveLock"};
};

// --- traversal tasks of the root ---

// A context for every plain track (copied from the context the track is seen in; made
// from the track's list without one), appended to the list; the walk goes into folders
// and automation. A list that shares (mode 2) or owns (mode 1) its entries keeps the
// contexts alive; with a borrowing list the caller releases each context it finds.
class MGlobalTrackCollector : public MTraversalTask {
public:
    explicit MGlobalTrackCollector(CmContainer& target) noexcept : contexts(target) {}
    std::int32_t visit(MEvent* event, MContext* context) override;

private:
    CmContainer& contexts;
};

// Folder tracks into the first list; every track counted in musical time (folders
// included) into the second.
class MFolderTrackAndPPQTrackCollector : public MTraversalTask {
public:
    MFolderTrackAndPPQTrackCollector(CmContainer& folderTarget, CmContainer& musicalTarget) noexcept
        : folders(folderTarget), musicalTracks(musicalTarget) {}
    std::int32_t visit(MEvent* event, MContext* context) override;

private:
    CmContainer& folders;
    CmContainer& musicalTracks;
};

// Clears the edit-solo mark (flag 0x1) of every node it meets.
class MResetEditSolo : public MTraversalTask {
public:
    std::int32_t visit(MEvent* event, MContext* context) override;
};
