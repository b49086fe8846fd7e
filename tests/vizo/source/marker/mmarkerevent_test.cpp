#include "vizo/source/marker/mmarkerevent.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/fhostclasses.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "tests/support/objectroundtrip.h"
#include "tests/vizo/source/project/documentroundtrip.h"
#include "tests/vizo/source/project/faketransport.h"
#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/meditcontext.h"
#include "vizo/source/project/minsertcommand.h"
#include "vizo/source/project/mlistnode.h"

namespace {

// A locator event as a reader makes it: its ID comes only from a stored form.
CmRef<MCycleEvent> mkevtLocator(std::int32_t id, double start) {
    CmRef<FAttributes> tree(new FAttributes);
    tree->setInt("ID", id);
    tree->setFloat("Start", start);
    CmRef<MCycleEvent> locator(new MCycleEvent);
    EXPECT_TRUE(locator->restoreAttributes(*tree));
    return locator;
}

CmRef<MMarkerEvent> mkevtMake(const char* className) {
    return CmRef<MMarkerEvent>(static_cast<MMarkerEvent*>(createObjectByName(className)));
}

// Name, ID, start and length as one comparable line.
std::string mkevtSummary(MMarkerEvent& marker) {
    return std::string(marker.getClassName()) + " '" + marker.getName() + "' id " +
           std::to_string(marker.getIdValue()) + " start " + std::to_string(marker.getStart()) +
           " length " + std::to_string(marker.getLength());
}

}  // namespace

TEST(MMarkerEvent, ConstructionGivesEachClassItsShape) {
    struct Row {
        const char* className;
        bool point;
        bool resizable;
        std::vector<const char*> chain;
    };
    const Row rows[] = {
        {"MMarkerEvent", true, false, {"MMarkerEvent", "MEvent", "CmIDLink", "CmObject"}},
        {"MRangeMarkerEvent", false, true, {"MRangeMarkerEvent", "MMarkerEvent", "MEvent", "CmIDLink", "CmObject"}},
        {"MCycleEvent", true, false, {"MCycleEvent", "MMarkerEvent", "MEvent", "CmIDLink", "CmObject"}},
    };
    for (const Row& row : rows) {
        CmRef<MMarkerEvent> marker = mkevtMake(row.className);
        ASSERT_TRUE(marker) << row.className;
        EXPECT_STREQ(marker->getClassName(), row.className);
        for (const char* name : row.chain) EXPECT_TRUE(marker->isA(name)) << row.className << " " << name;
        EXPECT_FALSE(marker->isA("MTrackEvent")) << row.className;
        EXPECT_EQ(marker->isPointEvent(), row.point) << row.className;
        EXPECT_EQ(marker->canResize(), row.resizable) << row.className;
        EXPECT_FALSE(marker->canMute()) << row.className;
        const std::uint32_t flags = marker->getFlags();
        EXPECT_EQ(flags & 0x0200u, 0x0200u) << row.className;
        EXPECT_EQ(flags & 0x2000u, 0x2000u) << row.className;
        EXPECT_EQ((flags & MEvent::kResizeInhibited) != 0, !row.resizable) << row.className;
        EXPECT_EQ(marker->getIdValue(), 0) << row.className;
        ASSERT_NE(marker->getName(), nullptr) << row.className;
        EXPECT_STREQ(marker->getName(), "") << row.className;
        EXPECT_FALSE(marker->hasCopyMark()) << row.className;
    }
}

TEST(MMarkerEvent, OnlyCycleMarkersKeepALength) {
    CmRef<MMarkerEvent> position(new MMarkerEvent);
    CmRef<MRangeMarkerEvent> range(new MRangeMarkerEvent);
    CmRef<MCycleEvent> locator(new MCycleEvent);
    for (MMarkerEvent* marker : {position.get(), static_cast<MMarkerEvent*>(range.get()),
                                 static_cast<MMarkerEvent*>(locator.get())}) {
        marker->setStart(12.5);
        marker->setLength(4.0);
        EXPECT_DOUBLE_EQ(marker->getStart(), 12.5) << marker->getClassName();
    }
    EXPECT_DOUBLE_EQ(position->getLength(), 0.0);
    EXPECT_DOUBLE_EQ(locator->getLength(), 0.0);
    EXPECT_DOUBLE_EQ(range->getLength(), 4.0);
}

