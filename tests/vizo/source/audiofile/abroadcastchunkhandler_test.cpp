#include "vizo/source/audiofile/abroadcastchunkhandler.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/base/cmdate.h"
#include "frame/source/base/cmtime.h"
#include "frame/source/graphed/fdefaultpool.h"
#include "frame/source/graphed/fdefaults.h"
#include "frame/source/gui/ustringvalue.h"
#include "frame/source/storage/ffiletype.h"
#include "frame/source/storage/fmemorystream.h"
#include "vizo/source/audiofile/audioattributes.h"
#include "vizo/source/media/attributes/pattributes.h"
#include "vizo/source/transport/tgtransport.h"

using namespace Krelthorn;

namespace {

void setText(KrMedia::IAttributes& set, const char* name, const std::string& text) {
    TaggedValue value;
    ASSERT_TRUE(value.setText(text.c_str()));
    set.setAttribute(name, value, 0);
}

void setNumber(KrMedia::IAttributes& set, const char* name, double number) {
    TaggedValue value;
    value.setFloat(number);
    set.setAttribute(name, value, 0);
}

void setInteger(KrMedia::IAttributes& set, const char* name, int64 number) {
    TaggedValue value;
    value.setInt(number);
    set.setAttribute(name, value, 0);
}

std::string textOf(KrMedia::IAttributes& set, const char* name) {
    TaggedValue value;
    if (set.getAttribute(name, value) != 0 || !value.getText()) return "<absent>";
    return value.getText();
}

uint32 flagsOf(KrMedia::IAttributes& set, const char* name) {
    uint32 flags = 0xFFFF;
    set.getAttributeFlags(name, flags);
    return flags;
}

// The bytes `write` produces for a set.
std::vector<uint8> writeBlock(KrMedia::IAttributes& set, int64 length = -1, int16 byteOrder = 0) {
    FMemoryStream stream;
    stream.byteOrder = byteOrder;
    EXPECT_TRUE(ABroadcastChunkHandler(set).write(&stream, length));
    const auto* data = static_cast<const uint8*>(stream.getData());
    return std::vector<uint8>(data, data + stream.getSize());
}

// A data block with the given fields set; everything else zero.
struct BextBlock {
    std::vector<uint8> bytes = std::vector<uint8>(602, 0);

    BextBlock& put(size_t at, const std::string& text) {
        std::memcpy(bytes.data() + at, text.data(), text.size());
        return *this;
    }
    BextBlock& put32(size_t at, uint32 value) {
        for (int i = 0; i < 4; i++) bytes[at + i] = static_cast<uint8>(value >> (8 * i));
        return *this;
    }
};

// Reads a block into a fresh set that may hold a sample rate first.
void readBlock(KrMedia::PAttributes& set, const std::vector<uint8>& bytes, int64 length) {
    FMemoryStream stream(bytes.data(), static_cast<int32>(bytes.size()), true);
    EXPECT_TRUE(ABroadcastChunkHandler(set).read(&stream, length));
}

void putLe32(std::vector<uint8>& bytes, uint32 value) {
    for (int i = 0; i < 4; i++) bytes.push_back(static_cast<uint8>(value >> (8 * i)));
}

void putId(std::vector<uint8>& bytes, const char* id) {
    bytes.insert(bytes.end(), id, id + 4);
}

// A scratch file in the test's temporary folder, removed again.
struct ScratchFile {
    std::string path;
    explicit ScratchFile(const char* name)
        : path(::testing::TempDir() + name + std::to_string(::getpid()) + ".wav") {}
    ~ScratchFile() { std::remove(path.c_str()); }
};

}  // namespace

TEST(ABroadcastChunkHandlerTest, SizeGrowsOnlyWithALongCodingHistory) {
    struct Row {
        int historyLength;
        int64 size;
    };
    for (const Row& row : {Row{-1, 802}, Row{0, 802}, Row{150, 802}, Row{200, 802},
                           Row{201, 803}, Row{350, 952}}) {
        KrMedia::PAttributes set;
        if (row.historyLength >= 0) {
            setText(set, kAttrAudioBWFCodingHistory, std::string(size_t(row.historyLength), 'h'));
        }
        EXPECT_EQ(ABroadcastChunkHandler(set).getSize(), row.size) << row.historyLength;
        EXPECT_EQ(int64(writeBlock(set).size()), row.size) << row.historyLength;
    }
}

