#include "vizo/source/midi/mmidifilechunks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "frame/source/base/cmobject.h"
#include "frame/source/storage/fmemorystream.h"
#include "tests/support/hexbytes.h"

using Krelthorn::int32;
using Krelthorn::int64;
using Krelthorn::uint8;
using Krelthorn::uint32;

namespace {

using Bytes = std::vector<uint8>;

Bytes hex(const std::string& text) { return hexBytes(text); }

std::string toHex(const uint8* bytes, int64 count) {
    std::string text;
    char part[4];
    for (int64 i = 0; i < count; ++i) {
        std::snprintf(part, sizeof part, i ? " %02X" : "%02X", bytes[i]);
        text += part;
    }
    return text;
}

// A header chunk of length 6.
std::string mthd(int format, int tracks, unsigned division) {
    char text[64];
    std::snprintf(text, sizeof text, "4D546864 00000006 %04X %04X %04X ", format, tracks,
                  division);
    return text;
}

// A track chunk around the body, with its length counted here.
std::string mtrk(const std::string& body) {
    char text[32];
    std::snprintf(text, sizeof text, "4D54726B %08X ", static_cast<unsigned>(hex(body).size()));
    return text + body + " ";
}

// Remembers how far and in what pieces the parser read.
class SpyStream : public FMemoryStream {
public:
    SpyStream(const void* block, int32 size) : FMemoryStream(block, size, true) {}
    int64 readRaw(void* buffer, int64 count) override {
        largestRequest = std::max(largestRequest, count);
        const int64 got = FMemoryStream::readRaw(buffer, count);
        furthest = std::max(furthest, tell());
        return got;
    }
    int64 largestRequest = 0;
    int64 furthest = 0;
};

// Logs every hook as text; a destination is the key it was made for.
class LogReader : public MidiFileReader {
public:
    explicit LogReader(FStream* stream, bool split = false) : MidiFileReader(stream) {
        splitByChannel = split;
    }
    std::string joined() const {
        std::string text;
        for (const auto& entry : log) text += (text.empty() ? "" : ";") + entry;
        return text;
    }
    std::vector<std::string> log;
    bool acceptFile = true;

protected:
    bool beginFile() override {
        add("H%d,%d,%d,%d,%d", header.format, header.trackCount, header.isSmpte, header.ticks,
            header.smpteFormat);
        return acceptFile;
    }
    void* destinationFor(int32 key) override {
        keys.push_back(key);
        add("D%d", key);
        return &keys.back();
    }
    void setDestinationName(void* destination, const char* name) override {
        add("N%s:%s", keyOf(destination).c_str(), name);
    }
    void endDestination(void* destination, int32 endTime) override {
        add("E%s@%d", keyOf(destination).c_str(), endTime);
    }
    void channelEvent(void* destination, int32 time, uint8 status, uint8 data1,
                      uint8 data2) override {
        add("C%s@%d:%02X %02X %02X", keyOf(destination).c_str(), time, status, data1, data2);
    }
    void sysexEvent(void* destination, int32 time, const uint8* bytes, int32 count) override {
        add("X%s@%d:%s", keyOf(destination).c_str(), time, toHex(bytes, count).c_str());
    }
    void metaEvent(void* destination, int32 time, uint8 type, int32 length,
                   const uint8* data) override {
        // The terminator after the data belongs to the contract too.
        EXPECT_TRUE(length == 0 ? data == nullptr : data[length] == 0);
        add("M%s@%d:%02X/%d", keyOf(destination).c_str(), time, type, length);
    }
    void textEvent(void* destination, int32 time, uint8 type, int32, const char* text) override {
        add("T%s@%d:%02X:%s", keyOf(destination).c_str(), time, type, text ? text : "");
    }
    void tempoEvent(int32 time, float secondsPerQuarter) override {
        add("Q@%d:%g", time, static_cast<double>(secondsPerQuarter));
    }
    void signatureEvent(int32 time, int32 numerator, int32 denominator) override {
        add("S@%d:%d/%d", time, numerator, denominator);
    }
    bool markerEvent(int32 time, uint8, int32, const char* text) override {
        add("K@%d:%s", time, text ? text : "");
        return true;
    }

private:
    template <typename... Args>
    void add(const char* format, Args... args) {
        char text[512];
        std::snprintf(text, sizeof text, format, args...);
        log.emplace_back(text);
    }
    static std::string keyOf(void* destination) {
        return destination ? std::to_string(*static_cast<int32*>(destination)) : "-";
    }
    std::deque<int32> keys;
};

struct ReadRow {
    const char* label;
    std::string file;
    bool split;
    const char* expected;
};

}  // namespace

