#pragma once
// CmHashTable: a chained hash table of objects. An element lies in the bucket its own
// hash operation names for the table's bucket count; within a bucket, elements stand in
// the order they were added, so of several equal elements the first added is found and
// removed first. Adding never looks for duplicates and never rehashes: the bucket count
// stays as built until resize.
//
// Ownership follows the container modes: mode 2 adds a reference on insertion, every
// removal path releases in modes 1 and 2.
//
// Threading: no locks; the owner guards a table shared between threads. An iterator
// belongs to the thread that made it and must not outlive its table.

#include <cstdint>
#include <memory>

#include "frame/source/base/cmcontainer.h"

class CmHashTable : public CmContainer {
    CM_DECLARE_CLASS(CmHashTable, CmContainer)
public:
    // A count below 1 gives a table without buckets, which refuses every element.
    explicit CmHashTable(std::int32_t bucketCount = 10);
    // The source's bucket count, then copyFrom the source.
    CmHashTable(const CmHashTable& other);
    // As many buckets as the source has elements (at least one), then copyFrom.
    explicit CmHashTable(const CmContainer& other);
    // Unless it is this very table: removeAll, as many buckets as the other has,
    // copyFrom.
    CmHashTable& operator=(const CmHashTable& other);
    ~CmHashTable() override;

    // The bucket count.
    std::int32_t capacity() const override { return bucketCount; }

    // To the tail of the element's bucket.
    bool add(CmObject* element) override;
    // Removes the iterator's current element (this very object); an iterator of this
    // table then stands on the element that followed it.
    bool removeAtIterator(CmIterator& iterator) override;
    // Removes the first element of its bucket that answers isEqual(element).
    bool remove(CmObject* element) override;
    // The element at that position in iteration order, by identity.
    bool removeAt(std::int32_t index) override;
    // Frees every node; the buckets stay.
    void removeAll() override;

    // These search the probe's bucket only, asking each element's isEqual.
    CmObject* findEqual(const CmObject* probe) const override;
    bool containsEqual(const CmObject* probe) const override;
    // By identity, in the element's bucket.
    bool contains(const CmObject* element) const override;
    // Over every bucket.
    std::int32_t countEqual(const CmObject* probe) const override;
    // Bucket by bucket in ascending index, each in order of addition.
    std::unique_ptr<CmIterator> newIterator() const override;

    // Redistributes the elements over a new bucket count (below 1 taken as 1), keeping
    // their iteration order within each new bucket. False, with the table unchanged,
    // when the new buckets cannot be allocated.
    bool resize(std::int32_t newBucketCount);

    // Reads the container form (written by the container base) into the buckets the
    // table has, adding to the elements already held; a table without buckets gets 10.
    bool readBinary(FBinaryArchive& archive) override;

protected:
    // Gives a table without buckets 10; false when they cannot be allocated.
    bool ensureBuckets();

private:
    friend class CmHashTableIterator;

    struct Node {
        Node* next;
        CmObject* element;
    };
    struct Bucket {
        std::int32_t count = 0;
        Node* head = nullptr;
        Node* tail = nullptr;

        // Links the node (whose next is null) in at the end.
        void append(Node* node) {
            if (tail)
                tail->next = node;
            else
                head = node;
            tail = node;
            ++count;
        }
    };

    // The element's bucket; a hash answer out of range is taken modulo the count.
    std::int32_t bucketOf(const CmObject* element) const;
    bool allocateBuckets(std::int32_t wanted);
    void freeBuckets();
    // Unlinks and frees the node; the element's reference is the caller's business.
    void unlink(std::int32_t bucket, Node* before, Node* node);
    bool findIdentical(const CmObject* element, std::int32_t* bucket, Node** before,
                       Node** node) const;

    std::int32_t bucketCount = 0;
    Bucket* buckets = nullptr;
};

class CmHashTableIterator : public CmIterator {
public:
    // On the first element.
    explicit CmHashTableIterator(const CmHashTable* table) noexcept;

    bool isDone() const override { return node == nullptr; }
    CmObject* next() override;
    // Steps back by walking the bucket from its head.
    CmObject* previous() override;
    CmObject* current() const override { return node ? node->element : nullptr; }
    void first() override;
    void last() override;

private:
    friend class CmHashTable;

    void advance();

    const CmHashTable* table;
    std::int32_t bucket = 0;
    CmHashTable::Node* node = nullptr;
};
