#include "vizo/source/project/mtrackevent.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame/source/base/fdependencies.h"
#include "frame/source/base/fmessage.h"
#include "frame/source/base/fmessenger.h"
#include "frame/source/gui/fcontroller.h"
#include "frame/source/gui/uintvalue.h"
#include "frame/source/storage/farchiveflags.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fattributexmlarchive.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "vizo/source/project/mcommand.h"
#include "vizo/source/project/mcontext.h"
#include "vizo/source/project/mlistnode.h"
#include "vizo/source/project/mpart.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/project/mtrack.h"
#include "vizo/source/project/trackloophandler.h"
#include "tests/vizo/source/project/documentroundtrip.h"
#include "tests/vizo/source/project/fakestudio.h"
#include "tests/vizo/source/project/faketransport.h"
#include "tests/vizo/source/project/nodewatcher.h"
#include "tests/vizo/source/project/testevents.h"
#include "tests/vizo/source/project/testtracks.h"

using Krelthorn::int32;
using Krelthorn::uint16;
using Krelthorn::uint32;

namespace {

// --- helpers ---

CmRef<MTestTrackEvent> trkMake(const char* name = "Track") {
    return CmRef<MTestTrackEvent>(new MTestTrackEvent(name));
}

std::vector<char> trkStoredBytes(CmObject* object) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    {
        FBinaryObjectArchive writer(stream.get(), true);
        EXPECT_TRUE(writer.writeObject(object));
        EXPECT_EQ(writer.getError(), kArchiveOk);
    }
    const auto* bytes = static_cast<const char*>(stream->getData());
    return std::vector<char>(bytes, bytes + stream->getSize());
}

// The track read from the bytes (null when refused) and the reader's error.
CmRef<MTrackEvent> trkReadBytes(const std::vector<char>& bytes, int32* error = nullptr) {
    CmRef<FMemoryStream> stream(
        new FMemoryStream(bytes.data(), static_cast<int32>(bytes.size()), true));
    FBinaryObjectArchive reader(stream.get(), false);
    CmObject* read = reader.readObject("MTrackEvent");
    if (error) *error = reader.getError();
    if (read && !read->isA("MTrackEvent")) {
        read->releaseCount();
        read = nullptr;
    }
    return CmRef<MTrackEvent>(static_cast<MTrackEvent*>(read));
}

std::string trkXmlText(MEvent& event) {
    CmRef<FAttributes> tree(new FAttributes);
    EXPECT_TRUE(event.storeAttributes(*tree));
    CmRef<FMemoryStream> stream(new FMemoryStream);
    {
        FAttributeXmlArchive writer(stream.get(), true);
        EXPECT_TRUE(writer.write("TrackDoc", *tree));
    }
    return std::string(static_cast<const char*>(stream->getData()),
                       static_cast<std::size_t>(stream->getSize()));
}

CmRef<FAttributes> trkThroughXml(FAttributes& tree) {
    CmRef<FAttributes> read = attributesThroughDocument(tree, "TrackDoc");
    return read ? read : CmRef<FAttributes>(new FAttributes);
}

// Sets the program-wide storage mode for a scope and puts the old word back.
class TrkStorageMode {
public:
    explicit TrkStorageMode(uint32 word) : saved(FArchiveFlags::get()) { FArchiveFlags::set(word); }
    ~TrkStorageMode() { FArchiveFlags::set(saved); }
    TrkStorageMode(const TrkStorageMode&) = delete;
    TrkStorageMode& operator=(const TrkStorageMode&) = delete;

private:
    uint32 saved;
};

// Bytes of an object archive written by hand, in the stream's (host) byte order.
class TrkBytes {
public:
    template <class T>
    TrkBytes& put(T value) {
        const char* raw = reinterpret_cast<const char*>(&value);
        bytes.insert(bytes.end(), raw, raw + sizeof value);
        return *this;
    }
    // A class name: 32-bit length with the terminating zero, then the bytes.
    TrkBytes& name(const char* text) {
        const auto length = static_cast<int32>(std::strlen(text) + 1);
        put(length);
        bytes.insert(bytes.end(), text, text + length);
        return *this;
    }
    TrkBytes& append(const std::vector<char>& more) {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }
    // An integer attribute entry: id, flags (integer), 64-bit value.
    TrkBytes& intEntry(uint32 id, Krelthorn::int64 value) {
        return put(id).put(uint16{0x0001}).put(value);
    }
    std::vector<char> bytes;
};

// A whole "MTrackEvent" object of a class version: the event base (class version 1,
// muted, start 1.5, length 4, no node, attributes 'Auto' = 2 and 'DrpC' = 5), an
// unconnected record, then `tail` (the version's own fields).
std::vector<char> trkFixture(uint16 version, const std::vector<char>& tail) {
    CmRef<MTrack> record(new MTrack);
    const std::vector<char> recordBytes = trkStoredBytes(record.get());

    TrkBytes body;
    body.put(uint16{MEvent::kMuted}).put(1.5).put(4.0).put(0.0);
    body.put(int32{0});  // no node
    body.put(int32{2});
    body.intEntry(MTrackEvent::kLaneModeId, 2).intEntry(MTrackEvent::kDropFlagsId, 5);
    body.append(recordBytes).append(tail);

    TrkBytes object;
    object.put(int32{-2}).name("MEvent").put(uint16{1});
    object.put(int32{-1}).name("MTrackEvent").put(version);
    object.put(static_cast<int32>(body.bytes.size())).append(body.bytes);
    return object.bytes;
}

// An object of a class no program knows, with a few bytes of data.
std::vector<char> trkUnknownObject(const char* className) {
    TrkBytes data;
    data.put(int32{0x11223344}).put(2.5);
    TrkBytes object;
    object.put(int32{-1}).name(className).put(uint16{1});
    object.put(static_cast<int32>(data.bytes.size())).append(data.bytes);
    return object.bytes;
}

// A leaf event with plain times.
class TrkTimedEvent : public TimedTestEvent {
public:
    using TimedTestEvent::TimedTestEvent;
    CmObject* clone() const override { return new TrkTimedEvent(*this); }
};

// A controller for the track's 'Ctrl' slot: one integer value by name.
class TrkController : public FController {
public:
    TrkController() : order(new UIntValue(0, 100)) {}
    UValue* getValue(const char* name) override {
        return name && std::strcmp(name, "viewOrderType") == 0 ? order.get() : nullptr;
    }
    void update(CmObject* changedObject, std::int32_t message) override {
        updates.push_back({changedObject, message});
    }
    CmRef<UIntValue> order;
    std::vector<std::pair<CmObject*, std::int32_t>> updates;
};

