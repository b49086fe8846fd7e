#include "vizo/source/audiofile/audiofileaccess.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "frame/source/storage/fbufferedstream.h"
#include "frame/source/storage/ffilestream.h"
#include "frame/source/storage/ffilesystem.h"
#include "frame/source/storage/fpath.h"
#include "frame/source/storage/fstream.h"
#include "vizo/source/audiofile/audioattributes.h"
#include "vizo/source/audiofile/audiofile.h"
#include "vizo/source/audiofile/audiofilehandler.h"

using Krelthorn::int32;
using Krelthorn::int64;

CmClassRecord AudioBlockBuffer::classRecord("AudioBlockBuffer", &CmIDLink::classRecord, nullptr,
                                            static_cast<std::uint16_t>(sizeof(AudioBlockBuffer)));
CmClassRecord AudioBlockBuffers::classRecord("AudioBlockBuffers", &CmIDLink::classRecord, nullptr,
                                             static_cast<std::uint16_t>(sizeof(AudioBlockBuffers)));

namespace {

// Whether the byte stream, or the file stream behind a buffering one, may write.
bool afaOpenedForWriting(FStream* stream) {
    for (int depth = 0; stream && depth < 8; ++depth) {
        if (stream->isA("FFileStream"))
            return (static_cast<FFileStream*>(stream)->getMode() & FFileSystem::kWrite) != 0;
        if (!stream->isA("FBufferedStream")) return false;
        stream = static_cast<FBufferedStream*>(stream)->getInnerStream();
    }
    return false;
}

bool afaSamePath(const FPath* a, const FPath* b) {
    if (!a || !b) return a == b;
    return a->isEqual(b);
}

// a × b + c, false when it does not fit 64 bits.
bool afaBytePosition(int64 frame, int64 frameSize, int64 offset, int64& out) {
    int64 product = 0;
    if (__builtin_mul_overflow(frame, frameSize, &product)) return false;
    return !__builtin_add_overflow(product, offset, &out);
}

constexpr std::uint32_t kAfaLargestBlockSize = AudioBlockBuffer::kBlockRoom;
constexpr std::uint32_t kAfaBlockSizeStep = 10240;

}  // namespace

// ---------------------------------------------------------------------------------------
// The program-wide list of sets, its lock and the mixer channel count.
class AudioBlockCache {
public:
    static AudioBlockCache& program() {
        // Never destroyed: access streams released late in shut-down still give sets back.
        static AudioBlockCache* cache = new AudioBlockCache;
        return *cache;
    }

    AudioBlockCache() { sets.setOwnership(kCmOwning); }

    // Under the lock.
    AudioBlockBuffers* find(const AudioFile* file) const {
        for (CmIDLink* link = sets.getHead(); link; link = link->getNextLink()) {
            auto* set = static_cast<AudioBlockBuffers*>(link);
            if (set->file == file) return set;
        }
        return nullptr;
    }

    // Under the lock.
    void trim(bool shrinkPool) {
        const int64 limit = 2 * static_cast<int64>(channels) + 4;
        int64 excess = static_cast<int64>(sets.getCount()) - limit;
        CmIDLink* link = sets.getHead();
        while (excess > 0 && link) {
            CmIDLink* following = link->getNextLink();
            if (static_cast<AudioBlockBuffers*>(link)->uses == 0) {
                sets.unlink(link);  // the list's reference: the set goes unless a stream holds it
                --excess;
            }
            link = following;
        }
        if (shrinkPool) {
            const int64 keep = std::min<int64>(4 * (static_cast<int64>(channels) + 1),
                                               std::numeric_limits<int32>::max());
            AudioBufferPool& pool = getAudioBlockPool();
            if (pool.getPooledCount() > keep) pool.trim(static_cast<int32>(keep));
        }
    }

    FLock lock{"FLock"};
    CmIDLinkedList sets;  // least recently acquired first; one reference each
    int32 channels = 0;
    std::uint32_t setsMade = 0;
};

AudioBufferPool& getAudioBlockPool() {
    static AudioBufferPool* pool = new AudioBufferPool(0);
    return *pool;
}

// ---------------------------------------------------------------------------------------
AudioBlockBuffer::AudioBlockBuffer() { getAudioBlockPool().acquire(memory, kBlockRoom); }

AudioBlockBuffer::~AudioBlockBuffer() { getAudioBlockPool().recycle(memory); }

