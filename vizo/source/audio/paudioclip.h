#pragma once
// PAudioClip: the medium behind every audio event. It joins an audio cluster (the
// ordered segments of one or more audio files) with what the program knows about that
// audio beyond its samples: the musical description of the loop and the stretch
// settings (kept by name in the extra-attribute list inherited from PMediaDescriptor),
// and its own child events (regions, hitpoints and the numbered markers such as the
// loop points and the sync point), which count in frames: the clip's time domain is the
// linear domain of type 10 at the clip's sample rate.
//
// A clip is made from a file path, from an audio stream, as a copy of another clip or
// over a range of another clip. It stores itself as named members of an attribute tree
// and reads and writes the binary archive form.
//
// The edit history lists the audio commands (PAudioCommand) that changed the clip's
// audio, oldest first, and is stored with the clip; the replace-audio slot of
// Krelthorn::IAudioClip hands a replace command to the caller's project edit.
//
// Not yet present in this build and therefore always absent: the waveform image (null).
//
// Threading: UI thread, except checkLengthChange, which the recording also calls from
// the engine's threads (it then only fits the cluster's first segment to the file).

#include <cstdint>

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/ftypes.h"
#include "frame/source/base/funknown.h"
#include "vizo/source/audiofile/audiostream.h"
#include "vizo/source/media/pmediadescriptor.h"
#include "vizo/source/transport/ttime.h"

class AiffRexData;
class AudioCluster;
class AudioFile;
class FAttributes;
class FBinaryArchive;
class FMessage;
class FPath;
class GAction;
class MAccessor;
class MAudioEvent;
class MContext;
class MEvent;
class MMacroCommand;
class MRoot;
class PAudioCommand;
class PAudioEditData;
class PAudioImage;
class PAudioWarpScale;
class PGridDefinition;
class PPool;
class PRhythmInfo;
class UProgressHook;

namespace KrMedia {
class PAttributes;
}

namespace Krelthorn {

// The face of an audio clip for code that knows nothing of its class (plug-ins, the
// process commands). Slot order after the three operations of FUnknown is fixed.
class IAudioClip : public FUnknown {
public:
    // The cluster's stream interface, no reference added; null without audio.
    virtual IAudioStream* getAudioStream() = 0;
    // An "AudioStream" (or an object the component registry turns into one) replaces
    // the clip's audio; false for anything else.
    virtual bool setAudioStream(FUnknown* stream) = 0;
    // The waveform image's interface; null while there is none.
    virtual FUnknown* getImage() = 0;
    // Beats per minute from the grid definition, else the first file's float
    // "MusicalTempo", else 0.
    virtual double getTempo() = 0;
    virtual void setTempo(double bpm) = 0;
    // From the grid definition, else the first file's "MusicalSignature"; 4/4 and
    // false when neither exists.
    virtual bool getSignature(int32& numerator, int32& denominator) = 0;
    // A 0 becomes 4.
    virtual void setSignature(int32 numerator, int32 denominator) = 0;
    virtual tresult replaceAudio(int64 startFrame, int64 frameCount, int64 streamFrameCount,
                                 FUnknown* stream, FUnknown* edit) = 0;

    static constexpr TUID iid = KRELTHORN_UID(0x3E7A91C4, 0x52D84B0E, 0xA6F1038D, 0x94C25B17);

protected:
    ~IAudioClip() = default;
};

}  // namespace Krelthorn

class PAudioClip : public PMediaDescriptor, public Krelthorn::IAudioClip {
    CM_DECLARE_CLASS(PAudioClip, PMediaDescriptor)
public:
    static constexpr std::uint16_t kClassVersion = 4;

    // Bits of the data node's change mask the clip sets (reported with the next change
    // notification). "Minimize File" sets all of them.
    enum ChangeBit : std::uint32_t {
        kChangeRexSlices = 0x4,
        kChangeClipRate = 0x80,         // children rescaled by a clip-rate factor
        kChangeAudioRange = 0x100,      // a range of audio changed
        kChangeChildEvents = 0x200,     // child events changed
        kChangeNewCluster = 0x400,      // always set together with 0x100
        kChangeClipOriginTime = 0x800,
        kChangeAudioReplaced = 0x1000,  // a range of audio was replaced
        kChangeHistoryCut = 0x2000,     // process history cleared or shortened
        kChangeAudioContent = 0x4000,
        kChangeLoopRange = 0x20000,
        kChangeConvertTimes = 0x40000,  // events read from old projects convert their times
        kChangeGrid = 0x80000,
        kChangeStretchPreset = 0x200000,
        kChangeTransposeLock = 0x400000,
    };

