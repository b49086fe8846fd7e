#pragma once
// UProgressHook: the base of the hooks through which long operations (import,
// conversion, packing, scanning, offline processing, mixdown) report their progress and
// learn that the user cancelled. Derived hooks decide how progress is shown.
//
// UBusyPump: keeps the user interface alive while a long operation runs on the UI
// thread. The operation calls UProgressHook::pumpWhileBusy between steps; the pump lets
// the UI controller process input at most every 250 ms (at once for a mouse button) and
// otherwise delivers deferred changes and paints at most every 30 ms.
//
// Threading: a hook belongs to the operation that drives it; the cancel flag may be
// set from another thread (cancel, or the operation's owner writing the flag) and is
// read and written atomically here. The pump runs on the UI thread; its controller may
// be installed from any thread.
//
// The progress (number and range) lives in an integer value and the text goes to a text
// value, both attached by a derived hook or the owner; without them the range setters
// do nothing, getProgress answers 0 and setText shows nothing. The hook holds a
// reference to each attached value. The on/off option (the indeterminate state of the
// progress hooks of the user interface) is a value the hook owns. Values belong to the
// UI thread: drive a hook with attached values there.

#include <atomic>
#include <cstdint>
#include <functional>

class FDependencies;
class UValue;

// What the busy pump needs of the UI thread's controller, which installs itself with
// UBusyPump::program().setController.
class UBusyPumpController {
public:
    // Marks an idle pass as running, so that none runs re-entrantly; answers the
    // previous mark.
    virtual bool setInIdle(bool running) = 0;
    // Whether a mouse-button message waits in the UI thread's queue.
    virtual bool isMouseButtonQueued() = 0;
    // Takes and processes the next window message with the deliveries that follow it.
    virtual void processMessage() = 0;
    // One idle pass with one pending paint and one pending timer message.
    virtual void idleAndPaint() = 0;

protected:
    ~UBusyPumpController() = default;
};

class UBusyPump {
public:
    // Milliseconds that wrap at 32 bits, like the system's tick count.
    using TickSource = std::function<std::uint32_t()>;

    // Without a tick source the system's clock is read; without a registry the
    // program's FDependencies delivers the deferred changes.
    explicit UBusyPump(TickSource ticks = nullptr, FDependencies* registry = nullptr);
    UBusyPump(const UBusyPump&) = delete;
    UBusyPump& operator=(const UBusyPump&) = delete;

    // The program's pump, behind UProgressHook's static operations.
    static UBusyPump& program();

    // Replaces the tick source (null reads the system's clock again) and sets both
    // stamps back to 0, since those of the old source mean nothing on the new one. Not
    // while the pump runs: for start-up and for tests of the program's pump.
    void setTickSource(TickSource ticks);

    // Null: no controller; the pump then only delivers deferred changes.
    void setController(UBusyPumpController* controller) noexcept;
    UBusyPumpController* getController() const noexcept;

    void pumpWhileBusy();
    void idleAndPaint();

private:
    std::uint32_t readTicks() const;

    TickSource tickSource;
    FDependencies* registry;
    std::atomic<UBusyPumpController*> controller{nullptr};
    std::atomic<std::uint32_t> lastPump{0};
    std::atomic<std::uint32_t> lastFlush{0};
};

class UProgressHook {
public:
    UProgressHook();
    UProgressHook(const UProgressHook&) = delete;
    UProgressHook& operator=(const UProgressHook&) = delete;
    // Releases the option and the attached values.
    virtual ~UProgressHook();

    // Inside at least one begin/end pair.
    virtual bool isActive();
    // The operation's cancel flag; false when it has none.
    virtual bool isCanceled();
    // Nested operations nest: only the outermost begin and end change isActive.
    virtual void begin();
    virtual void end();
    virtual void setText(const char* text);
    // The flag belongs to the operation; null when it cannot be cancelled.
    virtual void setCancelFlag(bool* flag);
    virtual bool* getCancelFlag();
    virtual void setMinimum(std::int32_t minimum);
    virtual void setMaximum(std::int32_t maximum);
    virtual void setProgress(std::int32_t progress);
    virtual std::int32_t getProgress();
    virtual void advance(std::int32_t step);
    // The indeterminate state of the progress hooks of the user interface.
    virtual void setOption(bool on);
    virtual bool getOption();
    // The divisor that brings totals above the 32-bit range into it: the smallest power
    // of ten (10 or more) after which the total is at most 2147483647. 1 otherwise.
    virtual std::int32_t getScale();

    void setScale(std::int32_t divisor) noexcept {
        scale.store(divisor, std::memory_order_relaxed);
    }
    // The integer value that holds the progress and its range; null detaches it. The
    // hook keeps a reference of its own.
    void setProgressValue(UValue* value);
    UValue* getProgressValue() const noexcept { return progress; }
    // The text value that shows the hook's texts; null detaches it. The hook keeps a
    // reference of its own.
    void setTextOutput(UValue* value);
    UValue* getTextOutput() const noexcept { return textOutput; }
    // The on/off value behind setOption and getOption, owned by the hook.
    UValue* getOptionValue() const noexcept { return option; }
    void setIndeterminate(bool on) { setOption(on); }
    bool isIndeterminate() { return getOption(); }
    // Sets the operation's cancel flag when there is one.
    void cancel();

    // The program's UBusyPump.
    static void pumpWhileBusy();
    static void idleAndPaint();

protected:
    std::atomic<bool*> cancelFlag{nullptr};
    std::atomic<std::int32_t> depth{0};
    std::atomic<std::int32_t> scale{1};

private:
    UValue* progress = nullptr;    // counted reference
    UValue* textOutput = nullptr;  // counted reference
    UValue* option;                // owned
};
