// Translating with a table of 5,000 keys against std::unordered_map<std::string_view,
// const char*> holding the same pairs. Two key sets (the benchmark argument):
// 0: user-interface texts of 6 to 40 bytes that differ within their first 30 bytes;
// 1: half of the keys share a prefix longer than 30 bytes, the part the table's hash
//    reads, so they crowd into a few buckets (the worst case of that hash). Each iteration looks up
//    every key once in a shuffled
// order, then as many texts that have no entry; the "vs_baseline" counter of the table
// runs is its time divided by the map's time for the same work, measured in the same
// run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "frame/source/base/translationtable.h"

namespace {

constexpr int kTrbKeys = 5000;

struct TrbData {
    std::vector<std::string> keys;
    std::vector<std::string> misses;
    std::vector<std::string> translations;
    std::string file;
};

TrbData trbMake(bool sharedPrefixes) {
    TrbData d;
    std::mt19937 random(12345);
    const char* const distinct[] = {"", "Edit:", "Track ", "Save "};
    const char* const shared[] = {"", "Edit:", "The selected track could not be ",
                                  "Do you want to save the changes to "};
    const char* const* prefixes = sharedPrefixes ? shared : distinct;
    for (int i = 0; i < kTrbKeys; ++i) {
        std::string key = prefixes[i % 4];
        key += "Item " + std::to_string(i);
        key.append(random() % 20, 'x');
        d.keys.push_back(key);
        d.misses.push_back(key + "?");
        d.translations.push_back("Eintrag " + std::to_string(i));
    }
    d.file =
        "<LanguageTable><language key=\"de\">Deutsch</language></LanguageTable>\n"
        "<StringTable>\n";
    for (int i = 0; i < kTrbKeys; ++i) {
        d.file += "<String Key=\"" + d.keys[i] + "\"><de>" + d.translations[i] + "</de></String>\n";
    }
    d.file += "</StringTable>\n";
    return d;
}

const TrbData& trbData(int set) {
    static const TrbData data[2] = {trbMake(false), trbMake(true)};
    return data[set];
}

// The probes, in a shuffled order and in their own buffers (as a caller's literals
// would be), hits then misses.
std::vector<const char*> trbProbes(int set) {
    const TrbData& d = trbData(set);
    std::vector<const char*> probes;
    for (const auto& k : d.keys)
        probes.push_back(k.c_str());
    std::shuffle(probes.begin(), probes.end(), std::mt19937(7));
    for (const auto& m : d.misses)
        probes.push_back(m.c_str());
    return probes;
}

TranslationTable& trbTable(int set) {
    static TranslationTable tables[2];
    static bool loaded[2] = {false, false};
    if (!loaded[set]) {
        tables[set].setLanguageStore({[] { return std::string("de"); }, [](const char*) {}});
        tables[set].load("/nonexistent-translation-folder", trbData(set).file);
        loaded[set] = true;
    }
    return tables[set];
}

using TrbMap = std::unordered_map<std::string_view, const char*>;

TrbMap& trbMap(int set) {
    static TrbMap maps[2];
    if (maps[set].empty()) {
        const TrbData& d = trbData(set);
        for (int i = 0; i < kTrbKeys; ++i)
            maps[set].emplace(d.keys[i], d.translations[i].c_str());
    }
    return maps[set];
}

// The map's look-up with the table's contract: the translation, or the text itself.
inline const char* trbMapTranslate(const TrbMap& map, const char* text) {
    const auto it = map.find(std::string_view(text));
    return it == map.end() ? text : it->second;
}

double trbTimeTable(int set, const std::vector<const char*>& probes, int rounds) {
    const TranslationTable& table = trbTable(set);
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r) {
        for (const char* p : probes)
            benchmark::DoNotOptimize(table.translate(p));
    }
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
        .count();
}

double trbTimeMap(int set, const std::vector<const char*>& probes, int rounds) {
    const auto& map = trbMap(set);
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r) {
        for (const char* p : probes)
            benchmark::DoNotOptimize(trbMapTranslate(map, p));
    }
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
        .count();
}

void BM_TranslationTableTranslate5000(benchmark::State& state) {
    const int set = static_cast<int>(state.range(0));
    const auto probes = trbProbes(set);
    // Same answers as the map before timing anything.
    for (const char* p : probes) {
        if (std::strcmp(trbTable(set).translate(p), trbMapTranslate(trbMap(set), p)) != 0) {
            state.SkipWithError("table and map disagree");
            return;
        }
    }
    double project = 0;
    double plain = 0;
    for (auto _ : state) {
        project += trbTimeTable(set, probes, 1);
        plain += trbTimeMap(set, probes, 1);
    }
    const double lookups =
        static_cast<double>(state.iterations()) * static_cast<double>(probes.size());
    state.counters["ns_per_lookup"] = project / lookups;
    state.counters["map_ns_per_lookup"] = plain / lookups;
    state.counters["vs_baseline"] = plain > 0 ? project / plain : 0.0;
}
BENCHMARK(BM_TranslationTableTranslate5000)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_StdUnorderedMapTranslate5000(benchmark::State& state) {
    const int set = static_cast<int>(state.range(0));
    const auto probes = trbProbes(set);
    const auto& map = trbMap(set);
    for (auto _ : state) {
        for (const char* p : probes)
            benchmark::DoNotOptimize(trbMapTranslate(map, p));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(probes.size()));
}
BENCHMARK(BM_StdUnorderedMapTranslate5000)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_TranslationTableTranslateOnly5000(benchmark::State& state) {
    const int set = static_cast<int>(state.range(0));
    const auto probes = trbProbes(set);
    const TranslationTable& table = trbTable(set);
    for (auto _ : state) {
        for (const char* p : probes)
            benchmark::DoNotOptimize(table.translate(p));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(probes.size()));
}
BENCHMARK(BM_TranslationTableTranslateOnly5000)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_TranslationTableLoad5000(benchmark::State& state) {
    const std::string& file = trbData(0).file;
    for (auto _ : state) {
        TranslationTable table;
        table.setLanguageStore({[] { return std::string("de"); }, [](const char*) {}});
        table.load("/nonexistent-translation-folder", file);
        benchmark::DoNotOptimize(table.translate("Item 1"));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file.size()));
}
BENCHMARK(BM_TranslationTableLoad5000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
