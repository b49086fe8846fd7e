#pragma once
// Run-time class records and the one program-wide registry of them.
//
// Threading: records register themselves during static initialisation (one thread);
// afterwards the registry is only read, without a lock.

#include <cstdint>

class CmObject;

using CmCreateFunction = CmObject* (*)();

// One static record per class, never freed. Archives store class names, so the
// names and the alias mechanism are part of every stored file format.
class CmClassRecord {
public:
    CmClassRecord(const char* name, CmClassRecord* parent, CmCreateFunction create,
                  std::uint16_t instanceSize = 0, std::uint16_t version = 0);
    // Alias record: `oldName` creates objects of `current`, which from now on stores
    // itself under `oldName`. `current` must already be constructed.
    CmClassRecord(const char* oldName, CmClassRecord& current);

    CmClassRecord(const CmClassRecord&) = delete;
    CmClassRecord& operator=(const CmClassRecord&) = delete;

    const char* getName() const noexcept { return name; }
    const char* getStorageName() const noexcept { return storageName; }
    CmClassRecord* getParent() const noexcept { return parent; }
    std::uint16_t getInstanceSize() const noexcept { return instanceSize; }
    std::uint16_t getVersion() const noexcept { return version; }
    CmCreateFunction getCreateFunction() const noexcept { return createFunction; }

    // A new object with reference count 1; null for abstract classes.
    CmObject* create() const;
    bool isNamed(const char* otherName) const noexcept;
    bool inheritsFrom(const char* otherName) const noexcept;

private:
    const char* name;
    const char* storageName;
    CmClassRecord* parent;
    std::uint16_t instanceSize;
    std::uint16_t version;
    CmCreateFunction createFunction;
};

// The registered record with that name (byte-exact), or null.
CmClassRecord* findClassRecord(const char* name);
// A new object of the class registered under that name; null when no record has the
// name or the record has no create function.
CmObject* createObjectByName(const char* name);
