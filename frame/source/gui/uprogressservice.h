#pragma once
// Progress reporting of the user interface:
// - UProgressDisplay: what a progress window shows and answers. The progress dialogs
//   (single-step and multi-step) implement it; the hooks and the service report only
//   through it. A UProgressDisplayFactory makes them.
// - The hooks UDialogHook (makes and shows its own window), UStepProgressHook and
//   UProgressAttachHook (report into a window somebody else made).
// - UProgressService: Krelthorn::IProgressService for components, registered in the host
//   class list by a deferred registration.
//
// The program has no progress window yet: until the dialogs install their factory
// (setProgressDisplayFactory) none is set, the service's open answers kNotImplemented
// and a UDialogHook reports like the plain UProgressHook (nothing is shown).
//
// Threading: the UI thread only. Every update keeps the interface alive
// (keepInterfaceAlive), so messages of other windows may be dispatched inside it.

#include <cstdint>
#include <memory>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/fhostclasses.h"
#include "frame/source/base/fstring.h"
#include "frame/source/base/iprogressservice.h"
#include "frame/source/base/uprogresshook.h"

class UIntValue;

// One progress window. The creator holds one reference and gives it back with
// releaseDisplay (UProgressDisplayPtr does so).
class UProgressDisplay {
public:
    // Style bits of a window.
    static constexpr std::int32_t kAnimatedBar = 4;    // length not foreseeable
    static constexpr std::int32_t kTimeEstimate = 0x10;  // shows the remaining time

    // Whether the window has the step line and bar.
    virtual bool isMultiStep() = 0;
    // "progress": the bar of a single-step window, the inner bar of a multi-step one.
    // Never null; the window holds it.
    virtual UIntValue* getProgressValue() = 0;
    // "progressstepbar": the step bar; null in a single-step window.
    virtual UIntValue* getStepValue() = 0;
    // The information line ("info"; a multi-step window has none and shows nothing),
    // then keepInterfaceAlive.
    virtual void setInfo(const char* text) = 0;
    // The step line ("step") of a multi-step window, then keepInterfaceAlive.
    virtual void setStepText(const char* text) = 0;
    // Recomputes the estimate of the remaining time from the bars.
    virtual void updateTimeFromProgress() = 0;
    // The caller's flag that Abort and Escape set (not owned; null: no Abort button).
    virtual void setCancelFlag(bool* flag) = 0;
    // True once the user aborted; stays true.
    virtual bool isAborted() = 0;
    // Switches the bar's animated mode (style bit 4).
    virtual void setAnimated(bool on) = 0;
    // Shows the window (modeless) when hidden.
    virtual void show() = 0;
    // Closes the window; only its owner does, the system's close request is refused.
    virtual void close() = 0;
    // Gives the creator's reference back.
    virtual void releaseDisplay() = 0;

    // The window's named operations, on the values above.
    void setProgressMin(std::int32_t number);
    void setProgressMax(std::int32_t number);
    // The bar's number (pumping), then the time update.
    void setProgress(std::int32_t number);
    void setStepMax(std::int32_t number);
    // The step bar's number, then the time update; nothing in a single-step window.
    void setStep(std::int32_t number);
    // 0 in a single-step window.
    std::int32_t getStep();

protected:
    ~UProgressDisplay() = default;
};

struct UProgressDisplayRelease {
    void operator()(UProgressDisplay* display) const noexcept { display->releaseDisplay(); }
};
using UProgressDisplayPtr = std::unique_ptr<UProgressDisplay, UProgressDisplayRelease>;

// Makes the progress windows.
class UProgressDisplayFactory {
public:
    // A new window, not shown, with one reference for the caller; null when none can be
    // made. A null title is the translated "Progress". A given cancel flag is set to
    // false.
    virtual UProgressDisplay* createProgressDisplay(const char* title, bool* cancelFlag,
                                                    std::int32_t style, bool multiStep) = 0;

protected:
    ~UProgressDisplayFactory() = default;
};

// The program's factory: null until the progress dialogs exist. Not owned.
void setProgressDisplayFactory(UProgressDisplayFactory* factory) noexcept;
UProgressDisplayFactory* getProgressDisplayFactory() noexcept;

// ---------------------------------------------------------------------------------------

