#include "vizo/source/audio/defaultfadecurves.h"

#include "frame/source/graphed/fdefaultpool.h"
#include "frame/source/graphed/fdefaults.h"
#include "frame/source/storage/fattributes.h"
#include "vizo/source/audio/mfade.h"
#include "vizo/source/audioprocess/minterpolator.h"

namespace {

MInterpolator* dfcStoredCurve(const char* side) {
    FDefaults* section =
        FDefaultPool::program().getSection(DefaultFadeCurves::kSection, 0, false);
    if (!section) return nullptr;
    CmObject* preset = section->getObject(DefaultFadeCurves::kPresetKey, "FAttributes");
    if (!preset) return nullptr;
    FAttributes* sideNode = static_cast<FAttributes*>(preset)->getSubAttributes(side);
    if (!sideNode) return nullptr;
    CmRef<CmObject> stored(sideNode->getObject(DefaultFadeCurves::kCurveKey, "MInterpolator"));
    if (!stored) return nullptr;
    return static_cast<MInterpolator*>(stored->clone());
}

}  // namespace

MInterpolator* DefaultFadeCurves::fadeOut() {
    if (MInterpolator* stored = dfcStoredCurve(kFadeOutKey)) return stored;
    return makeDefaultLinearFadeCurve(false, 1.0);
}

MInterpolator* DefaultFadeCurves::fadeIn() {
    if (MInterpolator* stored = dfcStoredCurve(kFadeInKey)) return stored;
    return makeDefaultLinearFadeCurve(true, 1.0);
}
