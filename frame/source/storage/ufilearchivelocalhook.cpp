#include "frame/source/storage/ufilearchivelocalhook.h"

bool UProgressProxyHook::isActive() {
    return outer ? outer->isActive() : UProgressHook::isActive();
}

bool UProgressProxyHook::isCanceled() {
    return outer ? outer->isCanceled() : UProgressHook::isCanceled();
}

void UProgressProxyHook::begin() {
    if (outer) {
        outer->begin();
    } else {
        UProgressHook::begin();
    }
}

void UProgressProxyHook::end() {
    if (outer) {
        outer->end();
    } else {
        UProgressHook::end();
    }
}

void UProgressProxyHook::setText(const char* text) {
    if (outer) {
        outer->setText(text);
    } else {
        UProgressHook::setText(text);
    }
}

void UProgressProxyHook::setCancelFlag(bool* flag) {
    if (outer) {
        outer->setCancelFlag(flag);
    } else {
        UProgressHook::setCancelFlag(flag);
    }
}

bool* UProgressProxyHook::getCancelFlag() {
    return outer ? outer->getCancelFlag() : UProgressHook::getCancelFlag();
}

void UProgressProxyHook::setMinimum(std::int32_t minimum) {
    if (outer) {
        outer->setMinimum(minimum);
    } else {
        UProgressHook::setMinimum(minimum);
    }
}

void UProgressProxyHook::setMaximum(std::int32_t maximum) {
    if (outer) {
        outer->setMaximum(maximum);
    } else {
        UProgressHook::setMaximum(maximum);
    }
}

void UProgressProxyHook::setProgress(std::int32_t progress) {
    if (outer) {
        outer->setProgress(progress);
    } else {
        UProgressHook::setProgress(progress);
    }
}

std::int32_t UProgressProxyHook::getProgress() {
    return outer ? outer->getProgress() : UProgressHook::getProgress();
}

void UProgressProxyHook::advance(std::int32_t step) {
    if (outer) {
        outer->advance(step);
    } else {
        UProgressHook::advance(step);
    }
}

void UProgressProxyHook::setOption(bool on) {
    if (outer) {
        outer->setOption(on);
    } else {
        UProgressHook::setOption(on);
    }
}

bool UProgressProxyHook::getOption() {
    return outer ? outer->getOption() : UProgressHook::getOption();
}

std::int32_t UProgressProxyHook::getScale() {
    return outer ? outer->getScale() : UProgressHook::getScale();
}

UFileArchiveLocalHook::UFileArchiveLocalHook(UProgressHook* outer)
    : UProgressProxyHook(outer), base(outer ? outer->getProgress() : 0) {}

void UFileArchiveLocalHook::setText(const char*) {}

void UFileArchiveLocalHook::setMinimum(std::int32_t) {}

void UFileArchiveLocalHook::setMaximum(std::int32_t) {}

void UFileArchiveLocalHook::setProgress(std::int32_t progress) {
    // The sum wraps like the outer hook's own 32-bit counter would, without undefined
    // overflow.
    const auto sum = static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(progress);
    UProgressProxyHook::setProgress(static_cast<std::int32_t>(sum));
}

std::int32_t UFileArchiveLocalHook::getProgress() {
    const auto difference = static_cast<std::uint32_t>(UProgressProxyHook::getProgress()) -
                            static_cast<std::uint32_t>(base);
    return static_cast<std::int32_t>(difference);
}
