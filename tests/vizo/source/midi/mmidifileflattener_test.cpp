#include "vizo/source/midi/mmidifileflattener.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "frame/source/base/cmrational.h"
#include "frame/source/base/fattributevalue.h"
#include "frame/source/storage/fmemorystream.h"
#include "tests/support/hexbytes.h"
#include "vizo/source/media/attributes/pattributes.h"
#include "vizo/source/midi/mmidievent.h"
#include "vizo/source/midi/pmidievent.h"
#include "vizo/source/project/msignaturetrack.h"
#include "vizo/source/project/mtempotrack.h"

using Krelthorn::int32;
using Krelthorn::int64;
using Krelthorn::uint32;
using Krelthorn::uint8;

namespace {

using FlatBytes = std::vector<uint8>;

FlatBytes flatHex(const std::string& text) { return hexBytes(text); }

void flatPut32(FlatBytes& bytes, uint32 value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<uint8>(value >> shift));
}

// A whole file: the header chunk and one "MTrk" chunk per hex event text.
FlatBytes flatFile(int format, unsigned division, const std::vector<std::string>& chunks) {
    FlatBytes bytes = flatHex("4D546864 00000006");
    const FlatBytes fields = {0,
                              static_cast<uint8>(format),
                              0,
                              static_cast<uint8>(chunks.size()),
                              static_cast<uint8>(division >> 8),
                              static_cast<uint8>(division)};
    bytes.insert(bytes.end(), fields.begin(), fields.end());
    for (const std::string& chunk : chunks) {
        const FlatBytes events = flatHex(chunk);
        flatPut32(bytes, 0x4D54726B);
        flatPut32(bytes, static_cast<uint32>(events.size()));
        bytes.insert(bytes.end(), events.begin(), events.end());
    }
    return bytes;
}

// A variable-length number as hex text.
std::string flatVlq(uint32 value) {
    uint8 groups[5];
    int count = 0;
    do {
        groups[count++] = static_cast<uint8>(value & 0x7F);
        value >>= 7;
    } while (value);
    std::string text;
    char part[4];
    for (int i = count - 1; i >= 0; --i) {
        std::snprintf(part, sizeof part, "%02X ", groups[i] | (i ? 0x80 : 0));
        text += part;
    }
    return text;
}

std::string flatTextMeta(int type, const std::string& text) {
    char head[16];
    std::snprintf(head, sizeof head, "00 FF %02X ", type);
    std::string hexText = head + flatVlq(static_cast<uint32>(text.size()));
    char part[4];
    for (unsigned char c : text) {
        std::snprintf(part, sizeof part, "%02X", c);
        hexText += part;
    }
    return hexText + " ";
}

bool flatRead(const FlatBytes& bytes, MMidiFileFlattener& flattener) {
    FMemoryStream stream(bytes.data(), static_cast<int32>(bytes.size()), true);
    MMidiFileReader reader(&stream);
    return reader.readFlat(flattener);
}

TaggedValue flatAttribute(MMidiFileFlattener& flattener, const char* key) {
    TaggedValue value;
    flattener.getAttributes()->getAttribute(key, value);
    return value;
}

std::vector<MMidiEvent*> flatEvents(const MMidiFileFlattener& flattener) {
    std::vector<MMidiEvent*> events;
    for (CmIDLink* link = flattener.getHead(); link; link = link->getNextLink())
        events.push_back(dynamic_cast<MMidiEvent*>(link));
    return events;
}

const std::string kEnd = "00 FF 2F 00";

void flatSetMarker(MMidiFileFlattener& flattener) {
    TaggedValue value;
    value.setText("changed");
    flattener.getAttributes()->setAttribute("SmfCopyRight", value, 0);
}

}  // namespace

