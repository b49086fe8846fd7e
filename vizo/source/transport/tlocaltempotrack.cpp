#include "vizo/source/transport/tlocaltempotrack.h"

#include <algorithm>
#include <cmath>

CM_DEFINE_CLASS(TTempoTab, CmObject);
CM_DEFINE_CLASS(TSingleTempoTrack, CmObject);
CM_DEFINE_CLASS(TLocalTempoTrack, CmObject);

namespace {

// Ticks are handed out to a thousandth: a snapshot converted back and forth then lands
// on the same tick positions as the project's track.
double localTempoRoundTicks(double ticks) noexcept {
    return std::floor(ticks * 1000.0 + 0.5) / 1000.0;
}

// The tempo point behind an object, or null.
const TTempoTab* localTempoTabOf(const CmObject* object) noexcept {
    return object && object->isA("TTempoTab") ? static_cast<const TTempoTab*>(object) : nullptr;
}

// Answers ITempoTrack for both small tracks.
Krelthorn::tresult localTempoQuery(CmObject& object, Krelthorn::ITempoTrack* track,
                                   const Krelthorn::TUID iid, void** obj) {
    if (!obj) return Krelthorn::kInvalidArgument;
    if (iid && Krelthorn::uidEquals(iid, Krelthorn::ITempoTrack::iid)) {
        object.addRefCount();
        *obj = track;
        return Krelthorn::kResultOk;
    }
    return object.CmObject::queryInterface(iid, obj);
}

}  // namespace

// --- TTempoTab ---

bool TTempoTab::isEqual(const CmObject* other) const {
    const TTempoTab* tab = localTempoTabOf(other);
    if (!tab) return CmObject::isEqual(other);
    return seconds == tab->seconds && ticks == tab->ticks &&
           secondsPerQuarter == tab->secondsPerQuarter && type == tab->type;
}

Krelthorn::int32 TTempoTab::compare(const CmObject* other) const {
    const TTempoTab* tab = localTempoTabOf(other);
    if (!tab) return CmObject::compare(other);
    if (isEqual(tab)) return 0;
    return ticks > tab->ticks ? 1 : -1;
}

// --- TSingleTempoTrack ---

Krelthorn::tresult TSingleTempoTrack::queryInterface(const Krelthorn::TUID iid, void** obj) {
    return localTempoQuery(*this, this, iid, obj);
}

double TSingleTempoTrack::secondsToTicks(double seconds) {
    return seconds / (60.0 / static_cast<double>(tempo)) * 480.0;
}

double TSingleTempoTrack::ticksToSeconds(double ticks) {
    return 60.0 / static_cast<double>(tempo) * ticks / 480.0;
}

// --- TLocalTempoTrack ---

TLocalTempoTrack::TLocalTempoTrack(const TLocalTempoTrack& other)
    : CmObject(other), fixed(other.fixed), fixedTempo(other.fixedTempo) {
    points.reserve(other.points.size());
    for (const CmRef<TTempoTab>& point : other.points)
        points.emplace_back(new TTempoTab(*point));
}

TLocalTempoTrack::~TLocalTempoTrack() = default;

Krelthorn::tresult TLocalTempoTrack::queryInterface(const Krelthorn::TUID iid, void** obj) {
    return localTempoQuery(*this, this, iid, obj);
}

void TLocalTempoTrack::changeFixedTempo(float tempo) {
    if (tempo == 0.0f) return;
    fixedTempo = tempo;
}

bool TLocalTempoTrack::hasTempoChanges() const { return points.size() > 1; }

void TLocalTempoTrack::addPoint(TTempoTab* point) {
    if (!point) return;
    CmRef<TTempoTab> adopted(point);
    // Bisection for the first point that sorts after the new one: points with as many
    // ticks stay in the order they were added.
    const auto place = std::upper_bound(points.begin(), points.end(), point,
                                        [](const TTempoTab* added, const CmRef<TTempoTab>& held) {
                                            return held->compare(added) > 0;
                                        });
    points.insert(place, std::move(adopted));
}

const TTempoTab* TLocalTempoTrack::getPoint(Krelthorn::int32 index) const noexcept {
    if (index < 0 || index >= getPointCount()) return nullptr;
    return points[static_cast<std::size_t>(index)].get();
}

