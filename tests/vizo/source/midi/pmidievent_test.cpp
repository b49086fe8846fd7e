#include "vizo/source/midi/pmidievent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "frame/source/base/cmclassregistry.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fmemorystream.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Releases a counted object at the end of a test, so failing assertions leak nothing.
template <typename T>
struct Held {
    explicit Held(T* adopted) : object(adopted) {}
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() {
        if (object) object->releaseCount();
    }
    T* operator->() const { return object; }
    T* get() const { return object; }
    T* object;
};

Bytes chunkBytes(const PSysexChunk& chunk) {
    Bytes out;
    for (std::int32_t i = 0; i < chunk.getLength(); ++i)
        out.push_back(chunk.getByte(i));
    return out;
}

// Reads and writes an object's own form straight through the stream.
class PmidiPlainArchive : public FBinaryArchive {
public:
    PmidiPlainArchive(FStream* stream, bool writing) : FBinaryArchive(stream, writing) {}
    bool writeObject(CmObject*, bool) override { return false; }
    CmObject* readObject(const char*, bool) override { return nullptr; }
};

// --- status, channel and data bytes ---

TEST(PMidiEventTest, StatusKeepsChannelBitsBelowSystemMessages) {
    PMidiEvent event;
    event.setChannel(3);
    event.setStatus(0xB0);
    EXPECT_EQ(event.getRawStatus(), 0xB3);
    EXPECT_EQ(event.getStatus(), 0xB0);
    EXPECT_EQ(event.getChannel(), 3);

    event.setStatus(0xF8);
    EXPECT_EQ(event.getRawStatus(), 0xF8);
    EXPECT_EQ(event.getStatus(), 0xF8);
    EXPECT_EQ(event.getChannel(), 8);

    // A system message has no channel to change.
    event.setChannel(5);
    EXPECT_EQ(event.getRawStatus(), 0xF8);
}

TEST(PMidiEventTest, StatusAndChannelGettersByRawByte) {
    struct Case {
        std::uint8_t raw;
        std::uint8_t status;
        std::uint8_t channel;
    };
    const Case cases[] = {
        {0x93, 0x90, 3},  {0xF2, 0xF2, 2},  {0x80, 0x80, 0},
        {0xEF, 0xE0, 15}, {0xFF, 0xFF, 15}, {0x60, 0x60, 0},
    };
    for (const Case& c : cases) {
        PMidiEvent event(c.raw, 1, 2);
        EXPECT_EQ(event.getStatus(), c.status) << std::hex << int(c.raw);
        EXPECT_EQ(event.getChannel(), c.channel) << std::hex << int(c.raw);
    }
}

TEST(PMidiEventTest, SetChannelUsesOnlyTheLowFourBits) {
    struct Case {
        std::uint8_t status;
        std::uint8_t channel;
        std::uint8_t raw;
    };
    const Case cases[] = {
        {0x90, 0x13, 0x93}, {0x9F, 0x00, 0x90}, {0xC4, 0xFF, 0xCF},
        {0xF0, 0x03, 0xF0}, {0xFE, 0x01, 0xFE},
    };
    for (const Case& c : cases) {
        PMidiEvent event(c.status, 0, 0);
        event.setChannel(c.channel);
        EXPECT_EQ(event.getRawStatus(), c.raw)
            << std::hex << int(c.status) << " ch " << int(c.channel);
    }
}

TEST(PMidiEventTest, ConstructorsMarkMidiEventsAndStartUnset) {
    PMidiEvent plain;
    EXPECT_EQ(plain.getRawStatus(), 0);
    EXPECT_EQ(plain.getData1(), 0);
    EXPECT_EQ(plain.getData2(), 0);
    EXPECT_EQ(plain.getOffVelocity(), 0);
    EXPECT_EQ(plain.getFlags(), PMidiEvent::kMidiEvent);
    EXPECT_EQ(plain.getAttachment(), nullptr);

    PMidiEvent note(0x91, 60, 100);
    EXPECT_EQ(note.getStatus(), 0x90);
    EXPECT_EQ(note.getChannel(), 1);
    EXPECT_EQ(note.getData1(), 60);
    EXPECT_EQ(note.getData2(), 100);
    EXPECT_EQ(note.getOffVelocity(), 0);
    EXPECT_EQ(note.getFlags(), PMidiEvent::kMidiEvent);
    EXPECT_DOUBLE_EQ(note.getTime(), -1.0);
    EXPECT_DOUBLE_EQ(note.getDuration(), 0.0);
}

TEST(PMidiEventTest, CloneCopiesBytesTimesFlagsAndSource) {
    Held<PMidiEvent> source(new PMidiEvent(0x95, 64, 90));
    ASSERT_NE(source.get(), nullptr);
    source->setOffVelocity(33);
    source->setTime(2.5);
    source->setDuration(0.75);
    source->setFlags(PMidiEvent::kOpenNote);  // the MIDI mark dropped on purpose
    source->setSource(source.get());
    source->setTuning(12);

    Held<CmObject> copyObject(source->clone());
    ASSERT_NE(copyObject.get(), nullptr);
    ASSERT_TRUE(copyObject->isTypeOf("PMidiEvent"));
    auto* copy = static_cast<PMidiEvent*>(copyObject.get());
    EXPECT_NE(copy, source.get());
    EXPECT_EQ(copy->getRawStatus(), 0x95);
    EXPECT_EQ(copy->getData1(), 64);
    EXPECT_EQ(copy->getData2(), 90);
    EXPECT_EQ(copy->getOffVelocity(), 33);
    EXPECT_DOUBLE_EQ(copy->getTime(), 2.5);
    EXPECT_DOUBLE_EQ(copy->getDuration(), 0.75);
    EXPECT_EQ(copy->getFlags(),
              PMidiEvent::kOpenNote | PMidiEvent::kHasTuning | PMidiEvent::kMidiEvent);
    EXPECT_EQ(copy->getSource(), source.get());
    EXPECT_EQ(copy->getTuning(), 12);
}

