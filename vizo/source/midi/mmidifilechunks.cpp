#include "vizo/source/midi/mmidifilechunks.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "frame/source/storage/fstream.h"

using Krelthorn::int16;
using Krelthorn::int32;
using Krelthorn::int64;
using Krelthorn::uint16;
using Krelthorn::uint32;
using Krelthorn::uint8;

namespace {

// Delta sums of a long or hostile chunk may pass the 32-bit range of the hooks' times;
// they stop at its end instead of wrapping to the past.
int32 smfTickTime(int64 time) {
    return static_cast<int32>(std::min<int64>(time, std::numeric_limits<int32>::max()));
}

// Largest exponent a time-signature denominator can carry (1/64 notes); the file's
// byte is clamped before it becomes a shift.
constexpr uint8 kSmfMaxDenominatorPower = 6;
// Tag and version in front of a tagged block's payload.
constexpr int64 kSmfTaggedHeaderBytes = 6;
// Pieces in which a long block is read, so that memory follows the bytes that really
// arrive rather than a length the file claims.
constexpr int64 kSmfReadPiece = 65536;

}  // namespace

// ---------------------------------------------------------------------------------------
// MidiFileReader

MidiFileReader::MidiFileReader(FStream* stream) : stream(stream) {
    if (stream) startPosition = stream->tell();
}

MidiFileReader::~MidiFileReader() = default;

bool MidiFileReader::readChunkHeader(uint32& id, uint32& length) {
    if (!stream) return false;
    return stream->readUInt32(id) && stream->readUInt32(length);
}

bool MidiFileReader::readHeader() {
    if (!stream) return false;
    stream->byteOrder = 1;
    stream->seek(startPosition, Krelthorn::IBStream::kSeekSet);
    uint32 id = 0;
    uint32 length = 0;
    if (!readChunkHeader(id, length) || id != kHeaderChunkId) return false;
    uint16 format = 0;
    uint16 trackCount = 0;
    uint16 division = 0;
    if (!stream->readUInt16(format) || !stream->readUInt16(trackCount) ||
        !stream->readUInt16(division))
        return false;
    header.format = static_cast<int16>(format);
    header.trackCount = static_cast<int16>(trackCount);
    if (division & 0x8000) {
        header.isSmpte = 1;
        header.ticks = static_cast<int16>(division & 0xFF);
        // Bits 8-14 hold the frame rate as a negative 8-bit number with bit 15 its sign.
        header.smpteFormat = static_cast<int16>(static_cast<Krelthorn::int8>(division >> 8));
    } else {
        header.isSmpte = 0;
        header.ticks = static_cast<int16>(division);
        header.smpteFormat = 0;
    }
    if (length > 6) return skipBytes(static_cast<int64>(length) - 6);
    return true;
}

bool MidiFileReader::readVarLength(uint32& value, int32& byteCount) {
    value = 0;
    byteCount = 0;
    if (!stream) return false;
    for (int32 i = 0; i < 4; ++i) {
        uint8 byte = 0;
        if (!stream->readUInt8(byte)) return false;
        ++byteCount;
        value = (value << 7) | (byte & 0x7Fu);
        if (!(byte & 0x80)) return true;
    }
    return false;
}

bool MidiFileReader::skipBytes(int64 count) {
    const int64 target = stream->tell() + count;
    return stream->seek(target, Krelthorn::IBStream::kSeekSet) == target;
}

bool MidiFileReader::takeByte(uint8& value, int64& remaining) {
    if (remaining < 1) return false;
    if (!readAhead) {
        if (!stream->readUInt8(value)) return false;
    } else {
        // What is buffered never exceeds what remains of the chunk, so a refill of
        // at most `remaining` bytes stays inside it.
        if (bufferPosition == bufferEnd) {
            const int64 want = std::min<int64>(remaining, kSmfReadPiece);
            if (chunkBuffer.size() < static_cast<std::size_t>(want))
                chunkBuffer.resize(static_cast<std::size_t>(want));
            const int64 got = stream->readRaw(chunkBuffer.data(), want);
            if (got <= 0) return false;
            bufferPosition = 0;
            bufferEnd = got;
        }
        value = chunkBuffer[static_cast<std::size_t>(bufferPosition++)];
    }
    --remaining;
    return true;
}

bool MidiFileReader::takeVarLength(uint32& value, int64& remaining) {
    value = 0;
    for (int32 i = 0; i < 4; ++i) {
        uint8 byte = 0;
        if (!takeByte(byte, remaining)) return false;
        value = (value << 7) | (byte & 0x7Fu);
        if (!(byte & 0x80)) return true;
    }
    return false;
}

