#include "vizo/source/midi/mmidievent.h"

#include <algorithm>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/base/fhostclasses.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fstream.h"
#include "vizo/source/midi/mmididatacommands.h"
#include "vizo/source/midi/pmidievent.h"
#include "vizo/source/midi/pmidisetup.h"
#include "vizo/source/project/mcontext.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/pprojectedit.h"

CmClassRecord MMidiEvent::classRecord("MMidiEvent", &MEvent::classRecord, nullptr,
                                      static_cast<std::uint16_t>(sizeof(MMidiEvent)),
                                      MMidiEvent::kClassVersion);
CmClassRecord MMidiNote::classRecord("MMidiNote", &MMidiEvent::classRecord,
                                     []() -> CmObject* { return new MMidiNote; },
                                     static_cast<std::uint16_t>(sizeof(MMidiNote)),
                                     MMidiNote::kClassVersion);
CM_DEFINE_CLASS(MMidiPolyPressure, MMidiEvent);
CM_DEFINE_CLASS(MMidiAfterTouch, MMidiEvent);
CM_DEFINE_CLASS(MMidiProgramChange, MMidiEvent);
CM_DEFINE_CLASS(MMidiController, MMidiEvent);
CM_DEFINE_CLASS(MMidiPitchBend, MMidiEvent);
CM_DEFINE_CLASS(MMidiSysex, MMidiEvent);

namespace {

// Only the low 7 bits of a data byte may leave the model: 0x80 and up is a status byte.
constexpr Krelthorn::uint8 kMidiEventDataMask = 0x7F;
constexpr Krelthorn::int32 kMidiEventHighestChannel = 15;
constexpr Krelthorn::int32 kMidiEventPitchBendMax = 16383;
constexpr Krelthorn::int32 kMidiEventDataMax = 127;

constexpr Krelthorn::uint8 midiEventData(Krelthorn::uint8 byte) noexcept {
    return static_cast<Krelthorn::uint8>(byte & kMidiEventDataMask);
}

// --- component creation of the default events ---

template <class Event>
Krelthorn::FUnknown* midiEventCreateDefault() {
    return static_cast<Krelthorn::IMidiEvent*>(new Event);
}

Krelthorn::FUnknown* midiEventCreateSysex() {
    return static_cast<Krelthorn::IMidiSysex*>(new MMidiSysex);
}

void midiEventRegisterComponents() {
    registerCreateFunction(MMidiEventClassIds::kNote, &midiEventCreateDefault<MMidiNote>);
    registerCreateFunction(MMidiEventClassIds::kPolyPressure,
                           &midiEventCreateDefault<MMidiPolyPressure>);
    registerCreateFunction(MMidiEventClassIds::kAfterTouch, &midiEventCreateDefault<MMidiAfterTouch>);
    registerCreateFunction(MMidiEventClassIds::kProgramChange,
                           &midiEventCreateDefault<MMidiProgramChange>);
    registerCreateFunction(MMidiEventClassIds::kController, &midiEventCreateDefault<MMidiController>);
    registerCreateFunction(MMidiEventClassIds::kPitchBend, &midiEventCreateDefault<MMidiPitchBend>);
    registerCreateFunction(MMidiEventClassIds::kSysex, &midiEventCreateSysex);
}

// Queued now, entered into the host class list when the application starts.
const FClassRegistrar midiEventRegistrar(midiEventRegisterComponents);

// The chord event is built with the chord and scale events; found by its class record so
// that this file does not depend on it.
MMidiEvent* midiEventCreateChord() {
    CmObject* object = createObjectByName("MChordEvent");
    if (object && !object->isA("MMidiNote")) {
        object->releaseCount();
        return nullptr;
    }
    return static_cast<MMidiEvent*>(object);
}

// An interface setter: with a project edit that is not direct the change becomes the
// command `make` builds (it needs the program's MContext); otherwise `apply` changes the
// event at once.
template <class Make, class Apply>
Krelthorn::tresult midiEventSet(Krelthorn::FUnknown* contextUnknown, Krelthorn::FUnknown* editUnknown,
                                Make&& make, Apply&& apply) noexcept {
    try {
        auto* edit = static_cast<PProjectEdit*>(objectFromUnknown(editUnknown, "PProjectEdit"));
        if (edit && edit->getMode() != PProjectEdit::kDirect) {
            auto* context = static_cast<MContext*>(objectFromUnknown(contextUnknown, "MContext"));
            if (!context) return Krelthorn::kInvalidArgument;
            edit->addCommand(make(context->getNode()));
            return Krelthorn::kResultOk;
        }
        apply();
        return Krelthorn::kResultOk;
    } catch (...) {
        return Krelthorn::kInternalError;
    }
}

// Whether `candidate` is of exactly the class of `event` and, for poly pressure and
// controllers, of the same pitch or controller number.
bool midiEventSameKind(const MMidiEvent& event, CmIDLink* candidate) {
    if (!candidate || candidate->getClassRecord() != event.getClassRecord()) return false;
    const auto* other = static_cast<MMidiEvent*>(candidate);
    if (event.isTypeOf("MMidiPolyPressure") || event.isTypeOf("MMidiController"))
        return other->getData1Byte() == event.getData1Byte();
    return true;
}

}  // namespace

