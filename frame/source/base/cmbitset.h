#pragma once
// CmBitSet: a growable row of on/off flags addressed by index (selected channels,
// active notes, marked events), held in 32-bit words. Bit i lies in word i / 32 at bit
// i % 32, bit 0 being a word's least significant bit.
//
// Bits of the last word at or beyond the size are outside the set: tests, counts and
// searches ignore them. They are not always 0 inside the word, though: setAll sets
// them, and a resize that changes the word count copies whole words, so growing can
// bring them back into the set. Equality compares whole words, those bits included.
//
// No operation raises. A failed allocation while resizing leaves the set empty.
//
// Threading: none; a set shared between threads is guarded by its users.

#include "frame/source/base/cmobject.h"
#include "frame/source/base/ftypes.h"

class FBinaryArchive;

namespace Krelthorn {
class FStreamer;
}

// Test seam: the next `count` word-block allocations of any CmBitSet fail, so tests can
// show what a failed allocation does. Not for production code.
void failBitSetAllocationsForTesting(Krelthorn::int32 count) noexcept;

class CmBitSet : public CmObject {
    CM_DECLARE_CLASS(CmBitSet, CmObject)
public:
    // Empty: size 0, no words.
    CmBitSet() noexcept = default;
    // CmBitSetSized: n bits, all clear.
    explicit CmBitSet(Krelthorn::int32 n);
    // CmBitSetCopy: the other's size and a copy of its words.
    CmBitSet(const CmBitSet& other);
    CmBitSet& operator=(const CmBitSet& other) { return assign(other); }
    ~CmBitSet() override;

    CmBitSet& assign(const CmBitSet& other);

    // n = 0 frees the words. When the word count stays, shrinking clears the bits
    // dropped; otherwise a new zeroed block takes the old whole words that fit. A
    // negative n changes nothing.
    void resize(Krelthorn::int32 n);
    Krelthorn::int32 size() const noexcept { return bitCount; }
    // size / 32 rounded up.
    Krelthorn::int32 getWordCount() const noexcept { return wordCount; }

    // Setting, clearing or toggling at or beyond the size grows the set to i + 1 bits;
    // negative indexes change nothing.
    void setBit(Krelthorn::int32 i);
    void clearBit(Krelthorn::int32 i);
    void toggleBit(Krelthorn::int32 i);
    // False outside 0 .. size - 1.
    bool testBit(Krelthorn::int32 i) const noexcept;

    void clearAll() noexcept;
    // Every word all ones, the bits beyond the size included.
    void setAll() noexcept;

    bool isEmpty() const noexcept;
    // Set bits among indexes 0 .. n - 1 within the size; n = -1 is the whole set, any
    // other n below 1 gives 0.
    Krelthorn::int32 countSet(Krelthorn::int32 n = -1) const noexcept;
    // -2 when no bit within the size is set.
    Krelthorn::int32 firstSet() const noexcept;
    Krelthorn::int32 lastSet() const noexcept;
    // -2 for size 0, -1 when every bit is set, otherwise the lowest clear index.
    Krelthorn::int32 firstClear() const noexcept;

    // Same size and the same whole words.
    bool operator==(const CmBitSet& other) const noexcept;
    bool operator!=(const CmBitSet& other) const noexcept { return !(*this == other); }

    // The stored form on a typed stream, as the binary archive writes it: the size as a
    // 32-bit integer in the stream's byte order, then, when the size is above 0, the
    // words least significant byte first whatever the stream's byte order (as if its
    // byte swapping were switched off). Writing answers whether every byte was taken.
    bool writeStream(Krelthorn::FStreamer& stream) const;
    // Reads that form. A negative size, a stream that ends before all the words it
    // announces or a failed allocation answer false and leave the set as it was; the
    // words are gathered as they arrive, so a huge size on a short stream costs no more
    // memory than the stream holds.
    bool readStream(Krelthorn::FStreamer& stream);

    // The stored form on the archive's stream; false as well when the archive reports
    // an error afterwards.
    bool writeBinary(FBinaryArchive& archive) override;
    bool readBinary(FBinaryArchive& archive) override;

    // Attribute form: nothing for size 0; otherwise the integer "Bitsize" and the
    // binary block "Bits" of the words, 4 bytes each, least significant first. False
    // only when memory runs out.
    bool storeAttributes(FAttributes& attributes) override;
    // Resizes to "Bitsize" (0 when absent) and takes each word that "Bits" holds 4
    // bytes for; the other words keep their value. A missing or empty "Bits" answers
    // true; a "Bits" that is no binary block, a "Bitsize" outside 0 .. 2^31 - 1 (the set
    // is then left as it was) or a failed allocation answer false.
    bool restoreAttributes(FAttributes& attributes) override;

private:
    // The mask of the bits of the last word that lie within the size.
    Krelthorn::uint32 lastWordMask() const noexcept;
    // The index of the first word with a bit set within the size, or -1.
    Krelthorn::int32 firstNonZeroWord() const noexcept;
    void freeWords() noexcept;
    // Takes over a block of `count` words as the set's words with `bits` bits.
    void adoptWords(Krelthorn::uint32* block, Krelthorn::int32 count,
                    Krelthorn::int32 bits) noexcept;

    Krelthorn::int32 bitCount = 0;
    Krelthorn::int32 wordCount = 0;
    Krelthorn::uint32* words = nullptr;
};
