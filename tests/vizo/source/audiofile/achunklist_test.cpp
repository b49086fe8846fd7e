#include "vizo/source/audiofile/achunklist.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <iterator>
#include <string>
#include <vector>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/storage/fmemorystream.h"

namespace {

using Krelthorn::int64;

// A chunk id of the test files: 4 characters with a 4-byte size (the AIFF and Wave
// layout), or, "long", 16 bytes with an 8-byte size that counts the header (Wave64).
class ChunkTestId final : public IChunkHeader {
public:
    ChunkTestId(const char* text, bool longForm) : isLong(longForm) {
        std::memset(id, '_', sizeof id);
        std::memcpy(id, text, 4);
    }
    bool isSameId(const IChunkHeader& other) const override {
        const auto* same = dynamic_cast<const ChunkTestId*>(&other);
        return same && std::memcmp(same->id, id, sizeof id) == 0;
    }
    Krelthorn::uint16 getIdSize() const override { return isLong ? 16 : 4; }
    bool writeId(Krelthorn::FStreamer& stream) const override {
        return stream.writeRaw(id, getIdSize()) == getIdSize();
    }
    Krelthorn::uint16 getSizeFieldSize() const override { return isLong ? 8 : 4; }
    bool writeSize(Krelthorn::FStreamer& stream, int64 size) const override {
        return isLong ? stream.writeUInt64(static_cast<Krelthorn::uint64>(size))
                      : stream.writeUInt32(static_cast<Krelthorn::uint32>(size));
    }
    bool sizeIncludesHeader() const override { return isLong; }

private:
    char id[16];
    bool isLong;
};

struct ChunkTestLayout {
    const char* id;
    int64 dataSize;
    char fill;
    bool fixed;
};

// A file of chunks in a memory stream and the chunk list over it, as a handler's walk
// makes them. AIFF-like by default: big-endian sizes, alignment 2, pad bytes of 0.
class ChunkTestFile {
public:
    explicit ChunkTestFile(bool longForm = false)
        : isLong(longForm),
          filler("Fake", longForm),
          list(filler, longForm ? 8 : 2),
          stream(new FMemoryStream) {
        stream->byteOrder = longForm ? 0 : 1;
    }

    IChunkHeader& id(const char* text) {
        for (ChunkTestId& known : ids) {
            if (known.isSameId(ChunkTestId(text, isLong))) return known;
        }
        ids.emplace_back(text, isLong);
        return ids.back();
    }

    // Appends a chunk to the file and its record to the list.
    AChunkInfo* add(const ChunkTestLayout& layout) {
        const int64 offset = stream->tell();
        IChunkHeader& header = id(layout.id);
        const int64 h = list.getHeaderSize();
        const int64 size = isLong ? layout.dataSize + h : layout.dataSize;
        header.writeId(*stream);
        header.writeSize(*stream, size);
        const std::string data(static_cast<std::size_t>(layout.dataSize), layout.fill);
        stream->writeRaw(data.data(), layout.dataSize);
        list.pad(*stream);
        AChunkInfo* record = list.addChunk(header, offset, size);
        record->setFixed(layout.fixed);
        return record;
    }

    std::string bytes(int64 offset, int64 count) const {
        const auto* data = static_cast<const char*>(stream->getData());
        if (offset < 0 || offset + count > stream->getSize()) return "<outside>";
        return std::string(data + offset, static_cast<std::size_t>(count));
    }
    // The size field of the chunk at the offset, as the file holds it.
    int64 sizeField(int64 offset) const {
        const std::string field = bytes(offset + (isLong ? 16 : 4), isLong ? 8 : 4);
        int64 value = 0;
        for (std::size_t i = 0; i < field.size(); ++i) {
            const std::size_t k = isLong ? field.size() - 1 - i : i;
            value = (value << 8) | static_cast<unsigned char>(field[k]);
        }
        return value;
    }
    // The records as "ID@offset:datasize" joined by spaces.
    std::string layout() const {
        std::string text;
        for (Krelthorn::int32 i = 0; i < list.getCount(); ++i) {
            const AChunkInfo& record = *list.at(i);
            char id[5] = {};
            const auto* data = static_cast<const char*>(stream->getData());
            if (record.getOffset() + 4 <= stream->getSize()) std::memcpy(id, data + record.getOffset(), 4);
            if (!text.empty()) text += " ";
            text += std::string(id) + "@" + std::to_string(record.getOffset()) + ":" +
                    std::to_string(list.dataSizeOf(record));
        }
        return text;
    }

