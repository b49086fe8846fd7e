#include "vizo/source/transposetrack/mtransposeevent.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "frame/source/base/cmarray.h"
#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/storage/fattributes.h"
#include "tests/support/objectroundtrip.h"
#include "tests/vizo/source/transposetrack/transposefixtures.h"
#include "tests/vizo/source/project/processorfixture.h"
#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/project/mrootupdater.h"
#include "vizo/source/transposetrack/mtransposetrack.h"

// --- the event -------------------------------------------------------------------------

TEST(TransposeEvent, NewEventIsAResizeInhibitedPointAtZeroWithoutAmount) {
    CmRef<MTransposeEvent> event(new MTransposeEvent);
    EXPECT_DOUBLE_EQ(event->getStart(), 0.0);
    EXPECT_EQ(event->getTranspose(), 0);
    EXPECT_NE(event->getFlags() & MEvent::kResizeInhibited, 0u);
    EXPECT_TRUE(event->isPointEvent());
    EXPECT_TRUE(event->isKind("Transpose"));
    EXPECT_TRUE(event->isKind("TRANSPOSE"));
    EXPECT_FALSE(event->isKind("marker"));
    EXPECT_EQ(event->getContainerNode(), nullptr);
    EXPECT_DOUBLE_EQ(event->getLength(), MTransposeEvent::kOpenLength);
    // The class record makes one by name.
    CmRef<CmObject> made(MTransposeEvent::classRecord.create());
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->isA("MTransposeEvent") && made->isA("MEvent") && made->isA("CmIDLink"));
}

TEST(TransposeEvent, LengthReachesToTheNextEventAndTheLastIsOpen) {
    CmRef<MTransposeTrackEvent> track(new MTransposeTrackEvent(nullptr, "Transpose Track"));
    MDataNode* node = track->getTransposeNode();
    ASSERT_TRUE(node);
    MTransposeEvent* first = transposePut(node, 0.0, 5);
    EXPECT_DOUBLE_EQ(first->getLength(), 16777215.0);
    MTransposeEvent* second = transposePut(node, 1920.0, -2);
    EXPECT_DOUBLE_EQ(first->getLength(), 1920.0);
    EXPECT_DOUBLE_EQ(second->getLength(), 16777215.0);
    // setLength changes nothing.
    first->setLength(10.0);
    EXPECT_DOUBLE_EQ(first->getLength(), 1920.0);
}

TEST(TransposeEvent, CloneCopiesStartAndAmountButNotTheNode) {
    CmRef<MTransposeTrackEvent> track(new MTransposeTrackEvent(nullptr, "Transpose Track"));
    MTransposeEvent* original = transposePut(track->getTransposeNode(), 960.0, -7);
    transposePut(track->getTransposeNode(), 1920.0, 1);
    CmRef<CmObject> copy(original->clone());
    ASSERT_TRUE(copy && copy->isA("MTransposeEvent"));
    auto* event = static_cast<MTransposeEvent*>(copy.get());
    EXPECT_DOUBLE_EQ(event->getStart(), 960.0);
    EXPECT_EQ(event->getTranspose(), -7);
    EXPECT_EQ(event->getContainerNode(), nullptr);
    EXPECT_DOUBLE_EQ(event->getLength(), MTransposeEvent::kOpenLength);
}

// --- stored forms ----------------------------------------------------------------------

TEST(TransposeEvent, StoresAmountStartAndDerivedLength) {
    CmRef<MTransposeTrackEvent> track(new MTransposeTrackEvent(nullptr, "Transpose Track"));
    MTransposeEvent* event = transposePut(track->getTransposeNode(), 960.0, -3);
    transposePut(track->getTransposeNode(), 2880.0, 4);
    CmRef<FAttributes> stored(new FAttributes);
    ASSERT_TRUE(event->storeAttributes(*stored));
    EXPECT_EQ(stored->intValue("Transpose"), -3);
    EXPECT_DOUBLE_EQ(stored->floatValue("Start"), 960.0);
    EXPECT_DOUBLE_EQ(stored->floatValue("Length"), 1920.0);
}

