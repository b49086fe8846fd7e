#include "vizo/source/audiofile/wavefilehandler.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "frame/source/base/cmrational.h"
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
#include "vizo/source/media/attributes/attributeitemlist.h"
#include "vizo/source/media/attributes/pattributes.h"

using Krelthorn::int16;
using Krelthorn::int32;
using Krelthorn::int64;
using Krelthorn::uint16;
using Krelthorn::uint32;
using Krelthorn::uint8;

CM_DEFINE_CLASS(CodecAttributes, CmObject);
CM_DEFINE_ABSTRACT_CLASS(WaveFileHandler, AudioFileHandler);

namespace {

constexpr const char* kWavAttrCodec = "Codec Attributes";
constexpr const char* kWavAttrInfo = "AudioInfo";
constexpr const char* kWavAttrFileType = "FileType";
constexpr const char* kWavAttrNoExtensible = "NoWaveExtensibleFormat";
constexpr const char* kWavAttrForceAlignment = "AudioWAVForceAlignment";
constexpr const char* kWavAttrTempoSync = "TempoSync";
constexpr const char* kWavAttrRootKey = "MusicalRootKey";
constexpr const char* kWavAttrSignature = "MusicalSignature";
constexpr const char* kWavAttrBeats = "MusicalBeats";
constexpr const char* kWavAttrTempo = "MusicalTempo";
constexpr const char* kWavAttrHitpoints = "AudioHitpointList";
constexpr const char* kWavAttrMarkerStart = "AudioMarkerStart";
constexpr const char* kWavAttrMarkerEnd = "AudioMarkerEnd";
constexpr const char* kWavAttrMarkerWeight = "AudioMarkerWeight";

constexpr uint32 wavId(const char (&text)[5]) noexcept {
    return static_cast<uint32>(static_cast<uint8>(text[0])) |
           (static_cast<uint32>(static_cast<uint8>(text[1])) << 8) |
           (static_cast<uint32>(static_cast<uint8>(text[2])) << 16) |
           (static_cast<uint32>(static_cast<uint8>(text[3])) << 24);
}

constexpr uint32 kWavRiff = wavId("RIFF");
constexpr uint32 kWavWave = wavId("WAVE");
constexpr uint32 kWavFmt = wavId("fmt ");
constexpr uint32 kWavData = wavId("data");
constexpr uint32 kWavBext = wavId("bext");
constexpr uint32 kWavIxml = wavId("iXML");
constexpr uint32 kWavAcid = wavId("acid");
constexpr uint32 kWavStrc = wavId("strc");
constexpr uint32 kWavFake = wavId("Fake");

constexpr uint16 kWavTagPcm = 1;
constexpr uint16 kWavTagFloat = 3;
constexpr uint16 kWavTagExtensible = 0xFFFE;

// Rates outside this range are not audio this program can play, and a rate of 0 would
// be divided by.
constexpr double kWavMinRate = 1.0;
constexpr double kWavMaxRate = 10000000.0;

// Chunks of other ids after the three needed ones that a walk reads before it stops.
constexpr int32 kWavMaxOtherChunks = 20;

// Bytes 2.. of the sub-format identifiers of the extensible format chunk.
constexpr uint8 kWavSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                         0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};

// A record whose size field lies past the end of the file runs to here until the list
// is cut at the real end.
constexpr int64 kWavOpenEnd = 0x7FFFFFFFFFFFFEF7LL;

bool wavWriteId(FStream& stream, uint32 id) { return stream.writeUInt32(id); }

// The 22 bytes of the extensible extension, the channel mask from the file's speakers.
FFileType& wavPlainType() {
    static FFileType type("Wave File", "WAVE", "wav", nullptr, "audio/wav", "audio/x-wav");
    return type;
}

const FFileType& wavBroadcastType() { return getBroadcastWaveFileType(); }

bool wavSameDescription(const FFileType& a, const FFileType& b) {
    return std::strcmp(a.getDescription().getText(), b.getDescription().getText()) == 0;
}

}  // namespace

// --- WaveFormatFields ---

void makeWaveExtension(uint8 (&bytes)[22], AudioFile& file, int64 sampleSize) {
    CmRef<ASpeakerArrangement> arrangement(new ASpeakerArrangement);
    file.getSpeakerArrangement(*arrangement);
    const uint32 mask = arrangement->getChannelMask();
    const auto validBits = static_cast<uint16>(sampleSize);
    bytes[0] = static_cast<uint8>(validBits);
    bytes[1] = static_cast<uint8>(validBits >> 8);
    for (int i = 0; i < 4; ++i)
        bytes[2 + i] = static_cast<uint8>(mask >> (8 * i));
    bytes[6] = sampleSize == 32 ? 0x03 : 0x01;
    bytes[7] = 0x00;
    std::memcpy(bytes + 8, kWavSubFormatTail, sizeof kWavSubFormatTail);
}

