#include "frame/source/storage/fnodeid.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void nodeIdWriteRecord(FNodeID& id, const char* text) {
    id.writeInt32(FNodeID::kRecordTag);
    id.writeStringWithLength(text);
}

CmRef<FNodeID> nodeIdOf(std::int16_t order, std::initializer_list<const char*> names) {
    CmRef<FNodeID> id(new FNodeID);
    id->byteOrder = order;
    for (const char* name : names)
        nodeIdWriteRecord(*id, name);
    return id;
}

CmRef<FNodeID> nodeIdOfBytes(const std::vector<unsigned char>& bytes) {
    CmRef<FNodeID> id(new FNodeID);
    id->writeRaw(bytes.data(), static_cast<Krelthorn::int64>(bytes.size()));
    return id;
}

}  // namespace

TEST(FNodeID, RebuildsPathWithOrWithoutFirstName) {
    CmRef<FNodeID> id = nodeIdOf(0, {"Root", "Devices", "Synth"});
    id->writeInt32(0);  // any other value ends the path
    nodeIdWriteRecord(*id, "Ignored");
    Krelthorn::String path;
    ASSERT_TRUE(id->getPath(path, false));
    EXPECT_STREQ(path.getText(), "Devices\\Synth");
    ASSERT_TRUE(id->getPath(path, true));
    EXPECT_STREQ(path.getText(), "Root\\Devices\\Synth");
}

TEST(FNodeID, ReadsTheOtherByteOrder) {
    CmRef<FNodeID> id = nodeIdOf(1, {"Root", "Bank"});
    id->byteOrder = 0;
    Krelthorn::String path;
    ASSERT_TRUE(id->getPath(path, false));
    EXPECT_STREQ(path.getText(), "Bank");
    EXPECT_EQ(id->byteOrder, 0);
    // The first bytes spell the tag when written most significant first.
    EXPECT_EQ(std::memcmp(id->getData(), "CONT", 4), 0);
}

TEST(FNodeID, CloneCopiesBytes) {
    CmRef<FNodeID> id = nodeIdOf(0, {"Root", "A", "B"});
    CmRef<FNodeID> copy(static_cast<FNodeID*>(id->clone()));
    EXPECT_TRUE(copy->isA("FMemoryStream"));
    EXPECT_TRUE(copy->isA("FStream"));
    Krelthorn::String path;
    ASSERT_TRUE(copy->getPath(path, false));
    EXPECT_STREQ(path.getText(), "A\\B");
}

TEST(FNodeID, MalformedStreamsAreRefused) {
    struct Case {
        const char* label;
        std::vector<unsigned char> bytes;
    };
    // Little-endian: tag "CONT" is the bytes T N O C.
    const Case cases[] = {
        {"empty", {}},
        {"other tag", {'X', 'N', 'O', 'C', 1, 0, 0, 0, 0}},
        {"no text", {'T', 'N', 'O', 'C'}},
        {"negative length", {'T', 'N', 'O', 'C', 0xFF, 0xFF, 0xFF, 0xFF}},
        {"length past end", {'T', 'N', 'O', 'C', 0xFF, 0xFF, 0xFF, 0x7F, 'a', 0}},
        {"no terminator", {'T', 'N', 'O', 'C', 2, 0, 0, 0, 'a', 'b'}},
        {"bad second text",
         {'T', 'N', 'O', 'C', 1, 0, 0, 0, 0, 'T', 'N', 'O', 'C', 9, 0, 0, 0, 'x'}},
    };
    for (const Case& c : cases) {
        CmRef<FNodeID> id = nodeIdOfBytes(c.bytes);
        Krelthorn::String path("stale");
        EXPECT_FALSE(id->getPath(path, true)) << c.label;
        EXPECT_STREQ(path.getText(), "") << c.label;
    }
}