TEST(ABroadcastChunkHandlerTest, HistoryIsPaddedToTwoHundredOrWrittenWithoutTerminator) {
    KrMedia::PAttributes shortSet;
    setText(shortSet, kAttrAudioBWFCodingHistory, std::string(150, 'a'));
    const std::vector<uint8> shortBytes = writeBlock(shortSet);
    ASSERT_EQ(shortBytes.size(), 802u);
    EXPECT_EQ(std::string(shortBytes.begin() + 602, shortBytes.begin() + 752), std::string(150, 'a'));
    for (size_t i = 752; i < 802; i++) EXPECT_EQ(shortBytes[i], 0) << i;

    KrMedia::PAttributes longSet;
    setText(longSet, kAttrAudioBWFCodingHistory, std::string(350, 'b'));
    const std::vector<uint8> longBytes = writeBlock(longSet);
    ASSERT_EQ(longBytes.size(), 952u);
    EXPECT_EQ(std::string(longBytes.begin() + 602, longBytes.end()), std::string(350, 'b'));
}

TEST(ABroadcastChunkHandlerTest, RewriteKeepsTheExistingLength) {
    KrMedia::PAttributes set;
    setText(set, kAttrAudioBWFCodingHistory, std::string(350, 'c'));
    setText(set, kAttrAudioBWFDescription, "take one");

    const std::vector<uint8> cut = writeBlock(set, 700);
    ASSERT_EQ(cut.size(), 700u);
    EXPECT_EQ(std::string(cut.begin() + 602, cut.end()), std::string(98, 'c'));

    // Shorter than the fixed fields: nothing is written past the old block.
    const std::vector<uint8> tiny = writeBlock(set, 100);
    ASSERT_EQ(tiny.size(), 100u);
    EXPECT_EQ(std::string(tiny.begin(), tiny.begin() + 8), "take one");

    EXPECT_EQ(writeBlock(set, 0).size(), 0u);
}

TEST(ABroadcastChunkHandlerTest, FieldsLandAtTheirOffsetsInEitherByteOrder) {
    KrMedia::PAttributes set;
    setText(set, kAttrAudioBWFDescription, std::string(300, 'd'));  // cut at 256, no terminator
    setText(set, kAttrMediaAuthor, "Originator");
    setText(set, kAttrAudioBWFOrigRef, "REF42");
    setNumber(set, kAttrAudioSampleRate, 48000.0);
    // 100000 s at 48 kHz is 4.8e9 frames: above 32 bits.
    setNumber(set, kAttrAudioOriginTime, 100000.0);
    setText(set, kAttrAudioMUID, "0a0B");

    const uint64 frames = 4800000000ull;
    for (int16 order : {int16(0), int16(1)}) {
        const std::vector<uint8> b = writeBlock(set, -1, order);
        ASSERT_EQ(b.size(), 802u);
        EXPECT_EQ(std::string(b.begin(), b.begin() + 256), std::string(256, 'd'));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 256)), "Originator");
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 288)), "REF42");
        uint64 low = 0, high = 0;
        for (int i = 0; i < 4; i++) {
            const int shift = order ? 24 - 8 * i : 8 * i;
            low |= uint64(b[338 + i]) << shift;
            high |= uint64(b[342 + i]) << shift;
        }
        EXPECT_EQ(low | (high << 32), frames) << order;
        EXPECT_EQ(b[order ? 347 : 346], 1) << "version";
        EXPECT_EQ(b[order ? 346 : 347], 0) << "version";
        EXPECT_EQ(b[348], 0x0A);
        EXPECT_EQ(b[349], 0x0B);
        for (size_t i = 350; i < 602; i++) ASSERT_EQ(b[i], 0) << i;
    }
}