// A track bound to channel 1 of the fake device "Mixer", which is a mixer channel.
struct TrkBoundTrack {
    explicit TrkBoundTrack(FakeStudioScope& studio) {
        device = studio->addDevice<FakeDevice>("Mixer");
        channel = device->addChannel<FakeMixerChannel>(1, 0);
        CmRef<MTrack> record(new MTrack);
        PDeviceConnection& connection = record->getConnection();
        connection.type = PDeviceConnection::kTypeChannel;
        connection.deviceName.assignChars("Mixer");
        connection.channelId = 1;
        track = CmRef<MTestTrackEvent>(new MTestTrackEvent("Bound", record.get()));
    }
    FakeDevice* device = nullptr;
    FakeMixerChannel* channel = nullptr;
    CmRef<MTestTrackEvent> track;
};

}  // namespace

// --- construction and references ---

TEST(MTrackEventTest, HoldsOneReferenceToNodeAndRecordAndGivesThemBack) {
    CmRef<MListNode> node(new MListNode("Own"));
    CmRef<MTrack> record(new MTrack);
    {
        CmRef<MTrackEvent> track(new MTrackEvent(node.get(), record.get()));
        EXPECT_EQ(node->getRefCount(), 2);
        EXPECT_EQ(record->getRefCount(), 2);
        EXPECT_EQ(node->getPrimaryReferrer(), track.get());
        EXPECT_EQ(track->getLoopHandler()->getTrack(), track.get());
        EXPECT_EQ(track->getHeight(), 0u);
        EXPECT_EQ(track->getLaneMode(), 0);
    }
    EXPECT_EQ(node->getRefCount(), 1);
    EXPECT_EQ(record->getRefCount(), 1);
    EXPECT_EQ(node->getPrimaryReferrer(), nullptr);
}

TEST(MTrackEventTest, ClassRecordMakesAnEmptyTrack) {
    CmRef<CmObject> made(createObjectByName("MTrackEvent"));
    ASSERT_TRUE(made);
    auto* track = static_cast<MTrackEvent*>(made.get());
    EXPECT_EQ(track->getNode(), nullptr);
    EXPECT_EQ(track->getTrackRecord(), nullptr);
    EXPECT_TRUE(track->isTrack());
    EXPECT_NE(track->getLoopHandler(), nullptr);
}

TEST(MTrackEventTest, GenericCloneIsRefusedSoNoCountedMemberIsShared) {
    auto track = trkMake();
    const int32 nodeCount = track->getNode()->getRefCount();
    EXPECT_EQ(track->clone(), nullptr);
    EXPECT_EQ(track->copy(1), nullptr);
    EXPECT_EQ(track->copy(2), nullptr);
    EXPECT_EQ(track->getNode()->getRefCount(), nodeCount);
}

TEST(MTrackEventTest, ControllerProviderCloneTakesItsOwnReference) {
    auto track = trkMake();
    auto* controller = new TrkController;
    ASSERT_TRUE(track->setObjectAttributeById(MEvent::kControllerId, controller, 1,
                                              MEvent::kOptionNotStored | MEvent::kOptionNotCopied));
    CmRef<PTrackControllerProvider> provider(new PTrackControllerProvider(track.get()));
    EXPECT_EQ(provider->getTrackController(), static_cast<IController*>(controller));
    EXPECT_EQ(controller->getRefCount(), 2);

    CmRef<CmObject> copy(provider->clone());
    ASSERT_TRUE(copy);
    EXPECT_EQ(controller->getRefCount(), 3);
    provider.reset();
    EXPECT_EQ(controller->getRefCount(), 2);
    EXPECT_EQ(static_cast<PTrackControllerProvider*>(copy.get())->getTrackController(),
              static_cast<IController*>(controller));
    copy.reset();
    EXPECT_EQ(controller->getRefCount(), 1);
}

TEST(MTrackEventTest, ControllerProviderWithoutControllerAnswersNull) {
    PTrackControllerProvider none;
    EXPECT_EQ(none.getTrackController(), nullptr);
    auto track = trkMake();
    CmRef<PTrackControllerProvider> provider(new PTrackControllerProvider(track.get()));
    EXPECT_EQ(provider->getTrackController(), nullptr);
}

// --- attribute tree form ---

TEST(MTrackEventTest, HeightIsStoredOnlyWhenNeitherZeroNorDefault) {
    struct Row {
        uint32 height;
        bool stored;
    };
    for (const Row& row : {Row{0, false}, Row{35, false}, Row{36, true}, Row{120, true}}) {
        SCOPED_TRACE(row.height);
        auto track = trkMake();
        track->setHeight(row.height);
        CmRef<FAttributes> tree(new FAttributes);
        ASSERT_TRUE(track->storeAttributes(*tree));
        EXPECT_EQ(tree->hasAttribute("Height"), row.stored);
        if (row.stored) {
            EXPECT_EQ(tree->intValue("Height"), static_cast<Krelthorn::int64>(row.height));
        }
    }
}

TEST(MTrackEventTest, HeightZeroOrMissingRestoresAsDefault) {
    struct Row {
        const char* label;
        bool present;
        Krelthorn::int64 stored;
        uint32 expected;
    };
    for (const Row& row : {Row{"missing", false, 0, 35}, Row{"zero", true, 0, 35},
                           Row{"negative", true, -4, 35}, Row{"given", true, 48, 48}}) {
        SCOPED_TRACE(row.label);
        auto source = trkMake();
        CmRef<FAttributes> tree(new FAttributes);
        ASSERT_TRUE(source->storeAttributes(*tree));
        tree->removeAttribute("Height");
        if (row.present) tree->setInt("Height", row.stored);
        auto target = trkMake();
        target->setHeight(77);
        ASSERT_TRUE(target->restoreAttributes(*tree));
        EXPECT_EQ(target->getHeight(), row.expected);
    }
}

