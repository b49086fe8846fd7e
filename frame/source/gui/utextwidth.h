#pragma once
// The pixel width of a text in one of the default colour scheme's fonts, for code that
// sizes columns and cells before anything is drawn.
//
// Measuring needs the text-drawing layer, which installs its measurer at start-up. Until
// one is installed (and in programs without a display) every text measures 0 pixels,
// so callers fall back to their fixed margins.
//
// Threading: the measurer is installed once at start-up; measuring runs on the UI
// thread.

#include <cstdint>

// Answers the width in pixels of `text` in the scheme's font number `schemeFont`, made
// bold when asked. Never handed a null text.
using UTextWidthMeasurer = std::int32_t (*)(const char* text, std::int32_t schemeFont, bool bold);

// Null uninstalls.
void setTextWidthMeasurer(UTextWidthMeasurer measurer) noexcept;
UTextWidthMeasurer getTextWidthMeasurer() noexcept;

// The installed measurer's answer (a negative answer counts as 0); 0 for a null or
// empty text and while none is installed.
std::int32_t measureSchemeTextWidth(const char* text, std::int32_t schemeFont, bool bold);
