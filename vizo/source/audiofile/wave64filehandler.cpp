#include "vizo/source/audiofile/wave64filehandler.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "frame/source/base/fattributevalue.h"
#include "frame/source/storage/ffilestream.h"
#include "frame/source/storage/ffiletype.h"
#include "frame/source/storage/fmemorystream.h"
#include "frame/source/storage/fpath.h"
#include "frame/source/storage/fstream.h"
#include "vizo/source/audiofile/abroadcastchunkhandler.h"
#include "vizo/source/audiofile/aixmlhandler.h"
#include "vizo/source/audiofile/aspeakerarrangement.h"
#include "vizo/source/audiofile/audioattributes.h"
#include "vizo/source/audiofile/audiofile.h"
#include "vizo/source/audiofile/wavefilehandler.h"
#include "vizo/source/media/attributes/pattributes.h"

using Krelthorn::int16;
using Krelthorn::int32;
using Krelthorn::int64;
using Krelthorn::uint16;
using Krelthorn::uint32;
using Krelthorn::uint64;
using Krelthorn::uint8;

CM_DEFINE_ABSTRACT_CLASS(Wave64FileHandler, AudioFileHandler);

namespace {

using W64Bytes = uint8[16];

// The chunk ids as they stand in the file.
constexpr W64Bytes kW64Riff = {0x72, 0x69, 0x66, 0x66, 0x2e, 0x91, 0xcf, 0x11,
                               0xa5, 0xd6, 0x28, 0xdb, 0x04, 0xc1, 0x00, 0x00};
constexpr W64Bytes kW64Wave = {0x77, 0x61, 0x76, 0x65, 0xf3, 0xac, 0xd3, 0x11,
                               0x8c, 0xd1, 0x00, 0xc0, 0x4f, 0x8e, 0xdb, 0x8a};
constexpr W64Bytes kW64Fmt = {0x66, 0x6d, 0x74, 0x20, 0xf3, 0xac, 0xd3, 0x11,
                              0x8c, 0xd1, 0x00, 0xc0, 0x4f, 0x8e, 0xdb, 0x8a};
constexpr W64Bytes kW64Data = {0x64, 0x61, 0x74, 0x61, 0xf3, 0xac, 0xd3, 0x11,
                               0x8c, 0xd1, 0x00, 0xc0, 0x4f, 0x8e, 0xdb, 0x8a};
constexpr W64Bytes kW64Junk = {0x6a, 0x75, 0x6e, 0x6b, 0xf3, 0xac, 0xd3, 0x11,
                               0x8c, 0xd1, 0x00, 0xc0, 0x4f, 0x8e, 0xdb, 0x8a};
constexpr W64Bytes kW64Marker = {0x56, 0x62, 0xf7, 0xab, 0x2d, 0x39, 0xd2, 0x11,
                                 0x86, 0xc7, 0x00, 0xc0, 0x4f, 0x8e, 0xdb, 0x8a};
constexpr W64Bytes kW64Bext = {0x62, 0x65, 0x78, 0x74, 0xf3, 0xac, 0xd3, 0x11,
                               0x8c, 0xd1, 0x00, 0xc0, 0x4f, 0x8e, 0xdb, 0x8a};
constexpr W64Bytes kW64Ixml = {0x69, 0x58, 0x4d, 0x4c, 0xf3, 0xac, 0xd3, 0x11,
                               0x8c, 0xd1, 0x00, 0xc0, 0x4f, 0x8e, 0xdb, 0x8a};

// Id and size field in front of every chunk's data; the size counts them.
constexpr int64 kW64Header = 24;
// The riff id, its size and the wave id.
constexpr int64 kW64RiffHeader = 40;
// Every chunk starts at a multiple of this.
constexpr int64 kW64Align = 8;
// Count field of the marker chunk, and one entry (four 64-bit values).
constexpr int64 kW64MarkerCount = 4;
constexpr int64 kW64MarkerEntry = 32;
// A new marker chunk has room for at least this many entries.
constexpr int64 kW64MinMarkers = 4;

constexpr uint16 kW64TagPcm = 1;
constexpr uint16 kW64TagFloat = 3;
constexpr uint16 kW64TagExtensible = 0xFFFE;

// Rates outside this range are not audio this program can play, and a rate of 0 would
// be divided by.
constexpr double kW64MinRate = 1.0;
constexpr double kW64MaxRate = 10000000.0;

constexpr const char* kW64AttrCodec = "Codec Attributes";
constexpr const char* kW64AttrInfo = "AudioInfo";

// The next chunk position: p rounded up to a multiple of 8; false when that overflows.
bool w64AlignUp(int64 p, int64& aligned) {
    const int64 rest = p % kW64Align;
    if (rest == 0) {
        aligned = p;
        return true;
    }
    return !__builtin_add_overflow(p, kW64Align - rest, &aligned);
}

// Zero bytes until the position is a multiple of 8.
bool w64Pad(FStream& stream) {
    const int64 position = stream.tell();
    if (position < 0) return false;
    const int64 rest = position % kW64Align;
    if (rest == 0) return true;
    const uint8 zeros[kW64Align] = {};
    return stream.writeRaw(zeros, kW64Align - rest) == kW64Align - rest;
}

// The 22 bytes of the extensible extension, the channel mask from the file's speakers.
// The loops as the user sees them: a format that keeps loop 0 twice stores one pair more.
int64 w64LoopCount(const AudioFile& file) {
    const auto pairs = static_cast<int64>(file.getLoopEntries().size() / 2);
    return file.hasFileFlag(AudioFile::kMirroredLoop) && pairs > 1 ? pairs - 1 : pairs;
}

void w64LoopAt(const AudioFile& file, int64 index, int64& start, int64& end) {
    const int64 slot = file.hasFileFlag(AudioFile::kMirroredLoop) && index > 0 ? index + 1 : index;
    const std::vector<int64>& entries = file.getLoopEntries();
    start = entries[static_cast<size_t>(slot) * 2];
    end = entries[static_cast<size_t>(slot) * 2 + 1];
}

// The stored length of a loop: -1 for a loop of no length.
int64 w64LoopLength(int64 start, int64 end) {
    int64 length = 0;
    if (start == end || __builtin_sub_overflow(end, start, &length)) return -1;
    return length;
}

bool w64WriteMarkerEntry(FStream& stream, int64 index, int64 start, int64 length) {
    return stream.writeInt64(index) && stream.writeInt64(start) && stream.writeInt64(length) &&
           stream.writeInt64(0);
}

FFileType& w64Type() {
    static FFileType type("Wave 64 File", ".W64", "w64", nullptr, "audio/w64", "audio/x-w64");
    return type;
}

bool w64SameDescription(const FFileType& a, const FFileType& b) {
    return std::strcmp(a.getDescription().getText(), b.getDescription().getText()) == 0;
}

}  // namespace

