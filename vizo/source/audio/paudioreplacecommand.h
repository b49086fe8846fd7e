#pragma once
// PAudioReplaceCommand: replaces a range of a clip's audio by frames of an audio stream.
// With no stream the new frames are silence, with no new frames the range is deleted,
// with an empty range the frames are inserted. The sample editor's edit functions and
// the clip's replace-audio interface use it; it is an entry of the clip's edit history
// like every audio command.
//
// References: one to the inserted stream (may be null), and the base's one to the undo
// cluster. The clip is a plain pointer.
//
// Threading: UI thread only.

#include <cstdint>

#include "frame/source/base/fstring.h"
#include "frame/source/base/ftypes.h"
#include "vizo/source/audio/paudiocommand.h"

class AudioStream;

class PAudioReplaceCommand : public PAudioCommand {
    CM_DECLARE_CLASS(PAudioReplaceCommand, PAudioCommand)
public:
    static constexpr std::uint16_t kClassVersion = 1;

    static constexpr const char* kKeyInserted = "Inserted";
    static constexpr const char* kKeyFramesInserted = "Frames inserted";
    static constexpr const char* kKeyName = "Name";

    // No clip, no range, no stream (the class registry's form).
    PAudioReplaceCommand() noexcept = default;
    // Takes over the caller's reference to the stream (which may be null: silence). The
    // name is empty.
    PAudioReplaceCommand(PAudioClip* clip, Krelthorn::int32 startFrame, Krelthorn::int32 frames,
                         Krelthorn::int32 framesInserted, AudioStream* stream) noexcept;
    // Every member; the stream and the undo cluster are shared with references of the
    // copy's own, the name is copied.
    PAudioReplaceCommand(const PAudioReplaceCommand& other);
    PAudioReplaceCommand& operator=(const PAudioReplaceCommand&) = delete;
    ~PAudioReplaceCommand() override;

    // --- CmObject ---
    // After the base record: "Inserted" (the stream), "Frames inserted", "Name".
    bool storeAttributes(FAttributes& attributes) override;
    bool restoreAttributes(FAttributes& attributes) override;
    // After the base record: the stream as an "AudioStream" object, frames inserted as a
    // 32-bit integer, the name as a length-prefixed text. An archive that stored this
    // class with version 0 had frames and frames inserted the other way round.
    bool readBinary(FBinaryArchive& archive) override;
    bool writeBinary(FBinaryArchive& archive) override;

    // --- MCommand (redo is execute) ---
    // Removes the range (keeping it as undo data) and inserts the new frames. A clip
    // without audio, or new frames that cannot be inserted, fail: the removed range is
    // put back and the command reports no change and the failed option.
    void execute() override;
    // Removes the new frames and puts the kept range back (from the undo cluster when it
    // is usable, else from the clip's first file at the same position). When the clip's
    // audio cannot be changed the command reports no change and the failed option, and
    // its history entry stays.
    void undo() override;

    // --- PAudioCommand ---
    Krelthorn::String getName() override;
    // With an undo cluster: whether it is usable; without: whether the range is empty.
    bool isUndoable() override;
    // Whether execute can run again from what the command holds: false only when it has
    // a stream to insert that is no longer usable.
    bool isRedoable() override;

    // Not referenced; null for silence.
    AudioStream* getInsertedStream() const noexcept { return insertedStream; }
    Krelthorn::int32 getFramesInserted() const noexcept { return framesInserted; }
    void setName(const char* text);

private:
    // Ends a step that could not be carried out: busy flag cleared, no change reported,
    // the failed option set.
    void reportFailure();

    AudioStream* insertedStream = nullptr;  // one reference, may be null
    Krelthorn::int32 framesInserted = 0;
    Krelthorn::String name;
};
