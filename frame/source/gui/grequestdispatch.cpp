#include "frame/source/gui/grequestdispatch.h"

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/fmessage.h"
#include "frame/source/base/fmessenger.h"
#include "frame/source/gui/gaction.h"
#include "frame/source/gui/gcommandmanager.h"

namespace {

UDesktopPlanes* gRequestDesktop = nullptr;
CmObject* gRequestApplication = nullptr;

std::int32_t askRequestWindow(UDesktopPlanes* desktop, std::int32_t plane, FMessage* message) {
    CmObject* window = desktop->getFirstWindowOfPlane(plane);
    return window ? window->handleMessage(message) : 0;
}

// Whether posted-message delivery is locked.
bool isDispatchLocked() noexcept { return gMessenger && gMessenger->isBlocked(); }

std::int32_t dispatchActionMessage(const char* messageName, GAction* action) {
    CmRef<FMessage> message(new FMessage(messageName));
    message->setObject(GRequestDispatch::kArgAction, action, false);
    return dispatchRequest(message.get());
}

}  // namespace

namespace GRequestDispatch {

void setDesktop(UDesktopPlanes* desktop) noexcept { gRequestDesktop = desktop; }
UDesktopPlanes* getDesktop() noexcept { return gRequestDesktop; }
void setApplication(CmObject* application) noexcept { gRequestApplication = application; }
CmObject* getApplication() noexcept { return gRequestApplication; }

}  // namespace GRequestDispatch

std::int32_t dispatchRequest(FMessage* message) {
    if (!message) return 0;
    if (UDesktopPlanes* desktop = gRequestDesktop) {
        // A modal window answers alone, whatever it answers.
        if (CmObject* modal = desktop->getFirstWindowOfPlane(GRequestDispatch::kPlaneModal))
            return modal->handleMessage(message);
        for (const std::int32_t plane :
             {GRequestDispatch::kPlanePopup, GRequestDispatch::kPlanePanel,
              GRequestDispatch::kPlaneDocument}) {
            if (const std::int32_t answer = askRequestWindow(desktop, plane, message))
                return answer;
        }
    }
    if (GCommandManager* manager = GCommandManager::global()) {
        // By index: a handler may take itself out of the list while it answers.
        const CmLinkedList& handlers = manager->getCommandHandlers();
        for (std::int32_t index = 0;;) {
            CmObject* handler = handlers.at(index);
            if (!handler) break;
            if (const std::int32_t answer = handler->handleMessage(message)) return answer;
            // When it left, the next handler has moved up into its place.
            if (handlers.at(index) == handler) ++index;
        }
    }
    return gRequestApplication ? gRequestApplication->handleMessage(message) : 0;
}

std::int32_t interpretAction(GAction* action) {
    if (isDispatchLocked()) return -1;
    return dispatchActionMessage(kMsgInterpret, action);
}

bool canInterpretAction(GAction* action) {
    return dispatchActionMessage(kMsgCanInterpret, action) > 0;
}
