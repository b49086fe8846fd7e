#pragma once
// File-system operations on disk paths (diskpath.h turns a path text into one): facts
// about a path, removing, renaming, making folders, symbolic links, and sorted folder
// listings with names in the program's code page.
//
// Each operation answers success and, when asked (`error`, optional), the Windows error
// number of the failure (fileerror.h). Nothing throws.
//
// Attributes as the callers know them: read-only = the owner's write bit is clear;
// hidden = the name starts with a dot. A shortcut is a symbolic link named "<name>.lnk"
// (the callers add the extension; the layer knows only links).
//
// Threading: every function is safe from any thread; the process's current folder is
// shared by all threads.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Platform {

enum class FileKind { none, file, folder, link, other };

// A point in time in UTC: seconds and nanoseconds since 1970-01-01 00:00:00.
struct FileTime {
    std::int64_t seconds = 0;
    std::int32_t nanoseconds = 0;
    bool operator==(const FileTime&) const = default;
};

struct FileInfo {
    FileKind kind = FileKind::none;  // with followLinks: the target's kind (link when dangling)
    bool isLink = false;             // the path itself is a symbolic link
    bool readOnly = false;
    bool hidden = false;
    std::int64_t size = 0;  // bytes of a file (of the link text for an unfollowed link)
    FileTime modified;
    // The birth time where the file system records it, else the modification time.
    FileTime created;
    FileTime accessed;
    std::uint32_t mode = 0;  // permission bits

    bool exists() const noexcept { return kind != FileKind::none; }
    bool isFolder() const noexcept { return kind == FileKind::folder; }
    bool isFile() const noexcept { return kind == FileKind::file; }
};

// Facts about a path. False (info reset, error kFileErrorNotFound or
// kFileErrorPathNotFound) when nothing is there.
bool getFileInfo(std::string_view diskPath, FileInfo& info, bool followLinks = true,
                 std::uint32_t* error = nullptr);
// Kind of what is at the path; FileKind::none when nothing (or it cannot be read).
FileKind fileKind(std::string_view diskPath, bool followLinks = true);
bool pathExists(std::string_view diskPath, bool followLinks = true);
bool isFolder(std::string_view diskPath);  // follows links

// Read-only on: clears every write bit; off: sets the owner's write bit. Follows links.
bool setReadOnly(std::string_view diskPath, bool readOnly, std::uint32_t* error = nullptr);

// Removes a file or a symbolic link (never its target); a folder fails with
// kFileErrorAccessDenied.
bool removeFile(std::string_view diskPath, std::uint32_t* error = nullptr);
// Removes an empty folder; kFileErrorFolderNotEmpty otherwise. A link to a folder is not
// a folder here (kFileErrorPathNotFound).
bool removeFolder(std::string_view diskPath, std::uint32_t* error = nullptr);
// Creates one folder (its parent must exist; callers walk the path). An existing
// entry gives kFileErrorAlreadyExists.
bool createFolder(std::string_view diskPath, std::uint32_t* error = nullptr);

// Renames or moves a file, link or folder. Without `replace` an existing destination
// fails with kFileErrorAlreadyExists and stays untouched. A file moved to another file
// system is copied (contents, permission bits, modification time) and then removed;
// a folder cannot move between file systems (kFileErrorNotSameDevice).
bool movePath(std::string_view from, std::string_view to, bool replace = false,
              std::uint32_t* error = nullptr);

// Gives a file or folder a new name that nothing may hold yet, never replacing what is
// there, also when another process creates the name at the same moment: an exclusive
// rename where the file system has one; else, for a regular file, a hard link under the
// new name followed by removing the old name. A destination that exists fails with
// kFileErrorAlreadyExists and stays untouched; a folder or a file on a file system with
// neither fails with kFileErrorNotSupported. No move to another file system.
bool renameNoReplace(std::string_view from, std::string_view to, std::uint32_t* error = nullptr);

// Copies one file's contents and permission bits to a new or replaced file (no
// folders, links are followed). Without `replace` an existing destination fails with
// kFileErrorFileExists; a file is never copied onto itself (kFileErrorSharingViolation).
// On failure a partly written destination is removed.
bool copyFileContents(std::string_view from, std::string_view to, bool replace = false,
                      std::uint32_t* error = nullptr);

bool createSymbolicLink(std::string_view target, std::string_view linkPath,
                        std::uint32_t* error = nullptr);
// The link's text as stored (a disk path, not resolved).
bool readSymbolicLink(std::string_view linkPath, std::string& target,
                      std::uint32_t* error = nullptr);
// Absolute path without links, "." or ".."; the path must exist.
bool resolvePath(std::string_view diskPath, std::string& resolved, std::uint32_t* error = nullptr);
// Absolute form without touching the disk: relative paths are taken from the current
// folder; "." and ".." are folded lexically.
std::string absolutePath(std::string_view diskPath);

bool setCurrentFolder(std::string_view diskPath, std::uint32_t* error = nullptr);
std::string currentFolder();  // empty when unknown

// One entry of a folder listing.
struct FolderEntry {
    std::string name;      // in the program's code page
    std::string diskName;  // as on disk (UTF-8)
    FileInfo info;         // as getFileInfo with the listing's followLinks
};

struct ListOptions {
    // Wildcard in the code page ("*", "?", "*.*"); empty lists everything.
    std::string pattern;
    // False: a symbolic link is reported as FileKind::link and never entered or
    // measured through. True: it is reported as its target (link when dangling),
    // with info.isLink set either way.
    bool followLinks = false;
    // Warn on standard error about names that do not convert (they are skipped always).
    bool warnSkipped = true;
};

// Lists a folder without "." and "..", sorted by compareNames. Names without a form
// in the code page are skipped, and so are entries gone before they could be examined.
// False (entries cleared) when the folder cannot be read.
bool listFolder(std::string_view diskPath, std::vector<FolderEntry>& entries,
                const ListOptions& options = {}, std::uint32_t* error = nullptr);

}  // namespace Platform