    bool isLong;
    std::deque<ChunkTestId> ids;
    ChunkTestId filler;
    AChunkList list;
    CmRef<FMemoryStream> stream;
};

std::string chunkTestRun(char c, int64 n) { return std::string(static_cast<std::size_t>(n), c); }

}  // namespace

TEST(ChunkList, AdjacentFreeChunksMergeIntoOneAtTheFirstOffset) {
    struct Row {
        const char* label;
        bool longForm;
        std::vector<int64> freeSizes;
        int64 mergedData;
        int64 mergedField;
    };
    const Row rows[] = {
        // 10 + 20 data bytes and the second chunk's 8-byte header.
        {"two, short ids", false, {10, 20}, 38, 38},
        {"three in a row", false, {10, 20, 6}, 52, 52},
        // 16-byte ids, 8-byte sizes counting the header, alignment 8: 10 data bytes end at
        // 34, aligned 40; the merged field counts the header.
        {"two, long ids", true, {10, 20}, 60, 84},
    };
    for (const Row& row : rows) {
        ChunkTestFile file(row.longForm);
        std::vector<int64> freeOffsets;
        for (int64 size : row.freeSizes) freeOffsets.push_back(file.add({"Fake", size, ' ', false})->getOffset());
        const int64 dataAt = file.stream->tell();
        file.add({"SSND", 4, 's', true});
        const int64 length = file.stream->getSize();

        ASSERT_TRUE(file.list.tidyFreeSpace(*file.stream)) << row.label;
        ASSERT_EQ(file.list.getCount(), 2) << row.label;
        EXPECT_EQ(file.list.at(0)->getOffset(), 0) << row.label;
        EXPECT_EQ(file.list.dataSizeOf(*file.list.at(0)), row.mergedData) << row.label;
        EXPECT_EQ(file.sizeField(0), row.mergedField) << row.label;
        const int64 h = file.list.getHeaderSize();
        for (std::size_t i = 1; i < freeOffsets.size(); ++i) {
            EXPECT_EQ(file.bytes(freeOffsets[i], h), chunkTestRun(' ', h))
                << row.label << ": the inner headers are blanked";
        }
        EXPECT_EQ(file.list.alignedEndOf(*file.list.at(0)), dataAt) << row.label;
        EXPECT_EQ(file.bytes(dataAt + h, 4), "ssss") << row.label;
        EXPECT_EQ(file.stream->getSize(), length) << row.label;
    }
}

