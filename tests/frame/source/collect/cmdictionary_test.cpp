#include "frame/source/collect/cmdictionary.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/base/cmlinkedlist.h"
#include "tests/support/containerprobe.h"

namespace {

using TestSupport::Probe;

// A key equal, ordered and hashed by its value.
class DictionaryKey : public Probe {
public:
    using Probe::Probe;
    CmObject* clone() const override { return new DictionaryKey(*this); }
    std::uint32_t hash(std::uint32_t modulus) const override {
        return modulus ? static_cast<std::uint32_t>(value) % modulus : 0;
    }
};

// An association whose destruction is counted.
class DictionaryCountedAssociation : public CmAssociation {
public:
    DictionaryCountedAssociation(CmObject* key, CmObject* value, int* destroyedCounter)
        : CmAssociation(key, value), destroyed(destroyedCounter) {}
    ~DictionaryCountedAssociation() override { ++*destroyed; }

private:
    int* destroyed;
};

// Keys and values the test holds one reference to; `handIn` gives the dictionary a
// reference of its own in the modes that take one over (1 and 2).
struct DictionaryEntry {
    CmRef<DictionaryKey> key;
    CmRef<Probe> value;

    DictionaryEntry(int keyValue, int valueValue)
        : key(new DictionaryKey(keyValue)), value(new Probe(valueValue)) {}
    void handIn(const CmContainer& dictionary) const {
        const std::uint16_t mode = dictionary.getOwnership();
        if (mode == kCmOwning || mode == kCmSharing) {
            key->addRefCount();
            value->addRefCount();
        }
    }
};

template <class D>
class DictionaryKinds : public ::testing::Test {};

using DictionaryTypes = ::testing::Types<CmHashDictionary, CmDictionary, CmBTreeDictionary>;

struct DictionaryKindNames {
    template <class T>
    static std::string GetName(int) {
        if (std::is_same_v<T, CmHashDictionary>) return "Hash";
        if (std::is_same_v<T, CmDictionary>) return "List";
        return "Tree";
    }
};

TYPED_TEST_SUITE(DictionaryKinds, DictionaryTypes, DictionaryKindNames);

// The keys' values in iteration order.
std::vector<int> dictionaryKeysOf(const CmContainer& dictionary) {
    std::vector<int> keys;
    for (CmObject* element : TestSupport::elementsOf(dictionary))
        keys.push_back(TestSupport::valueOf(static_cast<CmAssociation*>(element)->getKey()));
    return keys;
}

TYPED_TEST(DictionaryKinds, LookUpsFindTheAssociationOfAnEqualKey) {
    TypeParam dictionary;
    DictionaryEntry a(3, 30);
    DictionaryEntry b(1, 10);
    DictionaryEntry c(13, 130);
    for (const DictionaryEntry* e : {&a, &b, &c})
        ASSERT_TRUE(dictionary.addKeyValue(e->key.get(), e->value.get()));
    EXPECT_EQ(dictionary.getCount(), 3);

    DictionaryKey three(3);  // equal to a's key, another object
    CmAssociation* found = dictionary.findAssociation(&three);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->getKey(), a.key.get());
    EXPECT_EQ(dictionary.getValue(&three), a.value.get());
    EXPECT_EQ(dictionary.getKey(&three), a.key.get());  // the stored key
    EXPECT_TRUE(dictionary.containsKey(&three));
    EXPECT_EQ(dictionary.countKey(&three), 1);
    // The container slots answer by key.
    EXPECT_EQ(dictionary.findEqual(&three), a.key.get());
    EXPECT_TRUE(dictionary.containsEqual(&three));
    EXPECT_EQ(dictionary.countEqual(&three), 1);

    DictionaryKey missing(4);
    EXPECT_EQ(dictionary.findAssociation(&missing), nullptr);
    EXPECT_EQ(dictionary.getValue(&missing), nullptr);
    EXPECT_EQ(dictionary.getKey(&missing), nullptr);
    EXPECT_FALSE(dictionary.containsKey(&missing));
    EXPECT_EQ(dictionary.countKey(&missing), 0);
    EXPECT_FALSE(dictionary.removeKey(&missing));
    EXPECT_EQ(dictionary.getValue(nullptr), nullptr);
    EXPECT_FALSE(dictionary.removeKey(nullptr));
}