// ---------------------------------------------------------------- MMidiEvent

MMidiEvent::MMidiEvent() noexcept { setFlagBits(kReserved, true); }

MMidiEvent::MMidiEvent(const MMidiEvent& other)
    : MEvent(other),
      Krelthorn::IMidiEvent(),
      container(other.container),
      start(other.start),
      channel(other.channel),
      data1(other.data1),
      data2(other.data2),
      data3(other.data3) {}

Krelthorn::tresult MMidiEvent::queryInterface(const Krelthorn::TUID iid, void** obj) {
    if (!obj) return Krelthorn::kInvalidArgument;
    if (iid && Krelthorn::uidEquals(iid, Krelthorn::IMidiEvent::iid)) {
        addRef();
        *obj = static_cast<Krelthorn::IMidiEvent*>(this);
        return Krelthorn::kResultOk;
    }
    return MEvent::queryInterface(iid, obj);
}

bool MMidiEvent::writeBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream) return archive.failed();
    const auto stored = static_cast<Krelthorn::uint16>(getFlags() & getStoredFlagsMask() & 0xFFFFu);
    if (!stream->writeDouble(start) || !stream->writeUInt8(channel) || !stream->writeUInt8(data1) ||
        !stream->writeUInt8(data2) || !stream->writeUInt16(stored))
        return archive.failed();
    if (!writeAttributeList(archive)) return archive.failed();
    return archive.getError() == kArchiveOk;
}

bool MMidiEvent::readBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream) return archive.failed();
    double newStart = 0.0;
    Krelthorn::uint8 newChannel = 0;
    Krelthorn::uint8 newData1 = 0;
    Krelthorn::uint8 newData2 = 0;
    if (!stream->readDouble(newStart) || !stream->readUInt8(newChannel) ||
        !stream->readUInt8(newData1) || !stream->readUInt8(newData2))
        return archive.failed();
    const std::int32_t version = archive.getClassVersion("MMidiEvent");
    Krelthorn::uint16 stored = 0;
    if (version >= 1 && !stream->readUInt16(stored)) return archive.failed();
    setStart(newStart);
    setChannel(newChannel);
    setData1(newData1);
    setData2(newData2);
    setFlagBits(stored & getStoredFlagsMask(), true);
    if (version >= 2 && !readAttributeList(archive)) return archive.failed();
    return archive.getError() == kArchiveOk;
}

bool MMidiEvent::storeAttributes(FAttributes& attributes) {
    attributes.setFloat("Start", start);
    if (channel != 0) attributes.setInt("Channel", channel);
    if (data1 != 0) attributes.setInt("Data1", data1);
    if (data2 != 0) attributes.setInt("Data2", data2);
    const std::uint32_t stored = getFlags() & getStoredFlagsMask() & 0xFFFFu;
    if (stored != 0) attributes.setInt("Flags", static_cast<Krelthorn::int64>(stored));
    attributes.storeAdditionalAttributes(*this, FAttributes::kAdditionalAttributes);
    return true;
}

