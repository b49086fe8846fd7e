#include "frame/source/storage/fnmonitor.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <limits>
#include <mutex>
#include <string>
#include <utility>

#include "frame/source/base/finitializer.h"
#include "frame/source/base/fmessage.h"
#include "frame/source/base/fmessenger.h"
#include "frame/source/base/fstring.h"
#include "frame/source/collect/cmregularexpression.h"
#include "frame/source/storage/filesystemchange.h"
#include "frame/source/storage/ifilesystemlistener.h"
#include "platform/files/dirwatch.h"
#include "platform/files/diskpath.h"
#include "platform/kernel/clock.h"

using Krelthorn::int32;
using Krelthorn::uint32;

CM_DEFINE_CLASS(FNMonitor, CmObject);
CM_DEFINE_CLASS(FNPathEntry, CmObject);
CM_DEFINE_CLASS(FNListenerEntry, CmObject);

namespace {

std::atomic<FNMonitor::LogSink> fnmonitorLogSink{nullptr};

std::mutex fnmonitorInstanceMutex;
FNMonitor* fnmonitorInstance = nullptr;
bool fnmonitorShutDown = false;

void fnmonitorLog(const std::string& text) {
    if (const FNMonitor::LogSink sink = fnmonitorLogSink.load()) {
        sink(text.c_str());
        return;
    }
    std::fprintf(stderr, "warning: %s\n", text.c_str());
}

bool fnmonitorShutdownHook() {
    FNMonitor::shutdown();
    return true;
}

FTerminator fnmonitorTerminator(fnmonitorShutdownHook, "FNMonitor");

std::string fnmonitorFullText(const FNPath& path) {
    FString full;
    path.getFullPath(full);
    return full.getText();
}

// The path of an item below the watched folder: the folder's own text (as the listener
// registered it), a separator and the item's names below it.
CmRef<FNPath> fnmonitorItemPath(const std::string& watchedText, const std::string& diskName,
                                bool isFolder) {
    std::string relative;
    if (diskName.empty() || !Platform::fromDiskPath(diskName, relative)) return {};
    std::string full = watchedText;
    if (full.empty() || full.back() != FPath::kSeparator) full.push_back(FPath::kSeparator);
    full += relative;
    const std::size_t last = full.rfind(FPath::kSeparator);
    CmRef<FNPath> path(new FNPath(isFolder ? kPathFolder : kPathFile));
    path->setFolder(full.substr(0, last + 1).c_str());
    path->setName(full.c_str() + last + 1);
    return path;
}

}  // namespace

// --- FNPathEntry ----------------------------------------------------------------------

FNPathEntry::FNPathEntry() noexcept = default;

FNPathEntry::FNPathEntry(CmRef<FNPath> path, uint32 registrationFlags,
                         std::unique_ptr<Platform::DirectoryWatch> folderWatch) noexcept
    : watchedPath(std::move(path)), flags(registrationFlags), watch(std::move(folderWatch)) {}

FNPathEntry::~FNPathEntry() = default;

// --- FNListenerEntry ------------------------------------------------------------------

bool FNListenerEntry::watches(const FNPath& path) const {
    return std::any_of(watchedPaths.begin(), watchedPaths.end(),
                       [&path](const CmRef<FNPath>& own) { return *own == path; });
}

// --- FNMonitorThread ------------------------------------------------------------------

bool FNMonitorThread::waitForTurn(std::uint64_t generation, int32 milliseconds) {
    std::unique_lock<FLock> guard(lock);
    return turnTaken.wait_for(guard, std::chrono::milliseconds(milliseconds),
                              [&] { return seenGeneration >= generation; });
}

void FNMonitorThread::acknowledge(std::uint64_t generation) {
    {
        std::lock_guard<FLock> guard(lock);
        if (generation <= seenGeneration) return;
        seenGeneration = generation;
    }
    turnTaken.notify_all();
}

