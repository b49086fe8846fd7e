#include "frame/source/collect/fconsoleprogress.h"

#include <cstdint>

#include "frame/source/collect/fconsole.h"
#include "frame/source/gui/uintvalue.h"
#include "frame/source/gui/ustringvalue.h"

using Krelthorn::int32;

namespace {

constexpr char progressSpinnerCycle[] = "|/-\\|/-\\";

}  // namespace

FConsoleProgress::FConsoleProgress(FConsole& target, int32 drawStyle, const char* name)
    : console(CmRef<FConsole>::share(&target)),
      style(drawStyle),
      title(name),
      percent(new UIntValue(0, 100)),
      text(new UStringValue) {
    // Nobody edits the text: the program's edit hook (remote controls) has no business
    // with it.
    text->changeFlags(UValue::kNoEditHook, true);
    setProgressValue(percent.get());
    setTextOutput(text.get());
    console->getCursorPosition(origin);
}

FConsoleProgress::~FConsoleProgress() {
    setProgressValue(nullptr);
    setTextOutput(nullptr);
}

const Krelthorn::String& FConsoleProgress::getText() const noexcept { return text->getString(); }

void FConsoleProgress::begin() {
    const bool first = !isActive();
    UProgressHook::begin();
    if (first) draw();
}

void FConsoleProgress::end() {
    if (!isActive()) return;  // an end without begin would unbalance the levels
    UProgressHook::end();
    if (isActive()) return;
    UProgressHook::setProgress(100);
    text->setString(nullptr);
    draw();
}

void FConsoleProgress::setText(const char* newText) {
    UProgressHook::setText(newText);
    draw();
}

void FConsoleProgress::setProgress(std::int32_t value) {
    UProgressHook::setProgress(value);
    draw();
}

void FConsoleProgress::advance(std::int32_t step) {
    UProgressHook::advance(step);
    draw();
}

void FConsoleProgress::draw() {
    const double fraction = getProgress() / 100.0;
    const double shown = fraction * 100.0;
    switch (style) {
        case kBar: {
            console->clearLine(origin.y);
            Krelthorn::Point size;
            console->getSize(size);
            const auto run = static_cast<int32>(size.x * fraction + 0.5);
            console->writeBlocks(run);
            const int32 column = size.x / 2 - 4;
            console->setCursorPosition({column, origin.y});
            const bool inside = column < run;
            if (inside) console->swapColours();
            console->print("%.2f %%", shown);
            if (inside) console->swapColours();
            break;
        }
        case kTextLine:
            console->clearLine(origin.y);
            console->print("(%.2f %%) %s %s...", shown, title.getText(),
                           text->getString().getText());
            break;
        case kSpinner:
            console->setCursorPosition(origin);
            {
                const char one[2] = {progressSpinnerCycle[spinnerStep], 0};
                console->write(one);
            }
            spinnerStep = (spinnerStep + 1) % 8;
            break;
        default:
            break;
    }
}
