#include "vizo/source/midi/mmidievent.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/base/fhostclasses.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "tests/support/objectroundtrip.h"
#include "tests/vizo/source/audio/audioversionarchive.h"
#include "vizo/source/midi/mmididatacommands.h"
#include "vizo/source/midi/mscaleevent.h"
#include "vizo/source/midi/pmidievent.h"
#include "vizo/source/midi/pmidisetup.h"
#include "vizo/source/project/mcommand.h"
#include "vizo/source/project/mcontext.h"
#include "vizo/source/project/mlistnode.h"
#include "vizo/source/project/pprojectedit.h"

namespace {

using Krelthorn::int32;
using Krelthorn::uint8;

// One configured event of each kind, with values that differ from every default.
struct MidiKindCase {
    const char* label;
    std::function<MMidiEvent*()> make;
};

const std::vector<MidiKindCase>& midiKindCases() {
    static const std::vector<MidiKindCase> cases = {
        {"note",
         [] {
             auto* note = new MMidiNote(61, 100);
             note->setLength(240.0);
             note->moveStartKeepingOrigin(10.0);
             note->resizeKeepingOrigin(200.0);
             note->setData3(33);
             return note;
         }},
        {"poly pressure", [] { return new MMidiPolyPressure(60, 70); }},
        {"aftertouch", [] { return new MMidiAfterTouch(90); }},
        {"program change", [] { return new MMidiProgramChange(17); }},
        {"controller", [] { return new MMidiController(7, 99); }},
        {"pitch bend", [] { return new MMidiPitchBend(0x11, 0x55); }},
        {"sysex",
         [] {
             const uint8 bytes[] = {0xF0, 0x43, 0x10, 0x4C, 0xF7};
             return new MMidiSysex(bytes, static_cast<int32>(sizeof(bytes)));
         }},
    };
    return cases;
}

// Gives every event fields beyond its constructor values that all kinds store.
void midiTestDecorate(MMidiEvent& event) {
    event.setStart(1234.5);
    if (!event.isTypeOf("MMidiSysex")) event.setChannel(9u);
    event.setMuted(true);
}

std::vector<uint8> sysexBytes(MMidiEvent& event) {
    std::vector<uint8> bytes;
    auto& sysex = static_cast<MMidiSysex&>(event);
    for (int32 i = 0; i < sysex.getSize(); ++i) bytes.push_back(static_cast<uint8>(sysex.getByte(i)));
    return bytes;
}

// The fields every stored form keeps, compared field by field.
void expectSameStoredFields(MMidiEvent& expected, MMidiEvent& actual, const char* label) {
    SCOPED_TRACE(label);
    EXPECT_STREQ(actual.getClassName(), expected.getClassName());
    EXPECT_DOUBLE_EQ(actual.getStart(), expected.getStart());
    EXPECT_EQ(actual.getChannel(), expected.getChannel());
    EXPECT_EQ(actual.getData1(), expected.getData1());
    EXPECT_EQ(actual.getData2(), expected.getData2());
    EXPECT_EQ(actual.getFlags() & MEvent::kStoredFlagsMask, expected.getFlags() & MEvent::kStoredFlagsMask);
    if (expected.isTypeOf("MMidiNote")) {
        auto& want = static_cast<MMidiNote&>(expected);
        auto& got = static_cast<MMidiNote&>(actual);
        EXPECT_EQ(got.getData3(), want.getData3());
        EXPECT_DOUBLE_EQ(got.getLength(), want.getLength());
        EXPECT_DOUBLE_EQ(got.getInitialStartOffset(), want.getInitialStartOffset());
        EXPECT_DOUBLE_EQ(got.getInitialLengthOffset(), want.getInitialLengthOffset());
    }
    if (expected.isTypeOf("MMidiSysex")) {
        EXPECT_EQ(actual.getChannel(), MMidiEvent::kSysexChannel);
        EXPECT_EQ(sysexBytes(actual), sysexBytes(expected));
    }
}

// A fresh event of the same class, made through the class record as readers do.
CmRef<MMidiEvent> midiSameClass(MMidiEvent& event) {
    CmObject* object = createObjectByName(event.getClassName());
    EXPECT_NE(object, nullptr) << event.getClassName();
    return CmRef<MMidiEvent>(static_cast<MMidiEvent*>(object));
}

// The raw binary form of one event written by its own writer.
std::vector<char> midiBinaryBytes(MMidiEvent& event) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    FBinaryObjectArchive writer(stream.get(), true);
    EXPECT_TRUE(event.writeBinary(writer));
    const auto* bytes = static_cast<const char*>(stream->getData());
    return std::vector<char>(bytes, bytes + stream->getSize());
}

