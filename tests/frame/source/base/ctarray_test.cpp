#include "frame/source/base/ctarray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

template <typename T>
std::vector<T> taValues(CmTContainer<T>& array) {
    std::vector<T> values;
    std::unique_ptr<CmTIterator<T>> iterator = array.newIterator();
    while (!iterator->isDone())
        values.push_back(*iterator->next());
    return values;
}

// Ordered by key only; equal only when key and arrival both match.
struct TaRecord {
    int key = 0;
    int arrival = 0;

    bool operator<(const TaRecord& other) const { return key < other.key; }
    bool operator==(const TaRecord& other) const {
        return key == other.key && arrival == other.arrival;
    }
};

// Can refuse the block allocations of growth.
class TaRefusingArray : public CmTArray<int> {
public:
    using CmTArray<int>::CmTArray;
    bool refuse = false;

protected:
    int* allocateValues(std::int32_t n) override {
        return refuse ? nullptr : CmTArray<int>::allocateValues(n);
    }
};

// Refuses every value above 100 and places the others as the base does.
class TaCappedArray : public CmTOrderedArray<int> {
public:
    std::int32_t findInsertPosition(const int& value) const override {
        return value > 100 ? -1 : CmTOrderedArray<int>::findInsertPosition(value);
    }
};

// --- growth -------------------------------------------------------------------------

struct TaGrowthCase {
    const char* label;
    std::int32_t initialCapacity;
    std::int32_t step;
    int adds;
    int accepted;
    std::int32_t finalCapacity;
};

TEST(TArrayGrowth, CapacityFollowsTheGrowthStep) {
    const TaGrowthCase cases[] = {
        {"FixedRefusesPastCapacity", 2, 0, 3, 2, 2},
        {"DefaultStepTen", 0, 10, 11, 11, 20},
        {"GrowsByStep", 1, 3, 5, 5, 7},
        {"NegativeCapacityAndStepActAsZero", -4, -2, 1, 0, 0},
        {"StepPastTheLimitIsRefused", 1, std::numeric_limits<std::int32_t>::max(), 2, 1, 1},
    };
    for (const TaGrowthCase& c : cases) {
        SCOPED_TRACE(c.label);
        CmTArray<int> array(c.initialCapacity, c.step);
        int accepted = 0;
        for (int i = 0; i < c.adds; ++i) {
            if (array.add(i * 10)) ++accepted;
        }
        EXPECT_EQ(accepted, c.accepted);
        EXPECT_EQ(array.getCount(), c.accepted);
        EXPECT_EQ(array.capacity(), c.finalCapacity);
        std::vector<int> expected;
        for (int i = 0; i < c.accepted; ++i)
            expected.push_back(i * 10);
        EXPECT_EQ(taValues(array), expected);
    }
}

TEST(TArrayGrowth, RefusedAllocationLeavesTheArrayUnchanged) {
    TaRefusingArray array(2, 5);
    ASSERT_TRUE(array.add(1));
    ASSERT_TRUE(array.add(2));
    array.refuse = true;
    EXPECT_FALSE(array.add(3));
    EXPECT_FALSE(array.insertAt(0, 3));
    EXPECT_EQ(array.capacity(), 2);
    EXPECT_EQ(taValues(array), (std::vector<int>{1, 2}));
    array.refuse = false;
    EXPECT_TRUE(array.add(3));
    EXPECT_EQ(array.capacity(), 7);
}

TEST(TArrayGrowth, AddingAnElementOfTheArrayItselfSurvivesTheGrowth) {
    // Long enough to live on the heap: a copy from the freed block would be caught.
    const std::string text = "a value long enough to need its own allocation";
    CmTArray<std::string> array(1, 1);
    ASSERT_TRUE(array.add(text));
    ASSERT_TRUE(array.add(*array.at(0)));
    ASSERT_TRUE(array.insertAt(0, *array.at(1)));
    EXPECT_EQ(taValues(array), (std::vector<std::string>{text, text, text}));
}

