#include "vizo/source/audio/maudioevent.h"

#include <cstdlib>
#include <cstring>

#include "frame/source/base/cmcontainer.h"
#include "frame/source/base/fmessage.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/finprocesscopyhandles.h"
#include "frame/source/storage/fstream.h"
#include "vizo/source/audio/mfade.h"
#include "vizo/source/audio/paudioclip.h"
#include "vizo/source/audio/paudiowarpscale.h"
#include "vizo/source/audiofile/pitchratio.h"
#include "vizo/source/audioprocess/minterpolator.h"
#include "vizo/source/project/mcontext.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/timeedit/twarpcontext.h"

CmClassRecord MAudioEvent::classRecord("MAudioEvent", &MEvent::classRecord,
                                       []() -> CmObject* { return new MAudioEvent; },
                                       static_cast<std::uint16_t>(sizeof(MAudioEvent)),
                                       MAudioEvent::kClassVersion);

namespace {

constexpr const char* kClipRateChanged = "Clip Rate Changed";
constexpr const char* kAdjustTimeDomain = "AdjustTimeDomain";
constexpr const char* kShouldKeepOverlaps = "Should Keep Overlaps";

// Partner cells: the next one is stored but never copied; the previous one is a plain
// pointer, neither stored nor copied.
constexpr Krelthorn::uint16 kNextPartnerBits = MEvent::kOptionNotCopied;
constexpr Krelthorn::uint16 kPreviousPartnerBits = MEvent::kOptionNotStored | MEvent::kOptionNotCopied;

// Whether the container (an array or list of events) holds the event.
bool audioEventContainerHolds(CmObject* others, CmObject* event) {
    if (!others || !event) return false;
    if (!others->isA("CmContainer")) return false;
    return static_cast<CmContainer*>(others)->contains(event);
}

}  // namespace

// ---------------------------------------------------------------- construction

MAudioEvent::MAudioEvent(PAudioClip* newClip) {
    setClip(newClip);
    initSnapPointFromClip();
}

MAudioEvent::MAudioEvent(const MAudioEvent& other)
    : MEvent(other),
      volume(other.volume),
      start(other.start),
      length(other.length),
      offset(other.offset),
      snapPoint(other.snapPoint),
      priority(other.priority),
      vertical(other.vertical),
      audioFlags(other.audioFlags),
      description(other.description) {
    setClip(other.clip);
    if (other.fadeIn) fadeIn = new MFadeIn(*other.fadeIn);
    if (other.fadeOut) fadeOut = new MFadeOut(*other.fadeOut);
    // Links are never copied: the cells are marked so, and this clears anything left.
    removeAttributeById(kNextPartnerId);
    removeAttributeById(kPreviousPartnerId);
    removeAttributeById(kEventFlagsId);
}

MAudioEvent::~MAudioEvent() {
    unlinkPartners(true);
    if (clip) {
        clip->removeReferrer(this);
        clip->releaseCount();
        clip = nullptr;
    }
    if (fadeIn) fadeIn->releaseCount();
    if (fadeOut) fadeOut->releaseCount();
}

MEvent* MAudioEvent::copy(Krelthorn::int32 mode) {
    if (mode == 1) return nullptr;
    return new MAudioEvent(*this);
}

Krelthorn::tresult MAudioEvent::queryInterface(const Krelthorn::TUID iid, void** obj) {
    if (!obj) return Krelthorn::kInvalidArgument;
    if (iid && Krelthorn::uidEquals(iid, Krelthorn::IAudioEvent::iid)) {
        addRef();
        *obj = static_cast<Krelthorn::IAudioEvent*>(this);
        return Krelthorn::kResultOk;
    }
    return MEvent::queryInterface(iid, obj);
}

// ---------------------------------------------------------------- clip

bool MAudioEvent::setNode(MDataNode* node) {
    if (node && !node->isA("PAudioClip")) return setClip(nullptr);
    return setClip(static_cast<PAudioClip*>(node));
}

MDataNode* MAudioEvent::getNode() const { return clip; }