TEST(MMidiFileFlattenerTest, SongNameComesFromChunkZeroOrAnyChunkOfFormatZero) {
    struct Case {
        const char* label;
        int format;
        std::vector<std::string> chunks;
        const char* expected;  // null: no song name
    };
    const Case cases[] = {
        {"track name of chunk 0, text of chunk 1",
         1,
         {flatTextMeta(3, "Title") + kEnd, flatTextMeta(1, "Other") + "00 90 3C 40 " + kEnd},
         "Title"},
        {"name beside tempo and signature only",
         1,
         {flatTextMeta(3, "Conductor") + "00 FF 51 03 07 A1 20 00 FF 58 04 03 02 18 08 " + kEnd,
          flatTextMeta(3, "Piano") + "00 90 3C 40 " + kEnd},
         "Conductor"},
        {"names only in chunk 1",
         1,
         {"00 FF 51 03 07 A1 20 " + kEnd, flatTextMeta(3, "Piano") + flatTextMeta(1, "x") + kEnd},
         nullptr},
        {"text of chunk 0 before a name of chunk 1",
         1,
         {flatTextMeta(1, "Song") + kEnd, flatTextMeta(3, "Bass") + kEnd},
         "Song"},
        {"first text of a format-0 file",
         0,
         {flatTextMeta(1, "Zero") + flatTextMeta(1, "Later") + kEnd},
         "Zero"},
        {"format 0, second chunk", 0, {kEnd, flatTextMeta(3, "Second") + kEnd}, "Second"},
        {"empty name gives way to a later text",
         1,
         {flatTextMeta(3, "") + kEnd + " " + flatTextMeta(1, "After"), kEnd},
         "After"},
    };
    for (const Case& c : cases) {
        MMidiFileFlattener flattener;
        ASSERT_TRUE(flatRead(flatFile(c.format, 96, c.chunks), flattener)) << c.label;
        const TaggedValue name = flatAttribute(flattener, "SmfSongName");
        if (c.expected) {
            ASSERT_NE(name.getText(), nullptr) << c.label;
            EXPECT_STREQ(name.getText(), c.expected) << c.label;
        } else {
            EXPECT_FALSE(flattener.getAttributes()->contains("SmfSongName")) << c.label;
        }
    }
}

TEST(MMidiFileFlattenerTest, TempoAndSignatureAttributes) {
    struct Case {
        const char* label;
        std::string chunk;
        double tempo;
        int numerator;
        int denominator;
    };
    const Case cases[] = {
        {"no tempo, no signature", "00 90 3C 40 60 80 3C 00 " + kEnd, 120.0, 4, 4},
        {"0.5 s a quarter, 6/8", "00 FF 51 03 07 A1 20 00 FF 58 04 06 03 18 08 " + kEnd, 120.0, 6,
         8},
        {"1 s a quarter, 3/4", "00 FF 51 03 0F 42 40 00 FF 58 04 03 02 18 08 " + kEnd, 60.0, 3, 4},
        {"tempo 0 us is ignored", "00 FF 51 03 00 00 00 " + kEnd, 120.0, 4, 4},
        {"tempo 0 after a real one", "00 FF 51 03 0F 42 40 00 FF 51 03 00 00 00 " + kEnd, 60.0, 4,
         4},
        {"numerator 0 is refused", "00 FF 58 04 00 02 18 08 " + kEnd, 120.0, 4, 4},
        {"exponent 40 clamps to 1/64", "00 FF 58 04 05 28 18 08 " + kEnd, 120.0, 5, 64},
        {"short tempo meta is ignored", "00 FF 51 02 07 A1 " + kEnd, 120.0, 4, 4},
        {"later tempo does not change position 0",
         "00 FF 51 03 0F 42 40 83 00 FF 51 03 07 A1 20 " + kEnd, 60.0, 4, 4},
    };
    for (const Case& c : cases) {
        MMidiFileFlattener flattener;
        ASSERT_TRUE(flatRead(flatFile(1, 96, {c.chunk}), flattener)) << c.label;
        const TaggedValue tempo = flatAttribute(flattener, "MusicalTempo");
        EXPECT_EQ(tempo.getType(), TaggedValue::kFloat) << c.label;
        EXPECT_NEAR(tempo.getFloatValue(), c.tempo, 1e-3) << c.label;
        const TaggedValue signature = flatAttribute(flattener, "MusicalSignature");
        auto* object = signature.getInterface();
        ASSERT_NE(object, nullptr) << c.label;
        auto* fraction = dynamic_cast<CmRational*>(object);
        ASSERT_NE(fraction, nullptr) << c.label;
        EXPECT_EQ(fraction->getNumerator(), c.numerator) << c.label;
        EXPECT_EQ(fraction->getDenominator(), c.denominator) << c.label;
        EXPECT_EQ(flattener.startPlace.numerator, c.numerator) << c.label;
        EXPECT_EQ(flattener.startPlace.bar, 0) << c.label;
    }
}

