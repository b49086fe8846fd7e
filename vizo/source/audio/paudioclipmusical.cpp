// The clip's musical side: warp scales built from its grid, switching between linear
// and musical mode, keeping rhythm info and warp scale in step with the grid, rate
// changes of its audio and the follow-up commands of a grid offset change.
//
// UI thread only, like the rest of the clip's model.

#include "vizo/source/audio/paudioclip.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "frame/source/base/fmessage.h"
#include "frame/source/base/fwarning.h"
#include "frame/source/base/translationtable.h"
#include "frame/source/gui/gactionprocessor.h"
#include "vizo/source/audio/aiffrexdata.h"
#include "vizo/source/audio/maudioevent.h"
#include "vizo/source/audio/mfadecommands.h"
#include "vizo/source/audio/paudioclipaccessor.h"
#include "vizo/source/audio/paudiowarpscale.h"
#include "vizo/source/audio/pclipcommands.h"
#include "vizo/source/audio/pgriddefinition.h"
#include "vizo/source/audio/prhythminfo.h"
#include "vizo/source/marker/mmarkerevent.h"
#include "vizo/source/project/mcommand.h"
#include "vizo/source/project/mcontext.h"
#include "vizo/source/project/mdomaincommands.h"
#include "vizo/source/project/minsertcommand.h"
#include "vizo/source/project/mmovecommands.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/timeedit/twarpcontext.h"

using Krelthorn::int32;
using Krelthorn::int64;

namespace {

constexpr double kMusicalWholeNote = 1920.0;
constexpr int32 kMusicalNoGrid = 8;
constexpr int32 kMusicalFinestGrid = 7;
constexpr const char* kMusicalClipRateChanged = "Clip Rate Changed";
constexpr const char* kMusicalNoSlices = "Sliced audio cannot be switched to Tempo Sync mode.";
constexpr const char* kMusicalTempoPrompt = "Enter original tempo of audio file";
constexpr float kMusicalTempoMinimum = 30.0f;
constexpr float kMusicalTempoMaximum = 250.0f;

bool musicalUsableRate(double rate) noexcept { return std::isfinite(rate) && rate > 0.0; }

// Truncates towards zero into 64 bits; values beyond the range saturate, NaN gives 0.
int64 musicalWholeFrames(double frames) noexcept {
    if (!(frames == frames)) return 0;
    if (frames >= 9.2e18) return std::numeric_limits<int64>::max();
    if (frames <= -9.2e18) return std::numeric_limits<int64>::min();
    return static_cast<int64>(frames);
}

// Adds the command performed when the macro is being performed, else for the macro's
// own run; the macro takes the reference either way.
void musicalAppend(MMacroCommand& macro, MCommand* command) {
    if (!macro.appendPerformed(command)) macro.addCommand(command);
}

// The audio events of a clip that lie in a project, each with the context of the node
// that holds it. Events of one node share one context, so each context is walked once.
class MusicalPlacedEvents {
public:
    explicit MusicalPlacedEvents(PAudioClip& clip) {
        MRoot* root = clip.getRoot();
        if (!root) return;
        std::vector<std::pair<MDataNode*, MContext*>> known;
        for (auto it = clip.getReferrers().newIterator(); !it->isDone(); it->next()) {
            auto* object = static_cast<CmObject*>(it->current());
            if (!object || !object->isA("MAudioEvent")) continue;
            auto* event = static_cast<MAudioEvent*>(object);
            MDataNode* container = event->getContainerNode();
            if (!container) continue;
            MContext* context = nullptr;
            for (const auto& entry : known) {
                if (entry.first == container) context = entry.second;
            }
            if (!context) {
                CmRef<MContext> made(MContext::createForNode(container));
                if (!made || made->getRoot() != root) continue;
                context = made.get();
                contexts.push_back(made);
                known.emplace_back(container, context);
            }
            placed.push_back({event, context});
        }
    }

