#pragma once
// CmTHashTable<T>: a hash table of plain values with a bucket count fixed at
// construction and a hash callback that places a value in a bucket. Each bucket is a
// chain whose new entries go to its end, so look-ups find the first entry added of
// equal values (T's operator==; a string-keyed entry type compares its keys there, in
// the program's default compare mode). Walks and indexes go bucket by bucket, each in
// insertion order. A failed look-up or an index out of range gives the spare element.
//
// Threading: no locks; the owner guards a table shared between threads. An iterator
// belongs to the thread that made it and must not outlive its table.

#include <cstdint>
#include <memory>
#include <new>

#include "frame/source/base/ctcontainer.h"

template <typename T>
class CmTHashTableIterator;

template <typename T>
class CmTHashTable : public CmTContainer<T> {
public:
    // (value, bucket count) -> bucket index. An answer outside 0..count-1 is taken
    // modulo the bucket count; without a callback every value goes to bucket 0.
    using HashFunction = std::int32_t (*)(const T& value, std::int32_t bucketCount);

    // A bucket count below 1 becomes 1. When the buckets cannot be allocated the
    // table refuses every insertion.
    CmTHashTable(HashFunction function, std::int32_t buckets)
        : hashFunction(function), bucketCount(buckets > 0 ? buckets : 1) {
        chains = new (std::nothrow) Chain[static_cast<std::size_t>(bucketCount)]();
        if (!chains) bucketCount = 0;
    }
    ~CmTHashTable() override {
        removeAll();
        delete[] chains;
    }

    // Same callback and bucket count, empty.
    std::unique_ptr<CmTContainer<T>> create() const override {
        return std::make_unique<CmTHashTable>(hashFunction, bucketCount > 0 ? bucketCount : 1);
    }
    std::int32_t getBucketCount() const noexcept { return bucketCount; }

    // Appends a copy to the end of its bucket's chain; equal values may repeat.
    bool add(const T& value) override {
        if (bucketCount == 0) return false;
        Node* node = new (std::nothrow) Node{nullptr, value};
        if (!node) return false;
        Chain& chain = chains[bucketOf(value)];
        if (chain.tail)
            chain.tail->next = node;
        else
            chain.head = node;
        chain.tail = node;
        ++this->count;
        return true;
    }
    // Removes the entry the iterator stands on, which then stands on the following
    // one; false when it stands on none or walks another table.
    bool removeAtIterator(CmTIterator<T>& iterator) override {
        auto* walker = dynamic_cast<CmTHashTableIterator<T>*>(&iterator);
        if (!walker || walker->table != this || !walker->node) return false;
        Node* node = walker->node;
        const std::int32_t bucket = walker->bucket;
        walker->advance();
        unlink(bucket, node);
        return true;
    }
    // Removes the first entry equal to the value.
    bool remove(const T& value) override {
        if (bucketCount == 0) return false;
        const std::int32_t bucket = bucketOf(value);
        for (Node* node = chains[bucket].head; node; node = node->next) {
            if (node->value == value) {
                unlink(bucket, node);
                return true;
            }
        }
        return false;
    }
    // Index in walking order.
    bool removeAt(std::int32_t index) override {
        std::int32_t bucket = 0;
        Node* node = nodeAt(index, &bucket);
        if (!node) return false;
        unlink(bucket, node);
        return true;
    }
    void removeAll() override {
        for (std::int32_t bucket = 0; bucket < bucketCount; ++bucket) {
            Node* node = chains[bucket].head;
            chains[bucket] = Chain{};
            while (node) {
                Node* following = node->next;
                delete node;
                node = following;
            }
        }
        this->count = 0;
    }

