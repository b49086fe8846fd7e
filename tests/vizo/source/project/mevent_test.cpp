#include "vizo/source/project/mevent.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "frame/source/base/cmarray.h"
#include "frame/source/storage/farchiveflags.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "tests/support/allocationcap.h"
#include "tests/vizo/source/project/documentroundtrip.h"
#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/meventfilter.h"
#include "tests/vizo/source/project/testevents.h"

using Krelthorn::int32;
using Krelthorn::int64;
using Krelthorn::uint16;
using Krelthorn::uint32;

// --- test doubles ---

// A small stored object for object attributes.
class MEventTestPayload : public CmObject {
    CM_DECLARE_CLASS(MEventTestPayload, CmObject)
public:
    MEventTestPayload() noexcept = default;
    explicit MEventTestPayload(int64 initial) noexcept : value(initial) {}
    MEventTestPayload(const MEventTestPayload&) = default;

    bool isEqual(const CmObject* other) const override {
        return other && other->isA("MEventTestPayload") &&
               static_cast<const MEventTestPayload*>(other)->value == value;
    }
    bool writeBinary(FBinaryArchive& archive) override {
        return archive.getStream()->writeInt64(value);
    }
    bool readBinary(FBinaryArchive& archive) override {
        return archive.getStream()->readInt64(value);
    }
    bool storeAttributes(FAttributes& attributes) override {
        return attributes.setInt("Value", value);
    }
    bool restoreAttributes(FAttributes& attributes) override {
        return attributes.getInt64("Value", value);
    }

    int64 value = 0;
};
CM_DEFINE_CLASS(MEventTestPayload, CmObject);

// Stored like the payload; the tests rename it in the bytes to a class nobody knows.
class MEventTestLostA : public MEventTestPayload {
    CM_DECLARE_CLASS(MEventTestLostA, MEventTestPayload)
public:
    MEventTestLostA() noexcept = default;
    explicit MEventTestLostA(int64 initial) noexcept : MEventTestPayload(initial) {}
    MEventTestLostA(const MEventTestLostA&) = default;
};
CM_DEFINE_CLASS(MEventTestLostA, MEventTestPayload);

// Written like any payload, but the reader cannot make it (no create function).
class MEventTestUncreatable : public MEventTestPayload {
    CM_DECLARE_CLASS(MEventTestUncreatable, MEventTestPayload)
public:
    explicit MEventTestUncreatable(int64 initial) noexcept : MEventTestPayload(initial) {}
    MEventTestUncreatable(const MEventTestUncreatable&) = default;
};
CM_DEFINE_ABSTRACT_CLASS(MEventTestUncreatable, MEventTestPayload);

// Written like any payload, but its reader refuses.
class MEventTestBroken : public MEventTestPayload {
    CM_DECLARE_CLASS(MEventTestBroken, MEventTestPayload)
public:
    MEventTestBroken() noexcept = default;
    explicit MEventTestBroken(int64 initial) noexcept : MEventTestPayload(initial) {}
    MEventTestBroken(const MEventTestBroken&) = default;
    bool readBinary(FBinaryArchive& /*archive*/) override { return false; }
};
CM_DEFINE_CLASS(MEventTestBroken, MEventTestPayload);

// A node whose children are a plain array, with an accessor stepping over it.
class MEventTestAccessor : public MAccessor {
    CM_DECLARE_CLASS(MEventTestAccessor, MAccessor)
public:
    MEventTestAccessor() noexcept = default;
    explicit MEventTestAccessor(const CmArray* items) noexcept : MAccessor(kUnlocked), children(items) {}
    MEventTestAccessor(const MEventTestAccessor&) = default;

    MEvent* next() override {
        if (!children || index >= children->getCount()) return nullptr;
        return static_cast<MEvent*>(children->at(index++));
    }
    int32 count() override { return children ? children->getCount() : 0; }
    bool isDone() override { return !children || index >= children->getCount(); }

private:
    const CmArray* children = nullptr;
    int32 index = 0;
};
CM_DEFINE_CLASS(MEventTestAccessor, MAccessor);

class MEventTestNode : public MDataNode {
    CM_DECLARE_CLASS(MEventTestNode, MDataNode)
public:
    explicit MEventTestNode(const char* name = nullptr) : MDataNode(name) {
        children.setOwnership(kCmSharing);
    }
    MEventTestNode(const MEventTestNode& other) : MDataNode(other) {
        children.setOwnership(kCmSharing);
    }

    MAccessor* createAccessor(int32 /*mode*/) override { return new MEventTestAccessor(&children); }
    int32 getEventCount() const override { return children.getCount(); }
    MEvent* getEvent(int32 index) const override { return static_cast<MEvent*>(children.at(index)); }

    CmArray children;
};
CM_DEFINE_CLASS(MEventTestNode, MDataNode);

// A concrete event: times as members, an optional own node (referenced) and container.
class MEventTestEvent : public TimedTestEvent {
    CM_DECLARE_CLASS(MEventTestEvent, MEvent)
public:
    using TimedTestEvent::TimedTestEvent;
    MEventTestEvent(const MEventTestEvent&) = default;

    bool refusesInterfaceEdits() const override { return refusing; }
    bool isTrack() const override { return track; }

    void forceFlags(uint32 value) { setFlags(value); }

    bool refusing = false;
    bool track = false;
};
CM_DEFINE_CLASS(MEventTestEvent, MEvent);

// A class whose constructor already sets a flag and an attribute.
class MEventTestPresetEvent : public MEventTestEvent {
    CM_DECLARE_CLASS(MEventTestPresetEvent, MEventTestEvent)
public:
    MEventTestPresetEvent() {
        setLane(7);
        setCopyAllowed(false);
    }
    MEventTestPresetEvent(const MEventTestPresetEvent&) = default;
};
CM_DEFINE_CLASS(MEventTestPresetEvent, MEventTestEvent);

namespace {

// --- helpers ---

CmRef<MEventTestEvent> meventMake(double start = 0.0, double length = 0.0, double offset = 0.0) {
    return CmRef<MEventTestEvent>(new MEventTestEvent(start, length, offset));
}

std::vector<char> meventStoredBytes(CmObject* object, bool inProcessCopy = false) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    {
        FBinaryObjectArchive writer(stream.get(), true);
        if (inProcessCopy) {
            FInProcessCopyScope scope(writer);
            EXPECT_TRUE(writer.writeObject(object));
        } else {
            EXPECT_TRUE(writer.writeObject(object));
        }
        EXPECT_EQ(writer.getError(), kArchiveOk);
    }
    const auto* bytes = static_cast<const char*>(stream->getData());
    return std::vector<char>(bytes, bytes + stream->getSize());
}

// The event read from the bytes (null when refused) and the reader's error.
CmRef<MEventTestEvent> meventReadBytes(const std::vector<char>& bytes, int32* error = nullptr) {
    CmRef<FMemoryStream> stream(
        new FMemoryStream(bytes.data(), static_cast<int32>(bytes.size()), true));
    FBinaryObjectArchive reader(stream.get(), false);
    CmObject* read = reader.readObject("MEventTestEvent");
    if (error) *error = reader.getError();
    return CmRef<MEventTestEvent>(static_cast<MEventTestEvent*>(read));
}

CmRef<MEventTestEvent> meventBinaryRoundTrip(MEvent& event) {
    return meventReadBytes(meventStoredBytes(&event));
}

// Writes the stored tree as an XML document and reads the document back.
CmRef<FAttributes> meventThroughXml(FAttributes& tree) {
    CmRef<FAttributes> read = attributesThroughDocument(tree, "EventDoc");
    return read ? read : CmRef<FAttributes>(new FAttributes);
}

