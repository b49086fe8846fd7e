#include "frame/source/gui/gplugcommandhandler.h"

#include "frame/source/base/fmessage.h"
#include "frame/source/gui/gaction.h"
#include "frame/source/gui/grequestdispatch.h"

namespace {

// Any answer that is neither success nor a refusal stands for "not concerned"; so does a
// call that throws.
constexpr Krelthorn::tresult kPlugCommandUnknown = Krelthorn::kResultFalse;

void addPlugCommandRef(Krelthorn::FUnknown* face) noexcept {
    if (!face) return;
    try {
        face->addRef();
    } catch (...) {
    }
}

void releasePlugCommandRef(Krelthorn::FUnknown* face) noexcept {
    if (!face) return;
    try {
        face->release();
    } catch (...) {
    }
}

Krelthorn::tresult callPlugCommand(Krelthorn::ICommandHandler* handler, const char* category,
                                   const char* name, bool checkOnly) noexcept {
    try {
        return handler->interpretCommand(category, name, checkOnly);
    } catch (...) {
        return kPlugCommandUnknown;
    }
}

// The component's editor interface with a reference for the caller, or null.
Krelthorn::IEditorCommandHandler* queryPlugEditorHandler(
    Krelthorn::ICommandHandler* handler) noexcept {
    try {
        void* face = nullptr;
        if (handler->queryInterface(Krelthorn::IEditorCommandHandler::iid, &face) !=
                Krelthorn::kResultOk ||
            !face)
            return nullptr;
        return static_cast<Krelthorn::IEditorCommandHandler*>(face);
    } catch (...) {
        return nullptr;
    }
}

Krelthorn::tresult callPlugEditorCommand(Krelthorn::IEditorCommandHandler* editor,
                                         const char* category, const char* name) noexcept {
    try {
        return editor->editorTakesCommand(category, name);
    } catch (...) {
        return kPlugCommandUnknown;
    }
}

GAction* plugCommandAction(FMessage* message) {
    CmObject* object = message->getObject(GRequestDispatch::kArgAction);
    return object && object->isA("GAction") ? static_cast<GAction*>(object) : nullptr;
}

}  // namespace

CM_DEFINE_CLASS(GPlugCommandHandler, CmObject);

GPlugCommandHandler::GPlugCommandHandler(Krelthorn::ICommandHandler* held) noexcept
    : handler(held) {
    addPlugCommandRef(handler);
}

GPlugCommandHandler::GPlugCommandHandler(const GPlugCommandHandler& other) noexcept
    : CmObject(other), handler(other.handler) {
    addPlugCommandRef(handler);
}

GPlugCommandHandler::~GPlugCommandHandler() { releasePlugCommandRef(handler); }

std::int32_t GPlugCommandHandler::handleMessage(FMessage* message) {
    if (!handler || !message) return 0;
    // The component may remove its handler (and so this wrapper) while it answers.
    CmRef<GPlugCommandHandler> keepAlive = CmRef<GPlugCommandHandler>::share(this);
    const bool interpret = message->hasName(kMsgInterpret);
    const bool check = !interpret && message->hasName(kMsgCanInterpret);
    if (interpret || check) {
        GAction* action = plugCommandAction(message);
        if (!action) return 0;
        const Krelthorn::tresult answer = callPlugCommand(
            handler, action->getCategory().getText(), action->getName().getText(), check);
        if (answer == Krelthorn::kResultOk) return 1;
        if (answer == Krelthorn::kInternalError) return -1;
        return 0;
    }
    if (message->hasName(GRequestDispatch::kMsgEditorCanInterpret)) {
        Krelthorn::IEditorCommandHandler* editor = queryPlugEditorHandler(handler);
        if (!editor) return 0;
        std::int32_t answer = 0;
        if (GAction* action = plugCommandAction(message)) {
            if (callPlugEditorCommand(editor, action->getCategory().getText(),
                                      action->getName().getText()) == Krelthorn::kResultOk)
                answer = 1;
        }
        releasePlugCommandRef(editor);
        return answer;
    }
    return 0;
}
