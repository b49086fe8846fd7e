#pragma once
// MTrackList: the data node that holds the tracks of a project, a group or a folder
// track in their project order, top to bottom. Adding a track takes over the caller's
// reference and removing one hands it back; destroying the list releases the tracks
// still in it. A copy of a list is empty: tracks are never copied with their list.
//
// MTrackListAccessor: the cursor over one track list, optionally through an event
// filter, holding the project root's lock of its mode for its whole life (0 shared,
// 1 exclusive, 2 none). Index, count and at work on the whole list and ignore the filter.
//
// The project-tree walk runs a traversal task over events, their children and the
// automation of tracks; the task's answer steers it. The three collectors find tracks.
//
// Threading: lists are changed on the UI thread under the root's exclusive lock; other
// threads walk them with read accessors.

#include <cstdint>

#include "frame/source/base/cmidlinkedlist.h"
#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/mlinkedeventaccessor.h"
#include "vizo/source/project/mdatanode.h"

class CmContainer;
class FRwLock;
class MContext;
class MEvent;
class MTrackEvent;
class PDeviceNode;

// A task run over the events of a project tree; made on the stack by its user.
class MTraversalTask {
public:
    // What the walk does after a visit.
    enum Answer : std::int32_t {
        kGoOn = 0,            // into the event's children and a track's automation
        kStop = 1,            // the whole walk ends
        kSkip = 2,            // neither the children nor the automation
        kSkipChildren = 3     // not the children, but a track's automation
    };

    MTraversalTask() noexcept = default;
    MTraversalTask(const MTraversalTask&) = default;
    MTraversalTask& operator=(const MTraversalTask&) = default;
    virtual ~MTraversalTask() = default;

    // The context is the event's context when the walk has one, else null.
    virtual std::int32_t visit(MEvent* event, MContext* context) = 0;
};

class MTrackList : public MDataNode {
    CM_DECLARE_CLASS(MTrackList, MDataNode)
public:
    // The class record makes one without a name.
    explicit MTrackList(const char* name = nullptr);
    // The data node part (name, domain, root) and no tracks.
    MTrackList(const MTrackList& other);
    // Releases each track still in the list once.
    ~MTrackList() override;

    // --- the data node's operations ---
    std::int32_t getEventCount() const override;
    // None outside the range. Not referenced.
    MEvent* getEvent(std::int32_t index) const override;
    // A new MTrackListAccessor (one reference for the caller, whose release ends its lock).
    MAccessor* createAccessor(std::int32_t mode) override;
    // Under the root's exclusive lock: appends the track, taking over the caller's
    // reference; it learns this list as its container and the list's root. Change bit
    // 0x8. False for null or a track that lies in a list already.
    bool addEvent(MEvent* track) override;
    // Under the root's exclusive lock: unlinks the track and hands its reference back;
    // it lies in no node afterwards. Change bit 0x8; the track's range is not marked.
    // False when the track is not in this list.
    bool removeEvent(MEvent* track) override;

    // The same under the names the track code uses.
    std::int32_t getCount() const { return getEventCount(); }
    MEvent* getAt(std::int32_t index) const { return getEvent(index); }
    MAccessor* newAccessor(std::int32_t mode) { return createAccessor(mode); }

    // Each track's activate, first to last (deactivate, last to first); true.
    virtual bool activateAll();
    virtual bool deactivateAll();

    // The data node's header, int16 0, int32 count, each track as an object. Reading
    // skips tracks whose class is unknown or whose body failed, and fails (-97) on a
    // count larger than the bytes left could hold.
    bool writeBinary(FBinaryArchive& archive) override;
    bool readBinary(FBinaryArchive& archive) override;
    // The data node's members and every track queued under "Tracks"; nothing at all
    // while the storage mode word has bit 0x10 (a single object is stored).
    bool storeAttributes(FAttributes& attributes) override;
    bool restoreAttributes(FAttributes& attributes) override;

