#include "frame/source/collect/fconsoleprogress.h"

#include <algorithm>
#include <cstdint>

#include "frame/source/collect/fconsole.h"

using Krelthorn::int32;

namespace {

constexpr char progressSpinnerCycle[] = "|/-\\|/-\\";

}  // namespace

FConsoleProgress::FConsoleProgress(FConsole& target, int32 drawStyle, const char* name)
    : console(CmRef<FConsole>::share(&target)), style(drawStyle), title(name) {
    console->getCursorPosition(origin);
}

void FConsoleProgress::begin() {
    const bool first = !isActive();
    UProgressHook::begin();
    if (first) draw();
}

void FConsoleProgress::end() {
    if (!isActive()) return;  // an end without begin would unbalance the levels
    UProgressHook::end();
    if (isActive()) return;
    progress = 100;
    text = Krelthorn::String();
    draw();
}

void FConsoleProgress::setText(const char* newText) {
    text = Krelthorn::String(newText);
    draw();
}

void FConsoleProgress::setProgress(std::int32_t value) {
    progress = std::clamp(value, 0, 100);
    draw();
}

void FConsoleProgress::advance(std::int32_t step) {
    const std::int64_t next = static_cast<std::int64_t>(progress) + step;
    progress = static_cast<int32>(std::clamp<std::int64_t>(next, 0, 100));
    draw();
}

void FConsoleProgress::draw() {
    const double fraction = progress / 100.0;
    const double percent = fraction * 100.0;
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
            console->print("%.2f %%", percent);
            if (inside) console->swapColours();
            break;
        }
        case kTextLine:
            console->clearLine(origin.y);
            console->print("(%.2f %%) %s %s...", percent, title.getText(), text.getText());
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
