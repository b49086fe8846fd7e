#pragma once
// PAudioProcess: an offline process that rewrites a range of an audio clip (gain,
// normalize, reverse, a plug-in process ...). This is the face the audio commands use:
// the clip and range to work on, running it into new audio files of a folder, the
// length of its output, whether a longer output overwrote the following audio instead
// of being inserted, its settings dialog and its stored form. The concrete processes,
// their block loop, mix options, preview and progress come with the offline process
// framework and derive from this class; until then no process of the program exists
// and a command that asks the component registry for one gets none.
//
// Processes are created by name through the component registry, category
// kCategory ("Audio Process"); the registered class name is the process's display
// name.
//
// Stored form: binary object archive: the name (length-prefixed string), start frame
// and frame count (32-bit). Attributes: "Name", "StartFrame", "NumFrames". Reading
// leaves the process without a clip: the command that keeps it hands it its clip again.
// Subclasses call these first and append their own settings.
//
// Threading: UI thread only (a run is synchronous on the thread that calls it).

#include "frame/source/base/cmobject.h"
#include "frame/source/base/fstring.h"
#include "frame/source/base/ftypes.h"

class FComponentRegistry;
class FPath;
class PAudioClip;

class PAudioProcess : public CmObject {
    CM_DECLARE_ABSTRACT_CLASS(PAudioProcess, CmObject)
public:
    // The component registry's category of processes.
    static constexpr const char* kCategory = "Audio Process";
    // checkApplicable's refusal, formatted with the process's name.
    static constexpr const char* kTempoSyncRefusal =
        "'%s' is not supported for clips in tempo-sync mode!";

    // Tells whether a clip is in tempo-sync (musical) mode. The clip's module installs
    // it at start-up (this module cannot see the clip class); without one no clip
    // counts as being in tempo-sync mode.
    using TempoSyncQuery = bool (*)(const PAudioClip* clip);
    static void setTempoSyncQuery(TempoSyncQuery query) noexcept;
    static TempoSyncQuery getTempoSyncQuery() noexcept;

    // A new process of the registered class name (one reference for the caller), or
    // null when the registry (the program's when none is given) has no such process or
    // what it makes is not a PAudioProcess.
    [[nodiscard]] static PAudioProcess* createByName(const char* name,
                                                     FComponentRegistry* registry = nullptr);

    // No clip, empty range, no output, the name given (empty for none).
    explicit PAudioProcess(const char* name = nullptr);
    // Name, range and clip; the output of the last run and the overwrite flag too.
    PAudioProcess(const PAudioProcess& other);
    PAudioProcess& operator=(const PAudioProcess&) = delete;
    ~PAudioProcess() override = default;

    // --- CmObject: the stored form of the class comment ---
    // False (archive error set) when a field cannot be read or written; a failed read
    // leaves the fields as they were, except that the clip is always cleared.
    bool readBinary(FBinaryArchive& archive) override;
    bool writeBinary(FBinaryArchive& archive) override;
    bool storeAttributes(FAttributes& attributes) override;
    // Missing values leave their fields as they are; the clip is cleared. True.
    bool restoreAttributes(FAttributes& attributes) override;

    // --- the process ---
    // The range to work on; the clip is not referenced.
    virtual void setSource(PAudioClip* clip, Krelthorn::int32 startFrame,
                           Krelthorn::int32 numFrames);
    virtual void setClip(PAudioClip* newClip) { clip = newClip; }
    // Applies the process to the range of its clip: writes the new audio into new files
    // inside `folder` (may be null: where the clip's audio keeps its edit files) and
    // changes the clip's cluster. Sets the output frame count and the overwrite flag.
    // False on failure (the clip is then unchanged).
    virtual bool run(FPath* folder) = 0;
    // Shows the process's settings; false when the user cancelled. A process without
    // settings answers true at once (the base).
    virtual bool runDialog(bool noPreview);
    // Whether the process can work on its clip; a refusal formats kTempoSyncRefusal
    // into `message` when given. True without a clip, for a process that supports
    // tempo sync, or for a clip that is not in tempo-sync mode.
    virtual bool checkApplicable(Krelthorn::String* message);
    virtual bool supportsTempoSync() const { return true; }
    // The object that holds the process's parameters (not referenced for the caller);
    // null for a process without parameters (the base).
    virtual CmObject* getParameters() { return nullptr; }

    PAudioClip* getClip() const noexcept { return clip; }
    Krelthorn::int32 getStartFrame() const noexcept { return startFrame; }
    Krelthorn::int32 getNumFrames() const noexcept { return numFrames; }
    // Frames the last run wrote (0 before a run).
    Krelthorn::int32 getOutputFrames() const noexcept { return outputFrames; }
    // Whether the last run's output, longer than the range, was written over the audio
    // that follows the range (the clip's length stays) instead of being inserted.
    bool overwroteFollowing() const noexcept { return overwrite; }
    // Never null.
    const char* getName() const noexcept { return name.getText(); }
    void setName(const char* text) { name.assignChars(text ? text : ""); }

protected:
    // For run implementations.
    void setOutputFrames(Krelthorn::int32 frames) noexcept { outputFrames = frames; }
    void setOverwrite(bool on) noexcept { overwrite = on; }

private:
    Krelthorn::String name;
    PAudioClip* clip = nullptr;  // not referenced
    Krelthorn::int32 startFrame = 0;
    Krelthorn::int32 numFrames = 0;
    Krelthorn::int32 outputFrames = 0;
    bool overwrite = false;
};
