// Giving an audio event another clip: the exchange through execute, undo and redo, the
// keep-times option, refused write access, the pool steps and what the destructor may
// discard.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/cmobject.h"
#include "frame/source/graphed/gtree.h"
#include "frame/source/storage/fnpath.h"
#include "tests/vizo/source/audiofile/aclustertestfiles.h"
#include "tests/vizo/source/project/testtracks.h"
#include "vizo/source/audio/maudioclipreplacecommand.h"
#include "vizo/source/audio/maudioevent.h"
#include "vizo/source/audio/maudiopart.h"
#include "vizo/source/audio/paudioclip.h"
#include "vizo/source/media/pmediadescriptor.h"
#include "vizo/source/media/ppool.h"
#include "vizo/source/project/mcommand.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/mlistnode.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/transport/ttime.h"

using Krelthorn::int32;

namespace {

// A pool whose tree lists its clips directly below the root; its entries take over the
// reference they are given.
class McrPool : public PPool {
public:
    McrPool() : tree(new GContainerTree("Pool", nullptr, GTree::kTakesObjectReference)) {}

    FPath* getAudioFolder() override { return nullptr; }
    void assignClipVersion(PAudioClip* clip) override {
        ++versionsGiven;
        if (clip) clip->setHistoryNumber(7);
    }
    GTree* getTree() override { return tree.get(); }
    GTreeEntry* findEntry(PMediaDescriptor* item) override { return tree->findEntryByData(item); }
    PMediaDescriptor* insertMedia(PMediaDescriptor* item, GTreeEntry* beside) override {
        GTreeEntry* root = tree->getRoot();
        int32 index = -1;
        int32 position = 0;
        for (GTreeEntry* child = root->firstChild(); child; child = child->nextSibling(), ++position)
            if (child == beside) index = position + 1;
        if (!tree->insertEntry(root, new GTreeEntry(tree.get(), nullptr, root, item), index)) return nullptr;
        if (!item->getPoolObject()) item->setPool(this);
        return item;
    }
    bool renameMedia(PMediaDescriptor*, const char*, bool) override { return false; }
    bool isFileExclusive(PAudioClip*) override { return true; }

    // Puts a clip into the tree the way the pool keeps its own media.
    void adopt(PAudioClip* clip) {
        clip->addRefCount();
        ASSERT_NE(insertMedia(clip, nullptr), nullptr);
    }
    // The clips in tree order.
    std::vector<CmObject*> listed() const {
        std::vector<CmObject*> objects;
        for (GTreeEntry* child = tree->getRoot()->firstChild(); child; child = child->nextSibling())
            objects.push_back(child->getDataObject());
        return objects;
    }
    // Takes every entry out (each gives its clip's reference back).
    void empty() {
        while (GTreeEntry* child = tree->getRoot()->firstChild()) {
            if (auto* item = static_cast<PMediaDescriptor*>(child->getDataObject())) item->setPool(nullptr);
            tree->getRoot()->removeChild(child);
        }
    }

    CmRef<GTree> tree;
    int versionsGiven = 0;
};

class ClipReplaceCommandTest : public testing::Test {
protected:
    void SetUp() override {
        node = CmRef<MListNode>(new MListNode("events"));
        node->addUse(nullptr);  // reached once from the top, as a track's content is
        first = clipOver("first.wav", 1000);
        second = clipOver("second.wav", 500);
        event = new MAudioEvent(first.get());
        event->setOffset(100.0);
        event->setLength(300.0);
        event->addRefCount();  // ours, beside the node's
        ASSERT_TRUE(node->addEvent(event));
        ASSERT_TRUE(event->attachTo(node.get()));
        ASSERT_EQ(first->getUseCount(), 1);
    }
    void TearDown() override {
        pool.empty();
        event->detachFrom(node.get());
        node->removeEvent(event);
        event->releaseCount();  // the node's, handed back
        event->releaseCount();
    }

    CmRef<PAudioClip> clipOver(const std::string& name, int32 frames) {
        files.write16(name, frames, 1);
        CmRef<FNPath> path = files.pathOf(name);
        return CmRef<PAudioClip>(new PAudioClip(path.get()));
    }

    AclusTest::WaveFolder files;
    CmRef<MListNode> node;
    CmRef<PAudioClip> first;
    CmRef<PAudioClip> second;
    MAudioEvent* event = nullptr;
    McrPool pool;
};

void mcrExecute(MCommand& command) {
    command.execute();
    command.setState(MCommand::kStatePerformed);
}
void mcrUndo(MCommand& command) {
    command.undo();
    command.setState(MCommand::kStateUndone);
}
void mcrRedo(MCommand& command) {
    command.redo();
    command.setState(MCommand::kStatePerformed);
}

}  // namespace

