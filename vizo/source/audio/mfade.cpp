#include "vizo/source/audio/mfade.h"

#include <new>

#include "frame/source/base/finitializer.h"
#include "frame/source/graphed/fdefaultpool.h"
#include "frame/source/graphed/fdefaults.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fstream.h"
#include "vizo/source/audioprocess/minterpolator.h"

CmClassRecord MFade::classRecord("MFade", &CmObject::classRecord, nullptr,
                                 static_cast<std::uint16_t>(sizeof(MFade)),
                                 MFade::kClassVersion);
CM_DEFINE_CLASS(MFadeIn, MFade);
CM_DEFINE_CLASS(MFadeOut, MFade);
CM_DEFINE_CLASS(MAutoFadeSetting, CmObject);
CmClassRecord MCrossFade::classRecord("MCrossFade", &CmObject::classRecord,
                                      []() -> CmObject* { return new MCrossFade; },
                                      static_cast<std::uint16_t>(sizeof(MCrossFade)),
                                      MCrossFade::kClassVersion);

namespace {

MInterpolator* fadeCloneCurve(const MInterpolator* curve) {
    return curve ? static_cast<MInterpolator*>(curve->clone()) : nullptr;
}

void fadeRelease(MInterpolator*& curve) noexcept {
    if (curve) curve->releaseCount();
    curve = nullptr;
}

// The curve read as an object of the interpolator class: null with no error for a
// stored null, null with the archive failed for anything else that is not a curve.
bool fadeReadCurve(FBinaryArchive& archive, CmRef<MInterpolator>& curve) {
    CmObject* read = archive.readObject("MInterpolator");
    if (archive.getError() != kArchiveOk) {
        if (read) read->releaseCount();
        return false;
    }
    if (read && !read->isA("MInterpolator")) {
        read->releaseCount();
        return archive.failed();
    }
    curve.reset(static_cast<MInterpolator*>(read));
    return true;
}

// Reads and drops one object of an outdated class.
bool fadeSkipObject(FBinaryArchive& archive, const char* className) {
    if (CmObject* dropped = archive.readObject(className)) dropped->releaseCount();
    return archive.getError() == kArchiveOk;
}

// The stored-path form of older archives: a 64-bit value and, when above 0, a path.
bool fadeSkipOldPath(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    Krelthorn::int64 marker = 0;
    if (!stream || !stream->readInt64(marker)) return archive.failed();
    if (marker > 0) return fadeSkipObject(archive, "FPath");
    return true;
}

MInterpolator* fadeStoredCurve(const char* section, bool fadeIn) {
    if (FDefaults* defaults = FDefaultPool::program().getSection(section, 0, false))
        if (CmObject* stored = defaults->getObject(kDefaultCurveKey, "MInterpolator"))
            return static_cast<MInterpolator*>(stored->clone());
    return makeDefaultLinearFadeCurve(fadeIn, 1.0);
}

void fadeStoreCurve(const char* section, const MInterpolator* curve) {
    if (!curve) return;
    FDefaults* defaults = FDefaultPool::program().getSection(section);
    if (!defaults) return;
    defaults->setObject(kDefaultCurveKey, curve->clone());
}

double fadeStoredLength(const char* section) {
    double length = 0.0;
    if (FDefaults* defaults = FDefaultPool::program().getSection(section, 0, false))
        if (defaults->queryFloat(kDefaultLengthKey, length)) return length;
    return 0.0;
}

void fadeStoreLength(const char* section, double seconds) {
    if (FDefaults* defaults = FDefaultPool::program().getSection(section))
        defaults->setFloat(kDefaultLengthKey, seconds);
}

bool fadeCurvesEqual(const MInterpolator* a, const MInterpolator* b) {
    if (!a || !b) return a == b;
    return a->isEqual(b);
}

// Stores a curve under a key with a reference of the tree's own; a null curve stores
// nothing.
bool fadeStoreCurveAttribute(FAttributes& attributes, const char* key, MInterpolator* curve) {
    if (!curve) return true;
    curve->addRefCount();
    if (attributes.setObject(key, curve, true)) return true;
    curve->releaseCount();
    return false;
}

// The curve under a key: a new reference, or null when absent or of another class.
MInterpolator* fadeRestoreCurveAttribute(FAttributes& attributes, const char* key) {
    return static_cast<MInterpolator*>(attributes.getObject(key, "MInterpolator"));
}

bool fadeInstallDefaultAfterLoad() {
    FDefaultPool::program().addLoadedCallback([] { MAutoFadeSetting::installDefault(); });
    return true;
}

const FPreInitializer fadePreInitializer(&fadeInstallDefaultAfterLoad, "MAutoFadeSetting", 0);

}  // namespace

