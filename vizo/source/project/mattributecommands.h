#pragma once
// The attribute commands: undoable changes of one property of one event that leave the
// event where it is: its priority, vertical place, mute state, edit locks, name, colour
// and the data node that holds its content.
//
// Each command keeps the value to apply; executing applies it and keeps the value the
// event had before in its place, so undo and redo are one more execution. That is also
// why priority, vertical and colour commands of one quick gesture can unite: the first
// command of the run keeps the state from before the whole run.
//
// References: the event and the container are borrowed (the history that keeps a command
// lives no longer than the project tree). Only MSetNodeCommand owns something: one
// reference to the node it will apply next (before the first execution the new node,
// afterwards the one it took away).
//
// Threading: UI thread only, like every command.

#include <cstdint>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/fstring.h"
#include "frame/source/base/ftypes.h"
#include "vizo/source/project/mcommand.h"

class MAccessor;
class MDataNode;
class MEvent;
class UColor;

// What every attribute command shares: the event it changes and the event's container,
// the affected objects, undo as one more execution and the steps of one change in the
// container. It has no class record of its own: each command's record names MCommand as
// its parent, so the class tests see no level between them.
class MEventAttributeCommand : public MCommand {
public:
    MEventAttributeCommand(const MEventAttributeCommand&) = default;
    ~MEventAttributeCommand() override = default;

    // The container into the node list, the event into the event list.
    void collectAffected(CmContainer* nodes, CmContainer* events) override;
    void undo() override { execute(); }

    MEvent* getEvent() const noexcept { return event; }
    MDataNode* getContainer() const noexcept { return container; }

protected:
    MEventAttributeCommand() noexcept = default;
    MEventAttributeCommand(MEvent* target, MDataNode* holder) noexcept
        : event(target), container(holder) {}

    // The container's write accessor for one change; releasing it publishes the
    // container's changes. Null without a container or when it grants no write access.
    CmRef<MAccessor> openWriteAccess() const;
    // The write accessor for a change that needs one, with the event's range marked in
    // the container (`contentChanged`: with the content bit). Null, and the command not
    // recorded, without event or write access.
    CmRef<MAccessor> openChange(bool contentChanged);
    // Gives the event `value` through `set`, keeps what `get` read before in `value`, marks
    // the event's range with the content bit and reports the change to the container's
    // dependents. Opens no accessor. Without event or container: not recorded.
    void exchangeInContainer(std::int32_t& value, Krelthorn::int32 (MEvent::*get)(),
                             void (MEvent::*set)(Krelthorn::int32));
    // For uniteWith, whose caller has checked that `newer` is of exactly this class.
    bool hasSameTarget(const MCommand* newer) const noexcept;

    MEvent* event = nullptr;
    MDataNode* container = nullptr;
};

// Sets the event's priority. Needs a container; opens no accessor.
class MPriorityCommand : public MEventAttributeCommand {
    CM_DECLARE_CLASS(MPriorityCommand, MCommand)
public:
    MPriorityCommand() noexcept = default;
    MPriorityCommand(MEvent* event, MDataNode* container, std::int32_t priority) noexcept;
    MPriorityCommand(const MPriorityCommand&) = default;
    ~MPriorityCommand() override = default;

    void execute() override;
    // Same event and same container.
    bool uniteWith(MCommand* newer) override;

    // The priority the next execution applies.
    std::int32_t getPriority() const noexcept { return priority; }

private:
    std::int32_t priority = 0;
};

// Sets the event's vertical place (a part's lane in its track). Needs a container.
class MVerticalCommand : public MEventAttributeCommand {
    CM_DECLARE_CLASS(MVerticalCommand, MCommand)
public:
    MVerticalCommand() noexcept = default;
    MVerticalCommand(MEvent* event, MDataNode* container, std::int32_t vertical) noexcept;
    MVerticalCommand(const MVerticalCommand&) = default;
    ~MVerticalCommand() override = default;

    void execute() override;
    // Same event and same container.
    bool uniteWith(MCommand* newer) override;

    std::int32_t getVertical() const noexcept { return vertical; }

private:
    std::int32_t vertical = 0;
};

// Mutes or unmutes the event under the container's write accessor; without write access
// it changes nothing and is not recorded. The state it found is kept for the next
// execution, so undo gives the event back the mute state it had.
class MMuteCommand : public MEventAttributeCommand {
    CM_DECLARE_CLASS(MMuteCommand, MCommand)
public:
    MMuteCommand() noexcept = default;
    MMuteCommand(MEvent* event, MDataNode* container, bool muted) noexcept;
    MMuteCommand(const MMuteCommand&) = default;
    ~MMuteCommand() override = default;

