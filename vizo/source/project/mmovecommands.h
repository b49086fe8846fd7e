#pragma once
// The move and size commands: undoable changes of where an event lies on the time line
// and how long it is. An event moves inside its container (with its priority and
// vertical place), to another container, or shifts without being re-sorted; its start,
// length and offset change together or one at a time.
//
// Each command keeps the values to apply; executing applies them and keeps the values
// the event had before in their place, so undo and redo are one more execution (only
// MMoveCommand undoes by its mirror image). That is also why a quick run of drags of one
// event unites: the first command of the run keeps the state from before the whole run.
//
// The sizing commands made from an edit context (MSizeStartCommand, MSizeEndCommand,
// MMoveStartCommand, MMoveEndCommand) work out their values once, when they are made,
// in the event's own time domain; their container is the context's node.
//
// References: none. The event and the nodes are borrowed (the history that keeps a
// command lives no longer than the project tree).
//
// Threading: UI thread only, like every command.

#include <cstdint>
#include <optional>

#include "vizo/source/project/mcommand.h"

class MContext;
class MDataNode;
class MEvent;

// Moves the event to a new start inside its container and gives it a priority and,
// unless the stored vertical place is negative, a vertical place. The event is taken
// out and put back so that it is sorted by its new start; an event of the active
// project is deactivated meanwhile.
class MMoveInsideCommand : public MCommand {
    CM_DECLARE_CLASS(MMoveInsideCommand, MCommand)
public:
    MMoveInsideCommand() noexcept = default;
    // A negative vertical place leaves the event's vertical place alone, both ways.
    MMoveInsideCommand(MEvent* event, MDataNode* container, double start, std::int32_t priority,
                       std::int32_t vertical) noexcept;
    MMoveInsideCommand(const MMoveInsideCommand&) = default;
    ~MMoveInsideCommand() override = default;

    // The container into the node list, the event into the event list.
    void collectAffected(CmContainer* nodes, CmContainer* events) override;
    // Without write access to the container nothing changes (the event keeps its
    // activation) and the command is not recorded.
    void execute() override;
    void undo() override { execute(); }
    // Same event and same container.
    bool uniteWith(MCommand* newer) override;

    MEvent* getEvent() const noexcept { return event; }
    MDataNode* getContainer() const noexcept { return container; }
    // The values the next execution applies.
    double getStart() const noexcept { return start; }
    std::int32_t getPriority() const noexcept { return priority; }
    std::int32_t getVertical() const noexcept { return vertical; }

private:
    MEvent* event = nullptr;
    MDataNode* container = nullptr;
    double start = 0.0;
    std::int32_t vertical = -1;
    std::int32_t priority = 0;
};

// Moves the event from one container to another with a new start and priority. Undo
// takes it back to the source with the values it had. Never unites.
class MMoveCommand : public MCommand {
    CM_DECLARE_CLASS(MMoveCommand, MCommand)
public:
    MMoveCommand() noexcept = default;
    MMoveCommand(MEvent* event, MDataNode* source, MDataNode* destination, double start,
                 std::int32_t priority) noexcept;
    MMoveCommand(const MMoveCommand&) = default;
    ~MMoveCommand() override = default;

    // The destination and the source into the node list, the event into the event list.
    void collectAffected(CmContainer* nodes, CmContainer* events) override;
    // Without write access to both nodes, or when the event is not in the source,
    // nothing changes and the command is not recorded.
    void execute() override;
    // The mirror image: from the destination back to the source. Nothing without write
    // access to both nodes.
    void undo() override;

    MEvent* getEvent() const noexcept { return event; }
    MDataNode* getSource() const noexcept { return source; }
    MDataNode* getDestination() const noexcept { return destination; }
    double getStart() const noexcept { return start; }
    std::int32_t getPriority() const noexcept { return priority; }

private:
    // Takes the event out of `from`, applies the stored values, puts it into `to` and
    // keeps the values it had. False, with nothing changed, when it could not.
    bool transfer(MDataNode* from, MDataNode* to);

    MEvent* event = nullptr;
    MDataNode* source = nullptr;
    MDataNode* destination = nullptr;
    double start = 0.0;
    std::int32_t priority = 0;
};

// Moves the event to a new start inside its container, re-sorting it.
class MSimpleMoveCommand : public MCommand {
    CM_DECLARE_CLASS(MSimpleMoveCommand, MCommand)
public:
    MSimpleMoveCommand() noexcept = default;
    MSimpleMoveCommand(MEvent* event, MDataNode* container, double start) noexcept;
    MSimpleMoveCommand(const MSimpleMoveCommand&) = default;
    ~MSimpleMoveCommand() override = default;

    void collectAffected(CmContainer* nodes, CmContainer* events) override;
    // Without write access nothing changes and the command is not recorded.
    void execute() override;
    void undo() override { execute(); }
    // Same event and same container.
    bool uniteWith(MCommand* newer) override;

    MEvent* getEvent() const noexcept { return event; }
    MDataNode* getContainer() const noexcept { return container; }
    double getStart() const noexcept { return start; }

private:
    MEvent* event = nullptr;
    MDataNode* container = nullptr;
    double start = 0.0;
};

// Gives the event a new start without taking it out of its container: its place in the
// container's order stays. Callers shift whole runs of events by the same amount, so
// the order stays right. Never unites.
class MShiftCommand : public MCommand {
    CM_DECLARE_CLASS(MShiftCommand, MCommand)
public:
    MShiftCommand() noexcept = default;
    MShiftCommand(MEvent* event, MDataNode* container, double start) noexcept;
    MShiftCommand(const MShiftCommand&) = default;
    ~MShiftCommand() override = default;

