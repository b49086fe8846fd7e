#include "vizo/source/project/mattributecommands.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/gui/gactionprocessor.h"
#include "frame/source/gui/ucolor.h"
#include "frame/source/gui/ucontroller.h"
#include "tests/support/fakeuiclock.h"
#include "tests/vizo/source/project/processorfixture.h"
#include "tests/vizo/source/project/testevents.h"
#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/marraynode.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/mevent.h"
#include "vizo/source/project/mroot.h"

// An event that keeps a priority and a vertical place, and its name itself when it has
// no node (as a note does).
class AttrProbeEvent : public TimedTestEvent {
    CM_DECLARE_CLASS(AttrProbeEvent, MEvent)
public:
    AttrProbeEvent() : TimedTestEvent(0.0, 1.0) {}
    AttrProbeEvent(double startTime, double lengthTime) : TimedTestEvent(startTime, lengthTime) {}
    AttrProbeEvent(const AttrProbeEvent&) = default;

    using MEvent::setName;
    using MEvent::setPriority;
    using MEvent::setVertical;
    void setPriority(Krelthorn::int32 value) override { priority = value; }
    Krelthorn::int32 getPriority() override { return priority; }
    void setVertical(Krelthorn::int32 value) override { vertical = value; }
    Krelthorn::int32 getVertical() override { return vertical; }
    void setName(const char* text) override {
        if (getNode()) {
            MEvent::setName(text);
        } else {
            leafName = text ? text : "(null)";
        }
    }
    const char* getName() override { return getNode() ? MEvent::getName() : leafName.c_str(); }

    std::int32_t priority = 0;
    std::int32_t vertical = 0;
    std::string leafName;
};
CM_DEFINE_CLASS(AttrProbeEvent, MEvent);

// An event that keeps no node: it leaves setNode to the event base, which ignores it.
class AttrNodelessEvent : public TimedTestEvent {
    CM_DECLARE_CLASS(AttrNodelessEvent, MEvent)
public:
    AttrNodelessEvent() : TimedTestEvent(0.0, 1.0) {}
    bool setNode(MDataNode* newNode) override { return MEvent::setNode(newNode); }
};
CM_DEFINE_CLASS(AttrNodelessEvent, MEvent);

namespace {

std::int32_t attrRefs(const CmObject* object) { return object->getRefCount(); }

bool attrHas(MEvent* event, std::uint32_t id) { return event->hasAttributeById(id); }

std::int64_t attrValue(MEvent* event, std::uint32_t id) { return event->intAttributeById(id); }

}  // namespace

class AttributeCommandTest : public ProcessorFixture {
protected:
    ~AttributeCommandTest() override { closeProcessor(); }
    void SetUp() override {
        // Under a root the container's changes wait in the root's queue, where the test
        // can look at them.
        root->activate();
        container->setRoot(root.get());
        event = new AttrProbeEvent(10.0, 4.0);
        CmRef<MAccessor> access(container->createAccessor(MAccessor::kWrite));
        ASSERT_TRUE(access->add(event));
        ASSERT_EQ(event->getContainerNode(), container.get());
    }

    // The container's changed range and whether change bit 0x1 was set with it.
    bool containerRange(double& start, double& end) const { return container->getExtent(start, end); }

    void TearDown() override { container->setRoot(nullptr); }

    CmRef<MRoot> root{new MRoot(nullptr)};
    CmRef<MArrayNode> container{new MArrayNode("track")};
    AttrProbeEvent* event = nullptr;  // the container holds it
    CmRef<MDataNode> noStorage{new MDataNode("no storage")};  // grants no write access
};

// --- priority and vertical -----------------------------------------------------------

