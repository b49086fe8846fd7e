#pragma once
// UTimer: a periodic timer of the UI controller. Every `interval` milliseconds its
// target receives the message "Timer" with the object argument "Timer" (this timer).
// Made by UController::addTimer, which keeps it in its timer list (holding the one
// reference) until UController::removeTimer or stop.
//
// Threading: UI thread only.

#include <cstdint>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/ftypes.h"

class UController;

class UTimer : public CmObject {
    CM_DECLARE_CLASS(UTimer, CmObject)
public:
    // A stopped timer without target (what the create function makes).
    UTimer() noexcept = default;
    UTimer(CmObject* target, Krelthorn::int32 tag, Krelthorn::int32 interval) noexcept
        : target(target), tag(tag), interval(interval) {}
    // Target, tag and interval; a copy is not running.
    UTimer(const UTimer& other) noexcept
        : CmObject(other), target(other.target), tag(other.tag), interval(other.interval) {}
    UTimer& operator=(const UTimer&) = delete;
    ~UTimer() override = default;

    // Asks the UI controller to remove the timer: it stops, leaves the controller's list
    // and is released. The caller's pointer is invalid afterwards (unless it holds a
    // reference of its own).
    void stop();
    // Whether the controller runs it.
    bool isRunning() const noexcept { return timerId != 0; }

    // Not owned.
    CmObject* getTarget() const noexcept { return target; }
    Krelthorn::int32 getTag() const noexcept { return tag; }
    Krelthorn::int32 getInterval() const noexcept { return interval; }

    // Answers nothing (0).
    std::int32_t handleMessage(FMessage* message) override;

private:
    friend class UController;

    CmObject* target = nullptr;
    Krelthorn::int32 tag = 0;
    Krelthorn::int32 interval = 0;
    std::uint32_t timerId = 0;  // the controller's number while it runs, 0 when stopped
};
