#include "frame/source/gui/ualert.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "frame/source/base/fhostclasses.h"
#include "frame/source/base/fmessage.h"
#include "frame/source/base/fmessenger.h"
#include "frame/source/gui/ucontroller.h"
#include "platform/kernel/audiothread.h"
#include "platform/ui/uidialogs.h"
#include "platform/ui/uithread.h"

namespace {

// A display that answers each box by its message text and notes on which thread, and in
// which UI state, it was shown.
class AlertKeyedDisplay final : public Platform::DialogBackend {
public:
    struct Shown {
        std::string text;
        std::thread::id thread;
        bool onUiThread = false;
        bool waitCursor = false;
        bool idleBlocked = false;
    };

    AlertKeyedDisplay() { previous = Platform::installDialogBackend(this); }
    ~AlertKeyedDisplay() override { Platform::installDialogBackend(previous); }

    void answer(const std::string& text, std::int32_t button) {
        std::lock_guard<std::mutex> guard(lock);
        answers[text] = button;
    }
    std::vector<Shown> shown() const {
        std::lock_guard<std::mutex> guard(lock);
        return seen;
    }

    std::int32_t messageBox(const char*, const char* text, const char*, const char*, const char*,
                            const char*, bool*) override {
        Shown entry;
        entry.text = text;
        entry.thread = std::this_thread::get_id();
        entry.onUiThread = UController::isUiThread();
        entry.waitCursor = UController::isWaitCursor();
        if (entry.onUiThread && gController != nullptr) {
            entry.idleBlocked = gController->setIdleBlocked(true);
            gController->setIdleBlocked(entry.idleBlocked);
        }
        std::lock_guard<std::mutex> guard(lock);
        seen.push_back(entry);
        const auto found = answers.find(entry.text);
        return found != answers.end() ? found->second : 0;
    }
    bool askText(const char*, const char*, std::string&) override { return false; }
    void showNote(const char*) override {}

private:
    mutable std::mutex lock;
    std::map<std::string, std::int32_t> answers;
    std::vector<Shown> seen;
    Platform::DialogBackend* previous = nullptr;
};

class UAlertTest : public ::testing::Test {
protected:
    UAlertTest() { Platform::headlessDialogs().reset(); }
    ~UAlertTest() override {
        delete controller;
        Platform::headlessDialogs().reset();
    }

    void makeController() { controller = new UController(0, nullptr); }
    void endController() {
        delete controller;
        controller = nullptr;
    }
    // Runs the UI loop until `done` holds.
    void pumpUntil(const std::function<bool()>& done) {
        while (!done()) controller->processMessage();
    }

    UController* controller = nullptr;
};

// Buttons as given and the scripted press, with the answer either thread must see.
struct AlertCase {
    const char* label;
    const char* button1;
    const char* button2;
    const char* button3;
    std::int32_t pressed;
    std::int32_t expected;
};

const AlertCase alertCases[] = {
    {"first", "Yes", "No", "Cancel", 1, 1},
    {"second", "Yes", "No", "Cancel", 2, 2},
    {"third", "Yes", "No", "Cancel", 3, 3},
    {"closed", "Yes", "No", "Cancel", 0, 0},
    {"third without second", "Save", nullptr, "Discard", 3, 3},
    {"absent second", "Save", nullptr, "Discard", 2, 0},
    {"only OK pressed", nullptr, nullptr, nullptr, 1, 1},
    {"only OK closed", nullptr, nullptr, nullptr, 0, 0},
};

TEST_F(UAlertTest, WorkerThreadsGetTheSameAnswersAsTheUiThread) {
    makeController();
    for (const AlertCase& each : alertCases) {
        SCOPED_TRACE(each.label);
        Platform::headlessDialogs().reset();
        Platform::headlessDialogs().scriptMessageBox(each.pressed);
        EXPECT_EQ(UAlert::warning("Here", each.button1, each.button2, each.button3), each.expected);

        Platform::headlessDialogs().scriptMessageBox(each.pressed);
        std::atomic<bool> finished{false};
        std::int32_t fromWorker = -1;
        std::thread worker([&] {
            fromWorker = UAlert::ask("There", each.button1, each.button2, each.button3);
            finished = true;
        });
        pumpUntil([&] { return finished.load(); });
        worker.join();
        EXPECT_EQ(fromWorker, each.expected);

        const std::vector<Platform::DialogRequest> seen = Platform::headlessDialogs().requests();
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0].text, "Here");
        EXPECT_EQ(seen[1].text, "There");
        EXPECT_EQ(seen[1].buttons, seen[0].buttons);
    }
}