bool MMidiEvent::restoreAttributes(FAttributes& attributes) {
    double value = 0.0;
    if (attributes.getDouble("Start", value)) setStart(value);
    Krelthorn::int64 number = 0;
    // Through setChannel: a stored channel above 15 (or below 0) changes nothing.
    if (attributes.getInt64("Channel", number) && number >= 0 && number <= kMidiEventHighestChannel)
        setChannel(static_cast<unsigned>(number));
    if (attributes.getInt64("Data1", number)) setData1(static_cast<Krelthorn::int32>(number & 0xFF));
    if (attributes.getInt64("Data2", number)) setData2(static_cast<Krelthorn::int32>(number & 0xFF));
    if (attributes.getInt64("Flags", number))
        setFlagBits(static_cast<std::uint32_t>(number) & getStoredFlagsMask(), true);
    attributes.restoreAdditionalAttributes(*this, FAttributes::kAdditionalAttributes, false);
    return true;
}

double MMidiEvent::getLength() const {
    const MMidiEvent* next = findNextOfKind();
    return next ? next->getStart() - start : kUnboundedLength;
}

bool MMidiEvent::isKind(const char* kind) {
    return mEventKindIs(kind, "midi") || MEvent::isKind(kind);
}

void MMidiEvent::setChannel(unsigned value) {
    if (value <= static_cast<unsigned>(kMidiEventHighestChannel))
        channel = static_cast<Krelthorn::uint8>(value);
}

Krelthorn::int32 MMidiEvent::getValue() const {
    switch (const_cast<MMidiEvent*>(this)->getStatus()) {
        case 0xC0:
        case 0xD0:
            return data1;
        case 0xE0:
            return data2 * 128 + data1;
        default:
            return data2;
    }
}

void MMidiEvent::setValue(Krelthorn::int32 value) {
    switch (getStatus()) {
        case 0xC0:
        case 0xD0:
            setData1(value);
            break;
        case 0xE0:
            setData1(value & 0x7F);
            setData2(value >> 7);
            break;
        default:
            setData2(value);
            break;
    }
}

Krelthorn::int32 MMidiEvent::getMaxValue() const {
    return const_cast<MMidiEvent*>(this)->getStatus() == 0xE0 ? kMidiEventPitchBendMax
                                                               : kMidiEventDataMax;
}

float MMidiEvent::getNormalizedValue() const {
    return static_cast<float>(getValue() / static_cast<double>(getMaxValue()));
}

bool MMidiEvent::isBipolar() const {
    const Krelthorn::int32 status = const_cast<MMidiEvent*>(this)->getStatus();
    return status == 0xE0 || (status == 0xB0 && data1 == kPanController);
}

Krelthorn::int32 MMidiEvent::getCenterValue() const {
    return static_cast<Krelthorn::int32>(getMaxValue() * 0.5 + 0.5);
}

MMidiEvent* MMidiEvent::findNextOfKind() const {
    for (CmIDLink* link = getNextLink(); link; link = link->getNextLink()) {
        if (midiEventSameKind(*this, link)) return static_cast<MMidiEvent*>(link);
    }
    return nullptr;
}

MMidiEvent* MMidiEvent::findPreviousOfKind() const {
    for (CmIDLink* link = getPreviousLink(); link; link = link->getPreviousLink()) {
        if (midiEventSameKind(*this, link)) return static_cast<MMidiEvent*>(link);
    }
    return nullptr;
}

bool MMidiEvent::shouldChase(Krelthorn::int32 mode) const {
    const PMidiSetup* setup = PMidiSetup::instance;
    const Krelthorn::int32 status = const_cast<MMidiEvent*>(this)->getStatus();
    switch (mode) {
        case kChaseMode:
            return !setup || !setup->isChaseFiltered(static_cast<Krelthorn::uint8>(status));
        case kChasePrepassMode:
            if (setup && (setup->chaseFilters.getChaseStates() &
                          PMidiChaseFilterSetup::LimitToPartBoundaries) != 0)
                return false;
            return status == 0xC0;
        default:
            return true;
    }
}

Krelthorn::tresult MMidiEvent::setChannel(Krelthorn::FUnknown* context, Krelthorn::int32 value,
                                          Krelthorn::FUnknown* edit) {
    return midiEventSet(
        context, edit,
        [&](MDataNode* node) { return new MMidiChannelCommand(this, node, value); },
        [&] { setChannel(static_cast<unsigned>(value)); });
}

Krelthorn::tresult MMidiEvent::setData1(Krelthorn::FUnknown* context, Krelthorn::int32 value,
                                        Krelthorn::FUnknown* edit) {
    return midiEventSet(
        context, edit, [&](MDataNode* node) { return new MMidiData1Command(this, node, value); },
        [&] { setData1(value); });
}