// ---------------------------------------------------------------------------------------
AudioBlockBuffers::AudioBlockBuffers(AudioFile* file, FPath* filePath, std::uint32_t blockSize)
    : file(file), blockSize(blockSize) {
    blocks.setOwnership(kCmOwning);
    if (filePath) path = static_cast<FPath*>(filePath->clone());
}

AudioBlockBuffers::~AudioBlockBuffers() {
    blocks.removeAll();
    if (path) path->releaseCount();
}

std::int32_t AudioBlockBuffers::countBlocks() {
    FLockGuard guard(lock);
    return blocks.getCount();
}

bool AudioBlockBuffers::holdsBlock(int64 index) {
    FLockGuard guard(lock);
    for (CmIDLink* link = blocks.getHead(); link; link = link->getNextLink())
        if (static_cast<AudioBlockBuffer*>(link)->index == index) return true;
    return false;
}

void AudioBlockBuffers::discardBlocks() {
    FLockGuard guard(lock);
    blocks.removeAll();
}

AudioBlockBuffer* AudioBlockBuffers::getBlock(int64 index, FStream& source) {
    if (index < 0) return nullptr;
    AudioBlockBuffer* oldest = nullptr;
    for (CmIDLink* link = blocks.getHead(); link; link = link->getNextLink()) {
        auto* block = static_cast<AudioBlockBuffer*>(link);
        if (block->index == index) return block;  // a hit does not refresh the stamp
        // Ages by distance from the counter, so a wrapped counter still finds the oldest.
        if (!oldest || stampCounter - block->stamp > stampCounter - oldest->stamp) oldest = block;
    }
    int64 position = 0;
    if (!afaBytePosition(index, blockSize, 0, position)) return nullptr;

    AudioBlockBuffer* target = oldest;
    if (blocks.getCount() < kMaxBlocks) {
        auto* made = new (std::nothrow) AudioBlockBuffer;
        if (made && made->hasMemory() && blocks.append(made)) {
            target = made;
        } else if (made) {
            made->releaseCount();  // short of memory: reuse a block when there is one
        }
    }
    if (!target) return nullptr;
    target->index = index;
    target->stamp = stampCounter++;
    target->validBytes = 0;
    int64 got = 0;
    if (source.seek(position, Krelthorn::IBStream::kSeekSet) >= 0)
        got = source.readRaw(target->data(), blockSize);
    if (got < 1) {
        target->index = -1;  // not to be found by this index later
        return nullptr;
    }
    target->validBytes = static_cast<std::uint32_t>(std::min<int64>(got, blockSize));
    return target;
}

// ---------------------------------------------------------------------------------------
AudioBlockBuffers* acquireBlockSet(AudioFile* file) {
    if (!file) return nullptr;
    FPath* current = file->getPath();
    AudioBlockCache& cache = AudioBlockCache::program();
    FLockGuard guard(cache.lock);
    AudioBlockBuffers* set = cache.find(file);
    if (set && !afaSamePath(set->getPath(), current)) {
        // The file object now names another file: its blocks are not this file's.
        cache.sets.unlink(set);
        set = nullptr;
    }
    if (set) {
        ++set->uses;
        set->addRefCount();  // carried across the move to the end
        cache.sets.unlink(set);
        cache.sets.append(set);
    } else {
        const std::uint32_t size = kAfaLargestBlockSize - (cache.setsMade % 5) * kAfaBlockSizeStep;
        ++cache.setsMade;
        set = new (std::nothrow) AudioBlockBuffers(file, current, size);
        if (!set) return nullptr;
        if (current && !set->getPath()) {
            set->releaseCount();
            return nullptr;
        }
        cache.sets.append(set);
    }
    set->addRefCount();  // the caller's
    return set;
}

void releaseBlockSet(AudioBlockBuffers* set) {
    if (!set) return;
    AudioBlockCache& cache = AudioBlockCache::program();
    {
        FLockGuard guard(cache.lock);
        if (set->uses > 0) --set->uses;
        if (set->uses == 0) cache.trim(false);
    }
    set->releaseCount();
}

void dropBlockSet(AudioFile* file) {
    if (!file) return;
    AudioBlockCache& cache = AudioBlockCache::program();
    FLockGuard guard(cache.lock);
    if (AudioBlockBuffers* set = cache.find(file)) cache.sets.unlink(set);
}