TEST(MMarkerEvent, KindWordsIgnoreLetterCase) {
    struct Row {
        const char* className;
        const char* kind;
        bool expected;
    };
    const Row rows[] = {
        {"MMarkerEvent", "marker", true},     {"MMarkerEvent", "MARKER", true},
        {"MMarkerEvent", "range", false},     {"MMarkerEvent", "track", false},
        {"MMarkerEvent", "part", false},      {"MMarkerEvent", "mark", false},
        {"MRangeMarkerEvent", "Range", true}, {"MRangeMarkerEvent", "marker", true},
        {"MRangeMarkerEvent", "track", false}, {"MCycleEvent", "Marker", true},
        {"MCycleEvent", "range", false},      {"MMarkerEvent", nullptr, false},
    };
    for (const Row& row : rows) {
        CmRef<MMarkerEvent> marker = mkevtMake(row.className);
        EXPECT_EQ(marker->isKind(row.kind), row.expected)
            << row.className << " " << (row.kind ? row.kind : "(null)");
    }
}

TEST(MMarkerEvent, NameIsTheMarkersOwnAndReachableFromOutside) {
    CmRef<MMarkerEvent> marker(new MMarkerEvent);
    marker->setName("Verse");
    EXPECT_STREQ(marker->getName(), "Verse");
    EXPECT_EQ(marker->getNode(), nullptr);
    // The project-object face names the marker itself, not a node.
    EXPECT_EQ(marker->setName(nullptr, "Chorus", nullptr), Krelthorn::kResultOk);
    EXPECT_STREQ(marker->getName(), "Chorus");
    marker->setName(nullptr);
    EXPECT_STREQ(marker->getName(), "");
}

TEST(MMarkerEvent, CopyCarriesTheMembersAndTheCopyMark) {
    CmRef<MRangeMarkerEvent> range(new MRangeMarkerEvent);
    range->setName("Bridge");
    range->setId(7);
    range->setStart(30.0);
    range->setLength(8.0);
    range->setLane(3);
    CmRef<MRangeMarkerEvent> copy(static_cast<MRangeMarkerEvent*>(range->clone()));
    EXPECT_EQ(mkevtSummary(*copy), mkevtSummary(*range));
    EXPECT_EQ(copy->getLane(), 3);
    EXPECT_TRUE(copy->hasCopyMark());
    EXPECT_EQ(copy->intAttributeById(0x70436B4Du), 1);
    EXPECT_FALSE(range->hasCopyMark());
    EXPECT_TRUE(copy->canResize());

    CmRef<MMarkerEvent> position(new MMarkerEvent);
    position->setId(4);
    CmRef<MEvent> viaCopy(position->copy(0));
    ASSERT_TRUE(viaCopy);
    ASSERT_TRUE(viaCopy->isA("MMarkerEvent"));
    EXPECT_EQ(static_cast<MMarkerEvent*>(viaCopy.get())->getIdValue(), 4);
    EXPECT_TRUE(static_cast<MMarkerEvent*>(viaCopy.get())->hasCopyMark());
    EXPECT_FALSE(viaCopy->canResize());
}

TEST(MMarkerEvent, AddingToANodeRemovesTheCopyMark) {
    CmRef<MListNode> node(new MListNode("plain"));
    CmRef<MMarkerEvent> original(new MMarkerEvent);
    original->setId(2);
    auto* copy = static_cast<MMarkerEvent*>(original->clone());
    ASSERT_TRUE(copy->hasCopyMark());
    CmRef<MInsertCommand> insert(new MInsertCommand(copy, node.get()));
    insert->executeWithoutUndo();
    ASSERT_EQ(copy->getContainerNode(), node.get());
    EXPECT_FALSE(copy->hasCopyMark());
    // Outside a marker track nothing decides about IDs.
    EXPECT_EQ(copy->getIdValue(), 2);
}

TEST(MMarkerEvent, LocatorIgnoresTheIdSetterAndItsCopyStartsUnlinked) {
    CmRef<MCycleEvent> locator = mkevtLocator(2, 5.0);
    EXPECT_EQ(locator->getIdValue(), 2);
    locator->setId(9);
    EXPECT_EQ(locator->getIdValue(), 2);
    locator->setTimeDomain(TTimeDomain(TTimeDomain::kSamples, 48000.0));

    FakeTransportScope transport;
    CmRef<MListNode> node(new MListNode("locators"));
    locator->attachTo(node.get());
    ASSERT_TRUE(locator->isLinked());
    CmRef<MCycleEvent> copy(static_cast<MCycleEvent*>(locator->clone()));
    EXPECT_FALSE(copy->isLinked());
    EXPECT_FALSE(copy->isInProject());
    EXPECT_EQ(copy->getIdValue(), 2);
    EXPECT_EQ(copy->getTimeDomain().getType(), TTimeDomain::kSamples);
    EXPECT_DOUBLE_EQ(copy->getTimeDomain().getPeriod(), 1.0 / 48000.0);
    EXPECT_TRUE(copy->hasCopyMark());
    locator->detachFrom(node.get());
}

