#include "platform/ui/uidialogs.h"

#include <atomic>
#include <utility>

namespace Platform {

namespace {

std::atomic<DialogBackend*> installedDialogBackend{nullptr};

std::string dialogTextOf(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

}  // namespace

DialogRequest& HeadlessDialogs::record(DialogRequestKind kind, const char* title, const char* text) {
    DialogRequest& request = recorded.emplace_back();
    request.kind = kind;
    request.title = dialogTextOf(title);
    request.text = dialogTextOf(text);
    return request;
}

std::int32_t HeadlessDialogs::messageBox(const char* title, const char* text, const char* button1,
                                         const char* button2, const char* button3,
                                         const char* checkBoxText, bool* checked) {
    std::lock_guard<std::mutex> guard(lock);
    DialogRequest& request = record(DialogRequestKind::messageBox, title, text);
    const char* const given[kMessageBoxButtons] = {button1, button2, button3};
    bool any = false;
    for (int index = 0; index < kMessageBoxButtons; ++index) {
        if (given[index] != nullptr) {
            request.buttons[index] = std::string(given[index]);
            any = true;
        }
    }
    if (!any) request.buttons[0] = std::string("OK");

    const bool hasCheckBox = checkBoxText != nullptr && checked != nullptr;
    if (hasCheckBox) request.checkBoxText = std::string(checkBoxText);

    std::int32_t answer = kMessageBoxClosed;
    if (!boxAnswers.empty()) {
        const BoxAnswer scripted = boxAnswers.front();
        boxAnswers.pop_front();
        request.scripted = true;
        answer = scripted.answer;
        if (answer < 1 || answer > kMessageBoxButtons || !request.buttons[answer - 1])
            answer = kMessageBoxClosed;
        if (hasCheckBox && scripted.tick) *checked = *scripted.tick;
    }
    if (hasCheckBox) request.checked = *checked;
    request.answer = answer;
    return answer;
}

bool HeadlessDialogs::askText(const char* title, const char* prompt, std::string& text) {
    std::lock_guard<std::mutex> guard(lock);
    DialogRequest& request = record(DialogRequestKind::askText, title, prompt);
    request.offeredText = text;
    bool ok = false;
    if (!textAnswers.empty()) {
        TextAnswer answer = std::move(textAnswers.front());
        textAnswers.pop_front();
        request.scripted = true;
        if (answer.ok) {
            ok = true;
            text = std::move(answer.text);
        }
    }
    request.answerText = text;
    request.answer = ok ? 1 : 0;
    return ok;
}

void HeadlessDialogs::showNote(const char* text) {
    std::lock_guard<std::mutex> guard(lock);
    record(DialogRequestKind::note, nullptr, text).scripted = true;
}

void HeadlessDialogs::showNoteFor(const char* text, std::int32_t milliseconds) {
    std::lock_guard<std::mutex> guard(lock);
    DialogRequest& request = record(DialogRequestKind::note, nullptr, text);
    request.scripted = true;
    request.milliseconds = milliseconds;
}

void HeadlessDialogs::scriptMessageBox(std::int32_t answer, std::optional<bool> tick) {
    std::lock_guard<std::mutex> guard(lock);
    boxAnswers.push_back(BoxAnswer{answer, tick});
}

void HeadlessDialogs::scriptAskTextOk(std::string text) {
    std::lock_guard<std::mutex> guard(lock);
    textAnswers.push_back(TextAnswer{true, std::move(text)});
}

void HeadlessDialogs::scriptAskTextCancel() {
    std::lock_guard<std::mutex> guard(lock);
    textAnswers.push_back(TextAnswer{});
}

std::vector<DialogRequest> HeadlessDialogs::requests() const {
    std::lock_guard<std::mutex> guard(lock);
    return recorded;
}

std::size_t HeadlessDialogs::requestCount() const {
    std::lock_guard<std::mutex> guard(lock);
    return recorded.size();
}

void HeadlessDialogs::reset() {
    std::lock_guard<std::mutex> guard(lock);
    boxAnswers.clear();
    textAnswers.clear();
    recorded.clear();
}

HeadlessDialogs& headlessDialogs() noexcept {
    // Never destroyed: a thread that asks while the program shuts down finds it alive.
    static HeadlessDialogs* const instance = new HeadlessDialogs;
    return *instance;
}

DialogBackend* installDialogBackend(DialogBackend* backend) noexcept {
    return installedDialogBackend.exchange(backend, std::memory_order_acq_rel);
}

DialogBackend& dialogBackend() noexcept {
    DialogBackend* backend = installedDialogBackend.load(std::memory_order_acquire);
    if (backend != nullptr) return *backend;
    return headlessDialogs();
}

std::int32_t messageBox(const char* title, const char* text, const char* button1, const char* button2,
                        const char* button3, const char* checkBoxText, bool* checked) {
    return dialogBackend().messageBox(title, text, button1, button2, button3, checkBoxText, checked);
}

bool askText(const char* title, const char* prompt, std::string& text) {
    return dialogBackend().askText(title, prompt, text);
}

void showNote(const char* text) { dialogBackend().showNote(text); }

void showNote(const char* text, std::int32_t milliseconds) {
    dialogBackend().showNoteFor(text, milliseconds);
}

}  // namespace Platform