WaveFormatFields::WaveFormatFields(AudioFile& file, uint16 align, uint32 bytesEachSecond,
                                   bool allowExtensible)
    : channels(static_cast<uint16>(audioFileIntOr(file, kAttrAudioChannels, 0))),
      bytesPerSecond(bytesEachSecond),
      blockAlign(align) {
    const double fileRate = audioFileFloatOr(file, kAttrAudioSampleRate, 0.0);
    rate = fileRate > 0.0 && fileRate < 4294967296.0 ? static_cast<uint32>(fileRate) : 0;
    const int64 sampleSize = audioFileIntOr(file, kAttrAudioSampleSize, 0);
    bits = static_cast<uint16>(sampleSize);
    if (auto* codec = dynamic_cast<CodecAttributes*>(file.getObjectAttribute(kWavAttrCodec))) {
        tag = static_cast<uint16>(codec->formatTag);
        bytesPerSecond = static_cast<uint32>(codec->bytesPerSecond);
        blockAlign = static_cast<uint16>(codec->blockAlign);
        extraSize =
            codec->extraBytes && codec->extraSize > 0 ? static_cast<uint32>(codec->extraSize) : 0;
        extraBytes = extraSize > 0 ? codec->extraBytes : nullptr;
        return;
    }
    if (sampleSize == 32) {
        int64 format = 0;
        if (!file.getIntAttribute(kAttrAudioSampleFormat, format) || format != 2)
            audioFileSetInt(file, kAttrAudioSampleFormat, 2, kAttrFlagsFormat);
        tag = kWavTagFloat;
    }
    if (channels > 2 && allowExtensible) {
        tag = kWavTagExtensible;
        makeWaveExtension(extensible, file, sampleSize);
        extraSize = sizeof extensible;
        extraBytes = extensible;
    }
}

bool WaveFormatFields::write(FStream& stream) const {
    bool ok = stream.writeUInt16(tag) && stream.writeUInt16(channels) && stream.writeUInt32(rate) &&
              stream.writeUInt32(bytesPerSecond) && stream.writeUInt16(blockAlign) &&
              stream.writeUInt16(bits);
    if (ok && tag != kWavTagPcm) {
        ok = stream.writeUInt16(static_cast<uint16>(extraSize)) &&
             (extraSize == 0 || !extraBytes ||
              stream.writeRaw(extraBytes, extraSize) == static_cast<int64>(extraSize));
    }
    return ok;
}

// --- WaveChunkID ---

WaveChunkID::WaveChunkID(const char* text) noexcept : id(0) {
    if (!text) return;
    for (int i = 0; i < 4 && text[i]; ++i)
        id |= static_cast<uint32>(static_cast<uint8>(text[i])) << (8 * i);
}

bool WaveChunkID::isSameId(const IChunkHeader& other) const {
    const auto* wave = dynamic_cast<const WaveChunkID*>(&other);
    return wave && wave->id == id;
}

bool WaveChunkID::writeId(Krelthorn::FStreamer& stream) const { return stream.writeUInt32(id); }

bool WaveChunkID::writeSize(Krelthorn::FStreamer& stream, int64 size) const {
    return stream.writeUInt32(static_cast<uint32>(size));
}

// --- CodecAttributes ---

CodecAttributes::CodecAttributes(const CodecAttributes& other)
    : CmObject(other),
      formatTag(other.formatTag),
      blockAlign(other.blockAlign),
      bytesPerSecond(other.bytesPerSecond) {
    if (other.extraSize > 0 && other.extraBytes) {
        resizeExtra(other.extraSize);
        std::memcpy(extraBytes, other.extraBytes, static_cast<size_t>(extraSize));
    }
}

CodecAttributes::~CodecAttributes() { delete[] extraBytes; }

void CodecAttributes::resizeExtra(int32 size) {
    delete[] extraBytes;
    extraBytes = nullptr;
    extraSize = size > 0 ? size : 0;
    if (extraSize > 0) extraBytes = new uint8[static_cast<size_t>(extraSize)]();
}

// --- WaveFileHandler ---

CmObject* WaveFileHandler::clone() const {
    auto* copy = new WaveFileHandler(*getAudioFile());
    copy->dataOffset = dataOffset;
    copy->readDataBytes = readDataBytes;
    copy->readFrames = readFrames;
    return copy;
}

AudioFileHandler* WaveFileHandler::create(AudioFile& file) { return new WaveFileHandler(file); }

uint16 WaveFileHandler::getBlockAlign() { return audioFileBlockAlign(*getAudioFile()); }

uint32 WaveFileHandler::getBytesPerSecond() { return audioFileBytesPerSecond(*getAudioFile()); }

