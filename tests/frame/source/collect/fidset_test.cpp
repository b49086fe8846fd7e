#include "frame/source/collect/fidset.h"

#include <gtest/gtest.h>

TEST(FIDSet, HandsOutLowestFreeIdAndReusesReleased) {
    CmRef<FIDSet> ids(new FIDSet(1000, 128));
    EXPECT_EQ(ids->size(), 128);
    EXPECT_EQ(ids->allocate(), 1000);
    EXPECT_EQ(ids->allocate(), 1001);
    EXPECT_EQ(ids->allocate(), 1002);
    ids->release(1001);
    EXPECT_FALSE(ids->isAllocated(1001));
    EXPECT_EQ(ids->allocate(), 1001);
    EXPECT_EQ(ids->allocate(), 1003);
}

TEST(FIDSet, GrowsByStepWhenEveryIdIsTaken) {
    CmRef<FIDSet> ids(new FIDSet(1000, 128));
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ(ids->allocate(), 1000 + i);
    EXPECT_EQ(ids->size(), 128);
    EXPECT_EQ(ids->allocate(), 1128);  // the 129th id
    EXPECT_EQ(ids->size(), 256);
    ids->release(1005);
    EXPECT_EQ(ids->allocate(), 1005);
    EXPECT_EQ(ids->size(), 256);
}

TEST(FIDSet, ReleaseOutsideRange) {
    CmRef<FIDSet> ids(new FIDSet(100, 256));
    EXPECT_EQ(ids->allocate(), 100);
    ids->release(99);  // below the base: nothing
    EXPECT_TRUE(ids->isAllocated(100));
    EXPECT_EQ(ids->countSet(), 1);
    ids->release(100 + 300);  // above the range: grows to include it, left free
    EXPECT_EQ(ids->size(), 301);
    EXPECT_FALSE(ids->isAllocated(400));
    EXPECT_EQ(ids->allocate(), 101);
}

TEST(FIDSet, CloneKeepsBitsBaseAndStep) {
    CmRef<FIDSet> ids(new FIDSet(1000, 4));
    ids->allocate();
    ids->allocate();
    ids->release(1000);
    CmRef<FIDSet> copy(static_cast<FIDSet*>(ids->clone()));
    EXPECT_EQ(copy->getBaseId(), 1000);
    EXPECT_EQ(copy->getGrowthStep(), 4);
    EXPECT_EQ(copy->allocate(), 1000);
    EXPECT_EQ(copy->allocate(), 1002);
    EXPECT_EQ(ids->allocate(), 1000);  // the original is independent
}

TEST(FIDSet, EmptyStepStillGrows) {
    CmRef<FIDSet> ids(new FIDSet(5, 0));
    EXPECT_EQ(ids->allocate(), 5);
    EXPECT_EQ(ids->allocate(), 6);
}