// --- AUID ---

AUID::AUID(const uint8 (&bytes)[16]) noexcept
    : Krelthorn::FUID(reinterpret_cast<const char*>(bytes)) {}

uint8 AUID::byteAt(int32 index) const noexcept {
    if (index < 0 || index >= 16) return 0;
    return static_cast<uint8>(toTUID()[index]);
}

bool AUID::readGuid(Krelthorn::FStreamer& stream) {
    uint32 first = 0;
    uint16 second = 0, third = 0;
    uint8 tail[8] = {};
    if (!stream.readUInt32(first) || !stream.readUInt16(second) || !stream.readUInt16(third) ||
        stream.readRaw(tail, 8) != 8)
        return false;
    // Stored in file order: the three fields least significant byte first.
    char bytes[16];
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>(first >> (8 * i));
    bytes[4] = static_cast<char>(second);
    bytes[5] = static_cast<char>(second >> 8);
    bytes[6] = static_cast<char>(third);
    bytes[7] = static_cast<char>(third >> 8);
    std::memcpy(bytes + 8, tail, 8);
    fromTUID(bytes);
    return true;
}

bool AUID::isSameId(const IChunkHeader& other) const {
    const auto* id = dynamic_cast<const AUID*>(&other);
    return id && static_cast<const Krelthorn::FUID&>(*id) == *this;
}

bool AUID::writeId(Krelthorn::FStreamer& stream) const {
    uint32 first = 0;
    for (int i = 0; i < 4; ++i)
        first |= static_cast<uint32>(byteAt(i)) << (8 * i);
    const auto second = static_cast<uint16>(byteAt(4) | (byteAt(5) << 8));
    const auto third = static_cast<uint16>(byteAt(6) | (byteAt(7) << 8));
    return stream.writeUInt32(first) && stream.writeUInt16(second) && stream.writeUInt16(third) &&
           stream.writeRaw(toTUID() + 8, 8) == 8;
}

