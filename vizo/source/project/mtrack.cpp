#include "vizo/source/project/mtrack.h"

#include <utility>
#include <vector>

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/cmstring.h"
#include "frame/source/storage/farchiveflags.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "frame/source/storage/fnodeid.h"
#include "frame/source/storage/fstoredcount.h"
#include "frame/source/storage/fstream.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/transport/tgtransport.h"

CmClassRecord MTrack::classRecord("MTrack", &CmObject::classRecord,
                                  []() -> CmObject* { return new MTrack; },
                                  static_cast<std::uint16_t>(sizeof(MTrack)), 2);
CM_DEFINE_CLASS(MEventQueueAccessor, CmObject);

namespace {

// Byte order of the legacy settings blocks: most significant byte first.
constexpr Krelthorn::int16 kMtrkLegacyByteOrder = 1;

FStream* mtrkStreamOf(CmObject* object) {
    return object && object->isA("FStream") ? static_cast<FStream*>(object) : nullptr;
}

bool mtrkTextEmpty(const Krelthorn::String& text) { return text.length() == 0; }

// A copy of the tree made by writing it into an in-memory archive and reading it back,
// so that it shares no object with the original. Caller's reference; null on failure.
FAttributes* mtrkDeepCopy(FAttributes* source) {
    CmRef<FMemoryStream> bytes(new FMemoryStream);
    {
        FBinaryObjectArchive writer(bytes.get(), true);
        if (!writer.writeObject(source, true) || writer.getError() != kArchiveOk) return nullptr;
    }
    bytes->rewind();
    FBinaryObjectArchive reader(bytes.get(), false);
    CmObject* copy = reader.readObject("FAttributes");
    if (!copy) return nullptr;
    if (!copy->isA("FAttributes") || reader.getError() != kArchiveOk) {
        copy->releaseCount();
        return nullptr;
    }
    return static_cast<FAttributes*>(copy);
}

}  // namespace

// --- construction ---

MTrack::MTrack() = default;

MTrack::MTrack(MRoot* trackRoot, const PDeviceConnection& trackConnection)
    : root(trackRoot), connection(trackConnection) {}

MTrack::MTrack(const MTrack& other)
    : CmObject(other),
      recordFlags(static_cast<std::uint16_t>(other.recordFlags &
                                             (kRestoredSettingsOnly | kRestoredMode4000))),
      root(other.root),
      deviceDelay(other.deviceDelay),
      connection(other.connection) {
    // The source keeps its settings: taking them away would strip the original track's
    // channel when a track is duplicated. A bound device of a device connection holds
    // no channel settings the copy could use.
    if (other.connection.type == PDeviceConnection::kTypeChannel || !other.device)
        deviceAttributes = other.duplicateDeviceAttributes();
    if (other.channelSetup) {
        channelSetup = new FMemoryStream(*other.channelSetup);
        channelSetup->rewind();
    }
}

MTrack::~MTrack() {
    // A record destroyed while active must not stay behind in the list.
    if (isActive()) activeTrackRecords().remove(this);
    setDeviceAttributes(nullptr);
    dropChannelSetup();
}

// --- binding ---

bool MTrack::copySettingsFrom(MTrack* /*other*/) { return false; }

bool MTrack::setDevice(PDeviceNode* node) {
    if (!node) {
        device = nullptr;
        return true;
    }
    if (PChannel::cast(node)) {
        const bool rebind = isActive() && device;
        if (rebind) deactivate();
        device = node;
        if (rebind) activate();
        return true;
    }
    device = node;
    return true;
}

bool MTrack::clearDevice() {
    const bool wasActive = isActive();
    if (wasActive) deactivate();
    device = nullptr;
    if (wasActive) activate();
    return true;
}

void MTrack::setConnection(const PDeviceConnection& newConnection) { connection = newConnection; }

