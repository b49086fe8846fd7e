#pragma once
// The command system: GCommand (a request named by category and name, with its display
// text, default keys and enabled state), GCommandCategory (the commands of one
// category), GKeyCommand (one key binding) and GCommandManager, which knows every
// command and binding of the program, turns key strokes into fired commands and holds
// the command handlers that the focus chain asks after the windows.
//
// Firing a command builds a GAction of the same category and name and offers it to the
// focus chain with "Interpret"; inside the UI controller's idle pass it is posted to
// the global manager as "PerformAction" instead, and performed at the next delivery.
//
// Threading: UI thread only, every class and operation of this header. The manager
// has no locks; components that fire commands from other threads post a message.

#include <cstdint>
#include <vector>

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/cmobject.h"
#include "frame/source/base/cmorderedarray.h"
#include "frame/source/base/fstring.h"
#include "frame/source/gui/ukeycode.h"

class CmContainer;
class FMessage;
class GCommandManager;
class GMacroCommand;
class UMenu;

// One command. Reference counted; a category's list owns the registered ones.
class GCommand : public CmObject {
    CM_DECLARE_CLASS(GCommand, CmObject)
public:
    static constexpr std::uint32_t kEnabled = 1;
    // An application command may be disabled; component commands lose this flag.
    static constexpr std::uint32_t kApplicationCommand = 2;

    // Empty texts, no keys, enabled application command.
    GCommand() = default;
    // A null or empty display text reads as the translation of the name.
    GCommand(const char* category, const char* name, const char* displayText);
    // Display text: the translated name; a non-empty key becomes the first default key.
    GCommand(const char* category, const char* name, const UKeyCode& key);
    GCommand(const GCommand& other) = default;
    ~GCommand() override = default;
    // Texts, keys (replaced) and flags.
    void assign(const GCommand& other);

    const FString& getCategory() const noexcept { return category; }
    const FString& getName() const noexcept { return name; }
    const FString& getDisplayText() const noexcept { return displayText; }
    void setName(const char* newName);
    void setDisplayText(const char* text);

    // The default keys, in the order of registration (duplicates kept).
    std::int32_t countKeys() const noexcept { return static_cast<std::int32_t>(keys.size()); }
    // An empty key out of range.
    UKeyCode keyAt(std::int32_t index) const noexcept;
    void addKey(const UKeyCode& key);

    std::uint32_t getFlags() const noexcept { return flags; }
    bool isEnabled() const noexcept { return (flags & kEnabled) != 0; }
    // Clearing happens only when the command may be disabled; every other call sets it.
    void setEnabled(bool on);
    // Takes away kApplicationCommand: the command can no longer be disabled.
    void clearApplicationCommand() noexcept { flags &= ~kApplicationCommand; }

    // Packed key of the stroke that fired it, or 0. 1 handled, -1 refused or disabled,
    // 0 nobody handled it; 1 as well when posted from inside the idle pass.
    virtual std::int32_t fire(std::int32_t packedKey);
    // Whether the focus chain would perform it now. A message carrying the object
    // argument "MenuItem" lends that item to the tested action as "CommandMenuItem".
    virtual bool canFire(FMessage* message);
    // False for component commands and for the 16 standard File and Edit commands.
    virtual bool mayBeDisabled() const;

    // A UValue whose integer turns non-zero fires the command with no key.
    void update(CmObject* changedObject, std::int32_t message) override;
    // "MenuSelect" fires with no key (1); "MenuCanSelect" answers 1 or -1 by canFire.
    std::int32_t handleMessage(FMessage* message) override;

    // The program-wide copy of the command fired last (File commands and "Key
    // Commands" excepted); empty texts before any fire. The key-command editors write it.
    static GCommand& lastCommand();

private:
    FString category;
    FString name;
    FString displayText;
    std::vector<UKeyCode> keys;
    std::uint32_t flags = kEnabled | kApplicationCommand;
};

// The commands of one category, in order of registration; the list owns them.
class GCommandCategory : public CmObject {
    CM_DECLARE_CLASS(GCommandCategory, CmObject)
public:
    GCommandCategory() { commands.setOwnership(kCmOwning); }
    // Title: the translation of the name.
    explicit GCommandCategory(const char* categoryName);
    GCommandCategory(const GCommandCategory& other);
    ~GCommandCategory() override = default;

    const FString& getName() const noexcept { return name; }
    const FString& getTitle() const noexcept { return title; }
    CmLinkedList& getCommands() noexcept { return commands; }
    const CmLinkedList& getCommands() const noexcept { return commands; }
    // The first command of that name (program-default comparison), or null.
    GCommand* findCommand(const char* commandName) const;

private:
    FString name;
    FString title;
    CmLinkedList commands;
};

