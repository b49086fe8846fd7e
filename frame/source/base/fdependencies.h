#pragma once
// The dependents registries: models never call their views; an object that changes
// asks a registry to tell whoever declared itself its dependent.
//
// FDependencies holds framework dependents (CmObject on both sides) and delivers at
// once (signalChange, on the calling thread) or later (deferChange, delivered by
// flushDeferred on the thread that flushes, normally the UI thread). The program's
// registry is one static object that installs itself as the root object's dependency
// hub; other instances (tests, clones, creation by class name) are private and never
// installed.
//
// FPlugDependencies holds plug-in dependents (Krelthorn::IDependent) of any
// Krelthorn::FUnknown and is what plug-in code gets as Krelthorn::IDependencyRegistry.
// FDependencies also reaches the plug-in dependents of the object it notifies.
//
// Threading: every operation may be called from any thread. Each registry has one
// recursive lock that guards only its own tables; it is never held while a dependent's
// update, an object's afterChanged or a plug-in object's reference counting runs, so
// dependents may add, remove, notify and defer from inside update. Lock order: the
// FDependencies lock may be held while the FPlugDependencies lock is taken, never the
// other way round.
//
// Removal during a notification: FDependencies nulls the removed dependent in every
// running notification, and when that dependent's update is running right now on
// another thread, removeDependent waits until it has returned. After removeDependent
// returns, the dependent is therefore neither running nor about to run on another
// thread and may be destroyed. (Removal from inside that same dependent's update does
// not wait.) An update must not wait for a thread that removes that same dependent.
// FPlugDependencies gives no such promise: a plug-in dependent must not be destroyed
// while a notification of its object may still reach it.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <iterator>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/ctarray.h"
#include "frame/source/base/flock.h"
#include "frame/source/base/idependent.h"

class FHostClassTable;
class FPlugDependencies;

// One registration of a framework dependent. Pairs order by the object's address only,
// so that the pairs of one object lie together and keep their order of arrival.
struct FDependencyPair {
    CmObject* object = nullptr;
    CmObject* dependent = nullptr;
};

inline bool operator<(const FDependencyPair& a, const FDependencyPair& b) noexcept {
    return reinterpret_cast<std::uintptr_t>(a.object) < reinterpret_cast<std::uintptr_t>(b.object);
}
inline bool operator==(const FDependencyPair& a, const FDependencyPair& b) noexcept {
    return a.object == b.object && a.dependent == b.dependent;
}

// One registration of a plug-in dependent under an object's identity.
struct FPlugDependencyPair {
    Krelthorn::FUnknown* key = nullptr;
    Krelthorn::IDependent* dependent = nullptr;
};

inline bool operator<(const FPlugDependencyPair& a, const FPlugDependencyPair& b) noexcept {
    return reinterpret_cast<std::uintptr_t>(a.key) < reinterpret_cast<std::uintptr_t>(b.key);
}
inline bool operator==(const FPlugDependencyPair& a, const FPlugDependencyPair& b) noexcept {
    return a.key == b.key && a.dependent == b.dependent;
}

// An ordered bucket of pairs (growth step 10) with removal by predicate over a range,
// and a switch that makes growing fail, so that tests can reach the refusal path.
template <typename Pair>
class FDependencyBucket : public CmTOrderedArray<Pair> {
public:
    FDependencyBucket() : CmTOrderedArray<Pair>(0, 10) {}
    // The pairs, not the switch.
    FDependencyBucket(const FDependencyBucket& other) : CmTOrderedArray<Pair>(other) {}
    FDependencyBucket& operator=(const FDependencyBucket& other) {
        CmTOrderedArray<Pair>::operator=(other);
        return *this;
    }

    // The first pair with the probe's key and the end of that key's run; first is -1
    // when the key has no pair.
    void findRun(const Pair& probe, std::int32_t& first, std::int32_t& end) const {
        first = this->indexOf(probe);
        end = first;
        if (first < 0) return;
        while (end < this->count && !(probe < this->block[end]))
            ++end;
    }
    const Pair& pairAt(std::int32_t index) const { return this->block[index]; }