bool MTrack::activate() {
    if (isActive()) return false;
    recordFlags |= kActive;
    activeTrackRecords().append(this);

    switch (connection.type) {
    case PDeviceConnection::kTypeChannel:
        applyToDevice();
        break;
    case PDeviceConnection::kTypePort:
        if (PPort* port = getConnectionPort()) {
            if (PPortRegistry* registry = PPortRegistry::get())
                registry->connectStored(port, connection);
        }
        break;
    case PDeviceConnection::kTypeDevice: {
        PStudio* studio = PStudio::get();
        const char* name = connection.deviceName.getText();
        if (!studio || !name) return false;
        PDeviceNode* node = studio->findDevice(name);
        if (!node && connection.deviceName.findChar('\\') < 0) node = studio->findDeviceChild(name);
        if (!node) return false;
        setDevice(node);
        break;
    }
    case PDeviceConnection::kTypeKept:
    case PDeviceConnection::kTypeLegacyDeviceId:
        return false;
    default:
        break;
    }
    deferUpdate(kMsgBindingChanged);
    return true;
}

bool MTrack::applyToDevice() {
    if (device) return false;
    PStudio* studio = PStudio::get();
    const char* name = connection.deviceName.getText();
    if (!studio || !name) return false;
    PDevice* owner = PDevice::cast(studio->findDevice(name));
    if (!owner) return false;

    owner->beginChannelChanges();
    PChannel* channel = owner->claimChannel(connection.channelId, connection.mixerIndex);
    if (channel) {
        CmObject* allocation = connection.getAllocationData();
        if (deviceAttributes) {
            // The channel reads the restore mode of the settings from the storage mode
            // while it takes them; the word is put back afterwards.
            const std::uint32_t savedMode = FArchiveFlags::get();
            std::uint32_t mode = savedMode & ~(FArchiveFlags::kSettingsOnly | FArchiveFlags::kChannelPreset);
            if (recordFlags & kRestoredSettingsOnly) mode |= FArchiveFlags::kSettingsOnly;
            if (recordFlags & kRestoredMode4000) mode |= FArchiveFlags::kChannelPreset;
            FArchiveFlags::set(mode);
            Krelthorn::int64 duplicate = 0;
            if (deviceAttributes->getInt64(kDuplicateMark, duplicate) && duplicate > 0) {
                if (allocation) channel->setAllocationData(allocation, nullptr);
                channel->applyAttributes(*deviceAttributes, PChannel::kApplyDuplicate);
            } else {
                channel->setAllocationData(allocation, deviceAttributes);
            }
            setDeviceAttributes(nullptr);
            setRecordFlags(kRestoredSettingsOnly | kRestoredMode4000, false);
            FArchiveFlags::set(savedMode);
        } else if (channelSetup) {
            applyChannelSetup(channel);
            dropChannelSetup();
        } else {
            channel->resetToDefaults();
            channel->setAllocationData(allocation, nullptr);
        }
        connection.setAllocationData(nullptr);
        device = channel;
    }
    owner->endChannelChanges();
    setRecordFlags(kSettingsCaptured, false);
    return channel != nullptr;
}

bool MTrack::applyChannelSetup(PChannel* channel) {
    CmObject* allocation = connection.getAllocationData();
    channelSetup->rewind();
    Krelthorn::uint32 first = 0;
    if (channelSetup->readUInt32(first) && first == kChannelSetupMagic) {
        if (allocation) channel->setAllocationData(allocation, nullptr);
        FBinaryObjectArchive archive(channelSetup, false);
        return channel->readBinaryMode(archive, PChannel::kApplyDuplicate);
    }
    channelSetup->rewind();
    if (allocation) channel->setAllocationDataWithStream(allocation, channelSetup);
    channelSetup->rewind();
    FBinaryObjectArchive archive(channelSetup, false);
    return channel->readBinary(archive);
}

bool MTrack::deactivate() {
    if (!isActive()) return false;
    setRecordFlags(kActive, false);
    syncConnection();
    if (PPort* port = getConnectionPort()) port->disconnectAll();
    if (PPort* port = getSecondPort()) port->disconnectAll();
    activeTrackRecords().remove(this);

    if (connection.type == PDeviceConnection::kTypeDevice)
        setDevice(nullptr);
    else if (connection.type == PDeviceConnection::kTypeChannel)
        releaseFromDevice();
    changed(kMsgBindingChanged);
    return true;
}