CmRef<MEventTestEvent> meventXmlRoundTrip(MEvent& event) {
    CmRef<FAttributes> tree(new FAttributes);
    EXPECT_TRUE(event.storeAttributes(*tree));
    CmRef<FAttributes> read = meventThroughXml(*tree);
    auto restored = meventMake(-1.0, -1.0, -1.0);
    EXPECT_TRUE(restored->restoreAttributes(*read));
    return restored;
}

std::size_t meventFind(const std::vector<char>& bytes, const char* text, std::size_t length) {
    for (std::size_t i = 0; i + length <= bytes.size(); ++i) {
        if (std::memcmp(bytes.data() + i, text, length) == 0) return i;
    }
    return std::string::npos;
}

// Sets the program-wide settings-only bit for the life of the scope.
class MEventSettingsOnlyScope {
public:
    MEventSettingsOnlyScope() : previous(FArchiveFlags::get()) {
        FArchiveFlags::set(previous | FArchiveFlags::kSettingsOnly);
    }
    ~MEventSettingsOnlyScope() { FArchiveFlags::set(previous); }
    MEventSettingsOnlyScope(const MEventSettingsOnlyScope&) = delete;
    MEventSettingsOnlyScope& operator=(const MEventSettingsOnlyScope&) = delete;

private:
    uint32 previous;
};

// Accepts events whose start is not in the excluded value.
class MEventStartFilter : public MEventFilter {
public:
    explicit MEventStartFilter(double skipped) : skip(skipped) {}
    bool accept(MEvent* event) override { return event->getStart() != skip; }

private:
    double skip;
};

// --- flags ---

TEST(MEventTest, StoredFlagsMemberHoldsOnlyTheStoredBits) {
    struct Case {
        uint32 flags;
    };
    const Case cases[] = {{0x0003}, {0x0001}, {0x0405}, {0x8000}, {0x10000 | 0x1}, {0xFFFFFFFF},
                          {0x1000 | 0x2000 | 0x0200}};
    for (const Case& c : cases) {
        auto event = meventMake();
        event->forceFlags(c.flags);
        CmRef<FAttributes> tree(new FAttributes);
        ASSERT_TRUE(event->storeAttributes(*tree));
        const int64 expected = c.flags & 0x7BFA & 0xFFFF;
        int64 stored = 0;
        EXPECT_EQ(tree->getInt64("Flags", stored), expected != 0) << std::hex << c.flags;
        EXPECT_EQ(stored, expected) << std::hex << c.flags;
    }
    // The two named cases.
    auto selectedMuted = meventMake();
    selectedMuted->forceFlags(0x0003);
    CmRef<FAttributes> tree(new FAttributes);
    selectedMuted->storeAttributes(*tree);
    EXPECT_EQ(tree->intValue("Flags"), 2);
    auto selected = meventMake();
    selected->setSelected(true);
    CmRef<FAttributes> none(new FAttributes);
    selected->storeAttributes(*none);
    EXPECT_FALSE(none->hasAttribute("Flags"));
}

TEST(MEventTest, BinaryFlagFieldIsTheMaskedLowWord) {
    for (uint32 flags : {0xFFFFFFFFu, 0x0405u, 0x4048u, 0x0003u, 0x12345u}) {
        auto event = meventMake(1.0, 2.0);
        event->forceFlags(flags);
        CmRef<FMemoryStream> stream(new FMemoryStream);
        {
            FBinaryObjectArchive writer(stream.get(), true);
            ASSERT_TRUE(event->writeBinary(writer));
        }
        stream->rewind();
        uint16 field = 0;
        ASSERT_TRUE(stream->readUInt16(field));
        EXPECT_EQ(field, static_cast<uint16>(flags & 0x7BFA)) << std::hex << flags;
    }
}

TEST(MEventTest, ReadFlagsAreAddedToThoseOfTheConstructor) {
    CmRef<MEventTestPresetEvent> written(new MEventTestPresetEvent);
    written->setCopyAllowed(true);
    written->forceFlags(MEvent::kMuted | MEvent::kNoShuffle);
    CmRef<MEventTestEvent> read = meventReadBytes(meventStoredBytes(written.get()));
    ASSERT_TRUE(read);
    ASSERT_TRUE(read->isA("MEventTestPresetEvent"));
    EXPECT_EQ(read->getFlags(), MEvent::kCopyInhibited | MEvent::kMuted | MEvent::kNoShuffle);

    // The attribute form ORs too.
    CmRef<FAttributes> tree(new FAttributes);
    written->storeAttributes(*tree);
    CmRef<MEventTestPresetEvent> target(new MEventTestPresetEvent);
    ASSERT_TRUE(target->restoreAttributes(*tree));
    EXPECT_EQ(target->getFlags(), MEvent::kCopyInhibited | MEvent::kMuted | MEvent::kNoShuffle);
}

TEST(MEventTest, ReadersTakeOnlyTheStoredBits) {
    // A damaged file cannot make an event temporary, selected or a group member.
    auto written = meventMake(1.0, 2.0);
    CmRef<FMemoryStream> stream(new FMemoryStream);
    {
        FBinaryObjectArchive writer(stream.get(), true);
        ASSERT_TRUE(written->writeBinary(writer));
    }
    stream->rewind();
    ASSERT_TRUE(stream->writeUInt16(0xFFFF));
    stream->rewind();
    auto read = meventMake();
    FBinaryObjectArchive reader(stream.get(), false);
    ASSERT_TRUE(read->readBinary(reader));
    EXPECT_EQ(read->getFlags(), 0x7BFAu);
    EXPECT_EQ(read->getStart(), 1.0);
    EXPECT_TRUE(read->isEditable());

    CmRef<FAttributes> tree(new FAttributes);
    tree->setInt("Flags", 0xFFFFFFFF);
    auto restored = meventMake();
    ASSERT_TRUE(restored->restoreAttributes(*tree));
    EXPECT_EQ(restored->getFlags(), 0x7BFAu);
}

TEST(MEventTest, CopyDropsSelectionTemporaryAndGroupBitsAndKeepsTheRest) {
    auto event = meventMake(3.0, 4.0, 0.5);
    event->forceFlags(0x0405 | MEvent::kMuted | MEvent::kLockMask | MEvent::kSavedMute);
    CmRef<MEvent> copied(event->copy(0));
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->getFlags() & 0x0405u, 0u);
    EXPECT_EQ(copied->getFlags(), MEvent::kMuted | MEvent::kLockMask | MEvent::kSavedMute);
    EXPECT_TRUE(copied->isLocked());
    EXPECT_EQ(copied->getStart(), 3.0);
    EXPECT_EQ(copied->getLength(), 4.0);
    EXPECT_EQ(copied->getOffset(), 0.5);
    EXPECT_FALSE(copied->isLinked());
    EXPECT_EQ(copied->getRefCount(), 1);
}

TEST(MEventTest, FlagSettersAndTheirQueries) {
    auto event = meventMake();
    event->setMuted(true);
    EXPECT_FALSE(event->isAudible());
    event->saveMuteState();
    event->setMuted(false);
    EXPECT_TRUE(event->isAudible());
    event->restoreMuteState();
    EXPECT_TRUE(event->isMutedFlag());
    event->saveMuteState();  // saving clear copies a clear bit
    event->setMuted(false);
    event->saveMuteState();
    event->setMuted(true);
    event->restoreMuteState();
    EXPECT_FALSE(event->isMutedFlag());

    event->setExtraState(true);
    EXPECT_EQ(event->getFlags() & MEvent::kExtraState, MEvent::kExtraState);
    event->setExtraState(false);
    EXPECT_EQ(event->getFlags(), 0u);
}

