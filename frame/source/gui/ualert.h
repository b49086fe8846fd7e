#pragma once
// Alerts: the program's one way of showing a short message with up to three buttons and
// waiting for the user's choice, from any thread.
//
// UAlert::warning and UAlert::ask answer 1, 2 or 3 for the pressed button (in argument
// order, left to right) and 0 when the alert was closed without one. Until the view
// layer exists the alert shows through the display's message box
// (platform/ui/uidialogs.h).
//
// Threading:
// - On the UI thread the alert runs at once, with the idle pass blocked and the wait
//   cursor hidden while it shows.
// - Another thread hands the request to the UI thread (UUIThreadCall, a posted "alert"
//   message) and blocks until it is answered. The request carries copies of the texts,
//   so nothing of the caller is touched after the call returns. The wait ends with 0
//   when the posted message is dropped (cancelled, or the messenger goes away) or when
//   the UI controller ends before answering; the caller must not hold locks the UI
//   thread needs meanwhile.
// - While no UI controller exists (start-up, shut-down, tools without one) there is no
//   loop to hand over to: the alert shows on the calling thread.
// - An audio thread (Platform::isAudioThread) is refused at once with 0: it must never
//   wait for a user.

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/ftypes.h"
#include "frame/source/base/funknown.h"
#include "frame/source/base/ialertservice.h"

class FMessage;
struct UAlertHandOver;

class UAlert {
public:
    // The kind codes the hand-over carries.
    static constexpr Krelthorn::int32 kKindQuestion = 0;
    static constexpr Krelthorn::int32 kKindWarning = 1;

    // Every argument after the message may be null; a null first button shows the
    // translated "OK". With `dontShowAgain` the flag is set to false and the alert shows
    // the check box "Do not show this message again", whose state it writes there (also
    // when the alert then answers 0).
    static Krelthorn::int32 warning(const char* message, const char* button1 = nullptr,
                                    const char* button2 = nullptr, const char* button3 = nullptr,
                                    bool* dontShowAgain = nullptr);
    static Krelthorn::int32 ask(const char* message, const char* button1 = nullptr,
                                const char* button2 = nullptr, const char* button3 = nullptr,
                                bool* dontShowAgain = nullptr);

    // The hand-over itself, for threads other than the UI thread (on the UI thread they
    // run the alert at once). A warning passes no check box on: its flag stays as it
    // was; a question passes it on.
    static Krelthorn::int32 askFromThread(const char* message, const char* button1,
                                          const char* button2, const char* button3,
                                          bool* dontShowAgain);
    static Krelthorn::int32 warningFromThread(const char* message, const char* button1,
                                              const char* button2, const char* button3,
                                              bool* dontShowAgain);

    UAlert() = delete;

private:
    static Krelthorn::int32 handOver(Krelthorn::int32 kind, const char* message,
                                     const char* button1, const char* button2,
                                     const char* button3, bool* dontShowAgain);
    // Shows the alert on the calling thread.
    static Krelthorn::int32 showHere(const char* message, const char* button1,
                                     const char* button2, const char* button3,
                                     bool* dontShowAgain);
};

// The arguments of one alert on their way to the UI thread, owned by the posted message
// (object argument "params"). Texts are copies. When it is released without having been
// answered (its message dropped), it ends the waiting caller's wait with 0.
//
// Threading: made by the calling thread, then touched only by the thread that delivers
// its message.
class UAlertRequest : public CmObject {
    CM_DECLARE_CLASS_COMMON(UAlertRequest, CmObject)
public:
    // A warning without texts (what the create function makes).
    UAlertRequest() = default;
    // `withCheckBox` asks for the do-not-show-again check box, starting as `checked`.
    UAlertRequest(Krelthorn::int32 kind, const char* message, const char* button1,
                  const char* button2, const char* button3, bool withCheckBox, bool checked);
    // Copies the texts; the copy answers nobody.
    UAlertRequest(const UAlertRequest& other);
    UAlertRequest& operator=(const UAlertRequest&) = delete;
    ~UAlertRequest() override;
    CmObject* clone() const override { return new UAlertRequest(*this); }

    Krelthorn::int32 getKind() const noexcept { return kind; }
    const char* getMessage() const noexcept { return message.c_str(); }
    // Null for an absent button; index 0 to 2.
    const char* getButton(int index) const noexcept;
    bool hasCheckBox() const noexcept { return withCheckBox; }
    bool isChecked() const noexcept { return checked; }

private:
    friend class UUIThreadCall;

    Krelthorn::int32 kind = UAlert::kKindWarning;
    std::string message;
    std::array<std::optional<std::string>, 3> buttons;
    bool withCheckBox = false;
    bool checked = false;
    std::shared_ptr<UAlertHandOver> handOver;  // the waiting caller's, when posted
};

// The receiver and rendezvous of one handed-over alert: lives on the calling thread's
// stack for one call. runAlert posts "alert" to it through gMessenger and waits; the UI
// thread's delivery runs the alert in handleMessage and hands the answer back.
//
// Threading: runAlert on the calling thread (on the UI thread it runs the alert at once
// instead of waiting for itself); handleMessage on the delivering thread. The destructor takes back whatever
// is still queued for it (waiting for a handler that runs), so it is never reached
// afterwards.
class UUIThreadCall : public CmObject {
    CM_DECLARE_CLASS_COMMON(UUIThreadCall, CmObject)
public:
    // Refused (null): a copy would share the caller's rendezvous.
    CmObject* clone() const override { return nullptr; }

    UUIThreadCall();
    UUIThreadCall(const UUIThreadCall&) = delete;
    UUIThreadCall& operator=(const UUIThreadCall&) = delete;
    ~UUIThreadCall() override;

    // Posts the request (taking it over) and waits for the answer: the alert's result,
    // or 0 when the message was dropped, the UI controller ended first or there is no
    // messenger. One call at a time.
    Krelthorn::int32 runAlert(UAlertRequest* request);
    // Whether the last runAlert was answered by the UI thread (not dropped).
    bool wasAnswered() const;
    // The check box's state as the answered alert left it.
    bool getCheckBoxState() const;
    Krelthorn::int32 getResult() const;

    // "alert" with a "params" request runs the alert and hands the answer over: 1. Any
    // other message: 0, nothing handed over.
    std::int32_t handleMessage(FMessage* message) override;

private:
    std::shared_ptr<UAlertHandOver> rendezvous;
};

// The alert offered to other modules and plug-ins. One static instance; adding and
// releasing references do nothing and answer 1. Registered (a deferred registration,
// run when the application object is made) in the host class list under its class
// identifier, IAlertService::iid.
//
// Threading: as UAlert.
class UAlertService final : public Krelthorn::IAlertService {
public:
    static UAlertService& instance() noexcept;

    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) noexcept override;
    Krelthorn::uint32 addRef() noexcept override { return 1; }
    Krelthorn::uint32 release() noexcept override { return 1; }
    Krelthorn::int32 warning(const char* message, const char* button1, const char* button2,
                             const char* button3) noexcept override;
    Krelthorn::int32 ask(const char* message, const char* button1, const char* button2,
                         const char* button3, bool* dontShowAgain) noexcept override;

    // The create function registered for the identifier: the instance.
    static Krelthorn::FUnknown* createInstance() noexcept;
    // The deferred registration step: registers createInstance in the program's host
    // class list.
    static void registerService();

private:
    UAlertService() = default;
};
