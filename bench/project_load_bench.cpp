// Loading a whole project against plain baselines on the same bytes. The project is
// generated once through the model: a root whose track list holds 200 marker tracks
// with 500 markers each (100,000 events: named position markers and cycle markers,
// every 100th event with an identity of the root). The marker track is the track kind
// of the model whose list holds plain events of their own. It is stored through the
// binary object archive and, as the root object of an XML document, through the
// attribute XML archive, both into memory. Then:
//   - binary load (a reading object archive over the stored bytes, its release
//     included) against memcpy of the same bytes into a buffer made once;
//   - XML load (the document read into an attribute tree, the root made and restored
//     from it, the tree released) against raw expat (XML_Parse of the same text with
//     no handlers).
// Only the load is timed (manual time); the loaded project is freed afterwards. Every
// load and expat parse starts from a trimmed heap (malloc_trim), so all figures include
// the cost of the memory they touch, as the first load after start-up does. The
// counter "vs_baseline" is the load's time divided by the baseline's, measured back to
// back after the timed loop; "parse_share" is the part of an XML load spent reading
// the document into the attribute tree. Each load is checked to give 200 tracks,
// 100,000 events and 1,000 identities, so a load that fails early cannot look fast.
//
// Memory: each benchmark runs its operation once more in a forked child and reports
// "peak_rss_kb" (the child's getrusage ru_maxrss, which includes what the process held
// at the fork: the stored forms and the libraries) and "own_rss_kb" (that peak minus
// the child's resident size just before the operation: the operation's own peak). The
// heap is trimmed before the fork, so the operation cannot hide in pages freed earlier
// that the allocator still holds.

#include <benchmark/benchmark.h>
#include <expat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame/source/base/cmobject.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fattributexmlarchive.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/mlistnode.h"
#include "vizo/source/marker/mmarkerevent.h"
#include "vizo/source/marker/mmarkertrack.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/project/mtracklist.h"

