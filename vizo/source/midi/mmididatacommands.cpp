#include "vizo/source/midi/mmididatacommands.h"

#include "vizo/source/midi/mmidievent.h"
#include "vizo/source/midi/pmidievent.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/minsertcommand.h"

CM_DEFINE_CLASS(MMidiChannelCommand, MCommand);
CM_DEFINE_CLASS(MMidiData1Command, MCommand);
CM_DEFINE_CLASS(MMidiData2Command, MCommand);
CM_DEFINE_CLASS(MMidiData3Command, MCommand);
CM_DEFINE_CLASS(MMidiCVerticalCommand, MCommand);
CM_DEFINE_CLASS(MMidiSysexCommand, MCommand);

namespace {

// After an exchange: the node takes in the event's range and tells its observers.
void midiDataCommandChanged(MDataNode* node, MEvent* event) {
    if (!node) return;
    node->extendByEvent(event, true);
    node->changed(kCmChanged);
}

}  // namespace

// ---------------------------------------------------------------- value commands

void MMidiValueCommand::collectAffected(CmContainer* nodes, CmContainer* events) {
    mCollectOne(nodes, events, node, event);
}

void MMidiValueCommand::execute() {
    if (!event) return;
    const Krelthorn::int32 previous = readValue(*event);
    writeValue(*event, value);
    value = previous;
    midiDataCommandChanged(node, event);
}

bool MMidiValueCommand::uniteWith(MCommand* newer) {
    if (!newer || newer->getClassRecord() != getClassRecord()) return false;
    // The united newer step is dropped from the history; only a change of the same event
    // is still taken back by this command's exchange (it holds the value from before
    // both), a change of another event would stay undone for ever.
    const auto* other = static_cast<MMidiValueCommand*>(newer);
    return other->node == node && other->event == event;
}

Krelthorn::int32 MMidiChannelCommand::readValue(MMidiEvent& target) const {
    return target.getChannel();
}
void MMidiChannelCommand::writeValue(MMidiEvent& target, Krelthorn::int32 newValue) const {
    // A negative value must not wrap into a valid channel.
    if (newValue >= 0) target.setChannel(static_cast<unsigned>(newValue));
}

Krelthorn::int32 MMidiData1Command::readValue(MMidiEvent& target) const { return target.getData1(); }
void MMidiData1Command::writeValue(MMidiEvent& target, Krelthorn::int32 newValue) const {
    target.setData1(newValue);
}

Krelthorn::int32 MMidiData2Command::readValue(MMidiEvent& target) const { return target.getData2(); }
void MMidiData2Command::writeValue(MMidiEvent& target, Krelthorn::int32 newValue) const {
    target.setData2(newValue);
}

Krelthorn::int32 MMidiData3Command::readValue(MMidiEvent& target) const { return target.getData3(); }
void MMidiData3Command::writeValue(MMidiEvent& target, Krelthorn::int32 newValue) const {
    target.setData3(newValue);
}

Krelthorn::int32 MMidiCVerticalCommand::readValue(MMidiEvent& target) const {
    return target.getValue();
}
void MMidiCVerticalCommand::writeValue(MMidiEvent& target, Krelthorn::int32 newValue) const {
    target.setValue(newValue);
}

// ---------------------------------------------------------------- SysEx command

MMidiSysexCommand::MMidiSysexCommand(MMidiEvent* event, MDataNode* node, PSysexChunk* chunk) noexcept
    : event(event), node(node), chunk(chunk) {
    if (chunk) chunk->addRefCount();
}

MMidiSysexCommand::MMidiSysexCommand(const MMidiSysexCommand& other) noexcept
    : MCommand(other), event(other.event), node(other.node), chunk(other.chunk) {
    if (chunk) chunk->addRefCount();
}

MMidiSysexCommand::~MMidiSysexCommand() {
    if (chunk) chunk->releaseCount();
}

void MMidiSysexCommand::collectAffected(CmContainer* nodes, CmContainer* events) {
    mCollectOne(nodes, events, node, event);
}

void MMidiSysexCommand::execute() {
    if (!event || !event->isTypeOf("MMidiSysex")) return;
    auto* sysex = static_cast<MMidiSysex*>(event);
    // The event's reference passes to the command and the command's to the event.
    PSysexChunk* previous = sysex->getChunk();
    if (previous) previous->addRefCount();
    sysex->setChunk(chunk);
    if (chunk) chunk->releaseCount();
    chunk = previous;
    midiDataCommandChanged(node, event);
}
