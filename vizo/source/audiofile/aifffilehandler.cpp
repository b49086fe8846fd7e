#include "vizo/source/audiofile/aifffilehandler.h"

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "frame/source/base/fattributevalue.h"
#include "frame/source/base/translationtable.h"
#include "frame/source/storage/ffilestream.h"
#include "frame/source/storage/ffiletype.h"
#include "frame/source/storage/fpath.h"
#include "frame/source/storage/fmemorystream.h"
#include "frame/source/storage/fstream.h"
#include "vizo/source/audiofile/abroadcastchunkhandler.h"
#include "vizo/source/audiofile/achunklist.h"
#include "vizo/source/audiofile/aixmlhandler.h"
#include "vizo/source/audiofile/audioattributes.h"
#include "vizo/source/audiofile/audiofile.h"
#include "vizo/source/audiofile/rex2filehandler.h"
#include "vizo/source/audiofile/wavefilehandler.h"
#include "vizo/source/media/attributes/attributeitemlist.h"
#include "vizo/source/media/attributes/pattributes.h"

using Krelthorn::int16;
using Krelthorn::int32;
using Krelthorn::int64;
using Krelthorn::uint16;
using Krelthorn::uint32;
using Krelthorn::uint64;
using Krelthorn::uint8;

CM_DEFINE_ABSTRACT_CLASS(AIFFFileHandler, AudioFileHandler);

namespace {

constexpr const char* kAifAttrChunkRex = "ChunkREX";
constexpr const char* kAifAttrSliceList = "AudioREXSliceList";
constexpr const char* kAifAttrTempo = "MusicalTempo";
constexpr const char* kAifAttrPpqBase = "MusicalPPQBase";
constexpr const char* kAifAttrMarkerStart = "AudioMarkerStart";
constexpr const char* kAifAttrMarkerEnd = "AudioMarkerEnd";
constexpr const char* kAifAttrMarkerRefTime = "AudioMarkerRefTime";

// Chunk ids as a big-endian stream reads them: the first character in the high byte.
constexpr uint32 aifId(const char (&text)[5]) noexcept {
    return (static_cast<uint32>(static_cast<uint8>(text[0])) << 24) |
           (static_cast<uint32>(static_cast<uint8>(text[1])) << 16) |
           (static_cast<uint32>(static_cast<uint8>(text[2])) << 8) |
           static_cast<uint32>(static_cast<uint8>(text[3]));
}

constexpr uint32 kAifForm = aifId("FORM");
constexpr uint32 kAifAiff = aifId("AIFF");
constexpr uint32 kAifAifc = aifId("AIFC");
constexpr uint32 kAifComm = aifId("COMM");
constexpr uint32 kAifSsnd = aifId("SSND");
constexpr uint32 kAifAppl = aifId("APPL");
constexpr uint32 kAifInst = aifId("INST");
constexpr uint32 kAifMark = aifId("MARK");
constexpr uint32 kAifAnno = aifId("ANNO");
constexpr uint32 kAifIxml = aifId("iXML");
constexpr uint32 kAifFake = aifId("Fake");
constexpr uint32 kAifBext = aifId("bext");
constexpr uint32 kAifRex = aifId("REX ");
// The application chunk of writers whose 32-bit samples are floats and whose odd chunks
// carry no pad byte.
constexpr uint32 kAifFloatAppUpper = aifId("DQes");
constexpr uint32 kAifFloatAppLower = aifId("Dqes");
constexpr uint32 kAifFl32 = aifId("fl32");
constexpr uint32 kAifFl32Upper = aifId("FL32");
constexpr uint32 kAifNone = aifId("NONE");
constexpr uint32 kAifSowt = aifId("sowt");

constexpr const char* kAifFloatName = "32-bit Floating Point";
constexpr const char* kAifNoneName = "not compressed";
constexpr int64 kAifFloatNameLength = 21;

constexpr uint32 kAifRexMagic = 0xD1D1D1DAu;
constexpr uint16 kAifRexVersion = 999;
constexpr int64 kAifRexHeadSize = 1020;  // chunk data before the first slice
constexpr int64 kAifRexSliceSize = 12;
constexpr int32 kAifMaxSlices = 0xFFFF;  // the count field is 16 bits wide

// Chunks of other ids after the three needed ones that a walk reads before it stops.
constexpr int32 kAifMaxOtherChunks = 20;

// A number of an integer or float attribute; false when absent or of another kind.
bool aifNumber(KrMedia::IAttributes& set, const char* name, double& value) {
    TaggedValue tagged;
    if (set.getAttribute(name, tagged) != Krelthorn::kResultOk) return false;
    if (tagged.getType() == TaggedValue::kFloat) {
        value = tagged.getFloatValue();
        return true;
    }
    if (tagged.getType() == TaggedValue::kInteger) {
        value = static_cast<double>(tagged.getIntValue());
        return true;
    }
    return false;
}

// Truncation toward zero into 32 bits; NaN gives 0 and values beyond the range stop at
// its ends (a plain cast would be undefined for them).
int32 aifToInt32(double value) noexcept {
    if (!(value == value)) return 0;
    if (value >= 2147483647.0) return 2147483647;
    if (value <= -2147483648.0) return static_cast<int32>(-2147483647 - 1);
    return static_cast<int32>(value);
}

void aifWriteFloatSetting(KrMedia::IAttributes& item, const char* name, double value) {
    TaggedValue tagged;
    tagged.setFloat(value);
    item.setAttribute(name, tagged, 0);
}

FFileType& aifPlainType() {
    static FFileType type("AIFF File", "AIFF", "aif", "aiff", "audio/aiff", "audio/x-aiff");
    return type;
}

FFileType& aifCompressedType() {
    static FFileType type("AIFC File", "AIFC", "aif", "aifc", "audio/x-aifc");
    return type;
}

FFileType& aifRexType() {
    static FFileType type("REX File", "REX ", "rex", nullptr, "audio/x-rex");
    return type;
}

bool aifFormIs(const void* data, int32 length, const char* form) {
    const auto* b = static_cast<const char*>(data);
    return b && length > 11 && std::memcmp(b, "FORM", 4) == 0 && std::memcmp(b + 8, form, 4) == 0;
}

const char* aifTranslated(const char* text) {
    return gTranslator ? gTranslator->translate(text) : text;
}

// A marker remembered from a MARK chunk.
struct AifMarker {
    int16 id;
    uint32 position;
};

// The begin and end marker ids of an INST loop; 0 when the chunk gave none.
struct AifLoopIds {
    int16 begin = 0;
    int16 end = 0;
};

}  // namespace

