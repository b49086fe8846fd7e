#pragma once
// The editing strategies of the project's tempo track and signature track. Their events
// are not free content: the first event of each track never moves or goes, tempo ramps
// keep their shape across time edits, and signatures stay on bar lines. Each strategy is
// stateless and exists once (instance()), handed out by its track's getEditMethods.
//
// Every change goes into the caller's MCommandPreparer as undoable commands, so that one
// edit undoes as a whole; a test run (testOnly) adds nothing and only answers whether the
// edit would change something.
//
// Threading: the UI thread.

#include <cstdint>

#include "vizo/source/project/meditmethods.h"

// What the two strategies share: each accepts the events of one class only, never deletes
// overlaps, and does not handle its action yet.
class MTimeTrackEditMethods : public MEditMethods {
public:
    // True for events of the class given at construction only.
    bool acceptsEvent(MEvent* event, MContext* context) override;
    // The dialogs that answer the actions do not exist yet: 0 (not handled) for every
    // action.
    std::int32_t handleAction(CmObject* target, GAction* action, bool checkOnly) override;
    bool deletesOverlaps() const override { return false; }

protected:
    explicit MTimeTrackEditMethods(const char* eventClass) noexcept
        : eventClass_(eventClass) {}

private:
    const char* eventClass_;
};

class MTempoTrackEditMethods : public MTimeTrackEditMethods {
public:
    // The one shared strategy of every tempo track; lives for the program's lifetime.
    static MTempoTrackEditMethods* instance();
    static constexpr const char* kClassName = "MTempoTrackEditMethods";
    // The action this strategy will handle (the process-tempo dialog).
    static constexpr const char* kActionName = "Process Tempo";

    // Accepts tempo events only.
    MTempoTrackEditMethods() noexcept : MTimeTrackEditMethods("MTempoEvent") {}

    // Moves the tempo events after the insert point; a ramp that follows keeps its shape
    // and the tempo holds over the inserted time. The bars operation is ignored.
    bool insertTime(MCommandPreparer* preparer, MContext* context, const MRange* range,
                    bool testOnly, bool keepLocalDistance, MAccessor* accessor,
                    BarsOperation* barsOperation) override;
    // Removes the tempo events inside and moves later ones back; the tempo in force at
    // the end continues from the start (at tick 0 the first event takes it).
    bool deleteTime(MCommandPreparer* preparer, MContext* context, double start, double length,
                    bool testOnly, bool keepLocalDistance, MAccessor* accessor,
                    BarsOperation* barsOperation) override;
    // A transfer track whose first event is the tempo in force at the range start.
    MTransferTrack* copyRange(MContext* context, double start, double length,
                              std::uint32_t flags, std::int32_t mode,
                              MTransferGroupMap* groupMap) override;
    // Pastes tempo events; the tempo that stood at the range end resumes there.
    bool pasteRange(MCommandPreparer* preparer, MContext* context, CmObject* source,
                    const MRange* range, std::uint32_t flags, std::int32_t mode,
                    MTransferGroupMap* groupMap) override;
};

class MSignatureTrackEditMethods : public MTimeTrackEditMethods {
public:
    // The one shared strategy of every signature track; lives for the program's lifetime.
    static MSignatureTrackEditMethods* instance();
    static constexpr const char* kClassName = "MSignatureTrackEditMethods";
    // The action this strategy will handle (the bars dialog).
    static constexpr const char* kActionName = "Insert Bars";

    // Accepts time signature events only.
    MSignatureTrackEditMethods() noexcept : MTimeTrackEditMethods("MTimeSignatureEvent") {}

    // Inserts whole bars only: later signatures move by the bars the range spans. With a
    // bars operation the bar operations decide.
    bool insertTime(MCommandPreparer* preparer, MContext* context, const MRange* range,
                    bool testOnly, bool keepLocalDistance, MAccessor* accessor,
                    BarsOperation* barsOperation) override;
    // Removes whole bars and re-establishes the signature in force at the range end; a
    // replacing bars operation turns into an insert.
    bool deleteTime(MCommandPreparer* preparer, MContext* context, double start, double length,
                    bool testOnly, bool keepLocalDistance, MAccessor* accessor,
                    BarsOperation* barsOperation) override;
    // Removes the signatures in the range except the first of the track.
    bool deleteRange(MCommandPreparer* preparer, MContext* context, double start, double length,
                     bool testOnly, MAccessor* accessor, bool keepPositionLocked) override;
    // A transfer track whose first event is the signature in force at the range start.
    MTransferTrack* copyRange(MContext* context, double start, double length,
                              std::uint32_t flags, std::int32_t mode,
                              MTransferGroupMap* groupMap) override;
    // Pastes signatures on the bar lines nearest the range; one landing at tick 0
    // replaces the track's first signature.
    bool pasteRange(MCommandPreparer* preparer, MContext* context, CmObject* source,
                    const MRange* range, std::uint32_t flags, std::int32_t mode,
                    MTransferGroupMap* groupMap) override;
};