    // Removes the pairs in [from, to) that the predicate accepts, keeping the order of
    // the rest; answers how many went.
    template <typename Predicate>
    std::int32_t removeWhere(std::int32_t from, std::int32_t to, Predicate accept) {
        std::int32_t kept = from;
        for (std::int32_t read = from; read < to; ++read) {
            if (!accept(this->block[read])) this->block[kept++] = this->block[read];
        }
        const std::int32_t removed = to - kept;
        if (removed > 0) {
            std::move(this->block + to, this->block + this->count, this->block + kept);
            this->count -= removed;
        }
        return removed;
    }
    std::int32_t removeWhere(std::int32_t from, std::int32_t to) {
        return removeWhere(from, to, [](const Pair&) { return true; });
    }

    void refuseGrowth(bool refuse) noexcept { growthRefused = refuse; }

protected:
    Pair* allocateValues(std::int32_t n) override {
        return growthRefused ? nullptr : CmTOrderedArray<Pair>::allocateValues(n);
    }

private:
    bool growthRefused = false;
};

// Changes waiting for delivery, first in first out, at most one entry per (key,
// message). Finding, merging and removing go through an index by key, so that neither
// depends on the length of the queue. No lock: the owning registry guards it.
template <typename Key>
class FDeferredQueue {
public:
    struct Entry {
        Key key;
        std::int32_t message;
    };

    FDeferredQueue() = default;
    // The same entries in the same order, indexed afresh.
    FDeferredQueue(const FDeferredQueue& other) {
        for (const Entry& entry : other.entries)
            append(entry.key, entry.message);
    }
    // Moving keeps list positions valid, so the index moves along.
    FDeferredQueue(FDeferredQueue&&) noexcept = default;
    FDeferredQueue& operator=(FDeferredQueue&&) noexcept = default;
    FDeferredQueue& operator=(const FDeferredQueue&) = delete;

    bool isEmpty() const noexcept { return entries.empty(); }
    std::int32_t getCount() const noexcept { return static_cast<std::int32_t>(entries.size()); }
    bool hasKey(Key key) const { return index.find(key) != index.end(); }

    // Appends at the end unless the same (key, message) is queued already; true when
    // appended.
    bool append(Key key, std::int32_t message) {
        auto found = index.find(key);
        if (found != index.end()) {
            for (Position position : found->second) {
                if (position->message == message) return false;
            }
        }
        entries.push_back(Entry{key, message});
        try {
            index[key].push_back(std::prev(entries.end()));
        } catch (...) {
            entries.pop_back();
            auto made = index.find(key);
            if (made != index.end() && made->second.empty()) index.erase(made);
            throw;
        }
        return true;
    }
    // Takes the oldest entry off; false when empty.
    bool takeFirst(Entry& taken) {
        if (entries.empty()) return false;
        taken = entries.front();
        unindex(entries.begin());
        entries.pop_front();
        return true;
    }
    // Takes the key's oldest entry off; false when the key has none.
    bool takeFirstOf(Key key, Entry& taken) {
        auto found = index.find(key);
        if (found == index.end()) return false;
        Position position = found->second.front();
        taken = *position;
        found->second.erase(found->second.begin());
        if (found->second.empty()) index.erase(found);
        entries.erase(position);
        return true;
    }
    // Removes every entry of the key, handing them over in queue order.
    std::vector<Entry> takeAllOf(Key key) {
        std::vector<Entry> taken;
        auto found = index.find(key);
        if (found == index.end()) return taken;
        taken.reserve(found->second.size());
        for (Position position : found->second) {
            taken.push_back(*position);
            entries.erase(position);
        }
        index.erase(found);
        return taken;
    }
    // Every entry in queue order, leaving the queue empty.
    std::vector<Entry> takeAll() {
        std::vector<Entry> taken(entries.begin(), entries.end());
        entries.clear();
        index.clear();
        return taken;
    }

private:
    using Position = typename std::list<Entry>::iterator;

