// Events that a stored stream places inside their own node: the binary object archive
// enters an object before reading its body, so a back-reference can name an event that
// is still being read. Such a read must fail without leaving a loop of references, and
// ordinary nesting and shared nodes must still read.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "frame/source/base/cmobject.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "frame/source/storage/fstream.h"
#include "frame/source/storage/fxmlobject.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/mgroupevent.h"
#include "vizo/source/project/mlistnode.h"
#include "vizo/source/project/mpart.h"
#include "vizo/source/project/mtrack.h"
#include "vizo/source/project/mtrackevent.h"
#include "vizo/source/project/mtracklist.h"
#include "tests/vizo/source/project/testtracks.h"

namespace {

int& ncyLiveNodes() {
    static int live = 0;
    return live;
}

// A list node that counts its instances, so a loop of references that keeps one alive
// shows in the plain build as well as under the leak checker.
class NcyCountedNode : public MListNode {
    CM_DECLARE_CLASS(NcyCountedNode, MListNode)
public:
    explicit NcyCountedNode(const char* name = nullptr) : MListNode(name) { ++ncyLiveNodes(); }
    NcyCountedNode(const NcyCountedNode& other) : MListNode(other) { ++ncyLiveNodes(); }
    ~NcyCountedNode() override { --ncyLiveNodes(); }
};

// A track list that writes tracks it does not hold: an event lies in one list only, so
// a track that is in its own node cannot be in a written list as well. Reads as the
// track list it derives from.
class NcyLooseTrackList : public MTrackList {
    CM_DECLARE_CLASS(NcyLooseTrackList, MTrackList)
public:
    NcyLooseTrackList() = default;
    NcyLooseTrackList(const NcyLooseTrackList& other) : MTrackList(other) {}

    std::vector<CmRef<MEvent>> loose;

    bool writeBinary(FBinaryArchive& archive) override {
        if (!MDataNode::writeBinary(archive)) return false;
        FStream* stream = archive.getStream();
        if (!stream->writeInt16(0) || !stream->writeInt32(static_cast<std::int32_t>(loose.size())))
            return false;
        for (const CmRef<MEvent>& track : loose) {
            if (!archive.writeObject(track.get())) return false;
        }
        return archive.getError() == kArchiveOk;
    }
};

// A track list that counts its instances as the counted list node does.
class NcyCountedTrackList : public MTrackList {
    CM_DECLARE_CLASS(NcyCountedTrackList, MTrackList)
public:
    explicit NcyCountedTrackList(const char* name = nullptr) : MTrackList(name) { ++ncyLiveNodes(); }
    NcyCountedTrackList(const NcyCountedTrackList& other) : MTrackList(other) { ++ncyLiveNodes(); }
    ~NcyCountedTrackList() override { --ncyLiveNodes(); }
};

}  // namespace

CM_DEFINE_CLASS(NcyCountedNode, MListNode);
CM_DEFINE_CLASS(NcyLooseTrackList, MTrackList);
CM_DEFINE_CLASS(NcyCountedTrackList, MTrackList);

namespace {

CmRef<FMemoryStream> ncyWrite(CmObject* object) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    FBinaryObjectArchive writer(stream.get(), true);
    EXPECT_TRUE(writer.writeObject(object));
    EXPECT_EQ(writer.getError(), kArchiveOk);
    return stream;
}

// The object read from the start of the stream (null when refused) and the error the
// reader ended with. The archive is gone, with its own references, on return.
CmRef<CmObject> ncyRead(FMemoryStream& stream, const char* className, std::int32_t& error) {
    stream.rewind();
    FBinaryObjectArchive reader(&stream, false);
    CmRef<CmObject> read(reader.readObject(className));
    error = reader.getError();
    return read;
}

// A read the reader must refuse, leaving no node of the stream behind.
void ncyExpectRefused(FMemoryStream& stream, const char* className, int before) {
    std::int32_t error = kArchiveOk;
    CmRef<CmObject> read = ncyRead(stream, className, error);
    EXPECT_FALSE(read);
    EXPECT_EQ(error, kArchiveObjectReadFailed);
    EXPECT_EQ(ncyLiveNodes(), before) << "a node kept alive by a loop";
}

