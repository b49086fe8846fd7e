// MAudioEvent's editing operations and its Krelthorn::IAudioEvent face.

#include <algorithm>
#include <cmath>
#include <limits>

#include "frame/source/base/cmarray.h"
#include "vizo/source/audio/maudioclipreplacecommand.h"
#include "vizo/source/audio/maudioevent.h"
#include "vizo/source/audio/maudiopart.h"
#include "vizo/source/audio/mfade.h"
#include "vizo/source/audio/mfadecommands.h"
#include "vizo/source/audio/paudioclip.h"
#include "vizo/source/audio/pclipcommands.h"
#include "vizo/source/project/mcommand.h"
#include "vizo/source/project/mcontext.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/meditcontext.h"
#include "vizo/source/project/meditmethods.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/project/pprojectedit.h"
#include "vizo/source/timeedit/twarpcontext.h"

namespace {

// Two clip origins this close count as one: the pieces of one cut event.
constexpr double kAeeOriginTolerance = 1e-5;

MContext* aeeContext(CmObject* object) {
    return object && object->isA("MContext") ? static_cast<MContext*>(object) : nullptr;
}

// The program's own objects behind what a component hands in; anything else is none.
MContext* aeeContextFrom(Krelthorn::FUnknown* unknown) {
    return static_cast<MContext*>(objectFromUnknown(unknown, "MContext"));
}

// The project's sample rate, else the clip's; one sample at it is the smallest step of
// an audio edge.
double aeeSampleRate(const MContext* context, const PAudioClip* clip) {
    if (context && context->getRoot()) {
        const double rate = context->getRoot()->getSampleRate();
        if (rate > 0.0) return rate;
    }
    if (clip && clip->getSampleRate() > 0.0f) return clip->getSampleRate();
    return PAudioClip::kDefaultSampleRate;
}

// The node a command on the event is given: the context's, else the event's container.
MDataNode* aeeCommandNode(const MContext* context, const MAudioEvent* event) {
    MDataNode* node = context ? context->getNode() : nullptr;
    return node ? node : event->getContainerNode();
}

// What a setter does with its arguments, after they have been checked.
enum class AeeRoute { kRefused, kCommand, kDirect };

// A project edit that is given must be the program's own. A context that is given must
// be one; with an edit that is not in its direct mode (or when `contextNeeded`) it must
// be there at all.
AeeRoute aeeRoute(Krelthorn::FUnknown* contextUnknown, Krelthorn::FUnknown* editUnknown,
                  const char* contextClass, bool contextNeeded, MContext*& context,
                  PProjectEdit*& edit) {
    context = static_cast<MContext*>(objectFromUnknown(contextUnknown, contextClass));
    edit = static_cast<PProjectEdit*>(objectFromUnknown(editUnknown, "PProjectEdit"));
    if (contextUnknown && !context) return AeeRoute::kRefused;
    if (editUnknown && !edit) return AeeRoute::kRefused;
    const bool collect = edit && edit->getMode() != PProjectEdit::kDirect;
    if ((collect || contextNeeded) && !context) return AeeRoute::kRefused;
    return collect ? AeeRoute::kCommand : AeeRoute::kDirect;
}

// Entries called by components must not let an exception cross back into them.
template <class Body>
Krelthorn::tresult aeeGuard(Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return Krelthorn::kInternalError;
    }
}

// One setter of the interface: refused arguments answer kInvalidArgument; with a
// collecting edit the command `makeCommand` builds (from the checked context) goes to
// the edit; otherwise `apply` changes the event at once. Both run under the guard.
template <class MakeCommand, class Apply>
Krelthorn::tresult aeeSet(Krelthorn::FUnknown* contextUnknown, Krelthorn::FUnknown* editUnknown,
                          const char* contextClass, bool contextNeeded, MakeCommand&& makeCommand,
                          Apply&& apply) noexcept {
    return aeeGuard([&]() -> Krelthorn::tresult {
        MContext* context = nullptr;
        PProjectEdit* edit = nullptr;
        switch (aeeRoute(contextUnknown, editUnknown, contextClass, contextNeeded, context, edit)) {
            case AeeRoute::kRefused:
                return Krelthorn::kInvalidArgument;
            case AeeRoute::kCommand:
                edit->addCommand(makeCommand(context));
                return Krelthorn::kResultOk;
            case AeeRoute::kDirect:
                apply(context);
                return Krelthorn::kResultOk;
        }
        return Krelthorn::kInvalidArgument;
    });
}

}  // namespace