bool AUID::writeSize(Krelthorn::FStreamer& stream, int64 size) const {
    return stream.writeUInt64(static_cast<uint64>(size));
}

// --- Wave64FileHandler ---

Wave64FileHandler::Wave64FileHandler(AudioFile& file) noexcept : AudioFileHandler(file) {
    file.setMaxLoops(1);
}

CmObject* Wave64FileHandler::clone() const {
    AudioFile& file = *getAudioFile();
    // Making a handler sets the loop limit; a copy leaves it as it is.
    const int16 limit = file.getMaxLoops();
    auto* copy = new Wave64FileHandler(file);
    file.setMaxLoops(limit);
    copy->dataOffset = dataOffset;
    copy->readDataBytes = readDataBytes;
    copy->readFrames = readFrames;
    return copy;
}

AudioFileHandler* Wave64FileHandler::create(AudioFile& file) { return new Wave64FileHandler(file); }

uint16 Wave64FileHandler::getBlockAlign() { return audioFileBlockAlign(*getAudioFile()); }

uint32 Wave64FileHandler::getBytesPerSecond() { return audioFileBytesPerSecond(*getAudioFile()); }

AudioAccessStream* Wave64FileHandler::createAccess(int32 accessFlags) {
    AudioFile& file = *getAudioFile();
    FPath* path = file.getPath();
    const bool broadcastType =
        path && w64SameDescription(path->getFileType(), getBroadcastWaveFileType());
    if (!broadcastType && file.hasAttribute(kAttrChunkBroadcast))
        file.removeAttribute(kAttrChunkBroadcast);
    return AudioFileHandler::createAccess(accessFlags);
}

bool Wave64FileHandler::parseHeader(FStream& stream) {
    AudioFile& file = *getAudioFile();
    // The full reset is the one that empties the loops; the read starts from identity.
    file.resetAttributes(false);
    file.setMaxLoops(0);
    file.clearForReading();
    stream.rewind();
    stream.byteOrder = 0;
    audioFileSetInt(file, kAttrAudioByteOrder, 0, kAttrFlagsFormat);
    audioFileSetInt(file, kAttrAudioFrameFormat, 0, kAttrFlagsFormat);
    file.setFileFlags(AudioFile::kRestricted, false);
    dataOffset = 0;
    readDataBytes = -1;
    readFrames = -1;

    const AUID riff(kW64Riff), wave(kW64Wave), fmt(kW64Fmt), data(kW64Data), marker(kW64Marker),
        bext(kW64Bext), ixml(kW64Ixml);
    bool seenRiff = false, seenFmt = false, seenData = false;
    bool lastWasData = false;
    int64 p = 0;
    int64 dataBytes = 0;
    uint16 blockAlign = 0;
    for (;;) {
        if (stream.seek(p, FStream::kSeekSet) != p) break;
        AUID id;
        uint64 size64 = 0;
        // Sixteen zero bytes are no id: zero-filled space ends the walk like the file end.
        if (!id.readGuid(stream) || !id.isValid() || !stream.readUInt64(size64)) break;
        lastWasData = id.isSameId(data);
        // A size that cannot even hold the chunk's own header is damage: the position
        // behind it means nothing (and 0 ends the walk anyway).
        const bool sizeUsable =
            size64 >= static_cast<uint64>(kW64Header) && size64 <= static_cast<uint64>(INT64_MAX);
        const int64 dataSize = sizeUsable ? static_cast<int64>(size64) - kW64Header : -1;
        int64 step = sizeUsable ? static_cast<int64>(size64) : 0;
        if (id.isSameId(riff) && !seenRiff) {
            AUID form;
            if (!form.readGuid(stream) || !form.isSameId(wave)) return false;
            seenRiff = true;
            step = kW64RiffHeader;
        } else if (id.isSameId(fmt) && !seenFmt) {
            seenFmt = true;
            if (!readFormat(stream, dataSize, blockAlign)) return false;
        } else if (id.isSameId(data) && !seenData) {
            seenData = true;
            dataBytes = dataSize > 0 ? dataSize : 0;
            dataOffset = p + kW64Header;
        } else if (id.isSameId(marker) && dataSize >= 0) {
            readMarkers(stream, dataSize);
        } else if (id.isSameId(bext) && dataSize >= 0) {
            ABroadcastChunkHandler broadcast(file.getAttributeSet());
            broadcast.read(&stream, dataSize);
            audioFileSetInt(file, kAttrChunkBroadcast, 1, kAttrFlagsFormat);
        } else if (id.isSameId(ixml) && dataSize >= 0) {
            // A chunk that was read is kept by later updates until it is switched off.
            AIXmlHandler metadata(&file.getAttributeSet());
            if (metadata.readChunk(stream, dataSize))
                audioFileSetInt(file, kAttrChunkIXML, 1, kAttrFlagsFormat);
        }
        if (step == 0) break;
        int64 next = 0;
        if (__builtin_add_overflow(p, step, &next) || !w64AlignUp(next, p)) break;
    }
    if (!seenRiff || !seenFmt || !seenData) return false;
    // Counted once the format is known, which may follow the data: counted at the data
    // chunk, the frames would be 0 and the next update would cut the data to nothing.
    const int64 frames = blockAlign > 0 ? dataBytes / blockAlign : 0;
    audioFileSetInt(file, kAttrMediaFrameCount, frames, kAttrFlagsInfo);
    readDataBytes = dataBytes;
    readFrames = frames;

    if (stream.isA("FFileStream") && blockAlign > 0) {
        const int64 fileSize = static_cast<FFileStream&>(stream).getSize();
        const int64 onDisk = fileSize > dataOffset ? (fileSize - dataOffset) / blockAlign : 0;
        if (onDisk < frames || (lastWasData && frames == 0 && onDisk > 0)) {
            audioFileSetInt(file, kAttrMediaFrameCount, onDisk, kAttrFlagsInfo);
            file.setFileFlags(AudioFile::kModified, true);
        }
    }
    normalizeReadAttributes(file.getAttributeSet());
    return true;
}