// A track of the test kind whose node counts its instances.
CmRef<MTestTrackEvent> ncyTrack(const char* name) {
    return CmRef<MTestTrackEvent>(new MTestTrackEvent(name));
}

CmRef<MTrackEvent> ncyCountedTrack(const char* name) {
    CmRef<MDataNode> node(new NcyCountedNode(name));
    CmRef<MTrack> record(new MTrack);
    return CmRef<MTrackEvent>(new MTrackEvent(node.get(), record.get()));
}

// `holder` takes a reference to `event`; false when it refuses.
bool ncyHold(MDataNode* holder, MEvent* event) {
    event->addRefCount();
    if (holder->addEvent(event)) return true;
    event->releaseCount();
    return false;
}

// What a shape builds: the object to write, and the node whose hold on it closes the
// loop (taken back after writing, so the test's own objects go).
struct NcyLoop {
    CmRef<CmObject> top;
    MDataNode* closer = nullptr;
    MEvent* closed = nullptr;
};

void ncyOpen(NcyLoop& loop) {
    if (loop.closer && loop.closer->removeEvent(loop.closed)) loop.closed->releaseCount();
}

struct NcyShape {
    const char* label;
    const char* className;
    std::function<NcyLoop()> build;
};

std::vector<NcyShape> ncyShapes() {
    return {
        {"plain track in its own list", "MTrackEvent",
         [] {
             CmRef<MTrackEvent> track = ncyCountedTrack("Self");
             MDataNode* node = track->getNode();
             EXPECT_TRUE(ncyHold(node, track.get()));
             return NcyLoop{CmRef<CmObject>::share(track.get()), node, track.get()};
         }},
        {"test track kind in its own list", "MTrackEvent",
         [] {
             CmRef<MTestTrackEvent> track = ncyTrack("Self");
             CmRef<MDataNode> counted(new NcyCountedNode("Self"));
             track->setNode(counted.get());
             EXPECT_TRUE(ncyHold(counted.get(), track.get()));
             return NcyLoop{CmRef<CmObject>::share(track.get()), counted.get(), track.get()};
         }},
        {"part in its own list", "MPartEvent",
         [] {
             CmRef<MPartEvent> part(new MPartEvent);
             CmRef<MDataNode> counted(new NcyCountedNode("Part"));
             part->setNode(counted.get());
             EXPECT_TRUE(ncyHold(counted.get(), part.get()));
             return NcyLoop{CmRef<CmObject>::share(part.get()), counted.get(), part.get()};
         }},
        {"folder two levels down", "MTrackEvent",
         [] {
             CmRef<MTestFolderTrackEvent> folder(new MTestFolderTrackEvent("Folder"));
             CmRef<MTrackEvent> inner = ncyCountedTrack("Inner");
             inner->addRefCount();
             EXPECT_TRUE(folder->addTrack(inner.get()));
             EXPECT_TRUE(ncyHold(inner->getNode(), folder.get()));
             return NcyLoop{CmRef<CmObject>::share(folder.get()), inner->getNode(),
                            folder.get()};
         }},
        {"group three levels down", "MGroupEvent",
         [] {
             CmRef<MGroupEvent> group(new MGroupEvent("Group"));
             CmRef<MTrackEvent> track = ncyCountedTrack("Track");
             CmRef<MPartEvent> part(new MPartEvent);
             CmRef<MDataNode> content(new NcyCountedNode("Content"));
             part->setNode(content.get());
             EXPECT_TRUE(ncyHold(group->getNode(), track.get()));
             EXPECT_TRUE(ncyHold(track->getNode(), part.get()));
             EXPECT_TRUE(ncyHold(content.get(), group.get()));
             return NcyLoop{CmRef<CmObject>::share(group.get()), content.get(), group.get()};
         }},
    };
}