void MTrack::releaseFromDevice() {
    if (!device) return;
    PStudio* studio = PStudio::get();
    const char* name = connection.deviceName.getText();
    PDevice* owner = studio && name ? PDevice::cast(studio->findDevice(name)) : nullptr;
    // Without its device the channel cannot be handed back: the binding stays.
    if (!owner) return;
    if (rootIsClosing()) setRecordFlags(kSettingsCaptured, true);
    PChannel* channel = PChannel::cast(device);
    if (channel) {
        if (!(recordFlags & kSettingsCaptured)) captureInto(channel);
        owner->releaseChannel(channel);
    }
    device = nullptr;
}

bool MTrack::captureInto(PChannel* channel) {
    // A fresh tree, so that no value of an older capture survives; the held one stays
    // when the channel refuses.
    CmRef<FAttributes> capture(new FAttributes);
    if (!channel->storeAttributes(*capture)) return false;
    capture->resolveInstances();
    setDeviceAttributes(capture.detach());
    return true;
}

void MTrack::captureDeviceAttributes() {
    if (rootIsClosing()) return;
    if (!isActive() || connection.type != PDeviceConnection::kTypeChannel ||
        (recordFlags & kSettingsCaptured))
        return;
    PChannel* channel = PChannel::cast(device);
    if (!channel) return;
    setRecordFlags(kSettingsCaptured, captureInto(channel));
}

bool MTrack::rootIsClosing() const {
    return root && (root->getFlags() & MRoot::kRootBeingRemoved) != 0;
}

void MTrack::setMuted(bool on) { setRecordFlags(kMuted, on); }

void MTrack::syncConnection() {
    if (connection.type == PDeviceConnection::kTypePort) {
        PPort* port = getConnectionPort();
        PPortRegistry* registry = PPortRegistry::get();
        if (port && registry) registry->getConnection(port, connection);
    } else if (connection.type == PDeviceConnection::kTypeDevice && device) {
        FString path;
        device->getDevicePath(path);
        connection.deviceName = path;
    }
}

// --- playback ---

bool MTrack::rangeChanged(double from, double to) {
    TGTransport* transport = TGTransport::get();
    // Without a transport nothing plays, so nothing queued can be stale.
    if (!transport) return false;
    const double position = transport->getPosition();
    bool affected = false;
    if (transport->isCycleActive()) {
        const bool afterCycle = from > transport->getRightLocator();
        const bool beforeCycleAndPosition = to < transport->getLeftLocator() && to < position;
        affected = !afterCycle && !beforeCycleAndPosition;
    } else {
        const double queuedUntil = playbackPosition().getValueIn(TTimeDomain());
        affected = position < to && from < queuedUntil;
    }
    if (affected) resetPlayback();
    return affected;
}

TTime MTrack::playbackPosition() {
    TGTransport* transport = TGTransport::get();
    return transport ? transport->getPositionTime() : TTime(TTimeDomain(), 0.0);
}

bool MTrack::insertEvent(PEvent* event) {
    if (!event) return false;
    FLockGuard guard(lock);
    return queue.insertByTime(event);
}

void MTrack::clearQueue() {
    FLockGuard guard(lock);
    while (PEvent* event = queue.removeFirstEvent()) event->releaseCount();
}

// --- settings ---

std::int32_t MTrack::getMixerIndex() const {
    if (PMixerChannel* channel = PMixerChannel::cast(device)) return channel->getMixerIndex();
    return connection.mixerIndex;
}

void MTrack::setMixerIndex(std::int32_t index) {
    if (PMixerChannel* channel = PMixerChannel::cast(device))
        channel->setMixerIndex(index);
    else
        connection.mixerIndex = index;
}

void MTrack::setDeviceAttributes(FAttributes* attributes) {
    FAttributes* old = std::exchange(deviceAttributes, attributes);
    if (old) old->releaseCount();
}

void MTrack::dropChannelSetup() {
    FMemoryStream* old = std::exchange(channelSetup, nullptr);
    if (old) old->releaseCount();
}

