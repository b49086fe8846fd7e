#include "vizo/source/audiofile/audioimageheader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "frame/source/storage/fmemorystream.h"
#include "frame/source/storage/fnfilesystem.h"
#include "frame/source/storage/fnpath.h"
#include "frame/source/storage/fstream.h"
#include "platform/files/diskpath.h"
#include "tests/support/tempfolder.h"

namespace {

using ImageBytes = std::vector<unsigned char>;

void imageBytesPut(ImageBytes& bytes, std::size_t offset,
                   std::initializer_list<unsigned char> values) {
    for (unsigned char value : values)
        bytes[offset++] = value;
}

// A header as the waveform image code writes it for a stereo file of 100000 frames,
// spelled out byte by byte in file order.
ImageBytes imageHeaderFileBytes() {
    ImageBytes bytes(96, 0);
    imageBytesPut(bytes, 0, {'P', 'I', 'F', 'F'});
    imageBytesPut(bytes, 4, {0x00, 0x01});               // version
    imageBytesPut(bytes, 6, {0x00, 0xC8});               // limit 200
    imageBytesPut(bytes, 8, {0x00, 0x00, 0x00, 0x60});   // header size 96
    imageBytesPut(bytes, 12, {0x00, 0x00, 0x00, 0x02});  // channels
    imageBytesPut(bytes, 16, {0x00, 0x01, 0x86, 0xA0});  // frames 100000
    imageBytesPut(bytes, 20, {0x00, 0x00, 0x01, 0x00});  // frames per value 256
    imageBytesPut(bytes, 24, {0xFF, 0xFF, 0xFF, 0xFF});  // reserved
    imageBytesPut(bytes, 28, {0x12, 0x34, 0x56, 0x78});  // path hash
    const char name[] = "C:\\Audio\\Kick.wav";
    std::memcpy(bytes.data() + 32, name, sizeof(name) - 1);
    return bytes;
}

// The same header built in memory.
AudioImageHeader imageHeaderFilled() {
    AudioImageHeader header;
    initImageHeader(header);
    header.channels = 2;
    header.frames = 100000;
    header.framesPerValue = 256;
    header.hash = 0x12345678;
    std::strcpy(header.name, "C:\\Audio\\Kick.wav");
    return header;
}

bool imageHeaderReadBytes(const ImageBytes& bytes, AudioImageHeader& header) {
    FMemoryStream stream(bytes.data(), static_cast<Krelthorn::int32>(bytes.size()), true);
    return readImageHeader(stream, header);
}

}  // namespace

TEST(AudioImageHeader, DefaultsAreStoredInTheFileLayout) {
    AudioImageHeader header;
    std::memset(&header, 0x3C, sizeof(header));
    initImageHeader(header);
    swapImageHeader(header);
    ImageBytes expected(96, 0);
    imageBytesPut(expected, 0, {'P', 'I', 'F', 'F', 0x00, 0x01, 0x00, 0xC8});
    imageBytesPut(expected, 8, {0x00, 0x00, 0x00, 0x60});
    imageBytesPut(expected, 24, {0xFF, 0xFF, 0xFF, 0xFF});
    ImageBytes actual(96);
    std::memcpy(actual.data(), &header, 96);
    EXPECT_EQ(actual, expected);
}

TEST(AudioImageHeader, SwapGivesBigEndianFieldsAndBack) {
    AudioImageHeader header = imageHeaderFilled();
    swapImageHeader(header);
    ImageBytes actual(96);
    std::memcpy(actual.data(), &header, 96);
    EXPECT_EQ(actual, imageHeaderFileBytes());

    swapImageHeader(header);
    const AudioImageHeader original = imageHeaderFilled();
    EXPECT_EQ(std::memcmp(&header, &original, sizeof(header)), 0);
}

