#pragma once
// Krelthorn::FUID: the 16-byte identifier of classes and interfaces that cross a library
// boundary, as a value. Built from four 32-bit numbers in the GUID memory layout:
//
//   bytes 0-3    l1, least significant byte first
//   bytes 4-5    upper half of l2, least significant byte first
//   bytes 6-7    lower half of l2, least significant byte first
//   bytes 8-15   l3 then l4, most significant byte first
//
// so that the text forms read l1 l2 l3 l4 in order. The all-zero identifier means "none".
//
// Threading: a plain value; no shared state.

#include "frame/source/base/ftypes.h"

namespace Krelthorn {

class FUID {
public:
    // Buffer sizes the text operations need, terminator included.
    static constexpr int32 kStringSize = 33;          // toString
    static constexpr int32 kRegistryStringSize = 39;  // toRegistryString
    static constexpr int32 kPrintSize = 78;           // print (longest style)

    // All zero.
    FUID() noexcept;
    // Copies 16 bytes; all zero for null.
    explicit FUID(const TUID uid) noexcept;
    FUID(uint32 l1, uint32 l2, uint32 l3, uint32 l4) noexcept;
    FUID(const FUID& other) noexcept;
    FUID& operator=(const FUID& other) noexcept;
    // The one virtual operation: the layout is a table pointer followed by the bytes.
    virtual ~FUID() = default;

    void assign(const FUID& other) noexcept;

    // A new random identifier from the system. On failure the identifier is unchanged
    // and the result is false.
    bool generate();
    // True when any byte is not zero.
    bool isValid() const noexcept;

    // Null copies in all zero, like the constructor.
    void fromTUID(const TUID uid) noexcept;
    // Nothing is written to a null destination.
    void toTUID(TUID result) const noexcept;
    // The 16 bytes themselves, to pass where an interface operation wants a TUID.
    const TUID& toTUID() const noexcept { return data; }

    uint32 getLong1() const noexcept;
    uint32 getLong2() const noexcept;
    uint32 getLong3() const noexcept;
    uint32 getLong4() const noexcept;
    // (b1 << 24) | (b2 << 16) | (b3 << 8) | b4, each from its lowest 8 bits.
    static uint32 makeLong(uint32 b1, uint32 b2, uint32 b3, uint32 b4) noexcept;

    // 32 upper-case hexadecimal digits into a buffer of kStringSize bytes; nothing for
    // null.
    void toString(char* string) const;
    // Accepts exactly 32 hexadecimal digits of either case. Anything else (null, another
    // length, any other character) gives false and leaves the identifier unchanged.
    bool fromString(const char* string);
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX} into a buffer of kRegistryStringSize bytes;
    // nothing for null.
    void toRegistryString(char* string) const;
    // Accepts 38 characters whose digit positions hold hexadecimal digits of either case;
    // the characters in place of braces and hyphens are not looked at. Otherwise false,
    // identifier unchanged.
    bool fromRegistryString(const char* string);

    // A declaration text of the four numbers: style 0 INLINE_UID, 1 DECLARE_UID, 2 FUID,
    // any other DECLARE_CLASS_IID. Into a buffer of kPrintSize bytes, or with a null
    // buffer to the debug output followed by a line break.
    void print(char* string = nullptr, int32 style = 0) const;

    // Equal when all 16 bytes are equal.
    bool operator==(const FUID& other) const noexcept;
    bool operator!=(const FUID& other) const noexcept { return !(*this == other); }

private:
    // Empties `text`, then writes bytes[first..end) as two upper-case digits each; `text`
    // holds 2 * (end - first) + 1 characters.
    static void hexEncodeBytes(char* text, const uint8* bytes, int32 first, int32 end);
    // Reads two digits per byte from `text` into bytes[first..end); false at the first
    // character that is not a hexadecimal digit (bytes before it are already written).
    static bool hexDecodeBytes(const char* text, uint8* bytes, int32 first, int32 end);

    uint8* bytes() noexcept { return reinterpret_cast<uint8*>(data); }
    const uint8* bytes() const noexcept { return reinterpret_cast<const uint8*>(data); }

    TUID data;
};

}  // namespace Krelthorn
