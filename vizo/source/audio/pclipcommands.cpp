#include "vizo/source/audio/pclipcommands.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "frame/source/base/cmcontainer.h"
#include "vizo/source/audio/aiffrexdata.h"
#include "vizo/source/audio/maudioevent.h"
#include "vizo/source/audio/paudioclip.h"
#include "vizo/source/audio/paudiowarpscale.h"
#include "vizo/source/media/ppool.h"
#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/minsertcommand.h"

using Krelthorn::int16;
using Krelthorn::int32;
using Krelthorn::int64;

CM_DEFINE_CLASS(MAudioClipRenameCommand, MCommand);
CM_DEFINE_CLASS(MAEDescriptionCommand, MCommand);
CM_DEFINE_CLASS(PAudioSignatureCommand, MCommand);
CM_DEFINE_CLASS(PAudioBeatsCommand, MCommand);
CM_DEFINE_CLASS(PAudioLoopPointsCommand, MCommand);
CM_DEFINE_CLASS(PAudioSliceCommand, MCommand);
CM_DEFINE_CLASS(PWarpScaleSetCommand, MCommand);
CM_DEFINE_CLASS(PWarpInsertTabCommand, MCommand);
CM_DEFINE_CLASS(PWarpRemoveTabCommand, MCommand);
CM_DEFINE_CLASS(PWarpMoveTabCommand, MCommand);
CM_DEFINE_CLASS(PAudioPitchCommand, MCommand);
CM_DEFINE_CLASS(PAudioStretchCommand, MCommand);
CM_DEFINE_CLASS(PAudioSetQuantizeCommand, MCommand);
CM_DEFINE_CLASS(PAudioClipTransposeLockCommand, MCommand);
CM_DEFINE_CLASS(PAudioRootKeyCommand, MCommand);
CM_DEFINE_CLASS(PAudioStretchPresetCommand, MCommand);

namespace {

// Everything a clip can play: a property change redraws and re-renders all of it.
constexpr double kClipCmdWholeClip = 1e100;
// The stretch settings refresh the range the clip's own preset change refreshes.
constexpr double kClipCmdStretchRange = 1e99;

// Change bits of the clip that an event's pitch or stretch factor sets.
constexpr std::uint32_t kClipCmdPitchChanged = 0x400000;
constexpr std::uint32_t kClipCmdStretchChanged = 0x10000;

// Attribute key and defaults of the stretch settings as the clip keeps them.
constexpr const char* kClipCmdPresetKey = "Stretch Preset";
constexpr int32 kClipCmdNoPreset = -1;

// The clip's data node: whole range changed, dependents told.
void clipCmdTouch(PAudioClip* clip, std::uint32_t bits) {
    clip->addChangeFlags(bits);
    clip->extendExtent(0.0, kClipCmdWholeClip, true);
    clip->changed(kCmChanged);
}

// The clip's own write accessor (the project root's data lock); null when refused.
CmRef<MAccessor> clipCmdWriteAccess(PAudioClip* clip) {
    return CmRef<MAccessor>(clip ? clip->createAccessor(MAccessor::kWrite) : nullptr);
}

// The value between `low` and `high` (either bound may be absent).
double clipCmdBetween(double value, const double* low, const double* high) noexcept {
    if (low && value < *low) value = *low;
    if (high && value > *high) value = *high;
    return value;
}

}  // namespace

// ---------------------------------------------------------------- PClipPropertyCommand

void PClipPropertyCommand::collectAffected(CmContainer* nodes, CmContainer*) {
    if (nodes && clip) nodes->add(clip);
}

bool PClipPropertyCommand::hasSameClip(const MCommand* newer) const noexcept {
    const auto* other = static_cast<const PClipPropertyCommand*>(newer);
    return other && other->clip == clip;
}

void PClipPropertyCommand::clipChanged(std::uint32_t bits) { clipCmdTouch(clip, bits); }

// ---------------------------------------------------------------- PAudioEventPropertyCommand

void PAudioEventPropertyCommand::collectAffected(CmContainer* nodes, CmContainer* events) {
    mCollectOne(nodes, events, node, event);
}

bool PAudioEventPropertyCommand::hasSameTarget(const MCommand* newer) const noexcept {
    const auto* other = static_cast<const PAudioEventPropertyCommand*>(newer);
    return other && other->event == event && other->node == node;
}

// ---------------------------------------------------------------- MAudioClipRenameCommand

