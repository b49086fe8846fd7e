#pragma once
// PSoloHandler: the solo face of an object the solo handling switches (channels,
// folder tracks). It keeps the 32-bit solo state word and tells its owner when the
// handling changed the solo or the mute state.
//
// PSoloHandlerList: the program-wide list of solo handlers. The studio's solo manager
// installs it; until then none is installed and registering does nothing, so an object
// that registers on activation simply stays out of solo handling.
//
// Threading: the UI thread; `install` and `get` are atomic.

#include <atomic>
#include <cstdint>

class PSoloHandler {
public:
    // Bits of the state word.
    static constexpr std::uint32_t kSoloed = 0x1;
    static constexpr std::uint32_t kMuted = 0x2;
    static constexpr std::uint32_t kMuteCopy = 0x4;
    static constexpr std::uint32_t kSoloDefeat = 0x8;
    static constexpr std::uint32_t kRememberedMute = 0x10;

    PSoloHandler() noexcept = default;
    PSoloHandler(const PSoloHandler&) = default;
    PSoloHandler& operator=(const PSoloHandler&) = default;

    std::uint32_t getSoloState() const noexcept { return soloState; }
    void setSoloState(std::uint32_t state) noexcept { soloState = state; }

    // The solo handling changed the solo (mute) state of this handler.
    virtual void soloStateChanged() {}
    virtual void muteStateChanged() {}

protected:
    virtual ~PSoloHandler() = default;

private:
    std::uint32_t soloState = 0;
};

class PSoloHandlerList {
public:
    virtual ~PSoloHandlerList() = default;
    // Handlers are not counted: each removes itself before it goes.
    virtual void addHandler(PSoloHandler* handler) = 0;
    virtual void removeHandler(PSoloHandler* handler) = 0;

    // The installed list or null; installing answers the previous one.
    static PSoloHandlerList* get() noexcept { return slot().load(std::memory_order_acquire); }
    static PSoloHandlerList* install(PSoloHandlerList* list) noexcept {
        return slot().exchange(list, std::memory_order_acq_rel);
    }

private:
    static std::atomic<PSoloHandlerList*>& slot() noexcept {
        static std::atomic<PSoloHandlerList*> installed{nullptr};
        return installed;
    }
};
