#include "frame/source/collect/fslotarena.h"

#include <cstddef>
#include <new>

FSlotArena::FSlotArena(Krelthorn::uint16 size)
    : slotSize(size),
      slotNumbers(new (std::nothrow) Krelthorn::uint16[kSlotCount]()),
      slots(size == 0 ? nullptr
                      : new (std::nothrow) unsigned char[std::size_t{kSlotCount} * size]()) {}

FSlotArenaSet::FSlotArenaSet(Krelthorn::uint16 size) : slotSize(size) {
    auto* const first = new (std::nothrow) FSlotArena(size);
    if (!first) return;
    if (!first->isValid() || !arenas.add(first)) delete first;
}

FSlotArenaSet::~FSlotArenaSet() {
    for (Krelthorn::int32 i = 0; i < arenas.getCount(); ++i)
        delete *arenas.at(i);
}

FSlotArena* FSlotArenaSet::getArena(Krelthorn::int32 index) {
    if (index < 0 || index >= arenas.getCount()) return nullptr;
    return *arenas.at(index);
}
