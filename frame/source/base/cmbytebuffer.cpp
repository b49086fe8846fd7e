#include "frame/source/base/cmbytebuffer.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "frame/source/base/fallocationfailures.h"

namespace {

constexpr Krelthorn::uint64 cmbbMaxSize = 0xFFFFFFFFull;

FAllocationFailures cmbbFailingAllocations;

bool cmbbAllocationFails() { return cmbbFailingAllocations.takeFailure(); }

Krelthorn::uint8* cmbbAllocate(Krelthorn::uint32 size) {
    if (size == 0 || cmbbAllocationFails()) return nullptr;
    return static_cast<Krelthorn::uint8*>(std::malloc(size));
}

Krelthorn::uint8* cmbbReallocate(Krelthorn::uint8* block, Krelthorn::uint32 size) {
    if (cmbbAllocationFails()) return nullptr;
    return static_cast<Krelthorn::uint8*>(std::realloc(block, size));
}

// Whether a pointer lies inside a block, compared as addresses so that unrelated
// pointers are no undefined behaviour.
bool cmbbPointsInto(const void* p, const Krelthorn::uint8* block, Krelthorn::uint32 size) {
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(block);
    return block && address >= start && address < start + size;
}

int cmbbHexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The spare byte that byteAt hands out for indices beyond the size; one per thread so
// that buffers on different threads do not race on it.
thread_local Krelthorn::uint8 cmbbSpareByte = 0;

}  // namespace

void failByteBufferAllocationsForTesting(Krelthorn::int32 count) noexcept {
    cmbbFailingAllocations.failNext(count);
}

CmByteBuffer::CmByteBuffer(Krelthorn::uint32 initialSize) : data(cmbbAllocate(initialSize)) {
    size = data ? initialSize : 0;
}

CmByteBuffer::CmByteBuffer(Krelthorn::uint32 initialSize, Krelthorn::uint8 fillByte)
    : CmByteBuffer(initialSize) {
    fill(fillByte);
}

CmByteBuffer::CmByteBuffer(const void* bytes, Krelthorn::uint32 count) {
    if (!bytes) return;
    data = cmbbAllocate(count);
    if (!data) return;
    size = count;
    std::memcpy(data, bytes, count);
}

CmByteBuffer::CmByteBuffer(const CmByteBuffer& other) : growth(other.growth) {
    data = cmbbAllocate(other.size);
    if (!data) return;
    size = other.size;
    filled = other.filled;
    std::memcpy(data, other.data, size);
}

CmByteBuffer::~CmByteBuffer() { std::free(data); }

bool CmByteBuffer::assign(const CmByteBuffer& other) {
    if (&other == this) return true;
    if (!setSize(other.size)) return false;
    if (size) std::memcpy(data, other.data, size);
    filled = other.filled;
    growth = other.growth;
    return true;
}

void CmByteBuffer::takeOver(CmByteBuffer& other) noexcept {
    if (&other == this) return;
    std::free(data);
    data = other.data;
    size = other.size;
    filled = other.filled;
    other.data = nullptr;
    other.size = 0;
    other.filled = 0;
}

Krelthorn::uint8* CmByteBuffer::release() noexcept {
    Krelthorn::uint8* block = data;
    data = nullptr;
    size = 0;
    filled = 0;
    return block;
}

bool CmByteBuffer::setSize(Krelthorn::uint32 newSize) {
    if (newSize == size) return true;
    Krelthorn::uint8* block = nullptr;
    if (!data) {
        block = cmbbAllocate(newSize);
    } else if (newSize == 0) {
        std::free(data);
    } else {
        block = cmbbReallocate(data, newSize);
        if (!block) {
            // realloc may fail where a fresh block and a copy succeed.
            block = cmbbAllocate(newSize);
            if (block) std::memcpy(block, data, size < newSize ? size : newSize);
            std::free(data);
        }
    }
    data = block;
    size = block ? newSize : 0;
    if (filled > size) filled = size;
    return size == newSize;
}

Krelthorn::uint32 CmByteBuffer::reserve(Krelthorn::uint32 newSize) {
    if (size < newSize) setSize(newSize);
    return size;
}

bool CmByteBuffer::resizeAndFill(Krelthorn::uint32 newSize, Krelthorn::uint8 fillByte, bool whole) {
    const Krelthorn::uint32 oldSize = size;
    if (!setSize(newSize)) return false;
    if (whole) {
        fill(fillByte);
    } else if (newSize > oldSize) {
        std::memset(data + oldSize, fillByte, newSize - oldSize);
    }
    return true;
}

bool CmByteBuffer::setFilledLength(Krelthorn::uint32 length) noexcept {
    if (length > size) return false;
    filled = length;
    return true;
}

void CmByteBuffer::fill(Krelthorn::uint8 fillByte) noexcept {
    if (data) std::memset(data, fillByte, size);
}

void CmByteBuffer::fillRest(Krelthorn::uint8 fillByte) noexcept {
    if (data && filled < size) std::memset(data + filled, fillByte, size - filled);
}

Krelthorn::uint8* CmByteBuffer::byteAt(Krelthorn::uint32 index) noexcept {
    if (index < size) return data + index;
    cmbbSpareByte = 0;
    return &cmbbSpareByte;
}

