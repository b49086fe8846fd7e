#include "vizo/source/project/mtempotrack.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "frame/source/storage/farchiveflags.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fstoredcount.h"
#include "vizo/source/project/minsertcommand.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/project/mtempocommands.h"
#include "vizo/source/project/mtempomethods.h"

CM_DEFINE_CLASS(MTempoEvent, MEvent);
CM_DEFINE_CLASS(MTempoTrackNode, MArrayNode);
CM_DEFINE_CLASS(MTempoTrackAccessor, MArrayAccessor);
CmClassRecord MTempoTrackEvent::classRecord(
    "MTempoTrackEvent", &MTrackEvent::classRecord,
    []() -> CmObject* { return new MTempoTrackEvent; },
    static_cast<std::uint16_t>(sizeof(MTempoTrackEvent)), MTempoTrackEvent::kClassVersion);

namespace {

constexpr double kTempoTicksPerBeat = 480.0;
// Events closer than this count as one position.
constexpr double kTempoSamePosition = 0.0001;
// Bytes of one stored event: spb, linear start, start, type.
constexpr Krelthorn::int64 kTempoStoredEventBytes = 4 + 8 + 8 + 2;

float tempoSecondsPerBeat(double bpm) noexcept {
    return static_cast<float>(60.0 / std::max(bpm, MTempoEvent::kMinimumTempo));
}

// Seconds per beat of a stored value: not finite or not positive is refused; a tempo
// below 1 BPM is raised to 1.
bool tempoSanitisedSpb(double spb, float& out) noexcept {
    if (!std::isfinite(spb) || spb <= 0.0) return false;
    out = static_cast<float>(std::min(spb, 60.0 / MTempoEvent::kMinimumTempo));
    return std::isfinite(out) && out > 0.0f;
}

double tempoRoundToThousandth(double ticks) noexcept {
    return std::floor(ticks * 1000.0 + 0.5) / 1000.0;
}

// Seconds from the segment's start to `ticks` under its ramp.
double tempoRampSeconds(const MTempoMap::Segment& a, double ticks) noexcept {
    const double ta = a.slope * a.start / kTempoTicksPerBeat + a.intercept;
    if (a.slope == 0.0) return 60.0 / a.intercept * (ticks - a.start) / kTempoTicksPerBeat;
    // log1p keeps gentle slopes exact where ln(tx) - ln(ta) would cancel.
    const double rise = a.slope * (ticks - a.start) / kTempoTicksPerBeat;
    return 60.0 / a.slope * std::log1p(rise / ta);
}

}  // namespace

// --- MTempoEvent ---

MTempoEvent::MTempoEvent(double startTicks, double bpm, std::int32_t type) noexcept
    : secondsPerBeat(tempoSecondsPerBeat(std::isfinite(bpm) ? bpm : kMinimumTempo)),
      start(startTicks), tempoType(type) {}

MTempoEvent::MTempoEvent(const MTempoEvent& other)
    : MEvent(other), Krelthorn::ITempoObject(), secondsPerBeat(other.secondsPerBeat),
      linearStart(other.linearStart), start(other.start), tempoType(other.tempoType) {}

Krelthorn::tresult MTempoEvent::queryInterface(const Krelthorn::TUID iid, void** obj) {
    if (!obj) return Krelthorn::kInvalidArgument;
    if (Krelthorn::uidEquals(iid, Krelthorn::ITempoObject::iid)) {
        addRefCount();
        *obj = static_cast<Krelthorn::ITempoObject*>(this);
        return Krelthorn::kResultOk;
    }
    return MEvent::queryInterface(iid, obj);
}

bool MTempoEvent::storeAttributes(FAttributes& attributes) {
    attributes.setFloat("BPM", getBpm());
    attributes.setFloat("PPQ", start);
    if (tempoType != kJump) attributes.setInt("Func", tempoType);
    return true;
}

