// Arbitrary bytes as compressed data: whole-stream expansion, reads with emulated seeks,
// and the in-memory view with a declared size. The first byte picks the block size, the
// seek pattern and the declared size; the rest is the compressed data. No input may
// crash, overrun, leak or loop for ever; a successful expansion must be exactly what
// zlib itself makes of the same bytes.

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame/source/base/pzlibengine.h"
#include "frame/source/collect/fcompressionstream.h"
#include "frame/source/storage/fmemorystream.h"

namespace {

// What zlib alone makes of the bytes; false unless the data ends properly.
bool decompressFuzzReference(const std::uint8_t* data, size_t size,
                             std::vector<std::uint8_t>& out) {
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return false;
    zs.next_in = const_cast<Bytef*>(data);
    zs.avail_in = static_cast<uInt>(size);
    std::uint8_t chunk[16384];
    int result = Z_OK;
    while (result == Z_OK) {
        zs.next_out = chunk;
        zs.avail_out = sizeof(chunk);
        result = inflate(&zs, Z_NO_FLUSH);
        out.insert(out.end(), chunk, chunk + (sizeof(chunk) - zs.avail_out));
    }
    inflateEnd(&zs);
    return result == Z_STREAM_END;
}

CmRef<FMemoryStream> decompressFuzzSource(const std::uint8_t* data, size_t size) {
    CmRef<FMemoryStream> source(new FMemoryStream);
    if (size > 0) source->writeRaw(data, static_cast<Krelthorn::int64>(size));
    source->rewind();
    return source;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, size_t size) {
    if (size < 1) return 0;
    static const bool registered = (registerZlibEngine(), true);
    (void)registered;
    const std::uint8_t control = input[0];
    const std::uint8_t* data = input + 1;
    const size_t length = size - 1;

    std::vector<std::uint8_t> reference;
    const bool referenceOk = decompressFuzzReference(data, length, reference);

    // Whole-stream expansion with the default engine.
    {
        CmRef<FMemoryStream> source = decompressFuzzSource(data, length);
        CmRef<FMemoryStream> target(new FMemoryStream);
        const Krelthorn::int32 blockSize = (control & 0x0F) == 0 ? 0 : (control & 0x0F) * 97;
        const bool ok = expandStream(*source, *target, nullptr, nullptr, blockSize);
        if (ok) {
            if (!referenceOk || static_cast<size_t>(target->getSize()) != reference.size() ||
                (!reference.empty() &&
                 std::memcmp(target->getData(), reference.data(), reference.size()) != 0))
                std::abort();
        } else if (referenceOk && length > 0) {
            std::abort();  // zlib reads it, the stream must too
        }
    }

    // Reads with emulated seeks, forward and back.
    {
        CmRef<FMemoryStream> source = decompressFuzzSource(data, length);
        CmRef<PZlibEngine> engine(new PZlibEngine);
        CmRef<FCompressionStream> stream(new FCompressionStream(source.get(), engine.get()));
        if (stream->beginExpansion(-1)) {
            std::uint8_t buffer[512];
            for (int step = 0; step < 8; ++step) {
                const int pick = (control >> (step % 4)) & 3;
                if (pick == 0) stream->readRaw(buffer, sizeof(buffer));
                if (pick == 1) stream->seek(step * 301, FStream::kSeekCur);
                if (pick == 2) stream->seek(step * 1009, FStream::kSeekSet);
                if (pick == 3) stream->seek(step * 7, FStream::kSeekSet);
                const Krelthorn::int64 at = stream->tell();
                if (at < 0 || (referenceOk && static_cast<size_t>(at) > reference.size()))
                    std::abort();
            }
        }
    }

    // The in-memory view with a declared size that may be a lie.
    {
        CmRef<FMemoryStream> source = decompressFuzzSource(data, length);
        CmRef<FCompressionStream> stream(new FCompressionStream(source.get(), nullptr));
        const Krelthorn::int64 declared =
            (control & 0x80) ? (Krelthorn::int64(control) << 20) : control;
        if (stream->beginExpansion(declared)) {
            FExpandedStreamView view(stream.get());
            FStream* expanded = view.getStream();
            if (expanded && expanded->isA("FMemoryStream")) {
                auto* memory = static_cast<FMemoryStream*>(expanded);
                if (memory->getSize() > declared) std::abort();
                if (referenceOk && static_cast<size_t>(memory->getSize()) > reference.size())
                    std::abort();
            }
        }
    }
    return 0;
}
