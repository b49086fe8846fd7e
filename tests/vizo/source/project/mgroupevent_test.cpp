#include "vizo/source/project/mgroupevent.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frame/source/base/cmarray.h"
#include "frame/source/base/cmidlinkedlist.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fattributexmlarchive.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "tests/support/objectroundtrip.h"
#include "tests/vizo/source/project/nodewatcher.h"
#include "tests/vizo/source/project/testevents.h"
#include "tests/vizo/source/project/testtracks.h"
#include "vizo/source/project/meditcontext.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/project/mtracklist.h"
#include "vizo/source/project/mvirtualgroup.h"

namespace {

// A stored event that stands for a virtual group in the list tests: a start and a tag.
class GrpMarkEvent : public TaggedTestEvent<GrpMarkEvent, MEvent> {
    CM_DECLARE_CLASS(GrpMarkEvent, MEvent)
public:
    GrpMarkEvent() = default;
    explicit GrpMarkEvent(std::int32_t markTag) : TaggedTestEvent(markTag) {}
    GrpMarkEvent(const GrpMarkEvent& other) : TaggedTestEvent(other), start(other.start) {}

    void setStart(double value) override { start = value; }
    double getStart() const override { return start; }
    void setLength(double) override {}
    double getLength() const override { return 0.0; }
    void setRoot(MRoot* root) override { toldRoot = root; }

    double start = 0.0;
    MRoot* toldRoot = reinterpret_cast<MRoot*>(1);
};
CM_DEFINE_CLASS(GrpMarkEvent, MEvent);

// A plain event in a track list (not a track): the track walk stops there.
class GrpLooseEvent : public MEvent {
    CM_DECLARE_CLASS(GrpLooseEvent, MEvent)
public:
    void setStart(double) override {}
    double getStart() const override { return 0.0; }
    void setLength(double) override {}
    double getLength() const override { return 0.0; }
    MDataNode* getContainerNode() const override { return container; }
    void setContainerNode(MDataNode* node) override { container = node; }

private:
    MDataNode* container = nullptr;
};
CM_DEFINE_CLASS(GrpLooseEvent, MEvent);

std::vector<std::string> grpNames(const CmContainer& tracks) {
    std::vector<std::string> names;
    for (std::int32_t i = 0; i < tracks.getCount(); ++i) {
        const char* name = static_cast<MEvent*>(tracks.at(i))->getName();
        names.emplace_back(name ? name : "(none)");
    }
    return names;
}

std::vector<std::string> grpListNames(MDataNode* list) {
    std::vector<std::string> names;
    for (std::int32_t i = 0; list && i < list->getEventCount(); ++i) {
        const char* name = list->getEvent(i)->getName();
        names.emplace_back(name ? name : "(none)");
    }
    return names;
}

std::vector<std::int32_t> grpTags(const CmIDLinkedList& list) {
    std::vector<std::int32_t> tags;
    for (CmIDLink* link = list.getHead(); link; link = link->getNextLink())
        tags.push_back(static_cast<GrpMarkEvent*>(link)->tag);
    return tags;
}

// A group "Song": a folder "Drums" holding "Kick" and "Snare"; "Bass", whose automation
// node holds "Volume" and a folder "Sends" with "Send 1"; "Keys"; then a plain event and
// "Hidden", which the walk never reaches.
CmRef<MGroupEvent> grpSong() {
    CmRef<MGroupEvent> group(new MGroupEvent("Song"));
    MDataNode* tracks = group->getNode();
    auto* drums = new MTestFolderTrackEvent("Drums");
    EXPECT_TRUE(drums->addTrack(new MTestTrackEvent("Kick")));
    EXPECT_TRUE(drums->addTrack(new MTestTrackEvent("Snare")));
    EXPECT_TRUE(tracks->addEvent(drums));

    auto* bass = new MTestTrackEvent("Bass");
    {
        CmRef<MTrackList> automation(new MTrackList("Bass automation"));
        EXPECT_TRUE(automation->addEvent(new MTestTrackEvent("Volume")));
        auto* sends = new MTestFolderTrackEvent("Sends");
        EXPECT_TRUE(sends->addTrack(new MTestTrackEvent("Send 1")));
        EXPECT_TRUE(automation->addEvent(sends));
        EXPECT_TRUE(bass->setAutomationNode(automation.get()));
    }
    EXPECT_TRUE(tracks->addEvent(bass));
    EXPECT_TRUE(tracks->addEvent(new MTestTrackEvent("Keys")));
    EXPECT_TRUE(tracks->addEvent(new GrpLooseEvent));
    EXPECT_TRUE(tracks->addEvent(new MTestTrackEvent("Hidden")));
    return group;
}

CmRef<FAttributes> grpThroughDocument(FAttributes& attributes, std::string* text = nullptr) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    {
        FAttributeXmlArchive writer(stream.get(), true);
        EXPECT_TRUE(writer.write("GroupDoc", attributes));
    }
    if (text)
        text->assign(static_cast<const char*>(stream->getData()), static_cast<std::size_t>(stream->getSize()));
    stream->rewind();
    CmRef<FAttributes> read(new FAttributes);
    FAttributeXmlArchive reader(stream.get(), false);
    EXPECT_TRUE(reader.read("GroupDoc", *read));
    return read;
}

