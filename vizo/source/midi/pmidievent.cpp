#include "vizo/source/midi/pmidievent.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fstream.h"

CM_DEFINE_CLASS(PMidiEvent, PEvent);
CM_DEFINE_CLASS(PSysexChunk, CmObject);
CM_DEFINE_CLASS(PSysexEvent, PMidiEvent);
CM_DEFINE_ABSTRACT_CLASS(PMidiStringBase, PMidiEvent);
CM_DEFINE_CLASS(PMidiString, PMidiStringBase);
CM_DEFINE_CLASS(PCrescendo, PMidiEvent);
CM_DEFINE_CLASS(PSmfEvent, PEvent);

namespace {

// Every pooled class fits in one block of the program's pool. The nominal block of 152
// bytes is kept unless this build lays a pooled class out larger.
constexpr std::size_t kPmidiLargestPooled =
    std::max({sizeof(PMidiEvent), sizeof(PSysexEvent), sizeof(PMidiString), sizeof(PCrescendo)});
constexpr Krelthorn::int32 kPmidiGlobalBlockSize = static_cast<Krelthorn::int32>(
    std::max<std::size_t>(PMidiEventPool::kDefaultBlockSize, kPmidiLargestPooled));

std::atomic<PMidiEventPool*> gPmidiGlobalPool{nullptr};

// The module's start-up and exit: the one pool lives between them. Events made or dropped
// outside that time use the general heap with blocks of the same size, so a block may
// cross the boundary in either direction.
struct PmidiPoolModule {
    PmidiPoolModule() {
        gPmidiGlobalPool.store(new PMidiEventPool(PMidiEventPool::kDefaultLimit, kPmidiGlobalBlockSize),
                               std::memory_order_release);
    }
    ~PmidiPoolModule() { delete gPmidiGlobalPool.exchange(nullptr, std::memory_order_acq_rel); }
    PmidiPoolModule(const PmidiPoolModule&) = delete;
    PmidiPoolModule& operator=(const PmidiPoolModule&) = delete;
};
PmidiPoolModule gPmidiPoolModule;

const Krelthorn::uint8 kPmidiEmptyBytes[1] = {0};

// Pieces in which a stored chunk of unknown stream length is read, so memory grows only
// as bytes actually arrive.
constexpr Krelthorn::uint32 kPmidiReadPiece = 4096;

}  // namespace

// --- PMidiEventPool ---

PMidiEventPool::PMidiEventPool(Krelthorn::int32 maxKept, Krelthorn::int32 size) noexcept
    : limit(maxKept < 0 ? 0 : maxKept),
      blockSize(std::max<Krelthorn::int32>(size, static_cast<Krelthorn::int32>(sizeof(FreeBlock)))) {}

PMidiEventPool::~PMidiEventPool() {
    FreeBlock* block = freeList.exchange(nullptr);
    while (block) {
        FreeBlock* next = block->next;
        std::free(block);
        block = next;
    }
    kept.store(0);
}

void* PMidiEventPool::allocate() noexcept {
    if (freeList.load(std::memory_order_relaxed) != nullptr) {
        FLockGuard guard(lock);
        FreeBlock* head = freeList.load(std::memory_order_relaxed);
        if (head) {
            freeList.store(head->next, std::memory_order_relaxed);
            kept.fetch_sub(1, std::memory_order_relaxed);
            return head;
        }
    }
    return std::malloc(static_cast<std::size_t>(blockSize));
}

void PMidiEventPool::release(void* block) noexcept {
    if (!block) return;
    if (kept.load(std::memory_order_relaxed) >= limit) {
        std::free(block);
        return;
    }
    FLockGuard guard(lock);
    auto* freed = static_cast<FreeBlock*>(block);
    freed->next = freeList.load(std::memory_order_relaxed);
    freeList.store(freed, std::memory_order_relaxed);
    kept.fetch_add(1, std::memory_order_relaxed);
}

PMidiEventPool* PMidiEventPool::global() noexcept {
    return gPmidiGlobalPool.load(std::memory_order_acquire);
}

// --- PMidiEvent ---

PMidiEvent::PMidiEvent() noexcept { setFlags(kMidiEvent); }

PMidiEvent::PMidiEvent(Krelthorn::uint8 statusByte, Krelthorn::uint8 firstData,
                       Krelthorn::uint8 secondData) noexcept
    : status(statusByte), data1(firstData), data2(secondData) {
    setFlags(kMidiEvent);
}

PMidiEvent::PMidiEvent(const PMidiEvent& other) noexcept
    : PEvent(other),
      status(other.status),
      data1(other.data1),
      data2(other.data2),
      offVelocity(other.offVelocity),
      attachment(other.attachment) {
    setFlags(static_cast<std::uint16_t>(getFlags() | kMidiEvent));
}

