#include "frame/source/gui/ualert.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "frame/source/base/fhostclasses.h"
#include "frame/source/base/fmessage.h"
#include "frame/source/base/fmessenger.h"
#include "frame/source/base/translationtable.h"
#include "frame/source/base/uhostapplication.h"
#include "frame/source/gui/ucontroller.h"
#include "platform/kernel/audiothread.h"
#include "platform/ui/uidialogs.h"
#include "platform/ui/uithread.h"

// The meeting point of a waiting caller and the thread that answers it. Shared by the
// caller's UUIThreadCall and the posted request, so whichever goes last frees it.
struct UAlertHandOver {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool answered = false;
    Krelthorn::int32 result = 0;
    bool checkBox = false;

    void answer(Krelthorn::int32 value, bool checkBoxState) {
        {
            std::lock_guard<std::mutex> guard(mutex);
            if (finished) return;
            finished = true;
            answered = true;
            result = value;
            checkBox = checkBoxState;
        }
        done.notify_all();
    }
    // The request went away unanswered: the caller's wait ends with 0.
    void drop() {
        {
            std::lock_guard<std::mutex> guard(mutex);
            if (finished) return;
            finished = true;
        }
        done.notify_all();
    }
};

namespace {

// How often a waiting caller looks whether the UI controller still exists. The answer
// itself ends the wait at once; this only bounds how long a caller outlives the loop.
constexpr std::chrono::milliseconds kAlertLoopCheck{20};

constexpr const char* kAlertMessageName = "alert";
constexpr const char* kAlertParamsName = "params";

const char* alertTranslated(const char* text) {
    return gTranslator != nullptr ? gTranslator->translate(text) : text;
}

// Blocks the idle pass and hides the wait cursor while an alert shows on the UI thread,
// and puts both back however the alert ends.
class AlertUiScope {
public:
    AlertUiScope() {
        if (!UController::isUiThread()) return;
        controller = gController;
        if (UController::isWaitCursor()) {
            cursorWasShown = true;
            UController::setWaitCursor(false);
        }
        if (controller != nullptr) idleWasBlocked = controller->setIdleBlocked(true);
    }
    AlertUiScope(const AlertUiScope&) = delete;
    AlertUiScope& operator=(const AlertUiScope&) = delete;
    ~AlertUiScope() {
        if (controller != nullptr) controller->setIdleBlocked(idleWasBlocked);
        if (cursorWasShown) UController::setWaitCursor(true);
    }

private:
    UController* controller = nullptr;
    bool idleWasBlocked = false;
    bool cursorWasShown = false;
};

const FClassRegistrar alertServiceRegistrar(&UAlertService::registerService);

}  // namespace

// --- UAlert -------------------------------------------------------------------------------

Krelthorn::int32 UAlert::warning(const char* message, const char* button1, const char* button2,
                                 const char* button3, bool* dontShowAgain) {
    if (Platform::isAudioThread()) return 0;
    if (!UController::isUiThread() && Platform::hasUiThread())
        return handOver(kKindWarning, message, button1, button2, button3, dontShowAgain);
    return showHere(message, button1, button2, button3, dontShowAgain);
}

Krelthorn::int32 UAlert::ask(const char* message, const char* button1, const char* button2,
                             const char* button3, bool* dontShowAgain) {
    if (Platform::isAudioThread()) return 0;
    if (!UController::isUiThread() && Platform::hasUiThread())
        return handOver(kKindQuestion, message, button1, button2, button3, dontShowAgain);
    return showHere(message, button1, button2, button3, dontShowAgain);
}

Krelthorn::int32 UAlert::askFromThread(const char* message, const char* button1,
                                       const char* button2, const char* button3,
                                       bool* dontShowAgain) {
    return ask(message, button1, button2, button3, dontShowAgain);
}