    // Index in walking order: bucket by bucket, each in insertion order.
    T* at(std::int32_t index) override {
        Node* node = nodeAt(index, nullptr);
        return node ? &node->value : this->spareElement();
    }
    // Only the value's own bucket is searched.
    T* find(const T& value) override {
        Node* node = findNode(value);
        return node ? &node->value : this->spareElement();
    }
    bool contains(const T& value) override { return findNode(value) != nullptr; }
    std::int32_t countEqual(const T& value) override {
        if (bucketCount == 0) return 0;
        std::int32_t equal = 0;
        for (Node* node = chains[bucketOf(value)].head; node; node = node->next) {
            if (node->value == value) ++equal;
        }
        return equal;
    }
    std::unique_ptr<CmTIterator<T>> newIterator() override {
        return std::make_unique<CmTHashTableIterator<T>>(this);
    }

private:
    friend class CmTHashTableIterator<T>;

    struct Node {
        Node* next;
        T value;
    };
    struct Chain {
        Node* head = nullptr;
        Node* tail = nullptr;
    };

    std::int32_t bucketOf(const T& value) const {
        if (!hashFunction) return 0;
        const std::int32_t hashed = hashFunction(value, bucketCount);
        if (hashed >= 0 && hashed < bucketCount) return hashed;
        // A callback that answers out of range must not index past the buckets.
        const std::int64_t wrapped = static_cast<std::int64_t>(hashed) % bucketCount;
        return static_cast<std::int32_t>(wrapped < 0 ? wrapped + bucketCount : wrapped);
    }
    Node* findNode(const T& value) const {
        if (bucketCount == 0) return nullptr;
        for (Node* node = chains[bucketOf(value)].head; node; node = node->next) {
            if (node->value == value) return node;
        }
        return nullptr;
    }
    Node* nodeAt(std::int32_t index, std::int32_t* bucketFound) const {
        if (index < 0 || index >= this->count) return nullptr;
        for (std::int32_t bucket = 0; bucket < bucketCount; ++bucket) {
            for (Node* node = chains[bucket].head; node; node = node->next) {
                if (index-- == 0) {
                    if (bucketFound) *bucketFound = bucket;
                    return node;
                }
            }
        }
        return nullptr;
    }
    void unlink(std::int32_t bucket, Node* node) {
        Chain& chain = chains[bucket];
        Node* before = nullptr;
        for (Node* walk = chain.head; walk != node; walk = walk->next)
            before = walk;
        if (before)
            before->next = node->next;
        else
            chain.head = node->next;
        if (chain.tail == node) chain.tail = before;
        --this->count;
        delete node;
    }

    HashFunction hashFunction;
    std::int32_t bucketCount;
    Chain* chains = nullptr;
};

template <typename T>
class CmTHashTableIterator : public CmTIterator<T> {
public:
    // On the first entry of the first non-empty bucket.
    explicit CmTHashTableIterator(CmTHashTable<T>* walked) noexcept
        : CmTIterator<T>(walked), table(walked) {
        first();
    }

    bool isDone() const override { return node == nullptr; }
    T* next() override {
        if (!node) return nullptr;
        T* value = &node->value;
        advance();
        return value;
    }
    // Steps back by walking the bucket from its head; done before the first entry.
    T* previous() override {
        if (!node) return nullptr;
        T* value = &node->value;
        retreat();
        return value;
    }
    T* current() const override { return node ? &node->value : nullptr; }
    void first() override {
        node = nullptr;
        for (bucket = 0; table && bucket < table->bucketCount; ++bucket) {
            node = table->chains[bucket].head;
            if (node) return;
        }
    }
    void last() override {
        node = nullptr;
        for (bucket = table ? table->bucketCount - 1 : -1; bucket >= 0; --bucket) {
            node = table->chains[bucket].tail;
            if (node) return;
        }
    }

private:
    friend class CmTHashTable<T>;
    using Node = typename CmTHashTable<T>::Node;

    void advance() {
        node = node->next;
        while (!node && ++bucket < table->bucketCount)
            node = table->chains[bucket].head;
    }
    void retreat() {
        Node* before = nullptr;
        for (Node* walk = table->chains[bucket].head; walk != node; walk = walk->next)
            before = walk;
        node = before;
        while (!node && --bucket >= 0)
            node = table->chains[bucket].tail;
    }

    CmTHashTable<T>* table;
    std::int32_t bucket = 0;
    Node* node = nullptr;
};
