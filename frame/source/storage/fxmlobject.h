#pragma once
// Placeholders of objects in an attribute tree that holds data only: FXmlInstance
// carries an object's class name and attributes and makes the object on demand;
// FXmlReference stands for a second mention of the same object and forwards to its
// record. Both carry the record's 64-bit ID, by which written trees tie references to
// records. The file readers and FAttributes::resolveInstances make them.
//
// They have no class records (nothing creates them by class name); they answer the
// class tests by their names, with FXmlObject and CmObject as bases.
//
// Threading: none; a placeholder belongs to the thread of its tree.

#include <cstdint>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/fstring.h"
#include "frame/source/base/ftypes.h"

class FAttributes;

// The class tests of a class without a class record.
#define FXMLOBJECT_CLASS_NAMES(Class, Parent)                                             \
public:                                                                                   \
    bool isTypeOf(const char* name) const override { return cmNameEquals(name, #Class); } \
    const char* getClassName() const override { return #Class; }                          \
    bool isA(const char* name) const override {                                           \
        return cmNameEquals(name, #Class) || Parent::isA(name);                           \
    }

class FXmlObject : public CmObject {
    FXMLOBJECT_CLASS_NAMES(FXmlObject, CmObject)
    CmObject* clone() const override = 0;
    // The object it stands for (owned by the record; a caller that keeps it adds a
    // reference); null when there is none.
    virtual CmObject* getObject() = 0;
    // The attributes it still carries; null once the object was made. No reference
    // added.
    virtual FAttributes* getAttributes() = 0;
    // Whether the object it stands for is, or once made could be, of `className`
    // (any class for null). Asked before making it, so that a file cannot have an
    // object of an unexpected class constructed.
    virtual bool mayBecome(const char* className) = 0;
    // The object when it is of `className` (any class for null); otherwise null, and
    // nothing is made.
    CmObject* getObjectOf(const char* className) {
        if (!mayBecome(className)) return nullptr;
        CmObject* made = getObject();
        return made && (!className || made->isA(className)) ? made : nullptr;
    }

    Krelthorn::uint64 getId() const noexcept { return id; }

    // Another placeholder with the same ID; anything else by identity.
    bool isEqual(const CmObject* other) const override;
    // By ID, -1, 0 or 1 (placeholders only; anything else by address).
    std::int32_t compare(const CmObject* other) const override;
    // Spreads both sequential IDs and 16-byte aligned addresses (IDs of older files).
    std::uint32_t hash(std::uint32_t modulus) const override;

protected:
    explicit FXmlObject(Krelthorn::uint64 recordId) noexcept : id(recordId) {}
    FXmlObject(const FXmlObject& other) noexcept = default;

    Krelthorn::uint64 id;
};

class FXmlInstance : public FXmlObject {
    FXMLOBJECT_CLASS_NAMES(FXmlInstance, FXmlObject)
    // A copy with the same ID and class name, and clones of the attributes or object
    // it holds.
    CmObject* clone() const override { return new FXmlInstance(*this); }

    // Takes over the caller's reference to `attributes` (which may be null).
    FXmlInstance(Krelthorn::uint64 recordId, const char* storedClassName,
                 FAttributes* attributes) noexcept;
    FXmlInstance(const FXmlInstance& other);
    FXmlInstance& operator=(const FXmlInstance&) = delete;
    ~FXmlInstance() override;

    // The object once made. Otherwise, while the attributes are held: makes an object
    // of the stored class name, lets it restore itself from them and releases them,
    // whatever the outcome; null, for good, when the class is unknown or the object
    // refuses. While the object restores itself, asking again answers the object being
    // restored (so an object that refers to itself ends), never a second one.
    CmObject* getObject() override;
    FAttributes* getAttributes() override { return attributes; }
    bool mayBecome(const char* className) override;

    const FString& getStoredClassName() const noexcept { return storedClassName; }

private:
    FString storedClassName;
    FAttributes* attributes;
    CmObject* object = nullptr;
};

class FXmlReference : public FXmlObject {
    FXMLOBJECT_CLASS_NAMES(FXmlReference, FXmlObject)
    // The same record, with a reference of the copy's own.
    CmObject* clone() const override { return new FXmlReference(*this); }

    // Unresolved: no record until the reader ties one.
    explicit FXmlReference(Krelthorn::uint64 recordId) noexcept : FXmlObject(recordId) {}
    // Tied to a record (a reference is added), under its ID.
    explicit FXmlReference(FXmlInstance* record) noexcept;
    FXmlReference(const FXmlReference& other) noexcept;
    FXmlReference& operator=(const FXmlReference&) = delete;
    ~FXmlReference() override;

    // Ties the reference to a record (a reference is added; the old one is released).
    void setRecord(FXmlInstance* record) noexcept;
    FXmlInstance* getRecord() const noexcept { return record; }

    // The record's; null without one.
    CmObject* getObject() override;
    FAttributes* getAttributes() override;
    bool mayBecome(const char* className) override;

private:
    FXmlInstance* record = nullptr;
};

#undef FXMLOBJECT_CLASS_NAMES