TEST(NodeCycle, EventInsideItsOwnNodeFailsTheReadAndLeavesNothing) {
    for (const NcyShape& shape : ncyShapes()) {
        SCOPED_TRACE(shape.label);
        const int before = ncyLiveNodes();
        CmRef<FMemoryStream> stream;
        {
            NcyLoop loop = shape.build();
            ASSERT_TRUE(loop.top);
            stream = ncyWrite(loop.top.get());
            ncyOpen(loop);
        }
        ASSERT_EQ(ncyLiveNodes(), before) << "the written objects must go";

        ncyExpectRefused(*stream, shape.className, before);
    }
}

// The virtual-group list of a group holds references too: an entry that leads back to
// the group would keep it alive as surely as its node would.
TEST(NodeCycle, VirtualGroupLeadingBackToItsGroupFailsTheRead) {
    struct Row {
        const char* label;
        bool throughNode;  // an entry whose node holds the group, else the group itself
    };
    for (const Row& row : {Row{"the group itself", false}, Row{"an entry's node", true}}) {
        SCOPED_TRACE(row.label);
        const int before = ncyLiveNodes();
        CmRef<FMemoryStream> stream;
        {
            CmRef<MGroupEvent> group(new MGroupEvent);
            CmRef<MDataNode> counted(new NcyCountedNode("Group"));
            group->setNode(counted.get());
            CmRef<MGroupEvent> entry(new MGroupEvent);
            CmRef<MDataNode> entryNode(new NcyCountedNode("Entry"));
            entry->setNode(entryNode.get());
            MEvent* listed = row.throughNode ? entry.get() : group.get();
            if (row.throughNode) {
                ASSERT_TRUE(ncyHold(entryNode.get(), group.get()));
            }
            listed->addRefCount();
            ASSERT_TRUE(group->getVirtualGroups().append(listed));
            stream = ncyWrite(group.get());
            ASSERT_TRUE(group->getVirtualGroups().unlink(listed));
            listed->releaseCount();
            if (row.throughNode && entryNode->removeEvent(group.get())) group->releaseCount();
        }
        ASSERT_EQ(ncyLiveNodes(), before);

        ncyExpectRefused(*stream, "MGroupEvent", before);
    }
}

TEST(NodeCycle, LoopedTrackIsDroppedWhileItsNeighboursInTheListStay) {
    const int before = ncyLiveNodes();
    CmRef<FMemoryStream> stream;
    {
        CmRef<NcyLooseTrackList> list(new NcyLooseTrackList);
        CmRef<MTrackEvent> looped = ncyCountedTrack("Looped");
        list->loose = {CmRef<MEvent>(ncyCountedTrack("First").detach()), CmRef<MEvent>::share(looped.get()),
                       CmRef<MEvent>(ncyCountedTrack("Last").detach())};
        ASSERT_TRUE(ncyHold(looped->getNode(), looped.get()));
        stream = ncyWrite(list.get());
        ASSERT_TRUE(looped->getNode()->removeEvent(looped.get()));
        looped->releaseCount();
    }
    ASSERT_EQ(ncyLiveNodes(), before);

    std::int32_t error = kArchiveObjectReadFailed;
    CmRef<CmObject> read = ncyRead(*stream, "MTrackList", error);
    ASSERT_TRUE(read);
    EXPECT_EQ(error, kArchiveOk);
    auto* list = static_cast<MTrackList*>(read.get());
    ASSERT_EQ(list->getEventCount(), 2);
    EXPECT_STREQ(list->getEvent(0)->getName(), "First");
    EXPECT_STREQ(list->getEvent(1)->getName(), "Last");
    for (std::int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(list->getEvent(i)->getContainerNode(), list);
        EXPECT_EQ(list->getEvent(i)->getNode()->getEventCount(), 0);
    }
    EXPECT_EQ(ncyLiveNodes(), before + 2);
    read.reset();
    EXPECT_EQ(ncyLiveNodes(), before);
}

