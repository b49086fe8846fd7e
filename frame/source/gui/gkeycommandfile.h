#pragma once
// The key-commands file: the user's key bindings and macros, kept as the command
// manager's attribute tree in the settings document "Key Commands.xml" (root element
// "KeyCommands"), and the older binary file "Key Commands.bin", read once when no
// document exists.
//
// Where it is read: the per-user settings folder, else the program folder when the user
// has no document; without a readable document, the legacy binary file of the program
// folder (unless the user's defaults note that it was imported already). The program
// folder is shared and may be read-only, so nothing is ever removed there: a legacy file
// that was read (whole or in part) is noted in the user's defaults instead, and the next
// save writes the user's document, which takes precedence from then on.
//
// Writing goes to the settings folder through a temporary file that replaces the old
// document only when every byte was written.
//
// The document (GCommandManager::storeAttributes / restoreAttributes):
//   "Categories": one node per category: "Name", "Commands": one node per command:
//     "Name", "Key": one key text, or a list of them for two or more bindings.
//   "Macros" (macros enabled): one node per macro: "Name", "Commands": one node per
//     step: "Category", "Name".
// Reading replaces the bindings of every command it names (a command without "Key"
// loses its bindings), keeps bindings of commands that do not exist yet for when they
// are added (only when no such bindings were pending before), and drops Edit/Undo and
// Edit/Redo as macro steps.
//
// Threading: UI thread only (start-up, shut-down, the key-command editors).

#include <string>

class FDefaultPool;
class GCommandManager;

class GKeyCommandFile {
public:
    static constexpr const char* kFileName = "Key Commands.xml";
    static constexpr const char* kRootName = "KeyCommands";
    static constexpr const char* kLegacyFileName = "Key Commands.bin";
    // Where the defaults note that the legacy file was imported.
    static constexpr const char* kDefaultsSection = "Key Commands";
    static constexpr const char* kLegacyImported = "Legacy Imported";

    // Folders are disk paths; an empty one stands for the program's own (the per-user
    // settings folder, the program folder). Manager and pool must outlive the object.
    GKeyCommandFile(GCommandManager& manager, FDefaultPool& defaults,
                    std::string settingsFolder = {}, std::string programFolder = {});

    // The document of the settings folder, or of the program folder when the settings
    // folder has none, restored into the manager. False when neither could be read.
    bool read();
    // Writes the manager's document into the settings folder; whether it succeeded.
    bool write();
    // Reads the legacy binary file of the program folder into the manager and notes the
    // import in the defaults. False when there is no such file, or when it broke off.
    bool importLegacy();
    // Whether the defaults note an earlier import of the legacy file.
    bool wasLegacyImported() const;

    // Start-up: with the manager's kKeyCommandsFileInUse flag, the document, else the
    // legacy file when it was not imported before. Nothing without the flag.
    void load();
    // With the flag: write(); false (nothing written) without it.
    bool save();

    std::string settingsFilePath() const;
    std::string programFilePath() const;
    std::string legacyFilePath() const;

private:
    GCommandManager& manager;
    FDefaultPool& defaults;
    std::string settingsFolder;
    std::string programFolder;
};

// The program's own: the global command manager and the program's defaults pool, in
// their usual folders. Nothing (false) while there is no global manager.
void loadKeyCommands();
void saveKeyCommands();
// Writes the document whatever the flag; the key-command editors call it on OK.
bool writeKeyCommandsFile();
// Start-up: loadKeyCommands runs after the pool has loaded, saveKeyCommands whenever it
// saves with its callbacks.
void registerKeyCommandCallbacks(FDefaultPool& pool);