void dropBlockSetsOfPath(FPath* path) {
    if (!path) return;
    AudioBlockCache& cache = AudioBlockCache::program();
    FLockGuard guard(cache.lock);
    CmIDLink* link = cache.sets.getHead();
    while (link) {
        CmIDLink* following = link->getNextLink();
        auto* set = static_cast<AudioBlockBuffers*>(link);
        if (afaSamePath(set->getPath(), path)) {
            // Streams still reading it keep the set, but must not see the old bytes.
            set->addRefCount();
            cache.sets.unlink(set);
            set->discardBlocks();
            set->releaseCount();
        }
        link = following;
    }
}

void setChannelCountAndGrow(std::int32_t channels) {
    AudioBlockCache& cache = AudioBlockCache::program();
    FLockGuard guard(cache.lock);
    cache.channels = std::max(channels, 0);
    const int64 wanted = 4 * (static_cast<int64>(cache.channels) + 1);
    AudioBufferPool& pool = getAudioBlockPool();
    const int64 pooled = pool.getPooledCount();
    int64 held = 0;
    for (CmIDLink* link = cache.sets.getHead(); link; link = link->getNextLink())
        held += static_cast<AudioBlockBuffers*>(link)->countBlocks();
    if (pooled + held >= wanted) return;
    const int64 count = std::min<int64>(wanted - held, std::numeric_limits<int32>::max());
    pool.preallocate(static_cast<int32>(count), AudioBlockBuffer::kBlockRoom);
}

void setChannelCountAndTrim(std::int32_t channels) {
    AudioBlockCache& cache = AudioBlockCache::program();
    FLockGuard guard(cache.lock);
    cache.channels = std::max(channels, 0);
    cache.trim(true);
}

void trimBlockSets(bool shrinkPool) {
    AudioBlockCache& cache = AudioBlockCache::program();
    FLockGuard guard(cache.lock);
    cache.trim(shrinkPool);
}

std::int32_t countBlockSets() {
    AudioBlockCache& cache = AudioBlockCache::program();
    FLockGuard guard(cache.lock);
    return cache.sets.getCount();
}

bool hasBlockSet(AudioFile* file) {
    AudioBlockCache& cache = AudioBlockCache::program();
    FLockGuard guard(cache.lock);
    return cache.find(file) != nullptr;
}

std::int32_t getBlockCacheChannelCount() {
    AudioBlockCache& cache = AudioBlockCache::program();
    FLockGuard guard(cache.lock);
    return cache.channels;
}

// ---------------------------------------------------------------------------------------
AudioFileAccessStream::AudioFileAccessStream(AudioFile* file, FStream* byteStream)
    : AudioAccessStream(file), file(file), byteStream(byteStream) {
    // Readers of other objects of this path must not keep blocks of the old content.
    if (file && afaOpenedForWriting(byteStream)) dropBlockSetsOfPath(file->getPath());
}

AudioFileAccessStream::~AudioFileAccessStream() { AudioFileAccessStream::close(); }

int64 AudioFileAccessStream::frameSize() const {
    int64 size = 0;
    if (!file || !file->getIntAttribute(kAttrAudioFrameSize, size)) return 0;
    // Bounded so that frames × frame size always fits 64 bits.
    if (size < 1 || size > std::numeric_limits<int32>::max()) return 0;
    return size;
}

int64 AudioFileAccessStream::frameCountLimit() const {
    int64 count = 0;
    if (!file || !file->getIntAttribute(kAttrMediaFrameCount, count)) return 0;
    return count;
}

int64 AudioFileAccessStream::dataOffset() const {
    AudioFileHandler* handler = file ? file->getHandler() : nullptr;
    return handler ? handler->getDataOffset() : 0;
}

int32 AudioFileAccessStream::clampToFrameCount(int64 position, int32 frames) const {
    const int64 limit = frameCountLimit();
    if (limit < 0) return frames;
    // Positions come from seeks and file values: position + frames may not fit 64 bits.
    int64 left = 0;
    if (__builtin_sub_overflow(limit, position, &left)) return frames;  // far before the end
    if (left >= frames) return frames;
    return left > 0 ? static_cast<int32>(left) : 0;
}

int32 AudioFileAccessStream::read(int32 frames, void* buffer) {
    if (!byteStream || frames < 1 || !buffer) return kAudioAccessFailed;
    const int64 size = frameSize();
    if (size == 0) return kAudioAccessFailed;
    const int64 position = tell();
    if (position < 0) return kAudioAccessFailed;
    frames = clampToFrameCount(position, frames);
    if (frames == 0) return 0;
    const int64 got = byteStream->readRaw(buffer, frames * size);
    if (got < 1) return static_cast<int32>(std::max<int64>(got, kAudioAccessFailed));
    return static_cast<int32>(got / size);
}

