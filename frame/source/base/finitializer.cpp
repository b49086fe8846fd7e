#include "frame/source/base/finitializer.h"

#include <algorithm>
#include <utility>

namespace {

template <typename Hook>
using HookListPtr = std::unique_ptr<std::vector<Hook*>>;

template <typename Hook>
bool hookCall(const Hook* hook) {
    FHookFunction function = hook->getFunction();
    return function ? function() : true;
}

template <typename Hook>
void hookAppend(HookListPtr<Hook>& list, Hook* hook) {
    if (!list) list = std::make_unique<std::vector<Hook*>>();
    list->push_back(hook);
}

template <typename Hook>
void hookErase(HookListPtr<Hook>& list, Hook* hook) noexcept {
    if (!list) return;
    auto found = std::find(list->begin(), list->end(), hook);
    if (found != list->end()) list->erase(found);
}

// Takes the list away from its owner, so that a hook function that registers or looks
// at hooks meets a fresh state instead of the list being walked.
template <typename Hook>
HookListPtr<Hook> hookTake(HookListPtr<Hook>& list) noexcept {
    return std::move(list);
}

template <typename Hook>
std::int32_t hookCount(const HookListPtr<Hook>& list) noexcept {
    return list ? static_cast<std::int32_t>(list->size()) : 0;
}

// Calls the hooks in order and stops at the first that fails.
template <typename Hook>
bool hookRunUntilFailure(const std::vector<Hook*>& list) {
    for (const Hook* hook : list) {
        if (!hookCall(hook)) return false;
    }
    return true;
}

bool hookHasRun(const std::vector<FInitializer*>& ran, const char* name) noexcept {
    return std::any_of(ran.begin(), ran.end(), [name](const FInitializer* hook) {
        return cmNameEquals(hook->getName(), name);
    });
}

}  // namespace

// ---- FHookLists ----

template <typename Hook>
void FHookLists::dropList(std::unique_ptr<std::vector<Hook*>> list) noexcept {
    if (!list) return;
    for (Hook* hook : *list)
        hook->lists = nullptr;
}

FHookLists::~FHookLists() {
    discardPreInitializers();
    discardInitializers();
    discardPostInitializers();
    discardTerminators();
}

FHookLists& FHookLists::program() {
    static FHookLists* const lists = new FHookLists;
    return *lists;
}

void FHookLists::add(FPreInitializer* hook) {
    if (!preInitializers) preInitializers = std::make_unique<std::vector<FPreInitializer*>>();
    // Behind every hook whose number is not greater, so equal numbers keep their
    // registration order.
    auto position = std::upper_bound(preInitializers->begin(), preInitializers->end(), hook,
                                     [](const FPreInitializer* a, const FPreInitializer* b) {
                                         return a->getOrder() < b->getOrder();
                                     });
    preInitializers->insert(position, hook);
}

void FHookLists::add(FInitializer* hook) { hookAppend(initializers, hook); }
void FHookLists::add(FPostInitializer* hook) { hookAppend(postInitializers, hook); }
void FHookLists::add(FTerminator* hook) { hookAppend(terminators, hook); }

void FHookLists::remove(FPreInitializer* hook) noexcept { hookErase(preInitializers, hook); }
void FHookLists::remove(FInitializer* hook) noexcept { hookErase(initializers, hook); }
void FHookLists::remove(FPostInitializer* hook) noexcept { hookErase(postInitializers, hook); }
void FHookLists::remove(FTerminator* hook) noexcept { hookErase(terminators, hook); }

bool FHookLists::runPreInitializers() {
    HookListPtr<FPreInitializer> list = hookTake(preInitializers);
    bool result = list ? hookRunUntilFailure(*list) : true;
    dropList(std::move(list));
    return result;
}

bool FHookLists::runPostInitializers() {
    HookListPtr<FPostInitializer> list = hookTake(postInitializers);
    bool result = list ? hookRunUntilFailure(*list) : true;
    dropList(std::move(list));
    return result;
}

bool FHookLists::runInitializers() {
    initializersRun = true;
    HookListPtr<FInitializer> list = hookTake(initializers);
    if (!list) return true;

    std::vector<FInitializer*> ran;
    std::vector<FInitializer*> pass = *list;
    std::vector<FInitializer*> postponed;
    bool force = false;
    bool result = true;
    // Every pass either runs a hook (the next pass is shorter), or postpones them all and
    // sets `force` (the next pass postpones none), or fails; so the loop ends.
    for (;;) {
        postponed.clear();
        for (FInitializer* hook : pass) {
            const char* predecessor = hook->getPredecessor();
            if (!force && predecessor && !hookHasRun(ran, predecessor)) {
                postponed.push_back(hook);
                continue;
            }
            if (!hookCall(hook)) {
                result = false;
                break;
            }
            ran.push_back(hook);
        }
        if (!result || postponed.empty()) break;
        if (postponed.size() == pass.size())
            force = true;
        else
            pass.swap(postponed);
    }
    dropList(std::move(list));
    return result;
}