TEST(PMidiEventTest, CreationByClassNameGivesPooledEvents) {
    const char* names[] = {"PMidiEvent", "PSysexEvent", "PMidiString", "PCrescendo", "PSmfEvent"};
    for (const char* name : names) {
        Held<CmObject> made(createObjectByName(name));
        ASSERT_NE(made.get(), nullptr) << name;
        EXPECT_TRUE(made->isTypeOf(name)) << name;
        EXPECT_TRUE(made->isA("PEvent")) << name;
        const bool midi = made->isA("PMidiEvent");
        EXPECT_EQ(midi, std::strcmp(name, "PSmfEvent") != 0) << name;
        if (midi) {
            EXPECT_NE(static_cast<PMidiEvent*>(made.get())->getFlags() & PMidiEvent::kMidiEvent, 0)
                << name;
        } else {
            EXPECT_EQ(static_cast<PEvent*>(made.get())->getFlags() & PMidiEvent::kMidiEvent, 0)
                << name;
        }
    }
    // The abstract list base cannot be made by name.
    EXPECT_EQ(createObjectByName("PMidiStringBase"), nullptr);
}

TEST(PMidiEventTest, FourteenBitValueAndHexText) {
    struct Case {
        std::uint8_t status;
        std::uint8_t data1;
        std::uint8_t data2;
        std::int32_t value;
        const char* hex;
    };
    const Case cases[] = {
        {0xE0, 0, 64, 8192, "E0 00 40"},      {0xE3, 127, 127, 16383, "E0 7F 7F"},
        {0xE0, 0, 0, 0, "E0 00 00"},          {0xE1, 1, 0, 1, "E0 01 00"},
        {0xF0, 0x12, 0x01, 0x92, "F0 12 01"}, {0x93, 0x3C, 0x7F, 0x3FBC, "90 3C 7F"},
    };
    for (const Case& c : cases) {
        PMidiEvent event(c.status, c.data1, c.data2);
        EXPECT_EQ(event.get14BitValue(), c.value) << c.hex;
        Krelthorn::String text;
        event.toHexText(text);
        EXPECT_STREQ(text.getText(), c.hex);
    }
}

TEST(PMidiEventTest, TuningOnlyOnSoundingNoteOns) {
    struct Case {
        const char* label;
        std::uint8_t status;
        std::uint8_t velocity;
        std::int32_t value;
        std::int32_t tuning;
    };
    const Case cases[] = {
        {"note-on", 0x90, 100, 7, 7},           {"note-on on channel 4", 0x94, 1, 255, 255},
        {"kept to 8 bits", 0x90, 100, 300, 44}, {"negative kept to 8 bits", 0x90, 100, -1, 255},
        {"velocity 0", 0x90, 0, 5, 0},          {"note-off", 0x80, 64, 5, 0},
        {"controller", 0xB0, 64, 5, 0},         {"value 0", 0x90, 100, 0, 0},
    };
    for (const Case& c : cases) {
        PMidiEvent event(c.status, 60, c.velocity);
        event.setTuning(c.value);
        EXPECT_EQ(event.getTuning(), c.tuning) << c.label;
        const bool flagged = (event.getFlags() & PMidiEvent::kHasTuning) != 0;
        EXPECT_EQ(flagged, c.tuning != 0) << c.label;
    }

    // A tuned note that is later turned into a note-off no longer reports its tuning.
    PMidiEvent note(0x90, 60, 100);
    note.setTuning(20);
    note.setData2(0);
    EXPECT_EQ(note.getTuning(), 0);
    note.setData2(80);
    EXPECT_EQ(note.getTuning(), 20);
    note.setStatus(0xF8);
    EXPECT_EQ(note.getTuning(), 0);
}

TEST(PMidiEventTest, NoteOffRecognition) {
    struct Case {
        std::uint8_t status;
        std::uint8_t data2;
        bool noteOff;
    };
    const Case cases[] = {
        {0x80, 64, true}, {0x8F, 0, true},  {0x90, 0, true},  {0x9A, 0, true},
        {0x90, 1, false}, {0xA0, 0, false}, {0xB0, 0, false}, {0xFE, 0, false},
    };
    for (const Case& c : cases) {
        PMidiEvent event(c.status, 60, c.data2);
        EXPECT_EQ(event.isNoteOff(), c.noteOff) << std::hex << int(c.status) << " " << int(c.data2);
    }
}

// --- system-exclusive chunks ---

