#include "vizo/source/audio/mhitpointevent.h"

#include <cmath>
#include <limits>

#include "frame/source/base/translationtable.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fstream.h"
#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/minsertcommand.h"

CmClassRecord MHitPointEvent::classRecord("MHitPointEvent", &MEvent::classRecord,
                                          []() -> CmObject* { return new MHitPointEvent; },
                                          static_cast<std::uint16_t>(sizeof(MHitPointEvent)),
                                          MHitPointEvent::kClassVersion);
CM_DEFINE_CLASS(MEditHitPointCommand, MCommand);

// ---------------------------------------------------------------- MHitPointEvent

MHitPointEvent::MHitPointEvent(double position, float detected, std::int32_t qRange) noexcept
    : start(position), level(detected), length(qRange < 0 ? kNoLength : qRange) {}

MHitPointEvent::MHitPointEvent(const MHitPointEvent& other)
    : MEvent(other),
      start(other.start),
      level(other.level),
      adjust(other.adjust),
      length(other.length),
      hitFlags(other.hitFlags) {}

void MHitPointEvent::setLength(double value) {
    // NaN fails the comparison and makes the length unknown; values past the integer's
    // range would be undefined to convert.
    if (!(value >= 0.0)) {
        length = kNoLength;
        return;
    }
    constexpr double largest = static_cast<double>(std::numeric_limits<std::int32_t>::max());
    length = value >= largest ? std::numeric_limits<std::int32_t>::max()
                              : static_cast<std::int32_t>(value);
}

const char* MHitPointEvent::getTypeName() const { return gTranslator->translate("Hitpoint"); }

bool MHitPointEvent::isEnabled() const noexcept {
    const std::uint32_t flags = getFlags();
    if (flags & kFlagEnabled) return true;
    if (hitFlags & kHitIncluded) return (flags & kFlagDisabled) == 0;
    return false;
}

bool MHitPointEvent::isDisabled() const noexcept {
    const std::uint32_t flags = getFlags();
    if (flags & kFlagDisabled) return true;
    if (hitFlags & kHitExcluded) return (flags & kFlagEnabled) == 0;
    return false;
}

std::uint16_t MHitPointEvent::getEditState() const noexcept {
    const std::uint32_t flags = getFlags();
    std::uint16_t state = 0;
    if (flags & kFlagEnabled) state |= kStateEnabled;
    if (flags & kFlagDisabled) state |= kStateMuted;
    if (hitFlags & kHitIncluded) state |= kStateHitIncluded;
    if (hitFlags & kHitExcluded) state |= kStateHitExcluded;
    return state;
}

void MHitPointEvent::clearFunctionState() noexcept {
    adjust = 0.0f;
    hitFlags = 0;
}

void MHitPointEvent::setEnabled(bool on) {
    clearFunctionState();
    if (on) {
        setMuted(false);
        setFlagBits(kFlagEnabled, true);
    } else {
        setFlagBits(kFlagEnabled, false);
    }
}

void MHitPointEvent::setDisabled(bool on) {
    clearFunctionState();
    if (on) setFlagBits(kFlagEnabled, false);
    setMuted(on);
}

bool MHitPointEvent::writeBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    // Selection and the other transient flags never reach a file.
    const std::uint32_t stored = getFlags() & getStoredFlagsMask();
    if (!stream || !stream->writeDouble(start) || !stream->writeFloat(level) ||
        !stream->writeUInt32(stored) || !stream->writeUInt16(hitFlags) ||
        !stream->writeInt32(length))
        return archive.failed();
    return archive.getError() == kArchiveOk;
}

bool MHitPointEvent::readBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream) return archive.failed();
    const std::int32_t version = archive.getClassVersion("MHitPointEvent");
    double storedStart = 0.0;
    float storedLevel = 0.0f;
    Krelthorn::uint32 storedFlags = 0;
    Krelthorn::uint16 storedHitFlags = hitFlags;
    Krelthorn::int32 storedLength = length;
    if (!stream->readDouble(storedStart) || !stream->readFloat(storedLevel) ||
        !stream->readUInt32(storedFlags))
        return archive.failed();
    if (version >= 1 && !stream->readUInt16(storedHitFlags)) return archive.failed();
    if (version >= 2 && !stream->readInt32(storedLength)) return archive.failed();

    start = storedStart;
    level = storedLevel;
    hitFlags = storedHitFlags;
    // Any negative length of a file means the same: unknown.
    length = storedLength < 0 ? kNoLength : storedLength;
    const std::uint32_t mask = getStoredFlagsMask();
    setFlags((getFlags() & ~mask) | (storedFlags & mask));
    return archive.getError() == kArchiveOk;
}

// ---------------------------------------------------------------- MValidHitPointFilter

bool MValidHitPointFilter::accept(MEvent* event) {
    if (!event || !event->isA("MHitPointEvent")) return false;
    const auto* hitpoint = static_cast<const MHitPointEvent*>(event);
    if (hitpoint->isDisabled()) return false;
    return hitpoint->isEnabled() || hitpoint->getLevel(false) >= threshold;
}

// ---------------------------------------------------------------- MEditHitPointCommand

MEditHitPointCommand::MEditHitPointCommand(MHitPointEvent* target, MDataNode* owner,
                                           std::uint16_t state) noexcept
    : hitpoint(target), clip(owner), editState(state) {}

void MEditHitPointCommand::collectAffected(CmContainer* nodes, CmContainer* events) {
    mCollectOne(nodes, events, clip, hitpoint);
}

void MEditHitPointCommand::execute() {
    // The clip's hitpoints are its child events: only a clip that holds this one can
    // take the change.
    CmRef<MAccessor> access = mOpenWriteAccess(clip);
    if (!hitpoint || !access || !access->contains(hitpoint)) {
        setUndoable(false);
        return;
    }
    clip->addChangeFlags(kClipEventChanged);
    clip->extendByEvent(hitpoint, false);

    const std::uint16_t found = hitpoint->getEditState();
    if (found == editState) {
        setUndoable(false);  // nothing to undo
        return;
    }
    const float foundAdjust = hitpoint->getAdjust();
    hitpoint->setEnabled((editState & MHitPointEvent::kStateEnabled) != 0);
    hitpoint->setDisabled((editState & MHitPointEvent::kStateMuted) != 0);
    hitpoint->setHitFlags(MHitPointEvent::kHitExcluded,
                          (editState & MHitPointEvent::kStateHitExcluded) != 0);
    hitpoint->setHitFlags(MHitPointEvent::kHitIncluded,
                          (editState & MHitPointEvent::kStateHitIncluded) != 0);
    hitpoint->setAdjust(adjust);
    editState = found;
    adjust = foundAdjust;
    // Releasing the write accessor has the clip announce the change (deferred).
}
