#include "frame/source/gui/ucontroller.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <new>
#include <string>

#include "frame/source/base/cmarray.h"
#include "frame/source/base/cmstring.h"
#include "frame/source/base/fdependencies.h"
#include "frame/source/base/fhostclasses.h"
#include "frame/source/base/fmessage.h"
#include "frame/source/base/fmessenger.h"
#include "frame/source/base/fwarning.h"
#include "frame/source/gui/ukeycode.h"
#include "frame/source/storage/fnfilesystem.h"
#include "frame/source/storage/utimer.h"
#include "platform/files/diskpath.h"
#include "platform/files/specialfolders.h"
#include "platform/ui/uiclock.h"
#include "platform/ui/uithread.h"
#include "platform/ui/uiwakeup.h"

CM_DEFINE_ABSTRACT_CLASS(UController, CmObject);

const Krelthorn::TUID Krelthorn::IUIControllerService::iid =
    KRELTHORN_UID(0xFDBBA6AD, 0x1D844B6A, 0x99CBED20, 0x0F915461);
const Krelthorn::TUID Krelthorn::IUIControllerService::iid2 =
    KRELTHORN_UID(0xC4406187, 0x8B8D429B, 0xB2F646B0, 0xC05C8B9D);

UController* gController = nullptr;

namespace {

// The program folders, filled by the controller; empty paths before. The settings
// folder is made on first use: `settingsName` holds the legal name until then, and the
// mutex orders the first users.
struct UControllerFolders {
    FNPath application{kPathFolder};
    FNPath system{kPathFolder};
    FNPath temporary{kPathFolder};
    FNPath userSettings{kPathFolder};
    FNPath sharedComponents{kPathFolder};
    FString programFileName;
    std::mutex settingsMutex;
    std::string settingsName;
    std::atomic<bool> settingsResolved{false};
};

UControllerFolders& ucontrollerFolders() {
    static UControllerFolders folders;
    return folders;
}

std::atomic<bool> ucontrollerWaitCursor{false};
std::atomic<Krelthorn::int32> ucontrollerCursorCount{0};
std::atomic<UController::KeyboardState*> ucontrollerKeyboard{nullptr};

// A folder path from a disk path; false (path untouched) when it has no text form.
bool ucontrollerFolderFromDisk(const std::string& disk, FNPath& path) {
    std::string text;
    if (disk.empty() || !Platform::fromDiskPath(disk, text)) return false;
    path = FNPath(text.c_str(), kPathFolder);
    return true;
}

void ucontrollerFillFolders(const char* settingsName) {
    UControllerFolders& folders = ucontrollerFolders();
    std::lock_guard<std::mutex> guard(folders.settingsMutex);
    folders.application = FNPath(kPathFolder);
    folders.temporary = FNPath(kPathFolder);
    folders.programFileName = FString();

    ucontrollerFolderFromDisk(Platform::programFolder(), folders.application);
    ucontrollerFolderFromDisk(Platform::temporaryFolder(), folders.temporary);
    // No common program-files folder exists here; the system-wide library folder of the
    // maker takes its place, as for the shared components themselves.
    folders.sharedComponents = FNPath("\\usr\\lib\\Krelthorn", kPathFolder);
    std::string program;
    if (Platform::fromDiskPath(Platform::executablePath(), program)) {
        const std::string::size_type slash = program.find_last_of('\\');
        folders.programFileName =
            FString((slash == std::string::npos ? program : program.substr(slash + 1)).c_str());
    }

    // Without a usable name the application folder stands in for the settings folder.
    folders.userSettings = folders.application;
    folders.settingsName.clear();
    folders.settingsResolved.store(false, std::memory_order_release);
    if (!settingsName || !*settingsName) return;
    FString legal(settingsName);
    FNFileSystem::program().makeLegalFileName(legal, 0);
    if (legal.length() > 0) folders.settingsName = legal.getText();
}

// Makes the settings folder the first time it is asked for; the application folder
// stays in its place when the per-user folder is unknown or cannot be made.
void ucontrollerResolveSettings() {
    UControllerFolders& folders = ucontrollerFolders();
    if (folders.settingsResolved.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> guard(folders.settingsMutex);
    if (folders.settingsResolved.load(std::memory_order_relaxed)) return;
    if (!folders.settingsName.empty()) {
        ucontrollerFolderFromDisk(Platform::settingsFolder(UController::kCompanyName,
                                                           folders.settingsName, true),
                                  folders.userSettings);
    }
    folders.settingsResolved.store(true, std::memory_order_release);
}

// Calls into listeners may reach plug-in code: nothing it throws gets past the pass.
void ucontrollerCallListener(Krelthorn::IIdleListener* listener) noexcept {
    try {
        listener->onIdle();
    } catch (...) {
    }
}

Krelthorn::FUnknown* ucontrollerCreateService() {
    UController* controller = gController;
    if (!controller) return nullptr;
    Krelthorn::IUIControllerService* service = controller->getServiceInterface();
    service->addRef();
    return service;
}

void ucontrollerRegisterServices() { UController::registerServiceCreator(FHostClassTable::program()); }

// Queued now, entered into the host class list when the application starts.
const FClassRegistrar ucontrollerServiceRegistrar(ucontrollerRegisterServices);

}  // namespace

// --- construction ---------------------------------------------------------------------

UController::UController(Krelthorn::int32 mode, const char* settingsName)
    : mode(mode), idleClients(new CmArray(0, 10)) {
    Platform::markUiThread();
    gController = this;
    ucontrollerFillFolders(settingsName);
    nextIdleTime = getTickCount();
    if (FMessenger* messenger = gMessenger) messenger->setPostHook(&Platform::wakeUiThread);
}

UController::~UController() {
    releaseCollected();
    if (FMessenger* messenger = gMessenger) {
        messenger->setPostHook(nullptr);
        messenger->cancel(this);
    }
    // Release outside the list: a timer's destructor must not find itself half removed.
    std::vector<TimerEntry> stopped;
    stopped.swap(timers);
    for (TimerEntry& entry : stopped) {
        entry.timer->timerId = 0;
        entry.timer->releaseCount();
    }
    {
        FLockGuard guard(idleLock);
        idleClients->releaseCount();
        idleClients = nullptr;
        idleListeners.clear();
    }
    // What the timers' and clients' ends handed over meanwhile.
    releaseCollected();
    if (gController == this) gController = nullptr;
    Platform::clearUiThread();
}

bool UController::registerServiceCreator(FHostClassTable& table) {
    const bool first = table.registerCreateFunction(Krelthorn::IUIControllerService::iid,
                                                    &ucontrollerCreateService);
    const bool second = table.registerCreateFunction(Krelthorn::IUIControllerService::iid2,
                                                     &ucontrollerCreateService);
    return first && second;
}

Krelthorn::tresult UController::queryInterface(const Krelthorn::TUID iid, void** obj) {
    if (obj && iid &&
        (Krelthorn::uidEquals(iid, Krelthorn::IUIControllerService::iid) ||
         Krelthorn::uidEquals(iid, Krelthorn::IUIControllerService::iid2))) {
        addRefCount();
        *obj = static_cast<Krelthorn::IUIControllerService*>(&service);
        return Krelthorn::kResultOk;
    }
    return CmObject::queryInterface(iid, obj);
}

std::int32_t UController::handleMessage(FMessage* message) {
    if (message && message->hasName("Notification")) {
        CmObject* text = message->getObject("Text");
        showWarning(text && text->isA("CmString") ? static_cast<CmString*>(text)->getText() : "");
        return 1;
    }
    return 0;
}

void UController::postNotification(const char* text) {
    FMessenger* messenger = gMessenger;
    if (!messenger) return;
    CmRef<FMessage> message(new FMessage("Notification"));
    message->setObject("Text", new CmString(text ? text : ""), true);
    messenger->post(this, message.detach());
}

// --- UI thread and time ---------------------------------------------------------------

bool UController::isUiThread() noexcept { return Platform::isUiThread(); }

std::int64_t UController::getTickCount() noexcept { return Platform::uiMilliseconds(); }

void UController::wakeUp() noexcept { Platform::wakeUiThread(); }

// --- idle pass ------------------------------------------------------------------------

void UController::addIdleClient(CmObject* client) {
    if (!client) return;
    FLockGuard guard(idleLock);
    if (idleClients) idleClients->add(client);
}

void UController::removeIdleClient(CmObject* client) {
    if (!client) return;
    FLockGuard guard(idleLock);
    if (idleClients) idleClients->remove(client);
}

bool UController::setIdleBlocked(bool on) {
    const bool previous = idleRunning;
    idleRunning = on;
    return previous;
}

bool UController::doIdle(bool throttle) {
    if (idleRunning) return true;
    std::int64_t now = getTickCount();
    if (throttle) {
        // A pass that comes early yields the processor for a moment instead of running;
        // the sleep is bounded so that passes never fall behind.
        if (nextThrottledIdle - now > kIdleThrottle) {
            now += kIdleThrottle;
            Platform::uiSleep(kIdleThrottle);
        }
        nextThrottledIdle = now + kIdleInterval;
    }
    idleRunning = true;
    {
        FLockGuard guard(idleLock);
        idleClientsBusy = true;
        if (idleClients->getCount() > 0) {
            // One message for the whole pass.
            CmRef<FMessage> idle(new FMessage(kMsgIdle));
            idle->setInt("CurrentTicks", now);
            std::int32_t index = 0;
            while (index < idleClients->getCount()) {
                CmObject* client = idleClients->at(index);
                client->handleMessage(idle.get());
                // The count and the positions are read again: a client that left (itself
                // or one before it) has moved the next client down to this index.
                if (index < idleClients->getCount() && idleClients->at(index) == client) ++index;
            }
        }
        std::size_t index = 0;
        while (index < idleListeners.size()) {
            Krelthorn::IIdleListener* listener = idleListeners[index];
            ucontrollerCallListener(listener);
            if (index < idleListeners.size() && idleListeners[index] == listener) ++index;
        }
        idleClientsBusy = false;
    }
    releaseCollected();
    idleRunning = false;
    deliverPostedAndDeferred();
    releaseCollected();
    return true;
}

bool UController::poll() {
    doIdle(true);
    updateModifiers();
    fireDueTimers(getTickCount(), 1);
    return true;
}

// --- releasing later ------------------------------------------------------------------

void UController::releaseLater(CmObject* object) {
    if (!object) return;
    FLockGuard guard(releaseLock);
    releaseList.push_back(object);
}

void UController::releaseCollected() {
    for (;;) {
        {
            FLockGuard guard(releaseLock);
            if (releaseList.empty()) return;
            // Swapped, so that both vectors keep their room and the releases run
            // without the lock: a destructor may hand over more objects or wait for a
            // thread that does.
            releaseRunning.swap(releaseList);
        }
        for (CmObject* object : releaseRunning)
            object->releaseCount();
        releaseRunning.clear();
    }
}

void UController::deliverPostedAndDeferred() {
    FDependencies* dependencies = FDependencies::getInstance();
    if (dependencies) dependencies->flushDeferred();
    if (FMessenger* messenger = gMessenger) messenger->deliverPosted();
    if (dependencies) dependencies->flushDeferred();
}

// --- timers ---------------------------------------------------------------------------

UTimer* UController::addTimer(CmObject* target, Krelthorn::int32 tag, Krelthorn::int32 interval) {
    if (!target) return nullptr;
    auto* timer = new UTimer(target, tag, interval);
    if (++lastTimerId == 0) ++lastTimerId;
    timer->timerId = lastTimerId;
    const std::int32_t period = std::max(interval, kMinimumTimerInterval);
    timers.push_back(TimerEntry{timer, getTickCount() + period, 0});
    return timer;
}

std::int32_t UController::indexOfTimer(const UTimer* timer) const {
    for (std::size_t i = 0; i < timers.size(); ++i) {
        if (timers[i].timer == timer) return static_cast<std::int32_t>(i);
    }
    return -1;
}

void UController::removeTimer(UTimer* timer) {
    // Compared by address only: a timer that is not in the list may be gone.
    const std::int32_t index = timer ? indexOfTimer(timer) : -1;
    if (index < 0) return;
    timers.erase(timers.begin() + index);
    timer->timerId = 0;
    timer->releaseCount();
}

void UController::timerFired(UTimer* timer) {
    if (!timer || indexOfTimer(timer) < 0) return;
    CmObject* target = timer->getTarget();
    if (!target) return;
    // Held for the call, so that the target may remove the timer from inside it.
    CmRef<UTimer> hold = CmRef<UTimer>::share(timer);
    CmRef<FMessage> message(new FMessage(kMsgTimer));
    message->setObject("Timer", timer, false);
    target->handleMessage(message.get());
}

bool UController::fireDueTimers(std::int64_t now, std::int32_t limit) {
    const std::uint64_t pass = ++passCount;
    bool fired = false;
    for (;;) {
        // The earliest due timer not yet fired in this pass; the list may change in each
        // call, so it is searched again every time.
        std::int32_t earliest = -1;
        for (std::size_t i = 0; i < timers.size(); ++i) {
            const TimerEntry& entry = timers[i];
            if (entry.pass == pass || entry.due > now) continue;
            if (earliest < 0 || entry.due < timers[static_cast<std::size_t>(earliest)].due)
                earliest = static_cast<std::int32_t>(i);
        }
        if (earliest < 0 || limit <= 0) return fired;
        --limit;
        TimerEntry& entry = timers[static_cast<std::size_t>(earliest)];
        entry.pass = pass;
        // Periods missed while the loop was busy are dropped, not fired in a burst; the
        // timer keeps its phase.
        const std::int64_t period = std::max(entry.timer->getInterval(), kMinimumTimerInterval);
        const std::int64_t missed = (now - entry.due) / period;
        entry.due += (missed + 1) * period;
        timerFired(entry.timer);
        fired = true;
    }
}

// --- wait cursor ----------------------------------------------------------------------

void UController::setWaitCursor(bool on) { ucontrollerWaitCursor.store(on, std::memory_order_relaxed); }

bool UController::isWaitCursor() noexcept {
    return ucontrollerWaitCursor.load(std::memory_order_relaxed);
}

bool UController::isCursorShown() noexcept {
    return ucontrollerCursorCount.load(std::memory_order_relaxed) >= 0;
}

// --- modifiers ------------------------------------------------------------------------

UController::KeyboardState* UController::setKeyboardState(KeyboardState* state) noexcept {
    return ucontrollerKeyboard.exchange(state, std::memory_order_acq_rel);
}

void UController::setModifiers(std::uint32_t bits) noexcept {
    modifiers.store(bits, std::memory_order_relaxed);
}

void UController::changeModifiers(std::uint32_t bits, bool on) noexcept {
    if (on)
        modifiers.fetch_or(bits, std::memory_order_relaxed);
    else
        modifiers.fetch_and(~bits, std::memory_order_relaxed);
}

std::uint32_t UController::updateModifiers() {
    if (KeyboardState* keyboard = ucontrollerKeyboard.load(std::memory_order_acquire)) {
        constexpr std::uint32_t held = UKeyCode::kShift | UKeyCode::kAlt | UKeyCode::kCtrl;
        setModifiers(keyboard->heldModifiers() & held);
    }
    return getModifiersRaw();
}

std::uint32_t UController::getModifiersRaw() const noexcept {
    return modifiers.load(std::memory_order_relaxed);
}

UWaitCursor::UWaitCursor(bool on) : before(UController::isWaitCursor()), set(on) {
    if (UController::isUiThread()) UController::setWaitCursor(on);
}

void UWaitCursor::restoreWaitCursor() {
    if (!UController::isUiThread() || before == set) return;
    UController::setWaitCursor(before);
    set = before;
}

// --- folders --------------------------------------------------------------------------

const FNPath& UController::getApplicationFolder() { return ucontrollerFolders().application; }

const FNPath& UController::getSystemFolder() { return ucontrollerFolders().system; }

const FNPath& UController::getTemporaryFolder() { return ucontrollerFolders().temporary; }

const FNPath& UController::getUserSettingsFolder() {
    ucontrollerResolveSettings();
    return ucontrollerFolders().userSettings;
}

const FNPath& UController::getSharedComponentsFolder() {
    return ucontrollerFolders().sharedComponents;
}

FNPath* UController::newFolderPath(Krelthorn::int32 kind, Krelthorn::int32 /*flag*/) {
    const FNPath* folder = nullptr;
    switch (kind) {
        case kApplicationFolder:
            folder = &getApplicationFolder();
            break;
        case kSystemFolder:
            folder = &getSystemFolder();
            break;
        case kTemporaryFolder:
            folder = &getTemporaryFolder();
            break;
        case kUserSettingsFolder:
            folder = &getUserSettingsFolder();
            break;
        default:
            return nullptr;
    }
    FString text;
    folder->getFullPath(text);
    if (text.length() == 0) return nullptr;  // a folder this platform does not have
    return new FNPath(*folder);
}

const FString& UController::getProgramFileName() { return ucontrollerFolders().programFileName; }

// --- the event loop -------------------------------------------------------------------

std::int64_t UController::nextDueTime() const {
    std::int64_t next = nextIdleTime;
    for (const TimerEntry& entry : timers)
        next = std::min(next, entry.due);
    return next;
}

bool UController::processMessage() {
    std::int64_t now = getTickCount();
    FMessenger* messenger = gMessenger;
    bool posted = messenger && messenger->isPending(nullptr);
    if (!posted && nextDueTime() > now) {
        Platform::UiClock& clock = Platform::uiClock();
        Platform::uiWakeup().wait(clock.realWaitFor(nextDueTime() - now));
        now = getTickCount();
        messenger = gMessenger;
        posted = messenger && messenger->isPending(nullptr);
    } else {
        // Something is due anyway: a wake that came meanwhile is answered by this pass.
        Platform::uiWakeup().wait(0);
    }

    bool worked = false;
    if (posted) {
        deliverPostedAndDeferred();
        worked = true;
    }
    if (fireDueTimers(now)) worked = true;
    if (now >= nextIdleTime) {
        // One pass however late the loop is; the next is due a full interval later.
        nextIdleTime = now + kIdleInterval;
        doIdle(true);
        worked = true;
    }
    return worked;
}

// --- the controller service interface -------------------------------------------------

namespace {

Krelthorn::tresult ucontrollerAnswer(bool yes) noexcept {
    return yes ? Krelthorn::kResultTrue : Krelthorn::kResultFalse;
}

}  // namespace

Krelthorn::tresult UController::Service::poll() {
    owner->poll();
    return Krelthorn::kResultTrue;
}

Krelthorn::tresult UController::Service::addIdleListener(Krelthorn::IIdleListener* listener) {
    if (!listener) return Krelthorn::kInvalidArgument;
    FLockGuard guard(owner->idleLock);
    try {
        owner->idleListeners.push_back(listener);
    } catch (const std::bad_alloc&) {
        // The listener is left out; the caller is told nothing else.
    }
    return Krelthorn::kResultOk;
}

Krelthorn::tresult UController::Service::removeIdleListener(Krelthorn::IIdleListener* listener) {
    FLockGuard guard(owner->idleLock);
    std::vector<Krelthorn::IIdleListener*>& listeners = owner->idleListeners;
    const auto found = std::find(listeners.begin(), listeners.end(), listener);
    if (!listener || found == listeners.end()) return Krelthorn::kInvalidArgument;
    listeners.erase(found);
    return Krelthorn::kResultOk;
}

Krelthorn::tresult UController::Service::setWaitCursor(Krelthorn::int32 on) {
    UController::setWaitCursor(on != 0);
    return Krelthorn::kResultOk;
}

Krelthorn::tresult UController::Service::isWaitCursor() {
    return ucontrollerAnswer(UController::isWaitCursor());
}

Krelthorn::tresult UController::Service::showCursor(Krelthorn::int32 show) {
    ucontrollerCursorCount.fetch_add(show ? 1 : -1, std::memory_order_relaxed);
    return Krelthorn::kResultOk;
}

Krelthorn::tresult UController::Service::openProgress(const char16_t* /*title*/) {
    if (owner->modalWindow) return Krelthorn::kInternalError;
    return Krelthorn::kNotImplemented;
}

Krelthorn::tresult UController::Service::beginModal(Krelthorn::FUnknown* window) {
    if (owner->modalWindow) return Krelthorn::kInternalError;
    if (!window || !objectFromUnknown(window, "UWindow")) return Krelthorn::kInvalidArgument;
    return Krelthorn::kNotImplemented;
}

Krelthorn::tresult UController::Service::endModal() {
    // Nothing can be held until progress and modal windows exist.
    return owner->modalWindow ? Krelthorn::kNotImplemented : Krelthorn::kInternalError;
}

Krelthorn::tresult UController::Service::isModal() { return ucontrollerAnswer(owner->isModal()); }

Krelthorn::tresult UController::Service::sleep(Krelthorn::int32 milliseconds) {
    Platform::uiSleep(milliseconds);
    return Krelthorn::kResultOk;
}

Krelthorn::int64 UController::Service::getTickCount() { return UController::getTickCount(); }

Krelthorn::tresult UController::Service::isQuitRequested() {
    return ucontrollerAnswer(owner->isQuitRequested());
}

Krelthorn::tresult UController::Service::isApplicationActive() {
    return ucontrollerAnswer(owner->isApplicationActive());
}

Krelthorn::tresult UController::Service::isMainThread() {
    return ucontrollerAnswer(UController::isUiThread());
}

Krelthorn::tresult UController::Service::isEscapePressed() {
    UController::KeyboardState* keyboard = ucontrollerKeyboard.load(std::memory_order_acquire);
    return ucontrollerAnswer(keyboard && keyboard->isEscapeHeld());
}

Krelthorn::int32 UController::Service::getModifiers() {
    return static_cast<Krelthorn::int32>(owner->getModifiersRaw());
}

// Both need mouse input, which does not exist yet: no button is held, so no drag can
// start and no second click can come.
Krelthorn::tresult UController::Service::detectDoubleClick() { return Krelthorn::kResultFalse; }

Krelthorn::tresult UController::Service::detectDrag() { return Krelthorn::kResultFalse; }