// Each row is a whole file; the log shows the header, the destinations asked for and every
// event delivered. A row whose chunk fails shows its events until the failure and no end.
TEST(MidiFileReaderTest, ParsesFilesIntoHookCalls) {
    const ReadRow rows[] = {
        {"header chunk of length 10, extra bytes skipped",
         "4D546864 0000000A 0000 0001 0060 DEADBEEF " + mtrk("00 90 3C 64 10 FF 2F 00"), false,
         "H0,1,0,96,0;D0;C0@0:90 3C 64;E0@16"},
        {"SMPTE division E728", mthd(1, 1, 0xE728) + mtrk("00 FF 2F 00"), false,
         "H1,1,1,40,-25;D0;E0@0"},
        {"second chunk missing", mthd(1, 2, 480) + mtrk("05 C1 07 00 FF 2F 00"), false,
         "H1,2,0,480,0;D0;C0@5:C1 07 00;E0@5"},
        {"unknown chunk takes up one index",
         mthd(1, 2, 480) + "58595A57 00000003 010203 " + mtrk("00 80 3C 40") +
             mtrk("00 90 3D 40"),
         false, "H1,2,0,480,0;D1;C1@0:80 3C 40;E1@-1"},
        {"running status survives a meta event",
         mthd(1, 1, 480) + mtrk("00 90 3C 64 00 FF 01 02 68 69 0A 3E 64 00 FF 2F 00"), false,
         "H1,1,0,480,0;D0;C0@0:90 3C 64;T0@0:01:hi;C0@10:90 3E 64;E0@10"},
        {"data byte before any status dropped",
         mthd(1, 1, 480) + mtrk("00 3C 00 90 3C 64 00 FF 2F 00"), false,
         "H1,1,0,480,0;D0;C0@0:90 3C 64;E0@0"},
        {"split keys: meta 15, F0 0, F7 7, channel and running status",
         mthd(0, 1, 480) +
             mtrk("00 FF 01 01 61 00 F0 02 7E F7 00 F7 02 01 F7 00 93 3C 64 01 3E 00 00 FF 2F 00"),
         true,
         "H0,1,0,480,0;D15;T15@0:01:a;D0;X0@0:F0 7E F7;D7;X7@0:F0 01 F7;D3;C3@0:93 3C 64;D3;"
         "C3@1:93 3E 00;D15;E-@-1"},
        {"tempo and signature, end of track makes no destination",
         mthd(1, 1, 480) + mtrk("00 FF 51 03 07 A1 20 00 FF 58 04 06 03 18 08 00 FF 2F 00"),
         false, "H1,1,0,480,0;Q@0:0.5;S@0:6/8"},
        {"track name given at the end; events after end of track restart time",
         mthd(1, 1, 480) +
             mtrk("00 FF 03 03 41 62 63 00 FF 03 01 5A 04 90 3C 64 00 FF 2F 00 02 90 3D 64"),
         false, "H1,1,0,480,0;D0;C0@4:90 3C 64;N0:Abc;E0@4;D0;C0@2:90 3D 64;E0@-1"},
        {"F7 packet delivered with F0 and a forced F7, marker and other metas",
         mthd(1, 1, 480) + mtrk("00 F7 03 43 10 00 00 FF 06 01 4D 00 FF 7F 02 00 01"), false,
         "H1,1,0,480,0;D0;X0@0:F0 43 10 F7;K@0:M;M0@0:7F/2;E0@-1"},
        {"not expected status bytes consumed alone", mthd(1, 1, 480) + mtrk("00 F8 00 FE 00 C0 05"),
         false, "H1,1,0,480,0;D0;C0@0:C0 05 00;E0@-1"},
        {"SysEx of length 0 fails the chunk", mthd(1, 1, 480) + mtrk("00 90 3C 64 00 F0 00"),
         false, "H1,1,0,480,0;D0;C0@0:90 3C 64"},
        {"a failed chunk lets the next one be read",
         mthd(1, 2, 480) + "4D54726B 00000003 00 90 3C " + mtrk("00 91 3C 64"), false,
         "H1,2,0,480,0;D1;C1@0:91 3C 64;E1@-1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const Bytes file = hex(row.file);
        CmRef<SpyStream> stream(new SpyStream(file.data(), static_cast<int32>(file.size())));
        LogReader reader(stream.get(), row.split);
        EXPECT_TRUE(reader.read(-1.0));
        EXPECT_EQ(reader.joined(), row.expected);
    }
}

// Malformed track chunks, each followed by guard bytes that must never be read: the
// chunk fails or the value is ignored, and nothing is read past its end.
TEST(MidiFileReaderTest, MalformedChunkNeverReadsPastIt) {
    const ReadRow rows[] = {
        {"SysEx length beyond the chunk", mtrk("00 90 3C 64 00 F0 7F 01 02 F7"), false,
         "D0;C0@0:90 3C 64"},
        {"meta length beyond the chunk", mtrk("00 FF 01 8F FF FF 7F 41"), false, ""},
        {"5-byte delta", mtrk("81 80 80 80 00 90 3C 64"), false, ""},
        {"5-byte meta length", mtrk("00 FF 01 81 80 80 80 00 41"), false, ""},
        {"channel event cut by the chunk end", mtrk("00 90 3C"), false, ""},
        {"running status cut by the chunk end", mtrk("00 90 3C 64 00 3E"), false,
         "D0;C0@0:90 3C 64"},
        {"2-byte tempo ignored", mtrk("00 FF 51 02 07 A1 00 FF 2F 00"), false, "D0;E0@0"},
        {"1-byte signature ignored", mtrk("00 FF 58 01 04 00 FF 2F 00"), false, "D0;E0@0"},
        {"signature exponent 40 clamped to 6", mtrk("00 FF 58 04 04 28 18 08"), false,
         "S@0:4/64"},
        {"tagged block under 6 bytes ignored, one of 6 delivered",
         mtrk("00 FF 7E 05 01 02 03 04 05 00 FF 7E 06 01 02 03 04 00 01"), false,
         "D0;M0@0:7E/6;E0@-1"},
    };
    const std::string guard = " EE EE EE EE EE EE EE EE";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const Bytes file = hex(mthd(1, 1, 480) + row.file + guard);
        CmRef<SpyStream> stream(new SpyStream(file.data(), static_cast<int32>(file.size())));
        LogReader reader(stream.get());
        EXPECT_TRUE(reader.read(-1.0));
        EXPECT_EQ(reader.joined(), std::string("H1,1,0,480,0") + (*row.expected ? ";" : "") +
                                       row.expected);
        EXPECT_LE(stream->furthest, static_cast<int64>(file.size() - hex(guard).size()));
    }
}