bool Wave64FileHandler::readFormat(FStream& stream, int64 size, uint16& blockAlign) {
    AudioFile& file = *getAudioFile();
    // Fields the chunk does not hold are not taken from the chunk behind it.
    if (size < 14) return false;
    uint16 tag = 0, channels = 0, bits = 0;
    uint32 rate = 0, bytesPerSecond = 0;
    if (!stream.readUInt16(tag) || !stream.readUInt16(channels) || !stream.readUInt32(rate) ||
        !stream.readUInt32(bytesPerSecond) || !stream.readUInt16(blockAlign))
        return false;
    // Nothing can be read from a format without channels or a sane rate; every channel
    // takes at least a byte of the frame, and the count must fit the file's channel count.
    bool usable = channels != 0 && channels <= 32767 && blockAlign >= channels &&
                  rate >= kW64MinRate && rate <= kW64MaxRate;
    if (tag == 0) {
        bits = 8;
    } else {
        if (size < 16 || !stream.readUInt16(bits)) return false;
        // Samples of no bits or wider than 32 have no sample format here.
        if ((tag == kW64TagPcm || tag == kW64TagFloat || tag == kW64TagExtensible) &&
            (bits == 0 || bits > 32))
            usable = false;
        if (tag > 1) {
            uint16 extra = 0;
            if (size >= 18) stream.readUInt16(extra);
            // An extension never reaches past its chunk.
            const int64 room = size >= 18 ? size - 18 : 0;
            if (extra > room) extra = static_cast<uint16>(room);
            if (tag == kW64TagExtensible && extra > 0 && usable) {
                if (extra > 64) {
                    stream.seek(extra, FStream::kSeekCur);
                } else {
                    uint8 bytes[64] = {};
                    const int64 got = stream.readRaw(bytes, extra);
                    // A mask needs bytes 2 to 5; a shorter extension carries none.
                    uint32 mask = 0;
                    if (got >= 6)
                        mask = static_cast<uint32>(bytes[2]) |
                               (static_cast<uint32>(bytes[3]) << 8) |
                               (static_cast<uint32>(bytes[4]) << 16) |
                               (static_cast<uint32>(bytes[5]) << 24);
                    CmRef<ASpeakerArrangement> arrangement(new ASpeakerArrangement);
                    arrangement->setChannelMask(mask);
                    if (arrangement->getCount() == channels) {
                        const char* name = arrangement->getTypeName();
                        std::string text = "Configuration: ";
                        if (name) text += name;
                        audioFileSetText(file, kW64AttrInfo, text.c_str(), kAttrFlagsFormat);
                    } else {
                        arrangement->setChannelCount(channels);
                    }
                    file.setChannels(static_cast<int16>(channels));
                    file.setSpeakerArrangement(*arrangement);
                }
            } else if (tag != kW64TagFloat && tag != kW64TagExtensible) {
                file.setFileFlags(AudioFile::kRestricted, true);
                auto* codec =
                    dynamic_cast<CodecAttributes*>(file.getObjectAttribute(kW64AttrCodec));
                if (!codec) {
                    CmRef<CodecAttributes> made(new CodecAttributes);
                    file.setObjectAttribute(kW64AttrCodec, made.get(), false);
                    codec = dynamic_cast<CodecAttributes*>(file.getObjectAttribute(kW64AttrCodec));
                }
                if (codec) {
                    codec->formatTag = tag;
                    codec->blockAlign = blockAlign;
                    codec->bytesPerSecond = static_cast<int32>(bytesPerSecond);
                    if (extra != codec->extraSize) codec->resizeExtra(extra);
                    if (extra > 0 && stream.readRaw(codec->extraBytes, extra) != extra)
                        codec->resizeExtra(0);
                }
            }
        }
    }
    if (!usable) return false;
    audioFileSetFloat(file, kAttrAudioSampleRate, static_cast<float>(rate), kAttrFlagsInfo);
    file.setChannels(static_cast<int16>(channels));
    const bool isFloat = bits == 32 && (tag == kW64TagFloat || tag == kW64TagExtensible);
    audioFileSetInt(file, kAttrAudioSampleFormat, bits <= 8 ? 0 : (isFloat ? 2 : 1), kAttrFlagsFormat);
    audioFileSetInt(file, kAttrAudioFrameSize, ((bits + 7) / 8) * channels, kAttrFlagsFormat);
    audioFileSetInt(file, kAttrAudioSampleSize, ((bits + 7) / 8) * 8, kAttrFlagsInfo);
    return tag == 0 || tag == kW64TagPcm || tag == kW64TagFloat || tag == kW64TagExtensible;
}