// --- the extended-precision rate ---

void AIFFFileHandler::encodeExtended(double value, uint8 (&bytes)[10]) noexcept {
    int32 exponentField = 0;
    uint32 high = 0, low = 0;
    int32 sign = 0;
    if (value < 0.0) {
        sign = 0x8000;
        value = -value;
    }
    if (value != 0.0) {
        int exponent = 0;
        double fraction = std::frexp(value, &exponent);
        if (exponent > 16384 || !(fraction < 1.0)) {
            // Infinity and NaN.
            exponentField = sign | 0x7FFF;
        } else {
            exponent += 16382;
            if (exponent < 0) {
                fraction = std::ldexp(fraction, exponent);
                exponent = 0;
            }
            exponentField = exponent | sign;
            fraction = std::ldexp(fraction, 32);
            double whole = std::floor(fraction);
            high = static_cast<uint32>(whole);
            fraction = std::ldexp(fraction - whole, 32);
            whole = std::floor(fraction);
            low = static_cast<uint32>(whole);
        }
    }
    bytes[0] = static_cast<uint8>(exponentField >> 8);
    bytes[1] = static_cast<uint8>(exponentField);
    for (int i = 0; i < 4; ++i) {
        bytes[2 + i] = static_cast<uint8>(high >> (24 - 8 * i));
        bytes[6 + i] = static_cast<uint8>(low >> (24 - 8 * i));
    }
}

double AIFFFileHandler::decodeExtended(const uint8 (&bytes)[10]) noexcept {
    const int32 exponent = ((bytes[0] & 0x7F) << 8) | bytes[1];
    uint32 high = 0, low = 0;
    for (int i = 0; i < 4; ++i) {
        high = (high << 8) | bytes[2 + i];
        low = (low << 8) | bytes[6 + i];
    }
    double value = 0.0;
    if (exponent == 0 && high == 0 && low == 0) {
        value = 0.0;
    } else if (exponent == 0x7FFF) {
        value = HUGE_VAL;
    } else {
        const int32 shift = exponent - 16383;
        value = std::ldexp(static_cast<double>(high), shift - 31);
        value += std::ldexp(static_cast<double>(low), shift - 63);
    }
    return (bytes[0] & 0x80) ? -value : value;
}

// --- AIFFFileHandler ---

AIFFFileHandler::~AIFFFileHandler() {
    if (rexReader) rexReader->releaseCount();
}

CmObject* AIFFFileHandler::clone() const {
    auto* copy = new AIFFFileHandler(*getAudioFile());
    copy->dataOffset = dataOffset;
    if (rexReader) {
        rexReader->addRefCount();
        copy->rexReader = rexReader;
    }
    return copy;
}

AudioFileHandler* AIFFFileHandler::create(AudioFile& file) { return new AIFFFileHandler(file); }

AudioAccessStream* AIFFFileHandler::createAccess(int32 accessFlags) {
    AudioFile& file = *getAudioFile();
    audioFileSetInt(file, kAttrAudioByteOrder, 1, kAttrFlagsFormat);
    if (audioFileIntOr(file, kAttrAudioSampleFormat, 0) == 0) {
        const bool is32 = audioFileIntOr(file, kAttrAudioSampleSize, 0) == 32;
        audioFileSetInt(file, kAttrAudioSampleFormat, is32 ? kSampleFormatFloat : kSampleFormatInteger,
                  kAttrFlagsFormat);
    }
    return AudioFileHandler::createAccess(accessFlags);
}

