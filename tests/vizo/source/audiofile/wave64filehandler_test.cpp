#include "vizo/source/audiofile/wave64filehandler.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frame/source/base/fattributevalue.h"
#include "frame/source/storage/ffiletype.h"
#include "frame/source/storage/fmemorystream.h"
#include "frame/source/storage/fnpath.h"
#include "frame/source/storage/fstream.h"
#include "tests/support/nativefolderpath.h"
#include "tests/support/tempfolder.h"
#include "vizo/source/audiofile/abroadcastchunkhandler.h"
#include "vizo/source/audiofile/aspeakerarrangement.h"
#include "vizo/source/audiofile/audioattributes.h"
#include "vizo/source/audiofile/audiofile.h"
#include "vizo/source/audiofile/audiofileaccess.h"
#include "vizo/source/audiofile/wavefilehandler.h"
#include "vizo/source/media/attributes/pattributes.h"

namespace {

using Krelthorn::int32;
using Krelthorn::int64;
using Krelthorn::uint32;
using Krelthorn::uint64;
using W6Bytes = std::vector<std::uint8_t>;

// --- ids and byte helpers ---

const std::uint8_t kW6tRiff[16] = {0x72, 0x69, 0x66, 0x66, 0x2e, 0x91, 0xcf, 0x11,
                                   0xa5, 0xd6, 0x28, 0xdb, 0x04, 0xc1, 0x00, 0x00};
const std::uint8_t kW6tWave[16] = {0x77, 0x61, 0x76, 0x65, 0xf3, 0xac, 0xd3, 0x11,
                                   0x8c, 0xd1, 0x00, 0xc0, 0x4f, 0x8e, 0xdb, 0x8a};
const std::uint8_t kW6tFmt[16] = {0x66, 0x6d, 0x74, 0x20, 0xf3, 0xac, 0xd3, 0x11,
                                  0x8c, 0xd1, 0x00, 0xc0, 0x4f, 0x8e, 0xdb, 0x8a};
const std::uint8_t kW6tData[16] = {0x64, 0x61, 0x74, 0x61, 0xf3, 0xac, 0xd3, 0x11,
                                   0x8c, 0xd1, 0x00, 0xc0, 0x4f, 0x8e, 0xdb, 0x8a};
const std::uint8_t kW6tJunk[16] = {0x6a, 0x75, 0x6e, 0x6b, 0xf3, 0xac, 0xd3, 0x11,
                                   0x8c, 0xd1, 0x00, 0xc0, 0x4f, 0x8e, 0xdb, 0x8a};
const std::uint8_t kW6tMarker[16] = {0x56, 0x62, 0xf7, 0xab, 0x2d, 0x39, 0xd2, 0x11,
                                     0x86, 0xc7, 0x00, 0xc0, 0x4f, 0x8e, 0xdb, 0x8a};
const std::uint8_t kW6tBext[16] = {0x62, 0x65, 0x78, 0x74, 0xf3, 0xac, 0xd3, 0x11,
                                   0x8c, 0xd1, 0x00, 0xc0, 0x4f, 0x8e, 0xdb, 0x8a};
// An id nobody knows.
const std::uint8_t kW6tOther[16] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                                    0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x10};