TEST(ABroadcastChunkHandlerTest, RoundTripKeepsEveryField) {
    KrMedia::PAttributes source;
    setText(source, kAttrAudioBWFDescription, "Field recording");
    setText(source, kAttrMediaAuthor, "Someone");
    setText(source, kAttrAudioBWFOrigRef, "CC0001");
    setText(source, kAttrAudioBWFCodingHistory, "A=PCM,F=48000,W=24,M=stereo");
    setNumber(source, kAttrAudioSampleRate, 48000.0);
    setNumber(source, kAttrAudioOriginTime, 3.5);
    const uint32 date = CmTime::fromLocal(CmDate(2, 3, 2011), 4, 5, 6).getSeconds();
    setInteger(source, kAttrAudioRecordDate, date);
    std::string umid;
    for (int i = 0; i < 32; i++) umid += "A5";
    setText(source, kAttrAudioMUID, umid);

    for (int16 order : {int16(0), int16(1)}) {
        FMemoryStream stream;
        stream.byteOrder = order;
        ASSERT_TRUE(ABroadcastChunkHandler(source).write(&stream, -1));
        stream.seek(0, 0);
        KrMedia::PAttributes target;
        setNumber(target, kAttrAudioSampleRate, 48000.0);
        ASSERT_TRUE(ABroadcastChunkHandler(target).read(&stream, stream.getSize()));
        EXPECT_EQ(textOf(target, kAttrAudioBWFDescription), "Field recording");
        EXPECT_EQ(textOf(target, kAttrMediaAuthor), "Someone");
        EXPECT_EQ(textOf(target, kAttrAudioBWFOrigRef), "CC0001");
        EXPECT_EQ(flagsOf(target, kAttrAudioBWFOrigRef), kAttrFlagsInfo);
        EXPECT_EQ(textOf(target, kAttrAudioBWFCodingHistory), "A=PCM,F=48000,W=24,M=stereo");
        EXPECT_EQ(textOf(target, kAttrAudioMUID), umid);
        TaggedValue value;
        ASSERT_EQ(target.getAttribute(kAttrAudioOriginTime, value), 0);
        EXPECT_DOUBLE_EQ(value.getFloatValue(), 3.5);
        ASSERT_EQ(target.getAttribute(kAttrAudioRecordDate, value), 0);
        EXPECT_EQ(value.getIntValue(), int64(date));
        EXPECT_EQ(flagsOf(target, kAttrAudioRecordDate), kAttrFlagsInfo);
    }
}

TEST(ABroadcastChunkHandlerTest, DateAndTimeFieldsGiveTheRecordDate) {
    KrMedia::PAttributes set;
    readBlock(set, BextBlock().put(320, "2007:05:31").put(330, "14:03:09").bytes, 602);
    TaggedValue value;
    ASSERT_EQ(set.getAttribute(kAttrAudioRecordDate, value), 0);
    const CmTime time = CmTime::fromSeconds(static_cast<uint32>(value.getIntValue()));
    EXPECT_EQ(time.localDate().getDayNumber(), CmDate(31, 5, 2007).getDayNumber());
    const CmTime local = time.toLocal();
    EXPECT_EQ(local.hour(), 14);
    EXPECT_EQ(local.minute(), 3);
    EXPECT_EQ(local.second(), 9);

    // And written back as the same two texts.
    const std::vector<uint8> bytes = writeBlock(set);
    EXPECT_EQ(std::string(bytes.begin() + 320, bytes.begin() + 338), "2007:05:3114:03:09");

    // Other spellings of the same moment: loose numbers, the language's own date form.
    for (const char* dateText : {" 2007:5:31", "2007/05/31", "May 31 07"}) {
        KrMedia::PAttributes other;
        readBlock(other, BextBlock().put(320, dateText).put(330, "14:3:9").bytes, 602);
        TaggedValue otherValue;
        ASSERT_EQ(other.getAttribute(kAttrAudioRecordDate, otherValue), 0) << dateText;
        EXPECT_EQ(otherValue.getIntValue(), value.getIntValue()) << dateText;
    }
}

TEST(ABroadcastChunkHandlerTest, DateWithoutTimeIsMidnightAndUnreadableFieldsSetNothing) {
    KrMedia::PAttributes dated;
    readBlock(dated, BextBlock().put(320, "1999:12:24").bytes, 602);
    TaggedValue value;
    ASSERT_EQ(dated.getAttribute(kAttrAudioRecordDate, value), 0);
    const CmTime local = CmTime::fromSeconds(static_cast<uint32>(value.getIntValue())).toLocal();
    EXPECT_EQ(local.hour() * 3600 + local.minute() * 60 + local.second(), 0);

    struct Row {
        const char* date;
        const char* time;
    };
    for (const Row& row : {Row{"garbage!!", ""}, Row{"", "xx:yy"}, Row{"2007:02:30", ""},
                           Row{"2007:05:31", "25:61:00"}, Row{"9999999999", ""},
                           Row{"", ""}}) {
        KrMedia::PAttributes set;
        readBlock(set, BextBlock().put(320, row.date).put(330, row.time).bytes, 602);
        EXPECT_FALSE(set.contains(kAttrAudioRecordDate)) << row.date << " / " << row.time;
    }
}