    void unindex(Position position) {
        auto found = index.find(position->key);
        std::vector<Position>& positions = found->second;
        for (auto walk = positions.begin(); walk != positions.end(); ++walk) {
            if (*walk == position) {
                positions.erase(walk);
                break;
            }
        }
        if (positions.empty()) index.erase(found);
    }

    std::list<Entry> entries;
    // The key's entries in queue order.
    std::unordered_map<Key, std::vector<Position>> index;
};

class FDependencies : public CmObject, public CmDependencyHub {
    CM_DECLARE_CLASS(FDependencies, CmObject)
public:
    // A private, empty registry, not installed as the program's. Plug-in dependents are
    // looked up in `plugIns`, or in the program's plug-in registry when it is null.
    explicit FDependencies(FPlugDependencies* plugIns = nullptr);
    // A private registry with its own lock and copies of the other's pairs and deferred
    // changes.
    FDependencies(const FDependencies& other);
    FDependencies& operator=(const FDependencies&) = delete;
    // The program's registry takes itself out of the hub before it frees anything.
    // Nothing is notified; deferred changes are dropped undelivered.
    ~FDependencies() override;

    // The program's registry; null before static initialisation reached it and after it
    // was destroyed at program end.
    static FDependencies* getInstance() noexcept;

    // CmObject's own forms (the registry as a changed object) stay reachable.
    using CmObject::addDependent;
    using CmObject::removeDependent;

    // False when either is null or the object's bucket cannot grow. No duplicate
    // check: a pair added twice is notified twice.
    bool addDependent(CmObject* object, CmObject* dependent) override;
    // A null object removes the dependent everywhere (deferred changes stay); a null
    // dependent removes every dependent of the object and its deferred changes; both
    // given removes every such pair and, when the object has no dependent left, its
    // deferred changes. False only when both are null.
    bool removeDependent(CmObject* object, CmObject* dependent) override;
    // Delivers now, in the order of registration, then to the object's plug-in
    // dependents. True when either kind had a dependent; false for a null object. Does
    // not call afterChanged.
    bool signalChange(CmObject* object, std::int32_t message) override;
    // Queues the change, merged with an identical queued one. An object without any
    // dependent gets its afterChanged at once instead.
    void deferChange(CmObject* object, std::int32_t message) override;
    // Delivers the queued changes of one object, or of all when it is null (then also
    // those of the plug-in registry). Changes of an object whose notification is running
    // right now go back to the end of the queue.
    void flushDeferred(CmObject* object = nullptr);
    // Drops the object's queued changes.
    void cancelDeferred(CmObject* object);

    // How many pairs the object has; how many changes are queued.
    std::int32_t countDependents(CmObject* object) const;
    std::int32_t countDeferred() const;

    // Makes every bucket refuse to grow, as when memory runs out.
    void refuseGrowthForTesting(bool refuse);

private:
    struct ProgramWide {};
    explicit FDependencies(ProgramWide);

    // One signalChange delivering at the moment. Lives in that call's frame; linked
    // under the lock, newest first. `entries` is read and nulled through atomic_ref once
    // linked; `calling` is the dependent whose update runs now.
    struct InProgressRecord {
        CmObject* object = nullptr;
        CmObject** entries = nullptr;
        std::int32_t count = 0;
        std::thread::id thread;
        std::atomic<CmObject*> calling{nullptr};
        InProgressRecord* older = nullptr;
        InProgressRecord* newer = nullptr;
    };
    class RecordLink;

    static constexpr std::int32_t kBucketCount = 256;
    // Dependents copied into a notification's frame; more go to the heap.
    static constexpr std::int32_t kInlineSnapshot = 64;

    FDependencyBucket<FDependencyPair>& bucketOf(CmObject* object) noexcept {
        return buckets[(reinterpret_cast<std::uintptr_t>(object) >> 12) & 0xFF];
    }
    const FDependencyBucket<FDependencyPair>& bucketOf(CmObject* object) const noexcept {
        return buckets[(reinterpret_cast<std::uintptr_t>(object) >> 12) & 0xFF];
    }
    FPlugDependencies* plugRegistry() const noexcept;
    bool hasPairs(CmObject* object) const;
    bool isBeingNotified(CmObject* object) const;
    void requeue(const std::vector<FDeferredQueue<CmObject*>::Entry>& postponed);
    // Under the lock: nulls matching entries of running notifications; true when a
    // matching update runs on another thread and none on this one.
    bool cancelRunning(CmObject* object, CmObject* dependent);
    bool isCalledElsewhere(CmObject* object, CmObject* dependent) const;
    void waitForCalls(CmObject* object, CmObject* dependent);
    void wakeRemovers();