CmRef<FAttributes> grpFromText(const std::string& text) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    EXPECT_EQ(stream->write(text.data(), static_cast<Krelthorn::int32>(text.size()), nullptr),
              Krelthorn::kResultOk);
    stream->rewind();
    CmRef<FAttributes> read(new FAttributes);
    FAttributeXmlArchive reader(stream.get(), false);
    EXPECT_TRUE(reader.read("GroupDoc", *read));
    return read;
}

std::size_t grpCountOf(const std::string& text, const std::string& word) {
    std::size_t count = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++count;
    return count;
}

class GroupEventTest : public ::testing::Test {
protected:
    void SetUp() override { marksBefore = GrpMarkEvent::live(); }
    void TearDown() override { EXPECT_EQ(GrpMarkEvent::live(), marksBefore) << "virtual groups leaked or lost"; }

    int marksBefore = 0;
};

// --- construction ---

TEST_F(GroupEventTest, NamedGroupOwnsANewTrackListOfThatName) {
    CmRef<MGroupEvent> group(new MGroupEvent("Strings"));
    MDataNode* node = group->getNode();
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->isA("MTrackList"));
    EXPECT_STREQ(group->getName(), "Strings");
    EXPECT_EQ(node->getPrimaryReferrer(), group.get());
    EXPECT_EQ(node->getRefCount(), 1) << "the group holds the list's only reference";
    EXPECT_EQ(group->getVirtualGroups().getCount(), 0);
    EXPECT_FALSE(group->isRemovingNodes());
}

TEST_F(GroupEventTest, ClassRecordMakesAGroupWithoutNode) {
    CmRef<CmObject> made(MGroupEvent::classRecord.create());
    ASSERT_TRUE(made);
    for (const char* name : {"MGroupEvent", "MPartEvent", "MEvent", "CmIDLink", "CmObject"})
        EXPECT_TRUE(made->isA(name)) << name;
    EXPECT_FALSE(made->isA("MRoot"));
    EXPECT_EQ(static_cast<MGroupEvent*>(made.get())->getNode(), nullptr);
}