void Wave64FileHandler::readMarkers(FStream& stream, int64 size) {
    AudioFile& file = *getAudioFile();
    uint32 stored = 0;
    if (size < kW64MarkerCount || !stream.readUInt32(stored)) return;
    // The count is only believed as far as the chunk holds entries.
    int64 left = size - kW64MarkerCount;
    const int64 count = std::min<int64>(stored, left / kW64MarkerEntry);
    file.setMaxLoops(static_cast<int16>(std::min<int64>(count, INT16_MAX)));
    for (int64 i = 0; i < count && left >= kW64MarkerEntry; ++i) {
        int64 index = 0, start = 0, length = 0, skip = 0;
        if (!stream.readInt64(index) || !stream.readInt64(start) || !stream.readInt64(length) ||
            !stream.readInt64(skip))
            return;
        left -= kW64MarkerEntry;
        // Data that would lie before the entry or beyond the chunk ends the list.
        if (skip < 0 || skip > left) return;
        if (skip > 0) {
            const int64 here = stream.tell();
            if (here < 0 || stream.seek(skip, FStream::kSeekCur) != here + skip) return;
            left -= skip;
        }
        // A loop must lie in the file's frames; an end past the 64-bit range is none.
        int64 end = start;
        if (start < 0 || length < -1 || (length > 0 && __builtin_add_overflow(start, length, &end)))
            continue;
        file.addLoop(start, end);
    }
}

