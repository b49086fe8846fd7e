#include "vizo/source/midi/msmfevent.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "frame/source/base/translationtable.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fstream.h"

CM_DEFINE_CLASS(MSmfEvent, MEvent);

namespace {

// Bytes read at a time from a stream that cannot tell how much it still holds, so that
// a huge stored length costs no more memory than the stream really delivers.
constexpr Krelthorn::int64 kSmfEventReadPiece = 4096;

std::unique_ptr<Krelthorn::uint8[]> smfEventCopyBytes(const Krelthorn::uint8* bytes,
                                                 Krelthorn::int32 length) {
    if (!bytes || length <= 0) return nullptr;
    std::unique_ptr<Krelthorn::uint8[]> copy(new (std::nothrow) Krelthorn::uint8[length]);
    if (copy) std::memcpy(copy.get(), bytes, static_cast<std::size_t>(length));
    return copy;
}

// The untranslated names of the types that have one; index 0 is the name of every other.
struct SmfEventTypeName {
    int type;
    const char* text;
};
constexpr SmfEventTypeName kSmfEventTypeNames[] = {
    {-1, "SMF Event"},         {0, "SMF:Seq.Number"},      {2, "SMF:Copyright"},
    {3, "SMF:Trackname"},      {4, "SMF:Instrument"},      {5, "SMF:Lyric"},
    {6, "SMF:Marker"},         {7, "SMF:Cue Point"},       {32, "SMF:MIDI Channel"},
    {89, "SMF:Key signature"}, {127, "SMF:Sequencer Specific"},
};
constexpr std::size_t kSmfEventTypeNameCount = sizeof(kSmfEventTypeNames) / sizeof(kSmfEventTypeNames[0]);

const char* smfEventTranslatedName(std::size_t index) {
    // The translation table's texts live for the whole run, so each is looked up once.
    static std::atomic<const char*> translated[kSmfEventTypeNameCount] = {};
    const char* text = translated[index].load(std::memory_order_acquire);
    if (!text) {
        text = gTranslator ? gTranslator->translate(kSmfEventTypeNames[index].text)
                           : kSmfEventTypeNames[index].text;
        if (!text) text = "";
        translated[index].store(text, std::memory_order_release);
    }
    return text;
}

}  // namespace

MSmfEvent::MSmfEvent(Krelthorn::uint8 type, const Krelthorn::uint8* bytes,
                     Krelthorn::int32 length, Krelthorn::int32 value)
    : type(type), value(value) {
    data = smfEventCopyBytes(bytes, length);
    dataLength = data ? length : 0;
}

MSmfEvent::MSmfEvent(const MSmfEvent& other)
    : MEvent(other), start(other.start), type(other.type), value(other.value) {
    data = smfEventCopyBytes(other.data.get(), other.dataLength);
    dataLength = data ? other.dataLength : 0;
}

void MSmfEvent::setType(Krelthorn::uint8 newType) {
    if (newType == type) return;
    type = newType;
    clearData();
}

void MSmfEvent::setData(const Krelthorn::uint8* bytes, Krelthorn::int32 length) {
    if (!bytes || length <= 0) return;
    std::unique_ptr<Krelthorn::uint8[]> copy = smfEventCopyBytes(bytes, length);
    if (!copy) return;  // out of memory: the old data stay
    data = std::move(copy);
    dataLength = length;
}

void MSmfEvent::clearData() noexcept {
    data.reset();
    dataLength = 0;
}

Krelthorn::int32 MSmfEvent::getDataKind() const noexcept {
    if (type == 0) return kDataNumber;
    if (type >= 2 && type <= 7) return kDataText;
    if (type == 32) return kDataChannel;
    return kDataBytes;
}

const char* MSmfEvent::getDisplayName() const {
    for (std::size_t i = 1; i < kSmfEventTypeNameCount; ++i)
        if (kSmfEventTypeNames[i].type == type) return smfEventTranslatedName(i);
    return smfEventTranslatedName(0);
}

bool MSmfEvent::readBinary(FBinaryArchive& archive) {
    if (!MEvent::readBinary(archive)) return false;
    FStream* stream = archive.getStream();
    if (!stream) return archive.failed();
    Krelthorn::uint8 readType = 0;
    Krelthorn::int32 length = 0;
    Krelthorn::int32 readValue = 0;
    if (!stream->readUInt8(readType) || !stream->readInt32(length) ||
        !stream->readInt32(readValue))
        return archive.failed();
    if (length < 0) return archive.failed();
    std::unique_ptr<Krelthorn::uint8[]> bytes;
    if (length > 0) {
        const Krelthorn::int64 left = stream->getBytesLeft();
        if (left >= 0) {
            // A length the stream cannot hold is refused before anything is allocated.
            if (static_cast<Krelthorn::int64>(length) > left) return archive.failed();
            bytes.reset(new (std::nothrow) Krelthorn::uint8[length]);
            if (!bytes || stream->readRaw(bytes.get(), length) != length) return archive.failed();
        } else {
            std::vector<Krelthorn::uint8> collected;
            Krelthorn::uint8 piece[kSmfEventReadPiece];
            Krelthorn::int64 remaining = length;
            while (remaining > 0) {
                const Krelthorn::int64 want = std::min(remaining, kSmfEventReadPiece);
                if (stream->readRaw(piece, want) != want) return archive.failed();
                collected.insert(collected.end(), piece, piece + want);
                remaining -= want;
            }
            bytes = smfEventCopyBytes(collected.data(), length);
            if (!bytes) return archive.failed();
        }
    }
    type = readType;
    value = readValue;
    data = std::move(bytes);
    dataLength = data ? length : 0;
    return true;
}

bool MSmfEvent::storeAttributes(FAttributes& attributes) {
    if (!MEvent::storeAttributes(attributes)) return false;
    if (!attributes.setInt("Type", type) || !attributes.setInt("Value", value)) return false;
    if (data && dataLength > 0)
        return attributes.setBinary("Data", data.get(), static_cast<Krelthorn::uint32>(dataLength), true);
    return true;
}

bool MSmfEvent::restoreAttributes(FAttributes& attributes) {
    if (!MEvent::restoreAttributes(attributes)) return false;
    Krelthorn::int64 storedType = 0;
    if (attributes.getInt64("Type", storedType) && storedType >= 0 && storedType <= 0xFF)
        type = static_cast<Krelthorn::uint8>(storedType);
    Krelthorn::int32 storedValue = 0;
    if (attributes.getInt32("Value", storedValue)) value = storedValue;
    clearData();
    const Krelthorn::int32 size = attributes.getBinarySize("Data");
    const auto* bytes = static_cast<const Krelthorn::uint8*>(attributes.getBinaryBuffer("Data"));
    if (size > 0 && bytes) setData(bytes, size);
    return true;
}

bool MSmfEvent::writeBinary(FBinaryArchive& archive) {
    if (!MEvent::writeBinary(archive)) return false;
    FStream* stream = archive.getStream();
    if (!stream) return archive.failed();
    const Krelthorn::int32 length = data ? dataLength : 0;
    if (!stream->writeUInt8(type) || !stream->writeInt32(length) || !stream->writeInt32(value))
        return archive.failed();
    if (length > 0 && stream->writeRaw(data.get(), length) != length) return archive.failed();
    return true;
}
