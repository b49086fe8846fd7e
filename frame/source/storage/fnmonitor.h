#pragma once
// FNMonitor: tells listeners when files and folders appear, vanish or get another name
// inside folders of the local disks.
//
// A listener registers a folder; the folder is watched once however many registrations
// share it (equal paths, compared without case) and stops being watched with its last
// registration. One background thread, "File system monitor", runs while any folder is
// watched: it turns what the platform layer reports (platform/files/dirwatch.h) into
// FileSystemChange objects and posts each inside a "PathChanged" message to the
// program's messenger, so that listeners hear of it on the UI thread, in the order the
// changes happened. There every listener registered for the folder the change belongs
// to is called once, unless the item's full path text matches an ignore pattern.
//
// Kinds: 1 added, 2 removed, 4 renamed (with the old path). A rename whose other half
// lies outside the watched tree is a removal or an addition. Changes of a file's
// contents are never reported, even when a registration asks for last-write changes.
// A folder registered with sub-folders reports nested items with the registered folder
// as the watched path. When the system's queue of changes overflows, changes were lost:
// the monitor logs it and goes on watching.
//
// Threading contract:
// - addListener, removeListener, the ignore patterns, delivery (handleMessage) and
//   destruction belong to the UI thread (the thread that pumps the messenger). The
//   listener entries and ignore patterns are touched there only.
// - The monitor thread reads the watches and posts; the monitor's lock guards the path
//   entries and the removal count between the two threads. Lock order: the monitor's
//   lock before the thread's lock. No lock is held while a listener runs or while the
//   UI thread waits for the monitor thread.
// - A listener may add or remove listeners (itself or others) while it is being told:
//   delivery goes over a snapshot, and a listener removed in the meantime is skipped.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <vector>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/flock.h"
#include "frame/source/base/fthread.h"
#include "frame/source/base/ftypes.h"
#include "frame/source/storage/fnpath.h"

class CmRegularExpression;
class FileSystemChange;
class FMessage;
class FNMonitor;
class IFileSystemListener;

namespace Platform {
class DirectoryWatch;
class DirectoryWatchWaiter;
struct DirectoryChange;
}  // namespace Platform

inline constexpr const char* kMsgPathChanged = "PathChanged";

// One watched folder, shared by every registration of an equal path.
class FNPathEntry : public CmObject {
    CM_DECLARE_CLASS_COMMON(FNPathEntry, CmObject)
    // Refused (null): a copy would share the folder's watch.
    CmObject* clone() const override { return nullptr; }

    // Bits of the registration flags.
    enum Flags : Krelthorn::uint32 {
        kIncludeSubFolders = 1,
        kLastWriteChanges = 2,
    };

    // No path and no watch (what the create function makes).
    FNPathEntry() noexcept;
    FNPathEntry(CmRef<FNPath> path, Krelthorn::uint32 flags,
                std::unique_ptr<Platform::DirectoryWatch> watch) noexcept;
    FNPathEntry(const FNPathEntry&) = delete;
    FNPathEntry& operator=(const FNPathEntry&) = delete;
    // Ends the watch.
    ~FNPathEntry() override;

    const FNPath* getWatchedPath() const noexcept { return watchedPath.get(); }
    Krelthorn::uint32 getFlags() const noexcept { return flags; }
    Krelthorn::int32 getUseCount() const noexcept { return useCount.load(); }

private:
    friend class FNMonitor;
    friend class FNMonitorThread;

    CmRef<FNPath> watchedPath;
    Krelthorn::uint32 flags = 0;
    std::unique_ptr<Platform::DirectoryWatch> watch;  // null once closed
    std::atomic<Krelthorn::int32> useCount{1};
    // Set by the monitor thread when the watch can no longer be read.
    std::atomic<bool> failed{false};
};

// One listener and the folders it registered (an equal folder once per registration).
class FNListenerEntry : public CmObject {
    CM_DECLARE_CLASS_COMMON(FNListenerEntry, CmObject)
    CmObject* clone() const override { return nullptr; }

    FNListenerEntry() noexcept = default;
    explicit FNListenerEntry(IFileSystemListener* listener) noexcept : listener(listener) {}
    FNListenerEntry(const FNListenerEntry&) = delete;
    FNListenerEntry& operator=(const FNListenerEntry&) = delete;
    ~FNListenerEntry() override = default;

    IFileSystemListener* getListener() const noexcept { return listener; }
    bool watches(const FNPath& path) const;
    Krelthorn::int32 countPaths() const noexcept {
        return static_cast<Krelthorn::int32>(watchedPaths.size());
    }

private:
    friend class FNMonitor;

    IFileSystemListener* listener = nullptr;  // not owned
    std::vector<CmRef<FNPath>> watchedPaths;
};

// The monitor's background thread. Each turn of its loop takes a snapshot of the watched
// folders under the monitor's lock, waits for changes (or a wake-up), reads and posts
// them, and lets the snapshot go at the next turn: a folder removed meanwhile is closed
// by whoever lets go of it last.
class FNMonitorThread : public Krelthorn::FThread {
public:
    explicit FNMonitorThread(FNMonitor& monitor) noexcept : monitor(monitor) {}
    ~FNMonitorThread() override = default;

