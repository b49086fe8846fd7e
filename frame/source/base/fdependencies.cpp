#include "frame/source/base/fdependencies.h"

#include <memory>
#include <new>
#include <optional>

#include "frame/source/base/fhostclasses.h"
#include "frame/source/base/finitializer.h"

namespace Krelthorn {

const TUID IDependent::iid = KRELTHORN_UID(0x10812F28, 0x1F264176, 0xB8A501D3, 0xFE8D37A8);

const TUID IDependencyRegistry::iid = KRELTHORN_UID(0x202A15E7, 0x720D4D97, 0x81BA91F9, 0x9AFCCA4C);

}  // namespace Krelthorn

CM_DEFINE_CLASS(FDependencies, CmObject);

namespace {

// The program's registry, published once its constructor has run.
std::atomic<FDependencies*> fdepProgramRegistry{nullptr};

// The program's plug-in registry and the lock of its creation.
std::atomic<FPlugDependencies*> fdepPlugRegistry{nullptr};
std::mutex fdepPlugCreation;

// A frame-local array that moves to the heap when it has to hold more.
template <typename T, std::int32_t kInline>
class FdepSnapshot {
public:
    // Room for `wanted` values; fewer (the inline count) when the heap refuses.
    std::int32_t reserve(std::int32_t wanted) {
        if (wanted <= kInline) return wanted;
        heap.reset(new (std::nothrow) T[static_cast<std::size_t>(wanted)]);
        return heap ? wanted : kInline;
    }
    T* data() noexcept { return heap ? heap.get() : inlineValues; }

private:
    T inlineValues[kInline];
    std::unique_ptr<T[]> heap;
};

bool fdepRegisterPlugRegistry() {
    FPlugDependencies::registerCreator(FHostClassTable::program());
    return true;
}

bool fdepDestroyPlugRegistry() {
    FPlugDependencies::destroyInstance();
    return true;
}

FInitializer fdepPlugInitializer(fdepRegisterPlugRegistry, "FPlugDependencies");
FTerminator fdepPlugTerminator(fdepDestroyPlugRegistry, "FPlugDependencies");

}  // namespace

// Constructed before every ordinary static object of the program, so that static
// initialisers of any module already find it, and therefore destroyed after them.
FDependencies FDependencies::programRegistry
    __attribute__((init_priority(101))){FDependencies::ProgramWide{}};

// ---------------------------------------------------------------------------------
// FDependencies

// Links a record into the in-progress list for the life of a notification and takes
// it out again, also when an update throws.
class FDependencies::RecordLink {
public:
    RecordLink(FDependencies& owner, InProgressRecord& linked) : registry(owner), record(linked) {
        record.older = registry.inProgress;
        if (registry.inProgress) registry.inProgress->newer = &record;
        registry.inProgress = &record;
    }
    RecordLink(const RecordLink&) = delete;
    RecordLink& operator=(const RecordLink&) = delete;
    ~RecordLink() {
        {
            FLockGuard guard(registry.lock);
            if (record.newer)
                record.newer->older = record.older;
            else
                registry.inProgress = record.older;
            if (record.older) record.older->newer = record.newer;
        }
        registry.wakeRemovers();
    }

private:
    FDependencies& registry;
    InProgressRecord& record;
};

FDependencies::FDependencies(FPlugDependencies* plugIns) : plugSide(plugIns) {}

FDependencies::FDependencies(ProgramWide) {
    fdepProgramRegistry.store(this, std::memory_order_release);
    CmDependencyHub::install(this);
}

FDependencies::FDependencies(const FDependencies& other)
    : CmObject(other), CmDependencyHub(), plugSide(other.plugSide) {
    FLockGuard guard(other.lock);
    for (std::int32_t index = 0; index < kBucketCount; ++index)
        buckets[index] = other.buckets[index];
    deferred = FDeferredQueue<CmObject*>(other.deferred);
}

FDependencies::~FDependencies() {
    FDependencies* self = this;
    if (fdepProgramRegistry.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel)) {
        if (CmDependencyHub::instance() == this) CmDependencyHub::install(nullptr);
    }
}

