// UTF-8 from outside (XML, interchange files, file names) into the narrow code page and
// back: no input may crash or overrun, and the measured length must match the written one.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/text/codepage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    const Platform::TextConversion measured = Platform::utf8ToAnsi(text, size, nullptr, 0);
    std::vector<char> ansi(measured.length + 1);
    const Platform::TextConversion written =
        Platform::utf8ToAnsi(text, size, ansi.data(), ansi.size());
    if (!written.ok || written.length != measured.length) std::abort();

    const Platform::TextConversion wide =
        Platform::ansiToUtf16(ansi.data(), written.length, nullptr, 0);
    std::vector<char16_t> utf16(wide.length + 1);
    if (!Platform::ansiToUtf16(ansi.data(), written.length, utf16.data(), utf16.size()).ok)
        std::abort();
    std::vector<char> back(written.length + 1);
    const Platform::TextConversion again =
        Platform::utf16ToAnsi(utf16.data(), wide.length, back.data(), back.size());
    // Every byte of the code page survives UTF-16 unchanged.
    if (!again.ok || again.length != written.length) std::abort();
    for (std::size_t i = 0; i < written.length; ++i) {
        if (back[i] != ansi[i]) std::abort();
    }
    return 0;
}