bool CmByteBuffer::appendByteGrowing(Krelthorn::uint8 byte) {
    if (growth == 0 || static_cast<Krelthorn::uint64>(size) + growth > cmbbMaxSize) return false;
    if (!setSize(size + growth)) return false;
    data[filled++] = byte;
    return true;
}

bool CmByteBuffer::append(const void* bytes, Krelthorn::uint32 count) {
    if (!bytes) return false;
    if (static_cast<Krelthorn::uint64>(filled) + count > size) {
        const Krelthorn::uint64 newSize = static_cast<Krelthorn::uint64>(size) + growth + count;
        if (newSize > cmbbMaxSize) return false;
        // Bytes taken from this very buffer move with the block.
        const bool inside = cmbbPointsInto(bytes, data, size);
        const std::size_t offset =
            inside ? static_cast<std::size_t>(static_cast<const Krelthorn::uint8*>(bytes) - data)
                   : 0;
        if (!setSize(static_cast<Krelthorn::uint32>(newSize))) return false;
        if (inside) bytes = data + offset;
    }
    if (count) std::memmove(data + filled, bytes, count);
    filled += count;
    return true;
}

bool CmByteBuffer::appendChars(const char* text) {
    if (!text) return false;
    const std::size_t length = std::strlen(text);
    if (length > cmbbMaxSize) return false;
    return append(text, static_cast<Krelthorn::uint32>(length));
}

bool CmByteBuffer::appendString(const Krelthorn::String& string) {
    // getText never answers null; the terminating zero goes along.
    return append(string.getText(), static_cast<Krelthorn::uint32>(string.length()) + 1);
}

bool CmByteBuffer::growFront(Krelthorn::uint32 count) {
    const Krelthorn::uint32 oldSize = size;
    if (static_cast<Krelthorn::uint64>(size) + count > cmbbMaxSize) return false;
    if (!setSize(size + count)) return false;
    if (oldSize) std::memmove(data + count, data, oldSize);
    filled += count;
    return true;
}

bool CmByteBuffer::prependByte(Krelthorn::uint8 byte) {
    if (!growFront(1)) return false;
    data[0] = byte;
    return true;
}

bool CmByteBuffer::prependChars(const char* text) {
    if (!text || !*text) return false;
    const std::size_t length = std::strlen(text);
    if (length > cmbbMaxSize) return false;
    const Krelthorn::uint32 count = static_cast<Krelthorn::uint32>(length);
    const bool inside = cmbbPointsInto(text, data, size);
    const std::size_t offset =
        inside ? static_cast<std::size_t>(reinterpret_cast<const Krelthorn::uint8*>(text) - data)
               : 0;
    if (!growFront(count)) return false;
    // Text from this buffer has moved up with the old block.
    const void* source = inside ? static_cast<const void*>(data + count + offset) : text;
    std::memmove(data, source, count);
    return true;
}

bool CmByteBuffer::insertFront(Krelthorn::uint32 count, bool zero) {
    if (count == 0) return true;
    if (!growFront(count)) return false;
    if (zero) std::memset(data, 0, count);
    return true;
}

bool CmByteBuffer::copyWithin(Krelthorn::uint32 from, Krelthorn::uint32 to,
                              Krelthorn::uint32 count) {
    if (count == 0 || static_cast<Krelthorn::uint64>(from) + count > size) return false;
    const Krelthorn::uint64 end = static_cast<Krelthorn::uint64>(to) + count;
    if (end > cmbbMaxSize) return false;
    if (end > size && !setSize(static_cast<Krelthorn::uint32>(end))) return false;
    std::memmove(data + to, data + from, count);
    return true;
}

bool CmByteBuffer::operator==(const CmByteBuffer& other) const noexcept {
    if (&other == this) return true;
    if (size != other.size) return false;
    return size == 0 || std::memcmp(data, other.data, size) == 0;
}

bool CmByteBuffer::toHex(Krelthorn::String& text) const {
    static const char digits[] = "0123456789ABCDEF";
    // A String holds at most 2^31 - 1 characters.
    if (!data || size == 0 || size > 0x3FFFFFFFu) return false;
    char* block = static_cast<char*>(std::malloc(static_cast<std::size_t>(size) * 2 + 1));
    if (!block) return false;
    for (Krelthorn::uint32 i = 0; i < size; ++i) {
        block[2 * i] = digits[data[i] >> 4];
        block[2 * i + 1] = digits[data[i] & 0x0F];
    }
    block[static_cast<std::size_t>(size) * 2] = '\0';
    text.adoptBuffer(block);
    return true;
}

bool CmByteBuffer::fromHex(const char* text) {
    if (!text || !*text) return false;
    const std::size_t length = std::strlen(text);
    if (length % 2 != 0 || length / 2 > cmbbMaxSize) return false;
    if (cmbbPointsInto(text, data, size)) {
        // The resize below may move or cut the text; read a copy of it.
        char* copy = static_cast<char*>(std::malloc(length + 1));
        if (!copy) return false;
        std::memcpy(copy, text, length + 1);
        const bool read = fromHex(copy);
        std::free(copy);
        return read;
    }
    const Krelthorn::uint32 count = static_cast<Krelthorn::uint32>(length / 2);
    if (!setSize(count)) return false;
    for (Krelthorn::uint32 i = 0; i < count; ++i) {
        const int high = cmbbHexValue(text[2 * i]);
        const int low = cmbbHexValue(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        data[i] = static_cast<Krelthorn::uint8>(high << 4 | low);
    }
    return true;
}
