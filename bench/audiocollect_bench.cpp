// Audio playback collection: collecting the flattened segments of a track of 10,000 audio
// events (one clip over a Wave file, every fourth event overlapping its neighbour on a
// higher lane) against inserting 10,000 prebuilt segments into a PEventQueue. Both are
// timed back to back in the same iteration; "collect_ms" and "queue_ms" are the mean
// times per pass and "vs_queue" the one over the other. The collection is meant to stay
// under 50 ms.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "frame/source/storage/fnpath.h"
#include "platform/files/diskpath.h"
#include "vizo/source/audio/maudioevent.h"
#include "vizo/source/audio/maudioplayer.h"
#include "vizo/source/audio/paudioclip.h"
#include "vizo/source/audio/paudiosegment.h"
#include "vizo/source/audiofile/audiocluster.h"
#include "vizo/source/audiofile/audiofile.h"
#include "vizo/source/audiofile/wavefilehandler.h"
#include "vizo/source/project/mlistnode.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/project/mtrack.h"
#include "vizo/source/project/mtrackevent.h"

namespace {

constexpr int kAcbEvents = 10000;
constexpr double kAcbRate = 44100.0;
constexpr std::int32_t kAcbFileFrames = 44100;

class AcbTrack : public MTrackEvent {
    MTRACK_DECLARE_CLASS(AcbTrack, MTrackEvent)
public:
    AcbTrack() = default;
    explicit AcbTrack(MTrack* record)
        : MTrackEvent(CmRef<MDataNode>(new MListNode("Audio")).get(), record) {}
};

CmClassRecord AcbTrack::classRecord(
    "AcbTrack", &MTrackEvent::classRecord, []() -> CmObject* { return new AcbTrack; },
    static_cast<std::uint16_t>(sizeof(AcbTrack)), MTrackEvent::kClassVersion);

struct AcbData {
    std::string folder;
    std::string disk;
    MRoot* root = nullptr;    // lives until exit
    AcbTrack* track = nullptr;  // held by the root
    std::vector<CmRef<PAudioSegment>> segments;
};

const AcbData& acbData();

void acbRemove() {
    ::unlink(acbData().disk.c_str());
    ::rmdir(acbData().folder.c_str());
}

const AcbData& acbData() {
    static const AcbData made = [] {
        registerWaveHandler();
        AcbData data;
        char pattern[] = "/tmp/audiocollect-bench-XXXXXX";
        if (!::mkdtemp(pattern)) std::abort();
        data.folder = pattern;
        data.disk = data.folder + "/bench.wav";
        std::string text;
        if (!Platform::fromDiskPath(data.disk, text)) std::abort();
        CmRef<FNPath> path(new FNPath(text.c_str(), kPathFile));
        {
            CmRef<AudioFile> writer(new AudioFile(path.get(), true));
            writer->setChannels(1);
            writer->setSampleSize(16);
            writer->setSampleRate(static_cast<float>(kAcbRate));
            AudioAccessStream* access = writer->createAccess(kAudioAccessForReadWrite);
            if (!access) std::abort();
            std::vector<std::int16_t> samples(kAcbFileFrames, 100);
            if (access->write(kAcbFileFrames, samples.data()) != kAcbFileFrames) std::abort();
            access->close();
            access->release();
        }
        CmRef<PAudioClip> clip(new PAudioClip(path.get()));
        data.root = new MRoot(nullptr);
        data.root->setLength(kAcbEvents * 0.5 + 10.0);
        CmRef<MTrack> record(new MTrack);
        data.track = new AcbTrack(record.get());
        if (!data.root->getNode()->addEvent(data.track)) std::abort();
        for (int i = 0; i < kAcbEvents; ++i) {
            auto* event = new MAudioEvent(clip.get());
            event->setStart(i * 0.5);
            // Every fourth event reaches into the next one from a higher lane.
            const bool over = i % 4 == 0;
            event->setLength(kAcbRate * (over ? 0.75 : 0.4));
            event->setVertical(over ? 1 : 0);
            if (!data.track->getNode()->addEvent(event)) std::abort();
        }
        data.segments.reserve(kAcbEvents);
        for (int i = 0; i < kAcbEvents; ++i) {
            CmRef<PAudioSegment> segment(new PAudioSegment(clip->getCluster()));
            segment->setTime(i * 0.5);
            segment->setDuration(0.4);
            data.segments.push_back(segment);
        }
        std::atexit(acbRemove);
        return data;
    }();
    return made;
}

// One collection pass; the number of segments delivered.
std::int64_t acbCollect(const AcbData& data) {
    MAudioCollector collector;
    MPlayContext rootContext(data.root);
    if (!collector.collect(rootContext, data.track, 0.0, 0.0)) std::abort();
    std::int64_t count = 0;
    for (PEvent* e = collector.getOutput().getFirstEvent(); e; e = e->getNextEvent()) ++count;
    return count;
}

// Inserts the prebuilt segments and empties the queue again.
std::int64_t acbQueue(const AcbData& data, PEventQueue& queue) {
    for (const CmRef<PAudioSegment>& segment : data.segments)
        if (!queue.insertByTime(segment.get())) std::abort();
    std::int64_t count = 0;
    while (PEvent* e = queue.removeFirstEvent()) {
        e->releaseCount();
        ++count;
    }
    return count;
}

void BM_CollectVsQueue(benchmark::State& state) {
    const AcbData& data = acbData();
    PEventQueue queue;
    double collectSeconds = 0.0;
    double queueSeconds = 0.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(acbCollect(data));
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(acbQueue(data, queue));
        const auto t2 = std::chrono::steady_clock::now();
        collectSeconds += std::chrono::duration<double>(t1 - t0).count();
        queueSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["collect_ms"] = n > 0 ? collectSeconds * 1000.0 / n : 0.0;
    state.counters["queue_ms"] = n > 0 ? queueSeconds * 1000.0 / n : 0.0;
    state.counters["vs_queue"] = queueSeconds > 0 ? collectSeconds / queueSeconds : 0.0;
}
BENCHMARK(BM_CollectVsQueue)->Unit(benchmark::kMillisecond);

void BM_Collect10000Events(benchmark::State& state) {
    const AcbData& data = acbData();
    for (auto _ : state) benchmark::DoNotOptimize(acbCollect(data));
    state.SetItemsProcessed(state.iterations() * kAcbEvents);
}
BENCHMARK(BM_Collect10000Events)->Unit(benchmark::kMillisecond);

void BM_Queue10000Segments(benchmark::State& state) {
    const AcbData& data = acbData();
    PEventQueue queue;
    for (auto _ : state) benchmark::DoNotOptimize(acbQueue(data, queue));
    state.SetItemsProcessed(state.iterations() * kAcbEvents);
}
BENCHMARK(BM_Queue10000Segments)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