// ---------------------------------------------------------------- preferences

MInterpolator* makeDefaultLinearFadeCurve(bool fadeIn, double length) {
    auto* curve = new (std::nothrow) MLinearInterpolator;
    if (!curve) return nullptr;
    curve->addPoint(0.0, fadeIn ? 0.0 : 1.0);
    curve->addPoint(length, fadeIn ? 1.0 : 0.0);
    curve->update();
    curve->computeBounds();
    return curve;
}

MInterpolator* defaultFadeInCurve() { return fadeStoredCurve(kFadeInSettingsSection, true); }
MInterpolator* defaultFadeOutCurve() { return fadeStoredCurve(kFadeOutSettingsSection, false); }
void storeDefaultFadeInCurve(const MInterpolator* curve) {
    fadeStoreCurve(kFadeInSettingsSection, curve);
}
void storeDefaultFadeOutCurve(const MInterpolator* curve) {
    fadeStoreCurve(kFadeOutSettingsSection, curve);
}
double defaultFadeInLength() { return fadeStoredLength(kFadeInSettingsSection); }
double defaultFadeOutLength() { return fadeStoredLength(kFadeOutSettingsSection); }
void storeDefaultFadeInLength(double seconds) { fadeStoreLength(kFadeInSettingsSection, seconds); }
void storeDefaultFadeOutLength(double seconds) {
    fadeStoreLength(kFadeOutSettingsSection, seconds);
}

// ---------------------------------------------------------------- MFade

MFade::MFade(const MFade& other)
    : CmObject(other),
      curve(fadeCloneCurve(other.curve)),
      setAside(fadeCloneCurve(other.setAside)),
      splice(other.splice) {}

MFade::~MFade() {
    fadeRelease(curve);
    fadeRelease(setAside);
}

double MFade::getLength() const noexcept { return curve ? curve->getXMax() : 0.0; }

void MFade::adoptCurve(MInterpolator* newCurve) noexcept {
    if (newCurve == curve) {
        // The caller's reference to the curve we already hold is one too many.
        if (newCurve) newCurve->releaseCount();
        return;
    }
    MInterpolator* old = curve;
    curve = newCurve;
    if (old) old->releaseCount();
}

void MFade::setCurve(MInterpolator* newCurve) {
    if (newCurve && curve && newCurve != curve) {
        if (newCurve->setRangesFrom(curve)) newCurve->changed();
    }
    adoptCurve(newCurve);
}

MInterpolator* MFade::installDefaultCurve(MInterpolator* fresh, double length) {
    if (!fresh) return nullptr;
    fresh->setRanges(0.0, length, 0.0, 1.0);
    fresh->changed();
    adoptCurve(fresh);
    return curve;
}

MInterpolator* MFade::setLength(double length) {
    if (length == getLength()) return nullptr;
    if (!(length > 0.0)) {
        if (!curve) return nullptr;
        fadeRelease(setAside);
        setAside = curve;
        curve = nullptr;
        return setAside;
    }
    if (curve) {
        // keep it
    } else if (setAside) {
        curve = setAside;
        setAside = nullptr;
    } else {
        createCurve(length);
        return nullptr;
    }
    curve->setRanges(0.0, length, 0.0, 1.0);
    curve->changed();
    return nullptr;
}

bool MFade::writeBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream) return archive.failed();
    if (!archive.writeObject(curve)) return archive.failed();
    if (!stream->writeDouble(splice)) return archive.failed();
    return archive.getError() == kArchiveOk;
}

bool MFade::readBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream) return archive.failed();
    fadeRelease(setAside);
    CmRef<MInterpolator> read;
    if (!fadeReadCurve(archive, read)) return false;
    const std::int32_t version = archive.getClassVersion("MFade");
    double storedSplice = splice;
    if (version == 0) {
        if (!fadeSkipObject(archive, "AudioFile")) return false;
    } else if (version == 1) {
        if (!fadeSkipOldPath(archive)) return false;
    } else if (version >= 3) {
        if (!stream->readDouble(storedSplice)) return archive.failed();
    }
    adoptCurve(read.detach());
    splice = storedSplice;
    return archive.getError() == kArchiveOk;
}

bool MFade::storeAttributes(FAttributes& attributes) {
    return fadeStoreCurveAttribute(attributes, "Curve", curve);
}

bool MFade::restoreAttributes(FAttributes& attributes) {
    adoptCurve(fadeRestoreCurveAttribute(attributes, "Curve"));
    return true;
}

MInterpolator* MFadeIn::createCurve(double length) {
    return installDefaultCurve(defaultFadeInCurve(), length);
}

