#pragma once
// The built-in compression engine: the zlib format (header and Adler-32 check) through
// the zlib library, coding between a 65536-byte buffer and a byte stream.
//
// PZLibComp and PZLibDecomp fail on every zlib result other than success and the end of
// the data (a "buffer" result only where it means the coder needs more room or input),
// count a short write to the sink as failure, refuse data that asks for a preset
// dictionary, and finish successfully only after the end of the compressed data.
// Nothing loops on corrupt input: every pass either makes progress or stops.
//
// Threading: as FCompressionEngine; one thread per compressor or decompressor.

#include <zlib.h>

#include "frame/source/base/cmbuffer.h"
#include "frame/source/base/fcompressionengine.h"
#include "frame/source/base/funknown.h"

// Answers the class tests of its base.
class PZlibEngine : public FCompressionEngine {
public:
    // FUID(0x187124A9, 0xF67A41A3, 0x809BA3E8, 0x2F44F468)
    static const Krelthorn::TUID cid;
    // The size of the coders' stream buffers.
    static constexpr Krelthorn::int32 kBufferSize = 65536;

    PZlibEngine() noexcept = default;
    ~PZlibEngine() override = default;

    // A new PZLibComp; the quality is given again to its init.
    std::unique_ptr<ICompressor> createCompressor(double quality) override;
    // A new PZLibDecomp; the expected size is not needed.
    std::unique_ptr<IDecompressor> createDecompressor(Krelthorn::int64 expectedSize) override;
    void getClassId(Krelthorn::FUID& classId) const override;

    // The create function registered under cid: a new engine as its FUnknown, with one
    // reference for the caller.
    static Krelthorn::FUnknown* createInstance();

    // Test seam: the next `count` allocations zlib asks of any zlib coder fail, so tests
    // can show what a coder does without memory. Not for production code.
    static void failNextAllocations(Krelthorn::int32 count) noexcept;
};

// The compressor: level = quality * 9, truncated towards zero (1.0 gives 9, 0.99 gives 8,
// -1/9 asks for zlib's default level); a level outside -1..9 fails init.
class PZLibComp : public ICompressor {
public:
    PZLibComp() noexcept;
    // Ends the coder state when finish was not called.
    ~PZLibComp() override;
    PZLibComp(const PZLibComp&) = delete;
    PZLibComp& operator=(const PZLibComp&) = delete;

    bool init(FStream* sink, float quality) override;
    bool compress(const void* data, Krelthorn::int32 size) override;
    bool finish() override;

private:
    // Writes the `count` bytes at the buffer's start to the sink and points the output
    // at the whole buffer again; false for a short write.
    bool drainOutput(Krelthorn::uint32 count);
    void endStream() noexcept;

    z_stream stream;
    CmBuffer output;
    FStream* sink = nullptr;
    bool active = false;  // between a successful init and finish
    bool failed = false;  // a coder error or short write since init
};

class PZLibDecomp : public IDecompressor {
public:
    PZLibDecomp() noexcept;
    // Ends the coder state when finish was not called.
    ~PZLibDecomp() override;
    PZLibDecomp(const PZLibDecomp&) = delete;
    PZLibDecomp& operator=(const PZLibDecomp&) = delete;

    bool init(FStream* source) override;
    Krelthorn::int32 decompress(void* buffer, Krelthorn::int32 size) override;
    bool finish() override;

private:
    // Refills the input from the source; false when the source gives nothing more.
    bool refillInput();
    void endStream() noexcept;

    z_stream stream;
    FStream* source = nullptr;
    CmBuffer input;
    bool active = false;  // between a successful init and finish
    bool failed = false;  // corrupt or unusable data met
    bool ended = false;   // the end of the compressed data reached
};

// Registers the zlib engine once (later calls do nothing): in the component registry
// (category "Compression Engine", class name "Zlib Compressor", any number of instances,
// PZlibEngine::cid), where the compression stream finds it, and its create function
// under the same identifier in the program's host class table. The pre-initializer
// "PZlibCompressor" calls it at start-up; like every registration it belongs to the main
// thread.
void registerZlibEngine();