TEST(MTrackEventTest, HeightIsLeftAloneWhilePresetModeIsOn) {
    auto source = trkMake();
    source->setHeight(50);
    CmRef<FAttributes> tree(new FAttributes);
    {
        TrkStorageMode mode(FArchiveFlags::kSettingsOnly);
        ASSERT_TRUE(source->storeAttributes(*tree));
    }
    EXPECT_FALSE(tree->hasAttribute("Height"));

    tree->setInt("Height", 60);
    auto target = trkMake();
    target->setHeight(80);
    {
        TrkStorageMode mode(FArchiveFlags::kSettingsOnly);
        ASSERT_TRUE(target->restoreAttributes(*tree));
    }
    EXPECT_EQ(target->getHeight(), 80u);
}

TEST(MTrackEventTest, DelayIsStoredOnlyWhenNotZero) {
    auto track = trkMake();
    CmRef<FAttributes> plain(new FAttributes);
    ASSERT_TRUE(track->storeAttributes(*plain));
    EXPECT_FALSE(plain->hasAttribute("Delay"));

    track->setDelay(0.25);
    CmRef<FAttributes> delayed(new FAttributes);
    ASSERT_TRUE(track->storeAttributes(*delayed));
    EXPECT_DOUBLE_EQ(delayed->floatValue("Delay"), 0.25);

    auto target = trkMake();
    target->setDelay(0.7);
    ASSERT_TRUE(target->restoreAttributes(*plain));
    EXPECT_EQ(target->getDelay(), 0.0);
}

TEST(MTrackEventTest, RestoringWithoutAnyRecordFails) {
    CmRef<FAttributes> tree(new FAttributes);
    tree->setFloat("Start", 2.0);
    CmRef<MTrackEvent> empty(new MTrackEvent);
    EXPECT_FALSE(empty->restoreAttributes(*tree));
    EXPECT_EQ(empty->getTrackRecord(), nullptr);
}

TEST(MTrackEventTest, XmlRoundTripGivesAnEmptyTrackItsOwnRecord) {
    auto source = trkMake("Lead");
    source->setHeight(64);
    source->setDelay(-0.125);
    source->getTrackRecord()->getConnection().type = PDeviceConnection::kTypeDevice;
    source->getTrackRecord()->getConnection().deviceName.assignChars("Synth");
    CmRef<FAttributes> tree(new FAttributes);
    ASSERT_TRUE(source->storeAttributes(*tree));
    CmRef<FAttributes> read = trkThroughXml(*tree);

    CmRef<MTrackEvent> restored(new MTrackEvent);
    ASSERT_TRUE(restored->restoreAttributes(*read));
    ASSERT_NE(restored->getTrackRecord(), nullptr);
    EXPECT_NE(restored->getTrackRecord(), source->getTrackRecord());
    EXPECT_EQ(restored->getTrackRecord()->getConnection().type, PDeviceConnection::kTypeDevice);
    EXPECT_STREQ(restored->getTrackRecord()->getConnection().deviceName.getText(), "Synth");
    EXPECT_EQ(restored->getHeight(), 64u);
    EXPECT_EQ(restored->getDelay(), -0.125);
    ASSERT_NE(restored->getNode(), nullptr);
    EXPECT_STREQ(restored->getName(), "Lead");
}

TEST(MTrackEventTest, ExistingRecordRestoresItselfInPlace) {
    auto source = trkMake();
    source->getTrackRecord()->getConnection().type = PDeviceConnection::kTypeDevice;
    source->getTrackRecord()->getConnection().deviceName.assignChars("Drums");
    CmRef<FAttributes> tree(new FAttributes);
    ASSERT_TRUE(source->storeAttributes(*tree));

    for (bool throughXml : {false, true}) {
        SCOPED_TRACE(throughXml);
        CmRef<FAttributes> read = throughXml ? trkThroughXml(*tree) : CmRef<FAttributes>::share(tree.get());
        auto target = trkMake();
        MTrack* own = target->getTrackRecord();
        ASSERT_TRUE(target->restoreAttributes(*read));
        EXPECT_EQ(target->getTrackRecord(), own);
        EXPECT_EQ(own->getConnection().type, PDeviceConnection::kTypeDevice);
        EXPECT_STREQ(own->getConnection().deviceName.getText(), "Drums");
    }
}

TEST(MTrackEventTest, RestoringFromALiveTreeNeverSharesTheSourceRecord) {
    auto source = trkMake();
    CmRef<FAttributes> tree(new FAttributes);
    ASSERT_TRUE(source->storeAttributes(*tree));
    CmRef<MTrackEvent> restored(new MTrackEvent);
    ASSERT_TRUE(restored->restoreAttributes(*tree));
    ASSERT_NE(restored->getTrackRecord(), nullptr);
    EXPECT_NE(restored->getTrackRecord(), source->getTrackRecord());
}

TEST(MTrackEventTest, RestoringAMutedTrackSetsTheRecordsMuteMirror) {
    auto source = trkMake();
    source->setMuted(true);
    CmRef<FAttributes> tree(new FAttributes);
    ASSERT_TRUE(source->storeAttributes(*tree));
    CmRef<FAttributes> read = trkThroughXml(*tree);
    auto target = trkMake();
    ASSERT_TRUE(target->restoreAttributes(*read));
    EXPECT_TRUE(target->isMutedFlag());
    EXPECT_TRUE(target->getTrackRecord()->getRecordFlags() & MTrack::kMuted);
}

// --- binary form ---

TEST(MTrackEventTest, BinaryRoundTripKeepsTheTracksMembers) {
    auto source = trkMake("Keys");
    source->setLaneMode(2);
    source->setHeight(44);
    source->setDelay(0.5);
    source->setStart(3.0);
    source->setSelected(true);
    source->setMuted(true);
    source->setExtraState(true);
    source->setIntIdAttribute(mEventAttributeId("Keep"), 9);

    const std::vector<char> bytes = trkStoredBytes(source.get());
    // The binary form's temporary entries are gone from the source again.
    EXPECT_FALSE(source->hasAttributeById(MTrackEvent::kLaneModeId));
    EXPECT_FALSE(source->hasAttributeById(MTrackEvent::kDropFlagsId));

    int32 error = -1;
    CmRef<MTrackEvent> read = trkReadBytes(bytes, &error);
    ASSERT_TRUE(read);
    EXPECT_EQ(error, kArchiveOk);
    EXPECT_STREQ(read->getClassName(), "MTestTrackEvent");
    EXPECT_EQ(read->getLaneMode(), 2);
    EXPECT_EQ(read->getHeight(), 44u);
    EXPECT_EQ(read->getDelay(), 0.5);
    EXPECT_EQ(read->getStart(), 3.0);
    EXPECT_TRUE(read->isSelectedFlag());  // a track stores its selection
    EXPECT_TRUE(read->isMutedFlag());
    EXPECT_FALSE(read->getFlags() & MEvent::kExtraState);
    EXPECT_EQ(read->intAttributeById(mEventAttributeId("Keep")), 9);
    EXPECT_FALSE(read->hasAttributeById(MTrackEvent::kLaneModeId));
    EXPECT_FALSE(read->hasAttributeById(MTrackEvent::kDropFlagsId));
    ASSERT_NE(read->getTrackRecord(), nullptr);
    EXPECT_NE(read->getTrackRecord(), source->getTrackRecord());
    EXPECT_TRUE(read->getTrackRecord()->getRecordFlags() & MTrack::kMuted);
    ASSERT_NE(read->getNode(), nullptr);
    EXPECT_STREQ(read->getName(), "Keys");
}