uint32 FNMonitorThread::run() {
    // Kept between turns so that a turn allocates nothing once they have grown.
    std::vector<CmRef<FNPathEntry>> entries;
    std::vector<Platform::DirectoryWatch*> watches;
    std::vector<std::uint8_t> ready;
    std::vector<Platform::DirectoryChange> changes;
    int32 failures = 0;
    while (!stopRequested.load()) {
        // Letting go of the last snapshot first: a folder removed since then is closed
        // here or by its remover, never while it is still being read.
        entries.clear();
        watches.clear();
        std::uint64_t generation = 0;
        {
            FLockGuard guard(monitor.lock);
            generation = monitor.removals;
            for (const CmRef<FNPathEntry>& entry : monitor.pathEntries) {
                if (entry->failed.load() || !entry->watch) continue;
                entries.push_back(CmRef<FNPathEntry>::share(entry.get()));
                watches.push_back(entry->watch.get());
            }
        }
        acknowledge(generation);
        if (stopRequested.load()) break;

        // A moved-away item waiting for its other half limits the wait.
        std::int64_t now = Platform::monotonicMilliseconds();
        int32 timeout = -1;
        for (const Platform::DirectoryWatch* watch : watches) {
            const std::int64_t deadline = watch->pendingDeadline();
            if (deadline < 0) continue;
            const auto left = static_cast<int32>(
                std::clamp<std::int64_t>(deadline - now, 0, std::numeric_limits<int32>::max()));
            timeout = timeout < 0 ? left : std::min(timeout, left);
        }
        ready.assign(watches.size(), 0);
        bool woken = false;
        const int32 count = monitor.waiter->wait(watches.data(), static_cast<int32>(watches.size()),
                                                 ready.data(), woken, timeout);
        if (count < 0) {
            // A wait that keeps failing must not spin: back off, a little longer each time.
            if (failures == 0) fnmonitorLog("File system monitor: waiting for changes failed");
            failures = std::min(failures + 1, 20);
            Platform::sleepMilliseconds(10 * failures);
            continue;
        }
        failures = 0;
        now = Platform::monotonicMilliseconds();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            changes.clear();
            const bool readable = !ready[i] || watches[i]->readChanges(changes, now);
            watches[i]->flushExpired(changes, now);
            monitor.postChanges(*entries[i], changes);
            if (!readable) {
                entries[i]->failed.store(true);
                fnmonitorLog("File system monitor: \"" +
                             fnmonitorFullText(*entries[i]->watchedPath) +
                             "\" can no longer be watched");
            }
        }
    }
    entries.clear();
    acknowledge(std::numeric_limits<std::uint64_t>::max());
    return 0;
}

// --- FNMonitor ------------------------------------------------------------------------

FNMonitor::FNMonitor() = default;

FNMonitor::~FNMonitor() {
    stopThread();
    {
        FLockGuard guard(lock);
        pathEntries.clear();
    }
    waiter.reset();
    if (FMessenger* messenger = gMessenger) messenger->cancel(this);
    listenerEntries.clear();
    ignorePatterns.clear();
}

FNMonitor* FNMonitor::instance() {
    std::lock_guard<std::mutex> guard(fnmonitorInstanceMutex);
    if (fnmonitorShutDown) return nullptr;
    if (!fnmonitorInstance) fnmonitorInstance = new FNMonitor;
    return fnmonitorInstance;
}

void FNMonitor::shutdown() {
    FNMonitor* monitor = nullptr;
    {
        std::lock_guard<std::mutex> guard(fnmonitorInstanceMutex);
        fnmonitorShutDown = true;
        std::swap(monitor, fnmonitorInstance);
    }
    if (monitor) monitor->releaseCount();
}

FNMonitor::LogSink FNMonitor::setLogSink(LogSink sink) noexcept {
    return fnmonitorLogSink.exchange(sink);
}

bool FNMonitor::addListener(IFileSystemListener* listener, const FNPath& folder,
                            uint32 registrationFlags) {
    if (!listener) return false;
    CmRef<FNPath> path(new FNPath(folder));
    path->setKind(kPathFolder);
    {
        FLockGuard guard(lock);
        if (FNPathEntry* entry = findPathEntry(*path)) {
            entry->useCount.fetch_add(1);
            path = CmRef<FNPath>::share(entry->watchedPath.get());
        } else if (!watchFolder(path, registrationFlags)) {
            return false;
        }
    }
    FNListenerEntry* entry = findListenerEntry(listener);
    if (!entry) {
        listenerEntries.emplace_back(new FNListenerEntry(listener));
        entry = listenerEntries.back().get();
    }
    entry->watchedPaths.push_back(std::move(path));
    return true;
}

