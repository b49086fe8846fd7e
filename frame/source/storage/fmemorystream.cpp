#include "frame/source/storage/fmemorystream.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "frame/source/base/cmcontainer.h"
#include "frame/source/base/fallocationfailures.h"
#include "frame/source/base/fhostclasses.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"

using Krelthorn::int32;
using Krelthorn::int64;
using Krelthorn::tresult;

CM_DEFINE_CLASS(FMemoryStream, FStream);

const Krelthorn::TUID FMemoryStream::cid =
    KRELTHORN_UID(0x6F532C9A, 0x0E024493, 0x97F568BF, 0xC248C27D);

namespace {

constinit FAllocationFailures memoryStreamFailures;

void* memoryStreamMalloc(int64 bytes) noexcept {
    if (memoryStreamFailures.takeFailure()) return nullptr;
    return std::malloc(static_cast<size_t>(bytes));
}

void* memoryStreamRealloc(void* block, int64 bytes) noexcept {
    if (memoryStreamFailures.takeFailure()) return nullptr;
    return std::realloc(block, static_cast<size_t>(bytes));
}

// The largest block we ask for: rounding up to the growth step must not overflow, and
// the C allocator takes no more than PTRDIFF_MAX.
constexpr int64 kMemoryStreamMaxBlock =
    (PTRDIFF_MAX < INT64_MAX ? PTRDIFF_MAX : INT64_MAX) - FMemoryStream::kGrowthStep;

// Whether `p` points into [block, block + bytes).
bool memoryStreamPointsInto(const void* p, const char* block, int64 bytes) noexcept {
    const auto address = reinterpret_cast<std::uintptr_t>(p);
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    return block && address >= start && address - start < static_cast<std::uint64_t>(bytes);
}

void memoryStreamRegisterCreateFunction() {
    registerCreateFunction(FMemoryStream::cid, &FMemoryStream::createInstance);
}

// Queued now, entered into the host class list when the application starts.
const FClassRegistrar memoryStreamRegistrar(memoryStreamRegisterCreateFunction);

}  // namespace

void FMemoryStream::failNextAllocations(int32 count) noexcept {
    memoryStreamFailures.failNext(count);
}

Krelthorn::FUnknown* FMemoryStream::createInstance() {
    return static_cast<FMemoryStreamUnknown*>(new (std::nothrow) FMemoryStream);
}

FMemoryStream::FMemoryStream(void* block, int32 blockSize) noexcept {
    if (block && blockSize >= 0) {
        data = static_cast<char*>(block);
        allocated = blockSize;
        size = blockSize;
        ownsBlock = false;
    }
}

FMemoryStream::FMemoryStream(const void* block, int32 blockSize, bool readOnlyBlock) noexcept
    : FMemoryStream(const_cast<void*>(block), blockSize) {
    readOnly = readOnlyBlock && !ownsBlock;
}

FMemoryStream::FMemoryStream(const FMemoryStream& other) : FStream(other), FMemoryStreamUnknown() {
    if (other.data && other.size > 0) writeRaw(other.data, other.size);
}

FMemoryStream::FMemoryStream(FMemoryStream&& other) noexcept
    : FStream(other),
      FMemoryStreamUnknown(),
      data(other.data),
      allocated(other.allocated),
      size(other.size),
      ownsBlock(other.ownsBlock),
      readOnly(other.readOnly),
      position(other.position) {
    other.becomeEmpty();
    other.ownsBlock = true;
    other.readOnly = false;
}

FMemoryStream& FMemoryStream::operator=(const FMemoryStream& other) {
    if (&other == this) return *this;
    freeBlock();
    becomeEmpty();
    ownsBlock = true;
    readOnly = false;
    byteOrder = other.byteOrder;
    if (other.data && other.size > 0) writeRaw(other.data, other.size);
    return *this;
}

