#pragma once
// The undoable commands that change a project's track lists:
// - MInsertTrackCommand puts a track into a track list, before the track at a position
//   (at the end when the position is past the last track);
// - MRemoveTrackCommand takes a track out and remembers its index, so that undo puts it
//   back there (or at the end when the list has become shorter);
// - MMoveTrackCommand moves a track to a position in the same or another track list;
//   running it again moves the track back, so execute, undo and redo are one operation.
//
// Every command checks before it changes anything: a list without write access, a node
// that is no track list, a track that is not where the command expects it all leave
// the project and the track untouched, and the command clears kUndoable so that it is
// neither recorded nor kept in a macro.
//
// References: as MInsertCommand and MRemoveCommand, an insert command while the track
// lies outside the project (new, undone or failed) and a remove command while it has
// removed the track hold the track's reference and release it in the destructor with
// kOwnsEvent. The move command holds none. Container nodes are not referenced.
//
// Threading: UI thread only, like every command.

#include <cstdint>

#include "vizo/source/project/mcommand.h"

class MDataNode;
class MRoot;
class MTrackEvent;

class MInsertTrackCommand : public MCommand {
    CM_DECLARE_CLASS(MInsertTrackCommand, MCommand)
public:
    // The first execution gives the track a unique name (the bit is cleared when used).
    static constexpr std::uint16_t kUniqueName = kClassOption1;
    // Posted to an inserted track of the active project, delivered on the UI thread.
    static constexpr const char* kMsgUpdateState = "UpdateState";

    MInsertTrackCommand() noexcept = default;
    // Takes over the caller's reference to the track (state new, options 3).
    MInsertTrackCommand(MTrackEvent* track, MDataNode* trackList, std::int32_t position) noexcept;
    // Every field; a reference of its own when the copy holds the track.
    MInsertTrackCommand(const MInsertTrackCommand& other);
    ~MInsertTrackCommand() override;

    void collectAffected(CmContainer* nodes, CmContainer* events) override;
    // A node whose accessor is no track-list accessor also sets kAbortMacro.
    void execute() override;
    void undo() override;

    MTrackEvent* getTrack() const noexcept { return track; }
    MDataNode* getContainer() const noexcept { return container; }
    std::int32_t getPosition() const noexcept { return position; }
    bool holdsTrack() const noexcept { return hasOption(kOwnsEvent) && !inProject; }

private:
    MTrackEvent* track = nullptr;
    MDataNode* container = nullptr;  // not referenced
    std::int32_t position = 0;
    bool inProject = false;  // a successful execution put the track into the list
};

class MRemoveTrackCommand : public MCommand {
    CM_DECLARE_CLASS(MRemoveTrackCommand, MCommand)
public:
    MRemoveTrackCommand() noexcept = default;
    // Takes no reference: the list holds the track until the command runs. Position -1.
    MRemoveTrackCommand(MTrackEvent* track, MDataNode* trackList) noexcept;
    MRemoveTrackCommand(const MRemoveTrackCommand& other);
    ~MRemoveTrackCommand() override;

    void collectAffected(CmContainer* nodes, CmContainer* events) override;
    void execute() override;
    void undo() override;

    MTrackEvent* getTrack() const noexcept { return track; }
    MDataNode* getContainer() const noexcept { return container; }
    // -1 until executed, then the index the track had.
    std::int32_t getPosition() const noexcept { return position; }
    bool holdsTrack() const noexcept { return hasOption(kOwnsEvent) && removed; }

private:
    MTrackEvent* track = nullptr;
    MDataNode* container = nullptr;  // not referenced
    std::int32_t position = -1;
    bool removed = false;  // a successful execution took the track out
};

class MMoveTrackCommand : public MCommand {
    CM_DECLARE_CLASS(MMoveTrackCommand, MCommand)
public:
    MMoveTrackCommand() noexcept = default;
    // No reference is taken.
    MMoveTrackCommand(MTrackEvent* track, MDataNode* destination, std::int32_t position) noexcept;
    MMoveTrackCommand(const MMoveTrackCommand&) = default;
    ~MMoveTrackCommand() override = default;

    // The destination the command holds now.
    void collectAffected(CmContainer* nodes, CmContainer* events) override;
    // Moves the track, then keeps the list and index it came from as the next
    // destination. Refused (nothing moves, kUndoable cleared): no track list on either
    // side, a track in no list, or a folder track moved into its own contents.
    void execute() override;
    void undo() override { execute(); }
    void redo() override { execute(); }

    MTrackEvent* getTrack() const noexcept { return track; }
    MDataNode* getDestination() const noexcept { return destination; }
    std::int32_t getPosition() const noexcept { return position; }

private:
    MTrackEvent* track = nullptr;          // not referenced
    MDataNode* destination = nullptr;      // not referenced
    std::int32_t position = 0;
};