    struct Placed {
        MAudioEvent* event;  // borrowed: the clip's referrer
        MContext* context;   // held by `contexts`
    };
    const std::vector<Placed>& get() const noexcept { return placed; }

private:
    std::vector<CmRef<MContext>> contexts;
    std::vector<Placed> placed;
};

// A mapping through a warp scale and, when it is not 1, the event's stretch factor, in
// the context's domain with origin 0.
void musicalBuildMapping(TWarpContext& mapping, PAudioWarpScale* scale, double stretch,
                         const TTimeDomain& domain) {
    mapping.addScale(scale);
    if (stretch != 1.0) {
        CmRef<PWarpFactor> factor(new PWarpFactor(stretch));
        mapping.addScale(factor.get());
    }
    mapping.setDomain(domain);
    mapping.setOrigin(TTime(TTimeDomain(), 0.0));
}

}  // namespace

// ---------------------------------------------------------------- warp scale from the grid

PAudioWarpScale* PAudioClip::warpScaleFromGrid(int32 grid, float swing) {
    PGridDefinition* definition = getGridDefinition(true);
    if (!definition) return nullptr;
    CmRef<PAudioWarpScale> scale(new PAudioWarpScale(this));

    const double offset = definition->getOffset();
    const int64 length = getLengthFrames();
    double rate = 0.0;
    if (MRoot* root = getRoot()) rate = root->getSampleRate();
    if (!musicalUsableRate(rate)) rate = getSampleRate();
    if (!musicalUsableRate(rate)) rate = kDefaultSampleRate;

    // Grid 8 (no quantize) builds on whole notes; indices beyond the finest step are
    // taken as the nearest one, so the step never reaches zero.
    int32 level = grid == kMusicalNoGrid ? 0 : grid;
    if (level < 0) level = 0;
    if (level > kMusicalFinestGrid) level = kMusicalFinestGrid;
    const double step = kMusicalWholeNote / static_cast<double>(1 << level);
    const double swingAmount = static_cast<double>(swing) * step / 3.0;
    const bool swingOn = level != 0 && grid >= 0 && grid != kMusicalNoGrid && std::isfinite(swingAmount);

    const double seconds = static_cast<double>(length) / rate;
    double musicalStart = 0.0;
    if (offset > 0.0) musicalStart = -definition->secondsToTicks(-offset);
    double musicalEnd = definition->secondsToTicks(seconds - offset) + musicalStart;

    auto add = [&scale](double frame, double tick) {
        auto* tab = new PWarpTab(frame, tick);
        if (!scale->addTab(tab)) tab->releaseCount();
    };
    add(0.0, 0.0);
    const int64 count = definition->countUnits(level);
    for (int64 i = 0; i < count; ++i) {
        const double time = definition->linePosition(i, level);
        if (time > seconds - offset) break;
        double tick = static_cast<double>(i) * step + musicalStart;
        if (swingOn && (i & 1) != 0) tick += swingAmount;
        const int64 frame = musicalWholeFrames((time + offset) * rate);
        if (frame > 0 && tick < musicalEnd) add(static_cast<double>(frame), tick);
    }
    if (swingOn && swing > 0.0f) {
        // An end that falls on an odd step is swung like the points before it.
        const double half = musicalEnd / step / 2.0;
        const double rounded = std::trunc(half + 0.5);
        musicalEnd += swingAmount * 2.0 * std::fabs(half - rounded);
    }
    add(static_cast<double>(length), musicalEnd);
    return scale.detach();
}

PAudioWarpScale* PAudioClip::warpScaleFromSettings() {
    int32 grid = kMusicalNoGrid;
    float swing = 0.0f;
    getQuantize(grid, swing);
    return warpScaleFromGrid(grid, swing);
}

// ---------------------------------------------------------------- musical mode

