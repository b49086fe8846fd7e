// MTrackEvent: the lane layout of a track's parts, the switch between musical and linear
// time through the track interface, and the two program-wide switches with their
// preference entries.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/finitializer.h"
#include "frame/source/graphed/gpreference.h"
#include "frame/source/graphed/gpreferencemanager.h"
#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/mattributecommands.h"
#include "vizo/source/project/mcommand.h"
#include "vizo/source/project/mcontext.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/meditcontext.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/project/mtrackevent.h"

namespace {

// Vertical places from this one on are not lanes: compacting leaves them alone.
constexpr std::int32_t kLanePlaceLimit = 256;
// The place every event gets before arranging gives each its lane.
constexpr std::int32_t kLaneUnplaced = 32767;

// Both switches are on until a preference says otherwise. Bytes, because the preference
// entries mirror a byte the program owns.
std::uint8_t gLaneRecordFollowsSelection = 1;
std::uint8_t gLaneMixerFollowsProject = 1;

// An event's start and end in seconds through the context; its own values without one.
struct LaneSpan {
    double start;
    double end;
};

LaneSpan laneSpanOf(const MContext* context, const MEvent* event) {
    if (context) return {context->eventStart(event), context->eventEnd(event)};
    const double start = event->getStart();
    return {start, start + event->getLength()};
}

// The events of the node in node order, borrowed. The caller runs on the UI thread, the
// one thread that changes the node, so they stay after the accessor is gone.
std::vector<MEvent*> laneEventsOf(MDataNode* node) {
    std::vector<MEvent*> events;
    if (!node) return events;
    CmRef<MAccessor> access(node->createAccessor(MAccessor::kRead));
    if (!access) return events;
    events.reserve(static_cast<std::size_t>(std::max(0, access->count())));
    access->first();
    while (MEvent* event = access->next())
        events.push_back(event);
    return events;
}

// Touching counts: a start or end within the other's range, both ends included, or one
// range wholly inside the other.
bool laneSpansOverlap(const LaneSpan& a, const LaneSpan& added) {
    auto within = [](double t, const LaneSpan& s) { return t >= s.start && t <= s.end; };
    return within(a.start, added) || within(a.end, added) ||
           (a.start <= added.start && a.end >= added.end) ||
           (added.start <= a.start && added.end >= a.end);
}

// A work list that neither adds nor releases references.
class LaneVisitedList : public CmLinkedList {
public:
    LaneVisitedList() { setOwnership(kCmReferencesOnly); }
};

}  // namespace

// --- lanes ---

std::int32_t MTrackEvent::newPartLane(MContext* context, MEvent* newEvent) {
    if (!newEvent || (laneMode != 0 && laneMode != 1 && laneMode != 2)) return 0;
    const LaneSpan added = laneSpanOf(context, newEvent);
    const std::vector<MEvent*> events = laneEventsOf(node);
    if (laneMode == 1) {
        // One lane above every part still sounding at the new part's start.
        std::int32_t sounding = 0;
        for (MEvent* event : events) {
            if (event == newEvent) continue;
            const LaneSpan span = laneSpanOf(context, event);
            if (span.start <= added.start && span.end > added.start) ++sounding;
        }
        return 1 + sounding;
    }
    bool found = false;
    std::int32_t highest = 0;
    for (MEvent* event : events) {
        if (event == newEvent || event->isTemporary()) continue;
        if (!laneSpansOverlap(laneSpanOf(context, event), added)) continue;
        const std::int32_t place = event->getVertical();
        highest = found ? std::max(highest, place) : place;
        found = true;
    }
    return found ? highest + 1 : 0;
}

void MTrackEvent::arrangeLanes(MContext* context) {
    if (!hasLanes() || !node) return;
    const std::vector<MEvent*> events = laneEventsOf(node);
    if (events.empty()) return;

    if (laneMode == 2) {
        std::int32_t highest = events.front()->getVertical();
        for (MEvent* event : events)
            highest = std::max(highest, event->getVertical());
        const auto lane = static_cast<Krelthorn::int16>(highest);
        for (MEvent* event : events)
            event->setLane(lane);
        setLane(lane);
        node->changed(kCmChanged);
        return;
    }

    for (MEvent* event : events)
        event->setVertical(kLaneUnplaced);
    // Each event takes the first lane that has ended by its start.
    std::vector<double> laneEnds(1, 0.0);
    std::vector<LaneSpan> spans;
    spans.reserve(events.size());
    std::int32_t highestLane = 0;
    for (MEvent* event : events) {
        const LaneSpan span = laneSpanOf(context, event);
        spans.push_back(span);
        std::size_t lane = 0;
        while (lane < laneEnds.size() && laneEnds[lane] > span.start)
            ++lane;
        if (lane == laneEnds.size()) laneEnds.push_back(span.end);
        laneEnds[lane] = span.end;
        event->setVertical(static_cast<Krelthorn::int32>(lane));
        highestLane = std::max(highestLane, static_cast<std::int32_t>(lane));
    }
    // Events that overlap one another, directly or through others, share the highest
    // lane of their run as their lane count.
    std::size_t runBegin = 0;
    while (runBegin < events.size()) {
        double runEnd = spans[runBegin].end;
        std::int32_t runHighest = events[runBegin]->getVertical();
        std::size_t runStop = runBegin + 1;
        while (runStop < events.size() && spans[runStop].start < runEnd) {
            runEnd = std::max(runEnd, spans[runStop].end);
            runHighest = std::max(runHighest, events[runStop]->getVertical());
            ++runStop;
        }
        for (std::size_t i = runBegin; i < runStop; ++i)
            events[i]->setLane(static_cast<Krelthorn::int16>(runHighest));
        runBegin = runStop;
    }
    setLane(static_cast<Krelthorn::int16>(highestLane));
    node->changed(kCmChanged);
}