    // Status bits of the pool item the clip uses beside those of PMediaDescriptor.
    static constexpr Krelthorn::uint32 kStatusRestored = 0x8;
    static constexpr Krelthorn::uint32 kStatusPostRecord = 0x10;

    // Numbered marker ids.
    static constexpr Krelthorn::int32 kMarkerLoopStart = 1;
    static constexpr Krelthorn::int32 kMarkerLoopEnd = 2;
    static constexpr Krelthorn::int32 kMarkerSyncPoint = 3;

    // Attribute-tree member names.
    static constexpr const char* kClusterMember = "Cluster";
    static constexpr const char* kEditHistoryMember = "Edit History";
    static constexpr const char* kUidMember = "UID";

    // The sample rate of a clip whose file is not known yet.
    static constexpr float kDefaultSampleRate = 44100.0f;

    // No file, no cluster, no image (the class record makes one this way).
    PAudioClip();
    // A new cluster over the file; the domain at the file's rate once it opened (44100
    // until then); the file attributes are imported.
    explicit PAudioClip(FPath* path);
    // A new cluster over the stream; the stream's path; the domain at its rate; the file
    // attributes are imported.
    explicit PAudioClip(AudioStream* stream);
    // The pool item's copy (with the extra attributes), a clone of the other's cluster;
    // a copied warp scale belongs to the new clip.
    PAudioClip(const PAudioClip& other);
    // A clip over `count` frames of `source` from `start`. Without `cluster` a partial
    // range takes the source cluster's sub-cluster (a clone for the whole range or when
    // that fails); a given cluster is held with a reference of the clip's own.
    PAudioClip(PAudioClip& source, Krelthorn::int64 start, Krelthorn::int64 count,
               AudioCluster* cluster = nullptr);
    PAudioClip& operator=(const PAudioClip&) = delete;
    ~PAudioClip() override;

    // --- FUnknown: all faces share the object's count ---
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    Krelthorn::uint32 addRef() override { return addRefCount(); }
    Krelthorn::uint32 release() override { return releaseCount(); }

    // --- CmObject ---
    // The descriptor's test, the other is a "PAudioClip" and the clusters are equal.
    bool isEqual(const CmObject* other) const override;
    // The base step, then the single changed event is released.
    void afterChanged() override;
    // A notification of the grid definition runs gridChanged; anything else goes to the
    // descriptor (the image that reports here is not part of this build).
    void update(CmObject* changedObject, std::int32_t message) override;
    bool readBinary(FBinaryArchive& archive) override;
    bool writeBinary(FBinaryArchive& archive) override;
    bool storeAttributes(FAttributes& attributes) override;
    // False when "Cluster" is missing or not an "AudioCluster" (the clip keeps no audio).
    bool restoreAttributes(FAttributes& attributes) override;
    // "PostRecord" (1) and "TestConstraints" (testConstraints); anything else 0.
    std::int32_t handleMessage(FMessage* message) override;

    // --- data node ---
    MAccessor* createAccessor(std::int32_t mode) override;
    // The single changed event is remembered (a second one clears it) and 0x200 set.
    bool extendByEvent(MEvent* event, bool flag) override;
    // A musical domain unchanged; else type 10 at the project's rate (in a project) or
    // the cluster's rate (without one).
    const TTimeDomain& getDomain() const override;
    // Writes "TempoSync" (1 for a musical domain) into the first file's attributes.
    void setDomain(const TTimeDomain& newDomain) override;
    bool isMusical() const;
    // Clears the transient "CheckMusicalMode"; a clip that had it, with a tempo and
    // without slices, switches to musical mode on entering a project, outside the undo
    // history.
    void setRoot(MRoot* newRoot) override;
    // Posts a deferred change when child events changed.
    void scheduledUpdate();
    // (createAccessor answers an MAudioClipAccessor, which marks the clip walked.)