// A tiny file that claims a huge chunk and a huge meta event: the reader reads what is
// there in bounded pieces instead of reserving the claimed size.
TEST(MidiFileReaderTest, ClaimedLengthsDoNotBecomeAllocations) {
    const std::string lengths[] = {"00 FF 01 FF FF FF 7F", "00 F0 FF FF FF 7F"};
    for (const auto& event : lengths) {
        SCOPED_TRACE(event);
        const Bytes file = hex(mthd(1, 1, 480) + "4D54726B FFFFFFFF " + event + " 41 42 43");
        CmRef<SpyStream> stream(new SpyStream(file.data(), static_cast<int32>(file.size())));
        LogReader reader(stream.get());
        EXPECT_TRUE(reader.read(-1.0));
        EXPECT_EQ(reader.joined(), "H1,1,0,480,0");
        EXPECT_LE(stream->largestRequest, 65536);
    }
}

// Nine deltas of 0x0FFFFFFF: the eighth lands at 2147483640, the ninth would pass the
// 32-bit range and stays at its end.
TEST(MidiFileReaderTest, DeltaSumStopsAtTheEndOfTheRange) {
    std::string body = "FF FF FF 7F 90 3C 64";
    for (int i = 0; i < 8; ++i) body += " FF FF FF 7F 3C 64";
    const Bytes file = hex(mthd(1, 1, 480) + mtrk(body));
    CmRef<SpyStream> stream(new SpyStream(file.data(), static_cast<int32>(file.size())));
    LogReader reader(stream.get());
    EXPECT_TRUE(reader.read(-1.0));
    ASSERT_EQ(reader.log.size(), 12u);
    EXPECT_EQ(reader.log[9], "C0@2147483640:90 3C 64");
    EXPECT_EQ(reader.log[10], "C0@2147483647:90 3C 64");
    EXPECT_EQ(reader.log[11], "E0@-1");
}