TEST(PSysexChunkTest, SetDataWithLengthOrUpToTheEndByte) {
    const Bytes message = {0xF0, 0x43, 0x10, 0x4C, 0xF7, 0x99, 0x98};
    struct Case {
        const char* label;
        std::int32_t length;
        Bytes expected;
    };
    const Case cases[] = {
        {"explicit length", 3, Bytes(message.begin(), message.begin() + 3)},
        {"whole buffer", 7, message},
        {"length 0 stops at F7", 0, Bytes(message.begin(), message.begin() + 5)},
        {"length -1 stops at F7", -1, Bytes(message.begin(), message.begin() + 5)},
    };
    for (const Case& c : cases) {
        PSysexChunk chunk;
        EXPECT_TRUE(chunk.setData(message.data(), c.length)) << c.label;
        EXPECT_EQ(chunkBytes(chunk), c.expected) << c.label;
        EXPECT_EQ(chunk.getCapacity(), c.expected.size()) << c.label;
    }
    PSysexChunk chunk;
    EXPECT_FALSE(chunk.setData(nullptr, 4));
    EXPECT_EQ(chunk.getLength(), 0);
}

TEST(PSysexChunkTest, SetDataOnAFilledChunkReplacesTheBytes) {
    const Bytes longer = {0xF0, 1, 2, 3, 4, 5, 0xF7};
    const Bytes shorter = {0xF0, 9, 0xF7};
    PSysexChunk chunk;
    ASSERT_TRUE(chunk.setData(longer.data(), 7));
    ASSERT_TRUE(chunk.setData(shorter.data(), 3));
    EXPECT_EQ(chunkBytes(chunk), shorter);
    ASSERT_TRUE(chunk.setData(longer.data(), 7));
    EXPECT_EQ(chunkBytes(chunk), longer);
}

TEST(PSysexChunkTest, AppendsGrowInStepsOf32) {
    PSysexChunk chunk;
    for (int i = 0; i < 33; ++i) {
        ASSERT_TRUE(chunk.appendByte(static_cast<std::uint8_t>(i)));
        EXPECT_EQ(chunk.getCapacity(), i < 32 ? 32u : 64u) << i;
    }
    Bytes expected;
    for (int i = 0; i < 33; ++i)
        expected.push_back(static_cast<std::uint8_t>(i));
    EXPECT_EQ(chunkBytes(chunk), expected);

    // appendData grows to the larger of what is needed and capacity + step + length.
    struct Case {
        std::int32_t length;
        std::uint32_t capacity;  // after the append
    };
    PSysexChunk data;
    const Case steps[] = {{10, 42}, {30, 42}, {2, 42}, {1, 42 + 32 + 1}, {200, 75 + 32 + 200}};
    Bytes all;
    for (const Case& c : steps) {
        Bytes piece(static_cast<std::size_t>(c.length));
        for (std::size_t i = 0; i < piece.size(); ++i)
            piece[i] = static_cast<std::uint8_t>(all.size() + i);
        ASSERT_TRUE(data.appendData(piece.data(), c.length));
        all.insert(all.end(), piece.begin(), piece.end());
        EXPECT_EQ(data.getCapacity(), c.capacity) << c.length;
    }
    EXPECT_EQ(chunkBytes(data), all);

    EXPECT_FALSE(data.appendData(nullptr, 3));
    EXPECT_FALSE(data.appendData(all.data(), -1));
    EXPECT_EQ(chunkBytes(data), all);
}

TEST(PSysexChunkTest, ByteAccessAndCompleteness) {
    struct Case {
        Bytes bytes;
        bool complete;
    };
    const Case cases[] = {
        {{}, false},           {{0xF7}, true},        {{0xF0, 0x7E, 0xF7}, true},
        {{0xF0, 0x7E}, false}, {{0xF7, 0x00}, false},
    };
    for (const Case& c : cases) {
        PSysexChunk chunk;
        if (!c.bytes.empty()) {
            ASSERT_TRUE(chunk.setData(c.bytes.data(), static_cast<std::int32_t>(c.bytes.size())));
        }
        EXPECT_EQ(chunk.isComplete(), c.complete);
        const auto length = static_cast<std::int32_t>(c.bytes.size());
        EXPECT_EQ(chunk.getByte(-1), 0);
        EXPECT_EQ(chunk.getByte(length), 0);
        EXPECT_EQ(chunk.getByte(length + 100), 0);
    }
}

TEST(PSysexChunkTest, CloneHoldsItsOwnCopy) {
    const Bytes message = {0xF0, 0x41, 0x10, 0xF7};
    Held<PSysexChunk> chunk(new PSysexChunk);
    ASSERT_TRUE(chunk->setData(message.data(), 4));
    Held<CmObject> copy(chunk->clone());
    ASSERT_TRUE(copy->isTypeOf("PSysexChunk"));
    auto* copied = static_cast<PSysexChunk*>(copy.get());
    ASSERT_TRUE(chunk->appendByte(0x55));
    EXPECT_EQ(chunkBytes(*copied), message);
}

