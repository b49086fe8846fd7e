#include "platform/kernel/moduleresources.h"

#include <dlfcn.h>
#include <link.h>

#include <mutex>
#include <vector>

#include "platform/text/codepage.h"

namespace Platform {

namespace {

struct ProgramResourceTables {
    std::mutex lock;
    std::vector<const ResourceTable*> tables;
};

// Made on first use, so tables registering during static initialisation find it.
ProgramResourceTables& programResourceTables() {
    static ProgramResourceTables tables;
    return tables;
}

bool resourceTableUsable(const ResourceTable* table) noexcept {
    return table && table->version == kResourceTableVersion &&
           (table->count == 0 || table->entries);
}

ResourceData findInResourceTable(const ResourceTable& table, std::int32_t kind, const char* name,
                                 std::int32_t number) {
    for (std::uint32_t i = 0; i < table.count; ++i) {
        const ResourceEntry& entry = table.entries[i];
        if (entry.kind != kind || !entry.bytes) continue;
        const bool matches =
            name ? resourceNamesEqual(entry.name, name) : (!entry.name && entry.number == number);
        if (matches) return {entry.bytes, entry.size};
    }
    return {};
}

// The table a loaded library exports. dlsym on a handle also searches the libraries that
// one depends on, so the symbol must be checked to lie in the library itself: otherwise a
// plug-in without resources would answer with the table of something it links.
const ResourceTable* libraryResourceTable(void* handle) {
    void* symbol = dlsym(handle, kModuleResourcesEntry);
    if (!symbol) return nullptr;
    struct link_map* library = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &library) != 0 || !library) return nullptr;
    Dl_info info{};
    struct link_map* owner = nullptr;
    if (!dladdr1(symbol, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) || !owner ||
        owner != library) {
        return nullptr;
    }
    const auto function = reinterpret_cast<ModuleResourcesFunction>(symbol);
    return function();
}

}  // namespace

bool resourceNamesEqual(const char* a, const char* b) noexcept {
    return a && b && compareAnsiNoCase(a, b) == 0;
}

void registerProgramResources(const ResourceTable& table) {
    if (!resourceTableUsable(&table)) return;
    ProgramResourceTables& program = programResourceTables();
    std::lock_guard<std::mutex> guard(program.lock);
    for (const ResourceTable* known : program.tables) {
        if (known == &table) return;
    }
    program.tables.push_back(&table);
}

ResourceData findResource(void* moduleHandle, std::int32_t kind, const char* name,
                          std::int32_t number) {
    if (!moduleHandle) {
        ProgramResourceTables& program = programResourceTables();
        std::lock_guard<std::mutex> guard(program.lock);
        for (const ResourceTable* table : program.tables) {
            const ResourceData found = findInResourceTable(*table, kind, name, number);
            if (found.bytes) return found;
        }
        return {};
    }
    const ResourceTable* table = libraryResourceTable(moduleHandle);
    if (!resourceTableUsable(table)) return {};
    return findInResourceTable(*table, kind, name, number);
}

}  // namespace Platform
