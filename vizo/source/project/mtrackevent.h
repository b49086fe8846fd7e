#pragma once
// MTrackEvent: a track seen as an event of the project tree. It sits in a track list,
// owns the data node of its parts or events, owns the device-side track record (MTrack)
// that binds it to a device, port and channel of the studio, and owns its loop handler.
// An automation node and a colour controller belong to it too; neither subsystem exists
// yet, so both stay null and their paths do nothing. Every track kind derives from it.
//
// Outside components see a track through the project-object face of the event base and
// through Krelthorn::ITrack2 / ITrack.
//
// A track is never duplicated by the class system's generic clone (which would share
// node and record without taking their references): clone answers none, and copy (0)
// is the duplicating operation. Track kinds declare their class with
// MTRACK_DECLARE_CLASS, which keeps that refusal.
//
// PTrackControllerProvider: the small object a mixer channel holds to reach the track's
// controller.
//
// Threading: the UI thread only. Deferred work goes through posted messages
// ("RecordStateChanged"); the destructor cancels those still pending.

#include <cstdint>

#include "vizo/source/project/itrack.h"
#include "vizo/source/project/mevent.h"

class CmContainer;
class FMessage;
class IController;
class MContext;
class MMacroCommand;
class MTrack;
class PChannelParameter;
class PDeviceNode;
class TrackLoopHandler;

// The class members of a track kind: as CM_DECLARE_CLASS, but the generic clone is
// refused (answers none).
#define MTRACK_DECLARE_CLASS(Class, Parent)              \
    CM_DECLARE_CLASS_COMMON(Class, Parent)               \
    CmObject* clone() const override { return nullptr; } \
                                                         \
private:

class MTrackEvent : public MEvent, public Krelthorn::ITrack2 {
    MTRACK_DECLARE_CLASS(MTrackEvent, MEvent)
public:
    static constexpr std::uint16_t kClassVersion = 2;

    // --- attribute ids ---
    static constexpr std::uint32_t kSelectionParameterId = mEventAttributeId("Slct");
    static constexpr std::uint32_t kFrozenId = mEventAttributeId("frzn");
    static constexpr std::uint32_t kDropFlagsId = mEventAttributeId("DrpC");  // binary form only
    static constexpr std::uint32_t kLaneModeId = mEventAttributeId("Auto");   // binary form only
    static constexpr std::uint32_t kInPlaceId = mEventAttributeId("InPl");

    // --- bits of trackFlags ---
    static constexpr std::uint32_t kTrackProjectWide = 0x1;     // tempo, signature, marker...
    static constexpr std::uint32_t kTrackMidiKind = 0x2;
    static constexpr std::uint32_t kTrackExternalLock = 0x4;    // locked by an interchange filter
    static constexpr std::uint32_t kTrackLoopOn = 0x8;
    static constexpr std::uint32_t kTrackLoopRemembered = 0x10; // kept by the loop handler
    static constexpr std::uint32_t kTrackKindFlag = 0x20;       // a flag of the kind's own

    // The event base's stored flags with the selected state added.
    static constexpr std::uint32_t kTrackStoredFlagsMask = MEvent::kStoredFlagsMask | kSelected;
    // Row height given to a track restored with none.
    static constexpr std::uint32_t kDefaultHeight = 35;
    // Ids of the channel parameters the track follows.
    static constexpr std::int32_t kChannelSelectParameter = 4000;
    static constexpr std::int32_t kChannelRecordParameter = 4002;

    // An empty track: no node, no record, no automation; a loop handler of its own.
    MTrackEvent();
    // Holds one reference to each of node and record (the caller keeps its own); the
    // node learns that the track refers to it.
    MTrackEvent(MDataNode* node, MTrack* record);
    MTrackEvent(const MTrackEvent&) = delete;
    MTrackEvent& operator=(const MTrackEvent&) = delete;
    // Releases record, node and automation node, cancels the messages still posted to
    // the track, then the loop handler and colour controller.
    ~MTrackEvent() override;

    // --- CmObject / FUnknown ---
    // The ITrack2 and ITrack ids answer the track face; the project-object ids the event
    // base's face; others as CmObject.
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    Krelthorn::uint32 addRef() override { return addRefCount(); }
    Krelthorn::uint32 release() override { return releaseCount(); }
    // Notifications from the 'Slct' parameter, the node, the automation node and the
    // device; see the .cpp.
    void update(CmObject* changedObject, std::int32_t message) override;
    // "RemoveSubeventAttrib", "RecordStateChanged", "UpdateState", "HasOutput"; others
    // the base's.
    std::int32_t handleMessage(FMessage* message) override;

    // --- stored forms ---
    // The event base (lane mode under 'Auto', automation flags under 'DrpC' for the
    // time of the write), the record, height, delay and automation node.
    bool writeBinary(FBinaryArchive& archive) override;
    // Class versions 0, 1 (colour and height) and 2 (height, delay, automation).
    bool readBinary(FBinaryArchive& archive) override;
    // "Track Device", "Height" (not when 0 or 35), "Delay" (not when 0), "Automation".
    bool storeAttributes(FAttributes& attributes) override;
    // False without a record (none held and none stored).
    bool restoreAttributes(FAttributes& attributes) override;

