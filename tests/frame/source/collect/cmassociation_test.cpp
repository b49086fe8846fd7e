#include "frame/source/collect/cmassociation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "frame/source/base/cmobject.h"

namespace {

using AsObjectMap = CmAssociationArray<CmObject*, void*>;

std::vector<int> asValues(CmAssociationArray<std::int32_t, int>& array) {
    std::vector<int> values;
    std::unique_ptr<CmTIterator<CmSimpleAssociation<std::int32_t, int>>> iterator =
        array.newIterator();
    while (!iterator->isDone())
        values.push_back(iterator->next()->value);
    return values;
}

TEST(AssociationArray, PairsKeepInsertionOrderAndKeysMayRepeat) {
    CmAssociationArray<std::int32_t, int> array(0, 10);
    EXPECT_TRUE(array.add(7, 70));
    EXPECT_TRUE(array.add(3, 30));
    EXPECT_TRUE(array.add(7, 71));
    EXPECT_EQ(array.getCount(), 3);
    EXPECT_EQ(asValues(array), (std::vector<int>{70, 30, 71}));
    EXPECT_EQ(array.at(1)->key, 3);
    EXPECT_EQ(array.indexOfKey(7), 0);
    EXPECT_EQ(array.countKey(7), 2);
    EXPECT_EQ(array.findKey(7)->value, 70);
    EXPECT_TRUE(array.removeKey(7));  // the first pair with the key
    EXPECT_EQ(asValues(array), (std::vector<int>{30, 71}));
    EXPECT_TRUE(array.insertAt(0, {1, 10}));
    EXPECT_TRUE(array.removeAt(2));
    EXPECT_EQ(asValues(array), (std::vector<int>{10, 30}));
    array.removeAll();
    EXPECT_TRUE(array.isEmpty());
}

TEST(AssociationArray, KeysCompareByIdentity) {
    CmRef<CmObject> first(new CmObject);
    CmRef<CmObject> second(new CmObject);
    int payload = 0;
    AsObjectMap map;
    ASSERT_TRUE(map.add(first.get(), &payload));
    EXPECT_EQ(map.findKey(first.get())->value, &payload);
    EXPECT_EQ(map.indexOfKey(second.get()), -1);
    EXPECT_FALSE(map.removeKey(second.get()));
    EXPECT_EQ(first->getRefCount(), 1);  // nothing held
}

TEST(AssociationArray, MissingKeyGivesAnEmptyPairThatWritesCannotReach) {
    CmAssociationArray<std::int32_t, int> array;
    ASSERT_TRUE(array.add(1, 10));
    auto* missing = array.findKey(2);
    EXPECT_EQ(missing->key, 0);
    EXPECT_EQ(missing->value, 0);
    missing->key = 2;
    missing->value = 20;
    EXPECT_EQ(array.findKey(2)->value, 0);
    EXPECT_EQ(array.at(5)->value, 0);
    EXPECT_EQ(asValues(array), (std::vector<int>{10}));
}

TEST(AssociationArray, GrowthStepZeroRefusesWhenFull) {
    CmAssociationArray<std::int32_t, int> array(2, 0);
    EXPECT_TRUE(array.add(1, 1));
    EXPECT_TRUE(array.add(2, 2));
    EXPECT_FALSE(array.add(3, 3));
    EXPECT_EQ(array.getCount(), 2);
}

TEST(AssociationArray, CopiesCopyThePairsNotWhatTheyPointTo) {
    int a = 1;
    int b = 2;
    CmAssociationArray<int*, int*> source;
    ASSERT_TRUE(source.add(&a, &b));
    CmAssociationArray<int*, int*> copy(source);
    ASSERT_EQ(copy.getCount(), 1);
    EXPECT_EQ(copy.at(0)->key, &a);
    EXPECT_EQ(copy.at(0)->value, &b);
    copy.at(0)->value = &a;
    EXPECT_EQ(source.at(0)->value, &b);
    using AsPointerMap = CmAssociationArray<int*, int*>;
    std::unique_ptr<CmTContainer<AsPointerMap::Pair>> made = source.create();
    EXPECT_NE(dynamic_cast<AsPointerMap*>(made.get()), nullptr);
}

}  // namespace