TEST(MEventTest, PermissionsFollowTheirFlags) {
    struct Case {
        uint32 flags;
        bool deletable;
        bool resizable;
        bool mutable_;
        bool copyable;
        bool locked;
    };
    const Case cases[] = {
        {0, true, true, true, true, false},
        {MEvent::kPositionLocked, true, true, true, true, true},
        {MEvent::kEditsLocked, false, true, false, true, true},
        {MEvent::kDeleteInhibited, false, true, true, true, false},
        {MEvent::kSizeLocked, true, false, true, true, true},
        {MEvent::kResizeInhibited, true, false, true, true, false},
        {MEvent::kMuteInhibited, true, true, false, true, false},
        {MEvent::kCopyInhibited, true, true, true, false, false},
        // A temporary event is not editable, but muting asks no editability.
        {MEvent::kTemporary, false, false, true, false, false},
    };
    for (const Case& c : cases) {
        auto event = meventMake();
        event->forceFlags(c.flags);
        EXPECT_EQ(event->canDelete(), c.deletable) << std::hex << c.flags;
        EXPECT_EQ(event->canResize(), c.resizable) << std::hex << c.flags;
        EXPECT_EQ(event->canMute(), c.mutable_) << std::hex << c.flags;
        EXPECT_EQ(event->canCopy(), c.copyable) << std::hex << c.flags;
        EXPECT_EQ(event->isLocked(), c.locked) << std::hex << c.flags;
        // The interface answers the same.
        EXPECT_EQ(event->getProperty(5), c.deletable);
        EXPECT_EQ(event->getProperty(4), c.resizable);
        EXPECT_EQ(event->getProperty(6), c.mutable_);
        EXPECT_EQ(event->getProperty(7), c.copyable);
        EXPECT_EQ(event->getProperty(0), c.locked);
        EXPECT_EQ(event->getProperty(1), (c.flags & MEvent::kPositionLocked) != 0);
        EXPECT_EQ(event->getProperty(2), (c.flags & MEvent::kSizeLocked) != 0);
        EXPECT_EQ(event->getProperty(8), (c.flags & MEvent::kTemporary) != 0);
        EXPECT_FALSE(event->getProperty(3));  // no project
        EXPECT_FALSE(event->getProperty(9));
    }
    // The allow setters clear and set their bits.
    auto event = meventMake();
    event->setDeleteAllowed(false);
    event->setResizeAllowed(false);
    event->setMuteAllowed(false);
    event->setCopyAllowed(false);
    EXPECT_EQ(event->getFlags(), MEvent::kDeleteInhibited | MEvent::kResizeInhibited |
                                     MEvent::kMuteInhibited | MEvent::kCopyInhibited);
    event->setDeleteAllowed(true);
    event->setResizeAllowed(true);
    event->setMuteAllowed(true);
    event->setCopyAllowed(true);
    EXPECT_EQ(event->getFlags(), 0u);
}

// --- copies ---

TEST(MEventTest, CopyModesWithAndWithoutANode) {
    auto leaf = meventMake(1.0, 1.0);
    for (int32 mode : {0, 1, 2}) {
        CmRef<MEvent> copied(leaf->copy(mode));
        ASSERT_TRUE(copied) << mode;
        EXPECT_NE(copied.get(), leaf.get());
        EXPECT_TRUE(copied->isA("MEventTestEvent"));
    }
    EXPECT_EQ(leaf->copy(3), nullptr);
    EXPECT_EQ(leaf->copy(-1), nullptr);

    auto owner = meventMake(1.0, 1.0);
    CmRef<MEventTestNode> node(new MEventTestNode("content"));
    owner->setNode(node.get());
    CmRef<MEvent> clone(owner->copy(0));
    EXPECT_TRUE(clone);
    EXPECT_EQ(owner->copy(1), nullptr);
    EXPECT_EQ(owner->copy(2), nullptr);

    // Through the interface the copy comes as its interface part.
    Krelthorn::IProjectObject* face = static_cast<Krelthorn::IProjectObject2*>(leaf.get());
    Krelthorn::IProjectObject* faceCopy = face->copy(0);
    ASSERT_NE(faceCopy, nullptr);
    CmObject* behind = cmObjectBehind(faceCopy);
    ASSERT_NE(behind, nullptr);
    EXPECT_NE(behind, leaf.get());
    EXPECT_TRUE(behind->isA("MEvent"));
    faceCopy->release();
}

// --- attributes ---

TEST(MEventTest, AttributeIds) {
    EXPECT_EQ(MEvent::kLaneId, 0x656E614Cu);
    EXPECT_EQ(MEvent::kControllerId, 0x6C727443u);
    EXPECT_EQ(MEvent::kColorId, 0x726C6F43u);
    EXPECT_EQ(MEvent::kPaletteId, 0x62726146u);

    struct Case {
        const char* name;
        uint32 id;
    };
    const Case cases[] = {
        {"Lane", 0xBFC8BBA6u},
        {"ab", 25486u},
        {"", 0u},
        {nullptr, 0u},
        {"a", 97u + 5000u},
        // Characters count as signed bytes.
        {"\xE9", static_cast<uint32>(-23 + 5000)},
        {"abcde", ((((97u + 5000u) * 4u + 98u + 5000u) * 4u + 99u + 5000u) * 4u + 100u + 5000u) * 4u +
                      101u + 5000u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MEvent::outsideAttributeId(c.name), c.id) << (c.name ? c.name : "(null)");
    }
    // Four-letter names wrap modulo 2^32.
    EXPECT_EQ(MEvent::outsideAttributeId("\xFF\xFF\xFF\xFF"), 0x5A5A5A59u);
    // A long name folds without overflow traps (32-bit wrap).
    const std::string longName(200, 'z');
    uint32 folded = 0;
    for (char c : longName) folded = folded * 4u + static_cast<uint32>(c) + 5000u;
    EXPECT_EQ(MEvent::outsideAttributeId(longName.c_str()), folded);
}

TEST(MEventTest, LaneIsAStoredAndCopiedAttribute) {
    auto event = meventMake();
    EXPECT_EQ(event->getLane(), 0);
    EXPECT_EQ(event->getRootKey(), -1);
    event->setLane(12);
    EXPECT_EQ(event->getLane(), 12);
    EXPECT_EQ(event->intAttributeById(0x656E614C), 12);
    CmRef<MEvent> copied(event->copy(0));
    EXPECT_EQ(copied->getLane(), 12);
    EXPECT_EQ(meventBinaryRoundTrip(*event)->getLane(), 12);
    EXPECT_EQ(meventXmlRoundTrip(*event)->getLane(), 12);

    // The outside name "Lane" never reaches the lane.
    TaggedValue value;
    value.setInt(3);
    EXPECT_EQ(event->setAttribute("Lane", value, true), Krelthorn::kResultOk);
    EXPECT_EQ(event->getLane(), 12);
    EXPECT_EQ(event->intAttributeById(0xBFC8BBA6u), 3);
}

TEST(MEventTest, AttributeOptionsDecideWhatIsCopiedAndStored) {
    // Ids 1..4 carry options 0..3.
    auto event = meventMake(1.0, 2.0);
    for (uint16 option = 0; option < 4; ++option)
        ASSERT_TRUE(event->setIntIdAttribute(option + 1u, 100 + option, option));

    CmRef<MEvent> copied(event->copy(0));
    CmRef<MEventTestEvent> binary = meventBinaryRoundTrip(*event);
    CmRef<MEventTestEvent> xml = meventXmlRoundTrip(*event);
    ASSERT_TRUE(binary);
    for (uint16 option = 0; option < 4; ++option) {
        const uint32 id = option + 1u;
        const bool copiedExpected = (option & 2) == 0;
        const bool storedExpected = (option & 1) == 0;
        EXPECT_EQ(copied->hasAttributeById(id), copiedExpected) << option;
        EXPECT_EQ(binary->hasAttributeById(id), storedExpected) << option;
        EXPECT_EQ(xml->hasAttributeById(id), storedExpected) << option;
        if (storedExpected) {
            EXPECT_EQ(binary->intAttributeById(id), 100 + option);
            EXPECT_EQ(xml->intAttributeById(id), 100 + option);
        }
    }
    // A copy made through the binary archive leaves out what is not copied too.
    CmRef<MEventTestEvent> inProcess = meventReadBytes(meventStoredBytes(event.get(), true));
    ASSERT_TRUE(inProcess);
    for (uint16 option = 0; option < 4; ++option)
        EXPECT_EQ(inProcess->hasAttributeById(option + 1u), option == 0) << option;
}

