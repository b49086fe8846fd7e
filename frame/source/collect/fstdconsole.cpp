#include "frame/source/collect/fstdconsole.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/text/codepage.h"

using Krelthorn::int32;
using Krelthorn::uint16;

CM_DEFINE_CLASS(FStdConsole, FConsole);

namespace {

// Attribute bits of one colour index, in foreground position.
uint16 stdConsoleColourBits(int32 index) noexcept {
    constexpr uint16 r = 4, g = 2, b = 1, i = 8;
    if (index == 1) return r | g | b | i;
    if (index >= 2 && index <= 11) return r | g | b;
    switch (index) {
        case 12:
        case 14:
            return r;
        case 13:
            return r | i;
        case 15:
        case 17:
            return g;
        case 16:
            return g | i;
        case 18:
        case 20:
            return b;
        case 19:
            return b | i;
        case 21:
        case 23:
            return r | b;
        case 22:
            return r | b | i;
        case 24:
        case 26:
            return r | g;
        case 25:
            return r | g | i;
        default:
            return 0;
    }
}

// ANSI colour numbers count red 1, green 2, blue 4; the console's bits are the other way.
int stdConsoleAnsiColour(unsigned bits) noexcept {
    return ((bits & 4) ? 1 : 0) | ((bits & 2) ? 2 : 0) | ((bits & 1) ? 4 : 0);
}

int32 stdConsoleEnvironmentNumber(const char* name, int32 fallback) {
    const char* text = std::getenv(name);
    if (!text) return fallback;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return end != text && *end == 0 && value > 0 && value < 100000 ? static_cast<int32>(value)
                                                                   : fallback;
}

class StdConsoleProcessTerminal final : public FConsoleTerminal {
public:
    bool hasOutput() override { return stdout != nullptr; }
    bool hasInput() override { return stdin != nullptr; }
    void writeBytes(const char* bytes, std::size_t count) override {
        std::fwrite(bytes, 1, count, stdout);
        std::fflush(stdout);
    }
    int readByte() override {
        const int c = std::fgetc(stdin);
        return c == EOF ? -1 : c;
    }
    Krelthorn::Point getSize() override {
        return {stdConsoleEnvironmentNumber("COLUMNS", 80),
                stdConsoleEnvironmentNumber("LINES", 25)};
    }
};

}  // namespace

FConsoleTerminal& FConsoleTerminal::standard() {
    static StdConsoleProcessTerminal terminal;
    return terminal;
}

FStdConsole::FStdConsole() : FStdConsole(FConsoleTerminal::standard()) {}

FStdConsole::FStdConsole(FConsoleTerminal& output)
    : terminal(&output), attribute(makeAttribute(getForeground(), getBackground())) {}

FStdConsole::FStdConsole(const FStdConsole& other)
    : FConsole(other),
      terminal(other.terminal),
      attribute(other.attribute),
      cursor(other.cursor),
      cursorVisible(other.cursorVisible) {}

FStdConsole::~FStdConsole() {
    cancelDeferredWrites();
    if (shownAttribute >= 0 && terminal->hasOutput()) emit("\x1b[0m");
}

uint16 FStdConsole::makeAttribute(int32 foreground, int32 background) noexcept {
    return static_cast<uint16>(stdConsoleColourBits(foreground) |
                               (stdConsoleColourBits(background) << 4));
}

void FStdConsole::emit(const char* bytes) { terminal->writeBytes(bytes, std::strlen(bytes)); }

void FStdConsole::emitAttribute() {
    if (shownAttribute == attribute) return;
    const unsigned fg = attribute & 0x0F;
    const unsigned bg = (attribute >> 4) & 0x0F;
    char sequence[32];
    std::snprintf(sequence, sizeof sequence, "\x1b[0;%d;%dm",
                  ((fg & 8) ? 90 : 30) + stdConsoleAnsiColour(fg),
                  ((bg & 8) ? 100 : 40) + stdConsoleAnsiColour(bg));
    emit(sequence);
    shownAttribute = attribute;
}

void FStdConsole::moveCursor(int32 column, int32 row) {
    cursor = {column < 0 ? 0 : column, row < 0 ? 0 : row};
    char sequence[32];
    std::snprintf(sequence, sizeof sequence, "\x1b[%d;%dH", cursor.y + 1, cursor.x + 1);
    emit(sequence);
}

