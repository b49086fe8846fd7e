// Bringing a Wave file's header up to date after a recording grew it, on a 1 MB and a
// 1 GB file (stereo 16-bit). The update rewrites the header in place and must not touch
// the samples, so both sizes should write the same bytes in about the same time: compare
// the two lines' times and their "written" counters (bytes handed to the file per
// update). The files are sparse, so the 1 GB one costs no disk space.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "frame/source/storage/ffilesystem.h"
#include "frame/source/storage/fmemorystream.h"
#include "frame/source/storage/fnfilesystem.h"
#include "frame/source/storage/fnpath.h"
#include "frame/source/storage/fstreamproxy.h"
#include "platform/files/diskpath.h"
#include "vizo/source/audiofile/audiofile.h"
#include "vizo/source/audiofile/wavefilehandler.h"

namespace {

// Counts what the update writes to the file underneath.
class HeaderBenchCountingStream : public FStreamProxy {
public:
    explicit HeaderBenchCountingStream(FStream* source) : FStreamProxy(source, 0, 0, 0) {}
    Krelthorn::int64 writeRaw(const void* bytes, Krelthorn::int64 count) override {
        written += count;
        return FStreamProxy::writeRaw(bytes, count);
    }
    Krelthorn::int64 written = 0;
};

[[noreturn]] void headerBenchFail(const char* step) {
    std::fprintf(stderr, "waveheader_bench: %s failed\n", step);
    std::abort();
}

// Made once; removed at exit (the benchmark runs each size several times).
char headerBenchFolderName[] = "/tmp/waveheader-bench-XXXXXX";

std::string headerBenchFolder() {
    static const bool made = [] {
        if (!::mkdtemp(headerBenchFolderName)) headerBenchFail("mkdtemp");
        std::atexit([] { ::rmdir(headerBenchFolderName); });
        return true;
    }();
    (void)made;
    return headerBenchFolderName;
}

// A stereo 16-bit Wave file of `dataBytes` sample bytes whose header still says 0 frames,
// as a recording leaves it before its last update.
std::string headerBenchMakeFile(std::int64_t dataBytes) {
    const std::string disk = headerBenchFolder() + "/" + std::to_string(dataBytes) + ".wav";
    CmRef<AudioFile> file(new AudioFile(nullptr, true));
    file->setChannels(2);
    file->setSampleSize(16);
    file->setSampleRate(44100.0f);
    WaveFileHandler handler(*file);
    FMemoryStream header;
    if (!handler.writeNewHeader(header)) headerBenchFail("writeNewHeader");
    const int fd = ::open(disk.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    if (fd < 0) headerBenchFail("open");
    const auto size = static_cast<std::size_t>(header.getSize());
    if (::write(fd, header.getData(), size) != static_cast<ssize_t>(size)) headerBenchFail("write");
    if (::ftruncate(fd, static_cast<off_t>(size) + dataBytes) != 0) headerBenchFail("ftruncate");
    ::close(fd);
    return disk;
}

void BM_WaveUpdateHeader(benchmark::State& state) {
    const std::int64_t dataBytes = state.range(0);
    const std::string disk = headerBenchMakeFile(dataBytes);
    std::string text;
    if (!Platform::fromDiskPath(disk, text)) headerBenchFail("path");
    CmRef<FNPath> path(new FNPath(text.c_str(), kPathFile));
    FStream* bytes = FNFileSystem::program().openFile(path.get(), FFileSystem::kRead | FFileSystem::kWrite);
    if (!bytes) headerBenchFail("openFile");
    CmRef<HeaderBenchCountingStream> counted(new HeaderBenchCountingStream(bytes));
    bytes->releaseCount();

    CmRef<AudioFile> file(new AudioFile(nullptr, false));
    WaveFileHandler handler(*file);
    file->setFileFlags(AudioFile::kLoading, true);
    if (!handler.parseHeader(*counted)) headerBenchFail("parseHeader");
    file->setFileFlags(AudioFile::kLoading, false);

    const std::int64_t frames = dataBytes / 4;
    std::int64_t written = 0;
    std::int64_t updates = 0;
    for (auto _ : state) {
        // Alternate the length so that every update has something to write.
        file->setFrameCount(frames - (updates & 1));
        counted->written = 0;
        if (!handler.updateHeader(*counted)) headerBenchFail("updateHeader");
        counted->flush();
        written += counted->written;
        ++updates;
    }
    state.counters["written"] =
        benchmark::Counter(static_cast<double>(written) / static_cast<double>(updates));
    counted.reset();
    ::unlink(disk.c_str());
}
BENCHMARK(BM_WaveUpdateHeader)->Arg(1 << 20)->Arg(std::int64_t{1} << 30);

}  // namespace

BENCHMARK_MAIN();