bool Wave64FileHandler::writeNewHeader(FStream& stream) {
    AudioFile& file = *getAudioFile();
    stream.rewind();
    stream.byteOrder = 0;
    audioFileSetInt(file, kAttrAudioByteOrder, 0, kAttrFlagsFormat);
    audioFileSetInt(file, kAttrAudioFrameFormat, 0, kAttrFlagsFormat);

    const WaveFormatFields format(file, getBlockAlign(), getBytesPerSecond(), true);
    const uint16 tag = format.getTag();
    const uint32 extraSize = format.getExtraSize();

    const AUID riff(kW64Riff), wave(kW64Wave), fmt(kW64Fmt), data(kW64Data), marker(kW64Marker),
        bext(kW64Bext);
    bool ok = riff.writeId(stream) &&
              stream.writeUInt64(tag == kW64TagPcm ? 236 : 238 + uint64{extraSize}) &&
              wave.writeId(stream);

    if (ok && file.hasAttribute(kAttrChunkBroadcast)) {
        ABroadcastChunkHandler broadcast(file.getAttributeSet());
        const int64 size = broadcast.getSize();
        ok = bext.writeId(stream) && bext.writeSize(stream, size + kW64Header) &&
             broadcast.write(&stream, size) && w64Pad(stream);
    }

    const int64 fmtSize = kW64Header + format.getChunkSize();
    ok = ok && fmt.writeId(stream) && fmt.writeSize(stream, fmtSize) && format.write(stream);
    ok = ok && w64Pad(stream);

    const int64 loops = w64LoopCount(file);
    const int64 entries = std::max(loops, kW64MinMarkers);
    ok = ok && marker.writeId(stream) &&
         marker.writeSize(stream, kW64Header + kW64MarkerCount + kW64MarkerEntry * entries) &&
         stream.writeUInt32(static_cast<uint32>(loops));
    for (int64 i = 0; ok && i < entries; ++i) {
        if (i < loops) {
            int64 start = 0, end = 0;
            w64LoopAt(file, i, start, end);
            ok = w64WriteMarkerEntry(stream, i, start, w64LoopLength(start, end));
        } else {
            ok = w64WriteMarkerEntry(stream, 0, 0, 0);
        }
    }
    ok = ok && w64Pad(stream) && data.writeId(stream) && data.writeSize(stream, 0);
    dataOffset = stream.tell();
    // A header that did not reach the file is no header: the caller drops the file.
    return ok;
}

bool Wave64FileHandler::writeMarkers(FStream& stream, int64 capacity) {
    AudioFile& file = *getAudioFile();
    const int64 count = std::min(w64LoopCount(file), capacity);
    if (!stream.writeUInt32(static_cast<uint32>(count))) return false;
    const int64 entries = std::min(std::max(count, kW64MinMarkers), capacity);
    for (int64 i = 0; i < entries; ++i) {
        int64 start = 0, end = 0;
        if (i < count) w64LoopAt(file, i, start, end);
        const int64 length = i < count ? w64LoopLength(start, end) : 0;
        if (!w64WriteMarkerEntry(stream, i < count ? i : 0, start, length)) return false;
    }
    return true;
}

