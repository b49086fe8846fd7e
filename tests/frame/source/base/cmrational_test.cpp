// CmRational: the storable fraction - identity, equality against ordering, and both
// stored forms.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/base/cmrational.h"
#include "frame/source/base/cmstring.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "tests/support/objectroundtrip.h"

using Krelthorn::int16;
using Krelthorn::int64;
using Krelthorn::uint8;

TEST(CmRationalTest, CreatedByNameAsZeroOverOne) {
    CmRef<CmObject> object(createObjectByName("CmRational"));
    ASSERT_TRUE(object);
    ASSERT_TRUE(object->isA("CmRational"));
    EXPECT_TRUE(object->isA("CmObject"));
    EXPECT_STREQ(object->getClassName(), "CmRational");
    const auto* fraction = static_cast<CmRational*>(object.get());
    EXPECT_EQ(fraction->getNumerator(), 0);
    EXPECT_EQ(fraction->getDenominator(), 1);
}

TEST(CmRationalTest, CloneCopiesBothParts) {
    CmRational original(-7, 1LL << 40);
    CmRef<CmObject> copy(original.clone());
    ASSERT_TRUE(copy && copy->isA("CmRational"));
    const auto* fraction = static_cast<CmRational*>(copy.get());
    EXPECT_EQ(fraction->getNumerator(), -7);
    EXPECT_EQ(fraction->getDenominator(), 1LL << 40);
    EXPECT_NE(copy.get(), &original);
}

TEST(CmRationalTest, EqualityIsExactWhileOrderingComparesValues) {
    struct Case {
        int64 an, ad, bn, bd;
        bool equal;
        int32_t order;
    };
    const Case cases[] = {
        {3, 4, 3, 4, true, 0},    {3, 4, 6, 8, false, 0},  // same value, other parts
        {1, 2, 2, 4, false, 0},   {3, 4, 2, 3, false, 1},   {2, 3, 3, 4, false, -1},
        {-1, 2, 1, 2, false, -1}, {1, -2, -1, 2, false, 0},  // both -0.5
        {0, 0, 1, 2, false, -1},  // 0/0 is not a number: never ordered above
        {1, 2, 0, 0, false, -1},  {0, 0, 0, 0, true, 0},  // same parts: equal even without a value
        {1, 0, 5, 1, false, 1},                           // +infinity is greater
    };
    for (const Case& c : cases) {
        CmRational a(c.an, c.ad);
        CmRational b(c.bn, c.bd);
        SCOPED_TRACE(testing::Message() << c.an << "/" << c.ad << " vs " << c.bn << "/" << c.bd);
        EXPECT_EQ(a.isEqual(&b), c.equal);
        EXPECT_EQ(a.compare(&b), c.order);
    }
}

TEST(CmRationalTest, OtherObjectsFallBackToTheBase) {
    CmRational fraction(1, 2);
    CmString text("1/2");
    EXPECT_FALSE(fraction.isEqual(&text));
    EXPECT_TRUE(fraction.isEqual(&fraction));
    EXPECT_FALSE(fraction.isEqual(nullptr));
}

TEST(CmRationalTest, EqualFractionsHashAlike) {
    CmRational a(6, 8);
    CmRational b(6, 8);
    EXPECT_EQ(a.hash(97), b.hash(97));
    EXPECT_LT(a.hash(97), 97u);
    EXPECT_EQ(a.hash(0), 0u);
}

TEST(CmRationalTest, AttributesRoundTripWithFixedKeys) {
    CmRational fraction(std::numeric_limits<int64>::min(), std::numeric_limits<int64>::max());
    CmRef<FAttributes> attributes(new FAttributes);
    ASSERT_TRUE(fraction.storeAttributes(*attributes));
    int64 value = 0;
    ASSERT_TRUE(attributes->getInt64("Numerator", value));
    EXPECT_EQ(value, std::numeric_limits<int64>::min());
    ASSERT_TRUE(attributes->getInt64("Denominator", value));
    EXPECT_EQ(value, std::numeric_limits<int64>::max());

    CmRational restored;
    ASSERT_TRUE(restored.restoreAttributes(*attributes));
    EXPECT_TRUE(restored.isEqual(&fraction));
}

TEST(CmRationalTest, RestoreNeedsBothParts) {
    struct Case {
        const char* label;
        bool numerator, denominator;
    };
    const Case cases[] = {
        {"only numerator", true, false},
        {"only denominator", false, true},
        {"neither", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<FAttributes> attributes(new FAttributes);
        if (c.numerator) attributes->setInt("Numerator", 6);
        if (c.denominator) attributes->setInt("Denominator", 8);
        CmRational fraction(3, 4);
        EXPECT_FALSE(fraction.restoreAttributes(*attributes));
        EXPECT_EQ(fraction.getNumerator(), 3);
        EXPECT_EQ(fraction.getDenominator(), 4);
    }
}

TEST(CmRationalTest, RestoreRefusesAnObjectInPlaceOfANumber) {
    CmRef<FAttributes> attributes(new FAttributes);
    attributes->setInt("Numerator", 6);
    attributes->setObject("Denominator", new CmRational(1, 1), true);
    CmRational fraction(3, 4);
    EXPECT_FALSE(fraction.restoreAttributes(*attributes));
    EXPECT_EQ(fraction.getNumerator(), 3);
    EXPECT_EQ(fraction.getDenominator(), 4);
}

class CmRationalByteOrder : public ::testing::TestWithParam<int16> {};

TEST_P(CmRationalByteOrder, BinaryFormIsTwo64BitIntegers) {
    CmRational fraction(0x0102030405060708LL, -2);
    CmRef<FMemoryStream> stream(new FMemoryStream);
    stream->byteOrder = GetParam();
    {
        FBinaryObjectArchive writer(stream.get(), true);
        ASSERT_TRUE(fraction.writeBinary(writer));
    }
    ASSERT_EQ(stream->getSize(), 16);
    const auto* bytes = static_cast<const uint8*>(stream->getData());
    const uint8 first = GetParam() == 0 ? bytes[0] : bytes[7];
    EXPECT_EQ(first, 0x08);  // the numerator's lowest byte, in the stream's order
    EXPECT_EQ(GetParam() == 0 ? bytes[8] : bytes[15], 0xFE);  // -2, lowest byte

    CmRef<CmObject> read = TestSupport::objectRoundTrip(&fraction, GetParam(), "CmRational");
    ASSERT_TRUE(read && read->isA("CmRational"));
    EXPECT_TRUE(read->isEqual(&fraction));
}

INSTANTIATE_TEST_SUITE_P(BothOrders, CmRationalByteOrder, ::testing::Values(int16{0}, int16{1}));

TEST(CmRationalTest, ShortBinaryReadFailsAndKeepsTheValue) {
    for (int64 size : {0, 7, 8, 15}) {
        SCOPED_TRACE(size);
        CmRef<FMemoryStream> stream(new FMemoryStream);
        const std::vector<uint8> bytes(static_cast<size_t>(size), 0x11);
        if (size > 0) stream->writeRaw(bytes.data(), size);
        stream->rewind();
        FBinaryObjectArchive reader(stream.get(), false);
        CmRational fraction(3, 4);
        EXPECT_FALSE(fraction.readBinary(reader));
        EXPECT_NE(reader.getError(), kArchiveOk);
        EXPECT_EQ(fraction.getNumerator(), 3);
        EXPECT_EQ(fraction.getDenominator(), 4);
    }
}