FDependencies* FDependencies::getInstance() noexcept {
    return fdepProgramRegistry.load(std::memory_order_acquire);
}

FPlugDependencies* FDependencies::plugRegistry() const noexcept {
    return plugSide ? plugSide : FPlugDependencies::existingInstance();
}

bool FDependencies::hasPairs(CmObject* object) const {
    return bucketOf(object).indexOf(FDependencyPair{object, nullptr}) >= 0;
}

bool FDependencies::isBeingNotified(CmObject* object) const {
    for (const InProgressRecord* record = inProgress; record; record = record->older) {
        if (record->object == object) return true;
    }
    return false;
}

bool FDependencies::addDependent(CmObject* object, CmObject* dependent) {
    if (!object || !dependent) return false;
    FLockGuard guard(lock);
    return bucketOf(object).add(FDependencyPair{object, dependent});
}

bool FDependencies::removeDependent(CmObject* object, CmObject* dependent) {
    if (!object && !dependent) return false;
    bool calledElsewhere = false;
    {
        FLockGuard guard(lock);
        calledElsewhere = cancelRunning(object, dependent);
        if (!object) {
            for (auto& bucket : buckets) {
                bucket.removeWhere(0, bucket.getCount(), [dependent](const FDependencyPair& pair) {
                    return pair.dependent == dependent;
                });
            }
        } else {
            auto& bucket = bucketOf(object);
            std::int32_t first = 0;
            std::int32_t end = 0;
            bucket.findRun(FDependencyPair{object, nullptr}, first, end);
            bool othersRemain = false;
            if (first >= 0) {
                if (!dependent) {
                    bucket.removeWhere(first, end);
                } else {
                    const std::int32_t removed =
                        bucket.removeWhere(first, end, [dependent](const FDependencyPair& pair) {
                            return pair.dependent == dependent;
                        });
                    othersRemain = removed < end - first;
                }
            }
            if (!othersRemain) deferred.takeAllOf(object);
        }
    }
    if (calledElsewhere) waitForCalls(object, dependent);
    return true;
}

bool FDependencies::cancelRunning(CmObject* object, CmObject* dependent) {
    const std::thread::id self = std::this_thread::get_id();
    bool calledElsewhere = false;
    bool calledHere = false;
    for (InProgressRecord* record = inProgress; record; record = record->older) {
        const bool ofObject = !object || record->object == object;
        if (ofObject) {
            // A null dependent stands for every dependent of the object: none of them
            // may be called once they are all removed.
            for (std::int32_t index = 0; index < record->count; ++index) {
                std::atomic_ref<CmObject*> entry(record->entries[index]);
                CmObject* held = entry.load();
                if (held && (!dependent || held == dependent)) entry.store(nullptr);
            }
        }
        // Read after the stores above: the notifier marks `calling` before it reads the
        // entry again, so one of the two sides sees the other.
        CmObject* calling = record->calling.load();
        if (!calling) continue;
        if (record->thread == self) {
            if (dependent ? calling == dependent : ofObject) calledHere = true;
        } else if (ofObject && (!dependent || calling == dependent)) {
            calledElsewhere = true;
        }
    }
    // A remover running inside that same dependent's update cannot be about to destroy
    // it; waiting there could only deadlock with another thread doing the same.
    return calledElsewhere && !calledHere;
}

bool FDependencies::isCalledElsewhere(CmObject* object, CmObject* dependent) const {
    const std::thread::id self = std::this_thread::get_id();
    for (const InProgressRecord* record = inProgress; record; record = record->older) {
        if ((object && record->object != object) || record->thread == self) continue;
        CmObject* calling = record->calling.load();
        if (calling && (!dependent || calling == dependent)) return true;
    }
    return false;
}

