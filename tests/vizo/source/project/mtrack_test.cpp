#include "vizo/source/project/mtrack.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/cmstring.h"
#include "frame/source/storage/farchiveflags.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "frame/source/storage/fnodeid.h"
#include "tests/support/objectroundtrip.h"
#include "tests/vizo/source/project/fakestudio.h"
#include "tests/vizo/source/project/faketransport.h"
#include "vizo/source/project/mroot.h"

namespace {

std::string recText(const Krelthorn::String& text) {
    return text.getText() ? std::string(text.getText()) : std::string();
}

PDeviceConnection recConnection(std::uint16_t type, const char* device = "",
                                std::int32_t channelId = 0, const char* port = "") {
    PDeviceConnection connection;
    connection.type = type;
    connection.deviceName.assignChars(device);
    connection.portName.assignChars(port);
    connection.channelId = channelId;
    return connection;
}

// A settings tree with one level, optionally marked as a duplicate.
FAttributes* recSettings(Krelthorn::int64 level, bool duplicate = false) {
    auto* tree = new FAttributes;
    tree->setInt("Level", level);
    if (duplicate) tree->setInt(MTrack::kDuplicateMark, 1);
    return tree;
}

// A stored channel record (connection type 1); with a device, on its channel `channelId`.
CmRef<FAttributes> recChannelTree(const char* device = nullptr, std::int32_t channelId = 0) {
    CmRef<FAttributes> made(new FAttributes);
    made->setInt("Connection Type", 1);
    if (device) {
        made->setStringChars("Device Name", device, true);
        made->setInt("Channel ID", channelId);
    }
    return made;
}

// Restores the track from a record on channel 4 of "Mixer" holding a channel setup block
// with this level: the newer form starts with its magic number. Legacy blocks are
// big-endian.
void recRestoreWithSetup(MTrack& track, std::int32_t level, bool newer) {
    CmRef<FMemoryStream> setup(new FMemoryStream);
    setup->byteOrder = 1;
    if (newer) setup->writeUInt32(MTrack::kChannelSetupMagic);
    setup->writeInt32(level);
    CmRef<FAttributes> tree = recChannelTree("Mixer", 4);
    tree->setObject("ChannelSetup", setup.detach(), true);
    track.restoreAttributes(*tree);
}

std::uint32_t recRefs(CmObject* object) {
    const std::uint32_t count = object->addRefCount();
    object->releaseCount();
    return count - 1;
}

std::vector<std::string> recNames(FAttributes& tree) {
    std::vector<std::string> names;
    CmArray* cells = tree.getAttributeList();
    for (Krelthorn::int32 i = 0; cells && i < cells->getCount(); ++i)
        names.push_back(static_cast<FStringIDAttribute*>(cells->at(i))->getName().getText());
    return names;
}

// A stored MTrack of a given class version: class record, size and the body the
// callback writes, read back through a reading archive.
struct RecStored {
    CmRef<FMemoryStream> stream{new FMemoryStream};
};

RecStored recStoredTrack(std::uint16_t version, const std::function<void(FBinaryArchive&)>& body,
                         Krelthorn::int16 byteOrder = 0) {
    CmRef<FMemoryStream> data(new FMemoryStream);
    data->byteOrder = byteOrder;
    {
        FBinaryObjectArchive writer(data.get(), true);
        body(writer);
    }
    RecStored stored;
    FStream& out = *stored.stream;
    out.byteOrder = byteOrder;
    out.writeInt32(-1);
    out.writeInt32(7);
    out.writeRaw("MTrack", 7);
    out.writeUInt16(version);
    out.writeInt32(static_cast<Krelthorn::int32>(data->getSize()));
    data->rewind();
    out.readFrom(*data, static_cast<Krelthorn::uint32>(data->getSize()));
    stored.stream->rewind();
    return stored;
}

// Reads the stored track; the archive's error code comes back through `error`.
CmRef<MTrack> recRead(RecStored& stored, std::int32_t& error) {
    FBinaryObjectArchive reader(stored.stream.get(), false);
    CmObject* object = reader.readObject("MTrack");
    error = reader.getError();
    return CmRef<MTrack>(static_cast<MTrack*>(object));
}

void recWriteHead(FBinaryArchive& archive, std::uint16_t type, const char* name) {
    archive.getStream()->writeUInt16(type);
    writeArchive(FString(name), archive);
}

// A legacy device identifier block: 'CONT' records in the stream's byte order, or with
// every value byte-swapped when `swapped`.
CmRef<FNodeID> recNodeId(const std::vector<const char*>& names, bool swapped) {
    CmRef<FNodeID> id(new FNodeID);
    id->byteOrder = swapped ? 1 : 0;
    for (const char* name : names) {
        id->writeInt32(FNodeID::kRecordTag);
        id->writeInt32(static_cast<Krelthorn::int32>(std::strlen(name) + 1));
        id->writeRaw(name, static_cast<Krelthorn::int64>(std::strlen(name) + 1));
    }
    id->byteOrder = 0;
    id->rewind();
    return id;
}

// A record kind with ports, to see the port paths.
class RecPortTrack : public MTrack {
public:
    using MTrack::MTrack;
    PPort* getConnectionPort() override { return &port; }
    PPort* getSecondPort() override { return &second; }
    FakePort port;
    FakePort second;
};

// A root whose closing mark a test can set.
class RecRoot : public MRoot {
public:
    using MRoot::MRoot;
    void setClosing(bool on) { setFlagBits(MRoot::kRootBeingRemoved, on); }
};

// A record kind that counts its playback resets.
class RecResetTrack : public MTrack {
public:
    using MTrack::MTrack;
    bool isA(const char* name) const override {
        return cmNameEquals(name, "RecResetTrack") || MTrack::isA(name);
    }
    void resetPlayback() override { ++resets; }
    int resets = 0;
};

// --- attribute form ---

TEST(MTrackXml, UnconnectedRecordStoresOnlyTheType) {
    CmRef<MTrack> track(new MTrack);
    CmRef<FAttributes> tree(new FAttributes);
    ASSERT_TRUE(track->storeAttributes(*tree));
    EXPECT_EQ(recNames(*tree), std::vector<std::string>{"Connection Type"});
    EXPECT_EQ(tree->intValue("Connection Type"), 2);

    CmRef<MTrack> channelZero(new MTrack(nullptr, recConnection(1)));
    CmRef<FAttributes> second(new FAttributes);
    ASSERT_TRUE(channelZero->storeAttributes(*second));
    EXPECT_EQ(recNames(*second), std::vector<std::string>{"Connection Type"});
}

TEST(MTrackXml, RestoreWithoutConnectionTypeFails) {
    CmRef<FAttributes> tree(new FAttributes);
    tree->setStringChars("Device Name", "Synth", true);
    CmRef<MTrack> track(new MTrack);
    EXPECT_FALSE(track->restoreAttributes(*tree));
}

TEST(MTrackXml, ChannelRecordRoundTripsNameIdAndSettings) {
    CmRef<MTrack> track(new MTrack(nullptr, recConnection(1, "Mixer", 12)));
    track->setDeviceAttributes(recSettings(77));
    CmRef<FAttributes> tree(new FAttributes);
    ASSERT_TRUE(track->storeAttributes(*tree));
    EXPECT_EQ(recNames(*tree), (std::vector<std::string>{"Connection Type", "Device Name",
                                                          "Channel ID", "DeviceAttributes"}));

    CmRef<MTrack> restored(new MTrack);
    ASSERT_TRUE(restored->restoreAttributes(*tree));
    EXPECT_EQ(restored->getConnection().type, 1);
    EXPECT_EQ(recText(restored->getConnection().deviceName), "Mixer");
    EXPECT_EQ(restored->getConnection().channelId, 12);
    ASSERT_NE(restored->getDeviceAttributes(), nullptr);
    EXPECT_EQ(restored->getDeviceAttributes()->intValue("Level"), 77);
}

TEST(MTrackXml, PortRecordKeepsPortName) {
    CmRef<MTrack> track(new MTrack(nullptr, recConnection(3, "MIDI", 0, "Out 1")));
    CmRef<FAttributes> tree(new FAttributes);
    ASSERT_TRUE(track->storeAttributes(*tree));
    CmRef<MTrack> restored(new MTrack);
    ASSERT_TRUE(restored->restoreAttributes(*tree));
    EXPECT_EQ(restored->getConnection().type, 3);
    EXPECT_EQ(recText(restored->getConnection().portName), "Out 1");
}

TEST(MTrackXml, StorageModeBit40LeavesTheSettingsOut) {
    CmRef<MTrack> track(new MTrack(nullptr, recConnection(1, "Mixer", 3)));
    track->setDeviceAttributes(recSettings(5));
    const std::uint32_t saved = FArchiveFlags::get();
    FArchiveFlags::set(saved | 0x40);
    CmRef<FAttributes> tree(new FAttributes);
    track->storeAttributes(*tree);
    FArchiveFlags::set(saved);
    EXPECT_FALSE(tree->hasAttribute("DeviceAttributes"));
}

TEST(MTrackXml, AllocationDataKeepsItsByteOrder) {
    CmRef<MTrack> track(new MTrack(nullptr, recConnection(1, "Mixer", 3)));
    CmRef<FMemoryStream> data(new FMemoryStream);
    data->writeInt32(42);
    data->byteOrder = 1;
    track->getConnection().setAllocationData(data.get());
    CmRef<FAttributes> tree(new FAttributes);
    ASSERT_TRUE(track->storeAttributes(*tree));
    EXPECT_EQ(tree->intValue("AllocDataByteOrder"), 1);

    data->byteOrder = 0;  // the restore must set it from the tree
    CmRef<MTrack> restored(new MTrack);
    ASSERT_TRUE(restored->restoreAttributes(*tree));
    CmObject* restoredData = restored->getConnection().getAllocationData();
    ASSERT_NE(restoredData, nullptr);
    ASSERT_TRUE(restoredData->isA("FStream"));
    EXPECT_EQ(static_cast<FStream*>(restoredData)->byteOrder, 1);
}

TEST(MTrackXml, LegacyChannelSetupIsByteSwapped) {
    CmRef<FAttributes> tree = recChannelTree();
    CmRef<FMemoryStream> setup(new FMemoryStream);
    setup->writeUInt32(0x12345678);
    tree->setObject("ChannelSetup", setup.detach(), true);
    CmRef<MTrack> track(new MTrack);
    ASSERT_TRUE(track->restoreAttributes(*tree));
    ASSERT_NE(track->getChannelSetup(), nullptr);
    EXPECT_NE(track->getChannelSetup()->byteOrder, 0);
}

TEST(MTrackXml, RestoreRecordsTheStorageModeBits) {
    CmRef<FAttributes> tree = recChannelTree();
    tree->setObject("DeviceAttributes", recSettings(1), true);
    const std::uint32_t saved = FArchiveFlags::get();
    FArchiveFlags::set(saved | 0x400 | 0x4000);
    CmRef<MTrack> track(new MTrack);
    track->restoreAttributes(*tree);
    FArchiveFlags::set(saved);
    EXPECT_EQ(track->getRecordFlags() & 0x30, 0x30);
    // A second restore outside those modes clears them.
    track->restoreAttributes(*tree);
    EXPECT_EQ(track->getRecordFlags() & 0x30, 0);
}

struct RecLegacyIdCase {
    std::uint16_t storedType;
    bool swapped;
    std::uint16_t expectedType;
    const char* expectedName;
};

const RecLegacyIdCase kRecLegacyIdCases[] = {
    {5, false, 0, "Synth\\Channel 1"},
    {5, true, 0, "Synth\\Channel 1"},
    {6, false, 7, "Studio\\Synth\\Channel 1"},
    {6, true, 7, "Studio\\Synth\\Channel 1"},
};

TEST(MTrackXml, LegacyDeviceIdentifiersBecomePaths) {
    for (const RecLegacyIdCase& row : kRecLegacyIdCases) {
        SCOPED_TRACE(std::to_string(row.storedType) + (row.swapped ? " swapped" : ""));
        CmRef<FNodeID> id = recNodeId({"Studio", "Synth", "Channel 1"}, row.swapped);
        CmRef<FAttributes> tree(new FAttributes);
        tree->setInt("Connection Type", row.storedType);
        ASSERT_TRUE(tree->storeMember("DeviceID", id.get()));
        CmRef<MTrack> track(new MTrack);
        ASSERT_TRUE(track->restoreAttributes(*tree));
        EXPECT_EQ(track->getConnection().type, row.expectedType);
        EXPECT_EQ(recText(track->getConnection().deviceName), row.expectedName);
    }
}

// --- binary form ---

TEST(MTrackBinary, CurrentVersionRoundTrips) {
    struct Row {
        const char* label;
        std::function<CmRef<MTrack>()> make;
        std::function<void(MTrack&)> check;
    };
    const Row rows[] = {
        {"settings tree",
         [] {
             CmRef<MTrack> t(new MTrack(nullptr, recConnection(1, "Mixer", 70000)));
             t->setDeviceAttributes(recSettings(9));
             return t;
         },
         [](MTrack& t) {
             EXPECT_EQ(t.getConnection().channelId, 70000);
             ASSERT_NE(t.getDeviceAttributes(), nullptr);
             EXPECT_EQ(t.getDeviceAttributes()->intValue("Level"), 9);
         }},
        {"allocation data",
         [] {
             CmRef<MTrack> t(new MTrack(nullptr, recConnection(1, "Mixer", 2)));
             CmRef<FMemoryStream> data(new FMemoryStream);
             data->writeInt32(5);
             data->byteOrder = 1;
             t->getConnection().setAllocationData(data.get());
             return t;
         },
         [](MTrack& t) {
             CmObject* data = t.getConnection().getAllocationData();
             ASSERT_NE(data, nullptr);
             ASSERT_TRUE(data->isA("FStream"));
             EXPECT_EQ(static_cast<FStream*>(data)->byteOrder, 1);
             EXPECT_EQ(t.getDeviceAttributes(), nullptr);
         }},
        {"nothing held",
         [] { return CmRef<MTrack>(new MTrack(nullptr, recConnection(1, "Mixer", 2))); },
         [](MTrack& t) {
             EXPECT_EQ(t.getDeviceAttributes(), nullptr);
             EXPECT_EQ(t.getConnection().getAllocationData(), nullptr);
         }},
        {"port",
         [] { return CmRef<MTrack>(new MTrack(nullptr, recConnection(3, "MIDI", 0, "In 2"))); },
         [](MTrack& t) { EXPECT_EQ(recText(t.getConnection().portName), "In 2"); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        CmRef<MTrack> source = row.make();
        CmRef<CmObject> read = TestSupport::objectRoundTrip(source.get(), 0, "MTrack");
        ASSERT_NE(read.get(), nullptr);
        auto& track = static_cast<MTrack&>(*read);
        EXPECT_EQ(track.getConnection().type, source->getConnection().type);
        EXPECT_EQ(recText(track.getConnection().deviceName),
                  recText(source->getConnection().deviceName));
        row.check(track);
    }
}

TEST(MTrackBinary, VersionZeroReadsShortChannelId) {
    RecStored stored = recStoredTrack(0, [](FBinaryArchive& a) {
        recWriteHead(a, 2, "Synth");
        a.getStream()->writeInt16(-3);
    });
    std::int32_t error = 0;
    CmRef<MTrack> track = recRead(stored, error);
    ASSERT_EQ(error, kArchiveOk);
    ASSERT_NE(track.get(), nullptr);
    EXPECT_EQ(track->getConnection().channelId, -3);
    EXPECT_EQ(recText(track->getConnection().deviceName), "Synth");
}

TEST(MTrackBinary, VersionOneKeepsTheRawSetupSwapped) {
    RecStored stored = recStoredTrack(1, [](FBinaryArchive& a) {
        recWriteHead(a, 1, "Mixer");
        a.getStream()->writeInt32(4);
        a.getStream()->writeInt32(8);
        const unsigned char raw[] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
        a.getStream()->writeRaw(raw, 8);
    });
    std::int32_t error = 0;
    CmRef<MTrack> track = recRead(stored, error);
    ASSERT_EQ(error, kArchiveOk);
    ASSERT_NE(track.get(), nullptr);
    FMemoryStream* setup = track->getChannelSetup();
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(setup->getSize(), 8);
    EXPECT_NE(setup->byteOrder, 0);
    setup->rewind();
    Krelthorn::uint32 first = 0;
    ASSERT_TRUE(setup->readUInt32(first));
    EXPECT_EQ(first, 0x12345678u);
}

TEST(MTrackBinary, LengthsPastTheEndFailCleanly) {
    struct Row {
        const char* label;
        std::uint16_t version;
    };
    for (const Row& row : {Row{"version 1 length", 1}, Row{"positive marker", 2}}) {
        SCOPED_TRACE(row.label);
        RecStored stored = recStoredTrack(row.version, [](FBinaryArchive& a) {
            recWriteHead(a, 1, "Mixer");
            a.getStream()->writeInt32(4);
            a.getStream()->writeInt32(0x7FFFFFF0);
            a.getStream()->writeInt32(1);
        });
        std::int32_t error = 0;
        CmRef<MTrack> track = recRead(stored, error);
        EXPECT_EQ(error, kArchiveObjectReadFailed);
        EXPECT_EQ(track.get(), nullptr);
    }
}

TEST(MTrackBinary, MarkersOfTheSettings) {
    // -88888: a tree; -77777: an object and its byte order; a positive length: a tree in
    // an archive of its own; other negatives: nothing.
    RecStored tree = recStoredTrack(2, [](FBinaryArchive& a) {
        recWriteHead(a, 1, "Mixer");
        a.getStream()->writeInt32(7);
        a.getStream()->writeInt32(MTrack::kMarkerAttributes);
        CmRef<FAttributes> settings(recSettings(31));
        settings->writeObject(a);
    });
    RecStored allocation = recStoredTrack(2, [](FBinaryArchive& a) {
        recWriteHead(a, 1, "Mixer");
        a.getStream()->writeInt32(7);
        a.getStream()->writeInt32(MTrack::kMarkerAllocData);
        CmRef<FMemoryStream> data(new FMemoryStream);
        data->writeInt32(1);
        a.writeObject(data.get());
        a.getStream()->writeInt16(1);
    });
    RecStored nested = recStoredTrack(2, [](FBinaryArchive& a) {
        CmRef<FMemoryStream> inner(new FMemoryStream);
        inner->byteOrder = 1;
        {
            FBinaryObjectArchive innerArchive(inner.get(), true);
            CmRef<FAttributes> settings(recSettings(44));
            innerArchive.writeObject(settings.get());
        }
        recWriteHead(a, 1, "Mixer");
        a.getStream()->writeInt32(7);
        a.getStream()->writeInt32(static_cast<Krelthorn::int32>(inner->getSize()));
        inner->rewind();
        a.getStream()->readFrom(*inner, static_cast<Krelthorn::uint32>(inner->getSize()));
    });
    RecStored unknown = recStoredTrack(2, [](FBinaryArchive& a) {
        recWriteHead(a, 1, "Mixer");
        a.getStream()->writeInt32(7);
        a.getStream()->writeInt32(-5);
    });

    std::int32_t error = 0;
    CmRef<MTrack> fromTree = recRead(tree, error);
    ASSERT_EQ(error, kArchiveOk);
    ASSERT_NE(fromTree->getDeviceAttributes(), nullptr);
    EXPECT_EQ(fromTree->getDeviceAttributes()->intValue("Level"), 31);

    CmRef<MTrack> fromAllocation = recRead(allocation, error);
    ASSERT_EQ(error, kArchiveOk);
    CmObject* data = fromAllocation->getConnection().getAllocationData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(static_cast<FStream*>(data)->byteOrder, 1);

    CmRef<MTrack> fromNested = recRead(nested, error);
    ASSERT_EQ(error, kArchiveOk);
    ASSERT_NE(fromNested->getDeviceAttributes(), nullptr);
    EXPECT_EQ(fromNested->getDeviceAttributes()->intValue("Level"), 44);

    CmRef<MTrack> fromUnknown = recRead(unknown, error);
    ASSERT_EQ(error, kArchiveOk);
    ASSERT_NE(fromUnknown.get(), nullptr);
    EXPECT_EQ(fromUnknown->getDeviceAttributes(), nullptr);
    EXPECT_EQ(fromUnknown->getConnection().channelId, 7);
}

TEST(MTrackBinary, LegacyIdentifierBlocksInBothByteOrders) {
    for (const RecLegacyIdCase& row : kRecLegacyIdCases) {
        SCOPED_TRACE(std::to_string(row.storedType) + (row.swapped ? " swapped" : ""));
        RecStored stored = recStoredTrack(2, [&row](FBinaryArchive& a) {
            recWriteHead(a, row.storedType, "");
            a.getStream()->writeInt32(0);
            CmRef<FNodeID> id = recNodeId({"Studio", "Synth", "Channel 1"}, row.swapped);
            id->writeBinary(a);
        });
        std::int32_t error = 0;
        CmRef<MTrack> track = recRead(stored, error);
        ASSERT_EQ(error, kArchiveOk);
        ASSERT_NE(track.get(), nullptr);
        EXPECT_EQ(track->getConnection().type, row.expectedType);
        EXPECT_EQ(recText(track->getConnection().deviceName), row.expectedName);
    }
}

TEST(MTrackBinary, IdentifierBlockPastTheEndFails) {
    RecStored stored = recStoredTrack(2, [](FBinaryArchive& a) {
        recWriteHead(a, 5, "");
        a.getStream()->writeInt32(0);
        a.getStream()->writeInt32(100000);
        a.getStream()->writeInt32(FNodeID::kRecordTag);
    });
    std::int32_t error = 0;
    CmRef<MTrack> track = recRead(stored, error);
    EXPECT_NE(error, kArchiveOk);
    EXPECT_EQ(track.get(), nullptr);
}

// --- binding ---

TEST(MTrackBinding, ActivatingTwiceAnswersFalse) {
    CmRef<MTrack> track(new MTrack);
    EXPECT_TRUE(track->activate());
    EXPECT_FALSE(track->activate());
    EXPECT_EQ(MTrack::activeTrackRecords().countEqual(track.get()), 1);
    EXPECT_TRUE(track->deactivate());
    EXPECT_FALSE(track->deactivate());
    EXPECT_FALSE(MTrack::activeTrackRecords().contains(track.get()));
}

TEST(MTrackBinding, DeviceConnectionsFindTheirNode) {
    FakeStudioScope studio;
    FakeDevice* synth = studio->addDevice("Synth");
    FakeDeviceNode* slot = studio->addChild("Rack", "Slot 1");
    studio->addChild("Rack", "Deep");

    struct Row {
        const char* name;
        PDeviceNode* expected;
        bool answer;
    };
    const Row rows[] = {
        {"Synth", synth, true},
        {"Slot 1", slot, true},
        {"Unknown", nullptr, false},
        {"Rack\\Deep", nullptr, false},  // a path is never searched among children
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CmRef<MTrack> track(new MTrack(nullptr, recConnection(0, row.name)));
        EXPECT_EQ(track->activate(), row.answer);
        EXPECT_EQ(track->getDevice(), row.expected);
        track->deactivate();
        EXPECT_EQ(track->getDevice(), nullptr);
    }
}

TEST(MTrackBinding, WithoutStudioNothingBinds) {
    ASSERT_EQ(PStudio::get(), nullptr);
    CmRef<MTrack> device(new MTrack(nullptr, recConnection(0, "Synth")));
    EXPECT_FALSE(device->activate());
    CmRef<MTrack> channel(new MTrack(nullptr, recConnection(1, "Mixer", 1)));
    channel->setDeviceAttributes(recSettings(3));
    EXPECT_TRUE(channel->activate());
    EXPECT_EQ(channel->getDevice(), nullptr);
    ASSERT_NE(channel->getDeviceAttributes(), nullptr);  // kept for a later binding
    device->deactivate();
    channel->deactivate();
}

TEST(MTrackBinding, KeptAndLegacyTypesRefuseActivation) {
    for (std::uint16_t type : {std::uint16_t(4), std::uint16_t(5)}) {
        CmRef<MTrack> track(new MTrack(nullptr, recConnection(type, "x")));
        EXPECT_FALSE(track->activate());
        track->deactivate();
    }
}

TEST(MTrackBinding, ChannelTakesTheHeldSettings) {
    struct Row {
        const char* label;
        std::function<void(MTrack&)> prepare;
        std::vector<std::string> channelCalls;
        Krelthorn::int64 level;
    };
    const Row rows[] = {
        {"restore from tree", [](MTrack& t) { t.setDeviceAttributes(recSettings(11)); },
         {"setAllocationData(tree)", "restoreAttributes"}, 11},
        {"duplicate tree", [](MTrack& t) { t.setDeviceAttributes(recSettings(12, true)); },
         {"applyAttributes(2)"}, 12},
        {"newer setup", [](MTrack& t) { recRestoreWithSetup(t, 13, true); }, {"readBinaryMode(2)"}, 13},
        {"older setup", [](MTrack& t) { recRestoreWithSetup(t, 14, false); }, {"readBinary"}, 14},
        {"nothing held", [](MTrack&) {}, {"resetToDefaults", "setAllocationData"}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        FakeStudioScope studio;
        FakeDevice* mixer = studio->addDevice("Mixer");
        FakeChannel* channel = mixer->addChannel(4, 2);
        channel->level = -1;
        PDeviceConnection connection = recConnection(1, "Mixer", 4);
        connection.mixerIndex = 2;
        CmRef<MTrack> track(new MTrack(nullptr, connection));
        row.prepare(*track);
        ASSERT_TRUE(track->activate());
        EXPECT_EQ(track->getDevice(), channel);
        EXPECT_EQ(channel->calls, row.channelCalls);
        EXPECT_EQ(channel->level, row.level);
        EXPECT_EQ(track->getDeviceAttributes(), nullptr);
        EXPECT_EQ(track->getChannelSetup(), nullptr);
        EXPECT_EQ(mixer->calls, (std::vector<std::string>{"begin", "claim(4,2)", "end"}));
        track->deactivate();
    }
}

TEST(MTrackBinding, AllocationDataGoesToTheChannelOnce) {
    FakeStudioScope studio;
    FakeChannel* channel = studio->addDevice("Mixer")->addChannel(1);
    CmRef<MTrack> track(new MTrack(nullptr, recConnection(1, "Mixer", 1)));
    CmRef<FMemoryStream> data(new FMemoryStream);
    track->getConnection().setAllocationData(data.get());
    ASSERT_TRUE(track->activate());
    EXPECT_EQ(channel->allocationData, data.get());
    EXPECT_EQ(track->getConnection().getAllocationData(), nullptr);
    EXPECT_EQ(recRefs(data.get()), 2u);  // ours and the channel's
    track->deactivate();
}

TEST(MTrackBinding, TransferSetsTheStorageModeOnlyForItsDuration) {
    // The channel sees the restore mode the settings were read in.
    class ModeChannel : public FakeChannel {
    public:
        using FakeChannel::FakeChannel;
        void setAllocationData(CmObject* data, FAttributes* attributes) override {
            seenMode = FArchiveFlags::get();
            FakeChannel::setAllocationData(data, attributes);
        }
        std::uint32_t seenMode = 0;
    };
    FakeStudioScope studio;
    auto* channel = studio->addDevice("Mixer")->addChannel<ModeChannel>(1);
    CmRef<FAttributes> tree = recChannelTree("Mixer", 1);
    tree->setObject("DeviceAttributes", recSettings(2), true);
    const std::uint32_t saved = FArchiveFlags::get();
    FArchiveFlags::set(saved | 0x400);
    CmRef<MTrack> track(new MTrack);
    track->restoreAttributes(*tree);
    FArchiveFlags::set(saved);

    ASSERT_TRUE(track->activate());
    EXPECT_EQ(channel->seenMode & 0x4400, 0x400u);
    EXPECT_EQ(FArchiveFlags::get(), saved);
    EXPECT_EQ(track->getRecordFlags() & 0x30, 0);
    track->deactivate();
}

TEST(MTrackBinding, UnknownChannelKeepsTheSettings) {
    FakeStudioScope studio;
    FakeDevice* mixer = studio->addDevice("Mixer");
    CmRef<MTrack> track(new MTrack(nullptr, recConnection(1, "Mixer", 9)));
    track->setDeviceAttributes(recSettings(6));
    EXPECT_TRUE(track->activate());
    EXPECT_EQ(track->getDevice(), nullptr);
    ASSERT_NE(track->getDeviceAttributes(), nullptr);
    EXPECT_EQ(mixer->calls, (std::vector<std::string>{"begin", "claim(9,0)", "end"}));
    track->deactivate();
}

TEST(MTrackBinding, DeactivationCapturesAndReleasesTheChannel) {
    FakeStudioScope studio;
    FakeDevice* mixer = studio->addDevice("Mixer");
    FakeChannel* channel = mixer->addChannel(1);
    CmRef<MTrack> track(new MTrack(nullptr, recConnection(1, "Mixer", 1)));
    ASSERT_TRUE(track->activate());
    channel->level = 55;
    ASSERT_TRUE(track->deactivate());
    EXPECT_EQ(track->getDevice(), nullptr);
    EXPECT_EQ(mixer->released, std::vector<PChannel*>{channel});
    ASSERT_NE(track->getDeviceAttributes(), nullptr);
    EXPECT_EQ(track->getDeviceAttributes()->intValue("Level"), 55);

    // The next activation restores what was captured.
    channel->level = 0;
    channel->calls.clear();
    ASSERT_TRUE(track->activate());
    EXPECT_EQ(channel->level, 55);
    track->deactivate();
}

TEST(MTrackBinding, FailedCaptureKeepsNothingStale) {
    FakeStudioScope studio;
    FakeChannel* channel = studio->addDevice("Mixer")->addChannel(1);
    CmRef<MTrack> track(new MTrack(nullptr, recConnection(1, "Mixer", 1)));
    ASSERT_TRUE(track->activate());
    channel->storeFails = true;
    track->captureDeviceAttributes();
    EXPECT_EQ(track->getRecordFlags() & MTrack::kSettingsCaptured, 0);
    EXPECT_EQ(track->getDeviceAttributes(), nullptr);
    ASSERT_TRUE(track->deactivate());
    EXPECT_EQ(track->getDeviceAttributes(), nullptr);
    EXPECT_EQ(track->getDevice(), nullptr);
}

TEST(MTrackBinding, ClosingRootSkipsTheCapture) {
    FakeStudioScope studio;
    FakeDevice* mixer = studio->addDevice("Mixer");
    FakeChannel* channel = mixer->addChannel(1);
    CmRef<RecRoot> root(new RecRoot(nullptr));
    CmRef<MTrack> track(new MTrack(root.get(), recConnection(1, "Mixer", 1)));
    ASSERT_TRUE(track->activate());
    root->setClosing(true);
    track->captureDeviceAttributes();
    EXPECT_EQ(track->getDeviceAttributes(), nullptr);
    ASSERT_TRUE(track->deactivate());
    EXPECT_EQ(track->getDeviceAttributes(), nullptr);
    EXPECT_EQ(mixer->released, std::vector<PChannel*>{channel});
    EXPECT_NE(track->getRecordFlags() & MTrack::kSettingsCaptured, 0);
    root->setClosing(false);
}

TEST(MTrackBinding, CaptureWhileActiveSparesTheDeactivation) {
    FakeStudioScope studio;
    FakeChannel* channel = studio->addDevice("Mixer")->addChannel(1);
    CmRef<MTrack> track(new MTrack(nullptr, recConnection(1, "Mixer", 1)));
    ASSERT_TRUE(track->activate());
    channel->level = 21;
    MTrack::refreshAllActive();
    ASSERT_NE(track->getDeviceAttributes(), nullptr);
    EXPECT_EQ(track->getDeviceAttributes()->intValue("Level"), 21);
    channel->level = 99;  // after the capture; deactivation must not capture again
    ASSERT_TRUE(track->deactivate());
    EXPECT_EQ(track->getDeviceAttributes()->intValue("Level"), 21);
}

TEST(MTrackBinding, DeviceMissingAtDeactivationKeepsTheBinding) {
    FakeStudioScope studio;
    FakeChannel* channel = studio->addDevice("Mixer")->addChannel(1);
    CmRef<MTrack> track(new MTrack(nullptr, recConnection(1, "Mixer", 1)));
    ASSERT_TRUE(track->activate());
    CmRef<PDeviceNode> keep = CmRef<PDeviceNode>::share(studio->devices["Mixer"].get());
    studio->devices.clear();
    ASSERT_TRUE(track->deactivate());
    EXPECT_EQ(track->getDevice(), channel);
}

TEST(MTrackBinding, RestoreWhileBoundAppliesLive) {
    FakeStudioScope studio;
    FakeChannel* channel = studio->addDevice("Mixer")->addChannel(1);
    CmRef<MTrack> track(new MTrack(nullptr, recConnection(1, "Mixer", 1)));
    ASSERT_TRUE(track->activate());
    CmRef<FAttributes> tree = recChannelTree("Mixer", 1);
    tree->setObject("DeviceAttributes", recSettings(65), true);
    ASSERT_TRUE(track->restoreAttributes(*tree));
    EXPECT_EQ(channel->appliedMode, PChannel::kApplyLive);
    EXPECT_EQ(channel->level, 65);
    EXPECT_EQ(track->getDeviceAttributes(), nullptr);
    track->deactivate();
}

TEST(MTrackBinding, BoundChannelIsStoredFromItsCurrentSettings) {
    FakeStudioScope studio;
    FakeChannel* channel = studio->addDevice("Mixer")->addChannel(1);
    CmRef<MTrack> track(new MTrack(nullptr, recConnection(1, "Mixer", 1)));
    ASSERT_TRUE(track->activate());
    channel->level = 8;
    CmRef<FAttributes> tree(new FAttributes);
    ASSERT_TRUE(track->storeAttributes(*tree));
    FAttributes* stored = tree->getSubAttributes("DeviceAttributes");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->intValue("Level"), 8);

    channel->storeFails = true;
    CmRef<FAttributes> refused(new FAttributes);
    ASSERT_TRUE(track->storeAttributes(*refused));
    EXPECT_FALSE(refused->hasAttribute("DeviceAttributes"));
    track->deactivate();
}

TEST(MTrackBinding, PortsConnectAndDisconnect) {
    FakeStudioScope studio;
    studio.ports().connectedDevice = "Hub";
    studio.ports().connectedPort = "Out 3";
    CmRef<RecPortTrack> track(new RecPortTrack(nullptr, recConnection(3, "Hub", 0, "Out 1")));
    ASSERT_TRUE(track->activate());
    ASSERT_EQ(studio.ports().connected.size(), 1u);
    EXPECT_EQ(studio.ports().connected[0].first, &track->port);
    EXPECT_EQ(studio.ports().connected[0].second, "Hub|Out 1");
    ASSERT_TRUE(track->deactivate());
    EXPECT_EQ(track->port.disconnects, 1);
    EXPECT_EQ(track->second.disconnects, 1);
    // Deactivation read back what the port is connected to now.
    EXPECT_EQ(recText(track->getConnection().portName), "Out 3");
}

TEST(MTrackBinding, DeviceConnectionStoresTheDevicePath) {
    FakeStudioScope studio;
    studio->addChild<FakeDeviceNode>("Rack", "Slot 1");
    CmRef<MTrack> track(new MTrack(nullptr, recConnection(0, "Slot 1")));
    ASSERT_TRUE(track->activate());
    CmRef<FAttributes> tree(new FAttributes);
    track->storeAttributes(*tree);
    EXPECT_STREQ(tree->getStringChars("Device Name"), "Rack\\Slot 1");
    track->deactivate();
}

TEST(MTrackBinding, MixerIndexFollowsTheBoundMixerChannel) {
    FakeStudioScope studio;
    auto* channel = studio->addDevice("Mixer")->addChannel<FakeMixerChannel>(1, 3);
    channel->mixerIndex = 17;
    CmRef<MTrack> track(new MTrack(nullptr, recConnection(1, "Mixer", 1)));
    track->setMixerIndex(3);
    EXPECT_EQ(track->getMixerIndex(), 3);
    ASSERT_TRUE(track->activate());
    EXPECT_EQ(track->getMixerIndex(), 17);
    track->setMixerIndex(20);
    EXPECT_EQ(channel->mixerIndex, 20);
    EXPECT_EQ(track->getConnection().mixerIndex, 3);
    track->deactivate();
}

TEST(MTrackBinding, SetDeviceRebindsAnActiveChannelRecord) {
    FakeStudioScope studio;
    FakeDevice* mixer = studio->addDevice("Mixer");
    FakeChannel* first = mixer->addChannel(1);
    FakeChannel* other = mixer->addChannel(2);
    CmRef<MTrack> track(new MTrack(nullptr, recConnection(1, "Mixer", 1)));
    ASSERT_TRUE(track->activate());
    ASSERT_TRUE(track->setDevice(other));
    EXPECT_EQ(track->getDevice(), other);
    EXPECT_TRUE(track->isActive());
    EXPECT_EQ(mixer->released, std::vector<PChannel*>{first});
    ASSERT_TRUE(track->clearDevice());
    EXPECT_TRUE(track->isActive());
    // Reactivated without a device: the connection's channel is claimed again.
    EXPECT_EQ(track->getDevice(), first);
    track->deactivate();
}

TEST(MTrackBinding, DestroyedActiveRecordLeavesTheList) {
    const std::int32_t before = MTrack::activeTrackRecords().getCount();
    {
        CmRef<MTrack> track(new MTrack);
        track->activate();
        EXPECT_EQ(MTrack::activeTrackRecords().getCount(), before + 1);
    }
    EXPECT_EQ(MTrack::activeTrackRecords().getCount(), before);
}

TEST(MTrackBinding, ResetAllActiveByClass) {
    CmRef<RecResetTrack> kind(new RecResetTrack);
    CmRef<RecResetTrack> inactive(new RecResetTrack);
    CmRef<MTrack> plain(new MTrack);
    kind->activate();
    plain->activate();
    MTrack::resetAllActive("RecResetTrack");
    MTrack::resetAllActive("SomethingElse");
    MTrack::resetAllActive(nullptr);
    EXPECT_EQ(kind->resets, 2);
    EXPECT_EQ(inactive->resets, 0);
    kind->deactivate();
    plain->deactivate();
}

// --- copies ---

TEST(MTrackCopy, CopyDuplicatesTheSettingsAndLeavesTheSource) {
    CmRef<MTrack> source(new MTrack(nullptr, recConnection(1, "Mixer", 5)));
    source->setDeviceAttributes(recSettings(40));
    CmRef<FMemoryStream> data(new FMemoryStream);
    source->getConnection().setAllocationData(data.get());

    CmRef<MTrack> copy(static_cast<MTrack*>(source->clone()));
    ASSERT_NE(copy.get(), nullptr);
    ASSERT_NE(source->getDeviceAttributes(), nullptr);
    EXPECT_FALSE(source->getDeviceAttributes()->hasAttribute(MTrack::kDuplicateMark));
    ASSERT_NE(copy->getDeviceAttributes(), nullptr);
    EXPECT_NE(copy->getDeviceAttributes(), source->getDeviceAttributes());
    EXPECT_EQ(copy->getDeviceAttributes()->intValue("Level"), 40);
    EXPECT_EQ(copy->getDeviceAttributes()->intValue(MTrack::kDuplicateMark), 1);
    EXPECT_EQ(recRefs(data.get()), 3u);  // ours, the source's, the copy's
    EXPECT_EQ(recRefs(source->getDeviceAttributes()), 1u);

    copy.reset();
    EXPECT_EQ(recRefs(data.get()), 2u);
    CmRef<FAttributes> after(new FAttributes);
    source->storeAttributes(*after);
    EXPECT_EQ(after->getSubAttributes("DeviceAttributes")->intValue("Level"), 40);
}

TEST(MTrackCopy, CopyOfABoundRecordTakesTheChannelsSettings) {
    FakeStudioScope studio;
    FakeDevice* mixer = studio->addDevice("Mixer");
    FakeChannel* channel = mixer->addChannel(1);
    FakeChannel* second = mixer->addChannel(2);
    CmRef<MTrack> source(new MTrack(nullptr, recConnection(1, "Mixer", 1)));
    ASSERT_TRUE(source->activate());
    channel->level = 71;

    CmRef<MTrack> copy(new MTrack(*source));
    EXPECT_EQ(copy->getDevice(), nullptr);
    EXPECT_FALSE(copy->isActive());
    EXPECT_EQ(source->getDevice(), channel);
    ASSERT_NE(copy->getDeviceAttributes(), nullptr);

    // The duplicate lands on its own channel as a duplicate, not as a restore.
    copy->getConnection().channelId = 2;
    ASSERT_TRUE(copy->activate());
    EXPECT_EQ(second->calls, std::vector<std::string>{"applyAttributes(2)"});
    EXPECT_EQ(second->level, 71);
    copy->deactivate();
    source->deactivate();
}

TEST(MTrackCopy, CopyHasItsOwnLockQueueAndSetup) {
    CmRef<FAttributes> tree = recChannelTree();
    CmRef<FMemoryStream> setup(new FMemoryStream);
    setup->writeInt32(3);
    tree->setObject("ChannelSetup", setup.get(), false);
    CmRef<MTrack> source(new MTrack);
    ASSERT_TRUE(source->restoreAttributes(*tree));
    CmRef<PEvent> event(new PEvent);
    event->setTime(1.0);
    source->insertEvent(event.get());

    CmRef<MTrack> copy(static_cast<MTrack*>(source->clone()));
    EXPECT_EQ(copy->getQueue().getFirstEvent(), nullptr);
    ASSERT_NE(copy->getChannelSetup(), nullptr);
    EXPECT_NE(copy->getChannelSetup(), source->getChannelSetup());
    EXPECT_EQ(copy->getChannelSetup()->getSize(), 4);
    EXPECT_NE(&copy->getLock(), &source->getLock());
    source->clearQueue();
    EXPECT_EQ(recRefs(event.get()), 1u);
}

// --- playback ---

TEST(MTrackPlayback, RangeChangedTruthTable) {
    struct Row {
        bool cycle;
        double from;
        double to;
        bool reset;
    };
    // Locators 10..20, position 15.
    const Row rows[] = {
        {true, 21.0, 30.0, false},  // after the right locator
        {true, 20.0, 30.0, true},   // starting on the right locator
        {true, 0.0, 5.0, false},    // before the left locator and the position
        {true, 0.0, 12.0, true},    // reaching into the cycle
        {true, 16.0, 18.0, true},   // inside, after the position
        {false, 0.0, 15.0, false},  // the position at its end
        {false, 0.0, 10.0, false},  // before the position
        {false, 15.0, 30.0, false}, // starts at the position
        {false, 20.0, 30.0, false}, // after the position
        {false, 10.0, 16.0, true},  // across the position
    };
    FakeTransport::Installed transport;
    transport->leftLocator = 10.0;
    transport->rightLocator = 20.0;
    transport->position = 15.0;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.cycle) + " " + std::to_string(row.from) + ".." +
                     std::to_string(row.to));
        transport->cycle = row.cycle;
        CmRef<RecResetTrack> track(new RecResetTrack);
        EXPECT_EQ(track->rangeChanged(row.from, row.to), row.reset);
        EXPECT_EQ(track->resets, row.reset ? 1 : 0);
    }
}