TEST(ABroadcastChunkHandlerTest, TimeReferenceBecomesSecondsOrSamples) {
    struct Row {
        uint32 low;
        uint32 high;
        double rate;  // 0: no rate attribute; -1: a rate of 0
        double seconds;
        int64 samples;  // -1: no temporary samples
    };
    const Row rows[] = {
        {0, 0, 44100.0, -1.0, -1},          // no origin time
        {88200, 0, 44100.0, 2.0, -1},
        {88200, 0, 0.0, -1.0, 88200},
        {88200, 0, -1.0, -1.0, 88200},      // a rate of 0 is not divided by
        {0, 1, 0.0, -1.0, int64(1) << 32},  // the high half counts
    };
    for (const Row& row : rows) {
        KrMedia::PAttributes set;
        if (row.rate > 0.0) setNumber(set, kAttrAudioSampleRate, row.rate);
        if (row.rate < 0.0) setNumber(set, kAttrAudioSampleRate, 0.0);
        readBlock(set, BextBlock().put32(338, row.low).put32(342, row.high).bytes, 602);
        TaggedValue value;
        if (row.seconds < 0.0) {
            EXPECT_FALSE(set.contains(kAttrAudioOriginTime)) << row.low;
        } else {
            ASSERT_EQ(set.getAttribute(kAttrAudioOriginTime, value), 0);
            EXPECT_DOUBLE_EQ(value.getFloatValue(), row.seconds);
        }
        if (row.samples < 0) {
            EXPECT_FALSE(set.contains(kAttrTempOriginTimeSamples)) << row.low;
        } else {
            ASSERT_EQ(set.getAttribute(kAttrTempOriginTimeSamples, value), 0);
            EXPECT_EQ(value.getIntValue(), row.samples);
        }
    }
}

TEST(ABroadcastChunkHandlerTest, UmidReadsAsUpperCaseHexUpToItsLastNonZeroByte) {
    BextBlock block;
    for (int i = 0; i < 32; i++) block.bytes[348 + size_t(i)] = static_cast<uint8>(0xF0 + (i % 16));
    KrMedia::PAttributes set;
    readBlock(set, block.bytes, 602);
    const std::string text = textOf(set, kAttrAudioMUID);
    ASSERT_EQ(text.size(), 64u);
    EXPECT_EQ(text.substr(0, 6), "F0F1F2");
    EXPECT_EQ(text.substr(58), "FDFEFF");
    EXPECT_EQ(flagsOf(set, kAttrAudioMUID), kAttrFlagsInfo);

    KrMedia::PAttributes empty;
    readBlock(empty, BextBlock().bytes, 602);
    EXPECT_FALSE(empty.contains(kAttrAudioMUID));
    EXPECT_EQ(empty.countAttributes(), 0);
}

TEST(ABroadcastChunkHandlerTest, OnlyWellFormedUmidTextIsWritten) {
    struct Row {
        std::string text;
        std::vector<uint8> expected;  // leading bytes; the rest of the field is zero
    };
    const Row rows[] = {
        {"abCD01", {0xAB, 0xCD, 0x01}},
        {"ABC", {}},     // odd length
        {"ZZ12", {}},    // not hexadecimal
        {std::string(140, '1'), std::vector<uint8>(64, 0x11)},  // cut at 64 bytes
    };
    for (const Row& row : rows) {
        KrMedia::PAttributes set;
        setText(set, kAttrAudioMUID, row.text);
        const std::vector<uint8> bytes = writeBlock(set);
        for (size_t i = 0; i < 64; i++) {
            const uint8 want = i < row.expected.size() ? row.expected[i] : 0;
            ASSERT_EQ(bytes[348 + i], want) << row.text << " byte " << i;
        }
        EXPECT_EQ(bytes[412], 0);
    }
}

TEST(ABroadcastChunkHandlerTest, ReadStaysWithinTheChunk) {
    // A chunk of 400 bytes: the UMID byte at 400 and the bytes after 602 lie outside it.
    BextBlock block;
    block.put(0, "inside");
    block.bytes[400] = 0x77;
    block.bytes.resize(900, 'Z');
    {
        KrMedia::PAttributes set;
        FMemoryStream stream(block.bytes.data(), static_cast<int32>(block.bytes.size()), true);
        ASSERT_TRUE(ABroadcastChunkHandler(set).read(&stream, 400));
        EXPECT_EQ(stream.tell(), 400);
        EXPECT_EQ(textOf(set, kAttrAudioBWFDescription), "inside");
        EXPECT_FALSE(set.contains(kAttrAudioBWFCodingHistory));
        EXPECT_FALSE(set.contains(kAttrAudioMUID));
    }
    {
        // A length far beyond the stream reads only what is there.
        KrMedia::PAttributes set;
        FMemoryStream stream(block.bytes.data(), static_cast<int32>(block.bytes.size()), true);
        ASSERT_TRUE(ABroadcastChunkHandler(set).read(&stream, 0x7FFFFFFFFFFFll));
        EXPECT_EQ(textOf(set, kAttrAudioBWFCodingHistory), std::string(298, 'Z'));
    }
    {
        KrMedia::PAttributes set;
        EXPECT_FALSE(ABroadcastChunkHandler(set).read(nullptr, 602));
        EXPECT_FALSE(ABroadcastChunkHandler(set).write(nullptr, -1));
        FMemoryStream stream(block.bytes.data(), static_cast<int32>(block.bytes.size()), true);
        EXPECT_TRUE(ABroadcastChunkHandler(set).read(&stream, -5));
        EXPECT_EQ(set.countAttributes(), 0);
    }
}

