#pragma once
// Virtual groups: events of different parts and tracks bound into one group without
// moving them. The members stay where they are; the group only lists them, so that
// selecting one selects them all and edits can treat them together.
//
// MVirtualGroup: the data node that holds the member list. The list adds a reference
// when an event comes in and releases it when the event leaves or the group goes.
// MVirtualGroupEvent: the event a group event keeps in its virtual-group list; its own
// node is the group. It has no time of its own.
// MVNodeAccessor: the cursor over the members, optionally through an event filter. It
// takes no lock: the members lie in other nodes, whose accessors guard them.
//
// An event belongs to at most one group: MEvent::kGroupMember (0x400) marks membership,
// is set before an event joins and refused by every group, and cleared when it leaves.
//
// Threading: UI thread only, like every change of the project model.

#include <cstdint>

#include "frame/source/base/cmlinkedlist.h"
#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/mevent.h"

class FAttributes;
class FBinaryArchive;
class MVNodeAccessor;

// Sets or clears the membership mark (MEvent::kGroupMember) of the event; null is ignored.
// For the group event's list of groups, which marks the members of a group it takes in.
void setVirtualGroupMark(MEvent* event, bool on) noexcept;

class MVirtualGroup : public MDataNode {
    CM_DECLARE_CLASS(MVirtualGroup, MDataNode)
public:
    // The class record makes one without a name. No members.
    explicit MVirtualGroup(const char* name = nullptr);
    // The data node part's copy and the same members (each with a reference of the new
    // list). The members are not marked again: they already are.
    MVirtualGroup(const MVirtualGroup& other);
    // Releases each member once.
    ~MVirtualGroup() override;

    // --- the data node's operations ---
    std::int32_t getEventCount() const override { return members.getCount(); }
    // The 0-based member; none outside the range. Not referenced.
    MEvent* getEvent(std::int32_t index) const override;
    // A new MVNodeAccessor over the group (one reference for the caller).
    MAccessor* createAccessor(std::int32_t mode) override;
    // False for null, for a virtual group event (a group is no member of a group) and
    // for an event already in a virtual group (flag 0x400); otherwise
    // the event is marked and appended (the list adds a reference). The event keeps its
    // container and root.
    bool addEvent(MEvent* event) override;
    // False for null or an event not in the group (its flag is left as it is); otherwise
    // the event leaves the list (which releases its reference) and its mark is cleared.
    bool removeEvent(MEvent* event) override;
    // Only the group's own root changes: the members are not its children and keep theirs.
    void setRoot(MRoot* newRoot) override;

    // The same under the names the group code uses.
    std::int32_t getCount() const { return getEventCount(); }
    MEvent* getAt(std::int32_t index) const { return getEvent(index); }
    MAccessor* newAccessor(std::int32_t mode) { return createAccessor(mode); }

    // --- the group's own ---
    // Whether this very event is a member.
    virtual bool contains(const MEvent* event) const;

    // The data node's header, then the members as the list's archive form (int16 mode,
    // int32 count, each member as an object). Reading marks every member read; members
    // whose class is unknown, back-references to events already in another group and
    // entries that are no events are skipped; a count larger than the bytes left could
    // hold fails with kArchiveObjectReadFailed. True when the archive reports no error.
    bool writeBinary(FBinaryArchive& archive) override;
    bool readBinary(FBinaryArchive& archive) override;

    // For the accessor: the member list itself (mode 2). The caller needs no lock.
    CmLinkedList& getMembers() noexcept { return members; }
    const CmLinkedList& getMembers() const noexcept { return members; }

private:
    CmLinkedList members;  // sharing: a reference per member
    bool changingRoot = false;  // while set, the node has no accessor (see setRoot)
};

class MVirtualGroupEvent : public MEvent {
    CM_DECLARE_CLASS(MVirtualGroupEvent, MEvent)
public:
    // The class record's form: a new unnamed group as the node.
    MVirtualGroupEvent();
    // A new group with the name (may be null) as the node; the event holds its first
    // reference and is its referring event. In no container.
    explicit MVirtualGroupEvent(const char* name);
    // The event base's copy sharing the group: a reference of its own, registered as a
    // referring event. The container is not taken over.
    MVirtualGroupEvent(const MVirtualGroupEvent& other);
    // Leaves the group's referring events and releases it.
    ~MVirtualGroupEvent() override;

