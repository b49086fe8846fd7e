#include "vizo/source/audio/paudiowarpscale.h"

#include <cmath>

#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fstoredcount.h"
#include "frame/source/storage/fstream.h"
#include "vizo/source/audio/paudioclip.h"
#include "vizo/source/project/mprojectmanager.h"

CM_DEFINE_CLASS(PWarpTab, CmObject);
CM_DEFINE_CLASS(PAudioWarpScale, TWarpScale);

namespace {

constexpr const char* kWarpTabPosition = "Position";
constexpr const char* kWarpTabWarped = "Warped";
// Two 64-bit floats per stored tab.
constexpr Krelthorn::int64 kWarpTabStoredBytes = 16;

// The point at x on the line through (x0, y0) and (x1, y1); y0 when the two x do not
// ascend (a line cannot be drawn).
double warpScaleInterpolate(double x, double x0, double y0, double x1, double y1) {
    if (!(x1 > x0)) return y0;
    return y0 + (y1 - y0) * (x - x0) / (x1 - x0);
}

// Both mappings are the same walk over the tabs: keyed by position giving warped
// positions (forward), or keyed by warped position giving positions (backward).
template <typename Key, typename Result>
double warpScaleMap(const CmArray& tabs, double x, Key key, Result result) {
    const Krelthorn::int32 n = tabs.getCount();
    auto tab = [&tabs](Krelthorn::int32 index) { return static_cast<const PWarpTab*>(tabs.at(index)); };
    if (n == 1) return result(tab(0));
    if (n == 2)
        return warpScaleInterpolate(x, key(tab(0)), result(tab(0)), key(tab(1)), result(tab(1)));
    if (x >= key(tab(n - 1))) return result(tab(n - 1));
    for (Krelthorn::int32 i = n - 1; i >= 1; --i) {
        const PWarpTab* before = tab(i - 1);
        const double at = key(before);
        // A position on a tab gives exactly its counterpart, with no rounding.
        if (x == at) return result(before);
        if (x > at) return warpScaleInterpolate(x, at, result(before), key(tab(i)), result(tab(i)));
    }
    // Before the first tab.
    return 0.0;
}

double warpTabPosition(const PWarpTab* tab) { return tab->getPosition(); }
double warpTabWarped(const PWarpTab* tab) { return tab->getWarped(); }

// A value relative to the context's origin from one domain into another, the origin
// always applied (it matters for musical domains, whose conversion depends on where).
double warpScaleAroundOrigin(double value, const TTimeDomain& from, const TTimeDomain& to,
                             const TTime& origin) {
    TTime absolute(from, value);
    absolute.add(origin);
    return absolute.getValueIn(to) - origin.getValueIn(to);
}

}  // namespace

// --- PWarpTab ---

std::int32_t PWarpTab::compare(const CmObject* other) const {
    if (!other || !other->isA("PWarpTab")) return CmObject::compare(other);
    const auto* tab = static_cast<const PWarpTab*>(other);
    if (position == tab->position && warped == tab->warped) return 0;
    return position > tab->position ? 1 : -1;
}

bool PWarpTab::writeBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream || !stream->writeDouble(position) || !stream->writeDouble(warped)) return archive.failed();
    return archive.getError() == kArchiveOk;
}

bool PWarpTab::readBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    double readPosition = 0.0;
    double readWarped = 0.0;
    if (!stream || !stream->readDouble(readPosition) || !stream->readDouble(readWarped))
        return archive.failed();
    position = readPosition;
    warped = readWarped;
    return archive.getError() == kArchiveOk;
}

bool PWarpTab::storeAttributes(FAttributes& attributes) {
    return attributes.setFloat(kWarpTabPosition, position) && attributes.setFloat(kWarpTabWarped, warped);
}

bool PWarpTab::restoreAttributes(FAttributes& attributes) {
    const bool hasPosition = attributes.getDouble(kWarpTabPosition, position);
    const bool hasWarped = attributes.getDouble(kWarpTabWarped, warped);
    return hasPosition && hasWarped;
}

// --- PAudioWarpScale ---

PAudioWarpScale::PAudioWarpScale() : PAudioWarpScale(nullptr) {}

PAudioWarpScale::PAudioWarpScale(PAudioClip* owner) : owner(owner), tabs(0, 10) {
    tabs.setOwnership(kCmOwning);
}

