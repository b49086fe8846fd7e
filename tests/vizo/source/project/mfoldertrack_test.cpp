#include "vizo/source/project/mfoldertrack.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "frame/source/base/cmarray.h"
#include "frame/source/base/fcomponentregistry.h"
#include "frame/source/base/fdependencies.h"
#include "frame/source/base/fmessage.h"
#include "frame/source/base/fmessenger.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fattributexmlarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "tests/support/objectroundtrip.h"
#include "tests/vizo/source/project/ctxfixtures.h"
#include "tests/vizo/source/project/faketransport.h"
#include "tests/vizo/source/project/prioritytestevent.h"
#include "tests/vizo/source/project/processorfixture.h"
#include "tests/vizo/source/project/testtracks.h"
#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/mcandidatelist.h"
#include "vizo/source/project/mcommandpreparer.h"
#include "vizo/source/project/meditcontext.h"
#include "vizo/source/project/mrange.h"
#include "vizo/source/project/mreplacecommand.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/project/mtempotrack.h"
#include "vizo/source/project/mtrackactions.h"
#include "vizo/source/project/mtrackkinds.h"
#include "vizo/source/project/mtracklist.h"
#include "vizo/source/project/mtransfer.h"

namespace {

class FldtNote : public PriorityTestEvent<FldtNote> {
    CM_DECLARE_CLASS(FldtNote, MEvent)
public:
    FldtNote() = default;
    FldtNote(double startTime, double lengthTime) : PriorityTestEvent<FldtNote>(startTime, lengthTime) {}
    FldtNote(const FldtNote& other) = default;
    void addFlags(std::uint32_t bits) { setFlagBits(bits, true); }
};
CM_DEFINE_CLASS(FldtNote, MEvent);

class FldtMarker : public PriorityTestEvent<FldtMarker> {
    CM_DECLARE_CLASS(FldtMarker, MEvent)
public:
    FldtMarker() = default;
    explicit FldtMarker(double startTime) : PriorityTestEvent<FldtMarker>(startTime, 0.0) {}
    FldtMarker(const FldtMarker& other) = default;
    bool isPointEvent() const override { return true; }
};
CM_DEFINE_CLASS(FldtMarker, MEvent);

// Takes every event, so that pastes insert what they carry.
class FldtMethods : public MEditMethods {
public:
    bool acceptsEvent(MEvent* event, MContext* /*context*/) override { return event != nullptr; }
};

class FldtTrack : public MTrackEvent {
    MTRACK_DECLARE_CLASS(FldtTrack, MTrackEvent)
public:
    FldtTrack() = default;
    explicit FldtTrack(const char* name)
        : MTrackEvent(CmRef<MDataNode>(new MListNode(name)).get(), CmRef<MTrack>(new MTrack).get()) {}
    MEditMethods* getEditMethods() const override {
        static FldtMethods methods;
        return &methods;
    }
};

// A folder written the way files were before folders could be collapsed: no 'Expd'.
class FldtLegacyFolder : public MFolderTrack {
public:
    FldtLegacyFolder() : MFolderTrack(nullptr, "old") {}
    bool writeBinary(FBinaryArchive& archive) override { return MTrackEvent::writeBinary(archive); }
};

// Counts record clients.
class FldtRecordTransport : public FakeTransport {
public:
    void addRecordClient(IRecord* client) override {
        clients.push_back(client);
        ++added;
    }
    void removeRecordClient(IRecord* client) override {
        std::erase(clients, client);
        ++removed;
    }
    std::vector<IRecord*> clients;
    int added = 0;
    int removed = 0;
};

class FldtSoloList : public PSoloHandlerList {
public:
    void addHandler(PSoloHandler* handler) override { handlers.push_back(handler); }
    void removeHandler(PSoloHandler* handler) override { std::erase(handlers, handler); }
    std::vector<PSoloHandler*> handlers;
};

using FldtSpans = std::vector<std::pair<double, double>>;

// Tells when the object that holds it lets it go.
class FldtGoneProbe : public CmObject {
public:
    explicit FldtGoneProbe(bool& goneFlag) noexcept : gone(goneFlag) {}
    ~FldtGoneProbe() override { gone = true; }

private:
    bool& gone;
};

}  // namespace

CmClassRecord FldtTrack::classRecord("FldtTrack", &MTrackEvent::classRecord,
                                     []() -> CmObject* { return new FldtTrack; },
                                     static_cast<std::uint16_t>(sizeof(FldtTrack)), MTrackEvent::kClassVersion);

class FolderTrackTest : public ProcessorFixture {
protected:
    FolderTrackTest() {
        root->activate();
        root->setLength(1000.0);
        top = CmRef<MEditContext>(new MEditContext(root.get()));
    }
    ~FolderTrackTest() override {
        dataTracks.clear();
        if (gMessenger) gMessenger->deliverPosted();
        MReplaceCommand::runEndOfChange(root.get());
        closeProcessor();
    }

