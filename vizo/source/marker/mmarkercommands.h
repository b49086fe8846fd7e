#pragma once
// MMarkerIdCommand: the undoable change of a marker's ID. An ID that another marker of
// the same kind in the track holds is swapped with it; each execution swaps back what
// the one before did, so the same run serves for undo and redo.
//
// Threading: the UI thread only.

#include <cstdint>

#include "vizo/source/project/mcommand.h"

class MEvent;
class MMarkerEvent;

class MMarkerIdCommand : public MCommand {
    CM_DECLARE_CLASS(MMarkerIdCommand, MCommand)
public:
    // Nothing to change (the class record's form).
    MMarkerIdCommand() noexcept = default;
    // `markerTrack` is the marker track event that holds the marker; neither is
    // referenced, the project keeps both alive while the command is in its history.
    MMarkerIdCommand(MMarkerEvent* marker, MEvent* markerTrack, std::int32_t newId);
    // Options, state, marker, track, ID and the range flag.
    MMarkerIdCommand(const MMarkerIdCommand&) = default;
    ~MMarkerIdCommand() override = default;

    // The track's node and the marker.
    void collectAffected(CmContainer* nodes, CmContainer* events) override;
    // Gives the marker the command's ID, swapping with the marker of the same kind that
    // holds it; the command then holds the marker's previous ID. Refused (nothing
    // changes, the step is not recorded) when the holder cannot be deleted, or without
    // marker, track or node.
    void execute() override;
    void undo() override { execute(); }

    MMarkerEvent* getMarker() const noexcept { return marker; }
    MEvent* getMarkerTrack() const noexcept { return markerTrack; }
    // The ID the next execution gives the marker.
    std::int32_t getId() const noexcept { return id; }
    bool isRange() const noexcept { return range; }

private:
    MMarkerEvent* marker = nullptr;  // not referenced
    MEvent* markerTrack = nullptr;   // not referenced
    std::int32_t id = 0;
    bool range = false;
};
