#pragma once
// FWorkerThread: a job-queue thread. Callers hand it work items (FWorkClass) with an
// optional context pointer and one background thread runs them one after another, in
// the order added, except that an urgent item runs before everything queued at that
// moment. The thread is created when the first item arrives.
//
// Threading: addWork, addUrgentWork, pause, resume, cancelCurrent and stopAndRelease
// may be called from any thread; items run only on the worker's thread. The queue's
// lock guards the queue and the item being executed; it is never held while an item
// executes, so an item may add further work to its own worker.
//
// Life: a worker is created with new and ended only by stopAndRelease, which destroys
// it. Should an item ignore cancel and outlive the stop's wait, the thread is left
// running (never killed) and destroys the worker itself once that item has returned.

#include <atomic>
#include <deque>

#include "frame/source/base/fevent.h"
#include "frame/source/base/flock.h"
#include "frame/source/base/fstring.h"
#include "frame/source/base/fthread.h"

// A work item. Each item that was accepted is disposed exactly once: after its execute
// has returned, or when it is dropped unexecuted.
class FWorkClass {
public:
    // Does the work, on the worker's thread.
    virtual void execute(void* context) = 0;
    // Ends the item's life.
    virtual void dispose() = 0;
    // Asks a running or queued item to give up early; items that never look at a flag
    // need not react. Called under the queue's lock: it must not wait.
    virtual void cancel() {}

protected:
    virtual ~FWorkClass() = default;
};

class IWorkerThread {
public:
    // False when the item was not accepted (the worker is stopping, or no memory); the
    // caller then still owns it.
    virtual bool addWork(FWorkClass* work, void* context) = 0;
    // Cancels and disposes what is queued, ends the thread and destroys the worker.
    virtual void stopAndRelease() = 0;
    // No further item starts until resume; the one executing runs to its end.
    virtual void pause() = 0;
    virtual void resume() = 0;

protected:
    ~IWorkerThread() = default;
};

// A list of untyped pointers with its own lock. Destroying it frees the list, not what
// the pointers point to.
class FLockedPointerList {
public:
    FLockedPointerList() = default;
    FLockedPointerList(const FLockedPointerList&) = delete;
    FLockedPointerList& operator=(const FLockedPointerList&) = delete;

    // False when no memory could be had.
    bool append(void* element);
    bool prepend(void* element);
    // Null when empty.
    void* popFront();
    void* popBack();
    bool contains(const void* element);

    // The list's lock, for callers that guard more state with it.
    FLock& getLock() noexcept { return lock; }

private:
    FLock lock;
    std::deque<void*> elements;
};

class FWorkerThread : public Krelthorn::FThread, public IWorkerThread {
public:
    // No thread yet; the level is stored and applied when the thread starts. The first
    // worker made while there is no default worker becomes it.
    FWorkerThread(const char* name, Krelthorn::int32 priorityLevel);

    // IWorkerThread
    bool addWork(FWorkClass* work, void* context) override;
    void stopAndRelease() override;
    void pause() override;
    void resume() override;

    // Krelthorn::FThread
    Krelthorn::uint32 run() override;
    const char* getName() const override;

    // Like addWork, but the item runs next: before everything queued now.
    virtual bool addUrgentWork(FWorkClass* work, void* context);

    // Calls cancel of the item being executed, if any. Without dispose the item goes
    // back to the head of the queue and runs again next; with dispose it is disposed
    // once its execute has returned and does not run again.
    void cancelCurrent(bool dispose);

    // The program-wide default worker, or null.
    static std::atomic<FWorkerThread*> defaultWorker;

    // How long stopAndRelease waits for the thread's end.
    static constexpr Krelthorn::int32 kStopWaitMilliseconds = 1000;

protected:
    // Only stopAndRelease destroys a worker. Entries still queued are freed without
    // being disposed.
    ~FWorkerThread() override;

private:
    struct Entry {
        FWorkClass* work;
        void* context;
    };

    bool queueWork(FWorkClass* work, void* context, bool urgent);
    void serveQueue();
    void waitWhilePaused();
    void finishCrashedItem();

    FEvent workAvailable;
    FEvent resumeSignal;
    FLockedPointerList queue;  // of Entry; its lock also guards `current`
    std::atomic<bool> notStarted{true};
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> paused{false};
    // Set by whichever of stopAndRelease (after giving up waiting) and the ending thread
    // comes first; the second one destroys the worker.
    std::atomic<bool> handedOver{false};
    const Krelthorn::int32 priorityLevel;
    Entry* current = nullptr;
    Krelthorn::String workerName;
};
