#include "frame/source/base/fworkerthread.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <new>

// --- FLockedPointerList

bool FLockedPointerList::append(void* element) {
    FLockGuard guard(lock);
    try {
        elements.push_back(element);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool FLockedPointerList::prepend(void* element) {
    FLockGuard guard(lock);
    try {
        elements.push_front(element);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void* FLockedPointerList::popFront() {
    FLockGuard guard(lock);
    if (elements.empty()) return nullptr;
    void* element = elements.front();
    elements.pop_front();
    return element;
}

void* FLockedPointerList::popBack() {
    FLockGuard guard(lock);
    if (elements.empty()) return nullptr;
    void* element = elements.back();
    elements.pop_back();
    return element;
}

bool FLockedPointerList::contains(const void* element) {
    FLockGuard guard(lock);
    return std::find(elements.begin(), elements.end(), element) != elements.end();
}

// --- FWorkerThread

std::atomic<FWorkerThread*> FWorkerThread::defaultWorker{nullptr};

FWorkerThread::FWorkerThread(const char* name, Krelthorn::int32 level) : priorityLevel(level) {
    workerName.assignChars(name ? name : "");
    FWorkerThread* none = nullptr;
    defaultWorker.compare_exchange_strong(none, this, std::memory_order_acq_rel);
    setPriority(level);
}

FWorkerThread::~FWorkerThread() {
    FWorkerThread* self = this;
    defaultWorker.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
    while (void* entry = queue.popFront())
        delete static_cast<Entry*>(entry);
    delete current;
}

bool FWorkerThread::addWork(FWorkClass* work, void* context) {
    return queueWork(work, context, false);
}

bool FWorkerThread::addUrgentWork(FWorkClass* work, void* context) {
    return queueWork(work, context, true);
}

bool FWorkerThread::queueWork(FWorkClass* work, void* context, bool urgent) {
    if (!work) return false;
    auto* entry = new (std::nothrow) Entry{work, context};
    if (!entry) return false;
    {
        FLockGuard guard(queue.getLock());
        // Work arriving once the stop has drained the queue would never be disposed.
        if (stopRequested.load(std::memory_order_acquire)) {
            delete entry;
            return false;
        }
        if (notStarted.load(std::memory_order_acquire)) {
            if (!start("Worker Thread")) {
                delete entry;
                return false;
            }
            notStarted.store(false, std::memory_order_release);
            setPriority(priorityLevel);
        }
        if (!(urgent ? queue.prepend(entry) : queue.append(entry))) {
            delete entry;
            return false;
        }
    }
    workAvailable.signal();
    return true;
}

void FWorkerThread::pause() {
    FLockGuard guard(queue.getLock());
    if (paused.load(std::memory_order_acquire)) return;
    resumeSignal.reset();
    paused.store(true, std::memory_order_release);
}

void FWorkerThread::resume() {
    FLockGuard guard(queue.getLock());
    if (!paused.load(std::memory_order_acquire)) return;
    paused.store(false, std::memory_order_release);
    resumeSignal.signal();
}

void FWorkerThread::cancelCurrent(bool dispose) {
    FLockGuard guard(queue.getLock());
    if (!current) return;
    current->work->cancel();
    // Once stopping, the drained queue is not looked at again: the item ends as disposed.
    if (dispose || stopRequested.load(std::memory_order_acquire)) return;
    // Handed back: the worker sees that it is no longer current and does not dispose it.
    if (queue.prepend(current)) current = nullptr;
}

void FWorkerThread::waitWhilePaused() {
    if (paused.load(std::memory_order_acquire) && !stopRequested.load(std::memory_order_acquire)) {
        resumeSignal.wait();
    }
}

void FWorkerThread::serveQueue() {
    while (!stopRequested.load(std::memory_order_acquire)) {
        waitWhilePaused();
        Entry* entry;
        {
            FLockGuard guard(queue.getLock());
            entry = static_cast<Entry*>(queue.popFront());
            current = entry;
        }
        if (entry) {
            entry->work->execute(entry->context);
            {
                FLockGuard guard(queue.getLock());
                if (current == entry) {
                    current = nullptr;
                    std::unique_ptr<Entry> finished(entry);
                    finished->work->dispose();
                }
            }
            waitWhilePaused();
        } else if (!stopRequested.load(std::memory_order_acquire)) {
            workAvailable.wait();
        }
    }
}

void FWorkerThread::finishCrashedItem() {
    FLockGuard guard(queue.getLock());
    if (!current) return;
    std::unique_ptr<Entry> crashed(current);
    current = nullptr;
    crashed->work->dispose();
}

Krelthorn::uint32 FWorkerThread::run() {
    // An item that throws ends the worker's service: its state may be broken, so the
    // report is written and no further item runs; stopAndRelease drops the rest.
    try {
        serveQueue();
    } catch (const std::exception& failure) {
        reportCrash(*this, failure.what());
        finishCrashedItem();
    } catch (...) {
        reportCrash(*this, "unknown exception");
        finishCrashedItem();
    }
    if (handedOver.exchange(true, std::memory_order_acq_rel)) delete this;
    return 0;
}

const char* FWorkerThread::getName() const { return workerName.getText(); }

void FWorkerThread::stopAndRelease() {
    {
        FLockGuard guard(queue.getLock());
        stopRequested.store(true, std::memory_order_release);
        if (current) current->work->cancel();
        while (auto* entry = static_cast<Entry*>(queue.popFront())) {
            entry->work->cancel();
            entry->work->dispose();
            delete entry;
        }
        paused.store(false, std::memory_order_release);
    }
    workAvailable.signal();
    resumeSignal.signal();

    if (waitForEnd(kStopWaitMilliseconds)) {
        delete this;
        return;
    }
    // Killing the thread could leave a lock held forever. It is reported and left to
    // finish its item, which it disposes as usual before it ends.
    terminate();
    if (handedOver.exchange(true, std::memory_order_acq_rel)) {
        // The thread got to its end meanwhile and left the worker to us.
        waitForEnd(-1);
        delete this;
    }
}
