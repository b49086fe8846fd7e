#include "vizo/source/audiofile/aifffilehandler.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "frame/source/base/fattributevalue.h"
#include "frame/source/storage/ffiletype.h"
#include "frame/source/storage/fmemorystream.h"
#include "frame/source/storage/fnpath.h"
#include "frame/source/storage/fstream.h"
#include "tests/support/nativefolderpath.h"
#include "tests/support/tempfolder.h"
#include "vizo/source/audiofile/audioaccessor.h"
#include "vizo/source/audiofile/audioattributes.h"
#include "vizo/source/audiofile/audiofile.h"
#include "vizo/source/media/attributes/attributeitemlist.h"
#include "vizo/source/media/attributes/pattributes.h"

namespace {

using Krelthorn::int16;
using Krelthorn::int32;
using Krelthorn::int64;
using Krelthorn::uint32;
using Bytes = std::vector<std::uint8_t>;

// --- building files byte by byte (big-endian) ---

void aiftPut32(Bytes& b, uint32 v) {
    for (int i = 3; i >= 0; --i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void aiftPut16(Bytes& b, uint32 v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}
void aiftPutId(Bytes& b, const char* id) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(id[i]));
}
uint32 aiftGet32(const Bytes& b, size_t at) {
    return (static_cast<uint32>(b[at]) << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
}
uint32 aiftGet16(const Bytes& b, size_t at) { return (b[at] << 8) | b[at + 1]; }
bool aiftIdAt(const Bytes& b, size_t at, const char* id) {
    return b.size() >= at + 4 && std::memcmp(b.data() + at, id, 4) == 0;
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

void aiftChunk(Bytes& b, const char* id, const Bytes& data, bool padOdd = true) {
    aiftPutId(b, id);
    aiftPut32(b, static_cast<uint32>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    if (padOdd && (data.size() & 1)) b.push_back(0);
}

Bytes aiftRate(double rate) {
    std::uint8_t bytes[10] = {};
    AIFFFileHandler::encodeExtended(rate, bytes);
    return Bytes(bytes, bytes + 10);
}

// COMM data; with a compression the AIFC fields follow.
Bytes aiftComm(uint32 channels, uint32 frames, uint32 bits, const Bytes& rate,
               const char* compression = nullptr, const char* name = "") {
    Bytes c;
    aiftPut16(c, channels);
    aiftPut32(c, frames);
    aiftPut16(c, bits);
    c.insert(c.end(), rate.begin(), rate.end());
    if (compression) {
        aiftPutId(c, compression);
        const auto length = static_cast<std::uint8_t>(std::strlen(name));
        c.push_back(length);
        c.insert(c.end(), name, name + length);
        if (!(length & 1)) c.push_back(0);
    }
    return c;
}

Bytes aiftSsnd(uint32 offset, const Bytes& samples) {
    Bytes s;
    aiftPut32(s, offset);
    aiftPut32(s, 0);
    s.resize(s.size() + offset, 0);
    return s + samples;
}

Bytes aiftForm(const Bytes& body, const char* form = "AIFF") {
    Bytes b;
    aiftPutId(b, "FORM");
    aiftPut32(b, static_cast<uint32>(body.size() + 4));
    aiftPutId(b, form);
    return b + body;
}

// A plain AIFF file: COMM, the extra chunks, SSND with `frames` frames of a pattern.
Bytes aiftFile(uint32 channels, uint32 bits, double rate, uint32 frames,
               const Bytes& extraChunks = {}) {
    Bytes body;
    aiftChunk(body, "COMM", aiftComm(channels, frames, bits, aiftRate(rate)));
    body = body + extraChunks;
    Bytes samples(frames * channels * ((bits + 7) / 8));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::uint8_t>(i * 13 + 1);
    aiftChunk(body, "SSND", aiftSsnd(0, samples));
    return aiftForm(body);
}

struct AiftParsed {
    bool parsed = false;
    CmRef<AudioFile> file;
    int64 dataOffset = 0;
};

AiftParsed aiftParse(const Bytes& bytes) {
    AiftParsed result;
    result.file = CmRef<AudioFile>(new AudioFile(nullptr, false));
    AIFFFileHandler handler(*result.file);
    FMemoryStream stream(bytes.data(), static_cast<int32>(bytes.size()), true);
    result.file->setFileFlags(AudioFile::kLoading, true);
    result.parsed = handler.parseHeader(stream);
    result.file->setFileFlags(AudioFile::kLoading, false);
    result.dataOffset = handler.getDataOffset();
    return result;
}

int64 aiftInt(AudioFile& file, const char* name) {
    int64 value = -12345;
    file.getIntAttribute(name, value);
    return value;
}

double aiftFloat(AudioFile& file, const char* name) {
    double value = -12345.0;
    file.getFloatAttribute(name, value);
    return value;
}

void aiftSetInt(AudioFile& file, const char* name, int64 value, uint32 flags = 0) {
    TaggedValue tagged;
    tagged.setInt(value);
    file.getAttributeSet().setAttribute(name, tagged, flags);
}

void aiftSetFloat(AudioFile& file, const char* name, double value) {
    TaggedValue tagged;
    tagged.setFloat(value);
    file.getAttributeSet().setAttribute(name, tagged, 0);
}

void aiftSetText(AudioFile& file, const char* name, const char* text) {
    TaggedValue tagged;
    tagged.setText(text);
    file.getAttributeSet().setAttribute(name, tagged, 0);
}

// A file object without a path or handler, for a handler under test.
CmRef<AudioFile> aiftNewFile(int channels, int bits, float rate, bool isFloat = false) {
    CmRef<AudioFile> file(new AudioFile(nullptr, true));
    file->setChannels(static_cast<int16>(channels));
    file->setSampleSize(static_cast<int16>(bits));
    file->setSampleRate(rate);
    file->setSampleFormat(isFloat ? kSampleFormatFloat : kSampleFormatInteger);
    return file;
}

Bytes aiftStreamBytes(FMemoryStream& stream) {
    const auto* data = static_cast<const std::uint8_t*>(stream.getData());
    return Bytes(data, data + stream.getSize());
}

// A slice list of (start, length, reference time) triples, stored on the file.
void aiftSetSlices(AudioFile& file, const std::vector<std::array<float, 3>>& slices) {
    CmRef<AttributeItemList> list(new AttributeItemList);
    for (const auto& slice : slices) {
        CmRef<KrMedia::PAttributes> item(new KrMedia::PAttributes);
        const char* names[3] = {"AudioMarkerStart", "AudioMarkerEnd", "AudioMarkerRefTime"};
        for (int i = 0; i < 3; ++i) {
            TaggedValue value;
            value.setFloat(slice[static_cast<size_t>(i)]);
            item->setAttribute(names[i], value, 0);
        }
        list->appendItem(item->getInterface());
    }
    TaggedValue value;
    value.setInterface(static_cast<Krelthorn::FUnknown*>(list->getInterface()), false);
    file.getAttributeSet().setAttribute("AudioREXSliceList", value, 0);
}

// The slices of a file as (start, length, reference time); empty without a list.
std::vector<std::array<double, 3>> aiftSlices(AudioFile& file) {
    std::vector<std::array<double, 3>> result;
    auto* list = dynamic_cast<AttributeItemList*>(file.getObjectAttribute("AudioREXSliceList"));
    if (!list) return result;
    for (int32 i = 0; i < list->getItemCount(); ++i) {
        KrMedia::IAttributes* item = list->getItemAt(i);
        std::array<double, 3> values{-1, -1, -1};
        const char* names[3] = {"AudioMarkerStart", "AudioMarkerEnd", "AudioMarkerRefTime"};
        for (int k = 0; k < 3; ++k) {
            TaggedValue value;
            if (item->getAttribute(names[k], value) == Krelthorn::kResultOk &&
                value.getType() == TaggedValue::kFloat)
                values[static_cast<size_t>(k)] = value.getFloatValue();
        }
        result.push_back(values);
    }
    return result;
}

// --- the extended-precision rate ---

TEST(AIFFFileHandler, ExtendedRateRoundTripsForAudioRates) {
    for (double rate : {8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0, 88200.0,
                        96000.0, 176400.0, 192000.0, 44100.5, 0.001, 1.0e7}) {
        SCOPED_TRACE(rate);
        std::uint8_t bytes[10] = {};
        AIFFFileHandler::encodeExtended(rate, bytes);
        EXPECT_EQ(AIFFFileHandler::decodeExtended(bytes), rate);
        AIFFFileHandler::encodeExtended(-rate, bytes);
        EXPECT_EQ(AIFFFileHandler::decodeExtended(bytes), -rate);
    }
}

TEST(AIFFFileHandler, ExtendedRateBytes) {
    struct Case {
        double value;
        std::uint8_t bytes[10];
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {44100.0, {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}},
        {48000.0, {0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0}},
        {1.0, {0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}},
        {-1.0, {0xBF, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}},
        {0.0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {inf, {0x7F, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}},
        {-inf, {0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}},
        {std::nan(""), {0x7F, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        std::uint8_t bytes[10] = {};
        AIFFFileHandler::encodeExtended(c.value, bytes);
        EXPECT_EQ(0, std::memcmp(bytes, c.bytes, 10));
    }
    // An all-ones exponent reads as infinity whatever the mantissa says (NaN included).
    const std::uint8_t nanBytes[10] = {0x7F, 0xFF, 0xC0, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(AIFFFileHandler::decodeExtended(nanBytes), inf);
    const std::uint8_t negative[10] = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(AIFFFileHandler::decodeExtended(negative), -inf);
}

// --- new headers ---

TEST(AIFFFileHandler, NewHeaderLengths) {
    struct Case {
        const char* name;
        int bits;
        bool isFloat;
        bool broadcast;
        int rexSlices;  // -1: no slice list
        int64 length;
        const char* form;
        uint32 commSize;
        bool annotation;
    };
    const Case cases[] = {
        {"16-bit", 16, false, false, -1, 64, "AIFF", 18, true},
        {"24-bit", 24, false, false, -1, 64, "AIFF", 18, true},
        {"32-bit integer", 32, false, false, -1, 64, "AIFF", 18, true},
        {"float", 32, true, false, -1, 80, "AIFC", 44, false},
        {"broadcast chunk of 802 bytes", 16, false, true, -1, 868, "AIFF", 18, false},
        {"REX without slices", 16, false, false, 0, 1092, "AIFF", 18, true},
        {"REX, one slice", 16, false, false, 1, 1092 + 12, "AIFF", 18, true},
        {"REX, five slices", 24, false, false, 5, 1092 + 60, "AIFF", 18, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CmRef<AudioFile> file = aiftNewFile(2, c.bits, 48000.0f, c.isFloat);
        if (c.broadcast) aiftSetInt(*file, kAttrChunkBroadcast, 1, 1);
        if (c.rexSlices >= 0) {
            std::vector<std::array<float, 3>> slices;
            for (int i = 0; i < c.rexSlices; ++i)
                slices.push_back({1000.0f * i, 1000.0f, 3840.0f * i});
            aiftSetSlices(*file, slices);
        }
        AIFFFileHandler handler(*file);
        FMemoryStream stream;
        ASSERT_TRUE(handler.writeNewHeader(stream));
        const Bytes b = aiftStreamBytes(stream);
        ASSERT_EQ(static_cast<int64>(b.size()), c.length);
        EXPECT_EQ(handler.getDataOffset(), c.length);
        EXPECT_EQ(c.length % 4, 0);
        EXPECT_TRUE(aiftIdAt(b, 0, "FORM"));
        EXPECT_EQ(aiftGet32(b, 4), static_cast<uint32>(c.length));
        EXPECT_TRUE(aiftIdAt(b, 8, c.form));
        EXPECT_TRUE(aiftIdAt(b, 12, "COMM"));
        EXPECT_EQ(aiftGet32(b, 16), c.commSize);
        EXPECT_EQ(aiftGet16(b, 20), 2u);
        EXPECT_EQ(aiftGet32(b, 22), 0u);
        EXPECT_EQ(aiftGet16(b, 26), static_cast<uint32>(c.bits));
        EXPECT_EQ(Bytes(b.begin() + 28, b.begin() + 38), aiftRate(48000.0));
        size_t next = 38;
        if (c.isFloat) {
            EXPECT_TRUE(aiftIdAt(b, 38, "fl32"));
            EXPECT_EQ(b[42], 21u);
            EXPECT_EQ(std::string(b.begin() + 43, b.begin() + 64), "32-bit Floating Point");
            next = 64;
        }
        // Two bytes of annotation bring the samples to a multiple of 4 where needed.
        EXPECT_EQ(aiftIdAt(b, next, "ANNO"), c.annotation);
        if (c.annotation) {
            EXPECT_EQ(aiftGet32(b, next + 4), 2u);
            next += 10;
        }
        const size_t ssnd = static_cast<size_t>(c.length - 16);
        EXPECT_TRUE(aiftIdAt(b, ssnd, "SSND"));
        EXPECT_EQ(aiftGet32(b, ssnd + 4), 8u);
        EXPECT_EQ(aiftGet32(b, ssnd + 8), 0u);
        if (c.rexSlices >= 0) {
            EXPECT_TRUE(aiftIdAt(b, next, "APPL"));
            EXPECT_EQ(aiftGet32(b, next + 4), static_cast<uint32>(1020 + 12 * c.rexSlices));
            EXPECT_TRUE(aiftIdAt(b, next + 8, "REX "));
        }
        if (c.broadcast) {
            EXPECT_TRUE(aiftIdAt(b, next, "APPL"));
            EXPECT_EQ(aiftGet32(b, next + 4), 806u);
            EXPECT_TRUE(aiftIdAt(b, next + 8, "bext"));
        }
    }
}

TEST(AIFFFileHandler, CreateAccessDefaultsTheSampleFormat) {
    // Without a path the base cannot create a file; the attributes are set before.
    struct Case {
        int bits;
        int32 format;
        int64 expected;
    };
    const Case cases[] = {{32, 0, 2}, {16, 0, 1}, {8, 0, 1}, {32, 1, 1}, {24, 2, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        CmRef<AudioFile> file = aiftNewFile(1, c.bits, 44100.0f);
        file->setSampleFormat(c.format);
        aiftSetInt(*file, kAttrAudioByteOrder, 0);
        AIFFFileHandler handler(*file);
        EXPECT_EQ(handler.createAccess(kAudioAccessForReadWrite), nullptr);
        EXPECT_EQ(aiftInt(*file, kAttrAudioSampleFormat), c.expected);
        EXPECT_EQ(aiftInt(*file, kAttrAudioByteOrder), 1);
    }
}

// --- reading ---

TEST(AIFFFileHandler, ReadsFormats) {
    struct Case {
        const char* name;
        const char* form;
        const char* compression;
        uint32 channels, bits;
        double rate;
        int64 sampleSize, frameSize, sampleFormat, byteOrder;
        bool floatApp;
    };
    const Case cases[] = {
        {"8-bit mono", "AIFF", nullptr, 1, 8, 8000, 8, 1, 1, 1, false},
        {"12-bit reads as 16", "AIFF", nullptr, 1, 12, 22050, 16, 2, 1, 1, false},
        {"16-bit stereo", "AIFF", nullptr, 2, 16, 44100, 16, 4, 1, 1, false},
        {"20-bit reads as 24", "AIFF", nullptr, 2, 20, 48000, 24, 6, 1, 1, false},
        {"24-bit", "AIFF", nullptr, 6, 24, 96000, 24, 18, 1, 1, false},
        {"32-bit integer", "AIFF", nullptr, 2, 32, 192000, 32, 8, 1, 1, false},
        {"32-bit after the float application chunk", "AIFF", nullptr, 2, 32, 44100, 32, 8, 2, 1,
         true},
        {"16-bit after the float application chunk", "AIFF", nullptr, 1, 16, 44100, 16, 2, 1, 1,
         true},
        {"AIFC uncompressed", "AIFC", "NONE", 2, 16, 44100, 16, 4, 1, 1, false},
        {"AIFC fl32", "AIFC", "fl32", 2, 32, 48000, 32, 8, 2, 1, false},
        {"AIFC FL32 with a 16-bit field", "AIFC", "FL32", 1, 16, 48000, 32, 4, 2, 1, false},
        {"AIFC sowt", "AIFC", "sowt", 2, 16, 44100, 16, 4, 1, 0, false},
        {"AIFC sowt 24-bit", "AIFC", "sowt", 1, 24, 44100, 24, 3, 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes body;
        if (c.floatApp) {
            Bytes app;
            aiftPutId(app, "DQes");
            aiftChunk(body, "APPL", app);
        }
        aiftChunk(body, "COMM", aiftComm(c.channels, 10, c.bits, aiftRate(c.rate), c.compression,
                                         c.compression ? "x" : ""));
        const size_t ssndAt = 12 + body.size();
        aiftChunk(body, "SSND", aiftSsnd(4, Bytes(static_cast<size_t>(c.frameSize) * 10, 0)));
        AiftParsed r = aiftParse(aiftForm(body, c.form));
        ASSERT_TRUE(r.parsed);
        EXPECT_EQ(aiftInt(*r.file, kAttrMediaFrameCount), 10);
        EXPECT_EQ(aiftInt(*r.file, kAttrAudioChannels), static_cast<int64>(c.channels));
        EXPECT_EQ(aiftInt(*r.file, kAttrAudioSampleSize), c.sampleSize);
        EXPECT_EQ(aiftInt(*r.file, kAttrAudioFrameSize), c.frameSize);
        EXPECT_EQ(aiftInt(*r.file, kAttrAudioSampleFormat), c.sampleFormat);
        EXPECT_EQ(aiftInt(*r.file, kAttrAudioByteOrder), c.byteOrder);
        EXPECT_EQ(aiftInt(*r.file, kAttrAudioFrameFormat), 0);
        EXPECT_EQ(aiftFloat(*r.file, kAttrAudioSampleRate), c.rate);
        // Sample data starts behind the chunk head, the offset field and the offset.
        EXPECT_EQ(r.dataOffset, static_cast<int64>(ssndAt + 16 + 4));
        // Duration follows from frames and rate.
        EXPECT_DOUBLE_EQ(aiftFloat(*r.file, "MediaDuration"), 10.0 / c.rate);
    }
}

TEST(AIFFFileHandler, BadInputIsNotReadable) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    auto withComm = [](const Bytes& comm, const char* form = "AIFF") {
        Bytes body;
        aiftChunk(body, "COMM", comm);
        aiftChunk(body, "SSND", aiftSsnd(0, Bytes(8, 0)));
        return aiftForm(body, form);
    };
    Bytes noComm, noSsnd, ssndPastEnd, riff;
    aiftChunk(noComm, "SSND", aiftSsnd(0, Bytes(8, 0)));
    aiftChunk(noSsnd, "COMM", aiftComm(1, 4, 16, aiftRate(44100)));
    aiftChunk(ssndPastEnd, "COMM", aiftComm(1, 4, 16, aiftRate(44100)));
    {
        Bytes ssnd;
        aiftPut32(ssnd, 100000);
        aiftPut32(ssnd, 0);
        ssnd.resize(ssnd.size() + 8, 0);
        aiftChunk(ssndPastEnd, "SSND", ssnd);
    }
    aiftPutId(riff, "RIFF");
    aiftPut32(riff, 40);
    aiftPutId(riff, "AIFF");
    riff = riff + withComm(aiftComm(1, 4, 16, aiftRate(44100)));
    Bytes shortComm;
    aiftPut16(shortComm, 1);
    aiftPut32(shortComm, 4);
    aiftPut16(shortComm, 16);
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const Case cases[] = {
        {"empty", {}},
        {"form only", aiftForm({})},
        {"other form", withComm(aiftComm(1, 4, 16, aiftRate(44100)), "WAVE")},
        {"starts with another chunk", riff},
        {"no COMM", aiftForm(noComm)},
        {"no SSND", aiftForm(noSsnd)},
        {"SSND offset past the end", aiftForm(ssndPastEnd)},
        {"unknown compression", withComm(aiftComm(1, 4, 16, aiftRate(44100), "ulaw", "x"), "AIFC")},
        {"AIFC without a compression field", withComm(aiftComm(1, 4, 16, aiftRate(44100)), "AIFC")},
        {"COMM too short", withComm(shortComm)},
        {"rate NaN", withComm(aiftComm(1, 4, 16, aiftRate(nan)))},
        {"rate infinite", withComm(aiftComm(1, 4, 16, aiftRate(inf)))},
        {"rate 0", withComm(aiftComm(1, 4, 16, aiftRate(0)))},
        {"rate negative", withComm(aiftComm(1, 4, 16, aiftRate(-44100)))},
        {"rate below 1 Hz", withComm(aiftComm(1, 4, 16, aiftRate(0.5)))},
        {"rate above 10 MHz", withComm(aiftComm(1, 4, 16, aiftRate(2.0e7)))},
        {"no channels", withComm(aiftComm(0, 4, 16, aiftRate(44100)))},
        {"negative channels", withComm(aiftComm(0x8000, 4, 16, aiftRate(44100)))},
        {"sample size 0", withComm(aiftComm(1, 4, 0, aiftRate(44100)))},
        {"sample size 40", withComm(aiftComm(1, 4, 40, aiftRate(44100)))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AiftParsed r = aiftParse(c.bytes);
        EXPECT_FALSE(r.parsed);
    }
}

TEST(AIFFFileHandler, OddChunkIsReadWithOrWithoutItsPadByte) {
    for (bool padded : {true, false}) {
        SCOPED_TRACE(padded);
        Bytes odd;
        aiftChunk(odd, "junk", Bytes(3, 7), padded);
        const Bytes bytes = aiftFile(2, 16, 44100, 5, odd);
        AiftParsed r = aiftParse(bytes);
        ASSERT_TRUE(r.parsed);
        EXPECT_EQ(aiftInt(*r.file, kAttrMediaFrameCount), 5);
        EXPECT_EQ(r.dataOffset, static_cast<int64>(bytes.size() - 20));
    }
}

TEST(AIFFFileHandler, FloatApplicationChunkMeansNoPadBytes) {
    // After the application chunk an odd chunk is followed directly by the next, even when
    // that one starts with a zero byte.
    Bytes body;
    Bytes app;
    aiftPutId(app, "DQes");
    aiftChunk(body, "APPL", app);
    aiftChunk(body, "COMM", aiftComm(1, 3, 32, aiftRate(44100)));
    aiftChunk(body, "odd ", Bytes(1, 9), false);
    body.push_back(0);
    body.push_back('x');
    body.push_back('x');
    body.push_back('x');
    aiftPut32(body, 0);
    aiftChunk(body, "SSND", aiftSsnd(0, Bytes(12, 0)));
    AiftParsed r = aiftParse(aiftForm(body));
    ASSERT_TRUE(r.parsed);
    EXPECT_EQ(aiftInt(*r.file, kAttrAudioSampleFormat), 2);
    EXPECT_EQ(aiftInt(*r.file, kAttrMediaFrameCount), 3);
}

TEST(AIFFFileHandler, TwentyOtherChunksBehindTheDataEndTheWalk) {
    for (int junk : {19, 20}) {
        SCOPED_TRACE(junk);
        Bytes body;
        aiftChunk(body, "COMM", aiftComm(1, 4, 16, aiftRate(44100)));
        aiftChunk(body, "SSND", aiftSsnd(0, Bytes(8, 0)));
        for (int i = 0; i < junk; ++i)
            aiftChunk(body, "junk", Bytes(2, 0));
        // A broadcast chunk behind them shows whether the walk got there.
        Bytes bext;
        aiftPutId(bext, "bext");
        bext.resize(4 + 602, 0);
        std::memcpy(bext.data() + 4, "late", 4);
        aiftChunk(body, "APPL", bext);
        AiftParsed r = aiftParse(aiftForm(body));
        ASSERT_TRUE(r.parsed);
        EXPECT_EQ(r.file->hasAttribute(kAttrChunkBroadcast), junk < 20);
    }
}

// --- REX slices ---

TEST(AIFFFileHandler, RexSlicesRoundTrip) {
    CmRef<AudioFile> file = aiftNewFile(1, 16, 44100.0f);
    aiftSetSlices(*file, {{0.0f, 1000.9f, 0.0f}, {12025.0f, 2000.0f, 7680.0f}, {-5.0f, 3.0f, 1e12f}});
    aiftSetFloat(*file, "MusicalTempo", 123.4567);
    aiftSetInt(*file, "MusicalPPQBase", 15360);
    file->setReadOnly(true);
    AIFFFileHandler handler(*file);
    FMemoryStream stream;
    ASSERT_TRUE(handler.writeNewHeader(stream));
    EXPECT_FALSE(file->isReadOnly());
    Bytes b = aiftStreamBytes(stream);
    ASSERT_EQ(b.size(), 1092u + 36u);
    // Chunk data at 56: signature, magic, version 999, 0, count, tempo, PPQ, zeros, slices.
    EXPECT_EQ(aiftGet32(b, 60), 0xD1D1D1DAu);
    EXPECT_EQ(aiftGet16(b, 64), 999u);
    EXPECT_EQ(aiftGet32(b, 66), 0u);
    EXPECT_EQ(aiftGet16(b, 70), 3u);
    EXPECT_EQ(aiftGet32(b, 72), 123457u);
    EXPECT_EQ(aiftGet32(b, 76), 15360u);
    EXPECT_TRUE(std::all_of(b.begin() + 80, b.begin() + 1076, [](std::uint8_t x) { return x == 0; }));
    // Floats are truncated toward zero; values beyond 32 bits stop at the limit.
    EXPECT_EQ(aiftGet32(b, 1076), 0u);
    EXPECT_EQ(aiftGet32(b, 1080), 1000u);
    EXPECT_EQ(aiftGet32(b, 1088), 12025u);
    EXPECT_EQ(aiftGet32(b, 1100), static_cast<uint32>(-5));
    EXPECT_EQ(aiftGet32(b, 1108), 0x7FFFFFFFu);

    b.resize(b.size() + 200, 0);
    AiftParsed r = aiftParse(b);
    ASSERT_TRUE(r.parsed);
    EXPECT_EQ(aiftInt(*r.file, "ChunkREX"), 1);
    EXPECT_EQ(aiftInt(*r.file, "MusicalPPQBase"), 15360);
    EXPECT_DOUBLE_EQ(aiftFloat(*r.file, "MusicalTempo"), 123.457);
    const auto slices = aiftSlices(*r.file);
    ASSERT_EQ(slices.size(), 3u);
    EXPECT_EQ(slices[0], (std::array<double, 3>{0, 1000, 0}));
    EXPECT_EQ(slices[1], (std::array<double, 3>{12025, 2000, 7680}));
    // The stored limit reads back as the nearest float.
    EXPECT_EQ(slices[2], (std::array<double, 3>{-5, 3, static_cast<float>(2147483647)}));
}

// The data of a REX chunk written by hand: version, count, and slices after 1020 bytes.
Bytes aiftRexChunk(uint32 version, uint32 count, uint32 storedSlices, uint32 ppq = 480) {
    Bytes d;
    aiftPutId(d, "REX ");
    aiftPut32(d, 0xD1D1D1DA);
    aiftPut16(d, version);
    aiftPut32(d, 0);
    aiftPut16(d, count);
    aiftPut32(d, 90000);
    aiftPut32(d, ppq);
    d.resize(1020, 0);
    for (uint32 i = 0; i < storedSlices; ++i) {
        aiftPut32(d, 100 * i);
        aiftPut32(d, 50);
        aiftPut32(d, 960 * i);
    }
    return d;
}

TEST(AIFFFileHandler, RexChunkVariants) {
    struct Case {
        const char* name;
        Bytes chunk;
        bool rex;
        size_t slices;
        int64 ppq;
    };
    Bytes badMagic = aiftRexChunk(999, 2, 2);
    badMagic[4] = 0;
    const Bytes full = aiftRexChunk(999, 2, 2);
    const Bytes cut(full.begin(), full.begin() + 100);
    const Case cases[] = {
        {"version 999 with its PPQ base", aiftRexChunk(999, 2, 2), true, 2, 480},
        {"version 998 takes 960", aiftRexChunk(998, 2, 2), true, 2, 960},
        {"no slices", aiftRexChunk(999, 0, 0), false, 0, -12345},
        {"wrong magic", badMagic, false, 0, -12345},
        {"count beyond the chunk", aiftRexChunk(999, 60000, 3), true, 3, 480},
        {"count with no slice in the chunk", aiftRexChunk(999, 5, 0), false, 0, -12345},
        {"cut inside the head", cut, false, 0, -12345},
    };
    EXPECT_FALSE(aiftParse(aiftFile(1, 16, 44100, 4)).file->isReadOnly());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AiftParsed r = aiftParse(aiftFile(1, 16, 44100, 4, [&] {
            Bytes chunk;
            aiftChunk(chunk, "APPL", c.chunk);
            return chunk;
        }()));
        ASSERT_TRUE(r.parsed);
        // Any REX chunk makes the file read-only.
        EXPECT_TRUE(r.file->isReadOnly());
        EXPECT_EQ(r.file->hasAttribute("ChunkREX"), c.rex);
        EXPECT_EQ(r.file->hasAttribute("AudioREXSliceList"), c.rex);
        EXPECT_EQ(aiftInt(*r.file, "MusicalPPQBase"), c.ppq);
        const auto slices = aiftSlices(*r.file);
        ASSERT_EQ(slices.size(), c.slices);
        for (size_t i = 0; i < slices.size(); ++i)
            EXPECT_EQ(slices[i], (std::array<double, 3>{100.0 * i, 50, 960.0 * i}));
        if (c.rex) {
            EXPECT_DOUBLE_EQ(aiftFloat(*r.file, "MusicalTempo"), 90.0);
        }
    }
}

TEST(AIFFFileHandler, RateChangeScalesSlicePositions) {
    CmRef<AudioFile> file = aiftNewFile(1, 16, 44100.0f);
    aiftSetSlices(*file, {{0.0f, 1000.0f, 0.0f}, {12025.0f, 2000.0f, 7680.0f}});
    AIFFFileHandler handler(*file);
    handler.rateChanged(44100.0, 88200.0);
    auto slices = aiftSlices(*file);
    ASSERT_EQ(slices.size(), 2u);
    EXPECT_EQ(slices[0], (std::array<double, 3>{0, 2000, 0}));
    EXPECT_EQ(slices[1], (std::array<double, 3>{24050, 4000, 7680}));
    // Without a usable old rate nothing moves.
    handler.rateChanged(0.0, 44100.0);
    handler.rateChanged(std::nan(""), 44100.0);
    EXPECT_EQ(aiftSlices(*file), slices);
}

// --- loops ---

Bytes aiftMark(const std::vector<std::pair<int, uint32>>& markers) {
    Bytes m;
    aiftPut16(m, static_cast<uint32>(markers.size()));
    for (const auto& marker : markers) {
        aiftPut16(m, static_cast<uint32>(marker.first));
        aiftPut32(m, marker.second);
        // Names of odd and even length, the even ones with their pad byte.
        const std::string name = marker.first % 2 ? "ab" : "abc";
        m.push_back(static_cast<std::uint8_t>(name.size()));
        m.insert(m.end(), name.begin(), name.end());
        if (!(name.size() & 1)) m.push_back(0);
    }
    return m;
}

Bytes aiftInst(int sustainBegin, int sustainEnd, int releaseBegin, int releaseEnd) {
    Bytes i(8, 0);
    for (int value : {1, sustainBegin, sustainEnd, 1, releaseBegin, releaseEnd})
        aiftPut16(i, static_cast<uint32>(value));
    return i;
}

TEST(AIFFFileHandler, LoopsFromMarkersAndInstrumentChunk) {
    using Loops = std::vector<int64>;
    struct Case {
        const char* name;
        std::vector<std::pair<int, uint32>> markers;
        bool withInst;
        int sb, se, rb, re;
        int16 limit;
        Loops entries;
        bool mirrored;
    };
    const Case cases[] = {
        {"four markers give two loops", {{1, 10}, {2, 20}, {3, 30}, {4, 40}}, false, 0, 0, 0, 0, 2,
         {10, 20, 30, 40}, false},
        {"three markers give none", {{1, 10}, {2, 20}, {3, 30}}, false, 0, 0, 0, 0, 0, {}, false},
        {"marker ids of 0 are left out", {{1, 10}, {0, 15}, {2, 20}}, false, 0, 0, 0, 0, 1,
         {10, 20}, false},
        {"sustain and release", {{1, 10}, {2, 20}, {3, 30}, {4, 40}}, true, 1, 2, 3, 4, 2,
         {10, 20, 30, 40}, false},
        {"markers out of order", {{4, 40}, {3, 30}, {2, 20}, {1, 10}}, true, 1, 2, 3, 4, 2,
         {10, 20, 30, 40}, false},
        {"equal positions are one mirrored loop", {{1, 10}, {2, 20}, {3, 10}, {4, 20}}, true, 1, 2,
         3, 4, 1, {10, 20, 10, 20}, true},
        {"release markers missing", {{1, 10}, {2, 20}}, true, 1, 2, 3, 4, 1, {10, 20}, false},
        {"no release loop", {{1, 10}, {2, 20}, {3, 30}, {4, 40}}, true, 1, 2, 0, 0, 1, {10, 20},
         false},
        {"sustain marker missing", {{2, 20}, {3, 30}, {4, 40}}, true, 1, 2, 3, 4, 0, {}, false},
        {"instrument chunk without loops uses the markers", {{1, 10}, {2, 20}}, true, 0, 0, 0, 0,
         1, {10, 20}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes chunks;
        aiftChunk(chunks, "MARK", aiftMark(c.markers));
        if (c.withInst) aiftChunk(chunks, "INST", aiftInst(c.sb, c.se, c.rb, c.re));
        AiftParsed r = aiftParse(aiftFile(1, 16, 44100, 50, chunks));
        ASSERT_TRUE(r.parsed);
        EXPECT_EQ(r.file->getMaxLoops(), c.limit);
        EXPECT_EQ(r.file->getLoopEntries(), c.entries);
        EXPECT_EQ(r.file->hasFileFlag(AudioFile::kMirroredLoop), c.mirrored);
    }
}

TEST(AIFFFileHandler, MarkerCountBeyondTheChunkStopsAtItsEnd) {
    Bytes mark = aiftMark({{1, 10}, {2, 20}});
    mark[0] = 0xFF;
    mark[1] = 0xFF;
    // Behind the chunk: bytes that would read as two more markers.
    Bytes chunks;
    aiftChunk(chunks, "MARK", mark);
    aiftChunk(chunks, "junk", aiftMark({{3, 30}, {4, 40}}));
    AiftParsed r = aiftParse(aiftFile(1, 16, 44100, 50, chunks));
    ASSERT_TRUE(r.parsed);
    EXPECT_EQ(r.file->getLoopEntries(), (std::vector<int64>{10, 20}));
}

// --- updating headers in place ---

struct AiftUpdated {
    bool answered = false;
    Bytes bytes;
};

// Bytes of a header written new, then `frames` frames of a pattern.
Bytes aiftRecorded(CmRef<AudioFile> file, uint32 frames) {
    AIFFFileHandler handler(*file);
    FMemoryStream stream;
    handler.writeNewHeader(stream);
    Bytes b = aiftStreamBytes(stream);
    const auto align = static_cast<uint32>(aiftInt(*file, kAttrAudioFrameSize));
    for (uint32 i = 0; i < frames * align; ++i)
        b.push_back(static_cast<std::uint8_t>(i * 7 + 3));
    return b;
}

AiftUpdated aiftUpdate(AIFFFileHandler& handler, const Bytes& original) {
    FMemoryStream stream;
    stream.writeRaw(original.data(), static_cast<int64>(original.size()));
    AiftUpdated result;
    result.answered = handler.updateHeader(stream);
    result.bytes = aiftStreamBytes(stream);
    return result;
}

TEST(AIFFFileHandler, UpdateHeaderAfterRecording) {
    struct Case {
        const char* name;
        int channels, bits;
        bool isFloat;
        uint32 frames;
        int64 dataOffset;
        uint32 commSampleSize;
    };
    const Case cases[] = {
        {"stereo 16-bit", 2, 16, false, 1000, 64, 16},
        {"mono 24-bit, odd data size", 1, 24, false, 333, 64, 24},
        {"float", 2, 32, true, 500, 80, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CmRef<AudioFile> file = aiftNewFile(c.channels, c.bits, 44100.0f, c.isFloat);
        const Bytes original = aiftRecorded(file, c.frames);
        AIFFFileHandler handler(*file);
        FMemoryStream scratch;
        handler.writeNewHeader(scratch);
        ASSERT_EQ(handler.getDataOffset(), c.dataOffset);
        file->setFrameCount(c.frames);
        const AiftUpdated u = aiftUpdate(handler, original);
        ASSERT_TRUE(u.answered);
        ASSERT_EQ(u.bytes.size(), original.size());
        const auto bytes = static_cast<uint32>(c.frames * c.channels * c.bits / 8);
        EXPECT_EQ(aiftGet32(u.bytes, 4), original.size() - 8);
        EXPECT_EQ(aiftGet32(u.bytes, 22), c.frames);
        EXPECT_EQ(aiftGet16(u.bytes, 26), c.commSampleSize);
        EXPECT_EQ(aiftGet32(u.bytes, static_cast<size_t>(c.dataOffset - 12)), bytes + 8);
        EXPECT_TRUE(std::equal(original.begin() + c.dataOffset, original.end(),
                               u.bytes.begin() + c.dataOffset));
        // Apart from the sizes, the header is as written.
        Bytes expected = original;
        for (size_t at : {size_t{4}, size_t{22}, static_cast<size_t>(c.dataOffset - 12)})
            for (int i = 0; i < 4; ++i)
                expected[at + i] = u.bytes[at + i];
        expected[26] = u.bytes[26];
        expected[27] = u.bytes[27];
        EXPECT_EQ(u.bytes, expected);

        AiftParsed r = aiftParse(u.bytes);
        ASSERT_TRUE(r.parsed);
        EXPECT_EQ(aiftInt(*r.file, kAttrMediaFrameCount), c.frames);
        EXPECT_EQ(aiftInt(*r.file, kAttrAudioSampleSize), c.bits);
        EXPECT_EQ(aiftInt(*r.file, kAttrAudioSampleFormat), c.isFloat ? 2 : 1);
        EXPECT_EQ(r.dataOffset, c.dataOffset);
    }
}

TEST(AIFFFileHandler, UpdateHeaderWritesLoopsIntoMarkersAndInstrumentChunk) {
    Bytes chunks;
    aiftChunk(chunks, "MARK", aiftMark({{7, 1}, {8, 2}, {9, 3}, {10, 4}, {11, 5}}));
    aiftChunk(chunks, "INST", aiftInst(0, 0, 0, 0));
    const Bytes original = aiftFile(1, 16, 44100, 100, chunks);
    CmRef<AudioFile> file(new AudioFile(nullptr, false));
    AIFFFileHandler handler(*file);
    FMemoryStream source(original.data(), static_cast<int32>(original.size()), true);
    ASSERT_TRUE(handler.parseHeader(source));
    EXPECT_EQ(file->getMaxLoops(), 0);
    file->setMaxLoops(2);
    ASSERT_TRUE(file->addLoop(10, 20));
    ASSERT_TRUE(file->addLoop(30, 40));
    const AiftUpdated u = aiftUpdate(handler, original);
    ASSERT_TRUE(u.answered);
    ASSERT_EQ(u.bytes.size(), original.size());
    AiftParsed again = aiftParse(u.bytes);
    ASSERT_TRUE(again.parsed);
    EXPECT_EQ(again.file->getMaxLoops(), 2);
    EXPECT_EQ(again.file->getLoopEntries(), (std::vector<int64>{10, 20, 30, 40}));
    // The fifth marker lies beyond the loops and keeps its id and position.
    const size_t markAt = 12 + 26 + 8;
    const size_t fifth = markAt + 2 + 4 * 10;  // each marker takes 10 bytes here
    ASSERT_TRUE(aiftIdAt(u.bytes, 12 + 26, "MARK"));
    EXPECT_EQ(aiftGet16(u.bytes, fifth), 11u);
    EXPECT_EQ(aiftGet32(u.bytes, fifth + 2), 5u);
    EXPECT_EQ(aiftGet16(u.bytes, markAt + 2), 1u);
    EXPECT_EQ(aiftGet16(u.bytes, markAt + 2 + 10), 2u);
    EXPECT_EQ(aiftGet32(u.bytes, markAt + 2 + 10 + 2), 20u);
}

TEST(AIFFFileHandler, MirroredLoopIsWrittenTwice) {
    Bytes chunks;
    aiftChunk(chunks, "MARK", aiftMark({{1, 10}, {2, 20}, {3, 10}, {4, 20}}));
    aiftChunk(chunks, "INST", aiftInst(1, 2, 3, 4));
    const Bytes original = aiftFile(1, 16, 44100, 100, chunks);
    CmRef<AudioFile> file(new AudioFile(nullptr, false));
    AIFFFileHandler handler(*file);
    FMemoryStream source(original.data(), static_cast<int32>(original.size()), true);
    file->setFileFlags(AudioFile::kLoading, true);
    ASSERT_TRUE(handler.parseHeader(source));
    file->setFileFlags(AudioFile::kLoading, false);
    ASSERT_TRUE(file->hasFileFlag(AudioFile::kMirroredLoop));
    ASSERT_TRUE(file->setLoop(0, 15, 25));
    const AiftUpdated u = aiftUpdate(handler, original);
    ASSERT_TRUE(u.answered);
    AiftParsed again = aiftParse(u.bytes);
    ASSERT_TRUE(again.parsed);
    EXPECT_TRUE(again.file->hasFileFlag(AudioFile::kMirroredLoop));
    EXPECT_EQ(again.file->getLoopEntries(), (std::vector<int64>{15, 25, 15, 25}));
}

TEST(AIFFFileHandler, UpdateHeaderOfCompressedFiles) {
    struct Case {
        const char* name;
        const char* compression;
        const char* storedName;
        int bits;
        int32 sampleFormat;
        const char* expectedCompression;
        std::string expectedName;
    };
    const Case cases[] = {
        {"uncompressed stays so", "NONE", "not compressed", 16, 1, "NONE", "not compressed"},
        {"little-endian stays so", "sowt", "abc", 16, 1, "sowt", "abc"},
        {"float keeps its name", "fl32", "32-bit Floating Point", 32, 2, "fl32",
         "32-bit Floating Point"},
        // A name field too short takes what fits and nothing beyond the chunk.
        {"short name field", "fl32", "x", 32, 2, "fl32", "3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes body;
        aiftChunk(body, "COMM",
                  aiftComm(1, 0, static_cast<uint32>(c.bits), aiftRate(44100), c.compression,
                           c.storedName));
        aiftChunk(body, "SSND", aiftSsnd(0, Bytes(40, 0x55)));
        const Bytes original = aiftForm(body, "AIFC");
        AiftParsed r = aiftParse(original);
        ASSERT_TRUE(r.parsed);
        EXPECT_EQ(aiftInt(*r.file, kAttrAudioSampleFormat), c.sampleFormat);
        AIFFFileHandler handler(*r.file);
        FMemoryStream scratch(original.data(), static_cast<int32>(original.size()), true);
        ASSERT_TRUE(handler.parseHeader(scratch));
        r.file->setFrameCount(40 / (c.bits / 8));
        const AiftUpdated u = aiftUpdate(handler, original);
        ASSERT_TRUE(u.answered);
        ASSERT_EQ(u.bytes.size(), original.size());
        EXPECT_TRUE(aiftIdAt(u.bytes, 12 + 8 + 18, c.expectedCompression));
        const size_t length = u.bytes[12 + 8 + 22];
        EXPECT_EQ(std::string(u.bytes.begin() + 12 + 8 + 23,
                              u.bytes.begin() + 12 + 8 + 23 + static_cast<long>(length)),
                  c.expectedName.substr(0, length));
        if (c.expectedName == "3") {
            EXPECT_EQ(length, 1u);
            EXPECT_EQ(u.bytes[12 + 8 + 23], '3');
        }
        AiftParsed again = aiftParse(u.bytes);
        ASSERT_TRUE(again.parsed);
        EXPECT_EQ(aiftInt(*again.file, kAttrAudioSampleFormat), c.sampleFormat);
        EXPECT_EQ(aiftInt(*again.file, kAttrAudioByteOrder),
                  std::strcmp(c.compression, "sowt") == 0 ? 0 : 1);
        EXPECT_EQ(aiftInt(*again.file, kAttrMediaFrameCount), 40 / (c.bits / 8));
        EXPECT_TRUE(std::equal(original.end() - 40, original.end(), u.bytes.end() - 40));
    }
}

TEST(AIFFFileHandler, UpdateHeaderRewritesTheBroadcastChunkInPlace) {
    CmRef<AudioFile> file = aiftNewFile(2, 16, 48000.0f);
    aiftSetInt(*file, kAttrChunkBroadcast, 1, 1);
    aiftSetText(*file, kAttrAudioBWFDescription, "First");
    const Bytes original = aiftRecorded(file, 100);
    AIFFFileHandler handler(*file);
    FMemoryStream scratch;
    handler.writeNewHeader(scratch);
    aiftSetText(*file, kAttrAudioBWFDescription, "Second take");
    file->setFrameCount(100);
    const AiftUpdated u = aiftUpdate(handler, original);
    ASSERT_TRUE(u.answered);
    ASSERT_EQ(u.bytes.size(), original.size());
    EXPECT_TRUE(std::equal(original.begin() + 868, original.end(), u.bytes.begin() + 868));
    AiftParsed r = aiftParse(u.bytes);
    ASSERT_TRUE(r.parsed);
    EXPECT_EQ(aiftInt(*r.file, kAttrChunkBroadcast), 1);
    const char* description = r.file->getStringAttribute(kAttrAudioBWFDescription);
    ASSERT_NE(description, nullptr);
    EXPECT_STREQ(description, "Second take");
    EXPECT_EQ(aiftInt(*r.file, kAttrMediaFrameCount), 100);
}

TEST(AIFFFileHandler, UpdateHeaderRefusals) {
    const Bytes original = aiftFile(1, 16, 44100, 10);
    // A missing format attribute: nothing is written.
    for (const char* missing : {kAttrMediaFrameCount, kAttrAudioFrameSize, kAttrAudioSampleSize,
                                kAttrAudioSampleFormat, kAttrAudioSampleRate}) {
        SCOPED_TRACE(missing);
        AiftParsed r = aiftParse(original);
        ASSERT_TRUE(r.parsed);
        r.file->getAttributeSet().removeAttribute(missing);
        AIFFFileHandler handler(*r.file);
        const AiftUpdated u = aiftUpdate(handler, original);
        EXPECT_FALSE(u.answered);
        EXPECT_EQ(u.bytes, original);
    }
    // Another kind of file is left as it is.
    CmRef<AudioFile> file = aiftNewFile(1, 16, 44100.0f);
    file->setFrameCount(10);
    AIFFFileHandler handler(*file);
    Bytes riff = original;
    std::memcpy(riff.data(), "RIFF", 4);
    EXPECT_FALSE(aiftUpdate(handler, riff).answered);
    EXPECT_EQ(aiftUpdate(handler, riff).bytes, riff);
    Bytes wave = original;
    std::memcpy(wave.data() + 8, "WAVE", 4);
    EXPECT_EQ(aiftUpdate(handler, wave).bytes, wave);
}

TEST(AIFFFileHandler, UpdateHeaderOfTooMuchDataWritesZero) {
    CmRef<AudioFile> file = aiftNewFile(2, 16, 44100.0f);
    const Bytes original = aiftRecorded(file, 4);
    AIFFFileHandler handler(*file);
    FMemoryStream scratch;
    handler.writeNewHeader(scratch);
    file->setFrameCount(int64{1} << 30);  // 4 GB of data
    const AiftUpdated u = aiftUpdate(handler, original);
    EXPECT_FALSE(u.answered);
    EXPECT_EQ(aiftGet32(u.bytes, 52), 0u);
    EXPECT_TRUE(std::equal(original.begin() + 64, original.end(), u.bytes.begin() + 64));
}

TEST(AIFFFileHandler, DamagedHeadersAreReadAndUpdatedSafely) {
    Bytes chunks;
    aiftChunk(chunks, "MARK", aiftMark({{1, 2}, {2, 8}}));
    aiftChunk(chunks, "INST", aiftInst(1, 2, 0, 0));
    aiftChunk(chunks, "APPL", aiftRexChunk(999, 2, 2));
    aiftChunk(chunks, "junk", Bytes(3, 1));
    const Bytes base = aiftFile(2, 16, 44100, 16, chunks);
    std::uint32_t seed = 4242;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int round = 0; round < 3000; ++round) {
        Bytes damaged = base;
        const int flips = 1 + static_cast<int>(next() % 4);
        for (int i = 0; i < flips; ++i) {
            // Mostly the header, where the sizes and counts are.
            const size_t at = next() % (next() % 3 == 0 ? damaged.size() : 80);
            damaged[at] = static_cast<std::uint8_t>(next());
        }
        if (next() % 5 == 0) damaged.resize(next() % damaged.size());
        SCOPED_TRACE(round);
        AiftParsed r = aiftParse(damaged);
        if (!r.parsed) continue;
        EXPECT_GE(aiftInt(*r.file, kAttrMediaFrameCount), 0);
        EXPECT_LE(r.dataOffset, static_cast<int64>(damaged.size()));
        AIFFFileHandler handler(*r.file);
        FMemoryStream scratch(damaged.data(), static_cast<int32>(damaged.size()), true);
        handler.parseHeader(scratch);
        const AiftUpdated u = aiftUpdate(handler, damaged);
        ASSERT_EQ(u.bytes.size(), damaged.size());
    }
}

// --- iXML ---

// The chunk ids of a file in walk order (pad bytes after odd chunks skipped).
std::vector<std::string> aiftChunkIds(const Bytes& b) {
    std::vector<std::string> ids;
    size_t p = 12;
    while (p + 8 <= b.size()) {
        ids.emplace_back(b.begin() + static_cast<long>(p), b.begin() + static_cast<long>(p) + 4);
        const uint32 size = aiftGet32(b, p + 4);
        p += 8 + size + (size & 1);
    }
    return ids;
}

bool aiftContains(const Bytes& b, const std::string& text) {
    return std::search(b.begin(), b.end(), text.begin(), text.end()) != b.end();
}

TEST(AIFFFileHandler, IxmlChunkIsReadAndRewrittenKeepingUnknownElements) {
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<BWFXML><SCENE>12</SCENE>"
        "<CUSTOM><INNER>keep me</INNER></CUSTOM></BWFXML>";
    Bytes chunks;
    aiftChunk(chunks, "iXML", Bytes(xml.begin(), xml.end()));
    const Bytes original = aiftFile(2, 16, 44100, 50, chunks);
    CmRef<AudioFile> file(new AudioFile(nullptr, false));
    AIFFFileHandler handler(*file);
    FMemoryStream source(original.data(), static_cast<int32>(original.size()), true);
    ASSERT_TRUE(handler.parseHeader(source));
    const char* scene = file->getStringAttribute("AudioScene");
    ASSERT_NE(scene, nullptr);
    EXPECT_STREQ(scene, "12");
    EXPECT_EQ(aiftInt(*file, kAttrChunkIXML), 1);

    aiftSetText(*file, "AudioScene", "13 and a longer scene name than before");
    const AiftUpdated u = aiftUpdate(handler, original);
    ASSERT_TRUE(u.answered);
    EXPECT_EQ(aiftGet32(u.bytes, 4), u.bytes.size() - 8);
    // The samples stay where they were.
    const int64 offset = handler.getDataOffset();
    EXPECT_TRUE(std::equal(original.end() - 200, original.end(), u.bytes.begin() + offset));
    const auto ids = aiftChunkIds(u.bytes);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "iXML"), 1);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "SSND"), 1);
    EXPECT_TRUE(aiftContains(u.bytes, "keep me"));

    AiftParsed again = aiftParse(u.bytes);
    ASSERT_TRUE(again.parsed);
    scene = again.file->getStringAttribute("AudioScene");
    ASSERT_NE(scene, nullptr);
    EXPECT_STREQ(scene, "13 and a longer scene name than before");
    EXPECT_EQ(aiftInt(*again.file, kAttrMediaFrameCount), 50);
    EXPECT_EQ(again.dataOffset, offset);
}

TEST(AIFFFileHandler, IxmlChunkIsAddedToANewFile) {
    CmRef<AudioFile> file = aiftNewFile(1, 24, 48000.0f);
    const Bytes original = aiftRecorded(file, 101);
    AIFFFileHandler handler(*file);
    FMemoryStream scratch;
    handler.writeNewHeader(scratch);
    file->setFrameCount(101);
    aiftSetText(*file, "AudioScene", "7");
    aiftSetInt(*file, kAttrChunkIXML, 1, 1);
    const AiftUpdated u = aiftUpdate(handler, original);
    ASSERT_TRUE(u.answered);
    ASSERT_GT(u.bytes.size(), original.size());
    EXPECT_EQ(aiftGet32(u.bytes, 4), u.bytes.size() - 8);
    EXPECT_TRUE(std::equal(original.begin() + 64, original.end(), u.bytes.begin() + 64));
    EXPECT_EQ(aiftChunkIds(u.bytes),
              (std::vector<std::string>{"COMM", "ANNO", "SSND", "iXML"}));
    AiftParsed again = aiftParse(u.bytes);
    ASSERT_TRUE(again.parsed);
    const char* scene = again.file->getStringAttribute("AudioScene");
    ASSERT_NE(scene, nullptr);
    EXPECT_STREQ(scene, "7");
    EXPECT_EQ(aiftInt(*again.file, kAttrMediaFrameCount), 101);
}

TEST(AIFFFileHandler, IxmlIsNotPlacedIntoAFileWithoutPadBytes) {
    // An odd chunk followed directly by the next: moving chunks around it would
    // overwrite the first byte of the sample chunk.
    const std::string xml = "<BWFXML><SCENE>1</SCENE></BWFXML>";
    Bytes chunks;
    aiftChunk(chunks, "iXML", Bytes(xml.begin(), xml.end()));
    aiftChunk(chunks, "odd ", Bytes(1, 'x'), false);
    const Bytes original = aiftFile(1, 16, 44100, 20, chunks);
    CmRef<AudioFile> file(new AudioFile(nullptr, false));
    AIFFFileHandler handler(*file);
    FMemoryStream source(original.data(), static_cast<int32>(original.size()), true);
    ASSERT_TRUE(handler.parseHeader(source));
    ASSERT_EQ(aiftInt(*file, kAttrChunkIXML), 1);
    aiftSetText(*file, "AudioScene", "a much longer scene than the one in the file");
    const AiftUpdated u = aiftUpdate(handler, original);
    EXPECT_FALSE(u.answered);
    ASSERT_EQ(u.bytes.size(), original.size());
    AiftParsed again = aiftParse(u.bytes);
    ASSERT_TRUE(again.parsed);
    EXPECT_EQ(again.dataOffset, handler.getDataOffset());
    EXPECT_TRUE(std::equal(original.end() - 40, original.end(), u.bytes.end() - 40));
}

// --- types, registration, class ---

TEST(AIFFFileHandler, ContentProbe) {
    auto head = [](const char* form, size_t length) {
        Bytes b;
        aiftPutId(b, "FORM");
        aiftPut32(b, 100);
        aiftPutId(b, form);
        b.resize(length, 0);
        return b;
    };
    struct Case {
        const char* name;
        Bytes bytes;
        int type;  // -1 none
    };
    Bytes riff = head("AIFF", 20);
    std::memcpy(riff.data(), "RIFF", 4);
    const Case cases[] = {
        {"AIFF", head("AIFF", 12), 0}, {"AIFC", head("AIFC", 40), 1},
        {"11 bytes", head("AIFF", 11), -1}, {"other form", head("WAVE", 20), -1},
        {"RIFF", riff, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto length = static_cast<int32>(c.bytes.size());
        const FFileType* found = probeAiffContent(c.bytes.data(), length);
        if (!found) found = probeAifcContent(c.bytes.data(), length);
        EXPECT_EQ(found, c.type < 0 ? nullptr : getAiffFileType(c.type));
    }
    EXPECT_EQ(probeAiffContent(head("AIFC", 20).data(), 20), nullptr);
    EXPECT_EQ(probeAifcContent(head("AIFF", 20).data(), 20), nullptr);
    EXPECT_EQ(probeAiffContent(nullptr, 100), nullptr);
}

TEST(AIFFFileHandler, RegistrationGivesThreeTypesWithTheirFlags) {
    registerAiffHandler();
    registerAiffHandler();  // once only
    struct Case {
        int index;
        const char* extension;
        const char* second;
        const char* mime;
        uint32 flags;
    };
    const Case cases[] = {
        {0, "aif", "aiff", "audio/aiff", 7},
        {1, "aif", "aifc", "audio/x-aifc", 15},
        {2, "rex", "", "audio/x-rex", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        const FFileType* type = getAiffFileType(c.index);
        ASSERT_NE(type, nullptr);
        EXPECT_STREQ(type->getExtension().getText(), c.extension);
        EXPECT_STREQ(type->getSecondExtension().getText(), c.second);
        EXPECT_STREQ(type->getMimeType().getText(), c.mime);
        int found = 0;
        for (AMetaHandler* meta = getFirstAudioFileHandler(); meta; meta = meta->getNext()) {
            if (meta->getFileType() != type) continue;
            ++found;
            EXPECT_EQ(meta->getFlags(), c.flags);
        }
        EXPECT_EQ(found, 1);
    }
    EXPECT_EQ(getAiffFileType(3), nullptr);
    EXPECT_EQ(getAiffFileType(0)->getTypeCode(), FFileType::typeCodeFromText("AIFF"));
}

TEST(AIFFFileHandler, CloneKeepsTheDataOffset) {
    CmRef<AudioFile> file = aiftNewFile(2, 32, 44100.0f, true);
    AIFFFileHandler handler(*file);
    FMemoryStream stream;
    handler.writeNewHeader(stream);
    CmRef<CmObject> copy(handler.clone());
    auto* cloned = dynamic_cast<AIFFFileHandler*>(copy.get());
    ASSERT_NE(cloned, nullptr);
    EXPECT_EQ(cloned->getDataOffset(), 80);
    EXPECT_EQ(cloned->getAudioFile(), file.get());
    EXPECT_TRUE(handler.isA("AIFFFileHandler"));
    EXPECT_TRUE(handler.isA("AudioFileHandler"));
}

TEST(AIFFFileHandler, CopyAttributesTakesLoopKeysAsCopies) {
    CmRef<AudioFile> source(new AudioFile(nullptr, true));
    aiftSetInt(*source, "MusicalBeats", 16);
    aiftSetFloat(*source, "MusicalTempo", 97.5);
    aiftSetInt(*source, "TempoSync", 1);
    CmRef<AttributeItemList> hitpoints(new AttributeItemList);
    TaggedValue list;
    list.setInterface(static_cast<Krelthorn::FUnknown*>(hitpoints->getInterface()), false);
    source->getAttributeSet().setAttribute("AudioHitpointList", list, 2);
    CmRef<AudioFile> target(new AudioFile(nullptr, true));
    aiftSetInt(*target, "MusicalRootKey", 5);
    AIFFFileHandler handler(*target);
    handler.copyAttributes(source->getAttributes());
    EXPECT_EQ(aiftInt(*target, "MusicalBeats"), 16);
    EXPECT_EQ(aiftFloat(*target, "MusicalTempo"), 97.5);
    EXPECT_EQ(aiftInt(*target, "TempoSync"), 1);
    // Absent in the source: left alone.
    EXPECT_EQ(aiftInt(*target, "MusicalRootKey"), 5);
    CmObject* copied = target->getObjectAttribute("AudioHitpointList");
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, static_cast<CmObject*>(hitpoints.get()));
    uint32 flags = 0;
    target->getAttributeSet().getAttributeFlags("AudioHitpointList", flags);
    EXPECT_EQ(flags, 2u);
}

TEST(AIFFFileHandler, RexOperationsWithoutRexData) {
    CmRef<AudioFile> file = aiftNewFile(1, 16, 44100.0f);
    AIFFFileHandler handler(*file);
    EXPECT_FALSE(handler.hasRexData());
    EXPECT_EQ(handler.getRexReader(), nullptr);
    EXPECT_FALSE(handler.startRexPreview());
    EXPECT_FALSE(handler.stopRexPreview());
    EXPECT_FALSE(handler.renderRexPreview(16, nullptr));
    EXPECT_EQ(handler.getRexPreviewLength(), 0);
    // Slices noted, but no path to read them through.
    aiftSetInt(*file, "ChunkREX", 1);
    EXPECT_FALSE(handler.hasRexData());
}

// --- through the audio file object, on disk ---

class AiffFileOnDisk : public ::testing::Test {
protected:
    void SetUp() override {
        registerAiffHandler();
        ASSERT_FALSE(folder.path().empty());
        folderPath = nativeFolderPath(folder.path());
    }
    void write(const std::string& name, const Bytes& bytes) {
        std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    Bytes read(const std::string& name) {
        std::ifstream in(folder / name, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    CmRef<AudioFile> open(const std::string& name, bool isNew = false) {
        CmRef<FNPath> path(new FNPath(name.c_str(), folderPath, kPathFile));
        return CmRef<AudioFile>(new AudioFile(path.get(), isNew));
    }
    std::string disk(const std::string& name) { return folder / name; }

    TestSupport::TempFolder folder{"aiff-handler"};
    FNPath folderPath;
};

TEST_F(AiffFileOnDisk, ShortFileTakesItsFrameCountFromDiskAndRewritesTheHeader) {
    Bytes bytes = aiftFile(2, 16, 44100, 500);
    // COMM claims 1000 frames; 500 are there.
    bytes[12 + 8 + 2] = 0;
    bytes[12 + 8 + 3] = 0;
    bytes[12 + 8 + 4] = 0x03;
    bytes[12 + 8 + 5] = 0xE8;
    write("short.aif", bytes);
    CmRef<AudioFile> file = open("short.aif");
    ASSERT_NE(dynamic_cast<AIFFFileHandler*>(file->getHandler()), nullptr);
    EXPECT_TRUE(file->isAccessible());
    EXPECT_EQ(file->getFrameCount(), 500);
    const Bytes after = read("short.aif");
    ASSERT_EQ(after.size(), bytes.size());
    EXPECT_EQ(aiftGet32(after, 22), 500u);
    EXPECT_EQ(aiftGet32(after, 4), after.size() - 8);
}

TEST_F(AiffFileOnDisk, OpenEndedRecordingTakesTheFramesOnDisk) {
    // A header as written new (SSND size 8, 0 frames), the samples behind it, and junk
    // chunks the walk reads in the samples until it gives up.
    CmRef<AudioFile> made = aiftNewFile(1, 16, 44100.0f);
    Bytes bytes = aiftRecorded(made, 0);
    for (int i = 0; i < 30; ++i) {
        aiftPutId(bytes, "zzzz");
        aiftPut32(bytes, 0);
    }
    write("open.aif", bytes);
    CmRef<AudioFile> file = open("open.aif");
    EXPECT_TRUE(file->isAccessible());
    EXPECT_EQ(file->getFrameCount(), 30 * 8 / 2);
}

TEST_F(AiffFileOnDisk, BadFilesAreNotAccessible) {
    auto withComm = [](const Bytes& rate, uint32 offset) {
        Bytes body;
        aiftChunk(body, "COMM", aiftComm(1, 4, 16, rate));
        Bytes ssnd;
        aiftPut32(ssnd, offset);
        aiftPut32(ssnd, 0);
        ssnd.resize(16, 0);
        aiftChunk(body, "SSND", ssnd);
        return aiftForm(body);
    };
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const Case cases[] = {
        {"rate NaN", withComm(aiftRate(std::nan("")), 0)},
        {"rate infinite", withComm(aiftRate(std::numeric_limits<double>::infinity()), 0)},
        {"rate 0", withComm(aiftRate(0.0), 0)},
        {"SSND offset past the end", withComm(aiftRate(44100), 0x7FFFFFF0)},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "bad" + std::to_string(index++) + ".aif";
        write(name, c.bytes);
        CmRef<AudioFile> file = open(name);
        EXPECT_FALSE(file->isAccessible());
        EXPECT_GE(file->getFrameCount(), 0);
        // Nothing is written back into a file that did not parse.
        EXPECT_EQ(read(name), c.bytes);
    }
}

TEST_F(AiffFileOnDisk, RexReaderIsMadeOnceAndSharedByClones) {
    Bytes chunk;
    aiftChunk(chunk, "APPL", aiftRexChunk(999, 2, 2));
    write("loop.aif", aiftFile(1, 16, 44100, 10, chunk));
    CmRef<AudioFile> file = open("loop.aif");
    ASSERT_TRUE(file->isAccessible());
    auto* handler = dynamic_cast<AIFFFileHandler*>(file->getHandler());
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->getRexReader(), nullptr);
    // The library cannot parse these bytes (or is not there): no preview, but the reader
    // is made once.
    EXPECT_FALSE(handler->hasRexData());
    REX2Previewer* reader = handler->getRexReader();
    ASSERT_NE(reader, nullptr);
    EXPECT_FALSE(handler->hasRexData());
    EXPECT_EQ(handler->getRexReader(), reader);
    CmRef<CmObject> copy(handler->clone());
    EXPECT_EQ(static_cast<AIFFFileHandler*>(copy.get())->getRexReader(), reader);
    EXPECT_FALSE(handler->startRexPreview());
    EXPECT_FALSE(handler->stopRexPreview());
    EXPECT_EQ(handler->getRexPreviewLength(), 0);
}

struct AiftFormatCase {
    const char* name;
    int bits;
    bool isFloat;
    int subtype;
    int container;
};

// Frames of a pattern in the native form an accessor moves them in.
Bytes aiftNativeFrames(const AiftFormatCase& c, int channels, int frames) {
    Bytes b;
    for (int i = 0; i < frames * channels; ++i) {
        const double v = 0.9 * std::sin(0.01 * i + 0.3 * (i % channels));
        if (c.isFloat) {
            const auto f = static_cast<float>(v);
            const auto* p = reinterpret_cast<const std::uint8_t*>(&f);
            b.insert(b.end(), p, p + 4);
        } else {
            const auto whole = static_cast<std::int32_t>(v * ((1 << (c.bits - 1)) - 1));
            for (int k = 0; k < c.bits / 8; ++k)
                b.push_back(static_cast<std::uint8_t>(whole >> (8 * k)));
        }
    }
    return b;
}

// The native frames libsndfile decodes, in the same form.
Bytes aiftDecodeElsewhere(const std::string& path, const AiftFormatCase& c, SF_INFO& info) {
    SNDFILE* sf = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(sf, nullptr) << sf_strerror(nullptr);
    if (!sf) return {};
    const auto count = static_cast<size_t>(info.frames * info.channels);
    Bytes b;
    if (c.isFloat) {
        std::vector<float> samples(count);
        EXPECT_EQ(sf_read_float(sf, samples.data(), static_cast<sf_count_t>(count)),
                  static_cast<sf_count_t>(count));
        const auto* p = reinterpret_cast<const std::uint8_t*>(samples.data());
        b.assign(p, p + count * 4);
    } else {
        std::vector<int> samples(count);
        EXPECT_EQ(sf_read_int(sf, samples.data(), static_cast<sf_count_t>(count)),
                  static_cast<sf_count_t>(count));
        // Integers come left-justified in 32 bits.
        for (int v : samples) {
            const std::int32_t whole = v >> (32 - c.bits);
            for (int k = 0; k < c.bits / 8; ++k)
                b.push_back(static_cast<std::uint8_t>(whole >> (8 * k)));
        }
    }
    sf_close(sf);
    return b;
}

TEST_F(AiffFileOnDisk, OurFilesDecodeElsewhereSampleForSample) {
    const AiftFormatCase cases[] = {
        {"16-bit", 16, false, SF_FORMAT_PCM_16, SF_FORMAT_AIFF},
        {"24-bit", 24, false, SF_FORMAT_PCM_24, SF_FORMAT_AIFF},
        {"float", 32, true, SF_FORMAT_FLOAT, SF_FORMAT_AIFF},
    };
    int index = 0;
    for (const AiftFormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "ours" + std::to_string(index++) + ".aif";
        const int frames = 1001;
        const Bytes native = aiftNativeFrames(c, 2, frames);
        {
            CmRef<AudioFile> file = open(name, true);
            ASSERT_NE(dynamic_cast<AIFFFileHandler*>(file->getHandler()), nullptr);
            file->setChannels(2);
            file->setSampleSize(static_cast<int16>(c.bits));
            file->setSampleRate(48000.0f);
            file->setSampleFormat(c.isFloat ? kSampleFormatFloat : kSampleFormatInteger);
            Krelthorn::IAudioStreamAccessor* writer = file->createWriter();
            ASSERT_NE(writer, nullptr);
            EXPECT_EQ(writer->write(frames, native.data(), true), frames);
            writer->release();
        }
        const Bytes bytes = read(name);
        EXPECT_EQ(aiftGet32(bytes, 4), bytes.size() - 8);
        SF_INFO info{};
        const Bytes decoded = aiftDecodeElsewhere(disk(name), c, info);
        EXPECT_EQ(info.samplerate, 48000);
        EXPECT_EQ(info.channels, 2);
        EXPECT_EQ(info.frames, frames);
        EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, c.container);
        EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, c.subtype);
        EXPECT_EQ(decoded, native);

        // And back through our own reader.
        CmRef<AudioFile> again = open(name);
        ASSERT_TRUE(again->isAccessible());
        EXPECT_EQ(again->getFrameCount(), frames);
        CmRef<AudioAccessor> reader(new AudioAccessor(again.get(), kAudioAccessForReading, 0));
        ASSERT_TRUE(reader->isOpen());
        Bytes back(native.size());
        EXPECT_EQ(reader->read(frames, back.data()), frames);
        EXPECT_EQ(back, native);
    }
}

TEST_F(AiffFileOnDisk, FilesWrittenElsewhereReadHereSampleForSample) {
    struct Case {
        AiftFormatCase format;
        int endian;
        int64 byteOrder;
    };
    const Case cases[] = {
        {{"16-bit", 16, false, SF_FORMAT_PCM_16, SF_FORMAT_AIFF}, SF_ENDIAN_FILE, 1},
        {{"24-bit", 24, false, SF_FORMAT_PCM_24, SF_FORMAT_AIFF}, SF_ENDIAN_FILE, 1},
        {{"float", 32, true, SF_FORMAT_FLOAT, SF_FORMAT_AIFF}, SF_ENDIAN_FILE, 1},
        {{"16-bit little-endian", 16, false, SF_FORMAT_PCM_16, SF_FORMAT_AIFF}, SF_ENDIAN_LITTLE,
         0},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format.name);
        const std::string name = "theirs" + std::to_string(index++) + ".aiff";
        const sf_count_t frames = 777;
        {
            SF_INFO info{};
            info.samplerate = 96000;
            info.channels = 2;
            info.format = c.format.container | c.format.subtype | c.endian;
            SNDFILE* sf = sf_open(disk(name).c_str(), SFM_WRITE, &info);
            ASSERT_NE(sf, nullptr) << sf_strerror(nullptr);
            std::vector<double> samples(static_cast<size_t>(frames * 2));
            for (size_t i = 0; i < samples.size(); ++i)
                samples[i] = 0.8 * std::sin(0.02 * static_cast<double>(i));
            EXPECT_EQ(sf_writef_double(sf, samples.data(), frames), frames);
            sf_close(sf);
        }
        SF_INFO info{};
        const Bytes expected = aiftDecodeElsewhere(disk(name), c.format, info);
        CmRef<AudioFile> file = open(name);
        ASSERT_TRUE(file->isAccessible());
        EXPECT_EQ(file->getFrameCount(), frames);
        EXPECT_EQ(file->getChannels(), 2);
        EXPECT_EQ(file->getSampleRate(), 96000.0f);
        EXPECT_EQ(aiftInt(*file, kAttrAudioSampleSize), c.format.bits);
        EXPECT_EQ(aiftInt(*file, kAttrAudioSampleFormat), c.format.isFloat ? 2 : 1);
        EXPECT_EQ(aiftInt(*file, kAttrAudioByteOrder), c.byteOrder);
        CmRef<AudioAccessor> reader(new AudioAccessor(file.get(), kAudioAccessForReading, 0));
        ASSERT_TRUE(reader->isOpen());
        Bytes ours(expected.size());
        EXPECT_EQ(reader->read(static_cast<int32>(frames), ours.data()), frames);
        EXPECT_EQ(ours, expected);
    }
}

}  // namespace