    // A folder at the end of the root's track list (or inside another folder) with the
    // given number of tracks.
    MFolderTrack* addFolder(std::int32_t tracks, MFolderTrack* parent = nullptr, const char* name = "F") {
        auto* folder = new MFolderTrack(root.get(), name);
        MDataNode* list = parent ? parent->getNode() : root->getNode();
        EXPECT_TRUE(list->addEvent(folder));
        for (std::int32_t i = 0; i < tracks; ++i)
            EXPECT_TRUE(folder->getNode()->addEvent(new FldtTrack(("t" + std::to_string(i)).c_str())));
        // In use, as a folder inserted by the edit that makes it is.
        EXPECT_TRUE(folder->attachTo(list));
        return folder;
    }
    static MEvent* track(MFolderTrack* folder, std::int32_t index) { return folder->getNode()->getEvent(index); }
    static FldtNote* note(MEvent* owner, double start, double length, std::uint32_t flags = 0) {
        auto* made = new FldtNote(start, length);
        made->addFlags(flags);
        CmRef<MAccessor> writer(owner->getNode()->createAccessor(MAccessor::kWrite));
        EXPECT_TRUE(writer->add(made));
        return made;
    }
    CmRef<MEditContext> contextOf(MFolderTrack* folder) {
        MEditContext* parent = top.get();
        CmRef<MEditContext> outer;
        if (MTrackEvent* enclosing = folder->getParentFolder(false)) {
            outer = contextOf(static_cast<MFolderTrack*>(enclosing));
            parent = outer.get();
        }
        return CmRef<MEditContext>(new MEditContext(parent, folder));
    }
    MFolderDataTrack* dataTrackOf(MFolderTrack* folder) {
        CmRef<MEditContext> context = contextOf(folder);
        dataTracks.push_back(CmRef<MFolderDataTrack>(new MFolderDataTrack(context.get())));
        return dataTracks.back().get();
    }
    CmRef<MContext> dataContext(MFolderDataTrack* data) {
        return CmRef<MContext>(new MContext(*top, data));
    }
    static std::vector<MFolderDataEvent*> parts(MFolderDataTrack* data) {
        std::vector<MFolderDataEvent*> found;
        MDataNode* node = data->getNode();
        for (std::int32_t i = 0; i < node->getEventCount(); ++i)
            found.push_back(static_cast<MFolderDataEvent*>(node->getEvent(i)));
        return found;
    }
    static FldtSpans partSpans(MFolderDataTrack* data) {
        FldtSpans spans;
        for (MFolderDataEvent* part : parts(data)) spans.emplace_back(part->getStart(), part->getStart() + part->getLength());
        return spans;
    }
    static std::int32_t memberCount(MFolderDataEvent* part) {
        std::int32_t count = 0;
        MContextCandidateList* members = part->getMemberList();
        for (std::int32_t g = 0; members && g < members->groupCount(); ++g) count += members->countAt(g);
        return count;
    }
    static FldtSpans spans(MEvent* owner) {
        FldtSpans seen;
        MDataNode* node = owner->getNode();
        for (std::int32_t i = 0; i < node->getEventCount(); ++i)
            seen.emplace_back(node->getEvent(i)->getStart(), node->getEvent(i)->getLength());
        return seen;
    }
    GActionProcessor& history() { return *root->getActionProcessor(); }

    CmRef<MRoot> root{new MRoot(nullptr)};
    CmRef<MEditContext> top;
    std::vector<CmRef<MFolderDataTrack>> dataTracks;
};

// --- clusters ---

TEST_F(FolderTrackTest, OverlappingEventsClusterIntoFolderParts) {
    struct EventRow {
        std::int32_t track;
        double start;
        double end;
    };
    struct Case {
        const char* label;
        std::vector<EventRow> events;
        FldtSpans parts;
        std::vector<std::int32_t> members;
    };
    const Case cases[] = {
        {"overlap 3 beats start distance 1: one part", {{0, 0, 4}, {1, 1, 4.5}}, {{0, 4.5}}, {2}},
        {"overlap 1 beats neither distance: two parts", {{0, 0, 4}, {1, 3, 8}}, {{0, 4}, {3, 8}}, {1, 1}},
        {"inside joins whatever the distances", {{0, 0, 8}, {1, 2, 6}}, {{0, 8}}, {2}},
        {"a bridging event merges two parts", {{0, 0, 4}, {1, 6, 10}, {2, 1, 9}}, {{0, 10}}, {3}},
        {"touching parts stay apart", {{0, 0, 4}, {1, 4, 8}}, {{0, 4}, {4, 8}}, {1, 1}},
        {"same track, far apart", {{0, 0, 1}, {0, 5, 6}}, {{0, 1}, {5, 6}}, {1, 1}},
    };
    for (const Case& c : cases) {
        MFolderTrack* folder = addFolder(3);
        for (const EventRow& e : c.events) note(track(folder, e.track), e.start, e.end - e.start);
        MFolderDataTrack* data = dataTrackOf(folder);
        EXPECT_EQ(partSpans(data), c.parts) << c.label;
        std::vector<std::int32_t> members;
        for (MFolderDataEvent* part : parts(data)) members.push_back(memberCount(part));
        EXPECT_EQ(members, c.members) << c.label;
    }
}

TEST_F(FolderTrackTest, AProjectLetGoWhileItsFolderPartsWaitGoesWithTheNextDeferredFlush) {
    bool gone = false;
    {
        CmRef<MRoot> project(new MRoot(nullptr));
        project->activate();
        ASSERT_TRUE(project->setObjectAttributeById(mEventAttributeId("Prob"), new FldtGoneProbe(gone), 1));
        CmRef<MEditContext> projectTop(new MEditContext(project.get()));
        auto* folder = new MFolderTrack(project.get(), "F");
        ASSERT_TRUE(project->getNode()->addEvent(folder));
        ASSERT_TRUE(folder->getNode()->addEvent(new FldtTrack("t0")));
        ASSERT_TRUE(folder->attachTo(project->getNode()));
        note(track(folder, 0), 0, 4);
        CmRef<MEditContext> folderContext(new MEditContext(projectTop.get(), folder));
        CmRef<MFolderDataTrack> data(new MFolderDataTrack(folderContext.get()));
        ASSERT_EQ(partSpans(data.get()), (FldtSpans{{0, 4}}));
    }
    // The folder parts wait in the project's change queue, and their members' contexts
    // hold the project: it goes when that change is delivered, from inside the notice of
    // its own updater, which goes with it.
    EXPECT_FALSE(gone);
    FDependencies::getInstance()->flushDeferred();
    EXPECT_TRUE(gone);
    // Nothing of it is left to be delivered to the next project.
    EXPECT_EQ(FDependencies::getInstance()->countDeferred(), 0);
}

TEST_F(FolderTrackTest, TracksOfNestedFoldersAndPointEventsAreHandledInTheRebuild) {
    MFolderTrack* outer = addFolder(1);
    MFolderTrack* inner = addFolder(1, outer, "inner");
    note(track(outer, 0), 0, 4);
    note(track(inner, 0), 1, 3.5);
    {
        CmRef<MAccessor> writer(track(outer, 0)->getNode()->createAccessor(MAccessor::kWrite));
        EXPECT_TRUE(writer->add(new FldtMarker(10)));
    }
    MFolderDataTrack* data = dataTrackOf(outer);
    EXPECT_EQ(partSpans(data), (FldtSpans{{0, 4.5}}));
    EXPECT_EQ(memberCount(parts(data)[0]), 2);
}

