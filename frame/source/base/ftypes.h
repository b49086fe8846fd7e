#pragma once
// Basic types and result codes shared with plug-ins. Everything here crosses the
// plug-in library boundary, so sizes and values are fixed.

#include <cstdint>

namespace Krelthorn {

using int8 = std::int8_t;
using uint8 = std::uint8_t;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;

// Result of every interface operation.
using tresult = int32;

// The 16 bytes of a class or interface identifier, in the order they are stored.
using TUID = char[16];

constexpr tresult kResultOk = 0;
constexpr tresult kResultTrue = kResultOk;
constexpr tresult kResultFalse = 1;
constexpr tresult kNotImplemented = static_cast<tresult>(0x80004001u);
constexpr tresult kNoInterface = static_cast<tresult>(0x80004002u);
constexpr tresult kInternalError = static_cast<tresult>(0x80004005u);
constexpr tresult kInvalidArgument = static_cast<tresult>(0x80070057u);
constexpr tresult kUnexpected = static_cast<tresult>(0x8000FFFFu);

}  // namespace Krelthorn