bool AIFFFileHandler::parseHeader(FStream& stream) {
    AudioFile& file = *getAudioFile();
    file.setMaxLoops(0);
    // The full reset empties the loops; the second one leaves only the identity.
    file.resetAttributes(false);
    file.resetAttributes(true);
    file.setFileFlags(AudioFile::kMirroredLoop, false);
    stream.rewind();
    stream.byteOrder = 1;
    audioFileSetInt(file, kAttrAudioByteOrder, 1, kAttrFlagsFormat);
    audioFileSetInt(file, kAttrAudioFrameFormat, 0, kAttrFlagsFormat);
    audioFileSetInt(file, kAttrAudioSampleFormat, kSampleFormatInteger, kAttrFlagsFormat);
    dataOffset = 0;

    // Where the stream ends, when it can know before reaching it.
    int64 streamEnd = -1;
    const int64 left = stream.getBytesLeft();
    if (left >= 0) streamEnd = stream.tell() + left;

    bool seenForm = false, seenComm = false, seenSsnd = false, seenInst = false,
         seenMark = false;
    bool isCompressed = false, floatApp = false, openEnded = false;
    uint32 commFrames = 0;
    int32 others = 0;
    AifLoopIds sustain, release;
    bool haveInstLoop = false;
    std::vector<AifMarker> markers;
    int64 p = 0;
    int64 lastSize = 0;
    for (;;) {
        if (stream.seek(p, FStream::kSeekSet) != p) break;
        if ((lastSize & 1) && !floatApp) {
            uint8 pad = 0;
            if (!stream.readUInt8(pad)) break;
            if (pad == 0) {
                p += 1;
            } else if (stream.seek(p, FStream::kSeekSet) != p) {
                break;
            }
        }
        uint32 id = 0, size32 = 0;
        if (!stream.readUInt32(id) || !stream.readUInt32(size32)) break;
        int64 size = size32;
        const int64 data = p + 8;
        bool stop = false;
        if (id == kAifForm && !seenForm) {
            uint32 form = 0;
            if (!stream.readUInt32(form) || (form != kAifAiff && form != kAifAifc)) return false;
            seenForm = true;
            isCompressed = form == kAifAifc;
            size = 4;
        } else if (!seenForm) {
            // Whatever does not start with a form chunk is no AIFF file; walking it chunk
            // by chunk would only cost time.
            return false;
        } else if (id == kAifComm && !seenComm) {
            seenComm = true;
            if (!readCommon(stream, size, isCompressed, floatApp, commFrames)) return false;
        } else if (id == kAifAppl) {
            uint32 signature = 0;
            if (size >= 4 && stream.readUInt32(signature)) {
                if (signature == kAifFloatAppUpper || signature == kAifFloatAppLower) {
                    floatApp = true;
                    if (seenComm && audioFileIntOr(file, kAttrAudioSampleSize, 0) == 32)
                        audioFileSetInt(file, kAttrAudioSampleFormat, kSampleFormatFloat,
                                  kAttrFlagsFormat);
                } else if (signature == kAifRex) {
                    readRexChunk(stream, size);
                } else if (signature == kAifBext) {
                    ABroadcastChunkHandler broadcast(file.getAttributeSet());
                    broadcast.read(&stream, size - 4);
                    audioFileSetInt(file, kAttrChunkBroadcast, 1, kAttrFlagsFormat);
                }
            }
        } else if (id == kAifInst && !seenInst) {
            seenInst = true;
            int16 values[6] = {};
            // Base note to gain take 8 bytes; then play mode, begin and end of the two
            // loops. A chunk too short for them holds no loops.
            if (size >= 20 && stream.seek(data + 8, FStream::kSeekSet) == data + 8 &&
                stream.readInt16Array(values, 6)) {
                if (values[1] > 0 && values[2] > 0) {
                    sustain = {values[1], values[2]};
                    haveInstLoop = true;
                }
                if (values[4] > 0 && values[5] > 0) {
                    release = {values[4], values[5]};
                    haveInstLoop = true;
                }
            }
        } else if (id == kAifMark && !seenMark) {
            seenMark = true;
            uint16 count = 0;
            const int64 end = data + size;
            if (size >= 2 && stream.readUInt16(count)) {
                int64 at = data + 2;
                // A count larger than the chunk holds stops at the chunk's end: the bytes
                // behind it belong to other chunks.
                for (uint32 i = 0; i < count && at + 7 <= end; ++i) {
                    int16 markerId = 0;
                    uint32 position = 0;
                    uint8 nameLength = 0;
                    if (!stream.readInt16(markerId) || !stream.readUInt32(position) ||
                        !stream.readUInt8(nameLength))
                        break;
                    at += 7 + nameLength + ((nameLength & 1) ? 0 : 1);
                    if (at > end + 1) break;
                    if (markerId > 0) markers.push_back({markerId, position});
                    if (stream.seek(at, FStream::kSeekSet) != at) break;
                }
            }
        } else if (id == kAifSsnd && !seenSsnd) {
            seenSsnd = true;
            uint32 offset = 0;
            if (size >= 4) stream.readUInt32(offset);
            dataOffset = static_cast<uint64>(data) + 8 + offset;
            if (size == 0) {
                openEnded = true;
                stop = true;
            }
        } else if (id == kAifIxml) {
            CmRef<AIXmlHandler> xml(new AIXmlHandler(file.getAttributeSet().getInterface()));
            // Kept switched on, as a read broadcast chunk is, so that the chunk is written
            // again when the header is.
            if (xml->readChunk(stream, size)) audioFileSetInt(file, kAttrChunkIXML, 1, kAttrFlagsFormat);
        } else if (seenComm && seenSsnd && ++others >= kAifMaxOtherChunks) {
            openEnded = true;
            stop = true;
        }
        if (stop) break;
        p += size + 8;
        lastSize = size;
    }
    if (!seenForm || !seenComm || !seenSsnd) return false;
    // Sample data that would start beyond the end of the file means a damaged header:
    // taken as it is, the frames on disk would count below zero.
    if (streamEnd >= 0 && dataOffset > static_cast<uint64>(streamEnd)) return false;
    if (openEnded && commFrames != 0) openEnded = false;

    const int64 frameSize = audioFileIntOr(file, kAttrAudioFrameSize, 0);
    int64 frames = commFrames;
    if (stream.isA("FFileStream") && frameSize > 0) {
        const int64 fileSize = static_cast<FFileStream&>(stream).getSize();
        const auto offset = static_cast<int64>(dataOffset);
        const int64 onDisk = fileSize > offset ? (fileSize - offset) / frameSize : 0;
        if (onDisk < frames || (openEnded && onDisk > 0)) {
            frames = onDisk;
            file.setFileFlags(AudioFile::kModified, true);
        }
    }
    audioFileSetInt(file, kAttrMediaFrameCount, frames, kAttrFlagsInfo);

    if (!haveInstLoop) {
        if (markers.size() >= 2 && markers.size() % 2 == 0) {
            for (size_t i = 0; i + 1 < markers.size(); i += 2) {
                file.setMaxLoops(static_cast<int16>(file.getMaxLoops() + 1));
                file.addLoop(markers[i].position, markers[i + 1].position);
            }
        }
    } else {
        int64 found[4] = {-1, -1, -1, -1};
        const int16 ids[4] = {sustain.begin, sustain.end, release.begin, release.end};
        for (const AifMarker& marker : markers) {
            for (int k = 0; k < 4; ++k) {
                if (marker.id != ids[k]) continue;
                if (found[k] < 0) found[k] = marker.position;
                break;
            }
        }
        if (found[0] >= 0 && found[1] >= 0) {
            if (found[2] < 0 || found[3] < 0) {
                file.setMaxLoops(1);
                file.addLoop(found[0], found[1]);
            } else if (found[0] == found[2] && found[1] == found[3]) {
                file.setMaxLoops(1);
                file.setFileFlags(AudioFile::kMirroredLoop, true);
                file.addLoop(found[0], found[1]);
            } else {
                file.setMaxLoops(2);
                file.addLoop(found[0], found[1]);
                file.addLoop(found[2], found[3]);
            }
        }
    }
    normalizeReadAttributes(file.getAttributeSet());
    return true;
}