TEST(MEventTest, CachedControllerIsNeverCopiedOrStored) {
    auto event = meventMake();
    EXPECT_FALSE(event->hasController());
    // No controller class is registered for the event's class.
    EXPECT_EQ(event->getController(), nullptr);
    EXPECT_FALSE(event->hasController());

    CmRef<MEventTestPayload> controller(new MEventTestPayload(9));
    controller->addRefCount();  // the attribute takes this one over
    ASSERT_TRUE(event->setObjectAttributeById(MEvent::kControllerId, controller.get(), 1,
                                              MEvent::kOptionNotStored | MEvent::kOptionNotCopied));
    EXPECT_TRUE(event->hasController());
    EXPECT_EQ(event->getController(), controller.get());

    CmRef<MEvent> copied(event->copy(0));
    EXPECT_FALSE(copied->hasController());
    EXPECT_FALSE(meventBinaryRoundTrip(*event)->hasController());
    CmRef<FAttributes> tree(new FAttributes);
    event->storeAttributes(*tree);
    EXPECT_EQ(tree->getSubAttributes(FAttributes::kAdditionalAttributes), nullptr);

    // Destroying the event releases the cached controller.
    EXPECT_EQ(controller->getRefCount(), 2);
    event.reset();
    EXPECT_EQ(controller->getRefCount(), 1);
}

// --- stored forms ---

// An event with every kind of stored attribute.
CmRef<MEventTestEvent> meventRichEvent() {
    auto event = meventMake(12.5, 3.25, 0.75);
    event->forceFlags(MEvent::kMuted | MEvent::kPositionLocked | MEvent::kNoShuffle);
    event->setIntIdAttribute(mEventAttributeId("Intg"), -1234567890123LL);
    event->setFloatAttributeById(mEventAttributeId("Flot"), 0.125);
    event->setIntIdStringAttribute(mEventAttributeId("Strg"), "a \"text\" & <more>");
    event->setObjectAttributeById(mEventAttributeId("Objc"), new MEventTestPayload(77), 1);
    event->setLane(4);
    return event;
}

void meventExpectSameAsRich(MEventTestEvent& read) {
    CmRef<MEventTestEvent> rich = meventRichEvent();
    EXPECT_EQ(read.getFlags(), rich->getFlags());
    EXPECT_EQ(read.getStart(), rich->getStart());
    EXPECT_EQ(read.getLength(), rich->getLength());
    EXPECT_EQ(read.getOffset(), rich->getOffset());
    EXPECT_EQ(read.getAttributeCount(), rich->getAttributeCount());
    EXPECT_EQ(read.intAttributeById(mEventAttributeId("Intg")), -1234567890123LL);
    EXPECT_EQ(read.getFloatAttributeById(mEventAttributeId("Flot")), 0.125);
    ASSERT_NE(read.getIntIdStringAttribute(mEventAttributeId("Strg")), nullptr);
    EXPECT_STREQ(read.getIntIdStringAttribute(mEventAttributeId("Strg")), "a \"text\" & <more>");
    CmObject* object = read.getObjectAttributeById(mEventAttributeId("Objc"), "MEventTestPayload");
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(object->isEqual(rich->getObjectAttributeById(mEventAttributeId("Objc"))));
    EXPECT_EQ(read.getLane(), 4);
}

TEST(MEventTest, BinaryRoundTripKeepsEverything) {
    CmRef<MEventTestEvent> event = meventRichEvent();
    CmRef<MEventTestEvent> read = meventBinaryRoundTrip(*event);
    ASSERT_TRUE(read);
    meventExpectSameAsRich(*read);
}

TEST(MEventTest, XmlRoundTripKeepsEverything) {
    CmRef<MEventTestEvent> event = meventRichEvent();
    CmRef<MEventTestEvent> read = meventXmlRoundTrip(*event);
    meventExpectSameAsRich(*read);
}

TEST(MEventTest, NodeTravelsWithBothForms) {
    auto event = meventMake(1.0, 2.0);
    CmRef<MEventTestNode> node(new MEventTestNode("Verse"));
    event->setNode(node.get());
    EXPECT_STREQ(event->getName(), "Verse");

    CmRef<MEventTestEvent> binary = meventBinaryRoundTrip(*event);
    ASSERT_TRUE(binary);
    ASSERT_NE(binary->getNode(), nullptr);
    EXPECT_NE(binary->getNode(), node.get());
    EXPECT_STREQ(binary->getName(), "Verse");
    // The event holds the only reference left.
    EXPECT_EQ(binary->getNode()->getRefCount(), 1);

    CmRef<MEventTestEvent> xml = meventXmlRoundTrip(*event);
    ASSERT_NE(xml->getNode(), nullptr);
    EXPECT_TRUE(xml->getNode()->isA("MEventTestNode"));
    EXPECT_STREQ(xml->getName(), "Verse");

    // A tree without "Node" takes the node away.
    auto bare = meventMake();
    CmRef<FAttributes> tree(new FAttributes);
    bare->storeAttributes(*tree);
    EXPECT_FALSE(tree->hasAttribute("Node"));
    ASSERT_TRUE(event->restoreAttributes(*tree));
    EXPECT_EQ(event->getNode(), nullptr);
    EXPECT_EQ(event->getName(), nullptr);
}

TEST(MEventTest, OffsetAndStartMembersFollowTheirRules) {
    auto zero = meventMake(5.0, 1.0, 0.0);
    CmRef<FAttributes> tree(new FAttributes);
    zero->storeAttributes(*tree);
    EXPECT_FALSE(tree->hasAttribute("Offset"));
    EXPECT_TRUE(tree->hasAttribute("Start"));
    EXPECT_TRUE(tree->hasAttribute("Length"));

    // A missing "Offset" restores as 0, a missing "Start" (or "Length") leaves the value.
    auto target = meventMake(8.0, 9.0, 2.5);
    ASSERT_TRUE(tree->removeAttribute("Start"));
    ASSERT_TRUE(target->restoreAttributes(*tree));
    EXPECT_EQ(target->getStart(), 8.0);
    EXPECT_EQ(target->getLength(), 1.0);
    EXPECT_EQ(target->getOffset(), 0.0);

    CmRef<FAttributes> empty(new FAttributes);
    auto untouched = meventMake(8.0, 9.0, 2.5);
    ASSERT_TRUE(untouched->restoreAttributes(*empty));
    EXPECT_EQ(untouched->getStart(), 8.0);
    EXPECT_EQ(untouched->getLength(), 9.0);
    EXPECT_EQ(untouched->getOffset(), 0.0);
    EXPECT_EQ(untouched->getFlags(), 0u);
}

