#include "frame/source/collect/cmringbuffer.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "frame/source/base/fhostclasses.h"

using Krelthorn::int32;
using Krelthorn::tresult;
using Krelthorn::uint8;

namespace Krelthorn {

const TUID IRingBuffer::iid = KRELTHORN_UID(0x07C29734, 0xC3F64A29, 0x9CE00CA3, 0xC56EED61);

}  // namespace Krelthorn

CM_DEFINE_CLASS(CmRingBuffer, CmObject);

namespace {

// Registered while the program starts, so that outside components can make rings by
// identifier.
[[maybe_unused]] const bool ringBufferRegistered =
    registerCreateFunction(Krelthorn::IRingBuffer::iid, &CmRingBuffer::createInstance);

}  // namespace

CmRingBuffer::CmRingBuffer(int32 capacity) {
    if (capacity > 0) setSize(capacity);
}

CmRingBuffer::CmRingBuffer(const CmRingBuffer& other)
    : CmObject(other),
      Krelthorn::IRingBuffer(),
      storage(other.storage),
      writePosition(other.writePosition.load(std::memory_order_acquire)),
      readPosition(other.readPosition.load(std::memory_order_acquire)) {
    if (storage.getSize() != other.storage.getSize()) clear();  // copy failed: empty ring
}

CmRingBuffer& CmRingBuffer::operator=(const CmRingBuffer& other) {
    if (this == &other) return *this;
    if (!storage.assign(other.storage)) {
        clear();
        return *this;
    }
    writePosition.store(other.writePosition.load(std::memory_order_acquire),
                        std::memory_order_release);
    readPosition.store(other.readPosition.load(std::memory_order_acquire),
                       std::memory_order_release);
    return *this;
}

Krelthorn::FUnknown* CmRingBuffer::createInstance() {
    return static_cast<Krelthorn::IRingBuffer*>(new CmRingBuffer(0));
}

tresult CmRingBuffer::queryInterface(const Krelthorn::TUID iid, void** obj) {
    if (obj && iid && Krelthorn::uidEquals(iid, Krelthorn::IRingBuffer::iid)) {
        addRefCount();
        *obj = static_cast<Krelthorn::IRingBuffer*>(this);
        return Krelthorn::kResultOk;
    }
    return CmObject::queryInterface(iid, obj);
}

tresult CmRingBuffer::setSize(int32 capacity) {
    // The storage size is a 32-bit signed number too, hence the upper limit.
    if (capacity < 0 || capacity == std::numeric_limits<int32>::max())
        return Krelthorn::kInvalidArgument;
    const bool sized = storage.setSize(static_cast<Krelthorn::uint32>(capacity) + 1);
    clear();
    return sized ? Krelthorn::kResultOk : Krelthorn::kResultFalse;
}

int32 CmRingBuffer::getSize() { return std::max(storageSize() - 1, 0); }

int32 CmRingBuffer::freeFor(int32 readAt, int32 writeAt) const noexcept {
    const int32 size = storageSize();
    if (size == 0) return 0;
    return ((readAt - writeAt - 1) % size + size) % size;
}

int32 CmRingBuffer::usedFor(int32 readAt, int32 writeAt) const noexcept {
    const int32 size = storageSize();
    if (size == 0) return 0;
    return ((writeAt - readAt) % size + size) % size;
}

int32 CmRingBuffer::getFree() {
    return freeFor(readPosition.load(std::memory_order_acquire),
                   writePosition.load(std::memory_order_acquire));
}

int32 CmRingBuffer::getUsed() {
    return usedFor(readPosition.load(std::memory_order_acquire),
                   writePosition.load(std::memory_order_acquire));
}

void CmRingBuffer::clear() {
    writePosition.store(0, std::memory_order_release);
    readPosition.store(0, std::memory_order_release);
}

int32 CmRingBuffer::put(const uint8* data, uint8 value, int32 count) noexcept {
    if (count <= 0) return 0;
    // Only this side moves the write position; the reader's position is loaded with
    // acquire so that its copy-out is finished before we overwrite those bytes.
    const int32 writeAt = writePosition.load(std::memory_order_relaxed);
    const int32 readAt = readPosition.load(std::memory_order_acquire);
    const int32 n = std::min(count, freeFor(readAt, writeAt));
    if (n == 0) return 0;
    const int32 size = storageSize();
    uint8* base = storage.getData();
    const int32 first = std::min(n, size - writeAt);
    if (data) {
        std::memcpy(base + writeAt, data, static_cast<std::size_t>(first));
        std::memcpy(base, data + first, static_cast<std::size_t>(n - first));
    } else {
        std::memset(base + writeAt, value, static_cast<std::size_t>(first));
        std::memset(base, value, static_cast<std::size_t>(n - first));
    }
    writePosition.store((writeAt + n) % size, std::memory_order_release);
    return n;
}

int32 CmRingBuffer::write(const void* data, int32 count) {
    if (!data) return 0;
    return put(static_cast<const uint8*>(data), 0, count);
}

int32 CmRingBuffer::writeFill(uint8 value, int32 count) { return put(nullptr, value, count); }

int32 CmRingBuffer::read(void* data, int32 count) {
    if (!data || count <= 0) return 0;
    const int32 readAt = readPosition.load(std::memory_order_relaxed);
    const int32 writeAt = writePosition.load(std::memory_order_acquire);
    const int32 n = std::min(count, usedFor(readAt, writeAt));
    if (n == 0) return 0;
    const int32 size = storageSize();
    const uint8* base = storage.getData();
    auto* out = static_cast<uint8*>(data);
    const int32 first = std::min(n, size - readAt);
    std::memcpy(out, base + readAt, static_cast<std::size_t>(first));
    std::memcpy(out + first, base, static_cast<std::size_t>(n - first));
    readPosition.store((readAt + n) % size, std::memory_order_release);
    return n;
}