TEST_F(GroupEventTest, CloningAGroupSharesItsTrackListAndListsTheSameVirtualGroups) {
    CmRef<MGroupEvent> group(new MGroupEvent("Verse"));
    CmRef<GrpMarkEvent> mark(new GrpMarkEvent(7));
    ASSERT_TRUE(group->getVirtualGroups().append(mark.get()));
    mark->addRefCount();  // the list's reference
    int settings = 0;
    group->setRootSettings(reinterpret_cast<CmObject*>(&settings));

    CmRef<MGroupEvent> copy(static_cast<MGroupEvent*>(group->clone()));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->getNode(), group->getNode());
    EXPECT_EQ(group->getNode()->getReferrers().getCount(), 2);
    EXPECT_EQ(&copy->getVirtualGroups(), &group->getVirtualGroups());
    EXPECT_EQ(grpTags(copy->getVirtualGroups()), (std::vector<std::int32_t>{7}));
    EXPECT_EQ(copy->getRootSettings(), group->getRootSettings());

    // The original goes: the copy still lists the group, which stays alive.
    group = CmRef<MGroupEvent>();
    EXPECT_EQ(grpTags(copy->getVirtualGroups()), (std::vector<std::int32_t>{7}));
    EXPECT_EQ(mark->getRefCount(), 2);
    EXPECT_EQ(copy->getNode()->getReferrers().getCount(), 1);
    // The last one releases the groups still listed, once.
    copy = CmRef<MGroupEvent>();
    EXPECT_EQ(mark->getRefCount(), 1);
    EXPECT_FALSE(mark->isLinked());
}

// --- the track walk ---

TEST_F(GroupEventTest, ForEachTrackFollowsTheSwitchesInTrackOrder) {
    struct Case {
        bool recurse;
        bool withAutomation;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {false, false, {"Drums", "Bass", "Keys"}},
        {true, false, {"Drums", "Kick", "Snare", "Bass", "Keys"}},
        // Automation is one level deep: the folder among the automation tracks is not
        // opened, even when recursing.
        {false, true, {"Drums", "Bass", "Volume", "Sends", "Keys"}},
        {true, true, {"Drums", "Kick", "Snare", "Bass", "Volume", "Sends", "Keys"}},
    };
    CmRef<MGroupEvent> group = grpSong();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("recurse ") + (c.recurse ? "on" : "off") + ", automation " +
                     (c.withAutomation ? "on" : "off"));
        CmArray tracks;
        group->forEachTrack(tracks, c.recurse, c.withAutomation);
        EXPECT_EQ(grpNames(tracks), c.expected);
    }
}

TEST_F(GroupEventTest, ForEachTrackOfAGroupWithoutNodeAddsNothing) {
    CmRef<MGroupEvent> group(new MGroupEvent);
    CmArray tracks;
    group->forEachTrack(tracks, true, true);
    EXPECT_EQ(tracks.getCount(), 0);
}

TEST_F(GroupEventTest, ForEachTrackEndsOnATrackListSharedWithAFolderInsideIt) {
    // A broken file can make a folder's node the list that holds the folder.
    CmRef<MGroupEvent> group(new MGroupEvent("Loop"));
    auto* folder = new MTestFolderTrackEvent("Folder");
    ASSERT_TRUE(group->getNode()->addEvent(folder));
    folder->setNode(group->getNode());
    CmArray tracks;
    group->forEachTrack(tracks, true, false);
    EXPECT_EQ(tracks.getCount(), MGroupEvent::kMaxTrackDepth + 1);
    folder->setNode(nullptr);  // breaks the loop so the list can go
}

// --- length ---

TEST_F(GroupEventTest, SetLengthReachesEveryTrackWithFoldersAndAutomation) {
    CmRef<MGroupEvent> group = grpSong();
    group->setLength(20.0);
    EXPECT_DOUBLE_EQ(group->getLength(), 20.0);
    CmArray tracks;
    group->forEachTrack(tracks, true, true);
    ASSERT_EQ(tracks.getCount(), 7);
    for (std::int32_t i = 0; i < tracks.getCount(); ++i) {
        auto* track = static_cast<MEvent*>(tracks.at(i));
        EXPECT_DOUBLE_EQ(track->getLength(), 20.0) << track->getName();
    }
    // Past the first child that is not a track nothing is walked, so nothing changes.
    MDataNode* list = group->getNode();
    EXPECT_DOUBLE_EQ(list->getEvent(list->getEventCount() - 1)->getLength(), 0.0);
}

