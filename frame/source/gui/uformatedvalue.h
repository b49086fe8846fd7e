#pragma once
// Number formatting shared by the values' text forms and the lists that show technical
// quantities.
//
// Threading: plain functions without shared state; any thread.

#include <cstdint>

#include "frame/source/base/fstring.h"

// A decimal number with a given number of decimals. Decimals below 0: two decimals,
// of which trailing zeros are dropped (with the point when both are zero: 12.00 gives
// "12", 12.50 gives "12.5"). Otherwise exactly that many decimals. A negative number
// that would print as zero prints as positive zero ("0.00", never "-0.00").
//
// The buffer form writes at most size - 1 characters and a terminating zero (nothing
// for a null buffer or a size below 1) and answers the buffer.
char* formatDecimal(char* buffer, std::int32_t size, double number, std::int32_t decimals);
// Replaces the text; false, with the text unchanged, when it cannot grow.
bool formatDecimal(Krelthorn::String& text, double number, std::int32_t decimals);
