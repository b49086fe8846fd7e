#pragma once
// PAudioCommand: the base of the undoable commands that change a clip's audio itself
// (an offline process, a replace). It names a range of sample frames of the clip, keeps
// what the range held before the change as an undo cluster (segments that refer to the
// earlier audio files; no samples are copied) and keeps the clip's edit history up to
// date: every execute or redo appends an entry for the command, every undo removes it.
// The commands of a clip's history are stored with the clip, so a saved project can
// still take back, switch off or remove an earlier change.
//
// PAudioEditData: one entry of a clip's edit history: a reference to the command and the
// position where the command's range starts in the clip's current audio.
//
// References: the command holds the clip by a plain pointer (the clip owns the history
// that holds the command, so a reference would never be given back) and one reference to
// its undo cluster. A stored command's "Clip" is read back as a plain pointer too; a
// clip that reads its history hands every command to itself.
//
// Threading: UI thread only, like every command; editHistoryReplaying is a plain flag of
// that thread.

#include <cstdint>

#include "frame/source/base/fstring.h"
#include "frame/source/base/ftypes.h"
#include "vizo/source/project/mcommand.h"

class AudioCluster;
class CmContainer;
class FAttributes;
class FBinaryArchive;
class PAudioClip;

// Set by the clip's edit history while it undoes and executes its entries again itself:
// the commands then leave the history list and the notification to it and only mark the
// clip's audio as changed.
extern bool editHistoryReplaying;

class PAudioCommand : public MCommand {
    CM_DECLARE_ABSTRACT_CLASS(PAudioCommand, MCommand)
public:
    static constexpr std::uint16_t kClassVersion = 1;

    // `flags`
    // The new audio was longer than the range and overwrote the frames after it, so the
    // clip kept its length.
    static constexpr std::uint16_t kFlagOverwrite = 0x1;
    // Switched off in the edit history: execute and undo change nothing.
    static constexpr std::uint16_t kFlagDeactivated = 0x2;

    // Attribute keys of the undo record.
    static constexpr const char* kKeyClip = "Clip";
    static constexpr const char* kKeyUndo = "Undo";
    static constexpr const char* kKeyStartFrame = "Start Frame";
    static constexpr const char* kKeyFrames = "Frames";
    static constexpr const char* kKeyInsertedFrames = "Inserted Frames";
    static constexpr const char* kKeyFlags = "Flags";

    // No clip, every member 0 (the class registry's form for the subclasses).
    PAudioCommand() noexcept = default;
    // The clip and the range; no undo cluster, inserted frames and flags 0.
    PAudioCommand(PAudioClip* clip, Krelthorn::int32 startFrame, Krelthorn::int32 frames) noexcept;
    // State, options and every member; the undo cluster is shared with a reference of
    // the copy's own (for the subclasses' clone).
    PAudioCommand(const PAudioCommand& other) noexcept;
    PAudioCommand& operator=(const PAudioCommand&) = delete;
    // Releases the undo cluster.
    ~PAudioCommand() override;

    // --- CmObject: the undo record ---
    // Binary: the clip ("PAudioClip"), the undo cluster ("AudioCluster", a null object
    // for none), start frame, frames and inserted frames as 32-bit integers, then the
    // 16-bit flags, which are read only when the archive stored "PAudioCommand" with a
    // class version above 0. True when the archive reports no error.
    bool readBinary(FBinaryArchive& archive) override;
    bool writeBinary(FBinaryArchive& archive) override;
    // "Clip", "Undo" (left out without a cluster), "Start Frame", "Frames", "Inserted
    // Frames", "Flags". Restoring always succeeds: a missing key leaves the member as it
    // was, an object of another class is ignored.
    bool storeAttributes(FAttributes& attributes) override;
    bool restoreAttributes(FAttributes& attributes) override;

    // --- MCommand ---
    // The clip to the nodes; no events.
    void collectAffected(CmContainer* nodes, CmContainer* events) override;

    // --- the audio command's own operations, in this order ---
    virtual void setClip(PAudioClip* newClip);
    // The text the edit history shows for the entry.
    virtual Krelthorn::String getName() = 0;
    // Whether the command can be taken back from what it holds. (This hides
    // MCommand::isUndoable, the option bit; ask hasOption(kUndoable) for that.)
    virtual bool isUndoable();
    // State 0 and no undo cluster.
    virtual void releaseUndoData();
    // Whether the command can be executed again from its stored data alone.
    virtual bool isRedoable();