TEST(ABroadcastChunkHandlerTest, ARefusedWriteIsReported) {
    uint8 block[100] = {};
    FMemoryStream readOnly(block, int32(sizeof block), true);
    KrMedia::PAttributes set;
    setText(set, kAttrAudioBWFDescription, "x");
    EXPECT_FALSE(ABroadcastChunkHandler(set).write(&readOnly, -1));
    EXPECT_EQ(block[0], 0);
}

TEST(ABroadcastChunkHandlerTest, OriginTimeIsWrittenAtTheFileRateOrTheDefault) {
    struct Row {
        double rate;  // 0: no rate attribute
        double seconds;
        uint32 low;
    };
    for (const Row& row : {Row{0.0, 2.0, 88200}, Row{48000.0, 2.0, 96000},
                           Row{48000.0, -3.0, 0}, Row{44100.0, 1e-6, 0}}) {
        KrMedia::PAttributes set;
        if (row.rate > 0.0) setNumber(set, kAttrAudioSampleRate, row.rate);
        setNumber(set, kAttrAudioOriginTime, row.seconds);
        const std::vector<uint8> b = writeBlock(set);
        const uint32 low = uint32(b[338]) | uint32(b[339]) << 8 | uint32(b[340]) << 16 |
                           uint32(b[341]) << 24;
        EXPECT_EQ(low, row.low) << row.rate << " " << row.seconds;
    }
}

TEST(ABroadcastOriginTimeTest, ConversionsBetweenRates) {
    struct Row {
        double fileRate;
        double projectRate;
        double seconds;
        double toProject;
        double toFile;
    };
    const Row rows[] = {
        {44100, 44100, 90000, 90000, 3600},          // equal rates: folded into one day
        {44100, 0, 2.5, 2.5, 2.5},                   // no project rate
        {48000, 44100, 2.0, 96000.0 / 44100, 88200.0 / 48000},
        // Beyond one day the folded value is converted, so the result stays in the day.
        {48000, 44100, 90000, 90000.0 * 48000 / 44100, 3600.0 * 44100 / 48000},
        {44100, 44100, -10, -10, 86390},
        {0, 44100, 5, 0, 5},
    };
    for (const Row& row : rows) {
        EXPECT_DOUBLE_EQ(originTimeToProjectAt(row.fileRate, row.projectRate, row.seconds),
                         row.toProject)
            << row.fileRate << "/" << row.projectRate << " " << row.seconds;
        EXPECT_DOUBLE_EQ(originTimeToFileAt(row.fileRate, row.projectRate, row.seconds),
                         row.toFile)
            << row.fileRate << "/" << row.projectRate << " " << row.seconds;
    }
}

TEST(ABroadcastOriginTimeTest, WithoutTransportOnlyTheDayFoldApplies) {
    ASSERT_EQ(TGTransport::get(), nullptr);
    EXPECT_DOUBLE_EQ(originTimeToFile(48000, 90000), 3600);
    EXPECT_DOUBLE_EQ(originTimeToFile(48000, 12.25), 12.25);
    EXPECT_DOUBLE_EQ(originTimeToProject(48000, 90000), 90000);
}

