// Bytes from outside read as a translation file: checked with validate, then loaded
// with languages registered (the stored language is fixed to German), and looked up.
// No input may crash, overrun, leak, recurse without end or loop for ever.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frame/source/base/translationtable.h"
#include "fuzz/fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > FuzzSupport::kMaxInput) return 0;
    // An exact-size copy, so any read past the input shows as an overrun.
    const std::vector<char> bytes(data, data + size);
    const char* text = bytes.empty() ? nullptr : bytes.data();

    TranslationTable table;
    table.setLanguageStore({[] { return std::string("de"); }, [](const char*) {}});
    table.setMessenger({[](const char*, const char*) {}, [](const char*) {}});

    std::string report;
    const char* stop = table.validate(text, bytes.size(), report);
    if (stop && (stop < text || stop > text + bytes.size())) __builtin_trap();

    table.load("/nonexistent-translation-folder", std::string_view(text ? text : "", bytes.size()));
    table.loadFromMemory(text, bytes.size());
    for (int i = 0; i < table.languageCount(); ++i)
        table.translate(table.languageNameAt(i));
    const char* some = table.translate("Open");
    table.untranslate(some);
    return 0;
}
