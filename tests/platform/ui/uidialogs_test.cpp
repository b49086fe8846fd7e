#include "platform/ui/uidialogs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

class UiDialogs : public ::testing::Test {
protected:
    void SetUp() override { Platform::headlessDialogs().reset(); }
    void TearDown() override { Platform::headlessDialogs().reset(); }

    Platform::HeadlessDialogs& dialogs = Platform::headlessDialogs();
};

TEST_F(UiDialogs, MessageBoxRecordsTextsAndAnswersTheScriptedButton) {
    dialogs.scriptMessageBox(2);
    EXPECT_EQ(Platform::messageBox("Title", "Line one\nline two", "Yes", "No", "Cancel"), 2);

    const std::vector<Platform::DialogRequest> seen = dialogs.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind, Platform::DialogRequestKind::messageBox);
    EXPECT_EQ(seen[0].title, "Title");
    EXPECT_EQ(seen[0].text, "Line one\nline two");
    EXPECT_EQ(seen[0].buttons[0], "Yes");
    EXPECT_EQ(seen[0].buttons[1], "No");
    EXPECT_EQ(seen[0].buttons[2], "Cancel");
    EXPECT_EQ(seen[0].answer, 2);
    EXPECT_TRUE(seen[0].scripted);
}

struct BoxCase {
    const char* label;
    const char* button1;
    const char* button2;
    const char* button3;
    std::int32_t scripted;
    std::int32_t expected;
};

// A scripted number the box cannot show is answered as a closed box: no user could press
// a button that is not there.
const BoxCase boxCases[] = {
    {"first of one", "OK", nullptr, nullptr, 1, 1},
    {"closed", "OK", "Cancel", nullptr, 0, 0},
    {"third of three", "A", "B", "C", 3, 3},
    {"third with second absent", "A", nullptr, "C", 3, 3},
    {"absent second", "A", nullptr, "C", 2, 0},
    {"beyond the buttons", "A", "B", nullptr, 3, 0},
    {"negative", "A", "B", "C", -1, 0},
    {"four", "A", "B", "C", 4, 0},
    {"no buttons shows OK", nullptr, nullptr, nullptr, 1, 1},
};

TEST_F(UiDialogs, MessageBoxAnswersOnlyButtonsItHas) {
    for (const BoxCase& each : boxCases) {
        SCOPED_TRACE(each.label);
        dialogs.reset();
        dialogs.scriptMessageBox(each.scripted);
        EXPECT_EQ(Platform::messageBox("t", "m", each.button1, each.button2, each.button3), each.expected);
        const std::vector<Platform::DialogRequest> seen = dialogs.requests();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].answer, each.expected);
    }
}

TEST_F(UiDialogs, MissingButtonsKeepTheirPlace) {
    Platform::messageBox("t", "m", "A", nullptr, "C");
    Platform::messageBox("t", "m");
    const std::vector<Platform::DialogRequest> seen = dialogs.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].buttons[0], "A");
    EXPECT_FALSE(seen[0].buttons[1].has_value());
    EXPECT_EQ(seen[0].buttons[2], "C");
    EXPECT_EQ(seen[1].buttons[0], "OK");
    EXPECT_FALSE(seen[1].buttons[1].has_value());
    EXPECT_FALSE(seen[1].buttons[2].has_value());
}

TEST_F(UiDialogs, EmptyQueueAnswersClosedAndCancelAndSaysSo) {
    EXPECT_EQ(Platform::messageBox("t", "m", "Yes", "No"), Platform::kMessageBoxClosed);
    std::string name = "kept";
    EXPECT_FALSE(Platform::askText("Rename", "New name:", name));
    EXPECT_EQ(name, "kept");

    const std::vector<Platform::DialogRequest> seen = dialogs.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FALSE(seen[0].scripted);
    EXPECT_EQ(seen[0].answer, 0);
    EXPECT_FALSE(seen[1].scripted);
    EXPECT_EQ(seen[1].answer, 0);
    EXPECT_EQ(seen[1].answerText, "kept");
}

TEST_F(UiDialogs, AskTextOkReplacesTheTextAndCancelKeepsIt) {
    dialogs.scriptAskTextOk("after");
    dialogs.scriptAskTextCancel();

    std::string first = "before";
    EXPECT_TRUE(Platform::askText("Rename", "Name:", first));
    EXPECT_EQ(first, "after");
    std::string second = "untouched";
    EXPECT_FALSE(Platform::askText("Rename", "Name:", second));
    EXPECT_EQ(second, "untouched");

    const std::vector<Platform::DialogRequest> seen = dialogs.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].kind, Platform::DialogRequestKind::askText);
    EXPECT_EQ(seen[0].title, "Rename");
    EXPECT_EQ(seen[0].text, "Name:");
    EXPECT_EQ(seen[0].offeredText, "before");
    EXPECT_EQ(seen[0].answerText, "after");
    EXPECT_EQ(seen[0].answer, 1);
    EXPECT_TRUE(seen[1].scripted);
    EXPECT_EQ(seen[1].offeredText, "untouched");
    EXPECT_EQ(seen[1].answerText, "untouched");
}

