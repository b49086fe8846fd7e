#include "frame/source/base/fevent.h"

FBarrier::FBarrier(Krelthorn::int32 participants) : count(participants) {}

void FBarrier::wait() {
    if (count < 2) return;
    const Krelthorn::uint32 before = arrived.fetch_add(1, std::memory_order_acq_rel);
    const Krelthorn::uint32 round = before & kRoundBit;
    if (static_cast<Krelthorn::int32>((before & ~kRoundBit) + 1) == count) {
        // Nobody else can arrive until released, so the reset cannot lose an arrival.
        arrived.store(round ^ kRoundBit, std::memory_order_release);
        gates[round ? 1 : 0].release(count - 1);
    } else {
        gates[round ? 1 : 0].wait(Platform::kWaitForever);
    }
}