// One key binding. Bindings are equal when category and name are, and order by
// category, then name, so the manager's ordered array keeps a command's bindings in
// one run.
class GKeyCommand : public CmObject {
    CM_DECLARE_CLASS(GKeyCommand, CmObject)
public:
    GKeyCommand() = default;
    // An upper-case character is stored in lower case; the packed key is that of the
    // normalised key.
    GKeyCommand(const char* category, const char* name, const UKeyCode& key);
    GKeyCommand(const GKeyCommand& other) = default;
    ~GKeyCommand() override = default;

    const UKeyCode& getKey() const noexcept { return key; }
    std::int32_t getPackedKey() const noexcept { return packedKey; }
    const FString& getCategory() const noexcept { return category; }
    const FString& getName() const noexcept { return name; }
    // Renaming moves the binding within the manager's array: only the manager calls it
    // on a stored binding (remove, rename, add again).
    void setName(const char* newName);

    bool isEqual(const CmObject* other) const override;
    std::int32_t compare(const CmObject* other) const override;
    // Category and name as texts with their length in front, then the character, key
    // number and modifiers as one byte each. A broken record (missing text, a text
    // longer than kMaxStoredText, short read) fails with the archive's error set and
    // leaves the binding as it was.
    bool readBinary(FBinaryArchive& archive) override;
    bool writeBinary(FBinaryArchive& archive) override;
    // As readBinary, but the key bytes stay exactly as stored (an upper-case character
    // is not lowered); the packed key is still that of the normalised key.
    bool readExact(FBinaryArchive& archive);

    // The longest stored text a reader accepts, terminating zero included.
    static constexpr std::int32_t kMaxStoredText = 50000;

    // The packing of the normalised key (the form bindings are found by).
    static std::int32_t packNormalized(const UKeyCode& key) noexcept;

private:
    UKeyCode key;
    std::int32_t packedKey = 0;
    FString category;
    FString name;
};

// One entry of a module's registration table.
struct GCommandEntry {
    const char* category;
    const char* name;
    UKeyCode key;
};

// Every command, category and key binding of the program. The first manager built is
// the global one (gCommandManager); it is its own first command handler. Adding and
// releasing references do nothing: the manager lives as long as the program (or the
// stack frame that built it).
class GCommandManager : public CmObject {
    CM_DECLARE_CLASS_COMMON(GCommandManager, CmObject)
public:
    // A copy (see the copy constructor) whose reference count works: the caller's
    // release destroys it.
    CmObject* clone() const override;

    static constexpr std::uint32_t kKeyCommandsFileInUse = 1;
    static constexpr std::uint32_t kFrozen = 2;  // no command, category or binding is added
    static constexpr std::uint32_t kMacrosEnabled = 4;

    GCommandManager();
    // Copies the flags, categories (with clones of their commands), bindings and pending
    // bindings; never becomes the global manager. Command handlers and macro menus are
    // not copied: they belong to the program's manager, which is told when they go.
    GCommandManager(const GCommandManager& other);
    GCommandManager& operator=(const GCommandManager&) = delete;
    ~GCommandManager() override;

    // The global manager, or null before one is built.
    static GCommandManager* global() noexcept;

    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    Krelthorn::uint32 addRef() override { return addRefCount(); }
    Krelthorn::uint32 release() override { return releaseCount(); }
    // 1 and nothing happens, except for a clone, which is counted normally.
    std::uint32_t addRefCount() override;
    std::uint32_t releaseCount() override;
    // The interface components reach the manager through: queryInterface answers `iid`
    // with `face` (no reference added, it counts on the manager). Null face: none.
    void setComponentInterface(const Krelthorn::TUID iid, Krelthorn::FUnknown* face) noexcept;

    std::uint32_t getFlags() const noexcept { return flags; }
    bool isFrozen() const noexcept { return (flags & kFrozen) != 0; }
    bool areMacrosEnabled() const noexcept { return (flags & kMacrosEnabled) != 0; }
    void setMacrosEnabled(bool on) noexcept;
    void enableMacros(bool on) noexcept { setMacrosEnabled(on); }

    // --- categories and commands ---
    GCommandCategory* findCategory(const char* name) const;
    bool addCategory(const char* name);
    void removeCategory(const char* name);
    GCommand* findCommand(const char* category, const char* name) const;
    // Takes over the caller's reference; when not added (frozen) the command is released
    // and the answer is null. Binds pending key commands of the command.
    GCommand* addCommand(GCommand* command);
    // With a key: built with the key, the display text is not used. Not looked up first.
    GCommand* createCommand(const char* category, const char* name, const UKeyCode* key,
                            const char* displayText);
    GCommand* defineCommand(const char* category, const char* name, const UKeyCode& key);
    // The existing command, else a new one added; null while frozen.
    GCommand* getCommand(const char* category, const char* name, const char* displayText);
    // getCommand on the global manager, then container.add(command); null without one.
    static GCommand* addCommandTo(CmContainer& container, const char* category,
                                  const char* name, const char* displayText);
    // Registers a module's table; the first binding of a key stays.
    void addCommands(const GCommandEntry* table, std::int32_t count);
    void removeCommand(const char* category, const char* name);
    void removeAll();
    void renameCommand(const char* category, const char* oldName, const char* newName);
    const CmLinkedList& getCategories() const noexcept { return categories; }