TYPED_TEST(DictionaryKinds, ADuplicateKeyIsRefusedAndTheCallersObjectsStayUntouched) {
    for (const TestSupport::ModeCase& mode : TestSupport::kModeCases) {
        SCOPED_TRACE(mode.label);
        DictionaryEntry first(5, 50);
        DictionaryEntry second(5, 51);  // an equal key
        int associationsDestroyed = 0;
        CmRef<DictionaryCountedAssociation> offered(new DictionaryCountedAssociation(
            second.key.get(), second.value.get(), &associationsDestroyed));
        {
            TypeParam dictionary;
            dictionary.setOwnership(mode.mode);
            first.handIn(dictionary);
            ASSERT_TRUE(dictionary.addKeyValue(first.key.get(), first.value.get()));

            EXPECT_FALSE(dictionary.addKeyValue(second.key.get(), second.value.get()));
            EXPECT_FALSE(dictionary.add(offered.get()));
            EXPECT_EQ(second.key->getRefCount(), 1);
            EXPECT_EQ(second.value->getRefCount(), 1);
            EXPECT_EQ(offered->getRefCount(), 1);
            EXPECT_EQ(dictionary.getCount(), 1);
            EXPECT_EQ(dictionary.getValue(second.key.get()), first.value.get());
        }
        EXPECT_EQ(associationsDestroyed, 0);
        EXPECT_EQ(first.key->getRefCount(), 1);
        EXPECT_EQ(first.value->getRefCount(), 1);
    }
}

TYPED_TEST(DictionaryKinds, RefusesWhatIsNoAssociationWithAKey) {
    TypeParam dictionary;
    CmRef<DictionaryKey> key(new DictionaryKey(1));
    CmRef<CmAssociation> keyless(new CmAssociation(nullptr, key.get()));
    EXPECT_FALSE(dictionary.add(nullptr));
    EXPECT_FALSE(dictionary.add(key.get()));
    EXPECT_FALSE(dictionary.add(keyless.get()));
    EXPECT_FALSE(dictionary.addKeyValue(nullptr, key.get()));
    EXPECT_TRUE(dictionary.isEmpty());
    EXPECT_EQ(keyless->getRefCount(), 1);
    EXPECT_EQ(key->getRefCount(), 1);
}

TYPED_TEST(DictionaryKinds, RemoveAllInSharingModeReleasesEverythingOnce) {
    DictionaryEntry made(1, 10);
    DictionaryEntry offered(2, 20);
    int associationsDestroyed = 0;
    CmRef<DictionaryCountedAssociation> association(new DictionaryCountedAssociation(
        offered.key.get(), offered.value.get(), &associationsDestroyed));
    TypeParam dictionary;
    dictionary.setOwnership(kCmSharing);
    made.handIn(dictionary);
    offered.handIn(dictionary);
    ASSERT_TRUE(dictionary.addKeyValue(made.key.get(), made.value.get()));
    ASSERT_TRUE(dictionary.add(association.get()));
    EXPECT_EQ(association->getRefCount(), 2);

    dictionary.removeAll();
    EXPECT_TRUE(dictionary.isEmpty());
    EXPECT_EQ(dictionary.getOwnership(), kCmSharing);
    for (const DictionaryEntry* e : {&made, &offered}) {
        EXPECT_EQ(e->key->getRefCount(), 1);
        EXPECT_EQ(e->value->getRefCount(), 1);
    }
    EXPECT_EQ(association->getRefCount(), 1);
    EXPECT_EQ(associationsDestroyed, 0);
    // Still usable, and destruction releases the same way.
    made.handIn(dictionary);
    ASSERT_TRUE(dictionary.addKeyValue(made.key.get(), made.value.get()));
}

TYPED_TEST(DictionaryKinds, RemoveKeyFreesTheAssociationAndInModesOneAndTwoKeyAndValue) {
    for (const TestSupport::ModeCase& mode : TestSupport::kModeCases) {
        SCOPED_TRACE(mode.label);
        DictionaryEntry entry(7, 70);
        int associationsDestroyed = 0;
        TypeParam dictionary;
        dictionary.setOwnership(mode.mode);
        entry.handIn(dictionary);
        auto* association = new DictionaryCountedAssociation(entry.key.get(), entry.value.get(),
                                                             &associationsDestroyed);
        if (mode.mode == kCmSharing) {
            // The dictionary takes a reference of its own; the caller's goes.
            ASSERT_TRUE(dictionary.add(association));
            association->releaseCount();
        } else {
            ASSERT_TRUE(dictionary.add(association));  // handed over
        }
        DictionaryKey seven(7);
        EXPECT_TRUE(dictionary.removeKey(&seven));
        EXPECT_EQ(associationsDestroyed, 1);
        EXPECT_EQ(entry.key->getRefCount(), 1);
        EXPECT_EQ(entry.value->getRefCount(), 1);
        EXPECT_TRUE(dictionary.isEmpty());
        EXPECT_FALSE(dictionary.remove(&seven));  // the slot is removeKey
    }
}

