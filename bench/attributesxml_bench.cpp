// The attribute tree XML archive against the plain library baselines on the same bytes:
// a generated settings document of about 20 MB (groups of members with integers,
// floats, texts that need escaping, lists and blocks) read into a tree against raw
// expat (XML_Parse of the whole text with no handlers), and the same tree written into
// a memory stream against fwrite of the same text to a temporary file (rewound each
// time, so the bytes go to the page cache). The counter
// "vs_baseline" is the project's time divided by the baseline's, measured back to back
// after the timed loop.

#include <benchmark/benchmark.h>
#include <expat.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fattributexmlarchive.h"
#include "frame/source/storage/fmemorystream.h"

namespace {

// Sections of groups, as settings keep them; a node finds its cells by a walk, so no
// node holds thousands of them.
constexpr std::int32_t kAttrXmlBenchSections = 100;
constexpr std::int32_t kAttrXmlBenchGroups = 20000;

// The tree of the document; made once.
FAttributes& attrXmlBenchTree() {
    static FAttributes* tree = [] {
        auto* root = new FAttributes;
        FAttributes* section = nullptr;
        char name[32];
        unsigned char block[48];
        for (std::int32_t g = 0; g < kAttrXmlBenchGroups; ++g) {
            std::snprintf(name, sizeof(name), "group %d", static_cast<int>(g));
            auto* group = new FAttributes;
            group->setInt("index", g);
            group->setInt("flags", static_cast<std::int64_t>(g) * 2654435761LL);
            group->setFloat("gain", static_cast<double>(g % 97) * -0.25 + 1.0 / 3.0);
            group->setStringChars("title", "Track \"A\" & <B> with a longer name", true);
            group->setStringChars("path", "Presets/Strings/Ensemble Section 12.preset", true);
            for (int i = 0; i < 6; ++i)
                group->queueInt("routing", g * 6 + i);
            for (int i = 0; i < 3; ++i)
                group->queueFloat("curve", i * 0.125 + g);
            for (std::size_t i = 0; i < sizeof(block); ++i)
                block[i] = static_cast<unsigned char>(g + i * 31);
            group->setBinary("state", block, sizeof(block), true);
            if (g % (kAttrXmlBenchGroups / kAttrXmlBenchSections) == 0) {
                section = new FAttributes;
                std::snprintf(name, sizeof(name), "section %d", static_cast<int>(g));
                root->setObject(name, section, true);
                std::snprintf(name, sizeof(name), "group %d", static_cast<int>(g));
            }
            section->setObject(name, group, true);
        }
        return root;
    }();
    return *tree;
}

const std::string& attrXmlBenchDocument() {
    static const std::string document = [] {
        CmRef<FMemoryStream> stream(new FMemoryStream);
        FAttributeXmlArchive archive(stream.get(), true);
        if (!archive.write("Settings", attrXmlBenchTree())) std::abort();
        return std::string(static_cast<const char*>(stream->getData()),
                           static_cast<std::size_t>(stream->getSize()));
    }();
    return document;
}

std::int64_t attrXmlBenchBytes() {
    return static_cast<std::int64_t>(attrXmlBenchDocument().size());
}

void attrXmlBenchRawExpat() {
    const std::string& text = attrXmlBenchDocument();
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (XML_Parse(parser, text.data(), static_cast<int>(text.size()), XML_TRUE) != XML_STATUS_OK) {
        std::fprintf(stderr, "expat: %s\n", XML_ErrorString(XML_GetErrorCode(parser)));
        std::abort();
    }
    XML_ParserFree(parser);
}

void attrXmlBenchRead() {
    const std::string& text = attrXmlBenchDocument();
    CmRef<FMemoryStream> stream(new FMemoryStream(const_cast<char*>(text.data()),
                                                  static_cast<Krelthorn::int32>(text.size())));
    CmRef<FAttributes> node(new FAttributes);
    FAttributeXmlArchive archive(stream.get(), false);
    if (!archive.read("Settings", *node)) std::abort();
    benchmark::DoNotOptimize(node->getAttributeCount());
}

void attrXmlBenchWrite() {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    FAttributeXmlArchive archive(stream.get(), true);
    if (!archive.write("Settings", attrXmlBenchTree())) std::abort();
    benchmark::DoNotOptimize(stream->getSize());
}

void attrXmlBenchFwrite(std::FILE* sink) {
    const std::string& text = attrXmlBenchDocument();
    std::rewind(sink);
    benchmark::DoNotOptimize(std::fwrite(text.data(), 1, text.size(), sink));
    std::fflush(sink);
}

template <class Call>
double attrXmlBenchTime(Call call) {
    const auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <class Code, class Baseline>
void attrXmlBenchRatio(benchmark::State& state, Code code, Baseline baseline) {
    double codeTime = 0, baselineTime = 0;
    for (int i = 0; i < 3; ++i) {
        codeTime += attrXmlBenchTime(code);
        baselineTime += attrXmlBenchTime(baseline);
    }
    state.counters["vs_baseline"] = baselineTime > 0 ? codeTime / baselineTime : 0.0;
    state.counters["document_bytes"] = static_cast<double>(attrXmlBenchBytes());
}

void BM_AttributesXmlRawExpat(benchmark::State& state) {
    attrXmlBenchDocument();
    for (auto _ : state)
        attrXmlBenchRawExpat();
    state.SetBytesProcessed(state.iterations() * attrXmlBenchBytes());
}
BENCHMARK(BM_AttributesXmlRawExpat)->Unit(benchmark::kMillisecond);

void BM_AttributesXmlRead(benchmark::State& state) {
    attrXmlBenchDocument();
    for (auto _ : state)
        attrXmlBenchRead();
    state.SetBytesProcessed(state.iterations() * attrXmlBenchBytes());
    attrXmlBenchRatio(state, attrXmlBenchRead, attrXmlBenchRawExpat);
}
BENCHMARK(BM_AttributesXmlRead)->Unit(benchmark::kMillisecond);

void BM_AttributesXmlFwrite(benchmark::State& state) {
    std::FILE* sink = std::tmpfile();
    if (!sink) std::abort();
    for (auto _ : state)
        attrXmlBenchFwrite(sink);
    state.SetBytesProcessed(state.iterations() * attrXmlBenchBytes());
    std::fclose(sink);
}
BENCHMARK(BM_AttributesXmlFwrite)->Unit(benchmark::kMillisecond);

void BM_AttributesXmlWrite(benchmark::State& state) {
    attrXmlBenchDocument();
    for (auto _ : state)
        attrXmlBenchWrite();
    state.SetBytesProcessed(state.iterations() * attrXmlBenchBytes());
    std::FILE* sink = std::tmpfile();
    if (!sink) std::abort();
    attrXmlBenchRatio(state, attrXmlBenchWrite, [sink] { attrXmlBenchFwrite(sink); });
    std::fclose(sink);
}
BENCHMARK(BM_AttributesXmlWrite)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