FMemoryStream& FMemoryStream::operator=(FMemoryStream&& other) noexcept {
    if (&other == this) return *this;
    freeBlock();
    data = other.data;
    allocated = other.allocated;
    size = other.size;
    ownsBlock = other.ownsBlock;
    readOnly = other.readOnly;
    position = other.position;
    byteOrder = other.byteOrder;
    other.becomeEmpty();
    other.ownsBlock = true;
    other.readOnly = false;
    return *this;
}

FMemoryStream::~FMemoryStream() { freeBlock(); }

void FMemoryStream::freeBlock() noexcept {
    if (ownsBlock && data) std::free(data);
    data = nullptr;
}

void FMemoryStream::becomeEmpty() noexcept {
    data = nullptr;
    allocated = 0;
    size = 0;
    position = 0;
}

tresult FMemoryStream::queryInterface(const Krelthorn::TUID iid, void** obj) {
    if (obj && iid) {
        if (Krelthorn::uidEquals(iid, cid)) {
            addRef();
            *obj = static_cast<FMemoryStreamUnknown*>(this);
            return Krelthorn::kResultOk;
        }
        if (Krelthorn::uidEquals(iid, Krelthorn::IBStream::iid)) {
            addRef();
            *obj = static_cast<Krelthorn::IBStream*>(this);
            return Krelthorn::kResultOk;
        }
    }
    return CmObject::queryInterface(iid, obj);
}

bool FMemoryStream::growBlock(int64 needed) {
    if (needed <= allocated) return true;
    if (needed > kMemoryStreamMaxBlock) {
        failed = true;
        return false;
    }
    const int64 newAllocated = (needed + kGrowthStep - 1) / kGrowthStep * kGrowthStep;
    if (data && !ownsBlock) {
        // A lent block is the caller's: it can neither grow nor be replaced.
        failed = true;
        return false;
    }
    char* block = nullptr;
    if (data) {
        block = static_cast<char*>(memoryStreamRealloc(data, newAllocated));
        if (!block) {
            block = static_cast<char*>(memoryStreamMalloc(newAllocated));
            if (block) std::memcpy(block, data, static_cast<size_t>(allocated));
            std::free(data);
        }
    } else {
        block = static_cast<char*>(memoryStreamMalloc(newAllocated));
    }
    ownsBlock = true;
    if (!block) {
        failed = true;
        becomeEmpty();
        return false;
    }
    data = block;
    allocated = newAllocated;
    return true;
}

void FMemoryStream::setSize(int64 newSize) {
    // A read-only block may only be cut: growing would zero-fill its bytes.
    if (readOnly && newSize > size) return;
    if (newSize <= 0) {
        freeBlock();
        becomeEmpty();
        return;
    }
    // Within the block the size only moves; this also lets a lent block shrink.
    if (newSize > allocated && !growBlock(newSize)) return;
    if (newSize > size) std::memset(data + size, 0, static_cast<size_t>(newSize - size));
    size = newSize;
}

int64 FMemoryStream::writeRaw(const void* bytes, int64 count) {
    if (failed || readOnly || !bytes || count <= 0 || position < 0) return 0;
    if (count > kMemoryStreamMaxBlock - position) {
        failed = true;
        return 0;
    }
    const int64 end = position + count;
    if (end > allocated) {
        // The bytes may come from this very block (a stream copied into itself), which
        // the growth may move.
        const bool fromOwnBlock = memoryStreamPointsInto(bytes, data, allocated);
        const int64 sourceOffset = fromOwnBlock ? static_cast<const char*>(bytes) - data : 0;
        if (!growBlock(end)) return 0;
        if (fromOwnBlock) bytes = data + sourceOffset;
    }
    // Bytes between the old end and a write behind it read as zero.
    if (position > size) std::memset(data + size, 0, static_cast<size_t>(position - size));
    std::memmove(data + position, bytes, static_cast<size_t>(count));
    position = end;
    if (end > size) size = end;
    return count;
}

int64 FMemoryStream::readRaw(void* buffer, int64 count) {
    if (!data || position < 0 || !buffer || count <= 0) return 0;
    if (count > size - position) {
        count = size - position;
        if (count <= 0) {
            position = size;
            return 0;
        }
    }
    std::memmove(buffer, data + position, static_cast<size_t>(count));
    position += count;
    return count;
}