void FDependencies::waitForCalls(CmObject* object, CmObject* dependent) {
    removersWaiting.fetch_add(1);
    {
        std::unique_lock<std::mutex> waiting(callDoneMutex);
        for (;;) {
            bool busy = false;
            {
                FLockGuard guard(lock);
                busy = isCalledElsewhere(object, dependent);
            }
            if (!busy) break;
            callDone.wait(waiting);
        }
    }
    removersWaiting.fetch_sub(1);
}

void FDependencies::wakeRemovers() {
    if (removersWaiting.load() == 0) return;
    std::lock_guard<std::mutex> waking(callDoneMutex);
    callDone.notify_all();
}

bool FDependencies::signalChange(CmObject* object, std::int32_t message) {
    if (!object) return false;
    FdepSnapshot<CmObject*, kInlineSnapshot> snapshot;
    InProgressRecord record;
    record.object = object;
    record.thread = std::this_thread::get_id();
    std::optional<RecordLink> link;
    {
        FLockGuard guard(lock);
        const auto& bucket = bucketOf(object);
        std::int32_t first = 0;
        std::int32_t end = 0;
        bucket.findRun(FDependencyPair{object, nullptr}, first, end);
        if (first >= 0) {
            // Sized to the object's dependents: a fixed snapshot would silently leave
            // the later ones out.
            record.count = snapshot.reserve(end - first);
            record.entries = snapshot.data();
            for (std::int32_t index = 0; index < record.count; ++index) {
                record.entries[index] = bucket.pairAt(first + index).dependent;
            }
            link.emplace(*this, record);
        }
    }
    for (std::int32_t index = 0; index < record.count; ++index) {
        std::atomic_ref<CmObject*> entry(record.entries[index]);
        CmObject* dependent = entry.load();
        if (!dependent) continue;
        record.calling.store(dependent);
        if (entry.load() == dependent) dependent->update(object, message);
        record.calling.store(nullptr);
        wakeRemovers();
    }
    const bool hadDependents = record.count > 0;
    link.reset();

    bool reachedPlugIns = false;
    if (FPlugDependencies* plugIns = plugRegistry()) {
        reachedPlugIns =
            plugIns->notifyDependents(static_cast<Krelthorn::FUnknown*>(object), message);
    }
    return hadDependents || reachedPlugIns;
}

void FDependencies::deferChange(CmObject* object, std::int32_t message) {
    if (!object) return;
    {
        FLockGuard guard(lock);
        FPlugDependencies* plugIns = plugRegistry();
        if (hasPairs(object) ||
            (plugIns && plugIns->hasDependents(static_cast<Krelthorn::FUnknown*>(object)))) {
            deferred.append(object, message);
            return;
        }
    }
    object->afterChanged();
}

void FDependencies::flushDeferred(CmObject* object) {
    std::vector<FDeferredQueue<CmObject*>::Entry> postponed;
    for (;;) {
        FDeferredQueue<CmObject*>::Entry entry{};
        bool running = false;
        {
            FLockGuard guard(lock);
            const bool taken =
                object ? deferred.takeFirstOf(object, entry) : deferred.takeFirst(entry);
            if (!taken) break;
            running = isBeingNotified(entry.key);
        }
        if (running) {
            postponed.push_back(entry);
        } else {
            // A dependent may let the object's last holder go while it is told (a root
            // that its own updater's notice releases, and the updater with it): the
            // object lives until its post-change step has run.
            CmRef<CmObject> kept = CmRef<CmObject>::share(entry.key);
            if (signalChange(entry.key, entry.message)) entry.key->afterChanged();
        }
    }
    if (!object) {
        if (FPlugDependencies* plugIns = plugRegistry()) plugIns->flushDeferred();
    }
    requeue(postponed);
}

void FDependencies::requeue(const std::vector<FDeferredQueue<CmObject*>::Entry>& postponed) {
    if (postponed.empty()) return;
    FLockGuard guard(lock);
    // Merged like any other deferral: the same change may have been queued again while
    // it waited.
    for (const auto& entry : postponed)
        deferred.append(entry.key, entry.message);
}

