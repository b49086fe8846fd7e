#pragma once
// UProgressProxyHook: a progress hook that hands every operation on to an outer hook,
// so that a step of a long operation can report through the hook of the whole.
// Without an outer hook it behaves as the base hook.
//
// UFileArchiveLocalHook: the proxy a file archive puts around the caller's hook while
// it processes one entry of many. Positions are relative to the outer position at the
// moment the local hook was made, so the entry's own copy can count from 0 while the
// outer bar keeps growing; the entry's text and range are not passed on (the outer
// operation owns them).
//
// Threading: as UProgressHook; the outer hook must outlive the proxy.

#include <cstdint>

#include "frame/source/base/uprogresshook.h"

class UProgressProxyHook : public UProgressHook {
public:
    explicit UProgressProxyHook(UProgressHook* outer) noexcept : outer(outer) {}

    bool isActive() override;
    bool isCanceled() override;
    void begin() override;
    void end() override;
    void setText(const char* text) override;
    void setCancelFlag(bool* flag) override;
    bool* getCancelFlag() override;
    void setMinimum(std::int32_t minimum) override;
    void setMaximum(std::int32_t maximum) override;
    void setProgress(std::int32_t progress) override;
    std::int32_t getProgress() override;
    void advance(std::int32_t step) override;
    void setOption(bool on) override;
    bool getOption() override;
    std::int32_t getScale() override;

    UProgressHook* getOuter() const noexcept { return outer; }

protected:
    UProgressHook* outer;
};

class UFileArchiveLocalHook : public UProgressProxyHook {
public:
    // The base is the outer hook's position now (0 without an outer hook).
    explicit UFileArchiveLocalHook(UProgressHook* outer);

    // Dropped: the outer operation shows its own text and range.
    void setText(const char* text) override;
    void setMinimum(std::int32_t minimum) override;
    void setMaximum(std::int32_t maximum) override;
    // base + progress on the outer hook.
    void setProgress(std::int32_t progress) override;
    // The outer position - base.
    std::int32_t getProgress() override;

    std::int32_t getBase() const noexcept { return base; }

private:
    std::int32_t base;
};