TEST(AudioImageHeader, ValidityTable) {
    struct Row {
        const char* label;
        std::function<void(AudioImageHeader&)> change;
        bool valid;
    };
    const Row rows[] = {
        {"as filled", [](AudioImageHeader&) {}, true},
        {"version 2", [](AudioImageHeader& h) { h.version = 2; }, false},
        {"version 0", [](AudioImageHeader& h) { h.version = 0; }, false},
        {"limit 201", [](AudioImageHeader& h) { h.limit = 201; }, false},
        {"limit 200", [](AudioImageHeader& h) { h.limit = 200; }, true},
        {"limit below 200 is accepted", [](AudioImageHeader& h) { h.limit = 199; }, true},
        {"limit negative (signed)", [](AudioImageHeader& h) { h.limit = -1; }, true},
        {"0 channels", [](AudioImageHeader& h) { h.channels = 0; }, false},
        {"negative channels", [](AudioImageHeader& h) { h.channels = -2; }, false},
        {"0 frames per value", [](AudioImageHeader& h) { h.framesPerValue = 0; }, false},
        {"negative frames per value", [](AudioImageHeader& h) { h.framesPerValue = -256; }, false},
        {"0 frames is fine", [](AudioImageHeader& h) { h.frames = 0; }, true},
        {"other header size", [](AudioImageHeader& h) { h.headerSize = 128; }, true},
        {"lower-case magic", [](AudioImageHeader& h) { std::memcpy(h.magic, "piff", 4); }, false},
        {"other magic", [](AudioImageHeader& h) { std::memcpy(h.magic, "RIFF", 4); }, false},
    };
    for (const Row& row : rows) {
        AudioImageHeader header = imageHeaderFilled();
        row.change(header);
        EXPECT_EQ(isValidImageHeader(header), row.valid) << row.label;
    }
    // Fresh defaults have no channels and no frames per value yet.
    AudioImageHeader fresh;
    initImageHeader(fresh);
    EXPECT_FALSE(isValidImageHeader(fresh));
}

TEST(AudioImageHeader, PathHashTable) {
    struct Row {
        const char* label;
        std::string text;
        std::int32_t hash;
    };
    const Row rows[] = {
        {"drive, folder, name", "c:\\a\\b", 451},  // 2 * 99 + 58 = 256, then 97 and 98
        {"case is ignored", "C:\\A\\B", 451},
        {"forward slashes are ordinary characters", "c:/a/b", 5052},
        {"one run doubles as it goes", "ab", 2 * 97 + 98},
        {"runs are summed", "a\\b", 97 + 98},
        {"empty runs add nothing", "\\\\a\\\\", 97},
        {"empty text", "", 0},
        {"code page letters lower-case too", "\xC0", 0xE0},
        {"bytes count unsigned", "\xFF", 0xFF},
        // 33 bytes of 1 leave every bit set: 32-bit wrap-around, answered as signed.
        {"wraps around", std::string(33, '\x01'), -1},
    };
    for (const Row& row : rows)
        EXPECT_EQ(pathHash(row.text.c_str()), row.hash) << row.label;
    EXPECT_EQ(pathHash(nullptr), 0);
}

TEST(AudioImageHeader, SameHeaderTable) {
    struct Row {
        const char* label;
        std::function<void(AudioImageHeader&)> change;
        bool sameWithoutName;
        bool sameWithName;
    };
    const Row rows[] = {
        {"identical", [](AudioImageHeader&) {}, true, true},
        {"name differs", [](AudioImageHeader& h) { std::strcpy(h.name, "Snare.wav"); }, true,
         false},
        {"name differs in case only",
         [](AudioImageHeader& h) { std::strcpy(h.name, "c:\\audio\\KICK.WAV"); }, true, true},
        {"name is a prefix", [](AudioImageHeader& h) { h.name[8] = 0; }, true, false},
        {"hash differs", [](AudioImageHeader& h) { h.hash = 1; }, true, false},
        {"channels differ", [](AudioImageHeader& h) { h.channels = 1; }, false, false},
        {"frames differ", [](AudioImageHeader& h) { h.frames = 99999; }, false, false},
        {"limit differs", [](AudioImageHeader& h) { h.limit = 199; }, false, false},
        {"magic differs", [](AudioImageHeader& h) { h.magic[3] = 'X'; }, false, false},
        {"version takes no part", [](AudioImageHeader& h) { h.version = 7; }, true, true},
        {"header size takes no part", [](AudioImageHeader& h) { h.headerSize = 0; }, true, true},
        {"frames per value take no part", [](AudioImageHeader& h) { h.framesPerValue = 512; }, true,
         true},
        {"reserved takes no part", [](AudioImageHeader& h) { h.reserved = 0; }, true, true},
    };
    for (const Row& row : rows) {
        const AudioImageHeader a = imageHeaderFilled();
        AudioImageHeader b = imageHeaderFilled();
        row.change(b);
        EXPECT_EQ(sameImageHeader(a, b, false), row.sameWithoutName) << row.label;
        EXPECT_EQ(sameImageHeader(a, b, true), row.sameWithName) << row.label;
        EXPECT_EQ(sameImageHeader(b, a, true), row.sameWithName) << row.label;
    }
    // The code page's own case pairs: À and à.
    AudioImageHeader upper = imageHeaderFilled();
    AudioImageHeader lower = imageHeaderFilled();
    std::strcpy(upper.name, "\xC0.wav");
    std::strcpy(lower.name, "\xE0.WAV");
    EXPECT_TRUE(sameImageHeader(upper, lower, true));
}