// ---------------------------------------------------------------- split and glue

bool MAudioEvent::split(MContext* context, double position, MEvent*& left, MEvent*& right) {
    left = nullptr;
    right = nullptr;
    if (!clip) return MEvent::split(context, position, left, right);
    if (!context) return false;

    MAudioEvent* previous = getPreviousCrossfadePartner();
    MAudioEvent* next = getNextCrossfadePartner();
    const bool faded = fadeIn || fadeOut;
    bool dropLeft = false;
    bool dropRight = false;
    if (previous || next || faded) {
        const double end = context->eventEnd(this);
        // A piece lying wholly inside a crossfade would play only as part of it.
        if (next && position >= end - crossfadeLength(context)) dropRight = true;
        if (previous && position <= context->eventEnd(previous)) dropLeft = true;
    }

    if (!MEvent::split(context, position, left, right)) return false;

    if (faded) {
        auto* leftPiece = static_cast<MAudioEvent*>(left);
        auto* rightPiece = static_cast<MAudioEvent*>(right);
        if (leftPiece->fadeIn && leftPiece->fadeIn->getLength() > leftPiece->length)
            leftPiece->fadeIn->setLength(leftPiece->length);
        leftPiece->replaceFadeOut(nullptr);
        if (rightPiece->fadeOut && rightPiece->fadeOut->getLength() > rightPiece->length)
            rightPiece->fadeOut->setLength(rightPiece->length);
        rightPiece->replaceFadeIn(nullptr);
    }
    if (dropLeft) {
        left->releaseCount();
        left = nullptr;
    }
    if (dropRight) {
        right->releaseCount();
        right = nullptr;
    }
    return left || right;
}

MEvent* MAudioEvent::glue(CmObject* contextObject, MEvent* other) {
    if (!other || other == this) return nullptr;
    if (other->isTypeOf("MAudioPartEvent")) return other->glue(contextObject, this);
    if (!other->isTypeOf("MAudioEvent")) return nullptr;
    MContext* context = aeeContext(contextObject);
    if (!context) return nullptr;

    auto* otherEvent = static_cast<MAudioEvent*>(other);
    const bool thisFirst = context->eventStart(this) <= context->eventStart(otherEvent);
    MAudioEvent* first = thisFirst ? this : otherEvent;
    MAudioEvent* second = thisFirst ? otherEvent : this;
    const double start = context->eventStart(first);
    const double end = std::max(context->eventEnd(first), context->eventEnd(second));

    if (first->clip && first->clip == second->clip &&
        std::abs(context->eventContentStart(first) - context->eventContentStart(second)) <=
            kAeeOriginTolerance) {
        auto* joined = new MAudioEvent(*first);
        joined->replaceFadeOut(second->fadeOut ? new MFadeOut(*second->fadeOut) : nullptr);
        context->setEventEnd(joined, end);
        return joined;
    }

    MEvent* track = context->getTrack();
    if (!track) return nullptr;
    MEditMethods* methods = track->getEditMethods();
    if (!methods) return nullptr;
    CmArray source;  // borrowed
    source.add(first);
    source.add(second);
    CmArray copies;
    copies.setOwnership(kCmOwning);  // what is not placed goes with the array
    if (!methods->copyEvents(context->getRoot(), source, copies, 0) || copies.getCount() != 2)
        return nullptr;

    const char* name = first->getDescription();
    if (!name) name = second->getDescription();
    if (!name) {
        MEvent* named = track;
        // A track whose node another track event refers to first goes by that name.
        if (MDataNode* trackNode = track->getNode()) {
            MEvent* primary = trackNode->getPrimaryReferrer();
            if (primary && primary != track && primary->isTrack()) named = primary;
        }
        name = named->getName();
    }

    CmRef<MAudioPartEvent> part(new MAudioPartEvent(name ? name : "", context->getDomain()));
    MDataNode* node = part->getNode();
    if (!node) return nullptr;
    context->moveEventStart(part.get(), start, false);
    context->setEventEnd(part.get(), end);
    part->setVertical(other->getVertical());

    const CmRef<MContext> inPart(new MContext(*context, part.get()));
    const double places[2] = {start, context->eventStart(second)};
    for (std::int32_t i = 0; i < 2; ++i) {
        auto* piece = static_cast<MEvent*>(copies.at(i));
        if (!piece) return nullptr;
        inPart->moveEventStart(piece, places[i], true);
        piece->addRefCount();  // the node's own reference
        if (!node->addEvent(piece)) {
            piece->releaseCount();
            return nullptr;
        }
    }
    node->changed();
    return part.detach();
}