    // The edit history takes one entry back: state 1, undo, state 0 (so that the entry
    // may be executed again later as a new command).
    void undoForHistory();

    PAudioClip* getClip() const noexcept { return clip; }
    // Not referenced; null when there is none.
    AudioCluster* getUndoCluster() const noexcept { return undoCluster; }
    Krelthorn::int32 getStartFrame() const noexcept { return startFrame; }
    Krelthorn::int32 getFrames() const noexcept { return frames; }
    Krelthorn::int32 getInsertedFrames() const noexcept { return insertedFrames; }
    std::uint16_t getFlags() const noexcept { return flags; }
    void setFlags(std::uint16_t newFlags) noexcept { flags = newFlags; }
    bool isDeactivated() const noexcept { return (flags & kFlagDeactivated) != 0; }
    void setDeactivated(bool on) noexcept {
        flags = static_cast<std::uint16_t>(on ? (flags | kFlagDeactivated) : (flags & ~kFlagDeactivated));
    }
    bool isOverwrite() const noexcept { return (flags & kFlagOverwrite) != 0; }
    // Inserted frames not 0 and the overwrite flag clear: the clip's length changes.
    bool isLengthChanging() const noexcept { return insertedFrames != 0 && !isOverwrite(); }

protected:
    // The frames of the range got new content; a length of 0 does nothing.
    void clipRangeChanged(Krelthorn::int64 start, Krelthorn::int64 length);
    // `count` frames were inserted at `position` (positive) or removed there (negative).
    void clipFramesShifted(Krelthorn::int64 position, Krelthorn::int64 count);
    // The closing step of every execute, undo and redo, after the subclass changed the
    // clip's cluster and reported the frames: clears the clip's busy flag, reports the
    // changed time range, keeps the edit history (unless it is replaying) and notifies.
    // Nothing without a clip.
    void finishChange();
    // Takes over the caller's reference (which may be null) and releases the old one.
    void takeUndoCluster(AudioCluster* cluster) noexcept;

    PAudioClip* clip = nullptr;           // not referenced
    AudioCluster* undoCluster = nullptr;  // one reference, may be null
    Krelthorn::int32 startFrame = 0;
    Krelthorn::int32 frames = 0;
    // New length of the range minus its old length after an execute; reversed after an
    // undo where the subclass says so.
    Krelthorn::int32 insertedFrames = 0;
    std::uint16_t flags = 0;
};

class PAudioEditData : public CmObject {
    CM_DECLARE_CLASS(PAudioEditData, CmObject)
public:
    static constexpr const char* kKeyCommand = "Command";

    // No command, position 0 (the class registry's form).
    PAudioEditData() noexcept = default;
    // Takes a reference to the command (which may be null).
    PAudioEditData(PAudioCommand* command, Krelthorn::int64 position) noexcept;
    // Both fields, with a reference of the copy's own.
    PAudioEditData(const PAudioEditData& other) noexcept;
    PAudioEditData& operator=(const PAudioEditData&) = delete;
    ~PAudioEditData() override;

    // The key is this entry or its command.
    bool isEqual(const CmObject* key) const override;
    // "Command": the command object.
    bool storeAttributes(FAttributes& attributes) override;
    bool restoreAttributes(FAttributes& attributes) override;
    // The command as an object of class "PAudioCommand" (a null object for none). True
    // when the archive reports no error.
    bool readBinary(FBinaryArchive& archive) override;
    bool writeBinary(FBinaryArchive& archive) override;

    // Not referenced; null when there is none.
    PAudioCommand* getCommand() const noexcept { return command; }
    Krelthorn::int64 getPosition() const noexcept { return position; }
    void setPosition(Krelthorn::int64 newPosition) noexcept { position = newPosition; }
    // The entry's span in frames: for a replace its inserted frames when they are
    // negative, else its frames; for any other command frames plus inserted frames.
    // With `clamp` a negative span becomes 0. 0 without a command.
    Krelthorn::int64 span(bool clamp) const;
    // The command's name; false (text left alone) without a command.
    bool getName(Krelthorn::String& text) const;

private:
    // Takes over the caller's reference and releases the old one.
    void takeCommand(PAudioCommand* newCommand) noexcept;

    PAudioCommand* command = nullptr;  // one reference
    Krelthorn::int64 position = 0;
};