Krelthorn::int32 UAlert::warningFromThread(const char* message, const char* button1,
                                           const char* button2, const char* button3,
                                           bool* dontShowAgain) {
    // Waiting for itself would never end: the UI thread shows the warning at once.
    if (UController::isUiThread() || !Platform::hasUiThread())
        return warning(message, button1, button2, button3, dontShowAgain);
    if (Platform::isAudioThread()) return 0;
    return handOver(kKindWarning, message, button1, button2, button3, dontShowAgain);
}

Krelthorn::int32 UAlert::handOver(Krelthorn::int32 kind, const char* message, const char* button1,
                                  const char* button2, const char* button3, bool* dontShowAgain) {
    // A warning's check box is not passed on: the caller's flag stays as it was.
    const bool withCheckBox = kind == kKindQuestion && dontShowAgain != nullptr;
    UUIThreadCall call;
    const Krelthorn::int32 result = call.runAlert(new UAlertRequest(
        kind, message, button1, button2, button3, withCheckBox, withCheckBox && *dontShowAgain));
    if (withCheckBox && call.wasAnswered()) *dontShowAgain = call.getCheckBoxState();
    return result;
}

Krelthorn::int32 UAlert::showHere(const char* message, const char* button1, const char* button2,
                                  const char* button3, bool* dontShowAgain) {
    AlertUiScope scope;
    if (dontShowAgain != nullptr) *dontShowAgain = false;
    const char* title = "";
    if (FApplicationInfo* info = getApplicationInfo()) {
        if (const char* name = info->getName()) title = name;
    }
    const char* first = button1 != nullptr ? button1 : alertTranslated("OK");
    const char* checkBoxText =
        dontShowAgain != nullptr ? alertTranslated("Do not show this message again") : nullptr;
    const Krelthorn::int32 result = Platform::messageBox(
        title, message != nullptr ? message : "", first, button2, button3, checkBoxText, dontShowAgain);
    // A display that answers something else has not pressed any of the buttons.
    if (result < 1 || result > 3) return 0;
    if ((result == 2 && button2 == nullptr) || (result == 3 && button3 == nullptr)) return 0;
    return result;
}

// --- UAlertRequest ------------------------------------------------------------------------

CM_DEFINE_CLASS(UAlertRequest, CmObject);

UAlertRequest::UAlertRequest(Krelthorn::int32 requestKind, const char* text, const char* button1,
                             const char* button2, const char* button3, bool checkBox, bool state)
    : kind(requestKind), message(text != nullptr ? text : ""), withCheckBox(checkBox), checked(state) {
    const char* const given[3] = {button1, button2, button3};
    for (int index = 0; index < 3; ++index) {
        if (given[index] != nullptr) buttons[index] = std::string(given[index]);
    }
}

UAlertRequest::UAlertRequest(const UAlertRequest& other)
    : CmObject(other),
      kind(other.kind),
      message(other.message),
      buttons(other.buttons),
      withCheckBox(other.withCheckBox),
      checked(other.checked) {}

UAlertRequest::~UAlertRequest() {
    if (handOver) handOver->drop();
}

const char* UAlertRequest::getButton(int index) const noexcept {
    if (index < 0 || index >= 3 || !buttons[index]) return nullptr;
    return buttons[index]->c_str();
}

// --- UUIThreadCall ------------------------------------------------------------------------

CM_DEFINE_CLASS(UUIThreadCall, CmObject);

UUIThreadCall::UUIThreadCall() : rendezvous(std::make_shared<UAlertHandOver>()) {}

UUIThreadCall::~UUIThreadCall() {
    if (FMessenger* messenger = gMessenger) messenger->cancel(this);
}