TEST(MEventTest, SettingsOnlyStoresNoTimesAndKeepsExistingEntries) {
    auto event = meventMake(4.0, 5.0, 1.0);
    event->forceFlags(MEvent::kMuted);
    event->setIntIdAttribute(1, 11);
    event->setIntIdAttribute(2, 22);
    CmRef<FAttributes> tree(new FAttributes);
    {
        MEventSettingsOnlyScope settings;
        ASSERT_TRUE(event->storeAttributes(*tree));
    }
    EXPECT_FALSE(tree->hasAttribute("Flags"));
    EXPECT_FALSE(tree->hasAttribute("Start"));
    EXPECT_FALSE(tree->hasAttribute("Offset"));
    ASSERT_NE(tree->getSubAttributes(FAttributes::kAdditionalAttributes), nullptr);

    auto target = meventMake(7.0, 7.0, 7.0);
    target->setIntIdAttribute(1, 99);
    {
        MEventSettingsOnlyScope settings;
        ASSERT_TRUE(target->restoreAttributes(*tree));
    }
    EXPECT_EQ(target->getStart(), 7.0);
    EXPECT_EQ(target->getOffset(), 7.0);
    EXPECT_EQ(target->intAttributeById(1), 99);  // existing entries win
    EXPECT_EQ(target->intAttributeById(2), 22);

    // Outside the mode a stored member replaces the entry.
    CmRef<FAttributes> full(new FAttributes);
    event->storeAttributes(*full);
    ASSERT_TRUE(target->restoreAttributes(*full));
    EXPECT_EQ(target->intAttributeById(1), 11);
    EXPECT_EQ(target->getStart(), 4.0);
}

// Sets the stored class version of "MEvent" (its ancestor record) in written bytes.
void meventPatchVersion(std::vector<char>& bytes, uint16 version) {
    const char name[] = "MEvent";  // with its terminating zero
    const std::size_t at = meventFind(bytes, name, sizeof name);
    ASSERT_NE(at, std::string::npos);
    std::memcpy(bytes.data() + at + sizeof name, &version, sizeof version);
}

TEST(MEventTest, VersionZeroHasNoAttributeList) {
    CmRef<MEventTestPresetEvent> written(new MEventTestPresetEvent);
    written->setStart(1.0);
    written->setLength(2.0);
    written->setLane(3);
    written->setIntIdAttribute(5, 55);
    std::vector<char> bytes = meventStoredBytes(written.get());
    meventPatchVersion(bytes, 0);

    // The list stays as the constructor made it; the data after the times is skipped.
    int32 error = -1;
    CmRef<MEventTestEvent> read = meventReadBytes(bytes, &error);
    ASSERT_TRUE(read);
    EXPECT_EQ(error, kArchiveOk);
    EXPECT_EQ(read->getStart(), 1.0);
    EXPECT_EQ(read->getLength(), 2.0);
    EXPECT_EQ(read->getLane(), 7);
    EXPECT_FALSE(read->hasAttributeById(5));

    // The same bytes at version 1 carry the list.
    meventPatchVersion(bytes, 1);
    CmRef<MEventTestEvent> full = meventReadBytes(bytes);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->getLane(), 3);
    EXPECT_EQ(full->intAttributeById(5), 55);
}

TEST(MEventTest, EntriesThatCannotBeReadAreSkippedAndTheOthersKept) {
    enum Kind { kUnknownClass, kNoCreateFunction, kReadRefused };
    for (Kind kind : {kUnknownClass, kNoCreateFunction, kReadRefused}) {
        auto event = meventMake(1.0, 1.0);
        event->setIntIdAttribute(1, 10);
        CmObject* lost = kind == kUnknownClass      ? static_cast<CmObject*>(new MEventTestLostA(5))
                         : kind == kNoCreateFunction ? static_cast<CmObject*>(new MEventTestUncreatable(5))
                                                     : new MEventTestBroken(5);
        event->setObjectAttributeById(2, lost, 1);
        event->setIntIdAttribute(3, 30);
        event->setObjectAttributeById(4, new MEventTestPayload(40), 1);
        std::vector<char> bytes = meventStoredBytes(event.get());
        if (kind == kUnknownClass) {
            const char name[] = "MEventTestLostA";
            const std::size_t at = meventFind(bytes, name, sizeof name);
            ASSERT_NE(at, std::string::npos);
            bytes[at + sizeof name - 2] = 'Q';  // a class nobody registered
        }
        int32 error = -1;
        CmRef<MEventTestEvent> read = meventReadBytes(bytes, &error);
        ASSERT_TRUE(read) << kind;
        EXPECT_EQ(error, kArchiveOk) << kind;
        EXPECT_FALSE(read->hasAttributeById(2)) << kind;
        EXPECT_EQ(read->getAttributeCount(), 3) << kind;
        EXPECT_EQ(read->intAttributeById(1), 10) << kind;
        EXPECT_EQ(read->intAttributeById(3), 30) << kind;
        CmObject* payload = read->getObjectAttributeById(4, "MEventTestPayload");
        ASSERT_NE(payload, nullptr) << kind;
        EXPECT_EQ(static_cast<MEventTestPayload*>(payload)->value, 40) << kind;
    }
}

TEST(MEventTest, ReadReplacesTheAttributeList) {
    // The constructor's lane is gone after a read of a list without it.
    CmRef<MEventTestPresetEvent> written(new MEventTestPresetEvent);
    ASSERT_TRUE(written->removeAttributeById(MEvent::kLaneId));
    written->setIntIdAttribute(1, 10);
    CmRef<MEventTestEvent> read = meventReadBytes(meventStoredBytes(written.get()));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->getAttributeCount(), 1);
    EXPECT_FALSE(read->hasAttributeById(MEvent::kLaneId));
    EXPECT_EQ(read->intAttributeById(1), 10);
}

// The count field of an event written without attributes is its last four bytes.
TEST(MEventTest, ImpossibleAttributeCountsAreRefused) {
    auto event = meventMake(1.0, 2.0);
    const std::vector<char> clean = meventStoredBytes(event.get());
    ASSERT_TRUE(meventReadBytes(clean));
    for (int32 count : {std::numeric_limits<int32>::max(), -1, std::numeric_limits<int32>::min(),
                        1, 100000}) {
        std::vector<char> bytes = clean;
        std::memcpy(bytes.data() + bytes.size() - 4, &count, 4);
        int32 error = 0;
        CmRef<MEventTestEvent> read = meventReadBytes(bytes, &error);
        EXPECT_FALSE(read) << count;
        EXPECT_NE(error, kArchiveOk) << count;
    }
    // Directly: the event's reader reports -97.
    std::vector<char> bytes = clean;
    const int32 huge = std::numeric_limits<int32>::max();
    std::memcpy(bytes.data() + bytes.size() - 4, &huge, 4);
    CmRef<FMemoryStream> stream(
        new FMemoryStream(bytes.data(), static_cast<int32>(bytes.size()), true));
    FBinaryObjectArchive reader(stream.get(), false);
    // Reading the class information first gives the archive the stored versions.
    CmRef<CmObject> whole(reader.readObject("MEventTestEvent"));
    EXPECT_FALSE(whole);
    EXPECT_EQ(reader.getError(), kArchiveObjectReadFailed);
}

TEST(MEventTest, ClaimedAttributeCountAllocatesNothingForIt) {
    auto event = meventMake(1.0, 2.0);
    std::vector<char> bytes = meventStoredBytes(event.get());
    const int32 huge = std::numeric_limits<int32>::max();
    std::memcpy(bytes.data() + bytes.size() - 4, &huge, 4);
    TestSupport::expectWithinAllocationCap([&bytes] {
        int32 error = 0;
        CmRef<MEventTestEvent> read = meventReadBytes(bytes, &error);
        return !read && error == kArchiveObjectReadFailed;
    });
}