TEST_F(FolderTrackTest, MajorityOfMutedMembersMutesTheFolderPart) {
    struct Case {
        const char* label;
        std::int32_t members;
        std::int32_t muted;
        bool partMuted;
    };
    const Case cases[] = {
        {"3 of 5", 5, 3, true},
        {"2 of 4", 4, 2, false},
        {"0 of 1", 1, 0, false},
        {"1 of 1", 1, 1, true},
    };
    for (const Case& c : cases) {
        MFolderTrack* folder = addFolder(c.members);
        std::vector<FldtNote*> notes;
        for (std::int32_t i = 0; i < c.members; ++i)
            notes.push_back(note(track(folder, i), 0, 4, i < c.muted ? MEvent::kMuted : 0u));
        MFolderDataTrack* data = dataTrackOf(folder);
        ASSERT_EQ(parts(data).size(), 1u) << c.label;
        EXPECT_EQ(parts(data)[0]->isMutedFlag(), c.partMuted) << c.label;
        // The mute-only rebuild follows one more muted member.
        MFolderDataEvent* before = parts(data)[0];
        if (c.muted < c.members) notes[static_cast<std::size_t>(c.muted)]->addFlags(MEvent::kMuted);
        data->rebuild(false);
        EXPECT_EQ(parts(data)[0], before) << c.label << ": the parts themselves stay";
        EXPECT_EQ(parts(data)[0]->isMutedFlag(), 2 * std::min(c.members, c.muted + 1) > c.members) << c.label;
    }
}

TEST_F(FolderTrackTest, SelectionSurvivesARebuildByItsMembersKey) {
    MFolderTrack* folder = addFolder(2);
    note(track(folder, 0), 0, 4);
    note(track(folder, 1), 10, 4);
    MFolderDataTrack* data = dataTrackOf(folder);
    ASSERT_EQ(parts(data).size(), 2u);
    parts(data)[1]->setSelected(true);
    data->rebuild(true);
    ASSERT_EQ(parts(data).size(), 2u);
    EXPECT_FALSE(parts(data)[0]->isSelectedFlag());
    EXPECT_TRUE(parts(data)[1]->isSelectedFlag()) << "same members, same key";
    // Another member changes the key: the part is a new one, unselected.
    note(track(folder, 0), 11, 2);
    data->rebuild(true);
    ASSERT_EQ(parts(data).size(), 2u);
    EXPECT_FALSE(parts(data)[1]->isSelectedFlag());
}

TEST_F(FolderTrackTest, PastingAFolderTransferSelectsThePartCoveringThePastedRange) {
    MFolderTrack* folder = addFolder(2);
    folder->setExpanded(false, true);
    note(track(folder, 0), 0, 4);
    note(track(folder, 1), 1, 3);
    MFolderDataTrack* data = dataTrackOf(folder);
    CmRef<MContext> context = dataContext(data);
    CmRef<MTransferTrack> transfer(MFolderEditMethods::get()->copyRange(context.get(), 0, 4, 0, 0, nullptr));
    ASSERT_TRUE(transfer);
    ASSERT_TRUE(transfer->isFolder());
    EXPECT_EQ(static_cast<MTransferFolder*>(transfer.get())->getChildren().getCount(), 2);

    MRange range[2];
    MTransferMatrix::setRangePair(range, 20, 24, context.get());
    MCommandPreparer preparer(root.get(), nullptr, false);
    EXPECT_TRUE(MFolderEditMethods::get()->pasteRange(&preparer, context.get(), transfer.get(), range, 0, 0, nullptr));
    ASSERT_TRUE(preparer.submit("Paste"));
    EXPECT_EQ(spans(track(folder, 0)), (FldtSpans{{0, 4}, {20, 4}}));
    EXPECT_EQ(spans(track(folder, 1)), (FldtSpans{{1, 3}, {21, 3}}));
    data->rebuild(true);
    ASSERT_EQ(partSpans(data), (FldtSpans{{0, 4}, {20, 24}}));
    EXPECT_FALSE(parts(data)[0]->isSelectedFlag());
    EXPECT_TRUE(parts(data)[1]->isSelectedFlag());
    EXPECT_FALSE(data->hasAttributeById(MFolderDataTrack::kPastedRangeId)) << "used once";
}

TEST_F(FolderTrackTest, PartEditsReachTheMembersThroughTheirTracks) {
    MFolderTrack* folder = addFolder(2);
    FldtNote* a = note(track(folder, 0), 0, 4);
    FldtNote* b = note(track(folder, 1), 1, 3);
    FldtNote* outside = note(track(folder, 1), 10, 2);
    MFolderDataTrack* data = dataTrackOf(folder);
    CmRef<MContext> context = dataContext(data);
    MFolderDataEvent* part = parts(data)[0];
    MFolderEditMethods* methods = MFolderEditMethods::get();
    EXPECT_TRUE(methods->acceptsEvent(part, context.get()));
    EXPECT_FALSE(methods->acceptsEvent(a, context.get()));
    EXPECT_TRUE(MFolderDataTrack::getMembers(context.get(), part)->contains(b));
    EXPECT_FALSE(MFolderDataTrack::getMembers(context.get(), part)->contains(outside));
    EXPECT_EQ(MFolderDataTrack::getMembers(context.get(), a), nullptr);
    {
        // A clone keeps the times and the key but takes neither the member list nor the
        // data track, which it does not reference.
        CmRef<CmObject> clone(part->clone());
        ASSERT_TRUE(clone && clone->isA("MFolderDataEvent"));
        auto* copied = static_cast<MFolderDataEvent*>(clone.get());
        EXPECT_EQ(copied->getKey(), part->getKey());
        EXPECT_EQ(copied->getStart(), part->getStart());
        EXPECT_EQ(copied->getMemberList(), nullptr);
        EXPECT_EQ(copied->getDataTrack(), nullptr);
        EXPECT_STREQ(copied->getName(), "Folder");
        EXPECT_STREQ(part->getName(), "F");
    }
    {
        MCommandPreparer preparer(root.get(), nullptr, false);
        EXPECT_FALSE(methods->muteEvent(&preparer, context.get(), a, true)) << "no folder part";
        EXPECT_TRUE(methods->muteEvent(&preparer, context.get(), part, true));
        ASSERT_TRUE(preparer.submit("Mute"));
        EXPECT_TRUE(a->isMutedFlag());
        EXPECT_TRUE(b->isMutedFlag());
        EXPECT_FALSE(outside->isMutedFlag());
    }
    {
        a->setSelected(true);
        MCommandPreparer preparer(root.get(), nullptr, false);
        EXPECT_TRUE(methods->removeEvent(&preparer, context.get(), part));
        ASSERT_TRUE(preparer.submit("Delete"));
        EXPECT_EQ(spans(track(folder, 0)), FldtSpans{});
        EXPECT_EQ(spans(track(folder, 1)), (FldtSpans{{10, 2}}));
        history().undo();
        EXPECT_EQ(spans(track(folder, 0)), (FldtSpans{{0, 4}}));
    }
    // A crop is refused and the accessor it is handed is released.
    CmRef<MAccessor> given(track(folder, 0)->getNode()->createAccessor(MAccessor::kUnlocked));
    given->addRefCount();
    MCommandPreparer preparer(root.get(), nullptr, false);
    EXPECT_FALSE(methods->cropToRange(&preparer, context.get(), 0, 4, false, given.get()));
    EXPECT_EQ(given->getRefCount(), 1u);
}