// A folder holding a track whose two parts share one content node: every object is
// reached on more than one way or several levels down, yet none lies in its own node.
TEST(NodeCycle, NestedFolderWithSharedPartContentStillReads) {
    const int before = ncyLiveNodes();
    CmRef<FMemoryStream> stream;
    {
        CmRef<MTestFolderTrackEvent> folder(new MTestFolderTrackEvent("Folder"));
        CmRef<MTrackEvent> track = ncyCountedTrack("Track");
        CmRef<MDataNode> shared(new NcyCountedNode("Shared"));
        CmRef<MPartEvent> left(new MPartEvent);
        CmRef<MPartEvent> right(new MPartEvent);
        CmRef<MPartEvent> leaf(new MPartEvent);
        left->setStart(0.0);
        right->setStart(4.0);
        leaf->setStart(1.0);
        left->setNode(shared.get());
        right->setNode(shared.get());
        ASSERT_TRUE(ncyHold(shared.get(), leaf.get()));
        ASSERT_TRUE(ncyHold(track->getNode(), left.get()));
        ASSERT_TRUE(ncyHold(track->getNode(), right.get()));
        track->addRefCount();
        ASSERT_TRUE(folder->addTrack(track.get()));
        stream = ncyWrite(folder.get());
    }
    ASSERT_EQ(ncyLiveNodes(), before);

    std::int32_t error = kArchiveObjectReadFailed;
    CmRef<CmObject> read = ncyRead(*stream, "MTrackEvent", error);
    ASSERT_TRUE(read);
    EXPECT_EQ(error, kArchiveOk);
    ASSERT_TRUE(read->isA("MTestFolderTrackEvent"));
    MDataNode* tracks = static_cast<MTrackEvent*>(read.get())->getNode();
    ASSERT_TRUE(tracks);
    ASSERT_EQ(tracks->getEventCount(), 1);
    MEvent* track = tracks->getEvent(0);
    EXPECT_STREQ(track->getName(), "Track");
    MDataNode* parts = track->getNode();
    ASSERT_TRUE(parts);
    ASSERT_EQ(parts->getEventCount(), 2);
    MDataNode* content = parts->getEvent(0)->getNode();
    ASSERT_TRUE(content);
    EXPECT_EQ(parts->getEvent(1)->getNode(), content) << "the content is shared again";
    EXPECT_STREQ(content->getName().getText(), "Shared");
    ASSERT_EQ(content->getEventCount(), 1);
    EXPECT_DOUBLE_EQ(content->getEvent(0)->getStart(), 1.0);
    EXPECT_EQ(ncyLiveNodes(), before + 2);
    read.reset();
    EXPECT_EQ(ncyLiveNodes(), before);
}

// The loop closed from the node's side: the node being read holds an event through
// whose node the walk comes back to it. Each event's own check passes (it is not in a
// list yet while it is read), so the node's reader has to find it.
TEST(NodeCycle, ListNodeHoldingItselfBelowAnEventFailsTheReadAndLeavesNothing) {
    struct Row {
        const char* label;
        std::int32_t levels;  // list nodes between the top node and the event closing the loop
    };
    for (const Row& row : {Row{"the part's node holds the list", 1},
                           Row{"two part levels down", 2}, Row{"three part levels down", 3}}) {
        SCOPED_TRACE(row.label);
        const int before = ncyLiveNodes();
        CmRef<FMemoryStream> stream;
        {
            CmRef<MDataNode> top(new NcyCountedNode("Top"));
            CmRef<MPartEvent> neighbour(new MPartEvent);
            neighbour->setStart(8.0);
            ASSERT_TRUE(ncyHold(top.get(), neighbour.get()));
            MDataNode* holder = top.get();
            for (std::int32_t level = 0; level < row.levels; ++level) {
                CmRef<MPartEvent> part(new MPartEvent);
                part->setStart(level);
                CmRef<MDataNode> inner(new NcyCountedNode("Inner"));
                part->setNode(inner.get());
                ASSERT_TRUE(ncyHold(holder, part.get()));
                holder = inner.get();
            }
            CmRef<MPartEvent> closing(new MPartEvent);
            closing->setNode(top.get());
            ASSERT_TRUE(ncyHold(holder, closing.get()));
            stream = ncyWrite(top.get());
            ASSERT_TRUE(holder->removeEvent(closing.get()));
            closing->releaseCount();
        }
        ASSERT_EQ(ncyLiveNodes(), before) << "the written objects must go";

        for (const char* className : {"MListNode", "MDataNode"}) {
            SCOPED_TRACE(className);
            ncyExpectRefused(*stream, className, before);
        }
    }
}