TEST(MTrackEventTest, GeneratedFixturesOfEveryVersionRead) {
    struct Row {
        const char* label;
        uint16 version;
        std::vector<char> tail;
        uint32 height;
        double delay;
        bool hasColor;
        Krelthorn::int64 color;
    };
    const std::vector<Row> rows = {
        {"version 0", 0, {}, 0, 0.0, false, 0},
        {"version 1, no colour", 1, TrkBytes().put(uint32{0}).put(uint32{40}).bytes, 40, 0.0,
         false, 0},
        {"version 1, colour", 1, TrkBytes().put(uint32{0x123456}).put(uint32{41}).bytes, 41,
         0.0, true, 0x123456},
        {"version 2, no automation", 2,
         TrkBytes().put(uint32{42}).put(0.75).put(int32{0}).bytes, 42, 0.75, false, 0},
        {"version 2, automation skipped", 2,
         TrkBytes().put(uint32{43}).put(-0.5).append(trkUnknownObject("MAutomationNode")).bytes,
         43, -0.5, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        int32 error = -1;
        CmRef<MTrackEvent> read = trkReadBytes(trkFixture(row.version, row.tail), &error);
        ASSERT_TRUE(read);
        EXPECT_EQ(error, kArchiveOk);
        EXPECT_EQ(read->getStart(), 1.5);
        EXPECT_EQ(read->getLaneMode(), 2);
        EXPECT_FALSE(read->hasAttributeById(MTrackEvent::kLaneModeId));
        EXPECT_FALSE(read->hasAttributeById(MTrackEvent::kDropFlagsId));
        ASSERT_NE(read->getTrackRecord(), nullptr);
        EXPECT_TRUE(read->getTrackRecord()->getRecordFlags() & MTrack::kMuted);
        EXPECT_EQ(read->getHeight(), row.height);
        EXPECT_EQ(read->getDelay(), row.delay);
        EXPECT_EQ(read->getAutomationNode(), nullptr);
        EXPECT_EQ(read->hasAttributeById(MEvent::kColorId), row.hasColor);
        Krelthorn::int32 rgb = 0;
        if (row.hasColor) {
            EXPECT_EQ(read->getColor(rgb), Krelthorn::kResultOk);
            EXPECT_EQ(rgb, row.color);
        }
    }
}

TEST(MTrackEventTest, TruncatedFixturesFailWithoutATrack) {
    const std::vector<char> whole =
        trkFixture(2, TrkBytes().put(uint32{42}).put(0.75).put(int32{0}).bytes);
    ASSERT_TRUE(trkReadBytes(whole));
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        const std::vector<char> part(whole.begin(), whole.begin() + static_cast<long>(cut));
        int32 error = kArchiveOk;
        CmRef<MTrackEvent> read = trkReadBytes(part, &error);
        EXPECT_TRUE(!read || error != kArchiveOk);
    }
}

TEST(MTrackEventTest, ABodyShorterThanItsVersionFails) {
    // A version 2 object whose data ends after the record: height and delay are missing.
    int32 error = kArchiveOk;
    CmRef<MTrackEvent> read = trkReadBytes(trkFixture(2, {}), &error);
    EXPECT_TRUE(!read || error != kArchiveOk);
}

// --- copy (0) ---

TEST(MTrackEventTest, CopyZeroDuplicatesTheWholeTrack) {
    auto source = trkMake("Strings");
    source->setHeight(52);
    source->setDelay(0.3);
    source->setIntIdAttribute(mEventAttributeId("Keep"), 4);
    source->setIntIdAttribute(mEventAttributeId("Tmp1"), 5, MEvent::kOptionNotCopied);
    auto* part = new MPartEvent;
    part->setStart(2.0);
    part->setLength(1.0);
    ASSERT_TRUE(source->getNode()->addEvent(part));
    const std::string xmlBefore = trkXmlText(*source);
    const uint32 modeBefore = FArchiveFlags::get();

    CmRef<MEvent> copied(source->copy(0));
    ASSERT_TRUE(copied);
    ASSERT_TRUE(copied->isA("MTestTrackEvent"));
    auto* copy = static_cast<MTrackEvent*>(copied.get());

    EXPECT_NE(copy->getTrackRecord(), nullptr);
    EXPECT_NE(copy->getTrackRecord(), source->getTrackRecord());
    ASSERT_NE(copy->getNode(), nullptr);
    EXPECT_NE(copy->getNode(), source->getNode());
    EXPECT_EQ(copy->getNode()->getPrimaryReferrer(), copy);
    ASSERT_EQ(copy->getNode()->getEventCount(), 1);
    EXPECT_NE(copy->getNode()->getEvent(0), part);
    EXPECT_EQ(copy->getNode()->getEvent(0)->getStart(), 2.0);
    EXPECT_STREQ(copy->getName(), "Strings");
    EXPECT_EQ(copy->getHeight(), 52u);
    EXPECT_EQ(copy->getDelay(), 0.3);
    EXPECT_EQ(copy->intAttributeById(mEventAttributeId("Keep")), 4);
    EXPECT_FALSE(copy->hasAttributeById(mEventAttributeId("Tmp1")));
    EXPECT_NE(copy->getLoopHandler(), source->getLoopHandler());
    EXPECT_EQ(copy->getLoopHandler()->getTrack(), copy);

    EXPECT_EQ(trkXmlText(*source), xmlBefore);
    EXPECT_EQ(FArchiveFlags::get(), modeBefore);
    EXPECT_EQ(source->getNode()->getEventCount(), 1);
    EXPECT_TRUE(source->hasAttributeById(mEventAttributeId("Tmp1")));
}