TEST(ChunkList, MovableChunksMoveInFrontOfFreeSpace) {
    struct Row {
        const char* label;
        std::vector<ChunkTestLayout> chunks;
        const char* expected;
    };
    const Row rows[] = {
        {"one chunk", {{"Fake", 10, ' ', false}, {"COMT", 100, 'c', false}, {"SSND", 4, 's', true}},
         "COMT@0:100 Fake@108:10 SSND@126:4"},
        {"two chunks",
         {{"Fake", 10, ' ', false}, {"COMT", 3, 'c', false}, {"ANNO", 8, 'a', false}, {"SSND", 4, 's', true}},
         // COMT's pad byte moves with it.
         "COMT@0:3 ANNO@12:8 Fake@28:10 SSND@46:4"},
        {"free space joins free space",
         {{"Fake", 10, ' ', false}, {"COMT", 100, 'c', false}, {"Fake", 6, ' ', false}, {"SSND", 4, 's', true}},
         "COMT@0:100 Fake@108:24 SSND@140:4"},
        {"fixed chunks stay",
         {{"FORM", 4, 'f', true}, {"Fake", 10, ' ', false}, {"SSND", 4, 's', true}, {"COMT", 2, 'c', false}},
         "FORM@0:4 Fake@12:10 SSND@30:4 COMT@42:2"},
    };
    for (const Row& row : rows) {
        ChunkTestFile file;
        for (const ChunkTestLayout& layout : row.chunks) file.add(layout);
        const int64 length = file.stream->getSize();
        ASSERT_TRUE(file.list.tidyFreeSpace(*file.stream)) << row.label;
        EXPECT_EQ(file.layout(), row.expected) << row.label;
        EXPECT_EQ(file.stream->getSize(), length) << row.label << ": nothing is appended";
        // Every record's bytes say what the record says.
        for (Krelthorn::int32 i = 0; i < file.list.getCount(); ++i) {
            const AChunkInfo& record = *file.list.at(i);
            const int64 data = file.list.dataSizeOf(record);
            EXPECT_EQ(file.sizeField(record.getOffset()), data) << row.label << " #" << i;
            for (const ChunkTestLayout& layout : row.chunks) {
                if (file.id(layout.id).isSameId(*record.getHeader()) && layout.dataSize == data) {
                    EXPECT_EQ(file.bytes(record.getOffset() + 8, data), chunkTestRun(layout.fill, data))
                        << row.label << " #" << i;
                }
            }
        }
    }
}

TEST(ChunkList, PlacedChunkTakesTheSmallestFreeChunkThatFits) {
    struct Row {
        const char* label;
        std::vector<int64> freeSizes;
        int64 placed;
        const char* expected;
        int64 zeroTail;
    };
    const Row rows[] = {
        // 52 - 50 = 2 bytes are too few for a free chunk's 8-byte header.
        {"keeps 52", {52}, 50, "APPL@0:52 SSND@60:4", 2},
        {"leaves 12", {70}, 50, "APPL@0:50 Fake@58:12 SSND@78:4", 0},
        {"best fit", {70, 52}, 50, "Fake@0:70 APPL@78:52 SSND@138:4", 2},
        {"first of equals", {52, 52}, 50, "APPL@0:52 Fake@60:52 SSND@120:4", 2},
        {"odd data is padded", {52}, 41, "APPL@0:41 Fake@50:2 SSND@60:4", 0},
    };
    for (const Row& row : rows) {
        ChunkTestFile file;
        for (int64 size : row.freeSizes) file.add({"Fake", size, ' ', false});
        file.add({"SSND", 4, 's', true});
        const int64 length = file.stream->getSize();
        const std::string data = chunkTestRun('x', row.placed);

        AChunkInfo* placed = file.list.placeChunk(*file.stream, file.id("APPL"), data.data(), row.placed);
        ASSERT_NE(placed, nullptr) << row.label;
        EXPECT_EQ(file.layout(), row.expected) << row.label;
        EXPECT_EQ(file.bytes(placed->getOffset() + 8, row.placed), data) << row.label;
        const int64 tail = placed->getOffset() + 8 + row.placed + (row.placed % 2);
        EXPECT_EQ(file.bytes(tail, row.zeroTail), std::string(static_cast<std::size_t>(row.zeroTail), '\0'))
            << row.label;
        EXPECT_EQ(file.stream->getSize(), length) << row.label;
    }
}