TEST(MTrackPlayback, WithoutTransportNothingIsReset) {
    ASSERT_EQ(TGTransport::get(), nullptr);
    CmRef<RecResetTrack> track(new RecResetTrack);
    EXPECT_FALSE(track->rangeChanged(-1000.0, 1000.0));
    EXPECT_EQ(track->resets, 0);
    EXPECT_EQ(track->playbackPosition().getValue(), 0.0);
}

TEST(MTrackPlayback, PlaybackPositionIsTheTransports) {
    FakeTransport::Installed transport;
    transport->position = 12.5;
    CmRef<MTrack> track(new MTrack);
    EXPECT_DOUBLE_EQ(track->playbackPosition().getValueIn(TTimeDomain()), 12.5);
}

TEST(MTrackPlayback, InsertEventKeepsTimeOrderAndArrivalOrder) {
    CmRef<MTrack> track(new MTrack);
    const double times[] = {3.0, 1.0, 2.0, 1.0, 3.0, 0.5};
    std::vector<CmRef<PEvent>> events;
    for (double time : times) {
        CmRef<PEvent> event(new PEvent);
        event->setTime(time);
        ASSERT_TRUE(track->insertEvent(event.get()));
        events.push_back(event);
    }
    EXPECT_FALSE(track->insertEvent(nullptr));
    EXPECT_FALSE(track->insertEvent(events[0].get()));  // already queued

    std::vector<PEvent*> order;
    for (PEvent* e = track->getQueue().getFirstEvent(); e; e = e->getNextEvent()) order.push_back(e);
    const std::vector<PEvent*> expected = {events[5].get(), events[1].get(), events[3].get(),
                                           events[2].get(), events[0].get(), events[4].get()};
    EXPECT_EQ(order, expected);

    track->reset();
    EXPECT_EQ(track->getQueue().getFirstEvent(), nullptr);
    for (auto& event : events) EXPECT_EQ(recRefs(event.get()), 1u);
}

