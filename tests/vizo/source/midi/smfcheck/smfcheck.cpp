// The program side of the independent-reader check (smf_mido_check.py):
//   smfcheck write FILE   writes a format-1 file with the chunk writer and prints, per
//                         chunk, every event it wrote as "<tick> <hex bytes>";
//   smfcheck flat FILE    flat-reads a file and prints the header, the events and the
//                         attributes, one per line.
// The script prints the same lines from what the other reader finds or wrote.

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frame/source/base/cmrational.h"
#include "frame/source/base/fattributevalue.h"
#include "frame/source/storage/fmemorystream.h"
#include "vizo/source/media/attributes/pattributes.h"
#include "vizo/source/midi/mmidievent.h"
#include "vizo/source/midi/mmidifilechunks.h"
#include "vizo/source/midi/mmidifileflattener.h"
#include "vizo/source/midi/pmidievent.h"

using Krelthorn::int32;
using Krelthorn::uint8;

namespace {

std::string hexBytes(const uint8* bytes, std::size_t count) {
    std::string text;
    char part[4];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(part, sizeof part, i ? " %02X" : "%02X", bytes[i]);
        text += part;
    }
    return text;
}

// Writes and logs in one go, so that the log is exactly what went into the file.
struct LoggedWriter {
    MidiFileWriter& writer;
    std::vector<std::string>& log;

    void line(int32 time, const std::vector<uint8>& bytes) {
        log.push_back(std::to_string(time) + " " + hexBytes(bytes.data(), bytes.size()));
    }
    bool channel(int32 time, uint8 status, uint8 d1, uint8 d2) {
        const bool two = (status & 0xF0) != 0xC0 && (status & 0xF0) != 0xD0;
        line(time, two ? std::vector<uint8>{status, d1, d2} : std::vector<uint8>{status, d1});
        return writer.writeChannelEvent(time, status, d1, d2);
    }
    bool meta(int32 time, uint8 type, const std::string& text) {
        std::vector<uint8> bytes = {0xFF, type};
        bytes.insert(bytes.end(), text.begin(), text.end());
        line(time, bytes);
        return writer.writeMetaEvent(type, time, text.data(), static_cast<int32>(text.size()), 0);
    }
    bool tempo(int32 time, int32 micros) {
        line(time, {0xFF, 0x51, static_cast<uint8>(micros >> 16), static_cast<uint8>(micros >> 8),
                    static_cast<uint8>(micros)});
        return writer.writeTempo(time, static_cast<float>(micros));
    }
    bool signature(int32 time, int32 numerator, int32 power) {
        line(time, {0xFF, 0x58, static_cast<uint8>(numerator), static_cast<uint8>(power), 24, 8});
        return writer.writeSignature(time, numerator, 1 << power);
    }
    bool sysex(int32 time, const std::vector<uint8>& body) {
        std::vector<uint8> bytes = {0xF0};
        bytes.insert(bytes.end(), body.begin(), body.end());
        line(time, bytes);
        return writer.writeSysexHeader(time, static_cast<int32>(body.size())) &&
               writer.writeBytes(body.data(), static_cast<int32>(body.size()));
    }
    bool begin(const char* name) {
        log.push_back("track");
        if (name)
            line(0, [&] {
                std::vector<uint8> bytes = {0xFF, 0x03};
                bytes.insert(bytes.end(), name, name + std::strlen(name));
                return bytes;
            }());
        return writer.beginTrack(name);
    }
    bool end(int32 lastTime) {
        line(lastTime, {0xFF, 0x2F});
        return writer.endTrack();
    }
};

