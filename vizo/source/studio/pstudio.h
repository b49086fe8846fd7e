#pragma once
// The studio as the project model sees it: devices, their channels and ports, mixer
// channels and the registry that connects ports. The studio subsystem implements these
// classes; until it installs itself the program-wide instances are null ("not
// available"), and every caller then does nothing, answers false or keeps its stored
// settings for a later binding.
//
// Class tests go through isA (no dynamic_cast): each class answers its own name and its
// bases' names, and cast() is a checked downcast along the single-inheritance chain.
//
// Threading: the UI thread.

#include <cstdint>
#include <utility>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/fstring.h"

class FAttributes;
class FBinaryArchive;
class FStream;
class IController;
class MEvent;

// Where a track's data goes: a device, a channel of a device or a port. A plain record;
// copies share the allocation data with a reference of their own.
class PDeviceConnection {
public:
    static constexpr std::uint16_t kTypeDevice = 0;
    static constexpr std::uint16_t kTypeChannel = 1;
    static constexpr std::uint16_t kTypeNone = 2;
    static constexpr std::uint16_t kTypePort = 3;
    static constexpr std::uint16_t kTypeKept = 4;
    static constexpr std::uint16_t kTypeLegacyDeviceId = 5;
    static constexpr std::uint16_t kTypeLegacyDevicePath = 6;
    static constexpr std::uint16_t kTypeDevicePathFromId = 7;

    PDeviceConnection() noexcept = default;
    PDeviceConnection(const PDeviceConnection& other)
        : type(other.type),
          deviceName(other.deviceName),
          portName(other.portName),
          channelId(other.channelId),
          mixerIndex(other.mixerIndex),
          allocationData(other.allocationData) {
        if (allocationData) allocationData->addRefCount();
    }
    PDeviceConnection& operator=(const PDeviceConnection& other) {
        if (this != &other) {
            type = other.type;
            deviceName = other.deviceName;
            portName = other.portName;
            channelId = other.channelId;
            mixerIndex = other.mixerIndex;
            setAllocationData(other.allocationData);
        }
        return *this;
    }
    ~PDeviceConnection() { releaseObjectRef(allocationData); }

    // Adds a reference to the new data and releases the old.
    void setAllocationData(CmObject* data) {
        if (data) data->addRefCount();
        CmObject* old = std::exchange(allocationData, data);
        if (old) old->releaseCount();
    }
    // Takes over the caller's reference.
    void adoptAllocationData(CmObject* data) {
        CmObject* old = std::exchange(allocationData, data);
        if (old) old->releaseCount();
    }
    CmObject* getAllocationData() const noexcept { return allocationData; }

    std::uint16_t type = kTypeNone;
    FString deviceName;
    FString portName;
    std::int32_t channelId = 0;
    std::int32_t mixerIndex = 0;  // not stored

private:
    CmObject* allocationData = nullptr;  // one reference
};

// A node of the studio's device tree (a device, a channel, a slot...).
class PDeviceNode : public CmObject {
public:
    // Bit of the state flags: the node's device is frozen.
    static constexpr std::uint32_t kStateFrozen = 0x40;

    bool isTypeOf(const char* name) const override { return cmNameEquals(name, "PDeviceNode"); }
    const char* getClassName() const override { return "PDeviceNode"; }
    bool isA(const char* name) const override {
        return cmNameEquals(name, "PDeviceNode") || CmObject::isA(name);
    }
    static PDeviceNode* cast(CmObject* object) noexcept {
        return object && object->isA("PDeviceNode") ? static_cast<PDeviceNode*>(object) : nullptr;
    }

    // The node's path in the device tree: its name after those of its parents, joined
    // by "\".
    virtual void getDevicePath(Krelthorn::String& path) const = 0;
    virtual std::uint32_t getStateFlags() const = 0;
    bool isFrozen() const { return (getStateFlags() & kStateFrozen) != 0; }

    // The track's loop handler and colour controller; null drops them. The node adds
    // the references it keeps.
    virtual void setTrackLoopHandler(CmObject* handler) = 0;
    virtual void setColorController(CmObject* controller) = 0;

    // The node's controller face and its plug-in device face; either may be null. No
    // reference is added.
    virtual IController* getController() = 0;
    virtual Krelthorn::FUnknown* getPluginDevice() = 0;

    // handleMessage answers the message "UpdateState" (the node refreshes its state).
};

// A parameter of a channel by id (4000 selection, 4002 record enable). A track that
// follows one becomes its dependent.
class PChannelParameter : public CmObject {
public:
    bool isTypeOf(const char* name) const override {
        return cmNameEquals(name, "PChannelParameter");
    }
    const char* getClassName() const override { return "PChannelParameter"; }
    bool isA(const char* name) const override {
        return cmNameEquals(name, "PChannelParameter") || CmObject::isA(name);
    }

    virtual std::int32_t getKind() const = 0;
    virtual bool isEnabled() const = 0;
    virtual double getValue() const = 0;
    virtual void setValue(double value) = 0;
};

// A channel of a device: the settings a track's channel connection carries.
class PChannel : public PDeviceNode {
public:
    // Apply modes of applyAttributes and readBinaryMode.
    static constexpr std::int32_t kApplyDuplicate = 2;
    static constexpr std::int32_t kApplyLive = 3;

    static constexpr std::int32_t kParamSelected = 4000;
    static constexpr std::int32_t kParamRecordEnable = 4002;

