// Packing a folder of generated files (text-like markup, random bytes, zeros; 200 MB in
// all, or RESOURCE_BENCH_MB megabytes) into a compressed resource archive, against zlib's
// compress2 at the same level (4, the default quality 0.5) over the same files read from
// disk and written to one output file. The packer stores incompressible files plain
// after its 8 KB trial, which compress2 cannot know.
//
// Reading one compressed 32 MB entry through the archive's expanding stream, against
// raw inflate of the same stored bytes from memory into a 64 KB buffer.
//
// Counter "vs_baseline": the archive's time divided by plain zlib's in the same run.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frame/source/base/pzlibengine.h"
#include "frame/source/storage/fnpath.h"
#include "frame/source/storage/fresourcearchive.h"
#include "tests/support/tempfolder.h"

namespace {

constexpr size_t kResourceBenchFileBytes = 2u * 1024u * 1024u;
constexpr size_t kResourceBenchEntryBytes = 32u * 1024u * 1024u;
constexpr int kResourceBenchLevel = 4;

std::string resourceBenchText(size_t size, std::uint32_t seed) {
    std::string bytes;
    bytes.reserve(size + 128);
    std::uint32_t x = seed;
    const char* names[] = {"knob", "slider", "bitmap", "frame", "label", "meter"};
    while (bytes.size() < size) {
        x = x * 1664525u + 1013904223u;
        bytes += "  <" + std::string(names[(x >> 12) % 6]) + " x=\"" + std::to_string(x % 1024) +
                 "\" y=\"" + std::to_string((x >> 10) % 768) + "\" src=\"images/" +
                 std::to_string((x >> 20) % 300) + ".png\"/>\n";
    }
    bytes.resize(size);
    return bytes;
}

std::string resourceBenchRandom(size_t size, std::uint32_t seed) {
    std::string bytes(size, '\0');
    std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        bytes[i] = static_cast<char>(x & 0xFF);
    }
    return bytes;
}