bool MidiFileReader::takeBlock(int64 offset, int64 count, int64& remaining) {
    if (count < 1 || count > remaining) return false;
    int64 done = 0;
    if (readAhead && bufferPosition < bufferEnd) {
        done = std::min(count, bufferEnd - bufferPosition);
        const auto needed = static_cast<std::size_t>(offset + done + 1);
        if (eventData.size() < needed) eventData.resize(needed);
        std::memcpy(eventData.data() + offset, chunkBuffer.data() + bufferPosition,
                    static_cast<std::size_t>(done));
        bufferPosition += done;
    }
    while (done < count) {
        const int64 piece = std::min(count - done, std::max(kSmfReadPiece, done));
        const auto needed = static_cast<std::size_t>(offset + done + piece + 1);
        if (eventData.size() < needed) eventData.resize(needed);
        if (stream->readRaw(eventData.data() + offset + done, piece) != piece) return false;
        done += piece;
    }
    remaining -= count;
    eventData[static_cast<std::size_t>(offset + count)] = 0;
    return true;
}

bool MidiFileReader::parseTrack(int32 chunkIndex, uint32 length) {
    if (!stream) return false;
    int64 remaining = length;
    int64 time = 0;
    void* destination = mergeAll && mergeDestination ? mergeDestination : nullptr;
    int32 key = chunkIndex;
    uint8 lastStatus = 0;
    int32 lastCount = 0;
    std::string name;
    bool tempoOrSignatureSeen = false;
    const bool splitting = header.format == 0 && splitByChannel;
    readAhead = true;
    bufferPosition = 0;
    bufferEnd = 0;
    const auto ensureDestination = [&]() {
        if (!destination) destination = destinationFor(key);
    };

    while (remaining > 0) {
        uint32 delta = 0;
        uint8 status = 0;
        if (!takeVarLength(delta, remaining) || !takeByte(status, remaining)) return false;
        time += delta;
        if (splitting) {
            key = status & 0x0F;
            destination = nullptr;
        }
        if ((status >= 0x80 && status <= 0xBF) || (status >= 0xE0 && status <= 0xEF)) {
            uint8 data1 = 0;
            uint8 data2 = 0;
            if (!takeByte(data1, remaining) || !takeByte(data2, remaining)) return false;
            ensureDestination();
            channelEvent(destination, smfTickTime(time), status, data1, data2);
            lastStatus = status;
            lastCount = 2;
        } else if (status >= 0xC0 && status <= 0xDF) {
            uint8 data1 = 0;
            if (!takeByte(data1, remaining)) return false;
            ensureDestination();
            channelEvent(destination, smfTickTime(time), status, data1, 0);
            lastStatus = status;
            lastCount = 1;
        } else if (status < 0x80) {
            // Running status: the byte is the first data byte. Without a status seen
            // in this chunk it belongs to nothing and is dropped.
            if (lastCount == 0) continue;
            // In split mode the key came from this data byte; the channel decides.
            if (splitting) key = lastStatus & 0x0F;
            uint8 data2 = 0;
            if (lastCount == 2 && !takeByte(data2, remaining)) return false;
            ensureDestination();
            channelEvent(destination, smfTickTime(time), lastStatus, status, data2);
        } else if (status == 0xF0 || status == 0xF7) {
            uint32 count = 0;
            if (!takeVarLength(count, remaining)) return false;
            // The block is F0, the bytes read, with its last byte forced to F7; an
            // empty packet has nothing to read and ends the chunk as a failed read.
            if (!takeBlock(1, count, remaining)) return false;
            eventData[0] = 0xF0;
            eventData[count] = 0xF7;
            ensureDestination();
            sysexEvent(destination, smfTickTime(time), eventData.data(),
                       static_cast<int32>(count) + 1);
        } else if (status == 0xFF) {
            uint8 type = 0;
            uint32 count = 0;
            if (!takeByte(type, remaining) || !takeVarLength(count, remaining)) return false;
            const uint8* data = nullptr;
            if (count >= 1) {
                if (!takeBlock(0, count, remaining)) return false;
                data = eventData.data();
            }
            const auto length32 = static_cast<int32>(count);
            const auto* text = reinterpret_cast<const char*>(data);
            const int32 at = smfTickTime(time);
            bool other = false;
            switch (type) {
            case 0x01:
            case 0x05:
                ensureDestination();
                textEvent(destination, at, type, length32, text);
                break;
            case 0x03:
                if (name.empty() && text) name = text;
                break;
            case 0x06:
                other = !markerEvent(at, type, length32, text);
                break;
            case 0x2F:
                if (!destination && !tempoOrSignatureSeen) ensureDestination();
                if (destination) {
                    if (!name.empty()) setDestinationName(destination, name.c_str());
                    if (!mergeAll && !splitByChannel) {
                        endDestination(destination, at);
                        destination = nullptr;
                    }
                    time = 0;
                }
                break;
            case 0x51:
                // A tempo needs its three bytes; a shorter one carries no value.
                if (count >= 3) {
                    tempoOrSignatureSeen = true;
                    const uint32 micros = (uint32{data[0]} << 16) | (uint32{data[1]} << 8) | data[2];
                    tempoEvent(at, static_cast<float>(micros) / 1000000.0f);
                }
                break;
            case 0x58:
                if (count >= 2) {
                    tempoOrSignatureSeen = true;
                    const uint8 power = std::min(data[1], kSmfMaxDenominatorPower);
                    signatureEvent(at, data[0], int32{1} << power);
                }
                break;
            case 0x7E:
                // A tagged block without room for its tag and version is no block.
                other = count >= kSmfTaggedHeaderBytes;
                break;
            default:
                other = true;
                break;
            }
            if (other) {
                ensureDestination();
                metaEvent(destination, at, type, length32, data);
            }
        }
        // 0xF1-0xF6, 0xF8-0xFE: the byte alone.
    }
    if (destination && !mergeAll && !splitByChannel) endDestination(destination, -1);
    return true;
}