    // --- key bindings ---
    bool addKeyCommand(const char* category, const char* name, const UKeyCode& key);
    // Appends every binding of the command to `out` (its ownership decides references).
    bool findKeyCommands(const char* category, const char* name, CmContainer& out) const;
    bool removeKeyCommands(const char* category, const char* name);
    GKeyCommand* findKeyCommand(const UKeyCode& key) const;
    bool removeKeyCommand(const UKeyCode& key);
    bool removeAllKeyCommands();
    void rebuildKeyCommands();
    // "(" key texts joined by ", " ")", translated; false and `out` untouched without any.
    bool describeKeys(const char* category, const char* name, Krelthorn::String& out) const;
    // A key stroke that reached the program; true when it was consumed.
    bool handleKey(const UKeyCode& key);
    const CmOrderedArray& getKeyCommands() const noexcept { return keyCommands; }
    // Bindings read before their command existed; the key-commands reader fills it
    // (the list takes over the reference).
    CmLinkedList& getPendingKeyCommands() noexcept { return pendingKeyCommands; }

    // --- menus ---
    void updateMenuShortcuts();
    void updateMenuShortcut(GCommand* command, const UKeyCode& key);
    // The menus that list the macros; each holds a reference until removeMacroMenu.
    const CmLinkedList& getMacroMenus() const noexcept { return macroMenus; }

    // --- macros (gmacrocommand.cpp, menus in gmacromenus.cpp); null or nothing while
    // frozen or macros are off ---
    // The existing ("Macro", name) command gets a non-empty key appended and bound;
    // otherwise a new macro with the key is added and bound. Not counted.
    GCommand* defineMacro(const char* name, const UKeyCode& key);
    // The existing ("Macro", name) command when it is a macro (null when it is an
    // ordinary command); otherwise a new empty macro, added. Not counted.
    GMacroCommand* newMacro(const char* name, const char* displayText);
    // A new menu "Macros" (flags 1024: fixed mnemonics) listing the macros, kept up to
    // date until removeMacroMenu. The caller owns the returned reference; the manager holds its own.
    UMenu* createMacroMenu();
    void refreshMacroMenus();
    // True when the menu was one of the macro menus (the manager's reference released).
    bool removeMacroMenu(UMenu* menu);
    // Empties the menu and lists the macros in category order.
    void fillMacroMenu(UMenu* menu);

    // --- the key-commands document and the legacy binary form (gkeycommandfile.cpp,
    // readBinary/writeBinary here) ---
    // "Categories" with every command and its keys, then "Macros" when macros are on.
    bool storeAttributes(FAttributes& node) override;
    // Macros first, then bindings; see gkeycommandfile.h. True.
    bool restoreAttributes(FAttributes& node) override;
    // A count, then one GKeyCommand record per binding: the bindings of existing
    // commands, then a keyless record per command without any.
    bool writeBinary(FBinaryArchive& archive) override;
    // Applies the records on top of the bindings; a broken record stops the reading
    // with the warning "Could not read keycommands" and false, keeping what was read.
    bool readBinary(FBinaryArchive& archive) override;

    // --- command handlers (asked after the windows, in list order) ---
    // Appends unless present; not counted.
    void addCommandHandler(CmObject* handler);
    void removeCommandHandler(CmObject* handler);
    const CmLinkedList& getCommandHandlers() const noexcept { return handlers; }
    // Offers a received "Interpret"/"CanInterpret" to the handler that claims its action
    // through "EditorCanInterpret"; whether that handler's answer is positive.
    bool editorInterpret(FMessage* message);

    // "PerformAction" performs its "Action" and answers 1; everything else 0.
    std::int32_t handleMessage(FMessage* message) override;

private:
    bool bindKey(const char* category, const char* name, const UKeyCode& key);

    CmLinkedList handlers;            // references only
    CmLinkedList categories;          // owning
    CmLinkedList macroMenus;          // sharing: a reference each
    CmOrderedArray keyCommands{0, 10};  // owning, by category and name
    CmLinkedList pendingKeyCommands;  // owning
    std::uint32_t flags = kKeyCommandsFileInUse;
    bool counted = false;  // a clone, destroyed by its last release
    Krelthorn::FUnknown* componentFace = nullptr;
    Krelthorn::TUID componentIid{};
};

// The global command manager (the first one built), or null.
extern GCommandManager* gCommandManager;