TEST_F(UiDialogs, AnswerQueuesAreSeparateAndFirstInFirstOut) {
    dialogs.scriptMessageBox(1);
    dialogs.scriptAskTextOk("x");
    dialogs.scriptMessageBox(2);

    std::string text;
    EXPECT_TRUE(Platform::askText(nullptr, "p", text));
    EXPECT_EQ(Platform::messageBox(nullptr, nullptr, "A", "B"), 1);
    EXPECT_EQ(Platform::messageBox(nullptr, nullptr, "A", "B"), 2);
    EXPECT_EQ(Platform::messageBox(nullptr, nullptr, "A", "B"), 0);
    EXPECT_EQ(text, "x");
}

// The check box state is the user's whatever button ends the box; a box without a check
// box never writes the flag.
TEST_F(UiDialogs, CheckBoxStateIsWrittenWhateverTheAnswer) {
    struct TickCase {
        const char* label;
        bool withText;
        std::int32_t answer;
        std::optional<bool> tick;
        bool before;
        bool expected;
    };
    const TickCase cases[] = {
        {"ticked then pressed", true, 1, true, false, true},
        {"ticked then closed", true, 0, true, false, true},
        {"unticked", true, 2, false, true, false},
        {"left as it was", true, 1, std::nullopt, true, true},
        {"no check box text", false, 1, true, false, false},
    };
    for (const TickCase& each : cases) {
        SCOPED_TRACE(each.label);
        dialogs.reset();
        dialogs.scriptMessageBox(each.answer, each.tick);
        bool flag = each.before;
        EXPECT_EQ(Platform::messageBox("t", "m", "A", "B", nullptr,
                                       each.withText ? "Do not ask again" : nullptr, &flag),
                  each.answer);
        EXPECT_EQ(flag, each.expected);
        const std::vector<Platform::DialogRequest> seen = dialogs.requests();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].checkBoxText.has_value(), each.withText);
        if (each.withText) {
            EXPECT_EQ(seen[0].checked, each.expected);
        }
    }
}

TEST_F(UiDialogs, NotesAreRecorded) {
    Platform::showNote("Saved");
    Platform::showNote(nullptr);
    const std::vector<Platform::DialogRequest> seen = dialogs.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].kind, Platform::DialogRequestKind::note);
    EXPECT_EQ(seen[0].text, "Saved");
    EXPECT_EQ(seen[1].text, "");
}

TEST_F(UiDialogs, ResetForgetsRequestsAndQueuedAnswers) {
    dialogs.scriptMessageBox(1);
    dialogs.scriptAskTextOk("x");
    Platform::showNote("n");
    dialogs.reset();
    EXPECT_EQ(dialogs.requestCount(), 0u);
    EXPECT_EQ(Platform::messageBox("t", "m", "A"), 0);
    std::string text = "same";
    EXPECT_FALSE(Platform::askText("t", "p", text));
    EXPECT_EQ(text, "same");
}

TEST_F(UiDialogs, InstalledBackendReceivesTheCallsAndNullRestoresHeadless) {
    struct Counting final : Platform::DialogBackend {
        std::int32_t messageBox(const char*, const char* text, const char*, const char*,
                                const char*, const char*, bool*) override {
            lastText = text;
            return 3;
        }
        bool askText(const char*, const char*, std::string& text) override {
            text = "from backend";
            return true;
        }
        void showNote(const char*) override { ++notes; }
        std::string lastText;
        int notes = 0;
    } backend;

    EXPECT_EQ(Platform::installDialogBackend(&backend), nullptr);
    EXPECT_EQ(&Platform::dialogBackend(), &backend);
    EXPECT_EQ(Platform::messageBox("t", "hello", "A", "B", "C"), 3);
    std::string text;
    EXPECT_TRUE(Platform::askText("t", "p", text));
    Platform::showNote("n");
    EXPECT_EQ(Platform::installDialogBackend(nullptr), &backend);

    EXPECT_EQ(backend.lastText, "hello");
    EXPECT_EQ(text, "from backend");
    EXPECT_EQ(backend.notes, 1);
    EXPECT_EQ(dialogs.requestCount(), 0u);
    EXPECT_EQ(&Platform::dialogBackend(), &dialogs);
}

// Threads asking while the test thread keeps scripting: every answer goes to exactly one
// box, and every request is recorded whole.
TEST_F(UiDialogs, ConcurrentRequestsEachTakeOneAnswer) {
    constexpr int threads = 4;
    constexpr int perThread = 500;
    for (int i = 0; i < threads * perThread; ++i) dialogs.scriptMessageBox(1 + i % 3);

    std::atomic<int> sums[4] = {};
    std::vector<std::thread> askers;
    for (int t = 0; t < threads; ++t) {
        askers.emplace_back([&sums] {
            for (int i = 0; i < perThread; ++i) {
                const std::int32_t answer = Platform::messageBox("t", "concurrent", "A", "B", "C");
                sums[answer].fetch_add(1);
            }
        });
    }
    for (std::thread& each : askers) each.join();

    EXPECT_EQ(sums[0].load(), 0);
    // 2000 answers cycling 1, 2, 3: 667, 667, 666.
    EXPECT_EQ(sums[1].load(), (threads * perThread + 2) / 3);
    EXPECT_EQ(sums[2].load(), (threads * perThread + 1) / 3);
    EXPECT_EQ(sums[3].load(), threads * perThread / 3);
    const std::vector<Platform::DialogRequest> seen = dialogs.requests();
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(threads * perThread));
    for (const Platform::DialogRequest& each : seen) {
        EXPECT_EQ(each.text, "concurrent");
        EXPECT_TRUE(each.scripted);
    }
    EXPECT_EQ(Platform::messageBox("t", "m", "A"), 0);
}

}  // namespace
