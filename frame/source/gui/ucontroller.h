#pragma once
// UController: the program's single UI controller, here with its window-free part: the
// UI thread's identity, idle clients, idle listeners and the idle pass, objects
// released later, user timers, the modifier bits, the wait-cursor state, the program
// folders, notifications, the controller service interface, and one pass of the
// program's own event loop.
//
// The loop needs no window. Each pass (processMessage) delivers the messages posted to
// the program's messenger, fires the timers that are due and runs the idle pass every
// 10 ms; when nothing is due it sleeps until the next due time or until another thread
// wakes it. Every post to gMessenger wakes it, from whatever thread.
//
// Time comes from the UI clock (platform/ui/uiclock.h) in 64-bit milliseconds, so a
// test or a headless run can replace it and deadlines never wrap; the idle pass's
// throttle sleeps on the same clock.
//
// Threading: everything runs on the UI thread (the thread that made the controller)
// unless said otherwise. addIdleClient, removeIdleClient and the service interface's
// addIdleListener and removeIdleListener may be called from any thread: they take the
// idle lock, which the idle pass holds while it calls clients and listeners, so a client
// may remove itself from inside its "Idle" call and another thread waits until the
// delivery ends. releaseLater may be called from any thread (the release lock). Both
// locks are recursive. isUiThread, getTickCount, isWaitCursor, the modifier getters, the
// folder accessors, postNotification and the service interface's isMainThread, sleep and
// getTickCount may be called from any thread.

#include <atomic>
#include <cstdint>
#include <vector>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/flock.h"
#include "frame/source/base/fstring.h"
#include "frame/source/base/ftypes.h"
#include "frame/source/base/funknown.h"
#include "frame/source/storage/fnpath.h"

class CmArray;
class FHostClassTable;
class UTimer;

namespace Krelthorn {

// Called on every idle pass of the user interface, on the UI thread, while it is
// registered with the controller service's addIdleListener. Slot order after the three
// of FUnknown: onIdle.
class IIdleListener : public FUnknown {
public:
    virtual void onIdle() = 0;

protected:
    ~IIdleListener() = default;
};

// The UI controller's services for plug-ins and other modules: the host class list
// answers both identifiers with the controller itself (a reference added, for the
// caller to release; null while there is no controller). Slot order after the three of
// FUnknown is the declaration order. Results: kResultOk; kResultTrue / kResultFalse for
// yes-no questions; kInternalError when the state does not allow the call;
// kInvalidArgument for a bad argument; kNotImplemented for what needs windows that this
// program does not have yet.
class IUIControllerService : public FUnknown {
public:
    // UController::poll; kResultTrue.
    virtual tresult poll() = 0;
    // Not counted; a listener must leave before it goes. kResultOk, also when there is
    // no memory to add it (it is then not added); kInvalidArgument for null.
    virtual tresult addIdleListener(IIdleListener* listener) = 0;
    // kInvalidArgument when not registered.
    virtual tresult removeIdleListener(IIdleListener* listener) = 0;
    virtual tresult setWaitCursor(int32 on) = 0;
    virtual tresult isWaitCursor() = 0;
    // Adds one to the cursor's display counter (show) or takes one off; the cursor is
    // shown while the counter is not negative.
    virtual tresult showCursor(int32 show) = 0;
    // A progress window titled `title` (null: none): kInternalError when a progress or
    // interface-modal window is open; kNotImplemented until progress windows exist.
    virtual tresult openProgress(const char16_t* title) = 0;
    // kInternalError when a window is already held; kInvalidArgument for null or an
    // object that is no window; kNotImplemented for a window until modal windows exist.
    virtual tresult beginModal(FUnknown* window) = 0;
    // kInternalError when no window is held.
    virtual tresult endModal() = 0;
    virtual tresult isModal() = 0;
    // Suspends the calling thread for `milliseconds` of the UI clock. Any thread.
    virtual tresult sleep(int32 milliseconds) = 0;
    // The UI clock's milliseconds. Any thread.
    virtual int64 getTickCount() = 0;
    virtual tresult isQuitRequested() = 0;
    virtual tresult isApplicationActive() = 0;
    // Whether the calling thread is the UI thread. Any thread.
    virtual tresult isMainThread() = 0;
    // Whether the Escape key is held now; kResultFalse without a keyboard state.
    virtual tresult isEscapePressed() = 0;
    // The controller's modifier bits (UKeyCode::kShift, kAlt, kCtrl, kMeta).
    virtual int32 getModifiers() = 0;
    // Without mouse input no second click and no drag can be seen: kResultFalse.
    virtual tresult detectDoubleClick() = 0;
    virtual tresult detectDrag() = 0;