// A hook with a window of its own: made at once, shown on the outermost begin, closed
// (and forgotten with the progress value) on the matching end and made again by the
// next outermost begin. Without a window factory it reports like UProgressHook.
class UDialogHook : public UProgressHook {
public:
    UDialogHook(const char* title, std::int32_t style);
    // Closes a window still open.
    ~UDialogHook() override;

    void begin() override;
    void end() override;
    // The information line, and the text output when there is one.
    void setText(const char* text) override;
    // Handed to the window (an Abort button appears) and kept.
    void setCancelFlag(bool* flag) override;
    void setProgress(std::int32_t progress) override;
    void advance(std::int32_t step) override;
    // Stored, and the bar switched to or from its animated mode.
    void setOption(bool on) override;

    // The window while one exists; null otherwise.
    UProgressDisplay* getDisplay() const noexcept { return display.get(); }
    // Whether the user aborted the window that the last outermost end closed.
    bool wasAborted() const noexcept { return aborted; }

private:
    bool openDisplay();
    void closeDisplay();

    Krelthorn::String title;
    bool hasTitle;
    std::int32_t style;
    UProgressDisplayPtr display;
    bool aborted = false;
};

// Reports into a window it did not make (which must outlive the hook): texts to the
// information line; a progress number sets the progress value (the window's bar unless
// the owner attaches another), runs the time update and raises the cancel flag once the
// user aborted; an advance only moves the value.
class UStepProgressHook : public UProgressHook {
public:
    explicit UStepProgressHook(UProgressDisplay* display);

    void setText(const char* text) override;
    void setProgress(std::int32_t progress) override;

private:
    UProgressDisplay* display;
};

// Reports into a window it did not make (which must outlive the hook): into the step
// line and bar of a multi-step window, else into the information line and the bar.
class UProgressAttachHook : public UProgressHook {
public:
    explicit UProgressAttachHook(UProgressDisplay* display);

    void setText(const char* text) override;
    void setProgress(std::int32_t progress) override;
    void advance(std::int32_t step) override;

private:
    UProgressDisplay* display;
};

// ---------------------------------------------------------------------------------------

// Krelthorn::IProgressService over one window that the service owns. Its class identifier
// in the host class list is the interface identifier. Every entry is
// noexcept and answers kInternalError for an unexpected failure.
class UProgressService : public CmObject, public Krelthorn::IProgressService {
    CM_DECLARE_CLASS(UProgressService, CmObject)
public:
    UProgressService();
    // A copy starts without a window: the window belongs to the service that opened it.
    UProgressService(const UProgressService& other);
    UProgressService& operator=(const UProgressService&) = delete;
    // Closes and releases a window still open.
    ~UProgressService() override;

    // IProgressService answers the interface; other identifiers go to CmObject.
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    Krelthorn::uint32 addRef() override { return addRefCount(); }
    Krelthorn::uint32 release() override { return releaseCount(); }

    // Without a window factory in the program: kNotImplemented, nothing opened.
    Krelthorn::tresult open(Krelthorn::int32 kind, const char* title,
                            bool* cancelFlag) noexcept override;
    Krelthorn::tresult setMin(Krelthorn::int32 value) noexcept override;
    Krelthorn::tresult setMax(Krelthorn::int32 value) noexcept override;
    Krelthorn::tresult setValue(Krelthorn::int32 value) noexcept override;
    Krelthorn::tresult setText(const char* text) noexcept override;
    Krelthorn::tresult setInnerMax(Krelthorn::int32 value) noexcept override;
    Krelthorn::tresult advance(Krelthorn::int32 delta) noexcept override;
    Krelthorn::tresult setInnerText(const char* text) noexcept override;
    Krelthorn::tresult show() noexcept override;
    Krelthorn::tresult close() noexcept override;

    UProgressDisplay* getDisplay() const noexcept { return display.get(); }
    bool isMultiStep() const noexcept { return multiStep; }

private:
    // The bar setMin, setMax and setValue address.
    UIntValue* outerValue() const;

    UProgressDisplayPtr display;
    bool multiStep = false;
};

// Enters the service's create function into a host class list; the program's deferred
// registrations do so for the program's list.
bool registerProgressService(FHostClassTable& table);