TEST(MMidiFileFlattenerTest, BarCountAndFileCountsFollowTheLastNote) {
    struct Case {
        const char* label;
        int format;
        unsigned division;
        std::string signature;
        uint32 lastNoteTicks;  // file ticks
        int64 bars;
    };
    // 96 ticks a quarter: 4/4 bars of 384 file ticks, 3/4 bars of 288.
    const Case cases[] = {
        {"4/4, last note inside bar 17", 1, 96, "", 16 * 384 + 100, 17},
        {"4/4, last note on the first beat of bar 17", 1, 96, "", 16 * 384, 17},
        {"4/4, just before bar 17", 1, 96, "", 16 * 384 - 1, 16},
        {"3/4, inside bar 17", 0, 96, "00 FF 58 04 03 02 18 08 ", 16 * 288 + 5, 17},
        {"numerator 0 stays 4/4", 1, 96, "00 FF 58 04 00 02 18 08 ", 16 * 384 + 5, 17},
        {"480 ticks a quarter", 1, 480, "", 16 * 1920 + 1, 17},
        {"no notes", 1, 96, "", 0, 1},
    };
    for (const Case& c : cases) {
        std::string chunk = c.signature + "00 C0 05 ";
        if (c.lastNoteTicks || c.bars != 1)
            chunk += "00 90 3C 40 " + flatVlq(c.lastNoteTicks) + "80 3C 00 ";
        MMidiFileFlattener flattener;
        ASSERT_TRUE(flatRead(flatFile(c.format, c.division, {chunk + kEnd, kEnd}), flattener))
            << c.label;
        EXPECT_EQ(flatAttribute(flattener, "SmfBarCount").getIntValue(), c.bars) << c.label;
        EXPECT_EQ(flatAttribute(flattener, "SmfTrackCount").getIntValue(), 2) << c.label;
        EXPECT_EQ(flatAttribute(flattener, "SmfFileType").getIntValue(), c.format == 1 ? 1 : 0)
            << c.label;
        EXPECT_DOUBLE_EQ(flattener.lastNoteTime, c.lastNoteTicks * 480.0 / c.division) << c.label;
        EXPECT_EQ(flattener.lastNotePlace.bar + 1, c.bars) << c.label;
    }
}

TEST(MMidiFileFlattenerTest, NoteOffClosesEveryOpenNoteOfItsPitchAndChannel) {
    // 96 ticks a quarter, so every file time is multiplied by 5.
    const std::string chunk =
        "00 90 3C 40 "  // 0: C4 on, channel 0
        "30 90 3C 50 "  // 48: C4 again
        "00 91 3C 60 "  // 48: C4 on channel 1
        "00 90 40 70 "  // 48: E4, never closed
        "30 80 3C 00 "  // 96: one note-off closes both C4 of channel 0
        "30 91 3C 00 "  // 144: note-on velocity 0 closes channel 1's C4
        + kEnd;
    MMidiFileFlattener flattener;
    ASSERT_TRUE(flatRead(flatFile(0, 96, {chunk}), flattener));
    const std::vector<MMidiEvent*> events = flatEvents(flattener);
    ASSERT_EQ(events.size(), 4u);
    struct Expected {
        double start;
        int channel;
        int pitch;
        int velocity;
        double length;
    };
    const Expected expected[] = {
        {0.0, 0, 0x3C, 0x40, 480.0},
        {240.0, 0, 0x3C, 0x50, 240.0},
        {240.0, 1, 0x3C, 0x60, 480.0},
        {240.0, 0, 0x40, 0x70, 0.0},
    };
    for (std::size_t i = 0; i < events.size(); ++i) {
        auto* note = dynamic_cast<MMidiNote*>(events[i]);
        ASSERT_NE(note, nullptr) << i;
        EXPECT_DOUBLE_EQ(note->getStart(), expected[i].start) << i;
        EXPECT_EQ(note->getChannelByte(), expected[i].channel) << i;
        EXPECT_EQ(note->getData1Byte(), expected[i].pitch) << i;
        EXPECT_EQ(note->getData2Byte(), expected[i].velocity) << i;
        EXPECT_DOUBLE_EQ(note->getLength(), expected[i].length) << i;
    }
    // Both notes closed by the one note-off end at the same place.
    EXPECT_DOUBLE_EQ(events[0]->getStart() + events[0]->getLength(),
                     events[1]->getStart() + events[1]->getLength());
    EXPECT_DOUBLE_EQ(flattener.lastNoteTime, 720.0);
}