bool PAudioClip::setMusicalMode(MMacroCommand* macro, bool toMusical) {
    MRoot* root = getRoot();
    if (!macro || !root || isMusical() == toMusical) return false;
    PGridDefinition* grid = getGridDefinition(true);
    if (!grid) return false;
    if (toMusical) {
        AiffRexData* slices = getRexData();
        if (slices && slices->getSliceCount() > 0) {
            showWarning(gTranslator ? gTranslator->translate(kMusicalNoSlices) : kMusicalNoSlices);
            return false;
        }
    }

    TTimeDomain domain;
    if (toMusical)
        domain = TTimeDomain(static_cast<Krelthorn::ITempoTrack*>(grid),
                             static_cast<Krelthorn::ISignatureTrack*>(grid));
    else
        domain = TTimeDomain(TTimeDomain::kSamples, root->getSampleRate());

    int32 quantize = kMusicalNoGrid;
    float swing = 0.0f;
    getQuantize(quantize, swing);
    if (quantize == kMusicalNoGrid) setQuantize(0, swing);
    CmRef<PAudioWarpScale> scale;
    if (toMusical) scale.reset(warpScaleFromSettings());

    MusicalPlacedEvents placed(*this);
    CmLinkedList visited;
    for (const MusicalPlacedEvents::Placed& entry : placed.get()) {
        MAudioEvent* event = entry.event;
        MContext* context = entry.context;
        // The grid counts from where the event's first clip frame lies in the project,
        // so that the conversion keeps every event where it is.
        const double anchor = context->eventContentStart(event);
        grid->setTimeOrigin(anchor);
        grid->setTickOrigin(context->secondsToPpq(anchor));

        const double length = event->getLength();
        const double stretch = event->getStretchFactor();
        const bool stretched = stretch != 1.0 && std::isfinite(stretch) && stretch > 0.0;
        MDataNode* container = context->getNode() ? context->getNode() : event->getContainerNode();
        if (stretched) {
            macro->addCommand(new MLengthCommand(event, container, length / stretch));
            macro->addCommand(new PAudioStretchCommand(event, container, 1.0));
            // The conversion below works from the length the event will have by then.
            event->setLength(length / stretch);
        }
        event->convertTimeDomain(context, macro, domain, &visited);
        grid->setTimeOrigin(0.0);
        grid->setTickOrigin(0.0);
        event->setLength(length);
    }

    macro->addCommand(new PWarpScaleSetCommand(this, scale.detach()));
    macro->addCommand(new MNodeDomainCommand(this, domain));
    return true;
}

// ---------------------------------------------------------------- grid changes

void PAudioClip::gridChanged() {
    PGridDefinition* grid = getGridDefinition(false);
    if (!grid) return;
    PRhythmInfo* info = getRhythmInfo(true);
    const std::uint32_t bits = grid->getChanges();
    MRoot* root = getRoot();
    double rate = root ? root->getSampleRate() : getSampleRate();
    if (!musicalUsableRate(rate)) rate = getSampleRate();
    const int64 length = getLengthFrames();
    const int64 frames = length - musicalWholeFrames(grid->getOffset() * rate);
    const int32 numerator = grid->getNumerator();  // at least 1 by the grid's invariants

    if (info && (bits & PGridDefinition::kChangedSignature))
        info->setSignature(numerator, grid->getDenominator());

    bool refresh = (bits & (PGridDefinition::kChangedTempo | PGridDefinition::kChangedTempoMarks |
                            PGridDefinition::kChangedSignature | PGridDefinition::kChangedVariations |
                            PGridDefinition::kChangedOffset)) != 0;
    if (bits & (PGridDefinition::kChangedTempo | PGridDefinition::kChangedSignature |
                PGridDefinition::kChangedOffset)) {
        int32 bars = 0;
        int32 beats = 0;
        grid->measureLength(rate, frames, bars, beats);
        const int64 total = static_cast<int64>(bars) * numerator + beats;
        if (total > 0 && total <= std::numeric_limits<int32>::max())
            grid->setBeats(static_cast<int32>(total));
        if (info) {
            info->setTempo(grid->getTempo());
            info->lengthFromTempo(rate, frames);
        }
    } else if (bits & PGridDefinition::kChangedBeats) {
        if (info) {
            info->setSignature(numerator, grid->getDenominator());
            info->setBars(grid->getBeats() / numerator);
            info->setBeats(grid->getBeats() % numerator);
            info->tempoFromLength(rate, frames);
            const float infoTempo = static_cast<float>(info->getTempo());
            if (root && PGridDefinition::isUsableTempo(infoTempo) && grid->getTempo() != infoTempo) {
                const float oldTempo = grid->getTempo();
                grid->setTempo(infoTempo);
                if (PAudioWarpScale* scale = getWarpScale()) scale->rescaleWarped(oldTempo, grid->getTempo());
            }
        }
        refresh = true;
    }
    grid->clearChanges();

    if (refresh) {
        extendExtent(0.0, static_cast<double>(length), true);
        addChangeFlags(kChangeGrid);
        changed();
    }
}