namespace {

constexpr std::int32_t kLoadBenchTracks = 200;
constexpr std::int32_t kLoadBenchEventsPerTrack = 500;
constexpr std::int64_t kLoadBenchEvents = std::int64_t{kLoadBenchTracks} * kLoadBenchEventsPerTrack;
// Every fifth marker of a track is a cycle marker; every 100th event gets an identity.
constexpr std::int32_t kLoadBenchCycleEvery = 5;
constexpr std::int32_t kLoadBenchIdentityEvery = 100;
constexpr std::int64_t kLoadBenchIdentities = kLoadBenchEvents / kLoadBenchIdentityEvery;
// The document's root element and the member that holds the project root.
constexpr const char* kLoadBenchDocument = "Project";
constexpr const char* kLoadBenchRootMember = "Root";

// What a load found: tracks in the root's track list, events in their nodes and the
// root's identities.
struct LoadBenchCount {
    std::int64_t tracks = -1;
    std::int64_t events = -1;
    std::int64_t identities = -1;
};

LoadBenchCount loadBenchCount(MRoot* root) {
    LoadBenchCount count;
    MDataNode* list = root ? root->getNode() : nullptr;
    if (!list) return count;
    count.tracks = list->getEventCount();
    count.identities = static_cast<std::int64_t>(root->getEventIds().size());
    count.events = 0;
    for (std::int32_t i = 0; i < list->getEventCount(); ++i) {
        MEvent* track = list->getEvent(i);
        MDataNode* node = track ? track->getNode() : nullptr;
        if (node) count.events += node->getEventCount();
    }
    return count;
}

// Why a project does not hold the generated tracks, events and identities (beyond
// those of a fresh project); empty when it does.
std::string loadBenchMismatch(MRoot* root, const LoadBenchCount& fresh) {
    if (!root) return "the load gave no project root";
    const LoadBenchCount count = loadBenchCount(root);
    if (count.tracks == fresh.tracks + kLoadBenchTracks &&
        count.events == fresh.events + kLoadBenchEvents &&
        count.identities == fresh.identities + kLoadBenchIdentities)
        return std::string();
    char text[200];
    std::snprintf(
        text, sizeof(text),
        "found %lld tracks, %lld events and %lld identities; expected %lld, %lld and %lld",
        static_cast<long long>(count.tracks - fresh.tracks),
        static_cast<long long>(count.events - fresh.events),
        static_cast<long long>(count.identities - fresh.identities),
        static_cast<long long>(kLoadBenchTracks), static_cast<long long>(kLoadBenchEvents),
        static_cast<long long>(kLoadBenchIdentities));
    return text;
}

// The stored forms, and what a new root brings into its track list by itself (a fresh
// project's tracks and events), so that the check counts only the generated ones.
struct LoadBenchData {
    std::string binary;
    std::string xml;
    LoadBenchCount fresh;
    std::string error;  // why the data could not be made; empty when it was
};

bool loadBenchFill(MRoot& root, std::string& error) {
    MDataNode* list = root.getNode();
    if (!list) {
        error = "a new root has no track list";
        return false;
    }
    char name[48];
    for (std::int32_t t = 0; t < kLoadBenchTracks; ++t) {
        std::snprintf(name, sizeof(name), "Markers %d", static_cast<int>(t + 1));
        CmRef<MMarkerTrackEvent> track(new MMarkerTrackEvent(&root, name));
        MListNode* node = track->getMarkerNode();
        if (!node) {
            error = "a new marker track has no marker list";
            return false;
        }
        std::int32_t positionId = 0;
        std::int32_t cycleId = 0;
        for (std::int32_t e = 0; e < kLoadBenchEventsPerTrack; ++e) {
            const double start = e * 2.0 + t * 0.001;
            MMarkerEvent* marker = nullptr;
            if (e % kLoadBenchCycleEvery == kLoadBenchCycleEvery - 1) {
                auto* cycle = new MRangeMarkerEvent;
                cycle->setLength(1.5);
                cycle->setId(++cycleId);
                std::snprintf(name, sizeof(name), "Chorus %d", static_cast<int>(cycleId));
                marker = cycle;
            } else {
                marker = new MMarkerEvent;
                marker->setId(++positionId);
                std::snprintf(name, sizeof(name), "Verse %d", static_cast<int>(positionId));
            }
            marker->setStart(start);
            marker->setName(name);
            // The node takes over the reference.
            if (!node->addEvent(marker)) {
                error = "the marker list refused a marker";
                return false;
            }
            if ((t * kLoadBenchEventsPerTrack + e) % kLoadBenchIdentityEvery == 0 &&
                root.getEventId(marker) == 0) {
                error = "the root gave a marker no identity";
                return false;
            }
        }
        // The list takes over the reference.
        MMarkerTrackEvent* placed = track.detach();
        if (!list->addEvent(placed)) {
            placed->releaseCount();
            error = "the track list refused a track";
            return false;
        }
    }
    return true;
}

const LoadBenchData& loadBenchData() {
    static const LoadBenchData data = [] {
        LoadBenchData made;
        {
            CmRef<MRoot> fresh(new MRoot(nullptr));
            made.fresh = loadBenchCount(fresh.get());
        }
        CmRef<MRoot> root(new MRoot(nullptr));
        if (!loadBenchFill(*root, made.error)) return made;
        made.error = loadBenchMismatch(root.get(), made.fresh);
        if (!made.error.empty()) {
            made.error = "generated project: " + made.error;
            return made;
        }
        {
            CmRef<FMemoryStream> stream(new FMemoryStream);
            {
                FBinaryObjectArchive writer(stream.get(), true);
                if (!writer.writeObject(root.get()) || writer.getError() != kArchiveOk) {
                    made.error = "the binary store failed";
                    return made;
                }
            }
            made.binary.assign(static_cast<const char*>(stream->getData()),
                               static_cast<std::size_t>(stream->getSize()));
        }
        {
            CmRef<FAttributes> document(new FAttributes);
            document->setObject(kLoadBenchRootMember, root.get(), false);
            CmRef<FMemoryStream> stream(new FMemoryStream);
            FAttributeXmlArchive writer(stream.get(), true);
            if (!writer.write(kLoadBenchDocument, *document)) {
                made.error = "the XML store failed";
                return made;
            }
            made.xml.assign(static_cast<const char*>(stream->getData()),
                            static_cast<std::size_t>(stream->getSize()));
        }
        return made;
    }();
    return data;
}

std::string loadBenchVerify(MRoot* root) { return loadBenchMismatch(root, loadBenchData().fresh); }

// --- the loads and the baselines ---

using LoadBenchClock = std::chrono::steady_clock;

double loadBenchSeconds(LoadBenchClock::time_point start) {
    return std::chrono::duration<double>(LoadBenchClock::now() - start).count();
}

CmRef<MRoot> loadBenchBinary() {
    const std::string& bytes = loadBenchData().binary;
    CmRef<FMemoryStream> stream(
        new FMemoryStream(bytes.data(), static_cast<Krelthorn::int32>(bytes.size()), true));
    CmRef<CmObject> read;
    {
        FBinaryObjectArchive reader(stream.get(), false);
        read = CmRef<CmObject>(reader.readObject(nullptr));
        if (reader.getError() != kArchiveOk) return CmRef<MRoot>();
    }
    return CmRef<MRoot>::share(dynamic_cast<MRoot*>(read.get()));
}

// Copies the stored bytes as a plain read of them would.
void loadBenchMemcpy(std::vector<char>& buffer) {
    const std::string& bytes = loadBenchData().binary;
    std::memcpy(buffer.data(), bytes.data(), bytes.size());
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
}

// With `parseSeconds`, the time the document took to become an attribute tree (the
// rest is the root's making and restoring and the tree's release).
CmRef<MRoot> loadBenchXml(double* parseSeconds = nullptr) {
    const auto start = LoadBenchClock::now();
    const std::string& text = loadBenchData().xml;
    CmRef<FMemoryStream> stream(
        new FMemoryStream(text.data(), static_cast<Krelthorn::int32>(text.size()), true));
    CmRef<FAttributes> document(new FAttributes);
    {
        FAttributeXmlArchive reader(stream.get(), false);
        if (!reader.read(kLoadBenchDocument, *document)) return CmRef<MRoot>();
    }
    if (parseSeconds) *parseSeconds += loadBenchSeconds(start);
    // Made from its class record and restored from its node here.
    CmRef<CmObject> read(document->getObject(kLoadBenchRootMember));
    return CmRef<MRoot>::share(dynamic_cast<MRoot*>(read.get()));
}

bool loadBenchRawExpat() {
    const std::string& text = loadBenchData().xml;
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser) return false;
    const bool parsed =
        XML_Parse(parser, text.data(), static_cast<int>(text.size()), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return parsed;
}

// --- timing and memory ---

// Hands the heap's free pages back to the system, so that the next operation pays for
// the memory it touches as a program opening its first project would, instead of
// reusing pages the previous run left resident (which made repeated loads look nearly
// twice as fast as the first).
void loadBenchColdHeap() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

// Resident size of this process now, in KiB; -1 when it cannot be read.
long loadBenchResidentKb() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return -1;
    long sizePages = 0;
    long residentPages = 0;
    const int fields = std::fscanf(statm, "%ld %ld", &sizePages, &residentPages);
    std::fclose(statm);
    if (fields != 2) return -1;
    return residentPages * (sysconf(_SC_PAGESIZE) / 1024);
}