    // Unlocked access for accessors: the caller holds the root's lock or needs none.
    CmIDLinkedList& getList() noexcept { return tracks; }
    const CmIDLinkedList& getList() const noexcept { return tracks; }
    // The root's data lock; none without a root.
    FRwLock* getRootLock() const;
    // Whether this very track lies in the list.
    bool holdsTrack(const MEvent* track) const;

private:
    // Mode 0 while the list lives: adding takes over the caller's reference.
    CmIDLinkedList tracks;
};

// The class chain is MTrackListAccessor, MAccessor, CmObject: the shared walk has no record.
class MTrackListAccessor : public MLinkedEventAccessor {
    CM_DECLARE_CLASS(MTrackListAccessor, MAccessor)
public:
    // There is no accessor without a list: the class record makes none by name.
    // Takes the root's lock for the mode (none for mode 2 or a list without a root) and
    // stands at the first track.
    MTrackListAccessor(MTrackList* walked, std::int32_t accessMode);
    // The same list, mode, filter and position, with a lock of its own for that mode.
    MTrackListAccessor(const MTrackListAccessor& other) = default;
    // Releases only the lock it took; a write accessor then has the list announce a
    // pending changed range.
    ~MTrackListAccessor() override;

    // The position goes to the track, or to the end when it is not in the list.
    void setCurrent(MEvent* track) override;
    // Back to the first track, then forward to that track; at the end when it is not in
    // the list.
    void seek(MEvent* track);
    using MAccessor::seek;
    // Appends, taking over the caller's reference: the track learns its container and
    // root, its range is marked, change bit 0x8. False when it lies in a list already.
    bool append(MEvent* track);
    bool add(MEvent* track) override { return append(track); }
    // As append, just before (after) an existing track of the list; false when the
    // existing one is not in the list or the track lies in a list already.
    bool insertBefore(MEvent* existing, MEvent* track);
    bool insertAfter(MEvent* existing, MEvent* track);
    // On the whole list, refused tracks included; -1 when absent.
    std::int32_t indexOf(MEvent* track) override { return indexAmong(track, false); }
    MEvent* at(std::int32_t index) override { return eventAmong(index, false); }
    std::int32_t count() override { return countAmong(false); }

    MTrackList* getList() const noexcept { return list; }

protected:
    // The track lies in no node, change bit 0x8; its reference goes back to the caller.
    void detached(MEvent* track) override;

private:
    // Container, root, changed range and change bit of a track just linked.
    void adopt(MEvent* track);

    MTrackList* list = nullptr;  // not referenced
};

// --- the project-tree walk ---

// Runs the task on the event and, by its answer, on the event's node and a track's
// automation node; with a context, each node is walked with a context made for the
// event. False when the task stopped the walk.
bool visitEvent(MEvent* event, MContext* context, MTraversalTask& task);
// Every child of the node in order through a read accessor, with the context; false as
// soon as one answers false. A node without an accessor counts as done, and so does a
// node nested deeper than MDataNode::kMaxUseDepth (a tree made cyclic by a broken file).
bool visitNode(MDataNode* node, MContext* context, MTraversalTask& task);
bool visitNodeWithoutContext(MTraversalTask& task, MDataNode* node);

// --- collectors ---

// Every track, into the container (which takes it as its ownership mode says).
class MTrackEventCollector : public MTraversalTask {
public:
    explicit MTrackEventCollector(CmContainer& target) noexcept : list(target) {}
    std::int32_t visit(MEvent* event, MContext* context) override;

private:
    CmContainer& list;
};

// Every folder track.
class MFolderTrackCollector : public MTraversalTask {
public:
    explicit MFolderTrackCollector(CmContainer& target) noexcept : list(target) {}
    std::int32_t visit(MEvent* event, MContext* context) override;

private:
    CmContainer& list;
};

// The first track whose device-side record is bound to the device; stops there.
class MTrackEventFromDevice : public MTraversalTask {
public:
    explicit MTrackEventFromDevice(const PDeviceNode* wanted) noexcept : device(wanted) {}
    std::int32_t visit(MEvent* event, MContext* context) override;
    // Null until found; not referenced.
    MTrackEvent* getFound() const noexcept { return found; }

private:
    MTrackEvent* found = nullptr;
    const PDeviceNode* device;
};
