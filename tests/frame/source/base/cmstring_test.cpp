#include "frame/source/base/cmstring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame/source/base/cmarray.h"
#include "frame/source/base/cmclassrecord.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fstreamer.h"

using Krelthorn::int32;
using Krelthorn::int64;

namespace {

// A typed stream over a byte vector. Seeks may go past the end, as on a memory
// stream; reads there return nothing.
class CmStringTestStream : public Krelthorn::FStreamer {
public:
    CmStringTestStream() = default;
    explicit CmStringTestStream(std::vector<unsigned char> content) : bytes(std::move(content)) {}

    int64 readRaw(void* buffer, int64 count) override {
        const int64 left = static_cast<int64>(bytes.size()) - position;
        const int64 n = count < left ? count : left;
        if (n <= 0) return 0;
        std::memcpy(buffer, bytes.data() + position, static_cast<size_t>(n));
        position += n;
        return n;
    }
    int64 writeRaw(const void* data, int64 count) override {
        const auto* p = static_cast<const unsigned char*>(data);
        bytes.resize(static_cast<size_t>(position));
        bytes.insert(bytes.end(), p, p + count);
        position += count;
        return count;
    }
    int64 seek(int64 offset, int32 mode) override {
        position = mode == 0   ? offset
                   : mode == 1 ? position + offset
                               : static_cast<int64>(bytes.size()) + offset;
        return position;
    }
    int64 tell() override { return position; }

    std::vector<unsigned char> bytes;
    int64 position = 0;
};

// The stored form of a text of `length` bytes: little-endian length word, then the bytes.
std::vector<unsigned char> cmStringTestStored(int32 length, char fill, bool terminated = true) {
    std::vector<unsigned char> out(4);
    std::memcpy(out.data(), &length, 4);
    if (length > 0) {
        out.insert(out.end(), static_cast<size_t>(length), static_cast<unsigned char>(fill));
        if (terminated) out.back() = 0;
    }
    return out;
}

// Restores the program-wide compare default whatever a test does.
class CmStringTestDefaultMode {
public:
    CmStringTestDefaultMode() : saved(Krelthorn::isCaseSensitiveDefault()) {}
    ~CmStringTestDefaultMode() { Krelthorn::setCaseSensitiveDefault(saved); }

private:
    bool saved;
};

std::vector<std::string> cmStringTestTexts(const CmContainer& list) {
    std::vector<std::string> out;
    for (int32 i = 0; i < list.getCount(); ++i)
        out.emplace_back(static_cast<const CmString*>(list.at(i))->getText());
    return out;
}

}  // namespace

TEST(CmString, ConstructorsTakeTextCountsAndWindows) {
    EXPECT_STREQ(CmString("abcdef", 3).getText(), "abc");
    EXPECT_STREQ(CmString("abcdef").getText(), "abcdef");
    EXPECT_STREQ(CmString(3, 'x').getText(), "xxx");
    Krelthorn::String source("hello world");
    EXPECT_STREQ(CmString(source, 5).getText(), "hello");
    EXPECT_STREQ(CmString(source.window(6, 5)).getText(), "world");
    CmString original("copy me");
    CmRef<CmObject> copy(original.clone());
    ASSERT_TRUE(copy->isA("CmString"));
    EXPECT_STREQ(static_cast<CmString*>(copy.get())->getText(), "copy me");
    EXPECT_EQ(copy->getRefCount(), 1);
}

TEST(CmString, CreatedByNameEmpty) {
    CmRef<CmObject> made(createObjectByName("CmString"));
    ASSERT_TRUE(made);
    EXPECT_STREQ(made->getClassName(), "CmString");
    EXPECT_EQ(static_cast<CmString*>(made.get())->length(), 0);
}

TEST(CmString, EqualityFollowsDefaultCompareMode) {
    CmStringTestDefaultMode restore;
    CmString abc("abc"), abc2("abc"), upper("ABC");
    EXPECT_TRUE(abc.isEqual(&abc2));
    EXPECT_EQ(abc.compare(&abc2), 0);
    Krelthorn::setCaseSensitiveDefault(true);
    EXPECT_FALSE(abc.isEqual(&upper));
    EXPECT_NE(abc.compare(&upper), 0);
    Krelthorn::setCaseSensitiveDefault(false);
    EXPECT_TRUE(abc.isEqual(&upper));
    EXPECT_EQ(abc.compare(&upper), 0);
}

TEST(CmString, OtherObjectsCompareByIdentity) {
    CmString text("abc");
    CmObject other;
    EXPECT_FALSE(text.isEqual(&other));
    EXPECT_FALSE(text.isEqual(nullptr));
    EXPECT_TRUE(text.isEqual(&text));
    EXPECT_EQ(text.compare(&other), -other.compare(&text));
    CmString a("abc"), b("abd");
    EXPECT_LT(a.compare(&b), 0);
    EXPECT_GT(b.compare(&a), 0);
}

TEST(CmString, HashShiftsBySixBitsPerByte) {
    struct Row {
        const char* text;
        std::uint32_t modulus;
        std::uint32_t expected;
    };
    const Row rows[] = {
        {"ab", 1000, 306},                                       // (97 * 64 + 98) mod 1000
        {"a", 7, 6},                                             // 97 mod 7
        {"\xff", 1000, 255},                                     // bytes count unsigned
        {nullptr, 1000, 0},                                      // null text
        {"abc", 0, 0},                                           // no modulus: no division by zero
        {"\xff\xfe\xfd\xfc\xfb\xfa", 4294967291u, 3255041978u},  // wraps in 32 bits
    };
    for (const Row& row : rows)
        EXPECT_EQ(CmString(row.text).hash(row.modulus), row.expected)
            << (row.text ? row.text : "(null)");
}