// The track list skips a track it cannot keep and reads on, so only the looped track
// goes: a folder whose own track list is the list being read, directly or through a
// folder inside it.
TEST(NodeCycle, TrackListSkipsAFolderHoldingTheListWhileItsNeighboursStay) {
    struct Row {
        const char* label;
        bool throughInnerFolder;
    };
    for (const Row& row : {Row{"the folder's node is the list", false},
                           Row{"an inner folder's node is the list", true}}) {
        SCOPED_TRACE(row.label);
        const int before = ncyLiveNodes();
        CmRef<FMemoryStream> stream;
        {
            CmRef<MDataNode> list(new NcyCountedTrackList("List"));
            CmRef<MTestFolderTrackEvent> folder(new MTestFolderTrackEvent("Folder"));
            ASSERT_TRUE(ncyHold(list.get(), ncyCountedTrack("First").get()));
            ASSERT_TRUE(ncyHold(list.get(), folder.get()));
            ASSERT_TRUE(ncyHold(list.get(), ncyCountedTrack("Last").get()));
            CmRef<MTestFolderTrackEvent> inner(new MTestFolderTrackEvent("Inner"));
            if (row.throughInnerFolder) {
                ASSERT_TRUE(ncyHold(folder->getNode(), inner.get()));
                inner->setNode(list.get());
            } else {
                folder->setNode(list.get());
            }
            stream = ncyWrite(list.get());
            // Open the loop again, so the written objects go.
            if (row.throughInnerFolder) {
                inner->setNode(nullptr);
            } else {
                folder->setNode(nullptr);
            }
        }
        ASSERT_EQ(ncyLiveNodes(), before) << "the written objects must go";

        std::int32_t error = kArchiveObjectReadFailed;
        CmRef<CmObject> read = ncyRead(*stream, "MTrackList", error);
        ASSERT_TRUE(read);
        EXPECT_EQ(error, kArchiveOk);
        auto* list = static_cast<MTrackList*>(read.get());
        ASSERT_EQ(list->getEventCount(), 2);
        EXPECT_STREQ(list->getEvent(0)->getName(), "First");
        EXPECT_STREQ(list->getEvent(1)->getName(), "Last");
        for (std::int32_t i = 0; i < 2; ++i)
            EXPECT_EQ(list->getEvent(i)->getContainerNode(), list);
        read.reset();
        EXPECT_EQ(ncyLiveNodes(), before) << "a list kept alive by a loop";
    }
}

// Many parts sharing content, some of it deep, reach each other on many ways but never
// the list being read: every part stays.
TEST(NodeCycle, ListNodeWithSharedContentNotReachingItKeepsEveryPart) {
    const int before = ncyLiveNodes();
    CmRef<FMemoryStream> stream;
    {
        CmRef<MDataNode> top(new NcyCountedNode("Top"));
        CmRef<MDataNode> shared(new NcyCountedNode("Shared"));
        CmRef<MDataNode> deep(new NcyCountedNode("Deep"));
        CmRef<MPartEvent> down(new MPartEvent);
        down->setNode(deep.get());
        ASSERT_TRUE(ncyHold(shared.get(), down.get()));
        for (std::int32_t i = 0; i < 4; ++i) {
            CmRef<MPartEvent> part(new MPartEvent);
            part->setStart(i);
            part->setNode(shared.get());
            ASSERT_TRUE(ncyHold(top.get(), part.get()));
        }
        stream = ncyWrite(top.get());
    }
    ASSERT_EQ(ncyLiveNodes(), before);

    std::int32_t error = kArchiveObjectReadFailed;
    CmRef<CmObject> read = ncyRead(*stream, "MListNode", error);
    ASSERT_TRUE(read);
    EXPECT_EQ(error, kArchiveOk);
    auto* top = static_cast<MDataNode*>(read.get());
    ASSERT_EQ(top->getEventCount(), 4);
    MDataNode* shared = top->getEvent(0)->getNode();
    ASSERT_TRUE(shared);
    for (std::int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(top->getEvent(i)->getNode(), shared);
        EXPECT_EQ(top->getEvent(i)->getContainerNode(), top);
    }
    ASSERT_EQ(shared->getEventCount(), 1);
    EXPECT_STREQ(shared->getEvent(0)->getNode()->getName().getText(), "Deep");
    EXPECT_EQ(ncyLiveNodes(), before + 3);
    read.reset();
    EXPECT_EQ(ncyLiveNodes(), before);
}

