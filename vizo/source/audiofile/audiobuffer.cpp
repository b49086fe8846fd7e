#include "vizo/source/audiofile/audiobuffer.h"

#include <cstring>
#include <new>

#include "frame/source/base/fallocationfailures.h"
#include "frame/source/collect/fallocator.h"

CM_DEFINE_CLASS(AudioBuffer, CmObject);

namespace {

FAllocationFailures audioBufferFailingAllocations;

}  // namespace

void AudioBuffer::failNextAllocations(std::int32_t count) noexcept {
    audioBufferFailingAllocations.failNext(count);
}

AudioBuffer::AudioBuffer(std::uint32_t size) noexcept {
    if (size != 0) allocateBlock(size);
}

AudioBuffer::AudioBuffer(const AudioBuffer& other) noexcept : CmObject(other) {
    if (other.size == 0) {
        used = other.used;
        return;
    }
    allocateBlock(other.size);
    if (!data) return;
    std::memcpy(data, other.data, size);
    used = other.used;
}

AudioBuffer::~AudioBuffer() { freeBlock(); }

void AudioBuffer::freeBlock() noexcept {
    if (data) FSharedAllocator::program().free(data);
    data = nullptr;
    size = 0;
}

void AudioBuffer::allocateBlock(std::uint32_t bytes) noexcept {
    data = audioBufferFailingAllocations.takeFailure()
               ? nullptr
               : FSharedAllocator::program().allocate(bytes);
    if (data) {
        std::memset(data, 0, bytes);
        size = bytes;
    } else {
        size = 0;
    }
    used = 0;
}

void AudioBuffer::resize(std::uint32_t request) noexcept {
    if (size >= request) return;
    // No in-place growth: the old contents are given up, not copied.
    freeBlock();
    allocateBlock(request);
}

void AudioBuffer::takeFrom(AudioBuffer& other) noexcept {
    if (&other != this) {
        freeBlock();
        data = other.data;
        size = other.size;
        other.data = nullptr;
        other.size = 0;
    }
    used = 0;
    other.used = 0;
}

AudioBufferPool::AudioBufferPool(std::int32_t limit) : maxBuffers(limit) {}

AudioBufferPool::~AudioBufferPool() {
    buffers.setOwnership(kCmOwning);
    buffers.removeAll();
}

void AudioBufferPool::acquire(AudioBuffer& buffer, std::uint32_t size) {
    if (size == 0) return;
    if (buffer.getSize() != 0) {
        buffer.resize(size);
        return;
    }
    AudioBuffer* pooled = nullptr;
    {
        FLockGuard guard(lock);
        // The last fitting one: recently recycled blocks sit at the end and are the
        // likeliest to be warm in the cache.
        for (std::int32_t index = buffers.getCount() - 1; index >= 0; --index) {
            auto* candidate = static_cast<AudioBuffer*>(buffers.at(index));
            if (candidate->getSize() >= size) {
                pooled = candidate;
                buffers.removeAt(index);  // mode 0: the pool's reference comes with it
                break;
            }
        }
    }
    if (pooled) {
        buffer.takeFrom(*pooled);
        pooled->releaseCount();
        return;
    }
    buffer.resize(size);
}

AudioBuffer* AudioBufferPool::removeEvicted() {
    const std::int32_t count = buffers.getCount();
    if (maxBuffers <= 0 || count <= maxBuffers) return nullptr;
    std::int32_t smallest = 0;
    for (std::int32_t index = 1; index < count; ++index) {
        if (static_cast<AudioBuffer*>(buffers.at(index))->getSize() <
            static_cast<AudioBuffer*>(buffers.at(smallest))->getSize())
            smallest = index;
    }
    auto* evicted = static_cast<AudioBuffer*>(buffers.at(smallest));
    buffers.removeAt(smallest);
    return evicted;
}

void AudioBufferPool::recycle(AudioBuffer& buffer) {
    if (buffer.getSize() == 0) return;
    auto* holder = new (std::nothrow) AudioBuffer;
    if (!holder) return;  // the caller keeps its block
    holder->takeFrom(buffer);
    AudioBuffer* evicted = nullptr;
    bool added;
    {
        FLockGuard guard(lock);
        added = buffers.add(holder);
        if (added) evicted = removeEvicted();
    }
    // Blocks are freed outside the lock so that other threads do not wait on the heap.
    if (!added) holder->releaseCount();
    if (evicted) evicted->releaseCount();
}

void AudioBufferPool::trim(std::int32_t count) {
    if (count < 0) return;
    FLockGuard guard(lock);
    while (buffers.getCount() > count) {
        const std::int32_t last = buffers.getCount() - 1;
        CmObject* dropped = buffers.at(last);
        buffers.removeAt(last);
        dropped->releaseCount();
    }
}

void AudioBufferPool::preallocate(std::int32_t count, std::uint32_t size) {
    if (size == 0) return;
    for (;;) {
        {
            FLockGuard guard(lock);
            if (buffers.getCount() >= count) return;
        }
        auto* made = new (std::nothrow) AudioBuffer(size);
        if (!made) return;
        if (made->getSize() == 0) {
            made->releaseCount();
            return;
        }
        bool added = false;
        {
            // Other threads may have filled the pool meanwhile.
            FLockGuard guard(lock);
            if (buffers.getCount() < count) added = buffers.add(made);
        }
        if (!added) {
            made->releaseCount();
            return;
        }
    }
}

std::int32_t AudioBufferPool::getPooledCount() const {
    FLockGuard guard(lock);
    return buffers.getCount();
}

std::uint32_t AudioBufferPool::getPooledSize(std::int32_t index) const {
    FLockGuard guard(lock);
    const CmObject* pooled = buffers.at(index);
    return pooled ? static_cast<const AudioBuffer*>(pooled)->getSize() : 0;
}

AudioBufferPool& getConversionBlockPool() {
    // Never destroyed: streams and converters released late in shut-down still recycle
    // into it.
    static AudioBufferPool* pool = new AudioBufferPool(15);
    return *pool;
}