TEST_F(FolderTrackTest, SizingAFolderPartMovesTheEarliestStartOfEachTrack) {
    MFolderTrack* folder = addFolder(2);
    note(track(folder, 0), 2, 4);
    note(track(folder, 1), 3, 2);
    MFolderDataTrack* data = dataTrackOf(folder);
    CmRef<MContext> context = dataContext(data);
    ASSERT_EQ(partSpans(data), (FldtSpans{{2, 6}}));
    MCommandPreparer preparer(root.get(), nullptr, false);
    EXPECT_TRUE(MFolderEditMethods::get()->setEventTime(MEditMethods::kTimeSize, parts(data)[0], context.get(),
                                                        &preparer, 1.0));
    ASSERT_TRUE(preparer.submit("Size"));
    EXPECT_EQ(spans(track(folder, 0)), (FldtSpans{{1, 5}}));
    EXPECT_EQ(spans(track(folder, 1)), (FldtSpans{{2, 3}}));
}

// --- persistence, expansion, copies ---

TEST_F(FolderTrackTest, StoredExpandedStateFollowsTheFormsDefaults) {
    struct Case {
        const char* label;
        bool haveMember;
        Krelthorn::int64 value;
        bool expanded;
    };
    const Case cases[] = {
        {"no member: collapsed", false, 0, false},
        {"0: collapsed", true, 0, false},
        {"1: expanded", true, 1, true},
        {"5: expanded", true, 5, true},
        {"-1: collapsed", true, -1, false},
    };
    for (const Case& c : cases) {
        CmRef<MFolderTrack> source(new MFolderTrack(root.get(), "F"));
        source->setSoloState(PSoloHandler::kSoloed | PSoloHandler::kMuted);
        CmRef<FAttributes> attributes(new FAttributes);
        ASSERT_TRUE(source->storeAttributes(*attributes)) << c.label;
        Krelthorn::int64 solo = 0;
        EXPECT_TRUE(attributes->getInt64("Solo", solo));
        EXPECT_EQ(solo, static_cast<Krelthorn::int64>(PSoloHandler::kSoloed)) << "the mute bit is not stored";
        attributes->removeAttribute("Expanded");
        if (c.haveMember) attributes->setInt("Expanded", c.value);
        CmRef<MFolderTrack> restored(new MFolderTrack);
        restored->restoreAttributes(*attributes);
        EXPECT_EQ(restored->isExpanded(), c.expanded) << c.label;
        EXPECT_EQ(restored->getSoloState(), PSoloHandler::kSoloed) << c.label;
    }
}

TEST_F(FolderTrackTest, BinaryFormKeepsExpandedAndSoloWithoutLeavingAttributesBehind) {
    for (const bool expanded : {true, false}) {
        CmRef<MFolderTrack> source(new MFolderTrack(root.get(), "F"));
        ASSERT_TRUE(source->getNode()->addEvent(new FldtTrack("inner")));
        source->setExpanded(expanded, true);
        source->setSoloState(PSoloHandler::kSoloed | PSoloHandler::kMuted | PSoloHandler::kSoloDefeat);
        CmRef<CmObject> read = TestSupport::objectRoundTrip(source.get(), 0, "MFolderTrack");
        ASSERT_TRUE(read && read->isA("MFolderTrack"));
        auto* folder = static_cast<MFolderTrack*>(read.get());
        EXPECT_EQ(folder->isExpanded(), expanded);
        EXPECT_EQ(folder->getSoloState(), PSoloHandler::kSoloed | PSoloHandler::kSoloDefeat);
        EXPECT_EQ(folder->getNode()->getEventCount(), 1);
        for (MFolderTrack* each : {source.get(), folder}) {
            EXPECT_FALSE(each->hasAttributeById(MFolderTrack::kExpandedId));
            EXPECT_FALSE(each->hasAttributeById(MFolderTrack::kSoloId));
        }
    }
    // Written before folders could collapse: expanded.
    CmRef<FldtLegacyFolder> legacy(new FldtLegacyFolder);
    legacy->setExpanded(false, true);
    CmRef<CmObject> read = TestSupport::objectRoundTrip(legacy.get(), 1, "MFolderTrack");
    ASSERT_TRUE(read && read->isA("MFolderTrack"));
    EXPECT_TRUE(static_cast<MFolderTrack*>(read.get())->isExpanded());
}

TEST_F(FolderTrackTest, CollapsingDeselectsTheInnerTracksOnce) {
    MFolderTrack* outer = addFolder(2);
    MFolderTrack* inner = addFolder(1, outer, "inner");
    MEvent* deep = track(inner, 0);
    track(outer, 0)->setSelected(true);
    deep->setSelected(true);
    outer->setSelected(true);
    outer->setExpanded(false, false);
    EXPECT_FALSE(outer->isExpanded());
    EXPECT_FALSE(track(outer, 0)->isSelectedFlag());
    EXPECT_FALSE(deep->isSelectedFlag());
    EXPECT_TRUE(outer->isSelectedFlag()) << "the folder itself keeps its selection";
    EXPECT_NE(outer->getNode()->getChangeFlags() & MFolderTrack::kChangeExpanded, 0u);
    // Collapsing again changes nothing.
    deep->setSelected(true);
    outer->setExpanded(false, false);
    EXPECT_TRUE(deep->isSelectedFlag());
    // Quiet: no deselection.
    outer->setExpanded(true, true);
    outer->setExpanded(false, true);
    EXPECT_TRUE(deep->isSelectedFlag());
}

