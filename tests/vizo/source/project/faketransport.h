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
// FakeTransportDevice (installed by FakeTransportDeviceScope): the transport device
// (project end, marker track, project cursor), logging its calls. FakeTransport and it
// can log into one shared journal with the other fakes, so a test sees the order of
// calls across them.
//
// One test thread, except the clients and wake-ups (see there), which lock.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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
    int locatorSets = 0;  // setLocator calls

    FakeTransport() : tempo(new FakeTransportTempo(ticksPerSecond)) {}
    FakeTransport(const FakeTransport&) = delete;
    FakeTransport& operator=(const FakeTransport&) = delete;

    double getPosition() override { return position; }
    TTime getPositionTime() override { return TTime(TTimeDomain(), position); }
    double getLeftLocator() override { return leftLocator; }
    double getRightLocator() override { return rightLocator; }
    void setLocator(Krelthorn::int32 valueId, double seconds) override {
        ++locatorSets;
        if (valueId == kLeftLocatorValue) leftLocator = seconds;
        if (valueId == kRightLocatorValue) rightLocator = seconds;
    }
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

    // --- clients and wake-ups ---
    // Unlike the rest of the fake these may be used from a second test thread (a timer
    // thread of the test): the client lists are guarded by `clientLock`, which is held
    // while clients are called, as the real transport holds its locks while it calls
    // them; the eternal time, the project shift and the revision are atomic, so clients
    // read them without a lock.
    std::atomic<double> eternalTime{0.0};
    // eternalToProject adds this.
    std::atomic<double> projectShift{0.0};
    std::atomic<Krelthorn::int32> transformerRevision{0};

    void addTransportClient(ITransport* client) override {
        std::lock_guard<std::recursive_mutex> guard(clientLock);
        transportClients.push_back(client);
    }
    void removeTransportClient(ITransport* client) override {
        std::lock_guard<std::recursive_mutex> guard(clientLock);
        auto found = std::find(transportClients.begin(), transportClients.end(), client);
        if (found != transportClients.end()) transportClients.erase(found);
    }
    TWakeupRegistration* addWakeupClient(IWakeup* client, Krelthorn::int32 id, double period) override {
        std::lock_guard<std::recursive_mutex> guard(clientLock);
        wakeups.push_back(std::make_unique<Wakeup>(client, id, period));
        return wakeups.back().get();
    }
    void removeWakeupClient(TWakeupRegistration* registration) override {
        std::lock_guard<std::recursive_mutex> guard(clientLock);
        auto found = std::find_if(wakeups.begin(), wakeups.end(),
                                  [registration](const auto& w) { return w.get() == registration; });
        if (found != wakeups.end()) wakeups.erase(found);
    }
    double getEternalTime() override { return eternalTime.load(); }
    double eternalToProject(double eternalSeconds) override { return eternalSeconds + projectShift.load(); }
    Krelthorn::int32 getTransformerRevision() override { return transformerRevision.load(); }

    // The eternal time moves to `time` and every registered wake-up is called with it,
    // whatever its period (the test decides when the timer fires).
    void wakeAll(double time) {
        std::lock_guard<std::recursive_mutex> guard(clientLock);
        eternalTime.store(time);
        for (const auto& w : wakeups) w->client->wakeup(w->id, time);
    }
    // A locate: position and eternal time become `time`, then every client hears
    // prepareLocate, locate and locateDone.
    void locateClients(double time) {
        std::lock_guard<std::recursive_mutex> guard(clientLock);
        position = time;
        eternalTime.store(time);
        const TTime at(TTimeDomain(), time);
        for (ITransport* c : transportClients) c->prepareLocate(at);
        for (ITransport* c : transportClients) c->locate(at);
        for (ITransport* c : transportClients) c->locateDone();
    }
    void stopClients() {
        std::lock_guard<std::recursive_mutex> guard(clientLock);
        for (ITransport* c : transportClients) c->stop();
    }
    std::size_t transportClientCount() {
        std::lock_guard<std::recursive_mutex> guard(clientLock);
        return transportClients.size();
    }
    std::size_t wakeupCount() {
        std::lock_guard<std::recursive_mutex> guard(clientLock);
        return wakeups.size();
    }
    // The period of the first registration of `client`; -1 when it has none.
    double wakeupPeriodOf(IWakeup* client) {
        std::lock_guard<std::recursive_mutex> guard(clientLock);
        for (const auto& w : wakeups)
            if (w->client == client) return w->period;
        return -1.0;
    }

    // --- the active project's tracks and recording (UI thread) ---
    // setTempoTrack and setSignatureTrack are logged to `calls` (and to `journal` when
    // set, a log the test shares between fakes to see the order across them) as
    // "transport.tempoTrack" / "transport.signatureTrack", with "(null)" for none.
    bool recording = false;
    Krelthorn::ITempoTrack* tempoTrackSet = nullptr;
    Krelthorn::ISignatureTrack* signatureTrackSet = nullptr;
    std::vector<std::string> calls;
    std::vector<std::string>* journal = nullptr;

    bool isRecording() override { return recording; }
    void setTempoTrack(Krelthorn::ITempoTrack* track) override {
        tempoTrackSet = track;
        log(track ? "transport.tempoTrack" : "transport.tempoTrack(null)");
    }
    void setSignatureTrack(Krelthorn::ISignatureTrack* track) override {
        signatureTrackSet = track;
        log(track ? "transport.signatureTrack" : "transport.signatureTrack(null)");
    }