TEST_F(ClipReplaceCommandTest, ExchangesClipUsesAndTimesUnlessTimesAreKept) {
    for (bool keepTimes : {false, true}) {
        SCOPED_TRACE(keepTimes);
        event->setOffset(100.0);
        event->setLength(300.0);
        CmRef<MAudioClipReplaceCommand> command(
            new MAudioClipReplaceCommand(event, node.get(), second.get(), false));
        EXPECT_EQ(command->getOffset(), 100.0);
        EXPECT_EQ(command->getLength(), 300.0);
        if (keepTimes) command->setOption(MAudioClipReplaceCommand::kKeepTimes, true);
        // The caller moves the event's times after building the command.
        event->setOffset(50.0);
        event->setLength(200.0);

        struct Step {
            const char* label;
            void (*run)(MCommand&);
            PAudioClip* clip;
            double offset;
            double length;
        };
        const Step steps[] = {
            {"execute", mcrExecute, second.get(), keepTimes ? 50.0 : 100.0, keepTimes ? 200.0 : 300.0},
            {"undo", mcrUndo, first.get(), 50.0, 200.0},
            {"redo", mcrRedo, second.get(), keepTimes ? 50.0 : 100.0, keepTimes ? 200.0 : 300.0},
            {"undo again", mcrUndo, first.get(), 50.0, 200.0},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.label);
            step.run(*command);
            EXPECT_TRUE(command->hasOption(MCommand::kUndoable));
            EXPECT_EQ(event->getClip(), step.clip);
            EXPECT_EQ(event->getOffset(), step.offset);
            EXPECT_EQ(event->getLength(), step.length);
            PAudioClip* other = step.clip == first.get() ? second.get() : first.get();
            EXPECT_EQ(command->getHeldClip(), other);
            EXPECT_EQ(step.clip->getUseCount(), 1);
            EXPECT_EQ(other->getUseCount(), 0);
        }
    }
}

TEST_F(ClipReplaceCommandTest, RefusedWriteAccessChangesNothingAndRecordsNoStep) {
    // A plain data node grants no write access.
    CmRef<MDataNode> closed(new MDataNode("closed"));
    CmRef<MAudioClipReplaceCommand> command(
        new MAudioClipReplaceCommand(event, closed.get(), second.get(), false));
    command->setOption(MAudioClipReplaceCommand::kManagePool, true);
    first->setPool(&pool);
    command->execute();
    EXPECT_FALSE(command->hasOption(MCommand::kUndoable));
    EXPECT_EQ(event->getClip(), first.get());
    EXPECT_EQ(event->getOffset(), 100.0);
    EXPECT_EQ(event->getLength(), 300.0);
    EXPECT_EQ(pool.versionsGiven, 0);
    EXPECT_EQ(second->getPoolObject(), nullptr);

    // Inside a macro the step disappears, and the macro with it.
    CmRef<MMacroCommand> macro(new MMacroCommand);
    command->addRefCount();
    ASSERT_TRUE(macro->addCommand(command.get()));
    macro->execute();
    EXPECT_TRUE(macro->isEmpty());
    EXPECT_FALSE(macro->hasOption(MCommand::kUndoable));
    EXPECT_EQ(event->getClip(), first.get());
    first->setPool(nullptr);
}

