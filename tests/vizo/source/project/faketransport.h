#pragma once
// A settable transport for tests of the project model.
//
// FakeTransport answers every TGTransport call from plain public members: a fixed tempo
// (`ticksPerSecond`, 960 = 120 beats per minute at 480 ticks a quarter note), position,
// locators, cycle switch, state and run mode. `transformPosition` folds a position past
// the right locator back into the cycle while the cycle is on and the run mode is not 1;
// `convertTime` adds `clockOffset` (and, with the mode flag, folds the result the same
// way). Its musical domain runs over the test tempo track at that tempo.
//
// FakeTransportScope (also FakeTransport::Installed) installs a fake for the lifetime of
// a scope and puts back what was installed before:
//     FakeTransportScope transport;             // 120 bpm, stopped at 0
//     transport->ticksPerSecond = 480.0;        // 60 bpm
//
// One test thread; nothing here locks.

#include <cmath>

#include "frame/source/base/cmobject.h"
#include "tests/vizo/source/transport/testtempotrack.h"
#include "vizo/source/transport/imusicaltracks.h"
#include "vizo/source/transport/tgtransport.h"
#include "vizo/source/transport/ttime.h"

// The test tempo track at the tempo of a settable rate of ticks a second (8 ticks a second
// are 1 beat a minute at 480 ticks a quarter note), followed as a test changes it.
class FakeTransportTempo : public TestTempoTrack {
public:
    explicit FakeTransportTempo(const double& ticksPerSecondRef) : ticksPerSecond(ticksPerSecondRef) {}

protected:
    double currentTempo() const override { return ticksPerSecond / 8.0; }

private:
    const double& ticksPerSecond;
};

class FakeTransportScope;

class FakeTransport : public TGTransport {
public:
    // The install scope under a second name.
    using Installed = FakeTransportScope;

    double ticksPerSecond = 960.0;
    double position = 0.0;
    double leftLocator = 0.0;
    double rightLocator = 0.0;
    bool cycle = false;
    Krelthorn::int32 state = kStopped;
    Krelthorn::int32 runMode = 0;
    bool runsInSeconds = false;
    double clockOffset = 0.0;
    int ppqCalls = 0;  // secondsToPpq and ppqToSeconds together

    FakeTransport() : tempo(new FakeTransportTempo(ticksPerSecond)) {}
    FakeTransport(const FakeTransport&) = delete;
    FakeTransport& operator=(const FakeTransport&) = delete;

    double getPosition() override { return position; }
    TTime getPositionTime() override { return TTime(TTimeDomain(), position); }
    double getLeftLocator() override { return leftLocator; }
    double getRightLocator() override { return rightLocator; }
    bool isCycleActive() override { return cycle; }
    Krelthorn::int32 getState() override { return state; }
    Krelthorn::int32 getRunMode() override { return runMode; }

    double secondsToPpq(double seconds) override {
        ++ppqCalls;
        return seconds * ticksPerSecond;
    }
    double ppqToSeconds(double ppq) override {
        ++ppqCalls;
        return ppq / ticksPerSecond;
    }
    double convertTime(double seconds, bool modeFlag) override {
        const double projectSeconds = seconds + clockOffset;
        return modeFlag ? transformPosition(projectSeconds) : projectSeconds;
    }
    double transformPosition(double seconds) override {
        const double length = rightLocator - leftLocator;
        if (!cycle || runMode == 1 || length <= 0.0 || seconds < rightLocator) return seconds;
        return leftLocator + std::fmod(seconds - leftLocator, length);
    }
    double toRunningTime(double seconds) override {
        return runsInSeconds ? seconds : seconds * ticksPerSecond;
    }
    TTimeDomain getMusicalDomain() override { return TTimeDomain(tempo.get(), nullptr); }

private:
    CmRef<FakeTransportTempo> tempo;
};

// Installs a fake transport for the scope's lifetime and puts back the one before.
class FakeTransportScope {
public:
    FakeTransportScope() : previous(TGTransport::install(&fake)) {}
    ~FakeTransportScope() { TGTransport::install(previous); }
    FakeTransportScope(const FakeTransportScope&) = delete;
    FakeTransportScope& operator=(const FakeTransportScope&) = delete;

    FakeTransport* operator->() noexcept { return &fake; }
    FakeTransport& operator*() noexcept { return fake; }

private:
    FakeTransport fake;
    TGTransport* previous;
};
