#include "vizo/source/midi/mmididatacommands.h"

#include <cstring>
#include <new>

#include "vizo/source/midi/mmidievent.h"
#include "vizo/source/midi/msmfevent.h"
#include "vizo/source/midi/pmidievent.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/minsertcommand.h"

CM_DEFINE_CLASS(MMidiChannelCommand, MCommand);
CM_DEFINE_CLASS(MMidiData1Command, MCommand);
CM_DEFINE_CLASS(MMidiData2Command, MCommand);
CM_DEFINE_CLASS(MMidiData3Command, MCommand);
CM_DEFINE_CLASS(MMidiCVerticalCommand, MCommand);
CM_DEFINE_CLASS(MMidiSysexCommand, MCommand);
CM_DEFINE_CLASS(MSmfBufferCommand, MCommand);
CM_DEFINE_CLASS(MSmfTypeCommand, MCommand);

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

// ---------------------------------------------------------------- SMF commands

namespace {

std::unique_ptr<Krelthorn::uint8[]> smfCommandCopy(const Krelthorn::uint8* bytes,
                                                   Krelthorn::int32 count) {
    if (!bytes || count <= 0) return nullptr;
    std::unique_ptr<Krelthorn::uint8[]> copy(new (std::nothrow) Krelthorn::uint8[count]);
    if (copy) std::memcpy(copy.get(), bytes, static_cast<std::size_t>(count));
    return copy;
}

}  // namespace

MSmfDataCommand::MSmfDataCommand(const MSmfDataCommand& other)
    : MCommand(other), event(other.event), node(other.node),
      buffer(smfCommandCopy(other.buffer.get(), other.length)) {
    length = buffer ? other.length : 0;
}

void MSmfDataCommand::adoptBuffer(Krelthorn::uint8* bytes, Krelthorn::int32 count) noexcept {
    buffer.reset(bytes);
    length = count;
    if (!buffer || length <= 0) {
        buffer.reset();
        length = 0;
    }
}

void MSmfDataCommand::collectAffected(CmContainer* nodes, CmContainer* events) {
    mCollectOne(nodes, events, node, event);
}

void MSmfDataCommand::exchangeData() {
    std::unique_ptr<Krelthorn::uint8[]> previous =
        smfCommandCopy(event->getData(), event->getDataLength());
    const Krelthorn::int32 previousLength = previous ? event->getDataLength() : 0;
    if (buffer)
        event->setData(buffer.get(), length);
    else
        event->clearData();
    buffer = std::move(previous);
    length = previousLength;
}

void MSmfDataCommand::notifyNode() { midiDataCommandChanged(node, event); }

MSmfBufferCommand::MSmfBufferCommand(MSmfEvent* event, MDataNode* node, Krelthorn::uint8* bytes,
                                     Krelthorn::int32 count) noexcept
    : MSmfDataCommand(event, node) {
    adoptBuffer(bytes, count);
}

void MSmfBufferCommand::execute() {
    if (!event) return;
    exchangeData();
    notifyNode();
}

void MSmfTypeCommand::execute() {
    if (!event) return;
    const Krelthorn::uint8 previousType = event->getType();
    // The data are taken before the type changes, since a new type drops them.
    std::unique_ptr<Krelthorn::uint8[]> previous =
        smfCommandCopy(event->getData(), event->getDataLength());
    const Krelthorn::int32 previousLength = previous ? event->getDataLength() : 0;
    event->setType(type);
    const Krelthorn::uint8* held = getBuffer();
    if (held)
        event->setData(held, getLength());
    else
        event->clearData();
    adoptBuffer(previous.release(), previousLength);
    type = previousType;
    notifyNode();
}