MAudioClipRenameCommand::MAudioClipRenameCommand(PAudioClip* target, const char* newName)
    : PClipPropertyCommand(target), name(newName ? newName : "") {}

void MAudioClipRenameCommand::execute() {
    setUndoable(false);
    PPool* pool = clip ? clip->getPoolObject() : nullptr;
    if (!pool) return;
    const Krelthorn::String current(clip->getName());
    if (pool->renameMedia(clip, name.getText(), true)) setUndoable(true);
    // Kept even when the pool refused, so that the next execution gives the clip the
    // name it had before this one.
    name = current;
}

// ---------------------------------------------------------------- MAEDescriptionCommand

MAEDescriptionCommand::MAEDescriptionCommand(MAudioEvent* target, MDataNode* holder,
                                             const char* newText)
    : PAudioEventPropertyCommand(target, holder), text(newText ? newText : "") {}

void MAEDescriptionCommand::execute() {
    const CmRef<MAccessor> access = mOpenWriteAccess(node);
    if (!event || !access) {
        setUndoable(false);
        return;
    }
    node->extendByEvent(event, false);
    const char* found = event->getDescription();
    const Krelthorn::String current(found ? found : "");
    event->setDescription(text.getText());
    text = current;
}

// ---------------------------------------------------------------- PAudioSignatureCommand

PAudioSignatureCommand::PAudioSignatureCommand(PAudioClip* target, int32 newNumerator,
                                               int32 newDenominator) noexcept
    : PClipPropertyCommand(target), numerator(newNumerator), denominator(newDenominator) {}

void PAudioSignatureCommand::execute() {
    if (!clip) {
        setUndoable(false);
        return;
    }
    int32 currentNumerator = 4;
    int32 currentDenominator = 4;
    clip->getSignature(currentNumerator, currentDenominator);
    clip->setSignature(numerator, denominator);
    numerator = currentNumerator;
    denominator = currentDenominator;
}

bool PAudioSignatureCommand::uniteWith(MCommand* newer) { return hasSameClip(newer); }

// ---------------------------------------------------------------- PAudioBeatsCommand

PAudioBeatsCommand::PAudioBeatsCommand(PAudioClip* target, int32 newBars, int32 newBeats) noexcept
    : PClipPropertyCommand(target), bars(newBars), beats(newBeats) {}

void PAudioBeatsCommand::execute() {
    if (!clip) {
        setUndoable(false);
        return;
    }
    int32 currentBars = 0;
    int32 currentBeats = 0;
    clip->getBarsAndBeats(currentBars, currentBeats);
    clip->setBarsAndBeats(bars, beats);
    bars = currentBars;
    beats = currentBeats;
}

bool PAudioBeatsCommand::uniteWith(MCommand* newer) { return hasSameClip(newer); }

// ---------------------------------------------------------------- PAudioLoopPointsCommand

PAudioLoopPointsCommand::PAudioLoopPointsCommand(PAudioClip* target, int64 start,
                                                 int64 end) noexcept
    : PClipPropertyCommand(target), loopStart(start), loopEnd(end) {}

void PAudioLoopPointsCommand::execute() {
    if (!clip) {
        setUndoable(false);
        return;
    }
    int64 currentStart = 0;
    int64 currentEnd = 0;
    clip->getLoopRange(currentStart, currentEnd);
    clip->setLoopRange(loopStart, loopEnd);
    loopStart = currentStart;
    loopEnd = currentEnd;
}

bool PAudioLoopPointsCommand::uniteWith(MCommand* newer) { return hasSameClip(newer); }

// ---------------------------------------------------------------- PAudioSliceCommand

PAudioSliceCommand::PAudioSliceCommand(PAudioClip* target, AiffRexData* list) noexcept
    : PClipPropertyCommand(target), slices(list) {}

PAudioSliceCommand::PAudioSliceCommand(const PAudioSliceCommand& other) noexcept
    : PClipPropertyCommand(other), slices(other.slices) {
    if (slices) slices->addRefCount();
}

PAudioSliceCommand::~PAudioSliceCommand() { releaseAndClear(slices); }

void PAudioSliceCommand::execute() {
    if (!clip) {
        setUndoable(false);
        return;
    }
    CmRef<AiffRexData> current = CmRef<AiffRexData>::share(clip->getRexData());
    clip->setRexData(slices);
    releaseAndClear(slices);
    slices = current.detach();
}

// ---------------------------------------------------------------- PWarpScaleSetCommand

PWarpScaleSetCommand::PWarpScaleSetCommand(PAudioClip* target, PAudioWarpScale* scale) noexcept
    : PClipPropertyCommand(target), warpScale(scale) {}