TEST_F(UAlertTest, FourWorkersEachGetTheirOwnAnswerShownOnTheUiThread) {
    makeController();
    AlertKeyedDisplay display;
    const std::int32_t wanted[4] = {1, 2, 3, 0};
    for (int index = 0; index < 4; ++index)
        display.answer("worker " + std::to_string(index), wanted[index]);

    std::atomic<int> finished{0};
    std::int32_t answers[4] = {-1, -1, -1, -1};
    std::vector<std::thread> workers;
    for (int index = 0; index < 4; ++index) {
        workers.emplace_back([&, index] {
            const std::string text = "worker " + std::to_string(index);
            answers[index] = index % 2 == 0 ? UAlert::warning(text.c_str(), "A", "B", "C")
                                            : UAlert::ask(text.c_str(), "A", "B", "C");
            ++finished;
        });
    }
    pumpUntil([&] { return finished.load() == 4; });
    for (std::thread& each : workers) each.join();

    for (int index = 0; index < 4; ++index) EXPECT_EQ(answers[index], wanted[index]) << index;
    const std::vector<AlertKeyedDisplay::Shown> shown = display.shown();
    ASSERT_EQ(shown.size(), 4u);
    for (const AlertKeyedDisplay::Shown& each : shown) {
        EXPECT_TRUE(each.onUiThread) << each.text;
        EXPECT_EQ(each.thread, std::this_thread::get_id()) << each.text;
    }
}

TEST_F(UAlertTest, MessageOnlyShowsOneOkButtonUnderTheProgramName) {
    Platform::headlessDialogs().scriptMessageBox(1);
    EXPECT_EQ(UAlert::warning("Disk full"), 1);
    const std::vector<Platform::DialogRequest> seen = Platform::headlessDialogs().requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "Disk full");
    EXPECT_EQ(seen[0].buttons[0], "OK");
    EXPECT_FALSE(seen[0].buttons[1].has_value());
    EXPECT_FALSE(seen[0].buttons[2].has_value());
    EXPECT_FALSE(seen[0].checkBoxText.has_value());
}

TEST_F(UAlertTest, OnTheUiThreadIdleIsBlockedAndTheWaitCursorHiddenWhileShown) {
    makeController();
    AlertKeyedDisplay display;
    display.answer("busy", 2);
    UController::setWaitCursor(true);
    const bool idleBefore = controller->setIdleBlocked(false);
    EXPECT_EQ(UAlert::warning("busy", "A", "B"), 2);
    const std::vector<AlertKeyedDisplay::Shown> shown = display.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_FALSE(shown[0].waitCursor);
    EXPECT_TRUE(shown[0].idleBlocked);
    EXPECT_TRUE(UController::isWaitCursor());
    EXPECT_FALSE(controller->setIdleBlocked(idleBefore));
    UController::setWaitCursor(false);
}

TEST_F(UAlertTest, DontShowAgainStartsFalseAndKeepsTheTickEvenWhenClosed) {
    bool flag = true;
    Platform::headlessDialogs().scriptMessageBox(0, true);
    EXPECT_EQ(UAlert::ask("Again?", "Yes", "No", nullptr, &flag), 0);
    EXPECT_TRUE(flag);

    flag = true;
    Platform::headlessDialogs().scriptMessageBox(1);
    EXPECT_EQ(UAlert::ask("Again?", "Yes", "No", nullptr, &flag), 1);
    EXPECT_FALSE(flag);

    const std::vector<Platform::DialogRequest> seen = Platform::headlessDialogs().requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].checkBoxText, "Do not show this message again");
}

// A question from a worker passes its check box on; a warning from a worker shows none
// and leaves the caller's flag as it was.
TEST_F(UAlertTest, WorkerQuestionPassesTheCheckBoxOnAndWorkerWarningDoesNot) {
    makeController();
    bool askFlag = false;
    bool warnFlag = true;
    Platform::headlessDialogs().scriptMessageBox(2, true);
    Platform::headlessDialogs().scriptMessageBox(1, false);
    std::atomic<bool> finished{false};
    std::int32_t asked = -1;
    std::int32_t warned = -1;
    std::thread worker([&] {
        asked = UAlert::askFromThread("q", "A", "B", nullptr, &askFlag);
        warned = UAlert::warningFromThread("w", "A", "B", nullptr, &warnFlag);
        finished = true;
    });
    pumpUntil([&] { return finished.load(); });
    worker.join();

    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(askFlag);
    EXPECT_EQ(warned, 1);
    EXPECT_TRUE(warnFlag);
    const std::vector<Platform::DialogRequest> seen = Platform::headlessDialogs().requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].checkBoxText.has_value());
    EXPECT_FALSE(seen[1].checkBoxText.has_value());
}

