#pragma once
// The value cells of attribute trees and attribute lists, and the by-value cell that
// interfaces pass around.
//
// FAttributeValue holds one value: a 64-bit integer, a double, a text, an object, a
// foreign interface or a plain pointer, as its flags say, together with how the cell
// holds it (shared, owned, borrowed). Two marker bits (0x40, 0x80) belong to the list
// that holds the cell: every setter and every copy keeps them. Every setter first
// releases the previous value according to its bits.
//
// Threading: none; a cell belongs to one thread at a time, only its reference count may
// change elsewhere.

#include <cstdint>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/fstring.h"
#include "frame/source/base/ftypes.h"
#include "frame/source/base/funknown.h"

class CmString;

namespace Krelthorn {

// Asked of an owned foreign interface when its cell is copied: the object makes a copy
// of itself. Slot order after the three of FUnknown: createClone.
class ICloneable : public FUnknown {
public:
    // A new object with one reference for the caller; null when it cannot copy itself.
    virtual FUnknown* createClone() = 0;

    static const TUID iid;

protected:
    ~ICloneable() = default;
};

}  // namespace Krelthorn

class FAttributeValue : public CmObject {
    CM_DECLARE_CLASS(FAttributeValue, CmObject)
public:
    // Flag bits.
    static constexpr Krelthorn::uint16 kInteger = 0x0001;
    static constexpr Krelthorn::uint16 kObject = 0x0002;  // a CmObject
    static constexpr Krelthorn::uint16 kFloat = 0x0004;
    static constexpr Krelthorn::uint16 kString = 0x0008;   // an owned CmString, or borrowed text
    static constexpr Krelthorn::uint16 kShared = 0x0010;   // reference added on set; text: borrowed
    static constexpr Krelthorn::uint16 kOwned = 0x0020;    // caller's reference taken over
    static constexpr Krelthorn::uint16 kMarker1 = 0x0040;  // list's bit: not persistent
    static constexpr Krelthorn::uint16 kMarker2 = 0x0080;  // list's bit: not copied
    static constexpr Krelthorn::uint16 kInterface = 0x0100;  // a Krelthorn::FUnknown
    static constexpr Krelthorn::uint16 kPointer =
        0x0200;  // plain pointer, never released or stored
    static constexpr Krelthorn::uint16 kMarkerBits = kMarker1 | kMarker2;
    static constexpr Krelthorn::uint16 kOwnershipBits = kShared | kOwned;
    // Readers of attribute trees take only cells whose flags masked with this are
    // exactly kInteger, kObject, kFloat or kString.
    static constexpr Krelthorn::uint16 kPlainTypeMask = 0x030F;

    // The marker bits that a list's 2-bit caller argument gives: bit 0 -> 0x40,
    // bit 1 -> 0x80.
    static constexpr Krelthorn::uint16 markerBitsFor(Krelthorn::uint16 callerBits) noexcept {
        return static_cast<Krelthorn::uint16>(((callerBits & 1) ? kMarker1 : 0) |
                                              ((callerBits & 2) ? kMarker2 : 0));
    }

    // No type, value 0.
    FAttributeValue() noexcept = default;
    // Owned objects are cloned; owned interfaces are copied through ICloneable when they
    // offer it and otherwise held shared; shared objects and interfaces get another
    // reference; owned texts are copied; borrowed texts, plain pointers and numbers are
    // copied as they are; marker bits are kept.
    FAttributeValue(const FAttributeValue& other);
    FAttributeValue& operator=(const FAttributeValue&) = delete;
    ~FAttributeValue() override;

    // Releases what the cell holds by its bits and sets the value to 0; the flags stay.
    void clear();

    void setInt(Krelthorn::int64 value);
    void setFloat(double value);
    // `ownershipBits`: kShared (a reference is added now and released on clear), kOwned
    // (the caller's reference is taken over) or 0 (borrowed); other bits are ignored.
    // Setting the object the cell already holds changes nothing, except that a
    // reference handed over with kOwned is still consumed: released when the cell
    // already holds one, taken (the cell becomes owning) when it only borrowed.
    void setObject(CmObject* object, Krelthorn::uint16 ownershipBits);
    // As setObject, with addRef for kShared.
    void setInterface(Krelthorn::FUnknown* unknown, Krelthorn::uint16 ownershipBits);
    void setPointer(void* pointer);
    // With `borrow` the cell keeps the caller's pointer (which must outlive the cell);
    // without it the text is copied into a CmString the cell owns (null counts as "").
    void setString(const char* text, bool borrow);

