#pragma once
// CmUID: a counted object around one 16-byte class identifier, so that identifiers can
// sit in containers, compare, and travel through binary archives and attribute trees.
//
// Text forms: the identifier's own form (32 hexadecimal digits in the order of its four
// numbers), the storage-order hexadecimal form (the bytes as they are stored, two
// upper-case digits each) and a 26-character base-32 form of the stored bits.
//
// Threading: a plain value object; one thread at a time.

#include "frame/source/base/cmobject.h"
#include "frame/source/base/fstring.h"
#include "frame/source/base/ftypes.h"
#include "frame/source/base/fuid.h"

class CmUID : public CmObject {
    CM_DECLARE_CLASS(CmUID, CmObject)
public:
    // Buffer sizes of the text forms, terminator included.
    static constexpr Krelthorn::int32 kHexTextSize = 33;
    static constexpr Krelthorn::int32 kBase32TextSize = 27;
    // Attribute name of the text form.
    static constexpr char kAttributeName[] = "GUID";

    // All zero.
    CmUID() noexcept = default;
    // 16 raw bytes in storage order; all zero for null.
    explicit CmUID(const Krelthorn::TUID bytes) noexcept : uid(bytes) {}
    CmUID(Krelthorn::uint32 l1, Krelthorn::uint32 l2, Krelthorn::uint32 l3,
          Krelthorn::uint32 l4) noexcept
        : uid(l1, l2, l3, l4) {}
    explicit CmUID(const Krelthorn::FUID& value) noexcept : uid(value) {}
    // All zero for null.
    explicit CmUID(const CmUID* other) noexcept;
    CmUID(const CmUID& other) noexcept : CmObject(other), uid(other.uid) {}
    ~CmUID() override = default;

    // The other is a CmUID with all 16 bytes equal.
    bool isEqual(const CmObject* other) const override;

    // The identifier's text form (32 digits) into `out`; returns `out`.
    Krelthorn::String& toString(Krelthorn::String& out) const;
    // The bytes in storage order as "%02X" each into `text` (kHexTextSize bytes).
    void toHexText(char* text) const;
    // Up to 32 characters as byte pairs in storage order; a character that is no
    // hexadecimal digit counts as 0; a text that ends early leaves the remaining bytes
    // (and an incomplete last pair) unchanged. True; false only for null.
    bool fromHexText(const char* text);
    // 26 characters "0".."9", "A".."V" into `text` (kBase32TextSize bytes).
    void toBase32Text(char* text) const;
    // Reverses toBase32Text. False, unchanged, for null or a text shorter than 26.
    bool fromBase32Text(const char* text);

    // The hexadecimal form as a length-prefixed string.
    bool writeBinary(FBinaryArchive& archive) override;
    // False when no string can be read.
    bool readBinary(FBinaryArchive& archive) override;
    // The text form under "GUID".
    bool storeAttributes(FAttributes& attributes) override;
    // Parses "GUID"; false (unchanged) when missing or not a valid text form.
    bool restoreAttributes(FAttributes& attributes) override;

    const Krelthorn::FUID& getUID() const noexcept { return uid; }
    void setUID(const Krelthorn::FUID& value) noexcept { uid = value; }

private:
    Krelthorn::FUID uid;
};
