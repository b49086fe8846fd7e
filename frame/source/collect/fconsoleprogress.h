#pragma once
// FConsoleProgress: a progress hook that draws on a console, as a bar (style 0), a line
// of text (style 1) or a spinner (style 2), at the place where the console's cursor was
// when the hook was made. Progress is a value from 0 to 100 (per cent); the text is the
// operation's current step.
//
// The progress is an integer value from 0 to 100 (per cent) and the text a text value,
// both made by the hook and attached to it as its progress value and text output; others
// may watch them as dependents.
//
// Threading: drive the hook on the console's thread; every operation that changes
// what is shown redraws at once. The cancel flag may be set from anywhere (see
// UProgressHook).

#include "frame/source/base/cmobject.h"
#include "frame/source/base/fstring.h"
#include "frame/source/base/point.h"
#include "frame/source/base/uprogresshook.h"

class FConsole;
class UIntValue;
class UStringValue;

class FConsoleProgress : public UProgressHook {
public:
    enum Style : Krelthorn::int32 { kBar = 0, kTextLine = 1, kSpinner = 2 };

    // Keeps a reference to the console for its lifetime and remembers its cursor
    // position.
    FConsoleProgress(FConsole& console, Krelthorn::int32 style, const char* title);

    ~FConsoleProgress() override;

    // Each does the base work on the values, then redraws.
    // Only the first of nested begins draws.
    void begin() override;
    // When the last level ends: progress 100, no text, drawn.
    void end() override;
    void setText(const char* text) override;
    // Kept within 0 .. 100 by the value.
    void setProgress(std::int32_t progress) override;
    void advance(std::int32_t step) override;

    const Krelthorn::String& getText() const noexcept;

private:
    void draw();

    CmRef<FConsole> console;
    Krelthorn::int32 style;
    Krelthorn::String title;
    CmRef<UIntValue> percent;
    CmRef<UStringValue> text;
    Krelthorn::Point origin;
    Krelthorn::int32 spinnerStep = 0;
};
