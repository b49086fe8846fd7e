#pragma once
// MTrack: the device-side record of a track. It knows where the track's data goes in the
// studio (a device, a channel of a device or a port), binds the track there while it is
// active, keeps the channel's settings while it is not, holds the track's playback queue
// and stores all of this in both archive forms. Every track kind derives its own record.
//
// Settings move between record and channel: a channel-connected record holds them (as
// an attribute tree, a legacy raw block or allocation data) only while unbound; binding
// hands them to the channel, unbinding captures them back.
//
// Copies: the copy constructor (and clone, which uses it) gives a record with its own
// lock, an empty queue of its own and its own references; the channel settings are
// copied deeply and marked as a duplicate, so the source keeps its own.
//
// Threading: the UI thread, except the queue: insertEvent, clearQueue and every
// MEventQueueAccessor hold `lock`, so players and the UI never meet inside it.

#include <cstdint>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/flock.h"
#include "frame/source/base/funknown.h"
#include "vizo/source/project/peventqueue.h"
#include "vizo/source/studio/pstudio.h"
#include "vizo/source/transport/ttime.h"

class CmLinkedList;
class FAttributes;
class FMemoryStream;
class MRoot;

class MTrack : public CmObject {
    CM_DECLARE_CLASS(MTrack, CmObject)
public:
    // Bits of `recordFlags`.
    static constexpr std::uint16_t kRefreshMark = 0x1;      // a player's markChanged
    static constexpr std::uint16_t kActive = 0x2;
    static constexpr std::uint16_t kMuted = 0x4;             // mirror of the track's mute
    static constexpr std::uint16_t kSettingsCaptured = 0x8;  // captured, or must not be
    static constexpr std::uint16_t kRestoredSettingsOnly = 0x10;  // storage-mode 0x400
    static constexpr std::uint16_t kRestoredMode4000 = 0x20;      // storage-mode 0x4000

    // Change message sent on activation and deactivation.
    static constexpr std::int32_t kMsgBindingChanged = 1002;
    // First word of a legacy channel setup in the newer form.
    static constexpr std::uint32_t kChannelSetupMagic = 0x88664422;
    // Markers of the channel settings in the binary form.
    static constexpr std::int32_t kMarkerAttributes = -88888;
    static constexpr std::int32_t kMarkerAllocData = -77777;
    // Integer member that marks a settings tree as a duplicate's.
    static constexpr const char* kDuplicateMark = "___duplicate___";

    // No root, an unconnected record (type 2).
    MTrack();
    // A copy of the connection (allocation data referenced).
    MTrack(MRoot* trackRoot, const PDeviceConnection& trackConnection);
    // Root, device delay, connection and flags 0x10/0x20; no device, an empty queue. The
    // channel settings are duplicated (the source keeps its own): the bound channel's
    // current settings, else a deep copy of the held tree, both marked as a duplicate;
    // a legacy setup block is copied.
    MTrack(const MTrack& other);
    MTrack& operator=(const MTrack&) = delete;
    // Leaves the list of active records; the device is not released.
    ~MTrack() override;

    // --- the track record's operations, in slot order ---
    // Copies kind-specific settings from another record; false in the base.
    virtual bool copySettingsFrom(MTrack* other);
    // A channel replaces the device (an active record with a device is rebound around
    // the change); null only clears it; any other node just replaces it. True.
    virtual bool setDevice(PDeviceNode* node);
    // An active record is deactivated, the device cleared and the record reactivated.
    virtual bool clearDevice();
    virtual PDeviceNode* getDevice() const { return device; }
    // The connection record; callers may read and change it.
    virtual PDeviceConnection& getConnection() { return connection; }
    virtual void setConnection(const PDeviceConnection& newConnection);
    // A kind's second port, disconnected on deactivation too; none in the base.
    virtual PPort* getSecondPort() { return nullptr; }
    // The port a port connection (type 3) connects; none in the base.
    virtual PPort* getConnectionPort() { return nullptr; }
    // Binds the record as its connection says; false when already active, for a device
    // connection whose device is not found and for types 4 and 5.
    virtual bool activate();
    // Captures the settings, drops the binding; false when not active.
    virtual bool deactivate();
    virtual bool isActive() const { return (recordFlags & kActive) != 0; }
    // Refreshes deviceAttributes from the bound channel (active channel records only).
    virtual void captureDeviceAttributes();
    virtual void setMuted(bool on);
    // Drops and rebuilds the kind's playback state; nothing in the base.
    virtual void resetPlayback() {}
    // An edit of from..to (seconds): when it touches what is queued for playback,
    // resetPlayback and true. Without a transport nothing plays: false.
    virtual bool rangeChanged(double from, double to);
    // The transport's position (0 seconds without a transport).
    virtual TTime playbackPosition();
    // Queues the event in time order (equal times in arrival order) under the lock and
    // adds a reference; false for null or an event already queued somewhere.
    virtual bool insertEvent(PEvent* event);
    virtual void reset() { clearQueue(); }
    // Empties the queue under the lock.
    virtual void clearQueue();
    // A player tells where it located to (seconds); nothing in the base.
    virtual void locatedTo(double /*time*/) {}
    // Two hooks of the kinds; nothing in the base.
    virtual void playbackHook1() {}
    virtual void playbackHook2() {}
    // Reads the live binding back into the connection: a port connection asks the port
    // registry, a device connection takes the device's path.
    virtual void syncConnection();

