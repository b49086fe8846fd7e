#pragma once
// The program's one way to show a warning to the user: a short text the user should
// see but need not answer ("Could not export song.txt"). Until the program has its
// alert service the default writes the text as one line to standard error; the alert
// service, and tests that capture what would be shown, install a sink instead.
//
// Callers translate their texts before showing them.
//
// Threading: any thread may show a warning or install a sink; the sink is called on
// the showing thread and must be safe there.

using FWarningSink = void (*)(const char* text);

// Hands the text (null counts as "") to the installed sink, or to standard error.
void showWarning(const char* text);

// Installs a sink (null restores standard error) and returns the one it replaces.
FWarningSink setWarningSink(FWarningSink sink) noexcept;