bool MTempoEvent::restoreAttributes(FAttributes& attributes) {
    double value = 0.0;
    float spb = 0.5f;
    if (attributes.getDouble("BPM", value)) {
        if (!std::isfinite(value) || value <= 0.0) return false;
        if (!tempoSanitisedSpb(60.0 / value, spb)) return false;
    } else if (attributes.getDouble("TempoSPB", value)) {
        if (!tempoSanitisedSpb(value, spb)) return false;
    }
    double position = 0.0;
    if (attributes.getDouble("PPQ", value)) {
        if (!std::isfinite(value)) return false;
        position = value;
    }
    Krelthorn::int32 type = kJump;
    if (!attributes.getInt32("Func", type)) type = kJump;
    secondsPerBeat = spb;
    start = position;
    tempoType = type;
    return true;
}

void MTempoEvent::setVertical(Krelthorn::int32 value) { setBpm(value / 100.0); }

Krelthorn::int32 MTempoEvent::getVertical() {
    return static_cast<Krelthorn::int32>(getBpm() * 100.0 + 0.5);
}

float MTempoEvent::getTempo() { return static_cast<float>(getBpm()); }

void MTempoEvent::setBpm(double bpm) noexcept {
    if (!std::isfinite(bpm)) return;
    secondsPerBeat = tempoSecondsPerBeat(bpm);
}

Krelthorn::tresult MTempoEvent::setTempo(Krelthorn::FUnknown* /*context*/, float bpm,
                                         Krelthorn::FUnknown* edit) {
    if (edit) return Krelthorn::kInvalidArgument;
    if (!std::isfinite(bpm)) return Krelthorn::kInvalidArgument;
    setBpm(bpm);
    republish();
    return Krelthorn::kResultOk;
}

Krelthorn::tresult MTempoEvent::setType(Krelthorn::FUnknown* /*context*/, Krelthorn::int32 type,
                                        Krelthorn::FUnknown* edit) {
    if (edit) return Krelthorn::kInvalidArgument;
    tempoType = type;
    republish();
    return Krelthorn::kResultOk;
}

void MTempoEvent::republish() {
    MDataNode* holder = getContainerNode();
    if (holder && holder->isA("MTempoTrackNode")) {
        auto* tempoNode = static_cast<MTempoTrackNode*>(holder);
        tempoNode->extendByEvent(this, true);
        tempoNode->updateLinearTimes();
    }
}

// --- MTempoMap ---

std::unique_ptr<MTempoMap> MTempoMap::build(const MEventArray& events) {
    auto map = std::make_unique<MTempoMap>();
    map->segments.reserve(static_cast<std::size_t>(events.getCount()));
    std::vector<bool> rampInto;  // whether the line into segment k is a ramp
    rampInto.reserve(static_cast<std::size_t>(events.getCount()));
    for (std::int32_t i = 0; i < events.getCount(); ++i) {
        MEvent* event = events.eventAt(i);
        if (!event || !event->isA("MTempoEvent")) continue;
        const auto* tempo = static_cast<const MTempoEvent*>(event);
        float spb = 0.5f;
        const double position = tempo->getStart();
        if (!std::isfinite(position) || !tempoSanitisedSpb(tempo->getSecondsPerBeat(), spb))
            continue;
        Segment segment;
        segment.start = map->segments.empty() ? 0.0 : position;
        segment.secondsPerBeat = spb;
        // Only a ramp changes tempo gradually; any other type is a jump.
        const bool ramp = tempo->getTempoType() == MTempoEvent::kRamp;
        if (!map->segments.empty() &&
            segment.start - map->segments.back().start < kTempoSamePosition) {
            // Two tempi on one position: the later one rules from there on, and the line
            // into it (of no width) is a jump.
            map->segments.back().secondsPerBeat = spb;
            if (map->segments.size() > 1) rampInto.back() = rampInto.back() && ramp;
            continue;
        }
        map->segments.push_back(segment);
        rampInto.push_back(map->segments.size() > 1 && ramp);
    }

    const std::size_t count = map->segments.size();
    for (std::size_t k = 0; k < count; ++k) {
        Segment& a = map->segments[k];
        const double ta = 60.0 / a.secondsPerBeat;
        a.intercept = ta;
        if (k + 1 < count && rampInto[k + 1]) {
            const Segment& b = map->segments[k + 1];
            const double tb = 60.0 / b.secondsPerBeat;
            a.isRamp = true;
            a.slope = (tb - ta) * kTempoTicksPerBeat / (b.start - a.start);
            a.intercept = ta - a.slope * a.start / kTempoTicksPerBeat;
        }
        if (k == 0) {
            a.linearStart = 0.0;
        } else {
            const Segment& previous = map->segments[k - 1];
            const double width =
                previous.isRamp ? tempoRampSeconds(previous, a.start)
                                : (a.start - previous.start) * previous.secondsPerBeat /
                                      kTempoTicksPerBeat;
            a.linearStart = previous.linearStart + width;
        }
    }
    map->starts.reserve(count);
    map->linearStarts.reserve(count);
    for (const Segment& segment : map->segments) {
        map->starts.push_back(segment.start);
        map->linearStarts.push_back(segment.linearStart);
    }
    return map;
}