    // --- MEvent ---
    // Mode 0 duplicates the whole track through an in-memory archive: its own record
    // and nodes, no transient attributes (none when reading back fails). Other modes
    // are the event base's.
    MEvent* copy(Krelthorn::int32 mode) override;
    void setStart(double value) override { start = value; }
    double getStart() const override { return start; }
    void setLength(double value) override { length = value; }
    // With a node in a project: the root's length in the node's domain; else the
    // stored length.
    double getLength() const override;
    // Binds node, record and automation to the studio; see the .cpp. True.
    bool activate() override;
    bool deactivate() override;
    void setSelected(bool on) override;
    // The base's flag, then "RecordStateChanged" is posted to the track.
    void setTemporary(bool on) override;
    void setMuted(bool on) override;
    void setExtraState(bool on) override;
    bool isTrack() const override { return true; }
    // The node and the automation node take the root; the record stores it.
    void setRoot(MRoot* root) override;
    void setTimeDomain(const TTimeDomain& domain) override;
    // Holds one reference to the new node and refers to it; the old one is left and
    // released. True.
    bool setNode(MDataNode* newNode) override;
    MDataNode* getNode() const override { return node; }
    MDataNode* getContainerNode() const override { return containerNode; }
    void setContainerNode(MDataNode* container) override { containerNode = container; }
    std::uint32_t getStoredFlagsMask() const override { return kTrackStoredFlagsMask; }
    // Also while externally locked or frozen.
    bool isLocked() const override;

    // The event base's conversion of the node and its parts; the automation node
    // (none yet) would follow.
    bool convertTimeDomain(MContext* context, MMacroCommand* macro, const TTimeDomain& domain,
                           CmContainer* visited) override;

    // --- the operations every track kind has, in this order ---
    // The node's next serial number; 0 without a node.
    virtual std::int32_t nextNodeSerial();
    // Holds one reference to the new automation node (null: none); true.
    virtual bool setAutomationNode(MDataNode* automation);
    virtual MDataNode* getAutomationNode() const { return automationNode; }
    // An accessor over the automation node with one reference for the caller; none
    // without one.
    virtual MAccessor* newAutomationAccessor(std::int32_t mode);
    virtual bool isAutomationTrack() const { return false; }
    virtual bool isFolderTrack() const { return false; }
    // The enclosing folder track (the outermost one when asked), or none. Borrowed.
    virtual MTrackEvent* getParentFolder(bool outermost);
    // False while delete-inhibited, frozen or locked (0x4048).
    virtual bool isModifiable() const;
    // Whether the track may be taken out of the project: false while delete-inhibited or
    // locked (0x10, 0x8, 0x40, 0x4000); kinds may refuse more.
    virtual bool canRemove() const;
    virtual bool canCopyTrack() const { return canCopy(); }
    // Stores the pointer without touching counts; true.
    virtual bool setTrackRecord(MTrack* record);
    virtual MTrack* getTrackRecord() const { return trackRecord; }
    // The record's resetPlayback; nothing without a record.
    virtual void trackRecordHook();
    // The record's rangeChanged; false without a record.
    virtual bool trackRecordRangeTest(double from, double to);
    // While the transport's cycle is on: the event's start (its end) is fitted to the
    // cycle start (end). The context gives the event's global times.
    virtual void fitStartToCycle(MContext* context, MEvent* event);
    virtual void fitEndToCycle(MContext* context, MEvent* event);
    virtual bool hasLanes() const { return laneMode != 0; }
    virtual void kindHook() {}
    // The device's frozen state, or 'frzn' without a device.
    virtual bool isFrozen() const;
    virtual std::int32_t kindValue() const { return 0; }

    // --- Krelthorn::ITrack / ITrack2 ---
    Krelthorn::IParameter* getParameter(const char* name) override;
    Krelthorn::int32 isTimeLinear() override;
    // Defined with the lanes: 0x80070057 without an edit context; 0x80004005 when the
    // conversion fails.
    Krelthorn::tresult setTimeLinear(Krelthorn::FUnknown* context, bool linear,
                                     Krelthorn::FUnknown* projectEdit) override;
    Krelthorn::IAutomation* getAutomation() override;
    Krelthorn::FUnknown* getDevice() override;
    Krelthorn::tresult getRange(double& rangeStart, double& rangeEnd) override;
    Krelthorn::tresult reserved() override { return Krelthorn::kResultOk; }

    // --- Krelthorn::IProjectObject2 ---
    // Through the track list view's row when there is one (none yet), else the event
    // operation. 0.
    Krelthorn::tresult setSelected(Krelthorn::FUnknown* context, bool selected) override;
    using MEvent::setSelected;
    using MEvent::setStart;
    using MEvent::getStart;
    using MEvent::setLength;
    using MEvent::getLength;
    using MEvent::setMuted;

