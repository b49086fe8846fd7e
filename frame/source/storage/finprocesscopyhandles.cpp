#include "frame/source/storage/finprocesscopyhandles.h"

#include "frame/source/base/cmobject.h"

namespace {
thread_local FInProcessCopyHandles* gInnermostCopyHandles = nullptr;
}

FInProcessCopyHandles::FInProcessCopyHandles() : outer(gInnermostCopyHandles) {
    gInnermostCopyHandles = this;
}

FInProcessCopyHandles::~FInProcessCopyHandles() {
    gInnermostCopyHandles = outer;
    for (auto& entry : byHandle) entry.second->releaseCount();
}

bool FInProcessCopyHandles::isOpen() noexcept { return gInnermostCopyHandles != nullptr; }

std::uint64_t FInProcessCopyHandles::handleFor(CmObject* object) {
    FInProcessCopyHandles* scope = gInnermostCopyHandles;
    if (!object || !scope) return 0;
    auto found = scope->byObject.find(object);
    if (found != scope->byObject.end()) return found->second;
    const std::uint64_t handle = scope->next++;
    object->addRefCount();
    scope->byHandle.emplace(handle, object);
    scope->byObject.emplace(object, handle);
    return handle;
}

CmObject* FInProcessCopyHandles::objectFor(std::uint64_t handle, bool& known) {
    known = handle == 0;
    const FInProcessCopyHandles* scope = gInnermostCopyHandles;
    if (handle == 0 || !scope) return nullptr;
    auto found = scope->byHandle.find(handle);
    if (found == scope->byHandle.end()) return nullptr;
    known = true;
    return found->second;
}