int writeFile(const char* path) {
    FMemoryStream stream;
    MidiFileWriter writer(&stream);
    std::vector<std::string> log;
    LoggedWriter w{writer, log};
    MidiFileHeader header;
    header.format = 1;
    header.trackCount = 7;  // finish writes the real count
    header.ticks = 480;
    bool ok = writer.writeHeader(header);
    ok = ok && w.begin("Conductor") && w.tempo(0, 500000) && w.signature(0, 3, 2) &&
         w.meta(0, 0x01, "hello") && w.meta(960, 0x06, "Verse") && w.tempo(1920, 400000) &&
         w.signature(2880, 7, 3) && w.end(2880);
    ok = ok && w.begin("Piano") && w.channel(0, 0xC0, 5, 0) && w.channel(0, 0x90, 60, 100) &&
         w.channel(0, 0x90, 64, 90) && w.channel(120, 0xB0, 7, 100) &&
         w.channel(240, 0x80, 60, 0) && w.channel(240, 0x80, 64, 64) &&
         w.sysex(300, {0x43, 0x10, 0x4C, 0x00, 0xF7}) && w.channel(480, 0xE0, 0x00, 0x40) &&
         w.channel(480, 0xD0, 33, 0) && w.channel(500, 0xA0, 60, 20) && w.meta(500, 0x05, "la") &&
         w.channel(700, 0x9F, 36, 127) && w.channel(960, 0x9F, 36, 0) && w.end(960);
    ok = ok && w.begin(nullptr) && w.channel(10, 0x91, 50, 60) && w.channel(20, 0x81, 50, 0) &&
         w.end(20);
    ok = ok && writer.finish();
    if (!ok) {
        std::fprintf(stderr, "writing failed\n");
        return 1;
    }
    std::ofstream file(path, std::ios::binary);
    file.write(static_cast<const char*>(stream.getData()), stream.getSize());
    if (!file) return 1;
    for (const std::string& line : log)
        std::printf("%s\n", line.c_str());
    return 0;
}

void printAttribute(KrMedia::PAttributes& set, const char* key) {
    TaggedValue value;
    if (set.getAttribute(key, value) != Krelthorn::kResultOk) return;
    switch (value.getType()) {
        case TaggedValue::kInteger:
            std::printf("%s %lld\n", key, static_cast<long long>(value.getIntValue()));
            break;
        case TaggedValue::kFloat:
            std::printf("%s %.3f\n", key, value.getFloatValue());
            break;
        case TaggedValue::kText:
            std::printf("%s %s\n", key, value.getText());
            break;
        case TaggedValue::kInterface:
            if (auto* fraction = dynamic_cast<CmRational*>(value.getInterface()))
                std::printf("%s %lld/%lld\n", key, static_cast<long long>(fraction->getNumerator()),
                            static_cast<long long>(fraction->getDenominator()));
            break;
        default:
            break;
    }
}

int flatFile(const char* path) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
    FMemoryStream stream(bytes.data(), static_cast<int32>(bytes.size()), true);
    MMidiFileReader reader(&stream);
    MMidiFileFlattener flattener;
    const bool read = reader.readFlat(flattener);
    const MidiFileHeader& h = reader.header;
    std::printf("header %d %d %d %d %d\n", h.format, h.trackCount, h.isSmpte, h.ticks,
                h.smpteFormat);
    if (!read) {
        std::printf("refused\n");
        return 0;
    }
    for (CmIDLink* link = flattener.getHead(); link; link = link->getNextLink()) {
        if (auto* sysex = dynamic_cast<MMidiSysex*>(link)) {
            const PSysexChunk* chunk = sysex->getChunk();
            std::printf(
                "%.3f sysex %s\n", sysex->getStart(),
                chunk ? hexBytes(chunk->getBytes(), static_cast<std::size_t>(chunk->getLength()))
                            .c_str()
                      : "");
        } else if (auto* note = dynamic_cast<MMidiNote*>(link)) {
            std::printf("%.3f note %d %d %d %.3f\n", note->getStart(), note->getChannelByte(),
                        note->getData1Byte(), note->getData2Byte(), note->getLength());
        } else if (auto* event = dynamic_cast<MMidiEvent*>(link)) {
            std::printf("%.3f %s %d %d %d\n", event->getStart(), event->getClassName(),
                        event->getChannelByte(), event->getData1Byte(), event->getData2Byte());
        }
    }
    KrMedia::PAttributes& set = *flattener.getAttributes();
    for (const char* key : {"SmfTrackCount", "SmfFileType", "SmfBarCount", "MusicalSignature",
                            "MusicalTempo", "SmfSongName", "SmfCopyRight"})
        printAttribute(set, key);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "write") == 0) return writeFile(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "flat") == 0) return flatFile(argv[2]);
    std::fprintf(stderr, "usage: smfcheck write|flat FILE\n");
    return 2;
}