TEST(PSysexChunkTest, AttributeRoundTripAndStoredKeys) {
    const Bytes message = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    PSysexChunk chunk;
    ASSERT_TRUE(chunk.setData(message.data(), 6));
    FAttributes attributes;
    ASSERT_TRUE(chunk.storeAttributes(attributes));
    std::int32_t size = 0;
    ASSERT_TRUE(attributes.getInt32("ChunkSize0", size));
    EXPECT_EQ(size, 6);
    ASSERT_EQ(attributes.getBinarySize("Chunk0"), 6);
    EXPECT_EQ(std::memcmp(attributes.getBinaryBuffer("Chunk0"), message.data(), 6), 0);
    EXPECT_FALSE(attributes.hasAttribute("ChunkCounter"));

    PSysexChunk restored;
    ASSERT_TRUE(restored.restoreAttributes(attributes));
    EXPECT_EQ(chunkBytes(restored), message);
}

TEST(PSysexChunkTest, RestoreReadsCountedBlocksInOrder) {
    struct Block {
        const char* sizeKey;
        std::int64_t size;
        const char* blockKey;
        Bytes bytes;
    };
    struct Case {
        const char* label;
        bool hasCounter;
        std::int64_t counter;
        std::vector<Block> blocks;
        bool ok;
        Bytes expected;
    };
    const Case cases[] = {
        {"no counter reads block 0",
         false,
         0,
         {{"ChunkSize0", 2, "Chunk0", {0xF0, 0x01}}},
         true,
         {0xF0, 0x01}},
        {"counter 0 reads nothing", true, 0, {{"ChunkSize0", 2, "Chunk0", {0xF0, 0x01}}}, true, {}},
        {"counter -3 reads nothing",
         true,
         -3,
         {{"ChunkSize0", 2, "Chunk0", {0xF0, 0x01}}},
         true,
         {}},
        {"two blocks appended",
         true,
         2,
         {{"ChunkSize0", 2, "Chunk0", {0xF0, 0x01}}, {"ChunkSize1", 2, "Chunk1", {0x02, 0xF7}}},
         true,
         {0xF0, 0x01, 0x02, 0xF7}},
        {"size shorter than block",
         false,
         0,
         {{"ChunkSize0", 1, "Chunk0", {0xF0, 0x01}}},
         true,
         {0xF0}},
        {"index 10 uses the character after 9",
         true,
         11,
         {{"ChunkSize0", 0, "Chunk0", {}},
          {"ChunkSize1", 0, "Chunk1", {}},
          {"ChunkSize2", 0, "Chunk2", {}},
          {"ChunkSize3", 0, "Chunk3", {}},
          {"ChunkSize4", 0, "Chunk4", {}},
          {"ChunkSize5", 0, "Chunk5", {}},
          {"ChunkSize6", 0, "Chunk6", {}},
          {"ChunkSize7", 0, "Chunk7", {}},
          {"ChunkSize8", 0, "Chunk8", {}},
          {"ChunkSize9", 1, "Chunk9", {0x01}},
          {"ChunkSize:", 1, "Chunk:", {0x02}}},
         true,
         {0x01, 0x02}},
        // Broken forms answer false and never loop through an absurd counter.
        {"block missing",
         true,
         3,
         {{"ChunkSize0", 2, "Chunk0", {0xF0, 0x01}}},
         false,
         {0xF0, 0x01}},
        {"size beyond block", false, 0, {{"ChunkSize0", 9, "Chunk0", {0xF0, 0x01}}}, false, {}},
        {"negative size", false, 0, {{"ChunkSize0", -2, "Chunk0", {0xF0, 0x01}}}, false, {}},
        {"size without block", false, 0, {{"ChunkSize0", 2, "Other", {0xF0, 0x01}}}, false, {}},
        {"huge counter", true, 2000000000, {{"ChunkSize0", 2, "Chunk0", {0xF0, 0x01}}}, false, {}},
    };
    for (const Case& c : cases) {
        FAttributes attributes;
        if (c.hasCounter) {
            ASSERT_TRUE(attributes.setInt("ChunkCounter", c.counter));
        }
        for (const Block& b : c.blocks) {
            ASSERT_TRUE(attributes.setInt(b.sizeKey, b.size));
            ASSERT_TRUE(attributes.setBinary(
                b.blockKey, b.bytes.empty() ? "" : static_cast<const void*>(b.bytes.data()),
                static_cast<std::uint32_t>(b.bytes.size()), true));
        }
        PSysexChunk chunk;
        EXPECT_EQ(chunk.restoreAttributes(attributes), c.ok) << c.label;
        EXPECT_EQ(chunkBytes(chunk), c.expected) << c.label;
    }
}

TEST(PSysexChunkTest, BinaryFormRoundTripsThroughAStream) {
    const Bytes message = {0xF0, 0x00, 0x20, 0x33, 0x01, 0xF7};
    PSysexChunk chunk;
    ASSERT_TRUE(chunk.setData(message.data(), 6));
    FMemoryStream stream;
    {
        PmidiPlainArchive archive(&stream, true);
        ASSERT_TRUE(chunk.writeBinary(archive));
    }
    EXPECT_EQ(stream.getSize(), 8 + 6);
    stream.rewind();
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    ASSERT_TRUE(stream.readUInt32(first));
    ASSERT_TRUE(stream.readUInt32(second));
    EXPECT_EQ(first, 6u);
    EXPECT_EQ(second, 6u);

    stream.rewind();
    PSysexChunk restored;
    ASSERT_TRUE(restored.appendByte(0x11));  // reading replaces what was held
    PmidiPlainArchive reader(&stream, false);
    ASSERT_TRUE(restored.readBinary(reader));
    EXPECT_EQ(chunkBytes(restored), message);
}

