#include "vizo/source/marker/mmarkerevent.h"

#include <cmath>

#include "frame/source/base/cmstring.h"
#include "frame/source/base/fhostclasses.h"
#include "frame/source/base/fstring.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/meditcontext.h"
#include "vizo/source/marker/mmarkercommands.h"
#include "vizo/source/marker/mmarkertrack.h"
#include "vizo/source/project/pprojectedit.h"

CM_DEFINE_CLASS(MMarkerEvent, MEvent);
CM_DEFINE_CLASS(MRangeMarkerEvent, MMarkerEvent);
CM_DEFINE_CLASS(MCycleEvent, MMarkerEvent);

namespace {

// The flags every marker is made with: resize and mute inhibited, 0x0200 and 0x2000.
constexpr std::uint32_t kMkevInitialFlags =
    MEvent::kResizeInhibited | MEvent::kMuteInhibited | MEvent::kReserved | MEvent::kNoShuffle;

// The create functions registered under the marker ids: a new marker, handed out as its
// IMarkerObject with the one reference it was made with.
Krelthorn::FUnknown* mkevCreatePositionMarker() {
    auto* marker = new MMarkerEvent;
    return static_cast<Krelthorn::IMarkerObject*>(marker);
}

Krelthorn::FUnknown* mkevCreateRangeMarker() {
    auto* marker = new MRangeMarkerEvent;
    return static_cast<Krelthorn::IMarkerObject*>(marker);
}

bool mkevRegisterCreators() {
    FHostClassTable& table = FHostClassTable::program();
    const bool position = table.registerCreateFunction(Krelthorn::IMarkerObject::iid, mkevCreatePositionMarker);
    const bool range = table.registerCreateFunction(Krelthorn::kRangeMarkerClassId, mkevCreateRangeMarker);
    return position && range;
}

const bool mkevCreatorsRegistered = mkevRegisterCreators();

}  // namespace

// ---------------------------------------------------------------- MMarkerEvent

MMarkerEvent::MMarkerEvent() { setFlagBits(kMkevInitialFlags, true); }

MMarkerEvent::MMarkerEvent(const MMarkerEvent& other)
    : MEvent(other),
      Krelthorn::IMarkerObject(),
      start(other.start),
      name(other.name),
      id(other.id) {
    setIntIdAttribute(kCopyMarkId, 1);
}

Krelthorn::tresult MMarkerEvent::queryInterface(const Krelthorn::TUID iid, void** obj) {
    if (!obj) return Krelthorn::kInvalidArgument;
    if (Krelthorn::uidEquals(iid, Krelthorn::IMarkerObject::iid)) {
        addRef();
        *obj = static_cast<Krelthorn::IMarkerObject*>(this);
        return Krelthorn::kResultOk;
    }
    return MEvent::queryInterface(iid, obj);
}

void MMarkerEvent::setName(const char* text) { name = text ? text : ""; }

bool MMarkerEvent::hasCopyMark() const { return intAttributeById(kCopyMarkId) == 1; }

void MMarkerEvent::clearCopyMark() { removeAttributeById(kCopyMarkId); }

bool MMarkerEvent::isKind(const char* kind) {
    if (mEventKindIs(kind, "marker")) return true;
    return MEvent::isKind(kind);
}

bool MMarkerEvent::attachTo(MDataNode* container) {
    if (hasCopyMark()) clearCopyMark();
    MEvent* owner = container ? container->getPrimaryReferrer() : nullptr;
    if (owner && owner->isTrack() && owner->isA("MMarkerTrackEvent"))
        static_cast<MMarkerTrackEvent*>(owner)->makeIdUnique(this);
    return MEvent::attachTo(container);
}

Krelthorn::tresult MMarkerEvent::setId(Krelthorn::int32 newId, Krelthorn::FUnknown* context,
                                       Krelthorn::FUnknown* edit) {
    // Only the program's own edit contexts are looked at; a component may answer any
    // published interface id with anything.
    CmObject* contextObject = cmObjectBehind(context);
    if (!contextObject || !contextObject->isA("MEditContext")) return Krelthorn::kInvalidArgument;
    MEvent* track = static_cast<MEditContext*>(contextObject)->getTrack();
    if (!track || !track->isA("MMarkerTrackEvent")) return Krelthorn::kInvalidArgument;

    CmRef<MMarkerIdCommand> command(new MMarkerIdCommand(this, track, newId));
    CmObject* editObject = cmObjectBehind(edit);
    if (editObject && editObject->isA("PProjectEdit")) {
        static_cast<PProjectEdit*>(editObject)->addCommand(command.detach());
        return Krelthorn::kResultOk;
    }
    command->executeWithoutUndo();
    return Krelthorn::kResultOk;
}

