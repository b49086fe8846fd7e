#pragma once
// The small dialogs the program asks the display for: a message box with up to three
// buttons, a one-line text to edit, and a passing note.
//
// The calls go to the installed dialog backend. Without a display backend installed, the
// headless backend answers: it records every request and answers from queues that a test
// fills. An empty queue answers as the user closing the box (0) or cancelling (false),
// and the request is recorded as unscripted. A later display backend (a GTK one) is
// installed behind the same calls with installDialogBackend.
//
// Texts are the program's narrow text (Windows-1252); a backend that shows them converts.
//
// Threading: messageBox, askText and showNote may be called from any thread; the
// headless backend's queues and records are guarded by one lock, so scripting from the
// test thread while other threads ask is safe. A real backend may block until the user
// answers. Install a backend before any thread asks and take it out after the last has
// returned; the installed backend must outlive its installation.

#include <array>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Platform {

// The largest number of buttons a message box shows.
constexpr int kMessageBoxButtons = 3;

// What a message box answers when it was closed without pressing a button.
constexpr std::int32_t kMessageBoxClosed = 0;

class DialogBackend {
public:
    virtual ~DialogBackend() = default;

    // Shows `text` under `title` with the buttons whose texts are not null, in the order
    // given (left to right). A null button keeps its place: button 3 still answers 3
    // when button 2 is absent. No button at all shows one "OK" button. Answers the
    // 1-based number of the pressed button, or 0 when the box was closed.
    // With `checkBoxText` and `checked` both given the box shows a check box in the state
    // *checked and writes its state there as the user changes it, whatever the answer.
    virtual std::int32_t messageBox(const char* title, const char* text, const char* button1,
                                    const char* button2, const char* button3,
                                    const char* checkBoxText, bool* checked) = 0;

    // Asks for a line of text: `prompt` under `title`, with `text` to edit. True (and
    // `text` holds the edited text) for OK; false (and `text` unchanged) for cancel.
    virtual bool askText(const char* title, const char* prompt, std::string& text) = 0;

    // Shows a note that goes away by itself; nothing to answer.
    virtual void showNote(const char* text) = 0;

    // The same note, asked to stay about `milliseconds`. A backend that cannot time its
    // notes shows it as showNote does.
    virtual void showNoteFor(const char* text, std::int32_t milliseconds) {
        (void)milliseconds;
        showNote(text);
    }
};

// The kinds of request the headless backend records.
enum class DialogRequestKind { messageBox, askText, note };

// One request as the headless backend saw it.
struct DialogRequest {
    DialogRequestKind kind = DialogRequestKind::messageBox;
    std::string title;
    // The message box's text, the prompt of askText, or the note.
    std::string text;
    // The message box's buttons by place; an absent one is empty. A box asked for without
    // any buttons holds "OK" in the first place.
    std::array<std::optional<std::string>, kMessageBoxButtons> buttons;
    // askText: the text offered for editing, and the text given back (unchanged when
    // cancelled).
    std::string offeredText;
    std::string answerText;
    // The message box's check box text (absent without a check box) and its state when
    // the box closed.
    std::optional<std::string> checkBoxText;
    bool checked = false;
    // The message box's answer (0 closed), or askText's as 1 (OK) and 0 (cancel).
    std::int32_t answer = 0;
    // False when the queue was empty and the request was answered as closed or cancelled.
    bool scripted = false;
    // A note's asked-for duration; 0 when the caller left it to the backend.
    std::int32_t milliseconds = 0;
};

// The backend that answers without a display (every automated test uses it).
class HeadlessDialogs final : public DialogBackend {
public:
    HeadlessDialogs() = default;
    HeadlessDialogs(const HeadlessDialogs&) = delete;
    HeadlessDialogs& operator=(const HeadlessDialogs&) = delete;

    std::int32_t messageBox(const char* title, const char* text, const char* button1,
                            const char* button2, const char* button3, const char* checkBoxText,
                            bool* checked) override;
    bool askText(const char* title, const char* prompt, std::string& text) override;
    void showNote(const char* text) override;
    void showNoteFor(const char* text, std::int32_t milliseconds) override;

    // Queues the answer of a coming message box: the button number (1 to 3), or 0 for
    // closing it. A number whose button the box does not have answers 0, as the user
    // could not have pressed it. `tick`, when given, is the state the user leaves the
    // box's check box in (ignored by a box without one).
    void scriptMessageBox(std::int32_t answer, std::optional<bool> tick = std::nullopt);
    // Queues the answer of a coming askText: OK with `text` as the edited text.
    void scriptAskTextOk(std::string text);
    // Queues a cancel of a coming askText.
    void scriptAskTextCancel();

    // Everything asked since the last reset, in the order asked.
    std::vector<DialogRequest> requests() const;
    std::size_t requestCount() const;
    // Forgets the recorded requests and every answer still queued (start of each test).
    void reset();

private:
    struct BoxAnswer {
        std::int32_t answer = 0;
        std::optional<bool> tick;
    };
    struct TextAnswer {
        bool ok = false;
        std::string text;
    };

    DialogRequest& record(DialogRequestKind kind, const char* title, const char* text);

    mutable std::mutex lock;
    std::deque<BoxAnswer> boxAnswers;
    std::deque<TextAnswer> textAnswers;
    std::vector<DialogRequest> recorded;
};

// The headless backend of the process. Made on first use and never destroyed.
HeadlessDialogs& headlessDialogs() noexcept;

// Installs a backend (null puts the headless one back) and returns the one installed
// before (null when that was the headless one).
DialogBackend* installDialogBackend(DialogBackend* backend) noexcept;
// The backend in force.
DialogBackend& dialogBackend() noexcept;

// The calls the program makes; they go to the backend in force.
std::int32_t messageBox(const char* title, const char* text, const char* button1 = nullptr,
                        const char* button2 = nullptr, const char* button3 = nullptr,
                        const char* checkBoxText = nullptr, bool* checked = nullptr);
bool askText(const char* title, const char* prompt, std::string& text);
void showNote(const char* text);
void showNote(const char* text, std::int32_t milliseconds);

}  // namespace Platform