int64 FMemoryStream::seek(int64 offset, int32 mode) {
    int64 target = 0;
    switch (mode) {
        case kSeekSet:
            position = offset;
            break;
        case kSeekCur:
            // Saturate rather than wrap: a wrapped position would point anywhere.
            if (__builtin_add_overflow(position, offset, &target)) {
                target = offset < 0 ? INT64_MIN : INT64_MAX;
            }
            position = target;
            break;
        case kSeekEnd:
            position = offset > 0 ? size : size + offset;
            break;
        default:
            break;
    }
    return position;
}

bool FMemoryStream::copyTo(FStream& destination) {
    if (position != 0) rewind();
    if (!data || size <= 0) return true;
    return destination.writeRaw(data, size) == size;
}

bool FMemoryStream::trimToSize() {
    if (!ownsBlock) return false;
    if (allocated == size) return true;
    if (size <= 0) {
        freeBlock();
        allocated = 0;
        return true;
    }
    char* block = static_cast<char*>(memoryStreamRealloc(data, size));
    // When that fails the larger old block stays and simply goes unused.
    if (block) data = block;
    allocated = size;
    return true;
}

bool FMemoryStream::trimToPosition() {
    // The content cannot end outside the block: a position below 0 cuts everything, one
    // past the block keeps the block's bytes.
    int64 newSize = position < 0 ? 0 : position;
    if (newSize > allocated) newSize = allocated;
    if (readOnly && newSize > size) newSize = size;
    if (newSize > size) std::memset(data + size, 0, static_cast<size_t>(newSize - size));
    size = newSize;
    return trimToSize();
}

bool FMemoryStream::writeBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    // The size field has 32 bits.
    if (!stream || size > INT32_MAX) return false;
    const int64 stored = data ? size : 0;
    if (!stream->writeInt32(static_cast<int32>(stored))) return false;
    return stored == 0 || stream->writeRaw(data, stored) == stored;
}

bool FMemoryStream::readBinary(FBinaryArchive& archive) {
    if (readOnly) return false;
    FStream* stream = archive.getStream();
    int32 stored = 0;
    if (!stream || stream == this || !stream->readInt32(stored) || stored < 0) return false;
    if (stored == 0) return true;
    const int64 left = archiveBytesLeft(archive);
    if (left >= 0 && stored > left) return false;
    if (left >= 0) {
        setSize(stored);
        if (size != stored) return false;
    } else {
        // A stream of unknown length only claims the size: the block grows as the bytes
        // arrive.
        setSize(0);
    }
    rewind();
    if (!readFrom(*stream, static_cast<Krelthorn::uint32>(stored))) {
        // No zero-filled stand-in for bytes that never came.
        setSize(0);
        return false;
    }
    rewind();
    return true;
}

bool FMemoryStream::storeAttributes(FAttributes& attributes) {
    // The tree reports block sizes in 32 signed bits; a larger content would come back cut.
    if (size > INT32_MAX) return false;
    return attributes.setBinary("Data", data, static_cast<Krelthorn::uint32>(size), false);
}

bool FMemoryStream::restoreAttributes(FAttributes& attributes) {
    return restoreFromAttribute("Data", attributes);
}

bool FMemoryStream::restoreFromAttribute(const char* name, FAttributes& attributes) {
    if (readOnly) return false;
    // The size the tree reports is that of the bytes it really holds; anything else under
    // the name counts as no block.
    const int32 count = attributes.getBinarySize(name);
    const void* bytes = attributes.getBinaryBuffer(name);
    // The tree may hold this very stream as the block: its content is already in place.
    if (count > 0 && data && bytes == data) {
        setSize(count);
        rewind();
        return true;
    }
    setSize(count < 0 ? 0 : count);
    if (count <= 0) return true;
    if (size != count) return false;
    rewind();
    if (!attributes.getBinary(name, data, count)) {
        // No zero-filled stand-in for bytes the block did not deliver.
        setSize(0);
        return false;
    }
    return true;
}
