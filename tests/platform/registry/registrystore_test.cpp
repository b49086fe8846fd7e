#include "platform/registry/registrystore.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/filesizelimit.h"
#include "tests/support/tempfolder.h"

namespace {

using Platform::RegistryStore;

std::string registryTestRead(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void registryTestWrite(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

bool registryTestExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

std::vector<std::uint8_t> registryTestBytes(const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    return std::vector<std::uint8_t>(p, p + size);
}

struct RegistryTypeCase {
    const char* label;
    std::uint32_t type;
    std::vector<std::uint8_t> data;
};

std::vector<RegistryTypeCase> registryTypeCases() {
    const std::int32_t i32 = -123456789;
    const std::int64_t i64 = INT64_C(0x0123456789ABCDEF) * -1;
    const double d = 3.141592653589793e-200;
    const char text[] = "Caf\xE9 \\ 1";
    const std::uint8_t binary[] = {0, 1, 0xFF, 0, 0x80, 0x7F};
    return {
        {"int32", Platform::kRegistryInt32, registryTestBytes(&i32, sizeof i32)},
        {"int64", Platform::kRegistryInt64, registryTestBytes(&i64, sizeof i64)},
        {"double", Platform::kRegistryDouble, registryTestBytes(&d, sizeof d)},
        {"text", Platform::kRegistryText, registryTestBytes(text, sizeof text)},
        {"binary", Platform::kRegistryBinary, registryTestBytes(binary, sizeof binary)},
        {"empty binary", Platform::kRegistryBinary, {}},
    };
}

TEST(RegistryStore, TypedValuesRoundTripThroughTheFile) {
    TestSupport::TempFolder dir("registrystore");
    const auto cases = registryTypeCases();
    {
        RegistryStore store(dir.path());
        for (const auto& c : cases)
            ASSERT_TRUE(store.writeValue(1, "Software\\Test", c.label, c.type, c.data.data(),
                                         c.data.size()))
                << c.label;
    }
    ASSERT_TRUE(registryTestExists(dir / "HKEY_CURRENT_USER.reg"));
    RegistryStore reloaded(dir.path());
    for (const auto& c : cases) {
        std::vector<std::uint8_t> data;
        std::uint32_t type = 0;
        ASSERT_TRUE(reloaded.readValue(1, "Software\\Test", c.label, data, type)) << c.label;
        EXPECT_EQ(type, c.type) << c.label;
        EXPECT_EQ(data, c.data) << c.label;
    }
    Platform::RegistryKeyInfo info;
    ASSERT_TRUE(reloaded.keyInfo(1, "Software\\Test", info));
    EXPECT_EQ(info.values, cases.size());
    EXPECT_EQ(info.subKeys, 0u);
    EXPECT_EQ(info.maxValueSize, sizeof "Caf\xE9 \\ 1");
}

TEST(RegistryStore, RootsHaveTheirOwnFiles) {
    TestSupport::TempFolder dir("registrystore");
    RegistryStore store(dir.path());
    const std::int32_t one = 1;
    ASSERT_TRUE(store.writeValue(0, "A", "v", Platform::kRegistryInt32, &one, 4));
    EXPECT_TRUE(registryTestExists(dir / "HKEY_LOCAL_MACHINE.reg"));
    EXPECT_FALSE(registryTestExists(dir / "HKEY_CURRENT_USER.reg"));
    EXPECT_FALSE(store.keyExists(1, "A"));
    EXPECT_FALSE(store.keyExists(2, "A"));
}

TEST(RegistryStore, InvalidRootFailsEverything) {
    TestSupport::TempFolder dir("registrystore");
    RegistryStore store(dir.path());
    const std::int32_t one = 1;
    std::vector<std::uint8_t> data;
    std::uint32_t type = 0;
    Platform::RegistryKeyInfo info;
    for (int root : {-1, 3, 100}) {
        EXPECT_FALSE(store.writeValue(root, "A", "v", Platform::kRegistryInt32, &one, 4));
        EXPECT_FALSE(store.readValue(root, "A", "v", data, type));
        EXPECT_FALSE(store.keyInfo(root, "", info));
        EXPECT_FALSE(store.deleteKey(root, "A", true));
        EXPECT_EQ(RegistryStore::rootName(root), nullptr);
    }
    EXPECT_STREQ(RegistryStore::rootName(2), "HKEY_CLASSES_ROOT");
}

TEST(RegistryStore, NamesMatchWithoutCaseAndKeepTheirCase) {
    TestSupport::TempFolder dir("registrystore");
    RegistryStore store(dir.path());
    const std::int32_t one = 1, two = 2;
    ASSERT_TRUE(
        store.writeValue(1, "Software\\Caf\xC9", "Size", Platform::kRegistryInt32, &one, 4));
    ASSERT_TRUE(
        store.writeValue(1, "\\SOFTWARE\\caf\xE9\\", "SIZE", Platform::kRegistryInt32, &two, 4));
    Platform::RegistryKeyInfo info;
    ASSERT_TRUE(store.keyInfo(1, "software\\CAF\xC9", info));
    EXPECT_EQ(info.values, 1u);
    std::string name;
    ASSERT_TRUE(store.subKeyName(1, "", 0, name));
    EXPECT_EQ(name, "Software");
    ASSERT_TRUE(store.valueName(1, "Software\\Caf\xC9", 0, name));
    EXPECT_EQ(name, "Size");
    EXPECT_FALSE(store.valueName(1, "Software\\Caf\xC9", 1, name));
    std::vector<std::uint8_t> data;
    std::uint32_t type = 0;
    ASSERT_TRUE(store.readValue(1, "Software\\Caf\xC9", "size", data, type));
    EXPECT_EQ(data, registryTestBytes(&two, 4));
}

TEST(RegistryStore, DeleteKeyRefusesSubKeysUnlessRecursive) {
    TestSupport::TempFolder dir("registrystore");
    const std::int32_t one = 1;
    {
        RegistryStore store(dir.path());
        ASSERT_TRUE(store.writeValue(1, "A\\B\\C", "v", Platform::kRegistryInt32, &one, 4));
        ASSERT_TRUE(store.writeValue(1, "A\\D", "v", Platform::kRegistryInt32, &one, 4));
        ASSERT_TRUE(store.writeValue(1, "Keep", "v", Platform::kRegistryInt32, &one, 4));
        EXPECT_FALSE(store.deleteKey(1, "A", false));
        EXPECT_TRUE(store.keyExists(1, "A\\B\\C"));
        EXPECT_TRUE(store.deleteKey(1, "A\\B\\C", false));
        EXPECT_TRUE(store.deleteKey(1, "A", true));
        EXPECT_FALSE(store.keyExists(1, "A"));
        EXPECT_FALSE(store.deleteKey(1, "A", true));
        EXPECT_FALSE(store.deleteKey(1, "", true));
    }
    RegistryStore reloaded(dir.path());
    EXPECT_FALSE(reloaded.keyExists(1, "A"));
    EXPECT_TRUE(reloaded.keyExists(1, "Keep"));
}

TEST(RegistryStore, LimitsAreRefusedWithoutChange) {
    TestSupport::TempFolder dir("registrystore");
    RegistryStore store(dir.path());
    const std::int32_t one = 1;
    const std::string longKey(Platform::kRegistryMaxKeyName + 1, 'k');
    const std::string longValue(Platform::kRegistryMaxValueName + 1, 'v');
    std::string deep;
    for (int i = 0; i <= Platform::kRegistryMaxDepth; ++i)
        deep += "k\\";
    const std::string withZero("a\0b", 3);
    EXPECT_FALSE(store.writeValue(1, longKey, "v", Platform::kRegistryInt32, &one, 4));
    EXPECT_FALSE(store.writeValue(1, "K", longValue, Platform::kRegistryInt32, &one, 4));
    EXPECT_FALSE(store.writeValue(1, deep, "v", Platform::kRegistryInt32, &one, 4));
    EXPECT_FALSE(store.writeValue(1, "K", withZero, Platform::kRegistryInt32, &one, 4));
    std::vector<std::uint8_t> big(Platform::kRegistryMaxValueSize + 1);
    EXPECT_FALSE(store.writeValue(1, "K", "v", Platform::kRegistryBinary, big.data(), big.size()));
    Platform::RegistryKeyInfo info;
    ASSERT_TRUE(store.keyInfo(1, "", info));
    EXPECT_EQ(info.subKeys, 0u);
    EXPECT_FALSE(registryTestExists(dir / "HKEY_CURRENT_USER.reg"));
}

TEST(RegistryStore, FailedSaveKeepsOldFileAndUndoesTheChange) {
    TestSupport::TempFolder dir("registrystore");
    RegistryStore store(dir.path());
    const std::int32_t one = 1;
    ASSERT_TRUE(store.writeValue(1, "A", "v", Platform::kRegistryInt32, &one, 4));
    const std::string before = registryTestRead(dir / "HKEY_CURRENT_USER.reg");
    std::vector<std::uint8_t> big(64 * 1024, 0x5A);
    {
        TestSupport::FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.ok());
        EXPECT_FALSE(store.writeValue(1, "A\\New", "big", Platform::kRegistryBinary, big.data(),
                                      big.size()));
        EXPECT_FALSE(
            store.writeValue(1, "A", "v", Platform::kRegistryBinary, big.data(), big.size()));
    }
    EXPECT_EQ(registryTestRead(dir / "HKEY_CURRENT_USER.reg"), before);
    // Nothing but the store's file: no temporary file was left behind.
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.path().c_str())) {
        while (const dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') names.emplace_back(e->d_name);
        ::closedir(d);
    }
    EXPECT_EQ(names, std::vector<std::string>{"HKEY_CURRENT_USER.reg"});
    // Memory agrees with the file.
    EXPECT_FALSE(store.keyExists(1, "A\\New"));
    std::vector<std::uint8_t> data;
    std::uint32_t type = 0;
    ASSERT_TRUE(store.readValue(1, "A", "v", data, type));
    EXPECT_EQ(type, Platform::kRegistryInt32);
    EXPECT_EQ(data, registryTestBytes(&one, 4));
}

std::string registryTestU32(std::uint32_t v) {
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

std::string registryTestGood() {
    // One value "v" (int32 7) and one empty sub-key "S".
    return std::string("DRVREG1\n") + registryTestU32(1) + std::string("\x01\x00v", 3) +
           registryTestU32(4) + registryTestU32(4) + registryTestU32(7) + registryTestU32(1) +
           std::string("\x01\x00S", 3) + registryTestU32(0) + registryTestU32(0);
}

TEST(RegistryStore, ParserAcceptsWellFormedFile) {
    const std::string good = registryTestGood();
    RegistryStore::Key root;
    ASSERT_TRUE(RegistryStore::parse(reinterpret_cast<const std::uint8_t*>(good.data()),
                                     good.size(), root));
    EXPECT_EQ(root.values.size(), 1u);
    EXPECT_EQ(root.subKeys.count("s"), 1u);
    std::string again;
    RegistryStore::serialize(root, again);
    EXPECT_EQ(again, good);
}

TEST(RegistryStore, DamagedFilesAreKeptAsideAndStartEmpty) {
    const std::string good = registryTestGood();
    std::string deep = "DRVREG1\n";
    for (int i = 0; i <= Platform::kRegistryMaxDepth + 1; ++i)
        deep += registryTestU32(0) + registryTestU32(1) + std::string("\x01\x00k", 3);
    const struct {
        const char* label;
        std::string bytes;
    } rows[] = {
        {"empty", ""},
        {"wrong magic", "DRVREG2\n" + good.substr(8)},
        {"truncated", good.substr(0, good.size() - 1)},
        {"trailing byte", good + "x"},
        {"huge value count", "DRVREG1\n" + registryTestU32(0xFFFFFFFF)},
        {"value size past end", "DRVREG1\n" + registryTestU32(1) + std::string("\x01\x00v", 3) +
                                    registryTestU32(3) + registryTestU32(1000) + "abc"},
        {"duplicate value without case",
         "DRVREG1\n" + registryTestU32(2) + std::string("\x01\x00v", 3) + registryTestU32(3) +
             registryTestU32(0) + std::string("\x01\x00V", 3) + registryTestU32(3) +
             registryTestU32(0) + registryTestU32(0)},
        {"empty sub-key name", "DRVREG1\n" + registryTestU32(0) + registryTestU32(1) +
                                   std::string("\x00\x00", 2) + registryTestU32(0) +
                                   registryTestU32(0)},
        {"zero byte in name", "DRVREG1\n" + registryTestU32(1) + std::string("\x02\x00v\0", 4) +
                                  registryTestU32(3) + registryTestU32(0) + registryTestU32(0)},
        {"too deep", deep},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        TestSupport::TempFolder dir("registrystore");
        const std::string file = dir / "HKEY_CURRENT_USER.reg";
        registryTestWrite(file, row.bytes);
        RegistryStore store(dir.path());
        Platform::RegistryKeyInfo info;
        testing::internal::CaptureStderr();
        const bool opened = store.keyInfo(1, "", info);
        const std::string warning = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(opened);
        EXPECT_NE(warning.find("HKEY_CURRENT_USER.reg.bad"), std::string::npos) << warning;
        EXPECT_EQ(info.values + info.subKeys, 0u);
        EXPECT_FALSE(registryTestExists(file));
        EXPECT_EQ(registryTestRead(file + ".bad"), row.bytes);
        // The next change writes a fresh file and leaves the damaged one alone.
        const std::int32_t one = 1;
        ASSERT_TRUE(store.writeValue(1, "K", "v", Platform::kRegistryInt32, &one, 4));
        EXPECT_EQ(registryTestRead(file + ".bad"), row.bytes);
        RegistryStore reloaded(dir.path());
        EXPECT_TRUE(reloaded.keyExists(1, "K"));
    }
}

TEST(RegistryStore, DefaultFolderIsTheSettingsFolder) {
    TestSupport::TempFolder dir("registrystore");
    const char* old = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = old ? old : "";
    ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    {
        RegistryStore store;
        const std::int32_t one = 1;
        EXPECT_TRUE(store.writeValue(2, "K", "", Platform::kRegistryInt32, &one, 4));
    }
    EXPECT_TRUE(registryTestExists(dir / "Krelthorn/Dravik4_64/HKEY_CLASSES_ROOT.reg"));
    if (old)
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

TEST(RegistryStore, ConcurrentWritersAllLand) {
    TestSupport::TempFolder dir("registrystore");
    constexpr int kWrites = 40;
    {
        RegistryStore store(dir.path());
        auto writer = [&store](const char* key) {
            for (std::int32_t i = 0; i < kWrites; ++i) {
                const std::string name = "v" + std::to_string(i);
                EXPECT_TRUE(store.writeValue(1, key, name, Platform::kRegistryInt32, &i, 4));
                Platform::RegistryKeyInfo info;
                EXPECT_TRUE(store.keyInfo(1, key, info));
                EXPECT_EQ(info.values, std::uint32_t(i + 1));
            }
        };
        std::thread a(writer, "A");
        std::thread b(writer, "B");
        a.join();
        b.join();
    }
    RegistryStore reloaded(dir.path());
    for (const char* key : {"A", "B"}) {
        Platform::RegistryKeyInfo info;
        ASSERT_TRUE(reloaded.keyInfo(1, key, info));
        EXPECT_EQ(info.values, std::uint32_t(kWrites));
    }
}

}  // namespace