TEST(MMarkerEvent, AttributeFormThroughTheDocumentRestoresEveryClass) {
    CmRef<MMarkerEvent> position(new MMarkerEvent);
    position->setName("Intro <&> \"A\"");
    position->setId(3);
    position->setStart(1.25);
    CmRef<MRangeMarkerEvent> range(new MRangeMarkerEvent);
    range->setName("");
    range->setId(12);
    range->setStart(40.0);
    range->setLength(16.5);
    CmRef<MCycleEvent> locator = mkevtLocator(1, 2.5);
    locator->setName("Left");

    CmRef<FAttributes> tree(new FAttributes);
    ASSERT_TRUE(tree->setObject("Position", position.get(), false));
    ASSERT_TRUE(tree->setObject("Range", range.get(), false));
    ASSERT_TRUE(tree->setObject("Locator", locator.get(), false));
    CmRef<FAttributes> read = attributesThroughDocument(*tree, "MarkerDoc");
    ASSERT_TRUE(read);

    struct Row {
        const char* member;
        const char* className;
        MMarkerEvent* original;
        bool resizable;
    };
    const Row rows[] = {
        {"Position", "MMarkerEvent", position.get(), false},
        {"Range", "MRangeMarkerEvent", range.get(), true},
        {"Locator", "MCycleEvent", locator.get(), false},
    };
    for (const Row& row : rows) {
        CmRef<CmObject> object(read->getObject(row.member, row.className));
        ASSERT_TRUE(object) << row.member;
        ASSERT_STREQ(object->getClassName(), row.className);
        auto* back = static_cast<MMarkerEvent*>(object.get());
        EXPECT_EQ(mkevtSummary(*back), mkevtSummary(*row.original)) << row.member;
        EXPECT_EQ(back->canResize(), row.resizable) << row.member;
        EXPECT_EQ(back->getFlags(), row.original->getFlags()) << row.member;
    }
}

TEST(MMarkerEvent, AttributeFormWritesNameAndIdAlways) {
    CmRef<MMarkerEvent> marker(new MMarkerEvent);
    CmRef<FAttributes> tree(new FAttributes);
    ASSERT_TRUE(marker->storeAttributes(*tree));
    EXPECT_TRUE(tree->hasAttribute("Name"));
    EXPECT_TRUE(tree->hasAttribute("ID"));
    EXPECT_TRUE(tree->hasAttribute("Start"));
    EXPECT_EQ(tree->intValue("ID"), 0);
}

TEST(MMarkerEvent, StoredFlagsNeverDecideAboutResizing) {
    // A file may carry any flags word; the class alone decides whether a marker can be
    // resized.
    struct Row {
        const char* className;
        std::int64_t storedFlags;
        bool resizable;
    };
    const Row rows[] = {
        {"MMarkerEvent", 0x0000, false},
        {"MMarkerEvent", 0x0080, false},
        {"MRangeMarkerEvent", 0x0080, true},
        {"MRangeMarkerEvent", 0x0000, true},
        {"MCycleEvent", 0x0000, false},
    };
    for (const Row& row : rows) {
        CmRef<FAttributes> tree(new FAttributes);
        tree->setInt("Flags", row.storedFlags);
        tree->setStringChars("Name", "x", true);
        tree->setInt("ID", 5);
        CmRef<MMarkerEvent> marker = mkevtMake(row.className);
        marker->setResizeAllowed(true);
        ASSERT_TRUE(marker->restoreAttributes(*tree)) << row.className;
        EXPECT_EQ(marker->canResize(), row.resizable) << row.className << " " << row.storedFlags;
    }
}

TEST(MMarkerEvent, AttributeIdReadsAsUnsigned32Bits) {
    CmRef<FAttributes> tree(new FAttributes);
    tree->setInt("ID", 0xFFFFFFFFll);
    CmRef<MMarkerEvent> marker(new MMarkerEvent);
    ASSERT_TRUE(marker->restoreAttributes(*tree));
    EXPECT_EQ(marker->getIdValue(), -1);
}

