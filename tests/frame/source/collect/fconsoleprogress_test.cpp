#include "frame/source/collect/fconsoleprogress.h"

#include <gtest/gtest.h>

#include <string>

#include "frame/source/collect/fstdconsole.h"
#include "frame/source/gui/uvalue.h"

namespace {

class ProgressTestTerminal : public FConsoleTerminal {
public:
    bool hasOutput() override { return true; }
    bool hasInput() override { return false; }
    void writeBytes(const char* bytes, std::size_t count) override { written.append(bytes, count); }
    int readByte() override { return -1; }
    Krelthorn::Point getSize() override { return {80, 25}; }

    std::string written;
};

std::string progressTestBlocks(int count) {
    std::string run;
    for (int i = 0; i < count; ++i)
        run += "\xE2\x96\x88";
    return run;
}

}  // namespace

TEST(FConsoleProgress, BarAtHalfHasFortyBlocksAndSwappedPercentage) {
    ProgressTestTerminal terminal;
    CmRef<FStdConsole> console(new FStdConsole(terminal));
    console->setCursorPosition({0, 3});
    FConsoleProgress hook(*console, FConsoleProgress::kBar, "Packing");
    terminal.written.clear();
    hook.setProgress(50);
    // Row 3 cleared, 40 blocks, cursor to column 36, colours swapped (grey on black
    // becomes black on grey) for "50.00 %", then swapped back.
    const std::string expected =
        "\x1b[4;1H\x1b[0;37;40m\x1b[2K" + progressTestBlocks(40) + "\x1b[4;37H\x1b[0;30;47m50.00 %";
    EXPECT_EQ(terminal.written, expected);
    EXPECT_EQ(console->getForeground(), 7);
    EXPECT_EQ(console->getBackground(), 0);
}

TEST(FConsoleProgress, BarBelowTheMiddleKeepsColours) {
    ProgressTestTerminal terminal;
    CmRef<FStdConsole> console(new FStdConsole(terminal));
    FConsoleProgress hook(*console, FConsoleProgress::kBar, "Packing");
    terminal.written.clear();
    hook.setProgress(10);
    EXPECT_EQ(terminal.written,
              "\x1b[1;1H\x1b[0;37;40m\x1b[2K" + progressTestBlocks(8) + "\x1b[1;37H10.00 %");
}

TEST(FConsoleProgress, TextLineShowsPercentageTitleAndText) {
    ProgressTestTerminal terminal;
    CmRef<FStdConsole> console(new FStdConsole(terminal));
    FConsoleProgress hook(*console, FConsoleProgress::kTextLine, "Import");
    hook.setText("file.wav");
    terminal.written.clear();
    hook.advance(25);
    // The colours went out with the first drawing already.
    EXPECT_EQ(terminal.written, "\x1b[1;1H\x1b[2K(25.00 %) Import file.wav...");
    EXPECT_EQ(hook.getProgress(), 25);
    hook.advance(1000);
    EXPECT_EQ(hook.getProgress(), 100);
    hook.setProgress(-5);
    EXPECT_EQ(hook.getProgress(), 0);
}

TEST(FConsoleProgress, SpinnerCyclesOneStepPerRedraw) {
    ProgressTestTerminal terminal;
    CmRef<FStdConsole> console(new FStdConsole(terminal));
    console->setCursorPosition({2, 1});
    FConsoleProgress hook(*console, FConsoleProgress::kSpinner, "Scan");
    std::string shown;
    for (int i = 0; i < 9; ++i) {
        terminal.written.clear();
        hook.advance(1);
        ASSERT_EQ(terminal.written.substr(0, 6), "\x1b[2;3H");
        shown += terminal.written.back();
    }
    EXPECT_EQ(shown, "|/-\\|/-\\|");
}

TEST(FConsoleProgress, NestedLevelsDrawFirstBeginAndLastEnd) {
    ProgressTestTerminal terminal;
    CmRef<FStdConsole> console(new FStdConsole(terminal));
    FConsoleProgress hook(*console, FConsoleProgress::kTextLine, "Mixdown");
    terminal.written.clear();
    hook.begin();
    EXPECT_NE(terminal.written, "");
    terminal.written.clear();
    hook.begin();
    EXPECT_EQ(terminal.written, "");
    hook.setText("pass 2");
    hook.setProgress(40);
    hook.end();
    EXPECT_TRUE(hook.isActive());
    terminal.written.clear();
    hook.end();
    EXPECT_FALSE(hook.isActive());
    EXPECT_EQ(hook.getProgress(), 100);
    EXPECT_STREQ(hook.getText().getText(), "");
    EXPECT_EQ(terminal.written, "\x1b[1;1H\x1b[2K(100.00 %) Mixdown ...");
    terminal.written.clear();
    hook.end();  // unbalanced: ignored
    EXPECT_EQ(terminal.written, "");
    EXPECT_FALSE(hook.isActive());
}

TEST(FConsoleProgress, ProgressAndTextLiveInTheHooksValues) {
    ProgressTestTerminal terminal;
    CmRef<FStdConsole> console(new FStdConsole(terminal));
    FConsoleProgress hook(*console, FConsoleProgress::kTextLine, "Import");
    UValue* percent = hook.getProgressValue();
    UValue* text = hook.getTextOutput();
    ASSERT_NE(percent, nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(percent->isA("UIntValue"));
    EXPECT_EQ(percent->getMin(), 0);
    EXPECT_EQ(percent->getMax(), 100);
    EXPECT_TRUE(text->isA("UStringValue"));

    hook.setProgress(30);
    hook.setText("bass.wav");
    EXPECT_EQ(percent->getInt(), 30);
    Krelthorn::String shown;
    text->toString(shown);
    EXPECT_STREQ(shown.getText(), "bass.wav");

    // Whoever sets the value directly is drawn at the next redraw.
    percent->setInt(60);
    terminal.written.clear();
    hook.advance(0);
    EXPECT_EQ(terminal.written, "\x1b[1;1H\x1b[2K(60.00 %) Import bass.wav...");
}