TEST(PSysexChunkTest, BrokenBinaryFormsFailWithoutAllocatingTheClaim) {
    auto form = [](std::uint32_t length, std::uint32_t repeated, const Bytes& tail) {
        FMemoryStream writer;
        EXPECT_TRUE(writer.writeUInt32(length));
        EXPECT_TRUE(writer.writeUInt32(repeated));
        if (!tail.empty()) {
            EXPECT_EQ(writer.writeRaw(tail.data(), static_cast<std::int64_t>(tail.size())),
                      static_cast<std::int64_t>(tail.size()));
        }
        const auto* start = static_cast<const std::uint8_t*>(writer.getData());
        return Bytes(start, start + writer.getSize());
    };
    struct Case {
        const char* label;
        Bytes stored;
        bool ok;
        Bytes expected;
    };
    const Bytes full = form(3, 3, {0xF0, 0x01, 0xF7});
    const Case cases[] = {
        {"empty stream", {}, false, {}},
        {"one length only", Bytes(full.begin(), full.begin() + 4), false, {}},
        {"bytes cut short", Bytes(full.begin(), full.end() - 1), false, {}},
        {"claims 4 GB", form(0xFFFFFFFFu, 0xFFFFFFFFu, {0xF0}), false, {}},
        {"second length ignored", form(3, 77, {0xF0, 0x01, 0xF7}), true, {0xF0, 0x01, 0xF7}},
        {"empty chunk", form(0, 0, {}), true, {}},
    };
    for (const Case& c : cases) {
        FMemoryStream stream(c.stored.empty() ? nullptr : c.stored.data(),
                             static_cast<std::int32_t>(c.stored.size()), true);
        PmidiPlainArchive reader(&stream, false);
        PSysexChunk chunk;
        EXPECT_EQ(chunk.readBinary(reader), c.ok) << c.label;
        EXPECT_EQ(chunkBytes(chunk), c.expected) << c.label;
        if (!c.ok) {
            EXPECT_NE(reader.getError(), kArchiveOk) << c.label;
            EXPECT_LE(chunk.getCapacity(), c.stored.size()) << c.label;
        }
    }
}

// --- system-exclusive events ---

TEST(PSysexEventTest, WithoutChunkAnswersEmpty) {
    PSysexEvent event;
    EXPECT_EQ(event.getStatus(), 0xF0);
    EXPECT_EQ(event.getChunk(), nullptr);
    EXPECT_EQ(event.getLength(), 0);
    EXPECT_EQ(event.getByte(0), 0);
    EXPECT_FALSE(event.isComplete());
    ASSERT_NE(event.getBytes(), nullptr);

    Held<CmObject> copy(event.clone());
    EXPECT_EQ(static_cast<PSysexEvent*>(copy.get())->getChunk(), nullptr);

    PSysexEvent nullChunk(static_cast<PSysexChunk*>(nullptr));
    EXPECT_EQ(nullChunk.getChunk(), nullptr);
    EXPECT_EQ(nullChunk.getLength(), 0);

    // A chunk that never held a byte still hands out a usable buffer.
    auto* empty = new PSysexChunk;
    PSysexEvent withEmpty(empty);
    empty->releaseCount();
    EXPECT_EQ(withEmpty.getChunk(), empty);
    EXPECT_EQ(withEmpty.getLength(), 0);
    EXPECT_NE(withEmpty.getBytes(), nullptr);
}

TEST(PSysexEventTest, FillingMakesAChunkFirst) {
    const Bytes message = {0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x40, 0xF7};
    PSysexEvent byBytes(message.data(), -1);
    ASSERT_NE(byBytes.getChunk(), nullptr);
    EXPECT_EQ(byBytes.getLength(), 8);
    EXPECT_TRUE(byBytes.isComplete());
    EXPECT_EQ(Bytes(byBytes.getBytes(), byBytes.getBytes() + 8), message);

    PSysexEvent appended;
    for (std::uint8_t b : message)
        ASSERT_TRUE(appended.appendByte(b));
    EXPECT_EQ(chunkBytes(*appended.getChunk()), message);

    PSysexEvent set;
    ASSERT_TRUE(set.setData(message.data(), 3));
    EXPECT_EQ(set.getLength(), 3);
    EXPECT_FALSE(set.isComplete());
    ASSERT_TRUE(set.appendData(message.data() + 3, 5));
    EXPECT_EQ(chunkBytes(*set.getChunk()), message);
    EXPECT_EQ(set.getByte(7), 0xF7);
    EXPECT_EQ(set.getByte(8), 0);
}

TEST(PSysexEventTest, CopiesShareTheChunkByReference) {
    Held<PSysexChunk> chunk(new PSysexChunk);
    const Bytes message = {0xF0, 0x01, 0xF7};
    ASSERT_TRUE(chunk->setData(message.data(), 3));
    ASSERT_EQ(chunk->getRefCount(), 1);
    {
        Held<PSysexEvent> event(new PSysexEvent(chunk.get()));
        ASSERT_NE(event.get(), nullptr);
        EXPECT_EQ(event->getChunk(), chunk.get());
        EXPECT_EQ(chunk->getRefCount(), 2);

        Held<CmObject> clone(event->clone());
        ASSERT_TRUE(clone->isTypeOf("PSysexEvent"));
        auto* copy = static_cast<PSysexEvent*>(clone.get());
        EXPECT_EQ(copy->getChunk(), chunk.get());
        EXPECT_EQ(chunk->getRefCount(), 3);

        // A change through one copy is seen by every holder.
        ASSERT_TRUE(copy->appendByte(0x00));
        EXPECT_EQ(event->getLength(), 4);
    }
    EXPECT_EQ(chunk->getRefCount(), 1);
}