bool AIFFFileHandler::readCommon(FStream& stream, int64 size, bool isCompressed, bool floatApp,
                                 uint32& frames) {
    AudioFile& file = *getAudioFile();
    // A chunk shorter than its fields would take them from the chunk behind it.
    if (size < 18) return false;
    int16 channels = 0, bits = 0;
    uint8 rate[10] = {};
    if (!stream.readInt16(channels) || !stream.readUInt32(frames) || !stream.readInt16(bits) ||
        stream.readRaw(rate, 10) != 10)
        return false;
    if (channels < 1 || bits < 1 || bits > 32) return false;
    file.setChannels(channels);
    audioFileSetInt(file, kAttrMediaFrameCount, frames, kAttrFlagsInfo);
    const double sampleRate = decodeExtended(rate);
    if (!(sampleRate >= kMinSampleRate && sampleRate <= kMaxSampleRate)) return false;
    audioFileSetFloat(file, kAttrAudioSampleRate, sampleRate, kAttrFlagsInfo);
    if (isCompressed) {
        uint32 compression = 0;
        if (size < 22 || !stream.readUInt32(compression)) return false;
        if (compression == kAifFl32 || compression == kAifFl32Upper) {
            bits = 32;
            audioFileSetInt(file, kAttrAudioSampleFormat, kSampleFormatFloat, kAttrFlagsFormat);
        } else if (compression == kAifSowt) {
            audioFileSetInt(file, kAttrAudioByteOrder, 0, kAttrFlagsFormat);
        } else if (compression != kAifNone) {
            return false;
        }
    }
    const int64 bytes = (bits + 7) / 8;
    audioFileSetInt(file, kAttrAudioFrameSize, bytes * channels, kAttrFlagsFormat);
    audioFileSetInt(file, kAttrAudioSampleSize, bytes * 8, kAttrFlagsInfo);
    if (floatApp && bytes == 4)
        audioFileSetInt(file, kAttrAudioSampleFormat, kSampleFormatFloat, kAttrFlagsFormat);
    return true;
}

