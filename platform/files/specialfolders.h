#pragma once
// The folders the program finds by role rather than by name. All results are disk
// paths without a trailing "/"; empty when the folder cannot be determined.
//
// Threading: safe from any thread. The environment is read at each call (tests point
// XDG_CONFIG_HOME and friends at temporary folders), except the temporary folder and
// the executable's path, which are fixed for the process's life.

#include <string>
#include <string_view>

namespace Platform {

// $HOME, else the password database's home folder.
std::string homeFolder();

// The per-user application data folder: $XDG_CONFIG_HOME when set and absolute, else
// <home>/.config. Not created here.
std::string userDataFolder();

// The per-user settings folder of a product: <userDataFolder>/<maker>/<product>_64.
// With create, every missing level is made (mode 0700 for the maker's and product's
// folders); empty when that fails. Maker and product are in the code page.
std::string settingsFolder(std::string_view maker, std::string_view product, bool create);

// A private folder for this process's temporary files: made once with mkdtemp
// (mode 0700) under $TMPDIR (absolute) or /tmp, on first use. It is removed with its
// contents when the process exits normally.
std::string temporaryFolder();

// The running executable (/proc/self/exe) and its folder.
std::string executablePath();
std::string programFolder();

// The user's documents folder: $XDG_DOCUMENTS_DIR, else XDG_DOCUMENTS_DIR of
// <userDataFolder>/user-dirs.dirs, when that folder exists; else the home folder.
std::string documentsFolder();

// The per-user data folder: $XDG_DATA_HOME when set and absolute, else
// <home>/.local/share.
std::string userShareFolder();

}  // namespace Platform