TEST(MEventTest, TruncatedBinaryFormsFailCleanly) {
    CmRef<MEventTestEvent> event = meventRichEvent();
    const std::vector<char> bytes = meventStoredBytes(event.get());
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        std::vector<char> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
        int32 error = 0;
        CmRef<MEventTestEvent> read = meventReadBytes(cut, &error);
        EXPECT_FALSE(read) << length;
    }
}

// --- node links, ranges and searches ---

TEST(MEventTest, NodeOperationsAnswerNoneWithoutANode) {
    auto event = meventMake(2.0, 3.0);
    EXPECT_EQ(event->getName(), nullptr);
    event->setName("ignored");
    EXPECT_EQ(event->getRoot(), nullptr);
    EXPECT_EQ(event->newChildAccessor(0), nullptr);
    EXPECT_EQ(event->newChildIterator(), nullptr);
    EXPECT_EQ(event->getContainer(), nullptr);
    EXPECT_EQ(event->getNodeChanges(), 0);
    EXPECT_FALSE(event->isInProject());
    EXPECT_TRUE(event->getTimeDomain().isSameAs(TTimeDomain()));
    EXPECT_TRUE(event->isEditable());
    EXPECT_TRUE(event->activate());
    EXPECT_TRUE(event->deactivate());
    double low = 0.0;
    double high = 0.0;
    EXPECT_TRUE(event->getOffsetLimits(nullptr, low, high));
    EXPECT_EQ(low, std::numeric_limits<double>::lowest());
    EXPECT_EQ(high, std::numeric_limits<double>::max());
}

TEST(MEventTest, NameAndDomainGoToTheOwnNode) {
    auto event = meventMake();
    CmRef<MEventTestNode> node(new MEventTestNode);
    event->setNode(node.get());
    EXPECT_STREQ(event->getName(), "");
    event->setName("Chorus");
    EXPECT_STREQ(node->getName().getText(), "Chorus");
    Krelthorn::IProjectObject* face = static_cast<Krelthorn::IProjectObject2*>(event.get());
    EXPECT_STREQ(face->getName(), "Chorus");

    event->setTimeDomain(TTimeDomain(TTimeDomain::kFps25));
    EXPECT_EQ(node->getDomain().getType(), TTimeDomain::kFps25);
    EXPECT_EQ(event->getTimeDomain().getType(), TTimeDomain::kFps25);
}

TEST(MEventTest, ChangedRange) {
    struct Case {
        const char* what;
        bool withNode;
        bool withContainer;
        std::int32_t nodeType;       // domain of the own node
        std::uint32_t mask;          // pending bits of the own node
        double extentStart, extentEnd;  // < 0: none
        bool withContent;
        bool answer;
        double start, end;
    };
    // Event: start 10, length 4, offset 1; container in seconds.
    const Case cases[] = {
        {"no node", false, true, 1, 0, -1, -1, true, true, 10, 14},
        {"no container", true, false, 1, 0, -1, -1, true, true, 10, 14},
        {"everything changed", true, false, 1, 0x10, -1, -1, true, true, 0, 864000},
        {"same domain, no content", true, true, 1, 0x1, 2, 3, false, true, 10, 14},
        // Content 2..3 shifted by start - offset = 9: 11..12.
        {"same domain, inside", true, true, 1, 0x1, 2, 3, true, true, 11, 12},
        // 0..10 shifted: 9..19, outside on both sides: clipped to the event.
        {"same domain, outside", true, true, 1, 0x1, 0, 10, true, true, 10, 14},
        {"same domain, unclipped", true, true, 1, 0x81, 0, 10, true, true, 9, 19},
        // Node in 25 fps: length 4 frames = 0.16 s; content 2..3 frames minus offset 1:
        // 1..2 frames = 0.04..0.08 s after the start.
        {"linear domains", true, true, 3, 0x1, 2, 3, true, true, 10.04, 10.08},
        {"linear domains, clipped", true, true, 3, 0x1, 0, 100, true, true, 10, 10.16},
        {"linear domains, no range", true, true, 3, 0x1, -1, -1, true, true, 10, 10.16},
        {"linear domains, nothing pending", true, true, 3, 0, -1, -1, true, false, 10, 10},
    };
    for (const Case& c : cases) {
        auto event = meventMake(10.0, 4.0, 1.0);
        CmRef<MEventTestNode> node(new MEventTestNode);
        CmRef<MEventTestNode> container(new MEventTestNode);
        if (c.withNode) {
            event->setNode(node.get());
            node->setDomain(TTimeDomain(c.nodeType));
            node->addChangeFlags(c.mask);
            if (c.extentStart >= 0) node->extendExtent(c.extentStart, c.extentEnd, false);
        }
        if (c.withContainer) event->setContainerNode(container.get());
        double start = -5.0;
        double end = -5.0;
        EXPECT_EQ(event->getChangedRange(start, end, c.withContent), c.answer) << c.what;
        EXPECT_NEAR(start, c.start, 1e-9) << c.what;
        EXPECT_NEAR(end, c.end, 1e-9) << c.what;
    }
}

TEST(MEventTest, PropagateChangeWidensTheContainerOnce) {
    auto event = meventMake(10.0, 4.0);
    CmRef<MEventTestNode> node(new MEventTestNode);
    CmRef<MEventTestNode> container(new MEventTestNode);
    event->setNode(node.get());
    CmArray notify(0, 10);
    EXPECT_FALSE(event->propagateChange(node.get(), &notify));  // no container yet
    event->setContainerNode(container.get());
    EXPECT_FALSE(event->propagateChange(nullptr, &notify));

    node->addChangeFlags(0x1 | 0x20 | 0x08);
    EXPECT_TRUE(event->propagateChange(node.get(), &notify));
    EXPECT_TRUE(event->propagateChange(node.get(), &notify));
    EXPECT_EQ(notify.getCount(), 1);
    EXPECT_EQ(notify.at(0), container.get());
    double start = 0.0;
    double end = 0.0;
    ASSERT_TRUE(container->getExtent(start, end));
    EXPECT_EQ(start, 10.0);
    EXPECT_EQ(end, 14.0);
    EXPECT_NE(container->getChangeFlags() & 0x01, 0u);
    EXPECT_NE(container->getChangeFlags() & 0x20, 0u);
    // Children changes pass up only from a track list.
    EXPECT_EQ(container->getChangeFlags() & 0x08, 0u);
}

// Builds R { A { A1, A2 }, B { B1 } } with starts R 0, A 1, A1 11, A2 12, B 2, B1 21.
struct MEventTestTree {
    CmRef<MEventTestEvent> root = meventMake(0.0);
    CmRef<MEventTestEvent> a = meventMake(1.0);
    CmRef<MEventTestEvent> a1 = meventMake(11.0);
    CmRef<MEventTestEvent> a2 = meventMake(12.0);
    CmRef<MEventTestEvent> b = meventMake(2.0);
    CmRef<MEventTestEvent> b1 = meventMake(21.0);
    CmRef<MEventTestNode> rootNode{new MEventTestNode};
    CmRef<MEventTestNode> aNode{new MEventTestNode};
    CmRef<MEventTestNode> bNode{new MEventTestNode};

    MEventTestTree() {
        root->setNode(rootNode.get());
        a->setNode(aNode.get());
        b->setNode(bNode.get());
        place(rootNode.get(), a.get());
        place(rootNode.get(), b.get());
        place(aNode.get(), a1.get());
        place(aNode.get(), a2.get());
        place(bNode.get(), b1.get());
    }
    static void place(MEventTestNode* node, MEventTestEvent* event) {
        node->children.add(event);
        event->setContainerNode(node);
    }
    static std::vector<double> starts(const CmArray& events) {
        std::vector<double> result;
        for (int32 i = 0; i < events.getCount(); ++i)
            result.push_back(static_cast<MEvent*>(events.at(i))->getStart());
        return result;
    }
};