TEST(MMidiFileFlattenerTest, ChunksMergeByStartWithTheLowerChunkFirst) {
    MMidiFileFlattener flattener;
    ASSERT_TRUE(flatRead(
        flatFile(1, 96,
                 {"00 B0 07 64 30 B0 07 50 " + kEnd, "00 C1 05 18 D1 20 18 E1 00 40 " + kEnd,
                  "30 A2 3C 11 00 F0 03 43 10 F7 " + kEnd}),
        flattener));
    struct Expected {
        double start;
        const char* className;
        int channel;
        int data1;
        int data2;
    };
    const Expected expected[] = {
        {0.0, "MMidiController", 0, 7, 100},    {0.0, "MMidiProgramChange", 1, 5, 0},
        {120.0, "MMidiAfterTouch", 1, 0x20, 0}, {240.0, "MMidiController", 0, 7, 0x50},
        {240.0, "MMidiPitchBend", 1, 0, 0x40},  {240.0, "MMidiPolyPressure", 2, 0x3C, 0x11},
        {240.0, "MMidiSysex", -1, -1, -1},
    };
    const std::vector<MMidiEvent*> events = flatEvents(flattener);
    ASSERT_EQ(events.size(), std::size(expected));
    for (std::size_t i = 0; i < events.size(); ++i) {
        ASSERT_NE(events[i], nullptr) << i;
        EXPECT_STREQ(events[i]->getClassName(), expected[i].className) << i;
        EXPECT_DOUBLE_EQ(events[i]->getStart(), expected[i].start) << i;
        if (expected[i].channel < 0) continue;
        EXPECT_EQ(events[i]->getChannelByte(), expected[i].channel) << i;
        EXPECT_EQ(events[i]->getData1Byte(), expected[i].data1) << i;
        EXPECT_EQ(events[i]->getData2Byte(), expected[i].data2) << i;
    }
    auto* sysex = dynamic_cast<MMidiSysex*>(events.back());
    ASSERT_NE(sysex, nullptr);
    ASSERT_NE(sysex->getChunk(), nullptr);
    const FlatBytes message = flatHex("F0 43 10 F7");
    ASSERT_EQ(sysex->getChunk()->getLength(), static_cast<int32>(message.size()));
    EXPECT_EQ(std::memcmp(sysex->getChunk()->getBytes(), message.data(), message.size()), 0);
    // The list holds one reference per event.
    EXPECT_EQ(flattener.getOwnership(), kCmSharing);
}

TEST(MMidiFileFlattenerTest, AttributesOnlyKeepsNoEvents) {
    MMidiFileFlattener flattener;
    flattener.attributesOnly = true;
    ASSERT_TRUE(flatRead(flatFile(0, 96,
                                  {"00 FF 51 03 0F 42 40 00 90 3C 40 00 F0 02 01 F7 "
                                   "83 00 80 3C 00 " +
                                   flatTextMeta(2, "(c) one") + flatTextMeta(2, "(c) two") + kEnd}),
                         flattener));
    EXPECT_EQ(flattener.getHead(), nullptr);
    EXPECT_DOUBLE_EQ(flattener.lastNoteTime, 384.0 * 5);
    EXPECT_NEAR(flatAttribute(flattener, "MusicalTempo").getFloatValue(), 60.0, 1e-3);
    // Each copyright notice replaces the one before.
    EXPECT_STREQ(flatAttribute(flattener, "SmfCopyRight").getText(), "(c) two");
}

