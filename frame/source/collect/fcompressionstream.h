#pragma once
// FCompressionStream: a stream that compresses what is written to it into another
// stream, or expands from another stream what is read from it, through a compression
// engine. Writing needs beginCompression, reading needs beginExpansion; before them,
// reads, writes and seeks move nothing.
//
// Seeking an expanding stream is emulated unless the engine's decompressor can seek:
// forward by reading and dropping bytes, backward to 0 by restarting the expansion. A
// backward absolute seek to any other target also restarts and leaves the stream at 0.
//
// The free functions compress or expand whole streams; FExpandedStreamView expands a
// compression stream of known size into memory once, for readers that want random
// access.
//
// Threading: one thread at a time; no locks.

#include <memory>

#include "frame/source/base/fcompressionengine.h"
#include "frame/source/base/fuid.h"
#include "frame/source/storage/fmemorystream.h"
#include "frame/source/storage/fstream.h"

class UProgressHook;

class FCompressionStream : public FStream {
    CM_DECLARE_CLASS_COMMON(FCompressionStream, FStream)
public:
    // Without a stream and an engine: every operation fails.
    FCompressionStream() noexcept = default;
    // Adds references to both. Without an engine the default engine is taken (see
    // findDefaultCompressionEngine); none leaves the stream without an engine.
    FCompressionStream(FStream* stream, FCompressionEngine* engine);
    // Creates the engine registered under the class identifier; another object, or none,
    // leaves the stream without an engine.
    FCompressionStream(FStream* stream, const Krelthorn::FUID& engineClassId);
    FCompressionStream(const FCompressionStream&) = delete;
    FCompressionStream& operator=(const FCompressionStream&) = delete;
    // Finishes an open compression (the rest goes into the stream), ends an open
    // expansion and releases the engine and the stream.
    ~FCompressionStream() override;

    // A new compression stream on the same stream and engine, with references of its
    // own, not yet begun: the coders are never shared.
    CmObject* clone() const override;

    // Makes the compressor and opens it on the stream at `level` (0 to 1). False without
    // engine, when either step fails, or when a compression or expansion is open.
    bool beginCompression(double level);
    // Records the uncompressed size (-1 when unknown), makes the decompressor and opens
    // it on the stream. False without engine, on failure, or when one is open.
    bool beginExpansion(Krelthorn::int64 uncompressedSize);
    // Finishes the compressed data and drops the compressor: true when it was complete
    // and every byte reached the stream. False when no compression was open.
    bool endCompression();
    // Ends the expansion and drops the decompressor: true only when the end of the
    // compressed data was reached without error. False when none was open.
    bool endExpansion();

    // Krelthorn::FStreamer
    // From the decompressor; 0 at the end, on corrupt data and before beginExpansion.
    Krelthorn::int64 readRaw(void* buffer, Krelthorn::int64 count) override;
    // To the compressor; the count, or 0 when it refused or before beginCompression.
    Krelthorn::int64 writeRaw(const void* bytes, Krelthorn::int64 count) override;
    // Mode 1 skips forward, mode 0 goes forward to the target or back to 0; see above.
    // Other modes change nothing. Returns the position.
    Krelthorn::int64 seek(Krelthorn::int64 offset, Krelthorn::int32 mode) override;
    Krelthorn::int64 tell() override { return position; }
    using FStream::seek;
    using FStream::tell;
    // -1 while expanding: the end is known only once reached (a declared size is only
    // what the writer claimed), unless the decompressor can seek to it. 0 otherwise:
    // there is nothing to read.
    Krelthorn::int64 getBytesLeft() override;

    // FStream: restarts an expansion at the start of the compressed data. Nothing while
    // compressing (written data cannot be taken back).
    void rewind() override;

    FStream* getStream() const noexcept { return stream; }
    FCompressionEngine* getEngine() const noexcept { return engine; }
    Krelthorn::int64 getUncompressedSize() const noexcept { return uncompressedSize; }

private:
    // Reads and drops up to `count` bytes; stops at the first read that gives nothing.
    void skipForward(Krelthorn::int64 count);

    FStream* stream = nullptr;
    FCompressionEngine* engine = nullptr;
    std::unique_ptr<ICompressor> compressor;
    std::unique_ptr<IDecompressor> expander;
    Krelthorn::int64 uncompressedSize = -1;
    Krelthorn::int64 position = 0;
    // Where the compressed data starts in the source, for restarts.
    Krelthorn::int64 sourceStart = 0;
};

// The first compressing engine available, with a reference for the caller; null when
// there is none.
[[nodiscard]] FCompressionEngine* findDefaultCompressionEngine();

// Compresses the source, from its position to its end, into the target, in blocks of
// 65536 bytes; with the default engine when none is given. With a progress hook, the
// progress follows the bytes done after each block and a cancellation stops the copy.
// True when every block was written whole and the compressed data was completed.
bool compressStream(FStream& source, FStream& target, FCompressionEngine* engine, double level,
                    UProgressHook* progress);
// Expands the source into the target in blocks of `blockSize` bytes (65536 when below
// 1). True when every block was written whole and the compressed data ended properly.
bool expandStream(FStream& source, FStream& target, FCompressionEngine* engine,
                  UProgressHook* progress, Krelthorn::int32 blockSize);
// Compressed size over source size for up to the first 8192 bytes of the source (which
// are consumed); 1 when nothing could be compressed.
float estimateCompressionRatio(FStream& source, FCompressionEngine* engine, double level);
// Whether the engine reports that class identifier; false without engine.
bool engineHasClassId(FCompressionEngine* engine, const Krelthorn::FUID& classId);

// Expands a compression stream of known uncompressed size into memory, so that the
// reader gets a stream with random access; any other stream is passed through. The
// memory grows as bytes arrive, never to a size the stream only declares, and never
// beyond kMaxExpandedSize.
class FExpandedStreamView {
public:
    // Declared sizes above this are refused: no resource this program writes comes
    // near it, and a memory stream addresses at most 2 GB.
    static constexpr Krelthorn::int64 kMaxExpandedSize = 256 * 1024 * 1024;

    explicit FExpandedStreamView(FStream* stream);
    ~FExpandedStreamView();
    FExpandedStreamView(const FExpandedStreamView&) = delete;
    FExpandedStreamView& operator=(const FExpandedStreamView&) = delete;

    // The memory stream with the bytes expanded, or the given stream when it needed no
    // expansion. Null when the expansion failed: a declared size above the limit or
    // memory that could not be had.
    FStream* getStream() const noexcept;
    // False when the expansion failed.
    bool isValid() const noexcept { return !failed; }

private:
    FStream* stream;
    FMemoryStream* memory = nullptr;
    unsigned char* buffer = nullptr;
    bool failed = false;
};