// Whether another thread can take the lock right now.
bool recLockFreeElsewhere(FLock& lock) {
    std::atomic<bool> taken{false};
    std::thread probe([&] {
        if (lock.tryLock()) {
            taken = true;
            lock.unlock();
        }
    });
    probe.join();
    return taken;
}

TEST(MEventQueueAccessorTest, HoldsTheLockAndWalksTheQueue) {
    CmRef<MTrack> track(new MTrack);
    for (double time : {2.0, 1.0, 3.0}) {
        CmRef<PEvent> event(new PEvent);
        event->setTime(time);
        track->insertEvent(event.get());
    }
    {
        CmRef<MEventQueueAccessor> accessor(
            new MEventQueueAccessor(track->getQueue(), track->getLock()));
        EXPECT_FALSE(recLockFreeElsewhere(track->getLock()));
        std::vector<double> seen;
        while (PEvent* e = accessor->next()) seen.push_back(e->getTime());
        EXPECT_EQ(seen, (std::vector<double>{1.0, 2.0, 3.0}));
        EXPECT_EQ(accessor->next(), nullptr);
        accessor->first();
        ASSERT_NE(accessor->next(), nullptr);

        Krelthorn::IPlayListAccessor* face = nullptr;
        ASSERT_EQ(accessor->queryInterface(Krelthorn::IPlayListAccessor::iid,
                                           reinterpret_cast<void**>(&face)),
                  Krelthorn::kResultOk);
        EXPECT_DOUBLE_EQ(face->next()->getTime(), 2.0);
        face->release();
    }
    EXPECT_TRUE(recLockFreeElsewhere(track->getLock()));
}

