#pragma once
// Krelthorn::String: the narrow text of the whole system, 8-bit Windows-1252 (the
// program's fixed code page, see platform/text/codepage.h), with conversions to and
// from UTF-16 and from UTF-8. FString is the name the rest of the system declares
// strings under. StringResult hands a text back through an interface call.
//
// Storage: one malloc'd block of exactly length + 1 bytes, or null for the empty text.
// There is no spare capacity, so every change of length reallocates; build long texts
// elsewhere. Blocks handed out by detach() and taken by adoptBuffer() belong to
// malloc/free: the caller frees a detached block with free().
//
// Lengths, positions and counts are 32-bit. A negative count means the whole source.
// A count larger than its source is cut to the source's length.
//
// Threading: a String is not shared between threads without outside locking. The
// program-wide default compare mode may be read from any thread.

#include <atomic>

#include "frame/source/base/ftypes.h"
#include "frame/source/base/funknown.h"

namespace Krelthorn {

// Compare modes taken by comparison and search. Any value other than 0 and 2
// compares case-sensitively.
constexpr int32 kCompareDefault = 0;        // the program-wide default below
constexpr int32 kCompareCaseSensitive = 1;  // unsigned bytes
constexpr int32 kCompareCaseInsensitive = 2;

// The program-wide default for mode 0; initially case-sensitive. Code that needs
// case-insensitive matching for a stretch of work saves the flag, clears it and
// restores it afterwards.
void setCaseSensitiveDefault(bool caseSensitive) noexcept;
bool isCaseSensitiveDefault() noexcept;

// Test seam: the next `count` block allocations of any String fail, so tests can show
// that a failed allocation leaves the string as it was. Not for production code.
void failStringAllocationsForTesting(int32 count) noexcept;

class StringWindow;

class String {
public:
    String() noexcept = default;
    // The first `count` bytes of a zero-terminated text; null or count 0 gives null.
    explicit String(const char* source, int32 count = -1);
    // `count` copies of `c`.
    String(int32 count, char c);
    String(const String& other);
    // StringCopy: the first `count` bytes of another String (all when negative).
    String(const String& other, int32 count);
    explicit String(const StringWindow& window);
    String(String&& other) noexcept;
    // Not virtual: nothing deletes a String through a base pointer.
    ~String();

    String& operator=(const String& other);
    String& operator=(String&& other) noexcept;

    // Conversions; virtual in this order.
    // UTF-16 to the code page; a negative count converts up to the terminating zero.
    virtual bool assignWide(const char16_t* source, int32 count = -1);
    // The whole text and its terminator as UTF-16; a negative capacity means length + 1.
    // False when the buffer is too small (then nothing is written).
    virtual bool copyToWide(char16_t* buffer, int32 capacity) const;
    // The low 8 bits of each unit, no conversion; with a count at most count - 1
    // characters are taken.
    virtual bool assignWideLow(const char16_t* source, int32 count = -1);
    // Each byte as the unit of the same value, at most `capacity` units, the last of
    // them always zero; a negative capacity means length + 1.
    virtual bool copyToWideRaw(char16_t* buffer, int32 capacity) const;
    // UTF-8 to the code page; what it cannot hold becomes '?'. An empty source leaves
    // an allocated empty block (the one way to get one besides adoptBuffer).
    virtual bool assignUtf8(const char* utf8);

    int32 length() const noexcept;
    // Never null: a null text reads as the shared empty text.
    const char* getText() const noexcept;

    // Hands the block to the caller (who frees it with free()) and leaves the String null.
    [[nodiscard]] char* detach() noexcept;
    // Frees the own block and takes over the other's, which becomes null.
    void adopt(String& other) noexcept;
    // Frees the own block and takes over a malloc'd, zero-terminated block.
    void adoptBuffer(char* block) noexcept;
    void swap(String& other) noexcept;
    // Copies `count` bytes from `position` into `buffer` (count + 1 bytes) and
    // terminates it. Returns the count, or 0 when the run is not inside the text.
    int32 copyRun(char* buffer, int32 position, int32 count) const noexcept;

    // Mutating operations return false when an allocation failed (the String is then
    // unchanged) or, for insert and replace, when the position was refused.
    bool assign(const String& source, int32 count = -1);
    bool assignChars(const char* source, int32 count = -1);
    bool assignRepeated(char c, int32 count);
    bool append(const String& source, int32 count = -1);
    bool appendChars(const char* source, int32 count = -1);
    bool appendRepeated(char c, int32 count);
    // Insert before `position` (0 to length).
    bool insert(int32 position, const String& source, int32 count = -1);
    bool insertChars(int32 position, const char* source, int32 count = -1);
    bool insertRepeated(int32 position, char c, int32 count);
    // Replace `removeCount` bytes at `position` (negative: to the end) by the source.
    bool replace(int32 position, int32 removeCount, const String& source, int32 count = -1);
    bool replaceChars(int32 position, int32 removeCount, const char* source, int32 count = -1);
    bool replaceRepeated(int32 position, int32 removeCount, char c, int32 count);
    // Removes `count` bytes at `position` (negative: to the end). False when the run
    // does not lie inside the text or count is 0.
    bool remove(int32 position, int32 count = -1);

