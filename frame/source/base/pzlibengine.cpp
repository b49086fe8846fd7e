#include "frame/source/base/pzlibengine.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "frame/source/base/fallocationfailures.h"
#include "frame/source/base/fcomponentregistry.h"
#include "frame/source/base/fhostclasses.h"
#include "frame/source/base/finitializer.h"
#include "frame/source/storage/fstream.h"

using Krelthorn::int32;
using Krelthorn::int64;
using Krelthorn::uint32;

const Krelthorn::TUID PZlibEngine::cid =
    KRELTHORN_UID(0x187124A9, 0xF67A41A3, 0x809BA3E8, 0x2F44F468);

namespace {

constinit FAllocationFailures zlibEngineFailures;

// zlib's state comes from the program's heap; the opaque value is the coder object.
voidpf zlibEngineAlloc(voidpf, uInt items, uInt size) {
    if (zlibEngineFailures.takeFailure()) return Z_NULL;
    if (size != 0 && items > SIZE_MAX / size) return Z_NULL;
    return std::malloc(static_cast<size_t>(items) * size);
}

void zlibEngineFree(voidpf, voidpf address) { std::free(address); }

void zlibEngineResetStream(z_stream& stream, void* owner) noexcept {
    std::memset(&stream, 0, sizeof(stream));
    stream.zalloc = zlibEngineAlloc;
    stream.zfree = zlibEngineFree;
    stream.opaque = owner;
}

bool zlibEngineRegistered = false;
bool zlibEngineListed = false;

// The registry's create function: a new engine, one reference for the caller.
CmObject* zlibEngineCreateComponent(CmObject*, FComponentDescription*) {
    return new (std::nothrow) PZlibEngine;
}

bool zlibEnginePreInitialize() {
    registerZlibEngine();
    return true;
}

const FPreInitializer zlibEnginePreInitializer(zlibEnginePreInitialize, "PZlibCompressor", 0);

}  // namespace

// ---------------------------------------------------------------------------------------
// PZlibEngine

std::unique_ptr<ICompressor> PZlibEngine::createCompressor(double) {
    return std::unique_ptr<ICompressor>(new (std::nothrow) PZLibComp);
}

std::unique_ptr<IDecompressor> PZlibEngine::createDecompressor(int64) {
    return std::unique_ptr<IDecompressor>(new (std::nothrow) PZLibDecomp);
}

void PZlibEngine::getClassId(Krelthorn::FUID& classId) const { classId.fromTUID(cid); }

Krelthorn::FUnknown* PZlibEngine::createInstance() {
    return static_cast<CmObject*>(new (std::nothrow) PZlibEngine);
}

void PZlibEngine::failNextAllocations(int32 count) noexcept { zlibEngineFailures.failNext(count); }

void registerZlibEngine() {
    if (!zlibEngineRegistered)
        zlibEngineRegistered =
            registerCreateFunction(PZlibEngine::cid, &PZlibEngine::createInstance);
    if (!zlibEngineListed)
        zlibEngineListed = FComponentRegistry::getInstance().registerClass(
            "Compression Engine", "Zlib Compressor", FComponentDescription::kManyInstances,
            zlibEngineCreateComponent, PZlibEngine::cid);
}

// ---------------------------------------------------------------------------------------
// PZLibComp

PZLibComp::PZLibComp() noexcept : output(PZlibEngine::kBufferSize) {
    zlibEngineResetStream(stream, this);
}

PZLibComp::~PZLibComp() { endStream(); }

void PZLibComp::endStream() noexcept {
    if (active) deflateEnd(&stream);
    active = false;
}

bool PZLibComp::init(FStream* target, float quality) {
    if (active || !target || output.getSize() < static_cast<uint32>(PZlibEngine::kBufferSize))
        return false;
    // Checked before truncation, so that no quality (NaN, huge) reaches an int cast.
    const double scaled = static_cast<double>(quality) * 9.0;
    if (!(scaled > -2.0 && scaled < 10.0)) return false;
    const int level = static_cast<int>(scaled);
    if (level < Z_DEFAULT_COMPRESSION || level > Z_BEST_COMPRESSION) return false;

    zlibEngineResetStream(stream, this);
    stream.next_out = output.getData();
    stream.avail_out = static_cast<uInt>(PZlibEngine::kBufferSize);
    if (deflateInit(&stream, level) != Z_OK) return false;
    sink = target;
    active = true;
    failed = false;
    return true;
}

