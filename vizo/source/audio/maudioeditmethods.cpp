#include "vizo/source/audio/maudioeditmethods.h"

#include "frame/source/base/cmobject.h"
#include "vizo/source/project/mevent.h"

MAudioEditMethods* MAudioEditMethods::getAudio() {
    static MAudioEditMethods shared;
    return &shared;
}

MAudioPartEditMethods* MAudioPartEditMethods::getAudioPart() {
    static MAudioPartEditMethods shared;
    return &shared;
}

bool MAudioPartEditMethods::acceptsEvent(MEvent* event, MContext* /*context*/) {
    return acceptsObject(event);
}

bool MAudioPartEditMethods::acceptsObject(const CmObject* object) noexcept {
    if (!object) return false;
    // A region clip derives from the audio clip but only the plain region class is taken.
    return object->isA("PAudioClip") || object->isTypeOf("PRegionClip") ||
           object->isA("MAudioEvent");
}
