#pragma once
// Request dispatch along the focus chain: a GAction is offered as "Interpret" or
// "CanInterpret" to the frontmost modal window alone when there is one, else to the
// frontmost pop-up, panel and document window, then to the global command manager's
// handlers in list order, and last to the application, until one answers non-zero.
// Answers: greater than 0 handled (can be done), negative refused, 0 not concerned.
//
// The chain is evaluated afresh for every request. The desktop and the application are
// seams: until the window layer and the shell exist they stay unset, so the chain is
// the handlers only.
//
// Threading: UI thread only; the dispatch is synchronous. Other threads post instead.

#include <cstdint>

#include "frame/source/base/cmobject.h"

class FMessage;
class GAction;

// What the dispatch needs of the desktop: the front window of a window plane (0 pop-ups,
// 1 modal windows, 2 panels, 3 full-screen windows, 4 document windows), or null.
class UDesktopPlanes {
public:
    virtual CmObject* getFirstWindowOfPlane(std::int32_t plane) = 0;

protected:
    ~UDesktopPlanes() = default;
};

namespace GRequestDispatch {

inline constexpr const char* kMsgEditorCanInterpret = "EditorCanInterpret";
inline constexpr const char* kArgAction = "Action";

inline constexpr std::int32_t kPlanePopup = 0;
inline constexpr std::int32_t kPlaneModal = 1;
inline constexpr std::int32_t kPlanePanel = 2;
inline constexpr std::int32_t kPlaneFullScreen = 3;
inline constexpr std::int32_t kPlaneDocument = 4;

// The desktop whose windows head the chain; null (the default) for none. Not owned.
void setDesktop(UDesktopPlanes* desktop) noexcept;
UDesktopPlanes* getDesktop() noexcept;
// The application object that ends the chain; null (the default) for none. Not owned.
void setApplication(CmObject* application) noexcept;
CmObject* getApplication() noexcept;

}  // namespace GRequestDispatch

// Walks the chain with the message, which stays the caller's; the first non-zero answer.
std::int32_t dispatchRequest(FMessage* message);
// Performs a request: -1 while the messenger's dispatch lock is set (the lock is left
// as it is), else the chain's answer to "Interpret". The action stays the caller's.
std::int32_t interpretAction(GAction* action);
// Whether someone can perform the request now: the chain's answer to "CanInterpret" is
// greater than 0. Does not look at the dispatch lock.
bool canInterpretAction(GAction* action);