// --- activation with the studio ---

TEST(MTrackEventTest, ActivationReconcilesTheChannelsSelection) {
    struct Row {
        const char* label;
        double channelValue;
        bool trackSelected;
        double expected;
        int sets;
    };
    for (const Row& row : {Row{"channel selected, track not", 1.0, false, 0.0, 1},
                           Row{"track selected, channel not", 0.0, true, 1.0, 1},
                           Row{"both selected", 1.0, true, 1.0, 0},
                           Row{"neither", 0.0, false, 0.0, 0}}) {
        SCOPED_TRACE(row.label);
        FakeStudioScope studio;
        TrkBoundTrack bound(studio);
        FakeChannelParameter* selection = bound.channel->selected.get();
        selection->kind = 1;
        selection->value = row.channelValue;
        bound.track->setSelected(row.trackSelected);

        ASSERT_TRUE(bound.track->activate());
        EXPECT_EQ(selection->value, row.expected);
        EXPECT_EQ(selection->sets, row.sets);
        EXPECT_EQ(bound.track->getObjectAttributeById(MTrackEvent::kSelectionParameterId),
                  selection);
        EXPECT_EQ(bound.channel->trackEvent, bound.track.get());
        EXPECT_EQ(bound.channel->loopHandler, bound.track->getLoopHandler());
        ASSERT_NE(bound.channel->controllerProvider, nullptr);
        EXPECT_EQ(static_cast<PTrackControllerProvider*>(bound.channel->controllerProvider)->getTrack(),
                  bound.track.get());
        ASSERT_TRUE(bound.track->deactivate());
    }
}

TEST(MTrackEventTest, ASelectionParameterOfAnotherKindIsNotFollowed) {
    FakeStudioScope studio;
    TrkBoundTrack bound(studio);
    bound.channel->selected->kind = 0;
    bound.channel->selected->value = 1.0;
    ASSERT_TRUE(bound.track->activate());
    EXPECT_FALSE(bound.track->hasAttributeById(MTrackEvent::kSelectionParameterId));
    EXPECT_EQ(bound.channel->selected->sets, 0);
    EXPECT_EQ(bound.channel->trackEvent, bound.track.get());
    bound.track->deactivate();
}

TEST(MTrackEventTest, DeactivationUnbindsAndMarksAFrozenTrack) {
    for (bool frozen : {false, true}) {
        SCOPED_TRACE(frozen);
        FakeStudioScope studio;
        TrkBoundTrack bound(studio);
        bound.channel->selected->kind = 1;
        bound.channel->stateFlags = frozen ? PDeviceNode::kStateFrozen : 0u;
        ASSERT_TRUE(bound.track->activate());
        EXPECT_EQ(bound.track->isFrozen(), frozen);

        ASSERT_TRUE(bound.track->deactivate());
        EXPECT_EQ(bound.channel->trackEvent, nullptr);
        EXPECT_EQ(bound.channel->controllerProvider, nullptr);
        EXPECT_EQ(bound.channel->loopHandler, nullptr);
        EXPECT_FALSE(bound.track->hasAttributeById(MTrackEvent::kSelectionParameterId));
        EXPECT_FALSE(bound.track->getTrackRecord()->isActive());
        EXPECT_EQ(bound.track->hasAttributeById(MTrackEvent::kFrozenId), frozen);
        // Unbound, the mark answers for the device.
        EXPECT_EQ(bound.track->isFrozen(), frozen);
        EXPECT_EQ(bound.track->isModifiable(), !frozen);

        // The next activation drops the mark again.
        bound.channel->stateFlags = 0;
        ASSERT_TRUE(bound.track->activate());
        EXPECT_FALSE(bound.track->hasAttributeById(MTrackEvent::kFrozenId));
        bound.track->deactivate();
    }
}

TEST(MTrackEventTest, AParameterGoingAwayIsForgotten) {
    FakeStudioScope studio;
    TrkBoundTrack bound(studio);
    bound.channel->selected->kind = 1;
    ASSERT_TRUE(bound.track->activate());
    bound.track->update(bound.channel->selected.get(), kCmDestroyed);
    EXPECT_FALSE(bound.track->hasAttributeById(MTrackEvent::kSelectionParameterId));
    bound.track->deactivate();
}

TEST(MTrackEventTest, SelectingAnActiveTrackArmsItsChannel) {
    FakeStudioScope studio;
    TrkBoundTrack bound(studio);
    const bool savedSwitch = MTrackEvent::recordFollowsSelection();
    MTrackEvent::setRecordFollowsSelection(true);
    ASSERT_TRUE(bound.track->activate());
    FakeChannelParameter* arm = bound.channel->recordEnable.get();

    bound.track->setSelected(true);
    EXPECT_EQ(arm->value, 1.0);
    bound.track->setSelected(false);
    EXPECT_EQ(arm->value, 0.0);

    arm->enabled = false;
    const int setsBefore = arm->sets;
    bound.track->setSelected(true);
    EXPECT_EQ(arm->sets, setsBefore);

    MTrackEvent::setRecordFollowsSelection(false);
    arm->enabled = true;
    bound.track->setSelected(false);
    EXPECT_EQ(arm->sets, setsBefore);

    MTrackEvent::setRecordFollowsSelection(savedSwitch);
    bound.track->deactivate();
}

TEST(MTrackEventTest, ATrackWithoutStudioActivatesWithoutBinding) {
    auto track = trkMake();
    EXPECT_TRUE(track->activate());
    EXPECT_TRUE(track->getTrackRecord()->isActive());
    EXPECT_FALSE(track->hasAttributeById(MTrackEvent::kSelectionParameterId));
    EXPECT_TRUE(track->deactivate());
    EXPECT_FALSE(track->getTrackRecord()->isActive());
}

// --- messages ---

