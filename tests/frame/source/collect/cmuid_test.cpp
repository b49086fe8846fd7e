#include "frame/source/collect/cmuid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"

namespace {

using Krelthorn::FUID;
using Krelthorn::TUID;

// The words 01234567 89ABCDEF FEDCBA98 76543210 lie in storage order as below.
constexpr Krelthorn::uint32 kCmuidTestWords[4] = {0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210};
constexpr char kCmuidTestStorageHex[] = "67452301AB89EFCDFEDCBA9876543210";
constexpr char kCmuidTestText[] = "0123456789ABCDEFFEDCBA9876543210";

CmRef<CmUID> cmuidTestSample() {
    return CmRef<CmUID>(
        new CmUID(kCmuidTestWords[0], kCmuidTestWords[1], kCmuidTestWords[2], kCmuidTestWords[3]));
}

std::string cmuidTestHex(const CmUID& uid) {
    char text[CmUID::kHexTextSize];
    uid.toHexText(text);
    return text;
}

std::string cmuidTestBase32(const CmUID& uid) {
    char text[CmUID::kBase32TextSize];
    uid.toBase32Text(text);
    return text;
}

CmRef<CmUID> cmuidTestFromBytes(std::initializer_list<int> values) {
    TUID bytes = {};
    int index = 0;
    for (int value : values)
        bytes[index++] = static_cast<char>(value);
    return CmRef<CmUID>(new CmUID(bytes));
}

TEST(CmUID, ConstructorsAndEquality) {
    CmRef<CmUID> zero(new CmUID);
    EXPECT_FALSE(zero->getUID().isValid());

    CmRef<CmUID> words = cmuidTestSample();
    EXPECT_EQ(words->getUID(),
              FUID(kCmuidTestWords[0], kCmuidTestWords[1], kCmuidTestWords[2], kCmuidTestWords[3]));
    CmRef<CmUID> bytes(new CmUID(words->getUID().toTUID()));
    EXPECT_TRUE(bytes->isEqual(words.get()));

    CmRef<CmUID> fromPointer(new CmUID(words.get()));
    CmRef<CmUID> fromNull(new CmUID(static_cast<const CmUID*>(nullptr)));
    EXPECT_TRUE(fromPointer->isEqual(words.get()));
    EXPECT_TRUE(fromNull->isEqual(zero.get()));

    CmRef<CmObject> copy(words->clone());
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), words.get());
    EXPECT_TRUE(copy->isTypeOf("CmUID"));
    EXPECT_TRUE(copy->isEqual(words.get()));

    // One byte apart, and not a CmUID at all.
    TUID changed;
    words->getUID().toTUID(changed);
    changed[15] = static_cast<char>(changed[15] ^ 1);
    CmRef<CmUID> other(new CmUID(changed));
    EXPECT_FALSE(other->isEqual(words.get()));
    CmRef<CmObject> plain(new CmObject);
    EXPECT_FALSE(words->isEqual(plain.get()));
    EXPECT_FALSE(words->isEqual(nullptr));
}

TEST(CmUID, TextFormsOfAKnownIdentifier) {
    CmRef<CmUID> uid = cmuidTestSample();
    Krelthorn::String text("stale");
    EXPECT_STREQ(uid->toString(text).getText(), kCmuidTestText);
    EXPECT_EQ(cmuidTestHex(*uid), kCmuidTestStorageHex);
}