TEST(ChunkList, WithoutRoomTheChunkIsAppendedAndPadded) {
    ChunkTestFile file;
    file.add({"COMM", 18, 'm', true});
    file.add({"Fake", 2, ' ', false});
    file.add({"SSND", 5, 's', true});
    // The file ends on an odd byte, without the pad byte of the last chunk.
    file.stream->setSize(file.stream->getSize() - 1);
    ASSERT_EQ(file.stream->getSize(), 49);

    const char data[] = "abc";
    AChunkInfo* placed = file.list.placeChunk(*file.stream, file.id("APPL"), data, 3);
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(file.layout(), "COMM@0:18 Fake@26:2 SSND@36:5 APPL@50:3");
    EXPECT_EQ(file.bytes(49, 1), std::string(1, '\0'));
    EXPECT_EQ(file.bytes(50, 11), std::string("APPL\0\0\0\x03" "abc", 11));
    EXPECT_EQ(file.stream->getSize(), 62) << "the new chunk is padded as well";
    EXPECT_EQ(file.list.getEndOfLastChunk(), 61);
}

TEST(ChunkList, TooSmallLastFreeChunkIsReusedForTheNewChunk) {
    ChunkTestFile file;
    file.add({"SSND", 4, 's', true});
    file.add({"Fake", 4, ' ', false});
    const std::string data = chunkTestRun('x', 20);
    AChunkInfo* placed = file.list.placeChunk(*file.stream, file.id("APPL"), data.data(), 20);
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(file.layout(), "SSND@0:4 APPL@12:20");
    EXPECT_EQ(file.sizeField(12), 20);
    EXPECT_EQ(file.stream->getSize(), 40);
}

TEST(ChunkList, TruncationCutsTheChunkThatCrossesThePosition) {
    struct Row {
        const char* label;
        bool longForm;
        int64 position;
        const char* expected;
        int64 lastSizeField;
    };
    const Row rows[] = {
        {"inside the data", false, 30, "COMT@0:10 ANNO@18:4", 4},
        {"inside the header", false, 20, "COMT@0:10", 10},
        {"at the end", false, 46, "COMT@0:10 ANNO@18:20", 20},
        {"at the start", false, 0, "", 0},
        // A size that counts its header is cut to position - offset.
        {"long ids, at the data", true, 64, "COMT@0:10 ANNO@40:0", 24},
        {"long ids, inside the header", true, 50, "COMT@0:10", 34},
        {"long ids, inside the data", true, 70, "COMT@0:10 ANNO@40:6", 30},
    };
    for (const Row& row : rows) {
        ChunkTestFile file(row.longForm);
        file.add({"COMT", 10, 'c', false});
        file.add({"ANNO", 20, 'a', false});
        file.list.truncateAt(row.position);
        EXPECT_EQ(file.layout(), row.expected) << row.label;
        if (file.list.getCount() > 0) {
            EXPECT_EQ(file.list.at(file.list.getCount() - 1)->getSize(), row.lastSizeField) << row.label;
        }
    }
}

TEST(ChunkList, FreedChunksBecomeFillerWithBlankData) {
    ChunkTestFile file;
    file.add({"COMT", 10, 'c', false});
    file.add({"SSND", 4, 's', true});
    file.add({"COMT", 3, 'c', false});
    ASSERT_TRUE(file.list.freeChunks(*file.stream, file.id("COMT")));
    EXPECT_EQ(file.layout(), "Fake@0:10 SSND@18:4 Fake@30:3");
    EXPECT_TRUE(file.list.isFree(*file.list.at(0)));
    EXPECT_EQ(file.bytes(0, 18), std::string("Fake\0\0\0\x0a", 8) + chunkTestRun(' ', 10));
    EXPECT_EQ(file.bytes(38, 3), "   ");
    EXPECT_EQ(file.list.findChunk(file.id("COMT")), nullptr);
    EXPECT_EQ(file.list.findChunk(file.id("SSND")), file.list.at(1));
}