TEST(MTrackEventTest, MessagesAboutTheDevice) {
    FakeStudioScope studio;
    TrkBoundTrack bound(studio);
    ASSERT_TRUE(bound.track->activate());
    FakeDevice* other = studio->addDevice<FakeDevice>("Other");

    CmRef<FMessage> hasOutput(new FMessage("HasOutput"));
    hasOutput->setObject("Device", bound.channel, false);
    EXPECT_EQ(bound.track->handleMessage(hasOutput.get()), 1);
    hasOutput->setObject("Device", other, false);
    EXPECT_EQ(bound.track->handleMessage(hasOutput.get()), 0);

    CmRef<FMessage> updateState(new FMessage("UpdateState"));
    bound.channel->calls.clear();
    EXPECT_EQ(bound.track->handleMessage(updateState.get()), 1);
    EXPECT_EQ(bound.channel->calls, std::vector<std::string>{"handleMessage"});

    CmRef<FMessage> unknown(new FMessage("SomethingElse"));
    EXPECT_EQ(bound.track->handleMessage(unknown.get()), 0);
    bound.track->deactivate();
}

TEST(MTrackEventTest, RemoveSubeventAttribReachesEveryEvent) {
    auto track = trkMake();
    const uint32 id = mEventAttributeId("Mark");
    for (double start : {1.0, 2.0, 3.0}) {
        auto* part = new MPartEvent;
        part->setStart(start);
        part->setIntIdAttribute(id, 1);
        part->setIntIdAttribute(mEventAttributeId("Stay"), 2);
        ASSERT_TRUE(track->getNode()->addEvent(part));
    }
    CmRef<FMessage> message(new FMessage("RemoveSubeventAttrib"));
    message->setInt("AttrID", static_cast<Krelthorn::int64>(id));
    EXPECT_EQ(track->handleMessage(message.get()), 1);
    for (int32 i = 0; i < 3; ++i) {
        EXPECT_FALSE(track->getNode()->getEvent(i)->hasAttributeById(id));
        EXPECT_TRUE(track->getNode()->getEvent(i)->hasAttributeById(mEventAttributeId("Stay")));
    }
}

// --- folders ---

TEST(MTrackEventTest, ParentFolderIsTheNearestOrTheOutermost) {
    CmRef<MTestFolderTrackEvent> outer(new MTestFolderTrackEvent("Outer"));
    auto* inner = new MTestFolderTrackEvent("Inner");
    ASSERT_TRUE(outer->addTrack(inner));
    auto* track = new MTestTrackEvent("Deep");
    ASSERT_TRUE(inner->addTrack(track));

    EXPECT_EQ(track->getParentFolder(false), inner);
    EXPECT_EQ(track->getParentFolder(true), outer.get());
    EXPECT_EQ(inner->getParentFolder(false), outer.get());
    EXPECT_EQ(outer->getParentFolder(true), nullptr);
    auto loose = trkMake();
    EXPECT_EQ(loose->getParentFolder(false), nullptr);
}

// --- locks, flags, time ---

TEST(MTrackEventTest, LocksAndModifiability) {
    struct Row {
        const char* label;
        std::uint32_t eventFlags;
        bool externalLock;
        bool frozenMark;
        bool locked;
        bool modifiable;
    };
    for (const Row& row : {Row{"free", 0, false, false, false, true},
                           Row{"external lock", 0, true, false, true, true},
                           Row{"frozen", 0, false, true, true, false},
                           Row{"edits locked", MEvent::kEditsLocked, false, false, true, false},
                           Row{"delete inhibited", MEvent::kDeleteInhibited, false, false, false,
                               false}}) {
        SCOPED_TRACE(row.label);
        auto track = trkMake();
        if (row.eventFlags) {
            CmRef<FAttributes> tree(new FAttributes);
            ASSERT_TRUE(track->storeAttributes(*tree));
            tree->setInt("Flags", row.eventFlags);
            ASSERT_TRUE(track->restoreAttributes(*tree));
        }
        track->setExternalLock(row.externalLock);
        if (row.frozenMark) track->setIntIdAttribute(MTrackEvent::kFrozenId, 1);
        EXPECT_EQ(track->isLocked(), row.locked);
        EXPECT_EQ(track->isModifiable(), row.modifiable);
    }
}

TEST(MTrackEventTest, StoredFlagsIncludeTheSelection) {
    auto track = trkMake();
    EXPECT_EQ(track->getStoredFlagsMask(), 0x7BFBu);
}

TEST(MTrackEventTest, LoopAppliesOnlyWhileOnAndNotLocating) {
    FakeTransportScope transport;
    auto track = trkMake();
    EXPECT_FALSE(track->loopApplies());
    track->setLoopActive(true);
    EXPECT_TRUE(track->loopApplies());
    transport->state = TGTransport::kLocating;
    EXPECT_FALSE(track->loopApplies());
    transport->state = TGTransport::kRunning;
    EXPECT_TRUE(track->loopApplies());
    track->setLoopActive(false);
    EXPECT_FALSE(track->loopApplies());
}

TEST(MTrackEventTest, MapTimeFollowsTheTransportAndTheTrackLoop) {
    FakeTransportScope transport;
    transport->clockOffset = 0.5;
    transport->leftLocator = 2.0;
    transport->rightLocator = 6.0;
    transport->cycle = true;
    auto track = trkMake();

    // Plain: the time conversion alone.
    EXPECT_DOUBLE_EQ(track->mapTime(7.0, true), 7.5);
    // Otherwise the cycle jumps first, except in run mode 1.
    EXPECT_DOUBLE_EQ(track->mapTime(7.0, false), 3.5);
    transport->runMode = 1;
    EXPECT_DOUBLE_EQ(track->mapTime(7.0, false), 7.5);

    // With the track loop: 1920-5760 ticks at 960 ticks a second is 2-6 s, anchor 0.
    transport->runMode = 0;
    transport->cycle = false;
    transport->clockOffset = 0.0;
    track->getLoopHandler()->setLoop(true, 2.0, 6.0);
    track->getLoopHandler()->setAnchor(0.0);
    ASSERT_TRUE(track->loopApplies());
    EXPECT_DOUBLE_EQ(track->mapTime(10.0, true), 4.0);  // tick 9600 -> 3840
}

TEST(MTrackEventTest, MapTimeWithoutTransportIsTheTime) {
    auto track = trkMake();
    EXPECT_EQ(track->mapTime(12.25, false), 12.25);
}

