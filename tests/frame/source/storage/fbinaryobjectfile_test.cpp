#include "frame/source/storage/fbinaryobjectfile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/ffiletype.h"
#include "frame/source/storage/fnfilesystem.h"
#include "frame/source/storage/fstream.h"
#include "platform/files/diskpath.h"
#include "tests/support/tempfolder.h"

namespace {

namespace fs = std::filesystem;

// The shared temporary folder, with an FNPath for a folder in it and a look at its files.
class BofTempFolder : public TestSupport::TempFolder {
public:
    BofTempFolder() : TestSupport::TempFolder("bof") {}
    CmRef<FNPath> folder(const std::string& relative = "") const {
        std::string text;
        Platform::fromDiskPath(relative.empty() ? path() : path() + "/" + relative, text);
        return CmRef<FNPath>(new FNPath(text.c_str(), kPathFolder));
    }
    std::string read(const std::string& relative) const {
        std::ifstream in(*this / relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const auto& entry : fs::directory_iterator(path()))
            result.push_back(entry.path().filename().string());
        return result;
    }
};

// Two numbers; its write can be made to fail after the first one.
class BofRecord : public CmObject {
public:
    bool writeBinary(FBinaryArchive& archive) override {
        FStream* stream = archive.getStream();
        if (!stream->writeInt32(first)) return false;
        if (failWrite) return false;
        return stream->writeInt32(second);
    }
    bool readBinary(FBinaryArchive& archive) override {
        FStream* stream = archive.getStream();
        return stream->readInt32(first) && stream->readInt32(second);
    }

    Krelthorn::int32 first = 0;
    Krelthorn::int32 second = 0;
    bool failWrite = false;
};

TEST(BinaryObjectFile, TypeIsTheBinFileType) {
    const FFileType& type = binaryObjectFileType();
    EXPECT_STREQ(type.getDescription().getText(), "Krelthorn BIN File");
    EXPECT_STREQ(type.getExtension().getText(), "bin");
}

TEST(BinaryObjectFile, StoreAndLoadRoundTripThroughTheFile) {
    BofTempFolder temp;
    ASSERT_FALSE(temp.path().empty());
    auto folder = temp.folder("settings");
    CmRef<BofRecord> stored(new BofRecord);
    stored->first = 0x01020304;
    stored->second = -7;
    ASSERT_TRUE(storeBinaryObjectFileIn(*folder, "Midi Devices", stored.get()));
    // The object's data only: two 32-bit numbers, nothing in front.
    EXPECT_EQ(temp.read("settings/Midi Devices.bin").size(), 8u);
    EXPECT_EQ(temp.names(), std::vector<std::string>{"settings"});

    CmRef<BofRecord> loaded(new BofRecord);
    ASSERT_TRUE(loadBinaryObjectFileFrom(*folder, "Midi Devices", loaded.get()));
    EXPECT_EQ(loaded->first, 0x01020304);
    EXPECT_EQ(loaded->second, -7);
}

TEST(BinaryObjectFile, SavingAgainReplacesTheFileAndLeavesNoTemporary) {
    BofTempFolder temp;
    ASSERT_FALSE(temp.path().empty());
    auto folder = temp.folder();
    CmRef<BofRecord> record(new BofRecord);
    record->first = 1;
    ASSERT_TRUE(storeBinaryObjectFileIn(*folder, "State", record.get()));
    record->first = 2;
    ASSERT_TRUE(storeBinaryObjectFileIn(*folder, "State", record.get()));
    EXPECT_EQ(temp.names(), std::vector<std::string>{"State.bin"});
    CmRef<BofRecord> loaded(new BofRecord);
    ASSERT_TRUE(loadBinaryObjectFileFrom(*folder, "State", loaded.get()));
    EXPECT_EQ(loaded->first, 2);
}

TEST(BinaryObjectFile, FailedWriteKeepsTheOldFile) {
    BofTempFolder temp;
    ASSERT_FALSE(temp.path().empty());
    auto folder = temp.folder();
    CmRef<BofRecord> record(new BofRecord);
    record->first = 11;
    record->second = 22;
    ASSERT_TRUE(storeBinaryObjectFileIn(*folder, "Keep", record.get()));
    const std::string before = temp.read("Keep.bin");

    record->first = 99;
    record->failWrite = true;
    EXPECT_FALSE(storeBinaryObjectFileIn(*folder, "Keep", record.get()));
    EXPECT_EQ(temp.read("Keep.bin"), before);
    EXPECT_EQ(temp.names(), std::vector<std::string>{"Keep.bin"});

    // A first save that fails leaves no file at all.
    EXPECT_FALSE(storeBinaryObjectFileIn(*folder, "Never", record.get()));
    EXPECT_EQ(temp.names(), std::vector<std::string>{"Keep.bin"});
}

TEST(BinaryObjectFile, MissingOrShortFilesDoNotLoad) {
    BofTempFolder temp;
    ASSERT_FALSE(temp.path().empty());
    auto folder = temp.folder();
    CmRef<BofRecord> record(new BofRecord);
    EXPECT_FALSE(loadBinaryObjectFileFrom(*folder, "Missing", record.get()));
    std::ofstream(temp.path() + "/Short.bin", std::ios::binary) << "abc";
    EXPECT_FALSE(loadBinaryObjectFileFrom(*folder, "Short", record.get()));
    EXPECT_FALSE(storeBinaryObjectFileIn(*folder, nullptr, record.get()));
    EXPECT_FALSE(storeBinaryObjectFileIn(*folder, "x", nullptr));
}

}  // namespace