bool MAudioEvent::setClip(PAudioClip* newClip) {
    if (newClip == clip) return true;
    if (clip && newClip) {
        float factor = newClip->getSampleRate() / clip->getSampleRate();
        if (factor != 1.0f) {
            FMessage message(kClipRateChanged);
            message.setPointer("Factor", &factor);
            handleMessage(&message);
        }
    }
    // Hold the new clip first: it may live only through the old one.
    if (newClip) newClip->addRefCount();
    if (clip) {
        clip->removeReferrer(this);
        clip->releaseCount();
    }
    clip = newClip;
    if (clip) clip->addReferrer(this);
    return true;
}

TTimeDomain MAudioEvent::getTimeDomain() const {
    if (!clip) return TTimeDomain();
    return clip->getDomain();
}

Krelthorn::int16 MAudioEvent::getTranspose() const {
    return static_cast<Krelthorn::int16>(ratioToSemitones(getPitchFactor()));
}

Krelthorn::int16 MAudioEvent::getRootKey() const {
    return clip ? static_cast<Krelthorn::int16>(clip->getRootKey()) : Krelthorn::int16{-1};
}

bool MAudioEvent::isTransposeLocked() const { return clip && clip->isTransposeLocked(); }

bool MAudioEvent::getClipTempo(double& tempo) const {
    if (!clip) return false;
    const double value = clip->getTempo();
    tempo = value;
    return value > 0.0;
}

// ---------------------------------------------------------------- values

const char* MAudioEvent::getDescription() const noexcept {
    return description.empty() ? nullptr : description.c_str();
}

void MAudioEvent::setDescription(const char* text) { description = text ? text : ""; }

double MAudioEvent::getSyncPoint() const {
    if (snapPoint > offset) {
        const double relative = snapPoint - offset;
        return relative < length ? relative : length;
    }
    return 0.0;
}

bool MAudioEvent::isAudible() const {
    // The muted-as-deleted preference belongs to the audio track; until it exists a
    // muted event stays in and covers what lies below it.
    return !isTemporary();
}

bool MAudioEvent::isKind(const char* kind) {
    return mEventKindIs(kind, "audio") || MEvent::isKind(kind);
}

std::string MAudioEvent::composeName() const {
    std::string name;
    const char* clipName = clip ? clip->getName().getText() : nullptr;
    if (!description.empty()) {
        name = description;
        if (clip) {
            name += " (";
            if (clipName) name += clipName;
            name += ")";
        }
    } else if (clipName) {
        name = clipName;
    }
    return name;
}

const char* MAudioEvent::getName() {
    if (description.empty() && !clip) return nullptr;
    nameBuffer = composeName();
    return nameBuffer.c_str();
}

void MAudioEvent::setContainerNode(MDataNode* node) {
    // Leaving a container breaks the pair: the partner must not keep pointing at an
    // event that may be released by whoever took it out.
    if (container && node != container) unlinkCrossfades();
    container = node;
}

// ---------------------------------------------------------------- fades

double MAudioEvent::getFadeInLength() const { return fadeIn ? fadeIn->getLength() : 0.0; }
double MAudioEvent::getFadeOutLength() const { return fadeOut ? fadeOut->getLength() : 0.0; }

void MAudioEvent::setFadeInLength(double value) {
    if (!fadeIn) fadeIn = new MFadeIn;
    fadeIn->setLength(value);
}

void MAudioEvent::setFadeOutLength(double value) {
    if (!fadeOut) fadeOut = new MFadeOut;
    fadeOut->setLength(value);
}

MInterpolator* MAudioEvent::getFadeInCurve() const { return fadeIn ? fadeIn->getCurve() : nullptr; }
MInterpolator* MAudioEvent::getFadeOutCurve() const {
    return fadeOut ? fadeOut->getCurve() : nullptr;
}

void MAudioEvent::replaceFadeIn(MFadeIn* fade) {
    if (fade == fadeIn) {
        if (fade) fade->releaseCount();  // the caller's reference is taken over
        return;
    }
    if (fadeIn) fadeIn->releaseCount();
    fadeIn = fade;
}