TEST_F(AttributeCommandTest, PriorityAndVerticalExchangeTheirValueAndMarkTheEventChanged) {
    struct Case {
        const char* label;
        std::function<MCommand*(MEvent*, MDataNode*, std::int32_t)> make;
        std::int32_t AttrProbeEvent::*field;
    };
    const Case cases[] = {
        {"priority",
         [](MEvent* e, MDataNode* c, std::int32_t v) { return new MPriorityCommand(e, c, v); },
         &AttrProbeEvent::priority},
        {"vertical",
         [](MEvent* e, MDataNode* c, std::int32_t v) { return new MVerticalCommand(e, c, v); },
         &AttrProbeEvent::vertical},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        event->*c.field = -3;
        container->afterChanged();
        CmRef<MCommand> command(c.make(event, container.get(), 9));
        command->executeWithoutUndo();
        EXPECT_EQ(event->*c.field, 9);
        EXPECT_TRUE(command->isUndoable());
        double start = 0.0;
        double end = 0.0;
        ASSERT_TRUE(containerRange(start, end));
        EXPECT_DOUBLE_EQ(start, 10.0);
        EXPECT_DOUBLE_EQ(end, 14.0);
        EXPECT_NE(container->getChangeFlags() & MDataNode::kChangeContent, 0u);

        command->undoWithoutHistory();
        EXPECT_EQ(event->*c.field, -3);
        command->redo();
        EXPECT_EQ(event->*c.field, 9);

        // Without a container the command refuses and changes nothing.
        CmRef<MCommand> homeless(c.make(event, nullptr, 42));
        homeless->executeWithoutUndo();
        EXPECT_EQ(event->*c.field, 9);
        EXPECT_FALSE(homeless->isUndoable());
    }
}

TEST_F(AttributeCommandTest, UnitingNeedsTheSameEventAndTheSameContainer) {
    CmRef<AttrProbeEvent> other(new AttrProbeEvent(0.0, 1.0));
    CmRef<MArrayNode> otherContainer(new MArrayNode("other"));
    const UColor red = UColor::makeRGB(0xFF0000);
    using Maker = std::function<MCommand*(MEvent*, MDataNode*)>;
    struct Kind {
        const char* label;
        Maker make;
    };
    const Kind kinds[] = {
        {"priority", [](MEvent* e, MDataNode* c) { return new MPriorityCommand(e, c, 1); }},
        {"vertical", [](MEvent* e, MDataNode* c) { return new MVerticalCommand(e, c, 1); }},
        {"colour index", [](MEvent* e, MDataNode* c) { return new MColorCommand(e, 3, c); }},
        {"colour rgb", [&](MEvent* e, MDataNode* c) { return new MColorCommand(e, red, c); }},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.label);
        CmRef<MCommand> older(k.make(event, container.get()));
        CmRef<MCommand> same(k.make(event, container.get()));
        CmRef<MCommand> otherEvent(k.make(other.get(), container.get()));
        CmRef<MCommand> otherHolder(k.make(event, otherContainer.get()));
        EXPECT_TRUE(older->uniteWith(same.get()));
        EXPECT_FALSE(older->uniteWith(otherEvent.get()));
        EXPECT_FALSE(older->uniteWith(otherHolder.get()));
    }
    // The others never unite, whatever they change.
    const Kind never[] = {
        {"mute", [](MEvent* e, MDataNode* c) { return new MMuteCommand(e, c, true); }},
        {"locks", [](MEvent* e, MDataNode* c) { return new MEditLockCommand(e, c, 1); }},
        {"rename", [](MEvent* e, MDataNode* c) { return new MRenameCommand(e, "x", c); }},
        {"set node", [](MEvent* e, MDataNode* c) { return new MSetNodeCommand(e, c, nullptr); }},
    };
    for (const Kind& k : never) {
        SCOPED_TRACE(k.label);
        CmRef<MCommand> older(k.make(event, container.get()));
        CmRef<MCommand> same(k.make(event, container.get()));
        EXPECT_FALSE(older->uniteWith(same.get()));
    }
}