// --- event strings ---

TEST(PMidiStringTest, HoldsTheEventsItIsGiven) {
    Held<PMidiString> string(new PMidiString);
    ASSERT_NE(string.get(), nullptr);
    EXPECT_EQ(string->getStatus(), 0);
    EXPECT_FALSE(string->addEvent(nullptr));
    EXPECT_EQ(string->countEvents(), 0);
    EXPECT_EQ(string->takeFirstEvent(), nullptr);

    PMidiEvent* bankMsb = new PMidiEvent(0xB0, 0, 1);
    PMidiEvent* bankLsb = new PMidiEvent(0xB0, 32, 2);
    PMidiEvent* program = new PMidiEvent(0xC0, 5, 0);
    ASSERT_TRUE(string->addEvent(bankMsb));
    ASSERT_TRUE(string->addEvent(bankLsb));
    ASSERT_TRUE(string->addEvent(program));
    EXPECT_EQ(bankMsb->getRefCount(), 1);  // the string took over the reference
    ASSERT_EQ(string->countEvents(), 3);
    EXPECT_EQ(string->getEvent(0), bankMsb);
    EXPECT_EQ(string->getEvent(2), program);
    EXPECT_EQ(string->getEvent(3), nullptr);
    EXPECT_EQ(string->getEvent(-1), nullptr);

    Held<PMidiEvent> first(string->takeFirstEvent());
    EXPECT_EQ(first.get(), bankMsb);
    EXPECT_EQ(string->countEvents(), 2);
    EXPECT_EQ(string->getEvent(0), bankLsb);
}

TEST(PMidiStringTest, CloneHoldsDistinctCopiesThatOutliveTheSource) {
    auto* string = new PMidiString;
    const std::uint8_t statuses[] = {0xB1, 0xB1, 0xC1};
    const std::uint8_t data1[] = {0, 32, 7};
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(string->addEvent(new PMidiEvent(statuses[i], data1[i], 9)));
    string->setTime(4.0);
    string->setDuration(1.0);
    string->setFlags(PMidiEvent::kSendNow | PMidiEvent::kMidiEvent);

    Held<CmObject> cloneObject(string->clone());
    ASSERT_TRUE(cloneObject->isTypeOf("PMidiString"));
    auto* copy = static_cast<PMidiString*>(cloneObject.get());
    ASSERT_EQ(copy->countEvents(), 3);
    std::set<PMidiEvent*> originals;
    for (int i = 0; i < 3; ++i)
        originals.insert(string->getEvent(i));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(originals.count(copy->getEvent(i)), 0u) << i;
    // The copy starts as a new string.
    EXPECT_DOUBLE_EQ(copy->getTime(), -1.0);
    EXPECT_DOUBLE_EQ(copy->getDuration(), 0.0);
    EXPECT_EQ(copy->getFlags(), PMidiEvent::kMidiEvent);

    string->releaseCount();
    for (int i = 0; i < 3; ++i) {
        PMidiEvent* event = copy->getEvent(i);
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(event->getRawStatus(), statuses[i]);
        EXPECT_EQ(event->getData1(), data1[i]);
        EXPECT_EQ(event->getData2(), 9);
        EXPECT_EQ(event->getRefCount(), 1);
    }
}

// --- crescendo ---

TEST(PCrescendoTest, PercentageAlongTheRamp) {
    struct Case {
        std::int32_t from;
        std::int32_t to;
        double start;
        double duration;
        double t;
        std::int32_t percent;
    };
    const Case cases[] = {
        {50, 100, 10.0, 2.0, 9.9, 100},  {50, 100, 10.0, 2.0, 10.0, 50},
        {50, 100, 10.0, 2.0, 11.0, 75},  {50, 100, 10.0, 2.0, 12.0, 100},
        {50, 100, 10.0, 2.0, 50.0, 100}, {50, 100, 10.0, 2.0, -1.0, 100},
        {100, 0, 0.0, 4.0, 1.0, 75},     {0, 100, 0.0, 8.0, 1.0, 12},
        {0, 100, 0.0, 3.0, 1.0, 33},     {0, 100, 0.0, 3.0, 2.0, 67},
        {80, 80, 1.0, 5.0, 2.0, 80},     {80, 80, 1.0, 5.0, 0.5, 100},
        {20, 60, 5.0, 0.0, 5.0, 60},     {20, 60, 5.0, -1.0, 5.0, 60},
    };
    for (const Case& c : cases) {
        PCrescendo ramp(c.from, c.to);
        ramp.setStartTime(c.start);
        ramp.setRampDuration(c.duration);
        EXPECT_EQ(ramp.getPercentAt(c.t), c.percent)
            << c.from << "->" << c.to << " start " << c.start << " over " << c.duration << " at "
            << c.t;
    }
}