void AIFFFileHandler::readRexChunk(FStream& stream, int64 size) {
    AudioFile& file = *getAudioFile();
    // The slices belong to the loop as it is: the file is not written over.
    file.setReadOnly(true);
    uint32 magic = 0;
    uint16 version = 0, count = 0;
    if (!stream.readUInt32(magic) || !stream.readUInt16(version) || magic != kAifRexMagic) return;
    if (stream.seek(4, FStream::kSeekCur) < 0 || !stream.readUInt16(count)) return;
    // Never more slices than the chunk holds: the bytes behind it belong to other chunks.
    const int64 room = size >= kAifRexHeadSize ? (size - kAifRexHeadSize) / kAifRexSliceSize : 0;
    const int64 slices = count < room ? count : room;
    if (slices == 0) return;
    int32 tempo = 0;
    if (!stream.readInt32(tempo)) return;
    audioFileSetInt(file, kAifAttrChunkRex, 1, kAttrFlagsFormat);
    CmRef<AttributeItemList> list(new AttributeItemList);
    TaggedValue listValue;
    listValue.setInterface(static_cast<Krelthorn::FUnknown*>(list->getInterface()), false);
    audioFileSet(file, kAifAttrSliceList, listValue, 0);
    audioFileSetFloat(file, kAifAttrTempo, tempo / 1000.0, 0);
    int32 ppq = 960;
    int64 skip = 1000;
    if (version == kAifRexVersion) {
        if (!stream.readInt32(ppq)) ppq = 960;
        skip = 996;
    }
    audioFileSetInt(file, kAifAttrPpqBase, ppq, kAttrFlagsFormat);
    if (stream.seek(skip, FStream::kSeekCur) < 0) return;
    for (int64 i = 0; i < slices; ++i) {
        int32 values[3] = {};
        if (!stream.readInt32Array(values, 3)) break;
        CmRef<KrMedia::PAttributes> item(new KrMedia::PAttributes);
        aifWriteFloatSetting(*item, kAifAttrMarkerStart, static_cast<float>(values[0]));
        aifWriteFloatSetting(*item, kAifAttrMarkerEnd, static_cast<float>(values[1]));
        aifWriteFloatSetting(*item, kAifAttrMarkerRefTime, static_cast<float>(values[2]));
        list->appendItem(item->getInterface());
    }
}

bool AIFFFileHandler::writeNewHeader(FStream& stream) {
    AudioFile& file = *getAudioFile();
    stream.rewind();
    stream.byteOrder = 1;
    audioFileSetInt(file, kAttrAudioByteOrder, 1, kAttrFlagsFormat);
    audioFileSetInt(file, kAttrAudioFrameFormat, 0, kAttrFlagsFormat);

    int64 headerLength = 54;  // FORM preamble 12, COMM chunk 26, SSND head 16
    KrMedia::IAttributeItemList* slices = audioFileItemList(file, kAifAttrSliceList);
    int32 sliceCount = 0;
    if (slices) {
        const int32 items = slices->getItemCount();
        sliceCount = items < 0 ? 0 : (items > kAifMaxSlices ? kAifMaxSlices : items);
        headerLength += 8 + kAifRexHeadSize + kAifRexSliceSize * sliceCount;
        // A converted loop is written by this handler, whatever the file it came from.
        file.setReadOnly(false);
    }
    ABroadcastChunkHandler broadcast(file.getAttributeSet());
    const bool withBroadcast = file.hasAttribute(kAttrChunkBroadcast);
    int64 broadcastSize = 0;
    if (withBroadcast) {
        broadcastSize = broadcast.getSize();
        headerLength += broadcastSize + 12 + (broadcastSize & 1);
    }
    const int64 sampleSize = audioFileIntOr(file, kAttrAudioSampleSize, 0);
    const bool isFloat =
        sampleSize == 32 && audioFileIntOr(file, kAttrAudioSampleFormat, 0) == kSampleFormatFloat;
    if (isFloat) headerLength += 5 + kAifFloatNameLength;
    int64 annoSize = 0;
    if (headerLength % 4 != 0) {
        annoSize = 4 - headerLength % 4;
        headerLength += annoSize + 8;
    }

    stream.writeUInt32(kAifForm);
    stream.writeUInt32(static_cast<uint32>(headerLength));
    stream.writeUInt32(isFloat ? kAifAifc : kAifAiff);

    stream.writeUInt32(kAifComm);
    stream.writeUInt32(isFloat ? 18 + 5 + kAifFloatNameLength : 18);
    stream.writeUInt16(static_cast<uint16>(audioFileIntOr(file, kAttrAudioChannels, 0)));
    const int64 frames = audioFileIntOr(file, kAttrMediaFrameCount, 0);
    stream.writeUInt32(frames >= 0 && frames <= 0xFFFFFFFFLL ? static_cast<uint32>(frames) : 0);
    stream.writeUInt16(static_cast<uint16>(sampleSize));
    uint8 rate[10] = {};
    encodeExtended(audioFileFloatOr(file, kAttrAudioSampleRate, 0.0), rate);
    stream.writeRaw(rate, 10);
    if (isFloat) {
        stream.writeUInt32(kAifFl32);
        stream.writeUInt8(static_cast<uint8>(kAifFloatNameLength));
        stream.writeRaw(kAifFloatName, kAifFloatNameLength);
    }
    if (annoSize > 0) {
        stream.writeUInt32(kAifAnno);
        stream.writeUInt32(static_cast<uint32>(annoSize));
        const uint8 zeros[4] = {};
        stream.writeRaw(zeros, annoSize);
    }
    if (slices) writeRexChunk(stream, sliceCount);
    if (withBroadcast) {
        stream.writeUInt32(kAifAppl);
        stream.writeUInt32(static_cast<uint32>(broadcastSize + 4));
        stream.writeUInt32(kAifBext);
        broadcast.write(&stream, broadcastSize);
        if (broadcastSize & 1) stream.writeUInt8(0);
    }
    stream.writeUInt32(kAifSsnd);
    stream.writeUInt32(8);
    stream.writeUInt32(0);
    stream.writeUInt32(0);
    dataOffset = static_cast<uint64>(headerLength);
    return true;
}