PWarpScaleSetCommand::PWarpScaleSetCommand(const PWarpScaleSetCommand& other) noexcept
    : PClipPropertyCommand(other), warpScale(other.warpScale) {
    if (warpScale) warpScale->addRefCount();
}

PWarpScaleSetCommand::~PWarpScaleSetCommand() { releaseAndClear(warpScale); }

void PWarpScaleSetCommand::execute() {
    if (!clip) {
        setUndoable(false);
        return;
    }
    CmRef<PAudioWarpScale> current = CmRef<PAudioWarpScale>::share(clip->getWarpScale());
    clip->setWarpScale(warpScale);
    releaseAndClear(warpScale);
    warpScale = current.detach();
    clipChanged(kChangeWarpScale);
}

bool PWarpScaleSetCommand::uniteWith(MCommand* newer) { return hasSameClip(newer); }

// ---------------------------------------------------------------- PWarpInsertTabCommand

PWarpInsertTabCommand::PWarpInsertTabCommand(PAudioClip* target, PWarpTab* newTab) noexcept
    : PClipPropertyCommand(target), tab(newTab), owned(newTab != nullptr) {}

PWarpInsertTabCommand::PWarpInsertTabCommand(const PWarpInsertTabCommand& other) noexcept
    : PClipPropertyCommand(other), tab(other.tab), owned(other.owned) {
    if (owned) tab->addRefCount();
}

PWarpInsertTabCommand::~PWarpInsertTabCommand() {
    if (owned) tab->releaseCount();
}

// Ownership follows what really happened rather than the state word: a command that
// found no scale to insert into still owns its tab after being recorded as performed.
void PWarpInsertTabCommand::execute() {
    PAudioWarpScale* scale = clip ? clip->getWarpScale() : nullptr;
    if (!scale || !tab || !owned || !scale->addTab(tab)) {
        setUndoable(false);  // nothing inserted, nothing to take back
        return;
    }
    owned = false;  // the scale took over the reference
    clipChanged(kChangeWarpScale);
}

void PWarpInsertTabCommand::undo() {
    PAudioWarpScale* scale = clip ? clip->getWarpScale() : nullptr;
    // A tab that another scale holds now stays that scale's.
    if (!scale || !tab || owned || scale->indexOfTab(tab) < 0) return;
    // The command's reference first: removing releases the scale's.
    tab->addRefCount();
    owned = true;
    scale->removeTab(tab);
    clipChanged(kChangeWarpScale);
}

// ---------------------------------------------------------------- PWarpRemoveTabCommand

PWarpRemoveTabCommand::PWarpRemoveTabCommand(PAudioClip* target, PWarpTab* heldTab) noexcept
    : PClipPropertyCommand(target), tab(heldTab) {}

PWarpRemoveTabCommand::PWarpRemoveTabCommand(const PWarpRemoveTabCommand& other) noexcept
    : PClipPropertyCommand(other), tab(other.tab), owned(other.owned) {
    if (owned) tab->addRefCount();
}

PWarpRemoveTabCommand::~PWarpRemoveTabCommand() {
    if (owned) tab->releaseCount();
}

void PWarpRemoveTabCommand::execute() {
    PAudioWarpScale* scale = clip ? clip->getWarpScale() : nullptr;
    if (!scale || !tab || owned || scale->indexOfTab(tab) < 0) {
        setUndoable(false);  // nothing taken out, nothing to put back
        return;
    }
    // The command's reference first: removing releases the scale's.
    tab->addRefCount();
    owned = true;
    scale->removeTab(tab);
    clipChanged(kChangeWarpScale);
}

void PWarpRemoveTabCommand::undo() {
    PAudioWarpScale* scale = clip ? clip->getWarpScale() : nullptr;
    if (!scale || !tab || !owned) return;
    if (scale->addTab(tab)) owned = false;
    clipChanged(kChangeWarpScale);
}

// ---------------------------------------------------------------- PWarpMoveTabCommand

PWarpMoveTabCommand::PWarpMoveTabCommand(PAudioClip* target, PWarpTab* heldTab,
                                         double newPosition, double newWarped) noexcept
    : PClipPropertyCommand(target), position(newPosition), warped(newWarped), tab(heldTab) {}