TEST_F(GroupEventTest, SetLengthBringsTheGroupsLiveContextsUpToDate) {
    CmRef<MRoot> root(new MRoot(nullptr));
    auto* group = new MGroupEvent("Chorus");
    group->setStart(4.0);
    group->setLength(8.0);
    ASSERT_TRUE(root->getNode()->addEvent(group));
    CmRef<MEditContext> onRoot(new MEditContext(root.get()));
    CmRef<MEditContext> onGroup(new MEditContext(onRoot.get(), group));
    CmRef<MEditContext> quiet(new MEditContext(onRoot.get(), group));
    quiet->setOptions(MEditContext::kIgnoreEndChanges);
    ASSERT_DOUBLE_EQ(onGroup->getEnd().getValue(), 12.0);
    NodeWatcher seen;
    NodeWatching watchGroup(onGroup.get(), seen);
    NodeWatching watchQuiet(quiet.get(), seen);

    group->setLength(20.0);

    EXPECT_DOUBLE_EQ(onGroup->getEnd().getValue(), 24.0);
    EXPECT_DOUBLE_EQ(quiet->getEnd().getValue(), 24.0);
    EXPECT_EQ(seen.countFor(onGroup.get()), 1) << "an editor showing the group is told";
    EXPECT_EQ(seen.countFor(quiet.get()), 0) << "it ignores end changes";
    EXPECT_EQ(seen.countFor(onRoot.get()), 0) << "only contexts on the group";

    // The same length again moves nothing and tells nobody.
    group->setLength(20.0);
    EXPECT_EQ(seen.countFor(onGroup.get()), 1);
}

// --- stored forms ---

TEST_F(GroupEventTest, BinaryFormOfAGroupWithTwoTracksRoundTrips) {
    for (Krelthorn::int16 byteOrder : {0, 1}) {
        SCOPED_TRACE("byte order " + std::to_string(byteOrder));
        CmRef<MGroupEvent> group(new MGroupEvent("Band"));
        group->setStart(2.0);
        group->setLength(30.0);
        group->setVertical(3);
        ASSERT_TRUE(group->getNode()->addEvent(new MTestTrackEvent("Guitar")));
        ASSERT_TRUE(group->getNode()->addEvent(new MTestTrackEvent("Voice")));
        ASSERT_TRUE(group->getVirtualGroups().append(new GrpMarkEvent(11)));
        ASSERT_TRUE(group->getVirtualGroups().append(new GrpMarkEvent(12)));

        CmRef<CmObject> read = TestSupport::objectRoundTrip(group.get(), byteOrder, "MGroupEvent");
        ASSERT_TRUE(read);
        ASSERT_TRUE(read->isTypeOf("MGroupEvent"));
        auto* restored = static_cast<MGroupEvent*>(read.get());
        EXPECT_DOUBLE_EQ(restored->getStart(), 2.0);
        EXPECT_DOUBLE_EQ(restored->getLength(), 30.0);
        EXPECT_EQ(restored->getVertical(), 3);
        ASSERT_NE(restored->getNode(), nullptr);
        EXPECT_TRUE(restored->getNode()->isA("MTrackList"));
        EXPECT_STREQ(restored->getName(), "Band");
        EXPECT_EQ(grpListNames(restored->getNode()), (std::vector<std::string>{"Guitar", "Voice"}));
        EXPECT_EQ(restored->getNode()->getEvent(0)->getContainerNode(), restored->getNode());
        EXPECT_EQ(grpTags(restored->getVirtualGroups()), (std::vector<std::int32_t>{11, 12}));
        EXPECT_EQ(restored->getVirtualGroups().getOwnership(), kCmReferencesOnly);
    }
}

