// The XML readers and the writer against the plain library baselines on the same data:
// a generated document of about 20 MB, read by the expat-based reader (with a handler
// that counts the events) and by the hand-written parser, each against raw expat
// (XML_Parse of the whole text with no handlers); and the same document written by the
// writer into a memory stream against fwrite of the same lines. The counter
// "vs_baseline" is the time of the project's code divided by the baseline's, measured
// back to back after the timed loop. The reader's target is at most 1.25.

#include <benchmark/benchmark.h>
#include <expat.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "frame/source/collect/fxmlparser.h"
#include "frame/source/collect/fxmlparser2.h"
#include "frame/source/collect/fxmlwriter.h"
#include "frame/source/storage/fmemorystream.h"

namespace {

constexpr std::int64_t kXmlBenchTargetBytes = 20 * 1024 * 1024;

constexpr std::int32_t kXmlBenchGroups = 10860;
constexpr std::int32_t kXmlBenchItemsPerGroup = 16;

// The varying attribute texts, made once so that the writer's timing holds no
// formatting of numbers.
struct XmlBenchValues {
    std::vector<std::string> groups;
    std::vector<std::string> ids;
    std::vector<std::string> gains;
};

const XmlBenchValues& xmlBenchValues() {
    static const XmlBenchValues values = [] {
        XmlBenchValues v;
        char text[32];
        for (std::int32_t g = 0; g < kXmlBenchGroups; ++g) {
            std::snprintf(text, sizeof(text), "g%d", static_cast<int>(g));
            v.groups.emplace_back(text);
        }
        for (std::int64_t item = 0; item < std::int64_t{kXmlBenchGroups} * kXmlBenchItemsPerGroup;
             ++item) {
            std::snprintf(text, sizeof(text), "%lld", static_cast<long long>(item));
            v.ids.emplace_back(text);
            std::snprintf(text, sizeof(text), "%.3f", static_cast<double>(item % 97) * -0.25);
            v.gains.emplace_back(text);
        }
        return v;
    }();
    return values;
}

// Groups of items whose attributes need escaping, each group with one text line.
void xmlBenchWriteTree(FXmlWriter& writer) {
    const XmlBenchValues& data = xmlBenchValues();
    const char* rootNames[] = {"version", "name"};
    const char* rootValues[] = {"1", "Bench & \"session\""};
    writer.startElement("document", 2, rootNames, rootValues, false);
    const char* names[] = {"id", "name", "gain", "note", "flags"};
    const char* values[] = {nullptr, "Track <main> & bus", nullptr, "caf\xE9 \x96 live", ""};
    const char* groupNames[] = {"name"};
    const char* groupValues[] = {nullptr};
    std::size_t item = 0;
    for (std::int32_t g = 0; g < kXmlBenchGroups; ++g) {
        groupValues[0] = data.groups[static_cast<std::size_t>(g)].c_str();
        writer.startElement("group", 1, groupNames, groupValues, false);
        for (std::int32_t k = 0; k < kXmlBenchItemsPerGroup; ++k, ++item) {
            values[0] = data.ids[item].c_str();
            values[2] = data.gains[item].c_str();
            writer.startElement("item", 5, names, values, true);
        }
        writer.startElement("text", 0, nullptr, nullptr, false);
        writer.writeText("Some text content of the group, with &lt;escaped&gt; markup", true);
        writer.endElement("text");
        writer.endElement("group");
    }
    writer.endElement("document");
}

// The generated document: the writer's output behind an XML declaration and the
// entity declarations.
const std::string& xmlBenchDocument() {
    static const std::string document = [] {
        CmRef<FMemoryStream> stream(new FMemoryStream);
        stream->writeText("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n", false);
        // The entity table as an internal subset, so that raw expat also reads documents
        // that use the program's entity names (kept from when the writer wrote them).
        stream->writeText("<!DOCTYPE document [\r\n", false);
        stream->writeText(xmlEntityDeclarations(), false);
        stream->writeText("]>\r\n", false);
        {
            FXmlWriter writer(stream.get(), FXmlWriter::kEscapeAttributes);
            xmlBenchWriteTree(writer);
        }
        std::string text(static_cast<const char*>(stream->getData()),
                         static_cast<std::size_t>(stream->getSize()));
        if (static_cast<std::int64_t>(text.size()) < kXmlBenchTargetBytes / 2) std::abort();
        return text;
    }();
    return document;
}

// The document's lines (each with its CR LF), for the fwrite baseline.
const std::vector<std::string>& xmlBenchLines() {
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> result;
        // The writer's part: from the root element on.
        const std::string& text = xmlBenchDocument();
        std::size_t start = text.find("<document");
        while (start < text.size()) {
            const std::size_t end = text.find('\n', start);
            const std::size_t next = end == std::string::npos ? text.size() : end + 1;
            result.push_back(text.substr(start, next - start));
            start = next;
        }
        return result;
    }();
    return lines;
}

std::int64_t xmlBenchRawExpat() {
    const std::string& text = xmlBenchDocument();
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser) std::abort();
    const XML_Status status =
        XML_Parse(parser, text.data(), static_cast<int>(text.size()), XML_TRUE);
    const auto line = static_cast<std::int64_t>(XML_GetCurrentLineNumber(parser));
    if (status != XML_STATUS_OK) {
        std::fprintf(stderr, "raw expat: %s at line %lld\n",
                     XML_ErrorString(XML_GetErrorCode(parser)), static_cast<long long>(line));
        std::abort();
    }
    XML_ParserFree(parser);
    return line;
}

