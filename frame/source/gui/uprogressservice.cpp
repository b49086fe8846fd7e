#include "frame/source/gui/uprogressservice.h"

#include <algorithm>
#include <atomic>
#include <limits>

#include "frame/source/gui/ucontroller.h"
#include "frame/source/gui/uintvalue.h"

using Krelthorn::int32;
using Krelthorn::tresult;

CM_DEFINE_CLASS(UProgressService, CmObject);

namespace {

std::atomic<UProgressDisplayFactory*> progressDisplayFactory{nullptr};

// A number plus a delta, held at the edges of the 32-bit range instead of wrapping.
int32 progressSum(int32 number, int32 delta) noexcept {
    const std::int64_t sum = static_cast<std::int64_t>(number) + delta;
    return static_cast<int32>(std::clamp<std::int64_t>(sum, std::numeric_limits<int32>::min(),
                                                       std::numeric_limits<int32>::max()));
}

bool progressServiceQuitting() { return gController && gController->isQuitRequested(); }

Krelthorn::FUnknown* progressServiceCreate() {
    return static_cast<Krelthorn::IProgressService*>(new UProgressService);
}

void progressServiceRegisterProgram() { registerProgressService(FHostClassTable::program()); }

const FClassRegistrar progressServiceRegistrar(progressServiceRegisterProgram);

}  // namespace

// ---- UProgressDisplay ----------------------------------------------------------------------

void setProgressDisplayFactory(UProgressDisplayFactory* factory) noexcept {
    progressDisplayFactory.store(factory, std::memory_order_release);
}

UProgressDisplayFactory* getProgressDisplayFactory() noexcept {
    return progressDisplayFactory.load(std::memory_order_acquire);
}

void UProgressDisplay::setProgressMin(int32 number) { getProgressValue()->setMin(number); }

void UProgressDisplay::setProgressMax(int32 number) { getProgressValue()->setMax(number); }

void UProgressDisplay::setProgress(int32 number) {
    getProgressValue()->setInt(number);
    updateTimeFromProgress();
}

void UProgressDisplay::setStepMax(int32 number) {
    if (UIntValue* step = getStepValue()) step->setMax(number);
}

void UProgressDisplay::setStep(int32 number) {
    UIntValue* step = getStepValue();
    if (!step) return;
    step->setInt(number);
    updateTimeFromProgress();
}

int32 UProgressDisplay::getStep() {
    UIntValue* step = getStepValue();
    return step ? step->getInt() : 0;
}

// ---- UDialogHook ---------------------------------------------------------------------------

UDialogHook::UDialogHook(const char* windowTitle, int32 windowStyle)
    : title(windowTitle), hasTitle(windowTitle != nullptr), style(windowStyle) {
    openDisplay();
}

UDialogHook::~UDialogHook() {
    // A window left open by an operation that never ended would stay on screen with
    // nobody to close it.
    if (display && isActive()) display->close();
}

bool UDialogHook::openDisplay() {
    UProgressDisplayFactory* factory = getProgressDisplayFactory();
    if (!factory) return false;
    display.reset(factory->createProgressDisplay(hasTitle ? title.getText() : nullptr, nullptr,
                                                 style, false));
    if (!display) return false;
    setProgressValue(display->getProgressValue());
    if (bool* flag = getCancelFlag()) display->setCancelFlag(flag);
    if (getOption()) display->setAnimated(true);
    return true;
}

void UDialogHook::closeDisplay() {
    if (!display) return;
    aborted = display->isAborted();
    display->close();
    display.reset();
    setProgressValue(nullptr);
}

void UDialogHook::begin() {
    const bool outermost = !isActive();
    UProgressHook::begin();
    if (!outermost) return;
    if (display || openDisplay()) display->show();
}

void UDialogHook::end() {
    if (!isActive()) return;  // an end without begin would unbalance the levels
    UProgressHook::end();
    if (!isActive()) closeDisplay();
}

void UDialogHook::setText(const char* text) {
    UProgressHook::setText(text);
    if (display) display->setInfo(text);
}

void UDialogHook::setCancelFlag(bool* flag) {
    if (display) display->setCancelFlag(flag);
    UProgressHook::setCancelFlag(flag);
}

void UDialogHook::setProgress(int32 value) {
    if (display)
        display->setProgress(value);
    else
        UProgressHook::setProgress(value);
}

void UDialogHook::advance(int32 step) { setProgress(progressSum(getProgress(), step)); }

void UDialogHook::setOption(bool on) {
    UProgressHook::setOption(on);
    if (display) display->setAnimated(on);
}

// ---- UStepProgressHook ---------------------------------------------------------------------

UStepProgressHook::UStepProgressHook(UProgressDisplay* target) : display(target) {
    if (display) setProgressValue(display->getProgressValue());
}

void UStepProgressHook::setText(const char* text) {
    UProgressHook::setText(text);
    if (display) display->setInfo(text);
}

void UStepProgressHook::setProgress(int32 value) {
    UProgressHook::setProgress(value);
    if (!display) return;
    display->updateTimeFromProgress();
    // Only raised: a cancel that the operation's owner set stays set.
    if (display->isAborted()) cancel();
}

// ---- UProgressAttachHook -------------------------------------------------------------------

UProgressAttachHook::UProgressAttachHook(UProgressDisplay* target) : display(target) {
    if (!display) return;
    UIntValue* value = display->isMultiStep() ? display->getStepValue() : nullptr;
    setProgressValue(value ? value : display->getProgressValue());
}