void w6tPut(W6Bytes& b, uint64 v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void w6tPutId(W6Bytes& b, const std::uint8_t (&id)[16]) { b.insert(b.end(), id, id + 16); }
uint64 w6tGet(const W6Bytes& b, size_t at, int bytes) {
    uint64 v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= static_cast<uint64>(b[at + static_cast<size_t>(i)]) << (8 * i);
    return v;
}
bool w6tIdAt(const W6Bytes& b, size_t at, const std::uint8_t (&id)[16]) {
    return b.size() >= at + 16 && std::memcmp(b.data() + at, id, 16) == 0;
}

// A chunk: id, size counting the 24 header bytes, data, zero pad to 8.
void w6tChunk(W6Bytes& b, const std::uint8_t (&id)[16], const W6Bytes& data) {
    w6tPutId(b, id);
    w6tPut(b, data.size() + 24, 8);
    b.insert(b.end(), data.begin(), data.end());
    while (b.size() % 8 != 0)
        b.push_back(0);
}

W6Bytes w6tFmt(uint32 tag, uint32 channels, uint32 rate, uint32 blockAlign, uint32 bits) {
    W6Bytes f;
    w6tPut(f, tag, 2);
    w6tPut(f, channels, 2);
    w6tPut(f, rate, 4);
    w6tPut(f, static_cast<uint64>(rate) * blockAlign, 4);
    w6tPut(f, blockAlign, 2);
    w6tPut(f, bits, 2);
    return f;
}

struct W6tEntry {
    int64 index, start, length, skip;
};

W6Bytes w6tMarkers(uint32 count, const std::vector<W6tEntry>& entries) {
    W6Bytes m;
    w6tPut(m, count, 4);
    for (const W6tEntry& e : entries) {
        w6tPut(m, static_cast<uint64>(e.index), 8);
        w6tPut(m, static_cast<uint64>(e.start), 8);
        w6tPut(m, static_cast<uint64>(e.length), 8);
        w6tPut(m, static_cast<uint64>(e.skip), 8);
    }
    return m;
}

// The riff form around the chunks, with a right size.
W6Bytes w6tRiff(const W6Bytes& body, const std::uint8_t (&form)[16] = kW6tWave) {
    W6Bytes b;
    w6tPutId(b, kW6tRiff);
    w6tPut(b, body.size() + 40, 8);
    w6tPutId(b, form);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

W6Bytes w6tPcmFile(uint32 channels, uint32 bits, uint32 rate, uint32 frames,
                   const W6Bytes& between = {}) {
    W6Bytes body;
    const uint32 align = channels * ((bits + 7) / 8);
    w6tChunk(body, kW6tFmt, w6tFmt(1, channels, rate, align, bits));
    body.insert(body.end(), between.begin(), between.end());
    w6tChunk(body, kW6tData, W6Bytes(static_cast<size_t>(frames) * align, 0x11));
    return w6tRiff(body);
}

CmRef<AudioFile> w6tNewFile(int channels, int bits, float rate) {
    CmRef<AudioFile> file(new AudioFile(nullptr, true));
    file->setChannels(static_cast<Krelthorn::int16>(channels));
    file->setSampleSize(static_cast<Krelthorn::int16>(bits));
    file->setSampleRate(rate);
    return file;
}

W6Bytes w6tStreamBytes(FMemoryStream& stream) {
    const auto* data = static_cast<const std::uint8_t*>(stream.getData());
    return W6Bytes(data, data + stream.getSize());
}

int64 w6tInt(AudioFile& file, const char* name) {
    int64 value = -12345;
    file.getIntAttribute(name, value);
    return value;
}

struct W6tParsed {
    bool parsed = false;
    CmRef<AudioFile> file;
    int64 dataOffset = 0;
};

W6tParsed w6tParse(const W6Bytes& bytes) {
    W6tParsed result;
    result.file = CmRef<AudioFile>(new AudioFile(nullptr, false));
    Wave64FileHandler handler(*result.file);
    FMemoryStream stream(bytes.data(), static_cast<int32>(bytes.size()), true);
    result.file->setFileFlags(AudioFile::kLoading, true);
    result.parsed = handler.parseHeader(stream);
    result.file->setFileFlags(AudioFile::kLoading, false);
    result.dataOffset = handler.getDataOffset();
    return result;
}

// A header written new for the format, then `frames` frames of a pattern.
W6Bytes w6tRecorded(int channels, int bits, uint32 frames,
                    const std::vector<std::pair<int64, int64>>& loops = {}) {
    CmRef<AudioFile> file = w6tNewFile(channels, bits, 44100.0f);
    file->setMaxLoops(static_cast<Krelthorn::int16>(loops.size()));
    for (const auto& loop : loops)
        file->addLoop(loop.first, loop.second);
    Wave64FileHandler handler(*file);
    FMemoryStream stream;
    EXPECT_TRUE(handler.writeNewHeader(stream));
    W6Bytes b = w6tStreamBytes(stream);
    const uint32 align = static_cast<uint32>(channels * ((bits + 7) / 8));
    for (uint32 i = 0; i < frames * align; ++i)
        b.push_back(static_cast<std::uint8_t>(i * 7 + 3));
    return b;
}

struct W6tUpdated {
    bool answered = false;
    W6Bytes bytes;
};

W6tUpdated w6tUpdate(const W6Bytes& original, int channels, int bits, int64 frames,
                     const std::vector<std::pair<int64, int64>>& loops = {}) {
    CmRef<AudioFile> file = w6tNewFile(channels, bits, 44100.0f);
    file->setFrameCount(frames);
    Wave64FileHandler handler(*file);
    file->setMaxLoops(static_cast<Krelthorn::int16>(std::max<size_t>(loops.size(), 1)));
    for (const auto& loop : loops)
        file->addLoop(loop.first, loop.second);
    FMemoryStream stream;
    stream.writeRaw(original.data(), static_cast<int64>(original.size()));
    W6tUpdated result;
    result.answered = handler.updateHeader(stream);
    result.bytes = w6tStreamBytes(stream);
    return result;
}

struct W6tChunkAt {
    const std::uint8_t* id;
    size_t offset;
    uint64 size;
};

// The chunks of a Wave64 file behind the riff header, as a reader walks them.
std::vector<W6tChunkAt> w6tChunks(const W6Bytes& b) {
    std::vector<W6tChunkAt> chunks;
    size_t p = 40;
    while (p + 24 <= b.size()) {
        const uint64 size = w6tGet(b, p + 16, 8);
        chunks.push_back({b.data() + p, p, size});
        if (size < 24 || size > b.size()) break;
        p = static_cast<size_t>((p + size + 7) / 8 * 8);
    }
    return chunks;
}

const std::uint8_t kW6tIxml[16] = {0x69, 0x58, 0x4d, 0x4c, 0xf3, 0xac, 0xd3, 0x11,
                                   0x8c, 0xd1, 0x00, 0xc0, 0x4f, 0x8e, 0xdb, 0x8a};

size_t w6tCountChunks(const W6Bytes& b, const std::uint8_t (&id)[16]) {
    size_t n = 0;
    for (const W6tChunkAt& chunk : w6tChunks(b))
        if (std::memcmp(chunk.id, id, 16) == 0) ++n;
    return n;
}

std::string w6tChunkText(const W6Bytes& b, const std::uint8_t (&id)[16]) {
    for (const W6tChunkAt& chunk : w6tChunks(b))
        if (std::memcmp(chunk.id, id, 16) == 0)
            return std::string(b.begin() + static_cast<long>(chunk.offset + 24),
                               b.begin() + static_cast<long>(chunk.offset + chunk.size));
    return {};
}

W6Bytes w6tText(const char* text) { return W6Bytes(text, text + std::strlen(text)); }

// A file read from a memory stream and updated in it by the same handler.
struct W6tMemoryFile {
    explicit W6tMemoryFile(const W6Bytes& bytes)
        : file(new AudioFile(nullptr, false)), handler(*file) {
        stream.writeRaw(bytes.data(), static_cast<int64>(bytes.size()));
        file->setFileFlags(AudioFile::kLoading, true);
        parsed = handler.parseHeader(stream);
        file->setFileFlags(AudioFile::kLoading, false);
    }
    CmRef<AudioFile> file;
    Wave64FileHandler handler;
    FMemoryStream stream;
    bool parsed = false;
};

// --- the chunk id ---

TEST(Wave64FileHandler, ChunkIdWritesItsBytesInFileOrder) {
    const AUID id(kW6tMarker);
    EXPECT_EQ(id.getIdSize(), 16);
    EXPECT_EQ(id.getSizeFieldSize(), 8);
    EXPECT_TRUE(id.sizeIncludesHeader());
    EXPECT_TRUE(id.isValid());

    FMemoryStream little;
    ASSERT_TRUE(id.writeId(little));
    ASSERT_TRUE(id.writeSize(little, 156));
    const W6Bytes b = w6tStreamBytes(little);
    ASSERT_EQ(b.size(), 24u);
    EXPECT_TRUE(w6tIdAt(b, 0, kW6tMarker));
    EXPECT_EQ(w6tGet(b, 16, 8), 156u);

    // In a big-endian stream the three fields turn round; the eight bytes stay.
    FMemoryStream big;
    big.byteOrder = 1;
    ASSERT_TRUE(id.writeId(big));
    const W6Bytes s = w6tStreamBytes(big);
    const W6Bytes expected = {0xab, 0xf7, 0x62, 0x56, 0x39, 0x2d, 0x11, 0xd2,
                              0x86, 0xc7, 0x00, 0xc0, 0x4f, 0x8e, 0xdb, 0x8a};
    EXPECT_EQ(s, expected);

    // Reading either form back in its own byte order gives the same id.
    for (FMemoryStream* stream : {&little, &big}) {
        stream->rewind();
        AUID read;
        ASSERT_TRUE(read.readGuid(*stream));
        EXPECT_TRUE(read.isSameId(id));
        EXPECT_TRUE(id.isSameId(read));
    }
    EXPECT_FALSE(id.isSameId(AUID(kW6tData)));
    WaveChunkID wave("data");
    EXPECT_FALSE(AUID(kW6tData).isSameId(wave));
    EXPECT_FALSE(AUID().isValid());

    // A short read leaves the id as it was.
    FMemoryStream shortStream(b.data(), 10, true);
    AUID kept(kW6tData);
    EXPECT_FALSE(kept.readGuid(shortStream));
    EXPECT_TRUE(kept.isSameId(AUID(kW6tData)));
}

// --- new headers ---

TEST(Wave64FileHandler, NewStereoHeaderLayout) {
    CmRef<AudioFile> file = w6tNewFile(2, 16, 44100.0f);
    Wave64FileHandler handler(*file);
    FMemoryStream stream;
    ASSERT_TRUE(handler.writeNewHeader(stream));
    const W6Bytes b = w6tStreamBytes(stream);
    ASSERT_EQ(b.size(), 264u);
    EXPECT_EQ(handler.getDataOffset(), 264);
    EXPECT_TRUE(w6tIdAt(b, 0, kW6tRiff));
    EXPECT_EQ(w6tGet(b, 16, 8), 236u);
    EXPECT_TRUE(w6tIdAt(b, 24, kW6tWave));
    ASSERT_TRUE(w6tIdAt(b, 40, kW6tFmt));
    EXPECT_EQ(w6tGet(b, 56, 8), 40u);
    EXPECT_EQ(w6tGet(b, 64, 2), 1u);       // tag
    EXPECT_EQ(w6tGet(b, 66, 2), 2u);       // channels
    EXPECT_EQ(w6tGet(b, 68, 4), 44100u);   // rate
    EXPECT_EQ(w6tGet(b, 72, 4), 176400u);  // bytes per second
    EXPECT_EQ(w6tGet(b, 76, 2), 4u);       // block align
    EXPECT_EQ(w6tGet(b, 78, 2), 16u);      // bits
    ASSERT_TRUE(w6tIdAt(b, 80, kW6tMarker));
    EXPECT_EQ(w6tGet(b, 96, 8), 156u);
    // Count 0, four zero entries, four pad bytes: all zero up to the data chunk.
    EXPECT_TRUE(
        std::all_of(b.begin() + 104, b.begin() + 240, [](std::uint8_t v) { return v == 0; }));
    ASSERT_TRUE(w6tIdAt(b, 240, kW6tData));
    EXPECT_EQ(w6tGet(b, 256, 8), 0u);
}

TEST(Wave64FileHandler, NewHeaderFormats) {
    struct Case {
        const char* name;
        int channels, bits;
        int loops;
        uint32 tag;
        uint64 placeholder, fmtSize, markerSize;
        int64 dataOffset;
    };
    const Case cases[] = {
        {"stereo float", 2, 32, 0, 3, 238, 42, 156, 272},
        {"six channels 24-bit", 6, 24, 0, 0xFFFE, 260, 64, 156, 288},
        {"mono with six loops", 1, 16, 6, 1, 236, 40, 220, 328},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CmRef<AudioFile> file = w6tNewFile(c.channels, c.bits, 48000.0f);
        file->setMaxLoops(static_cast<Krelthorn::int16>(c.loops));
        for (int i = 0; i < c.loops; ++i)
            file->addLoop(100 * i, 100 * i + 50);
        Wave64FileHandler handler(*file);
        FMemoryStream stream;
        ASSERT_TRUE(handler.writeNewHeader(stream));
        const W6Bytes b = w6tStreamBytes(stream);
        ASSERT_EQ(static_cast<int64>(b.size()), c.dataOffset);
        EXPECT_EQ(w6tGet(b, 16, 8), c.placeholder);
        ASSERT_TRUE(w6tIdAt(b, 40, kW6tFmt));
        EXPECT_EQ(w6tGet(b, 56, 8), c.fmtSize);
        EXPECT_EQ(w6tGet(b, 64, 2), c.tag);
        const size_t markerAt = 40 + ((c.fmtSize + 7) / 8) * 8;
        ASSERT_TRUE(w6tIdAt(b, markerAt, kW6tMarker));
        EXPECT_EQ(w6tGet(b, markerAt + 16, 8), c.markerSize);
        EXPECT_EQ(w6tGet(b, markerAt + 24, 4), static_cast<uint64>(c.loops));
        EXPECT_TRUE(w6tIdAt(b, static_cast<size_t>(c.dataOffset - 24), kW6tData));
        // Every chunk starts at a multiple of 8.
        EXPECT_EQ(markerAt % 8, 0u);
        EXPECT_EQ(c.dataOffset % 8, 0);
        if (c.bits == 32) {
            EXPECT_EQ(w6tInt(*file, kAttrAudioSampleFormat), 2);
        }
    }
}

// Takes at most `room` bytes in all, as a full disk does.
class W6tShortStream : public FMemoryStream {
public:
    explicit W6tShortStream(int64 room) : room(room) {}
    int64 writeRaw(const void* bytes, int64 count) override {
        const int64 n = std::min(count, room);
        room -= n;
        return n > 0 ? FMemoryStream::writeRaw(bytes, n) : 0;
    }
    int64 room;
};

TEST(Wave64FileHandler, NewHeaderThatDoesNotFitFails) {
    for (int64 room : {int64{0}, int64{16}, int64{100}, int64{239}, int64{263}, int64{264}}) {
        SCOPED_TRACE(room);
        CmRef<AudioFile> file = w6tNewFile(2, 16, 44100.0f);
        Wave64FileHandler handler(*file);
        CmRef<W6tShortStream> stream(new W6tShortStream(room));
        EXPECT_EQ(handler.writeNewHeader(*stream), room >= 264);
    }
}

TEST(Wave64FileHandler, CodecFormatChunkIsWrittenAgain) {
    CmRef<AudioFile> file = w6tNewFile(2, 16, 44100.0f);
    CmRef<CodecAttributes> codec(new CodecAttributes);
    codec->formatTag = 0x55;
    codec->blockAlign = 1;
    codec->bytesPerSecond = 16000;
    codec->resizeExtra(3);
    for (int i = 0; i < 3; ++i)
        codec->extraBytes[i] = static_cast<std::uint8_t>(0xC0 + i);
    file->setObjectAttribute("Codec Attributes", codec.get(), false);
    Wave64FileHandler handler(*file);
    FMemoryStream stream;
    ASSERT_TRUE(handler.writeNewHeader(stream));
    const W6Bytes b = w6tStreamBytes(stream);
    EXPECT_EQ(w6tGet(b, 16, 8), 238u + 3u);
    EXPECT_EQ(w6tGet(b, 56, 8), 45u);
    EXPECT_EQ(w6tGet(b, 64, 2), 0x55u);
    EXPECT_EQ(w6tGet(b, 72, 4), 16000u);
    EXPECT_EQ(w6tGet(b, 76, 2), 1u);
    EXPECT_EQ(w6tGet(b, 80, 2), 3u);
    EXPECT_EQ(b[82], 0xC0);
    EXPECT_EQ(b[84], 0xC2);
    // 45 bytes from 40 end at 85: the marker chunk starts at 88.
    EXPECT_TRUE(w6tIdAt(b, 88, kW6tMarker));
}

// --- reading ---

TEST(Wave64FileHandler, ReadsFormatAndFrames) {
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
        const uint32 align = static_cast<uint32>(c.frameSize);
        W6Bytes fmt = w6tFmt(c.tag, c.channels, c.rate, align, c.bits);
        if (c.tag != 1) w6tPut(fmt, 0, 2);
        W6Bytes body;
        w6tChunk(body, kW6tFmt, fmt);
        const size_t dataAt = 40 + body.size();
        w6tChunk(body, kW6tData, W6Bytes(align * 10, 0));
        W6tParsed r = w6tParse(w6tRiff(body));
        ASSERT_TRUE(r.parsed);
        EXPECT_EQ(w6tInt(*r.file, kAttrMediaFrameCount), 10);
        EXPECT_EQ(w6tInt(*r.file, kAttrAudioChannels), static_cast<int64>(c.channels));
        EXPECT_EQ(w6tInt(*r.file, kAttrAudioSampleFormat), c.sampleFormat);
        EXPECT_EQ(w6tInt(*r.file, kAttrAudioFrameSize), c.frameSize);
        EXPECT_EQ(w6tInt(*r.file, kAttrAudioSampleSize), c.sampleSize);
        EXPECT_EQ(w6tInt(*r.file, kAttrAudioByteOrder), 0);
        double rate = 0;
        ASSERT_TRUE(r.file->getFloatAttribute(kAttrAudioSampleRate, rate));
        EXPECT_EQ(rate, static_cast<double>(c.rate));
        EXPECT_EQ(r.dataOffset, static_cast<int64>(dataAt + 24));
        EXPECT_EQ(r.file->getMaxLoops(), 0);
        EXPECT_FALSE(r.file->hasFileFlag(AudioFile::kRestricted));
    }
}

TEST(Wave64FileHandler, ExtensibleReadTakesTheMask) {
    W6Bytes fmt = w6tFmt(0xFFFE, 6, 48000, 18, 24);
    w6tPut(fmt, 22, 2);
    w6tPut(fmt, 24, 2);
    w6tPut(fmt, 0x3F, 4);
    const std::uint8_t pcm[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71};
    fmt.insert(fmt.end(), pcm, pcm + 16);
    W6Bytes body;
    w6tChunk(body, kW6tFmt, fmt);
    w6tChunk(body, kW6tData, W6Bytes(18 * 3, 0));
    W6tParsed r = w6tParse(w6tRiff(body));
    ASSERT_TRUE(r.parsed);
    EXPECT_EQ(w6tInt(*r.file, kAttrAudioChannels), 6);
    EXPECT_EQ(w6tInt(*r.file, kAttrMediaFrameCount), 3);
    CmRef<ASpeakerArrangement> arrangement(new ASpeakerArrangement);
    r.file->getSpeakerArrangement(*arrangement);
    EXPECT_EQ(arrangement->getChannelMask(), 0x3Fu);
    const char* info = r.file->getStringAttribute("AudioInfo");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(std::string(info).rfind("Configuration: ", 0), 0u);
}

TEST(Wave64FileHandler, CodecTagIsRestrictedAndNotReadable) {
    W6Bytes fmt = w6tFmt(0x55, 2, 44100, 1, 0);
    w6tPut(fmt, 3, 2);
    fmt.push_back(0xA1);
    fmt.push_back(0xA2);
    fmt.push_back(0xA3);
    W6Bytes body;
    w6tChunk(body, kW6tFmt, fmt);
    w6tChunk(body, kW6tData, W6Bytes(100, 0));
    W6tParsed r = w6tParse(w6tRiff(body));
    EXPECT_FALSE(r.parsed);
    EXPECT_TRUE(r.file->hasFileFlag(AudioFile::kRestricted));
    auto* codec = dynamic_cast<CodecAttributes*>(r.file->getObjectAttribute("Codec Attributes"));
    ASSERT_NE(codec, nullptr);
    EXPECT_EQ(codec->formatTag, 0x55);
    EXPECT_EQ(codec->bytesPerSecond, 44100);
    ASSERT_EQ(codec->extraSize, 3);
    EXPECT_EQ(codec->extraBytes[0], 0xA1);
    EXPECT_EQ(codec->extraBytes[2], 0xA3);
}

TEST(Wave64FileHandler, LoopsRoundTripThroughTheMarkerChunk) {
    struct Case {
        const char* name;
        std::vector<std::pair<int64, int64>> loops;
        std::vector<int64> storedLengths;
    };
    const Case cases[] = {
        {"loop of no length", {{1000, 1000}}, {-1}},
        {"one loop", {{10, 4410}}, {4400}},
        {"two loops", {{0, 100}, {200, 200}}, {100, -1}},
        {"five loops", {{1, 2}, {3, 5}, {7, 10}, {20, 30}, {40, 41}}, {1, 2, 3, 10, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const W6Bytes b = w6tRecorded(1, 16, 10, c.loops);
        // The marker chunk is at 80 (behind the 40-byte fmt chunk).
        ASSERT_TRUE(w6tIdAt(b, 80, kW6tMarker));
        EXPECT_EQ(w6tGet(b, 104, 4), c.loops.size());
        for (size_t i = 0; i < c.loops.size(); ++i) {
            const size_t at = 108 + 32 * i;
            EXPECT_EQ(w6tGet(b, at, 8), i);
            EXPECT_EQ(static_cast<int64>(w6tGet(b, at + 8, 8)), c.loops[i].first);
            EXPECT_EQ(static_cast<int64>(w6tGet(b, at + 16, 8)), c.storedLengths[i]);
            EXPECT_EQ(w6tGet(b, at + 24, 8), 0u);
        }
        W6tParsed r = w6tParse(b);
        ASSERT_TRUE(r.parsed);
        EXPECT_EQ(r.file->getMaxLoops(), static_cast<int64>(c.loops.size()));
        ASSERT_EQ(r.file->countLoops(), static_cast<int32>(c.loops.size()));
        for (size_t i = 0; i < c.loops.size(); ++i) {
            int64 start = -1, end = -1;
            ASSERT_TRUE(r.file->getLoop(static_cast<int32>(i), start, end));
            EXPECT_EQ(start, c.loops[i].first);
            EXPECT_EQ(end, c.loops[i].second);
        }
    }
}

TEST(Wave64FileHandler, ReadingReplacesTheLoopsOfAnEarlierRead) {
    CmRef<AudioFile> file(new AudioFile(nullptr, false));
    Wave64FileHandler handler(*file);
    EXPECT_EQ(file->getMaxLoops(), 1);
    file->addLoop(5, 6);
    const W6Bytes b = w6tPcmFile(1, 16, 44100, 4);
    FMemoryStream stream(b.data(), static_cast<int32>(b.size()), true);
    file->setFileFlags(AudioFile::kLoading, true);
    ASSERT_TRUE(handler.parseHeader(stream));
    file->setFileFlags(AudioFile::kLoading, false);
    EXPECT_EQ(file->getMaxLoops(), 0);
    EXPECT_EQ(file->countLoops(), 0);
}

TEST(Wave64FileHandler, BadInputIsNotReadable) {
    W6Bytes noData;
    w6tChunk(noData, kW6tFmt, w6tFmt(1, 2, 44100, 4, 16));
    W6Bytes noFormat;
    w6tChunk(noFormat, kW6tData, W6Bytes(8, 0));
    W6Bytes shortFormat;
    {
        W6Bytes fmt = w6tFmt(1, 2, 44100, 4, 16);
        fmt.resize(12);
        w6tChunk(shortFormat, kW6tFmt, fmt);
        w6tChunk(shortFormat, kW6tData, W6Bytes(8, 0));
    }
    // A chunk whose size cannot hold its own header before the format.
    W6Bytes tinyChunk;
    w6tPutId(tinyChunk, kW6tOther);
    w6tPut(tinyChunk, 8, 8);
    w6tChunk(tinyChunk, kW6tFmt, w6tFmt(1, 2, 44100, 4, 16));
    w6tChunk(tinyChunk, kW6tData, W6Bytes(8, 0));
    // A chunk whose size runs past every position before the data.
    W6Bytes hugeChunk;
    w6tChunk(hugeChunk, kW6tFmt, w6tFmt(1, 2, 44100, 4, 16));
    w6tPutId(hugeChunk, kW6tOther);
    w6tPut(hugeChunk, 0xFFFFFFFFFFFFFFF0ull, 8);
    w6tChunk(hugeChunk, kW6tData, W6Bytes(8, 0));
    W6Bytes nearMaxChunk;
    w6tChunk(nearMaxChunk, kW6tFmt, w6tFmt(1, 2, 44100, 4, 16));
    w6tPutId(nearMaxChunk, kW6tOther);
    w6tPut(nearMaxChunk, 0x7FFFFFFFFFFFFFFFull, 8);
    w6tChunk(nearMaxChunk, kW6tData, W6Bytes(8, 0));
    W6Bytes riffOnly;
    w6tPutId(riffOnly, kW6tRiff);
    w6tPut(riffOnly, 40, 8);
    w6tPutId(riffOnly, kW6tWave);

    struct Case {
        const char* name;
        W6Bytes bytes;
        bool parsed;
    };
    const Case cases[] = {
        {"riff form not wave", w6tRiff(w6tPcmFile(1, 16, 44100, 2), kW6tJunk), false},
        {"a Wave file",
         W6Bytes{'R', 'I', 'F', 'F', 36, 0, 0,   0,   'W', 'A',  'V',  'E', 'f', 'm',  't',
                 ' ', 16,  0,   0,   0,  1, 0,   1,   0,   0x44, 0xAC, 0,   0,   0x88, 0x58,
                 1,   0,   2,   0,   16, 0, 'd', 'a', 't', 'a',  0,    0,   0,   0},
         false},
        {"rate 0", w6tPcmFile(2, 16, 0, 2), false},
        {"rate above 10 MHz", w6tPcmFile(2, 16, 10000001, 2), false},
        {"rate 10 MHz", w6tPcmFile(1, 16, 10000000, 2), true},
        {"rate 1 Hz", w6tPcmFile(1, 16, 1, 2), true},
        {"channels 0", w6tPcmFile(0, 16, 44100, 2), false},
        {"block align below the channels", w6tRiff([] {
             W6Bytes b;
             w6tChunk(b, kW6tFmt, w6tFmt(1, 4, 44100, 2, 16));
             w6tChunk(b, kW6tData, W6Bytes(8, 0));
             return b;
         }()),
         false},
        {"samples of 0 bits", w6tRiff([] {
             W6Bytes b;
             w6tChunk(b, kW6tFmt, w6tFmt(1, 2, 44100, 4, 0));
             w6tChunk(b, kW6tData, W6Bytes(8, 0));
             return b;
         }()),
         false},
        {"samples of 40 bits", w6tRiff([] {
             W6Bytes b;
             w6tChunk(b, kW6tFmt, w6tFmt(1, 1, 44100, 5, 40));
             w6tChunk(b, kW6tData, W6Bytes(10, 0));
             return b;
         }()),
         false},
        {"no data chunk", w6tRiff(noData), false},
        {"no format chunk", w6tRiff(noFormat), false},
        {"format shorter than its fields", w6tRiff(shortFormat), false},
        {"chunk smaller than its header", w6tRiff(tinyChunk), false},
        {"chunk size above the 64-bit range", w6tRiff(hugeChunk), false},
        {"chunk size at the 64-bit limit", w6tRiff(nearMaxChunk), false},
        {"riff only", riffOnly, false},
        {"cut inside the format chunk",
         [] {
             W6Bytes b = w6tPcmFile(2, 16, 44100, 2);
             b.resize(70);
             return b;
         }(),
         false},
        {"empty", W6Bytes{}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        W6tParsed r = w6tParse(c.bytes);
        EXPECT_EQ(r.parsed, c.parsed);
        if (r.parsed) {
            EXPECT_GE(w6tInt(*r.file, kAttrMediaFrameCount), 0);
        }
    }
}

TEST(Wave64FileHandler, DamagedMarkerChunksAreBoundByTheChunk) {
    // The chunk holds 36 data bytes: a count and one entry.
    struct Case {
        const char* name;
        W6Bytes markers;
        int limit;
        std::vector<std::pair<int64, int64>> loops;
    };
    const Case cases[] = {
        {"count of a million in a 60-byte chunk",
         w6tMarkers(1000000, {{0, 100, 50, 0}}),
         1,
         {{100, 150}}},
        {"count of a million, no entry", w6tMarkers(1000000, {}), 0, {}},
        {"negative skip", w6tMarkers(2, {{0, 10, 5, -32}, {1, 20, 5, 0}}), 2, {}},
        {"skip past the chunk", w6tMarkers(2, {{0, 10, 5, 33}, {1, 20, 5, 0}}), 2, {}},
        // The skipped bytes are the second entry's place: the third entry is read.
        {"skip over data",
         w6tMarkers(2, {{0, 10, 5, 32}, {9, 9, 9, 9}, {1, 30, -1, 0}}),
         2,
         {{10, 15}, {30, 30}}},
        {"negative start and length",
         w6tMarkers(3, {{0, -5, 10, 0}, {1, 10, -7, 0}, {2, 1, 1, 0}}),
         3,
         {{1, 2}}},
        {"end past the 64-bit range",
         w6tMarkers(2, {{0, INT64_MAX - 1, 5, 0}, {1, 4, 4, 0}}),
         2,
         {{4, 8}}},
        // Entries before the frames are not loops: the limit is what is checked here.
        {"count above what a loop limit holds",
         [] {
             std::vector<W6tEntry> entries(40000, {0, -1, 0, 0});
             entries[3] = {3, 50, 25, 0};
             return w6tMarkers(40000, entries);
         }(),
         32767,
         {{50, 75}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        W6Bytes between;
        w6tChunk(between, kW6tMarker, c.markers);
        W6tParsed r = w6tParse(w6tPcmFile(1, 16, 44100, 4, between));
        ASSERT_TRUE(r.parsed);
        EXPECT_EQ(w6tInt(*r.file, kAttrMediaFrameCount), 4);
        EXPECT_EQ(r.file->getMaxLoops(), c.limit);
        ASSERT_EQ(r.file->countLoops(), static_cast<int32>(c.loops.size()));
        for (size_t i = 0; i < c.loops.size(); ++i) {
            int64 start = -1, end = -1;
            ASSERT_TRUE(r.file->getLoop(static_cast<int32>(i), start, end));
            EXPECT_EQ(start, c.loops[i].first);
            EXPECT_EQ(end, c.loops[i].second);
        }
    }
}

TEST(Wave64FileHandler, ChunksAreLookedForAtMultiplesOfEight) {
    // An odd-sized chunk of another id before the format: its pad bytes are skipped.
    W6Bytes odd;
    w6tChunk(odd, kW6tOther, W6Bytes(5, 0x7));
    ASSERT_EQ(odd.size(), 32u);
    W6Bytes body = odd;
    w6tChunk(body, kW6tFmt, w6tFmt(1, 1, 44100, 2, 16));
    w6tChunk(body, kW6tData, W6Bytes(20, 0));
    W6tParsed r = w6tParse(w6tRiff(body));
    ASSERT_TRUE(r.parsed);
    EXPECT_EQ(w6tInt(*r.file, kAttrMediaFrameCount), 10);
    EXPECT_EQ(r.dataOffset, 40 + 32 + 40 + 24);
}

TEST(Wave64FileHandler, BroadcastChunkIsWrittenFirstAndReadsBack) {
    CmRef<AudioFile> file = w6tNewFile(2, 16, 48000.0f);
    TaggedValue one;
    one.setInt(1);
    file->getAttributeSet().setAttribute(kAttrChunkBroadcast, one, 1);
    TaggedValue text;
    text.setText("Take one");
    file->getAttributeSet().setAttribute(kAttrAudioBWFDescription, text, 0);
    text.setText(std::string(301, 'h').c_str());
    file->getAttributeSet().setAttribute(kAttrAudioBWFCodingHistory, text, 0);
    ABroadcastChunkHandler sizer(file->getAttributeSet());
    const int64 bextSize = sizer.getSize();
    ASSERT_EQ(bextSize, 903);

    Wave64FileHandler handler(*file);
    FMemoryStream stream;
    ASSERT_TRUE(handler.writeNewHeader(stream));
    W6Bytes b = w6tStreamBytes(stream);
    ASSERT_TRUE(w6tIdAt(b, 40, kW6tBext));
    EXPECT_EQ(w6tGet(b, 56, 8), static_cast<uint64>(bextSize + 24));
    const size_t fmtAt = static_cast<size_t>((40 + 24 + bextSize + 7) / 8 * 8);
    EXPECT_TRUE(std::all_of(b.begin() + 64 + bextSize, b.begin() + static_cast<long>(fmtAt),
                            [](std::uint8_t v) { return v == 0; }));
    ASSERT_TRUE(w6tIdAt(b, fmtAt, kW6tFmt));
    EXPECT_EQ(handler.getDataOffset(), static_cast<int64>(fmtAt + 40 + 160 + 24));

    // Ten frames recorded, then the header updated with a new description.
    for (int i = 0; i < 40; ++i)
        stream.writeUInt8(static_cast<std::uint8_t>(i));
    file->setFrameCount(10);
    text.setText("Take two");
    file->getAttributeSet().setAttribute(kAttrAudioBWFDescription, text, 0);
    ASSERT_TRUE(handler.updateHeader(stream));
    const W6Bytes after = w6tStreamBytes(stream);
    ASSERT_EQ(after.size(), b.size() + 40);
    W6tParsed r = w6tParse(after);
    ASSERT_TRUE(r.parsed);
    EXPECT_EQ(w6tInt(*r.file, kAttrChunkBroadcast), 1);
    EXPECT_EQ(w6tInt(*r.file, kAttrMediaFrameCount), 10);
    const char* description = r.file->getStringAttribute(kAttrAudioBWFDescription);
    ASSERT_NE(description, nullptr);
    EXPECT_STREQ(description, "Take two");
}

// --- updating headers in place ---

TEST(Wave64FileHandler, UpdateHeaderAfterRecording) {
    struct Case {
        const char* name;
        int channels, bits;
        uint32 frames;
        int64 dataOffset;
    };
    const Case cases[] = {
        {"stereo 16-bit", 2, 16, 1000, 264},
        {"float", 2, 32, 1000, 272},
        {"six channels extensible", 6, 24, 333, 288},
        {"odd data size", 1, 24, 7, 264},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const W6Bytes original = w6tRecorded(c.channels, c.bits, c.frames);
        const W6tUpdated u = w6tUpdate(original, c.channels, c.bits, c.frames);
        ASSERT_TRUE(u.answered);
        ASSERT_EQ(u.bytes.size(), original.size());
        const uint64 align = static_cast<uint64>(c.channels * ((c.bits + 7) / 8));
        EXPECT_EQ(w6tGet(u.bytes, 16, 8), original.size());
        EXPECT_EQ(w6tGet(u.bytes, static_cast<size_t>(c.dataOffset - 8), 8), c.frames * align + 24);
        // The samples are untouched, and apart from the two sizes so is the header.
        W6Bytes expected = original;
        for (size_t at : {size_t{16}, static_cast<size_t>(c.dataOffset - 8)})
            for (size_t i = 0; i < 8; ++i)
                expected[at + i] = u.bytes[at + i];
        EXPECT_EQ(u.bytes, expected);
        W6tParsed r = w6tParse(u.bytes);
        ASSERT_TRUE(r.parsed);
        EXPECT_EQ(w6tInt(*r.file, kAttrMediaFrameCount), c.frames);
    }
}

TEST(Wave64FileHandler, UpdateHeaderFindsChunksBehindUnalignedData) {
    // 7 frames of mono 24-bit: 21 data bytes, 3 pad bytes, then a chunk of another id.
    W6Bytes tail;
    w6tChunk(tail, kW6tOther, W6Bytes(10, 'x'));
    W6Bytes original = w6tRecorded(1, 24, 7);
    original.resize(original.size() + 3, 0);
    original.insert(original.end(), tail.begin(), tail.end());
    const W6tUpdated u = w6tUpdate(original, 1, 24, 7);
    ASSERT_TRUE(u.answered);
    ASSERT_EQ(u.bytes.size(), original.size());
    // The riff size covers the chunk behind the data (without its own pad).
    EXPECT_EQ(w6tGet(u.bytes, 16, 8), original.size() - 6);
    EXPECT_EQ(w6tGet(u.bytes, 256, 8), 21u + 24u);
    EXPECT_TRUE(std::equal(original.begin() + 264, original.end(), u.bytes.begin() + 264));
}

TEST(Wave64FileHandler, UpdateHeaderWritesTheLoopsIntoTheMarkerRoom) {
    struct Case {
        const char* name;
        int recordedLoops;
        std::vector<std::pair<int64, int64>> loops;
        uint64 storedCount;
    };
    const Case cases[] = {
        {"one loop into four places", 0, {{1000, 1000}}, 1},
        {"six loops into four places", 0, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}}, 4},
        {"no loops into six places", 6, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<int64, int64>> recorded;
        for (int i = 0; i < c.recordedLoops; ++i)
            recorded.emplace_back(7, 9);
        const W6Bytes original = w6tRecorded(1, 16, 50, recorded);
        const W6tUpdated u = w6tUpdate(original, 1, 16, 50, c.loops);
        ASSERT_TRUE(u.answered);
        ASSERT_EQ(u.bytes.size(), original.size());
        const uint64 markerSize = w6tGet(original, 96, 8);
        EXPECT_EQ(w6tGet(u.bytes, 96, 8), markerSize);
        EXPECT_EQ(w6tGet(u.bytes, 104, 4), c.storedCount);
        // Entries behind the stored ones are zero, up to four in all.
        for (uint64 i = c.storedCount; i < 4; ++i)
            for (size_t k = 0; k < 32; ++k)
                EXPECT_EQ(u.bytes[108 + 32 * i + k], 0) << i;
        W6tParsed r = w6tParse(u.bytes);
        ASSERT_TRUE(r.parsed);
        ASSERT_EQ(r.file->countLoops(), static_cast<int32>(c.storedCount));
        for (uint64 i = 0; i < c.storedCount; ++i) {
            int64 start = -1, end = -1;
            ASSERT_TRUE(r.file->getLoop(static_cast<int32>(i), start, end));
            EXPECT_EQ(start, c.loops[i].first);
            EXPECT_EQ(end, c.loops[i].second);
        }
        const int64 dataOffset = static_cast<int64>(original.size()) - 100;
        EXPECT_TRUE(std::equal(original.begin() + dataOffset, original.end(),
                               u.bytes.begin() + dataOffset));
    }
}

TEST(Wave64FileHandler, UpdateHeaderRefusesWhatItCannotWalk) {
    const W6Bytes good = w6tRecorded(2, 16, 10);
    W6Bytes secondFormat = good;
    {
        W6Bytes extra;
        w6tChunk(extra, kW6tFmt, w6tFmt(1, 2, 44100, 4, 16));
        secondFormat.insert(secondFormat.end(), extra.begin(), extra.end());
    }
    W6Bytes tinyChunk = good;
    w6tPutId(tinyChunk, kW6tOther);
    w6tPut(tinyChunk, 12, 8);
    // The data chunk's id is there, its size field is not.
    W6Bytes cutInData = good;
    cutInData.resize(260);
    struct Case {
        const char* name;
        W6Bytes bytes;
        bool answered;
    };
    const Case cases[] = {
        {"a second format chunk", secondFormat, false},
        {"a chunk smaller than its header", tinyChunk, false},
        {"not a Wave64 file", W6Bytes(300, 0x41), false},
        {"data header cut by the end of the file", cutInData, false},
        {"zero bytes behind the data",
         [&good] {
             W6Bytes b = good;
             b.resize(b.size() + 64, 0);
             return b;
         }(),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const W6tUpdated u = w6tUpdate(c.bytes, 2, 16, 10);
        EXPECT_EQ(u.answered, c.answered);
        // Never grown, and the sample data untouched.
        ASSERT_EQ(u.bytes.size(), c.bytes.size());
        if (c.bytes.size() > 264) {
            EXPECT_TRUE(std::equal(c.bytes.begin() + 264, c.bytes.end(), u.bytes.begin() + 264));
        }
    }
    // Bytes that are no Wave64 file are not written to at all.
    const W6Bytes other(300, 0x41);
    EXPECT_EQ(w6tUpdate(other, 2, 16, 10).bytes, other);
}

TEST(Wave64FileHandler, FormatBehindTheDataStillCountsTheFrames) {
    W6Bytes body;
    w6tChunk(body, kW6tData, W6Bytes(40, 0x22));
    w6tChunk(body, kW6tFmt, w6tFmt(1, 2, 44100, 4, 16));
    W6tMemoryFile m(w6tRiff(body));
    ASSERT_TRUE(m.parsed);
    EXPECT_EQ(w6tInt(*m.file, kAttrMediaFrameCount), 10);
    EXPECT_EQ(m.handler.getDataOffset(), 64);
    // An update leaves the samples counted.
    ASSERT_TRUE(m.handler.updateHeader(m.stream));
    EXPECT_EQ(w6tGet(w6tStreamBytes(m.stream), 56, 8), 64u);
}

TEST(Wave64FileHandler, DataWithAPartialFrameKeepsItsSizeUntilItChanges) {
    // 25 bytes of mono 24-bit: 8 frames and one byte; a chunk of another id behind them.
    W6Bytes body;
    w6tChunk(body, kW6tFmt, w6tFmt(1, 1, 44100, 3, 24));
    w6tChunk(body, kW6tData, W6Bytes(25, 0x33));
    w6tChunk(body, kW6tOther, W6Bytes(16, 0x44));
    const W6Bytes original = w6tRiff(body);
    struct Case {
        const char* name;
        int64 frames;
        uint64 dataSize;
    };
    const Case cases[] = {{"unchanged", 8, 49}, {"one frame fewer", 7, 45}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        W6tMemoryFile m(original);
        ASSERT_TRUE(m.parsed);
        EXPECT_EQ(w6tInt(*m.file, kAttrMediaFrameCount), 8);
        m.file->setFrameCount(c.frames);
        ASSERT_TRUE(m.handler.updateHeader(m.stream));
        const W6Bytes after = w6tStreamBytes(m.stream);
        ASSERT_EQ(after.size(), original.size());
        EXPECT_EQ(w6tGet(after, 96, 8), c.dataSize);
        // Unchanged, the chunk behind the data is still found where it is.
        if (c.frames == 8) {
            EXPECT_EQ(w6tCountChunks(after, kW6tOther), 1u);
        }
        EXPECT_EQ(w6tGet(after, 16, 8), original.size());
        EXPECT_TRUE(std::equal(original.begin() + 104, original.end(), after.begin() + 104));
    }
}

// Damaged headers: reading answers, and an update never grows the file.
TEST(Wave64FileHandler, DamagedHeadersAreReadAndUpdatedSafely) {
    W6Bytes between;
    w6tChunk(between, kW6tMarker, w6tMarkers(2, {{0, 1, 2, 0}, {1, 3, -1, 0}}));
    w6tChunk(between, kW6tOther, W6Bytes(3, 1));
    const W6Bytes base = w6tPcmFile(2, 16, 44100, 16, between);
    std::uint32_t seed = 4711;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int round = 0; round < 3000; ++round) {
        W6Bytes damaged = base;
        const int flips = 1 + static_cast<int>(next() % 4);
        for (int i = 0; i < flips; ++i) {
            const size_t at = next() % damaged.size();
            damaged[at] = static_cast<std::uint8_t>(next());
        }
        if (next() % 5 == 0) damaged.resize(next() % damaged.size());
        SCOPED_TRACE(round);
        W6tParsed r = w6tParse(damaged);
        if (r.parsed) {
            EXPECT_GE(w6tInt(*r.file, kAttrMediaFrameCount), 0);
        }
        const W6tUpdated u = w6tUpdate(damaged, 2, 16, 16);
        ASSERT_EQ(u.bytes.size(), damaged.size());
    }
}

// --- the iXML chunk ---

TEST(Wave64FileHandler, IxmlReaderStopsAtTheEndOfItsChunk) {
    // The chunk is cut inside the document; the chunk behind it looks like its rest.
    W6Bytes between;
    w6tChunk(between, kW6tIxml, w6tText("<BWFXML><SCENE>A</SCENE>"));
    w6tChunk(between, kW6tOther, w6tText("<TAKE>9</TAKE></BWFXML>"));
    W6tParsed r = w6tParse(w6tPcmFile(1, 16, 44100, 4, between));
    ASSERT_TRUE(r.parsed);
    const char* scene = r.file->getStringAttribute("AudioScene");
    ASSERT_NE(scene, nullptr);
    EXPECT_STREQ(scene, "A");
    EXPECT_FALSE(r.file->hasAttribute("AudioTake"));
    EXPECT_EQ(w6tInt(*r.file, kAttrChunkIXML), 1);
    EXPECT_EQ(w6tInt(*r.file, kAttrMediaFrameCount), 4);
}

TEST(Wave64FileHandler, IxmlUpdateKeepsUnknownElementsAndOneChunk) {
    W6Bytes between;
    w6tChunk(between, kW6tIxml,
             w6tText("<BWFXML><SCENE>A</SCENE><VENDOR_THING>keep me</VENDOR_THING></BWFXML>"));
    const W6Bytes original = w6tPcmFile(2, 16, 44100, 25, between);
    W6tMemoryFile m(original);
    ASSERT_TRUE(m.parsed);
    const int64 dataOffset = m.handler.getDataOffset();
    ASSERT_TRUE(m.file->setStringAttribute("AudioScene", "B", false));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(m.handler.updateHeader(m.stream));
        const W6Bytes after = w6tStreamBytes(m.stream);
        EXPECT_EQ(w6tCountChunks(after, kW6tIxml), 1u);
        const std::string text = w6tChunkText(after, kW6tIxml);
        EXPECT_NE(text.find("keep me"), std::string::npos);
        EXPECT_NE(text.find("<SCENE>B</SCENE>"), std::string::npos);
        EXPECT_EQ(text.find("<SCENE>A</SCENE>"), std::string::npos);
        // The samples stay where they were; the riff size ends at the last chunk.
        EXPECT_TRUE(std::equal(original.begin() + dataOffset, original.begin() + dataOffset + 100,
                               after.begin() + dataOffset));
        const std::vector<W6tChunkAt> chunks = w6tChunks(after);
        ASSERT_FALSE(chunks.empty());
        EXPECT_EQ(w6tGet(after, 16, 8), chunks.back().offset + chunks.back().size);
        W6tParsed r = w6tParse(after);
        ASSERT_TRUE(r.parsed);
        EXPECT_EQ(r.dataOffset, dataOffset);
        EXPECT_EQ(w6tInt(*r.file, kAttrMediaFrameCount), 25);
        const char* scene = r.file->getStringAttribute("AudioScene");
        ASSERT_NE(scene, nullptr);
        EXPECT_STREQ(scene, "B");
    }
}

TEST(Wave64FileHandler, IxmlChunkSwitchedOffBecomesFreeSpace) {
    W6Bytes between;
    w6tChunk(between, kW6tIxml, w6tText("<BWFXML><SCENE>A</SCENE></BWFXML>"));
    const W6Bytes original = w6tPcmFile(1, 16, 44100, 8, between);
    W6tMemoryFile m(original);
    ASSERT_TRUE(m.parsed);
    ASSERT_TRUE(m.file->enableChunk("IXML", false));
    ASSERT_TRUE(m.handler.updateHeader(m.stream));
    const W6Bytes after = w6tStreamBytes(m.stream);
    ASSERT_EQ(after.size(), original.size());
    EXPECT_EQ(w6tCountChunks(after, kW6tIxml), 0u);
    EXPECT_EQ(w6tCountChunks(after, kW6tJunk), 1u);
    W6tParsed r = w6tParse(after);
    ASSERT_TRUE(r.parsed);
    EXPECT_FALSE(r.file->hasAttribute("AudioScene"));
    EXPECT_EQ(w6tInt(*r.file, kAttrMediaFrameCount), 8);
}

// --- the handler object ---

TEST(Wave64FileHandler, CloneKeepsTheDataOffsetAndTheLoopLimit) {
    CmRef<AudioFile> file = w6tNewFile(2, 16, 44100.0f);
    Wave64FileHandler handler(*file);
    EXPECT_EQ(file->getMaxLoops(), 1);
    FMemoryStream stream;
    handler.writeNewHeader(stream);
    file->setMaxLoops(3);
    CmRef<CmObject> copy(handler.clone());
    auto* cloned = dynamic_cast<Wave64FileHandler*>(copy.get());
    ASSERT_NE(cloned, nullptr);
    EXPECT_EQ(cloned->getDataOffset(), 264);
    EXPECT_EQ(cloned->getAudioFile(), file.get());
    EXPECT_EQ(file->getMaxLoops(), 3);
    EXPECT_TRUE(handler.isA("Wave64FileHandler"));
    EXPECT_TRUE(handler.isA("AudioFileHandler"));
    EXPECT_TRUE(handler.canWrite());
}

TEST(Wave64FileHandler, CopyAttributesTakesLoopKeysAndACopyOfTheCodec) {
    CmRef<AudioFile> source(new AudioFile(nullptr, true));
    TaggedValue value;
    value.setInt(24);
    source->getAttributeSet().setAttribute("MusicalBeats", value, 0);
    value.setFloat(90.0);
    source->getAttributeSet().setAttribute("MusicalTempo", value, 0);
    value.setInt(7);
    source->getAttributeSet().setAttribute("MusicalRootKey", value, 0);
    CmRef<CodecAttributes> codec(new CodecAttributes);
    codec->formatTag = 0x55;
    source->setObjectAttribute("Codec Attributes", codec.get(), false);

    CmRef<AudioFile> target = w6tNewFile(1, 16, 44100.0f);
    Wave64FileHandler handler(*target);
    handler.copyAttributes(source->getAttributes());
    EXPECT_EQ(w6tInt(*target, "MusicalBeats"), 24);
    double tempo = 0;
    EXPECT_TRUE(target->getFloatAttribute("MusicalTempo", tempo));
    EXPECT_EQ(tempo, 90.0);
    // Not a key this format takes over.
    EXPECT_FALSE(target->hasAttribute("MusicalRootKey"));
    auto* copied = dynamic_cast<CodecAttributes*>(target->getObjectAttribute("Codec Attributes"));
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, codec.get());
    EXPECT_EQ(copied->formatTag, 0x55);

    handler.adjustAttributes();
    EXPECT_EQ(target->getObjectAttribute("Codec Attributes"), nullptr);
    // Three channels or more keep it.
    CmRef<AudioFile> wide = w6tNewFile(1, 16, 44100.0f);
    Wave64FileHandler wideHandler(*wide);
    wideHandler.copyAttributes(source->getAttributes());
    wide->setChannels(3);
    wideHandler.adjustAttributes();
    EXPECT_NE(wide->getObjectAttribute("Codec Attributes"), nullptr);
}

TEST(Wave64FileHandler, ContentProbe) {
    const W6Bytes ours = w6tRecorded(2, 16, 0);
    W6Bytes upper = ours;
    std::memcpy(upper.data(), "RIFF", 4);
    struct Case {
        const char* name;
        W6Bytes bytes;
        const FFileType* type;
    };
    const Case cases[] = {
        {"new header", ours, &getWave64FileType()},
        {"first 28 bytes", W6Bytes(ours.begin(), ours.begin() + 28), &getWave64FileType()},
        {"27 bytes", W6Bytes(ours.begin(), ours.begin() + 27), nullptr},
        {"upper-case RIFF", upper, nullptr},
        {"not wave", w6tRiff(W6Bytes(8, 0), kW6tJunk), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(probeWave64Content(c.bytes.data(), static_cast<int32>(c.bytes.size())), c.type);
    }
    EXPECT_EQ(probeWave64Content(nullptr, 100), nullptr);
    const FFileType& type = getWave64FileType();
    EXPECT_STREQ(type.getDescription().getText(), "Wave 64 File");
    EXPECT_STREQ(type.getExtension().getText(), "w64");
    EXPECT_STREQ(type.getMimeType().getText(), "audio/w64");
    EXPECT_STREQ(type.getSecondMimeType().getText(), "audio/x-w64");
}

// --- through the audio file object ---

class Wave64FileOnDisk : public ::testing::Test {
protected:
    void SetUp() override {
        registerWave64Handler();
        ASSERT_FALSE(folder.path().empty());
        folderPath = nativeFolderPath(folder.path());
    }
    void write(const std::string& name, const W6Bytes& bytes) {
        std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    W6Bytes read(const std::string& name) {
        std::ifstream in(folder / name, std::ios::binary);
        return W6Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    CmRef<FNPath> path(const std::string& name) {
        return CmRef<FNPath>(new FNPath(name.c_str(), folderPath, kPathFile));
    }
    CmRef<AudioFile> open(const std::string& name) {
        return CmRef<AudioFile>(new AudioFile(path(name).get(), false));
    }

    TestSupport::TempFolder folder{"w64-handler"};
    FNPath folderPath;
};

TEST_F(Wave64FileOnDisk, RecordingThenReadingBack) {
    CmRef<AudioFile> file(new AudioFile(path("rec.w64").get(), true));
    ASSERT_NE(dynamic_cast<Wave64FileHandler*>(file->getHandler()), nullptr);
    file->setChannels(2);
    file->setSampleSize(16);
    file->setSampleRate(44100.0f);
    ASSERT_TRUE(file->addLoop(100, 900));
    AudioAccessStream* access = file->createAccess(kAudioAccessRead | kAudioAccessWrite);
    ASSERT_NE(access, nullptr);
    std::vector<std::int16_t> samples(2000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(i * 31 - 7000);
    EXPECT_EQ(access->write(1000, samples.data()), 1000);
    EXPECT_TRUE(access->close());
    access->release();

    const W6Bytes bytes = read("rec.w64");
    ASSERT_EQ(bytes.size(), 264u + 4000u);
    EXPECT_EQ(w6tGet(bytes, 16, 8), bytes.size());
    EXPECT_EQ(w6tGet(bytes, 256, 8), 4024u);
    EXPECT_EQ(0, std::memcmp(bytes.data() + 264, samples.data(), 4000));

    CmRef<AudioFile> again = open("rec.w64");
    EXPECT_TRUE(again->isAccessible());
    EXPECT_EQ(again->getFrameCount(), 1000);
    EXPECT_EQ(again->getChannels(), 2);
    EXPECT_EQ(again->getSampleRate(), 44100.0f);
    int64 start = 0, end = 0;
    ASSERT_TRUE(again->getLoop(0, start, end));
    EXPECT_EQ(start, 100);
    EXPECT_EQ(end, 900);
    // A sound header is read, never rewritten.
    EXPECT_EQ(read("rec.w64"), bytes);
}

TEST_F(Wave64FileOnDisk, EmptyDataChunkTakesFramesFromTheFileOnlyWhenItWasLast) {
    struct Case {
        const char* name;
        bool chunkBehind;
        int64 frames;
    };
    const Case cases[] = {{"data chunk last", false, 1000}, {"a chunk behind the data", true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Data size 24 (no frames), then 1000 mono 16-bit frames of silence.
        W6Bytes bytes = w6tPcmFile(1, 16, 44100, 0);
        const size_t dataAt = bytes.size() - 24;
        ASSERT_TRUE(w6tIdAt(bytes, dataAt, kW6tData));
        if (c.chunkBehind) {
            // The frames hold a chunk header at their start.
            W6Bytes frames;
            w6tPutId(frames, kW6tOther);
            w6tPut(frames, 2000, 8);
            frames.resize(2000, 0);
            bytes.insert(bytes.end(), frames.begin(), frames.end());
        } else {
            bytes.resize(bytes.size() + 2000, 0);
        }
        const std::string name = std::string(c.chunkBehind ? "behind" : "last") + ".w64";
        write(name, bytes);
        CmRef<AudioFile> file = open(name);
        EXPECT_TRUE(file->isAccessible());
        EXPECT_EQ(file->getFrameCount(), c.frames);
    }
}

TEST_F(Wave64FileOnDisk, DataSizeBeyondTheFileIsCutToWhatIsThere) {
    // 96 bytes of frames: no pad byte behind them counts as a frame.
    W6Bytes bytes = w6tPcmFile(1, 16, 44100, 48);
    const size_t sizeAt = bytes.size() - 96 - 8;
    for (int i = 0; i < 8; ++i)
        bytes[sizeAt + static_cast<size_t>(i)] = 0;
    bytes[sizeAt + 1] = 0x40;  // 16384 bytes claimed, 96 there
    write("short.w64", bytes);
    CmRef<AudioFile> file = open("short.w64");
    EXPECT_TRUE(file->isAccessible());
    EXPECT_EQ(file->getFrameCount(), 48);
    // The header was brought in line with the file at once.
    EXPECT_EQ(w6tGet(read("short.w64"), sizeAt, 8), 96u + 24u);
}

TEST_F(Wave64FileOnDisk, BadFilesAreNotAccessible) {
    const W6Bytes cases[] = {
        w6tRiff(W6Bytes(40, 0), kW6tJunk),
        w6tPcmFile(2, 16, 0, 2),
        w6tPcmFile(0, 16, 44100, 2),
    };
    int index = 0;
    for (const W6Bytes& bytes : cases) {
        const std::string name = "bad" + std::to_string(index++) + ".w64";
        SCOPED_TRACE(name);
        write(name, bytes);
        CmRef<AudioFile> file = open(name);
        EXPECT_FALSE(file->isAccessible());
    }
}

TEST_F(Wave64FileOnDisk, BroadcastChunkOnlyForTheBroadcastType) {
    CmRef<AudioFile> file(new AudioFile(path("plain.w64").get(), true));
    file->setChannels(1);
    file->setSampleSize(16);
    file->setSampleRate(48000.0f);
    TaggedValue one;
    one.setInt(1);
    file->getAttributeSet().setAttribute(kAttrChunkBroadcast, one, 1);
    AudioAccessStream* access = file->createAccess(kAudioAccessRead | kAudioAccessWrite);
    ASSERT_NE(access, nullptr);
    EXPECT_TRUE(access->close());
    access->release();
    EXPECT_FALSE(file->hasAttribute(kAttrChunkBroadcast));
    const W6Bytes bytes = read("plain.w64");
    EXPECT_TRUE(w6tIdAt(bytes, 40, kW6tFmt));
}

TEST_F(Wave64FileOnDisk, RecordingWithIxmlDecodesElsewhere) {
    CmRef<AudioFile> file(new AudioFile(path("meta.w64").get(), true));
    file->setChannels(1);
    file->setSampleSize(16);
    file->setSampleRate(48000.0f);
    ASSERT_TRUE(file->enableChunk("IXML", true));
    file->setStringAttribute("AudioScene", "Scene 5", false);
    AudioAccessStream* access = file->createAccess(kAudioAccessRead | kAudioAccessWrite);
    ASSERT_NE(access, nullptr);
    // Seven frames: the data end is not a multiple of 8.
    const std::int16_t samples[7] = {1, -2, 300, -400, 5000, -6000, 7};
    EXPECT_EQ(access->write(7, samples), 7);
    EXPECT_TRUE(access->close());
    access->release();

    const W6Bytes bytes = read("meta.w64");
    EXPECT_EQ(w6tGet(bytes, 256, 8), 14u + 24u);
    EXPECT_EQ(0, std::memcmp(bytes.data() + 264, samples, 14));
    // The iXML chunk follows at the next multiple of 8; the riff size ends with it.
    ASSERT_TRUE(w6tIdAt(bytes, 280, kW6tIxml));
    const uint64 ixmlSize = w6tGet(bytes, 296, 8);
    EXPECT_EQ(w6tGet(bytes, 16, 8), 280u + ixmlSize);
    EXPECT_NE(w6tChunkText(bytes, kW6tIxml).find("Scene 5"), std::string::npos);

    CmRef<AudioFile> again = open("meta.w64");
    ASSERT_TRUE(again->isAccessible());
    EXPECT_EQ(again->getFrameCount(), 7);
    const char* scene = again->getStringAttribute("AudioScene");
    ASSERT_NE(scene, nullptr);
    EXPECT_STREQ(scene, "Scene 5");

    SF_INFO info{};
    SNDFILE* sf = sf_open((folder / "meta.w64").c_str(), SFM_READ, &info);
    ASSERT_NE(sf, nullptr) << sf_strerror(nullptr);
    // That reader counts frames up to the next multiple of 8 or on into the chunks behind
    // the data; the frames themselves must be ours.
    EXPECT_GE(info.frames, 7);
    std::int16_t decoded[7] = {};
    EXPECT_EQ(sf_readf_short(sf, decoded, 7), 7);
    EXPECT_EQ(0, std::memcmp(decoded, samples, sizeof samples));
    sf_close(sf);
}

TEST_F(Wave64FileOnDisk, OurFilesDecodeElsewhere) {
    struct Case {
        const char* name;
        int channels, bits;
        int subtype;
    };
    const Case cases[] = {
        {"stereo 16-bit", 2, 16, SF_FORMAT_PCM_16},
        {"mono 24-bit", 1, 24, SF_FORMAT_PCM_24},
        {"stereo float", 2, 32, SF_FORMAT_FLOAT},
        {"six channels 24-bit", 6, 24, SF_FORMAT_PCM_24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32 frames = 1001;
        W6Bytes original = w6tRecorded(c.channels, c.bits, frames, {{10, 10}});
        const size_t dataBytes = frames * static_cast<size_t>(c.channels * c.bits / 8);
        const size_t offset = original.size() - dataBytes;
        if (c.bits == 32) {
            for (size_t i = 0; i < dataBytes / 4; ++i) {
                const float v = 0.001f * static_cast<float>(i % 900);
                std::memcpy(original.data() + offset + 4 * i, &v, 4);
            }
        }
        const W6tUpdated u = w6tUpdate(original, c.channels, c.bits, frames, {{10, 10}});
        ASSERT_TRUE(u.answered);
        const std::string name =
            "ours" + std::to_string(c.channels) + std::to_string(c.bits) + ".w64";
        write(name, u.bytes);

        SF_INFO info{};
        SNDFILE* sf = sf_open((folder / name).c_str(), SFM_READ, &info);
        ASSERT_NE(sf, nullptr) << sf_strerror(nullptr);
        EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_W64);
        EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, c.subtype);
        EXPECT_EQ(info.samplerate, 44100);
        EXPECT_EQ(info.channels, c.channels);
        EXPECT_EQ(info.frames, static_cast<sf_count_t>(frames));
        W6Bytes raw(dataBytes);
        EXPECT_EQ(sf_read_raw(sf, raw.data(), static_cast<sf_count_t>(dataBytes)),
                  static_cast<sf_count_t>(dataBytes));
        EXPECT_TRUE(
            std::equal(raw.begin(), raw.end(), u.bytes.begin() + static_cast<long>(offset)));
        sf_close(sf);
    }
}

TEST_F(Wave64FileOnDisk, FilesWrittenElsewhereReadHere) {
    struct Case {
        const char* name;
        int subtype;
        int channels;
        int64 sampleSize, sampleFormat, frameSize;
    };
    const Case cases[] = {
        {"8-bit", SF_FORMAT_PCM_U8, 1, 8, 0, 1},
        {"16-bit", SF_FORMAT_PCM_16, 2, 16, 1, 4},
        {"24-bit", SF_FORMAT_PCM_24, 2, 24, 1, 6},
        {"float", SF_FORMAT_FLOAT, 2, 32, 2, 8},
        {"six channels 24-bit", SF_FORMAT_PCM_24, 6, 24, 1, 18},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "theirs" + std::to_string(index++) + ".w64";
        const sf_count_t frames = 777;
        {
            SF_INFO info{};
            info.samplerate = 48000;
            info.channels = c.channels;
            info.format = SF_FORMAT_W64 | c.subtype;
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
        EXPECT_EQ(w6tInt(*file, kAttrAudioSampleSize), c.sampleSize);
        EXPECT_EQ(w6tInt(*file, kAttrAudioSampleFormat), c.sampleFormat);
        EXPECT_EQ(w6tInt(*file, kAttrAudioFrameSize), c.frameSize);

        SF_INFO info{};
        SNDFILE* sf = sf_open((folder / name).c_str(), SFM_READ, &info);
        ASSERT_NE(sf, nullptr);
        const size_t dataBytes = static_cast<size_t>(frames * c.frameSize);
        W6Bytes raw(dataBytes);
        EXPECT_EQ(sf_read_raw(sf, raw.data(), static_cast<sf_count_t>(dataBytes)),
                  static_cast<sf_count_t>(dataBytes));
        sf_close(sf);
        const W6Bytes bytes = read(name);
        const int64 offset = file->getHandler()->getDataOffset();
        ASSERT_LE(offset + static_cast<int64>(dataBytes), static_cast<int64>(bytes.size()));
        EXPECT_TRUE(std::equal(raw.begin(), raw.end(), bytes.begin() + static_cast<long>(offset)));
    }
}

}  // namespace
