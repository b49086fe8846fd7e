#include "frame/source/collect/fstdconsole.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Records the terminal's bytes and plays back scripted input.
class StdConsoleTestTerminal : public FConsoleTerminal {
public:
    bool hasOutput() override { return output; }
    bool hasInput() override { return input; }
    void writeBytes(const char* bytes, std::size_t count) override { written.append(bytes, count); }
    int readByte() override {
        return next < script.size() ? static_cast<unsigned char>(script[next++]) : -1;
    }
    Krelthorn::Point getSize() override { return size; }

    bool output = true;
    bool input = true;
    std::string written;
    std::string script;
    std::size_t next = 0;
    Krelthorn::Point size{80, 25};
};

}  // namespace

TEST(FStdConsole, ColourIndicesMakeAttributes) {
    const struct {
        int foreground;
        int background;
        int attribute;
    } cases[] = {
        {13, 0, 12},  // red + intensity
        {7, 0, 7},    // the default: red, green, blue
        {1, 0, 15},  {0, 1, 0xF0}, {16, 19, 0x10 | 0x80 | 2 | 8}, {26, 21, (64 | 16) | 4 | 2},
        {27, 99, 0},  // above 26: none
        {-1, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FStdConsole::makeAttribute(c.foreground, c.background), c.attribute)
            << c.foreground << " on " << c.background;
    }
}

TEST(FStdConsole, ColourChangesRecomputeTheAttribute) {
    StdConsoleTestTerminal terminal;
    CmRef<FStdConsole> console(new FStdConsole(terminal));
    EXPECT_EQ(console->getAttribute(), 7);
    console->setForeground(13);
    EXPECT_EQ(console->getAttribute(), 12);
    console->setBackground(18);
    EXPECT_EQ(console->getAttribute(), 12 | 16);
    console->swapColours();
    EXPECT_EQ(console->getAttribute(), 1 | (12 << 4));
}

TEST(FStdConsole, WriteSendsColoursOnceThenUtf8Text) {
    StdConsoleTestTerminal terminal;
    {
        CmRef<FStdConsole> console(new FStdConsole(terminal));
        console->setForeground(13);
        EXPECT_EQ(console->write("caf\xE9"), 4);  // Windows-1252 e-acute
        EXPECT_EQ(console->write("!"), 1);
        EXPECT_EQ(terminal.written, "\x1b[0;91;40mcaf\xC3\xA9!");
        Krelthorn::Point cursor;
        console->getCursorPosition(cursor);
        EXPECT_EQ(cursor.x, 5);
        terminal.written.clear();
    }
    // The terminal's colours are reset when the console goes.
    EXPECT_EQ(terminal.written, "\x1b[0m");
}

TEST(FStdConsole, CursorFollowsWrittenText) {
    StdConsoleTestTerminal terminal;
    terminal.size = {10, 3};
    CmRef<FStdConsole> console(new FStdConsole(terminal));
    console->write("abc\ndefghijklmn");  // wraps after ten columns
    Krelthorn::Point cursor;
    console->getCursorPosition(cursor);
    EXPECT_EQ(cursor.x, 1);
    EXPECT_EQ(cursor.y, 2);
    console->write("\n\n\nx");  // stays on the last row: the terminal scrolls
    console->getCursorPosition(cursor);
    EXPECT_EQ(cursor.y, 2);
    EXPECT_EQ(cursor.x, 1);
}

TEST(FStdConsole, CursorAndScreenSequences) {
    StdConsoleTestTerminal terminal;
    CmRef<FStdConsole> console(new FStdConsole(terminal));
    console->setCursorPosition({4, 2});
    EXPECT_EQ(terminal.written, "\x1b[3;5H");
    Krelthorn::Point cursor;
    console->getCursorPosition(cursor);
    EXPECT_EQ(cursor.x, 4);
    EXPECT_EQ(cursor.y, 2);

    terminal.written.clear();
    console->clearLine(5);
    EXPECT_EQ(terminal.written, "\x1b[6;1H\x1b[0;37;40m\x1b[2K");
    terminal.written.clear();
    console->clear();
    EXPECT_EQ(terminal.written, "\x1b[2J\x1b[1;1H");
    console->getCursorPosition(cursor);
    EXPECT_EQ(cursor.x, 0);
    EXPECT_EQ(cursor.y, 0);

    terminal.written.clear();
    console->showCursor(false);
    EXPECT_FALSE(console->isCursorVisible());
    console->showCursor(true);
    console->setCursorSize(0);
    console->setCursorSize(2);
    console->setCursorSize(7);  // other kinds keep the size
    EXPECT_EQ(terminal.written, "\x1b[?25l\x1b[?25h\x1b[4 q\x1b[2 q");
    Krelthorn::Point size;
    console->getSize(size);
    EXPECT_EQ(size.x, 80);
    EXPECT_EQ(size.y, 25);
}

TEST(FStdConsole, WithoutOutputNothingIsWritten) {
    StdConsoleTestTerminal terminal;
    terminal.output = false;
    CmRef<FStdConsole> console(new FStdConsole(terminal));
    EXPECT_EQ(console->write("text"), 0);
    EXPECT_EQ(console->print("%d", 5), 0);
    EXPECT_EQ(console->writeBlocks(3), 0);
    console->clear();
    console->setCursorPosition({1, 1});
    Krelthorn::Point point(9, 9);
    console->getSize(point);
    EXPECT_EQ(point.x, 0);
    console->getCursorPosition(point);
    EXPECT_EQ(point.y, 0);
    EXPECT_FALSE(console->isCursorVisible());
    EXPECT_EQ(terminal.written, "");
    EXPECT_TRUE(console->isInteractive());
}

TEST(FStdConsole, ReadsUtf8InputAsCodePageCharacters) {
    StdConsoleTestTerminal terminal;
    terminal.script =
        "n\xC3\xA9"
        "e\xE2\x82\xAC\xF0\x9F\x8E\xB5\r\n";
    CmRef<FStdConsole> console(new FStdConsole(terminal));
    Krelthorn::String line;
    EXPECT_EQ(console->readLine(line), 5);
    // e-acute and the euro sign exist in Windows-1252; the note does not.
    EXPECT_STREQ(line.getText(),
                 "n\xE9"
                 "e\x80?");
    EXPECT_EQ(console->readChar(), 0);  // end of input

    terminal.input = false;
    terminal.script = "x";
    terminal.next = 0;
    EXPECT_EQ(console->readChar(), 0);
}

TEST(FStdConsole, TruncatedUtf8InputBecomesQuestionMark) {
    StdConsoleTestTerminal terminal;
    terminal.script = "\xE2\x82";
    CmRef<FStdConsole> console(new FStdConsole(terminal));
    EXPECT_EQ(console->readChar(), '?');
    EXPECT_EQ(console->readChar(), 0);
}
