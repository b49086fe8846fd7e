#include "vizo/source/project/mtrackevent.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "frame/source/base/cmcontainer.h"
#include "frame/source/base/fmessage.h"
#include "frame/source/base/fmessenger.h"
#include "frame/source/gui/fcontroller.h"
#include "frame/source/gui/icontroller.h"
#include "frame/source/gui/uvalue.h"
#include "frame/source/storage/farchiveflags.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/finprocesscopyhandles.h"
#include "frame/source/storage/fmemorystream.h"
#include "frame/source/storage/fstream.h"
#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/mcommand.h"
#include "vizo/source/project/mcontext.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/project/mtrack.h"
#include "vizo/source/project/trackloophandler.h"
#include "vizo/source/studio/pstudio.h"
#include "vizo/source/transport/tgtransport.h"

CmClassRecord MTrackEvent::classRecord(
    "MTrackEvent", &MEvent::classRecord, []() -> CmObject* { return new MTrackEvent; },
    static_cast<std::uint16_t>(sizeof(MTrackEvent)), MTrackEvent::kClassVersion);

CM_DEFINE_CLASS(PTrackControllerProvider, CmObject);

namespace {

// Changed ranges a track's node is widened to: a mute (30 days), a lane layout and a
// device change (everything).
constexpr double kTrkMuteRangeEnd = 2592000.0;
constexpr double kTrkLaneRangeEnd = 2147483647.0;
constexpr double kTrkDeviceRangeEnd = 9e15;
// The device's message that its content changed.
constexpr std::int32_t kTrkDeviceContentChanged = 1024;
// The parameter kind of a channel's switch parameters.
constexpr std::int32_t kTrkSwitchParameterKind = 1;
// How far fitEndToCycle lets an end differ from the cycle end.
constexpr double kTrkCycleTolerance = 1e-5;

constexpr const char* kTrkMsgRemoveAttribute = "RemoveSubeventAttrib";
constexpr const char* kTrkMsgRecordState = "RecordStateChanged";
constexpr const char* kTrkMsgUpdateState = "UpdateState";
constexpr const char* kTrkMsgHasOutput = "HasOutput";

}  // namespace

// --- construction ---

MTrackEvent::MTrackEvent() : loopHandler(new TrackLoopHandler(this)) {}

MTrackEvent::MTrackEvent(MDataNode* ownNode, MTrack* record) : MTrackEvent() {
    trackRecord = record;
    if (trackRecord) trackRecord->addRefCount();
    setNode(ownNode);
}

MTrackEvent::~MTrackEvent() {
    // A parameter still followed would keep telling a gone track.
    dropSelectionParameter();
    releaseAndClear(trackRecord);
    setNode(nullptr);
    releaseAndClear(automationNode);
    if (FMessenger* messenger = gMessenger)
        messenger->cancel(static_cast<Krelthorn::FUnknown*>(static_cast<CmObject*>(this)));
    if (loopHandler) {
        loopHandler->setTrack(nullptr);
        loopHandler->releaseCount();
    }
    releaseAndClear(colorController);
    releaseAndClear(controllerProvider);
}

// --- CmObject / FUnknown ---

Krelthorn::tresult MTrackEvent::queryInterface(const Krelthorn::TUID iid, void** obj) {
    if (!obj) return Krelthorn::kInvalidArgument;
    // The project-object ids come first: one of them was also given out as a track id.
    if (Krelthorn::uidEquals(iid, Krelthorn::IProjectObject2::iid) ||
        Krelthorn::uidEquals(iid, Krelthorn::IProjectObject::iid))
        return MEvent::queryInterface(iid, obj);
    if (Krelthorn::uidEquals(iid, Krelthorn::ITrack2::iid) ||
        Krelthorn::uidEquals(iid, Krelthorn::ITrack::iid)) {
        addRefCount();
        *obj = static_cast<Krelthorn::ITrack2*>(this);
        return Krelthorn::kResultOk;
    }
    return MEvent::queryInterface(iid, obj);
}