double MTempoMap::ppqToSeconds(double ticks) const noexcept {
    if (segments.empty()) return ticks / 960.0;
    if (ticks < 0.0) return segments.front().secondsPerBeat * ticks / kTempoTicksPerBeat;
    const auto found = std::upper_bound(starts.begin(), starts.end(), ticks);
    const auto index = static_cast<std::size_t>(std::max<std::ptrdiff_t>(found - starts.begin() - 1, 0));
    const Segment& cur = segments[index];
    if (cur.isRamp) return tempoRampSeconds(cur, ticks) + cur.linearStart;
    return (ticks - cur.start) * cur.secondsPerBeat / kTempoTicksPerBeat + cur.linearStart;
}

double MTempoMap::secondsToPpq(double seconds) const noexcept {
    if (segments.empty()) return seconds * 960.0;
    if (seconds <= 0.0) return seconds / segments.front().secondsPerBeat * kTempoTicksPerBeat;
    const auto found = std::upper_bound(linearStarts.begin(), linearStarts.end(), seconds);
    const auto index = static_cast<std::size_t>(
        std::max<std::ptrdiff_t>(found - linearStarts.begin() - 1, 0));
    const Segment& cur = segments[index];
    const double elapsed = seconds - cur.linearStart;
    double ticks = 0.0;
    if (!cur.isRamp) {
        ticks = elapsed / cur.secondsPerBeat * kTempoTicksPerBeat + cur.start;
    } else if (cur.slope == 0.0) {
        ticks = elapsed * (cur.intercept * kTempoTicksPerBeat) / 60.0 + cur.start;
    } else {
        // Inverse of the ramp's seconds; expm1 keeps gentle slopes exact.
        const double ta = cur.slope * cur.start / kTempoTicksPerBeat + cur.intercept;
        ticks = cur.start + ta * std::expm1(elapsed * cur.slope / 60.0) * kTempoTicksPerBeat / cur.slope;
    }
    return tempoRoundToThousandth(ticks);
}

double MTempoMap::tempoAtPpq(double ticks) const noexcept {
    if (segments.empty()) return MTempoEvent::kDefaultTempo;
    const auto found = std::upper_bound(starts.begin(), starts.end(), ticks);
    const auto index = static_cast<std::size_t>(std::max<std::ptrdiff_t>(found - starts.begin() - 1, 0));
    const Segment& cur = segments[index];
    if (cur.isRamp && ticks >= cur.start) return cur.slope * ticks / kTempoTicksPerBeat + cur.intercept;
    return 60.0 / cur.secondsPerBeat;
}

// --- MTempoTrackNode ---

MTempoTrackNode::MTempoTrackNode() : MArrayNode(), current(new MTempoMap) {}

