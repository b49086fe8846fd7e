#pragma once
// GPreferenceManager: every preference entry of the program in one tree of folders whose
// root is "Preferences". Modules insert their entries under a path of folder names while
// they start; on/off and choice entries get a command in the category "Preferences" so
// that users can bind keys to them; the manager stores and restores the entries as one
// attribute tree (preference presets) and loads and saves them with the defaults pool.
//
// Tree entries: a folder is an entry without a data object, a preference one whose data
// object is the GPreference (the tree owns it). Entry flag 0x200 means "shown in the
// tree" (cleared for page entries, which show on their folder's page), 0x4 "marked for
// storing" (the editor's marking column). Children are kept in order as they arrive: page
// entries in order of insertion ahead of the sub-folders and own-page entries, which
// follow by name.
//
// One manager serves the program (getProgram, may be null); the application makes it
// early in its start.
//
// Threading: UI thread only.

#include <cstdint>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/fstring.h"

class CmContainer;
class FAttributes;
class FMessage;
class GAction;
class GPreference;
class GTree;
class GTreeEntry;

class GPreferenceManager : public CmObject {
    CM_DECLARE_CLASS(GPreferenceManager, CmObject)
public:
    static constexpr const char* kRootName = "Preferences";
    static constexpr const char* kCommandCategory = "Preferences";
    // Entry flags this class uses.
    static constexpr std::uint16_t kShownInTree = 0x200;
    static constexpr std::uint16_t kMarkedForStoring = 0x4;
    // How long the note of a preference command stays, and its longest text.
    static constexpr std::int32_t kNoteMilliseconds = 2200;
    static constexpr std::int32_t kMaxNoteLength = 1024;

    // An empty tree; presets, marked-only storing and commands off.
    GPreferenceManager();
    // The same tree (shared root); commands stay off for the copy.
    GPreferenceManager(const GPreferenceManager& other);
    GPreferenceManager& operator=(const GPreferenceManager&) = delete;
    // Leaves the command manager's handler list; the tree releases every entry.
    ~GPreferenceManager() override;

    // The program's manager (null without one). Setting holds a reference of its own
    // (null releases it); the first manager set registers loadProgramPreferences and
    // saveProgramPreferences with the program's defaults pool.
    static GPreferenceManager* getProgram() noexcept;
    static void setProgram(GPreferenceManager* manager);
    // loadAll / saveAll on the program's manager; nothing without one.
    static void loadProgramPreferences();
    static void saveProgramPreferences();

    // Inserts `entry` below the folders of `path` (a list of names ended by a null; a
    // null path is the root), creating missing folders; sets the group when given. True
    // when inserted (the tree then owns the entry); on false the entry was released.
    bool addPreference(GPreference* entry, const char* const* path, const char* group = nullptr);
    // The folder names, then the entry's name; null when an element is missing or the
    // last one names a folder.
    GPreference* findPreference(const char* const* path) const;
    // The tree entry the path leads to (the root for an empty path); with `create`
    // missing folders are made. Null otherwise.
    GTreeEntry* findEntry(const char* const* path, bool create);
    // Adds the preferences directly in the folder at the path; true when `list` is not
    // empty afterwards.
    bool collectPreferences(const char* const* path, CmContainer& list);

    void loadAll();
    void saveAll();
    // applyEdit on every entry whose touched flag is set.
    void applyTouched();

    void setPresetsEnabled(bool on) noexcept { presetsEnabled = on ? 1 : 0; }
    bool arePresetsEnabled() const noexcept { return presetsEnabled != 0; }
    void setStoreMarkedOnly(bool on) noexcept { storeMarkedOnly = on ? 1 : 0; }
    bool isStoreMarkedOnly() const noexcept { return storeMarkedOnly != 0; }
    // Only a change acts: on joins the global command manager's handlers, off leaves.
    void setCommandsEnabled(bool on);
    bool areCommandsEnabled() const noexcept { return commandsEnabled != 0; }

    // Opens the preference editor on the page at `pagePath` (entry names below the root
    // joined by "-"; null: the remembered page). The editor does not exist yet: false,
    // nothing opened.
    virtual bool openEditor(const char* pagePath);

    GTree* getTree() const noexcept { return tree; }
    GTreeEntry* getRoot() const noexcept;
    // The text path elements are matched against: a folder's name, an entry's model name.
    static const char* entryText(const GTreeEntry* entry) noexcept;

    // --- CmObject ---
    // One nested node per stored entry, named with its storage key. Always true.
    bool storeAttributes(FAttributes& attributes) override;
    // Entries with a node of their key restore from it and become touched. Always true.
    bool restoreAttributes(FAttributes& attributes) override;
    // "Interpret" and "CanInterpret" of actions of the category "Preferences"; 0 for
    // everything else.
    std::int32_t handleMessage(FMessage* message) override;

    // The note text: `format` (a translated text) with `argument` in place of its one
    // "%s"; `source` (the untranslated text) when the translation's placeholders differ
    // from that. "%%" stands for "%". Cut to kMaxNoteLength characters.
    static FString formatNote(const char* format, const char* source, const char* argument);

private:
    // The child of `parent` whose text equals `name` byte for byte; null when none.
    static GTreeEntry* findChild(const GTreeEntry* parent, const char* name) noexcept;
    // The page entries at the front of the folder's children.
    static std::int32_t countLeadingPageEntries(const GTreeEntry* folder) noexcept;
    void registerCommand(GPreference* entry, GTreeEntry* folder);
    std::int32_t interpret(GAction* action);
    void storeEntry(FAttributes& attributes, GTreeEntry* entry);

    GTree* tree = nullptr;
    std::uint8_t presetsEnabled = 0;
    std::uint8_t storeMarkedOnly = 0;
    std::uint8_t commandsEnabled = 0;
};

// The translator's start-up hook ("UTranslator") runs this: with a program manager, a
// choice entry "Language" (tag 1000, group "a language") under the folder "General"
// offers the declared languages (or "American English (built-in)"); choosing one makes
// it the language of the next start. False when there is no manager or it refused.
bool registerLanguagePreference();