    // FUID(0xFDBBA6AD, 0x1D844B6A, 0x99CBED20, 0x0F915461)
    static const TUID iid;
    // FUID(0xC4406187, 0x8B8D429B, 0xB2F646B0, 0xC05C8B9D): the same interface, answered
    // under a second identifier that older modules ask for.
    static const TUID iid2;

protected:
    ~IUIControllerService() = default;
};

}  // namespace Krelthorn

class UController : public CmObject {
    CM_DECLARE_CLASS_COMMON(UController, CmObject)
    // Refused (null): there is one controller, and a copy would publish itself again.
    CmObject* clone() const override { return nullptr; }

    // How often the loop runs the idle pass.
    static constexpr std::int32_t kIdleInterval = 10;
    // The longest sleep of a throttled idle pass that comes too early.
    static constexpr std::int32_t kIdleThrottle = 5;
    // Timers fire at most this often; shorter intervals are raised to it.
    static constexpr std::int32_t kMinimumTimerInterval = 10;
    // The company name of registry paths and of the per-user settings folder.
    static constexpr const char* kCompanyName = "Krelthorn";

    // Marks the calling thread as the UI thread, publishes gController and fills the
    // program folders. `mode` 0 is the program's normal mode. The per-user settings
    // folder is named after `settingsName` (made a legal folder name) with "_64", inside
    // the per-user application data folder and "Krelthorn", and made on first use; with
    // no settings name, or when that folder cannot be found or made, it is the
    // application folder.
    explicit UController(Krelthorn::int32 mode = 0, const char* settingsName = nullptr);
    UController(const UController&) = delete;
    UController& operator=(const UController&) = delete;
    // Releases the objects still waiting to be released (first, while everything they
    // may call still works), cancels its posted notifications, takes the wake hook out
    // of gMessenger, stops and releases every timer, forgets the idle clients and
    // listeners (not owned), forgets the UI thread and unpublishes gController.
    ~UController() override;

    // The service interface under either identifier (a reference added); everything
    // else as CmObject.
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    // "Notification": shows the object argument "Text" (a CmString) as a warning
    // (showWarning); 1. Every other message: 0.
    std::int32_t handleMessage(FMessage* message) override;

    Krelthorn::int32 getMode() const noexcept { return mode; }

    // --- program state ---
    // Asks the main loop to end.
    void quit() noexcept { quitRequested = true; }
    bool isQuitRequested() const noexcept { return quitRequested; }
    // Whether the program is the foreground application (true until told otherwise).
    bool isApplicationActive() const noexcept { return applicationActive; }
    // A modal loop runs or the service interface holds a modal window.
    bool isModal() const noexcept { return modalLoopRunning || modalWindow; }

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
    // Whether the idle pass is calling its idle clients and listeners right now.
    bool isCallingIdleClients() const noexcept { return idleClientsBusy; }
    // One idle pass: returns at once while blocked or already running. With `throttle`
    // (the loop's own passes, poll) a pass that comes more than kIdleThrottle ms before
    // the next is due sleeps kIdleThrottle ms on the UI clock first; the next pass is
    // then due kIdleInterval ms after this one. Then, under the idle lock, sends one
    // "Idle" message to every idle client in order and calls every idle listener,
    // releases the objects handed to releaseLater, delivers posted messages and deferred
    // change notices, and releases again. A client or listener that removes itself (or
    // others) during the pass never makes another one miss the pass or be called twice.
    // True.
    bool doIdle(bool throttle = false);
    // A step for long operations that keep the interface alive: a throttled idle pass,
    // the modifiers refreshed from the keyboard, and at most one due timer fired. True.
    bool poll();