TEST(MTrackEventTest, FitToCycleTrimsStartAndEnd) {
    FakeTransportScope transport;
    transport->leftLocator = 2.0;
    transport->rightLocator = 6.0;
    auto track = trkMake();
    CmRef<MContext> context(new MContext);
    CmRef<TrkTimedEvent> event(new TrkTimedEvent(3.0, 5.0));

    // Cycle off: nothing moves.
    track->fitStartToCycle(context.get(), event.get());
    track->fitEndToCycle(context.get(), event.get());
    EXPECT_EQ(event->start, 3.0);
    EXPECT_EQ(event->length, 5.0);

    transport->cycle = true;
    track->fitStartToCycle(context.get(), event.get());
    EXPECT_DOUBLE_EQ(event->start, 2.0);
    EXPECT_DOUBLE_EQ(event->start + event->length, 8.0);  // the end stays
    EXPECT_DOUBLE_EQ(event->offset, -1.0);                 // and so does the content
    track->fitEndToCycle(context.get(), event.get());
    EXPECT_DOUBLE_EQ(event->start + event->length, 6.0);

    // An event starting before the cycle keeps its start; an end never goes below 0.
    CmRef<TrkTimedEvent> early(new TrkTimedEvent(1.0, 0.5));
    track->fitStartToCycle(context.get(), early.get());
    EXPECT_EQ(early->start, 1.0);
    CmRef<TrkTimedEvent> late(new TrkTimedEvent(7.0, 0.5));
    track->fitEndToCycle(context.get(), late.get());
    EXPECT_EQ(late->length, 0.0);
}

TEST(MTrackEventTest, MuteMirrorsIntoTheRecordAndMarksTheNode) {
    auto track = trkMake();
    MDataNode* node = track->getNode();
    NodeWatcher watcher;
    double start = -1.0;
    double end = -1.0;
    bool extentSeen = false;
    watcher.onUpdate = [&](CmObject* sender) {
        if (sender == node) extentSeen = node->getExtent(start, end);
    };
    NodeWatching watching(node, watcher);

    track->setMuted(true);
    FDependencies::getInstance()->flushDeferred();
    EXPECT_TRUE(track->isMutedFlag());
    EXPECT_TRUE(track->getTrackRecord()->getRecordFlags() & MTrack::kMuted);
    ASSERT_TRUE(extentSeen);
    EXPECT_EQ(start, 0.0);
    EXPECT_EQ(end, 2592000.0);

    track->setMuted(false);
    EXPECT_FALSE(track->getTrackRecord()->getRecordFlags() & MTrack::kMuted);
}

TEST(MTrackEventTest, TemporaryChangePostsAndDestructionCancels) {
    auto track = trkMake();
    auto* receiver = static_cast<Krelthorn::FUnknown*>(static_cast<CmObject*>(track.get()));
    track->setTemporary(true);
    EXPECT_TRUE(track->isTemporary());
    EXPECT_TRUE(gMessenger->isPending(receiver));
    gMessenger->deliverPosted();
    EXPECT_FALSE(gMessenger->isPending(receiver));

    track->setTemporary(false);
    EXPECT_TRUE(gMessenger->isPending(receiver));
    track.reset();
    EXPECT_FALSE(gMessenger->isPending(receiver));
    gMessenger->deliverPosted();  // nothing may reach the gone track
}

TEST(MTrackEventTest, NotificationsWidenTheNodesChangedRange) {
    struct Row {
        const char* label;
        std::int16_t laneMode;
        bool fromDevice;
        double expectedEnd;  // 0: nothing changes
    };
    for (const Row& row : {Row{"node, lanes", 1, false, 2147483647.0},
                           Row{"node, no lanes", 0, false, 0.0},
                           Row{"device content", 0, true, 9e15}}) {
        SCOPED_TRACE(row.label);
        auto track = trkMake();
        MDataNode* node = track->getNode();
        track->setLaneMode(row.laneMode);
        NodeWatcher watcher;
        double start = -1.0;
        double end = 0.0;
        watcher.onUpdate = [&](CmObject* sender) {
            if (sender == node) node->getExtent(start, end);
        };
        NodeWatching watching(node, watcher);
        if (row.fromDevice) {
            CmRef<FakeDeviceNode> device(new FakeDeviceNode("Synth"));
            track->update(device.get(), 1024);
            FDependencies::getInstance()->flushDeferred();
        } else {
            track->update(node, kCmChanged);
            node->getExtent(start, end);
        }
        EXPECT_EQ(end, row.expectedEnd);
        if (row.expectedEnd != 0.0) {
            EXPECT_EQ(start, 0.0);
        }
    }
}

TEST(MTrackEventTest, LengthInAProjectIsTheProjectsLength) {
    CmRef<MRoot> root(new MRoot(nullptr));
    auto track = trkMake();
    track->setLength(5.0);
    EXPECT_EQ(track->getLength(), 5.0);

    track->setRoot(root.get());
    EXPECT_EQ(track->getTrackRecord()->getRoot(), root.get());
    root->setLength(120.0);
    EXPECT_DOUBLE_EQ(track->getLength(), 120.0);
    track->getNode()->setDomain(TTimeDomain(10, 1000.0));  // milliseconds
    EXPECT_DOUBLE_EQ(track->getLength(), 120000.0);

    track->setRoot(nullptr);
    EXPECT_EQ(track->getLength(), 5.0);
    EXPECT_EQ(track->getTrackRecord()->getRoot(), nullptr);
}

TEST(MTrackEventTest, TotalDelayAddsTheDeviceDelay) {
    auto track = trkMake();
    track->setDelay(0.25);
    track->getTrackRecord()->setDeviceDelay(0.5);
    EXPECT_DOUBLE_EQ(track->totalDelay(), 0.75);
    CmRef<MTrackEvent> empty(new MTrackEvent);
    empty->setDelay(0.25);
    EXPECT_DOUBLE_EQ(empty->totalDelay(), 0.25);
}

TEST(MTrackEventTest, InPlaceEditingMark) {
    auto track = trkMake();
    EXPECT_FALSE(track->isInPlaceEditing());
    track->setInPlaceEditing(true);
    EXPECT_TRUE(track->isInPlaceEditing());
    EXPECT_EQ(track->intAttributeById(MTrackEvent::kInPlaceId), 1);
    // An open editor belongs to this session, not to a file or a duplicate.
    CmRef<MEvent> copied(track->copy(0));
    ASSERT_TRUE(copied);
    EXPECT_FALSE(static_cast<MTrackEvent*>(copied.get())->isInPlaceEditing());
    CmRef<MTrackEvent> read = trkReadBytes(trkStoredBytes(track.get()));
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->isInPlaceEditing());
    track->setIntIdAttribute(MTrackEvent::kInPlaceId, 0);
    EXPECT_FALSE(track->isInPlaceEditing());
    track->setInPlaceEditing(false);
    EXPECT_FALSE(track->hasAttributeById(MTrackEvent::kInPlaceId));
}