void MTrackEvent::update(CmObject* changedObject, std::int32_t message) {
    if (changedObject) {
        if (changedObject == selectionParameter()) {
            if (message == kCmDestroyed) {
                dropSelectionParameter();
                return;
            }
            // A changed selection would refresh the track list view's rows, which do
            // not exist yet.
        } else if (changedObject == node && hasLanes()) {
            node->extendExtent(0.0, kTrkLaneRangeEnd, false);
        } else if (automationNode && changedObject == automationNode) {
            // The loop handler would refresh its automation tracks' loops; there are
            // none yet.
            return;
        } else if (message == kTrkDeviceContentChanged && PDeviceNode::cast(changedObject)) {
            if (node) {
                node->extendExtent(0.0, kTrkDeviceRangeEnd, false);
                node->changed();
            }
            return;
        }
    }
    MEvent::update(changedObject, message);
}

std::int32_t MTrackEvent::handleMessage(FMessage* message) {
    if (!message) return MEvent::handleMessage(message);
    if (message->hasName(kTrkMsgRemoveAttribute)) {
        const auto id = static_cast<std::uint32_t>(message->getInt("AttrID"));
        if (node) {
            const std::int32_t count = node->getEventCount();
            for (std::int32_t i = 0; i < count; ++i) {
                if (MEvent* child = node->getEvent(i)) child->removeAttributeById(id);
            }
        }
        return 1;
    }
    if (message->hasName(kTrkMsgRecordState)) {
        // The track list view's rows would show the new record state; none exist yet.
        return 1;
    }
    if (message->hasName(kTrkMsgUpdateState)) {
        if (PDeviceNode* device = getRecordDevice()) device->handleMessage(message);
        return 1;
    }
    if (message->hasName(kTrkMsgHasOutput)) {
        CmObject* asked = message->getObject("Device");
        PDeviceNode* device = getRecordDevice();
        return asked && device && asked == device ? 1 : 0;
    }
    return MEvent::handleMessage(message);
}

// --- stored forms ---

bool MTrackEvent::writeBinary(FBinaryArchive& archive) {
    // The automation node's flags word would travel under 'DrpC'; there is no
    // automation node yet.
    setIntIdAttribute(kLaneModeId, laneMode);
    const bool written = MEvent::writeBinary(archive);
    removeAttributeById(kLaneModeId);
    removeAttributeById(kDropFlagsId);
    if (!written) return false;

    FStream* stream = archive.getStream();
    if (!stream || !archive.writeObject(trackRecord)) {
        if (archive.getError() == kArchiveOk) archive.setError(kArchiveReadFailed);
        return false;
    }
    if (!stream->writeUInt32(height) || !stream->writeDouble(delay)) {
        archive.setError(kArchiveReadFailed);
        return false;
    }
    if (!archive.writeObject(automationNode)) {
        if (archive.getError() == kArchiveOk) archive.setError(kArchiveReadFailed);
        return false;
    }
    return archive.getError() == kArchiveOk;
}

