#pragma once
// Shared libraries loaded at run time: the stand-in for the system's module loader.
//
// A library is opened by its full disk path only. A bare file name would send the
// system's loader through its search path (the environment, the cache, the system
// folders), which could load another file of the same name: such names are refused.
// Symbols are bound at once and stay local to the library, so two plug-ins never see
// each other's symbols.
//
// Threading: every function may be called from any thread; the error texts are
// returned per call, never kept in shared state.

#include <cstddef>
#include <string>
#include <string_view>

namespace Platform {

// The longest disk path a library may be opened by (the system's path limit less the
// terminator).
inline constexpr std::size_t kMaxLibraryPath = 4095;

// The system's handle of an open library; null means none.
using LibraryHandle = void*;

// Opens the library at `path`, an absolute disk path. Null on failure, with the reason in
// `error` when given: an empty or relative path, a path longer than kMaxLibraryPath or
// holding a NUL character, or the loader's own message (missing file, not a library,
// unresolved symbol).
LibraryHandle openLibrary(std::string_view path, std::string* error = nullptr);

// The address of an exported symbol; null when the handle or name is null or the library
// has no such export.
void* findLibrarySymbol(LibraryHandle library, const char* name);

// Closes a handle from openLibrary; the library leaves the process when its last handle
// is closed. False (with the reason) for a null handle or when the loader refuses.
bool closeLibrary(LibraryHandle library, std::string* error = nullptr);

}  // namespace Platform