MTempoTrackNode::MTempoTrackNode(const MTempoTrackNode& other)
    : MArrayNode(other), current(new MTempoMap) {
    updateLinearTimes();
}

MTempoTrackNode::~MTempoTrackNode() {
    // No reader can be inside a look-up: the node's owner is going away.
    delete current.load(std::memory_order_acquire);
    retired.clear();
}

MAccessor* MTempoTrackNode::createAccessor(std::int32_t mode) {
    return new MTempoTrackAccessor(this, mode);
}

void MTempoTrackNode::updateLinearTimes() {
    MEventArray& events = getEvents();
    // The first event stands at tick 0 and is kept there by its flags.
    for (std::int32_t i = 0; i < events.getCount(); ++i) {
        MEvent* event = events.eventAt(i);
        if (!event->isA("MTempoEvent")) continue;
        auto* tempo = static_cast<MTempoEvent*>(event);
        tempo->markFirst(i == 0);
        if (i == 0 && tempo->getStart() != 0.0) {
            const bool keepsOrder = events.getCount() < 2 || events.eventAt(1)->getStart() >= 0.0;
            if (keepsOrder) tempo->setStart(0.0);
        }
    }
    std::unique_ptr<MTempoMap> map = MTempoMap::build(events);
    for (std::int32_t i = 0; i < events.getCount(); ++i) {
        MEvent* event = events.eventAt(i);
        if (!event->isA("MTempoEvent")) continue;
        auto* tempo = static_cast<MTempoEvent*>(event);
        tempo->setLinearStart(i == 0 ? 0.0 : map->ppqToSeconds(tempo->getStart()));
    }
    publish(std::move(map));
}

void MTempoTrackNode::publish(std::unique_ptr<MTempoMap> map) {
    const MTempoMap* old = current.exchange(map.release(), std::memory_order_seq_cst);
    retired.emplace_back(old);
    freeRetired();
}

void MTempoTrackNode::freeRetired() {
    // A reader announces itself before it loads the pointer: when none is inside a
    // look-up after the exchange, none can still hold a retired map.
    if (readers.load(std::memory_order_seq_cst) == 0) retired.clear();
}

// --- MTempoTrackAccessor ---

MTempoTrackAccessor::MTempoTrackAccessor(MTempoTrackNode* walked, std::int32_t accessMode)
    : MArrayAccessor(walked, accessMode) {}

MTempoTrackAccessor::~MTempoTrackAccessor() {
    // Still under the lock of an exclusive accessor: the base releases it afterwards.
    if (mode == kWrite || mode == kUnlocked) {
        if (MTempoTrackNode* tempoNode = getTempoNode()) tempoNode->updateLinearTimes();
    }
}

MTempoTrackNode* MTempoTrackAccessor::getTempoNode() const noexcept {
    return static_cast<MTempoTrackNode*>(getNode());
}

// --- MTempoTrackEvent ---

MTempoTrackEvent::MTempoTrackEvent() {
    CmRef<MTempoTrackNode> fresh(new MTempoTrackNode);
    setNode(fresh.get());
    setTrackFlagBits(kTrackProjectWide, true);
    setFlagBits(kCopyInhibited, true);
}

MTempoTrackEvent::MTempoTrackEvent(double bpm) : MTempoTrackEvent() {
    rehearsalTempo.store(120.0f, std::memory_order_relaxed);
    MTempoTrackNode* tempoNode = getTempoNode();
    CmRef<MAccessor> accessor(tempoNode->createAccessor(MAccessor::kUnlocked));
    auto* first = new MTempoEvent(0.0, bpm, MTempoEvent::kJump);
    first->markFirst(true);
    if (!accessor->add(first)) first->releaseCount();
}

MTempoTrackEvent::~MTempoTrackEvent() = default;

