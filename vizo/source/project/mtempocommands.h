#pragma once
// The tempo and signature commands: undoable changes of one tempo event (its tempo, or
// whether it jumps or ramps) and of one time signature event (numerator, denominator
// and, optionally, its sub-numerators and flags).
//
// Each command keeps the value to apply; executing swaps it with the event's, so undo
// and redo are one more execution. A quick run of edits of one event unites: the first
// command of the run keeps the value from before the whole run.
//
// Every change runs inside a write accessor of the container node (the root's lock
// held exclusively); releasing the accessor publishes the change (for the tempo track:
// recomputed linear starts).
//
// References: the event and the container are borrowed (the history that keeps a
// command lives no longer than the project tree).
//
// Threading: UI thread only, like every command.

#include <array>
#include <cstdint>
#include <optional>

#include "vizo/source/project/mcommand.h"

class MDataNode;
class MTempoEvent;
class MTimeSignatureEvent;

// Sets the tempo (BPM) of a tempo event. A tempo below 1 BPM is raised to 1 when it is
// applied.
class MSetTempoCommand : public MCommand {
    CM_DECLARE_CLASS(MSetTempoCommand, MCommand)
public:
    MSetTempoCommand() noexcept = default;
    MSetTempoCommand(MTempoEvent* event, MDataNode* container, float tempo) noexcept;
    MSetTempoCommand(const MSetTempoCommand&) = default;
    ~MSetTempoCommand() override = default;


    // The container into the node list, the event into the event list.
    void collectAffected(CmContainer* nodes, CmContainer* events) override;
    // Without an event or write access nothing changes and the command is not recorded.
    void execute() override;
    void undo() override { execute(); }
    // Same event and same container.
    bool uniteWith(MCommand* newer) override;

    MTempoEvent* getEvent() const noexcept { return event; }
    MDataNode* getContainer() const noexcept { return container; }
    // The tempo the next execution applies.
    float getTempo() const noexcept { return tempo; }

private:
    MTempoEvent* event = nullptr;
    MDataNode* container = nullptr;
    float tempo = 120.0f;
};

// Sets the type of a tempo event (0 jump, 1 ramp).
class MTempoTypeCommand : public MCommand {
    CM_DECLARE_CLASS(MTempoTypeCommand, MCommand)
public:
    MTempoTypeCommand() noexcept = default;
    MTempoTypeCommand(MTempoEvent* event, MDataNode* container, std::int32_t type) noexcept;
    MTempoTypeCommand(const MTempoTypeCommand&) = default;
    ~MTempoTypeCommand() override = default;


    void collectAffected(CmContainer* nodes, CmContainer* events) override;
    // Without an event or write access nothing changes and the command is not recorded.
    void execute() override;
    void undo() override { execute(); }
    // Same event and same container.
    bool uniteWith(MCommand* newer) override;

    MTempoEvent* getEvent() const noexcept { return event; }
    MDataNode* getContainer() const noexcept { return container; }
    std::int32_t getType() const noexcept { return type; }

private:
    MTempoEvent* event = nullptr;
    MDataNode* container = nullptr;
    std::int32_t type = 0;
};

// Sets numerator and denominator of a time signature event (a signature that is not
// valid is not applied). The bars between the event and the next signature keep their
// count, so that next signature and every later one move by the change of bar length
// times that count and stay on their bar numbers.
class MTimeSignatureCommand : public MCommand {
    CM_DECLARE_CLASS(MTimeSignatureCommand, MCommand)
public:
    // Sub-numerators 1-3 and the flags word, in this order.
    using Block = std::array<std::int16_t, 4>;

    MTimeSignatureCommand() noexcept = default;
    // Keeps the block only when it differs from the event's current one.
    MTimeSignatureCommand(MTimeSignatureEvent* event, MDataNode* container,
                          std::int16_t numerator, std::int16_t denominator,
                          const Block* block = nullptr);
    MTimeSignatureCommand(const MTimeSignatureCommand&) = default;
    ~MTimeSignatureCommand() override = default;


    void collectAffected(CmContainer* nodes, CmContainer* events) override;
    // Without an event or write access nothing changes and the command is not recorded.
    void execute() override;
    void undo() override { execute(); }
    // Same event and same container; this command then takes back the newer one's
    // moves and block too.
    bool uniteWith(MCommand* newer) override;

    MTimeSignatureEvent* getEvent() const noexcept { return event; }
    MDataNode* getContainer() const noexcept { return container; }
    // The values the next execution applies.
    std::int16_t getNumerator() const noexcept { return numerator; }
    std::int16_t getDenominator() const noexcept { return denominator; }
    bool holdsBlock() const noexcept { return block.has_value(); }
    const std::optional<Block>& getBlock() const noexcept { return block; }

private:
    std::int16_t numerator = 4;
    std::int16_t denominator = 4;
    std::optional<Block> block;
    MDataNode* container = nullptr;
    MTimeSignatureEvent* event = nullptr;
    // What the next execution moves the later signatures by, once one has run.
    std::int64_t reverseShift = 0;
    bool executed = false;
};

// The info line's edits of one of several selected tempo events: the edited value for
// the event the line shows (or when `shown` is null), for any other the event's own
// value moved by as much as the shown one's, so every selected event changes by the
// same amount. A new command (the caller's reference), or none when the result is not
// a tempo from 0 up to, not including, 300 BPM (a type of 0 or 1).
[[nodiscard]] MSetTempoCommand* mMakeTempoLineCommand(MTempoEvent* event, MDataNode* container,
                                                      double edited, MTempoEvent* shown);
[[nodiscard]] MTempoTypeCommand* mMakeTempoTypeLineCommand(MTempoEvent* event,
                                                           MDataNode* container,
                                                           std::int32_t edited,
                                                           MTempoEvent* shown);