// The hand-over functions called on the UI thread would wait for themselves.
TEST_F(UAlertTest, HandOverOnTheUiThreadRunsAtOnce) {
    makeController();
    Platform::headlessDialogs().scriptMessageBox(3);
    Platform::headlessDialogs().scriptMessageBox(2);
    EXPECT_EQ(UAlert::warningFromThread("w", "A", "B", "C", nullptr), 3);
    EXPECT_EQ(UAlert::askFromThread("q", "A", "B", "C", nullptr), 2);
    Platform::headlessDialogs().scriptMessageBox(1);
    UUIThreadCall call;
    EXPECT_EQ(call.runAlert(new UAlertRequest(UAlert::kKindWarning, "r", "A", nullptr, nullptr,
                                              false, false)),
              1);
    EXPECT_TRUE(call.wasAnswered());
    EXPECT_EQ(Platform::headlessDialogs().requestCount(), 3u);
    EXPECT_FALSE(gMessenger->isPending(&call));
}

TEST_F(UAlertTest, AudioThreadIsRefusedWithoutShowingAnything) {
    makeController();
    Platform::headlessDialogs().scriptMessageBox(1);
    std::int32_t answers[3] = {-1, -1, -1};
    std::thread audio([&] {
        Platform::setAudioThreadMark(true);
        answers[0] = UAlert::warning("from audio", "A");
        answers[1] = UAlert::ask("from audio", "A");
        answers[2] = UAlertService::instance().warning("from audio", "A", nullptr, nullptr);
    });
    audio.join();
    for (std::int32_t each : answers) EXPECT_EQ(each, 0);
    EXPECT_EQ(Platform::headlessDialogs().requestCount(), 0u);
    EXPECT_FALSE(gMessenger->isPending(nullptr));
}

TEST_F(UAlertTest, WithoutAUiControllerTheAlertShowsOnTheCallingThread) {
    ASSERT_FALSE(Platform::hasUiThread());
    Platform::headlessDialogs().scriptMessageBox(2);
    std::int32_t answer = -1;
    std::thread worker([&] { answer = UAlert::warning("early", "A", "B"); });
    worker.join();
    EXPECT_EQ(answer, 2);
    EXPECT_EQ(Platform::headlessDialogs().requestCount(), 1u);
}

// A dropped message (cancelled here) ends the caller's wait with 0 instead of hanging it.
TEST_F(UAlertTest, CancelledHandOverEndsTheWaitWithZero) {
    makeController();
    Platform::headlessDialogs().scriptMessageBox(1);
    std::atomic<UUIThreadCall*> posted{nullptr};
    std::atomic<bool> finished{false};
    std::int32_t answer = -1;
    bool answered = true;
    std::thread worker([&] {
        UUIThreadCall call;
        posted = &call;
        answer = call.runAlert(new UAlertRequest(UAlert::kKindWarning, "never", "A", nullptr,
                                                 nullptr, false, false));
        answered = call.wasAnswered();
        posted = nullptr;
        finished = true;
    });
    // The UI loop does not run: the message stays queued until it is cancelled.
    while (posted.load() == nullptr || !gMessenger->isPending(posted.load())) std::this_thread::yield();
    gMessenger->cancel(posted.load());
    worker.join();
    EXPECT_TRUE(finished.load());
    EXPECT_EQ(answer, 0);
    EXPECT_FALSE(answered);
    EXPECT_EQ(Platform::headlessDialogs().requestCount(), 0u);
}

// The UI controller ends before delivering: the caller gets 0, and the stale request
// never shows later.
TEST_F(UAlertTest, ControllerEndingReleasesTheWaitingWorker) {
    makeController();
    Platform::headlessDialogs().scriptMessageBox(1);
    std::atomic<bool> finished{false};
    std::int32_t answer = -1;
    std::thread worker([&] {
        answer = UAlert::warning("stranded", "A");
        finished = true;
    });
    while (!gMessenger->isPending(nullptr)) std::this_thread::yield();
    EXPECT_FALSE(finished.load());
    endController();
    worker.join();
    EXPECT_EQ(answer, 0);

    makeController();
    for (int pass = 0; pass < 3; ++pass) controller->processMessage();
    EXPECT_EQ(Platform::headlessDialogs().requestCount(), 0u);
}

TEST_F(UAlertTest, RequestKeepsItsOwnCopiesOfTheTexts) {
    char message[] = "original";
    char button[] = "Keep";
    CmRef<UAlertRequest> request(new UAlertRequest(UAlert::kKindQuestion, message, button, nullptr,
                                                   button, true, true));
    std::strcpy(message, "changed!");
    std::strcpy(button, "Gone");
    EXPECT_STREQ(request->getMessage(), "original");
    EXPECT_STREQ(request->getButton(0), "Keep");
    EXPECT_EQ(request->getButton(1), nullptr);
    EXPECT_STREQ(request->getButton(2), "Keep");
    EXPECT_EQ(request->getButton(3), nullptr);
    EXPECT_EQ(request->getKind(), UAlert::kKindQuestion);
    EXPECT_TRUE(request->hasCheckBox());
    EXPECT_TRUE(request->isChecked());
    CmRef<CmObject> copy(request->clone());
    ASSERT_TRUE(copy);
    EXPECT_STREQ(static_cast<UAlertRequest*>(copy.get())->getMessage(), "original");
}