TYPED_TEST(DictionaryKinds, RemoveAtAndRemoveAtIteratorFreeTheAssociationAlone) {
    for (const TestSupport::ModeCase& mode : TestSupport::kModeCases) {
        SCOPED_TRACE(mode.label);
        DictionaryEntry a(1, 10);
        DictionaryEntry b(2, 20);
        int associationsDestroyed = 0;
        TypeParam dictionary;
        dictionary.setOwnership(mode.mode);
        for (const DictionaryEntry* e : {&a, &b}) {
            e->handIn(dictionary);
            auto* association = new DictionaryCountedAssociation(e->key.get(), e->value.get(),
                                                                 &associationsDestroyed);
            ASSERT_TRUE(dictionary.add(association));
            if (mode.mode == kCmSharing) association->releaseCount();
        }
        EXPECT_TRUE(dictionary.removeAt(0));
        EXPECT_EQ(associationsDestroyed, 1);
        std::unique_ptr<CmIterator> iterator = dictionary.newIterator();
        EXPECT_TRUE(dictionary.removeAtIterator(*iterator));
        EXPECT_EQ(associationsDestroyed, 2);
        EXPECT_TRUE(dictionary.isEmpty());
        EXPECT_FALSE(dictionary.removeAt(0));
        EXPECT_EQ(dictionary.getOwnership(), mode.mode);
        // Neither key nor value was released: what was handed in is still held.
        const int held = mode.mode == kCmReferencesOnly ? 1 : 2;
        for (const DictionaryEntry* e : {&a, &b}) {
            EXPECT_EQ(e->key->getRefCount(), held);
            EXPECT_EQ(e->value->getRefCount(), held);
            if (held == 2) {
                e->key->releaseCount();
                e->value->releaseCount();
            }
        }
    }
}

TYPED_TEST(DictionaryKinds, SetValueReleasesTheOldValueInModesOneAndTwo) {
    for (const TestSupport::ModeCase& mode : TestSupport::kModeCases) {
        SCOPED_TRACE(mode.label);
        DictionaryEntry entry(4, 40);
        CmRef<Probe> replacement(new Probe(41));
        {
            TypeParam dictionary;
            dictionary.setOwnership(mode.mode);
            entry.handIn(dictionary);
            ASSERT_TRUE(dictionary.addKeyValue(entry.key.get(), entry.value.get()));
            DictionaryKey stranger(5);
            EXPECT_FALSE(dictionary.setValue(&stranger, replacement.get()));
            if (mode.mode != kCmReferencesOnly) replacement->addRefCount();
            EXPECT_TRUE(dictionary.setValue(entry.key.get(), replacement.get()));
            EXPECT_EQ(entry.value->getRefCount(), 1);
            EXPECT_EQ(replacement->getRefCount(), mode.mode == kCmReferencesOnly ? 1 : 2);
            EXPECT_EQ(dictionary.getValue(entry.key.get()), replacement.get());
        }
        EXPECT_EQ(entry.key->getRefCount(), 1);
        EXPECT_EQ(replacement->getRefCount(), 1);
    }
}

TYPED_TEST(DictionaryKinds, CopiesHoldAssociationsOfTheirOwn) {
    for (const TestSupport::ModeCase& mode : TestSupport::kModeCases) {
        SCOPED_TRACE(mode.label);
        DictionaryEntry a(2, 20);
        DictionaryEntry b(1, 10);
        {
            TypeParam source;
            source.setOwnership(mode.mode);
            a.handIn(source);
            b.handIn(source);
            ASSERT_TRUE(source.addKeyValue(a.key.get(), a.value.get()));
            ASSERT_TRUE(source.addKeyValue(b.key.get(), b.value.get()));
            TypeParam copy(source);
            CmRef<CmObject> cloned(source.clone());
            auto* clone = dynamic_cast<TypeParam*>(cloned.get());
            ASSERT_NE(clone, nullptr);
            TypeParam assigned;
            assigned = source;
            for (const TypeParam* made : {&copy, clone, &assigned}) {
                EXPECT_EQ(made->getOwnership(), mode.mode);
                EXPECT_EQ(dictionaryKeysOf(*made), dictionaryKeysOf(source));
                EXPECT_NE(made->at(0), source.at(0));  // an association of its own
                const bool sameKey = made->getKey(a.key.get()) == a.key.get();
                EXPECT_EQ(sameKey, mode.mode != kCmOwning);
            }
            if (mode.mode == kCmSharing) {
                // Source and three copies each hold a reference.
                EXPECT_EQ(a.key->getRefCount(), 5);
                EXPECT_EQ(a.value->getRefCount(), 5);
            }
            // Emptying the source leaves the copies whole.
            source.removeAll();
            EXPECT_EQ(copy.getValue(b.key.get()) == b.value.get(), mode.mode != kCmOwning);
            EXPECT_EQ(TestSupport::valueOf(copy.getValue(b.key.get())), 10);
            const TypeParam& same = assigned;
            assigned = same;
            EXPECT_EQ(assigned.getCount(), 2);
        }
        EXPECT_EQ(a.key->getRefCount(), 1);
        EXPECT_EQ(a.value->getRefCount(), 1);
        EXPECT_EQ(b.key->getRefCount(), 1);
    }
}

