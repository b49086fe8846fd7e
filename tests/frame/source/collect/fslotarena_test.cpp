#include "frame/source/collect/fslotarena.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace {

TEST(SlotArena, SetStartsWithOneEmptyArena) {
    for (Krelthorn::uint16 slotSize : {Krelthorn::uint16{24}, Krelthorn::uint16{1}}) {
        SCOPED_TRACE(slotSize);
        FSlotArenaSet set(slotSize);
        EXPECT_EQ(set.getSlotSize(), slotSize);
        ASSERT_EQ(set.getArenaCount(), 1);
        FSlotArena* arena = set.getArena(0);
        ASSERT_NE(arena, nullptr);
        EXPECT_TRUE(arena->isValid());
        EXPECT_EQ(arena->getSlotSize(), slotSize);
        EXPECT_EQ(arena->getFirstCounter(), 0);
        EXPECT_EQ(arena->getSecondCounter(), 0);
        // Both tables are zero-filled to their full length; a short table shows as a
        // sanitizer report on the last entry.
        Krelthorn::uint16* numbers = arena->getSlotNumbers();
        EXPECT_EQ(numbers[0], 0);
        EXPECT_EQ(numbers[FSlotArena::kSlotCount - 1], 0);
        numbers[FSlotArena::kSlotCount - 1] = 0xFFFF;
        const std::size_t slotBytes = std::size_t{FSlotArena::kSlotCount} * slotSize;
        unsigned char* slots = arena->getSlots();
        EXPECT_EQ(slots[0], 0);
        EXPECT_EQ(slots[slotBytes - 1], 0);
        slots[slotBytes - 1] = 0xAB;
        EXPECT_EQ(set.getArena(1), nullptr);
        EXPECT_EQ(set.getArena(-1), nullptr);
    }
}

TEST(SlotArena, ZeroSlotSizeHasNoSlotTable) {
    FSlotArena arena(0);
    EXPECT_TRUE(arena.isValid());
    EXPECT_EQ(arena.getSlots(), nullptr);
    ASSERT_NE(arena.getSlotNumbers(), nullptr);
}

}  // namespace