Krelthorn::tresult MTempoTrackEvent::queryInterface(const Krelthorn::TUID iid, void** obj) {
    if (!obj) return Krelthorn::kInvalidArgument;
    if (Krelthorn::uidEquals(iid, Krelthorn::ITempoTrack::iid)) {
        addRefCount();
        *obj = static_cast<Krelthorn::ITempoTrack*>(this);
        return Krelthorn::kResultOk;
    }
    return MTrackEvent::queryInterface(iid, obj);
}

MTempoTrackNode* MTempoTrackEvent::getTempoNode() const {
    MDataNode* held = getNode();
    return held && held->isA("MTempoTrackNode") ? static_cast<MTempoTrackNode*>(held) : nullptr;
}

namespace {

// In double: a float here would put 1 s at 90 BPM a few millionths of a tick off 720.
double tempoRehearsalSpb(float bpm) noexcept { return 60.0 / static_cast<double>(bpm); }

}  // namespace

float MTempoTrackEvent::getTempo(double ticks) const noexcept {
    if (isRehearsalMode()) return getRehearsalTempo();
    return tempoAtPpq(ticks);
}

float MTempoTrackEvent::tempoAtPpq(double ticks) const noexcept {
    const MTempoTrackNode* tempoNode = static_cast<const MTempoTrackNode*>(getNode());
    if (!tempoNode) return static_cast<float>(MTempoEvent::kDefaultTempo);
    return static_cast<float>(
        tempoNode->withMap([ticks](const MTempoMap& map) noexcept { return map.tempoAtPpq(ticks); }));
}

float MTempoTrackEvent::getTempoAtSeconds(double seconds) {
    if (isRehearsalMode()) return getRehearsalTempo();
    const MTempoTrackNode* tempoNode = getTempoNode();
    if (!tempoNode) return static_cast<float>(MTempoEvent::kDefaultTempo);
    return static_cast<float>(tempoNode->withMap([seconds](const MTempoMap& map) noexcept {
        return map.tempoAtPpq(map.secondsToPpq(seconds));
    }));
}

double MTempoTrackEvent::secondsToPpq(double seconds) const noexcept {
    if (isRehearsalMode()) return seconds / tempoRehearsalSpb(getRehearsalTempo()) * kTempoTicksPerBeat;
    const MTempoTrackNode* tempoNode = static_cast<const MTempoTrackNode*>(getNode());
    if (!tempoNode) return seconds * 960.0;
    return tempoNode->withMap(
        [seconds](const MTempoMap& map) noexcept { return map.secondsToPpq(seconds); });
}

double MTempoTrackEvent::ppqToSeconds(double ticks) const noexcept {
    if (isRehearsalMode()) return tempoRehearsalSpb(getRehearsalTempo()) * ticks / kTempoTicksPerBeat;
    const MTempoTrackNode* tempoNode = static_cast<const MTempoTrackNode*>(getNode());
    if (!tempoNode) return ticks / 960.0;
    return tempoNode->withMap(
        [ticks](const MTempoMap& map) noexcept { return map.ppqToSeconds(ticks); });
}

void MTempoTrackEvent::setRehearsalTempo(float bpm) {
    if (!std::isfinite(bpm)) return;
    const float clamped = std::max(bpm, static_cast<float>(MTempoEvent::kMinimumTempo));
    if (clamped == getRehearsalTempo()) return;
    rehearsalTempo.store(clamped, std::memory_order_relaxed);
    rehearsalChanged();
}

void MTempoTrackEvent::setRehearsalMode(bool on) {
    if (on == isRehearsalMode()) return;
    rehearsalMode.store(on, std::memory_order_relaxed);
    rehearsalChanged();
}

void MTempoTrackEvent::rehearsalChanged() {
    if (MDataNode* held = getNode()) {
        held->addChangeFlags(kChangeRehearsal);
        held->deferChanged(kCmChanged);
    }
    if (!getRoot()) changed();
}

bool MTempoTrackEvent::hasTempoEvents() {
    const MDataNode* held = getNode();
    return held && (held->hasExtent() || held->hasChanges());
}

bool MTempoTrackEvent::hasTempoChanges() const {
    const MDataNode* held = getNode();
    return held && held->getEventCount() > 1;
}

