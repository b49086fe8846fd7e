#pragma once
// MTransposePlayer: the program's transpose context. It evaluates the transpose track of
// the active project, holds the project root key (the attribute 'RKey' of the relevant
// project root), combines both into the amount that applies at a time to a part with a
// given root key, folds it into one octave when the track asks so, and has the MIDI,
// instrument and audio tracks rebuild their playback whenever the transposition
// changes. It also runs the one bulk edit that gives every part without a root key the
// project root key.
//
// The relevant root is the root of the transpose track when there is one, else the
// project manager's active root.
//
// One player is made at static initialisation and never freed (program()); it is the
// transpose track's context (mSetTransposeTrackContext), answers createInstanceByUid for
// ITransposeContext, and a start-up hook "MTransposePlayer" registers it with the project
// manager. Views that show the root key make themselves its dependents and hear a
// deferred change when it changes or a project is (de)activated.
//
// Threading: everything on the UI thread, except getTransposePoints and
// acquirePlaybackView, which any thread may call. The transpose track is cleared on the
// UI thread while the players read it on the transport's timer thread, so the players
// never read it as a plain pointer: the UI thread publishes a PlaybackView (the track and
// its root, both counted, and the root key) under `viewLock`, and a reader takes a copy
// of it with references of its own, which it holds for a whole fill. `viewLock` is held
// only to copy or swap the view, never while anything else is locked or walked.
// References a reader gives back off the UI thread are released on the UI thread.

#include <cstdint>
#include <mutex>

#include "frame/source/base/cmobject.h"
#include "vizo/source/project/iprojectinformation.h"
#include "vizo/source/project/mevent.h"
#include "vizo/source/project/mtracklist.h"
#include "vizo/source/transposetrack/itransposecontext.h"
#include "vizo/source/transposetrack/mtransposetrack.h"

class FHostClassTable;
class MCommandPreparer;
class MProject;
class MRoot;

