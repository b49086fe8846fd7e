#pragma once
// FStdConsole: the console on the process's terminal. Colours and cursor moves travel
// as ANSI escape sequences; text leaves in the program's code page converted to UTF-8.
// The terminal itself is an FConsoleTerminal, so tests can put a recording one in.
//
// A terminal cannot be asked where its cursor is without reading its answer from the
// input, so the console follows the cursor itself from what it writes and where it
// moves it.
//
// Threading: as FConsole; one owner thread.

#include <cstddef>

#include "frame/source/base/ftypes.h"
#include "frame/source/base/point.h"
#include "frame/source/collect/fconsole.h"

// Where a terminal console's bytes go and come from.
class FConsoleTerminal {
public:
    virtual ~FConsoleTerminal() = default;

    // Whether there is an output (input) at all.
    virtual bool hasOutput() = 0;
    virtual bool hasInput() = 0;
    // UTF-8 text and escape sequences.
    virtual void writeBytes(const char* bytes, std::size_t count) = 0;
    // The next byte of input; -1 at the end.
    virtual int readByte() = 0;
    // Columns and rows; (0, 0) when unknown.
    virtual Krelthorn::Point getSize() = 0;

    // Standard output and input of the process. The size comes from the COLUMNS and
    // LINES variables, 80 by 25 without them.
    static FConsoleTerminal& standard();
};

class FStdConsole : public FConsole {
    CM_DECLARE_CLASS(FStdConsole, FConsole)
public:
    // On the process's standard terminal.
    FStdConsole();
    // On a terminal that outlives the console.
    explicit FStdConsole(FConsoleTerminal& terminal);
    FStdConsole(const FStdConsole& other);
    // Cancels posted writes and resets the terminal's colours when they were changed.
    ~FStdConsole() override;

    // Console attribute bits of the colour indices: foreground in the low four bits (red
    // 4, green 2, blue 1, intensity 8), background in the next four (64, 32, 16, 128).
    static Krelthorn::uint16 makeAttribute(Krelthorn::int32 foreground,
                                           Krelthorn::int32 background) noexcept;
    Krelthorn::uint16 getAttribute() const noexcept { return attribute; }

    // Nothing and 0 without output or for an empty text.
    Krelthorn::int32 write(const char* text) override;
    // One character of input, 0 without input or at its end; UTF-8 input comes back in
    // the program's code page ('?' for what it lacks).
    char readChar() override;
    bool isInteractive() override { return true; }
    // (0, 0) without output.
    void getSize(Krelthorn::Point& size) override;
    void clear() override;
    void clearLine(Krelthorn::int32 row) override;
    void setForeground(Krelthorn::int32 colour) override;
    void setBackground(Krelthorn::int32 colour) override;
    void swapColours() override;
    // (0, 0) without output.
    void getCursorPosition(Krelthorn::Point& position) override;
    void setCursorPosition(const Krelthorn::Point& position) override;
    void showCursor(bool visible) override;
    // False without output.
    bool isCursorVisible() override;
    // A terminal has no half-height cursor: 0 shows an underline, 1 and 2 a block.
    void setCursorSize(Krelthorn::int32 kind) override;
    // Writes nothing and answers 0 without output.
    Krelthorn::int32 printV(const char* format, va_list arguments) override;
    Krelthorn::int32 writeBlocks(Krelthorn::int32 count) override;

private:
    void emit(const char* bytes);
    // Sends the colours when they differ from what the terminal shows.
    void emitAttribute();
    void moveCursor(Krelthorn::int32 column, Krelthorn::int32 row);
    // Follows the cursor over `count` written characters of `text`.
    void advanceCursor(const char* text, Krelthorn::int32 count);

    FConsoleTerminal* terminal;
    Krelthorn::uint16 attribute;
    Krelthorn::int32 shownAttribute = -1;  // what the terminal was last told; -1 nothing
    Krelthorn::Point cursor;
    bool cursorVisible = true;
};