TEST(TransposeEvent, AmountAndStartRoundTripWhateverLengthSays) {
    struct Case {
        const char* label;
        double length;  // written over the stored "Length"
    };
    const Case cases[] = {{"as stored", 16777215.0}, {"zero", 0.0}, {"negative", -50.0}, {"huge", 1e30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<MTransposeEvent> written(new MTransposeEvent);
        written->setStart(960.0);
        written->setTranspose(-3);
        CmRef<FAttributes> stored(new FAttributes);
        ASSERT_TRUE(written->storeAttributes(*stored));
        stored->setFloat("Length", c.length);
        CmRef<MTransposeEvent> read(new MTransposeEvent);
        EXPECT_TRUE(read->restoreAttributes(*stored));
        EXPECT_EQ(read->getTranspose(), -3);
        EXPECT_DOUBLE_EQ(read->getStart(), 960.0);
        EXPECT_DOUBLE_EQ(read->getLength(), MTransposeEvent::kOpenLength);
    }
}

TEST(TransposeEvent, RestoreKeepsStartAndAmountWhenTheirMembersAreAbsent) {
    CmRef<MTransposeEvent> event(new MTransposeEvent);
    event->setStart(480.0);
    event->setTranspose(9);
    CmRef<FAttributes> empty(new FAttributes);
    event->restoreAttributes(*empty);
    EXPECT_DOUBLE_EQ(event->getStart(), 480.0);
    EXPECT_EQ(event->getTranspose(), 9);
}

TEST(TransposeEvent, BinaryFormRoundTripsInBothByteOrders) {
    const std::int16_t amounts[] = {0, -24, 24, std::numeric_limits<std::int16_t>::min(), 7};
    for (Krelthorn::int16 order : {0, 1}) {
        for (std::int16_t amount : amounts) {
            SCOPED_TRACE(amount);
            CmRef<MTransposeEvent> written(new MTransposeEvent);
            written->setStart(1234.5);
            written->setTranspose(amount);
            CmRef<CmObject> read = TestSupport::objectRoundTrip(written.get(), order, "MTransposeEvent");
            ASSERT_TRUE(read && read->isA("MTransposeEvent"));
            auto* event = static_cast<MTransposeEvent*>(read.get());
            EXPECT_DOUBLE_EQ(event->getStart(), 1234.5);
            EXPECT_EQ(event->getTranspose(), amount);
        }
    }
}

TEST(TransposeEvent, TruncatedBinaryFormFailsWithoutCrashing) {
    CmRef<MTransposeEvent> written(new MTransposeEvent);
    written->setStart(96.0);
    written->setTranspose(3);
    const std::vector<char> bytes = TestSupport::objectStoredBytes(written.get());
    ASSERT_GT(bytes.size(), 12u);
    for (std::size_t cut : {bytes.size() - 1, bytes.size() / 2, std::size_t{10}}) {
        CmRef<FMemoryStream> stream(new FMemoryStream);
        ASSERT_EQ(stream->writeRaw(bytes.data(), static_cast<Krelthorn::int64>(cut)),
                  static_cast<Krelthorn::int64>(cut));
        stream->rewind();
        FBinaryObjectArchive reader(stream.get(), false);
        CmRef<CmObject> read(reader.readObject("MTransposeEvent"));
        EXPECT_TRUE(!read || reader.getError() != kArchiveOk) << cut;
    }
}

// --- the command -----------------------------------------------------------------------

// A transpose track with events at 0 (amount 0), 1920 (2), 3840 (-1) and 5760 (22).
class TransposeCommandTest : public ProcessorFixture {
protected:
    ~TransposeCommandTest() override { closeProcessor(); }
    void SetUp() override {
        node = track->getTransposeNode();
        ASSERT_TRUE(node);
        zero = transposePut(node, 0.0, 0);
        two = transposePut(node, 1920.0, 2);
        minusOne = transposePut(node, 3840.0, -1);
        high = transposePut(node, 5760.0, 22);
    }

    CmRef<MTransposeTrackEvent> track{new MTransposeTrackEvent(nullptr, "Transpose Track")};
    MTransposeTrackNode* node = nullptr;
    MTransposeEvent* zero = nullptr;  // the node holds the events
    MTransposeEvent* two = nullptr;
    MTransposeEvent* minusOne = nullptr;
    MTransposeEvent* high = nullptr;
};

TEST_F(TransposeCommandTest, ExecuteUndoRedoSwapTheAmount) {
    CmRef<MSetTransposeCommand> command(new MSetTransposeCommand(zero, node, 5));
    command->executeWithoutUndo();
    EXPECT_EQ(zero->getTranspose(), 5);
    EXPECT_EQ(command->getValue(), 0);
    command->undoWithoutHistory();
    EXPECT_EQ(zero->getTranspose(), 0);
    EXPECT_EQ(command->getValue(), 5);
    command->executeWithoutUndo();
    EXPECT_EQ(zero->getTranspose(), 5);
}

TEST_F(TransposeCommandTest, SuccessiveEditsOfOneEventUndoInOneStepToTheFirstAmount) {
    clock.advance(10000);
    for (std::int16_t amount : {2, 4}) {
        CmRef<MSetTransposeCommand> edit(new MSetTransposeCommand(zero, node, amount));
        edit->submit("Set Transpose", nullptr);
        clock.advance(200);
    }
    EXPECT_EQ(zero->getTranspose(), 4);
    ASSERT_EQ(processor.getUndoStack().getCount(), 1);
    processor.undo();
    EXPECT_EQ(zero->getTranspose(), 0);
    processor.redo();
    EXPECT_EQ(zero->getTranspose(), 4);
}

TEST_F(TransposeCommandTest, UnitingNeedsTheSameEventAndNode) {
    CmRef<MDataNode> otherNode(new MDataNode("other"));
    CmRef<MSetTransposeCommand> older(new MSetTransposeCommand(zero, node, 1));
    CmRef<MSetTransposeCommand> same(new MSetTransposeCommand(zero, node, 3));
    CmRef<MSetTransposeCommand> anotherEvent(new MSetTransposeCommand(two, node, 3));
    CmRef<MSetTransposeCommand> anotherNode(new MSetTransposeCommand(zero, otherNode.get(), 3));
    EXPECT_TRUE(older->uniteWith(same.get()));
    EXPECT_FALSE(older->uniteWith(anotherEvent.get()));
    EXPECT_FALSE(older->uniteWith(anotherNode.get()));
}

TEST_F(TransposeCommandTest, ReportsItsNodeAndEventAsAffected) {
    CmRef<MSetTransposeCommand> command(new MSetTransposeCommand(two, node, 3));
    CmLinkedList nodes;
    CmLinkedList events;
    nodes.setOwnership(kCmReferencesOnly);
    events.setOwnership(kCmReferencesOnly);
    command->collectAffected(&nodes, &events);
    EXPECT_TRUE(nodes.contains(node));
    EXPECT_TRUE(events.contains(two));
}

TEST_F(TransposeCommandTest, WithoutEventOrWriteAccessNothingChangesAndNothingIsRecorded) {
    CmRef<MDataNode> noStorage(new MDataNode("no storage"));  // grants no write access
    struct Case {
        const char* label;
        MTransposeEvent* event;
        MDataNode* container;
    };
    const Case cases[] = {{"no event", nullptr, node}, {"no access", two, noStorage.get()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<MSetTransposeCommand> command(new MSetTransposeCommand(c.event, c.container, 9));
        command->execute();
        EXPECT_FALSE(command->isUndoable());
        EXPECT_EQ(two->getTranspose(), 2);
    }
}

TEST_F(TransposeCommandTest, LineEditMovesEverySelectedEventByTheSameAmount) {
    // The shown event goes from 2 to 5: every other event moves by 3.
    struct Case {
        const char* label;
        MTransposeEvent* event;
        bool built;
        std::int16_t expected;
    };
    const Case cases[] = {
        {"the shown one", two, true, 5},
        {"-1 moves to 2", minusOne, true, 2},
        {"0 moves to 3", zero, true, 3},
        {"22 would be 25", high, false, 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        bool outOfRange = false;
        CmRef<MSetTransposeCommand> command(mMakeTransposeLineCommand(c.event, node, 5, two, outOfRange));
        EXPECT_EQ(static_cast<bool>(command), c.built);
        EXPECT_EQ(outOfRange, !c.built);
        if (command) {
            EXPECT_EQ(command->getValue(), c.expected);
            EXPECT_EQ(command->getEvent(), c.event);
            EXPECT_EQ(command->getNode(), node);
        }
    }
}

TEST_F(TransposeCommandTest, LineEditTakesAmountsFromMinus24To24Only) {
    struct Case {
        std::int32_t edited;
        bool built;
    };
    const Case cases[] = {{-25, false}, {-24, true}, {0, true}, {24, true}, {25, false}, {100000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edited);
        bool outOfRange = !c.built;  // the flag is always set afresh
        CmRef<MSetTransposeCommand> command(mMakeTransposeLineCommand(zero, node, c.edited, nullptr, outOfRange));
        EXPECT_EQ(static_cast<bool>(command), c.built);
        EXPECT_EQ(outOfRange, !c.built);
    }
    EXPECT_EQ(zero->getTranspose(), 0);
}

// Removing the transpose track from a project drops the recorded amount changes, so
// undo and redo never reach its freed events.
TEST_F(TransposeCommandTest, RemovingTheTrackDropsItsAmountChangesFromTheHistory) {
    CmRef<MRoot> root(new MRoot(nullptr));
    auto* owned = new MTransposeTrackEvent(root.get(), "Transpose Track");
    ASSERT_TRUE(root->getNode()->addEvent(owned));
    MTransposeEvent* event = transposePut(owned->getTransposeNode(), 0.0, 0);
    GActionProcessor* history = root->getActionProcessor();
    ASSERT_TRUE(history);
    const std::int32_t before = history->getUndoStack().getCount();
    clock.advance(10000);
    CmRef<MSetTransposeCommand> edit(new MSetTransposeCommand(event, owned->getTransposeNode(), 3));
    edit->submit("Set Transpose", root.get());
    edit.reset();
    ASSERT_EQ(event->getTranspose(), 3);
    ASSERT_EQ(history->getUndoStack().getCount(), before + 1);

    CmArray removed(0, 10);
    removed.add(owned);
    root->removeNodes(removed);
    removed.removeAll();
    EXPECT_EQ(history->getUndoStack().getCount(), before);
    // Nothing left of the track to reach (ASan reports any touch of freed memory).
    history->undo();
    history->redo();
    history->clear();
    root->getUpdater()->clear();
}
