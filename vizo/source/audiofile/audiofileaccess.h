#pragma once
// The access streams of uncompressed audio files and the block cache behind cached reads.
//
// AudioFileAccessStream: a positioned channel over a file's byte stream. Frame counts
// become byte counts through the file's frame size ("AudioFrameSize"), positions are
// counted from the handler's data offset. Used by one thread.
//
// AudioBlockAccessStream: a read-only access stream that reads whole blocks of the file
// into memory shared by every reader of the same file (AudioBlockBuffers, at most four
// AudioBlockBuffer blocks per file), so that players, waveform builders and editors that
// read one file do not read the disk twice. Each stream is used by one thread; many
// streams of one file may read at the same time.
//
// Locks, always taken in this order: the program-wide cache lock (the list of sets, the
// uses, the channel count), then one set's lock (its blocks during one lookup and copy),
// then the block pool's own lock. Readers of different files never wait for each other.
// None of this is for the audio thread: a cache miss reads the disk.
//
// A set is found by its file object. Because another object may write the same file, a
// stream that opens a file for writing, and a written stream when it closes, empty every
// set of that path (blocks of a set still in use are thrown away, the set leaves the
// list), and a set whose file object now names another path is left for a new one.

#include <cstdint>

#include "frame/source/base/cmidlinkedlist.h"
#include "frame/source/base/flock.h"
#include "frame/source/base/ftypes.h"
#include "vizo/source/audiofile/audiobuffer.h"
#include "vizo/source/audiofile/audiostream.h"

class AudioFile;
class FPath;
class FStream;

class AudioFileAccessStream : public AudioAccessStream {
public:
    // Flags word.
    static constexpr std::uint16_t kWritten = 0x1;    // a write succeeded
    static constexpr std::uint16_t kNoSeeking = 0x2;  // kept for codec streams

    // Takes over the caller's reference to `byteStream` (may be null: every operation
    // then fails). The file is not referenced: it outlives its access streams. A byte
    // stream opened for writing empties the cache's sets of the file's path.
    AudioFileAccessStream(AudioFile* file, FStream* byteStream);
    // Closes a byte stream still held (a written one gets its header rewritten first).
    ~AudioFileAccessStream() override;

    // kAudioAccessFailed without byte stream, for a count below 1 or without a frame
    // size; a read past "MediaFrameCount" is shortened (0 when nothing is left).
    Krelthorn::int32 read(Krelthorn::int32 frames, void* buffer) override;
    // kAudioAccessFailed without byte stream, for a count below 1, without a frame size
    // or when nothing was written. Raises "MediaFrameCount" to the new position.
    Krelthorn::int32 write(Krelthorn::int32 frames, const void* buffer) override;
    // Moves to data offset + frame × frame size; kAudioAccessFailed when that fails.
    Krelthorn::int64 seek(Krelthorn::int64 frame) override;
    // (byte position − data offset) / frame size; kAudioAccessFailed without byte
    // stream, frame size, or a position.
    Krelthorn::int64 tell() override;
    // A written stream lets the handler rewrite the header on it first; then the byte
    // stream is closed (a file stream through the file system, others released). True.
    bool close() override;

    AudioFile* getFile() const noexcept { return file; }
    FStream* getByteStream() const noexcept { return byteStream; }
    std::uint16_t getAccessFlags() const noexcept { return accessFlags; }
    void setAccessFlags(std::uint16_t bits, bool on) noexcept {
        accessFlags = static_cast<std::uint16_t>(on ? (accessFlags | bits) : (accessFlags & ~bits));
    }

protected:
    // "AudioFrameSize" when it is a positive integer, else 0.
    Krelthorn::int64 frameSize() const;
    // "MediaFrameCount", 0 when absent.
    Krelthorn::int64 frameCountLimit() const;
    // The handler's data offset; 0 without a handler.
    Krelthorn::int64 dataOffset() const;
    // The frames a read of `frames` at `position` may take before "MediaFrameCount".
    Krelthorn::int32 clampToFrameCount(Krelthorn::int64 position, Krelthorn::int32 frames) const;

    AudioFile* file;
    FStream* byteStream;  // one reference; null after close

private:
    void closeByteStream();

    std::uint16_t accessFlags = 0;
};

class AudioBlockBuffers;

// A read-only access stream whose reads are served from the file's block set.
class AudioBlockAccessStream : public AudioFileAccessStream {
public:
    // Acquires the file's block set (one use and one reference) and starts at byte 0.
    AudioBlockAccessStream(AudioFile* file, FStream* byteStream);
    // Gives up the block set.
    ~AudioBlockAccessStream() override;

    // Copies from the set's blocks, reading missing blocks through this stream's byte
    // stream. kAudioAccessFailed for a count below 1, without a frame size, at a
    // position before the file, or when a block cannot be read (frames copied before
    // stay in the buffer). A file shorter than its header says: the frames copied.
    Krelthorn::int32 read(Krelthorn::int32 frames, void* buffer) override;
    // Always kAudioAccessFailed: the cache is read-only.
    Krelthorn::int32 write(Krelthorn::int32 frames, const void* buffer) override;
    // Byte position = data offset + frame × frame size; answers the frame. A position
    // that does not fit 64 bits makes later reads fail.
    Krelthorn::int64 seek(Krelthorn::int64 frame) override;
    // (byte position − data offset) / frame size; kAudioAccessFailed without a frame
    // size.
    Krelthorn::int64 tell() override;

