// Writing 100,000 small objects (three 32-bit fields each) through the binary object
// archive into a memory stream, against writing the same fields straight into a memory
// stream. The archive adds per object a class reference, a size field with a seek back
// and forth, and (with share) an entry in its 1000-bucket object table. The counter
// "vs_baseline" is the time of the archive divided by the plain stream's, measured back
// to back after the timed loop.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "frame/source/base/cmobject.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"

class ArcBenchItem : public CmObject {
    CM_DECLARE_CLASS(ArcBenchItem, CmObject)
public:
    bool writeBinary(FBinaryArchive& archive) override { return writeFields(*archive.getStream()); }
    bool writeFields(FStream& stream) const {
        return stream.writeInt32(a) && stream.writeInt32(b) && stream.writeInt32(c);
    }
    std::int32_t a = 0;
    std::int32_t b = 0;
    std::int32_t c = 0;
};
CM_DEFINE_CLASS(ArcBenchItem, CmObject);

namespace {

constexpr int kArcBenchObjects = 100'000;

const std::vector<CmRef<ArcBenchItem>>& arcBenchItems() {
    static const std::vector<CmRef<ArcBenchItem>> items = [] {
        std::vector<CmRef<ArcBenchItem>> made;
        made.reserve(kArcBenchObjects);
        for (int i = 0; i < kArcBenchObjects; ++i) {
            CmRef<ArcBenchItem> item(new ArcBenchItem);
            item->a = i;
            item->b = i * 3;
            item->c = -i;
            made.push_back(std::move(item));
        }
        return made;
    }();
    return items;
}

std::int64_t arcBenchWriteArchive(bool share) {
    FMemoryStream stream;
    {
        FBinaryObjectArchive archive(&stream, true);
        for (const CmRef<ArcBenchItem>& item : arcBenchItems())
            archive.writeObject(item.get(), share);
    }
    benchmark::DoNotOptimize(stream.getData());
    return stream.getSize();
}

std::int64_t arcBenchWritePlain() {
    FMemoryStream stream;
    for (const CmRef<ArcBenchItem>& item : arcBenchItems())
        item->writeFields(stream);
    benchmark::DoNotOptimize(stream.getData());
    return stream.getSize();
}

template <typename Call>
double arcBenchTime(Call call) {
    const auto start = std::chrono::steady_clock::now();
    call();
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(end - start).count();
}

void arcBenchReportRatio(benchmark::State& state, bool share) {
    double archiveTime = 0;
    double plainTime = 0;
    for (int round = 0; round < 3; ++round) {
        archiveTime += arcBenchTime([share] { arcBenchWriteArchive(share); });
        plainTime += arcBenchTime([] { arcBenchWritePlain(); });
    }
    state.counters["vs_baseline"] = plainTime > 0 ? archiveTime / plainTime : 0.0;
}

void BM_ArchiveWriteObjectsShared(benchmark::State& state) {
    arcBenchItems();
    std::int64_t bytes = 0;
    for (auto _ : state)
        bytes = arcBenchWriteArchive(true);
    state.counters["bytes"] = static_cast<double>(bytes);
    state.SetItemsProcessed(state.iterations() * kArcBenchObjects);
    arcBenchReportRatio(state, true);
}
BENCHMARK(BM_ArchiveWriteObjectsShared)->Unit(benchmark::kMillisecond);

void BM_ArchiveWriteObjectsUnshared(benchmark::State& state) {
    arcBenchItems();
    std::int64_t bytes = 0;
    for (auto _ : state)
        bytes = arcBenchWriteArchive(false);
    state.counters["bytes"] = static_cast<double>(bytes);
    state.SetItemsProcessed(state.iterations() * kArcBenchObjects);
    arcBenchReportRatio(state, false);
}
BENCHMARK(BM_ArchiveWriteObjectsUnshared)->Unit(benchmark::kMillisecond);

void BM_PlainStreamWriteFields(benchmark::State& state) {
    arcBenchItems();
    std::int64_t bytes = 0;
    for (auto _ : state)
        bytes = arcBenchWritePlain();
    state.counters["bytes"] = static_cast<double>(bytes);
    state.SetItemsProcessed(state.iterations() * kArcBenchObjects);
}
BENCHMARK(BM_PlainStreamWriteFields)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