void UProgressAttachHook::setText(const char* text) {
    UProgressHook::setText(text);
    if (!display) return;
    if (display->isMultiStep())
        display->setStepText(text);
    else
        display->setInfo(text);
}

void UProgressAttachHook::setProgress(int32 value) {
    if (!display) {
        UProgressHook::setProgress(value);
        return;
    }
    if (display->isMultiStep())
        display->setStep(value);
    else
        display->setProgress(value);
}

void UProgressAttachHook::advance(int32 step) { setProgress(progressSum(getProgress(), step)); }

// ---- UProgressService ----------------------------------------------------------------------

UProgressService::UProgressService() = default;

UProgressService::UProgressService(const UProgressService& other)
    : CmObject(other), Krelthorn::IProgressService() {}

UProgressService::~UProgressService() {
    // The window cannot be closed by the user: one left open would stay forever.
    if (display) display->close();
}

tresult UProgressService::queryInterface(const Krelthorn::TUID iid, void** obj) {
    if (obj && iid && Krelthorn::uidEquals(iid, Krelthorn::IProgressService::iid)) {
        addRefCount();
        *obj = static_cast<Krelthorn::IProgressService*>(this);
        return Krelthorn::kResultOk;
    }
    return CmObject::queryInterface(iid, obj);
}

UIntValue* UProgressService::outerValue() const {
    UIntValue* step = multiStep ? display->getStepValue() : nullptr;
    return step ? step : display->getProgressValue();
}

tresult UProgressService::open(int32 kind, const char* title, bool* cancelFlag) noexcept {
    try {
        if (display || progressServiceQuitting()) return Krelthorn::kInternalError;
        int32 style = 0;
        bool steps = false;
        switch (kind) {
            case kTimed: style = UProgressDisplay::kTimeEstimate; break;
            case kAnimated: style = UProgressDisplay::kAnimatedBar; break;
            case kMultiStep: steps = true; break;
            default: return Krelthorn::kResultFalse;
        }
        UProgressDisplayFactory* factory = getProgressDisplayFactory();
        if (!factory) return Krelthorn::kNotImplemented;
        display.reset(factory->createProgressDisplay(title, cancelFlag, style, steps));
        if (!display) return Krelthorn::kInternalError;
        multiStep = steps;
        return Krelthorn::kResultOk;
    } catch (...) {
        return Krelthorn::kInternalError;
    }
}

tresult UProgressService::setMin(int32 value) noexcept {
    try {
        if (!display) return Krelthorn::kProgressNotOpen;
        outerValue()->setMin(value);
        return Krelthorn::kResultOk;
    } catch (...) {
        return Krelthorn::kInternalError;
    }
}

tresult UProgressService::setMax(int32 value) noexcept {
    try {
        if (!display) return Krelthorn::kProgressNotOpen;
        outerValue()->setMax(value);
        return Krelthorn::kResultOk;
    } catch (...) {
        return Krelthorn::kInternalError;
    }
}

tresult UProgressService::setValue(int32 value) noexcept {
    try {
        if (!display) return Krelthorn::kProgressNotOpen;
        outerValue()->setInt(value);
        display->updateTimeFromProgress();
        return Krelthorn::kResultOk;
    } catch (...) {
        return Krelthorn::kInternalError;
    }
}

tresult UProgressService::setText(const char* text) noexcept {
    try {
        if (!display) return Krelthorn::kProgressNotOpen;
        if (multiStep)
            display->setStepText(text);
        else
            display->setInfo(text);
        return Krelthorn::kResultOk;
    } catch (...) {
        return Krelthorn::kInternalError;
    }
}

tresult UProgressService::setInnerMax(int32 value) noexcept {
    try {
        if (!display) return Krelthorn::kProgressNotOpen;
        if (!multiStep) return Krelthorn::kResultFalse;
        display->setProgressMax(value);
        return Krelthorn::kResultOk;
    } catch (...) {
        return Krelthorn::kInternalError;
    }
}

tresult UProgressService::advance(int32 delta) noexcept {
    try {
        if (!display) return Krelthorn::kProgressNotOpen;
        display->setProgress(progressSum(display->getProgressValue()->getInt(), delta));
        return Krelthorn::kResultOk;
    } catch (...) {
        return Krelthorn::kInternalError;
    }
}

tresult UProgressService::setInnerText(const char* text) noexcept {
    try {
        if (!display) return Krelthorn::kProgressNotOpen;
        if (!multiStep) return Krelthorn::kResultFalse;
        display->setInfo(text);
        return Krelthorn::kResultOk;
    } catch (...) {
        return Krelthorn::kInternalError;
    }
}

tresult UProgressService::show() noexcept {
    try {
        if (!display) return Krelthorn::kProgressNotOpen;
        display->show();
        return Krelthorn::kResultOk;
    } catch (...) {
        return Krelthorn::kInternalError;
    }
}

tresult UProgressService::close() noexcept {
    try {
        if (!display) return Krelthorn::kProgressNotOpen;
        UProgressDisplayPtr closing = std::move(display);
        multiStep = false;
        closing->close();
        return Krelthorn::kResultOk;
    } catch (...) {
        return Krelthorn::kInternalError;
    }
}

bool registerProgressService(FHostClassTable& table) {
    return table.registerCreateFunction(Krelthorn::IProgressService::iid, progressServiceCreate);
}