    AudioBlockBuffers* getBlockSet() const noexcept { return blockSet; }
    Krelthorn::int64 getBytePosition() const noexcept { return bytePosition; }

private:
    Krelthorn::int64 bytePosition = 0;
    AudioBlockBuffers* blockSet = nullptr;  // one use and one reference held
};

// One cached block of a file: memory of the block pool with room for kBlockRoom bytes,
// the valid bytes in it, which block of the file it holds and when it was filled.
// Belongs to its set and is touched only under the set's lock.
class AudioBlockBuffer : public CmIDLink {
    CM_DECLARE_CLASS_COMMON(AudioBlockBuffer, CmIDLink)
public:
    static constexpr std::uint32_t kBlockRoom = 327680;

    // Memory from the block pool; check hasMemory (the pool may fail to allocate).
    AudioBlockBuffer();
    AudioBlockBuffer(const AudioBlockBuffer&) = delete;
    AudioBlockBuffer& operator=(const AudioBlockBuffer&) = delete;
    // Gives the memory back to the block pool.
    ~AudioBlockBuffer() override;
    // Blocks are never copied.
    CmObject* clone() const override { return nullptr; }

    bool hasMemory() const noexcept { return memory.getSize() >= kBlockRoom; }
    std::uint8_t* data() const noexcept { return static_cast<std::uint8_t*>(memory.getData()); }

    Krelthorn::int64 index = -1;  // -1: holds nothing
    std::uint32_t validBytes = 0;
    std::uint32_t stamp = 0;

private:
    AudioBuffer memory;
};

// The cached blocks of one file. The program-wide list holds one reference to each set
// in it; each block access stream holds one use and one reference of its own.
class AudioBlockBuffers : public CmIDLink {
    CM_DECLARE_CLASS_COMMON(AudioBlockBuffers, CmIDLink)
public:
    static constexpr std::int32_t kMaxBlocks = 4;

    // For a file (not referenced) whose path is copied; block size as the cache gives.
    AudioBlockBuffers(AudioFile* file, FPath* path, std::uint32_t blockSize);
    AudioBlockBuffers(const AudioBlockBuffers&) = delete;
    AudioBlockBuffers& operator=(const AudioBlockBuffers&) = delete;
    // Owns its blocks: their memory goes back to the pool.
    ~AudioBlockBuffers() override;
    CmObject* clone() const override { return nullptr; }

    AudioFile* getFile() const noexcept { return file; }
    // A copy of the file's path when the set was made; null for a file without one.
    FPath* getPath() const noexcept { return path; }
    std::uint32_t getBlockSize() const noexcept { return blockSize; }
    // Uses now (read under the cache lock for a stable answer).
    std::uint32_t getUses() const noexcept { return uses; }
    // Blocks held now; takes the set's lock.
    std::int32_t countBlocks();
    // Whether a block holds the block index (not refreshing anything); takes the lock.
    bool holdsBlock(Krelthorn::int64 index);

    // With the lock held: the block holding `index`, filled through `source` on a miss
    // (a new block while there are fewer than kMaxBlocks, else the one filled longest
    // ago). Null when not a byte could be read or no memory was had.
    AudioBlockBuffer* getBlock(Krelthorn::int64 index, FStream& source);
    // Throws every block away (their memory goes back to the pool); takes the lock.
    void discardBlocks();

    FLock& getLock() noexcept { return lock; }

private:
    friend class AudioBlockCache;
    friend AudioBlockBuffers* acquireBlockSet(AudioFile* file);
    friend void releaseBlockSet(AudioBlockBuffers* set);

    FLock lock{"FLock"};
    AudioFile* file;
    FPath* path = nullptr;  // one reference to our own copy
    CmIDLinkedList blocks;  // owning
    std::uint32_t stampCounter = 0;
    std::uint32_t uses = 1;
    std::uint32_t blockSize;
};

// --- the program-wide cache (all under the cache lock) ---
// The file's set with one more use and one reference for the caller, moved to the end of
// the list; a new set (uses 1) is made and appended when the file has none, or when its
// set was made for another path. Null for a null file or when memory runs out.
AudioBlockBuffers* acquireBlockSet(AudioFile* file);
// Takes a use and the caller's reference back; when no use is left, trims the list
// (without shrinking the pool).
void releaseBlockSet(AudioBlockBuffers* set);
// The file's set leaves the list (run when the file is destroyed).
void dropBlockSet(AudioFile* file);
// Every set of that path leaves the list and loses its blocks (the path was written).
void dropBlockSetsOfPath(FPath* path);
// Stores the mixer channel count and tops the pool up so that pool and sets hold
// 4 × (n + 1) blocks. Called at idle when the device's mixer channels changed.
void setChannelCountAndGrow(std::int32_t channels);
// Stores the mixer channel count and trims with shrinking of the pool.
void setChannelCountAndTrim(std::int32_t channels);
// Removes sets without uses beyond 2 × n + 4, least recently acquired first; with
// `shrinkPool` trims the pool to 4 × (n + 1) blocks.
void trimBlockSets(bool shrinkPool);

// The pool of 327680-byte blocks (no limit), lives until exit.
AudioBufferPool& getAudioBlockPool();
// Inspection: sets in the list, whether the file has one, the stored channel count.
std::int32_t countBlockSets();
bool hasBlockSet(AudioFile* file);
std::int32_t getBlockCacheChannelCount();