TEST(ChunkList, DamagedSizesNeitherGrowTheFileNorAllocate) {
    // A movable chunk claiming 2 GB in a file of 42 bytes: freeing blanks only what is
    // there, and moving it fails at once instead of reading or allocating 2 GB.
    ChunkTestFile file;
    file.add({"Fake", 10, ' ', false});
    AChunkInfo* damaged = file.add({"COMT", 16, 'c', false});
    damaged->setSize(0x7FFFFFF0);
    const std::string before = file.bytes(0, file.stream->getSize());
    EXPECT_FALSE(file.list.tidyFreeSpace(*file.stream));
    EXPECT_EQ(file.bytes(0, file.stream->getSize()), before);

    ASSERT_TRUE(file.list.freeChunks(*file.stream, file.id("COMT")));
    EXPECT_EQ(file.stream->getSize(), 42);
    EXPECT_EQ(file.bytes(26, 16), chunkTestRun(' ', 16));

    // Placing into it writes the data, but its blank rest stops at the end of the stream.
    const char data[] = "xy";
    AChunkInfo* placed = file.list.placeChunk(*file.stream, file.id("APPL"), data, 2);
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->getOffset(), 0) << "the smaller free chunk is taken";
    AChunkInfo* huge = file.list.placeChunk(*file.stream, file.id("ANNO"), data, 2);
    ASSERT_NE(huge, nullptr);
    EXPECT_EQ(huge->getOffset(), 18);
    EXPECT_EQ(file.stream->getSize(), 42);

    // Sizes whose arithmetic would overflow saturate.
    AChunkInfo* wild = file.list.addChunk(file.id("JUNK"), INT64_MAX - 3, INT64_MAX);
    EXPECT_EQ(file.list.endOf(*wild), INT64_MAX);
    EXPECT_EQ(file.list.alignedEndOf(*wild), INT64_MAX);
}

TEST(ChunkList, FailedWritesAreReportedAsFailure) {
    ChunkTestFile file;
    file.add({"Fake", 10, ' ', false});
    file.add({"Fake", 20, ' ', false});
    file.add({"COMT", 4, 'c', false});
    const std::string bytes = file.bytes(0, file.stream->getSize());
    CmRef<FMemoryStream> readOnly(new FMemoryStream(bytes.data(), static_cast<Krelthorn::int32>(bytes.size()), true));
    readOnly->byteOrder = 1;

    EXPECT_FALSE(file.list.tidyFreeSpace(*readOnly));
    const char data[] = "abcd";
    EXPECT_EQ(file.list.placeChunk(*readOnly, file.id("APPL"), data, 4), nullptr);
    EXPECT_FALSE(file.list.freeChunks(*readOnly, file.id("COMT")));
    EXPECT_EQ(std::string(static_cast<const char*>(readOnly->getData()), bytes.size()), bytes);
}

TEST(ChunkList, MoveWithoutMemoryFailsAndLeavesTheFileAlone) {
    ChunkTestFile file;
    file.add({"Fake", 10, ' ', false});
    file.add({"COMT", 100, 'c', false});
    file.add({"SSND", 4, 's', true});
    const std::string before = file.bytes(0, file.stream->getSize());
    // The file's own stream needs no new memory; the block that carries the moved
    // chunk does, and does not get it.
    FMemoryStream::failNextAllocations(1);
    EXPECT_FALSE(file.list.tidyFreeSpace(*file.stream));
    FMemoryStream::failNextAllocations(0);
    EXPECT_EQ(file.bytes(0, file.stream->getSize()), before);
    EXPECT_EQ(file.layout(), "Fake@0:10 COMT@18:100 SSND@126:4");
    EXPECT_TRUE(file.list.tidyFreeSpace(*file.stream));
    EXPECT_EQ(file.layout(), "COMT@0:100 Fake@108:10 SSND@126:4");
}

TEST(ChunkList, UnusableArgumentsPlaceNothing) {
    ChunkTestFile file;
    file.add({"Fake", 10, ' ', false});
    const std::string before = file.bytes(0, file.stream->getSize());
    const char data[] = "x";
    EXPECT_EQ(file.list.placeChunk(*file.stream, file.id("APPL"), data, -1), nullptr);
    EXPECT_EQ(file.list.placeChunk(*file.stream, file.id("APPL"), nullptr, 4), nullptr);
    // More than a 4-byte size field can describe; the bytes are never looked at.
    EXPECT_EQ(file.list.placeChunk(*file.stream, file.id("APPL"), data, int64{1} << 32), nullptr);
    EXPECT_EQ(file.bytes(0, file.stream->getSize()), before);
    EXPECT_EQ(file.layout(), "Fake@0:10");
}