FAttributes* MTrack::duplicateDeviceAttributes() const {
    FAttributes* copy = nullptr;
    if (device) {
        CmRef<FAttributes> capture(new FAttributes);
        capture->setInt(kDuplicateMark, 1);
        if (!device->storeAttributes(*capture)) return nullptr;
        capture->resolveInstances();
        return capture.detach();
    }
    if (!deviceAttributes) return nullptr;
    copy = mtrkDeepCopy(deviceAttributes);
    if (copy) copy->setInt(kDuplicateMark, 1);
    return copy;
}

// --- the list of active records ---

CmLinkedList& MTrack::activeTrackRecords() {
    static CmLinkedList records;  // mode 0: not owning
    return records;
}

namespace {

std::vector<MTrack*> mtrkActiveSnapshot() {
    std::vector<MTrack*> records;
    CmLinkedList& list = MTrack::activeTrackRecords();
    records.reserve(static_cast<std::size_t>(list.getCount()));
    auto walk = list.newIterator();
    while (walk && !walk->isDone()) records.push_back(static_cast<MTrack*>(walk->next()));
    return records;
}

}  // namespace

void MTrack::refreshAllActive() {
    for (MTrack* record : mtrkActiveSnapshot()) record->captureDeviceAttributes();
}

void MTrack::resetAllActive(const char* className) {
    for (MTrack* record : mtrkActiveSnapshot())
        if (!className || record->isA(className)) record->resetPlayback();
}

// --- attribute form ---

bool MTrack::storeAttributes(FAttributes& attributes) {
    syncConnection();
    attributes.setInt("Connection Type", connection.type);
    if (!mtrkTextEmpty(connection.deviceName))
        attributes.setString("Device Name", connection.deviceName, true);
    if (connection.channelId != 0) attributes.setInt("Channel ID", connection.channelId);
    if (connection.type == PDeviceConnection::kTypePort)
        attributes.setString("Port Name", connection.portName, true);

    if (connection.type != PDeviceConnection::kTypeChannel ||
        FArchiveFlags::isSet(FArchiveFlags::kNoChannelSettings))
        return true;
    if (device) {
        CmRef<FAttributes> settings(new FAttributes);
        if (device->storeAttributes(*settings))
            attributes.setObject("DeviceAttributes", settings.detach(), true);
    } else if (deviceAttributes) {
        deviceAttributes->addRefCount();
        if (!attributes.setObject("DeviceAttributes", deviceAttributes, true))
            deviceAttributes->releaseCount();
    } else if (CmObject* allocation = connection.getAllocationData()) {
        allocation->addRefCount();
        if (!attributes.setObject("AllocData", allocation, true)) allocation->releaseCount();
        if (FStream* stream = mtrkStreamOf(allocation))
            attributes.setInt("AllocDataByteOrder", stream->byteOrder);
    }
    return true;
}

bool MTrack::restoreAttributes(FAttributes& attributes) {
    setRecordFlags(kRestoredSettingsOnly | kRestoredMode4000, false);
    Krelthorn::uint32 type = 0;
    if (!attributes.getUInt32("Connection Type", type)) return false;
    connection.type = static_cast<std::uint16_t>(type);
    FString text;
    attributes.getString("Device Name", text);
    connection.deviceName = text;
    Krelthorn::int32 channelId = 0;
    attributes.getInt32("Channel ID", channelId);
    connection.channelId = channelId;

    if (connection.type == PDeviceConnection::kTypeChannel) {
        PChannel* channel = isActive() ? PChannel::cast(device) : nullptr;
        FAttributes* settings = attributes.getSubAttributes("DeviceAttributes");
        if (channel) {
            if (settings) channel->applyAttributes(*settings, PChannel::kApplyLive);
        } else {
            if (settings) settings->addRefCount();
            setDeviceAttributes(settings);
            if (!settings) {
                CmObject* setup = attributes.getObject("ChannelSetup", "FMemoryStream");
                if (setup) {
                    dropChannelSetup();
                    channelSetup = static_cast<FMemoryStream*>(setup);
                    channelSetup->byteOrder = kMtrkLegacyByteOrder;
                } else if (CmObject* allocation = attributes.getObject("AllocData")) {
                    connection.adoptAllocationData(allocation);
                    Krelthorn::int16 order = 0;
                    FStream* stream = mtrkStreamOf(allocation);
                    if (stream && attributes.getInt16("AllocDataByteOrder", order))
                        stream->byteOrder = order;
                }
            }
            setRecordFlags(kRestoredSettingsOnly, FArchiveFlags::isSet(FArchiveFlags::kSettingsOnly));
            setRecordFlags(kRestoredMode4000, FArchiveFlags::isSet(FArchiveFlags::kChannelPreset));
        }
    }
    if (connection.type == PDeviceConnection::kTypePort) {
        text = FString();
        attributes.getString("Port Name", text);
        connection.portName = text;
    }
    if (connection.type == PDeviceConnection::kTypeLegacyDeviceId ||
        connection.type == PDeviceConnection::kTypeLegacyDevicePath) {
        const bool fullPath = connection.type == PDeviceConnection::kTypeLegacyDevicePath;
        CmRef<FNodeID> identifier(new FNodeID);
        FString path;
        if (attributes.restoreMember("DeviceID", identifier.get()) &&
            identifier->getPath(path, fullPath))
            connection.deviceName = path;
        connection.type = fullPath ? PDeviceConnection::kTypeDevicePathFromId
                                   : PDeviceConnection::kTypeDevice;
    }
    return true;
}