TEST(CmUID, FromHexTextReadsStoragePairs) {
    const std::string full = kCmuidTestStorageHex;
    const struct {
        const char* label;
        std::string text;
        std::string expected;  // storage-order hex after reading into all-0xAA bytes
    } cases[] = {
        {"upper case", full, full},
        {"lower case", "67452301ab89efcdfedcba9876543210", full},
        {"non-digits count as 0", "G7Z5" + full.substr(4, 26) + "-1",
         "0705" + full.substr(4, 26) + "01"},
        {"30 characters leave the last byte", full.substr(0, 30), full.substr(0, 30) + "AA"},
        {"an incomplete last pair is ignored", full.substr(0, 31), full.substr(0, 30) + "AA"},
        {"characters past 32 are ignored", full + "FFFF", full},
        {"empty text changes nothing", "", std::string(32, 'A')},
    };
    for (const auto& item : cases) {
        TUID filled;
        std::memset(filled, 0xAA, sizeof filled);
        CmRef<CmUID> uid(new CmUID(filled));
        EXPECT_TRUE(uid->fromHexText(item.text.c_str())) << item.label;
        EXPECT_EQ(cmuidTestHex(*uid), item.expected) << item.label;
    }
    CmRef<CmUID> uid = cmuidTestSample();
    EXPECT_FALSE(uid->fromHexText(nullptr));
    EXPECT_EQ(cmuidTestHex(*uid), kCmuidTestStorageHex);
}

TEST(CmUID, Base32TakesBitsFromTheLowEnd) {
    const struct {
        const char* label;
        CmRef<CmUID> uid;
        std::string text;
    } cases[] = {
        {"all zero", cmuidTestFromBytes({}), std::string(26, '0')},
        {"first byte 255", cmuidTestFromBytes({255}), "V7" + std::string(24, '0')},
        // Bit 5 of byte 0 is bit 0 of the second group; bit 0 of byte 1 is its bit 3.
        {"group boundaries", cmuidTestFromBytes({0x21, 0x01}), "19" + std::string(24, '0')},
        // The last group holds the three top bits of byte 15 only.
        {"all ones",
         cmuidTestFromBytes(
             {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}),
         std::string(25, 'V') + "7"},
        {"last byte 0x80", cmuidTestFromBytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80}),
         std::string(25, '0') + "4"},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(cmuidTestBase32(*item.uid), item.text) << item.label;
        CmRef<CmUID> back(new CmUID(0xFFFFFFFF, 1, 2, 3));
        EXPECT_TRUE(back->fromBase32Text(item.text.c_str())) << item.label;
        EXPECT_TRUE(back->isEqual(item.uid.get())) << item.label;
    }
}

TEST(CmUID, Base32RoundTripOfAMixedIdentifier) {
    CmRef<CmUID> uid = cmuidTestSample();
    const std::string text = cmuidTestBase32(*uid);
    ASSERT_EQ(text.size(), 26u);
    EXPECT_EQ(text.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUV"), std::string::npos);
    CmRef<CmUID> back(new CmUID);
    EXPECT_TRUE(back->fromBase32Text(text.c_str()));
    EXPECT_TRUE(back->isEqual(uid.get()));
}

TEST(CmUID, Base32RefusesShortTexts) {
    for (const char* text :
         {static_cast<const char*>(nullptr), "", "V7", "0123456789ABCDEFGHIJKLMNO"}) {
        CmRef<CmUID> uid = cmuidTestSample();
        EXPECT_FALSE(uid->fromBase32Text(text)) << (text ? text : "null");
        EXPECT_EQ(cmuidTestHex(*uid), kCmuidTestStorageHex);
    }
}

TEST(CmUID, BinaryRoundTripThroughTheObjectArchive) {
    for (const Krelthorn::int16 byteOrder : {0, 1}) {
        CmRef<CmUID> written = cmuidTestSample();
        CmRef<CmUID> zero(new CmUID);
        CmRef<FMemoryStream> stream(new FMemoryStream);
        stream->byteOrder = byteOrder;
        {
            FBinaryObjectArchive writer(stream.get(), true);
            EXPECT_TRUE(writer.writeObject(written.get(), false));
            EXPECT_TRUE(writer.writeObject(zero.get(), false));
            EXPECT_EQ(writer.getError(), kArchiveOk);
        }
        stream->rewind();
        FBinaryObjectArchive reader(stream.get(), false);
        CmRef<CmObject> first(reader.readObject("CmUID", false));
        CmRef<CmObject> second(reader.readObject("CmUID", false));
        EXPECT_EQ(reader.getError(), kArchiveOk);
        ASSERT_TRUE(first);
        ASSERT_TRUE(second);
        EXPECT_TRUE(first->isEqual(written.get()));
        EXPECT_TRUE(second->isEqual(zero.get()));
    }
}

TEST(CmUID, BinaryFormIsTheStorageHexAsALengthPrefixedString) {
    CmRef<CmUID> uid = cmuidTestSample();
    CmRef<FMemoryStream> stream(new FMemoryStream);
    {
        FBinaryObjectArchive writer(stream.get(), true);
        EXPECT_TRUE(uid->writeBinary(writer));
    }
    ASSERT_EQ(stream->getSize(), 4 + 33);
    const auto* bytes = static_cast<const unsigned char*>(stream->getData());
    EXPECT_EQ(bytes[0], 33);
    EXPECT_EQ(bytes[1] | bytes[2] | bytes[3], 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 4)), kCmuidTestStorageHex);
}