// Runs the operation once in a forked child and reports its memory (see the header).
// The operation answers whether it did its work; a failure or a child that cannot be
// run leaves the counters out.
template <class Operation>
void loadBenchReportMemory(benchmark::State& state, Operation operation) {
    loadBenchColdHeap();
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return;
    const pid_t child = fork();
    if (child < 0) {
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        return;
    }
    if (child == 0) {
        close(pipeEnds[0]);
        long figures[2] = {-1, -1};
        const long before = loadBenchResidentKb();
        if (operation()) {
            rusage usage{};
            if (getrusage(RUSAGE_SELF, &usage) == 0 && before >= 0) {
                figures[0] = usage.ru_maxrss;
                figures[1] = usage.ru_maxrss - before;
            }
        }
        const ssize_t written = write(pipeEnds[1], figures, sizeof(figures));
        _exit(written == static_cast<ssize_t>(sizeof(figures)) ? 0 : 1);
    }
    close(pipeEnds[1]);
    long figures[2] = {-1, -1};
    const ssize_t got = read(pipeEnds[0], figures, sizeof(figures));
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (got != static_cast<ssize_t>(sizeof(figures)) || figures[0] < 0) return;
    state.counters["peak_rss_kb"] = static_cast<double>(figures[0]);
    state.counters["own_rss_kb"] = static_cast<double>(figures[1]);
}

// The load's time over the baseline's, three rounds each, back to back. The loaded
// projects are freed outside the measured time.
template <class Load, class Baseline>
void loadBenchReportRatio(benchmark::State& state, Load load, Baseline baseline) {
    double loadTime = 0.0;
    double baselineTime = 0.0;
    for (int round = 0; round < 3; ++round) {
        loadBenchColdHeap();
        auto start = LoadBenchClock::now();
        CmRef<MRoot> root = load();
        loadTime += loadBenchSeconds(start);
        benchmark::DoNotOptimize(root.get());
        root = CmRef<MRoot>();
        loadBenchColdHeap();
        start = LoadBenchClock::now();
        baseline();
        baselineTime += loadBenchSeconds(start);
    }
    state.counters["vs_baseline"] = baselineTime > 0 ? loadTime / baselineTime : 0.0;
}

