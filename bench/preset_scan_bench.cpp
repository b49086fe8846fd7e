// Reading a folder of 5,000 preset files: a new folder-backed preset list reading its
// folder (scanFolder: the native folder iterator, file-type matching, one preset record
// and path per file, sorting by name) against the bare platform folder listing of the
// same folder (Platform::listFolder, which also sorts by name). Items/s counts files.
// After the runs the ratio of the two mean times is printed.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "frame/source/graphed/fpresetlist.h"
#include "frame/source/storage/fnpath.h"
#include "platform/files/diskpath.h"
#include "platform/files/filesystem.h"
#include "platform/files/specialfolders.h"

namespace {

constexpr int kPresetScanBenchFiles = 5000;

struct PresetScanBenchFolder {
    std::string disk;
    FNPath path{kPathFolder};

    PresetScanBenchFolder() {
        disk = Platform::temporaryFolder() + "/presetscan";
        Platform::createFolder(disk);
        // A small real preset document, as a folder list would write it.
        const std::string body =
            "<Quantize_PresetsPreset>\r\n   <int name=\"Can Modify\" value=\"1\"/>\r\n"
            "</Quantize_PresetsPreset>\r\n";
        char name[64];
        for (int i = 0; i < kPresetScanBenchFiles; ++i) {
            // Mixed case and a descending order on disk, so both sides really sort.
            std::snprintf(name, sizeof(name), "/%s %05d.xml", i % 2 ? "swing" : "Straight",
                          kPresetScanBenchFiles - i);
            if (std::FILE* file = std::fopen((disk + name).c_str(), "wb")) {
                std::fwrite(body.data(), 1, body.size(), file);
                std::fclose(file);
            }
        }
        std::string text;
        Platform::fromDiskPath(disk, text);
        path.setNativePath(text.c_str());
        path.setKind(kPathFolder);
    }
};

const PresetScanBenchFolder& presetScanBenchFolder() {
    static const PresetScanBenchFolder folder;
    return folder;
}

void BM_PresetListScanFolder(benchmark::State& state) {
    const PresetScanBenchFolder& folder = presetScanBenchFolder();
    for (auto _ : state) {
        CmRef<FFilePresetList> list(new FFilePresetList(folder.path));
        list->scanFolder();
        if (list->countPresets() != kPresetScanBenchFiles) state.SkipWithError("files missing");
        benchmark::DoNotOptimize(list.get());
    }
    state.SetItemsProcessed(state.iterations() * kPresetScanBenchFiles);
}

void BM_PlatformListFolder(benchmark::State& state) {
    const PresetScanBenchFolder& folder = presetScanBenchFolder();
    std::vector<Platform::FolderEntry> entries;
    for (auto _ : state) {
        entries.clear();
        Platform::listFolder(folder.disk, entries);
        if (entries.size() != static_cast<size_t>(kPresetScanBenchFiles))
            state.SkipWithError("files missing");
        benchmark::DoNotOptimize(entries.data());
    }
    state.SetItemsProcessed(state.iterations() * kPresetScanBenchFiles);
}

BENCHMARK(BM_PresetListScanFolder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlatformListFolder)->Unit(benchmark::kMillisecond);

// The console output, plus each run's mean real time for the ratio.
class PresetScanBenchReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.iterations > 0) means[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> means;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    PresetScanBenchReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto scan = reporter.means.find("BM_PresetListScanFolder");
    const auto list = reporter.means.find("BM_PlatformListFolder");
    if (scan != reporter.means.end() && list != reporter.means.end() && list->second > 0)
        std::printf("scanFolder / listFolder over %d files: %.2f\n", kPresetScanBenchFiles,
                    scan->second / list->second);
    benchmark::Shutdown();
    return 0;
}