    // The held object, handed to the caller with the cell's reference; the cell keeps
    // its flags and a null value. Null when the cell holds no object.
    [[nodiscard]] CmObject* detachObject() noexcept;

    // Borrowed text as is; the text of an owned CmString (or of a held object that is a
    // CmString), "" for a CmString without text; null for anything else.
    const char* getString() const;
    // The integer; a text parsed as a decimal 64-bit integer (leading digits: "42abc"
    // gives 42, "-2.7" gives -2); 0 otherwise, floats included.
    Krelthorn::int64 getInt() const;
    // The float; a text scanned with "%lf"; 0.0 otherwise, integers included.
    double getFloat() const;
    // The pointer of a pointer cell; null otherwise.
    void* getPointer() const noexcept;
    // The object of an object cell (no reference added); null otherwise.
    CmObject* getObject() const noexcept;
    // The interface of an interface cell (no reference added); null otherwise.
    Krelthorn::FUnknown* getInterface() const noexcept;
    // The owned CmString of an owned-text cell; null otherwise.
    CmString* getStringObject() const noexcept;

    // Binary form: the flags as a 16-bit integer, then by type an object (through the
    // archive's object writer), an owned text (its CmString as an object), a 64-bit
    // integer or a 64-bit float. Borrowed texts, plain pointers, interfaces and cells
    // without a type are not data: only the flags are written and the answer is false.
    bool writeBinary(FBinaryArchive& archive) override;
    // Reads that form under the stored flags. An object read without an ownership bit is
    // held shared, since the cell holds the one reference the read gave it; flags that
    // name none of the written kinds answer false.
    bool readBinary(FBinaryArchive& archive) override;

    Krelthorn::uint16 getFlags() const noexcept { return flags; }
    // The flags without marker and ownership bits.
    Krelthorn::uint16 getType() const noexcept {
        return static_cast<Krelthorn::uint16>(flags & kPlainTypeMask);
    }
    Krelthorn::uint16 getMarkerBits() const noexcept {
        return static_cast<Krelthorn::uint16>(flags & kMarkerBits);
    }
    // Replaces the marker bits by those of `markerBits`; the value is untouched.
    void setMarkerBits(Krelthorn::uint16 markerBits) noexcept {
        flags = static_cast<Krelthorn::uint16>((flags & ~kMarkerBits) | (markerBits & kMarkerBits));
    }

private:
    // Releases the value and leaves flags = marker bits | `newBits`.
    void replaceFlags(Krelthorn::uint16 newBits);

    union Payload {
        Krelthorn::int64 integer;
        double number;
        CmObject* object;
        Krelthorn::FUnknown* unknown;
        CmString* string;
        const char* borrowed;
        void* pointer;
    };
    Payload value{0};
    Krelthorn::uint16 flags = 0;
};

// The cell of the name-keyed lists and of attribute trees. Equal and ordered by name,
// byte by byte (case-sensitive).
class FStringIDAttribute : public FAttributeValue {
    CM_DECLARE_CLASS(FStringIDAttribute, FAttributeValue)
public:
    FStringIDAttribute() noexcept = default;
    // `callerBits` as markerBitsFor.
    explicit FStringIDAttribute(const char* name, Krelthorn::uint16 callerBits = 0);
    FStringIDAttribute(const FStringIDAttribute& other) = default;
    ~FStringIDAttribute() override = default;

    // Names of two FStringIDAttributes; anything else by identity and address order.
    bool isEqual(const CmObject* other) const override;
    std::int32_t compare(const CmObject* other) const override;

    // Unsigned byte order of two names, null counting as ""; -1, 0 or 1. The order
    // the cells sort by and the name-keyed lists search by.
    static int compareNames(const char* a, const char* b) noexcept;