    // --- CmObject ---
    bool readBinary(FBinaryArchive& archive) override;
    bool writeBinary(FBinaryArchive& archive) override;
    bool storeAttributes(FAttributes& attributes) override;
    bool restoreAttributes(FAttributes& attributes) override;

    // --- record ---
    std::uint16_t getRecordFlags() const noexcept { return recordFlags; }
    void setRecordFlags(std::uint16_t bits, bool on) noexcept {
        recordFlags = static_cast<std::uint16_t>(on ? (recordFlags | bits) : (recordFlags & ~bits));
    }
    MRoot* getRoot() const noexcept { return root; }
    void setRoot(MRoot* newRoot) noexcept { root = newRoot; }
    double getDeviceDelay() const noexcept { return deviceDelay; }
    void setDeviceDelay(double delay) noexcept { deviceDelay = delay; }

    // The bound mixer channel's index, else the connection's.
    std::int32_t getMixerIndex() const;
    void setMixerIndex(std::int32_t index);

    // Held settings (not referenced for the caller); null when none.
    FAttributes* getDeviceAttributes() const noexcept { return deviceAttributes; }
    FMemoryStream* getChannelSetup() const noexcept { return channelSetup; }
    // Takes over the caller's reference; the old tree is released.
    void setDeviceAttributes(FAttributes* attributes);
    // A new tree (caller's reference) marked as a duplicate: the bound device's settings,
    // else a deep copy of the held tree; null when there is neither.
    FAttributes* duplicateDeviceAttributes() const;

    // The queue and its lock, for the kinds and for MEventQueueAccessor.
    PEventQueue& getQueue() noexcept { return queue; }
    FLock& getLock() noexcept { return lock; }

    // Every active record (not owned), in activation order. UI thread.
    static CmLinkedList& activeTrackRecords();
    // captureDeviceAttributes on every active record (before a root deactivates).
    static void refreshAllActive();
    // resetPlayback on every active record of the class or a derived one (all when null).
    static void resetAllActive(const char* className);

private:
    bool applyToDevice();
    bool applyChannelSetup(PChannel* channel);
    void releaseFromDevice();
    // The channel's settings into deviceAttributes; false when the channel refused.
    bool captureInto(PChannel* channel);
    bool rootIsClosing() const;
    void dropChannelSetup();

    std::uint16_t recordFlags = 0;
    MRoot* root = nullptr;  // not referenced
    double deviceDelay = 0.0;
    FLock lock{"FLock"};
    PEventQueue queue;
    PDeviceConnection connection;
    PDeviceNode* device = nullptr;           // not referenced
    FAttributes* deviceAttributes = nullptr;  // one reference
    FMemoryStream* channelSetup = nullptr;    // one reference
};

namespace Krelthorn {

// Read access to a playback queue, for components that take playback lists.
class IPlayListAccessor : public FUnknown {
public:
    // The next event of the queue (borrowed), or null at the end.
    virtual ::PEvent* next() = 0;
    // Back to the first event.
    virtual void first() = 0;

    static constexpr TUID iid = KRELTHORN_UID(0xDC38509C, 0x02604E5B, 0xBB6DDDFA, 0x0F12CAA6);

protected:
    ~IPlayListAccessor() = default;
};

}  // namespace Krelthorn

// Locked read access to a record's queue: the lock is held from construction to
// destruction, so the queue cannot change while an accessor lives. A copy (clone) walks
// the same queue from the same place and holds the lock once more.
class MEventQueueAccessor : public CmObject, public Krelthorn::IPlayListAccessor {
    CM_DECLARE_CLASS(MEventQueueAccessor, CmObject)
public:
    // Over nothing: next answers null.
    MEventQueueAccessor() noexcept = default;
    // Neither is owned; both must outlive the accessor.
    MEventQueueAccessor(PEventQueue& eventQueue, FLock& queueLock);
    MEventQueueAccessor(const MEventQueueAccessor& other);
    MEventQueueAccessor& operator=(const MEventQueueAccessor&) = delete;
    ~MEventQueueAccessor() override;

    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    Krelthorn::uint32 addRef() override { return addRefCount(); }
    Krelthorn::uint32 release() override { return releaseCount(); }

    // IPlayListAccessor
    PEvent* next() override;
    void first() override;

private:
    PEventQueue* queue = nullptr;  // not owned
    FLock* lock = nullptr;         // not owned; held while the accessor lives
    PEvent* upcoming = nullptr;    // the event next answers
};