Krelthorn::tresult MMidiEvent::setData2(Krelthorn::FUnknown* context, Krelthorn::int32 value,
                                        Krelthorn::FUnknown* edit) {
    return midiEventSet(
        context, edit, [&](MDataNode* node) { return new MMidiData2Command(this, node, value); },
        [&] { setData2(value); });
}

Krelthorn::tresult MMidiEvent::setData3(Krelthorn::FUnknown* context, Krelthorn::int32 value,
                                        Krelthorn::FUnknown* edit) {
    return midiEventSet(
        context, edit, [&](MDataNode* node) { return new MMidiData3Command(this, node, value); },
        [&] { setData3(value); });
}

MMidiEvent* MMidiEvent::createForStatus(Krelthorn::int32 status) {
    switch (status) {
        case 0x70:
            return midiEventCreateChord();
        case 0x80:
        case 0x90:
            return new MMidiNote;
        case 0xA0:
            return new MMidiPolyPressure;
        case 0xB0:
            return new MMidiController;
        case 0xC0:
            return new MMidiProgramChange;
        case 0xD0:
            return new MMidiAfterTouch;
        case 0xE0:
            return new MMidiPitchBend;
        case 0xF0:
            return new MMidiSysex;
        default:
            return nullptr;
    }
}

MMidiEvent* MMidiEvent::createFromPlaybackEvent(const PMidiEvent& source) {
    const Krelthorn::int32 status = source.getStatus();
    MMidiEvent* event = nullptr;
    switch (status) {
        case 0x80:
            event = new MMidiNote(source.getData1(), 0);
            break;
        case 0x90:
            event = new MMidiNote(source.getData1(), source.getData2());
            event->setData3(source.getOffVelocity());
            break;
        case 0xF0: {
            const auto* sysex =
                source.isA("PSysexEvent") ? static_cast<const PSysexEvent*>(&source) : nullptr;
            // An empty message must not reach the chunk's "up to the first 0xF7" scan.
            MMidiSysex* made = sysex && sysex->getLength() > 0
                                   ? new MMidiSysex(sysex->getBytes(), sysex->getLength())
                                   : new MMidiSysex;
            made->setStart(source.getTime());
            return made;
        }
        case 0x70:
        case 0xA0:
        case 0xB0:
        case 0xC0:
        case 0xD0:
        case 0xE0:
            event = createForStatus(status);
            if (!event) return nullptr;
            event->setData1(source.getData1());
            event->setData2(source.getData2());
            break;
        default:
            return nullptr;
    }
    event->setChannel(source.getChannel());
    event->setStart(source.getTime());
    event->setLength(source.getDuration());
    return event;
}

void MMidiEvent::fillPlaybackEvent(PMidiEvent& event) const {
    const Krelthorn::int32 status = const_cast<MMidiEvent*>(this)->getStatus();
    // A status with low bits of its own (the scale event's 0x16) has no room for a channel:
    // setting one would turn it into another status.
    if ((status & 0x0F) == 0) event.setChannel(static_cast<Krelthorn::uint8>(channel & 0x0F));
    event.setTime(start);
    if (status == 0x90 || status == 0x70) {
        event.setOffVelocity(midiEventData(data3));
        event.setDuration(getLength());
    }
}

PMidiEvent* MMidiEvent::createPlaybackEvent() const {
    const Krelthorn::int32 status = const_cast<MMidiEvent*>(this)->getStatus();
    auto* event = new PMidiEvent(static_cast<Krelthorn::uint8>(status), midiEventData(data1),
                                 midiEventData(data2));
    if (!event) return nullptr;
    fillPlaybackEvent(*event);
    return event;
}

// ---------------------------------------------------------------- MMidiNote

MMidiNote::MMidiNote(Krelthorn::int32 pitch, Krelthorn::int32 velocity) noexcept {
    data1 = static_cast<Krelthorn::uint8>(pitch);
    data2 = static_cast<Krelthorn::uint8>(velocity);
    data3 = kDefaultOffVelocity;
}

bool MMidiNote::writeBinary(FBinaryArchive& archive) {
    if (!MMidiEvent::writeBinary(archive)) return false;
    FStream* stream = archive.getStream();
    if (!stream->writeDouble(length) || !stream->writeDouble(initialStartOffset) ||
        !stream->writeDouble(initialLengthOffset) || !stream->writeUInt8(data3))
        return archive.failed();
    return archive.getError() == kArchiveOk;
}

