#pragma once
// The desktop around the program: shortcuts and opening files and folders in the
// user's applications.
//
// A shortcut is a symbolic link; callers name it "<name>.lnk". Opening goes through
// the desktop's opener program ("xdg-open"), started with the path as its one argument
// (never through a shell, so no character of a path can become a command). Paths
// handed to a program are made absolute first, so that none can read as an option.
// The programs started are not waited for; the process reaper collects them.
//
// Threading: safe from any thread.

#include <cstdint>
#include <string>
#include <string_view>

namespace Platform {

// A symbolic link at `linkPath` to the absolute form of `target` (which need not
// exist). An existing entry at `linkPath` is never replaced (kFileErrorAlreadyExists).
bool createShortcut(std::string_view target, std::string_view linkPath,
                    std::uint32_t* error = nullptr);
// The target of the link at `linkPath`, absolute (a relative link text is taken from
// the link's folder). False, with `target` cleared, when the path is no symbolic link
// or what it points at does not exist.
bool resolveShortcut(std::string_view linkPath, std::string& target,
                     std::uint32_t* error = nullptr);

// The opener program: the one set with setDesktopOpener, else "xdg-open" from the
// first absolute folder of PATH that holds it as an executable file; empty when none.
std::string desktopOpener();
// An absolute disk path of the program to use instead (tests); empty returns to the
// search.
void setDesktopOpener(std::string_view program);

// Starts the opener for the file or folder. False, with the reason, when there is no
// opener or it cannot be started.
bool openWithDesktop(std::string_view diskPath, std::string* error = nullptr);
// Starts the application (its absolute path is taken from the current folder when it
// is relative) with the document as its one argument.
bool openWithApplication(std::string_view application, std::string_view diskPath,
                         std::string* error = nullptr);

}  // namespace Platform