bool Wave64FileHandler::updateHeader(FStream& stream) {
    AudioFile& file = *getAudioFile();
    CmRef<AUID> filler(new AUID(kW64Junk));
    CmRef<AUID> ixmlHeader(new AUID(kW64Ixml));
    AChunkList chunks(*filler, static_cast<uint16>(kW64Align));
    // The id objects the list refers to live until the update ends.
    std::vector<CmRef<AUID>> ids;

    stream.rewind();
    stream.byteOrder = 0;
    const uint16 blockAlign = getBlockAlign();
    const int64 fileEnd = stream.seek(0, FStream::kSeekEnd);

    const AUID riff(kW64Riff), wave(kW64Wave), fmt(kW64Fmt), data(kW64Data), marker(kW64Marker),
        bext(kW64Bext), ixml(kW64Ixml);
    bool seenRiff = false, seenFmt = false, seenData = false, seenBext = false, seenIxml = false;
    bool reachedEnd = false;
    int64 p = 0;
    for (;;) {
        // Past the last byte there is no id to read: the end, however the stream seeks.
        if (fileEnd >= 0 && p >= fileEnd) {
            reachedEnd = true;
            break;
        }
        if (fileEnd < 0 || stream.seek(p, FStream::kSeekSet) != p) break;
        AUID id;
        if (!id.readGuid(stream) || !id.isValid()) {
            reachedEnd = true;
            break;
        }
        uint64 size64 = 0;
        if (!stream.readUInt64(size64)) break;
        // Only a Wave64 file is written to: its first chunk is the riff form.
        if (!seenRiff && !id.isSameId(riff)) break;
        if (id.isSameId(riff)) {
            if (seenRiff) break;
            AUID form;
            if (!form.readGuid(stream) || !form.isSameId(wave)) break;
            seenRiff = true;
            p = kW64RiffHeader;
            continue;
        }
        if ((id.isSameId(fmt) && seenFmt) || (id.isSameId(data) && seenData) ||
            (id.isSameId(bext) && seenBext) || (id.isSameId(ixml) && seenIxml))
            break;

        ids.emplace_back(new AUID(id));
        IChunkHeader& header = *ids.back();
        int64 size = 0;
        if (id.isSameId(data)) {
            seenData = true;
            const int64 frames = audioFileIntOr(file, kAttrMediaFrameCount, 0);
            int64 bytes = 0;
            if (frames < 0 || __builtin_mul_overflow(frames, int64{blockAlign}, &bytes) ||
                __builtin_add_overflow(bytes, kW64Header, &size))
                break;
            // Unchanged since it was read, the chunk keeps its size, whatever part of a
            // frame it holds: the chunks behind it stay where the next walk finds them.
            if (frames == readFrames && size64 == static_cast<uint64>(readDataBytes) + kW64Header)
                size = static_cast<int64>(size64);
            // The size field must lie inside the file: writing it must not grow the file.
            if (p + kW64Header > fileEnd || stream.seek(p + 16, FStream::kSeekSet) != p + 16 ||
                !header.writeSize(stream, size))
                break;
            chunks.addChunk(header, p, size)->setFixed(true);
        } else {
            // A size field of 0 ends the walk as the end of the file does.
            if (size64 == 0) {
                reachedEnd = true;
                break;
            }
            if (size64 < static_cast<uint64>(kW64Header) || size64 > static_cast<uint64>(INT64_MAX))
                break;
            size = static_cast<int64>(size64);
            if (id.isSameId(fmt)) {
                seenFmt = true;
                rewriteFormat(stream, p, size, fileEnd);
            } else if (id.isSameId(marker)) {
                // Room for whole entries in the chunk, and no write past the file's end.
                const int64 countAt = p + kW64Header;
                const int64 inChunk = (size - kW64Header - kW64MarkerCount) / kW64MarkerEntry;
                const int64 inFile = (fileEnd - countAt - kW64MarkerCount) / kW64MarkerEntry;
                const int64 capacity = std::min(inChunk, inFile);
                if (size >= kW64Header + kW64MarkerCount && fileEnd >= countAt + kW64MarkerCount &&
                    stream.seek(countAt, FStream::kSeekSet) == countAt &&
                    !writeMarkers(stream, std::max<int64>(capacity, 0)))
                    break;
            } else if (id.isSameId(bext)) {
                seenBext = true;
            } else if (id.isSameId(ixml)) {
                seenIxml = true;
            }
            chunks.addChunk(header, p, size);
        }
        int64 next = 0;
        if (__builtin_add_overflow(p, size, &next) || !w64AlignUp(next, p)) break;
    }

    bool placed = true;
    if (reachedEnd) {
        // A chunk that claims more than the file holds ends at the file's end.
        chunks.truncateAt(fileEnd);
        if (AChunkInfo* record = chunks.findChunk(bext)) {
            const int64 at = record->getOffset() + kW64Header;
            if (at <= fileEnd && stream.seek(at, FStream::kSeekSet) == at) {
                ABroadcastChunkHandler broadcast(file.getAttributeSet());
                broadcast.write(&stream, chunks.dataSizeOf(*record));
            }
        }
        CmRef<FMemoryStream> metadata;
        if (file.hasAttribute(kAttrChunkIXML)) {
            AIXmlHandler handler(&file.getAttributeSet());
            // Starting from the chunk in the file keeps the elements we do not know.
            if (AChunkInfo* record = chunks.findChunk(ixml)) {
                const int64 at = record->getOffset() + kW64Header;
                if (at <= fileEnd && stream.seek(at, FStream::kSeekSet) == at)
                    metadata = CmRef<FMemoryStream>(
                        handler.makeChunkData(&stream, chunks.dataSizeOf(*record)));
            }
            if (!metadata) metadata = CmRef<FMemoryStream>(handler.makeChunkData(nullptr));
        }
        placed = chunks.freeChunks(stream, ixml) && chunks.tidyFreeSpace(stream);
        if (metadata && metadata->getSize() > 0 &&
            !chunks.placeChunk(stream, *ixmlHeader, metadata->getData(), metadata->getSize()))
            return false;
    }

    // Only a walk that reached the end knows where the last chunk ends.
    if (reachedEnd && seenRiff) {
        const int64 total = std::max(chunks.getEndOfLastChunk(), kW64RiffHeader);
        stream.seek(0, FStream::kSeekEnd);
        stream.seek(0, FStream::kSeekSet);
        AUID first;
        if (first.readGuid(stream) && first.isSameId(riff) &&
            stream.seek(16, FStream::kSeekSet) == 16)
            stream.writeUInt64(static_cast<uint64>(total));
    }
    return reachedEnd && placed;
}