TEST(MidiFileReaderTest, RefusesWhatIsNotAMidiFile) {
    const struct {
        const char* label;
        std::string file;
        bool accept;
    } rows[] = {
        {"wrong chunk id", "52494646 00000006 0000 0001 0060", true},
        {"header cut short", "4D546864 00000006 0000 00", true},
        {"empty", "", true},
        {"refused by beginFile", mthd(0, 1, 0xE728) + mtrk("00 FF 2F 00"), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const Bytes file = hex(row.file);
        CmRef<SpyStream> stream(new SpyStream(file.data(), static_cast<int32>(file.size())));
        LogReader reader(stream.get());
        reader.acceptFile = row.accept;
        EXPECT_FALSE(reader.read(-1.0));
        EXPECT_EQ(reader.joined().find('D'), std::string::npos);
    }
    LogReader noStream(nullptr);
    EXPECT_FALSE(noStream.read(-1.0));
}

// The file starts where the stream stood when the reader was made.
TEST(MidiFileReaderTest, ReadsFromTheConstructionPosition) {
    const Bytes file = hex("00 11 22 " + mthd(1, 1, 96) + mtrk("00 90 3C 64 00 FF 2F 00"));
    CmRef<SpyStream> stream(new SpyStream(file.data(), static_cast<int32>(file.size())));
    stream->seek(3, Krelthorn::IBStream::kSeekSet);
    LogReader reader(stream.get());
    stream->seek(0, Krelthorn::IBStream::kSeekSet);
    EXPECT_TRUE(reader.read(-1.0));
    EXPECT_EQ(reader.joined(), "H1,1,0,96,0;D0;C0@0:90 3C 64;E0@0");
}

// A dropped file with the single-part option merges every chunk into one destination
// that only read ends; without a drop position the option does nothing.
TEST(MidiFileReaderTest, DroppedFileMergesIntoOneDestination) {
    class MergeReader : public LogReader {
    public:
        using LogReader::LogReader;
        void* destinationFor(int32 key) override {
            void* made = LogReader::destinationFor(key);
            mergeDestination = made;
            return made;
        }
    };
    const Bytes file =
        hex(mthd(1, 2, 480) + mtrk("00 90 3C 64 00 FF 2F 00") + mtrk("00 91 3C 64 00 FF 2F 00"));
    const struct {
        double drop;
        const char* expected;
    } rows[] = {
        {100.0, "H1,2,0,480,0;D0;C0@0:90 3C 64;C0@0:91 3C 64;E0@-1"},
        {-1.0, "H1,2,0,480,0;D0;C0@0:90 3C 64;E0@0;D1;C1@0:91 3C 64;E1@0"},
    };
    for (const auto& row : rows) {
        CmRef<SpyStream> stream(new SpyStream(file.data(), static_cast<int32>(file.size())));
        MergeReader reader(stream.get());
        reader.importFlags = MidiFileReader::kImportDroppedFileAsSinglePart;
        EXPECT_TRUE(reader.read(row.drop));
        EXPECT_EQ(reader.joined(), row.expected);
    }
}

namespace {

struct WriteRow {
    const char* label;
    const char* trackName;
    int32 windowStart;
    int32 windowEnd;
    std::function<void(MidiFileWriter&)> events;
    const char* expectedBody;
};

// The body of the one track chunk the writer made, after checking the chunk's frame.
std::string writtenTrack(const WriteRow& row) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    MidiFileWriter writer(stream.get());
    writer.windowStart = row.windowStart;
    writer.windowEnd = row.windowEnd;
    MidiFileHeader header;
    header.format = 1;
    header.trackCount = 1;
    header.ticks = 480;
    EXPECT_TRUE(writer.writeHeader(header));
    EXPECT_TRUE(writer.beginTrack(row.trackName));
    row.events(writer);
    EXPECT_TRUE(writer.endTrack());
    EXPECT_TRUE(writer.finish());
    const auto* bytes = static_cast<const uint8*>(stream->getData());
    const int64 size = stream->getSize();
    EXPECT_EQ(toHex(bytes, 22), "4D 54 68 64 00 00 00 06 00 01 00 01 01 E0 4D 54 72 6B" +
                                    toHex(bytes + 18, 4).insert(0, " "));
    const uint32 length = (uint32{bytes[18]} << 24) | (uint32{bytes[19]} << 16) |
                          (uint32{bytes[20]} << 8) | bytes[21];
    EXPECT_EQ(static_cast<int64>(length), size - 22);
    return toHex(bytes + 22, size - 22);
}

}  // namespace