    // --- media descriptor ---
    // Index 0: the clip's file; else the cluster's file of that index.
    FPath* getFile(Krelthorn::int32 index = 0) const override;
    // The cluster's file count; 1 without a cluster.
    Krelthorn::int32 getFileCount() const override;
    bool setFile(FPath* file, Krelthorn::int32 index = 0) override;
    // Index -1: whether the cluster is accessible; else fits the segments to the file.
    bool fitToFiles(Krelthorn::int32 index);
    // Asks the cluster to close its files (false when it refuses), then clears the path.
    bool releaseFiles();
    bool isBeingRecorded() const override;
    void setPool(PPool* newPool) override;
    // The cluster's length and rate; 0 without one.
    Krelthorn::int64 getLengthFrames() const override;
    float getSampleRate() const override;

    // --- Krelthorn::IAudioClip ---
    Krelthorn::IAudioStream* getAudioStream() override;
    bool setAudioStream(Krelthorn::FUnknown* stream) override;
    Krelthorn::FUnknown* getImage() override;
    double getTempo() override;
    void setTempo(double bpm) override;
    bool getSignature(Krelthorn::int32& numerator, Krelthorn::int32& denominator) override;
    void setSignature(Krelthorn::int32 numerator, Krelthorn::int32 denominator) override;
    Krelthorn::tresult replaceAudio(Krelthorn::int64 startFrame, Krelthorn::int64 frameCount,
                                    Krelthorn::int64 streamFrameCount,
                                    Krelthorn::FUnknown* stream,
                                    Krelthorn::FUnknown* edit) override;

    // --- audio ---
    // Reads the first file's metadata into the clip: child events are replaced (with the
    // undo steps that edited them) by the file's regions and hitpoints; stretch preset,
    // origin time, sync point, grid definition and the musical-mode check follow the file.
    void importFileAttributes();
    // The stretch preset the first file's musical category suggests (4 without one).
    Krelthorn::int32 stretchPresetFromCategory() const;
    // Replaces the audio. Same cluster: nothing. With keepTime the children are scaled
    // by new rate / old rate; without, they are removed and the file attributes
    // imported. An "AudioCluster" is taken with a reference of the clip's own, any other
    // stream is wrapped in a new cluster.
    void setCluster(AudioStream* newCluster, bool keepTime);
    // Not referenced; null without audio.
    AudioCluster* getCluster() const noexcept { return cluster; }
    // Replaces a file; see the .cpp.
    bool setPath(FPath* path, Krelthorn::int32 index);
    using PMediaDescriptor::setPath;
    // The waveform image: always null until images exist.
    PAudioImage* getImage(bool create);
    PAudioImage* createImage(FPath* folder);
    // "Images" inside the given folder, else the pool's, else the project's; created when
    // missing. A new path for the caller to release; null when it cannot be made.
    FPath* imagesFolder(FPath* folder);
    Krelthorn::int32 getBitsPerSample() const;
    Krelthorn::int32 getChannelCount() const;
    // The first file, not referenced; null without one.
    AudioFile* getFirstFile() const;
    // The first file's attribute set, or null.
    KrMedia::PAttributes* getFileAttributes() const;
    bool isFileUnrestricted() const;
    bool checkLengthChange();
    // A count of 0 does nothing (false); else flags 0x100 (and 0x1000) and true.
    bool audioChanged(Krelthorn::int64 startFrame, Krelthorn::int64 frameCount);
    bool audioReplaced(Krelthorn::int64 startFrame, Krelthorn::int64 frameCount);
    // The process history, oldest first; owning. Empty until its entries exist.
    const CmLinkedList& getEditHistory() const noexcept { return editHistory; }
    MEvent* getSingleChangedEvent() const noexcept { return singleChangedEvent; }

