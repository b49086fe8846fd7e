#pragma once
// MDataNode: the container behind every event that has children (a part's content, a
// track's, the track list, an automation curve, a clip). It holds the children's time
// domain, knows the project root it belongs to and the events that refer to it (shared
// copies of a part refer to one node), counts through how many places of the project
// it is reached, and collects what changed in it between two notifications.
//
// A node never tells its dependents at once: `changed` hands the change to the root's
// updater, which has the dependents told once when the project change ends. Without a
// root the change goes the ordinary deferred way of any object. The base holds no
// children; node kinds with storage add them and the accessors over them.
//
// Threading: nodes are changed on the UI thread. The root updater's lock is taken only
// while the node queues itself (inside MRoot::noteNodeChanged); the children of storage
// nodes are guarded by the root's data lock.

#include <cstdint>
#include <limits>

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/ftypes.h"
#include "frame/source/gui/gmodel.h"
#include "vizo/source/transport/ttime.h"

class MAccessor;
class MEvent;
class MRoot;

class MDataNode : public GModel {
    CM_DECLARE_CLASS(MDataNode, GModel)
public:
    // Bits of the flag word.
    enum Flag : std::uint32_t {
        kFlagEditSolo = 0x1,  // set while the root's edit solo is on
        kFlagQueued = 0x2,    // waiting in the root updater's queue
        kFlagCopied = 0x4,    // the one bit a copy takes over from its source
        // Node kinds use further bits of their own (list nodes 0x10).
    };

    // Change bits of the change mask; cleared as a whole after each notification. Bits
    // above 0x20 belong to the other owners of nodes.
    enum ChangeBit : std::uint32_t {
        kChangeContent = 0x1,     // the changed range was extended with the flag set
        kChangeName = 0x2,        // the name changed
        kChangeUse = 0x4,         // the use count changed
        kChangeEvents = 0x8,      // events were added or removed
        kChangeDomain = 0x10,     // a domain command changed the domain
        kChangeTrackEvent = 0x20  // an event's range changed while a track owns the node
    };

    // The empty changed range; a range is present when its end is not below its start.
    static constexpr double kEmptyStart = 9e15;
    static constexpr double kEmptyEnd = 0.0;

    // Nested shared parts deeper than this are refused by addUse and removeUse: a
    // broken or hostile file could otherwise nest (or loop) until the stack ends.
    static constexpr std::int32_t kMaxUseDepth = 256;

    // Accessor modes a node kind with storage hands out (createAccessor).
    enum AccessorMode : std::int32_t {
        kAccessRead = 0,   // the root's data lock held shared for the accessor's life
        kAccessWrite = 1,  // held exclusively
        kAccessNoLock = 2
    };

    // An unnamed node (the class record makes one this way): flags, mask and use count
    // 0, no root, seconds as domain, no referrers, empty range.
    explicit MDataNode(const char* name = nullptr);
    // The name, the source's root and domain and its flag 0x4; everything else starts
    // afresh (no referrers, no uses, no pending changes).
    MDataNode(const MDataNode& other);
    MDataNode& operator=(const MDataNode&) = delete;
    // The referring events are not released: the node never held them.
    ~MDataNode() override;

    // --- CmObject / GModel ---
    // Never notifies at once: passes the message to deferChanged.
    void changed(std::int32_t message = kCmChanged) override;
    // The post-change step: empties the changed range and clears the change mask. Runs
    // after each notification of the dependents and whenever a change is dropped.
    void afterChanged() override;
    // The name (length-prefixed string), then the domain. While the archive is an
    // in-process copy (FInProcessCopyScope) a musical domain goes as two handles valid
    // only in this process, a linear one as its type and rate. Both answer true when the
    // archive reports no error.
    bool writeBinary(FBinaryArchive& archive) override;
    bool readBinary(FBinaryArchive& archive) override;
    // "Name" only when the name is not empty, then "Domain" as a nested node.
    bool storeAttributes(FAttributes& attributes) override;
    // "Name" (empty when missing), then "Domain" (seconds when missing); false when a
    // stored domain is refused.
    bool restoreAttributes(FAttributes& attributes) override;
    // A different text is assigned, sets change bit 0x2 and reports changed (1); the
    // current text changes nothing.
    void setName(const char* text) override;

    // Offers the change to the root's updater; see the .cpp.
    virtual void deferChanged(std::int32_t message);
    // True when the changed range is present.
    virtual bool hasExtent() const;

