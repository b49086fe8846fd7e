#pragma once

// Sample byte sequences for stream and compression tests: text that compresses like
// markup, noise that does not, and the content of a memory stream for comparison.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/source/storage/fmemorystream.h"

namespace TestSupport {

using SampleBytes = std::vector<unsigned char>;

// `count` bytes of items made by `item` from a linear congruential sequence started at
// `seed`; the last item is cut where the count ends.
template <class ItemMaker>
SampleBytes markupSampleBytes(std::size_t count, std::uint32_t seed, ItemMaker item) {
    SampleBytes bytes;
    bytes.reserve(count + 64);
    std::uint32_t x = seed;
    while (bytes.size() < count) {
        x = x * 1664525u + 1013904223u;
        const std::string text = item(x);
        bytes.insert(bytes.end(), text.begin(), text.end());
    }
    bytes.resize(count);
    return bytes;
}

// `count` bytes of xorshift noise from `seed` (which must not be 0).
inline SampleBytes noiseSampleBytes(std::size_t count, std::uint32_t seed) {
    SampleBytes bytes(count);
    std::uint32_t x = seed;
    for (auto& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<unsigned char>(x >> 24);
    }
    return bytes;
}

// All bytes the memory stream holds, whatever its position.
inline SampleBytes memoryStreamBytes(const FMemoryStream& stream) {
    const auto* data = static_cast<const unsigned char*>(stream.getData());
    return data ? SampleBytes(data, data + stream.getSize()) : SampleBytes();
}

}  // namespace TestSupport
