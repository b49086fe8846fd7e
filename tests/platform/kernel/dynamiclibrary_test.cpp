#include "platform/kernel/dynamiclibrary.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/support/pluginfixture.h"
#include "tests/support/tempfolder.h"

namespace {

using TestSupport::FixtureLog;
using TestSupport::fixturePath;

TEST(DynamicLibrary, OpensByFullPathAndFindsExports) {
    std::string error;
    Platform::LibraryHandle library = Platform::openLibrary(fixturePath("fixture_full"), &error);
    ASSERT_NE(library, nullptr) << error;
    EXPECT_NE(Platform::findLibrarySymbol(library, "InitDll"), nullptr);
    EXPECT_NE(Platform::findLibrarySymbol(library, "GetPluginFactory"), nullptr);
    EXPECT_EQ(Platform::findLibrarySymbol(library, "NoSuchExport"), nullptr);
    EXPECT_EQ(Platform::findLibrarySymbol(library, nullptr), nullptr);
    EXPECT_TRUE(Platform::closeLibrary(library, &error)) << error;
}

TEST(DynamicLibrary, RefusesAnythingButAFullPath) {
    const std::string tooLong = "/" + std::string(Platform::kMaxLibraryPath, 'a');
    const struct {
        const char* label;
        std::string path;
    } cases[] = {
        {"empty", ""},
        // Would load from the system's search path if it were not refused.
        {"bare system library name", "libc.so.6"},
        {"bare fixture name", "fixture_full.so"},
        {"relative with a folder", "fixtures/fixture_full.so"},
        {"relative to the current folder", "./fixture_full.so"},
        {"longer than the system allows", tooLong},
        {"NUL inside", std::string("/tmp/a\0b.so", 11)},
    };
    for (const auto& item : cases) {
        std::string error;
        Platform::LibraryHandle library = Platform::openLibrary(item.path, &error);
        EXPECT_EQ(library, nullptr) << item.label;
        EXPECT_FALSE(error.empty()) << item.label;
        if (library) Platform::closeLibrary(library);
    }
}

TEST(DynamicLibrary, MissingFileAndNonLibraryFailWithTheLoadersReason) {
    TestSupport::TempFolder folder("dynlib");
    const std::string text = folder / "notalibrary.so";
    std::ofstream(text) << "this is text, not a shared object\n";

    for (const std::string& path : {folder / "missing.so", text}) {
        std::string error;
        EXPECT_EQ(Platform::openLibrary(path, &error), nullptr) << path;
        EXPECT_NE(error.find(path.substr(path.rfind('/') + 1)), std::string::npos) << error;
    }
}

TEST(DynamicLibrary, ClosingTheLastHandleTakesTheLibraryOut) {
    FixtureLog log;
    Platform::LibraryHandle first = Platform::openLibrary(fixturePath("fixture_plain"));
    Platform::LibraryHandle second = Platform::openLibrary(fixturePath("fixture_plain"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(Platform::closeLibrary(first));
    EXPECT_EQ(log.count("Unmapped", "fixture_plain"), 0);
    EXPECT_TRUE(Platform::closeLibrary(second));
    EXPECT_EQ(log.count("Unmapped", "fixture_plain"), 1);
}

TEST(DynamicLibrary, LibrariesKeepTheirSymbolsApart) {
    Platform::LibraryHandle full = Platform::openLibrary(fixturePath("fixture_full"));
    Platform::LibraryHandle resident = Platform::openLibrary(fixturePath("fixture_resident"));
    ASSERT_NE(full, nullptr);
    ASSERT_NE(resident, nullptr);
    void* fullInit = Platform::findLibrarySymbol(full, "InitDll");
    void* residentInit = Platform::findLibrarySymbol(resident, "InitDll");
    EXPECT_NE(fullInit, nullptr);
    EXPECT_NE(residentInit, nullptr);
    EXPECT_NE(fullInit, residentInit);
    EXPECT_TRUE(Platform::closeLibrary(full));
    EXPECT_TRUE(Platform::closeLibrary(resident));
}

TEST(DynamicLibrary, ClosingNothingFails) {
    std::string error;
    EXPECT_FALSE(Platform::closeLibrary(nullptr, &error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
