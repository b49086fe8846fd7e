// Parsing a generated 50 MB Standard MIDI File (16 track chunks of notes, controllers,
// pitch bends with running status, programs, texts and SysEx) with the chunk reader,
// against two plain baselines over the same bytes in the same run: memcpy of the whole
// file, and reading it through the same memory stream in 64 KB blocks. bytes/s is the
// file size per iteration; the ratio of the lines is the parser's cost per byte.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "frame/source/base/cmobject.h"
#include "frame/source/storage/fmemorystream.h"
#include "vizo/source/midi/mmidifilechunks.h"

using Krelthorn::int32;
using Krelthorn::int64;
using Krelthorn::uint8;

namespace {

constexpr int64 kSmfBenchSize = 50ll * 1024 * 1024;
constexpr int32 kSmfBenchTracks = 16;

// Builds the file once with the writer, about kSmfBenchSize bytes.
const std::vector<uint8>& smfBenchFile() {
    static const std::vector<uint8> file = [] {
        CmRef<FMemoryStream> stream(new FMemoryStream);
        MidiFileWriter writer(stream.get());
        MidiFileHeader header;
        header.format = 1;
        header.ticks = 480;
        writer.writeHeader(header);
        const int64 perTrack = kSmfBenchSize / kSmfBenchTracks;
        const uint8 sysex[] = {0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7};
        for (int32 track = 0; track < kSmfBenchTracks; ++track) {
            writer.beginTrack("Track");
            const int64 end = stream->tell() + perTrack;
            const auto channel = static_cast<uint8>(track & 0x0F);
            int32 time = 0;
            for (uint32_t i = 0; stream->tell() < end; ++i) {
                const auto pitch = static_cast<uint8>(36 + i % 60);
                writer.writeChannelEvent(time, 0x90 | channel, pitch, 100);
                writer.writeChannelEvent(time + 60, 0x90 | channel, pitch, 0);
                writer.writeChannelEvent(time + 60, 0xB0 | channel, 1, i & 0x7F);
                writer.writeChannelEvent(time + 60, 0xB0 | channel, 7, (i >> 3) & 0x7F);
                writer.writeChannelEvent(time + 61, 0xE0 | channel, i & 0x7F, 64);
                if (i % 64 == 0) writer.writeChannelEvent(time + 61, 0xC0 | channel, i & 0x7F, 0);
                if (i % 256 == 0) writer.writeMetaEvent(0x01, time + 61, "text", 4, 0);
                if (i % 512 == 0 && writer.writeSysexHeader(time + 61, sizeof sysex))
                    writer.writeBytes(sysex, sizeof sysex);
                time += 120;
            }
            writer.endTrack();
        }
        writer.finish();
        const auto* bytes = static_cast<const uint8*>(stream->getData());
        return std::vector<uint8>(bytes, bytes + stream->getSize());
    }();
    return file;
}

// Counts what it is given, as a cheap stand-in for the import.
class SmfBenchReader : public MidiFileReader {
public:
    using MidiFileReader::MidiFileReader;
    int64 events = 0;

protected:
    void* destinationFor(int32) override { return &events; }
    void setDestinationName(void*, const char*) override {}
    void endDestination(void*, int32) override {}
    void channelEvent(void*, int32, uint8, uint8, uint8) override { ++events; }
    void sysexEvent(void*, int32, const uint8*, int32) override { ++events; }
    void metaEvent(void*, int32, uint8, int32, const uint8*) override { ++events; }
    void textEvent(void*, int32, uint8, int32, const char*) override { ++events; }
    void tempoEvent(int32, float) override { ++events; }
    void signatureEvent(int32, int32, int32) override { ++events; }
    bool markerEvent(int32, uint8, int32, const char*) override { return false; }
};

void BM_SmfParse(benchmark::State& state) {
    const auto& file = smfBenchFile();
    CmRef<FMemoryStream> stream(
        new FMemoryStream(file.data(), static_cast<int32>(file.size()), true));
    int64 events = 0;
    for (auto _ : state) {
        stream->seek(0, Krelthorn::IBStream::kSeekSet);
        SmfBenchReader reader(stream.get());
        if (!reader.read(-1.0)) state.SkipWithError("the generated file did not read");
        events = reader.events;
        benchmark::DoNotOptimize(events);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64>(file.size()));
    state.counters["events"] = static_cast<double>(events);
}

void BM_SmfMemcpy(benchmark::State& state) {
    const auto& file = smfBenchFile();
    std::vector<uint8> copy(file.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), file.data(), file.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64>(file.size()));
}

void BM_SmfBlockReads(benchmark::State& state) {
    const auto& file = smfBenchFile();
    CmRef<FMemoryStream> stream(
        new FMemoryStream(file.data(), static_cast<int32>(file.size()), true));
    std::vector<uint8> block(65536);
    for (auto _ : state) {
        stream->seek(0, Krelthorn::IBStream::kSeekSet);
        while (stream->readRaw(block.data(), static_cast<int64>(block.size())) > 0)
            benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64>(file.size()));
}

BENCHMARK(BM_SmfParse)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SmfMemcpy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SmfBlockReads)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
