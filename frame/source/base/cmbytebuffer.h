#pragma once
// CmByteBuffer: a plain growable block of bytes that other objects embed (memory
// buffers, text building, reader buffers). Not a CmObject.
//
// The block comes from malloc/realloc/free; a block handed out by release() is freed
// by the caller with free(). Size (bytes allocated) and filled length (bytes in use,
// never above the size) are 32-bit. Appends that find the buffer full grow it by the
// growth step plus what they need, so growth is linear, not geometric.
//
// Failures: a failed allocation leaves the buffer empty (size 0, no block), never with
// a size its block does not have. A size that would pass 2^32 - 1 is refused: the
// operation answers false and the buffer stays as it was.
//
// Threading: none; one thread at a time per buffer.

#include <cstddef>

#include "frame/source/base/fstring.h"
#include "frame/source/base/ftypes.h"

// The growth step of every new buffer.
constexpr Krelthorn::uint32 kCmByteBufferDefaultGrowth = 4096;

// Test seam: the next `count` block allocations and reallocations of any CmByteBuffer
// fail, so tests can show what a failed allocation does. Not for production code.
void failByteBufferAllocationsForTesting(Krelthorn::int32 count) noexcept;

class CmByteBuffer {
public:
    // No block.
    CmByteBuffer() noexcept = default;
    // CmByteBufferSized: a block of that size, contents undefined.
    explicit CmByteBuffer(Krelthorn::uint32 size);
    // CmByteBufferFilled: every byte set to `fillByte`.
    CmByteBuffer(Krelthorn::uint32 size, Krelthorn::uint8 fillByte);
    // CmByteBufferFromBytes: a copy of the bytes (an empty buffer for null).
    CmByteBuffer(const void* bytes, Krelthorn::uint32 size);
    // CmByteBufferCopy: the other's size, filled length, growth step and bytes.
    CmByteBuffer(const CmByteBuffer& other);
    CmByteBuffer& operator=(const CmByteBuffer& other) {
        assign(other);
        return *this;
    }
    ~CmByteBuffer();

    // Takes the other's size, bytes, filled length and growth step. False when the
    // block could not be obtained (the buffer is then empty).
    bool assign(const CmByteBuffer& other);
    // Frees this block and takes the other's block, size and filled length (not its
    // growth step); the other is left empty.
    void takeOver(CmByteBuffer& other) noexcept;
    // Hands the block to the caller, who frees it with free(); the buffer is left empty.
    [[nodiscard]] Krelthorn::uint8* release() noexcept;

    // Reallocates to exactly `size` bytes, keeping the bytes that fit. True when the
    // size is now `size`; on failure the buffer is empty.
    bool setSize(Krelthorn::uint32 size);
    // Grows to exactly `size` when smaller; answers the size.
    Krelthorn::uint32 reserve(Krelthorn::uint32 size);
    // setSize, then sets every byte (`whole`) or only the bytes added by growing.
    bool resizeAndFill(Krelthorn::uint32 size, Krelthorn::uint8 fillByte, bool whole);
    // False when `length` exceeds the size.
    bool setFilledLength(Krelthorn::uint32 length) noexcept;
    void reset() noexcept { filled = 0; }
    void fill(Krelthorn::uint8 fillByte) noexcept;
    // From the filled length to the size.
    void fillRest(Krelthorn::uint8 fillByte) noexcept;

    // The address of a byte; at or beyond the size, the address of a spare byte (one per
    // thread) that is set to 0 on every such call.
    Krelthorn::uint8* byteAt(Krelthorn::uint32 index) noexcept;

    // Appends one byte, growing by the growth step when full. False when the byte could
    // not be stored (growth step 0 on a full buffer, failed allocation, size limit).
    bool appendByte(Krelthorn::uint8 byte) {
        if (filled < size) {
            data[filled++] = byte;
            return true;
        }
        return appendByteGrowing(byte);
    }
    // False for null bytes. The bytes may lie inside this buffer.
    bool append(const void* bytes, Krelthorn::uint32 count);
    // The characters without the terminating zero; false for null.
    bool appendChars(const char* text);
    // The characters and the terminating zero (the zero alone for an empty string).
    bool appendString(const Krelthorn::String& string);
    // Grow the block by exactly 1 (the text's length), move the whole old block up,
    // put the byte (characters) in front and raise the filled length by as much.
    bool prependByte(Krelthorn::uint8 byte);
    // False for a null or empty text.
    bool prependChars(const char* text);
    // Grows by exactly `count`, moves the whole old block up by it, zeroes the freed
    // front bytes when asked and raises the filled length by `count`.
    bool insertFront(Krelthorn::uint32 count, bool zero);
    // Copies `count` bytes from offset `from` to offset `to` (ranges may overlap),
    // growing to exactly to + count when needed. False for count 0 or a source beyond
    // the size.
    bool copyWithin(Krelthorn::uint32 from, Krelthorn::uint32 to, Krelthorn::uint32 count);

    // Same size and the same bytes over the whole size; filled lengths play no part.
    bool operator==(const CmByteBuffer& other) const noexcept;
    bool operator!=(const CmByteBuffer& other) const noexcept { return !(*this == other); }

    // Two upper-case hexadecimal digits per byte over the whole size. False without a
    // block.
    bool toHex(Krelthorn::String& text) const;
    // Sets the size to half the text's length and reads two digits (either case) per
    // byte. False for null, empty or odd-length text, and at the first other character
    // (the bytes before it are kept). The filled length is only kept within the size.
    bool fromHex(const char* text);

    Krelthorn::uint8* getData() noexcept { return data; }
    const Krelthorn::uint8* getData() const noexcept { return data; }
    Krelthorn::uint32 getSize() const noexcept { return size; }
    Krelthorn::uint32 getFilledLength() const noexcept { return filled; }
    Krelthorn::uint32 getGrowthStep() const noexcept { return growth; }
    void setGrowthStep(Krelthorn::uint32 step) noexcept { growth = step; }

private:
    bool appendByteGrowing(Krelthorn::uint8 byte);
    // Grows by `count` bytes at the front; false (buffer unchanged) at the size limit.
    bool growFront(Krelthorn::uint32 count);

    Krelthorn::uint8* data = nullptr;
    Krelthorn::uint32 size = 0;
    Krelthorn::uint32 filled = 0;
    Krelthorn::uint32 growth = kCmByteBufferDefaultGrowth;
};
