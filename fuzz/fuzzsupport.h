#pragma once

// Setup shared by the fuzz targets; header-only, as each target is its own program.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/ftypes.h"
#include "frame/source/storage/fmemorystream.h"

namespace FuzzSupport {

// Inputs beyond this add time, not cases.
constexpr std::size_t kMaxInput = std::size_t{1} << 20;

// Whether the target takes an input of this size: at least the mode byte, at most kMaxInput.
inline bool acceptsInput(std::size_t size) { return size >= 1 && size <= kMaxInput; }

// A private copy of the bytes lent to a memory stream, so any read past them shows as an
// overrun. The stream is held by reference count, as readers may retain it.
class LentBytes {
public:
    LentBytes(const std::uint8_t* data, std::size_t size)
        : bytes(data, data + size),
          stream(new FMemoryStream(bytes.empty() ? nullptr : bytes.data(),
                                   static_cast<Krelthorn::int32>(bytes.size()))) {}
    LentBytes(const LentBytes&) = delete;
    LentBytes& operator=(const LentBytes&) = delete;

    FMemoryStream& getStream() const { return *stream; }
    std::size_t size() const { return bytes.size(); }

private:
    std::vector<char> bytes;
    CmRef<FMemoryStream> stream;
};

}  // namespace FuzzSupport