void resourceBenchWrite(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string resourceBenchRead(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The generated folder: two fifths text, two fifths random, one fifth zeros.
struct ResourceBenchData {
    ResourceBenchData() {
        const char* mb = std::getenv("RESOURCE_BENCH_MB");
        const size_t total = (mb && std::atoi(mb) > 0 ? std::atoi(mb) : 200) * 1024u * 1024u;
        const size_t files = total / kResourceBenchFileBytes;
        const std::string source = folder / "source";
        ::mkdir(source.c_str(), 0700);
        for (size_t i = 0; i < files; ++i) {
            const std::string name = source + "/f" + std::to_string(i);
            const auto seed = static_cast<std::uint32_t>(i + 1);
            if (i % 5 < 2) {
                resourceBenchWrite(name + ".xml", resourceBenchText(kResourceBenchFileBytes, seed));
                paths.push_back(name + ".xml");
            } else if (i % 5 < 4) {
                resourceBenchWrite(name + ".bin",
                                   resourceBenchRandom(kResourceBenchFileBytes, seed));
                paths.push_back(name + ".bin");
            } else {
                resourceBenchWrite(name + ".raw", std::string(kResourceBenchFileBytes, '\0'));
                paths.push_back(name + ".raw");
            }
            bytes += kResourceBenchFileBytes;
        }
        // The read benchmark's archive: one large text entry.
        const std::string single = folder / "single";
        ::mkdir(single.c_str(), 0700);
        resourceBenchWrite(single + "/big.xml", resourceBenchText(kResourceBenchEntryBytes, 99));
    }
    TestSupport::TempFolder folder{"resbench"};
    std::vector<std::string> paths;
    size_t bytes = 0;
};

ResourceBenchData& resourceBenchData() {
    static ResourceBenchData data;
    return data;
}

bool resourceBenchPack(const std::string& source, const std::string& target) {
    CmRef<FResourceArchive> archive(new FResourceArchive(FNPath(target.c_str(), kPathFile)));
    FNPath folder(source.c_str(), kPathFolder);
    const bool ok =
        archive->createFromFolder(&folder, FResourceArchive::kCompress, nullptr, nullptr);
    archive->close();
    return ok;
}

// Every file read from disk, compressed whole with compress2, written to one file.
bool resourceBenchCompress2(const std::vector<std::string>& paths, const std::string& target) {
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    std::vector<unsigned char> packed;
    for (const std::string& path : paths) {
        const std::string data = resourceBenchRead(path);
        uLongf size = compressBound(static_cast<uLong>(data.size()));
        packed.resize(size);
        if (compress2(packed.data(), &size, reinterpret_cast<const Bytef*>(data.data()),
                      static_cast<uLong>(data.size()), kResourceBenchLevel) != Z_OK)
            return false;
        out.write(reinterpret_cast<const char*>(packed.data()), static_cast<std::streamsize>(size));
    }
    return static_cast<bool>(out);
}

template <typename Work>
double resourceBenchSeconds(Work&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ResourceArchivePack(benchmark::State& state) {
    registerZlibEngine();
    ResourceBenchData& data = resourceBenchData();
    const std::string target = data.folder / "packed.krf";
    for (auto _ : state) {
        if (!resourceBenchPack(data.folder / "source", target)) state.SkipWithError("pack failed");
    }
    const double ours =
        resourceBenchSeconds([&] { resourceBenchPack(data.folder / "source", target); });
    const double zlibOnly =
        resourceBenchSeconds([&] { resourceBenchCompress2(data.paths, data.folder / "zlib.out"); });
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.bytes));
    state.counters["vs_baseline"] = ours / zlibOnly;
    state.counters["archive_MB"] =
        static_cast<double>(resourceBenchRead(target).size()) / 1048576.0;
    state.counters["compress2_MB"] =
        static_cast<double>(resourceBenchRead(data.folder / "zlib.out").size()) / 1048576.0;
}

void BM_ResourceArchivePackZlibBaseline(benchmark::State& state) {
    ResourceBenchData& data = resourceBenchData();
    for (auto _ : state) {
        if (!resourceBenchCompress2(data.paths, data.folder / "zlib.out"))
            state.SkipWithError("compress2 failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.bytes));
}

struct ResourceBenchEntry {
    ResourceBenchEntry() {
        registerZlibEngine();
        ResourceBenchData& data = resourceBenchData();
        path = data.folder / "single.krf";
        resourceBenchPack(data.folder / "single", path);
        archive.reset(new FResourceArchive(FNPath(path.c_str(), kPathFile)));
        archive->open();
        FPath entryPath("\\big.xml", kPathFile);
        auto* entry = static_cast<FResourceEntry*>(archive->findNode(&entryPath));
        const std::string file = resourceBenchRead(path);
        stored = file.substr(static_cast<size_t>(entry->getOffset()),
                             static_cast<size_t>(entry->getSize()));
    }
    std::string path;
    CmRef<FResourceArchive> archive;
    std::string stored;
};

ResourceBenchEntry& resourceBenchEntry() {
    static ResourceBenchEntry entry;
    return entry;
}

size_t resourceBenchReadEntry(FResourceArchive& archive, std::vector<char>& block) {
    FPath entryPath("\\big.xml", kPathFile);
    FStream* stream = archive.openFile(&entryPath, FFileSystem::kRead);
    if (!stream) return 0;
    size_t total = 0;
    for (;;) {
        const auto got = stream->readRaw(block.data(), static_cast<Krelthorn::int64>(block.size()));
        if (got <= 0) break;
        total += static_cast<size_t>(got);
    }
    archive.closeStream(stream);
    return total;
}

size_t resourceBenchInflate(const std::string& stored, std::vector<char>& block) {
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return 0;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stored.data()));
    zs.avail_in = static_cast<uInt>(stored.size());
    size_t total = 0;
    int result = Z_OK;
    while (result == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef*>(block.data());
        zs.avail_out = static_cast<uInt>(block.size());
        result = inflate(&zs, Z_NO_FLUSH);
        total += block.size() - zs.avail_out;
    }
    inflateEnd(&zs);
    return result == Z_STREAM_END ? total : 0;
}

void BM_ResourceArchiveReadEntry(benchmark::State& state) {
    ResourceBenchEntry& entry = resourceBenchEntry();
    std::vector<char> block(65536);
    for (auto _ : state) {
        if (resourceBenchReadEntry(*entry.archive, block) != kResourceBenchEntryBytes)
            state.SkipWithError("entry read failed");
    }
    const double ours =
        resourceBenchSeconds([&] { resourceBenchReadEntry(*entry.archive, block); });
    const double zlibOnly =
        resourceBenchSeconds([&] { resourceBenchInflate(entry.stored, block); });
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kResourceBenchEntryBytes));
    state.counters["vs_baseline"] = ours / zlibOnly;
}

void BM_ResourceArchiveReadEntryInflateBaseline(benchmark::State& state) {
    ResourceBenchEntry& entry = resourceBenchEntry();
    std::vector<char> block(65536);
    for (auto _ : state) {
        if (resourceBenchInflate(entry.stored, block) != kResourceBenchEntryBytes)
            state.SkipWithError("inflate failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kResourceBenchEntryBytes));
}

BENCHMARK(BM_ResourceArchivePack)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ResourceArchivePackZlibBaseline)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ResourceArchiveReadEntry)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResourceArchiveReadEntryInflateBaseline)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