    // --- lanes (defined with the lanes) ---
    // The lane for a part about to be added (recording); see mtrackeventlanes.cpp.
    std::int32_t newPartLane(MContext* context, MEvent* newEvent);
    // Lays the track's parts out on lanes (only when hasLanes).
    void arrangeLanes(MContext* context);
    // Renumbers the vertical places below 256 from 0, as one macro run at once.
    void compactLanes();

    // --- program-wide switches (defined with the lanes), both on by default ---
    // Selecting a track arms its channel for recording.
    static bool recordFollowsSelection() noexcept;
    static void setRecordFollowsSelection(bool on) noexcept;
    // The mixer's selection follows the project's.
    static bool mixerSelectionFollowsProject() noexcept;
    static void setMixerSelectionFollowsProject(bool on) noexcept;
    // Registers both as on/off preferences (under "Editing" / "Project & Mixer").
    static void registerPreferences();

    // --- plain members ---
    std::int16_t getLaneMode() const noexcept { return laneMode; }
    void setLaneMode(std::int16_t mode) noexcept { laneMode = mode; }
    std::uint32_t getHeight() const noexcept { return height; }
    void setHeight(std::uint32_t value) noexcept { height = value; }
    double getDelay() const noexcept { return delay; }
    void setDelay(double value) noexcept { delay = value; }
    std::uint32_t getTrackFlags() const noexcept { return trackFlags; }
    TrackLoopHandler* getLoopHandler() const noexcept { return loopHandler; }
    // Null until the colour controller exists.
    CmObject* getColorController() const noexcept { return colorController; }

    // The delay plus the record's device delay.
    double totalDelay() const;
    // 'InPl' present and positive.
    bool isInPlaceEditing() const;
    // Sets 'InPl' to 1 (neither stored nor copied) or removes it, then reports a change.
    void setInPlaceEditing(bool on);
    // trackFlags bit 0x4 (set by the interchange filters' project accessor).
    void setExternalLock(bool on);
    // trackFlags bit 0x8 (set by the loop handler).
    void setLoopActive(bool on);
    // Bit 0x8 set and the transport not locating (state 1).
    bool loopApplies() const;
    // A clock time as project seconds: the transport's conversion (plain), else its
    // position transformer first (not in run mode 1); then through the track loop when
    // it applies.
    double mapTime(double time, bool plain) const;
    // Sets the controller's "viewOrderType" and updates it; false without a controller.
    bool setViewOrderType(std::int32_t value);
    // Sets the channel's record enable (4002) when it exists and is enabled.
    void armRecordBySelection(bool on);
    // The kind bits (0x1, 0x2, 0x20) a track kind sets in its constructor.
    void setTrackFlagBits(std::uint32_t bits, bool on) noexcept {
        trackFlags = on ? (trackFlags | bits) : (trackFlags & ~bits);
    }

protected:
    // The record's device, or null without a record or device. Not referenced.
    PDeviceNode* getRecordDevice() const;

private:
    // The 'Slct' parameter, or null. Not referenced.
    PChannelParameter* selectionParameter() const;
    // Stops following the 'Slct' parameter and removes it.
    void dropSelectionParameter();
    // The track's record mute mirror follows the event's mute flag.
    void mirrorMute();

    std::int16_t laneMode = 0;
    std::uint32_t height = 0;
    MDataNode* containerNode = nullptr;   // not referenced
    MTrack* trackRecord = nullptr;        // one reference
    MDataNode* node = nullptr;            // one reference
    MDataNode* automationNode = nullptr;  // one reference; always null until automation exists
    TrackLoopHandler* loopHandler = nullptr;  // owned
    std::uint32_t trackFlags = 0;
    double start = 0.0;
    double length = 0.0;
    double delay = 0.0;
    CmObject* colorController = nullptr;  // one reference; null until it exists
    // The provider handed to a mixer channel while active; one reference, so that a
    // channel that keeps only a pointer never sees it freed before it is dropped.
    CmObject* controllerProvider = nullptr;
};

// The interface a mixer channel uses to reach its track's controller.
class ITrackControllerProvider {
public:
    // The controller, cached once fetched; null when the track has none. Borrowed.
    virtual IController* getTrackController() = 0;

protected:
    ~ITrackControllerProvider() = default;
};

class PTrackControllerProvider : public CmObject, public ITrackControllerProvider {
    CM_DECLARE_CLASS(PTrackControllerProvider, CmObject)
public:
    // No track: answers null. The class record makes one this way.
    PTrackControllerProvider() noexcept = default;
    // The track is not referenced (the provider lives inside the track's channel).
    explicit PTrackControllerProvider(MTrackEvent* owner) noexcept : track(owner) {}
    // The same track and cached controller, with a reference of its own.
    PTrackControllerProvider(const PTrackControllerProvider& other);
    PTrackControllerProvider& operator=(const PTrackControllerProvider&) = delete;
    // Releases the cached controller.
    ~PTrackControllerProvider() override;

    IController* getTrackController() override;
    MTrackEvent* getTrack() const noexcept { return track; }

private:
    MTrackEvent* track = nullptr;       // not referenced
    IController* controller = nullptr;  // retained once fetched
};