bool MMidiNote::readBinary(FBinaryArchive& archive) {
    if (!MMidiEvent::readBinary(archive)) return false;
    FStream* stream = archive.getStream();
    double newLength = 0.0;
    double startOffset = 0.0;
    double lengthOffset = 0.0;
    if (!stream->readDouble(newLength) || !stream->readDouble(startOffset) ||
        !stream->readDouble(lengthOffset))
        return archive.failed();
    Krelthorn::uint8 offVelocity = data3;
    if (archive.getClassVersion("MMidiNote") >= 1 && !stream->readUInt8(offVelocity))
        return archive.failed();
    length = newLength;
    initialStartOffset = startOffset;
    initialLengthOffset = lengthOffset;
    data3 = offVelocity;
    return archive.getError() == kArchiveOk;
}

bool MMidiNote::storeAttributes(FAttributes& attributes) {
    MMidiEvent::storeAttributes(attributes);
    attributes.setFloat("Length", length);
    if (initialStartOffset != 0.0) attributes.setFloat("Initial Startoffset", initialStartOffset);
    if (initialLengthOffset != 0.0) attributes.setFloat("Initial Lengthoffset", initialLengthOffset);
    if (data3 != 0) attributes.setInt("Data3", data3);
    return true;
}

bool MMidiNote::restoreAttributes(FAttributes& attributes) {
    MMidiEvent::restoreAttributes(attributes);
    Krelthorn::int64 number = 0;
    if (attributes.getInt64("Data3", number)) setData3(static_cast<Krelthorn::int32>(number & 0xFF));
    double value = 0.0;
    if (attributes.getDouble("Length", value)) length = value;
    // Read after start and length, whose plain setters would clear them.
    if (attributes.getDouble("Initial Startoffset", value)) initialStartOffset = value;
    if (attributes.getDouble("Initial Lengthoffset", value)) initialLengthOffset = value;
    return true;
}

MEvent* MMidiNote::glueWith(CmObject* contextObject, MEvent* other) {
    if (!other || !other->isTypeOf("MMidiNote")) return nullptr;
    auto* otherNote = static_cast<MMidiNote*>(other);
    MContext* context = contextObject && contextObject->isA("MContext")
                            ? static_cast<MContext*>(contextObject)
                            : nullptr;
    MMidiNote* earlier = otherNote->start < start ? otherNote : this;
    auto endOf = [&](MMidiNote* note) {
        return context ? context->eventEnd(note) : note->start + note->length;
    };
    const double end = std::max(endOf(this), endOf(otherNote));
    MEvent* glued = earlier->copy(0);
    if (!glued) return nullptr;
    auto* gluedNote = static_cast<MMidiNote*>(glued);
    if (context)
        context->setEventEnd(gluedNote, end);
    else
        gluedNote->setLength(end - gluedNote->start);
    return glued;
}

void MMidiNote::moveStartKeepingOrigin(double newStart) {
    initialStartOffset += start - newStart;
    start = newStart;
}

void MMidiNote::resizeKeepingOrigin(double newLength) {
    initialLengthOffset += length - newLength;
    length = newLength;
}

// ---------------------------------------------------------------- the other kinds

MMidiPolyPressure::MMidiPolyPressure(Krelthorn::int32 pitch, Krelthorn::int32 pressure) noexcept {
    data1 = static_cast<Krelthorn::uint8>(pitch);
    data2 = static_cast<Krelthorn::uint8>(pressure);
}

MMidiAfterTouch::MMidiAfterTouch(Krelthorn::int32 pressure) noexcept {
    data1 = static_cast<Krelthorn::uint8>(pressure);
}

MMidiProgramChange::MMidiProgramChange(Krelthorn::int32 program) noexcept {
    data1 = static_cast<Krelthorn::uint8>(program);
}

MMidiController::MMidiController(Krelthorn::int32 controller, Krelthorn::int32 value) noexcept {
    data1 = static_cast<Krelthorn::uint8>(controller);
    data2 = static_cast<Krelthorn::uint8>(value);
}

MMidiPitchBend::MMidiPitchBend(Krelthorn::int32 low, Krelthorn::int32 high) noexcept {
    data1 = static_cast<Krelthorn::uint8>(low);
    data2 = static_cast<Krelthorn::uint8>(high);
}

