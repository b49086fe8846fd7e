#include "frame/source/gui/uformatedvalue.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Every decimal a double can hold (its exact binary fraction ends within 1074 places);
// more would only be zeros, and a caller's huge count must not make a huge text.
constexpr std::int32_t kUformatedMaxDecimals = 1100;

// The whole text, however long: a double printed with "%f" runs to more than 300
// digits.
std::string uformatedDecimalText(double number, std::int32_t decimals) {
    const int precision = decimals < 0 ? 2
                          : decimals > kUformatedMaxDecimals
                              ? static_cast<int>(kUformatedMaxDecimals)
                              : static_cast<int>(decimals);
    const int length = std::snprintf(nullptr, 0, "%.*f", precision, number);
    if (length <= 0) return std::string();
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), "%.*f", precision, number);
    text.resize(static_cast<std::size_t>(length));

    if (decimals < 0) {
        const std::size_t n = text.size();
        // Only a number with its two decimals: "inf" and "nan" have no point to cut at.
        if (n >= 3 && text[n - 3] == '.' && text[n - 1] == '0') {
            text.resize(text[n - 2] == '0' ? n - 3 : n - 1);
        }
    }
    // Whatever rounded to zero is written without a sign (-0.004 and -0.0 alike).
    if (!text.empty() && text[0] == '-' &&
        text.find_first_not_of("0.", 1) == std::string::npos) {
        text.erase(0, 1);
    }
    return text;
}

}  // namespace

char* formatDecimal(char* buffer, std::int32_t size, double number, std::int32_t decimals) {
    if (!buffer || size < 1) return buffer;
    const std::string text = uformatedDecimalText(number, decimals);
    const std::size_t room = static_cast<std::size_t>(size) - 1;
    const std::size_t count = text.size() < room ? text.size() : room;
    std::memcpy(buffer, text.data(), count);
    buffer[count] = 0;
    return buffer;
}

bool formatDecimal(Krelthorn::String& text, double number, std::int32_t decimals) {
    const std::string formatted = uformatedDecimalText(number, decimals);
    return text.assignChars(formatted.c_str(), static_cast<Krelthorn::int32>(formatted.size()));
}