TEST(ChunkList, EmptyListAndRecordCopies) {
    ChunkTestFile file;
    EXPECT_EQ(file.list.getEndOfLastChunk(), 0);
    EXPECT_EQ(file.list.at(0), nullptr);
    EXPECT_TRUE(file.list.tidyFreeSpace(*file.stream));
    file.list.truncateAt(10);
    EXPECT_EQ(file.list.getCount(), 0);

    ChunkTestFile longFile(true);
    AChunkInfo* record = longFile.list.addChunk(longFile.id("data"), 40, 0);
    longFile.list.setDataSize(*record, 100);
    EXPECT_EQ(record->getSize(), 124);
    record->setFixed(true);
    CmRef<CmObject> copy(record->clone());
    ASSERT_TRUE(copy && copy->isA("AChunkInfo"));
    const auto* info = static_cast<const AChunkInfo*>(copy.get());
    EXPECT_EQ(info->getHeader(), record->getHeader());
    EXPECT_EQ(info->getOffset(), 40);
    EXPECT_EQ(info->getSize(), 124);
    EXPECT_TRUE(info->isFixed());
    CmRef<CmObject> made(createObjectByName("AChunkInfo"));
    ASSERT_TRUE(made);
    EXPECT_FALSE(static_cast<AChunkInfo*>(made.get())->isFixed());
}

namespace {

// One chunk as a walk over the file's bytes finds it.
struct ChunkTestWalked {
    std::string id;
    int64 offset;
    int64 dataSize;
};

// Walks 4-byte ids with big-endian 4-byte sizes from `from` on, as far as whole headers
// lie in the stream; `end` is where the walk stopped.
std::vector<ChunkTestWalked> chunkTestWalk(const FMemoryStream& stream, int64 from, int64& end) {
    const auto* data = static_cast<const unsigned char*>(stream.getData());
    std::vector<ChunkTestWalked> chunks;
    int64 p = from;
    while (p + 8 <= stream.getSize()) {
        int64 size = 0;
        for (int64 k = 4; k < 8; ++k) size = (size << 8) | data[p + k];
        chunks.push_back({std::string(reinterpret_cast<const char*>(data + p), 4), p, size});
        p += 8 + size;
    }
    end = p;
    return chunks;
}

// How often an id stands in a "id,id," text; every id for null.
int chunkTestCount(const std::string& ids, const char* id) {
    int count = 0;
    for (std::size_t at = 0; at + 5 <= ids.size(); at += 5) {
        if (!id || ids.compare(at, 5, std::string(id) + ",") == 0) ++count;
    }
    return count;
}

}  // namespace

