#pragma once
// Streams of unknown length for reader tests: bytes compressed through a compression
// stream, and an expanding compression stream over them that learns its end only by
// reaching it (its uncompressed size is not declared).

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame/source/base/pzlibengine.h"
#include "frame/source/collect/fcompressionstream.h"
#include "frame/source/storage/fmemorystream.h"

namespace TestSupport {

using PackedBytes = std::vector<std::uint8_t>;

// All bytes a memory stream holds, whatever its position.
inline PackedBytes packedStreamBytes(const FMemoryStream& stream) {
    const auto* data = static_cast<const std::uint8_t*>(stream.getData());
    return data ? PackedBytes(data, data + stream.getSize()) : PackedBytes();
}

// The bytes written through a compressing compression stream.
inline PackedBytes compressedBytes(const void* data, std::size_t size) {
    registerZlibEngine();
    CmRef<FMemoryStream> target(new FMemoryStream);
    {
        CmRef<FCompressionStream> packer(new FCompressionStream(target.get(), nullptr));
        EXPECT_TRUE(packer->beginCompression(0.6));
        const auto count = static_cast<Krelthorn::int64>(size);
        if (count > 0) {
            EXPECT_EQ(packer->writeRaw(data, count), count);
        }
        EXPECT_TRUE(packer->endCompression());
    }
    return packedStreamBytes(*target);
}

inline PackedBytes compressedBytes(const PackedBytes& plain) {
    return compressedBytes(plain.data(), plain.size());
}

// An expanding compression stream over a copy of the compressed bytes, with the byte
// order the reader expects; its length is unknown.
inline CmRef<FCompressionStream> expandingStream(const PackedBytes& compressed,
                                                 Krelthorn::int16 byteOrder = 0) {
    registerZlibEngine();
    CmRef<FMemoryStream> source(new FMemoryStream);
    if (!compressed.empty())
        source->writeRaw(compressed.data(), static_cast<Krelthorn::int64>(compressed.size()));
    source->rewind();
    CmRef<FCompressionStream> stream(new FCompressionStream(source.get(), nullptr));
    EXPECT_TRUE(stream->beginExpansion(-1));
    stream->byteOrder = byteOrder;
    return stream;
}

// An expanding stream over the compressed form of the plain bytes.
inline CmRef<FCompressionStream> expandingStreamOf(const PackedBytes& plain,
                                                   Krelthorn::int16 byteOrder = 0) {
    return expandingStream(compressedBytes(plain), byteOrder);
}

}  // namespace TestSupport