    void collectAffected(CmContainer* nodes, CmContainer* events) override;
    // Without write access nothing changes and the command is not recorded.
    void execute() override;
    void undo() override { execute(); }

    MEvent* getEvent() const noexcept { return event; }
    MDataNode* getContainer() const noexcept { return container; }
    double getStart() const noexcept { return start; }

private:
    MEvent* event = nullptr;
    MDataNode* container = nullptr;
    double start = 0.0;
};

// Sets the event's start, length and offset (event time domain), each only when its
// option bit is set. A command whose flagged values all equal the event's changes
// nothing and is not recorded (in a macro it is dropped).
class MSizeCommand : public MCommand {
    CM_DECLARE_CLASS(MSizeCommand, MCommand)
public:
    static constexpr std::uint16_t kChangeStart = kClassOption1;
    static constexpr std::uint16_t kChangeLength = kClassOption2;
    static constexpr std::uint16_t kChangeOffset = kClassOption3;
    static constexpr std::uint16_t kChangeAll = kChangeStart | kChangeLength | kChangeOffset;

    // All three bits set.
    MSizeCommand() noexcept;
    // All three bits set. With `adjust`, taking a start change back hands the event the
    // difference of the starts as its preserved value.
    MSizeCommand(MEvent* event, MDataNode* container, double start, double length, double offset,
                 bool adjust) noexcept;
    MSizeCommand(const MSizeCommand&) = default;
    ~MSizeCommand() override = default;

    void collectAffected(CmContainer* nodes, CmContainer* events) override;
    // Without write access nothing changes and the command is not recorded.
    void execute() override;
    void undo() override { execute(); }
    // Same event, same container and the same three change bits.
    bool uniteWith(MCommand* newer) override;

    MEvent* getEvent() const noexcept { return event; }
    MDataNode* getContainer() const noexcept { return container; }
    // The values the next execution applies (those whose bit is set).
    double getStart() const noexcept { return start; }
    double getLength() const noexcept { return length; }
    double getOffset() const noexcept { return offset; }
    bool getAdjust() const noexcept { return adjust; }

protected:
    // Borrowed; the container is the context's node (none without a context).
    MSizeCommand(MEvent* event, const MContext* context) noexcept;

    double start = 0.0;
    double length = 0.0;
    double offset = 0.0;
    bool adjust = false;
    MEvent* event = nullptr;
    MDataNode* container = nullptr;
};

// Moves the event's start to a context-local position while its end and its content
// stay where they are: offset and length change by the same amount in the event's
// domain (for a musical event the end keeps its place in ticks).
class MSizeStartCommand : public MSizeCommand {
    CM_DECLARE_CLASS(MSizeStartCommand, MSizeCommand)
public:
    MSizeStartCommand() noexcept = default;
    // Without an event or a context the command changes nothing.
    MSizeStartCommand(MEvent* event, MContext* context, double x);
    MSizeStartCommand(const MSizeStartCommand&) = default;
    ~MSizeStartCommand() override = default;
};

// Moves the event's start to a context-local position and its content with it: start
// and length change, the offset stays.
class MMoveStartCommand : public MSizeStartCommand {
    CM_DECLARE_CLASS(MMoveStartCommand, MSizeStartCommand)
public:
    MMoveStartCommand() noexcept = default;
    MMoveStartCommand(MEvent* event, MContext* context, double x);
    MMoveStartCommand(const MMoveStartCommand&) = default;
    ~MMoveStartCommand() override = default;
};

// Moves the event's end to a context-local position: only the length changes. The
// length is measured from the event's start, or from a given global start.
class MSizeEndCommand : public MSizeCommand {
    CM_DECLARE_CLASS(MSizeEndCommand, MSizeCommand)
public:
    MSizeEndCommand() noexcept = default;
    MSizeEndCommand(MEvent* event, MContext* context, double x,
                    std::optional<double> globalStart = std::nullopt);
    MSizeEndCommand(const MSizeEndCommand&) = default;
    ~MSizeEndCommand() override = default;
};

// Moves the event's end to a context-local position with the content keeping its place
// relative to the end: length and offset change.
class MMoveEndCommand : public MSizeEndCommand {
    CM_DECLARE_CLASS(MMoveEndCommand, MSizeEndCommand)
public:
    MMoveEndCommand() noexcept = default;
    MMoveEndCommand(MEvent* event, MContext* context, double x);
    MMoveEndCommand(const MMoveEndCommand&) = default;
    ~MMoveEndCommand() override = default;
};

// Sets the offset alone (start and length 0, only the offset bit).
class MOffsetCommand : public MSizeCommand {
    CM_DECLARE_CLASS(MOffsetCommand, MSizeCommand)
public:
    MOffsetCommand() noexcept;
    MOffsetCommand(MEvent* event, MDataNode* container, double offset) noexcept;
    MOffsetCommand(const MOffsetCommand&) = default;
    ~MOffsetCommand() override = default;
};

// Sets the length alone (only the length bit).
class MLengthCommand : public MSizeCommand {
    CM_DECLARE_CLASS(MLengthCommand, MSizeCommand)
public:
    MLengthCommand() noexcept;
    MLengthCommand(MEvent* event, MDataNode* container, double length) noexcept;
    MLengthCommand(const MLengthCommand&) = default;
    ~MLengthCommand() override = default;
};
