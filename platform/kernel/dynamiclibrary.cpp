#include "platform/kernel/dynamiclibrary.h"

#include <dlfcn.h>

namespace Platform {

namespace {

void dynlibSetError(std::string* error, const char* text) {
    if (error) *error = text ? text : "unknown loader error";
}

// dlerror keeps one message per thread until it is read: clear it before a call so a
// stale message is never reported for a later failure.
void dynlibClearError() { (void)::dlerror(); }

}  // namespace

LibraryHandle openLibrary(std::string_view path, std::string* error) {
    if (path.empty()) {
        dynlibSetError(error, "empty library path");
        return nullptr;
    }
    if (path.front() != '/') {
        dynlibSetError(error, "library path is not absolute");
        return nullptr;
    }
    if (path.size() > kMaxLibraryPath) {
        dynlibSetError(error, "library path is too long");
        return nullptr;
    }
    if (path.find('\0') != std::string_view::npos) {
        dynlibSetError(error, "library path holds a NUL character");
        return nullptr;
    }
    const std::string text(path);
    dynlibClearError();
    LibraryHandle library = ::dlopen(text.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) dynlibSetError(error, ::dlerror());
    return library;
}

void* findLibrarySymbol(LibraryHandle library, const char* name) {
    if (!library || !name) return nullptr;
    return ::dlsym(library, name);
}

bool closeLibrary(LibraryHandle library, std::string* error) {
    if (!library) {
        dynlibSetError(error, "no library");
        return false;
    }
    dynlibClearError();
    if (::dlclose(library) != 0) {
        dynlibSetError(error, ::dlerror());
        return false;
    }
    return true;
}

}  // namespace Platform
