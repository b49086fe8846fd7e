#pragma once
// FCompressionEngine: makes compressor and decompressor objects, so that compressed data
// does not depend on one compressor. An engine is a component of the category
// "Compression Engine"; the base makes nothing, the built-in zlib engine (pzlibengine.h)
// makes working ones.
//
// ICompressor and IDecompressor work in pieces between memory and a byte stream. Each is
// used once: init, any number of compress or decompress calls, finish, destruction. The
// owner destroys it; destruction without finish releases the coder state but writes or
// checks nothing.
//
// Threading: engines are stateless and may be used from any thread; a compressor or
// decompressor belongs to one thread at a time.

#include <memory>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/ftypes.h"
#include "frame/source/base/fuid.h"

class FStream;

class ICompressor {
public:
    virtual ~ICompressor() = default;

    // Prepares compression into `sink` (not owned; it must outlive the compressor) at a
    // quality from 0 to 1. False when the quality gives no valid level or the coder
    // cannot start.
    virtual bool init(FStream* sink, float quality) = 0;
    // Feeds `size` bytes. False on a coder error or a short write to the sink, and on
    // every call after one.
    virtual bool compress(const void* data, Krelthorn::int32 size) = 0;
    // Writes what is left and ends the compressed data. True only when the data was
    // completed and every byte reached the sink.
    virtual bool finish() = 0;
};

class IDecompressor {
public:
    virtual ~IDecompressor() = default;

    // Prepares decompression from `source` (not owned; it must outlive the
    // decompressor). False when the source gives nothing or the coder cannot start.
    virtual bool init(FStream* source) = 0;
    // Fills up to `size` bytes; the number produced. 0 at the end of the data, for the
    // call that meets corrupt or unusable data, and for every call after that.
    virtual Krelthorn::int32 decompress(void* buffer, Krelthorn::int32 size) = 0;
    // Ends decompression. True only when the end of the compressed data was reached
    // without error: a truncated or corrupt source gives false.
    virtual bool finish() = 0;
    // Whether seek can serve the request; the base cannot seek.
    virtual bool canSeek(Krelthorn::int64 position, Krelthorn::int32 mode);
    // The new position of the uncompressed data, -1 when it cannot seek.
    virtual Krelthorn::int64 seek(Krelthorn::int64 position, Krelthorn::int32 mode);
};

// Answers the class tests as "FCompressionEngine" but has no class record of its own.
class FCompressionEngine : public CmObject {
public:
    // Engines that compress report this kind; the first of them is the default engine.
    static constexpr Krelthorn::int32 kCompressingEngine = 1;

    FCompressionEngine() noexcept = default;
    FCompressionEngine(const FCompressionEngine&) noexcept = default;
    ~FCompressionEngine() override = default;

    bool isTypeOf(const char* name) const override {
        return cmNameEquals(name, "FCompressionEngine");
    }
    const char* getClassName() const override { return "FCompressionEngine"; }
    bool isA(const char* name) const override {
        return cmNameEquals(name, "FCompressionEngine") || CmObject::isA(name);
    }
    // A new base engine, whatever the engine cloned.
    CmObject* clone() const override { return new FCompressionEngine; }

    // A new compressor for the caller; the quality is used by its init. None here.
    virtual std::unique_ptr<ICompressor> createCompressor(double quality);
    // A new decompressor for the caller; the expected uncompressed size is -1 when
    // unknown. None here.
    virtual std::unique_ptr<IDecompressor> createDecompressor(Krelthorn::int64 expectedSize);
    // Fills in the engine's class identifier; the base leaves it as it is.
    virtual void getClassId(Krelthorn::FUID& classId) const;
    virtual Krelthorn::int32 getKind() const { return kCompressingEngine; }
};