TEST_F(ClipReplaceCommandTest, PoolOptionInsertsTheNewClipBesideTheOldAndUndoTakesItOut) {
    CmRef<PAudioClip> third = clipOver("third.wav", 10);
    pool.adopt(first.get());
    pool.adopt(third.get());
    ASSERT_EQ(first->getPoolObject(), &pool);
    CmRef<MAudioClipReplaceCommand> command(
        new MAudioClipReplaceCommand(event, node.get(), second.get(), false));
    command->setOption(MAudioClipReplaceCommand::kManagePool, true);

    mcrExecute(*command);
    EXPECT_EQ(pool.versionsGiven, 1);
    EXPECT_EQ(second->getHistoryNumber(), 7);
    EXPECT_EQ(second->getPoolObject(), &pool);
    EXPECT_EQ(pool.listed(), (std::vector<CmObject*>{first.get(), second.get(), third.get()}));
    ASSERT_NE(command->getPoolEntry(), nullptr);
    EXPECT_EQ(command->getPoolEntry()->getDataObject(), first.get());

    mcrUndo(*command);
    EXPECT_EQ(pool.listed(), (std::vector<CmObject*>{first.get(), third.get()}));
    EXPECT_EQ(second->getPoolObject(), nullptr);
    ASSERT_NE(command->getRemovedEntry(), nullptr);
    EXPECT_EQ(command->getRemovedEntry()->getDataObject(), second.get());
    EXPECT_EQ(event->getClip(), first.get());

    mcrRedo(*command);
    EXPECT_EQ(pool.listed(), (std::vector<CmObject*>{first.get(), second.get(), third.get()}));
    EXPECT_EQ(second->getPoolObject(), &pool);
    EXPECT_EQ(command->getRemovedEntry(), nullptr);
    EXPECT_EQ(pool.versionsGiven, 1);  // only the first execute numbers the clip

    // Undone and released: the entry the command kept goes with it, the clip stays.
    mcrUndo(*command);
    const std::int32_t held = second->getRefCount();
    command.reset();
    EXPECT_EQ(second->getRefCount(), held - 2);  // the command's and the kept entry's
    EXPECT_TRUE(std::filesystem::exists(files.disk("second.wav")));  // not made here
}

TEST_F(ClipReplaceCommandTest, DestructorDiscardsOnlyFilesOfANewClipNothingReaches) {
    struct Case {
        const char* label;
        Krelthorn::uint32 status;
        bool poolOption;
        bool used;
        bool inPool;
        bool discarded;
    };
    const Case cases[] = {
        {"made here, unused", PMediaDescriptor::kStatusCreated, true, false, false, true},
        {"recorded, unused", PMediaDescriptor::kStatusRecorded, true, false, false, true},
        {"made here but saved", PMediaDescriptor::kStatusCreated | PMediaDescriptor::kStatusSaved, true,
         false, false, false},
        {"not made here", 0, true, false, false, false},
        {"without the pool option", PMediaDescriptor::kStatusCreated, false, false, false, false},
        {"still used by an event", PMediaDescriptor::kStatusCreated, true, true, false, false},
        {"still in the pool", PMediaDescriptor::kStatusCreated, true, false, true, false},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string name = "made" + std::to_string(++index) + ".wav";
        CmRef<PAudioClip> made = clipOver(name, 20);
        made->addStatus(c.status);
        if (c.used) {
            ASSERT_TRUE(made->addUse(node.get()));
        }
        if (c.inPool) made->setPool(&pool);
        {
            CmRef<MAudioClipReplaceCommand> command(
                new MAudioClipReplaceCommand(event, node.get(), made.get(), false));
            command->setOption(MAudioClipReplaceCommand::kManagePool, c.poolOption);
        }
        EXPECT_EQ(std::filesystem::exists(files.disk(name)), !c.discarded);
        EXPECT_EQ(made->getRefCount(), 1);
        if (c.used) made->removeUse(node.get());
        made->setPool(nullptr);
    }
}

TEST_F(ClipReplaceCommandTest, UndoneReplacementOfAMadeClipDiscardsItsFilesWhenReleased) {
    pool.adopt(first.get());
    second->addStatus(PMediaDescriptor::kStatusCreated);
    CmRef<MAudioClipReplaceCommand> command(
        new MAudioClipReplaceCommand(event, node.get(), second.get(), false));
    command->setOption(MAudioClipReplaceCommand::kManagePool, true);
    mcrExecute(*command);
    // Performed: the new clip is the event's; releasing the command keeps its files.
    {
        CmRef<CmObject> copy(command->clone());
    }
    EXPECT_TRUE(std::filesystem::exists(files.disk("second.wav")));
    mcrUndo(*command);
    EXPECT_EQ(second->getUseCount(), 0);
    command.reset();
    EXPECT_FALSE(std::filesystem::exists(files.disk("second.wav")));
    EXPECT_TRUE(std::filesystem::exists(files.disk("first.wav")));
}

TEST_F(ClipReplaceCommandTest, AffectedAreTheNodeBothClipsAndTheEvent) {
    CmRef<MAudioClipReplaceCommand> command(
        new MAudioClipReplaceCommand(event, node.get(), second.get(), false));
    CmLinkedList nodes;
    CmLinkedList events;
    command->collectAffected(&nodes, &events);
    EXPECT_TRUE(nodes.contains(node.get()));
    EXPECT_TRUE(nodes.contains(second.get()));
    EXPECT_TRUE(nodes.contains(first.get()));
    EXPECT_EQ(nodes.getCount(), 3);
    EXPECT_TRUE(events.contains(event));
    EXPECT_EQ(events.getCount(), 1);
}

