#pragma once
// MAccessor: the cursor over the child events of a data node, the base of every
// accessor of the project model, with the project-iterator face that components see.
// It steps forwards and backwards over the events a filter lets through, seeks a time,
// counts and indexes those events and adds or removes events. The base holds no events:
// its answers are those of an empty walk; node kinds give the storage.
//
// Threading: an accessor belongs to the thread that made it and lives for one walk or
// one edit. Accessors of the project's array and list nodes hold the project root's lock
// of their mode (0 shared, 1 exclusive, 2 none) for their whole life, so a walk on a
// player thread and an edit on the UI thread never meet halfway.

#include <cstdint>

#include "frame/source/base/cmobject.h"
#include "vizo/source/project/iprojectiterator.h"

class MEvent;
class FRwLock;
class MEventFilter;

class MAccessor : public CmObject, public Krelthorn::IProjectIterator {
    CM_DECLARE_CLASS(MAccessor, CmObject)
public:
    // Access modes.
    static constexpr std::int32_t kRead = 0;      // the root's lock held shared
    static constexpr std::int32_t kWrite = 1;     // held exclusively; changes published at the end
    static constexpr std::int32_t kUnlocked = 2;  // no lock: the caller holds it or needs none

    // Mode 0, no filter.
    MAccessor() noexcept = default;
    explicit MAccessor(std::int32_t accessMode) noexcept : mode(accessMode) {}
    MAccessor(const MAccessor& other) noexcept
        : CmObject(other), Krelthorn::IProjectIterator(), mode(other.mode), filter(other.filter) {}
    MAccessor& operator=(const MAccessor&) = delete;
    ~MAccessor() override = default;

    // Krelthorn::FUnknown: the project-iterator id answers that face with a reference.
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    Krelthorn::uint32 addRef() override { return addRefCount(); }
    Krelthorn::uint32 release() override { return releaseCount(); }

    // The event at the cursor; the cursor then moves to the next (previous) event the
    // filter accepts. None when the cursor is outside.
    virtual MEvent* next() { return nullptr; }
    virtual MEvent* previous() { return nullptr; }
    virtual MEvent* current() { return nullptr; }
    virtual void setCurrent(MEvent* /*event*/) {}
    // The cursor ends on the last event that starts at or before the time (the first of
    // several at exactly that time when approached from before), on the first event when
    // all start later and on the last when all start earlier. The base walks with
    // next and previous.
    virtual void seek(double time);
    // The event whose start is nearest to the time, the earlier one on a tie; the cursor
    // stays behind the earlier candidate.
    virtual MEvent* seekNearest(double time);
    // Changes of the node; the base changes nothing and answers true.
    virtual bool removeCurrent() { return true; }
    virtual bool remove(MEvent* /*event*/) { return true; }
    virtual bool add(MEvent* /*event*/) { return true; }
    virtual bool contains(MEvent* /*event*/) { return false; }
    virtual std::int32_t indexOf(MEvent* /*event*/) { return -1; }
    virtual MEvent* at(std::int32_t /*index*/) { return nullptr; }
    // Also the interface's count: the number of events the filter accepts.
    std::int32_t count() override { return 0; }
    virtual bool removeAll() { return false; }
    // The filter is not owned and must outlive its use here; none accepts every event.
    // Setting it moves the cursor to the first accepted event.
    virtual void setFilter(MEventFilter* newFilter);
    virtual MEventFilter* getFilter() { return filter; }

    // Krelthorn::IProjectIterator. The objects handed out are borrowed.
    Krelthorn::IProjectObject* nextObject() override;
    bool isDone() override { return true; }
    void first() override {}
    void last() override {}
    Krelthorn::IProjectObject* objectAt(std::int32_t index) override;

    std::int32_t getMode() const noexcept { return mode; }
    // Whether the filter lets the event through (true without a filter).
    bool accepts(MEvent* event) const;

    // The lock this accessor holds; none when it took none.
    FRwLock* getHeldLock() const noexcept { return heldLock; }

protected:
    // Takes the root's lock for the accessor's mode: shared for reading, exclusive for
    // writing, nothing for other modes or without a lock. A clone calls it again, so it
    // holds a lock of its own and never releases one it did not take.
    void holdRootLock(FRwLock* rootLock);
    void releaseRootLock();

    std::int32_t mode = kRead;
    MEventFilter* filter = nullptr;

private:
    FRwLock* heldLock = nullptr;
};