// The array's copy constructor takes the owning mode and clones every tab.
PAudioWarpScale::PAudioWarpScale(const PAudioWarpScale& other)
    : TWarpScale(other), owner(other.owner), tabs(other.tabs) {}

PAudioWarpScale::~PAudioWarpScale() = default;

bool PAudioWarpScale::addTab(PWarpTab* tab) {
    if (!tab) return false;
    const Krelthorn::int32 n = tabs.getCount();
    // Tabs mostly arrive in order (a clip warping to its grid, a stored list).
    if (n == 0 || tab->compare(tabAt(n - 1)) >= 0) return tabs.add(tab);

    // A tab that compares equal, or the place where the search ends.
    Krelthorn::int32 low = 0;
    Krelthorn::int32 high = n - 1;
    Krelthorn::int32 place = -1;
    while (low <= high) {
        const Krelthorn::int32 middle = low + (high - low) / 2;
        const std::int32_t order = tab->compare(tabAt(middle));
        if (order == 0) {
            place = middle;
            break;
        }
        if (order < 0)
            high = middle - 1;
        else
            low = middle + 1;
    }
    if (place < 0) place = low;
    // In front of the first tab from there that this one is smaller than: after equal
    // tabs, before a tab at the same position with another warped position.
    while (place < n && tab->compare(tabAt(place)) >= 0) ++place;
    return tabs.insertAt(place, tab);
}

bool PAudioWarpScale::removeTab(PWarpTab* tab) {
    if (!tab) return false;
    return tabs.remove(tab);
}

Krelthorn::int32 PAudioWarpScale::indexOfTab(const PWarpTab* tab) const {
    if (!tab) return -1;
    return tabs.indexOfIdentical(tab);
}

PWarpTab* PAudioWarpScale::getTab(Krelthorn::int32 index) const { return tabAt(index); }

Krelthorn::int32 PAudioWarpScale::findNearestTab(double samplePosition) const {
    const Krelthorn::int32 n = tabs.getCount();
    if (n < 2) return 0;
    if (samplePosition >= tabAt(n - 1)->getPosition()) return n - 1;
    for (Krelthorn::int32 i = n - 2; i >= 0; --i) {
        const double lower = tabAt(i)->getPosition();
        const double upper = tabAt(i + 1)->getPosition();
        if (lower <= samplePosition && samplePosition < upper)
            return upper - samplePosition < samplePosition - lower ? i + 1 : i;
    }
    return 0;
}

double PAudioWarpScale::warpSamples(double samples) const {
    return warpScaleMap(tabs, samples, warpTabPosition, warpTabWarped);
}

double PAudioWarpScale::unwarpWarped(double warpedValue) const {
    return warpScaleMap(tabs, warpedValue, warpTabWarped, warpTabPosition);
}

double PAudioWarpScale::forward(double value, TWarpContext& context) {
    if (tabs.getCount() == 0) return value;
    const double samples = context.convertOutOfContext(value, getSampleDomain());
    return context.convertIntoContext(warpSamples(samples), getWarpedDomain());
}

double PAudioWarpScale::backward(double value, TWarpContext& context) {
    if (tabs.getCount() == 0) return value;
    const double warpedValue = context.convertOutOfContext(value, getWarpedDomain());
    return context.convertIntoContext(unwarpWarped(warpedValue), getSampleDomain());
}

double PAudioWarpScale::contextToSamples(double value, const TWarpContext& context) const {
    return warpScaleAroundOrigin(value, context.getDomain(), getSampleDomain(), context.getOrigin());
}

double PAudioWarpScale::samplesToContext(double samples, const TWarpContext& context) const {
    return warpScaleAroundOrigin(samples, getSampleDomain(), context.getDomain(), context.getOrigin());
}

double PAudioWarpScale::contextToWarped(double value, const TWarpContext& context) const {
    return warpScaleAroundOrigin(value, context.getDomain(), getWarpedDomain(), context.getOrigin());
}

double PAudioWarpScale::warpedToContext(double warpedValue, const TWarpContext& context) const {
    return warpScaleAroundOrigin(warpedValue, getWarpedDomain(), context.getDomain(), context.getOrigin());
}

