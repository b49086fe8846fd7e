#include "vizo/source/audiofile/wavefilehandler.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frame/source/base/cmrational.h"
#include "frame/source/base/fattributevalue.h"
#include "frame/source/storage/ffiletype.h"
#include "frame/source/storage/fmemorystream.h"
#include "frame/source/storage/fnpath.h"
#include "frame/source/storage/fstream.h"
#include "tests/support/nativefolderpath.h"
#include "tests/support/tempfolder.h"
#include "vizo/source/audiofile/aspeakerarrangement.h"
#include "vizo/source/audiofile/audioattributes.h"
#include "vizo/source/audiofile/audiofile.h"
#include "vizo/source/media/attributes/attributeitemlist.h"
#include "vizo/source/media/attributes/pattributes.h"

namespace {

using Krelthorn::int32;
using Krelthorn::int64;
using Krelthorn::uint32;
using Bytes = std::vector<std::uint8_t>;

// --- building files byte by byte ---

void wvtPut32(Bytes& b, uint32 v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void wvtPut16(Bytes& b, uint32 v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void wvtPutId(Bytes& b, const char* id) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(id[i]));
}
uint32 wvtGet32(const Bytes& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32>(b[at + 3]) << 24);
}
uint32 wvtGet16(const Bytes& b, size_t at) { return b[at] | (b[at + 1] << 8); }

