#pragma once
// Small undoable commands that change one value of one MIDI event: its channel, one of
// its data bytes, its value (the kind's value: a pitch bend's 14 bits, a controller's
// value) or its SysEx chunk. The list editor, the info line and the interface setters
// of Krelthorn::IMidiEvent make them.
//
// Executing exchanges the held value with the event's: afterwards the event has what the
// command held and the command holds what the event had. Undo is one more execution, and
// so is redo. After each exchange the data node widens its changed range by the event
// and tells its observers.
//
// The five value commands unite with a newer command of the same class on the same data
// node and event (successive edits of one value become one step); the SysEx command
// never unites.
//
// References: the command borrows the event and the node (the undo history that keeps it
// lives no longer than the project tree) and reports both as affected, so that removing
// either purges it from the history first. The SysEx command holds one reference to the
// chunk it holds.
//
// Threading: UI thread only, inside the project root's change brackets.

#include <cstdint>
#include <memory>

#include "frame/source/base/ftypes.h"
#include "vizo/source/project/mcommand.h"

class MDataNode;
class MMidiEvent;
class MSmfEvent;
class PSysexChunk;

// The shared part of the value commands. It has no class record of its own: each
// concrete command is a kind of "MCommand" and "CmObject" only.
class MMidiValueCommand : public MCommand {
public:
    // The event into the event list, the node into the node list.
    void collectAffected(CmContainer* nodes, CmContainer* events) override;
    // Exchanges the held value with the event's (nothing without an event).
    void execute() override;
    void undo() override { execute(); }
    // A newer command of exactly this class on the same data node and the same event.
    bool uniteWith(MCommand* newer) override;

    MMidiEvent* getEvent() const noexcept { return event; }
    MDataNode* getNode() const noexcept { return node; }
    // The value the next execution gives the event.
    Krelthorn::int32 getValue() const noexcept { return value; }

protected:
    MMidiValueCommand() noexcept = default;
    MMidiValueCommand(MMidiEvent* event, MDataNode* node, Krelthorn::int32 value) noexcept
        : event(event), node(node), value(value) {}
    MMidiValueCommand(const MMidiValueCommand&) = default;

    // The event's current value of the command's kind, and the change of it.
    virtual Krelthorn::int32 readValue(MMidiEvent& target) const = 0;
    virtual void writeValue(MMidiEvent& target, Krelthorn::int32 newValue) const = 0;

private:
    MMidiEvent* event = nullptr;  // not referenced
    MDataNode* node = nullptr;    // not referenced
    Krelthorn::int32 value = 0;
};

// The MIDI channel; the event ignores a channel above 15, so such a command changes
// nothing and then holds the old channel.
class MMidiChannelCommand : public MMidiValueCommand {
    CM_DECLARE_CLASS(MMidiChannelCommand, MCommand)
public:
    MMidiChannelCommand() noexcept = default;
    MMidiChannelCommand(MMidiEvent* event, MDataNode* node, Krelthorn::int32 value) noexcept
        : MMidiValueCommand(event, node, value) {}
    MMidiChannelCommand(const MMidiChannelCommand&) = default;

protected:
    Krelthorn::int32 readValue(MMidiEvent& target) const override;
    void writeValue(MMidiEvent& target, Krelthorn::int32 newValue) const override;
};

class MMidiData1Command : public MMidiValueCommand {
    CM_DECLARE_CLASS(MMidiData1Command, MCommand)
public:
    MMidiData1Command() noexcept = default;
    MMidiData1Command(MMidiEvent* event, MDataNode* node, Krelthorn::int32 value) noexcept
        : MMidiValueCommand(event, node, value) {}
    MMidiData1Command(const MMidiData1Command&) = default;

protected:
    Krelthorn::int32 readValue(MMidiEvent& target) const override;
    void writeValue(MMidiEvent& target, Krelthorn::int32 newValue) const override;
};

class MMidiData2Command : public MMidiValueCommand {
    CM_DECLARE_CLASS(MMidiData2Command, MCommand)
public:
    MMidiData2Command() noexcept = default;
    MMidiData2Command(MMidiEvent* event, MDataNode* node, Krelthorn::int32 value) noexcept
        : MMidiValueCommand(event, node, value) {}
    MMidiData2Command(const MMidiData2Command&) = default;

protected:
    Krelthorn::int32 readValue(MMidiEvent& target) const override;
    void writeValue(MMidiEvent& target, Krelthorn::int32 newValue) const override;
};

// A note's off velocity (data3).
class MMidiData3Command : public MMidiValueCommand {
    CM_DECLARE_CLASS(MMidiData3Command, MCommand)
public:
    MMidiData3Command() noexcept = default;
    MMidiData3Command(MMidiEvent* event, MDataNode* node, Krelthorn::int32 value) noexcept
        : MMidiValueCommand(event, node, value) {}
    MMidiData3Command(const MMidiData3Command&) = default;

protected:
    Krelthorn::int32 readValue(MMidiEvent& target) const override;
    void writeValue(MMidiEvent& target, Krelthorn::int32 newValue) const override;
};