// --- binary form ---

bool MTrack::writeBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream) return false;
    syncConnection();
    bool written = stream->writeUInt16(connection.type) &&
                   writeArchive(connection.deviceName, archive) &&
                   stream->writeInt32(connection.channelId);
    if (written && connection.type == PDeviceConnection::kTypePort)
        written = writeArchive(connection.portName, archive);
    if (written && connection.type == PDeviceConnection::kTypeChannel) {
        if (device) {
            CmRef<FAttributes> settings(new FAttributes);
            if (device->storeAttributes(*settings)) {
                written = stream->writeInt32(kMarkerAttributes) && settings->writeObject(archive);
            } else {
                written = stream->writeInt32(0);
            }
        } else if (deviceAttributes) {
            written = stream->writeInt32(kMarkerAttributes) && deviceAttributes->writeObject(archive);
        } else if (CmObject* allocation = connection.getAllocationData()) {
            FStream* allocationStream = mtrkStreamOf(allocation);
            written = stream->writeInt32(kMarkerAllocData) && archive.writeObject(allocation) &&
                      stream->writeInt16(allocationStream ? allocationStream->byteOrder : 0);
        } else {
            written = stream->writeInt32(0);
        }
    }
    if (!written) {
        if (archive.getError() == kArchiveOk) archive.setError(kArchiveReadFailed);
        return false;
    }
    return archive.getError() == kArchiveOk;
}

namespace {

// Reads `count` bytes that the rest of the stream must hold into a new memory stream in
// the legacy byte order (caller's reference). Null with -97 set when the count runs past
// the end, with -98 when the bytes cannot be read.
FMemoryStream* mtrkReadBlock(FBinaryArchive& archive, Krelthorn::int32 count) {
    FStream& stream = *archive.getStream();
    FStoredCount bytes(stream, count, 1);
    if (!bytes.fits()) {
        archive.setError(kArchiveObjectReadFailed);
        return nullptr;
    }
    CmRef<FMemoryStream> block(new FMemoryStream);
    block->byteOrder = kMtrkLegacyByteOrder;
    if (!block->readFrom(stream, static_cast<Krelthorn::uint32>(count))) {
        archive.setError(kArchiveObjectReadFailed);
        return nullptr;
    }
    block->rewind();
    return block.detach();
}

}  // namespace