TEST(AudioImageHeader, NamesFillingAllSixtyFourBytesCompareWithoutOverrun) {
    // Headers in memory may come from anywhere; the comparison stays inside the field.
    auto a = std::make_unique<AudioImageHeader>(imageHeaderFilled());
    auto b = std::make_unique<AudioImageHeader>(imageHeaderFilled());
    std::memset(a->name, 'x', sizeof(a->name));
    std::memset(b->name, 'X', sizeof(b->name));
    EXPECT_TRUE(sameImageHeader(*a, *b, true));
    b->name[63] = 0;
    EXPECT_FALSE(sameImageHeader(*a, *b, true));
}

TEST(AudioImageHeader, ReadsTheHeaderFromARealFile) {
    TestSupport::TempFolder folder("imageheader");
    ASSERT_FALSE(folder.path().empty());
    const std::string disk = folder / "Kick.peak";
    {
        ImageBytes bytes = imageHeaderFileBytes();
        bytes.insert(bytes.end(), 64, 0x7F);  // image data follows the header
        std::ofstream out(disk, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    std::string text;
    ASSERT_TRUE(Platform::fromDiskPath(disk, text));
    CmRef<FNPath> path(new FNPath(text.c_str(), kPathFile));
    FNFileSystem& system = FNFileSystem::program();
    FStream* stream = system.openFile(path.get(), FFileSystem::kRead);
    ASSERT_NE(stream, nullptr);
    stream->seek(0, Krelthorn::IBStream::kSeekEnd);  // the reader starts at 0 itself

    AudioImageHeader header;
    EXPECT_TRUE(readImageHeader(*stream, header));
    EXPECT_TRUE(system.closeStream(stream));
    const AudioImageHeader expected = imageHeaderFilled();
    EXPECT_EQ(std::memcmp(&header, &expected, sizeof(header)), 0);
}

TEST(AudioImageHeader, ReadingDamagedHeadersTable) {
    struct Row {
        const char* label;
        std::size_t offset;
        ImageBytes patch;
        bool valid;
    };
    const Row rows[] = {
        {"as written", 0, {}, true},
        {"version 2", 4, {0x00, 0x02}, false},
        {"version in little-endian order", 4, {0x01, 0x00}, false},
        {"limit 201", 6, {0x00, 0xC9}, false},
        {"limit 0", 6, {0x00, 0x00}, true},
        {"limit negative", 6, {0xFF, 0xFF}, true},
        {"limit 256, not 1", 6, {0x01, 0x00}, false},
        {"0 channels", 12, {0x00, 0x00, 0x00, 0x00}, false},
        {"channels negative", 12, {0x80, 0x00, 0x00, 0x02}, false},
        {"0 frames per value", 20, {0x00, 0x00, 0x00, 0x00}, false},
        {"magic", 0, {'P', 'I', 'F', 'X'}, false},
        {"name without terminator", 32, ImageBytes(64, 'n'), true},
    };
    for (const Row& row : rows) {
        ImageBytes bytes = imageHeaderFileBytes();
        std::copy(row.patch.begin(), row.patch.end(),
                  bytes.begin() + static_cast<long>(row.offset));
        AudioImageHeader header;
        EXPECT_EQ(imageHeaderReadBytes(bytes, header), row.valid) << row.label;
        // Whatever the file held, the name is a terminated text.
        EXPECT_EQ(header.name[63], 0) << row.label;
    }

    AudioImageHeader header;
    ASSERT_TRUE(imageHeaderReadBytes(imageHeaderFileBytes(), header));
    EXPECT_EQ(header.frames, 100000);
    EXPECT_EQ(header.hash, 0x12345678);
    EXPECT_STREQ(header.name, "C:\\Audio\\Kick.wav");
}

TEST(AudioImageHeader, ShortStreamsAreRefusedWithDefaults) {
    for (std::size_t size : {std::size_t{0}, std::size_t{4}, std::size_t{95}}) {
        ImageBytes bytes = imageHeaderFileBytes();
        bytes.resize(size);
        AudioImageHeader header = imageHeaderFilled();
        header.channels = 77;
        EXPECT_FALSE(imageHeaderReadBytes(bytes, header)) << size;
        EXPECT_EQ(header.channels, 0) << size;
        EXPECT_EQ(std::memcmp(header.magic, "PIFF", 4), 0) << size;
        EXPECT_EQ(header.name[0], 0) << size;
    }
}