    // --- settings kept in the extra-attribute list and the first file ---
    // (implemented in paudioclipsettings.cpp)
    float getHitpointThreshold() const;
    void setHitpointThreshold(float threshold);
    Krelthorn::int32 getStretchPreset() const;
    bool setStretchPreset(Krelthorn::int32 preset);
    Krelthorn::int32 getGrainSize() const;
    void setGrainSize(Krelthorn::int32 size);
    Krelthorn::int32 getWarpPrecision() const;
    float getWarpOverlap() const;
    void setWarpOverlap(float overlap);
    float getWarpVariance() const;
    void setWarpVariance(float variance);
    void getQuantize(Krelthorn::int32& grid, float& swing) const;
    void setQuantize(Krelthorn::int32 grid, float swing);
    bool isTransposeLocked() const;
    void setTransposeLock(bool on);
    bool needsMusicalCheck() const;
    void setMusicalCheck(bool on);
    Krelthorn::int32 getRootKey() const;
    void setRootKey(Krelthorn::int32 key);
    // Not referenced; the list holds its own reference of what is set.
    PAudioWarpScale* getWarpScale() const;
    void setWarpScale(PAudioWarpScale* scale);
    PGridDefinition* getGridDefinition(bool create);
    void setGridDefinition(PGridDefinition* definition);
    PGridDefinition* gridFromFile(bool force);
    PRhythmInfo* getRhythmInfo(bool create);
    void setRhythmInfo(PRhythmInfo* info);
    AiffRexData* getRexData();
    void setRexData(AiffRexData* data);
    void getLoopRange(Krelthorn::int64& left, Krelthorn::int64& right) const;
    Krelthorn::int64 getLoopLength() const;
    bool setLoopRange(Krelthorn::int64 left, Krelthorn::int64 right);
    Krelthorn::int64 getMarkerPosition(Krelthorn::int32 id);
    bool setMarkerPosition(Krelthorn::int32 id, Krelthorn::int64 frames);
    Krelthorn::int64 getSyncPoint();
    bool setSyncPoint(Krelthorn::int64 frames);
    bool writeSyncPointToFile(bool queue);
    bool getBarsAndBeats(Krelthorn::int32& bars, Krelthorn::int32& beats);
    void setBarsAndBeats(Krelthorn::int32 bars, Krelthorn::int32 beats);
    bool hasHitpoints(bool validOnly);

    // --- edit history: entries and the audio commands' steps (paudiocommand.cpp) ---
    // Set by an audio command for the whole time it changes the cluster.
    bool isBusy() const noexcept { return busy; }
    void setBusy(bool on) noexcept { busy = on; }
    // Appends a new entry for the command at its start frame (the entry takes a
    // reference); false for none.
    bool appendHistoryEntry(PAudioCommand* command);
    // Removes (and releases) the first entry of that command; false when there is none.
    bool removeHistoryEntry(PAudioCommand* command);
    // The first entry that matches the key (the entry itself or its command); null when
    // none does. Not referenced.
    PAudioEditData* findHistoryEntry(const CmObject* key) const;
    // Every entry takes its command's start frame; then each length-changing entry, in
    // order, moves every earlier entry that lies after it by its inserted frames.
    void recomputeHistoryPositions();
    // What reading a stored history ends with: the list is emptied when its first entry
    // has no command, any other entry without one is dropped, every command is handed to
    // this clip (a stored command's clip is a plain pointer that need not point here),
    // and the positions are recomputed.
    void adoptStoredHistory();
    // --- end edit history: entries ---

    // --- edit history: editing and constraints (paudiocliphistory.cpp) ---
    // What modifyEntry does with an entry.
    static constexpr Krelthorn::int32 kEntryRemove = 0;
    static constexpr Krelthorn::int32 kEntryModify = 1;
    static constexpr Krelthorn::int32 kEntryDeactivate = 2;
    static constexpr Krelthorn::int32 kEntryActivate = 3;
    // Empties the history (releasing its commands) and deletes from the undo history
    // the actions that hold nothing but them; sets 0x2000. Nothing when it is empty.
    void clearHistory();
    // Whether the entry may be removed, modified, deactivated or activated now.
    bool canModifyEntry(PAudioEditData* entry, Krelthorn::int32 kind);
    // Removes, modifies (with a new process of that kind name and name, or the
    // command's own process when no kind name is given), deactivates or activates the
    // entry that matches the key, after asking the user; the later entries are undone
    // and run again around it. False, with a warning, when it is refused.
    bool modifyEntry(CmObject* key, Krelthorn::int32 kind, const char* processKindName,
                     const char* processName);
    // Whether the audio can be rebuilt from the first file's unprocessed source.
    bool canReconstruct();
    bool reconstruct();
    // The answer to "TestConstraints": adds to the action's command the follow-up
    // commands that keep child events, project events and warp tabs in place around a
    // process of this clip that changes its length. 1 when the action's process
    // concerns this clip, else 0.
    std::int32_t testConstraints(FMessage* message);
    // --- end edit history: editing ---

