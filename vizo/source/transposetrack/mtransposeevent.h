#pragma once
// The events of the transpose track and the command that changes them.
//
// MTransposeEvent: a point in time from which a transposition in semitones applies to
// the playback of the project's MIDI, instrument and audio tracks, up to the next
// transpose event. It has no length of its own: its length is the distance to the next
// event of its list (16777215.0 for the last one, or outside a list).
//
// MSetTransposeCommand: sets the amount of one transpose event. Executing swaps the
// kept value with the event's, so undo and redo are one more execution; consecutive
// edits of one event unite into one undo step.
//
// References: the command borrows event and node but reports both as affected, so that
// removing the transpose track purges it from the history before they go.
//
// Threading: UI thread only, like every event and command.

#include <cstdint>

#include "vizo/source/project/mcommand.h"
#include "vizo/source/project/mevent.h"

class MDataNode;

class MTransposeEvent : public MEvent {
    CM_DECLARE_CLASS(MTransposeEvent, MEvent)
public:
    // The length of the last event of a list (and of one in no list).
    static constexpr double kOpenLength = 16777215.0;

    // Start 0, amount 0, resize inhibited.
    MTransposeEvent();
    // The event base's copy, start and amount; the copy lies in no node.
    MTransposeEvent(const MTransposeEvent& other);
    ~MTransposeEvent() override = default;

    // Start (64-bit float) and amount (16-bit), then the event base's form.
    bool readBinary(FBinaryArchive& archive) override;
    bool writeBinary(FBinaryArchive& archive) override;
    // "Transpose" and "Start", then the event base's members. Restoring leaves start and
    // amount as they were when their members are absent; "Length" is ignored.
    bool storeAttributes(FAttributes& attributes) override;
    bool restoreAttributes(FAttributes& attributes) override;

    // --- MEvent ---
    void setStart(double newStart) override { start = newStart; }
    double getStart() const override { return start; }
    // A transpose event has no length of its own.
    void setLength(double /*length*/) override {}
    // The start of the next event in the list minus the own start; kOpenLength for the
    // last one.
    double getLength() const override;
    bool isPointEvent() const override { return true; }
    MDataNode* getContainerNode() const override { return containerNode; }
    void setContainerNode(MDataNode* node) override { containerNode = node; }
    // "transpose" (letter case ignored); other words as the event base.
    bool isKind(const char* kind) override;

    // Stores the amount without any notification.
    void setTranspose(std::int16_t amount) noexcept { transpose = amount; }
    // The event base's transposition getter answers the amount.
    Krelthorn::int16 getTranspose() const override { return transpose; }

private:
    double start = 0.0;
    std::int16_t transpose = 0;
    MDataNode* containerNode = nullptr;  // not referenced
};

class MSetTransposeCommand : public MCommand {
    CM_DECLARE_CLASS(MSetTransposeCommand, MCommand)
public:
    // The lowest and highest amount the info line offers.
    static constexpr std::int16_t kMinimumAmount = -24;
    static constexpr std::int16_t kMaximumAmount = 24;

    MSetTransposeCommand() noexcept = default;
    MSetTransposeCommand(MTransposeEvent* event, MDataNode* node, std::int16_t value) noexcept;
    MSetTransposeCommand(const MSetTransposeCommand&) = default;
    ~MSetTransposeCommand() override = default;

    // The node into the node list, the event into the event list.
    void collectAffected(CmContainer* nodes, CmContainer* events) override;
    // Swaps the event's amount with the kept value and tells the node. Without an event
    // or write access nothing changes and the command is not recorded.
    void execute() override;
    void undo() override { execute(); }
    // Same event and same node.
    bool uniteWith(MCommand* newer) override;

    MTransposeEvent* getEvent() const noexcept { return event; }
    MDataNode* getNode() const noexcept { return node; }
    // The amount the next execution applies.
    std::int16_t getValue() const noexcept { return value; }

private:
    MTransposeEvent* event = nullptr;  // not referenced
    MDataNode* node = nullptr;         // not referenced
    std::int16_t value = 0;
};

// The info line's edit of one of several selected transpose events: the edited amount
// for the event the line shows (or with none shown), for any other the event's own
// amount moved by as much as the shown one's, so every selected event moves by the same
// number of semitones. A new command (the caller's reference), or none with `outOfRange`
// set when the result lies outside -24..24.
[[nodiscard]] MSetTransposeCommand* mMakeTransposeLineCommand(MTransposeEvent* event,
                                                              MDataNode* node,
                                                              std::int32_t edited,
                                                              MTransposeEvent* shown,
                                                              bool& outOfRange);