bool MTrackEvent::readBinary(FBinaryArchive& archive) {
    if (!MEvent::readBinary(archive)) return false;
    laneMode = static_cast<std::int16_t>(intAttributeById(kLaneModeId));
    removeAttributeById(kLaneModeId);
    setFlagBits(kSavedMute | kExtraState, false);

    FStream* stream = archive.getStream();
    if (!stream) return false;
    const std::int32_t version = archive.getClassVersion("MTrackEvent");

    releaseAndClear(trackRecord);
    if (CmObject* record = archive.readObject("MTrack")) {
        if (record->isA("MTrack"))
            trackRecord = static_cast<MTrack*>(record);
        else
            record->releaseCount();
    }
    if (archive.getError() != kArchiveOk) return false;

    if (version == 1) {
        Krelthorn::uint32 color = 0;
        Krelthorn::uint32 storedHeight = 0;
        if (!stream->readUInt32(color) || !stream->readUInt32(storedHeight)) {
            archive.setError(kArchiveReadFailed);
            return false;
        }
        height = storedHeight;
        if (color != 0) setIntIdAttribute(kColorId, static_cast<Krelthorn::int64>(color));
    } else if (version >= 2) {
        Krelthorn::uint32 storedHeight = 0;
        double storedDelay = 0.0;
        if (!stream->readUInt32(storedHeight) || !stream->readDouble(storedDelay)) {
            archive.setError(kArchiveReadFailed);
            return false;
        }
        height = storedHeight;
        delay = storedDelay;
        // No class of that name exists yet: the archive skips the object's data and
        // answers none, so a stored automation is dropped.
        CmObject* automation = archive.readObject("MAutomationNode");
        if (automation) {
            // The archive keeps a reference of its own to what it read; anything beyond
            // that and ours means the node is shared, and a track never shares one.
            if (automation->isA("MDataNode") && automation->getRefCount() <= 2)
                setAutomationNode(static_cast<MDataNode*>(automation));
            automation->releaseCount();
        }
        if (archive.getError() != kArchiveOk) return false;
    }

    if (isMutedFlag()) mirrorMute();
    // The automation node's flags word would come from 'DrpC'; it never stays.
    removeAttributeById(kDropFlagsId);
    return archive.getError() == kArchiveOk;
}

bool MTrackEvent::storeAttributes(FAttributes& attributes) {
    const bool stored = MEvent::storeAttributes(attributes);
    if (trackRecord) {
        trackRecord->addRefCount();
        if (!attributes.setObject("Track Device", trackRecord, true)) trackRecord->releaseCount();
    }
    if (!FArchiveFlags::isSet(FArchiveFlags::kSettingsOnly) && height != 0 &&
        height != kDefaultHeight)
        attributes.setInt("Height", static_cast<Krelthorn::int64>(height));
    if (delay != 0.0) attributes.setFloat("Delay", delay);
    if (automationNode) {
        automationNode->addRefCount();
        if (!attributes.setObject("Automation", automationNode, true))
            automationNode->releaseCount();
    }
    return stored;
}

bool MTrackEvent::restoreAttributes(FAttributes& attributes) {
    const bool restored = MEvent::restoreAttributes(attributes);

    if (trackRecord) {
        // The existing record restores itself from the stored one's members.
        if (FAttributes* members = attributes.getInstanceAttributes("Track Device")) {
            trackRecord->restoreAttributes(*members);
        } else if (FAttributes* nested = attributes.getSubAttributes("Track Device")) {
            trackRecord->restoreAttributes(*nested);
        } else {
            CmRef<CmObject> stored(attributes.getObject("Track Device", "MTrack"));
            if (stored && stored.get() != trackRecord) {
                CmRef<FAttributes> members(new FAttributes);
                if (stored->storeAttributes(*members)) trackRecord->restoreAttributes(*members);
            }
        }
    } else {
        CmObject* stored = attributes.getObject("Track Device", "MTrack");
        if (!stored) return false;
        // A live record in an in-memory tree may still belong to another track: a
        // track never shares its record, so it takes a copy of such a one.
        if (stored->getRefCount() > 2) {
            CmObject* own = stored->clone();
            stored->releaseCount();
            if (!own) return false;
            stored = own;
        }
        trackRecord = static_cast<MTrack*>(stored);
    }

    if (!FArchiveFlags::isSet(FArchiveFlags::kSettingsOnly)) {
        Krelthorn::int64 storedHeight = 0;
        if (!attributes.getInt64("Height", storedHeight)) storedHeight = 0;
        if (storedHeight <= 0 || storedHeight > std::numeric_limits<std::uint32_t>::max())
            storedHeight = kDefaultHeight;
        height = static_cast<std::uint32_t>(storedHeight);
    }
    double storedDelay = 0.0;
    if (!attributes.getDouble("Delay", storedDelay)) storedDelay = 0.0;
    delay = storedDelay;
    if (!automationNode) {
        // No class "MAutomationNode" exists yet: a stored automation stays behind.
        if (CmObject* automation = attributes.getObject("Automation", "MAutomationNode")) {
            if (automation->isA("MDataNode")) setAutomationNode(static_cast<MDataNode*>(automation));
            automation->releaseCount();
        }
    }
    if (isMutedFlag()) mirrorMute();
    return restored;
}