class XmlBenchCounter : public XmlHandler {
public:
    Krelthorn::tresult queryInterface(const Krelthorn::TUID, void** obj) override {
        *obj = nullptr;
        return Krelthorn::kNoInterface;
    }
    Krelthorn::uint32 addRef() override { return 1; }
    Krelthorn::uint32 release() override { return 1; }
    void startElement(Krelthorn::IXmlParser*, const char*, const char** attributes) override {
        ++elements;
        for (const char** a = attributes; *a; a += 2)
            ++this->attributes;
    }
    void characterData(Krelthorn::IXmlParser*, const char*, Krelthorn::int32 length) override {
        textBytes += length;
    }
    std::int64_t elements = 0;
    std::int64_t attributes = 0;
    std::int64_t textBytes = 0;
};

std::int64_t xmlBenchReader() {
    std::string& text = const_cast<std::string&>(xmlBenchDocument());
    CmRef<FMemoryStream> stream(
        new FMemoryStream(text.data(), static_cast<Krelthorn::int32>(text.size())));
    XmlBenchCounter counter;
    FXmlParser2 parser(&counter, nullptr);
    if (!parser.parse(stream.get())) std::abort();
    return counter.elements;
}

class XmlBenchHandParser : public FXmlParser {
public:
    using FXmlParser::FXmlParser;
    bool startElement(const char*, const CmContainer& list, bool, void*) override {
        ++elements;
        attributes += list.getCount();
        return true;
    }
    std::int64_t elements = 0;
    std::int64_t attributes = 0;
};

std::int64_t xmlBenchHandParser() {
    std::string& text = const_cast<std::string&>(xmlBenchDocument());
    CmRef<FMemoryStream> stream(
        new FMemoryStream(text.data(), static_cast<Krelthorn::int32>(text.size())));
    XmlBenchHandParser parser(stream.get(), true);
    if (!parser.parse(nullptr)) std::abort();
    return parser.elements;
}

std::int64_t xmlBenchWriter(FMemoryStream& stream) {
    stream.rewind();
    FXmlWriter writer(&stream, FXmlWriter::kEscapeAttributes);
    xmlBenchWriteTree(writer);
    return stream.tell();
}

std::int64_t xmlBenchFwrite(std::FILE* file) {
    std::int64_t written = 0;
    for (const std::string& line : xmlBenchLines()) {
        written += static_cast<std::int64_t>(std::fwrite(line.data(), 1, line.size(), file));
    }
    std::fflush(file);
    return written;
}

template <typename Call>
double xmlBenchTime(Call call) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(call());
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(end - start).count();
}

template <typename Code, typename Baseline>
void xmlBenchReportRatio(benchmark::State& state, Code code, Baseline baseline) {
    double codeTime = 0;
    double baselineTime = 0;
    for (int round = 0; round < 3; ++round) {
        codeTime += xmlBenchTime(code);
        baselineTime += xmlBenchTime(baseline);
    }
    state.counters["vs_baseline"] = baselineTime > 0 ? codeTime / baselineTime : 0.0;
}

std::int64_t xmlBenchBytes() { return static_cast<std::int64_t>(xmlBenchDocument().size()); }

void BM_RawExpatNoHandlers(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(xmlBenchRawExpat());
    state.SetBytesProcessed(state.iterations() * xmlBenchBytes());
    state.counters["document_bytes"] = static_cast<double>(xmlBenchBytes());
}
BENCHMARK(BM_RawExpatNoHandlers)->Unit(benchmark::kMillisecond);

void BM_XmlReaderExpat(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(xmlBenchReader());
    state.SetBytesProcessed(state.iterations() * xmlBenchBytes());
    xmlBenchReportRatio(state, xmlBenchReader, xmlBenchRawExpat);
}
BENCHMARK(BM_XmlReaderExpat)->Unit(benchmark::kMillisecond);

void BM_XmlHandWrittenParser(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(xmlBenchHandParser());
    state.SetBytesProcessed(state.iterations() * xmlBenchBytes());
    xmlBenchReportRatio(state, xmlBenchHandParser, xmlBenchRawExpat);
}
BENCHMARK(BM_XmlHandWrittenParser)->Unit(benchmark::kMillisecond);

void BM_XmlWriter(benchmark::State& state) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    xmlBenchValues();
    std::int64_t written = 0;
    for (auto _ : state)
        written = xmlBenchWriter(*stream);
    state.SetBytesProcessed(state.iterations() * written);
    std::FILE* sink = std::fopen("/dev/null", "wb");
    if (!sink) std::abort();
    xmlBenchReportRatio(
        state, [&stream] { return xmlBenchWriter(*stream); },
        [sink] { return xmlBenchFwrite(sink); });
    std::fclose(sink);
}
BENCHMARK(BM_XmlWriter)->Unit(benchmark::kMillisecond);

void BM_FwriteSameLines(benchmark::State& state) {
    std::FILE* sink = std::fopen("/dev/null", "wb");
    if (!sink) std::abort();
    xmlBenchLines();
    std::int64_t written = 0;
    for (auto _ : state)
        written = xmlBenchFwrite(sink);
    state.SetBytesProcessed(state.iterations() * written);
    std::fclose(sink);
}
BENCHMARK(BM_FwriteSameLines)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