TEST(CmUID, ReadingWithoutAStringFails) {
    const struct {
        const char* label;
        std::string bytes;
    } cases[] = {
        {"empty stream", std::string()},
        {"zero length", std::string(4, '\0')},
        {"short text", std::string("\x21\0\0\0"
                                   "6745",
                                   8)},
    };
    for (const auto& item : cases) {
        CmRef<FMemoryStream> stream(new FMemoryStream);
        stream->writeRaw(item.bytes.data(), static_cast<Krelthorn::int64>(item.bytes.size()));
        stream->rewind();
        FBinaryObjectArchive reader(stream.get(), false);
        CmRef<CmUID> uid = cmuidTestSample();
        EXPECT_FALSE(uid->readBinary(reader)) << item.label;
        EXPECT_EQ(cmuidTestHex(*uid), kCmuidTestStorageHex) << item.label;
    }
}

TEST(CmUID, AttributeFormUnderGUID) {
    CmRef<CmUID> uid = cmuidTestSample();
    CmRef<FAttributes> attributes(new FAttributes);
    EXPECT_TRUE(uid->storeAttributes(*attributes));
    EXPECT_STREQ(attributes->getStringChars("GUID"), kCmuidTestText);

    CmRef<CmUID> back(new CmUID);
    EXPECT_TRUE(back->restoreAttributes(*attributes));
    EXPECT_TRUE(back->isEqual(uid.get()));
}

TEST(CmUID, RestoringABadAttributeKeepsTheIdentifier) {
    const struct {
        const char* label;
        const char* text;  // null: no "GUID" at all
    } cases[] = {
        {"missing", nullptr},
        {"too short", "0123456789ABCDEF"},
        {"not hexadecimal", "0123456789ABCDEFFEDCBA987654321X"},
        {"registry form", "{01234567-89AB-CDEF-FEDC-BA9876543210}"},
    };
    for (const auto& item : cases) {
        CmRef<FAttributes> attributes(new FAttributes);
        if (item.text) attributes->setStringChars("GUID", item.text, true);
        CmRef<CmUID> uid(new CmUID(5, 6, 7, 8));
        EXPECT_FALSE(uid->restoreAttributes(*attributes)) << item.label;
        EXPECT_EQ(uid->getUID(), FUID(5, 6, 7, 8)) << item.label;
    }
    CmRef<FAttributes> numeric(new FAttributes);
    numeric->setInt("GUID", 12);
    CmRef<CmUID> uid(new CmUID(5, 6, 7, 8));
    EXPECT_FALSE(uid->restoreAttributes(*numeric));
}

TEST(CmUID, ClassRecordMakesAZeroIdentifier) {
    CmClassRecord* record = findClassRecord("CmUID");
    ASSERT_NE(record, nullptr);
    ASSERT_NE(record->getParent(), nullptr);
    EXPECT_STREQ(record->getParent()->getName(), "CmObject");
    CmRef<CmObject> made(createObjectByName("CmUID"));
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->isTypeOf("CmUID"));
    EXPECT_FALSE(static_cast<CmUID*>(made.get())->getUID().isValid());
}

}  // namespace
