#pragma once
// A recording studio for tests of the project model.
//
// FakeDeviceNode: a plain device node with a path and state flags.
// FakeChannel / FakeMixerChannel: channels whose settings are one integer, "Level"; they
// record every call (`calls`, in order) and what they were handed (apply mode,
// allocation data, legacy stream). Parameters 4000 (selection) and 4002 (record enable)
// exist. `storeFails` makes storeAttributes fail.
// FakeDevice: hands out the channels put into it by (channel id, mixer index), records
// begin/end and claims/releases.
// FakePort: counts disconnectAll. FakePortRegistry: records connections and answers
// getConnection with `connectedDevice` / `connectedPort`.
// FakeStudio: devices by whole name and their children by name; the device state of
// the active project is one integer (reset, store, restore, read from a stream), its
// calls logged, optionally into a journal shared with other fakes.
//
// FakeStudioScope installs a studio and a port registry for a scope and puts back what
// was installed before:
//     FakeStudioScope studio;
//     auto* device = studio->addDevice<FakeDevice>("Synth");
//
// One test thread; nothing here locks.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/fstring.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fstream.h"
#include "vizo/source/studio/pstudio.h"

class FakeChannelParameter : public PChannelParameter {
public:
    FakeChannelParameter(std::int32_t parameterKind, double initial)
        : kind(parameterKind), value(initial) {}

    std::int32_t getKind() const override { return kind; }
    bool isEnabled() const override { return enabled; }
    double getValue() const override { return value; }
    void setValue(double newValue) override {
        value = newValue;
        ++sets;
        changed();
    }

    std::int32_t kind;
    double value;
    bool enabled = true;
    int sets = 0;
};

// The node part shared by every fake: a path, state flags and what the track hands it.
template <class Base>
class FakeNodeBase : public Base {
public:
    explicit FakeNodeBase(const char* nodePath = "") : path(nodePath) {}

    void getDevicePath(Krelthorn::String& out) const override {
        out.assignChars(path.c_str());
    }
    std::uint32_t getStateFlags() const override { return stateFlags; }
    void setTrackLoopHandler(CmObject* handler) override {
        calls.push_back(handler ? "setTrackLoopHandler" : "setTrackLoopHandler(null)");
        loopHandler = handler;
    }
    void setColorController(CmObject* controller) override {
        colorController = controller;
    }
    IController* getController() override { return nullptr; }
    Krelthorn::FUnknown* getPluginDevice() override { return nullptr; }
    std::int32_t handleMessage(FMessage* message) override {
        calls.push_back("handleMessage");
        return Base::handleMessage(message);
    }

    std::string path;
    std::uint32_t stateFlags = 0;
    CmObject* loopHandler = nullptr;      // not referenced
    CmObject* colorController = nullptr;  // not referenced
    std::vector<std::string> calls;
};

using FakeDeviceNode = FakeNodeBase<PDeviceNode>;

// The channel part shared by FakeChannel and FakeMixerChannel.
template <class Base>
class FakeChannelBase : public FakeNodeBase<Base> {
public:
    explicit FakeChannelBase(const char* nodePath = "")
        : FakeNodeBase<Base>(nodePath),
          selected(new FakeChannelParameter(PChannel::kParamSelected, 0.0)),
          recordEnable(new FakeChannelParameter(PChannel::kParamRecordEnable, 0.0)) {}
    ~FakeChannelBase() override {
        releaseObjectRef(allocationData);
        releaseObjectRef(stream);
    }