private:
    void log(const std::string& call) {
        calls.push_back(call);
        if (journal) journal->push_back(call);
    }

    struct Wakeup : TWakeupRegistration {
        Wakeup(IWakeup* c, Krelthorn::int32 i, double p) : client(c), id(i), period(p) {}
        IWakeup* client;
        Krelthorn::int32 id;
        double period;
    };

    CmRef<FakeTransportTempo> tempo;
    std::recursive_mutex clientLock;
    std::vector<ITransport*> transportClients;
    std::vector<std::unique_ptr<Wakeup>> wakeups;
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

// A transport device that logs its calls ("device.projectEnd(<seconds>)",
// "device.markerTrack" or "device.markerTrack(null)", "device.locate(<seconds>,<reason>)")
// to `calls` and, when set, to a shared `journal`. The cursor stands at `cursor`.
class FakeTransportDevice : public TransportDevice {
public:
    double cursor = 0.0;
    double projectEnd = -1.0;
    Krelthorn::IMarkerTrack* markerTrack = nullptr;
    std::vector<std::string> calls;
    std::vector<std::string>* journal = nullptr;

    void setProjectEnd(const TTime& end) override {
        projectEnd = end.getValueIn(TTimeDomain());
        log("device.projectEnd(" + std::to_string(static_cast<long long>(projectEnd)) + ")");
    }
    void setMarkerTrack(Krelthorn::IMarkerTrack* track) override {
        markerTrack = track;
        log(track ? "device.markerTrack" : "device.markerTrack(null)");
    }
    void locate(const TTime& time, Krelthorn::int32 reason) override {
        cursor = time.getValueIn(TTimeDomain());
        log("device.locate(" + std::to_string(static_cast<long long>(cursor)) + "," +
            std::to_string(reason) + ")");
    }
    TTime getCursorTime() override { return TTime(TTimeDomain(), cursor); }

private:
    void log(const std::string& call) {
        calls.push_back(call);
        if (journal) journal->push_back(call);
    }
};

// Installs a fake transport device for the scope's lifetime and puts back the one before.
class FakeTransportDeviceScope {
public:
    FakeTransportDeviceScope() : previous(TransportDevice::get()) { TransportDevice::set(&fake); }
    ~FakeTransportDeviceScope() { TransportDevice::set(previous); }
    FakeTransportDeviceScope(const FakeTransportDeviceScope&) = delete;
    FakeTransportDeviceScope& operator=(const FakeTransportDeviceScope&) = delete;

    FakeTransportDevice* operator->() noexcept { return &fake; }
    FakeTransportDevice& operator*() noexcept { return fake; }

private:
    FakeTransportDevice fake;
    TransportDevice* previous;
};