// Reads `bytes` into `event` as an archive recording the given class versions would.
bool midiReadBinary(MMidiEvent& event, const std::vector<char>& bytes, int32 eventVersion,
                    int32 noteVersion, Krelthorn::int64* left = nullptr) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    if (!bytes.empty()) stream->writeRaw(bytes.data(), static_cast<Krelthorn::int64>(bytes.size()));
    stream->rewind();
    AudioVersionArchive reader(stream.get(), {{"MMidiEvent", eventVersion}, {"MMidiNote", noteVersion}});
    const bool ok = event.readBinary(reader);
    if (left) *left = stream->getSize() - stream->tell();
    return ok;
}

}  // namespace

// ---------------------------------------------------------------- stored forms

TEST(MMidiEventStored, AttributeRoundTripKeepsEveryKind) {
    for (const auto& entry : midiKindCases()) {
        CmRef<MMidiEvent> event(entry.make());
        midiTestDecorate(*event);
        CmRef<FAttributes> attributes(new FAttributes);
        ASSERT_TRUE(event->storeAttributes(*attributes)) << entry.label;
        CmRef<MMidiEvent> read = midiSameClass(*event);
        ASSERT_TRUE(read);
        ASSERT_TRUE(read->restoreAttributes(*attributes)) << entry.label;
        expectSameStoredFields(*event, *read, entry.label);
    }
}

TEST(MMidiEventStored, BinaryRoundTripKeepsEveryKindInBothByteOrders) {
    for (const Krelthorn::int16 order : {Krelthorn::int16{0}, Krelthorn::int16{1}}) {
        for (const auto& entry : midiKindCases()) {
            CmRef<MMidiEvent> event(entry.make());
            midiTestDecorate(*event);
            CmRef<CmObject> read = TestSupport::objectRoundTrip(event.get(), order, "MMidiEvent");
            ASSERT_TRUE(read) << entry.label;
            expectSameStoredFields(*event, static_cast<MMidiEvent&>(*read), entry.label);
        }
    }
}

TEST(MMidiEventStored, PlainControllerStoresOnlyStartFlagsAndList) {
    CmRef<MMidiController> controller(new MMidiController(0, 0));
    controller->setStart(480.0);
    CmRef<FAttributes> attributes(new FAttributes);
    ASSERT_TRUE(controller->storeAttributes(*attributes));
    double start = 0.0;
    EXPECT_TRUE(attributes->getDouble("Start", start));
    EXPECT_DOUBLE_EQ(start, 480.0);
    Krelthorn::int64 flags = 0;
    EXPECT_TRUE(attributes->getInt64("Flags", flags));
    EXPECT_EQ(flags, 512);
    for (const char* absent : {"Channel", "Data1", "Data2", "Data3", "Length", "Offset", "Node",
                               "Initial Startoffset", "Initial Lengthoffset"})
        EXPECT_FALSE(attributes->hasAttribute(absent)) << absent;
}

TEST(MMidiEventStored, NoteWithoutOffVelocityOrOffsetsOmitsThemAndReadsDefault) {
    CmRef<MMidiNote> note(new MMidiNote(60, 90));
    note->setLength(120.0);
    note->setData3(0);
    CmRef<FAttributes> attributes(new FAttributes);
    ASSERT_TRUE(note->storeAttributes(*attributes));
    EXPECT_FALSE(attributes->hasAttribute("Data3"));
    EXPECT_FALSE(attributes->hasAttribute("Initial Startoffset"));
    EXPECT_FALSE(attributes->hasAttribute("Initial Lengthoffset"));
    EXPECT_TRUE(attributes->hasAttribute("Length"));

    CmRef<MMidiNote> read(new MMidiNote);
    ASSERT_TRUE(read->restoreAttributes(*attributes));
    EXPECT_EQ(read->getData3(), MMidiNote::kDefaultOffVelocity);
    EXPECT_DOUBLE_EQ(read->getLength(), 120.0);
    EXPECT_EQ(read->getData1(), 60);
    EXPECT_EQ(read->getData2(), 90);
}

TEST(MMidiEventStored, OlderBinaryVersionsReadWhatTheyHold) {
    // Written by hand in the oldest layout: no flags, no attribute list, no off velocity.
    CmRef<FMemoryStream> stream(new FMemoryStream);
    stream->writeDouble(96.0);
    stream->writeUInt8(3);
    stream->writeUInt8(64);
    stream->writeUInt8(101);
    stream->writeDouble(480.0);  // length
    stream->writeDouble(-4.0);   // initial start offset
    stream->writeDouble(2.0);    // initial length offset
    const auto* data = static_cast<const char*>(stream->getData());
    const std::vector<char> oldest(data, data + stream->getSize());

    CmRef<MMidiNote> note(new MMidiNote);
    note->setData3(64);
    Krelthorn::int64 left = -1;
    ASSERT_TRUE(midiReadBinary(*note, oldest, 0, 0, &left));
    EXPECT_EQ(left, 0);
    EXPECT_EQ(note->getFlags(), MEvent::kReserved);
    EXPECT_EQ(note->getData3(), 64);
    EXPECT_EQ(note->getChannel(), 3);
    EXPECT_EQ(note->getData1(), 64);
    EXPECT_EQ(note->getData2(), 101);
    EXPECT_DOUBLE_EQ(note->getStart(), 96.0);
    EXPECT_DOUBLE_EQ(note->getLength(), 480.0);
    EXPECT_DOUBLE_EQ(note->getInitialStartOffset(), -4.0);
    EXPECT_DOUBLE_EQ(note->getInitialLengthOffset(), 2.0);

    // Version 1 adds the flags, which are ORed in.
    CmRef<MMidiController> written(new MMidiController(1, 2));
    written->setMuted(true);
    std::vector<char> current = midiBinaryBytes(*written);
    current.resize(current.size() - 4);  // without the (empty) attribute list
    CmRef<MMidiController> read(new MMidiController);
    ASSERT_TRUE(midiReadBinary(*read, current, 1, 1, &left));
    EXPECT_EQ(left, 0);
    EXPECT_TRUE(read->isMutedFlag());
}

