#pragma once
// Resources built into a module: data files and cursors that the build turns into
// tables of bytes (cmake/DravikResources.cmake, `dravik_module_resources`).
//
// - The program's own tables are linked into it and register themselves during static
//   initialisation through registerProgramResources; any number of tables may register
//   (one per folder or test program). A name or number should appear in one table only:
//   with duplicates, the table registered first answers.
// - A plug-in library carries one table and exports it through one C function named
//   kModuleResourcesEntry ("KrelthornModuleResources"), of type ModuleResourcesFunction,
//   that returns a pointer to its table (or null for none). The types below have a plain C
//   layout so that a plug-in can include this header without linking anything of the
//   program.
//
// Resource names compare without case (single-byte code page), as resource names do; a
// numbered resource has no name and a named one no number.
//
// Threading: registration and look-up may run on any thread; both take a short lock.
// The bytes found stay valid as long as the module that holds them stays loaded (the
// program's own bytes for the whole run).

#include <cstddef>
#include <cstdint>

namespace Platform {

// Resource kinds, numbered as the program's resource types.
enum ResourceKind : std::int32_t {
    kResourceCursor = 1,
    kResourceRawData = 2,
};

// One resource. A named entry has `number` -1; a numbered one has a null `name`.
struct ResourceEntry {
    std::int32_t kind;
    std::int32_t number;
    const char* name;
    const unsigned char* bytes;
    std::uint32_t size;
};

// Changes whenever ResourceEntry or ResourceTable change their layout, so that a plug-in
// built against another layout is ignored rather than misread.
constexpr std::uint32_t kResourceTableVersion = 1;

struct ResourceTable {
    std::uint32_t version;  // kResourceTableVersion
    std::uint32_t count;
    const ResourceEntry* entries;
};

// The export of a plug-in library that carries resources.
constexpr const char* kModuleResourcesEntry = "KrelthornModuleResources";
extern "C" {
typedef const ResourceTable* (*ModuleResourcesFunction)();
}

// What a look-up finds: the bytes (null when nothing was found) and their size.
struct ResourceData {
    const void* bytes = nullptr;
    std::uint32_t size = 0;
};

// Adds a table linked into the program. The table must stay valid for the rest of the
// run (generated tables are static constants). A table of another version, or one
// registered before, is ignored.
void registerProgramResources(const ResourceTable& table);

// Finds a resource of `kind`: by `name` when a name is given (the number is then
// ignored), else by `number`. `moduleHandle` null means the program's own tables;
// otherwise it is the native handle of a loaded library (the handle dlopen gave), whose
// kModuleResourcesEntry export is asked for its table. Nothing found (no such module
// export, a table of another version, no matching entry): null bytes and size 0.
ResourceData findResource(void* moduleHandle, std::int32_t kind, const char* name,
                          std::int32_t number);

// Compares two resource names without case; false when either is null.
bool resourceNamesEqual(const char* a, const char* b) noexcept;

}  // namespace Platform
