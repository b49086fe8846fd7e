#include "frame/source/storage/utimer.h"

#include "frame/source/gui/ucontroller.h"

CM_DEFINE_CLASS(UTimer, CmObject);

void UTimer::stop() {
    if (UController* controller = gController) controller->removeTimer(this);
}

std::int32_t UTimer::handleMessage(FMessage*) { return 0; }
