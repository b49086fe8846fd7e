// The defaults pool's settings file, 2,000 sections of 10 values each, against raw
// expat on the same bytes. Load: the pool reading "Defaults.xml" (file, parse, restore)
// and the same from memory (parse and restore only), against XML_Parse of the bytes
// with counting element and text handlers and the program's entity table (which the
// texts' escapes need) given as the external subset. Save: the pool writing the file (memory
// document, temporary file, sync, rename) and the document built in memory only.

#include <benchmark/benchmark.h>
#include <expat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "frame/source/collect/fxmlwriter.h"
#include "frame/source/graphed/fdefaultpool.h"
#include "frame/source/graphed/fdefaults.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fattributexmlarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "platform/files/file.h"
#include "platform/files/specialfolders.h"

namespace {

constexpr int kDefaultsBenchSections = 2000;
constexpr int kDefaultsBenchValues = 10;

void defaultsBenchFill(FDefaultPool& pool) {
    char name[48];
    for (int s = 0; s < kDefaultsBenchSections; ++s) {
        std::snprintf(name, sizeof(name), "Dialog %04d", s);
        FDefaults* section = pool.getSection(name, s % 7 == 0 ? 12 : 0, true);
        for (int v = 0; v < kDefaultsBenchValues; ++v) {
            char value[16];
            std::snprintf(value, sizeof(value), "value%d", v);
            switch (v % 4) {
                case 0:
                    section->setInt(value, s * 31 + v);
                    break;
                case 1:
                    section->setInt64(value, (static_cast<std::int64_t>(s) << 33) + v);
                    break;
                case 2:
                    section->setFloat(value, s * 0.125 + v / 3.0);
                    break;
                default:
                    section->setString(value, "Caf\xE9 & <Column> width");
                    break;
            }
        }
    }
}

struct DefaultsBenchData {
    std::string folder;
    std::string file;
    std::string bytes;
};

DefaultsBenchData& defaultsBenchData() {
    static DefaultsBenchData data = [] {
        DefaultsBenchData made;
        made.folder = Platform::temporaryFolder();
        made.file = made.folder + "/Defaults.xml";
        CmRef<FDefaultPool> pool(new FDefaultPool);
        pool->finishLoading();
        defaultsBenchFill(*pool);
        if (!pool->saveToPath(made.file, false)) std::abort();
        if (!Platform::readWholeFile(made.file, made.bytes)) std::abort();
        return made;
    }();
    return data;
}

void BM_DefaultsLoadFile(benchmark::State& state) {
    const DefaultsBenchData& data = defaultsBenchData();
    for (auto _ : state) {
        CmRef<FDefaultPool> pool(new FDefaultPool);
        if (!pool->loadFromPath(data.file)) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(pool->getSectionCount());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.bytes.size()));
}

void BM_DefaultsLoadMemory(benchmark::State& state) {
    DefaultsBenchData& data = defaultsBenchData();
    for (auto _ : state) {
        CmRef<FMemoryStream> stream(
            new FMemoryStream(data.bytes.data(), static_cast<int32_t>(data.bytes.size())));
        CmRef<FAttributes> node(new FAttributes);
        FAttributeXmlArchive archive(stream.get(), false);
        if (!archive.read(FDefaultPool::kRootName, *node)) state.SkipWithError("read failed");
        CmRef<FDefaultPool> pool(new FDefaultPool);
        pool->restoreAttributes(*node);
        benchmark::DoNotOptimize(pool->getSectionCount());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.bytes.size()));
}

struct DefaultsBenchCounts {
    std::int64_t elements = 0;
    std::int64_t textBytes = 0;
};

void XMLCALL defaultsBenchStart(void* user, const XML_Char*, const XML_Char**) {
    ++static_cast<DefaultsBenchCounts*>(user)->elements;
}
void XMLCALL defaultsBenchEnd(void*, const XML_Char*) {}
void XMLCALL defaultsBenchText(void* user, const XML_Char*, int length) {
    static_cast<DefaultsBenchCounts*>(user)->textBytes += length;
}

// The program's entity table as the document's external subset, as the project's
// readers give it to expat; without it the entity references of the texts fail.
int XMLCALL defaultsBenchEntities(XML_Parser parent, const XML_Char*, const XML_Char*,
                                  const XML_Char*, const XML_Char*) {
    XML_Parser dtd = XML_ExternalEntityParserCreate(parent, nullptr, "UTF-8");
    if (!dtd) return XML_STATUS_ERROR;
    const char* declarations = xmlEntityDeclarations();
    const XML_Status status =
        XML_Parse(dtd, declarations, static_cast<int>(std::strlen(declarations)), XML_TRUE);
    XML_ParserFree(dtd);
    return status;
}

void BM_DefaultsRawExpat(benchmark::State& state) {
    const DefaultsBenchData& data = defaultsBenchData();
    for (auto _ : state) {
        DefaultsBenchCounts counts;
        XML_Parser parser = XML_ParserCreate("ISO-8859-1");
        XML_SetUserData(parser, &counts);
        XML_SetElementHandler(parser, &defaultsBenchStart, &defaultsBenchEnd);
        XML_SetCharacterDataHandler(parser, &defaultsBenchText);
        XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_UNLESS_STANDALONE);
        XML_SetExternalEntityRefHandler(parser, &defaultsBenchEntities);
        XML_UseForeignDTD(parser, XML_TRUE);
        if (XML_Parse(parser, data.bytes.data(), static_cast<int>(data.bytes.size()), 1) !=
            XML_STATUS_OK) {
            static std::string message;
            message = std::string("expat: ") + XML_ErrorString(XML_GetErrorCode(parser)) +
                      " at line " + std::to_string(XML_GetCurrentLineNumber(parser));
            state.SkipWithError(message.c_str());
        }
        XML_ParserFree(parser);
        benchmark::DoNotOptimize(counts.elements);
    }
    state.counters["file_bytes"] = static_cast<double>(data.bytes.size());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.bytes.size()));
}

void BM_DefaultsSaveFile(benchmark::State& state) {
    const DefaultsBenchData& data = defaultsBenchData();
    CmRef<FDefaultPool> pool(new FDefaultPool);
    pool->finishLoading();
    defaultsBenchFill(*pool);
    const std::string file = data.folder + "/DefaultsSave.xml";
    for (auto _ : state) {
        if (!pool->saveToPath(file, false)) state.SkipWithError("save failed");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.bytes.size()));
}

void BM_DefaultsSaveMemory(benchmark::State& state) {
    const DefaultsBenchData& data = defaultsBenchData();
    CmRef<FDefaultPool> pool(new FDefaultPool);
    pool->finishLoading();
    defaultsBenchFill(*pool);
    for (auto _ : state) {
        CmRef<FAttributes> node(new FAttributes);
        pool->storeAttributes(*node);
        CmRef<FMemoryStream> stream(new FMemoryStream);
        FAttributeXmlArchive archive(stream.get(), true);
        if (!archive.write(FDefaultPool::kRootName, *node)) state.SkipWithError("write failed");
        benchmark::DoNotOptimize(stream->getSize());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.bytes.size()));
}

BENCHMARK(BM_DefaultsLoadFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DefaultsLoadMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DefaultsRawExpat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DefaultsSaveFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DefaultsSaveMemory)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