TEST(PCrescendoTest, ScaledVelocitiesStayInRange) {
    struct Case {
        std::int32_t from;
        std::int32_t to;
        double t;
        std::int32_t velocity;
        std::int32_t scaled;
    };
    const Case cases[] = {
        {50, 100, 11.0, 100, 75}, {200, 200, 11.0, 100, 127}, {1, 1, 11.0, 50, 1},
        {50, 50, 11.0, 127, 63},  {50, 100, 9.0, 77, 77},     {50, 100, 9.0, 200, 200},
        {0, 0, 11.0, 100, 1},
    };
    for (const Case& c : cases) {
        PCrescendo ramp(c.from, c.to);
        ramp.setStartTime(10.0);
        ramp.setRampDuration(2.0);
        EXPECT_EQ(ramp.scaleVelocity(c.t, c.velocity), c.scaled)
            << c.from << "->" << c.to << " v " << c.velocity;
    }
}

TEST(PCrescendoTest, MadeByNameOrCopiedKeepsItsRamp) {
    Held<CmObject> made(createObjectByName("PCrescendo"));
    ASSERT_NE(made.get(), nullptr);
    auto* fresh = static_cast<PCrescendo*>(made.get());
    EXPECT_EQ(fresh->getRawStatus(), PMidiEvent::kCrescendoStatus);
    EXPECT_EQ(fresh->getStartPercent(), 100);
    EXPECT_EQ(fresh->getEndPercent(), 100);
    EXPECT_DOUBLE_EQ(fresh->getStartTime(), -1.0);
    EXPECT_DOUBLE_EQ(fresh->getRampDuration(), -1.0);

    PCrescendo ramp(30, 90);
    EXPECT_EQ(ramp.getRawStatus(), 0x60);
    EXPECT_EQ(ramp.getData1(), 0);
    ramp.setStartTime(2.0);
    ramp.setRampDuration(6.0);
    Held<CmObject> clone(ramp.clone());
    ASSERT_TRUE(clone->isTypeOf("PCrescendo"));
    auto* copy = static_cast<PCrescendo*>(clone.get());
    EXPECT_EQ(copy->getStartPercent(), 30);
    EXPECT_EQ(copy->getEndPercent(), 90);
    EXPECT_DOUBLE_EQ(copy->getStartTime(), 2.0);
    EXPECT_DOUBLE_EQ(copy->getRampDuration(), 6.0);
    EXPECT_EQ(copy->getPercentAt(5.0), ramp.getPercentAt(5.0));
}

// --- meta events ---

TEST(PSmfEventTest, MetaValuesAndOwnedData) {
    PSmfEvent endOfTrack;
    EXPECT_EQ(endOfTrack.getType(), 0x2F);
    EXPECT_EQ(endOfTrack.getValue(), 0);
    EXPECT_EQ(endOfTrack.getSecondValue(), 0);
    EXPECT_EQ(endOfTrack.getData(), nullptr);
    EXPECT_EQ(endOfTrack.getFlags() & PMidiEvent::kMidiEvent, 0);

    struct Case {
        const char* label;
        std::uint8_t type;
        bool withData;
        std::int32_t value;
        bool holdsData;
    };
    std::uint8_t text[] = {'I', 'n', 't', 'r', 'o'};
    const Case cases[] = {
        {"tempo value", 0x51, false, 500000, false},
        {"text with data", 0x03, true, 5, true},
        {"data with value 0", 0x03, true, 0, false},
        {"data with a negative value", 0x03, true, -5, false},
    };
    for (const Case& c : cases) {
        PSmfEvent meta(c.type, c.withData ? text : nullptr, c.value, 0);
        EXPECT_EQ(meta.getType(), c.type) << c.label;
        EXPECT_EQ(meta.getValue(), c.value) << c.label;
        ASSERT_EQ(meta.getData() != nullptr, c.holdsData) << c.label;
        Held<CmObject> clone(meta.clone());
        auto* copy = static_cast<PSmfEvent*>(clone.get());
        EXPECT_EQ(copy->getType(), c.type) << c.label;
        EXPECT_EQ(copy->getValue(), c.value) << c.label;
        EXPECT_EQ(copy->getData() != nullptr, c.holdsData) << c.label;
        if (c.holdsData) {
            EXPECT_NE(meta.getData(), text) << c.label;
            EXPECT_NE(copy->getData(), meta.getData()) << c.label;
            EXPECT_EQ(std::memcmp(meta.getData(), "Intro", 5), 0) << c.label;
            EXPECT_EQ(std::memcmp(copy->getData(), "Intro", 5), 0) << c.label;
        }
    }
    // The event owns its copy: the caller's bytes may change afterwards.
    PSmfEvent marker(0x06, text, 5, 0);
    text[0] = 'X';
    EXPECT_EQ(marker.getData()[0], 'I');

    marker.setDuration(3.0);
    marker.setEndTime(9.0);
    EXPECT_DOUBLE_EQ(marker.getDuration(), 0.0);
}

// --- the event pool ---