// The kind's value (MMidiEvent::getValue / setValue).
class MMidiCVerticalCommand : public MMidiValueCommand {
    CM_DECLARE_CLASS(MMidiCVerticalCommand, MCommand)
public:
    MMidiCVerticalCommand() noexcept = default;
    MMidiCVerticalCommand(MMidiEvent* event, MDataNode* node, Krelthorn::int32 value) noexcept
        : MMidiValueCommand(event, node, value) {}
    MMidiCVerticalCommand(const MMidiCVerticalCommand&) = default;

protected:
    Krelthorn::int32 readValue(MMidiEvent& target) const override;
    void writeValue(MMidiEvent& target, Krelthorn::int32 newValue) const override;
};

// The chunk of a SysEx event: the event and the command swap their chunk references, so
// each keeps exactly one reference to the chunk it holds. Does nothing on an event that
// is not a SysEx event.
class MMidiSysexCommand : public MCommand {
    CM_DECLARE_CLASS(MMidiSysexCommand, MCommand)
public:
    MMidiSysexCommand() noexcept = default;
    // Takes its own reference to the chunk (may be null).
    MMidiSysexCommand(MMidiEvent* event, MDataNode* node, PSysexChunk* chunk) noexcept;
    // State, options, event, node and a reference of its own to the chunk.
    MMidiSysexCommand(const MMidiSysexCommand& other) noexcept;
    MMidiSysexCommand& operator=(const MMidiSysexCommand&) = delete;
    // Releases the held chunk.
    ~MMidiSysexCommand() override;

    void collectAffected(CmContainer* nodes, CmContainer* events) override;
    void execute() override;
    void undo() override { execute(); }

    MMidiEvent* getEvent() const noexcept { return event; }
    MDataNode* getNode() const noexcept { return node; }
    // Borrowed.
    PSysexChunk* getChunk() const noexcept { return chunk; }

private:
    MMidiEvent* event = nullptr;   // not referenced
    MDataNode* node = nullptr;     // not referenced
    PSysexChunk* chunk = nullptr;  // one reference
};

// The shared part of the two commands that change a MIDI file meta event: the event, its
// node and the held data bytes (owned; none when the length is 0). Neither unites. It has
// no class record of its own: each concrete command is a kind of "MCommand" and
// "CmObject" only.
class MSmfDataCommand : public MCommand {
public:
    // The event into the event list, the node into the node list.
    void collectAffected(CmContainer* nodes, CmContainer* events) override;
    void undo() override { execute(); }

    MSmfEvent* getEvent() const noexcept { return event; }
    MDataNode* getNode() const noexcept { return node; }
    // The bytes the next execution gives the event; null when it gets none. Borrowed.
    const Krelthorn::uint8* getBuffer() const noexcept { return buffer.get(); }
    Krelthorn::int32 getLength() const noexcept { return length; }

protected:
    MSmfDataCommand() noexcept = default;
    MSmfDataCommand(MSmfEvent* event, MDataNode* node) noexcept : event(event), node(node) {}
    // State, options, event, node and a copy of the held bytes of its own.
    MSmfDataCommand(const MSmfDataCommand& other);
    MSmfDataCommand& operator=(const MSmfDataCommand&) = delete;
    ~MSmfDataCommand() override = default;

    // Takes over the bytes (made with new[]); a length of 0 or less holds none.
    void adoptBuffer(Krelthorn::uint8* bytes, Krelthorn::int32 count) noexcept;
    // Gives the event a copy of the held bytes (no data when none are held) and takes a
    // copy of the event's data in their place, then tells the node.
    void exchangeData();
    void notifyNode();

    MSmfEvent* event = nullptr;  // not referenced
    MDataNode* node = nullptr;   // not referenced

private:
    std::unique_ptr<Krelthorn::uint8[]> buffer;
    Krelthorn::int32 length = 0;
};

// The data of a meta event.
class MSmfBufferCommand : public MSmfDataCommand {
    CM_DECLARE_CLASS(MSmfBufferCommand, MCommand)
public:
    MSmfBufferCommand() noexcept = default;
    // Takes over the buffer, which must come from new[] (may be null; a length of 0 or
    // less gives the event no data).
    MSmfBufferCommand(MSmfEvent* event, MDataNode* node, Krelthorn::uint8* buffer,
                      Krelthorn::int32 length) noexcept;
    MSmfBufferCommand(const MSmfBufferCommand&) = default;

    // Nothing without an event.
    void execute() override;
};

// The type of a meta event together with its data: the event gets the held type (a
// different type drops its data) and the held data, the command keeps the event's
// previous type and data. The held data start empty.
class MSmfTypeCommand : public MSmfDataCommand {
    CM_DECLARE_CLASS(MSmfTypeCommand, MCommand)
public:
    MSmfTypeCommand() noexcept = default;
    MSmfTypeCommand(MSmfEvent* event, MDataNode* node, Krelthorn::uint8 type) noexcept
        : MSmfDataCommand(event, node), type(type) {}
    MSmfTypeCommand(const MSmfTypeCommand&) = default;

    // Nothing without an event.
    void execute() override;

    Krelthorn::uint8 getType() const noexcept { return type; }

private:
    Krelthorn::uint8 type = 0;
};