void PWarpMoveTabCommand::execute() {
    PAudioWarpScale* scale = clip ? clip->getWarpScale() : nullptr;
    // Also refuses NaN, which would break the order as well.
    if (!scale || !tab || !(position >= 0.0) || !(warped >= 0.0)) {
        setUndoable(false);
        return;
    }
    // The tab is written in place, so the new values stay between its neighbours: a tab
    // passing another would break the scale's order, on which the mapping and the
    // sorted insert rely.
    double newPosition = position;
    double newWarped = warped;
    const int32 index = scale->indexOfTab(tab);
    if (index >= 0) {
        const PWarpTab* before = scale->getTab(index - 1);
        const PWarpTab* after = scale->getTab(index + 1);
        const double lowPosition = before ? before->getPosition() : 0.0;
        const double lowWarped = before ? before->getWarped() : 0.0;
        const double highPosition = after ? after->getPosition() : 0.0;
        const double highWarped = after ? after->getWarped() : 0.0;
        newPosition = clipCmdBetween(newPosition, before ? &lowPosition : nullptr,
                                     after ? &highPosition : nullptr);
        newWarped = clipCmdBetween(newWarped, before ? &lowWarped : nullptr,
                                   after ? &highWarped : nullptr);
    }
    position = tab->getPosition();
    warped = tab->getWarped();
    tab->setPosition(newPosition);
    tab->setWarped(newWarped);
    clipChanged(kChangeWarpScale);
}

bool PWarpMoveTabCommand::uniteWith(MCommand* newer) {
    const auto* other = static_cast<const PWarpMoveTabCommand*>(newer);
    return hasSameClip(newer) && other->tab == tab;
}

// ---------------------------------------------------------------- PAudioPitchCommand

PAudioPitchCommand::PAudioPitchCommand(MAudioEvent* target, MDataNode* holder,
                                       double value) noexcept
    : PAudioEventPropertyCommand(target, holder), factor(value) {}

void PAudioPitchCommand::execute() {
    const CmRef<MAccessor> access = mOpenWriteAccess(event ? node : nullptr);
    if (!access) {
        setUndoable(false);
        return;
    }
    const double current = event->getPitchFactor();
    event->setPitchFactor(factor);
    factor = current;
    if (PAudioClip* clip = event->getClip()) clipCmdTouch(clip, kClipCmdPitchChanged);
    node->extendByEvent(event, true);
    node->changed(kCmChanged);
}

bool PAudioPitchCommand::uniteWith(MCommand* newer) { return hasSameTarget(newer); }

// ---------------------------------------------------------------- PAudioStretchCommand

PAudioStretchCommand::PAudioStretchCommand(MAudioEvent* target, MDataNode* holder,
                                           double value) noexcept
    : PAudioEventPropertyCommand(target, holder), factor(value) {}

void PAudioStretchCommand::execute() {
    const CmRef<MAccessor> access = mOpenWriteAccess(event ? node : nullptr);
    if (!access) {
        setUndoable(false);
        return;
    }
    const double current = event->getStretchFactor();
    event->setStretchFactor(factor);
    factor = current;
    if (PAudioClip* clip = event->getClip()) clipCmdTouch(clip, kClipCmdStretchChanged);
    node->extendByEvent(event, true);
    node->changed(kCmChanged);
}

bool PAudioStretchCommand::uniteWith(MCommand* newer) { return hasSameTarget(newer); }

// ---------------------------------------------------------------- PAudioSetQuantizeCommand

PAudioSetQuantizeCommand::PAudioSetQuantizeCommand(PAudioClip* target, int32 newGrid,
                                                   float newSwing) noexcept
    : PClipPropertyCommand(target), grid(newGrid), swing(newSwing) {}

PAudioSetQuantizeCommand::PAudioSetQuantizeCommand(const PAudioSetQuantizeCommand& other) noexcept
    : PClipPropertyCommand(other), formerScale(other.formerScale), grid(other.grid),
      swing(other.swing) {
    if (formerScale) formerScale->addRefCount();
}

PAudioSetQuantizeCommand::~PAudioSetQuantizeCommand() { releaseAndClear(formerScale); }

void PAudioSetQuantizeCommand::execute() {
    if (!clip) {
        setUndoable(false);
        return;
    }
    int32 currentGrid = kNoGrid;
    float currentSwing = 0.0f;
    clip->getQuantize(currentGrid, currentSwing);
    clip->setQuantize(grid, swing);
    CmRef<PAudioWarpScale> current = CmRef<PAudioWarpScale>::share(clip->getWarpScale());
    const CmRef<PAudioWarpScale> built(clip->warpScaleFromGrid(grid, swing));
    clip->setWarpScale(built.get());
    grid = currentGrid;
    swing = currentSwing;
    releaseAndClear(formerScale);
    formerScale = current.detach();
    clipChanged(kChangeWarpScale | kChangeQuantize);
}