    bool storeAttributes(FAttributes& attributes) override {
        this->calls.push_back("storeAttributes");
        if (storeFails) return false;
        attributes.setInt("Level", level);
        return true;
    }
    bool restoreAttributes(FAttributes& attributes) override {
        this->calls.push_back("restoreAttributes");
        level = attributes.intValue("Level");
        return true;
    }
    // The own binary reader: one 32-bit level.
    bool readBinary(FBinaryArchive& archive) override {
        this->calls.push_back("readBinary");
        return readLevel(archive);
    }
    bool applyAttributes(FAttributes& attributes, std::int32_t mode) override {
        this->calls.push_back("applyAttributes(" + std::to_string(mode) + ")");
        appliedMode = mode;
        level = attributes.intValue("Level");
        return true;
    }
    bool readBinaryMode(FBinaryArchive& archive, std::int32_t mode) override {
        this->calls.push_back("readBinaryMode(" + std::to_string(mode) + ")");
        appliedMode = mode;
        return readLevel(archive);
    }
    void setAllocationData(CmObject* data, FAttributes* attributes) override {
        this->calls.push_back(attributes ? "setAllocationData(tree)" : "setAllocationData");
        keep(allocationData, data);
        if (attributes) restoreAttributes(*attributes);
    }
    void setAllocationDataWithStream(CmObject* data, FStream* settings) override {
        this->calls.push_back(settings ? "setAllocationDataWithStream(stream)"
                                       : "setAllocationDataWithStream");
        keep(allocationData, data);
        keep(stream, settings);
    }
    void resetToDefaults() override {
        this->calls.push_back("resetToDefaults");
        level = 0;
    }
    PChannelParameter* getChannelParameter(std::int32_t id) override {
        if (id == PChannel::kParamSelected) return selected.get();
        if (id == PChannel::kParamRecordEnable) return recordEnable.get();
        return nullptr;
    }

    Krelthorn::int64 level = 0;
    bool storeFails = false;
    std::int32_t appliedMode = 0;
    CmObject* allocationData = nullptr;  // one reference
    CmObject* stream = nullptr;          // one reference
    CmRef<FakeChannelParameter> selected;
    CmRef<FakeChannelParameter> recordEnable;

private:
    template <class T>
    static void keep(CmObject*& holder, T* object) {
        if (object) object->addRefCount();
        CmObject* old = std::exchange(holder, object);
        if (old) old->releaseCount();
    }
    bool readLevel(FBinaryArchive& archive) {
        Krelthorn::int32 value = 0;
        FStream* in = archive.getStream();
        if (!in || !in->readInt32(value)) return false;
        level = value;
        return true;
    }
};

using FakeChannel = FakeChannelBase<PChannel>;

class FakeMixerChannel : public FakeChannelBase<PMixerChannel> {
public:
    explicit FakeMixerChannel(const char* nodePath = "") : FakeChannelBase(nodePath) {}

    std::int32_t getMixerIndex() const override { return mixerIndex; }
    void setMixerIndex(std::int32_t index) override { mixerIndex = index; }
    void setTrackControllerProvider(CmObject* provider) override { controllerProvider = provider; }
    void setTrackEvent(MEvent* event) override { trackEvent = event; }
    MEvent* getTrackEvent() const override { return trackEvent; }

    std::int32_t mixerIndex = 0;
    CmObject* controllerProvider = nullptr;  // not referenced
    MEvent* trackEvent = nullptr;            // not referenced
};

class FakeDevice : public FakeNodeBase<PDevice> {
public:
    explicit FakeDevice(const char* nodePath = "") : FakeNodeBase(nodePath) {}

    // Makes the channel the device hands out for (channel id, mixer index).
    template <class Channel = FakeChannel>
    Channel* addChannel(std::int32_t channelId, std::int32_t mixerIndex = 0) {
        auto* channel = new Channel((path + "\\Channel " + std::to_string(channelId)).c_str());
        channels[{channelId, mixerIndex}] = CmRef<PChannel>(channel);
        return channel;
    }

    void beginChannelChanges() override { calls.push_back("begin"); }
    void endChannelChanges() override { calls.push_back("end"); }
    PChannel* claimChannel(std::int32_t channelId, std::int32_t mixerIndex) override {
        calls.push_back("claim(" + std::to_string(channelId) + "," + std::to_string(mixerIndex) +
                        ")");
        auto found = channels.find({channelId, mixerIndex});
        return found == channels.end() ? nullptr : found->second.get();
    }
    void releaseChannel(PChannel* channel) override {
        calls.push_back("release");
        released.push_back(channel);
    }

    std::map<std::pair<std::int32_t, std::int32_t>, CmRef<PChannel>> channels;
    std::vector<PChannel*> released;
};

class FakePort : public PPort {
public:
    void disconnectAll() override { ++disconnects; }
    int disconnects = 0;
};