    Krelthorn::uint32 run() override;
    const char* getName() const override { return "File system monitor"; }

    // Any thread: the loop ends at its next turn (wake it through the monitor's waiter).
    void requestStop() noexcept { stopRequested.store(true); }
    // Waits up to the time for the loop to begin a turn that saw the removal numbered
    // `generation`, i.e. that has let go of the removed folder. False when it timed out.
    bool waitForTurn(std::uint64_t generation, Krelthorn::int32 milliseconds);

private:
    void acknowledge(std::uint64_t generation);

    std::atomic<bool> stopRequested{false};
    FLock lock{"FLock"};
    std::condition_variable_any turnTaken;
    std::uint64_t seenGeneration = 0;  // guarded by `lock`
    FNMonitor& monitor;
};

class FNMonitor : public CmObject {
    CM_DECLARE_CLASS_COMMON(FNMonitor, CmObject)
    // Refused (null): there is one monitor with one thread.
    CmObject* clone() const override { return nullptr; }

    // How long removing a folder waits for the thread to let go of it; after that the
    // thread closes it when it does.
    static constexpr Krelthorn::int32 kStopWaitMilliseconds = 1000;

    // Receives the monitor's log lines (any thread). Without one they go to standard
    // error.
    using LogSink = void (*)(const char* text);

    FNMonitor();
    FNMonitor(const FNMonitor&) = delete;
    FNMonitor& operator=(const FNMonitor&) = delete;
    // Stops the thread, ends the watches and cancels the changes still posted to it.
    ~FNMonitor() override;

    // The program's monitor, made on first use; null after shutdown for the rest of the
    // run. UI thread.
    static FNMonitor* instance();
    // Releases the program's monitor and forbids making another (a program terminator).
    static void shutdown();

    // Registers the listener for the folder; flags as FNPathEntry::Flags (the program's
    // listeners pass 3). A folder already watched keeps the flags of its first
    // registration. False, registering nothing, for a null listener or a folder that
    // cannot be watched (missing, not a folder, a drive or network text).
    bool addListener(IFileSystemListener* listener, const FNPath& folder, Krelthorn::uint32 flags);
    // Removes every registration of the listener for folders equal to `folder`, or all
    // of its registrations for null. False when nothing was removed (an unknown
    // listener, or a folder it did not register).
    bool removeListener(IFileSystemListener* listener, const FNPath* folder = nullptr);

    // A wildcard pattern (CmRegularExpression, without case) matched against the whole
    // path text of changed items; a match is never delivered. A text already present
    // (compared without case) is not added again.
    void addIgnorePattern(const char* text);
    // Removes the first pattern with the text (compared without case); false for none.
    bool removeIgnorePattern(const char* text);

    // Delivers "PathChanged" (1, also when it carries no change); 0 for anything else.
    std::int32_t handleMessage(FMessage* message) override;

    // Whether the monitor thread runs.
    bool isRunning() const noexcept { return (flags.load() & kThreadRunning) != 0; }
    // Folders watched now.
    Krelthorn::int32 countWatchedFolders();
    Krelthorn::int32 countIgnorePatterns() const noexcept {
        return static_cast<Krelthorn::int32>(ignorePatterns.size());
    }
    // The system's id of the monitor thread; 0 while it does not run.
    Krelthorn::uint32 getThreadId() const noexcept;

    // Returns the sink it replaces; null restores standard error.
    static LogSink setLogSink(LogSink sink) noexcept;

private:
    friend class FNMonitorThread;

    static constexpr Krelthorn::uint8 kThreadRunning = 1;

    // Monitor's lock held. Null when none is equal.
    FNPathEntry* findPathEntry(const FNPath& path) const;
    // Monitor's lock held: opens the folder, enters it and starts the thread.
    bool watchFolder(const CmRef<FNPath>& path, Krelthorn::uint32 registrationFlags);
    // One registration of the folder less; the last one ends the watch. True when the
    // folder is no longer watched.
    bool unwatchFolder(const FNPath& path);
    // Monitor's lock held.
    bool startThread();
    void stopThreadWhenIdle();
    void stopThread();
    FNListenerEntry* findListenerEntry(const IFileSystemListener* listener) const;
    bool isIgnored(const FileSystemChange& change) const;
    void deliver(const FileSystemChange& change);
    // Monitor thread: posts the changes of one folder.
    void postChanges(FNPathEntry& entry, const std::vector<Platform::DirectoryChange>& changes);

    std::atomic<Krelthorn::uint8> flags{0};
    std::vector<CmRef<FNListenerEntry>> listenerEntries;     // UI thread
    std::vector<CmRef<FNPathEntry>> pathEntries;             // monitor's lock
    std::vector<CmRef<CmRegularExpression>> ignorePatterns;  // UI thread
    std::unique_ptr<FNMonitorThread> thread;                 // UI thread; null while stopped
    std::unique_ptr<Platform::DirectoryWatchWaiter> waiter;  // made with the first watch
    std::uint64_t removals = 0;                              // monitor's lock
    FLock lock{"FLock"};
};