void AIFFFileHandler::writeRexChunk(FStream& stream, int32 count) {
    AudioFile& file = *getAudioFile();
    KrMedia::PAttributes& set = file.getAttributeSet();
    double tempo = 0.0, ppq = 0.0;
    aifNumber(set, kAifAttrTempo, tempo);
    aifNumber(set, kAifAttrPpqBase, ppq);
    stream.writeUInt32(kAifAppl);
    stream.writeUInt32(static_cast<uint32>(kAifRexHeadSize + kAifRexSliceSize * count));
    stream.writeUInt32(kAifRex);
    stream.writeUInt32(kAifRexMagic);
    stream.writeUInt16(kAifRexVersion);
    stream.writeUInt32(0);
    stream.writeUInt16(static_cast<uint16>(count));
    stream.writeInt32(aifToInt32(tempo * 1000.0 + 0.5));
    stream.writeInt32(aifToInt32(static_cast<float>(ppq) + 0.5f));
    const uint8 zeros[996] = {};
    stream.writeRaw(zeros, sizeof zeros);
    KrMedia::IAttributeItemList* slices = audioFileItemList(file, kAifAttrSliceList);
    for (int32 i = 0; i < count; ++i) {
        KrMedia::IAttributes* item = slices ? slices->getItemAt(i) : nullptr;
        double values[3] = {};
        if (item) {
            aifNumber(*item, kAifAttrMarkerStart, values[0]);
            aifNumber(*item, kAifAttrMarkerEnd, values[1]);
            aifNumber(*item, kAifAttrMarkerRefTime, values[2]);
        }
        for (double value : values)
            stream.writeInt32(aifToInt32(value));
    }
}

