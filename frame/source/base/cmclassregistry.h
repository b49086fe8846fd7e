#pragma once
// CmClassRegistry: the one program-wide registry of class records, ordered by name.
//
// Threading: filled during static initialisation on one thread and only read
// afterwards; it has no lock.

#include <cstdint>
#include <cstring>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/base/ctbtree.h"

// Byte-wise unsigned, case-sensitive order of record names (strcmp compares as unsigned
// char). A record without a name sorts as the empty name.
struct CmClassNameOrder {
    int operator()(const CmClassRecord* a, const CmClassRecord* b) const noexcept {
        return std::strcmp(nameOf(a), nameOf(b));
    }
    int operator()(const char* name, const CmClassRecord* record) const noexcept {
        return std::strcmp(name ? name : "", nameOf(record));
    }

private:
    static const char* nameOf(const CmClassRecord* record) noexcept {
        const char* name = record ? record->getName() : nullptr;
        return name ? name : "";
    }
};

class CmClassRegistry {
public:
    // Made by the first record that registers, whichever translation unit it is in,
    // and kept until the program ends.
    static CmClassRegistry& instance();

    // Never fails and never replaces a record: a record whose name is already
    // registered goes after the ones before it.
    void add(CmClassRecord* record);
    // The first record with that name met on the way down the tree; null when none, for
    // an empty name and for null.
    CmClassRecord* find(const char* name);
    std::int32_t getCount() const { return records.getCount(); }

private:
    CmClassRegistry() = default;

    CmTBTree<CmClassRecord*, CmClassNameOrder> records;
};
