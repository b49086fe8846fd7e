#pragma once
// The UI thread's sleep: the event loop waits here until its next timer or idle pass is
// due or until another thread wakes it (a posted message, a finished job).
//
// A wake is kept until the next wait takes it, so a wake that comes just before the
// loop begins to wait is not lost; several wakes before one wait count as one.
//
// Threading: wake from any thread; wait from one thread at a time (the UI thread).

#include <cstdint>

namespace Platform {

class UiWakeup {
public:
    UiWakeup();
    UiWakeup(const UiWakeup&) = delete;
    UiWakeup& operator=(const UiWakeup&) = delete;
    ~UiWakeup();

    // Ends the current wait, or the next one when none runs. Safe from any thread and
    // from a signal handler.
    void wake() noexcept;
    // Sleeps until woken (true, the wake is taken) or until `milliseconds` have passed
    // (false). 0 only takes a pending wake; a negative time waits until woken.
    bool wait(std::int32_t milliseconds) noexcept;

private:
    int eventDescriptor = -1;
};

// The program's UI-thread wakeup. Made on first use and never destroyed, so a thread
// that wakes the loop while the program shuts down never meets a dead object.
UiWakeup& uiWakeup() noexcept;

// uiWakeup().wake(), as a plain function for wake hooks.
void wakeUiThread() noexcept;

}  // namespace Platform