TEST(MTrackEventTest, ViewOrderTypeGoesToTheController) {
    auto track = trkMake();
    EXPECT_FALSE(track->setViewOrderType(3));
    auto* controller = new TrkController;
    ASSERT_TRUE(track->setObjectAttributeById(MEvent::kControllerId, controller, 1,
                                              MEvent::kOptionNotStored | MEvent::kOptionNotCopied));
    EXPECT_TRUE(track->setViewOrderType(3));
    EXPECT_EQ(controller->order->getInt(), 3);
    ASSERT_EQ(controller->updates.size(), 1u);
    EXPECT_EQ(controller->updates[0].first, controller->order.get());
    EXPECT_EQ(controller->updates[0].second, 1);
}

// --- the track face ---

TEST(MTrackEventTest, TrackIdsReachTheTrackFaceAndProjectIdsTheEventFace) {
    auto track = trkMake();
    void* face = nullptr;
    ASSERT_EQ(track->queryInterface(Krelthorn::ITrack2::iid, &face), Krelthorn::kResultOk);
    EXPECT_EQ(face, static_cast<Krelthorn::ITrack2*>(track.get()));
    static_cast<Krelthorn::ITrack2*>(face)->release();
    ASSERT_EQ(track->queryInterface(Krelthorn::ITrack::iid, &face), Krelthorn::kResultOk);
    EXPECT_EQ(face, static_cast<Krelthorn::ITrack*>(static_cast<Krelthorn::ITrack2*>(track.get())));
    static_cast<Krelthorn::ITrack*>(face)->release();

    for (const auto* iid : {&Krelthorn::IProjectObject::iid, &Krelthorn::IProjectObject2::iid}) {
        ASSERT_EQ(track->queryInterface(*iid, &face), Krelthorn::kResultOk);
        EXPECT_EQ(face, static_cast<Krelthorn::IProjectObject2*>(track.get()));
        static_cast<Krelthorn::IProjectObject2*>(face)->release();
    }
    EXPECT_EQ(track->getRefCount(), 1);
}

TEST(MTrackEventTest, TimeLinearFollowsTheNodesDomain) {
    FakeTransportScope transport;
    auto track = trkMake();
    EXPECT_EQ(track->isTimeLinear(), 1);
    track->getNode()->setDomain(transport->getMusicalDomain());
    EXPECT_EQ(track->isTimeLinear(), 0);
    CmRef<MTrackEvent> empty(new MTrackEvent);
    EXPECT_EQ(empty->isTimeLinear(), 1);
}

TEST(MTrackEventTest, RangeAnswersTheNodesExtentInSeconds) {
    double start = -1.0;
    double end = -1.0;
    CmRef<MTrackEvent> empty(new MTrackEvent);
    EXPECT_EQ(empty->getRange(start, end), 1);
    auto track = trkMake();
    EXPECT_EQ(track->getRange(start, end), 1);
    track->getNode()->extendExtent(1.0, 3.0, false);
    EXPECT_EQ(track->getRange(start, end), 0);
    EXPECT_EQ(start, 1.0);
    EXPECT_EQ(end, 3.0);
    track->getNode()->setDomain(TTimeDomain(10, 1000.0));  // milliseconds
    EXPECT_EQ(track->getRange(start, end), 0);
    EXPECT_DOUBLE_EQ(start, 0.001);
    EXPECT_DOUBLE_EQ(end, 0.003);
}

TEST(MTrackEventTest, ParameterComesFromTheTracksController) {
    auto track = trkMake();
    EXPECT_EQ(track->getParameter("viewOrderType"), nullptr);
    auto* controller = new TrkController;
    ASSERT_TRUE(track->setObjectAttributeById(MEvent::kControllerId, controller, 1,
                                              MEvent::kOptionNotStored | MEvent::kOptionNotCopied));
    Krelthorn::IParameter* parameter = track->getParameter("viewOrderType");
    ASSERT_NE(parameter, nullptr);
    controller->order->setInt(6);
    EXPECT_EQ(parameter->getValue(), 6);
    EXPECT_EQ(track->getParameter("other"), nullptr);
    EXPECT_EQ(track->getParameter(nullptr), nullptr);
}

TEST(MTrackEventTest, InterfaceSelectionRunsTheEventOperation) {
    auto track = trkMake();
    auto* face = static_cast<Krelthorn::IProjectObject2*>(track.get());
    EXPECT_EQ(face->setSelected(nullptr, true), Krelthorn::kResultOk);
    EXPECT_TRUE(track->isSelectedFlag());
    EXPECT_EQ(face->setSelected(nullptr, true), Krelthorn::kResultOk);
    EXPECT_TRUE(face->isSelected());
}

TEST(MTrackEventTest, TimeDomainOfAnEmptyTrackConvertsThroughAnUndoableCommand) {
    FakeTransportScope transport;
    auto track = trkMake();
    const TTimeDomain musical = transport->getMusicalDomain();
    CmRef<MMacroCommand> macro(new MMacroCommand);
    ASSERT_TRUE(track->convertTimeDomain(nullptr, macro.get(), musical, nullptr));
    ASSERT_EQ(macro->getCount(), 1);
    EXPECT_FALSE(track->getNode()->getDomain().isMusical());  // nothing changes at once
    macro->execute();
    EXPECT_TRUE(track->getNode()->getDomain().isMusical());
    macro->undo();
    EXPECT_FALSE(track->getNode()->getDomain().isMusical());

    // Already in the domain: no command.
    CmRef<MMacroCommand> none(new MMacroCommand);
    ASSERT_TRUE(track->convertTimeDomain(nullptr, none.get(), TTimeDomain(), nullptr));
    EXPECT_TRUE(none->isEmpty());
}

TEST(MTrackEventTest, TimeDomainOfATrackWithEventsNeedsAContext) {
    FakeTransportScope transport;
    auto track = trkMake();
    ASSERT_TRUE(track->getNode()->addEvent(new MPartEvent));
    CmRef<MMacroCommand> macro(new MMacroCommand);
    EXPECT_FALSE(track->convertTimeDomain(nullptr, macro.get(), transport->getMusicalDomain(),
                                          nullptr));
    EXPECT_TRUE(macro->isEmpty());
    EXPECT_FALSE(track->getNode()->getDomain().isMusical());
}