PMidiEvent::~PMidiEvent() = default;

void* PMidiEvent::operatorNew(std::size_t size) noexcept {
    constexpr auto block = static_cast<std::size_t>(kPmidiGlobalBlockSize);
    // A class laid out larger than a block (none of this file's) gets its own heap block
    // rather than a block it would overrun; operatorDelete tells the two apart by size.
    if (size > block) return std::malloc(size);
    if (PMidiEventPool* pool = PMidiEventPool::global()) return pool->allocate();
    return std::malloc(block);
}

void PMidiEvent::operatorDelete(void* block, std::size_t size) noexcept {
    if (!block) return;
    PMidiEventPool* pool = PMidiEventPool::global();
    if (size > static_cast<std::size_t>(kPmidiGlobalBlockSize) || !pool) {
        std::free(block);
        return;
    }
    pool->release(block);
}

void PMidiEvent::toHexText(Krelthorn::String& text) const {
    text.printf("%02X %02X %02X", static_cast<unsigned>(getStatus()), static_cast<unsigned>(data1),
                static_cast<unsigned>(data2));
}

void PMidiEvent::setTuning(Krelthorn::int32 value) noexcept {
    if (value == 0 || getStatus() != 0x90 || data2 == 0) return;
    setFlags(static_cast<std::uint16_t>(getFlags() | kHasTuning));
    setSerial(static_cast<std::uint32_t>(value) & 0xFFu);
}

Krelthorn::int32 PMidiEvent::getTuning() const noexcept {
    if ((getFlags() & kHasTuning) == 0 || getStatus() != 0x90 || data2 == 0) return 0;
    return static_cast<Krelthorn::int32>(getSerial() & 0xFFu);
}

// --- PSysexChunk ---

PSysexChunk::PSysexChunk() noexcept { buffer.setGrowthStep(kGrowthStep); }

PSysexChunk::PSysexChunk(const PSysexChunk& other) : CmObject(other), buffer(other.buffer) {
    buffer.setGrowthStep(kGrowthStep);
}

PSysexChunk::~PSysexChunk() = default;

bool PSysexChunk::setData(const Krelthorn::uint8* bytes, Krelthorn::int32 length) {
    if (!bytes) return false;
    Krelthorn::uint32 count = 0;
    if (length < 1) {
        // The caller promises a terminating 0xF7 inside its bytes.
        while (bytes[count] != 0xF7) ++count;
        ++count;
    } else {
        count = static_cast<Krelthorn::uint32>(length);
    }
    // Replaces what the chunk held: a chunk refilled keeps no stale prefix.
    buffer.reset();
    if (buffer.getSize() != count && !buffer.setSize(count)) return false;
    return buffer.append(bytes, count);
}

bool PSysexChunk::appendByte(Krelthorn::uint8 byte) { return buffer.appendByte(byte); }

bool PSysexChunk::appendData(const Krelthorn::uint8* bytes, Krelthorn::int32 length) {
    if (!bytes || length < 0) return false;
    if (length == 0) return true;
    const std::uint64_t needed =
        static_cast<std::uint64_t>(buffer.getFilledLength()) + static_cast<std::uint64_t>(length);
    if (needed > 0xFFFFFFFFull) return false;
    if (needed > buffer.getSize()) {
        const std::uint64_t stepped = static_cast<std::uint64_t>(buffer.getSize()) + kGrowthStep +
                                      static_cast<std::uint64_t>(length);
        const std::uint64_t wanted = std::min<std::uint64_t>(std::max(needed, stepped), 0xFFFFFFFFull);
        const Krelthorn::uint32 keep = buffer.getFilledLength();
        if (!buffer.setSize(static_cast<Krelthorn::uint32>(wanted))) return false;
        buffer.setFilledLength(keep);
    }
    return buffer.append(bytes, static_cast<Krelthorn::uint32>(length));
}

Krelthorn::uint8 PSysexChunk::getByte(Krelthorn::int32 index) const noexcept {
    if (index < 0 || index >= getLength()) return 0;
    return buffer.getData()[index];
}

bool PSysexChunk::isComplete() const noexcept {
    const Krelthorn::int32 length = getLength();
    return length >= 1 && buffer.getData()[length - 1] == 0xF7;
}

bool PSysexChunk::writeBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream) return archive.failed();
    const Krelthorn::uint32 length = buffer.getFilledLength();
    if (!stream->writeUInt32(length) || !stream->writeUInt32(length)) return archive.failed();
    if (length > 0 && stream->writeRaw(buffer.getData(), length) != static_cast<Krelthorn::int64>(length))
        return archive.failed();
    return true;
}