void FDependencies::cancelDeferred(CmObject* object) {
    if (!object) return;
    FLockGuard guard(lock);
    deferred.takeAllOf(object);
}

std::int32_t FDependencies::countDependents(CmObject* object) const {
    if (!object) return 0;
    FLockGuard guard(lock);
    std::int32_t first = 0;
    std::int32_t end = 0;
    bucketOf(object).findRun(FDependencyPair{object, nullptr}, first, end);
    return first >= 0 ? end - first : 0;
}

std::int32_t FDependencies::countDeferred() const {
    FLockGuard guard(lock);
    return deferred.getCount();
}

void FDependencies::refuseGrowthForTesting(bool refuse) {
    FLockGuard guard(lock);
    for (auto& bucket : buckets)
        bucket.refuseGrowth(refuse);
}

// ---------------------------------------------------------------------------------
// FPlugDependencies

FPlugDependencies::FPlugDependencies() = default;

FPlugDependencies::~FPlugDependencies() {
    std::vector<FDeferredQueue<Krelthorn::FUnknown*>::Entry> dropped;
    {
        FLockGuard guard(lock);
        dropped = queue.takeAll();
    }
    for (const auto& entry : dropped)
        entry.key->release();
}

FPlugDependencies* FPlugDependencies::getInstance() {
    if (FPlugDependencies* existing = fdepPlugRegistry.load(std::memory_order_acquire)) {
        return existing;
    }
    std::lock_guard<std::mutex> creating(fdepPlugCreation);
    FPlugDependencies* existing = fdepPlugRegistry.load(std::memory_order_acquire);
    if (!existing) {
        existing = new FPlugDependencies;
        fdepPlugRegistry.store(existing, std::memory_order_release);
    }
    return existing;
}

FPlugDependencies* FPlugDependencies::existingInstance() noexcept {
    return fdepPlugRegistry.load(std::memory_order_acquire);
}

void FPlugDependencies::destroyInstance() {
    std::lock_guard<std::mutex> creating(fdepPlugCreation);
    delete fdepPlugRegistry.exchange(nullptr, std::memory_order_acq_rel);
}

bool FPlugDependencies::registerCreator(FHostClassTable& table) {
    return table.registerCreateFunction(Krelthorn::IDependencyRegistry::iid,
                                        []() -> Krelthorn::FUnknown* { return getInstance(); });
}

Krelthorn::FUnknown* FPlugDependencies::getIdentity(Krelthorn::FUnknown* object) {
    if (!object) return nullptr;
    if (CmObject* framework = objectFromUnknown(object, "CmObject")) {
        return static_cast<Krelthorn::FUnknown*>(framework);
    }
    void* identity = nullptr;
    if (object->queryInterface(Krelthorn::FUnknown::iid, &identity) != Krelthorn::kResultOk ||
        !identity) {
        return nullptr;
    }
    auto* unknown = static_cast<Krelthorn::FUnknown*>(identity);
    unknown->release();
    return unknown;
}

Krelthorn::tresult FPlugDependencies::queryInterface(const Krelthorn::TUID iid, void** obj) {
    if (!obj) return Krelthorn::kInvalidArgument;
    if (iid && (Krelthorn::uidEquals(iid, Krelthorn::FUnknown::iid) ||
                Krelthorn::uidEquals(iid, Krelthorn::IDependencyRegistry::iid))) {
        addRef();
        *obj = static_cast<Krelthorn::IDependencyRegistry*>(this);
        return Krelthorn::kResultOk;
    }
    *obj = nullptr;
    return Krelthorn::kNoInterface;
}

Krelthorn::tresult FPlugDependencies::addDependent(Krelthorn::FUnknown* object,
                                                   Krelthorn::IDependent* dependent) {
    Krelthorn::FUnknown* key = getIdentity(object);
    if (!key || !dependent) return Krelthorn::kResultFalse;
    FLockGuard guard(lock);
    // A bucket that cannot grow is not reported on this side.
    bucketOf(key).add(FPlugDependencyPair{key, dependent});
    return Krelthorn::kResultOk;
}

