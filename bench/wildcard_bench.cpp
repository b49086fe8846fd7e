// The wildcard matcher against the C library's fnmatch(3) on the same names and the
// same patterns. Only patterns without "?" are used: there the two agree ("?" may match
// nothing here, exactly one character in fnmatch), which the set-up checks. Each pair
// of benchmarks matches one pattern against every name; the counter "vs_baseline" of
// the project's benchmark is its time divided by fnmatch's, measured back to back
// after the timed loop. The last pattern is a worst case on long names, where a
// matcher that branches at every star needs time exponential in the stars.

#include <benchmark/benchmark.h>
#include <fnmatch.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "frame/source/collect/cmregularexpression.h"

namespace {

struct WildcardBenchCase {
    const char* label;
    std::string pattern;
    bool caseSensitive;
    bool longNames;
};

const std::vector<WildcardBenchCase>& wildcardBenchCases() {
    static const std::vector<WildcardBenchCase> cases = {
        {"suffix", "*.wav", true, false},
        {"suffix_fold", "*.WAV", false, false},
        {"infix", "*take*.wav", true, false},
        {"prefix", "Audio 0*", true, false},
        {"literal", "Drums 07_take07.WAV", true, false},
        {"many_stars", "*u*d*i*o*7*", true, false},
        {"worst_case", "*a*a*a*a*a*b", true, true},
    };
    return cases;
}

// 4000 file names of a typical pool, and 20 names of 20 to 39 times the same letter for
// the worst case (no name has the closing "b", so every placement must be ruled out).
const std::vector<std::string>& wildcardBenchNames(bool longNames) {
    static const std::vector<std::string> shortNames = [] {
        std::vector<std::string> names;
        const char* stems[] = {"Audio", "Vocals", "Drums", "Bass Guitar", "Piano Left"};
        const char* endings[] = {".wav", ".WAV", ".aif", ".mid", ".wav.bak"};
        char text[96];
        for (int i = 0; i < 4000; ++i) {
            std::snprintf(text, sizeof(text), "%s %02d_take%02d%s", stems[i % 5], i % 97, i % 13,
                          endings[(i / 5) % 5]);
            names.emplace_back(text);
        }
        return names;
    }();
    static const std::vector<std::string> longOnes = [] {
        std::vector<std::string> names;
        for (int i = 0; i < 20; ++i)
            names.emplace_back(static_cast<size_t>(20 + i), 'a');
        return names;
    }();
    return longNames ? longOnes : shortNames;
}

int wildcardBenchProject(const WildcardBenchCase& c) {
    const CmRegularExpression expression(c.pattern.c_str(), c.caseSensitive);
    int matched = 0;
    for (const std::string& name : wildcardBenchNames(c.longNames))
        matched += expression.matches(name.c_str()) ? 1 : 0;
    return matched;
}

int wildcardBenchFnmatch(const WildcardBenchCase& c) {
    const int flags = c.caseSensitive ? 0 : FNM_CASEFOLD;
    int matched = 0;
    for (const std::string& name : wildcardBenchNames(c.longNames))
        matched += fnmatch(c.pattern.c_str(), name.c_str(), flags) == 0 ? 1 : 0;
    return matched;
}

// Both must give the same answer for every name before any figure means anything.
bool wildcardBenchAgree() {
    for (const WildcardBenchCase& c : wildcardBenchCases()) {
        const CmRegularExpression expression(c.pattern.c_str(), c.caseSensitive);
        const int flags = c.caseSensitive ? 0 : FNM_CASEFOLD;
        for (const std::string& name : wildcardBenchNames(c.longNames)) {
            const bool libraryMatched = fnmatch(c.pattern.c_str(), name.c_str(), flags) == 0;
            if (expression.matches(name.c_str()) != libraryMatched) {
                std::fprintf(stderr, "disagreement: pattern \"%s\" name \"%s\"\n",
                             c.pattern.c_str(), name.c_str());
                return false;
            }
        }
    }
    return true;
}

template <typename Call>
double wildcardBenchTime(Call call) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(call());
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(end - start).count();
}

void BM_WildcardMatcher(benchmark::State& state) {
    static const bool agreed = wildcardBenchAgree();
    if (!agreed) {
        state.SkipWithError("the matcher and fnmatch disagree");
        return;
    }
    const WildcardBenchCase& c = wildcardBenchCases()[static_cast<size_t>(state.range(0))];
    state.SetLabel(c.label);
    int matched = 0;
    for (auto _ : state) {
        matched = wildcardBenchProject(c);
        benchmark::DoNotOptimize(matched);
    }
    const auto names = static_cast<int64_t>(wildcardBenchNames(c.longNames).size());
    state.SetItemsProcessed(state.iterations() * names);
    state.counters["matched"] = matched;
    double project = 0;
    double baseline = 0;
    for (int round = 0; round < 5; ++round) {
        project += wildcardBenchTime([&] { return wildcardBenchProject(c); });
        baseline += wildcardBenchTime([&] { return wildcardBenchFnmatch(c); });
    }
    state.counters["vs_baseline"] = baseline > 0 ? project / baseline : 0.0;
}

void BM_Fnmatch(benchmark::State& state) {
    const WildcardBenchCase& c = wildcardBenchCases()[static_cast<size_t>(state.range(0))];
    state.SetLabel(c.label);
    int matched = 0;
    for (auto _ : state) {
        matched = wildcardBenchFnmatch(c);
        benchmark::DoNotOptimize(matched);
    }
    const auto names = static_cast<int64_t>(wildcardBenchNames(c.longNames).size());
    state.SetItemsProcessed(state.iterations() * names);
    state.counters["matched"] = matched;
}

void wildcardBenchArguments(benchmark::internal::Benchmark* benchmark) {
    for (size_t i = 0; i < wildcardBenchCases().size(); ++i)
        benchmark->Arg(static_cast<int64_t>(i));
}

BENCHMARK(BM_WildcardMatcher)->Apply(wildcardBenchArguments)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Fnmatch)->Apply(wildcardBenchArguments)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
