#pragma once
// Hitpoints: the attacks that onset detection finds in a clip's audio, kept as events in
// the clip's node, with the user's decisions to force them valid or to disable them.
//
// MHitPointEvent: one onset. Its start is the position in frames of the clip's audio; it
// keeps the detected level, a bias that audio functions add to it for the threshold test,
// the frames from the onset to the strongest point of the attack (its Q-range, -1 when
// unknown) and marks of its own (hitFlags). Two event flags carry the user's decisions:
// muted (0x2) disables it, 0x4000 forces it valid whatever the threshold.
//
// MValidHitPointFilter: lets through the hitpoints that count at a threshold.
//
// MEditHitPointCommand: gives a hitpoint an edit state (getEditState's bits) as one
// undoable step; executing swaps the stored state with the hitpoint's, so undo and redo
// are one more execution.
//
// References: the command borrows hitpoint and clip (the history that keeps it lives no
// longer than the project tree) and reports both as affected, so removing either purges
// it from the history first.
//
// Threading: UI thread only, like every event and command; a filter belongs to the walk
// that uses it.

#include <cstdint>

#include "vizo/source/project/mcommand.h"
#include "vizo/source/project/mevent.h"
#include "vizo/source/project/meventfilter.h"

class MDataNode;

class MHitPointEvent : public MEvent {
    CM_DECLARE_CLASS(MHitPointEvent, MEvent)
public:
    // Binary form version: 1 added hitFlags, 2 the length.
    static constexpr std::uint16_t kClassVersion = 2;

    // Event flags of the user's decisions.
    static constexpr std::uint32_t kFlagDisabled = MEvent::kMuted;        // 0x2
    static constexpr std::uint32_t kFlagEnabled = MEvent::kEditsLocked;  // 0x4000

    // hitFlags: set by the audio functions and by the edit command.
    static constexpr std::uint16_t kHitExcluded = 0x2;
    static constexpr std::uint16_t kHitIncluded = 0x4000;

    // getEditState's bits.
    static constexpr std::uint16_t kStateEnabled = 0x1;      // event flag 0x4000
    static constexpr std::uint16_t kStateMuted = 0x2;        // event muted
    static constexpr std::uint16_t kStateHitIncluded = 0x4;  // hitFlags 0x4000
    static constexpr std::uint16_t kStateHitExcluded = 0x8;  // hitFlags 0x2

    // The length of a hitpoint whose Q-range is unknown.
    static constexpr std::int32_t kNoLength = -1;

    // Everything 0 (the class record makes one this way).
    MHitPointEvent() noexcept = default;
    // At a position in frames, with adjust 0 and no hitFlags.
    MHitPointEvent(double position, float level, std::int32_t length) noexcept;
    // The event base's copy and the four members; the copy lies in no node.
    MHitPointEvent(const MHitPointEvent& other);
    ~MHitPointEvent() override = default;

    // Position (64-bit float), level (32-bit float), the stored event flags (32 bits),
    // hitFlags (16 bits) and length (32-bit integer), in the stream's byte order. Reading
    // takes hitFlags only from archives that stored the class with version 1 or more and
    // the length only from version 2 on; a field not stored keeps its value. Nothing
    // changes unless every stored field could be read. adjust is never stored.
    bool readBinary(FBinaryArchive& archive) override;
    bool writeBinary(FBinaryArchive& archive) override;

    // --- MEvent ---
    void setStart(double newStart) override { start = newStart; }
    double getStart() const override { return start; }
    // A value of 0 or more becomes the length (truncated, at most the largest 32-bit
    // integer); anything else (negative, not a number) makes it unknown.
    void setLength(double value) override;
    // The length; 0 when unknown.
    double getLength() const override { return length < 0 ? 0.0 : static_cast<double>(length); }
    MDataNode* getContainerNode() const override { return containerNode; }
    void setContainerNode(MDataNode* node) override { containerNode = node; }

