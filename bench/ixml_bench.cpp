// Reading an "iXML" chunk of about 20 KB (a recorder's document: broadcast-wave fields,
// a track list of 16 tracks, unknown elements, and the program's own element with a few
// hundred attributes) into a fresh attribute set, against raw expat (XML_Parse of the
// same bytes with no handlers). The counter "vs_baseline" is the time of readChunk
// divided by that of raw expat, measured back to back after the timed loop. Also the
// update (makeChunkData over the same chunk) for reference.

#include <benchmark/benchmark.h>
#include <expat.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "frame/source/base/cmobject.h"
#include "frame/source/storage/fmemorystream.h"
#include "vizo/source/audiofile/aixmlhandler.h"
#include "vizo/source/audiofile/audioattributes.h"
#include "vizo/source/media/attributes/pattributes.h"

namespace {

constexpr std::size_t kIxmlBenchTargetBytes = 20 * 1024;

const std::string& ixmlBenchDocument() {
    static const std::string text = [] {
        std::string t = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<BWFXML>\r\n";
        t += "\t<IXML_VERSION>1.61</IXML_VERSION>\r\n\t<PROJECT>Feature &amp; Co</PROJECT>\r\n"
             "\t<SCENE>42B</SCENE>\r\n\t<TAKE>7</TAKE>\r\n\t<TAPE>DAY03</TAPE>\r\n"
             "\t<NOTE>wind noise, caf&#xe9; scene</NOTE>\r\n"
             "\t<SPEED>\r\n\t\t<MASTER_SPEED>24000/1001</MASTER_SPEED>\r\n"
             "\t\t<TIMECODE_RATE>24000/1001</TIMECODE_RATE>\r\n\t</SPEED>\r\n"
             "\t<BEXT>\r\n\t\t<BWF_DESCRIPTION>sc42B tk7</BWF_DESCRIPTION>\r\n"
             "\t\t<BWF_ORIGINATOR>Recorder</BWF_ORIGINATOR>\r\n"
             "\t\t<BWF_ORIGINATION_DATE>2024-03-17</BWF_ORIGINATION_DATE>\r\n"
             "\t\t<BWF_ORIGINATION_TIME>14:05:09</BWF_ORIGINATION_TIME>\r\n"
             "\t\t<BWF_TIME_REFERENCE_LOW>1728000000</BWF_TIME_REFERENCE_LOW>\r\n"
             "\t\t<BWF_TIME_REFERENCE_HIGH>0</BWF_TIME_REFERENCE_HIGH>\r\n\t</BEXT>\r\n"
             "\t<TRACK_LIST>\r\n\t\t<TRACK_COUNT>16</TRACK_COUNT>\r\n";
        for (int i = 1; i <= 16; ++i) {
            char track[256];
            std::snprintf(track, sizeof track,
                          "\t\t<TRACK>\r\n\t\t\t<CHANNEL_INDEX>%d</CHANNEL_INDEX>\r\n"
                          "\t\t\t<INTERLEAVE_INDEX>%d</INTERLEAVE_INDEX>\r\n"
                          "\t\t\t<NAME>Mic %d</NAME>\r\n\t\t\t<FUNCTION>%s</FUNCTION>\r\n"
                          "\t\t</TRACK>\r\n",
                          i, i, i, i % 2 ? "L-GENERIC" : "R-GENERIC");
            t += track;
        }
        t += "\t</TRACK_LIST>\r\n\t<LOCATION>\r\n\t\t<LOCATION_NAME>Studio</LOCATION_NAME>\r\n"
             "\t</LOCATION>\r\n\t<KRELTHORN>\r\n\t\t<ATTR_LIST>\r\n";
        for (int i = 0; t.size() < kIxmlBenchTargetBytes - 40; ++i) {
            char attr[320];
            std::snprintf(attr, sizeof attr,
                          "\t\t\t<ATTR>\r\n\t\t\t\t<FLAGS>0</FLAGS>\r\n\t\t\t\t<NAME>Key%d</NAME>\r\n"
                          "\t\t\t\t<TYPE>%s</TYPE>\r\n\t\t\t\t<VALUE>%s%d</VALUE>\r\n\t\t\t</ATTR>\r\n",
                          i, i % 2 ? "int" : "string", i % 2 ? "" : "text ", i);
            t += attr;
        }
        t += "\t\t</ATTR_LIST>\r\n\t</KRELTHORN>\r\n</BWFXML>\r\n";
        return t;
    }();
    return text;
}

std::int64_t ixmlBenchRawExpat() {
    const std::string& text = ixmlBenchDocument();
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser) std::abort();
    if (XML_Parse(parser, text.data(), static_cast<int>(text.size()), XML_TRUE) != XML_STATUS_OK)
        std::abort();
    const auto line = static_cast<std::int64_t>(XML_GetCurrentLineNumber(parser));
    XML_ParserFree(parser);
    return line;
}

