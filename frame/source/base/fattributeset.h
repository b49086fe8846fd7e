#pragma once
// FAttributeSet: a name-keyed attribute list exposed through Krelthorn::IAttributeSet.
// The list is one FStringIDAttribute per name, sorted by name and owned by the list; it
// is made on the first set. A set either makes its own list holder (freed with the set)
// or works on one lent by its owner (left alone).
//
// The program's host class list makes sets under IAttributeSet::iid and
// kAttributeSetClassId (registered while the program starts); each made set has a list
// holder of its own and comes as its IAttributeSet table with one reference.
//
// It answers the class tests as "CmObject": it has no class record of its own.
//
// Threading: none; one thread at a time, only the reference count may change elsewhere.

#include "frame/source/base/cmobject.h"
#include "frame/source/base/cmorderedarray.h"
#include "frame/source/base/fattributelist.h"
#include "frame/source/base/iattributeset.h"

class CmBuffer;

using FStringAttributeList = FAttributeList<FStringIDAttribute, const char*, CmOrderedArray>;

class FAttributeSet : public CmObject, public Krelthorn::IAttributeSet {
public:
    // With a list holder of its own.
    FAttributeSet();
    // Over the owner's list holder, which must outlive the set.
    explicit FAttributeSet(FStringAttributeList& lentList) noexcept;
    FAttributeSet(const FAttributeSet&) = delete;
    FAttributeSet& operator=(const FAttributeSet&) = delete;
    ~FAttributeSet() override;

    // Krelthorn::FUnknown: the two registered identifiers give the IAttributeSet table
    // with a reference added; anything else as CmObject.
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    Krelthorn::uint32 addRef() override { return CmObject::addRef(); }
    Krelthorn::uint32 release() override { return CmObject::release(); }

    // Krelthorn::IAttributeSet
    Krelthorn::tresult setInt(const char* name, Krelthorn::int64 value) override;
    Krelthorn::tresult getIntChecked(const char* name, Krelthorn::int64* value) override;
    Krelthorn::int64 getInt(const char* name) override;
    Krelthorn::tresult setFloat(const char* name, double value) override;
    Krelthorn::tresult getFloatChecked(const char* name, double* value) override;
    double getFloat(const char* name) override;
    Krelthorn::tresult setString(const char* name, const char* text) override;
    const char* getString(const char* name) override;
    Krelthorn::tresult contains(const char* name) override;
    Krelthorn::tresult removeEntry(const char* name) override;
    Krelthorn::tresult isEmpty() override;
    Krelthorn::tresult copyTo(Krelthorn::IAttributeSet* other) override;
    Krelthorn::tresult setBinary(const char* name, const void* data,
                                 Krelthorn::uint32 size) override;
    const void* getBinaryData(const char* name, Krelthorn::uint32 minimumSize) override;
    Krelthorn::tresult getBinary(const char* name, const void** data,
                                 Krelthorn::uint32* size) override;
    Krelthorn::tresult setObject(const char* name, Krelthorn::FUnknown* object) override;
    Krelthorn::FUnknown* getObject(const char* name) override;

    // The list holder the set works on.
    FStringAttributeList& getAttributeList() noexcept { return *list; }

private:
    // The entry of the name; null for a null name or when absent.
    FStringIDAttribute* findEntry(const char* name) const;
    // The buffer behind an entry (held directly or behind an interface); null otherwise.
    CmBuffer* findBuffer(const char* name) const;

    FStringAttributeList* list;
    bool ownsList;
};