TEST(CmString, SplitSkipsEmptyPiecesAndOwnsElements) {
    struct Row {
        const char* text;
        bool trim;
        std::vector<std::string> expected;
    };
    const Row rows[] = {
        {"a,,b", false, {"a", "b"}},   {",a,", false, {"a"}},
        {"a, ,b", true, {"a", "b"}},   {"a, ,b", false, {"a", " ", "b"}},
        {" x , y ", true, {"x", "y"}}, {"", false, {}},
        {nullptr, false, {}},          {",,,", true, {}},
        {"single", false, {"single"}},
    };
    for (const Row& row : rows) {
        CmArray list;
        EXPECT_EQ(CmString::splitTextIntoList(row.text, list, ',', row.trim),
                  static_cast<int32>(row.expected.size()));
        EXPECT_EQ(list.getOwnership(), kCmOwning);
        EXPECT_EQ(cmStringTestTexts(list), row.expected) << (row.text ? row.text : "(null)");
    }
}

TEST(CmString, SplitCountsElementsAlreadyHeld) {
    CmArray list;
    list.setOwnership(kCmOwning);
    list.add(new CmString("old"));
    EXPECT_EQ(CmString::splitTextIntoList("p;q", list, ';', false), 3);
    EXPECT_EQ(cmStringTestTexts(list), (std::vector<std::string>{"old", "p", "q"}));
}

TEST(CmStringStoredForm, NullTextWritesZeroLengthOnly) {
    CmStringTestStream stream;
    EXPECT_TRUE(writeStream(Krelthorn::String(), stream));
    EXPECT_EQ(stream.bytes, (std::vector<unsigned char>{0, 0, 0, 0}));
    stream.position = 0;
    Krelthorn::String read("previous");
    EXPECT_TRUE(readStream(read, stream));
    EXPECT_EQ(read.length(), 0);
    EXPECT_EQ(stream.position, 4);
}

TEST(CmStringStoredForm, TextRoundTripsInBothByteOrders) {
    const std::vector<unsigned char> little = {4, 0, 0, 0, 'a', 'b', 'c', 0};
    const std::vector<unsigned char> big = {0, 0, 0, 4, 'a', 'b', 'c', 0};
    for (Krelthorn::int16 order : {Krelthorn::int16{0}, Krelthorn::int16{1}}) {
        CmStringTestStream stream;
        stream.byteOrder = order;
        EXPECT_TRUE(writeStream(Krelthorn::String("abc"), stream));
        EXPECT_EQ(stream.bytes, order == 0 ? little : big);
        stream.position = 0;
        Krelthorn::String read;
        EXPECT_TRUE(readStream(read, stream));
        EXPECT_STREQ(read.getText(), "abc");
    }
}

TEST(CmStringStoredForm, LengthLimitReadsAndOneMoreIsSkipped) {
    // 50000 stored bytes: 49999 characters and the terminator.
    CmStringTestStream atLimit(cmStringTestStored(kStoredStringMaxLength, 'q'));
    Krelthorn::String read;
    EXPECT_TRUE(readStream(read, atLimit));
    EXPECT_EQ(read.length(), kStoredStringMaxLength - 1);
    EXPECT_EQ(atLimit.position, 4 + kStoredStringMaxLength);

    std::vector<unsigned char> over = cmStringTestStored(kStoredStringMaxLength + 1, 'q');
    over.push_back(0x7E);  // what follows the refused text
    CmStringTestStream beyond(over);
    Krelthorn::String kept("kept");
    EXPECT_FALSE(readStream(kept, beyond));
    EXPECT_STREQ(kept.getText(), "kept");
    EXPECT_EQ(beyond.position, 4 + kStoredStringMaxLength + 1);
    unsigned char next = 0;
    EXPECT_EQ(beyond.readRaw(&next, 1), 1);
    EXPECT_EQ(next, 0x7E);
}

TEST(CmStringStoredForm, MalformedFormsFail) {
    struct Row {
        const char* label;
        std::vector<unsigned char> bytes;
        bool result;
        const char* text;  // what the String holds afterwards
    };
    std::vector<unsigned char> unterminated = cmStringTestStored(3, 'z', false);
    std::vector<unsigned char> shortText = cmStringTestStored(10, 'z');
    shortText.resize(4 + 5);
    const Row rows[] = {
        {"no length", {}, false, "before"},
        {"half a length", {3, 0}, false, "before"},
        {"negative length", {0xFF, 0xFF, 0xFF, 0xFF, 'a'}, false, "before"},
        {"short text", shortText, false, ""},
        {"terminator missing", unterminated, true, "zz"},
        {"terminator alone", {1, 0, 0, 0, 0}, true, ""},
    };
    for (const Row& row : rows) {
        CmStringTestStream stream(row.bytes);
        Krelthorn::String text("before");
        EXPECT_EQ(readStream(text, stream), row.result) << row.label;
        EXPECT_STREQ(text.getText(), row.text) << row.label;
    }
}

TEST(CmStringAttributes, StoresTextUnderSWithoutCopying) {
    CmString text("stored");
    CmRef<FAttributes> tree(new FAttributes);
    EXPECT_TRUE(text.storeAttributes(*tree));
    EXPECT_EQ(tree->getStringChars("s"), text.getText());

    CmString restored("old");
    EXPECT_TRUE(restored.restoreAttributes(*tree));
    EXPECT_STREQ(restored.getText(), "stored");

    CmRef<FAttributes> empty(new FAttributes);
    CmString untouched("kept");
    EXPECT_FALSE(untouched.restoreAttributes(*empty));
    EXPECT_STREQ(untouched.getText(), "kept");
}