TEST(MEventTest, CollectEventsInBothOrders) {
    MEventTestTree tree;
    CmArray depth(0, 10);
    MEvent::collectEvents(tree.root.get(), nullptr, depth, true);
    EXPECT_EQ(MEventTestTree::starts(depth), (std::vector<double>{0, 1, 11, 12, 2, 21}));
    CmArray levels(0, 10);
    MEvent::collectEvents(tree.root.get(), nullptr, levels, false);
    EXPECT_EQ(MEventTestTree::starts(levels), (std::vector<double>{0, 1, 2, 11, 12, 21}));

    // A filter leaves out an event but not its subtree.
    MEventStartFilter noA(1.0);
    CmArray filtered(0, 10);
    MEvent::collectEvents(tree.root.get(), &noA, filtered, true);
    EXPECT_EQ(MEventTestTree::starts(filtered), (std::vector<double>{0, 11, 12, 2, 21}));
    MEventStartFilter noRoot(0.0);
    CmArray withoutRoot(0, 10);
    MEvent::collectEvents(tree.root.get(), &noRoot, withoutRoot, false);
    EXPECT_EQ(MEventTestTree::starts(withoutRoot), (std::vector<double>{1, 2, 11, 12, 21}));

    CmArray nothing(0, 10);
    MEvent::collectEvents(nullptr, nullptr, nothing, true);
    EXPECT_EQ(nothing.getCount(), 0);
}

TEST(MEventTest, FindEventTakesTheFirstInTheOrder) {
    MEventTestTree tree;
    EXPECT_EQ(MEvent::findEvent(tree.root.get(), nullptr, true), tree.root.get());
    // Accept only events starting after 10: depth-first meets A1 first, and so do levels;
    // accept only starts above 11.5 and not 12: B1 in both.
    class After : public MEventFilter {
    public:
        explicit After(double limit, double skip = -1) : bound(limit), skipped(skip) {}
        bool accept(MEvent* event) override {
            return event->getStart() > bound && event->getStart() != skipped;
        }
        double bound;
        double skipped;
    };
    After afterTen(10.0);
    EXPECT_EQ(MEvent::findEvent(tree.root.get(), &afterTen, true), tree.a1.get());
    EXPECT_EQ(MEvent::findEvent(tree.root.get(), &afterTen, false), tree.a1.get());
    // Starts above 1.5: depth-first finds A1 (11) before B (2); by levels B comes first.
    After afterOneAndHalf(1.5);
    EXPECT_EQ(MEvent::findEvent(tree.root.get(), &afterOneAndHalf, true), tree.a1.get());
    EXPECT_EQ(MEvent::findEvent(tree.root.get(), &afterOneAndHalf, false), tree.b.get());
    After none(100.0);
    EXPECT_EQ(MEvent::findEvent(tree.root.get(), &none, true), nullptr);
    EXPECT_EQ(MEvent::findEvent(tree.root.get(), &none, false), nullptr);
    EXPECT_EQ(MEvent::findEvent(nullptr, nullptr, true), nullptr);
}

TEST(MEventTest, SearchesStopAtALoopOfSharedNodes) {
    // A node that holds its own owner: a broken file could make one.
    auto event = meventMake(1.0);
    CmRef<MEventTestNode> node(new MEventTestNode);
    event->setNode(node.get());
    node->children.add(event.get());
    CmArray found(0, 10);
    MEvent::collectEvents(event.get(), nullptr, found, true);
    EXPECT_GT(found.getCount(), 1);
    EXPECT_LE(found.getCount(), MDataNode::kMaxUseDepth + 1);
    node->children.removeAll();  // break the cycle of references
}

TEST(MEventTest, ContainerAndChildIteratorThroughTheInterface) {
    MEventTestTree tree;
    Krelthorn::IProjectObject* child = static_cast<Krelthorn::IProjectObject2*>(tree.a1.get());
    EXPECT_EQ(child->getContainer(), static_cast<Krelthorn::IProjectObject*>(
                                         static_cast<Krelthorn::IProjectObject2*>(tree.a.get())));
    Krelthorn::IProjectIterator* iterator = static_cast<Krelthorn::IProjectObject2*>(tree.a.get())
                                                ->newChildIterator();
    ASSERT_NE(iterator, nullptr);
    EXPECT_EQ(iterator->count(), 2);
    iterator->release();
}

// --- the interface part ---

TEST(MEventTest, QueryInterfaceAnswersBothProjectObjectIds) {
    auto event = meventMake();
    void* second = nullptr;
    void* first = nullptr;
    ASSERT_EQ(event->queryInterface(Krelthorn::IProjectObject2::iid, &second), Krelthorn::kResultOk);
    ASSERT_EQ(event->queryInterface(Krelthorn::IProjectObject::iid, &first), Krelthorn::kResultOk);
    EXPECT_EQ(second, static_cast<Krelthorn::IProjectObject2*>(event.get()));
    EXPECT_EQ(first, second);
    EXPECT_EQ(event->getRefCount(), 3);
    static_cast<Krelthorn::IProjectObject2*>(second)->release();
    static_cast<Krelthorn::IProjectObject2*>(first)->release();
    EXPECT_EQ(event->getRefCount(), 1);
    // The interface reaches the framework object.
    EXPECT_EQ(cmObjectBehind(static_cast<Krelthorn::IProjectObject2*>(event.get())), event.get());
    void* other = nullptr;
    const Krelthorn::TUID unknownId = KRELTHORN_UID(1, 2, 3, 4);
    EXPECT_NE(event->queryInterface(unknownId, &other), Krelthorn::kResultOk);
    // Class identity.
    EXPECT_TRUE(event->isA("MEvent"));
    EXPECT_TRUE(event->isA("CmIDLink"));
    EXPECT_TRUE(event->isA("CmObject"));
    EXPECT_EQ(MEvent::classRecord.create(), nullptr);  // abstract
}

TEST(MEventTest, IsKindAsksTrackAndPart) {
    auto event = meventMake();
    Krelthorn::IProjectObject* face = static_cast<Krelthorn::IProjectObject2*>(event.get());
    EXPECT_FALSE(face->isKind("track"));
    EXPECT_FALSE(face->isKind("part"));
    event->track = true;
    EXPECT_TRUE(face->isKind("TRACK"));
    EXPECT_TRUE(face->isKind("Track"));
    EXPECT_FALSE(face->isKind("tracks"));
    EXPECT_FALSE(face->isKind(nullptr));
    EXPECT_FALSE(face->isKind("audio"));
}