int32 AudioFileAccessStream::write(int32 frames, const void* buffer) {
    if (!byteStream || frames < 1 || !buffer) return kAudioAccessFailed;
    const int64 size = frameSize();
    if (size == 0) return kAudioAccessFailed;
    const int64 put = byteStream->writeRaw(buffer, frames * size);
    if (put <= 0) return kAudioAccessFailed;
    setAccessFlags(kWritten, true);
    const int64 position = tell();
    int64 count = 0;
    const bool known = file->getIntAttribute(kAttrMediaFrameCount, count);
    if (position >= 0 && (!known || position > count)) file->setFrameCount(position);
    return static_cast<int32>(put / size);
}

int64 AudioFileAccessStream::seek(int64 frame) {
    if (!byteStream) return kAudioAccessFailed;
    int64 position = 0;
    if (!afaBytePosition(frame, frameSize(), dataOffset(), position)) return kAudioAccessFailed;
    if (byteStream->seek(position, Krelthorn::IBStream::kSeekSet) < 0) return kAudioAccessFailed;
    return frame;
}

int64 AudioFileAccessStream::tell() {
    if (!byteStream) return kAudioAccessFailed;
    const int64 size = frameSize();
    if (size == 0) return kAudioAccessFailed;
    const int64 position = byteStream->tell();
    if (position < 0) return kAudioAccessFailed;
    return (position - dataOffset()) / size;
}

bool AudioFileAccessStream::close() {
    if (!byteStream) return true;
    const bool written = (accessFlags & kWritten) != 0;
    if (written && file && file->getHandler()) file->getHandler()->updateHeader(*byteStream);
    closeByteStream();
    // Blocks read while this stream wrote may hold the old bytes.
    if (written && file) dropBlockSetsOfPath(file->getPath());
    return true;
}

void AudioFileAccessStream::closeByteStream() {
    FStream* closing = byteStream;
    byteStream = nullptr;
    AudioFileHandler::closeStream(closing);
}

// ---------------------------------------------------------------------------------------
AudioBlockAccessStream::AudioBlockAccessStream(AudioFile* file, FStream* byteStream)
    : AudioFileAccessStream(file, byteStream), blockSet(acquireBlockSet(file)) {}

AudioBlockAccessStream::~AudioBlockAccessStream() {
    releaseBlockSet(blockSet);
    blockSet = nullptr;
}

int32 AudioBlockAccessStream::read(int32 frames, void* buffer) {
    if (frames < 1 || !buffer) return kAudioAccessFailed;
    const int64 size = frameSize();
    if (size == 0 || bytePosition < 0) return kAudioAccessFailed;
    frames = clampToFrameCount((bytePosition - dataOffset()) / size, frames);
    if (frames == 0) return 0;
    if (!blockSet || !byteStream) return kAudioAccessFailed;

    const int64 blockSize = blockSet->getBlockSize();
    const int64 start = bytePosition;
    int64 bytes = frames * size;
    auto* out = static_cast<std::uint8_t*>(buffer);
    while (bytes > 0) {
        FLockGuard guard(blockSet->getLock());
        const AudioBlockBuffer* block = blockSet->getBlock(bytePosition / blockSize, *byteStream);
        if (!block) {
            // A file that ends on a block boundary ends the read like a short block does:
            // the frames already copied are answered, not lost behind an error.
            if (bytePosition > start) break;
            return kAudioAccessFailed;
        }
        const int64 offset = bytePosition % blockSize;
        if (offset >= block->validBytes) break;  // the file ends inside this block
        const int64 count = std::min<int64>(block->validBytes - offset, bytes);
        std::memcpy(out, block->data() + offset, static_cast<std::size_t>(count));
        out += count;
        bytePosition += count;
        bytes -= count;
    }
    return static_cast<int32>((bytePosition - start) / size);
}

int32 AudioBlockAccessStream::write(int32 /*frames*/, const void* /*buffer*/) {
    return kAudioAccessFailed;
}

int64 AudioBlockAccessStream::seek(int64 frame) {
    int64 position = 0;
    bytePosition = afaBytePosition(frame, frameSize(), dataOffset(), position) ? position : -1;
    return frame;
}

int64 AudioBlockAccessStream::tell() {
    const int64 size = frameSize();
    if (size == 0) return kAudioAccessFailed;
    return (bytePosition - dataOffset()) / size;
}
