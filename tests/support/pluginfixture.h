#pragma once
// The fixture plug-in libraries (tests/fixtures) from a test's side: where the built
// libraries are, their class identifiers, copying one into a plug-in folder, and the call
// log they append to.
//
//   TestSupport::FixtureLog log;                    // points the libraries at a new log
//   FModule module(...fixturePath("fixture_full")...);
//   ... load, use, unload ...
//   EXPECT_EQ(log.count("InitDll", "fixture_full"), 1);
//
// Threading: FixtureLog changes the process environment; make one per test, on the
// test's thread.

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frame/source/base/fuid.h"
#include "tests/fixtures/fixtureids.h"

namespace TestSupport {

// The folder holding the built fixtures: $DRAVIK_TEST_FIXTURES when set (CTest sets it),
// else "fixtures" beside the test program, where the build puts them. No build path is
// compiled in, so that the tests' objects are the same in every clone.
inline std::string fixtureFolder() {
    if (const char* folder = std::getenv("DRAVIK_TEST_FIXTURES"); folder && *folder) return folder;
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return (program.parent_path() / "fixtures").string();
}

// Full path of a built fixture, e.g. fixturePath("fixture_full").
inline std::string fixturePath(const std::string& name) {
    return fixtureFolder() + "/" + name + ".so";
}

// Class `index` (0 or 1) of a variant, as its factory reports it.
inline Krelthorn::FUID fixtureClassId(FixtureIds::Variant variant, int index) {
    return Krelthorn::FUID(FixtureIds::kWord1 | variant, FixtureIds::kWord2,
                           FixtureIds::kWord3 | static_cast<Krelthorn::uint32>(index),
                           FixtureIds::kWord4);
}

// Copies a fixture into `folder` as `fileName` (default: "<name>.so"); the new file's
// full path, or empty when the copy failed.
inline std::string copyFixture(const std::string& name, const std::string& folder,
                               const std::string& fileName = {}) {
    const std::string target = folder + "/" + (fileName.empty() ? name + ".so" : fileName);
    std::error_code error;
    std::filesystem::copy_file(fixturePath(name), target,
                               std::filesystem::copy_options::overwrite_existing, error);
    return error ? std::string() : target;
}

// Points DRAVIK_FIXTURE_LOG at a fresh file for its lifetime and reads back what the
// fixture libraries wrote: lines "<library> <event>[ <class name>]".
class FixtureLog {
public:
    FixtureLog() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base && base[0] == '/' ? base : "/tmp") + "/fixture-log-XXXXXX";
        const int handle = ::mkstemp(pattern.data());
        if (handle >= 0) {
            ::close(handle);
            file = pattern;
        }
        if (const char* old = std::getenv(FixtureIds::kLogVariable)) {
            hadPrevious = true;
            previous = old;
        }
        ::setenv(FixtureIds::kLogVariable, file.c_str(), 1);
    }
    ~FixtureLog() {
        if (hadPrevious)
            ::setenv(FixtureIds::kLogVariable, previous.c_str(), 1);
        else
            ::unsetenv(FixtureIds::kLogVariable);
        if (!file.empty()) std::remove(file.c_str());
    }
    FixtureLog(const FixtureLog&) = delete;
    FixtureLog& operator=(const FixtureLog&) = delete;

    const std::string& path() const { return file; }

    std::vector<std::string> lines() const {
        std::vector<std::string> result;
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);)
            result.push_back(line);
        return result;
    }

    // Only the events ("InitDll", "CreateInstance Fixture Alpha", ...) of one library, in
    // order.
    std::vector<std::string> events(const std::string& library) const {
        std::vector<std::string> result;
        const std::string prefix = library + " ";
        for (const std::string& line : lines())
            if (line.compare(0, prefix.size(), prefix) == 0)
                result.push_back(line.substr(prefix.size()));
        return result;
    }

    // Lines whose event is `event` (the class name, if any, is not compared), of
    // `library` only when one is given.
    int count(const std::string& event, const std::string& library = {}) const {
        int found = 0;
        for (const std::string& line : lines()) {
            const std::size_t space = line.find(' ');
            if (space == std::string::npos) continue;
            if (!library.empty() && line.compare(0, space, library) != 0) continue;
            const std::size_t end = line.find(' ', space + 1);
            const std::string name = line.substr(
                space + 1, end == std::string::npos ? std::string::npos : end - space - 1);
            if (name == event) ++found;
        }
        return found;
    }

    void clear() const { std::ofstream(file, std::ios::trunc); }

private:
    std::string file;
    std::string previous;
    bool hadPrevious = false;
};

}  // namespace TestSupport
