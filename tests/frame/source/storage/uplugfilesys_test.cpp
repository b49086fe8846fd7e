#include "frame/source/storage/uplugfilesys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "frame/source/storage/fmemorystream.h"
#include "frame/source/storage/fpath.h"

using Krelthorn::int32;
using Krelthorn::tresult;

namespace {

// A component's files in memory; counts its calls and can fail the second one.
class UplugTestSource : public Krelthorn::IPlugFileSource {
public:
    tresult queryInterface(const Krelthorn::TUID, void** obj) override {
        if (obj) *obj = nullptr;
        return Krelthorn::kNoInterface;
    }
    Krelthorn::uint32 addRef() override { return static_cast<Krelthorn::uint32>(++references); }
    Krelthorn::uint32 release() override { return static_cast<Krelthorn::uint32>(--references); }
    tresult unusedSlot1() override { return Krelthorn::kNotImplemented; }
    tresult unusedSlot2() override { return Krelthorn::kNotImplemented; }
    tresult readFile(const char* name, void* buffer, int32* size) override {
        ++calls;
        auto found = files.find(name ? name : "");
        if (found == files.end() || !size) return Krelthorn::kResultFalse;
        if (!buffer) {
            *size = static_cast<int32>(found->second.size());
            return Krelthorn::kResultOk;
        }
        if (failReads) return Krelthorn::kResultFalse;
        const auto n = std::min<std::size_t>(static_cast<std::size_t>(*size), found->second.size());
        std::memcpy(buffer, found->second.data(), n);
        return Krelthorn::kResultOk;
    }

