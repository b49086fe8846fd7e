#pragma once
// MAudioClipReplaceCommand: gives an audio event another clip, optionally with the
// event's offset and length fitted to the new clip, and optionally registers the new
// clip in the pool beside the old clip's entry (the audio functions and the sample
// editor use it when they put a processed clip in place of an event's clip).
//
// Execute, undo and redo are one exchange: the event gets the held clip and the command
// holds the clip the event had, together with the event's previous offset and length.
// With the pool option the first execute inserts the new clip into the pool next to the
// old clip's entry; undo takes that entry out of the pool tree and keeps it, redo puts
// it back beside the old clip's entry.
//
// References: the event and its node are borrowed. The command holds one reference to
// the clip it will give the event next, and one to an entry that an undo took out of
// the pool tree (until the next execute puts it back). The pool entry of the old clip is
// borrowed. The command is not stored.
//
// Threading: UI thread only, like every command.

#include <cstdint>

#include "frame/source/base/cmobject.h"
#include "vizo/source/project/mcommand.h"

class CmContainer;
class GTreeEntry;
class MAudioEvent;
class MDataNode;
class PAudioClip;

class MAudioClipReplaceCommand : public MCommand {
    CM_DECLARE_CLASS(MAudioClipReplaceCommand, MCommand)
public:
    // Options the caller sets after construction.
    // Register the new clip in the pool beside the old one (undo takes it out again);
    // the destructor may then discard the audio files of a new clip nobody uses.
    static constexpr std::uint16_t kManagePool = 0x80;
    // Leave the event's offset and length as they are.
    static constexpr std::uint16_t kKeepTimes = 0x100;

    // No event, node or clip (the class record's form).
    MAudioClipReplaceCommand() noexcept = default;
    // Takes a reference to the clip (which may be null). Offset and length start as the
    // event's. With `fit` and a project root behind the node they are fitted to the new
    // clip: the length ends no later than the new clip's audio allows, the offset is no
    // greater than the new clip's length.
    MAudioClipReplaceCommand(MAudioEvent* event, MDataNode* node, PAudioClip* clip, bool fit);
    // State, options and every member; the clip and a removed entry are shared with a
    // reference of the copy's own.
    MAudioClipReplaceCommand(const MAudioClipReplaceCommand& other);
    MAudioClipReplaceCommand& operator=(const MAudioClipReplaceCommand&) = delete;
    // With the pool option, in state new or undone, discards the audio files of a held
    // clip that the program recorded or made (and that is not marked as kept), but only
    // when no event uses it and it is in no pool. Releases a removed entry (undone
    // state), takes the clip off its root's queue of pending updates and releases it.
    ~MAudioClipReplaceCommand() override;

    // The node, the held clip and the event's current clip to the nodes; the event to the
    // events.
    void collectAffected(CmContainer* nodes, CmContainer* events) override;
    // The exchange of the class comment. Without write access to the node, or without an
    // event, nothing changes and the changed option is cleared.
    void execute() override;
    void undo() override { execute(); }
    void redo() override { execute(); }

    MAudioEvent* getEvent() const noexcept { return event; }
    MDataNode* getNode() const noexcept { return node; }
    // The clip the next execute gives the event; not referenced for the caller.
    PAudioClip* getHeldClip() const noexcept { return clip; }
    double getOffset() const noexcept { return offset; }
    double getLength() const noexcept { return length; }
    GTreeEntry* getPoolEntry() const noexcept { return poolEntry; }
    GTreeEntry* getRemovedEntry() const noexcept { return removedEntry; }

private:
    // The pool steps of execute for the event's current clip (see the .cpp).
    void updatePool(PAudioClip* current);
    // Fits offset and length to the held clip through the node's context.
    void fitToClip();

    MAudioEvent* event = nullptr;
    MDataNode* node = nullptr;
    PAudioClip* clip = nullptr;            // one reference, may be null
    GTreeEntry* poolEntry = nullptr;       // borrowed
    GTreeEntry* removedEntry = nullptr;    // one reference, may be null
    double offset = 0.0;
    double length = 0.0;
};
