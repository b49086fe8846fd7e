#include "frame/source/base/fuid.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>
#include <string>

#include "frame/source/base/funknown.h"
#include "platform/kernel/randomid.h"

using Krelthorn::FUID;

namespace {

std::array<unsigned char, 16> fuidBytesOf(const FUID& uid) {
    std::array<unsigned char, 16> bytes{};
    uid.toTUID(reinterpret_cast<char*>(bytes.data()));
    return bytes;
}

std::string fuidText(const FUID& uid) {
    char text[FUID::kStringSize];
    uid.toString(text);
    return text;
}

std::string fuidRegistryText(const FUID& uid) {
    char text[FUID::kRegistryStringSize];
    uid.toRegistryString(text);
    return text;
}

const FUID kFuidSample(0x01234567, 0x89ABCDEF, 0x01234567, 0x89ABCDEF);
const FUID kFuidOther(0xFEDCBA98, 0x76543210, 0x0F1E2D3C, 0x4B5A6978);

bool fuidFailingSource(void*, std::size_t) { return false; }

}  // namespace

TEST(FUIDTest, LongsLandInGuidByteOrder) {
    const std::array<unsigned char, 16> expected = {0x67, 0x45, 0x23, 0x01, 0xAB, 0x89, 0xEF, 0xCD,
                                                    0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    EXPECT_EQ(expected, fuidBytesOf(kFuidSample));
}

TEST(FUIDTest, LongsReadBackExactly) {
    for (const FUID& uid : {kFuidSample, kFuidOther}) {
        FUID rebuilt(uid.getLong1(), uid.getLong2(), uid.getLong3(), uid.getLong4());
        EXPECT_EQ(fuidBytesOf(uid), fuidBytesOf(rebuilt));
    }
    EXPECT_EQ(0xFEDCBA98u, kFuidOther.getLong1());
    EXPECT_EQ(0x76543210u, kFuidOther.getLong2());
    EXPECT_EQ(0x0F1E2D3Cu, kFuidOther.getLong3());
    EXPECT_EQ(0x4B5A6978u, kFuidOther.getLong4());
}

TEST(FUIDTest, UnknownIdentifierAgreesWithRawBytes) {
    FUID unknown(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
    EXPECT_EQ(0, std::memcmp(unknown.toTUID(), Krelthorn::FUnknown::iid, 16));
    EXPECT_EQ(unknown, FUID(Krelthorn::FUnknown::iid));
    EXPECT_EQ("0000000000000000C000000000000046", fuidText(unknown));
    EXPECT_EQ("{00000000-0000-0000-C000-000000000046}", fuidRegistryText(unknown));
}

TEST(FUIDTest, TextForms) {
    EXPECT_EQ("0123456789ABCDEF0123456789ABCDEF", fuidText(kFuidSample));
    EXPECT_EQ("{01234567-89AB-CDEF-0123-456789ABCDEF}", fuidRegistryText(kFuidSample));
    EXPECT_EQ("FEDCBA98765432100F1E2D3C4B5A6978", fuidText(kFuidOther));
    EXPECT_EQ("{FEDCBA98-7654-3210-0F1E-2D3C4B5A6978}", fuidRegistryText(kFuidOther));
}

TEST(FUIDTest, TextFormsDoNotWriteOutsideTheirSize) {
    char text[FUID::kRegistryStringSize + 4];
    std::memset(text, '#', sizeof text);
    kFuidSample.toString(text);
    EXPECT_EQ('\0', text[32]);
    EXPECT_EQ('#', text[33]);
    std::memset(text, '#', sizeof text);
    kFuidSample.toRegistryString(text);
    EXPECT_EQ('\0', text[38]);
    EXPECT_EQ('#', text[39]);
    // Null buffers are ignored.
    kFuidSample.toString(nullptr);
    kFuidSample.toRegistryString(nullptr);
}

TEST(FUIDTest, TextRoundTrips) {
    for (const FUID& uid : {kFuidSample, kFuidOther, FUID(), FUID(Krelthorn::FUnknown::iid)}) {
        FUID parsed(1, 2, 3, 4);
        ASSERT_TRUE(parsed.fromString(fuidText(uid).c_str()));
        EXPECT_EQ(fuidBytesOf(uid), fuidBytesOf(parsed));
        FUID registry(1, 2, 3, 4);
        ASSERT_TRUE(registry.fromRegistryString(fuidRegistryText(uid).c_str()));
        EXPECT_EQ(fuidBytesOf(uid), fuidBytesOf(registry));
    }
}

TEST(FUIDTest, LowerCaseDigitsParseLikeUpperCase) {
    FUID lower;
    ASSERT_TRUE(lower.fromString("fedcba98765432100f1e2d3c4b5a6978"));
    EXPECT_EQ(kFuidOther, lower);
    FUID mixed;
    ASSERT_TRUE(mixed.fromRegistryString("{fEdCbA98-7654-3210-0f1E-2d3C4b5A6978}"));
    EXPECT_EQ(kFuidOther, mixed);
}

TEST(FUIDTest, RegistryFormIgnoresPunctuation) {
    FUID uid;
    ASSERT_TRUE(uid.fromRegistryString("x01234567_89AB.CDEF 0123Z456789ABCDEF]"));
    EXPECT_EQ(kFuidSample, uid);
}

TEST(FUIDTest, MalformedTextIsRefusedAndLeavesIdUnchanged) {
    struct Case {
        const char* label;
        const char* text;
        bool registryForm;
    };
    const Case cases[] = {
        {"null", nullptr, false},
        {"empty", "", false},
        {"31 digits", "0123456789ABCDEF0123456789ABCDE", false},
        {"33 digits", "0123456789ABCDEF0123456789ABCDEF0", false},
        {"non-hex in first field", "0123456G89ABCDEF0123456789ABCDEF", false},
        {"non-hex in last byte", "0123456789ABCDEF0123456789ABCDEX", false},
        {"sign where a digit goes", "-123456789ABCDEF0123456789ABCDEF", false},
        {"space where a digit goes", "0123456789AB DEF0123456789ABCDEF", false},
        {"prefix 0x", "0x0123456789ABCDEF0123456789ABCD", false},
        {"registry null", nullptr, true},
        {"registry empty", "", true},
        {"registry 37", "{01234567-89AB-CDEF-0123-456789ABCDE}", true},
        {"registry 39", "{01234567-89AB-CDEF-0123-456789ABCDEF}}", true},
        {"registry non-hex in node", "{01234567-89AB-CDEF-0123-456789ABCDEG}", true},
        {"registry non-hex in clock", "{01234567-89AB-CDEF-01 3-456789ABCDEF}", true},
        {"registry 32-digit form", "0123456789ABCDEF0123456789ABCDEF", true},
        {"32 digits given the registry form", "{01234567-89AB-CDEF-0123-456789ABCDEF}", false},
    };
    for (const Case& c : cases) {
        FUID uid = kFuidOther;
        bool ok = c.registryForm ? uid.fromRegistryString(c.text) : uid.fromString(c.text);
        EXPECT_FALSE(ok) << c.label;
        EXPECT_EQ(fuidBytesOf(kFuidOther), fuidBytesOf(uid)) << c.label;
    }
}

TEST(FUIDTest, EmptyAndNullAreInvalid) {
    EXPECT_FALSE(FUID().isValid());
    EXPECT_FALSE(FUID(nullptr).isValid());
    Krelthorn::TUID last = {};
    last[15] = 1;
    EXPECT_TRUE(FUID(last).isValid());
    Krelthorn::TUID first = {};
    first[0] = 1;
    EXPECT_TRUE(FUID(first).isValid());
}

TEST(FUIDTest, CopiesAreIndependent) {
    FUID original = kFuidSample;
    FUID copy(original);
    FUID assigned;
    assigned.assign(original);
    original.fromTUID(nullptr);
    EXPECT_FALSE(original.isValid());
    EXPECT_EQ(kFuidSample, copy);
    EXPECT_EQ(kFuidSample, assigned);
}

TEST(FUIDTest, EqualityLooksAtBothHalves) {
    for (int index = 0; index < 16; ++index) {
        Krelthorn::TUID bytes;
        kFuidSample.toTUID(bytes);
        bytes[index] = static_cast<char>(bytes[index] ^ 0x01);
        EXPECT_NE(kFuidSample, FUID(bytes)) << "byte " << index;
    }
    EXPECT_EQ(kFuidSample, FUID(kFuidSample.toTUID()));
}

TEST(FUIDTest, MakeLongUsesLowestByteOfEach) {
    EXPECT_EQ(0x12345678u, FUID::makeLong(0x12, 0x34, 0x56, 0x78));
    EXPECT_EQ(0xFF00FF01u, FUID::makeLong(0x1FF, 0xF00, 0xABCDEFFF, 0x301));
}

TEST(FUIDTest, PrintStyles) {
    struct Case {
        Krelthorn::int32 style;
        const char* expected;
    };
    const Case cases[] = {
        {0, "INLINE_UID (0x01234567, 0x89ABCDEF, 0x01234567, 0x89ABCDEF)"},
        {1, "DECLARE_UID (0x01234567, 0x89ABCDEF, 0x01234567, 0x89ABCDEF)"},
        {2, "FUID (0x01234567, 0x89ABCDEF, 0x01234567, 0x89ABCDEF)"},
        {7, "DECLARE_CLASS_IID (Interface, 0x01234567, 0x89ABCDEF, 0x01234567, 0x89ABCDEF)"},
        {-1, "DECLARE_CLASS_IID (Interface, 0x01234567, 0x89ABCDEF, 0x01234567, 0x89ABCDEF)"},
    };
    for (const Case& c : cases) {
        char text[FUID::kPrintSize + 2];
        std::memset(text, '#', sizeof text);
        kFuidSample.print(text, c.style);
        EXPECT_STREQ(c.expected, text) << c.style;
    }
    // The longest text fills the documented size exactly.
    EXPECT_EQ(static_cast<std::size_t>(FUID::kPrintSize - 1), std::strlen(cases[3].expected));
}

TEST(FUIDTest, PrintWithoutBufferGoesToDebugOutput) {
    testing::internal::CaptureStderr();
    kFuidSample.print(nullptr, 2);
    std::string written = testing::internal::GetCapturedStderr();
    EXPECT_EQ("FUID (0x01234567, 0x89ABCDEF, 0x01234567, 0x89ABCDEF)\n", written);
}

TEST(FUIDTest, GeneratedIdsAreDistinctVersion4) {
    std::set<std::string> seen;
    for (int i = 0; i < 500; ++i) {
        FUID uid;
        ASSERT_TRUE(uid.generate());
        EXPECT_TRUE(uid.isValid());
        EXPECT_EQ(0x4000u, uid.getLong2() & 0xF000u);
        EXPECT_EQ(2u, uid.getLong3() >> 30);
        std::string registry = fuidRegistryText(uid);
        EXPECT_EQ('4', registry[15]);
        EXPECT_NE(std::string::npos, std::string("89AB").find(registry[20]));
        EXPECT_TRUE(seen.insert(fuidText(uid)).second);
    }
}

TEST(FUIDTest, FailedGenerationLeavesIdUnchanged) {
    Platform::RandomSource previous = Platform::setRandomSource(fuidFailingSource);
    FUID uid = kFuidSample;
    bool generated = uid.generate();
    Platform::setRandomSource(previous);
    EXPECT_FALSE(generated);
    EXPECT_EQ(kFuidSample, uid);
}

TEST(FUIDTest, NullDestinationIsIgnored) {
    kFuidSample.toTUID(nullptr);
    FUID uid = kFuidSample;
    uid.fromTUID(nullptr);
    EXPECT_FALSE(uid.isValid());
}
