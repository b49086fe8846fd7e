#pragma once
// FSlotArena: a table of 65535 fixed-size slots with a table of 65535 16-bit slot
// numbers, and FSlotArenaSet, which keeps arenas of one slot size. Only making and
// destroying them exists; nothing hands out slots yet.
//
// Threading: construction and destruction belong to one thread. The set's lock is
// there for slot operations to come.

#include <memory>

#include "frame/source/base/ctarray.h"
#include "frame/source/base/flock.h"
#include "frame/source/base/ftypes.h"

class FSlotArena {
public:
    static constexpr Krelthorn::int32 kSlotCount = 65535;

    // Both tables zero-filled, both counters 0. When memory runs out the tables are
    // missing and isValid is false.
    explicit FSlotArena(Krelthorn::uint16 slotSize);
    ~FSlotArena() = default;
    FSlotArena(const FSlotArena&) = delete;
    FSlotArena& operator=(const FSlotArena&) = delete;

    bool isValid() const noexcept { return slotNumbers && (slots || slotSize == 0); }
    Krelthorn::uint16 getSlotSize() const noexcept { return slotSize; }
    Krelthorn::uint16 getFirstCounter() const noexcept { return counters[0]; }
    Krelthorn::uint16 getSecondCounter() const noexcept { return counters[1]; }
    // kSlotCount entries.
    Krelthorn::uint16* getSlotNumbers() noexcept { return slotNumbers.get(); }
    // kSlotCount * slot size bytes.
    unsigned char* getSlots() noexcept { return slots.get(); }

private:
    Krelthorn::uint16 slotSize;
    Krelthorn::uint16 counters[2] = {0, 0};
    std::unique_ptr<Krelthorn::uint16[]> slotNumbers;
    std::unique_ptr<unsigned char[]> slots;
};

class FSlotArenaSet {
public:
    // Starts with one arena; none when it cannot be made.
    explicit FSlotArenaSet(Krelthorn::uint16 slotSize);
    // Destroys every arena with its tables.
    ~FSlotArenaSet();
    FSlotArenaSet(const FSlotArenaSet&) = delete;
    FSlotArenaSet& operator=(const FSlotArenaSet&) = delete;

    Krelthorn::uint16 getSlotSize() const noexcept { return slotSize; }
    Krelthorn::int32 getArenaCount() const { return arenas.getCount(); }
    // Null outside the table.
    FSlotArena* getArena(Krelthorn::int32 index);

private:
    FLock lock{"FLock"};
    Krelthorn::uint16 slotSize;
    CmTArray<FSlotArena*> arenas{0, 10};
};
