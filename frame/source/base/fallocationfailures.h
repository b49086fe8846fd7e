#pragma once
// How many of the coming allocations to refuse: the state behind a class's
// failNextAllocations hook, with which tests reach the out-of-memory paths.

#include <atomic>

#include "frame/source/base/ftypes.h"

class FAllocationFailures {
public:
    // The next `count` allocations fail; 0 or less lets them all succeed again.
    void failNext(Krelthorn::int32 count) noexcept { left.store(count, std::memory_order_relaxed); }

    // Whether the allocation about to be made is to fail; each failure uses one up.
    bool takeFailure() noexcept {
        Krelthorn::int32 pending = left.load(std::memory_order_relaxed);
        while (pending > 0) {
            if (left.compare_exchange_weak(pending, pending - 1)) return true;
        }
        return false;
    }

private:
    std::atomic<Krelthorn::int32> left{0};
};