TEST_F(FolderTrackTest, CopiesAreDeepForModeZeroEmptyForOneAndRefusedForTwo) {
    MFolderTrack* folder = addFolder(2);
    MFolderTrack* inner = addFolder(1, folder, "inner");
    note(track(folder, 0), 0, 4);
    folder->setExpanded(false, true);
    folder->setIntIdAttribute(MEvent::kColorId, 0x123456);
    MFolderDataTrack* data = dataTrackOf(folder);
    ASSERT_EQ(folder->getDataTrack(), data);

    EXPECT_EQ(folder->copy(2), nullptr);
    CmRef<MEvent> deep(folder->copy(0));
    ASSERT_TRUE(deep && deep->isA("MFolderTrack"));
    auto* copied = static_cast<MFolderTrack*>(deep.get());
    EXPECT_STREQ(copied->getName(), "F");
    EXPECT_FALSE(copied->isExpanded());
    EXPECT_EQ(copied->intAttributeById(MEvent::kColorId), 0x123456);
    EXPECT_EQ(copied->getDataTrack(), nullptr) << "the data track is not copied";
    ASSERT_EQ(copied->getNode()->getEventCount(), 3);
    for (std::int32_t i = 0; i < 3; ++i) {
        EXPECT_NE(copied->getNode()->getEvent(i), folder->getNode()->getEvent(i));
        EXPECT_STREQ(copied->getNode()->getEvent(i)->getName(), folder->getNode()->getEvent(i)->getName());
    }
    EXPECT_EQ(spans(copied->getNode()->getEvent(0)), (FldtSpans{{0, 4}}));
    EXPECT_TRUE(copied->getNode()->getEvent(2)->isA("MFolderTrack"));
    EXPECT_EQ(copied->getNode()->getEvent(2)->getNode()->getEventCount(), inner->getNode()->getEventCount());

    CmRef<MEvent> empty(folder->copy(1));
    ASSERT_TRUE(empty && empty->isA("MFolderTrack"));
    EXPECT_EQ(empty->getNode()->getEventCount(), 0);
    EXPECT_STREQ(empty->getName(), "");
    EXPECT_TRUE(static_cast<MFolderTrack*>(empty.get())->isExpanded());
    // The generic clone of the track kinds is refused; the helpers' clones hold their own.
    EXPECT_EQ(folder->clone(), nullptr);
    EXPECT_EQ(data->clone(), nullptr);
    CmRef<MFolderRange> range(new MFolderRange(0, 1, new MContextCandidateList));
    CmRef<CmObject> rangeCopy(range->clone());
    range.reset();
    ASSERT_TRUE(rangeCopy);
    EXPECT_NE(static_cast<MFolderRange*>(rangeCopy.get())->getMembers(), nullptr);
    CmRef<MFolderMapChache> entry(new MFolderMapChache(folder, 0, 1, top.get()));
    CmRef<CmObject> entryCopy(entry->clone());
    entry.reset();
    EXPECT_EQ(static_cast<MFolderMapChache*>(entryCopy.get())->getContext(), top.get());
}

TEST_F(FolderTrackTest, DataTrackFollowsTheFolderAndLeavesItsMarkWhenGone) {
    MFolderTrack* folder = addFolder(1);
    folder->setSelected(true);
    CmRef<MEditContext> context = contextOf(folder);
    {
        CmRef<MFolderDataTrack> data(new MFolderDataTrack(context.get()));
        EXPECT_EQ(folder->getDataTrack(), data.get());
        EXPECT_TRUE(data->isSelectedFlag());
        EXPECT_STREQ(data->getName(), "F");
        EXPECT_TRUE(data->isFolderTrack());
        EXPECT_EQ(data->copy(0), nullptr);
        EXPECT_EQ(data->getContainerNode(), root->getNode());
        EXPECT_FALSE(static_cast<MTrackList*>(root->getNode())->holdsTrack(data.get()));
        folder->setSelected(false);
        EXPECT_FALSE(data->isSelectedFlag());
        EXPECT_TRUE(folder->isKind("FOLDER"));
        EXPECT_TRUE(folder->isKind("folder"));
        EXPECT_TRUE(folder->isKind("track"));
        EXPECT_FALSE(folder->isKind("folders"));
        EXPECT_FALSE(folder->isKind("fold"));
    }
    EXPECT_EQ(folder->getDataTrack(), nullptr);
    EXPECT_FALSE(folder->hasAttributeById(MFolderTrack::kDataId));
}

TEST_F(FolderTrackTest, PartsThatOutliveTheirDataTrackNameNone) {
    MFolderTrack* folder = addFolder(1);
    note(track(folder, 0), 0, 4);
    CmRef<MEditContext> context = contextOf(folder);
    CmRef<MFolderDataTrack> data(new MFolderDataTrack(context.get()));
    ASSERT_EQ(parts(data.get()).size(), 1u);
    // Held elsewhere, as a change queue holds a changed node.
    CmRef<MDataNode> node = CmRef<MDataNode>::share(data->getNode());
    data.reset();
    ASSERT_EQ(node->getEventCount(), 1);
    auto* part = static_cast<MFolderDataEvent*>(node->getEvent(0));
    EXPECT_EQ(part->getDataTrack(), nullptr);
    EXPECT_STREQ(part->getName(), "Folder");
    EXPECT_TRUE(part->isEditable());
}

TEST_F(FolderTrackTest, ActivationRegistersTheSoloHandlerWithTheInstalledList) {
    FldtSoloList list;
    PSoloHandlerList* previous = PSoloHandlerList::install(&list);
    MFolderTrack* folder = addFolder(1);
    folder->activate();
    ASSERT_EQ(list.handlers.size(), 1u);
    EXPECT_EQ(list.handlers[0], folder->getSoloHandler());
    folder->deactivate();
    EXPECT_TRUE(list.handlers.empty());
    PSoloHandlerList::install(previous);
    // Without solo handling the folder activates all the same.
    EXPECT_TRUE(folder->activate());
    EXPECT_TRUE(folder->deactivate());
}

// --- recording, time edits, paths ---

TEST_F(FolderTrackTest, ARecordingMemberFreezesThePartsUntilRecordingEnds) {
    FldtRecordTransport transport;
    TGTransport* previous = TGTransport::install(&transport);
    MFolderTrack* folder = addFolder(2);
    note(track(folder, 0), 0, 4);
    MFolderDataTrack* data = dataTrackOf(folder);
    ASSERT_EQ(partSpans(data), (FldtSpans{{0, 4}}));

    FldtNote* recording = note(track(folder, 1), 10, 2);
    recording->setTemporary(true);
    data->rebuild(true);
    EXPECT_TRUE(data->isTemporary());
    EXPECT_EQ(partSpans(data), (FldtSpans{{0, 4}})) << "the parts of the last rebuild stay";
    EXPECT_FALSE(parts(data)[0]->isEditable());
    note(track(folder, 0), 20, 1);
    data->rebuild(true);
    EXPECT_EQ(partSpans(data), (FldtSpans{{0, 4}}));
    ASSERT_EQ(transport.clients.size(), 1u);
    EXPECT_EQ(transport.added, 1) << "registered once";

    recording->setTemporary(false);
    gMessenger->deliverPosted();
    EXPECT_EQ(partSpans(data), (FldtSpans{{0, 4}})) << "nothing before the record ends";
    transport.clients[0]->stopRecording(TTime(TTimeDomain(), 12.0));
    transport.clients[0]->stopRecording(TTime(TTimeDomain(), 12.0));
    EXPECT_TRUE(gMessenger->isPending(static_cast<Krelthorn::FUnknown*>(static_cast<CmObject*>(data))));
    gMessenger->deliverPosted();
    EXPECT_FALSE(gMessenger->isPending(static_cast<Krelthorn::FUnknown*>(static_cast<CmObject*>(data))))
        << "one Rebuild for both reports";
    EXPECT_FALSE(data->isTemporary());
    EXPECT_TRUE(transport.clients.empty());
    EXPECT_EQ(transport.removed, 1);
    EXPECT_EQ(partSpans(data), (FldtSpans{{0, 4}, {10, 12}, {20, 21}}));
    TGTransport::install(previous);
}