    // --- the operations the node kinds share (the base holds no children) ---
    virtual std::int32_t getEventCount() const { return 0; }
    // Not referenced for the caller.
    virtual MEvent* getEvent(std::int32_t /*index*/) const { return nullptr; }
    // A new accessor over the children for the caller to delete; none in the base.
    virtual MAccessor* createAccessor(std::int32_t /*mode*/) { return nullptr; }
    // Referrers are not referenced; the first one is the primary referrer.
    virtual void addReferrer(MEvent* event);
    // Removes that very event.
    virtual void removeReferrer(MEvent* event);
    // The holding node is the node that holds the referring event, none for a top-level
    // use. Adds (removes) the holder's use count, or 1 without one, sets change bit 0x4
    // and passes the use on to the children's nodes, so that a node reached through a
    // holder reached k times gains k. False, with every count as it was, when the
    // nesting is deeper than kMaxUseDepth.
    virtual bool addUse(MDataNode* holder);
    virtual bool removeUse(MDataNode* holder);
    // Looks for the event among the children, their nodes' children and so on, each node
    // once and at most kMaxUseDepth levels down; where it is found, the node holding it
    // takes it out and the reference that node held is released. True when it was found.
    // A reader uses it to undo an event nested inside its own node, which a hostile file
    // can make with a back-reference to an object still being read.
    bool takeOutOfSubtree(MEvent* event);
    // Widens the changed range to take in start..end; with the flag change bit 0x1.
    virtual void extendExtent(double start, double end, bool flag);
    // Widens the range by the event's local range (and change bit 0x20 when a track owns
    // the node), then hands range and flag to the event; false when it has no range.
    virtual bool extendByEvent(MEvent* event, bool flag);
    // Copies the range out; true when it is present.
    virtual bool getExtent(double& start, double& end) const;
    virtual void resetExtent();
    virtual bool hasChanges() const { return changeMask != 0; }
    virtual const TTimeDomain& getDomain() const { return domain; }
    // Assigns the domain without converting the children and without notifying.
    virtual void setDomain(const TTimeDomain& newDomain);
    // A state query that clips answer; false in the base.
    virtual bool hasState() const { return false; }
    // Node kinds that connect their children override these; the base answers true.
    virtual bool connectChildren() { return true; }
    virtual bool disconnectChildren() { return true; }
    // Node kinds with storage implement these; the base answers false and 0.
    virtual bool removeEvent(MEvent* /*event*/) { return false; }
    virtual bool addEvent(MEvent* /*event*/) { return false; }
    virtual std::int32_t nextPriority() { return 0; }
    // Moves the node and every child (through an unlocked accessor) to another root.
    // Leaving a root takes the node off its updater's queue; pending changes are
    // dropped; a musical domain follows the new root's tempo and signature tracks.
    virtual void setRoot(MRoot* newRoot);
    // The change-announcement step the root runs at its flush: when a track owns the
    // node, the track's update with this node and message 1.
    virtual void notifyTrackReferrer();

    // --- non-virtual ---
    void addChangeFlags(std::uint32_t bits) noexcept { changeMask |= bits; }
    void clearChangeFlags(std::uint32_t bits) noexcept { changeMask &= ~bits; }
    std::uint32_t getChangeFlags() const noexcept { return changeMask; }
    // extendExtent (-1e100, 1e100, flag).
    void markAllChanged(bool flag);

    std::uint32_t getFlags() const noexcept { return flags; }
    void addFlags(std::uint32_t bits) noexcept { flags |= bits; }
    void removeFlags(std::uint32_t bits) noexcept { flags &= ~bits; }
    bool isQueued() const noexcept { return (flags & kFlagQueued) != 0; }

    // Not referenced.
    MRoot* getRoot() const noexcept { return root; }
    std::int32_t getUseCount() const noexcept { return useCount; }
    const CmLinkedList& getReferrers() const noexcept { return referrers; }
    // The first referrer (the owner); none without referrers.
    MEvent* getPrimaryReferrer() const;
    // True when the primary referrer is a track.
    bool isOwnedByTrack() const;

    // Tells the dependents at once, without the post-change step (the root's flush runs
    // that afterwards, for nodes that were not queued again meanwhile).
    void notifyDependents(std::int32_t message);

protected:
    // The next priority for a node whose largest so far is `largest`, raised with it;
    // saturates, as a node cannot hand out more priorities than the integer holds.
    static std::int32_t handOutPriority(std::int32_t& largest) noexcept {
        if (largest < std::numeric_limits<std::int32_t>::max()) ++largest;
        return largest;
    }

    std::uint32_t flags = 0;

private:
    // Adds (or, negative, removes) the use of a holder and walks the children.
    bool changeUse(MDataNode* holder, bool adding);

    std::uint32_t changeMask = 0;
    double rangeStart = kEmptyStart;
    double rangeEnd = kEmptyEnd;
    MRoot* root = nullptr;
    std::int32_t useCount = 0;
    TTimeDomain domain;
    // Mode 0: the referring events are borrowed.
    CmLinkedList referrers;
};