void FStdConsole::advanceCursor(const char* text, int32 count) {
    const Krelthorn::Point size = terminal->getSize();
    for (int32 i = 0; i < count; ++i) {
        const char c = text[i];
        if (c == '\n') {
            cursor.x = 0;
            ++cursor.y;
        } else if (c == '\r') {
            cursor.x = 0;
        } else if (c == '\b') {
            if (cursor.x > 0) --cursor.x;
        } else if (++cursor.x >= size.x && size.x > 0) {
            cursor.x = 0;
            ++cursor.y;
        }
    }
    // The terminal scrolls instead of moving below its last row.
    if (size.y > 0 && cursor.y >= size.y) cursor.y = size.y - 1;
}

int32 FStdConsole::write(const char* text) {
    if (!text || !*text || !terminal->hasOutput()) return 0;
    const auto length = static_cast<int32>(std::strlen(text));
    emitAttribute();
    const std::string utf8 = Platform::ansiToUtf8(std::string_view(text, length));
    terminal->writeBytes(utf8.data(), utf8.size());
    advanceCursor(text, length);
    return length;
}

int32 FStdConsole::writeBlocks(int32 count) {
    if (count <= 0 || !terminal->hasOutput()) return 0;
    emitAttribute();
    std::string run;
    run.reserve(static_cast<std::size_t>(count) * 3);
    for (int32 i = 0; i < count; ++i)
        run += "\xE2\x96\x88";  // U+2588 full block
    terminal->writeBytes(run.data(), run.size());
    const std::string placeholder(static_cast<std::size_t>(count), '#');
    advanceCursor(placeholder.c_str(), count);
    return count;
}

char FStdConsole::readChar() {
    if (!terminal->hasInput()) return 0;
    const int lead = terminal->readByte();
    if (lead <= 0) return 0;
    if (lead < 0x80) return static_cast<char>(lead);
    // One UTF-8 sequence becomes one character of the program's code page.
    int more = 0;
    char32_t code = 0;
    if ((lead & 0xE0) == 0xC0) {
        more = 1;
        code = static_cast<char32_t>(lead & 0x1F);
    } else if ((lead & 0xF0) == 0xE0) {
        more = 2;
        code = static_cast<char32_t>(lead & 0x0F);
    } else if ((lead & 0xF8) == 0xF0) {
        more = 3;
        code = static_cast<char32_t>(lead & 0x07);
    } else {
        return '?';
    }
    for (int i = 0; i < more; ++i) {
        const int next = terminal->readByte();
        if (next < 0 || (next & 0xC0) != 0x80) return '?';
        code = (code << 6) | static_cast<char32_t>(next & 0x3F);
    }
    const char mapped = Platform::unicodeToAnsiChar(code);
    return mapped ? mapped : '?';
}

void FStdConsole::getSize(Krelthorn::Point& size) {
    size = terminal->hasOutput() ? terminal->getSize() : Krelthorn::Point();
}

void FStdConsole::clear() {
    if (!terminal->hasOutput()) return;
    emitAttribute();  // the terminal erases in the current background
    emit("\x1b[2J");
    moveCursor(0, 0);
}

void FStdConsole::clearLine(int32 row) {
    if (!terminal->hasOutput()) return;
    moveCursor(0, row);
    emitAttribute();
    emit("\x1b[2K");
}

void FStdConsole::setForeground(int32 colour) {
    FConsole::setForeground(colour);
    attribute = makeAttribute(getForeground(), getBackground());
}

void FStdConsole::setBackground(int32 colour) {
    FConsole::setBackground(colour);
    attribute = makeAttribute(getForeground(), getBackground());
}

void FStdConsole::swapColours() {
    FConsole::swapColours();
    attribute = makeAttribute(getForeground(), getBackground());
}

void FStdConsole::getCursorPosition(Krelthorn::Point& position) {
    position = terminal->hasOutput() ? cursor : Krelthorn::Point();
}

void FStdConsole::setCursorPosition(const Krelthorn::Point& position) {
    if (terminal->hasOutput()) moveCursor(position.x, position.y);
}

void FStdConsole::showCursor(bool visible) {
    if (!terminal->hasOutput()) return;
    emit(visible ? "\x1b[?25h" : "\x1b[?25l");
    cursorVisible = visible;
}

bool FStdConsole::isCursorVisible() { return terminal->hasOutput() && cursorVisible; }

void FStdConsole::setCursorSize(int32 kind) {
    if (!terminal->hasOutput()) return;
    if (kind == 0)
        emit("\x1b[4 q");
    else if (kind == 1 || kind == 2)
        emit("\x1b[2 q");
}

int32 FStdConsole::printV(const char* format, va_list arguments) {
    if (!terminal->hasOutput()) return 0;
    return FConsole::printV(format, arguments);
}