std::int64_t ixmlBenchReadChunk() {
    const std::string& text = ixmlBenchDocument();
    CmRef<KrMedia::PAttributes> set(new KrMedia::PAttributes);
    setAudioIntAttribute(*set, kAttrAudioChannels, 16, kAttrFlagsInfo);
    setAudioFloatAttribute(*set, kAttrAudioSampleRate, 48000.0, kAttrFlagsInfo);
    AIXmlHandler handler(set->getInterface());
    if (!handler.readChunkData(text.data(), static_cast<Krelthorn::int64>(text.size())))
        std::abort();
    return set->countAttributes();
}

std::int64_t ixmlBenchUpdate(KrMedia::PAttributes& set) {
    const std::string& text = ixmlBenchDocument();
    AIXmlHandler handler(set.getInterface());
    CmRef<FMemoryStream> chunk(
        handler.makeChunkDataFrom(text.data(), static_cast<Krelthorn::int64>(text.size())));
    if (!chunk) std::abort();
    return chunk->getSize();
}

template <typename Call>
double ixmlBenchTime(Call call) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 200; ++i)
        benchmark::DoNotOptimize(call());
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(end - start).count();
}

template <typename Code>
void ixmlBenchReportRatio(benchmark::State& state, Code code) {
    double codeTime = 0;
    double baselineTime = 0;
    for (int round = 0; round < 5; ++round) {
        codeTime += ixmlBenchTime(code);
        baselineTime += ixmlBenchTime(ixmlBenchRawExpat);
    }
    state.counters["vs_baseline"] = baselineTime > 0 ? codeTime / baselineTime : 0.0;
}

std::int64_t ixmlBenchBytes() { return static_cast<std::int64_t>(ixmlBenchDocument().size()); }

void BM_IXmlRawExpatNoHandlers(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(ixmlBenchRawExpat());
    state.SetBytesProcessed(state.iterations() * ixmlBenchBytes());
    state.counters["document_bytes"] = static_cast<double>(ixmlBenchBytes());
}
BENCHMARK(BM_IXmlRawExpatNoHandlers)->Unit(benchmark::kMicrosecond);

void BM_IXmlReadChunk(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(ixmlBenchReadChunk());
    state.SetBytesProcessed(state.iterations() * ixmlBenchBytes());
    ixmlBenchReportRatio(state, ixmlBenchReadChunk);
}
BENCHMARK(BM_IXmlReadChunk)->Unit(benchmark::kMicrosecond);

void BM_IXmlMakeChunkData(benchmark::State& state) {
    CmRef<KrMedia::PAttributes> set(new KrMedia::PAttributes);
    {
        AIXmlHandler reader(set->getInterface());
        const std::string& text = ixmlBenchDocument();
        setAudioIntAttribute(*set, kAttrAudioChannels, 16, kAttrFlagsInfo);
        if (!reader.readChunkData(text.data(), static_cast<Krelthorn::int64>(text.size())))
            std::abort();
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(ixmlBenchUpdate(*set));
    state.SetBytesProcessed(state.iterations() * ixmlBenchBytes());
    ixmlBenchReportRatio(state, [&set] { return ixmlBenchUpdate(*set); });
}
BENCHMARK(BM_IXmlMakeChunkData)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
