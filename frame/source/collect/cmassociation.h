#pragma once
// CmSimpleAssociation<Key, Value>: one key-value pair of plain values (mostly raw
// pointers, sometimes numbers). CmAssociationArray<Key, Value>: a typed array of such
// pairs in insertion order, with linear look-up by key (operator== of Key, which for
// pointers is identity). Nothing the pairs point to is owned or copied.
//
// Threading: no locks; the owner guards an array shared between threads.

#include <cstdint>
#include <memory>

#include "frame/source/base/ctarray.h"

template <typename Key, typename Value>
struct CmSimpleAssociation {
    Key key{};
    Value value{};

    bool operator==(const CmSimpleAssociation&) const = default;
};

template <typename Key, typename Value>
class CmAssociationArray : public CmTArray<CmSimpleAssociation<Key, Value>> {
public:
    using Pair = CmSimpleAssociation<Key, Value>;

    // Growth as CmTArray's: a full array with growth step 0 refuses further pairs.
    explicit CmAssociationArray(std::int32_t initialCapacity = 0, std::int32_t step = 10)
        : CmTArray<Pair>(initialCapacity, step) {}
    CmAssociationArray(const CmAssociationArray&) = default;
    CmAssociationArray& operator=(const CmAssociationArray&) = default;

    std::unique_ptr<CmTContainer<Pair>> create() const override {
        return std::make_unique<CmAssociationArray>(0, 10);
    }

    using CmTArray<Pair>::add;
    // Appends the pair, growing when full.
    bool add(const Key& key, const Value& value) { return this->add(Pair{key, value}); }

    // The index of the first pair with the key; -1 when there is none.
    std::int32_t indexOfKey(const Key& key) const {
        for (std::int32_t i = 0; i < this->count; ++i) {
            if (this->block[i].key == key) return i;
        }
        return -1;
    }
    // The first pair with the key, or the spare pair (empty: default key and value).
    Pair* findKey(const Key& key) {
        const std::int32_t index = indexOfKey(key);
        return index >= 0 ? this->block + index : this->spareElement();
    }
    std::int32_t countKey(const Key& key) const {
        std::int32_t found = 0;
        for (std::int32_t i = 0; i < this->count; ++i) {
            if (this->block[i].key == key) ++found;
        }
        return found;
    }
    // Removes the first pair with the key.
    bool removeKey(const Key& key) { return this->removeAt(indexOfKey(key)); }
};