TEST(ChunkList, RepeatedUpdatesOfAByteAlignedFileKeepItWellFormed) {
    // The in-place update as a byte-aligned format's handler runs it: each update walks
    // the file into a new list (form and sample data fixed), cuts it at the end of the
    // file, frees the old variable chunk, tidies and places the new one.
    struct Row {
        const char* label;
        std::vector<const char*> order;  // after the form chunk
    };
    const Row rows[] = {
        {"variable chunk behind the samples", {"fmt ", "data", "iXML", "LIST"}},
        {"variable chunk before the samples", {"fmt ", "iXML", "data", "LIST"}},
    };
    std::string samples;
    for (int i = 0; i < 1001; ++i) samples += static_cast<char>(i * 7);  // odd length
    const std::string format = chunkTestRun('f', 16);
    const std::string list = chunkTestRun('l', 51);
    const int64 sizes[] = {150, 60, 61, 300, 5, 300, 299};
    for (const Row& row : rows) {
        ChunkTestFile file;
        auto writeChunk = [&file](const char* id, const std::string& data) {
            file.id(id).writeId(*file.stream);
            file.id(id).writeSize(*file.stream, static_cast<int64>(data.size()));
            file.stream->writeRaw(data.data(), static_cast<int64>(data.size()));
        };
        writeChunk("RIFF", "WAVE");
        int64 samplesAt = 0;
        for (const char* id : row.order) {
            const std::string which = id;
            if (which == "data") samplesAt = file.stream->tell();
            writeChunk(id, which == "fmt " ? format
                           : which == "data" ? samples
                           : which == "LIST" ? list
                                             : chunkTestRun('x', 100));
        }

        for (std::size_t cycle = 0; cycle < std::size(sizes); ++cycle) {
            const std::string label = std::string(row.label) + ", update " + std::to_string(cycle);
            const int64 length = file.stream->getSize();
            int64 walkEnd = 0;
            AChunkList chunks(file.filler, 1);
            chunks.addChunk(file.id("RIFF"), 0, 4)->setFixed(true);
            for (const ChunkTestWalked& chunk : chunkTestWalk(*file.stream, 12, walkEnd)) {
                AChunkInfo* record = chunks.addChunk(file.id(chunk.id.c_str()), chunk.offset, chunk.dataSize);
                record->setFixed(chunk.id == "data");
            }
            chunks.truncateAt(length);
            ASSERT_TRUE(chunks.freeChunks(*file.stream, file.id("iXML"))) << label;
            ASSERT_TRUE(chunks.tidyFreeSpace(*file.stream)) << label;
            const std::string payload = chunkTestRun(static_cast<char>('A' + cycle), sizes[cycle]);
            ASSERT_NE(chunks.placeChunk(*file.stream, file.id("iXML"), payload.data(), sizes[cycle]),
                      nullptr)
                << label;
            EXPECT_EQ(chunks.getEndOfLastChunk(), file.stream->getSize()) << label;

            // The bytes hold what the list says, every chunk once, sample data untouched.
            const std::vector<ChunkTestWalked> walked = chunkTestWalk(*file.stream, 12, walkEnd);
            EXPECT_EQ(walkEnd, file.stream->getSize()) << label << ": the last chunk ends the file";
            ASSERT_EQ(static_cast<std::size_t>(chunks.getCount()), walked.size() + 1) << label;
            std::string seen;
            for (std::size_t i = 0; i < walked.size(); ++i) {
                const ChunkTestWalked& chunk = walked[i];
                EXPECT_EQ(chunks.at(static_cast<Krelthorn::int32>(i + 1))->getOffset(), chunk.offset)
                    << label;
                const std::string data = file.bytes(chunk.offset + 8, chunk.dataSize);
                if (chunk.id == "Fake") {
                    EXPECT_EQ(data, chunkTestRun(' ', chunk.dataSize)) << label;
                    continue;
                }
                seen += chunk.id + ",";
                if (chunk.id == "iXML") {
                    EXPECT_EQ(data.substr(0, payload.size()), payload) << label;
                    EXPECT_LT(chunk.dataSize - sizes[cycle], 8) << label;
                    EXPECT_EQ(data.substr(payload.size()), std::string(data.size() - payload.size(), '\0'))
                        << label;
                } else if (chunk.id == "data") {
                    EXPECT_EQ(chunk.offset, samplesAt) << label;
                    EXPECT_EQ(data, samples) << label;
                } else {
                    EXPECT_EQ(data, chunk.id == "LIST" ? list : format) << label << ": " << chunk.id;
                }
            }
            for (const char* id : row.order) {
                EXPECT_EQ(chunkTestCount(seen, id), 1) << label << ": " << seen;
            }
            EXPECT_EQ(chunkTestCount(seen, nullptr), 4) << label << ": " << seen;
        }
    }
}