TEST_F(FolderTrackTest, TimeEditsOfACollapsedFolderMoveAllItsTracks) {
    MFolderTrack* folder = addFolder(1);
    MFolderTrack* inner = addFolder(1, folder, "inner");
    note(track(folder, 0), 10, 2);
    note(track(inner, 0), 20, 2);
    MFolderDataTrack* data = dataTrackOf(folder);
    MRange range[2];
    CmRef<MEditContext> context = contextOf(folder);
    MTransferMatrix::setRangePair(range, 5, 8, context.get());
    MFolderEditMethods* methods = MFolderEditMethods::get();
    {
        MCommandPreparer preparer(root.get(), nullptr, false);
        EXPECT_FALSE(methods->insertTime(&preparer, context.get(), range, false, true, nullptr, nullptr))
            << "expanded: the editor handles the tracks";
        EXPECT_TRUE(preparer.isEmpty());
    }
    folder->setExpanded(false, true);
    CmRef<MContext> throughData = dataContext(data);
    for (MContext* through : {static_cast<MContext*>(context.get()), throughData.get()}) {
        MCommandPreparer preparer(root.get(), nullptr, false);
        EXPECT_TRUE(methods->insertTime(&preparer, through, range, false, true, nullptr, nullptr));
        ASSERT_TRUE(preparer.submit("Insert Time"));
        EXPECT_EQ(spans(track(folder, 0)), (FldtSpans{{13, 2}}));
        EXPECT_EQ(spans(track(inner, 0)), (FldtSpans{{23, 2}}));
        history().undo();
        EXPECT_EQ(spans(track(folder, 0)), (FldtSpans{{10, 2}}));
    }
    MCommandPreparer preparer(root.get(), nullptr, false);
    EXPECT_TRUE(methods->deleteRange(&preparer, context.get(), 9, 12, false, nullptr, false));
    ASSERT_TRUE(preparer.submit("Delete Range"));
    EXPECT_EQ(spans(track(folder, 0)), FldtSpans{});
    EXPECT_EQ(spans(track(inner, 0)), (FldtSpans{{21, 1}}));
}

TEST_F(FolderTrackTest, SplitRangeOfSelectedOnlyCutsEventsOfASelectedFolderPart) {
    MFolderTrack* folder = addFolder(1);
    MEvent* inner = track(folder, 0);
    note(inner, 0, 10);
    note(inner, 20, 10);
    MFolderDataTrack* data = dataTrackOf(folder);
    ASSERT_EQ(parts(data).size(), 2u);
    parts(data)[0]->setSelected(true);
    MCommandPreparer preparer(root.get(), nullptr, false);
    MSplitRangeAction action(&preparer, 5, 20, false, nullptr, true);
    CmRef<MContext> rootContext(new MContext(root.get()));
    EXPECT_TRUE(visitNode(root->getNode(), rootContext.get(), action));
    ASSERT_TRUE(preparer.submit("Split"));
    EXPECT_EQ(spans(inner), (FldtSpans{{0, 5}, {5, 5}, {20, 10}}))
        << "the event of the selected part is cut, the other one is not";
}

TEST_F(FolderTrackTest, SplittingAMatrixWithAMixedFolderGivesTwoMatrices) {
    CmRef<CtxTempoTrack> tempo(new CtxTempoTrack);
    const TTimeDomain musical(tempo.get(), nullptr);
    MFolderTrack* folder = addFolder(2);
    track(folder, 1)->getNode()->setDomain(musical);
    note(track(folder, 0), 1, 2);
    note(track(folder, 1), 960, 960);
    CmRef<MTransferMatrix> matrix(root->copyRange(0, 10, 0, 0));
    ASSERT_TRUE(matrix);
    std::int32_t folders = 0;
    for (CmILink* link = matrix->getTracks().getHead(); link; link = link->getNextLink())
        if (static_cast<MTransferTrack*>(link)->isFolder()) ++folders;
    ASSERT_EQ(folders, 1);
    CmRef<MTransferMatrix> linear(new MTransferMatrix);
    CmRef<MTransferMatrix> musicalPart(new MTransferMatrix);
    ASSERT_TRUE(matrix->split(*linear, *musicalPart));
    for (MTransferMatrix* part : {linear.get(), musicalPart.get()}) {
        MTransferTrack* copiedFolder = nullptr;
        for (CmILink* link = part->getTracks().getHead(); link; link = link->getNextLink())
            if (static_cast<MTransferTrack*>(link)->isFolder()) copiedFolder = static_cast<MTransferTrack*>(link);
        ASSERT_TRUE(copiedFolder);
        const CmILinkedList& children = static_cast<MTransferFolder*>(copiedFolder)->getChildren();
        ASSERT_EQ(children.getCount(), 1);
        auto* child = static_cast<MTransferTrack*>(children.getHead());
        EXPECT_EQ(child->isMusical(), part == musicalPart.get());
        EXPECT_EQ(child->getName(), part == musicalPart.get() ? "t1" : "t0");
    }
}