TEST(MidiFileWriterTest, WritesTrackEvents) {
    const WriteRow rows[] = {
        {"successive note-ons share one status byte", nullptr, 0, 2147483647,
         [](MidiFileWriter& w) {
             EXPECT_TRUE(w.writeChannelEvent(0, 0x90, 0x3C, 0x64));
             EXPECT_TRUE(w.writeChannelEvent(10, 0x90, 0x3E, 0x64));
             EXPECT_TRUE(w.writeChannelEvent(10, 0xC0, 0x05, 0x00));
             EXPECT_TRUE(w.writeChannelEvent(10, 0xC0, 0x06, 0x00));
         },
         "00 90 3C 64 0A 3E 64 00 C0 05 00 06 00 FF 2F 00"},
        {"a meta event in between repeats the status", nullptr, 0, 2147483647,
         [](MidiFileWriter& w) {
             EXPECT_TRUE(w.writeChannelEvent(0, 0x90, 0x3C, 0x64));
             EXPECT_TRUE(w.writeMetaEvent(0x01, 0, "x", 1, 0));
             EXPECT_TRUE(w.writeChannelEvent(0, 0x90, 0x3E, 0x64));
         },
         "00 90 3C 64 00 FF 01 01 78 00 90 3E 64 00 FF 2F 00"},
        {"window 1920-3840", nullptr, 1920, 3840,
         [](MidiFileWriter& w) {
             EXPECT_TRUE(w.writeChannelEvent(1000, 0x90, 0x3C, 0x64));
             EXPECT_TRUE(w.writeChannelEvent(1920, 0x90, 0x3D, 0x64));
             EXPECT_TRUE(w.writeChannelEvent(4000, 0x90, 0x3E, 0x64));
         },
         "00 90 3D 64 00 FF 2F 00"},
        {"an event earlier than the last is dropped, an equal one written", nullptr, 0,
         2147483647,
         [](MidiFileWriter& w) {
             EXPECT_TRUE(w.writeChannelEvent(600, 0x90, 0x3C, 0x64));
             EXPECT_TRUE(w.writeChannelEvent(500, 0x90, 0x3D, 0x64));
             EXPECT_TRUE(w.writeChannelEvent(600, 0x80, 0x3C, 0x40));
         },
         "84 58 90 3C 64 00 80 3C 40 00 FF 2F 00"},
        {"empty name writes FF 03 00", "", 0, 2147483647, [](MidiFileWriter&) {},
         "00 FF 03 00 00 FF 2F 00"},
        {"name, tempo, signature", "Ab", 0, 2147483647,
         [](MidiFileWriter& w) {
             EXPECT_TRUE(w.writeTempo(0, 500000.9f));
             EXPECT_TRUE(w.writeSignature(0, 6, 8));
             EXPECT_TRUE(w.writeSignature(0, 3, 6));
         },
         "00 FF 03 02 41 62 00 FF 51 03 07 A1 20 00 FF 58 04 06 03 18 08 00 FF 58 04 03 02 18 "
         "08 00 FF 2F 00"},
        {"meta value as 7-bit groups, least significant first", nullptr, 0, 2147483647,
         [](MidiFileWriter& w) {
             EXPECT_TRUE(w.writeMetaEvent(0x21, 0, nullptr, 3, 0x1FC081));
             EXPECT_FALSE(w.writeMetaEvent(0x21, 0, nullptr, 5, 1));
         },
         "00 FF 21 03 01 01 7F 00 FF 2F 00"},
        {"SysEx header and body, then the status again", nullptr, 0, 2147483647,
         [](MidiFileWriter& w) {
             EXPECT_TRUE(w.writeChannelEvent(0, 0xB0, 0x07, 0x64));
             EXPECT_TRUE(w.writeSysexHeader(200, 3));
             const uint8 body[] = {0x7E, 0x01, 0xF7};
             EXPECT_TRUE(w.writeBytes(body, 3));
             EXPECT_TRUE(w.writeChannelEvent(200, 0xB0, 0x0A, 0x40));
         },
         "00 B0 07 64 81 48 F0 03 7E 01 F7 00 B0 0A 40 00 FF 2F 00"},
        {"data bytes leave as 7 bits; a non-channel status writes nothing", nullptr, 0,
         2147483647,
         [](MidiFileWriter& w) {
             EXPECT_TRUE(w.writeChannelEvent(0, 0xE1, 0xFF, 0xC0));
             EXPECT_FALSE(w.writeChannelEvent(5, 0xF0, 0x01, 0x02));
             EXPECT_FALSE(w.writeChannelEvent(5, 0x45, 0x01, 0x02));
             EXPECT_TRUE(w.writeChannelEvent(5, 0xD1, 0x90, 0x00));
         },
         "00 E1 7F 40 05 D1 10 00 FF 2F 00"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(writtenTrack(row), row.expectedBody);
    }
}

TEST(MidiFileWriterTest, FinishWritesTheRealChunkCountAndSmpteDivision) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    stream->writeRaw("ab", 2);
    MidiFileWriter writer(stream.get());
    EXPECT_FALSE(writer.beginTrack("early"));
    MidiFileHeader header;
    header.format = 1;
    header.trackCount = 7;
    header.isSmpte = 1;
    header.smpteFormat = -25;
    header.ticks = 40;
    EXPECT_TRUE(writer.writeHeader(header));
    header.ticks = 99;
    EXPECT_TRUE(writer.writeHeader(header));  // written once only
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(writer.beginTrack(nullptr));
        EXPECT_FALSE(writer.beginTrack(nullptr));
        EXPECT_TRUE(writer.writeChannelEvent(i, 0x90, 0x3C, 0x64));
        EXPECT_TRUE(writer.endTrack());
    }
    EXPECT_FALSE(writer.endTrack());
    EXPECT_FALSE(writer.writeChannelEvent(10, 0x90, 0x3C, 0x64));
    EXPECT_TRUE(writer.finish());
    EXPECT_EQ(stream->tell(), 2 + 12);
    const auto* bytes = static_cast<const uint8*>(stream->getData());
    EXPECT_EQ(toHex(bytes + 2, 14), "4D 54 68 64 00 00 00 06 00 01 00 03 E7 28");

    // And the reader sees the same header and all three chunks.
    stream->seek(2, Krelthorn::IBStream::kSeekSet);
    LogReader reader(stream.get());
    EXPECT_TRUE(reader.read(-1.0));
    EXPECT_EQ(reader.joined(),
              "H1,3,1,40,-25;D0;C0@0:90 3C 64;E0@0;D1;C1@1:90 3C 64;E1@1;D2;C2@2:90 3C 64;E2@2");
}