// The attribute form makes an object visible while it restores itself, so a reference
// inside can close the same loop. Both readers skip an entry they cannot keep there.
TEST(NodeCycle, RestoredNodeSkipsAnEventHoldingItAndKeepsTheOthers) {
    struct Row {
        const char* nodeClass;
        const char* queue;
        const char* loopedClass;
    };
    for (const Row& row : {Row{"NcyCountedNode", "Events", "MPartEvent"},
                           Row{"NcyCountedTrackList", "Tracks", "MTestFolderTrackEvent"}}) {
        SCOPED_TRACE(row.nodeClass);
        const int before = ncyLiveNodes();
        {
            auto* nodeAttributes = new FAttributes;
            CmRef<FXmlInstance> record(new FXmlInstance(1, row.nodeClass, nodeAttributes));
            auto* kept = new FAttributes;
            kept->setFloat("Start", 2.0);
            auto* looped = new FAttributes;
            looped->setFloat("Start", 1.0);
            looped->setObject("Node", new FXmlReference(record.get()), true);
            nodeAttributes->queueObject(row.queue, new FXmlInstance(2, row.loopedClass, looped), true);
            nodeAttributes->queueObject(row.queue, new FXmlInstance(3, "MPartEvent", kept), true);

            auto* node = static_cast<MDataNode*>(record->getObjectOf("MDataNode"));
            ASSERT_TRUE(node);
            ASSERT_EQ(node->getEventCount(), 1);
            EXPECT_DOUBLE_EQ(node->getEvent(0)->getStart(), 2.0);
            EXPECT_EQ(node->getEvent(0)->getContainerNode(), node);
            EXPECT_EQ(node->getReferrers().getCount(), 0) << "the looped event still holds it";
            EXPECT_EQ(ncyLiveNodes(), before + 1);
        }
        EXPECT_EQ(ncyLiveNodes(), before) << "a node kept alive by a loop";
    }
}

TEST(NodeCycle, TakeOutOfSubtreeRemovesOnlyTheEventAndItsHoldersReference) {
    CmRef<MListNode> top(new MListNode("Top"));
    CmRef<MPartEvent> part(new MPartEvent);
    CmRef<MListNode> inner(new MListNode("Inner"));
    part->setNode(inner.get());
    ASSERT_TRUE(ncyHold(top.get(), part.get()));
    CmRef<MPartEvent> sought(new MPartEvent);
    CmRef<MPartEvent> neighbour(new MPartEvent);
    neighbour->setStart(2.0);
    ASSERT_TRUE(ncyHold(inner.get(), sought.get()));
    ASSERT_TRUE(ncyHold(inner.get(), neighbour.get()));
    const auto held = sought->getRefCount();

    CmRef<MPartEvent> stranger(new MPartEvent);
    EXPECT_FALSE(top->takeOutOfSubtree(stranger.get()));
    EXPECT_FALSE(top->takeOutOfSubtree(nullptr));
    EXPECT_EQ(inner->getEventCount(), 2);

    EXPECT_TRUE(top->takeOutOfSubtree(sought.get()));
    EXPECT_EQ(sought->getRefCount(), held - 1);
    EXPECT_EQ(sought->getContainerNode(), nullptr);
    EXPECT_FALSE(sought->isLinked());
    ASSERT_EQ(inner->getEventCount(), 1);
    EXPECT_EQ(inner->getEvent(0), neighbour.get());
    EXPECT_EQ(top->getEventCount(), 1);
    EXPECT_FALSE(top->takeOutOfSubtree(sought.get()));
}

}  // namespace