// The shared base stays out of the class records: each command is made by name, its
// record's parent is MCommand, and a made command (no event) refuses without a crash.
TEST_F(AttributeCommandTest, EachCommandIsMadeByNameUnderMCommandAndRefusesWithoutAnEvent) {
    const char* const names[] = {"MPriorityCommand", "MVerticalCommand", "MMuteCommand",
                                 "MEditLockCommand", "MRenameCommand",   "MColorCommand",
                                 "MSetNodeCommand"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const CmClassRecord* record = findClassRecord(name);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->getParent(), &MCommand::classRecord);
        CmRef<CmObject> made(createObjectByName(name));
        ASSERT_TRUE(made);
        EXPECT_STREQ(made->getClassName(), name);
        EXPECT_EQ(made->getClassRecord(), record);
        EXPECT_TRUE(made->isA("MCommand"));
        EXPECT_FALSE(made->isA("MEventAttributeCommand"));

        auto* command = static_cast<MCommand*>(made.get());
        command->executeWithoutUndo();
        EXPECT_FALSE(command->isUndoable());
        CmLinkedList nodes;
        CmLinkedList events;
        nodes.setOwnership(kCmReferencesOnly);
        events.setOwnership(kCmReferencesOnly);
        command->collectAffected(&nodes, &events);
        EXPECT_EQ(nodes.getCount(), 0);
        EXPECT_EQ(events.getCount(), 0);
    }
}