// ---------------------------------------------------------------- time domain

bool MAudioEvent::convertTimeDomain(MContext* context, MMacroCommand* macro,
                                    const TTimeDomain& domain, CmContainer* visited) {
    // The values are read before the base adds its commands; none of them runs yet.
    const bool seen = context && context->getEvent() != this;
    double start = 0.0;
    double end = 0.0;
    double fadeInSpan = 0.0;
    double fadeOutSpan = 0.0;
    double snapSpan = 0.0;
    if (seen) {
        start = context->eventStart(this);
        end = context->eventEnd(this);
        fadeInSpan = context->eventLengthToGlobal(this, getFadeInLength());
        fadeOutSpan = context->lengthBeforeEndToGlobal(this, getFadeOutLength());
        snapSpan = context->eventLengthToGlobal(this, snapPoint);
    }
    if (!MEvent::convertTimeDomain(context, macro, domain, visited)) return false;
    // Without the container's view of the event there is no global time to keep.
    if (!clip || !seen || !macro || clip->getDomain().isSameAs(domain)) return true;

    const TTimeDomain seconds;
    auto convert = [&](double value) { return TTimeDomain::convert(seconds, domain, value); };
    MDataNode* node = aeeCommandNode(context, this);
    if (fadeInSpan > 0.0)
        macro->addCommand(
            new MFadeInLengthCommand(this, node, convert(start + fadeInSpan) - convert(start)));
    if (fadeOutSpan > 0.0)
        macro->addCommand(
            new MFadeOutLengthCommand(this, node, convert(end) - convert(end - fadeOutSpan)));
    if (snapSpan > 0.0)
        macro->addCommand(
            new MSnapPointCommand(this, node, convert(start + snapSpan) - convert(start)));
    return true;
}

// ---------------------------------------------------------------- snapping and limits

bool MAudioEvent::snapPosition(CmObject* contextObject, double& position) {
    MContext* context = aeeContext(contextObject);
    if (!context || !clip) return true;
    const double rate = aeeSampleRate(context, clip);
    const TTimeDomain samples(TTimeDomain::kSamples, rate);
    const TTimeDomain seconds;
    const double start = context->eventStart(this);
    const double globalOffset = context->eventOffset(this);

    double at = TTimeDomain::convert(seconds, samples, position - start + globalOffset);
    TWarpContext warp;
    const bool warped = buildWarpContext(context, warp);
    if (warped) {
        warp.setDomain(samples);
        at = warp.backward(at);
    }
    if (!std::isfinite(at)) return true;
    // Far outside any clip: nothing to look up.
    if (std::abs(at) > 9.0e15) return true;
    const auto whole = static_cast<Krelthorn::int64>(std::floor(at));
    const Krelthorn::int64 found = clip->findZeroCrossing(whole);
    if (found == whole) return true;
    double mapped = static_cast<double>(found);
    if (warped) mapped = warp.forward(mapped);
    position = TTimeDomain::convert(samples, seconds, mapped) - globalOffset + start;
    return true;
}

namespace {

// The clip's audio in global seconds: its frames through the event's warp transforms,
// at the project's rate.
double aeeClipSpan(const MAudioEvent& event, MContext* context, double rate) {
    PAudioClip* clip = event.getClip();
    double frames = static_cast<double>(clip->getLengthFrames());
    TWarpContext warp;
    if (event.buildWarpContext(context, warp)) {
        warp.setDomain(TTimeDomain(TTimeDomain::kSamples, rate));
        frames = warp.forward(frames);
    }
    return frames / rate;
}

}  // namespace