    std::map<std::string, std::string> files;
    int references = 1;
    int calls = 0;
    bool failReads = false;
};

CmRef<FPath> uplugPath(const char* text) { return CmRef<FPath>(new FPath(text, kPathFile)); }

TEST(UPlugFileSys, HoldsOneReferenceToItsSource) {
    UplugTestSource source;
    {
        CmRef<UPlugFileSys> system(new UPlugFileSys(&source));
        EXPECT_EQ(source.references, 2);
        EXPECT_TRUE(system->isA("FFileSystem"));
        EXPECT_TRUE(system->isTypeOf("UPlugFileSys"));
    }
    EXPECT_EQ(source.references, 1);
}

TEST(UPlugFileSys, OpensTheWholeFileIntoAMemoryStream) {
    UplugTestSource source;
    source.files["skin\\knob.png"] = "0123456789";
    CmRef<UPlugFileSys> system(new UPlugFileSys(&source));
    auto path = uplugPath("skin\\knob.png");
    EXPECT_EQ(system->getFileSize(path.get()), 10);

    FStream* stream = system->openFile(path.get(), FFileSystem::kRead | FFileSystem::kShareRead);
    ASSERT_NE(stream, nullptr);
    ASSERT_TRUE(stream->isA("FMemoryStream"));
    EXPECT_EQ(system->getStreamSize(stream), 10);
    char bytes[16] = {};
    EXPECT_EQ(stream->readRaw(bytes, sizeof bytes), 10);
    EXPECT_EQ(std::string(bytes, 10), "0123456789");
    EXPECT_TRUE(system->closeStream(stream));
}

TEST(UPlugFileSys, AcceptsOnlyReadModes) {
    UplugTestSource source;
    source.files["f"] = "data";
    CmRef<UPlugFileSys> system(new UPlugFileSys(&source));
    auto path = uplugPath("f");
    for (Krelthorn::uint32 mode : {0u, 1u, 4u, 5u}) {
        FStream* stream = system->openFile(path.get(), mode);
        EXPECT_NE(stream, nullptr) << mode;
        if (stream) {
            EXPECT_TRUE(system->closeStream(stream));
        }
    }
    source.calls = 0;
    for (Krelthorn::uint32 mode : {2u, 3u, 8u, 0x10u, 0x41u}) {
        EXPECT_EQ(system->openFile(path.get(), mode), nullptr) << mode;
    }
    EXPECT_EQ(source.calls, 0);  // refused without asking the component
}

TEST(UPlugFileSys, EmptyMissingOrFailingFilesGiveNoStream) {
    UplugTestSource source;
    source.files["empty"] = "";
    source.files["full"] = "abc";
    CmRef<UPlugFileSys> system(new UPlugFileSys(&source));
    EXPECT_EQ(system->openFile(uplugPath("empty").get(), FFileSystem::kRead), nullptr);
    EXPECT_EQ(system->openFile(uplugPath("missing").get(), FFileSystem::kRead), nullptr);
    EXPECT_EQ(system->getFileSize(uplugPath("missing").get()), 0);
    source.failReads = true;
    EXPECT_EQ(system->openFile(uplugPath("full").get(), FFileSystem::kRead), nullptr);
}

TEST(UPlugFileSys, WithoutSourceNothingOpens) {
    CmRef<UPlugFileSys> system(new UPlugFileSys(nullptr));
    EXPECT_EQ(system->openFile(uplugPath("f").get(), FFileSystem::kRead), nullptr);
    EXPECT_EQ(system->getFileSize(uplugPath("f").get()), 0);
    CmRef<FMemoryStream> stream(new FMemoryStream);
    EXPECT_FALSE(system->closeStream(stream.get()));
}

// A stream of another kind, which the file system did not make.
class UplugOtherStream : public FStream {
public:
    using FStream::seek;
    using FStream::tell;
    Krelthorn::int64 readRaw(void*, Krelthorn::int64) override { return 0; }
    Krelthorn::int64 writeRaw(const void*, Krelthorn::int64) override { return 0; }
    Krelthorn::int64 seek(Krelthorn::int64, Krelthorn::int32) override { return 0; }
    Krelthorn::int64 tell() override { return 0; }
    void rewind() override {}
};

TEST(UPlugFileSys, RefusesStreamsItDidNotMake) {
    UplugTestSource source;
    CmRef<UPlugFileSys> system(new UPlugFileSys(&source));
    CmRef<UplugOtherStream> other(new UplugOtherStream);
    EXPECT_EQ(system->getStreamSize(other.get()), 0);
    EXPECT_FALSE(system->closeStream(other.get()));
    EXPECT_EQ(other->getRefCount(), 1);
    EXPECT_EQ(system->getStreamSize(nullptr), 0);
    EXPECT_FALSE(system->closeStream(nullptr));
}

TEST(UPlugFileSys, ClosesOnlyTheStreamsItHandedOut) {
    UplugTestSource source;
    source.files["f"] = "data";
    CmRef<UPlugFileSys> system(new UPlugFileSys(&source));
    // A memory stream made elsewhere is of the right class but not the adaptor's.
    CmRef<FMemoryStream> foreign(new FMemoryStream);
    foreign->writeRaw("keep", 4);
    EXPECT_FALSE(system->closeStream(foreign.get()));
    EXPECT_EQ(foreign->getRefCount(), 1);
    EXPECT_EQ(foreign->getSize(), 4);

    FStream* stream = system->openFile(uplugPath("f").get(), FFileSystem::kRead);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(system->countOpenStreams(), 1);
    // A copy of the adaptor did not hand this stream out.
    CmRef<UPlugFileSys> copy(static_cast<UPlugFileSys*>(system->clone()));
    EXPECT_FALSE(copy->closeStream(stream));
    EXPECT_TRUE(system->closeStream(stream));
    EXPECT_EQ(system->countOpenStreams(), 0);
}

TEST(UPlugFileSys, StreamsLeftOpenKeepOnlyTheCallersReference) {
    UplugTestSource source;
    source.files["a"] = "1";
    source.files["b"] = "22";
    CmRef<FStream> first, second;
    {
        CmRef<UPlugFileSys> system(new UPlugFileSys(&source));
        first.reset(system->openFile(uplugPath("a").get(), FFileSystem::kRead));
        second.reset(system->openFile(uplugPath("b").get(), FFileSystem::kRead));
        ASSERT_TRUE(first && second);
        EXPECT_EQ(system->countOpenStreams(), 2);
        EXPECT_EQ(first->getRefCount(), 2);
    }
    // The adaptor gave back its own references and no more.
    EXPECT_EQ(source.references, 1);
    EXPECT_EQ(first->getRefCount(), 1);
    EXPECT_EQ(second->getRefCount(), 1);
    char byte = 0;
    EXPECT_EQ(first->readRaw(&byte, 1), 1);
    EXPECT_EQ(byte, '1');
}

TEST(UPlugFileSys, AStreamReleasedDirectlyLeavesNothingBehind) {
    UplugTestSource source;
    source.files["f"] = std::string(5000, 'z');
    CmRef<UPlugFileSys> system(new UPlugFileSys(&source));
    // Released without closeStream: the leak checker would see a buffer left behind.
    CmRef<FStream> stream(system->openFile(uplugPath("f").get(), FFileSystem::kRead));
    ASSERT_TRUE(stream);
    EXPECT_EQ(system->getStreamSize(stream.get()), 5000);
}

}  // namespace