// --- MEvent ---

MEvent* MTrackEvent::copy(Krelthorn::int32 mode) {
    if (mode != 0) return MEvent::copy(mode);

    const bool wasDuplicating = FArchiveFlags::isSet(FArchiveFlags::kCopying);
    if (!wasDuplicating) FArchiveFlags::set(FArchiveFlags::get() | FArchiveFlags::kCopying);
    CmObject* read = nullptr;
    {
        // Objects the copy only refers to (an audio event's clip) travel as handles.
        FInProcessCopyHandles handles;
        CmRef<FMemoryStream> stream(new FMemoryStream);
        bool written = false;
        {
            FBinaryObjectArchive writer(stream.get(), true);
            FInProcessCopyScope inProcess(writer);
            written = writer.writeObject(this) && writer.getError() == kArchiveOk;
        }
        if (written) {
            stream->rewind();
            FBinaryObjectArchive reader(stream.get(), false);
            FInProcessCopyScope inProcess(reader);
            read = reader.readObject("MTrackEvent");
            if (read && reader.getError() != kArchiveOk) {
                read->releaseCount();
                read = nullptr;
            }
        }
    }
    if (!wasDuplicating) FArchiveFlags::set(FArchiveFlags::get() & ~FArchiveFlags::kCopying);
    if (!read) return nullptr;
    if (!read->isA("MTrackEvent")) {
        read->releaseCount();
        return nullptr;
    }

    auto* duplicate = static_cast<MTrackEvent*>(read);
    if (CmOrderedArray* list = duplicate->getAttributeList()) {
        for (Krelthorn::int32 i = list->getCount() - 1; i >= 0; --i) {
            auto* cell = static_cast<FIntIDAttribute*>(list->at(i));
            if (cell && (cell->getFlags() & FAttributeValue::kMarker2) != 0)
                duplicate->removeAttributeById(cell->getId());
        }
    }
    return duplicate;
}

double MTrackEvent::getLength() const {
    if (node) {
        if (MRoot* root = node->getRoot())
            return TTimeDomain::convert(TTimeDomain(), node->getDomain(), root->getLength());
    }
    return length;
}

bool MTrackEvent::activate() {
    if (node) node->connectChildren();
    if (trackRecord) trackRecord->activate();
    // The automation node would also be given the record's device.
    if (automationNode) automationNode->connectChildren();

    removeAttributeById(kFrozenId);

    PDeviceNode* device = getRecordDevice();
    if (device) {
        device->setTrackLoopHandler(loopHandler);
        // The colour controller would be made here and handed to the device; it does
        // not exist yet.
        if (PMixerChannel* mixer = PMixerChannel::cast(device)) {
            releaseAndClear(controllerProvider);
            controllerProvider = new PTrackControllerProvider(this);
            mixer->setTrackControllerProvider(controllerProvider);
        }
    }

    if (trackRecord && trackRecord->isActive() && device) {
        if (PChannel* channel = PChannel::cast(device)) {
            PChannelParameter* selection = channel->getChannelParameter(kChannelSelectParameter);
            if (selection && selection->getKind() == kTrkSwitchParameterKind) {
                dropSelectionParameter();
                selection->addDependent(this);
                setObjectAttributeById(kSelectionParameterId, selection, 2,
                                       kOptionNotStored | kOptionNotCopied);
                const bool channelSelected = selection->getValue() > 0.0;
                if (channelSelected != isSelectedFlag())
                    selection->setValue(isSelectedFlag() ? 1.0 : 0.0);
            }
        }
        if (PMixerChannel* mixer = PMixerChannel::cast(device)) mixer->setTrackEvent(this);
    }

    if (recordFollowsSelection()) armRecordBySelection(isSelectedFlag());
    return true;
}