// --- spare element ------------------------------------------------------------------

TEST(TArraySpare, OutOfRangeAndMissesGiveASpareThatWritesCannotReach) {
    CmTArray<int> array;
    for (int value : {5, 6, 7})
        ASSERT_TRUE(array.add(value));
    std::unique_ptr<CmTIterator<int>> iterator = array.newIterator();
    iterator->last();
    iterator->next();  // now past the end

    int* const spares[] = {array.at(-1),        array.at(3),      array.at(1000),
                           array.find(42),      iterator->next(), iterator->current(),
                           iterator->previous()};
    for (int* spare : spares) {
        ASSERT_NE(spare, nullptr);
        EXPECT_TRUE(std::less<int*>{}(spare, array.at(0)) || std::less<int*>{}(array.at(2), spare));
        *spare = 99;
    }
    EXPECT_EQ(taValues(array), (std::vector<int>{5, 6, 7}));
    EXPECT_EQ(*array.at(-1), 0);  // reset each time it is handed out
    EXPECT_EQ(*array.find(99), 0);
    EXPECT_FALSE(array.contains(99));
}

TEST(TArraySpare, EmptyArrayIteratorIsDoneAndGivesTheSpare) {
    CmTArray<int> array;
    std::unique_ptr<CmTIterator<int>> iterator = array.newIterator();
    EXPECT_TRUE(iterator->isDone());
    int* spare = iterator->next();
    ASSERT_NE(spare, nullptr);
    EXPECT_EQ(*spare, 0);
    iterator->last();
    EXPECT_TRUE(iterator->isDone());
    EXPECT_EQ(iterator->previous(), spare);
}

// --- insertion, removal, look-up ----------------------------------------------------

