#pragma once
// Folders that belong to this user alone (caches of local copies), and removing a
// folder tree without ever following a symbolic link.
//
// A private folder is made with mode 0700. An existing one is accepted only when it
// is a real folder (not a link to one) owned by this user; group and other
// permissions are taken away from it. So another user cannot prepare the place in
// advance, and a link planted there is refused instead of followed.
//
// Threading: safe from any thread; the environment is read at each call.

#include <cstdint>
#include <string>
#include <string_view>

namespace Platform {

// The per-user cache folder: $XDG_CACHE_HOME when set and absolute, else <home>/.cache.
// Not created here.
std::string userCacheFolder();

// Makes one private folder (its parent must exist), or accepts an existing one as
// described above; without `mayExist` an existing entry fails with
// kFileErrorAlreadyExists. Errors: kFileErrorAccessDenied for a link, a non-folder or
// another owner's folder, else the system's reason.
bool createPrivateFolder(std::string_view diskPath, std::uint32_t* error = nullptr,
                         bool mayExist = true);

// Makes every missing level of the path with mode 0700 (levels that exist are taken
// as they are, links to folders included); true when the path is a folder afterwards.
bool createFolderTreePrivate(std::string_view diskPath, std::uint32_t* error = nullptr);

// Removes what is at the path: a file or a link is unlinked (never its target), a
// folder is emptied level by level through handles opened without following links,
// then removed. True when nothing is left; false after the first entry that could not
// be removed (the rest is still tried). A missing path is a success.
bool removeTreeNoFollow(std::string_view diskPath, std::uint32_t* error = nullptr);

}  // namespace Platform
