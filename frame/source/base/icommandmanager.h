#pragma once
// Krelthorn::ICommandManager: the program's command manager as components see it, and
// the two interfaces a component implements to take part in the focus chain:
// ICommandHandler (performs or tests a command by category and name) and
// IEditorCommandHandler (claims a command meant for an editor).
//
// The slot order after the three operations of FUnknown and the argument types are
// binary interface with plug-in libraries: do not change them.
//
// Results: kResultOk, kResultFalse, kInternalError, kInvalidArgument. Texts are plain
// character strings in the program's code page; texts handed out point into the
// manager's own objects and stay valid while the command or category exists.
//
// Threading: fireCommand may be called from any thread; everything else on the UI
// thread.

#include "frame/source/base/ftypes.h"
#include "frame/source/base/funknown.h"

namespace Krelthorn {

// A component's command handler. Slot order after the three of FUnknown:
// interpretCommand.
class ICommandHandler : public FUnknown {
public:
    // kResultOk when the component performs the command (with `checkOnly`, when it
    // could), kInternalError to refuse it, anything else when it does not know it.
    virtual tresult interpretCommand(const char* category, const char* name,
                                     bool checkOnly) = 0;

    static constexpr TUID iid = KRELTHORN_UID(0x392184E0, 0x6F5F4575, 0x8954FC00, 0xA3DE5745);

protected:
    ~ICommandHandler() = default;
};

// Queried from a component's ICommandHandler. Slot order after the three of FUnknown:
// editorTakesCommand.
class IEditorCommandHandler : public FUnknown {
public:
    // kResultOk when the component's editor takes the command over.
    virtual tresult editorTakesCommand(const char* category, const char* name) = 0;

    static constexpr TUID iid = KRELTHORN_UID(0xE08DAF77, 0x2CE5409A, 0xB7D58995, 0x7E3B7802);

protected:
    ~IEditorCommandHandler() = default;
};

// Slot order after the three of FUnknown is the declaration order. addRef and release
// do nothing: the manager lives as long as the program.
class ICommandManager : public FUnknown {
public:
    // Finds or creates the command; it can never be disabled afterwards. kResultFalse
    // when there is no command (the manager is frozen).
    virtual tresult registerCommand(const char* category, const char* name) = 0;
    virtual tresult unregisterCommand(const char* category, const char* name) = 0;
    // The manager keeps a reference to the handler until it is removed.
    virtual tresult addCommandHandler(ICommandHandler* handler) = 0;
    // kResultFalse when the handler is not registered.
    virtual tresult removeCommandHandler(ICommandHandler* handler) = 0;
    // On the UI thread: kResultOk when the command was performed, kInternalError when
    // it was refused, kResultFalse otherwise. From any other thread the command is
    // queued for the UI thread and the answer is kResultOk.
    virtual tresult fireCommand(const char* category, const char* name) = 0;
    // kResultOk when the command can fire now, else kResultFalse.
    virtual tresult testCommand(const char* category, const char* name) = 0;
    virtual int32 countCategories() = 0;
    // kInvalidArgument for a bad index or a null out-parameter.
    virtual tresult getCategoryName(int32 categoryIndex, const char** name) = 0;
    // -1 when there is none.
    virtual int32 indexOfCategory(const char* name) = 0;
    virtual tresult getCategoryTitle(int32 categoryIndex, const char** title) = 0;
    // -1 for a bad index.
    virtual int32 countCommands(int32 categoryIndex) = 0;
    virtual tresult getCommandName(int32 categoryIndex, int32 commandIndex,
                                   const char** name) = 0;
    virtual tresult getCommandTitle(int32 categoryIndex, int32 commandIndex,
                                    const char** title) = 0;
    // -1 when there is none; kInvalidArgument for a bad category index or a null name.
    virtual int32 indexOfCommand(int32 categoryIndex, const char* name) = 0;
    // kResultFalse when no command has fired yet; kInvalidArgument for a null
    // out-parameter.
    virtual tresult getLastCommand(const char** category, const char** name) = 0;

    static constexpr TUID iid = KRELTHORN_UID(0xD76E77B8, 0x06D541E6, 0xBFBED8D0, 0x19400F9B);

protected:
    ~ICommandManager() = default;
};

}  // namespace Krelthorn
