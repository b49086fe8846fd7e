#include "frame/source/collect/cmhashtable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/collect/cmseek.h"
#include "tests/support/containerprobe.h"

namespace {

using TestSupport::Probe;
using TestSupport::valuesOf;

// A probe that lands in the bucket its value names (value modulo the bucket count).
class HashTableValueProbe : public Probe {
public:
    using Probe::Probe;
    CmObject* clone() const override { return new HashTableValueProbe(*this); }
    std::uint32_t hash(std::uint32_t modulus) const override {
        return modulus ? static_cast<std::uint32_t>(value) % modulus : 0;
    }
};

// A probe whose hash ignores the modulus.
class HashTableWildProbe : public Probe {
public:
    using Probe::Probe;
    std::uint32_t hash(std::uint32_t) const override { return 0xFFFFFFF0u + 7u; }
};

std::vector<CmRef<HashTableValueProbe>> makeHashProbes(const std::vector<int>& values) {
    return TestSupport::makeProbes<HashTableValueProbe>(values);
}

TEST(HashTable, TheSameElementTwiceIsKeptAndRemoveTakesTheFirst) {
    CmHashTable table(10);
    CmRef<HashTableValueProbe> first(new HashTableValueProbe(7, 1));
    CmRef<HashTableValueProbe> second(new HashTableValueProbe(7, 2));
    ASSERT_TRUE(table.add(first.get()));
    ASSERT_TRUE(table.add(second.get()));
    ASSERT_TRUE(table.add(first.get()));  // the very same object again
    EXPECT_EQ(table.getCount(), 3);
    EXPECT_EQ(TestSupport::tagsOf(table), (std::vector<int>{1, 2, 1}));
    HashTableValueProbe seven(7);
    EXPECT_EQ(table.findEqual(&seven), first.get());
    EXPECT_EQ(table.countEqual(&seven), 3);
    EXPECT_TRUE(table.remove(&seven));
    EXPECT_EQ(TestSupport::tagsOf(table), (std::vector<int>{2, 1}));
    EXPECT_EQ(table.findEqual(&seven), second.get());
    EXPECT_TRUE(table.remove(first.get()));  // equal to the second: it goes first
    EXPECT_EQ(TestSupport::tagsOf(table), (std::vector<int>{1}));
}

TEST(HashTable, IteratesBucketByBucketInOrderOfAddition) {
    CmHashTable table(4);
    std::vector<CmRef<HashTableValueProbe>> probes = makeHashProbes({5, 2, 9, 4, 1, 6, 13});
    TestSupport::addEach(table, probes);
    // Buckets: 0: 4; 1: 5 9 1 13; 2: 2 6.
    EXPECT_EQ(valuesOf(table), (std::vector<int>{4, 5, 9, 1, 13, 2, 6}));
    EXPECT_EQ(TestSupport::valuesBackwardsOf(table), (std::vector<int>{6, 2, 13, 1, 9, 5, 4}));
    EXPECT_EQ(table.capacity(), 4);
    TestSupport::expectWalksAgree(table);
}

TEST(HashTable, LookUpsSearchOneBucketAndCountSearchesAll) {
    CmHashTable table(10);
    std::vector<CmRef<HashTableValueProbe>> probes = makeHashProbes({3, 13, 23});
    TestSupport::addEach(table, probes);
    // A probe equal in value but hashing by address: it looks in some other bucket.
    CmRef<Probe> plainThree(new Probe(3));
    HashTableValueProbe three(3);
    EXPECT_EQ(table.findEqual(&three), probes[0].get());
    EXPECT_TRUE(table.containsEqual(&three));
    EXPECT_EQ(table.countEqual(plainThree.get()), 1);  // over every bucket
    EXPECT_TRUE(table.contains(probes[2].get()));
    EXPECT_FALSE(table.contains(&three));  // equal, but not that object
    EXPECT_EQ(table.findEqual(nullptr), nullptr);
    EXPECT_FALSE(table.contains(nullptr));
    EXPECT_FALSE(table.add(nullptr));
    EXPECT_FALSE(table.remove(nullptr));
    HashTableValueProbe four(4);
    EXPECT_FALSE(table.remove(&four));
    EXPECT_EQ(table.getCount(), 3);
}

TEST(HashTable, ResizeToZeroKeepsEveryElementInIterationOrder) {
    CmHashTable table(5);
    std::vector<CmRef<HashTableValueProbe>> probes = makeHashProbes({7, 3, 12, 5, 8, 0});
    TestSupport::addEach(table, probes);
    const std::vector<CmObject*> before = TestSupport::elementsOf(table);
    EXPECT_TRUE(table.resize(0));
    EXPECT_EQ(table.capacity(), 1);
    EXPECT_EQ(table.getCount(), 6);
    EXPECT_EQ(TestSupport::elementsOf(table), before);
    EXPECT_TRUE(table.resize(3));
    // Before: 5 0 7 12 3 8. Now 0: 0 12 3; 1: 7; 2: 5 8 (each in the former order).
    EXPECT_EQ(valuesOf(table), (std::vector<int>{0, 12, 3, 7, 5, 8}));
    HashTableValueProbe twelve(12);
    EXPECT_EQ(table.findEqual(&twelve), probes[2].get());
    TestSupport::expectWalksAgree(table);
}

TEST(HashTable, ATableWithoutBucketsRefusesEverything) {
    for (std::int32_t buckets : {0, -3}) {
        CmHashTable table(buckets);
        CmRef<HashTableValueProbe> probe(new HashTableValueProbe(1));
        EXPECT_EQ(table.capacity(), 0);
        EXPECT_FALSE(table.add(probe.get()));
        EXPECT_EQ(table.findEqual(probe.get()), nullptr);
        EXPECT_FALSE(table.remove(probe.get()));
        EXPECT_EQ(table.countEqual(probe.get()), 0);
        TestSupport::expectEmptyWalk(table);
        EXPECT_EQ(probe->getRefCount(), 1);
        // resize gives it buckets.
        EXPECT_TRUE(table.resize(2));
        EXPECT_TRUE(table.add(probe.get()));
    }
}

TEST(HashTable, AHashOutOfRangeStaysInsideTheBuckets) {
    CmHashTable table(10);
    CmRef<HashTableWildProbe> wild(new HashTableWildProbe(1));
    ASSERT_TRUE(table.add(wild.get()));
    EXPECT_EQ(table.findEqual(wild.get()), wild.get());
    EXPECT_TRUE(table.contains(wild.get()));
    EXPECT_TRUE(table.resize(7));
    EXPECT_TRUE(table.remove(wild.get()));
    EXPECT_TRUE(table.isEmpty());
}

TEST(HashTable, RemovalsByPositionAndDuringAWalk) {
    CmHashTable table(3);
    std::vector<CmRef<HashTableValueProbe>> probes = makeHashProbes({1, 2, 3, 4, 5, 6, 7, 8});
    TestSupport::addEach(table, probes);
    TestSupport::removeWhileWalking(table, TestSupport::isEven);
    EXPECT_EQ(valuesOf(table), (std::vector<int>{3, 1, 7, 5}));
    EXPECT_TRUE(table.removeAt(1));
    EXPECT_EQ(valuesOf(table), (std::vector<int>{3, 7, 5}));
    EXPECT_FALSE(table.removeAt(3));
    // An iterator of another container: the object is found by identity.
    CmLinkedList list;
    list.add(probes[4].get());
    std::unique_ptr<CmIterator> foreign = list.newIterator();
    EXPECT_TRUE(table.removeAtIterator(*foreign));
    EXPECT_EQ(valuesOf(table), (std::vector<int>{3, 7}));
    EXPECT_FALSE(table.removeAtIterator(*foreign));
    // Iterating backwards while removing works as well.
    std::unique_ptr<CmIterator> iterator = table.newIterator();
    iterator->last();
    EXPECT_TRUE(table.removeAtIterator(*iterator));
    EXPECT_TRUE(iterator->isDone());
    EXPECT_EQ(valuesOf(table), (std::vector<int>{3}));
}

TEST(HashTable, OwnershipModesOnInsertionAndEveryRemoval) {
    using Remove = void (*)(CmHashTable&, Probe*);
    const std::pair<const char*, Remove> removals[] = {
        {"Remove", [](CmHashTable& t, Probe* e) { EXPECT_TRUE(t.remove(e)); }},
        {"RemoveAt", [](CmHashTable& t, Probe*) { EXPECT_TRUE(t.removeAt(1)); }},
        {"RemoveAtIterator",
         [](CmHashTable& t, Probe*) {
             std::unique_ptr<CmIterator> iterator = t.newIterator();
             iterator->next();
             EXPECT_TRUE(t.removeAtIterator(*iterator));
         }},
        {"RemoveAll", [](CmHashTable& t, Probe*) { t.removeAll(); }},
    };
    for (const TestSupport::ModeCase& mode : TestSupport::kModeCases) {
        for (const auto& [label, removal] : removals) {
            SCOPED_TRACE(std::string(mode.label) + " " + label);
            CmRef<HashTableValueProbe> other(new HashTableValueProbe(10));
            CmRef<HashTableValueProbe> element(new HashTableValueProbe(21));
            {
                CmHashTable table(10);
                table.setOwnership(mode.mode);
                ASSERT_TRUE(table.add(TestSupport::handIn(table, other.get())));
                ASSERT_TRUE(table.add(TestSupport::handIn(table, element.get())));
                const int before = element->getRefCount();
                EXPECT_EQ(before, 1 + (mode.mode == kCmOwning ? 1 : 0) + mode.insertDelta);
                removal(table, element.get());
                EXPECT_EQ(element->getRefCount(), before + mode.removeDelta);
                EXPECT_EQ(table.capacity(), 10);  // the buckets stay
            }
            EXPECT_EQ(other->getRefCount(), 1);
            EXPECT_EQ(element->getRefCount(), 1);
        }
    }
}

TEST(HashTable, CopiesTakeTheBucketsAndTheMode) {
    for (const TestSupport::ModeCase& mode : TestSupport::kModeCases) {
        SCOPED_TRACE(mode.label);
        CmHashTable source(7);
        source.setOwnership(mode.mode);
        std::vector<CmRef<HashTableValueProbe>> probes = makeHashProbes({1, 8, 2});
        for (const auto& probe : probes)
            ASSERT_TRUE(source.add(TestSupport::handIn(source, probe.get())));
        CmHashTable copy(source);
        CmRef<CmObject> cloned(source.clone());
        auto* clone = dynamic_cast<CmHashTable*>(cloned.get());
        ASSERT_NE(clone, nullptr);
        CmHashTable assigned(2);
        assigned = source;
        for (const CmHashTable* made : {&copy, clone, &assigned}) {
            EXPECT_EQ(made->capacity(), 7);
            EXPECT_EQ(made->getOwnership(), mode.mode);
            EXPECT_EQ(valuesOf(*made), (std::vector<int>{1, 8, 2}));
            EXPECT_EQ(made->at(0) == probes[0].get(), mode.mode != kCmOwning);
        }
        const CmHashTable& same = assigned;
        assigned = same;
        EXPECT_EQ(valuesOf(assigned), (std::vector<int>{1, 8, 2}));
    }
}

TEST(HashTable, BuiltFromAContainerTakesABucketPerElementAndAtLeastOne) {
    CmLinkedList list;
    std::vector<CmRef<HashTableValueProbe>> probes = makeHashProbes({4, 5, 6});
    TestSupport::addEach(list, probes);
    CmHashTable fromList(list);
    EXPECT_EQ(fromList.capacity(), 3);
    EXPECT_EQ(valuesOf(fromList), (std::vector<int>{6, 4, 5}));
    CmLinkedList empty;
    CmHashTable fromEmpty(empty);
    EXPECT_EQ(fromEmpty.capacity(), 1);
    EXPECT_TRUE(fromEmpty.add(probes[0].get()));
}

TEST(HashTable, ClassRecordAndCreationByName) {
    CmRef<CmObject> made(createObjectByName("CmHashTable"));
    ASSERT_TRUE(made);
    auto* table = dynamic_cast<CmHashTable*>(made.get());
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->capacity(), 10);
    EXPECT_TRUE(table->isEmpty());
    EXPECT_TRUE(table->isA("CmContainer"));
    EXPECT_TRUE(table->isA("CmObject"));
    EXPECT_FALSE(table->isTypeOf("CmContainer"));
}