    // --- stored forms: the event is its group's binary form ---
    bool writeBinary(FBinaryArchive& archive) override;
    // Reads into the group (a new one when the event has none); the group's result.
    bool readBinary(FBinaryArchive& archive) override;

    // --- MEvent ---
    // 1: a new event named like this group, with a new empty group and a copy of this
    // event's attribute list. 0 and 2 as the event base (2 shares the group). One
    // reference for the caller.
    MEvent* copy(Krelthorn::int32 mode) override;
    // No time of its own: nothing is set, 0 is answered.
    void setStart(double /*start*/) override {}
    double getStart() const override { return 0.0; }
    void setLength(double /*length*/) override {}
    double getLength() const override { return 0.0; }
    using MEvent::setSelected;
    // The event's own selection, then every member's the same way.
    void setSelected(bool on) override;
    // Leaves the old group (released), joins the new one (referenced); true.
    bool setNode(MDataNode* newNode) override;
    MDataNode* getNode() const override { return node; }
    // The group's accessor; none without a group.
    MAccessor* newChildAccessor(Krelthorn::int32 mode) override;
    // The node that holds this event (not counted); none after construction.
    MDataNode* getContainerNode() const override { return containerNode; }
    void setContainerNode(MDataNode* holder) override { containerNode = holder; }

    // The group as its own class; none when the node is of another kind.
    MVirtualGroup* getGroup() const;

private:
    MDataNode* containerNode = nullptr;  // not counted
    MDataNode* node = nullptr;           // counted
};

class MVNodeAccessor : public MAccessor {
    CM_DECLARE_CLASS(MVNodeAccessor, MAccessor)
public:
    // The class record's form: mode 0 and no group (an empty walk).
    MVNodeAccessor() noexcept;
    // At the first member. No lock is taken in any mode.
    MVNodeAccessor(MVirtualGroup* walked, std::int32_t accessMode);
    // Same mode, filter, group and position.
    MVNodeAccessor(const MVNodeAccessor& other);
    ~MVNodeAccessor() override = default;

    // The member at the cursor; the cursor then moves to the next (previous) member the
    // filter accepts.
    MEvent* next() override;
    MEvent* previous() override;
    MEvent* current() override;
    // The cursor goes to the member, or to the end when it is not in the group.
    void setCurrent(MEvent* event) override;
    void seek(MEvent* event) { setCurrent(event); }
    using MAccessor::seek;
    // The cursor steps one member forward (without the filter), then the member that
    // stood there leaves the group; false at the end.
    bool removeCurrent() override;
    // As the group's removeEvent; no changed range is marked.
    bool remove(MEvent* event) override;
    // As the group's addEvent (refused for events already in a group).
    bool append(MEvent* event);
    bool add(MEvent* event) override { return append(event); }
    // False at once for an event without flag 0x400; otherwise membership.
    bool contains(MEvent* event) override;
    // The number of accepted members before it; -1 without flag 0x400 or when absent.
    std::int32_t indexOf(MEvent* event) override;
    // The index-th accepted member; none when there are fewer.
    MEvent* at(std::int32_t index) override;
    std::int32_t count() override;
    // Every accepted member leaves the group through remove; true.
    bool removeAll() override;
    // A group has no order of its own to insert into: false, nothing changes.
    bool insertBefore(MEvent* /*existing*/, MEvent* /*event*/) { return false; }
    bool insertAfter(MEvent* /*existing*/, MEvent* /*event*/) { return false; }

    // Krelthorn::IProjectIterator.
    bool isDone() override;
    // The first (last) accepted member, or the end.
    void first() override;
    void last() override;

    MVirtualGroup* getGroup() const noexcept { return group; }

private:
    // Moves the cursor on from its place (inclusive) to the first accepted member.
    void skipRefused(bool forwards);

    MVirtualGroup* group = nullptr;  // not referenced
    CmLinkedListIterator position;
};