TEST(MEventTest, OutsideAttributesOfEveryKind) {
    auto event = meventMake();
    Krelthorn::IProjectObject* face = static_cast<Krelthorn::IProjectObject2*>(event.get());
    TaggedValue number;
    number.setInt(-42);
    TaggedValue real;
    real.setFloat(2.5);
    TaggedValue text;
    ASSERT_TRUE(text.setText("AudioExport"));
    EXPECT_EQ(face->setAttribute("Number", number, true), Krelthorn::kResultOk);
    EXPECT_EQ(face->setAttribute("Real", real, false), Krelthorn::kResultOk);
    EXPECT_EQ(face->setAttribute("Path", text, true), Krelthorn::kResultOk);

    TaggedValue read;
    ASSERT_EQ(face->getAttribute("Number", read), Krelthorn::kResultOk);
    EXPECT_EQ(read.getType(), TaggedValue::kInteger);
    EXPECT_EQ(read.getIntValue(), -42);
    ASSERT_EQ(face->getAttribute("Real", read), Krelthorn::kResultOk);
    EXPECT_EQ(read.getType(), TaggedValue::kFloat);
    EXPECT_EQ(read.getFloatValue(), 2.5);
    ASSERT_EQ(face->getAttribute("Path", read), Krelthorn::kResultOk);
    EXPECT_EQ(read.getType(), TaggedValue::kText);
    EXPECT_STREQ(read.getText(), "AudioExport");
    EXPECT_EQ(face->getAttribute("Missing", read), Krelthorn::kResultFalse);

    // Not persistent: neither copied nor stored.
    CmRef<MEvent> copied(event->copy(0));
    EXPECT_EQ(copied->hasAttribute("Real"), Krelthorn::kResultFalse);
    EXPECT_EQ(copied->hasAttribute("Number"), Krelthorn::kResultOk);
    EXPECT_EQ(meventBinaryRoundTrip(*event)->hasAttribute("Real"), Krelthorn::kResultFalse);
    EXPECT_EQ(meventBinaryRoundTrip(*event)->hasAttribute("Path"), Krelthorn::kResultOk);

    EXPECT_EQ(face->hasAttribute("Number"), Krelthorn::kResultOk);
    EXPECT_EQ(face->removeAttribute("Number"), Krelthorn::kResultOk);
    EXPECT_EQ(face->hasAttribute("Number"), Krelthorn::kResultFalse);
    EXPECT_EQ(face->removeAttribute("Number"), Krelthorn::kResultFalse);

    TaggedValue empty;
    EXPECT_EQ(face->setAttribute("Nothing", empty, true), Krelthorn::kNotImplemented);
    EXPECT_EQ(face->hasAttribute("Nothing"), Krelthorn::kResultFalse);
}

TEST(MEventTest, OutsideObjectAttributeTakesOverTheReference) {
    auto event = meventMake();
    Krelthorn::IProjectObject* face = static_cast<Krelthorn::IProjectObject2*>(event.get());
    auto* payload = new MEventTestPayload(3);
    payload->addRefCount();  // the test's own
    {
        TaggedValue value;
        value.setInterface(payload, true);  // the value owns the handed-over reference
        EXPECT_EQ(face->setAttribute("Obj", value, true), Krelthorn::kResultOk);
    }  // the value no longer releases it
    EXPECT_EQ(payload->getRefCount(), 2);

    TaggedValue read;
    ASSERT_EQ(face->getAttribute("Obj", read), Krelthorn::kResultOk);
    EXPECT_EQ(read.getType(), TaggedValue::kInterface);
    EXPECT_EQ(cmObjectBehind(read.getInterface()), payload);
    EXPECT_EQ(payload->getRefCount(), 2);  // handed out borrowed

    // Persistent: stored and read back.
    CmRef<MEventTestEvent> binary = meventBinaryRoundTrip(*event);
    CmObject* stored = binary->getObjectAttributeById(MEvent::outsideAttributeId("Obj"));
    ASSERT_NE(stored, nullptr);
    EXPECT_TRUE(stored->isEqual(payload));

    event.reset();
    EXPECT_EQ(payload->getRefCount(), 1);
    payload->releaseCount();
}

TEST(MEventTest, ColourThroughTheInterface) {
    auto event = meventMake();
    Krelthorn::IProjectObject2* face = event.get();
    int32 rgb = -7;
    EXPECT_EQ(face->getColor(rgb), Krelthorn::kResultFalse);
    EXPECT_EQ(rgb, -7);
    event->setIntIdAttribute(MEvent::kPaletteId, 5);
    EXPECT_EQ(face->setColor(nullptr, 0x102030, nullptr), Krelthorn::kResultOk);
    EXPECT_FALSE(event->hasAttributeById(MEvent::kPaletteId));
    ASSERT_EQ(face->getColor(rgb), Krelthorn::kResultOk);
    EXPECT_EQ(rgb, 0x102030);
}

TEST(MEventTest, InterfaceSettersRespectRefusalAndContexts) {
    auto event = meventMake(1.0, 2.0);
    Krelthorn::IProjectObject2* face = event.get();
    CmRef<MEventTestPayload> notAContext(new MEventTestPayload);

    // Direct changes without a project edit.
    EXPECT_EQ(face->setMuted(nullptr, true, nullptr), Krelthorn::kResultOk);
    EXPECT_TRUE(face->isMuted());
    EXPECT_EQ(face->setSelected(nullptr, true), Krelthorn::kResultOk);
    EXPECT_TRUE(face->isSelected());
    EXPECT_EQ(face->setSelected(nullptr, true), Krelthorn::kResultFalse);  // unchanged
    EXPECT_EQ(face->getPriority(), 0);
    EXPECT_EQ(face->getVertical(), 0);
    EXPECT_EQ(face->setPriority(nullptr, 3, nullptr), Krelthorn::kResultOk);
    EXPECT_EQ(face->setVertical(nullptr, 3, nullptr), Krelthorn::kResultOk);

    // A project edit needs an edit context: refused.
    EXPECT_EQ(face->setMuted(nullptr, false, notAContext.get()), Krelthorn::kInvalidArgument);
    EXPECT_TRUE(face->isMuted());
    EXPECT_EQ(face->setColor(notAContext.get(), 1, notAContext.get()), Krelthorn::kInvalidArgument);

    // Times need a context of the editors.
    EXPECT_EQ(face->getStart(nullptr), -1.0);
    EXPECT_EQ(face->getLength(notAContext.get()), -1.0);
    EXPECT_EQ(face->getEnd(nullptr), -1.0);
    EXPECT_EQ(face->getOffset(nullptr), -1.0);
    EXPECT_EQ(face->setStart(nullptr, 5.0, nullptr), Krelthorn::kInvalidArgument);
    EXPECT_EQ(face->setLength(notAContext.get(), 5.0, nullptr), Krelthorn::kInvalidArgument);
    EXPECT_EQ(face->setEnd(nullptr, 5.0, nullptr), Krelthorn::kInvalidArgument);
    EXPECT_EQ(face->setOffset(nullptr, 5.0, nullptr), Krelthorn::kInvalidArgument);
    EXPECT_EQ(event->getStart(), 1.0);
    EXPECT_EQ(event->getLength(), 2.0);

    // An event that refuses outside edits answers 1 to every setter but selection.
    event->refusing = true;
    EXPECT_EQ(face->setMuted(nullptr, false, nullptr), Krelthorn::kResultFalse);
    EXPECT_TRUE(face->isMuted());
    EXPECT_EQ(face->setName(nullptr, "x", nullptr), Krelthorn::kResultFalse);
    EXPECT_EQ(face->setColor(nullptr, 1, nullptr), Krelthorn::kResultFalse);
    EXPECT_FALSE(event->hasAttributeById(MEvent::kColorId));
    EXPECT_EQ(face->setStart(nullptr, 5.0, nullptr), Krelthorn::kResultFalse);
    EXPECT_EQ(face->setSelected(nullptr, false), Krelthorn::kResultOk);
    EXPECT_FALSE(face->isSelected());
}

TEST(MEventTest, CompareOrdersByStart) {
    auto early = meventMake(1.0);
    auto late = meventMake(2.0);
    auto same = meventMake(1.0);
    EXPECT_EQ(early->compare(late.get()), -1);
    EXPECT_EQ(late->compare(early.get()), 1);
    EXPECT_EQ(early->compare(same.get()), 0);
    CmRef<MEventTestPayload> other(new MEventTestPayload);
    EXPECT_EQ(early->compare(other.get()), 0);
    EXPECT_EQ(early->compare(nullptr), 0);
}

TEST(MEventTest, PositionLockedEventIsStillDeletable) {
    auto event = meventMake();
    event->forceFlags(MEvent::kPositionLocked);
    EXPECT_TRUE(event->getProperty(5));
    EXPECT_TRUE(event->getProperty(0));
}

}  // namespace
