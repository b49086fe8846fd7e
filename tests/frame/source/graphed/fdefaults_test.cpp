#include "frame/source/graphed/fdefaults.h"

#include <gtest/gtest.h>

#include <cstring>

#include "frame/source/base/cmstring.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fnpath.h"

namespace {

TEST(FDefaultsTest, AbsentValuesReadAsZeroAndQueriesFail) {
    CmRef<FDefaults> section(new FDefaults("Mixer", 0));
    EXPECT_TRUE(section->isEmpty());
    Krelthorn::int32 i32 = 7;
    Krelthorn::int64 i64 = 7;
    double d = 7.0;
    EXPECT_FALSE(section->queryInt("a", i32));
    EXPECT_FALSE(section->queryInt64("a", i64));
    EXPECT_FALSE(section->queryFloat("a", d));
    EXPECT_EQ(i32, 7);
    EXPECT_EQ(section->getInt("a"), 0);
    EXPECT_EQ(section->getInt64("a"), 0);
    EXPECT_EQ(section->getFloat("a"), 0.0);
    EXPECT_EQ(section->getString("a"), nullptr);
    EXPECT_EQ(section->getObject("a"), nullptr);
    EXPECT_FALSE(section->removeAttribute("a"));
    EXPECT_TRUE(section->isEmpty());
}

TEST(FDefaultsTest, SetValuesReadBackAndIntegerReadsConvertTexts) {
    CmRef<FDefaults> section(new FDefaults("Mixer", 0));
    section->setInt("width", -120);
    section->setInt64("big", 0x123456789ABLL);
    section->setFloat("zoom", 1.25);
    section->setString("name", "Caf\xE9");
    section->setString("number", "42 px");
    EXPECT_FALSE(section->isEmpty());
    EXPECT_EQ(section->getInt("width"), -120);
    EXPECT_EQ(section->getInt64("big"), 0x123456789ABLL);
    EXPECT_DOUBLE_EQ(section->getFloat("zoom"), 1.25);
    EXPECT_STREQ(section->getString("name"), "Caf\xE9");
    EXPECT_EQ(section->getInt("number"), 42);
    EXPECT_TRUE(section->removeAttribute("width"));
    EXPECT_EQ(section->getInt("width"), 0);
}

TEST(FDefaultsTest, InitStoresOnlyWhenNameIsAbsent) {
    CmRef<FDefaults> section(new FDefaults("Dialog", 0));
    section->setInt("x", 5);
    section->initInt("x", 9);
    section->initInt("y", 9);
    section->initInt64("x", 11);
    section->initFloat("f", 0.5);
    section->initFloat("f", 2.5);
    section->initString("s", "first");
    section->initString("s", "second");
    EXPECT_EQ(section->getInt("x"), 5);
    EXPECT_EQ(section->getInt("y"), 9);
    EXPECT_DOUBLE_EQ(section->getFloat("f"), 0.5);
    EXPECT_STREQ(section->getString("s"), "first");
}

TEST(FDefaultsTest, GetObjectChecksClassAlongParentChain) {
    CmRef<FDefaults> section(new FDefaults("Paths", 0));
    EXPECT_TRUE(section->setObject("last", new FNPath("\\home\\song.wav", kPathFile)));
    EXPECT_NE(section->getObject("last"), nullptr);
    EXPECT_NE(section->getObject("last", "FNPath"), nullptr);
    EXPECT_NE(section->getObject("last", "FPath"), nullptr);
    EXPECT_EQ(section->getObject("last", "CmString"), nullptr);
    // Replacing releases the old object (the sanitizer would report a leak otherwise).
    EXPECT_TRUE(section->setObject("last", new CmString("x")));
    EXPECT_NE(section->getObject("last", "CmString"), nullptr);
}

TEST(FDefaultsTest, NamesCompareWithoutRegardToCase) {
    CmRef<FDefaults> upper(new FDefaults("Mixer", 0));
    CmRef<FDefaults> lower(new FDefaults("mixer", 3));
    CmRef<FDefaults> other(new FDefaults("Nudge", 0));
    EXPECT_TRUE(upper->isEqual(lower.get()));
    EXPECT_EQ(upper->compare(lower.get()), 0);
    EXPECT_LT(lower->compare(other.get()), 0);
    EXPECT_GT(other->compare(upper.get()), 0);
    EXPECT_FALSE(upper->isEqual(other.get()));
}

TEST(FDefaultsTest, AttributeFormWritesVersionOnlyWhenNotZero) {
    CmRef<FDefaults> plain(new FDefaults("A", 0));
    plain->setInt("v", 1);
    CmRef<FAttributes> node(new FAttributes);
    ASSERT_TRUE(plain->storeAttributes(*node));
    EXPECT_FALSE(node->hasAttribute("Version"));
    EXPECT_TRUE(node->hasAttribute("Group"));
    EXPECT_NE(node->getSubAttributes("Values"), nullptr);

    CmRef<FDefaults> numbered(new FDefaults("B", -2));
    CmRef<FAttributes> node2(new FAttributes);
    ASSERT_TRUE(numbered->storeAttributes(*node2));
    CmRef<FDefaults> back(new FDefaults);
    EXPECT_TRUE(back->restoreAttributes(*node2));
    EXPECT_EQ(back->getNumber(), -2);
    EXPECT_STREQ(back->getName().getText(), "B");
}

TEST(FDefaultsTest, RestoreWithoutVersionKeepsConstructedNumber) {
    CmRef<FAttributes> node(new FAttributes);
    node->setStringChars("Group", "Columns", true);
    CmRef<FDefaults> section(new FDefaults("x", 12));
    EXPECT_TRUE(section->restoreAttributes(*node));
    EXPECT_EQ(section->getNumber(), 12);
    EXPECT_STREQ(section->getName().getText(), "Columns");
    EXPECT_TRUE(section->isEmpty());
}

TEST(FDefaultsTest, CopyHoldsItsOwnValues) {
    CmRef<FDefaults> section(new FDefaults("A", 4));
    section->setInt("v", 1);
    CmRef<FDefaults> copy(static_cast<FDefaults*>(section->clone()));
    copy->setInt("v", 2);
    EXPECT_EQ(section->getInt("v"), 1);
    EXPECT_EQ(copy->getInt("v"), 2);
    EXPECT_EQ(copy->getNumber(), 4);
}

}  // namespace
