#pragma once
// Test support for the binary forms of the user-interface records: a bare archive whose
// class version the test sets (what an object archive sets while an object reads), and
// helpers that write one object's form to bytes and read bytes back into an object.
//
// Test programs build as unity builds: everything here is inline and in UiForms.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "frame/source/base/cmobject.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fmemorystream.h"

namespace UiForms {

// Reads and writes only what an object's own readBinary and writeBinary do.
class BareArchive : public FBinaryArchive {
public:
    BareArchive(FStream* stream, bool writing, std::int32_t classVersion = 0)
        : FBinaryArchive(stream, writing) {
        setVersion(classVersion);
    }
    bool writeObject(CmObject*, bool) override { return false; }
    CmObject* readObject(const char*, bool) override { return nullptr; }
};

// The object's writeBinary on a fresh stream; `result` is its answer.
inline std::vector<std::uint8_t> write(CmObject& object, std::int16_t byteOrder, bool& result) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    stream->byteOrder = byteOrder;
    BareArchive archive(stream.get(), true);
    result = object.writeBinary(archive);
    const auto* data = static_cast<const std::uint8_t*>(stream->getData());
    if (!data) return {};
    return std::vector<std::uint8_t>(data, data + stream->getSize());
}

struct ReadOutcome {
    bool result = false;
    std::int32_t error = 0;
    std::int64_t position = 0;  // where the stream stood afterwards
};

// The object's readBinary over a read-only copy of the bytes.
inline ReadOutcome read(CmObject& object, const std::vector<std::uint8_t>& bytes,
                        std::int16_t byteOrder, std::int32_t classVersion = 0) {
    std::vector<std::uint8_t> copy = bytes;
    CmRef<FMemoryStream> stream(new FMemoryStream(copy.empty() ? nullptr : copy.data(),
                                                  static_cast<std::int32_t>(copy.size()), true));
    stream->byteOrder = byteOrder;
    BareArchive archive(stream.get(), false, classVersion);
    ReadOutcome outcome;
    outcome.result = object.readBinary(archive);
    outcome.error = archive.getError();
    outcome.position = stream->tell();
    return outcome;
}

// A 16-bit value in the given byte order (0: least significant byte first).
inline void put16(std::vector<std::uint8_t>& bytes, std::uint16_t value, std::int16_t byteOrder) {
    const auto low = static_cast<std::uint8_t>(value & 0xFF);
    const auto high = static_cast<std::uint8_t>(value >> 8);
    if (byteOrder == 0) {
        bytes.push_back(low);
        bytes.push_back(high);
    } else {
        bytes.push_back(high);
        bytes.push_back(low);
    }
}

inline void put32(std::vector<std::uint8_t>& bytes, std::uint32_t value, std::int16_t byteOrder) {
    if (byteOrder == 0) {
        put16(bytes, static_cast<std::uint16_t>(value & 0xFFFF), 0);
        put16(bytes, static_cast<std::uint16_t>(value >> 16), 0);
    } else {
        put16(bytes, static_cast<std::uint16_t>(value >> 16), 1);
        put16(bytes, static_cast<std::uint16_t>(value & 0xFFFF), 1);
    }
}

}  // namespace UiForms