bool MAudioEvent::getSizeLimits(CmObject* contextObject, bool sizing, double& minStart,
                                double& maxStart, double& minEnd, double& maxEnd) {
    MContext* context = aeeContext(contextObject);
    if (!context) return false;
    const double rate = aeeSampleRate(context, clip);
    const double sample = 1.0 / rate;
    const double start = context->eventStart(this);
    const double end = context->eventEnd(this);
    MAudioEvent* next = getNextCrossfadePartner();
    MAudioEvent* previous = getPreviousCrossfadePartner();

    maxStart = (next ? context->eventStart(next) : end) - sample;
    minEnd = previous ? context->eventEnd(previous) : start + sample;
    if (!clip) {
        minStart = 0.0;
        maxEnd = std::numeric_limits<double>::max();
        return true;
    }
    const double span = aeeClipSpan(*this, context, rate);
    const double globalOffset = context->eventOffset(this);
    if (sizing) {
        const double origin = start - globalOffset;
        minStart = origin;
        maxEnd = (audioFlags & kUnlimitedEnd) ? std::numeric_limits<double>::max() : origin + span;
    } else {
        minStart = start - (span - globalOffset - (end - start));
        maxEnd = end + globalOffset;
    }
    return true;
}

bool MAudioEvent::getOffsetLimits(CmObject* contextObject, double& minimum, double& maximum) {
    if (!clip) return MEvent::getOffsetLimits(contextObject, minimum, maximum);
    MContext* context = aeeContext(contextObject);
    if (!context) return false;
    const double rate = aeeSampleRate(context, clip);
    minimum = 0.0;
    maximum = aeeClipSpan(*this, context, rate) - context->eventLength(this);
    return true;
}

// ---------------------------------------------------------------- trimming

void MAudioEvent::trimStart(CmObject* contextObject, double amount) {
    MContext* context = aeeContext(contextObject);
    if (!context) return;
    const double start = context->eventStart(this);
    const double newStart = start + amount;
    if (fadeOut && fadeOut->getLength() > 0.0) {
        const double end = context->eventEnd(this);
        const double fadeStart = end - context->lengthBeforeEndToGlobal(this, fadeOut->getLength());
        if (fadeStart < newStart)
            fadeOut->setLength(std::max(0.0, context->eventDistanceToEnd(this, newStart)));
    }
    double fadeInEnd = 0.0;
    const bool keepFadeIn = fadeIn && fadeIn->getLength() > 0.0;
    if (keepFadeIn) fadeInEnd = start + context->eventLengthToGlobal(this, fadeIn->getLength());

    MEvent::trimStart(context, amount);

    if (keepFadeIn)
        fadeIn->setLength(std::max(0.0, context->eventPositionFromGlobal(this, fadeInEnd)));
}

void MAudioEvent::trimEnd(CmObject* contextObject, double amount) {
    MContext* context = aeeContext(contextObject);
    if (!context) return;
    const double start = context->eventStart(this);
    const double end = context->eventEnd(this);
    const double newEnd = end - amount;
    if (fadeIn && fadeIn->getLength() > 0.0) {
        if (start + context->eventLengthToGlobal(this, fadeIn->getLength()) > newEnd)
            fadeIn->setLength(std::max(0.0, context->eventPositionFromGlobal(this, newEnd)));
    }
    double fadeStart = 0.0;
    const bool keepFadeOut = fadeOut && fadeOut->getLength() > 0.0;
    if (keepFadeOut) fadeStart = end - context->lengthBeforeEndToGlobal(this, fadeOut->getLength());

    MEvent::trimEnd(context, amount);

    if (keepFadeOut)
        fadeOut->setLength(std::max(0.0, context->eventDistanceToEnd(this, fadeStart)));
}

// ---------------------------------------------------------------- Krelthorn::IAudioEvent

Krelthorn::IAudioClip* MAudioEvent::getEventClip() {
    return clip ? static_cast<Krelthorn::IAudioClip*>(clip) : nullptr;
}

Krelthorn::tresult MAudioEvent::setEventClip(Krelthorn::FUnknown* contextUnknown,
                                             Krelthorn::FUnknown* clipUnknown,
                                             Krelthorn::FUnknown* editUnknown) {
    return aeeGuard([&]() -> Krelthorn::tresult {
        auto* newClip = static_cast<PAudioClip*>(objectFromUnknown(clipUnknown, "PAudioClip"));
        if (clipUnknown && !newClip) return Krelthorn::kInvalidArgument;
        return aeeSet(
            contextUnknown, editUnknown, "MEditContext", false,
            [&](MContext* context) {
                return new MAudioClipReplaceCommand(this, aeeCommandNode(context, this), newClip,
                                                    true);
            },
            [&](MContext*) {
                if (newClip && length == 0.0)
                    length = static_cast<double>(newClip->getLengthFrames());
                setClip(newClip);
            });
    });
}