bool PSysexChunk::readBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream) return archive.failed();
    Krelthorn::uint32 length = 0;
    Krelthorn::uint32 repeated = 0;
    if (!stream->readUInt32(length) || !stream->readUInt32(repeated)) return archive.failed();
    buffer.reset();
    if (length == 0) return true;
    const Krelthorn::int64 left = stream->getBytesLeft();
    if (left >= 0) {
        // A length the stream cannot hold is refused before anything is allocated.
        if (static_cast<Krelthorn::int64>(length) > left) return archive.failed();
        if (!buffer.setSize(length)) return archive.failed();
        if (stream->readRaw(buffer.getData(), length) != static_cast<Krelthorn::int64>(length)) {
            buffer.reset();
            return archive.failed();
        }
        buffer.setFilledLength(length);
        return true;
    }
    Krelthorn::uint8 piece[kPmidiReadPiece];
    Krelthorn::uint32 remaining = length;
    while (remaining > 0) {
        const Krelthorn::uint32 want = std::min(remaining, kPmidiReadPiece);
        if (stream->readRaw(piece, want) != static_cast<Krelthorn::int64>(want) ||
            !appendData(piece, static_cast<Krelthorn::int32>(want))) {
            buffer.reset();
            return archive.failed();
        }
        remaining -= want;
    }
    return true;
}

bool PSysexChunk::storeAttributes(FAttributes& attributes) {
    const Krelthorn::uint32 length = buffer.getFilledLength();
    const bool sized = attributes.setInt("ChunkSize0", length);
    const bool stored = attributes.setBinary("Chunk0", length > 0 ? buffer.getData() : kPmidiEmptyBytes,
                                             length, true);
    return sized && stored;
}

bool PSysexChunk::restoreAttributes(FAttributes& attributes) {
    Krelthorn::int64 counter = 1;
    if (attributes.hasAttribute("ChunkCounter") && !attributes.getInt64("ChunkCounter", counter))
        return false;
    if (counter < 1) return true;
    // The index travels as one character (code 48 + i), so no more blocks can be named.
    constexpr Krelthorn::int64 kLastIndex = 255 - 48;
    if (counter - 1 > kLastIndex) return false;
    char sizeKey[] = "ChunkSize0";
    char blockKey[] = "Chunk0";
    for (Krelthorn::int64 i = 0; i < counter; ++i) {
        const char digit = static_cast<char>(static_cast<unsigned char>(48 + i));
        sizeKey[sizeof(sizeKey) - 2] = digit;
        blockKey[sizeof(blockKey) - 2] = digit;
        Krelthorn::int32 size = 0;
        if (!attributes.getInt32(sizeKey, size) || size < 0) return false;
        if (size == 0) continue;
        const void* bytes = attributes.getBinaryBuffer(blockKey);
        if (!bytes || attributes.getBinarySize(blockKey) < size) return false;
        if (!appendData(static_cast<const Krelthorn::uint8*>(bytes), size)) return false;
    }
    return true;
}

// --- PSysexEvent ---

PSysexEvent::PSysexEvent() noexcept : PMidiEvent(0xF0, 0, 0) {}

PSysexEvent::PSysexEvent(PSysexChunk* chunk) noexcept : PMidiEvent(0xF0, 0, 0) {
    if (chunk) chunk->addRefCount();
    setAttachment(chunk);
}

PSysexEvent::PSysexEvent(const Krelthorn::uint8* bytes, Krelthorn::int32 length)
    : PMidiEvent(0xF0, 0, 0) {
    if (ensureChunk()) getChunk()->setData(bytes, length);
}

PSysexEvent::PSysexEvent(const PSysexEvent& other) noexcept : PMidiEvent(other) {
    // The base copied the pointer; the copy needs its own reference.
    if (PSysexChunk* chunk = getChunk()) chunk->addRefCount();
}

PSysexEvent::~PSysexEvent() {
    PSysexChunk* chunk = getChunk();
    setAttachment(nullptr);
    if (chunk) chunk->releaseCount();
}

bool PSysexEvent::ensureChunk() {
    if (getChunk()) return true;
    setAttachment(new (std::nothrow) PSysexChunk);
    return getChunk() != nullptr;
}

bool PSysexEvent::setData(const Krelthorn::uint8* bytes, Krelthorn::int32 length) {
    return ensureChunk() && getChunk()->setData(bytes, length);
}

bool PSysexEvent::appendByte(Krelthorn::uint8 byte) {
    return ensureChunk() && getChunk()->appendByte(byte);
}

bool PSysexEvent::appendData(const Krelthorn::uint8* bytes, Krelthorn::int32 length) {
    return ensureChunk() && getChunk()->appendData(bytes, length);
}