    // The translated display name of the kind ("Hitpoint").
    const char* getTypeName() const;
    // No Q-range to cover: the length is 0 or unknown.
    bool isEmpty() const noexcept { return length <= 0; }
    // The length is known.
    bool hasLength() const noexcept { return length != kNoLength; }

    // --- the hitpoint's own state ---
    // The level, plus the bias unless `raw`.
    float getLevel(bool raw = false) const noexcept { return raw ? level : level + adjust; }
    void setLevel(float value) noexcept { level = value; }
    float getAdjust() const noexcept { return adjust; }
    void setAdjust(float value) noexcept { adjust = value; }
    std::int32_t getRawLength() const noexcept { return length; }
    std::uint16_t getHitFlags() const noexcept { return hitFlags; }
    void setHitFlags(std::uint16_t bits, bool on) noexcept {
        hitFlags = static_cast<std::uint16_t>(on ? (hitFlags | bits) : (hitFlags & ~bits));
    }

    // Forced valid by the user (event flag 0x4000), or included by a function while not
    // muted.
    bool isEnabled() const noexcept;
    // Muted by the user, or excluded by a function while not forced valid.
    bool isDisabled() const noexcept;
    // kStateEnabled | kStateMuted | kStateHitIncluded | kStateHitExcluded as they hold.
    std::uint16_t getEditState() const noexcept;
    // Drops what the audio functions decided: adjust 0, no hitFlags.
    void clearFunctionState() noexcept;
    // Clears the function state; on: unmutes and forces valid; off: no longer forced.
    void setEnabled(bool on);
    // Clears the function state; on: drops the forcing and mutes; off: unmutes.
    void setDisabled(bool on);

private:
    double start = 0.0;
    float level = 0.0f;
    float adjust = 0.0f;
    std::int32_t length = 0;
    std::uint16_t hitFlags = 0;
    MDataNode* containerNode = nullptr;  // not referenced
};

class MValidHitPointFilter : public MEventFilter {
public:
    explicit MValidHitPointFilter(float threshold = 0.0f) noexcept : threshold(threshold) {}

    // A hitpoint that is not disabled and is enabled or reaches the threshold with its
    // biased level. Anything else (none, another kind of event) fails.
    bool accept(MEvent* event) override;

    float getThreshold() const noexcept { return threshold; }
    void setThreshold(float value) noexcept { threshold = value; }

private:
    float threshold;
};

class MEditHitPointCommand : public MCommand {
    CM_DECLARE_CLASS(MEditHitPointCommand, MCommand)
public:
    // Empty (the class record makes one this way).
    MEditHitPointCommand() noexcept = default;
    // The state to give, in getEditState's bits.
    MEditHitPointCommand(MHitPointEvent* hitpoint, MDataNode* clip, std::uint16_t state) noexcept;
    MEditHitPointCommand(const MEditHitPointCommand&) = default;
    ~MEditHitPointCommand() override = default;

    // The clip into the node list, the hitpoint into the event list.
    void collectAffected(CmContainer* nodes, CmContainer* events) override;
    // With the hitpoint among the clip's events: marks it changed in the clip and, when
    // its state differs, applies the stored state and keeps the one found (and the bias
    // the state change clears) for the next execution. Without a clip holding the
    // hitpoint, or with nothing to change, the command is not recorded.
    void execute() override;
    void undo() override { execute(); }

    MHitPointEvent* getHitPoint() const noexcept { return hitpoint; }
    MDataNode* getClip() const noexcept { return clip; }
    // The state the next execution applies.
    std::uint16_t getEditState() const noexcept { return editState; }

    // The clip's pending change bit for "one of its events changed".
    static constexpr std::uint32_t kClipEventChanged = 0x200;

private:
    MHitPointEvent* hitpoint = nullptr;  // not referenced
    MDataNode* clip = nullptr;           // not referenced
    std::uint16_t editState = 0;
    // The bias the next execution gives back: applying a state clears the bias, so undo
    // must restore the one found.
    float adjust = 0.0f;
};