void MAudioEvent::replaceFadeOut(MFadeOut* fade) {
    if (fade == fadeOut) {
        if (fade) fade->releaseCount();
        return;
    }
    if (fadeOut) fadeOut->releaseCount();
    fadeOut = fade;
}

double MAudioEvent::getFadeInSplice() const {
    return fadeIn ? fadeIn->getSplice() : MFade::kDefaultSplice;
}
void MAudioEvent::setFadeInSplice(double value) {
    if (fadeIn) fadeIn->setSplice(value);
}
double MAudioEvent::getFadeOutSplice() const {
    return fadeOut ? fadeOut->getSplice() : MFade::kDefaultSplice;
}
void MAudioEvent::setFadeOutSplice(double value) {
    if (fadeOut) fadeOut->setSplice(value);
}

double MAudioEvent::fadeOutStart() const { return offset + length - getFadeOutLength(); }

// ---------------------------------------------------------------- crossfade

void MAudioEvent::setCrossfadeSymmetric(bool on) noexcept {
    audioFlags = static_cast<std::uint16_t>(on ? (audioFlags & ~kAsymmetricCrossfade)
                                               : (audioFlags | kAsymmetricCrossfade));
}

MAudioEvent* MAudioEvent::getNextCrossfadePartner() const {
    return static_cast<MAudioEvent*>(getObjectAttributeById(kNextPartnerId, "MAudioEvent"));
}

MAudioEvent* MAudioEvent::getPreviousCrossfadePartner() const {
    const FIntIDAttribute* cell = findAttributeCellById(kPreviousPartnerId);
    if (!cell) return nullptr;
    auto* object = static_cast<CmObject*>(cell->getPointer());
    if (!object || !object->isA("MAudioEvent")) return nullptr;
    return static_cast<MAudioEvent*>(object);
}

void MAudioEvent::setNextCrossfadePartner(MAudioEvent* partner) {
    if (partner == this) partner = nullptr;  // an event cannot crossfade into itself
    setObjectAttributeById(kNextPartnerId, partner, 2, kNextPartnerBits);
}

void MAudioEvent::setPreviousCrossfadePartner(MAudioEvent* partner) {
    if (!partner || partner == this) {
        removeAttributeById(kPreviousPartnerId);
        return;
    }
    FIntIDAttribute* cell = findAttributeCellById(kPreviousPartnerId);
    if (!cell) {
        setIntIdAttribute(kPreviousPartnerId, 0, kPreviousPartnerBits);
        cell = findAttributeCellById(kPreviousPartnerId);
        if (!cell) return;
    }
    cell->setPointer(static_cast<CmObject*>(partner));
}

void MAudioEvent::linkCrossfade(MAudioEvent* other) {
    if (other == this) return;
    if (!other) {
        if (MAudioEvent* next = getNextCrossfadePartner()) {
            if (next->getPreviousCrossfadePartner() == this) next->setPreviousCrossfadePartner(nullptr);
        }
        setNextCrossfadePartner(nullptr);
        return;
    }
    // A new link replaces the older links on both sides, so that no event is left
    // pointing at a partner that no longer points back.
    if (getNextCrossfadePartner() != other) linkCrossfade(nullptr);
    if (MAudioEvent* earlier = other->getPreviousCrossfadePartner(); earlier && earlier != this)
        earlier->linkCrossfade(nullptr);
    setNextCrossfadePartner(other);
    other->setPreviousCrossfadePartner(this);
}

void MAudioEvent::unlinkCrossfades() { unlinkPartners(false); }

void MAudioEvent::unlinkPartners(bool destroying) {
    if (MAudioEvent* previous = getPreviousCrossfadePartner()) {
        removeAttributeById(kPreviousPartnerId);
        if (FIntIDAttribute* cell = previous->findAttributeCellById(kNextPartnerId)) {
            if (cell->getObject() == this) {
                // While this event is being destroyed its count is spent: the partner's
                // reference must not be released a second time.
                CmObject* held = cell->detachObject();
                if (held && !destroying) held->releaseCount();
                previous->removeAttributeById(kNextPartnerId);
            }
        }
    }
    if (MAudioEvent* next = getNextCrossfadePartner()) {
        if (next->getPreviousCrossfadePartner() == this) next->setPreviousCrossfadePartner(nullptr);
        removeAttributeById(kNextPartnerId);
    }
}