    // --- releasing later (any thread) ---
    // Takes over the caller's reference and releases it on the UI thread during the next
    // idle pass (or when the controller ends). Null does nothing.
    void releaseLater(CmObject* object);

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
    // The names user timers go by in the window layer.
    UTimer* startTimer(CmObject* target, Krelthorn::int32 tag, Krelthorn::int32 period) {
        return addTimer(target, tag, period);
    }
    void stopTimer(UTimer* timer) { removeTimer(timer); }

    // --- modifiers (UKeyCode::kShift, kAlt, kCtrl, kMeta; getters from any thread) ---
    // Where the live keyboard state is read; the display backend installs one. Without
    // one, updateModifiers keeps the bits and no key counts as held.
    class KeyboardState {
    public:
        virtual ~KeyboardState() = default;
        // The modifiers held now: kShift, kAlt and kCtrl (other bits are ignored).
        virtual std::uint32_t heldModifiers() = 0;
        virtual bool isEscapeHeld() = 0;
    };
    // Installs a keyboard state (null: none) and returns the one before. It must
    // outlive its installation.
    static KeyboardState* setKeyboardState(KeyboardState* state) noexcept;

    void setModifiers(std::uint32_t bits) noexcept;
    // Sets (on) or clears the bits.
    void changeModifiers(std::uint32_t bits, bool on) noexcept;
    // Replaces the modifiers with the Shift, Alt and Ctrl held now and returns them.
    std::uint32_t updateModifiers();
    std::uint32_t getModifiersRaw() const noexcept;

    // --- wait cursor (program-wide state) ---
    // Nothing when the state does not change. The state only: showing a cursor belongs
    // to the windowing layer.
    static void setWaitCursor(bool on);
    static bool isWaitCursor() noexcept;

    // Showing the cursor belongs to the display layer; this is the state of its display
    // counter (the service interface's showCursor): shown while not negative.
    static bool isCursorShown() noexcept;

    // --- notifications (any thread) ---
    // Posts "Notification" (owned CmString object argument "Text") to the controller,
    // which shows the text as a warning when the loop delivers it. Null counts as "".
    void postNotification(const char* text);

    // --- program folders (program-wide, filled when the controller is made) ---
    // Kind numbers of newFolderPath.
    enum FolderKind : Krelthorn::int32 {
        kApplicationFolder = 1,
        kSystemFolder = 2,
        kTemporaryFolder = 3,
        kUserSettingsFolder = 4,
    };
    // The folder of the program file.
    static const FNPath& getApplicationFolder();
    // The system folder: none on this platform (an empty path).
    static const FNPath& getSystemFolder();
    // The process's private temporary folder.
    static const FNPath& getTemporaryFolder();
    // The per-user settings folder (see the constructor); made the first time it is
    // asked for.
    static const FNPath& getUserSettingsFolder();
    // The maker's folder beside the shared components ("\usr\lib\Krelthorn").
    static const FNPath& getSharedComponentsFolder();
    // The program file's name.
    static const FString& getProgramFileName();
    static const char* getCompanyName() noexcept { return kCompanyName; }
    // A new copy of folder `kind` (FolderKind) for the caller to release; null for any
    // other kind and for a folder this platform does not have. `flag` is not used.
    static FNPath* newFolderPath(Krelthorn::int32 kind, Krelthorn::int32 flag = 0);