bool MTempoTrackEvent::setTempoAt(double ticks, double bpm, std::int32_t type) {
    MTempoTrackNode* tempoNode = getTempoNode();
    if (!tempoNode || !std::isfinite(ticks) || !std::isfinite(bpm)) return false;
    MRoot* root = getRoot();
    const bool direct = !root || (root->getFlags() & MEvent::kEditsLocked) != 0;

    if (direct) {
        CmRef<MAccessor> accessor(tempoNode->createAccessor(MAccessor::kUnlocked));
        MEvent* nearest = accessor->seekNearest(ticks);
        if (nearest && nearest->isA("MTempoEvent") &&
            std::fabs(nearest->getStart() - ticks) < kTempoSamePosition) {
            auto* tempo = static_cast<MTempoEvent*>(nearest);
            tempo->setBpm(bpm);
            tempo->setTempoType(type);
            tempoNode->extendByEvent(tempo, true);
            return true;
        }
        auto* added = new MTempoEvent(ticks, bpm, type);
        if (!accessor->add(added)) {
            added->releaseCount();
            return false;
        }
        tempoNode->extendByEvent(added, true);
        return true;
    }

    MTempoEvent* found = nullptr;
    {
        CmRef<MAccessor> accessor(tempoNode->createAccessor(MAccessor::kRead));
        MEvent* nearest = accessor->seekNearest(ticks);
        if (nearest && nearest->isA("MTempoEvent") &&
            std::fabs(nearest->getStart() - ticks) < kTempoSamePosition)
            found = static_cast<MTempoEvent*>(nearest);
    }  // the look-up's lock is gone before a command runs
    if (found) {
        CmRef<MSetTempoCommand> tempoCommand;
        CmRef<MTempoTypeCommand> typeCommand;
        if (std::fabs(found->getBpm() - bpm) >= kTempoSamePosition)
            tempoCommand = CmRef<MSetTempoCommand>(
                new MSetTempoCommand(found, tempoNode, static_cast<float>(bpm)));
        if (found->getTempoType() != type)
            typeCommand = CmRef<MTempoTypeCommand>(new MTempoTypeCommand(found, tempoNode, type));
        if (!tempoCommand && !typeCommand) return false;
        if (tempoCommand && typeCommand) {
            CmRef<MMacroCommand> macro(new MMacroCommand);
            macro->addCommand(tempoCommand.detach());
            macro->addCommand(typeCommand.detach());
            macro->submit("Set Tempo", root);
        } else if (tempoCommand) {
            tempoCommand->submit("Set Tempo", root);
        } else {
            typeCommand->submit("Set Tempo", root);
        }
        return true;
    }
    return insertWithCommand(new MTempoEvent(ticks, bpm, type), "Set Tempo");
}

void MTempoTrackEvent::setRoot(MRoot* newRoot) {
    // The musical domain over this very track holds the track through its own node; the
    // root leaves it (setRoot with none) before letting the track go, which breaks that
    // loop again.
    if (MDataNode* held = getNode()) {
        if (newRoot)
            held->setDomain(TTimeDomain(static_cast<Krelthorn::ITempoTrack*>(this),
                                        newRoot->getSignatureTrackInterface()));
        else
            held->setDomain(TTimeDomain());
    }
    MTrackEvent::setRoot(newRoot);
}

MEditMethods* MTempoTrackEvent::getEditMethods() const { return MTempoTrackEditMethods::instance(); }

