#pragma once
// The recycle bin: the freedesktop Trash. A file or folder moves into <trash>/files
// under a unique name and a <name>.trashinfo in <trash>/info records where it came
// from and when, so desktop file managers can restore it.
//
// <trash> is <userShareFolder>/Trash for paths on the same file system; for a path on
// another file system it is <top>/.Trash-<uid> at the top of that file system (made
// when missing), so nothing is copied across devices.
//
// Threading: safe from any thread; the info file is created exclusively first, so two
// callers never pick the same name.

#include <cstdint>
#include <string>
#include <string_view>

namespace Platform {

// Moves the file, link or folder at the disk path into the trash. False with an error
// (the item stays where it was) when it is missing or cannot be moved. `trashedAs`
// (optional) receives the path inside the trash's files folder.
bool moveToTrash(std::string_view diskPath, std::uint32_t* error = nullptr,
                 std::string* trashedAs = nullptr);

// The trash folder that moveToTrash uses for the user's own file system.
std::string homeTrashFolder();

}  // namespace Platform