    // Search: a byte index or -1. The pattern is its first `count` bytes.
    int32 find(const String& pattern, int32 count = -1, int32 mode = kCompareDefault) const;
    int32 findChars(const char* pattern, int32 count = -1, int32 mode = kCompareDefault) const;
    int32 findChar(char c, int32 mode = kCompareDefault) const;
    int32 findLast(const String& pattern, int32 count = -1, int32 mode = kCompareDefault) const;
    int32 findLast(const char* pattern, int32 count = -1, int32 mode = kCompareDefault) const;
    int32 findLastChar(char c, int32 mode = kCompareDefault) const;

    // -1, 0 or 1. Two null or empty texts are equal; a null text orders after every
    // non-empty text, an allocated empty one before.
    int32 compare(const String& other, int32 mode = kCompareDefault) const;
    int32 compareChars(const char* other, int32 mode = kCompareDefault) const;
    // Compare at most `count` bytes (negative: the other's length); when those are
    // equal, a text that ended before `count` is less than a longer one.
    int32 compareN(const String& other, int32 count, int32 mode = kCompareDefault) const;
    int32 compareCharsN(const char* other, int32 count, int32 mode = kCompareDefault) const;

    // ASCII letters only.
    void toLower() noexcept;
    void toUpper() noexcept;
    // Any letter of the code page.
    static char toLowerChar(char c) noexcept;
    static char toUpperChar(char c) noexcept;

    void trim();
    // Strips from both ends what is not a letter (or, with lettersOnly false, not a
    // letter or digit). A text without any becomes null.
    void trimToLetters(bool lettersOnly);
    void replaceChar(char oldChar, char newChar);
    void removeChar(char c);
    // Replaces the search text (found in the default mode) by the replacement.
    // Returns 0 when nothing was replaced, 1 for one replacement, 2 for more.
    int32 replaceText(const char* search, const char* replacement, bool all);

    int64 toInteger() const;
    // Parses the decimal number that starts at the first digit; false (and 0) when the
    // text has no digit.
    bool firstNumber(int32& value) const;
    // Formats into a 4096-byte buffer; longer output is cut at 4095 bytes.
    bool printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // A view of part of the text. It points into the block, so any change of the
    // String's length invalidates it.
    StringWindow window(int32 position, int32 count);

private:
    friend class StringWindow;

    bool resize(int32 newLength);
    bool takeChars(const char* source, int32 count);
    bool splice(int32 position, int32 removeCount, const char* source, int32 count, char fill);
    bool overlapsBlock(const char* p) const noexcept;
    void keepRun(int32 first, int32 count);
    int32 findFrom(const char* pattern, int32 count, bool caseSensitive, int32 from) const;

    char* text = nullptr;
};

String operator+(const String& a, const String& b);
String operator+(const String& a, const char* b);
String operator+(const char* a, const String& b);
String operator+(const String& a, char b);
String operator+(char a, const String& b);

// A run of a String's bytes. Comparisons run over the window's length, like
// compareCharsN with that count; writing copies at most the window's length, without
// terminating.
class StringWindow {
public:
    int32 length() const noexcept { return size; }
    const char* data() const noexcept { return start; }  // not terminated; null when empty
    String& getOwner() const noexcept { return *owner; }

    int32 compare(const String& other, int32 mode = kCompareDefault) const;
    int32 compare(const StringWindow& other, int32 mode = kCompareDefault) const;
    int32 compareChars(const char* other, int32 mode = kCompareDefault) const;

    String& write(const String& source);
    String& write(const StringWindow& source);
    String& writeChars(const char* source);

private:
    friend class String;
    StringWindow(char* first, int32 count, String& string) noexcept
        : start(first), size(count), owner(&string) {}

    String& writeRun(const char* source, int32 count);

    char* start;
    int32 size;
    String* owner;
};

// The interface through which an interface call hands a text back: the callee calls
// setText, the caller then takes the text over.
class IStringResult : public FUnknown {
public:
    virtual void setText(const char* text) = 0;

    static const TUID iid;

protected:
    ~IStringResult() = default;
};

}  // namespace Krelthorn

// The name the rest of the system declares strings under; adds nothing.
class FString : public Krelthorn::String {
public:
    using Krelthorn::String::String;
    FString() noexcept = default;
    FString(const FString&) = default;
    FString(FString&&) noexcept = default;
    FString(const Krelthorn::String& other) : Krelthorn::String(other) {}
    FString(Krelthorn::String&& other) noexcept
        : Krelthorn::String(static_cast<Krelthorn::String&&>(other)) {}
    FString& operator=(const FString&) = default;
    FString& operator=(FString&&) noexcept = default;
    FString& operator=(const Krelthorn::String& other) {
        Krelthorn::String::operator=(other);
        return *this;
    }
    FString& operator=(Krelthorn::String&& other) noexcept {
        Krelthorn::String::operator=(static_cast<Krelthorn::String&&>(other));
        return *this;
    }
};

// Receives a text through Krelthorn::IStringResult. Starts with one reference; lives on
// the heap (released by its last release) or on the caller's stack (then the caller
// never releases the initial reference). After the call the caller takes the text
// with adopt(getString()).
//
// Threading: the count may change from any thread; the text belongs to one thread.
class StringResult final : public Krelthorn::IStringResult {
public:
    StringResult() noexcept = default;
    StringResult(const StringResult&) = delete;
    StringResult& operator=(const StringResult&) = delete;
    ~StringResult() = default;

    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    Krelthorn::uint32 addRef() override;
    Krelthorn::uint32 release() override;
    void setText(const char* text) override;

    FString& getString() noexcept { return text; }

private:
    std::atomic<Krelthorn::int32> refCount{1};
    FString text;
};