// The timed loop of a load: each iteration's load only; the project is checked and
// freed outside the measured time.
template <class Load>
bool loadBenchTimeLoads(benchmark::State& state, Load load) {
    for (auto _ : state) {
        loadBenchColdHeap();
        const auto start = LoadBenchClock::now();
        CmRef<MRoot> root = load();
        state.SetIterationTime(loadBenchSeconds(start));
        const std::string fault = loadBenchVerify(root.get());
        if (!fault.empty()) {
            state.SkipWithError(fault.c_str());
            return false;
        }
    }
    return true;
}

bool loadBenchReady(benchmark::State& state) {
    const LoadBenchData& data = loadBenchData();
    if (!data.error.empty()) {
        state.SkipWithError(data.error.c_str());
        return false;
    }
    return true;
}

// --- benchmarks ---

void BM_ProjectLoadBinary(benchmark::State& state) {
    if (!loadBenchReady(state)) return;
    const std::string& bytes = loadBenchData().binary;
    if (!loadBenchTimeLoads(state, loadBenchBinary)) return;
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
    state.SetItemsProcessed(state.iterations() * kLoadBenchEvents);
    state.counters["stored_bytes"] = static_cast<double>(bytes.size());
    std::vector<char> buffer(bytes.size());
    loadBenchReportRatio(state, loadBenchBinary, [&buffer] { loadBenchMemcpy(buffer); });
    loadBenchReportMemory(state, [] { return loadBenchVerify(loadBenchBinary().get()).empty(); });
}
BENCHMARK(BM_ProjectLoadBinary)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ProjectLoadBinaryMemcpyBaseline(benchmark::State& state) {
    if (!loadBenchReady(state)) return;
    const std::string& bytes = loadBenchData().binary;
    std::vector<char> buffer(bytes.size());
    for (auto _ : state) {
        const auto start = LoadBenchClock::now();
        loadBenchMemcpy(buffer);
        state.SetIterationTime(loadBenchSeconds(start));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
    state.counters["stored_bytes"] = static_cast<double>(bytes.size());
    loadBenchReportMemory(state, [] {
        std::vector<char> copy(loadBenchData().binary.size());
        loadBenchMemcpy(copy);
        return true;
    });
}
BENCHMARK(BM_ProjectLoadBinaryMemcpyBaseline)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ProjectLoadXml(benchmark::State& state) {
    if (!loadBenchReady(state)) return;
    const std::string& text = loadBenchData().xml;
    if (!loadBenchTimeLoads(state, [] { return loadBenchXml(); })) return;
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
    state.SetItemsProcessed(state.iterations() * kLoadBenchEvents);
    state.counters["stored_bytes"] = static_cast<double>(text.size());
    loadBenchReportRatio(
        state, [] { return loadBenchXml(); }, loadBenchRawExpat);
    // The parse's share of the load, from one more load.
    double parseSeconds = 0.0;
    loadBenchColdHeap();
    const auto start = LoadBenchClock::now();
    CmRef<MRoot> root = loadBenchXml(&parseSeconds);
    const double loadSeconds = loadBenchSeconds(start);
    root = CmRef<MRoot>();
    state.counters["parse_share"] = loadSeconds > 0 ? parseSeconds / loadSeconds : 0.0;
    loadBenchReportMemory(state, [] { return loadBenchVerify(loadBenchXml().get()).empty(); });
}
BENCHMARK(BM_ProjectLoadXml)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ProjectLoadXmlRawExpatBaseline(benchmark::State& state) {
    if (!loadBenchReady(state)) return;
    const std::string& text = loadBenchData().xml;
    for (auto _ : state) {
        loadBenchColdHeap();
        const auto start = LoadBenchClock::now();
        const bool parsed = loadBenchRawExpat();
        state.SetIterationTime(loadBenchSeconds(start));
        if (!parsed) {
            state.SkipWithError("raw expat refused the stored document");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
    state.counters["stored_bytes"] = static_cast<double>(text.size());
    loadBenchReportMemory(state, [] { return loadBenchRawExpat(); });
}
BENCHMARK(BM_ProjectLoadXmlRawExpatBaseline)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