// ---------------------------------------------------------------- MMidiSysex

MMidiSysex::MMidiSysex() : chunk(new PSysexChunk) { channel = kSysexChannel; }

MMidiSysex::MMidiSysex(const Krelthorn::uint8* bytes, Krelthorn::int32 count) : MMidiSysex() {
    if (bytes) chunk->setData(bytes, count);
}

MMidiSysex::MMidiSysex(PSysexChunk* shared) noexcept : chunk(shared) {
    channel = kSysexChannel;
    if (chunk) chunk->addRefCount();
}

MMidiSysex::MMidiSysex(const MMidiSysex& other)
    : MMidiEvent(other), Krelthorn::IMidiSysex(), chunk(other.chunk) {
    if (chunk) chunk->addRefCount();
}

MMidiSysex::~MMidiSysex() {
    if (chunk) chunk->releaseCount();
}

Krelthorn::tresult MMidiSysex::queryInterface(const Krelthorn::TUID iid, void** obj) {
    if (!obj) return Krelthorn::kInvalidArgument;
    if (iid && Krelthorn::uidEquals(iid, Krelthorn::IMidiSysex::iid)) {
        addRef();
        *obj = static_cast<Krelthorn::IMidiSysex*>(this);
        return Krelthorn::kResultOk;
    }
    return MMidiEvent::queryInterface(iid, obj);
}

bool MMidiSysex::writeBinary(FBinaryArchive& archive) {
    if (!MMidiEvent::writeBinary(archive)) return false;
    if (chunk) return chunk->writeBinary(archive) && archive.getError() == kArchiveOk;
    FStream* stream = archive.getStream();
    if (!stream->writeUInt32(0) || !stream->writeUInt32(0)) return archive.failed();
    return archive.getError() == kArchiveOk;
}

bool MMidiSysex::readBinary(FBinaryArchive& archive) {
    if (!MMidiEvent::readBinary(archive)) return false;
    channel = kSysexChannel;
    if (!ensureChunk()) return archive.failed();
    if (!chunk->readBinary(archive)) return archive.failed();
    return archive.getError() == kArchiveOk;
}

bool MMidiSysex::storeAttributes(FAttributes& attributes) {
    MMidiEvent::storeAttributes(attributes);
    if (chunk) return chunk->storeAttributes(attributes);
    // Without a chunk the members of an empty one, as the binary form does, so that the
    // reader finds what it expects.
    const CmRef<PSysexChunk> empty(new PSysexChunk);
    return empty->storeAttributes(attributes);
}

bool MMidiSysex::restoreAttributes(FAttributes& attributes) {
    MMidiEvent::restoreAttributes(attributes);
    channel = kSysexChannel;
    if (!ensureChunk()) return false;
    return chunk->restoreAttributes(attributes);
}

PMidiEvent* MMidiSysex::createPlaybackEvent() const {
    auto* event = new PSysexEvent(chunk);
    if (!event) return nullptr;
    event->setTime(start);
    return event;
}

void MMidiSysex::setChunk(PSysexChunk* newChunk) {
    if (newChunk) newChunk->addRefCount();
    PSysexChunk* old = chunk;
    chunk = newChunk;
    if (old) old->releaseCount();
}

bool MMidiSysex::ensureChunk() {
    if (!chunk) chunk = new PSysexChunk;
    return chunk != nullptr;
}

Krelthorn::int32 MMidiSysex::getSize() { return chunk ? chunk->getLength() : 0; }

bool MMidiSysex::setData(const Krelthorn::uint8* bytes, Krelthorn::int32 count) {
    // A count below 1 would scan for 0xF7 past whatever the caller's buffer holds.
    if (!chunk || !bytes || count < 1) return false;
    return chunk->setData(bytes, count);
}

bool MMidiSysex::appendBytes(const Krelthorn::uint8* bytes, Krelthorn::int32 count) {
    return chunk && chunk->appendData(bytes, count);
}

bool MMidiSysex::appendByte(Krelthorn::uint8 byte) { return chunk && chunk->appendByte(byte); }

Krelthorn::int32 MMidiSysex::getByte(Krelthorn::int32 index) {
    if (!chunk || index < 0 || index >= chunk->getLength()) return 0;
    return chunk->getByte(index);
}
