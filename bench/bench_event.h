// Shared by the event benchmarks: the smallest concrete event and a one-shot timer
// used to measure the project's code against its baseline back to back. Each bench
// source is its own program, so the class definition here lives once per program.

#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

#include "vizo/source/project/mevent.h"

namespace {

// The smallest concrete event: a start and a length.
class BchEvent : public MEvent {
    CM_DECLARE_CLASS(BchEvent, MEvent)
public:
    BchEvent() = default;
    explicit BchEvent(double startTime) : start(startTime) {}
    BchEvent(const BchEvent& other) : MEvent(other), start(other.start) {}
    void setStart(double value) override { start = value; }
    double getStart() const override { return start; }
    void setLength(double value) override { length = value; }
    double getLength() const override { return length; }

private:
    double start = 0.0;
    double length = 1.0;
};
CM_DEFINE_CLASS(BchEvent, MEvent);

// Nanoseconds one call of work takes.
template <typename Work>
double bchTimeNs(Work work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(end - start).count();
}

// The "vs_baseline" counter: the project's time divided by the baseline's.
inline void bchSetRatio(benchmark::State& state, double project, double baseline) {
    state.counters["vs_baseline"] = baseline > 0 ? project / baseline : 0.0;
}

}  // namespace