void Wave64FileHandler::rewriteFormat(FStream& stream, int64 p, int64 size, int64 fileEnd) {
    // A format chunk cut short by the end of the file keeps its bytes: writing its fields
    // would grow the file.
    const int64 fields = p + kW64Header;
    if (size < kW64Header + 16 || fileEnd < fields + 16) return;
    if (stream.seek(fields, FStream::kSeekSet) != fields) return;
    AudioFile& file = *getAudioFile();
    const uint16 channels = static_cast<uint16>(audioFileIntOr(file, kAttrAudioChannels, 0));
    const double rate = audioFileFloatOr(file, kAttrAudioSampleRate, 0.0);
    const int64 sampleSize = audioFileIntOr(file, kAttrAudioSampleSize, 0);
    uint16 tag = 0;
    stream.readUInt16(tag);
    stream.writeUInt16(channels);
    stream.writeUInt32(rate > 0.0 && rate < 4294967296.0 ? static_cast<uint32>(rate) : 0);
    uint32 bytesPerSecond = getBytesPerSecond();
    uint16 blockAlign = getBlockAlign();
    uint32 extraSize = 0;
    const uint8* extraBytes = nullptr;
    uint8 extensible[22] = {};
    auto* codec = dynamic_cast<CodecAttributes*>(file.getObjectAttribute(kW64AttrCodec));
    if (tag != kW64TagPcm && codec) {
        bytesPerSecond = static_cast<uint32>(codec->bytesPerSecond);
        blockAlign = static_cast<uint16>(codec->blockAlign);
        extraSize =
            codec->extraBytes && codec->extraSize > 0 ? static_cast<uint32>(codec->extraSize) : 0;
        extraBytes = extraSize > 0 ? codec->extraBytes : nullptr;
    } else if (tag == kW64TagExtensible) {
        makeWaveExtension(extensible, file, sampleSize);
        extraSize = sizeof extensible;
        extraBytes = extensible;
    }
    stream.writeUInt32(bytesPerSecond);
    stream.writeUInt16(blockAlign);
    stream.writeUInt16(static_cast<uint16>(sampleSize));
    if (tag != kW64TagPcm && size >= kW64Header + 18 && fileEnd >= fields + 18) {
        uint16 storedExtra = 0;
        const int64 extensionEnd = fields + 18 + static_cast<int64>(extraSize);
        if (stream.readUInt16(storedExtra) && storedExtra == extraSize && extraSize > 0 &&
            extraBytes && size >= kW64Header + 18 + static_cast<int64>(extraSize) &&
            fileEnd >= extensionEnd)
            stream.writeRaw(extraBytes, extraSize);
    }
}

void Wave64FileHandler::copyAttributes(KrMedia::IAttributes* source) {
    AudioFileHandler::copyAttributes(source);
    if (!source) return;
    // The program's own objects are copied, so that the two files do not share one.
    copyAudioAttributes(getAudioFile()->getAttributeSet(), *source,
                        {"MusicalSignature", "MusicalBeats", "MusicalTempo", "AudioHitpointList", kW64AttrCodec});
}

void Wave64FileHandler::adjustAttributes() {
    AudioFile& file = *getAudioFile();
    if (audioFileIntOr(file, kAttrAudioChannels, 0) < 3 && file.hasAttribute(kW64AttrCodec))
        file.removeAttribute(kW64AttrCodec);
}

// --- type and registration ---

const FFileType& getWave64FileType() { return w64Type(); }

const FFileType* probeWave64Content(const void* data, int32 length) {
    const auto* b = static_cast<const uint8*>(data);
    if (!b || length <= 27) return nullptr;
    if (std::memcmp(b, kW64Riff, 4) != 0 || std::memcmp(b + 24, kW64Wave, 4) != 0) return nullptr;
    return &w64Type();
}

void registerWave64Handler() {
    static const bool done = [] {
        FFileType::registerContentProbe(probeWave64Content);
        FFileType::registerType(&w64Type());
        registerAudioFileHandler(&w64Type(), Wave64FileHandler::create, nullptr,
                                 AMetaHandler::kReadable | AMetaHandler::kWritable);
        return true;
    }();
    (void)done;
}