TEST(ABroadcastAttrControllerTest, WithoutASetItFillsTheDefaults) {
    FDefaults* section = FDefaultPool::program().getSection(ABroadcastAttrController::kPreferenceSection);
    ASSERT_NE(section, nullptr);
    section->clearValues();

    CmDate today;
    today.setToday();
    ABroadcastAttrController controller;
    KrMedia::PAttributes& set = *controller.getAttributes();
    EXPECT_EQ(textOf(set, kAttrAudioBWFDescription), "Description");
    EXPECT_EQ(textOf(set, kAttrMediaAuthor), "Author");
    EXPECT_EQ(textOf(set, kAttrAudioBWFOrigRef), "CCOOONNNNNNNNNNNNHHMMSSRRRRRRRRR");
    EXPECT_EQ(flagsOf(set, kAttrAudioBWFDescription), 0u);
    EXPECT_EQ(flagsOf(set, kAttrMediaAuthor), 0u);
    EXPECT_EQ(flagsOf(set, kAttrAudioBWFOrigRef), kAttrFlagsInfo);
    EXPECT_EQ(flagsOf(set, kAttrAudioRecordDate), kAttrFlagsInfo);
    TaggedValue value;
    ASSERT_EQ(set.getAttribute(kAttrAudioRecordDate, value), 0);
    const CmDate recorded = CmTime::fromSeconds(uint32(value.getIntValue())).localDate();
    // Midnight may pass between the two readings.
    EXPECT_LE(recorded.getDayNumber() - today.getDayNumber(), 1u);

    // Texts kept in the defaults pool take the place of the defaults.
    section->setString(ABroadcastAttrController::kAuthorKey, "Studio B");
    ABroadcastAttrController second(nullptr);
    EXPECT_EQ(textOf(*second.getAttributes(), kAttrMediaAuthor), "Studio B");
    EXPECT_EQ(textOf(*second.getAttributes(), kAttrAudioBWFDescription), "Description");
    section->clearValues();
}

TEST(ABroadcastAttrControllerTest, HoldsAReferenceToAGivenSetAndClonesShareIt) {
    auto* set = new KrMedia::PAttributes;
    {
        ABroadcastAttrController controller(set);
        EXPECT_EQ(set->getRefCount(), 2);
        EXPECT_EQ(set->countAttributes(), 0);  // a given set is not filled
        CmObject* copy = controller.clone();
        auto* cloned = static_cast<ABroadcastAttrController*>(copy);
        EXPECT_EQ(cloned->getAttributes(), set);
        EXPECT_EQ(set->getRefCount(), 3);
        copy->release();
        EXPECT_EQ(set->getRefCount(), 2);

        controller.setRecordDate(CmDate(31, 5, 2007), CmTime(14, 3, 9));
        TaggedValue value;
        ASSERT_EQ(set->getAttribute(kAttrAudioRecordDate, value), 0);
        EXPECT_EQ(value.getIntValue(),
                  int64(CmTime::fromLocal(CmDate(31, 5, 2007), 14, 3, 9).getSeconds()));
    }
    EXPECT_EQ(set->getRefCount(), 1);
    set->release();
}

TEST(ABroadcastAttrControllerTest, EditedValuesReachTheAttributesByTag) {
    auto* set = new KrMedia::PAttributes;
    ABroadcastAttrController controller(set);
    set->release();
    const uint32 before = CmTime::fromLocal(CmDate(2, 1, 2010), 8, 30, 15).getSeconds();
    setInteger(*set, kAttrAudioRecordDate, before);

    auto edit = [&](int32 tag, const char* text) {
        UStringValue value(text);
        value.setTag(tag);
        controller.update(&value, 1);
    };
    edit(0, "A description");
    edit(1, "An originator");
    edit(2, "A reference");
    EXPECT_EQ(textOf(*set, kAttrAudioBWFDescription), "A description");
    EXPECT_EQ(textOf(*set, kAttrMediaAuthor), "An originator");
    EXPECT_EQ(textOf(*set, kAttrAudioBWFOrigRef), "A reference");
    EXPECT_EQ(flagsOf(*set, kAttrAudioBWFOrigRef), kAttrFlagsInfo);

    TaggedValue value;
    auto recordDate = [&]() {
        EXPECT_EQ(set->getAttribute(kAttrAudioRecordDate, value), 0);
        return uint32(value.getIntValue());
    };
    edit(3, "2007/05/31");  // keeps 08:30:15
    EXPECT_EQ(recordDate(), CmTime::fromLocal(CmDate(31, 5, 2007), 8, 30, 15).getSeconds());
    edit(4, "14:03:09");  // keeps 31 May 2007
    EXPECT_EQ(recordDate(), CmTime::fromLocal(CmDate(31, 5, 2007), 14, 3, 9).getSeconds());

    // Unreadable texts, other tags and objects that are no values change nothing.
    const int32 count = set->countAttributes();
    edit(3, "no date here");
    edit(4, "no time");
    edit(9, "ignored");
    CmObject notAValue;
    controller.update(&notAValue, 1);
    controller.update(nullptr, 1);
    EXPECT_EQ(recordDate(), CmTime::fromLocal(CmDate(31, 5, 2007), 14, 3, 9).getSeconds());
    EXPECT_EQ(set->countAttributes(), count);
    EXPECT_EQ(textOf(*set, kAttrAudioBWFDescription), "A description");
}