TEST(MMidiFileFlattenerTest, RefusedAndBrokenFiles) {
    const std::string goodChunk = "00 FF 51 03 0F 42 40 00 90 3C 40 60 80 3C 00 " + kEnd;
    struct Case {
        const char* label;
        FlatBytes bytes;
        bool result;
        bool tempoKept;  // the tempo of chunk 0 reached the tempo track
    };
    FlatBytes notHeader = flatFile(1, 96, {goodChunk});
    notHeader[0] = 'X';
    FlatBytes truncated = flatFile(1, 96, {goodChunk, goodChunk});
    truncated.resize(truncated.size() - 3);
    FlatBytes announcesMore = flatFile(1, 96, {goodChunk});
    announcesMore[11] = 3;
    const Case cases[] = {
        {"SMPTE division refused", flatFile(1, 0xE728, {goodChunk}), false, false},
        {"0 ticks a quarter refused", flatFile(1, 0, {goodChunk}), false, false},
        {"no header chunk", notHeader, false, false},
        {"second chunk cut short", truncated, false, true},
        {"sysex length beyond the chunk", flatFile(1, 96, {goodChunk, "00 F0 8F FF FF 7F 01 02"}),
         false, true},
        {"five-byte delta", flatFile(1, 96, {goodChunk, "81 81 81 81 01 90 3C 40"}), false, true},
        {"meta length beyond the chunk", flatFile(1, 96, {goodChunk, "00 FF 01 20 41 42"}), false,
         true},
        {"header announces chunks that are missing", announcesMore, true, true},
        {"unknown chunk skipped",
         [&] {
             FlatBytes bytes = flatFile(1, 96, {goodChunk});
             const FlatBytes extra = flatHex("58595A57 00000003 010203");
             bytes[11] = 2;
             bytes.insert(bytes.begin() + 14, extra.begin(), extra.end());
             return bytes;
         }(),
         true, true},
    };
    for (const Case& c : cases) {
        MMidiFileFlattener flattener;
        EXPECT_EQ(flatRead(c.bytes, flattener), c.result) << c.label;
        // A refused read adds no event; an accepted one has the note of its one chunk.
        EXPECT_EQ(flatEvents(flattener).size(), c.result ? 1u : 0u) << c.label;
        EXPECT_NEAR(flattener.getTempoTrack()->getTempo(0.0), c.tempoKept ? 60.0 : 120.0, 1e-3)
            << c.label;
    }
}

TEST(MMidiFileFlattenerTest, CopySharesTracksAndCopiesAttributes) {
    auto* original = new MMidiFileFlattener();
    ASSERT_TRUE(flatRead(flatFile(1, 96, {"00 90 3C 40 83 00 80 3C 00 " + kEnd}), *original));
    original->attributesOnly = true;
    auto* copy = new MMidiFileFlattener(*original);
    EXPECT_EQ(copy->getTempoTrack(), original->getTempoTrack());
    EXPECT_EQ(copy->getSignatureTrack(), original->getSignatureTrack());
    ASSERT_NE(copy->getAttributes(), original->getAttributes());
    EXPECT_EQ(copy->getAttributes()->countAttributes(),
              original->getAttributes()->countAttributes());
    flatSetMarker(*original);
    EXPECT_FALSE(copy->getAttributes()->contains("SmfCopyRight"));
    EXPECT_TRUE(copy->attributesOnly);
    EXPECT_DOUBLE_EQ(copy->lastNoteTime, original->lastNoteTime);
    EXPECT_EQ(copy->lastNotePlace.bar, original->lastNotePlace.bar);
    EXPECT_EQ(copy->getHead(), nullptr);
    // The copy's own references keep the shared parts alive after the original goes.
    original->releaseCount();
    EXPECT_NEAR(copy->getTempoTrack()->getTempo(0.0), 120.0, 1e-3);
    EXPECT_EQ(flatAttribute(*copy, "SmfTrackCount").getIntValue(), 1);
    copy->releaseCount();
}

TEST(MMidiFileFlattenerTest, EventsAfterAnEndOfTrackKeepTheListInTimeOrder) {
    // After the end-of-track the chunk goes on with its time counted from 0 again.
    MMidiFileFlattener flattener;
    ASSERT_TRUE(flatRead(
        flatFile(0, 96, {"00 B0 07 01 60 B0 07 02 " + kEnd + " 30 B0 07 03 " + kEnd}), flattener));
    const std::vector<MMidiEvent*> events = flatEvents(flattener);
    ASSERT_EQ(events.size(), 3u);
    const double starts[] = {0.0, 240.0, 480.0};
    const int values[] = {1, 3, 2};
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_DOUBLE_EQ(events[i]->getStart(), starts[i]) << i;
        EXPECT_EQ(events[i]->getData2Byte(), values[i]) << i;
    }
}