// ---------------------------------------------------------------- clip rate

void PAudioClip::applyClipRate(double factor) {
    if (!std::isfinite(factor) || !(factor > 0.0)) return;
    // Recorded actions and process entries count in the old rate's frames: none of them
    // may run again.
    if (MRoot* root = getRoot()) {
        if (GActionProcessor* history = root->getActionProcessor()) history->clear();
    }
    clearHistory();

    float sent = static_cast<float>(factor);
    FMessage message(kMusicalClipRateChanged);
    message.setPointer("Factor", &sent);
    // The list may not change while events answer; walk a copy of it.
    CmLinkedList users;
    users.addAllFrom(getReferrers());
    for (auto it = users.newIterator(); !it->isDone(); it->next()) {
        if (auto* event = static_cast<MEvent*>(it->current())) event->handleMessage(&message);
    }

    bool any = false;
    for (int32 i = 0; i < getEventCount(); ++i) {
        MEvent* child = getEvent(i);
        if (!child) continue;
        any = true;
        child->setStart(child->getStart() * factor);
        const double childLength = child->getLength();
        if (childLength > 0.0) child->setLength(childLength * factor);
    }
    if (any) addChangeFlags(kChangeChildEvents);
    if (PAudioWarpScale* scale = getWarpScale()) scale->scalePositions(static_cast<float>(factor));
}

// ---------------------------------------------------------------- grid offset

void PAudioClip::addGridOffsetCommands(PAudioWarpScale* oldScale, MMacroCommand* macro) {
    if (!macro) return;
    PGridDefinition* grid = getGridDefinition(false);
    if (!grid) return;
    const bool musical = isMusical();

    PAudioWarpScale* newScale = nullptr;
    if (musical) {
        newScale = warpScaleFromSettings();
        if (newScale) {
            newScale->addRefCount();  // kept for the size computations below
            musicalAppend(*macro, new PWarpScaleSetCommand(this, newScale));
        }
    }
    CmRef<PAudioWarpScale> heldScale(newScale);

    // A new grid offset also moves the events' snap points and the clip's sync point to
    // it.
    const bool offsetChanged = macro->containsClass("MGridOffsetCommand");
    double rate = 0.0;
    if (MRoot* root = getRoot()) rate = root->getSampleRate();
    if (!musicalUsableRate(rate)) rate = getSampleRate();
    const bool haveRate = musicalUsableRate(rate);
    const bool resize = musical && oldScale && newScale;
    if (resize || (offsetChanged && (musical || haveRate))) {
        // Snap points count in the clip's domain: ticks on the grid's tempo in musical
        // mode, frames otherwise.
        const double snap = musical ? grid->secondsToTicks(grid->getOffset()) : grid->getOffset() * rate;
        MusicalPlacedEvents placed(*this);
        for (const MusicalPlacedEvents::Placed& entry : placed.get()) {
            MDataNode* container =
                entry.context->getNode() ? entry.context->getNode() : entry.event->getContainerNode();
            double length = 0.0;
            double offset = 0.0;
            if (resize && eventSizeForWarp(entry.event, entry.context, oldScale, newScale, length, offset)) {
                auto* size = new MSizeCommand(entry.event, container, entry.event->getStart(), length,
                                              offset, false);
                size->setOption(MSizeCommand::kChangeStart, false);
                musicalAppend(*macro, size);
            }
            if (offsetChanged) musicalAppend(*macro, new MSnapPointCommand(entry.event, container, snap));
        }
    }

    if (!offsetChanged || !haveRate) return;
    const auto position = static_cast<double>(musicalWholeFrames(grid->getOffset() * rate));
    MMarkerEvent* marker = nullptr;
    {
        MAudioClipAccessor accessor(this, MAccessor::kUnlocked);
        marker = accessor.findMarker(kMarkerSyncPoint);
    }
    if (marker) {
        musicalAppend(*macro, new MSimpleMoveCommand(marker, this, position));
        return;
    }
    auto* made = new MMarkerEvent;
    made->setId(kMarkerSyncPoint);
    made->setStart(position);
    made->setDeleteAllowed(false);
    extendExtent(position, position, false);
    musicalAppend(*macro, new MInsertCommand(made, this));
}

