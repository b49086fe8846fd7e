#pragma once
// The queued lists that an attribute tree stores under a name, and FAttrBuffer, the
// binary block that points to a caller's bytes.
//
// Each queued list keeps a read position (starting at 0). Reading hands out the entry at
// the position and advances it; reading at or past the end hands out nothing, answers
// false (or null) and sets the position back to 0, so the next reading starts again
// from the first entry. Appending does not move the position.
//
// None of the lists has a class record (none can be made by class name); they answer
// the class tests by their names, with FAttrList and CmObject as bases.
//
// Threading: none; a list belongs to one thread at a time, only its reference count may
// change elsewhere.

#include <cstdint>

#include "frame/source/base/cmarray.h"
#include "frame/source/base/cmobject.h"
#include "frame/source/base/ctarray.h"
#include "frame/source/base/fstring.h"
#include "frame/source/base/ftypes.h"

// The class tests of a class without a class record.
#define FATTRLIST_CLASS_NAMES(Class, Parent)                                              \
public:                                                                                   \
    bool isTypeOf(const char* name) const override { return cmNameEquals(name, #Class); } \
    const char* getClassName() const override { return #Class; }                          \
    bool isA(const char* name) const override {                                           \
        return cmNameEquals(name, #Class) || Parent::isA(name);                           \
    }

class FAttrList : public CmObject {
    FATTRLIST_CLASS_NAMES(FAttrList, CmObject)
    CmObject* clone() const override = 0;

    // Number of entries; the position plays no part.
    virtual Krelthorn::int32 getCount() const = 0;

    Krelthorn::int32 getPosition() const noexcept { return position; }
    void setPosition(Krelthorn::int32 newPosition) noexcept { position = newPosition; }
    void resetPosition() noexcept { position = 0; }

protected:
    FAttrList() noexcept = default;
    FAttrList(const FAttrList& other) noexcept = default;

    // The index to read and the position moved past it; at or past the end (or before
    // the start) the position goes back to 0 and the answer is false.
    bool advance(Krelthorn::int32& index) noexcept;

    Krelthorn::int32 position = 0;
};

// 64-bit integers.
class FIntList : public FAttrList {
    FATTRLIST_CLASS_NAMES(FIntList, FAttrList)
    // Entries and position.
    CmObject* clone() const override { return new FIntList(*this); }

    FIntList() noexcept = default;
    FIntList(const FIntList& other) = default;

    Krelthorn::int32 getCount() const override { return values.getCount(); }
    // False when the array cannot grow.
    bool add(Krelthorn::int64 value) { return values.add(value); }
    // 0 outside the list.
    Krelthorn::int64 at(Krelthorn::int32 index) const;
    // The next entry (see the file comment).
    bool next(Krelthorn::int64& value);

private:
    mutable CmTArray<Krelthorn::int64> values{0, 10};
};

// Doubles.
class FFloatList : public FAttrList {
    FATTRLIST_CLASS_NAMES(FFloatList, FAttrList)
    // Entries and position.
    CmObject* clone() const override { return new FFloatList(*this); }

    FFloatList() noexcept = default;
    FFloatList(const FFloatList& other) = default;

    Krelthorn::int32 getCount() const override { return values.getCount(); }
    bool add(double value) { return values.add(value); }
    // 0.0 outside the list.
    double at(Krelthorn::int32 index) const;
    bool next(double& value);

private:
    mutable CmTArray<double> values{0, 10};
};

// Zero-terminated texts, either owned (copies made on append, freed with the list) or
// borrowed from the caller (who keeps them alive while the list holds them).
class FStringList : public FAttrList {
    FATTRLIST_CLASS_NAMES(FStringList, FAttrList)
    // Keeps the mode; an owning list's clone holds copies of the texts.
    CmObject* clone() const override;

    explicit FStringList(bool ownsStrings) noexcept : owning(ownsStrings) {}
    FStringList(const FStringList&) = delete;
    FStringList& operator=(const FStringList&) = delete;
    ~FStringList() override;

    bool isOwning() const noexcept { return owning; }
    Krelthorn::int32 getCount() const override { return texts.getCount(); }

    // Copies the text into an owning list, keeps the pointer in a borrowing one. False
    // for null text and when the copy or the growth fails.
    bool add(const char* text);
    // An owning list takes over a malloc'd block (freed with the list). False, with the
    // block still the caller's, for null, a borrowing list or failed growth.
    bool addTaken(char* block);
    // The stored text (valid while the list holds it); null outside the list.
    const char* at(Krelthorn::int32 index) const;
    // Copies the next text into `text`; the list keeps its own.
    bool next(Krelthorn::String& text);
    // The next text as stored, for callers that only look at it while the list lives;
    // null at the end.
    const char* nextText();
    // Replaces borrowed pointers by copies and becomes owning. False, with the list
    // unchanged, when the copies cannot be made.
    bool makeOwning();

private:
    mutable CmTArray<char*> texts{0, 10};
    bool owning;
};

// Objects, either owned (the caller's reference is taken over on append and released
// with the list) or borrowed; chosen at creation.
class FObjectList : public FAttrList {
    FATTRLIST_CLASS_NAMES(FObjectList, FAttrList)
    // Position and the array's copy: an owning list's clone holds clones.
    CmObject* clone() const override { return new FObjectList(*this); }

    explicit FObjectList(bool owning);
    FObjectList(const FObjectList& other);
    ~FObjectList() override = default;

    bool isOwning() const noexcept { return objects.getOwnership() == kCmOwning; }
    Krelthorn::int32 getCount() const override { return objects.getCount(); }
    // False for null and failed growth (the caller then keeps its reference).
    bool add(CmObject* object) { return objects.add(object); }
    // No reference added; null outside the list.
    CmObject* at(Krelthorn::int32 index) const { return objects.at(index); }
    // The next object, no reference added; null at the end.
    CmObject* next();

private:
    CmArray objects{0, 10};
};

// Nested attribute nodes (FAttributes), always owned: the list takes over the caller's
// reference on append and releases its nodes with itself.
class FSubList : public FAttrList {
    FATTRLIST_CLASS_NAMES(FSubList, FAttrList)
    // Position and clones of the nodes.
    CmObject* clone() const override { return new FSubList(*this); }

    FSubList();
    FSubList(const FSubList& other);
    ~FSubList() override = default;

    Krelthorn::int32 getCount() const override { return nodes.getCount(); }
    // False for null and failed growth (the caller then keeps its reference).
    bool add(CmObject* node) { return nodes.add(node); }
    // No reference added; null outside the list.
    CmObject* at(Krelthorn::int32 index) const { return nodes.at(index); }
    // The next node, no reference added; null at the end.
    CmObject* next();

private:
    CmArray nodes{0, 10};
};

#undef FATTRLIST_CLASS_NAMES

// A binary block of the caller's bytes, which must outlive it. Copies point to the same
// bytes.
class FAttrBuffer : public CmObject {
    CM_DECLARE_CLASS(FAttrBuffer, CmObject)
public:
    FAttrBuffer() noexcept = default;
    FAttrBuffer(const void* bytes, Krelthorn::uint32 byteCount) noexcept
        : data(bytes), size(bytes ? byteCount : 0) {}
    FAttrBuffer(const FAttrBuffer& other) noexcept = default;
    ~FAttrBuffer() override = default;

    const void* getData() const noexcept { return data; }
    Krelthorn::uint32 getSize() const noexcept { return size; }

private:
    const void* data = nullptr;
    Krelthorn::uint32 size = 0;
};