TEST(MMarkerEvent, BinaryFormRoundTripsEveryClassInBothByteOrders) {
    CmRef<MMarkerEvent> position(new MMarkerEvent);
    position->setName("Coda");
    position->setId(42);
    position->setStart(99.5);
    CmRef<MRangeMarkerEvent> range(new MRangeMarkerEvent);
    range->setName("Loop");
    range->setId(3);
    range->setStart(8.0);
    range->setLength(2.25);
    range->setLane(2);
    for (Krelthorn::int16 order : {Krelthorn::int16{0}, Krelthorn::int16{1}}) {
        for (MMarkerEvent* original : {position.get(), static_cast<MMarkerEvent*>(range.get())}) {
            CmRef<CmObject> read = TestSupport::objectRoundTrip(original, order, original->getClassName());
            ASSERT_TRUE(read) << original->getClassName();
            ASSERT_STREQ(read->getClassName(), original->getClassName());
            auto* back = static_cast<MMarkerEvent*>(read.get());
            EXPECT_EQ(mkevtSummary(*back), mkevtSummary(*original)) << order;
            EXPECT_EQ(back->canResize(), original->isA("MRangeMarkerEvent"));
            EXPECT_EQ(back->getLane(), original->getLane());
        }
    }
}

TEST(MMarkerEvent, BinaryLocatorIsNamedByItsId) {
    struct Row {
        std::int32_t id;
        const char* storedName;
        const char* expected;
    };
    const Row rows[] = {
        {1, "whatever", "Left Locator"},
        {2, "Left Locator", "Right Locator"},
        {7, "", "Right Locator"},
        {0, "x", "Right Locator"},
    };
    for (const Row& row : rows) {
        CmRef<MCycleEvent> locator = mkevtLocator(row.id, 3.0);
        locator->setName(row.storedName);
        CmRef<CmObject> read = TestSupport::objectRoundTrip(locator.get(), 0, "MCycleEvent");
        ASSERT_TRUE(read) << row.id;
        auto* back = static_cast<MCycleEvent*>(read.get());
        EXPECT_STREQ(back->getName(), row.expected) << row.id;
        EXPECT_EQ(back->getIdValue(), row.id);
        EXPECT_DOUBLE_EQ(back->getStart(), 3.0);
        EXPECT_FALSE(back->canResize());
        EXPECT_FALSE(back->isLinked());
    }
}

