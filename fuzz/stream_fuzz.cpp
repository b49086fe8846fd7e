// Bytes from outside through a memory stream into the typed readers, the stored string
// form, the line readers and sized sections. The input drives itself: each step takes
// one byte as the next operation. No input may crash, overrun, loop for ever or hand
// out an unterminated text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame/source/storage/fmemorystream.h"
#include "frame/source/storage/fstreamer.h"

namespace {

// A byte buffer that allocates exactly what it is asked for, so that any write past the
// reserved room shows as an overrun.
struct StreamFuzzLineBuffer {
    std::uint32_t reserve(std::uint32_t n) {
        if (n > block.size()) block.resize(n);
        return static_cast<std::uint32_t>(block.size());
    }
    char* byteAt(std::uint32_t index) {
        if (index >= block.size()) {
            spare = 0;
            return &spare;
        }
        return &block[index];
    }
    bool setFilledLength(std::uint32_t n) {
        if (n > block.size()) return false;
        filled = n;
        return true;
    }
    std::vector<char> block;
    std::uint32_t filled = 0;
    char spare = 0;
};

void streamFuzzCheck(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 20) return 0;
    // A private copy, lent to the stream: readers work in place, as over a resource.
    std::vector<char> bytes(data, data + size);
    FMemoryStream stream(bytes.empty() ? nullptr : bytes.data(),
                         static_cast<Krelthorn::int32>(bytes.size()));
    const std::vector<char> original = bytes;

    // Each step reads at least one byte or moves forward, but seeks and sections may
    // move back: the cap keeps every input finite.
    for (int step = 0; step < 4096; ++step) {
        Krelthorn::uint8 op = 0;
        if (!stream.readUInt8(op)) break;
        switch (op % 16) {
            case 0: {
                Krelthorn::int16 v = 1;
                if (!stream.readInt16(v)) streamFuzzCheck(v == 0);
                break;
            }
            case 1: {
                Krelthorn::int32 v = 1;
                if (!stream.readInt32(v)) streamFuzzCheck(v == 0);
                break;
            }
            case 2: {
                Krelthorn::int64 v = 1;
                if (!stream.readInt64(v)) streamFuzzCheck(v == 0);
                break;
            }
            case 3: {
                double d = 1;
                float f = 1;
                if (!stream.readDouble(d)) streamFuzzCheck(d == 0.0);
                if (!stream.readFloat(f)) streamFuzzCheck(f == 0.0f);
                break;
            }
            case 4: {
                bool b = true;
                if (!stream.readBool(b)) streamFuzzCheck(!b);
                break;
            }
            case 5: {
                Krelthorn::uint8 count = 0;
                stream.readUInt8(count);
                std::vector<Krelthorn::uint32> values(count);
                stream.readUInt32Array(values.data(), count);
                break;
            }
            case 6:
            case 7: {
                const Krelthorn::int64 before = stream.tell();
                if (char* text = stream.readStringWithLength()) {
                    const std::size_t length = std::strlen(text);
                    // The text and its zero came from the stream, behind its length.
                    streamFuzzCheck(static_cast<Krelthorn::int64>(length) + 5 <=
                                    stream.tell() - before);
                    std::free(text);
                }
                break;
            }
            case 8: {
                Krelthorn::uint8 room = 0;
                stream.readUInt8(room);
                std::vector<char> line(room);
                const Krelthorn::int64 length =
                    stream.readLine(line.empty() ? nullptr : line.data(), room);
                if (room == 0) {
                    streamFuzzCheck(length == 0);
                } else {
                    streamFuzzCheck(length >= 0 && length < room &&
                                    line[static_cast<std::size_t>(length)] == 0);
                }
                break;
            }
            case 9:
            case 10: {
                StreamFuzzLineBuffer line;
                if (stream.readTextLine(line, static_cast<Krelthorn::uint8>(op >> 4))) {
                    streamFuzzCheck(line.filled < line.block.size() &&
                                    line.block[line.filled] == 0);
                }
                break;
            }
            case 11: {
                FSizedSection section(stream);
                const Krelthorn::int64 start = stream.tell();
                const Krelthorn::int32 sectionSize = section.startReading();
                streamFuzzCheck(sectionSize >= 0);
                Krelthorn::int32 member = 0;
                stream.readInt32(member);
                section.finishReading();
                // A section never sends the reader back.
                streamFuzzCheck(stream.tell() >= start);
                break;
            }
            case 12:
                stream.byteOrder = stream.byteOrder ? 0 : 1;
                break;
            case 13: {
                Krelthorn::int8 offset = 0;
                stream.readInt8(offset);
                stream.seek(offset, op >> 6);
                break;
            }
            case 14: {
                FMemoryStream copy;
                Krelthorn::uint8 count = 0;
                stream.readUInt8(count);
                const Krelthorn::int64 before = stream.tell();
                const bool complete = copy.readFrom(stream, count);
                streamFuzzCheck(complete == (copy.getSize() == count));
                streamFuzzCheck(before < 0 || copy.getSize() <= count);
                break;
            }
            default: {
                char buffer[32];
                Krelthorn::int32 got = -1;
                const Krelthorn::tresult result =
                    static_cast<Krelthorn::IBStream&>(stream).read(buffer, op & 31, &got);
                streamFuzzCheck(result != Krelthorn::kResultOk || (got > 0 && got <= (op & 31)));
                break;
            }
        }
    }

    // Reading never changes the lent bytes, and a copy holds exactly the same content.
    streamFuzzCheck(bytes == original);
    FMemoryStream whole(stream);
    streamFuzzCheck(whole.getSize() == static_cast<Krelthorn::int64>(size));
    streamFuzzCheck(whole.hasSameContent(stream));
    return 0;
}
