#pragma once
// CmString: a text as a counted object, so that texts can live in containers, attribute
// cells and archives. It is at the same time an FString: every text operation applies.
// Also the stored string form of a Krelthorn::String on a typed stream, and the
// splitting of a text into a list of CmStrings.
//
// Threading: none; one thread at a time, only the reference count may change elsewhere.

#include <cstdint>

#include "frame/source/base/cmcontainer.h"
#include "frame/source/base/cmobject.h"
#include "frame/source/base/fstring.h"
#include "frame/source/base/ftypes.h"

class FBinaryArchive;

namespace Krelthorn {
class FStreamer;
}

class CmString : public CmObject, public FString {
    CM_DECLARE_CLASS(CmString, CmObject)
public:
    // Empty (null text); what the create function makes.
    CmString() noexcept = default;
    // The first `count` bytes of a zero-terminated text (negative: the whole text).
    explicit CmString(const char* text, Krelthorn::int32 count = -1);
    // `count` copies of `c`.
    CmString(Krelthorn::int32 count, char c);
    // The first `count` bytes of a String (negative: all of it).
    explicit CmString(const Krelthorn::String& text, Krelthorn::int32 count = -1);
    explicit CmString(const Krelthorn::StringWindow& window);
    CmString(const CmString& other);
    ~CmString() override = default;

    // With another CmString: the texts in the program-wide default compare mode.
    // With anything else: identity, and the root's address order.
    bool isEqual(const CmObject* other) const override;
    std::int32_t compare(const CmObject* other) const override;
    using Krelthorn::String::compare;
    // h = (h * 64 + byte) mod modulus over the unsigned bytes, in 32-bit arithmetic;
    // 0 for a null text and for modulus 0.
    std::uint32_t hash(std::uint32_t modulus) const override;

    // The text in the stored string form (below) on the archive's stream.
    bool writeBinary(FBinaryArchive& archive) override;
    bool readBinary(FBinaryArchive& archive) override;

    // The text as the string entry "s". Storing does not copy: the entry points at this
    // string's text, so the tree must be used up before the text changes.
    bool storeAttributes(FAttributes& attributes) override;
    // False when the tree has no text under "s".
    bool restoreAttributes(FAttributes& attributes) override;

    // Splits `text` at each `separator` (found in the default compare mode) and appends
    // a CmString for every non-empty piece (trimmed of blanks first when asked). The
    // list is switched to owning mode. Returns the list's count afterwards, elements it
    // held before included.
    static Krelthorn::int32 splitTextIntoList(const char* text, CmContainer& list, char separator,
                                              bool trim);
};

// The stored string form on a typed stream: a 32-bit length L in the stream's byte
// order (text bytes + terminating zero; 0 for a null or empty text), then the L bytes.
constexpr Krelthorn::int32 kStoredStringMaxLength = 50000;

// Reads the stored form into `text`. A length of 0 gives a null text and true. A length
// above kStoredStringMaxLength is skipped (the stream is placed after its bytes) and
// answers false with `text` unchanged, as does a negative length or an unreadable one.
// A short read answers false and leaves `text` null. The last stored byte is always
// replaced by the terminating zero.
bool readStream(Krelthorn::String& text, Krelthorn::FStreamer& stream);
// True when both the length and the bytes were written.
bool writeStream(const Krelthorn::String& text, Krelthorn::FStreamer& stream);

// The same form on a binary archive's stream; false as well when the archive reports an
// error afterwards.
bool readArchive(Krelthorn::String& text, FBinaryArchive& archive);
bool writeArchive(const Krelthorn::String& text, FBinaryArchive& archive);