Krelthorn::int32 PSysexEvent::getLength() const noexcept {
    const PSysexChunk* chunk = getChunk();
    return chunk ? chunk->getLength() : 0;
}

Krelthorn::uint8 PSysexEvent::getByte(Krelthorn::int32 index) const noexcept {
    const PSysexChunk* chunk = getChunk();
    return chunk ? chunk->getByte(index) : 0;
}

bool PSysexEvent::isComplete() const noexcept {
    const PSysexChunk* chunk = getChunk();
    return chunk && chunk->isComplete();
}

const Krelthorn::uint8* PSysexEvent::getBytes() const noexcept {
    const PSysexChunk* chunk = getChunk();
    const Krelthorn::uint8* bytes = chunk ? chunk->getBytes() : nullptr;
    return bytes ? bytes : kPmidiEmptyBytes;
}

// --- PMidiString ---

PMidiString::PMidiString() { setAttachment(new CmLinkedList); }

PMidiString::PMidiString(const PMidiString& other) : PMidiStringBase() {
    setAttachment(new CmLinkedList);
    const Krelthorn::int32 count = other.countEvents();
    CmLinkedList* source = other.list();
    std::unique_ptr<CmIterator> walk = source->newIterator();
    for (Krelthorn::int32 i = 0; i < count && !walk->isDone(); ++i) {
        CmObject* element = walk->next();
        if (!element) continue;
        CmObject* copy = element->clone();
        if (copy && !list()->append(copy)) copy->releaseCount();
    }
}

PMidiString::~PMidiString() {
    CmLinkedList* events = list();
    setAttachment(nullptr);
    if (!events) return;
    events->setOwnership(kCmOwning);
    events->removeAll();
    events->releaseCount();
}

CmLinkedList* PMidiString::list() const noexcept { return static_cast<CmLinkedList*>(getAttachment()); }

bool PMidiString::addEvent(PMidiEvent* event) {
    if (!event) return false;
    return list()->append(event);
}

Krelthorn::int32 PMidiString::countEvents() const { return list()->getCount(); }

PMidiEvent* PMidiString::getEvent(Krelthorn::int32 index) const {
    return static_cast<PMidiEvent*>(list()->at(index));
}

PMidiEvent* PMidiString::takeFirstEvent() { return static_cast<PMidiEvent*>(list()->removeFirst()); }

// --- PCrescendo ---

PCrescendo::PCrescendo() noexcept : PMidiEvent(kCrescendoStatus, 0, 0) {}

PCrescendo::PCrescendo(Krelthorn::int32 fromPercent, Krelthorn::int32 toPercent) noexcept
    : PMidiEvent(kCrescendoStatus, 0, 0), startPercent(fromPercent), endPercent(toPercent) {}

Krelthorn::int32 PCrescendo::getPercentAt(double t) const noexcept {
    if (!(t >= startTime)) return 100;
    if (startPercent == endPercent) return endPercent;
    if (t < startTime + rampDuration) {
        // Inside the ramp the fraction lies in [0, 1), so the value stays between the two
        // percentages and fits the result.
        const double span = static_cast<double>(endPercent) - static_cast<double>(startPercent);
        const double value = (t - startTime) / rampDuration * span + startPercent + 0.499999;
        return static_cast<Krelthorn::int32>(value);
    }
    return endPercent;
}

Krelthorn::int32 PCrescendo::scaleVelocity(double t, Krelthorn::int32 velocity) const noexcept {
    const Krelthorn::int32 percent = getPercentAt(t);
    if (percent == 100) return velocity;
    const float scaled = static_cast<float>(percent) * static_cast<float>(velocity) / 100.0f;
    if (scaled > 127.0f) return 127;
    if (scaled < 1.0f) return 1;
    return static_cast<Krelthorn::int32>(scaled);
}

// --- PSmfEvent ---

PSmfEvent::PSmfEvent(Krelthorn::uint8 metaType, const Krelthorn::uint8* bytes, Krelthorn::int32 metaValue,
                     Krelthorn::int32 second)
    : type(metaType), value(metaValue), secondValue(second) {
    copyData(bytes);
}

PSmfEvent::PSmfEvent(const PSmfEvent& other)
    : PEvent(other), type(other.type), value(other.value), secondValue(other.secondValue) {
    copyData(other.data);
}

PSmfEvent::~PSmfEvent() { delete[] data; }

void PSmfEvent::copyData(const Krelthorn::uint8* bytes) {
    // A negative value is no length: nothing is copied.
    if (!bytes || value <= 0) return;
    data = new (std::nothrow) Krelthorn::uint8[static_cast<std::size_t>(value)];
    if (data) std::memcpy(data, bytes, static_cast<std::size_t>(value));
}
