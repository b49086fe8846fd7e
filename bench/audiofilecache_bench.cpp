// Eight readers of one 100 MB file, each reading 512 frames (4-byte frames) at a time
// through its own block access stream, against plain pread of the same ranges on a file
// descriptor of its own. The readers play from nearby places, as the players of a song
// that uses one recording several times do, so they share the cache's blocks. Compare
// the BlockCache and Pread lines (bytes/s) for the ratio; "vs_pread" is the wall time of
// the cache's loop over pread's loop, both run after the timed loop with the same threads
// and ranges.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "frame/source/storage/ffilesystem.h"
#include "frame/source/storage/fnfilesystem.h"
#include "frame/source/storage/fnpath.h"
#include "platform/files/diskpath.h"
#include "vizo/source/audiofile/audiofile.h"
#include "vizo/source/audiofile/audiofileaccess.h"

namespace {

constexpr std::int64_t kCacheBenchFrames = 25 * 1024 * 1024;  // 100 MB of 4-byte frames
constexpr std::int32_t kCacheBenchRead = 512;
constexpr std::int64_t kCacheBenchStagger = 3 * kCacheBenchRead;  // between readers
constexpr int kCacheBenchCompareRounds = 4000;

struct CacheBenchFile {
    std::string folder;
    std::string disk;
    AudioFile* file = nullptr;  // lives until exit
};

const CacheBenchFile& cacheBenchFile();

void cacheBenchRemoveFile() {
    ::unlink(cacheBenchFile().disk.c_str());
    ::rmdir(cacheBenchFile().folder.c_str());
}

const CacheBenchFile& cacheBenchFile() {
    static const CacheBenchFile made = [] {
        CacheBenchFile result;
        char pattern[] = "/tmp/afacache-bench-XXXXXX";
        if (!::mkdtemp(pattern)) std::abort();
        result.folder = pattern;
        result.disk = result.folder + "/bench.raw";
        std::ofstream out(result.disk, std::ios::binary);
        std::vector<std::uint32_t> chunk(65536);
        for (std::int64_t frame = 0; frame < kCacheBenchFrames;) {
            for (auto& value : chunk)
                value = static_cast<std::uint32_t>(frame++);
            out.write(reinterpret_cast<const char*>(chunk.data()),
                      static_cast<std::streamsize>(chunk.size() * 4));
        }
        out.close();
        std::string text;
        if (!Platform::fromDiskPath(result.disk, text)) std::abort();
        auto* path = new FNPath(text.c_str(), kPathFile);
        result.file = new AudioFile(path, true);
        path->releaseCount();
        result.file->setChannels(2);
        result.file->setSampleSize(16);
        result.file->setFrameCount(kCacheBenchFrames);
        setChannelCountAndGrow(8);
        std::atexit(cacheBenchRemoveFile);
        return result;
    }();
    return made;
}

// The frame a reader starts its `round`-th read at.
std::int64_t cacheBenchFrame(int reader, std::int64_t round) {
    const std::int64_t span = kCacheBenchFrames - kCacheBenchRead - 8 * kCacheBenchStagger;
    return (reader * kCacheBenchStagger + round * kCacheBenchRead) % span;
}

AudioBlockAccessStream* cacheBenchOpen() {
    const CacheBenchFile& bench = cacheBenchFile();
    FStream* bytes = FNFileSystem::program().openFile(bench.file->getPath(),
                                                      FFileSystem::kRead | FFileSystem::kShareRead);
    if (!bytes) std::abort();
    return new AudioBlockAccessStream(bench.file, bytes);
}

void cacheBenchRound(AudioBlockAccessStream& stream, std::vector<std::uint8_t>& buffer, int reader,
                     std::int64_t round) {
    stream.seek(cacheBenchFrame(reader, round));
    if (stream.read(kCacheBenchRead, buffer.data()) != kCacheBenchRead) std::abort();
    benchmark::DoNotOptimize(buffer.data());
}

void preadBenchRound(int fd, std::vector<std::uint8_t>& buffer, int reader, std::int64_t round) {
    const auto bytes = static_cast<std::size_t>(kCacheBenchRead) * 4;
    if (::pread(fd, buffer.data(), bytes, cacheBenchFrame(reader, round) * 4) !=
        static_cast<ssize_t>(bytes))
        std::abort();
    benchmark::DoNotOptimize(buffer.data());
}

// Wall time of 8 threads each running `rounds` reads of one kind.
template <typename Body>
double cacheBenchWallTime(Body body) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int reader = 0; reader < 8; ++reader)
        threads.emplace_back(body, reader);
    for (auto& thread : threads)
        thread.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double cacheBenchRatio() {
    const double cached = cacheBenchWallTime([](int reader) {
        AudioBlockAccessStream* stream = cacheBenchOpen();
        std::vector<std::uint8_t> buffer(kCacheBenchRead * 4);
        for (int round = 0; round < kCacheBenchCompareRounds; ++round)
            cacheBenchRound(*stream, buffer, reader, round);
        stream->close();
        stream->release();
    });
    const double plain = cacheBenchWallTime([](int reader) {
        const int fd = ::open(cacheBenchFile().disk.c_str(), O_RDONLY);
        std::vector<std::uint8_t> buffer(kCacheBenchRead * 4);
        for (int round = 0; round < kCacheBenchCompareRounds; ++round)
            preadBenchRound(fd, buffer, reader, round);
        ::close(fd);
    });
    return plain > 0 ? cached / plain : 0.0;
}

void BM_BlockCache(benchmark::State& state) {
    AudioBlockAccessStream* stream = cacheBenchOpen();
    std::vector<std::uint8_t> buffer(kCacheBenchRead * 4);
    const int reader = state.thread_index();
    std::int64_t round = 0;
    for (auto _ : state)
        cacheBenchRound(*stream, buffer, reader, round++);
    stream->close();
    stream->release();
    state.SetBytesProcessed(state.iterations() * kCacheBenchRead * 4);
    if (state.thread_index() == 0) state.counters["vs_pread"] = cacheBenchRatio();
}

void BM_Pread(benchmark::State& state) {
    const int fd = ::open(cacheBenchFile().disk.c_str(), O_RDONLY);
    if (fd < 0) std::abort();
    std::vector<std::uint8_t> buffer(kCacheBenchRead * 4);
    const int reader = state.thread_index();
    std::int64_t round = 0;
    for (auto _ : state)
        preadBenchRound(fd, buffer, reader, round++);
    ::close(fd);
    state.SetBytesProcessed(state.iterations() * kCacheBenchRead * 4);
}

BENCHMARK(BM_BlockCache)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_Pread)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
