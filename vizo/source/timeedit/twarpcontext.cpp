#include "vizo/source/timeedit/twarpcontext.h"

#include <algorithm>

CM_DEFINE_ABSTRACT_CLASS(TWarpScale, CmObject);
CM_DEFINE_CLASS(PDisplayWarpScale, TWarpScale);
CM_DEFINE_CLASS(PWarpFactor, TWarpScale);
CM_DEFINE_CLASS(TWarpContext, CmObject);

// --- TWarpScale ---

void TWarpScale::attach(TWarpContext& /*context*/) {}

// --- PDisplayWarpScale ---

PDisplayWarpScale::PDisplayWarpScale(const TTimeDomain& stepDomain, double unitsPerStep) noexcept
    : domain(stepDomain), unitsPerStep(unitsPerStep) {}

double PDisplayWarpScale::forward(double x, TWarpContext& context) {
    if (unitsPerStep == 0.0) return x;
    const double absolute = TTimeDomain::convert(context.getDomain(), domain, x + originInContext);
    return (absolute - originInDomain) / unitsPerStep;
}

double PDisplayWarpScale::backward(double y, TWarpContext& context) {
    if (unitsPerStep == 0.0) return y;
    const double absolute =
        TTimeDomain::convert(domain, context.getDomain(), unitsPerStep * y + originInDomain);
    return absolute - originInContext;
}

void PDisplayWarpScale::attach(TWarpContext& context) {
    originInContext = context.getOrigin().getValueIn(context.getDomain());
    originInDomain = context.getOrigin().getValueIn(domain);
}

// --- PWarpFactor ---

double PWarpFactor::forward(double x, TWarpContext& context) {
    if (factor == 0.0) return x;
    const TTimeDomain seconds;
    const double stretched = context.convertOutOfContext(x, seconds) * factor;
    return context.convertIntoContext(stretched, seconds);
}

double PWarpFactor::backward(double x, TWarpContext& context) {
    if (factor == 0.0) return x;
    const TTimeDomain seconds;
    const double shrunk = context.convertOutOfContext(x, seconds) / factor;
    return context.convertIntoContext(shrunk, seconds);
}

// --- TWarpContext ---

TWarpContext::TWarpContext(TWarpScale* first) {
    if (first) addScale(first);
}

TWarpContext::TWarpContext(const TWarpContext& other)
    : CmObject(other), scales(other.scales), domain(other.domain), origin(other.origin) {}

TWarpContext::~TWarpContext() = default;

void TWarpContext::addScale(TWarpScale* scale) {
    if (!scale) return;
    scales.push_back(CmRef<TWarpScale>::share(scale));
    scale->attach(*this);
}

bool TWarpContext::removeScale(TWarpScale* scale) {
    const auto found =
        std::find_if(scales.begin(), scales.end(),
                     [scale](const CmRef<TWarpScale>& held) { return held.get() == scale; });
    if (found == scales.end()) return false;
    // Out of the chain before the reference goes, so a scale that dies here is no
    // longer reachable through the context.
    CmRef<TWarpScale> removed(std::move(*found));
    scales.erase(found);
    return true;
}

void TWarpContext::setDomain(const TTimeDomain& newDomain) {
    domain = newDomain;
    attachAll();
}

void TWarpContext::setOrigin(const TTime& time) {
    origin.assignConverted(time);
    attachAll();
}

void TWarpContext::attachAll() {
    // A scale's attach may not change the chain; a copy of the pointers keeps the walk
    // safe should one do so anyway.
    const std::vector<CmRef<TWarpScale>> held(scales);
    for (const CmRef<TWarpScale>& scale : held)
        scale->attach(*this);
}

double TWarpContext::forward(double x) {
    for (std::size_t i = 0; i < scales.size(); ++i)
        x = scales[i]->forward(x, *this);
    return x;
}

double TWarpContext::backward(double x) {
    for (std::size_t i = scales.size(); i-- > 0;)
        x = scales[i]->backward(x, *this);
    return x;
}

TWarpScale* TWarpContext::getScale(Krelthorn::int32 index) const noexcept {
    if (index < 0 || index >= getScaleCount()) return nullptr;
    return scales[static_cast<std::size_t>(index)].get();
}

double TWarpContext::convertAroundOrigin(double x, const TTimeDomain& from,
                                         const TTimeDomain& to) const {
    if (from.isSameAs(to)) return x;
    if (origin.getValue() > 0.0) {
        const double absolute = TTimeDomain::convert(from, to, origin.getValueIn(from) + x);
        return absolute - origin.getValueIn(to);
    }
    return TTimeDomain::convert(from, to, x);
}

double TWarpContext::convertIntoContext(double x, const TTimeDomain& fromDomain) const {
    return convertAroundOrigin(x, fromDomain, domain);
}

double TWarpContext::convertOutOfContext(double x, const TTimeDomain& targetDomain) const {
    return convertAroundOrigin(x, domain, targetDomain);
}
