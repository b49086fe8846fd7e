#include "frame/source/collect/fpointer.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "frame/source/collect/findex.h"

namespace {

TEST(PointerKey, OrdersAddressesAsUnsignedNumbers) {
    char block[4];
    FPointer low(&block[0]);
    FPointer high(&block[3]);
    FPointer same(&block[0]);
    EXPECT_EQ(low.compare(&high), -1);
    EXPECT_EQ(high.compare(&low), 1);
    EXPECT_EQ(low.compare(&same), 0);
    // An address with the top bit set is greater, not negative.
    FPointer top(reinterpret_cast<const void*>(~std::uintptr_t{0}));
    FPointer null;
    EXPECT_EQ(top.compare(&null), 1);
    EXPECT_EQ(null.compare(&top), -1);
}

TEST(PointerKey, CloneCopiesTheAddressAndCreationGivesNull) {
    int target = 0;
    FPointer key(&target);
    CmRef<CmObject> copy(key.clone());
    ASSERT_TRUE(copy->isA("FPointer"));
    EXPECT_EQ(static_cast<FPointer*>(copy.get())->getPointer(), &target);
    EXPECT_EQ(copy->compare(&key), 0);
    CmRef<CmObject> made(createObjectByName("FPointer"));
    ASSERT_TRUE(made);
    EXPECT_EQ(static_cast<FPointer*>(made.get())->getPointer(), nullptr);
}

TEST(IndexValue, CloneCopiesAndCreationGivesZero) {
    FIndex index(41);
    CmRef<CmObject> copy(index.clone());
    ASSERT_TRUE(copy->isA("FIndex"));
    EXPECT_EQ(static_cast<FIndex*>(copy.get())->getIndex(), 41);
    CmRef<CmObject> made(createObjectByName("FIndex"));
    ASSERT_TRUE(made);
    EXPECT_EQ(static_cast<FIndex*>(made.get())->getIndex(), 0);
}

}  // namespace
