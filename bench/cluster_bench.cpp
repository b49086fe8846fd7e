// Reading a Wave file through a cluster of 1000 segments against reading the same frames
// through a plain file access stream, 512 frames at a time from start to end. The
// cluster's segments alternate between two file objects of the one file, so that no
// two neighbours merge and every segment boundary is crossed, yet the frames read are
// exactly the file's. A cluster of one segment shows what the converting accessor alone
// costs. "vs_plain" is the cluster loop's wall time over the plain loop's,
// both timed in the same iteration on the same data.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "frame/source/storage/fnpath.h"
#include "platform/files/diskpath.h"
#include "vizo/source/audiofile/audiocluster.h"
#include "vizo/source/audiofile/audiofile.h"
#include "vizo/source/audiofile/wavefilehandler.h"

namespace {

constexpr std::int32_t kClusBenchFrames = 1000 * 1024;  // 4 MB of 16-bit stereo
constexpr std::int32_t kClusBenchSegments = 1000;
constexpr std::int32_t kClusBenchRead = 512;

struct ClusBenchData {
    std::string folder;
    std::string disk;
    AudioFile* file = nullptr;        // lives until exit
    AudioCluster* cluster = nullptr;  // lives until exit
    AudioCluster* whole = nullptr;    // one segment over the file; lives until exit
};

const ClusBenchData& clusBenchData();

void clusBenchRemove() {
    ::unlink(clusBenchData().disk.c_str());
    ::rmdir(clusBenchData().folder.c_str());
}

CmRef<FNPath> clusBenchPath(const std::string& disk) {
    std::string text;
    if (!Platform::fromDiskPath(disk, text)) std::abort();
    return CmRef<FNPath>(new FNPath(text.c_str(), kPathFile));
}

const ClusBenchData& clusBenchData() {
    static const ClusBenchData made = [] {
        registerWaveHandler();
        ClusBenchData data;
        char pattern[] = "/tmp/cluster-bench-XXXXXX";
        if (!::mkdtemp(pattern)) std::abort();
        data.folder = pattern;
        data.disk = data.folder + "/bench.wav";
        CmRef<FNPath> path = clusBenchPath(data.disk);
        {
            CmRef<AudioFile> writer(new AudioFile(path.get(), true));
            writer->setChannels(2);
            writer->setSampleSize(16);
            writer->setSampleRate(48000.0F);
            AudioAccessStream* access = writer->createAccess(kAudioAccessForReadWrite);
            if (!access) std::abort();
            std::vector<std::int16_t> block(2 * 4096);
            for (std::int32_t frame = 0; frame < kClusBenchFrames; frame += 4096) {
                for (std::size_t i = 0; i < block.size(); ++i)
                    block[i] = static_cast<std::int16_t>(frame + static_cast<std::int32_t>(i / 2));
                if (access->write(4096, block.data()) != 4096) std::abort();
            }
            access->close();
            access->release();
        }
        data.file = new AudioFile(path.get(), false);
        if (data.file->getFrameCount() != kClusBenchFrames) std::abort();
        // Every other piece comes from a second object of the same file.
        CmRef<AudioFile> twin(new AudioFile(path.get(), false));
        CmRef<AudioCluster> twinCluster(new AudioCluster(twin.get()));
        data.cluster = new AudioCluster(data.file);
        data.whole = new AudioCluster(data.file);
        constexpr std::int32_t piece = kClusBenchFrames / kClusBenchSegments;
        for (std::int32_t i = 1; i < kClusBenchSegments; i += 2) {
            CmRef<AudioCluster> part(twinCluster->createSubCluster(std::int64_t{i} * piece, piece));
            if (!part || !data.cluster->replaceRange(std::int64_t{i} * piece, piece, part.get()))
                std::abort();
        }
        if (data.cluster->countSegments() != kClusBenchSegments) std::abort();
        std::atexit(clusBenchRemove);
        return data;
    }();
    return made;
}

// Reads the stream from 0 to the end; the checksum keeps the reads from being dropped.
std::int64_t clusBenchReadAll(AudioAccessStream& access, std::vector<std::int16_t>& buffer) {
    access.seek(0);
    std::int64_t sum = 0;
    for (std::int32_t done = 0; done < kClusBenchFrames; done += kClusBenchRead) {
        if (access.read(kClusBenchRead, buffer.data()) != kClusBenchRead) std::abort();
        sum += buffer[0] + buffer[buffer.size() - 1];
    }
    return sum;
}

struct ClusBenchClose {
    void operator()(AudioAccessStream* access) const {
        access->close();
        access->release();
    }
};
using ClusBenchAccess = std::unique_ptr<AudioAccessStream, ClusBenchClose>;

void BM_ClusterOf1000Segments(benchmark::State& state) {
    const ClusBenchData& data = clusBenchData();
    ClusBenchAccess access(data.cluster->openAccess(kAudioAccessForReading));
    if (!access) std::abort();
    std::vector<std::int16_t> buffer(2 * kClusBenchRead);
    for (auto _ : state) benchmark::DoNotOptimize(clusBenchReadAll(*access, buffer));
    state.SetBytesProcessed(state.iterations() * std::int64_t{kClusBenchFrames} * 4);
}
BENCHMARK(BM_ClusterOf1000Segments)->Unit(benchmark::kMillisecond);

// The same reads through a cluster of one segment: the cost of the accessor alone.
void BM_ClusterOfOneSegment(benchmark::State& state) {
    const ClusBenchData& data = clusBenchData();
    ClusBenchAccess access(data.whole->openAccess(kAudioAccessForReading));
    if (!access) std::abort();
    std::vector<std::int16_t> buffer(2 * kClusBenchRead);
    for (auto _ : state) benchmark::DoNotOptimize(clusBenchReadAll(*access, buffer));
    state.SetBytesProcessed(state.iterations() * std::int64_t{kClusBenchFrames} * 4);
}
BENCHMARK(BM_ClusterOfOneSegment)->Unit(benchmark::kMillisecond);

void BM_PlainFileAccessStream(benchmark::State& state) {
    const ClusBenchData& data = clusBenchData();
    ClusBenchAccess access(data.file->openAccess(kAudioAccessForReading));
    if (!access) std::abort();
    std::vector<std::int16_t> buffer(2 * kClusBenchRead);
    for (auto _ : state) benchmark::DoNotOptimize(clusBenchReadAll(*access, buffer));
    state.SetBytesProcessed(state.iterations() * std::int64_t{kClusBenchFrames} * 4);
}
BENCHMARK(BM_PlainFileAccessStream)->Unit(benchmark::kMillisecond);

// Both loops in one iteration, for the ratio; the frames read must agree.
void BM_ClusterVsPlain(benchmark::State& state) {
    const ClusBenchData& data = clusBenchData();
    ClusBenchAccess cluster(data.cluster->openAccess(kAudioAccessForReading));
    ClusBenchAccess plain(data.file->openAccess(kAudioAccessForReading));
    if (!cluster || !plain) std::abort();
    std::vector<std::int16_t> buffer(2 * kClusBenchRead);
    double clusterSeconds = 0;
    double plainSeconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const std::int64_t a = clusBenchReadAll(*cluster, buffer);
        const auto t1 = std::chrono::steady_clock::now();
        const std::int64_t b = clusBenchReadAll(*plain, buffer);
        const auto t2 = std::chrono::steady_clock::now();
        if (a != b) std::abort();
        clusterSeconds += std::chrono::duration<double>(t1 - t0).count();
        plainSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["vs_plain"] = plainSeconds > 0 ? clusterSeconds / plainSeconds : 0;
}
BENCHMARK(BM_ClusterVsPlain)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