bool FHookLists::runTerminators() {
    HookListPtr<FTerminator> list = hookTake(terminators);
    if (!list) return true;
    bool result = false;
    if (initializersRun) {
        result = true;
        for (const FTerminator* hook : *list)
            result = hookCall(hook);
    }
    dropList(std::move(list));
    return result;
}

void FHookLists::discardPreInitializers() { dropList(hookTake(preInitializers)); }
void FHookLists::discardInitializers() { dropList(hookTake(initializers)); }
void FHookLists::discardPostInitializers() { dropList(hookTake(postInitializers)); }
void FHookLists::discardTerminators() { dropList(hookTake(terminators)); }

std::int32_t FHookLists::countPendingHooks() const noexcept {
    return hookCount(preInitializers) + hookCount(initializers) + hookCount(postInitializers) +
           hookCount(terminators);
}

bool runPreInitializers() { return FHookLists::program().runPreInitializers(); }
bool runInitializers() { return FHookLists::program().runInitializers(); }
bool runPostInitializers() { return FHookLists::program().runPostInitializers(); }
bool runTerminators() { return FHookLists::program().runTerminators(); }
void discardPreInitializers() { FHookLists::program().discardPreInitializers(); }
void discardInitializers() { FHookLists::program().discardInitializers(); }
void discardPostInitializers() { FHookLists::program().discardPostInitializers(); }
void discardTerminators() { FHookLists::program().discardTerminators(); }

// ---- the hooks ----

FPreInitializer::FPreInitializer(FHookFunction hookFunction, const char* hookName,
                                 std::int32_t orderNumber, FHookLists& hookLists)
    : function(hookFunction), name(hookName), order(orderNumber), lists(&hookLists) {
    hookLists.add(this);
}

FPreInitializer::FPreInitializer(const FPreInitializer& other) noexcept
    : CmObject(other), function(other.function), name(other.name), order(other.order) {}

FPreInitializer::~FPreInitializer() {
    if (lists) lists->remove(this);
}

std::int32_t FPreInitializer::compare(const CmObject* other) const {
    if (!other || !other->isA("FPreInitializer")) return CmObject::compare(other);
    std::int32_t otherOrder = static_cast<const FPreInitializer*>(other)->order;
    if (order == otherOrder) return 0;
    return order < otherOrder ? -1 : 1;
}

CM_DEFINE_CLASS(FInitializer, CmObject);

FInitializer::FInitializer() : lists(&FHookLists::program()) { lists->add(this); }

FInitializer::FInitializer(FHookFunction hookFunction, const char* hookName,
                           const char* predecessorName, FHookLists& hookLists)
    : name(hookName), predecessor(predecessorName), function(hookFunction), lists(&hookLists) {
    hookLists.add(this);
}

FInitializer::FInitializer(const FInitializer& other) noexcept
    : CmObject(other), name(other.name), predecessor(other.predecessor), function(other.function) {}

FInitializer::~FInitializer() {
    if (lists) lists->remove(this);
}

FPostInitializer::FPostInitializer(FHookFunction hookFunction, const char* hookName,
                                   FHookLists& hookLists)
    : function(hookFunction), name(hookName), lists(&hookLists) {
    hookLists.add(this);
}

FPostInitializer::FPostInitializer(const FPostInitializer& other) noexcept
    : CmObject(other), function(other.function), name(other.name) {}

FPostInitializer::~FPostInitializer() {
    if (lists) lists->remove(this);
}

CM_DEFINE_CLASS(FTerminator, CmObject);

FTerminator::FTerminator() : lists(&FHookLists::program()) { lists->add(this); }

FTerminator::FTerminator(FHookFunction hookFunction, const char* hookName, FHookLists& hookLists)
    : name(hookName), function(hookFunction), lists(&hookLists) {
    hookLists.add(this);
}

FTerminator::FTerminator(const FTerminator& other) noexcept
    : CmObject(other), name(other.name), function(other.function) {}

FTerminator::~FTerminator() {
    if (lists) lists->remove(this);
}