void PAudioSetQuantizeCommand::undo() {
    if (!clip) return;
    int32 currentGrid = kNoGrid;
    float currentSwing = 0.0f;
    clip->getQuantize(currentGrid, currentSwing);
    clip->setQuantize(grid, swing);
    grid = currentGrid;
    swing = currentSwing;
    CmRef<PAudioWarpScale> current = CmRef<PAudioWarpScale>::share(clip->getWarpScale());
    clip->setWarpScale(formerScale);
    releaseAndClear(formerScale);
    formerScale = current.detach();
    clipChanged(kChangeWarpScale | kChangeQuantize);
}

bool PAudioSetQuantizeCommand::uniteWith(MCommand* newer) { return hasSameClip(newer); }

// ---------------------------------------------------------------- PAudioClipTransposeLockCommand

PAudioClipTransposeLockCommand::PAudioClipTransposeLockCommand(PAudioClip* target,
                                                               bool on) noexcept
    : PClipPropertyCommand(target), lock(on) {}

void PAudioClipTransposeLockCommand::execute() {
    const CmRef<MAccessor> access = clipCmdWriteAccess(clip);
    if (!access) {
        setUndoable(false);
        return;
    }
    const bool current = clip->isTransposeLocked();
    clip->setTransposeLock(lock);
    lock = current;
    clipCmdTouch(clip, 0);
}

bool PAudioClipTransposeLockCommand::uniteWith(MCommand* newer) { return hasSameClip(newer); }

// ---------------------------------------------------------------- PAudioRootKeyCommand

PAudioRootKeyCommand::PAudioRootKeyCommand(PAudioClip* target, int32 key) noexcept
    : PClipPropertyCommand(target), rootKey(key) {}

void PAudioRootKeyCommand::execute() {
    const CmRef<MAccessor> access = clipCmdWriteAccess(clip);
    if (!access) {
        setUndoable(false);
        return;
    }
    // Keys are 16-bit values: -1 and 0xFFFF are both "no key".
    const int32 current = clip->getRootKey();
    if (static_cast<int16>(current) == static_cast<int16>(rootKey)) {
        setUndoable(false);
        return;
    }
    clip->setRootKey(static_cast<int16>(rootKey));
    rootKey = current;
    // The media database, which would hear of the file's new attributes here, is not
    // part of this build; the key stays in the file object until its metadata is saved.
    clipCmdTouch(clip, 0);
}

bool PAudioRootKeyCommand::uniteWith(MCommand* newer) { return hasSameClip(newer); }

// ---------------------------------------------------------------- PAudioStretchPresetCommand

void PAudioStretchPresetCommand::setSettings(int32 newPreset, int32 newGrainSize,
                                             double newOverlap, double newVariance) noexcept {
    preset = newPreset;
    grainSize = newGrainSize;
    overlap = newOverlap;
    variance = newVariance;
}

void PAudioStretchPresetCommand::execute() {
    if (!clip) {
        setUndoable(false);
        return;
    }
    int64 storedPreset = kClipCmdNoPreset;
    const int32 currentPreset = clip->getIntAttribute(kClipCmdPresetKey, storedPreset)
                                    ? static_cast<int32>(std::clamp<int64>(
                                          storedPreset, std::numeric_limits<int32>::min(),
                                          std::numeric_limits<int32>::max()))
                                    : kClipCmdNoPreset;
    const int32 currentGrain = clip->getGrainSize();
    const double currentOverlap = clip->getWarpOverlap();
    const double currentVariance = clip->getWarpVariance();
    // The plain value: the clip's own preset setter would also load the preset's numbers.
    clip->setIntAttribute(kClipCmdPresetKey, preset);
    clip->setGrainSize(grainSize);
    clip->setWarpOverlap(static_cast<float>(overlap));
    clip->setWarpVariance(static_cast<float>(variance));
    clip->extendExtent(0.0, kClipCmdStretchRange, true);
    clip->addChangeFlags(PAudioClip::kChangeStretchPreset);
    clip->changed(kCmChanged);
    preset = currentPreset;
    grainSize = currentGrain;
    overlap = currentOverlap;
    variance = currentVariance;
}

bool PAudioStretchPresetCommand::uniteWith(MCommand* newer) { return hasSameClip(newer); }