AudioAccessStream* WaveFileHandler::createAccess(int32 accessFlags) {
    AudioFile& file = *getAudioFile();
    FPath* path = file.getPath();
    const bool broadcastType = path && wavSameDescription(path->getFileType(), wavBroadcastType());
    const bool hasChunk = file.hasAttribute(kAttrChunkBroadcast);
    if (broadcastType && !hasChunk) {
        audioFileSetInt(file, kAttrChunkBroadcast, 1, kAttrFlagsFormat);
    } else if (!broadcastType && hasChunk && path) {
        path->setFileType(wavBroadcastType());
    }
    return AudioFileHandler::createAccess(accessFlags);
}

bool WaveFileHandler::parseHeader(FStream& stream) {
    if (walk(stream, false)) return true;
    if (walk(stream, true)) {
        audioFileSetInt(*getAudioFile(), kWavAttrForceAlignment, 1, 9);
        return true;
    }
    // A format that needs a codec is known as such (restricted); anything else is not a
    // readable Wave file.
    return getAudioFile()->hasFileFlag(AudioFile::kRestricted);
}

bool WaveFileHandler::walk(FStream& stream, bool padRule) {
    AudioFile& file = *getAudioFile();
    file.setMaxLoops(0);
    file.clearForReading();
    stream.rewind();
    stream.byteOrder = 0;
    audioFileSetInt(file, kAttrAudioByteOrder, 0, kAttrFlagsFormat);
    audioFileSetInt(file, kAttrAudioFrameFormat, 0, kAttrFlagsFormat);
    file.setFileFlags(AudioFile::kRestricted, false);

    bool seenRiff = false, seenFmt = false, seenData = false, seenAcid = false;
    bool formatUsable = true;
    int32 others = 0;
    int64 p = 0;
    int64 frames = 0;
    int64 dataBytes = 0;
    uint16 blockAlign = 0;
    for (;;) {
        if (stream.seek(p, FStream::kSeekSet) != p) break;
        uint32 id = 0, size32 = 0;
        if (!stream.readUInt32(id) || !stream.readUInt32(size32)) break;
        int64 size = size32;
        bool stop = false;
        if (id == kWavRiff && !seenRiff) {
            uint32 form = 0;
            if (!stream.readUInt32(form) || form != kWavWave) return false;
            seenRiff = true;
            size = 4;
        } else if (id == kWavFmt && !seenFmt) {
            seenFmt = true;
            uint16 tag = 0, channels = 0, bits = 0;
            uint32 rate = 0, bytesPerSecond = 0;
            // Fields the chunk does not hold stay 0 rather than being taken from the
            // chunk behind it.
            if (size < 14) {
                formatUsable = false;
                p += size + 8;
                continue;
            }
            stream.readUInt16(tag);
            stream.readUInt16(channels);
            stream.readUInt32(rate);
            stream.readUInt32(bytesPerSecond);
            stream.readUInt16(blockAlign);
            // Nothing can be read from a format without channels, frames or a sane rate;
            // every channel takes at least a byte of the frame, and the count must fit the
            // file object's channel count.
            if (channels == 0 || channels > 32767 || blockAlign < channels ||
                rate < kWavMinRate || rate > kWavMaxRate)
                formatUsable = false;
            if (tag == 0) {
                bits = 8;
            } else if (size < 16) {
                formatUsable = false;
            } else {
                stream.readUInt16(bits);
                // Samples of no bits or wider than 32 have no sample format here; a header
                // rewritten from them would lose its block align.
                if ((tag == kWavTagPcm || tag == kWavTagFloat || tag == kWavTagExtensible) &&
                    (bits == 0 || bits > 32))
                    formatUsable = false;
                if (tag > 1) {
                    uint16 extra = 0;
                    if (size >= 18) stream.readUInt16(extra);
                    // An extension never reaches past its chunk.
                    if (extra > size - 18) extra = static_cast<uint16>(size >= 18 ? size - 18 : 0);
                    if (tag == kWavTagExtensible && extra > 0 && formatUsable) {
                        if (extra > 64) {
                            stream.seek(extra, FStream::kSeekCur);
                        } else {
                            uint8 bytes[64] = {};
                            const int64 got = stream.readRaw(bytes, extra);
                            // A mask needs bytes 2 to 5; a shorter extension carries none.
                            uint32 mask = 0;
                            if (got >= 6) {
                                mask = static_cast<uint32>(bytes[2]) |
                                       (static_cast<uint32>(bytes[3]) << 8) |
                                       (static_cast<uint32>(bytes[4]) << 16) |
                                       (static_cast<uint32>(bytes[5]) << 24);
                            }
                            CmRef<ASpeakerArrangement> arrangement(new ASpeakerArrangement);
                            arrangement->setChannelMask(mask);
                            if (arrangement->getCount() == channels) {
                                const char* name = arrangement->getTypeName();
                                std::string text = "Configuration: ";
                                if (name) text += name;
                                audioFileSetText(file, kWavAttrInfo, text.c_str(), kAttrFlagsFormat);
                            } else {
                                arrangement->setChannelCount(channels);
                            }
                            if (channels > 0) {
                                file.setChannels(static_cast<int16>(channels));
                                file.setSpeakerArrangement(*arrangement);
                            }
                        }
                    } else if (tag != kWavTagFloat && tag != kWavTagExtensible) {
                        file.setFileFlags(AudioFile::kRestricted, true);
                        auto* codec =
                            dynamic_cast<CodecAttributes*>(file.getObjectAttribute(kWavAttrCodec));
                        if (!codec) {
                            CmRef<CodecAttributes> made(new CodecAttributes);
                            file.setObjectAttribute(kWavAttrCodec, made.get(), false);
                            codec = dynamic_cast<CodecAttributes*>(
                                file.getObjectAttribute(kWavAttrCodec));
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
            audioFileSetFloat(file, kAttrAudioSampleRate, static_cast<float>(rate), kAttrFlagsInfo);
            if (channels > 0 && channels <= 32767) file.setChannels(static_cast<int16>(channels));
            const bool isFloat = bits == 32 && (tag == kWavTagFloat || tag == kWavTagExtensible);
            audioFileSetInt(file, kAttrAudioSampleFormat, bits <= 8 ? 0 : (isFloat ? 2 : 1),
                      kAttrFlagsFormat);
            audioFileSetInt(file, kAttrAudioFrameSize, ((bits + 7) / 8) * channels, kAttrFlagsFormat);
            audioFileSetInt(file, kAttrAudioSampleSize, ((bits + 7) / 8) * 8, kAttrFlagsInfo);
            if (tag != 0 && tag != kWavTagPcm && tag != kWavTagFloat && tag != kWavTagExtensible)
                return false;
        } else if (id == kWavData && !seenData) {
            seenData = true;
            dataBytes = size;
            dataOffset = p + 8;
        } else if (id == kWavBext) {
            ABroadcastChunkHandler broadcast(file.getAttributeSet());
            if (broadcast.read(&stream, size)) {
                audioFileSetInt(file, kAttrChunkBroadcast, 1, kAttrFlagsFormat);
                if (FPath* path = file.getPath()) {
                    path->setFileType(wavBroadcastType());
                    audioFileSetText(file, kWavAttrFileType,
                                 wavBroadcastType().getDescription().getText(), kAttrFlagsPath);
                }
            }
        } else if (id == kWavIxml) {
            // Exactly the chunk's bytes: a document cut short must not run on into the
            // chunks behind it. A chunk that gave a document is written again by updates.
            AIXmlHandler ixml(file.getAttributeSet().getInterface());
            if (ixml.readChunk(stream, size)) audioFileSetInt(file, kAttrChunkIXML, 1, kAttrFlagsFormat);
        } else if (id == kWavAcid) {
            seenAcid = true;
            readAcid(stream, size32);
        } else if (id == kWavStrc && seenAcid) {
            readSlices(stream, size32);
        } else if (id == kWavStrc) {
            // Slices without the loop description they belong to mean nothing.
        } else {
            if (seenRiff && seenFmt && seenData && ++others >= kWavMaxOtherChunks) stop = true;
            if (padRule && (size & 1) && !(id == 0 && size == 0)) size += 1;
        }
        // The metadata chunks this walk reads are padded like any other: an odd one of
        // ours is followed by its pad byte.
        if (padRule && (size & 1) &&
            (id == kWavBext || id == kWavIxml || id == kWavAcid || id == kWavStrc))
            size += 1;
        p += size + 8;
        if (stop) break;
    }
    if (!seenRiff || !seenFmt || !seenData || !formatUsable) return false;
    // Counted once the format is known, which may follow the data: counted at the data
    // chunk, the frames were 0 and the next update cut the data chunk to nothing.
    frames = dataBytes / blockAlign;
    audioFileSetInt(file, kAttrMediaFrameCount, frames, kAttrFlagsInfo);
    readDataBytes = dataBytes;
    readFrames = frames;

    if (stream.isA("FFileStream") && blockAlign > 0) {
        const int64 fileSize = static_cast<FFileStream&>(stream).getSize();
        const int64 onDisk = fileSize > dataOffset ? (fileSize - dataOffset) / blockAlign : 0;
        if (onDisk < frames || (frames == 0 && onDisk > 0)) {
            audioFileSetInt(file, kAttrMediaFrameCount, onDisk, kAttrFlagsInfo);
            file.setFileFlags(AudioFile::kModified, true);
        }
    }
    normalizeReadAttributes(file.getAttributeSet());
    return true;
}

void WaveFileHandler::readAcid(FStream& stream, uint32 size) {
    AudioFile& file = *getAudioFile();
    audioFileSetInt(file, kWavAttrTempoSync, 1, 0);
    // A short chunk leaves its missing fields 0: the bytes behind it belong to another.
    uint8 bytes[24] = {};
    stream.readRaw(bytes, size < sizeof bytes ? size : static_cast<uint32>(sizeof bytes));
    auto at32 = [&bytes](int i) {
        return static_cast<uint32>(bytes[i]) | (static_cast<uint32>(bytes[i + 1]) << 8) |
               (static_cast<uint32>(bytes[i + 2]) << 16) | (static_cast<uint32>(bytes[i + 3]) << 24);
    };
    auto at16 = [&bytes](int i) {
        return static_cast<uint16>(bytes[i] | (bytes[i + 1] << 8));
    };
    const uint32 flags = at32(0), rootNote = at32(4), beatCount = at32(12);
    const uint16 denominator = at16(16), numerator = at16(18);
    float tempo = 0.0f;
    const uint32 tempoBits = at32(20);
    std::memcpy(&tempo, &tempoBits, sizeof tempo);
    if (flags & 0x2) {
        const int32 note = static_cast<int32>(rootNote & 0xFF);
        audioFileSetInt(file, kWavAttrRootKey, note >= 60 ? note - 60 : note - 48, 0);
    }
    int64 beats = beatCount;
    if (numerator != 0)
        beats = static_cast<int64>(static_cast<double>(denominator) * 0.25 *
                                   static_cast<double>(beatCount));
    // The chunk counts beats in quarter notes; the attribute counts them in beats of the
    // signature's denominator (converted above). A chunk without a meter means 4/4.
    {
        CmRef<CmRational> signature(numerator != 0 ? new CmRational(numerator, denominator)
                                                   : new CmRational(4, 4));
        TaggedValue value;
        value.setInterface(static_cast<Krelthorn::FUnknown*>(signature.get()), false);
        audioFileSet(file, kWavAttrSignature, value, 0);
    }
    if (beats > 0) audioFileSetInt(file, kWavAttrBeats, beats, 0);
    double shownTempo = tempo;
    if (tempo >= 1.0f && tempo <= 300.0f) {
        audioFileSetFloat(file, kWavAttrTempo, tempo, 0);
    } else {
        shownTempo = 120.0;
    }
    const int64 bars = numerator != 0 ? beats / numerator : 0;
    const int64 rest = numerator != 0 ? beats % numerator : 0;
    char text[160];
    int n = std::snprintf(text, sizeof text, "ACID: %d/%d - %g bpm", numerator, denominator,
                          shownTempo);
    if (n > 0 && bars == 1)
        n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "- 1 bar");
    else if (n > 0 && bars > 1)
        n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "- %lld bars",
                           static_cast<long long>(bars));
    if (n > 0 && static_cast<size_t>(n) < sizeof text && rest > 0)
        std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "+ %lld beats",
                      static_cast<long long>(rest));
    audioFileSetText(file, kWavAttrInfo, text, kAttrFlagsFormat);
}

void WaveFileHandler::readSlices(FStream& stream, uint32 size) {
    AudioFile& file = *getAudioFile();
    if (size < 28) return;
    uint32 header[7] = {};
    for (uint32& value : header)
        if (!stream.readUInt32(value)) return;
    // Never more entries than the chunk holds: a damaged count must not make us read on
    // into the chunks behind it.
    const uint32 room = (size - 28) / 32;
    const uint32 count = header[1] < room ? header[1] : room;
    CmRef<AttributeItemList> list(new AttributeItemList);
    for (uint32 i = 0; i < count; ++i) {
        uint32 kind = 0, skip = 0, position = 0, value = 0;
        uint16 small = 0;
        if (!stream.readUInt32(kind) || !stream.readUInt32(skip) || !stream.readUInt32(position) ||
            !stream.readUInt32(skip) || !stream.readUInt32(value) || !stream.readUInt32(skip) ||
            !stream.readUInt16(small) || !stream.readUInt16(small) || !stream.readUInt32(skip))
            break;
        if (static_cast<int32>(value) <= 0 || kind == 1) continue;
        CmRef<KrMedia::PAttributes> item(new KrMedia::PAttributes);
        TaggedValue tagged;
        tagged.setFloat(static_cast<float>(position));
        item->setAttribute(kWavAttrMarkerStart, tagged, 0);
        tagged.setFloat(-1.0);
        item->setAttribute(kWavAttrMarkerEnd, tagged, 0);
        tagged.setFloat(0.5);
        item->setAttribute(kWavAttrMarkerWeight, tagged, 0);
        list->appendItem(item->getInterface());
    }
    if (list->getItemCount() > 0) {
        TaggedValue value;
        value.setInterface(static_cast<Krelthorn::FUnknown*>(list->getInterface()), false);
        audioFileSet(file, kWavAttrHitpoints, value, kAttrFlagsInfo);
    }
}

bool WaveFileHandler::writeNewHeader(FStream& stream) {
    AudioFile& file = *getAudioFile();
    stream.rewind();
    stream.byteOrder = 0;
    audioFileSetInt(file, kAttrAudioByteOrder, 0, kAttrFlagsFormat);
    audioFileSetInt(file, kAttrAudioFrameFormat, 0, kAttrFlagsFormat);

    const WaveFormatFields format(file, getBlockAlign(), getBytesPerSecond(),
                                  audioFileIntOr(file, kWavAttrNoExtensible, 0) == 0);
    const uint16 tag = format.getTag();
    const uint32 extraSize = format.getExtraSize();

    uint32 riffSize = tag == kWavTagPcm ? 36 : 38 + extraSize;
    ABroadcastChunkHandler broadcast(file.getAttributeSet());
    const bool withBroadcast = file.hasAttribute(kAttrChunkBroadcast);
    int64 broadcastSize = 0;
    if (withBroadcast) {
        broadcastSize = broadcast.getSize();
        // An odd chunk is followed by a pad byte, as every RIFF reader expects.
        riffSize += static_cast<uint32>(broadcastSize + (broadcastSize & 1) + 8);
    }
    uint32 pad = 0;
    if (riffSize % 4 != 0) {
        pad = 4 - riffSize % 4;
        riffSize += pad + 8;
    }

    wavWriteId(stream, kWavRiff);
    stream.writeUInt32(riffSize);
    wavWriteId(stream, kWavWave);
    if (withBroadcast) {
        wavWriteId(stream, kWavBext);
        stream.writeUInt32(static_cast<uint32>(broadcastSize));
        broadcast.write(&stream, broadcastSize);
        if (broadcastSize & 1) stream.writeUInt8(0);
    }
    if (pad > 0) {
        wavWriteId(stream, kWavFake);
        stream.writeUInt32(pad);
        const uint8 zeros[4] = {};
        stream.writeRaw(zeros, pad);
    }
    wavWriteId(stream, kWavFmt);
    stream.writeUInt32(format.getChunkSize());
    format.write(stream);
    dataOffset = stream.tell() + 8;
    wavWriteId(stream, kWavData);
    stream.writeUInt32(0);
    return true;
}

bool WaveFileHandler::updateHeader(FStream& stream) {
    AudioFile& file = *getAudioFile();
    const bool padRule = audioFileIntOr(file, kWavAttrForceAlignment, 0) == 1;
    CmRef<WaveChunkID> filler(new WaveChunkID(kWavFake));
    AChunkList chunks(*filler, 1);
    std::vector<CmRef<WaveChunkID>> ids;

    stream.rewind();
    stream.byteOrder = 0;
    const uint16 computedAlign = getBlockAlign();

    const int64 fileEnd = stream.seek(0, FStream::kSeekEnd);
    bool seenRiff = false, seenFmt = false, seenData = false;
    bool endedAtEof = false;
    int64 riffAt = 0;
    int64 p = 0;
    for (;;) {
        if (stream.seek(p, FStream::kSeekSet) != p) break;
        uint32 id = 0, size32 = 0;
        if (!stream.readUInt32(id)) {
            endedAtEof = true;
            break;
        }
        if (!stream.readUInt32(size32)) break;
        int64 size = size32;
        ids.emplace_back(new WaveChunkID(id == 0 ? kWavFake : id));
        AChunkInfo* record = chunks.addChunk(*ids.back(), p, size);
        bool stop = false;
        if (id == kWavRiff && !seenRiff) {
            uint32 form = 0;
            stream.readUInt32(form);
            record->setFixed(true);
            record->setSize(4);
            size = 4;
            if (form != kWavWave) break;
            seenRiff = true;
            riffAt = p;
        } else if (id == kWavFmt && !seenFmt) {
            seenFmt = true;
            // A format chunk cut short by the end of the file keeps its bytes: writing its
            // fields would grow the file.
            if (size >= 16 && fileEnd >= p + 8 + 16) rewriteFormat(stream, p, size, fileEnd);
        } else if (id == kWavData && !seenData) {
            seenData = true;
            stream.seek(p + 4, FStream::kSeekSet);
            const int64 frames = audioFileIntOr(file, kAttrMediaFrameCount, 0);
            int64 bytes = frames * static_cast<int64>(computedAlign);
            // Unchanged since it was read, the chunk keeps its size, whatever part of a
            // frame or block align it held: the chunks behind it stay where the next walk
            // finds them.
            if (frames == readFrames && size == readDataBytes) bytes = size;
            record->setFixed(true);
            if (bytes < 0 || bytes > 0xFFFFFFFFLL) {
                stream.writeUInt32(0);
                break;
            }
            stream.writeUInt32(static_cast<uint32>(bytes));
            record->setSize(bytes);
            size = bytes;
        } else if (id == kWavBext || id == kWavIxml || id == kWavAcid || id == kWavStrc ||
                   id == kWavFake) {
            // Kept as they are; the record keeps the data size, the walk skips the pad byte.
            if (padRule && (size & 1)) size += 1;
        } else if (id == kWavRiff || id == kWavFmt || id == kWavData) {
            stop = true;
        } else {
            if (id == 0 && size == 0) break;
            if (padRule && (size & 1)) {
                size += 1;
                record->setSize(size);
            }
            // A chunk whose size runs past the end of the file (a recording cut short)
            // is taken to run to the end; one that fits keeps its size, so that chunks
            // behind it are still found.
            if (seenRiff && seenFmt && seenData && (fileEnd < 0 || p + 8 + size > fileEnd)) {
                size = kWavOpenEnd - p;
                record->setSize(size);
            }
        }
        if (stop) break;
        p += size + 8;
    }

    const bool complete = seenRiff && seenFmt && seenData;
    if (complete) {
        const int64 end = stream.seek(0, FStream::kSeekEnd);
        if (end >= 0) chunks.truncateAt(end);
        WaveChunkID bext(kWavBext);
        if (AChunkInfo* record = chunks.findChunk(bext)) {
            const int64 at = record->getOffset() + 8;
            if (end >= 0 && at <= end && stream.seek(at, FStream::kSeekSet) == at) {
                ABroadcastChunkHandler broadcast(file.getAttributeSet());
                broadcast.write(&stream, record->getSize());
            }
        }
        // The list refers to the id until the update ends.
        ids.emplace_back(new WaveChunkID(kWavIxml));
        if (!updateIXmlChunk(stream, chunks, *ids.back(), end)) return false;
    }

    // Without the three chunks the list does not describe the file: its end would be a
    // guess, so the RIFF size is left as it is.
    // The size goes into the RIFF chunk found, wherever it starts: a chunk before it
    // keeps its own size, or the next walk would no longer find the RIFF chunk.
    const int64 total = chunks.getEndOfLastChunk();
    stream.seek(riffAt, FStream::kSeekSet);
    uint32 probe = 0;
    if (complete && stream.readUInt32(probe) && total - riffAt - 8 >= 4) {
        stream.seek(riffAt + 4, FStream::kSeekSet);
        stream.writeUInt32(static_cast<uint32>(std::min<int64>(total - riffAt - 8, 0xFFFFFFFFLL)));
    }
    return complete || endedAtEof;
}

bool WaveFileHandler::updateIXmlChunk(FStream& stream, AChunkList& chunks, WaveChunkID& ixmlId,
                                      int64 end) {
    KrMedia::PAttributes& set = getAudioFile()->getAttributeSet();
    AChunkInfo* old = chunks.findChunk(ixmlId);
    TaggedValue on;
    const bool wanted = set.getAttribute(kAttrChunkIXML, on) == Krelthorn::kResultOk;
    // Without an iXML chunk and without the wish for one the file keeps its layout.
    if (!wanted && !old) return true;
    CmRef<FMemoryStream> data;
    if (wanted) {
        AIXmlHandler ixml(set.getInterface());
        if (old) {
            const int64 at = old->getOffset() + 8;
            if (end >= 0 && at <= end && stream.seek(at, FStream::kSeekSet) == at)
                data.reset(ixml.makeChunkData(&stream, chunks.dataSizeOf(*old)));
        }
        if (!data) data.reset(ixml.makeChunkData(nullptr));
    }
    // Every old iXML chunk goes, so that the file never holds two.
    chunks.freeChunks(stream, ixmlId);
    chunks.tidyFreeSpace(stream);
    if (data && !chunks.placeChunk(stream, ixmlId, data->getData(), data->getSize())) return false;
    return true;
}

void WaveFileHandler::rewriteFormat(FStream& stream, int64 p, int64 size, int64 fileEnd) {
    AudioFile& file = *getAudioFile();
    const uint16 channels = static_cast<uint16>(audioFileIntOr(file, kAttrAudioChannels, 0));
    const double rate = audioFileFloatOr(file, kAttrAudioSampleRate, 0.0);
    const int64 sampleSize = audioFileIntOr(file, kAttrAudioSampleSize, 0);
    const uint16 computedAlign = getBlockAlign();
    uint16 tag = 0;
    stream.readUInt16(tag);
    stream.writeUInt16(channels);
    stream.writeUInt32(rate > 0.0 && rate < 4294967296.0 ? static_cast<uint32>(rate) : 0);
    uint32 bytesPerSecond = getBytesPerSecond();
    uint16 blockAlign = computedAlign;
    uint32 extraSize = 0;
    const uint8* extraBytes = nullptr;
    uint8 extensible[22] = {};
    auto* codec = dynamic_cast<CodecAttributes*>(file.getObjectAttribute(kWavAttrCodec));
    if (tag != kWavTagPcm && codec) {
        bytesPerSecond = static_cast<uint32>(codec->bytesPerSecond);
        blockAlign = static_cast<uint16>(codec->blockAlign);
        extraSize =
            codec->extraBytes && codec->extraSize > 0 ? static_cast<uint32>(codec->extraSize) : 0;
        extraBytes = extraSize > 0 ? codec->extraBytes : nullptr;
    } else if (tag == kWavTagExtensible) {
        makeWaveExtension(extensible, file, sampleSize);
        extraSize = sizeof extensible;
        extraBytes = extensible;
    }
    stream.writeUInt32(bytesPerSecond);
    stream.writeUInt16(blockAlign);
    stream.writeUInt16(static_cast<uint16>(sampleSize));
    if (tag != kWavTagPcm) {
        uint16 storedExtra = 0;
        if (stream.readUInt16(storedExtra) && storedExtra == extraSize && extraSize > 0 &&
            extraBytes && size >= 18 + static_cast<int64>(extraSize) &&
            fileEnd >= p + 8 + 18 + static_cast<int64>(extraSize))
            stream.writeRaw(extraBytes, extraSize);
    }
}

void WaveFileHandler::copyAttributes(KrMedia::IAttributes* source) {
    AudioFileHandler::copyAttributes(source);
    if (!source) return;
    // The program's own objects are copied, so that the two files do not share one.
    copyAudioAttributes(getAudioFile()->getAttributeSet(), *source,
                        {kWavAttrSignature, kWavAttrBeats, kWavAttrTempo, kWavAttrRootKey, kWavAttrTempoSync, kWavAttrCodec});
}

void WaveFileHandler::adjustAttributes() {
    AudioFile& file = *getAudioFile();
    if (audioFileIntOr(file, kAttrAudioChannels, 0) < 3) file.removeAttribute(kWavAttrCodec);
    FPath* path = file.getPath();
    if (path && !wavSameDescription(path->getFileType(), wavBroadcastType())) {
        for (const char* name : {kAttrChunkBroadcast, kAttrAudioBWFDescription,
                                 kAttrAudioBWFOrigRef, kAttrAudioBWFCodingHistory})
            if (file.hasAttribute(name)) file.removeAttribute(name);
    }
}

void WaveFileHandler::rateChanged(double oldRate, double newRate) {
    KrMedia::IAttributeItemList* list = audioFileItemList(*getAudioFile(), kWavAttrHitpoints);
    // Without a usable old rate there is no ratio to move the positions by.
    if (!list || !(oldRate > 0.0) || !(newRate > 0.0)) return;
    const float ratio = static_cast<float>(newRate) / static_cast<float>(oldRate);
    for (int32 i = 0; i < list->getItemCount(); ++i) {
        KrMedia::IAttributes* item = list->getItemAt(i);
        if (!item) continue;
        TaggedValue value;
        double start = 0.0;
        if (item->getAttribute(kWavAttrMarkerStart, value) == Krelthorn::kResultOk &&
            value.getType() == TaggedValue::kFloat)
            start = value.getFloatValue();
        double end = 0.0;
        value = TaggedValue();
        if (item->getAttribute(kWavAttrMarkerEnd, value) == Krelthorn::kResultOk &&
            value.getType() == TaggedValue::kFloat)
            end = value.getFloatValue();
        TaggedValue out;
        out.setFloat(static_cast<float>(ratio * static_cast<float>(start)));
        item->setAttribute(kWavAttrMarkerStart, out, 0);
        if (end > -1.0) {
            out.setFloat(static_cast<float>(ratio * static_cast<float>(end)));
            item->setAttribute(kWavAttrMarkerEnd, out, 0);
        }
    }
}

// --- types and registration ---

const FFileType* getWaveFileType(int32 index) {
    if (index == 0) return &wavPlainType();
    if (index == 1) return &wavBroadcastType();
    return nullptr;
}

const FFileType* probeWaveContent(const void* data, int32 length) {
    const auto* b = static_cast<const char*>(data);
    if (!b || length <= 14) return nullptr;
    if (std::memcmp(b, "RIFF", 4) != 0 || std::memcmp(b + 8, "WAVE", 4) != 0) return nullptr;
    if (std::memcmp(b + 12, "fmt", 3) == 0) return &wavPlainType();
    if (length > 15 && std::memcmp(b + 12, "bext", 4) == 0) return &wavBroadcastType();
    return nullptr;
}

bool isWaveFile(AudioFile* file) {
    FPath* path = file ? file->getPath() : nullptr;
    if (!path) return false;
    const FFileType& type = path->getFileType();
    return wavPlainType().matches(type) || wavBroadcastType().matches(type);
}

void registerWaveHandler() {
    static const bool done = [] {
        FFileType::registerContentProbe(probeWaveContent);
        FFileType::registerType(&wavPlainType());
        registerAudioFileHandler(&wavPlainType(), WaveFileHandler::create, nullptr, 7);
        return true;
    }();
    (void)done;
}
