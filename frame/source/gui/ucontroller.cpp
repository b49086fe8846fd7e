#include "frame/source/gui/ucontroller.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <string>

#include "frame/source/base/cmarray.h"
#include "frame/source/base/fdependencies.h"
#include "frame/source/base/fmessage.h"
#include "frame/source/base/fmessenger.h"
#include "frame/source/storage/fnfilesystem.h"
#include "frame/source/storage/utimer.h"
#include "platform/files/diskpath.h"
#include "platform/files/specialfolders.h"
#include "platform/ui/uiclock.h"
#include "platform/ui/uithread.h"
#include "platform/ui/uiwakeup.h"

CM_DEFINE_ABSTRACT_CLASS(UController, CmObject);

UController* gController = nullptr;

namespace {

// The program folders, filled by the controller; empty paths before.
struct UControllerFolders {
    FNPath application{kPathFolder};
    FNPath temporary{kPathFolder};
    FNPath userSettings{kPathFolder};
    FString programFileName;
};

UControllerFolders& ucontrollerFolders() {
    static UControllerFolders folders;
    return folders;
}

std::atomic<bool> ucontrollerWaitCursor{false};

// A folder path from a disk path; false (path untouched) when it has no text form.
bool ucontrollerFolderFromDisk(const std::string& disk, FNPath& path) {
    std::string text;
    if (disk.empty() || !Platform::fromDiskPath(disk, text)) return false;
    path = FNPath(text.c_str(), kPathFolder);
    return true;
}

void ucontrollerFillFolders(const char* settingsName) {
    UControllerFolders& folders = ucontrollerFolders();
    folders.application = FNPath(kPathFolder);
    folders.temporary = FNPath(kPathFolder);
    folders.programFileName = FString();

    ucontrollerFolderFromDisk(Platform::programFolder(), folders.application);
    ucontrollerFolderFromDisk(Platform::temporaryFolder(), folders.temporary);
    std::string program;
    if (Platform::fromDiskPath(Platform::executablePath(), program)) {
        const std::string::size_type slash = program.find_last_of('\\');
        folders.programFileName =
            FString((slash == std::string::npos ? program : program.substr(slash + 1)).c_str());
    }

    // The settings folder is named after the application; without a usable name, or
    // when the per-user folder is unknown or cannot be made, the application folder
    // stands in for it.
    folders.userSettings = folders.application;
    if (!settingsName || !*settingsName) return;
    FString legal(settingsName);
    FNFileSystem::program().makeLegalFileName(legal, 0);
    if (legal.length() == 0) return;
    ucontrollerFolderFromDisk(
        Platform::settingsFolder(UController::kCompanyName, legal.getText(), true),
        folders.userSettings);
}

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
    if (FMessenger* messenger = gMessenger) messenger->setPostHook(nullptr);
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
    }
    if (gController == this) gController = nullptr;
    Platform::clearUiThread();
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

bool UController::doIdle() {
    if (idleRunning) return true;
    idleRunning = true;
    const std::int64_t now = getTickCount();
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
        idleClientsBusy = false;
    }
    idleRunning = false;
    deliverPostedAndDeferred();
    return true;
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

bool UController::fireDueTimers(std::int64_t now) {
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
        if (earliest < 0) return fired;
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

const FNPath& UController::getTemporaryFolder() { return ucontrollerFolders().temporary; }

const FNPath& UController::getUserSettingsFolder() { return ucontrollerFolders().userSettings; }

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
        doIdle();
        worked = true;
    }
    return worked;
}