bool MidiFileReader::read(double dropPosition) {
    if (!readHeader() || !beginFile()) return false;
    mergeDestination = nullptr;
    mergeAll = (importFlags & kImportDroppedFileAsSinglePart) != 0 && dropPosition != -1.0;
    const int32 chunkCount = static_cast<uint16>(header.trackCount);
    for (int32 index = 0; index < chunkCount; ++index) {
        uint32 id = 0;
        uint32 length = 0;
        if (!readChunkHeader(id, length)) continue;
        if (id == kTrackChunkId)
            parseTrack(index, length);
        else
            skipBytes(length);
    }
    if (mergeAll || splitByChannel) endDestination(mergeDestination, -1);
    endFile();
    return true;
}

bool MidiFileReader::findTaggedBlock(uint32 tag, uint16 /*version*/, int64& eventPosition,
                                     int64& eventSize, int64& payloadPosition,
                                     int64& payloadLength, int64& lengthFieldPosition,
                                     uint32& chunkLength) {
    if (!readHeader() || !beginFile()) return false;
    const int32 chunkCount = static_cast<uint16>(header.trackCount);
    for (int32 index = 0; index < chunkCount; ++index) {
        const int64 idPosition = stream->tell();
        uint32 id = 0;
        uint32 length = 0;
        if (!readChunkHeader(id, length)) continue;
        const bool chosen =
            id == kTrackChunkId && (header.format == 0 || index == 1);
        if (!chosen) {
            skipBytes(length);
            continue;
        }
        lengthFieldPosition = idPosition + 4;
        chunkLength = length;
        return scanForTag(tag, length, eventPosition, eventSize, payloadPosition, payloadLength);
    }
    return false;
}