double MAudioEvent::crossfadeLength(MContext* context) const {
    MAudioEvent* next = getNextCrossfadePartner();
    if (!next || !context) return 0.0;
    return context->eventEnd(this) - context->eventStart(next);
}

// ---------------------------------------------------------------- further settings

MInterpolator* MAudioEvent::getVolumeCurve() const {
    return static_cast<MInterpolator*>(getObjectAttributeById(kVolumeCurveId, "MInterpolator"));
}

void MAudioEvent::setVolumeCurve(MInterpolator* curve) {
    setObjectAttributeById(kVolumeCurveId, curve, 1);
}

double MAudioEvent::getPitchFactor() const {
    return hasAttributeById(kPitchFactorId) ? getFloatAttributeById(kPitchFactorId) : 1.0;
}

void MAudioEvent::setPitchFactor(double factor) {
    if (factor == 1.0)
        removeAttributeById(kPitchFactorId);
    else
        setFloatAttributeById(kPitchFactorId, factor);
}

double MAudioEvent::getStretchFactor() const {
    return hasAttributeById(kStretchFactorId) ? getFloatAttributeById(kStretchFactorId) : 1.0;
}

void MAudioEvent::setStretchFactor(double factor) {
    if (factor == 1.0)
        removeAttributeById(kStretchFactorId);
    else
        setFloatAttributeById(kStretchFactorId, factor);
}

// ---------------------------------------------------------------- snap point

double MAudioEvent::snapPositionInClip(bool lowerBoundOnly) const noexcept {
    double position = snapPoint < offset ? offset : snapPoint;
    if (!lowerBoundOnly && position > offset + length) position = offset + length;
    return position;
}

void MAudioEvent::validateSnapPoint() noexcept {
    if (snapPoint < offset || snapPoint > offset + length) snapPoint = 0.0;
}

void MAudioEvent::initSnapPointFromClip() {
    if (!clip) return;
    const auto sync = static_cast<double>(clip->getSyncPoint());
    const TTimeDomain domain = getTimeDomain();
    if (domain.getType() == TTimeDomain::kSamples) {
        snapPoint = sync;
        return;
    }
    const float rate = clip->getSampleRate();
    TWarpContext warp;
    addWarpTransforms(warp);
    // Without a transform there is no mapping into the clip's domain to trust.
    if (warp.getScaleCount() == 0 || !(rate > 0.0f)) return;
    warp.setOrigin(TTime(TTimeDomain(), 0.0));
    warp.setDomain(domain);
    snapPoint = warp.forward(warp.convertIntoContext(sync / rate, TTimeDomain()));
}

void MAudioEvent::addWarpTransforms(TWarpContext& warp) const {
    if (clip) {
        if (PAudioWarpScale* scale = clip->getWarpScale()) warp.addScale(scale);
    }
    const double stretch = getStretchFactor();
    if (stretch != 1.0) {
        CmRef<PWarpFactor> factor(new PWarpFactor(stretch));
        warp.addScale(factor.get());
    }
}

bool MAudioEvent::buildWarpContext(MContext* context, TWarpContext& warp) const {
    addWarpTransforms(warp);
    if (warp.getScaleCount() == 0) return false;
    const double origin = context ? context->eventContentStart(this) : start - offset;
    warp.setOrigin(TTime(TTimeDomain(), origin));
    return true;
}

// ---------------------------------------------------------------- messages

void MAudioEvent::rescale(double factor) {
    offset *= factor;
    length *= factor;
    snapPoint *= factor;
    if (fadeIn) fadeIn->setLength(fadeIn->getLength() * factor);
    if (fadeOut) fadeOut->setLength(fadeOut->getLength() * factor);
}