TEST_F(AttributeCommandTest, AQuickRunOfOneGestureIsOneStepThatUndoesTheWholeRun) {
    struct Case {
        const char* label;
        std::function<MCommand*(std::int32_t)> make;
        std::function<std::int64_t()> read;
    };
    const Case cases[] = {
        {"priority", [&](std::int32_t v) { return new MPriorityCommand(event, container.get(), v); },
         [&] { return event->priority; }},
        {"vertical", [&](std::int32_t v) { return new MVerticalCommand(event, container.get(), v); },
         [&] { return event->vertical; }},
        {"colour", [&](std::int32_t v) { return new MColorCommand(event, v, container.get()); },
         [&] { return attrHas(event, MEvent::kPaletteId) ? attrValue(event, MEvent::kPaletteId) : -1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        processor.clear();
        clock.advance(10000);
        const std::int64_t before = c.read();
        for (std::int32_t value : {2, 5, 7}) {
            CmRef<MCommand> command(c.make(value));
            command->submit("Change", nullptr);
            clock.advance(300);
        }
        EXPECT_EQ(c.read(), 7);
        ASSERT_EQ(processor.getUndoStack().getCount(), 1);
        processor.undo();
        EXPECT_EQ(c.read(), before);
        processor.redo();
        EXPECT_EQ(c.read(), 7);
    }
}

// --- mute ----------------------------------------------------------------------------

TEST_F(AttributeCommandTest, TwoExecutionsOfAMuteCommandReturnToTheFirstState) {
    for (const bool startMuted : {false, true}) {
        SCOPED_TRACE(startMuted);
        event->setMuted(startMuted);
        CmRef<MMuteCommand> command(new MMuteCommand(event, container.get(), !startMuted));
        command->executeWithoutUndo();
        EXPECT_EQ(event->isMutedFlag(), !startMuted);
        command->undoWithoutHistory();
        EXPECT_EQ(event->isMutedFlag(), startMuted);
        command->redo();
        EXPECT_EQ(event->isMutedFlag(), !startMuted);
    }
}

TEST_F(AttributeCommandTest, MutingAnAlreadyMutedEventIsUndoneToMuted) {
    event->setMuted(true);
    CmRef<MMuteCommand> command(new MMuteCommand(event, container.get(), true));
    command->executeWithoutUndo();
    EXPECT_TRUE(event->isMutedFlag());
    command->undoWithoutHistory();
    EXPECT_TRUE(event->isMutedFlag());
}

TEST_F(AttributeCommandTest, CommandsNeedingWriteAccessChangeNothingWithoutIt) {
    CmRef<MDataNode> fresh(new MDataNode("content"));
    struct Case {
        const char* label;
        std::function<MCommand*()> make;
    };
    const Case cases[] = {
        {"mute", [&] { return new MMuteCommand(event, noStorage.get(), true); }},
        {"locks", [&] { return new MEditLockCommand(event, noStorage.get(), 0x7); }},
        {"set node", [&] { return new MSetNodeCommand(event, noStorage.get(), fresh.get()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<MCommand> command(c.make());
        command->executeWithoutUndo();
        EXPECT_FALSE(command->isUndoable());
        EXPECT_EQ(event->getFlags(), 0u);
        EXPECT_EQ(event->getNode(), nullptr);
    }
    EXPECT_EQ(attrRefs(fresh.get()), 1);  // the set-node commands gave theirs back
}

// --- edit locks ----------------------------------------------------------------------

TEST_F(AttributeCommandTest, EditLockMasksSetExactlyTheirEventFlags) {
    struct Case {
        std::uint16_t start;
        std::uint16_t wanted;
        std::uint32_t flags;
    };
    const Case cases[] = {
        {0x0, 0x5, MEvent::kPositionLocked | MEvent::kEditsLocked},
        {0x0, 0x2, MEvent::kSizeLocked},
        {0x7, 0x0, 0u},
        {0x3, 0x6, MEvent::kSizeLocked | MEvent::kEditsLocked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wanted);
        CmRef<MEditLockCommand> reset(new MEditLockCommand(event, container.get(), c.start));
        reset->executeWithoutUndo();
        event->setMuted(true);  // flags outside the mask stay as they are
        const std::uint32_t before = event->getFlags();

        CmRef<MEditLockCommand> command(new MEditLockCommand(event, container.get(), c.wanted));
        command->executeWithoutUndo();
        EXPECT_TRUE(command->isUndoable());
        EXPECT_EQ(event->getFlags() & MEvent::kLockMask, c.flags);
        EXPECT_TRUE(event->isMutedFlag());
        command->undoWithoutHistory();
        EXPECT_EQ(event->getFlags(), before);
        event->setMuted(false);
    }
}

TEST_F(AttributeCommandTest, AnEditLockMaskEqualToTheEventsIsNotRecorded) {
    CmRef<MEditLockCommand> first(new MEditLockCommand(event, container.get(), 0x5));
    first->submit("Lock", nullptr);
    ASSERT_EQ(processor.getUndoStack().getCount(), 1);
    clock.advance(5000);
    CmRef<MEditLockCommand> again(new MEditLockCommand(event, container.get(), 0x5));
    again->submit("Lock", nullptr);
    EXPECT_FALSE(again->isUndoable());
    EXPECT_EQ(processor.getUndoStack().getCount(), 1);
    EXPECT_EQ(event->getFlags(), MEvent::kPositionLocked | MEvent::kEditsLocked);
}

// --- rename --------------------------------------------------------------------------

TEST_F(AttributeCommandTest, TwoQuickRenamesAreTwoStepsAndAnEmptyNameIsEmpty) {
    event->setName("Kick");
    CmRef<MRenameCommand> first(new MRenameCommand(event, "Snare", container.get()));
    first->submit("Rename", nullptr);
    clock.advance(100);
    CmRef<MRenameCommand> second(new MRenameCommand(event, nullptr, container.get()));
    second->submit("Rename", nullptr);
    EXPECT_STREQ(event->getName(), "");
    ASSERT_EQ(processor.getUndoStack().getCount(), 2);

    processor.undo();
    EXPECT_STREQ(event->getName(), "Snare");
    processor.undo();
    EXPECT_STREQ(event->getName(), "Kick");
    processor.redo();
    processor.redo();
    EXPECT_STREQ(event->getName(), "");
}

TEST_F(AttributeCommandTest, RenamingALeafMarksItsContainerAndANodeIsRenamedThroughItself) {
    container->afterChanged();
    CmRef<MRenameCommand> leaf(new MRenameCommand(event, "Hat", container.get()));
    leaf->executeWithoutUndo();
    EXPECT_EQ(event->leafName, "Hat");
    double start = 0.0;
    double end = 0.0;
    ASSERT_TRUE(containerRange(start, end));
    EXPECT_DOUBLE_EQ(start, 10.0);
    EXPECT_EQ(container->getChangeFlags() & MDataNode::kChangeContent, 0u);

    CmRef<AttrProbeEvent> part(new AttrProbeEvent(0.0, 8.0));
    CmRef<MArrayNode> own(new MArrayNode("Verse"));
    part->setNode(own.get());
    own->setRoot(root.get());
    container->afterChanged();
    CmRef<MRenameCommand> named(new MRenameCommand(part.get(), "Chorus", container.get()));
    named->executeWithoutUndo();
    EXPECT_STREQ(part->getName(), "Chorus");
    EXPECT_NE(own->getChangeFlags() & MDataNode::kChangeName, 0u);
    EXPECT_FALSE(containerRange(start, end));  // the node reports the change itself
    named->undoWithoutHistory();
    EXPECT_STREQ(part->getName(), "Verse");
    own->setRoot(nullptr);
}

// --- colour --------------------------------------------------------------------------

TEST_F(AttributeCommandTest, ColourCommandsApplyAndUndoEachColourState) {
    // Event states: no colour, index 4, direct 0x102030.
    enum State { kNone, kIndex4, kDirect };
    auto give = [&](State s) {
        event->removeAttributeById(MEvent::kPaletteId);
        event->removeAttributeById(MEvent::kColorId);
        if (s == kIndex4) event->setIntIdAttribute(MEvent::kPaletteId, 4);
        if (s == kDirect) event->setIntIdAttribute(MEvent::kColorId, 0x102030);
    };
    auto expectState = [&](bool index, std::int64_t indexValue, bool direct, std::int64_t rgb) {
        EXPECT_EQ(attrHas(event, MEvent::kPaletteId), index);
        if (index) {
            EXPECT_EQ(attrValue(event, MEvent::kPaletteId), indexValue);
        }
        EXPECT_EQ(attrHas(event, MEvent::kColorId), direct);
        if (direct) {
            EXPECT_EQ(attrValue(event, MEvent::kColorId), rgb);
        }
    };
    auto expectStart = [&](State s) {
        expectState(s == kIndex4, 4, s == kDirect, 0x102030);
    };
    const UColor orange = UColor::makeRGB(0xFFA500);
    struct Case {
        const char* label;
        State start;
        std::function<MColorCommand*()> make;
        bool index;
        std::int64_t indexValue;
        bool direct;
    };
    const Case cases[] = {
        {"index on none", kNone, [&] { return new MColorCommand(event, 7, container.get()); }, true, 7, false},
        {"index on direct", kDirect, [&] { return new MColorCommand(event, 7, container.get()); }, true, 7, false},
        {"-1 on index", kIndex4, [&] { return new MColorCommand(event, -1, container.get()); }, false, 0, false},
        {"-1 on direct", kDirect, [&] { return new MColorCommand(event, -1, container.get()); }, false, 0, false},
        {"rgb on none", kNone, [&] { return new MColorCommand(event, orange, container.get()); }, false, 0, true},
        {"rgb on index", kIndex4, [&] { return new MColorCommand(event, orange, container.get()); }, false, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        give(c.start);
        CmRef<MColorCommand> command(c.make());
        command->executeWithoutUndo();
        expectState(c.index, c.indexValue, c.direct, 0xFFA500);
        command->undoWithoutHistory();
        expectStart(c.start);
        command->redo();
        expectState(c.index, c.indexValue, c.direct, 0xFFA500);
    }
}

TEST_F(AttributeCommandTest, ColourWithoutContainerTakesTheEventsAndMarksTheWholeContent) {
    // The event's content: one child with content of its own, which has one child.
    CmRef<MArrayNode> content(new MArrayNode("content"));
    event->setNode(content.get());
    auto* child = new AttrProbeEvent(1.0, 2.0);
    auto* grandChild = new AttrProbeEvent(5.0, 1.0);
    CmRef<MArrayNode> inner(new MArrayNode("inner"));
    child->setNode(inner.get());
    {
        CmRef<MAccessor> access(content->createAccessor(MAccessor::kWrite));
        ASSERT_TRUE(access->add(child));
        CmRef<MAccessor> innerAccess(inner->createAccessor(MAccessor::kWrite));
        ASSERT_TRUE(innerAccess->add(grandChild));
    }
    content->afterChanged();
    inner->afterChanged();
    container->afterChanged();

    CmRef<MColorCommand> command(new MColorCommand(event, 12, nullptr));
    command->submit("Colour", nullptr);
    EXPECT_EQ(command->getContainer(), container.get());
    EXPECT_EQ(attrValue(event, MEvent::kPaletteId), 12);
    double start = 0.0;
    double end = 0.0;
    EXPECT_TRUE(containerRange(start, end));
    ASSERT_TRUE(content->getExtent(start, end));
    EXPECT_DOUBLE_EQ(start, 1.0);
    ASSERT_TRUE(inner->getExtent(start, end));
    EXPECT_DOUBLE_EQ(start, 5.0);

    processor.undo();
    EXPECT_FALSE(attrHas(event, MEvent::kPaletteId));
    event->setNode(nullptr);
}

// --- set node ------------------------------------------------------------------------

class SetNodeCommandTest : public AttributeCommandTest {
protected:
    void SetUp() override {
        AttributeCommandTest::SetUp();
        // The container is reached once, as in an open project.
        ASSERT_TRUE(container->addUse(nullptr));
        event->setNode(oldNode.get());
        ASSERT_TRUE(oldNode->addUse(container.get()));
    }
    void TearDown() override {
        event->setNode(nullptr);
        AttributeCommandTest::TearDown();
    }

    CmRef<MRoot> otherRoot{new MRoot(nullptr)};
    CmRef<MArrayNode> oldNode{new MArrayNode("old")};
    CmRef<MArrayNode> newNode{new MArrayNode("new")};
};

TEST_F(SetNodeCommandTest, SetNodeAndUndoMoveTheUseAndKeepEveryReferenceRight) {
    const std::int32_t oldRefs = attrRefs(oldNode.get());  // ours and the event's
    const std::int32_t newRefs = attrRefs(newNode.get());  // ours
    {
        CmRef<MSetNodeCommand> command(new MSetNodeCommand(event, container.get(), newNode.get()));
        EXPECT_EQ(attrRefs(newNode.get()), newRefs + 1);
        command->submit("Set Node", nullptr);
        EXPECT_EQ(event->getNode(), newNode.get());
        EXPECT_EQ(newNode->getUseCount(), 1);
        EXPECT_EQ(oldNode->getUseCount(), 0);
        EXPECT_EQ(attrRefs(newNode.get()), newRefs + 1);  // the event's
        EXPECT_EQ(attrRefs(oldNode.get()), oldRefs);      // the command's for the event's
        EXPECT_EQ(command->getNode(), oldNode.get());

        processor.undo();
        EXPECT_EQ(event->getNode(), oldNode.get());
        EXPECT_EQ(oldNode->getUseCount(), 1);
        EXPECT_EQ(newNode->getUseCount(), 0);
        EXPECT_EQ(attrRefs(oldNode.get()), oldRefs);
        EXPECT_EQ(attrRefs(newNode.get()), newRefs + 1);  // the command's

        processor.redo();
        EXPECT_EQ(event->getNode(), newNode.get());
        processor.undo();
        processor.clear();  // the history lets go of its reference
    }
    EXPECT_EQ(attrRefs(oldNode.get()), oldRefs);
    EXPECT_EQ(attrRefs(newNode.get()), newRefs);
}

TEST_F(SetNodeCommandTest, ACloneHoldsItsOwnReferenceToTheNode) {
    const std::int32_t newRefs = attrRefs(newNode.get());
    auto* command = new MSetNodeCommand(event, container.get(), newNode.get());
    CmRef<MSetNodeCommand> copy(static_cast<MSetNodeCommand*>(command->clone()));
    EXPECT_EQ(attrRefs(newNode.get()), newRefs + 2);
    command->releaseCount();
    EXPECT_EQ(attrRefs(newNode.get()), newRefs + 1);
    copy->executeWithoutUndo();
    EXPECT_EQ(event->getNode(), newNode.get());
    copy->undoWithoutHistory();
    EXPECT_EQ(event->getNode(), oldNode.get());
}

TEST_F(SetNodeCommandTest, TheNewNodeJoinsTheOldNodesProjectOnlyOnTheFirstExecution) {
    oldNode->setRoot(otherRoot.get());
    ASSERT_EQ(newNode->getRoot(), nullptr);
    CmRef<MSetNodeCommand> command(new MSetNodeCommand(event, container.get(), newNode.get()));
    command->executeWithoutUndo();
    EXPECT_EQ(newNode->getRoot(), otherRoot.get());
    command->undoWithoutHistory();
    EXPECT_EQ(event->getNode(), oldNode.get());
    oldNode->setRoot(nullptr);
    newNode->setRoot(nullptr);
}

TEST_F(SetNodeCommandTest, AnEventThatKeepsNoNodeLeavesEverythingAsItWas) {
    CmRef<AttrNodelessEvent> plain(new AttrNodelessEvent);
    const std::int32_t newRefs = attrRefs(newNode.get());
    CmRef<MSetNodeCommand> command(new MSetNodeCommand(plain.get(), container.get(), newNode.get()));
    command->executeWithoutUndo();
    EXPECT_FALSE(command->isUndoable());
    EXPECT_EQ(newNode->getUseCount(), 0);
    EXPECT_EQ(command->getNode(), newNode.get());
    command.reset();
    EXPECT_EQ(attrRefs(newNode.get()), newRefs);
}

TEST_F(SetNodeCommandTest, WithoutContainerAnUnusedNodeGainsNoUse) {
    CmRef<AttrProbeEvent> loose(new AttrProbeEvent(0.0, 1.0));
    CmRef<MArrayNode> looseNode(new MArrayNode("loose"));
    loose->setNode(looseNode.get());
    CmRef<MSetNodeCommand> command(new MSetNodeCommand(loose.get(), nullptr, newNode.get()));
    command->executeWithoutUndo();
    EXPECT_EQ(loose->getNode(), newNode.get());
    EXPECT_EQ(newNode->getUseCount(), 0);
    EXPECT_EQ(looseNode->getUseCount(), 0);
    command->undoWithoutHistory();
    EXPECT_EQ(loose->getNode(), looseNode.get());
    EXPECT_EQ(looseNode->getUseCount(), 0);
    loose->setNode(nullptr);
}

TEST_F(SetNodeCommandTest, TheAffectedObjectsIncludeTheHeldNode) {
    CmRef<MSetNodeCommand> command(new MSetNodeCommand(event, container.get(), newNode.get()));
    CmLinkedList nodes;
    CmLinkedList events;
    nodes.setOwnership(kCmReferencesOnly);
    events.setOwnership(kCmReferencesOnly);
    command->collectAffected(&nodes, &events);
    EXPECT_TRUE(nodes.contains(container.get()));
    EXPECT_TRUE(nodes.contains(newNode.get()));
    EXPECT_EQ(nodes.getCount(), 2);
    EXPECT_TRUE(events.contains(static_cast<CmObject*>(event)));
}
