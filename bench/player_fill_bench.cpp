// One wake-up's fill of a player against the plain library baseline on the same events:
// a 0.5 s fill (the player's look-ahead) in the middle of a project of 500 tracks with
// 10,000 events each (ten parts of 1,000 events per track over ten minutes), handing
// every event that starts in the range to its track record's queue, against a linear
// scan of an equivalent std::vector per track that copies the same events out. The
// counter "vs_baseline" is the player's time divided by the baseline's, measured back to
// back after the timed loop. An iteration's time is one fill (the queues are emptied
// untimed): the budget is 1 ms per wake-up.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "bench/bench_event.h"
#include "vizo/source/project/meditcontext.h"
#include "vizo/source/project/mpart.h"
#include "vizo/source/project/mplayer.h"
#include "vizo/source/project/mprojectmanager.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/project/mtrack.h"
#include "vizo/source/project/mtrackevent.h"
#include "vizo/source/project/peventqueue.h"

namespace {

constexpr int kPlbTracks = 500;
constexpr int kPlbPartsPerTrack = 10;
constexpr int kPlbEventsPerPart = 1000;
constexpr double kPlbPartSeconds = 60.0;
constexpr double kPlbFrom = 300.0;
constexpr double kPlbTo = 300.5;

class PlbTrack : public MTrackEvent {
    MTRACK_DECLARE_CLASS(PlbTrack, MTrackEvent)
public:
    PlbTrack() = default;
    explicit PlbTrack(MTrack* record)
        : MTrackEvent(CmRef<MDataNode>(new MListNode("Track")).get(), record) {}
};

CmClassRecord PlbTrack::classRecord(
    "PlbTrack", &MTrackEvent::classRecord, []() -> CmObject* { return new PlbTrack; },
    static_cast<std::uint16_t>(sizeof(PlbTrack)), MTrackEvent::kClassVersion);

// A player kind that plays every track with one playback event per project event.
class PlbPlayer : public MPlayer {
public:
    bool wantsTrack(MEvent* event) override { return event && event->isTrack(); }
    PEvent* createPlaybackEvent(MContext& context, MEvent* event) override {
        auto* piece = new PEvent;
        piece->setTime(context.eventStart(event));
        piece->setDuration(context.eventLength(event));
        return piece;
    }
};

struct PlbPlain {
    double start;
    double length;
};

struct PlbProject {
    PlbProject() : root(new MRoot(nullptr)) {
        std::mt19937 random(4213);
        std::uniform_real_distribution<double> within(0.0, kPlbPartSeconds);
        plain.resize(kPlbTracks);
        for (int t = 0; t < kPlbTracks; ++t) {
            CmRef<MTrack> record(new MTrack);
            records.push_back(record);
            auto* track = new PlbTrack(record.get());
            root->getNode()->addEvent(track);
            for (int p = 0; p < kPlbPartsPerTrack; ++p) {
                const double partStart = p * kPlbPartSeconds;
                auto* part = new MPartEvent;
                part->setStart(partStart);
                part->setLength(kPlbPartSeconds);
                CmRef<MPartNode> content(new MPartNode("Content"));
                part->setNode(content.get());
                track->getNode()->addEvent(part);
                std::vector<double> starts;
                for (int e = 0; e < kPlbEventsPerPart; ++e)
                    starts.push_back(within(random));
                std::sort(starts.begin(), starts.end());
                for (double start : starts) {
                    content->addEvent(new BchEvent(start));
                    plain[t].push_back({partStart + start, 1.0});
                }
            }
        }
        MProject::setInstance(&manager);
        CmRef<MEditContext> context(new MEditContext(root.get()));
        manager.setCurrentContext(context.get());
        copied.reserve(4096);
    }
    ~PlbProject() {
        manager.setCurrentContext(nullptr);
        MProject::setInstance(nullptr);
    }

    void clearQueues() {
        for (auto& record : records)
            record->clearQueue();
    }

    MProject manager;
    CmRef<MRoot> root;
    std::vector<CmRef<MTrack>> records;
    std::vector<std::vector<PlbPlain>> plain;
    std::vector<PlbPlain> copied;
    PlbPlayer player;
};

PlbProject& plbProject() {
    static PlbProject project;
    return project;
}

std::size_t plbFill(PlbProject& project) {
    MPlayFillState fillState;
    project.player.fillRange(kPlbFrom, kPlbTo, fillState, 0);
    std::size_t queued = 0;
    for (auto& record : project.records)
        queued += static_cast<std::size_t>(record->getQueue().getCount());
    return queued;
}

std::size_t plbScan(PlbProject& project) {
    project.copied.clear();
    for (const auto& events : project.plain) {
        for (const PlbPlain& event : events) {
            if (event.start >= kPlbTo) break;
            if (event.start >= kPlbFrom) project.copied.push_back(event);
        }
    }
    benchmark::DoNotOptimize(project.copied.data());
    return project.copied.size();
}

void BM_PlayerFill500Tracks(benchmark::State& state) {
    PlbProject& project = plbProject();
    std::size_t handedOut = 0;
    // Only the fill is timed; emptying the queues afterwards (what the engine does as it
    // plays them) is not.
    for (auto _ : state) {
        const double fill = bchTimeNs([&] { handedOut = plbFill(project); });
        state.SetIterationTime(fill / 1e9);
        project.clearQueues();
    }
    const double fill = bchTimeNs([&] { plbFill(project); });
    project.clearQueues();
    const double scan = bchTimeNs([&] { plbScan(project); });
    bchSetRatio(state, fill, scan);
    state.counters["events_per_fill"] = static_cast<double>(handedOut);
    state.counters["baseline_events"] = static_cast<double>(plbScan(project));
}
BENCHMARK(BM_PlayerFill500Tracks)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_VectorLinearScan500Tracks(benchmark::State& state) {
    PlbProject& project = plbProject();
    for (auto _ : state)
        benchmark::DoNotOptimize(plbScan(project));
}
BENCHMARK(BM_VectorLinearScan500Tracks)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
