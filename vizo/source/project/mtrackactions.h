#pragma once
// The range and time actions: edits over a time range of every track of a project (or
// of a folder) rather than over selected events. Each is a traversal task that the
// project-tree walk runs over the tracks; for every track it asks the track's editing
// strategy to do the work on that track's events and collects the commands in one
// preparer, so the whole edit becomes one undoable macro.
//
//     MCommandPreparer preparer(root, nullptr, false);
//     MInsertTimeAction action(&preparer, 10.0, 2.0, false);
//     MContext top(root);
//     visitNode(root->getNode(), &top, action);
//     if (action.getResult()) preparer.submit("Insert Time");
//
// A test run (testOnly) changes nothing and adds nothing; it stops at the first track
// that reports a change. A real run stops at the first track that refuses; what
// becomes of the commands already collected for earlier tracks is the caller's
// decision.
//
// The project action interpreters: the program-wide list of objects that answer named
// project actions (the MIDI module registers one). The list owns its interpreters and
// deletes them at shut-down.
//
// Threading: UI thread only, like every change of the project model.

#include <cstdint>

#include "vizo/source/project/mtracklist.h"

class BarsOperation;
class CmObject;
class GAction;
class MCommandPreparer;
class MContext;
class MEditMethods;
class MEvent;
class MEventFilter;

// A track action made on the caller's stack. The preparer, the filter and the bars
// operation are borrowed.
class MTrackAction : public MTraversalTask {
public:
    // `trackFilter` (may be none: every track) decides which tracks take part.
    MTrackAction(MCommandPreparer* preparer, double start, double length, bool testOnly,
                 MEventFilter* trackFilter = nullptr) noexcept;
    MTrackAction(const MTrackAction&) = default;
    MTrackAction& operator=(const MTrackAction&) = default;
    ~MTrackAction() override = default;

    // Track lists (the root's, a folder's) are entered, other events that are no tracks
    // skipped, locked tracks passed over (their automation still visited), tracks the
    // filter refuses entered without being treated. Every other track is treated in a
    // context of its own: the walk stops when the answer equals testOnly (a test run at
    // the first change, a real run at the first refusal), else it goes on with the next
    // track.
    std::int32_t visit(MEvent* event, MContext* context) override;
    // Calls the operation of the track's editing strategy; its answer.
    virtual bool applyToTrack(MContext* context) = 0;

    // The answer of the last track treated; false before any.
    bool getResult() const noexcept { return result != 0; }
    bool isTestOnly() const noexcept { return testOnly != 0; }
    double getStart() const noexcept { return start; }
    double getLength() const noexcept { return length; }
    MCommandPreparer* getPreparer() const noexcept { return preparer; }
    MEventFilter* getTrackFilter() const noexcept { return trackFilter; }

protected:
    // The strategy of the context's track (the default strategy without a track).
    static MEditMethods* strategyOf(const MContext* context);

    MCommandPreparer* preparer = nullptr;  // borrowed
    double start = 0.0;                    // global seconds
    double length = 0.0;                   // global seconds
    std::uint8_t testOnly = 0;
    std::uint8_t result = 0;
    MEventFilter* trackFilter = nullptr;   // borrowed
};

// The two actions that move events in time: they keep local distances or not, and pass
// a bars operation on to the tempo and signature strategies.
class MTimeShiftAction : public MTrackAction {
public:
    MTimeShiftAction(MCommandPreparer* preparer, double start, double length, bool testOnly,
                     MEventFilter* trackFilter, bool keepLocalDistance,
                     BarsOperation* barsOperation) noexcept;

    bool keepsLocalDistance() const noexcept { return keepLocalDistance != 0; }
    BarsOperation* getBarsOperation() const noexcept { return barsOperation; }

protected:
    std::uint8_t keepLocalDistance = 1;
    BarsOperation* barsOperation = nullptr;  // borrowed, passed on
};

// Inserts [start, start + length] as silence: everything behind the start moves later.
class MInsertTimeAction : public MTimeShiftAction {
public:
    MInsertTimeAction(MCommandPreparer* preparer, double start, double length, bool testOnly,
                      MEventFilter* trackFilter = nullptr, bool keepLocalDistance = true,
                      BarsOperation* barsOperation = nullptr) noexcept
        : MTimeShiftAction(preparer, start, length, testOnly, trackFilter, keepLocalDistance,
                           barsOperation) {}

    // The strategy's insertTime with the range as a pair: [0] in ticks through the
    // context's tempo ([0, 0] without a context), [1] in global seconds.
    bool applyToTrack(MContext* context) override;
};

// Cuts [start, start + length] out: everything behind it moves earlier.
class MDeleteTimeAction : public MTimeShiftAction {
public:
    MDeleteTimeAction(MCommandPreparer* preparer, double start, double length, bool testOnly,
                      MEventFilter* trackFilter = nullptr, bool keepLocalDistance = true,
                      BarsOperation* barsOperation = nullptr) noexcept
        : MTimeShiftAction(preparer, start, length, testOnly, trackFilter, keepLocalDistance,
                           barsOperation) {}

    bool applyToTrack(MContext* context) override;
};

// Removes the content of [start, start + length]; nothing moves.
class MDeleteRangeAction : public MTrackAction {
public:
    MDeleteRangeAction(MCommandPreparer* preparer, double start, double length, bool testOnly,
                       MEventFilter* trackFilter = nullptr, bool keepPositionLocked = false) noexcept;

    bool applyToTrack(MContext* context) override;

    bool keepsPositionLocked() const noexcept { return keepPositionLocked != 0; }

private:
    std::uint8_t keepPositionLocked = 0;
};

// Splits every event that crosses a border of [start, start + length].
class MSplitRangeAction : public MTrackAction {
public:
    MSplitRangeAction(MCommandPreparer* preparer, double start, double length, bool testOnly,
                      MEventFilter* trackFilter = nullptr, bool selectedOnly = false) noexcept;

    bool applyToTrack(MContext* context) override;

    bool isSelectedOnly() const noexcept { return selectedOnly != 0; }

private:
    std::uint8_t selectedOnly = 0;
};

// --- project action interpreters ---

// Answers named project actions (category and name) for a target; 0 for an action it
// does not know. Registered interpreters belong to the program-wide list.
class MProjectActionInterpreter {
public:
    MProjectActionInterpreter() noexcept = default;
    MProjectActionInterpreter(const MProjectActionInterpreter&) = delete;
    MProjectActionInterpreter& operator=(const MProjectActionInterpreter&) = delete;
    virtual ~MProjectActionInterpreter() = default;

    // `flag` is the action's byte option (e.g. check only).
    virtual std::int32_t interpret(CmObject* target, GAction* action, std::uint8_t flag) = 0;

    // Appends to the list, which takes the interpreter over; false (the caller keeps it)
    // for none or when the list cannot grow.
    static bool registerInterpreter(MProjectActionInterpreter* interpreter);
    // Every registered interpreter in registration order; the first non-zero answer,
    // 0 when none answers.
    static std::int32_t interpretAction(CmObject* target, GAction* action, std::uint8_t flag);
    // Deletes every registered interpreter (the shut-down terminator
    // "MProjectActionInterpreter" does this).
    static void removeAll();
    static std::int32_t countInterpreters();
};