void MAudioEvent::convertFromSeconds() {
    const TTimeDomain seconds;
    const TTimeDomain domain = getTimeDomain();
    auto convert = [&](double value) { return TTimeDomain::convert(seconds, domain, value); };
    length = convert(length);
    offset = convert(offset);
    snapPoint = convert(snapPoint);
    if (fadeIn) fadeIn->setLength(convert(fadeIn->getLength()));
    if (fadeOut) fadeOut->setLength(convert(fadeOut->getLength()));
}

std::int32_t MAudioEvent::handleMessage(FMessage* message) {
    if (!message || !message->getName()) return CmObject::handleMessage(message);
    const char* name = message->getName();
    if (std::strcmp(name, kShouldKeepOverlaps) == 0) {
        CmObject* others = nullptr;
        if (FStringIDAttribute* argument = message->findArgument("Others"))
            others = argument->getObject();
        if (audioEventContainerHolds(others, getNextCrossfadePartner())) return 1;
        if (audioEventContainerHolds(others, getPreviousCrossfadePartner())) return 1;
        return 0;
    }
    if (std::strcmp(name, kClipRateChanged) == 0) {
        const auto* factor = static_cast<const float*>(message->getPointer("Factor"));
        if (factor && !getTimeDomain().isMusical()) rescale(*factor);
        return 1;
    }
    if (std::strcmp(name, kAdjustTimeDomain) == 0) {
        if (clip && getTimeDomain().getType() != 1) convertFromSeconds();
        return 1;
    }
    return CmObject::handleMessage(message);
}

// ---------------------------------------------------------------- attribute form

bool MAudioEvent::storeAttributes(FAttributes& attributes) {
    attributes.setFloat("Start", start);
    attributes.setFloat("Length", length);
    if (offset != 0.0) attributes.setFloat("Offset", offset);
    if (snapPoint != 0.0) attributes.setFloat("SnapPoint", snapPoint);
    attributes.setInt("Priority", priority);
    if (vertical != 0) attributes.setInt("Vertical", vertical);
    if (volume != 1.0f) attributes.setFloat("Volume", volume);
    if (!description.empty()) attributes.setStringChars("Description", description.c_str(), true);
    if (clip) {
        clip->addRefCount();
        if (!attributes.setObject("AudioClip", clip, true)) clip->releaseCount();
    }
    const std::uint32_t stored = getFlags() & kStoredFlagsMask;
    if (stored != 0) attributes.setInt("Flags", stored);
    if (audioFlags != 0) attributes.setInt("AudioEventFlags", audioFlags);
    if (fadeIn) {
        fadeIn->addRefCount();
        if (!attributes.setObject("FadeIn", fadeIn, true)) fadeIn->releaseCount();
    }
    if (fadeOut) {
        fadeOut->addRefCount();
        if (!attributes.setObject("FadeOut", fadeOut, true)) fadeOut->releaseCount();
    }
    attributes.storeAdditionalAttributes(*this, FAttributes::kAdditionalAttributes);
    return true;
}

bool MAudioEvent::restoreAttributes(FAttributes& attributes) {
    double value = 0.0;
    if (attributes.getDouble("Start", value)) start = value;
    if (attributes.getDouble("Length", value)) length = value;
    offset = attributes.getDouble("Offset", value) ? value : 0.0;
    snapPoint = attributes.getDouble("SnapPoint", value) ? value : 0.0;
    Krelthorn::int32 integer = 0;
    if (attributes.getInt32("Priority", integer)) priority = integer;
    vertical = attributes.getInt32("Vertical", integer) ? integer : 0;
    float level = 1.0f;
    volume = attributes.getFloat("Volume", level) ? level : 1.0f;
    const char* text = attributes.getStringChars("Description");
    description = text ? text : "";
    Krelthorn::uint16 eventFlags = 0;
    if (attributes.getUInt16("AudioEventFlags", eventFlags)) audioFlags = eventFlags;
    Krelthorn::int64 stored = 0;
    if (attributes.getInt64("Flags", stored))
        setFlags(getFlags() | (static_cast<std::uint32_t>(stored) & kStoredFlagsMask));

    CmObject* storedClip = attributes.getObject("AudioClip", "PAudioClip");
    setClip(static_cast<PAudioClip*>(storedClip));
    if (storedClip) storedClip->releaseCount();
    replaceFadeIn(static_cast<MFadeIn*>(attributes.getObject("FadeIn", "MFadeIn")));
    replaceFadeOut(static_cast<MFadeOut*>(attributes.getObject("FadeOut", "MFadeOut")));

    attributes.restoreAdditionalAttributes(*this, FAttributes::kAdditionalAttributes, false);
    linkPreviousAfterRead();
    return true;
}

