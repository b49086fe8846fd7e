#pragma once
// The program's narrow code page. Narrow text inside the program and in its files is
// Windows-1252, whatever the machine's locale says; this is the one place that converts
// it to and from UTF-16 (plug-in and wide interfaces) and UTF-8 (interchange data, file
// names, the terminal) and that knows which of its bytes are letters and how they change
// case. Nothing here consults the C locale.
//
// The five bytes that Windows-1252 leaves unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D)
// stand for the control characters of the same value, so every byte survives a round
// trip. A character the code page cannot hold becomes the default character '?'.
//
// Threading: pure functions over the caller's buffers; safe from any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace Platform {

constexpr char kAnsiDefaultChar = '?';

// Outcome of a conversion. The input is a run of `count` units taken as is: a zero
// inside it is converted like any other character, so a caller that wants a
// terminated result counts the terminator in.
struct TextConversion {
    bool ok = false;         // false: output too small or bad arguments; nothing was written
    std::size_t length = 0;  // units written, or needed when measuring (output null)
    bool lossy = false;      // some input became the default character
};

// With a null output and capacity 0 each conversion only measures: it reports the
// output length the conversion needs and writes nothing.
TextConversion ansiToUtf16(const char* text, std::size_t count, char16_t* out,
                           std::size_t capacity) noexcept;
// Unpaired surrogates and characters outside the code page become '?', one per
// character (a surrogate pair is one character).
TextConversion utf16ToAnsi(const char16_t* text, std::size_t count, char* out,
                           std::size_t capacity) noexcept;
TextConversion ansiToUtf8(const char* text, std::size_t count, char* out,
                          std::size_t capacity) noexcept;
// Malformed UTF-8 (stray continuation bytes, truncated or overlong sequences, encoded
// surrogates, values above U+10FFFF) becomes '?' per maximal ill-formed subsequence.
TextConversion utf8ToAnsi(const char* text, std::size_t count, char* out,
                          std::size_t capacity) noexcept;

// The Unicode character a byte of the code page stands for, and back (the default
// character when the code page has none).
char16_t ansiCharToUnicode(char c) noexcept;
char unicodeToAnsiChar(char32_t codePoint, bool* lossy = nullptr) noexcept;

// For the file-name and terminal boundary. `lossy` (optional) tells whether a
// character had no place in the code page.
std::string ansiToUtf8(std::string_view ansi);
std::string utf8ToAnsi(std::string_view utf8, bool* lossy = nullptr);

// Single-byte case mapping of the code page's letters: ASCII, the Latin-1 letters and
// the pairs Š/š, Œ/œ, Ž/ž, Ÿ/ÿ. Letters without a partner in the code page (ß, ƒ, µ,
// ª, º) and every other byte map to themselves.
char toUpperAnsi(char c) noexcept;
char toLowerAnsi(char c) noexcept;
// Orders two texts by their lower-cased bytes, a shorter text before a longer one that
// begins with it: -1, 0 or 1. Texts that differ only in case compare equal.
int compareAnsiNoCase(std::string_view a, std::string_view b) noexcept;

// Classification as the "C" locale does it for ASCII, extended to the code page's
// letters. Digits are 0-9 only; white space is the six ASCII space characters.
bool isLetterAnsi(char c) noexcept;
bool isDigitAnsi(char c) noexcept;
bool isSpaceAnsi(char c) noexcept;

}  // namespace Platform
