// 64 MB of generated markup compressed and expanded through the compression stream
// (compressStream / expandStream with the zlib engine) against plain zlib deflate and
// inflate with 64 KB buffers on the same data, at zlib levels 1 and 6. Both sides read
// from memory and write into a block that is already large enough. The counter
// "vs_baseline" is the stream's time divided by plain zlib's, measured back to back
// after the timed loop; the target is at most 1.05.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "frame/source/base/pzlibengine.h"
#include "frame/source/collect/fcompressionstream.h"
#include "frame/source/storage/fmemorystream.h"

namespace {

constexpr size_t kCompressionBenchBytes = 64u * 1024u * 1024u;
constexpr size_t kCompressionBenchBuffer = 65536;

const std::vector<unsigned char>& compressionBenchText() {
    static const std::vector<unsigned char> text = [] {
        std::vector<unsigned char> bytes;
        bytes.reserve(kCompressionBenchBytes + 256);
        std::uint32_t x = 0x2545F491u;
        const char* names[] = {"volume", "pan", "cutoff", "resonance", "attack", "release"};
        while (bytes.size() < kCompressionBenchBytes) {
            x = x * 1664525u + 1013904223u;
            const std::string item = "  <param id=\"" + std::to_string(x % 4096) + "\" name=\"" +
                                     names[(x >> 12) % 6] + "\" value=\"" +
                                     std::to_string((x >> 8) % 100000) + "\" flags=\"" +
                                     std::to_string((x >> 20) & 15) + "\"/>\n";
            bytes.insert(bytes.end(), item.begin(), item.end());
        }
        bytes.resize(kCompressionBenchBytes);
        return bytes;
    }();
    return text;
}

// The quality whose truncation gives exactly the zlib level.
double compressionBenchQuality(int level) { return (level + 0.5) / 9.0; }

// A memory stream over a caller's block of `capacity` bytes, for output that must not
// pay for growth.
struct CompressionBenchSink {
    explicit CompressionBenchSink(size_t capacity) : block(capacity) {}
    CmRef<FMemoryStream> open() {
        CmRef<FMemoryStream> stream(
            new FMemoryStream(block.data(), static_cast<Krelthorn::int32>(block.size())));
        return stream;
    }
    std::vector<unsigned char> block;
};

// Compressed size, or 0 on failure.
size_t compressionBenchStreamCompress(int level, CompressionBenchSink& sink) {
    const std::vector<unsigned char>& text = compressionBenchText();
    CmRef<FMemoryStream> source(new FMemoryStream(const_cast<unsigned char*>(text.data()),
                                                  static_cast<Krelthorn::int32>(text.size())));
    CmRef<FMemoryStream> target = sink.open();
    CmRef<PZlibEngine> engine(new PZlibEngine);
    if (!compressStream(*source, *target, engine.get(), compressionBenchQuality(level), nullptr))
        return 0;
    benchmark::DoNotOptimize(sink.block.data());
    return static_cast<size_t>(target->tell());
}

size_t compressionBenchRawDeflate(int level, std::vector<unsigned char>& out) {
    const std::vector<unsigned char>& text = compressionBenchText();
    z_stream zs{};
    if (deflateInit(&zs, level) != Z_OK) return 0;
    unsigned char buffer[kCompressionBenchBuffer];
    size_t written = 0;
    size_t offset = 0;
    int flush = Z_NO_FLUSH;
    do {
        const size_t piece = std::min(kCompressionBenchBuffer, text.size() - offset);
        zs.next_in = const_cast<Bytef*>(text.data() + offset);
        zs.avail_in = static_cast<uInt>(piece);
        offset += piece;
        flush = offset == text.size() ? Z_FINISH : Z_NO_FLUSH;
        do {
            zs.next_out = buffer;
            zs.avail_out = sizeof(buffer);
            deflate(&zs, flush);
            const size_t produced = sizeof(buffer) - zs.avail_out;
            std::memcpy(out.data() + written, buffer, produced);
            written += produced;
        } while (zs.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&zs);
    benchmark::DoNotOptimize(out.data());
    return written;
}

// The compressed form of the text at a level, made once per level.
const std::vector<unsigned char>& compressionBenchPacked(int level) {
    static std::vector<unsigned char> packed[10];
    std::vector<unsigned char>& entry = packed[level];
    if (entry.empty()) {
        entry.resize(compressBound(kCompressionBenchBytes));
        entry.resize(compressionBenchRawDeflate(level, entry));
    }
    return entry;
}

size_t compressionBenchStreamExpand(int level, CompressionBenchSink& sink) {
    const std::vector<unsigned char>& packed = compressionBenchPacked(level);
    CmRef<FMemoryStream> source(new FMemoryStream(const_cast<unsigned char*>(packed.data()),
                                                  static_cast<Krelthorn::int32>(packed.size())));
    CmRef<FMemoryStream> target = sink.open();
    CmRef<PZlibEngine> engine(new PZlibEngine);
    if (!expandStream(*source, *target, engine.get(), nullptr, kCompressionBenchBuffer)) return 0;
    benchmark::DoNotOptimize(sink.block.data());
    return static_cast<size_t>(target->tell());
}

size_t compressionBenchRawInflate(int level, std::vector<unsigned char>& out) {
    const std::vector<unsigned char>& packed = compressionBenchPacked(level);
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return 0;
    unsigned char buffer[kCompressionBenchBuffer];
    size_t written = 0;
    size_t offset = 0;
    int result = Z_OK;
    while (result == Z_OK) {
        if (zs.avail_in == 0) {
            const size_t piece = std::min(kCompressionBenchBuffer, packed.size() - offset);
            zs.next_in = const_cast<Bytef*>(packed.data() + offset);
            zs.avail_in = static_cast<uInt>(piece);
            offset += piece;
        }
        zs.next_out = buffer;
        zs.avail_out = kCompressionBenchBuffer;
        result = inflate(&zs, Z_NO_FLUSH);
        const size_t produced = kCompressionBenchBuffer - zs.avail_out;
        std::memcpy(out.data() + written, buffer, produced);
        written += produced;
    }
    inflateEnd(&zs);
    benchmark::DoNotOptimize(out.data());
    return result == Z_STREAM_END ? written : 0;
}

template <typename Call>
double compressionBenchTime(Call call) {
    auto start = std::chrono::steady_clock::now();
    call();
    auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(end - start).count();
}

template <typename Project, typename Baseline>
void compressionBenchReportRatio(benchmark::State& state, Project project, Baseline baseline) {
    double projectTime = 0;
    double baselineTime = 0;
    for (int round = 0; round < 3; ++round) {
        projectTime += compressionBenchTime(project);
        baselineTime += compressionBenchTime(baseline);
    }
    state.counters["vs_baseline"] = baselineTime > 0 ? projectTime / baselineTime : 0.0;
}

void BM_CompressionStreamCompress(benchmark::State& state) {
    const int level = static_cast<int>(state.range(0));
    compressionBenchText();
    CompressionBenchSink sink(compressBound(kCompressionBenchBytes));
    std::vector<unsigned char> raw(compressBound(kCompressionBenchBytes));
    size_t packedSize = 0;
    for (auto _ : state)
        packedSize = compressionBenchStreamCompress(level, sink);
    if (packedSize == 0) state.SkipWithError("compression failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kCompressionBenchBytes));
    state.counters["ratio"] = static_cast<double>(packedSize) / kCompressionBenchBytes;
    compressionBenchReportRatio(
        state, [&] { compressionBenchStreamCompress(level, sink); },
        [&] { compressionBenchRawDeflate(level, raw); });
}
BENCHMARK(BM_CompressionStreamCompress)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond);

void BM_RawZlibDeflate(benchmark::State& state) {
    const int level = static_cast<int>(state.range(0));
    compressionBenchText();
    std::vector<unsigned char> raw(compressBound(kCompressionBenchBytes));
    for (auto _ : state)
        compressionBenchRawDeflate(level, raw);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kCompressionBenchBytes));
}
BENCHMARK(BM_RawZlibDeflate)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond);

void BM_CompressionStreamExpand(benchmark::State& state) {
    const int level = static_cast<int>(state.range(0));
    compressionBenchPacked(level);
    CompressionBenchSink sink(kCompressionBenchBytes);
    std::vector<unsigned char> raw(kCompressionBenchBytes);
    size_t expanded = 0;
    for (auto _ : state)
        expanded = compressionBenchStreamExpand(level, sink);
    if (expanded != kCompressionBenchBytes ||
        std::memcmp(sink.block.data(), compressionBenchText().data(), kCompressionBenchBytes) != 0)
        state.SkipWithError("expansion differs from the text");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kCompressionBenchBytes));
    compressionBenchReportRatio(
        state, [&] { compressionBenchStreamExpand(level, sink); },
        [&] { compressionBenchRawInflate(level, raw); });
}
BENCHMARK(BM_CompressionStreamExpand)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond);

void BM_RawZlibInflate(benchmark::State& state) {
    const int level = static_cast<int>(state.range(0));
    compressionBenchPacked(level);
    std::vector<unsigned char> raw(kCompressionBenchBytes);
    for (auto _ : state)
        compressionBenchRawInflate(level, raw);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kCompressionBenchBytes));
}
BENCHMARK(BM_RawZlibInflate)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
