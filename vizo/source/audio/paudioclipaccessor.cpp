#include "vizo/source/audio/paudioclipaccessor.h"

#include <cmath>
#include <limits>

#include "frame/source/base/cmidlinkedlist.h"
#include "frame/source/base/finitializer.h"
#include "frame/source/storage/fnpath.h"
#include "frame/source/storage/uconverter.h"
#include "vizo/source/audio/mregionmarker.h"
#include "vizo/source/audio/paudioclip.h"
#include "vizo/source/audiofile/audiofilehandler.h"
#include "vizo/source/marker/mmarkerevent.h"
#include "vizo/source/project/mevent.h"
#include "vizo/source/transport/ttime.h"

CM_DEFINE_CLASS(MAudioClipAccessor, MListAccessor);
CM_DEFINE_CLASS(PPathToAudioFileFilter, UObjectFilter);
CM_DEFINE_CLASS(PRegionClip, CmObject);

namespace {

// Event times of a clip are frames held as doubles; a range travels as whole frames.
// NaN counts as 0 and values beyond the integer's range saturate.
Krelthorn::int64 acaWholeFrames(double value) noexcept {
    if (std::isnan(value)) return 0;
    constexpr double limit = 9.2e18;
    if (value >= limit) return std::numeric_limits<Krelthorn::int64>::max();
    if (value <= -limit) return std::numeric_limits<Krelthorn::int64>::min();
    return static_cast<Krelthorn::int64>(std::llround(value));
}

// The time on the transport's time line at which a region's audio was taken: a region
// marker's origin; -1 (unknown) for any other event.
double acaReferenceTime(MEvent* region) {
    if (!region->isA("MRegionMarker")) return MRegionMarker::kUnknownOrigin;
    return static_cast<const MRegionMarker*>(region)->getOrigin();
}

// Start-up: the converter offers the filter wherever a dropped path meets a place that
// expects a clip. It follows the video filter, so that one is asked first.
bool acaRegisterPathFilter() {
    if (!gConverter) return true;
    return gConverter->registerObjectFilter(new PPathToAudioFileFilter);
}

const FInitializer acaPathFilterInitializer(&acaRegisterPathFilter, "PPathToAudioFileFilter",
                                            "PPathToVideoFileFilter");

}  // namespace

// ---------------------------------------------------------------- MAudioClipAccessor

MAudioClipAccessor::MAudioClipAccessor() : MListAccessor(nullptr, kRead) {}

MAudioClipAccessor::MAudioClipAccessor(PAudioClip* walkedClip, std::int32_t accessMode,
                                       MEventFilter* eventFilter)
    : MListAccessor(walkedClip, accessMode), clip(walkedClip) {
    if (clip) clip->addStatus(kWalkedFlag);
    if (eventFilter) setFilter(eventFilter);
}

MAudioClipAccessor::MAudioClipAccessor(const MAudioClipAccessor& other)
    : MListAccessor(other), clip(other.clip) {
    if (clip) clip->addStatus(kWalkedFlag);
}

MAudioClipAccessor::~MAudioClipAccessor() {
    if (clip) clip->removeStatus(kWalkedFlag);
}

MMarkerEvent* MAudioClipAccessor::findMarker(Krelthorn::int32 id) const {
    if (!clip) return nullptr;
    for (CmIDLink* link = clip->getList().getHead(); link; link = link->getNextLink()) {
        auto* event = static_cast<MEvent*>(link);
        if (!event->isA("MMarkerEvent")) continue;
        auto* marker = static_cast<MMarkerEvent*>(event);
        if (marker->getIdValue() == id) return marker;
    }
    return nullptr;
}

bool MAudioClipAccessor::moveEvent(MEvent* event, Krelthorn::int32 start) {
    if (!event) return false;
    const double newStart = static_cast<double>(start);
    if (event->getStart() == newStart) return true;
    // Taking the event out and putting it back keeps the list in start order; the
    // list's reference travels with it.
    if (!remove(event)) return false;
    event->setStart(newStart);
    return add(event);
}

// ---------------------------------------------------------------- PPathToAudioFileFilter

PPathToAudioFileFilter::PPathToAudioFileFilter() : UObjectFilter("FNPath", "PAudioClip") {}

bool PPathToAudioFileFilter::canConvert(const CmObject* object) const {
    if (!object || !object->isA("FNPath")) return false;
    auto* path = const_cast<FNPath*>(static_cast<const FNPath*>(object));
    return canHandleAudioFile(path, true);
}

CmObject* PPathToAudioFileFilter::convert(CmObject* object) {
    if (!object || !object->isA("FNPath")) return nullptr;
    return new PAudioClip(static_cast<FNPath*>(object));
}

// ---------------------------------------------------------------- PRegionClip

PRegionClip::PRegionClip(PAudioClip* sourceClip, MEvent* regionEvent)
    : clip(sourceClip), region(regionEvent) {
    if (clip) clip->addRefCount();
    if (region) region->addRefCount();
}

PRegionClip::PRegionClip(PAudioClip* sourceClip, Krelthorn::int64 rangeStart,
                         Krelthorn::int64 rangeLength)
    : clip(sourceClip), start(rangeStart), length(rangeLength) {
    if (clip) clip->addRefCount();
}

PRegionClip::PRegionClip(const PRegionClip& other)
    : CmObject(other), clip(other.clip), region(other.region), start(other.start), length(other.length) {
    if (clip) clip->addRefCount();
    if (region) region->addRefCount();
}

PRegionClip::~PRegionClip() {
    if (region) region->releaseCount();
    if (clip) clip->releaseCount();
}

bool PRegionClip::isEqual(const CmObject* other) const {
    if (other == this) return true;
    if (!other || !other->isA("PRegionClip")) return false;
    const auto* that = static_cast<const PRegionClip*>(other);
    if (that->clip != clip) return false;
    if (region && that->region && region == that->region) return true;
    return getLength() == that->getLength() && getStart() == that->getStart();
}

Krelthorn::int64 PRegionClip::getStart() const {
    return region ? acaWholeFrames(region->getStart()) : start;
}

Krelthorn::int64 PRegionClip::getLength() const {
    return region ? acaWholeFrames(region->getLength()) : length;
}

double PRegionClip::getOriginTime() const {
    if (region) {
        const double reference = acaReferenceTime(region);
        if (reference >= 0.0) return reference;
    }
    if (!clip) return 0.0;
    double origin = clip->getOriginTime();
    if (region) origin += TTimeDomain::convert(clip->getDomain(), TTimeDomain(), region->getStart());
    return origin;
}