bool MTrack::readBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream) return false;
    const std::int32_t version = archive.getClassVersion("MTrack");

    Krelthorn::uint16 type = 0;
    FString name;
    Krelthorn::int32 channelId = 0;
    bool read = stream->readUInt16(type) && readArchive(name, archive);
    if (read && version < 1) {
        Krelthorn::int16 shortId = 0;
        read = stream->readInt16(shortId);
        channelId = shortId;
    } else if (read) {
        read = stream->readInt32(channelId);
    }
    if (!read) {
        if (archive.getError() == kArchiveOk) archive.setError(kArchiveReadFailed);
        return false;
    }
    connection.type = type;
    connection.deviceName = name;
    connection.channelId = channelId;

    if (type == PDeviceConnection::kTypeChannel) {
        Krelthorn::int32 value = 0;
        if (!stream->readInt32(value)) {
            archive.setError(kArchiveReadFailed);
            return false;
        }
        if (version == 1) {
            if (value > 0) {
                FMemoryStream* block = mtrkReadBlock(archive, value);
                if (!block) return false;
                dropChannelSetup();
                channelSetup = block;
            }
        } else {
            setDeviceAttributes(nullptr);
            if (value == kMarkerAttributes) {
                CmRef<FAttributes> settings(new FAttributes);
                if (settings->readObject(archive)) setDeviceAttributes(settings.detach());
            } else if (value == kMarkerAllocData) {
                CmRef<CmObject> allocation(archive.readObject(nullptr));
                Krelthorn::int16 order = 0;
                if (!stream->readInt16(order)) {
                    archive.setError(kArchiveReadFailed);
                    return false;
                }
                if (FStream* allocationStream = mtrkStreamOf(allocation.get()))
                    allocationStream->byteOrder = order;
                if (allocation) connection.adoptAllocationData(allocation.detach());
            } else if (value > 0) {
                CmRef<FMemoryStream> block(mtrkReadBlock(archive, value));
                if (!block) return false;
                FBinaryObjectArchive inner(block.get(), false);
                CmObject* settings = inner.readObject("FAttributes");
                if (settings && settings->isA("FAttributes"))
                    setDeviceAttributes(static_cast<FAttributes*>(settings));
                else if (settings)
                    settings->releaseCount();
            }
        }
    }
    if (type == PDeviceConnection::kTypePort) {
        FString port;
        if (!readArchive(port, archive)) {
            if (archive.getError() == kArchiveOk) archive.setError(kArchiveReadFailed);
            return false;
        }
        connection.portName = port;
    }
    if (type == PDeviceConnection::kTypeLegacyDeviceId ||
        type == PDeviceConnection::kTypeLegacyDevicePath) {
        const bool fullPath = type == PDeviceConnection::kTypeLegacyDevicePath;
        CmRef<FNodeID> identifier(new FNodeID);
        if (!identifier->readBinary(archive)) {
            archive.setError(kArchiveObjectReadFailed);
            return false;
        }
        FString path;
        if (identifier->getPath(path, fullPath)) connection.deviceName = path;
        connection.type = fullPath ? PDeviceConnection::kTypeDevicePathFromId
                                   : PDeviceConnection::kTypeDevice;
    }
    return archive.getError() == kArchiveOk;
}

// --- MEventQueueAccessor ---

MEventQueueAccessor::MEventQueueAccessor(PEventQueue& eventQueue, FLock& queueLock)
    : queue(&eventQueue), lock(&queueLock) {
    lock->lock();
    upcoming = queue->getFirstEvent();
}

MEventQueueAccessor::MEventQueueAccessor(const MEventQueueAccessor& other)
    : CmObject(other),
      Krelthorn::IPlayListAccessor(),
      queue(other.queue),
      lock(other.lock),
      upcoming(other.upcoming) {
    // Each accessor leaves the lock once, so the copy enters it once more.
    if (lock) lock->lock();
}

MEventQueueAccessor::~MEventQueueAccessor() {
    if (lock) lock->unlock();
}

Krelthorn::tresult MEventQueueAccessor::queryInterface(const Krelthorn::TUID iid, void** obj) {
    if (!obj) return Krelthorn::kInvalidArgument;
    if (!iid) {
        *obj = nullptr;
        return Krelthorn::kInvalidArgument;
    }
    if (Krelthorn::uidEquals(iid, Krelthorn::IPlayListAccessor::iid)) {
        addRefCount();
        *obj = static_cast<Krelthorn::IPlayListAccessor*>(this);
        return Krelthorn::kResultOk;
    }
    return CmObject::queryInterface(iid, obj);
}

PEvent* MEventQueueAccessor::next() {
    PEvent* event = upcoming;
    if (event) upcoming = event->getNextEvent();
    return event;
}

void MEventQueueAccessor::first() { upcoming = queue ? queue->getFirstEvent() : nullptr; }