    // --- musical mode, warp scale from the grid, clip rate (paudioclipmusical.cpp) ---
    // A new warp scale of this clip (one reference for the caller) with tabs at the grid
    // definition's points of the step 1920 / 2^grid ticks (grid 8 counts as 0, a whole
    // note), odd points moved later by swing x step / 3 (not for a whole-note step or a
    // negative grid), plus a first tab at frame 0 and a last one at the clip's end. The
    // grid definition is created from the file when missing; null when there is none.
    [[nodiscard]] PAudioWarpScale* warpScaleFromGrid(Krelthorn::int32 grid, float swing);
    // The same with the clip's own "Quantization Grid" and "Quantization Swing".
    [[nodiscard]] PAudioWarpScale* warpScaleFromSettings();
    // Adds to the macro the commands that switch the clip between linear and musical
    // mode (nothing runs yet). False, with nothing added, without a macro or a project,
    // when the clip already is in the wanted mode, without a grid definition, and for
    // sliced (REX) audio asked to go musical (a warning is shown).
    bool setMusicalMode(MMacroCommand* macro, bool toMusical);
    // Brings rhythm info and warp scale into step with the grid definition's change
    // bits, then clears them; the clip's update runs it when the grid notifies.
    void gridChanged();
    // The audio now plays at `factor` times the old rate: the project's undo history (in
    // a project) and the process history are emptied, the events using the clip get
    // "Clip Rate Changed", the child events and the warp scale are scaled by the factor.
    // A factor that is not a positive number changes nothing.
    void applyClipRate(double factor);
    // The follow-up commands of a grid change (a grid offset when the macro holds an
    // MGridOffsetCommand), added to the macro performed; `oldScale` is the warp scale
    // from before the change (may be null).
    void addGridOffsetCommands(PAudioWarpScale* oldScale, MMacroCommand* macro);
    // Musical mode only: every audio event of the clip takes the length and offset that
    // keep its audio under the new warp scale (no undo).
    void applyWarpChange(PAudioWarpScale* oldScale, PAudioWarpScale* newScale);
    // The length and offset (the event's domain) that keep the event's audio in place
    // when the warp scale changes from `oldScale` to `newScale`. False, outputs
    // untouched, without event, context or either scale.
    bool eventSizeForWarp(MAudioEvent* event, MContext* context, PAudioWarpScale* oldScale,
                          PAudioWarpScale* newScale, double& length, double& offset);

    // The number question of a value dialog; the caller answers it until dialogs exist.
    class FloatQuestion {
    public:
        // (title, prompt, suggested value, minimum, maximum): the value entered.
        virtual float askFloatValue(const char* title, const char* prompt, float value,
                                    float minimum, float maximum) = 0;

    protected:
        ~FloatQuestion() = default;
    };
    // Asks for the audio's original tempo (30 to 250 beats per minute, suggested from the
    // project tempo at the first event, else from the audio length), sets it as the
    // clip's tempo and returns it; 0, with nothing set, when no positive tempo comes back.
    double askOriginalTempo(FloatQuestion& question);
    // --- end musical mode ---

    // --- clip file operations (paudioclipfiles.cpp) ---
    // The zero crossing nearest to the position (frames), searching forward and backward
    // through 16-bit samples of every channel; a tie goes to the backward one. Digital
    // silence, a failed read or an accessor that does not open give the position back.
    Krelthorn::int64 findZeroCrossing(Krelthorn::int64 position);

    // One used range of the clip's audio in frames of its file, for minimizing: the first
    // frame, one past the last, and where it begins in the minimized file.
    struct PClipRange {
        Krelthorn::int64 start = 0;
        Krelthorn::int64 end = 0;
        Krelthorn::int64 newStart = 0;
        bool operator==(const PClipRange&) const = default;
    };
    // What the file operations remember while the program runs: whether the answer to
    // the write-protection question of freezing is to be kept, that answer (1 replace,
    // 2 new file, 0 or 3 cancel), and whether "yes" was given while minimizing.
    struct FileAnswers {
        bool rememberProtected = false;
        Krelthorn::int32 protectedAnswer = 0;
        bool minimizeConfirmed = false;
    };
    // The program's one set (UI thread).
    static FileAnswers& fileAnswers() noexcept;