    void execute() override;

    // The mute state the next execution sets.
    bool getMuted() const noexcept { return muted; }

private:
    bool muted = false;
};

// Sets the event's edit locks from a mask: 0x1 position (event flag 0x8), 0x2 size
// (0x40), 0x4 edits (0x4000). The flags are written directly; the event is not told. A
// mask equal to the event's is not recorded; without write access nothing changes.
class MEditLockCommand : public MEventAttributeCommand {
    CM_DECLARE_CLASS(MEditLockCommand, MCommand)
public:
    static constexpr std::uint16_t kLockPosition = 0x1;
    static constexpr std::uint16_t kLockSize = 0x2;
    static constexpr std::uint16_t kLockEdits = 0x4;

    MEditLockCommand() noexcept = default;
    MEditLockCommand(MEvent* event, MDataNode* container, std::uint16_t locks) noexcept;
    MEditLockCommand(const MEditLockCommand&) = default;
    ~MEditLockCommand() override = default;

    void execute() override;

    std::uint16_t getLocks() const noexcept { return locks; }

    // The lock mask of the event's flags, and the event flags of a mask.
    static std::uint16_t locksOf(std::uint32_t eventFlags) noexcept;
    static std::uint32_t flagsOf(std::uint16_t locks) noexcept;

private:
    std::uint16_t locks = 0;
};

// Renames the event. An event without a node of its own (a note) is changed under the
// container's write accessor; one with a node takes the name through its node, which
// reports the change itself. Never unites: two renames are two steps.
class MRenameCommand : public MEventAttributeCommand {
    CM_DECLARE_CLASS(MRenameCommand, MCommand)
public:
    MRenameCommand() = default;
    // Null counts as the empty name.
    MRenameCommand(MEvent* event, const char* name, MDataNode* container);
    MRenameCommand(const MRenameCommand&) = default;
    ~MRenameCommand() override = default;

    void execute() override;

    // The name the next execution gives.
    const char* getName() const noexcept { return name.getText(); }

private:
    Krelthorn::String name;
};

// Colours the event: by an index of the colour table (attribute "Farb"), by a direct
// 0xRRGGBB colour (attribute "Colr"), or not at all. The children of its node (and of
// theirs) are marked changed so that they are drawn in the new colour.
class MColorCommand : public MEventAttributeCommand {
    CM_DECLARE_CLASS(MColorCommand, MCommand)
public:
    // What the next execution applies: kNoColor wins; else kByIndex applies colorIndex,
    // its absence the direct colour rgb.
    static constexpr std::uint16_t kNoColor = kClassOption1;
    static constexpr std::uint16_t kByIndex = kClassOption2;

    MColorCommand() noexcept = default;
    // By index; a negative index removes the colour. Without a container the event's
    // container is taken on the first execution.
    MColorCommand(MEvent* event, std::int32_t colorIndex, MDataNode* container) noexcept;
    // A direct colour, from the colour's high bytes.
    MColorCommand(MEvent* event, const UColor& color, MDataNode* container) noexcept;
    MColorCommand(const MColorCommand&) = default;
    ~MColorCommand() override = default;

    void execute() override;
    // Same event and same container.
    bool uniteWith(MCommand* newer) override;

    std::int32_t getColorIndex() const noexcept { return colorIndex; }
    std::int32_t getRGB() const noexcept { return rgb; }

private:
    std::int32_t colorIndex = 0;
    std::int32_t rgb = 0;
};

// Gives the event another content node and moves the container's use from the old node
// to the new one. The command holds one reference to the node it applies next.
class MSetNodeCommand : public MEventAttributeCommand {
    CM_DECLARE_CLASS(MSetNodeCommand, MCommand)
public:
    MSetNodeCommand() noexcept = default;
    // Adds a reference to the node.
    MSetNodeCommand(MEvent* event, MDataNode* container, MDataNode* node) noexcept;
    // Every field; a reference of its own to the node.
    MSetNodeCommand(const MSetNodeCommand& other) noexcept;
    // Releases the node it holds.
    ~MSetNodeCommand() override;

    // The container and the node it holds into the node list, the event into the event
    // list.
    void collectAffected(CmContainer* nodes, CmContainer* events) override;
    // Without write access to a given container, or when the event does not take the
    // node, nothing changes and the command is not recorded.
    void execute() override;

    // The node the next execution gives the event (borrowed).
    MDataNode* getNode() const noexcept { return node; }

private:
    MDataNode* node = nullptr;  // one reference held
    // Whether executions move a use between the nodes: always with a container; without
    // one, a top-level use only when the first execution found the old node used.
    bool movesUse = true;
};
