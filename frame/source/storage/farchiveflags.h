#pragma once
// FArchiveFlags: the program-wide archive flags, a word that writers of the whole
// program look at to learn what kind of write is going on.
//
// Threading: any thread may read or change the word (atomic); whoever sets a bit for a
// write clears it again afterwards.

#include <atomic>
#include <cstdint>

class FArchiveFlags {
public:
    // A stored time leaves out its tempo and signature track references.
    static constexpr std::uint32_t kOmitTrackReferences = 0x1;
    // A partial store of one object: the root leaves out its working folder and pool, a
    // track list stores nothing.
    static constexpr std::uint32_t kPartialStore = 0x0010;
    // List nodes store their own members but no children.
    static constexpr std::uint32_t kListNodesWithoutChildren = 0x0020;
    // A track record leaves its channel's settings out.
    static constexpr std::uint32_t kNoChannelSettings = 0x0040;
    // Only settings are stored or restored: a track without its contents and times.
    static constexpr std::uint32_t kSettingsOnly = 0x0400;
    // An object is being copied through an in-memory archive.
    static constexpr std::uint32_t kCopying = 0x2000;
    // A further preset bit that a track record carries to its channel.
    static constexpr std::uint32_t kChannelPreset = 0x4000;

    static std::uint32_t get() noexcept { return word.load(std::memory_order_acquire); }
    static void set(std::uint32_t flags) noexcept { word.store(flags, std::memory_order_release); }
    static bool isSet(std::uint32_t flag) noexcept { return (get() & flag) != 0; }

private:
    // One word for every library of the program (an inline variable is one object).
    static inline std::atomic<std::uint32_t> word{0};
};