bool MTrackEvent::deactivate() {
    dropSelectionParameter();
    // The automation's items would be told to detach.
    if (automationNode) automationNode->disconnectChildren();

    if (PDeviceNode* device = getRecordDevice()) {
        if (isFrozen()) setIntIdAttribute(kFrozenId, 1);
        if (PMixerChannel* mixer = PMixerChannel::cast(device)) {
            mixer->setTrackEvent(nullptr);
            mixer->setTrackControllerProvider(nullptr);
        }
        device->setColorController(nullptr);
        // The handler dies with the track: a device must not keep it past the binding.
        device->setTrackLoopHandler(nullptr);
    }
    releaseAndClear(controllerProvider);
    if (trackRecord) trackRecord->deactivate();
    if (node) node->disconnectChildren();
    return true;
}

void MTrackEvent::setSelected(bool on) {
    if (isSelectedFlag() == on) return;
    MEvent::setSelected(on);
    // With the mixer following the project, the track list view would refresh its
    // selection on the next idle pass; it does not exist yet.
    if (recordFollowsSelection()) armRecordBySelection(on);
}

void MTrackEvent::setTemporary(bool on) {
    MEvent::setTemporary(on);
    if (FMessenger* messenger = gMessenger)
        messenger->post(static_cast<Krelthorn::FUnknown*>(static_cast<CmObject*>(this)),
                        new FMessage(kTrkMsgRecordState), true);
}

void MTrackEvent::setMuted(bool on) {
    MEvent::setMuted(on);
    mirrorMute();
    if (node) {
        node->extendExtent(0.0, kTrkMuteRangeEnd, false);
        node->changed();
    }
    changed();
}

void MTrackEvent::setExtraState(bool on) {
    MEvent::setExtraState(on);
    changed();
}

void MTrackEvent::setRoot(MRoot* root) {
    if (node) node->setRoot(root);
    if (automationNode) automationNode->setRoot(root);
    if (trackRecord) trackRecord->setRoot(root);
}

void MTrackEvent::setTimeDomain(const TTimeDomain& domain) {
    MEvent::setTimeDomain(domain);
    if (automationNode) automationNode->setDomain(domain);
}

bool MTrackEvent::setNode(MDataNode* newNode) {
    exchangeNode(node, newNode);
    return true;
}

bool MTrackEvent::isLocked() const {
    return MEvent::isLocked() || (trackFlags & kTrackExternalLock) != 0 || isFrozen();
}

bool MTrackEvent::convertTimeDomain(MContext* context, MMacroCommand* macro,
                                    const TTimeDomain& domain, CmContainer* visited) {
    if (!MEvent::convertTimeDomain(context, macro, domain, visited)) return false;
    // The automation node would follow with its items; there is none yet.
    return true;
}

// --- the operations every track kind has ---

std::int32_t MTrackEvent::nextNodeSerial() {
    // The list node keeps no serial counter yet.
    return 0;
}

bool MTrackEvent::setAutomationNode(MDataNode* automation) {
    if (automation == automationNode) return true;
    if (automation) automation->addRefCount();
    releaseAndClear(automationNode);
    automationNode = automation;
    return true;
}

MAccessor* MTrackEvent::newAutomationAccessor(std::int32_t mode) {
    return automationNode ? automationNode->createAccessor(mode) : nullptr;
}

MTrackEvent* MTrackEvent::getParentFolder(bool outermost) {
    MTrackEvent* folder = nullptr;
    MEvent* current = this;
    // Bounded: nodes of a broken file could form a loop.
    for (std::int32_t depth = 0; depth < MDataNode::kMaxUseDepth; ++depth) {
        MDataNode* container = current->getContainerNode();
        if (!container) break;
        MEvent* owner = container->getPrimaryReferrer();
        if (!owner) break;
        if (owner->isTrack() && owner->isA("MTrackEvent") &&
            static_cast<MTrackEvent*>(owner)->isFolderTrack()) {
            folder = static_cast<MTrackEvent*>(owner);
            if (!outermost) return folder;
        }
        current = owner;
    }
    return folder;
}