bool MidiFileReader::scanForTag(uint32 tag, uint32 length, int64& eventPosition,
                                int64& eventSize, int64& payloadPosition, int64& payloadLength) {
    int64 remaining = length;
    int32 lastCount = 0;
    readAhead = false;
    while (remaining > 0) {
        const int64 start = stream->tell();
        const int64 before = remaining;
        uint32 delta = 0;
        uint8 status = 0;
        if (!takeVarLength(delta, remaining) || !takeByte(status, remaining)) return false;
        int32 dataBytes = 0;
        if ((status >= 0x80 && status <= 0xBF) || (status >= 0xE0 && status <= 0xEF)) {
            dataBytes = 2;
            lastCount = 2;
        } else if (status >= 0xC0 && status <= 0xDF) {
            dataBytes = 1;
            lastCount = 1;
        } else if (status < 0x80) {
            dataBytes = lastCount == 2 ? 1 : 0;
        } else if (status == 0xF0 || status == 0xF7) {
            uint32 count = 0;
            if (!takeVarLength(count, remaining) || count < 1 || count > remaining ||
                !skipBytes(count))
                return false;
            remaining -= count;
        } else if (status == 0xFF) {
            uint8 type = 0;
            uint32 count = 0;
            if (!takeByte(type, remaining) || !takeVarLength(count, remaining) ||
                count > remaining)
                return false;
            if (type == 0x7E && count >= kSmfTaggedHeaderBytes) {
                const int64 dataPosition = stream->tell();
                uint32 found = 0;
                if (!stream->readUInt32(found)) return false;
                if (found == tag) {
                    eventPosition = start;
                    eventSize = (before - remaining) + count;
                    payloadPosition = dataPosition + kSmfTaggedHeaderBytes;
                    payloadLength = static_cast<int64>(count) - kSmfTaggedHeaderBytes;
                    return true;
                }
                if (!skipBytes(static_cast<int64>(count) - 4)) return false;
            } else if (!skipBytes(count)) {
                return false;
            }
            remaining -= count;
        }
        for (int32 i = 0; i < dataBytes; ++i) {
            uint8 byte = 0;
            if (!takeByte(byte, remaining)) return false;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------
// MidiFileWriter

MidiFileWriter::MidiFileWriter(FStream* stream) : stream(stream) {
    header.trackCount = -1;
    if (stream) fileStart = stream->tell();
}

MidiFileWriter::~MidiFileWriter() = default;

bool MidiFileWriter::writeByte(uint8 value) { return stream->writeUInt8(value); }

bool MidiFileWriter::writeVarLength(uint32 value) {
    if (value > 0x0FFFFFFF) return false;
    uint8 bytes[4];
    int32 count = 0;
    // Groups from the least significant one, written in the reverse order.
    do {
        bytes[count++] = static_cast<uint8>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    for (int32 i = count - 1; i >= 0; --i) {
        const uint8 byte = i > 0 ? static_cast<uint8>(bytes[i] | 0x80) : bytes[i];
        if (!writeByte(byte)) return false;
    }
    return true;
}

int MidiFileWriter::windowTest(int32 time, uint32& delta) {
    if (!stream || trackDataStart < 0) return 0;
    if (time < lastTime || time > windowEnd) return 1;
    delta = static_cast<uint32>(static_cast<int64>(time) - lastTime);
    lastTime = time;
    return 2;
}

bool MidiFileWriter::writeHeader(const MidiFileHeader& fileHeader) {
    if (!stream) return false;
    if (header.trackCount != -1) return true;
    header = fileHeader;
    stream->byteOrder = 1;
    uint16 division = static_cast<uint16>(header.ticks);
    if (header.isSmpte)
        division = static_cast<uint16>(((static_cast<uint16>(header.smpteFormat) & 0xFF) | 0x80) << 8 |
                                       (static_cast<uint16>(header.ticks) & 0xFF));
    if (!stream->writeUInt32(MidiFileReader::kHeaderChunkId) || !stream->writeUInt32(6) ||
        !stream->writeInt16(header.format) || !stream->writeInt16(fileHeader.trackCount) ||
        !stream->writeUInt16(division))
        return false;
    header.trackCount = 0;
    return true;
}

bool MidiFileWriter::finish() {
    if (!stream || header.trackCount < 0) return false;
    const int64 target = fileStart + 10;
    if (stream->seek(target, Krelthorn::IBStream::kSeekSet) != target) return false;
    return stream->writeInt16(header.trackCount);
}

bool MidiFileWriter::beginTrack(const char* name) {
    if (!stream || trackDataStart >= 0 || header.trackCount < 0) return false;
    if (!stream->writeUInt32(MidiFileReader::kTrackChunkId) || !stream->writeUInt32(0))
        return false;
    trackDataStart = stream->tell();
    lastTime = windowStart;
    runningStatus = 0;
    if (name) {
        const auto length = std::strlen(name);
        if (length > 0x0FFFFFFF) return false;
        return writeMetaDelta(0x03, 0, name, static_cast<int32>(length));
    }
    return true;
}

bool MidiFileWriter::endTrack() {
    if (!stream || trackDataStart < 0) return false;
    if (!writeMetaDelta(0x2F, 0, nullptr, 0)) return false;
    const int64 end = stream->tell();
    const int64 chunkLength = end - trackDataStart;
    if (chunkLength < 0 || chunkLength > 0xFFFFFFFFll) return false;
    const int64 lengthField = trackDataStart - 4;
    if (stream->seek(lengthField, Krelthorn::IBStream::kSeekSet) != lengthField ||
        !stream->writeUInt32(static_cast<uint32>(chunkLength)) ||
        stream->seek(end, Krelthorn::IBStream::kSeekSet) != end)
        return false;
    ++header.trackCount;
    trackDataStart = -1;
    lastTime = -1;
    runningStatus = 0;
    return true;
}

bool MidiFileWriter::writeChannelEvent(int32 time, uint8 status, uint8 data1, uint8 data2) {
    // A status outside the channel range would leave a byte in the file that no
    // reader can frame; nothing is written for it.
    if (status < 0x80 || status >= 0xF0) return false;
    uint32 delta = 0;
    const int test = windowTest(time, delta);
    if (test != 2) return test == 1;
    if (!writeVarLength(delta)) return false;
    if (status != runningStatus) {
        if (!writeByte(status)) return false;
        runningStatus = status;
    }
    if (!writeByte(data1 & 0x7F)) return false;
    const uint8 kind = status & 0xF0;
    if (kind == 0xC0 || kind == 0xD0) return true;
    return writeByte(data2 & 0x7F);
}

bool MidiFileWriter::writeSysexHeader(int32 time, int32 bodyLength) {
    if (bodyLength < 0) return false;
    uint32 delta = 0;
    const int test = windowTest(time, delta);
    if (test != 2) return test == 1;
    runningStatus = 0;
    return writeVarLength(delta) && writeByte(0xF0) &&
           writeVarLength(static_cast<uint32>(bodyLength));
}

bool MidiFileWriter::writeBytes(const void* data, int32 length) {
    if (!stream || length < 0 || (length > 0 && !data)) return false;
    if (length == 0) return true;
    return stream->writeRaw(data, length) == length;
}

bool MidiFileWriter::writeMetaDelta(uint8 type, uint32 delta, const void* data, int32 length) {
    if (length < 0) return false;
    runningStatus = 0;
    if (!writeVarLength(delta) || !writeByte(0xFF) || !writeByte(type) ||
        !writeVarLength(static_cast<uint32>(length)))
        return false;
    if (data && length > 0) return stream->writeRaw(data, length) == length;
    return true;
}

bool MidiFileWriter::writeTempo(int32 time, float microsecondsPerQuarter) {
    uint32 delta = 0;
    const int test = windowTest(time, delta);
    if (test != 2) return test == 1;
    // Truncated like a cast, but a value out of the integer range (or not a number)
    // must not reach the conversion.
    uint32 micros = 0;
    if (microsecondsPerQuarter >= 1.0f)
        micros = microsecondsPerQuarter >= 4294967295.0f
                     ? 0xFFFFFFFFu
                     : static_cast<uint32>(microsecondsPerQuarter);
    const uint8 bytes[3] = {static_cast<uint8>(micros >> 16), static_cast<uint8>(micros >> 8),
                            static_cast<uint8>(micros)};
    return writeMetaDelta(0x51, delta, bytes, 3);
}

bool MidiFileWriter::writeSignature(int32 time, int32 numerator, int32 denominator) {
    if (denominator < 1) return false;
    uint32 delta = 0;
    const int test = windowTest(time, delta);
    if (test != 2) return test == 1;
    // The truncated binary logarithm, exact for every integer.
    uint8 power = 0;
    while ((denominator >> (power + 1)) != 0) ++power;
    const uint8 bytes[4] = {static_cast<uint8>(numerator), power, 24, 8};
    return writeMetaDelta(0x58, delta, bytes, 4);
}

bool MidiFileWriter::writeMetaEvent(uint8 type, int32 time, const void* data, int32 length,
                                    int32 value) {
    if (length < 0 || (!data && length > 4)) return false;
    uint32 delta = 0;
    const int test = windowTest(time, delta);
    if (test != 2) return test == 1;
    if (data) return writeMetaDelta(type, delta, data, length);
    uint8 groups[4];
    const auto bits = static_cast<uint32>(value);
    for (int32 i = 0; i < 4; ++i) groups[i] = static_cast<uint8>((bits >> (7 * i)) & 0x7F);
    return writeMetaDelta(type, delta, groups, length);
}

bool MidiFileWriter::writeTaggedBlock(uint32 tag, uint16 version, const void* data, int32 length,
                                      int64& writtenSize) {
    writtenSize = 0;
    if (!stream || length < 0 || (length > 0 && !data)) return false;
    stream->byteOrder = 1;
    const int64 start = stream->tell();
    const uint32 blockLength = static_cast<uint32>(length) + 6u;
    if (!writeByte(0x00) || !writeByte(0xFF) || !writeByte(0x7E) ||
        !writeVarLength(blockLength) || !stream->writeUInt32(tag) ||
        !stream->writeUInt16(version) || !writeBytes(data, length))
        return false;
    writtenSize = stream->tell() - start;
    return true;
}
