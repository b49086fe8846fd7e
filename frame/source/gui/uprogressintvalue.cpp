#include "frame/source/gui/uprogressintvalue.h"

#include "frame/source/base/uprogresshook.h"

CM_DEFINE_CLASS(UProgressIntValue, UIntValue);

void keepInterfaceAlive() { UBusyPump::program().pumpWhileBusy(); }

UProgressIntValue::UProgressIntValue() : UIntValue(0, 1) {}

void UProgressIntValue::setInt(Krelthorn::int32 number) {
    UIntValue::setInt(number);
    keepInterfaceAlive();
}