TEST_F(GroupEventTest, AttributeFormOfAGroupWithTwoTracksRoundTripsThroughTheDocument) {
    CmRef<MGroupEvent> group(new MGroupEvent("Band"));
    group->setStart(2.0);
    group->setLength(30.0);
    ASSERT_TRUE(group->getNode()->addEvent(new MTestTrackEvent("Guitar")));
    ASSERT_TRUE(group->getNode()->addEvent(new MTestTrackEvent("Voice")));
    CmRef<FAttributes> attributes(new FAttributes);
    ASSERT_TRUE(group->storeAttributes(*attributes));
    CmRef<FAttributes> read = grpThroughDocument(*attributes);

    CmRef<MGroupEvent> restored(new MGroupEvent);
    ASSERT_TRUE(restored->restoreAttributes(*read));
    EXPECT_DOUBLE_EQ(restored->getStart(), 2.0);
    EXPECT_DOUBLE_EQ(restored->getLength(), 30.0);
    ASSERT_NE(restored->getNode(), nullptr);
    EXPECT_EQ(grpListNames(restored->getNode()), (std::vector<std::string>{"Guitar", "Voice"}));
    EXPECT_EQ(restored->getNode()->getPrimaryReferrer(), restored.get());
    EXPECT_EQ(restored->getVirtualGroups().getCount(), 0);
}

TEST_F(GroupEventTest, GroupWithoutNodeFailsBinaryReadCleanly) {
    CmRef<MGroupEvent> bare(new MGroupEvent);
    bare->setLength(5.0);
    CmRef<FMemoryStream> stream(new FMemoryStream);
    {
        FBinaryObjectArchive writer(stream.get(), true);
        ASSERT_TRUE(writer.writeObject(bare.get()));
    }
    stream->rewind();
    FBinaryObjectArchive reader(stream.get(), false);
    CmRef<CmObject> read(reader.readObject("MGroupEvent"));
    EXPECT_FALSE(read && reader.getError() == kArchiveOk) << "a group without a track list read as whole";
}