TEST_F(FolderTrackTest, MapTrackPathBuildsTheFolderStructureOnceThroughInsertCommands) {
    MFolderTrack* source = addFolder(0, nullptr, "Source");
    MFolderTrack* sub = addFolder(0, source, "Sub");
    ASSERT_TRUE(sub->getNode()->addEvent(new FldtTrack("a")));
    ASSERT_TRUE(sub->getNode()->addEvent(new FldtTrack("b")));
    MFolderTrack* target = addFolder(0, nullptr, "Target");
    CmRef<MEditContext> targetContext = contextOf(target);

    CmArray cache(0, 10);
    cache.setOwnership(kCmOwning);
    MCommandPreparer preparer(root.get(), nullptr, false);
    CmRef<MEditContext> forB(MFolderDataTrack::mapTrackPath(
        targetContext.get(), static_cast<MTrackEvent*>(track(sub, 1)), &preparer, cache));
    ASSERT_TRUE(forB);
    EXPECT_EQ(cache.getCount(), 2) << "a folder and a track were made";
    CmRef<MEditContext> forA(MFolderDataTrack::mapTrackPath(
        targetContext.get(), static_cast<MTrackEvent*>(track(sub, 0)), &preparer, cache));
    ASSERT_TRUE(forA);
    EXPECT_EQ(cache.getCount(), 3) << "the folder came from the cache";
    EXPECT_EQ(target->getNode()->getEventCount(), 0) << "nothing changes before the edit runs";
    ASSERT_TRUE(preparer.submit("Move"));

    ASSERT_EQ(target->getNode()->getEventCount(), 1);
    MEvent* made = target->getNode()->getEvent(0);
    ASSERT_TRUE(made->isA("MFolderTrack"));
    EXPECT_STREQ(made->getName(), "Sub");
    ASSERT_EQ(made->getNode()->getEventCount(), 2);
    EXPECT_STREQ(made->getNode()->getEvent(0)->getName(), "a");
    EXPECT_STREQ(made->getNode()->getEvent(1)->getName(), "b");
    EXPECT_TRUE(made->getNode()->getEvent(0)->isA("FldtTrack"));
    EXPECT_EQ(forA->getContextEvent(), made->getNode()->getEvent(0));
    // A second mapping finds what exists now and makes nothing.
    CmArray fresh(0, 10);
    fresh.setOwnership(kCmOwning);
    MCommandPreparer again(root.get(), nullptr, false);
    CmRef<MEditContext> found(MFolderDataTrack::mapTrackPath(
        targetContext.get(), static_cast<MTrackEvent*>(track(sub, 1)), &again, fresh));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->getContextEvent(), made->getNode()->getEvent(1));
    EXPECT_TRUE(again.isEmpty());
    EXPECT_EQ(fresh.getCount(), 0);
    // Not into a track that holds no tracks.
    CmRef<MEditContext> plain(new MEditContext(top.get(), track(sub, 0)));
    EXPECT_EQ(MFolderDataTrack::mapTrackPath(plain.get(), static_cast<MTrackEvent*>(track(sub, 1)), &again, fresh),
              nullptr);
}

TEST_F(FolderTrackTest, TheFolderKindIsRegisteredForPartsAndByClassName) {
    MTrackEventConstructorArray::program().removeAll();
    ASSERT_TRUE(registerFolderTrackKind());
    MFolderTrack* folder = addFolder(1);
    note(track(folder, 0), 0, 1);
    MFolderDataTrack* data = dataTrackOf(folder);
    CmRef<MTrackEvent> made(createTrackFor(parts(data)[0], root.get()));
    ASSERT_TRUE(made && made->isA("MFolderTrack"));
    EXPECT_STREQ(made->getName(), "Folder");
    EXPECT_EQ(createTrackFor(track(folder, 0), root.get()), nullptr);
    CmRef<CmObject> component(FComponentRegistry::getInstance().createInstance(root.get(), "Track Class", "Folder"));
    ASSERT_TRUE(component && component->isA("MFolderTrack"));
    EXPECT_EQ(static_cast<MFolderTrack*>(component.get())->getTrackRecord()->getRoot(), root.get());
    MTrackEventConstructorArray::program().removeAll();
}

TEST_F(FolderTrackTest, MessagesReachTheFolderTracks) {
    MFolderTrack* folder = addFolder(2);
    FldtNote* a = note(track(folder, 0), 0, 1, MEvent::kSelected);
    FldtNote* b = note(track(folder, 1), 0, 1, MEvent::kSelected);
    MFolderDataTrack* data = dataTrackOf(folder);
    CmRef<FMessage> selectNone(new FMessage("Select None"));
    EXPECT_EQ(data->handleMessage(selectNone.get()), 1);
    EXPECT_FALSE(a->isSelectedFlag());
    EXPECT_FALSE(b->isSelectedFlag());

    folder->setExpanded(false, true);
    CmRef<CmArray> toFind(new CmArray(0, 4));
    toFind->setOwnership(kCmSharing);
    toFind->add(b);
    CmRef<CmArray> result(new CmArray(0, 4));
    result->setOwnership(kCmSharing);
    CmRef<FMessage> find(new FMessage("Find Objects"));
    find->setObject("To Find", toFind.get(), false);
    find->setObject("Result", result.get(), false);
    find->setInt("Expand On Find", 1);
    EXPECT_EQ(folder->handleMessage(find.get()), 1);
    ASSERT_EQ(result->getCount(), 1);
    EXPECT_EQ(result->at(0), b);
    EXPECT_TRUE(folder->isExpanded());
    CmRef<FMessage> other(new FMessage("Something Else"));
    EXPECT_EQ(data->handleMessage(other.get()), 0);
}

TEST_F(FolderTrackTest, ChangedTracksRebuildThePartsUnlessAnEditorDrags) {
    MFolderTrack* folder = addFolder(1);
    note(track(folder, 0), 0, 4);
    MFolderDataTrack* data = dataTrackOf(folder);
    MReplaceCommand::runEndOfChange(root.get());
    ASSERT_EQ(partSpans(data), (FldtSpans{{0, 4}}));
    struct Case {
        const char* label;
        bool dragging;
        FldtSpans after;
    };
    const Case cases[] = {
        {"an editor drags: the parts wait", true, {{0, 4}}},
        {"otherwise the parts follow", false, {{0, 4}, {10, 12}}},
    };
    for (const Case& c : cases) {
        root->setRootFlags(MRoot::kRootManipulating, c.dragging);
        {
            MCommandPreparer preparer(root.get(), nullptr, false);
            CmRef<MContext> context(new MContext(*top, track(folder, 0)));
            preparer.insertEvent(new FldtNote(10, 2), context.get(), false);
            ASSERT_TRUE(preparer.submit("Add"));
        }
        MReplaceCommand::runEndOfChange(root.get());
        if (FDependencies* dependencies = FDependencies::getInstance()) dependencies->flushDeferred();
        EXPECT_EQ(partSpans(data), c.after) << c.label;
        history().undo();
        MReplaceCommand::runEndOfChange(root.get());
        if (FDependencies* dependencies = FDependencies::getInstance()) dependencies->flushDeferred();
    }
    root->setRootFlags(MRoot::kRootManipulating, false);
}