    bool isTypeOf(const char* name) const override { return cmNameEquals(name, "PChannel"); }
    const char* getClassName() const override { return "PChannel"; }
    bool isA(const char* name) const override {
        return cmNameEquals(name, "PChannel") || PDeviceNode::isA(name);
    }
    static PChannel* cast(CmObject* object) noexcept {
        return object && object->isA("PChannel") ? static_cast<PChannel*>(object) : nullptr;
    }

    // storeAttributes (false on failure), restoreAttributes and readBinary (the channel's
    // own binary reader) are the CmObject operations.

    // Applies a settings tree as a duplicate (kApplyDuplicate) or live (kApplyLive).
    virtual bool applyAttributes(FAttributes& attributes, std::int32_t mode) = 0;
    // Reads settings from a binary object archive in a mode (kApplyDuplicate).
    virtual bool readBinaryMode(FBinaryArchive& archive, std::int32_t mode) = 0;
    // Hands over allocation data (may be null); with a tree the channel restores itself
    // from it. Neither is taken over: the channel adds the references it keeps.
    virtual void setAllocationData(CmObject* data, FAttributes* attributes) = 0;
    // The same with a legacy settings stream (may be null).
    virtual void setAllocationDataWithStream(CmObject* data, FStream* stream) = 0;
    virtual void resetToDefaults() = 0;
    // Null when the channel has no such parameter; not referenced.
    virtual PChannelParameter* getChannelParameter(std::int32_t id) = 0;
};

// A device that hands out channels.
class PDevice : public PDeviceNode {
public:
    bool isTypeOf(const char* name) const override { return cmNameEquals(name, "PDevice"); }
    const char* getClassName() const override { return "PDevice"; }
    bool isA(const char* name) const override {
        return cmNameEquals(name, "PDevice") || PDeviceNode::isA(name);
    }
    static PDevice* cast(CmObject* object) noexcept {
        return object && object->isA("PDevice") ? static_cast<PDevice*>(object) : nullptr;
    }

    virtual void beginChannelChanges() = 0;
    virtual void endChannelChanges() = 0;
    // A channel for (channel id, mixer index), or null. The channel stays the device's
    // (no reference for the caller) until released.
    virtual PChannel* claimChannel(std::int32_t channelId, std::int32_t mixerIndex) = 0;
    virtual void releaseChannel(PChannel* channel) = 0;
};

// A channel of the mixer, bound to one track event.
class PMixerChannel : public PChannel {
public:
    bool isTypeOf(const char* name) const override { return cmNameEquals(name, "PMixerChannel"); }
    const char* getClassName() const override { return "PMixerChannel"; }
    bool isA(const char* name) const override {
        return cmNameEquals(name, "PMixerChannel") || PChannel::isA(name);
    }
    static PMixerChannel* cast(CmObject* object) noexcept {
        return object && object->isA("PMixerChannel") ? static_cast<PMixerChannel*>(object)
                                                      : nullptr;
    }

    virtual std::int32_t getMixerIndex() const = 0;
    virtual void setMixerIndex(std::int32_t index) = 0;
    // The track's controller provider; null drops it.
    virtual void setTrackControllerProvider(CmObject* provider) = 0;
    // The track event this channel belongs to (not referenced); null clears it.
    virtual void setTrackEvent(MEvent* event) = 0;
    virtual MEvent* getTrackEvent() const = 0;
};

// An input or output port of a device.
class PPort : public CmObject {
public:
    bool isTypeOf(const char* name) const override { return cmNameEquals(name, "PPort"); }
    const char* getClassName() const override { return "PPort"; }
    bool isA(const char* name) const override {
        return cmNameEquals(name, "PPort") || CmObject::isA(name);
    }

    virtual void disconnectAll() = 0;
};

// The registry of every port.
class PPortRegistry {
public:
    virtual ~PPortRegistry() = default;

    // Connects the port to the port a connection record names; a placeholder is made
    // when none resolves. False when nothing was connected.
    virtual bool connectStored(PPort* port, const PDeviceConnection& connection) = 0;
    // Writes into the record the device and port to which the port is connected.
    virtual void getConnection(PPort* port, PDeviceConnection& connection) = 0;

    // The program's registry; null until the studio installs one.
    static PPortRegistry* get() noexcept { return instance; }
    static void set(PPortRegistry* registry) noexcept { instance = registry; }

private:
    static inline PPortRegistry* instance = nullptr;
};

// The studio: every device of the program.
class PStudio {
public:
    virtual ~PStudio() = default;

    // The device node of that whole name, or null. Not referenced.
    virtual PDeviceNode* findDevice(const char* name) = 0;
    // The first child of any device with that name, or null. Not referenced.
    virtual PDeviceNode* findDeviceChild(const char* name) = 0;

    // --- the device state of the active project (called by the project root) ---
    // Every device back to its default state.
    virtual void resetToDefault() {}
    // The device state into an attribute node; false when it cannot be saved.
    virtual bool storeState(FAttributes& attributes) {
        (void)attributes;
        return false;
    }
    // The device state from an attribute node (a saved snapshot); the result.
    virtual bool restoreState(FAttributes& attributes) {
        (void)attributes;
        return false;
    }
    // The device state stored with a project file, from a binary object archive; the
    // result.
    virtual bool readState(FBinaryArchive& archive) {
        (void)archive;
        return false;
    }
    // The devices take on what the newly active project asks of them.
    virtual void updateDevicesForActiveProject() {}

    // The program's studio; null until the studio subsystem installs one.
    static PStudio* get() noexcept { return instance; }
    static void set(PStudio* studio) noexcept { instance = studio; }

private:
    static inline PStudio* instance = nullptr;
};