TEST_F(GroupEventTest, BrokenVirtualGroupCountsFailWithoutReadingOn) {
    struct Case {
        const char* label;
        Krelthorn::int32 count;
    };
    const Case cases[] = {
        {"more than the bytes left hold", 0x7FFFFFFF},
        {"one element missing", 1},
        {"negative", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<MGroupEvent> group(new MGroupEvent("Cut"));
        CmRef<FMemoryStream> stream(new FMemoryStream);
        {
            FBinaryObjectArchive writer(stream.get(), true);
            ASSERT_TRUE(writer.writeObject(group.get()));
        }
        // The empty list's count is the last field of the stream.
        stream->seek(stream->getSize() - 4, 0);
        ASSERT_TRUE(stream->writeInt32(c.count));
        stream->rewind();
        FBinaryObjectArchive reader(stream.get(), false);
        CmRef<CmObject> read(reader.readObject("MGroupEvent"));
        EXPECT_FALSE(read && reader.getError() == kArchiveOk);
    }
}

TEST_F(GroupEventTest, TruncatedBinaryFormNeverReadsAsWhole) {
    CmRef<MGroupEvent> group(new MGroupEvent("Cut"));
    ASSERT_TRUE(group->getNode()->addEvent(new MTestTrackEvent("One")));
    ASSERT_TRUE(group->getVirtualGroups().append(new GrpMarkEvent(1)));
    CmRef<FMemoryStream> full(new FMemoryStream);
    {
        FBinaryObjectArchive writer(full.get(), true);
        ASSERT_TRUE(writer.writeObject(group.get()));
    }
    const std::int64_t size = full->getSize();
    for (std::int64_t cut = 0; cut < size; cut += 5) {
        CmRef<FMemoryStream> stream(new FMemoryStream);
        ASSERT_EQ(stream->write(full->getData(), static_cast<Krelthorn::int32>(cut), nullptr), Krelthorn::kResultOk);
        stream->rewind();
        FBinaryObjectArchive reader(stream.get(), false);
        CmRef<CmObject> read(reader.readObject("MGroupEvent"));
        EXPECT_TRUE(!read || reader.getError() != kArchiveOk) << "cut at " << cut << " of " << size;
    }
}

TEST_F(GroupEventTest, VirtualGroupsThatCannotBeMadeAreWrittenBackAsRead) {
    // A stored group with two entries under "VirtualGroups" of a class this program cannot
    // make: written with a stand-in class whose name is then replaced in the text.
    std::string text;
    {
        CmRef<MGroupEvent> group(new MGroupEvent("Stored"));
        CmRef<FAttributes> attributes(new FAttributes);
        ASSERT_TRUE(group->storeAttributes(*attributes));
        ASSERT_TRUE(attributes->queueObject("VirtualGroups", new GrpMarkEvent(21), true));
        ASSERT_TRUE(attributes->queueObject("VirtualGroups", new GrpMarkEvent(22), true));
        grpThroughDocument(*attributes, &text);
    }
    for (std::size_t at = text.find("GrpMarkEvent"); at != std::string::npos;
         at = text.find("GrpMarkEvent", at))
        text.replace(at, 12, "MFutureGroupEvent");
    ASSERT_EQ(grpCountOf(text, "MFutureGroupEvent"), 2u);

    CmRef<FAttributes> read = grpFromText(text);
    CmRef<MGroupEvent> restored(new MGroupEvent);
    ASSERT_TRUE(restored->restoreAttributes(*read));
    EXPECT_EQ(restored->getVirtualGroups().getCount(), 0);

    CmRef<FAttributes> again(new FAttributes);
    ASSERT_TRUE(restored->storeAttributes(*again));
    std::string rewritten;
    grpThroughDocument(*again, &rewritten);
    EXPECT_EQ(grpCountOf(rewritten, "MFutureGroupEvent"), 2u);
    EXPECT_EQ(grpCountOf(rewritten, "\"Tag\""), grpCountOf(text, "\"Tag\""));
    EXPECT_NE(rewritten.find("21"), std::string::npos);
    EXPECT_NE(rewritten.find("22"), std::string::npos);
}

// --- virtual groups ---

// A group of three member events and the tags of its members.
struct GrpVirtualFixture {
    GrpVirtualFixture() {
        for (std::int32_t tag = 1; tag <= 3; ++tag) {
            members.emplace_back(new GrpMarkEvent(tag));
            EXPECT_TRUE(group->getNode()->addEvent(members.back().get()));
            // The group's mark is what the group event's list sets and clears.
            setVirtualGroupMark(members.back().get(), false);
        }
    }
    bool allMarked(bool on) const {
        for (const auto& member : members)
            if (((member->getFlags() & MEvent::kGroupMember) != 0) != on) return false;
        return true;
    }
    std::vector<CmRef<GrpMarkEvent>> members;
    CmRef<MVirtualGroupEvent> group{new MVirtualGroupEvent("Riff")};
};

TEST_F(GroupEventTest, AddingAVirtualGroupMarksItsMembersAndRemovingClearsThem) {
    CmRef<MRoot> root(new MRoot(nullptr));
    GrpVirtualFixture riff;
    ASSERT_TRUE(root->addVirtualGroup(riff.group.get()));
    riff.group->addRefCount();  // the list took over that reference
    EXPECT_TRUE(riff.allMarked(true));
    EXPECT_EQ(riff.group->getNode()->getRoot(), root.get());
    EXPECT_EQ(root->findVirtualGroup(riff.members[1].get()), riff.group.get());
    EXPECT_EQ(root->findVirtualGroupOf(riff.members[2].get()), riff.group.get());

    ASSERT_TRUE(root->removeVirtualGroup(riff.group.get()));
    riff.group->releaseCount();  // handed back
    EXPECT_TRUE(riff.allMarked(false));
    EXPECT_EQ(riff.group->getNode()->getRoot(), nullptr);
    EXPECT_EQ(root->getVirtualGroups().getCount(), 0);
    EXPECT_EQ(root->findVirtualGroup(riff.members[1].get()), nullptr);
}

TEST_F(GroupEventTest, AddingAPresentOrRemovingAnAbsentVirtualGroupLeavesEveryFlag) {
    CmRef<MGroupEvent> song(new MGroupEvent("Song"));
    GrpVirtualFixture listed;
    GrpVirtualFixture absent;
    ASSERT_TRUE(song->addVirtualGroup(listed.group.get()));
    listed.group->addRefCount();
    // Unmarked by hand, so that a second addition that marked again would show.
    for (auto& member : listed.members) setVirtualGroupMark(member.get(), false);
    for (auto& member : absent.members) setVirtualGroupMark(member.get(), true);

    EXPECT_FALSE(song->addVirtualGroup(listed.group.get()));
    EXPECT_TRUE(listed.allMarked(false));
    EXPECT_FALSE(song->removeVirtualGroup(absent.group.get()));
    EXPECT_TRUE(absent.allMarked(true));
    EXPECT_FALSE(song->addVirtualGroup(nullptr));
    EXPECT_FALSE(song->removeVirtualGroup(nullptr));
    EXPECT_EQ(song->getVirtualGroups().getCount(), 1);
    for (auto& member : absent.members) setVirtualGroupMark(member.get(), false);
}

TEST_F(GroupEventTest, CreatedVirtualGroupsAreListedAndToldTheRootOnlyByTheRoot) {
    CmRef<MRoot> root(new MRoot(nullptr));
    CmRef<MGroupEvent> song(new MGroupEvent("Song"));
    struct Case {
        const char* label;
        MGroupEvent* owner;
        MRoot* toldRoot;
    };
    const Case cases[] = {
        {"project root", root.get(), root.get()},
        {"plain group", song.get(), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        MVirtualGroupEvent* made = c.owner->createVirtualGroup("Hook");
        ASSERT_NE(made, nullptr);
        EXPECT_STREQ(made->getName(), "Hook");
        EXPECT_EQ(c.owner->getVirtualGroups().getTail(), made);
        EXPECT_EQ(made->getNode()->getRoot(), c.toldRoot);
        EXPECT_EQ(made->getRefCount(), 1) << "the list's reference only";
    }
}

TEST_F(GroupEventTest, RootRestoredWithTwoVirtualGroupsListsBothAndTellsThemTheRoot) {
    // The stored attributes borrow the groups: the document is written while they live.
    CmRef<FAttributes> read;
    {
        CmRef<MGroupEvent> stored(new MGroupEvent("Stored"));
        stored->createVirtualGroup("A");
        stored->createVirtualGroup("B");
        CmRef<FAttributes> attributes(new FAttributes);
        ASSERT_TRUE(stored->storeAttributes(*attributes));
        read = grpThroughDocument(*attributes);
    }
    struct Case {
        const char* label;
        bool asRoot;
    };
    for (const Case& c : {Case{"project root", true}, Case{"plain group", false}}) {
        SCOPED_TRACE(c.label);
        CmRef<FAttributes> again = grpThroughDocument(*read);
        CmRef<MRoot> root(new MRoot(nullptr));
        CmRef<MGroupEvent> plain(new MGroupEvent);
        MGroupEvent* restored = c.asRoot ? static_cast<MGroupEvent*>(root.get()) : plain.get();
        // The group event's own part of restoring.
        ASSERT_TRUE(restored->MGroupEvent::restoreAttributes(*again));
        const CmIDLinkedList& groups = restored->getVirtualGroups();
        ASSERT_EQ(groups.getCount(), 2);
        std::vector<std::string> names;
        for (CmIDLink* link = groups.getHead(); link; link = link->getNextLink()) {
            ASSERT_TRUE(link->isA("MVirtualGroupEvent"));
            auto* group = static_cast<MVirtualGroupEvent*>(link);
            names.emplace_back(group->getName());
            EXPECT_EQ(group->getNode()->getRoot(), c.asRoot ? root.get() : nullptr);
        }
        EXPECT_EQ(names, (std::vector<std::string>{"A", "B"}));
    }
}

}  // namespace
