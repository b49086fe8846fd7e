#pragma once
// QesHostContext: the host context that plug-in objects of the QES plug-in interface
// receive in their initialize call. It answers the QES host application interface and
// lets the context installed before it answer everything first, so that a plug-in sees
// the framework's own host interfaces and the QES one through a single pointer.
//
// The program-wide host context is a single pointer, by default the framework's host
// application object (UHostApplication); install() puts the QES context in its place.
//
// Threading: installed once at start-up on the UI thread, before any plug-in library is
// loaded; queried from whatever thread a plug-in calls on. The object is never counted
// and never deleted.

#include "frame/source/base/ftypes.h"
#include "frame/source/base/funknown.h"

// ---- plug-in interfaces ----
// Slot order after the three operations of FUnknown and the argument types are binary
// interface with plug-in libraries: do not change them.
namespace Krelthorn::Qes {

class IHostApplication : public FUnknown {
public:
    static constexpr int32 kNameSize = 128;

    // The program's name into a buffer of kNameSize UTF-16 characters, terminated.
    virtual tresult getName(char16_t* name) = 0;
    // A new host object of the class `cid`, asked for `interfaceId`.
    virtual tresult createInstance(TUID cid, TUID interfaceId, void** obj) = 0;

    static constexpr TUID iid = KRELTHORN_UID(0xF78C7132, 0xD50D4287, 0x88811663, 0x634D31B5);

protected:
    ~IHostApplication() = default;
};

// The id under which the host creates messages.
inline constexpr TUID kMessageClassId =
    KRELTHORN_UID(0x98CEF288, 0x7D834015, 0x9584FE6E, 0xEA68644D);

}  // namespace Krelthorn::Qes
// ---- end of plug-in interfaces ----

// The program-wide host context (borrowed, never null): the framework's host application
// object until another context is installed.
Krelthorn::FUnknown* getProgramHostContext() noexcept;
// Makes `context` the program-wide host context (null goes back to the framework's) and
// answers the one it replaces.
Krelthorn::FUnknown* setProgramHostContext(Krelthorn::FUnknown* context) noexcept;

class QesHostContext : public Krelthorn::Qes::IHostApplication {
public:
    QesHostContext() noexcept = default;
    QesHostContext(const QesHostContext&) = delete;
    QesHostContext& operator=(const QesHostContext&) = delete;
    virtual ~QesHostContext() = default;

    // The program's one object; made on first use, never destroyed.
    static QesHostContext& program();

    // Keeps the current program-wide context as previous and becomes the program-wide
    // context. Installing an object that already is the program-wide context changes
    // nothing (it would become its own previous and query itself for ever).
    void install() noexcept;
    // The context installed before; null before install.
    Krelthorn::FUnknown* getPrevious() const noexcept { return previous; }

    // FUnknown: the previous context's answer when it has the interface; else this
    // object for the QES host application id, and kNoInterface with a null result for
    // any other id. Not counted: addRef and release answer 1.
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) noexcept override;
    Krelthorn::uint32 addRef() noexcept override { return 1; }
    Krelthorn::uint32 release() noexcept override { return 1; }

    // The application's name (as the host application object reports it), cut to 127
    // characters and terminated. kInvalidArgument for a null buffer.
    Krelthorn::tresult getName(char16_t* name) noexcept override;
    // Messages are not made here yet: every class id answers kResultFalse and leaves
    // the pointer untouched.
    Krelthorn::tresult createInstance(Krelthorn::TUID cid, Krelthorn::TUID interfaceId,
                                      void** obj) noexcept override;

private:
    Krelthorn::FUnknown* previous = nullptr;
};