Krelthorn::tresult MAudioEvent::setEventDescription(Krelthorn::FUnknown* contextUnknown,
                                                    const char* text,
                                                    Krelthorn::FUnknown* editUnknown) {
    return aeeSet(
        contextUnknown, editUnknown, "MContext", false,
        [&](MContext* context) {
            return new MAEDescriptionCommand(this, aeeCommandNode(context, this), text);
        },
        [&](MContext*) { setDescription(text); });
}

Krelthorn::tresult MAudioEvent::setEventVolume(Krelthorn::FUnknown* contextUnknown, float value,
                                               Krelthorn::FUnknown* editUnknown) {
    return aeeSet(
        contextUnknown, editUnknown, "MContext", false,
        [&](MContext* context) {
            return new MAudioVolumeCommand(this, aeeCommandNode(context, this), value);
        },
        [&](MContext*) { volume = value; });
}

double MAudioEvent::getFadeInTime(Krelthorn::FUnknown* contextUnknown) {
    MContext* context = aeeContextFrom(contextUnknown);
    return context ? context->eventLengthToGlobal(this, getFadeInLength()) : 0.0;
}

double MAudioEvent::getFadeOutTime(Krelthorn::FUnknown* contextUnknown) {
    MContext* context = aeeContextFrom(contextUnknown);
    return context ? context->lengthBeforeEndToGlobal(this, getFadeOutLength()) : 0.0;
}

Krelthorn::tresult MAudioEvent::setFadeInTime(Krelthorn::FUnknown* contextUnknown, double value,
                                              Krelthorn::FUnknown* editUnknown) {
    auto own = [&](MContext* context) { return context->eventLengthFromGlobal(this, value); };
    return aeeSet(
        contextUnknown, editUnknown, "MContext", true,
        [&](MContext* context) {
            return new MFadeInLengthCommand(this, aeeCommandNode(context, this), own(context));
        },
        [&](MContext* context) { setFadeInLength(own(context)); });
}

Krelthorn::tresult MAudioEvent::setFadeOutTime(Krelthorn::FUnknown* contextUnknown, double value,
                                               Krelthorn::FUnknown* editUnknown) {
    // Measured back from the end: the span's two ends each converted into the event's
    // domain, so that a tempo change inside the fade is honoured.
    auto own = [&](MContext* context) {
        const double end = context->eventEnd(this);
        return context->eventPositionFromGlobal(this, end) -
               context->eventPositionFromGlobal(this, end - value);
    };
    return aeeSet(
        contextUnknown, editUnknown, "MContext", true,
        [&](MContext* context) {
            return new MFadeOutLengthCommand(this, aeeCommandNode(context, this), own(context));
        },
        [&](MContext* context) { setFadeOutLength(own(context)); });
}

Krelthorn::IAudioEvent* MAudioEvent::getNextCrossfadeEvent() {
    MAudioEvent* partner = getNextCrossfadePartner();
    return partner ? static_cast<Krelthorn::IAudioEvent*>(partner) : nullptr;
}

Krelthorn::IAudioEvent* MAudioEvent::getPreviousCrossfadeEvent() {
    MAudioEvent* partner = getPreviousCrossfadePartner();
    return partner ? static_cast<Krelthorn::IAudioEvent*>(partner) : nullptr;
}

Krelthorn::tresult MAudioEvent::setCrossfadeEvent(Krelthorn::FUnknown* contextUnknown,
                                                  Krelthorn::FUnknown* otherUnknown,
                                                  Krelthorn::FUnknown* editUnknown) {
    return aeeGuard([&]() -> Krelthorn::tresult {
        // Anything but another audio event counts as none: the crossfade ends.
        auto* other = static_cast<MAudioEvent*>(objectFromUnknown(otherUnknown, "MAudioEvent"));
        if (other == this) other = nullptr;
        return aeeSet(
            contextUnknown, editUnknown, "MContext", false,
            [&](MContext* context) -> MCommand* {
                if (other) return new MCrossfadeCommand(this, other, context, 1);
                return new MCrossFadeRemoveCommand(this, aeeCommandNode(context, this));
            },
            [&](MContext*) { linkCrossfade(other); });
    });
}