double MFadeIn::startPosition(double eventOffset, double /*eventLength*/) const {
    return eventOffset;
}

MInterpolator* MFadeOut::createCurve(double length) {
    return installDefaultCurve(defaultFadeOutCurve(), length);
}

double MFadeOut::startPosition(double eventOffset, double eventLength) const {
    return eventOffset + eventLength - getLength();
}

// ---------------------------------------------------------------- MAutoFadeSetting

MAutoFadeSetting::MAutoFadeSetting(const MAutoFadeSetting& other)
    : CmObject(other),
      flags(other.flags),
      fadeLength(other.fadeLength),
      fadeIn(fadeCloneCurve(other.fadeIn)),
      fadeOut(fadeCloneCurve(other.fadeOut)),
      crossIn(fadeCloneCurve(other.crossIn)),
      crossOut(fadeCloneCurve(other.crossOut)) {}

MAutoFadeSetting::~MAutoFadeSetting() {
    fadeRelease(fadeIn);
    fadeRelease(fadeOut);
    fadeRelease(crossIn);
    fadeRelease(crossOut);
}

namespace {
void fadeReplaceCurve(MInterpolator*& held, MInterpolator* curve) noexcept {
    if (held == curve) {
        if (curve) curve->releaseCount();
        return;
    }
    MInterpolator* old = held;
    held = curve;
    if (old) old->releaseCount();
}
}  // namespace

void MAutoFadeSetting::setFadeInCurve(MInterpolator* curve) noexcept {
    fadeReplaceCurve(fadeIn, curve);
}
void MAutoFadeSetting::setFadeOutCurve(MInterpolator* curve) noexcept {
    fadeReplaceCurve(fadeOut, curve);
}
void MAutoFadeSetting::setCrossfadeInCurve(MInterpolator* curve) noexcept {
    fadeReplaceCurve(crossIn, curve);
}
void MAutoFadeSetting::setCrossfadeOutCurve(MInterpolator* curve) noexcept {
    fadeReplaceCurve(crossOut, curve);
}

MAutoFadeSetting* MAutoFadeSetting::getDefault(bool copy) {
    FDefaults* section = FDefaultPool::program().getSection(kAutoFadeSettingsSection, 0, false);
    if (!section) return nullptr;
    CmObject* stored = section->getObject(kAutoFadeSetKey, "MAutoFadeSetting");
    if (!stored) return nullptr;
    if (copy) return static_cast<MAutoFadeSetting*>(stored->clone());
    return static_cast<MAutoFadeSetting*>(stored);
}

bool MAutoFadeSetting::storeDefault(const MAutoFadeSetting* setting) {
    if (!setting || !setting->hasAllCurves()) return false;
    FDefaults* section = FDefaultPool::program().getSection(kAutoFadeSettingsSection);
    if (!section) return false;
    return section->setObject(kAutoFadeSetKey, setting->clone());
}

bool MAutoFadeSetting::installDefault() {
    FDefaults* section = FDefaultPool::program().getSection(kAutoFadeSettingsSection);
    if (!section) return false;
    if (!section->isEmpty()) return true;
    CmRef<MAutoFadeSetting> setting(new MAutoFadeSetting);
    CmRef<MInterpolator> in(makeDefaultLinearFadeCurve(true, 1.0));
    CmRef<MInterpolator> out(makeDefaultLinearFadeCurve(false, 1.0));
    if (!in || !out) return false;
    setting->setCrossfadeInCurve(fadeCloneCurve(in.get()));
    setting->setCrossfadeOutCurve(fadeCloneCurve(out.get()));
    setting->setFadeInCurve(in.detach());
    setting->setFadeOutCurve(out.detach());
    return section->setObject(kAutoFadeSetKey, setting.detach());
}

bool MAutoFadeSetting::isEqual(const CmObject* other) const {
    if (other == this) return true;
    if (!other || !other->isA("MAutoFadeSetting")) return false;
    const auto* setting = static_cast<const MAutoFadeSetting*>(other);
    return flags == setting->flags && fadeLength == setting->fadeLength &&
           fadeCurvesEqual(fadeIn, setting->fadeIn) && fadeCurvesEqual(fadeOut, setting->fadeOut) &&
           fadeCurvesEqual(crossIn, setting->crossIn) &&
           fadeCurvesEqual(crossOut, setting->crossOut);
}

bool MAutoFadeSetting::writeBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream || !stream->writeUInt16(flags) || !stream->writeDouble(fadeLength))
        return archive.failed();
    for (MInterpolator* curve : {fadeIn, fadeOut, crossIn, crossOut})
        if (!archive.writeObject(curve)) return archive.failed();
    return archive.getError() == kArchiveOk;
}