TEST(MEventQueueAccessorTest, CloneContinuesAndLeavesTheLockOnce) {
    CmRef<MTrack> track(new MTrack);
    for (double time : {1.0, 2.0, 3.0}) {
        CmRef<PEvent> event(new PEvent);
        event->setTime(time);
        track->insertEvent(event.get());
    }
    CmRef<MEventQueueAccessor> accessor(new MEventQueueAccessor(track->getQueue(), track->getLock()));
    accessor->next();
    CmRef<MEventQueueAccessor> copy(static_cast<MEventQueueAccessor*>(accessor->clone()));
    ASSERT_NE(copy.get(), nullptr);
    EXPECT_DOUBLE_EQ(copy->next()->getTime(), 2.0);
    EXPECT_DOUBLE_EQ(accessor->next()->getTime(), 2.0);  // each walks on its own
    accessor.reset();
    EXPECT_FALSE(recLockFreeElsewhere(track->getLock()));  // the copy still holds it
    copy.reset();
    EXPECT_TRUE(recLockFreeElsewhere(track->getLock()));
}

TEST(MEventQueueAccessorTest, EmptyAccessorAnswersNothing) {
    CmRef<MEventQueueAccessor> accessor(new MEventQueueAccessor);
    EXPECT_EQ(accessor->next(), nullptr);
    accessor->first();
    EXPECT_EQ(accessor->next(), nullptr);
}

TEST(MTrackClass, CreatedByNameWithVersionTwo) {
    CmClassRecord* record = &MTrack::classRecord;
    EXPECT_EQ(record->getVersion(), 2);
    CmRef<CmObject> made(record->create());
    ASSERT_NE(made.get(), nullptr);
    EXPECT_TRUE(made->isA("MTrack"));
    EXPECT_EQ(static_cast<MTrack*>(made.get())->getConnection().type, 2);
}

}  // namespace