Krelthorn::tresult FPlugDependencies::removeDependent(Krelthorn::FUnknown* object,
                                                      Krelthorn::IDependent* dependent) {
    Krelthorn::FUnknown* key = getIdentity(object);
    if (!key) return Krelthorn::kResultFalse;
    std::vector<FDeferredQueue<Krelthorn::FUnknown*>::Entry> dropped;
    {
        FLockGuard guard(lock);
        auto& bucket = bucketOf(key);
        std::int32_t first = 0;
        std::int32_t end = 0;
        bucket.findRun(FPlugDependencyPair{key, nullptr}, first, end);
        for (std::int32_t index = first; first >= 0 && index < end; ++index) {
            if (bucket.pairAt(index).dependent != dependent) continue;
            bucket.removeAt(index);
            if (end - first == 1) dropped = queue.takeAllOf(key);
            break;
        }
    }
    for (const auto& entry : dropped)
        entry.key->release();
    return Krelthorn::kResultOk;
}

Krelthorn::tresult FPlugDependencies::signalChange(Krelthorn::FUnknown* object,
                                                   Krelthorn::int32 message) {
    Krelthorn::FUnknown* key = getIdentity(object);
    if (!key) return Krelthorn::kResultFalse;
    if (CmObject* framework = objectFromUnknown(key, "CmObject")) {
        framework->changed(message);
    } else {
        notifyDependents(key, message);
    }
    return Krelthorn::kResultOk;
}

Krelthorn::tresult FPlugDependencies::deferChange(Krelthorn::FUnknown* object,
                                                  Krelthorn::int32 message) {
    Krelthorn::FUnknown* key = getIdentity(object);
    if (!key) return Krelthorn::kResultFalse;
    if (CmObject* framework = objectFromUnknown(key, "CmObject")) {
        if (FDependencies* registry = FDependencies::getInstance()) {
            registry->deferChange(framework, message);
        }
        return Krelthorn::kResultOk;
    }
    // The entry's reference is taken before the lock and given back after it when
    // nothing was queued, so that no reference counting runs under the lock.
    key->addRef();
    bool queued = false;
    {
        FLockGuard guard(lock);
        const auto& bucket = bucketOf(key);
        if (bucket.indexOf(FPlugDependencyPair{key, nullptr}) >= 0) {
            queued = queue.append(key, message);
        }
    }
    if (!queued) key->release();
    return Krelthorn::kResultOk;
}

bool FPlugDependencies::hasDependents(Krelthorn::FUnknown* key) const {
    if (!key) return false;
    FLockGuard guard(lock);
    return bucketOf(key).indexOf(FPlugDependencyPair{key, nullptr}) >= 0;
}

bool FPlugDependencies::notifyDependents(Krelthorn::FUnknown* key, Krelthorn::int32 message) {
    if (!key) return false;
    FdepSnapshot<Krelthorn::IDependent*, 64> snapshot;
    std::int32_t count = 0;
    {
        FLockGuard guard(lock);
        const auto& bucket = bucketOf(key);
        std::int32_t first = 0;
        std::int32_t end = 0;
        bucket.findRun(FPlugDependencyPair{key, nullptr}, first, end);
        if (first >= 0) {
            count = snapshot.reserve(end - first);
            for (std::int32_t index = 0; index < count; ++index) {
                snapshot.data()[index] = bucket.pairAt(first + index).dependent;
            }
        }
    }
    for (std::int32_t index = 0; index < count; ++index) {
        snapshot.data()[index]->update(key, message);
    }
    return count > 0;
}

void FPlugDependencies::flushDeferred() {
    for (;;) {
        FDeferredQueue<Krelthorn::FUnknown*>::Entry entry{};
        {
            FLockGuard guard(lock);
            if (!queue.takeFirst(entry)) break;
        }
        signalChange(entry.key, entry.message);
        entry.key->release();
    }
}

std::int32_t FPlugDependencies::countQueued() const {
    FLockGuard guard(lock);
    return queue.getCount();
}