void wvtChunk(Bytes& b, const char* id, const Bytes& data, bool padOdd = true) {
    wvtPutId(b, id);
    wvtPut32(b, static_cast<uint32>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    if (padOdd && (data.size() & 1)) b.push_back(0);
}

Bytes wvtFmt(uint32 tag, uint32 channels, uint32 rate, uint32 blockAlign, uint32 bits) {
    Bytes f;
    wvtPut16(f, tag);
    wvtPut16(f, channels);
    wvtPut32(f, rate);
    wvtPut32(f, rate * blockAlign);
    wvtPut16(f, blockAlign);
    wvtPut16(f, bits);
    return f;
}

// RIFF form around the chunks; the RIFF size is made right.
Bytes wvtRiff(const Bytes& body, const char* form = "WAVE") {
    Bytes b;
    wvtPutId(b, "RIFF");
    wvtPut32(b, static_cast<uint32>(body.size() + 4));
    wvtPutId(b, form);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// A file object without a path or handler, for a handler under test.
CmRef<AudioFile> wvtNewFile(int channels, int bits, float rate) {
    CmRef<AudioFile> file(new AudioFile(nullptr, true));
    file->setChannels(static_cast<Krelthorn::int16>(channels));
    file->setSampleSize(static_cast<Krelthorn::int16>(bits));
    file->setSampleRate(rate);
    return file;
}

Bytes wvtStreamBytes(FMemoryStream& stream) {
    const auto* data = static_cast<const std::uint8_t*>(stream.getData());
    return Bytes(data, data + stream.getSize());
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// --- new headers ---

TEST(WaveFileHandler, NewHeaderLayouts) {
    struct Case {
        const char* name;
        int channels;
        int bits;
        bool noExtensible;
        uint32 tag;
        uint32 fmtSize;
        int64 dataOffset;
        uint32 riffSize;
    };
    const Case cases[] = {
        {"stereo 16-bit", 2, 16, false, 1, 16, 44, 36},
        {"stereo float", 2, 32, false, 3, 18, 56, 48},
        {"six channels 24-bit", 6, 24, false, 0xFFFE, 40, 68, 60},
        {"six channels plain", 6, 24, true, 1, 16, 44, 36},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CmRef<AudioFile> file = wvtNewFile(c.channels, c.bits, 48000.0f);
        if (c.noExtensible) {
            TaggedValue one;
            one.setInt(1);
            file->getAttributeSet().setAttribute("NoWaveExtensibleFormat", one, 0);
        }
        WaveFileHandler handler(*file);
        FMemoryStream stream;
        ASSERT_TRUE(handler.writeNewHeader(stream));
        const Bytes b = wvtStreamBytes(stream);
        ASSERT_EQ(static_cast<int64>(b.size()), c.dataOffset);
        EXPECT_EQ(handler.getDataOffset(), c.dataOffset);
        EXPECT_EQ(0, std::memcmp(b.data(), "RIFF", 4));
        EXPECT_EQ(wvtGet32(b, 4), c.riffSize);
        EXPECT_EQ(0, std::memcmp(b.data() + 8, "WAVE", 4));
        // The samples start at a multiple of 4; a pad chunk fills the gap.
        EXPECT_EQ(c.dataOffset % 4, 0);
        size_t fmtAt = 12;
        if (std::memcmp(b.data() + 12, "Fake", 4) == 0) fmtAt = 12 + 8 + wvtGet32(b, 16);
        ASSERT_EQ(0, std::memcmp(b.data() + fmtAt, "fmt ", 4));
        EXPECT_EQ(wvtGet32(b, fmtAt + 4), c.fmtSize);
        EXPECT_EQ(wvtGet16(b, fmtAt + 8), c.tag);
        EXPECT_EQ(wvtGet16(b, fmtAt + 10), static_cast<uint32>(c.channels));
        EXPECT_EQ(wvtGet32(b, fmtAt + 12), 48000u);
        const uint32 align = static_cast<uint32>(c.channels * c.bits / 8);
        EXPECT_EQ(wvtGet32(b, fmtAt + 16), 48000u * align);
        EXPECT_EQ(wvtGet16(b, fmtAt + 20), align);
        EXPECT_EQ(wvtGet16(b, fmtAt + 22), static_cast<uint32>(c.bits));
        EXPECT_EQ(0, std::memcmp(b.data() + c.dataOffset - 8, "data", 4));
        EXPECT_EQ(wvtGet32(b, static_cast<size_t>(c.dataOffset - 4)), 0u);
    }
}

TEST(WaveFileHandler, ExtensibleHeaderCarriesTheArrangementsMask) {
    CmRef<AudioFile> file = wvtNewFile(6, 24, 44100.0f);
    CmRef<ASpeakerArrangement> arrangement(new ASpeakerArrangement);
    arrangement->setChannelMask(0x60F);
    ASSERT_EQ(arrangement->getCount(), 6);
    file->setSpeakerArrangement(*arrangement);
    WaveFileHandler handler(*file);
    FMemoryStream stream;
    ASSERT_TRUE(handler.writeNewHeader(stream));
    const Bytes b = wvtStreamBytes(stream);
    // fmt at 12: tag, extension size 22, valid bits, mask, PCM sub-format.
    ASSERT_EQ(0, std::memcmp(b.data() + 12, "fmt ", 4));
    EXPECT_EQ(wvtGet16(b, 36), 22u);
    EXPECT_EQ(wvtGet16(b, 38), 24u);
    EXPECT_EQ(wvtGet32(b, 40), 0x60Fu);
    const std::uint8_t pcm[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71};
    EXPECT_EQ(0, std::memcmp(b.data() + 44, pcm, 16));
}

TEST(WaveFileHandler, FloatHeaderSetsFloatSampleFormat) {
    CmRef<AudioFile> file = wvtNewFile(2, 32, 44100.0f);
    file->setSampleFormat(1);
    WaveFileHandler handler(*file);
    FMemoryStream stream;
    ASSERT_TRUE(handler.writeNewHeader(stream));
    int64 format = 0;
    ASSERT_TRUE(file->getIntAttribute(kAttrAudioSampleFormat, format));
    EXPECT_EQ(format, 2);
    const Bytes b = wvtStreamBytes(stream);
    EXPECT_EQ(0, std::memcmp(b.data() + 12, "Fake", 4));
    EXPECT_EQ(wvtGet32(b, 16), 2u);
    EXPECT_EQ(wvtGet16(b, 18), 0u);
}

// --- reading ---

struct WvtParsed {
    bool parsed = false;
    CmRef<AudioFile> file;
    int64 dataOffset = 0;
};

WvtParsed wvtParse(const Bytes& bytes) {
    WvtParsed result;
    result.file = CmRef<AudioFile>(new AudioFile(nullptr, false));
    WaveFileHandler handler(*result.file);
    FMemoryStream stream(bytes.data(), static_cast<int32>(bytes.size()), true);
    result.file->setFileFlags(AudioFile::kLoading, true);
    result.parsed = handler.parseHeader(stream);
    result.file->setFileFlags(AudioFile::kLoading, false);
    result.dataOffset = handler.getDataOffset();
    return result;
}

int64 wvtInt(AudioFile& file, const char* name) {
    int64 value = -12345;
    file.getIntAttribute(name, value);
    return value;
}

Bytes wvtPcmFile(uint32 channels, uint32 bits, uint32 rate, uint32 frames,
                 const Bytes& extraChunks = {}) {
    Bytes body;
    const uint32 align = channels * ((bits + 7) / 8);
    wvtChunk(body, "fmt ", wvtFmt(1, channels, rate, align, bits));
    body.insert(body.end(), extraChunks.begin(), extraChunks.end());
    wvtChunk(body, "data", Bytes(frames * align, 0x11));
    return wvtRiff(body);
}

TEST(WaveFileHandler, ReadsFormatAndFrames) {
    struct Case {
        const char* name;
        uint32 tag, channels, rate, bits;
        int64 sampleFormat, frameSize, sampleSize;
    };
    const Case cases[] = {
        {"8-bit mono", 1, 1, 22050, 8, 0, 1, 8},
        {"16-bit stereo", 1, 2, 44100, 16, 1, 4, 16},
        {"20-bit in three bytes", 1, 1, 48000, 20, 1, 3, 24},
        {"float stereo", 3, 2, 96000, 32, 2, 8, 32},
        {"32-bit integer", 1, 2, 48000, 32, 1, 8, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes body;
        const uint32 align = static_cast<uint32>(c.frameSize);
        Bytes fmt = wvtFmt(c.tag, c.channels, c.rate, align, c.bits);
        if (c.tag != 1) wvtPut16(fmt, 0);
        wvtChunk(body, "fmt ", fmt);
        wvtChunk(body, "data", Bytes(align * 10, 0));
        WvtParsed r = wvtParse(wvtRiff(body));
        ASSERT_TRUE(r.parsed);
        EXPECT_EQ(wvtInt(*r.file, kAttrMediaFrameCount), 10);
        EXPECT_EQ(wvtInt(*r.file, kAttrAudioChannels), static_cast<int64>(c.channels));
        EXPECT_EQ(wvtInt(*r.file, kAttrAudioSampleFormat), c.sampleFormat);
        EXPECT_EQ(wvtInt(*r.file, kAttrAudioFrameSize), c.frameSize);
        EXPECT_EQ(wvtInt(*r.file, kAttrAudioSampleSize), c.sampleSize);
        EXPECT_EQ(wvtInt(*r.file, kAttrAudioByteOrder), 0);
        double rate = 0;
        ASSERT_TRUE(r.file->getFloatAttribute(kAttrAudioSampleRate, rate));
        EXPECT_EQ(rate, static_cast<double>(c.rate));
        EXPECT_EQ(r.dataOffset, static_cast<int64>(12 + 8 + fmt.size() + 8));
        EXPECT_FALSE(r.file->hasFileFlag(AudioFile::kRestricted));
    }
}

TEST(WaveFileHandler, BadInputIsNotReadable) {
    Bytes extensibleShort;
    {
        Bytes fmt = wvtFmt(0xFFFE, 2, 44100, 4, 16);
        wvtPut16(fmt, 2);  // claims 2 extension bytes: no mask in them
        wvtPut16(fmt, 16);
        Bytes body;
        wvtChunk(body, "fmt ", fmt);
        wvtChunk(body, "data", Bytes(8, 0));
        extensibleShort = wvtRiff(body);
    }
    // The extension claims 22 bytes, the chunk holds 2; the next chunk's id is shaped
    // like a stereo mask.
    Bytes extensionPastChunk;
    {
        Bytes fmt = wvtFmt(0xFFFE, 2, 44100, 4, 16);
        wvtPut16(fmt, 22);
        wvtPut16(fmt, 16);
        Bytes body;
        wvtChunk(body, "fmt ", fmt);
        const std::uint8_t maskLike[4] = {3, 0, 0, 0};
        body.insert(body.end(), maskLike, maskLike + 4);
        wvtPut32(body, 0);
        wvtChunk(body, "data", Bytes(8, 0));
        extensionPastChunk = wvtRiff(body);
    }
    Bytes shortFormat;
    {
        Bytes fmt = wvtFmt(1, 2, 44100, 4, 16);
        fmt.resize(12);
        Bytes body;
        wvtChunk(body, "fmt ", fmt);
        wvtChunk(body, "data", Bytes(8, 0));
        shortFormat = wvtRiff(body);
    }
    Bytes hugeChunk;
    {
        Bytes body;
        wvtChunk(body, "fmt ", wvtFmt(1, 2, 44100, 4, 16));
        wvtPutId(body, "junk");
        wvtPut32(body, 0xFFFFFFF8u);
        hugeChunk = wvtRiff(body);
    }
    struct Case {
        const char* name;
        Bytes bytes;
        bool parsed;
    };
    const Case cases[] = {
        {"RIFF form not WAVE", wvtRiff(Bytes(40, 0), "AVI "), false},
        {"block align 0", wvtRiff([] {
             Bytes b;
             wvtChunk(b, "fmt ", wvtFmt(1, 2, 44100, 0, 16));
             wvtChunk(b, "data", Bytes(8, 0));
             return b;
         }()),
         false},
        {"channels 0", wvtPcmFile(0, 16, 44100, 2), false},
        {"channels above 32767", wvtRiff([] {
             Bytes b;
             wvtChunk(b, "fmt ", wvtFmt(1, 0xA501, 44100, 2, 16));
             wvtChunk(b, "data", Bytes(4, 0));
             return b;
         }()),
         false},
        // Would build an arrangement of 10751 speakers (slow) before the rate is checked.
        {"extensible with many channels and a bad rate", wvtRiff([] {
             Bytes fmt = wvtFmt(0xFFFE, 0x29FF, 0xAC4400, 0x1001, 16);
             wvtPut16(fmt, 2);
             wvtPut16(fmt, 16);
             Bytes b;
             wvtChunk(b, "fmt ", fmt);
             wvtChunk(b, "data", Bytes(4, 0));
             return b;
         }()),
         false},
        {"block align smaller than the channel count", wvtRiff([] {
             Bytes b;
             wvtChunk(b, "fmt ", wvtFmt(1, 4, 44100, 2, 16));
             wvtChunk(b, "data", Bytes(4, 0));
             return b;
         }()),
         false},
        {"samples of 96 bits", wvtRiff([] {
             Bytes b;
             wvtChunk(b, "fmt ", wvtFmt(1, 2, 44100, 24, 96));
             wvtChunk(b, "data", Bytes(24, 0));
             return b;
         }()),
         false},
        {"samples of 0 bits", wvtRiff([] {
             Bytes b;
             wvtChunk(b, "fmt ", wvtFmt(1, 2, 44100, 4, 0));
             wvtChunk(b, "data", Bytes(8, 0));
             return b;
         }()),
         false},
        {"rate 0", wvtPcmFile(2, 16, 0, 2), false},
        {"rate above 10 MHz", wvtPcmFile(2, 16, 10000001, 2), false},
        {"no data chunk", wvtRiff([] {
             Bytes b;
             wvtChunk(b, "fmt ", wvtFmt(1, 2, 44100, 4, 16));
             return b;
         }()),
         false},
        {"truncated in the format chunk",
         Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0},
         false},
        {"chunk size 0xFFFFFFF8 ends the walk", hugeChunk, false},
        {"extension of 2 bytes", extensibleShort, true},
        {"extension longer than its chunk", extensionPastChunk, true},
        {"format chunk shorter than its fields", shortFormat, false},
        {"empty", Bytes{}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WvtParsed r = wvtParse(c.bytes);
        EXPECT_EQ(r.parsed, c.parsed);
    }
    // The short extension leaves the channel count to stand for itself.
    WvtParsed r = wvtParse(extensibleShort);
    EXPECT_EQ(wvtInt(*r.file, kAttrAudioChannels), 2);
    EXPECT_EQ(wvtInt(*r.file, kAttrMediaFrameCount), 2);
    // No mask is taken from the bytes behind the format chunk.
    WvtParsed past = wvtParse(extensionPastChunk);
    EXPECT_EQ(wvtInt(*past.file, kAttrMediaFrameCount), 2);
    EXPECT_EQ(past.file->getStringAttribute("AudioInfo"), nullptr);
}

TEST(WaveFileHandler, ExtensibleReadTakesTheMask) {
    Bytes fmt = wvtFmt(0xFFFE, 6, 48000, 18, 24);
    wvtPut16(fmt, 22);
    wvtPut16(fmt, 24);
    wvtPut32(fmt, 0x3F);
    const std::uint8_t pcm[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71};
    fmt.insert(fmt.end(), pcm, pcm + 16);
    Bytes body;
    wvtChunk(body, "fmt ", fmt);
    wvtChunk(body, "data", Bytes(18 * 3, 0));
    WvtParsed r = wvtParse(wvtRiff(body));
    ASSERT_TRUE(r.parsed);
    EXPECT_EQ(wvtInt(*r.file, kAttrAudioChannels), 6);
    EXPECT_EQ(wvtInt(*r.file, kAttrMediaFrameCount), 3);
    CmRef<ASpeakerArrangement> arrangement(new ASpeakerArrangement);
    r.file->getSpeakerArrangement(*arrangement);
    EXPECT_EQ(arrangement->getChannelMask(), 0x3Fu);
    const char* info = r.file->getStringAttribute("AudioInfo");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(std::string(info).rfind("Configuration: ", 0), 0u);
}

TEST(WaveFileHandler, UnknownFormatTagIsRestrictedAndKeepsCodecAttributes) {
    Bytes fmt = wvtFmt(0x55, 2, 44100, 1, 0);
    wvtPut16(fmt, 3);
    fmt.push_back(0xA1);
    fmt.push_back(0xA2);
    fmt.push_back(0xA3);
    Bytes body;
    wvtChunk(body, "fmt ", fmt);
    wvtChunk(body, "data", Bytes(100, 0));
    WvtParsed r = wvtParse(wvtRiff(body));
    EXPECT_TRUE(r.parsed);
    EXPECT_TRUE(r.file->hasFileFlag(AudioFile::kRestricted));
    auto* codec = dynamic_cast<CodecAttributes*>(r.file->getObjectAttribute("Codec Attributes"));
    ASSERT_NE(codec, nullptr);
    EXPECT_EQ(codec->formatTag, 0x55);
    EXPECT_EQ(codec->blockAlign, 1);
    EXPECT_EQ(codec->bytesPerSecond, 44100);
    ASSERT_EQ(codec->extraSize, 3);
    ASSERT_NE(codec->extraBytes, nullptr);
    EXPECT_EQ(codec->extraBytes[2], 0xA3);
    // A copy owns its own bytes.
    CmRef<CmObject> copy(codec->clone());
    auto* copied = dynamic_cast<CodecAttributes*>(copy.get());
    ASSERT_NE(copied, nullptr);
    ASSERT_NE(copied->extraBytes, codec->extraBytes);
    EXPECT_EQ(0, std::memcmp(copied->extraBytes, codec->extraBytes, 3));
}

TEST(WaveFileHandler, OddChunkWithPadByteSwitchesForceAlignmentOn) {
    Bytes odd;
    wvtChunk(odd, "junk", Bytes(5, 0x7), true);
    Bytes body = odd;
    wvtChunk(body, "fmt ", wvtFmt(1, 1, 44100, 2, 16));
    wvtChunk(body, "data", Bytes(20, 0));
    WvtParsed r = wvtParse(wvtRiff(body));
    ASSERT_TRUE(r.parsed);
    EXPECT_EQ(wvtInt(*r.file, "AudioWAVForceAlignment"), 1);
    EXPECT_EQ(wvtInt(*r.file, kAttrMediaFrameCount), 10);

    WvtParsed plain = wvtParse(wvtPcmFile(1, 16, 44100, 10));
    ASSERT_TRUE(plain.parsed);
    EXPECT_FALSE(plain.file->hasAttribute("AudioWAVForceAlignment"));
}

Bytes wvtAcid(uint32 flags, uint32 root, uint32 beats, uint32 denominator, uint32 numerator,
              float tempo) {
    Bytes a;
    wvtPut32(a, flags);
    wvtPut32(a, root);
    wvtPut32(a, 0);
    wvtPut32(a, beats);
    wvtPut16(a, denominator);
    wvtPut16(a, numerator);
    uint32 bits = 0;
    std::memcpy(&bits, &tempo, 4);
    wvtPut32(a, bits);
    return a;
}

TEST(WaveFileHandler, ReadsLoopTempoChunk) {
    struct Case {
        const char* name;
        Bytes acid;
        int64 rootKey;  // -1: absent
        int64 beats;    // -1: absent
        double tempo;   // 0: absent
        const char* info;
        int64 signature[2];
    };
    const Case cases[] = {
        {"6/8, 12 beats, 90 bpm", wvtAcid(0, 60, 12, 8, 6, 90.0f), -1, 24, 90.0,
         "ACID: 6/8 - 90 bpm- 4 bars", {6, 8}},
        {"tempo 0 shows 120", wvtAcid(0, 60, 4, 4, 4, 0.0f), -1, 4, 0.0,
         "ACID: 4/4 - 120 bpm- 1 bar", {4, 4}},
        {"root 57", wvtAcid(2, 57, 6, 4, 4, 120.0f), 9, 6, 120.0,
         "ACID: 4/4 - 120 bpm- 1 bar+ 2 beats", {4, 4}},
        {"root 64", wvtAcid(2, 64, 0, 4, 4, 100.0f), 4, -1, 100.0, "ACID: 4/4 - 100 bpm",
         {4, 4}},
        {"3/2 keeps the file's meter", wvtAcid(0, 60, 6, 2, 3, 100.0f), -1, 3, 100.0,
         "ACID: 3/2 - 100 bpm- 1 bar", {3, 2}},
        // No meter in the chunk: the signature means 4/4 and the beats stay quarters.
        {"no meter", wvtAcid(0, 60, 8, 0, 0, 100.0f), -1, 8, 100.0, "ACID: 0/0 - 100 bpm",
         {4, 4}},
        // The "data" chunk header right behind must not be read as beats and tempo.
        {"chunk cut short after the root", [] {
             Bytes a = wvtAcid(2, 57, 12, 8, 6, 90.0f);
             a.resize(12);
             return a;
         }(),
         9, -1, 0.0, "ACID: 0/0 - 120 bpm", {4, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes chunks;
        wvtChunk(chunks, "acid", c.acid);
        WvtParsed r = wvtParse(wvtPcmFile(2, 16, 44100, 4, chunks));
        ASSERT_TRUE(r.parsed);
        EXPECT_EQ(wvtInt(*r.file, "TempoSync"), 1);
        EXPECT_EQ(wvtInt(*r.file, "MusicalRootKey"), c.rootKey < 0 ? -12345 : c.rootKey);
        EXPECT_EQ(wvtInt(*r.file, "MusicalBeats"), c.beats < 0 ? -12345 : c.beats);
        double tempo = 0.0;
        EXPECT_EQ(r.file->getFloatAttribute("MusicalTempo", tempo), c.tempo != 0.0);
        EXPECT_EQ(tempo, c.tempo);
        const char* info = r.file->getStringAttribute("AudioInfo");
        ASSERT_NE(info, nullptr);
        EXPECT_STREQ(info, c.info);
        CmObject* signature = r.file->getObjectAttribute("MusicalSignature");
        ASSERT_TRUE(signature && signature->isA("CmRational"));
        EXPECT_EQ(static_cast<CmRational*>(signature)->getNumerator(), c.signature[0]);
        EXPECT_EQ(static_cast<CmRational*>(signature)->getDenominator(), c.signature[1]);
    }
}

Bytes wvtStrc(uint32 claimedCount, const std::vector<std::array<uint32, 3>>& entries) {
    Bytes s;
    wvtPut32(s, 0);
    wvtPut32(s, claimedCount);
    for (int i = 0; i < 5; ++i)
        wvtPut32(s, 0);
    for (const auto& e : entries) {  // kind, position, value
        wvtPut32(s, e[0]);
        wvtPut32(s, 0);
        wvtPut32(s, e[1]);
        wvtPut32(s, 0);
        wvtPut32(s, e[2]);
        wvtPut32(s, 0);
        wvtPut16(s, 0);
        wvtPut16(s, 0);
        wvtPut32(s, 0);
    }
    return s;
}

std::vector<float> wvtHitpointStarts(AudioFile& file) {
    std::vector<float> starts;
    TaggedValue tagged;
    if (file.getAttributeSet().getAttribute("AudioHitpointList", tagged) != Krelthorn::kResultOk)
        return starts;
    auto* list = dynamic_cast<AttributeItemList*>(cmObjectBehind(tagged.getInterface()));
    if (!list) return starts;
    for (int32 i = 0; i < list->getItemCount(); ++i) {
        TaggedValue start;
        list->getItemAt(i)->getAttribute("AudioMarkerStart", start);
        starts.push_back(static_cast<float>(start.getFloatValue()));
    }
    return starts;
}

TEST(WaveFileHandler, SliceChunkGivesHitpoints) {
    const Bytes acid = [] {
        Bytes b;
        wvtChunk(b, "acid", wvtAcid(0, 60, 4, 4, 4, 120.0f));
        return b;
    }();
    const Bytes slices = [] {
        Bytes b;
        wvtChunk(b, "strc", wvtStrc(4, {{0, 100, 1}, {1, 200, 1}, {0, 300, 0}, {0, 44100, 5}}));
        return b;
    }();
    // A count of 2^32-1 in a chunk of room for one entry: one entry read, and the bytes
    // behind the chunk (shaped like an entry) are not taken for one.
    const Bytes hugeCount = [] {
        Bytes b;
        wvtChunk(b, "strc", wvtStrc(0xFFFFFFFFu, {{0, 500, 1}}));
        Bytes lookalike = wvtStrc(0, {{0, 900, 1}});
        wvtChunk(b, "junk", Bytes(lookalike.begin() + 28, lookalike.end()));
        return b;
    }();
    struct Case {
        const char* name;
        Bytes chunks;
        std::vector<float> starts;
    };
    const Case cases[] = {
        {"after acid", acid + slices, {100.0f, 44100.0f}},
        {"before acid is ignored", slices + acid, {}},
        {"count bounded by the chunk size", acid + hugeCount, {500.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WvtParsed r = wvtParse(wvtPcmFile(1, 16, 44100, 4, c.chunks));
        ASSERT_TRUE(r.parsed);
        EXPECT_EQ(wvtHitpointStarts(*r.file), c.starts);
    }
}

TEST(WaveFileHandler, RateChangeMovesHitpoints) {
    Bytes chunks;
    wvtChunk(chunks, "acid", wvtAcid(0, 60, 4, 4, 4, 120.0f));
    wvtChunk(chunks, "strc", wvtStrc(1, {{0, 44100, 1}}));
    CmRef<AudioFile> file(new AudioFile(nullptr, false));
    WaveFileHandler handler(*file);
    const Bytes bytes = wvtPcmFile(1, 16, 44100, 4, chunks);
    FMemoryStream stream(bytes.data(), static_cast<int32>(bytes.size()), true);
    ASSERT_TRUE(handler.parseHeader(stream));
    handler.rateChanged(44100.0, 48000.0);
    const std::vector<float> starts = wvtHitpointStarts(*file);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_NEAR(starts[0], 48000.0f, 0.01f);
    TaggedValue tagged;
    file->getAttributeSet().getAttribute("AudioHitpointList", tagged);
    auto* list = dynamic_cast<AttributeItemList*>(cmObjectBehind(tagged.getInterface()));
    ASSERT_NE(list, nullptr);
    TaggedValue end;
    list->getItemAt(0)->getAttribute("AudioMarkerEnd", end);
    EXPECT_EQ(end.getFloatValue(), -1.0);
}

TEST(WaveFileHandler, ContentProbe) {
    auto header = [](const char* first) {
        Bytes b;
        wvtPutId(b, "RIFF");
        wvtPut32(b, 100);
        wvtPutId(b, "WAVE");
        wvtPutId(b, first);
        return b;
    };
    struct Case {
        const char* name;
        Bytes bytes;
        const FFileType* type;
    };
    const Case cases[] = {
        {"format first", header("fmt "), getWaveFileType(0)},
        {"broadcast first", header("bext"), getWaveFileType(1)},
        {"other chunk first", header("LIST"), nullptr},
        {"not WAVE",
         [] {
             Bytes b;
             wvtPutId(b, "RIFF");
             wvtPut32(b, 1);
             wvtPutId(b, "AVI ");
             wvtPutId(b, "fmt ");
             return b;
         }(),
         nullptr},
        {"too short", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm'}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(probeWaveContent(c.bytes.data(), static_cast<int32>(c.bytes.size())), c.type);
    }
    EXPECT_EQ(getWaveFileType(2), nullptr);
    EXPECT_EQ(probeWaveContent(nullptr, 100), nullptr);
}

// --- updating headers in place ---

struct WvtUpdated {
    bool answered = false;
    Bytes bytes;
};

WvtUpdated wvtUpdate(const Bytes& original, int channels, int bits, int64 frames,
                     bool forceAlignment = false) {
    CmRef<AudioFile> file = wvtNewFile(channels, bits, 44100.0f);
    file->setFrameCount(frames);
    if (forceAlignment) {
        TaggedValue one;
        one.setInt(1);
        file->getAttributeSet().setAttribute("AudioWAVForceAlignment", one, 9);
    }
    WaveFileHandler handler(*file);
    FMemoryStream stream;
    stream.writeRaw(original.data(), static_cast<int64>(original.size()));
    WvtUpdated result;
    result.answered = handler.updateHeader(stream);
    result.bytes = wvtStreamBytes(stream);
    return result;
}

// Bytes of a header written new, then `frames` frames of a pattern.
Bytes wvtRecorded(int channels, int bits, uint32 frames) {
    CmRef<AudioFile> file = wvtNewFile(channels, bits, 44100.0f);
    WaveFileHandler handler(*file);
    FMemoryStream stream;
    handler.writeNewHeader(stream);
    Bytes b = wvtStreamBytes(stream);
    const uint32 align = static_cast<uint32>(channels * ((bits + 7) / 8));
    for (uint32 i = 0; i < frames * align; ++i)
        b.push_back(static_cast<std::uint8_t>(i * 7 + 3));
    return b;
}

TEST(WaveFileHandler, UpdateHeaderAfterRecording) {
    struct Case {
        const char* name;
        int channels, bits;
        uint32 frames;
        int64 dataOffset;
    };
    const Case cases[] = {
        {"stereo 16-bit", 2, 16, 1000, 44},
        {"float with pad chunk", 2, 32, 1000, 56},
        {"six channels extensible", 6, 24, 333, 68},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes original = wvtRecorded(c.channels, c.bits, c.frames);
        const WvtUpdated u = wvtUpdate(original, c.channels, c.bits, c.frames);
        ASSERT_TRUE(u.answered);
        ASSERT_EQ(u.bytes.size(), original.size());
        const uint32 align = static_cast<uint32>(c.channels * ((c.bits + 7) / 8));
        EXPECT_EQ(wvtGet32(u.bytes, 4), original.size() - 8);
        EXPECT_EQ(wvtGet32(u.bytes, static_cast<size_t>(c.dataOffset - 4)), c.frames * align);
        // The samples are untouched, and apart from the two sizes so is the header.
        EXPECT_TRUE(std::equal(original.begin() + c.dataOffset, original.end(),
                               u.bytes.begin() + c.dataOffset));
        Bytes expected = original;
        for (size_t at : {size_t{4}, static_cast<size_t>(c.dataOffset - 4)})
            for (int i = 0; i < 4; ++i)
                expected[at + i] = u.bytes[at + i];
        EXPECT_EQ(u.bytes, expected);
    }
}

TEST(WaveFileHandler, UpdateHeaderKeepsChunksBehindTheData) {
    // A LIST chunk behind the data, then another one: both keep their sizes, the RIFF
    // size covers them.
    Bytes tail;
    wvtChunk(tail, "LIST", Bytes(10, 'x'));
    wvtChunk(tail, "abcd", Bytes(6, 'y'));
    const Bytes original = wvtRecorded(2, 16, 100) + tail;
    const WvtUpdated u = wvtUpdate(original, 2, 16, 100);
    ASSERT_TRUE(u.answered);
    ASSERT_EQ(u.bytes.size(), original.size());
    EXPECT_EQ(wvtGet32(u.bytes, 4), original.size() - 8);
    EXPECT_EQ(wvtGet32(u.bytes, 40), 400u);
    EXPECT_TRUE(std::equal(original.begin() + 44, original.end(), u.bytes.begin() + 44));
}

TEST(WaveFileHandler, UpdateHeaderOfAFileCutShort) {
    // A chunk behind the data claims more bytes than the file holds: the RIFF size
    // ends at the end of the file.
    Bytes tail;
    wvtPutId(tail, "LIST");
    wvtPut32(tail, 5000);
    tail.resize(tail.size() + 20, 'z');
    const Bytes original = wvtRecorded(1, 16, 10) + tail;
    const WvtUpdated u = wvtUpdate(original, 1, 16, 10);
    ASSERT_TRUE(u.answered);
    EXPECT_EQ(wvtGet32(u.bytes, 4), original.size() - 8);
}

TEST(WaveFileHandler, UpdateHeaderOfTooMuchDataWritesZero) {
    const Bytes original = wvtRecorded(2, 16, 4);
    const WvtUpdated u = wvtUpdate(original, 2, 16, int64{1} << 31);
    EXPECT_EQ(wvtGet32(u.bytes, 40), 0u);
    EXPECT_TRUE(std::equal(original.begin() + 44, original.end(), u.bytes.begin() + 44));
}

TEST(WaveFileHandler, UpdateHeaderKeepsPadBytesWithForceAlignment) {
    Bytes odd;
    wvtChunk(odd, "junk", Bytes(5, 0x7), true);
    Bytes body = odd;
    wvtChunk(body, "fmt ", wvtFmt(1, 1, 44100, 2, 16));
    wvtChunk(body, "data", Bytes(20, 0));
    const Bytes original = wvtRiff(body);
    const WvtUpdated withPad = wvtUpdate(original, 1, 16, 10, true);
    EXPECT_TRUE(withPad.answered);
    EXPECT_EQ(wvtGet32(withPad.bytes, 4), original.size() - 8);
    EXPECT_EQ(wvtGet32(withPad.bytes, original.size() - 20 - 4), 20u);
    // Without the pad rule the walk misses the format chunk and rewrites nothing.
    const WvtUpdated without = wvtUpdate(original, 1, 16, 10, false);
    EXPECT_EQ(without.bytes, original);
}

// --- through the audio file object ---

class WaveFileOnDisk : public ::testing::Test {
protected:
    void SetUp() override {
        registerWaveHandler();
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
    CmRef<AudioFile> open(const std::string& name) {
        CmRef<FNPath> path(new FNPath(name.c_str(), folderPath, kPathFile));
        return CmRef<AudioFile>(new AudioFile(path.get(), false));
    }

    TestSupport::TempFolder folder{"wav-handler"};
    FNPath folderPath;
};

TEST_F(WaveFileOnDisk, DataSizeZeroTakesFramesFromTheFileAndRewritesTheHeader) {
    const Bytes original = wvtRecorded(2, 16, 1000);  // data size 0 as written new
    write("take.wav", original);
    CmRef<AudioFile> file = open("take.wav");
    ASSERT_NE(file->getHandler(), nullptr);
    EXPECT_TRUE(isWaveFile(file.get()));
    EXPECT_TRUE(file->isAccessible());
    EXPECT_EQ(file->getFrameCount(), 1000);
    const Bytes after = read("take.wav");
    ASSERT_EQ(after.size(), original.size());
    EXPECT_EQ(wvtGet32(after, 40), 4000u);
    EXPECT_EQ(wvtGet32(after, 4), after.size() - 8);
    EXPECT_TRUE(std::equal(original.begin() + 44, original.end(), after.begin() + 44));
}

TEST_F(WaveFileOnDisk, DataSizeBeyondTheFileIsCutToWhatIsThere) {
    Bytes bytes = wvtRecorded(1, 16, 50);
    bytes[40] = 0x10;
    bytes[41] = 0x27;  // 10000 bytes claimed, 100 there
    write("short.wav", bytes);
    CmRef<AudioFile> file = open("short.wav");
    EXPECT_TRUE(file->isAccessible());
    EXPECT_EQ(file->getFrameCount(), 50);
}

TEST_F(WaveFileOnDisk, BadFilesAreNotAccessible) {
    const Bytes cases[] = {
        wvtRiff(Bytes(40, 0), "AVI "),
        wvtPcmFile(2, 16, 0, 2),
        wvtPcmFile(0, 16, 44100, 2),
    };
    int index = 0;
    for (const Bytes& bytes : cases) {
        const std::string name = "bad" + std::to_string(index++) + ".wav";
        SCOPED_TRACE(name);
        write(name, bytes);
        CmRef<AudioFile> file = open(name);
        EXPECT_FALSE(file->isAccessible());
    }
}

TEST(WaveFileHandler, TwentyOtherChunksBehindTheDataEndTheWalk) {
    for (int junk : {19, 20}) {
        SCOPED_TRACE(junk);
        Bytes body;
        wvtChunk(body, "fmt ", wvtFmt(1, 1, 44100, 2, 16));
        wvtChunk(body, "data", Bytes(8, 0));
        for (int i = 0; i < junk; ++i)
            wvtChunk(body, "junk", Bytes(2, 0));
        wvtChunk(body, "acid", wvtAcid(0, 60, 4, 4, 4, 120.0f));
        WvtParsed r = wvtParse(wvtRiff(body));
        ASSERT_TRUE(r.parsed);
        EXPECT_EQ(r.file->hasAttribute("TempoSync"), junk < 20);
    }
}

TEST(WaveFileHandler, CloneKeepsTheDataOffset) {
    CmRef<AudioFile> file = wvtNewFile(2, 32, 44100.0f);
    WaveFileHandler handler(*file);
    FMemoryStream stream;
    handler.writeNewHeader(stream);
    CmRef<CmObject> copy(handler.clone());
    auto* cloned = dynamic_cast<WaveFileHandler*>(copy.get());
    ASSERT_NE(cloned, nullptr);
    EXPECT_EQ(cloned->getDataOffset(), 56);
    EXPECT_EQ(cloned->getAudioFile(), file.get());
    EXPECT_TRUE(handler.isA("WaveFileHandler"));
    EXPECT_TRUE(handler.isA("AudioFileHandler"));
}

TEST(WaveFileHandler, CopyAttributesTakesLoopKeysAndACopyOfTheCodec) {
    CmRef<AudioFile> source(new AudioFile(nullptr, true));
    TaggedValue value;
    value.setInt(24);
    source->getAttributeSet().setAttribute("MusicalBeats", value, 0);
    value.setFloat(90.0);
    source->getAttributeSet().setAttribute("MusicalTempo", value, 0);
    CmRef<CodecAttributes> codec(new CodecAttributes);
    codec->formatTag = 0x55;
    source->setObjectAttribute("Codec Attributes", codec.get(), false);

    CmRef<AudioFile> target = wvtNewFile(1, 16, 44100.0f);
    WaveFileHandler handler(*target);
    handler.copyAttributes(source->getAttributes());
    EXPECT_EQ(wvtInt(*target, "MusicalBeats"), 24);
    double tempo = 0;
    EXPECT_TRUE(target->getFloatAttribute("MusicalTempo", tempo));
    EXPECT_EQ(tempo, 90.0);
    auto* copied = dynamic_cast<CodecAttributes*>(target->getObjectAttribute("Codec Attributes"));
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, codec.get());
    EXPECT_EQ(copied->formatTag, 0x55);

    // Fewer than three channels cannot keep a codec description.
    handler.adjustAttributes();
    EXPECT_EQ(target->getObjectAttribute("Codec Attributes"), nullptr);
}

// --- the broadcast-wave chunk ---

void wvtSetText(AudioFile& file, const char* name, const std::string& text) {
    TaggedValue value;
    value.setText(text.c_str());
    file.getAttributeSet().setAttribute(name, value, 0);
}

CmRef<AudioFile> wvtBroadcastFile(const std::string& description, size_t historyLength) {
    CmRef<AudioFile> file = wvtNewFile(2, 16, 48000.0f);
    TaggedValue one;
    one.setInt(1);
    file->getAttributeSet().setAttribute(kAttrChunkBroadcast, one, 1);
    wvtSetText(*file, kAttrAudioBWFDescription, description);
    wvtSetText(*file, kAttrAudioBWFCodingHistory, std::string(historyLength, 'h'));
    return file;
}

TEST(WaveFileHandler, BroadcastChunkComesFirstAndReadsBack) {
    struct Case {
        size_t history;
        uint32 bextSize;
    };
    const Case cases[] = {{150, 802}, {350, 952}, {201, 803}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.history);
        CmRef<AudioFile> file = wvtBroadcastFile("Take one", c.history);
        WaveFileHandler handler(*file);
        FMemoryStream stream;
        ASSERT_TRUE(handler.writeNewHeader(stream));
        Bytes b = wvtStreamBytes(stream);
        const int64 offset = handler.getDataOffset();
        ASSERT_EQ(static_cast<int64>(b.size()), offset);
        EXPECT_EQ(offset % 4, 0);
        EXPECT_EQ(wvtGet32(b, 4), static_cast<uint32>(offset - 8));
        ASSERT_EQ(0, std::memcmp(b.data() + 12, "bext", 4));
        EXPECT_EQ(wvtGet32(b, 16), c.bextSize);
        // An odd chunk is followed by its pad byte.
        const size_t next = 20 + c.bextSize + (c.bextSize & 1);
        EXPECT_TRUE(std::memcmp(b.data() + next, "Fake", 4) == 0 ||
                    std::memcmp(b.data() + next, "fmt ", 4) == 0);

        b.resize(b.size() + 40, 0);  // ten frames
        b[static_cast<size_t>(offset - 4)] = 40;
        WvtParsed r = wvtParse(b);
        ASSERT_TRUE(r.parsed);
        EXPECT_EQ(wvtInt(*r.file, kAttrChunkBroadcast), 1);
        EXPECT_EQ(wvtInt(*r.file, kAttrMediaFrameCount), 10);
        EXPECT_EQ(r.dataOffset, offset);
        // Our own odd chunk is read as a padded one.
        EXPECT_EQ(wvtInt(*r.file, "AudioWAVForceAlignment"), (c.bextSize & 1) ? 1 : -12345);
        const char* description = r.file->getStringAttribute(kAttrAudioBWFDescription);
        ASSERT_NE(description, nullptr);
        EXPECT_STREQ(description, "Take one");
    }
}

TEST(WaveFileHandler, UpdateHeaderRewritesTheBroadcastChunkInPlace) {
    CmRef<AudioFile> file = wvtBroadcastFile("First", 10);
    WaveFileHandler writer(*file);
    FMemoryStream stream;
    writer.writeNewHeader(stream);
    for (int i = 0; i < 400; ++i)
        stream.writeUInt8(static_cast<std::uint8_t>(i));
    const Bytes before = wvtStreamBytes(stream);
    const int64 offset = writer.getDataOffset();

    wvtSetText(*file, kAttrAudioBWFDescription, "Second");
    file->setFrameCount(100);
    ASSERT_TRUE(writer.updateHeader(stream));
    const Bytes after = wvtStreamBytes(stream);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_TRUE(std::equal(before.begin() + offset, before.end(), after.begin() + offset));
    EXPECT_EQ(wvtGet32(after, static_cast<size_t>(offset - 4)), 400u);

    WvtParsed r = wvtParse(after);
    ASSERT_TRUE(r.parsed);
    const char* description = r.file->getStringAttribute(kAttrAudioBWFDescription);
    ASSERT_NE(description, nullptr);
    EXPECT_STREQ(description, "Second");
    EXPECT_EQ(wvtInt(*r.file, kAttrMediaFrameCount), 100);
}

TEST_F(WaveFileOnDisk, RecordingThenReadingBack) {
    CmRef<FNPath> path(new FNPath("rec.wav", folderPath, kPathFile));
    CmRef<AudioFile> file(new AudioFile(path.get(), true));
    ASSERT_NE(dynamic_cast<WaveFileHandler*>(file->getHandler()), nullptr);
    file->setChannels(2);
    file->setSampleSize(16);
    file->setSampleRate(44100.0f);
    AudioAccessStream* access = file->createAccess(kAudioAccessRead | kAudioAccessWrite);
    ASSERT_NE(access, nullptr);
    std::vector<std::int16_t> samples(2000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(i * 31 - 7000);
    EXPECT_EQ(access->write(1000, samples.data()), 1000);
    EXPECT_TRUE(access->close());
    access->release();

    const Bytes bytes = read("rec.wav");
    ASSERT_EQ(bytes.size(), 44u + 4000u);
    EXPECT_EQ(wvtGet32(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(wvtGet32(bytes, 40), 4000u);
    EXPECT_EQ(0, std::memcmp(bytes.data() + 44, samples.data(), 4000));

    CmRef<AudioFile> again = open("rec.wav");
    EXPECT_TRUE(again->isAccessible());
    EXPECT_EQ(again->getFrameCount(), 1000);
    EXPECT_EQ(again->getChannels(), 2);
    EXPECT_EQ(again->getSampleRate(), 44100.0f);
    // A sound header is read, never rewritten.
    EXPECT_EQ(read("rec.wav"), bytes);
}

TEST_F(WaveFileOnDisk, BroadcastTypeGetsABroadcastChunk) {
    CmRef<FNPath> path(new FNPath("bc.wav", folderPath, kPathFile));
    path->setFileType(*getWaveFileType(1));
    CmRef<AudioFile> file(new AudioFile(path.get(), true));
    ASSERT_NE(file->getHandler(), nullptr);
    file->setChannels(1);
    file->setSampleSize(16);
    file->setSampleRate(48000.0f);
    AudioAccessStream* access = file->createAccess(kAudioAccessRead | kAudioAccessWrite);
    ASSERT_NE(access, nullptr);
    EXPECT_TRUE(access->close());
    access->release();
    EXPECT_TRUE(file->hasAttribute(kAttrChunkBroadcast));
    const Bytes bytes = read("bc.wav");
    ASSERT_GE(bytes.size(), 20u);
    EXPECT_EQ(0, std::memcmp(bytes.data() + 12, "bext", 4));
    EXPECT_EQ(probeWaveContent(bytes.data(), static_cast<int32>(bytes.size())), getWaveFileType(1));
}

// Counts the bytes written through it.
class WvtCountingStream : public FMemoryStream {
public:
    int64 readRaw(void* buffer, int64 count) override {
        return FMemoryStream::readRaw(buffer, count);
    }
    int64 writeRaw(const void* bytes, int64 count) override {
        written += count;
        return FMemoryStream::writeRaw(bytes, count);
    }
    int64 written = 0;
};

// A chunk in front of the RIFF chunk keeps its size through an update: the RIFF size goes
// into the RIFF chunk, so the file still reads the same afterwards.
TEST(WaveFileHandler, UpdateKeepsAChunkBeforeTheRiffChunk) {
    Bytes original;
    wvtChunk(original, "junk", Bytes(6, 1));
    const Bytes riff = wvtPcmFile(2, 16, 44100, 10);
    original.insert(original.end(), riff.begin(), riff.end());
    ASSERT_TRUE(wvtParse(original).parsed);

    const WvtUpdated updated = wvtUpdate(original, 2, 16, 10);
    ASSERT_TRUE(updated.answered);
    ASSERT_EQ(updated.bytes.size(), original.size());
    EXPECT_EQ(wvtGet32(updated.bytes, 4), 6u);
    EXPECT_EQ(wvtGet32(updated.bytes, 14 + 4), static_cast<uint32>(riff.size() - 8));
    const WvtParsed again = wvtParse(updated.bytes);
    ASSERT_TRUE(again.parsed);
    EXPECT_EQ(wvtInt(*again.file, "MediaFrameCount"), 10);
    EXPECT_EQ(again.dataOffset, 14 + 44);
}

TEST(WaveFileHandler, UpdateHeaderWritesOnlyTheHeader) {
    const uint32 frames = 262144;  // 1 MB of stereo 16-bit
    const Bytes original = wvtRecorded(2, 16, frames);
    CmRef<AudioFile> file = wvtNewFile(2, 16, 44100.0f);
    file->setFrameCount(frames);
    WaveFileHandler handler(*file);
    CmRef<WvtCountingStream> stream(new WvtCountingStream);
    stream->writeRaw(original.data(), static_cast<int64>(original.size()));
    stream->written = 0;
    ASSERT_TRUE(handler.updateHeader(*stream));
    EXPECT_LT(stream->written, 65536);
    const Bytes after = wvtStreamBytes(*stream);
    EXPECT_EQ(wvtGet32(after, 40), frames * 4);
    EXPECT_TRUE(std::equal(original.begin() + 44, original.end(), after.begin() + 44));
}

TEST(WaveFileHandler, CodecFormatChunkIsWrittenAgain) {
    CmRef<AudioFile> file = wvtNewFile(2, 16, 44100.0f);
    CmRef<CodecAttributes> codec(new CodecAttributes);
    codec->formatTag = 0x55;
    codec->blockAlign = 1;
    codec->bytesPerSecond = 16000;
    codec->resizeExtra(4);
    for (int i = 0; i < 4; ++i)
        codec->extraBytes[i] = static_cast<std::uint8_t>(0xC0 + i);
    file->setObjectAttribute("Codec Attributes", codec.get(), false);
    WaveFileHandler handler(*file);
    FMemoryStream stream;
    ASSERT_TRUE(handler.writeNewHeader(stream));
    const Bytes b = wvtStreamBytes(stream);
    // R = 38 + 4 = 42 needs a pad chunk of 2: fmt at 22.
    ASSERT_EQ(0, std::memcmp(b.data() + 12, "Fake", 4));
    ASSERT_EQ(0, std::memcmp(b.data() + 22, "fmt ", 4));
    EXPECT_EQ(wvtGet32(b, 26), 22u);
    EXPECT_EQ(wvtGet16(b, 30), 0x55u);
    EXPECT_EQ(wvtGet32(b, 38), 16000u);
    EXPECT_EQ(wvtGet16(b, 42), 1u);
    EXPECT_EQ(wvtGet16(b, 46), 4u);
    EXPECT_EQ(b[48], 0xC0);
    EXPECT_EQ(b[51], 0xC3);
    EXPECT_EQ(handler.getDataOffset(), 60);
    EXPECT_EQ(wvtGet32(b, 4), 52u);
}

// Damaged headers: reading answers, and an update never grows the file nor touches bytes
// past the header area the walk found.
TEST(WaveFileHandler, DamagedHeadersAreReadAndUpdatedSafely) {
    Bytes chunks;
    wvtChunk(chunks, "acid", wvtAcid(2, 62, 8, 4, 4, 128.0f));
    wvtChunk(chunks, "strc", wvtStrc(2, {{0, 10, 1}, {0, 20, 1}}));
    wvtChunk(chunks, "junk", Bytes(3, 1));
    const Bytes base = wvtPcmFile(2, 16, 44100, 16, chunks);
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int round = 0; round < 3000; ++round) {
        Bytes damaged = base;
        const int flips = 1 + static_cast<int>(next() % 4);
        for (int i = 0; i < flips; ++i) {
            const size_t at = next() % damaged.size();
            damaged[at] = static_cast<std::uint8_t>(next());
        }
        if (next() % 5 == 0) damaged.resize(next() % damaged.size());
        SCOPED_TRACE(round);
        wvtParse(damaged);
        const WvtUpdated u = wvtUpdate(damaged, 2, 16, 16);
        ASSERT_EQ(u.bytes.size(), damaged.size());
    }
}

// --- against another reader and writer ---

TEST_F(WaveFileOnDisk, OurHeadersDecodeElsewhere) {
    struct Case {
        const char* name;
        int channels, bits;
        int subtype;
        int container;
    };
    const Case cases[] = {
        {"stereo 16-bit", 2, 16, SF_FORMAT_PCM_16, SF_FORMAT_WAV},
        {"stereo float", 2, 32, SF_FORMAT_FLOAT, SF_FORMAT_WAV},
        {"six channels 24-bit", 6, 24, SF_FORMAT_PCM_24, SF_FORMAT_WAVEX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32 frames = 1000;
        Bytes original = wvtRecorded(c.channels, c.bits, frames);
        if (c.bits == 32) {
            // Float samples that are numbers: 0.001 × i.
            const size_t offset = 56;
            for (uint32 i = 0; i < frames * 2; ++i) {
                const float v = 0.001f * static_cast<float>(i % 900);
                std::memcpy(original.data() + offset + 4 * i, &v, 4);
            }
        }
        const WvtUpdated u = wvtUpdate(original, c.channels, c.bits, frames);
        ASSERT_TRUE(u.answered);
        const std::string name =
            std::string("ours") + std::to_string(c.channels) + std::to_string(c.bits) + ".wav";
        write(name, u.bytes);

        SF_INFO info{};
        SNDFILE* sf = sf_open((folder / name).c_str(), SFM_READ, &info);
        ASSERT_NE(sf, nullptr) << sf_strerror(nullptr);
        EXPECT_EQ(info.samplerate, 44100);
        EXPECT_EQ(info.channels, c.channels);
        EXPECT_EQ(info.frames, static_cast<sf_count_t>(frames));
        EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, c.subtype);
        EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, c.container);
        const size_t dataBytes = frames * static_cast<size_t>(c.channels * c.bits / 8);
        Bytes raw(dataBytes);
        EXPECT_EQ(sf_read_raw(sf, raw.data(), static_cast<sf_count_t>(dataBytes)),
                  static_cast<sf_count_t>(dataBytes));
        const size_t offset = u.bytes.size() - dataBytes;
        EXPECT_TRUE(
            std::equal(raw.begin(), raw.end(), u.bytes.begin() + static_cast<long>(offset)));
        sf_close(sf);
    }
}

TEST_F(WaveFileOnDisk, FilesWrittenElsewhereReadHere) {
    struct Case {
        const char* name;
        int format;
        int channels;
        int64 sampleSize, sampleFormat, frameSize;
    };
    const Case cases[] = {
        {"8-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 8, 0, 1},
        {"16-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 16, 1, 4},
        {"24-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 24, 1, 6},
        {"32-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 1, 32, 1, 4},
        {"float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 32, 2, 8},
        {"extensible", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 6, 24, 1, 18},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "theirs" + std::to_string(index++) + ".wav";
        const sf_count_t frames = 777;
        {
            SF_INFO info{};
            info.samplerate = 48000;
            info.channels = c.channels;
            info.format = c.format;
            SNDFILE* sf = sf_open((folder / name).c_str(), SFM_WRITE, &info);
            ASSERT_NE(sf, nullptr) << sf_strerror(nullptr);
            std::vector<double> samples(static_cast<size_t>(frames * c.channels));
            for (size_t i = 0; i < samples.size(); ++i)
                samples[i] = 0.9 * (static_cast<double>(i % 200) / 100.0 - 1.0);
            EXPECT_EQ(sf_writef_double(sf, samples.data(), frames), frames);
            sf_close(sf);
        }
        CmRef<AudioFile> file = open(name);
        ASSERT_TRUE(file->isAccessible());
        EXPECT_EQ(file->getFrameCount(), frames);
        EXPECT_EQ(file->getChannels(), c.channels);
        EXPECT_EQ(file->getSampleRate(), 48000.0f);
        EXPECT_EQ(wvtInt(*file, kAttrAudioSampleSize), c.sampleSize);
        EXPECT_EQ(wvtInt(*file, kAttrAudioSampleFormat), c.sampleFormat);
        EXPECT_EQ(wvtInt(*file, kAttrAudioFrameSize), c.frameSize);

        // The sample bytes we would read are the ones the other reader finds.
        SF_INFO info{};
        SNDFILE* sf = sf_open((folder / name).c_str(), SFM_READ, &info);
        ASSERT_NE(sf, nullptr);
        const size_t dataBytes = static_cast<size_t>(frames * c.frameSize);
        Bytes raw(dataBytes);
        EXPECT_EQ(sf_read_raw(sf, raw.data(), static_cast<sf_count_t>(dataBytes)),
                  static_cast<sf_count_t>(dataBytes));
        sf_close(sf);
        const Bytes bytes = read(name);
        const int64 offset = file->getHandler()->getDataOffset();
        ASSERT_LE(offset + static_cast<int64>(dataBytes), static_cast<int64>(bytes.size()));
        EXPECT_TRUE(std::equal(raw.begin(), raw.end(), bytes.begin() + static_cast<long>(offset)));
    }
}

TEST_F(WaveFileOnDisk, BroadcastChunksTravelBothWays) {
    // Theirs, read here.
    {
        SF_INFO info{};
        info.samplerate = 44100;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* sf = sf_open((folder / "their-bwf.wav").c_str(), SFM_WRITE, &info);
        ASSERT_NE(sf, nullptr);
        SF_BROADCAST_INFO bwf{};
        std::strcpy(bwf.description, "From elsewhere");
        std::strcpy(bwf.coding_history, "A=PCM,F=44100,W=16,M=stereo\r\n");
        bwf.coding_history_size = static_cast<uint32_t>(std::strlen(bwf.coding_history));
        ASSERT_EQ(sf_command(sf, SFC_SET_BROADCAST_INFO, &bwf, sizeof bwf), SF_TRUE);
        std::vector<short> samples(200, 5);
        sf_writef_short(sf, samples.data(), 100);
        sf_close(sf);
    }
    CmRef<AudioFile> theirs = open("their-bwf.wav");
    ASSERT_TRUE(theirs->isAccessible());
    EXPECT_EQ(theirs->getFrameCount(), 100);
    EXPECT_EQ(wvtInt(*theirs, kAttrChunkBroadcast), 1);
    const char* description = theirs->getStringAttribute(kAttrAudioBWFDescription);
    ASSERT_NE(description, nullptr);
    EXPECT_STREQ(description, "From elsewhere");

    // Ours, read there.
    CmRef<AudioFile> file = wvtBroadcastFile("Ours", 300);
    WaveFileHandler handler(*file);
    FMemoryStream stream;
    handler.writeNewHeader(stream);
    for (int i = 0; i < 400; ++i)
        stream.writeUInt8(static_cast<std::uint8_t>(i));
    file->setFrameCount(100);
    ASSERT_TRUE(handler.updateHeader(stream));
    write("our-bwf.wav", wvtStreamBytes(stream));
    SF_INFO info{};
    SNDFILE* sf = sf_open((folder / "our-bwf.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(sf, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.frames, 100);
    SF_BROADCAST_INFO bwf{};
    EXPECT_EQ(sf_command(sf, SFC_GET_BROADCAST_INFO, &bwf, sizeof bwf), SF_TRUE);
    EXPECT_EQ(std::string(bwf.description, strnlen(bwf.description, sizeof bwf.description)),
              "Ours");
    sf_close(sf);
}

}  // namespace

// The format may follow the data: the frames are counted once the format is known, and an
// update keeps the data chunk's size.
TEST(WaveFileHandler, DataBeforeFormatKeepsItsFrames) {
    Bytes body;
    wvtChunk(body, "data", Bytes(40, 0x22));
    wvtChunk(body, "fmt ", wvtFmt(1, 2, 44100, 4, 16));
    const Bytes original = wvtRiff(body);
    const WvtParsed parsed = wvtParse(original);
    ASSERT_TRUE(parsed.parsed);
    EXPECT_EQ(wvtInt(*parsed.file, "MediaFrameCount"), 10);

    const WvtUpdated updated = wvtUpdate(original, 2, 16, 10);
    ASSERT_TRUE(updated.answered);
    EXPECT_EQ(updated.bytes, original);
    const WvtParsed again = wvtParse(updated.bytes);
    ASSERT_TRUE(again.parsed);
    EXPECT_EQ(wvtInt(*again.file, "MediaFrameCount"), 10);
}

// A data chunk read with a part of a frame, or with a block align other than the one the
// format's fields give, keeps its size through an update that changed no frames: the
// chunks behind it stay where the next walk finds them.
TEST(WaveFileHandler, UnchangedDataChunkKeepsItsSize) {
    struct Case {
        const char* name;
        uint32 dataBytes, blockAlign;
        int64 frames;
    };
    const Case cases[] = {
        {"part of a frame", 41, 4, 10},
        {"block align wider than the samples", 8, 0xFFFE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes body;
        wvtChunk(body, "data", Bytes(c.dataBytes, 0x22), false);
        wvtChunk(body, "fmt ", wvtFmt(1, 2, 44100, c.blockAlign, 16));
        const Bytes original = wvtRiff(body);
        CmRef<AudioFile> file(new AudioFile(nullptr, false));
        WaveFileHandler handler(*file);
        FMemoryStream read(original.data(), static_cast<int32>(original.size()), true);
        file->setFileFlags(AudioFile::kLoading, true);
        ASSERT_TRUE(handler.parseHeader(read));
        file->setFileFlags(AudioFile::kLoading, false);
        EXPECT_EQ(wvtInt(*file, "MediaFrameCount"), c.frames);

        FMemoryStream stream;
        stream.writeRaw(original.data(), static_cast<int64>(original.size()));
        ASSERT_TRUE(handler.updateHeader(stream));
        const Bytes updated = wvtStreamBytes(stream);
        EXPECT_EQ(wvtGet32(updated, 16), c.dataBytes);
        EXPECT_TRUE(wvtParse(updated).parsed);

        // Frames that did change set the size from them.
        file->setFrameCount(3);
        ASSERT_TRUE(handler.updateHeader(stream));
        EXPECT_EQ(wvtGet32(wvtStreamBytes(stream), 16), 12u);
    }
}
