#pragma once
// MGroupEvent: a part event whose node is a track list, so its children are tracks.
// It also keeps the virtual groups of its tracks and offers a walk over all its tracks,
// their folders' tracks and their automation tracks. The project root is one.
//
// The virtual-group list is shared by a group and its clones (as the track list is):
// each holds a reference to the list, whose elements it does not own while any group
// lives; the last group to go switches it to owning, so the groups in it are released
// once.
//
// Threading: changed on the UI thread; the track walk takes the root's shared lock per
// list, so it may run on a player's thread as well.

#include <cstdint>

#include "vizo/source/project/mpart.h"

class CmContainer;
class CmIDLinkedList;
class MVirtualGroupEvent;

class MGroupEvent : public MPartEvent {
    CM_DECLARE_CLASS(MGroupEvent, MPartEvent)
public:
    // No node (the class record's form; a reader gives it one) and an empty
    // virtual-group list.
    MGroupEvent();
    // A new track list with the name (may be null) as its node; the group holds the
    // list's first reference and is its owner.
    explicit MGroupEvent(const char* name);
    // The part copy (sharing the track list), the same virtual-group list and root
    // settings.
    MGroupEvent(const MGroupEvent& other);
    MGroupEvent& operator=(const MGroupEvent&) = delete;
    // The last holder of the virtual-group list releases the groups still in it.
    ~MGroupEvent() override;

    // --- stored forms ---
    // The part's form, then the virtual groups queued under "VirtualGroups". A list read
    // from a file none of whose entries could be made is written back as it was read.
    bool storeAttributes(FAttributes& attributes) override;
    // The part's form, then every "MVirtualGroupEvent" of "VirtualGroups", appended and
    // told its root (this group when it is the project root). When entries are stored but
    // none of them can be made, they are kept as read and written back by storeAttributes.
    bool restoreAttributes(FAttributes& attributes) override;
    // The part's form, then the virtual-group list's container form.
    bool writeBinary(FBinaryArchive& archive) override;
    // The part's form (false when it fails or gives no node), then the virtual groups.
    // Events of the list that fail to be made are skipped; a count larger than the
    // bytes left fails with kArchiveObjectReadFailed, and so does an entry that is the
    // group itself or whose node holds the group.
    bool readBinary(FBinaryArchive& archive) override;

    // --- MEvent ---
    // The group, every live edit context on it, and every track of it (recursively, with
    // automation) and each of their live edit contexts take the new length.
    void setLength(double value) override;
    using MPartEvent::setLength;

    // --- the group's own ---
    // Adds every track of the group in track-list order to the container (by its add
    // operation and ownership mode). After each track: with `withAutomation`, the tracks
    // of its automation node (one level); with `recurse`, the tracks in the track's own
    // node (a folder's), with the same switches. The walk of one list stops at the first
    // child that is not a track. Each list is walked with a read accessor.
    virtual void forEachTrack(CmContainer& container, bool recurse, bool withAutomation);
    // Whether the group is taking nodes out of the project (only the root ever is).
    virtual bool isRemovingNodes() const { return false; }

    // The shared list of virtual groups (events, not owned by the list while a group
    // lives: each entry's reference is handed to it on the way in and back on the way
    // out).
    CmIDLinkedList& getVirtualGroups() const noexcept { return *virtualGroups; }

    // --- virtual groups ---
    // A new virtual group with the name (may be null), appended to the list and told its
    // root (this group when it is the project root, else none). The list keeps the
    // reference: the pointer is borrowed. None when it cannot be appended.
    MVirtualGroupEvent* createVirtualGroup(const char* name);
    // False (the caller keeps its reference) for null and for a group that lies in a list
    // already. Otherwise every member is marked (MEvent::kGroupMember), the group is told
    // the root as above and appended, taking over the caller's reference.
    bool addVirtualGroup(MVirtualGroupEvent* group);
    // False, every mark as it was, when the group is not in this list. Otherwise it is
    // unlinked, told no root and every member's mark is cleared; the list's reference
    // goes back to the caller.
    bool removeVirtualGroup(MVirtualGroupEvent* group);
    // The first virtual group of the list that has the event as a member; none.
    MVirtualGroupEvent* findVirtualGroup(const MEvent* event) const;
    // What only the project root uses; not owned, copied as it is by clone.
    CmObject* getRootSettings() const noexcept { return rootSettings; }
    void setRootSettings(CmObject* settings) noexcept { rootSettings = settings; }

    // Deepest folder nesting the track walk follows: a broken file may share one track
    // list between a folder and a track inside it.
    static constexpr std::int32_t kMaxTrackDepth = 256;

private:
    CmIDLinkedList* virtualGroups = nullptr;  // one reference, shared with clones
    // The "VirtualGroups" list of a restored file none of whose entries could be made:
    // one reference, written back unchanged by storeAttributes.
    CmObject* unreadVirtualGroups = nullptr;
    CmObject* rootSettings = nullptr;  // not owned
};