MEvent* MTempoTrackEvent::copy(Krelthorn::int32 mode) {
    if (mode != 0) return MTrackEvent::copy(mode);
    auto* duplicate = new MTempoTrackEvent;
    duplicate->rehearsalTempo.store(getRehearsalTempo(), std::memory_order_relaxed);
    duplicate->rehearsalMode.store(isRehearsalMode(), std::memory_order_relaxed);
    duplicate->setHeight(getHeight());
    duplicate->setDelay(getDelay());
    duplicate->setLaneMode(getLaneMode());
    duplicate->setFlags(getFlags() & ~kCopyClearedFlags);
    if (const MTempoTrackNode* source = getTempoNode()) {
        std::vector<MTempoEvent*> clones;
        const MEventArray& events = source->getEvents();
        clones.reserve(static_cast<std::size_t>(events.getCount()));
        for (std::int32_t i = 0; i < events.getCount(); ++i) {
            MEvent* event = events.eventAt(i);
            if (event->isA("MTempoEvent")) clones.push_back(static_cast<MTempoEvent*>(event->clone()));
        }
        duplicate->replaceEvents(clones);
    }
    return duplicate;
}

void MTempoTrackEvent::replaceEvents(std::vector<MTempoEvent*>& events) {
    MTempoTrackNode* tempoNode = getTempoNode();
    if (!tempoNode) {
        for (MTempoEvent* event : events) event->releaseCount();
        events.clear();
        return;
    }
    // Stable by start, then the later of two events on one position wins.
    std::stable_sort(events.begin(), events.end(), [](const MTempoEvent* a, const MTempoEvent* b) {
        return a->getStart() < b->getStart();
    });
    std::vector<MTempoEvent*> kept;
    kept.reserve(events.size());
    for (MTempoEvent* event : events) {
        if (!kept.empty() && event->getStart() - kept.back()->getStart() < kTempoSamePosition) {
            kept.back()->releaseCount();
            kept.back() = event;
            continue;
        }
        kept.push_back(event);
    }
    events.clear();
    // A track always has its first event: one whose stored events were all unreadable
    // (or that stored none) counts at the default tempo from tick 0, as a new track
    // does. Left empty it would write a count of 0, which its own reader refuses.
    if (kept.empty())
        kept.push_back(new MTempoEvent(0.0, MTempoEvent::kDefaultTempo, MTempoEvent::kJump));
    kept.front()->setStart(0.0);

    CmRef<MAccessor> accessor(tempoNode->createAccessor(MAccessor::kUnlocked));
    accessor->removeAll();
    for (std::size_t i = 0; i < kept.size(); ++i) {
        MTempoEvent* event = kept[i];
        // Only a ramp or a jump; zero-width ramps cannot remain after the merge.
        if (event->getTempoType() != MTempoEvent::kRamp) event->setTempoType(MTempoEvent::kJump);
        event->markFirst(i == 0);
        if (!accessor->add(event)) event->releaseCount();
    }
    tempoNode->markAllChanged(true);
}

bool MTempoTrackEvent::storeAttributes(FAttributes& attributes) {
    if (MTempoTrackNode* tempoNode = getTempoNode()) {
        const bool presetOnly = FArchiveFlags::isSet(FArchiveFlags::kListNodesWithoutChildren);
        const MEventArray& events = tempoNode->getEvents();
        for (std::int32_t i = 0; i < events.getCount(); ++i) {
            attributes.queueObject("TempoEvent", events.eventAt(i), false);
            if (presetOnly) break;
        }
    }
    attributes.setFloat("RehearsalTempo", getRehearsalTempo());
    if (isRehearsalMode()) attributes.setInt("RehearsalMode", 1);
    attributes.storeAdditionalAttributes(*this, FAttributes::kAdditionalAttributes);
    return true;
}

bool MTempoTrackEvent::restoreAttributes(FAttributes& attributes) {
    std::vector<MTempoEvent*> read;
    while (CmObject* object = attributes.unqueueObject("TempoEvent")) {
        if (!object->isA("MTempoEvent")) {
            object->releaseCount();
            break;
        }
        read.push_back(static_cast<MTempoEvent*>(object));
    }
    replaceEvents(read);
    double value = 0.0;
    if (attributes.getDouble("RehearsalTempo", value) && std::isfinite(value))
        rehearsalTempo.store(std::max(static_cast<float>(value), static_cast<float>(MTempoEvent::kMinimumTempo)),
                             std::memory_order_relaxed);
    Krelthorn::int64 mode = 0;
    rehearsalMode.store(attributes.getInt64("RehearsalMode", mode) && mode != 0,
                        std::memory_order_relaxed);
    attributes.restoreAdditionalAttributes(*this, FAttributes::kAdditionalAttributes, true);
    return true;
}