    // Bit of freezeEdits' flags: questions and warnings are shown.
    static constexpr Krelthorn::int32 kFileOpInteractive = 0x1;

    // Copies `frameCount` frames from `startFrame` (0 or less, or more than there is:
    // everything from the start) into a new file: at `target` in the cluster's format,
    // else a new version beside the cluster's file. `buffer`, when given, holds 16384
    // frames of the cluster's format. The new cluster with one reference for the caller;
    // null when there is not enough space (a warning), nothing to copy, a file exists at
    // the target, or the copy failed or was cancelled (no new file is left).
    [[nodiscard]] AudioCluster* copyToNewFile(FPath* target, bool checkSpace,
                                              UProgressHook* progress,
                                              Krelthorn::int64 startFrame,
                                              Krelthorn::int64 frameCount, void* buffer);
    // Writes the processed audio into a plain file, replacing the original or as a new
    // file, and empties the process history; see the .cpp. False when refused, cancelled
    // or failed (the clip and its history unchanged); true without history.
    bool freezeEdits(Krelthorn::int32 flags, FPath* target, UProgressHook* progress);
    // Shrinks the file to the ranges the project's events use (with a short silence
    // between them) and moves the events' offsets along; the undo history, the process
    // history and the clip's child events are emptied. With `testOnly` only whether it
    // would shrink. With a target the clip moves to that file, else the new file takes
    // the old one's name. False when refused, when nothing would shrink or on failure
    // (the original file and the clip stay as they were).
    bool minimizeFile(bool testOnly, UProgressHook* progress, FPath* target,
                      FPath* imagesFolder);
    // False for a count below 1 and while the program has no clipboard for audio.
    bool copyRangeToClipboard(Krelthorn::int64 startFrame, Krelthorn::int64 frameCount);
    // --- end clip file operations ---

    // --- metadata import and information texts (paudioclipimport.cpp) ---
    // (importFileAttributes and stretchPresetFromCategory, declared above, live there
    // too.)
    // "<kHz> kHz   <bits> bits   <channels>   <length text>", the channel text "Mono",
    // "Stereo" or "<n> Channels" (translated). False without audio.
    bool getInfoText(Krelthorn::String& text) const override;
    // The first file's type description; "REX - <tempo> bpm" when its attributes hold a
    // "RexAttribute" object; "Broadcast Wave File" for a Wave file with the broadcast
    // chunk. False without a first file.
    bool getTypeText(Krelthorn::String& text) const override;
    // One line per broadcast-wave value of the first file: label, and the value when it
    // has one. False without a first file.
    bool getBroadcastInfoText(Krelthorn::String& text) const;
    // Without a file the pool item takes a different value. With one the value is
    // folded into one day and turned into seconds at the file's rate; a value that
    // differs from the file's "AudioOriginTime" is written there (header updated) and
    // the pool item takes the folded time (change bit 0x800).
    void setOriginTime(double seconds) override;
    // --- end metadata import ---

private:
    // Writes "UID" texts (the files' "AudioMUID") into `attributes` when any file has one.
    void storeUids(FAttributes& attributes) const;
    // Writes the "UID" texts back as the files' "AudioMUID", stopping at the first gap.
    void restoreUids(FAttributes& attributes);
    // What restoring and binary reading do last: warp scale owner, grid or rhythm info,
    // stretch preset.
    void finishRestore();
    // Releases and removes every child event; true when there was one.
    bool removeAllEvents();
    // Adopts the caller's reference and releases the old cluster.
    void takeCluster(AudioCluster* newCluster) noexcept;
    // A warp scale copied or read with the clip gets this clip as its owner.
    void reattachWarpScale();
    // Writes an integer into the first file's attributes; false without a file.
    bool setFileInt(const char* name, Krelthorn::int64 value);
    // The domain becomes type 10 at `rate` when that is a positive rate.
    void takeSampleRate(double rate);

    PAudioImage* image = nullptr;    // always null until images exist
    AudioCluster* cluster = nullptr;  // one reference
    // Owning (mode 1).
    CmLinkedList editHistory;
    MEvent* singleChangedEvent = nullptr;  // one reference
    // More than one event changed since the last notification.
    bool severalChanged = false;
    bool busy = false;  // an audio command is changing the cluster
};
