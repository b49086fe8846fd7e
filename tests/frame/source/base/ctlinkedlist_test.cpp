#include "frame/source/base/ctlinkedlist.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

template <typename T>
std::vector<T> tlValues(CmTContainer<T>& list) {
    std::vector<T> values;
    std::unique_ptr<CmTIterator<T>> iterator = list.newIterator();
    while (!iterator->isDone())
        values.push_back(*iterator->next());
    return values;
}

// Walking backwards from the tail must meet the same values as walking forwards.
template <typename T>
void tlExpectConsistent(CmTContainer<T>& list) {
    std::vector<T> forwards = tlValues(list);
    std::vector<T> backwards;
    std::unique_ptr<CmTIterator<T>> iterator = list.newIterator();
    iterator->last();
    while (!iterator->isDone())
        backwards.insert(backwards.begin(), *iterator->previous());
    EXPECT_EQ(forwards, backwards);
    EXPECT_EQ(static_cast<std::int32_t>(forwards.size()), list.getCount());
}

TEST(TLinkedList, AppendsPrependsAndIndexes) {
    CmTLinkedList<long> list;
    EXPECT_TRUE(list.add(2));
    EXPECT_TRUE(list.append(3));
    EXPECT_TRUE(list.prepend(1));
    EXPECT_TRUE(list.add(2));  // no duplicate check
    EXPECT_EQ(tlValues(list), (std::vector<long>{1, 2, 3, 2}));
    EXPECT_EQ(*list.at(2), 3);
    EXPECT_EQ(list.countEqual(2), 2);
    EXPECT_TRUE(list.contains(3));
    EXPECT_EQ(list.find(3), list.at(2));
    tlExpectConsistent(list);
}

TEST(TLinkedList, MissesGiveTheSpareAndDoneIteratorsGiveNull) {
    CmTLinkedList<long> list;
    ASSERT_TRUE(list.add(7));
    long* spare = list.at(1);
    ASSERT_NE(spare, nullptr);
    *spare = 99;
    EXPECT_EQ(*list.at(-1), 0);
    EXPECT_EQ(*list.find(42), 0);
    EXPECT_EQ(tlValues(list), (std::vector<long>{7}));
    std::unique_ptr<CmTIterator<long>> iterator = list.newIterator();
    iterator->next();
    EXPECT_TRUE(iterator->isDone());
    EXPECT_EQ(iterator->next(), nullptr);
    EXPECT_EQ(iterator->current(), nullptr);
}

TEST(TLinkedList, RemovalsKeepHeadTailAndCount) {
    CmTLinkedList<int> list;
    for (int value : {1, 2, 3, 2, 4})
        ASSERT_TRUE(list.add(value));
    EXPECT_TRUE(list.remove(2));  // the first 2
    EXPECT_EQ(tlValues(list), (std::vector<int>{1, 3, 2, 4}));
    EXPECT_FALSE(list.remove(9));
    EXPECT_TRUE(list.removeAt(3));  // the tail
    EXPECT_FALSE(list.removeAt(3));
    EXPECT_FALSE(list.removeAt(-1));
    tlExpectConsistent(list);
    ASSERT_TRUE(list.add(5));  // after the new tail
    EXPECT_TRUE(list.removeAt(0));
    EXPECT_EQ(tlValues(list), (std::vector<int>{3, 2, 5}));
    tlExpectConsistent(list);
    list.removeAll();
    EXPECT_TRUE(list.isEmpty());
    EXPECT_TRUE(list.newIterator()->isDone());
    ASSERT_TRUE(list.add(6));
    EXPECT_EQ(tlValues(list), (std::vector<int>{6}));
}

TEST(TLinkedList, RemoveAtIteratorLetsTheWalkContinue) {
    CmTLinkedList<int> list;
    for (int value = 1; value <= 6; ++value)
        ASSERT_TRUE(list.add(value));
    std::unique_ptr<CmTIterator<int>> iterator = list.newIterator();
    while (!iterator->isDone()) {
        if (*iterator->current() % 2 == 0)
            EXPECT_TRUE(list.removeAtIterator(*iterator));
        else
            iterator->next();
    }
    EXPECT_FALSE(list.removeAtIterator(*iterator));
    EXPECT_EQ(tlValues(list), (std::vector<int>{1, 3, 5}));
    tlExpectConsistent(list);

    CmTLinkedList<int> other;
    ASSERT_TRUE(other.add(1));
    std::unique_ptr<CmTIterator<int>> foreign = other.newIterator();
    EXPECT_FALSE(list.removeAtIterator(*foreign));
    EXPECT_EQ(list.getCount(), 3);
}

TEST(TLinkedList, CreateMakesAnEmptyList) {
    CmTLinkedList<int> list;
    ASSERT_TRUE(list.add(1));
    std::unique_ptr<CmTContainer<int>> made = list.create();
    EXPECT_TRUE(made->isEmpty());
    EXPECT_NE(dynamic_cast<CmTLinkedList<int>*>(made.get()), nullptr);
}

}  // namespace