void MAudioEvent::linkPreviousAfterRead() {
    removeAttributeById(kPreviousPartnerId);
    MAudioEvent* next = getNextCrossfadePartner();
    if (!next) {
        removeAttributeById(kNextPartnerId);  // a partner of another class is no link
        return;
    }
    if (next == this) {
        setNextCrossfadePartner(nullptr);
        return;
    }
    // The cell read from a file carries no marks; a link is never copied.
    if (FIntIDAttribute* cell = findAttributeCellById(kNextPartnerId))
        cell->setMarkerBits(FAttributeValue::markerBitsFor(kNextPartnerBits));
    next->setPreviousCrossfadePartner(this);
}

// ---------------------------------------------------------------- binary form

bool MAudioEvent::writeCopyForm(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    const auto stored = static_cast<Krelthorn::uint16>(getFlags() & kStoredFlagsMask);
    if (!FInProcessCopyHandles::isOpen()) {
        archive.setError(kArchiveReadFailed);
        return false;
    }
    const std::uint64_t handle = FInProcessCopyHandles::handleFor(clip);
    if (!stream->writeUInt16(stored) || !stream->writeDouble(start) ||
        !stream->writeDouble(length) || !stream->writeDouble(offset) ||
        !stream->writeInt64(static_cast<Krelthorn::int64>(handle))) {
        archive.setError(kArchiveReadFailed);
        return false;
    }
    return writeAttributeList(archive);
}

bool MAudioEvent::readCopyForm(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    Krelthorn::uint16 stored = 0;
    double newStart = 0.0;
    double newLength = 0.0;
    double newOffset = 0.0;
    Krelthorn::int64 handle = 0;
    if (!stream->readUInt16(stored) || !stream->readDouble(newStart) ||
        !stream->readDouble(newLength) || !stream->readDouble(newOffset) ||
        !stream->readInt64(handle)) {
        archive.setError(kArchiveReadFailed);
        return false;
    }
    bool known = false;
    CmObject* object = FInProcessCopyHandles::objectFor(static_cast<std::uint64_t>(handle), known);
    PAudioClip* found = object && object->isA("PAudioClip") ? static_cast<PAudioClip*>(object) : nullptr;
    if (!known || (object && !found)) {
        // A handle that no open copy handed out names nothing this process can trust.
        archive.setError(kArchiveObjectReadFailed);
        return false;
    }
    setFlags(getFlags() | (stored & kStoredFlagsMask));
    start = newStart;
    length = newLength;
    offset = newOffset;
    setClip(found);
    return readAttributeList(archive);
}

bool MAudioEvent::writeBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream) return false;
    if (audioFlags != 0) setIntIdAttribute(kEventFlagsId, audioFlags, kOptionNotCopied);
    const bool leading =
        archive.isInProcessCopy() ? writeCopyForm(archive) : MEvent::writeBinary(archive);
    removeAttributeById(kEventFlagsId);
    if (!leading) return false;
    if (!stream->writeInt32(priority) || !archive.writeObject(fadeIn) ||
        !archive.writeObject(fadeOut) || !stream->writeDouble(snapPoint)) {
        if (archive.getError() == kArchiveOk) archive.setError(kArchiveReadFailed);
        return false;
    }
    if (!stream->writeString(description.empty() ? nullptr : description.c_str()) || !stream->writeInt32(vertical) ||
        !stream->writeFloat(volume) || !stream->writeInt32(0)) {
        if (archive.getError() == kArchiveOk) archive.setError(kArchiveReadFailed);
        return false;
    }
    return archive.getError() == kArchiveOk;
}