Krelthorn::int32 UUIThreadCall::runAlert(UAlertRequest* request) {
    if (request == nullptr) return 0;
    CmRef<UAlertRequest> held(request);
    FMessenger* messenger = gMessenger;
    if (messenger == nullptr) return 0;
    {
        std::lock_guard<std::mutex> guard(rendezvous->mutex);
        rendezvous->finished = false;
        rendezvous->answered = false;
        rendezvous->result = 0;
        rendezvous->checkBox = false;
    }
    held->handOver = rendezvous;
    FMessage* message = new FMessage(kAlertMessageName);
    message->setObject(kAlertParamsName, held.detach(), true);
    // On the UI thread a posted message would wait for this very wait: run it here.
    if (UController::isUiThread()) {
        handleMessage(message);
        message->releaseCount();
        return getResult();
    }
    messenger->post(this, message);

    bool abandoned = false;
    {
        std::unique_lock<std::mutex> lock(rendezvous->mutex);
        while (!rendezvous->finished) {
            rendezvous->done.wait_for(lock, kAlertLoopCheck);
            if (!rendezvous->finished && !Platform::hasUiThread()) {
                abandoned = true;
                break;
            }
        }
    }
    // The loop that would have delivered the message has ended: take the message back
    // (this waits for a handler that runs it after all) so it never reaches this call.
    if (abandoned) {
        if (FMessenger* current = gMessenger) current->cancel(this);
        rendezvous->drop();
    }
    return getResult();
}

bool UUIThreadCall::wasAnswered() const {
    std::lock_guard<std::mutex> guard(rendezvous->mutex);
    return rendezvous->answered;
}

bool UUIThreadCall::getCheckBoxState() const {
    std::lock_guard<std::mutex> guard(rendezvous->mutex);
    return rendezvous->checkBox;
}

Krelthorn::int32 UUIThreadCall::getResult() const {
    std::lock_guard<std::mutex> guard(rendezvous->mutex);
    return rendezvous->answered ? rendezvous->result : 0;
}

std::int32_t UUIThreadCall::handleMessage(FMessage* message) {
    if (message == nullptr || !message->hasName(kAlertMessageName)) return 0;
    CmObject* params = message->getObject(kAlertParamsName);
    if (params == nullptr || !params->isA("UAlertRequest")) {
        rendezvous->answer(0, false);
        return 1;
    }
    const UAlertRequest& request = *static_cast<UAlertRequest*>(params);
    bool checkBox = request.isChecked();
    Krelthorn::int32 result = 0;
    if (request.getKind() == UAlert::kKindQuestion) {
        result = UAlert::ask(request.getMessage(), request.getButton(0), request.getButton(1),
                             request.getButton(2), request.hasCheckBox() ? &checkBox : nullptr);
    } else {
        result = UAlert::warning(request.getMessage(), request.getButton(0), request.getButton(1),
                                 request.getButton(2), nullptr);
    }
    rendezvous->answer(result, checkBox);
    return 1;
}

// --- UAlertService ------------------------------------------------------------------------

UAlertService& UAlertService::instance() noexcept {
    static UAlertService service;
    return service;
}

Krelthorn::tresult UAlertService::queryInterface(const Krelthorn::TUID iid, void** obj) noexcept {
    if (obj == nullptr) return Krelthorn::kInvalidArgument;
    if (iid != nullptr && (Krelthorn::uidEquals(iid, Krelthorn::IAlertService::iid) ||
                           Krelthorn::uidEquals(iid, Krelthorn::FUnknown::iid))) {
        *obj = static_cast<Krelthorn::IAlertService*>(this);
        return Krelthorn::kResultOk;
    }
    *obj = nullptr;
    return Krelthorn::kNoInterface;
}

Krelthorn::int32 UAlertService::warning(const char* message, const char* button1,
                                        const char* button2, const char* button3) noexcept {
    try {
        return UAlert::warning(message, button1, button2, button3, nullptr);
    } catch (...) {
        return 0;
    }
}

Krelthorn::int32 UAlertService::ask(const char* message, const char* button1, const char* button2,
                                    const char* button3, bool* dontShowAgain) noexcept {
    try {
        return UAlert::ask(message, button1, button2, button3, dontShowAgain);
    } catch (...) {
        return 0;
    }
}

Krelthorn::FUnknown* UAlertService::createInstance() noexcept { return &instance(); }

void UAlertService::registerService() {
    registerCreateFunction(Krelthorn::IAlertService::iid, &UAlertService::createInstance);
}