TEST(Dictionaries, EachIteratesInItsOwnOrder) {
    std::vector<DictionaryEntry> entries;
    for (int key : {12, 3, 25, 1})
        entries.emplace_back(key, key * 10);
    CmHashDictionary hashed(10);
    CmDictionary listed;
    CmBTreeDictionary sorted;
    for (const DictionaryEntry& e : entries) {
        ASSERT_TRUE(hashed.addKeyValue(e.key.get(), e.value.get()));
        ASSERT_TRUE(listed.addKeyValue(e.key.get(), e.value.get()));
        ASSERT_TRUE(sorted.addKeyValue(e.key.get(), e.value.get()));
    }
    EXPECT_EQ(dictionaryKeysOf(hashed), (std::vector<int>{1, 12, 3, 25}));
    EXPECT_EQ(dictionaryKeysOf(listed), (std::vector<int>{12, 3, 25, 1}));
    EXPECT_EQ(dictionaryKeysOf(sorted), (std::vector<int>{1, 3, 12, 25}));
}

TEST(Dictionaries, HashDictionaryWithAddressHashedKeysFindsOnlyTheSameKeyObject) {
    CmRef<Probe> key(new Probe(8));    // equal by value, hashed by address
    CmRef<Probe> equal(new Probe(8));  // equal in value, another object
    CmRef<Probe> value(new Probe(80));
    CmHashDictionary hashed(10);
    ASSERT_TRUE(hashed.addKeyValue(key.get(), value.get()));
    EXPECT_EQ(hashed.getValue(key.get()), value.get());
    const bool sameBucket = key->hash(10) == equal->hash(10);
    EXPECT_EQ(hashed.getValue(equal.get()), sameBucket ? value.get() : nullptr);
    // The list dictionary asks isEqual alone.
    CmDictionary listed;
    ASSERT_TRUE(listed.addKeyValue(key.get(), value.get()));
    EXPECT_EQ(listed.getValue(equal.get()), value.get());
}

TEST(Dictionaries, KeyOfFindsTheFirstAssociationWithAnEqualValue) {
    DictionaryEntry a(1, 50);
    DictionaryEntry b(2, 60);
    CmRef<DictionaryKey> c(new DictionaryKey(3));
    CmDictionary listed;
    ASSERT_TRUE(listed.addKeyValue(c.get(), nullptr));
    ASSERT_TRUE(listed.addKeyValue(a.key.get(), a.value.get()));
    ASSERT_TRUE(listed.addKeyValue(b.key.get(), b.value.get()));
    Probe sixty(60);
    Probe seventy(70);
    EXPECT_EQ(listed.keyOf(&sixty), b.key.get());
    EXPECT_EQ(listed.keyOf(&seventy), nullptr);
    EXPECT_EQ(listed.keyOf(nullptr), nullptr);
}

TEST(Dictionaries, RemoveAtOfTheListDictionaryRemovesByPosition) {
    DictionaryEntry a(1, 10);
    DictionaryEntry b(2, 20);
    CmDictionary listed;
    ASSERT_TRUE(listed.addKeyValue(a.key.get(), a.value.get()));
    ASSERT_TRUE(listed.addKeyValue(b.key.get(), b.value.get()));
    EXPECT_TRUE(listed.removeAt(1));
    EXPECT_EQ(dictionaryKeysOf(listed), (std::vector<int>{1}));
    EXPECT_FALSE(listed.removeAt(1));
}

