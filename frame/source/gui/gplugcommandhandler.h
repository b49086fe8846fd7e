#pragma once
// GPlugCommandHandler: puts a component's command handler (Krelthorn::ICommandHandler)
// into the command manager's handler list, so that the focus chain asks it. It turns
// "Interpret" and "CanInterpret" into ICommandHandler::interpretCommand and
// "EditorCanInterpret" into the component's IEditorCommandHandler.
//
// Holds the handler with a reference of its own, released with the wrapper. Every call
// into the component is guarded: a call that throws counts as not concerned.
//
// Threading: UI thread, like the dispatch.

#include <cstdint>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/icommandmanager.h"

class GPlugCommandHandler : public CmObject {
    CM_DECLARE_CLASS(GPlugCommandHandler, CmObject)
public:
    // Without a handler: answers every message with 0.
    GPlugCommandHandler() noexcept = default;
    // Adds a reference to the handler (null allowed).
    explicit GPlugCommandHandler(Krelthorn::ICommandHandler* handler) noexcept;
    // Another wrapper with its own reference to the same handler.
    GPlugCommandHandler(const GPlugCommandHandler& other) noexcept;
    GPlugCommandHandler& operator=(const GPlugCommandHandler&) = delete;
    ~GPlugCommandHandler() override;

    // Not counted for the caller.
    Krelthorn::ICommandHandler* getHandler() const noexcept { return handler; }

    // "Interpret" / "CanInterpret": the handler's answer 0 gives 1, kInternalError -1,
    // anything else 0. "EditorCanInterpret": 1 when the component's editor takes the
    // command, else 0. Other messages and messages without an "Action": 0.
    std::int32_t handleMessage(FMessage* message) override;

private:
    Krelthorn::ICommandHandler* handler = nullptr;
};