TEST_F(UAlertTest, ReceiverHandlesOnlyAlertMessages) {
    Platform::headlessDialogs().scriptMessageBox(2);
    UUIThreadCall call;
    CmRef<FMessage> other(new FMessage("runSomething"));
    EXPECT_EQ(call.handleMessage(other.get()), 0);
    EXPECT_FALSE(call.wasAnswered());

    CmRef<FMessage> alert(new FMessage("alert"));
    alert->setObject("params",
                     new UAlertRequest(UAlert::kKindWarning, "direct", "A", "B", nullptr, false, false),
                     true);
    EXPECT_EQ(call.handleMessage(alert.get()), 1);
    EXPECT_TRUE(call.wasAnswered());
    EXPECT_EQ(call.getResult(), 2);
}

struct AlertIidCase {
    const char* label;
    Krelthorn::TUID iid;
    Krelthorn::tresult expected;
};

const AlertIidCase alertIidCases[] = {
    {"alert service", KRELTHORN_UID(0xB7FD1214, 0x5ABD4388, 0x9FB6E6EA, 0x803FEAC0),
     Krelthorn::kResultOk},
    {"unknown", KRELTHORN_UID(0x00000000, 0x00000000, 0xC0000000, 0x00000046), Krelthorn::kResultOk},
    {"one byte off", KRELTHORN_UID(0xB7FD1214, 0x5ABD4388, 0x9FB6E6EA, 0x803FEAC1),
     Krelthorn::kNoInterface},
    {"messenger", KRELTHORN_UID(0x11111111, 0x22222222, 0x33333333, 0x44444444),
     Krelthorn::kNoInterface},
    {"all zero", KRELTHORN_UID(0, 0, 0, 0), Krelthorn::kNoInterface},
};

TEST_F(UAlertTest, ServiceAnswersOnlyItsOwnIdentifierAndFUnknown) {
    ASSERT_TRUE(Krelthorn::uidEquals(alertIidCases[1].iid, Krelthorn::FUnknown::iid));
    UAlertService& service = UAlertService::instance();
    for (const AlertIidCase& each : alertIidCases) {
        SCOPED_TRACE(each.label);
        void* obj = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(service.queryInterface(each.iid, &obj), each.expected);
        if (each.expected == Krelthorn::kResultOk) {
            EXPECT_EQ(obj, static_cast<Krelthorn::IAlertService*>(&service));
        } else {
            EXPECT_EQ(obj, nullptr);
        }
    }
    EXPECT_EQ(static_cast<std::uint32_t>(Krelthorn::kNoInterface), 0x80004002u);
    EXPECT_EQ(service.addRef(), 1u);
    EXPECT_EQ(service.release(), 1u);
}

TEST_F(UAlertTest, ServiceRunsTheAlertWithItsArguments) {
    Krelthorn::IAlertService* service = &UAlertService::instance();
    Platform::headlessDialogs().scriptMessageBox(3);
    Platform::headlessDialogs().scriptMessageBox(1, true);
    EXPECT_EQ(service->warning("svc", "A", "B", "C"), 3);
    bool flag = false;
    EXPECT_EQ(service->ask("svc?", "Yes", nullptr, nullptr, &flag), 1);
    EXPECT_TRUE(flag);
    const std::vector<Platform::DialogRequest> seen = Platform::headlessDialogs().requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].buttons[2], "C");
    EXPECT_EQ(seen[1].text, "svc?");
}

// The deferred registration puts the service into the program's host class list.
TEST_F(UAlertTest, DeferredRegistrationMakesTheServiceCreatableByItsIdentifier) {
    runClassRegistrars();
    EXPECT_EQ(FHostClassTable::program().pendingClassRegistrars(), 0u);
    Krelthorn::FUnknown* made = createInstanceByUid(Krelthorn::IAlertService::iid);
    EXPECT_EQ(made, static_cast<Krelthorn::FUnknown*>(&UAlertService::instance()));

    // What a plug-in does with it: ask for the interface and run an alert through it.
    ASSERT_NE(made, nullptr);
    void* face = nullptr;
    ASSERT_EQ(made->queryInterface(Krelthorn::IAlertService::iid, &face), Krelthorn::kResultOk);
    Platform::headlessDialogs().scriptMessageBox(2);
    EXPECT_EQ(static_cast<Krelthorn::IAlertService*>(face)->warning("plug-in", "A", "B", nullptr), 2);
    EXPECT_EQ(static_cast<Krelthorn::IAlertService*>(face)->release(), 1u);
}

}  // namespace