// --- fitting the times to the new clip ---------------------------------------------------

namespace {

// A project: track "Audio" holding part "Take" at 2 s; the event lies in the part.
class ClipReplaceFitTest : public testing::Test {
protected:
    void SetUp() override {
        root = CmRef<MRoot>(new MRoot(nullptr));
        root->setLength(100.0);
        auto* track = new MTestTrackEvent("Audio");
        ASSERT_TRUE(root->getNode()->addEvent(track));
        part = new MAudioPartEvent("Take", TTimeDomain());
        part->setStart(2.0);
        part->setLength(20.0);
        ASSERT_TRUE(track->getNode()->addEvent(part));
        ASSERT_NE(part->getNode()->getRoot(), nullptr);
    }
    void TearDown() override {
        for (CmRef<PAudioClip>* each : {&from, &to})
            if (*each) (*each)->setRoot(nullptr);
        root = CmRef<MRoot>();
    }

    CmRef<PAudioClip> clipOver(const std::string& name, int32 frames, float rate) {
        files.write16(name, frames, 1, rate);
        CmRef<FNPath> path = files.pathOf(name);
        CmRef<PAudioClip> clip(new PAudioClip(path.get()));
        clip->setRoot(root.get());
        return clip;
    }

    AclusTest::WaveFolder files;
    CmRef<MRoot> root;
    MAudioPartEvent* part = nullptr;  // held by the track's node
    CmRef<PAudioClip> from;
    CmRef<PAudioClip> to;
};

}  // namespace

TEST_F(ClipReplaceFitTest, FitEndsTheEventWhereTheNewClipEndsAndLimitsTheOffset) {
    struct Case {
        const char* label;
        int32 newFrames;
        float newRate;
        double offset;
        double length;
        bool fit;
        double fittedOffset;
        double fittedLength;
    };
    const Case cases[] = {
        {"shorter clip cuts the length", 500, 44100.0F, 100.0, 800.0, true, 100.0, 400.0},
        {"longer clip keeps both", 5000, 44100.0F, 100.0, 800.0, true, 100.0, 800.0},
        {"offset beyond the new clip", 500, 44100.0F, 600.0, 300.0, true, 500.0, 0.0},
        // Half the rate: the event's frames count half; it still ends within the clip.
        {"other rate converts first", 500, 22050.0F, 100.0, 800.0, true, 50.0, 400.0},
        {"without fit nothing changes", 500, 44100.0F, 100.0, 800.0, false, 100.0, 800.0},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ++index;
        from = clipOver("from" + std::to_string(index) + ".wav", 1000, 44100.0F);
        to = clipOver("to" + std::to_string(index) + ".wav", c.newFrames, c.newRate);
        auto* event = new MAudioEvent(from.get());
        event->setStart(1.0);
        event->setOffset(c.offset);
        event->setLength(c.length);
        ASSERT_TRUE(part->getNode()->addEvent(event));
        CmRef<MAudioClipReplaceCommand> command(
            new MAudioClipReplaceCommand(event, part->getNode(), to.get(), c.fit));
        EXPECT_NEAR(command->getOffset(), c.fittedOffset, 1e-6);
        EXPECT_NEAR(command->getLength(), c.fittedLength, 1e-6);
        // The event itself is not touched until the command runs.
        EXPECT_EQ(event->getOffset(), c.offset);
        EXPECT_EQ(event->getLength(), c.length);
        command.reset();
        ASSERT_TRUE(part->getNode()->removeEvent(event));
        event->releaseCount();
    }
}

TEST_F(ClipReplaceFitTest, FitWithoutAProjectRootKeepsTheTimes) {
    from = clipOver("loose-from.wav", 1000, 44100.0F);
    to = clipOver("loose-to.wav", 100, 44100.0F);
    CmRef<MListNode> loose(new MListNode("loose"));
    ASSERT_EQ(loose->getRoot(), nullptr);
    CmRef<MAudioEvent> event(new MAudioEvent(from.get()));
    event->setOffset(10.0);
    event->setLength(900.0);
    CmRef<MAudioClipReplaceCommand> command(
        new MAudioClipReplaceCommand(event.get(), loose.get(), to.get(), true));
    EXPECT_EQ(command->getOffset(), 10.0);
    EXPECT_EQ(command->getLength(), 900.0);
}