// --- the iterator positioning helpers -------------------------------------------------

TEST(IteratorPositioning, SeekAdvanceRetreatAndFindEqual) {
    CmLinkedList list;
    std::vector<CmRef<Probe>> probes = TestSupport::appendNew(list, {1, 2, 3, 2, 5});
    std::unique_ptr<CmIterator> iterator = list.newIterator();
    EXPECT_TRUE(seekTo(*iterator, probes[2].get()));
    EXPECT_EQ(iterator->current(), probes[2].get());
    CmRef<Probe> stranger(new Probe(2));
    EXPECT_TRUE(seekTo(*iterator, stranger.get()));  // identity only: runs out
    EXPECT_TRUE(iterator->isDone());

    iterator->first();
    EXPECT_EQ(advanceBy(*iterator, 3), probes[3].get());
    EXPECT_EQ(retreatBy(*iterator, 2), probes[1].get());
    EXPECT_EQ(advanceBy(*iterator, 10), nullptr);

    iterator->first();
    Probe two(2);
    EXPECT_EQ(findNextEqual(*iterator, &two), probes[1].get());
    EXPECT_EQ(iterator->current(), probes[2].get());  // one past it
    EXPECT_EQ(findNextEqual(*iterator, &two), probes[3].get());
    EXPECT_EQ(findNextEqual(*iterator, &two), nullptr);
    EXPECT_TRUE(iterator->isDone());

    iterator->last();
    EXPECT_EQ(findPreviousEqual(*iterator, &two), probes[3].get());
    EXPECT_EQ(iterator->current(), probes[2].get());
    Probe nine(9);
    EXPECT_EQ(findPreviousEqual(*iterator, &nine), nullptr);
}

}  // namespace