bool FNMonitor::removeListener(IFileSystemListener* listener, const FNPath* folder) {
    FNListenerEntry* found = findListenerEntry(listener);
    if (!found) return false;
    const CmRef<FNListenerEntry> entry = CmRef<FNListenerEntry>::share(found);
    bool removed = false;
    for (std::size_t i = entry->watchedPaths.size(); i-- > 0;) {
        if (folder && !(*entry->watchedPaths[i] == *folder)) continue;
        const CmRef<FNPath> path = std::move(entry->watchedPaths[i]);
        entry->watchedPaths.erase(entry->watchedPaths.begin() + static_cast<std::ptrdiff_t>(i));
        unwatchFolder(*path);
        removed = true;
    }
    if (entry->watchedPaths.empty()) {
        const auto at = std::find_if(
            listenerEntries.begin(), listenerEntries.end(),
            [&entry](const CmRef<FNListenerEntry>& own) { return own.get() == entry.get(); });
        if (at != listenerEntries.end()) listenerEntries.erase(at);
    }
    stopThreadWhenIdle();
    return removed;
}

void FNMonitor::addIgnorePattern(const char* text) {
    if (!text) return;
    for (const CmRef<CmRegularExpression>& pattern : ignorePatterns) {
        if (pattern->getPattern().compareChars(text, Krelthorn::kCompareCaseInsensitive) == 0)
            return;
    }
    ignorePatterns.emplace_back(new CmRegularExpression(text, false));
}

bool FNMonitor::removeIgnorePattern(const char* text) {
    if (!text) return false;
    const auto at = std::find_if(ignorePatterns.begin(), ignorePatterns.end(),
                                 [text](const CmRef<CmRegularExpression>& own) {
                                     return own->getPattern().compareChars(
                                                text, Krelthorn::kCompareCaseInsensitive) == 0;
                                 });
    if (at == ignorePatterns.end()) return false;
    ignorePatterns.erase(at);
    return true;
}

std::int32_t FNMonitor::handleMessage(FMessage* message) {
    if (!message || !message->hasName(kMsgPathChanged)) return 0;
    CmObject* object = message->getObject("change");
    if (!object || !object->isA("FileSystemChange")) return 1;
    // A listener may end the program's monitor, or take the message's change away.
    const CmRef<FNMonitor> self = CmRef<FNMonitor>::share(this);
    const CmRef<FileSystemChange> change =
        CmRef<FileSystemChange>::share(static_cast<FileSystemChange*>(object));
    if (!isIgnored(*change)) deliver(*change);
    return 1;
}

int32 FNMonitor::countWatchedFolders() {
    FLockGuard guard(lock);
    return static_cast<int32>(pathEntries.size());
}

uint32 FNMonitor::getThreadId() const noexcept { return thread ? thread->getThreadId() : 0; }

FNPathEntry* FNMonitor::findPathEntry(const FNPath& path) const {
    for (const CmRef<FNPathEntry>& entry : pathEntries) {
        if (*entry->watchedPath == path) return entry.get();
    }
    return nullptr;
}

bool FNMonitor::watchFolder(const CmRef<FNPath>& path, uint32 registrationFlags) {
    std::string disk;
    if (!Platform::toDiskPath(fnmonitorFullText(*path), disk) || disk.empty()) return false;
    uint32 watchFlags = 0;
    if (registrationFlags & FNPathEntry::kIncludeSubFolders)
        watchFlags |= Platform::kWatchSubFolders;
    if (registrationFlags & FNPathEntry::kLastWriteChanges)
        watchFlags |= Platform::kWatchContentChanges;
    std::unique_ptr<Platform::DirectoryWatch> watch =
        Platform::DirectoryWatch::open(disk, watchFlags);
    if (!watch) return false;
    if (!waiter) waiter = std::make_unique<Platform::DirectoryWatchWaiter>();
    if (!waiter->isValid()) {
        waiter.reset();
        return false;
    }
    pathEntries.emplace_back(new FNPathEntry(path, registrationFlags, std::move(watch)));
    if (!startThread()) {
        pathEntries.pop_back();
        return false;
    }
    return true;
}

bool FNMonitor::startThread() {
    if (thread) {
        waiter->wake();  // the running thread picks the new folder up at its next turn
        return true;
    }
    auto started = std::make_unique<FNMonitorThread>(*this);
    started->setPriority(0);
    if (!started->start("File system monitor")) return false;
    thread = std::move(started);
    flags.fetch_or(kThreadRunning);
    return true;
}

