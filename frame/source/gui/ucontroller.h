#pragma once
// UController: the program's single UI controller, here with its window-free part: the
// UI thread's identity, idle clients and the idle pass, user timers, the wait-cursor
// state, the program folders, and one pass of the program's own event loop.
//
// The loop needs no window. Each pass (processMessage) delivers the messages posted to
// the program's messenger, fires the timers that are due and runs the idle pass every
// 10 ms; when nothing is due it sleeps until the next due time or until another thread
// wakes it. Every post to gMessenger wakes it, from whatever thread.
//
// Time comes from the UI clock (platform/ui/uiclock.h) in 64-bit milliseconds, so a
// test can replace it and deadlines never wrap.
//
// Threading: everything runs on the UI thread (the thread that made the controller)
// unless said otherwise. addIdleClient and removeIdleClient may be called from any
// thread: they take the idle lock, which the idle pass holds while it calls the
// clients, so a client may remove itself from inside its "Idle" call. isUiThread,
// getTickCount, isWaitCursor and the folder accessors may be called from any thread.

#include <cstdint>
#include <vector>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/flock.h"
#include "frame/source/base/fstring.h"
#include "frame/source/base/ftypes.h"
#include "frame/source/storage/fnpath.h"

class CmArray;
class UTimer;

class UController : public CmObject {
    CM_DECLARE_CLASS_COMMON(UController, CmObject)
    // Refused (null): there is one controller, and a copy would publish itself again.
    CmObject* clone() const override { return nullptr; }

    // How often the loop runs the idle pass.
    static constexpr std::int32_t kIdleInterval = 10;
    // Timers fire at most this often; shorter intervals are raised to it.
    static constexpr std::int32_t kMinimumTimerInterval = 10;
    // The company name of registry paths and of the per-user settings folder.
    static constexpr const char* kCompanyName = "Krelthorn";

    // Marks the calling thread as the UI thread, publishes gController and fills the
    // program folders. `mode` 0 is the program's normal mode. The per-user settings
    // folder is named after `settingsName` (made a legal folder name) with "_64", inside
    // the per-user application data folder and "Krelthorn", and made when missing; with
    // no settings name, or when that folder cannot be found or made, it is the
    // application folder.
    explicit UController(Krelthorn::int32 mode = 0, const char* settingsName = nullptr);
    UController(const UController&) = delete;
    UController& operator=(const UController&) = delete;
    // Stops and releases every timer, forgets the idle clients (not owned), takes the
    // wake hook out of gMessenger, forgets the UI thread and unpublishes gController.
    ~UController() override;

    Krelthorn::int32 getMode() const noexcept { return mode; }

    // --- UI thread and time (any thread) ---
    // Whether the calling thread is the UI thread; false while no controller exists.
    static bool isUiThread() noexcept;
    // The UI clock's milliseconds.
    static std::int64_t getTickCount() noexcept;

    // --- idle pass ---
    // Idle clients receive "Idle" (integer "CurrentTicks": the pass's tick count) through
    // their handleMessage on every idle pass until removed. Not counted; a client must
    // leave before it is destroyed. Adding a client twice makes it be called twice.
    void addIdleClient(CmObject* client);
    // Removes the first entry of the client; nothing when absent.
    void removeIdleClient(CmObject* client);
    // Sets the flag that blocks idle passes (also set while one runs) and returns the
    // old value; dialogs block idle passes while they run.
    bool setIdleBlocked(bool on);
    // One idle pass: returns at once while blocked or already running; otherwise sends
    // one "Idle" message to every idle client in order, then delivers posted messages
    // and deferred change notices. A client that removes itself (or others) during the
    // pass never makes another client miss the pass or be called twice. True.
    bool doIdle();

    // --- timers ---
    // Makes a timer that sends `target` the message "Timer" (object argument "Timer":
    // the timer) every `interval` ms from now, and appends it to the timer list. The
    // list holds the timer's one reference; the returned pointer stays valid until
    // removeTimer (or UTimer::stop). Null for a null target.
    UTimer* addTimer(CmObject* target, Krelthorn::int32 tag, Krelthorn::int32 interval);
    // Stops the timer, takes it out of the list and releases it. Nothing for null or for
    // a timer that is not in the list. Safe from inside the timer's own "Timer" call
    // (the timer then lives until that call returns).
    void removeTimer(UTimer* timer);
    // Sends the timer's target "Timer" when the timer is in the list and has a target;
    // otherwise nothing. The loop calls this when a timer is due.
    void timerFired(UTimer* timer);

    // --- wait cursor (program-wide state) ---
    // Nothing when the state does not change. The state only: showing a cursor belongs
    // to the windowing layer.
    static void setWaitCursor(bool on);
    static bool isWaitCursor() noexcept;

    // --- program folders (program-wide, filled when the controller is made) ---
    // The folder of the program file.
    static const FNPath& getApplicationFolder();
    // The process's private temporary folder.
    static const FNPath& getTemporaryFolder();
    // The per-user settings folder (see the constructor).
    static const FNPath& getUserSettingsFolder();
    // The program file's name.
    static const FString& getProgramFileName();
    static const char* getCompanyName() noexcept { return kCompanyName; }

    // --- the event loop ---
    // One pass: waits (see the class comment) until something is due or the loop is
    // woken, then delivers the posted messages, fires the due timers and runs the idle
    // pass when due, with the deferred change notices delivered around them. True when
    // the pass did any of these, false when it only waited.
    bool processMessage();
    // Ends a wait of processMessage from any thread, as a post does.
    static void wakeUp() noexcept;

private:
    struct TimerEntry {
        UTimer* timer;      // the list's reference
        std::int64_t due;   // next firing, UI clock milliseconds
        std::uint64_t pass; // the loop pass that last fired it
    };

    // Fires every timer due at `now`, earliest first, each at most once. True when one
    // fired.
    bool fireDueTimers(std::int64_t now);
    // The earliest due time of the loop (timers and idle pass).
    std::int64_t nextDueTime() const;
    std::int32_t indexOfTimer(const UTimer* timer) const;
    void deliverPostedAndDeferred();

    const Krelthorn::int32 mode;
    FRecursiveLock idleLock{"FRecursiveLock"};
    CmArray* idleClients;  // not owned; guarded by idleLock
    bool idleRunning = false;  // running or blocked
    bool idleClientsBusy = false;
    std::int64_t nextIdleTime = 0;
    std::vector<TimerEntry> timers;
    std::uint32_t lastTimerId = 0;
    std::uint64_t passCount = 0;
};

// The program's UI controller while one exists; null before and after. Set and cleared
// on the UI thread by the controller itself.
extern UController* gController;

// A wait-cursor scope: switches the wait cursor on (or off) for its lifetime on the UI
// thread and restores the state it found when it ends. On other threads it does
// nothing.
class UWaitCursor {
public:
    explicit UWaitCursor(bool on = true);
    UWaitCursor(const UWaitCursor&) = delete;
    UWaitCursor& operator=(const UWaitCursor&) = delete;
    ~UWaitCursor() { restoreWaitCursor(); }

    // Puts the state found at the start back, when on the UI thread and it differs from
    // the state this scope set. Later calls do nothing.
    void restoreWaitCursor();

private:
    bool before;
    bool set;
};