    // --- the event loop ---
    // One pass: waits (see the class comment) until something is due or the loop is
    // woken, then delivers the posted messages, fires the due timers and runs the idle
    // pass when due, with the deferred change notices delivered around them. True when
    // the pass did any of these, false when it only waited.
    bool processMessage();
    // Ends a wait of processMessage from any thread, as a post does.
    static void wakeUp() noexcept;

    // The controller service interface of this controller; no reference added.
    Krelthorn::IUIControllerService* getServiceInterface() noexcept { return &service; }
    // Registers both service identifiers in a host class list: each makes the service
    // interface of the controller in force (gController) with a reference added, or
    // null. The program's list gets them when the application runs its registrations.
    static bool registerServiceCreator(FHostClassTable& table);

private:
    // The service interface, at a fixed place in the controller; it counts on the
    // controller's reference count.
    class Service final : public Krelthorn::IUIControllerService {
    public:
        explicit Service(UController* controller) noexcept : owner(controller) {}
        Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override {
            return owner->queryInterface(iid, obj);
        }
        Krelthorn::uint32 addRef() override { return owner->addRefCount(); }
        Krelthorn::uint32 release() override { return owner->releaseCount(); }
        Krelthorn::tresult poll() override;
        Krelthorn::tresult addIdleListener(Krelthorn::IIdleListener* listener) override;
        Krelthorn::tresult removeIdleListener(Krelthorn::IIdleListener* listener) override;
        Krelthorn::tresult setWaitCursor(Krelthorn::int32 on) override;
        Krelthorn::tresult isWaitCursor() override;
        Krelthorn::tresult showCursor(Krelthorn::int32 show) override;
        Krelthorn::tresult openProgress(const char16_t* title) override;
        Krelthorn::tresult beginModal(Krelthorn::FUnknown* window) override;
        Krelthorn::tresult endModal() override;
        Krelthorn::tresult isModal() override;
        Krelthorn::tresult sleep(Krelthorn::int32 milliseconds) override;
        Krelthorn::int64 getTickCount() override;
        Krelthorn::tresult isQuitRequested() override;
        Krelthorn::tresult isApplicationActive() override;
        Krelthorn::tresult isMainThread() override;
        Krelthorn::tresult isEscapePressed() override;
        Krelthorn::int32 getModifiers() override;
        Krelthorn::tresult detectDoubleClick() override;
        Krelthorn::tresult detectDrag() override;

    private:
        UController* owner;
    };

    struct TimerEntry {
        UTimer* timer;      // the list's reference
        std::int64_t due;   // next firing, UI clock milliseconds
        std::uint64_t pass; // the loop pass that last fired it
    };

    // Fires timers due at `now`, earliest first, each at most once and at most `limit`
    // of them. True when one fired.
    bool fireDueTimers(std::int64_t now, std::int32_t limit = INT32_MAX);
    // Releases what releaseLater collected, also what the releases hand over meanwhile.
    void releaseCollected();
    // The earliest due time of the loop (timers and idle pass).
    std::int64_t nextDueTime() const;
    std::int32_t indexOfTimer(const UTimer* timer) const;
    void deliverPostedAndDeferred();

    Service service{this};
    const Krelthorn::int32 mode;
    bool quitRequested = false;
    bool applicationActive = true;
    bool modalLoopRunning = false;
    Krelthorn::FUnknown* modalWindow = nullptr;  // the window the service interface holds
    std::atomic<std::uint32_t> modifiers{0};
    FRecursiveLock idleLock{"FRecursiveLock"};
    CmArray* idleClients;  // not owned; guarded by idleLock
    std::vector<Krelthorn::IIdleListener*> idleListeners;  // not counted; idleLock
    FRecursiveLock releaseLock{"FRecursiveLock"};
    std::vector<CmObject*> releaseList;     // one reference each; releaseLock
    std::vector<CmObject*> releaseRunning;  // taken over by the UI thread to release
    bool idleRunning = false;  // running or blocked
    bool idleClientsBusy = false;
    std::int64_t nextIdleTime = 0;
    std::int64_t nextThrottledIdle = 0;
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