bool FNMonitor::unwatchFolder(const FNPath& path) {
    CmRef<FNPathEntry> removed;
    std::uint64_t generation = 0;
    bool last = false;
    {
        FLockGuard guard(lock);
        const auto at = std::find_if(
            pathEntries.begin(), pathEntries.end(),
            [&path](const CmRef<FNPathEntry>& entry) { return *entry->watchedPath == path; });
        if (at == pathEntries.end()) return false;
        if ((*at)->useCount.fetch_sub(1) > 1) return false;
        removed = std::move(*at);
        pathEntries.erase(at);
        generation = ++removals;
        last = pathEntries.empty();
    }
    // Once the thread has let go, the folder is closed here; should it not answer in
    // time, it closes the folder itself when it lets go. After the last folder the
    // thread is stopped and joined anyway.
    if (thread && !last) {
        waiter->wake();
        thread->waitForTurn(generation, kStopWaitMilliseconds);
    }
    return true;
}

void FNMonitor::stopThreadWhenIdle() {
    bool idle = false;
    {
        FLockGuard guard(lock);
        idle = pathEntries.empty();
    }
    if (idle) stopThread();
}

void FNMonitor::stopThread() {
    if (!thread) return;
    flags.fetch_and(static_cast<Krelthorn::uint8>(~kThreadRunning));
    thread->requestStop();
    waiter->wake();
    thread->waitForEnd(-1);
    thread.reset();
}

FNListenerEntry* FNMonitor::findListenerEntry(const IFileSystemListener* listener) const {
    if (!listener) return nullptr;
    for (const CmRef<FNListenerEntry>& entry : listenerEntries) {
        if (entry->listener == listener) return entry.get();
    }
    return nullptr;
}

bool FNMonitor::isIgnored(const FileSystemChange& change) const {
    const FNPath* item = change.getItemPath();
    if (ignorePatterns.empty() || !item) return false;
    FString full;
    item->getFullPath(full);
    return std::any_of(ignorePatterns.begin(), ignorePatterns.end(),
                       [&full](const CmRef<CmRegularExpression>& pattern) {
                           return pattern->matches(full.getText());
                       });
}

void FNMonitor::deliver(const FileSystemChange& change) {
    const FNPath* watched = change.getWatchedPath();
    if (!watched) return;
    // Listeners may register or remove listeners while they are told, so the round goes
    // over who was registered when it began; one removed meanwhile is not called.
    std::vector<IFileSystemListener*> targets;
    for (const CmRef<FNListenerEntry>& entry : listenerEntries) {
        if (entry->watches(*watched)) targets.push_back(entry->listener);
    }
    for (IFileSystemListener* listener : targets) {
        const FNListenerEntry* entry = findListenerEntry(listener);
        if (entry && entry->watches(*watched)) listener->onFileSystemChange(change);
    }
}

void FNMonitor::postChanges(FNPathEntry& entry,
                            const std::vector<Platform::DirectoryChange>& changes) {
    if (changes.empty()) return;
    const std::string watchedText = fnmonitorFullText(*entry.watchedPath);
    for (const Platform::DirectoryChange& change : changes) {
        int32 kind = 0;
        switch (change.action) {
            case Platform::DirectoryAction::added:
                kind = FileSystemChange::kAdded;
                break;
            case Platform::DirectoryAction::removed:
                kind = FileSystemChange::kRemoved;
                break;
            case Platform::DirectoryAction::renamed:
                kind = FileSystemChange::kRenamed;
                break;
            case Platform::DirectoryAction::modified:
                continue;  // never reported
            case Platform::DirectoryAction::overflow:
                fnmonitorLog("File system monitor: changes in \"" + watchedText +
                             "\" were lost because the system's queue of changes overflowed; "
                             "watching goes on");
                continue;
        }
        try {
            CmRef<FNPath> item = fnmonitorItemPath(watchedText, change.name, change.isFolder);
            CmRef<FNPath> old;
            if (kind == FileSystemChange::kRenamed)
                old = fnmonitorItemPath(watchedText, change.oldName, change.isFolder);
            if (!item || (kind == FileSystemChange::kRenamed && !old)) {
                fnmonitorLog("File system monitor: a change in \"" + watchedText +
                             "\" is not reported: its name has no form in the program's code "
                             "page");
                continue;
            }
            CmRef<FileSystemChange> record(
                new FileSystemChange(kind, CmRef<FNPath>::share(entry.watchedPath.get()),
                                     std::move(item), std::move(old)));
            CmRef<FMessage> message(new FMessage(kMsgPathChanged));
            if (!message->setObject("change", record.detach(), true)) continue;
            if (FMessenger* messenger = gMessenger) messenger->post(this, message.detach());
        } catch (const std::exception& failure) {
            // Out of memory: this change is lost, the watch goes on.
            fnmonitorLog(std::string("File system monitor: a change in \"") + watchedText +
                         "\" is lost: " + failure.what());
        }
    }
}