TEST(MMarkerEvent, BrokenBinaryFormsFailWithoutCrashing) {
    CmRef<MRangeMarkerEvent> range(new MRangeMarkerEvent);
    range->setName("Outro");
    range->setId(8);
    range->setLength(1.0);
    const std::vector<char> whole = TestSupport::objectStoredBytes(range.get());
    ASSERT_GT(whole.size(), 20u);

    // Cut anywhere inside the object: the reader refuses, the archive reports it.
    for (std::size_t cut = 1; cut < whole.size(); cut += 3) {
        CmRef<FMemoryStream> stream(new FMemoryStream);
        stream->writeRaw(whole.data(), static_cast<Krelthorn::int64>(cut));
        stream->rewind();
        FBinaryObjectArchive reader(stream.get(), false);
        CmRef<CmObject> read(reader.readObject("MRangeMarkerEvent"));
        EXPECT_FALSE(read && reader.getError() == kArchiveOk) << "cut at " << cut;
    }

    // The marker's own part read directly: a name claiming more bytes than follow, a
    // negative length and a missing ID.
    struct Row {
        const char* label;
        std::vector<unsigned char> bytes;
    };
    const Row rows[] = {
        {"name longer than the stream", {0xFF, 0xFF, 0x00, 0x00, 'a', 'b'}},
        {"negative name length", {0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
        {"no ID", {0x02, 0x00, 0x00, 0x00, 'a', 0x00}},
        {"nothing", {}},
    };
    for (const Row& row : rows) {
        CmRef<FMemoryStream> stream(new FMemoryStream);
        stream->byteOrder = 0;  // least significant byte first
        if (!row.bytes.empty())
            stream->writeRaw(row.bytes.data(), static_cast<Krelthorn::int64>(row.bytes.size()));
        stream->rewind();
        FBinaryObjectArchive archive(stream.get(), false);
        CmRef<MMarkerEvent> marker(new MMarkerEvent);
        marker->setName("kept");
        EXPECT_FALSE(marker->readBinary(archive)) << row.label;
        EXPECT_NE(archive.getError(), kArchiveOk) << row.label;
        EXPECT_STREQ(marker->getName(), "kept") << row.label;
    }
}

TEST(MMarkerEvent, MarkerIdsCreateMarkersThroughTheHostClassList) {
    struct Row {
        const Krelthorn::TUID* id;
        const char* className;
    };
    const Row rows[] = {
        {&Krelthorn::IMarkerObject::iid, "MMarkerEvent"},
        {&Krelthorn::kRangeMarkerClassId, "MRangeMarkerEvent"},
    };
    for (const Row& row : rows) {
        Krelthorn::FUnknown* made = FHostClassTable::program().createInstanceByUid(*row.id);
        ASSERT_NE(made, nullptr) << row.className;
        CmObject* object = cmObjectBehind(made);
        ASSERT_NE(object, nullptr);
        EXPECT_STREQ(object->getClassName(), row.className);
        // The created object is handed out as its marker face.
        auto* marker = static_cast<MMarkerEvent*>(object);
        EXPECT_EQ(made, static_cast<Krelthorn::FUnknown*>(static_cast<Krelthorn::IMarkerObject*>(marker)));
        EXPECT_EQ(static_cast<Krelthorn::IMarkerObject*>(marker)->getId(), 0);
        made->release();
    }
}

TEST(MMarkerEvent, MarkerFaceAnswersItsInterfaceId) {
    CmRef<MMarkerEvent> marker(new MMarkerEvent);
    marker->setId(6);
    void* face = nullptr;
    ASSERT_EQ(marker->queryInterface(Krelthorn::IMarkerObject::iid, &face), Krelthorn::kResultOk);
    auto* markerFace = static_cast<Krelthorn::IMarkerObject*>(face);
    EXPECT_EQ(markerFace->getId(), 6);
    markerFace->release();
    void* project = nullptr;
    ASSERT_EQ(marker->queryInterface(Krelthorn::IProjectObject2::iid, &project), Krelthorn::kResultOk);
    static_cast<Krelthorn::IProjectObject2*>(project)->release();
}

TEST(MMarkerEvent, InterfaceIdChangeWithoutAMarkerTrackContextIsRefused) {
    // A component that answers every interface id with itself.
    class MkevtGreedyUnknown : public Krelthorn::FUnknown {
    public:
        Krelthorn::tresult queryInterface(const Krelthorn::TUID, void** obj) override {
            *obj = this;
            return Krelthorn::kResultOk;
        }
        Krelthorn::uint32 addRef() override { return 1; }
        Krelthorn::uint32 release() override { return 1; }
    };
    MkevtGreedyUnknown greedy;
    CmRef<MListNode> node(new MListNode("plain"));
    CmRef<MMarkerEvent> plainTrack(new MMarkerEvent);  // not a track at all
    CmRef<MEditContext> notMarkerTrack(new MEditContext(static_cast<MRoot*>(nullptr), plainTrack.get()));
    CmRef<MEditContext> empty(new MEditContext);

    CmRef<MMarkerEvent> marker(new MMarkerEvent);
    marker->setId(3);
    auto* face = static_cast<Krelthorn::IMarkerObject*>(marker.get());
    EXPECT_EQ(face->setId(5, nullptr, nullptr), Krelthorn::kInvalidArgument);
    EXPECT_EQ(face->setId(5, &greedy, nullptr), Krelthorn::kInvalidArgument);
    EXPECT_EQ(face->setId(5, static_cast<Krelthorn::IProjectContext*>(empty.get()), nullptr),
              Krelthorn::kInvalidArgument);
    EXPECT_EQ(face->setId(5, static_cast<Krelthorn::IProjectContext*>(notMarkerTrack.get()), &greedy),
              Krelthorn::kInvalidArgument);
    // The marker itself is no edit context either.
    EXPECT_EQ(face->setId(5, face, nullptr), Krelthorn::kInvalidArgument);
    EXPECT_EQ(marker->getIdValue(), 3);
}

// --- locator events and the transport ---

TEST(MMarkerEvent, LinkedLocatorMovesTheTransportLocator) {
    FakeTransportScope transport;
    transport->leftLocator = 1.0;
    transport->rightLocator = 20.0;
    CmRef<MListNode> node(new MListNode("markers"));

    CmRef<MCycleEvent> left = mkevtLocator(1, 4.0);
    CmRef<MCycleEvent> right = mkevtLocator(2, 30.0);
    EXPECT_FALSE(left->isInProject());
    // Unlinked: the transport is left alone.
    left->setStart(5.0);
    EXPECT_DOUBLE_EQ(transport->leftLocator, 1.0);
    EXPECT_EQ(transport->locatorSets, 0);

    left->addRefCount();
    CmRef<MInsertCommand> insertLeft(new MInsertCommand(left.get(), node.get()));
    insertLeft->executeWithoutUndo();
    right->addRefCount();
    CmRef<MInsertCommand> insertRight(new MInsertCommand(right.get(), node.get()));
    insertRight->executeWithoutUndo();
    ASSERT_TRUE(left->isLinked());
    ASSERT_TRUE(right->isLinked());
    EXPECT_TRUE(left->isInProject());
    // Linking hands the marker's position to the locator.
    EXPECT_DOUBLE_EQ(transport->leftLocator, 5.0);
    EXPECT_DOUBLE_EQ(transport->rightLocator, 30.0);

    left->setStart(10.0);
    EXPECT_DOUBLE_EQ(transport->leftLocator, 10.0);
    EXPECT_DOUBLE_EQ(transport->rightLocator, 30.0);
    right->setStart(12.0);
    EXPECT_DOUBLE_EQ(transport->rightLocator, 12.0);
    EXPECT_DOUBLE_EQ(transport->leftLocator, 10.0);

    // The same time again is no move.
    const int sets = transport->locatorSets;
    left->setStart(10.0);
    EXPECT_EQ(transport->locatorSets, sets);

    // Moving the locator moves the marker.
    transport->leftLocator = 7.5;
    EXPECT_DOUBLE_EQ(left->getStart(), 7.5);
}

TEST(MMarkerEvent, RemovedLocatorKeepsItsLastTime) {
    FakeTransportScope transport;
    CmRef<MListNode> node(new MListNode("markers"));
    CmRef<MCycleEvent> right = mkevtLocator(2, 6.0);
    right->addRefCount();
    CmRef<MInsertCommand> insert(new MInsertCommand(right.get(), node.get()));
    insert->executeWithoutUndo();
    ASSERT_TRUE(right->isLinked());
    EXPECT_DOUBLE_EQ(transport->rightLocator, 6.0);
    transport->rightLocator = 17.0;  // the user moves the locator

    CmRef<MRemoveCommand> remove(new MRemoveCommand(right.get(), node.get()));
    remove->executeWithoutUndo();
    EXPECT_EQ(right->getContainerNode(), nullptr);
    EXPECT_FALSE(right->isLinked());
    EXPECT_FALSE(right->isInProject());
    EXPECT_DOUBLE_EQ(right->getStart(), 17.0);
    // Unlinked, it no longer follows or moves the locator.
    transport->rightLocator = 3.0;
    EXPECT_DOUBLE_EQ(right->getStart(), 17.0);
    right->setStart(9.0);
    EXPECT_DOUBLE_EQ(transport->rightLocator, 3.0);

    // Undoing the removal links it again: the locator takes the kept time.
    remove->undoWithoutHistory();
    EXPECT_TRUE(right->isLinked());
    EXPECT_DOUBLE_EQ(transport->rightLocator, 9.0);
}

TEST(MMarkerEvent, LinkedLocatorConvertsThroughItsDomain) {
    FakeTransportScope transport;
    CmRef<MListNode> node(new MListNode("markers"));
    CmRef<MCycleEvent> left = mkevtLocator(1, 0.0);
    left->setTimeDomain(TTimeDomain(TTimeDomain::kSamples, 100.0));
    left->setStart(250.0);  // 2.5 s at 100 samples a second
    left->attachTo(node.get());
    EXPECT_DOUBLE_EQ(transport->leftLocator, 2.5);
    left->setStart(1000.0);
    EXPECT_DOUBLE_EQ(transport->leftLocator, 10.0);
    transport->leftLocator = 4.0;
    EXPECT_DOUBLE_EQ(left->getStart(), 400.0);
    left->detachFrom(node.get());
    EXPECT_DOUBLE_EQ(left->getStart(), 400.0);
}

TEST(MMarkerEvent, LocatorWithoutTransportKeepsItsOwnStart) {
    TGTransport* previous = TGTransport::install(nullptr);
    CmRef<MListNode> node(new MListNode("markers"));
    CmRef<MCycleEvent> left = mkevtLocator(1, 3.0);
    left->attachTo(node.get());
    EXPECT_TRUE(left->isLinked());
    left->setStart(8.0);
    EXPECT_DOUBLE_EQ(left->getStart(), 8.0);
    left->detachFrom(node.get());
    EXPECT_DOUBLE_EQ(left->getStart(), 8.0);
    TGTransport::install(previous);
}
