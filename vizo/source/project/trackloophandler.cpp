#include "vizo/source/project/trackloophandler.h"

#include <cmath>

#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/mtrack.h"
#include "vizo/source/project/mtrackevent.h"
#include "vizo/source/transport/tgtransport.h"

CM_DEFINE_CLASS(TrackLoopHandler, CmObject);

namespace {

const TTimeDomain& loopSecondsDomain() {
    static const TTimeDomain seconds;
    return seconds;
}

// q folded into the loop as repeated steps of `length` would leave it: a value above
// the end lands in (start, end], one below the start in [start, end). fmod keeps the
// cost flat however far q lies from the loop.
double loopFoldIntoRange(double q, double start, double end, double length) {
    if (q > end) {
        const double rest = std::fmod(q - start, length);
        return rest > 0.0 ? start + rest : end;
    }
    if (q < start) {
        const double rest = std::fmod(q - start, length);  // in (-length, 0]
        if (rest == 0.0) return start;
        const double folded = end + rest;
        return folded < end ? folded : start;
    }
    return q;
}

}  // namespace

void TrackLoopHandler::setLoopStart(double seconds) {
    loopStart.setValue(seconds);
    resetTrackPlayback();
}

void TrackLoopHandler::setLoopEnd(double seconds) {
    loopEnd.setValue(seconds);
    resetTrackPlayback();
}

double TrackLoopHandler::getLoopStart(TTime* time) const {
    return time ? time->assignConverted(loopStart) : loopStart.getValue();
}

double TrackLoopHandler::getLoopEnd(TTime* time) const {
    return time ? time->assignConverted(loopEnd) : loopEnd.getValue();
}

bool TrackLoopHandler::isActive() const { return track && track->loopApplies(); }

void TrackLoopHandler::setLoop(bool on, double start, double end) {
    bool changed = on != isActive();
    if (start != -1.0 && start != loopStart.getValue()) {
        setLoopStart(start);
        changed = true;
    }
    if (end != -1.0 && end != loopEnd.getValue()) {
        setLoopEnd(end);
        changed = true;
    }
    if (!track) return;

    // Automation loops with its track, over the track's range.
    if (MDataNode* automation = track->getAutomationNode()) {
        CmRef<MAccessor> walk(automation->createAccessor(MAccessor::kUnlocked));
        if (walk) {
            walk->first();
            while (MEvent* event = walk->next()) {
                if (!event->isA("MAutomationTrackEvent")) continue;
                TrackLoopHandler* handler = static_cast<MTrackEvent*>(event)->getLoopHandler();
                if (handler && handler != this) handler->setLoop(on, loopStart.getValue(), loopEnd.getValue());
            }
        }
    }

    if (changed) {
        track->setLoopActive(on);
        resetTrackPlayback();
    }
}

void TrackLoopHandler::editorOpened() {
    if (openEditorCount++ != 0) return;
    if (!track) return;
    if (track->getTrackFlags() & MTrackEvent::kTrackLoopRemembered) setLoop(true, -1.0, -1.0);
    track->setTrackFlagBits(MTrackEvent::kTrackLoopRemembered, false);
}

void TrackLoopHandler::editorClosed() {
    if (--openEditorCount > 0) return;
    // More closings than openings must not leave the count negative: the next opening
    // would then not count as the first.
    openEditorCount = 0;
    if (!track) return;
    track->setTrackFlagBits(MTrackEvent::kTrackLoopRemembered, isActive());
    setLoop(false, -1.0, -1.0);
}

double TrackLoopHandler::wrap(double position) const {
    const double start = loopStart.getValue();
    const double length = loopEnd.getValue() - start;
    // Not `length <= 0`: a NaN length must not wrap either.
    if (!(length > 0.0)) return position;
    return start + std::fmod(position, length);
}

double TrackLoopHandler::setAnchor(double position) {
    const double wrapped = wrap(position);
    anchorOffset = position - wrapped;
    lastPosition = position;
    anchor = position;
    anchorPhase = wrapped - loopStart.getValue();
    return loopStart.getValue();
}

double TrackLoopHandler::mapTime(const TTime& time) const {
    // One transport for the whole mapping, even if another is installed meanwhile.
    TGTransport* transport = TGTransport::get();
    const auto toTicks = [transport](double seconds) {
        return transport ? transport->secondsToPpq(seconds) : seconds;
    };
    const double seconds = time.getValueIn(loopSecondsDomain());
    const double qs = toTicks(loopStart.getValue());
    const double qe = toTicks(loopEnd.getValue());
    const double length = qe - qs;
    if (!(length > 0.0)) return time.getValue();

    const double q = toTicks(wrap(anchor)) + toTicks(seconds) - toTicks(anchor);
    if (!std::isfinite(q)) return time.getValue();
    const double folded = loopFoldIntoRange(q, qs, qe, length);
    const double mapped = transport ? transport->ppqToSeconds(folded) : folded;
    return TTimeDomain::convert(loopSecondsDomain(), time.getDomain(), mapped);
}

void TrackLoopHandler::resetTrackPlayback() {
    if (!track) return;
    if (MTrack* record = track->getTrackRecord()) record->resetPlayback();
}