bool AIFFFileHandler::updateHeader(FStream& stream) {
    AudioFile& file = *getAudioFile();
    CmRef<AiffChunkID> filler(new AiffChunkID(kAifFake));
    AChunkList chunks(*filler, 2);
    std::vector<CmRef<AiffChunkID>> ids;
    stream.rewind();
    stream.byteOrder = 1;

    int64 frames = 0, frameSize = 0, sampleSize = 0, sampleFormat = 0;
    double rate = 0.0;
    if (!file.getIntAttribute(kAttrMediaFrameCount, frames) ||
        !file.getIntAttribute(kAttrAudioFrameSize, frameSize) ||
        !file.getIntAttribute(kAttrAudioSampleSize, sampleSize) ||
        !file.getIntAttribute(kAttrAudioSampleFormat, sampleFormat) ||
        !file.getFloatAttribute(kAttrAudioSampleRate, rate))
        return false;
    if (frames < 0 || frames > 0xFFFFFFFFLL) frames = 0;
    const int64 dataBytes = frames * (frameSize > 0 ? frameSize : 0);

    // Fields are rewritten only where the stream holds them: an update never grows the
    // file, whatever a damaged size says.
    const int64 streamEnd = stream.seek(0, FStream::kSeekEnd);
    auto holds = [streamEnd](int64 from, int64 count) {
        return streamEnd >= 0 && from >= 0 && count <= streamEnd - from;
    };
    bool seenForm = false, seenComm = false, seenSsnd = false;
    bool isCompressed = false;
    bool atEnd = false, failed = false;
    // The chunk list counts a pad byte after every odd chunk; where the file left one
    // out, moving chunks would overwrite the next chunk's first byte.
    bool padMissing = false;
    int64 p = 0;
    int64 lastSize = 0;
    for (;;) {
        if (stream.seek(p, FStream::kSeekSet) != p) break;
        if (lastSize & 1) {
            uint8 pad = 0;
            if (!stream.readUInt8(pad)) {
                atEnd = true;
                break;
            }
            if (pad == 0) {
                p += 1;
            } else {
                padMissing = true;
                if (stream.seek(p, FStream::kSeekSet) != p) break;
            }
        }
        uint32 id = 0, size32 = 0;
        if (!stream.readUInt32(id)) {
            atEnd = true;
            break;
        }
        if (!stream.readUInt32(size32)) break;
        int64 size = size32;
        const int64 data = p + 8;
        ids.emplace_back(new AiffChunkID(id));
        AChunkInfo* record = chunks.addChunk(*ids.back(), p, size);
        bool stop = false;
        if (id == kAifForm) {
            uint32 form = 0;
            // Nothing is written into a file that is no AIFF file.
            if (seenForm || p != 0 || !stream.readUInt32(form) ||
                (form != kAifAiff && form != kAifAifc))
                break;
            seenForm = true;
            record->setFixed(true);
            record->setSize(4);
            size = 4;
            // The size of a form that ends with the samples; corrected once the walk
            // knows the last chunk.
            const int64 formSize = static_cast<int64>(dataOffset) + dataBytes - 8;
            stream.seek(4, FStream::kSeekSet);
            stream.writeUInt32(formSize >= 0 && formSize <= 0xFFFFFFFFLL
                                   ? static_cast<uint32>(formSize)
                                   : 0);
            isCompressed = form == kAifAifc;
        } else if (!seenForm) {
            break;
        } else if (id == kAifComm) {
            if (seenComm) break;
            seenComm = true;
            if (holds(data, size)) rewriteCommon(stream, data, size, isCompressed);
        } else if (id == kAifAppl) {
            uint32 signature = 0;
            if (size >= 4 && holds(data, size) && stream.readUInt32(signature) &&
                signature == kAifBext) {
                ABroadcastChunkHandler broadcast(file.getAttributeSet());
                if (!broadcast.write(&stream, size - 4)) stop = true;
            }
        } else if (id == kAifInst) {
            if (!file.getLoopEntries().empty() && size >= 20 && holds(data, 20) &&
                stream.seek(data + 8, FStream::kSeekSet) == data + 8) {
                const int16 values[6] = {1, 1, 2, 1, 3, 4};
                stream.writeInt16Array(values, 6);
            }
        } else if (id == kAifMark) {
            uint16 count = 0;
            const int64 end = data + size;
            const std::vector<int64>& loops = file.getLoopEntries();
            if (size >= 2 && stream.readUInt16(count)) {
                int64 at = data + 2;
                for (uint32 k = 1; k <= count && at + 7 <= end && holds(at, 7); ++k) {
                    // Marker k is the start (odd k) or end (even k) of the stored pair
                    // (k - 1) / 2; markers beyond the stored pairs stay as they are.
                    const size_t slot = static_cast<size_t>(k - 1);
                    if (slot < loops.size()) {
                        const int64 position = loops[slot];
                        stream.writeInt16(static_cast<int16>(k));
                        stream.writeUInt32(position >= 0 && position <= 0xFFFFFFFFLL
                                               ? static_cast<uint32>(position)
                                               : 0);
                    } else if (stream.seek(6, FStream::kSeekCur) < 0) {
                        break;
                    }
                    uint8 nameLength = 0;
                    if (!stream.readUInt8(nameLength)) break;
                    at += 7 + nameLength + ((nameLength & 1) ? 0 : 1);
                    if (stream.seek(at, FStream::kSeekSet) != at) break;
                }
            }
        } else if (id == kAifSsnd) {
            if (seenSsnd) break;
            seenSsnd = true;
            record->setFixed(true);
            if (!holds(data, 8)) {
                failed = true;
                break;
            }
            int64 offset = static_cast<int64>(dataOffset) - data - 8;
            if (offset < 0) {
                // Without a data offset of its own the handler keeps the file's.
                uint32 stored = 0;
                stream.readUInt32(stored);
                offset = stored;
                dataOffset = static_cast<uint64>(data + 8 + offset);
                stream.seek(data, FStream::kSeekSet);
            }
            stream.writeUInt32(offset <= 0xFFFFFFFFLL ? static_cast<uint32>(offset) : 0);
            stream.writeUInt32(0);
            const int64 ssndSize = dataBytes + offset + 8;
            stream.seek(p + 4, FStream::kSeekSet);
            if (ssndSize > 0xFFFFFFFFLL) {
                stream.writeUInt32(0);
                failed = true;
                break;
            }
            stream.writeUInt32(static_cast<uint32>(ssndSize));
            record->setSize(ssndSize);
            size = ssndSize;
        }
        if (stop) {
            failed = true;
            break;
        }
        p += size + 8;
        lastSize = size;
    }

    if (streamEnd >= 0) chunks.truncateAt(streamEnd);
    if (atEnd && !failed && seenForm && file.hasAttribute(kAttrChunkIXML)) {
        if (padMissing) return false;
        // The new document starts from the one in the file, so that elements this program
        // does not know survive; it goes where it fits best, never over the samples.
        ids.emplace_back(new AiffChunkID(kAifIxml));
        AiffChunkID& ixml = *ids.back();
        CmRef<AIXmlHandler> xml(new AIXmlHandler(file.getAttributeSet().getInterface()));
        CmRef<FMemoryStream> content;
        if (const AChunkInfo* existing = chunks.findChunk(ixml)) {
            const int64 at = existing->getOffset() + 8;
            if (holds(at, existing->getSize()) && stream.seek(at, FStream::kSeekSet) == at)
                content.reset(xml->makeChunkData(&stream, existing->getSize()));
        }
        if (!content) content.reset(xml->makeChunkData(nullptr));
        const bool placed = content && chunks.freeChunks(stream, ixml) &&
                            chunks.tidyFreeSpace(stream) &&
                            chunks.placeChunk(stream, ixml, content->getData(),
                                              content->getSize()) != nullptr;
        // Without its iXML chunk the list may not describe the file: the form size stays.
        if (!placed) return false;
    }

    // The form ends with the last chunk that lies in the stream.
    const int64 end = chunks.getEndOfLastChunk();
    stream.seek(0, FStream::kSeekSet);
    uint32 probe = 0;
    if (seenForm && end >= 8 && stream.readUInt32(probe)) {
        stream.seek(4, FStream::kSeekSet);
        stream.writeUInt32(end - 8 <= 0xFFFFFFFFLL ? static_cast<uint32>(end - 8) : 0);
    }
    return seenForm && atEnd && !failed;
}