// The tagged block is written as 00 FF 7E, length + 6, tag, version and payload, and the
// reader finds it again in chunk 1 (or the first chunk of a format-0 file) to patch it.
TEST(MidiFileWriterTest, TaggedBlockWrittenAndFound) {
    const uint32 tag = 0x51525354;
    const uint8 payload[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    for (const int format : {0, 1}) {
        SCOPED_TRACE(format);
        CmRef<FMemoryStream> stream(new FMemoryStream);
        MidiFileWriter writer(stream.get());
        MidiFileHeader header;
        header.format = static_cast<Krelthorn::int16>(format);
        header.ticks = 480;
        EXPECT_TRUE(writer.writeHeader(header));
        if (format == 1) {
            EXPECT_TRUE(writer.beginTrack("tempo"));
            EXPECT_TRUE(writer.endTrack());
        }
        EXPECT_TRUE(writer.beginTrack(nullptr));
        EXPECT_TRUE(writer.writeChannelEvent(0, 0x90, 0x3C, 0x64));
        const int64 lengthField = writer.trackDataStart - 4;
        const int64 blockAt = stream->tell();
        int64 written = -1;
        EXPECT_TRUE(writer.writeTaggedBlock(0x01020304, 1, payload, 2, written));  // other tag
        EXPECT_TRUE(writer.writeTaggedBlock(tag, 2, payload, 10, written));
        EXPECT_EQ(written, 20);
        const auto* bytes = static_cast<const uint8*>(stream->getData());
        EXPECT_EQ(toHex(bytes + blockAt + 12, 20),
                  "00 FF 7E 10 51 52 53 54 00 02 00 01 02 03 04 05 06 07 08 09");
        EXPECT_TRUE(writer.endTrack());
        EXPECT_TRUE(writer.finish());

        stream->seek(0, Krelthorn::IBStream::kSeekSet);
        LogReader reader(stream.get());
        int64 eventPosition = 0, eventSize = 0, payloadPosition = 0, payloadLength = 0,
              lengthPosition = 0;
        uint32 chunkLength = 0;
        ASSERT_TRUE(reader.findTaggedBlock(tag, 0, eventPosition, eventSize, payloadPosition,
                                           payloadLength, lengthPosition, chunkLength));
        EXPECT_EQ(eventPosition, blockAt + 12);
        EXPECT_EQ(eventSize, 20);
        EXPECT_EQ(payloadPosition, blockAt + 12 + 10);
        EXPECT_EQ(payloadLength, 10);
        EXPECT_EQ(lengthPosition, lengthField);
        EXPECT_EQ(static_cast<int64>(chunkLength), stream->getSize() - lengthField - 4);
        EXPECT_FALSE(reader.findTaggedBlock(0x7F7F7F7F, 0, eventPosition, eventSize,
                                            payloadPosition, payloadLength, lengthPosition,
                                            chunkLength));
    }
}

// Every kind the writer makes reads back as the same events.
TEST(MidiFileWriterTest, RoundTripThroughTheReader) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    MidiFileWriter writer(stream.get());
    MidiFileHeader header;
    header.format = 1;
    header.ticks = 960;
    ASSERT_TRUE(writer.writeHeader(header));
    ASSERT_TRUE(writer.beginTrack("Lead"));
    EXPECT_TRUE(writer.writeTempo(0, 600000.0f));
    EXPECT_TRUE(writer.writeChannelEvent(0, 0x92, 0x40, 0x70));
    EXPECT_TRUE(writer.writeMetaEvent(0x05, 100, "la", 2, 0));
    EXPECT_TRUE(writer.writeChannelEvent(200000, 0x82, 0x40, 0x00));
    EXPECT_TRUE(writer.writeSysexHeader(200001, 2));
    EXPECT_TRUE(writer.writeBytes("\x11\xF7", 2));
    EXPECT_TRUE(writer.writeChannelEvent(0x0FFFFFFF, 0xE2, 0x00, 0x40));
    ASSERT_TRUE(writer.endTrack());
    ASSERT_TRUE(writer.finish());

    stream->seek(0, Krelthorn::IBStream::kSeekSet);
    LogReader reader(stream.get());
    EXPECT_TRUE(reader.read(-1.0));
    EXPECT_EQ(reader.joined(),
              "H1,1,0,960,0;Q@0:0.6;D0;C0@0:92 40 70;T0@100:05:la;C0@200000:82 40 00;"
              "X0@200001:F0 11 F7;C0@268435455:E2 00 40;N0:Lead;E0@268435455");
}