TEST(ABroadcastAttrControllerTest, CanBeMadeByName) {
    CmObject* object = createObjectByName("ABroadcastAttrController");
    ASSERT_NE(object, nullptr);
    ASSERT_TRUE(object->isA("ABroadcastAttrController"));
    EXPECT_TRUE(static_cast<ABroadcastAttrController*>(object)->getAttributes()->contains(
        kAttrAudioBWFOrigRef));
    object->release();
}

TEST(ABroadcastFileTypeTest, DescribesBroadcastWaveFiles) {
    const FFileType& type = getBroadcastWaveFileType();
    EXPECT_STREQ(type.getDescription().getText(), "Broadcast Wave File");
    EXPECT_EQ(type.getTypeCode(), FFileType::typeCodeFromText("WAVE"));
    EXPECT_STREQ(type.getExtension().getText(), "wav");
    EXPECT_STREQ(type.getMimeType().getText(), "audio/wav");
    EXPECT_STREQ(type.getSecondMimeType().getText(), "audio/x-wav");
}

TEST(ABroadcastChunkHandlerTest, OutsideLibraryReadsOurFields) {
    KrMedia::PAttributes set;
    setText(set, kAttrAudioBWFDescription, "Ours");
    setText(set, kAttrMediaAuthor, "Writer");
    setText(set, kAttrAudioBWFOrigRef, "R-1");
    setNumber(set, kAttrAudioSampleRate, 44100.0);
    setNumber(set, kAttrAudioOriginTime, 2.0);
    setText(set, kAttrAudioMUID, "0102030405");
    setInteger(set, kAttrAudioRecordDate, CmTime::fromLocal(CmDate(31, 5, 2007), 14, 3, 9).getSeconds());
    // 201 characters: an odd chunk, so the pad byte decides whether "fmt " is found.
    setText(set, kAttrAudioBWFCodingHistory, std::string(201, 'H'));

    const std::vector<uint8> bext = writeBlock(set);
    ASSERT_EQ(bext.size(), 803u);
    std::vector<uint8> file;
    putId(file, "RIFF");
    putLe32(file, 0);
    putId(file, "WAVE");
    putId(file, "bext");
    putLe32(file, uint32(bext.size()));
    file.insert(file.end(), bext.begin(), bext.end());
    file.push_back(0);
    putId(file, "fmt ");
    putLe32(file, 16);
    for (uint32 word : {0x00010001u, 44100u, 88200u, 0x00100002u}) putLe32(file, word);
    putId(file, "data");
    putLe32(file, 4);
    putLe32(file, 0x7FFF0100);
    const uint32 riffSize = uint32(file.size() - 8);
    for (int i = 0; i < 4; i++) file[4 + size_t(i)] = static_cast<uint8>(riffSize >> (8 * i));

    ScratchFile scratch("bext_ours_");
    {
        std::ofstream out(scratch.path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    }
    SF_INFO info{};
    SNDFILE* handle = sf_open(scratch.path.c_str(), SFM_READ, &info);
    ASSERT_NE(handle, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.frames, 2);
    EXPECT_EQ(info.samplerate, 44100);
    SF_BROADCAST_INFO broadcast{};
    EXPECT_EQ(sf_command(handle, SFC_GET_BROADCAST_INFO, &broadcast, sizeof broadcast), SF_TRUE);
    sf_close(handle);
    EXPECT_STREQ(broadcast.description, "Ours");
    EXPECT_STREQ(broadcast.originator, "Writer");
    EXPECT_STREQ(broadcast.originator_reference, "R-1");
    EXPECT_EQ(std::string(broadcast.origination_date, 10), "2007:05:31");
    EXPECT_EQ(std::string(broadcast.origination_time, 8), "14:03:09");
    EXPECT_EQ(broadcast.time_reference_low, 88200u);
    EXPECT_EQ(broadcast.time_reference_high, 0u);
    EXPECT_EQ(broadcast.version, 1);
    EXPECT_EQ(std::memcmp(broadcast.umid, "\x01\x02\x03\x04\x05\x00", 6), 0);
    EXPECT_EQ(std::string(broadcast.coding_history, 201), std::string(201, 'H'));
}

TEST(ABroadcastChunkHandlerTest, WeReadTheOutsideLibrarysChunk) {
    ScratchFile scratch("bext_theirs_");
    SF_BROADCAST_INFO broadcast{};
    std::strcpy(broadcast.description, "Theirs");
    std::strcpy(broadcast.originator, "Other writer");
    std::strcpy(broadcast.originator_reference, "REF-9");
    std::memcpy(broadcast.origination_date, "2007:05:31", 10);
    std::memcpy(broadcast.origination_time, "14:03:09", 8);
    broadcast.time_reference_low = 96000;
    broadcast.version = 1;
    for (int i = 0; i < 32; i++) broadcast.umid[i] = static_cast<char>(i + 1);
    std::strcpy(broadcast.coding_history, "A=PCM,F=48000\r\n");
    broadcast.coding_history_size = uint32(std::strlen(broadcast.coding_history));

    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* handle = sf_open(scratch.path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(handle, nullptr) << sf_strerror(nullptr);
    ASSERT_EQ(sf_command(handle, SFC_SET_BROADCAST_INFO, &broadcast, sizeof broadcast), SF_TRUE);
    const short frames[4] = {1, 2, 3, 4};
    EXPECT_EQ(sf_write_short(handle, frames, 4), 4);
    sf_close(handle);

    std::ifstream in(scratch.path, std::ios::binary);
    const std::vector<uint8> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(file.size(), 12u);
    size_t at = 12;
    int64 dataAt = -1;
    int64 length = 0;
    while (at + 8 <= file.size()) {
        const uint32 size = uint32(file[at + 4]) | uint32(file[at + 5]) << 8 |
                            uint32(file[at + 6]) << 16 | uint32(file[at + 7]) << 24;
        if (std::memcmp(file.data() + at, "bext", 4) == 0) {
            dataAt = int64(at + 8);
            length = size;
            break;
        }
        at += 8 + size + (size & 1);
    }
    ASSERT_GE(dataAt, 0) << "no bext chunk";

    KrMedia::PAttributes set;
    setNumber(set, kAttrAudioSampleRate, 48000.0);
    FMemoryStream stream(file.data(), static_cast<int32>(file.size()), true);
    stream.seek(dataAt, 0);
    ASSERT_TRUE(ABroadcastChunkHandler(set).read(&stream, length));
    EXPECT_EQ(textOf(set, kAttrAudioBWFDescription), "Theirs");
    EXPECT_EQ(textOf(set, kAttrMediaAuthor), "Other writer");
    EXPECT_EQ(textOf(set, kAttrAudioBWFOrigRef), "REF-9");
    // The library appends a line of its own to the history.
    EXPECT_EQ(textOf(set, kAttrAudioBWFCodingHistory).rfind("A=PCM,F=48000\r\nA=PCM", 0), 0u);
    std::string umid;
    for (int i = 1; i <= 32; i++) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", i);
        umid += digits;
    }
    EXPECT_EQ(textOf(set, kAttrAudioMUID), umid);
    TaggedValue value;
    ASSERT_EQ(set.getAttribute(kAttrAudioOriginTime, value), 0);
    EXPECT_DOUBLE_EQ(value.getFloatValue(), 2.0);
    ASSERT_EQ(set.getAttribute(kAttrAudioRecordDate, value), 0);
    EXPECT_EQ(value.getIntValue(), int64(CmTime::fromLocal(CmDate(31, 5, 2007), 14, 3, 9).getSeconds()));
}

TEST(ABroadcastChunkHandlerTest, RandomBlocksAreReadWithinTheirLength) {
    std::uint32_t seed = 4711;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int round = 0; round < 500; ++round) {
        std::vector<uint8> bytes(next() % 1200);
        for (uint8& byte : bytes) byte = static_cast<uint8>(next() % 4 ? next() : 0);
        const int64 length = int64(next() % 1400);
        KrMedia::PAttributes set;
        if (next() % 2) setNumber(set, kAttrAudioSampleRate, double(next() % 3) * 22050.0);
        FMemoryStream stream(bytes.data(), static_cast<int32>(bytes.size()), true);
        ASSERT_TRUE(ABroadcastChunkHandler(set).read(&stream, length));
        ASSERT_LE(stream.tell(), std::min<int64>(length, int64(bytes.size()))) << round;
        // Whatever was read is written back at the natural size without trouble.
        FMemoryStream out;
        ASSERT_TRUE(ABroadcastChunkHandler(set).write(&out, -1));
        ASSERT_EQ(out.getSize(), ABroadcastChunkHandler(set).getSize());
    }
}