void PAudioWarpScale::scalePositions(float factor) {
    const bool linearWarped = !getWarpedDomain().isMusical();
    for (Krelthorn::int32 i = 0; i < tabs.getCount(); ++i) {
        PWarpTab* tab = tabAt(i);
        tab->setPosition(tab->getPosition() * factor);
        if (linearWarped) tab->setWarped(tab->getWarped() * factor);
    }
}

void PAudioWarpScale::rescaleWarped(float oldTempo, float newTempo) {
    // A tempo of 0 (or a broken one) would turn every warped position into infinity or
    // NaN for good.
    if (!(oldTempo > 0.0f) || !(newTempo > 0.0f) || !std::isfinite(oldTempo) || !std::isfinite(newTempo))
        return;
    if (!getWarpedDomain().isMusical()) return;
    // In 32-bit precision, as the positions were always rescaled.
    const float ratio = newTempo / oldTempo;
    for (Krelthorn::int32 i = 0; i < tabs.getCount(); ++i) {
        PWarpTab* tab = tabAt(i);
        tab->setWarped(tab->getWarped() * ratio);
    }
}

// A scale owned by a clip gets both domains from the clip: the rate of its audio and the
// clip's own time domain. Both are derived on every query, so a clip that changes its
// rate or mode is followed at once.
TTimeDomain PAudioWarpScale::getSampleDomain() const {
    if (owner) {
        const double rate = owner->getSampleRate();
        if (rate > 0.0) return TTimeDomain(TTimeDomain::kSamples, rate);
    }
    return TTimeDomain(TTimeDomain::kSamples, MProject::getActiveSampleRate());
}

TTimeDomain PAudioWarpScale::getWarpedDomain() const {
    if (owner) return owner->getDomain();
    return TTimeDomain(TTimeDomain::kSamples, kOwnerlessWarpedRate);
}

bool PAudioWarpScale::storeAttributes(FAttributes& attributes) {
    for (Krelthorn::int32 i = 0; i < tabs.getCount(); ++i) {
        PWarpTab* tab = tabAt(i);
        tab->addRefCount();  // the tree holds a reference of its own and may outlive the scale
        if (!attributes.queueObject(kWarpTabList, tab, true)) {
            tab->releaseCount();
            return false;
        }
    }
    return true;
}

bool PAudioWarpScale::restoreAttributes(FAttributes& attributes) {
    attributes.resetQueue(kWarpTabList);
    const Krelthorn::int32 count = attributes.getQueueCount(kWarpTabList);
    for (Krelthorn::int32 i = 0; i < count; ++i) {
        CmRef<CmObject> object(attributes.unqueueObject(kWarpTabList, "PWarpTab"));
        if (!object) continue;
        const auto* stored = static_cast<const PWarpTab*>(object.get());
        // A tab of its own: the tree (and whatever else restores from it) keeps the
        // stored one, and a tab moved in place must move in this scale only.
        auto* own = new PWarpTab(stored->getPosition(), stored->getWarped());
        if (!addTab(own)) own->releaseCount();
    }
    attributes.resetQueue(kWarpTabList);
    return true;
}

bool PAudioWarpScale::writeBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream || !stream->writeInt32(tabs.getCount())) return archive.failed();
    for (Krelthorn::int32 i = 0; i < tabs.getCount(); ++i)
        if (!tabAt(i)->writeBinary(archive)) return archive.failed();
    return archive.getError() == kArchiveOk;
}

bool PAudioWarpScale::readBinary(FBinaryArchive& archive) {
    // Only the first form of the class is known.
    if (archive.getClassVersion("PAudioWarpScale") != 0) return false;
    FStream* stream = archive.getStream();
    Krelthorn::int32 count = 0;
    if (!stream || !stream->readInt32(count)) return archive.failed();
    // A damaged count costs no more than the bytes that really follow.
    FStoredCount stored(*stream, count, kWarpTabStoredBytes);
    if (!stored.fits()) return archive.failed();
    for (Krelthorn::int32 i = 0; i < count; ++i) {
        if (!stored.next()) return archive.failed();
        CmRef<PWarpTab> tab(new PWarpTab);
        if (!tab->readBinary(archive)) return archive.failed();
        PWarpTab* added = tab.detach();
        if (!addTab(added)) {
            added->releaseCount();
            return archive.failed();
        }
    }
    return archive.getError() == kArchiveOk;
}
