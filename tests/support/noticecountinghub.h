#pragma once
// A dependency hub for tests, installed for its lifetime: it counts the change notices
// instead of passing them on and keeps no dependents, so that what a node collected
// (change bits, changed range) is still there to read after the operation notified.

#include <cstdint>

#include "frame/source/base/cmobject.h"

class NoticeCountingHub : public CmDependencyHub {
public:
    NoticeCountingHub() : previous(CmDependencyHub::instance()) { CmDependencyHub::install(this); }
    ~NoticeCountingHub() { CmDependencyHub::install(previous); }
    NoticeCountingHub(const NoticeCountingHub&) = delete;
    NoticeCountingHub& operator=(const NoticeCountingHub&) = delete;

    bool addDependent(CmObject*, CmObject*) override { return true; }
    bool removeDependent(CmObject*, CmObject*) override { return true; }
    bool signalChange(CmObject*, std::int32_t) override {
        ++signalled;
        return true;
    }
    void deferChange(CmObject*, std::int32_t) override { ++deferred; }

    // Notices given at once and deferred ones together.
    int notices() const noexcept { return signalled + deferred; }
    void reset() noexcept { signalled = deferred = 0; }

    int signalled = 0;
    int deferred = 0;

private:
    CmDependencyHub* previous;
};