// ---------------------------------------------------------------- warp changes

bool PAudioClip::eventSizeForWarp(MAudioEvent* event, MContext* context, PAudioWarpScale* oldScale,
                                  PAudioWarpScale* newScale, double& length, double& offset) {
    if (!event || !context || !oldScale || !newScale) return false;
    const double stretch = event->getStretchFactor();
    const TTimeDomain& domain = context->getDomain();
    TWarpContext before;
    musicalBuildMapping(before, oldScale, stretch, domain);
    TWarpContext after;
    musicalBuildMapping(after, newScale, stretch, domain);

    const TTimeDomain seconds;
    const double globalOffset = context->eventOffset(event);
    const double globalEnd = globalOffset + context->eventLength(event);
    auto remap = [&](double global) {
        const double warped = before.convertIntoContext(global, seconds);
        const double remapped = after.forward(before.backward(warped));
        return after.convertOutOfContext(remapped, seconds);
    };
    const double first = remap(globalOffset);
    const double last = remap(globalEnd);
    if (!std::isfinite(first) || !std::isfinite(last)) return false;
    length = context->eventLengthFromGlobal(event, last - first);
    offset = context->offsetToEvent(event, first);
    return true;
}

void PAudioClip::applyWarpChange(PAudioWarpScale* oldScale, PAudioWarpScale* newScale) {
    if (!isMusical() || !oldScale || !newScale) return;
    MusicalPlacedEvents placed(*this);
    for (const MusicalPlacedEvents::Placed& entry : placed.get()) {
        MAudioEvent* event = entry.event;
        double length = 0.0;
        double offset = 0.0;
        if (!eventSizeForWarp(event, entry.context, oldScale, newScale, length, offset)) continue;
        // The range must take in the longer of the two extents.
        const bool shorter = length < event->getLength();
        if (shorter) entry.context->markEventRange(event, true);
        event->setLength(length);
        event->setOffset(offset);
        if (!shorter) entry.context->markEventRange(event, true);
        if (MDataNode* node = event->getContainerNode()) node->changed();
    }
}

// ---------------------------------------------------------------- original tempo

double PAudioClip::askOriginalTempo(FloatQuestion& question) {
    PRhythmInfo* info = getRhythmInfo(true);
    double suggestion = 0.0;
    {
        MusicalPlacedEvents placed(*this);
        if (!placed.get().empty()) {
            const MusicalPlacedEvents::Placed& first = placed.get().front();
            MRoot* root = first.context->getRoot();
            Krelthorn::ITempoTrack* tempo = root ? root->getTempoTrackInterface() : nullptr;
            if (tempo) suggestion = tempo->getTempoAtSeconds(first.context->eventStart(first.event));
        }
    }
    if (!std::isfinite(suggestion) || !(suggestion > 0.0)) {
        suggestion = 0.0;
        double rate = getSampleRate();
        if (MRoot* root = getRoot()) rate = root->getSampleRate();
        if (info) {
            // The guess works on a copy: asking must not change the clip's rhythm info.
            PRhythmInfo guess(*info);
            if (guess.guessFromLength(rate, getLengthFrames())) suggestion = guess.getTempo();
        }
        if (!std::isfinite(suggestion) || !(suggestion > 0.0)) suggestion = PGridDefinition::kDefaultTempo;
    }

    const FString& title = getName();
    const float answer = question.askFloatValue(
        title.getText(), gTranslator ? gTranslator->translate(kMusicalTempoPrompt) : kMusicalTempoPrompt,
        static_cast<float>(suggestion), kMusicalTempoMinimum, kMusicalTempoMaximum);
    if (!std::isfinite(answer) || !(answer > 0.0f)) return 0.0;
    // The dialog keeps its answer within its range; an answer from elsewhere is held there too.
    const double tempo = std::fmin(std::fmax(static_cast<double>(answer), kMusicalTempoMinimum),
                                   kMusicalTempoMaximum);
    setTempo(tempo);
    return tempo;
}