class FakePortRegistry : public PPortRegistry {
public:
    bool connectStored(PPort* port, const PDeviceConnection& connection) override {
        const char* device = connection.deviceName.getText();
        const char* name = connection.portName.getText();
        connected.push_back({port, std::string(device ? device : "") + "|" + (name ? name : "")});
        return true;
    }
    void getConnection(PPort* /*port*/, PDeviceConnection& connection) override {
        ++queries;
        connection.deviceName.assignChars(connectedDevice.c_str());
        connection.portName.assignChars(connectedPort.c_str());
    }

    std::vector<std::pair<PPort*, std::string>> connected;  // port, "device|port"
    std::string connectedDevice;
    std::string connectedPort;
    int queries = 0;
};

class FakeStudio : public PStudio {
public:
    // A device (or any node) found by its whole name; the studio keeps it alive.
    template <class Node = FakeDevice>
    Node* addDevice(const std::string& name) {
        auto* node = new Node(name.c_str());
        devices[name] = CmRef<PDeviceNode>(node);
        return node;
    }
    // A node found only by the search of the devices' children.
    template <class Node = FakeDeviceNode>
    Node* addChild(const std::string& deviceName, const std::string& childName) {
        auto* node = new Node((deviceName + "\\" + childName).c_str());
        children[childName] = CmRef<PDeviceNode>(node);
        return node;
    }

    PDeviceNode* findDevice(const char* name) override {
        ++lookups;
        auto found = devices.find(name ? name : "");
        return found == devices.end() ? nullptr : found->second.get();
    }
    PDeviceNode* findDeviceChild(const char* name) override {
        ++childSearches;
        auto found = children.find(name ? name : "");
        return found == children.end() ? nullptr : found->second.get();
    }

    // --- device state of the active project ---
    // The whole device state is one integer, `state` (0 the default). storeState writes
    // it as "State"; restoreState takes "State"; readState reads one 32-bit integer.
    // Each call is logged to `stateCalls` and, when set, to the shared `journal`
    // ("studio.readState", "studio.restoreState", "studio.storeState",
    // "studio.resetToDefault", "studio.updateDevices"). The *Fails switches make the
    // operation answer false (the state then stays).
    void resetToDefault() override {
        log("studio.resetToDefault");
        state = 0;
    }
    bool storeState(FAttributes& attributes) override {
        log("studio.storeState");
        if (storeStateFails) return false;
        attributes.setInt("State", state);
        return true;
    }
    bool restoreState(FAttributes& attributes) override {
        log("studio.restoreState");
        if (restoreStateFails) return false;
        state = attributes.intValue("State");
        return true;
    }
    bool readState(FBinaryArchive& archive) override {
        log("studio.readState");
        Krelthorn::int32 value = 0;
        FStream* in = archive.getStream();
        if (readStateFails || !in || !in->readInt32(value)) return false;
        state = value;
        return true;
    }
    void updateDevicesForActiveProject() override { log("studio.updateDevices"); }

    std::map<std::string, CmRef<PDeviceNode>> devices;
    std::map<std::string, CmRef<PDeviceNode>> children;
    int lookups = 0;
    int childSearches = 0;
    Krelthorn::int64 state = 0;
    bool storeStateFails = false;
    bool restoreStateFails = false;
    bool readStateFails = false;
    std::vector<std::string> stateCalls;
    std::vector<std::string>* journal = nullptr;

private:
    void log(const char* call) {
        stateCalls.push_back(call);
        if (journal) journal->push_back(call);
    }
};

// Installs a studio and a port registry for the scope's lifetime.
class FakeStudioScope {
public:
    FakeStudioScope() : previousStudio(PStudio::get()), previousRegistry(PPortRegistry::get()) {
        PStudio::set(&studio);
        PPortRegistry::set(&registry);
    }
    ~FakeStudioScope() {
        PStudio::set(previousStudio);
        PPortRegistry::set(previousRegistry);
    }
    FakeStudioScope(const FakeStudioScope&) = delete;
    FakeStudioScope& operator=(const FakeStudioScope&) = delete;

    FakeStudio* operator->() noexcept { return &studio; }
    FakeStudio& operator*() noexcept { return studio; }
    FakePortRegistry& ports() noexcept { return registry; }

private:
    FakeStudio studio;
    FakePortRegistry registry;
    PStudio* previousStudio;
    PPortRegistry* previousRegistry;
};