bool MAudioEvent::readBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream) return false;
    const bool leading =
        archive.isInProcessCopy() ? readCopyForm(archive) : MEvent::readBinary(archive);
    if (!leading) {
        if (archive.getError() == kArchiveOk) archive.setError(kArchiveReadFailed);
        return false;
    }
    Krelthorn::int64 eventFlags = 0;
    if (getIntAttributeById(kEventFlagsId, eventFlags)) {
        audioFlags = static_cast<std::uint16_t>(eventFlags);
        removeAttributeById(kEventFlagsId);
    }
    const std::int32_t version = archive.getClassVersion("MAudioEvent");

    Krelthorn::int32 newPriority = 0;
    if (!stream->readInt32(newPriority)) return archive.failed();
    priority = newPriority;
    CmObject* in = archive.readObject("MFadeIn");
    replaceFadeIn(in && in->isA("MFadeIn") ? static_cast<MFadeIn*>(in) : nullptr);
    if (in && !in->isA("MFadeIn")) in->releaseCount();
    CmObject* out = archive.readObject("MFadeOut");
    replaceFadeOut(out && out->isA("MFadeOut") ? static_cast<MFadeOut*>(out) : nullptr);
    if (out && !out->isA("MFadeOut")) out->releaseCount();
    if (archive.getError() != kArchiveOk) return false;

    CmObject* record = nullptr;
    if (version < 3) {
        record = archive.readObject("MCrossFade");
        if (record && !record->isA("MCrossFade")) {
            record->releaseCount();
            record = nullptr;
        }
    }
    // The record is released on every path from here on.
    CmRef<CmObject> recordHolder(record);
    if (archive.getError() != kArchiveOk) return false;

    double newSnap = 0.0;
    if (!stream->readDouble(newSnap)) return archive.failed();
    snapPoint = newSnap;
    const Krelthorn::int64 textAt = stream->tell();
    if (char* text = stream->readString()) {
        description = text;
        std::free(text);
    } else {
        // No text is a length of 0 alone; anything else is a short or broken text.
        Krelthorn::int32 stored = 0;
        stream->seek(textAt, Krelthorn::IBStream::kSeekSet);
        if (!stream->readInt32(stored) || stored > 0) return archive.failed();
        description.clear();
    }
    Krelthorn::int32 newVertical = 0;
    if (!stream->readInt32(newVertical)) return archive.failed();
    vertical = newVertical;
    if (version >= 1) {
        float newVolume = 1.0f;
        Krelthorn::int32 unused = 0;
        if (!stream->readFloat(newVolume) || !stream->readInt32(unused)) return archive.failed();
        volume = newVolume;
    }

    if (version >= 3) {
        linkPreviousAfterRead();
    } else {
        removeAttributeById(kPreviousPartnerId);
        if (record) {
            auto* crossfade = static_cast<MCrossFade*>(record);
            CmObject* other = crossfade->getLinkedEvent();
            auto* linked = other && other->isA("MAudioEvent") ? static_cast<MAudioEvent*>(other)
                                                               : nullptr;
            if (linked && linked != this) {
                linkCrossfade(linked);
                if (FIntIDAttribute* cell = findAttributeCellById(kNextPartnerId))
                    cell->setMarkerBits(FAttributeValue::markerBitsFor(kNextPartnerBits));
                if (!fadeOut) fadeOut = new MFadeOut;
                // The record is dropped below: the fades take references of their own.
                if (MInterpolator* curve = crossfade->getLeftCurve()) {
                    curve->addRefCount();
                    fadeOut->setCurve(curve);
                }
                if (!linked->fadeIn) linked->fadeIn = new MFadeIn;
                if (MInterpolator* curve = crossfade->getRightCurve()) {
                    curve->addRefCount();
                    linked->fadeIn->setCurve(curve);
                }
            }
        }
    }
    if (version < 2 && clip) clip->addChangeFlags(kAdjustTimeDomainChange);
    return archive.getError() == kArchiveOk;
}
