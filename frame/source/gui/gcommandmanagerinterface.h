#pragma once
// GCommandManagerInterface: the command manager's Krelthorn::ICommandManager, through
// which components register, fire, test and list commands and add their command
// handlers (wrapped in GPlugCommandHandler). Built on a manager, it installs itself as
// the interface that manager answers in its interface query; the program builds one
// for the global manager at start-up, and the host class list's create function for
// ICommandManager::iid answers the global manager's interface.
//
// Threading: fireCommand may be called from any thread. Off the UI thread it posts a
// "MenuSelect" message with its own copies of the category and name texts to this
// object and touches nothing of the manager; the command is looked up and fired when
// the UI thread delivers it. Everything else runs on the UI thread. Every entry is
// guarded: an exception answers kInternalError.

#include <cstdint>
#include <vector>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/icommandmanager.h"

class FHostClassTable;
class GCommandManager;
class GPlugCommandHandler;

class GCommandManagerInterface : public CmObject {
    CM_DECLARE_CLASS_COMMON(GCommandManagerInterface, CmObject)
public:
    // Refused (null): a copy would install itself in the manager a second time.
    CmObject* clone() const override { return nullptr; }

    static constexpr const char* kArgCategory = "Category";
    static constexpr const char* kArgName = "Name";

    // Installs the interface on `manager` (not null, not owned; it must outlive this
    // object).
    explicit GCommandManagerInterface(GCommandManager* manager);
    GCommandManagerInterface(const GCommandManagerInterface&) = delete;
    GCommandManagerInterface& operator=(const GCommandManagerInterface&) = delete;
    // Cancels its posted firings, removes and releases the component handlers it added
    // that are still listed, and uninstalls the interface.
    ~GCommandManagerInterface() override;

    // Not counted.
    Krelthorn::ICommandManager* getInterface() noexcept { return &face; }
    GCommandManager* getManager() const noexcept { return manager; }

    // A posted "MenuSelect" with the texts "Category" and "Name": fires that command
    // (a temporary one when it is not registered); 1. Other messages: 0.
    std::int32_t handleMessage(FMessage* message) override;

    // Registers the create function for ICommandManager::iid with the table.
    static bool registerService(FHostClassTable& table);

private:
    class Face final : public Krelthorn::ICommandManager {
    public:
        explicit Face(GCommandManagerInterface* owner) noexcept : owner(owner) {}
        Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
        Krelthorn::uint32 addRef() override { return 1; }
        Krelthorn::uint32 release() override { return 1; }
        Krelthorn::tresult registerCommand(const char* category, const char* name) override;
        Krelthorn::tresult unregisterCommand(const char* category, const char* name) override;
        Krelthorn::tresult addCommandHandler(Krelthorn::ICommandHandler* handler) override;
        Krelthorn::tresult removeCommandHandler(Krelthorn::ICommandHandler* handler) override;
        Krelthorn::tresult fireCommand(const char* category, const char* name) override;
        Krelthorn::tresult testCommand(const char* category, const char* name) override;
        Krelthorn::int32 countCategories() override;
        Krelthorn::tresult getCategoryName(Krelthorn::int32 categoryIndex,
                                           const char** name) override;
        Krelthorn::int32 indexOfCategory(const char* name) override;
        Krelthorn::tresult getCategoryTitle(Krelthorn::int32 categoryIndex,
                                            const char** title) override;
        Krelthorn::int32 countCommands(Krelthorn::int32 categoryIndex) override;
        Krelthorn::tresult getCommandName(Krelthorn::int32 categoryIndex,
                                          Krelthorn::int32 commandIndex,
                                          const char** name) override;
        Krelthorn::tresult getCommandTitle(Krelthorn::int32 categoryIndex,
                                           Krelthorn::int32 commandIndex,
                                           const char** title) override;
        Krelthorn::int32 indexOfCommand(Krelthorn::int32 categoryIndex,
                                        const char* name) override;
        Krelthorn::tresult getLastCommand(const char** category, const char** name) override;

    private:
        GCommandManagerInterface* owner;
    };

    // On the UI thread: fires the command (or a temporary one) and maps the answer.
    Krelthorn::tresult fireNow(const char* category, const char* name);
    // Posts the firing to the UI thread with copies of the texts.
    Krelthorn::tresult postFire(const char* category, const char* name);

    GCommandManager* manager;
    // The wrappers this object handed to the manager's list (which does not own them).
    std::vector<GPlugCommandHandler*> madeWrappers;
    Face face{this};
};
