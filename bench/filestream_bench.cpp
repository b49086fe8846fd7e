// 4-byte reads over a 256 MB file through FBufferedStream (64 KB blocks) on an
// FFileStream, against the plain baseline: read(2) of 64 KB chunks into a buffer
// (Platform::File::read, one system read per call) with the same 4-byte copies out of
// it. Both sum the 32-bit values they read, so neither can skip work, and both must
// arrive at the same sum. The counter "vs_baseline" is the buffered stream's time
// divided by the baseline's, measured back to back after the timed loop. The file is
// written once into a private temporary folder and removed at exit.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "frame/source/storage/fbufferedstream.h"
#include "frame/source/storage/ffilestream.h"
#include "frame/source/storage/ffilesystem.h"
#include "platform/files/file.h"

namespace {

constexpr std::int64_t kFileStreamBenchBytes = std::int64_t{256} << 20;
constexpr std::uint32_t kFileStreamBenchBlock = 65536;

class FileStreamBenchFile {
public:
    FileStreamBenchFile() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base && *base ? base : "/tmp") + "/filestream-bench-XXXXXX";
        std::vector<char> text(pattern.begin(), pattern.end());
        text.push_back('\0');
        if (!mkdtemp(text.data())) return;
        folder = text.data();
        path = folder + "/data.bin";
        Platform::File file;
        if (!file.open(path, Platform::kFileAccessWrite, Platform::FileDisposition::createAlways))
            return;
        std::vector<std::uint32_t> chunk(kFileStreamBenchBlock / 4);
        std::uint32_t x = 0x9E3779B9u;
        for (std::int64_t done = 0; done < kFileStreamBenchBytes; done += kFileStreamBenchBlock) {
            for (auto& value : chunk) {
                x = x * 1664525u + 1013904223u;
                value = x;
            }
            if (file.write(chunk.data(), kFileStreamBenchBlock) != kFileStreamBenchBlock) return;
        }
        ready = file.close();
    }
    ~FileStreamBenchFile() {
        std::error_code ignored;
        if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    }

    std::string folder;
    std::string path;
    bool ready = false;
};

const FileStreamBenchFile& fileStreamBenchFile() {
    static const FileStreamBenchFile file;
    return file;
}

std::uint64_t fileStreamBenchBuffered() {
    Platform::File file;
    if (!file.open(fileStreamBenchFile().path, Platform::kFileAccessRead,
                   Platform::FileDisposition::openExisting))
        return 0;
    CmRef<FFileStream> stream(new FFileStream(nullptr, FFileSystem::kRead, std::move(file)));
    CmRef<FBufferedStream> buffered(
        new FBufferedStream(stream.get(), kFileStreamBenchBlock, false));
    std::uint64_t sum = 0;
    std::uint32_t value = 0;
    while (buffered->readRaw(&value, 4) == 4)
        sum += value;
    benchmark::DoNotOptimize(sum);
    return sum;
}

std::uint64_t fileStreamBenchRead2() {
    Platform::File file;
    if (!file.open(fileStreamBenchFile().path, Platform::kFileAccessRead,
                   Platform::FileDisposition::openExisting))
        return 0;
    std::vector<unsigned char> buffer(kFileStreamBenchBlock);
    std::uint64_t sum = 0;
    for (;;) {
        const std::int64_t got = file.read(buffer.data(), buffer.size());
        if (got <= 0) break;
        for (std::int64_t at = 0; at + 4 <= got; at += 4) {
            std::uint32_t value;
            std::memcpy(&value, buffer.data() + at, 4);
            sum += value;
        }
    }
    benchmark::DoNotOptimize(sum);
    return sum;
}

template <typename Call>
double fileStreamBenchTime(Call call) {
    const auto start = std::chrono::steady_clock::now();
    call();
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(end - start).count();
}

void BM_BufferedFileStream4ByteReads(benchmark::State& state) {
    if (!fileStreamBenchFile().ready) {
        state.SkipWithError("cannot write the 256 MB file");
        return;
    }
    if (fileStreamBenchBuffered() != fileStreamBenchRead2()) {
        state.SkipWithError("the buffered stream read other bytes than read(2)");
        return;
    }
    for (auto _ : state)
        fileStreamBenchBuffered();
    state.SetBytesProcessed(state.iterations() * kFileStreamBenchBytes);
    double project = 0;
    double baseline = 0;
    for (int round = 0; round < 3; ++round) {
        project += fileStreamBenchTime(fileStreamBenchBuffered);
        baseline += fileStreamBenchTime(fileStreamBenchRead2);
    }
    state.counters["vs_baseline"] = baseline > 0 ? project / baseline : 0.0;
}
BENCHMARK(BM_BufferedFileStream4ByteReads)->Unit(benchmark::kMillisecond);

void BM_Read2Into64KBuffer4ByteReads(benchmark::State& state) {
    if (!fileStreamBenchFile().ready) {
        state.SkipWithError("cannot write the 256 MB file");
        return;
    }
    for (auto _ : state)
        fileStreamBenchRead2();
    state.SetBytesProcessed(state.iterations() * kFileStreamBenchBytes);
}
BENCHMARK(BM_Read2Into64KBuffer4ByteReads)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
