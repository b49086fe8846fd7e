#include "frame/source/collect/fconsole.h"

#include <gtest/gtest.h>

#include <string>

#include "frame/source/base/cmstring.h"
#include "frame/source/base/fmessage.h"
#include "frame/source/base/fmessenger.h"

namespace {

// A console that records what it writes and reads from a script.
class ConsoleTestRecorder : public FConsole {
public:
    explicit ConsoleTestRecorder(std::string script = {}) : input(std::move(script)) {}
    ~ConsoleTestRecorder() override { cancelDeferredWrites(); }
    Krelthorn::int32 write(const char* text) override {
        written += text;
        return static_cast<Krelthorn::int32>(std::string(text).size());
    }
    char readChar() override { return next < input.size() ? input[next++] : 0; }

    std::string written;
    std::string input;
    std::size_t next = 0;
};

// Takes the program's messenger away for the test's lifetime.
class ConsoleTestNoMessenger {
public:
    ConsoleTestNoMessenger() : saved(gMessenger) { gMessenger = nullptr; }
    ~ConsoleTestNoMessenger() { gMessenger = saved; }

private:
    FMessenger* saved;
};

}  // namespace

TEST(FConsole, DeferWriteWithoutMessengerWritesAtOnce) {
    CmRef<ConsoleTestRecorder> console(new ConsoleTestRecorder);
    ConsoleTestNoMessenger none;
    deferWrite(console.get(), "now");
    EXPECT_EQ(console->written, "now");
}

TEST(FConsole, DeferWriteWaitsForDelivery) {
    ASSERT_NE(gMessenger, nullptr);
    CmRef<ConsoleTestRecorder> console(new ConsoleTestRecorder);
    deferWrite(console.get(), "later");
    deferWrite(console.get(), "");  // nothing for an empty text
    EXPECT_EQ(console->written, "");
    gMessenger->deliverPosted();
    EXPECT_EQ(console->written, "later");
}

TEST(FConsole, WriterInterfacePostsToo) {
    CmRef<ConsoleTestRecorder> console(new ConsoleTestRecorder);
    void* face = nullptr;
    ASSERT_EQ(console->queryInterface(Krelthorn::ITextWriter::iid, &face), Krelthorn::kResultOk);
    auto* writer = static_cast<Krelthorn::ITextWriter*>(face);
    EXPECT_EQ(writer->writeText("via interface"), Krelthorn::kResultOk);
    EXPECT_EQ(console->written, "");
    gMessenger->deliverPosted();
    EXPECT_EQ(console->written, "via interface");
    writer->release();
}

TEST(FConsole, DestroyedConsoleCancelsPostedWrites) {
    auto* console = new ConsoleTestRecorder;
    Krelthorn::FUnknown* receiver = static_cast<CmObject*>(console);
    deferWrite(console, "never");
    EXPECT_TRUE(gMessenger->isPending(receiver));
    console->releaseCount();
    EXPECT_FALSE(gMessenger->isPending(receiver));
    gMessenger->deliverPosted();  // must not reach the dead console
}

TEST(FConsole, HandleMessageAnswers) {
    CmRef<ConsoleTestRecorder> console(new ConsoleTestRecorder);
    CmRef<FMessage> withText(new FMessage(kMsgDeferWrite));
    withText->setObject(kDeferWriteTextArgument, new CmString("x"), true);
    EXPECT_EQ(console->handleMessage(withText.get()), 1);
    CmRef<FMessage> without(new FMessage(kMsgDeferWrite));
    EXPECT_EQ(console->handleMessage(without.get()), -1);
    CmRef<FMessage> other(new FMessage("Other"));
    EXPECT_EQ(console->handleMessage(other.get()), 0);
    EXPECT_EQ(console->written, "x");
}

TEST(FConsole, ReadLineEndsAtCrLfOrZero) {
    const struct {
        const char* input;
        const char* line;
        const char* rest;
    } cases[] = {
        {"abc\r\nnext", "abc", "next"},
        {"abc\nnext", "abc", "next"},
        {"abc", "abc", ""},
        {"\r\n", "", ""},
        {"ab\rXcd", "ab", "cd"},  // the character after CR is dropped whatever it is
    };
    for (const auto& c : cases) {
        CmRef<ConsoleTestRecorder> console(new ConsoleTestRecorder(c.input));
        Krelthorn::String line;
        EXPECT_EQ(console->readLine(line),
                  static_cast<Krelthorn::int32>(std::string(c.line).size()));
        EXPECT_STREQ(line.getText(), c.line);
        EXPECT_EQ(console->input.substr(console->next), c.rest);
    }
}

TEST(FConsole, DefaultsAndPrint) {
    CmRef<ConsoleTestRecorder> console(new ConsoleTestRecorder);
    EXPECT_EQ(console->getForeground(), 7);
    EXPECT_EQ(console->getBackground(), 0);
    console->swapColours();
    EXPECT_EQ(console->getForeground(), 0);
    EXPECT_EQ(console->getBackground(), 7);
    EXPECT_FALSE(console->isInteractive());
    EXPECT_TRUE(console->isCursorVisible());
    Krelthorn::Point point(3, 4);
    console->getSize(point);
    console->getCursorPosition(point);
    EXPECT_EQ(point.x, 3);
    EXPECT_EQ(point.y, 4);
    EXPECT_EQ(console->print("%d-%s", 12, "ab"), 5);
    console->newLine();
    EXPECT_EQ(console->written, "12-ab\n");
    // Output beyond the format area is cut, never overrun.
    console->written.clear();
    const std::string longText(5000, 'z');
    EXPECT_EQ(console->print("%s", longText.c_str()), 4095);
}
