#include "frame/source/collect/fbase64.h"

#include <gtest/gtest.h>

#include <string>

TEST(FBase64, EncodesWithPadding) {
    const struct {
        const char* plain;
        const char* encoded;
    } cases[] = {
        {"abc", "YWJj"},       {"ab", "YWI="},
        {"a", "YQ=="},         {"user:pass word", "dXNlcjpwYXNzIHdvcmQ="},
        {"~~~?>", "fn5+Pz4="},  // the "+" of the alphabet
        {"???", "Pz8/"},        // and its "/"
    };
    for (const auto& c : cases) {
        Krelthorn::String text(c.plain);
        ASSERT_TRUE(encodeBase64(text)) << c.plain;
        EXPECT_STREQ(text.getText(), c.encoded);
        EXPECT_EQ(text.length() + 1,
                  base64EncodedSize(static_cast<Krelthorn::int32>(std::string(c.plain).size())));
        ASSERT_TRUE(decodeBase64(text)) << c.encoded;
        EXPECT_STREQ(text.getText(), c.plain);
    }
}

TEST(FBase64, EncodeRefusesEmptyAndEightBitText) {
    Krelthorn::String empty;
    EXPECT_FALSE(encodeBase64(empty));
    Krelthorn::String text(
        "ab\xC8"
        "c");  // byte 200
    EXPECT_FALSE(encodeBase64(text));
    EXPECT_STREQ(text.getText(),
                 "ab\xC8"
                 "c");
}

TEST(FBase64, DecodeRefusesMalformedInput) {
    const struct {
        const char* label;
        const char* input;
    } cases[] = {
        {"padding followed by a letter", "YQ=a"},
        {"five characters", "YWJjZ"},
        {"three characters", "YWJ"},
        {"padding too early", "Y==="},
        {"padding in the middle", "YQ==YWJj"},
        {"character outside the alphabet", "YW*j"},
        {"space", "YW j"},
        {"byte outside the alphabet", "YW\xC8j"},
        {"decodes to a byte of 128 or more", "gA=="},
        {"decodes to a zero byte", "AGE="},
        {"url-safe alphabet", "_-8="},
    };
    for (const auto& c : cases) {
        Krelthorn::String text(c.input);
        EXPECT_FALSE(decodeBase64(text)) << c.label;
        EXPECT_STREQ(text.getText(), c.input) << c.label;
    }
}

TEST(FBase64, DecodeEmptyIsEmpty) {
    Krelthorn::String text;
    EXPECT_TRUE(decodeBase64(text));
    EXPECT_EQ(text.length(), 0);
}

TEST(FBase64, SizesAndValues) {
    EXPECT_EQ(base64EncodedSize(1), 5);
    EXPECT_EQ(base64EncodedSize(3), 5);
    EXPECT_EQ(base64EncodedSize(4), 9);
    EXPECT_EQ(base64DecodedSize(8), 7);
    Krelthorn::uint8 value = 99;
    EXPECT_TRUE(base64Value('A', value));
    EXPECT_EQ(value, 0);
    EXPECT_TRUE(base64Value('/', value));
    EXPECT_EQ(value, 63);
    EXPECT_TRUE(base64Value('a', value));
    EXPECT_EQ(value, 26);
    EXPECT_TRUE(base64Value('9', value));
    EXPECT_EQ(value, 61);
    EXPECT_FALSE(base64Value('=', value));
    EXPECT_FALSE(base64Value('-', value));
}