bool MTrackEvent::isModifiable() const {
    constexpr std::uint32_t kLockBits = kPositionLocked | kSizeLocked | kEditsLocked;
    return (getFlags() & kDeleteInhibited) == 0 && !isFrozen() && (getFlags() & kLockBits) == 0;
}

bool MTrackEvent::canRemove() const {
    constexpr std::uint32_t kRemoveRefused = kDeleteInhibited | kPositionLocked | kSizeLocked | kEditsLocked;
    return (getFlags() & kRemoveRefused) == 0;
}

bool MTrackEvent::setTrackRecord(MTrack* record) {
    trackRecord = record;
    return true;
}

void MTrackEvent::trackRecordHook() {
    if (trackRecord) trackRecord->resetPlayback();
}

bool MTrackEvent::trackRecordRangeTest(double from, double to) {
    return trackRecord && trackRecord->rangeChanged(from, to);
}

void MTrackEvent::fitStartToCycle(MContext* context, MEvent* event) {
    TGTransport* transport = TGTransport::get();
    if (!context || !event || !transport || !transport->isCycleActive()) return;
    const double cycleStart = transport->getLeftLocator();
    const double eventStart = context->eventStart(event);
    if (eventStart > cycleStart) context->shiftEventStart(event, cycleStart - eventStart);
}

void MTrackEvent::fitEndToCycle(MContext* context, MEvent* event) {
    TGTransport* transport = TGTransport::get();
    if (!context || !event || !transport || !transport->isCycleActive()) return;
    const double difference = context->eventEnd(event) - transport->getRightLocator();
    if (std::fabs(difference) <= kTrkCycleTolerance) return;
    context->setEventLength(event, std::max(0.0, context->eventLength(event) - difference));
}

bool MTrackEvent::isFrozen() const {
    if (PDeviceNode* device = getRecordDevice()) return device->isFrozen();
    return hasAttributeById(kFrozenId);
}

// --- Krelthorn::ITrack / ITrack2 ---

namespace {

Krelthorn::IParameter* trkParameterOf(IController* controller, const char* name) {
    if (!controller) return nullptr;
    UValue* value = controller->getValue(name);
    return value ? static_cast<Krelthorn::IParameter*>(static_cast<Krelthorn::IValue2*>(value))
                 : nullptr;
}

}  // namespace

Krelthorn::IParameter* MTrackEvent::getParameter(const char* name) {
    if (!name) return nullptr;
    CmObject* cached = getObjectAttributeById(kControllerId);
    if (cached && cached->isA("FController")) {
        if (Krelthorn::IParameter* parameter =
                trkParameterOf(static_cast<FController*>(cached), name))
            return parameter;
    }
    if (PDeviceNode* device = getRecordDevice()) return trkParameterOf(device->getController(), name);
    return nullptr;
}

Krelthorn::int32 MTrackEvent::isTimeLinear() {
    const TTimeDomain domain = node ? node->getDomain() : TTimeDomain();
    return domain.isMusical() ? 0 : 1;
}

Krelthorn::IAutomation* MTrackEvent::getAutomation() {
    // The automation node's interface does not exist yet.
    return nullptr;
}

Krelthorn::FUnknown* MTrackEvent::getDevice() {
    PDeviceNode* device = getRecordDevice();
    return device ? device->getPluginDevice() : nullptr;
}

Krelthorn::tresult MTrackEvent::getRange(double& rangeStart, double& rangeEnd) {
    if (!node) return Krelthorn::kResultFalse;
    double first = 0.0;
    double last = 0.0;
    if (!node->getExtent(first, last)) return Krelthorn::kResultFalse;
    const TTimeDomain seconds;
    if (!node->getDomain().isSameAs(seconds)) {
        first = TTimeDomain::convert(node->getDomain(), seconds, first);
        last = TTimeDomain::convert(node->getDomain(), seconds, last);
    }
    rangeStart = first;
    rangeEnd = last;
    return Krelthorn::kResultOk;
}

