#include "platform/kernel/moduleresources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/dynamiclibrary.h"
#include "tests/support/pluginfixture.h"

namespace {

// The bytes of a file the resource tables of this program were built from.
std::string moduleResourceFile(const char* name) {
    std::ifstream in(std::string(DRAVIK_KERNEL_RESOURCE_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string moduleResourceBytes(const Platform::ResourceData& found) {
    if (!found.bytes) return {};
    return std::string(static_cast<const char*>(found.bytes), found.size);
}

// A loaded fixture library, closed again at the end of the test.
class ModuleResourceLibrary {
public:
    explicit ModuleResourceLibrary(const char* fixture) {
        std::string error;
        handle = Platform::openLibrary(TestSupport::fixturePath(fixture), &error);
        EXPECT_NE(handle, nullptr) << error;
    }
    ~ModuleResourceLibrary() {
        if (handle) Platform::closeLibrary(handle);
    }
    ModuleResourceLibrary(const ModuleResourceLibrary&) = delete;
    ModuleResourceLibrary& operator=(const ModuleResourceLibrary&) = delete;

    void* get() const { return handle; }

private:
    void* handle = nullptr;
};

}  // namespace

TEST(ModuleResources, ProgramResourcesByNameAndNumberHoldTheFilesBytes) {
    struct Case {
        Platform::ResourceKind kind;
        const char* name;
        std::int32_t number;
        const char* file;
    };
    const Case cases[] = {
        {Platform::kResourceRawData, "Alpha.txt", -1, "alpha.txt"},
        {Platform::kResourceRawData, "ALPHA.TXT", -1, "alpha.txt"},  // names ignore case
        {Platform::kResourceRawData, "alpha.txt", 8, "alpha.txt"},   // a name ignores the number
        {Platform::kResourceRawData, "AllBytes", -1, "allbytes.bin"},
        {Platform::kResourceRawData, nullptr, 7, "seven.txt"},
        {Platform::kResourceRawData, "Beta.txt", -1, "beta.txt"},  // the second table
        {Platform::kResourceRawData, nullptr, 8, "eight.txt"},
        {Platform::kResourceRawData, "pointer", -1, "pointer.txt"},  // same name, two kinds
        {Platform::kResourceCursor, "Pointer", -1, "pointer.cur"},
        {Platform::kResourceCursor, nullptr, 7, "pointer.cur"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : std::to_string(c.number));
        const Platform::ResourceData found =
            Platform::findResource(nullptr, c.kind, c.name, c.number);
        ASSERT_NE(found.bytes, nullptr);
        EXPECT_EQ(moduleResourceBytes(found), moduleResourceFile(c.file));
    }
    // Every byte value comes through, zeros included.
    const Platform::ResourceData all =
        Platform::findResource(nullptr, Platform::kResourceRawData, "AllBytes", -1);
    ASSERT_EQ(all.size, 512u);
    const auto* bytes = static_cast<const unsigned char*>(all.bytes);
    for (unsigned i = 0; i < all.size; ++i)
        ASSERT_EQ(bytes[i], i % 256) << i;
}

TEST(ModuleResources, EmptyFileIsFoundWithSizeZero) {
    const Platform::ResourceData found =
        Platform::findResource(nullptr, Platform::kResourceRawData, "Empty", 99);
    EXPECT_NE(found.bytes, nullptr);
    EXPECT_EQ(found.size, 0u);
}

TEST(ModuleResources, MissingResourcesGiveNullAndSizeZero) {
    struct Case {
        const char* label;
        Platform::ResourceKind kind;
        const char* name;
        std::int32_t number;
    };
    const Case cases[] = {
        {"unknown name", Platform::kResourceRawData, "Gamma.txt", -1},
        {"empty name", Platform::kResourceRawData, "", 7},
        {"name that only starts alike", Platform::kResourceRawData, "Alpha", -1},
        {"unknown number", Platform::kResourceRawData, nullptr, 9},
        {"number -1 matches no named entry", Platform::kResourceRawData, nullptr, -1},
        {"raw data exists, cursor not", Platform::kResourceCursor, "Alpha.txt", -1},
        {"cursor number but raw data asked", Platform::kResourceRawData, nullptr, 99},
        {"unknown kind", static_cast<Platform::ResourceKind>(3), "Alpha.txt", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Platform::ResourceData found =
            Platform::findResource(nullptr, c.kind, c.name, c.number);
        EXPECT_EQ(found.bytes, nullptr);
        EXPECT_EQ(found.size, 0u);
    }
}

TEST(ModuleResources, TablesRegisterOnceAndOtherVersionsAreIgnored) {
    static const unsigned char bytes[] = {'x', 'y'};
    static const Platform::ResourceEntry entries[] = {
        {Platform::kResourceRawData, -1, "LateTable", bytes, 2u},
        {Platform::kResourceRawData, -1, "Alpha.txt", bytes, 2u},
    };
    static const Platform::ResourceEntry otherEntries[] = {
        {Platform::kResourceRawData, -1, "OtherVersion", bytes, 2u},
    };
    static const Platform::ResourceTable late = {Platform::kResourceTableVersion, 2u, entries};
    static const Platform::ResourceTable other = {Platform::kResourceTableVersion + 1, 1u,
                                                  otherEntries};
    static const Platform::ResourceTable broken = {Platform::kResourceTableVersion, 5u, nullptr};
    Platform::registerProgramResources(other);
    Platform::registerProgramResources(broken);
    EXPECT_EQ(Platform::findResource(nullptr, Platform::kResourceRawData, "OtherVersion", -1).bytes,
              nullptr);

    Platform::registerProgramResources(late);
    Platform::registerProgramResources(late);
    const Platform::ResourceData found =
        Platform::findResource(nullptr, Platform::kResourceRawData, "latetable", -1);
    EXPECT_EQ(found.bytes, bytes);
    EXPECT_EQ(found.size, 2u);
    // The table registered first answers for a name that two tables hold.
    EXPECT_EQ(moduleResourceBytes(
                  Platform::findResource(nullptr, Platform::kResourceRawData, "Alpha.txt", -1)),
              moduleResourceFile("alpha.txt"));
}

TEST(ModuleResources, NamesCompareWithoutCaseInTheCodePage) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        {"translation.xml", "TRANSLATION.XML", true},
        {"\xC4rger", "\xE4RGER", true},  // Ä and ä of the single-byte code page
        {"abc", "abcd", false},
        {"abcd", "abc", false},
        {"", "", true},
        {"a", nullptr, false},
        {nullptr, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a ? c.a : "(null)") + " / " + (c.b ? c.b : "(null)"));
        EXPECT_EQ(Platform::resourceNamesEqual(c.a, c.b), c.equal);
    }
}

TEST(ModuleResources, PluginLibraryExportsItsOwnTable) {
    ModuleResourceLibrary library("fixture_resources");
    ASSERT_NE(library.get(), nullptr);
    const Platform::ResourceData named =
        Platform::findResource(library.get(), Platform::kResourceRawData, "plugintext", -1);
    EXPECT_EQ(moduleResourceBytes(named), "Bytes of the plug-in library's own resource.\n");
    const Platform::ResourceData numbered =
        Platform::findResource(library.get(), Platform::kResourceRawData, nullptr, 3);
    EXPECT_EQ(moduleResourceBytes(numbered), "Numbered resource of the plug-in library.\n");

    // The library's table and the program's are separate.
    EXPECT_EQ(
        Platform::findResource(library.get(), Platform::kResourceRawData, "Alpha.txt", -1).bytes,
        nullptr);
    EXPECT_EQ(Platform::findResource(nullptr, Platform::kResourceRawData, "PluginText", -1).bytes,
              nullptr);
    const Platform::ResourceData missing =
        Platform::findResource(library.get(), Platform::kResourceRawData, nullptr, 4);
    EXPECT_EQ(missing.bytes, nullptr);
    EXPECT_EQ(missing.size, 0u);
}

TEST(ModuleResources, LibrariesWithoutOwnUsableTableGiveNothing) {
    // No export at all; a table only in a library the plug-in links; a table of another
    // layout version.
    for (const char* fixture : {"fixture_plain", "fixture_resourceuser", "fixture_badresources"}) {
        SCOPED_TRACE(fixture);
        ModuleResourceLibrary library(fixture);
        ASSERT_NE(library.get(), nullptr);
        for (const char* name : {"BaseText", "Bad", "PluginText"}) {
            const Platform::ResourceData found =
                Platform::findResource(library.get(), Platform::kResourceRawData, name, -1);
            EXPECT_EQ(found.bytes, nullptr) << name;
            EXPECT_EQ(found.size, 0u) << name;
        }
    }
    // The linked library answers for itself.
    ModuleResourceLibrary base("fixture_resourcebase");
    ASSERT_NE(base.get(), nullptr);
    EXPECT_EQ(moduleResourceBytes(
                  Platform::findResource(base.get(), Platform::kResourceRawData, "BaseText", -1)),
              "Resource of the library that the plug-in links.\n");
}

TEST(ModuleResources, ConcurrentRegistrationAndLookUp) {
    static const unsigned char bytes[] = {1, 2, 3};
    static Platform::ResourceEntry entries[8];
    static Platform::ResourceTable tables[8];
    static const char* const names[8] = {"Race0", "Race1", "Race2", "Race3",
                                         "Race4", "Race5", "Race6", "Race7"};
    for (int i = 0; i < 8; ++i) {
        entries[i] = {Platform::kResourceRawData, -1, names[i], bytes, 3u};
        tables[i] = {Platform::kResourceTableVersion, 1u, &entries[i]};
    }
    std::vector<std::thread> threads;
    int misses[8] = {};
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([i, &misses] {
            Platform::registerProgramResources(tables[i]);
            for (int round = 0; round < 2000; ++round) {
                if (!Platform::findResource(nullptr, Platform::kResourceRawData, names[i], -1)
                         .bytes ||
                    !Platform::findResource(nullptr, Platform::kResourceRawData, "Alpha.txt", -1)
                         .bytes) {
                    ++misses[i];
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(misses[i], 0) << i;
}