void MTrackEvent::compactLanes() {
    if (!node) return;
    const std::vector<MEvent*> events = laneEventsOf(node);
    std::vector<std::int32_t> used;
    used.reserve(events.size());
    for (MEvent* event : events) {
        const std::int32_t place = event->getVertical();
        if (place < kLanePlaceLimit) used.push_back(place);
    }
    std::sort(used.begin(), used.end());
    used.erase(std::unique(used.begin(), used.end()), used.end());
    auto renumbered = [&used](std::int32_t place) {
        return static_cast<std::int32_t>(std::lower_bound(used.begin(), used.end(), place) -
                                         used.begin());
    };

    CmRef<MMacroCommand> macro(new MMacroCommand);
    bool moving = false;
    for (MEvent* event : events) {
        const std::int32_t place = event->getVertical();
        if (place >= kLanePlaceLimit) continue;
        const std::int32_t target = renumbered(place);
        moving = moving || target != place;
        if (moving) macro->addCommand(new MVerticalCommand(event, node, target));
    }
    if (!macro->isEmpty()) macro->executeWithoutUndo();
}

// --- linear time ---

Krelthorn::tresult MTrackEvent::setTimeLinear(Krelthorn::FUnknown* context, bool linear,
                                              Krelthorn::FUnknown* projectEdit) {
    auto* editContext = static_cast<MEditContext*>(objectFromUnknown(context, "MEditContext"));
    if (!editContext) return Krelthorn::kInvalidArgument;
    // Handing the conversion to a project edit needs the editors' project edits, which
    // do not exist yet: such a request is refused rather than run outside the edit.
    if (projectEdit) return Krelthorn::kInvalidArgument;

    const TTimeDomain target = linear ? TTimeDomain() : editContext->musicalDomain();
    // An empty node needs no conversion of its events.
    if (node && node->getEventCount() == 0) node->setDomain(target);

    CmRef<MMacroCommand> macro(new MMacroCommand);
    LaneVisitedList visited;
    if (!convertTimeDomain(editContext, macro.get(), target, &visited))
        return Krelthorn::kInternalError;
    macro->executeWithoutUndo();
    return Krelthorn::kResultOk;
}

// --- program-wide switches ---

bool MTrackEvent::recordFollowsSelection() noexcept { return gLaneRecordFollowsSelection != 0; }

void MTrackEvent::setRecordFollowsSelection(bool on) noexcept {
    gLaneRecordFollowsSelection = on ? 1 : 0;
}

bool MTrackEvent::mixerSelectionFollowsProject() noexcept { return gLaneMixerFollowsProject != 0; }

void MTrackEvent::setMixerSelectionFollowsProject(bool on) noexcept {
    gLaneMixerFollowsProject = on ? 1 : 0;
}

void MTrackEvent::registerPreferences() {
    GPreferenceManager* manager = GPreferenceManager::getProgram();
    if (!manager) return;
    static const char* const kPath[] = {"Editing", "Project & Mixer", nullptr};
    struct Entry {
        const char* name;
        const char* section;
        const char* key;
        const char* group;
        std::uint8_t* flag;
    };
    const Entry entries[] = {
        {"Enable Record on Selected Track", "Record", "Enable Record on Select Track",
         "Edit Tracks", &gLaneRecordFollowsSelection},
        {"Sync Project and Mixer Selection", "Edit", "Mixer Selection Follows Project",
         "Edit Follow", &gLaneMixerFollowsProject},
    };
    for (const Entry& entry : entries) {
        const char* const lookup[] = {kPath[0], kPath[1], entry.name, nullptr};
        if (manager->findPreference(lookup)) continue;  // registered before
        auto* preference = new GPrefBoolValue(entry.name, entry.flag);
        preference->setDefaultsLocation(entry.section, entry.key);
        manager->addPreference(preference, kPath, entry.group);
    }
}

namespace {

bool laneRegisterTrackPreferences() {
    MTrackEvent::registerPreferences();
    return true;
}

// The application makes the program's preference manager before the initializers run.
FInitializer laneTrackPreferencesInitializer(&laneRegisterTrackPreferences, "MTrackEvent Preferences");

}  // namespace