bool MMarkerEvent::writeBinary(FBinaryArchive& archive) {
    const Krelthorn::String text(name.c_str());
    FStream* stream = archive.getStream();
    if (!stream || !writeArchive(text, archive) || !stream->writeInt32(id)) return archive.failed();
    if (!MEvent::writeBinary(archive)) return archive.failed();
    return archive.getError() == kArchiveOk;
}

bool MMarkerEvent::readBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream) return archive.failed();
    Krelthorn::String text;
    Krelthorn::int32 storedId = 0;
    if (!readArchive(text, archive) || !stream->readInt32(storedId)) return archive.failed();
    if (!MEvent::readBinary(archive)) return archive.failed();
    const char* chars = text.getText();
    name = chars ? chars : "";
    storeId(storedId);
    applyStoredResizeState();
    return archive.getError() == kArchiveOk;
}

bool MMarkerEvent::storeAttributes(FAttributes& attributes) {
    if (!MEvent::storeAttributes(attributes)) return false;
    attributes.setStringChars("Name", name.c_str(), true);
    attributes.setInt("ID", id);
    return true;
}

bool MMarkerEvent::restoreAttributes(FAttributes& attributes) {
    Krelthorn::String text;
    if (attributes.getString("Name", text)) {
        const char* chars = text.getText();
        name = chars ? chars : "";
    }
    Krelthorn::uint32 storedId = 0;
    if (attributes.getUInt32("ID", storedId)) storeId(static_cast<std::int32_t>(storedId));
    const bool restored = MEvent::restoreAttributes(attributes);
    applyStoredResizeState();
    return restored;
}

// ---------------------------------------------------------------- MRangeMarkerEvent

MRangeMarkerEvent::MRangeMarkerEvent() { setFlagBits(kResizeInhibited, false); }

void MRangeMarkerEvent::setLength(double newLength) {
    if (std::isfinite(newLength)) length = newLength;
}

bool MRangeMarkerEvent::isKind(const char* kind) {
    if (mEventKindIs(kind, "range")) return true;
    return MMarkerEvent::isKind(kind);
}

// ---------------------------------------------------------------- MCycleEvent

MCycleEvent::MCycleEvent(const MCycleEvent& other) : MMarkerEvent(other), domain(other.domain) {
    // A copy is not in the project yet: it keeps the time the original showed.
    start = other.getStart();
}

bool MCycleEvent::readBinary(FBinaryArchive& archive) {
    if (!MMarkerEvent::readBinary(archive)) return false;
    MMarkerEvent::setName(getIdValue() == 1 ? "Left Locator" : "Right Locator");
    return true;
}

double MCycleEvent::getStart() const {
    TGTransport* transport = TGTransport::get();
    if (linked && transport) {
        const double seconds = getIdValue() == 1 ? transport->getLeftLocator() : transport->getRightLocator();
        start = TTimeDomain::convert(TTimeDomain(), domain, seconds);
    }
    return start;
}

void MCycleEvent::setStart(double newStart) {
    start = newStart;
    TGTransport* transport = TGTransport::get();
    if (!linked || !transport) return;
    const double seconds = TTimeDomain::convert(domain, TTimeDomain(), newStart);
    const double current = getIdValue() == 1 ? transport->getLeftLocator() : transport->getRightLocator();
    if (seconds != current) transport->setLocator(getLocatorValueId(), seconds);
}

bool MCycleEvent::attachTo(MDataNode* container) {
    if (!linked) {
        linked = true;
        // The locator takes the marker's position.
        setStart(start);
    }
    return MMarkerEvent::attachTo(container);
}

bool MCycleEvent::detachFrom(MDataNode* container) {
    // Reading once keeps the locator's last time as the start.
    (void)getStart();
    linked = false;
    return MMarkerEvent::detachFrom(container);
}