TEST(MMidiEventStored, TruncatedBinaryEventFails) {
    for (const auto& entry : midiKindCases()) {
        CmRef<MMidiEvent> event(entry.make());
        midiTestDecorate(*event);
        const std::vector<char> bytes = midiBinaryBytes(*event);
        {
            CmRef<MMidiEvent> whole = midiSameClass(*event);
            EXPECT_TRUE(midiReadBinary(*whole, bytes, 2, 1)) << entry.label;
        }
        for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
            CmRef<MMidiEvent> read = midiSameClass(*event);
            const std::vector<char> part(bytes.begin(), bytes.begin() + static_cast<long>(cut));
            EXPECT_FALSE(midiReadBinary(*read, part, 2, 1)) << entry.label << " cut at " << cut;
        }
    }
}

TEST(MMidiEventStored, OutOfRangeStoredBytesNeverReachPlaybackUnmasked) {
    struct Case {
        const char* key;
        Krelthorn::int64 value;
    };
    const Case cases[] = {{"Channel", 200}, {"Channel", -1}, {"Data1", 300}, {"Data2", 0xC5}, {"Data1", 0x80}};
    for (const Case& c : cases) {
        CmRef<FAttributes> attributes(new FAttributes);
        attributes->setFloat("Start", 10.0);
        attributes->setInt("Channel", 4);
        attributes->setInt(c.key, c.value);
        CmRef<MMidiController> event(new MMidiController);
        ASSERT_TRUE(event->restoreAttributes(*attributes));
        EXPECT_LE(event->getChannel(), 15) << c.key << " " << c.value;
        CmRef<PMidiEvent> playback(event->createPlaybackEvent());
        ASSERT_TRUE(playback);
        EXPECT_EQ(playback->getRawStatus() & 0xF0, 0xB0) << c.key << " " << c.value;
        EXPECT_LT(playback->getData1(), 0x80) << c.key << " " << c.value;
        EXPECT_LT(playback->getData2(), 0x80) << c.key << " " << c.value;
    }
    // A binary channel byte of 200 keeps the event's channel.
    CmRef<MMidiController> source(new MMidiController(1, 2));
    std::vector<char> bytes = midiBinaryBytes(*source);
    bytes[8] = static_cast<char>(200);
    CmRef<MMidiController> read(new MMidiController);
    read->setChannel(6u);
    ASSERT_TRUE(midiReadBinary(*read, bytes, 2, 1));
    EXPECT_EQ(read->getChannel(), 6);
}

// ---------------------------------------------------------------- kinds