bool MAutoFadeSetting::readBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream) return archive.failed();
    Krelthorn::uint16 storedFlags = 0;
    double storedLength = 0.0;
    if (!stream->readUInt16(storedFlags) || !stream->readDouble(storedLength))
        return archive.failed();
    CmRef<MInterpolator> curves[4];
    for (auto& curve : curves)
        if (!fadeReadCurve(archive, curve)) return false;
    flags = storedFlags;
    fadeLength = storedLength;
    setFadeInCurve(curves[0].detach());
    setFadeOutCurve(curves[1].detach());
    setCrossfadeInCurve(curves[2].detach());
    setCrossfadeOutCurve(curves[3].detach());
    return archive.getError() == kArchiveOk;
}

bool MAutoFadeSetting::storeAttributes(FAttributes& attributes) {
    return attributes.setInt("Flags", flags) && attributes.setFloat("Fade Length", fadeLength) &&
           fadeStoreCurveAttribute(attributes, "FadeIn Curve", fadeIn) &&
           fadeStoreCurveAttribute(attributes, "FadeOut Curve", fadeOut) &&
           fadeStoreCurveAttribute(attributes, "Crossfade In Curve", crossIn) &&
           fadeStoreCurveAttribute(attributes, "Crossfade Out Curve", crossOut);
}

bool MAutoFadeSetting::restoreAttributes(FAttributes& attributes) {
    // Absent values keep the defaults of a new setting.
    Krelthorn::uint16 storedFlags = 0;
    if (attributes.getUInt16("Flags", storedFlags)) flags = storedFlags;
    double storedLength = 0.0;
    if (attributes.getDouble("Fade Length", storedLength)) fadeLength = storedLength;
    setFadeInCurve(fadeRestoreCurveAttribute(attributes, "FadeIn Curve"));
    setFadeOutCurve(fadeRestoreCurveAttribute(attributes, "FadeOut Curve"));
    setCrossfadeInCurve(fadeRestoreCurveAttribute(attributes, "Crossfade In Curve"));
    setCrossfadeOutCurve(fadeRestoreCurveAttribute(attributes, "Crossfade Out Curve"));
    return true;
}

// ---------------------------------------------------------------- MCrossFade

MCrossFade::MCrossFade(const MCrossFade& other)
    : CmObject(other), left(other.left), right(other.right), linked(other.linked) {
    if (left) left->addRefCount();
    if (right) right->addRefCount();
    if (linked) linked->addRefCount();
}

MCrossFade::~MCrossFade() { replace(nullptr, nullptr, nullptr); }

void MCrossFade::replace(MInterpolator* newLeft, MInterpolator* newRight,
                         CmObject* newLinked) noexcept {
    MInterpolator* oldLeft = left;
    MInterpolator* oldRight = right;
    CmObject* oldLinked = linked;
    left = newLeft;
    right = newRight;
    linked = newLinked;
    if (oldLeft) oldLeft->releaseCount();
    if (oldRight) oldRight->releaseCount();
    if (oldLinked) oldLinked->releaseCount();
}

bool MCrossFade::readBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream) return archive.failed();
    CmRef<MInterpolator> readLeft;
    CmRef<MInterpolator> readRight;
    if (!fadeReadCurve(archive, readLeft) || !fadeReadCurve(archive, readRight)) return false;
    CmRef<CmObject> event(archive.readObject("MAudioEvent"));
    if (archive.getError() != kArchiveOk) return false;
    if (event && !event->isA("MAudioEvent")) return archive.failed();
    const std::int32_t version = archive.getClassVersion("MCrossFade");
    if (version < 2) {
        Krelthorn::int32 dropped = 0;
        if (!stream->readInt32(dropped)) return archive.failed();
        if (version == 0 && !fadeSkipObject(archive, "AudioFile")) return false;
        if (version == 1 && !fadeSkipOldPath(archive)) return false;
    }
    replace(readLeft.detach(), readRight.detach(), event.detach());
    return archive.getError() == kArchiveOk;
}

bool MCrossFade::writeBinary(FBinaryArchive& /*archive*/) { return true; }

bool MCrossFade::storeAttributes(FAttributes& /*attributes*/) { return true; }

bool MCrossFade::restoreAttributes(FAttributes& attributes) {
    CmRef<CmObject> event(attributes.getObject("Linked to", "MAudioEvent"));
    replace(fadeRestoreCurveAttribute(attributes, "Left Curve"),
            fadeRestoreCurveAttribute(attributes, "Right Curve"), event.detach());
    return true;
}