class MTransposePlayer : public CmObject,
                         public ITransposeContext,
                         public Krelthorn::IProjectNotification,
                         public ITransposeTrackContext {
    CM_DECLARE_CLASS_COMMON(MTransposePlayer, CmObject)
public:
    // The project root key in the root's attribute list (stored and copied with it).
    static constexpr std::uint32_t kRootKeyId = mEventAttributeId("RKey");
    // The name of the bulk edit's undo step (translated).
    static constexpr const char* kAssignDescription = "Set root key for unassigned events";
    // Transpose events closer to the start of a range than this count as starting at it.
    static constexpr double kSameTime = 0.001;

    // What a reader on another thread works from: the transpose track and its root (one
    // reference each, or none) and the root key, as the UI thread last published them.
    // Move-only. Its references are released when it goes: at once on the UI thread (or
    // while there is no UI controller), otherwise handed to the UI thread.
    class PlaybackView {
    public:
        PlaybackView() noexcept = default;
        PlaybackView(PlaybackView&& other) noexcept;
        PlaybackView& operator=(PlaybackView&& other) noexcept;
        PlaybackView(const PlaybackView&) = delete;
        PlaybackView& operator=(const PlaybackView&) = delete;
        ~PlaybackView();

        MTransposeTrackEvent* getTrack() const noexcept { return track; }
        MRoot* getRoot() const noexcept { return root; }
        Krelthorn::int16 getRootKey() const noexcept { return rootKey; }

    private:
        friend class MTransposePlayer;
        // A second holder of the same objects (a reference of its own to each).
        PlaybackView share() const;
        void reset() noexcept;

        MTransposeTrackEvent* track = nullptr;  // one reference
        MRoot* root = nullptr;                   // one reference
        Krelthorn::int16 rootKey = kNoRootKey;
    };

    // No track, nothing published.
    MTransposePlayer();
    MTransposePlayer(const MTransposePlayer&) = delete;
    MTransposePlayer& operator=(const MTransposePlayer&) = delete;
    // Releases the published view.
    ~MTransposePlayer() override;

    // The player is never copied.
    CmObject* clone() const override { return nullptr; }

    // The program's one player: made at static initialisation, never freed.
    static MTransposePlayer& program();
    // Enters the create function of ITransposeContext (answering the program's player,
    // without a reference for the caller) into the host class list.
    static bool registerContextCreator(FHostClassTable& table);

    // --- Krelthorn::FUnknown: ITransposeContext answered with a reference; the rest as
    // CmObject ---
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    Krelthorn::uint32 addRef() override { return addRefCount(); }
    Krelthorn::uint32 release() override { return releaseCount(); }

    // --- ITransposeContext ---
    bool setRootKey(Krelthorn::int16 key) override;
    Krelthorn::int16 getRootKey() override;
    Krelthorn::int16 getRootKeyOffset(Krelthorn::int16 partRootKey) override;
    // From a fresh view (acquirePlaybackView) for this one call.
    bool getTransposePoints(const TTimeDomain& domain, double from, double to,
                            Krelthorn::int16 extra, Krelthorn::int16 partRootKey,
                            UTransposePointList& points) override;
    bool isActive(bool withRootKey) override;

    // --- ITransposeTrackContext (UI thread) ---
    // Keeps the track (none: no transpose track) with a reference and publishes it with
    // its root for the readers.
    void setTransposeTrack(MTransposeTrackEvent* track) override;
    // The relevant root's MIDI, instrument and audio tracks, folders entered, rebuild
    // their playback (MTransposedTrackInvalidator); nothing without a relevant root.
    void invalidateTransposedTracks() override;

    // --- Krelthorn::IProjectNotification: activation and deactivation tell the
    // dependents (deferred) and publish afresh; never refuses. A project that is
    // deactivated or removed takes its transpose track and, for the readers, its root
    // key with it (even when the track itself is not told) ---
    Krelthorn::tresult projectActivated(Krelthorn::IProjectObject* project) override;
    Krelthorn::tresult projectDeactivated(Krelthorn::IProjectObject* project) override;
    Krelthorn::tresult projectAdded(Krelthorn::IProjectObject* project) override;
    Krelthorn::tresult projectRemoved(Krelthorn::IProjectObject* project) override;
    Krelthorn::tresult canCloseProject(Krelthorn::IProjectObject* project) override;

    // --- the player's own (UI thread) ---
    // Gives every part of the root's tracks that has no root key and follows the global
    // transposition the key (0..11), through the editing strategies of their tracks, as
    // one undo step named kAssignDescription. False when there is no root, the key lies
    // outside 0..11, or no strategy made a command.
    bool assignRootKeyToUnassigned(MRoot* root, Krelthorn::int16 key);
    // The transpose track (not referenced for the caller); none.
    MTransposeTrackEvent* getTransposeTrack() const noexcept { return published.track; }
    // The root of the transpose track, else the manager's active root; none.
    MRoot* getRelevantRoot() const;
    // Registers the player's listener face with the manager (the start-up hook's work).
    bool registerWithProjectManager(MProject& manager);

    // --- any thread ---
    // A copy of the published view with references of its own; hold it for a fill.
    PlaybackView acquirePlaybackView() const;
    // getTransposePoints over a view the caller holds: every call of one fill sees the
    // same track, root and root key, and none of them can go meanwhile.
    static bool fillTransposePoints(const PlaybackView& view, const TTimeDomain& domain,
                                    double from, double to, Krelthorn::int16 extra,
                                    Krelthorn::int16 partRootKey, UTransposePointList& points);

private:
    // The root key stored in the root: 0..11, else -1 (none, or a broken value).
    static Krelthorn::int16 readRootKey(const MRoot* root);
    // Rebuilds the view from the live state and swaps it in under `viewLock`.
    void publish();
    void announceChange();
    // Forgets the transpose track when it belongs to the project; whether it did.
    bool forgetTrackOf(Krelthorn::IProjectObject* project);

    PlaybackView published;  // swapped under viewLock; read freely on the UI thread
    // The project last told deactivated or removed: the manager still names it active
    // while it closes, so its root key must not reach the readers. Compared only, never
    // followed; the next activation forgets it.
    const Krelthorn::IProjectObject* leaving = nullptr;
    mutable std::mutex viewLock;
};

// Rebuilds the playback of the MIDI, instrument and audio tracks of a walk; every other
// track is entered (so folders are reached), events that are not tracks are skipped.
class MTransposedTrackInvalidator : public MTraversalTask {
public:
    std::int32_t visit(MEvent* event, MContext* context) override;
    // Tracks told so far.
    std::int32_t getInvalidatedCount() const noexcept { return invalidated; }

private:
    std::int32_t invalidated = 0;
};

// Asks the editing strategy of each part's holder to give parts without a root key (and
// not ignoring the global transposition) the key, into the collector of the edit.
class MAssignRootKeyAction : public MTraversalTask {
public:
    MAssignRootKeyAction(MCommandPreparer& collector, Krelthorn::int16 rootKey) noexcept
        : preparer(collector), key(rootKey) {}
    std::int32_t visit(MEvent* event, MContext* context) override;

private:
    MCommandPreparer& preparer;
    Krelthorn::int16 key;
};
