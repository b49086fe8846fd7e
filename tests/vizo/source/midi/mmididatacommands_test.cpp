#include "vizo/source/midi/mmididatacommands.h"

#include <gtest/gtest.h>

#include <functional>

#include "frame/source/base/cmarray.h"
#include "vizo/source/midi/mmidievent.h"
#include "vizo/source/midi/pmidievent.h"
#include "vizo/source/project/mlistnode.h"

namespace {

using Krelthorn::int32;
using Krelthorn::uint8;

// A part's node holding one event of the kind the command changes.
struct DataCommandFixture {
    CmRef<MListNode> node{new MListNode};
    MMidiEvent* event = nullptr;  // owned by the node

    explicit DataCommandFixture(MMidiEvent* made) : event(made) {
        event->setStart(0.0);
        node->addEvent(event);
    }
};

using ValueMaker = std::function<MCommand*(MMidiEvent*, MDataNode*, int32)>;

template <class Command>
ValueMaker dataCommandMaker() {
    return [](MMidiEvent* event, MDataNode* node, int32 value) -> MCommand* {
        return new Command(event, node, value);
    };
}

}  // namespace

TEST(MMidiDataCommands, ExchangeAlternatesBetweenTheTwoValues) {
    struct Case {
        const char* label;
        std::function<MMidiEvent*()> make;
        ValueMaker command;
        std::function<int32(MMidiEvent&)> read;
        int32 value;
    };
    const Case cases[] = {
        {"channel", [] { return new MMidiNote(60, 90); }, dataCommandMaker<MMidiChannelCommand>(),
         [](MMidiEvent& e) { return e.getChannel(); }, 12},
        {"data1", [] { return new MMidiNote(60, 90); }, dataCommandMaker<MMidiData1Command>(),
         [](MMidiEvent& e) { return e.getData1(); }, 72},
        {"data2", [] { return new MMidiController(7, 90); }, dataCommandMaker<MMidiData2Command>(),
         [](MMidiEvent& e) { return e.getData2(); }, 3},
        {"data3", [] { return new MMidiNote(60, 90); }, dataCommandMaker<MMidiData3Command>(),
         [](MMidiEvent& e) { return e.getData3(); }, 20},
        {"vertical pitch bend", [] { return new MMidiPitchBend(0, 64); },
         dataCommandMaker<MMidiCVerticalCommand>(), [](MMidiEvent& e) { return e.getValue(); }, 12345},
        {"vertical controller", [] { return new MMidiController(10, 64); },
         dataCommandMaker<MMidiCVerticalCommand>(), [](MMidiEvent& e) { return e.getData2(); }, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        DataCommandFixture fixture(c.make());
        const int32 before = c.read(*fixture.event);
        ASSERT_NE(before, c.value);
        CmRef<MCommand> command(c.command(fixture.event, fixture.node.get(), c.value));
        auto* valueCommand = static_cast<MMidiValueCommand*>(command.get());
        command->execute();
        EXPECT_EQ(c.read(*fixture.event), c.value);
        EXPECT_EQ(valueCommand->getValue(), before);
        command->undo();
        EXPECT_EQ(c.read(*fixture.event), before);
        EXPECT_EQ(valueCommand->getValue(), c.value);
        command->redo();
        EXPECT_EQ(c.read(*fixture.event), c.value);
        EXPECT_EQ(valueCommand->getValue(), before);
    }
}

TEST(MMidiDataCommands, InvalidChannelChangesNothingAndHoldsTheOldOne) {
    for (const int32 value : {16, 200, -1}) {
        DataCommandFixture fixture(new MMidiNote(60, 90));
        fixture.event->setChannel(4u);
        CmRef<MMidiChannelCommand> command(new MMidiChannelCommand(fixture.event, fixture.node.get(), value));
        command->execute();
        EXPECT_EQ(fixture.event->getChannel(), 4) << value;
        EXPECT_EQ(command->getValue(), 4) << value;
    }
}

TEST(MMidiDataCommands, UnitingNeedsTheSameClassNodeAndEvent) {
    DataCommandFixture first(new MMidiNote(60, 90));
    auto* second = new MMidiNote(62, 90);
    second->setStart(10.0);
    first.node->addEvent(second);
    DataCommandFixture elsewhere(new MMidiNote(64, 90));

    CmRef<MCommand> data1(new MMidiData1Command(first.event, first.node.get(), 1));
    CmRef<MCommand> data1Again(new MMidiData1Command(first.event, first.node.get(), 2));
    CmRef<MCommand> data1Neighbour(new MMidiData1Command(second, first.node.get(), 2));
    CmRef<MCommand> data1Other(new MMidiData1Command(elsewhere.event, elsewhere.node.get(), 3));
    CmRef<MCommand> data2(new MMidiData2Command(first.event, first.node.get(), 4));
    CmRef<MCommand> channel(new MMidiChannelCommand(first.event, first.node.get(), 1));
    CmRef<MCommand> channelAgain(new MMidiChannelCommand(first.event, first.node.get(), 2));
    EXPECT_TRUE(data1->uniteWith(data1Again.get()));
    // The newer step would leave the history, and this command cannot take back a change
    // of another event.
    EXPECT_FALSE(data1->uniteWith(data1Neighbour.get()));
    EXPECT_FALSE(data1->uniteWith(data1Other.get()));
    EXPECT_FALSE(data1->uniteWith(data2.get()));
    EXPECT_FALSE(data1->uniteWith(nullptr));
    EXPECT_TRUE(channel->uniteWith(channelAgain.get()));
    EXPECT_FALSE(channel->uniteWith(data1Again.get()));

    CmRef<MMidiSysex> sysexEvent(new MMidiSysex);
    CmRef<MCommand> sysex(new MMidiSysexCommand(sysexEvent.get(), first.node.get(), nullptr));
    CmRef<MCommand> sysexSame(new MMidiSysexCommand(sysexEvent.get(), first.node.get(), nullptr));
    EXPECT_FALSE(sysex->uniteWith(sysexSame.get()));
}

TEST(MMidiDataCommands, UnitedStepUndoesBothChanges) {
    DataCommandFixture fixture(new MMidiNote(60, 90));
    CmRef<MCommand> older(new MMidiData2Command(fixture.event, fixture.node.get(), 100));
    CmRef<MCommand> newer(new MMidiData2Command(fixture.event, fixture.node.get(), 110));
    older->execute();
    newer->execute();
    ASSERT_TRUE(older->uniteWith(newer.get()));
    // Only the older command stays in the history.
    older->undo();
    EXPECT_EQ(fixture.event->getData2(), 90);
    older->redo();
    EXPECT_EQ(fixture.event->getData2(), 110);
}

TEST(MMidiDataCommands, ClassNamesAndAffectedObjects) {
    DataCommandFixture fixture(new MMidiNote(60, 90));
    const ValueMaker makers[] = {dataCommandMaker<MMidiChannelCommand>(), dataCommandMaker<MMidiData1Command>(),
                                 dataCommandMaker<MMidiData2Command>(), dataCommandMaker<MMidiData3Command>(),
                                 dataCommandMaker<MMidiCVerticalCommand>()};
    const char* names[] = {"MMidiChannelCommand", "MMidiData1Command", "MMidiData2Command",
                           "MMidiData3Command", "MMidiCVerticalCommand"};
    for (int i = 0; i < 5; ++i) {
        CmRef<MCommand> command(makers[i](fixture.event, fixture.node.get(), 1));
        EXPECT_STREQ(command->getClassName(), names[i]);
        EXPECT_TRUE(command->isA("MCommand"));
        EXPECT_EQ(command->getClassRecord()->getParent(), &MCommand::classRecord) << names[i];
        CmRef<MCommand> copy(static_cast<MCommand*>(command->clone()));
        EXPECT_STREQ(copy->getClassName(), names[i]);
        EXPECT_EQ(static_cast<MMidiValueCommand*>(copy.get())->getEvent(), fixture.event);

        CmArray nodes;
        CmArray events;
        command->collectAffected(&nodes, &events);
        ASSERT_EQ(nodes.getCount(), 1);
        ASSERT_EQ(events.getCount(), 1);
        EXPECT_EQ(nodes.at(0), fixture.node.get());
        EXPECT_EQ(events.at(0), fixture.event);
    }
}

TEST(MMidiDataCommands, SysexCommandSwapsChunkReferences) {
    const uint8 oldBytes[] = {0xF0, 0x01, 0xF7};
    const uint8 newBytes[] = {0xF0, 0x02, 0x03, 0xF7};
    DataCommandFixture fixture(new MMidiSysex(oldBytes, 3));
    auto* sysex = static_cast<MMidiSysex*>(fixture.event);
    PSysexChunk* oldChunk = sysex->getChunk();
    CmRef<PSysexChunk> newChunk(new PSysexChunk);
    newChunk->setData(newBytes, 4);

    CmRef<MMidiSysexCommand> command(new MMidiSysexCommand(sysex, fixture.node.get(), newChunk.get()));
    EXPECT_EQ(newChunk->getRefCount(), 2);
    command->execute();
    EXPECT_EQ(sysex->getChunk(), newChunk.get());
    EXPECT_EQ(command->getChunk(), oldChunk);
    EXPECT_EQ(newChunk->getRefCount(), 2);  // ours and the event's
    EXPECT_EQ(oldChunk->getRefCount(), 1);  // the command's
    EXPECT_EQ(sysex->getSize(), 4);

    {
        CmRef<MMidiSysexCommand> copy(static_cast<MMidiSysexCommand*>(command->clone()));
        EXPECT_EQ(copy->getChunk(), oldChunk);
        EXPECT_EQ(oldChunk->getRefCount(), 2);
    }
    EXPECT_EQ(oldChunk->getRefCount(), 1);

    command->undo();
    EXPECT_EQ(sysex->getChunk(), oldChunk);
    EXPECT_EQ(command->getChunk(), newChunk.get());
    EXPECT_EQ(sysex->getSize(), 3);
    EXPECT_EQ(oldChunk->getRefCount(), 1);
    EXPECT_EQ(newChunk->getRefCount(), 2);

    // Not a SysEx event: nothing happens.
    DataCommandFixture note(new MMidiNote(60, 90));
    CmRef<MMidiSysexCommand> misplaced(new MMidiSysexCommand(note.event, note.node.get(), newChunk.get()));
    misplaced->execute();
    EXPECT_EQ(misplaced->getChunk(), newChunk.get());
}

#include <cstring>
#include <vector>

#include "vizo/source/midi/msmfevent.h"

namespace {

std::vector<uint8> smfEventBytes(const MSmfEvent& event) {
    if (!event.getData()) return {};
    return std::vector<uint8>(event.getData(), event.getData() + event.getDataLength());
}

std::vector<uint8> smfHeldBytes(const MSmfDataCommand& command) {
    if (!command.getBuffer()) return {};
    return std::vector<uint8>(command.getBuffer(), command.getBuffer() + command.getLength());
}

// A buffer of the kind the buffer command takes over.
uint8* smfNewBuffer(const std::vector<uint8>& bytes) {
    auto* buffer = new uint8[bytes.size()];
    std::memcpy(buffer, bytes.data(), bytes.size());
    return buffer;
}

// A part's node holding one meta event.
struct SmfCommandFixture {
    CmRef<MListNode> node{new MListNode};
    MSmfEvent* event = nullptr;  // owned by the node

    SmfCommandFixture(uint8 type, const std::vector<uint8>& bytes) {
        event = new MSmfEvent(type, bytes.empty() ? nullptr : bytes.data(),
                              static_cast<int32>(bytes.size()), 0);
        node->addEvent(event);
    }
};

}  // namespace

TEST(MMidiDataCommands, SmfBufferCommandExchangesTheData) {
    struct Case {
        const char* label;
        std::vector<uint8> before;
        std::vector<uint8> applied;
    };
    const Case cases[] = {
        {"text to text", {'a', 'b', 'c'}, {'x', 'y'}},
        {"no data to data", {}, {1, 2, 3, 4}},
        {"data to no data", {9, 8}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SmfCommandFixture fixture(3, c.before);
        uint8* buffer = c.applied.empty() ? nullptr : smfNewBuffer(c.applied);
        CmRef<MSmfBufferCommand> command(new MSmfBufferCommand(
            fixture.event, fixture.node.get(), buffer, static_cast<int32>(c.applied.size())));
        command->execute();
        EXPECT_EQ(smfEventBytes(*fixture.event), c.applied);
        EXPECT_EQ(fixture.event->getData() == nullptr, c.applied.empty());
        EXPECT_EQ(smfHeldBytes(*command), c.before);
        EXPECT_EQ(fixture.event->getType(), 3);
        {
            // A clone holds its own copy: dropping it leaves ours intact.
            CmRef<MSmfBufferCommand> copy(static_cast<MSmfBufferCommand*>(command->clone()));
            EXPECT_EQ(smfHeldBytes(*copy), c.before);
            if (!c.before.empty()) {
                EXPECT_NE(copy->getBuffer(), command->getBuffer());
            }
            EXPECT_EQ(copy->getEvent(), fixture.event);
            EXPECT_EQ(copy->getNode(), fixture.node.get());
        }
        command->undo();
        EXPECT_EQ(smfEventBytes(*fixture.event), c.before);
        EXPECT_EQ(fixture.event->getData() == nullptr, c.before.empty());
        EXPECT_EQ(smfHeldBytes(*command), c.applied);
        command->redo();
        EXPECT_EQ(smfEventBytes(*fixture.event), c.applied);
        EXPECT_EQ(smfHeldBytes(*command), c.before);
    }
}

TEST(MMidiDataCommands, SmfTypeCommandExchangesTypeAndData) {
    struct Case {
        const char* label;
        uint8 typeBefore;
        std::vector<uint8> before;
        uint8 applied;
        std::vector<uint8> after;  // the event's data after the first execution
    };
    const Case cases[] = {
        {"track name to lyric drops the text", 3, {'T', 'r', 'k'}, 5, {}},
        {"same type still takes the held, empty data", 3, {'T', 'r', 'k'}, 3, {}},
        {"no data to another type", 0x2F, {}, 6, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SmfCommandFixture fixture(c.typeBefore, c.before);
        CmRef<MSmfTypeCommand> command(new MSmfTypeCommand(fixture.event, fixture.node.get(), c.applied));
        EXPECT_EQ(command->getLength(), 0);
        EXPECT_EQ(command->getBuffer(), nullptr);
        command->execute();
        EXPECT_EQ(fixture.event->getType(), c.applied);
        // The command's held data start empty, so the event ends with none.
        EXPECT_EQ(smfEventBytes(*fixture.event), c.after);
        EXPECT_EQ(command->getType(), c.typeBefore);
        EXPECT_EQ(smfHeldBytes(*command), c.before);

        CmRef<MSmfTypeCommand> copy(static_cast<MSmfTypeCommand*>(command->clone()));
        EXPECT_EQ(copy->getType(), c.typeBefore);
        EXPECT_EQ(smfHeldBytes(*copy), c.before);

        command->undo();
        EXPECT_EQ(fixture.event->getType(), c.typeBefore);
        EXPECT_EQ(smfEventBytes(*fixture.event), c.before);
        EXPECT_EQ(command->getType(), c.applied);
        EXPECT_EQ(smfHeldBytes(*command), c.after);
        command->redo();
        EXPECT_EQ(fixture.event->getType(), c.applied);
        EXPECT_EQ(smfEventBytes(*fixture.event), c.after);
        // The dropped clone still undoes on its own.
        copy->undo();
        EXPECT_EQ(fixture.event->getType(), c.typeBefore);
        EXPECT_EQ(smfEventBytes(*fixture.event), c.before);
    }
}

TEST(MMidiDataCommands, SmfCommandsNamesAffectedAndNoUniting) {
    SmfCommandFixture fixture(1, {1, 2});
    CmRef<MCommand> buffer(new MSmfBufferCommand(fixture.event, fixture.node.get(), smfNewBuffer({5}), 1));
    CmRef<MCommand> bufferAgain(new MSmfBufferCommand(fixture.event, fixture.node.get(), nullptr, 0));
    CmRef<MCommand> type(new MSmfTypeCommand(fixture.event, fixture.node.get(), 4));
    CmRef<MCommand> typeAgain(new MSmfTypeCommand(fixture.event, fixture.node.get(), 5));
    EXPECT_FALSE(buffer->uniteWith(bufferAgain.get()));
    EXPECT_FALSE(type->uniteWith(typeAgain.get()));

    const std::pair<MCommand*, const char*> named[] = {{buffer.get(), "MSmfBufferCommand"},
                                                       {type.get(), "MSmfTypeCommand"}};
    for (const auto& [command, name] : named) {
        SCOPED_TRACE(name);
        EXPECT_STREQ(command->getClassName(), name);
        EXPECT_TRUE(command->isA("MCommand"));
        EXPECT_EQ(command->getClassRecord()->getParent(), &MCommand::classRecord);
        CmArray nodes;
        CmArray events;
        command->collectAffected(&nodes, &events);
        ASSERT_EQ(nodes.getCount(), 1);
        ASSERT_EQ(events.getCount(), 1);
        EXPECT_EQ(nodes.at(0), fixture.node.get());
        EXPECT_EQ(events.at(0), fixture.event);
        command->collectAffected(nullptr, &events);
        EXPECT_EQ(events.getCount(), 2);
    }

    // Without an event nothing happens and the held data stay.
    CmRef<MSmfBufferCommand> orphan(new MSmfBufferCommand(nullptr, nullptr, smfNewBuffer({7, 7}), 2));
    orphan->execute();
    EXPECT_EQ(smfHeldBytes(*orphan), (std::vector<uint8>{7, 7}));
    // A length of 0 with a buffer holds none (the buffer is still freed).
    CmRef<MSmfBufferCommand> empty(new MSmfBufferCommand(fixture.event, fixture.node.get(), smfNewBuffer({3}), 0));
    EXPECT_EQ(empty->getBuffer(), nullptr);
    empty->execute();
    EXPECT_EQ(fixture.event->getData(), nullptr);
    EXPECT_EQ(smfHeldBytes(*empty), (std::vector<uint8>{1, 2}));
}