TEST_F(FolderTrackTest, TempoChangesRebuildOnlyFoldersWithMusicalTracks) {
    ASSERT_TRUE(root->getTempoTrack());
    CmRef<CtxTempoTrack> tempo(new CtxTempoTrack);
    for (const bool musical : {false, true}) {
        MFolderTrack* folder = addFolder(1);
        if (musical) track(folder, 0)->getNode()->setDomain(TTimeDomain(tempo.get(), nullptr));
        note(track(folder, 0), 960, 960);
        MFolderDataTrack* data = dataTrackOf(folder);
        EXPECT_EQ((data->getTrackFlags() & MFolderDataTrack::kTrackMusical) != 0, musical);
        const std::size_t before = parts(data).size();
        // Added without a notice: only a rebuild shows it.
        note(track(folder, 0), 9600, 960);
        folder->update(root->getTempoTrack(), 1);
        EXPECT_EQ(parts(data).size(), musical ? before + 1 : before) << musical;
    }
}

TEST_F(FolderTrackTest, CopyingSeveralPartsGivesOneTransferInTheirDistance) {
    MFolderTrack* folder = addFolder(1);
    note(track(folder, 0), 0, 2);
    note(track(folder, 0), 10, 2);
    note(track(folder, 0), 20, 2);
    MFolderDataTrack* data = dataTrackOf(folder);
    CmRef<MContext> context = dataContext(data);
    ASSERT_EQ(parts(data).size(), 3u);
    CmArray chosen(0, 4);
    chosen.setOwnership(kCmSharing);
    chosen.add(parts(data)[0]);
    chosen.add(parts(data)[2]);
    CmRef<MTransferTrack> transfer(data->copyParts(context.get(), chosen, 0, nullptr));
    ASSERT_TRUE(transfer && transfer->isFolder());
    const CmILinkedList& children = static_cast<MTransferFolder*>(transfer.get())->getChildren();
    ASSERT_EQ(children.getCount(), 1);
    FldtSpans copied;
    for (CmIDLink* link = static_cast<MTransferTrack*>(children.getHead())->getEvents().getHead(); link;
         link = link->getNextLink())
        copied.emplace_back(static_cast<MEvent*>(link)->getStart(), static_cast<MEvent*>(link)->getLength());
    EXPECT_EQ(copied, (FldtSpans{{0, 2}, {20, 2}}));
    CmArray none(0, 4);
    EXPECT_EQ(data->copyParts(context.get(), none, 0, nullptr), nullptr);
}

TEST_F(FolderTrackTest, SizingAPartEndCutsWhatTheMemberNowOverlapsUnlessAskedNot) {
    static const bool kDeleteOverlaps = true;
    MEditMethods::bindDeleteOverlaps(&kDeleteOverlaps);
    struct Case {
        const char* label;
        std::uint32_t extraFlags;
        bool overlapStays;
    };
    const Case cases[] = {
        {"follow-up allowed", 0, false},
        {"no follow-up (0x10)", 0x10, true},
    };
    for (const Case& c : cases) {
        MFolderTrack* folder = addFolder(1);
        note(track(folder, 0), 0, 4);
        note(track(folder, 0), 5, 2);
        MFolderDataTrack* data = dataTrackOf(folder);
        CmRef<MContext> context = dataContext(data);
        ASSERT_EQ(partSpans(data), (FldtSpans{{0, 4}, {5, 7}})) << c.label;
        MCommandPreparer preparer(root.get(), nullptr, false);
        EXPECT_TRUE(MFolderEditMethods::get()->setEventTime(
            MEditMethods::kTimeEnd | MEditMethods::kTimeSize | c.extraFlags, parts(data)[0], context.get(),
            &preparer, 6.0))
            << c.label;
        ASSERT_TRUE(preparer.submit("Size")) << c.label;
        const FldtSpans after = spans(track(folder, 0));
        ASSERT_FALSE(after.empty()) << c.label;
        EXPECT_EQ(after[0], (std::pair<double, double>(0, 6))) << c.label;
        bool overlapping = false;
        for (std::size_t i = 1; i < after.size(); ++i) overlapping = overlapping || after[i].first < 6.0;
        EXPECT_EQ(overlapping, c.overlapStays) << c.label;
    }
    MEditMethods::bindDeleteOverlaps(nullptr);
}

TEST_F(FolderTrackTest, FoldersGoThroughAnXmlDocumentWithTheirTracksAndState) {
    for (const bool expanded : {false, true}) {
        CmRef<MTrackList> list(new MTrackList("Tracks"));
        auto* folder = new MFolderTrack(nullptr, "F");
        ASSERT_TRUE(folder->getNode()->addEvent(new FldtTrack("inner")));
        folder->setExpanded(expanded, true);
        folder->setSoloState(PSoloHandler::kSoloed);
        ASSERT_TRUE(list->addEvent(folder));
        CmRef<FAttributes> stored(new FAttributes);
        ASSERT_TRUE(list->storeAttributes(*stored));
        CmRef<FMemoryStream> stream(new FMemoryStream);
        {
            FAttributeXmlArchive writer(stream.get(), true);
            ASSERT_TRUE(writer.write("Doc", *stored));
        }
        const std::string text(static_cast<const char*>(stream->getData()),
                               static_cast<std::size_t>(stream->getSize()));
        EXPECT_NE(text.find("Expanded"), std::string::npos);
        EXPECT_NE(text.find("MFolderTrack"), std::string::npos);
        stream->rewind();
        CmRef<FAttributes> read(new FAttributes);
        FAttributeXmlArchive reader(stream.get(), false);
        ASSERT_TRUE(reader.read("Doc", *read));
        CmRef<MTrackList> restored(new MTrackList);
        ASSERT_TRUE(restored->restoreAttributes(*read));
        ASSERT_EQ(restored->getCount(), 1);
        ASSERT_TRUE(restored->getAt(0)->isA("MFolderTrack"));
        auto* again = static_cast<MFolderTrack*>(restored->getAt(0));
        EXPECT_EQ(again->isExpanded(), expanded);
        EXPECT_EQ(again->getSoloState(), PSoloHandler::kSoloed);
        ASSERT_EQ(again->getNode()->getEventCount(), 1);
        EXPECT_STREQ(again->getNode()->getEvent(0)->getName(), "inner");
    }
}