TEST(Dictionaries, ClassRecordsAndCreationByName) {
    struct RecordCase {
        const char* name;
        const char* parent;
    };
    const RecordCase cases[] = {
        {"CmHashTable", "CmContainer"},    {"CmHashDictionary", "CmHashTable"},
        {"CmDictionary", "CmDLinkedList"}, {"CmBTreeDictionary", "CmBTree"},
        {"CmAssociation", "CmObject"},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        CmClassRecord* record = findClassRecord(c.name);
        ASSERT_NE(record, nullptr);
        ASSERT_NE(record->getParent(), nullptr);
        EXPECT_STREQ(record->getParent()->getName(), c.parent);
        CmRef<CmObject> made(createObjectByName(c.name));
        ASSERT_TRUE(made);
        EXPECT_TRUE(made->isTypeOf(c.name));
        EXPECT_TRUE(made->isA(c.parent));
        EXPECT_FALSE(made->isTypeOf(c.parent));
        EXPECT_TRUE(made->isA("CmObject"));
    }
    CmRef<CmObject> hashed(createObjectByName("CmHashDictionary"));
    EXPECT_EQ(static_cast<CmHashDictionary*>(hashed.get())->capacity(), 10);
    CmRef<CmObject> sorted(createObjectByName("CmBTreeDictionary"));
    EXPECT_EQ(static_cast<CmBTreeDictionary*>(sorted.get())->getOrder(), 3);
    CmRef<CmObject> pair(createObjectByName("CmAssociation"));
    EXPECT_EQ(static_cast<CmAssociation*>(pair.get())->getKey(), nullptr);
    EXPECT_EQ(static_cast<CmAssociation*>(pair.get())->getValue(), nullptr);
}

TEST(Dictionaries, TreeDictionaryKeepsItsOrderInCopies) {
    CmBTreeDictionary sorted(5);
    DictionaryEntry a(1, 10);
    ASSERT_TRUE(sorted.addKeyValue(a.key.get(), a.value.get()));
    CmBTreeDictionary copy(sorted);
    EXPECT_EQ(copy.getOrder(), 5);
    CmHashDictionary hashed(7);
    ASSERT_TRUE(hashed.addKeyValue(a.key.get(), a.value.get()));
    CmHashDictionary hashedCopy(hashed);
    EXPECT_EQ(hashedCopy.capacity(), 7);
}

// --- CmAssociation --------------------------------------------------------------------

TEST(Association, AnswersByItsKey) {
    CmRef<DictionaryKey> key(new DictionaryKey(4));
    CmRef<DictionaryKey> equalKey(new DictionaryKey(4));
    CmRef<DictionaryKey> higher(new DictionaryKey(9));
    CmAssociation pair(key.get(), nullptr);
    CmAssociation equal(equalKey.get(), key.get());
    CmAssociation above(higher.get(), nullptr);
    CmAssociation keyless;
    EXPECT_TRUE(pair.isEqual(&equal));
    EXPECT_FALSE(pair.isEqual(&above));
    EXPECT_FALSE(pair.isEqual(key.get()));  // not an association
    EXPECT_FALSE(keyless.isEqual(&keyless));
    EXPECT_EQ(pair.compare(&equal), 0);
    EXPECT_LT(pair.compare(&above), 0);
    EXPECT_GT(above.compare(&pair), 0);
    EXPECT_EQ(pair.compare(key.get()), -1);
    EXPECT_EQ(keyless.compare(&pair), -1);
    EXPECT_EQ(pair.hash(7), key->hash(7));
    EXPECT_EQ(keyless.hash(7), keyless.CmObject::hash(7));
    // Nothing was referenced.
    EXPECT_EQ(key->getRefCount(), 1);
}

TEST(Association, CopiesCloneKeyAndValue) {
    CmRef<DictionaryKey> key(new DictionaryKey(4));
    CmRef<Probe> value(new Probe(40));
    CmAssociation pair(key.get(), value.get());
    CmRef<CmObject> cloned(pair.clone());
    auto* copy = static_cast<CmAssociation*>(cloned.get());
    ASSERT_NE(copy->getKey(), nullptr);
    EXPECT_NE(copy->getKey(), key.get());
    EXPECT_EQ(TestSupport::valueOf(copy->getKey()), 4);
    EXPECT_EQ(TestSupport::valueOf(copy->getValue()), 40);
    // The association does not own them: the test gives the clones back.
    CmRef<CmObject> clonedKey(copy->getKey());
    CmRef<CmObject> clonedValue(copy->getValue());
    CmAssociation halfEmpty(key.get(), nullptr);
    CmAssociation assigned;
    assigned = halfEmpty;
    CmRef<CmObject> assignedKey(assigned.getKey());
    EXPECT_EQ(assigned.getValue(), nullptr);
    EXPECT_NE(assigned.getKey(), key.get());
    const CmAssociation& same = assigned;
    assigned = same;  // the same object: nothing cloned
    EXPECT_EQ(assigned.getKey(), assignedKey.get());
}

}  // namespace