Krelthorn::tresult MTrackEvent::setSelected(Krelthorn::FUnknown* /*context*/, bool selected) {
    // The track list view's row would select the track; without one the event
    // operation runs directly.
    setSelected(selected);
    return Krelthorn::kResultOk;
}

// --- plain members ---

double MTrackEvent::totalDelay() const {
    return delay + (trackRecord ? trackRecord->getDeviceDelay() : 0.0);
}

bool MTrackEvent::isInPlaceEditing() const {
    Krelthorn::int64 value = 0;
    return getIntAttributeById(kInPlaceId, value) && value > 0;
}

void MTrackEvent::setInPlaceEditing(bool on) {
    // Editor state of this session: never stored, never copied.
    if (on)
        setIntIdAttribute(kInPlaceId, 1, kOptionNotStored | kOptionNotCopied);
    else
        removeAttributeById(kInPlaceId);
    changed();
}

void MTrackEvent::setExternalLock(bool on) { setTrackFlagBits(kTrackExternalLock, on); }

void MTrackEvent::setLoopActive(bool on) { setTrackFlagBits(kTrackLoopOn, on); }

bool MTrackEvent::loopApplies() const {
    return (trackFlags & kTrackLoopOn) != 0 && TGTransport::currentState() != TGTransport::kLocating;
}

double MTrackEvent::mapTime(double time, bool plain) const {
    double result = time;
    if (TGTransport* transport = TGTransport::get()) {
        if (!plain && transport->getRunMode() != 1) result = transport->transformPosition(result);
        result = transport->convertTime(result, false);
    }
    if (loopApplies() && loopHandler) result = loopHandler->mapTime(TTime(TTimeDomain(), result));
    return result;
}

bool MTrackEvent::setViewOrderType(std::int32_t value) {
    CmObject* found = getController();
    if (!found) return false;
    const CmRef<CmObject> controller = CmRef<CmObject>::share(found);
    UValue* orderValue = nullptr;
    if (controller->isA("FController"))
        orderValue = static_cast<FController*>(controller.get())->getValue("viewOrderType");
    if (orderValue) orderValue->setInt(value);
    controller->update(orderValue, 1);
    return true;
}

void MTrackEvent::armRecordBySelection(bool on) {
    if (!trackRecord || !trackRecord->isActive()) return;
    PChannel* channel = PChannel::cast(getRecordDevice());
    if (!channel) return;
    PChannelParameter* recordEnable = channel->getChannelParameter(kChannelRecordParameter);
    if (recordEnable && recordEnable->isEnabled()) recordEnable->setValue(on ? 1.0 : 0.0);
}

PDeviceNode* MTrackEvent::getRecordDevice() const {
    return trackRecord ? trackRecord->getDevice() : nullptr;
}

PChannelParameter* MTrackEvent::selectionParameter() const {
    CmObject* held = getObjectAttributeById(kSelectionParameterId, "PChannelParameter");
    return held ? static_cast<PChannelParameter*>(held) : nullptr;
}

void MTrackEvent::dropSelectionParameter() {
    if (PChannelParameter* parameter = selectionParameter()) parameter->removeDependent(this);
    removeAttributeById(kSelectionParameterId);
}

void MTrackEvent::mirrorMute() {
    if (trackRecord) trackRecord->setMuted(isMutedFlag());
}

// --- PTrackControllerProvider ---

PTrackControllerProvider::PTrackControllerProvider(const PTrackControllerProvider& other)
    : CmObject(other), ITrackControllerProvider(), track(other.track), controller(other.controller) {
    if (controller) controller->retain();
}

PTrackControllerProvider::~PTrackControllerProvider() {
    if (controller) controller->release();
}

IController* PTrackControllerProvider::getTrackController() {
    if (controller || !track) return controller;
    CmObject* found = track->getController();
    if (found && found->isA("FController")) {
        controller = static_cast<FController*>(found);
        controller->retain();
    }
    return controller;
}