bool PZLibComp::drainOutput(uint32 count) {
    if (count > 0 && sink->writeRaw(output.getData(), count) != static_cast<int64>(count))
        return false;
    stream.next_out = output.getData();
    stream.avail_out = static_cast<uInt>(PZlibEngine::kBufferSize);
    return true;
}

bool PZLibComp::compress(const void* data, int32 size) {
    if (!active || failed || size < 0 || (size > 0 && !data)) {
        failed = active;
        return false;
    }
    stream.next_in = static_cast<Bytef*>(const_cast<void*>(data));
    stream.avail_in = static_cast<uInt>(size);
    while (stream.avail_in > 0) {
        // The output is drained whenever it fills, so deflate always has room and input:
        // anything but success is an error here.
        if (deflate(&stream, Z_NO_FLUSH) != Z_OK) {
            failed = true;
            break;
        }
        if (stream.avail_out == 0 && !drainOutput(PZlibEngine::kBufferSize)) {
            failed = true;
            break;
        }
    }
    stream.next_in = nullptr;
    stream.avail_in = 0;
    return !failed;
}

bool PZLibComp::finish() {
    if (!active) return false;
    bool completed = false;
    while (!failed) {
        const int result = deflate(&stream, Z_FINISH);
        const uint32 produced = PZlibEngine::kBufferSize - stream.avail_out;
        if (result == Z_STREAM_END) {
            completed = drainOutput(produced);
            break;
        }
        // More output pending: success, or "no progress" with a full buffer.
        const bool needsRoom = result == Z_OK || (result == Z_BUF_ERROR && stream.avail_out == 0);
        if (!needsRoom || produced == 0 || !drainOutput(produced)) failed = true;
    }
    endStream();
    return completed && !failed;
}

// ---------------------------------------------------------------------------------------
// PZLibDecomp

PZLibDecomp::PZLibDecomp() noexcept : input(PZlibEngine::kBufferSize) {
    zlibEngineResetStream(stream, this);
}

PZLibDecomp::~PZLibDecomp() { endStream(); }

void PZLibDecomp::endStream() noexcept {
    if (active) inflateEnd(&stream);
    active = false;
}

bool PZLibDecomp::refillInput() {
    const int64 got = source->readRaw(input.getData(), PZlibEngine::kBufferSize);
    if (got <= 0) return false;
    stream.next_in = input.getData();
    stream.avail_in = static_cast<uInt>(got > PZlibEngine::kBufferSize ? 0 : got);
    return stream.avail_in > 0;
}

bool PZLibDecomp::init(FStream* from) {
    if (active || !from || input.getSize() < static_cast<uint32>(PZlibEngine::kBufferSize))
        return false;
    zlibEngineResetStream(stream, this);
    source = from;
    if (!refillInput()) return false;
    if (inflateInit(&stream) != Z_OK) return false;
    active = true;
    failed = false;
    ended = false;
    return true;
}

int32 PZLibDecomp::decompress(void* buffer, int32 size) {
    if (!active || failed || ended || size <= 0 || !buffer) return 0;
    stream.next_out = static_cast<Bytef*>(buffer);
    stream.avail_out = static_cast<uInt>(size);
    while (stream.avail_out > 0) {
        if (stream.avail_in == 0 && !refillInput()) break;  // the source ran dry
        const int result = inflate(&stream, Z_NO_FLUSH);
        if (result == Z_STREAM_END) {
            ended = true;
            break;
        }
        // With input and room at hand, inflate either progresses or reports an error;
        // a preset dictionary is an error too, since none is known here.
        if (result != Z_OK) {
            failed = true;
            return 0;
        }
    }
    const auto produced = static_cast<int32>(static_cast<uint32>(size) - stream.avail_out);
    stream.next_out = nullptr;
    stream.avail_out = 0;
    return produced;
}

bool PZLibDecomp::finish() {
    if (!active) return false;
    const bool complete = ended && !failed;
    endStream();
    return complete;
}