    // The name in the stored string form, then the cell's form.
    bool writeBinary(FBinaryArchive& archive) override;
    bool readBinary(FBinaryArchive& archive) override;

    const FString& getName() const noexcept { return name; }
    FString& getName() noexcept { return name; }
    void setName(const char* text) { name.assignChars(text); }

private:
    FString name;
};

// The cell of the id-keyed lists. Equal by id, ordered by id as unsigned 32-bit numbers.
class FIntIDAttribute : public FAttributeValue {
    CM_DECLARE_CLASS(FIntIDAttribute, FAttributeValue)
public:
    FIntIDAttribute() noexcept = default;
    // `callerBits` as markerBitsFor.
    explicit FIntIDAttribute(Krelthorn::uint32 id, Krelthorn::uint16 callerBits = 0) noexcept;
    FIntIDAttribute(const FIntIDAttribute& other) = default;
    ~FIntIDAttribute() override = default;

    // Ids of two FIntIDAttributes; anything else by identity and address order.
    bool isEqual(const CmObject* other) const override;
    std::int32_t compare(const CmObject* other) const override;

    // The id as an unsigned 32-bit integer, then the cell's form.
    bool writeBinary(FBinaryArchive& archive) override;
    bool readBinary(FBinaryArchive& archive) override;

    Krelthorn::uint32 getId() const noexcept { return id; }
    void setId(Krelthorn::uint32 newId) noexcept { id = newId; }

private:
    Krelthorn::uint32 id = 0;
};

// A value passed by value through interfaces: 16-bit flags, then a 64-bit payload.
// A copy owns what it holds: a text is copied into a new block and an interface gets a
// reference. Clearing (and destruction) frees an owned text and releases an owned
// interface.
struct TaggedValue {
    static constexpr Krelthorn::uint16 kInteger = 0x0001;
    static constexpr Krelthorn::uint16 kFloat = 0x0002;
    static constexpr Krelthorn::uint16 kText = 0x0004;       // zero-terminated text
    static constexpr Krelthorn::uint16 kInterface = 0x0008;  // Krelthorn::FUnknown
    static constexpr Krelthorn::uint16 kOwned = 0x0010;      // freed / released on clear
    static constexpr Krelthorn::uint16 kTypeBits = kInteger | kFloat | kText | kInterface;

    TaggedValue() noexcept = default;
    TaggedValue(const TaggedValue& other);
    TaggedValue& operator=(const TaggedValue& other);
    ~TaggedValue() { clear(); }

    // Frees an owned text, releases an owned interface; flags and payload become 0.
    void clear() noexcept;

    // Each setter clears first.
    void setInt(Krelthorn::int64 value) noexcept;
    void setFloat(double value) noexcept;
    // A copy of the text in a block of its own (owned); false, and the value empty,
    // when the copy cannot be made. Null stores no text.
    bool setText(const char* text);
    // The caller's text, not freed on clear.
    void setBorrowedText(const char* text) noexcept;
    // With `owned` the value takes over the caller's reference and releases it on clear.
    void setInterface(Krelthorn::FUnknown* unknown, bool owned) noexcept;

    Krelthorn::uint16 getType() const noexcept {
        return static_cast<Krelthorn::uint16>(flags & kTypeBits);
    }
    // The payload of an integer value; 0 otherwise.
    Krelthorn::int64 getIntValue() const noexcept {
        return (flags & kInteger) ? payload.integer : 0;
    }
    // The payload of a float value; 0.0 otherwise.
    double getFloatValue() const noexcept { return (flags & kFloat) ? payload.number : 0.0; }
    // The text of a text value; null otherwise.
    const char* getText() const noexcept { return (flags & kText) ? payload.text : nullptr; }
    // The interface of an interface value (no reference added); null otherwise.
    Krelthorn::FUnknown* getInterface() const noexcept {
        return (flags & kInterface) ? payload.unknown : nullptr;
    }

    union Payload {
        Krelthorn::int64 integer;
        double number;
        char* text;
        Krelthorn::FUnknown* unknown;
    };

    Krelthorn::uint16 flags = 0;
    Payload payload{0};
};
