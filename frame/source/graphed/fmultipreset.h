#pragma once
// FMultiPreset: several settings objects bundled into one preset that is stored and
// recalled as a whole.
//
// A live multi-preset holds one FPresetPointer per member, with itself as the
// pointers' client, so it hears when a member changes or is replaced; it then records
// the member and asks for one deferred change notification of its own, and its clients
// ask getChangedMembers which members it was. A copy (made by clone) holds clones of
// the member objects themselves and hears of nothing; it is what a stored preset holds.
//
// Threading: UI thread only; change notifications arrive there through the dependents
// registry. No locks.

#include <cstdint>

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/cmobject.h"

class CmContainer;
class FAttributes;
class FBinaryArchive;
class FPresetPointer;

class FMultiPreset : public CmObject {
    CM_DECLARE_CLASS(FMultiPreset, CmObject)
public:
    // Empty and live.
    FMultiPreset();
    // A copy: clones of the other's member objects (its pointed objects when it is
    // live). Members that point at nothing are left out.
    FMultiPreset(const FMultiPreset& other);
    FMultiPreset& operator=(const FMultiPreset&) = delete;
    ~FMultiPreset() override;

    bool isCopy() const noexcept { return copy; }
    std::int32_t getMemberCount() const { return members.getCount(); }

    // Takes over the caller's reference: a live multi-preset appends a new pointer at
    // the object, a copy the object itself. False (reference released) for null and
    // for the multi-preset itself or one that holds it.
    bool addMember(CmObject* object);
    // The member object at the index (a live member's pointed object), or null. No
    // reference is added.
    CmObject* getMemberAt(std::int32_t index) const;
    // Takes over the caller's reference to the new object (refused like addMember when
    // it is or holds this multi-preset). A live member is replaced everywhere
    // (member-wise when it is a multi-preset itself) and this multi-preset announces a
    // change; a copy's member object is exchanged.
    void replaceMemberAt(std::int32_t index, CmObject* newObject);
    // Takes the members of another multi-preset with the same number of members: each
    // member object is replaced everywhere by the source's, then the clients of the
    // pointers at this multi-preset other than `exceptedClient` hear of it. Copies,
    // and sources of another class or count, are left alone without a message.
    void replaceWith(CmObject* source, CmObject* exceptedClient);

    // Adds the members that changed since the last delivered change notification to
    // the container; false when none did.
    bool getChangedMembers(CmContainer& container) const;

    // Same class, same member count and pairwise equal member objects.
    bool isEqual(const CmObject* other) const override;

    // A member changed or was replaced (this multi-preset is its pointer's client).
    void update(CmObject* changedObject, std::int32_t message) override;
    // A change notification was delivered: the changed members are forgotten.
    void afterChanged() override;

    // "IsCopy" (1 or 0) and the member objects queued under "Objects".
    bool storeAttributes(FAttributes& attributes) override;
    // Needs "IsCopy"; the members read replace the present ones.
    bool restoreAttributes(FAttributes& attributes) override;
    // The copy flag (16 bits), the member count (32 bits), one object record each.
    bool writeBinary(FBinaryArchive& archive) override;
    bool readBinary(FBinaryArchive& archive) override;

private:
    // The member object at the index; null when there is none.
    CmObject* memberObjectAt(std::int32_t index) const;
    // Appends a read or added object (taking over the reference) as this kind of member.
    bool appendMember(CmObject* object);
    // Whether the object is this multi-preset or holds it among its members at any depth.
    bool wouldHoldItself(const CmObject* candidate) const;
    // Empties the members, clearing the client of live member pointers first.
    void clearMembers();

    CmLinkedList members;         // owning: pointers (live) or member objects (copy)
    CmLinkedList changedMembers;  // sharing: a replaced member stays valid until read
    bool copy = false;
    bool replacing = false;  // guards against multi-presets that contain themselves
    mutable bool comparing = false;
};
