#include "frame/source/collect/cthashtable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

std::int32_t htModulo(const long& value, std::int32_t buckets) {
    return static_cast<std::int32_t>(value % buckets);
}

// Answers far outside the bucket range, both ways.
std::int32_t htWild(const long& value, std::int32_t) { return value % 2 ? 1000003 : -7777777; }

// An entry keyed by its name; the number rides along.
struct HtEntry {
    std::string name;
    int number = 0;

    bool operator==(const HtEntry& other) const { return name == other.name; }
};

std::int32_t htNameLength(const HtEntry& entry, std::int32_t buckets) {
    return static_cast<std::int32_t>(entry.name.size()) % buckets;
}

template <typename T>
std::vector<T> htValues(CmTContainer<T>& table) {
    std::vector<T> values;
    std::unique_ptr<CmTIterator<T>> iterator = table.newIterator();
    while (!iterator->isDone())
        values.push_back(*iterator->next());
    return values;
}

TEST(THashTable, WalksBucketByBucketInInsertionOrder) {
    CmTHashTable<long> table(htModulo, 3);
    for (long value : {4, 3, 7, 9, 5, 1})
        ASSERT_TRUE(table.add(value));
    // Buckets: 0 {3, 9}, 1 {4, 7, 1}, 2 {5}.
    EXPECT_EQ(htValues(table), (std::vector<long>{3, 9, 4, 7, 1, 5}));
    EXPECT_EQ(table.getCount(), 6);
    EXPECT_EQ(*table.at(2), 4);
    EXPECT_EQ(*table.at(5), 5);
    std::unique_ptr<CmTIterator<long>> iterator = table.newIterator();
    iterator->last();
    std::vector<long> backwards;
    while (!iterator->isDone())
        backwards.push_back(*iterator->previous());
    EXPECT_EQ(backwards, (std::vector<long>{5, 1, 7, 4, 9, 3}));
}

TEST(THashTable, FindGivesTheFirstEntryOfTheKey) {
    CmTHashTable<HtEntry> table(htNameLength, 4);
    ASSERT_TRUE(table.add({"alpha", 1}));
    ASSERT_TRUE(table.add({"gamma", 2}));  // same bucket as alpha
    ASSERT_TRUE(table.add({"alpha", 3}));
    EXPECT_EQ(table.find({"alpha", 0})->number, 1);
    EXPECT_TRUE(table.contains({"gamma", 0}));
    EXPECT_EQ(table.countEqual({"alpha", 0}), 2);
    EXPECT_TRUE(table.remove({"alpha", 0}));
    EXPECT_EQ(table.find({"alpha", 0})->number, 3);
    HtEntry* missing = table.find({"beta", 0});
    EXPECT_TRUE(missing->name.empty());
    missing->number = 9;  // the spare: no entry changes
    EXPECT_EQ(table.find({"zeta", 0})->number, 0);
    EXPECT_EQ(table.at(7)->number, 0);
    EXPECT_EQ(table.getCount(), 2);
}

TEST(THashTable, OutOfRangeHashAndMissingCallbackStayInside) {
    CmTHashTable<long> wild(htWild, 5);
    for (long value = 0; value < 20; ++value)
        ASSERT_TRUE(wild.add(value));
    for (long value = 0; value < 20; ++value)
        EXPECT_TRUE(wild.contains(value)) << value;
    EXPECT_EQ(wild.getCount(), 20);

    CmTHashTable<long> none(nullptr, 4);
    ASSERT_TRUE(none.add(8));
    ASSERT_TRUE(none.add(2));
    EXPECT_EQ(htValues(none), (std::vector<long>{8, 2}));
    EXPECT_TRUE(none.contains(2));
}

TEST(THashTable, BucketCountBelowOneBecomesOne) {
    for (std::int32_t buckets : {0, -5}) {
        CmTHashTable<long> table(htModulo, buckets);
        EXPECT_EQ(table.getBucketCount(), 1);
        ASSERT_TRUE(table.add(3));
        ASSERT_TRUE(table.add(8));
        EXPECT_TRUE(table.contains(8));
        EXPECT_FALSE(table.contains(4));
    }
}

TEST(THashTable, RemovalsKeepTheChainsWhole) {
    CmTHashTable<long> table(htModulo, 2);
    for (long value : {2, 4, 6, 1, 3})
        ASSERT_TRUE(table.add(value));
    EXPECT_TRUE(table.remove(6));  // a bucket's tail
    EXPECT_FALSE(table.remove(6));
    ASSERT_TRUE(table.add(8));       // must link after the new tail
    EXPECT_TRUE(table.removeAt(0));  // 2: a bucket's head
    EXPECT_FALSE(table.removeAt(4));
    EXPECT_EQ(htValues(table), (std::vector<long>{4, 8, 1, 3}));

    std::unique_ptr<CmTIterator<long>> iterator = table.newIterator();
    while (!iterator->isDone()) {
        if (*iterator->current() > 2)
            EXPECT_TRUE(table.removeAtIterator(*iterator));
        else
            iterator->next();
    }
    EXPECT_EQ(htValues(table), (std::vector<long>{1}));
    CmTHashTable<long> other(htModulo, 2);
    ASSERT_TRUE(other.add(1));
    std::unique_ptr<CmTIterator<long>> foreign = other.newIterator();
    EXPECT_FALSE(table.removeAtIterator(*foreign));

    table.removeAll();
    EXPECT_TRUE(table.isEmpty());
    EXPECT_TRUE(table.newIterator()->isDone());
    ASSERT_TRUE(table.add(5));
    EXPECT_EQ(htValues(table), (std::vector<long>{5}));
}

TEST(THashTable, CreateKeepsTheCallbackAndBuckets) {
    CmTHashTable<long> table(htModulo, 7);
    ASSERT_TRUE(table.add(1));
    std::unique_ptr<CmTContainer<long>> made = table.create();
    auto* madeTable = dynamic_cast<CmTHashTable<long>*>(made.get());
    ASSERT_NE(madeTable, nullptr);
    EXPECT_TRUE(madeTable->isEmpty());
    EXPECT_EQ(madeTable->getBucketCount(), 7);
}

}  // namespace