bool MTempoTrackEvent::writeBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    MTempoTrackNode* tempoNode = getTempoNode();
    if (!stream || !tempoNode) return false;
    const MEventArray& events = tempoNode->getEvents();
    const std::int32_t count = events.getCount();
    if (!stream->writeInt32(count)) {
        archive.setError(kArchiveReadFailed);
        return false;
    }
    std::int32_t walked = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        MEvent* event = events.eventAt(i);
        if (!event->isA("MTempoEvent")) continue;
        const auto* tempo = static_cast<const MTempoEvent*>(event);
        if (!stream->writeFloat(tempo->getSecondsPerBeat()) ||
            !stream->writeDouble(tempo->getLinearStart()) || !stream->writeDouble(tempo->getStart()) ||
            !stream->writeInt16(static_cast<Krelthorn::int16>(tempo->getTempoType()))) {
            archive.setError(kArchiveReadFailed);
            return false;
        }
        ++walked;
    }
    if (walked != count) return false;
    if (!stream->writeFloat(getRehearsalTempo()) ||
        !stream->writeInt16(isRehearsalMode() ? 1 : 0)) {
        archive.setError(kArchiveReadFailed);
        return false;
    }
    return writeAttributeList(archive);
}

bool MTempoTrackEvent::readBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream) return false;
    Krelthorn::int32 count = 0;
    if (!stream->readInt32(count)) {
        archive.setError(kArchiveReadFailed);
        return false;
    }
    if (count < 1) return false;
    FStoredCount stored(*stream, count, kTempoStoredEventBytes);
    if (!stored.fits()) {
        archive.setError(kArchiveObjectReadFailed);
        return false;
    }
    std::vector<MTempoEvent*> read;
    read.reserve(static_cast<std::size_t>(stored.firstRoom()));
    auto dropRead = [&read] {
        for (MTempoEvent* event : read) event->releaseCount();
        read.clear();
    };
    for (Krelthorn::int32 i = 0; i < count; ++i) {
        float spb = 0.0f;
        double linear = 0.0;
        double position = 0.0;
        Krelthorn::int16 type = 0;
        if (!stored.next() || !stream->readFloat(spb) || !stream->readDouble(linear) ||
            !stream->readDouble(position) || !stream->readInt16(type)) {
            archive.setError(kArchiveObjectReadFailed);
            dropRead();
            return false;
        }
        float sane = 0.5f;
        // An event with a tempo or position that is no number is left out.
        if (!std::isfinite(position) || !tempoSanitisedSpb(spb, sane)) continue;
        auto* event = new MTempoEvent(position, MTempoEvent::kDefaultTempo, type);
        event->setSecondsPerBeat(sane);
        event->setLinearStart(linear);
        read.push_back(event);
    }
    float rehearsal = getRehearsalTempo();
    bool rehearsing = false;
    if (archive.getVersion() > 0) {
        Krelthorn::int16 flag = 0;
        if (!stream->readFloat(rehearsal) || !stream->readInt16(flag)) {
            archive.setError(kArchiveReadFailed);
            dropRead();
            return false;
        }
        rehearsing = flag != 0;
    }
    if (archive.getClassVersion("MTempoTrackEvent") >= 2 && !readAttributeList(archive)) {
        dropRead();
        return false;
    }
    replaceEvents(read);
    if (std::isfinite(rehearsal))
        rehearsalTempo.store(std::max(rehearsal, static_cast<float>(MTempoEvent::kMinimumTempo)),
                             std::memory_order_relaxed);
    rehearsalMode.store(rehearsing, std::memory_order_relaxed);
    return archive.getError() == kArchiveOk;
}
