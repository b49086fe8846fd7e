#pragma once
// The boundary between the program's path texts and the names the kernel takes.
//
// Inside, a path is Windows-1252 text with backslash separators; "\" alone is the root
// and "\a\b" is absolute. On disk the same path is UTF-8 with "/" ("\a\b" -> "/a/b").
// A forward slash in a path text is taken as a separator too (old files hold both).
// Texts that name a drive ("C:", "C:\x") or a network share ("\\server\share", which
// includes "\\?\…") name nothing on this system: the conversion fails with
// kFileErrorPathNotFound, which callers treat as a missing file, not as a fault.
// A text holding a NUL character fails with kFileErrorInvalidName.
//
// A disk name that does not convert back (a character outside the code page, or a
// backslash inside a name, which would read as a separator) has no path text: listings
// skip it.
//
// Threading: pure functions; safe from any thread.

#include <cstdint>
#include <string>
#include <string_view>

namespace Platform {

// True for a text that starts with a drive letter and a colon, or with two separators
// (a UNC name).
bool isForeignPathText(std::string_view text) noexcept;

// Path text -> disk path. Relative texts stay relative ("a\b" -> "a/b"); runs of
// separators are kept as they are. The empty text gives the empty disk path (true).
// On failure `disk` is cleared and `error` (optional) receives the reason.
bool toDiskPath(std::string_view text, std::string& disk, std::uint32_t* error = nullptr);
std::string toDiskPath(std::string_view text);  // empty when it fails

// Disk path -> path text; false (and `text` cleared) when a character has no place in
// the code page or a name holds a backslash.
bool fromDiskPath(std::string_view disk, std::string& text);

// One name, no separators involved: UTF-8 <-> Windows-1252. nameFromDisk fails like
// fromDiskPath; nameToDisk cannot fail.
bool nameFromDisk(std::string_view diskName, std::string& name);
std::string nameToDisk(std::string_view name);

// Case-insensitive (code page letters) comparison, then byte order: the order of
// folder listings. Negative, 0 or positive.
int compareNames(std::string_view a, std::string_view b) noexcept;

// Wildcard match of a name in the code page: "*" any run, "?" one character, letters
// compared without case; "*.*" matches every name, also names without a dot.
bool matchesWildcard(std::string_view pattern, std::string_view name) noexcept;

}  // namespace Platform