    mutable FLock lock{"FLock"};
    FDependencyBucket<FDependencyPair> buckets[kBucketCount];
    FDeferredQueue<CmObject*> deferred;
    InProgressRecord* inProgress = nullptr;
    FPlugDependencies* plugSide = nullptr;

    // Removers waiting for an update on another thread to return.
    std::atomic<std::int32_t> removersWaiting{0};
    std::mutex callDoneMutex;
    std::condition_variable callDone;

    static FDependencies programRegistry;
};

// The registry of plug-in dependents. Not reference counted: addRef and release answer
// 1 and do nothing.
class FPlugDependencies final : public Krelthorn::IDependencyRegistry {
public:
    FPlugDependencies();
    // Queued changes are dropped undelivered and the references they held released.
    ~FPlugDependencies();
    FPlugDependencies(const FPlugDependencies&) = delete;
    FPlugDependencies& operator=(const FPlugDependencies&) = delete;

    // The program's registry, made on the first call.
    static FPlugDependencies* getInstance();
    // The program's registry when it was made, else null.
    static FPlugDependencies* existingInstance() noexcept;
    // Destroys the program's registry when it exists (the shut-down hook's work).
    static void destroyInstance();
    // Registers getInstance as the create function of IDependencyRegistry's id (the
    // start-up hook's work); the registration's result.
    static bool registerCreator(FHostClassTable& table);

    // The key an object is registered under: the CmObject behind it, else its
    // FUnknown identity (whose reference is given back at once); null when neither.
    static Krelthorn::FUnknown* getIdentity(Krelthorn::FUnknown* object);

    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    Krelthorn::uint32 addRef() override { return 1; }
    Krelthorn::uint32 release() override { return 1; }

    Krelthorn::tresult addDependent(Krelthorn::FUnknown* object,
                                    Krelthorn::IDependent* dependent) override;
    // Removes one pair per call; when it was the object's last, the object's queued
    // changes are dropped and their references released.
    Krelthorn::tresult removeDependent(Krelthorn::FUnknown* object,
                                       Krelthorn::IDependent* dependent) override;
    // A CmObject is sent its own changed; any other object's dependents are notified.
    Krelthorn::tresult signalChange(Krelthorn::FUnknown* object, Krelthorn::int32 message) override;
    // A CmObject goes to the program's FDependencies; any other object with dependents
    // is queued once per message, holding a reference.
    Krelthorn::tresult deferChange(Krelthorn::FUnknown* object, Krelthorn::int32 message) override;

    bool hasDependents(Krelthorn::FUnknown* key) const;
    // Calls update on each dependent of the key, in order, without the lock. True when
    // there was one.
    bool notifyDependents(Krelthorn::FUnknown* key, Krelthorn::int32 message);
    // Delivers the queue.
    void flushDeferred();

    std::int32_t countQueued() const;

private:
    static constexpr std::int32_t kBucketCount = 16;

    FDependencyBucket<FPlugDependencyPair>& bucketOf(Krelthorn::FUnknown* key) noexcept {
        return buckets[(reinterpret_cast<std::uintptr_t>(key) >> 8) & 0xF];
    }
    const FDependencyBucket<FPlugDependencyPair>& bucketOf(
        Krelthorn::FUnknown* key) const noexcept {
        return buckets[(reinterpret_cast<std::uintptr_t>(key) >> 8) & 0xF];
    }

    mutable FLock lock{"FLock"};
    FDependencyBucket<FPlugDependencyPair> buckets[kBucketCount];
    FDeferredQueue<Krelthorn::FUnknown*> queue;
};