TEST(MMidiEventKinds, CreateForStatusGivesTheListedKind) {
    struct Case {
        int32 status;
        const char* className;  // null: none
        const char* displayName;
        int32 reportedStatus;
        int32 maximum;
    };
    const Case cases[] = {
        {0x80, "MMidiNote", "Note", 0x90, 127},
        {0x90, "MMidiNote", "Note", 0x90, 127},
        {0xA0, "MMidiPolyPressure", "Poly Pressure", 0xA0, 127},
        {0xB0, "MMidiController", "Controller", 0xB0, 127},
        {0xC0, "MMidiProgramChange", "Program Change", 0xC0, 127},
        {0xD0, "MMidiAfterTouch", "Aftertouch", 0xD0, 127},
        {0xE0, "MMidiPitchBend", "Pitchbend", 0xE0, 16383},
        {0xF0, "MMidiSysex", "SysEx", 0xF0, 127},
        {0x91, nullptr, nullptr, 0, 0},
        {0x16, nullptr, nullptr, 0, 0},
        {0x60, nullptr, nullptr, 0, 0},
        {0xF8, nullptr, nullptr, 0, 0},
        {0, nullptr, nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        CmRef<MMidiEvent> event(MMidiEvent::createForStatus(c.status));
        if (!c.className) {
            EXPECT_FALSE(event) << c.status;
            continue;
        }
        ASSERT_TRUE(event) << c.status;
        EXPECT_STREQ(event->getClassName(), c.className);
        EXPECT_STREQ(event->getDisplayName(), c.displayName);
        EXPECT_EQ(event->getStatus(), c.reportedStatus);
        EXPECT_EQ(event->getMaxValue(), c.maximum);
        EXPECT_DOUBLE_EQ(event->getStart(), -1.0);
        EXPECT_TRUE(event->getFlags() & MEvent::kReserved);
        EXPECT_TRUE(event->isKind("MIDI"));
    }
}

TEST(MMidiEventKinds, ChordStatusMakesAChordEvent) {
    CmRef<CmObject> probe(createObjectByName("MChordEvent"));
    if (!probe) GTEST_SKIP() << "the chord event is not linked into this program";
    CmRef<MMidiEvent> chord(MMidiEvent::createForStatus(0x70));
    ASSERT_TRUE(chord);
    EXPECT_STREQ(chord->getClassName(), "MChordEvent");
    EXPECT_EQ(chord->getStatus(), 0x70);
}

TEST(MMidiEventKinds, ValueConventionsFollowTheKind) {
    struct Case {
        const char* label;
        std::function<MMidiEvent*()> make;
        int32 value;
        int32 data1;
        int32 data2;
        bool bipolar;
        int32 center;
    };
    const Case cases[] = {
        {"note", [] { return new MMidiNote(60, 0); }, 100, 60, 100, false, 64},
        {"program", [] { return new MMidiProgramChange(0); }, 42, 42, 0, false, 64},
        {"aftertouch", [] { return new MMidiAfterTouch(0); }, 5, 5, 0, false, 64},
        {"volume", [] { return new MMidiController(7, 0); }, 99, 7, 99, false, 64},
        {"pan", [] { return new MMidiController(10, 0); }, 30, 10, 30, true, 64},
        {"pitch bend centre", [] { return new MMidiPitchBend(0, 0); }, 8192, 0, 64, true, 8192},
        {"pitch bend top", [] { return new MMidiPitchBend(0, 0); }, 16383, 127, 127, true, 8192},
        {"pitch bend odd", [] { return new MMidiPitchBend(0, 0); }, 0x1235, 0x35, 0x24, true, 8192},
    };
    for (const Case& c : cases) {
        CmRef<MMidiEvent> event(c.make());
        event->setValue(c.value);
        EXPECT_EQ(event->getData1(), c.data1) << c.label;
        EXPECT_EQ(event->getData2(), c.data2) << c.label;
        EXPECT_EQ(event->getValue(), c.value) << c.label;
        EXPECT_EQ(event->isBipolar(), c.bipolar) << c.label;
        EXPECT_EQ(event->getCenterValue(), c.center) << c.label;
        EXPECT_EQ(event->getSignedValue(), c.value - c.center) << c.label;
        EXPECT_FLOAT_EQ(event->getNormalizedValue(),
                        static_cast<float>(c.value / static_cast<double>(event->getMaxValue())))
            << c.label;
    }
}

TEST(MMidiEventKinds, ChannelAboveFifteenIsIgnored) {
    CmRef<MMidiNote> note(new MMidiNote(60, 90));
    for (const unsigned value : {15u, 16u, 200u, 0xFFFFFFFFu}) {
        note->setChannel(3u);
        note->setChannel(value);
        EXPECT_EQ(note->getChannel(), value <= 15 ? static_cast<int32>(value) : 3) << value;
    }
}

TEST(MMidiEventKinds, QuantizeMovesKeepTheOrigin) {
    CmRef<MMidiNote> note(new MMidiNote(60, 90));
    note->setStart(100.0);
    note->moveStartKeepingOrigin(96.0);
    note->moveStartKeepingOrigin(120.0);
    EXPECT_DOUBLE_EQ(note->getStart(), 120.0);
    EXPECT_DOUBLE_EQ(note->getInitialStartOffset(), -20.0);
    // A move through a context keeps the offset; a plain start change clears it.
    CmRef<MContext> context(new MContext);
    context->moveEventStart(note.get(), context->eventStart(note.get()) + 0.5, true);
    EXPECT_DOUBLE_EQ(note->getInitialStartOffset(), -20.0);
    note->setStart(10.0);
    EXPECT_DOUBLE_EQ(note->getInitialStartOffset(), 0.0);

    note->setLength(100.0);
    note->resizeKeepingOrigin(90.0);
    note->resizeKeepingOrigin(130.0);
    EXPECT_DOUBLE_EQ(note->getLength(), 130.0);
    EXPECT_DOUBLE_EQ(note->getInitialLengthOffset(), -30.0);
    note->setLength(10.0);
    EXPECT_DOUBLE_EQ(note->getInitialLengthOffset(), 0.0);
}

TEST(MMidiEventKinds, PointEventsLastUntilTheNextOfTheirKind) {
    CmRef<MListNode> node(new MListNode);
    auto* volume = new MMidiController(7, 10);
    volume->setStart(0.0);
    node->addEvent(volume);
    EXPECT_DOUBLE_EQ(volume->getLength(), MMidiEvent::kUnboundedLength);
    EXPECT_TRUE(volume->isPointEvent());

    auto* pan = new MMidiController(10, 10);
    pan->setStart(240.0);
    node->addEvent(pan);
    auto* pitch = new MMidiPitchBend(0, 64);
    pitch->setStart(300.0);
    node->addEvent(pitch);
    EXPECT_DOUBLE_EQ(volume->getLength(), MMidiEvent::kUnboundedLength);

    auto* laterVolume = new MMidiController(7, 20);
    laterVolume->setStart(480.0);
    node->addEvent(laterVolume);
    EXPECT_DOUBLE_EQ(volume->getLength(), 480.0);
    EXPECT_EQ(volume->findNextOfKind(), laterVolume);
    EXPECT_EQ(laterVolume->findPreviousOfKind(), volume);
    EXPECT_EQ(pan->findNextOfKind(), nullptr);
    EXPECT_EQ(pan->findPreviousOfKind(), nullptr);

    // Poly pressure is matched by pitch.
    auto* pressure60 = new MMidiPolyPressure(60, 1);
    pressure60->setStart(10.0);
    node->addEvent(pressure60);
    auto* pressure61 = new MMidiPolyPressure(61, 1);
    pressure61->setStart(20.0);
    node->addEvent(pressure61);
    auto* pressure60b = new MMidiPolyPressure(60, 2);
    pressure60b->setStart(50.0);
    node->addEvent(pressure60b);
    EXPECT_DOUBLE_EQ(pressure60->getLength(), 40.0);
    EXPECT_DOUBLE_EQ(pressure61->getLength(), MMidiEvent::kUnboundedLength);
}

TEST(MMidiEventKinds, GlueCoversBothNotesFromTheEarlier) {
    CmRef<MMidiNote> first(new MMidiNote(60, 80));
    first->setStart(100.0);
    first->setLength(50.0);
    CmRef<MMidiNote> second(new MMidiNote(62, 90));
    second->setStart(120.0);
    second->setLength(200.0);
    for (const bool forward : {true, false}) {
        CmRef<MEvent> glued(forward ? first->glueWith(nullptr, second.get())
                                    : second->glueWith(nullptr, first.get()));
        ASSERT_TRUE(glued);
        auto& note = static_cast<MMidiNote&>(*glued);
        EXPECT_DOUBLE_EQ(note.getStart(), 100.0);
        EXPECT_DOUBLE_EQ(note.getStart() + note.getLength(), 320.0);
        EXPECT_EQ(note.getData1(), 60);
    }
    CmRef<MMidiController> controller(new MMidiController(1, 1));
    EXPECT_EQ(first->glueWith(nullptr, controller.get()), nullptr);
}

TEST(MMidiEventKinds, ChaseTestFollowsTheSetup) {
    CmRef<MMidiProgramChange> program(new MMidiProgramChange(3));
    CmRef<MMidiController> controller(new MMidiController(7, 1));
    PMidiSetup* saved = PMidiSetup::instance;
    PMidiSetup::instance = nullptr;
    EXPECT_TRUE(program->shouldChase(1));
    EXPECT_FALSE(controller->shouldChase(1));
    EXPECT_TRUE(controller->shouldChase(0));
    EXPECT_TRUE(controller->shouldChase(5));

    CmRef<PMidiSetup> setup(new PMidiSetup);
    PMidiSetup::instance = setup.get();
    setup->chaseFilters.setChaseStates(PMidiChaseFilterSetup::kChaseNoControllers);
    EXPECT_FALSE(controller->shouldChase(0));
    EXPECT_TRUE(program->shouldChase(0));
    setup->chaseFilters.setChaseStates(PMidiChaseFilterSetup::LimitToPartBoundaries);
    EXPECT_FALSE(program->shouldChase(1));
    PMidiSetup::instance = saved;
}

// ---------------------------------------------------------------- playback forms

TEST(MMidiEventPlayback, PlaybackEventsBecomeTheMatchingKind) {
    struct Case {
        uint8 status;
        uint8 data1;
        uint8 data2;
        uint8 offVelocity;
        const char* className;  // null: none
        int32 velocity;
        int32 data3;
    };
    const Case cases[] = {
        {0x80, 60, 64, 0, "MMidiNote", 0, 64},
        {0x93, 61, 100, 40, "MMidiNote", 100, 40},
        {0xA5, 62, 70, 0, "MMidiPolyPressure", 70, -1},
        {0xB1, 7, 99, 0, "MMidiController", 99, -1},
        {0xC2, 12, 0, 0, "MMidiProgramChange", 0, -1},
        {0xD7, 33, 0, 0, "MMidiAfterTouch", 0, -1},
        {0xEF, 0x10, 0x40, 0, "MMidiPitchBend", 0x40, -1},
        {0xF8, 0, 0, 0, nullptr, 0, -1},
        {0x60, 0, 0, 0, nullptr, 0, -1},
    };
    for (const Case& c : cases) {
        CmRef<PMidiEvent> source(new PMidiEvent(c.status, c.data1, c.data2));
        source->setOffVelocity(c.offVelocity);
        source->setTime(960.0);
        source->setDuration(120.0);
        CmRef<MMidiEvent> event(MMidiEvent::createFromPlaybackEvent(*source));
        if (!c.className) {
            EXPECT_FALSE(event) << int(c.status);
            continue;
        }
        ASSERT_TRUE(event) << int(c.status);
        EXPECT_STREQ(event->getClassName(), c.className);
        EXPECT_EQ(event->getChannel(), c.status & 0x0F);
        EXPECT_EQ(event->getData1(), c.data1);
        EXPECT_EQ(event->getData2(), c.velocity);
        EXPECT_DOUBLE_EQ(event->getStart(), 960.0);
        if (c.data3 >= 0) {
            EXPECT_EQ(event->getData3(), c.data3);
            EXPECT_DOUBLE_EQ(event->getLength(), 120.0);
        }
    }
}

TEST(MMidiEventPlayback, SysexPlaybackEventsCarryTheirBytes) {
    const uint8 bytes[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    CmRef<PSysexEvent> source(new PSysexEvent(bytes, static_cast<int32>(sizeof(bytes))));
    source->setTime(33.0);
    CmRef<MMidiEvent> event(MMidiEvent::createFromPlaybackEvent(*source));
    ASSERT_TRUE(event);
    ASSERT_TRUE(event->isTypeOf("MMidiSysex"));
    EXPECT_EQ(sysexBytes(*event), std::vector<uint8>(bytes, bytes + sizeof(bytes)));
    EXPECT_DOUBLE_EQ(event->getStart(), 33.0);

    // An empty one gives an empty event rather than a scan for 0xF7.
    CmRef<PSysexEvent> empty(new PSysexEvent);
    CmRef<MMidiEvent> fromEmpty(MMidiEvent::createFromPlaybackEvent(*empty));
    ASSERT_TRUE(fromEmpty);
    EXPECT_EQ(static_cast<MMidiSysex&>(*fromEmpty).getSize(), 0);

    // Back to playback: the chunk is shared, not copied.
    CmRef<PMidiEvent> playback(event->createPlaybackEvent());
    ASSERT_TRUE(playback);
    ASSERT_TRUE(playback->isA("PSysexEvent"));
    EXPECT_EQ(static_cast<PSysexEvent&>(*playback).getChunk(), static_cast<MMidiSysex&>(*event).getChunk());
    EXPECT_DOUBLE_EQ(playback->getTime(), 33.0);
}

TEST(MMidiEventPlayback, ModelEventsBecomeMaskedPlaybackEvents) {
    struct Case {
        const char* label;
        std::function<MMidiEvent*()> make;
        uint8 status;
    };
    const Case cases[] = {
        {"note", [] { return new MMidiNote(0xBC, 0xFF); }, 0x90},
        {"controller", [] { return new MMidiController(0x87, 0x90); }, 0xB0},
        {"pitch bend", [] { return new MMidiPitchBend(0x85, 0xC0); }, 0xE0},
        {"program", [] { return new MMidiProgramChange(0x8A); }, 0xC0},
    };
    for (const Case& c : cases) {
        CmRef<MMidiEvent> event(c.make());
        event->setChannel(11u);
        event->setStart(720.0);
        event->setData3(0xD0);
        if (event->isTypeOf("MMidiNote")) event->setLength(60.0);
        CmRef<PMidiEvent> playback(event->createPlaybackEvent());
        ASSERT_TRUE(playback) << c.label;
        EXPECT_EQ(playback->getStatus(), c.status) << c.label;
        EXPECT_EQ(playback->getChannel(), 11) << c.label;
        EXPECT_EQ(playback->getData1(), event->getData1() & 0x7F) << c.label;
        EXPECT_EQ(playback->getData2(), event->getData2() & 0x7F) << c.label;
        EXPECT_DOUBLE_EQ(playback->getTime(), 720.0) << c.label;
        if (c.status == 0x90) {
            EXPECT_EQ(playback->getOffVelocity(), 0xD0 & 0x7F);
            EXPECT_DOUBLE_EQ(playback->getDuration(), 60.0);
        }
    }
}

// ---------------------------------------------------------------- SysEx sharing

TEST(MMidiEventSysex, CloneSharesTheChunkAndSetChunkDoesNot) {
    const uint8 bytes[] = {0xF0, 0x01, 0xF7};
    CmRef<MMidiSysex> source(new MMidiSysex(bytes, 3));
    CmRef<MMidiSysex> clone(static_cast<MMidiSysex*>(source->clone()));
    EXPECT_EQ(clone->getChunk(), source->getChunk());
    EXPECT_EQ(source->getChunk()->getRefCount(), 2);

    Krelthorn::IMidiSysex* face = nullptr;
    ASSERT_EQ(clone->queryInterface(Krelthorn::IMidiSysex::iid, reinterpret_cast<void**>(&face)),
              Krelthorn::kResultOk);
    EXPECT_TRUE(face->appendByte(0x42));
    face->release();
    EXPECT_EQ(source->getSize(), 4);
    EXPECT_EQ(source->getByte(3), 0x42);

    CmRef<PSysexChunk> other(new PSysexChunk);
    const uint8 otherBytes[] = {0xF0, 0x09, 0x09, 0xF7};
    other->setData(otherBytes, 4);
    PSysexChunk* shared = source->getChunk();
    clone->setChunk(other.get());
    EXPECT_EQ(other->getRefCount(), 2);
    EXPECT_EQ(shared->getRefCount(), 1);
    EXPECT_TRUE(clone->appendByte(0x11));
    EXPECT_EQ(source->getSize(), 4);
    EXPECT_EQ(clone->getSize(), 5);
}

TEST(MMidiEventSysex, InterfaceRefusesWhatItCannotBound) {
    const uint8 bytes[] = {0xF0, 0x05, 0xF7, 0x55};
    CmRef<MMidiSysex> event(new MMidiSysex(bytes, 3));
    // A count below 1 would scan the caller's buffer for 0xF7.
    EXPECT_FALSE(event->setData(bytes, 0));
    EXPECT_FALSE(event->setData(bytes, -1));
    EXPECT_FALSE(event->setData(nullptr, 3));
    EXPECT_EQ(event->getSize(), 3);
    EXPECT_TRUE(event->setData(bytes, 4));
    EXPECT_EQ(event->getSize(), 4);
    for (const int32 index : {-1, 4, 1000}) EXPECT_EQ(event->getByte(index), 0) << index;
    EXPECT_EQ(event->getByte(3), 0x55);

    CmRef<MMidiSysex> bare(new MMidiSysex(static_cast<PSysexChunk*>(nullptr)));
    EXPECT_EQ(bare->getSize(), 0);
    EXPECT_FALSE(bare->appendByte(1));
    EXPECT_FALSE(bare->appendBytes(bytes, 2));
    EXPECT_FALSE(bare->setData(bytes, 2));
    EXPECT_EQ(bare->getByte(0), 0);
    // Stored without a chunk, read back with an empty one.
    CmRef<CmObject> read = TestSupport::objectRoundTrip(bare.get(), 0, "MMidiSysex");
    ASSERT_TRUE(read);
    ASSERT_NE(static_cast<MMidiSysex&>(*read).getChunk(), nullptr);
    EXPECT_EQ(static_cast<MMidiSysex&>(*read).getSize(), 0);
    CmRef<FAttributes> attributes(new FAttributes);
    ASSERT_TRUE(bare->storeAttributes(*attributes));
    CmRef<MMidiSysex> restored(new MMidiSysex);
    EXPECT_TRUE(restored->restoreAttributes(*attributes));
    EXPECT_EQ(restored->getSize(), 0);
    EXPECT_EQ(restored->getChannel(), MMidiEvent::kSysexChannel);
}

// ---------------------------------------------------------------- interface setters

TEST(MMidiEventInterface, SettersRouteByTheEdit) {
    using Setter = Krelthorn::tresult (Krelthorn::IMidiEvent::*)(Krelthorn::FUnknown*, int32,
                                                                Krelthorn::FUnknown*);
    using Getter = int32 (Krelthorn::IMidiEvent::*)();
    struct Case {
        const char* label;
        Setter set;
        Getter get;
        const char* commandClass;
        int32 value;
    };
    const Case cases[] = {
        {"channel", &Krelthorn::IMidiEvent::setChannel, &Krelthorn::IMidiEvent::getChannel,
         "MMidiChannelCommand", 9},
        {"data1", &Krelthorn::IMidiEvent::setData1, &Krelthorn::IMidiEvent::getData1,
         "MMidiData1Command", 72},
        {"data2", &Krelthorn::IMidiEvent::setData2, &Krelthorn::IMidiEvent::getData2,
         "MMidiData2Command", 11},
        {"data3", &Krelthorn::IMidiEvent::setData3, &Krelthorn::IMidiEvent::getData3,
         "MMidiData3Command", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<MListNode> node(new MListNode);
        auto* note = new MMidiNote(60, 100);
        note->setStart(0.0);
        node->addEvent(note);
        Krelthorn::IMidiEvent* face = note;
        const int32 before = (face->*c.get)();
        ASSERT_NE(before, c.value);

        // A collecting edit without a context: refused, nothing changed or collected.
        CmRef<PProjectEdit> edit(new PProjectEdit);
        EXPECT_EQ((face->*c.set)(nullptr, c.value, static_cast<CmObject*>(edit.get())), Krelthorn::kInvalidArgument);
        EXPECT_EQ((face->*c.set)(static_cast<CmObject*>(note), c.value, static_cast<CmObject*>(edit.get())),
                  Krelthorn::kInvalidArgument);
        EXPECT_EQ((face->*c.get)(), before);
        EXPECT_EQ(edit->getCommand(false), nullptr);

        // With a context: one undoable command, the event unchanged until it runs.
        CmRef<MContext> context(new MContext(nullptr, node.get()));
        EXPECT_EQ((face->*c.set)(static_cast<CmObject*>(context.get()), c.value, static_cast<CmObject*>(edit.get())),
                  Krelthorn::kResultOk);
        EXPECT_EQ((face->*c.get)(), before);
        MMacroCommand* macro = edit->getCommand(false);
        ASSERT_NE(macro, nullptr);
        ASSERT_EQ(macro->getCount(), 1);
        auto* command = static_cast<MCommand*>(macro->getCommands().at(0));
        EXPECT_STREQ(command->getClassName(), c.commandClass);
        EXPECT_TRUE(command->isUndoable());
        EXPECT_EQ(static_cast<MMidiValueCommand*>(command)->getNode(), node.get());
        command->execute();
        EXPECT_EQ((face->*c.get)(), c.value);
        command->undo();
        EXPECT_EQ((face->*c.get)(), before);

        // A direct edit or no edit changes the event at once.
        CmRef<PProjectEdit> direct(new PProjectEdit);
        direct->setEditMode(PProjectEdit::kDirect);
        EXPECT_EQ((face->*c.set)(nullptr, c.value, static_cast<CmObject*>(direct.get())), Krelthorn::kResultOk);
        EXPECT_EQ((face->*c.get)(), c.value);
        EXPECT_EQ((face->*c.set)(nullptr, before, nullptr), Krelthorn::kResultOk);
        EXPECT_EQ((face->*c.get)(), before);
    }
}

TEST(MMidiEventInterface, QueryAnswersBothFaces) {
    CmRef<MMidiSysex> sysex(new MMidiSysex);
    CmRef<MMidiNote> note(new MMidiNote);
    void* face = nullptr;
    EXPECT_EQ(sysex->queryInterface(Krelthorn::IMidiEvent::iid, &face), Krelthorn::kResultOk);
    EXPECT_EQ(face, static_cast<Krelthorn::IMidiEvent*>(sysex.get()));
    sysex->release();
    EXPECT_EQ(sysex->queryInterface(Krelthorn::IMidiSysex::iid, &face), Krelthorn::kResultOk);
    EXPECT_EQ(face, static_cast<Krelthorn::IMidiSysex*>(sysex.get()));
    sysex->release();
    face = nullptr;
    EXPECT_NE(note->queryInterface(Krelthorn::IMidiSysex::iid, &face), Krelthorn::kResultOk);
    EXPECT_EQ(face, nullptr);
    EXPECT_EQ(sysex->getRefCount(), 1);
}

TEST(MMidiEventInterface, ComponentCreationMakesDefaultEvents) {
    struct Case {
        const Krelthorn::TUID* classId;
        const char* className;
        bool sysexFace;
    };
    const Case cases[] = {
        {&MMidiEventClassIds::kNote, "MMidiNote", false},
        {&MMidiEventClassIds::kPolyPressure, "MMidiPolyPressure", false},
        {&MMidiEventClassIds::kAfterTouch, "MMidiAfterTouch", false},
        {&MMidiEventClassIds::kProgramChange, "MMidiProgramChange", false},
        {&MMidiEventClassIds::kController, "MMidiController", false},
        {&MMidiEventClassIds::kPitchBend, "MMidiPitchBend", false},
        {&MMidiEventClassIds::kSysex, "MMidiSysex", true},
    };
    runClassRegistrars();
    for (const Case& c : cases) {
        Krelthorn::FUnknown* made = createInstanceByUid(*c.classId);
        ASSERT_NE(made, nullptr) << c.className;
        CmObject* object = cmObjectBehind(made);
        ASSERT_NE(object, nullptr) << c.className;
        EXPECT_STREQ(object->getClassName(), c.className);
        auto* event = static_cast<MMidiEvent*>(object);
        if (c.sysexFace) {
            EXPECT_EQ(made, static_cast<Krelthorn::IMidiSysex*>(static_cast<MMidiSysex*>(event)));
        } else {
            EXPECT_EQ(made, static_cast<Krelthorn::IMidiEvent*>(event));
        }
        EXPECT_DOUBLE_EQ(event->getStart(), -1.0);
        EXPECT_EQ(made->release(), 0u) << c.className;
    }
}

TEST(MMidiEventPlayback, ScaleStatusKeepsItsOwnLowBits) {
    CmRef<MScaleEvent> scale(new MScaleEvent);
    scale->setChannel(12u);
    scale->setStart(5.0);
    CmRef<PMidiEvent> playback(scale->createPlaybackEvent());
    ASSERT_TRUE(playback);
    EXPECT_EQ(playback->getRawStatus(), 0x16);
    CmRef<MMidiNote> note(new MMidiNote(60, 1));
    note->setChannel(12u);
    CmRef<PMidiEvent> notePlayback(note->createPlaybackEvent());
    ASSERT_TRUE(notePlayback);
    EXPECT_EQ(notePlayback->getRawStatus(), 0x9C);
}