TEST(TArrayEdit, InsertAtAndRemoveAtShiftTheValues) {
    CmTArray<int> array(0, 2);
    EXPECT_TRUE(array.insertAt(0, 2));
    EXPECT_TRUE(array.insertAt(1, 4));  // at the count: appends
    EXPECT_TRUE(array.insertAt(0, 1));
    EXPECT_TRUE(array.insertAt(2, 3));
    EXPECT_FALSE(array.insertAt(5, 9));
    EXPECT_FALSE(array.insertAt(-1, 9));
    EXPECT_EQ(taValues(array), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_FALSE(array.removeAt(4));
    EXPECT_FALSE(array.removeAt(-1));
    EXPECT_TRUE(array.removeAt(1));
    EXPECT_EQ(taValues(array), (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(array.capacity(), 4);
    array.removeAll();
    EXPECT_TRUE(array.isEmpty());
    EXPECT_EQ(array.capacity(), 4);
}

TEST(TArrayEdit, LookUpsByEquality) {
    CmTArray<int> array;
    for (int value : {4, 8, 4, 2})
        ASSERT_TRUE(array.add(value));
    EXPECT_EQ(array.indexOf(4), 0);
    EXPECT_EQ(array.indexOf(2), 3);
    EXPECT_EQ(array.indexOf(3), -1);
    EXPECT_EQ(array.countEqual(4), 2);
    EXPECT_TRUE(array.contains(8));
    EXPECT_EQ(array.find(8), array.at(1));
    *array.find(8) = 9;  // a found element is the stored one
    EXPECT_EQ(taValues(array), (std::vector<int>{4, 9, 4, 2}));
    EXPECT_TRUE(array.remove(4));
    EXPECT_FALSE(array.remove(7));
    EXPECT_EQ(taValues(array), (std::vector<int>{9, 4, 2}));
}

TEST(TArrayEdit, FreedSlotsLetGoOfWhatTheyHeld) {
    auto first = std::make_shared<int>(1);
    auto second = std::make_shared<int>(2);
    auto third = std::make_shared<int>(3);
    CmTArray<std::shared_ptr<int>> array(4, 0);
    for (const auto& value : {first, second, third})
        ASSERT_TRUE(array.add(value));
    EXPECT_EQ(first.use_count(), 2);
    EXPECT_TRUE(array.removeAt(0));
    EXPECT_EQ(first.use_count(), 1);
    EXPECT_EQ(third.use_count(), 2);  // moved down, not copied
    EXPECT_TRUE(array.remove(third));
    EXPECT_EQ(third.use_count(), 1);
    array.removeAll();
    EXPECT_EQ(second.use_count(), 1);
    EXPECT_EQ(array.capacity(), 4);
}

TEST(TArrayEdit, RemoveAtIteratorLetsTheWalkContinue) {
    CmTArray<int> array;
    for (int value = 1; value <= 6; ++value)
        ASSERT_TRUE(array.add(value));
    std::unique_ptr<CmTIterator<int>> iterator = array.newIterator();
    while (!iterator->isDone()) {
        if (*iterator->current() % 2 == 0)
            EXPECT_TRUE(array.removeAtIterator(*iterator));
        else
            iterator->next();
    }
    EXPECT_FALSE(array.removeAtIterator(*iterator));
    EXPECT_EQ(taValues(array), (std::vector<int>{1, 3, 5}));

    CmTArray<int> other;
    ASSERT_TRUE(other.add(1));
    std::unique_ptr<CmTIterator<int>> foreign = other.newIterator();
    EXPECT_FALSE(array.removeAtIterator(*foreign));
    EXPECT_EQ(array.getCount(), 3);
}

TEST(TArrayIteration, NextWalksForwardsAndPreviousBackwards) {
    CmTArray<int> array;
    for (int value : {1, 2, 3})
        ASSERT_TRUE(array.add(value));
    std::unique_ptr<CmTIterator<int>> iterator = array.newIterator();
    EXPECT_EQ(iterator->getContainer(), &array);
    EXPECT_EQ(iterator->current(), array.at(0));
    iterator->last();
    std::vector<int> backwards;
    while (!iterator->isDone())
        backwards.push_back(*iterator->previous());
    EXPECT_EQ(backwards, (std::vector<int>{3, 2, 1}));
    iterator->first();
    EXPECT_EQ(*iterator->next(), 1);
    EXPECT_EQ(*iterator->current(), 2);
}

// --- copies and kinds ---------------------------------------------------------------

TEST(TArrayCopy, CopyAndAssignmentCopyTheValues) {
    CmTArray<double> source(3, 4);
    for (double value : {1.5, 2.5})
        ASSERT_TRUE(source.add(value));
    CmTArray<double> copy(source);
    EXPECT_EQ(copy.capacity(), 3);
    EXPECT_EQ(copy.getGrowthStep(), 4);
    *copy.at(0) = 9.0;
    EXPECT_EQ(*source.at(0), 1.5);

    CmTArray<double> assigned(10, 1);
    ASSERT_TRUE(assigned.add(7.0));
    assigned = source;
    EXPECT_EQ(taValues(assigned), (std::vector<double>{1.5, 2.5}));
    EXPECT_EQ(assigned.capacity(), 3);
    EXPECT_EQ(assigned.getGrowthStep(), 4);
    const CmTArray<double>& same = assigned;
    assigned = same;
    EXPECT_EQ(taValues(assigned), (std::vector<double>{1.5, 2.5}));

    CmTArray<double> empty(0, 0);
    assigned = empty;
    EXPECT_TRUE(assigned.isEmpty());
    EXPECT_FALSE(assigned.add(1.0));
}

TEST(TArrayCopy, CreateMakesAnEmptyArrayOfTheSameKind) {
    CmTArray<int> plain(5, 0);
    ASSERT_TRUE(plain.add(1));
    std::unique_ptr<CmTContainer<int>> made = plain.create();
    EXPECT_TRUE(made->isEmpty());
    EXPECT_EQ(made->capacity(), 0);
    auto* madeArray = dynamic_cast<CmTArray<int>*>(made.get());
    ASSERT_NE(madeArray, nullptr);
    EXPECT_EQ(madeArray->getGrowthStep(), 10);
    EXPECT_EQ(dynamic_cast<CmTOrderedArray<int>*>(made.get()), nullptr);

    CmTOrderedArray<int> ordered;
    std::unique_ptr<CmTContainer<int>> madeOrdered = ordered.create();
    EXPECT_NE(dynamic_cast<CmTOrderedArray<int>*>(madeOrdered.get()), nullptr);
}

// --- ordered ------------------------------------------------------------------------

TEST(TOrderedArray, KeepsAscendingOrderAndArrivalOrderOfEqualKeys) {
    std::mt19937 random(2116);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        CmTOrderedArray<TaRecord> array(0, 1 + static_cast<std::int32_t>(random() % 5));
        std::vector<TaRecord> model;
        const int elements = static_cast<int>(random() % 150);
        const unsigned keyRange = 1 + random() % 15;
        for (int arrival = 0; arrival < elements; ++arrival) {
            TaRecord record{static_cast<int>(random() % keyRange), arrival};
            model.push_back(record);
            ASSERT_TRUE(array.add(record));
        }
        std::stable_sort(model.begin(), model.end());
        EXPECT_EQ(taValues(array), model);
        // Look-ups go by key and end at the first record of it.
        for (int key = -1; key <= static_cast<int>(keyRange); ++key) {
            auto first = std::lower_bound(model.begin(), model.end(), TaRecord{key, 0});
            const bool present = first != model.end() && first->key == key;
            const TaRecord probe{key, -1};
            EXPECT_EQ(array.indexOf(probe), present ? first - model.begin() : -1) << key;
            EXPECT_EQ(array.contains(probe), present) << key;
            EXPECT_EQ(array.countEqual(probe),
                      std::count_if(model.begin(), model.end(),
                                    [&](const TaRecord& r) { return r.key == key; }))
                << key;
            if (present) {
                EXPECT_EQ(array.find(probe)->arrival, first->arrival) << key;
            }
        }
    }
}

TEST(TOrderedArray, RemoveTakesTheFirstRecordOfTheKey) {
    CmTOrderedArray<TaRecord> array;
    for (TaRecord record : {TaRecord{5, 0}, TaRecord{1, 1}, TaRecord{5, 2}, TaRecord{9, 3}})
        ASSERT_TRUE(array.add(record));
    EXPECT_TRUE(array.remove(TaRecord{5, -1}));
    EXPECT_EQ(taValues(array), (std::vector<TaRecord>{{1, 1}, {5, 2}, {9, 3}}));
    EXPECT_FALSE(array.remove(TaRecord{4, 0}));
    EXPECT_TRUE(array.removeAt(0));
    EXPECT_EQ(array.find(TaRecord{1, 1})->arrival, 0);  // the spare
}

TEST(TOrderedArray, InsertPositionTiesAndRefusal) {
    CmTOrderedArray<double> array(0, 10);
    EXPECT_EQ(array.findInsertPosition(3.0), 0);
    for (double value : {2.0, 1.0, 3.0, 2.0})
        ASSERT_TRUE(array.add(value));
    EXPECT_EQ(taValues(array), (std::vector<double>{1.0, 2.0, 2.0, 3.0}));
    EXPECT_EQ(array.findInsertPosition(0.5), 0);
    EXPECT_EQ(array.findInsertPosition(1.0), 1);
    EXPECT_EQ(array.findInsertPosition(2.0), 3);
    EXPECT_EQ(array.findInsertPosition(3.0), 4);

    CmTOrderedArray<double> fixed(1, 0);
    ASSERT_TRUE(fixed.add(1.0));
    EXPECT_FALSE(fixed.add(0.5));

    TaCappedArray capped;
    EXPECT_TRUE(capped.add(50));
    EXPECT_FALSE(capped.add(500));
    EXPECT_TRUE(capped.add(7));
    EXPECT_EQ(taValues(capped), (std::vector<int>{7, 50}));

    CmTOrderedArray<double> copy(array);
    EXPECT_EQ(taValues(copy), taValues(array));
}

}  // namespace