Krelthorn::int32 TLocalTempoTrack::findPointBySeconds(double seconds) const noexcept {
    const auto after = std::upper_bound(
        points.begin(), points.end(), seconds,
        [](double value, const CmRef<TTempoTab>& held) { return value < held->getSeconds(); });
    return static_cast<Krelthorn::int32>(after - points.begin()) - 1;
}

Krelthorn::int32 TLocalTempoTrack::findPointByTicks(double ticks) const noexcept {
    const auto after = std::upper_bound(
        points.begin(), points.end(), ticks,
        [](double value, const CmRef<TTempoTab>& held) { return value < held->getTicks(); });
    return static_cast<Krelthorn::int32>(after - points.begin()) - 1;
}

double TLocalTempoTrack::fixedSecondsToTicks(double seconds) const noexcept {
    return seconds / (60.0 / static_cast<double>(fixedTempo)) * 480.0;
}

double TLocalTempoTrack::fixedTicksToSeconds(double ticks) const noexcept {
    return 60.0 / static_cast<double>(fixedTempo) * ticks / 480.0;
}

double TLocalTempoTrack::secondsToTicks(double seconds) {
    if (fixed != 0 || seconds <= 0.0) return fixedSecondsToTicks(seconds);
    const Krelthorn::int32 index = findPointBySeconds(seconds);
    if (index < 0) return fixedSecondsToTicks(seconds);
    const TTempoTab& point = *points[static_cast<std::size_t>(index)];
    const double spq = point.getSecondsPerQuarter();
    const double since = seconds - point.getSeconds();
    const TTempoTab* next = getPoint(index + 1);
    double ticks = 0.0;
    if (!next || next->getType() == TTempoTab::kStep) {
        ticks = since / spq * 480.0 + point.getTicks();
    } else if (next->getType() == TTempoTab::kRamp) {
        const double span = next->getTicks() - point.getTicks();
        // A ramp between two points at the same tick has no length in ticks: the time
        // between them all falls on that tick (the slope would divide by zero).
        if (span == 0.0) return localTempoRoundTicks(point.getTicks());
        const double t0 = 60.0 / spq;
        const double t1 = 60.0 / static_cast<double>(next->getSecondsPerQuarter());
        const double k = (t1 - t0) * 480.0 / span;
        const double c = t0 - k * point.getTicks() / 480.0;
        if (k != 0.0) {
            const double l = k / 480.0;
            ticks = (std::exp(std::log(l * point.getTicks() + c) + since * k / 60.0) - c) / l;
        } else {
            ticks = since * c * 480.0 / 60.0 + point.getTicks();
        }
    } else {
        ticks = seconds / 120.0 * 480.0;
    }
    return localTempoRoundTicks(ticks);
}

double TLocalTempoTrack::ticksToSeconds(double ticks) {
    if (fixed != 0 || ticks < 0.0) return fixedTicksToSeconds(ticks);
    const Krelthorn::int32 index = findPointByTicks(ticks);
    if (index < 0) return fixedTicksToSeconds(ticks);
    const TTempoTab& point = *points[static_cast<std::size_t>(index)];
    const double spq = point.getSecondsPerQuarter();
    const TTempoTab* next = getPoint(index + 1);
    if (!next || next->getType() == TTempoTab::kStep)
        return (ticks - point.getTicks()) * spq / 480.0 + point.getSeconds();
    if (next->getType() == TTempoTab::kRamp) {
        // ticks < next's ticks here, so the span is never 0.
        const double t0 = 60.0 / spq;
        const double t1 = 60.0 / static_cast<double>(next->getSecondsPerQuarter());
        const double k = (t1 - t0) * 480.0 / (next->getTicks() - point.getTicks());
        const double c = t0 - k * point.getTicks() / 480.0;
        if (k != 0.0) {
            const double l = k / 480.0;
            return (std::log(l * ticks + c) - std::log(l * point.getTicks() + c)) * 60.0 / k +
                   point.getSeconds();
        }
        return (ticks - point.getTicks()) * (60.0 / c) / 480.0 + point.getSeconds();
    }
    return ticks / 480.0 * 120.0;
}