TEST(PMidiEventPoolTest, KeepsUpToTheLimitAndReusesKeptBlocks) {
    PMidiEventPool pool(2000, 152);
    EXPECT_EQ(pool.getKeptCount(), 0);
    std::vector<void*> blocks;
    for (int i = 0; i < 2500; ++i) {
        void* block = pool.allocate();
        ASSERT_NE(block, nullptr);
        std::memset(block, 0xA5, 152);  // the whole block is usable
        blocks.push_back(block);
    }
    EXPECT_EQ(pool.getKeptCount(), 0);
    for (void* block : blocks)
        pool.release(block);
    EXPECT_EQ(pool.getKeptCount(), 2000);  // 500 went back to the heap

    // The kept blocks come back first, most recently released first.
    const std::set<void*> keptSet(blocks.begin(), blocks.begin() + 2000);
    std::vector<void*> again;
    for (int i = 0; i < 2000; ++i) {
        again.push_back(pool.allocate());
        EXPECT_EQ(keptSet.count(again.back()), 1u) << i;
    }
    EXPECT_EQ(again.front(), blocks[1999]);
    EXPECT_EQ(pool.getKeptCount(), 0);
    for (void* block : again)
        pool.release(block);
    pool.release(nullptr);
    EXPECT_EQ(pool.getKeptCount(), 2000);
}

TEST(PMidiEventPoolTest, EventsComeFromTheGlobalPool) {
    PMidiEventPool* pool = PMidiEventPool::global();
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->getLimit(), 2000);
    EXPECT_GE(pool->getBlockSize(), 152);
    for (std::size_t size :
         {sizeof(PMidiEvent), sizeof(PSysexEvent), sizeof(PMidiString), sizeof(PCrescendo)})
        EXPECT_LE(size, static_cast<std::size_t>(pool->getBlockSize()));

    std::vector<PMidiEvent*> events;
    for (int i = 0; i < 2500; ++i) {
        PMidiEvent* event = (i % 3 == 0)   ? new PCrescendo(10, 20)
                            : (i % 3 == 1) ? static_cast<PMidiEvent*>(new PSysexEvent)
                                           : new PMidiEvent(0x90, 60, 100);
        ASSERT_NE(event, nullptr);
        events.push_back(event);
    }
    for (PMidiEvent* event : events)
        event->releaseCount();
    EXPECT_EQ(pool->getKeptCount(), 2000);

    // A dropped event's block is the next one handed out.
    PMidiEvent* first = new PMidiEvent(0x80, 1, 2);
    void* block = first;
    first->releaseCount();
    PMidiEvent* second = new PSysexEvent;
    EXPECT_EQ(static_cast<void*>(second), block);
    second->releaseCount();
}

// A class larger than a pool block must not be squeezed into one.
struct PmidiOversizedEvent : public PMidiEvent {
    PmidiOversizedEvent() { std::memset(padding, 0x5A, sizeof(padding)); }
    char padding[512];
};

TEST(PMidiEventPoolTest, OversizedSubclassGetsAWholeBlock) {
    PMidiEventPool* pool = PMidiEventPool::global();
    ASSERT_NE(pool, nullptr);
    const std::int32_t keptBefore = pool->getKeptCount();
    auto* big = new PmidiOversizedEvent;
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->padding[511], 0x5A);
    big->releaseCount();
    // Its block never joins the free list.
    EXPECT_EQ(pool->getKeptCount(), keptBefore);
}

TEST(PMidiEventPoolTest, ThreadsShareThePoolWithoutHandingOutABlockTwice) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 50000;
    constexpr int kHeld = 24;
    Held<PSysexChunk> chunk(new PSysexChunk);
    ASSERT_TRUE(chunk->appendByte(0xF0));
    PSysexEvent shared(chunk.get());
    std::atomic<int> corrupt{0};
    std::atomic<int> nulls{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load())
                std::this_thread::yield();
            PMidiEvent* held[kHeld] = {};
            for (int i = 0; i < kRounds; ++i) {
                const int slot = i % kHeld;
                if (PMidiEvent* old = held[slot]) {
                    // Each thread stamps its own events; another thread's stamp means the
                    // block was handed out while still in use.
                    const auto expected = static_cast<std::uint8_t>((i - kHeld) & 0x7F);
                    const bool channelOk = old->getStatus() >= 0xF0 || old->getChannel() == t;
                    if (old->getData1() != t || old->getData2() != expected || !channelOk)
                        ++corrupt;
                    old->releaseCount();
                    held[slot] = nullptr;
                }
                PMidiEvent* made = (i % 5 == 0) ? static_cast<PMidiEvent*>(shared.clone())
                                                : new PMidiEvent(0x90, 0, 0);
                if (!made) {
                    ++nulls;
                    continue;
                }
                made->setChannel(static_cast<std::uint8_t>(t));
                made->setData1(static_cast<std::uint8_t>(t));
                made->setData2(static_cast<std::uint8_t>(i & 0x7F));
                held[slot] = made;
            }
            for (PMidiEvent* left : held)
                if (left) left->releaseCount();
        });
    }
    go = true;
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(corrupt.load(), 0);
    EXPECT_EQ(nulls.load(), 0);
    // Every clone's chunk reference came back.
    EXPECT_EQ(chunk->getRefCount(), 2);
    PMidiEventPool* pool = PMidiEventPool::global();
    ASSERT_NE(pool, nullptr);
    EXPECT_LE(pool->getKeptCount(), pool->getLimit() + kThreads);
}

}  // namespace