void AIFFFileHandler::rewriteCommon(FStream& stream, int64 at, int64 size, bool isCompressed) {
    AudioFile& file = *getAudioFile();
    // A chunk too short for its fields keeps its bytes: writing them would overwrite the
    // chunk behind it.
    if (size < 18 || stream.seek(at, FStream::kSeekSet) != at) return;
    const int64 sampleSize = audioFileIntOr(file, kAttrAudioSampleSize, 0);
    const bool isFloat =
        sampleSize == 32 && audioFileIntOr(file, kAttrAudioSampleFormat, 0) == kSampleFormatFloat;
    const int64 frames = audioFileIntOr(file, kAttrMediaFrameCount, 0);
    stream.writeUInt16(static_cast<uint16>(audioFileIntOr(file, kAttrAudioChannels, 0)));
    stream.writeUInt32(frames >= 0 && frames <= 0xFFFFFFFFLL ? static_cast<uint32>(frames) : 0);
    stream.writeUInt16(static_cast<uint16>(isCompressed && isFloat ? 16 : sampleSize));
    uint8 rate[10] = {};
    encodeExtended(audioFileFloatOr(file, kAttrAudioSampleRate, 0.0), rate);
    stream.writeRaw(rate, 10);
    if (!isCompressed || size < 22) return;
    uint32 present = 0;
    if (!stream.readUInt32(present) || stream.seek(at + 18, FStream::kSeekSet) != at + 18) return;
    // Little-endian integer samples stay so: the samples on disk are not converted.
    if (!isFloat && present == kAifSowt && audioFileIntOr(file, kAttrAudioByteOrder, 1) == 0) return;
    stream.writeUInt32(isFloat ? kAifFl32 : kAifNone);
    const char* name = isFloat ? kAifFloatName : kAifNoneName;
    // The name never runs past the chunk.
    const int64 room = size - 23;
    if (room < 0) return;
    int64 length = static_cast<int64>(std::strlen(name));
    if (length > room) length = room;
    stream.writeUInt8(static_cast<uint8>(length));
    stream.writeRaw(name, length);
}

void AIFFFileHandler::copyAttributes(KrMedia::IAttributes* source) {
    AudioFileHandler::copyAttributes(source);
    if (!source) return;
    // The program's own objects are copied, so that the two files do not share one.
    copyAudioAttributes(getAudioFile()->getAttributeSet(), *source,
                        {"MusicalSignature", "MusicalBeats", "MusicalTempo", "MusicalRootKey", "TempoSync", "AudioHitpointList"});
}

bool AIFFFileHandler::hasRexData() {
    AudioFile& file = *getAudioFile();
    if (audioFileIntOr(file, kAifAttrChunkRex, 0) == 0) return false;
    if (!rexReader) {
        FPath* path = file.getPath();
        if (!path) return false;
        rexReader = new REX2Previewer(path);
    }
    return rexReader->isValid();
}

bool AIFFFileHandler::startRexPreview() { return rexReader && rexReader->startPreview(); }

bool AIFFFileHandler::stopRexPreview() { return rexReader && rexReader->stopPreview(); }

bool AIFFFileHandler::renderRexPreview(int32 frames, float** buffers) {
    return rexReader && rexReader->renderPreview(frames, buffers);
}

int64 AIFFFileHandler::getRexPreviewLength() {
    return rexReader ? rexReader->getPreviewLength() : 0;
}

void AIFFFileHandler::rateChanged(double oldRate, double newRate) {
    KrMedia::IAttributeItemList* list = audioFileItemList(*getAudioFile(), kAifAttrSliceList);
    // Without a usable old rate there is no ratio to move the positions by.
    if (!list || !(oldRate > 0.0) || !(newRate > 0.0)) return;
    const float ratio = static_cast<float>(newRate) / static_cast<float>(oldRate);
    if (!std::isfinite(ratio)) return;
    for (int32 i = 0; i < list->getItemCount(); ++i) {
        KrMedia::IAttributes* item = list->getItemAt(i);
        if (!item) continue;
        TaggedValue start, end;
        if (item->getAttribute(kAifAttrMarkerStart, start) != Krelthorn::kResultOk ||
            item->getAttribute(kAifAttrMarkerEnd, end) != Krelthorn::kResultOk ||
            start.getType() != TaggedValue::kFloat || end.getType() != TaggedValue::kFloat)
            continue;
        aifWriteFloatSetting(*item, kAifAttrMarkerStart,
                             start.getFloatValue() * static_cast<double>(ratio));
        aifWriteFloatSetting(*item, kAifAttrMarkerEnd,
                             end.getFloatValue() * static_cast<double>(ratio));
    }
}

// --- types and registration ---

const FFileType* getAiffFileType(int32 index) {
    if (index == 0) return &aifPlainType();
    if (index == 1) return &aifCompressedType();
    if (index == 2) return &aifRexType();
    return nullptr;
}

const FFileType* probeAiffContent(const void* data, int32 length) {
    return aifFormIs(data, length, "AIFF") ? &aifPlainType() : nullptr;
}

const FFileType* probeAifcContent(const void* data, int32 length) {
    return aifFormIs(data, length, "AIFC") ? &aifCompressedType() : nullptr;
}

void registerAiffHandler() {
    static const bool done = [] {
        aifPlainType().setDescription(aifTranslated("AIFF File"));
        aifCompressedType().setDescription(aifTranslated("AIFC File"));
        aifRexType().setDescription(aifTranslated("REX File"));
        FFileType::registerContentProbe(probeAiffContent);
        FFileType::registerContentProbe(probeAifcContent);
        FFileType::registerType(&aifPlainType());
        FFileType::registerType(&aifCompressedType());
        FFileType::registerType(&aifRexType());
        registerAudioFileHandler(&aifPlainType(), AIFFFileHandler::create, nullptr, 7);
        registerAudioFileHandler(&aifCompressedType(), AIFFFileHandler::create, nullptr, 15);
        registerAudioFileHandler(&aifRexType(), AIFFFileHandler::create, nullptr, 2);
        return true;
    }();
    (void)done;
}
